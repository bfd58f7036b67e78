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
#include <string>
#include <utility>
#include <vector>

#include "PlatformTesting.h"
#include "SchemaTesting.h"

struct ProcessFixture : ::testing::Test {
    platform::testing::TempRoot root;
    int port = platform::testing::FreePort();
    int readerPort = platform::testing::FreePort();
    // The services the root names, on ports of this test's own where nothing listens unless the test
    // starts a service there: a gate under test never reaches the sample's fixed ports (8080 to 8082,
    // 123, 21), where another gate's service or a user's may listen.
    int monitorPort = platform::testing::FreePort();
    int qrPort = platform::testing::FreePort();
    int slePort = platform::testing::FreePort();
    int timePort = platform::testing::FreePort();
    int ftpPort = platform::testing::FreePort();
    pid_t pid = -1;

    void SetUp() override {
        namespace fs = std::filesystem;
        fs::copy(platform::testing::SourceDir() + "/config/sample/Config", root.Afc("Config"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(platform::testing::SourceDir() + "/config/sample/Run", root.Afc("Run"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        SetPortAfter("Run/SysRuntime.cfg", "WebServiceServerDM=http://127.0.0.1:", monitorPort);
        SetPortAfter("Config/SleSpec.xml", "<WebServiceServer>http://127.0.0.1:", qrPort);
        SetPortAfter("Config/SleSpec.xml", "<WebServiceServerGz>http://127.0.0.1:", slePort);
        SetPortAfter("Config/SleSpec.xml", "<TimeSourcePort>", timePort);
    }

    // In a file of the root's data folder, the port number after the first occurrence of the text
    // becomes the given one.
    void SetPortAfter(const std::string& strFile, const std::string& strText, int iPort) {
        std::string s = platform::testing::ReadWholeFile(root.Afc(strFile));
        size_t at = s.find(strText);
        ASSERT_NE(at, std::string::npos) << strFile << ": " << strText;
        at += strText.size();
        size_t end = at;
        while (end < s.size() && isdigit(static_cast<unsigned char>(s[end]))) ++end;
        root.WriteFile("/data/Afc/" + strFile, s.replace(at, end - at, std::to_string(iPort)));
    }

    void TearDown() override { Stop(); }

    // Starts the binary on the root with the exchange on the test's port; extra environment settings
    // (name, value) go to the process only. Its standard output and error go to files beside the root's
    // data folder (StdOut, StdErr; appended to, so a restarted process adds to them).
    void Start(const std::vector<std::pair<std::string, std::string>>& env = {}) {
        const std::string strDoorPort = std::to_string(platform::testing::FreePort());
        const std::string strDiscoveryPort = std::to_string(platform::testing::FreePort());
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("AFC_EXCHANGE_PORT", std::to_string(port).c_str(), 1);
            setenv("AFC_READER_PORT", std::to_string(readerPort).c_str(),
                   1);  // no reader service unless a test starts one
            // The door server and its discovery stay on loopback and on ports of this test's own.
            setenv("AFC_LOCAL_IP", "127.0.0.1", 1);
            setenv("AFC_DOOR_PORT", strDoorPort.c_str(), 1);
            setenv("AFC_DISCOVERY_PORT", strDiscoveryPort.c_str(), 1);
            setenv("AFC_FTP_PORT", std::to_string(ftpPort).c_str(), 1);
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
    void StartHeld(int iExitCode = -1) {
        std::vector<std::pair<std::string, std::string>> env = {
            {"LD_PRELOAD", STARTUP_HOLD_LIBRARY}, {"E2E_QUEUE_KEY_HOLD", root.Path() + "/release"}};
        if (iExitCode >= 0) env.emplace_back("E2E_QUEUE_KEY_EXIT", std::to_string(iExitCode));
        Start(env);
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
