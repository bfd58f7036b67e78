// The transaction object's timers, passage, alarm and clock handling: the exchange as the process runs
// it with the user-interface application as a peer (module 120, which shows the mode set by service
// state), the door facade on a recording door unit (lamps, passage counts, door modes), recording reader
// units on the card-reader sides, and the internal queues of modules 22 and 23.
#include "TicketProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CardReaderTesting.h"
#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "GlbPcmTesting.h"
#include "InnerStatus.h"
#include "ModeManage.h"
#include "MsgApp.h"
#include "RecordingDoorUnit.h"
#include "RecordingTpuUnit.h"
#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"
#include "StartUp.h"
#include "StatusData.h"
#include "SyncClockBase.h"
#include "TicketUiTesting.h"

namespace {

// A clock object whose answers the test sets; it records what it was asked.
class CTestClock : public CSyncClockBase {
public:
    // Hands every pointer to the base class unchanged.
    CTestClock(CLogOper* pLog, PubOperLog* pOper, cStanderParamAnalysis* pStd, cSpecParamAnalysis* pSpec,
               cEnvParamAnalysis* pEnv, cErrorCode* pErr, IpcMsgFunc* pIpc, cStatusData* pStatus)
        : CSyncClockBase(pLog, pOper, pStd, pSpec, pEnv, pErr, pIpc, pStatus) {}
    // Records the call, then optionally writes CLOCK_DIFFERENCE to act as a synchronisation that
    // changed the clock state, and returns the result the test chose.
    int SyncTime(int iType) override {
        m_Calls.push_back("SyncTime(" + std::to_string(iType) + ")");
        if (m_iSetDifference >= 0) g_cStatusData.SetStValue(CLOCK_DIFFERENCE, static_cast<short>(m_iSetDifference));
        return m_iResult;
    }
    // Records the exact text it was given, so a test can see where the text was cut.
    int SetLocalTime(const char* pszLocalTime) override {
        m_Calls.push_back(std::string("SetLocalTime(") + pszLocalTime + ")");
        return m_iResult;
    }
    Lines m_Calls;
    int m_iResult = 0;
    int m_iSetDifference = -1;  // the clock difference a synchronisation leaves; -1: unchanged
};

}  // namespace

// Registers CTestClock with the factory under a name, so SetUp can create it through CreateObject
// like any other clock object.
QV_REGISTER_CLASS(CSyncClockFactory, CTestClock, "CTicketProcessTestClock");

namespace {

struct TicketProcessTest : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    std::unique_ptr<CUiModeWatch> m_pModes;
    CRecordingDoorUnit m_Door;
    std::unique_ptr<CDoorUnitInstall> m_pDoorInstall;
    CRecordingTpuUnit m_EntryUnit, m_ExitUnit;
    std::unique_ptr<CReaderSideStart> m_pEntry, m_pExit;
    // m_pClockObject owns the clock and m_pClock is a typed view of it. m_pSavedClock keeps the
    // global pointer so TearDown can put it back.
    std::unique_ptr<CSyncClockBase> m_pClockObject;
    CTestClock* m_pClock = nullptr;
    CSyncClockBase* m_pSavedClock = nullptr;
    // Declared last, so it is destroyed first, while the door, reader and clock objects it may use
    // still exist.
    CTicketProcess m_Process;

    void SetUp() override {
        SleBizRig::SetUp();
        m_Ui = StartPeer(MODULE_APPUI);
        Sync(*m_Sc);
        m_pModes.reset(new CUiModeWatch(*m_Ui));
        m_pDoorInstall.reset(new CDoorUnitInstall(&m_Door));
        m_pEntry.reset(new CReaderSideStart(g_EntryTpuApp, &m_EntryUnit));
        m_pExit.reset(new CReaderSideStart(g_ExitTpuApp, &m_ExitUnit));
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "3");
        // All these states start at 0, so service state 0 is the default for every case that does
        // not set it.
        for (SLE_ALL_STATE_ID id : {GATE_STATE, SENSOR_STATE, SERVICE_STATE, RUN_MODE, STATE_CHANNELE_MODE,
                                    MAINTENANCE_MODE, CLOCK_DIFFERENCE, RUN_STATE})
            g_cStatusData.SetStValue(id, 0);
        // A bidirectional channel allows passages in both directions.
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
        // Only the log and the status data are given; every other collaborator pointer is null.
        m_pClockObject.reset(CSyncClockFactory::Instance().CreateObject(
            "CTicketProcessTestClock", &g_LogOper, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            &g_cStatusData));
        ASSERT_NE(m_pClockObject, nullptr);
        // The static_cast holds because the factory name registered above creates a CTestClock.
        m_pClock = static_cast<CTestClock*>(m_pClockObject.get());
        m_pSavedClock = pstCSyncClockBase;
        // Every call in the code under test that goes through the global clock pointer now reaches
        // the test clock.
        pstCSyncClockBase = m_pClockObject.get();
        m_Process.InitTimer();
        // Clears everything that setup produced, so the first check sees only what the test
        // causes.
        Forget();
    }
    void TearDown() override {
        pstCSyncClockBase = m_pSavedClock;
        g_EntryTpuApp.DisableBusnessSign();
        g_ExitTpuApp.DisableBusnessSign();
        m_pEntry.reset();
        m_pExit.reset();
        m_pDoorInstall.reset();
        m_pModes.reset();
        if (m_Ui) m_Ui->Stop();
        g_SpecParam.Clear();
        SleBizRig::TearDown();
    }

    // Drains every recorder and queue, including the mode watch, module 23 and the module 22
    // posts, so later checks see only what follows.
    void Forget() {
        m_Door.ClearCalls();
        m_EntryUnit.ClearCalls();
        m_ExitUnit.ClearCalls();
        m_pModes->Flush();
        Share();
        Posted();
    }
    std::vector<int> Share() {
        std::vector<int> out;
        ST_INNER_COMM_MSG m;
        while (m_ShareReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &m, 0) > 0) out.push_back(m.iCmdCode);
        return out;
    }
    // The lamp calls at the door since Forget.
    Lines Lamps() {
        Lines out;
        for (const std::string& s : m_Door.Calls())
            if (s.rfind("CloseLamp", 0) == 0 || s.rfind("OpenLamp", 0) == 0) out.push_back(s);
        return out;
    }
    // Which mode the mode manager was asked for since Forget: "service" (a service state applied: the
    // display gets the mode), "alarm" (the readers paused for an intrusion), "ticket" (ticket processing:
    // a reader armed), "maintain" (maintenance close presentation) or "none".
    std::string Mode() {
        const std::vector<int> vecWords = m_pModes->Flush();
        const std::vector<int> vecShare = Share();
        const Lines vecDoor = m_Door.Calls();
        auto has = [&](const char* psz) {
            for (const std::string& s : vecDoor)
                if (s.rfind(psz, 0) == 0) return true;
            return false;
        };
        // Checked in this order, so a service state wins over an alarm, an alarm over an armed
        // reader, and that over maintenance. Mode drains what it reads, so a second call without
        // new activity returns "none".
        if (!vecWords.empty()) return "service";
        for (int i : vecShare)
            if (i == MSG_WD_PAUSE) return "alarm";
        for (const CRecordingTpuUnit* pUnit : {&m_EntryUnit, &m_ExitUnit})
            for (const std::string& s : pUnit->Calls())
                if (s == "PollCard") return "ticket";
        if (has("OpenCeilingWizard(6)")) return "maintain";
        return "none";
    }
    // Ticks the timers every 100 ms of driven time for iMs; the codes posted to module 22 meanwhile,
    // each with its first parameter.
    std::vector<std::pair<int, int>> Tick(int iMs) {
        std::vector<std::pair<int, int>> out;
        // Time passes in whole 100 ms ticks, so Tick(150) runs 2 ticks, or 200 ms.
        for (int t = 0; t < iMs; t += 100) {
            m_Clock.Advance(100);
            // Timers expire only here, on the tick, and whatever they send goes to module 22,
            // where Posted reads it.
            m_Process.OnTimer(g_InnerBizComm);
            for (const SleBizPost& p : Posted()) out.push_back({p.iCode, p.aiParam[0]});
        }
        return out;
    }
    static ST_INNER_COMM_MSG Msg() {
        ST_INNER_COMM_MSG m;
        // Zeroing the whole message leaves all parameters at 0 and the payload full of zero bytes.
        memset(&m, 0, sizeof m);
        return m;
    }
    static ST_INNER_COMM_MSG SyncMsg(int iKind, const std::string& strText) {
        ST_INNER_COMM_MSG m = Msg();
        m.iParam0 = iKind;
        // No terminator is copied. A shorter text ends at the zero bytes that Msg left, but a text
        // of the full payload size has no terminator at all.
        memcpy(m.szParamData, strText.data(), strText.size());
        m.iAppendArgLen = static_cast<unsigned>(strText.size());
        return m;
    }
};

typedef std::vector<std::pair<int, int>> Posts;

}  // namespace

// For each timer, ticks before its time must post nothing, one tick within the next 200 ms posts
// its expiry once, and 5000 ms more must post nothing again.
TEST_F(TicketProcessTest, TimersExpireOnceOnTheMainThreadTick) {
    struct Case {
        int iIndex;
        int iBeforeMs;  // ticks with nothing expected
        Posts expiry;   // then, within the next 200 ms
    } cases[] = {
        {0, 3000, {{MSG_TIMER_RETURN_MAINPAGE, 0}}},
        {1, 1000, {{MSG_BIZ_TICKETBOX_CHANGE_NOTIFY, 0}}},
        {2, 100000, {{MSG_RETURN_TICKET_UI, 0}}},
        {3, 120000, {{MSG_CHECK_LOGIN_STATUS, 0}}},
        {4, 3000, {{MSG_WD_TICKET_REJECT, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iIndex);
        // The box status is set to 1 before every case, so a case can tell which expiry changes
        // it.
        g_cInnerStatus.SetInnerValue(CHANGE_BOX_STATUS, 1);
        EXPECT_EQ(m_Process.ResetTimer(c.iIndex), 1);
        EXPECT_EQ(Tick(c.iBeforeMs), Posts{});
        EXPECT_EQ(Tick(200), c.expiry);
        EXPECT_EQ(Tick(5000), Posts{}) << "once only";
        // Only the expiry of timer 2 sets the box status back to 0.
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(CHANGE_BOX_STATUS), c.iIndex == 2 ? 0 : 1);
    }
    g_cInnerStatus.SetInnerValue(CHANGE_BOX_STATUS, 0);
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("定时任务 获取票箱变化通知"), std::string::npos);
    EXPECT_NE(strLog.find("回收单元卡已投入，超时退卡"), std::string::npos);
}

TEST_F(TicketProcessTest, TimerStoppedReArmedAndOutOfRange) {
    EXPECT_EQ(m_Process.ResetTimer(0), 1);
    Tick(2000);
    // Stopping the timer 2000 ms into its 3000 ms means it never expires, even after 5000 ms more.
    EXPECT_EQ(m_Process.StopTimer(0), 1);  // a new transaction within the 3 s
    EXPECT_EQ(Tick(5000), Posts{});

    EXPECT_EQ(m_Process.ResetTimer(0), 1);
    Tick(2000);
    // Re-arming at 2000 ms restarts the 3000 ms from now: 2000 ms later nothing has fired, and the
    // expiry comes within the next 1200 ms.
    EXPECT_EQ(m_Process.ResetTimer(0), 1);  // re-armed from now
    EXPECT_EQ(Tick(2000), Posts{});
    EXPECT_EQ(Tick(1200), (Posts{{MSG_TIMER_RETURN_MAINPAGE, 0}}));

    // Indices outside the five timers are refused with 0 by both calls and start nothing.
    for (int i : {5, -1}) {
        EXPECT_EQ(m_Process.ResetTimer(i), 0);
        EXPECT_EQ(m_Process.StopTimer(i), 0);
    }
    EXPECT_EQ(Tick(130000), Posts{}) << "nothing started, nothing expires";
}

TEST_F(TicketProcessTest, OpenDoorEndpointIsModule19) {
    ASSERT_EQ(m_Process.InitOpenDoorComm(), 1);
    CInnerComm reader;
    // Binds a reader as module 19 on the same marker, so it receives what the open-door endpoint
    // sends.
    ASSERT_EQ(reader.Init(reader.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT), 0);
    EXPECT_EQ(m_Process.m_OpenDoorInnerComm.SendMsg(SLE_INNER_MODULE_ID_GLBPCM_UNIT, MSG_ENTRY_OPENDOOR, 0, 0, 0,
                                                    0, 0, 0, 0, nullptr),
              0);
    ST_INNER_COMM_MSG m;
    ASSERT_GT(reader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_GLBPCM_UNIT, &m, 0), 0);
    EXPECT_EQ(m.iCmdCode, MSG_ENTRY_OPENDOOR);
    // The source field carries module 19, the same id the message was sent to.
    EXPECT_EQ(m.iSrcModuleId, SLE_INNER_MODULE_ID_GLBPCM_UNIT);
}

TEST_F(TicketProcessTest, OpenDoorEndpointFailuresAreLogged) {
    // The marker file cannot be made: a file stands where its folder belongs. The other markers are
    // kept aside, not removed: a new marker taking a freed inode would get the key of their queue.
    const std::string strMarkers = m_Root.Afc("Run/Res/TmpFiles");
    std::filesystem::rename(strMarkers, strMarkers + ".kept");
    m_Root.WriteFile("/data/Afc/Run/Res/TmpFiles", "a file where the marker folder belongs");
    // Getting the key fails, so InitOpenDoorComm returns 0 and the endpoint stays unbound.
    EXPECT_EQ(m_Process.InitOpenDoorComm(), 0);
    EXPECT_NE(Log().find("m_OpenDoorInnerComm获取iOpenDoorKey失败"), std::string::npos);
    EXPECT_FALSE(m_Process.m_OpenDoorInnerComm.IsBound());
    std::filesystem::remove(strMarkers);
    std::filesystem::rename(strMarkers + ".kept", strMarkers);

    // The key is there, but the queue table has no room for its queue.
    for (int iKey = 0x7E000000; MsgInit(iKey) >= 0; ++iKey) {
    }
    // The loop above left the queue table full, so the key is obtained but binding the queue
    // fails.
    EXPECT_EQ(m_Process.InitOpenDoorComm(), 0);
    EXPECT_NE(Log().find("m_OpenDoorInnerComm 初始化失败 ["), std::string::npos);
    EXPECT_FALSE(m_Process.m_OpenDoorInnerComm.IsBound());
}

TEST_F(TicketProcessTest, Passages) {
    struct Case {
        const char* pszName;
        bool bEntry;
        int iService;
        int iEntryLeft, iExitLeft;  // passages still authorised at the door
        Lines vecLamps;
        const char* pszMode;
    } cases[] = {
        {"entry, one still authorised", true, 0, 1, 0, {"CloseLamp(0)", "CloseLamp(1)"}, "none"},
        {"entry, none left", true, 0, 0, 0, {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"}, "ticket"},
        {"entry, none left, warning", true, 1, 0, 0, {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"}, "ticket"},
        {"entry in maintenance close", true, 4, 0, 0, {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"}, "service"},
        {"exit in maintenance close", false, 4, 0, 0, {}, "none"},
        {"exit, one still authorised", false, 0, 0, 1, {"CloseLamp(0)", "CloseLamp(1)"}, "none"},
        {"exit, none left", false, 0, 0, 0, {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"}, "ticket"},
        {"exit, none left, paused", false, 2, 0, 0, {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"}, "service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(c.iService));
        // The counts are passed exit first, then entry.
        m_Door.SetChannelStatus(false, static_cast<unsigned char>(c.iExitLeft),
                                static_cast<unsigned char>(c.iEntryLeft));
        Forget();
        // Entry with one passage still authorised turns off lamps 0 and 1 only. With none left it
        // also turns off lamp 2 and arms a reader ("ticket"), unless a paused or maintenance-close
        // state applies that state instead ("service").
        EXPECT_EQ(c.bEntry ? m_Process.OnPcmPassengerEntry(Msg()) : m_Process.OnPcmPassengerExit(Msg()), 1);
        EXPECT_EQ(Lamps(), c.vecLamps);
        EXPECT_EQ(Mode(), c.pszMode);
    }
    const std::string strLog = Log();
    for (const char* psz : {"OnPcmPassengerEntry begin", "OnPcmPassengerEntry over",
                            "ModeManage.SetTicketProcess begin", "ModeManage.SetTicketProcess end", "已进入维修状态"})
        EXPECT_NE(strLog.find(psz), std::string::npos) << psz;
}

// The same passages with the counts at the door-unit simulator: the register driver in the door facade
// reads them from the unit, and its writes of the light register show which lamps went off.
struct TicketProcessDoorTest : TicketProcessTest, GlbPcmRigParts {
    void SetUp() override {
        TicketProcessTest::SetUp();
        // If the base SetUp failed, the door parts are not started on top of a half-built fixture.
        if (HasFatalFailure()) return;
        m_pRoot = &m_Root;
        GlbPcmRigParts::m_pClock = &m_Clock;
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1);  // the monitor stays off the link until started
        ASSERT_TRUE(m_Sim.StartPty());
        StartDoor(m_Sim.PtyPath());
        m_pDoorInstall.reset();  // ends first: it puts back the unit that was there before it
        // Installs the real door facade driver, which talks to the simulator over the
        // pseudo-terminal.
        m_pDoorInstall.reset(new CDoorUnitInstall(m_pDoor.get()));
        LetMonitorRun();
    }
    void TearDown() override {
        // The install ends before the door parts stop, so the facade never points at a stopped
        // driver.
        m_pDoorInstall.reset();
        StopAll();
        TicketProcessTest::TearDown();
    }
    // The values written to the light register since the simulator's requests were last cleared.
    std::vector<uint32_t> LightWrites() const {
        std::vector<uint32_t> out;
        for (const doord::DoorRequest& r : m_Sim.Requests())
            if (r.cmd == doord::kCmdWrite)
                for (const doord::RegisterValue& v : r.regs)
                    if (v.reg == REGISTER_AUXO) out.push_back(v.value);
        return out;
    }
};

TEST_F(TicketProcessDoorTest, PassagesCountedAtTheDoorUnit) {
    struct Case {
        const char* pszName;
        bool bEntry;
        int iService;
        int iLeft;       // passages still authorised at the unit on the passage's side
        size_t uiLamps;  // lamps switched off: red, blue (and green)
        const char* pszMode;
    } cases[] = {
        {"entry, one still authorised", true, 0, 1, 2, "none"},
        {"entry, none left", true, 0, 0, 3, "ticket"},
        {"exit, two still authorised", false, 0, 2, 2, "none"},
        {"exit, none left", false, 0, 0, 3, "ticket"},
        {"exit in maintenance close", false, 4, 0, 0, "none"},
        {"entry in maintenance close", true, 4, 0, 3, "service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Sets the count at the simulated unit; Settle waits until the facade has read it.
        Sim(std::string("count ") + (c.bEntry ? "entry " : "exit ") + std::to_string(c.iLeft));
        ASSERT_TRUE(Settle());
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(c.iService));
        // Clears earlier requests, so LightWrites sees only the writes caused by this passage.
        m_Sim.ClearRequests();
        Forget();
        EXPECT_EQ(c.bEntry ? m_Process.OnPcmPassengerEntry(Msg()) : m_Process.OnPcmPassengerExit(Msg()), 1);
        const std::vector<uint32_t> vecLights = LightWrites();
        EXPECT_EQ(Mode(), c.pszMode);
        // The lamps go off first, in the order red, blue, green; the mode step may write more after.
        ASSERT_GE(vecLights.size(), c.uiLamps);
        // With no mode step, the writes are exactly the lamp writes.
        if (std::string(c.pszMode) == "none") {
            EXPECT_EQ(vecLights.size(), c.uiLamps);
        }
        // The masks build up: after the first write red must be off, after the second red and
        // blue, and after the third red, blue and green.
        const uint32_t kOff[] = {AUXO_RED_LAMP, AUXO_RED_LAMP | AUXO_BLUE_LAMP,
                                 AUXO_RED_LAMP | AUXO_BLUE_LAMP | AUXO_GREEN_LAMP};
        for (size_t i = 0; i < c.uiLamps; ++i) EXPECT_EQ(vecLights[i] & kOff[i], 0u) << i;
    }
}

TEST_F(TicketProcessTest, DirectionChangeAndPassageWithoutTicket) {
    for (int iService : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(iService);
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(iService));
        Forget();
        EXPECT_EQ(m_Process.OnPcmDoorDirChanged(Msg()), 1);
        // Only service states 0 and 1 arm a reader after a direction change; states 2, 4 and 6
        // leave the mode alone.
        EXPECT_EQ(Mode(), iService <= 1 ? "ticket" : "none");
    }
    Forget();
    EXPECT_EQ(m_Process.OnPcmPassNoTicket(Msg()), 1);
    EXPECT_EQ(Mode(), "none");
    // A passage without a ticket makes no call to the door at all.
    EXPECT_TRUE(m_Door.Calls().empty());
}

TEST_F(TicketProcessTest, IntrusionAlarm) {
    struct Case {
        const char* pszName;
        int iService;
        bool bEntryBusy, bExitBusy;
        const char* pszMode;
        const char* pszLog;
    } cases[] = {
        {"normal", 0, false, false, "alarm", "乘客闯入闸门"},
        {"warning", 1, false, false, "alarm", nullptr},
        {"entry side in a transaction", 0, true, false, "none", "业务中，不处理警报状态"},
        {"exit side in a transaction", 0, false, true, "none", nullptr},
        {"maintenance close", 4, false, false, "none", "已进入维修状态，不处理警报状态"},
        {"pause", 2, false, false, "none", nullptr},
        {"halt", 6, false, false, "none", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(c.iService));
        // The busy flags stand for a transaction in progress on each reader side; each case sets
        // both sides.
        c.bEntryBusy ? g_EntryTpuApp.EnableBusnessSign() : g_EntryTpuApp.DisableBusnessSign();
        c.bExitBusy ? g_ExitTpuApp.EnableBusnessSign() : g_ExitTpuApp.DisableBusnessSign();
        Forget();
        EXPECT_EQ(m_Process.OnPcmBreakAlarm(Msg()), 1);
        EXPECT_EQ(Mode(), c.pszMode);
        if (c.pszLog) {
            EXPECT_NE(Log().find(c.pszLog), std::string::npos) << c.pszLog;
        }
    }
}

TEST_F(TicketProcessTest, IntrusionAlarmEnds) {
    struct Case {
        const char* pszName;
        int iService;
        bool bBusy;
        bool bResult;
        Lines vecLamps;
        const char* pszMode;
    } cases[] = {
        {"maintenance close", 4, false, true, {}, "maintain"},
        {"normal", 0, false, true, {"CloseLamp(0)", "CloseLamp(1)"}, "ticket"},
        {"pause", 2, false, false, {"CloseLamp(0)", "CloseLamp(1)"}, "service"},
        {"entry side in a transaction", 0, true, true, {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(c.iService));
        c.bBusy ? g_EntryTpuApp.EnableBusnessSign() : g_EntryTpuApp.DisableBusnessSign();
        Forget();
        // The int result is compared with the bool, so 1 is expected for true and 0 for false.
        EXPECT_EQ(m_Process.OnPcmBreakCancel(Msg()), c.bResult);
        EXPECT_EQ(Lamps(), c.vecLamps);
        EXPECT_EQ(Mode(), c.pszMode);
    }
    EXPECT_NE(Log().find("OnPcmBreakCancel end"), std::string::npos);
}

TEST_F(TicketProcessTest, ReturnToMainPage) {
    for (int iService : {0, 3}) {
        SCOPED_TRACE(iService);
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(iService));
        Forget();
        // Only service state 0 returns 1 and arms a reader. State 3 returns 0 and reapplies the
        // service state, and the lamps go on either way.
        EXPECT_EQ(m_Process.OnTimerReturnMainPage(Msg()), iService == 0);
        EXPECT_EQ(Lamps(), (Lines{"OpenLamp(1)", "OpenLamp(0)"}));
        // The empty light value is two zero bytes: the unit reads two, none beyond the value.
        const std::vector<unsigned int> vecValues = m_Door.LampValues();
        ASSERT_GE(vecValues.size(), 2u);
        EXPECT_EQ(std::vector<unsigned int>(vecValues.end() - 2, vecValues.end()), (std::vector<unsigned int>{0, 0}));
        EXPECT_EQ(Mode(), iService == 0 ? "ticket" : "service");
    }
}

TEST_F(TicketProcessTest, ClockSynchronisation) {
    std::string strLong(INNER_COMM_PAYLOAD_SIZE, '2');  // no terminator anywhere
    struct Case {
        const char* pszName;
        int iKind;
        std::string strText;
        int iClockResult;
        // A value other than -1 is what the test clock's SyncTime writes to CLOCK_DIFFERENCE.
        int iDifferenceAfter;  // -1: unchanged
        int iResult;
        Lines vecClock;
        // The number of mode recomputations posted: one when a synchronisation fails or changes
        // the clock difference, none otherwise.
        int iModePosts;
    } cases[] = {
        {"manual, empty", 5, "", 0, -1, 0, {}, 1},
        {"manual", 5, "20240501120000", 0, -1, 1, {"SetLocalTime(20240501120000)"}, 0},
        {"manual, terminated early", 5, std::string("20240501120000\0zz", 17), 0, -1, 1,
         {"SetLocalTime(20240501120000)"}, 0},
        {"manual, not a time", 5, "2024050112000x", 0, -1, 0, {}, 1},
        {"manual, 15 digits", 5, "202405011200001", 0, -1, 0, {}, 1},
        {"manual, no terminator", 5, strLong, 0, -1, 0, {}, 1},
        {"manual, clock refuses", 5, "20240501120000", -1, -1, 0, {"SetLocalTime(20240501120000)"}, 1},
        {"run start, unchanged", 1, "", 0, -1, 1, {"SyncTime(1)"}, 0},
        {"run start, changed", 1, "", 0, CLOCK_DIFFERENCE_FAULT, 1, {"SyncTime(1)"}, 1},
        {"run start, failing", 1, "", -1, -1, 0, {"SyncTime(1)"}, 1},
        {"forced, failing", 4, "", -1, -1, 0, {"SyncTime(4)"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The difference starts at normal in every case, so a case that sets it to the fault value
        // shows up as a change.
        g_cStatusData.SetStValue(CLOCK_DIFFERENCE, CLOCK_DIFFERENCE_NORMAL);
        m_pClock->m_Calls.clear();
        m_pClock->m_iResult = c.iClockResult;
        m_pClock->m_iSetDifference = c.iDifferenceAfter;
        Forget();
        EXPECT_EQ(m_Process.OnSyncClock(SyncMsg(c.iKind, c.strText)), c.iResult);
        EXPECT_EQ(m_pClock->m_Calls, c.vecClock);
        // Expects exactly iModePosts copies of MSG_MODE_PROCESS, with no parameters and no text.
        EXPECT_EQ(Posted(), std::vector<SleBizPost>(c.iModePosts, SleBizPost{MSG_MODE_PROCESS, {}, ""}));
    }
    const std::string strLog = Log();
    for (const char* psz : {"时钟同步前时钟状态CLOCK_DIFFERENCE=[0]", "手动时钟同步失败，模式计算",
                            "时钟同步失败，模式计算", "时钟同步后时钟状态改变CLOCK_DIFFERENCE=[2]，模式计算"})
        EXPECT_NE(strLog.find(psz), std::string::npos) << psz;

    // With no clock object, both the run-start and the manual kinds return 1, without calling a
    // clock and without posting anything. TearDown restores the saved pointer.
    pstCSyncClockBase = nullptr;  // no clock object: nothing happens
    m_pClock->m_Calls.clear();
    EXPECT_EQ(m_Process.OnSyncClock(SyncMsg(1, "")), 1);
    EXPECT_EQ(m_Process.OnSyncClock(SyncMsg(5, "")), 1);
    EXPECT_TRUE(m_pClock->m_Calls.empty());
    EXPECT_TRUE(Posted().empty());
}

TEST_F(TicketProcessTest, LastPassageRedrawOnlyLogs) {
    // The saved state is still all zeros here, and this logs only the passage line.
    m_Process.ShowLastbusinessUi();
    EXPECT_NE(Log().find("]已经通过了"), std::string::npos);
    m_Process.m_stSaveLastBusinessUi.iChangeType = 1;
    m_Process.m_stSaveLastBusinessUi.CardType = 3;
    memcpy(m_Process.m_stSaveLastBusinessUi.szExpiredDate, "20301231X", 9);  // unterminated: bounded
    // The frames received so far, so that one extra frame can be told apart from anything sent
    // earlier.
    const size_t uiFrames = m_Ui->Received().size();
    m_Process.ShowLastbusinessUi();
    EXPECT_NE(Log().find("]ShowLastbusinessUi 3"), std::string::npos);
    // The redraw shows no text on the display; the single extra frame is the mode watch's own
    // notice.
    EXPECT_TRUE(m_pModes->FlushTexts().empty());
    EXPECT_EQ(m_Ui->Received().size(), uiFrames + 1) << "only the watch's own notice";
}
