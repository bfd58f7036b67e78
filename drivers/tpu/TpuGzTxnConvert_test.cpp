/*
 * Exercises CTpuGzTxnConvert with hex record fixtures and status codes, checking the result it
 * converts and the usage data it keeps in m_TranResult and m_UDData. RunAnswer mirrors the unit's
 * poll thread: FillVrGateTxnToTranResult fills a caller buffer, then SaveTxnResultAndUd stores
 * that buffer together with the raw record, always in that order. Parameterized golden records and
 * a status table drive most checks. Single tests cover error-text formatting and truncation, card
 * info by ticket main type, decimal bank amounts, wrapping exit sums, the save rules for absent,
 * oversize or pending usage data, and null pointers.
 */
#include "TpuGzTxnConvert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "PlatformTesting.h"

namespace {

// A record fixture: hexadecimal bytes, '#' starts a comment.
std::vector<char> LoadHex(const std::string& name) {
    // EXPECT rather than ASSERT keeps going on a missing file, so an empty vector comes back and
    // the caller's size ASSERT reports it.
    std::ifstream in(platform::testing::SourceDir() + "/drivers/tpu/testdata/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<char> bytes;
    for (std::string line; std::getline(in, line);) {
        // find returns npos on a line without '#', and substr then keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        // Each whitespace-separated word is parsed as base 16, so "A5" becomes 165 and is narrowed
        // to one char; a word that is not hex makes stoul throw and fails the test.
        for (std::string word; words >> word;)
            bytes.push_back(static_cast<char>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

// Zeroing first leaves every other RETINFO field at 0; the codes are narrowed to 16 and 8 bits,
// and 0x9001 or 0xFFFF still fit.
RETINFO Status(int wErrCode, int bNoticeCode = 0) {
    RETINFO st;
    memset(&st, 0, sizeof st);
    st.wErrCode = static_cast<uint16_t>(wErrCode);
    st.bNoticeCode = static_cast<uint8_t>(bNoticeCode);
    return st;
}

// memset clears padding and arrays too, which the byte-wise memcmp checks on the stored result
// depend on.
TRANRESULT_VUR Zeroed() {
    TRANRESULT_VUR st;
    memset(&st, 0, sizeof st);
    return st;
}

// One answer as the unit's poll thread handles it: with a record, convert and store it.
void RunAnswer(CTpuGzTxnConvert& conv, RETINFO stRet, std::vector<char>& record, TRANRESULT_VUR* pResult) {
    *pResult = Zeroed();
    // The conversion writes into pResult, and that same buffer is what the save stores; the record
    // length is narrowed to int here and to unsigned short for the save.
    conv.FillVrGateTxnToTranResult(&stRet, record.data(), static_cast<int>(record.size()), pResult);
    conv.SaveTxnResultAndUd(pResult, static_cast<unsigned short>(record.size()), record.data());
}

// iProductType packs the main type in the high byte and the subtype in the low byte, so 0x0201 is
// main 2, sub 1. The test compares the low byte against usProductySubType and the low byte of
// iIssuer against the entry's TranType.
struct GoldenCase {
    const char* pszFile;
    size_t nSize;
    int wErrCode;
    int bNoticeCode;
    // expected result
    int iResult;
    int iCategory;
    int iIssuer;
    int iCardType;
    int iProductType;
    const char* pszCardNo;
    int iBefore;
    int iValue;
    int iAfter;
    int iUsedCount;
    int iGroup;
    int iBlock;
};

// For the two bank-card rows the same bytes give different before amounts: with status 97 the
// expected before is after plus value, 1000 + 350 = 1350, while status 96 gives before = after =
// 1000. With status 35 only the status is converted, so every card field stays zero.
const GoldenCase kGolden[] = {
    // An entry with a stored-value ticket 2/1: balance 500, 3 metro and 4 bus rides.
    {"entrygate_168.hex", 168, 0, 0, 0, 1, 1, 2, 0x0201, "1234567890123456", 500, 0, 500, 7, 1, 0},
    // An exit with an OCT ticket 9/2: 200 taken, 300 left, 10 metro and 1 bus rides.
    {"pursetrade_212.hex", 212, 0, 0, 0, 1, 99, 3, 0x0902, "5100000000000042", 500, 200, 300, 11, 1, 0},
    // A blacklisted count ticket 3/5, locked: nobody passes.
    {"ticketlock_81.hex", 81, 9, 21, 7, 2, 1, 2, 0x0305, "3000000000000077", 0, 0, 0, 0, 0, 1},
    // Bank card: the same 490 bytes are an entry with 96 and an exit with 97.
    {"pbocgate_490.hex", 490, 96, 0, 0, 1, 1, 16, 0x1000, "6222021234567890123", 1000, 0, 1000, 0, 1, 0},
    {"pbocgate_490.hex", 490, 97, 0, 0, 1, 1, 16, 0x1000, "6222021234567890123", 1350, 350, 1000, 0, 1, 0},
    // With any other code only the status is converted; the record is still kept as usage data.
    {"pbocgate_490.hex", 490, 35, 0, 3, 0, 0, 0, 0, "", 0, 0, 0, 0, 0, 0},
    {"pboclock_498.hex", 498, 100, 0, 7, 1, 1, 16, 0x1000, "6222021234567890123", 1000, 0, 1000, 0, 1, 1},
};

// Lets gtest print a case as file and status instead of a raw byte dump in failure messages.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.pszFile << " status " << c.wErrCode; }

class GoldenRecords : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRecords, ConvertAndStoreTheRecordAsUsageData) {
    const GoldenCase& c = GetParam();
    std::vector<char> record = LoadHex(c.pszFile);
    // Stops the case early on a missing or altered fixture, because the record kind depends on the
    // exact length.
    ASSERT_EQ(record.size(), c.nSize);

    CTpuGzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(c.wErrCode, c.bNoticeCode), record, &stResult);

    const TRANRESULT_VUR& r = conv.m_TranResult;
    // The result kept by the save must equal, byte for byte, the buffer the caller filled; this
    // relies on RunAnswer zeroing it first.
    EXPECT_EQ(0, memcmp(&r, &stResult, sizeof r)) << "the stored result is the caller's";
    EXPECT_EQ(r.TranResultCode, c.iResult);
    EXPECT_EQ(r.TpuErrorCode, c.wErrCode);
    EXPECT_EQ(r.TpuDetailErrorCode, c.bNoticeCode);
    EXPECT_EQ(r.emVurProductyCategory, c.iCategory);
    EXPECT_EQ(r.emVurProductIssuerId, c.iIssuer);
    EXPECT_EQ(r.CardType, c.iCardType);
    EXPECT_EQ(r.CardPhysicaltype, c.iCardType);
    EXPECT_EQ(r.ProductyType, c.iProductType);
    EXPECT_EQ(r.usProductySubType, c.iProductType & 0xFF);
    EXPECT_STREQ(r.CardNo, c.pszCardNo);
    EXPECT_EQ(r.BeforAmount, c.iBefore);
    EXPECT_EQ(r.TransValue, c.iValue);
    EXPECT_EQ(r.AfterAmount, c.iAfter);
    EXPECT_EQ(r.TicketUsedCount, c.iUsedCount);
    EXPECT_EQ(r.GroupAuthCount, c.iGroup);
    EXPECT_EQ(r.ucBlockFlag, c.iBlock);
    // Status-only cases have product type 0, so this uses product type as the sign that the record
    // itself was converted.
    EXPECT_EQ(r.PassengerType, c.iProductType != 0 ? 1 : 0) << "set only when the record was converted";
    EXPECT_EQ(r.RetractFlag, 0);
    EXPECT_EQ(r.HighBlacklist, 0);
    EXPECT_EQ(r.CardValidDate[0], '\0');

    const ST_UD_DATA_VUR& ud = conv.m_UDData;
    EXPECT_EQ(ud.ucUdCategoryProj, 0);
    ASSERT_EQ(ud.ucUdCount, 1);
    EXPECT_EQ(ud.arSingleUdDataProjList[0].TranType, c.iIssuer & 0xFF);
    // The record is stored whole even when only the status was converted, as in the status 35 row.
    ASSERT_EQ(ud.arSingleUdDataProjList[0].tranlen, c.nSize);
    EXPECT_EQ(0, memcmp(ud.arSingleUdDataProjList[0].trandata, record.data(), c.nSize))
        << "stored byte for byte";
}

INSTANTIATE_TEST_SUITE_P(Records, GoldenRecords, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string s = info.param.pszFile;
                             // Gives names such as "pbocgate_490_status96", so the three cases
                             // built on one file stay distinct, as gtest requires.
                             s = s.substr(0, s.find('.')) + "_status" + std::to_string(info.param.wErrCode);
                             return s;
                         });

// Dropping one byte from the 168-byte entry record leaves 167, a length that matches no record
// kind: only the status is converted, but the 167 bytes are still stored.
TEST(GzConvert, RecordKindIsChosenByLengthAlone) {
    // A record one byte short of an entry record is no record kind: the status alone is converted.
    std::vector<char> entry = LoadHex("entrygate_168.hex");
    std::vector<char> shorter(entry.begin(), entry.end() - 1);
    CTpuGzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(0), shorter, &stResult);
    EXPECT_EQ(stResult.TranResultCode, TxnResultCode_OK);
    EXPECT_EQ(stResult.ProductyType, 0) << "only the status was converted";
    EXPECT_STREQ(stResult.CardNo, "");
    EXPECT_EQ(stResult.GroupAuthCount, 0);
    EXPECT_EQ(conv.m_UDData.ucUdCount, 1) << "the record is still kept as usage data";
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].tranlen, 167);
}

// pszText is the text expected from GetErrorCodeInfo with notice 0 and the listed code.
struct StatusCase {
    int wErrCode;
    int iResult;
    const char* pszText;  // GetErrorCodeInfo with notice 0
};

// A selection over every result class of the status table, the unit's own codes and unknown codes.
const StatusCase kStatus[] = {
    {0, TxnResultCode_OK, "00-0-"},
    {2, TxnResultCode_UnknowError, "02-0-无卡"},
    {3, TxnResultCode_MoreThenOneCard, "03-0-多卡"},
    {9, TxnResultCode_CardBlocked, "09-0-黑名单"},
    {11, TxnResultCode_CardExpired, "11-0-票卡物理有效期过期"},
    {14, TxnResultCode_InvalidTicket, "14-0-票卡未启用（停止使用）"},
    {35, TxnResultCode_InsufficientValue, "35-0-余额不足"},
    {37, TxnResultCode_JourneyStatusError, "37-0-非付费区非本站进站"},
    {41, TxnResultCode_JourneyOverRide, "41-0-付费区超乘"},
    {42, TxnResultCode_JourneyOverTime, "42-0-付费区出站超时"},
    {45, TxnResultCode_CardUnsupported, "45-0-车票不适用普通通道"},
    {47, TxnResultCode_UnknowError, "47-0-上次出站时间不足"},
    {48, TxnResultCode_JourneyOverTimeRide, "48-0-既超时又超乘"},
    {70, TxnResultCode_UnknowError, "70-0-不存在的命令代码"},
    {82, TxnResultCode_JourneyOverTime, "82-0-日票本站进出20分钟内不允许出站"},
    {84, TxnResultCode_OK, "84-0-车票处理正常,同时羊城通门槛值清零"},
    {85, TxnResultCode_CardBlocked, "85-0-票卡已是黑名单"},
    {96, TxnResultCode_OK, "96-0-未知错误"},
    {97, TxnResultCode_OK, "97-0-未知错误"},
    {100, TxnResultCode_CardBlocked, "100-0-未知错误"},
    {256, TxnResultCode_UnknowError, "256-0-参数文件不存在"},
    {263, TxnResultCode_UnknowError, "263-0-通信数据非法"},
    {0x9001, TxnResultCode_UnknowError, "9001-0-连接读卡器模块失败"},
    {0x9002, TxnResultCode_UnknowError, "9002-0-读卡器模块尚未初始化"},
    // not in the table
    {1, TxnResultCode_UnknowError, "01-0-未知错误"},
    {33, TxnResultCode_UnknowError, "33-0-未知错误"},
    {264, TxnResultCode_UnknowError, "264-0-未知错误"},
    {0x9003, TxnResultCode_UnknowError, "36867-0-未知错误"},
    {0xFFFF, TxnResultCode_UnknowError, "65535-0-未知错误"},
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << "code " << c.wErrCode; }

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, ResultCodeAndText) {
    const StatusCase& c = GetParam();
    CTpuGzTxnConvert conv(nullptr);
    // Notice 7 is passed to show that it is copied through as the detail code without changing the
    // result code.
    RETINFO stRet = Status(c.wErrCode, 7);
    TRANRESULT_VUR stResult = Zeroed();
    ASSERT_EQ(conv.ConvertTpuRetInfo(&stRet, &stResult), 0);
    EXPECT_EQ(stResult.TranResultCode, c.iResult);
    EXPECT_EQ(stResult.TpuErrorCode, c.wErrCode);
    EXPECT_EQ(stResult.TpuDetailErrorCode, 7);

    char szText[64];
    // The whole 64-byte buffer is offered; all the expected texts fit in it.
    ASSERT_EQ(conv.GetErrorCodeInfo(c.wErrCode, 0, szText, sizeof szText), 0);
    EXPECT_STREQ(szText, c.pszText);
}

INSTANTIATE_TEST_SUITE_P(Codes, StatusTable, ::testing::ValuesIn(kStatus),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             return "code" + std::to_string(info.param.wErrCode);
                         });

// A nonzero notice with its own text replaces the error text. {3, 99} expects an empty string,
// while {200, 255} falls back to the unknown text. Listed 0x9001 prints as "9001" with notice 0
// but as decimal 36865 once a notice line is used.
TEST(GzConvert, NoticeLineReplacesTheErrorLine) {
    const struct {
        int wErrCode;
        int bNoticeCode;
        const char* pszText;
    } kCases[] = {
        {35, 0, "35-0-余额不足"},
        {9, 21, "09-21-黑名单车票"},
        {35, 25, "35-25-余额不足"},
        {0x9001, 0, "9001-0-连接读卡器模块失败"},
        {0x9001, 5, "36865-5-SAM卡无响应"},
        {6, 95, "06-95-非本站TVM发售的进站单程票"},
        {3, 99, ""},  // a notice without a text leaves nothing
        {200, 255, "200-255-未知错误"},
    };
    CTpuGzTxnConvert conv(nullptr);
    for (const auto& c : kCases) {
        char szText[64];
        // Filling with 'X' shows that a terminator is written even when the expected text is
        // empty.
        memset(szText, 'X', sizeof szText);
        conv.GetErrorCodeInfo(c.wErrCode, c.bNoticeCode, szText);
        EXPECT_STREQ(szText, c.pszText) << c.wErrCode << "/" << c.bNoticeCode;
    }
}

TEST(GzConvert, ErrorTextBoundedByTheCallersBuffer) {
    CTpuGzTxnConvert conv(nullptr);
    char szText[32];
    memset(szText, 'X', sizeof szText);
    // "84-0-" and 16 characters of three bytes and a comma: 54 bytes.
    conv.GetErrorCodeInfo(84, 0, szText, 20);
    EXPECT_STREQ(szText, "84-0-车票处理");  // 5 + 4 * 3 bytes; the fifth character would end at byte 20
    // Byte 20 lies past the given bound and must stay untouched.
    EXPECT_EQ(szText[20], 'X');
    EXPECT_EQ(conv.GetErrorCodeInfo(84, 0, nullptr, 64), -1);
}

// ProductyType packs main and sub as main * 256 + sub, so main 9 with sub 0x34 gives 2356
// (0x0934). Main types 0, 8 and 255 are not in the mapping and expect category 255 and physical
// type 0.
TEST(GzConvert, CardInfoByTicketMainType) {
    const struct {
        int iMain;
        int iCategory;
        int iPhysical;
        int iIssuer;
    } kCases[] = {
        {1, 1, 1, 1},   {2, 1, 2, 1},   {3, 2, 2, 1},     {4, 1, 2, 1},   {5, 1, 2, 1},
        {6, 1, 1, 1},   {7, 2, 2, 1},   {9, 1, 3, 99},    {16, 1, 16, 1}, {17, 1, 3, 1},
        {0, 255, 0, 1}, {8, 255, 0, 1}, {255, 255, 0, 1},
    };
    CTpuGzTxnConvert conv(nullptr);
    for (const auto& c : kCases) {
        TRANRESULT_VUR stResult = Zeroed();
        conv.ConvertVrCardInfo(&stResult, static_cast<unsigned char>(c.iMain), 0x34);
        EXPECT_EQ(stResult.emVurProductyCategory, c.iCategory) << c.iMain;
        EXPECT_EQ(stResult.CardPhysicaltype, c.iPhysical) << c.iMain;
        EXPECT_EQ(stResult.CardType, c.iPhysical) << c.iMain;
        EXPECT_EQ(stResult.emVurProductIssuerId, c.iIssuer) << c.iMain;
        EXPECT_EQ(stResult.ProductyType, c.iMain * 256 + 0x34) << c.iMain;
        EXPECT_EQ(stResult.usProductySubType, 0x34) << c.iMain;
    }
}

// Going by these cases, leading spaces are skipped, a sign is taken, reading stops at the first
// non-digit, and the value is clamped to the int32 range. A field starting with a letter, all
// blanks or all NULs reads as 0, and "999999999999" clamps to INT32_MAX.
TEST(GzConvert, BankCardAmountReadAsDecimalText) {
    const struct {
        const char* pszField;  // 12 characters
        int32_t iAmount;
    } kCases[] = {
        {"000000000350", 350},       {"  -12abcdefg", -12},       {"+7          ", 7},
        {"abc000000001", 0},         {"            ", 0},         {"\0\0\0\0\0\0\0\0\0\0\0\0", 0},
        {"999999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"000002147483", 2147483},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(GsTpuGzDecimalAmount(reinterpret_cast<const uint8_t*>(c.pszField), 12), c.iAmount)
            << c.pszField;
    }
}

// Offsets 73 and 77 of the 212-byte exit record hold the trade amount and the balance
// little-endian. Both set to 0x7FFFFFFF make the before amount, balance plus trade, wrap to
// 0xFFFFFFFE, which reads as -2.
TEST(GzConvert, ExitSumsWrapInsteadOfOverflowing) {
    std::vector<char> record = LoadHex("pursetrade_212.hex");
    const uint8_t abyMax[4] = {0xFF, 0xFF, 0xFF, 0x7F};  // INT32_MAX
    memcpy(&record[73], abyMax, 4);                      // lTradeAmount
    memcpy(&record[77], abyMax, 4);                      // lBalance
    CTpuGzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(0), record, &stResult);
    EXPECT_EQ(stResult.TransValue, INT32_MAX);
    EXPECT_EQ(stResult.AfterAmount, INT32_MAX);
    EXPECT_EQ(stResult.BeforAmount, -2);
}

TEST(GzSave, ResultsWithoutUsageData) {
    std::vector<char> record = LoadHex("entrygate_168.hex");
    CTpuGzTxnConvert conv(nullptr);

    // No record: count 255 and the result is kept.
    TRANRESULT_VUR stResult = Zeroed();
    RETINFO stRet = Status(35);
    conv.ConvertTpuRetInfo(&stRet, &stResult);
    // No length and no data: the count is set to the no-usage-data marker while the result is
    // still stored.
    ASSERT_EQ(conv.SaveTxnResultAndUd(&stResult, 0, nullptr), 0);
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);
    EXPECT_EQ(conv.m_TranResult.TranResultCode, TxnResultCode_InsufficientValue);

    // A result marked 0x8888 keeps its record out of the usage data.
    stResult = Zeroed();
    stResult.ProductyType = PRODUCTY_TYPE_NO_UD;
    stResult.TranResultCode = 7;
    // A real record is offered, yet the 0x8888 marker keeps it out, so entry 0 stays empty.
    conv.SaveTxnResultAndUd(&stResult, static_cast<unsigned short>(record.size()), record.data());
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].tranlen, 0);
    EXPECT_EQ(conv.m_TranResult.TranResultCode, 7);
    EXPECT_EQ(conv.m_TranResult.ProductyType, PRODUCTY_TYPE_NO_UD);

    // A length without data is no usage data either.
    stResult = Zeroed();
    // A nonzero length with null data is treated like no data.
    conv.SaveTxnResultAndUd(&stResult, 168, nullptr);
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);
}

TEST(GzSave, RecordLongerThanTheEntryIsNeverCopiedPastIt) {
    // A 600-byte answer record: the status alone is converted and the result kept without usage data.
    std::vector<char> record(600, '\x5A');
    CTpuGzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    // 600 bytes is more than one entry holds and matches no record kind, so nothing is copied and
    // every entry stays zero.
    RunAnswer(conv, Status(0), record, &stResult);
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);
    EXPECT_EQ(conv.m_TranResult.TranResultCode, TxnResultCode_OK);
    for (const ST_SINGLE_UD_DATA_VUR& st : conv.m_UDData.arSingleUdDataProjList) {
        ASSERT_EQ(st.tranlen, 0);
        ASSERT_EQ(st.trandata[0], 0);
    }

    // Exactly one entry's worth is kept whole.
    std::vector<char> full(UD_MAX_LEN, '\x3C');
    // At exactly UD_MAX_LEN bytes the record fits; its last byte is checked to show that nothing
    // was cut off.
    RunAnswer(conv, Status(0), full, &stResult);
    ASSERT_EQ(conv.m_UDData.ucUdCount, 1);
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].tranlen, UD_MAX_LEN);
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].trandata[UD_MAX_LEN - 1], 0x3C);
}

TEST(GzSave, PendingUsageDataIsReportedAndOverwritten) {
    std::vector<char> first = LoadHex("entrygate_168.hex");
    std::vector<char> second = LoadHex("pursetrade_212.hex");
    CTpuGzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(0), first, &stResult);

    ::testing::internal::CaptureStdout();
    // The first answer's usage data is still stored, so the save prints an error line naming the
    // pending count and then overwrites it with the second record.
    RunAnswer(conv, Status(0), second, &stResult);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: SaveTxnResultAndUd, has [1] UD remained.\n");
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].tranlen, 212);
    EXPECT_STREQ(conv.m_TranResult.CardNo, "5100000000000042");

    // A stored result without usage data is nothing pending.
    conv.m_UDData.ucUdCount = UD_COUNT_NO_UD;
    ::testing::internal::CaptureStdout();
    RunAnswer(conv, Status(0), first, &stResult);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(GzConvert, NullPointersChangeNothing) {
    std::vector<char> record = LoadHex("entrygate_168.hex");
    CTpuGzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(0), record, &stResult);
    const TRANRESULT_VUR stBefore = conv.m_TranResult;

    RETINFO stRet = Status(35);
    TRANRESULT_VUR stOther = Zeroed();
    // Each null required pointer returns -1 before any write, so stOther, the stored count and the
    // stored result all stay as they were.
    EXPECT_EQ(conv.FillVrGateTxnToTranResult(nullptr, record.data(), 168, &stOther), -1);
    EXPECT_EQ(conv.FillVrGateTxnToTranResult(&stRet, record.data(), 168, nullptr), -1);
    EXPECT_EQ(conv.ConvertTpuRetInfo(nullptr, &stOther), -1);
    EXPECT_EQ(conv.ConvertVrCardInfo(nullptr, 1, 1), -1);
    EXPECT_EQ(conv.SaveTxnResultAndUd(nullptr, 168, record.data()), -1);
    EXPECT_EQ(stOther.TranResultCode, 0);
    EXPECT_EQ(conv.m_UDData.ucUdCount, 1);
    EXPECT_EQ(0, memcmp(&conv.m_TranResult, &stBefore, sizeof stBefore));

    // No record at all: the status alone.
    EXPECT_EQ(conv.FillVrGateTxnToTranResult(&stRet, nullptr, 168, &stOther), 0);
    EXPECT_EQ(stOther.TranResultCode, TxnResultCode_InsufficientValue);
    EXPECT_EQ(stOther.ProductyType, 0);
}

}  // namespace
