// Test fixture of the data folder: a scratch data root with the process database laid from the
// sample schema, opened as g_cPubSleDb and bound to g_DataProcess; the clock driven and standing at
// 2024-01-01 23:30:00 in a UTC+8 zone.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "BusinessRuleData.h"
#include "DataProcess.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"

class DataDbTest : public ::testing::Test {
protected:
    static constexpr time_t kNow = 1704123000;  // 2024-01-01 15:30:00 UTC

    void SetUp() override {
        const char* tz = getenv("TZ");
        m_bHadTz = tz != nullptr;
        if (tz) m_strOldTz = tz;
        setenv("TZ", "CST-8", 1);
        tzset();
        platform::SetWallClock(kNow);
        ASSERT_EQ(db::testing::CreateSampleDb(m_strPath), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(g_cPubSleDb.InitDb(m_strPath.c_str(), true, false), 0);
        g_DataProcess.InitDataBase(&g_cPubSleDb);
    }
    void TearDown() override {
        g_cPubSleDb.CloseDb();
        if (m_bHadTz)
            setenv("TZ", m_strOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Every row of a query, each cell as text ("<null>" for NULL); one row {"<error>", message} on failure.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        return db::testing::QueryRows(g_cPubSleDb, sql);
    }
    // The single cell of a one-row, one-column query; "<none>" without a row.
    std::string Scalar(const std::string& sql) {
        auto rows = Rows(sql);
        if (rows.empty()) return "<none>";
        return rows[0][0];
    }
    void Exec(const std::string& sql) {
        char szErr[256] = {0};
        ASSERT_EQ(g_cPubSleDb.Execute(sql.c_str(), szErr), SQLITE_OK) << sql << ": " << szErr;
    }

    platform::testing::TempRoot m_root;
    platform::testing::DrivenClock m_clock;
    std::string m_strPath = platform::DataPath("/data/Afc/Data/sledb.db");
    bool m_bHadTz = false;
    std::string m_strOldTz;
};

// The business context of a sample entry transaction (operator 00001234, 2024-01-01 23:30:00).
inline ST_BUSINESS_RULE_DATA SampleRuleContext() {
    ST_BUSINESS_RULE_DATA st;
    memset(&st, 0, sizeof(st));
    strcpy(st.szOperatorCode, "00001234");
    st.emBusiType = BUSI_TYPE_ENTRY;
    strcpy(st.szBusiTypeCn, "进站");
    strcpy(st.szBusiDate, "20240101");
    strcpy(st.szBusiTime, "233000");
    strcpy(st.szCardSn, "1234567890123456");
    st.ulTranId = 1704123000u;
    return st;
}
