// The gate's run control with the maintenance process (module 49) as a peer on the exchange: the
// shutdown it commands, and the run end it is told of.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "IpcMsg.h"
#include "RunControlTesting.h"
#include "SleBizTesting.h"

namespace {

struct RunControlPeer : SleBizRig, RunControlParts {
    CRunControl* m_pSavedRunControl = nullptr;

    void SetUp() override {
        SleBizRig::SetUp();
        BindInnerQueues();
        SetUpParts(m_Root);
        m_pSavedRunControl = pRunControl;
        pRunControl = m_pRc.get();
    }
    void TearDown() override {
        pRunControl = m_pSavedRunControl;
        TearDownParts();
        SleBizRig::TearDown();
    }
    // Moves the driven clock in 100 ms steps until the condition holds (at most about two minutes of it).
    bool WaitDriven(const std::function<bool()>& condition) {
        return m_Clock.AdvanceUntil(condition, 100, 120000);
    }
    std::string Oper() {
        return db::testing::QueryRows(g_cPubSleDb, "select group_concat(OperCode, ',') from Operlog;")[0][0];
    }
};

}  // namespace

TEST_F(RunControlPeer, ShutdownCommandedByTheMaintenanceProcessPowersOff) {
    platform::testing::ExitCatcher exits;
    CPeerFrame ack = Ask(*m_Oper, MSG_CORE_RUN_CONTROL, {SHUT_DOWN});
    EXPECT_EQ(ack.aiParam[0], 0) << "answered first";
    // The power-off command is the shutdown's last step, after its log line.
    ASSERT_TRUE(WaitDriven([&] {
        return RcLog().find("执行设备关机命令！") != std::string::npos &&
               PlatformLog().find("halt -f -p") != std::string::npos &&
               RcLog().find("the process goes on after [halt -f -p]") != std::string::npos;
    })) << RcLog();

    // The shutdown pauses the service, then its mode calculation finds the run ending and halts the
    // gate; the door is then put into maintenance.
    EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_HALT);
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), RUN_STATE_RUN_ENDING);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(RUN_STATE_CMD), RUN_END);
    RcLines door = kHaltPresentation;
    door.push_back("SetPcmWorkMode(3)");
    EXPECT_EQ(m_Door.Calls(), door);
    EXPECT_EQ(m_Door.StatesAtLinkChecks(), RcLines{"service 2, run 4"}) << "during the calculation";
    // Stopped with the ticket business first, again by the halt's calculation, then closed.
    EXPECT_EQ(ReaderRunControlCalls(), (RcLines{"entry AbortTpu", "exit AbortTpu", "entry AbortTpu",
                                                "exit AbortTpu", "entry AbortTpu", "exit AbortTpu"}));
    EXPECT_EQ(ModeCalculations(), 1);
    EXPECT_NE(PlatformLog().find("halt -f -p"), std::string::npos);
    EXPECT_EQ(ShellCommands(), RcLines{"halt -f -p"}) << "recorded, nothing run";
    EXPECT_TRUE(exits.Statuses().empty()) << "the process goes on until the power is gone";
    EXPECT_TRUE(InOrder(RcLog(), {"收到[关机命令]消息。", "使门单元进入维修状态", "结束各个进程",
                                  "结束本进程内各个线程", "关闭数据库", "执行设备关机命令！"}));

    // Closed before the command; where the process goes on after it, open again.
    EXPECT_TRUE(InOrder(RcLog(), {"关闭数据库", "执行设备关机命令！", "the process goes on after [halt -f -p]"}));
    EXPECT_EQ(db::testing::QueryRows(g_cPubSleDb, "select 1;")[0][0], "1") << "database open again";
    EXPECT_EQ(Oper(), "A404") << "the row was written before the database closed";
    EXPECT_EQ(db::testing::QueryRows(g_cPubSleDb, "select KeyContent1 from Operlog;")[0][0],
              "执行了关机命令");
}

TEST_F(RunControlPeer, RunEndToldToTheMaintenanceProcess) {
    m_Oper->SetAnswer(MSG_OPER_RUN_END_FINISH, 0);
    g_cStatusData.SetStValue(RUN_MODE, EVENT_ID_EMERGENCY);
    m_pRc->DealRunControlCmd(RUN_END, SC_SHUT_DOWN);

    const auto requests = RequestsTo(*m_Oper, MSG_OPER_RUN_END_FINISH);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].aiParam, (std::array<int, 6>{{0, 0, 0, 0, 0, 0}}));
    EXPECT_TRUE(requests[0].bNeedAck);
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), RUN_STATE_RUN_END_SUCCESS);
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), EVENT_ID_NORMAL_MODE);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(RUN_STATE_CMD), RUN_END);
    EXPECT_EQ(Oper(), "A403");
    // The calculation while the run ends still sees the emergency; the one after the run mode went
    // back to normal releases it, so the door does not wait for an unrelated event.
    EXPECT_EQ(ModeCalculations(), 2) << "run end's own";
    EXPECT_EQ(m_Door.StatesAtLinkChecks(), (RcLines{"service 0, run 4", "service 7, run 3"}))
        << "during the calculations";
    EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_HALT);
    const RcLines calls = m_Door.Calls();
    const auto lastMode = std::find_if(calls.rbegin(), calls.rend(),
                                       [](const std::string& s) { return s.rfind("SetPcmWorkMode(", 0) == 0; });
    ASSERT_NE(lastMode, calls.rend());
    EXPECT_EQ(*lastMode, "SetPcmWorkMode(6)") << "out of service, no longer in emergency";
    EXPECT_FALSE(g_ModeManage.CheckAllowEntry());
    EXPECT_FALSE(g_ModeManage.CheckAllowExit());
    EXPECT_TRUE(m_SyncClock.vecCalls.empty()) << "no run start outside 24-hour operation";
    EXPECT_TRUE(InOrder(RcLog(), {"非24 小时运营 MODE_STOP_SERVICE ",
                                  "发送消息[MSG_OPER_RUN_END_FINISH]通知OPERATOR运营结束：成功"}));
}

TEST_F(RunControlPeer, RunEndUnansweredFailsAfterAMinute) {
    m_Oper->SetSilent(MSG_OPER_RUN_END_FINISH);
    const uint64_t uiStart = platform::MonotonicMs();
    auto done = std::async(std::launch::async, [&] { m_pRc->DealRunControlCmd(RUN_END, SC_SHUT_DOWN); });
    ASSERT_TRUE(WaitRequest(*m_Oper, MSG_OPER_RUN_END_FINISH));
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), RUN_STATE_RUN_END_SUCCESS) << "set before the wait";
    ASSERT_TRUE(
        WaitDriven([&] { return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    done.get();
    EXPECT_GE(platform::MonotonicMs() - uiStart, 60000u);
    EXPECT_NE(RcLog().find("发送消息[MSG_OPER_RUN_END_FINISH]通知OPERATOR运营结束：失败"), std::string::npos);
    EXPECT_EQ(RcLog().find("运营结束：成功"), std::string::npos);
}

TEST_F(RunControlPeer, RunEndInTwentyFourHourOperationStartsTheNextRun) {
    m_Oper->SetAnswer(MSG_OPER_RUN_END_FINISH, 0);
    g_cStatusData.SetStValue(RUN_24_HOURS_STATE, RUN_24_HOURS_STATE_YES);
    const int iBefore = ModeCalculationsSoFar();
    m_pRc->DealRunControlCmd(RUN_END, SC_SHUT_DOWN);

    ASSERT_EQ(m_SyncClock.vecCalls.size(), 1u) << "run start after the run end";
    EXPECT_EQ(m_SyncClock.vecCalls[0].iModeCalculations - iBefore, 2)
        << "the run end's two, before the run start";
    EXPECT_EQ(ModeCalculationsSoFar() - iBefore, 3) << "one more after the run start";
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), RUN_STATE_RUN_START_SUCCESS);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(RUN_STATE_CMD), RUN_START);
    EXPECT_EQ(RequestsTo(*m_Oper, MSG_OPER_RUN_END_FINISH).size(), 1u);
    EXPECT_TRUE(InOrder(RcLog(), {"运营结束：成功", "当前为24小时运营模式，在运营结束后执行运营开始 ",
                                  "[运营开始] <<<<<<<<<<<<<<<<<开始执行运营开始任务。"}));
}
