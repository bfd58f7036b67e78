// The door facade over a recording door unit: what reaches the unit, what the facade decides itself
// (health, passage ends, remembered direction, indicator policy, the paired gate's service), its log lines.
#include "PcmApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DOControlDoor.h"
#include "IpcMsg.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "RecordingDoorUnit.h"
#include "SleOperBiz.h"
#include "StatusData.h"

using platform::testing::TempRoot;

namespace {

// The unit's recorded calls as text, name with arguments, for example "OpenDoor(1)".
typedef std::vector<std::string> Calls;

// A fresh temporary root, facade and recording unit for each test; the status table and the
// function code are process-wide, so SetUp resets the entries the facade reads or writes.
struct PcmAppTest : ::testing::Test {
    TempRoot root;
    CPcmApp app;
    CRecordingDoorUnit unit;

    void SetUp() override {
        ::testing::internal::CaptureStdout();
        // The log file lies under the temporary root, where Log() reads it back.
        g_LogOper.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                                   root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
        ::testing::internal::GetCapturedStdout();
        for (int id : {GATE_STATE, SENSOR_STATE, PASSENGER_CHECK, MAINTENANCE_MODE})
            g_cStatusData.SetStValue(static_cast<short>(id), 0);
        g_cSleOperBiz.SetCurrentFunctionCode(0);
    }
    void TearDown() override {
        g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
        g_cSleOperBiz.SetCurrentFunctionCode(0);
    }

    // Reads the whole file each time, so Logged also matches a line written by an earlier step of
    // the same test.
    std::string Log() { return platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log")); }
    bool Logged(const std::string& strText) { return Log().find(strText) != std::string::npos; }
};

// Every operation of the facade, with what it answers as an int.
struct Operation {
    const char* pszName;
    std::function<int(CPcmApp&)> call;
};

// The facade's operations except ExcuteCmd, whose answer is a protocol code and is checked on its
// own, and Init and the thread and network members. Boolean results are converted to 0 or 1.
std::vector<Operation> AllOperations() {
    return {
        {"CheckOk", [](CPcmApp& a) { return static_cast<int>(a.CheckOk()); }},
        {"CheckInEmergent",
         [](CPcmApp& a) {
             bool b = false;
             return static_cast<int>(a.CheckInEmergent(&b));
         }},
        {"CheckInuse", [](CPcmApp& a) { return static_cast<int>(a.CheckInuse()); }},
        {"OpenDoor", [](CPcmApp& a) { return a.OpenDoor(ENTRY); }},
        {"CheckEntryEnd", [](CPcmApp& a) { return static_cast<int>(a.CheckEntryEnd()); }},
        {"CheckExitEnd", [](CPcmApp& a) { return static_cast<int>(a.CheckExitEnd()); }},
        {"GetPcmDirection",
         [](CPcmApp& a) {
             EM_OPENDOOR_DIRECTION em = FREE;
             return a.GetPcmDirection(&em);
         }},
        {"SetPcmWorkMode",
         [](CPcmApp& a) { return a.SetPcmWorkMode(GLBPCM_MODE_ENTRY_FREE_EXIT_FREE, false); }},
        {"SetNormalClose", [](CPcmApp& a) { return static_cast<int>(a.SetNormalClose(true, false)); }},
        {"SetCDSL", [](CPcmApp& a) { return static_cast<int>(a.SetCDSL(true)); }},
        {"ClearAlarms", [](CPcmApp& a) { return static_cast<int>(a.ClearAlarms()); }},
        {"FlapTest", [](CPcmApp& a) { return static_cast<int>(a.FlapTest(true)); }},
        {"ControlDirIndication",
         [](CPcmApp& a) { return static_cast<int>(a.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_GREEN)); }},
        {"GetSensorStatus",
         [](CPcmApp& a) {
             ST_SERSOR_STATUS st = {0};
             return static_cast<int>(a.GetSensorStatus(&st));
         }},
        {"GetVersion",
         [](CPcmApp& a) {
             char sz[8] = {0};
             return static_cast<int>(a.GetVersion(sz));
         }},
        {"CheckEntryDirAlarm", [](CPcmApp& a) { return static_cast<int>(a.CheckEntryDirAlarm()); }},
        {"InitDoorUnit", [](CPcmApp& a) { return static_cast<int>(a.InitDoorUnit()); }},
        {"DioInit", [](CPcmApp& a) { return static_cast<int>(a.DioInit()); }},
        {"FasSignalFeedBack", [](CPcmApp& a) { return static_cast<int>(a.FasSignalFeedBack(true)); }},
        {"GetDiStatus",
         [](CPcmApp& a) {
             int i = 0;
             return static_cast<int>(a.GetDiStatus(&i));
         }},
        {"OpenLamp", [](CPcmApp& a) { return static_cast<int>(a.OpenLamp("\x01\x00", true)); }},
        {"OpenColorLamp", [](CPcmApp& a) { return static_cast<int>(a.OpenColorLamp(GREEN, false)); }},
        {"CloseLamp", [](CPcmApp& a) { return static_cast<int>(a.CloseLamp(BLUE)); }},
        {"OpenCeilingWizard", [](CPcmApp& a) { return static_cast<int>(a.OpenCeilingWizard(BI_GREEN)); }},
    };
}

}  // namespace

// Before Init m_pGlbPcm is null: every operation answers 0, and the out-parameters keep their
// marker values (77, true, EXIT) because nothing is written.
TEST_F(PcmAppTest, WithoutAUnitEveryOperationAnswersZeroAndTouchesNothing) {
    g_cStatusData.SetStValue(PASSENGER_CHECK, 0);
    for (const Operation& op : AllOperations()) EXPECT_EQ(op.call(app), 0) << op.pszName;
    unsigned char abyRx[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    int iRxLen = 77;
    EXPECT_EQ(app.ExcuteCmd(abyRx, 1, abyRx, &iRxLen), GLBPCM_CMD_INVALID);
    EXPECT_EQ(iRxLen, 77);
    bool bSwem = true;
    EXPECT_FALSE(app.CheckInEmergent(&bSwem));
    EXPECT_TRUE(bSwem);
    EM_OPENDOOR_DIRECTION emDir = EXIT;
    EXPECT_EQ(app.GetPcmDirection(&emDir), 0);
    EXPECT_EQ(emDir, EXIT);
    // The flag is kept all the same.
    app.SetNormalClose(false, false);
    EXPECT_FALSE(app.m_bNormalClose);
    app.SetNormalClose(true, false);
    EXPECT_TRUE(app.m_bNormalClose);
    // The health check without a unit leaves the status table alone.
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), 0);
    EXPECT_EQ(app.m_CurrentOpenDoorDirection, FREE);
    // No opening line is logged without a unit, so OpenDoor returns before writing it.
    EXPECT_FALSE(Logged("打开扇门"));
}

// The defaults a facade has before Init: normally closed, detection flag on, direction FREE, both
// counts 0, and a network-shared unit with no paired gates.
TEST_F(PcmAppTest, StateAtConstruction) {
    EXPECT_EQ(app.m_pGlbPcm, nullptr);
    EXPECT_TRUE(app.m_bCdsl);
    EXPECT_TRUE(app.m_bNormalClose);
    EXPECT_EQ(app.m_CurrentOpenDoorDirection, FREE);
    EXPECT_EQ(app.m_iAppEntrySemaphore, 0);
    EXPECT_EQ(app.m_iAppExitSemaphore, 0);
    EXPECT_EQ(app.PcmVirtualUnit.m_bNormalCount, 0);
    EXPECT_EQ(app.PcmVirtualUnit.SlaveCount(), 0u);
    EXPECT_FALSE(app.PcmVirtualUnit.m_bReadCommWorkFlag);
}

// Only a link down writes GATE_STATE (1); a link up never resets it, so link up with gate 1 stays
// 1. SENSOR_STATE is only read: for example link up, sensor 1, gate 0 answers false and leaves
// both entries unchanged.
TEST_F(PcmAppTest, CheckOkTable) {
    CDoorUnitInstall install(&unit, app);
    struct Case {
        bool bLink;
        int iSensor, iGate;
        bool bOk;
        int iGateAfter;
    };
    const Case cases[] = {
        {false, 0, 0, false, 1}, {true, 0, 0, true, 0},   {true, 1, 0, false, 0},
        {true, 0, 1, false, 1},  {false, 1, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bLink) + " " + std::to_string(c.iSensor) + "/" +
                     std::to_string(c.iGate));
        unit.SetCommStatus(c.bLink);
        g_cStatusData.SetStValue(SENSOR_STATE, static_cast<short>(c.iSensor));
        g_cStatusData.SetStValue(GATE_STATE, static_cast<short>(c.iGate));
        // The line is searched over the whole file, so once the first link-down case has written
        // it, later cases expect it whatever their link.
        const bool bLoggedBefore = Logged("通信不正常，设备返回故障");
        EXPECT_EQ(app.CheckOk(), c.bOk);
        EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), c.iGateAfter);
        EXPECT_EQ(g_cStatusData.GetStValue(SENSOR_STATE), c.iSensor);
        // The line comes with a link down only.
        EXPECT_EQ(Logged("通信不正常，设备返回故障"), !c.bLink || bLoggedBefore);
    }
}

// The unit receives ENTRY as OpenDoor(1) and EXIT as OpenDoor(0); FREE is only logged, with value
// 2, and reaches the unit not at all.
TEST_F(PcmAppTest, OpenDoorRemembersTheDirectionOfRealOpeningsOnly) {
    CDoorUnitInstall install(&unit, app);
    EXPECT_EQ(app.OpenDoor(FREE), 0);
    EXPECT_TRUE(unit.Calls().empty());
    EXPECT_EQ(app.m_CurrentOpenDoorDirection, FREE);
    EXPECT_TRUE(Logged("打开扇门,EM_OPENDOOR_DIRECTION=[2]"));

    unit.SetResult("OpenDoor(1)", false);  // a refused opening is remembered all the same
    EXPECT_EQ(app.OpenDoor(ENTRY), 0);
    EM_OPENDOOR_DIRECTION emDir = FREE;
    EXPECT_EQ(app.GetPcmDirection(&emDir), 1);
    EXPECT_EQ(emDir, ENTRY);
    EXPECT_EQ(app.OpenDoor(FREE), 0);  // keeps ENTRY
    EXPECT_EQ(app.GetPcmDirection(&emDir), 1);
    EXPECT_EQ(emDir, ENTRY);
    EXPECT_EQ(app.OpenDoor(EXIT), 0);
    EXPECT_EQ(app.GetPcmDirection(&emDir), 1);
    EXPECT_EQ(emDir, EXIT);
    EXPECT_EQ(unit.Calls(), (Calls{"OpenDoor(1)", "OpenDoor(0)"}));
    EXPECT_TRUE(Logged("打开扇门,EM_OPENDOOR_DIRECTION=[1]"));
    EXPECT_TRUE(Logged("打开扇门,EM_OPENDOOR_DIRECTION=[0]"));
}

// The end is decided from the count of the asked side alone: exit 3 and entry 0 ends the entry
// passage, and entry 4 with exit 0 ends the exit passage. Both counts are stored each time.
TEST_F(PcmAppTest, PassageEndFromTheCounts) {
    CDoorUnitInstall install(&unit, app);
    struct Case {
        bool bEntrySide;
        unsigned char ucExit, ucEntry;
        bool bEnd;
        const char* pszLog;
    };
    const Case cases[] = {
        {true, 0, 2, false, "CheckEntryEnd 返回 false"},
        {true, 3, 0, true, "CheckEntryEnd 返回 true"},
        {false, 1, 0, false, "CheckExitEnd 返回 false"},
        {false, 0, 4, true, "CheckExitEnd 返回 true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLog);
        const EM_OPENDOOR_DIRECTION emOpened = c.bEntrySide ? ENTRY : EXIT;
        // Opening first makes a true end visible as the reset from the opened direction to FREE.
        app.OpenDoor(emOpened);
        // The arguments are the alarm flag, then the exit count, then the entry count.
        unit.SetChannelStatus(false, c.ucExit, c.ucEntry);
        EXPECT_EQ(c.bEntrySide ? app.CheckEntryEnd() : app.CheckExitEnd(), c.bEnd);
        EXPECT_EQ(app.m_CurrentOpenDoorDirection, c.bEnd ? FREE : emOpened);
        EXPECT_EQ(app.m_iAppExitSemaphore, c.ucExit);
        EXPECT_EQ(app.m_iAppEntrySemaphore, c.ucEntry);
        EXPECT_TRUE(Logged(c.pszLog));
    }
}

// Both counts are preset to 9 so that each case shows them overwritten: 5 and 6 from a readable
// record, 0 and 0 from the zeroed record when the unit cannot answer.
TEST_F(PcmAppTest, CheckInuseTable) {
    CDoorUnitInstall install(&unit, app);
    struct Case {
        const char* pszName;
        bool bReadable, bAlarm;
        bool bInUse;
        unsigned char ucExitAfter, ucEntryAfter;
        const char* pszLog;
    };
    const Case cases[] = {
        {"aisle free", true, false, false, 5, 6, nullptr},
        {"aisle in alarm", true, true, true, 5, 6, "通道处于警报状态"},
        {"unit cannot say", false, false, true, 0, 0, "获取通道状态失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        app.m_iAppExitSemaphore = 9;
        app.m_iAppEntrySemaphore = 9;
        unit.SetChannelStatus(c.bAlarm, 5, 6);
        unit.SetResult("GetChannelStatus", c.bReadable);
        EXPECT_EQ(app.CheckInuse(), c.bInUse);
        EXPECT_EQ(app.m_iAppExitSemaphore, c.ucExitAfter);
        EXPECT_EQ(app.m_iAppEntrySemaphore, c.ucEntryAfter);
        if (c.pszLog) {
            EXPECT_TRUE(Logged(c.pszLog));
        }
    }
}

TEST_F(PcmAppTest, WorkModesAreSentExceptOutOfServiceWhileAPairedGateServes) {
    CDoorUnitInstall install(&unit, app);
    // Every mode is sent on both calls and answers 1 when the unit takes it, 0 when it refuses;
    // the bWriteB110 value changes neither the call nor the answer.
    for (int iMode = GLBPCM_TYPE_CDVL; iMode <= 15; ++iMode) {
        SCOPED_TRACE(iMode);
        unit.ClearCalls();
        const std::string strCall = "SetPcmWorkMode(" + std::to_string(iMode) + ")";
        EXPECT_EQ(app.SetPcmWorkMode(static_cast<EM_PCM_WORKMODE>(iMode), true), 1);
        unit.SetResult(strCall, false);
        EXPECT_EQ(app.SetPcmWorkMode(static_cast<EM_PCM_WORKMODE>(iMode), false), 0);
        EXPECT_EQ(unit.Calls(), (Calls{strCall, strCall}));
    }
    // CDSL cancel and an unknown mode are warned about and sent all the same.
    const std::string log = Log();
    size_t uiWarnings = 0;
    // Counts the occurrences of the warning: two warned modes, each sent twice in the loop, give
    // 4.
    for (size_t at = log.find("未知命令"); at != std::string::npos; at = log.find("未知命令", at + 1))
        ++uiWarnings;
    EXPECT_EQ(uiWarnings, 4u);

    // Out of service: refused while a gate of the pair is in normal service, sent otherwise.
    for (int iMode : {GLBPCM_MODE_OUT_OF_SERVICE, GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL})
        unit.SetResult("SetPcmWorkMode(" + std::to_string(iMode) + ")", true);
    unit.ClearCalls();
    app.PcmVirtualUnit.m_bNormalCount = 1;
    EXPECT_EQ(app.SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE, false), 1);
    EXPECT_TRUE(unit.Calls().empty());
    // Only out of service is held back by a paired gate in service; another mode still reaches the
    // unit.
    EXPECT_EQ(app.SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL, false), 1);
    app.PcmVirtualUnit.m_bNormalCount = 0;
    EXPECT_EQ(app.SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE, false), 1);
    // The two calls that reached the unit, in the order they were made; the refused out-of-service
    // call left no record.
    EXPECT_EQ(unit.Calls(), (Calls{"SetPcmWorkMode(11)", "SetPcmWorkMode(6)"}));
}

// Each setting makes exactly one call and answers the unit's result, taken or refused. Detection
// goes through SetPcmWorkMode, on as 0 and off as 1, and bWriteB110 makes no difference to the
// call.
TEST_F(PcmAppTest, DoorSettingsAndTestsAnswerTheUnitsResult) {
    CDoorUnitInstall install(&unit, app);
    struct Case {
        const char* pszName;
        std::function<bool(CPcmApp&)> call;
        const char* pszSent;
    };
    const Case cases[] = {
        {"normally closed", [](CPcmApp& a) { return a.SetNormalClose(true, false); }, "SetDoorWorkMode(1)"},
        {"normally open", [](CPcmApp& a) { return a.SetNormalClose(false, true); }, "SetDoorWorkMode(0)"},
        {"detection on", [](CPcmApp& a) { return a.SetCDSL(true); }, "SetPcmWorkMode(0)"},
        {"detection off", [](CPcmApp& a) { return a.SetCDSL(false); }, "SetPcmWorkMode(1)"},
        {"flap test on", [](CPcmApp& a) { return a.FlapTest(true); }, "FlapTest(1)"},
        {"flap test off", [](CPcmApp& a) { return a.FlapTest(false); }, "FlapTest(0)"},
        {"clear alarms", [](CPcmApp& a) { return a.ClearAlarms(); }, "ClearAlarms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (bool bTaken : {true, false}) {
            unit.ClearCalls();
            unit.SetResult(c.pszSent, bTaken);
            EXPECT_EQ(c.call(app), bTaken);
            EXPECT_EQ(unit.Calls(), Calls{c.pszSent});
        }
    }
    EXPECT_FALSE(app.m_bNormalClose);  // the last value given, refused or not
    EXPECT_TRUE(app.m_bCdsl);          // not a record of the setting
    for (const char* pszText : {"SetNormalClose bNormalClose=1", "SetNormalClose bNormalClose=0",
                                "SetCDSL bCdsl=1", "SetCDSL bCdsl=0", "] ClearAlarms"})
        EXPECT_TRUE(Logged(pszText)) << pszText;
}

// Outside the direction test the request is ignored and the pair's entry and exit counts choose
// the light: 0/0 red both ways, 1/0 entry green only, 0/2 exit green only, 3/1 green both ways.
// The log line names the light shown.
TEST_F(PcmAppTest, DirectionIndicatorOutsideTheDirectionTestFollowsThePairedGates) {
    CDoorUnitInstall install(&unit, app);
    struct Case {
        int iEntry, iExit;
        int iShown;
    };
    const Case cases[] = {{0, 0, BIDIRECTIONAL_INDIRCATOR_RED},
                          {1, 0, ENTRY_GREEN_EXIT_RED},
                          {0, 2, ENTRY_RED_EXIT_GREEN},
                          {3, 1, BIDIRECTIONAL_INDIRCATOR_GREEN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iEntry) + "/" + std::to_string(c.iExit));
        app.PcmVirtualUnit.m_bEntryFlag = c.iEntry;
        app.PcmVirtualUnit.m_bExitFlag = c.iExit;
        for (int iRequested :
             {ENTRY_INDIRCATOR_GREEN, BIDIRECTIONAL_INDIRCATOR_GREEN, BIDIRECTIONAL_INDIRCATOR_RED}) {
            unit.ClearCalls();
            EXPECT_TRUE(app.ControlDirIndication(static_cast<EM_INDICATOR_LIGHT_TYPE>(iRequested)));
            EXPECT_EQ(unit.Calls(), Calls{"ControlDirIndication(" + std::to_string(c.iShown) + ")"});
        }
        EXPECT_TRUE(Logged("ControlDirIndication emLight " + std::to_string(c.iShown) + " count 0"));
    }
    unit.SetResult("ControlDirIndication(6)", false);
    // The counts are still 3/1 from the last case, so green both ways is shown whatever is asked;
    // the unit refusing that call makes the answer false.
    EXPECT_FALSE(app.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_RED));  // the unit's result
}

// The request passes only with maintenance mode 1 and the direction-test function code together;
// every other case shows the light for the pair's counts, which are at their start values here.
TEST_F(PcmAppTest, DirectionIndicatorDuringTheDirectionTestShowsTheRequest) {
    CDoorUnitInstall install(&unit, app);
    struct Case {
        int iMaintenance, iFunction;
        bool bPassed;
    };
    const Case cases[] = {
        {1, MSG_APPUI_DOOR_DIRECTION_TEST, true},
        {1, MSG_APPUI_GATE_SENSOR_TEST, false},
        {1, 0, false},
        {0, MSG_APPUI_DOOR_DIRECTION_TEST, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iMaintenance) + " " + std::to_string(c.iFunction));
        g_cStatusData.SetStValue(MAINTENANCE_MODE, static_cast<short>(c.iMaintenance));
        g_cSleOperBiz.SetCurrentFunctionCode(c.iFunction);
        unit.ClearCalls();
        EXPECT_TRUE(app.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_GREEN));
        EXPECT_EQ(unit.Calls(), Calls{c.bPassed ? "ControlDirIndication(6)" : "ControlDirIndication(7)"});
    }
}

TEST_F(PcmAppTest, EmergencyAndPlainForwards) {
    CDoorUnitInstall install(&unit, app);
    bool bSwem = true;
    // Arguments: the emergency flag, then SWEM; CheckInEmergent copies SWEM into bSwem in both
    // cases.
    unit.SetEmergency(true, false);
    EXPECT_TRUE(app.CheckInEmergent(&bSwem));
    EXPECT_FALSE(bSwem);
    unit.SetEmergency(false, true);
    EXPECT_FALSE(app.CheckInEmergent(&bSwem));
    EXPECT_TRUE(bSwem);

    unit.SetSensorBits(0x800005);
    ST_SERSOR_STATUS stSensor = {0};
    EXPECT_TRUE(app.GetSensorStatus(&stSensor));
    EXPECT_EQ(stSensor.uiBits, 0x800005u);
    unit.SetVersion("\x01\x02\x03");
    char szVersion[8] = {0};
    EXPECT_TRUE(app.GetVersion(szVersion));
    EXPECT_EQ(std::string(szVersion), "\x01\x02\x03");
    unit.SetCmdReply(GLBPCM_RET_OK, std::string("\x00\xE1", 2));
    unsigned char abyTx[1] = {0x01}, abyRx[8] = {0};
    int iRxLen = 0;
    // The reply bytes and their length are copied back, and the unit's code is the answer.
    EXPECT_EQ(app.ExcuteCmd(abyTx, 1, abyRx, &iRxLen), GLBPCM_RET_OK);
    EXPECT_EQ(iRxLen, 2);
    EXPECT_EQ(abyRx[1], 0xE1);
    unit.SetCmdReply(GLBPCM_READ_TIMEOUT, "");
    // An error code from the unit, here a read timeout, is passed on unchanged.
    EXPECT_EQ(app.ExcuteCmd(abyTx, 1, abyRx, &iRxLen), GLBPCM_READ_TIMEOUT);

    // Each forward reaches the unit's operation of the same name and answers its result.
    struct Forward {
        const char* pszCall;
        std::function<bool(CPcmApp&)> call;
    };
    const Forward forwards[] = {
        {"GetSensorStatus",
         [](CPcmApp& a) {
             ST_SERSOR_STATUS st = {0};
             return a.GetSensorStatus(&st);
         }},
        {"GetVersion",
         [](CPcmApp& a) {
             char sz[8] = {0};
             return a.GetVersion(sz);
         }},
        {"CheckEntryDirAlarm", [](CPcmApp& a) { return a.CheckEntryDirAlarm(); }},
        {"InitDoorUnit", [](CPcmApp& a) { return a.InitDoorUnit(); }},
        {"DioInit", [](CPcmApp& a) { return a.DioInit(); }},
        {"FasSignalFeedBack(1)", [](CPcmApp& a) { return a.FasSignalFeedBack(true); }},
        {"GetDiStatus",
         [](CPcmApp& a) {
             int i = 0;
             return a.GetDiStatus(&i);
         }},
        {"OpenLamp(0)", [](CPcmApp& a) { return a.OpenLamp("\x01\x00", false); }},
        {"OpenColorLamp(2,1)", [](CPcmApp& a) { return a.OpenColorLamp(GREEN, true); }},
        {"CloseLamp(1)", [](CPcmApp& a) { return a.CloseLamp(BLUE); }},
        {"OpenCeilingWizard(4)", [](CPcmApp& a) { return a.OpenCeilingWizard(EXIT_GREEN_ENTRY_RED); }},
    };
    // Each forward makes one call with its arguments as the unit records them, and answers true or
    // false exactly as the unit does.
    for (const Forward& f : forwards) {
        SCOPED_TRACE(f.pszCall);
        for (bool bResult : {true, false}) {
            unit.ClearCalls();
            unit.SetResult(f.pszCall, bResult);
            EXPECT_EQ(f.call(app), bResult);
            EXPECT_EQ(unit.Calls(), Calls{f.pszCall});
        }
    }
}

TEST_F(PcmAppTest, InitMakesTheUnitOfTheType) {
    struct Case {
        int iType;
        bool bBoard;
    };
    // Type 1, the digital-output door board, is tested against its simulator (DOControlDoor_test.cpp).
    for (const Case& c : {Case{2, false}}) {
        SCOPED_TRACE(c.iType);
        CPcmApp fresh;
        g_cStatusData.SetStValue(PASSENGER_CHECK, 0);
        g_cStatusData.SetStValue(GATE_STATE, 0);
        EXPECT_EQ(fresh.Init(c.iType), 0);
        ASSERT_NE(fresh.m_pGlbPcm, nullptr);
        EXPECT_EQ(dynamic_cast<CDOControlDoor*>(fresh.m_pGlbPcm) != nullptr, c.bBoard);
        EXPECT_EQ(fresh.m_iMaxSemaphore, 8);
        // Init sets PASSENGER_CHECK to 1 and, because the bare unit's link is up, leaves
        // GATE_STATE at 0.
        EXPECT_EQ(g_cStatusData.GetStValue(PASSENGER_CHECK), 1);
        EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), 0);  // the bare unit's link is up
        EXPECT_TRUE(Logged("GetInstance iUnitType=[" + std::to_string(c.iType) + "]"));
        // A gate without a door unit: every door operation succeeds.
        for (const Operation& op : AllOperations()) {
            // These two are left out of the all-succeed check: OpenDoor answers 0 for every unit
            // and CheckInuse is false for an aisle never in alarm.
            if (std::string(op.pszName) == "OpenDoor" || std::string(op.pszName) == "CheckInuse") continue;
            EXPECT_EQ(op.call(fresh), 1) << op.pszName;
        }
        EXPECT_EQ(fresh.OpenDoor(EXIT), 0);  // always 0
        EXPECT_FALSE(fresh.CheckInuse());    // an aisle that is never in alarm
        bool bSwem = true;
        EXPECT_TRUE(fresh.CheckInEmergent(&bSwem));
        EXPECT_TRUE(bSwem);  // untouched
        // The bare unit answers OK even with null buffers and length.
        EXPECT_EQ(fresh.ExcuteCmd(nullptr, 0, nullptr, nullptr), GLBPCM_RET_OK);
        // A second Init replaces the unit (the first one is released).
        EXPECT_EQ(fresh.Init(2), 0);
        // After a second Init the unit is again a bare unit and not the board.
        EXPECT_EQ(dynamic_cast<CDOControlDoor*>(fresh.m_pGlbPcm), nullptr);
    }
}
