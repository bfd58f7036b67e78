// A simulator program (readerd, doord, peer, sntp_sim) run by an end-to-end test as a child process of
// its own: its standard output goes to a file the test reads, its control lines go to its control port
// on the loopback interface. Tests only.
//
//   CSimProgram readerd(root.Path() + "/readerd.txt");
//   ASSERT_TRUE(readerd.Start({READERD_BINARY, "--port", "0", "--control-port", "4711"}));
//   readerd.SetControlPort(4711);
//   EXPECT_EQ(readerd.Control("card entry preset").rfind("OK", 0), 0u);
//   readerd.WaitOutput("listening", platform::testing::kEventWaitMs);
//   readerd.Stop();                                  // SIGTERM, then SIGKILL after 5 s; also at destruction
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PlatformTesting.h"

class CSimProgram {
  public:
    explicit CSimProgram(const std::string& strOutFile) : m_strOutFile(strOutFile) {}
    ~CSimProgram() { Stop(); }
    CSimProgram(const CSimProgram&) = delete;
    CSimProgram& operator=(const CSimProgram&) = delete;

    // Starts argv[0] with the arguments; standard input is /dev/null, standard output and error go to
    // the output file. False when it cannot be started.
    bool Start(const std::vector<std::string>& args) {
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_strOutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) m_pid = -1;
        return m_pid > 0;
    }
    bool Running() {
        if (m_pid <= 0) return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_pid = -1;
        return m_pid > 0;
    }
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!platform::testing::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, platform::testing::kEventWaitMs)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    std::string Output() const { return platform::testing::ReadWholeFile(m_strOutFile); }
    // Waits until the output holds the text; the whole line that holds it goes to *pLine.
    bool WaitOutput(const std::string& strText, int realMs, std::string* pLine = nullptr) const {
        std::string out;
        size_t at = std::string::npos;
        if (!platform::testing::WaitUntil(
                [&] {
                    out = Output();
                    at = out.find(strText);
                    return at != std::string::npos;
                },
                realMs))
            return false;
        if (pLine != nullptr) {
            const size_t begin = out.rfind('\n', at);
            const size_t end = out.find('\n', at);
            *pLine = out.substr(
                begin == std::string::npos ? 0 : begin + 1,
                (end == std::string::npos ? out.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
        }
        return true;
    }

    void SetControlPort(int iPort) { m_iControlPort = iPort; }
    // Sends one control line and returns the reply line ("" when the program cannot be reached within
    // 10 s). A connection a command.
    std::string Control(const std::string& strLine) const {
        int fd = -1;
        platform::testing::WaitUntil(
            [&] {
                fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                addr.sin_port = htons(static_cast<uint16_t>(m_iControlPort));
                if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
                close(fd);
                fd = -1;
                return false;
            },
            platform::testing::kEventWaitMs);
        if (fd < 0) return "";
        const std::string out = strLine + "\n";
        if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
            close(fd);
            return "";
        }
        std::string reply;
        char c = 0;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, platform::testing::kEventWaitMs) <= 0 || recv(fd, &c, 1, 0) != 1 || c == '\n') break;
            reply += c;
        }
        close(fd);
        if (!reply.empty() && reply.back() == '\r') reply.pop_back();
        return reply;
    }

    pid_t Pid() const { return m_pid; }

  private:
    std::string m_strOutFile;
    pid_t m_pid = -1;
    int m_iControlPort = -1;
};
