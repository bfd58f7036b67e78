// An FTP server of the end-to-end tests that accepts connections on a port of the test's own and says
// nothing until Release; then it closes them, and every later one at once. A client waiting for its
// greeting waits here. Tests only.
//
//   CMuteFtp ftp;
//   ASSERT_TRUE(ftp.Up());
//   Start({{"AFC_FTP_PORT", std::to_string(ftp.Port())}});
//   WaitUntil([&] { return ftp.Accepted() > 0; }, kEventWaitMs);   // a client waits for the greeting
//   ftp.Release();                                                 // its wait ends at once
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "FtpTesting.h"
#include "PlatformTesting.h"

class CMuteFtp {
  public:
    CMuteFtp() {
        m_fd = ftp::testing::ListenOnLoopback(m_iPort, 8);
        m_bUp = m_fd >= 0;
        if (m_bUp) m_thread = std::thread([this] { Serve(); });
    }
    ~CMuteFtp() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
        Release();
        if (m_fd >= 0) close(m_fd);
    }
    bool Up() const { return m_bUp; }
    int Port() const { return m_iPort; }
    int Accepted() const { return m_iAccepted; }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        for (int fd : m_held) close(fd);
        m_held.clear();
    }

  private:
    void Serve() {
        while (!m_bStop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_iAccepted;
            if (m_bReleased)
                close(fd);
            else
                m_held.push_back(fd);
        }
    }
    const int m_iPort = platform::testing::OwnPort();
    int m_fd = -1;
    bool m_bUp = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_iAccepted{0};
    std::mutex m_mutex;
    bool m_bReleased = false;
    std::vector<int> m_held;
    std::thread m_thread;
};
