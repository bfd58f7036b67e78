#include "Execute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Exchange.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "ModeManageTesting.h"
#include "MsgApp.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "RecordingDoorUnit.h"
#include "RunControl.h"
#include "SleOperBiz.h"
#include "StatusData.h"
#include "TicketBiz.h"

using platform::testing::TempRoot;

namespace {

struct ExecuteFixture : ::testing::Test {
    TempRoot root;
    CInnerComm reader;
    CInnerComm shareReader;  // module 23
    CRecordingDoorUnit door;
    CDoorUnitInstall install{&door};

    void SetUp() override {
        MsgInitLock();
        ::testing::internal::CaptureStdout();
        g_LogOper.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                                   root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(reader.Init(reader.GetKey(INNER_COMM_MARKER_BIZ), 22), 0);
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(shareReader.Init(shareReader.GetKey(INNER_COMM_MARKER_SHARE), SLE_INNER_MODULE_ID_TICKETSHARE), 0);
        EnterDoorTestFlag = false;
        g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
        g_cInnerStatus.SetInnerValue(TEST_MODE, 0);
        door.ClearCalls();
        door.SetSensorBits(0);
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        g_SlePublicStatus.UIAppConnectState = 0;
        ModeCalcs();
    }
    void TearDown() override { SetRunData(0); }

    // The run data of the ticket business that a reset clears, set to a value a reset changes.
    static const int kRunDataSet = 7;
    static constexpr int kRunData[] = {TEST_MODE, DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT};
    static void SetRunData(int iValue) {
        for (int iCode : kRunData) g_cInnerStatus.SetInnerValue(iCode, iValue);
    }
    // How many of the four run data are 0.
    static int RunDataCleared() {
        int n = 0;
        for (int iCode : kRunData) n += g_cInnerStatus.GetInnerValue(iCode) == 0;
        return n;
    }

    static VurShmMsgStruct* Msg(int src, int cmd, int p0 = 0, int p1 = 0) {
        VurShmMsgStruct* p = nullptr;
        EXPECT_TRUE(CreateShmMsg(src, 1, cmd, VUR_NET_FLAG_ENQ, 7, 0, &p));
        p->stProcMsg.iParam0 = p0;
        p->stProcMsg.iParam1 = p1;
        return p;
    }

    // Internal messages queued for module 22, in order.
    std::vector<ST_INNER_COMM_MSG> Posted() {
        std::vector<ST_INNER_COMM_MSG> out;
        ST_INNER_COMM_MSG m;
        while (reader.ReadMsgWaitFor(22, &m, 0) > 0) out.push_back(m);
        return out;
    }

    // Mode calculations finished so far: each ends by posting the device status list to module 23.
    int ModeCalcs() { return DrainModeCalculations(shareReader); }

    std::vector<int> PostedCodes() {
        std::vector<int> codes;
        for (const auto& m : Posted()) codes.push_back(m.iCmdCode);
        return codes;
    }

    std::string Log() { return platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log")); }
};

const std::vector<std::string> kLatchOn = {"ClearAlarms", "SetPcmWorkMode(5)", "SetPcmWorkMode(4)",
                                           "SetPcmWorkMode(11)"};
const std::vector<std::string> kLatchOff = {"SetPcmWorkMode(3)", "FlapTest(0)"};
// What each maintenance operation the dispatch runs does to the door unit.
const std::vector<std::string> kEntryGateOpen = {"OpenDoor(1)"};
const std::vector<std::string> kExitGateOpen = {"OpenDoor(0)"};
const std::vector<std::string> kSensorTest = {"GetSensorStatus"};

}  // namespace

TEST_F(ExecuteFixture, ConnectAndDisconnectOfTheApplicationPostTheModeCalculation) {
    // Each change posts one calculation (read before the next: unread requests are one request).
    const struct {
        int iCmd;
        int iState;
    } steps[] = {{ESP_CMD_PEER_CONNECTED, CONNECT_STATE_COMM_NORMAL},
                 {ESP_CMD_PEER_DISCONNECTED, CONNECT_STATE_COMM_INTERRUPT},
                 {ESP_CMD_PEER_CONNECTED, CONNECT_STATE_COMM_NORMAL}};
    for (const auto& step : steps) {
        Execute(Msg(MODULE_APPUI, step.iCmd));
        EXPECT_EQ(g_SlePublicStatus.UIAppConnectState, step.iState);
        const auto posted = Posted();
        ASSERT_EQ(posted.size(), 1u) << step.iCmd;
        const auto& m = posted.front();
        EXPECT_EQ(m.iCmdCode, MSG_MODE_PROCESS);
        EXPECT_EQ(m.iSrcModuleId, 0);
        EXPECT_EQ(m.iParam0 | m.iParam1 | m.iParam2 | m.iParam3 | m.iParam4 | m.iParam5, 0);
        EXPECT_EQ(m.iAppendArgLen, 0u);
    }
}

TEST_F(ExecuteFixture, MaintenanceNoticeEntersAndLeavesMaintenance) {
    g_cSleOperBiz.SetCurrentFunctionCode(0x3303);
    Execute(Msg(MODULE_APPUI, MSG_APPUI_MAINTAIN_NOTIFY, 0, 4));
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), 1);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0);  // reset on entering
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});

    g_cSleOperBiz.SetCurrentFunctionCode(0x3303);
    Execute(Msg(MODULE_APPUI, MSG_APPUI_MAINTAIN_NOTIFY, 0, 4));
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0x3303);  // already in maintenance: unchanged

    SetRunData(kRunDataSet);
    Posted();
    Execute(Msg(MODULE_APPUI, MSG_APPUI_MAINTAIN_NOTIFY, 0, 1));
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), 0);
    EXPECT_EQ(RunDataCleared(), 4);
    auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].iCmdCode, SET_INNER_STATUS);
    EXPECT_EQ(posted[0].iParam0, TEST_MODE);
    EXPECT_EQ(posted[0].iParam1, 0);
    EXPECT_EQ(posted[1].iCmdCode, MSG_MODE_PROCESS);
}

// The leave with a calculation request still unread before it: the calculation the leave asks for runs
// after its test-mode end, which puts the door unit into maintenance mode, never before it.
TEST_F(ExecuteFixture, MaintenanceLeaveBehindAnUnreadCalculationIsCalculatedAfterItsTestModeEnd) {
    Execute(Msg(MODULE_APPUI, MSG_APPUI_MAINTAIN_NOTIFY, 0, 4));
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
    const auto request = [] { ASSERT_EQ(g_InnerBizComm.RequestModeProcess(), 0); };
    const struct {
        const char* name;
        std::function<void()> leaveUnread;  // what is left unread before the leave
        std::vector<int> before;            // its codes
    } cases[] = {
        {"a calculation request unread", request, {MSG_MODE_PROCESS}},
        {"the application's reconnection unread",
         [] { Execute(Msg(MODULE_APPUI, ESP_CMD_PEER_CONNECTED)); },
         {MSG_MODE_PROCESS}},
        {"a request and a command after it unread",
         [&] {
             request();
             ASSERT_EQ(g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_RUN_CONTROL, 0, 0, 0, 0,
                                              0, 0, 0, nullptr),
                       0);
         },
         {MSG_MODE_PROCESS, MSG_RUN_CONTROL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
        c.leaveUnread();
        Execute(Msg(MODULE_APPUI, MSG_APPUI_MAINTAIN_NOTIFY, 0, 1));
        std::vector<int> want = c.before;
        for (int iCode : {static_cast<int>(SET_INNER_STATUS), static_cast<int>(MSG_MODE_PROCESS)})
            want.push_back(iCode);
        EXPECT_EQ(PostedCodes(), want);
    }
}

TEST_F(ExecuteFixture, DoorTestLatch) {
    struct Step {
        int cmd;
        int p0;
        std::vector<std::string> latch;  // door calls of the latch (and the dispatch itself), in order
        std::vector<std::string> oper;   // door calls of the maintenance operation it runs, after those
        bool latched;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool bEmergency = false;  // the station's emergency run mode in force: the door stays in it
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"open test twice",
         {{MSG_APPUI_GATE_OPEN_TEST, 0, kLatchOn, kEntryGateOpen, true},
          {MSG_APPUI_GATE_OPEN_TEST, 1, {}, kExitGateOpen, true}}},
        {"open test then direction test",
         {{MSG_APPUI_GATE_OPEN_TEST, 0, kLatchOn, kEntryGateOpen, true},
          // direction test 2: entry indicator green
          {MSG_APPUI_DOOR_DIRECTION_TEST, 2, kLatchOff, {"ControlDirIndication(1)"}, false}}},
        {"disconnect while latched",
         {{MSG_APPUI_GATE_OPEN_TEST, 0, kLatchOn, kEntryGateOpen, true},
          {ESP_CMD_PEER_DISCONNECTED, 0, kLatchOff, {}, false}}},
        {"sensor test releases, clears alarms, then runs",
         {{MSG_APPUI_GATE_OPEN_TEST, 1, kLatchOn, kExitGateOpen, true},
          {MSG_APPUI_GATE_SENSOR_TEST, 0, join(kLatchOff, {"ClearAlarms"}), kSensorTest, false}}},
        {"open test then direction test during an emergency",
         {{MSG_APPUI_GATE_OPEN_TEST, 0, {}, kEntryGateOpen, true},
          {MSG_APPUI_DOOR_DIRECTION_TEST, 2, {}, {"ControlDirIndication(1)"}, false}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
        g_cStatusData.SetStValue(RUN_MODE, c.bEmergency ? RUN_MODE_EMERGENCY : RUN_MODE_NORMAL);
        bool bWasLatched = false;
        for (const auto& s : c.steps) {
            // The latch sets TEST_MODE itself; the other three show the reset.
            for (int iCode : {DI_TEST_STATE, WD_TEST_STATE, TEST_TICKET_COUNT})
                g_cInnerStatus.SetInnerValue(iCode, kRunDataSet);
            door.ClearCalls();
            Execute(Msg(MODULE_APPUI, s.cmd, s.p0));
            EXPECT_EQ(door.Calls(), join(s.latch, s.oper));
            EXPECT_EQ(EnterDoorTestFlag, s.latched);
            EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_MODE), s.latched ? 1 : 0);
            const bool released = bWasLatched && !s.latched;
            EXPECT_EQ(RunDataCleared(), released ? 4 : (s.latched ? 0 : 1));
            bWasLatched = s.latched;
        }
        g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_NORMAL);
        // In maintenance the release asks for no calculation: one after the direction test would turn
        // its indicator red. The disconnection asks for its own.
        EXPECT_EQ(PostedCodes(), c.steps.back().cmd == ESP_CMD_PEER_DISCONNECTED
                                     ? std::vector<int>{MSG_MODE_PROCESS}
                                     : std::vector<int>{});
    }
}

// Latched outside maintenance (the open test itself does not run there), the release puts the door unit
// into maintenance mode and asks for the calculation that puts it back into service.
TEST_F(ExecuteFixture, ALatchReleasedOutsideMaintenanceIsFollowedByACalculation) {
    Execute(Msg(MODULE_APPUI, MSG_APPUI_GATE_OPEN_TEST));
    ASSERT_TRUE(EnterDoorTestFlag);
    EXPECT_TRUE(PostedCodes().empty());
    door.ClearCalls();
    Execute(Msg(MODULE_APPUI, MSG_APPUI_DOOR_DIRECTION_TEST, 2));
    EXPECT_FALSE(EnterDoorTestFlag);
    EXPECT_EQ(door.Calls(), kLatchOff) << "the direction test itself does not run outside maintenance";
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
}

TEST_F(ExecuteFixture, TestsOutsideMaintenanceAreNeitherRunNorAnswered) {
    for (int cmd : {MSG_APPUI_GATE_SENSOR_TEST, MSG_APPUI_DOOR_DIRECTION_TEST}) {
        Execute(Msg(MODULE_APPUI, cmd));
        EXPECT_TRUE(door.Calls().empty()) << cmd;  // neither the test nor anything else reached the door
        EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0) << cmd;
    }
    // The open test still latches the door unit, but the test itself does not run (no door opened).
    Execute(Msg(MODULE_APPUI, MSG_APPUI_GATE_OPEN_TEST));
    EXPECT_TRUE(EnterDoorTestFlag);
    EXPECT_EQ(door.Calls(), kLatchOn);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0);
}

TEST_F(ExecuteFixture, ServiceModeSetGoesToTheMaintenanceHandler) {
    g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, START_SERVICE);
    g_cStatusData.SetStValue(STATE_CHANNELE_MODE, 1);
    Execute(Msg(MODULE_APPUI, MSG_APPUI_SERVICE_MODE_SET, 2));
    // Service state 2 (pause) applied by the maintenance handler: paused, channel mode cleared, one mode
    // calculation.
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
    EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_MODE), 0);
    EXPECT_EQ(ModeCalcs(), 1);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), MSG_APPUI_SERVICE_MODE_SET);
}

TEST_F(ExecuteFixture, OtherSourcesUnknownCommandsAndBadRequestsAreLoggedAndFreedOnce) {
    VurShmMsgStruct* other = Msg(48, 0x1234, 1, 2);
    other->stProcMsg.iParam5 = 0xABCD;
    EXPECT_EQ(Execute(other), 1);
    EXPECT_EQ(Execute(Msg(MODULE_APPUI, 0x7777)), 1);
    EXPECT_EQ(Execute(nullptr), 1);

    // A request announcing a payload it does not carry, and a negative length.
    VurShmMsgStruct* lying = Msg(MODULE_APPUI, MSG_APPUI_MAINTAIN_NOTIFY, 0, 4);
    lying->stProcMsg.iAppendArgLen = 4000;
    EXPECT_EQ(Execute(lying), 1);
    VurShmMsgStruct* negative = Msg(MODULE_APPUI, 0x7778);
    negative->stProcMsg.iAppendArgLen = -5;
    EXPECT_EQ(Execute(negative), 1);

    const std::string log = Log();
    EXPECT_NE(log.find("接收到消息：ID=[0x1234]，参数0=[0x0001]，参数1=[0x0002]，参数2=[0x0000]，参数3=[0x0000]，"
                       "参数4=[0x0000]，参数5=[0xabcd]，附加数据段长度=[0]"),
              std::string::npos);
    EXPECT_NE(log.find("Unknown Msg iCmd code[30583]."), std::string::npos);
    EXPECT_NE(log.find("pEnqVurShmMsg为空 Execute"), std::string::npos);
    // No maintenance operation ran: nothing reached the door, no mode calculation, no function code.
    EXPECT_TRUE(door.Calls().empty());
    EXPECT_EQ(ModeCalcs(), 0);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), 0);
}
