// One passenger transaction: the card-found message handed to the transaction object as the business
// thread hands it, with the exchange as the process runs it (the user-interface application as a peer,
// module 120), the real door queue (module 19) and ticket share queue (module 23) read by the test, a
// sample database (city 4401, device 0301A001), real temp files under a scratch root and the real mode
// calculation's answers. The card-reader sides run either over the real start-up and the gate reader
// unit against the reader-service simulator, or on recording units where a result must be shaped.
#include "TicketProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CardReaderTesting.h"
#include "CloudAGService.h"
#include "DataProcess.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "InnerMsgCode.h"
#include "IpcMsg.h"
#include "ModeManage.h"
#include "ReaderServiceTesting.h"
#include "ReaderSim.h"
#include "RecordingTpuUnit.h"
#include "SleBizTesting.h"
#include "SleProcessCfg.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"
#include "TpuBiz.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::WaitUntil;

// Set as the wall clock in SetUp and again before the refused entry. TZ is set to CST-8 first, so
// the error record's local date and time come out as the fixed strings the refusal test compares.
const time_t kNow = 1716165000;  // 2024-05-20 08:30:00 in UTC+8
// Seeded into DeviceSeq as types 1 and 2 in SetUp. A passing deal record (types 22 and 23) carries
// both values, while a type-21 deal record carries 0 for each.
const int kAccSeq = 41, kYktSeq = 52;


// A reader unit whose result the test shapes; every other operation records and answers 0.
class CShapedUnit : public CRecordingTpuUnit {
public:
    // Zeroing both structures gives a unit that has not been shaped a zero transaction result and
    // no usage-data records.
    CShapedUnit() {
        memset(&stResult, 0, sizeof stResult);
        memset(&stUd, 0, sizeof stUd);
    }
    // Public so that each case can shape the result before calling OnPollCardNotifyProc; GetUdData
    // copies all three out unchanged.
    TRANRESULT_VUR stResult;
    ST_UD_DATA_VUR stUd;
    unsigned short usUdLen = 0;

    // Copies the shaped result, records and length out even when the recorded return code is
    // non-zero. This lets a failing reader still deliver its record, as the ReaderFailure test
    // needs. The auxiliary length is always reported as 0.
    int GetUdData(unsigned char*, __TRANRESULT_VUR* pResult, unsigned short* pUdLen, _ST_UD_DATA_VUR_* pUd,
                  unsigned short* pArLen, __ARDATA_VUR*) override {
        // Record logs the call name for Calls() and returns whatever SetResult set for it, 0 by
        // default.
        const int iRet = Record("GetUdData");
        *pResult = stResult;
        *pUd = stUd;
        *pUdLen = usUdLen;
        *pArLen = 0;
        return iRet;
    }
};

// A passing result: a purse CPU card from the ACC issuer, 1000 before and 800 after.
// TranResultCode stays 0 from the memset, and the tests treat 0 as a pass. Cases that need a
// refusal overwrite it with TxnResultCode_CardExpired. iGroup becomes GroupAuthCount, which the
// group test maps to door openings.
TRANRESULT_VUR PassResult(int iGroup) {
    TRANRESULT_VUR st;
    memset(&st, 0, sizeof st);
    st.CardType = st.CardPhysicaltype = CARD_PHY_TYPE_CPU;
    st.emVurProductyCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
    st.emVurProductIssuerId = EM_VUR_PRODUCT_ISSUERID_ACC;
    st.ProductyType = 0x0200;
    st.BeforAmount = 1000;
    st.AfterAmount = 800;
    st.GroupAuthCount = static_cast<uint16_t>(iGroup);
    memcpy(st.CardNo, "5100000099999999", 16);
    // Fourteen characters; the last-business test expects only the first eight of them in
    // szExpiredDate.
    memcpy(st.CardValidDate, "20301231235959", 14);
    return st;
}

// n usage-data records of 20 bytes each, record i filled with 'a' + i.
ST_UD_DATA_VUR UdRecords(int iCount, int iFilled) {
    // iCount sets the claimed ucUdCount apart from how many slots are filled. A test can therefore
    // claim more records than exist, or more than the writer accepts.
    ST_UD_DATA_VUR st;
    memset(&st, 0, sizeof st);
    st.ucUdCount = static_cast<uint8_t>(iCount);
    // Never fills more than UD_MAX_ENTRIES slots, however many are asked for.
    for (int i = 0; i < iFilled && i < UD_MAX_ENTRIES; ++i) {
        st.arSingleUdDataProjList[i].tranlen = 20;
        // Each record is 20 bytes of one letter. Its file is 24 bytes and the tests read the
        // letter back at offset 4, which tells which record a file holds.
        memset(st.arSingleUdDataProjList[i].trandata, 'a' + i, 20);
    }
    return st;
}

// A plain card-found has iParam0 0 and no payload. The code tests pass iParam0 201 with a payload,
// and the handler then takes it as a scanned code instead of a reader result. The copy is clipped
// to szParamData while iAppendArgLen keeps the full string length.
ST_INNER_COMM_MSG CardFound(bool bEntry, int iParam0 = 0, const std::string& strCode = "") {
    ST_INNER_COMM_MSG m;
    memset(&m, 0, sizeof m);
    m.iCmdCode = bEntry ? MSG_ENTRYTPU_POLLCARD : MSG_EXITTPU_POLLCARD;
    m.iParam0 = iParam0;
    m.iAppendArgLen = static_cast<unsigned>(strCode.size());
    memcpy(m.szParamData, strCode.data(), std::min(strCode.size(), sizeof m.szParamData));
    return m;
}

// Each search restarts one character past the last hit, so overlapping occurrences are counted
// too.
int Count(const std::string& strText, const std::string& strWhat) {
    int n = 0;
    for (size_t at = strText.find(strWhat); at != std::string::npos; at = strText.find(strWhat, at + 1)) ++n;
    return n;
}

// Base fixture for every transaction test. It holds the display peer and the door-queue reader,
// creates a fresh CTicketProcess per test, and keeps the record folder path. It also keeps
// watermarks so that notices and log text are counted only from the last look onward.
struct TransactionTest : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    CInnerComm m_DoorReader;
    std::unique_ptr<CTicketProcess> m_pProcess;
    std::string m_strDir;
    // Index into the peer's received frames up to which notices have already been consumed.
    size_t m_uiUiSeen = 0;
    // Byte length of the log file at the last NewLog call.
    size_t m_uiLogSeen = 0;

    void SetUp() override {
        SleBizRig::SetUp();
        // TZ must be set and applied before the wall clock is pinned, so that local date and time
        // conversions use UTC+8.
        setenv("TZ", "CST-8", 1);
        tzset();
        platform::SetWallClock(kNow);
        // Frames the display peer got before the test starts are skipped by moving the watermark
        // past them.
        m_Ui = StartPeer(MODULE_APPUI);
        m_uiUiSeen = m_Ui->Received().size();
        // The spec parameters must load; TearDown clears them again because g_SpecParam is shared
        // by all tests.
        ASSERT_EQ(g_SpecParam.ParseSpecParam(
                      (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()),
                  0);
        // Folder where the committed usage-data record files appear; Files and ClearRecords work
        // on it.
        m_strDir = m_Root.Afc("Data/tran_data");
        // Reads module 19, where the open-door commands are posted.
        ASSERT_EQ(m_DoorReader.Init(m_DoorReader.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT),
                  0);
        g_DataProcess.InitDataBase(&g_cPubSleDb);
        // "insert or replace" lets SetUp run again in every test without a duplicate-key failure.
        db::testing::QueryRows(g_cPubSleDb, "insert or replace into DeviceSeq (SeqType, SeqValue) values (1, " +
                                                std::to_string(kAccSeq) + "), (2, " + std::to_string(kYktSeq) +
                                                ");");
        // Both states start at 0 and the channel allows both directions; tests that need a normal
        // or maintenance state set SERVICE_STATE themselves.
        for (SLE_ALL_STATE_ID id : {SERVICE_STATE, RUN_MODE}) g_cStatusData.SetStValue(id, 0);
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
        // With QR support and the test switch both off, any scanned code is refused with code 4,
        // as the QR test checks.
        g_cloudAgService.g_IsSupportQRCode = false;
        g_TicketBiz.SetIsTestProcess(false);
        // InitTimer and InitOpenDoorComm are called before any transaction, as the benchmark also
        // does; InitOpenDoorComm must answer 1.
        m_pProcess.reset(new CTicketProcess());
        m_pProcess->InitTimer();
        ASSERT_EQ(m_pProcess->InitOpenDoorComm(), 1);
        // The door, share and posted queues are drained so each test sees only what its own
        // transactions post.
        DoorPosts();
        SharePosts();
        Posted();
    }
    // The busy signs live on global application objects and would otherwise carry into the next
    // test. The peer is stopped and the process destroyed before the base rig tears down.
    void TearDown() override {
        g_EntryTpuApp.DisableBusnessSign();
        g_ExitTpuApp.DisableBusnessSign();
        g_EntryQRCodeApp.DisableBusnessSign();
        g_ExitQRCodeApp.DisableBusnessSign();
        g_TicketBiz.SetIsTestProcess(false);
        g_SpecParam.Clear();
        if (m_Ui) m_Ui->Stop();
        m_pProcess.reset();
        SleBizRig::TearDown();
    }

    // The open-door commands posted to module 19 since the last call.
    std::vector<SleBizPost> DoorPosts() { return Drain(m_DoorReader, SLE_INNER_MODULE_ID_GLBPCM_UNIT); }
    std::vector<SleBizPost> SharePosts() { return Drain(m_ShareReader, SLE_INNER_MODULE_ID_TICKETSHARE); }
    // Reads with a zero wait until the queue is empty. The payload is taken as exactly
    // iAppendArgLen bytes of szParamData.
    static std::vector<SleBizPost> Drain(CInnerComm& reader, int iModule) {
        std::vector<SleBizPost> out;
        ST_INNER_COMM_MSG m;
        while (reader.ReadMsgWaitFor(iModule, &m, 0) > 0)
            out.push_back({m.iCmdCode,
                           {m.iParam0, m.iParam1, m.iParam2, m.iParam3, m.iParam4, m.iParam5},
                           std::string(reinterpret_cast<const char*>(m.szParamData), m.iAppendArgLen)});
        return out;
    }
    // The ticket-transaction notices the display has received since the last call: waits for n.
    std::vector<std::string> TxnNotices(size_t n) {
        // Polls the peer until n ticket-transaction notices past the watermark have arrived, or
        // kRealMs runs out. The WaitUntil result is ignored, so fewer than n can come back and the
        // caller's size check catches it.
        std::vector<std::string> out;
        WaitUntil(
            [&] {
                out.clear();
                const std::vector<CPeerFrame> all = m_Ui->Received();
                for (size_t i = m_uiUiSeen; i < all.size(); ++i)
                    if (all[i].iNetFlag == VUR_NET_FLAG_ENQ && all[i].iCmd == MSG_APPUI_TICKET_TXN_NOTIFY)
                        out.push_back(all[i].strPayload);
                return out.size() >= n;
            },
            kRealMs);
        // The watermark moves past every frame received so far, notices or not, so the next call
        // starts after this one.
        m_uiUiSeen = m_Ui->Received().size();
        return out;
    }
    // Log lines written since the last call.
    std::string NewLog() {
        // Only the part beyond the last length is returned. If the file is now shorter than the
        // watermark, the result is empty and the watermark drops to the new size.
        const std::string strAll = platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log"));
        const std::string strNew = strAll.substr(std::min(m_uiLogSeen, strAll.size()));
        m_uiLogSeen = strAll.size();
        return strNew;
    }
    // What happened last to a scanner in the log text: "EnablePollCard", "DisablePollCard" or "".
    static std::string LastScannerSwitch(const std::string& strLog, const std::string& strClass) {
        // Works on the last Enable line and the last Disable line for the class, and whichever
        // appears later wins. "" means the scanner was not switched in the given text.
        const size_t uiOn = strLog.rfind(strClass + " EnablePollCard m_bPollCard = 1");
        const size_t uiOff = strLog.rfind(strClass + " DisablePollCard m_bPollCard = 0");
        if (uiOn == std::string::npos && uiOff == std::string::npos) return "";
        if (uiOff == std::string::npos) return "EnablePollCard";
        if (uiOn == std::string::npos) return "DisablePollCard";
        return uiOn > uiOff ? "EnablePollCard" : "DisablePollCard";
    }
    // Only names containing "TRX" are taken. The map keeps files sorted by name, and a missing
    // folder gives an empty map instead of an exception.
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> files;
        if (!fs::is_directory(m_strDir)) return files;
        for (const auto& e : fs::directory_iterator(m_strDir)) {
            const std::string name = e.path().filename().string();
            if (name.find("TRX") != std::string::npos)
                files[name] = platform::testing::ReadWholeFile(e.path().string());
        }
        return files;
    }
    std::vector<std::vector<std::string>> FlowRows() {
        // rowid order gives the flow rows in insertion order.
        return db::testing::QueryRows(g_cPubSleDb, "select BUSI_PUB_SN, BUSI_TYPE from DATA_YPT_TRAN order by rowid;");
    }
    // Removes flow rows, record files and both in-memory record queues, so the next assertions
    // count only the coming transaction.
    void ClearRecords() {
        db::testing::QueryRows(g_cPubSleDb, "delete from DATA_YPT_TRAN;");
        fs::remove_all(m_strDir);
        m_pProcess->TakeDealRecords();
        m_pProcess->TakeErrorTransRecords();
    }
    static std::vector<int> Codes(const std::vector<SleBizPost>& posts) {
        std::vector<int> out;
        for (const SleBizPost& p : posts) out.push_back(p.iCode);
        return out;
    }
    // An open-door command must carry all-zero parameters and no payload.
    static bool AllBare(const std::vector<SleBizPost>& posts) {
        for (const SleBizPost& p : posts)
            if (p.aiParam != SleBizParams{} || !p.strPayload.empty()) return false;
        return true;
    }
};

// ---- on recording units: shaped results ----------------------------------------------------------

struct ShapedTransactionTest : TransactionTest {
    // Both sides run on shaped units, so a transaction's reader result is whatever the case writes
    // into stResult, stUd and usUdLen.
    CShapedUnit m_EntryUnit, m_ExitUnit;
    std::unique_ptr<CReaderSideStart> m_pEntry, m_pExit;

    void SetUp() override {
        TransactionTest::SetUp();
        m_pEntry.reset(new CReaderSideStart(g_EntryTpuApp, &m_EntryUnit));
        m_pExit.reset(new CReaderSideStart(g_ExitTpuApp, &m_ExitUnit));
        ASSERT_EQ(m_pEntry->Result(), 0);
        ASSERT_EQ(m_pExit->Result(), 0);
        // The share queue is drained again after both start-ups, so that a later empty-queue check
        // sees only what a transaction posts.
        SharePosts();
    }
    void TearDown() override {
        // The sides are stopped before the base teardown, while the rig they were started on still
        // exists.
        m_pEntry.reset();
        m_pExit.reset();
        TransactionTest::TearDown();
    }
    CShapedUnit& Unit(bool bEntry) { return bEntry ? m_EntryUnit : m_ExitUnit; }
};

// The group size sets both the number of door commands and BUSI_PUB_SN. For example, entry group 3
// gives three MSG_ENTRY_OPENDOOR, BUSI_PUB_SN "3" and GroupAuthCount 3 in the deal record. Groups
// 0 and 11 both give one opening. BUSI_TYPE is 1 for entry and 2 for exit; the deal type is 22 or
// 23.
TEST_F(ShapedTransactionTest, GroupSizeGivesOneOpeningPerPersonAndTheFlowRowAgrees) {
    struct Case {
        bool bEntry;
        int iGroup;
        size_t uiOpenings;
    } cases[] = {
        {true, 0, 1}, {true, 1, 1}, {true, 3, 3}, {true, 10, 10}, {true, 11, 1}, {false, 0, 1}, {false, 3, 3},
    };
    for (const Case& c : cases) {
        // The trace names each case, so a failure inside the loop shows which side and group size
        // failed.
        SCOPED_TRACE(std::string(c.bEntry ? "entry" : "exit") + " group " + std::to_string(c.iGroup));
        ClearRecords();
        Unit(c.bEntry).stResult = PassResult(c.iGroup);
        Unit(c.bEntry).stUd = UdRecords(1, 1);
        Unit(c.bEntry).usUdLen = 20;
        EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(CardFound(c.bEntry)));
        const std::vector<SleBizPost> posts = DoorPosts();
        EXPECT_EQ(Codes(posts),
                  std::vector<int>(c.uiOpenings, c.bEntry ? MSG_ENTRY_OPENDOOR : MSG_EXIT_OPENDOOR));
        EXPECT_TRUE(AllBare(posts)) << "parameters 0, no data";
        const auto rows = FlowRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], std::to_string(c.uiOpenings)) << "BUSI_PUB_SN";
        EXPECT_EQ(rows[0][1], c.bEntry ? "1" : "2");
        const auto deals = m_pProcess->TakeDealRecords();
        ASSERT_EQ(deals.size(), 1u);
        // The deal record carries the normalised count, not the raw value: group 0 is stored as 1.
        EXPECT_EQ(deals[0].stTranResult.GroupAuthCount, c.uiOpenings);
        EXPECT_EQ(deals[0].emBusiType, c.bEntry ? 22 : 23);
        EXPECT_EQ(deals[0].iAccSeq, kAccSeq);
        EXPECT_EQ(deals[0].iYktSeq, kYktSeq);
        // Each case takes its own notice, so the next case's wait counts only that case's notice.
        EXPECT_EQ(TxnNotices(1).size(), 1u);
    }
}

// Counts 0 to 6 give that many files. Count 255 gives none and no error line, while 7 and 254 give
// none with exactly one "out of range" line. Refusals keep their files too, but add no flow rows.
TEST_F(ShapedTransactionTest, EveryUsageDataRecordTheReaderWroteIsKept) {
    struct Case {
        int iCount;
        size_t uiFiles;
        bool bErrorLine;
    } cases[] = {{0, 0, false}, {1, 1, false}, {2, 2, false}, {3, 3, false},
                 {6, 6, false}, {255, 0, false}, {7, 0, true}, {254, 0, true}};
    for (bool bPass : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bPass ? "pass" : "refusal") + " count " + std::to_string(c.iCount));
            ClearRecords();
            NewLog();
            m_EntryUnit.stResult = PassResult(1);
            m_EntryUnit.stResult.TranResultCode = bPass ? 0 : TxnResultCode_CardExpired;
            // Every slot is filled, so only the claimed count decides what is written.
            m_EntryUnit.stUd = UdRecords(c.iCount, UD_MAX_ENTRIES);
            m_EntryUnit.usUdLen = 20;
            // The return value is true exactly for the pass runs.
            EXPECT_EQ(m_pProcess->OnPollCardNotifyProc(CardFound(true)), bPass);
            const auto files = Files();
            ASSERT_EQ(files.size(), c.uiFiles);
            std::multiset<char> fills;
            for (const auto& f : files) {
                // Each record file holds 24 bytes, and the byte at offset 4 is the fill letter
                // that identifies its record.
                ASSERT_EQ(f.second.size(), 24u);
                fills.insert(f.second[4]);
            }
            std::multiset<char> expected;
            for (size_t i = 0; i < c.uiFiles; ++i) expected.insert(static_cast<char>('a' + i));
            // Comparing multisets of fill letters shows that every record from 'a' up to the count
            // was written once, in some order.
            EXPECT_EQ(fills, expected) << "each record once";
            EXPECT_EQ(FlowRows().size(), bPass ? c.uiFiles : 0u);
            EXPECT_EQ(Count(NewLog(), "out of range: no UD record written"), c.bErrorLine ? 1 : 0);
            // The door commands and the notice are drained each round, so the next case starts
            // with empty queues.
            DoorPosts();
            TxnNotices(1);
        }
    }
    // A record longer than its room is refused with a line; the others are written.
    ClearRecords();
    m_EntryUnit.stResult = PassResult(1);
    m_EntryUnit.stUd = UdRecords(2, 2);
    // Record 0 is one byte over UD_MAX_LEN. Only record 1, filled with 'b', may reach the folder,
    // and the log line must give both the length and the limit.
    m_EntryUnit.stUd.arSingleUdDataProjList[0].tranlen = UD_MAX_LEN + 1;
    EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(CardFound(true)));
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_EQ(Files().begin()->second[4], 'b');
    EXPECT_NE(NewLog().find("UD record [0] refused: length [513] over [512]"), std::string::npos);
}

// The order of a transaction's writes, as the end of the process or a power loss would cut it: on a
// pass every flow row and record file is written under its name before the first open-door command,
// and the files are flushed to the disk after the commands, in the same handling; a refusal, which
// opens nothing, flushes each file before it names it.
struct TransactionWriteOrderTest : ShapedTransactionTest {
    // The file-step observer is a plain function pointer with no context, so the current fixture
    // is reached through this static. SetUp sets it and TearDown clears it after unhooking the
    // observer.
    static TransactionWriteOrderTest* s_pThis;
    // Ordered trace of file steps and door commands for one Run.
    std::vector<std::string> m_Events;

    void SetUp() override {
        ShapedTransactionTest::SetUp();
        s_pThis = this;
    }
    void TearDown() override {
        // The observer is unhooked before the pointer is cleared, so no late step can reach a null
        // fixture.
        platform::SetFileStepObserver(nullptr);
        s_pThis = nullptr;
        ShapedTransactionTest::TearDown();
    }
    // Each file step, after the door commands posted before it; with the flow rows at that moment.
    static void OnStep(const char* pszStep, const std::string& strPath) { s_pThis->Note(pszStep, strPath); }
    // Door commands are logged first, so each one lands just before the first file step that
    // follows it. A path equal to the folder is a folder step and gets no name. Temp names start
    // with kInProgressPrefix and vary between runs, so they all become "in-progress". Write and
    // rename steps also record how many flow rows exist at that moment.
    void Note(const std::string& strStep, const std::string& strPath) {
        NoteDoors();
        std::string strName = strPath == m_strDir ? "" : fs::path(strPath).filename().string();
        if (strName.rfind(platform::kInProgressPrefix, 0) == 0) strName = "in-progress";
        std::string strEvent = strStep + (strName.empty() ? "" : " " + strName);
        if (strStep == "write" || strStep == "rename") strEvent += " rows=" + std::to_string(FlowRows().size());
        m_Events.push_back(strEvent);
    }
    void NoteDoors() {
        for (const SleBizPost& p : DoorPosts()) m_Events.push_back("door " + std::to_string(p.iCode));
    }
    // The events of one card, the record files named by their fill letter.
    std::vector<std::string> Run(bool bEntry) {
        m_Events.clear();
        platform::SetFileStepObserver(&OnStep);
        m_pProcess->OnPollCardNotifyProc(CardFound(bEntry));
        platform::SetFileStepObserver(nullptr);
        NoteDoors();
        for (const auto& f : Files())
            for (std::string& e : m_Events) {
                const size_t at = e.find(" " + f.first);
                if (at != std::string::npos) e.replace(at + 1, f.first.size(), std::string(1, f.second[4]));
            }
        return m_Events;
    }
};
// Null outside a test; TransactionWriteOrderTest's SetUp points it at the running fixture.
TransactionWriteOrderTest* TransactionWriteOrderTest::s_pThis = nullptr;

// The expected trace for an entry pass with group 2 and two records runs as follows. First "write
// in-progress rows=1", "rename a rows=1", "write in-progress rows=2" and "rename b rows=2". Then
// two door commands. Then "fsync a", "fsync-folder", "fsync b" and "fsync-folder". The refused
// case has no doors and 0 rows, and each file is flushed before its rename with the folder flushed
// after it.
TEST_F(TransactionWriteOrderTest, PassNamesRecordsAndRowsBeforeTheDoorAndFlushesAfter) {
    struct Case {
        bool bEntry;
        bool bPass;
        int iGroup;
        int iRecords;
    } cases[] = {{true, true, 2, 2}, {false, true, 1, 1}, {true, false, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bEntry ? "entry" : "exit") + (c.bPass ? " pass" : " refusal"));
        ClearRecords();
        Unit(c.bEntry).stResult = PassResult(c.iGroup);
        if (!c.bPass) Unit(c.bEntry).stResult.TranResultCode = TxnResultCode_CardExpired;
        Unit(c.bEntry).stUd = UdRecords(c.iRecords, c.iRecords);
        Unit(c.bEntry).usUdLen = 20;
        std::vector<std::string> expected;
        for (int i = 0; i < c.iRecords; ++i) {
            // At the write of record i the row count is already i + 1 on a pass, so each flow row
            // is committed before its record's temp file is written. A refusal never adds rows.
            const std::string strRows = " rows=" + std::to_string(c.bPass ? i + 1 : 0);
            const std::string strFile(1, static_cast<char>('a' + i));
            if (c.bPass) {
                expected.insert(expected.end(), {"write in-progress" + strRows, "rename " + strFile + strRows});
            } else {
                expected.insert(expected.end(), {"write in-progress" + strRows, "fsync in-progress",
                                                 "rename " + strFile + strRows, "fsync-folder"});
            }
        }
        if (c.bPass) {
            const int iDoor = c.bEntry ? MSG_ENTRY_OPENDOOR : MSG_EXIT_OPENDOOR;
            for (int i = 0; i < c.iGroup; ++i) expected.push_back("door " + std::to_string(iDoor));
            for (int i = 0; i < c.iRecords; ++i)
                expected.insert(expected.end(), {"fsync " + std::string(1, static_cast<char>('a' + i)), "fsync-folder"});
        }
        EXPECT_EQ(Run(c.bEntry), expected);
        // Every record of every case ends up as a named file, pass or refusal.
        EXPECT_EQ(Files().size(), static_cast<size_t>(c.iRecords));
        TxnNotices(1);
    }
}

// On a pass the other side is always stopped: its unit gets only AbortTpu, it stops polling and
// its scanner is disabled. Under SERVICE_STATE_DEVICE_NORMAL this side's reader is polled again
// and its scanner armed. Under maintenance-close neither happens, but the door still opens and the
// busy sign is still cleared.
TEST_F(ShapedTransactionTest, PassReArmsTheSideOnlyWhileTheModeAllowsIt) {
    for (bool bAllowed : {true, false}) {
        SCOPED_TRACE(bAllowed ? "allowed" : "maintenance");
        g_cStatusData.SetStValue(SERVICE_STATE, bAllowed ? SERVICE_STATE_DEVICE_NORMAL
                                                         : SERVICE_STATE_DEVICE_MAINTAIN_CLOSE);
        m_EntryUnit.stResult = PassResult(1);
        m_EntryUnit.stUd = UdRecords(1, 1);
        // Calls and log are reset, so the unit call lists and scanner switches reflect only this
        // transaction.
        m_EntryUnit.ClearCalls();
        m_ExitUnit.ClearCalls();
        NewLog();
        // Marks the entry side busy as a card-found from the reader would; the transaction must
        // clear it.
        g_EntryTpuApp.EnableBusnessSign();
        EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(CardFound(true)));
        EXPECT_EQ(m_EntryUnit.Calls(),
                  bAllowed ? (std::vector<std::string>{"GetUdData", "PollCard"}) : std::vector<std::string>{"GetUdData"});
        EXPECT_EQ(m_ExitUnit.Calls(), std::vector<std::string>{"AbortTpu"})
            << "the other side stopped at once";
        EXPECT_FALSE(m_ExitUnit.Polling());
        // An empty share queue shows that the other side was stopped directly, not through a
        // posted message.
        EXPECT_TRUE(SharePosts().empty());
        EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag());
        const std::string strLog = NewLog();
        EXPECT_EQ(LastScannerSwitch(strLog, "CExitQRCodeApp"), "DisablePollCard");
        EXPECT_EQ(LastScannerSwitch(strLog, "CEntryQRCodeApp"), bAllowed ? "EnablePollCard" : "");
        EXPECT_EQ(Count(strLog, "OnEntryTpuEnablePollCard"), bAllowed ? 1 : 0);
        EXPECT_EQ(DoorPosts().size(), 1u) << "the door opens all the same";
        TxnNotices(1);
    }
}

// A side's scanner reads only while nothing of its side waits for its transaction: a pass of the reader
// or the scanner while a card-found of the other waits leaves the scanner stopped, and the waiting one's
// transaction arms it, whether it passes or not.
TEST_F(ShapedTransactionTest, ScannerStaysOffWhileACardFoundOfItsSideWaitsAndTheWaitingOneArmsIt) {
    struct Case {
        const char* pszName;
        bool bCodeFirst;
        bool bSecondPasses;
    };
    const Case cases[] = {
        {"a code passes while the reader's card waits; the card passes", true, true},
        {"a code passes while the reader's card waits; the card is refused", true, false},
        {"a card passes while the scanner's code waits; the code passes", false, true},
        {"a card passes while the scanner's code waits; the code is refused", false, false},
    };
    // A scanned code (iParam0 201 with a payload) and a reader card for the same entry side; each
    // case handles one first and the other second.
    const ST_INNER_COMM_MSG stCode = CardFound(true, 201, "ABC123");
    const ST_INNER_COMM_MSG stCard = CardFound(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ClearRecords();
        // The test switch makes every code pass; one refused case turns it off again.
        g_TicketBiz.SetIsTestProcess(true);  // every code passes
        m_EntryUnit.stResult = PassResult(1);
        m_EntryUnit.stUd = UdRecords(1, 1);
        ASSERT_EQ(g_EntryQRCodeApp.EnablePollCard(), 1);
        ASSERT_TRUE(g_EntryQRCodeApp.Reading());
        // The reader found a card and the scanner a code: each marked its side busy.
        g_EntryTpuApp.EnableBusnessSign();
        g_EntryQRCodeApp.EnableBusnessSign();
        EXPECT_FALSE(g_EntryQRCodeApp.Reading());

        EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(c.bCodeFirst ? stCode : stCard));
        EXPECT_FALSE(g_EntryQRCodeApp.Reading()) << "the other card-found of the side still waits";
        // Only the busy sign of the one just handled is cleared; the other's sign remains set
        // until its own transaction.
        EXPECT_EQ(g_EntryTpuApp.CheckBusnessSignFlag(), c.bCodeFirst);
        EXPECT_EQ(g_EntryQRCodeApp.CheckBusnessSignFlag(), !c.bCodeFirst);

        // The second one is refused either by an expired card result or by turning the test switch
        // off, which refuses the code.
        if (!c.bSecondPasses) {
            if (c.bCodeFirst)
                m_EntryUnit.stResult.TranResultCode = TxnResultCode_CardExpired;
            else
                g_TicketBiz.SetIsTestProcess(false);  // QR ticket support off: the code is refused
        }
        EXPECT_EQ(m_pProcess->OnPollCardNotifyProc(c.bCodeFirst ? stCard : stCode), c.bSecondPasses);
        // Whichever way the second transaction ends, it re-arms the scanner and leaves both busy
        // signs clear.
        EXPECT_TRUE(g_EntryQRCodeApp.Reading()) << "armed by the waiting one's transaction";
        EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag());
        EXPECT_FALSE(g_EntryQRCodeApp.CheckBusnessSignFlag());
        DoorPosts();
        TxnNotices(2);
    }
    // g_EntryQRCodeApp is global, so its scanner is stopped before later tests run.
    g_EntryQRCodeApp.DisablePollCard();
}

// GetUdData returns 0x31 while the shaped result itself passes, and the transaction counts as
// refused. No door, no flow row and a type-21 deal record result, but the reader's record file is
// still written. The error record has iResult 0 and the notice keeps result code 0. The exit unit
// is polled again after the refusal.
TEST_F(ShapedTransactionTest, ReaderFailureWithAPassingCodeIsARefusal) {
    m_ExitUnit.stResult = PassResult(2);
    m_ExitUnit.stUd = UdRecords(1, 1);
    m_ExitUnit.SetResult("GetUdData", 0x31);
    EXPECT_FALSE(m_pProcess->OnPollCardNotifyProc(CardFound(false)));
    EXPECT_EQ(DoorPosts().size(), 0u);
    EXPECT_EQ(FlowRows().size(), 0u);
    EXPECT_EQ(Files().size(), 1u) << "the reader's record is kept";
    const auto deals = m_pProcess->TakeDealRecords();
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].emBusiType, 21);
    const auto errors = m_pProcess->TakeErrorTransRecords();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].iResult, 0);
    const auto notices = TxnNotices(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("{TxnType:2,TxnResultCode:0,", 0), 0u) << notices[0];
    EXPECT_EQ(m_ExitUnit.Calls(), (std::vector<std::string>{"GetUdData", "PollCard"}));
}

TEST_F(ShapedTransactionTest, QrCodeIsCheckedByTheCloudServiceOrAcceptedUnderTheTestSwitch) {
    // Switches off: refused with 4 at once, whatever the code.
    struct Case {
        const char* pszWhat;
        std::string strCode;
    } cases[] = {{"ABC123", "ABC123"}, {"no code", ""}, {"4095 bytes, no terminator", std::string(4095, 'Q')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ClearRecords();
        m_EntryUnit.ClearCalls();
        NewLog();
        // With QR support and the test switch both off, every code is refused at once. No file and
        // no row appear, and two deal records result: type 21 with sequence 0, then type 22 with
        // the seeded sequences. Both carry result 255 and error codes 4/4, and the display gets
        // the fixed notice text.
        EXPECT_FALSE(m_pProcess->OnPollCardNotifyProc(CardFound(true, 201, c.strCode)));
        EXPECT_EQ(DoorPosts().size(), 0u);
        EXPECT_EQ(Files().size(), 0u);
        EXPECT_EQ(FlowRows().size(), 0u);
        const auto deals = m_pProcess->TakeDealRecords();
        ASSERT_EQ(deals.size(), 2u);
        EXPECT_EQ(deals[0].emBusiType, 21);
        EXPECT_EQ(deals[0].iAccSeq, 0);
        EXPECT_EQ(deals[1].emBusiType, 22);
        EXPECT_EQ(deals[1].iAccSeq, kAccSeq);
        EXPECT_EQ(deals[1].iYktSeq, kYktSeq);
        for (const auto& d : deals) {
            EXPECT_EQ(d.stTranResult.TranResultCode, 255);
            EXPECT_EQ(d.stTranResult.TpuErrorCode, 4);
            EXPECT_EQ(d.stTranResult.TpuDetailErrorCode, 4);
        }
        EXPECT_EQ(
            TxnNotices(1),
            std::vector<std::string>{
                "{TxnType:1,TxnResultCode:255,TxnDetailCode:\"04\",CardPhyType:201,CardIssuerId:0,CardSN:\"\","
                "ProductTypeId:2048,ProductCategory:1,ProductExpireDate:\"\",ProductClass:0,PassengerType:1,"
                "LanguageId:0,ProductRemainmingValue:0,TransactionValue:0,TransactionDiscountValue:0,"
                "TicketUsedCount:0,Dummy:0}"});
        // For a code the reader's result is never fetched; the entry unit sees only the PollCard
        // that re-arms it.
        EXPECT_EQ(m_EntryUnit.Calls(), std::vector<std::string>{"PollCard"}) << "no reader result for a code";
        EXPECT_NE(NewLog().find("QRCode CheckIsValidQRCode= [4]"), std::string::npos);
    }

    // The stand-in service refuses with QR support on as well; the check reads the code by its length.
    g_cloudAgService.g_IsSupportQRCode = true;
    // QR support on sends the exit side's code to the service, and this test expects that check to
    // refuse it too.
    ClearRecords();
    EXPECT_FALSE(m_pProcess->OnPollCardNotifyProc(CardFound(false, 201, "ABC123")));
    g_cloudAgService.g_IsSupportQRCode = false;
    TxnNotices(1);

    // Test switch on: every code passes.
    g_TicketBiz.SetIsTestProcess(true);
    for (bool bEntry : {true, false}) {
        SCOPED_TRACE(bEntry ? "entry" : "exit");
        ClearRecords();
        EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(CardFound(bEntry, 201, "ABC123")));
        EXPECT_EQ(Codes(DoorPosts()), std::vector<int>{bEntry ? MSG_ENTRY_OPENDOOR : MSG_EXIT_OPENDOOR});
        const auto files = Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_NE(files.begin()->first.find("TRX.201."), std::string::npos);
        EXPECT_EQ(files.begin()->second.substr(4, 2), bEntry ? "53" : "54");
        EXPECT_EQ(FlowRows().size(), 1u);
        const auto deals = m_pProcess->TakeDealRecords();
        ASSERT_EQ(deals.size(), 1u);
        EXPECT_EQ(deals[0].stTranResult.BeforAmount, 200);
        EXPECT_EQ(deals[0].stTranResult.AfterAmount, 0);
        EXPECT_EQ(deals[0].stTranResult.ProductyType, 256);
        const auto notices = TxnNotices(1);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("TxnResultCode:0,"), std::string::npos);
        EXPECT_NE(notices[0].find("ProductRemainmingValue:0,TransactionValue:200,"), std::string::npos);
    }
}

TEST_F(ShapedTransactionTest, LastBusinessShownIsTheLastPass) {
    NewLog();
    m_pProcess->ShowLastbusinessUi();
    EXPECT_NE(NewLog().find("已经通过了"), std::string::npos);
    m_ExitUnit.stResult = PassResult(1);
    m_ExitUnit.stResult.emVurProductyCategory = EM_VUR_PRODUCTY_CATEGORY_MULTIRIDE;
    EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(CardFound(false)));
    const ST_SAVE_LAST_BUSINESS_UI& st = m_pProcess->m_stSaveLastBusinessUi;
    EXPECT_EQ(st.iChangeType, 2);
    EXPECT_EQ(st.CardType, 2);
    EXPECT_EQ(st.ProductType, 0x0200);
    EXPECT_EQ(st.iBeforAmount, 1000);
    EXPECT_EQ(st.iAfterAmount, 800);
    EXPECT_FALSE(st.bPostion);
    EXPECT_STREQ(st.szExpiredDate, "20301231");
    NewLog();
    m_pProcess->ShowLastbusinessUi();
    const std::string strLog = NewLog();
    EXPECT_NE(strLog.find("ShowLastbusinessUi 2"), std::string::npos);
    EXPECT_EQ(strLog.find("已经通过了"), std::string::npos);
    // A refusal leaves the last pass as it was.
    m_ExitUnit.stResult.TranResultCode = TxnResultCode_CardExpired;
    EXPECT_FALSE(m_pProcess->OnPollCardNotifyProc(CardFound(false)));
    EXPECT_EQ(m_pProcess->m_stSaveLastBusinessUi.iChangeType, 2);
    TxnNotices(2);
}

// The record queues are appended on the business thread and drained by the worker thread.
TEST(TicketProcessQueues, AppendedOnOneThreadAndDrainedOnAnotherLoseAndDoubleNothing) {
    CTicketProcess process;
    const int kEach = 20000;
    std::atomic<bool> bDone{false};
    std::vector<int> deals, errors;
    std::thread drainer([&] {
        while (true) {
            // bDone is read before draining. The round that sees true therefore starts after the
            // final push, takes whatever is left, and only then exits.
            const bool bLast = bDone.load();
            for (const ST_DEAL_DATE_INFO& d : process.TakeDealRecords()) deals.push_back(d.iAccSeq);
            for (const ST_ERROR_TRANS& e : process.TakeErrorTransRecords()) errors.push_back(e.iResult);
            if (bLast) break;
        }
    });
    ST_DEAL_DATE_INFO stDeal;
    memset(&stDeal, 0, sizeof stDeal);
    for (int i = 0; i < kEach; ++i) {
        stDeal.iAccSeq = i;
        process.PushDealRecord(stDeal);
        // PushErrorTrans answers 1 for every record pushed.
        EXPECT_EQ(process.PushErrorTrans(i, 0, "20240520", "083000"), 1);
    }
    bDone = true;
    drainer.join();
    ASSERT_EQ(deals.size(), static_cast<size_t>(kEach));
    ASSERT_EQ(errors.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
        ASSERT_EQ(deals[i], i);
        ASSERT_EQ(errors[i], i);
    }
}

// ---- over the real start-up, the gate reader unit and the reader-service simulator ---------------

struct ReaderServiceTransactionTest : TransactionTest {
    // The real start-up and gate reader units run against this simulator; its request log is what
    // Requests counts.
    readerd::ReaderSim m_Sim;
    std::map<std::string, std::string> m_SavedInterfaces;
    std::unique_ptr<CTpuBiz> m_pStartUp;
    CTpuBiz* m_pSavedStartUp = nullptr;

    void SetUp() override {
        TransactionTest::SetUp();
        // The service is started against the rig root, and the process's interface map is saved
        // for TearDown to restore.
        ASSERT_TRUE(reader_service_testing::StartReaderService(m_Root, m_Sim, &m_SavedInterfaces));
        // The start-up object is created through the factory and installed as the global
        // pstTpuBiz. The previous global is restored in TearDown.
        m_pStartUp.reset(CTpuBizFactory::Instance().CreateObject("CTpuBizDcrProj", &g_LogOper, &g_cPubSleDb));
        ASSERT_NE(m_pStartUp, nullptr);
        m_pSavedStartUp = pstTpuBiz;
        pstTpuBiz = m_pStartUp.get();
        ASSERT_EQ(g_EntryTpuApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);
        ASSERT_EQ(g_ExitTpuApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);
        // The clock stands still (a poll thread's wait for the initialisation ends with it). Each reader
        // polls once: what its thread says at start-up (a mode calculation request) comes before its
        // first poll. Then polling is off again, no poll is under way, and the queues are drained.
        ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
        ASSERT_TRUE(g_ExitTpuApp.EnablePollCard());
        // Both sides' first requests must be seen before polling is turned off again, so start-up
        // traffic is over before any test runs.
        ASSERT_TRUE(WaitUntil([&] { return Requests(0x0134) >= 1 && Requests(0x0135) >= 1; }, kRealMs));
        for (CCardReaderApp* app :
             {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
            // Polling is turned off, and each unit must report that no transaction is under way
            // before the queues are drained.
            app->DisablePollCard();
            ASSERT_TRUE(WaitUntil([&] { return app->TpuUnit()->WaitTransactionEnd(0); }, kRealMs));
        }
        Posted();
        SharePosts();
    }
    void TearDown() override {
        // The simulator is stopped first. Each side's unit is then deleted, and its instance
        // pointer and init flag are cleared, so later tests do not reach a freed unit. The global
        // start-up, AFC_READER_PORT and the interface map are put back.
        m_Sim.Stop();
        for (CCardReaderApp* app : {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
            delete app->TpuUnit();
            app->SetTpuUnitInstance(nullptr);
            app->SetInitSucess(false);
        }
        pstTpuBiz = m_pSavedStartUp;
        unsetenv("AFC_READER_PORT");
        g_SleProcessCfg.m_InterfaceMap = m_SavedInterfaces;
        TransactionTest::TearDown();
    }
    // Counts how many requests with this command code the simulator has received so far.
    size_t Requests(uint16_t usCmd) {
        size_t n = 0;
        for (const readerd::Request& r : m_Sim.Requests()) n += r.cmd == usCmd ? 1 : 0;
        return n;
    }
    // Presents a card to the armed side and returns the card-found message its front end posted.
    ST_INNER_COMM_MSG Present(bool bEntry, const std::string& strCard) {
        ST_INNER_COMM_MSG m;
        memset(&m, 0, sizeof m);
        // The side is armed, then the simulator is told to present the card, and the command must
        // be answered with "OK".
        EXPECT_TRUE((bEntry ? static_cast<CCardReaderApp&>(g_EntryTpuApp) : g_ExitTpuApp).EnablePollCard());
        EXPECT_EQ(m_Sim.Command("card " + std::string(bEntry ? "entry " : "exit ") + strCard).rfind("OK", 0), 0u);
        // Waits for the card-found that the side's front end posts to the ticket business module,
        // then checks its code matches the side.
        EXPECT_TRUE(WaitUntil([&] { return m_BizReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &m, 0) > 0; },
                              kRealMs));
        EXPECT_EQ(m.iCmdCode, bEntry ? MSG_ENTRYTPU_POLLCARD : MSG_EXITTPU_POLLCARD);
        return m;
    }
};

// The preset card passes on both sides. The entry record file is 172 bytes with an exact notice;
// the exit file is 216 bytes, with 800 remaining and 200 charged. Each deal record carries the
// seeded sequences and the preset card number, and no error record is added.
TEST_F(ReaderServiceTransactionTest, PresetCardsPassOnBothSides) {
    struct Case {
        bool bEntry;
        size_t uiFileSize;
        const char* pszNotice;
    } cases[] = {
        {true, 172,
         "{TxnType:1,TxnResultCode:0,TxnDetailCode:\"00\",CardPhyType:2,CardIssuerId:1,CardSN:\"5100000012345678\","
         "ProductTypeId:512,ProductCategory:1,ProductExpireDate:\"\",ProductClass:0,PassengerType:1,LanguageId:0,"
         "ProductRemainmingValue:1000,TransactionValue:0,TransactionDiscountValue:0,TicketUsedCount:7,Dummy:0}"},
        {false, 216, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bEntry ? "entry" : "exit");
        ClearRecords();
        NewLog();
        const ST_INNER_COMM_MSG m = Present(c.bEntry, "preset");
        // Counted before the transaction, so the later wait proves this side polled again after
        // it.
        const size_t uiPolls = Requests(c.bEntry ? 0x0134 : 0x0135);
        EXPECT_TRUE(m_pProcess->OnPollCardNotifyProc(m));

        const auto files = Files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.begin()->second.size(), c.uiFileSize);
        EXPECT_EQ(FlowRows(), (std::vector<std::vector<std::string>>{{"1", c.bEntry ? "1" : "2"}}));
        const std::vector<SleBizPost> doors = DoorPosts();
        EXPECT_EQ(Codes(doors), std::vector<int>{c.bEntry ? MSG_ENTRY_OPENDOOR : MSG_EXIT_OPENDOOR});
        EXPECT_TRUE(AllBare(doors));
        const auto notices = TxnNotices(1);
        ASSERT_EQ(notices.size(), 1u);
        if (c.pszNotice != nullptr) {
            EXPECT_EQ(notices[0], c.pszNotice);
        } else {
            EXPECT_EQ(notices[0].rfind("{TxnType:2,TxnResultCode:0,", 0), 0u) << notices[0];
            EXPECT_NE(notices[0].find("ProductRemainmingValue:800,TransactionValue:200,"), std::string::npos)
                << notices[0];
        }
        const auto deals = m_pProcess->TakeDealRecords();
        ASSERT_EQ(deals.size(), 1u);
        EXPECT_EQ(deals[0].emBusiType, c.bEntry ? 22 : 23);
        EXPECT_EQ(deals[0].iAccSeq, kAccSeq);
        EXPECT_EQ(deals[0].iYktSeq, kYktSeq);
        EXPECT_EQ(std::string(deals[0].CardNo, 16), "5100000012345678");
        EXPECT_EQ(m_pProcess->TakeErrorTransRecords().size(), 0u);
        EXPECT_TRUE(SharePosts().empty()) << "the other side is stopped by the transaction itself";

        // This side polls again, its scanner is armed; the other side's scanner is stopped.
        EXPECT_TRUE(WaitUntil([&] { return Requests(c.bEntry ? 0x0134 : 0x0135) > uiPolls; }, kRealMs));
        EXPECT_FALSE((c.bEntry ? static_cast<CCardReaderApp&>(g_EntryTpuApp) : g_ExitTpuApp).CheckBusnessSignFlag());
        const std::string strLog = NewLog();
        EXPECT_EQ(LastScannerSwitch(strLog, c.bEntry ? "CEntryQRCodeApp" : "CExitQRCodeApp"), "EnablePollCard");
        EXPECT_EQ(LastScannerSwitch(strLog, c.bEntry ? "CExitQRCodeApp" : "CEntryQRCodeApp"), "DisablePollCard");
        (c.bEntry ? static_cast<CCardReaderApp&>(g_EntryTpuApp) : g_ExitTpuApp).CheckOk();  // stops polling
    }
}

TEST_F(ReaderServiceTransactionTest, RefusedCardsKeepTheirRecordsAndTheSideReaderPollsAgain) {
    // No record, status 35: refused, nothing written, the main page comes back 3 s later.
    NewLog();
    ST_INNER_COMM_MSG m = Present(true, "none status=35");
    const size_t uiPolls = Requests(0x0134);
    // The wall clock is set again just before the transaction, so the error record's date and time
    // match the fixed strings.
    platform::SetWallClock(kNow);
    EXPECT_FALSE(m_pProcess->OnPollCardNotifyProc(m));
    EXPECT_EQ(Files().size(), 0u);
    EXPECT_EQ(FlowRows().size(), 0u);
    EXPECT_EQ(DoorPosts().size(), 0u);
    auto deals = m_pProcess->TakeDealRecords();
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].emBusiType, 21);
    EXPECT_EQ(deals[0].iAccSeq, 0);
    EXPECT_EQ(deals[0].iYktSeq, 0);
    const auto errors = m_pProcess->TakeErrorTransRecords();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].iResult, 3);
    EXPECT_EQ(errors[0].uiLastErr, 0u);
    EXPECT_STREQ(errors[0].UdDate, "20240520");
    EXPECT_STREQ(errors[0].UdTime, "083000");
    const auto notices = TxnNotices(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("{TxnType:1,TxnResultCode:3,", 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find("CardIssuerId:0,"), std::string::npos) << notices[0];
    // The entry reader polls again after the refusal, yet the entry scanner is never switched;
    // only the exit scanner's disable appears in the log.
    EXPECT_TRUE(WaitUntil([&] { return Requests(0x0134) > uiPolls; }, kRealMs)) << "entry reader armed again";
    EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag());
    const std::string strLog = NewLog();
    EXPECT_EQ(LastScannerSwitch(strLog, "CEntryQRCodeApp"), "") << "entry scanner not armed";
    EXPECT_EQ(LastScannerSwitch(strLog, "CExitQRCodeApp"), "DisablePollCard");
    EXPECT_NE(strLog.find("CTicketProcess.OnPollCardNotifyProc-["), std::string::npos);
    g_EntryTpuApp.CheckOk();

    // Earlier posts are drained so PostedCodes returns only what the timer posts.
    Posted();
    // Twenty-nine ticks of 100 ms bring the clock to 2900 ms and post nothing.
    for (int t = 0; t < 2900; t += 100) {
        m_Clock.Advance(100);
        m_pProcess->OnTimer(g_InnerBizComm);
    }
    EXPECT_EQ(PostedCodes(), std::vector<int>{});
    // Two more ticks reach 3000 and 3100 ms, and between them exactly one
    // MSG_TIMER_RETURN_MAINPAGE is posted.
    for (int t = 2900; t < 3100; t += 100) {
        m_Clock.Advance(100);
        m_pProcess->OnTimer(g_InnerBizComm);
    }
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_TIMER_RETURN_MAINPAGE});

    // A card locked by its reader, status 9: its lock record is kept, no passage.
    ClearRecords();
    // A card the reader locks, status 9, is refused. Its 85-byte lock record file is still kept,
    // but there is no flow row, no door command, and one type-21 deal record.
    m = Present(true, "preset lock status=9");
    EXPECT_FALSE(m_pProcess->OnPollCardNotifyProc(m));
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second.size(), 85u);
    EXPECT_EQ(FlowRows().size(), 0u);
    EXPECT_EQ(DoorPosts().size(), 0u);
    deals = m_pProcess->TakeDealRecords();
    ASSERT_EQ(deals.size(), 1u);
    EXPECT_EQ(deals[0].emBusiType, 21);
    TxnNotices(1);
    g_EntryTpuApp.CheckOk();
}

}  // namespace
