// The door server: its pure parts (taking a request in, repacking the register reply), then the server
// of a gate whose door is doord's pty, with paired gates sending from 127.0.0.2 and 127.0.0.3.
#include "PcmVirtualUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlbPcmFrame.h"
#include "IpcMsg.h"
#include "PcmShareTesting.h"
#include "RecordingDoorUnit.h"
#include "SimFrame.h"

namespace {

typedef std::vector<std::string> Calls;

std::vector<unsigned char> Bytes(const std::string& strHex) {
    std::vector<uint8_t> v;
    EXPECT_TRUE(readerd::ParseHex(strHex, &v)) << strHex;
    return std::vector<unsigned char>(v.begin(), v.end());
}

const char* const kModeWrite = "21 60 90 90 80 81 90 91 80 81 A8 B0 C0";
const char* const kEntryOpen = "21 60 90 90 81 83 A8 B3 C0";
const char* const kOutOfService = "21 60 90 90 80 81 90 91 80 81 A8 B0 C0";

}  // namespace

// The frame of a command and its payload (hexadecimal), with its check bytes.
std::string Framed(const std::string& strSource) {
    const std::vector<unsigned char> src = Bytes(strSource);
    unsigned char ab[GLB_FRAME_MAX];
    const int iLen = GlbPackage(src.data(), static_cast<int>(src.size()), ab, sizeof ab);
    return HexLine(std::vector<uint8_t>(ab, ab + iLen));
}

// A parameter block of 37 data bytes as nibble bytes (or of another count).
std::string ParameterFrame(int iBytes) {
    std::string str = "68";
    for (int i = 0; i < iBytes; ++i) str += " 80 8A";
    return Framed(str);
}

TEST(PcmTakeRequest, OnlyThePollOrAWholeCheckedFrameOfAListedCommand) {
    struct Case {
        std::string strHex;
        EM_PCM_REQUEST_KIND emKind;
    };
    const Case cases[] = {
        {"01", PCM_REQUEST_POLL},
        {"21 70 90 94 A9 B5 C0", PCM_REQUEST_READ},
        {kFullRead, PCM_REQUEST_READ},
        {"21 70 A9 B1 C0", PCM_REQUEST_READ},  // no list
        {kEntryOpen, PCM_REQUEST_OPEN},
        {"21 60 90 91 81 83 A8 B2 C0", PCM_REQUEST_OPEN},
        {kModeWrite, PCM_REQUEST_WRITE},
        {Framed("60 90 90 81 82"), PCM_REQUEST_WRITE},  // register 0 := 12 is no opening
        // An opening followed by more register pairs (register 2 := emergency) is no opening.
        {Framed("60 90 90 81 83 90 92 80 82"), PCM_REQUEST_WRITE},
        {"21 71 A9 B0 C0", PCM_REQUEST_OTHER},
        {"21 75 A9 B4 C0", PCM_REQUEST_OTHER},
        {"21 65 80 80 80 83 A8 B7 C0", PCM_REQUEST_OTHER},  // flap test on
        {"21 65 80 80 80 80 A8 B4 C0", PCM_REQUEST_OTHER},  // test off
        {ParameterFrame(37), PCM_REQUEST_OTHER},
        // Refused: not whole, not checked, or not a listed command of its listed shape.
        {"B0 C0", PCM_REQUEST_NONE},                                // junk that ends like a frame
        {"21 60 01 B0 C0", PCM_REQUEST_NONE},                       // a poll byte inside is no poll
        {"01 01", PCM_REQUEST_NONE},
        {std::string(kEntryOpen) + " B3 C0", PCM_REQUEST_NONE},     // an opening with two bytes after it
        {"21 60 90 90 81 83 A8 B4 C0", PCM_REQUEST_NONE},           // wrong check byte
        {"33 21 70 A5 B0 C0", PCM_REQUEST_NONE},                    // bytes before the start
        {"21 71 A5 21 71 A9 B0 C0", PCM_REQUEST_NONE},              // two starts
        {"21 60 90 90 81 83 A8 B3", PCM_REQUEST_NONE},              // no end byte
        {"21 71 A9 B0 E0", PCM_REQUEST_NONE},                       // a reply's end, not a request's
        {Framed("33"), PCM_REQUEST_NONE},                           // a command not listed
        {Framed("65 80 80 80 85"), PCM_REQUEST_NONE},               // a test not listed
        {Framed("65 80 80"), PCM_REQUEST_NONE},                     // a test setting too short
        {Framed("71 80 80"), PCM_REQUEST_NONE},                     // identification with a payload
        {ParameterFrame(36), PCM_REQUEST_NONE},                     // a parameter block too short
        {Framed("70 85 80"), PCM_REQUEST_NONE},                     // a read of no register
        {Framed("60 90 90 21 83"), PCM_REQUEST_NONE},               // a start byte in the payload
        {"02", PCM_REQUEST_NONE},
        {"21 C0", PCM_REQUEST_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strHex);
        const std::vector<unsigned char> v = Bytes(c.strHex);
        int iStart = -1, iLen = -1;
        EXPECT_EQ(PcmTakeRequest(v.data(), static_cast<int>(v.size()), &iStart, &iLen), c.emKind);
        EXPECT_EQ(iStart, 0);
        EXPECT_EQ(iLen, c.emKind == PCM_REQUEST_NONE ? 0 : static_cast<int>(v.size()));
    }
    int iStart = -1, iLen = -1;
    EXPECT_EQ(PcmTakeRequest(nullptr, 4, &iStart, &iLen), PCM_REQUEST_NONE);
    EXPECT_EQ(PcmTakeRequest(Bytes("01").data(), 0, &iStart, &iLen), PCM_REQUEST_NONE);
}

TEST(PcmRepack, ShortAndTaglessRepliesStayInBounds) {
    // A reply without register 10 keeps its bytes and gets its check bytes again; a tag too close to
    // the end has no value bytes to clear; replies under three bytes are copied as they stand.
    struct Case {
        const char* pszIn;
        const char* pszOut;
    };
    const Case cases[] = {
        {"21 70 90 94 80 80 80 81 00 00 E0", "21 70 90 94 80 80 80 81 AB B4 E0"},
        {"21 70 90 9A 80 81 A0 B0 E0", "21 70 90 9A 80 80 AB BB E0"},
        {"90 9A", "90 9A"},
        {"41", "41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszIn);
        std::vector<unsigned char> in = Bytes(c.pszIn);
        unsigned char ab[129];
        memset(ab, 0xEE, sizeof ab);
        CPcmVirtualUnit::RepackRegData(in.data(), static_cast<int>(in.size()), ab);
        const std::vector<unsigned char> out = Bytes(c.pszOut);
        EXPECT_EQ(HexLine(std::vector<uint8_t>(ab, ab + out.size())), c.pszOut);
        for (size_t i = out.size(); i < sizeof ab; ++i) ASSERT_EQ(ab[i], 0) << i;
        if (out.size() >= 3) {
            EXPECT_TRUE(GlbCheckSum(ab, static_cast<int>(out.size())));
        }
        EXPECT_EQ(CPcmVirtualUnit::CheckIsRegChanged(in.data(), ab, static_cast<int>(in.size())), false);
    }
}

// The server of a recording door unit: what it keeps of the paired gates and how it counts them.
struct PcmServerUnit : ::testing::Test {
    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CScopedEnv m_DoorPort{"AFC_DOOR_PORT", std::to_string(platform::testing::OwnPort())};
    CScopedEnv m_LocalIp{"AFC_LOCAL_IP", "127.0.0.1"};
    CPcmApp m_App;
    CRecordingDoorUnit m_Unit;
    CDoorUnitInstall m_Install{&m_Unit, m_App};

    void SetUp() override {
        doorlink_testing::BindProcessLog(m_Root);
        for (SLE_ALL_STATE_ID id : {SERVICE_STATE, MAINTENANCE_MODE}) g_cStatusData.SetStValue(id, 0);
        g_cStatusData.SetStValue(SERVICE_STATE, 6);
    }
    void TearDown() override { m_App.PcmVirtualUnit.Stop(); }
    static UdpPacketHeader Header(uint32_t uiType, uint32_t uiState) {
        UdpPacketHeader st = {uiType, uiState};
        return st;
    }
    // One light and mode pass a second later.
    void Pass() {
        m_Clock.Advance(1000);
        m_App.PcmVirtualUnit.ApplySlaveStateOnLight();
    }
};

TEST_F(PcmServerUnit, BeforeTheDoorWasReadPollsAreQuietAndReadsUnanswered) {
    ASSERT_TRUE(m_App.PcmVirtualUnit.InitPcmVirtual());
    doord::DoorPeer peer;
    ASSERT_TRUE(peer.Start("127.0.0.1", DoorPort(), "127.0.0.2"));
    peer.Command("peer hdr 0 6");
    m_Unit.m_szLastStatusLength = 2;  // nothing that could be repacked
    EXPECT_EQ(PcmShareRig::Ask(peer, "peer poll"), "41 E0");
    peer.Command("peer read");
    EXPECT_EQ(PcmShareRig::Ask(peer, "peer poll"), "41 E0");  // the read between got nothing
    EXPECT_EQ(peer.Answers().size(), 2u);
    EXPECT_EQ(m_App.PcmVirtualUnit.GetCounters().ulUnanswered, 1u);
}

// One paired gate at a time: the first heard keeps its place while heard within 6 s; only a gate
// silent that long gives it up.
TEST_F(PcmServerUnit, OnePairedGateAtATimeKeptWhileHeard) {
    CPcmVirtualUnit& server = m_App.PcmVirtualUnit;
    const int iGateA = static_cast<int>(htonl(0x7F000002u));
    const int iGateB = static_cast<int>(htonl(0x7F000003u));
    PCM_STATUS_DATA st;
    server.AddSocketToMap(iGateA, Header(1, 6));
    for (int iSecond = 0; iSecond < 3; ++iSecond) {
        m_Clock.Advance(5000);
        server.AddSocketToMap(iGateB, Header(2, 0));  // a stranger: no place, however often
        EXPECT_FALSE(server.GetSlave(iGateB, &st)) << iSecond;
        server.AddSocketToMap(iGateA, Header(1, 6));  // the paired gate, heard within 6 s each time
    }
    EXPECT_EQ(server.SlaveCount(), 1u);
    Pass();
    EXPECT_EQ(server.m_bNormalCount, 0) << "the stranger in normal service counts for nothing";

    m_Clock.Advance(6000);  // the paired gate silent for 6 s: its place is free
    server.AddSocketToMap(iGateB, Header(2, 0));
    EXPECT_TRUE(server.GetSlave(iGateB, &st));
    EXPECT_FALSE(server.GetSlave(iGateA, &st));
    EXPECT_EQ(server.SlaveCount(), 1u);
    EXPECT_EQ(server.GetCounters().ulReplaced, 1u);
}

// The gates that lost the place are remembered for their refusals' error line, 16 at most: past
// that the first to have lost it is forgotten, whatever its address.
TEST_F(PcmServerUnit, PastSixteenFormerGatesTheFirstToLoseThePlaceIsForgotten) {
    CPcmVirtualUnit& server = m_App.PcmVirtualUnit;
    const auto gate = [](uint32_t uiLast) { return static_cast<int>(htonl(0x0A4D0000u | uiLast)); };
    // 10.77.0.120 first, then 10.77.0.60 down to 10.77.0.44, each taking the place when the one
    // before has been silent 6 s: 17 gates lose it, the last holds it.
    std::vector<uint32_t> vOrder = {120};
    for (uint32_t u = 60; u >= 44; --u) vOrder.push_back(u);
    for (uint32_t u : vOrder) {
        m_Clock.Advance(6000);
        ASSERT_TRUE(server.AddSocketToMap(gate(u), Header(1, 0))) << u;
    }
    EXPECT_EQ(server.GetCounters().ulReplaced, 17u);
    struct Row {
        uint32_t uiLast;
        bool bFormer;
    };
    const Row rows[] = {
        {120, false},  // the first to lose the place: forgotten
        {60, true},    // the second: remembered
        {46, true},
        {45, true},    // the last to lose it
        {44, false},   // the holder
    };
    for (const Row& r : rows) {
        int iHolder = 0;
        bool bLog = false;
        EXPECT_EQ(server.RefusedFormerSlave(gate(r.uiLast), &iHolder, &bLog), r.bFormer) << r.uiLast;
        if (r.bFormer) {
            EXPECT_EQ(iHolder, gate(44)) << r.uiLast;
            EXPECT_TRUE(bLog) << r.uiLast;
        }
    }
    int iRemembered = 0;
    for (uint32_t u : vOrder) {
        int iHolder = 0;
        bool bLog = false;
        if (server.RefusedFormerSlave(gate(u), &iHolder, &bLog)) ++iRemembered;
    }
    EXPECT_EQ(iRemembered, 16);
}

TEST_F(PcmServerUnit, AgesFollowTheMonotonicClockNotTheWallClock) {
    CPcmVirtualUnit& server = m_App.PcmVirtualUnit;
    server.AddSocketToMap(static_cast<int>(htonl(0x7F000002u)), Header(1, 0));
    Pass();
    EXPECT_EQ(server.m_bNormalCount, 1);
    EXPECT_EQ(m_Unit.Calls(), (Calls{"GetChannelStatus", "ControlDirIndication(4)", "SetPcmWorkMode(11)"}));
    for (int64_t iStep : {3600, -7200}) {
        platform::SetWallClock(platform::WallSeconds() + iStep);
        Pass();
        EXPECT_EQ(server.m_bNormalCount, 1) << iStep;
    }
    m_Clock.Advance(4000);
    Pass();  // 6 s of the monotonic clock since it was heard
    EXPECT_EQ(server.m_bNormalCount, 0);
}

struct PcmServer : PcmShareRig {
    void SetUp() override {
        PcmShareRig::SetUp();
        g_cStatusData.SetStValue(SERVICE_STATE, 6);  // this gate out of service: it counts for nothing
        StartGate();
        ASSERT_TRUE(WaitServer());
        m_Sim.ClearRequests();
    }
    // The door's last full-register reply, repacked as the server sends it.
    std::string Repacked() {
        unsigned char abLast[128] = {0};
        const unsigned int uiLen = App().m_pGlbPcm->GetLastStatus(abLast, sizeof abLast);
        unsigned char abOut[129];
        CPcmVirtualUnit::RepackRegData(abLast, static_cast<int>(uiLen), abOut);
        return HexLine(std::vector<uint8_t>(abOut, abOut + uiLen));
    }
    bool SimAnswered(const std::string& strHex) {
        for (const doord::SentAnswer& a : m_Sim.Answers())
            if (HexLine(a.bytes) == strHex) return true;
        return false;
    }
};

TEST_F(PcmServer, PollsAndReadsAreAnsweredFromTheStoredReply) {
    doord::DoorPeer& peer = Peer("127.0.0.2");
    EXPECT_EQ(Ask(peer, "peer poll"), "41 E1");  // an unknown sender has read nothing yet
    PCM_STATUS_DATA stSlave;
    ASSERT_TRUE(Server().GetSlave(static_cast<int>(htonl(0x7F000002)), &stSlave));
    EXPECT_EQ(stSlave.stUdpPacketHeader.CurrServiceMode, 6u);

    // A read of register 4 alone brings the whole repacked reply; it is what the sender has now.
    const std::string strFull = Repacked();
    EXPECT_EQ(Ask(peer, "peer read 4"), strFull);
    EXPECT_GT(strFull.size(), 3u * 20);
    for (int i = 0; i < 31; ++i) ASSERT_EQ(Ask(peer, "peer poll"), "41 E0") << i;
    EXPECT_EQ(Ask(peer, "peer poll"), "41 E1");  // the 32nd unchanged poll
    // The answers carry this gate's header.
    EXPECT_EQ(peer.Answers().back().serviceMode, 6u);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(PcmServer, WritesAreAcknowledgedAndOpeningsForwarded) {
    doord::DoorPeer& peer = Peer("127.0.0.2");
    EXPECT_EQ(Ask(peer, std::string("peer write ") + kModeWrite), "41 E1");
    EXPECT_TRUE(Commands().empty());  // never reached the door

    const std::string strReply = Ask(peer, "peer open entry");
    EXPECT_EQ(Commands(), Lines{kEntryOpen});
    EXPECT_TRUE(SimAnswered(strReply)) << strReply;  // the door's own reply, unchanged
    EXPECT_NE(ProcessLog(m_Root).find("Slave[127.0.0.2]"), std::string::npos);

    m_Sim.ClearRequests();
    const std::string strVersion = Ask(peer, "peer write 21 71 A9 B0 C0");  // another command: forwarded
    EXPECT_EQ(Commands(), Lines{"21 71 A9 B0 C0"});
    EXPECT_TRUE(SimAnswered(strVersion)) << strVersion;
    EXPECT_EQ(Server().GetCounters().ulForwarded, 2u);
    EXPECT_EQ(Server().GetCounters().ulAcked, 1u);
}

TEST_F(PcmServer, RegisterTenShowsTheMaintenanceFlagsOnly) {
    doord::DoorPeer& peer = Peer("127.0.0.2");
    Sim("reg 10 0x3FFFFFF");  // the server's own outputs, all on
    ASSERT_TRUE(Settle());
    struct Case {
        int iMaintenance, iFunction;
        const char* pszValues;
    };
    const Case cases[] = {
        {0, MSG_APPUI_GATE_SENSOR_TEST, "80 80 80 80 80 80 80 80"},
        {1, 0, "81 80 80 80 80 80 80 80"},
        {1, MSG_APPUI_GATE_SENSOR_TEST, "81 81 80 80 80 80 80 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszValues);
        g_cStatusData.SetStValue(MAINTENANCE_MODE, static_cast<short>(c.iMaintenance));
        g_cSleOperBiz.SetCurrentFunctionCode(c.iFunction);
        const std::vector<unsigned char> v = Bytes(Ask(peer, "peer read"));
        const int iTag = GlbFindRegister(v.data(), static_cast<int>(v.size()), REGISTER_AUXO);
        ASSERT_GE(iTag, 0);
        EXPECT_EQ(HexLine(std::vector<uint8_t>(v.begin() + iTag + 2, v.begin() + iTag + 10)), c.pszValues);
        EXPECT_TRUE(GlbCheckSum(v.data(), static_cast<int>(v.size())));
        // Outside maintenance the function running is forgotten.
        EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), c.iMaintenance == 1 ? c.iFunction : 0);
    }
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
}

TEST_F(PcmServer, BadDatagramsAreCountedButNeitherAnsweredNorGivenAPlace) {
    doord::DoorPeer& peer = Peer("127.0.0.2");
    doorlink_testing::CUdpTestSocket raw("127.0.0.3");
    ASSERT_TRUE(raw.Bound());
    const std::string strHeader("\x00\x00\x00\x00\x06\x00\x00\x00", 8);
    for (const std::string& strDatagram :
         {std::string(), strHeader, strHeader + std::string(600, '\x21'), strHeader + "\x21\x21\x21\x60",
          strHeader + "\x21\x60\x90\x90\x81\x83\xA8\xB3"})
        ASSERT_TRUE(raw.SendTo(DoorPort(), strDatagram));
    // Served in order: once the good request behind them is answered, they have all been taken.
    EXPECT_EQ(Ask(peer, "peer poll"), "41 E1");
    EXPECT_FALSE(raw.Pending());
    // The answer is counted once it is out: it may arrive first.
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return Server().GetCounters().ulAnswers == 1; }, kWaitMs));
    const ST_PCM_SERVER_COUNTERS st = Server().GetCounters();
    EXPECT_EQ(st.ulIgnored, 3u);  // the empty and the header-only datagram carry no request
    EXPECT_EQ(Server().SlaveCount(), 1u);  // what is no request takes no place
    EXPECT_TRUE(Commands().empty());
}

TEST_F(PcmServer, AFloodOfThePairedGateIsAnsweredToItAndAStrangersNot) {
    doord::DoorPeer& a = Peer("127.0.0.2");
    ASSERT_EQ(Ask(a, "peer poll"), "41 E1");  // the paired gate
    doord::DoorPeer& b = Peer("127.0.0.3");
    EXPECT_EQ(b.Command("peer flood 5").substr(0, 2), "OK");
    EXPECT_EQ(a.Command("peer flood 5").substr(0, 2), "OK");
    ASSERT_TRUE(WaitAnswers(a, 6));
    ASSERT_TRUE(
        platform::testing::WaitUntil([&] { return Server().GetCounters().ulStrangers == 5; }, kWaitMs));
    EXPECT_EQ(Ask(a, "peer poll").substr(0, 2), "41");  // served in order: the floods are behind
    EXPECT_EQ(a.Answers().size(), 7u);
    EXPECT_TRUE(b.Answers().empty());
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return Server().GetCounters().ulAnswers == 7; }, kWaitMs));
    for (const doord::PeerAnswer& ans : a.Answers()) EXPECT_EQ(HexLine(ans.bytes).substr(0, 2), "41");
}

TEST_F(PcmServer, NothingIsAnsweredWhileTheOwnDoorIsSilent) {
    doord::DoorPeer& peer = Peer("127.0.0.2");
    Sim("silent on");
    ASSERT_TRUE(WaitDriven([&] { return !App().m_pGlbPcm->GetCommStatus(); }));
    for (const char* pszCommand : {"peer poll", "peer read", "peer open entry"})
        EXPECT_EQ(peer.Command(pszCommand).substr(0, 2), "OK");
    ASSERT_TRUE(
        platform::testing::WaitUntil([&] { return Server().GetCounters().ulUnanswered == 3; }, kWaitMs));
    EXPECT_EQ(Server().GetCounters().ulAnswers, 0u);
    EXPECT_EQ(Server().SlaveCount(), 1u);
    EXPECT_TRUE(peer.Answers().empty());
}

// The light and mode pass: which gates count, and what reaches the door.
TEST_F(PcmServer, TheOnlyGateInServiceFallingSilentTakesTheDoorOutOfService) {
    doord::DoorPeer& peer = Peer("127.0.0.2", "2 0");  // an exit gate in normal service
    ASSERT_EQ(Ask(peer, "peer poll"), "41 E1");
    // Heard now: the clock stands while the answer is awaited. Its silence counts from here, not from
    // wherever the clock has got to once the light pass (on the server's thread) has counted it.
    const uint64_t uiHeard = platform::MonotonicMs();
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bNormalCount == 1; }));
    EXPECT_EQ(Server().m_bExitFlag, 1);
    EXPECT_EQ(Server().m_bEntryFlag, 0);
    ASSERT_TRUE(WaitDriven([&] { return Commands().size() == 2; }));  // indicator and work mode
    EXPECT_EQ(Commands()[1], "21 60 90 90 80 83 90 91 80 83 A8 B0 C0");
    m_Sim.ClearRequests();

    // Not heard for 6 s: no gate in service any more, and this gate's own refusal no longer holds. The
    // 6 s are whole seconds of the monotonic clock: more than 5 s since the poll.
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bNormalCount == 0; }));
    EXPECT_GT(platform::MonotonicMs() - uiHeard, 5000u);
    ASSERT_TRUE(WaitDriven([&] {
        for (const std::string& s : Commands())
            if (s == kOutOfService) return true;
        return false;
    }));
}

TEST_F(PcmServer, WhichGatesCount) {
    doord::DoorPeer& a = Peer("127.0.0.2", "1 4");  // maintenance close: not counted
    a.Command("peer auto on");
    AdvanceSeconds(3);
    EXPECT_EQ(Server().m_bNormalCount, 0);
    EXPECT_TRUE(Commands().empty());

    // The paired gate an entry gate in service: entry green, exit red.
    a.Command("peer hdr 1 0");
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bEntryFlag == 1; }));
    EXPECT_EQ(Server().m_bExitFlag, 0);
    ASSERT_TRUE(WaitDriven([&] { return Commands().size() == 2; }));
    uint32_t uiAuxo = m_Sim.Register(10);
    EXPECT_EQ(uiAuxo & AUXO_ENTRY_INDICATOR, AUXO_ENTRY_INDICATOR) << std::hex << uiAuxo;
    EXPECT_EQ(uiAuxo & AUXO_EXIT_INDICATOR, 0u) << std::hex << uiAuxo;

    // This gate, an exit gate, comes into service as well: green both ways.
    g_SpecParam.UpdateParamValueToMapList(AG_PHYSICAL_TYPE, "2");
    g_cStatusData.SetStValue(SERVICE_STATE, 0);
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bExitFlag == 1; }));
    ASSERT_TRUE(WaitDriven([&] { return (m_Sim.Register(10) & AUXO_EXIT_INDICATOR) == AUXO_EXIT_INDICATOR; }));
    EXPECT_EQ(Server().m_bNormalCount, 2);

    // A second entry gate sending as well is a stranger: it counts for nothing.
    m_Sim.ClearRequests();
    doord::DoorPeer& b = Peer("127.0.0.3", "1 0");
    b.Command("peer auto on");
    AdvanceSeconds(3);
    EXPECT_EQ(Server().m_bEntryFlag, 1);
    EXPECT_EQ(Server().m_bNormalCount, 2);
    EXPECT_TRUE(Commands().empty()) << Commands()[0];
    EXPECT_TRUE(b.Answers().empty());

    // This gate becomes an entry gate as well: two entry gates and none for exit, exit red.
    g_SpecParam.UpdateParamValueToMapList(AG_PHYSICAL_TYPE, "1");
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bEntryFlag == 2 && Server().m_bExitFlag == 0; }));
    ASSERT_TRUE(WaitDriven([&] { return (m_Sim.Register(10) & AUXO_EXIT_INDICATOR) == 0; }));
    uiAuxo = m_Sim.Register(10);
    EXPECT_EQ(uiAuxo & AUXO_ENTRY_INDICATOR, AUXO_ENTRY_INDICATOR) << std::hex << uiAuxo;
    // The entry count going from 2 to 1 (the paired gate into maintenance close) changes nothing.
    m_Sim.ClearRequests();
    a.Command("peer hdr 1 4");
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bEntryFlag == 1; }));
    AdvanceSeconds(3);
    EXPECT_EQ(Server().m_bNormalCount, 1);
    EXPECT_TRUE(Commands().empty()) << Commands()[0];
    EXPECT_EQ(m_Sim.Register(10), uiAuxo);
}

TEST_F(PcmServer, AuthorisedPassagesKeepTheOtherWayShut) {
    g_SpecParam.UpdateParamValueToMapList(AG_PHYSICAL_TYPE, "2");  // this gate: an exit gate in service
    g_cStatusData.SetStValue(SERVICE_STATE, 0);
    doord::DoorPeer& a = Peer("127.0.0.2", "1 0");
    a.Command("peer auto on");
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bEntryFlag == 1 && Server().m_bExitFlag == 1; }));
    Sim("count entry 2");
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bExitFlag == 0; }));
    EXPECT_EQ(Server().m_bEntryFlag, 1);
    EXPECT_EQ(Server().m_bNormalCount, 2);
}

TEST_F(PcmServer, InOwnMaintenanceNothingIsCounted) {
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
    doord::DoorPeer& a = Peer("127.0.0.2", "1 0");
    a.Command("peer auto on");
    // Heard: its first poll goes out at once and is answered without the clock, on the server's own
    // thread, which the rig's steps do not wait for.
    ASSERT_TRUE(WaitAnswers(a, 1));
    AdvanceSeconds(3);
    EXPECT_EQ(Server().m_bNormalCount, 0);
    EXPECT_EQ(Server().m_bEntryFlag, 0);
    EXPECT_TRUE(Commands().empty());
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bNormalCount == 1; }));
}

// What the paired gate's junk, broken frames and unlisted commands do: nothing reaches the door, the
// server's own polls go on, and each is counted and logged.
TEST_F(PcmServer, OnlyWholeCheckedRequestsOfListedCommandsReachTheDoor) {
    doord::DoorPeer& peer = Peer("127.0.0.2");
    ASSERT_EQ(Ask(peer, "peer poll"), "41 E1");
    m_Sim.ClearRequests();
    const uint64_t uiPolls = m_Sim.Counters().polls;
    const size_t uiLogFrom = ProcessLog(m_Root).size();
    for (const std::string& strBad :
         {std::string("B0 C0"), std::string("21 60 90 90 81 83 A8 B4 C0"), std::string(kEntryOpen) + " B3 C0",
          Framed("33"), Framed("65 80 80 80 85"), std::string("21 71 A5 21 71 A9 B0 C0")})
        ASSERT_EQ(peer.Command("peer write " + strBad).substr(0, 2), "OK") << strBad;
    // An opening with register 2 := emergency after it: acknowledged like any other register write.
    EXPECT_EQ(Ask(peer, "peer write " + Framed("60 90 90 81 83 90 92 80 82")), "41 E1");
    // The door went on being polled all the while, every poll answered in its turn (no exchange of the
    // monitor waited out its time), and got nothing else.
    ASSERT_TRUE(WaitDriven([&] { return m_Sim.Counters().polls >= uiPolls + 5; }));
    EXPECT_TRUE(App().m_pGlbPcm->GetCommStatus());
    EXPECT_EQ(ProcessLog(m_Root).find("Select Wait Timeout", uiLogFrom), std::string::npos);
    EXPECT_TRUE(Commands().empty()) << Commands()[0];
    EXPECT_EQ(peer.Answers().size(), 2u);  // the first poll and the write
    const ST_PCM_SERVER_COUNTERS st = Server().GetCounters();
    EXPECT_EQ(st.ulIgnored, 6u);
    EXPECT_EQ(st.ulForwarded, 0u);
    EXPECT_EQ(st.ulAcked, 1u);
    EXPECT_NE(ProcessLog(m_Root).find("Slave[127.0.0.2] 请求无效，已丢弃"), std::string::npos);
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);

    // The genuine opening still opens.
    Ask(peer, "peer open exit");
    EXPECT_EQ(Commands(), Lines{"21 60 90 91 81 83 A8 B2 C0"});
}

// Only the paired gate opens the door, sets modes and lights or has a place in the table; a stranger
// is neither answered nor counted, however many there are. The paired gate keeps its place when it
// opens its link again from another port, and gives it up only after 6 s of silence.
TEST_F(PcmServer, StrangersNeitherOpenNorCountNorTakePlaces) {
    doord::DoorPeer& gate = Peer("127.0.0.2", "1 6");  // the paired gate, out of service
    ASSERT_EQ(Ask(gate, "peer poll"), "41 E1");
    doord::DoorPeer& stranger = Peer("127.0.0.3", "2 0");  // in normal service, it says
    for (const char* pszCommand : {"peer poll", "peer open exit", "peer write 21 71 A9 B0 C0", "peer read"})
        ASSERT_EQ(stranger.Command(pszCommand).substr(0, 2), "OK");
    for (int i = 4; i <= 68; ++i) {  // 65 more strangers
        doord::DoorPeer& other = Peer("127.0.0." + std::to_string(i), "1 0");
        ASSERT_EQ(other.Command("peer poll").substr(0, 2), "OK");
    }
    ASSERT_EQ(Ask(gate, "peer poll").substr(0, 2), "41");  // served in order: the strangers' came first
    AdvanceSeconds(2);
    EXPECT_EQ(Server().GetCounters().ulStrangers, 4u + 65u);
    EXPECT_EQ(Server().m_bNormalCount, 0);
    EXPECT_TRUE(Commands().empty()) << Commands()[0];  // no opening, no lights, no work mode
    EXPECT_TRUE(stranger.Answers().empty());
    EXPECT_EQ(Server().SlaveCount(), 1u);
    PCM_STATUS_DATA st;
    EXPECT_TRUE(Server().GetSlave(static_cast<int>(htonl(0x7F000002)), &st));
    EXPECT_EQ(Server().GetCounters().ulReplaced, 0u);
    EXPECT_NE(ProcessLog(m_Root).find("Slave[127.0.0.3] 非配对闸机"), std::string::npos);

    // The paired gate opens; then again from a new link (another source port).
    Ask(gate, "peer open entry");
    EXPECT_EQ(Commands(), Lines{kEntryOpen});
    doord::DoorPeer& reopened = Peer("127.0.0.2", "1 6");
    EXPECT_EQ(Ask(reopened, "peer poll").substr(0, 2), "41");
    Ask(reopened, "peer open exit");
    EXPECT_EQ(Commands(), (Lines{kEntryOpen, "21 60 90 91 81 83 A8 B2 C0"}));
    reopened.Command("peer hdr 1 0");
    EXPECT_EQ(Ask(reopened, "peer poll").substr(0, 2), "41");
    ASSERT_TRUE(WaitDriven([&] { return Server().m_bNormalCount == 1; }));  // its state counts

    // Silent for 6 s: the place goes to the next gate heard.
    AdvanceSeconds(7);
    EXPECT_EQ(Ask(stranger, "peer poll").substr(0, 2), "41");
    EXPECT_TRUE(Server().GetSlave(static_cast<int>(htonl(0x7F000003)), &st));
    EXPECT_EQ(Server().SlaveCount(), 1u);
}

// Nothing on the wire tells gates apart: a sender heard while the paired gate is silent 6 s (as during
// its restart) takes the door and keeps it while it sends. The rule stays; what it does is an error in
// the log: the place changing hands, and the refusals of the gate that held it before, one line a
// minute at most for each such gate. Other strangers keep their warnings.
TEST_F(PcmServer, APlaceChangingHandsAndTheFormerGatesRefusalsAreErrors) {
    doord::DoorPeer& gate = Peer("127.0.0.2", "1 0");
    ASSERT_EQ(Ask(gate, "peer poll"), "41 E1");
    AdvanceSeconds(7);  // the paired gate restarting
    doord::DoorPeer& taker = Peer("127.0.0.3", "2 0");
    ASSERT_EQ(Ask(taker, "peer poll").substr(0, 2), "41");
    // The taker heard every second while the clock moves on.
    auto keepTaking = [&](int iSeconds) {
        for (int i = 0; i < iSeconds; ++i) {
            AdvanceSeconds(1);
            ASSERT_EQ(Ask(taker, "peer poll").substr(0, 2), "41") << i;
        }
    };
    EXPECT_EQ(Server().GetCounters().ulReplaced, 1u);
    EXPECT_EQ(ErrorLines(m_Root, "Slave[127.0.0.2] silent"), 1);
    EXPECT_NE(ProcessLog(m_Root).find("ip:127.0.0.3 paired now"), std::string::npos);

    // The gate back, refused: one error line however often it asks.
    const std::string strFormer = "Slave[127.0.0.2] 原配对闸机，配对位置已被 Slave[127.0.0.3] 占用";
    const unsigned long ulBefore = Server().GetCounters().ulStrangers;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(gate.Command("peer poll").substr(0, 2), "OK");
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Server().GetCounters().ulStrangers == ulBefore + 5; }, kWaitMs));
    int iAll = 0;
    EXPECT_EQ(ErrorLines(m_Root, strFormer, &iAll), 1);
    EXPECT_EQ(iAll, 1);
    // A sender that never held the place: no error.
    doord::DoorPeer& other = Peer("127.0.0.4", "1 0");
    ASSERT_EQ(other.Command("peer poll").substr(0, 2), "OK");
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Server().GetCounters().ulStrangers == ulBefore + 6; }, kWaitMs));
    EXPECT_EQ(ErrorLines(m_Root, "Slave[127.0.0.4]"), 0);

    // Within the minute no further line; after it, the next refusal is one.
    keepTaking(50);
    ASSERT_EQ(gate.Command("peer poll").substr(0, 2), "OK");
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Server().GetCounters().ulStrangers == ulBefore + 7; }, kWaitMs));
    EXPECT_EQ(ErrorLines(m_Root, strFormer), 1);
    keepTaking(11);
    ASSERT_EQ(gate.Command("peer poll").substr(0, 2), "OK");
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return ErrorLines(m_Root, strFormer) == 2; }, kWaitMs));
    EXPECT_EQ(gate.Answers().size(), 1u);
    EXPECT_EQ(Server().GetCounters().ulReplaced, 1u);

    // The taker silent 6 s: the gate takes its place back, which is an error line again.
    AdvanceSeconds(7);
    EXPECT_EQ(Ask(gate, "peer poll").substr(0, 2), "41");
    EXPECT_EQ(ErrorLines(m_Root, "Slave[127.0.0.3] silent"), 1);
}

// A door server with several addresses answers each request from the address it was sent to: the
// paired gate's link, which takes datagrams only from its server's address, hears it at any of them.
TEST_F(PcmServer, AnswersLeaveFromTheAddressTheRequestWasSentTo) {
    // The paired gate's own link to the second address comes up (it sends from this machine's
    // 127.0.0.1, so the gate holds the place by that address).
    CGlbSocketApi link;
    char szServer[] = "127.0.0.2";
    ASSERT_GE(link.OpenPort(szServer, true), 0);
    unsigned char abPoll[1] = {0x01};
    ASSERT_GT(link.WritePort(abPoll, 1, 0), 0);
    struct pollfd stPoll = {link.mhSocket, POLLIN, 0};
    ASSERT_EQ(poll(&stPoll, 1, kWaitMs), 1);
    unsigned char abAnswer[64];
    EXPECT_EQ(link.ReadPort(abAnswer, sizeof abAnswer, 50), 2);
    EXPECT_EQ(abAnswer[0], 0x41);
    EXPECT_EQ(link.GetCounters().ulForeignDatagrams, 0u);

    // Each answer from the address its request went to, whichever that was.
    for (const char* pszServer : {"127.0.0.2", "127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(pszServer);
        doord::DoorPeer& peer = Peer("127.0.0.1", "1 6", pszServer);
        ASSERT_EQ(Ask(peer, "peer poll").substr(0, 2), "41");
        EXPECT_EQ(peer.Answers().back().from, std::string(pszServer) + ":" + std::to_string(DoorPort()));
    }
}
