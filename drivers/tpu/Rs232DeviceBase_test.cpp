// The serial form of the device link, through a pty pair: port set-up and the receive thread.
#include "Rs232DeviceBase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTesting.h"

using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// A small frame protocol for the test: 0x02, text, 0x03; anything else before 0x02 is dropped; a
// frame whose text holds '!' counts as a bad frame. Every frame is delivered as an unsolicited answer.
class CLineProtocol : public CRs232DeviceBase {
public:
    CLineProtocol() : CRs232DeviceBase("line", 3, 9600, 8, 'N', 1, 1, 256) {}
    ~CLineProtocol() override { StopStateMachineThread(); }

    int StateMachineEntry(const unsigned char*, int, ST_DEVICE_STATEMACHINE*) override { return 0; }
    int EventStateMachine(const unsigned char* p, int n, int, int iInStatus, ST_DEVICE_STATEMACHINE* r) override {
        r->iOutStatus = iInStatus;
        r->iRcvSize = 1;
        if (p[0] != 0x02) {
            r->bResetRcvBuffer = true;
        } else if (p[n - 1] == 0x03) {
            r->bResetRcvBuffer = true;
            r->emTextFlag = memchr(p, '!', static_cast<size_t>(n)) ? EM_CHECKSUM_ERR : EM_ASYNC_ACK_PACKAGE;
        }
        return 0;
    }
    int TimeoutStateMachine(int, ST_DEVICE_STATEMACHINE*) override { return 0; }
    int Package(const unsigned char*, int, unsigned char*, int* piDestLen) override {
        *piDestLen = 0;
        return -1;
    }
    int UnPackage(const unsigned char* p, int n, unsigned char* out, int* piDestLen) override {
        const int len = n - 2;
        if (len < 0 || len > *piDestLen) {
            *piDestLen = 0;
            return -1;
        }
        memcpy(out, p + 1, static_cast<size_t>(len));
        *piDestLen = len;
        return 0;
    }

    std::string Take() {
        int len = 0;
        const unsigned char* p = GetAsyncMsgData(&len);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len)) : std::string("<none>");
    }
};

class PtyPair {
public:
    PtyPair() {
        char name[128];
        m_ok = openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0;
        if (m_ok) m_name = name;
    }
    ~PtyPair() {
        if (m_ok) {
            close(m_master);
            close(m_slave);
        }
    }
    bool ok() const { return m_ok; }
    const char* Path() const { return m_name.c_str(); }
    void Write(const std::string& s) { ASSERT_EQ(write(m_master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    termios Settings() const {
        termios t {};
        tcgetattr(m_slave, &t);
        return t;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    bool m_ok = false;
    std::string m_name;
};

}  // namespace

TEST(Rs232DeviceBaseTest, PortSetUp) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CLineProtocol link;
    ASSERT_TRUE(link.Connect(pty.Path(), 9600, 8, 'N', 1));

    // A pty keeps its own character size and parity bits in c_cflag (the kernel resets them), so the
    // parity choice shows only in the input parity check.
    struct Good {
        int baud, bits;
        char parity;
        int stop;
        speed_t speed;
        bool inpck, cstopb;
    } good[] = {
        {2400, 7, 'E', 2, B2400, true, true},
        {115200, 8, 'O', 1, B115200, true, false},
        {19200, 8, 'N', 3, B19200, false, false},  // any other stop-bit count gives one
    };
    for (const Good& g : good) {
        ASSERT_EQ(link.SetPort(g.baud, g.bits, g.parity, g.stop), 0) << g.baud;
        const termios t = pty.Settings();
        EXPECT_EQ(cfgetispeed(&t), g.speed) << g.baud;
        EXPECT_EQ(cfgetospeed(&t), g.speed) << g.baud;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, g.inpck) << g.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, g.cstopb) << g.baud;
        EXPECT_TRUE(t.c_cflag & CREAD);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }

    const termios before = pty.Settings();
    struct Bad {
        int baud, bits;
        char parity;
    } bad[] = {{9600, 6, 'N'}, {9600, 8, 'M'}, {1200, 8, 'N'}};
    for (const Bad& b : bad) {
        EXPECT_EQ(link.SetPort(b.baud, b.bits, b.parity, 1), -1) << b.baud << " " << b.bits << " " << b.parity;
        const termios after = pty.Settings();
        EXPECT_EQ(memcmp(&before, &after, sizeof before), 0) << "the port is not changed";
    }
}

TEST(Rs232DeviceBaseTest, ReceiveThreadDeliversFramesFromThePort) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CLineProtocol link;
    ASSERT_TRUE(link.Connect(pty.Path(), 115200, 8, 'N', 1));

    pty.Write("xx\x02hello\x03zz\x02wor");
    pty.Write("ld\x03");
    ASSERT_TRUE(WaitUntil([&] { return link.Take() == "hello"; }, kEventWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return link.Take() == "world"; }, kEventWaitMs));

    // A bad frame is counted with the next good one.
    pty.Write("\x02" "ba!d\x03");
    pty.Write("\x02ok\x03");
    ASSERT_TRUE(WaitUntil([&] { return link.Take() == "ok"; }, kEventWaitMs));
    EXPECT_EQ(link.GetCounters().ulChecksumErrors, 1u);
    EXPECT_EQ(link.Take(), "<none>");

    // Disconnect stops the thread and closes the port; a new Connect serves the port again.
    link.Disconnect();
    ASSERT_TRUE(link.Connect(pty.Path()));
    pty.Write("\x02" "again\x03");
    ASSERT_TRUE(WaitUntil([&] { return link.Take() == "again"; }, kEventWaitMs));
    EXPECT_EQ(link.GetCounters().ulReconnects, 1u);
}

TEST(Rs232DeviceBaseTest, MissingPortFailsToConnect) {
    CLineProtocol link;
    EXPECT_FALSE(link.Connect("/nonexistent/tty"));
    EXPECT_EQ(link.SetPort(9600, 8, 'N', 1), -1) << "no port open";
}

// The owner disconnecting while another thread reconnects (a unit torn down while its poll thread
// reconnects): the receive thread is started and stopped by one thread at a time, never joined twice.
TEST(Rs232DeviceBaseTest, ConnectAndDisconnectFromTwoThreadsAtOnce) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    CLineProtocol link;
    std::atomic<bool> stop{false};
    std::thread reconnecting([&] {
        while (!stop) link.Connect(pty.Path());
    });
    for (int i = 0; i < 300; ++i) link.Disconnect();
    stop = true;
    reconnecting.join();
    link.Disconnect();
    ASSERT_TRUE(link.Connect(pty.Path()));
    pty.Write("\x02" "alive\x03");
    EXPECT_TRUE(WaitUntil([&] { return link.Take() == "alive"; }, kEventWaitMs));
}
