/*
 * Tests the run and counter tables against the DataDbTest fixture, whose clock the expectations
 * place at 2024-01-01 23:30:00 local. Each test seeds or damages tables with Exec and checks the
 * rows through Rows and Scalar. The tests cover the start-up order, the stop at the first failing
 * read, and the fact that UpdateRunDate writes only the table until the next LoadFromDb. A final
 * test with no bound database checks that every operation reports failure.
 */
#include "DataProcess.h"

#include <gtest/gtest.h>

#include "BaseRecord.h"
#include "DataTestFixture.h"


using RunTablesTest = DataDbTest;

// Runs the start-up calls in the order DataProcess.h gives, then checks both tables and the loaded
// members.
TEST_F(RunTablesTest, StartUpOnAnEmptyDatabaseLeavesTheBaseRowsAndLoadsTheBusinessDate) {
    EXPECT_EQ(g_DataProcess.InitDataBase(&g_cPubSleDb), 1);
    EXPECT_EQ(g_DataProcess.MakeSureBaseRecord(), 0);
    CBaseRecord stBaseRecord;
    EXPECT_EQ(stBaseRecord.Init(), 0);
    EXPECT_EQ(g_DataProcess.LoadFromDb(), 0);

    auto seq = Rows("select SeqType, SeqValue, UpdateDate, UpdateTime, SeqName from DeviceSeq order by SeqType;");
    ASSERT_EQ(seq.size(), 11u);
    // The expectation is eleven counter rows, types 1 to 11, each with value 0 and blank texts.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(seq[i], (std::vector<std::string>{std::to_string(i + 1), "0", " ", " ", " "}));

    auto run = Rows("select BusinessDate, LastBalanceDate, LastBalanceTime, LastArTime from DeviceRun;");
    ASSERT_EQ(run.size(), 1u);
    // LastBalanceTime holds the creation time here, and LastArTime holds the date and time joined.
    EXPECT_EQ(run[0], (std::vector<std::string>{"20240101", "20240101", "233000", "20240101233000"}));

    EXPECT_STREQ(g_DataProcess.m_szBizDate, "20240101");
    EXPECT_EQ(g_DataProcess.m_iAccSeq, 0u);
    EXPECT_EQ(g_DataProcess.m_iYktSeq, 0u);

    // A second start-up changes nothing.
    platform::SetWallClock(kNow + 86400);
    // One day later the existing row is still there, so nothing is inserted and the dates stay at
    // the first start-up.
    EXPECT_EQ(g_DataProcess.MakeSureBaseRecord(), 0);
    EXPECT_EQ(stBaseRecord.Init(), 0);
    EXPECT_EQ(Rows("select BusinessDate, LastBalanceDate, LastBalanceTime, LastArTime from DeviceRun;"), run);
    EXPECT_EQ(Scalar("select count(*) from DeviceSeq;"), "11");
}

TEST_F(RunTablesTest, BaseRecordAddsOnlyTheMissingCounterTypes) {
    // Types 2 and 11 already exist with their own values, which must survive.
    Exec("insert into DeviceSeq (SeqType, SeqValue, UpdateDate, UpdateTime, SeqName) values (2, 41, 'd', 't', 'YKT');");
    Exec("insert into DeviceSeq (SeqType, SeqValue, UpdateDate, UpdateTime, SeqName) values (11, 7, 'd', 't', 'ERR');");
    EXPECT_EQ(CBaseRecord().InitDeviceSeq(), 0);
    EXPECT_EQ(Scalar("select count(*) from DeviceSeq;"), "11");
    EXPECT_EQ(Rows("select SeqValue, SeqName from DeviceSeq where SeqType in (2, 11) order by SeqType;"),
              (std::vector<std::vector<std::string>>{{"41", "YKT"}, {"7", "ERR"}}));
    // No row is added outside types 1 to 11.
    EXPECT_EQ(Scalar("select count(*) from DeviceSeq where SeqType >= 12 or SeqType <= 0;"), "0");
    EXPECT_EQ(CBaseRecord().InitDeviceError(), -1);
}

TEST_F(RunTablesTest, BaseRecordStopsAtTheFirstFailure) {
    Exec("drop table DeviceSeq;");
    // With the table dropped, the counter setup reports a failure code.
    EXPECT_NE(CBaseRecord().InitDeviceSeq(), 0);
    EXPECT_EQ(CBaseRecord().Init(), 0);  // the results are not passed on
}

TEST_F(RunTablesTest, ExistingRunRowsAreLeftAsTheyAre) {
    // Two existing run rows, neither with the current date, show that MakeSureBaseRecord inserts
    // only into an empty table.
    Exec("insert into DeviceRun values ('20200101', 'a', 'b', 'c');");
    Exec("insert into DeviceRun values ('20200202', 'd', 'e', 'f');");
    EXPECT_EQ(g_DataProcess.MakeSureBaseRecord(), 0);
    EXPECT_EQ(Scalar("select count(*) from DeviceRun;"), "2");
    EXPECT_EQ(Scalar("select count(*) from DeviceRun where BusinessDate = '20240101';"), "0");
}

TEST_F(RunTablesTest, LoadFromDbReadsTheCountersAndCutsTheBusinessDate) {
    CBaseRecord().Init();
    Exec("update DeviceSeq set SeqValue = 123 where SeqType = 1;");
    // This is the largest 32-bit unsigned value, and it must load exactly.
    Exec("update DeviceSeq set SeqValue = 4294967295 where SeqType = 2;");
    Exec("insert into DeviceRun values ('20231231235959', '', '', '');");
    // The counters are preset to 5 so that the load visibly overwrites them.
    g_DataProcess.m_iAccSeq = g_DataProcess.m_iYktSeq = 5;
    EXPECT_EQ(g_DataProcess.LoadFromDb(), 0);
    EXPECT_EQ(g_DataProcess.m_iAccSeq, 123u);
    EXPECT_EQ(g_DataProcess.m_iYktSeq, 4294967295u);
    EXPECT_STREQ(g_DataProcess.m_szBizDate, "20231231");

    // No row for type 1 and no run row: the counter keeps its value, the date is cleared.
    Exec("delete from DeviceSeq where SeqType = 1;");
    Exec("delete from DeviceRun;");
    g_DataProcess.m_iAccSeq = 77;
    // Missing rows are not failures: the result is 0 and only the members with rows change.
    EXPECT_EQ(g_DataProcess.LoadFromDb(), 0);
    EXPECT_EQ(g_DataProcess.m_iAccSeq, 77u);
    EXPECT_STREQ(g_DataProcess.m_szBizDate, "");

    // A short business date is taken as it is.
    Exec("insert into DeviceRun values ('2024', '', '', '');");
    EXPECT_EQ(g_DataProcess.LoadFromDb(), 0);
    EXPECT_STREQ(g_DataProcess.m_szBizDate, "2024");
}

TEST_F(RunTablesTest, LoadFromDbStopsAtTheFirstFailingRead) {
    CBaseRecord().Init();
    Exec("update DeviceSeq set SeqValue = 9 where SeqType in (1, 2);");
    Exec("insert into DeviceRun values ('20240101', '', '', '');");
    ASSERT_EQ(g_DataProcess.LoadFromDb(), 0);

    // The run table is gone: the counters are read, the date is cleared and the failure returned.
    Exec("update DeviceSeq set SeqValue = 10 where SeqType in (1, 2);");
    Exec("drop table DeviceRun;");
    // The counters load first (both now 10), then the date read fails, leaving the date cleared
    // and the failure returned.
    EXPECT_NE(g_DataProcess.LoadFromDb(), 0);
    EXPECT_EQ(g_DataProcess.m_iAccSeq, 10u);
    EXPECT_STREQ(g_DataProcess.m_szBizDate, "");

    // The counter table is gone: nothing further is read.
    Exec("drop table DeviceSeq;");
    g_DataProcess.m_iAccSeq = g_DataProcess.m_iYktSeq = 3;
    // The first counter read fails, so both counters keep the preset 3.
    EXPECT_NE(g_DataProcess.LoadFromDb(), 0);
    EXPECT_EQ(g_DataProcess.m_iAccSeq, 3u);
    EXPECT_EQ(g_DataProcess.m_iYktSeq, 3u);
}

TEST_F(RunTablesTest, UpdateRunDateStoresEightCharactersAndTodaysDate) {
    ASSERT_EQ(g_DataProcess.MakeSureBaseRecord(), 0);
    // A second row shows that the update touches every row.
    Exec("insert into DeviceRun values ('19990101', 'x', 'y', 'z');");  // every row is updated
    ASSERT_EQ(g_DataProcess.LoadFromDb(), 0);

    platform::SetWallClock(kNow + 3600);  // 2024-01-02 00:30 local
    struct Case {
        const char* date;
        const char* stored;
    } cases[] = {
        {"20240102093000", "20240102"},
        {"20240103", "20240103"},
        {"2024", "2024"},
        {"2024'01'", "2024'01'"},  // a quote is a character like any other
        {"\");--x", "\");--x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g_DataProcess.UpdateRunDate(c.date), 0) << c.date;
        EXPECT_EQ(Rows("select BusinessDate, LastBalanceTime from DeviceRun;"),
                  (std::vector<std::vector<std::string>>{{c.stored, "20240102"}, {c.stored, "20240102"}}))
            << c.date;
    }
    // UpdateRunDate leaves LastBalanceDate at the creation date.
    EXPECT_EQ(Scalar("select LastBalanceDate from DeviceRun where rowid = 1;"), "20240101");
    EXPECT_STREQ(g_DataProcess.m_szBizDate, "20240101");  // until the next load
    ASSERT_EQ(g_DataProcess.LoadFromDb(), 0);
    // The next load picks up the last value written.
    EXPECT_STREQ(g_DataProcess.m_szBizDate, "\");--x");

    // A null date writes nothing, so the row keeps the last stored value.
    EXPECT_NE(g_DataProcess.UpdateRunDate(nullptr), 0);
    EXPECT_EQ(Scalar("select BusinessDate from DeviceRun where rowid = 1;"), "\");--x");
}

TEST(RunTablesUnbound, EveryOperationFailsWithoutADatabase) {
    // A store with no database must fail every call without touching memory it does not have.
    CDataProcess data(nullptr);
    EXPECT_NE(data.MakeSureBaseRecord(), 0);
    EXPECT_NE(data.LoadFromDb(), 0);
    EXPECT_NE(data.UpdateRunDate("20240101"), 0);
    EXPECT_NE(data.Execute("select 1;"), 0);
    // The non-null preset shows that GetTable clears the result before failing.
    char** ppResult = reinterpret_cast<char**>(1);
    int iRow = 0, iCol = 0;
    EXPECT_NE(data.GetTable("select 1;", &ppResult, &iRow, &iCol), 0);
    EXPECT_EQ(ppResult, nullptr);
    // With no database, SetDbStatus does nothing.
    data.SetDbStatus(true);
    EXPECT_EQ(data.m_ulMaxLong, 0xFFFFFFFFul);
}
