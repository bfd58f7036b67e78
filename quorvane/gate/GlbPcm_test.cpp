// The register door driver's commands and exchange against the door-unit simulator (doord), on a pty
// and over UDP; the clock is driven.
#include "GlbPcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "GlbPcmTesting.h"

using platform::testing::WaitUntil;

namespace {

// Every test on this fixture starts with the driver already open on the simulator's pty. The rig's
// own SetUp has to run first, because StartDoor builds m_pDoor on top of it.
struct GlbPcmPty : GlbPcmRig {
    void SetUp() override {
        GlbPcmRig::SetUp();
        StartDoor(m_Sim.PtyPath());
    }
    // One exchange of a packed source; its result and the reply.
    EM_PCM_RETURN_CODE Exchange(const CGlbSource& src, std::vector<uint8_t>* pReply = nullptr,
                                int iRoom = 0) {
        // GlbPackage packs the source into a frame. Its result is used as the frame length for
        // ExcuteCmd.
        unsigned char abFrame[GLB_FRAME_MAX];
        const int iLen = GlbPackage(src.Data(), src.Length(), abFrame, sizeof abFrame);
        unsigned char abReply[GLB_REPLY_MAX + 16];
        // iReply carries the room into ExcuteCmd and the reply length back out. Room values seen
        // in the tests: with the default of 0, the tests still expect a full 11-byte version
        // reply; with 10, they expect GLBPCM_DATA_LEN.
        int iReply = iRoom;
        const EM_PCM_RETURN_CODE emRet = m_pDoor->ExcuteCmd(abFrame, iLen, abReply, &iReply);
        // The reply is copied only on success. On any error the caller's vector keeps whatever it
        // held before.
        if (pReply != nullptr && emRet == GLBPCM_RET_OK) pReply->assign(abReply, abReply + iReply);
        return emRet;
    }
    // A poll is the single GLB_POLL byte, sent as it is rather than packed like Exchange's frames.
    // It offers the whole reply buffer as room.
    EM_PCM_RETURN_CODE Poll() {
        unsigned char ab[GLB_REPLY_MAX];
        int n = sizeof ab;
        unsigned char poll = GLB_POLL;
        return m_pDoor->ExcuteCmd(&poll, 1, ab, &n);
    }
};

// This identification request is the ordinary exchange the link-fault tests use. Its reply is
// expected to be the fixed 11-byte frame checked after each fault.
const CGlbSource kVersion(GLBCMD_REQUEST_PERIPHERAL_IDENTIFICATION);

// This is the frame expected for the door-unit parameter write. Both the Init test and the
// InitDoorUnit case compare against it, so they move together.
const char* const kParameterFrame =
    "21 68 80 80 80 8A 80 8A 81 84 86 84 8B 84 84 86 80 80 81 84 80 80 8F 8F 80 81 80 81 80 8F 81 84 80 82 "
    "85 88 80 "
    "82 80 81 80 80 80 85 80 85 80 82 80 82 80 81 80 84 80 81 80 89 8F 8F 8F 8F 8F 8F 8F 8F 8F 8F 8F 8F 8F "
    "8F 8F "
    "8F 81 80 A8 BC C0";

}  // namespace

// Init on a pty is expected to send exactly this sequence in this order: the poll byte, four
// register writes, the parameter frame, a second poll and one last write. It must also leave the
// link up, move the passenger check from START to CLOSE, post nothing to ticket business and log
// the pty path it opened.
TEST_F(GlbPcmRig, InitSendsTheStartSequenceAndKeepsTheLinkUp) {
    WriteDoorPath(m_Sim.PtyPath());
    g_cStatusData.SetStValue(PASSENGER_CHECK, PASSENGER_CHECK_STATE_START);
    CGlbPcm door;
    EXPECT_TRUE(door.Init());
    EXPECT_EQ(Frames(), (Lines{"01", "21 60 90 94 80 80 80 80 A8 B5 C0", "21 60 90 93 80 81 A8 B3 C0",
                               "21 60 90 92 80 81 A8 B2 C0", "21 60 90 92 80 80 A8 B3 C0", kParameterFrame,
                               "01", "21 60 90 90 80 81 90 91 80 81 A8 B0 C0"}));
    // These are the bytes the simulator should hold after the parameter frame. The comparison is
    // whole, so a change to the parameters must update this block and kParameterFrame together.
    const std::vector<uint8_t> block = {0x00, 0x0A, 0x0A, 0x14, 0x64, 0xB4, 0x46, 0x00, 0x14, 0x00,
                                        0xFF, 0x01, 0x01, 0x0F, 0x14, 0x02, 0x58, 0x02, 0x01, 0x00,
                                        0x05, 0x05, 0x02, 0x02, 0x01, 0x04, 0x01, 0x09, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10};
    EXPECT_EQ(m_Sim.ParameterBlock(), block);
    for (const doord::DoorRequest& r : m_Sim.Requests()) EXPECT_EQ(r.status, doord::DoorRequest::OK);
    EXPECT_TRUE(door.GetCommStatus());
    EXPECT_EQ(g_cStatusData.GetStValue(PASSENGER_CHECK), PASSENGER_CHECK_STATE_CLOSE);
    EXPECT_TRUE(Notices(SLE_INNER_MODULE_ID_TICKETBIZ).empty());
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("打开串口路径为" + m_Sim.PtyPath()),
              std::string::npos);
}

// With the unit silent, Init still reports true. Only one poll byte goes out and the link ends
// down. Exactly one MSG_MODE_PROCESS notice from the door-unit module reaches ticket business. The
// call runs through Driven, as every call here that must wait out a silent unit does.
TEST_F(GlbPcmRig, InitWithASilentUnitPollsOnceAndTakesTheLinkDown) {
    WriteDoorPath(m_Sim.PtyPath());
    m_Sim.Command("silent on");
    CGlbPcm door;
    EXPECT_TRUE(Driven([&] { return door.Init(); }));
    EXPECT_EQ(Frames(), Lines{"01"});
    EXPECT_FALSE(door.GetCommStatus());
    const auto posted = Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    ASSERT_EQ(Codes(posted), std::vector<int>{MSG_MODE_PROCESS});
    EXPECT_EQ(posted[0].iSrcModuleId, SLE_INNER_MODULE_ID_GLBPCM_UNIT);
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("SendPolling Faild！"), std::string::npos);
}

// For the refused inputs (registers 5, 13 and 20, and mode 15) the test expects false and no
// frame, so the check happens before anything is written. Modes 9, 10 and 11 expect the same
// frame, as do buzzer off, sensor test true and flap off.
TEST_F(GlbPcmPty, RegisterWritesWorkModesAndSettings) {
    struct Case {
        const char* what;
        std::function<bool(CGlbPcm&)> call;
        bool result;
        Lines frames;
    } cases[] = {
        {"register 5", [](CGlbPcm& d) { return d.SetRegister(5, 1); }, false, {}},
        {"register 13", [](CGlbPcm& d) { return d.SetRegister(13, 1); }, false, {}},
        {"register 20", [](CGlbPcm& d) { return d.SetRegister(20, 1); }, false, {}},
        {"register 12",
         [](CGlbPcm& d) { return d.SetRegister(12, 0x0100); },
         true,
         {"21 60 90 9C 80 81 80 80 A8 BC C0"}},
        {"mode 2",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_EMERGENCY); },
         true,
         {"21 60 90 92 80 82 A8 B1 C0"}},
        {"mode 3",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE); },
         true,
         {"21 60 90 92 80 88 A8 BB C0"}},
        {"mode 4",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_EMERGENCY_CANCEL); },
         true,
         {"21 60 90 92 80 81 A8 B2 C0"}},
        {"mode 5",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE_CANCEL); },
         true,
         {"21 60 90 92 80 80 A8 B3 C0"}},
        {"mode 6",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE); },
         true,
         {"21 60 90 90 80 81 90 91 80 81 A8 B0 C0"}},
        {"mode 7",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_LOCKED_EXIT_FREE); },
         true,
         {"21 60 90 90 80 81 90 91 80 82 A8 B3 C0"}},
        {"mode 8",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_FREE_EXIT_LOCKED); },
         true,
         {"21 60 90 90 80 82 90 91 80 81 A8 B3 C0"}},
        {"mode 9",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_LOCK_EXIT_CONTROL); },
         true,
         {"21 60 90 90 80 83 90 91 80 83 A8 B0 C0"}},
        {"mode 10",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_LOCK); },
         true,
         {"21 60 90 90 80 83 90 91 80 83 A8 B0 C0"}},
        {"mode 11",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL); },
         true,
         {"21 60 90 90 80 83 90 91 80 83 A8 B0 C0"}},
        {"mode 12",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_FREE); },
         true,
         {"21 60 90 90 80 83 90 91 80 82 A8 B1 C0"}},
        {"mode 13",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL); },
         true,
         {"21 60 90 90 80 82 90 91 80 83 A8 B1 C0"}},
        {"mode 14",
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_MODE_ENTRY_FREE_EXIT_FREE); },
         true,
         {"21 60 90 90 80 82 90 91 80 82 A8 B0 C0"}},
        {"mode 15", [](CGlbPcm& d) { return d.SetPcmWorkMode(static_cast<EM_PCM_WORKMODE>(15)); }, false, {}},
        {"clear alarms",
         [](CGlbPcm& d) { return d.ClearAlarms(); },
         true,
         {"21 60 90 94 80 80 80 80 A8 B5 C0"}},
        {"buzzer on",
         [](CGlbPcm& d) { return d.BuzzerTest(GLB_BUZZER_TEST_BEGIN); },
         true,
         {"21 65 80 80 80 82 A8 B6 C0"}},
        {"buzzer off",
         [](CGlbPcm& d) { return d.BuzzerTest(GLB_BUZZER_TEST_END); },
         true,
         {"21 65 80 80 80 80 A8 B4 C0"}},
        {"sensor test false",
         [](CGlbPcm& d) { return d.SensorTest(false); },
         true,
         {"21 65 80 80 80 84 A8 B0 C0"}},
        {"sensor test true",
         [](CGlbPcm& d) { return d.SensorTest(true); },
         true,
         {"21 65 80 80 80 80 A8 B4 C0"}},
        {"flap on", [](CGlbPcm& d) { return d.FlapTest(true); }, true, {"21 65 80 80 80 83 A8 B7 C0"}},
        {"flap off", [](CGlbPcm& d) { return d.FlapTest(false); }, true, {"21 65 80 80 80 80 A8 B4 C0"}},
        {"door unit parameters", [](CGlbPcm& d) { return d.InitDoorUnit(); }, true, {kParameterFrame}},
    };
    // Requests are cleared before each case, so Frames() holds only that case's frames. All cases
    // share one driver and run in table order.
    for (const Case& c : cases) {
        m_Sim.ClearRequests();
        EXPECT_EQ(c.call(*m_pDoor), c.result) << c.what;
        EXPECT_EQ(Frames(), c.frames) << c.what;
    }
}

// For CDVL, keep-open and keep-close, the frame follows STATE_CHANNELE_MODE, not the type
// requested. With mode 0, both CDVL and CDVL_CANCEL send the same frame; mode 1 sends the other
// frame. Each sent setting leaves PASSENGER_CHECK at 0. Mode 2 sends nothing, fails, and leaves
// the value as it was.
TEST_F(GlbPcmPty, ChannelModeSettingFollowsTheStatusNotTheRequest) {
    struct Case {
        int iChannelMode;
        std::function<bool(CGlbPcm&)> call;
        bool result;
        Lines frames;
        int iPassengerCheck;  // after the call, from 1
    } cases[] = {
        {0,
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_TYPE_CDVL); },
         true,
         {"21 60 90 93 80 81 A8 B3 C0"},
         0},
        {0,
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_TYPE_CDVL_CANCEL); },
         true,
         {"21 60 90 93 80 81 A8 B3 C0"},
         0},
        {1,
         [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_TYPE_CDVL); },
         true,
         {"21 60 90 93 80 80 A8 B2 C0"},
         0},
        {0,
         [](CGlbPcm& d) { return d.SetDoorWorkMode(GLBPCM_TYPE_KEEP_OPEN); },
         true,
         {"21 60 90 93 80 81 A8 B3 C0"},
         0},
        {1,
         [](CGlbPcm& d) { return d.SetDoorWorkMode(GLBPCM_TYPE_KEEP_CLOSE); },
         true,
         {"21 60 90 93 80 80 A8 B2 C0"},
         0},
        // No setting for another channel mode: nothing is sent, the passenger check stays.
        {2, [](CGlbPcm& d) { return d.SetPcmWorkMode(GLBPCM_TYPE_CDVL); }, false, {}, 1},
        {2, [](CGlbPcm& d) { return d.SetDoorWorkMode(GLBPCM_TYPE_KEEP_CLOSE); }, false, {}, 1},
    };
    for (const Case& c : cases) {
        // Both status values are set before the call because the driver reads them during it.
        // Resetting the passenger check keeps one case's result from leaking into the next.
        g_cStatusData.SetStValue(STATE_CHANNELE_MODE, static_cast<short>(c.iChannelMode));
        g_cStatusData.SetStValue(PASSENGER_CHECK, PASSENGER_CHECK_STATE_START);
        m_Sim.ClearRequests();
        EXPECT_EQ(c.call(*m_pDoor), c.result) << c.iChannelMode;
        EXPECT_EQ(Frames(), c.frames) << c.iChannelMode;
        EXPECT_EQ(g_cStatusData.GetStValue(PASSENGER_CHECK), c.iPassengerCheck) << c.iChannelMode;
    }
}

// With the gate in fault, the test expects both openings to be refused before any frame is sent
// and the direction to stay FREE.
TEST_F(GlbPcmPty, OpeningsAreRefusedWithTheGateInFault) {
    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
    EXPECT_FALSE(m_pDoor->OpenDoor(ENTRY));
    EXPECT_FALSE(m_pDoor->OpenLamp("\x01\x00", true));
    EXPECT_EQ(Frames(), Lines{});
    EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), FREE);
    // The refused opening leaves one error line with its side and cause.
    int iRefusals = 0;
    const std::string strLog = doorlink_testing::ProcessLog(m_Root);
    // For each "OpenDoor ENTRY" in the log, the text from the previous newline (or the log's
    // start) up to the match must contain ERROR, and GATE_STATE must appear somewhere after it. A
    // count of one means the refusal is logged exactly once.
    for (size_t at = strLog.find("OpenDoor ENTRY"); at != std::string::npos; at = strLog.find("OpenDoor ENTRY", at + 1)) {
        const size_t uiLine = strLog.rfind('\n', at);
        const std::string strLine = strLog.substr(uiLine == std::string::npos ? 0 : uiLine + 1, at - uiLine);
        EXPECT_NE(strLine.find("ERROR"), std::string::npos) << strLine;
        EXPECT_NE(strLog.find("GATE_STATE", at), std::string::npos);
        ++iRefusals;
    }
    EXPECT_EQ(iRefusals, 1);

    // Once the gate is back to normal, ENTRY and EXIT each send one frame and record their side.
    // FREE returns true, sends nothing, and the direction stays EXIT.
    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_NORMAL);
    EXPECT_TRUE(m_pDoor->OpenDoor(ENTRY));
    EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), ENTRY);
    EXPECT_TRUE(m_pDoor->OpenDoor(EXIT));
    EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), EXIT);
    EXPECT_TRUE(m_pDoor->OpenDoor(FREE));
    EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), EXIT);
    EXPECT_EQ(Frames(), (Lines{"21 60 90 90 81 83 A8 B3 C0", "21 60 90 91 81 83 A8 B2 C0"}));
    EXPECT_EQ(m_Sim.Register(12), 0x1100u) << "one passage authorised each way";
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("OpenDoor  进站＋1"), std::string::npos);
}

// When the unit never answers, the failed opening must leave the direction at FREE. The direction
// is recorded only after an answer.
TEST_F(GlbPcmPty, AnOpeningThatDoesNotReachTheUnitIsReportedAsFailed) {
    m_Sim.Command("silent on");
    EXPECT_FALSE(Driven([&] { return m_pDoor->OpenDoor(EXIT); }));
    EXPECT_EQ(m_pDoor->GetOpenDoorDirection(), FREE) << "nothing was authorised";
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("OpenDoor EXIT"), std::string::npos);
}

// DioInit and the first indication together produce these four frames. Afterwards the simulator's
// register 10 holds 0x01002000.
TEST_F(GlbPcmPty, LightsChangeBitsOfTheOutputCopyAndWriteItWhole) {
    EXPECT_TRUE(m_pDoor->DioInit());
    EXPECT_TRUE(m_pDoor->ControlDirIndication(ENTRY_GREEN_EXIT_RED));
    EXPECT_EQ(Frames(), (Lines{"21 60 90 9A 80 80 82 84 82 84 80 80 A8 BB C0",
                               "21 60 90 9A 80 80 82 84 82 84 80 80 A8 BB C0",
                               "21 60 90 9A 80 80 80 80 82 84 80 80 A8 BD C0",
                               "21 60 90 9A 80 81 80 80 82 80 80 80 A8 B8 C0"}));
    EXPECT_EQ(m_Sim.Register(10), 0x01002000u);

    struct Case {
        std::function<bool(CGlbPcm&)> call;
        uint32_t value;  // of register 10 afterwards, from 0x01002000; 0: nothing written
    } cases[] = {
        {[](CGlbPcm& d) { return d.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_GREEN); }, 0x01202400},
        {[](CGlbPcm& d) { return d.ControlDirIndication(EXIT_INDIRCATOR_RED); }, 0x01002000},
        {[](CGlbPcm& d) { return d.ControlDirIndication(ENTRY_RED_EXIT_GREEN); }, 0x00200400},
        {[](CGlbPcm& d) { return d.OpenLamp("\x05\x00", true); }, 0x01202400},
        {[](CGlbPcm& d) { return d.OpenLamp("\x00\x00", false); }, 0x01002000},
        {[](CGlbPcm& d) { return d.OpenCeilingWizard(BI_GREEN); }, 0x01002000},
        {[](CGlbPcm& d) { return d.CloseLamp(ALL); }, 0},
    };
    // The cases share one output copy and run in order, so each expected value of register 10
    // builds on the case before it. Every case must return true and send one frame, except
    // CloseLamp(ALL), whose 0 means no frame is expected.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        m_Sim.ClearRequests();
        EXPECT_TRUE(cases[i].call(*m_pDoor)) << i;
        EXPECT_EQ(Frames().size(), cases[i].value ? 1u : 0u) << i;
        if (cases[i].value) {
            EXPECT_EQ(m_Sim.Register(10), cases[i].value) << i;
        }
    }
    // A null lamp pattern and a null DI pointer must fail. The last two calls are checked only for
    // their result, not for frames.
    EXPECT_FALSE(m_pDoor->OpenLamp(nullptr, true));
    int iDi = 3;
    EXPECT_TRUE(m_pDoor->GetDiStatus(&iDi));
    EXPECT_FALSE(m_pDoor->GetDiStatus(nullptr));
    EXPECT_TRUE(m_pDoor->FasSignalFeedBack(true));
    EXPECT_TRUE(m_pDoor->HeatModuleSwitch(true));
}

// The two threads alternate entry and exit lamps 20 times each. Their last pass (i = 19, odd)
// picks green on both sides, so both greens must end up in register 10. A read-modify-write of the
// shared output copy that one thread overwrote would leave a side red.
TEST_F(GlbPcmPty, ConcurrentLightCallsLoseNoBits) {
    m_pDoor->DioInit();
    std::thread a([&] {
        for (int i = 0; i < 20; ++i)
            m_pDoor->ControlDirIndication(i % 2 ? ENTRY_INDIRCATOR_GREEN : ENTRY_INDIRCATOR_RED);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i)
            m_pDoor->ControlDirIndication(i % 2 ? EXIT_INDIRCATOR_GREEN : EXIT_INDIRCATOR_RED);
    });
    a.join();
    b.join();
    EXPECT_EQ(m_Sim.Register(10), 0x01202400u) << "each side ends green";
}

// GetVersion writes exactly three bytes, so the preset 0x7F in the fourth byte must survive. The
// "version" command changes the three bytes the unit reports.
TEST_F(GlbPcmPty, ReadsDecodeTheUnitsReplies) {
    char szVersion[4] = {0, 0, 0, 0x7F};
    EXPECT_TRUE(m_pDoor->GetVersion(szVersion));
    EXPECT_EQ(std::string(szVersion, 4), std::string("\x01\x02\x03\x7F", 4)) << "three bytes, nothing more";
    m_Sim.Command("version 0xA5 0 0xFF");
    EXPECT_TRUE(m_pDoor->GetVersion(szVersion));
    EXPECT_EQ(std::string(szVersion, 3), std::string("\xA5\x00\xFF", 3));
    EXPECT_FALSE(m_pDoor->GetVersion(nullptr));

    // Worked example: 0xAB000002, read with sensors 800005, becomes 0xAB800005. The low 24 bits
    // are replaced, so bit 1 drops and bits 24-31 stay. In the second read, 0x00F00000 with A5B000
    // becomes 0x00F0A5B0, because only the low 16 bits change.
    m_Sim.Command("sensors 800005");
    ST_SERSOR_STATUS st;
    st.uiBits = 0xAB000000u | 0x2;  // S2 set before, bits 24-31 carry something
    EXPECT_TRUE(m_pDoor->GetSensorStatus(&st));
    EXPECT_EQ(st.uiBits, 0xAB800005u) << "S1, S3, S24; the flags read replace the old ones";
    st.uiBits = 0x00F00000u;
    m_Sim.Command("sensors A5B000");
    EXPECT_TRUE(m_pDoor->GetGlbSensorStatus(&st));
    EXPECT_EQ(st.uiBits, 0x00F0A5B0u) << "16 flags from the first four nibbles, S1-S16 only";

    // GetChannelStatus's m_bAisleInUse is expected to follow ALARM_INT: false before "alarm int
    // on" and true after. Its result is not checked here except for the null call.
    GLB_REGISTER_ALARM alarm = {};
    EXPECT_TRUE(m_pDoor->GetAlarmRegStatus(&alarm));
    EXPECT_FALSE(alarm.ALARM_INT);
    ST_CHANNEL_STATUS ch;
    m_pDoor->GetChannelStatus(&ch);
    EXPECT_FALSE(ch.m_bAisleInUse);
    m_Sim.Command("alarm int on");
    EXPECT_TRUE(m_pDoor->GetAlarmRegStatus(&alarm));
    EXPECT_TRUE(alarm.ALARM_INT);
    EXPECT_FALSE(alarm.ALARM_PSSF);
    m_pDoor->GetChannelStatus(&ch);
    EXPECT_TRUE(ch.m_bAisleInUse);
    EXPECT_FALSE(m_pDoor->GetChannelStatus(nullptr));

    // gen starts as {false, true, true, true}. After the read, EM is set from the unit and SWEM is
    // cleared. MMOD and TEST keep their preset values.
    ST_GLB_REGISTER_GENERAL gen = {false, true, true, true};
    m_Sim.Command("emergency on");
    EXPECT_TRUE(m_pDoor->GetEmRegStatus(&gen));
    EXPECT_TRUE(gen.GENERAL_EM);
    EXPECT_FALSE(gen.GENERAL_SWEM);
    EXPECT_TRUE(gen.GENERAL_MMOD && gen.GENERAL_TEST) << "left as they were";

    // iLen is in-out and must be reset to the buffer size before each read. The full register read
    // expects 79 bytes ending in 0xE0, and the CDSL read expects 15. A room of 20 must fail and
    // log the return code.
    unsigned char abReg[128];
    int iLen = sizeof abReg;
    EXPECT_TRUE(m_pDoor->GetRegStatus(abReg, &iLen));
    EXPECT_EQ(iLen, 79) << "every register with its value";
    EXPECT_EQ(abReg[iLen - 1], 0xE0);
    iLen = sizeof abReg;
    EXPECT_TRUE(m_pDoor->GetCdslRegStatus(abReg, &iLen));
    EXPECT_EQ(iLen, 15);
    EXPECT_EQ(abReg[3], 0x9B);
    iLen = 20;  // too little room for the whole reply
    EXPECT_FALSE(m_pDoor->GetRegStatus(abReg, &iLen));
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("emRet = [12]"), std::string::npos);
}

// A thread on the pty's master side answers any input with the two bytes 41 E0. Every read is
// expected to fail and leave its output untouched, while a write still succeeds.
TEST_F(GlbPcmRig, ReadsOfShortRepliesFail) {
    // A unit that answers every request with 41 E0: accepted by the exchange, too short to read from.
    doorlink_testing::CPtyPair pty;
    ASSERT_TRUE(pty.Open());
    // The flag is atomic because the unit thread polls it while the test thread sets it. The
    // thread must be joined before pty and stop leave scope.
    std::atomic<bool> stop{false};
    std::thread unit([&] {
        while (!stop) {
            if (!pty.ReadMaster(20).empty()) pty.WriteMaster("\x41\xE0");
        }
    });
    StartDoor(pty.Name());
    char szVersion[3] = {9, 9, 9};
    EXPECT_FALSE(m_pDoor->GetVersion(szVersion));
    EXPECT_EQ(std::string(szVersion, 3), "\x09\x09\x09");
    ST_SERSOR_STATUS st{0x123};
    EXPECT_FALSE(m_pDoor->GetSensorStatus(&st));
    EXPECT_FALSE(m_pDoor->GetGlbSensorStatus(&st));
    EXPECT_EQ(st.uiBits, 0x123u);
    GLB_REGISTER_ALARM alarm = {};
    EXPECT_FALSE(m_pDoor->GetAlarmRegStatus(&alarm));
    ST_GLB_REGISTER_GENERAL gen = {};
    EXPECT_FALSE(m_pDoor->GetEmRegStatus(&gen));
    EXPECT_TRUE(m_pDoor->ClearAlarms()) << "a write takes the two-byte answer";
    stop = true;
    unit.join();
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("执行获取版本指令失败！"), std::string::npos);
}

// Each case sends one fault command to the simulator and then runs one exchange with the expected
// result. Any timeout must take 3000-5000 ms of driven clock. A plain version exchange afterwards
// must return the exact reply, so no fault may leave bytes behind for the next exchange.
TEST_F(GlbPcmPty, LinkFaultsEndTheExchangeAndTheNextOneWorks) {
    struct Case {
        const char* command;  // for the simulator, before the exchange
        bool poll;            // the exchange is a poll (else a version read)
        EM_PCM_RETURN_CODE result;
    } cases[] = {
        {"badcheck", false, GLBPCM_DATA_ERROR},   {"garbage 5", false, GLBPCM_DATA_ERROR},
        {"split", false, GLBPCM_RET_OK},          {"split", true, GLBPCM_RET_OK},
        {"trailing", false, GLBPCM_READ_TIMEOUT}, {"garbage 3", true, GLBPCM_READ_TIMEOUT},
        {"oversize", false, GLBPCM_DATA_LEN},     {"silent 1", true, GLBPCM_READ_TIMEOUT},
    };
    for (const Case& c : cases) {
        // The case tests nothing unless the simulator accepted its command, which it signals with
        // an answer starting "OK".
        ASSERT_EQ(m_Sim.Command(c.command).substr(0, 2), "OK") << c.command;
        uint64_t uiMs = 0;
        const EM_PCM_RETURN_CODE emRet = Driven([&] { return c.poll ? Poll() : Exchange(kVersion); }, &uiMs);
        EXPECT_EQ(emRet, c.result) << c.command;
        if (emRet == GLBPCM_READ_TIMEOUT) {
            EXPECT_GE(uiMs, 3000u) << c.command;
            EXPECT_LE(uiMs, 5000u) << c.command;
        }
        std::vector<uint8_t> reply;
        EXPECT_EQ(Exchange(kVersion, &reply), GLBPCM_RET_OK) << "after " << c.command;
        EXPECT_EQ(HexLine(reply), "21 71 80 81 80 82 80 83 AB B0 E0");
    }
    const std::string log = doorlink_testing::ProcessLog(m_Root);
    EXPECT_NE(log.find("接收的数据存在错误! "), std::string::npos);
    EXPECT_NE(log.find("_ExcuteCmd Failed！"), std::string::npos);
}

// Nothing advances the clock here. A read that waited for a time limit instead of ending on the
// complete reply would never return.
TEST_F(GlbPcmPty, AReplyIsTakenAtOnceWithTheClockHeldStill) {
    // No clock movement at all: the read ends on the complete reply, not on a time limit.
    EXPECT_EQ(Poll(), GLBPCM_RET_OK);
    std::vector<uint8_t> reply;
    EXPECT_EQ(Exchange(kVersion, &reply), GLBPCM_RET_OK);
    EXPECT_EQ(reply.size(), 11u);
    EXPECT_EQ(Exchange(kVersion, &reply, 10), GLBPCM_DATA_LEN) << "room for 10 bytes only";
}

// A good poll posts nothing. A silent poll takes the link down, and the CheckRegIsChange that
// follows fails without posting a second notice. Recovery, with the gate in fault, brings the link
// up, resets the gate to normal and posts exactly one notice. Each Notices call shows only what
// was posted since the one before, as the empty result after recovery shows.
TEST_F(GlbPcmPty, TheLinkGoesDownOnceAndComesBackOnce) {
    unsigned char ab[2] = {0, 0};
    EXPECT_TRUE(m_pDoor->SendPolling(ab));
    EXPECT_EQ(Notices(SLE_INNER_MODULE_ID_TICKETBIZ).size(), 0u);

    m_Sim.Command("silent on");
    EXPECT_FALSE(Driven([&] { return m_pDoor->SendPolling(ab); }));
    EXPECT_FALSE(m_pDoor->GetCommStatus());
    EXPECT_FALSE(Driven([&] { return m_pDoor->CheckRegIsChange(); }));
    const auto lost = Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    ASSERT_EQ(Codes(lost), std::vector<int>{MSG_MODE_PROCESS}) << "one notice per loss";
    EXPECT_EQ(lost[0].iDestModuleId, SLE_INNER_MODULE_ID_TICKETBIZ);
    EXPECT_EQ(lost[0].iSrcModuleId, SLE_INNER_MODULE_ID_GLBPCM_UNIT);

    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
    m_Sim.Command("silent off");
    m_Sim.Command("touch");
    EXPECT_TRUE(m_pDoor->CheckRegIsChange());
    EXPECT_TRUE(m_pDoor->GetCommStatus());
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);
    EXPECT_EQ(Codes(Notices(SLE_INNER_MODULE_ID_TICKETBIZ)), std::vector<int>{MSG_MODE_PROCESS});
    EXPECT_TRUE(m_pDoor->SendPolling(ab));
    EXPECT_TRUE(Notices(SLE_INNER_MODULE_ID_TICKETBIZ).empty());
    const std::string log = doorlink_testing::ProcessLog(m_Root);
    EXPECT_NE(log.find("SendPolling Comm OK. ！"), std::string::npos);
    EXPECT_NE(log.find("door link down"), std::string::npos) << "the link's counters";
}

// The link going down while the business queue is full: its calculation request is queued all the same,
// once, and the mode is calculated once the queue drains.
TEST_F(GlbPcmPty, TheLinkGoingDownBehindAFullQueueIsStillCalculated) {
    // MSG_PARAM_UPDATE is queued until SendMsg returns nonzero, which means the ticket-business
    // queue is full. The loss that follows must still appear exactly once as MSG_MODE_PROCESS.
    unsigned char ab[2] = {0, 0};
    EXPECT_TRUE(m_pDoor->SendPolling(ab));
    while (g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PARAM_UPDATE, 0, 0, 0, 0, 0, 0, 0,
                                  nullptr) == 0) {
    }
    m_Sim.Command("silent on");
    EXPECT_FALSE(Driven([&] { return m_pDoor->SendPolling(ab); }));
    EXPECT_FALSE(m_pDoor->GetCommStatus());
    const std::vector<int> codes = Codes(Notices(SLE_INNER_MODULE_ID_TICKETBIZ));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), MSG_MODE_PROCESS), 1);
    m_Sim.Command("silent off");
}

// The buffer is preset to 0x55. After "touch", the poll writes 41 E1 into it. After a full
// register read, the unit answers E0 and the buffer keeps 0x55, and CheckRegIsChange reports no
// change.
TEST_F(GlbPcmPty, PollAnswersFillTheCallersBufferOnlyWithChanges) {
    unsigned char ab[2] = {0x55, 0x55};
    m_Sim.Command("touch");
    EXPECT_TRUE(m_pDoor->SendPolling(ab));
    EXPECT_EQ(ab[0], 0x41);
    EXPECT_EQ(ab[1], 0xE1);
    unsigned char abReg[128];
    int iLen = sizeof abReg;
    m_pDoor->GetRegStatus(abReg, &iLen);  // a full read: nothing more to report
    ab[0] = ab[1] = 0x55;
    EXPECT_TRUE(m_pDoor->SendPolling(ab));
    EXPECT_EQ(ab[1], 0x55) << "an answer of E0 leaves the buffer alone";
    EXPECT_FALSE(m_pDoor->CheckRegIsChange());
}

// After SwitchComApi with an address, one poll must reach the simulator as a single UDP request.
// Its header carries physical type 3 from AG_PHYSICAL_TYPE and the current SERVICE_STATE.
TEST_F(GlbPcmPty, SwitchingToAnAddressPollsTheDoorServerOverUdp) {
    ASSERT_TRUE(m_Sim.StartUdp(0));
    doorlink_testing::ScopedDoorPort port(m_Sim.UdpPort());
    g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "3");
    g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_WARNING);
    char szAddress[] = "127.0.0.1";
    m_pDoor->SwitchComApi(szAddress);
    unsigned char ab[2] = {0, 0};
    EXPECT_TRUE(m_pDoor->SendPolling(ab));
    const auto requests = m_Sim.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].poll);
    ASSERT_TRUE(requests[0].hasHeader);
    EXPECT_EQ(requests[0].physicalType, 3u);
    EXPECT_EQ(requests[0].serviceMode, static_cast<uint32_t>(SERVICE_STATE_DEVICE_WARNING));
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("SwitchComApi (127.0.0.1) start."),
              std::string::npos);
}

// An empty path opens UDP to the loopback address, and the link is up at once. A silent server
// makes one exchange time out in 1-3 s of driven clock. SendPolling then fails after sending the
// poll byte three times.
TEST_F(GlbPcmRig, AnEmptyDoorPathPollsTheLoopbackOverUdp) {
    ASSERT_TRUE(m_Sim.StartUdp(0));
    doorlink_testing::ScopedDoorPort port(m_Sim.UdpPort());
    StartDoor("");
    EXPECT_TRUE(m_pDoor->GetCommStatus());
    EXPECT_TRUE(m_pDoor->SendPolling(nullptr));
    const auto requests = m_Sim.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].poll && requests[0].hasHeader);

    // A silent door server: each exchange gives up after 1-3 s, the poll tries three times.
    m_Sim.Command("silent on");
    uint64_t uiMs = 0;
    // A hand-built frame of five bytes, given to ExcuteCmd unpacked.
    unsigned char abFrame[] = {0x21, 0x71, 0xA9, 0xB0, 0xC0};
    unsigned char abReply[64];
    int iLen = sizeof abReply;
    EXPECT_EQ(Driven([&] { return m_pDoor->ExcuteCmd(abFrame, 5, abReply, &iLen); }, &uiMs),
              GLBPCM_READ_TIMEOUT);
    EXPECT_GE(uiMs, 1000u);
    EXPECT_LE(uiMs, 3000u);
    m_Sim.ClearRequests();
    EXPECT_FALSE(Driven([&] { return m_pDoor->SendPolling(nullptr); }));
    EXPECT_EQ(Frames(), (Lines{"01", "01", "01"}));
}
