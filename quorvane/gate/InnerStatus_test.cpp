/*
 * Checks the process-wide inner status table and the run-mode parser by their effects. It covers
 * the values and row indexes the table starts with, the refusal of codes it has no row for, the
 * mode-calculation message a database status change posts, and the free mode and flags each run
 * mode gives. Each fixture points the process log at a scratch file, so a test can count the lines
 * a call wrote. InnerStatusTest saves the table before a test and writes it back after, and it
 * drains the queue the status setter posts to.
 */
#include "InnerStatus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "InnerComm.h"
#include "MsgApp.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "RunModeParse.h"

using platform::testing::TempRoot;

namespace {

// The process log bound to a scratch file; Lines() counts what was written since the fixture began.
struct GateLogFixture : ::testing::Test {
    // The fixture is built anew for each test, so the log file under this root holds only that
    // test's lines.
    TempRoot root;

    void SetUp() override {
        ::testing::internal::CaptureStdout();
        // Stdout is captured around the configuration call and the capture is thrown away, so
        // whatever the logger prints while it is being set up stays out of the test output.
        g_LogOper.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                                   root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
        ::testing::internal::GetCapturedStdout();
    }
    std::string Log() const { return platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log")); }
    size_t Count(const std::string& strText) const {
        const std::string log = Log();
        size_t n = 0;
        // Each search resumes one character after the last hit, so overlapping matches count too;
        // a log without the text gives 0.
        for (size_t at = log.find(strText); at != std::string::npos; at = log.find(strText, at + 1)) ++n;
        return n;
    }
};

// Adds the status table's save and restore and both ends of the inner message queue to the log
// fixture.
struct InnerStatusTest : GateLogFixture {
    CInnerComm reader;  // the ticket business thread's side of module 22
    std::array<std::array<int, 3>, INNER_STATUS_ROWS> m_aSaved;  // the process-wide table as the test found it

    void SetUp() override {
        // The table is saved before anything else in SetUp, so a failing ASSERT below still leaves
        // TearDown the values to restore.
        for (int i = 0; i < INNER_STATUS_ROWS; ++i) {
            const ST_INNER_STATUS_INFO& row = g_stInnerStatusData[i];
            m_aSaved[i] = {row.iStatusCode, row.iStatusValue.load(), row.bChanged.load()};
        }
        GateLogFixture::SetUp();
        MsgInitLock();
        // g_InnerBizComm is opened as module 0 and reader as module 22, both on the key of the
        // same marker, so reader can take what the status setter posts.
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(reader.Init(reader.GetKey(INNER_COMM_MARKER_BIZ), 22), 0);
    }
    // The rows a test set are given back: the table is the process's, and a later test (or this one
    // run again) expects it as it was.
    void TearDown() override {
        for (int i = 0; i < INNER_STATUS_ROWS; ++i) {
            ST_INNER_STATUS_INFO& row = g_stInnerStatusData[i];
            row.iStatusCode = m_aSaved[i][0];
            row.iStatusValue = m_aSaved[i][1];
            row.bChanged = m_aSaved[i][2];
        }
    }
    // Each read waits 0, so the loop ends as soon as the queue is empty; because every call drains
    // the queue, a check after a step sees only that step's posts.
    std::vector<int> Posted() {
        std::vector<int> codes;
        ST_INNER_COMM_MSG msg;
        while (reader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &msg, 0) > 0) codes.push_back(msg.iCmdCode);
        return codes;
    }
};

// A local cInnerStatus is used, but the checks read g_stInnerStatusData, so the values come from
// the one table that every instance reads.
TEST(InnerStatusTable, RowsInOrderWithTheirStartValues) {
    const struct {
        int iCode;
        int iStart;
    } kRows[] = {
        {DELAY_RUN_TIME_VALUE, 0}, {SET_SERVICE_STATE, 263},     {DI_TEST_STATE, 0},         {WD_TEST_STATE, 0},
        {AWAITE_MODE, 262},        {RUN_STATE_CMD, 260},         {TEST_MODE, 0},             {SETUP_SPEC, 0},
        {TEST_TICKET_COUNT, 0},    {ENTRY_READER_STATUS, 0},     {EXIT_READER_STATUS, 0},    {DATA_BASE_STATUS, 0},
        {CHANGE_BOX_STATUS, 0},    {CERTIFICATE, 0},             {INNER_STATE_CHANNELE_MODE, 2}, {RFID_STATUS, 0},
        {INNER_SLEEP_STATE, 262},  {TPU_DOWNLOADING, 0},         {AIST_STATUS, 1},           {TPU_PARAM_ID, 0},
        {TPU_DOWNLOADED_SIZE, 0},  {TPU_PARAM_TATAL_SIZE, 0},    {TPU_READ_POS, 0},
    };
    cInnerStatus status;
    int i = 0;
    for (const auto& row : kRows) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_stInnerStatusData[i].iStatusCode, row.iCode);
        EXPECT_EQ(g_stInnerStatusData[i].bChanged, 0);
        // GetInnerValue gives each row's start value and GetInnerStatusIndex its position, so the
        // order of kRows is the table's order.
        EXPECT_EQ(status.GetInnerValue(row.iCode), row.iStart);
        EXPECT_EQ(status.GetInnerStatusIndex(row.iCode), i);
        ++i;
    }
    // Rows past the 23 listed ones hold code 0 and value 0, so looking up code 0 finds index 23,
    // the first of them.
    for (; i < INNER_STATUS_ROWS; ++i) {
        EXPECT_EQ(g_stInnerStatusData[i].iStatusCode, 0);
        EXPECT_EQ(g_stInnerStatusData[i].iStatusValue, 0);
    }
    EXPECT_EQ(status.GetInnerStatusIndex(0), 23);  // the first unused row
    EXPECT_FALSE(status.m_bParamDownLoadOk);
    EXPECT_FALSE(status.m_bLogicConnectOk);
    // The operator id is compared over its full size, 32 bytes, all of which must be zero.
    EXPECT_EQ(std::string(status.m_szOperatorId, sizeof status.m_szOperatorId), std::string(32, '\0'));
}

TEST_F(InnerStatusTest, CodesWithoutARowAreRefusedAndLogged) {
    for (int iCode : std::vector<int>{SC_SET_SERVICE_MODE, SC_SET_AGTYPESETUP_MODE, SC_SET_RUN_MODE, 0x123456}) {
        SCOPED_TRACE(iCode);
        // Counts are taken before each code, so each pass checks only its own calls: the two
        // GetInnerValue calls add two read-failure lines, and SetInnerValue adds one index-failure
        // line and returns 0.
        const size_t nRead = Count("获取状态值失败"), nWrite = Count("GetInnerStatusIndex 失败");
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(iCode), -1);
        EXPECT_EQ(g_cInnerStatus.SetInnerValue(iCode, 3), 0);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(iCode), -1);
        EXPECT_EQ(Count("获取状态值失败"), nRead + 2);
        EXPECT_EQ(Count("GetInnerStatusIndex 失败"), nWrite + 1);
    }
    // A refused write posts no mode calculation.
    EXPECT_TRUE(Posted().empty());
}

TEST_F(InnerStatusTest, ANewDatabaseStatusPostsOneModeCalculation) {
    const struct {
        int iValue;
        size_t nPosts;
    } kSteps[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.iValue);
        EXPECT_EQ(g_cInnerStatus.SetInnerValue(DATA_BASE_STATUS, step.iValue), 1);
        EXPECT_EQ(Posted(), std::vector<int>(step.nPosts, MSG_MODE_PROCESS));
    }
    // Another code changing posts nothing.
    EXPECT_EQ(g_cInnerStatus.SetInnerValue(CHANGE_BOX_STATUS, 1), 1);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(InnerStatusTest, UnchangedValueKeepsTheChangeFlagAndIsLogged) {
    const int iRow = g_cInnerStatus.GetInnerStatusIndex(TEST_MODE);
    ASSERT_GE(iRow, 0);
    // SetInnerValue returns 1 for a known code whether or not the value differs; only this first
    // call, which is a real change, raises bChanged.
    EXPECT_EQ(g_cInnerStatus.SetInnerValue(TEST_MODE, 1), 1);
    EXPECT_EQ(g_stInnerStatusData[iRow].bChanged, 1);
    g_stInnerStatusData[iRow].bChanged = 0;  // nothing in the process clears it: show it stays as it was
    EXPECT_EQ(cInnerStatus().SetInnerValue(TEST_MODE, 1), 1);
    EXPECT_EQ(g_stInnerStatusData[iRow].bChanged, 0);
    EXPECT_EQ(cInnerStatus().GetInnerValue(TEST_MODE), 1);  // a temporary object sees the same table
    // Both calls write the same log line, the second with an unchanged value, so it is found
    // twice.
    EXPECT_EQ(Count("SetInnerValue [" + std::to_string(TEST_MODE) + "] :  [1]"), 2u);
}

TEST_F(GateLogFixture, FreeModeOfEachRunMode) {
    const struct {
        int iRunMode;
        EM_FREE_MODE emFree;
        bool bLogged;
    } kCases[] = {
        {8, ENTRY_FREE, false},    {256, EXIT_FREE, false},   {16, NO_FREE_MODE, false}, {32, NO_FREE_MODE, false},
        {64, NO_FREE_MODE, false}, {4, NO_FREE_MODE, false},  {0, NO_FREE_MODE, false},  {1, NO_FREE_MODE, false},
        {2, NO_FREE_MODE, true},   {513, NO_FREE_MODE, true}, {65535, NO_FREE_MODE, true},
    };
    // A fresh parser is used for each run mode, and the invalid-mode log count must rise only for
    // the marked values. So 2, 513 and 65535 are refused with a log line, while 0, 1 and 4 give
    // NO_FREE_MODE without one.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.iRunMode);
        const size_t nBefore = Count("无效运营模式");
        EXPECT_EQ(CRunModeParse().GetFreeModeByRunMode(static_cast<EventId_t>(c.iRunMode)), c.emFree);
        EXPECT_EQ(Count("无效运营模式"), nBefore + (c.bLogged ? 1 : 0));
    }
}

TEST_F(GateLogFixture, RunModeFlagsAndRefusals) {
    bool b[6];
    const CRunModeParse parse;
    // Every output is set to true before each call, so an output the parser leaves alone still
    // reads true, and the other outputs show what it wrote.
    const auto Flags = [&](int iRunMode) {
        for (bool& x : b) x = true;
        const bool bFound = parse.GetValueByRunMode(iRunMode, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
        return std::make_pair(bFound, std::vector<bool>(b, b + 6));
    };
    EXPECT_EQ(Flags(EVENT_ID_TRAIN_FAULT), std::make_pair(true, std::vector<bool>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Flags(EVENT_ID_NORMAL_CHECK_FREE_DATE), std::make_pair(true, std::vector<bool>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Flags(EVENT_ID_NORMAL_CHECK_FREE_FARE), std::make_pair(true, std::vector<bool>{0, 0, 0, 0, 1, 0}));
    // Refused: outputs untouched (still all true), only the null pointer logged.
    for (int iRunMode : {-1, 0x10000, static_cast<int>(EVENT_ID_EMERGENCY)})
        EXPECT_EQ(Flags(iRunMode), std::make_pair(false, std::vector<bool>(6, true))) << iRunMode;
    EXPECT_EQ(Count("获取运营模式参数错误"), 0u);
    for (bool& x : b) x = true;
    // A null sixth pointer makes the call fail and log one line, and the five outputs that were
    // given stay untouched.
    EXPECT_FALSE(parse.GetValueByRunMode(EVENT_ID_NORMAL_MODE, &b[0], &b[1], &b[2], &b[3], &b[4], nullptr));
    EXPECT_EQ(std::vector<bool>(b, b + 5), std::vector<bool>(5, true));
    EXPECT_EQ(Count("获取运营模式参数错误"), 1u);
}

}  // namespace
