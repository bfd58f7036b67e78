// The usage-data temp files and passenger-flow rows: a sample database, the sample device parameters
// (city 4401, device 0301A001), the reader simulator's preset records converted as the gate reader
// converts them, real files under a scratch root, the internal queue of module 22 read by the test,
// and child processes killed with SIGKILL while they write.
#include "TicketProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "DataTestFixture.h"
#include "InnerMsgCode.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "SimFrame.h"
#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"
#include "TpuGzTxnConvert.h"

namespace fs = std::filesystem;

namespace {

// The names of a folder's other entries, or the file steps a recorder saw.
typedef std::vector<std::string> Lines;

// With SetLocalZone, NowText renders this as 20240520083000, the time every expected file name and
// flow row holds.
const time_t kNow = 1716165000;  // 2024-05-20 08:30:00 in UTC+8

// A reader answer as the gate reader unit converts it: the result and its usage data.
struct CReaderResult {
    TRANRESULT_VUR stResult;
    ST_UD_DATA_VUR stUd;
};

// Passes a raw reader record through the same two converter calls the gate reader unit makes, then
// takes the result and usage data the converter kept, not the struct first filled.
CReaderResult Convert(const std::vector<uint8_t>& record) {
    CLogOper quiet;
    CTpuGzTxnConvert conv(&quiet);
    RETINFO stRet;
    memset(&stRet, 0, sizeof stRet);
    std::vector<char> bytes(record.begin(), record.end());
    CReaderResult r;
    memset(&r.stResult, 0, sizeof r.stResult);
    conv.FillVrGateTxnToTranResult(&stRet, bytes.data(), static_cast<int>(bytes.size()), &r.stResult);
    conv.SaveTxnResultAndUd(&r.stResult, static_cast<unsigned short>(bytes.size()), bytes.data());
    r.stResult = conv.m_TranResult;
    r.stUd = conv.m_UDData;
    return r;
}

// Builds a reader result: code 0 is a pass and gets a flow row, any other code gets only the temp
// file. The card number is cut to the field's size and the rest stays zero.
TRANRESULT_VUR Result(int iCode, int iPhysical, int iIssuer, const std::string& strCardNo) {
    TRANRESULT_VUR st;
    memset(&st, 0, sizeof st);
    st.TranResultCode = iCode;
    st.CardPhysicaltype = static_cast<uint8_t>(iPhysical);
    st.emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(iIssuer);
    st.ProductyType = 0x0100;
    st.GroupAuthCount = 1;
    memcpy(st.CardNo, strCardNo.data(), std::min(strCardNo.size(), sizeof st.CardNo));
    return st;
}

// A record that tells its number: the number (4 bytes) and bytes derived from it, of a length that
// varies with it.
std::string Numbered(uint32_t n) {
    // The first four bytes hold n little-endian, so a test reads the number back from bytes 4 to 7
    // of a temp file, after the source. The length is 20 + n % 300: n = 5 gives 25 bytes, n = 301
    // gives 21, never more than 319, well inside the 1024-byte limit.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    const size_t nLen = 20 + n % 300;
    for (size_t i = 4; i < nLen; ++i) s.push_back(static_cast<char>((n * 31 + i * 7) & 0xFF));
    return s;
}

// Encodes a source as the temp file head: Le32(2) is 02 00 00 00, Le32(201) is C9 00 00 00.
std::string Le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The temp files of the folder (names holding "TRX"), by name; everything else in it apart.
std::map<std::string, std::string> TmpFiles(const std::string& strDir, Lines* pOthers = nullptr) {
    std::map<std::string, std::string> files;
    // A missing folder, or the regular file BreakFolder leaves at its path, gives an empty map.
    if (!fs::is_directory(strDir)) return files;
    for (const auto& e : fs::directory_iterator(strDir)) {
        const std::string name = e.path().filename().string();
        // In-progress files carry no "TRX" in their name, so they land in the other names, where
        // the kill test expects none.
        if (name.find("TRX") != std::string::npos)
            files[name] = platform::testing::ReadWholeFile(e.path().string());
        else if (pOthers)
            pOthers->push_back(name);
    }
    return files;
}

// ---- the database flag's setter, wrapped at link time (ticketrecords.cmake) ----
// While armed, its next call with true (the restore after the last kept record) runs the hook first,
// on the restoring thread.
std::function<void()> g_fnBeforeDbFlagSet;
// Guards the hook between the test thread that arms it and whichever thread calls the wrapped
// setter.
std::mutex g_MutexHook;

// The state letter of a thread of this process ("R" running, "S" asleep: in a wait, a lock among
// them), or 0 when it is gone.
char ThreadState(pid_t tid) {
    // The state letter follows the last ") ", since the thread name inside the parentheses may
    // itself hold spaces or parentheses. An unreadable or short file gives 0.
    const std::string s = platform::testing::ReadWholeFile("/proc/self/task/" + std::to_string(tid) + "/stat");
    const size_t at = s.rfind(") ");
    return at == std::string::npos || at + 2 >= s.size() ? 0 : s[at + 2];
}

}  // namespace

extern "C" void __real__ZN8PubSleDb11SetDbStatusEb(PubSleDb* pDb, bool bStatus);
// With the linker's wrap option, calls to PubSleDb::SetDbStatus(bool) arrive here and the real
// setter is reached through the __real_ name.
extern "C" void __wrap__ZN8PubSleDb11SetDbStatusEb(PubSleDb* pDb, bool bStatus) {
    std::function<void()> fn;
    if (bStatus) {
        std::lock_guard<std::mutex> lock(g_MutexHook);
        // The hook is taken out under the lock, so it runs at most once per arming and runs
        // outside g_MutexHook; a call with false never takes it.
        fn.swap(g_fnBeforeDbFlagSet);
    }
    // In FlushKeptUdRecords the restore runs with the records' lock held, so the hook runs while
    // that lock is held too.
    if (fn) fn();
    __real__ZN8PubSleDb11SetDbStatusEb(pDb, bStatus);
}

namespace {

void SetLocalZone() {
    // POSIX zone text for UTC+8; tzset makes the local-time conversions use it at once.
    setenv("TZ", "CST-8", 1);
    tzset();
}

// m_Root, m_Clock, Log, PostedCodes and Posted come from SleBizRig.
struct TicketRecordsTest : SleBizRig {
    CTicketProcess m_Process;
    std::string m_strDir;

    void SetUp() override {
        SleBizRig::SetUp();
        SetLocalZone();
        // The wall clock and zone are set before any save, so every name and row of a test carries
        // the same second.
        platform::SetWallClock(kNow);
        // The sample parameters give the device code 0301A001 that the file names hold.
        ASSERT_EQ(g_SpecParam.ParseSpecParam(
                      (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()),
                  0);
        // Starting from a disk use of 0 makes the value the fault road captures, and later gives
        // back, known.
        g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, 0);
        m_strDir = m_Root.Afc("Data/tran_data");
    }
    void TearDown() override {
        g_SpecParam.Clear();
        g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, 0);
        SleBizRig::TearDown();
    }

    // SaveUdToTmpFile takes a writable pointer, so the text is copied; the result goes by value
    // and the caller's copy stays untouched.
    int Save(const std::string& strUd, int iSource, TRANRESULT_VUR stResult, bool bEntry) {
        std::string ud = strUd;
        return m_Process.SaveUdToTmpFile(&ud[0], static_cast<int>(ud.size()), iSource, &stResult, bEntry);
    }
    std::map<std::string, std::string> Files(Lines* pOthers = nullptr) { return TmpFiles(m_strDir, pOthers); }
    // The last column returns the stored type of BUSI_TYPE, which the insert writes as quoted
    // text.
    std::vector<std::vector<std::string>> FlowRows() {
        return db::testing::QueryRows(
            g_cPubSleDb,
            "select TEST_FLAG, BUSI_PUB_SN, UD_LENGTH, UD_SUB_TYPE, UD_TYPE, UDSN, UD_CATEGORY, CARD_SN, "
            "OPERATOR_ID, BUSI_TYPE_CN, BUSI_TYPE, BUSI_DATE, BUSI_TIME, TRANS_ID, typeof(BUSI_TYPE) "
            "from DATA_YPT_TRAN order by rowid;");
    }
    // Replaces the temp-file folder by a regular file: no temp file can be created.
    void BreakFolder() {
        // With a regular file at the folder's path, every create under it fails with ENOTDIR, the
        // error the fault tests expect in the log and the disk-use status.
        fs::remove_all(m_strDir);
        m_Root.WriteFile("/data/Afc/Data/tran_data", "not a folder");
    }
    void RestoreFolder() {
        // Removes the regular file and makes the folder again, so the next write succeeds.
        fs::remove(m_strDir);
        ASSERT_EQ(platform::MakeDirs(m_strDir), 0);
    }
};

}  // namespace

TEST_F(TicketRecordsTest, PresetRecordsGiveTheirTempFileAndFlowRow) {
    struct Case {
        bool bEntry;
        std::vector<uint8_t> record;
        size_t nFileSize;
        const char* pszTypeCn;
        const char* pszType;
    } cases[] = {
        {true, readerd::PresetEntryRecord(), 172, "进站", "1"},
        {false, readerd::PresetExitRecord(), 216, "出站", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszTypeCn);
        db::testing::QueryRows(g_cPubSleDb, "delete from DATA_YPT_TRAN;");
        // Removing the folder also checks that the write makes it again.
        fs::remove_all(m_strDir);  // made again by the write
        CReaderResult r = Convert(c.record);
        ASSERT_EQ(r.stUd.ucUdCount, 1);
        const ST_SINGLE_UD_DATA_VUR& ud = r.stUd.arSingleUdDataProjList[0];
        ASSERT_EQ(ud.tranlen, c.record.size());
        ASSERT_EQ(m_Process.SaveUdToTmpFile(reinterpret_cast<char*>(const_cast<uint8_t*>(ud.trandata)), ud.tranlen,
                                            r.stResult.CardPhysicaltype, &r.stResult, c.bEntry),
                  0);

        const auto files = Files();
        ASSERT_EQ(files.size(), 1u);
        const std::string& name = files.begin()->first;
        // Source 2 is the converted physical type, padded to three digits; the suffix is any three
        // digits.
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(TRX\.002\.0301A001\.20240520083000\.\d{3}\.ud)"))) << name;
        const std::string& content = files.begin()->second;
        // The file is the four-byte source and then the record: 172 = 4 + 168 for entry, 216 = 4 +
        // 212 for exit.
        EXPECT_EQ(content.size(), c.nFileSize);
        EXPECT_EQ(content, Le32(2) + std::string(c.record.begin(), c.record.end()));

        const auto rows = FlowRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"-1", "1", std::to_string(c.record.size()), "512", "0", "0", "1",
                                                     "5100000012345678", "", c.pszTypeCn, c.pszType, "20240520",
                                                     "083000", std::to_string(kNow), "integer"}));
    }
    // No posted request means the fault road was not taken for either record.
    EXPECT_EQ(PostedCodes(), std::vector<int>{}) << "no fault";
    EXPECT_TRUE(g_cPubSleDb.GetDbStatus());
    EXPECT_EQ(m_Process.KeptUdRecordCount(), 0u);
    EXPECT_NE(Log().find("Save UD tmp file [" + m_strDir + "/TRX.002.0301A001.20240520083000."), std::string::npos);
}

TEST_F(TicketRecordsTest, FlowRowOnlyForAPassWithItsIssuerAndCardAsTheyAre) {
    struct Case {
        const char* pszWhat;
        TRANRESULT_VUR stResult;
        int iSource;
        bool bRow;
        const char* pszCategory;
        const char* pszCardSn;
    } cases[] = {
        {"QR code keeps its issuer", Result(0, 201, 5, "QR0001"), 201, true, "5", "QR0001"},
        {"card issuer mapped", Result(0, 2, 5, "5100000000000001"), 2, true, "99", "5100000000000001"},
        {"no issuer", Result(0, 2, 0, "5100000000000002"), 2, true, "0", "5100000000000002"},
        {"a quote stored verbatim", Result(0, 3, 1, "12'34"), 3, true, "1", "12'34"},
        {"statement text in a card number", Result(0, 3, 1, "1');drop table DATA_YPT_TRAN;--"), 3, true, "1",
         "1');drop table DATA_YPT_TRAN;--"},
        {"refused: file, no row", Result(7, 2, 1, "5100000000000003"), 2, false, "", ""},
    };
    size_t nFiles = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        db::testing::QueryRows(g_cPubSleDb, "delete from DATA_YPT_TRAN;");
        EXPECT_EQ(Save(std::string(40, 'u'), c.iSource, c.stResult, true), 0);
        // One file more per case, including the refused result, which gets no row.
        EXPECT_EQ(Files().size(), ++nFiles) << "the temp file is written either way";
        const auto rows = FlowRows();
        ASSERT_EQ(rows.size(), c.bRow ? 1u : 0u);
        if (!c.bRow) continue;
        EXPECT_EQ(rows[0][6], c.pszCategory);
        EXPECT_EQ(rows[0][7], c.pszCardSn);
    }
    // A failing insert is logged with the database code; the temp file is written all the same.
    db::testing::QueryRows(g_cPubSleDb, "drop table DATA_YPT_TRAN;");
    TRANRESULT_VUR st = Result(0, 2, 1, "5100000000000004");
    std::string ud(30, 'x');
    // With the table gone the insert fails with code 1 and the database message; the file write
    // that follows still returns 0, because its result depends only on the file.
    EXPECT_NE(m_Process.SaveUdToDB(&ud[0], 30, 2, &st, false), 0);
    EXPECT_EQ(Save(ud, 2, st, false), 0);
    EXPECT_EQ(Files().size(), nFiles + 1);
    EXPECT_NE(Log().find("CTicketProcess.SaveUdToDB()-["), std::string::npos);
    EXPECT_NE(Log().find("Insert UD Failed, iRet = [1], szErrorMsg[no such table: DATA_YPT_TRAN]"), std::string::npos);
}

TEST_F(TicketRecordsTest, ReadUdTmpFileTakesOnlyWholeRecords) {
    ASSERT_EQ(platform::MakeDirs(m_strDir), 0);
    struct Case {
        const char* pszWhat;
        std::string strContent;  // "<missing>": no file
        int iResult;
        int iSource;
        size_t nUd;
    } cases[] = {
        {"9 bytes", Le32(2) + std::string(5, 'a'), -2, 0, 0},
        {"10 bytes", Le32(2) + "abcdef", 0, 2, 6},
        {"QR source", Le32(201) + std::string(100, 'q'), 0, 201, 100},
        {"1024 bytes of record", Le32(16) + std::string(1024, 'b'), 0, 16, 1024},
        {"1025 bytes of record: refused, not cut", Le32(2) + std::string(1025, 'c'), -2, 0, 0},
        {"missing", "<missing>", -1, 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The same relative path goes to WriteFile and ReadUdTmpFile, so both map it under the
        // scratch root.
        std::string strPath = "/data/Afc/Data/tran_data/TRX.case" + std::to_string(i++) + ".ud";
        if (c.strContent != "<missing>") m_Root.WriteFile(strPath, c.strContent);
        char aucUd[1024];
        // The 0x55 fill and the -7 values show that a failed read gives out neither length, source
        // nor bytes.
        memset(aucUd, 0x55, sizeof aucUd);
        int iLen = -7, iSource = -7;
        EXPECT_EQ(m_Process.ReadUdTmpFile(&strPath[0], aucUd, &iLen, &iSource), c.iResult);
        if (c.iResult == 0) {
            EXPECT_EQ(iSource, c.iSource);
            ASSERT_EQ(iLen, static_cast<int>(c.nUd));
            EXPECT_EQ(std::string(aucUd, iLen), c.strContent.substr(4));
        } else {
            EXPECT_EQ(iLen, -7) << "nothing given out";
            EXPECT_EQ(iSource, -7);
        }
        if (c.strContent != "<missing>") {
            EXPECT_EQ(m_Root.ReadFile(strPath), c.strContent) << "the file stays as it was";
        }
    }
    // A folder where a file is expected cannot be read.
    std::string strFolder = m_strDir;
    char aucUd[1024];
    int iLen = 0, iSource = 0;
    // A folder at the path is read as an error, result -1, not as a short file.
    EXPECT_EQ(m_Process.ReadUdTmpFile(&strFolder[0], aucUd, &iLen, &iSource), -1);
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("TRX.case0.ud] too short: 9 bytes."), std::string::npos);
    EXPECT_NE(strLog.find("TRX.case4.ud] too long: UD over 1024 bytes."), std::string::npos);
}

TEST_F(TicketRecordsTest, UncreatableFileTakesTheFaultRoadAndTheRecordIsWrittenLater) {
    // The same fault road runs twice: the kept record is written once by a worker cycle, once by
    // the next transaction's save, which writes kept records first.
    for (bool bWorkerCycle : {false, true}) {
        SCOPED_TRACE(bWorkerCycle ? "written at a worker cycle" : "written before the next record");
        fs::remove_all(m_strDir);
        g_cPubSleDb.SetDbStatus(true);
        g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, 0);
        BreakFolder();
        const std::string strKept = "kept:" + std::string(bWorkerCycle ? "worker" : "next") + std::string(60, 'k');
        EXPECT_EQ(Save(strKept, 3, Result(0, 3, 1, "5100000000000005"), true), -1);

        const std::string strLog = Log();
        const size_t nAt = strLog.find("file Open Error is = [" + m_strDir + "/TRX.003.0301A001.20240520083000.");
        ASSERT_NE(nAt, std::string::npos);
        const size_t nLineStart = strLog.rfind('\n', nAt) + 1;
        const std::string strLine = strLog.substr(nLineStart, strLog.find('\n', nAt) - nLineStart);
        // The fatal line names SaveUdToTmpFile even though SaveUdRecord wrote it, and carries the
        // errno text of the failed create.
        EXPECT_TRUE(std::regex_search(
            strLine, std::regex(R"(^\$FATAL .*@00000000@0000@\[.*TicketProcessRecords\.cpp\]\[SaveUdToTmpFile\]\[\d+\] )"
                                R"(file Open Error is = \[.*\.ud\], error: \[Not a directory\]$)")))
            << strLine;
        EXPECT_FALSE(g_cPubSleDb.GetDbStatus());
        // The disk-use status holds the errno itself, here ENOTDIR.
        EXPECT_EQ(g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE), ENOTDIR);
        EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
        // SaveUdToDB runs before the file write, so the pass has its row although its file is kept
        // in memory.
        EXPECT_EQ(FlowRows().size(), 1u) << "the flow row goes in before the file";
        EXPECT_EQ(m_Process.KeptUdRecordCount(), 1u);

        // Still broken: the kept record stays kept, and the worker's attempt posts nothing more.
        EXPECT_EQ(m_Process.FlushKeptUdRecords(), 1);
        // Only SaveUdRecord posts the mode request; a worker cycle that still cannot write posts
        // nothing.
        EXPECT_EQ(PostedCodes(), std::vector<int>{});

        RestoreFolder();
        // The clock moves on, so the kept record's name can be checked below to hold its own
        // transaction time, not the time it was written.
        m_Clock.Advance(2000);
        if (bWorkerCycle) {
            EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
        } else {
            // Code 7 gives this record a file but no flow row, leaving the single row of the kept
            // one.
            EXPECT_EQ(Save("next record" + std::string(20, 'n'), 3, Result(7, 3, 1, "5100000000000006"), true), 0);
        }
        EXPECT_EQ(m_Process.KeptUdRecordCount(), 0u);
        // Every kept record written: the next worker cycle gives back what the fault road cleared, and
        // the gate comes back into service by itself.
        if (!bWorkerCycle) {
            // The save writes the kept records but never gives the storage state back; only
            // FlushKeptUdRecords does, so the gate stays paused until the worker runs.
            EXPECT_FALSE(g_cPubSleDb.GetDbStatus()) << "restored by the worker, not amid a transaction";
            EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
        }
        EXPECT_TRUE(g_cPubSleDb.GetDbStatus());
        EXPECT_EQ(g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE), 0);
        EXPECT_NE(Log().find("Every kept UD record written: storage usable again"), std::string::npos);
        const auto files = Files();
        ASSERT_EQ(files.size(), bWorkerCycle ? 1u : 2u);
        std::vector<std::string> contents;
        for (const auto& f : files) contents.push_back(f.second);
        EXPECT_NE(std::find(contents.begin(), contents.end(), Le32(3) + strKept), contents.end());
        // The kept record keeps the time of its transaction in its name.
        EXPECT_NE(files.begin()->first.find(".20240520083000."), std::string::npos);
        EXPECT_EQ(PostedCodes(), std::vector<int>{});
        db::testing::QueryRows(g_cPubSleDb, "delete from DATA_YPT_TRAN;");
        // Back to the fixed second for the second pass.
        platform::SetWallClock(kNow);
    }
}

// The worker writes the last kept record and gives back the storage state while a transaction's
// record fails anew (the disk nearly full, flipping): the new fault keeps the gate paused until its
// own record is written, and then the gate serves again with the state from before the first fault.
TEST_F(TicketRecordsTest, ARecordFailingAsTheLastKeptOneIsWrittenKeepsTheTruthOfTheStorageState) {
    g_cPubSleDb.SetDbStatus(true);
    g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, 0);
    BreakFolder();
    // One record kept, then the folder is writable again; only the next flush can write it.
    EXPECT_EQ(Save("first kept" + std::string(20, 'k'), 3, Result(0, 3, 1, "5100000000000005"), true), -1);
    RestoreFolder();

    // As the worker gives the state back, another record fails on the business thread: no room.
    static std::atomic<bool> s_bNoRoom{false};
    // Once s_bNoRoom is set, every write step fails with ENOSPC.
    platform::SetFileStepFault([](const char* step, const std::string&) {
        return s_bNoRoom && strcmp(step, "write") == 0 ? ENOSPC : 0;
    });
    std::atomic<pid_t> tidSaver{0};
    std::atomic<bool> bSaved{false};
    std::thread saver;
    {
        std::lock_guard<std::mutex> lock(g_MutexHook);
        // Runs inside FlushKeptUdRecords after the kept record is written and m_bUdFault is
        // cleared, just before the database flag is set true. The saver's row goes in at once, but
        // its file write waits for the records' lock this thread holds.
        g_fnBeforeDbFlagSet = [&] {
            s_bNoRoom = true;
            saver = std::thread([&] {
                tidSaver = static_cast<pid_t>(syscall(SYS_gettid));
                EXPECT_EQ(Save("second" + std::string(20, 's'), 3, Result(0, 3, 1, "5100000000000006"), true), -1);
                bSaved = true;
            });
            // Done, or waiting for the records' lock the restoring thread holds.
            EXPECT_TRUE(platform::testing::WaitUntil(
                [&] { return bSaved || (tidSaver != 0 && ThreadState(tidSaver) == 'S'); }, 10000));
        };
    }
    // The first record is written, so the flush reports none left although the saver then fails.
    EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
    saver.join();
    EXPECT_EQ(m_Process.KeptUdRecordCount(), 1u);
    EXPECT_FALSE(g_cPubSleDb.GetDbStatus()) << "a record is kept: the gate stays paused";
    // The saver's failure comes after the restore: it captures database true and disk use 0 as the
    // state to give back, then sets false and ENOSPC.
    EXPECT_EQ(g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE), ENOSPC);

    s_bNoRoom = false;
    EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
    platform::SetFileStepFault(nullptr);
    EXPECT_EQ(Files().size(), 2u);
    // Writing the second record gives back what that second failure captured, which is the state
    // before the first fault.
    EXPECT_TRUE(g_cPubSleDb.GetDbStatus()) << "every record written: the gate serves again";
    EXPECT_EQ(g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE), 0);
}

// The fault road captures the database flag as it finds it; a flag already false is not set true
// when the kept records are written.
TEST_F(TicketRecordsTest, ADatabaseThatNeverOpenedStaysFlaggedAfterTheKeptRecordsAreWritten) {
    g_cPubSleDb.SetDbStatus(false);
    g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, 0);
    BreakFolder();
    EXPECT_EQ(Save("kept" + std::string(20, 'k'), 3, Result(0, 3, 1, "5100000000000005"), true), -1);
    EXPECT_EQ(g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE), ENOTDIR);
    RestoreFolder();
    EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_FALSE(g_cPubSleDb.GetDbStatus());
    // The disk use is given back to 0 regardless of the database flag.
    EXPECT_EQ(g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE), 0);
    g_cPubSleDb.SetDbStatus(true);
}

TEST_F(TicketRecordsTest, AStopWritesTheKeptRecordsOrLogsEachWhole) {
    g_cPubSleDb.SetDbStatus(true);
    BreakFolder();
    const std::string strFirst = "first kept" + std::string(10, '\x01');
    const std::string strSecond = "second kept" + std::string(10, '\xfe');
    EXPECT_EQ(Save(strFirst, 3, Result(0, 3, 1, "5100000000000005"), true), -1);
    EXPECT_EQ(Save(strSecond, 201, Result(0, 201, 1, "5100000000000006"), false), -1);

    // Still unwritable: each record is logged whole (its temp file's bytes) with the file it needed.
    EXPECT_EQ(m_Process.StopUdRecords(), 2);
    const std::string strLog = Log();
    for (const auto& rec : {std::make_pair(3, strFirst), std::make_pair(201, strSecond)}) {
        std::string strHex;
        char sz[3];
        // The logged bytes are the temp file's, the source head included: for source 3 the hex
        // starts 03000000.
        for (unsigned char ch : Le32(rec.first) + rec.second) {
            snprintf(sz, sizeof sz, "%02X", ch);
            strHex += sz;
        }
        char szFile[64];
        snprintf(szFile, sizeof szFile, "/TRX.%03d.0301A001.20240520083000.", rec.first);
        const size_t nAt = strLog.find("UD record lost at stop: tmp file [" + m_strDir + szFile);
        ASSERT_NE(nAt, std::string::npos) << rec.first;
        const size_t nLineStart = strLog.rfind('\n', nAt) + 1;
        const std::string strLine = strLog.substr(nLineStart, strLog.find('\n', nAt) - nLineStart);
        EXPECT_EQ(strLine.rfind("$FATAL", 0), 0u) << strLine;
        EXPECT_NE(strLine.find("error: [Not a directory]"), std::string::npos) << strLine;
        EXPECT_NE(strLine.find(std::to_string(4 + rec.second.size()) + " bytes [" + strHex + "]"),
                  std::string::npos)
            << strLine;
    }

    const auto Count = [](const std::string& s, const std::string& text) {
        size_t n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
        return n;
    };
    // A later stop, still unable, tries them again without logging them twice.
    EXPECT_EQ(m_Process.StopUdRecords(), 2);
    EXPECT_EQ(Count(Log(), "UD record lost at stop"), 2u);

    // The process going on (run control's stop does not end it), the next stop or the worker writes
    // them once there is room, each with a line that says its lost line is not to be recovered.
    RestoreFolder();
    // Both files are written at this stop; each gets the line saying its lost line is not to be
    // recovered.
    EXPECT_EQ(m_Process.StopUdRecords(), 0);
    EXPECT_EQ(m_Process.KeptUdRecordCount(), 0u);
    EXPECT_EQ(Count(Log(), "UD record lost at stop"), 2u);
    const std::string strAfter = Log();
    for (const auto& rec : {std::make_pair(3, strFirst), std::make_pair(201, strSecond)}) {
        std::string strHex;
        char sz[3];
        for (unsigned char ch : Le32(rec.first) + rec.second) {
            snprintf(sz, sizeof sz, "%02X", ch);
            strHex += sz;
        }
        const size_t nAt = strAfter.find("UD record logged as lost at stop written after all: tmp file [" + m_strDir);
        ASSERT_NE(nAt, std::string::npos);
        EXPECT_NE(strAfter.find(std::to_string(4 + rec.second.size()) + " bytes [" + strHex +
                                "]: not to be recovered from the log"),
                  std::string::npos)
            << rec.first;
    }
    std::vector<std::string> contents;
    for (const auto& f : Files()) contents.push_back(f.second);
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{Le32(3) + strFirst, Le32(201) + strSecond}));

    // Written by the worker after a stop logged it: the same line.
    BreakFolder();
    // A new record, kept and logged lost by a stop, then written by the worker: the worker logs
    // the same not-to-be-recovered line.
    EXPECT_EQ(Save(strFirst, 3, Result(0, 3, 1, "5100000000000007"), true), -1);
    EXPECT_EQ(m_Process.StopUdRecords(), 1);
    RestoreFolder();
    EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
    EXPECT_EQ(Count(Log(), "UD record lost at stop"), 3u);
    EXPECT_EQ(Count(Log(), "UD record logged as lost at stop written after all"), 3u);
    // BreakFolder removed the earlier files, so only this record's file is there.
    EXPECT_EQ(Files().size(), 1u);
}

// The business object's destructor is the exit's last stop, run once the objects a write needs are
// gone: it leaves the kept records alone (the stops before it wrote or logged them).
TEST_F(TicketRecordsTest, TheDestructorsStopLeavesTheKeptRecordsAlone) {
    std::unique_ptr<CTicketBiz> biz(new CTicketBiz());
    BreakFolder();
    std::string ud = "kept" + std::string(20, 'k');
    TRANRESULT_VUR stResult = Result(0, 3, 1, "5100000000000005");
    EXPECT_EQ(biz->m_TicketProcess.SaveUdToTmpFile(&ud[0], static_cast<int>(ud.size()), 3, &stResult, true), -1);
    RestoreFolder();
    biz.reset();
    // The folder is writable again before the destructor runs, yet no file appears and neither
    // line is logged.
    EXPECT_EQ(Files().size(), 0u);
    EXPECT_EQ(Log().find("UD record lost at stop"), std::string::npos);
    EXPECT_EQ(Log().find("Kept UD record saved"), std::string::npos);
}

TEST_F(TicketRecordsTest, KeptRecordsAreBoundedAndTheLostOnesLogged) {
    BreakFolder();
    const size_t nMax = CTicketProcess::UD_KEPT_RECORDS_MAX;
    // Two records past the limit: the first 1000 are kept, the last two are lost and logged with
    // their bytes.
    for (uint32_t n = 0; n < nMax + 2; ++n) {
        ASSERT_EQ(Save(Numbered(n), 2, Result(7, 2, 1, "5100000000000007"), true), -1);
        if (n % 100 == 99) Posted();  // the mode-process requests, one a record while none is unread
    }
    EXPECT_EQ(Posted().size(), 1u) << "the last two records' requests: the unread first does for both";
    EXPECT_EQ(m_Process.KeptUdRecordCount(), nMax);
    const std::string strLog = Log();
    for (uint32_t n : {uint32_t(nMax), uint32_t(nMax + 1)}) {
        std::string strHex;
        char sz[3];
        for (unsigned char ch : Numbered(n)) {
            snprintf(sz, sizeof sz, "%02X", ch);
            strHex += sz;
        }
        // The lost line gives the source, the transaction time and the record bytes in hex,
        // without the head.
        EXPECT_NE(strLog.find("UD record lost, 1000 records kept already: source 2, time 20240520083000, UD [" +
                              strHex + "]"),
                  std::string::npos)
            << n;
    }
    RestoreFolder();
    EXPECT_EQ(m_Process.FlushKeptUdRecords(), 0);
    const auto files = Files();
    ASSERT_EQ(files.size(), nMax);
    std::vector<bool> seen(nMax, false);
    for (const auto& f : files) {
        ASSERT_GE(f.second.size(), 8u);
        // Numbers below 1000 fit in the two low bytes after the source.
        const uint32_t n = static_cast<unsigned char>(f.second[4]) | static_cast<unsigned char>(f.second[5]) << 8;
        ASSERT_LT(n, nMax) << f.first;
        EXPECT_EQ(f.second, Le32(2) + Numbered(n));
        seen[n] = true;
    }
    // Each of the 1000 kept records was written exactly once.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(nMax));
}

TEST_F(TicketRecordsTest, ASuffixDrawnTwiceInOneSecondNeverReplacesAFile) {
    // The same seed before each save makes every save draw the same first suffix.
    srand(4711);
    const int iFirst = rand() % 1000;
    char szSuffix[16];
    snprintf(szSuffix, sizeof szSuffix, ".%03d.ud", iFirst);
    for (int i = 0; i < 3; ++i) {
        srand(4711);
        // All three saves fall in the same second: the second finds the first name taken and draws
        // again, the third finds two taken.
        EXPECT_EQ(Save("record " + std::to_string(i) + std::string(20, 'r'), 2, Result(7, 2, 1, "1"), true), 0);
    }
    const auto files = Files();
    ASSERT_EQ(files.size(), 3u);
    const std::string strFirst = "TRX.002.0301A001.20240520083000" + std::string(szSuffix);
    ASSERT_EQ(files.count(strFirst), 1u);
    // The first file still holds record 0; a later save never replaced it.
    EXPECT_EQ(files.at(strFirst), Le32(2) + "record 0" + std::string(20, 'r')) << "never replaced";
    std::set<std::string> contents;
    for (const auto& f : files) contents.insert(f.second);
    EXPECT_EQ(contents.size(), 3u);
}

TEST_F(TicketRecordsTest, TheTempFileIsWrittenFlushedThenNamed) {
    ASSERT_EQ(platform::MakeDirs(m_strDir), 0);
    Lines steps;
    {
        platform::testing::FileStepRecorder recorder;
        ASSERT_EQ(Save(std::string(30, 's'), 2, Result(0, 2, 1, "5100000000000008"), true), 0);
        steps = recorder.Steps();
    }
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    // Four steps in order: write under the in-progress name, flush that file, rename to the final
    // name, flush the folder.
    ASSERT_EQ(steps.size(), 4u) << testing::PrintToString(steps);
    const std::string strTmp = m_strDir + "/" + platform::kInProgressPrefix;
    // The write goes to a name in the same folder that starts with the in-progress prefix.
    EXPECT_EQ(steps[0].compare(0, 6 + strTmp.size(), "write " + strTmp), 0) << steps[0];
    EXPECT_EQ(steps[0].find("TRX"), std::string::npos) << "the packer never sees it";
    EXPECT_EQ(steps[1], "fsync " + steps[0].substr(6));
    EXPECT_EQ(steps[2], "rename " + m_strDir + "/" + files.begin()->first);
    EXPECT_EQ(steps[3], "fsync-folder " + m_strDir);
}

// Writers killed at random moments: every temp file is whole, every record whose write returned is
// there once, and the start-up leaves no in-progress file.
struct TicketRecordsKillTest : DataDbTest {};

// Fifty runs, each with a writer child killed while it writes, then a restart that cleans up, and
// checks over every file the folder holds.
TEST_F(TicketRecordsKillTest, WritersKilledLeaveOnlyWholeRecords) {
    SetLocalZone();
    ASSERT_EQ(g_SpecParam.ParseSpecParam(
                  (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()),
              0);
    const std::string strDir = m_root.Afc("Data/tran_data");
    g_cPubSleDb.CloseDb();
    std::map<uint32_t, int> copies;
    int iRemovedAtStart = 0;
    for (int iRun = 0; iRun < 50; ++iRun) {
        const std::set<uint32_t> reported = StoreUntilKilled(
            m_strPath, 1, 6, 2000, [iRun](PubSleDb&, CLogOper&) -> StoreRecordFn {
                return [iRun](uint32_t n) {
                    // One process object per child, shared by every record that child writes.
                    static CTicketProcess process;
                    // Each run's numbers and source differ: in run 3 record 5 becomes 3005 with
                    // source 4, and 1 + (3005 - 1) / 1000 = 4 recovers that source.
                    n += static_cast<uint32_t>(iRun) * 1000;
                    std::string ud = Numbered(n);
                    TRANRESULT_VUR st = Result(7, 2, 1, "5100000000000009");
                    return process.SaveUdToTmpFile(&ud[0], static_cast<int>(ud.size()), 1 + iRun, &st, true) == 0;
                };
            });
        // The restart.
        CTicketProcess restarted;
        // The restart removes whatever in-progress files the kill left; the total is recorded as a
        // test property.
        const int iRemoved = restarted.InitUdRecords();
        ASSERT_GE(iRemoved, 0);
        iRemovedAtStart += iRemoved;
        Lines others;
        const auto files = TmpFiles(strDir, &others);
        EXPECT_EQ(others, Lines{}) << "no in-progress file left";
        // Files stay between runs, so each run counts every file in the folder again from zero.
        copies.clear();
        for (const auto& f : files) {
            ASSERT_GE(f.second.size(), 8u) << f.first;
            const uint32_t n = static_cast<unsigned char>(f.second[4]) | static_cast<unsigned char>(f.second[5]) << 8 |
                               static_cast<unsigned char>(f.second[6]) << 16 |
                               static_cast<unsigned char>(f.second[7]) << 24;
            EXPECT_EQ(f.second, Le32(static_cast<int32_t>(1 + (n - 1) / 1000)) + Numbered(n)) << f.first;
            ++copies[n];
        }
        // No record lies in two files.
        for (const auto& c : copies) EXPECT_EQ(c.second, 1) << "record " << c.first << " in one file only";
        // Every record the child reported saved has its file.
        for (uint32_t n : reported) EXPECT_EQ(copies.count(n + static_cast<uint32_t>(iRun) * 1000), 1u) << n;
        // Stops at the first failing run so its failures are not repeated by the later ones.
        if (HasFailure()) break;
    }
    RecordProperty("in_progress_removed_at_start", iRemovedAtStart);
    g_SpecParam.Clear();
}
