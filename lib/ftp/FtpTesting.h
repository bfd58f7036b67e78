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
// A server whose host never answers a connection (DeafFtpServer), on loopback and without privileges:
//
//   ftp::testing::DeafFtpServer deaf;
//   ASSERT_TRUE(deaf.Up());
//   // a client connects to 127.0.0.1:deaf.Port() and waits
//   ASSERT_TRUE(platform::testing::WaitUntil([&] { return deaf.Connecting() > 0; }, 2000));
//
// Only tests include this header (it needs the test helpers of lib/platform, target qv_testing).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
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

// 127.0.0.1:port.
inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A socket listening on 127.0.0.1:port (address reuse on) with an accept queue of backlog; -1 when it
// cannot listen there.
inline int ListenOnLoopback(int port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in a = LoopbackAddress(port);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(fd, backlog) == 0) return fd;
    close(fd);
    return -1;
}

// A server on a port of the test's own whose connections never come: it listens with an accept queue
// of one, which a connection of its own fills and nobody accepts, and Linux drops every SYN for a
// listener whose accept queue is full. A client's connect then waits with its SYNs unanswered, as for
// a host that is down, until the client gives up (the system's own retries take about two minutes).
class DeafFtpServer {
  public:
    DeafFtpServer() {
        m_listen = ListenOnLoopback(m_port, 0);
        if (m_listen < 0) return;
        const sockaddr_in a = LoopbackAddress(m_port);
        m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connect(m_filler, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
            return;
        pollfd p{m_filler, POLLOUT, 0};
        int err = -1;
        socklen_t len = sizeof err;
        if (!platform::testing::WaitUntil([&] { return poll(&p, 1, 0) > 0; },
                                          platform::testing::kEventWaitMs) ||
            getsockopt(m_filler, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return;
        // The listener says itself that its queue is full: for a listening socket the kernel gives the
        // connections waiting to be accepted and the queue's room as tcpi_unacked and tcpi_sacked.
        m_up = platform::testing::WaitUntil(
            [&] {
                tcp_info info{};
                socklen_t infoLen = sizeof info;
                return getsockopt(m_listen, IPPROTO_TCP, TCP_INFO, &info, &infoLen) == 0 &&
                       info.tcpi_unacked > info.tcpi_sacked;
            },
            platform::testing::kEventWaitMs);
    }
    ~DeafFtpServer() {
        if (m_filler >= 0) close(m_filler);
        if (m_listen >= 0) close(m_listen);
    }
    DeafFtpServer(const DeafFtpServer&) = delete;
    DeafFtpServer& operator=(const DeafFtpServer&) = delete;

    bool Up() const { return m_up; }
    int Port() const { return m_port; }
    // Connections to it on the machine whose SYN is out and unanswered (SYN-SENT in /proc/net/tcp).
    int Connecting() const {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        std::getline(tcp, line);  // the heading
        int count = 0;
        while (std::getline(tcp, line)) {
            unsigned remotePort = 0;
            unsigned state = 0;
            // "  sl: LOCAL-ADDRESS:PORT REMOTE-ADDRESS:PORT STATE ..." in hexadecimal; 02 is SYN-SENT.
            if (sscanf(line.c_str(), "%*s %*x:%*x %*x:%x %x", &remotePort, &state) == 2 &&
                remotePort == static_cast<unsigned>(m_port) && state == 0x02)
                ++count;
        }
        return count;
    }

  private:
    const int m_port = platform::testing::OwnPort();
    int m_listen = -1;
    int m_filler = -1;
    bool m_up = false;
};

}  // namespace testing
}  // namespace ftp
