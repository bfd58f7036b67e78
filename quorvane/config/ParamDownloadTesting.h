// Test fixture of the parameter download: a data root with the sample database opened as the process
// database, the device parameters of city 4401, a real FTP server whose parameter folder is
// "/4401/param", and a reader of the ticket business queue (module 22). Tests only.
//
//   TEST_F(ParamDownloadTest, X) {
//       ServerList("0301,20240501.01,PRM.0301,,false,\n");
//       CParamDownloadGz download(&m_log, nullptr);
//       ...
//       EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
//   }
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FtpTesting.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "MsgApp.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"
#include "SpecParamAnalysis.h"

const char* const kVersionListName = "ServerMainVersionFileAG";

class ParamDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "param_download_test",
                                           m_root.Afc("Log/param_download_test.log").c_str(), 1 << 22, 1,
                                           "DEBUG"));
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(g_cPubSleDb.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false), 0);
        ASSERT_EQ(platform::MakeDirs(m_root.Afc("SoftUpdate/currentversion")), 0);
        std::filesystem::create_directories(m_paramDir);
        m_server =
            std::make_unique<ftp::testing::RealFtpServer>(m_serverDir, m_root.Path() + "/ftpserver.log");
        ASSERT_TRUE(m_server->Up()) << platform::testing::ReadWholeFile(m_root.Path() + "/ftpserver.log");
        setenv("AFC_FTP_PORT", std::to_string(m_server->Port()).c_str(), 1);
        g_SpecParam.Clear();
        g_SpecParam.SetSpecParamValue(FTP_IP, "127.0.0.1");
        g_SpecParam.SetSpecParamValue(FTP_USER, ftp::testing::RealFtpServer::USER);
        g_SpecParam.SetSpecParamValue(FTP_PWD, ftp::testing::RealFtpServer::PASSWORD);
        g_SpecParam.SetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, "4401");
        g_SpecParam.SetSpecParamValue(DEVICE_CODE, "0301A001");
        // The ticket business queue, as start-up binds it, and a reader of module 22.
        MsgInitLock();
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(m_BizReader.Init(m_BizReader.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ),
                  0);
        g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, kServiceBefore);
        platform::ClearRecorded();
    }
    void TearDown() override {
        g_SpecParam.Clear();
        unsetenv("AFC_FTP_PORT");
        g_cPubSleDb.CloseDb();
        g_InnerBizComm = CInnerComm();
    }

    // The service state the inner status table holds when a test begins (START_SERVICE).
    static constexpr int kServiceBefore = 263;

    void ServerList(const std::string& text) {
        std::ofstream(m_paramDir + "/" + kVersionListName, std::ios::binary) << text;
    }
    void ServerFile(const std::string& name, const std::string& content) {
        std::ofstream(m_paramDir + "/" + name, std::ios::binary) << content;
    }
    // The log written since the last call.
    std::string NewLog() {
        const std::string all = platform::testing::ReadWholeFile(m_root.Afc("Log/param_download_test.log"));
        const std::string fresh = all.substr(std::min(m_logMark, all.size()));
        m_logMark = all.size();
        return fresh;
    }
    void Exec(const std::string& sql) {
        char szErr[256] = {0};
        ASSERT_EQ(g_cPubSleDb.Execute(sql.c_str(), szErr), 0) << sql << ": " << szErr;
    }
    // Every row of a query, NULL cells as "<null>".
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        char** ppResult = nullptr;
        int iRow = 0, iCol = 0;
        char szErr[256] = {0};
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(g_cPubSleDb.GetTable(sql.c_str(), &ppResult, &iRow, &iCol, szErr), 0)
            << sql << ": " << szErr;
        for (int r = 1; r <= iRow; ++r) {
            rows.emplace_back();
            for (int c = 0; c < iCol; ++c) {
                const char* cell = ppResult[r * iCol + c];
                rows.back().push_back(cell ? cell : "<null>");
            }
        }
        g_cPubSleDb.FreeTable(ppResult);
        return rows;
    }
    void Registry(const std::vector<std::pair<std::string, std::string>>& installed) {
        Exec("delete from PARAM_VERSION_CURRENT;");
        for (const auto& row : installed)
            Exec("insert into PARAM_VERSION_CURRENT (paramid, innerversion) values ('" + row.first + "', '" +
                 row.second + "');");
    }
    // Command codes queued for module 22 since the last call, in order.
    std::vector<int> PostedCodes() {
        std::vector<int> codes;
        ST_INNER_COMM_MSG msg;
        while (m_BizReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &msg, 0) > 0) {
            codes.push_back(msg.iCmdCode);
            EXPECT_EQ(msg.iParam0 | msg.iParam1 | msg.iParam2 | msg.iParam3 | msg.iParam4 | msg.iParam5, 0);
            EXPECT_EQ(msg.iAppendArgLen, 0u);
        }
        return codes;
    }

    platform::testing::TempRoot m_root;
    CLogOper m_log;
    std::string m_serverDir = m_root.Path() + "/ftproot";
    std::string m_paramDir = m_serverDir + "/4401/param";
    std::unique_ptr<ftp::testing::RealFtpServer> m_server;
    CInnerComm m_BizReader;
    size_t m_logMark = 0;
};
