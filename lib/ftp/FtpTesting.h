// Test helper: a real FTP server on a free loopback port, the Debian FTP server library run as
// "python3 -m pyftpdlib" over a folder, with one user that may read and write.
//
//   platform::testing::TempRoot root;
//   ftp::testing::RealFtpServer server(root.Path() + "/ftproot", root.Path() + "/ftpserver.log");
//   ASSERT_TRUE(server.Up()) << platform::testing::ReadWholeFile(root.Path() + "/ftpserver.log");
//   // log in as RealFtpServer::USER / RealFtpServer::PASSWORD on 127.0.0.1:server.Port()
//   server.Stop();                    // the server goes away (the destructor stops it too)
//
// Only tests include this header (it needs the test helpers of lib/platform, target qv_testing).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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

    // Serves dir (which must exist); the server's output goes to logFile.
    RealFtpServer(const std::string& dir, const std::string& logFile) {
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
            m_port = platform::testing::FreePort();
            const std::string port = std::to_string(m_port);
            std::vector<std::string> args = {python, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port,
                                             "-w",   "-d", dir,         "-u", USER,        "-P", PASSWORD};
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
            bool up = platform::testing::WaitUntil([&] { return Exited() || Connectable(); }, platform::testing::kEventWaitMs);
            if (!up || Exited()) {
                Stop();
            }
        }
    }
    ~RealFtpServer() { Stop(); }
    RealFtpServer(const RealFtpServer&) = delete;
    RealFtpServer& operator=(const RealFtpServer&) = delete;

    bool Up() const { return m_pid > 0; }
    // The port it listens on (kept after Stop, so a client can try it and find nobody).
    int Port() const { return m_port; }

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
    bool Connectable() const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace testing
}  // namespace ftp
