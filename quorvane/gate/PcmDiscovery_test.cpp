// Door-server discovery: the gate with its door on doord's pty announces itself every second; a gate
// whose door link stays down finds a server of its group announcing from 127.0.0.2 and polls its door
// there, and goes back to its own path when the server is gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "PcmAnnounce.h"
#include "PcmShareTesting.h"

namespace {

struct PcmDiscovery : PcmShareRig {
    // A search on a thread while the driven clock moves: its result, its address and its driven time.
    int Search(std::string* pstrServer, uint64_t* puiMs) {
        CPcmApp& app = *m_pApp;
        return Driven(
            [&app, pstrServer] {
                char sz[64] = {0};
                const int iRet = app.FindPcmServer(sz);
                *pstrServer = sz;
                return iRet;
            },
            puiMs);
    }
};

}  // namespace

TEST_F(PcmDiscovery, AGateWithItsDoorUpAnnouncesItselfEverySecond) {
    doord::DoorPeer listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    ASSERT_TRUE(listener.Start("", 0, "127.0.0.1"));
    StartGate();
    ASSERT_TRUE(WaitDriven([&] { return listener.Announcements().size() >= 3; }));
    const doord::HeardAnnouncement h = listener.Announcements().back();
    EXPECT_EQ(h.size, 128u);
    EXPECT_EQ(h.ip, "127.0.0.1");
    EXPECT_EQ(h.code, "04010203");
    EXPECT_EQ(h.group, "G01");
    EXPECT_EQ(h.from, "127.0.0.1");
    EXPECT_TRUE(Server().m_bReadCommWorkFlag);

    // Once a second: five more seconds bring about five more.
    listener.ClearAnnouncements();
    AdvanceDriven(5000, 100);
    // The gate has sent them (it sleeps on the clock only after each); the listener hears them in time.
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return listener.Announcements().size() >= 3; },
                                             platform::testing::kEventWaitMs));
    const size_t n = listener.Announcements().size();
    EXPECT_LE(n, 6u);
    EXPECT_NE(ProcessLog(m_Root).find("PcmPortMonitor start."), std::string::npos);
}

// A gate named by AFC_LOCAL_IP with a second address of the machine announces from that address, so
// a gate looking for a door server (which takes only an announcement naming its sender) takes it. An
// address the socket cannot be bound to is an error line, once, and the announcements go out as the
// route gives.
TEST_F(PcmDiscovery, AnAnnouncementLeavesFromTheAddressItNames) {
    struct Case {
        const char* pszLocalIp;
        const char* pszHeard;  // the address text and the sender of an announcement heard
        bool bTaken;
        int iErrorLines;
    };
    const Case cases[] = {
        {"127.0.0.2", "127.0.0.2 from 127.0.0.2", true, 0},
        {"127.0.0.300", "127.0.0.300 from 127.0.0.1", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLocalIp);
        // The finder's socket on the broadcast address of 127.0.0.0/24, at a port it holds.
        const int iFinder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(iFinder, 0);
        const int iOn = 1;
        setsockopt(iFinder, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
        struct sockaddr_in stAt = {};
        stAt.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.255", &stAt.sin_addr);
        socklen_t nAt = sizeof stAt;
        EXPECT_EQ(bind(iFinder, reinterpret_cast<struct sockaddr*>(&stAt), sizeof stAt), 0);
        EXPECT_EQ(getsockname(iFinder, reinterpret_cast<struct sockaddr*>(&stAt), &nAt), 0);
        CScopedEnv discovery("AFC_DISCOVERY_PORT", std::to_string(ntohs(stAt.sin_port)));
        CScopedEnv local("AFC_LOCAL_IP", c.pszLocalIp);

        StartGate();
        // Three announcements heard, the finder's check on each.
        int iHeard = 0;
        std::string strHeard;
        bool bTaken = true;
        EXPECT_TRUE(WaitDriven([&] {
            unsigned char abMsg[256];
            struct sockaddr_in stFrom = {};
            socklen_t nFrom = sizeof stFrom;
            const ssize_t n = recvfrom(iFinder, abMsg, sizeof abMsg, MSG_DONTWAIT,
                                       reinterpret_cast<struct sockaddr*>(&stFrom), &nFrom);
            ST_PCM_ANNOUNCE stHeard;
            if (n >= 0 && DecodePcmAnnounce(abMsg, static_cast<int>(n), &stHeard)) {
                char szFrom[INET_ADDRSTRLEN] = {0};
                inet_ntop(AF_INET, &stFrom.sin_addr, szFrom, sizeof szFrom);
                strHeard = std::string(stHeard.szIp) + " from " + szFrom;
                bTaken = bTaken && PcmAnnounceFromSender(stHeard, stFrom.sin_addr.s_addr);
                ++iHeard;
            }
            return iHeard >= 3;
        }));
        close(iFinder);
        m_pApp.reset();
        EXPECT_EQ(strHeard, c.pszHeard);
        EXPECT_EQ(bTaken, c.bTaken);
        EXPECT_EQ(ErrorLines(m_Root, std::string("announcement cannot leave from [") + c.pszLocalIp + "]"),
                  c.iErrorLines);
    }
}

TEST_F(PcmDiscovery, ADownLinkMovesToAnAnnouncedServerAndBack) {
    g_cStatusData.SetStValue(SERVICE_STATE, 6);
    g_SpecParam.UpdateParamValueToMapList(AG_PHYSICAL_TYPE, "1");
    doord::DoorSim remote;
    ASSERT_TRUE(remote.StartUdp(DoorPort(), "127.0.0.2"));
    doord::DoorPeer announcer;
    ASSERT_TRUE(announcer.Start("", 0, "127.0.0.2"));
    EXPECT_EQ(announcer.Command("announce on code=04019999 group=G01").substr(0, 2), "OK");

    Sim("silent on");
    StartGate(0, false);
    const uint64_t uiStart = platform::MonotonicMs();
    ASSERT_TRUE(WaitDriven([&] { return remote.Counters().polls > 0; }));
    EXPECT_LE(platform::MonotonicMs() - uiStart, 20000u);
    const doord::DoorRequest req = remote.Requests().front();
    EXPECT_TRUE(req.hasHeader);
    EXPECT_EQ(req.physicalType, 1u);
    EXPECT_EQ(req.serviceMode, 6u);
    EXPECT_NE(ProcessLog(m_Root).find("newServerIp is [127.0.0.2]"), std::string::npos);
    EXPECT_FALSE(Server().m_bReadCommWorkFlag);  // a gate on another's door serves nobody

    // The server goes: back to the own path, which answers again.
    announcer.Command("announce off");
    remote.Stop();
    Sim("silent off");
    const uint64_t uiPolls = m_Sim.Counters().polls;
    ASSERT_TRUE(
        WaitDriven([&] { return m_Sim.Counters().polls > uiPolls + 2 && App().m_pGlbPcm->GetCommStatus(); }));
    ASSERT_TRUE(WaitServer());  // its own door up again: now it serves
}

TEST_F(PcmDiscovery, SearchTakesOnlyAServerOfTheGroupThatNamesItself) {
    m_pApp.reset(new CPcmApp());
    struct Case {
        const char* pszName;
        const char* pszFrom;
        const char* pszCommand;
        const char* pszOwnGroup;
        int iRet;
        const char* pszServer;
    };
    const Case cases[] = {
        {"another gate of the group", "127.0.0.2", "announce on group=G01", "G01", 0, "127.0.0.2"},
        {"only the own announcement", "127.0.0.1", "announce on group=G01", "G01", -1, ""},
        {"another group", "127.0.0.2", "announce on group=G02", "G01", -1, ""},
        {"a group sharing nine characters", "127.0.0.2", "announce on group=ABCDEFGHI2", "ABCDEFGHI1", 0,
         "127.0.0.2"},
        {"a spoofed address", "127.0.0.3", "announce on ip=127.0.0.2 group=G01", "G01", -1, ""},
        {"a 60-byte datagram", "127.0.0.2", "announce on group=G01 size=60", "G01", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_SpecParam.UpdateParamValueToMapList(DEVICE_GROUP_CODE, c.pszOwnGroup);
        // Among the rig's peers, so that the clock moves with its timed announcements.
        m_Peers.emplace_back();
        doord::DoorPeer& announcer = m_Peers.back();
        ASSERT_TRUE(announcer.Start("", 0, c.pszFrom));
        ASSERT_EQ(announcer.Command(c.pszCommand).substr(0, 2), "OK");
        std::string strServer;
        uint64_t uiMs = 0;
        EXPECT_EQ(Search(&strServer, &uiMs), c.iRet);
        EXPECT_EQ(strServer, c.pszServer);
        if (c.iRet == -1) {
            EXPECT_GE(uiMs, 5000u);
            EXPECT_GE(announcer.AnnouncementsSent(), 2u);  // it was heard and passed over
        }
        m_Peers.pop_back();
        m_vecLooks.clear();
    }
}

TEST_F(PcmDiscovery, OtherDoorUnitTypesNeitherAnnounceNorServe) {
    doord::DoorPeer listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1"));
    ASSERT_TRUE(listener.Start("", 0, "127.0.0.1"));
    for (int iType : {1, 2}) {
        SCOPED_TRACE(iType);
        StartGate(iType);
        AdvanceDriven(3000, 100);
        EXPECT_TRUE(listener.Announcements().empty());
        EXPECT_FALSE(Server().m_bReadCommWorkFlag);
    }
    EXPECT_EQ(ProcessLog(m_Root).find("PcmPortMonitor start."), std::string::npos);
}
