// The gate's run control against the sample database: operating window and business date on a driven
// wall clock (TZ=UTC), each command's effects, the run modes and their notices, run start with the
// day's passage counts, restart and software restart.
#include "RunControlAgImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataProcess.h"
#include "FaultDbTest.h"
#include "InnerMsgCode.h"
#include "ModeManage.h"
#include "MsgApp.h"
#include "PubOperLog.h"
#include "RunControlTesting.h"

namespace {

// At() counts days from this instant, so day 1 is 2024-01-01; At(2, 1, 30) sets kJan1 + 86400 +
// 5400, which is 2024-01-02 01:30:00 UTC.
const time_t kJan1 = 1704067200;  // 2024-01-01 00:00:00 UTC

// The order in SetUp matters: the database comes first, then the UTC zone on top of the fixture's
// own zone, then the run row and the inner queues, then the parts. The closing PostedToBiz() is
// called to drain what set-up posted, so each case sees only the messages its own command posts.
struct RunControlImpl : FaultDbTest, RunControlParts {
    std::unique_ptr<platform::testing::ScopedTimeZone> m_pTz;  // over the database fixture's own zone

    void SetUp() override {
        FaultDbTest::SetUp();
        // Dates and the operating window are read in local time, so pinning UTC makes At() and the
        // expected "YYYYMMDD" strings agree.
        m_pTz.reset(new platform::testing::ScopedTimeZone("UTC"));
        MsgInitLock();
        ASSERT_EQ(g_DataProcess.MakeSureBaseRecord(), 0);  // the run row, as start-up makes it
        BindInnerQueues();
        SetUpParts(m_root);
        PostedToBiz();
    }
    void TearDown() override {
        // Teardown runs in reverse order of set-up: the parts first, then the zone, then the
        // database fixture the zone was laid over.
        TearDownParts();
        m_pTz.reset();
        FaultDbTest::TearDown();
    }

    // The wall clock at a time of a day of January 2024.
    static void At(int iDay, int iHour, int iMinute, int iSecond = 0) {
        // Example: At(32, 0, 0, 1) gives kJan1 + 31 * 86400 + 1, which is 2024-02-01 00:00:01, the
        // instant the month-end date case expects to still belong to 20240131.
        platform::SetWallClock(kJan1 + (iDay - 1) * 86400 + iHour * 3600 + iMinute * 60 + iSecond);
    }
    // Operation-log rows as "code key" (code in hexadecimal), oldest first; the fixed columns checked.
    RcLines OperCodes() {
        RcLines out;
        // Rows come back as strings. A missing value reads "NULL", so the fixed columns are
        // compared as text.
        for (const auto& r :
             Rows("select OperCode, KeyContent1, OperId, OperResult, OperLevel, KeyContent2 from "
                  "Operlog order by rowid;")) {
            EXPECT_EQ(r.size(), 6u);
            // A row of the wrong width is reported by the EXPECT above and then skipped, so the
            // indexing below stays in range.
            if (r.size() != 6) continue;
            // These checks hold for every row the command wrote: operator "000000", result and
            // level stored as "1", and no second key.
            EXPECT_EQ(r[2], "000000");
            EXPECT_EQ(r[3], "1");
            EXPECT_EQ(r[4], "1");
            EXPECT_EQ(r[5], "NULL");
            out.push_back(r[0] + " " + r[1]);
        }
        return out;
    }
    // Runs f on a thread while the driven clock moves on in 100 ms steps, each while it waits for time;
    // true when it finished.
    template <class F>
    bool Driven(F f) {
        // The command runs on its own thread because its waits only end when the driven clock
        // moves. This thread polls the future without blocking and advances the clock in 100 ms
        // steps until it is ready or the step limit is reached.
        auto fut = std::async(std::launch::async, f);
        if (!m_clock.AdvanceUntil(
                [&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 100,
                200000))
            return false;
        // get() rethrows on this thread any exception thrown inside f.
        fut.get();
        return true;
    }
    // This reads the business date stored in the run row, which is separate from the copy held in
    // m_szBusinessDate.
    std::string BusinessDate() { return Scalar("select BusinessDate from DeviceRun;"); }
};

typedef std::map<int, int> Values;  // status or inner code -> value

const SLE_ALL_STATE_ID kStatuses[] = {SERVICE_STATE, RUN_STATE, RUN_MODE, RUN_24_HOURS_STATE,
                                      STATE_CHANNELE_MODE};
const int kInners[] = {SET_SERVICE_STATE, RUN_STATE_CMD, INNER_SLEEP_STATE, INNER_STATE_CHANNELE_MODE};
// Set before each command into every watched status, so a status the command does not write still
// reads this value afterwards.
const int kStatusSentinel = 9;

// Every watched status and inner value after a command: the expected ones, the rest untouched.
void ExpectValues(const Values& statuses, const Values& inners) {
    // For each watched id, the value it must hold is taken from the map, or the sentinel when the
    // map leaves it out. Comparing every id, not just the expected ones, catches stray writes.
    for (SLE_ALL_STATE_ID id : kStatuses) {
        const auto it = statuses.find(id);
        EXPECT_EQ(g_cStatusData.GetStValue(id), it == statuses.end() ? kStatusSentinel : it->second)
            << "status 0x" << std::hex << id;
    }
    for (int iCode : kInners) {
        // Inner codes follow the same rule, with the sentinel defined by the shared run-control
        // parts.
        const auto it = inners.find(iCode);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(iCode),
                  it == inners.end() ? RunControlParts::kInnerSentinel : it->second)
            << "inner 0x" << std::hex << iCode;
    }
}

void SetStatusSentinels() {
    // Both sentinel sets must be laid down together, because ExpectValues compares both.
    for (SLE_ALL_STATE_ID id : kStatuses) g_cStatusData.SetStValue(id, kStatusSentinel);
    RunControlParts::SetInnerSentinels();
}

}  // namespace

TEST_F(RunControlImpl, OperatingWindow) {
    struct Case {
        const char* pszStart;
        const char* pszEnd;
        int iHour, iMinute;
        bool bIn;
    };
    // clang-format off
    const Case cases[] = {
        {"043000", "230000", 4, 30, true},  {"043000", "230000", 23, 0, true},  {"043000", "230000", 12, 0, true},
        {"043000", "230000", 4, 29, false}, {"043000", "230000", 23, 1, false}, {"043000", "230000", 0, 0, false},
        // across midnight: both bounds excluded
        {"050000", "010000", 5, 1, true},   {"050000", "010000", 23, 59, true}, {"050000", "010000", 0, 0, true},
        {"050000", "010000", 0, 59, true},  {"050000", "010000", 5, 0, false},  {"050000", "010000", 1, 0, false},
        {"050000", "010000", 3, 0, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The trace names the window and the clock. The cases run at second 30 of the minute, so
        // "23:00:30" still counts as inside a day ending "230000": the bounds are compared in
        // whole minutes.
        SCOPED_TRACE(std::string(c.pszStart) + "-" + c.pszEnd + " at " + std::to_string(c.iHour) + ":" +
                     std::to_string(c.iMinute));
        BusinessDay(c.pszStart, c.pszEnd);
        // Day 2 is used so that no case touches the first day of the clock.
        At(2, c.iHour, c.iMinute, 30);
        EXPECT_EQ(m_pRc->IsRuningTime(0, false), c.bIn);
        // The 24-hour flag wins over any window, including the times that fall outside it.
        EXPECT_TRUE(m_pRc->IsRuningTime(0, true)) << "24-hour operation";
    }
    // The delay lengthens the day.
    BusinessDay("043000", "230000");
    // Worked example: the day ends at 23:00 (1380 minutes) and the clock reads 23:10 (1390). With
    // no delay the device is outside the day; a delay of 15 moves the end to 1395, so it is
    // inside.
    At(2, 23, 10);
    EXPECT_FALSE(m_pRc->IsRuningTime(0, false));
    EXPECT_TRUE(m_pRc->IsRuningTime(15, false));
}

TEST_F(RunControlImpl, BusinessDateSwitchesAtTwo) {
    struct Case {
        const char* pszName;
        const char* pszStart;
        const char* pszEnd;
        bool b24;
        int iDay, iHour, iMinute, iSecond;
        const char* pszDate;
    };
    // clang-format off
    const Case cases[] = {
        {"01:30 is yesterday's", "043000", "230000", false, 2, 1, 30, 0, "20240101"},
        {"02:00:00 is today's", "043000", "230000", false, 2, 2, 0, 0, "20240102"},
        {"midnight itself is today's", "043000", "230000", false, 2, 0, 0, 0, "20240102"},
        {"01:59:59 is yesterday's", "043000", "230000", false, 2, 1, 59, 59, "20240101"},
        {"across the new year", "043000", "230000", false, 1, 1, 30, 0, "20231231"},
        {"across a month end", "043000", "230000", false, 32, 0, 0, 1, "20240131"},
        {"a day across midnight", "050000", "010000", false, 2, 1, 30, 0, "20240101"},
        {"24-hour operation", "043000", "230000", true, 2, 1, 30, 0, "20240101"},
        {"24-hour operation after two", "043000", "230000", true, 2, 14, 0, 0, "20240102"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        BusinessDay(c.pszStart, c.pszEnd);
        // The global 24-hour flag is set per case, yet the 02:00 switch point decides the date
        // either way. The "24-hour operation" cases at 01:30 and at 14:00 show this.
        g_SlePublicStatus.b24Run = c.b24;
        At(c.iDay, c.iHour, c.iMinute, c.iSecond);
        // On a switch the date goes both into the run row and into the member, and the two reads
        // below must agree.
        EXPECT_EQ(m_pRc->SwitchRunDate(0), 0);
        EXPECT_EQ(BusinessDate(), c.pszDate);
        char szDate[9];
        m_pRc->GetBusinessDate(szDate);
        EXPECT_STREQ(szDate, c.pszDate);
        // The log line carries the new date, here checked for the case's date.
        EXPECT_NE(RcLog().find(std::string("[切换运营日] 到： ") + c.pszDate), std::string::npos);
    }
}

TEST_F(RunControlImpl, CommandsAndTheirEffects) {
    struct Case {
        int iCmd;
        Values statuses;
        Values inners;
        RcLines oper;  // "code key"
        int iModeCalculations;
        RcLines door;
        RcLines shell;
        const char* pszReceipt;
    };
    // clang-format off
    const Case cases[] = {
        // Sleep and wake-up leave the service mode to the calculation: before run start the gate halts.
        {UNWAKE_MODE, {}, {{INNER_SLEEP_STATE, 0x105}}, {"A406 执行了休眠命令"}, 1, {}, {"screenoff"},
         "[控制模块]收到[休眠]控制命令。"},
        {WAKE_ON_LAN, {}, {{INNER_SLEEP_STATE, 0x106}}, {"A407 执行了远程唤醒"}, 1, {}, {"screenon"},
         "[控制模块]收到[远程唤醒]控制命令。"},
        {START_SERVICE, {{RUN_STATE, 0}}, {{SET_SERVICE_STATE, 0x107}}, {"A408 执行了开始服务"}, 1, {}, {},
         "[控制模块]收到[开始服务]控制命令。"},
        {PAUSE_SERVICE, {}, {{SET_SERVICE_STATE, 0x108}}, {"A409 执行了暂停服务"}, 1, {}, {},
         "[控制模块]收到[暂停服务]控制命令。"},
        {ENTRY_WAY, {}, {{INNER_STATE_CHANNELE_MODE, 0}}, {"A40A 执行了进站模式"}, 1, {}, {},
         "[控制模块]收到[进站模式]控制命令。"},
        {EXIT_WAY, {}, {{INNER_STATE_CHANNELE_MODE, 1}}, {}, 1, {}, {}, "[控制模块]收到[出站模式]控制命令。"},
        {DOUBLE_WAY, {}, {{INNER_STATE_CHANNELE_MODE, 2}}, {"A40C 执行了双向模式"}, 1, {}, {},
         "[控制模块]收到[双向模式]控制命令。"},
        {GATE_ALWAYS_ON, {{STATE_CHANNELE_MODE, 1}}, {}, {"A40D 执行了闸门常开"}, 1, {"SetDoorWorkMode(0)"}, {},
         "[控制模块]收到[闸门常开]控制命令。"},
        {GATE_NORMALLY_CLOSE, {{STATE_CHANNELE_MODE, 0}}, {}, {"A40E 执行了闸门常闭"}, 1, {"SetDoorWorkMode(1)"}, {},
         "[控制模块]收到[闸门常闭]控制命令。"},
        {DEGRADE_RUN_OPEN, {}, {}, {"A40F 执行了降级运行开"}, 1, {}, {}, "[控制模块]收到[降级运行开]控制命令。"},
        {DEGRADE_RUN_CLOSE, {}, {}, {"A410 执行了降级运行关"}, 1, {}, {}, "[控制模块]收到[降级运行关]控制命令。"},
        {RESUME_NORMAL_MODE, {}, {}, {}, 0, {}, {}, "[控制模块]收到[正常服务]控制命令。"},
        {0x999, {}, {}, {}, 0, {}, {}, "未知控制命令,控制命令代码：iRunCmd = 2457"},
        {NO_PRINT_MODE, {}, {}, {}, 0, {}, {}, "未知控制命令,控制命令代码：iRunCmd = 774"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iCmd);
        // Clearing the operation log and the recorders before each case makes the expectations
        // below cover this command alone.
        Exec("delete from Operlog;");
        SetStatusSentinels();
        m_Door.ClearCalls();
        platform::ClearRecorded();
        // This call is made for its effect of resetting the count of mode calculations. The later
        // call then returns only this command's calculations.
        ModeCalculations();
        // The log offset limits the InOrder check to lines written by this command.
        const size_t uiLogBefore = RcLog().size();

        m_pRc->DealRunControlCmd(c.iCmd, SC_SHUT_DOWN);

        // A mode calculation follows the command's own effects; with no run started it halts the gate.
        Values statuses = c.statuses;
        RcLines door = c.door;
        // No run has started in these cases, so a command followed by a calculation also ends with
        // SERVICE_STATE at halt. The halt's door calls come after the command's own door call,
        // which is why they are appended and not prepended.
        if (c.iModeCalculations > 0) {
            statuses[SERVICE_STATE] = SERVICE_STATE_DEVICE_HALT;
            door.insert(door.end(), kHaltPresentation.begin(), kHaltPresentation.end());
        }
        ExpectValues(statuses, c.inners);
        // EXIT_WAY writes no operation-log row, unlike the other direction commands.
        EXPECT_EQ(OperCodes(), c.oper);
        // RESUME_NORMAL_MODE and the unknown codes run no calculation.
        EXPECT_EQ(ModeCalculations(), c.iModeCalculations);
        EXPECT_EQ(m_Door.Calls(), door);
        EXPECT_EQ(ShellCommands(), c.shell);
        EXPECT_TRUE(PostedToBiz().empty());
        char szCode[64];
        // The first log line prints the code in hexadecimal with %04x, for example 0x999 as
        // "0999". The unknown-command receipt prints it in decimal, 2457 for the same value.
        snprintf(szCode, sizeof szCode, "执行运营控制命令（DealRunControlCmd） iRunCmd = %04x", c.iCmd);
        EXPECT_TRUE(InOrder(RcLog().substr(uiLogBefore), {szCode, c.pszReceipt}))
            << RcLog().substr(uiLogBefore);
    }
}

TEST_F(RunControlImpl, DateSwitchOnCommand) {
    At(2, 1, 30);
    // At 01:30 on January 2 the business date is still yesterday's.
    m_pRc->DealRunControlCmd(SWITCH_BIZ_DATE, SC_SHUT_DOWN);
    EXPECT_EQ(BusinessDate(), "20240101");
    // The balance time takes the calendar date, not the business date, so the two columns differ
    // by a day here.
    EXPECT_EQ(Scalar("select LastBalanceTime from DeviceRun;"), "20240102");
    // The date switch posts exactly one message to the business thread and, as the next lines
    // check, no mode calculation and no operation-log row.
    EXPECT_EQ(PostedToBiz(), std::vector<int>{CHANGE_DATA_INIT_TPU});
    EXPECT_EQ(ModeCalculations(), 0);
    EXPECT_TRUE(OperCodes().empty());
}

TEST_F(RunControlImpl, RunStartReloadsTheCountsOfTheBusinessDay) {
    struct Case {
        const char* pszName;
        const char* pszRows;  // Ar before
        int iEnter, iExit;    // counts afterwards
        Table ar;             // id, value, updatetime of ids 0 and 1 afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"no rows: both made", "", 0, 0, {{"0", "0", "20240102"}, {"1", "0", "20240102"}}},
        {"yesterday's counts are reset", "insert into Ar values (0, 5, '20240101', 0, 0), (1, 7, '20240101', 0, 0);",
         0, 0, {{"0", "0", "20240102"}, {"1", "0", "20240102"}}},
        {"today's counts are kept", "insert into Ar values (0, 5, '20240102', 0, 0), (1, 7, '20240102', 0, 0);", 5,
         7, {{"0", "5", "20240102"}, {"1", "7", "20240102"}}},
        {"a value that is no number reads 0",
         "insert into Ar values (0, 'many', '20240102', 0, 0), (1, NULL, '20240102', 0, 0);", 0, 0,
         {{"0", "many", "20240102"}, {"1", "<null>", "20240102"}}},
        {"other counters untouched", "insert into Ar values (4, 9, '20230101', 0, 0);", 0, 0,
         {{"0", "0", "20240102"}, {"1", "0", "20240102"}}},
    };
    // clang-format on
    At(2, 9, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts from an empty Ar, filled only with its own rows.
        Exec("delete from Ar;");
        if (*c.pszRows) Exec(c.pszRows);
        m_SyncClock.vecCalls.clear();
        ModeCalculations();
        // The -1 sentinels make a count that was never written distinguishable from a count reset
        // to 0.
        g_stAgStatus.iTodayEnterNum = -1;
        g_stAgStatus.iTodayExitNum = -1;

        m_pRc->DealRunControlCmd(RUN_START, SC_SHUT_DOWN);

        EXPECT_EQ(g_stAgStatus.iTodayEnterNum, c.iEnter);
        EXPECT_EQ(g_stAgStatus.iTodayExitNum, c.iExit);
        // A value that is no number is left in the table as it was, while the count read from it
        // is 0; a NULL value reads "<null>" here.
        EXPECT_EQ(Rows("select id, value, updatetime from Ar where id in (0, 1) order by id;"), c.ar);
        // Run start asks the time server exactly once, with type 1, while RUN_STATE is still
        // "starting".
        ASSERT_EQ(m_SyncClock.vecCalls.size(), 1u);
        EXPECT_EQ(m_SyncClock.vecCalls[0].iType, 1);
        EXPECT_EQ(m_SyncClock.vecCalls[0].iRunState, RUN_STATE_RUN_STARTING);
        // A difference of zero means no mode calculation had run by the time of the clock request.
        // The single calculation, checked on the next line, comes after it.
        EXPECT_EQ(m_SyncClock.vecCalls[0].iModeCalculations - m_iModeCalculationsSeen, 0);
        EXPECT_EQ(ModeCalculations(), 1);
        EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), RUN_STATE_RUN_START_SUCCESS);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(RUN_STATE_CMD), RUN_START);
        EXPECT_EQ(BusinessDate(), "20240102");
        EXPECT_TRUE(OperCodes().empty());
    }
    // The last case inserted id 4. It keeps its old date and value, because run start only touches
    // ids 0 and 1.
    EXPECT_NE(Scalar("select count(*) from Ar where id = 4 and value = 9;"), "0");
    // The log line comes from the "today's counts are kept" case, the one that read 5 and 7.
    EXPECT_NE(RcLog().find("[CmpTodayEnterExitNum] iTodayEnterNum = 5 iTodayExitNum=7"), std::string::npos);
}

TEST_F(RunControlImpl, CountsWrittenAtRunStartAreTheDaysAtTheNext) {
    At(2, 9, 0);
    Exec("insert into Ar values (0, 5, '20240101', 0, 0);");
    // The row dated 20240101 belongs to the previous business day, so run start at 09:00 on
    // January 2 resets it to 0 and dates it 20240102.
    m_pRc->RunStart(SC_SHUT_DOWN);
    EXPECT_EQ(g_stAgStatus.iTodayEnterNum, 0);
    Exec("update Ar set value = 3 where id = 0;");  // passages counted during the day
    // A second run start on the same business day reads back the count written during the day.
    At(2, 18, 0);
    m_pRc->RunStart(SC_SHUT_DOWN);
    EXPECT_EQ(g_stAgStatus.iTodayEnterNum, 3);
    // The date is stored as text, so it compares against the string dates these rows are inserted
    // with.
    EXPECT_EQ(Rows("select typeof(updatetime) from Ar where id = 0;"), (Table{{"text"}}));

    // Next business day: the count starts again.
    At(3, 9, 0);
    m_pRc->RunStart(SC_SHUT_DOWN);
    EXPECT_EQ(g_stAgStatus.iTodayEnterNum, 0);
    EXPECT_EQ(Scalar("select updatetime from Ar where id = 0;"), "20240103");
}

TEST_F(RunControlImpl, RunStartWithoutClockSyncOrTable) {
    // With no clock-sync object and no Ar table, run start still completes and returns 0.
    pstCSyncClockBase = nullptr;
    At(2, 9, 0);
    Exec("drop table Ar;");
    EXPECT_EQ(m_pRc->RunStart(SC_SHUT_DOWN), 0);
    EXPECT_EQ(g_stAgStatus.iTodayEnterNum, 0);
    EXPECT_EQ(g_stAgStatus.iTodayExitNum, 0);
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), RUN_STATE_RUN_START_SUCCESS);
    EXPECT_EQ(BusinessDate(), "20240102");
    // The failed query is logged, and both counts fall back to 0.
    EXPECT_NE(RcLog().find("[insert]查询AR_TABLE表失败."), std::string::npos);
}

TEST_F(RunControlImpl, RunModes) {
    struct Case {
        int iMode;
        Values statuses;
        Values inners;
        RcLines oper;
        RcLines door;
    };
    // kCancel holds only the door's cancel of emergency. kCloseCancel adds the normally-closed
    // door mode before that cancel.
    const RcLines kCancel{"SetPcmWorkMode(4)"};
    const RcLines kCloseCancel{"SetDoorWorkMode(1)", "SetPcmWorkMode(4)"};
    // clang-format off
    const Case cases[] = {
        {EVENT_ID_NORMAL_MODE, {{RUN_MODE, 0}, {STATE_CHANNELE_MODE, 0}}, {{SET_SERVICE_STATE, 0x107}},
         {"1901 模式控制设置为正常模式"}, kCloseCancel},
        {EVENT_ID_CLOSED_MODE, {{RUN_MODE, 1}}, {{SET_SERVICE_STATE, 0x108}}, {"1901 模式控制设置为关闭服务模式"}, kCancel},
        {EVENT_ID_EMERGENCY, {{RUN_MODE, 2}, {SERVICE_STATE, 7}}, {}, {"1901 模式控制设置为紧急放行模式"},
         {"SetPcmWorkMode(2)"}},
        {EVENT_ID_TRAIN_FAULT, {{RUN_MODE, 4}, {STATE_CHANNELE_MODE, 0}}, {}, {"1901 模式控制设置为列车故障模式"},
         kCloseCancel},
        {EVENT_ID_CHECK_FREE_ENTRY, {{RUN_MODE, 8}}, {{SET_SERVICE_STATE, 0x107}}, {"1901 模式控制设置为进站免检模式"},
         kCancel},
        {EVENT_ID_NORMAL_CHECK_FREE_TIME, {{RUN_MODE, 16}, {STATE_CHANNELE_MODE, 0}}, {{SET_SERVICE_STATE, 0x107}},
         {"1901 模式控制设置为时间免检模式"}, kCloseCancel},
        {EVENT_ID_NORMAL_CHECK_FREE_DATE, {{RUN_MODE, 32}, {STATE_CHANNELE_MODE, 0}}, {},
         {"1901 模式控制设置为日期免检模式"}, kCloseCancel},
        {EVENT_ID_NORMAL_CHECK_FREE_FARE, {{RUN_MODE, 64}, {STATE_CHANNELE_MODE, 0}}, {{SET_SERVICE_STATE, 0x107}},
         {"1901 模式控制设置为车费免检模式"}, kCloseCancel},
        {EVENT_ID_CHECK_FREE_EXIT, {{RUN_MODE, 256}}, {{SET_SERVICE_STATE, 0x107}},
         {"1901 模式控制设置为进出站次序免检模式"}, kCancel},
        {EVENT_ID_UNSPECIFIED, {}, {}, {}, kCancel},
    };
    // clang-format on
    CDisplayWatch display;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iMode);
        Exec("delete from Operlog;");
        SetStatusSentinels();
        m_Door.ClearCalls();
        ClearReaderRunControlCalls();
        ClearUnitCalls();
        ModeCalculations();
        // Take() drains the display's recorded pages, so the check after the command sees only
        // that command's pages.
        display.Take();

        m_pRc->DealRunMode(c.iMode, SC_SHUT_DOWN);

        ExpectValues(c.statuses, c.inners);
        EXPECT_EQ(OperCodes(), c.oper);
        EXPECT_EQ(m_Door.Calls(), c.door);
        // The mode reaches the readers as an unsigned 16-bit value, hence the cast when building
        // the expected record.
        const std::string strMode = std::to_string(static_cast<unsigned short>(c.iMode));
        // The readers stopped before the mode reaches them (the stop is done, not asked for).
        EXPECT_EQ(ReaderRunControlCalls(),
                  (RcLines{"entry AbortTpu", "exit AbortTpu", "exit SetRunMode(1," + strMode + ")",
                           "entry SetRunMode(1," + strMode + ")"}));
        EXPECT_EQ(UnitCalls(), (RcLines{"entry AbortTpu_ForAg", "exit AbortTpu_ForAg"}))
            << "stopped, not resumed";
        EXPECT_EQ(ModeCalculations(), 0) << "the caller runs it";
        // The emergency pages first without, then with the entry flag; the remembered pages reset last.
        RcLines pages{"reset"};
        // Emergency shows page 11 twice, first for the exit side and then for the entry side. The
        // reset of the remembered pages comes after both.
        if (c.iMode == EVENT_ID_EMERGENCY) pages = {"page 11 exit", "page 11 entry", "reset"};
        EXPECT_EQ(display.Take(), pages);
    }
    EXPECT_NE(RcLog().find("设置运营模式 DealRunMode，OPER_OK "), std::string::npos);
}

TEST_F(RunControlImpl, TwentyFourHourOperation) {
    // Both readers polling, as a calculation in normal two-way service leaves them.
    ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
    ASSERT_TRUE(g_ExitTpuApp.EnablePollCard());
    ClearUnitCalls();
    // vecOperRowsAtPoll records the number of operation-log rows at each poll. A single 0 means
    // the poll came before the 24-hour row was written.
    m_EntryUnit.vecOperRowsAtPoll.clear();
    m_ExitUnit.vecOperRowsAtPoll.clear();
    m_pRc->DealRunMode(EVENT_ID_24_HOUR, SC_SHUT_DOWN);
    EXPECT_TRUE(g_SlePublicStatus.b24Run);
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_24_HOURS_STATE), RUN_24_HOURS_STATE_YES);
    // RUN_MODE takes the event id itself.
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), EVENT_ID_24_HOUR);
    EXPECT_EQ(OperCodes(), RcLines{"1701 执行24小时运营模式"});
    // The 24-hour set-up does not reach the readers (the reader layer only answers it).
    EXPECT_EQ(ReaderRunControlCalls(),
              (RcLines{"entry AbortTpu", "exit AbortTpu", "entry AbortTpu", "exit AbortTpu",
                       "exit SetRunMode(1,513)", "entry SetRunMode(1,513)"}));
    // Stopped, resumed after the set-up (before the row), stopped again by the run mode.
    EXPECT_EQ(m_EntryUnit.Calls(), (RcLines{"AbortTpu_ForAg", "PollCard", "AbortTpu_ForAg"}));
    EXPECT_EQ(m_ExitUnit.Calls(), (RcLines{"AbortTpu_ForAg", "PollCard", "AbortTpu_ForAg"}));
    EXPECT_EQ(m_EntryUnit.vecOperRowsAtPoll, std::vector<int>{0});
    EXPECT_EQ(m_ExitUnit.vecOperRowsAtPoll, std::vector<int>{0});
}

TEST_F(RunControlImpl, RunModeNotices) {
    struct Case {
        const char* pszName;
        unsigned char aucStation[4];
        int iMode;
        bool bLocal;
    };
    // clang-format off
    const Case cases[] = {
        {"no station: this one", {0, 0, 0, 0}, EVENT_ID_EMERGENCY, true},
        {"this station's code", {0x03, 0x01, 0x55, 0x66}, EVENT_ID_CHECK_FREE_ENTRY, true},
        {"another station", {0x02, 0x01, 0x00, 0x00}, EVENT_ID_EMERGENCY, false},
        {"only the low byte of the mode travels", {0x02, 0x01, 0x00, 0x09}, 0x1202, false},
        {"the same line, not the station", {0x03, 0x02, 0x00, 0x00}, EVENT_ID_TRAIN_FAULT, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SetStatusSentinels();
        // Both readers polling in normal service; the status stays as a notice for another station
        // leaves it.
        g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_NORMAL);
        ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
        ASSERT_TRUE(g_ExitTpuApp.EnablePollCard());
        ClearReaderRunControlCalls();
        ClearUnitCalls();
        PostedToBiz();
        unsigned char aucStation[4];
        // The notice takes a non-const pointer, so the case's bytes are copied into a local
        // buffer.
        memcpy(aucStation, c.aucStation, 4);

        m_pRc->DealRunModeNotify(c.iMode, aucStation, 300, SC_SHUT_DOWN);

        if (c.bLocal) {
            EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), c.iMode);
            // A local notice only sets the mode and posts MSG_MODE_PROCESS; the calculation itself
            // runs later on the business thread.
            EXPECT_EQ(PostedToBiz(), std::vector<int>{MSG_MODE_PROCESS});
            const std::string strMode = std::to_string(c.iMode);
            EXPECT_EQ(ReaderRunControlCalls(),
                      (RcLines{"entry AbortTpu", "exit AbortTpu", "exit SetRunMode(1," + strMode + ")",
                               "entry SetRunMode(1," + strMode + ")"}));
        } else {
            EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), kStatusSentinel);
            EXPECT_TRUE(PostedToBiz().empty());
            char szRecord[160];
            snprintf(szRecord, sizeof szRecord,
                     "SetRunModeNotfiy(buff=0000000000,station=%02X%02X%02X%02X,mode=%d,"
                     "span=300)",
                     c.aucStation[0], c.aucStation[1], c.aucStation[2], c.aucStation[3], c.iMode & 0xFF);
            EXPECT_EQ(ReaderRunControlCalls(),
                      (RcLines{"entry AbortTpu", "exit AbortTpu", std::string("exit ") + szRecord,
                               std::string("entry ") + szRecord}));
            EXPECT_EQ(UnitCalls(), (RcLines{"entry AbortTpu_ForAg", "entry PollCard", "exit AbortTpu_ForAg",
                                            "exit PollCard"}));
        }
    }
    const std::string strLog = RcLog();
    EXPECT_NE(strLog.find("通知运营模式 NotifyRunMode Station= 02010009"), std::string::npos);
    EXPECT_NE(strLog.find("DealRunModeNotify 本站 运营模式通知设置 "), std::string::npos);
    EXPECT_NE(strLog.find("通知运营模式 NotifyRunMode，OPER_OK "), std::string::npos);
    EXPECT_EQ(strLog.find("通知运营模式 NotifyRunMode，OPER_FAIL "), std::string::npos);

    // A reader that does not take the notice is logged as a failure.
    m_ExitUnit.iModeNotifyResult = 0x31;
    unsigned char aucOther[4] = {0x02, 0x01, 0x00, 0x00};
    m_pRc->DealRunModeNotify(EVENT_ID_EMERGENCY, aucOther, 300, SC_SHUT_DOWN);
    EXPECT_NE(RcLog().find("通知运营模式 NotifyRunMode，OPER_FAIL "), std::string::npos);

    // Without a station nothing happens.
    ClearReaderRunControlCalls();
    // A null station returns before any reader is stopped and before anything is posted.
    m_pRc->DealRunModeNotify(EVENT_ID_EMERGENCY, nullptr, 0, SC_SHUT_DOWN);
    EXPECT_TRUE(ReaderRunControlCalls().empty());
    EXPECT_TRUE(PostedToBiz().empty());
}

TEST_F(RunControlImpl, PollingOnlyOnInitialisedReaders) {
    ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
    ASSERT_TRUE(g_ExitTpuApp.EnablePollCard());
    ClearUnitCalls();
    // With the entry reader not initialised, StopPollCard neither stops it nor reports it as
    // polling.
    g_EntryTpuApp.SetInitSucess(false);
    bool bEntry = true, bExit = false, bOther = true;
    EXPECT_TRUE(m_pRc->StopPollCard(&bEntry, &bExit, &bOther));
    EXPECT_FALSE(bEntry) << "a reader not initialised is not stopped and does not poll again";
    EXPECT_TRUE(bExit) << "the exit reader polled before the stop";
    EXPECT_TRUE(bOther) << "the third flag is not written";
    // Resume asks for both sides, but only the exit reader polls again, since the entry reader is
    // not initialised.
    EXPECT_TRUE(m_pRc->ResumePollCard(true, true, false));
    EXPECT_EQ(UnitCalls(), (RcLines{"exit AbortTpu_ForAg", "exit PollCard"}));
    // A null pointer for either of the first two flags fails before any reader is touched, so the
    // unit calls stay at the two recorded above.
    EXPECT_FALSE(m_pRc->StopPollCard(nullptr, &bExit, &bOther));
    EXPECT_FALSE(m_pRc->StopPollCard(&bEntry, nullptr, nullptr));
    EXPECT_EQ(UnitCalls().size(), 2u);
    EXPECT_NE(RcLog().find("GetPollCardFlag 参数错误"), std::string::npos);
}

TEST_F(RunControlImpl, RestartRebootsAndReturns) {
    platform::testing::ExitCatcher exits;
    // Restart is not run on a driven thread, and the recorded reboot command returns, so the
    // process continues past it.
    m_pRc->DealRunControlCmd(RESTART, SC_SHUT_DOWN);
    EXPECT_EQ(ShellCommands(), RcLines{"reboot -f"});
    EXPECT_TRUE(exits.Statuses().empty());
    EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_PAUSE);
    // The operation-log row can be read afterwards because restart leaves the database open.
    EXPECT_EQ(OperCodes(), RcLines{"A405 执行了重新启动命令"}) << "the database stays open";
    // Stopped with the ticket business first, then closed before the command.
    EXPECT_EQ(ReaderRunControlCalls(),
              (RcLines{"entry AbortTpu", "exit AbortTpu", "entry AbortTpu", "exit AbortTpu"}));
    EXPECT_NE(PlatformLog().find("reboot -f"), std::string::npos);
    // The process goes on: the stop has ended, the next calculation may arm the readers.
    EXPECT_FALSE(CModeManage::ReadingStopped());
    EXPECT_TRUE(InOrder(RcLog(), {"[控制模块]收到[重启]消息。", "the process goes on after [reboot -f]"}));
}

TEST_F(RunControlImpl, SoftwareRestartEndsTheProcess) {
    platform::testing::ExitCatcher exits;
    const uint64_t uiStart = platform::MonotonicMs();
    // The software restart waits on the driven clock, so it runs under Driven. The ExitCatcher
    // records the exit status in place of ending the process.
    ASSERT_TRUE(Driven([&] { m_pRc->DealRunControlCmd(RESTART_AFC_SOFT, SC_SHUT_DOWN); }));
    EXPECT_GE(platform::MonotonicMs() - uiStart, 5000u) << "3 s before the database closes, 2 s after";
    EXPECT_EQ(exits.Statuses(), std::vector<int>{0});
    EXPECT_EQ(ShellCommands(), RcLines{"reboot -f"});
    EXPECT_EQ(ReaderRunControlCalls(),
              (RcLines{"entry AbortTpu", "exit AbortTpu", "entry AbortTpu", "exit AbortTpu"}));
    EXPECT_TRUE(CModeManage::ReadingStopped()) << "the process ends: nothing arms a reader any more";
    // The database is closed at the end, so a query fails until InitDb opens it again to read the
    // log row written before the close.
    EXPECT_EQ(Rows("select 1;")[0][0], "<error>") << "database closed";
    ASSERT_EQ(g_cPubSleDb.InitDb(m_strPath.c_str(), true, false), 0);
    EXPECT_EQ(OperCodes(), RcLines{"A405 执行了软机重启命令"});
    EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_PAUSE);
    EXPECT_TRUE(InOrder(RcLog(), {"[控制模块]收到[软机重启命令]消息。", "结束各个进程",
                                  "结束本进程内各个线程", "关闭数据库"}));
    // The software restart runs no mode calculation, unlike shutdown.
    EXPECT_EQ(ModeCalculations(), 0);
}

TEST_F(RunControlImpl, ShutdownForADeviceRestartRebootsAndEnds) {
    platform::testing::ExitCatcher exits;
    // The SYS_DEVICE_RESTART source selects the reboot path and not the power-off path.
    ASSERT_TRUE(Driven([&] { m_pRc->ShutDown(SYS_DEVICE_RESTART); }));
    EXPECT_EQ(ShellCommands(), RcLines{"reboot -f"});
    EXPECT_EQ(exits.Statuses(), std::vector<int>{0});
    EXPECT_NE(RcLog().find("执行设备重启命令！"), std::string::npos);
    // The halt presentation comes from the shutdown's mode calculation. The door unit is then set
    // to maintenance as a separate step, checked last.
    RcLines door = kHaltPresentation;  // the mode calculation, then maintenance
    door.push_back("SetPcmWorkMode(3)");
    EXPECT_EQ(m_Door.Calls(), door);
    EXPECT_EQ(ModeCalculations(), 1);
}
