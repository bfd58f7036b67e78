// Test parts of the run-control tests: the gate's run control on a log of its own, readers of the
// internal queues of modules 22 and 23, recording reader units on both reader front ends (initialised),
// a recording door unit in the door facade, a recording clock-synchronisation object, and the statuses
// the commands write set to known values. Tests only.
//
//   struct MyTest : FaultDbTest, RunControlParts {
//       void SetUp() override { FaultDbTest::SetUp(); SetUpParts(m_root); }
//       void TearDown() override { TearDownParts(); FaultDbTest::TearDown(); }
//   };
//   m_pRc->DealRunControlCmd(DOUBLE_WAY, 0);
//   EXPECT_EQ(ModeCalculations(), 1);
//
// The fixture that holds the parts owns the data root, the driven clock, the process database and the
// queue table (MsgInitLock or the exchange), and binds nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "ModeManageTesting.h"
#include "PcmApp.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "RecordingDoorUnit.h"
#include "CardReaderTesting.h"
#include "RecordingTpuUnit.h"
#include "RunControlAgImpl.h"
#include "SchemaTesting.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StartUp.h"
#include "StatusData.h"
#include "SyncClockBase.h"
#include "TicketBiz.h"

typedef std::vector<std::string> RcLines;

// A clock-synchronisation object that notes each synchronisation asked of it, with the run state and
// the number of mode calculations run at that moment.
struct CRecordingSyncClock : CSyncClockBase {
    CRecordingSyncClock()
        : CSyncClockBase(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
    struct Call {
        int iType;
        int iRunState;
        int iModeCalculations;
    };
    std::vector<Call> vecCalls;
    int (*pfnModeCalculations)() = nullptr;
    int SyncTime(int iType) override {
        vecCalls.push_back({iType, g_cStatusData.GetStValue(RUN_STATE), pfnModeCalculations()});
        return 0;
    }
};

// What run control handed the two readers, one list for both sides, oldest first, so the order between
// them shows: "exit SetRunMode(1,2)", "entry SetRunModeNotfiy(buff=0000000000,station=02010000,mode=2,
// span=5)", "entry AbortTpu" (a front end's Close, or its health check with "GetStatus" after it). The
// time of a notice is the reader layer's own stamp and left out.
inline std::mutex g_ReaderRunControlMutex;
inline std::vector<std::string> g_ReaderRunControlCalls;
inline std::vector<std::string> ReaderRunControlCalls() {
    std::lock_guard<std::mutex> lock(g_ReaderRunControlMutex);
    return g_ReaderRunControlCalls;
}
inline void ClearReaderRunControlCalls() {
    std::lock_guard<std::mutex> lock(g_ReaderRunControlMutex);
    g_ReaderRunControlCalls.clear();
}

// A reader unit that also notes, at each start of polling, how many operation-log rows there were, and
// puts the run modes, mode notices, aborts and status reads it gets into the run-control list instead of
// its own calls.
struct CPollNotingTpuUnit : CRecordingTpuUnit {
    explicit CPollNotingTpuUnit(const char* pszSide) : m_pszSide(pszSide) {}
    std::vector<int> vecOperRowsAtPoll;
    int iModeNotifyResult = 0;  // what ModeNotify answers
    // Run once inside the next PollCard, on the thread that arms the reader.
    std::function<void()> fnAtPoll;
    int PollCard(unsigned char a, unsigned char* b, unsigned char* c, EM_CARD_USED_WAY* d, unsigned char* e,
                 unsigned char* f) override {
        if (fnAtPoll) {
            const std::function<void()> fn = std::move(fnAtPoll);
            fnAtPoll = nullptr;
            fn();
        }
        const auto rows = db::testing::QueryRows(g_cPubSleDb, "select count(*) from Operlog;");
        vecOperRowsAtPoll.push_back(rows.empty() || rows[0].size() != 1 ? -1 : std::atoi(rows[0][0].c_str()));
        return CRecordingTpuUnit::PollCard(a, b, c, d, e, f);
    }
    int SetBusinessmode(unsigned char ucCode, unsigned short* pMode, unsigned char*) override {
        Note("SetRunMode(" + std::to_string(ucCode == 1 ? 1 : 0) + "," + std::to_string(pMode ? *pMode : -1) + ")");
        return 0;
    }
    int ModeNotify(_MODE_Notify_VUR_ st) override {
        Note("SetRunModeNotfiy(buff=" + Hex(st.szBuff, sizeof st.szBuff) + ",station=" +
             Hex(st.StationID, sizeof st.StationID) + ",mode=" + std::to_string(st.ModeCode) +
             ",span=" + std::to_string(st.SpanTime) + ")");
        return iModeNotifyResult;
    }
    int AbortTpu(unsigned char*) override {
        Note("AbortTpu");
        return 0;
    }
    int GetStatus(unsigned char* pStatus) override {
        Note("GetStatus");
        if (pStatus != nullptr) *pStatus = 1;
        return 0;
    }

private:
    void Note(const std::string& strCall) {
        std::lock_guard<std::mutex> lock(g_ReaderRunControlMutex);
        g_ReaderRunControlCalls.push_back(std::string(m_pszSide) + " " + strCall);
    }
    static std::string Hex(const uint8_t* p, size_t n) {
        std::string s;
        char sz[3];
        for (size_t i = 0; i < n; ++i) {
            snprintf(sz, sizeof sz, "%02X", p[i]);
            s += sz;
        }
        return s;
    }
    const char* m_pszSide;
};

// A recording door unit that also notes the service and run states at each link check, the first thing
// a mode calculation asks of the door: "service 2, run 4".
struct CStateNotingDoorUnit : CRecordingDoorUnit {
    bool GetCommStatus() override {
        {
            std::lock_guard<std::mutex> lock(m_StatesMutex);
            m_vecStates.push_back("service " + std::to_string(g_cStatusData.GetStValue(SERVICE_STATE)) +
                                  ", run " + std::to_string(g_cStatusData.GetStValue(RUN_STATE)));
        }
        return CRecordingDoorUnit::GetCommStatus();
    }
    // The states seen so far, oldest first.
    std::vector<std::string> StatesAtLinkChecks() const {
        std::lock_guard<std::mutex> lock(m_StatesMutex);
        return m_vecStates;
    }

  private:
    mutable std::mutex m_StatesMutex;
    std::vector<std::string> m_vecStates;
};

// What a mode calculation asks of the door when no run has been started: the gate halts, out of
// service both ways.
inline const std::vector<std::string> kHaltPresentation = {
    "GetCommStatus",      "GetEmergencyMode",   "FasSignalFeedBack(0)", "ClearAlarms",          "SetPcmWorkMode(4)",
    "SetPcmWorkMode(5)",  "SetPcmWorkMode(6)",  "OpenCeilingWizard(6)", "ControlDirIndication(7)"};

// The reader of module 23's queue, where every mode calculation ends by posting the device status
// list to the ticket share threads.
inline CInnerComm g_ShareQueueReader;

// The mode calculations run so far: the device status list posts read from module 23's queue, added
// up over the process (other messages to module 23 are dropped). Every count of the run-control tests
// goes through here.
inline int ModeCalculationsSoFar() {
    static int s_iTotal = 0;
    s_iTotal += DrainModeCalculations(g_ShareQueueReader);
    return s_iTotal;
}

struct RunControlParts {
    static constexpr int kInnerSentinel = -7;  // inner values before a command

    platform::testing::TempRoot* m_pRoot = nullptr;
    CLogOper m_Log;
    std::unique_ptr<CRunControlAgImpl> m_pRc;
    CInnerComm m_Reader22;
    CPollNotingTpuUnit m_EntryUnit {"entry"}, m_ExitUnit {"exit"};
    std::unique_ptr<CReaderSideStart> m_pEntryInstall, m_pExitInstall;
    CStateNotingDoorUnit m_Door;
    std::unique_ptr<CDoorUnitInstall> m_pDoorInstall;
    CRecordingSyncClock m_SyncClock;
    CSyncClockBase* m_pSavedSyncClock = nullptr;
    int m_iModeCalculationsSeen = 0;

    // Binds the process endpoints and the readers of modules 22 and 23 (the queue table must stand).
    void BindInnerQueues() {
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(m_Reader22.Init(m_Reader22.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ),
                  0);
        ASSERT_EQ(g_ShareQueueReader.Init(g_ShareQueueReader.GetKey(INNER_COMM_MARKER_SHARE),
                                          SLE_INNER_MODULE_ID_TICKETSHARE),
                  0);
    }

    void SetUpParts(platform::testing::TempRoot& root, bool bRecordingDoor = true) {
        m_pRoot = &root;
        ASSERT_TRUE(m_Log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "runcontrol_test",
                                           root.Afc("Log/runcontrol_test.log").c_str(), 10485760, 1,
                                           "DEBUG"));
        m_pRc.reset(new CRunControlAgImpl(&m_Log));
        m_pEntryInstall.reset(new CReaderSideStart(g_EntryTpuApp, &m_EntryUnit));
        m_pExitInstall.reset(new CReaderSideStart(g_ExitTpuApp, &m_ExitUnit));
        if (bRecordingDoor) m_pDoorInstall.reset(new CDoorUnitInstall(&m_Door));
        m_SyncClock.pfnModeCalculations = &ModeCalculationsSoFar;
        m_pSavedSyncClock = pstCSyncClockBase;
        pstCSyncClockBase = &m_SyncClock;
        g_SpecParam.SetSpecParamValue(STATION_CODE, "0301");
        ForgetBusinessDay();
        for (SLE_ALL_STATE_ID id :
             {SERVICE_STATE, RUN_STATE, RUN_MODE, RUN_24_HOURS_STATE, STATE_CHANNELE_MODE})
            g_cStatusData.SetStValue(id, 0);
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);  // the exit reader polls too
        SetInnerSentinels();
        g_SlePublicStatus.b24Run = false;
        g_stAgStatus.iTodayEnterNum = -1;
        g_stAgStatus.iTodayExitNum = -1;
        ClearReaderRunControlCalls();
        platform::ClearRecorded();
        m_iModeCalculationsSeen = ModeCalculationsSoFar();
    }

    void TearDownParts() {
        // A stop of the ticket business a test left in force (its process "ended" with the stop's
        // command): ended, so that it holds no reader of the next test unarmed.
        while (g_TicketBiz.StopsInForce() > 0) g_TicketBiz.StartThread();
        pstCSyncClockBase = m_pSavedSyncClock;
        m_pDoorInstall.reset();
        g_EntryTpuApp.SetInitSucess(false);
        g_ExitTpuApp.SetInitSucess(false);
        m_pEntryInstall.reset();
        m_pExitInstall.reset();
        m_pRc.reset();
        g_SpecParam.Clear();
        ForgetBusinessDay();
        g_SlePublicStatus.b24Run = false;
    }

    static void SetInnerSentinels() {
        for (int iCode : {SET_SERVICE_STATE, RUN_STATE_CMD, INNER_SLEEP_STATE, INNER_STATE_CHANNELE_MODE})
            g_cInnerStatus.SetInnerValue(iCode, kInnerSentinel);
    }

    // The mode calculations run since the last call.
    int ModeCalculations() {
        const int iNow = ModeCalculationsSoFar();
        const int iNew = iNow - m_iModeCalculationsSeen;
        m_iModeCalculationsSeen = iNow;
        return iNew;
    }

    // The codes of the messages queued for module 22 since the last call.
    std::vector<int> PostedToBiz() {
        std::vector<int> out;
        ST_INNER_COMM_MSG m;
        while (m_Reader22.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &m, 0) > 0) out.push_back(m.iCmdCode);
        return out;
    }

    // The business day back to its defaults (04:30 to 23:00): no OperatringDay.ini.
    void ForgetBusinessDay() {
        std::remove(m_pRoot->Afc("Config/OperatringDay.ini").c_str());
        g_StanderPara.LoadOperDayIniFile();
    }
    // The business day of OperatringDay.ini, read now ("hhmmss" texts).
    void BusinessDay(const char* pszStart, const char* pszEnd) {
        m_pRoot->WriteFile(
            "/data/Afc/Config/OperatringDay.ini",
            std::string("StartTime=") + pszStart + "\nEndTime=" + pszEnd + "\nSwitchTime=030000\n");
        ASSERT_EQ(g_StanderPara.LoadOperDayIniFile(), 0);
    }

    std::string RcLog() const {
        return platform::testing::ReadWholeFile(m_pRoot->Afc("Log/runcontrol_test.log"));
    }
    // The shell commands recorded in Run/platform.log of the root.
    std::string PlatformLog() const {
        return platform::testing::ReadWholeFile(m_pRoot->Afc("Run/platform.log"));
    }
    // The shell commands the platform recorded since the set-up, without their kind ("halt -f -p").
    static RcLines ShellCommands() {
        RcLines out;
        for (const std::string& s : platform::RecordedCommands()) out.push_back(s.substr(s.find(' ') + 1));
        return out;
    }
    // The reader calls of both units, each prefixed with its side.
    RcLines UnitCalls() const {
        RcLines out;
        for (const std::string& s : m_EntryUnit.Calls()) out.push_back("entry " + s);
        for (const std::string& s : m_ExitUnit.Calls()) out.push_back("exit " + s);
        return out;
    }
    void ClearUnitCalls() {
        m_EntryUnit.ClearCalls();
        m_ExitUnit.ClearCalls();
    }
};

// True when every text occurs in the log, each after the one before it.
inline bool InOrder(const std::string& strLog, const RcLines& texts) {
    size_t uiFrom = 0;
    for (const std::string& s : texts) {
        const size_t uiAt = strLog.find(s, uiFrom);
        if (uiAt == std::string::npos) return false;
        uiFrom = uiAt + s.size();
    }
    return true;
}
