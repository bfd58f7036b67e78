// The operation-log writer and the part versions against the sample database; the box holders.
#include "PubOperLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BoxChange.h"
#include "BoxInfoProcess.h"
#include "DevPartVerManage.h"
#include "FaultDbTest.h"

namespace {

// specparam of the sample database: station "0301", device "0301A001".
struct OperLogTest : FaultDbTest {
    // The writer shares the fixture's log and the process-wide database.
    PubOperLog oper{&log, &g_cPubSleDb};
};

}  // namespace

TEST_F(OperLogTest, OneRowWithEveryColumn) {
    const std::string strKey(100, 'x');
    // The 100-character key is cut to 63, the null second key becomes "NULL", and the remark is
    // never stored.
    EXPECT_EQ(oper.InsertOperlog("0123456789", OPER_OK, OPER_LEVEL_SERIOUS, OPER_CODE_GATE_ALWAYS_ON,
                                 strKey.c_str(), nullptr, "the remark"),
              0);
    EXPECT_EQ(oper.InsertOperlog("000000", OPER_LOG_FAIL, OPER_LEVEL_NORMAL, OPER_CODE_ERROR_OPER, "k", "k2",
                                 nullptr),
              0);
    // OperSn rises by one per insert, 42 then 43. The date and time are the fixture's fixed clock.
    EXPECT_EQ(OperRows(), (Table{{"0301", "0301A001", "20240101", "233000", "A40D", "42", "01234567", "1",
                                  strKey.substr(0, 63), "NULL", "0", "2"},
                                 {"0301", "0301A001", "20240101", "233000", "1802", "43", "000000", "0", "k",
                                  "k2", "0", "1"}}));
    // Shows the remark argument reaches no column.
    EXPECT_EQ(
        Scalar("select count(*) from Operlog where OperId || KeyContent1 || KeyContent2 like '%remark%';"),
        "0");
}

TEST_F(OperLogTest, StationAndDeviceCodesFromSpecparam) {
    struct Case {
        const char* pszName;
        const char* pszRows;                // statements that lay specparam and DeviceSeq
        std::vector<std::string> expected;  // StationId, DeviceCode, OperSn
    };
    const Case cases[] = {
        {"sample rows", "", {"0301", "0301A001", "42"}},
        {"no rows", "delete from specparam;", {"0000", "00000000", "42"}},
        {"one row: no device code", "delete from specparam where paramid = 1;", {"0301", "00000000", "42"}},
        {"long values are cut",
         "update specparam set szparamvalue = szparamvalue || 'ZZZ';",
         {"0301", "0301A001", "42"}},
        {"short values are taken as they are",
         "update specparam set szparamvalue = substr(szparamvalue, 1, 2);",
         {"03", "03", "42"}},
        {"NULL values stay NULL", "update specparam set szparamvalue = NULL;", {"<null>", "<null>", "42"}},
        {"rows in table order",
         "delete from specparam; insert into specparam values (1, 'DEV00001'), (0, 'ST01');",
         {"DEV0", "ST01", "42"}},
        {"failed query", "drop table specparam;", {"0000", "00000000", "42"}},
        {"failed sequence draw", "drop table DeviceSeq;", {"0301", "0301A001", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case rebuilds the sample database from scratch so one case's edits cannot leak into
        // the next.
        DataDbTest::TearDown();
        std::filesystem::remove(m_strPath);  // a fresh sample database
        FaultDbTest::SetUp();
        // An empty statement list runs nothing, leaving the sample rows.
        if (*c.pszRows) Exec(c.pszRows);
        ASSERT_EQ(oper.InsertOperlog("000000", OPER_OK, OPER_LEVEL_NORMAL, OPER_CODE_RUN_START, nullptr,
                                     nullptr, nullptr),
                  0);
        // Rows shows NULL cells as "<null>", which is how the NULL case tells an SQL NULL from
        // text.
        EXPECT_EQ(Rows("select StationId, DeviceCode, OperSn from Operlog;"), Table{c.expected});
    }
}

TEST_F(OperLogTest, QuotesAndSemicolonsAreStoredVerbatim) {
    // The key carries a quote, a semicolon and a delete; the single stored row proves none of it
    // ran as SQL.
    const char* pszKey = "x'); delete from Operlog; --";
    ASSERT_EQ(oper.InsertOperlog("a'b;c", OPER_OK, OPER_LEVEL_NORMAL, OPER_CODE_LOGIN, pszKey, "'", nullptr),
              0);
    EXPECT_EQ(Rows("select OperId, KeyContent1, KeyContent2 from Operlog;"), (Table{{"a'b;c", pszKey, "'"}}));
}

TEST_F(OperLogTest, Failures) {
    // A null operator id fails before any query, so no row is written.
    EXPECT_EQ(oper.InsertOperlog(nullptr, OPER_OK, OPER_LEVEL_NORMAL, OPER_CODE_LOGIN, "k", nullptr, nullptr),
              -1);
    EXPECT_NE(Log().find("InsertOperlog() 失败,原因 ［参数传入错误］！"), std::string::npos);
    EXPECT_EQ(Scalar("select count(*) from Operlog;"), "0");

    // The trigger makes the insert itself fail, reaching the logging path with the database error
    // "refused".
    Exec("create trigger refuse before insert on Operlog begin select raise(abort, 'refused'); end;");
    EXPECT_EQ(
        oper.InsertOperlog("000000", OPER_OK, OPER_LEVEL_NORMAL, OPER_CODE_LOGIN, "k", nullptr, nullptr), -1);
    EXPECT_NE(Log().find("插入数据表失败 SQL ［insert into Operlog"), std::string::npos);
    EXPECT_NE(Log().find("] [refused]"), std::string::npos);
}

// ---- part versions ------------------------------------------------------------------------------

TEST_F(OperLogTest, PartVersions) {
    CDevPartVerManage ver(&log, &g_cPubSleDb);
    // The five sample rows serve as the baseline each step is compared with.
    const Table before = Rows("select * from DEV_PART_VERSION order by DevPartID;");
    ASSERT_EQ(before.size(), 5u);
    char szSub[] = "0";
    // A null main version returns 0, is logged and runs no SQL, leaving the table unchanged.
    EXPECT_EQ(ver.UpdateDevPartVer(DEV_PART_KEY_CARD_READER_TWO, nullptr, szSub), 0);
    EXPECT_NE(Log().find("入参版本信息为空 "), std::string::npos);
    EXPECT_EQ(Log().find("执行SQL"), std::string::npos);
    EXPECT_EQ(Rows("select * from DEV_PART_VERSION order by DevPartID;"), before);

    char szMain[] = "V1.0'2;";
    // A successful update returns 1 and stores the quote and semicolon verbatim. Only row D2
    // changes, taking the fixture's date and time.
    EXPECT_EQ(ver.UpdateDevPartVer(DEV_PART_KEY_CARD_READER_TWO, szMain, szSub), 1);
    EXPECT_NE(Log().find("pszMainVer = V1.0'2;  emDevType = D2 "), std::string::npos);
    Table after = before;
    after[2] = {"D2", "V1.0'2;", "0", "20240101", "233000"};
    EXPECT_EQ(Rows("select * from DEV_PART_VERSION order by DevPartID;"), after);

    // A key without a row changes nothing and still counts as done.
    EXPECT_EQ(ver.UpdateDevPartVer(DEV_PART_KEY_ISSUE_WD, szMain, szSub), 1);
    EXPECT_EQ(Rows("select * from DEV_PART_VERSION order by DevPartID;"), after);

    Exec("drop table DEV_PART_VERSION;");
    // Even with the table gone the call returns 1, and only the logged error shows the failure.
    EXPECT_EQ(ver.UpdateDevPartVer(DEV_PART_KEY_DOOR_UNIT, szMain, szSub), 1);
    EXPECT_NE(Log().find("执行版本信息更新失败！ no such table: DEV_PART_VERSION "), std::string::npos);

    EXPECT_EQ(ver.UpdateCardReaderParamVer(161, nullptr), 1);
}

// ---- holders ------------------------------------------------------------------------------------------

namespace {
// BoxUnlock is stubbed out, and m_szOperatorId is exposed for checking.
struct CBoxChangeProbe : CBoxChange {
    int BoxUnlock(int) override { return 0; }
    std::string Operator() const { return m_szOperatorId; }
};
}  // namespace

TEST(BoxHolders, OperatorOfABoxChangeAndTheClearedBoxTable) {
    CBoxChangeProbe box;
    char szOperator[] = "0123456789";
    // Only eight characters are kept; a null id leaves the previous one.
    box.SetOperatorId(szOperator);
    EXPECT_EQ(box.Operator(), "01234567");
    box.SetOperatorId(nullptr);
    EXPECT_EQ(box.Operator(), "01234567");

    // Filling with nonzero bytes makes the checks prove the constructor clears the table.
    memset(g_stTicBoxInfo, 0x5A, sizeof g_stTicBoxInfo);
    // Constructed with null collaborators, it still resets every entry of g_stTicBoxInfo.
    cBoxInfoProcess holder(nullptr, nullptr, nullptr);
    for (const ST_TIC_BOX_INFO& info : g_stTicBoxInfo) {
        EXPECT_EQ(info.iBoxType, 0);
        EXPECT_EQ(info.iBoxTicType2Count, 0);
        EXPECT_STREQ(info.szBoxId, "");
    }
}
