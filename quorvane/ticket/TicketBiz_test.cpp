// The ticket business thread: messages posted to module 22 and what the thread makes of them, with the
// exchange as the process runs it (the user-interface application as a peer, module 120), the real
// status tables and mode calculation (seen as the device status list it posts to module 23), the door
// facade on a recording door unit or on the door-unit simulator, the card-reader sides on recording
// units, a recording run control and a recording reader business object made by class name.
#include "TicketBiz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CardReaderTesting.h"
#include "DataProcess.h"
#include "DioApp.h"
#include "EntryTpuApp.h"
#include "Execute.h"
#include "ExitTpuApp.h"
#include "GlbPcmTesting.h"
#include "InnerStatus.h"
#include "ModeManage.h"
#include "IpcMsg.h"
#include "MsgApp.h"
#include "RecordingDoorUnit.h"
#include "RecordingTpuUnit.h"
#include "RunControl.h"
#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"
#include "StartUp.h"
#include "StatusData.h"
#include "TpuBiz.h"

namespace {

typedef std::vector<std::string> Calls;

// Run control that notes the commands it gets.
class CRecordingRunControl : public CRunControl {
  public:
    CRecordingRunControl() : CRunControl(nullptr) {}
    // Run inside the next command, on the thread that handles it (a stop run control orders).
    std::function<void()> fnInCommand;
    void DealRunControlCmd(int iRunCmd, int iOperSource) override {
        Note("DealRunControlCmd(" + std::to_string(iRunCmd) + "," + std::to_string(iOperSource) + ")");
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            fn.swap(fnInCommand);
        }
        if (fn) fn();
    }
    void DealRunMode(int iRunMode, int iOperSource) override {
        Note("DealRunMode(" + std::to_string(iRunMode) + "," + std::to_string(iOperSource) + ")");
    }
    void DealRunModeNotify(int iRunMode, unsigned char* szStation, int iDelayTime, int iOperSource) override {
        Note("DealRunModeNotify(" + std::to_string(iRunMode) + "," + reinterpret_cast<char*>(szStation) +
             "," + std::to_string(iDelayTime) + "," + std::to_string(iOperSource) + ")");
    }
    Calls Take() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Calls out;
        out.swap(m_Calls);
        return out;
    }

  private:
    void Note(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(s);
    }
    std::mutex m_Mutex;
    Calls m_Calls;
};

// The reader business object the process configuration would name: notes each resynchronisation
// ("161,entry,1,1,20260102") and answers what the test set for that reader type.
std::mutex g_ResyncMutex;
Calls g_ResyncCalls;
std::map<int, int> g_ResyncResults;

class CRecordingTpuBiz : public CTpuBiz {
  public:
    CRecordingTpuBiz(CLogOper* pLog, PubSleDb* pDb) : CTpuBiz(pLog, pDb) {}
    int TpuStartupSequence(READER_TYPE emReaderType, CTpuApp* pstTpuApp, unsigned char ucReaderPlace,
                           unsigned char ucAntennaConfig, char* pBizDate) override {
        const char* pszApp = pstTpuApp == &g_EntryTpuApp  ? "entry"
                             : pstTpuApp == &g_ExitTpuApp ? "exit"
                                                          : "?";
        std::lock_guard<std::mutex> lock(g_ResyncMutex);
        g_ResyncCalls.push_back(std::to_string(emReaderType) + "," + pszApp + "," +
                                std::to_string(ucReaderPlace) + "," + std::to_string(ucAntennaConfig) + "," +
                                pBizDate);
        return g_ResyncResults[emReaderType];
    }
    using CTpuBiz::TpuStartupSequence;
};

}  // namespace

QV_REGISTER_CLASS(CTpuBizFactory, CRecordingTpuBiz, "CTicketBizTestTpuBiz");

namespace {

// A code no table holds: its handling marks that everything posted before it was handled.
const int kMarker = 0x7A5A;

struct TicketBizTest : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    CRecordingDoorUnit m_Door;
    std::unique_ptr<CDoorUnitInstall> m_pDoorInstall;
    CRecordingTpuUnit m_EntryUnit, m_ExitUnit;
    std::unique_ptr<CReaderSideStart> m_pEntry, m_pExit;
    CRecordingRunControl m_RunControl;
    CRunControl* m_pSavedRunControl = nullptr;
    std::unique_ptr<CTpuBiz> m_pTpuBiz;
    CTpuBiz* m_pSavedTpuBiz = nullptr;
    std::unique_ptr<CTicketBiz> m_pBiz;
    size_t m_uiUiSeen = 0;

    void SetUp() override {
        SleBizRig::SetUp();
        m_Ui = StartPeer(MODULE_APPUI);
        InstallDoor();
        m_pEntry.reset(new CReaderSideStart(g_EntryTpuApp, &m_EntryUnit));
        m_pExit.reset(new CReaderSideStart(g_ExitTpuApp, &m_ExitUnit));
        m_pSavedRunControl = pRunControl;
        pRunControl = &m_RunControl;
        m_pTpuBiz.reset(
            CTpuBizFactory::Instance().CreateObject("CTicketBizTestTpuBiz", &g_LogOper, &g_cPubSleDb));
        ASSERT_NE(m_pTpuBiz, nullptr);
        m_pSavedTpuBiz = pstTpuBiz;
        pstTpuBiz = m_pTpuBiz.get();
        for (SLE_ALL_STATE_ID id : {SERVICE_STATE, RUN_MODE, STATE_CHANNELE_MODE,
                                    MAINTAIN_DOOR_SYNTHETIC_STATE, LOGIN_STATE, MAINTENANCE_MODE})
            g_cStatusData.SetStValue(id, 0);
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
        for (int iCode :
             {TEST_MODE, DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT, AIST_STATUS, TPU_DOWNLOADING})
            g_cInnerStatus.SetInnerValue(iCode, 0);
        {
            std::lock_guard<std::mutex> lock(g_ResyncMutex);
            g_ResyncCalls.clear();
            g_ResyncResults.clear();
        }
        g_bFoundTicket = false;
        Sync(*m_Sc);
        Posted();  // what the set-up queued for module 22 is not the thread's
        m_pBiz.reset(new CTicketBiz());
        ASSERT_EQ(m_pBiz->Init(), 1);
        // The worker's first cycle logs its duties: done before the tests read the log.
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return m_pBiz->m_TicketProcess.DealCycleCount() > 0; },
                                                 kRealMs));
        Marker();
        Forget();
    }
    void TearDown() override {
        if (m_pBiz) {
            m_pBiz->StopThread();
            // Each stop in force holds every reader of the process stopped: ended with the object, so
            // that the next test's readers may be armed.
            m_pBiz->EndStopsForTest();
        }
        m_pBiz.reset();
        pstTpuBiz = m_pSavedTpuBiz;
        pRunControl = m_pSavedRunControl;
        g_EntryTpuApp.DisableBusnessSign();
        g_ExitTpuApp.DisableBusnessSign();
        m_pEntry.reset();
        m_pExit.reset();
        m_pDoorInstall.reset();
        if (m_Ui) m_Ui->Stop();
        for (int iCode :
             {TEST_MODE, DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT, AIST_STATUS, TPU_DOWNLOADING})
            g_cInnerStatus.SetInnerValue(iCode, 0);
        g_SpecParam.Clear();
        SleBizRig::TearDown();
    }
    virtual void InstallDoor() { m_pDoorInstall.reset(new CDoorUnitInstall(&m_Door)); }

    std::string ProcessLog() const {
        return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log"));
    }
    static std::string HandledLine(int iCode) {
        char sz[64];
        snprintf(sz, sizeof sz, "TicketBiz->stMsg.iCmdCode = %04X\n", static_cast<unsigned>(iCode));
        return sz;
    }
    static int Count(const std::string& strText, const std::string& strWhat) {
        int n = 0;
        for (size_t at = strText.find(strWhat); at != std::string::npos; at = strText.find(strWhat, at + 1))
            ++n;
        return n;
    }
    // How many times the thread has taken that code.
    int Handled(int iCode) const { return Count(ProcessLog(), HandledLine(iCode)); }
    // Waits until the thread has taken the code n times in all.
    bool WaitHandled(int iCode, int n) const {
        return platform::testing::WaitUntil([&] { return Handled(iCode) >= n; }, kRealMs);
    }
    // Returns once everything queued for the thread so far has been handled.
    void Marker() {
        const int n = Handled(kMarker);
        ASSERT_EQ(
            g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, kMarker, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);
        ASSERT_TRUE(WaitHandled(kMarker, n + 1));
    }
    // Posts one message to module 22 as any sender does and returns once it has been handled, with the
    // log lines it wrote (its own taking line first).
    std::string Handle(int iCode, int iParam0 = 0, int iParam1 = 0, const std::string& strData = "") {
        const std::string strBefore = ProcessLog();
        const int n = Count(strBefore, HandledLine(iCode));
        EXPECT_EQ(g_InnerBizComm.SendMsg(
                      SLE_INNER_MODULE_ID_TICKETBIZ, iCode, iParam0, iParam1, 0, 0, 0, 0,
                      static_cast<unsigned>(strData.size()),
                      strData.empty() ? nullptr : reinterpret_cast<const unsigned char*>(strData.data())),
                  0);
        EXPECT_TRUE(WaitHandled(iCode, n + 1)) << std::hex << iCode;
        Marker();
        const std::string strAll = ProcessLog();
        std::string strNew = strAll.substr(std::min(strBefore.size(), strAll.size()));
        const size_t uiTaken = strNew.find(HandledLine(iCode));
        if (uiTaken != std::string::npos) strNew = strNew.substr(strNew.rfind('\n', uiTaken) + 1);
        const size_t uiMarker = strNew.find(HandledLine(kMarker));
        if (uiMarker != std::string::npos) strNew = strNew.substr(0, strNew.rfind('\n', uiMarker) + 1);
        return strNew;
    }
    static int Lines(const std::string& strText) { return Count(strText, "\n"); }

    // Door calls, run-control commands, display notices and calculations forgotten.
    void Forget() {
        m_Door.ClearCalls();
        m_RunControl.Take();
        ModeCalcs();
        m_uiUiSeen = m_Ui->Received().size();
    }
    // The ticket-transaction notices the display received since the last call.
    Calls TxnNotices() {
        Calls out;
        const std::vector<CPeerFrame> vecAll = m_Ui->Received();
        for (size_t i = m_uiUiSeen; i < vecAll.size(); ++i)
            if (vecAll[i].iNetFlag == VUR_NET_FLAG_ENQ && vecAll[i].iCmd == MSG_APPUI_TICKET_TXN_NOTIFY)
                out.push_back(vecAll[i].strPayload);
        m_uiUiSeen = vecAll.size();
        return out;
    }
    bool WaitTxnNotices(size_t n, Calls* pOut) {
        Calls all;
        const bool bOk = platform::testing::WaitUntil(
            [&] {
                for (const std::string& s : TxnNotices()) all.push_back(s);
                return all.size() >= n;
            },
            kRealMs);
        *pOut = all;
        return bOk;
    }
    // Moves the main thread's timer tick on by iMs of driven time, handling each expiry before the next.
    void Tick(int iMs) {
        for (int t = 0; t < iMs; t += 100) {
            m_Clock.Advance(100);
            m_pBiz->m_TicketProcess.OnTimer(m_pBiz->m_InnerComm);
            Marker();
        }
    }
};

}  // namespace

// Every code of the table that only commands run control or the mode calculation, or is ignored, or is
// not a code of module 22 at all.
TEST_F(TicketBizTest, RunControlModeAndIgnoredCodes) {
    struct Case {
        int iCode;
        int iParam0, iParam1;
        std::string strData;
        Calls runControl;
        int iCalculations;
        bool bUnknown;
        bool bOnlyTakingLine;  // nothing logged but the line of its taking
    } cases[] = {
        {MSG_RUN_CONTROL, RUN_START, 0, "", {"DealRunControlCmd(259,0)"}, 0, false, false},
        {MSG_RUN_CONTROL, RUN_END, 3, "", {"DealRunControlCmd(260,0)"}, 0, false, false},
        {RUN_MODE_CMD, 513, 0, "", {"DealRunMode(513,0)"}, 1, false, false},
        {MSG_RUN_MODE_NOTIFY, 2, 5, "02010000", {"DealRunModeNotify(2,02010000,5,0)"}, 0, false, false},
        {MSG_MODE_PROCESS, 0, 0, "", {}, 1, false, false},
        {MSG_ENTRYTPU_NOTIFY_STATUS, 0, 0, "", {}, 1, false, false},
        {MSG_EXITTPU_NOTIFY_STATUS, 0, 0, "", {}, 1, false, false},
        {MSG_PCM_NOTIFY_STATUS, 0, 0, "", {}, 1, false, false},
        {MSG_DIO_NOTIFY_STATUS, 0, 0, "", {}, 0, false, false},
        {MSG_PARAM_UPDATE, 0, 0, "", {}, 0, false, true},
        {HOURS_24_SETUP, 0, 0, "", {}, 0, false, true},
        {AUTORUN_PARAM_USE_CONTROL, 0, 0, "", {}, 0, false, true},
        {CHANGE_DATA_INIT_TPU, 0, 0, "", {}, 0, false, true},
        {MSG_WD_TICKET_REJECT, 1, 0, "", {}, 0, false, true},
        {MSG_TIMER_AR, 0, 0, "", {}, 0, false, true},
        {MSG_BIZ_INQUIRE_ILLEGALITY_TICKETBOX, 0, 0, "", {}, 0, false, true},
        {MSG_IPC_TO_INNER, 0, 0, "", {}, 0, true, false},
        {MSG_ENTRY_OPENDOOR, 0, 0, "", {}, 0, true, false},
        {MSG_EXIT_OPENDOOR, 0, 0, "", {}, 0, true, false},
        {MSG_PCM_CHANNEL_STATE_NOTIFY, 0, 0, "", {}, 0, true, false},
        {MSG_DISABLE_POLL_CARD, 0, 0, "", {}, 0, true, false},
        {-5, 0, 0, "", {}, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iCode);
        Forget();
        const std::string strLog = Handle(c.iCode, c.iParam0, c.iParam1, c.strData);
        EXPECT_EQ(m_RunControl.Take(), c.runControl);
        EXPECT_EQ(ModeCalcs(), c.iCalculations);
        EXPECT_EQ(strLog.find("未知消息 ") != std::string::npos, c.bUnknown) << strLog;
        if (c.bOnlyTakingLine) {
            EXPECT_EQ(Lines(strLog), 1) << strLog;
        }
    }
    EXPECT_NE(ProcessLog().find("维修/乘客的模式未切换，不需要进行切换或者模式计算"), std::string::npos);

    // Without a run-control object the three run-control codes are dropped with their line.
    pRunControl = nullptr;
    for (int iCode : {MSG_RUN_CONTROL, RUN_MODE_CMD, MSG_RUN_MODE_NOTIFY}) {
        SCOPED_TRACE(iCode);
        const std::string strLog = Handle(iCode, RUN_START);
        char szLine[128];
        snprintf(szLine, sizeof szLine, "] 运行控制命令实例获取失败，检查loki配置文件 [0x%04X]", iCode);
        EXPECT_NE(strLog.find(szLine), std::string::npos) << strLog;
        EXPECT_EQ(ModeCalcs(), 0);
    }
    EXPECT_EQ(m_RunControl.Take(), Calls{});
}

TEST_F(TicketBizTest, StatusMessages) {
    // Start-up done: the passage direction from the device-specific parameters.
    g_SpecParam.SetSpecParamValue(AG_TYPE_SETUP, "1");
    Handle(INITLIZE_DONE);
    EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION), CHANNELE_MODE_EXIT_DIR);
    // Without the parameter the direction is kept.
    g_SpecParam.Clear();
    Handle(INITLIZE_DONE);
    EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION), CHANNELE_MODE_EXIT_DIR);

    Handle(SET_STATUS, MAINTAIN_DOOR_SYNTHETIC_STATE, 1);
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTAIN_DOOR_SYNTHETIC_STATE), 1);

    Handle(SET_INNER_STATUS, WD_TEST_STATE, 5);  // not the test mode: the door is left alone
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(WD_TEST_STATE), 5);
    EXPECT_EQ(m_Door.Calls(), Calls{});

    for (int iCode : {TEST_MODE, DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT})
        g_cInnerStatus.SetInnerValue(iCode, 4);
    Handle(LOGIN_STATE_CHANGE, 1);
    EXPECT_EQ(g_cStatusData.GetStValue(LOGIN_STATE), 1);
    for (int iCode : {TEST_MODE, DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT})
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(iCode), 0) << iCode;
    EXPECT_EQ(ModeCalcs(), 0);
}

TEST_F(TicketBizTest, RecyclingUnitAlarmsAndNormalClose) {
    // The end of an extraction makes the next unit status a plain one.
    Handle(MSG_WD_TICKET_ABSTRACT_END);
    Handle(MSG_WD_NOTIFY_STATUS);
    EXPECT_EQ(ModeCalcs(), 0);
    Handle(MSG_WD_NOTIFY_STATUS);
    EXPECT_EQ(ModeCalcs(), 1);

    // The fire alarm: the feedback signal first, then the calculation.
    for (bool bAlarm : {true, false}) {
        SCOPED_TRACE(bAlarm);
        Forget();
        Handle(bAlarm ? MSG_PCM_EMERGENCY_ALARM : MSG_PCM_EMERGENCY_CANCEL);
        const Calls door = m_Door.Calls();
        ASSERT_FALSE(door.empty());
        EXPECT_EQ(door.front(), bAlarm ? "FasSignalFeedBack(1)" : "FasSignalFeedBack(0)");
        EXPECT_EQ(ModeCalcs(), 1);
    }

    // Normal close follows the channel mode: open (0) asks for a closed door, any other for an open one.
    for (int iMode : {0, 1}) {
        SCOPED_TRACE(iMode);
        g_cStatusData.SetStValue(STATE_CHANNELE_MODE, static_cast<short>(iMode));
        Forget();
        const std::string strLog = Handle(MSG_PCM_SET_NORMAL_CLOSE);
        EXPECT_NE(strLog.find(std::string("SetNormalClose bNormalClose=") + (iMode == 0 ? "1" : "0")),
                  std::string::npos)
            << strLog;
        EXPECT_EQ(m_Door.Calls(), Calls{"SetDoorWorkMode(" + std::string(iMode == 0 ? "1" : "0") + ")"});
        EXPECT_EQ(ModeCalcs(), 0);
    }
}

TEST_F(TicketBizTest, ReturnToMainPageAndTicketUi) {
    Handle(MSG_TIMER_RETURN_MAINPAGE);  // no aisle in use: nothing
    EXPECT_EQ(m_Door.Calls(), Calls{});

    g_cInnerStatus.SetInnerValue(AIST_STATUS, 1);
    Handle(MSG_TIMER_RETURN_MAINPAGE);
    const Calls door = m_Door.Calls();
    ASSERT_GT(door.size(), 2u) << "the lamps, then the mode step";
    EXPECT_EQ(Calls(door.begin(), door.begin() + 2), (Calls{"OpenLamp(1)", "OpenLamp(0)"}));
    EXPECT_EQ(ModeCalcs(), 0);

    Forget();
    Handle(MSG_RETURN_TICKET_UI);  // maintenance door not closed: nothing
    EXPECT_EQ(ModeCalcs(), 0);
    EXPECT_EQ(m_Door.Calls(), Calls{});
    g_cStatusData.SetStValue(MAINTAIN_DOOR_SYNTHETIC_STATE, 1);
    Handle(MSG_RETURN_TICKET_UI);
    EXPECT_EQ(ModeCalcs(), 1);
}

TEST_F(TicketBizTest, CardOverOneAndInvalidCardTellTheDisplayAndReturnToTheMainPage) {
    struct Case {
        int iCode;
        int iTxnType;
        int iResultCode;
        bool bIndicatorRed;
    } cases[] = {
        {MSG_ENTRYTPU_CARD_OVER_ONE, 1, 10, true},
        {MSG_EXITTPU_CARD_OVER_ONE, 2, 10, true},
        {MSG_ENTRYTPU_INVALID_CARD, 1, 10, false},
        {MSG_EXITTPU_INVALID_CARD, 2, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iCode);
        Forget();
        Handle(c.iCode, 3, 0, "card");
        Calls notices;
        ASSERT_TRUE(WaitTxnNotices(1, &notices));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].rfind("{TxnType:" + std::to_string(c.iTxnType) +
                                       ",TxnResultCode:" + std::to_string(c.iResultCode) + ",",
                                   0),
                  0u)
            << notices[0];
        EXPECT_EQ(m_Door.Calls(), c.bIndicatorRed ? Calls{"ControlDirIndication(7)"} : Calls{});

        const int n = Handled(MSG_TIMER_RETURN_MAINPAGE);
        Tick(2900);
        EXPECT_EQ(Handled(MSG_TIMER_RETURN_MAINPAGE), n);
        Tick(200);
        EXPECT_EQ(Handled(MSG_TIMER_RETURN_MAINPAGE), n + 1);
        Tick(4000);
        EXPECT_EQ(Handled(MSG_TIMER_RETURN_MAINPAGE), n + 1);
    }

    // An intrusion after a refusal stops the return to the main page.
    Handle(MSG_ENTRYTPU_INVALID_CARD);
    Handle(MSG_PCM_BREAK_ALARM);
    const int n = Handled(MSG_TIMER_RETURN_MAINPAGE);
    Tick(5000);
    EXPECT_EQ(Handled(MSG_TIMER_RETURN_MAINPAGE), n);
}

TEST_F(TicketBizTest, TicketBoxChangeChecksEverySecondUntilItFinishes) {
    for (int iCode : {static_cast<int>(MSG_BIZ_TICKETBOX_CHANGE_NOTIFY),
                      static_cast<int>(MSG_WD_TICKETBOX_CHANGE_NOTIFY)}) {
        const std::string strLog = Handle(iCode);
        EXPECT_NE(strLog.find("m_bChangeBox = false"), std::string::npos) << strLog;
    }
    Tick(2000);
    EXPECT_EQ(Handled(MSG_BIZ_TICKETBOX_CHANGE_NOTIFY), 1);

    g_bFirstCheckFlag = false;
    Handle(MSG_BIZ_TICKETBOX_CHANGE_BEGIN);
    EXPECT_TRUE(g_bFirstCheckFlag);
    Tick(3300);
    EXPECT_EQ(Handled(MSG_BIZ_TICKETBOX_CHANGE_NOTIFY), 4);  // one a second
    EXPECT_NE(ProcessLog().find("m_bChangeBox = true"), std::string::npos);

    const std::string strLog = Handle(MSG_BIZ_TICKETBOX_CHANGE_FINISH);
    EXPECT_NE(strLog.find("'  000000' m_bChangeBox = true"), std::string::npos) << strLog;
    Tick(1200);  // the check already armed still comes once, and ends it
    Tick(3000);
    EXPECT_EQ(Handled(MSG_BIZ_TICKETBOX_CHANGE_NOTIFY), 5);
}

TEST_F(TicketBizTest, ParamMovementFinishResynchronisesTheInitialisedReaders) {
    memcpy(g_DataProcess.m_szBizDate, "20260102", 9);
    struct Case {
        const char* pszName;
        bool bEntryInit, bExitInit;
        int iEntryResult;
        Calls resyncs;
        bool bEntryFailure;
    } cases[] = {
        {"no reader initialised", false, false, 0, {}, false},
        {"entry only", true, false, 0, {"161,entry,1,1,20260102"}, false},
        {"both", true, true, 0, {"161,entry,1,1,20260102", "162,exit,2,1,20260102"}, false},
        {"entry fails", true, true, -1, {"161,entry,1,1,20260102", "162,exit,2,1,20260102"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_EntryTpuApp.SetInitSucess(c.bEntryInit);
        g_ExitTpuApp.SetInitSucess(c.bExitInit);
        {
            std::lock_guard<std::mutex> lock(g_ResyncMutex);
            g_ResyncCalls.clear();
            g_ResyncResults[READER_TYPE_1] = c.iEntryResult;
        }
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1);
        Forget();
        const int n = Handled(MSG_MODE_PROCESS);
        const std::string strLog = Handle(MSG_PARAM_MOVEMENT_FINISH);
        {
            std::lock_guard<std::mutex> lock(g_ResyncMutex);
            EXPECT_EQ(g_ResyncCalls, c.resyncs);
        }
        EXPECT_EQ(strLog.find("Syn Entry Tpu Param By Compare Version failed") != std::string::npos,
                  c.bEntryFailure)
            << strLog;
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(TPU_DOWNLOADING), 0);
        // The calculation comes as a message of its own, after what was queued.
        ASSERT_TRUE(WaitHandled(MSG_MODE_PROCESS, n + 1));
        Marker();
        EXPECT_EQ(ModeCalcs(), 1);
    }
}

TEST_F(TicketBizTest, TicketPutIntoTheRecyclingUnit) {
    // The reject timer's expiry read where the test sees its parameter.
    CInnerComm timers, timerReader;
    ASSERT_EQ(timers.Init(timers.GetKey("/data/Afc/Run/Res/TmpFiles/TicketBizTestTimers"), 0), 0);
    ASSERT_EQ(timerReader.Init(timerReader.GetKey("/data/Afc/Run/Res/TmpFiles/TicketBizTestTimers"), 22), 0);
    struct Case {
        int iTestState;
        int iService;
        bool bExitBusy;
        bool bReject;     // MSG_WD_TICKET_REJECT (1) 3 s later
        int iCountAdded;  // to TEST_TICKET_COUNT
    } cases[] = {
        {0, SERVICE_STATE_DEVICE_NORMAL, false, true, 0},
        {0, SERVICE_STATE_DEVICE_WARNING, false, true, 0},
        {0, SERVICE_STATE_DEVICE_NORMAL, true, false, 0},
        {0, SERVICE_STATE_DEVICE_MAINTAIN_CLOSE, false, false, 0},
        {3, SERVICE_STATE_DEVICE_NORMAL, false, false, 1},
        {6, SERVICE_STATE_DEVICE_NORMAL, false, false, 1},
        {7, SERVICE_STATE_DEVICE_NORMAL, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iTestState) + "/" + std::to_string(c.iService) +
                     (c.bExitBusy ? " busy" : ""));
        g_cInnerStatus.SetInnerValue(WD_TEST_STATE, c.iTestState);
        g_cInnerStatus.SetInnerValue(TEST_TICKET_COUNT, 5);
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(c.iService));
        if (c.bExitBusy) g_ExitTpuApp.EnableBusnessSign();
        g_bFoundTicket = false;
        Handle(MSG_WD_TICKET_INPUT_DETECT);
        g_ExitTpuApp.DisableBusnessSign();
        EXPECT_TRUE(g_bFoundTicket);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_TICKET_COUNT), 5 + c.iCountAdded);

        std::vector<std::pair<int, int>> expiries;
        for (int t = 0; t < 3200; t += 100) {
            m_Clock.Advance(100);
            m_pBiz->m_TicketProcess.OnTimer(timers);
            ST_INNER_COMM_MSG m;
            while (timerReader.ReadMsgWaitFor(22, &m, 0) > 0) expiries.push_back({t + 100, m.iParam0});
        }
        if (c.bReject) {
            ASSERT_EQ(expiries.size(), 1u);
            EXPECT_GE(expiries[0].first, 3000);
            EXPECT_EQ(expiries[0].second, 1);
        } else {
            EXPECT_TRUE(expiries.empty());
        }
    }
}

TEST_F(TicketBizTest, RandomMessagesFromFourThreadsAreEachHandledOnce) {
    // Codes whose handling posts to module 22 itself are left out, so that every taking line is one of
    // the posts counted here.
    const int kCodes[] = {MSG_RUN_CONTROL,
                          MSG_PARAM_UPDATE,
                          RUN_MODE_CMD,
                          SET_STATUS,
                          LOGIN_STATE_CHANGE,
                          MSG_RUN_MODE_NOTIFY,
                          MSG_ENTRYTPU_NOTIFY_STATUS,
                          MSG_ENTRYTPU_CARD_OVER_ONE,
                          MSG_EXITTPU_INVALID_CARD,
                          MSG_WD_NOTIFY_STATUS,
                          MSG_WD_TICKET_ABSTRACT_END,
                          MSG_BIZ_TICKETBOX_CHANGE_BEGIN,
                          MSG_BIZ_TICKETBOX_CHANGE_NOTIFY,
                          MSG_BIZ_TICKETBOX_CHANGE_FINISH,
                          MSG_PCM_SET_NORMAL_CLOSE,
                          MSG_DIO_NOTIFY_STATUS,
                          MSG_TIMER_RETURN_MAINPAGE,
                          MSG_RETURN_TICKET_UI,
                          MSG_ENTRYTPU_POLLCARD,
                          0x1330,
                          0x2001};
    const int kThreads = 4, kEach = 150;
    const int iQueue = m_pBiz->m_InnerComm.GetMsgId();
    const uint64_t uiRefusals = MsgFullRefusalCount();
    std::mutex mutex;
    std::map<int, int> posted;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            CInnerComm sender;
            sender.Init(sender.GetKey(INNER_COMM_MARKER_BIZ), 30 + i);
            std::mt19937 rng(1234 + i);
            for (int k = 0; k < kEach; ++k) {
                int iCode = static_cast<int>(rng());
                if (rng() % 4 != 0) iCode = kCodes[rng() % (sizeof kCodes / sizeof kCodes[0])];
                if (iCode == 0 || iCode == kMarker) iCode = 1;
                std::string strData(rng() % 64, static_cast<char>('0' + rng() % 10));
                // Paced: the 512-slot queue never fills.
                platform::testing::WaitUntil([&] { return MsgHeldCount(iQueue) < 64; }, kRealMs);
                EXPECT_EQ(
                    sender.SendMsg(
                        SLE_INNER_MODULE_ID_TICKETBIZ, iCode, static_cast<int>(rng() % 4),
                        static_cast<int>(rng()), static_cast<int>(rng()), 0, 0, 0,
                        static_cast<unsigned>(strData.size()),
                        strData.empty() ? nullptr : reinterpret_cast<const unsigned char*>(strData.data())),
                    0);
                std::lock_guard<std::mutex> lock(mutex);
                ++posted[iCode];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const int iTotal = kThreads * kEach;
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] {
            int n = 0;
            const std::string strLog = ProcessLog();
            for (const auto& p : posted) n += Count(strLog, HandledLine(p.first));
            return n >= iTotal;
        },
        60000));
    Marker();
    const std::string strLog = ProcessLog();
    for (const auto& p : posted)
        EXPECT_EQ(Count(strLog, HandledLine(p.first)), p.second) << std::hex << p.first;
    EXPECT_EQ(MsgFullRefusalCount(), uiRefusals);
    EXPECT_NE(Handle(MSG_PARAM_UPDATE).find(HandledLine(MSG_PARAM_UPDATE)), std::string::npos)
        << "the thread still runs";
}

// The display's maintenance leave while the business thread is busy with a calculation and another
// request is unread: the leave's test-mode end puts the door unit into maintenance mode, and the
// calculation the leave asks for runs after it, so the door's last work mode is the calculation's.
TEST_F(TicketBizTest, MaintenanceLeaveBehindAnUnreadRequestLeavesTheDoorToTheCalculation) {
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
    Handle(MSG_MODE_PROCESS);
    ASSERT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_MAINTAIN_CLOSE);
    Forget();
    // The thread held inside a calculation (at its maintenance door mode), a request unread behind it.
    m_Door.HoldAt("SetPcmWorkMode(3)");
    ASSERT_EQ(g_InnerBizComm.RequestModeProcess(), 0);
    ASSERT_TRUE(m_Door.WaitHeld(kRealMs));
    ASSERT_EQ(g_InnerBizComm.RequestModeProcess(), 0);
    VurShmMsgStruct* pLeave = nullptr;
    ASSERT_TRUE(CreateShmMsg(MODULE_APPUI, MODULE_CORE, MSG_APPUI_MAINTAIN_NOTIFY, VUR_NET_FLAG_ENQ, 9, 0, &pLeave));
    pLeave->stProcMsg.iParam1 = 1;
    Execute(pLeave);  // as the exchange's reader runs it; frees the request
    m_Door.ReleaseHeld();
    Marker();

    std::vector<std::string> modes;
    for (const std::string& c : m_Door.Calls())
        if (c.rfind("SetPcmWorkMode(", 0) == 0) modes.push_back(c);
    const auto leave = std::find(modes.rbegin(), modes.rend(), "SetPcmWorkMode(3)");
    ASSERT_NE(leave, modes.rend()) << "the test-mode end puts the door into maintenance mode";
    EXPECT_NE(leave, modes.rbegin()) << "a calculation follows it";
    EXPECT_NE(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_MAINTAIN_CLOSE);
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), 0);
}

// The test-mode switch at the door: the frames the door-unit simulator receives from the register driver
// in the door facade.
struct TicketBizDoorTest : TicketBizTest, GlbPcmRigParts {
    std::unique_ptr<CDoorUnitInstall> m_pFacadeDoor;
    void InstallDoor() override {
        m_pRoot = &m_Root;
        m_pClock = &m_Clock;
        g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1);  // the driver's monitor stays off the link
        ASSERT_TRUE(m_Sim.StartPty());
        StartDoor(m_Sim.PtyPath());
        m_pFacadeDoor.reset(new CDoorUnitInstall(m_pDoor.get()));
    }
    void TearDown() override {
        if (m_pBiz) m_pBiz->StopThread();
        m_pFacadeDoor.reset();
        StopAll();
        TicketBizTest::TearDown();
    }
    // The commands the simulator received, decoded: "write R=V ..." or "test HEX".
    Calls DoorCommands() {
        Calls out;
        for (const doord::DoorRequest& r : m_Sim.Requests()) {
            if (r.poll || r.cmd == doord::kCmdRead) continue;
            std::string s;
            char sz[32];
            if (r.cmd == doord::kCmdWrite) {
                s = "write";
                for (const doord::RegisterValue& v : r.regs) {
                    snprintf(sz, sizeof sz, " %d=%X", v.reg, static_cast<unsigned>(v.value));
                    s += sz;
                }
            } else {
                snprintf(sz, sizeof sz, "cmd %02X", r.cmd);
                s = sz;
                for (uint8_t b : r.data) {
                    snprintf(sz, sizeof sz, " %02X", b);
                    s += sz;
                }
            }
            out.push_back(s);
        }
        m_Sim.ClearRequests();
        return out;
    }
};

TEST_F(TicketBizDoorTest, TestModeSwitchesTheDoor) {
    DoorCommands();
    Handle(SET_INNER_STATUS, TEST_MODE, 1);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_MODE), 1);
    // Alarms cleared (register 4), maintenance cancelled (mode 5: general register 2 to 0), emergency
    // cancelled (4: to 1), both directions controlled (11: direction modes 0 and 1 to 3).
    EXPECT_EQ(DoorCommands(), (Calls{"write 4=0", "write 2=0", "write 2=1", "write 0=3 1=3"}));

    const std::string strLog = Handle(SET_INNER_STATUS, TEST_MODE, 0);
    Marker();  // after the calculation the handling asked for
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_MODE), 0);
    EXPECT_NE(strLog.find("PCM_MODE_MAINTENANCE"), std::string::npos);
    // Maintenance (mode 3), then the flap test off; then the calculation that follows puts the door back
    // as the service state wants it (here: maintenance cancelled).
    const Calls door = DoorCommands();
    ASSERT_GE(door.size(), 3u);
    EXPECT_EQ(Calls(door.begin(), door.begin() + 2), (Calls{"write 2=8", "cmd 65 00 00"}));
    EXPECT_NE(std::find(door.begin() + 2, door.end(), "write 2=0"), door.end());
    EXPECT_EQ(ModeCalcs(), 1);
}

// ---- stops of the ticket business ----------------------------------------------------------------

// A point a unit's call stops at until the test lets it go.
class CHold {
  public:
    // Called by the unit: marks the call as arrived, then waits to be let go.
    void Arrive() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_bArrived = true;
        m_Cv.notify_all();
        m_Cv.wait(lock, [this] { return m_bReleased; });
    }
    bool WaitArrived() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::milliseconds(platform::testing::kEventWaitMs),
                             [this] { return m_bArrived; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bReleased = true;
        m_Cv.notify_all();
    }
    ~CHold() { Release(); }

  private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bArrived = false;
    bool m_bReleased = false;
};

// A reader unit whose result fetch waits until the test lets it go: a transaction in flight.
class CHeldResultUnit : public CRecordingTpuUnit {
  public:
    int GetUdData(unsigned char* p, __TRANRESULT_VUR* pResult, unsigned short* pUdLen, _ST_UD_DATA_VUR_* pUd,
                  unsigned short* pArLen, __ARDATA_VUR* pAr) override {
        m_Fetch.Arrive();
        return CRecordingTpuUnit::GetUdData(p, pResult, pUdLen, pUd, pArLen, pAr);
    }
    bool WaitFetching() { return m_Fetch.WaitArrived(); }
    void Release() { m_Fetch.Release(); }

  private:
    CHold m_Fetch;
};

// A reader unit with a transaction under way: the reader has taken (charged) a card and not answered
// yet. A wait for the transaction's end holds until the test answers; the test then tells the front end
// the card, as the unit's poll thread does, before the wait returns.
class CTxnUnderWayUnit : public CRecordingTpuUnit {
  public:
    bool WaitTransactionEnd(uint64_t) override {
        m_Answer.Arrive();
        return true;
    }
    uint64_t TransactionWaitMs() override { return 1000; }
    bool WaitWaited() { return m_Answer.WaitArrived(); }
    void Answer() { m_Answer.Release(); }

  private:
    CHold m_Answer;
};

// A reader unit whose transaction never ends: a wait for it takes all the time it is given, on the
// driven clock, and fails.
class CNeverEndingUnit : public CRecordingTpuUnit {
  public:
    bool WaitTransactionEnd(uint64_t ullMaxMs) override {
        m_vecGiven.push_back(ullMaxMs);
        platform::AdvanceClock(ullMaxMs);
        return false;
    }
    uint64_t TransactionWaitMs() override { return 1000; }
    std::vector<uint64_t> m_vecGiven;  // the time each wait was given
};

struct TicketBizStopTest : TicketBizTest {
    CHeldResultUnit m_HeldExit;  // the exit side's unit where a test installs it
    CTxnUnderWayUnit m_TxnEntry;  // the entry side's unit where a test installs it
    CNeverEndingUnit m_NeverEntry, m_NeverExit;  // both sides' units where a test installs them
    // A run-control command of the communication process, handled on the business thread: its stop, a
    // hold until the test lets it go, then the end of its stop. Let go and waited for, whatever failed,
    // when it goes.
    class CStopOnTheThread {
      public:
        CStopOnTheThread(TicketBizStopTest& test, int iCmd) : m_Released(m_Release.get_future().share()) {
            m_Ended = m_EndedPromise.get_future();
            test.m_RunControl.fnInCommand = [this, &test] {
                test.m_pBiz->StopThread();
                m_Stopped.set_value();
                m_Released.wait();
                test.m_pBiz->StartThread();
                m_EndedPromise.set_value();
            };
            m_bSent = g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_RUN_CONTROL, iCmd, 0, 0, 0, 0, 0, 0,
                                             nullptr) == 0;
        }
        // The handler's stop is in force.
        bool Stopped() {
            return m_bSent && m_Stopped.get_future().wait_for(std::chrono::milliseconds(
                                  platform::testing::kEventWaitMs)) == std::future_status::ready;
        }
        void LetGo() {
            if (!m_bLetGo) m_Release.set_value();
            m_bLetGo = true;
        }
        // The handler has ended its stop.
        bool Ended() {
            return m_Ended.valid() && m_Ended.wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)) ==
                                          std::future_status::ready;
        }
        ~CStopOnTheThread() {
            LetGo();
            if (m_bSent) Ended();
        }

      private:
        std::promise<void> m_Stopped, m_Release, m_EndedPromise;
        std::shared_future<void> m_Released;
        std::future<void> m_Ended;
        bool m_bSent = false;
        bool m_bLetGo = false;
    };
    // The last stop ended by the test: the business thread runs, both sides are armed, the thread reads.
    void EndTheLastStop() {
        EXPECT_EQ(m_pBiz->StartThread(), 1);
        EXPECT_TRUE(m_pBiz->ThreadRunning()) << "the business thread stays stopped with no stop in force";
        EXPECT_TRUE(platform::testing::WaitUntil([] { return BothArmed(); }, kRealMs));
        Marker();
    }
    // The side's front end started again on the unit.
    static void StartSideOn(std::unique_ptr<CReaderSideStart>& pSide, CCardReaderApp& app, CRecordingTpuUnit& unit) {
        pSide.reset();
        pSide.reset(new CReaderSideStart(app, &unit));
        ASSERT_EQ(pSide->Result(), 0);
    }
    // The gate in service both ways, both readers armed by a calculation.
    void InService() {
        SetModeInputsHealthy();
        ASSERT_TRUE(g_DioApp.Init(0));
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
        Handle(MSG_MODE_PROCESS);
        ASSERT_TRUE(g_EntryTpuApp.GetPollCardFlag() && g_ExitTpuApp.GetPollCardFlag());
    }
    // A card the side's reader has debited: its front end posts the card-found.
    static void CardDebited(bool bEntry) {
        char szCsn[] = "51000001";
        CCardReaderApp::perfectFunc(bEntry ? static_cast<CCardReaderApp*>(&g_EntryTpuApp) : &g_ExitTpuApp, szCsn);
    }
    static bool BothArmed() {
        return g_EntryTpuApp.GetPollCardFlag() && g_ExitTpuApp.GetPollCardFlag() &&
               !g_EntryTpuApp.CheckBusnessSignFlag() && !g_ExitTpuApp.CheckBusnessSignFlag();
    }
    void TearDown() override {
        m_HeldExit.Release();
        m_TxnEntry.Answer();
        // A stop a failed test left in force.
        while (m_pBiz && m_pBiz->StopsInForce() > 0) m_pBiz->StartThread();
        TicketBizTest::TearDown();
        ForgetProcessExitRequest();  // an exit a test asked
    }
};

// A stop while the exit side's transaction waits for its result and an entry card-found is queued behind
// it: the readers stop before the business thread is stopped, the transaction ends without arming its
// side, the queued card is recorded and ended at the stop; when the stop ends, a calculation arms both
// sides again, the one whose card-found the stop took included.
TEST_F(TicketBizStopTest, ReadersStopFirstAndBothSidesReadAgainWhenTheStopEnds) {
    CHeldResultUnit& exitUnit = m_HeldExit;
    ASSERT_NO_FATAL_FAILURE(StartSideOn(m_pExit, g_ExitTpuApp, exitUnit));
    ASSERT_NO_FATAL_FAILURE(InService());

    CardDebited(false);
    ASSERT_TRUE(exitUnit.WaitFetching());
    CardDebited(true);  // posted when it returns

    auto stop = std::async(std::launch::async, [&] { return m_pBiz->StopThread(); });
    // The transaction is let go before the stop is waited for, whatever fails below.
    struct CRelease {
        CHeldResultUnit& unit;
        ~CRelease() { unit.Release(); }
    } release{exitUnit};
    // Before the business thread is stopped (the transaction still waits for its result), no reader is
    // meant to poll any more.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [] { return !g_EntryTpuApp.GetPollCardFlag() && !g_ExitTpuApp.GetPollCardFlag(); }, kRealMs));
    EXPECT_TRUE(CModeManage::ReadingStopped());
    EXPECT_FALSE(m_EntryUnit.Polling());
    EXPECT_FALSE(exitUnit.Polling());
    // The business thread asked to stop too, so that the queued card-found is left to the stop (handled
    // before that, it would be a transaction of its own: debited and opened).
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return !m_pBiz->ThreadRunning(); }, kRealMs));
    exitUnit.ClearCalls();
    m_EntryUnit.ClearCalls();
    exitUnit.Release();
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)), std::future_status::ready);
    EXPECT_TRUE(stop.get()) << "the thread ran before the stop";

    const std::string strLog = ProcessLog();
    EXPECT_EQ(Count(strLog, "Entry card found at stop: result [0], its records written, no door opened"), 1);
    for (const auto& calls : {exitUnit.Calls(), m_EntryUnit.Calls()})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "PollCard"), 0) << "armed during the stop";
    EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag()) << "the card-found the stop took is ended";
    EXPECT_FALSE(g_ExitTpuApp.CheckBusnessSignFlag());

    EXPECT_EQ(m_pBiz->StartThread(), 1);
    EXPECT_TRUE(m_pBiz->ThreadRunning());
    EXPECT_TRUE(platform::testing::WaitUntil([] { return BothArmed(); }, kRealMs))
        << "entry " << g_EntryTpuApp.GetPollCardFlag() << " exit " << g_ExitTpuApp.GetPollCardFlag();
    EXPECT_TRUE(m_EntryUnit.Polling());
    EXPECT_TRUE(exitUnit.Polling());
}

// A stop while the entry reader's transaction is under way (its card charged, the answer not yet in):
// the stop waits for the transaction's end, and the card it tells reaches the business before the stop
// returns (before the command of a run-control stop): the business thread serves it, or the stop records
// it.
TEST_F(TicketBizStopTest, ACardTheReaderChargesWhileTheStopBeginsIsServedOrRecordedBeforeItReturns) {
    CTxnUnderWayUnit& entryUnit = m_TxnEntry;
    ASSERT_NO_FATAL_FAILURE(StartSideOn(m_pEntry, g_EntryTpuApp, entryUnit));
    ASSERT_NO_FATAL_FAILURE(InService());
    struct CAnswer {
        CTxnUnderWayUnit& unit;
        ~CAnswer() { unit.Answer(); }
    } answer{entryUnit};

    auto stop = std::async(std::launch::async, [&] { return m_pBiz->StopThread(); });
    ASSERT_TRUE(entryUnit.WaitWaited()) << "the stop does not wait for the transaction under way";
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag()) << "polling is off before the wait";
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // The reader answers: the unit's thread tells the front end the card, which posts its card-found.
    CardDebited(true);
    entryUnit.Answer();
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)), std::future_status::ready);
    EXPECT_TRUE(stop.get());

    const std::string strLog = ProcessLog();
    const int iRecorded = Count(strLog, "Entry card found at stop: result [0], its records written, no door opened");
    const int iServed = Count(strLog, "On Entry Tpu PollCard end");
    EXPECT_EQ(iRecorded + iServed, 1) << "the charged card is neither served nor recorded once";
    EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag()) << "its card-found is ended";
    ST_INNER_COMM_MSG stLeft;
    while (m_pBiz->m_InnerComm.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &stLeft, 0) > 0)
        EXPECT_NE(stLeft.iCmdCode, MSG_ENTRYTPU_POLLCARD) << "a card-found left for a later start";
}

// Both readers' transactions under way and never answered: the stop's waits all count from its
// beginning, so the second reader gets what is left of the one answer wait, not a wait of its own.
TEST_F(TicketBizStopTest, BothReadersAreWaitedForWithinOneAnswerWait) {
    ASSERT_NO_FATAL_FAILURE(StartSideOn(m_pEntry, g_EntryTpuApp, m_NeverEntry));
    ASSERT_NO_FATAL_FAILURE(StartSideOn(m_pExit, g_ExitTpuApp, m_NeverExit));
    CModeManage::StopReading();
    EXPECT_FALSE(CModeManage::WaitReadingEnded());
    CModeManage::ResumeReading();
    EXPECT_EQ(m_NeverEntry.m_vecGiven, std::vector<uint64_t>{1000});
    EXPECT_EQ(m_NeverExit.m_vecGiven, std::vector<uint64_t>{0}) << "the exit reader waited an answer wait of its own";
    ASSERT_NO_FATAL_FAILURE(StartSideOn(m_pEntry, g_EntryTpuApp, m_EntryUnit));
    ASSERT_NO_FATAL_FAILURE(StartSideOn(m_pExit, g_ExitTpuApp, m_ExitUnit));
}

// A stop run on the business thread (the communication process's restart) while another thread stops
// the business too: the handler's end of its own stop does not start the thread under the other's
// join; the thread runs again once the last stop in force has ended.
TEST_F(TicketBizStopTest, AStopOnTheBusinessThreadIsNotUndoneWhileAnotherStopJoinsIt) {
    ASSERT_NO_FATAL_FAILURE(InService());
    CStopOnTheThread restart(*this, 0x102);
    ASSERT_TRUE(restart.Stopped());
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag());

    auto other = std::async(std::launch::async, [&] { return m_pBiz->StopThread(); });
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return m_pBiz->StopsInForce() == 2; }, kRealMs));
    restart.LetGo();
    ASSERT_EQ(other.wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)), std::future_status::ready)
        << "the other stop's join was undone";
    other.get();
    ASSERT_TRUE(restart.Ended());
    EXPECT_FALSE(m_pBiz->ThreadRunning());
    EXPECT_EQ(m_pBiz->StopsInForce(), 1);
    EXPECT_NE(ProcessLog().find("ticket business stays stopped: 1 other stop(s) in force"), std::string::npos);
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag()) << "nothing arms a reader while a stop is in force";

    EndTheLastStop();
}

// A stop run on the business thread (the communication process's shutdown) ends while another thread's
// stop (the maintenance process's restart) waits for the mode lock a third thread holds, and takes it
// first: the ended stop's start is not lost to the stop that began in between; the thread runs again
// once that one has ended too.
TEST_F(TicketBizStopTest, AStopThatBeginsWhileAnotherEndsStartsTheThreadWhenItEnds) {
    ASSERT_NO_FATAL_FAILURE(InService());
    CStopOnTheThread shutdown(*this, 0x101);
    ASSERT_TRUE(shutdown.Stopped());

    std::future<bool> other;
    {
        const auto hold = CModeManage::Hold();
        // The other stop waits for the lock first, then the handler's end of its stop (its count already
        // lowered) waits behind it.
        other = std::async(std::launch::async, [&] { return m_pBiz->StopThread(); });
        ASSERT_TRUE(platform::testing::WaitUntil([] { return CModeManage::Lock().Waiting() == 1; }, kRealMs));
        shutdown.LetGo();
        ASSERT_TRUE(platform::testing::WaitUntil(
            [&] { return CModeManage::Lock().Waiting() == 2 && m_pBiz->StopsInForce() == 0; }, kRealMs));
    }
    ASSERT_EQ(other.wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)), std::future_status::ready);
    other.get();
    ASSERT_TRUE(shutdown.Ended());
    EXPECT_EQ(m_pBiz->StopsInForce(), 1);
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag()) << "nothing arms a reader while a stop is in force";

    EndTheLastStop();
}

// Once the exit of the process is asked, a stop that ends (on the business thread here) starts nothing:
// the exit's stop joins the thread.
TEST_F(TicketBizStopTest, NothingStartsTheThreadOnceTheExitIsAsked) {
    ASSERT_NO_FATAL_FAILURE(InService());
    std::promise<void> done;
    m_RunControl.fnInCommand = [&] {
        m_pBiz->StopThread();
        RequestProcessExit(143);
        m_pBiz->StartThread();
        done.set_value();
    };
    ASSERT_EQ(g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_RUN_CONTROL, 0x101, 0, 0, 0, 0, 0, 0,
                                     nullptr),
              0);
    ASSERT_EQ(done.get_future().wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)), std::future_status::ready);
    EXPECT_FALSE(m_pBiz->ThreadRunning());
    EXPECT_NE(ProcessLog().find("ticket business not started again: the process ends"), std::string::npos);
    auto exitStop = std::async(std::launch::async, [&] { return m_pBiz->StopThread(); });
    ASSERT_EQ(exitStop.wait_for(std::chrono::milliseconds(platform::testing::kEventWaitMs)), std::future_status::ready);
    EXPECT_FALSE(exitStop.get());
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag());
}

// Start-up of the business without its queue: the marker file cannot be made.
TEST(TicketBizInit, WithoutAQueueKeyNoThreadStarts) {
    platform::testing::TempRoot root;
    ::testing::internal::CaptureStdout();
    g_LogOper.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                               root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
    ::testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(root.Afc("Run/Res"));
    root.WriteFile("/data/Afc/Run/Res", "a file where the marker folder belongs");
    CTicketBiz biz;
    EXPECT_EQ(biz.Init(), 0);
    EXPECT_FALSE(biz.m_InnerComm.IsBound());
    EXPECT_NE(
        platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log")).find("m_InnerComm获取MsgKey失败"),
        std::string::npos);
    biz.StopThread();  // nothing to stop
    biz.EndStopsForTest();
    EXPECT_FALSE(CModeManage::ReadingStopped());
}
