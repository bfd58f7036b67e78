/*
 * Tests CSleDataAccessObject against the database that DataDbTest provides. It covers the
 * serial-number counters in BusiDt_Ar_Dev and BusiDt_Ar_Afc, record numbers by category,
 * usage-data rows with their _DEAL_INFO rows, and CSqlBoundValues. Each test builds its own DAO
 * over m_log and g_cPubSleDb, seeds rows with Exec or PutCounter, calls the DAO, then checks the
 * tables with Rows or Scalar and the log file with LogText. Failure paths are provoked by dropping
 * or recreating tables before the call.
 */
#include "SleDataAccessObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "DataTestFixture.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "SqlBoundValues.h"

namespace {

// The failure result that DAO calls are compared against: the bit pattern 0x80000000 read as an
// int.
const int kFailed = static_cast<int>(0x80000000u);

// Adds a logger writing to a file of its own, so tests can search what the DAO logged.
class DataAccessTest : public DataDbTest {
protected:
    void SetUp() override {
        DataDbTest::SetUp();
        // ASSERT here ends SetUp early, so no test body runs with an unconfigured logger.
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "data_access_test",
                                           m_root.Afc("Log/data_access_test.log").c_str(), 1 << 20, 1, "DEBUG"));
    }

    // Routes by id the way the tests expect the DAO to: ids above 2999 go to BusiDt_Ar_Dev and the
    // rest to BusiDt_Ar_Afc (3000 goes to Dev, 2999 to Afc). It is a plain insert, so seeding the
    // same id twice leaves two rows.
    void PutCounter(int iArId, long long llValue) {
        Exec(std::string("insert into ") + (iArId > 2999 ? "BusiDt_Ar_Dev" : "BusiDt_Ar_Afc") +
             "(Ar_Id, Ar_Value, Ar_Name) values(" + std::to_string(iArId) + ", " + std::to_string(llValue) + ", 't');");
    }
    std::string Counter(int iArId) {
        return Scalar(std::string("select Ar_Value from ") + (iArId > 2999 ? "BusiDt_Ar_Dev" : "BusiDt_Ar_Afc") +
                      " where Ar_Id = " + std::to_string(iArId) + ";");
    }
    // Reads the whole log file each time, so a check sees every line logged so far in the test.
    std::string LogText() { return platform::testing::ReadWholeFile(m_root.Afc("Log/data_access_test.log")); }

    CLogOper m_log;
};

}  // namespace

// ---- counters ----------------------------------------------------------------------------------

TEST_F(DataAccessTest, ACounterWithoutARowIsCreatedWithOne) {
    // Reading a counter that has no row inserts it with value 1 and name "Auto Added the record",
    // and returns 1 instead of leaving the 99.
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    struct Case {
        int iArId;
        const char* table;
    } cases[] = {{ACC_UDSN, "BusiDt_Ar_Dev"}, {3000, "BusiDt_Ar_Dev"}, {2999, "BusiDt_Ar_Afc"}, {7, "BusiDt_Ar_Afc"}};
    for (const auto& c : cases) {
        unsigned long ulValue = 99;
        EXPECT_EQ(dao.GetCurrentValueOfSerialNumber(c.iArId, &ulValue), 0) << c.iArId;
        EXPECT_EQ(ulValue, 1u) << c.iArId;
        EXPECT_EQ(Rows(std::string("select Ar_Value, Ar_Name from ") + c.table + " where Ar_Id = " +
                       std::to_string(c.iArId) + ";"),
                  (std::vector<std::vector<std::string>>{{"1", "Auto Added the record"}}))
            << c.iArId;
    }
    EXPECT_NE(LogText().find("No This ArId , Then Insert into"), std::string::npos);

    // The first new number of a counter without a row is 1, then it counts on.
    for (unsigned long expected : {1ul, 2ul, 3ul}) {
        unsigned long ulValue = 0;
        EXPECT_EQ(dao.CreateNewSerialNumber(RECORD_SN_YKT, &ulValue), 0);
        EXPECT_EQ(ulValue, expected);
    }
    EXPECT_EQ(Counter(RECORD_SN_YKT), "3");
}

// Each counter has its own limit; a read at or above it gives 0 and writes 0 back. ACC_UDSN and
// other ids wrap at 2147483632. YKT_UDSN, UDSN_SAM1 and UDSN_SAM2 wrap at 999999990, which
// UDSN_SAM3 keeps. APPLICATION_SN wraps at 255.
TEST_F(DataAccessTest, ACounterAboveItsLimitWrapsToZero) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    struct Case {
        int iArId;
        long long llStored;
        unsigned long ulRead;
    } cases[] = {
        {ACC_UDSN, 2147483631, 2147483631},  {ACC_UDSN, 2147483632, 0},
        {ACC_UDSN, 999999990, 999999990},    {YKT_UDSN, 999999989, 999999989},
        {YKT_UDSN, 999999990, 0},            {UDSN_SAM1, 999999990, 0},
        {UDSN_SAM2, 999999990, 0},           {UDSN_SAM3, 999999990, 999999990},
        {APPLICATION_SN, 254, 254},          {APPLICATION_SN, 255, 0},
        {BALANCE_SEQ, -1, 0},  // read as 32 bits: 4294967295
        {RECORD_SN_YPT, 4294967296LL + 5, 5},  // only the low 32 bits count
        {100, 2147483632, 0},  // the limit of every other counter, in the other table too
    };
    // Both tables are emptied before each case, so PutCounter never leaves a second row for an id
    // seeded earlier.
    for (const auto& c : cases) {
        Exec("delete from BusiDt_Ar_Dev; delete from BusiDt_Ar_Afc;");
        PutCounter(c.iArId, c.llStored);
        unsigned long ulValue = 12345;
        EXPECT_EQ(dao.GetCurrentValueOfSerialNumber(c.iArId, &ulValue), 0) << c.iArId << " " << c.llStored;
        EXPECT_EQ(ulValue, c.ulRead) << c.iArId << " " << c.llStored;
        // Only wrapped cases check the write-back; for the others the stored value is what
        // PutCounter wrote.
        if (c.ulRead == 0) {
            EXPECT_EQ(Counter(c.iArId), "0") << c.iArId;
        }
    }

    // Stored 2147483632 wraps to 0 and is written back as 0; GetYptUdsn then hands out 0 + 1 = 1
    // without storing it.
    Exec("delete from BusiDt_Ar_Dev;");
    PutCounter(ACC_UDSN, 2147483632);
    unsigned long ulUdsn = 0;
    EXPECT_EQ(dao.GetYptUdsn(&ulUdsn), 0);
    EXPECT_EQ(ulUdsn, 1u);
    EXPECT_EQ(Counter(ACC_UDSN), "0");

    // An increment that passes the limit hands out 0.
    PutCounter(APPLICATION_SN, 254);
    // 254 + 1 reaches APPLICATION_SN's limit of 255, so the new number is 0, not 255.
    unsigned long ulSn = 77;
    EXPECT_EQ(dao.CreateNewSerialNumber(APPLICATION_SN, &ulSn), 0);
    EXPECT_EQ(ulSn, 0u);
}

// Add applies a signed delta (10 - 2 = 8, then + 5 = 13, and + 0 leaves 13); Reset writes an
// absolute value.
TEST_F(DataAccessTest, AddAndResetChangeOnlyExistingCounters) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    PutCounter(ACC_UDSN, 10);
    EXPECT_EQ(dao.AddSerialNumberValue(ACC_UDSN, -2), 0);
    EXPECT_EQ(Counter(ACC_UDSN), "8");
    EXPECT_EQ(dao.AddSerialNumberValue(ACC_UDSN, 5), 0);
    EXPECT_EQ(Counter(ACC_UDSN), "13");
    EXPECT_EQ(dao.AddSerialNumberValue(ACC_UDSN, 0), 0);
    EXPECT_EQ(Counter(ACC_UDSN), "13");
    EXPECT_EQ(dao.ReSetSerialNumberValue(ACC_UDSN, 500), 0);
    EXPECT_EQ(Counter(ACC_UDSN), "500");

    // Unlike a read, add and reset on a missing counter return 0 and create no row.
    EXPECT_EQ(dao.AddSerialNumberValue(YKT_UDSN, 3), 0);
    EXPECT_EQ(dao.ReSetSerialNumberValue(YKT_UDSN, 3), 0);
    EXPECT_EQ(Counter(YKT_UDSN), "<none>");
}

// Each getter gives its own counter + 1 and leaves the stored value as it was. A different base
// per case (100, 200, …) shows that each getter reads its own id.
TEST_F(DataAccessTest, NextUdsnIsTheCounterPlusOneAndLeavesItAlone) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    struct Case {
        int (CSleDataAccessObject::*get)(unsigned long*);
        int iArId;
    } cases[] = {
        {&CSleDataAccessObject::GetYptUdsn, ACC_UDSN},     {&CSleDataAccessObject::GetYptUdsnSV, ACC_UDSN_SV},
        {&CSleDataAccessObject::GetYktUdsn, YKT_UDSN},     {&CSleDataAccessObject::GetUdsnOfSam1, UDSN_SAM1},
        {&CSleDataAccessObject::GetUdsnOfSam2, UDSN_SAM2},
    };
    int iBase = 100;
    for (const auto& c : cases) {
        PutCounter(c.iArId, iBase);
        unsigned long ulValue = 0;
        // Member-function pointers let one loop call all five getters.
        EXPECT_EQ((dao.*c.get)(&ulValue), 0) << c.iArId;
        EXPECT_EQ(ulValue, static_cast<unsigned long>(iBase + 1)) << c.iArId;
        EXPECT_EQ(Counter(c.iArId), std::to_string(iBase)) << c.iArId;
        iBase += 100;
    }
}

// With the Dev table gone, every ACC_UDSN operation returns kFailed and leaves the output at 42.
TEST_F(DataAccessTest, CounterFailuresAreReported) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    Exec("drop table BusiDt_Ar_Dev;");
    unsigned long ulValue = 42;
    EXPECT_EQ(dao.GetCurrentValueOfSerialNumber(ACC_UDSN, &ulValue), kFailed);
    EXPECT_EQ(dao.CreateNewSerialNumber(ACC_UDSN, &ulValue), kFailed);
    EXPECT_EQ(dao.AddSerialNumberValue(ACC_UDSN, 1), kFailed);
    EXPECT_EQ(dao.ReSetSerialNumberValue(ACC_UDSN, 1), kFailed);
    EXPECT_EQ(dao.GetYptUdsn(&ulValue), kFailed);
    EXPECT_EQ(ulValue, 42u);
    EXPECT_NE(LogText().find("Failed 执行结果="), std::string::npos);

    // A counter row that cannot be created gives the database's own code.
    Exec("create table BusiDt_Ar_Dev (Ar_Id INTEGER, Ar_Value INTEGER, Ar_Name TEXT CHECK (Ar_Name = 'x'));");
    int iRet = dao.GetCurrentValueOfSerialNumber(ACC_UDSN, &ulValue);
    EXPECT_EQ(iRet, SQLITE_CONSTRAINT);
    EXPECT_EQ(ulValue, 42u);

    // A DAO without a database fails, and so does a read with no output pointer even when the
    // database is there.
    CSleDataAccessObject noDb(nullptr, nullptr);
    EXPECT_EQ(noDb.GetCurrentValueOfSerialNumber(ACC_UDSN, &ulValue), kFailed);
    EXPECT_EQ(noDb.AddSerialNumberValue(ACC_UDSN, 1), kFailed);
    EXPECT_EQ(dao.GetCurrentValueOfSerialNumber(ACC_UDSN, nullptr), kFailed);
}

// Two DAOs on one shared database draw 1000 numbers each. All 2000 must differ and span exactly
// 1..2000, with the counter ending at 2000, so increments must be serialised across DAO instances.
TEST_F(DataAccessTest, TwoThreadsNeverDrawTheSameNumber) {
    PutCounter(RECORD_SN_YPT, 0);
    // Each thread writes only its own slot, so these arrays need no lock of their own.
    std::vector<unsigned long> drawn[2];
    int failures[2] = {0, 0};
    auto draw = [&](int t) {
        CSleDataAccessObject dao(nullptr, &g_cPubSleDb);  // one object per thread, as the save path makes them
        for (int i = 0; i < 1000; ++i) {
            unsigned long ulValue = 0;
            if (dao.CreateNewSerialNumber(RECORD_SN_YPT, &ulValue) != 0) ++failures[t];
            drawn[t].push_back(ulValue);
        }
    };
    std::thread first(draw, 0), second(draw, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0] + failures[1], 0);
    std::set<unsigned long> all(drawn[0].begin(), drawn[0].end());
    all.insert(drawn[1].begin(), drawn[1].end());
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), 2000u);
    EXPECT_EQ(Counter(RECORD_SN_YPT), "2000");
}

// A category draws from its own record counter and returns counter + 1 (10 gives 11). Category 2
// and 0 give 0 and log errors, yet the call still returns 0.
TEST_F(DataAccessTest, RecordNumbersByCategory) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    PutCounter(RECORD_SN_YPT, 10);
    PutCounter(RECORD_SN_YKT, 20);
    PutCounter(RECORD_SN_YHK, 30);
    struct Case {
        int iCategory;
        unsigned long ulRecordSn;
    } cases[] = {{UD_CATEGORY_VUR_YPT, 11}, {UD_CATEGORY_VUR_YKT, 21}, {UD_CATEGORY_VUR_YHK, 31}, {2, 0}, {0, 0}};
    for (const auto& c : cases) {
        unsigned long ulRecordSn = 999;
        EXPECT_EQ(dao.GetNewRecordSnForSaveUd(static_cast<UD_CATEGORY_VUR>(c.iCategory), &ulRecordSn), 0);
        EXPECT_EQ(ulRecordSn, c.ulRecordSn) << c.iCategory;
    }
    std::string log = LogText();
    EXPECT_NE(log.find("Error UdCategory, UdType = [2]"), std::string::npos) << log;
    EXPECT_NE(log.find("Get Record Sn Failed"), std::string::npos);

    // This counter lives in the Dev table; with it gone the record number comes back as 0 while
    // the call still returns 0.
    Exec("drop table BusiDt_Ar_Dev;");
    unsigned long ulRecordSn = 999;
    EXPECT_EQ(dao.GetNewRecordSnForSaveUd(UD_CATEGORY_VUR_YPT, &ulRecordSn), 0);
    EXPECT_EQ(ulRecordSn, 0u);
}

// ---- usage-data rows ---------------------------------------------------------------------------

TEST_F(DataAccessTest, SavesARowAndItsBookkeepingRowPerCategory) {
    // Saves the same 6-byte UD under each category. Its 0x00 and 0xFF bytes must come back
    // exactly, as a blob. The context fields come from SampleRuleContext.
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    const unsigned char ud[] = {0x01, 0x00, 0x27, 0xFF, 0x00, 0x41};
    struct Case {
        UD_CATEGORY_VUR emCategory;
        unsigned char ucProj;
        const char* table;
    } cases[] = {{UD_CATEGORY_VUR_YPT, 2, "DATA_YPT_TRAN"}, {UD_CATEGORY_VUR_YKT, 3, "DATA_YKT_TRAN"},
                 {UD_CATEGORY_VUR_YHK, 4, "DATA_YHK_TRAN"}};
    unsigned long ulRecordSn = 500;
    for (const auto& c : cases) {
        ++ulRecordSn;
        ASSERT_EQ(dao.SaveToUsageData(SampleRuleContext(), ulRecordSn, c.emCategory, c.ucProj, 0x21, 0, 4000000001ul, sizeof(ud),
                                      const_cast<unsigned char*>(ud)),
                  0)
            << c.table;
        const std::string sn = std::to_string(ulRecordSn);
        // UD_CATEGORY holds the project value passed in, not the stored category. UD_TYPE 0x21
        // reads "33". The UDSN 4000000001, above the 32-bit signed range, must come back
        // unchanged.
        EXPECT_EQ(Rows(std::string("select RECORD_SN, TRANS_ID, BUSI_TYPE, BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, "
                                   "OPERATOR_ID, CARD_SN, UD_CATEGORY, UDSN, UD_TYPE, UD_SUB_TYPE, UD_LENGTH, "
                                   "BUSI_PUB_SN, TEST_FLAG, hex(UD_CONTENT), typeof(UD_CONTENT), typeof(BUSI_DATE) from ") +
                       c.table + ";"),
                  (std::vector<std::vector<std::string>>{{sn, "1704123000", "22", "进站", "20240101", "233000",
                                                          "00001234", "1234567890123456", std::to_string(c.ucProj),
                                                          "4000000001", "33", "0", "6", "0", "0", "010027FF0041",
                                                          "blob", "text"}}))
            << c.table;
        // Each data row gets a bookkeeping row that repeats the business fields and starts its
        // three flags at -1.
        EXPECT_EQ(Rows(std::string("select RECORD_SN, BUSI_TYPE, BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, BUILD_FLAG, "
                                   "UD_TYPE, UD_SUB_TYPE, UD_CATEGORY, UP_FLAG, AUDIT_FLAG from ") +
                       c.table + "_DEAL_INFO;"),
                  (std::vector<std::vector<std::string>>{
                      {sn, "22", "进站", "20240101", "233000", "-1", "33", "0", std::to_string(c.ucProj), "-1", "-1"}}))
            << c.table;
    }
}

// Quotes, comment marks and statement fragments must be stored as written; the insert still
// succeeds and no extra statement runs.
TEST_F(DataAccessTest, TextsAreStoredVerbatimAndCannotChangeTheStatement) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    ST_BUSINESS_RULE_DATA st = SampleRuleContext();
    strcpy(st.szOperatorCode, "O'Brien");
    strcpy(st.szBusiTypeCn, "进'站');--");
    strcpy(st.szCardSn, "x'); drop table T;");
    memcpy(st.szBusiTime, "12345678", 8);  // full field without a terminator: the next field is not read
    unsigned char ud[1] = {0};
    // A zero-length UD still stores an empty blob, not NULL.
    ASSERT_EQ(dao.SaveToUsageData(st, 1, UD_CATEGORY_VUR_YPT, 1, 0, 0, 0, 0, ud), 0);
    EXPECT_EQ(Rows("select OPERATOR_ID, BUSI_TYPE_CN, CARD_SN, BUSI_TIME, UD_LENGTH, length(UD_CONTENT), "
                   "typeof(UD_CONTENT) from DATA_YPT_TRAN;"),
              (std::vector<std::vector<std::string>>{
                  {"O'Brien", "进'站');--", "x'); drop table T;", "12345678", "0", "0", "blob"}}));
    EXPECT_EQ(Rows("select BUSI_TYPE_CN, BUSI_TIME from DATA_YPT_TRAN_DEAL_INFO;"),
              (std::vector<std::vector<std::string>>{{"进'站');--", "12345678"}}));

    // A text that fills its whole field is taken whole, up to the field's end.
    memset(st.szBusiTypeCn, 'A', sizeof(st.szBusiTypeCn));
    ASSERT_EQ(dao.SaveToUsageData(st, 2, UD_CATEGORY_VUR_YPT, 1, 0, 0, 0, 0, ud), 0);
    EXPECT_EQ(Scalar("select BUSI_TYPE_CN from DATA_YPT_TRAN where RECORD_SN = 2;"), std::string(128, 'A'));
}

// An unknown category, a null UD pointer or no database each return kFailed before anything is
// inserted in any table.
TEST_F(DataAccessTest, UnknownCategoryOrMissingContentWritesNothing) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    unsigned char ud[4] = {1, 2, 3, 4};
    EXPECT_EQ(dao.SaveToUsageData(SampleRuleContext(), 1, static_cast<UD_CATEGORY_VUR>(2), 1, 0, 0, 0, 4, ud), kFailed);
    EXPECT_EQ(dao.SaveToUsageData(SampleRuleContext(), 1, UD_CATEGORY_VUR_YPT, 1, 0, 0, 0, 4, nullptr), kFailed);
    CSleDataAccessObject noDb(&m_log, nullptr);
    EXPECT_EQ(noDb.SaveToUsageData(SampleRuleContext(), 1, UD_CATEGORY_VUR_YPT, 1, 0, 0, 0, 4, ud), kFailed);
    for (const char* table : {"DATA_YPT_TRAN", "DATA_YKT_TRAN", "DATA_YHK_TRAN", "DATA_YPT_TRAN_DEAL_INFO"})
        EXPECT_EQ(Scalar(std::string("select count(*) from ") + table + ";"), "0") << table;
    EXPECT_NE(LogText().find("emUdType error, emUdType = [2]"), std::string::npos);
}

// The data row and its bookkeeping row succeed or fail together, whichever of the two tables is
// missing.
TEST_F(DataAccessTest, AFailedInsertIsReportedAndLeavesNoRowOfThatRecord) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    unsigned char ud[2] = {9, 9};

    Exec("drop table DATA_YKT_TRAN_DEAL_INFO;");
    EXPECT_EQ(dao.SaveToUsageData(SampleRuleContext(), 7, UD_CATEGORY_VUR_YKT, 3, 0, 0, 0, 2, ud), kFailed);
    EXPECT_EQ(Scalar("select count(*) from DATA_YKT_TRAN;"), "0");  // no row without its bookkeeping

    Exec("drop table DATA_YHK_TRAN;");
    EXPECT_EQ(dao.SaveToUsageData(SampleRuleContext(), 8, UD_CATEGORY_VUR_YHK, 4, 0, 0, 0, 2, ud), kFailed);
    EXPECT_EQ(Scalar("select count(*) from DATA_YHK_TRAN_DEAL_INFO;"), "0");
    EXPECT_NE(LogText().find("Insert into UsageData Failed"), std::string::npos);
}

// This class only logs for business detail rows and reports success.
TEST_F(DataAccessTest, BusinessDetailRowsAreNotStoredByThisClass) {
    CSleDataAccessObject dao(&m_log, &g_cPubSleDb);
    EXPECT_EQ(dao.SaveToBusiDetailData(SampleRuleContext()), 0);
    EXPECT_NE(LogText().find("基类空函数"), std::string::npos);
}

// ---- bound values ------------------------------------------------------------------------------

TEST_F(DataAccessTest, BoundValuesRoundTripEveryByte) {
    Exec("create table V(t TEXT, b BLOB);");
    const std::string binary("\x00\x01'\"\xff;", 6);
    struct Case {
        std::string text;
        std::string blob;
    } cases[] = {
        {"", ""},
        {"plain", binary},
        {"it's \"quoted\"; --", "x"},
        {"中文 ✓", std::string(1000, '\0')},
    };
    for (const auto& c : cases) {
        Exec("delete from V;");
        CSqlBoundValues values;
        const std::string sql =
            "insert into V(t, b) values(" + values.Text(c.text) + ", " + values.Blob(c.blob.data(), c.blob.size()) + ");";
        char szErr[256] = {0};
        ASSERT_EQ(values.Run(&g_cPubSleDb, sql.c_str(), szErr, sizeof(szErr)), 0) << szErr;
        EXPECT_EQ(Rows("select t, typeof(t), length(b), typeof(b) from V;"),
                  (std::vector<std::vector<std::string>>{
                      {c.text, "text", std::to_string(c.blob.size()), "blob"}}));
        // A hex dump checks every blob byte directly, whatever Rows does with binary text.
        char** ppResult = nullptr;
        int iRow = 0, iCol = 0;
        ASSERT_EQ(g_cPubSleDb.GetTable("select hex(b) from V;", &ppResult, &iRow, &iCol, szErr), 0);
        std::string hex;
        for (unsigned char ch : c.blob) {
            char item[3];
            snprintf(item, sizeof(item), "%02X", ch);
            hex += item;
        }
        // Index 1 is the first data cell, as index 0 holds the column header.
        EXPECT_EQ(std::string(ppResult[1]), hex);
        g_cPubSleDb.FreeTable(ppResult);
    }

    // A statement without values runs as it stands.
    CSqlBoundValues none;
    char szErr[256] = {0};
    EXPECT_EQ(none.Run(&g_cPubSleDb, "delete from V;", szErr, sizeof(szErr)), 0);
    EXPECT_EQ(Scalar("select count(*) from V;"), "0");
    // Without a database, Run fails even for a statement with no values.
    EXPECT_NE(none.Run(nullptr, "delete from V;", szErr, sizeof(szErr)), 0);
}
