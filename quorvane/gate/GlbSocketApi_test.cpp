#include "GlbSocketApi.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "DoorLinkTesting.h"
#include "PlatformTesting.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"

using doorlink_testing::CUdpTestSocket;
using doorlink_testing::ScopedDoorPort;
using platform::testing::WaitUntil;

namespace {

const int kRealMs = platform::testing::kEventWaitMs;

std::string Bytes(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A datagram of n bytes: a header with the given values, then frame bytes 0x10, 0x11, ...
std::string Datagram(int n, uint32_t uiType = 0x01020304u, uint32_t uiMode = 0x0A0B0C0Du) {
    unsigned char abHead[UDP_PACKET_HEADER_SIZE];
    EncodeUdpPacketHeader(UdpPacketHeader{uiType, uiMode}, abHead);
    std::string str = Bytes(abHead, UDP_PACKET_HEADER_SIZE);
    str.resize(static_cast<size_t>(n < 0 ? 0 : n));
    for (int i = UDP_PACKET_HEADER_SIZE; i < n; ++i) str[static_cast<size_t>(i)] = static_cast<char>(0x10 + i);
    return str;
}

// The door link of the door server (bound to the door port) or of a client, on a door port of the test's own.
class GlbSocketApiTest : public ::testing::Test {
public:
    platform::testing::TempRoot root;
    ScopedDoorPort port{platform::testing::OwnPort()};
    CGlbSocketApi net;

    void SetUp() override {
        doorlink_testing::BindProcessLog(root);
        g_SpecParam.Clear();
    }
    void TearDown() override { g_SpecParam.Clear(); }

    void OpenServer() {
        char szAddr[] = "127.0.0.1";
        ASSERT_GE(net.OpenPort(szAddr, false), 0);
    }
    // Waits until a datagram is queued on the link's socket (a read then does not block).
    void WaitQueued() {
        ASSERT_TRUE(WaitUntil(
            [&] {
                pollfd st = {net.mhSocket, POLLIN, 0};
                return poll(&st, 1, 0) == 1;
            },
            kRealMs));
    }
    int Read(unsigned char* pBuf, int iCount) {
        WaitQueued();
        return net.ReadPort(pBuf, iCount, 50);
    }
    std::string Log() const { return doorlink_testing::ProcessLog(root); }
};

}  // namespace

TEST(UdpPacketHeaderTest, CodedFieldByFieldLittleEndian) {
    unsigned char ab[UDP_PACKET_HEADER_SIZE];
    EncodeUdpPacketHeader(UdpPacketHeader{0x00000102u, 0xA1B2C3D4u}, ab);
    EXPECT_EQ(Bytes(ab, 8), std::string("\x02\x01\x00\x00\xD4\xC3\xB2\xA1", 8));
    const UdpPacketHeader st = DecodeUdpPacketHeader(ab);
    EXPECT_EQ(st.DevicePhisicalType, 0x102u);
    EXPECT_EQ(st.CurrServiceMode, 0xA1B2C3D4u);
}

// One frame, one datagram: the header carries the gate's physical type and its service state now.
TEST_F(GlbSocketApiTest, WriteSendsOneDatagramWithTheHeaderInFront) {
    CUdpTestSocket server;
    ASSERT_TRUE(server.Bound());
    ScopedDoorPort serverPort(server.Port());
    char szAddr[] = "127.0.0.1";
    ASSERT_GE(net.OpenPort(szAddr, true), 0);

    g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "258");
    ASSERT_EQ(g_cStatusData.SetStValue(SERVICE_STATE, 513), 1);
    unsigned char abFrame[11] = {0x21, 0x60, 0x90, 0x94, 0x80, 0x80, 0x80, 0x80, 0xA8, 0xB5, 0xC0};
    EXPECT_EQ(net.WritePort(abFrame, sizeof abFrame, 0), 19);
    std::string strGot;
    ASSERT_TRUE(server.Receive(&strGot));
    EXPECT_EQ(strGot, std::string("\x02\x01\x00\x00\x01\x02\x00\x00", 8) + Bytes(abFrame, 11));
    EXPECT_EQ(net.m_PacketHeader.DevicePhisicalType, 258u);
    EXPECT_EQ(net.m_PacketHeader.CurrServiceMode, 513u);

    // Without the parameter the type is 0; the service state is read at each send.
    g_SpecParam.Clear();
    ASSERT_EQ(g_cStatusData.SetStValue(SERVICE_STATE, 2), 1);
    EXPECT_EQ(net.WritePort(abFrame, 1, 0), 9);
    ASSERT_TRUE(server.Receive(&strGot));
    EXPECT_EQ(strGot, std::string("\x00\x00\x00\x00\x02\x00\x00\x00\x21", 9));

    // The longest frame that fits a datagram of 512 bytes, and one byte more.
    std::vector<unsigned char> big(UDP_FRAME_MAX + 1, 0x55);
    EXPECT_EQ(net.WritePort(big.data(), UDP_FRAME_MAX, 0), UDP_DATAGRAM_MAX);
    ASSERT_TRUE(server.Receive(&strGot));
    EXPECT_EQ(strGot.size(), 512u);
    EXPECT_EQ(net.WritePort(big.data(), UDP_FRAME_MAX + 1, 0), -1);
    EXPECT_EQ(net.WritePort(abFrame, 0, 0), -1);
    EXPECT_EQ(net.WritePort(nullptr, 3, 0), -1);
    EXPECT_FALSE(server.Pending());

    const ST_DOOR_LINK_COUNTERS st = net.GetCounters();
    EXPECT_EQ(st.ulFramesSent, 3u);
    EXPECT_EQ(st.ulBytesSent, 19u + 9u + 512u);
    EXPECT_EQ(st.ulRefusedDatagrams, 1u);
    ASSERT_EQ(g_cStatusData.SetStValue(SERVICE_STATE, 0), 1);
}

// Any datagram may come: 8 bytes or fewer are refused, longer ones cut at 512 bytes (or at the count).
TEST_F(GlbSocketApiTest, ReadPortTakesAnyDatagram) {
    OpenServer();
    CUdpTestSocket sender;
    struct Case {
        int iSize;   // datagram length
        int iCount;  // the caller's buffer
        int iResult;
    };
    const Case cases[] = {
        {0, 1000, -1}, {1, 1000, -1}, {8, 1000, -1}, {9, 1000, 1},      {20, 1000, 12},
        {512, 1000, 504}, {600, 1000, 504}, {100, 50, 42}, {300, 300, 292},
    };
    UdpPacketHeader stLast{};
    for (const Case& c : cases) {
        const std::string strDatagram = Datagram(c.iSize, 0x100u + c.iSize, 0x200u + c.iSize);
        ASSERT_TRUE(sender.SendTo(DoorPort(), strDatagram)) << c.iSize;
        std::vector<unsigned char> buf(static_cast<size_t>(c.iCount) + 16, 0xEE);
        EXPECT_EQ(Read(buf.data(), c.iCount), c.iResult) << c.iSize;
        unsigned char abHead[UDP_PACKET_HEADER_SIZE];
        EXPECT_EQ(static_cast<uint32_t>(net.GetPacketHeader(abHead)), sender.Address()) << c.iSize;
        if (c.iResult < 0) {
            EXPECT_EQ(buf[0], 0xEE) << c.iSize;
            EXPECT_EQ(net.m_RecPacketHeader.DevicePhisicalType, stLast.DevicePhisicalType) << c.iSize;
            continue;
        }
        EXPECT_EQ(Bytes(buf.data(), c.iResult), strDatagram.substr(8, static_cast<size_t>(c.iResult))) << c.iSize;
        EXPECT_EQ(buf[static_cast<size_t>(c.iResult)], 0xEE) << c.iSize;
        EXPECT_EQ(Bytes(abHead, 8), strDatagram.substr(0, 8)) << c.iSize;
        EXPECT_EQ(net.m_RecPacketHeader.DevicePhisicalType, 0x100u + c.iSize) << c.iSize;
        EXPECT_EQ(net.m_RecPacketHeader.CurrServiceMode, 0x200u + c.iSize) << c.iSize;
        stLast = net.m_RecPacketHeader;
    }
    const ST_DOOR_LINK_COUNTERS st = net.GetCounters();
    EXPECT_EQ(st.ulRefusedDatagrams, 3u);
    EXPECT_EQ(st.ulCutDatagrams, 2u);
    EXPECT_EQ(st.ulFramesReceived, 6u);

    // A buffer too small for any frame takes nothing off the socket.
    ASSERT_TRUE(sender.SendTo(DoorPort(), Datagram(20)));
    WaitQueued();
    unsigned char ab[1000];
    EXPECT_EQ(net.ReadPort(ab, 8, 50), -1);
    EXPECT_EQ(net.ReadPort(nullptr, 1000, 50), -1);
    EXPECT_EQ(Read(ab, 1000), 12);
}

// The door server's link answers whoever sent last: after a datagram from another address has been
// read or drained, the next write goes there.
TEST_F(GlbSocketApiTest, TheServersWritesGoToTheLastSender) {
    OpenServer();
    CUdpTestSocket gateA("127.0.0.1");
    CUdpTestSocket gateB("127.0.0.2");
    ASSERT_TRUE(gateB.Bound());
    unsigned char abBuf[1000];
    unsigned char abReply[2] = {0x00, 0xE1};
    std::string strGot;

    ASSERT_TRUE(gateA.SendTo(DoorPort(), Datagram(9)));
    ASSERT_EQ(Read(abBuf, sizeof abBuf), 1);
    ASSERT_EQ(net.WritePort(abReply, 2, 0), 10);
    ASSERT_TRUE(gateA.Receive(&strGot));
    EXPECT_EQ(strGot.substr(8), std::string("\x00\xE1", 2));

    ASSERT_TRUE(gateB.SendTo(DoorPort(), Datagram(9)));
    ASSERT_EQ(Read(abBuf, sizeof abBuf), 1);
    EXPECT_EQ(static_cast<uint32_t>(net.GetPacketHeader(nullptr)), gateB.Address());
    ASSERT_EQ(net.WritePort(abReply, 2, 0), 10);
    ASSERT_TRUE(gateB.Receive(&strGot));
    EXPECT_FALSE(gateA.Pending());

    ASSERT_TRUE(gateA.SendTo(DoorPort(), Datagram(30)));
    WaitQueued();
    EXPECT_EQ(net.ClearPort(ClearAllBuf), -1);  // one drained, then nothing
    ASSERT_EQ(net.WritePort(abReply, 2, 0), 10);
    ASSERT_TRUE(gateA.Receive(&strGot));
    EXPECT_FALSE(gateB.Pending());
}

// A paired gate's link takes datagrams only from its door server (its address at the door port): a
// stray datagram, read or drained, is dropped and counted, and the writes stay with the server.
TEST_F(GlbSocketApiTest, AClientTakesOnlyItsServersDatagrams) {
    CUdpTestSocket server("127.0.0.2", DoorPort());
    ASSERT_TRUE(server.Bound());
    char szServer[] = "127.0.0.2";
    ASSERT_GE(net.OpenPort(szServer, true), 0);
    unsigned char abPoll[1] = {0x01};
    ASSERT_EQ(net.WritePort(abPoll, 1, 0), 9);
    std::string strGot;
    int iClientPort = 0;
    ASSERT_TRUE(server.Receive(&strGot, &iClientPort));

    CUdpTestSocket stranger("127.0.0.3");
    CUdpTestSocket serverHostOtherPort("127.0.0.2");
    unsigned char abBuf[1000];
    for (const CUdpTestSocket* pFrom : {&stranger, &serverHostOtherPort}) {
        ASSERT_TRUE(pFrom->SendTo(iClientPort, Datagram(20)));
        EXPECT_EQ(Read(abBuf, sizeof abBuf), -1);
        EXPECT_EQ(static_cast<uint32_t>(net.GetPacketHeader(nullptr)), server.Address());
    }
    ASSERT_TRUE(stranger.SendTo(iClientPort, Datagram(20)));
    WaitQueued();
    EXPECT_EQ(net.ClearPort(ClearAllBuf), -1);  // drained: one, then nothing
    ASSERT_EQ(net.WritePort(abPoll, 1, 0), 9);
    ASSERT_TRUE(server.Receive(&strGot));
    EXPECT_FALSE(stranger.Pending());
    EXPECT_EQ(net.GetCounters().ulForeignDatagrams, 3u);
    EXPECT_NE(Log().find("127.0.0.3"), std::string::npos);

    // The server's answer is taken.
    ASSERT_TRUE(server.SendTo(iClientPort, Datagram(20)));
    EXPECT_EQ(Read(abBuf, sizeof abBuf), 12);
}

// The drain reads up to three queued datagrams without waiting.
TEST_F(GlbSocketApiTest, ClearPortDrainsUpToThreeDatagrams) {
    OpenServer();
    std::vector<std::unique_ptr<CUdpTestSocket>> senders;
    for (const char* pszAddr : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"})
        senders.emplace_back(new CUdpTestSocket(pszAddr));
    struct Case {
        std::vector<int> sizes;  // queued datagrams, sent by senders 0, 1, ...
        int iResult;
        int iLastSender;  // the peer afterwards
        bool bLeft;       // a datagram is still queued
    };
    const Case cases[] = {
        {{20, 9, 12, 15}, 3, 2, true},
        {{20, 0, 12}, 2, 2, false},
        {{20, 30}, -1, 1, false},
        {{}, -1, 1, false},  // nothing queued: the peer stays
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.sizes.size(); ++i) ASSERT_TRUE(senders[i]->SendTo(DoorPort(), Datagram(c.sizes[i])));
        if (!c.sizes.empty()) WaitQueued();
        EXPECT_EQ(net.ClearPort(ClearWriteBuf), c.iResult) << c.sizes.size();
        EXPECT_EQ(static_cast<uint32_t>(net.GetPacketHeader(nullptr)), senders[c.iLastSender]->Address())
            << c.sizes.size();
        pollfd st = {net.mhSocket, POLLIN, 0};
        EXPECT_EQ(poll(&st, 1, 0) == 1, c.bLeft) << c.sizes.size();
        if (c.bLeft) {
            EXPECT_EQ(net.ClearPort(ClearAllBuf), -1);
        }
    }
    EXPECT_EQ(net.GetCounters().ulDrainedDatagrams, 4u + 3u + 2u);

    CGlbSocketApi closed;
    EXPECT_EQ(closed.ClearPort(ClearAllBuf), 0);
}

TEST_F(GlbSocketApiTest, OpenPortBindsReplacesAndLogs) {
    char szAddr[] = "127.0.0.1";
    char szEmpty[] = "";
    {
        CUdpTestSocket holder("0.0.0.0", DoorPort());  // the door port is taken
        ASSERT_TRUE(holder.Bound());
        EXPECT_EQ(net.OpenPort(szAddr, false), -1);
        EXPECT_EQ(net.mhSocket, -1);
        EXPECT_FALSE(net.mbIsInitSuccess);
        EXPECT_EQ(net.OpenPort(szEmpty, false), -1);
    }
    EXPECT_NE(Log().find(" bind error mhSocket["), std::string::npos) << Log();

    const int iFirst = net.OpenPort(szAddr, false);
    ASSERT_GE(iFirst, 0);
    EXPECT_TRUE(net.mbIsInitSuccess);
    EXPECT_FALSE(net.mbType);
    EXPECT_STREQ(net.mscDevAdrr, "127.0.0.1");
    EXPECT_NE(Log().find(" bind ok mhSocket[" + std::to_string(iFirst) + "] [127.0.0.1]  ["), std::string::npos);
    // Opening again replaces the socket: the old one no longer holds the door port.
    ASSERT_GE(net.OpenPort(szAddr, false), 0);

    char szName[] = "door-server";
    EXPECT_EQ(net.OpenPort(szName, true), -1);
    EXPECT_EQ(net.mhSocket, -1);
}

TEST_F(GlbSocketApiTest, FailedSendIsLoggedWithTheErrorNumber) {
    char szBroadcast[] = "255.255.255.255";  // a datagram socket may not send there unasked
    ASSERT_GE(net.OpenPort(szBroadcast, true), 0);
    unsigned char ab[1] = {0x01};
    EXPECT_EQ(net.WritePort(ab, 1, 0), -1);
    EXPECT_NE(Log().find(" Send to Error mhSocket[" + std::to_string(net.mhSocket) + "] errno[13] ["),
              std::string::npos)
        << Log();
    EXPECT_EQ(net.GetCounters().ulFramesSent, 0u);
}

TEST_F(GlbSocketApiTest, ClosePortEndsTheLinkAndLogsItsCounts) {
    OpenServer();
    CUdpTestSocket sender;
    ASSERT_TRUE(sender.SendTo(DoorPort(), Datagram(20)));
    unsigned char ab[1000];
    ASSERT_EQ(Read(ab, sizeof ab), 12);
    EXPECT_EQ(net.ClosePort(), 0);
    EXPECT_EQ(net.mhSocket, -1);
    EXPECT_EQ(net.ClosePort(), 0);
    EXPECT_EQ(net.WritePort(ab, 1, 0), -1);
    EXPECT_EQ(net.ReadPort(ab, sizeof ab, 50), -1);
    EXPECT_EQ(net.ClearPort(ClearAllBuf), 0);
    EXPECT_NE(Log().find("CGlbSocketApi closed: frames sent=0 received=1 bytes sent=0 received=20 "),
              std::string::npos)
        << Log();
}

TEST_F(GlbSocketApiTest, PacketHeaderCopies) {
    EXPECT_EQ(net.SetPacketHeader(nullptr), -1);
    unsigned char abIn[8] = {0x07, 0, 0, 0, 0x01, 0x01, 0, 0};
    EXPECT_EQ(net.SetPacketHeader(abIn), 0);
    EXPECT_EQ(net.m_PacketHeader.DevicePhisicalType, 7u);
    EXPECT_EQ(net.m_PacketHeader.CurrServiceMode, 0x101u);
    EXPECT_EQ(net.SetPort(9600, 8, 'N', 1), 0);
}
