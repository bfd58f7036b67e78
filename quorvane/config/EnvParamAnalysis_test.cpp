/*
 * Runs the store against the fixture's SQL table and log. Each test starts with PARAM_SLE_ENV
 * empty and binds m_env to the fixture's log and database. It checks the map through Read, the
 * table through Cell and Rows, and the log lines through LogText and LogCount.
 */
#include "EnvParamAnalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParamTableTesting.h"

namespace {

class EnvParamTest : public ParamTableTest {
protected:
    void SetUp() override {
        ParamTableTest::SetUp();
        // An empty table is what makes ParseEnvParam take the default path.
        Exec("delete from PARAM_SLE_ENV;");
    }
    // The value of an id, or -1 when it is absent.
    long long Read(unsigned int uiId) {
        // The 12345 sentinel shows whether a failed read wrote to the caller's value.
        unsigned int uiValue = 12345;
        const int iRet = m_env.GetEnvParamValue(uiId, &uiValue);
        if (iRet != 0) {
            EXPECT_EQ(uiValue, 12345u) << "a failed read leaves the caller's value";
            return -1;
        }
        return uiValue;
    }
    // Rows lists the table as id=value pairs for a single string comparison.
    std::string Rows() { return Cell("select group_concat(ParamId || '=' || ParamValue, ',') from PARAM_SLE_ENV;"); }

    cEnvParamAnalysis m_env{&m_log, &m_db};
};

// Mirrors the built-in defaults in ParamId order, matching the Rows output.
const std::vector<std::pair<unsigned int, unsigned int>> kDefaults = {
    {0, 1}, {1, 1}, {2, 1}, {3, 0}, {15, 0}, {30, 2}, {32, 1}, {33, 2}, {34, 0}};

TEST_F(EnvParamTest, EmptyTableGivesTheNineDefaultsAndWritesThem) {
    EXPECT_EQ(m_env.ParseEnvParam(), 0);
    for (const auto& d : kDefaults) EXPECT_EQ(Read(d.first), d.second) << d.first;
    EXPECT_EQ(Read(SW_POWER_ON_SYNC_TIME), -1);
    // All nine defaults were inserted, since none had a row, so each carries the insert's Disc
    // text.
    EXPECT_EQ(Cell("select count(*) from PARAM_SLE_ENV where Disc = 'Auto Added the record';"), "9");
    EXPECT_EQ(Rows(), "0=1,1=1,2=1,3=0,15=0,30=2,32=1,33=2,34=0");
    EXPECT_NE(LogText().find("mapEnvParamList items [9]"), std::string::npos);
    EXPECT_EQ(LogCount("加载参数默认值失败"), 0);
}

TEST_F(EnvParamTest, RowsAreTakenAsTheyStandWithoutDefaults) {
    // The rows cover a repeated id, a null id, a negative value, a text that is not a number and a
    // null Disc.
    Exec("insert into PARAM_SLE_ENV values (89, '1', 'antenna'), (41, '0', 'power-on sync'), (90, '25', NULL),"
         " (89, '7', 'second row'), (NULL, '5', 'no id'), (48, '-1', 'negative'), (47, 'x', 'not a number');");
    EXPECT_EQ(m_env.ParseEnvParam(), 0);
    EXPECT_EQ(Read(PARAM_ENV_TPU_ANTENNAMARK), 1);  // the first row of the id
    EXPECT_EQ(Read(SW_POWER_ON_SYNC_TIME), 0);
    EXPECT_EQ(Read(PARAM_ENV_TPU_POLL_DELAY_NUM), 25);
    // The stored "-1" reads back as 0xFFFFFFFF.
    EXPECT_EQ(Read(SW_SYNC_TIME_FAULT), 0xFFFFFFFFll);  // a switch written -1 reads on
    EXPECT_EQ(Read(SW_SYNC_TIME_NOTIFY), 0);
    EXPECT_EQ(Read(SHARE_THREAD_NUM), -1);  // no default added
    EXPECT_EQ(Read(OPER_DOOR_REVERSE), -1);  // the row without an id is not id 0
    // No default was written, so the seven inserted rows remain.
    EXPECT_EQ(Cell("select count(*) from PARAM_SLE_ENV;"), "7");
    EXPECT_EQ(LogCount("mapEnvParamList has contains the key [89]"), 1);
    // This line comes from Read(SHARE_THREAD_NUM) above, not from the load.
    EXPECT_EQ(LogCount("mapEnvParamList not contains the key [34]"), 1);
}

TEST_F(EnvParamTest, AReloadForgetsWhatTheTableNoLongerHolds) {
    Exec("insert into PARAM_SLE_ENV values (89, '1', ''), (90, '2', '');");
    ASSERT_EQ(m_env.ParseEnvParam(), 0);
    Exec("delete from PARAM_SLE_ENV where ParamId = 90;");
    // The second load swaps in a map without id 90.
    ASSERT_EQ(m_env.ParseEnvParam(), 0);
    EXPECT_EQ(Read(89), 1);
    EXPECT_EQ(Read(90), -1);
}

TEST_F(EnvParamTest, MissingTableGivesTheDefaultsInMemoryAndMinus4) {
    // Dropping the table makes the select fail, and it also makes each default's row lookup fail.
    Exec("drop table PARAM_SLE_ENV;");
    m_env.SetEnvParamValue(89, 3);  // cleared by the load
    EXPECT_EQ(m_env.ParseEnvParam(), -4);
    for (const auto& d : kDefaults) EXPECT_EQ(Read(d.first), d.second) << d.first;
    EXPECT_EQ(Read(89), -1);
    EXPECT_EQ(LogCount("[参数解析] 获取Env参数数据库错误。 "), 1);
    // Nine lines, one from each UpdateEnvParamToDB call made for a default.
    EXPECT_EQ(LogCount("获取Env 参数数据库错误"), 9);  // every write of a default
    EXPECT_EQ(LogCount("加载参数默认值失败"), 1);
}

TEST_F(EnvParamTest, WithoutADatabaseTheDefaultsStillHold) {
    cEnvParamAnalysis env;
    EXPECT_EQ(env.ParseEnvParam(), -4);
    unsigned int uiValue = 9;
    EXPECT_EQ(env.GetEnvParamValue(SHARE_THREAD_NUM, &uiValue), 0);
    EXPECT_EQ(uiValue, 0u);
    // The write reports -4 without a database, yet the map already holds the value.
    EXPECT_EQ(env.SetEnvParam(89, 1), -4);
    EXPECT_EQ(env.GetEnvParamValue(89, &uiValue), 0);
    EXPECT_EQ(uiValue, 1u);
}

TEST_F(EnvParamTest, SetEnvParamUpdatesTheRowOrInsertsOne) {
    Exec("insert into PARAM_SLE_ENV values (89, '1', 'antenna'), (41, '1', 'sync');");
    ASSERT_EQ(m_env.ParseEnvParam(), 0);

    EXPECT_EQ(m_env.SetEnvParam(89, 0), 0);
    EXPECT_EQ(Read(89), 0);
    // The update keeps the row's original Disc.
    EXPECT_EQ(Cell("select ParamValue || '|' || Disc from PARAM_SLE_ENV where ParamId = 89;"), "0|antenna");

    EXPECT_EQ(m_env.SetEnvParam(SW_SYNC_TIME_FAULT, 1), 0);
    EXPECT_EQ(Read(SW_SYNC_TIME_FAULT), 1);
    EXPECT_EQ(Cell("select ParamValue || '|' || Disc from PARAM_SLE_ENV where ParamId = 48;"),
              "1|Auto Added the record");
    EXPECT_EQ(LogCount("mapEnvParamList not contains the key [48], Then add to memory "), 1);
    // The two inserted rows plus the one added for id 48.
    EXPECT_EQ(Cell("select count(*) from PARAM_SLE_ENV;"), "3");
}

TEST_F(EnvParamTest, AFailedWriteReturnsTheDatabaseCodeAndKeepsTheMemoryValue) {
    Exec("insert into PARAM_SLE_ENV values (89, '1', ''), (90, '2', '');");
    ASSERT_EQ(m_env.ParseEnvParam(), 0);
    // The trigger makes every update abort, so the database's error code and message come back
    // through SetEnvParam.
    Exec("create trigger no_update before update on PARAM_SLE_ENV begin select raise(abort, 'read-only'); end;");
    EXPECT_EQ(m_env.SetEnvParam(89, 5), 19);  // SQLITE_CONSTRAINT
    EXPECT_EQ(Read(89), 5);
    EXPECT_EQ(LogCount("[参数解析]更新[PARAM_SLE_ENV]表失败，错误描述为:read-only"), 1);
}

}  // namespace
