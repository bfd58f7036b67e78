#include "GlbComApi.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "DoorLinkTesting.h"
#include "Platform.h"
#include "PlatformTesting.h"

using doorlink_testing::CPtyPair;
using platform::testing::WaitUntil;

namespace {

const int kRealMs = platform::testing::kEventWaitMs;

// The serial link on the slave side of a pty; the test plays the door unit on the master side.
class GlbComApiTest : public ::testing::Test {
public:
    platform::testing::TempRoot root;
    platform::testing::DrivenClock clock;
    CPtyPair pty;
    CGlbComApi com;

    void SetUp() override {
        ASSERT_TRUE(pty.Open());
        std::string strName = pty.Name();
        ASSERT_GE(com.OpenPort(&strName[0], true), 0);
        ASSERT_EQ(com.SetPort(9600, 8, 'N', 1), 0);
    }

    void WaitSlaveQueued(int n) { ASSERT_TRUE(WaitUntil([&] { return pty.SlaveQueued() == n; }, kRealMs)); }
    void WaitReceived(unsigned long n) {
        ASSERT_TRUE(WaitUntil([&] { return com.GetCounters().ulBytesReceived == n; }, kRealMs))
            << com.GetCounters().ulBytesReceived;
    }
};

// A read on its own thread, with the driven time it took.
struct BackgroundRead {
    unsigned char abBuf[2048] = {0};
    std::atomic<int> iResult{-2};
    uint64_t ulElapsedMs = 0;
    std::thread thread;

    BackgroundRead(CGlbComApi& com, int iCount, int iTimeout) {
        thread = std::thread([this, &com, iCount, iTimeout] {
            const uint64_t t0 = platform::MonotonicMs();
            const int n = com.ReadPort(abBuf, iCount, iTimeout);
            ulElapsedMs = platform::MonotonicMs() - t0;
            iResult = n;
        });
    }
    ~BackgroundRead() {
        if (thread.joinable()) thread.join();
    }
    bool Done() const { return iResult != -2; }
    // Moves the driven clock in small steps until the read has returned.
    bool FinishByClock(platform::testing::DrivenClock& clock) {
        const bool bDone = WaitUntil(
            [&] {
                if (!Done()) clock.Advance(5);
                return Done();
            },
            kRealMs);
        thread.join();
        return bDone;
    }
    std::string Bytes() const {
        return iResult > 0 ? std::string(reinterpret_cast<const char*>(abBuf), static_cast<size_t>(iResult.load()))
                           : std::string();
    }
};

}  // namespace

// The attributes SetPort builds: raw, local, receiver on, reads return at once; fallbacks for values
// outside the lists (5 bits, no parity, one stop bit, 38400 baud).
TEST(MakeRawTermiosTest, BuildsRawAttributesWithFallbacks) {
    struct Case {
        int iSpeed, iBits;
        char cEvent;
        int iStop;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;  // PARENB | PARODD bits
        bool bInpck, bTwoStop;
    };
    const Case cases[] = {
        {9600, 8, 'N', 1, B9600, CS8, 0, false, false},
        {57600, 8, 'N', 1, B38400, CS8, 0, false, false},
        {19200, 7, 'E', 2, B19200, CS7, PARENB, true, true},
        {115200, 8, 'O', 1, B115200, CS8, PARENB | PARODD, true, false},
        {2400, 9, 'X', 3, B2400, CS5, 0, false, false},
        {4800, 6, 'n', 0, B4800, CS5, 0, false, false},
        {38400, 8, 'N', 2, B38400, CS8, 0, false, true},
        {0, 8, 'N', 1, B38400, CS8, 0, false, false},
    };
    for (const Case& c : cases) {
        struct termios st;
        memset(&st, 0xFF, sizeof st);
        MakeRawTermios(c.iSpeed, c.iBits, c.cEvent, c.iStop, &st);
        const std::string strCase = std::to_string(c.iSpeed) + "," + std::to_string(c.iBits) + "," + c.cEvent + "," +
                                    std::to_string(c.iStop);
        EXPECT_EQ(cfgetispeed(&st), c.speed) << strCase;
        EXPECT_EQ(cfgetospeed(&st), c.speed) << strCase;
        EXPECT_EQ(st.c_cflag & CSIZE, c.size) << strCase;
        EXPECT_EQ(st.c_cflag & (PARENB | PARODD), c.parity) << strCase;
        EXPECT_EQ((st.c_cflag & CSTOPB) != 0, c.bTwoStop) << strCase;
        EXPECT_EQ(st.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD)) << strCase;
        EXPECT_EQ(st.c_iflag, c.bInpck ? static_cast<tcflag_t>(INPCK) : 0u) << strCase;
        EXPECT_EQ(st.c_oflag, 0u) << strCase;
        EXPECT_EQ(st.c_lflag, 0u) << strCase;
        EXPECT_EQ(st.c_cc[VMIN], 0) << strCase;
        EXPECT_EQ(st.c_cc[VTIME], 0) << strCase;
    }
}

// What the line reads back after SetPort (a pty keeps speed, stop bits and the read settings).
TEST_F(GlbComApiTest, SetPortReadsBackOnTheLine) {
    struct termios st;
    ASSERT_EQ(tcgetattr(pty.Slave(), &st), 0);
    EXPECT_EQ(cfgetispeed(&st), static_cast<speed_t>(B9600));
    EXPECT_EQ(st.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(st.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(st.c_lflag, 0u);
    EXPECT_EQ(st.c_cc[VMIN], 0);
    EXPECT_EQ(st.c_cc[VTIME], 0);

    ASSERT_EQ(com.SetPort(57600, 8, 'N', 2), 0);
    ASSERT_EQ(tcgetattr(pty.Slave(), &st), 0);
    EXPECT_EQ(cfgetispeed(&st), static_cast<speed_t>(B38400));
    EXPECT_NE(st.c_cflag & CSTOPB, 0u);

    // Pending input is dropped by the set-up.
    ASSERT_TRUE(pty.WriteMaster("stale"));
    WaitSlaveQueued(5);
    ASSERT_EQ(com.SetPort(9600, 8, 'N', 1), 0);
    EXPECT_EQ(pty.SlaveQueued(), 0);
}

TEST_F(GlbComApiTest, ClosedOrMissingPortRefusesEverything) {
    unsigned char ab[16] = {0x21};
    EXPECT_EQ(com.ClearPort(static_cast<ClearType>(3)), -1);
    EXPECT_EQ(com.ClosePort(), 0);
    EXPECT_EQ(com.ClosePort(), 0);
    EXPECT_EQ(com.SetPort(9600, 8, 'N', 1), -1);
    EXPECT_EQ(com.ClearPort(ClearAllBuf), -1);
    EXPECT_EQ(com.WritePort(ab, 1, 100), -1);
    EXPECT_EQ(com.ReadPort(ab, 1, 0), -1);
    EXPECT_EQ(com.GetPacketHeader(ab), 0);
    EXPECT_EQ(com.SetPacketHeader(ab), 0);

    CGlbComApi missing;
    char szPath[] = "/dev/quorvane-no-such-door";
    EXPECT_EQ(missing.OpenPort(szPath, true), -1);
    EXPECT_EQ(missing.OpenPort(nullptr, true), -1);
    EXPECT_EQ(missing.ReadPort(ab, 0, 0), -1);
}

// A write drops unread input first, then sends every byte; a time of 0 or less writes nothing.
TEST_F(GlbComApiTest, WritePortSendsTheWholeFrameAfterDroppingStaleInput) {
    unsigned char abFrame[11] = {0x21, 0x60, 0x90, 0x94, 0x80, 0x80, 0x80, 0x80, 0xA8, 0xB5, 0xC0};
    ASSERT_TRUE(pty.WriteMaster("stale"));
    WaitSlaveQueued(5);

    EXPECT_EQ(com.WritePort(abFrame, sizeof abFrame, 0), -1);
    EXPECT_EQ(com.WritePort(abFrame, sizeof abFrame, -5), -1);
    EXPECT_EQ(com.WritePort(abFrame, 0, 100), -1);
    EXPECT_EQ(com.WritePort(nullptr, 3, 100), -1);
    EXPECT_FALSE(pty.MasterPending());
    EXPECT_EQ(pty.SlaveQueued(), 5);  // a refused write leaves the input alone

    EXPECT_EQ(com.WritePort(abFrame, sizeof abFrame, 100), 11);
    EXPECT_EQ(pty.SlaveQueued(), 0);
    std::string strOut;
    ASSERT_TRUE(WaitUntil(
        [&] {
            strOut += pty.ReadMaster(0);
            return strOut.size() >= sizeof abFrame;
        },
        kRealMs));
    EXPECT_EQ(strOut, std::string(reinterpret_cast<char*>(abFrame), sizeof abFrame));
    const ST_DOOR_LINK_COUNTERS st = com.GetCounters();
    EXPECT_EQ(st.ulFramesSent, 1u);
    EXPECT_EQ(st.ulBytesSent, 11u);
}

// With a count the read returns as soon as the count has come, whatever the time limit.
TEST_F(GlbComApiTest, ReadPortWithACountReturnsOnceItHasCome) {
    BackgroundRead read(com, 5, 1000);
    ASSERT_TRUE(pty.WriteMaster(std::string("\x00\xE1\x21", 3)));
    WaitReceived(3);
    EXPECT_FALSE(read.Done());
    ASSERT_TRUE(pty.WriteMaster(std::string("\xA9\xC0xyz", 5)));
    ASSERT_TRUE(WaitUntil([&] { return read.Done(); }, kRealMs));
    read.thread.join();
    EXPECT_EQ(read.iResult, 5);
    EXPECT_EQ(read.Bytes(), std::string("\x00\xE1\x21\xA9\xC0", 5));
    EXPECT_EQ(read.ulElapsedMs, 0u);  // the driven clock never moved
    EXPECT_EQ(pty.SlaveQueued(), 3);  // "xyz" stays for the next read
    EXPECT_EQ(com.GetCounters().ulReadTimeouts, 0u);
}

// With count 0 every chunk written within the limit is collected.
TEST_F(GlbComApiTest, ReadPortWithoutACountCollectsChunksUntilTheLimit) {
    BackgroundRead read(com, 0, 200);
    const std::string chunks[] = {"\x21\x70", "\x90\x92\x80", "\x81\xA8\xB3\xE0"};
    std::string strAll;
    for (const std::string& strChunk : chunks) {
        ASSERT_TRUE(pty.WriteMaster(strChunk));
        strAll += strChunk;
        WaitReceived(strAll.size());
        clock.Advance(30);  // the unit's next chunk comes 30 ms later
    }
    EXPECT_FALSE(read.Done());  // 90 ms of 200
    ASSERT_TRUE(read.FinishByClock(clock));
    EXPECT_EQ(read.Bytes(), strAll);
    EXPECT_GE(read.ulElapsedMs, 200u);
    EXPECT_EQ(com.GetCounters().ulFramesReceived, 1u);
}

TEST_F(GlbComApiTest, ReadPortWithoutACountStopsAt1024Bytes) {
    std::string strBig;
    for (int i = 0; i < 1500; ++i) strBig += static_cast<char>(i & 0x7F);
    ASSERT_TRUE(pty.WriteMaster(strBig));
    WaitSlaveQueued(1500);
    unsigned char abBuf[2048] = {0};
    EXPECT_EQ(com.ReadPort(abBuf, 0, 200), 1024);  // no time passed: the limit stopped it
    EXPECT_EQ(std::string(reinterpret_cast<char*>(abBuf), 1024), strBig.substr(0, 1024));
    EXPECT_EQ(abBuf[1024], 0);
    EXPECT_EQ(pty.SlaveQueued(), 1500 - 1024);
}

// Nothing comes: the read ends with 0 once its limit has passed on the monotonic clock; a step of the
// wall clock (this process sets it) does not change that.
TEST_F(GlbComApiTest, ReadPortReturnsZeroAfterTheLimitWhenNothingComes) {
    for (int iCount : {10, 0}) {
        BackgroundRead read(com, iCount, 100);
        platform::SetWallClock(platform::WallSeconds() - 3600);
        ASSERT_TRUE(read.FinishByClock(clock)) << iCount;
        EXPECT_EQ(read.iResult, 0) << iCount;
        EXPECT_GE(read.ulElapsedMs, 100u) << iCount;
    }
    EXPECT_EQ(com.GetCounters().ulReadTimeouts, 2u);
    unsigned char ab[4];
    EXPECT_EQ(com.ReadPort(ab, -1, 100), -1);
    EXPECT_EQ(com.ReadPort(nullptr, 4, 100), -1);
}

// The clear names are the other way round: ClearWriteBuf drops the unread input.
TEST_F(GlbComApiTest, ClearPortDropsUnreadInput) {
    ASSERT_TRUE(pty.WriteMaster("stale"));
    WaitSlaveQueued(5);
    EXPECT_EQ(com.ClearPort(ClearReadBuf), 1);
    EXPECT_EQ(pty.SlaveQueued(), 5);
    EXPECT_EQ(com.ClearPort(ClearWriteBuf), 1);
    EXPECT_EQ(pty.SlaveQueued(), 0);
    ASSERT_TRUE(pty.WriteMaster("again"));
    WaitSlaveQueued(5);
    EXPECT_EQ(com.ClearPort(ClearAllBuf), 1);
    EXPECT_EQ(pty.SlaveQueued(), 0);
    unsigned char ab[8];
    EXPECT_EQ(com.ReadPort(ab, 5, 0), 0);
}
