// The worker thread and the batch upload: a real FTP server on loopback (its "transaction" folder is
// the remote folder), real files under a scratch root, the driven clock, and a reader of the ticket
// share queue (module 23).
#include "TicketProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudAGService.h"
#include "CloudAGServiceTesting.h"
#include "FtpTesting.h"
#include "InnerComm.h"
#include "InnerMsgCode.h"
#include "MsgApp.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"

namespace fs = std::filesystem;

namespace {

// Maps a file name to its whole contents, so two Files compare equal only when both the names and
// every byte match.
typedef std::map<std::string, std::string> Files;

// The files of a folder as the tests compare them; printed as names and sizes.
struct Folder {
    // Wraps Files only for printing: the implicit constructor lets a plain Files be compared with
    // a Folder, and a failed comparison prints names and sizes instead of raw bytes.
    Files files;
    Folder(const Files& f = Files()) : files(f) {}
    bool operator==(const Folder& o) const { return files == o.files; }
};
// Prints sizes rather than contents, because a batch here can be up to 70000 bytes that are not
// text.
std::ostream& operator<<(std::ostream& os, const Folder& f) {
    os << "{";
    for (const auto& e : f.files) os << " " << e.first << " (" << e.second.size() << " bytes)";
    return os << " }";
}

const time_t kNow = 1716165000;  // 2024-05-20 08:30:00 in UTC+8
// Bounds every wait in real time; the driven clock decides when duties fall due, and this only
// stops a stuck wait from hanging the run.
const uint64_t kRealMs = platform::testing::kEventWaitMs;  // real-time limit of every wait

// The regular files of a folder, by name (an empty map for a missing folder).
Folder FolderFiles(const std::string& strDir) {
    Files files;
    // A missing folder gives an empty map, so a test can expect Files{} for sended/ before
    // anything has been moved there.
    if (!fs::is_directory(strDir)) return files;
    // symlink_status judges a link by itself and not by its target, so a link to a regular file
    // such as TCDlink is left out of the listing.
    for (const auto& e : fs::directory_iterator(strDir))
        if (fs::is_regular_file(e.symlink_status()))
            files[e.path().filename().string()] = platform::testing::ReadWholeFile(e.path());
    return files;
}

// Bytes of every value, different for each seed.
std::string Batch(int iSeed, size_t nLen) {
    std::string s(nLen, '\0');
    // Byte i is (i*131 + seed*17 + i/256) mod 256. Byte 0 is 17 for seed 1 and 34 for seed 2, so
    // batches with different seeds differ from the first byte. The i>>8 term changes each
    // following block of 256 bytes, so a truncated, shifted or reordered upload cannot compare
    // equal.
    for (size_t i = 0; i < nLen; ++i) s[i] = static_cast<char>((i * 131 + iSeed * 17 + (i >> 8)) & 0xFF);
    return s;
}

int Count(const std::string& strText, const std::string& strWhat) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping hits are counted: "aa"
    // occurs twice in "aaa".
    for (size_t at = strText.find(strWhat); at != std::string::npos; at = strText.find(strWhat, at + 1)) ++n;
    return n;
}

// Keeps only the command code and whether the message was bare, which is all that PostToShare can
// vary.
struct SharePost {
    int iCode;
    bool bBare;  // all parameters 0, no payload
    bool operator==(const SharePost& o) const { return iCode == o.iCode && bBare == o.bBare; }
};
std::ostream& operator<<(std::ostream& os, const SharePost& p) {
    return os << "{0x" << std::hex << p.iCode << std::dec << (p.bBare ? "" : " with parameters") << "}";
}

// Sets up real files, a real loopback FTP server, the driven clock and a reader of module 23, so
// every test runs the worker code against real sockets and folders.
struct TicketWorkerTest : ::testing::Test {
    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CInnerComm m_ShareReader;
    std::unique_ptr<ftp::testing::RealFtpServer> m_Server;
    // TearDown destroys this first, so the worker stops before the server goes away and before the
    // global share endpoint is replaced.
    std::unique_ptr<CTicketProcess> m_pProcess{new CTicketProcess()};
    // Members are initialised in declaration order, and m_Root comes before these, so its Path and
    // Afc are ready when these paths are built.
    std::string m_strServerDir = m_Root.Path() + "/ftproot";
    std::string m_strRemote = m_strServerDir + "/transaction";
    std::string m_strSend = m_Root.Afc("Data/tran_data/send");
    std::string m_strSended = m_Root.Afc("Data/tran_data/sended");
    // A writable copy of the worker's send path, because FtpDirFiles takes a non-const char*. The
    // tests expect files written under this path to appear in m_strSend.
    char m_szSendDir[64] = "/data/Afc/Data/tran_data/send";

    void SetUp() override {
        // The heartbeat goes to the device monitor simulator, which counts it.
        cloudtest::DeviceMonitor().Start();
        ::testing::internal::CaptureStdout();
        // Stdout is captured around this call and then discarded, so whatever the logger prints
        // while it is configured stays out of the test output.
        g_LogOper.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "quorvane",
                                   m_Root.Afc("Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
        ::testing::internal::GetCapturedStdout();
        // A fixed zone of UTC+8 makes every local time derived from kNow the same on every
        // machine.
        setenv("TZ", "CST-8", 1);
        tzset();
        platform::SetWallClock(kNow);
        // The sample spec file supplies all the other parameters; only the FTP address and login
        // are then pointed at the loopback server.
        ASSERT_EQ(g_SpecParam.ParseSpecParam(
                      (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()),
                  0);
        g_SpecParam.SetSpecParamValue(FTP_IP, "127.0.0.1");
        g_SpecParam.SetSpecParamValue(FTP_USER, ftp::testing::RealFtpServer::USER);
        g_SpecParam.SetSpecParamValue(FTP_PWD, ftp::testing::RealFtpServer::PASSWORD);
        MsgInitLock();
        // The global sender and the reader bound as the ticket share module use the same marker
        // key, so everything PostToShare sends reaches SharePosts.
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(m_ShareReader.Init(m_ShareReader.GetKey(INNER_COMM_MARKER_SHARE),
                                     SLE_INNER_MODULE_ID_TICKETSHARE),
                  0);
        // The remote folder is created up front because a missing remote folder is one of the
        // failure cases tested below.
        fs::create_directories(m_strRemote);
        fs::create_directories(m_strSend);
        StartServer();
    }
    void TearDown() override {
        // Destroying the process stops its worker before the server stops, so no upload is still
        // running when the server disappears.
        m_pProcess.reset();  // stops the worker
        if (m_Server) m_Server->Stop();
        unsetenv("AFC_FTP_PORT");
        g_SpecParam.Clear();
        // An unbound endpoint replaces the global, so the next test's Init binds it from scratch.
        g_InnerShareComm = CInnerComm();
    }

    // A server on a fresh port, which the gate is told through AFC_FTP_PORT.
    void StartServer() {
        // The old server is destroyed before a new one starts. The new server gets its own port,
        // which is then exported in place of the old one.
        m_Server.reset();
        m_Server =
            std::make_unique<ftp::testing::RealFtpServer>(m_strServerDir, m_Root.Path() + "/ftpserver.log");
        // If the server does not come up, the failure message carries its log.
        ASSERT_TRUE(m_Server->Up()) << platform::testing::ReadWholeFile(m_Root.Path() + "/ftpserver.log");
        setenv("AFC_FTP_PORT", std::to_string(m_Server->Port()).c_str(), 1);
    }

    // Reads the whole log file again on each call, so it always shows everything written so far.
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log")); }

    // Two card batches and one TCD batch in send/, as the packer leaves them.
    Files PutBatches() {
        // Sizes of 202, 70000 and 1 bytes cover a short file, a file of many transfer blocks and a
        // single byte. Two names are of the TRX kind and one is of the TCD kind.
        const Files batches = {
            {"TRX4401.A001.20240520.501", Batch(1, 202)},
            {"TRX4401.A001.20240520.001", Batch(2, 70000)},
            {"TCD4401.A001.20240520.001", Batch(3, 1)},
        };
        for (const auto& b : batches) m_Root.WriteFile("/data/Afc/Data/tran_data/send/" + b.first, b.second);
        return batches;
    }

    int Upload(const char* pszKind) {
        std::string strKind = pszKind;
        // The result is the number of files uploaded. The tests expect 0 when an upload fails and
        // -1 when send/ cannot be listed.
        return m_pProcess->FtpDirFiles(m_szSendDir, &strKind[0]);
    }

    // Waits until the worker has run a whole cycle after this call.
    void NextCycle() {
        const uint64_t uiNow = m_pProcess->DealCycleCount();
        // It waits for two increments because a cycle already under way when the count was read
        // ends at uiNow+1. Only the second increment proves that a whole cycle began after this
        // call.
        ASSERT_TRUE(
            platform::testing::WaitUntil([&] { return m_pProcess->DealCycleCount() >= uiNow + 2; }, kRealMs));
    }
    // Waits until the log holds the text n times.
    bool WaitLogged(const std::string& strText, int n = 1) const {
        // Polls the log until the text appears at least n times, or gives up after kRealMs.
        return platform::testing::WaitUntil([&] { return Count(Log(), strText) >= n; }, kRealMs);
    }

    std::vector<SharePost> SharePosts() {
        std::vector<SharePost> out;
        ST_INNER_COMM_MSG m;
        // A wait of 0 drains only the messages already queued and returns as soon as the queue is
        // empty.
        while (m_ShareReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &m, 0) > 0) {
            // The six parameters are OR-ed together, so a single nonzero parameter or any payload
            // makes the message count as not bare.
            const bool bBare = (m.iParam0 | m.iParam1 | m.iParam2 | m.iParam3 | m.iParam4 | m.iParam5) == 0 &&
                               m.iAppendArgLen == 0;
            out.push_back({m.iCmdCode, bBare});
        }
        return out;
    }
};

}  // namespace

// The first FTP duty runs at once when the worker starts, so a single start must move every batch
// in send/ to the server and to sended/.
TEST_F(TicketWorkerTest, ACycleUploadsEveryBatchByteForByteAndMovesItToSended) {
    const Files batches = PutBatches();
    // Not uploaded: a name of neither kind, a folder and a link that carry a batch word.
    m_Root.WriteFile("/data/Afc/Data/tran_data/send/notes.txt", "not a batch");
    fs::create_directories(m_strSend + "/TRX.folder");
    fs::create_symlink(m_strSend + "/notes.txt", m_strSend + "/TCDlink");

    // Records the file steps taken from here on, including the folder flushes counted below.
    platform::testing::FileStepRecorder steps;
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);
    // The TCD pass is the last step of the FTP duty, so its log line shows the whole duty has
    // finished.
    ASSERT_TRUE(WaitLogged("Ftp TCD File, file count [1]."));
    m_pProcess->DealThreadStop();

    EXPECT_EQ(FolderFiles(m_strRemote), batches) << "no temporary name left";
    EXPECT_EQ(FolderFiles(m_strSended), batches);
    EXPECT_EQ(FolderFiles(m_strSend), (Files{{"notes.txt", "not a batch"}}));
    EXPECT_TRUE(fs::is_directory(m_strSend + "/TRX.folder"));
    EXPECT_TRUE(fs::is_symlink(m_strSend + "/TCDlink"));
    // Each move flushed both folders.
    const std::vector<std::string> vecSteps = steps.Steps();
    // Three batches are moved, and each move flushes both send/ and sended/, which gives 3 flushes
    // of each folder.
    EXPECT_EQ(std::count(vecSteps.begin(), vecSteps.end(), "fsync-folder " + m_strSended), 3);
    EXPECT_EQ(std::count(vecSteps.begin(), vecSteps.end(), "fsync-folder " + m_strSend), 3);

    const std::string strLog = Log();
    EXPECT_NE(strLog.find("Ftp TRX File, file count [2]."), std::string::npos);
    EXPECT_NE(strLog.find("Ftp UD File [/data/Afc/Data/tran_data/send/TRX4401.A001.20240520.501], "
                          "FTP_IP[127.0.0.1],FTP_USER[gate],FTP_PWD[***] ."),
              std::string::npos);
    // The login line shows the password as *** only, so the real password never reaches the log.
    EXPECT_EQ(strLog.find(ftp::testing::RealFtpServer::PASSWORD), std::string::npos) << "the password never";
    // The folder name starts with the batch word, so it is looked at and then refused as not a
    // regular file. notes.txt does not start with either word and is never tried.
    EXPECT_NE(strLog.find("[/data/Afc/Data/tran_data/send/TRX.folder] is not a regular file, not uploaded."),
              std::string::npos);
    EXPECT_EQ(strLog.find("Ftp UD File [/data/Afc/Data/tran_data/send/notes.txt"), std::string::npos);
}

// Each case breaks one part of the upload path and then mends it. Before the mend both passes must
// upload nothing; after it the same files must go through.
TEST_F(TicketWorkerTest, AFailingUploadLeavesTheFilesInSendAndTheTcdFilesAreStillTried) {
    struct Case {
        const char* pszWhat;
        std::function<void()> break_;
        std::function<void()> mend;
    } cases[] = {
        {"server gone", [&] { m_Server->Stop(); }, [&] { StartServer(); }},
        {"login refused", [] { g_SpecParam.SetSpecParamValue(FTP_PWD, "not-the-password"); },
         [] { g_SpecParam.SetSpecParamValue(FTP_PWD, ftp::testing::RealFtpServer::PASSWORD); }},
        {"remote folder missing", [&] { fs::remove_all(m_strRemote); },
         [&] { fs::create_directories(m_strRemote); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case starts with no sended/ folder and an empty remote folder, so files left by an
        // earlier case cannot hide a failure.
        fs::remove_all(m_strSended);
        fs::remove_all(m_strRemote);
        fs::create_directories(m_strRemote);
        const Files batches = PutBatches();
        c.break_();
        const std::string strBefore = Log();
        EXPECT_EQ(Upload("TRX"), 0);
        EXPECT_EQ(Upload("TCD"), 0);
        const std::string strLog = Log().substr(strBefore.size());
        // One login line per pass, although the TRX pass has two files, shows that the first
        // failure ends a pass. The TCD pass still runs on its own.
        EXPECT_EQ(Count(strLog, "FTP_USER[gate],FTP_PWD[***] ."), 2) << "one attempt per pass:\n" << strLog;
        EXPECT_EQ(Count(strLog, "] Error, iRet = "), 2) << strLog;
        EXPECT_EQ(
            Count(strLog,
                  "Ftp UD File [/data/Afc/Data/tran_data/send/TCD4401.A001.20240520.001] Error, iRet = "),
            1);
        // The refused password must not reach the log any more than the right one.
        EXPECT_EQ(strLog.find("not-the-password"), std::string::npos);
        EXPECT_EQ(FolderFiles(m_strSend), batches);
        EXPECT_EQ(FolderFiles(m_strSended), Files{});

        c.mend();
        // After the mend the same three files upload: 2 TRX and 1 TCD.
        EXPECT_EQ(Upload("TRX"), 2);
        EXPECT_EQ(Upload("TCD"), 1);
        EXPECT_EQ(FolderFiles(m_strRemote), batches);
        EXPECT_EQ(FolderFiles(m_strSended), batches);
        EXPECT_EQ(FolderFiles(m_strSend), Files{});
    }
}

TEST_F(TicketWorkerTest, TheWorkerUploadsAgainAtTheNextCycleOnceTheServerIsBack) {
    const Files batches = PutBatches();
    // With the server stopped before the worker starts, the immediate first FTP duty fails and the
    // batches stay in send/.
    m_Server->Stop();
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);
    ASSERT_TRUE(WaitLogged("Ftp TCD File, file count [0]."));
    EXPECT_EQ(FolderFiles(m_strSend), batches);
    StartServer();
    // 899999 ms is one short of the 900000 ms period, so DutyDue still finds now minus last below
    // the period. The cycle that NextCycle waits for must upload nothing.
    m_Clock.Advance(899999);
    NextCycle();
    EXPECT_EQ(FolderFiles(m_strSend), batches) << "not before 900 s";
    // The extra 1 ms makes the gap exactly 900000, no longer below the period, so the duty runs on
    // the next cycle.
    m_Clock.Advance(1);
    ASSERT_TRUE(WaitLogged("Ftp TCD File, file count [1]."));
    EXPECT_EQ(FolderFiles(m_strRemote), batches);
    EXPECT_EQ(FolderFiles(m_strSended), batches);
    EXPECT_EQ(FolderFiles(m_strSend), Files{});
}

// The upload itself succeeds, but the move into sended/ is refused because a file of that name is
// already there. The new batch stays in send/ and the old copy is left as it was.
TEST_F(TicketWorkerTest, ASentBatchOfTheSameNameIsNeverReplaced) {
    const Files batches = PutBatches();
    m_Root.WriteFile("/data/Afc/Data/tran_data/sended/TRX4401.A001.20240520.001", "sent before");
    // Only the TRX pass runs here, so the TCD batch also stays in send/.
    EXPECT_EQ(Upload("TRX"), 2) << "the upload itself succeeded";
    EXPECT_EQ(FolderFiles(m_strSend),
              (Files{{"TRX4401.A001.20240520.001", batches.at("TRX4401.A001.20240520.001")},
                     {"TCD4401.A001.20240520.001", batches.at("TCD4401.A001.20240520.001")}}));
    EXPECT_EQ(FolderFiles(m_strSended),
              (Files{{"TRX4401.A001.20240520.001", "sent before"},
                     {"TRX4401.A001.20240520.501", batches.at("TRX4401.A001.20240520.501")}}));
    EXPECT_NE(Log().find("/send/TRX4401.A001.20240520.001] to [" + m_strSended +
                         "/TRX4401.A001.20240520.001] Error: [File exists], the file stays in send."),
              std::string::npos);
}

// A pass whose listing of send/ cannot be opened, or ends on an error before any name, uploads nothing
// and says so (-1, not a count); the batches stay for the next pass.
TEST_F(TicketWorkerTest, ASendFolderThatCannotBeListedIsNoUploadOfNothing) {
    // The fault hook is a lambda that captures nothing, so the step and folder it compares against
    // are kept in statics.
    static std::string s_strStep, s_strSend;
    s_strSend = m_strSend;
    for (const char* pszStep : {"opendir", "readdir"}) {
        SCOPED_TRACE(pszStep);
        fs::remove_all(m_strSended);
        const Files batches = PutBatches();
        s_strStep = pszStep;
        // Fails only the chosen step, with EMFILE, for send/ itself or any path inside it. Every
        // other path and step goes through.
        platform::SetFileStepFault([](const char* step, const std::string& p) {
            if (s_strStep != step) return 0;
            return p == s_strSend || p.compare(0, s_strSend.size() + 1, s_strSend + "/") == 0 ? EMFILE : 0;
        });
        const std::string strBefore = Log();
        EXPECT_EQ(Upload("TRX"), -1);
        EXPECT_EQ(Upload("TCD"), -1);
        platform::SetFileStepFault(nullptr);
        EXPECT_EQ(FolderFiles(m_strSend), batches);
        // 24 is EMFILE. Both the TRX and the TCD pass log that the folder could not be opened.
        EXPECT_EQ(Count(Log().substr(strBefore.size()), "Open Dir Error(" + m_strSend + "), errno 24."), 2);
        // Once the hook is removed the same batches upload normally.
        EXPECT_EQ(Upload("TRX"), 2);
        EXPECT_EQ(Upload("TCD"), 1);
        EXPECT_EQ(FolderFiles(m_strSended), batches);
    }
}

TEST_F(TicketWorkerTest, KilledBetweenUploadAndMoveTheNextCycleUploadsTheSameBatchOnce) {
    const std::string strName = "TRX4401.A001.20240520.502";
    const std::string strBytes = Batch(7, 5000);
    m_Root.WriteFile("/data/Afc/Data/tran_data/send/" + strName, strBytes);
    // Buffered output is flushed before the fork, so the child does not write the parent's pending
    // output a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The hook kills the child right after the file reaches the server and before the file is
        // moved out of send/.
        m_pProcess->m_pfnAfterUpload = [](const char*) { kill(getpid(), SIGKILL); };
        Upload("TRX");
        // _exit skips the atexit handlers and static destructors, which belong to the parent. Exit
        // code 3 would show that the hook never ran.
        _exit(3);  // never reached when the hook ran
    }
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGKILL) << "status " << iStatus;
    EXPECT_EQ(FolderFiles(m_strRemote), (Files{{strName, strBytes}})) << "uploaded";
    EXPECT_EQ(FolderFiles(m_strSend), (Files{{strName, strBytes}})) << "not moved";

    // The worker's first pass uploads the same name again. The remote folder must then hold one
    // copy with the same bytes, and the batch must reach sended/.
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);
    ASSERT_TRUE(WaitLogged("Ftp TRX File, file count [1]."));
    EXPECT_EQ(FolderFiles(m_strRemote), (Files{{strName, strBytes}}));
    EXPECT_EQ(FolderFiles(m_strSended), (Files{{strName, strBytes}}));
    EXPECT_EQ(FolderFiles(m_strSend), Files{});
}

TEST_F(TicketWorkerTest, DutiesRunOnTheirPeriodsOfTheMonotonicClock) {
    // A link state of 1 is set so the end of the test can check that the heartbeat leaves it
    // untouched.
    g_SlePublicStatus.ConnectState = 1;
    // The device monitor runs for the whole program, so heartbeats are counted from this baseline
    // rather than from zero.
    const int iBeats = static_cast<int>(cloudtest::DeviceMonitor().HeartbeatCount());
    const std::string strPack = "Pack tmp UD File, file count [0].";
    const SharePost kParam{MSG_PARAM_UPDATE, true}, kFlow{MSG_DM_SYN_FLOW_LIST, true},
        kStatus{MSG_DM_SYN_DEVICE_STATUS_LIST, true};
    struct Step {
        uint64_t uiAtMs;  // since the start of the worker
        bool bBeat;
        bool bPack;
        std::vector<SharePost> posts;
    } steps[] = {
        {0, true, true, {kParam, kFlow}},
        {30000, false, false, {}},  // the wall clock is set back one hour here
        {59999, false, false, {}},
        {60000, true, false, {kFlow}},
        {119999, false, false, {}},
        {120000, true, false, {kFlow}},
        {299999, true, false, {kFlow}},  // a jump over several periods runs a duty once
        {300000, false, false, {kParam, kStatus}},
        {899999, true, false, {kParam, kFlow, kStatus}},
        {900000, false, true, {}},
    };
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);
    uint64_t uiAt = 0;
    int iBeatsSeen = iBeats;
    int iPacksSeen = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.uiAtMs) + " ms");
        m_Clock.Advance(s.uiAtMs - uiAt);
        uiAt = s.uiAtMs;
        // The second cycle shows that no duty runs twice for one advance, because every count is
        // checked as an exact difference.
        NextCycle();
        NextCycle();
        const int iBeatsNow = static_cast<int>(cloudtest::DeviceMonitor().HeartbeatCount());
        EXPECT_EQ(iBeatsNow - iBeatsSeen, s.bBeat ? 1 : 0);
        iBeatsSeen = iBeatsNow;
        // No temporary files exist, so every pack logs a count of 0; the number of those lines
        // counts the pack runs.
        const int iPacksNow = Count(Log(), strPack);
        EXPECT_EQ(iPacksNow - iPacksSeen, s.bPack ? 1 : 0);
        iPacksSeen = iPacksNow;
        EXPECT_EQ(SharePosts(), s.posts);
        // The wall clock is set back one hour after this step's checks. The later steps must still
        // follow the monotonic clock.
        if (s.uiAtMs == 30000) platform::SetWallClock(platform::WallSeconds() - 3600);
    }
    EXPECT_EQ(g_SlePublicStatus.ConnectState.load(), 1) << "the heartbeat leaves the link state alone";
}

TEST_F(TicketWorkerTest, EachCycleRemovesOneEntryOfEachRecordQueue) {
    {
        // The error and run-info queues are filled before the worker starts, because
        // DealThreadInit clears only the deal queue.
        std::lock_guard<std::mutex> lock(m_pProcess->m_MutexErrorTransDeque);
        for (int i = 0; i < 50; ++i)
            m_pProcess->m_ErrorTransDeque.push_back(ST_ERROR_TRANS{i, 0, "20240520", "083000"});
    }
    {
        std::lock_guard<std::mutex> lock(m_pProcess->m_MutexUpdateAgRun);
        for (int i = 0; i < 50; ++i) m_pProcess->m_UpdateAgRun.push_back(ST_UPDATE_AGRUN_INFO{});
    }
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);  // empties the deal queue: filled after it
    const uint64_t uiStart = m_pProcess->DealCycleCount();
    {
        std::lock_guard<std::mutex> lock(m_pProcess->m_MutexDealDeque);
        // The deal queue is filled after DealThreadInit, because DealThreadInit would clear it.
        m_pProcess->m_DealDeque.resize(50);
    }
    // While the worker runs, each queue loses one entry per cycle at most.
    auto Sizes = [&](size_t* pDeal, size_t* pError, size_t* pAgRun) {
        std::lock_guard<std::mutex> lockDeal(m_pProcess->m_MutexDealDeque);
        std::lock_guard<std::mutex> lockError(m_pProcess->m_MutexErrorTransDeque);
        std::lock_guard<std::mutex> lockAgRun(m_pProcess->m_MutexUpdateAgRun);
        *pDeal = m_pProcess->m_DealDeque.size();
        *pError = m_pProcess->m_ErrorTransDeque.size();
        *pAgRun = m_pProcess->m_UpdateAgRun.size();
    };
    // Each round checks that no queue shrank faster than one entry per counted cycle. The +2
    // covers a cycle that was under way when the queue was filled and a pop made before the count
    // was read.
    for (int i = 0; i < 20; ++i) {
        size_t nDeal, nError, nAgRun;
        const uint64_t uiBefore = m_pProcess->DealCycleCount() - uiStart;
        Sizes(&nDeal, &nError, &nAgRun);
        // A cycle may have been under way when the deal queue was filled.
        EXPECT_GE(nDeal + uiBefore + 2, 50u);
        EXPECT_GE(nError + uiBefore + 2, 50u);
        EXPECT_GE(nAgRun + uiBefore + 2, 50u);
        ASSERT_TRUE(platform::testing::WaitUntil(
            [&] { return m_pProcess->DealCycleCount() - uiStart > uiBefore; }, kRealMs));
    }
    // 52 cycles are 50 pops plus the same slack of two, so every queue must then be empty.
    ASSERT_TRUE(
        platform::testing::WaitUntil([&] { return m_pProcess->DealCycleCount() >= uiStart + 52; }, kRealMs));
    size_t nDeal, nError, nAgRun;
    Sizes(&nDeal, &nError, &nAgRun);
    EXPECT_EQ(nDeal, 0u);
    EXPECT_EQ(nError, 0u);
    EXPECT_EQ(nAgRun, 0u);

    // Appended on one thread while the worker drains them: nothing is left over and nothing breaks.
    std::thread producer([&] {
        for (int i = 0; i < 300; ++i) {
            std::lock_guard<std::mutex> lock(m_pProcess->m_MutexDealDeque);
            m_pProcess->m_DealDeque.emplace_back();
        }
    });
    producer.join();
    // After the producer ends, the worker must drain the deal queue to empty within the real-time
    // limit.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m_pProcess->m_MutexDealDeque);
            return m_pProcess->m_DealDeque.empty();
        },
        kRealMs));
}

TEST_F(TicketWorkerTest, StopEndsTheThreadAndInitStartsItAgain) {
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);
    NextCycle();
    EXPECT_TRUE(m_pProcess->m_bWorkFlag);
    // DealThreadStop joins the worker thread and clears both m_bWorkFlag and the started flag.
    m_pProcess->DealThreadStop();
    EXPECT_FALSE(m_pProcess->m_bWorkFlag);
    // The started flag was cleared, so Init creates a new thread instead of only clearing the
    // queue.
    ASSERT_EQ(m_pProcess->DealThreadInit(), 1);
    NextCycle();
    // A running worker is stopped by the destruction of its object (TearDown).
}
