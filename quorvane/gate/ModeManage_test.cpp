// The service-mode calculation on the real status and inner tables, the door facade on the door-unit
// simulator (or on a recording door unit where no frame is involved), recording reader units on the
// card-reader sides and, where the mode notices matter, the user-interface application as a peer on the
// exchange (module 120). Readers armed show as PollCard calls on their unit, readers disarmed as
// AbortTpu calls. The display pages draw nothing on the gate.
#include "ModeManage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DioApp.h"
#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "GlbPcmTesting.h"
#include "ModeManageTesting.h"
#include "InnerStatus.h"
#include "IpcMsg.h"
#include "PcmApp.h"
#include "RecordingDoorUnit.h"
#include "CardReaderTesting.h"
#include "RecordingTpuUnit.h"
#include "RunControl.h"
#include "SleOperBiz.h"
#include "TicketBiz.h"
#include "ExchangeTesting.h"
#include "Peer.h"
#include "SocketProxy.h"
#include "TicketUi.h"
#include "TicketUiTesting.h"

// Reaches the private direction and door steps of CModeManage; each call builds a temporary
// CModeManage, which behaves like g_ModeManage because the object holds no data and its state
// lives in the status table.
class CModeManageTestAccess {
  public:
    // Direction from the health of the entry reader, the exit reader and the wd unit, on the
    // physical type read from AG_PHYSICAL_TYPE at the call, so a test sets that parameter first.
    static CHANNELE_MODE_STATE_CODE ByDevice(bool bEntry, bool bExit, bool bWd) {
        return CModeManage().GetGateDirByDevice(bEntry, bExit, bWd);
    }
    // Runs the door work-mode step alone, outside any calculation, so the recorded door calls are
    // its own.
    static void PcmMode(CHANNELE_MODE_STATE_CODE emDir, EM_FREE_MODE emFree) {
        CModeManage().SetPcmMode(emDir, emFree);
    }
    // Takes plain ints so a table of ints can drive it; the device direction comes first, the
    // commanded direction second.
    static CHANNELE_MODE_STATE_CODE BySc(int iDevice, int iSc) {
        return CModeManage().GetGateDirBySc(static_cast<CHANNELE_MODE_STATE_CODE>(iDevice),
                                            static_cast<CHANNELE_MODE_STATE_CODE>(iSc));
    }
};

namespace {

// Whole frames as the simulator records them; a case names one it expects, or, naming none, none
// of the three may appear.
const char* const kOutOfService = "21 60 90 90 80 81 90 91 80 81 A8 B0 C0";    // door mode 6
const char* const kBothControlled = "21 60 90 90 80 83 90 91 80 83 A8 B0 C0";  // door modes 9, 10, 11
const char* const kEntryFree = "21 60 90 90 80 82 90 91 80 83 A8 B1 C0";       // door mode 13

// Exact match over every line; a frame that is only part of a recorded line does not count.
bool Has(const Lines& lines, const std::string& strLine) {
    for (const std::string& s : lines)
        if (s == strLine) return true;
    return false;
}

// Per test: the rig with its status tables and door simulator, recording units on both reader
// sides, and, when asked for, a recording door, the UI peer and its mode watch; Forget clears
// every recorder together.
struct ModeManageTest : GlbPcmRig {
    CRecordingTpuUnit m_EntryUnit, m_ExitUnit;
    // Each install hands its recording unit to g_EntryTpuApp or g_ExitTpuApp for as long as it
    // lives; null means that side has no unit.
    std::unique_ptr<CReaderSideStart> m_pEntry, m_pExit;
    CRecordingDoorUnit m_Door;
    // Puts either m_Door or the simulator's door unit under the door facade; TearDown resets it
    // before the rig's own teardown.
    std::unique_ptr<CDoorUnitInstall> m_pDoorInstall;
    std::unique_ptr<CPeer> m_pUi;  // the user-interface application, module 120
    // Collects the mode notices the peer receives; Flush returns the mode words received since the
    // previous flush.
    std::unique_ptr<CUiModeWatch> m_pModes;
    // Count of last-passage redraw lines in the log when Forget last ran; the log only grows, so a
    // case's redraws are ShowLastSoFar minus this.
    size_t m_uiShowLastSeen = 0;
    CDisplayWatch m_Display;                        // the pages asked of the passenger display
    platform::testing::ScopedTimeZone m_Tz{"UTC"};  // daylight saving would pause the gate

    // Every test starts from a gate that the next calculation finds in normal service, with both
    // reader sides holding their recording units.
    void SetUp() override {
        GlbPcmRig::SetUp();
        Healthy();
        Readers(true, true);
    }
    // The exchange exists only when StartDisplay ran: the peer stops first, then the proxy and the
    // shared memory close. Reader and door installs go before the rig, and the function code and
    // RUN_END are reset so IndicatorAsRequested and a started run do not carry into the next test.
    void TearDown() override {
        if (m_pUi) {
            m_pUi->Stop();
            espStopSocketProxy();
            VurShmClose();
        }
        m_pEntry.reset();
        m_pExit.reset();
        m_pDoorInstall.reset();
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
        GlbPcmRig::TearDown();
    }

    // Every check healthy, run started, a gate of the given physical type.
    void Healthy(const char* pszType = "3") { SetModeInputsHealthy(pszType); }
    // A side passed false keeps no unit at all, so Arming reports "-" for it and the calculation
    // sees that reader as absent.
    void Readers(bool bEntry, bool bExit) {
        m_pEntry.reset();  // the old install goes first: it takes the unit away when it goes
        m_pExit.reset();
        if (bEntry) m_pEntry.reset(new CReaderSideStart(g_EntryTpuApp, &m_EntryUnit));
        if (bExit) m_pExit.reset(new CReaderSideStart(g_ExitTpuApp, &m_ExitUnit));
    }
    // The facade drives m_Door, which only records calls; Init must succeed, and Forget drops what
    // Init itself sent so a case sees only its own calls.
    void UseRecordingDoor() {
        m_pDoorInstall.reset(new CDoorUnitInstall(&m_Door));
        ASSERT_TRUE(g_DioApp.Init(0));
        Forget();
    }
    // The simulator's link is started before the door install and the monitor runs before Init;
    // Forget then drops the start-up traffic.
    void UseSimDoor() {
        StartDoor(m_Sim.PtyPath());
        m_pDoorInstall.reset(new CDoorUnitInstall(m_pDoor.get()));
        LetMonitorRun();
        ASSERT_TRUE(g_DioApp.Init(0));
        Forget();
    }
    // The requested indicator reaches the unit as it is (the maintenance direction test); otherwise the
    // facade shows its own.
    void IndicatorAsRequested() {
        // MAINTENANCE_MODE entry together with the function code of the door direction test;
        // TearDown sets the function code back to 0.
        g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY);
        g_cSleOperBiz.SetCurrentFunctionCode(MSG_APPUI_DOOR_DIRECTION_TEST);
    }
    // Everything recorded so far forgotten.
    void Forget() {
        m_Door.ClearCalls();
        m_Sim.ClearRequests();
        m_EntryUnit.ClearCalls();
        m_ExitUnit.ClearCalls();
        if (m_pModes) m_pModes->Flush();
        m_uiShowLastSeen = ShowLastSoFar();
        m_Display.Take();
        Notices(SLE_INNER_MODULE_ID_TICKETSHARE);
    }
    // The exchange with the user-interface application as a peer, which receives the mode notices.
    void StartDisplay() {
        // The order matters: the exchange is reset and set up, the queues bound again because
        // VurShmInit cleared their table, the proxy started and its port awaited, then the peer
        // registers and is seen connected before the mode watch attaches.
        exchange_testing::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, exchange_testing::Callback, g_arrSleModuleId, 8));
        BindQueues();  // the exchange cleared the queue table
        ASSERT_EQ(InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0), 0);
        ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, kWaitMs));
        m_pUi.reset(new CPeer(MODULE_APPUI, "127.0.0.1", espServerPort()));
        ASSERT_TRUE(m_pUi->Start());
        ASSERT_TRUE(m_pUi->WaitRegistered(kWaitMs));
        ASSERT_TRUE(exchange_testing::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_APPUI));  // routed
        m_pModes.reset(new CUiModeWatch(*m_pUi));
    }
    // Redraws of the last passage so far (each logs one line).
    size_t ShowLastSoFar() {
        // Counts every occurrence of either marker in the whole log; searching again from i + 1
        // lets consecutive matches each count once.
        const std::string strLog = Log();
        size_t n = 0;
        for (const char* psz : {"]已经通过了", "]ShowLastbusinessUi "})
            for (size_t i = strLog.find(psz); i != std::string::npos; i = strLog.find(psz, i + 1)) ++n;
        return n;
    }

    // What was asked of the two card readers since Forget, e.g. "entry on, exit off" ("-": nothing),
    // taking module 23's queue (its messages go to *pCodes).
    std::string Arming(std::vector<int>* pCodes = nullptr) {
        // Module 23's queue is emptied on every call; its codes go to *pCodes when given and are
        // dropped otherwise, so a second call sees only later messages.
        for (const ST_INNER_COMM_MSG& m : Notices(SLE_INNER_MODULE_ID_TICKETSHARE))
            if (pCodes) pCodes->push_back(m.iCmdCode);
        // For one side: each PollCard counts as on, each AbortTpu as off unless a GetStatus
        // follows it. Example: {"PollCard", "AbortTpu", "GetStatus"} gives on 1, off 0, so "on";
        // both counts above 0 give "on+off", neither gives "-".
        auto side = [](const CRecordingTpuUnit& unit) {
            const std::vector<std::string> vecCalls = unit.Calls();
            int iOn = 0, iOff = 0;
            for (size_t i = 0; i < vecCalls.size(); ++i) {
                iOn += vecCalls[i] == "PollCard";
                // CheckOk's own stop is followed by its status query.
                iOff +=
                    vecCalls[i] == "AbortTpu" && (i + 1 == vecCalls.size() || vecCalls[i + 1] != "GetStatus");
            }
            if (iOn && iOff) return std::string("on+off");
            return std::string(iOn ? "on" : iOff ? "off" : "-");
        };
        return "entry " + side(m_EntryUnit) + ", exit " + side(m_ExitUnit);
    }
    // Reads the whole log file on each call, so a search covers everything logged so far.
    std::string Log() { return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log")); }
};

// ---- the calculation, end to end on the door-unit simulator -----------------------------------------

TEST_F(ModeManageTest, CalculationTable) {
    // On the simulator, so the door frames of each calculation are compared as sent.
    UseSimDoor();
    // One calculation per row: fnSetup changes the healthy inputs, then the stored service state
    // and direction, the door frame, the reader arming, the display requests and one log line are
    // compared.
    struct Case {
        std::string strName;
        std::function<void(ModeManageTest&)> fnSetup;
        int iService;
        int iDir;
        const char* pszFrame;  // a door command sent; null: no door-mode frame at all
        std::string strArming;
        Lines vecPages;      // the display requests
        const char* pszLog;  // a line the calculation logs, or null
    };
    const std::string kAllOff = "entry off, exit off";
    const Lines kOutPages = {"page 1 entry", "page 1 exit"};
    const Lines kUrgencyPages = {"page 11 exit", "page 11 entry"};
    const Case cases[] = {
        {"before run start", [](ModeManageTest&) { g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END); },
         SERVICE_STATE_DEVICE_HALT, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "当前处于运营结束中,设置为暂停服务！"},
        {"before run start, door faulty",
         [](ModeManageTest&) {
             // Before run start the gate halts; with the door also faulty the same halt sends no
             // door frame at all.
             g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
             g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
         },
         SERVICE_STATE_DEVICE_HALT, CHANNELE_MODE_ENTRY_DIR, nullptr, kAllOff, kOutPages, nullptr},
        {"emergency run mode during maintenance",
         [](ModeManageTest&) {
             // The emergency run mode wins over maintenance: the row expects the urgency service
             // state, not maintenance closed.
             g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_EMERGENCY);
             g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY);
         },
         SERVICE_STATE_DEVICE_URGENCY, CHANNELE_MODE_ENTRY_DIR, nullptr, kAllOff, kUrgencyPages,
         "当前为紧急模式：原因是：运营模式为紧急模式=[1],bEmergency=[0],bSwem=[0]"},
        {"door emergency",
         [](ModeManageTest& t) {
             t.Sim("reg 2 0");  // the emergency run mode before left the door in a software emergency
             // A door emergency raised by the door unit itself; Settle must succeed before the
             // calculation runs, so it sees the new state.
             t.Sim("emergency on");
             ASSERT_TRUE(t.Settle());
         },
         SERVICE_STATE_DEVICE_URGENCY, CHANNELE_MODE_ENTRY_DIR, nullptr, kAllOff, kUrgencyPages,
         "bEmergency=[1],bSwem=[0]"},
        {"software-set door emergency",
         [](ModeManageTest& t) {
             // With register 2 at 3 the calculation still finds normal service both ways and sends
             // the both-controlled frame.
             t.Sim("reg 2 3");
             ASSERT_TRUE(t.Settle());
         },
         SERVICE_STATE_DEVICE_NORMAL,
         CHANNELE_MODE_BI_DIR,
         kBothControlled,
         "entry on, exit on",
         {"page 0 entry", "page 4 exit"},
         nullptr},
        {"maintenance",
         [](ModeManageTest&) { g_cStatusData.SetStValue(MAINTENANCE_MODE, 1); },
         SERVICE_STATE_DEVICE_MAINTAIN_CLOSE,
         CHANNELE_MODE_ENTRY_DIR,
         "21 60 90 92 80 88 A8 BB C0",
         kAllOff,
         {"page 12 entry", "page 12 exit"},
         "暂停服务，当前是维修模式 [1]"},
        {"ticket box change", [](ModeManageTest&) { g_cInnerStatus.SetInnerValue(CHANGE_BOX_STATUS, 1); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "当前处于票箱更换过程中,设置为暂停服务！"},
        {"sleeping", [](ModeManageTest&) { g_cInnerStatus.SetInnerValue(INNER_SLEEP_STATE, UNWAKE_MODE); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "当前处于休眠模式,设置为暂停服务！"},
        {"reader download", [](ModeManageTest&) { g_cInnerStatus.SetInnerValue(TPU_DOWNLOADING, 1); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "当前处于参数下载中,设置为暂停服务！"},
        {"certificate", [](ModeManageTest&) { g_cInnerStatus.SetInnerValue(CERTIFICATE, CERTIFICATE_FAILD); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "合法性验证[验证失败]"},
        {"run ending", [](ModeManageTest&) { g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_ENDING); },
         SERVICE_STATE_DEVICE_HALT, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "运营状态[异常], 当前运营状态为[业务终了中]"},
        {"run starting", [](ModeManageTest&) { g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_STARTING); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "运营状态[异常], 当前运营状态为[再启动中]"},
        {"database down", [](ModeManageTest&) { g_cPubSleDb.SetDbStatus(false); }, SERVICE_STATE_DEVICE_PAUSE,
         CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages, "数据库状态[异常]"},
        {"clock difference fault",
         [](ModeManageTest&) { g_cStatusData.SetStValue(CLOCK_DIFFERENCE, CLOCK_DIFFERENCE_FAULT); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "时钟差异状态[异常]"},
        {"service paused",
         [](ModeManageTest&) { g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, PAUSE_SERVICE); },
         SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService, kAllOff, kOutPages,
         "服务状态设置[异常]"},
        {"door link down",
         [](ModeManageTest& t) {
             // The simulator stops answering; the case waits until the facade reports the link
             // down, and the calculation then marks GATE_STATE faulty.
             t.Sim("silent on");
             ASSERT_TRUE(t.WaitDriven([&] { return !t.m_pDoor->GetCommStatus(); }));
         },
         SERVICE_STATE_DEVICE_FAULT_CLOSE, CHANNELE_MODE_ENTRY_DIR, nullptr, kAllOff, kOutPages,
         "门单元状态[异常]"},
        {"entry gate, entry reader down",
         [](ModeManageTest& t) {
             // An entry gate with no entry reader serves exit in normal service, as rule 10 of
             // GateDirByDeviceTable also has it for type 1 with only the exit reader.
             g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "1");
             t.Readers(false, true);
         },
         SERVICE_STATE_DEVICE_NORMAL,
         CHANNELE_MODE_EXIT_DIR,
         kBothControlled,
         "entry -, exit on",
         {"page 1 entry", "page 4 exit"},
         "bEntryReader = 0"},
        {"two-way gate commanded entry",
         [](ModeManageTest&) {
             // A two-way gate commanded to entry only is in warning service, not normal, and arms
             // only the entry reader.
             g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, CHANNELE_MODE_ENTRY_DIR);
         },
         SERVICE_STATE_DEVICE_WARNING,
         CHANNELE_MODE_ENTRY_DIR,
         kBothControlled,
         "entry on, exit off",
         {"page 1 exit", "page 0 entry"},
         nullptr},
        {"two-way gate commanded exit, only the entry reader",
         [](ModeManageTest& t) {
             // Trace: a type-3 gate with only the entry reader gives entry by device (rule 2 or 4
             // of GateDirByDeviceTable), and entry by device with exit commanded gives undefined
             // in GateDirByScTable; the entry reader is disarmed and the out-of-service frame
             // sent.
             g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, CHANNELE_MODE_EXIT_DIR);
             t.Readers(true, false);
         },
         SERVICE_STATE_DEVICE_WARNING, CHANNELE_MODE_UNDEFINE, kOutOfService, "entry off, exit -", kOutPages,
         nullptr},
        {"free entry on an entry gate",
         [](ModeManageTest&) {
             // Free entry on an entry gate: the free-entry door frame, no reader armed, and the
             // later checks find STATE_CHANNELE_MODE open and neither passage allowed.
             g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "1");
             g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_FREE_ENTRY);
         },
         SERVICE_STATE_DEVICE_NORMAL,
         CHANNELE_MODE_ENTRY_DIR,
         kEntryFree,
         kAllOff,
         {"page 13 entry", "page 1 exit"},
         nullptr},
    };
    // A gate of a physical type that is none of the three: undefined with both readers, exit with only
    // the exit reader.
    std::vector<Case> vecCases(std::begin(cases), std::end(cases));
    // The bracketed numbers in the expected log lines, 12 and 10, are the rule numbers of
    // GateDirByDeviceTable.
    for (const char* pszType : {"0", "4", "5", "6"}) {
        for (const bool bEntryReader : {true, false}) {
            // Captures by value: the lambda is stored in vecCases and runs after this loop's
            // variables are gone.
            auto fnSetup = [=](ModeManageTest& t) {
                g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, pszType);
                t.Readers(bEntryReader, true);
            };
            if (bEntryReader)
                vecCases.push_back({std::string("type ") + pszType + ", both readers", fnSetup,
                                    SERVICE_STATE_DEVICE_FAULT_CLOSE, CHANNELE_MODE_ENTRY_DIR, kOutOfService,
                                    kAllOff, kOutPages, "GetGateDirByDevice[12]返回 GATE_DIR_UNDEFINE"});
            else
                vecCases.push_back({std::string("type ") + pszType + ", only the exit reader", fnSetup,
                                    SERVICE_STATE_DEVICE_NORMAL, CHANNELE_MODE_EXIT_DIR, kBothControlled,
                                    "entry -, exit on", Lines{"page 1 entry", "page 4 exit"},
                                    "GetGateDirByDevice[10]返回 GATE_DIR_EXIT"});
        }
    }
    // Each case resets inputs, readers and the stored direction before its own setup, and Forget
    // comes after the setup so only the calculation's effects are compared.
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.strName);
        Healthy();
        Readers(true, true);
        // The same stored direction before every case, so a row's expected direction does not
        // depend on the row before it.
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_ENTRY_DIR);
        c.fnSetup(*this);
        Forget();
        EXPECT_EQ(g_ModeManage.ParseAndChangeMode(), 0);
        EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), c.iService);
        EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION), c.iDir);
        const Lines vecFrames = Commands();
        // With a frame named it must be among the frames sent; with none, none of the three known
        // frames may appear.
        if (c.pszFrame) {
            EXPECT_TRUE(Has(vecFrames, c.pszFrame)) << ::testing::PrintToString(vecFrames);
        } else {
            for (const char* psz : {kOutOfService, kBothControlled, kEntryFree})
                EXPECT_FALSE(Has(vecFrames, psz)) << psz;
        }
        std::vector<int> vecOther;  // with the door monitor's own notices, which come when they come
        EXPECT_EQ(Arming(&vecOther), c.strArming);
        // Exactly one status list per calculation, whatever else reached module 23.
        EXPECT_EQ(std::count(vecOther.begin(), vecOther.end(), MSG_DM_SYN_DEVICE_STATUS_LIST), 1);
        EXPECT_EQ(m_Display.Take(), c.vecPages);
        if (c.pszLog) {
            EXPECT_NE(Log().find(c.pszLog), std::string::npos) << c.pszLog;
        }
        // The link-down row also checks the fault mark, then restores the link and waits for it,
        // so the next row starts with a live door.
        if (c.strName == "door link down") {
            EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_FAULT);
            Sim("silent off");
            ASSERT_TRUE(WaitDriven([&] { return m_pDoor->GetCommStatus(); }));
        }
        // Free entry leaves STATE_CHANNELE_MODE open; entry is refused with free entry in force,
        // exit because the direction serves entry only, as in AllowEntryAndExitTable.
        if (c.strName == "free entry on an entry gate") {
            EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_MODE), GATE_ALWAYS_ON_MODE_OPEN);
            EXPECT_FALSE(g_ModeManage.CheckAllowEntry());
            EXPECT_TRUE(g_ModeManage.CheckAllowExit() == false);
        }
        // Both emergency rows clear register 2, so the next case does not start in a door
        // emergency.
        if (c.strName == "door emergency" || c.strName == "software-set door emergency") {
            Sim("reg 2 0");
            ASSERT_TRUE(Settle());
        }
    }
    // Some row's calculation logged the bi-lock direction result; the check does not tie it to a
    // row.
    EXPECT_NE(Log().find("GetGateDirByDevice返回 GATE_DIR_BI_LOCK"), std::string::npos);
}

// ---- passages pending, on the door-unit simulator ----------------------------------------------------

TEST_F(ModeManageTest, PassagePendingBranches) {
    // On the simulator, so passage counts and openings are the door's own state.
    UseSimDoor();
    // One SetTicketProcess call per row, with passages pending set in the simulator and possibly
    // an opening made, compared by redraws, arming and display requests.
    struct Case {
        const char* pszName;
        CHANNELE_MODE_STATE_CODE emDir;
        std::vector<std::string> vecSim;  // passages pending
        EM_OPENDOOR_DIRECTION emOpening;  // the last opening (FREE: none)
        int iShowLast;                    // redraws of the last passage
        std::string strArming;
        Lines vecPages;  // the display requests
        const char* pszLog;
    };
    // One-way rows: with the other side's passage counted and an opening toward the served side,
    // the last passage is redrawn once and the served reader armed; with only an opening toward
    // the other side, nothing is redrawn and the served reader is disabled. Two-way rows redraw
    // once after an opening and leave the other side untouched.
    const Case cases[] = {
        {"entry direction, exit pending after an entry opening",
         CHANNELE_MODE_ENTRY_DIR,
         {"count exit 1"},
         ENTRY,
         1,
         "entry on, exit off",
         Lines{"page 1 exit", "card 49 exit"},
         nullptr},
        {"entry direction, exit pending after an exit opening",
         CHANNELE_MODE_ENTRY_DIR,
         {},
         EXIT,
         0,
         "entry off, exit off",
         Lines{"page 1 exit", "page 0 entry"},
         "Disable g_EntryTpuApp,"},
        {"exit direction, entry pending after an exit opening",
         CHANNELE_MODE_EXIT_DIR,
         {"count entry 1"},
         EXIT,
         1,
         "entry off, exit on",
         Lines{"page 1 entry", "card 49 entry"},
         nullptr},
        {"exit direction, entry pending after an entry opening",
         CHANNELE_MODE_EXIT_DIR,
         {},
         ENTRY,
         0,
         "entry off, exit off",
         Lines{"page 1 entry", "page 4 exit"},
         "Disable g_ExitTpuApp,"},
        {"both directions, exit pending after an exit opening",
         CHANNELE_MODE_BI_DIR,
         {},
         EXIT,
         1,
         "entry -, exit on",
         Lines{"page 7 entry"},
         nullptr},
        {"both directions, entry pending after an entry opening",
         CHANNELE_MODE_BI_DIR,
         {},
         ENTRY,
         1,
         "entry on, exit -",
         Lines{"page 7 exit"},
         nullptr},
        {"both directions, both pending without an opening",
         CHANNELE_MODE_BI_DIR,
         {"count entry 1", "count exit 1"},
         FREE,
         0,
         "entry on, exit on",
         Lines{"page 0 entry", "page 4 exit"},
         "方向控制已经出现错误，进站、出站同时有信号可以通过，可能出现在维修测试时发生"},
        {"both directions, nothing pending",
         CHANNELE_MODE_BI_DIR,
         {},
         FREE,
         0,
         "entry on, exit on",
         Lines{"page 0 entry", "page 4 exit"},
         nullptr},
    };
    // Each case zeroes both passage counts and clears the remembered opening first, so nothing
    // from the previous case stays pending.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Sim("count entry 0");
        Sim("count exit 0");
        ASSERT_TRUE(Settle());
        // Written directly: the remembered opening would otherwise be the previous case's.
        g_PcmApp.m_CurrentOpenDoorDirection = FREE;
        for (const std::string& strLine : c.vecSim) Sim(strLine);
        // FREE means no opening in this case; otherwise the door app opens toward the given side
        // before SetTicketProcess runs.
        if (c.emOpening != FREE) g_PcmApp.OpenDoor(c.emOpening);
        ASSERT_TRUE(Settle());
        Forget();
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, c.emDir);  // as the calculation leaves it
        EXPECT_EQ(g_ModeManage.SetTicketProcess(c.emDir, NO_FREE_MODE), 1);
        // Redraws since Forget, as the log count against its baseline.
        EXPECT_EQ(ShowLastSoFar() - m_uiShowLastSeen, static_cast<size_t>(c.iShowLast));
        EXPECT_EQ(Arming(), c.strArming);
        EXPECT_EQ(m_Display.Take(), c.vecPages);
        if (c.pszLog) {
            EXPECT_NE(Log().find(c.pszLog), std::string::npos) << c.pszLog;
        }
    }
}

// ---- on a recording door unit ----------------------------------------------------------------------

TEST_F(ModeManageTest, ServiceModePresentationTable) {
    // A recording door for exact call lists, the UI peer for the mode words.
    UseRecordingDoor();
    StartDisplay();
    g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "1");
    // So the indicator values reach the door unit as requested.
    IndicatorAsRequested();
    // Normal and warning service on an entry gate serving entry, in order: ClearAlarms with work
    // modes 4 and 5 comes twice, the second time followed by work modes 11 and 10.
    const Lines kNormal = {"FasSignalFeedBack(0)", "ClearAlarms",
                           "SetPcmWorkMode(4)",    "SetPcmWorkMode(5)",
                           "SetDoorWorkMode(1)",   "ClearAlarms",
                           "SetPcmWorkMode(4)",    "SetPcmWorkMode(5)",
                           "SetPcmWorkMode(11)",   "SetPcmWorkMode(10)",
                           "SetDoorWorkMode(1)",   "OpenCeilingWizard(5)",
                           "GetChannelStatus",     "ControlDirIndication(4)",
                           "GetChannelStatus"};
    // The out-of-service sequence shared by pause, fault, awaiting and halt.
    const Lines kOut = {"FasSignalFeedBack(0)",   "ClearAlarms",       "SetPcmWorkMode(4)",
                        "SetPcmWorkMode(5)",      "SetPcmWorkMode(6)", "OpenCeilingWizard(6)",
                        "ControlDirIndication(7)"};
    const Lines kNormalPages = {"page 1 exit", "page 0 entry"};
    const Lines kOutPages = {"page 1 entry", "page 1 exit"};
    struct Case {
        SERVICE_STATE_CODE emMode;
        Lines vecDoor;
        std::string strArming;
        int iWord;  // the mode word the display gets
        Lines vecPages;
    };
    // Service modes that share a presentation share the door calls, the mode word and the pages;
    // maintenance and urgency each have their own, and only urgency sends fire-alarm feedback 1.
    const Case cases[] = {
        {SERVICE_STATE_DEVICE_NORMAL, kNormal, "entry on, exit off", 0x002, kNormalPages},
        {SERVICE_STATE_DEVICE_WARNING, kNormal, "entry on, exit off", 0x002, kNormalPages},
        {SERVICE_STATE_DEVICE_PAUSE, kOut, "entry off, exit off", 0x012, kOutPages},
        {SERVICE_STATE_DEVICE_FAULT_CLOSE, kOut, "entry off, exit off", 0x012, kOutPages},
        {SERVICE_STATE_DEVICE_MAINTAIN_CLOSE,
         {"FasSignalFeedBack(0)", "SetPcmWorkMode(3)", "OpenCeilingWizard(6)", "ControlDirIndication(7)"},
         "entry off, exit off",
         0x102,
         {"page 12 entry", "page 12 exit"}},
        {SERVICE_STATE_DEVICE_AWAITE_MODE, kOut, "entry off, exit off", 0x012, kOutPages},
        {SERVICE_STATE_DEVICE_HALT, kOut, "entry off, exit off", 0x012, kOutPages},
        {SERVICE_STATE_DEVICE_URGENCY,
         {"FasSignalFeedBack(1)", "OpenCeilingWizard(4)", "ControlDirIndication(5)"},
         "entry off, exit off",
         0x082,
         {"page 11 exit", "page 11 entry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emMode);
        Forget();
        EXPECT_EQ(g_ModeManage.SetByServiceMode(c.emMode, CHANNELE_MODE_ENTRY_DIR, NO_FREE_MODE), 1);
        // Exactly one mode notice per call.
        EXPECT_EQ(m_pModes->Flush(), std::vector<int>{c.iWord});
        EXPECT_EQ(m_Door.Calls(), c.vecDoor);
        EXPECT_EQ(Arming(), c.strArming);
        EXPECT_EQ(m_Display.Take(), c.vecPages);
    }
    // A faulty door gets no door commands, the readers and the display all the same.
    g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
    Forget();
    // Another direction and free mode on the faulty door, to show the door calls drop out whatever
    // the arguments.
    g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_BI_DIR, BI_FREE);
    // The word differs from the plain pause row's with this direction and free mode; the notice is
    // sent all the same.
    EXPECT_EQ(m_pModes->Flush(), std::vector<int>{0xC16});
    // Only the fire-alarm feedback reaches the faulty door.
    EXPECT_EQ(m_Door.Calls(), Lines{"FasSignalFeedBack(0)"});
    EXPECT_EQ(Arming(), "entry off, exit off");
    EXPECT_EQ(m_Display.Take(), kOutPages);
}

// Every road of the mode manager that stops the readers stops them itself, in its own hold of the mode
// lock: the reader units poll no more when the call returns, and nothing is left to another thread.
TEST_F(ModeManageTest, EveryStopRoadFindsTheReaderUnitsStoppedWhenItReturns) {
    UseRecordingDoor();
    struct Case {
        const char* pszName;
        std::function<void()> fnRoad;
    };
    const Case cases[] = {
        {"emergency",
         [] {
             g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_URGENCY, CHANNELE_MODE_BI_DIR, NO_FREE_MODE);
         }},
        {"maintenance",
         [] {
             g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_MAINTAIN_CLOSE, CHANNELE_MODE_BI_DIR,
                                           NO_FREE_MODE);
         }},
        {"pause",
         [] {
             g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_PAUSE, CHANNELE_MODE_BI_DIR, NO_FREE_MODE);
         }},
        {"halt",
         [] {
             g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_HALT, CHANNELE_MODE_BI_DIR, NO_FREE_MODE);
         }},
        {"fault",
         [] {
             g_ModeManage.SetByServiceMode(SERVICE_STATE_DEVICE_FAULT_CLOSE, CHANNELE_MODE_BI_DIR,
                                           NO_FREE_MODE);
         }},
        {"calculation, emergency run mode",
         [] {
             g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_EMERGENCY);
             g_ModeManage.ParseAndChangeMode();
         }},
        {"calculation, service paused",
         [] {
             g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, PAUSE_SERVICE);
             g_ModeManage.ParseAndChangeMode();
         }},
        {"passage alarm", [] { g_ModeManage.SetOnBreakAlarm(CHANNELE_MODE_BI_DIR, true); }},
        {"undefined direction", [] { g_ModeManage.SetTicketProcess(CHANNELE_MODE_UNDEFINE, NO_FREE_MODE); }},
        {"free both ways", [] { g_ModeManage.SetTicketProcess(CHANNELE_MODE_BI_DIR, BI_FREE); }},
    };
    // Each road starts from healthy inputs, both directions stored, and both readers polling, as
    // confirmed on the units themselves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Healthy();
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
        ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
        ASSERT_TRUE(g_ExitTpuApp.EnablePollCard());
        ASSERT_TRUE(m_EntryUnit.Polling() && m_ExitUnit.Polling());
        Forget();
        // The road runs on this thread; the checks right after its return see the units already
        // stopped, with no wait.
        c.fnRoad();
        EXPECT_FALSE(m_EntryUnit.Polling());
        EXPECT_FALSE(m_ExitUnit.Polling());
        EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag());
        EXPECT_FALSE(g_ExitTpuApp.GetPollCardFlag());
        std::vector<int> vecShare;
        EXPECT_EQ(Arming(&vecShare), "entry off, exit off");
        // No MSG_DISABLE_POLL_CARD reaches module 23: the stop is not handed to the share threads.
        EXPECT_EQ(std::count(vecShare.begin(), vecShare.end(), MSG_DISABLE_POLL_CARD), 0);
    }
}

// A stop of the ticket business: the readers stop at once, and neither a calculation that finds the gate
// in service nor the end of a transaction (CheckAllowEntry/Exit) arms them while any stop is in force;
// the first calculation after the last stop has ended arms both again.
TEST_F(ModeManageTest, AStopOfTheTicketBusinessKeepsEveryReaderOffUntilTheLastStopEnds) {
    UseRecordingDoor();
    Healthy();
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
    // The baseline: a calculation in normal service arms both readers.
    g_ModeManage.ParseAndChangeMode();
    ASSERT_TRUE(m_EntryUnit.Polling() && m_ExitUnit.Polling());
    Forget();

    CModeManage::StopReading();
    CModeManage::StopReading();  // a second stop begins before the first ends
    EXPECT_TRUE(CModeManage::ReadingStopped());
    EXPECT_FALSE(m_EntryUnit.Polling());
    EXPECT_FALSE(m_ExitUnit.Polling());
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag());
    EXPECT_FALSE(g_ExitTpuApp.GetPollCardFlag());
    // Count trace: two stops make 2; after the first resume 1 is left, so the second round's
    // calculation still finds normal service yet arms nothing; after the second resume the count
    // is 0.
    for (int iResumes = 0; iResumes < 2; ++iResumes) {
        SCOPED_TRACE(iResumes);
        Forget();
        g_ModeManage.ParseAndChangeMode();
        EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_NORMAL);
        EXPECT_FALSE(g_ModeManage.CheckAllowEntry());
        EXPECT_FALSE(g_ModeManage.CheckAllowExit());
        EXPECT_FALSE(m_EntryUnit.Polling());
        EXPECT_FALSE(m_ExitUnit.Polling());
        EXPECT_EQ(Arming(), "entry off, exit off");
        CModeManage::ResumeReading();
    }
    EXPECT_FALSE(CModeManage::ReadingStopped());
    Forget();
    // The first calculation after the last resume arms both readers and both allow checks pass
    // again.
    g_ModeManage.ParseAndChangeMode();
    EXPECT_TRUE(g_ModeManage.CheckAllowEntry());
    EXPECT_TRUE(g_ModeManage.CheckAllowExit());
    EXPECT_TRUE(m_EntryUnit.Polling() && m_ExitUnit.Polling());
    EXPECT_EQ(Arming(), "entry on, exit on");
}

TEST_F(ModeManageTest, DoorModeTable) {
    UseRecordingDoor();
    // One SetPcmMode call per row, on the given physical type and STATE_CHANNELE_MODE before; the
    // door calls after the fixed preamble and the channel mode after are compared.
    struct Case {
        const char* pszType;
        CHANNELE_MODE_STATE_CODE emDir;
        EM_FREE_MODE emFree;
        int iChannelMode;  // STATE_CHANNELE_MODE before
        Lines vecAfterPreamble;
        int iChannelModeAfter;
    };
    // Rows that open the door for a free passage send door work mode 0 and leave
    // STATE_CHANNELE_MODE at 1; BI_FREE on a two-way gate sends work mode 14 with no door work
    // mode and leaves 0; for both directions the ceiling call comes before the work mode.
    const Case cases[] = {
        {"2",
         CHANNELE_MODE_EXIT_DIR,
         EXIT_FREE,
         0,
         {"SetPcmWorkMode(12)", "SetDoorWorkMode(0)", "OpenCeilingWizard(4)"},
         1},
        {"2",
         CHANNELE_MODE_EXIT_DIR,
         BI_FREE,
         0,
         {"SetPcmWorkMode(12)", "SetDoorWorkMode(0)", "OpenCeilingWizard(4)"},
         1},
        {"3",
         CHANNELE_MODE_EXIT_DIR,
         ENTRY_FREE,
         0,
         {"SetPcmWorkMode(13)", "SetDoorWorkMode(0)", "OpenCeilingWizard(7)"},
         1},
        {"3", CHANNELE_MODE_EXIT_DIR, BI_FREE, 0, {"SetPcmWorkMode(14)", "OpenCeilingWizard(7)"}, 0},
        {"3",
         CHANNELE_MODE_EXIT_DIR,
         NO_FREE_MODE,
         0,
         {"SetPcmWorkMode(9)", "SetDoorWorkMode(1)", "OpenCeilingWizard(4)"},
         0},
        {"2",
         CHANNELE_MODE_EXIT_DIR,
         ENTRY_FREE,
         1,
         {"SetPcmWorkMode(9)", "SetDoorWorkMode(0)", "OpenCeilingWizard(4)"},
         1},
        {"3",
         CHANNELE_MODE_ENTRY_DIR,
         EXIT_FREE,
         0,
         {"SetPcmWorkMode(12)", "SetDoorWorkMode(0)", "OpenCeilingWizard(1)"},
         1},
        {"3",
         CHANNELE_MODE_ENTRY_DIR,
         ENTRY_FREE,
         0,
         {"SetPcmWorkMode(13)", "SetDoorWorkMode(0)", "OpenCeilingWizard(5)"},
         1},
        {"1",
         CHANNELE_MODE_ENTRY_DIR,
         BI_FREE,
         0,
         {"SetPcmWorkMode(13)", "SetDoorWorkMode(0)", "OpenCeilingWizard(5)"},
         1},
        {"3", CHANNELE_MODE_ENTRY_DIR, BI_FREE, 0, {"SetPcmWorkMode(14)", "OpenCeilingWizard(7)"}, 0},
        {"1",
         CHANNELE_MODE_ENTRY_DIR,
         EXIT_FREE,
         0,
         {"SetPcmWorkMode(10)", "SetDoorWorkMode(1)", "OpenCeilingWizard(5)"},
         0},
        {"3",
         CHANNELE_MODE_BI_DIR,
         EXIT_FREE,
         0,
         {"OpenCeilingWizard(7)", "SetPcmWorkMode(12)", "SetDoorWorkMode(0)"},
         1},
        {"3",
         CHANNELE_MODE_BI_DIR,
         ENTRY_FREE,
         0,
         {"OpenCeilingWizard(7)", "SetPcmWorkMode(13)", "SetDoorWorkMode(0)"},
         1},
        {"3", CHANNELE_MODE_BI_DIR, BI_FREE, 0, {"OpenCeilingWizard(7)", "SetPcmWorkMode(14)"}, 0},
        {"3",
         CHANNELE_MODE_BI_DIR,
         NO_FREE_MODE,
         0,
         {"OpenCeilingWizard(7)", "SetPcmWorkMode(11)", "SetDoorWorkMode(1)"},
         0},
        {"3", CHANNELE_MODE_UNDEFINE, BI_FREE, 1, {"SetPcmWorkMode(6)", "OpenCeilingWizard(6)"}, 1},
    };
    // The four calls every row begins with.
    const Lines kPreamble = {"ClearAlarms", "SetPcmWorkMode(4)", "SetPcmWorkMode(5)", "SetPcmWorkMode(11)"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.pszType + " dir " + std::to_string(c.emDir) + " free " +
                     std::to_string(c.emFree));
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, c.pszType);
        // The channel mode before the call; in the type-2 row with 1 before, 1 stays.
        g_cStatusData.SetStValue(STATE_CHANNELE_MODE, static_cast<short>(c.iChannelMode));
        Forget();
        CModeManageTestAccess::PcmMode(c.emDir, c.emFree);
        // Expected calls: the preamble followed by the row's own tail.
        Lines vecExpected = kPreamble;
        vecExpected.insert(vecExpected.end(), c.vecAfterPreamble.begin(), c.vecAfterPreamble.end());
        EXPECT_EQ(m_Door.Calls(), vecExpected);
        EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_MODE), c.iChannelModeAfter);
    }
}

TEST_F(ModeManageTest, FreeModeLightsAndReaders) {
    UseRecordingDoor();
    // So the indicator values reach the door unit as requested.
    IndicatorAsRequested();
    struct Case {
        const char* pszType;
        CHANNELE_MODE_STATE_CODE emDir;
        EM_FREE_MODE emFree;
        Lines vecLights;  // ceiling and indicator calls
        std::string strArming;
        Lines vecPages;
    };
    // In these rows the reader of a side with a free passage is never armed, an undefined
    // direction arms nothing and gets its own ceiling call, and only the direction's own sides are
    // armed otherwise.
    const Case cases[] = {
        {"3",
         CHANNELE_MODE_ENTRY_DIR,
         EXIT_FREE,
         {"ControlDirIndication(6)"},
         "entry on, exit off",
         {"page 0 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_ENTRY_DIR,
         ENTRY_FREE,
         {"ControlDirIndication(4)"},
         "entry off, exit off",
         {"page 13 entry", "page 1 exit"}},
        {"3",
         CHANNELE_MODE_ENTRY_DIR,
         BI_FREE,
         {"ControlDirIndication(6)"},
         "entry off, exit off",
         {"page 0 entry", "page 4 exit"}},
        {"1",
         CHANNELE_MODE_ENTRY_DIR,
         BI_FREE,
         {"ControlDirIndication(4)"},
         "entry off, exit off",
         {"page 13 entry", "page 1 exit"}},
        {"3",
         CHANNELE_MODE_EXIT_DIR,
         EXIT_FREE,
         {"ControlDirIndication(5)"},
         "entry off, exit off",
         {"page 1 entry", "page 14 exit"}},
        {"2",
         CHANNELE_MODE_EXIT_DIR,
         BI_FREE,
         {"ControlDirIndication(5)"},
         "entry off, exit off",
         {"page 1 entry", "page 14 exit"}},
        {"3",
         CHANNELE_MODE_EXIT_DIR,
         ENTRY_FREE,
         {"ControlDirIndication(6)"},
         "entry off, exit on",
         {"page 0 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_EXIT_DIR,
         BI_FREE,
         {"ControlDirIndication(6)"},
         "entry off, exit off",
         {"page 4 exit", "page 0 entry"}},
        {"3",
         CHANNELE_MODE_EXIT_DIR,
         NO_FREE_MODE,
         {"ControlDirIndication(5)"},
         "entry off, exit on",
         {"page 1 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_BI_DIR,
         EXIT_FREE,
         {"ControlDirIndication(5)"},
         "entry on, exit off",
         {"page 0 entry", "page 14 exit"}},
        {"3",
         CHANNELE_MODE_BI_DIR,
         ENTRY_FREE,
         {"ControlDirIndication(6)"},
         "entry off, exit on",
         {"page 13 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_BI_DIR,
         BI_FREE,
         {"ControlDirIndication(6)"},
         "entry off, exit off",
         {"page 0 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_UNDEFINE,
         EXIT_FREE,
         {"OpenCeilingWizard(1)", "ControlDirIndication(3)"},
         "entry off, exit off",
         {"page 1 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_UNDEFINE,
         ENTRY_FREE,
         {"OpenCeilingWizard(1)", "ControlDirIndication(3)"},
         "entry off, exit off",
         {"page 0 entry", "page 1 exit"}},
        {"3",
         CHANNELE_MODE_UNDEFINE,
         BI_FREE,
         {"OpenCeilingWizard(7)", "ControlDirIndication(6)"},
         "entry off, exit off",
         {"page 0 entry", "page 4 exit"}},
        {"3",
         CHANNELE_MODE_UNDEFINE,
         NO_FREE_MODE,
         {"OpenCeilingWizard(6)", "ControlDirIndication(7)"},
         "entry off, exit off",
         {"page 1 entry", "page 1 exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.pszType + " dir " + std::to_string(c.emDir) + " free " +
                     std::to_string(c.emFree));
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, c.pszType);
        Forget();
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, c.emDir);  // as the calculation leaves it
        EXPECT_EQ(g_ModeManage.SetTicketProcess(c.emDir, c.emFree), 1);
        Lines vecLights;
        // rfind(prefix, 0) == 0 tests that a call starts with the prefix, keeping only ceiling and
        // indicator calls.
        for (const std::string& s : m_Door.Calls())
            if (s.rfind("OpenCeilingWizard", 0) == 0 || s.rfind("ControlDirIndication", 0) == 0)
                vecLights.push_back(s);
        EXPECT_EQ(vecLights, c.vecLights);
        EXPECT_EQ(Arming(), c.strArming);
        EXPECT_EQ(m_Display.Take(), c.vecPages);
    }
}

TEST_F(ModeManageTest, BreakAlarmStopsEveryReader) {
    UseRecordingDoor();
    StartDisplay();
    IndicatorAsRequested();
    // The arguments are not used; the same happens for any direction.
    EXPECT_EQ(g_ModeManage.SetOnBreakAlarm(CHANNELE_MODE_ENTRY_DIR, true), 1);
    // Only the indicator reaches the door, and no mode notice follows.
    EXPECT_EQ(m_Door.Calls(), Lines{"ControlDirIndication(7)"});
    std::vector<int> vecOther;
    EXPECT_EQ(Arming(&vecOther), "entry off, exit off");
    EXPECT_EQ(vecOther, std::vector<int>{MSG_WD_PAUSE});
    EXPECT_TRUE(m_pModes->Flush().empty());

    // A calculation that finds the aisle in use ends with the alarm presentation.
    g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_NORMAL);
    m_Door.SetChannelStatus(true, 0, 0);
    Forget();
    g_ModeManage.ParseAndChangeMode();
    vecOther.clear();
    // Each reader shows on+off: armed by the calculation, then stopped by the alarm presentation,
    // whose pause notice comes before the status list.
    EXPECT_EQ(Arming(&vecOther), "entry on+off, exit on+off");
    EXPECT_EQ(vecOther, (std::vector<int>{MSG_WD_PAUSE, MSG_DM_SYN_DEVICE_STATUS_LIST}));
    const Lines vecDoor = m_Door.Calls();
    ASSERT_FALSE(vecDoor.empty());
    EXPECT_EQ(vecDoor.back(), "ControlDirIndication(7)");
}

TEST_F(ModeManageTest, EveryCalculationPostsTheStatusListAndRepeatsItsSequence) {
    UseRecordingDoor();
    StartDisplay();
    // The first calculation brings the stored state to where it stays; the second, after Forget,
    // gives the reference door calls and UI texts.
    g_ModeManage.ParseAndChangeMode();
    Forget();
    g_ModeManage.ParseAndChangeMode();
    const Lines vecOne = m_Door.Calls();
    const Lines vecUiOne = m_pModes->FlushTexts();
    ASSERT_FALSE(vecUiOne.empty());
    ASSERT_GT(vecOne.size(), 10u);
    // A third calculation with nothing changed; the first's notice went with Forget, so the second
    // and third each leave one status list.
    g_ModeManage.ParseAndChangeMode();
    std::vector<int> vecOther;
    Arming(&vecOther);
    EXPECT_EQ(vecOther, (std::vector<int>{MSG_DM_SYN_DEVICE_STATUS_LIST, MSG_DM_SYN_DEVICE_STATUS_LIST}));

    // Two threads of 20 calculations each: every calculation's sequence stays whole.
    Forget();
    // Temporary objects, each working like g_ModeManage since the state lives in the status table.
    auto run = [] {
        for (int i = 0; i < 20; ++i) CModeManage().ParseAndChangeMode();
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    Lines vecExpected, vecUiExpected;
    for (int i = 0; i < 40; ++i) {
        vecExpected.insert(vecExpected.end(), vecOne.begin(), vecOne.end());
        vecUiExpected.insert(vecUiExpected.end(), vecUiOne.begin(), vecUiOne.end());
    }
    // Forty copies of the reference back to back; two calculations whose calls were interleaved
    // would not give this.
    EXPECT_EQ(m_Door.Calls(), vecExpected);
    EXPECT_EQ(m_pModes->FlushTexts(), vecUiExpected);
    vecOther.clear();
    Arming(&vecOther);
    // One status list per calculation: 40.
    EXPECT_EQ(vecOther, std::vector<int>(40, MSG_DM_SYN_DEVICE_STATUS_LIST));
}

TEST_F(ModeManageTest, DaylightSavingPausesTheGate) {
    UseRecordingDoor();
    platform::testing::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");  // summer time March to October
    struct Case {
        const char* pszName;
        time_t tWall;
        int iService;
    };
    const Case cases[] = {
        {"winter", 1705320000, SERVICE_STATE_DEVICE_NORMAL},  // 2024-01-15 12:00 UTC
        {"summer", 1719835200, SERVICE_STATE_DEVICE_PAUSE},   // 2024-07-01 12:00 UTC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Sets the wall clock; the calculation reads daylight saving from local time at that
        // instant.
        platform::SetWallClock(c.tWall);
        g_ModeManage.ParseAndChangeMode();
        EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), c.iService);
    }
    // The time-zone fault is logged when the gate pauses.
    EXPECT_NE(Log().find("时区状态[异常]"), std::string::npos);
}

// ---- the decision tables ----------------------------------------------------------------------------

TEST_F(ModeManageTest, GateDirByDeviceTable) {
    // Short names so each row fits on one line.
    const int U = CHANNELE_MODE_UNDEFINE, E = CHANNELE_MODE_ENTRY_DIR, X = CHANNELE_MODE_EXIT_DIR,
              B = CHANNELE_MODE_BI_DIR;
    struct Case {
        const char* pszType;
        bool bEntry, bExit, bWd;
        int iDir;
    };
    // Rows grouped by rule number; a rule can have several rows, and every type outside 1, 2 and 3
    // falls under rules 10 to 12 only.
    const Case cases[] = {
        {"1", true, true, false, E},   {"1", true, false, true, E},                                  // rule 1
        {"3", true, false, true, E},                                                                 // 2
        {"3", true, true, false, B},                                                                 // 3
        {"3", true, false, false, E},                                                                // 4
        {"2", false, true, true, X},   {"2", true, true, true, X},                                   // 5
        {"2", false, false, true, U},  {"2", true, false, true, U},                                  // 6
        {"2", true, true, false, X},                                                                 // 7
        {"3", false, true, true, X},                                                                 // 8
        {"3", true, true, true, B},                                                                  // 9
        {"1", false, true, false, X},  {"0", false, true, false, X},  {"5", false, true, false, X},  // 10
        {"1", false, false, true, U},  {"0", false, false, true, U},                                 // 11
        {"3", false, false, false, U}, {"1", false, false, false, U}, {"2", true, false, false, U},
        {"0", true, true, false, U},   {"4", true, false, false, U},  {"6", true, true, true, U},  // 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.pszType + " E" + std::to_string(c.bEntry) + " X" +
                     std::to_string(c.bExit) + " W" + std::to_string(c.bWd));
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, c.pszType);
        EXPECT_EQ(CModeManageTestAccess::ByDevice(c.bEntry, c.bExit, c.bWd), c.iDir);
    }
    // A gate whose physical type cannot be read counts as none of the three.
    g_SpecParam.Clear();
    EXPECT_EQ(CModeManageTestAccess::ByDevice(true, false, false), U);
    EXPECT_EQ(CModeManageTestAccess::ByDevice(false, true, false), X);
}

TEST_F(ModeManageTest, GateDirByScTable) {
    const int U = CHANNELE_MODE_UNDEFINE, E = CHANNELE_MODE_ENTRY_DIR, X = CHANNELE_MODE_EXIT_DIR,
              B = CHANNELE_MODE_BI_DIR;
    // Columns: device direction, commanded direction, result. Agreement keeps the direction, both
    // ways narrows to the other one, opposite one-way directions give undefined, and undefined on
    // either side gives both ways.
    const int aiCases[][3] = {
        {E, E, E}, {E, X, U}, {E, B, E}, {X, E, U}, {X, X, X}, {X, B, X}, {B, E, E},
        {B, X, X}, {B, B, B}, {E, U, B}, {X, U, B}, {U, E, B}, {U, U, B},
    };
    for (const auto& c : aiCases) {
        SCOPED_TRACE(std::to_string(c[0]) + "," + std::to_string(c[1]));
        EXPECT_EQ(CModeManageTestAccess::BySc(c[0], c[1]), c[2]);
    }

    // A commanded direction that is none of the four serves both ways.
    UseRecordingDoor();
    // A command of 7 matches none of the four; the calculation still finds normal service, both
    // ways.
    g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, 7);
    g_ModeManage.ParseAndChangeMode();
    EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_NORMAL);
    EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION), CHANNELE_MODE_BI_DIR);
}

TEST_F(ModeManageTest, AllowEntryAndExitTable) {
    struct Case {
        int iService, iDir, iRunMode;
        bool bEntry, bExit;
    };
    // Columns: service, direction, run mode. Here services 0 and 1 allow and 2 to 7 never do;
    // direction 0 serves only entry, 1 only exit, 2 both, 3 neither; free entry with direction 2
    // refuses entry, free entry-exit refuses exit, free fare and 24 hours refuse neither.
    const Case cases[] = {
        {0, 0, 0, true, false},
        {1, 0, 0, true, false},
        {0, 1, 0, false, true},
        {1, 2, 0, true, true},
        {0, 3, 0, false, false},
        {2, 2, 0, false, false},
        {3, 2, 0, false, false},
        {4, 2, 0, false, false},
        {5, 2, 0, false, false},
        {6, 2, 0, false, false},
        {7, 2, 0, false, false},
        {0, 2, RUN_MODE_FREE_ENTRY, false, true},
        {0, 2, RUN_MODE_FREE_ENTRY_EXIT, true, false},
        {0, 0, RUN_MODE_FREE_ENTRY, false, false},
        {0, 1, RUN_MODE_FREE_ENTRY_EXIT, false, false},
        {0, 2, RUN_MODE_FREE_FARE, true, true},
        {1, 2, RUN_MODE_24_HOURS, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iService) + "/" + std::to_string(c.iDir) + "/" +
                     std::to_string(c.iRunMode));
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(c.iService));
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(c.iDir));
        g_cStatusData.SetStValue(RUN_MODE, static_cast<short>(c.iRunMode));
        // The checks read the status table directly, so no calculation runs before them.
        EXPECT_EQ(g_ModeManage.CheckAllowEntry(), c.bEntry);
        EXPECT_EQ(g_ModeManage.CheckAllowExit(), c.bExit);
    }
}

}  // namespace
