/*
 * Tests for CTpuSzTxnConvert. Byte-exact variant answers are built with the Answer helper and
 * passed through FillVrGateTxnToTranResult and then SaveTxnResultAndUd, the order the unit's poll
 * thread uses. The checks then read the converter's stored m_TranResult and m_UDData. Separate
 * tables cover the notice-code mapping, the error text and how it is cut, the code table's row
 * order, the card-info mapping by ticket main type, and the refusal of null pointers.
 */
#include "TpuSzTxnConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Zeroes the rest of the status so that only the two codes differ between cases; they are cut to
// 16 and 8 bits, so 300 stays 300 but a notice above 255 would wrap.
RETINFO Status(int wErrCode, int bNoticeCode) {
    RETINFO st;
    memset(&st, 0, sizeof st);
    st.wErrCode = static_cast<uint16_t>(wErrCode);
    st.bNoticeCode = static_cast<uint8_t>(bNoticeCode);
    return st;
}

// An all-zero result: the baseline for memcmp against a freshly built converter and for fields
// that a conversion must leave untouched.
TRANRESULT_VUR Zeroed() {
    TRANRESULT_VUR st;
    memset(&st, 0, sizeof st);
    return st;
}

// Low byte first, matching the answer layout: 0x1234 written at 52 puts 0x34 at 52 and 0x12 at 53.
void PutLe16(std::vector<char>& v, size_t at, unsigned x) {
    v[at] = static_cast<char>(x & 0xFF);
    v[at + 1] = static_cast<char>((x >> 8) & 0xFF);
}
// The same for 32 bits: 0xABCDEF written at 19 fills bytes 19..22 with EF CD AB 00.
void PutLe32(std::vector<char>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<char>((x >> (8 * i)) & 0xFF);
}

// A variant answer: the 54-byte trade echo, then records as (16-bit length, bytes).
struct Answer {
    // Starts as the bare 54-byte echo, all zero, so the main type and record count are 0 unless
    // set; every builder below appends after it.
    std::vector<char> bytes = std::vector<char>(SZ_TRADE_ECHO_LEN, '\0');
    // The offsets follow the header layout: 17 main type, 18 sub type, 19 card number, 25 balance
    // after, 35 amount and 39 lock flag; negative amounts go in as their two's-complement bits.
    Answer& Echo(int iMain, int iSub, uint32_t uCardNo, int32_t iBalance, int32_t iTreat, int iLock) {
        bytes[17] = static_cast<char>(iMain);
        bytes[18] = static_cast<char>(iSub);
        PutLe32(bytes, 19, uCardNo);
        PutLe32(bytes, 25, static_cast<uint32_t>(iBalance));
        PutLe32(bytes, 35, static_cast<uint32_t>(iTreat));
        bytes[39] = static_cast<char>(iLock);
        return *this;
    }
    Answer& RecordNum(unsigned n) {
        PutLe16(bytes, 52, n);
        return *this;
    }
    Answer& Byte(char b) {
        bytes.push_back(b);
        return *this;
    }
    // Appends a bare 16-bit value with no data after it, used for a count at offset 54 or for a
    // length whose bytes are missing.
    Answer& Raw16(unsigned x) {
        bytes.resize(bytes.size() + 2);
        PutLe16(bytes, bytes.size() - 2, x);
        return *this;
    }
    // One well-formed record: its length, then exactly nLen copies of fill, so its first and last
    // data bytes are equal.
    Answer& Record(size_t nLen, char fill) {
        Raw16(static_cast<unsigned>(nLen));
        bytes.insert(bytes.end(), nLen, fill);
        return *this;
    }
};

// Mirrors the poll thread's record branch; the result passed in is only scratch, and the checks
// read conv.m_TranResult and conv.m_UDData, which SaveTxnResultAndUd stores.
void RunAnswer(CTpuSzTxnConvert& conv, RETINFO stRet, std::vector<char>& answer, TRANRESULT_VUR* pResult) {
    *pResult = Zeroed();
    conv.FillVrGateTxnToTranResult(&stRet, answer.data(), static_cast<int>(answer.size()), pResult);
    conv.SaveTxnResultAndUd(pResult, static_cast<unsigned short>(answer.size()), answer.data());
}

// A fresh converter already reports a result without usage data (count 255) alongside an all-zero
// result.
TEST(SzConvert, NewConverterHoldsAnEmptyResultWithoutUsageData) {
    CTpuSzTxnConvert conv(nullptr);
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);
    const TRANRESULT_VUR stEmpty = Zeroed();
    EXPECT_EQ(0, memcmp(&conv.m_TranResult, &stEmpty, sizeof stEmpty));
}

// Each case checks the mapped code, and that the raw error and notice codes are copied unchanged;
// error 0 maps to OK whatever the notice, and rows that carry numbers beyond TxnResultCode_t give
// those numbers back.
TEST(SzConvert, ResultCodeFromTheNoticeCode) {
    const struct {
        int wErrCode;
        int bNoticeCode;
        int iResult;
    } kCases[] = {
        {5, 2, TxnResultCode_MoreThenOneCard},
        {7, 0, TxnResultCode_UnknowError},  // notice 0 never maps
        {0, 2, TxnResultCode_OK},           // error 0 passes whatever the notice
        {0, 0, TxnResultCode_OK},
        {3, 113, TxnResultCode_InsufficientValue},  // its first row
        {3, 116, TxnResultCode_JourneyOverTimeRide},
        {3, 121, 121},  // the code itself
        {3, 134, 134},
        {3, 81, 81},
        {3, 136, TxnResultCode_JourneyOverRide},
        {3, 183, TxnResultCode_CardExpired},
        {3, 23, TxnResultCode_CardBreakPointRecovery},
        {3, 24, TxnResultCode_ReadError},
        {3, 188, TxnResultCode_InvalidTicket},
        {3, 245, TxnResultCode_UnknowError},
        {3, 200, TxnResultCode_UnknowError},  // not in the table
        {3, 1, TxnResultCode_UnknowError},    // "no card" with a failed transaction is no pass
    };
    // One converter serves every case, so ConvertTpuRetInfo must not depend on earlier calls.
    CTpuSzTxnConvert conv(nullptr);
    for (const auto& c : kCases) {
        RETINFO stRet = Status(c.wErrCode, c.bNoticeCode);
        TRANRESULT_VUR stResult = Zeroed();
        ASSERT_EQ(conv.ConvertTpuRetInfo(&stRet, &stResult), 0);
        EXPECT_EQ(stResult.TranResultCode, c.iResult) << c.wErrCode << "/" << c.bNoticeCode;
        EXPECT_EQ(stResult.TpuErrorCode, c.wErrCode);
        EXPECT_EQ(stResult.TpuDetailErrorCode, c.bNoticeCode);
    }
}

TEST(SzConvert, TextOfTheNoticeCode) {
    const struct {
        int wErrCode;
        int bNoticeCode;
        size_t nSize;
        const char* pszText;
    } kCases[] = {
        {5, 2, 64, "05-2-天线有效区域有多张卡"},
        {3, 3, 64, "03-3-01 发卡方ACC   SAM 卡检测或启动失败"},
        {3, 184, 128, "03-184-票卡未激活(需激活票)\t卡片激活状态不满足交易条件##"},
        {3, 185, 128, "03-185-钱包超越上限\t\t例如: 上限: 1000元##"},
        {3, 134, 64, "03-134-acc,车票过期"},
        {1, 250, 64, "01-250-未知错误"},
        {300, 0, 64, "300-0-通信成功"},
        // 91 bytes of text: cut at a character within 64 bytes, whole in 128
        {3, 114, 64, "03-114-卡余额不足,当天核准（5分钟内本站）+车"},
        {3, 114, 128, "03-114-卡余额不足,当天核准（5分钟内本站）+车资不足+当天入站（非滞留）"},
    };
    CTpuSzTxnConvert conv(nullptr);
    for (const auto& c : kCases) {
        // The 16 guard bytes past nSize stay 'X' only if the cut text and its terminator fit
        // within nSize; the error code is written with at least two digits (5 gives 05, 300 stays
        // 300).
        std::vector<char> buf(c.nSize + 16, 'X');
        ASSERT_EQ(conv.GetErrorCodeInfo(c.wErrCode, c.bNoticeCode, buf.data(), c.nSize), 0);
        EXPECT_STREQ(buf.data(), c.pszText) << c.bNoticeCode;
        for (size_t i = c.nSize; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'X') << "wrote past the buffer";
    }
}

TEST(SzConvert, CodeTable) {
    // Code 72 is present and 41 absent, so a lookup for an unlisted code returns nullptr.
    EXPECT_EQ(g_szErrCodeMapCount, 136u);
    const ST_SZ_ERROR_CODE_MAP* pRow = FindSzErrCodeMap(72);
    ASSERT_NE(pRow, nullptr);
    EXPECT_STREQ(pRow->strErrText, "当前票卡类型不满足交易 ##   包括: 参数限制不可售的");
    EXPECT_EQ(FindSzErrCodeMap(41), nullptr);
    // 136 stands before 134 and 135
    size_t i136 = 0, i134 = 0;
    // The table is searched from the first row, so row order decides duplicates; 134 must sit
    // directly after 136.
    for (size_t i = 0; i < g_szErrCodeMapCount; ++i) {
        if (g_szErrCodeMapList[i].iSzErrCode == 136) i136 = i;
        if (g_szErrCodeMapList[i].iSzErrCode == 134) i134 = i;
    }
    EXPECT_EQ(i134, i136 + 1);
}

TEST(SzConvert, TradeEchoIntoTheResult) {
    CTpuSzTxnConvert conv(nullptr);
    Answer a;
    // Main type 98 gives purse and issuer ACC; card number 11259375 is 0xABCDEF, printed as eight
    // upper-case hex digits "00ABCDEF"; the before amount is after plus amount, 300 + 200 = 500.
    a.Echo(98, 1, 11259375, 300, 200, 1).RecordNum(1).Record(40, '\x11');
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(0, 0), a.bytes, &stResult);

    const TRANRESULT_VUR& r = conv.m_TranResult;
    EXPECT_EQ(r.TranResultCode, TxnResultCode_OK);
    EXPECT_STREQ(r.CardNo, "00ABCDEF");
    EXPECT_EQ(r.BeforAmount, 500);
    EXPECT_EQ(r.TransValue, 200);
    EXPECT_EQ(r.AfterAmount, 300);
    EXPECT_EQ(r.ucBlockFlag, 1);
    EXPECT_EQ(r.ProductyType, 98);
    EXPECT_EQ(r.usProductySubType, 1);
    EXPECT_EQ(r.emVurProductyCategory, EM_VUR_PRODUCTY_CATEGORY_PURSE);
    EXPECT_EQ(r.emVurProductIssuerId, EM_VUR_PRODUCT_ISSUERID_ACC);
    EXPECT_EQ(r.CardType, 1);
    EXPECT_EQ(r.CardPhysicaltype, 1);
    EXPECT_EQ(r.PassengerType, 1);
    EXPECT_EQ(r.GroupAuthCount, 1);
    EXPECT_EQ(r.TicketUsedCount, 0);

    // The single 40-byte record lands in entry 0, with the issuer id (1 for main type 98) stored
    // as its TranType.
    ASSERT_EQ(conv.m_UDData.ucUdCount, 1);
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].TranType, 1);
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].tranlen, 40);
    EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[0].trandata[39], 0x11);

    // Negative amounts are read as signed 32-bit values; a high card number keeps eight digits.
    Answer b;
    // The same converter is reused and the second answer overwrites the first: 0xFEDCBA98 needs
    // all eight digits, and before = -50 + 20 = -30 holds only if both fields are read as signed
    // values.
    b.Echo(1, 0, 0xFEDCBA98u, -50, 20, 0).RecordNum(1).Record(4, '\x22');
    RunAnswer(conv, Status(0, 0), b.bytes, &stResult);
    EXPECT_STREQ(conv.m_TranResult.CardNo, "FEDCBA98");
    EXPECT_EQ(conv.m_TranResult.BeforAmount, -30);
    EXPECT_EQ(conv.m_TranResult.AfterAmount, -50);
}

// Main types 80, 81, 82 and 89 give category 2 with issuer 1; 88 and 90 give category 4 with
// issuer 99; 98 and 99 give category 1 with issuer 1; every other tested type gives category 1
// with issuer 99. The sub type passes through, and both card-type fields are set to 1.
TEST(SzConvert, CardInfoByTicketMainType) {
    const struct {
        int iMain;
        int iCategory;
        int iIssuer;
    } kCases[] = {
        {80, 2, 1}, {81, 2, 1}, {82, 2, 1}, {89, 2, 1},  {88, 4, 99},  {90, 4, 99},
        {98, 1, 1}, {99, 1, 1}, {1, 1, 99}, {83, 1, 99}, {255, 1, 99},
    };
    CTpuSzTxnConvert conv(nullptr);
    for (const auto& c : kCases) {
        TRANRESULT_VUR stResult = Zeroed();
        conv.ConvertVrCardInfo(&stResult, static_cast<unsigned char>(c.iMain), 7);
        EXPECT_EQ(stResult.emVurProductyCategory, c.iCategory) << c.iMain;
        EXPECT_EQ(stResult.emVurProductIssuerId, c.iIssuer) << c.iMain;
        EXPECT_EQ(stResult.ProductyType, c.iMain) << c.iMain;
        EXPECT_EQ(stResult.usProductySubType, 7);
        EXPECT_EQ(stResult.CardPhysicaltype, 1);
        EXPECT_EQ(stResult.CardType, 1);
    }
}

// With the echo alone (54 bytes, no record) only the status is converted: 9/181 maps to
// CardBlocked, the echo's card number and main type are not copied, and the count stays 255.
TEST(SzConvert, EchoAloneConvertsOnlyTheStatus) {
    CTpuSzTxnConvert conv(nullptr);
    Answer a;
    a.Echo(98, 1, 1, 300, 200, 0);
    ASSERT_EQ(a.bytes.size(), 54u);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(9, 181), a.bytes, &stResult);
    EXPECT_EQ(conv.m_TranResult.TranResultCode, TxnResultCode_CardBlocked);
    EXPECT_STREQ(conv.m_TranResult.CardNo, "");
    EXPECT_EQ(conv.m_TranResult.ProductyType, 0);
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);
}

struct UdCase {
    const char* pszName;
    Answer answer;
    int iCount;
    std::vector<int> lengths;  // of the stored entries
};

std::vector<UdCase> UdCases() {
    std::vector<UdCase> v;
    // Each case gives the answer, the expected stored count (255 for none) and the stored lengths.
    // At most two records are taken, each of at most 512 bytes, and a zero length or a record
    // running past the answer ends the taking.
    v.push_back({"two records", Answer().RecordNum(2).Record(168, 'a').Record(212, 'b'), 2, {168, 212}});
    // With record count 0, the 1 at offset 54 is the count, and the record starts at 56.
    v.push_back({"count at offset 54", Answer().RecordNum(0).Raw16(1).Record(81, 'c'), 1, {81}});
    v.push_back({"three announced, two taken",
                 Answer().RecordNum(3).Record(10, 'a').Record(20, 'b').Record(30, 'c'),
                 2,
                 {10, 20}});
    v.push_back(
        {"second record overruns the data", Answer().RecordNum(2).Record(10, 'a').Raw16(500), 1, {10}});
    v.push_back({"second record one byte short",
                 Answer().RecordNum(2).Record(10, 'a').Raw16(5).Byte('b').Byte('b').Byte('b').Byte('b'),
                 1,
                 {10}});
    v.push_back(
        {"zero length ends the taking", Answer().RecordNum(2).Record(10, 'a').Raw16(0).Raw16(0), 1, {10}});
    v.push_back({"length field cut off", Answer().RecordNum(2).Record(10, 'a'), 1, {10}});
    // A result whose records do not fit is still handed out, without usage data.
    v.push_back({"only record overruns", Answer().RecordNum(1).Raw16(100).Raw16(0), 255, {}});
    v.push_back({"first length zero", Answer().RecordNum(1).Raw16(0).Raw16(0), 255, {}});
    v.push_back({"no record announced", Answer().RecordNum(0).Raw16(0).Raw16(0), 255, {}});
    v.push_back({"record longer than an entry", Answer().RecordNum(1).Record(600, 'z'), 255, {}});
    v.push_back(
        {"longer record after a good one", Answer().RecordNum(2).Record(30, 'a').Record(513, 'z'), 1, {30}});
    v.push_back({"record of exactly an entry", Answer().RecordNum(1).Record(512, 'y'), 1, {512}});
    // 55 bytes: the single byte after the echo is too short to hold a length field.
    v.push_back({"one byte after the echo", Answer().RecordNum(0).Byte(1), 255, {}});
    return v;
}

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const UdCase& c, std::ostream* os) { *os << c.pszName; }

class SzUsageData : public ::testing::TestWithParam<UdCase> {};

TEST_P(SzUsageData, RecordsTakenFromTheAnswer) {
    UdCase c = GetParam();
    CTpuSzTxnConvert conv(nullptr);
    TRANRESULT_VUR stResult;
    RunAnswer(conv, Status(0, 0), c.answer.bytes, &stResult);

    EXPECT_EQ(conv.m_UDData.ucUdCount, c.iCount);
    EXPECT_EQ(conv.m_TranResult.TranResultCode, TxnResultCode_OK) << "the result is kept in every case";
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        const ST_SINGLE_UD_DATA_VUR& st = conv.m_UDData.arSingleUdDataProjList[i];
        EXPECT_EQ(st.tranlen, c.lengths[i]) << i;
        // Answer() leaves main type 0, whose issuer is 99, and the issuer is stored as each
        // record's TranType.
        EXPECT_EQ(st.TranType, 99) << "issuer of main type 0";
        // First byte equal to last byte shows that each record was copied to its full length from
        // its own fill.
        EXPECT_EQ(st.trandata[0], st.trandata[st.tranlen - 1]) << i;
    }
    // Entries beyond those stored must keep length 0, so a rejected record leaves no partial data
    // behind.
    for (size_t i = c.lengths.size(); i < UD_MAX_ENTRIES; ++i) {
        EXPECT_EQ(conv.m_UDData.arSingleUdDataProjList[i].tranlen, 0) << i;
    }
}

// Non-alphanumerics become '_' because gtest test names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, SzUsageData, ::testing::ValuesIn(UdCases()),
                         [](const ::testing::TestParamInfo<UdCase>& info) {
                             std::string s = info.param.pszName;
                             for (char& ch : s) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return s;
                         });

// Each null-pointer call returns -1 before touching the result or the stored count; given a result
// but no data, the status alone is converted, and 3/2 gives MoreThenOneCard just as 5/2 does.
TEST(SzConvert, NullPointersChangeNothing) {
    CTpuSzTxnConvert conv(nullptr);
    RETINFO stRet = Status(3, 2);
    TRANRESULT_VUR stResult = Zeroed();
    EXPECT_EQ(conv.ConvertTpuRetInfo(nullptr, &stResult), -1);
    EXPECT_EQ(conv.FillVrGateTxnToTranResult(&stRet, nullptr, 100, nullptr), -1);
    EXPECT_EQ(conv.SaveTxnResultAndUd(nullptr, 0, nullptr), -1);
    EXPECT_EQ(conv.GetErrorCodeInfo(3, 2, nullptr, 64), -1);
    EXPECT_EQ(stResult.TranResultCode, 0);
    EXPECT_EQ(conv.m_UDData.ucUdCount, UD_COUNT_NO_UD);

    // Without data the status alone is converted.
    EXPECT_EQ(conv.FillVrGateTxnToTranResult(&stRet, nullptr, 100, &stResult), 0);
    EXPECT_EQ(stResult.TranResultCode, TxnResultCode_MoreThenOneCard);
}

TEST(SzConvert, ReplacesTheConversionsThroughTheBase) {
    // The unit calls the conversions through the gate converter's interface.
    CTpuSzTxnConvert sz(nullptr);
    CTpuGzTxnConvert& conv = sz;
    char szText[64];
    // The omitted size is the default from CTpuGzTxnConvert's declaration, because default
    // arguments are bound by the static type of the call.
    conv.GetErrorCodeInfo(5, 2, szText);
    EXPECT_STREQ(szText, "05-2-天线有效区域有多张卡");
    RETINFO stRet = Status(5, 2);
    TRANRESULT_VUR stResult = Zeroed();
    conv.ConvertTpuRetInfo(&stRet, &stResult);
    EXPECT_EQ(stResult.TranResultCode, TxnResultCode_MoreThenOneCard);
}

}  // namespace
