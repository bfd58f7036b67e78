// TCP socket operations of the device links, against listening sockets of the test.
#include "PubNetApi.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// A listening socket on the loopback interface; Accept() takes the one connection.
class Listener {
public:
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 1);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (m_peer >= 0) close(m_peer);
        close(m_fd);
    }
    int Port() const { return m_port; }
    int Accept() {
        m_peer = accept(m_fd, nullptr, nullptr);
        return m_peer;
    }
    void ClosePeer() {
        close(m_peer);
        m_peer = -1;
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    int m_port = 0;
};

}  // namespace

TEST(PubNetApiTest, OpenSocketRefusesBadAddressesAndPorts) {
    CPubNetApi net;
    Listener l;
    const platform::testing::ClosedPort closed;
    struct Case {
        const char* addr;
        int port;
        int want;  // 0, -1, or a positive errno
    } cases[] = {
        {nullptr, l.Port(), -1},
        {"127.0.0.1", 0, -1},
        {"127.0.0.1", 0x10000, -1},  // low 16 bits are 0
        {"localhost", l.Port(), -1},  // a name, not a dotted address
        {"127.0.0.1", closed.Port(), ECONNREFUSED},
    };
    for (const Case& c : cases) {
        int fd = -1;
        EXPECT_EQ(net.PubNetOpenSocket(c.addr, c.port, &fd), c.want) << (c.addr ? c.addr : "null") << ":" << c.port;
    }
    int fd = -1;
    ASSERT_EQ(net.PubNetOpenSocket("127.0.0.1", l.Port(), &fd), 0);
    EXPECT_GT(fd, 0);
    net.PubNetCloseSocket(fd);
}

TEST(PubNetApiTest, WriteDataDeliversEverythingOrReportsWhy) {
    CPubNetApi net;
    Listener l;
    int fd = -1;
    ASSERT_EQ(net.PubNetOpenSocket("127.0.0.1", l.Port(), &fd), 0);
    const int peer = l.Accept();
    ASSERT_GE(peer, 0);

    const std::string text = "0123456789";
    EXPECT_EQ(net.PubNetWriteData(0, text.data(), 10, 1000), -1);
    EXPECT_EQ(net.PubNetWriteData(fd, nullptr, 10, 1000), -1);
    EXPECT_EQ(net.PubNetWriteData(fd, text.data(), 0, 1000), -1);
    EXPECT_EQ(net.PubNetWriteData(fd, text.data(), 10, 0), -1);

    ASSERT_EQ(net.PubNetWriteData(fd, text.data(), 10, 1000), 0);
    char buf[16] = {0};
    ASSERT_EQ(recv(peer, buf, sizeof buf, MSG_WAITALL | MSG_DONTWAIT), 10);
    EXPECT_EQ(std::string(buf, 10), text);

    l.ClosePeer();
    // The first write after the peer went may still be taken by the stack; a later one fails.
    int iRet = 0;
    for (int i = 0; i < 100 && iRet == 0; ++i) iRet = net.PubNetWriteData(fd, text.data(), 10, 1000);
    EXPECT_EQ(iRet, -100);
    net.PubNetCloseSocket(fd);
}

TEST(PubNetApiTest, WriteToAPeerThatDoesNotReadTimesOutOnTheMonotonicClock) {
    platform::testing::DrivenClock clock;
    CPubNetApi net;
    Listener l;
    int fd = -1;
    ASSERT_EQ(net.PubNetOpenSocket("127.0.0.1", l.Port(), &fd), 0);
    const int peer = l.Accept();
    ASSERT_GE(peer, 0);
    const std::vector<char> big(64 * 1024 * 1024, 'x');  // more than the socket buffers hold
    auto pending = std::async(std::launch::async, [&] {
        return net.PubNetWriteData(fd, big.data(), static_cast<int>(big.size()), 3000);
    });
    // The write has begun (and taken its start time) once bytes reach the peer.
    ASSERT_TRUE(WaitUntil([&] {
        int n = 0;
        return ioctl(peer, FIONREAD, &n) == 0 && n > 0;
    }, kEventWaitMs));
    // A wall-clock step does not end the write.
    platform::SetWallClock(platform::WallSeconds() + 7200);
    clock.AdvanceInSteps(2900, 100);
    EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    clock.AdvanceInSteps(200, 50);
    ASSERT_TRUE(WaitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kEventWaitMs));
    EXPECT_EQ(pending.get(), -1);
    net.PubNetCloseSocket(fd);
}
