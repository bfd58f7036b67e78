// Test helper: a real FTP server on a port of the test's own, the Debian FTP server library run as
// "python3 -m pyftpdlib" over a folder, with one user that may read and write. Its passive data
// connections take ports of the test's own too (-r FROM-TO), and it counts as up once it says so itself
// in its log (">>> starting FTP server on ADDRESS:PORT"), which it writes after it listens.
//
//   platform::testing::TempRoot root;
//   ftp::testing::RealFtpServer server(root.Path() + "/ftproot", root.Path() + "/ftpserver.log");
//   ASSERT_TRUE(server.Up()) << platform::testing::ReadWholeFile(root.Path() + "/ftpserver.log");
//   // log in as RealFtpServer::USER / RealFtpServer::PASSWORD on 127.0.0.1:server.Port()
//   server.Stop();                    // the server goes away (the destructor stops it too)
//
// Only tests include this header (it needs the test helpers of lib/platform, target qv_testing).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PlatformTesting.h"

namespace ftp {
namespace testing {

class RealFtpServer {
  public:
    static constexpr const char* USER = "gate";
    static constexpr const char* PASSWORD = "secret";

    static constexpr int PASSIVE_PORTS = 10;

    // Serves dir (which must exist); the server's output goes to logFile.
    RealFtpServer(const std::string& dir, const std::string& logFile) {
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
            m_port = platform::testing::OwnPort();
            m_passiveFirst = platform::testing::OwnPortRange(PASSIVE_PORTS);
            const std::string port = std::to_string(m_port);
            const std::string started = ">>> starting FTP server on 127.0.0.1:" + port + ",";
            const size_t logged = platform::testing::ReadWholeFile(logFile).size();
            std::vector<std::string> args = {python, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port,
                                             "-r",   PassiveRange(), "-w", "-d", dir, "-u", USER, "-P",
                                             PASSWORD};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
            posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                             0644);
            pid_t pid = -1;
            int rc = posix_spawnp(&pid, python, &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) continue;
            m_pid = pid;
            // Its own word, or its end (a port it could not have: another attempt on another port).
            const bool said = platform::testing::WaitUntil(
                [&] {
                    const std::string log = platform::testing::ReadWholeFile(logFile);
                    return Exited() || log.find(started, logged) != std::string::npos;
                },
                platform::testing::kEventWaitMs);
            if (!said || Exited()) Stop();
        }
    }
    ~RealFtpServer() { Stop(); }
    RealFtpServer(const RealFtpServer&) = delete;
    RealFtpServer& operator=(const RealFtpServer&) = delete;

    bool Up() const { return m_pid > 0; }
    // The port it listens on (kept after Stop, so a client can try it and find nobody: the port stays
    // the test's own).
    int Port() const { return m_port; }
    // The ports of its passive data connections, "FROM-TO".
    std::string PassiveRange() const {
        return std::to_string(m_passiveFirst) + "-" + std::to_string(m_passiveFirst + PASSIVE_PORTS - 1);
    }

    // Ends the server and waits for it; nothing when it is not running.
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        if (!platform::testing::WaitUntil([&] { return Exited(); }, platform::testing::kEventWaitMs)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

  private:
    bool Exited() {
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        return m_pid <= 0;
    }
    pid_t m_pid = -1;
    int m_port = 0;
    int m_passiveFirst = 0;
};

}  // namespace testing
}  // namespace ftp
