// The register door driver's threads against the door-unit simulator: the status monitor's decoding of
// register replies into notices and statuses, its polling, and the open-door thread. The clock is driven.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GlbPcm.h"
#include "GlbPcmTesting.h"
#include "IpcMsg.h"
#include "MsgApp.h"
#include "SleBizTesting.h"
#include "SleOperBiz.h"

using platform::testing::WaitUntil;

namespace {

// The simulator's answer to a register read, registers and values in the order given.
std::string RawReply(std::initializer_list<std::pair<int, uint32_t>> regs) {
    std::vector<uint8_t> payload;
    for (const auto& rv : regs) {
        doord::AppendRegister(&payload, rv.first);
        doord::AppendValue(&payload, rv.second, doord::RegisterSize(rv.first));
    }
    return HexLine(doord::EncodeReply(0x70, payload));
}

struct GlbPcmMonitor : GlbPcmRig {
    CInnerComm m_DoorPoster;  // the ticket process's endpoint on the door queue

    void SetUp() override {
        GlbPcmRig::SetUp();
        ASSERT_EQ(
            m_DoorPoster.Init(m_DoorPoster.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT),
            0);
        StartDoor(m_Sim.PtyPath());
        LetMonitorRun();
    }
    void PostOpen(int iCode) {
        ASSERT_EQ(m_DoorPoster.SendMsg(SLE_INNER_MODULE_ID_GLBPCM_UNIT, iCode, 0, 0, 0, 0, 0, 0, 0, nullptr),
                  0);
    }
    // The open-door thread takes a message, and sends its opening or refuses it, without the clock: what
    // it does is waited for on real time, the clock standing, however slowly the thread is scheduled (a
    // wait moving the clock would run out its driven minute in a few real seconds while the thread that
    // takes no part in the rig's rest has not run yet).
    //
    // Waits until the process log holds the text at least uiCount times.
    bool WaitLogged(const std::string& strText, size_t uiCount) {
        return WaitUntil(
            [&] {
                const std::string log = doorlink_testing::ProcessLog(m_Root);
                size_t n = 0;
                for (size_t at = log.find(strText); at != std::string::npos; at = log.find(strText, at + 1)) ++n;
                return n >= uiCount;
            },
            kWaitMs);
    }
    // Waits until the open-door thread has taken as many messages of the code as the log shows. It logs
    // a message before it acts on it: what it does with it comes after.
    bool WaitTaken(int iCode, size_t uiCount) {
        char sz[16];
        snprintf(sz, sizeof sz, "= %04X.", iCode);
        return WaitLogged(sz, uiCount);
    }
    // Waits until the door has received at least uiCount commands since its requests were last cleared.
    bool WaitCommands(size_t uiCount) {
        return WaitUntil([&] { return Commands().size() >= uiCount; }, kWaitMs);
    }
    ST_CHANNEL_STATUS Channel() {
        ST_CHANNEL_STATUS st{};
        m_pDoor->GetChannelStatus(&st);
        return st;
    }
};

const char* const kOpenEntry = "21 60 90 90 81 83 A8 B3 C0";
const char* const kOpenExit = "21 60 90 91 81 83 A8 B2 C0";

}  // namespace

// Each step: what changes, then (once the monitor has decoded it) the notices to module 22 in order,
// the full register reads at the simulator, the notices to module 23 (one per decoded reply, coalesced
// with one still unread), and whatever else the step shows.
TEST_F(GlbPcmMonitor, RegisterRepliesBecomeNoticesAndStatuses) {
    typedef std::vector<ST_INNER_COMM_MSG> Msgs;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> biz;
        int iReads;    // -1: one or more
        int iNotices;  // -1: one or more, at most as many as reads
        std::function<void(const Msgs&)> check;
    };
    const int kMode = MSG_MODE_PROCESS;
    // clang-format off
    const std::vector<Step> steps = {
        {"nothing changed: no read", [] {}, {}, 0, 0, nullptr},
        {"a change reported with nothing changed: read, not decoded", [&] { Sim("touch"); }, {}, 1, 0, nullptr},
        {"intrusion alarm", [&] { Sim("alarm int on"); }, {MSG_PCM_BREAK_ALARM}, 1, 1,
         [&](const Msgs& m) {
             EXPECT_EQ(m[0].iParam0, 1);
             EXPECT_EQ(m[0].iSrcModuleId, SLE_INNER_MODULE_ID_GLBPCM_UNIT);
             EXPECT_TRUE(Channel().m_bAisleInUse);
         }},
        {"the same reply again", [&] { Sim("touch"); }, {}, 1, 0, nullptr},
        {"intrusion alarm over", [&] { Sim("alarm int off"); }, {MSG_PCM_BREAK_CANCEL}, 1, 1,
         [&](const Msgs& m) {
             EXPECT_EQ(m[0].iParam0, 0);
             EXPECT_FALSE(Channel().m_bAisleInUse);
         }},
        {"door jam", [&] { Sim("jam on"); }, {kMode}, 1, 1,
         [&](const Msgs& m) {
             EXPECT_EQ(m[0].iSrcModuleId, SLE_INNER_MODULE_ID_GLBPCM_UNIT);
             EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_FAULT);
             EXPECT_EQ(g_cStatusData.GetStValue(SENSOR_STATE), SENSOR_STATE_FAULT);
             // An opening is refused without traffic while the channel is at fault. The refusal is
             // waited for, not the message's taking: an open-door thread that looked at the state
             // only after the next step cleared the fault would open.
             PostOpen(MSG_ENTRY_OPENDOOR);
             EXPECT_TRUE(WaitLogged("OpenDoor ENTRY 开门被拒绝", 1));
             EXPECT_EQ(Commands(), Lines{});
         }},
        {"door jam over", [&] { Sim("jam off"); }, {kMode}, 1, 1,
         [&](const Msgs&) {
             EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);
             EXPECT_EQ(g_cStatusData.GetStValue(SENSOR_STATE), SENSOR_STATE_NORMAL);
         }},
        {"an entry opening: count 1, no flags",
         [&] {
             PostOpen(MSG_ENTRY_OPENDOOR);
             // The opening has reached the door (the thread sends it after it has logged the message):
             // the count it raised is there for the monitor to read.
             EXPECT_TRUE(WaitTaken(MSG_ENTRY_OPENDOOR, 2));
             EXPECT_TRUE(WaitCommands(1));
         },
         {MSG_PCM_PASSENGER_ENTRY}, 1, 1,
         [&](const Msgs&) {
             EXPECT_EQ(Commands(), Lines{kOpenEntry});
             EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), ENTRY) << "one more passage authorised";
             EXPECT_EQ(Channel().m_iEntrySemaphore, 1);
         }},
        {"the passenger walks through",
         [&] {
             Sim("pass entry dwell=100");
             EXPECT_TRUE(WaitUntil([&] { return m_Sim.PassesRunning() == 0; }, kWaitMs));
         },
         {MSG_PCM_DOOR_DIR_CHANGED}, -1, -1,
         [&](const Msgs& m) {
             EXPECT_EQ(m[0].iSrcModuleId, 0) << "through the process endpoint";
             EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), FREE);
             EXPECT_EQ(Channel().m_iEntrySemaphore, 0);
         }},
        {"both counts 2, the gate set for entry: exit first", [&] { Sim("reg 12 2200"); },
         {MSG_PCM_DOOR_DIR_CHANGED, MSG_PCM_PASSENGER_EXIT}, 1, 1,
         [&](const Msgs&) {
             EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), EXIT);
             EXPECT_EQ(Channel().m_iEntrySemaphore, 2);
             EXPECT_EQ(Channel().m_iExitSemaphore, 2);
         }},
        {"counts back to 0", [&] { Sim("reg 12 0"); }, {MSG_PCM_DOOR_DIR_CHANGED}, 1, 1,
         [&](const Msgs&) { EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), FREE); }},
        {"emergency", [&] { Sim("emergency on"); }, {MSG_PCM_EMERGENCY_ALARM}, 1, 1,
         [&](const Msgs&) {
             bool bSwem = true;
             EXPECT_TRUE(m_pDoor->GetEmergencyMode(&bSwem));
             EXPECT_FALSE(bSwem) << "the simulator sets EM alone";
         }},
        {"emergency over", [&] { Sim("emergency off"); }, {MSG_PCM_EMERGENCY_CANCEL}, 1, 1, nullptr},
        {"emergency in the emergency run mode",
         [&] {
             g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_EMERGENCY);
             Sim("emergency on");
         },
         {}, 1, 1, nullptr},
        {"its end after the run mode ended: the run mode at its start counts",
         [&] {
             g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_NORMAL);
             Sim("emergency off");
         },
         {}, 1, 1, nullptr},
        {"emergency in maintenance",
         [&] {
             g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_MAINTAIN_CLOSE);
             Sim("emergency on");
         },
         {}, 1, 1, nullptr},
        {"its end in maintenance", [&] { Sim("emergency off"); }, {}, 1, 1,
         [&](const Msgs&) { g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_NORMAL); }},
        {"normally open while channel mode 0 wants closed", [&] { Sim("reg 3 0"); }, {MSG_PCM_SET_NORMAL_CLOSE}, 1, 1,
         nullptr},
        {"CDSL set while the passenger check is off", [&] { Sim("reg 3 21"); }, {MSG_PCM_SET_CDSL}, 1, 1,
         [&](const Msgs&) {
             EXPECT_TRUE(m_pDoor->CheckIsCdsl());
             EXPECT_TRUE(m_pDoor->CheckIsNormalClose());
         }},
        {"setting as it should be", [&] { Sim("reg 3 1"); }, {}, 1, 1, nullptr},
        {"sensor failure", [&] { Sim("alarm pssf on"); }, {kMode}, 1, 1, nullptr},
        {"a wrong-way passage on failed sensors, in service", [&] { Sim("wwa on"); }, {kMode}, 1, 1,
         [&](const Msgs&) {
             EXPECT_EQ(g_cStatusData.GetStValue(SENSOR_STATE), SENSOR_STATE_FAULT);
             EXPECT_TRUE(m_pDoor->CheckEntryDirAlarm());
         }},
        {"wrong way over: sensor state cleared, then the channel fault raised again", [&] { Sim("wwa off"); },
         {kMode}, 1, 1, nullptr},
        {"sensor failure over", [&] { Sim("alarm pssf off"); }, {kMode}, 1, 1,
         [&](const Msgs&) { EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL); }},
        {"register 0 after register 1, both locked, in service: forced open",
         [&] {
             Sim("rawreply " + RawReply({{1, 1}, {0, 1}}));
             Sim("touch");
         },
         {}, 2, 1,
         [&](const Msgs&) {
             EXPECT_EQ(Commands(), (Lines{"21 60 90 94 80 80 80 80 A8 B5 C0", "21 60 90 92 80 81 A8 B2 C0",
                                          "21 60 90 92 80 80 A8 B3 C0", "21 60 90 90 80 83 90 91 80 83 A8 B0 C0"}));
             EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("闸门双向被锁定，强制打开"), std::string::npos);
         }},
        {"both locked in ascending order: the exit register comes first in the walk, nothing forced",
         [&] {
             Sim("reg 0 1");
             Sim("reg 1 1");
         },
         {}, -1, -1,
         [&](const Msgs&) { EXPECT_EQ(Commands(), Lines{}); }},
        {"the auxiliary outputs of a serial unit change nothing", [&] { Sim("reg 10 11000000"); }, {}, 1, 1,
         [&](const Msgs&) { EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), MAINTENANCE_MODE_NORMAL); }},
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m_Sim.ClearRequests();
        s.act();
        ASSERT_TRUE(Settle());
        const Msgs biz = Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
        const Msgs share = Notices(SLE_INNER_MODULE_ID_TICKETSHARE);
        EXPECT_EQ(Codes(biz), s.biz);
        const int iReads = FullReads();
        if (s.iReads >= 0) {
            EXPECT_EQ(iReads, s.iReads);
        } else {
            EXPECT_GE(iReads, 1);
        }
        if (s.iNotices >= 0) {
            EXPECT_EQ(static_cast<int>(share.size()), s.iNotices);
        } else {
            EXPECT_GE(share.size(), 1u);
            EXPECT_LE(static_cast<int>(share.size()), iReads);
        }
        for (const ST_INNER_COMM_MSG& m : share) {
            EXPECT_EQ(m.iCmdCode, MSG_PCM_CHANNEL_STATE_NOTIFY);
            EXPECT_EQ(m.iSrcModuleId, 0);
        }
        if (s.check && biz.size() == s.biz.size()) s.check(biz);
    }
}

// A busy aisle behind a stalled business thread: alarms and sensor faults toggling and the setting
// register wrong on every reply, 4,000 replies decoded while nothing reads module 22. What waits for the
// thread stays bounded (the queue's slots, as many beside it, one report of each kind parked), the
// latest state of each report is what the thread reads last, a card-found is still queued and an
// opening still reaches the door.
TEST_F(GlbPcmMonitor, ABusyAisleBehindAStalledBusinessThreadHoldsBoundedReports) {
    const auto reply = [](uint32_t uiAlarm, uint32_t uiSetting) {
        std::vector<uint8_t> payload;
        for (const auto& rv : {std::make_pair(4, uiAlarm), std::make_pair(3, uiSetting)}) {
            doord::AppendRegister(&payload, rv.first);
            doord::AppendValue(&payload, rv.second, doord::RegisterSize(rv.first));
        }
        return doord::EncodeReply(0x70, payload);
    };
    // Intrusion and a jammed door with the unit normally open; then both over with CDSL set.
    const std::vector<uint8_t> busy = reply(0x1004, 0x00), calm = reply(0x0000, 0x20);
    g_cStatusData.SetStValue(PASSENGER_CHECK, PASSENGER_CHECK_STATE_CLOSE);
    g_cStatusData.SetStValue(STATE_CHANNELE_MODE, GATE_ALWAYS_ON_MODE_CLOSE);
    Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    const int iBizQueue = m_Reader22.GetMsgId();
    const uint64_t uiRefusals = MsgFullRefusalCount();
    for (int i = 0; i < 2000; ++i) {
        m_pDoor->ParseRegState(busy.data(), static_cast<int>(busy.size()));
        m_pDoor->ParseRegState(calm.data(), static_cast<int>(calm.size()));
    }
    const int iHeld = MsgHeldCount(iBizQueue);
    EXPECT_GE(iHeld, MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX) << "the thread reads nothing";
    EXPECT_LE(iHeld, MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX + 8) << "bounded";

    CInnerComm entryFrontEnd;
    ASSERT_EQ(entryFrontEnd.Init(entryFrontEnd.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_ENTRY_TPU), 0);
    EXPECT_EQ(entryFrontEnd.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_ENTRYTPU_POLLCARD), 0);
    EXPECT_EQ(MsgHeldCount(iBizQueue), iHeld + 1) << "a card-found is never refused";
    EXPECT_EQ(m_DoorPoster.SendKept(SLE_INNER_MODULE_ID_GLBPCM_UNIT, MSG_ENTRY_OPENDOOR), 0);
    ASSERT_TRUE(WaitTaken(MSG_ENTRY_OPENDOOR, 1));
    ASSERT_TRUE(WaitCommands(1));
    EXPECT_EQ(Commands().front(), kOpenEntry);

    // The thread, once it reads: the card-found among the reports, the last alarm report the calm one.
    const std::vector<int> codes = Codes(Notices(SLE_INNER_MODULE_ID_TICKETBIZ));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MSG_ENTRYTPU_POLLCARD), 1);
    std::vector<int> alarms;
    for (int iCode : codes)
        if (iCode == MSG_PCM_BREAK_ALARM || iCode == MSG_PCM_BREAK_CANCEL) alarms.push_back(iCode);
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.back(), MSG_PCM_BREAK_CANCEL);
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);
    EXPECT_EQ(MsgFullRefusalCount(), uiRefusals);
}

TEST_F(GlbPcmMonitor, TheLastReplyIsKeptWholeForTheDoorServer) {
    unsigned char ab[128];
    const unsigned int n = m_pDoor->GetLastStatus(ab, sizeof ab);
    EXPECT_EQ(n, 79u);
    EXPECT_EQ(ab[0], 0x21);
    EXPECT_EQ(ab[78], 0xE0);
    EXPECT_EQ(m_pDoor->GetLastStatus(ab, 10), 10u);
    Sim("reg 12 0300");
    ASSERT_TRUE(Settle());
    unsigned char abAfter[128];
    ASSERT_EQ(m_pDoor->GetLastStatus(abAfter, sizeof abAfter), 79u);
    EXPECT_EQ(abAfter[73], 0x83) << "the entry count as the unit sent it";
}

TEST_F(GlbPcmMonitor, RepliesTooLongOrCutShortAreNotTakenBeyondTheirBytes) {
    unsigned char abBefore[128];
    const unsigned int uiBefore = m_pDoor->GetLastStatus(abBefore, sizeof abBefore);

    // 35 registers of 4 value bytes: a check-correct reply of 145 bytes, more than the monitor keeps.
    std::string strRaw;
    {
        std::vector<uint8_t> payload;
        for (int i = 0; i < 35; ++i) {
            doord::AppendRegister(&payload, 0);
            doord::AppendValue(&payload, 1, 1);
        }
        strRaw = HexLine(doord::EncodeReply(0x70, payload));
    }
    Sim("rawreply " + strRaw);
    Sim("touch");
    ASSERT_TRUE(Settle());
    unsigned char abAfter[128];
    EXPECT_EQ(m_pDoor->GetLastStatus(abAfter, sizeof abAfter), uiBefore);
    EXPECT_EQ(std::string(abAfter, abAfter + uiBefore), std::string(abBefore, abBefore + uiBefore));
    EXPECT_TRUE(Notices(SLE_INNER_MODULE_ID_TICKETSHARE).empty()) << "nothing decoded";
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("emRet = [12]"), std::string::npos);

    // The aisle register's value cut off by the end of the reply: passed over, the counts stay.
    m_pDoor->Stop();
    // What the monitor posted on its own before it stopped (a poll that met the overlong reply may
    // have counted the link down) is not this step's.
    Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    Notices(SLE_INNER_MODULE_ID_TICKETSHARE);
    const std::vector<uint8_t> cut = {0x21, 0x70, 0x90, 0x9C, 0x82, 0x80};
    m_pDoor->ParseRegState(cut.data(), static_cast<int>(cut.size()));
    EXPECT_EQ(Channel().m_iExitSemaphore, 0);
    EXPECT_EQ(Codes(Notices(SLE_INNER_MODULE_ID_TICKETSHARE)),
              std::vector<int>{MSG_PCM_CHANNEL_STATE_NOTIFY});
    EXPECT_TRUE(Notices(SLE_INNER_MODULE_ID_TICKETBIZ).empty());
    m_pDoor->ParseRegState(nullptr, 5);
    m_pDoor->ParseRegState(cut.data(), 0);
    EXPECT_TRUE(Notices(SLE_INNER_MODULE_ID_TICKETSHARE).empty());
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("ParseRegState 输入参数错误！"), std::string::npos);
}

TEST_F(GlbPcmMonitor, OpenDoorThreadOpensOncePerMessage) {
    struct Case {
        int iCode;
        int iCount;
        Lines frames;
        uint32_t uiAisle;  // register 12 afterwards, from 0
    } cases[] = {
        {MSG_ENTRY_OPENDOOR, 1, {kOpenEntry}, 0x0100},
        {MSG_EXIT_OPENDOOR, 1, {kOpenExit}, 0x1000},
        {MSG_ENTRY_OPENDOOR, 5, Lines(5, kOpenEntry), 0x0500},
        {MSG_OPENDOOR_RESULT, 1, {}, 0x0000},
    };
    std::map<int, size_t> taken;  // messages of each code the thread has taken so far
    for (const Case& c : cases) {
        Sim("reg 12 0");
        ASSERT_TRUE(Settle());
        m_Sim.ClearRequests();
        for (int i = 0; i < c.iCount; ++i) PostOpen(c.iCode);
        taken[c.iCode] += static_cast<size_t>(c.iCount);
        ASSERT_TRUE(WaitTaken(c.iCode, taken[c.iCode])) << c.iCode;
        // The open-door thread opens after it has logged the message: its frames are waited for.
        ASSERT_TRUE(WaitCommands(c.frames.size())) << c.iCode;
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Commands(), c.frames) << c.iCode;
        EXPECT_EQ(m_Sim.Register(12), c.uiAisle) << c.iCode;
        EXPECT_EQ(Channel().m_iEntrySemaphore, (c.uiAisle >> 8) & 0x0F) << c.iCode;
    }

    m_pDoor->Stop();  // both threads end and are joined
    m_iClockThreads = 0;
    m_Sim.ClearRequests();
    PostOpen(MSG_ENTRY_OPENDOOR);
    AdvanceDriven(2000, 100);
    EXPECT_EQ(Frames(), Lines{}) << "no thread polls or opens any more";
    EXPECT_TRUE(m_pDoor->OpenDoor(EXIT)) << "the driver itself still takes commands";
}

TEST_F(GlbPcmMonitor, NoTrafficWhileAReaderDownloads) {
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1);
    AdvanceDriven(1500);  // a pass under way ends
    m_Sim.ClearRequests();
    Sim("touch");
    AdvanceDriven(3000);
    EXPECT_EQ(Frames(), Lines{});
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(FullReads(), 1);
}

TEST_F(GlbPcmMonitor, InMaintenanceThePollsComeASecondLater) {
    g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY);
    std::vector<uint64_t> vecAt;  // driven time of each new poll
    uint64_t uiPolls = m_Sim.Counters().polls;
    // The monitor's pauses end by the driven clock alone, however long the test takes to move it.
    platform::testing::InStep inStep;
    for (int i = 0; i < 20000 && vecAt.size() < 5; ++i) {
        // The clock moves only while the monitor sleeps, between polls or in a read of the line, and
        // never past the end of its sleep: a poll answered slowly under load takes no driven time.
        m_Clock.WaitForSleepers(1, kWaitMs);
        m_Clock.AdvanceToNextWake(100);
        const uint64_t n = m_Sim.Counters().polls;
        if (n != uiPolls) vecAt.push_back(platform::MonotonicMs());
        uiPolls = n;
    }
    ASSERT_EQ(vecAt.size(), 5u);
    // A second's pause comes before every poll; the 300 ms after one is left out when its read saw a
    // change (or failed, as one may under load) and the status was read in its place.
    for (size_t i = 2; i < vecAt.size(); ++i) {  // the first interval may have begun before the switch
        EXPECT_GE(vecAt[i] - vecAt[i - 1], 1000u);
        EXPECT_LE(vecAt[i] - vecAt[i - 1], 1400u);
    }
    g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_NORMAL);
}

TEST_F(GlbPcmMonitor, ASilentUnitTakesTheLinkDownOnceAndPollingGoesOn) {
    Sim("silent on");
    ASSERT_TRUE(WaitDriven([&] { return !m_pDoor->GetCommStatus(); }));
    const uint64_t uiSilenced = m_Sim.Counters().silenced;
    ASSERT_TRUE(WaitDriven([&] { return m_Sim.Counters().silenced >= uiSilenced + 3; })) << "polls go on";
    EXPECT_EQ(Codes(Notices(SLE_INNER_MODULE_ID_TICKETBIZ)), std::vector<int>{MSG_MODE_PROCESS});

    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);  // as the facade sets it on a lost link
    Sim("silent off");
    ASSERT_TRUE(WaitDriven([&] { return m_pDoor->GetCommStatus(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);
    EXPECT_EQ(Codes(Notices(SLE_INNER_MODULE_ID_TICKETBIZ)), std::vector<int>{MSG_MODE_PROCESS});
}

// Over UDP the door server reports its own maintenance state in the auxiliary-output register; the
// user-interface application is a peer on the exchange.
struct GlbPcmDoorServer : SleBizRig, GlbPcmRigParts {
    std::unique_ptr<CPeer> m_Ui;
    std::unique_ptr<doorlink_testing::ScopedDoorPort> m_pPort;

    void SetUp() override {
        SleBizRig::SetUp();
        m_pRoot = &m_Root;
        m_pClock = &m_Clock;
        BindQueues();
        ResetStatuses();
        m_Ui = StartPeer(MODULE_APPUI);
        ASSERT_TRUE(m_Sim.StartUdp(0));
        m_pPort.reset(new doorlink_testing::ScopedDoorPort(m_Sim.UdpPort()));
        StartDoor("127.0.0.1");
        LetMonitorRun();
    }
    void TearDown() override {
        StopAll();
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        if (m_Ui) m_Ui->Stop();
        SleBizRig::TearDown();
    }
};

TEST_F(GlbPcmDoorServer, MaintenanceOfTheDoorServerAndItsSensorTest) {
    g_cSleOperBiz.SetCurrentFunctionCode(602129);
    Sim("reg 10 10000000");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), MAINTENANCE_MODE_ENTRY);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0);
    auto biz = Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    ASSERT_EQ(Codes(biz), std::vector<int>{MSG_MODE_PROCESS});
    EXPECT_EQ(biz[0].iSrcModuleId, 0) << "through the process endpoint";

    Sim("reg 10 11000000");
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(WaitRequest(*m_Ui, MSG_APPUI_FUNC_SWITCH));
    const auto switches = RequestsTo(*m_Ui, MSG_APPUI_FUNC_SWITCH);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].aiParam[0], static_cast<int>(MSG_APPUI_GATE_SENSOR_TEST));
    EXPECT_TRUE(Notices(SLE_INNER_MODULE_ID_TICKETBIZ).empty());

    // Already in the sensor test: no second switch.
    g_cSleOperBiz.SetCurrentFunctionCode(MSG_APPUI_GATE_SENSOR_TEST);
    Sim("reg 10 11000001");
    ASSERT_TRUE(Settle());
    Sync(*m_Sc);
    EXPECT_EQ(RequestsTo(*m_Ui, MSG_APPUI_FUNC_SWITCH).size(), 1u);

    Sim("reg 10 00000000");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), MAINTENANCE_MODE_NORMAL);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0);
    EXPECT_EQ(Codes(Notices(SLE_INNER_MODULE_ID_TICKETBIZ)), std::vector<int>{MSG_MODE_PROCESS});
}
