// The digital-output door board driver against the board simulator (doord's Modbus slave on a pty),
// the clock driven: the coil writes, the reply checks, the 1 s opening pulse, the link supervision of
// the polling thread, and the door held open neither by a racing indicator write nor by a lost "off".
#include "DOControlDoor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "DoorModbus.h"
#include "GlbPcmTesting.h"
#include "PcmApp.h"

using platform::testing::WaitUntil;

namespace {

const char* const kInit = "00 06 00 00 00 01 49 DB";
const char* const kInputRead = "01 02 00 00 00 10 79 C6";
const char* const kAllOff = "01 0F 00 00 00 10 02 00 00 E2 20";
const char* const kCoil0 = "01 0F 00 00 00 10 02 01 00 E3 B0";
const char* const kCoil1 = "01 0F 00 00 00 10 02 02 00 E3 40";
const char* const kBoth = "01 0F 00 00 00 10 02 03 00 E2 D0";

// The driver with its exchanges in reach.
struct CTestDoor : CDOControlDoor {
    using CDOControlDoor::_CheckDInput;
    using CDOControlDoor::_InitDevice;
    using CDOControlDoor::_SetRegisters;
};

// The register rig's queues, statuses and board simulator, with the board simulator in place of the
// register door unit. The polling thread is kept off the line (TPU_DOWNLOADING 1) until a test lets it
// poll.
//
// The clock moves in 10 ms steps, each taken only once the rig is at rest: the board has dealt with
// every byte sent to it, and the driver's threads are asleep on the clock (the polling thread always,
// the open-door thread while coil 0 is on in its image; an exchange sleeps between its looks at the
// line). So however slowly the threads are scheduled, a pass ends, a pulse ends and a request is
// stamped at the driven time they are due, and an exchange times out only when the board has not
// answered.
struct DOControlRig : GlbPcmRig {
    doord::ModbusSim m_Board;
    std::unique_ptr<CTestDoor> m_pBoard;
    CInnerComm m_DoorPoster;  // the ticket process's endpoint on the door queue
    CDOControlDoor* m_pRunning = nullptr;  // the driver whose threads run, while they run
    bool m_bPulseSeen = false;             // coil 0 on in its image when last seen
    std::atomic<int> m_iHelpers{0};        // threads of a test's own that sleep on the clock meanwhile

    void SetUp() override {
        GlbPcmRig::SetUp();
        ASSERT_TRUE(m_Board.StartPty());
        WriteDoorPath(m_Board.PtyPath());
        ASSERT_EQ(
            m_DoorPoster.Init(m_DoorPoster.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT), 0);
    }
    void TearDown() override {
        StopBoard();
        m_Board.Stop();
        GlbPcmRig::TearDown();
    }
    // An exchange may be waiting out its read limit: the clock moves while the threads end.
    void StopBoard() {
        m_pRunning = nullptr;
        if (m_pBoard) DrivenBy(0, [&] {
                m_pBoard.reset();
                return true;
            });
    }
    void StartBoard() {
        m_pBoard.reset(new CTestDoor());
        ASSERT_TRUE(m_pBoard->Init());
        m_pRunning = m_pBoard.get();
        m_Board.ClearRecords();
        Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    }

    // At rest, with iOthers threads of the test's own to wait for as well. A thread in an exchange
    // sleeps on the clock between its looks at the line; a test's own thread, when there is one, is the
    // one that holds coil 0 on.
    bool AtRest(int iOthers) {
        if (!m_Board.Quiet()) return false;
        int iThreads = iOthers + m_iHelpers;
        if (m_pRunning != nullptr) {
            // While an exchange holds the image it is not read: the opening that has just switched coil
            // 0 on (the board has it, being quiet) counts from then on.
            if (m_pRunning->m_hExecuteCmdMutex.try_lock()) {
                m_bPulseSeen = m_pRunning->m_iaAllResgisters[0] != 0;
                m_pRunning->m_hExecuteCmdMutex.unlock();
            } else if ((m_Board.Coils() & 1) != 0) {
                m_bPulseSeen = true;
            }
            iThreads += 1 + (m_bPulseSeen && iOthers == 0 ? 1 : 0);
        }
        return m_Clock.Sleepers() >= iThreads;
    }
    // One 10 ms step once the rig is at rest or bDone holds. A rig that does not come to rest within
    // kNotAtRestMs is stepped all the same (and says so: a test may then see late times).
    static const int kNotAtRestMs = 5000;
    void Step(int iOthers, const std::function<bool()>& bDone) {
        if (!WaitUntil([&] { return bDone() || AtRest(iOthers); }, kNotAtRestMs))
            fprintf(stderr, "DOControlRig: not at rest after %d ms (sleepers %d); the clock moves on\n",
                    kNotAtRestMs, m_Clock.Sleepers());
        m_Clock.Advance(10);
    }
    void Advance(uint64_t uiMs) {
        for (uint64_t i = 0; i < uiMs; i += 10) Step(0, [] { return false; });
    }
    // Moves the clock until the condition holds (at most a minute of it).
    bool WaitDriven(const std::function<bool()>& condition, int iOthers = 0) {
        for (int i = 0; i < 6000; ++i) {
            if (condition()) return true;
            Step(iOthers, condition);
        }
        return condition();
    }
    // Moves the clock until the board has seen uiRecords switches of coil 0 (on, off, on, ...), at most a
    // minute of it a pulse. The open-door thread takes an opening and switches the coil on without the
    // clock, and the rig counts it only once the coil is on: with the coil off, the next "on" is waited
    // for on real time with the clock standing, however late the thread runs (a clock moving meanwhile
    // would run out its minute in a few milliseconds of real time, the polling thread asleep). Once the
    // coil is on, the thread sleeps out its pulse on the clock, and each step waits for it.
    bool DrivePulses(size_t uiRecords) {
        for (size_t n = m_Board.Pulses().size(); n < uiRecords; n = m_Board.Pulses().size()) {
            const auto switched = [&] { return m_Board.Pulses().size() > n; };
            if (!(n % 2 == 1 ? WaitDriven(switched) : WaitUntil(switched, kWaitMs))) return false;
        }
        return true;
    }
    // Runs f on a thread of its own while the clock moves; its result, and in *puiMs the driven time
    // f took. iThreads: 1 when f's thread is to be waited for like the driver's, 0 when it ends them.
    template <class F>
    auto DrivenBy(int iThreads, F f, uint64_t* puiMs = nullptr) -> decltype(f()) {
        auto fut = std::async(std::launch::async, [f, puiMs] {
            const uint64_t uiStart = platform::MonotonicMs();
            auto r = f();
            if (puiMs) *puiMs = platform::MonotonicMs() - uiStart;
            return r;
        });
        WaitDriven([&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                   iThreads);
        return fut.get();
    }
    template <class F>
    auto Driven(F f, uint64_t* puiMs = nullptr) -> decltype(f()) {
        return DrivenBy(1, f, puiMs);
    }

    void Board(const std::string& strLine) {
        ASSERT_EQ(m_Board.Command(strLine).substr(0, 2), "OK") << strLine;
    }
    void PostOpen(int iCode) {
        ASSERT_EQ(m_DoorPoster.SendMsg(SLE_INNER_MODULE_ID_GLBPCM_UNIT, iCode, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);
    }

    Lines BoardFrames() const {
        Lines out;
        for (const doord::ModbusRequest& r : m_Board.Requests()) out.push_back(HexLine(r.raw));
        return out;
    }
    // The times of the requests with these bytes.
    std::vector<uint64_t> Times(const char* pszFrame) const {
        std::vector<uint64_t> out;
        for (const doord::ModbusRequest& r : m_Board.Requests())
            if (HexLine(r.raw) == pszFrame) out.push_back(r.timeMs);
        return out;
    }
    static std::vector<uint64_t> Gaps(const std::vector<uint64_t>& times) {
        std::vector<uint64_t> out;
        for (size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
        return out;
    }
    // The board stamps a request when it has read it, within the clock step in which it was sent.
    static const uint64_t kStampSlackMs = 200;
    // Every gap uiMs, give or take the stamps' lag (and the exchange and the clock's steps on top).
    static void ExpectGaps(const std::vector<uint64_t>& gaps, uint64_t uiMs, const char* what) {
        for (uint64_t g : gaps) {
            EXPECT_GE(g, uiMs - kStampSlackMs) << what;
            EXPECT_LT(g, uiMs + 2 * kStampSlackMs) << what;
        }
    }
    // Lets the polling thread run until the board's echo has brought the link up; the notices and
    // the requests so far are forgotten.
    void BringLinkUp() {
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
        ASSERT_TRUE(WaitDriven([&] { return m_pBoard->GetCommStatus(); }));
        m_Board.ClearRecords();
        Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
    }
    int ModeNotices() {
        const auto posted = Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
        for (const ST_INNER_COMM_MSG& m : posted) {
            EXPECT_EQ(m.iCmdCode, MSG_MODE_PROCESS);
            EXPECT_EQ(m.iSrcModuleId, SLE_INNER_MODULE_ID_GLBPCM_UNIT);
        }
        return static_cast<int>(posted.size());
    }
    // Pulses alternate on and off, each on for 1 s (give or take the stamps' lag); the count of pulses.
    static int CheckPulses(const std::vector<doord::CoilPulse>& pulses) {
        EXPECT_EQ(pulses.size() % 2, 0u);
        for (size_t i = 0; i < pulses.size(); ++i) {
            EXPECT_EQ(pulses[i].on, i % 2 == 0) << "pulse record " << i;
            if (i % 2 == 1) {
                EXPECT_GE(pulses[i].timeMs - pulses[i - 1].timeMs, 1000 - kStampSlackMs) << "pulse " << i / 2;
            }
        }
        return static_cast<int>(pulses.size() / 2);
    }
};

}  // namespace

TEST_F(DOControlRig, InitInitialisesTheBoardWithTheLinkDown) {
    m_pBoard.reset(new CTestDoor());
    EXPECT_EQ(m_pBoard->GetOpenDoorDirection(), FREE);
    EXPECT_TRUE(m_pBoard->Init());
    EXPECT_EQ(BoardFrames(), (Lines{kInit, kAllOff}));
    EXPECT_EQ(m_Board.Inits(), 1);
    EXPECT_FALSE(m_pBoard->GetCommStatus());
    EXPECT_EQ(ModeNotices(), 0);
    const std::string strLog = doorlink_testing::ProcessLog(m_Root);
    EXPECT_NE(strLog.find("打开串口路径为" + m_Board.PtyPath()), std::string::npos);
    EXPECT_NE(strLog.find("初始化门单元参数成功！"), std::string::npos);
    EXPECT_NE(strLog.find("ExecuteCmd Send Data length=8, CRC = [DB49]."), std::string::npos);
    EXPECT_NE(strLog.find("ExecuteCmd return iRet = [0]."), std::string::npos);
}

TEST_F(DOControlRig, InitWithoutADeviceGoesOnAndEveryExchangeFails) {
    WriteDoorPath("/dev/quorvane-no-such-port");
    m_pBoard.reset(new CTestDoor());
    EXPECT_TRUE(m_pBoard->Init());
    EXPECT_FALSE(m_pBoard->GetCommStatus());
    EXPECT_FALSE(m_pBoard->SetRegister(1, 1));
    const std::string strLog = doorlink_testing::ProcessLog(m_Root);
    EXPECT_NE(strLog.find("打开串口失败！"), std::string::npos);
    EXPECT_NE(strLog.find("初始化门单元参数失败！"), std::string::npos);
    EXPECT_NE(strLog.find("ExecuteCmd Send Data return [-1]."), std::string::npos);
}

TEST_F(DOControlRig, IndicatorAndCoilWrites) {
    StartBoard();
    struct Case {
        const char* what;
        unsigned int uiPhysicalType;
        EM_INDICATOR_LIGHT_TYPE emLight;
        const char* frame;
    } cases[] = {
        {"entry green", 3, ENTRY_INDIRCATOR_GREEN, kCoil1},
        {"entry red", 3, ENTRY_INDIRCATOR_RED, kAllOff},
        {"exit green", 3, EXIT_INDIRCATOR_GREEN, kCoil1},
        {"exit red", 3, EXIT_INDIRCATOR_RED, kAllOff},
        {"entry green exit red, entry gate", 1, ENTRY_GREEN_EXIT_RED, kCoil1},
        {"entry green exit red, two-way gate", 3, ENTRY_GREEN_EXIT_RED, kAllOff},
        {"entry green exit red, exit gate", 2, ENTRY_GREEN_EXIT_RED, kAllOff},
        {"entry red exit green, exit gate", 2, ENTRY_RED_EXIT_GREEN, kCoil1},
        {"entry red exit green, entry gate", 1, ENTRY_RED_EXIT_GREEN, kAllOff},
        {"entry red exit green, two-way gate", 3, ENTRY_RED_EXIT_GREEN, kAllOff},
        {"both green, entry gate", 1, BIDIRECTIONAL_INDIRCATOR_GREEN, kCoil1},
        {"both green, two-way gate", 3, BIDIRECTIONAL_INDIRCATOR_GREEN, kCoil1},
        {"both red", 3, BIDIRECTIONAL_INDIRCATOR_RED, kAllOff},
    };
    for (const Case& c : cases) {
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, std::to_string(c.uiPhysicalType).c_str());
        // Coil 1 on before each case, so that an "off" is seen to be written.
        ASSERT_TRUE(m_pBoard->SetRegister(1, 1));
        m_Board.ClearRecords();
        EXPECT_TRUE(m_pBoard->ControlDirIndication(c.emLight)) << c.what;
        EXPECT_EQ(BoardFrames(), Lines{c.frame}) << c.what;
    }
    // Without the parameter the physical type counts as 0: neither one-sided light turns coil 1 on.
    g_SpecParam.Clear();
    ASSERT_TRUE(m_pBoard->SetRegister(1, 1));
    EXPECT_TRUE(m_pBoard->ControlDirIndication(ENTRY_GREEN_EXIT_RED));
    EXPECT_EQ(m_Board.Coils(), 0);

    // Coil numbers outside 0 to 15 change and send nothing; inside, the whole image goes.
    m_Board.ClearRecords();
    EXPECT_FALSE(m_pBoard->SetRegister(16, 1));
    EXPECT_FALSE(m_pBoard->SetRegister(-1, 1));
    EXPECT_TRUE(BoardFrames().empty());
    EXPECT_TRUE(m_pBoard->SetRegister(0, 1));
    EXPECT_TRUE(m_pBoard->SetRegister(1, 1));
    EXPECT_TRUE(m_pBoard->SetRegister(15, 1));
    EXPECT_EQ(BoardFrames(), (Lines{kCoil0, kBoth, "01 0F 00 00 00 10 02 03 80 E3 70"}));
    EXPECT_EQ(m_Board.Coils(), 0x8003);

    // The board initialisation turns every coil off, the indicator included.
    m_Board.ClearRecords();
    EXPECT_TRUE(m_pBoard->InitDoorUnit());
    EXPECT_EQ(BoardFrames(), (Lines{kInit, kAllOff}));
    EXPECT_EQ(m_Board.Coils(), 0);
}

TEST_F(DOControlRig, ReplyFaultsGiveTheExchangeResults) {
    StartBoard();
    struct Case {
        const char* fault;
        int iInput;   // _CheckDInput
        int iCoil;    // _SetRegisters
    } cases[] = {
        {"normal", 0, 0},
        {"addr 5", 0, 0},
        {"short", -1, -1},
        {"fc 8F", -2, -2},
        {"badcrc", -3, -3},
        {"exception", -1, -1},
        {"silent 1", -1, -1},
    };
    int aiCoils[DO_MODBUS_COILS] = {0};
    for (const Case& c : cases) {
        Board(c.fault);
        EXPECT_EQ(Driven([&] { return m_pBoard->_CheckDInput(); }), c.iInput) << c.fault;
        Board(c.fault);
        EXPECT_EQ(Driven([&] { return m_pBoard->_SetRegisters(aiCoils, 0); }), c.iCoil) << c.fault;
        Board("normal");
    }
    // Each exchange sent its request once: nothing is repeated on a failure.
    EXPECT_EQ(Times(kInputRead).size(), 7u);
    EXPECT_EQ(Times(kAllOff).size(), 7u);
    // A silent board: the read waits its 500 ms on the platform clock, then gives up.
    Board("silent 1");
    uint64_t uiMs = 0;
    EXPECT_EQ(Driven([&] { return m_pBoard->_InitDevice(); }, &uiMs), -1);
    EXPECT_GE(uiMs, 500u);
    EXPECT_LT(uiMs, 1000u);
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("ExecuteCmd Receive Data return [6]."), std::string::npos);
}

TEST_F(DOControlRig, PostedOpeningIsAOneSecondPulseOnCoil0) {
    StartBoard();
    ASSERT_TRUE(m_pBoard->ControlDirIndication(ENTRY_INDIRCATOR_GREEN));
    m_Board.ClearRecords();
    PostOpen(MSG_ENTRY_OPENDOOR);
    ASSERT_TRUE(DrivePulses(2));
    const auto pulses = m_Board.Pulses();
    ASSERT_EQ(pulses.size(), 2u);
    EXPECT_TRUE(pulses[0].on);
    EXPECT_FALSE(pulses[1].on);
    // The clock moved in 10 ms steps: the signal went off once 1 s had passed on it, not later (a
    // pulse timed on real time would span many driven seconds).
    EXPECT_GE(pulses[1].timeMs - pulses[0].timeMs, 1000 - kStampSlackMs);
    EXPECT_LT(pulses[1].timeMs - pulses[0].timeMs, 1000 + 2 * kStampSlackMs);
    EXPECT_EQ(BoardFrames(), (Lines{kBoth, kCoil1}));  // the indicator stayed on
    EXPECT_EQ(m_pBoard->GetOpenDoorDirection(), ENTRY);
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("OpenDoor  进站＋1"), std::string::npos);
}

TEST_F(DOControlRig, OpeningsInARowArePulsesOneAfterTheOther) {
    StartBoard();
    PostOpen(MSG_ENTRY_OPENDOOR);
    PostOpen(MSG_EXIT_OPENDOOR);
    PostOpen(MSG_ENTRY_OPENDOOR + 0x100);  // not an opening
    PostOpen(MSG_EXIT_OPENDOOR);
    ASSERT_TRUE(DrivePulses(6));
    const auto pulses = m_Board.Pulses();
    EXPECT_EQ(CheckPulses(pulses), 3);
    EXPECT_EQ(m_Board.CoilWrites().size(), 6u);
    EXPECT_EQ(m_pBoard->GetOpenDoorDirection(), EXIT);
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("OpenDoor  出站＋1"), std::string::npos);
}

TEST_F(DOControlRig, OpenFreeOnlyEndsAPulseAndAFaultyGateRefuses) {
    StartBoard();
    uint64_t uiMs = 0;
    EXPECT_TRUE(Driven([&] { return m_pBoard->OpenDoor(FREE); }, &uiMs));
    EXPECT_GE(uiMs, 1000u);
    EXPECT_EQ(BoardFrames(), Lines{kAllOff});
    EXPECT_TRUE(m_Board.Pulses().empty());
    EXPECT_EQ(m_pBoard->GetOpenDoorDirection(), FREE);

    m_Board.ClearRecords();
    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
    EXPECT_FALSE(m_pBoard->OpenDoor(EXIT));
    EXPECT_FALSE(m_pBoard->OpenDoor(ENTRY));
    EXPECT_TRUE(BoardFrames().empty());
    EXPECT_EQ(m_pBoard->GetOpenDoorDirection(), FREE);

    // A board that hears nothing: the opening still gives true (the failures are logged).
    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_NORMAL);
    Board("silent on");
    EXPECT_TRUE(Driven([&] { return m_pBoard->OpenDoor(ENTRY); }));
    EXPECT_EQ(m_pBoard->GetOpenDoorDirection(), ENTRY);
}

TEST_F(DOControlRig, FacadeSeesTheLinkDownUntilTheBoardEchoesTheInitialisation) {
    std::unique_ptr<CPcmApp> pApp(new CPcmApp());
    EXPECT_EQ(pApp->Init(1), 0);
    m_pRunning = dynamic_cast<CDOControlDoor*>(pApp->m_pGlbPcm);
    ASSERT_NE(m_pRunning, nullptr);
    // Init has left the link down and the facade's check has found it so.
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_FAULT);
    EXPECT_EQ(BoardFrames(), (Lines{kInit, kAllOff}));
    m_Board.ClearRecords();
    EXPECT_EQ(ModeNotices(), 0);

    // The first pass polls at once: the echo brings the link up, then the inputs are read every 3 s.
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    ASSERT_TRUE(WaitDriven([&] { return Times(kInputRead).size() >= 4; }));
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);
    EXPECT_EQ(ModeNotices(), 1);
    EXPECT_TRUE(pApp->CheckOk());
    ExpectGaps(Gaps(Times(kInputRead)), 3000, "input reads");
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("SendPolling Comm OK. ！"), std::string::npos);
    m_pRunning = nullptr;
    DrivenBy(0, [&] {
        pApp.reset();
        return true;
    });
}

TEST_F(DOControlRig, SilentBoardTakesTheLinkDownOnceAndIsReinitialisedUntilItAnswers) {
    StartBoard();
    BringLinkUp();
    Board("silent on");
    ASSERT_TRUE(WaitDriven([&] { return Times(kInit).size() >= 3; }));
    EXPECT_FALSE(m_pBoard->GetCommStatus());
    EXPECT_EQ(ModeNotices(), 1);
    EXPECT_EQ(Times(kInputRead).size(), 1u);  // the read that failed
    // Down: a 2 s pause after each initialisation's 500 ms wait for an answer.
    ExpectGaps(Gaps(Times(kInit)), 2500, "initialisations");
    EXPECT_NE(doorlink_testing::ProcessLog(m_Root).find("SendPolling Faild！"), std::string::npos);

    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);  // as the facade's check would
    Board("silent off");
    m_Board.ClearRecords();
    ASSERT_TRUE(WaitDriven([&] { return Times(kInputRead).size() >= 2; }));
    EXPECT_TRUE(m_pBoard->GetCommStatus());
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_NORMAL);
    EXPECT_EQ(ModeNotices(), 1);
    EXPECT_EQ(Times(kInit).size(), 1u);
    ExpectGaps(Gaps(Times(kInputRead)), 3000, "input reads");
}

TEST_F(DOControlRig, DownloadKeepsTheLineIdleAndMaintenanceSlowsThePolls) {
    StartBoard();
    BringLinkUp();
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1);
    Advance(4000);  // a pass under way ends
    m_Board.ClearRecords();
    Advance(10000);
    EXPECT_TRUE(BoardFrames().empty());
    EXPECT_TRUE(m_pBoard->GetCommStatus());
    EXPECT_EQ(ModeNotices(), 0);

    g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY);
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    ASSERT_TRUE(WaitDriven([&] { return Times(kInputRead).size() >= 4; }));
    ExpectGaps(Gaps(Times(kInputRead)), 4000, "input reads in maintenance");
}

TEST_F(DOControlRig, StandardSlaveNeverAnswersTheBroadcastSoTheLinkStaysDown) {
    Board("broadcast standard");
    m_pBoard.reset(new CTestDoor());
    ASSERT_TRUE(Driven([&] { return m_pBoard->Init(); }));
    m_pRunning = m_pBoard.get();
    g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
    ASSERT_TRUE(WaitDriven([&] { return Times(kInit).size() >= 4; }));
    EXPECT_FALSE(m_pBoard->GetCommStatus());
    EXPECT_EQ(ModeNotices(), 0);
    EXPECT_TRUE(Times(kInputRead).empty());
    // The board took each one; it only did not answer.
    EXPECT_EQ(m_Board.Inits(), static_cast<int>(Times(kInit).size()));
}

// An indicator write built outside the exchange mutex could carry coil 0 on and reach the board after
// an opening's "off": the door would stay open.
TEST_F(DOControlRig, IndicatorChangesRacingOpeningsNeverHoldTheDoorOpen) {
    StartBoard();
    for (int i = 0; i < 20; ++i) PostOpen(i % 2 ? MSG_EXIT_OPENDOOR : MSG_ENTRY_OPENDOOR);
    // The changes are spread over the openings: one each time the clock has moved 100 ms, so that
    // they meet the ends of the pulses, which the clock's steps wake as well.
    std::atomic<int> iChanges(0);
    std::atomic<bool> bGiveUp(false);
    m_iHelpers = 1;  // the clock waits for the changes as for the driver's threads
    std::thread indicator([&] {
        for (int i = 0; i < 200 && !bGiveUp; ++i) {
            const uint64_t uiAt = platform::MonotonicMs();
            m_pBoard->ControlDirIndication(i % 2 ? ENTRY_INDIRCATOR_RED : ENTRY_INDIRCATOR_GREEN);
            ++iChanges;
            if (i == 199) break;
            for (uint64_t uiNow = uiAt; uiNow < uiAt + 100 && !bGiveUp; uiNow = platform::MonotonicMs())
                platform::SleepMs(uiAt + 100 - uiNow);
        }
        m_iHelpers = 0;
    });
    const bool bDone = DrivePulses(40) && WaitDriven([&] { return iChanges == 200; });
    bGiveUp = true;
    indicator.join();
    ASSERT_TRUE(bDone);
    EXPECT_EQ(CheckPulses(m_Board.Pulses()), 20);
    EXPECT_EQ(m_Board.Coils() & 1, 0);
    EXPECT_EQ(m_Board.CoilWrites().size(), 240u);
}

TEST_F(DOControlRig, ALostOffIsSentAgainUntilTheBoardHasIt) {
    StartBoard();
    struct Case {
        const char* silence;  // armed once coil 0 is on
        int iOffWrites;       // "coil 0 off" requests the board received
        bool bPolling;
    } cases[] = {
        {"silent 1", 2, false},  // sent again at once
        {"silent 2", 3, true},   // twice lost: the next polling pass sends it
    };
    uint64_t uiSilenced = 0;
    for (const Case& c : cases) {
        m_Board.ClearRecords();
        PostOpen(MSG_ENTRY_OPENDOOR);
        // Switched on without the clock (see DrivePulses).
        ASSERT_TRUE(WaitUntil([&] { return (m_Board.Coils() & 1) != 0; }, kWaitMs)) << c.silence;
        Board(c.silence);
        if (c.bPolling) {
            // Both writes lost, the door still open at the board; then the polling thread may run.
            ASSERT_TRUE(WaitDriven([&] { return m_Board.Counters().silenced == uiSilenced + 2; }));
            Advance(1000);
            EXPECT_EQ(m_Board.Coils() & 1, 1);
            g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 0);
        }
        ASSERT_TRUE(WaitDriven([&] { return m_Board.Pulses().size() == 2; })) << c.silence;
        EXPECT_EQ(m_Board.Coils(), 0) << c.silence;
        EXPECT_EQ(Times(kAllOff).size(), static_cast<size_t>(c.iOffWrites)) << c.silence;
        uiSilenced = m_Board.Counters().silenced;
    }
    // The board has the write before the driver has its answer and logs it.
    EXPECT_TRUE(WaitUntil(
        [&] { return doorlink_testing::ProcessLog(m_Root).find("开门信号关闭重发成功") != std::string::npos; }, kWaitMs));
}
