// The process binary on a sample data root, for the end-to-end tests: the fixture starts it as a child
// process with the exchange, reader, door, discovery and FTP ports of the test's own and the root's
// service endpoints (device monitor, QR ticket, SLE, time source) on ports of the test's own too, and
// stops it (SIGTERM) at the end of the test. Tests only.
//
//   TEST_F(ProcessFixture, X) {
//       PointDoorAt(door.PtyPath());          // the "Door" port of Config/ComXml.xml
//       Start({{"TZ", "UTC"}});               // extra environment for the process only
//       ... Log(), StdErr(), WaitExit(ms), Kill(), Stop()
//   }
//
// QUORVANE_BINARY and STARTUP_HOLD_LIBRARY come from tests/e2e/CMakeLists.txt.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "GateEndpointsTesting.h"
#include "PlatformTesting.h"
#include "SchemaTesting.h"

struct ProcessFixture : ::testing::Test {
    platform::testing::TempRoot root;
    // Every endpoint of the gate on a port of the test's own (GateEndpointsTesting.h): the exchange
    // (port), door and discovery where it listens; the reader service (readerPort), the device monitor
    // (monitorPort) and the root's other services held closed until the test starts one there.
    platform::testing::GateEndpoints endpoints;
    const int port = endpoints.exchange;
    platform::testing::ClosedPort& readerPort = endpoints.reader;
    platform::testing::ClosedPort& monitorPort = endpoints.monitor;
    pid_t pid = -1;

    void SetUp() override {
        namespace fs = std::filesystem;
        fs::copy(platform::testing::SourceDir() + "/config/sample/Config", root.Afc("Config"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(platform::testing::SourceDir() + "/config/sample/Run", root.Afc("Run"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(endpoints.PointRoot(root), "");
    }

    void TearDown() override {
        Stop();
        // A failed test shows what the gate did (the end of its log and its standard error).
        if (HasFailure()) {
            const std::string strLog = Log();
            std::cerr << "---- gate root " << root.Path() << " (kept with QUORVANE_KEEP_TEMP=1) ----\n"
                      << "---- gate log (last 12000 bytes) ----\n"
                      << strLog.substr(strLog.size() > 12000 ? strLog.size() - 12000 : 0)
                      << "---- gate standard error ----\n"
                      << StdErr() << "----\n";
        }
    }

    // Starts the binary on the root with the exchange on the test's port; extra environment settings
    // (name, value) go to the process only. Its standard output and error go to files beside the root's
    // data folder (StdOut, StdErr; appended to, so a restarted process adds to them).
    void Start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (const auto& e : endpoints.Environment()) setenv(e.first.c_str(), e.second.c_str(), 1);
            for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            freopen((root.Path() + "/stdout.txt").c_str(), "a", stdout);
            freopen((root.Path() + "/stderr.txt").c_str(), "a", stderr);
            execl(QUORVANE_BINARY, QUORVANE_BINARY, "--root", root.Path().c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Start-up stops where the ticket business queue is bound, after the exchange has started, until
    // Release(); with an exit code the process then leaves there with exit(code).
    void StartHeld(int iExitCode = -1) { Start(HoldEnvironment(iExitCode)); }
    // The environment that holds start-up so (StartHeld), for a start with settings of its own.
    std::vector<std::pair<std::string, std::string>> HoldEnvironment(int iExitCode = -1) {
        // The libraries the test run preloads already (ctest's port guard) stay preloaded.
        const char* pszPreload = getenv("LD_PRELOAD");
        std::vector<std::pair<std::string, std::string>> env = {
            {"LD_PRELOAD", std::string(STARTUP_HOLD_LIBRARY) + (pszPreload ? std::string(":") + pszPreload : "")},
            {"E2E_QUEUE_KEY_HOLD", root.Path() + "/release"}};
        if (iExitCode >= 0) env.emplace_back("E2E_QUEUE_KEY_EXIT", std::to_string(iExitCode));
        return env;
    }
    void Release() { root.WriteFile("/release", ""); }
    std::string StdOut() { return platform::testing::ReadWholeFile(root.Path() + "/stdout.txt"); }
    std::string StdErr() { return platform::testing::ReadWholeFile(root.Path() + "/stderr.txt"); }
    std::string Log() { return platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log")); }

    // The exit status once the process ended by itself within the time-out, else -1.
    int WaitExit(int realMs) {
        int status = 0;
        bool ended =
            platform::testing::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, realMs);
        if (!ended) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Ends the process with SIGTERM and waits for it (nothing when none runs).
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    // Ends the process with SIGKILL, as a power cut would, and waits for it.
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    // Makes the "Door" port of Config/ComXml.xml the given path (a door simulator's pty).
    void PointDoorAt(const std::string& strPath) {
        std::string strComXml = platform::testing::ReadWholeFile(root.Afc("Config/ComXml.xml"));
        const size_t at = strComXml.find("/dev/ttyS3");
        ASSERT_NE(at, std::string::npos);
        root.WriteFile("/data/Afc/Config/ComXml.xml", strComXml.replace(at, 10, strPath));
    }
};
