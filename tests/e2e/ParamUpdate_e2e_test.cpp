// A parameter update run from outside: the process binary on a sample data root with its neighbours
// (MainRoadFixture), the parameter server a real FTP server whose version list names two plain files
// (the gate's running parameters 0306, MaxCardTimes 3 -> 7, and the restart script, which stays
// executable) and one archive (two reader parameter files). The gate fetches the list at once after
// start-up, pauses, installs, and runs the restart script, which this build only records: the restart
// does not come, so the gate logs it as an error, loads the new parameters itself and serves again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MainRoadFixture.h"
#include "PubSleDb.h"

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

const char* const kRestart = "cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;";
const char* const kReaderFiles[2] = {"PRM.0204.00000002.01", "PRM.0205.00000002.01"};
const char* const kNewScript = "#!/bin/sh\n# new\nexit 0\n";

class ParamUpdateTest : public MainRoadFixture {
  protected:
    std::string ParamDir() const { return FtpRoot() + "/4401/param"; }

    // The sample's gate running parameters with another MaxCardTimes.
    static std::string GateParams(char cMaxCardTimes) {
        std::string bytes = ReadWholeFile(platform::testing::SourceDir() +
                                          "/config/sample/SoftUpdate/currentversion/PRM.0306.20240501.01");
        EXPECT_EQ(bytes.size(), 38u);
        if (bytes.size() > 11) bytes[11] = cMaxCardTimes;  // after the version and the effective moment
        return bytes;
    }
    static std::string ReaderFile(int i) { return std::string("0204:0312041") + char('0' + i) + "\r\nCRC:00000000"; }

    // The archive of the reader parameter files, made by the system's tar.
    void PutArchive(const std::string& strPath) {
        const std::string strDir = root.Path() + "/archive";
        fs::create_directories(strDir);
        for (int i = 0; i < 2; ++i) root.WriteFile("archive/" + std::string(kReaderFiles[i]), ReaderFile(i));
        std::vector<std::string> args = {"tar", "-czf", strPath, "-C", strDir, kReaderFiles[0], kReaderFiles[1]};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        ASSERT_EQ(posix_spawnp(&child, "tar", nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<std::vector<std::string>> Query(const std::string& strSql) {
        PubSleDb db;
        if (db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false) != 0) return {};
        auto rows = db::testing::QueryRows(db, strSql);
        db.CloseDb();
        return rows;
    }

    // The log from the first line holding the text on; empty while it is not there.
    std::string LogFrom(const std::string& strText) {
        const std::string log = Log();
        const size_t at = log.find(strText);
        return at == std::string::npos ? std::string() : log.substr(log.rfind('\n', at) + 1);
    }

    // One update run; iStatus is what the recorded restart reports.
    void UpdateRun(int iStatus) {
        fs::create_directories(ParamDir());
        root.WriteFile(ParamDir().substr(root.Path().size()) + "/ServerMainVersionFileAG",
                       "#fileType,fileVersion,fileName,targetDir,isZipped,\n"
                       "0306,20240601.01,PRM.0306.20240601.01,/data/Afc/SoftUpdate/currentversion/,false,\n"
                       "0204,20240601.01,PRM.0204.tgz,/data/Afc/tpu/parameter,true,\n"
                       "0901,20240601.01,startboot.sh,/data/Afc/Run,false,\n");
        root.WriteFile(ParamDir().substr(root.Path().size()) + "/PRM.0306.20240601.01", GateParams(7));
        // The restart script replaced: it stays executable, as a copy into it leaves it.
        root.WriteFile("/data/Afc/Run/startboot.sh", "#!/bin/sh\nexit 0\n");
        ASSERT_EQ(chmod(root.Afc("Run/startboot.sh").c_str(), 0755), 0);
        root.WriteFile(ParamDir().substr(root.Path().size()) + "/startboot.sh", kNewScript);
        PutArchive(ParamDir() + "/PRM.0204.tgz");
        if (HasFatalFailure()) return;
        if (iStatus != 0) {
            Start({{"TZ", "UTC"},
                   {"AFC_FTP_PORT", std::to_string(ftpServer->Port())},
                   {"AFC_USB_BACKEND", "fifo:kbd:/data/Afc/Run/qr-a,fifo:kbd:/data/Afc/Run/qr-b"},
                   {"AFC_RESTART_STATUS", std::to_string(iStatus)}});
        } else {
            StartGate();
        }
        if (HasFatalFailure()) return;

        // Paused while the files change: the mode is worked out as paused and the readers stop. The
        // business thread works the mode out while the download thread logs the pause, so either line
        // may come first: the paused mode is looked for from the version list's download on.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return !LogFrom("service paused, install in 10 s").empty() &&
                       LogFrom("Will Download Server Version File").find("NEW SERVICE_STATE=[2]") !=
                           std::string::npos;
            },
            kEventWaitMs))
            << Log();
        // The calculation logs the paused state before it stops the readers: the polls are counted from
        // its end on.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string from = LogFrom("Will Download Server Version File");
                const size_t at = from.find("NEW SERVICE_STATE=[2]");
                return at != std::string::npos &&
                       from.find("<<<<<<<<模式计算完成>>>>>>>>", at) != std::string::npos;
            },
            kEventWaitMs))
            << Log();
        const long lEntry = Polls(kEntry), lExit = Polls(kExit);
        ASSERT_TRUE(WaitUntil([&] { return !LogFrom("] install PareType[0306]").empty(); }, kEventWaitMs)) << Log();
        EXPECT_LE(Polls(kEntry), lEntry + 1) << "at most a poll already under way";
        EXPECT_LE(Polls(kExit), lExit + 1) << "at most a poll already under way";

        // The restart that does not come, at error level.
        const std::string strError = std::string("restart [") + kRestart +
                                     "] did not happen (only recorded, status [" + std::to_string(iStatus) +
                                     "]): 3 installed files take effect without it";
        ASSERT_TRUE(WaitUntil([&] { return !LogFrom(strError).empty(); }, kEventWaitMs)) << Log();
        EXPECT_EQ(LogFrom(strError).rfind("$ERROR ", 0), 0u) << LogFrom(strError).substr(0, 300);
        EXPECT_NE(Log().find(std::string("System [") + kRestart + "], iRet = [" + std::to_string(iStatus) + "]."),
                  std::string::npos);
        EXPECT_NE(ReadWholeFile(root.Afc("Run/platform.log")).find(std::string("RESTART ") + kRestart),
                  std::string::npos);

        // Back in service: both readers poll again, on the new parameters.
        ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls") << LogFrom(strError);
        EXPECT_EQ(Query("select RunValue from Param_Standard where ParamId = 101;"),
                  (std::vector<std::vector<std::string>>{{"7"}}));
        EXPECT_EQ(Query("select ParamId, innerversion, savefilepath, savefilename from PARAM_VERSION_CURRENT "
                        "where ParamId in ('0204', '0306') order by ParamId;"),
                  (std::vector<std::vector<std::string>>{
                      {"0204", "20240601.01", "/data/Afc/tpu/parameter", "PRM.0204.tgz"},
                      {"0306", "20240601.01", "/data/Afc/SoftUpdate/currentversion/", "PRM.0306.20240601.01"}}));
        EXPECT_EQ(ReadWholeFile(root.Afc("SoftUpdate/currentversion/PRM.0306.20240601.01")), GateParams(7));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ReadWholeFile(root.Afc("tpu/parameter/") + kReaderFiles[i]), ReaderFile(i)) << i;
        EXPECT_EQ(ReadWholeFile(root.Afc("Run/startboot.sh")), kNewScript);
        struct stat st;
        ASSERT_EQ(stat(root.Afc("Run/startboot.sh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_FALSE(fs::exists(root.Afc("tpu/parameter/.param-install")));
        EXPECT_FALSE(fs::exists(root.Afc("Run/param-install.journal")));
        // The server learnt the installed versions.
        const std::string strReported = ReadWholeFile(ParamDir() + "/DeviceVersion.4401.0301A001.csv");
        EXPECT_NE(strReported.find("0306, 20240601.01, "), std::string::npos) << strReported;
        EXPECT_NE(strReported.find("0204, 20240601.01, "), std::string::npos) << strReported;
    }
};

}  // namespace

TEST_F(ParamUpdateTest, ARecordedRestartLetsTheGateServeOnTheNewParameters) { UpdateRun(0); }

TEST_F(ParamUpdateTest, AFailingRestartLetsTheGateServeOnTheNewParameters) { UpdateRun(3); }
