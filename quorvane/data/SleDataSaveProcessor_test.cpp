/*
 * Drives CSleDataSaveProcessorVev and its base class against the fixture's database, then checks
 * the rows, counters and log lines that each call leaves. The fixture routes the processor's log
 * to a file so that tests can count lines. MakeUd builds UDs whose type and UDSN sit at offsets
 * that depend on the category, and Add appends them to the one ST_UD_DATA_VUR handed to
 * UnPackAndSaveUsageData. Counter rows in BusiDt_Ar_Dev are set with PutCounter before a processor
 * reads them. The last test closes the process connection before a child writer runs and reopens
 * it afterwards.
 */
#include "SleDataSaveProcessor.h"

#include <gtest/gtest.h>


#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "DataTestFixture.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "DataProcess.h"  // g_cPubSleDb, the process database


namespace {

// 0x80000000 cast to int is INT_MIN, -2147483648, the failure code these tests expect back and
// expect in the log as "iRet = [-2147483648]".
const int kFailed = static_cast<int>(0x80000000u);
using Rowset = std::vector<std::vector<std::string>>;

// Writes v most significant byte first, which is how the UDSN column reads it back: 0x01020304
// becomes the bytes 01 02 03 04 and is expected as 16909060.
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Upper-case digits, two per byte, so the text compares equal to SQLite's hex() of the same bytes;
// for example {0x0A, 0xF3} gives "0AF3".
std::string Hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 15];
    }
    return text;
}

// Where type and UDSN stand in a UD of project category 1, 2 or 3.
struct Offsets {
    int type;
    int udsn;
};
// Categories outside 1 to 3 get -1 for both offsets, which tells MakeUd to leave the pattern
// alone; the tests then expect UD_TYPE and UDSN 0 for those UDs.
Offsets OffsetsOf(uint8_t category) {
    switch (category) {
        case 1:
            return {44, 74};
        case 2:
            return {31, 107};
        case 3:
            return {30, 75};
        default:
            return {-1, -1};
    }
}

// A UD of tranlen bytes with a byte pattern over the whole reader record, its type and UDSN set where
// its category keeps them.
ST_SINGLE_UD_DATA_VUR MakeUd(uint8_t category, uint16_t tranlen, uint8_t type, uint32_t udsn, uint8_t seed = 0x40) {
    ST_SINGLE_UD_DATA_VUR ud;
    memset(&ud, 0, sizeof(ud));
    ud.TranType = category;
    ud.tranlen = tranlen;
    // Fills all UD_MAX_LEN bytes, not only tranlen, so a test can predict the stored bytes when
    // tranlen is past what is kept. The uint8_t cast wraps: seed 0x40 at i = 100 gives 64 + 300 =
    // 364, which is kept as 108.
    for (int i = 0; i < UD_MAX_LEN; ++i) ud.trandata[i] = uint8_t(seed + i * 3);
    Offsets o = OffsetsOf(category);
    // Type and UDSN are written after the pattern so that they override it at their offsets.
    if (o.type >= 0) {
        ud.trandata[o.type] = type;
        PutBe32(ud.trandata + o.udsn, udsn);
    }
    return ud;
}

class SaveProcessorTest : public DataDbTest {
protected:
    void SetUp() override {
        DataDbTest::SetUp();
        // Sends the processor's log at DEBUG level to a file in the fixture's root, which LogText
        // and LogCount read back; without it the log-line expectations have nothing to count.
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "savedata_test",
                                           m_root.Afc("Log/savedata_test.log").c_str(), 1 << 24, 1, "DEBUG"));
        // m_ud starts with ucUdCount 0, so each Add lands in the next free slot, starting from
        // index 0.
        memset(&m_ud, 0, sizeof(m_ud));
    }

    // "insert or replace" lets PutCounter set a counter whether or not its Ar_Id row exists yet.
    void PutCounter(int iArId, long long llValue) {
        Exec("insert or replace into BusiDt_Ar_Dev(Ar_Id, Ar_Value, Ar_Name) values(" + std::to_string(iArId) + ", " +
             std::to_string(llValue) + ", 't');");
    }
    std::string Counter(int iArId) {
        return Scalar("select Ar_Value from BusiDt_Ar_Dev where Ar_Id = " + std::to_string(iArId) + ";");
    }
    std::string LogText() { return platform::testing::ReadWholeFile(m_root.Afc("Log/savedata_test.log")); }
    // The search restarts one byte past each hit, so overlapping occurrences count too. The count
    // covers the whole file, so tests compare values taken before and after a call.
    size_t LogCount(const std::string& text) {
        const std::string log = LogText();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // Total rows across all six usage-data tables, for calls that must store nothing anywhere.
    std::string UdRows() {
        return Scalar(
            "select (select count(*) from DATA_YPT_TRAN) + (select count(*) from DATA_YKT_TRAN) + (select count(*) "
            "from DATA_YHK_TRAN) + (select count(*) from DATA_YPT_TRAN_DEAL_INFO) + (select count(*) from "
            "DATA_YKT_TRAN_DEAL_INFO) + (select count(*) from DATA_YHK_TRAN_DEAL_INFO);");
    }
    void Add(const ST_SINGLE_UD_DATA_VUR& ud) { m_ud.arSingleUdDataProjList[m_ud.ucUdCount++] = ud; }

    CLogOper m_log;
    ST_UD_DATA_VUR m_ud;
};

// ---- storing usage data ------------------------------------------------------------------------

TEST_F(SaveProcessorTest, EachCategoryGoesToItsTableWithItsOwnRecordNumberTypeAndUdsn) {
    // Each table's next row takes its counter plus one, so the YPT rows are expected as 11, 12 and
    // 13, YKT as 21 and YHK as 31.
    PutCounter(RECORD_SN_YPT, 10);
    PutCounter(RECORD_SN_YKT, 20);
    PutCounter(RECORD_SN_YHK, 30);
    Add(MakeUd(1, 120, 0x11, 0x01020304));
    Add(MakeUd(2, 150, 0x22, 0xA0B0C0D0));
    Add(MakeUd(3, 90, 0x33, 0x7F000001));
    // Category 4 has no type or UDSN offsets and is expected in YHK. Category 5 is expected in
    // YPT, together with one error line.
    Add(MakeUd(4, 60, 0, 0));
    Add(MakeUd(5, 60, 0, 0));
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    // Starts at YHK so the assertion below can see that the value was overwritten.
    UD_CATEGORY_VUR emLast = UD_CATEGORY_VUR_YHK;

    EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, &emLast), 0);

    const char* kColumns = "select RECORD_SN, UD_CATEGORY, UD_TYPE, UD_SUB_TYPE, UDSN, UD_LENGTH, TEST_FLAG from ";
    // 0xA0B0C0D0 is expected back as 2695938256, above INT_MAX, so the 32 bits are read as
    // unsigned.
    EXPECT_EQ(Rows(std::string(kColumns) + "DATA_YPT_TRAN order by RECORD_SN;"),
              (Rowset{{"11", "1", "17", "0", "16909060", "120", "0"},
                      {"12", "2", "34", "0", "2695938256", "150", "0"},
                      {"13", "5", "0", "0", "0", "60", "0"}}));
    EXPECT_EQ(Rows(std::string(kColumns) + "DATA_YKT_TRAN;"), (Rowset{{"21", "3", "51", "0", "2130706433", "90", "0"}}));
    EXPECT_EQ(Rows(std::string(kColumns) + "DATA_YHK_TRAN;"), (Rowset{{"31", "4", "0", "0", "0", "60", "0"}}));
    EXPECT_EQ(Rows("select RECORD_SN, UD_CATEGORY, UD_TYPE from DATA_YPT_TRAN_DEAL_INFO order by RECORD_SN;"),
              (Rowset{{"11", "1", "17"}, {"12", "2", "34"}, {"13", "5", "0"}}));
    EXPECT_EQ(Rows("select RECORD_SN, UD_CATEGORY from DATA_YKT_TRAN_DEAL_INFO;"), (Rowset{{"21", "3"}}));
    EXPECT_EQ(Rows("select RECORD_SN, UD_CATEGORY from DATA_YHK_TRAN_DEAL_INFO;"), (Rowset{{"31", "4"}}));
    // Only the first tranlen bytes (90 here) are expected in UD_CONTENT, not the rest of the
    // pattern.
    EXPECT_EQ(Scalar("select hex(UD_CONTENT) from DATA_YKT_TRAN;"),
              Hex(m_ud.arSingleUdDataProjList[2].trandata, 90));
    // These columns are expected to come from the rule context that SampleRuleContext supplies,
    // not from the UD bytes.
    EXPECT_EQ(Rows("select BUSI_TYPE, BUSI_TYPE_CN, CARD_SN from DATA_YHK_TRAN;"),
              (Rowset{{"22", "进站", "1234567890123456"}}));
    EXPECT_EQ(emLast, UD_CATEGORY_VUR_YPT);  // the last UD's, category 5 stored as YPT
    EXPECT_EQ(LogCount("Error UD_CATEGORY_VEV Type [ = 5], Default Insert into Ypt Table"), 1u);
    EXPECT_NE(LogText().find("UdCount = [5]"), std::string::npos);
}

TEST_F(SaveProcessorTest, TheLastCategoryIsHandedBack) {
    // The categories go in as 1, 3, 4; the last one, 4, decides what emLast becomes.
    Add(MakeUd(1, 80, 1, 1));
    Add(MakeUd(3, 80, 1, 1));
    Add(MakeUd(4, 80, 1, 1));
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    UD_CATEGORY_VUR emLast = UD_CATEGORY_VUR_YPT;
    EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, &emLast), 0);
    EXPECT_EQ(emLast, UD_CATEGORY_VUR_YHK);
    // No place for the category: the UDs are stored all the same.
    EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, nullptr), 0);
    // Each of the two calls stored one category-4 UD, so YHK holds two rows.
    EXPECT_EQ(Scalar("select count(*) from DATA_YHK_TRAN;"), "2");
}

// A UD is stored whole as far as the reader's record holds it; its type and UDSN come from the first
// 200 bytes, zero where the UD is shorter than their offset.
TEST_F(SaveProcessorTest, LengthsAroundTheWorkCopyAndTheReaderRecord) {
    struct Case {
        uint16_t tranlen;
        int stored;
        bool longLine;  // "uiUdLength > MAX_UD_LENGTH"
        bool overLine;  // above the reader record
        bool udsnRead;
    };
    // For category 1, type sits at offset 44 and UDSN at 74..77. So type is expected for tranlen
    // above 44 and UDSN from 78 up. The long-UD line appears from 200 up, and storage is capped at
    // 512 bytes, with its own line above that.
    const Case cases[] = {
        {0, 0, false, false, false},    {50, 50, false, false, false}, {78, 78, false, false, true},
        {199, 199, false, false, true}, {200, 200, true, false, true}, {201, 201, true, false, true},
        {512, 512, true, false, true},  {600, 512, true, true, true},  {65535, 512, true, true, true},
    };
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    for (const Case& c : cases) {
        SCOPED_TRACE("tranlen " + std::to_string(c.tranlen));
        // Both YPT tables are emptied each round so that Rows sees only this case's UD.
        Exec("delete from DATA_YPT_TRAN; delete from DATA_YPT_TRAN_DEAL_INFO;");
        memset(&m_ud, 0, sizeof(m_ud));
        Add(MakeUd(1, c.tranlen, 0x5A, 0x00ABCDEF));
        // Counts are taken before the call because the log file keeps the lines of every earlier
        // case.
        const size_t longBefore = LogCount("uiUdLength > MAX_UD_LENGTH");
        const size_t overBefore = LogCount("above [512], [512] bytes stored");

        EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, nullptr), 0);

        const auto& ud = m_ud.arSingleUdDataProjList[0];
        // 0x5A is 90 and 0x00ABCDEF is 11259375. The expected content is the pattern's leading
        // stored bytes, for example 512 of them for tranlen 600.
        EXPECT_EQ(Rows("select UD_LENGTH, hex(UD_CONTENT), UD_TYPE, UDSN from DATA_YPT_TRAN;"),
                  (Rowset{{std::to_string(c.stored), Hex(ud.trandata, size_t(c.stored)),
                           c.tranlen > 44 ? "90" : "0", c.udsnRead ? "11259375" : "0"}}));
        EXPECT_EQ(LogCount("uiUdLength > MAX_UD_LENGTH") - longBefore, c.longLine ? 1u : 0u);
        EXPECT_EQ(LogCount("above [512], [512] bytes stored") - overBefore, c.overLine ? 1u : 0u);
    }
}

TEST_F(SaveProcessorTest, CountsWithoutUsageDataAboveSixAndNoRecord) {
    struct Case {
        uint8_t count;
        int result;
        int rows;
    };
    // Counts 0 to 6 store that many UDs and return 0. Counts 7 and 254 still store six but fail.
    // UD_COUNT_NO_UD stores nothing and returns 0.
    const Case cases[] = {{0, 0, 0}, {6, 0, 6}, {7, kFailed, 6}, {254, kFailed, 6}, {UD_COUNT_NO_UD, 0, 0}};
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count));
        Exec("delete from DATA_YPT_TRAN; delete from DATA_YPT_TRAN_DEAL_INFO;");
        memset(&m_ud, 0, sizeof(m_ud));
        // All UD_MAX_ENTRIES slots are filled first, so every count reads valid UDs and only
        // ucUdCount varies.
        for (int i = 0; i < UD_MAX_ENTRIES; ++i) Add(MakeUd(1, 100, uint8_t(i), uint32_t(i)));
        m_ud.ucUdCount = c.count;
        EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, nullptr), c.result);
        EXPECT_EQ(Scalar("select count(*) from DATA_YPT_TRAN;"), std::to_string(c.rows));
        EXPECT_EQ(Scalar("select count(*) from DATA_YPT_TRAN_DEAL_INFO;"), std::to_string(c.rows));
    }
    EXPECT_NE(LogText().find("UdCount = [7] above [6], only [6] stored"), std::string::npos);

    UD_CATEGORY_VUR emLast = UD_CATEGORY_VUR_YHK;
    Exec("delete from DATA_YPT_TRAN; delete from DATA_YPT_TRAN_DEAL_INFO;");
    // A null UD block is expected to fail without touching emLast or any table.
    EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), nullptr, &emLast), kFailed);
    EXPECT_EQ(emLast, UD_CATEGORY_VUR_YHK);
    EXPECT_EQ(UdRows(), "0");
}

TEST_F(SaveProcessorTest, AFailedStoreKeepsTheOthersAndLeavesNothingOfItsOwn) {
    // Renaming the YKT bookkeeping table makes the category-3 UD's store fail. The checks below
    // expect its YKT_TRAN row to be gone as well, while the UDs before and after it stay.
    Exec("alter table DATA_YKT_TRAN_DEAL_INFO rename to DATA_YKT_TRAN_DEAL_INFO_AWAY;");
    Add(MakeUd(1, 100, 1, 1));
    Add(MakeUd(3, 100, 3, 3));
    Add(MakeUd(4, 100, 0, 0));
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);

    EXPECT_EQ(processor.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, nullptr), kFailed);

    EXPECT_EQ(Scalar("select count(*) from DATA_YPT_TRAN;"), "1");
    EXPECT_EQ(Scalar("select count(*) from DATA_YPT_TRAN_DEAL_INFO;"), "1");
    EXPECT_EQ(Scalar("select count(*) from DATA_YHK_TRAN;"), "1");
    EXPECT_EQ(Scalar("select count(*) from DATA_YHK_TRAN_DEAL_INFO;"), "1");
    EXPECT_EQ(Scalar("select count(*) from DATA_YKT_TRAN;"), "0");
    EXPECT_EQ(Scalar("select count(*) from DATA_YKT_TRAN_DEAL_INFO_AWAY;"), "0");
    // One line is expected for the whole call and one for the failing UD, each carrying INT_MIN.
    EXPECT_EQ(LogCount("Save Usage Data Failed, iRet = [-2147483648]"), 1u);
    EXPECT_EQ(LogCount("Save UD Failed, iTempSaveUdRet = [-2147483648]"), 1u);
}

// ---- serial numbers ----------------------------------------------------------------------------

TEST_F(SaveProcessorTest, UdsnByCardPhysicalType) {
    // Seeds the three counters that GetUdsn reads; each read answers the counter plus one and
    // stores nothing.
    PutCounter(ACC_UDSN, 100);
    PutCounter(YKT_UDSN, 200);
    PutCounter(ACC_UDSN_SV, 300);
    struct Case {
        unsigned char phyType;
        int result;
        unsigned long value;
    };
    // Physical types 1, 2 and 3 map to ACC_UDSN, YKT_UDSN and ACC_UDSN_SV, and 4 shares YKT_UDSN.
    // Types 0 and 5 fail and leave ulValue at 777.
    const Case cases[] = {{1, 0, 101}, {2, 0, 201}, {3, 0, 301}, {4, 0, 201}, {5, kFailed, 777}, {0, kFailed, 777}};
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    for (const Case& c : cases) {
        SCOPED_TRACE("physical type " + std::to_string(c.phyType));
        unsigned long ulValue = 777;
        EXPECT_EQ(processor.GetUdsn(c.phyType, &ulValue), c.result);
        EXPECT_EQ(ulValue, c.value);
    }
    EXPECT_EQ(Counter(ACC_UDSN), "100");  // reading stores nothing

    // UpdateUdsn adds its count to the counter. Type 1 takes ACC_UDSN (Ar_Id 3002) from 100 to
    // 103, type 4 takes YKT_UDSN (3003) to 202, and type 3 takes ACC_UDSN_SV (3021) to 301. Type 5
    // fails and logs the type.
    EXPECT_EQ(processor.UpdateUdsn(1, 3), 0);
    EXPECT_EQ(processor.UpdateUdsn(4, 2), 0);
    EXPECT_EQ(processor.UpdateUdsn(3, 1), 0);
    EXPECT_EQ(processor.UpdateUdsn(5, 9), kFailed);
    EXPECT_EQ(Rows("select Ar_Id, Ar_Value from BusiDt_Ar_Dev order by Ar_Id;"),
              (Rowset{{"3002", "103"}, {"3003", "202"}, {"3021", "301"}}));
    EXPECT_NE(LogText().find("ucCardPhyType = [5]"), std::string::npos);
}

TEST_F(SaveProcessorTest, SamUdsnByPhysicalTypeAndBusinessType) {
    PutCounter(UDSN_SAM1, 40);
    PutCounter(UDSN_SAM2, 50);
    struct Case {
        BUSINESS_TYPE busiType;
        unsigned char phyType;
        unsigned long value;
        const char* line;  // expected once, or null
    };
    // Entry with physical type 2 or 3 reads SAM1, and exit reads SAM2. Type 4 neither reads nor
    // logs, and any other type logs the no-need line. Every case returns 0, and only the reads
    // change the 777.
    const Case cases[] = {
        {BUSI_TYPE_ENTRY, 2, 41, "获取SAM1卡相关UDSN"}, {BUSI_TYPE_ENTRY, 3, 41, "获取SAM1卡相关UDSN"},
        {BUSI_TYPE_EXIT, 3, 51, "获取SAM2卡相关UDSN"},  {BUSI_TYPE_EXIT, 2, 51, "获取SAM2卡相关UDSN"},
        {BUSI_TYPE_ENTRY, 4, 777, nullptr},            {BUSI_TYPE_EXIT, 4, 777, nullptr},
        {BUSI_TYPE_ENTRY, 1, 777, "No Need Get UDSN of SAM"}, {BUSI_TYPE_ENTRY, 5, 777, "No Need Get UDSN of SAM"},
        {BUSI_TYPE_EXIT, 0, 777, "No Need Get UDSN of SAM"},
    };
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    for (const Case& c : cases) {
        SCOPED_TRACE("business " + std::to_string(c.busiType) + ", physical type " + std::to_string(c.phyType));
        const size_t noNeedBefore = LogCount("No Need Get UDSN of SAM");
        // Before-counts again, since the same lines repeat across cases.
        const size_t lineBefore = c.line ? LogCount(c.line) : 0;
        unsigned long ulValue = 777;
        EXPECT_EQ(processor.GetUdsnOfSam(c.busiType, c.phyType, &ulValue), 0);
        EXPECT_EQ(ulValue, c.value);
        if (c.line) {
            EXPECT_EQ(LogCount(c.line) - lineBefore, 1u);
        }
        // A case that reads a SAM counter, or is silent, must not add a no-need line.
        if (!c.line || strstr(c.line, "No Need") == nullptr) {
            EXPECT_EQ(LogCount("No Need Get UDSN of SAM"), noNeedBefore);
        }
    }

    // Entry type 2 adds 2 to SAM1 (Ar_Id 3026, 40 to 42), and exit type 3 adds 1 to SAM2 (3027, 50
    // to 51). Type 4 updates nothing silently, and type 1 logs the no-need line once.
    EXPECT_EQ(processor.UpdateUdsnOfSam(BUSI_TYPE_ENTRY, 2, 2), 0);
    EXPECT_EQ(processor.UpdateUdsnOfSam(BUSI_TYPE_EXIT, 3, 1), 0);
    EXPECT_EQ(processor.UpdateUdsnOfSam(BUSI_TYPE_ENTRY, 4, 5), 0);
    EXPECT_EQ(processor.UpdateUdsnOfSam(BUSI_TYPE_ENTRY, 1, 5), 0);
    EXPECT_EQ(Rows("select Ar_Id, Ar_Value from BusiDt_Ar_Dev order by Ar_Id;"),
              (Rowset{{"3026", "42"}, {"3027", "51"}}));
    EXPECT_EQ(LogCount("更新SAM1卡相关UDSN"), 1u);
    EXPECT_EQ(LogCount("更新SAM2卡相关UDSN"), 1u);
    EXPECT_EQ(LogCount("No Need Update UDSN of SAM"), 1u);
}

TEST_F(SaveProcessorTest, TheSecondSamCounterFailsQuietlyTheFirstDoesNot) {
    // With the counter table gone, the exit (SAM2) read and update still return 0, while entry
    // (SAM1) and GetUdsn report the failure.
    Exec("alter table BusiDt_Ar_Dev rename to BusiDt_Ar_Dev_AWAY;");
    CSleDataSaveProcessorVev processor(&m_log, &g_cPubSleDb);
    unsigned long ulValue = 777;
    EXPECT_EQ(processor.GetUdsnOfSam(BUSI_TYPE_EXIT, 3, &ulValue), 0);
    EXPECT_EQ(processor.UpdateUdsnOfSam(BUSI_TYPE_EXIT, 3, 1), 0);
    EXPECT_NE(processor.GetUdsnOfSam(BUSI_TYPE_ENTRY, 3, &ulValue), 0);
    EXPECT_NE(processor.GetUdsn(1, &ulValue), 0);
}

// ---- the framework base and the factory --------------------------------------------------------

TEST_F(SaveProcessorTest, TheBaseAnswersZeroAndStoresNothing) {
    // The base class is expected to return 0 from all five calls and change nothing: ulValue,
    // emLast, the UD tables and this counter all keep their values, and each call logs the same
    // framework line once.
    PutCounter(ACC_UDSN, 100);
    Add(MakeUd(1, 100, 1, 1));
    CSleDataSaveProcessor base(&m_log, &g_cPubSleDb);
    unsigned long ulValue = 777;
    UD_CATEGORY_VUR emLast = UD_CATEGORY_VUR_YHK;
    EXPECT_EQ(base.GetUdsn(1, &ulValue), 0);
    EXPECT_EQ(base.UpdateUdsn(1, 5), 0);
    EXPECT_EQ(base.GetUdsnOfSam(BUSI_TYPE_ENTRY, 2, &ulValue), 0);
    EXPECT_EQ(base.UpdateUdsnOfSam(BUSI_TYPE_ENTRY, 2, 5), 0);
    EXPECT_EQ(base.UnPackAndSaveUsageData(SampleRuleContext(), &m_ud, &emLast), 0);
    EXPECT_EQ(ulValue, 777u);
    EXPECT_EQ(emLast, UD_CATEGORY_VUR_YHK);
    EXPECT_EQ(UdRows(), "0");
    EXPECT_EQ(Rows("select Ar_Id, Ar_Value from BusiDt_Ar_Dev;"), (Rowset{{"3002", "100"}}));
    EXPECT_EQ(LogCount("解析明细数据，属于项目个性处理，不应体现在框架中, 应定义在具体的项目子类中"), 5u);
    // The UnPackAndSaveUsageData call is expected to log two lines that start with its
    // class-qualified name.
    EXPECT_EQ(LogCount("CSleDataSaveProcessor.UnPackAndSaveUsageData()-["), 2u);
}

TEST_F(SaveProcessorTest, TheFactoryMakesEachClassByItsName) {
    // CreateObject takes the log first, then the registered class name, then the arguments passed
    // on to that class's constructor.
    auto& factory = CSleDataSaveProcessorFactory::Instance();
    std::unique_ptr<CSleDataSaveProcessor> base(factory.CreateObject(&m_log, "CSleDataSaveProcessor", &m_log,
                                                                     &g_cPubSleDb));
    std::unique_ptr<CSleDataSaveProcessor> vev(factory.CreateObject(&m_log, "CSleDataSaveProcessorVev", &m_log,
                                                                    &g_cPubSleDb));
    ASSERT_TRUE(base && vev);
    const CSleDataSaveProcessor& rBase = *base;
    const CSleDataSaveProcessor& rVev = *vev;
    // typeid of a reference to a polymorphic class gives the dynamic type, so this shows each
    // object is the class its name selects.
    EXPECT_TRUE(typeid(rBase) == typeid(CSleDataSaveProcessor));
    EXPECT_TRUE(typeid(rVev) == typeid(CSleDataSaveProcessorVev));
    // A second creator under the base's name is refused; the first stays.
    EXPECT_FALSE(factory.Register("CSleDataSaveProcessor", [](CLogOper* pLog, PubSleDb* pDb) -> CSleDataSaveProcessor* {
        return new CSleDataSaveProcessorVev(pLog, pDb);
    }));
    std::unique_ptr<CSleDataSaveProcessor> again(factory.CreateObject(&m_log, "CSleDataSaveProcessor", &m_log,
                                                                      &g_cPubSleDb));
    ASSERT_TRUE(again);
    const CSleDataSaveProcessor& rAgain = *again;
    EXPECT_TRUE(typeid(rAgain) == typeid(CSleDataSaveProcessor));
}

// ---- a process killed while storing ------------------------------------------------------------

// A child process stores numbered transactions of six UDs on its own connection and reports each
// stored one on a pipe; it is killed at random moments. Every reported UD is there with its
// bookkeeping row, no row is alone and no record number repeats.
TEST_F(SaveProcessorTest, KilledWhileStoringLeavesEveryReportedUdWhole) {
    // The path is kept before closing because the connection is reopened from it once the child is
    // gone.
    const std::string path = m_strPath;
    g_cPubSleDb.CloseDb();  // the child must not inherit a connection in use
    // Six UDs per transaction: categories 1, 2, 1 go to YPT, 3, 3 go to YKT and 4 goes to YHK.
    static constexpr uint8_t kCategories[UD_MAX_ENTRIES] = {1, 3, 4, 2, 1, 3};
    const std::set<uint32_t> reported =
        StoreUntilKilled(path, 30, 3, 20000, [](PubSleDb& db, CLogOper& quiet) -> StoreRecordFn {
            // Built on the connection and quiet log that StoreUntilKilled passes in; the
            // shared_ptr keeps the processor alive inside the returned function.
            auto processor = std::make_shared<CSleDataSaveProcessorVev>(&quiet, &db);
            return [processor](uint32_t n) {
                ST_UD_DATA_VUR ud;
                memset(&ud, 0, sizeof(ud));
                ud.ucUdCount = UD_MAX_ENTRIES;
                for (int k = 0; k < UD_MAX_ENTRIES; ++k) {
                    ud.arSingleUdDataProjList[k] = MakeUd(kCategories[k], 160, uint8_t(k), 0);
                    // Overwrites the first four bytes with n, big-endian, which the last check
                    // compares with TRANS_ID; for categories 1 to 3 the type and UDSN offsets lie
                    // well past them.
                    PutBe32(ud.arSingleUdDataProjList[k].trandata, n);  // the transaction's number
                }
                ST_BUSINESS_RULE_DATA context = SampleRuleContext();
                // TRANS_ID in the stored rows is expected to equal n, taken from this field.
                context.ulTranId = n;
                return processor->UnPackAndSaveUsageData(context, &ud, nullptr) == 0;
            };
        });
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(g_cPubSleDb.InitDb(path.c_str(), true, false), 0);
    // The file must pass SQLite's integrity check after the kills before the row checks below mean
    // anything.
    EXPECT_EQ(Scalar("pragma integrity_check;"), "ok");
    for (const char* table : {"DATA_YPT_TRAN", "DATA_YKT_TRAN", "DATA_YHK_TRAN"}) {
        SCOPED_TRACE(table);
        const std::string t(table);
        // Each left join finds rows without a partner: first a UD row with no bookkeeping row,
        // then the reverse.
        EXPECT_EQ(Scalar("select count(*) from " + t + " r left join " + t +
                         "_DEAL_INFO d using (RECORD_SN) where d.RECORD_SN is null;"),
                  "0");
        EXPECT_EQ(Scalar("select count(*) from " + t + "_DEAL_INFO d left join " + t +
                         " r using (RECORD_SN) where r.RECORD_SN is null;"),
                  "0");
        // Count minus distinct count is 0 only when no RECORD_SN repeats.
        EXPECT_EQ(Scalar("select count(*) - count(distinct RECORD_SN) from " + t + ";"), "0");
        EXPECT_EQ(Scalar("select count(*) - count(distinct RECORD_SN) from " + t + "_DEAL_INFO;"), "0");
    }
    // Each reported transaction has its six UDs: two in YKT, one in YHK, three in YPT.
    std::vector<std::vector<std::string>> rows = Rows(
        "select TRANS_ID, count(*) from (select TRANS_ID from DATA_YPT_TRAN union all select TRANS_ID from "
        "DATA_YKT_TRAN union all select TRANS_ID from DATA_YHK_TRAN) group by TRANS_ID;");
    std::map<uint32_t, int> perTransaction;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        perTransaction[uint32_t(std::stoul(row[0]))] = std::stoi(row[1]);
    }
    // Every reported transaction must have all six UDs. An unreported one may have fewer, but no
    // transaction may have more than six.
    for (uint32_t n : reported) EXPECT_EQ(perTransaction[n], UD_MAX_ENTRIES) << "transaction " << n;
    for (const auto& t : perTransaction) EXPECT_LE(t.second, UD_MAX_ENTRIES) << "transaction " << t.first;
    // printf('%08X') gives eight upper-case hex digits, so TRANS_ID 42 becomes "0000002A",
    // matching hex() of the four bytes that PutBe32 wrote.
    EXPECT_EQ(Scalar("select count(*) from DATA_YKT_TRAN where hex(substr(UD_CONTENT, 1, 4)) != printf('%08X', "
                     "TRANS_ID);"),
              "0");
    EXPECT_GT(reported.size(), 30u);
}

}  // namespace
