// Mode changes that overlap and run-mode sequences. A pair: one thread is held inside its door call
// (after the reads its calculation or handler decides on) while another thread changes modes; a
// sequence: the commands one after the other as the ticket business thread runs them. After each, the
// door (its last work mode and door mode), SERVICE_STATE, RUN_MODE, STATE_CHANNELE_MODE and the allow
// checks are the expected ones, and a fresh calculation from that state changes none of them. The
// readers: a side polls only while the mode allows it and no card-found of its own waits, whatever
// road arms it; and the door opens for a debited card while another thread's calculation runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CardReaderApp.h"
#include "DataProcess.h"
#include "EntryQRCodeApp.h"
#include "ExitQRCodeApp.h"
#include "DioApp.h"
#include "FaultDbTest.h"
#include "ModeManageTesting.h"
#include "MsgApp.h"
#include "RunControlTesting.h"
#include "SleOperBiz.h"
#include "TicketBiz.h"
#include "TicketProcess.h"

namespace {

const int kRealMs = platform::testing::kEventWaitMs;

// What the gate shows after a change.
struct GateState {
    int iService;
    int iRunMode;
    int iChannelMode;     // STATE_CHANNELE_MODE
    std::string strWork;  // the door's last work mode, "SetPcmWorkMode(N)"
    std::string strDoor;  // its last door mode, "SetDoorWorkMode(N)" (0 kept open, 1 closed after a passage)
    bool bEntry;          // CheckAllowEntry
    bool bExit;           // CheckAllowExit
    bool operator==(const GateState& o) const {
        return iService == o.iService && iRunMode == o.iRunMode && iChannelMode == o.iChannelMode &&
               strWork == o.strWork && strDoor == o.strDoor && bEntry == o.bEntry && bExit == o.bExit;
    }
};

std::ostream& operator<<(std::ostream& os, const GateState& s) {
    return os << "{service " << s.iService << ", run mode " << s.iRunMode << ", channel mode " << s.iChannelMode
              << ", " << s.strWork << ", " << s.strDoor << ", entry " << s.bEntry << ", exit " << s.bExit << "}";
}

const std::string kNoCall = "none";

std::string Work(int iMode) { return "SetPcmWorkMode(" + std::to_string(iMode) + ")"; }
std::string Door(int iMode) { return "SetDoorWorkMode(" + std::to_string(iMode) + ")"; }

struct ModeOverlap : FaultDbTest, RunControlParts {
    std::unique_ptr<platform::testing::ScopedTimeZone> m_pTz;  // daylight saving would pause the gate

    void SetUp() override {
        FaultDbTest::SetUp();
        m_pTz.reset(new platform::testing::ScopedTimeZone("UTC"));
        MsgInitLock();
        ASSERT_EQ(g_DataProcess.MakeSureBaseRecord(), 0);  // the run row, as start-up makes it
        BindInnerQueues();
        SetUpParts(m_root);
        ASSERT_TRUE(g_DioApp.Init(0));  // the digital I/O on the recording door unit
        InService("3");
    }
    void TearDown() override {
        m_Door.ReleaseHeld();
        JoinLogin();
        g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
        TearDownParts();
        m_pTz.reset();
        FaultDbTest::TearDown();
    }

    // A running gate of the physical type: every check healthy, run started, normal service, no free
    // mode and no always-open setting.
    void InService(const char* pszType) {
        SetModeInputsHealthy(pszType);
        g_cStatusData.SetStValue(RUN_24_HOURS_STATE, 0);
        g_SlePublicStatus.b24Run = false;
        CModeManage::SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_CLOSE);
        g_ModeManage.ParseAndChangeMode();
    }

    // The last call of the door unit that begins with the text; kNoCall when there was none.
    std::string LastCall(const std::string& strPrefix) const {
        const RcLines calls = m_Door.Calls();
        const auto it = std::find_if(calls.rbegin(), calls.rend(),
                                     [&](const std::string& s) { return s.rfind(strPrefix, 0) == 0; });
        return it == calls.rend() ? kNoCall : *it;
    }
    GateState Now() const {
        return {g_cStatusData.GetStValue(SERVICE_STATE),
                g_cStatusData.GetStValue(RUN_MODE),
                g_cStatusData.GetStValue(STATE_CHANNELE_MODE),
                LastCall("SetPcmWorkMode("),
                LastCall("SetDoorWorkMode("),
                g_ModeManage.CheckAllowEntry(),
                g_ModeManage.CheckAllowExit()};
    }
    // The state is the expected one and a fresh calculation from it leaves it as it is.
    void ExpectSettled(const GateState& expected) {
        const GateState now = Now();
        EXPECT_EQ(now, expected);
        g_ModeManage.ParseAndChangeMode();
        EXPECT_EQ(Now(), now) << "a fresh calculation from the final state";
    }

    // The ticket business thread's run-mode command and its calculation.
    void RunMode(int iMode) {
        m_pRc->DealRunMode(iMode, SC_SHUT_DOWN);
        g_ModeManage.ParseAndChangeMode();
    }
    // A maintenance login (0) or logout (1) from module 49, as the exchange reader thread hands it over.
    static void MaintenanceLog(char cType) {
        char szData[44];
        memset(szData, 0, sizeof szData);
        memcpy(szData, "123456", 6);
        szData[41] = cType;
        VurShmMsgStruct stMsg;
        memset(&stMsg, 0, sizeof stMsg);
        stMsg.iAppId = MODULE_OPERATOR;
        stMsg.iDestAppId = MODULE_CORE;
        stMsg.stProcMsg.iAppendArgLen = sizeof szData;
        stMsg.stProcMsg.pszParamData = szData;
        g_cSleOperBiz.LogInOut(&stMsg);
    }
    static ST_INNER_COMM_MSG Notice() {
        ST_INNER_COMM_MSG stMsg;
        memset(&stMsg, 0, sizeof stMsg);
        return stMsg;
    }
    // A card-found (or, with iParam0 201, a scanned code) as the business thread hands it on.
    static ST_INNER_COMM_MSG CardFound(bool bEntry, int iParam0 = 0) {
        ST_INNER_COMM_MSG stMsg = Notice();
        stMsg.iCmdCode = bEntry ? MSG_ENTRYTPU_POLLCARD : MSG_EXITTPU_POLLCARD;
        stMsg.iParam0 = iParam0;
        if (iParam0 == 201) {
            memcpy(stMsg.szParamData, "QR0001", 6);
            stMsg.iAppendArgLen = 6;
        }
        return stMsg;
    }
    // The maintenance door-mode test, as the exchange reader thread hands it over from module 49.
    static void DoorModeTest(int iTest) {
        VurShmMsgStruct stMsg;
        memset(&stMsg, 0, sizeof stMsg);
        stMsg.iAppId = MODULE_OPERATOR;
        stMsg.iDestAppId = MODULE_CORE;
        stMsg.stProcMsg.iParam0 = iTest;
        g_cSleOperBiz.OnOperPcmGateModeTest(&stMsg);
    }
    // A maintenance login on another thread while this one goes on; it is let run until it is done or
    // waits for the mode lock (or a few seconds have passed), then this thread goes on.
    std::unique_ptr<std::thread> m_pLogin;
    std::atomic<bool> m_bLoginDone{false};
    bool m_bLoginRan = false;
    bool m_bLoginWaited = false;
    void LoginMeanwhile() {
        m_bLoginRan = true;
        m_bLoginDone = false;
        m_pLogin.reset(new std::thread([this] {
            MaintenanceLog(0);
            m_bLoginDone = true;
        }));
        platform::testing::WaitUntil([&] { return m_bLoginDone.load() || CModeManage::Lock().Waiting() > 0; },
                                     platform::testing::kEventWaitMs);
        m_bLoginWaited = !m_bLoginDone && CModeManage::Lock().Waiting() > 0;
    }
    void JoinLogin() {
        if (m_pLogin) m_pLogin->join();
        m_pLogin.reset();
    }
    // Module 22's queue full with messages nobody handles: as full as ordinary writers can make it, and
    // with bKeptToo its kept room taken as well.
    void FillBizQueue(bool bKeptToo = false) {
        PostedToBiz();
        const int iQueue = m_Reader22.GetMsgId();
        while (g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PARAM_UPDATE, 0, 0, 0, 0, 0, 0, 0,
                                      nullptr) == 0) {
        }
        while (bKeptToo && MsgHeldCount(iQueue) < MSG_QUEUE_SLOTS)
            ASSERT_EQ(g_InnerBizComm.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PARAM_UPDATE), 0);
    }
    // The door's queue read by the test, the transaction's open-door endpoint bound to it.
    static void BindDoorQueue(CInnerComm& doorQueue) {
        ASSERT_EQ(doorQueue.Init(doorQueue.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT),
                  0);
        ASSERT_EQ(g_TicketBiz.m_TicketProcess.InitOpenDoorComm(), 1);
    }
    // The entry openings the door's queue held (which this drains).
    static int EntryOpenings(CInnerComm& doorQueue) {
        int iOpenings = 0;
        ST_INNER_COMM_MSG stMsg;
        while (doorQueue.ReadMsgWaitFor(SLE_INNER_MODULE_ID_GLBPCM_UNIT, &stMsg, 0) > 0)
            iOpenings += stMsg.iCmdCode == MSG_ENTRY_OPENDOOR ? 1 : 0;
        return iOpenings;
    }
    // The card-founds module 22 got since the queue was last drained (which this drains).
    int CardFoundsPosted(bool bEntry) {
        const std::vector<int> posted = PostedToBiz();
        return static_cast<int>(
            std::count(posted.begin(), posted.end(), bEntry ? MSG_ENTRYTPU_POLLCARD : MSG_EXITTPU_POLLCARD));
    }
    // The sides whose reader is meant to poll: "entry", "exit", "entry exit" or "".
    static std::string Polling() {
        std::string s;
        if (g_EntryTpuApp.GetPollCardFlag()) s += "entry";
        if (g_ExitTpuApp.GetPollCardFlag()) s += s.empty() ? "exit" : " exit";
        return s;
    }
    // The units that were asked to poll since their calls were cleared, in the same form.
    std::string PollsReached() const {
        const auto polled = [](const CRecordingTpuUnit& u) {
            const RcLines calls = u.Calls();
            return std::find(calls.begin(), calls.end(), "PollCard") != calls.end();
        };
        std::string s;
        if (polled(m_EntryUnit)) s += "entry";
        if (polled(m_ExitUnit)) s += s.empty() ? "exit" : " exit";
        return s;
    }

    // Runs first on a thread until it is held at the door call, then second on another thread until it
    // is done or waits for the mode lock; then lets both go on to their end.
    void Overlap(const std::string& strHoldAt, const std::function<void()>& first,
                 const std::function<void()>& second) {
        m_Door.HoldAt(strHoldAt);
        std::thread a(first);
        if (!m_Door.WaitHeld(kRealMs)) {
            ADD_FAILURE() << "the first thread never reached " << strHoldAt;
            m_Door.ReleaseHeld();
            a.join();
            return;
        }
        std::atomic<bool> bSecondDone{false};
        std::thread b([&] {
            second();
            bSecondDone = true;
        });
        EXPECT_TRUE(platform::testing::WaitUntil(
            [&] { return bSecondDone.load() || CModeManage::Lock().Waiting() > 0; }, kRealMs));
        m_Door.ReleaseHeld();
        a.join();
        b.join();
    }
};

TEST_F(ModeOverlap, PairsEndAsAFreshCalculationLeavesThem) {
    struct Case {
        const char* pszName;
        std::function<void(ModeOverlap&)> fnBefore;  // the state both start from
        const char* pszHoldAt;                        // the door call the first thread is held in
        std::function<void(ModeOverlap&)> fnFirst;
        std::function<void(ModeOverlap&)> fnSecond;
        GateState expected;
    };
    const Case cases[] = {
        {"run mode 2 during a maintenance logout",
         [](ModeOverlap&) { MaintenanceLog(0); },
         "GetEmergencyMode",
         [](ModeOverlap&) { MaintenanceLog(1); },
         [](ModeOverlap& t) { t.RunMode(RUN_MODE_EMERGENCY); },
         {SERVICE_STATE_DEVICE_URGENCY, RUN_MODE_EMERGENCY, 0, Work(GLBPCM_MODE_EMERGENCY), Door(1), false,
          false}},
        {"a passage notice during a service start",
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(PAUSE_SERVICE, OPER_SHUT_DOWN); },
         "GetEmergencyMode",
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(START_SERVICE, OPER_SHUT_DOWN); },
         [](ModeOverlap&) { g_TicketBiz.m_TicketProcess.OnPcmPassengerExit(Notice()); },
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(1), true, true}},
        {"a break-cancel notice during a service start",
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(PAUSE_SERVICE, OPER_SHUT_DOWN); },
         "GetEmergencyMode",
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(START_SERVICE, OPER_SHUT_DOWN); },
         [](ModeOverlap&) { g_TicketBiz.m_TicketProcess.OnPcmBreakCancel(Notice()); },
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(1), true, true}},
        {"run mode 8 during a calculation",
         [](ModeOverlap&) {},
         "GetEmergencyMode",
         [](ModeOverlap&) { g_ModeManage.ParseAndChangeMode(); },
         [](ModeOverlap& t) { t.RunMode(RUN_MODE_FREE_ENTRY); },
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_FREE_ENTRY, 1, Work(GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL), Door(0),
          false, true}},
        {"wake-up during a passage",
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(UNWAKE_MODE, SC_SHUT_DOWN); },
         "GetChannelStatus",
         [](ModeOverlap&) { g_TicketBiz.m_TicketProcess.OnPcmPassengerEntry(Notice()); },
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(WAKE_ON_LAN, OPER_SHUT_DOWN); },
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(1), true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        InService("3");
        MaintenanceLog(1);
        c.fnBefore(*this);
        m_Door.ClearCalls();
        Overlap(c.pszHoldAt, [&] { c.fnFirst(*this); }, [&] { c.fnSecond(*this); });
        ExpectSettled(c.expected);
    }
}

TEST_F(ModeOverlap, RunModeSequencesEndAsAFreshCalculationLeavesThem) {
    // A step: a run mode (as the business thread runs it, with its calculation) or a run-control command.
    struct Step {
        bool bRunMode;
        int iValue;
    };
    const auto Mode = [](int i) { return Step{true, i}; };
    const auto Cmd = [](int i) { return Step{false, i}; };
    struct Case {
        const char* pszName;
        const char* pszType;  // physical type: 1 entry, 2 exit, 3 two-way gate
        bool bRunStarted;
        std::vector<Step> steps;
        GateState expected;
    };
    const int kClosed = GLBPCM_TYPE_KEEP_CLOSE, kOpen = GLBPCM_TYPE_KEEP_OPEN;
    const Case cases[] = {
        {"free entry, run end, next day's run start", "3", true,
         {Mode(RUN_MODE_FREE_ENTRY), Cmd(RUN_END), Cmd(RUN_START)},
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(kClosed), true, true}},
        {"free entry, then free exit on an entry gate", "1", true,
         {Mode(RUN_MODE_FREE_ENTRY), Mode(RUN_MODE_FREE_ENTRY_EXIT)},
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_FREE_ENTRY_EXIT, 0, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_LOCK),
          Door(kClosed), true, false}},
        {"free entry, then 24-hour operation", "3", true,
         {Mode(RUN_MODE_FREE_ENTRY), Mode(RUN_MODE_24_HOURS)},
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_24_HOURS, 0, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(kClosed), true, true}},
        {"free exit on an exit gate, run end, run start", "2", true,
         {Mode(RUN_MODE_FREE_ENTRY_EXIT), Cmd(RUN_END), Cmd(RUN_START)},
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_ENTRY_LOCK_EXIT_CONTROL),
          Door(kClosed), false, true}},
        {"free entry ends at run end already", "3", true,
         {Mode(RUN_MODE_FREE_ENTRY), Cmd(RUN_END)},
         {SERVICE_STATE_DEVICE_HALT, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_OUT_OF_SERVICE), Door(kClosed), false,
          false}},
        {"the operator's always open outlives a free mode", "3", true,
         {Cmd(GATE_ALWAYS_ON), Mode(RUN_MODE_FREE_ENTRY), Mode(RUN_MODE_24_HOURS)},
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_24_HOURS, 1, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(kOpen), true, true}},
        {"the operator's always open set during a free mode is kept", "3", true,
         {Mode(RUN_MODE_FREE_ENTRY), Cmd(GATE_ALWAYS_ON), Cmd(RUN_END), Cmd(RUN_START)},
         {SERVICE_STATE_DEVICE_NORMAL, RUN_MODE_NORMAL, 1, Work(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL),
          Door(kOpen), true, true}},
        {"emergency, run end", "3", true,
         {Mode(RUN_MODE_EMERGENCY), Cmd(RUN_END)},
         {SERVICE_STATE_DEVICE_HALT, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_OUT_OF_SERVICE), Door(kClosed), false,
          false}},
        {"sleep, wake-up before run start", "3", false,
         {Cmd(UNWAKE_MODE), Cmd(WAKE_ON_LAN)},
         {SERVICE_STATE_DEVICE_HALT, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_OUT_OF_SERVICE), Door(kClosed), false,
          false}},
        {"sleep in service", "3", true,
         {Cmd(UNWAKE_MODE)},
         {SERVICE_STATE_DEVICE_PAUSE, RUN_MODE_NORMAL, 0, Work(GLBPCM_MODE_OUT_OF_SERVICE), Door(kClosed), false,
          false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        InService(c.pszType);
        if (!c.bRunStarted) {
            g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
            g_ModeManage.ParseAndChangeMode();
        }
        for (const Step& s : c.steps) {
            if (s.bRunMode)
                RunMode(s.iValue);
            else
                m_pRc->DealRunControlCmd(s.iValue, SC_SHUT_DOWN);
        }
        ExpectSettled(c.expected);
    }
}

// Every road that arms a reader: another station's notice, the 24-hour set-up, the end of a
// transaction, a card-found that never reached the business thread; and the end of the door-mode test.
// After each, the readers meant to poll are the ones the mode allows whose card-found does not wait,
// no reader was asked to poll that the mode does not allow, and the door is where the mode puts it.
TEST_F(ModeOverlap, ReadersPollOnlyAsTheModeAllows) {
    const unsigned char aucOther[4] = {0x02, 0x01, 0x00, 0x00};
    const auto Notify = [aucOther](ModeOverlap& t) {
        unsigned char auc[4];
        memcpy(auc, aucOther, sizeof auc);
        t.m_pRc->DealRunModeNotify(RUN_MODE_EMERGENCY, auc, 300, 0);
    };
    struct Case {
        const char* pszName;
        std::function<void(ModeOverlap&)> fnBefore;  // the state the action starts from
        std::function<void(ModeOverlap&)> fnAction;
        const char* pszPolling;      // readers meant to poll after the action
        const char* pszPollsDuring;  // readers asked to poll during the action
        bool bEntrySign;             // the entry side's card-found still waits
        std::string strWork;         // the door's last work mode during the action
        bool bNoCancel;              // the action sent the door no emergency cancel
    };
    const Case cases[] = {
        // Another station's notice stops the readers for its hand-over and resumes what polled
        // before and the mode allows now.
        {"another station's notice in emergency", [](ModeOverlap& t) { t.RunMode(RUN_MODE_EMERGENCY); },
         Notify, "", "", false, kNoCall, true},
        {"another station's notice while halted",
         [](ModeOverlap&) {
             g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
             g_ModeManage.ParseAndChangeMode();
         },
         Notify, "", "", false, kNoCall, false},
        {"another station's notice while paused",
         [](ModeOverlap& t) { t.m_pRc->DealRunControlCmd(PAUSE_SERVICE, OPER_SHUT_DOWN); }, Notify, "", "",
         false, kNoCall, false},
        {"another station's notice in normal service", [](ModeOverlap&) {}, Notify, "entry exit",
         "entry exit", false, kNoCall, false},
        {"another station's notice while the entry card-found waits",
         [](ModeOverlap&) { g_EntryTpuApp.EnableBusnessSign(); }, Notify, "entry exit", "exit", true, kNoCall,
         false},
        {"24-hour operation set during maintenance", [](ModeOverlap&) { MaintenanceLog(0); },
         [](ModeOverlap& t) { t.RunMode(RUN_MODE_24_HOURS); }, "", "", false, Work(GLBPCM_MODE_MAINTENANCE),
         false},
        // The end of a transaction arms its side in the same hold of the mode lock as its check: a
        // maintenance login on another thread meanwhile waits for it, then disarms the side.
        {"a maintenance login while a pass re-arms the exit side",
         [](ModeOverlap& t) {
             g_ExitTpuApp.EnableBusnessSign();
             t.m_ExitUnit.fnAtPoll = [&t] { t.LoginMeanwhile(); };
         },
         [](ModeOverlap& t) {
             EXPECT_TRUE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(false)));
             t.JoinLogin();
         },
         "", "exit", false, Work(GLBPCM_MODE_MAINTENANCE), false},
        // A scanned code's transaction leaves the reader's waiting card-found as it is.
        {"a refused code while the entry card-found waits",
         [](ModeOverlap&) { g_EntryTpuApp.EnableBusnessSign(); },
         [](ModeOverlap&) {
             EXPECT_FALSE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(true, 201)));
         },
         "entry", "", true, kNoCall, false},
        {"a passing code while the entry card-found waits",
         [](ModeOverlap&) {
             g_EntryTpuApp.EnableBusnessSign();
             g_TicketBiz.SetIsTestProcess(true);
         },
         [](ModeOverlap&) {
             EXPECT_TRUE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(true, 201)));
         },
         "entry", "", true, kNoCall, false},
        {"the card's own transaction after the code's",
         [](ModeOverlap&) {
             g_EntryTpuApp.EnableBusnessSign();
             g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(true, 201));
         },
         [](ModeOverlap&) { EXPECT_TRUE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(true))); },
         "entry", "entry", false, kNoCall, false},
        // A card-found behind a full business queue: the debited card's message is queued all the same
        // (in the kept room, or beside the queue when that is taken too); the side waits for it, its
        // reader not polled again over the unfetched result.
        {"a card-found behind a full business queue", [](ModeOverlap& t) { t.FillBizQueue(); },
         [](ModeOverlap& t) {
             CCardReaderApp::perfectFunc(&g_EntryTpuApp, const_cast<char*>("51000001"));
             EXPECT_EQ(t.CardFoundsPosted(true), 1);
         },
         "entry exit", "", true, kNoCall, false},
        {"a card-found behind a business queue full to its last slot",
         [](ModeOverlap& t) { t.FillBizQueue(true); },
         [](ModeOverlap& t) {
             CCardReaderApp::perfectFunc(&g_EntryTpuApp, const_cast<char*>("51000001"));
             EXPECT_EQ(t.CardFoundsPosted(true), 1);
         },
         "entry exit", "", true, kNoCall, false},
        {"a card-found behind a full business queue in maintenance",
         [](ModeOverlap& t) {
             MaintenanceLog(0);
             t.FillBizQueue();
         },
         [](ModeOverlap& t) {
             CCardReaderApp::perfectFunc(&g_EntryTpuApp, const_cast<char*>("51000001"));
             EXPECT_EQ(t.CardFoundsPosted(true), 1);
         },
         "", "", true, kNoCall, false},
        // Leaving the door-mode test keeps an emergency in force.
        {"the door-mode test left during an emergency",
         [](ModeOverlap& t) {
             MaintenanceLog(0);
             t.RunMode(RUN_MODE_EMERGENCY);
         },
         [](ModeOverlap&) { DoorModeTest(0); }, "", "", false, Work(GLBPCM_MODE_EMERGENCY), true},
        {"the door-mode test left in maintenance", [](ModeOverlap&) { MaintenanceLog(0); },
         [](ModeOverlap&) { DoorModeTest(0); }, "", "", false, Work(GLBPCM_MODE_MAINTENANCE), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        InService("3");
        MaintenanceLog(1);
        c.fnBefore(*this);
        m_EntryUnit.ClearCalls();
        m_ExitUnit.ClearCalls();
        m_Door.ClearCalls();
        c.fnAction(*this);
        EXPECT_EQ(Polling(), c.pszPolling);
        EXPECT_EQ(PollsReached(), c.pszPollsDuring);
        EXPECT_EQ(g_EntryTpuApp.CheckBusnessSignFlag(), c.bEntrySign);
        EXPECT_FALSE(g_ExitTpuApp.CheckBusnessSignFlag());
        EXPECT_EQ(LastCall("SetPcmWorkMode("), c.strWork);
        if (c.bNoCancel) {
            const RcLines calls = m_Door.Calls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), Work(GLBPCM_MODE_EMERGENCY_CANCEL)), 0);
        }
        EXPECT_EQ(m_bLoginWaited, m_bLoginRan) << "a login while the side is armed waits for the mode lock";
        m_bLoginRan = m_bLoginWaited = false;
        g_EntryTpuApp.DisableBusnessSign();
        g_ExitTpuApp.DisableBusnessSign();
        g_TicketBiz.SetIsTestProcess(false);
        g_TicketBiz.m_TicketProcess.TakeDealRecords();
        g_TicketBiz.m_TicketProcess.TakeErrorTransRecords();
        PostedToBiz();
    }
}

// A debited card's door opens while another thread's calculation holds the mode lock (a door that does
// not answer keeps it for seconds): the open-door command goes out at once, only the re-arming of the
// side waits for the calculation.
TEST_F(ModeOverlap, APaidCardOpensTheDoorWhileACalculationHoldsTheModeLock) {
    CInnerComm doorQueue;
    BindDoorQueue(doorQueue);
    g_EntryTpuApp.EnableBusnessSign();

    m_Door.HoldAt("GetEmergencyMode");
    std::thread calculation([] { g_ModeManage.ParseAndChangeMode(); });
    ASSERT_TRUE(m_Door.WaitHeld(kRealMs));
    std::atomic<bool> bDone{false};
    std::thread transaction([&] {
        EXPECT_TRUE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(true)));
        bDone = true;
    });
    ST_INNER_COMM_MSG stOpen;
    bool bOpened = false;
    EXPECT_TRUE(platform::testing::WaitUntil(
        [&] {
            bOpened = bOpened || doorQueue.ReadMsgWaitFor(SLE_INNER_MODULE_ID_GLBPCM_UNIT, &stOpen, 0) > 0;
            return bOpened;
        },
        platform::testing::kEventWaitMs))
        << "the open-door command waits for the calculation";
    if (bOpened) {
        EXPECT_EQ(stOpen.iCmdCode, MSG_ENTRY_OPENDOOR);
    }
    EXPECT_TRUE(platform::testing::WaitUntil(
        [&] { return bDone.load() || CModeManage::Lock().Waiting() > 0; }, kRealMs));
    m_Door.ReleaseHeld();
    calculation.join();
    transaction.join();
    EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag());
    EXPECT_TRUE(g_EntryTpuApp.GetPollCardFlag()) << "the side is armed again once the calculation is done";
    g_TicketBiz.m_TicketProcess.TakeDealRecords();
}

// A debited card's opening reaches a door queue that ordinary writers have filled, also with its last
// slot taken; the side is armed again.
TEST_F(ModeOverlap, AFullDoorQueueNeverLosesAnOpening) {
    CInnerComm doorQueue;
    BindDoorQueue(doorQueue);
    for (bool bKeptToo : {false, true}) {
        SCOPED_TRACE(bKeptToo ? "every slot taken" : "full for ordinary writers");
        while (doorQueue.SendMsg(SLE_INNER_MODULE_ID_GLBPCM_UNIT, MSG_PCM_DOOR_DIR_CHANGED, 0, 0, 0, 0, 0, 0,
                                 0, nullptr) == 0) {
        }
        while (bKeptToo && MsgHeldCount(doorQueue.GetMsgId()) < MSG_QUEUE_SLOTS)
            ASSERT_EQ(doorQueue.SendKept(SLE_INNER_MODULE_ID_GLBPCM_UNIT, MSG_PCM_DOOR_DIR_CHANGED), 0);
        g_EntryTpuApp.EnableBusnessSign();
        EXPECT_TRUE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(CardFound(true)));
        EXPECT_EQ(EntryOpenings(doorQueue), 1);
        EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag());
        g_TicketBiz.m_TicketProcess.TakeDealRecords();
        PostedToBiz();
    }
}

// A card held on the entry reader for three polls while the business queue is full: each debit's
// card-found is queued all the same, the reader is not polled again before its result is fetched (a
// calculation meanwhile leaves it waiting), and each transaction gives its record and its opening.
TEST_F(ModeOverlap, ACardHeldForThreePollsBehindAFullQueueGivesThreeRecordsAndThreeOpenings) {
    CInnerComm doorQueue;
    BindDoorQueue(doorQueue);
    const auto entryPolled = [this] {
        const RcLines calls = m_EntryUnit.Calls();
        return std::find(calls.begin(), calls.end(), "PollCard") != calls.end();
    };
    size_t uiRecords = 0;
    int iOpenings = 0;
    for (int iPoll = 0; iPoll < 3; ++iPoll) {
        SCOPED_TRACE("poll " + std::to_string(iPoll + 1));
        FillBizQueue();
        m_EntryUnit.ClearCalls();
        CCardReaderApp::perfectFunc(&g_EntryTpuApp, const_cast<char*>("51000001"));
        g_ModeManage.ParseAndChangeMode();
        EXPECT_TRUE(g_EntryTpuApp.CheckBusnessSignFlag());
        EXPECT_FALSE(entryPolled()) << "polled again over the unfetched result";
        int iCardFounds = 0;
        ST_INNER_COMM_MSG stMsg;
        while (m_Reader22.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &stMsg, 0) > 0) {
            if (stMsg.iCmdCode != MSG_ENTRYTPU_POLLCARD) continue;
            ++iCardFounds;
            EXPECT_TRUE(g_TicketBiz.m_TicketProcess.OnPollCardNotifyProc(stMsg));
        }
        EXPECT_EQ(iCardFounds, 1);
        uiRecords += g_TicketBiz.m_TicketProcess.TakeDealRecords().size();
        iOpenings += EntryOpenings(doorQueue);
        EXPECT_TRUE(entryPolled()) << "armed again by its transaction";
    }
    EXPECT_EQ(uiRecords, 3u);
    EXPECT_EQ(iOpenings, 3);
}

}  // namespace
