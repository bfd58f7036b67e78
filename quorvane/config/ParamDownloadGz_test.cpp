/*
 * Tests CParamDownloadGz against the fixture's FTP server, its sample registry database and data
 * root: the connection and the settings it logs, the difference list built from the server's
 * version list, the replacement of a registry row, and the device version file that is written
 * locally and then uploaded. Each test builds its own downloader once the fixture has prepared the
 * server, the registry and the log. The tests then read NewLog() after each step and match
 * expected lines in it. Entries and ExpectEntries turn the fixed-size difference entries into
 * records that can be compared field by field.
 */
#include "ParamDownloadGz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ParamDownloadTesting.h"

namespace fs = std::filesystem;
using platform::testing::DrivenClock;
using platform::testing::ReadWholeFile;

namespace {

// Return value the downloader's methods are expected to give on failure in these tests, built by
// casting an unsigned constant to int.
const int kFailure = static_cast<int>(0x80000000u);
// Path where CreateParamVersionFile is expected to write; the city and device codes in the name
// are the same ones that appear in kHeader.
const char* const kVersionFile = "/data/Afc/SoftUpdate/currentversion/DeviceVersion.4401.0301A001.csv";
// Exact header expected at the top of the device version file, with the space before each newline;
// the file is compared byte for byte, so any change to the writer's header must be made here too.
const char* const kHeader =
    "#Device Version Info, CityCode: 4401, DeviceCode: 0301A001. \n"
    "#Export from Table [PARAM_VERSION_CURRENT] \n"
    "#SQL: select distinct paramid, innerversion, downloaddate, downloadtime,downloadresult,savefilename from "
    "PARAM_VERSION_CURRENT order by downloaddate desc , downloadtime desc; \n"
    "paramId, innerVersion, downloadDate, downloadTime,downloadResult,saveFileName,\n";

// Comparable copy of one difference-list entry, its C string fields held as std::string.
struct Entry {
    std::string type, date, no, name, dir;
    bool zipped;
};

// Copies the first n entries, also expecting each one's ParaVerFlag to start with '0' and
// reporting the index on failure; only called with a non-negative count.
std::vector<Entry> Entries(const VUR_ParaVerDiff53* list, int n) {
    std::vector<Entry> out;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(list[i].ParaVerFlag[0], '0') << i;
        out.push_back({list[i].PareType, list[i].ParaVerDate, list[i].ParaVerNO, list[i].ParaFileName,
                       list[i].ParaTargetDir, list[i].ParaIsZipped});
    }
    return out;
}

// The size ASSERT ends the check when the counts differ, so the loop can index got and want with
// the same i; SCOPED_TRACE tags every failure with that index.
void ExpectEntries(const std::vector<Entry>& got, const std::vector<Entry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].date, want[i].date);
        EXPECT_EQ(got[i].no, want[i].no);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].dir, want[i].dir);
        EXPECT_EQ(got[i].zipped, want[i].zipped);
    }
}

}  // namespace

// The constructor alone opens the connection and logs the settings with the password masked; the
// port is whichever one the fixture's server took.
TEST_F(ParamDownloadTest, SettingsAreLoggedWithoutThePasswordAndTheConnectionOpensAndCloses) {
    CParamDownloadGz download(&m_log, nullptr);
    std::string log = NewLog();
    EXPECT_NE(log.find("FtpIp[127.0.0.1] FtpPort[" + std::to_string(m_server->Port()) +
                       "] FtpUser[gate] FtpPwd[******] LocalPath[/data/Afc/DownloadTmp/] RemotePath[/4401/param]"),
              std::string::npos)
        << log;

    // A second open on a connection the constructor already opened returns 0 and only logs that no
    // reconnection is needed.
    EXPECT_EQ(download.OpenFtpConnection(), 0);
    EXPECT_NE(NewLog().find("FtpConnection Has Opened, No need reconnection"), std::string::npos);

    // Files of the server's parameter folder land in the download folder.
    std::ofstream(m_paramDir + "/PRM.0301", std::ios::binary) << std::string(3000, '\x5a');
    EXPECT_EQ(download.DownloadSingleParam("PRM.0301", 0), 0);
    EXPECT_EQ(m_root.ReadFile("/data/Afc/DownloadTmp/PRM.0301"), std::string(3000, '\x5a'));
    // A missing server file gives kFailure; the log line carries the version type passed as the
    // second argument.
    EXPECT_EQ(download.DownloadSingleParam("PRM.NONE", 1), kFailure);
    EXPECT_NE(NewLog().find("参数组件[PRM.NONE]下载失败, 版本类型： 1（0 当前； 1将来）"), std::string::npos);

    EXPECT_EQ(download.CloseFtpConnection(), 0);
    EXPECT_NE(NewLog().find("Close Ftp Connection"), std::string::npos);
    // Closing twice returns 0 both times, but only the first close logs anything.
    EXPECT_EQ(download.CloseFtpConnection(), 0);
    EXPECT_EQ(NewLog().find("Close Ftp Connection"), std::string::npos);  // nothing open, nothing said
    EXPECT_EQ(download.OpenFtpConnection(), 0);
    EXPECT_NE(NewLog().find("OpenFtpConnection Success"), std::string::npos);

    // A server that went away: downloads fail, and once closed the connection does not open again.
    m_server->Stop();
    // With the server stopped, a download fails and close still returns 0, but the reopen fails
    // and logs the init error with its code.
    EXPECT_EQ(download.DownloadSingleParam("PRM.0301", 0), kFailure);
    EXPECT_EQ(download.CloseFtpConnection(), 0);
    EXPECT_EQ(download.OpenFtpConnection(), kFailure);
    log = NewLog();
    EXPECT_NE(log.find("初始化FTP失败, iRet = [0000FF02]"), std::string::npos) << log;
    EXPECT_NE(log.find("OpenFtpConnection Faild"), std::string::npos) << log;

    // The password text must appear nowhere in the log file, the masked settings line included.
    EXPECT_EQ(ReadWholeFile(m_root.Afc("Log/param_download_test.log")).find("secret"), std::string::npos);
}

TEST_F(ParamDownloadTest, WithoutItsOwnDatabaseItLogsAFatalLineAndGoesOn) {
    // The shared database is closed and its folder removed, so the constructor's open fails; it
    // logs a FATAL line with the return code and still finishes.
    g_cPubSleDb.CloseDb();
    fs::remove_all(m_root.Afc("Data"));
    CParamDownloadGz download(&m_log, nullptr);
    const std::string log = NewLog();
    EXPECT_NE(log.find("FATAL"), std::string::npos) << log;
    EXPECT_NE(log.find("Open Database [" + m_root.Afc("Data/sledb.db") + "]Error. iRet=[1]."), std::string::npos)
        << log;
    VUR_ParaVerDiff53 entry;
    // Filling an entry needs no database, while the registry update fails with kFailure, the
    // version file fails with -1, and FTP is unaffected.
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240501.01", "PRM.0301"));
    EXPECT_EQ(download.UpdateParamVersion(&entry), kFailure);
    EXPECT_EQ(download.CreateParamVersionFile(), -1);
    EXPECT_EQ(download.OpenFtpConnection(), 0);  // the FTP side works all the same
}

// The long line runs past 1023 characters and contains two entries; the log checks below show that
// it is dropped whole and neither of its entries is read.
TEST_F(ParamDownloadTest, DifferenceListFromTheServersVersionList) {
    const std::string longLine = "0399,20240501.99,PRM.0399,/data/Afc/x,false," + std::string(1000, 'p') +
                                 ",0398,20240501.98,PRM.0398,/data/Afc/x,false,\n";
    const struct {
        const char* name;
        std::string list;
        std::vector<std::pair<std::string, std::string>> installed;
        // -1 when the whole list fails: a version with no full stop among the lines to download
        // fails everything. In the last case that version is installed, so the line is skipped
        // before it is split and the result is 1.
        int result;
        std::vector<Entry> entries;
        std::vector<std::string> logged;
    } cases[] = {
        {"comments only", "#fileType,fileVersion,fileName,targetDir,isZipped,\n#0301,20240501.01,PRM.0301,,,\n",
         {}, 0, {}, {}},
        {"a mixed list",
         "#fileType,fileVersion,fileName,targetDir,isZipped,\n"          // 1
         "0301,20240501.01,PRM.0301,,false,\n"                           // 2 older version installed
         "0302,20240501.02,PRM.0302.tgz,/data/Afc/tpu/parameter,true\n"  // 3 no final comma: plain
         "3,20240501.03,PRM.3,/data/Afc/x,false,\n"                      // 4
         "0304,20240501.04,PRM.0304,/data/Afc/x,false,\n"                // 5 installed
         "0305,20240501.05,PRM.0305.tgz,/data/Afc/SoftUpdate/currentversion/,true,\r\n"  // 6
         "0306,,PRM.0306,,,\n"                                           // 7
         "0307,20240501.07,,,,\n"                                        // 8
         "0308,20240501.08,../../x,/data/Afc/x,false,\n"                 // 9
         "0309,20240501.09,a;touch x,/data/Afc/x,false,\n"               // 10
         "0310,20240501.10,PRM.0310,/etc,false,\n"                       // 11
         "0311,20240501.11,PRM.0311,/data/Afc/../../etc,false,\n"        // 12
         "0312,202405011.12,PRM.0312,/data/Afc/x,false,\n" +             // 13
             longLine +                                                  // 14
             "0313,20240501.13,PRM.0313,/data/Afc/tpu,false,",           // 15, no line end
         {{"0301", "20240101.01"}, {"0304", "20240501.04"}},
         4,
         {{"0301", "20240501", "01", "PRM.0301", "/data/Afc/Config/", false},
          {"0302", "20240501", "02", "PRM.0302.tgz", "/data/Afc/tpu/parameter", false},
          {"0305", "20240501", "05", "PRM.0305.tgz", "/data/Afc/SoftUpdate/currentversion/", true},
          {"0313", "20240501", "13", "PRM.0313", "/data/Afc/tpu", false}},
         {"line [2], TargetDir not found. use default path[/data/Afc/Config/].",
          "line [3], IsZipped Flag not found.",
          "line [4], fileType not found.",
          "line [5]: fileType[0304], fileVersion[20240501.04], fileName[PRM.0304], Compare result: [1] - (<0: SQL "
          "Error; =0 : Need Download; >0: Same Version) .",
          "line [2]: fileType[0301], fileVersion[20240501.01], fileName[PRM.0301], Compare result: [0]",
          "line [7], Version not found.",
          "line [8], FileName not found.",
          "line [9], fileName [../../x] refused",
          "line [10], fileName [a;touch x] refused",
          "line [11], TargetDir [/etc] refused",
          "line [12], TargetDir [/data/Afc/../../etc] refused",
          "line [13], fileVersion [202405011.12] refused",
          "line [14], longer than 1023 characters",
          "Will Download Server Version File [/4401/param]/[ServerMainVersionFileAG].",
          "Close Ftp Connection"}},
        {"a version without a full stop fails the whole list",
         "0301,20240501.01,PRM.0301,,false,\n0302,2024050102,PRM.0302,,false,\n",
         {},
         -1,
         {},
         {"SaveServerVersionIntoDiff53: caFileVersion has no '.' . caFileVersion = [2024050102] . "}},
        {"unless that version is installed", "0301,20240501.01,PRM.0301,,false,\n0302,2024050102,PRM.0302,,false,\n",
         {{"0302", "2024050102"}},
         1,
         {{"0301", "20240501", "01", "PRM.0301", "/data/Afc/Config/", false}},
         {}},
    };
    // One downloader serves every case; Registry and ServerList replace the installed versions and
    // the server's list before each run.
    CParamDownloadGz download(&m_log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registry(c.installed);
        ServerList(c.list);
        NewLog();
        VUR_ParaVerDiff53 list[PARAM_DIFF_LIST_MAX];
        const int n = download.GetServerParamDiffList(list);
        ASSERT_EQ(n, c.result);
        // Entries are compared only on success; the failing case checks its log line alone.
        if (n >= 0) ExpectEntries(Entries(list, n), c.entries);
        const std::string log = NewLog();
        for (const auto& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // Nothing of the list reached the local folders but the list itself.
        EXPECT_EQ(fs::exists(m_root.Afc("DownloadTmp/PRM.0301")), false);
        EXPECT_EQ(log.find("PRM.0399"), std::string::npos);
        EXPECT_EQ(log.find("PRM.0398"), std::string::npos);
    }
    // The last list fetched, that of case 3, stays byte for byte in the download folder under
    // kVersionListName.
    EXPECT_EQ(m_root.ReadFile(std::string("/data/Afc/DownloadTmp/") + kVersionListName), cases[3].list);
}

TEST_F(ParamDownloadTest, TheListHoldsFiftyEntries) {
    Registry({});  // none of the listed versions is installed, whatever the sample registers
    std::string list;
    for (int i = 1; i <= 51; ++i) {
        char line[80];
        snprintf(line, sizeof line, "%04X,20240501.01,PRM.%04X,/data/Afc/tpu/parameter,false,\n", i, i);
        list += line;
    }
    ServerList(list);
    CParamDownloadGz download(&m_log, nullptr);
    NewLog();
    VUR_ParaVerDiff53 entries[PARAM_DIFF_LIST_MAX + 1];
    // A guard entry filled with 0x77 just past the list would show any write beyond
    // PARAM_DIFF_LIST_MAX entries.
    memset(&entries[PARAM_DIFF_LIST_MAX], 0x77, sizeof entries[PARAM_DIFF_LIST_MAX]);
    ASSERT_EQ(download.GetServerParamDiffList(entries), PARAM_DIFF_LIST_MAX);
    EXPECT_STREQ(entries[0].PareType, "0001");
    EXPECT_STREQ(entries[49].PareType, "0032");
    EXPECT_EQ(entries[PARAM_DIFF_LIST_MAX].PareType[0], 0x77);  // nothing written past the list
    const std::string log = NewLog();
    size_t count = 0;
    for (size_t at = log.find("list full"); at != std::string::npos; at = log.find("list full", at + 1)) ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_NE(log.find("line [51], list full (50 files), ignored."), std::string::npos) << log;
}

TEST_F(ParamDownloadTest, ARegistryErrorEndsTheListWithTheEntriesSoFar) {
    Exec("drop table PARAM_VERSION_CURRENT; create table PARAM_VERSION_CURRENT (ParamId text, savefilename text);");
    ServerList("0301,20240501.01,PRM.0301,,false,\n0302,20240501.02,PRM.0302,,false,\n");
    CParamDownloadGz download(&m_log, nullptr);
    NewLog();
    VUR_ParaVerDiff53 list[PARAM_DIFF_LIST_MAX];
    EXPECT_EQ(download.GetServerParamDiffList(list), 0);
    const std::string log = NewLog();
    EXPECT_NE(log.find("失败原因：no such column: innerversion"), std::string::npos) << log;
    EXPECT_NE(log.find("line [1]: fileType[0301], fileVersion[20240501.01], fileName[PRM.0301], Compare result: [-1]"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("line [2]"), std::string::npos) << log;  // reading ended at the first error
}

TEST_F(ParamDownloadTest, AListThatCannotBeFetchedGivesMinusOne) {
    CParamDownloadGz download(&m_log, nullptr);
    VUR_ParaVerDiff53 list[PARAM_DIFF_LIST_MAX];
    // No list on the server.
    NewLog();
    // -1 both when the list is missing on the server and when the server is down; in the second
    // case the failure shows at the change of server path, logged with its code.
    EXPECT_EQ(download.GetServerParamDiffList(list), -1);
    EXPECT_NE(NewLog().find("Download Server Version File [ServerMainVersionFileAG] Error [-1]."), std::string::npos);
    // No server.
    ServerList("0301,20240501.01,PRM.0301,,false,\n");
    m_server->Stop();
    EXPECT_EQ(download.GetServerParamDiffList(list), -1);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Change Server Path [/4401/param] Error [65282]."), std::string::npos) << log;
}

TEST_F(ParamDownloadTest, UpdateParamVersionReplacesTheRowInOneStep) {
    DrivenClock clock;
    const time_t t0 = 1714550400 + 3 * 3600 + 25 * 60 + 7;  // 2024-05-01 plus some hours, any zone
    platform::SetWallClock(t0);
    // Formats a moment as local date and time texts, the form the registry row is expected to
    // hold.
    auto localTexts = [](time_t t) {
        struct tm tmLocal;
        localtime_r(&t, &tmLocal);
        char date[16], time[16];
        strftime(date, sizeof date, "%Y%m%d", &tmLocal);
        strftime(time, sizeof time, "%H%M%S", &tmLocal);
        return std::make_pair(std::string(date), std::string(time));
    };
    // A row for 0302 that must come through the two updates of 0301 unchanged.
    Exec("insert into PARAM_VERSION_CURRENT (paramid, innerversion, savefilename) values ('0302', '20240101.01', "
         "'PRM.0302');");
    CParamDownloadGz download(&m_log, nullptr);

    VUR_ParaVerDiff53 entry;
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240501.01", "PRM.0301", &m_log));
    snprintf(entry.ParaTargetDir, sizeof entry.ParaTargetDir, "/data/Afc/tpu/parameter");
    EXPECT_EQ(download.UpdateParamVersion(&entry), 0);

    // Advance counts milliseconds: 65000 moves the clock 65 s, which is why the expected time is
    // t0 + 65.
    clock.Advance(65000);
    // The name with a quote and a semicolon must be stored exactly as given, as the expected row
    // shows.
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240601.02", "PRM.0301'B;--", &m_log));
    snprintf(entry.ParaTargetDir, sizeof entry.ParaTargetDir, "/data/Afc/SoftUpdate/currentversion/");
    EXPECT_EQ(download.UpdateParamVersion(&entry), 0);

    const auto second = localTexts(t0 + 65);
    // Only one row for 0301 after two updates, with the second entry's version, folder, name and
    // time; downloadresult and dependversion are NULL.
    const std::vector<std::vector<std::string>> want = {{"0301", "0", "0301", "0301", "0", "20240601.02", "0",
                                                         "/data/Afc/SoftUpdate/currentversion/", "PRM.0301'B;--",
                                                         second.first, second.second, "<null>", "<null>"}};
    const std::string all =
        "select paramtype, paramsubtype, ParamId, paramname, versiontype, innerversion, innersubversion, "
        "savefilepath, savefilename, downloaddate, downloadtime, downloadresult, dependversion from "
        "PARAM_VERSION_CURRENT where paramid = '0301';";
    EXPECT_EQ(Rows(all), want);
    EXPECT_EQ(Rows("select innerversion from PARAM_VERSION_CURRENT where paramid = '0302';"),
              (std::vector<std::vector<std::string>>{{"20240101.01"}}));

    // An insert that fails leaves the row as it was.
    Exec("create trigger refuse_insert before insert on PARAM_VERSION_CURRENT begin select raise(abort, 'refused'); "
         "end;");
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240701.03", "PRM.0301", &m_log));
    NewLog();
    EXPECT_EQ(download.UpdateParamVersion(&entry), kFailure);
    EXPECT_EQ(Rows(all), want);
    const std::string log = NewLog();
    EXPECT_NE(log.find("处理参数[2/3] 参数文件[0301]更新数据库失败，错误描述为: refused"), std::string::npos) << log;
    // The downloader's connection is free again: the process connection can write.
    Exec("drop trigger refuse_insert;");
    // Once the trigger is gone the same entry goes in, which shows the failed update left nothing
    // pending on the connection.
    EXPECT_EQ(download.UpdateParamVersion(&entry), 0);
    EXPECT_EQ(Rows("select innerversion from PARAM_VERSION_CURRENT where paramid = '0301';"),
              (std::vector<std::vector<std::string>>{{"20240701.03"}}));
}

TEST_F(ParamDownloadTest, DeviceVersionFileGoesToTheServerOrStaysForNextTime) {
    // Expected output orders the rows by date and time, newest first (0003 at 100000, then 0002 at
    // 090000, both on 20240202, then 0001), with a NULL downloadresult written as an empty field.
    Exec("delete from PARAM_VERSION_CURRENT; insert into PARAM_VERSION_CURRENT (paramid, innerversion, downloaddate, downloadtime, downloadresult, "
         "savefilename) values ('0001', '20240101.01', '20240102', '080000', NULL, 'PRM.0001'), ('0002', "
         "'20240201.01', '20240202', '090000', '1', 'PRM.0002'), ('0003', '20240201.02', '20240202', '100000', "
         "NULL, 'PRM.0003');");
    const std::string want = std::string(kHeader) +
                             "0003, 20240201.02, 20240202, 100000, , PRM.0003, \n"
                             "0002, 20240201.01, 20240202, 090000, 1, PRM.0002, \n"
                             "0001, 20240101.01, 20240102, 080000, , PRM.0001, \n";
    CParamDownloadGz download(&m_log, nullptr);
    // With no version file present, sending does nothing and returns 0.
    EXPECT_EQ(download.SendParamVersionToServer(), 0);  // no file yet: nothing to do

    ASSERT_EQ(download.CreateParamVersionFile(), 0);
    EXPECT_EQ(m_root.ReadFile(kVersionFile), want);
    NewLog();
    // A successful send puts the file in the server's parameter folder and removes the local copy
    // with rm -f, whose command and result are logged.
    EXPECT_EQ(download.SendParamVersionToServer(), 0);
    EXPECT_EQ(ReadWholeFile(m_paramDir + "/DeviceVersion.4401.0301A001.csv"), want);
    EXPECT_FALSE(fs::exists(m_root.Afc("SoftUpdate/currentversion/DeviceVersion.4401.0301A001.csv")));
    const std::string log = NewLog();
    EXPECT_NE(log.find("Will upload Device version file [" + std::string(kVersionFile) + "] to Server."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Execute [rm -f " + m_root.Afc("SoftUpdate/currentversion/DeviceVersion.4401.0301A001.csv") +
                       " ] , iRet = [0]."),
              std::string::npos)
        << log;

    // The server is gone: the file stays and goes with the next connection.
    fs::remove(m_paramDir + "/DeviceVersion.4401.0301A001.csv");
    ASSERT_EQ(download.CreateParamVersionFile(), 0);
    m_server->Stop();
    // When the upload fails the local file stays as it was. A new downloader, pointed at the new
    // server's port through AFC_FTP_PORT before it is constructed, sends that file on its next
    // send.
    EXPECT_NE(download.SendParamVersionToServer(), 0);
    EXPECT_EQ(m_root.ReadFile(kVersionFile), want);
    ftp::testing::RealFtpServer again(m_serverDir, m_root.Path() + "/ftpserver.log");
    ASSERT_TRUE(again.Up());
    setenv("AFC_FTP_PORT", std::to_string(again.Port()).c_str(), 1);
    CParamDownloadGz next(&m_log, nullptr);
    EXPECT_EQ(next.SendParamVersionToServer(), 0);
    EXPECT_EQ(ReadWholeFile(m_paramDir + "/DeviceVersion.4401.0301A001.csv"), want);
    EXPECT_FALSE(fs::exists(m_root.Afc("SoftUpdate/currentversion/DeviceVersion.4401.0301A001.csv")));
}

TEST_F(ParamDownloadTest, DeviceVersionFileFailures) {
    CParamDownloadGz download(&m_log, nullptr);
    // Codes that would not make a plain file name.
    g_SpecParam.SetSpecParamValue(DEVICE_CODE, "../x");
    EXPECT_EQ(download.CreateParamVersionFile(), -2);
    g_SpecParam.SetSpecParamValue(DEVICE_CODE, "0301A001");
    // No folder for it.
    fs::remove_all(m_root.Afc("SoftUpdate"));
    NewLog();
    // A missing folder also gives -2, with the errno of the failed open logged.
    EXPECT_EQ(download.CreateParamVersionFile(), -2);
    EXPECT_NE(NewLog().find("Open version file Error: fileName [" + std::string(kVersionFile) + "], errno=[2]"),
              std::string::npos);
    // No registry.
    ASSERT_EQ(platform::MakeDirs(m_root.Afc("SoftUpdate/currentversion")), 0);
    Exec("drop table PARAM_VERSION_CURRENT;");
    // Without the registry table the result is -1, and no partial file is left behind.
    EXPECT_EQ(download.CreateParamVersionFile(), -1);
    EXPECT_FALSE(fs::exists(m_root.Afc("SoftUpdate/currentversion/DeviceVersion.4401.0301A001.csv")));
}

TEST(SaveServerVersionIntoDiff53, SplitsTheVersionAtTheFirstFullStop) {
    VUR_ParaVerDiff53 entry;
    // Filling the entry with 0x55 first means every checked field must really be written by the
    // call.
    memset(&entry, 0x55, sizeof entry);
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240501.01", "PRM.0301"));
    EXPECT_STREQ(entry.PareType, "0301");
    EXPECT_STREQ(entry.ParaVerDate, "20240501");
    EXPECT_STREQ(entry.ParaVerNO, "01");
    EXPECT_STREQ(entry.ParaFileName, "PRM.0301");
    EXPECT_EQ(entry.ParaVerFlag[0], '0');
    EXPECT_EQ(entry.ParaTargetDir[0], '\0');  // cleared
    EXPECT_FALSE(entry.ParaIsZipped);
    // Over-long parts are cut to their fields.
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "030101", "2024050101.0123", "PRM"));
    EXPECT_STREQ(entry.PareType, "0301");
    EXPECT_STREQ(entry.ParaVerDate, "20240501");
    EXPECT_STREQ(entry.ParaVerNO, "01");
    // A version with no full stop returns false.
    EXPECT_FALSE(SaveServerVersionIntoDiff53(&entry, "0301", "2024050101", "PRM"));
}
