/*
 * Tests OpenDoorLink and IsSerialDoorPath. They cover which link class a path picks, and the peer
 * address and door port a UDP client link aims at. They check the termios settings a serial link
 * leaves on a pseudo-terminal. They also check that a link which failed to open is still handed
 * back, logged, and refuses reads and writes.
 */
#include "ProtocolApi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "DoorLinkTesting.h"
#include "GlbComApi.h"
#include "GlbSocketApi.h"
#include "PlatformTesting.h"

using doorlink_testing::CPtyPair;
using doorlink_testing::ScopedDoorPort;

namespace {

// Turns a network-order IPv4 address into dotted text so peers compare as readable strings.
std::string Dotted(uint32_t uiNetworkOrder) {
    char sz[INET_ADDRSTRLEN] = {0};
    in_addr st;
    st.s_addr = uiNetworkOrder;
    inet_ntop(AF_INET, &st, sz, sizeof sz);
    return sz;
}

}  // namespace

// The configured path decides the link: only its first four characters are compared with "/dev".
TEST(DoorLinkChoiceTest, PathPicksSerialOrUdp) {
    platform::testing::TempRoot root;
    // Port 0 leaves the default, so the UDP cases expect 10010.
    ScopedDoorPort port(0);  // the default door port
    struct Case {
        const char* pszPath;
        bool bSerial;
        const char* pszPeer;  // UDP only
    };
    // "/devices" is serial by prefix alone; empty and null paths both give a UDP client aimed at
    // loopback.
    const Case cases[] = {
        {"/dev/ttyS1", true, nullptr},
        {"/devices", true, nullptr},
        {"10.1.2.3", false, "10.1.2.3"},
        {"", false, "127.0.0.1"},
        {nullptr, false, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        const std::string strPath = c.pszPath ? c.pszPath : "(null)";
        // bType true asks for a UDP client, which the mbType check confirms.
        ST_DOOR_LINK stLink = OpenDoorLink(c.pszPath, true);
        // ASSERT here ends the whole test at the first case without a link.
        ASSERT_NE(stLink.pLink, nullptr) << strPath;
        EXPECT_EQ(IsSerialDoorPath(c.pszPath), c.bSerial) << strPath;
        EXPECT_EQ(stLink.bNetComm, !c.bSerial) << strPath;
        if (c.bSerial) {
            // Serial cases stop after the class check, so "/dev/ttyS1" need not exist on the test
            // machine.
            EXPECT_NE(dynamic_cast<CGlbComApi*>(stLink.pLink.get()), nullptr) << strPath;
            continue;
        }
        auto* pNet = dynamic_cast<CGlbSocketApi*>(stLink.pLink.get());
        ASSERT_NE(pNet, nullptr) << strPath;
        // Even a client link holds a real socket, and iCommFd must be that same socket.
        EXPECT_GE(stLink.iCommFd, 0) << strPath;
        EXPECT_EQ(stLink.iCommFd, pNet->mhSocket) << strPath;
        EXPECT_TRUE(pNet->mbType) << strPath;
        EXPECT_EQ(Dotted(pNet->m_sockaddr.sin_addr.s_addr), c.pszPeer) << strPath;
        EXPECT_EQ(ntohs(pNet->m_sockaddr.sin_port), 10010) << strPath;
    }
}

TEST(DoorLinkChoiceTest, DoorPortFollowsTheEnvironment) {
    ScopedDoorPort port(23456);
    EXPECT_EQ(DoorPort(), 23456);
    ST_DOOR_LINK stLink = OpenDoorLink("10.1.2.3", true);
    auto* pNet = dynamic_cast<CGlbSocketApi*>(stLink.pLink.get());
    ASSERT_NE(pNet, nullptr);
    EXPECT_EQ(ntohs(pNet->m_sockaddr.sin_port), 23456);
}

// A serial path is opened and set to raw 8N1 at 9600 baud with reads that return at once.
TEST(DoorLinkChoiceTest, SerialLinkIsOpenedAndSetUp) {
    // The pseudo-terminal's name must start with "/dev" so OpenDoorLink takes the serial branch.
    CPtyPair pty;
    ASSERT_TRUE(pty.Open());
    ASSERT_EQ(pty.Name().compare(0, 4, "/dev"), 0);
    ST_DOOR_LINK stLink = OpenDoorLink(pty.Name().c_str(), true);
    EXPECT_FALSE(stLink.bNetComm);
    ASSERT_GE(stLink.iCommFd, 0);
    struct termios st;
    // Settings are read back through the pair's slave descriptor rather than asked of the link.
    ASSERT_EQ(tcgetattr(pty.Slave(), &st), 0);
    EXPECT_EQ(cfgetispeed(&st), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&st), static_cast<speed_t>(B9600));
    EXPECT_EQ(st.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(st.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(st.c_lflag, 0u);  // raw: no canonical mode, no echo
    // VMIN 0 and VTIME 0 make a read return at once with whatever bytes are waiting.
    EXPECT_EQ(st.c_cc[VMIN], 0);
    EXPECT_EQ(st.c_cc[VTIME], 0);
}

// A link that could not be opened is handed back all the same, logged, and refuses reads and writes.
TEST(DoorLinkChoiceTest, FailedOpenIsLoggedAndTheLinkRefusesTraffic) {
    platform::testing::TempRoot root;
    // Binds the process log to a file under the temp root so ProcessLog can read the failure lines
    // back.
    doorlink_testing::BindProcessLog(root);
    // The "/dev" prefix selects serial, and the missing device makes the open fail.
    ST_DOOR_LINK stLink = OpenDoorLink("/dev/quorvane-no-such-door", true);
    ASSERT_NE(stLink.pLink, nullptr);
    EXPECT_EQ(stLink.iCommFd, -1);
    unsigned char ab[4] = {0x01};
    // Both calls return -1 because no port was opened.
    EXPECT_EQ(stLink.pLink->WritePort(ab, 1, 100), -1);
    EXPECT_EQ(stLink.pLink->ReadPort(ab, 4, 0), -1);
    const std::string strLog = doorlink_testing::ProcessLog(root);
    EXPECT_NE(strLog.find("打开串口失败！ ["), std::string::npos) << strLog;
    // The set-up line appears too, because SetPort is called after the failed open.
    EXPECT_NE(strLog.find("设置串口失败！ ["), std::string::npos) << strLog;

    // A host name is not dotted IPv4, so the UDP link gets -1 and refuses writes.
    ST_DOOR_LINK stBad = OpenDoorLink("door-server", true);  // not an IPv4 address
    EXPECT_TRUE(stBad.bNetComm);
    EXPECT_EQ(stBad.iCommFd, -1);
    EXPECT_EQ(stBad.pLink->WritePort(ab, 1, 0), -1);
}
