// Test fixture of the table-backed parameter stores: a scratch data root with the sample database,
// a log file of its own and a database connection for arranging rows.
//
// Only tests include this header.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"

class ParamTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "param_table_test",
                                           m_root.Afc("Log/param_table_test.log").c_str(), 1 << 22, 1,
                                           "DEBUG"));
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(m_db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false), 0);
    }
    void TearDown() override { m_db.CloseDb(); }

    void Exec(const std::string& strSql) {
        char szErr[256] = {0};
        ASSERT_EQ(m_db.Execute(strSql.c_str(), szErr), 0) << strSql << ": " << szErr;
    }
    // The first cell of a query ("<null>" for NULL, "<none>" without a row).
    std::string Cell(const std::string& strSql) {
        char** pp = nullptr;
        int iRow = 0, iCol = 0;
        char szErr[256] = {0};
        std::string s = "<none>";
        if (m_db.GetTable(strSql.c_str(), &pp, &iRow, &iCol, szErr) == 0 && iRow > 0)
            s = pp[iCol] != nullptr ? pp[iCol] : "<null>";
        m_db.FreeTable(pp);
        return s;
    }
    std::string LogText() const { return m_root.ReadFile("/data/Afc/Log/param_table_test.log"); }
    // How often a text occurs in the log.
    int LogCount(const std::string& strText) const {
        const std::string log = LogText();
        int n = 0;
        for (size_t at = log.find(strText); at != std::string::npos; at = log.find(strText, at + 1)) ++n;
        return n;
    }

    platform::testing::TempRoot m_root;
    CLogOper m_log;
    PubSleDb m_db;
};
