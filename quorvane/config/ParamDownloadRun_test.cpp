// Update runs of the parameter downloader against a real FTP server, the registry in the sample
// database, the system's tar and the ticket business queue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "InnerMsgCode.h"
#include "ParamAnalysisVev.h"
#include "ParamDownloadGz.h"
#include "ParamDownloadTesting.h"
#include "PubCrc.h"
#include "RunControl.h"  // PAUSE_SERVICE
#include "StanderParamAnalysis.h"

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;

namespace {

const char* const kRestart = "RESTART cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;";
const char* const kServerVersionFile = "DeviceVersion.4401.0301A001.csv";
// What the ticket business thread is sent by a run that installed something while no restart comes:
// the pause, the readers' parameters, the end of the pause. The pause's calculation request, still
// unread when the resume asks again, is read before the readers' parameters: the end of the pause is
// calculated after them.
const std::vector<int> kTookEffect = {MSG_MODE_PROCESS, MSG_PARAM_MOVEMENT_FINISH, MSG_MODE_PROCESS};

// One member of a test archive: type '0' file, '5' folder, '1' hard link, '2' symbolic link; mode 0:
// 0755 for a folder, 0644 for the others.
struct TarMember {
    std::string name;
    char type;
    std::string content;
    std::string link;
    unsigned mode = 0;
    unsigned owner = 0;  // user and group
};

void PutOctal(char* field, size_t size, unsigned long long value) {
    snprintf(field, size, "%0*llo", static_cast<int>(size - 1), value);
}

// A gzip-compressed ustar archive of the members, names and links as given (nothing is cleaned).
std::string TarGz(const std::vector<TarMember>& members) {
    std::string tar;
    for (const TarMember& m : members) {
        char header[512];
        memset(header, 0, sizeof header);
        memcpy(header, m.name.data(), std::min<size_t>(m.name.size(), 100));
        PutOctal(header + 100, 8, (m.mode != 0 ? m.mode : m.type == '5' ? 0755 : 0644) & 07777);
        PutOctal(header + 108, 8, m.owner & 07777);
        PutOctal(header + 116, 8, m.owner & 07777);
        PutOctal(header + 124, 12, m.type == '0' ? m.content.size() : 0);
        PutOctal(header + 136, 12, 1714550400);
        header[156] = m.type;
        memcpy(header + 157, m.link.data(), std::min<size_t>(m.link.size(), 100));
        memcpy(header + 257, "ustar", 6);
        memcpy(header + 263, "00", 2);
        memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : header) sum += c;
        snprintf(header + 148, 8, "%06o", sum);
        tar.append(header, sizeof header);
        if (m.type == '0') {
            tar += m.content;
            tar.append((512 - m.content.size() % 512) % 512, '\0');
        }
    }
    tar.append(1024, '\0');

    // gzip with stored deflate blocks.
    std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(tar.size() - pos, 65535);
        gz += static_cast<char>(pos + n == tar.size() ? 1 : 0);
        const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                      static_cast<unsigned char>(~n), static_cast<unsigned char>(~n >> 8)};
        gz.append(reinterpret_cast<const char*>(len), 4);
        gz.append(tar, pos, n);
        pos += n;
    } while (pos < tar.size());
    auto le32 = [&gz](uint32_t v) {
        for (int i = 0; i < 4; ++i) gz += static_cast<char>(v >> (8 * i));
    };
    le32(Crc32(tar.data(), tar.size()));
    le32(static_cast<uint32_t>(tar.size()));
    return gz;
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

typedef std::vector<std::pair<std::string, std::string>> Pairs;

class ParamUpdateRunTest : public ParamDownloadTest {
  protected:
    // One update run on a thread of its own. While the run waits between the pause and the install,
    // whilePaused is called once and then the driven clock is moved on; at no other time, so no FTP
    // time-out is touched.
    void Run(CParamDownloadGz& download, const std::function<void()>& whilePaused = nullptr) {
        const std::string logFile = m_root.Afc("Log/param_download_test.log");
        const size_t mark = ReadWholeFile(logFile).size();
        std::atomic<bool> done{false};
        bool called = false;
        std::thread run([&] {
            download.StartServerParamUpdateProc();
            done = true;
        });
        const bool ended = platform::testing::WaitUntil(
            [&] {
                if (done) return true;
                const std::string log = ReadWholeFile(logFile).substr(mark);
                const size_t paused = log.find("service paused, install in 10 s");
                if (paused == std::string::npos ||
                    log.find("] install PareType", paused) != std::string::npos)
                    return false;
                if (whilePaused && !called) {
                    called = true;
                    whilePaused();
                    EXPECT_FALSE(done);  // the driven clock has not moved: the run still waits
                }
                m_clock.Advance(500);
                return false;
            },
            platform::testing::kEventWaitMs);
        run.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(called, whilePaused != nullptr);
    }
    void Rewind() { g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, kServiceBefore); }
    // A case of an install into the folder: the gate as before, 0302 at its old version, no folder.
    void NewInstallCase(const std::string& strFolder) {
        Rewind();
        Registry({{"0302", "20240101.01"}});
        fs::remove_all(strFolder);
    }
    // One run with the file step fault in force, from a fresh log and no posts; the log it wrote.
    std::string RunFaulted(CParamDownloadGz& download, int (*fault)(const char*, const std::string&)) {
        platform::SetFileStepFault(fault);
        NewLog();
        PostedCodes();
        Run(download);
        platform::SetFileStepFault(nullptr);
        return NewLog();
    }
    void ExpectRestart(bool restart, const std::string& log) {
        const std::vector<std::string> recorded = platform::RecordedCommands();
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), kRestart), restart ? 1 : 0);
        EXPECT_EQ(ReadWholeFile(m_root.Afc("Run/platform.log")).find(kRestart) != std::string::npos, restart);
        EXPECT_EQ(fs::exists(m_paramDir + "/" + kServerVersionFile), restart);
        if (restart) {
            EXPECT_NE(log.find("startboot.sh ;], iRet = ["), std::string::npos) << log;
            EXPECT_FALSE(
                fs::exists(m_root.Afc(std::string("SoftUpdate/currentversion/") + kServerVersionFile)));
        }
        platform::ClearRecorded();
        fs::remove(m_root.Afc("Run/platform.log"));
        fs::remove(m_paramDir + "/" + kServerVersionFile);
    }
    std::vector<std::vector<std::string>> RegistryRows() {
        return Rows(
            "select paramid, innerversion, savefilepath, savefilename from PARAM_VERSION_CURRENT order by "
            "paramid;");
    }

    platform::testing::DrivenClock m_clock;
};

}  // namespace

TEST_F(ParamUpdateRunTest, UpdateRuns) {
    const std::string plain("\x00\x01\x02PRM 0301\xff\r\n", 14);
    const std::string archive = TarGz({{"a.prm", '0', "first file", ""},
                                       {"sub", '5', "", ""},
                                       {"sub/b.prm", '0', std::string(70000, 'b'), ""}});
    const struct {
        const char* name;
        std::string list;
        Pairs installed;
        Pairs serverFiles;
        std::vector<int> posts;
        int state;
        bool restart;
        Pairs files;                                 // "/data/Afc/..." and its content afterwards
        std::vector<std::string> gone;               // "/data/Afc/..." paths that must not exist
        std::vector<std::string> mode777;            // "/data/Afc/..." paths of mode 0777
        std::vector<std::vector<std::string>> rows;  // the registry afterwards
        std::vector<std::string> logged;
    } cases[] = {
        {"comments only",
         "#fileType,fileVersion,fileName,targetDir,isZipped,\n#0301,20240501.01,PRM.0301,,,\n",
         {},
         {},
         {},
         kServiceBefore,
         false,
         {},
         {},
         {},
         {},
         {}},
        {"every version installed",
         "0301,20240501.01,PRM.0301,,false,\n0302,20240501.02,PRM.0302,,false,\n",
         {{"0301", "20240501.01"}, {"0302", "20240501.02"}},
         {{"PRM.0301", "x"}, {"PRM.0302", "y"}},
         {},
         kServiceBefore,
         false,
         {},
         {"/data/Afc/Config/PRM.0301", "/data/Afc/DownloadTmp/PRM.0301"},
         {},
         {{"0301", "20240501.01", "<null>", "<null>"}, {"0302", "20240501.02", "<null>", "<null>"}},
         {}},
        {"one plain file",
         "0301,20240501.01,PRM.0301,/data/Afc/SoftUpdate/currentversion/,false,\n",
         {{"0301", "20240101.01"}},
         {{"PRM.0301", plain}},
         kTookEffect,
         kServiceBefore,
         true,
         {{"/data/Afc/SoftUpdate/currentversion/PRM.0301", plain}},
         {},
         {},
         {{"0301", "20240501.01", "/data/Afc/SoftUpdate/currentversion/", "PRM.0301"}},
         {"1 of 1 files downloaded, service paused, install in 10 s",
          "System [cp -f /data/Afc/DownloadTmp//PRM.0301 /data/Afc/SoftUpdate/currentversion//], iRet = "
          "[0],errno=0."}},
        {"an archive",
         "0302,20240601.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n",
         {},
         {{"PRM.0302.tgz", archive}},
         kTookEffect,
         kServiceBefore,
         true,
         {{"/data/Afc/tpu/parameter/a.prm", "first file"},
          {"/data/Afc/tpu/parameter/sub/b.prm", std::string(70000, 'b')}},
         {"/data/Afc/tpu/parameter/PRM.0302.tgz", "/data/Afc/DownloadTmp/PRM.0302.tgz"},
         {"/data/Afc/tpu/parameter/a.prm", "/data/Afc/tpu/parameter/sub"},
         {{"0302", "20240601.01", "/data/Afc/tpu/parameter", "PRM.0302.tgz"}},
         {"System [mkdir -p /data/Afc/tpu/parameter], iRet = [0]",
          "System [cd /data/Afc/tpu/parameter; /data/Afc/Run/tar xvzf PRM.0302.tgz; rm -f PRM.0302.tgz ; "
          "chmod 777 * "
          ";], iRet = [0],errno=0."}},
    };
    CParamDownloadGz download(&m_log, nullptr);  // one downloader for all runs, as the share threads keep it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rewind();
        Registry(c.installed);
        ServerList(c.list);
        for (const auto& f : c.serverFiles) ServerFile(f.first, f.second);
        m_root.WriteFile("/data/Afc/DownloadTmp/stale/left.over", "from an earlier run");
        NewLog();
        PostedCodes();

        Run(download);

        const std::string log = NewLog();
        EXPECT_EQ(PostedCodes(), c.posts);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), c.state);
        ExpectRestart(c.restart, log);
        for (const auto& f : c.files) EXPECT_EQ(m_root.ReadFile(f.first), f.second) << f.first;
        for (const auto& p : c.gone) EXPECT_FALSE(fs::exists(m_root.Path() + p)) << p;
        for (const auto& p : c.mode777) EXPECT_EQ(ModeOf(m_root.Path() + p), 0777u) << p;
        EXPECT_EQ(RegistryRows(), c.rows);
        for (const auto& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_NE(log.find("---- Param download startup ----"), std::string::npos);
        EXPECT_FALSE(fs::exists(m_root.Afc("DownloadTmp/stale")));                // emptied at the start
        EXPECT_NE(log.find("CloseFtpConnection()-["), std::string::npos) << log;  // the main connection
        EXPECT_EQ(log.find("cancelled"), std::string::npos);
        for (const auto& f : c.serverFiles) fs::remove(m_paramDir + "/" + f.first);
    }
}

TEST_F(ParamUpdateRunTest, ASecondRunWhileTheFirstWaitsIsCancelled) {
    ServerList("0301,20240501.01,PRM.0301,,false,\n");
    ServerFile("PRM.0301", "new");
    CParamDownloadGz download(&m_log, nullptr);
    NewLog();
    Run(download, [&] {
        std::thread second([&] { EXPECT_EQ(download.StartServerParamUpdateProc(), -1); });
        second.join();
    });

    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "bIsUpdateStart is true, this call cancelled."), 1u) << log;
    EXPECT_EQ(Count(log, "---- Param download startup ----"), 1u);
    EXPECT_EQ(PostedCodes(), kTookEffect);
    ExpectRestart(true, log);
    EXPECT_EQ(m_root.ReadFile("/data/Afc/Config/PRM.0301"), "new");
    // Once it ended, the next run starts.
    ServerList("#nothing\n");
    Run(download);
    EXPECT_EQ(Count(NewLog(), "---- Param download startup ----"), 1u);
}

TEST_F(ParamUpdateRunTest, HostileInputStaysInTheDataAreaAndIsRecordedNowhere) {
    const std::string outside = m_root.Path() + "/outside";
    fs::create_directories(outside);
    const std::string pwned = m_root.Path() + "/pwned";
    const struct {
        const char* name;
        std::string line;
        std::string archive;
        std::string refusal;
    } cases[] = {
        {"a shell command as file name", "0301,20240501.01,a;touch " + pwned + ",,false,\n", "",
         "fileName [a;touch " + pwned + "] refused"},
        {"a member that climbs out", "0302,20240501.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n",
         TarGz({{"ok.prm", '0', "fine", ""}, {"../x", '0', "climbed", ""}}),
         "member [../x] leaves its folder"},
        {"an absolute member", "0302,20240501.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n",
         TarGz({{"ok.prm", '0', "fine", ""}, {outside + "/abs.prm", '0', "absolute", ""}}),
         "member [" + outside + "/abs.prm] leaves its folder"},
        {"a symbolic link to /etc", "0302,20240501.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n",
         TarGz({{"ok.prm", '0', "fine", ""}, {"etc", '2', "", "/etc"}}),
         "[etc] is not a plain file or folder"},
        {"a file through a symbolic link", "0302,20240501.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n",
         TarGz({{"ok.prm", '0', "fine", ""}, {"lnk", '2', "", outside}, {"lnk/pwned", '0', "through", ""}}),
         "archive [PRM.0302.tgz] refused"},
        {"a hard link", "0302,20240501.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n",
         TarGz({{"ok.prm", '0', "fine", ""}, {"hard", '1', "", "ok.prm"}}),
         "] is not a plain file or folder"},
    };
    CParamDownloadGz download(&m_log, nullptr);
    Registry({{"0302", "20240101.01"}});
    const auto before = RegistryRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rewind();
        ServerList(c.line);
        if (!c.archive.empty()) ServerFile("PRM.0302.tgz", c.archive);
        NewLog();
        PostedCodes();
        Run(download);
        const std::string log = NewLog();
        EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
        EXPECT_EQ(RegistryRows(), before);
        EXPECT_FALSE(fs::exists(pwned));
        EXPECT_TRUE(NamesIn(outside).empty());
        EXPECT_FALSE(fs::exists(m_root.Afc("x")));
        EXPECT_FALSE(fs::exists(m_root.Afc("DownloadTmp/x")));
        EXPECT_TRUE(NamesIn(m_root.Afc("tpu/parameter")).empty());  // not even the harmless member
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore);
        const std::vector<int> posts =
            c.archive.empty() ? std::vector<int>() : std::vector<int>{MSG_MODE_PROCESS};
        EXPECT_EQ(PostedCodes(), posts);
        ExpectRestart(false, log);
        // Only the downloaded archive is left; the unpacking folder is gone.
        for (const std::string& name : NamesIn(m_root.Afc("DownloadTmp")))
            EXPECT_TRUE(name == kVersionListName || name == "PRM.0302.tgz") << name;
    }
    EXPECT_FALSE(fs::exists("/etc/pwned"));

    // An entry filled by other means is held to the same names and folders.
    VUR_ParaVerDiff53 entry;
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240501.01", "../../pwned"));
    snprintf(entry.ParaTargetDir, sizeof entry.ParaTargetDir, "/data/Afc/Config/");
    EXPECT_EQ(download.EffectiveParam(&entry), EINVAL);
    ASSERT_TRUE(SaveServerVersionIntoDiff53(&entry, "0301", "20240501.01", "PRM.0301"));
    snprintf(entry.ParaTargetDir, sizeof entry.ParaTargetDir, "/etc");
    EXPECT_EQ(download.EffectiveParam(&entry), EINVAL);
}

TEST_F(ParamUpdateRunTest, FailuresKeepTheOldStateAndLiftThePause) {
    const struct {
        const char* name;
        std::string list;
        Pairs serverFiles;
        Pairs localFiles;  // "/data/Afc/..." written before the run
        bool serverDown;
        std::vector<int> posts;
        Pairs filesAfter;
        std::vector<std::string> logged;
    } cases[] = {
        {"the only file missing on the server",
         "0301,20240501.01,PRM.0301,,false,\n",
         {},
         {},
         false,
         {},
         {},
         {"参数组件[PRM.0301]下载失败", "none of 1 files downloaded, the service goes on"}},
        {"a corrupt archive",
         "0301,20240501.01,PRM.0301.tgz,/data/Afc/tpu/parameter,true,\n",
         {{"PRM.0301.tgz", "\x1f\x8b not really an archive"}},
         {{"/data/Afc/tpu/parameter/a.prm", "old"}},
         false,
         {MSG_MODE_PROCESS},
         {{"/data/Afc/tpu/parameter/a.prm", "old"}},
         {"archive [PRM.0301.tgz] refused: [tar -tzf] gave [2]",
          "nothing installed, service state back to [263]"}},
        {"an archive folder where the target holds a file",
         "0301,20240501.01,PRM.0301.tgz,/data/Afc/tpu/parameter,true,\n",
         {{"PRM.0301.tgz",
           TarGz({{"a.prm", '0', "new", ""}, {"conf", '5', "", ""}, {"conf/c.prm", '0', "c", ""}})}},
         {{"/data/Afc/tpu/parameter/a.prm", "old"}, {"/data/Afc/tpu/parameter/conf", "a file"}},
         false,
         {MSG_MODE_PROCESS},
         {{"/data/Afc/tpu/parameter/a.prm", "old"}, {"/data/Afc/tpu/parameter/conf", "a file"}},
         {"[conf] is not a plain file or folder, or meets the other kind in the target folder"}},
        // Last: the server stays down.
        {"the server down",
         "0301,20240501.01,PRM.0301,,false,\n",
         {{"PRM.0301", "new"}},
         {},
         true,
         {},
         {},
         {"Change Server Path [/4401/param] Error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rewind();
        Registry({{"0301", "20240101.01"}});
        const auto before = RegistryRows();
        ServerList(c.list);
        for (const auto& f : c.serverFiles) ServerFile(f.first, f.second);
        for (const auto& f : c.localFiles) m_root.WriteFile(f.first, f.second);
        CParamDownloadGz download(&m_log, nullptr);
        if (c.serverDown) m_server->Stop();
        NewLog();
        PostedCodes();
        Run(download);
        const std::string log = NewLog();
        for (const auto& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(PostedCodes(), c.posts);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore);
        EXPECT_EQ(RegistryRows(), before);
        ExpectRestart(false, log);
        for (const auto& f : c.filesAfter) EXPECT_EQ(m_root.ReadFile(f.first), f.second) << f.first;
        EXPECT_FALSE(fs::exists(m_root.Afc("tpu/parameter/conf/c.prm")));
        for (const auto& f : c.serverFiles) fs::remove(m_paramDir + "/" + f.first);
    }
}

TEST_F(ParamUpdateRunTest, APauseSetAnewMeanwhileIsLeftAlone) {
    ServerList("0301,20240501.01,PRM.0301.tgz,/data/Afc/tpu/parameter,true,\n");
    ServerFile("PRM.0301.tgz", "not an archive");
    CParamDownloadGz download(&m_log, nullptr);
    NewLog();
    // Another process ends the run meanwhile.
    Run(download, [] { g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, 0x104); });
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), 0x104);
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
    EXPECT_NE(NewLog().find("nothing installed; service state set to [260] meanwhile, kept"),
              std::string::npos);
}

TEST_F(ParamUpdateRunTest, InstallReplacesOldFilesWholeAndAFailedCopyIsNotRecorded) {
    m_root.WriteFile("/data/Afc/SoftUpdate/currentversion/PRM.0301", "old content of 0301");
    m_root.WriteFile("/data/Afc/blocked", "a file where a folder should be");
    ServerList(
        "0302,20240501.02,PRM.0302,/data/Afc/blocked/param,false,\n"
        "0301,20240501.01,PRM.0301,/data/Afc/SoftUpdate/currentversion,false,\n");
    ServerFile("PRM.0301", "new");
    ServerFile("PRM.0302", "never installed");
    Registry({{"0301", "20240101.01"}, {"0302", "20240101.02"}});
    CParamDownloadGz download(&m_log, nullptr);
    NewLog();
    Run(download);
    const std::string log = NewLog();
    EXPECT_EQ(m_root.ReadFile("/data/Afc/SoftUpdate/currentversion/PRM.0301"), "new");
    EXPECT_EQ(NamesIn(m_root.Afc("SoftUpdate/currentversion")), std::vector<std::string>{"PRM.0301"});
    EXPECT_EQ(m_root.ReadFile("/data/Afc/blocked"), "a file where a folder should be");
    EXPECT_NE(log.find("System [mkdir -p /data/Afc/blocked/param], iRet = [" + std::to_string(ENOTDIR) + "]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("System [cp -f /data/Afc/DownloadTmp//PRM.0302 /data/Afc/blocked/param/], iRet = [" +
                       std::to_string(ENOTDIR) + "]"),
              std::string::npos)
        << log;
    EXPECT_EQ(RegistryRows(), (std::vector<std::vector<std::string>>{
                                  {"0301", "20240501.01", "/data/Afc/SoftUpdate/currentversion", "PRM.0301"},
                                  {"0302", "20240101.02", "<null>", "<null>"}}));
    // The restart is only recorded here: the installed file takes effect and the pause is lifted.
    EXPECT_EQ(PostedCodes(), kTookEffect);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore);
    ExpectRestart(true, log);
}

TEST_F(ParamUpdateRunTest, TheDevicesOwnTarUnpacksWhenItIsThere) {
    const std::string calls = m_root.Afc("Run/tar.calls");
    m_root.WriteFile("/data/Afc/Run/tar", "#!/bin/sh\necho \"$@\" >> '" + calls + "'\nexec tar \"$@\"\n");
    ASSERT_EQ(chmod(m_root.Afc("Run/tar").c_str(), 0755), 0);
    ServerList("0302,20240601.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n");
    ServerFile("PRM.0302.tgz", TarGz({{"a.prm", '0', "unpacked", ""}}));
    CParamDownloadGz download(&m_log, nullptr);
    Run(download);
    EXPECT_EQ(m_root.ReadFile("/data/Afc/tpu/parameter/a.prm"), "unpacked");
    const std::string archive = m_root.Afc("DownloadTmp/PRM.0302.tgz");
    const std::string used = ReadWholeFile(calls);
    EXPECT_EQ(used.find("-tzf " + archive + "\n"), 0u) << used;
    EXPECT_NE(used.find("-xzf " + archive + " -C " + m_root.Afc("DownloadTmp/.unpack.")), std::string::npos)
        << used;
}

namespace {

// The step a test makes fail: the nth "rename" into a folder, with an errno.
struct RenameFault {
    std::string folder;
    int nth = 0;
    int err = 0;
    int seen = 0;
};
RenameFault* g_pRenameFault = nullptr;

// Counts the renames that put a file in place under the folder (not those of a working folder).
int FailNthRename(const char* step, const std::string& path) {
    RenameFault& f = *g_pRenameFault;
    if (strcmp(step, "rename") != 0 || path.rfind(f.folder + "/", 0) != 0 ||
        path.find("/.param-install/") != std::string::npos)
        return 0;
    return ++f.seen == f.nth ? f.err : 0;
}

const char* const kJournal = "/data/Afc/Run/param-install.journal";

}  // namespace

// An install that fails part-way leaves every old file whole and nothing recorded; the pause is lifted
// as after a run that changed nothing.
TEST_F(ParamUpdateRunTest, AFailedInstallLeavesEveryOldFileAndTheRegistryAsTheyWere) {
    const std::string dir = "/data/Afc/tpu/parameter";
    const Pairs oldFiles = {{"a.prm", "old a"}, {"b.prm", "old b"}, {"c.prm", "old c"}};
    const struct {
        const char* name;
        std::string line;
        std::string serverFile;
        std::string content;
        int nthRename;  // into the target folder; 0: none fails
        bool refuseRecord;
        std::string logged;
    } cases[] = {
        {"an archive whose second rename fails",
         "0302,20240601.01,PRM.0302.tgz," + dir + ",true,\n", "PRM.0302.tgz",
         TarGz({{"a.prm", '0', "new a", ""}, {"b.prm", '0', "new b", ""}, {"c.prm", '0', "new c", ""}}), 2,
         false, "archive [PRM.0302.tgz] not installed, the old files stay, errno=28"},
        {"an archive with a new folder whose last rename fails",
         "0302,20240601.01,PRM.0302.tgz," + dir + ",true,\n", "PRM.0302.tgz",
         TarGz({{"a.prm", '0', "new a", ""}, {"sub", '5', "", ""}, {"sub/d.prm", '0', "new d", ""}}), 2, false,
         "[sub/d.prm] not put in place, errno=28"},
        {"a plain file whose rename fails", "0302,20240601.01,b.prm," + dir + ",false,\n", "b.prm", "new b", 1,
         false, "System [cp -f /data/Afc/DownloadTmp//b.prm " + dir + "/], iRet = [28],errno=28."},
        {"an archive whose record is refused", "0302,20240601.01,PRM.0302.tgz," + dir + ",true,\n",
         "PRM.0302.tgz",
         TarGz({{"a.prm", '0', "new a", ""}, {"b.prm", '0', "new b", ""}, {"c.prm", '0', "new c", ""}}), 0, true,
         "更新数据库失败，错误描述为: refused"},
    };
    CParamDownloadGz download(&m_log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rewind();
        Registry({{"0302", "20240101.01"}});
        const auto before = RegistryRows();
        fs::remove_all(m_root.Afc("tpu/parameter"));
        for (const auto& f : oldFiles) m_root.WriteFile(dir + "/" + f.first, f.second);
        ServerList(c.line);
        ServerFile(c.serverFile, c.content);
        if (c.refuseRecord)
            Exec("create trigger refuse_insert before insert on PARAM_VERSION_CURRENT begin select "
                 "raise(abort, 'refused'); end;");
        RenameFault fault{m_root.Afc("tpu/parameter"), c.nthRename, ENOSPC, 0};
        g_pRenameFault = &fault;
        if (c.nthRename > 0) platform::SetFileStepFault(&FailNthRename);
        NewLog();
        PostedCodes();
        Run(download);
        platform::SetFileStepFault(nullptr);
        if (c.refuseRecord) Exec("drop trigger refuse_insert;");
        const std::string log = NewLog();

        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(NamesIn(m_root.Afc("tpu/parameter")), (std::vector<std::string>{"a.prm", "b.prm", "c.prm"}));
        for (const auto& f : oldFiles) EXPECT_EQ(m_root.ReadFile(dir + "/" + f.first), f.second) << f.first;
        EXPECT_EQ(RegistryRows(), before);
        EXPECT_FALSE(fs::exists(m_root.Path() + kJournal));
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore);
        EXPECT_EQ(PostedCodes(), (std::vector<int>{MSG_MODE_PROCESS}));
        EXPECT_NE(log.find("nothing installed, service state back to [263]"), std::string::npos) << log;
        ExpectRestart(false, log);
        fs::remove(m_paramDir + "/" + c.serverFile);
    }
}

namespace {

// The steps a test makes fail in the install cases below.
struct InstallFaults {
    int linkErr = 0;     // every "link" (a second name for an old file)
    std::string folder;  // renames into this folder, not those inside its working folder...
    int fromRename = 0;  // ...from the nth one (0: none)...
    int toRename = 0;    // ...to the nth one (0: every one after it)...
    int renameErr = 0;   // ...fail with this errno
    int renamesSeen = 0;
    std::string removePath;  // the removal of this file...
    int removeErr = 0;       // ...fails with this errno
};
InstallFaults* g_pInstallFaults = nullptr;

int FailInstallSteps(const char* step, const std::string& path) {
    InstallFaults& f = *g_pInstallFaults;
    if (strcmp(step, "link") == 0) return f.linkErr;
    if (strcmp(step, "remove") == 0) return path == f.removePath ? f.removeErr : 0;
    if (strcmp(step, "rename") != 0 || f.fromRename == 0 || path.rfind(f.folder + "/", 0) != 0 ||
        path.find("/.param-install/") != std::string::npos)
        return 0;
    ++f.renamesSeen;
    return f.renamesSeen >= f.fromRename && (f.toRename == 0 || f.renamesSeen <= f.toRename) ? f.renameErr
                                                                                             : 0;
}

// The line of the log that holds the text, or "".
std::string LineWith(const std::string& log, const std::string& text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return std::string();
    const size_t begin = log.rfind('\n', at) + 1;
    return log.substr(begin, log.find('\n', at) - begin);
}

}  // namespace

// What an install leaves besides the content: a replaced plain file keeps its mode and owner (cp -f
// writes into it), an archive's members take the archive's modes and the top-level entries 0777 (tar,
// then chmod 777 *), a link is written through, and a file system without hard links installs as well.
// When the old files cannot be put back after a failure, the gate stays paused until a later run
// settles the install; that run returns the gate to the state from before the first pause.
TEST_F(ParamUpdateRunTest, InstallsKeepWhatTheOldInstallKept) {
    const std::string dir = "/data/Afc/tpu/parameter";
    const std::string abs = m_root.Afc("tpu/parameter");
    const std::string plain = "0302,20240601.01,b.prm," + dir + ",false,\n";
    const std::string zipped = "0302,20240601.01,PRM.0302.tgz," + dir + ",true,\n";
    const std::string archive = TarGz({{"a.prm", '0', "new a", "", 0640},
                                       {"b.prm", '0', "new b", "", 0600},
                                       {"sub", '5', "", "", 0750},
                                       {"sub/c.prm", '0', "new c", "", 0640, 1234},
                                       {"sub/inner", '5', "", "", 0700},
                                       {"sub/inner/d.prm", '0', "new d", "", 0604}});
    const bool bRoot = geteuid() == 0;
    struct Expected {
        std::string path;  // under the data root
        std::string content;
        mode_t mode;
        uid_t owner;  // checked when the test runs as root; 0: not checked
    };
    const struct {
        const char* name;
        std::string line;
        std::string serverFile;
        std::string content;
        std::function<void()> before;  // the target folder as the device has it
        InstallFaults faults;
        bool installed;
        std::vector<Expected> after;
        std::string logged;  // at error level when installed is false
    } cases[] = {
        {"a 0755 file replaced",
         plain,
         "b.prm",
         "new b",
         [&] {
             m_root.WriteFile(dir + "/b.prm", "old b");
             chmod((abs + "/b.prm").c_str(), 0755);
             if (bRoot && chown((abs + "/b.prm").c_str(), 1234, 1234) != 0) ADD_FAILURE();
         },
         {},
         true,
         {{dir + "/b.prm", "new b", 0755, 1234}},
         ""},
        {"a 0600 file replaced",
         plain,
         "b.prm",
         "new b",
         [&] {
             m_root.WriteFile(dir + "/b.prm", "old b");
             chmod((abs + "/b.prm").c_str(), 0600);
         },
         {},
         true,
         {{dir + "/b.prm", "new b", 0600, 0}},
         ""},
        {"an archive's members take the archive's modes, the top level 0777",
         zipped,
         "PRM.0302.tgz",
         archive,
         [&] {
             m_root.WriteFile(dir + "/sub/c.prm", "old c");
             chmod((abs + "/sub/c.prm").c_str(), 0755);
             m_root.WriteFile(dir + "/b.prm", "old b");
         },
         {},
         true,
         {{dir + "/a.prm", "new a", 0777, 0},
          {dir + "/b.prm", "new b", 0777, 0},
          {dir + "/sub/c.prm", "new c", 0640, 1234},
          {dir + "/sub/inner/d.prm", "new d", 0604, 0}},
         ""},
        {"a link is written through and stays",
         plain,
         "b.prm",
         "new b",
         [&] {
             m_root.WriteFile("/data/Afc/shared/b.prm", "old b");
             chmod(m_root.Afc("shared/b.prm").c_str(), 0755);
             fs::create_directories(abs);
             fs::create_symlink("../../shared/b.prm", abs + "/b.prm");
         },
         {},
         true,
         {{"/data/Afc/shared/b.prm", "new b", 0755, 0}},
         ""},
        {"an archive member replaces a link, as tar does",
         zipped,
         "PRM.0302.tgz",
         archive,
         [&] {
             m_root.WriteFile("/data/Afc/shared/b.prm", "shared b");
             fs::create_directories(abs);
             fs::create_symlink("../../shared/b.prm", abs + "/b.prm");
         },
         {},
         true,
         {{dir + "/b.prm", "new b", 0777, 0}, {"/data/Afc/shared/b.prm", "shared b", 0644, 0}},
         ""},
        {"a link out of the data area is refused",
         plain,
         "b.prm",
         "new b",
         [&] {
             m_root.WriteFile("elsewhere/b.prm", "old b");
             fs::create_directories(abs);
             fs::create_symlink(m_root.Path() + "/elsewhere/b.prm", abs + "/b.prm");
         },
         {},
         false,
         {{"elsewhere/b.prm", "old b", 0644, 0}},
         "[" + dir + "/b.prm] is a symbolic link out of the data area"},
        {"a link that leads nowhere is refused",
         plain,
         "b.prm",
         "new b",
         [&] {
             fs::create_directories(abs);
             fs::create_symlink("missing.prm", abs + "/b.prm");
         },
         {},
         false,
         {},
         "[" + dir + "/b.prm] is a symbolic link that leads nowhere"},
        {"a plain file without hard links",
         plain,
         "b.prm",
         "new b",
         [&] {
             m_root.WriteFile(dir + "/b.prm", "old b");
             chmod((abs + "/b.prm").c_str(), 0755);
         },
         {EPERM, "", 0, 0, 0, 0, "", 0},
         true,
         {{dir + "/b.prm", "new b", 0755, 0}},
         ""},
        {"an archive without hard links",
         zipped,
         "PRM.0302.tgz",
         archive,
         [&] {
             m_root.WriteFile(dir + "/a.prm", "old a");
             m_root.WriteFile(dir + "/b.prm", "old b");
         },
         {EPERM, "", 0, 0, 0, 0, "", 0},
         true,
         {{dir + "/a.prm", "new a", 0777, 0}, {dir + "/b.prm", "new b", 0777, 0}},
         ""},
        {"an archive without hard links whose second rename fails",
         zipped,
         "PRM.0302.tgz",
         archive,
         [&] {
             m_root.WriteFile(dir + "/a.prm", "old a");
             m_root.WriteFile(dir + "/b.prm", "old b");
             chmod((abs + "/b.prm").c_str(), 0700);
         },
         {EPERM, abs, 2, 2, ENOSPC, 0, "", 0},
         false,
         {{dir + "/a.prm", "old a", 0644, 0}, {dir + "/b.prm", "old b", 0700, 0}},
         "archive [PRM.0302.tgz] not installed, the old files stay, errno=28"},
    };
    CParamDownloadGz download(&m_log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewInstallCase(abs);
        fs::remove_all(m_root.Afc("shared"));
        fs::remove_all(m_root.Path() + "/elsewhere");
        c.before();
        ServerList(c.line);
        ServerFile(c.serverFile, c.content);
        InstallFaults faults = c.faults;
        g_pInstallFaults = &faults;
        const std::string log = RunFaulted(download, &FailInstallSteps);

        EXPECT_EQ(RegistryRows()[0][1], c.installed ? "20240601.01" : "20240101.01") << log;
        for (const Expected& e : c.after) {
            SCOPED_TRACE(e.path);
            const std::string path = e.path[0] == '/' ? m_root.Path() + e.path : m_root.Path() + "/" + e.path;
            EXPECT_EQ(ReadWholeFile(path), e.content);
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, e.mode);
            if (bRoot && e.owner != 0) {
                EXPECT_EQ(st.st_uid, e.owner);
            }
        }
        if (fs::is_symlink(fs::symlink_status(abs + "/b.prm")) && !c.installed) {
            EXPECT_EQ(NamesIn(abs), std::vector<std::string>{"b.prm"});
        }
        if (fs::exists(abs + "/sub/inner")) {
            EXPECT_EQ(ModeOf(abs + "/sub/inner"), 0700u);
        }
        if (std::string(c.name) == "a link is written through and stays") {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(abs + "/b.prm")));
            EXPECT_EQ(fs::read_symlink(abs + "/b.prm"), "../../shared/b.prm");
        }
        if (!c.installed) {
            EXPECT_NE(LineWith(log, c.logged).find("ERROR"), std::string::npos) << c.logged << "\n" << log;
        }
        EXPECT_FALSE(fs::exists(m_root.Path() + kJournal));
        EXPECT_FALSE(fs::exists(abs + "/.param-install"));
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore);
        const std::vector<int> posts =
            c.installed ? kTookEffect : std::vector<int>{MSG_MODE_PROCESS};
        EXPECT_EQ(PostedCodes(), posts);
        ExpectRestart(c.installed, log);
        fs::remove(m_paramDir + "/" + c.serverFile);
    }
}

// The old files cannot be put back after a failed install (the renames back fail as well): the
// install stays open and the gate paused, said at error level, also after a start that cannot settle
// it; the next run settles it and returns the gate to the state from before the first pause, whether
// it installs something or not.
TEST_F(ParamUpdateRunTest, AnInstallLeftOpenKeepsTheGatePausedUntilARunSettlesIt) {
    const std::string dir = "/data/Afc/tpu/parameter";
    const std::string abs = m_root.Afc("tpu/parameter");
    const std::string line = "0302,20240601.01,PRM.0302.tgz," + dir + ",true,\n";
    const std::string archive =
        TarGz({{"a.prm", '0', "new a", ""}, {"b.prm", '0', "new b", ""}, {"c.prm", '0', "new c", ""}});
    // The second rename into the folder fails, and so does every one after it (the undo's too).
    InstallFaults undoFails;
    undoFails.folder = abs;
    undoFails.fromRename = 2;
    undoFails.renameErr = EIO;
    // The install is recorded, but its journal cannot be removed.
    InstallFaults journalStays;
    journalStays.removePath = m_root.Path() + kJournal;
    journalStays.removeErr = EIO;
    const std::vector<int> kEffectAndResume = {MSG_PARAM_MOVEMENT_FINISH, MSG_MODE_PROCESS};
    const struct {
        const char* name;
        InstallFaults faults;
        bool recorded;         // by the first run
        std::string nextList;  // the version list of the run after it
        bool installed;        // at the end
        std::vector<int> nextPosts;
    } cases[] = {
        {"the undo fails, the next run installs", undoFails, false, line, true, kTookEffect},
        {"the undo fails, the next run finds nothing to install",
         undoFails,
         false,
         "#nothing new\n",
         false,
         {MSG_MODE_PROCESS}},
        {"the record's journal stays, the next run finds nothing to install", journalStays, true,
         "#nothing new\n", true, kEffectAndResume},
    };
    CParamDownloadGz download(&m_log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewInstallCase(abs);
        for (const char* name : {"a.prm", "b.prm", "c.prm"}) m_root.WriteFile(dir + "/" + name, "old");
        ServerList(line);
        ServerFile("PRM.0302.tgz", archive);

        InstallFaults faults = c.faults;
        g_pInstallFaults = &faults;
        std::string log = RunFaulted(download, &FailInstallSteps);
        EXPECT_EQ(log.find("the old files stay"), std::string::npos) << log;
        EXPECT_EQ(log.find("service state back to"), std::string::npos) << log;
        EXPECT_NE(LineWith(log, "left open, the service stays paused").find("ERROR"), std::string::npos)
            << log;
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
        EXPECT_TRUE(fs::exists(m_root.Path() + kJournal));
        EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
        EXPECT_EQ(RegistryRows()[0][1], c.recorded ? "20240601.01" : "20240101.01");
        ExpectRestart(c.recorded, log);

        // A start while the install still cannot be settled: the gate starts paused, and says why.
        Rewind();
        faults = c.faults;
        platform::SetFileStepFault(&FailInstallSteps);
        EXPECT_EQ(RecoverParamInstall(&m_log), -1);
        platform::SetFileStepFault(nullptr);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
        EXPECT_NE(LineWith(NewLog(), "left open, the service stays paused").find("ERROR"), std::string::npos);
        EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS}) << "the start's pause is calculated";

        // The station starts the service meanwhile; a run that still finds the install open pauses it
        // again, and has the mode calculated, which stops the readers.
        Rewind();
        faults = c.faults;
        platform::SetFileStepFault(&FailInstallSteps);
        Run(download);
        platform::SetFileStepFault(nullptr);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
        EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
        NewLog();

        // The next run.
        ServerList(c.nextList);
        Run(download);
        log = NewLog();
        EXPECT_FALSE(fs::exists(m_root.Path() + kJournal));
        EXPECT_FALSE(fs::exists(abs + "/.param-install"));
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore) << log;
        EXPECT_EQ(RegistryRows()[0][1], c.installed ? "20240601.01" : "20240101.01");
        for (const char* name : {"a.prm", "b.prm", "c.prm"})
            EXPECT_EQ(m_root.ReadFile(dir + "/" + name),
                      c.installed ? "new " + std::string(1, name[0]) : "old");
        EXPECT_EQ(PostedCodes(), c.nextPosts);
        ExpectRestart(c.installed && !c.recorded, log);
        fs::remove(m_paramDir + "/PRM.0302.tgz");
    }
}

// Listings of an archive install that cannot be opened or end on an error: the unpacked archive's is no
// archive without members (refused, the old files stay); the target folder's, listed for the modes of
// the new files, leaves the install open until a later run settles it; the download folder's, emptied
// at the start of a run, is said at error level and the run goes on (its downloads are written anew).
namespace {

struct ListingFault {
    const char* step;   // "opendir" or "readdir"
    std::string where;  // the folder (opendir) or the name's path (readdir) it takes, by its beginning...
    bool exact;         // ...or the folder itself, with or without the closing "/"
    int err;
};
const ListingFault* g_pListingFault = nullptr;

int FailListing(const char* step, const std::string& path) {
    const ListingFault& f = *g_pListingFault;
    if (strcmp(step, f.step) != 0) return 0;
    const bool bAt =
        f.exact ? path == f.where || path == f.where + "/" : path.compare(0, f.where.size(), f.where) == 0;
    return bAt ? f.err : 0;
}

}  // namespace

TEST_F(ParamUpdateRunTest, AnInstallsListingThatFailsIsNeverAnEmptyFolder) {
    const std::string dir = "/data/Afc/tpu/parameter";
    const std::string abs = m_root.Afc("tpu/parameter");
    const std::string unpacked = m_root.Afc("DownloadTmp/.unpack.");
    const std::string line = "0302,20240601.01,PRM.0302.tgz," + dir + ",true,\n";
    const std::string archive = TarGz({{"a.prm", '0', "new a", "", 0640},
                                       {"sub", '5', "", "", 0750},
                                       {"sub/c.prm", '0', "new c", "", 0640}});
    enum Outcome { REFUSED, LEFT_OPEN, INSTALLED };
    const struct {
        const char* name;
        ListingFault fault;
        Outcome outcome;
        std::string logged;  // at error level
    } cases[] = {
        {"the unpacked archive cannot be opened",
         {"opendir", unpacked, false, EMFILE},
         REFUSED,
         "unpacked folder unreadable, errno=24"},
        {"a folder of the unpacked archive ends on an error",
         {"readdir", unpacked, false, EIO},
         REFUSED,
         "unpacked folder unreadable, errno=5"},
        {"the target folder cannot be opened for the modes",
         {"opendir", abs, true, EMFILE},
         LEFT_OPEN,
         "folder not listed for its modes, errno=24, kept for the next start"},
        {"the target folder's listing ends on an error",
         {"readdir", abs + "/", false, EIO},
         LEFT_OPEN,
         "folder not listed for its modes, errno=5, kept for the next start"},
        {"the download folder cannot be opened",
         {"opendir", m_root.Afc("DownloadTmp"), true, EMFILE},
         INSTALLED,
         "not listed whole, files of an earlier run may stay, errno=24"},
    };
    CParamDownloadGz download(&m_log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewInstallCase(abs);
        m_root.WriteFile(dir + "/a.prm", "old a");
        chmod((abs + "/a.prm").c_str(), 0644);
        ServerList(line);
        ServerFile("PRM.0302.tgz", archive);
        g_pListingFault = &c.fault;
        std::string log = RunFaulted(download, &FailListing);
        EXPECT_NE(LineWith(log, c.logged).find("ERROR"), std::string::npos) << c.logged << "\n" << log;
        EXPECT_EQ(RegistryRows()[0][1], c.outcome == REFUSED ? "20240101.01" : "20240601.01");
        EXPECT_EQ(m_root.ReadFile(dir + "/a.prm"), c.outcome == REFUSED ? "old a" : "new a");
        EXPECT_EQ(fs::exists(m_root.Path() + kJournal), c.outcome == LEFT_OPEN);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE),
                  c.outcome == LEFT_OPEN ? PAUSE_SERVICE : kServiceBefore);
        if (c.outcome == INSTALLED) {
            EXPECT_EQ(ModeOf(abs + "/a.prm"), 0777u);
        }
        ExpectRestart(c.outcome != REFUSED, log);
        if (c.outcome == LEFT_OPEN) {
            // The next run settles it: the modes are set and the gate is back as it was.
            ServerList("#nothing new\n");
            Run(download);
            log = NewLog();
            EXPECT_FALSE(fs::exists(m_root.Path() + kJournal));
            EXPECT_EQ(ModeOf(abs + "/a.prm"), 0777u);
            EXPECT_EQ(ModeOf(abs + "/sub"), 0777u);
            EXPECT_EQ(m_root.ReadFile(dir + "/sub/c.prm"), "new c");
            EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore) << log;
            ExpectRestart(false, log);
        }
        PostedCodes();
        fs::remove(m_paramDir + "/PRM.0302.tgz");
    }
}

// The process killed (SIGKILL) before each step of an archive install and its record, then started
// again: the target folder holds every old file or every new one, and the registry says which; with
// hard links and without them.
TEST_F(ParamDownloadTest, AnInstallKilledAtAnyStepIsWholeAfterTheNextStart) {
    const std::string dir = "/data/Afc/tpu/parameter";
    const std::string archive = TarGz({{"a.prm", '0', "new a", ""},
                                       {"b.prm", '0', "new b", ""},
                                       {"sub", '5', "", ""},
                                       {"sub/c.prm", '0', "new c", ""}});
    const std::vector<std::pair<std::string, std::string>> oldTree = {{"a.prm", "old a"},
                                                                      {"b.prm", "old b"},
                                                                      {"x.prm", "untouched"}};
    const std::vector<std::pair<std::string, std::string>> newTree = {
        {"a.prm", "new a"}, {"b.prm", "new b"}, {"sub", ""}, {"sub/c.prm", "new c"}, {"x.prm", "untouched"}};
    // The target folder as (relative name, content), folders with empty content.
    auto tree = [&] {
        std::vector<std::pair<std::string, std::string>> out;
        const std::string base = m_root.Afc("tpu/parameter");
        std::error_code ec;
        for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string rel = it->path().lexically_relative(base).string();
            out.emplace_back(rel, it->is_directory() ? "" : ReadWholeFile(it->path().string()));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    auto version = [&] {
        const auto rows = Rows("select innerversion from PARAM_VERSION_CURRENT where paramid = '0302';");
        return rows.size() == 1 ? rows[0][0] : std::string("rows: ") + std::to_string(rows.size());
    };

    static int s_iKillAt = 0;
    static int s_iStep = 0;
    // Also where the file system has no hard links: the old files are then kept by copies.
    static bool s_bNoLinks = false;
    for (const bool bNoLinks : {false, true}) {
        SCOPED_TRACE(bNoLinks ? "without hard links" : "with hard links");
        s_bNoLinks = bNoLinks;
        int iOld = 0, iNew = 0;
        bool bCompleted = false;
        for (int iKillAt = 1; !bCompleted && iKillAt < 300; ++iKillAt) {
            SCOPED_TRACE("killed before step " + std::to_string(iKillAt));
            fs::remove_all(m_root.Afc("tpu/parameter"));
            for (const auto& f : oldTree) m_root.WriteFile(dir + "/" + f.first, f.second);
            ASSERT_EQ(chmod(m_root.Afc("tpu/parameter/a.prm").c_str(), 0600), 0);
            m_root.WriteFile("/data/Afc/DownloadTmp/PRM.0302.tgz", archive);
            Registry({{"0302", "20240101.01"}});

            s_iKillAt = iKillAt;
            s_iStep = 0;
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // No log and a connection of its own: nothing of the parent's is carried over.
                platform::SetFileStepObserver([](const char*, const std::string&) {
                    if (++s_iStep == s_iKillAt) kill(getpid(), SIGKILL);
                });
                if (s_bNoLinks) {
                    platform::SetFileStepFault([](const char* step, const std::string&) {
                        return strcmp(step, "link") == 0 ? EPERM : 0;
                    });
                }
                CParamDownloadGz download(nullptr, nullptr);
                VUR_ParaVerDiff53 entry;
                SaveServerVersionIntoDiff53(&entry, "0302", "20240601.01", "PRM.0302.tgz");
                snprintf(entry.ParaTargetDir, sizeof entry.ParaTargetDir, "%s", dir.c_str());
                entry.ParaIsZipped = true;
                const bool bDone =
                    download.EffectiveParam(&entry) == 0 && download.UpdateParamVersion(&entry) == 0;
                _exit(bDone ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            const bool bKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            ASSERT_TRUE(bKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
            bCompleted = !bKilled;

            // The next start.
            EXPECT_EQ(RecoverParamInstall(&m_log), 0);
            const auto now = tree();
            if (version() == "20240601.01") {
                EXPECT_EQ(now, newTree);
                ++iNew;
            } else {
                EXPECT_EQ(version(), "20240101.01");
                EXPECT_EQ(now, oldTree);
                ++iOld;
            }
            EXPECT_FALSE(fs::exists(m_root.Path() + kJournal));
            EXPECT_FALSE(fs::exists(m_root.Afc("tpu/parameter/.param-install")));
            EXPECT_EQ(ModeOf(m_root.Afc("tpu/parameter/x.prm")), version() == "20240601.01" ? 0777u : 0644u);
            EXPECT_EQ(ModeOf(m_root.Afc("tpu/parameter/a.prm")), version() == "20240601.01" ? 0777u : 0600u);
        }
        EXPECT_TRUE(bCompleted);
        EXPECT_GT(iOld, 10);  // the install has many steps before its record...
        EXPECT_GE(iNew, 2);   // ...and some after it
    }
}

// On this build the restart is only recorded; on the device the script may fail. Either way no
// restart comes: that is logged as an error, the installed parameters are loaded here and the gate
// serves again.
TEST_F(ParamUpdateRunTest, ARestartThatDoesNotComeIsLoggedAndTheNewParametersTakeEffectHere) {
    // The sample's gate running parameters with MaxCardTimes 3, and a new version with 7.
    const std::string sample = ReadWholeFile(platform::testing::SourceDir() +
                                             "/config/sample/SoftUpdate/currentversion/PRM.0306.20240501.01");
    ASSERT_EQ(sample.size(), 38u);
    std::string seven = sample;
    seven[11] = 7;  // after the version (7 bytes) and the moment it takes effect (4 bytes)
    CParamAnalysisVev analysis(&m_log, &g_cPubSleDb);
    pstParamAnalysis = &analysis;
    g_StanderPara.SetDb(&g_cPubSleDb);
    const std::string maxCard = "select RunValue from Param_Standard where ParamId = 101;";
    const struct {
        const char* name;
        const char* status;  // AFC_RESTART_STATUS; null: unset
        std::string why;
    } cases[] = {
        {"only recorded", nullptr, "(only recorded, status [0])"},
        {"the script fails", "3", "(only recorded, status [3])"},
    };
    CParamDownloadGz download(&m_log, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rewind();
        Registry({});
        Exec("insert into PARAM_VERSION_CURRENT (paramid, innerversion, savefilepath, savefilename) values "
             "('0306', '20240501.01', '/data/Afc/SoftUpdate/currentversion/', 'PRM.0306.20240501.01');");
        m_root.WriteFile("/data/Afc/SoftUpdate/currentversion/PRM.0306.20240501.01", sample);
        ASSERT_EQ(analysis.ParseParam_SynAfcParamToStandardDb(0x306), 0);
        ASSERT_EQ(Rows(maxCard), (std::vector<std::vector<std::string>>{{"3"}}));
        ServerList("0306,20240601.01,PRM.0306.20240601.01,/data/Afc/SoftUpdate/currentversion/,false,\n"
                   "0302,20240601.01,PRM.0302.tgz,/data/Afc/tpu/parameter,true,\n");
        ServerFile("PRM.0306.20240601.01", seven);
        ServerFile("PRM.0302.tgz", TarGz({{"PRM.0204.00000002.01", '0', "0204:03120415\r\nCRC:00000000", ""}}));
        if (c.status) setenv("AFC_RESTART_STATUS", c.status, 1);
        NewLog();
        PostedCodes();
        Run(download);
        unsetenv("AFC_RESTART_STATUS");
        const std::string log = NewLog();

        const std::string error = "restart [cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;] did not happen " +
                                  c.why + ": 2 installed files take effect without it";
        const size_t at = log.find(error);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.compare(log.rfind('\n', at) + 1, 7, "$ERROR "), 0) << "logged at error level";
        EXPECT_NE(log.find("System [cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;], iRet = [" +
                           std::string(c.status ? c.status : "0") + "]."),
                  std::string::npos);
        // Take-effect for the gate: the ticket module reloads (here), the others are asked to.
        EXPECT_NE(log.find("本次需要升级的参数个数[2]个"), std::string::npos) << log;
        EXPECT_NE(log.find("需要更新的参数[774, 0306, 0]"), std::string::npos) << log;
        EXPECT_NE(log.find("Oper update not ok"), std::string::npos) << log;
        EXPECT_EQ(Rows(maxCard), (std::vector<std::vector<std::string>>{{"7"}}));
        unsigned int uiMaxCard = 0;
        EXPECT_EQ(g_StanderPara.GetStanderParamValue(AG_MAX_CARD_SEMPHORE_NUM, &uiMaxCard), 0);
        EXPECT_EQ(uiMaxCard, 7u);
        EXPECT_EQ(m_root.ReadFile("/data/Afc/SoftUpdate/currentversion/PRM.0306.20240601.01"), seven);
        EXPECT_EQ(m_root.ReadFile("/data/Afc/tpu/parameter/PRM.0204.00000002.01"), "0204:03120415\r\nCRC:00000000");
        EXPECT_NE(log.find("installed parameters loaded without a restart, service state back to [263]"),
                  std::string::npos)
            << log;
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), kServiceBefore);
        // The readers take their parameters on the ticket business thread, then the mode is worked out.
        EXPECT_EQ(PostedCodes(), kTookEffect);
        ExpectRestart(true, log);
        for (const char* f : {"PRM.0306.20240601.01", "PRM.0302.tgz"}) fs::remove(m_paramDir + "/" + f);
    }
    pstParamAnalysis = nullptr;
    g_StanderPara.SetDb(nullptr);
}
