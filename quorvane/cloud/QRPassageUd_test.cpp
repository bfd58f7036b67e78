// The usage-data records of QR passages: the metro order records the cloud gate service object makes
// (its codes from its own parameter store, the driven clock in the device's zone UTC+8), compared byte
// for byte, and the record filler with the inputs in which the single-journey check differs.
#include "QRPassageUd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CloudAGService.h"
#include "CloudAGServiceTesting.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "SpecParamAnalysis.h"

namespace {

const time_t kNow = 1718000000;  // 2024-06-10 14:13:20 in UTC+8
// This is kNow as packed date-time, which the test expects at every date field of the service's
// records.
const char kNowBcd[] = "\x20\x24\x06\x10\x14\x13\x20";
const char kActiveBcd[] = "\x19\x72\x01\x01\x00\x00\x00";
// 400 is 0x190, so as a little-endian 32-bit value it is 90 01 00 00.
const char kPrice400[] = "\x90\x01\x00\x00";

// Passes a literal to calls that take char*.
char* T(const char* psz) { return const_cast<char*>(psz); }

// Writes a literal (embedded zero bytes included) at an offset.
template <size_t N>
void Put(std::string& r, size_t nAt, const char (&lit)[N]) {
    // N - 1 leaves out the literal's terminator, and the explicit length keeps embedded zero bytes
    // that a C string would cut off.
    r.replace(nAt, N - 1, lit, N - 1);
}
void Put(std::string& r, size_t nAt, const std::string& s) { r.replace(nAt, s.size(), s); }
// Pads an id with blanks to the 36-byte id area; callers cut longer ids to 36 characters first.
std::string Blanked(const std::string& s) { return s + std::string(36 - s.size(), ' '); }
const std::string kZeros16(16, '0');

// The metro order entry record of device 0301020304, the order number and price 400, now.
std::string EntryImage(const std::string& strOrder, const char (&payment)[5]) {
    // The image starts all zero, as every byte not placed must be in the record.
    std::string r(168, '\0');
    Put(r, 0, "53");
    // Device code 0301020304 packed two digits to a byte.
    Put(r, 2, "\x03\x01\x02\x03\x04");
    Put(r, 7, kZeros16);
    Put(r, 27, "\x08\x00");
    Put(r, 29, Blanked(strOrder));
    Put(r, 65, kNowBcd);
    Put(r, 73, kPrice400);
    Put(r, 93, "3D411C4200");
    Put(r, 103, "12");
    Put(r, 105, kZeros16);
    Put(r, 121, kNowBcd);
    Put(r, 128, "01");
    Put(r, 130, payment);
    Put(r, 134, "0000");
    // cCpuTK '3' and cExpiredTK '1' lie next to each other, so one two-character literal covers
    // both.
    Put(r, 142, "31");
    Put(r, 146, kActiveBcd);
    Put(r, 153, "000");
    return r;
}

// The exit record of the same passage at station 0312.
std::string ExitImage(const std::string& strOrder, const char (&payment)[5]) {
    std::string r(212, '\0');
    Put(r, 0, "54");
    Put(r, 2, "\x03\x01\x02\x03\x04");
    Put(r, 7, kZeros16);
    // In the exit layout dtDate comes before the ticket type and the id area, unlike in the entry
    // layout.
    Put(r, 27, kNowBcd);
    Put(r, 34, "\x08\x00");
    Put(r, 36, Blanked(strOrder));
    Put(r, 73, kPrice400);
    Put(r, 89, "12");
    Put(r, 91, payment);
    Put(r, 95, "3D411C4200");
    // Station 0312 packed, in the exit record's entry station field.
    Put(r, 105, "\x03\x12");
    Put(r, 107, kZeros16);
    Put(r, 123, kNowBcd);
    Put(r, 130, "000000");
    Put(r, 137, kZeros16);
    Put(r, 153, kNowBcd);
    Put(r, 160, kPrice400);
    Put(r, 172, "01");
    Put(r, 174, "0000");
    Put(r, 178, "0000");
    Put(r, 186, "31");
    Put(r, 190, kActiveBcd);
    Put(r, 197, "000");
    return r;
}

std::string Record(const ST_UD_DATA_VUR& st) {
    const ST_SINGLE_UD_DATA_VUR& e = st.arSingleUdDataProjList[0];
    // Reads tranlen bytes of the first entry, so a wrong length shows up as a size mismatch.
    return std::string(reinterpret_cast<const char*>(e.trandata), e.tranlen);
}

// Printable form of a record for failure messages.
std::string Hex(const std::string& s) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Prints 32 bytes to a line, each line led by its offset, so a differing byte can be found
        // by position.
        if (i % 32 == 0) out += "\n" + std::to_string(i) + ":";
        out += ' ';
        out += kDigits[static_cast<unsigned char>(s[i]) >> 4];
        out += kDigits[static_cast<unsigned char>(s[i]) & 0x0F];
    }
    return out;
}

class QRPassageUdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pinning the wall clock makes every date the service writes equal kNowBcd.
        platform::SetWallClock(kNow);
        // The log goes under the temporary root, so Log() can read what the service wrote.
        m_Log.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "qrudtest",
                               m_Root.Afc("Log/qrud.log").c_str(), 10485760, 10, "DEBUG");
        m_Spec.SetLog(&m_Log);
    }
    void TearDown() override {
        // Clients are released while the service still exists, before unique_ptr destroys it.
        if (m_pSvc) cloudtest::ReleaseClients(m_pSvc.get());
    }

    CCloudAGService& Service(const char* pszDeviceCode = "0301020304", const char* pszStationCode = "0312") {
        // The codes are stored before the service is made and initialised, so it takes them.
        m_Spec.UpdateParamValueToMapList(DEVICE_CODE, pszDeviceCode);
        m_Spec.UpdateParamValueToMapList(STATION_CODE, pszStationCode);
        m_pSvc.reset(new CCloudAGService(&m_Log, &m_Spec));
        m_pSvc->InitService();
        return *m_pSvc;
    }
    // A block whose every byte is 0x5A.
    static ST_UD_DATA_VUR DirtyBlock() {
        ST_UD_DATA_VUR st;
        // No record field holds this fill in these tests, so any byte the filler does not write
        // still reads 0x5A.
        memset(&st, 0x5A, sizeof st);
        return st;
    }
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/qrud.log")); }

    platform::testing::TempRoot m_Root;
    platform::testing::DrivenClock m_Clock;
    CLogOper m_Log;
    cSpecParamAnalysis m_Spec;
    std::unique_ptr<CCloudAGService> m_pSvc;
    // m_Zone sets local time to UTC+8 for each test, so kNow's local time matches the dates in
    // kNowBcd.
    platform::testing::ScopedTimeZone m_Zone{"CST-8"};
};

}  // namespace

// ---- metro order records ---------------------------------------------------------------------------

TEST_F(QRPassageUdTest, OrderPassageLeavesTheEntryOrExitRecordByteForByte) {
    CCloudAGService& svc = Service();
    // The payment codes traced here: no key gives "0000", "WX" is completed to "WX00", an empty
    // code stays "0000", and "WXPYZ" is cut to "WXPY".
    const struct {
        const char* pszOrder;
        bool bEntry;
        std::string strWant;
    } cases[] = {
        {"ABC", true, EntryImage("ABC", "0000")},
        {"ABC", false, ExitImage("ABC", "0000")},
        {"X&payment=WXPY", true, EntryImage("X&payment=WXPY", "WXPY")},
        {"X&payment=WXPY", false, ExitImage("X&payment=WXPY", "WXPY")},
        {"X&payment=WX", true, EntryImage("X&payment=WX", "WX00")},
        {"X&payment=", false, ExitImage("X&payment=", "0000")},
        {"payment=WXPYZ", true, EntryImage("payment=WXPYZ", "WXPY")},
    };
    for (const auto& c : cases) {
        // Labels each failure with its order number and side.
        SCOPED_TRACE(std::string(c.pszOrder) + (c.bEntry ? " entry" : " exit"));
        ST_UD_DATA_VUR st;
        memset(&st, 0, sizeof st);
        // CreateDoDarovUD returns 0 in each case.
        EXPECT_EQ(svc.CreateDoDarovUD(T(c.pszOrder), &st, c.bEntry, 400), 0);
        EXPECT_EQ(st.ucUdCount, 1);
        EXPECT_EQ(st.arSingleUdDataProjList[0].TranType, 1);
        // Station 0312 does not start with 68, so the side alone picks the 168-byte or the
        // 212-byte record.
        EXPECT_EQ(st.arSingleUdDataProjList[0].tranlen, c.bEntry ? 168 : 212);
        EXPECT_EQ(Record(st), c.strWant) << Hex(Record(st)) << "\nwant" << Hex(c.strWant);
    }
    // The service logs both record kinds together with their lengths.
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("[CreateDoDarovUD_Entry]"), std::string::npos);
    EXPECT_NE(strLog.find("Create Entry UD: stUd->tranlen = [168]!"), std::string::npos);
    EXPECT_NE(strLog.find("[CreateDoDarovUD_Exit]"), std::string::npos);
    EXPECT_NE(strLog.find("Create Exit UD: stUd->tranlen = [212]!"), std::string::npos);
}

TEST_F(QRPassageUdTest, EntryAndExitRecordsOnTheirOwn) {
    CCloudAGService& svc = Service("0301020304", "6801");
    ST_UD_DATA_VUR st;
    memset(&st, 0, sizeof st);
    EXPECT_EQ(svc.CreateDoDarovUD_Entry(T("ABC"), &st, 400), 0);
    // At a 68 station the entry builder still gives the entry record, because only CreateDoDarovUD
    // applies the station rule.
    EXPECT_EQ(Record(st), EntryImage("ABC", "0000")) << "the record is not chosen again";
    EXPECT_EQ(svc.CreateDoDarovUD_Exit(T("ABC"), &st, 400), 0);
    EXPECT_EQ(Record(st).substr(0, 2), "54");
    // Station 6801 packs to 68 01 in the entry station field.
    EXPECT_EQ(Record(st).substr(105, 2), "\x68\x01");
    // A null block also returns 0.
    EXPECT_EQ(svc.CreateDoDarovUD_Entry(T("ABC"), nullptr, 400), 0) << "no block: nothing to fill";
}

TEST_F(QRPassageUdTest, StationsOf68LeaveTheExitRecordOnBothSides) {
    CCloudAGService& svc = Service("0301020304", "6812");
    for (bool bEntry : {true, false}) {
        ST_UD_DATA_VUR st;
        memset(&st, 0, sizeof st);
        // Both sides give the same exit record, with entry station 68 12.
        svc.CreateDoDarovUD(T("ABC"), &st, bEntry, 400);
        std::string strWant = ExitImage("ABC", "0000");
        Put(strWant, 105, "\x68\x12");
        EXPECT_EQ(Record(st), strWant) << (bEntry ? "entry" : "exit") << Hex(Record(st));
    }
}

TEST_F(QRPassageUdTest, OnlyTheFirstEntryOfTheBlockChanges) {
    CCloudAGService& svc = Service();
    for (bool bEntry : {true, false}) {
        // Every byte starts at 0x5A, so untouched parts can be told apart from written ones.
        ST_UD_DATA_VUR st = DirtyBlock();
        const ST_UD_DATA_VUR before = DirtyBlock();
        svc.CreateDoDarovUD(T("ABC"), &st, bEntry, 400);
        // The category byte keeps its fill.
        EXPECT_EQ(st.ucUdCategoryProj, 0x5A);
        EXPECT_EQ(0, memcmp(&st.arSingleUdDataProjList[1], &before.arSingleUdDataProjList[1],
                            5 * sizeof(ST_SINGLE_UD_DATA_VUR)))
            << "entries 1 to 5 untouched";
        const ST_SINGLE_UD_DATA_VUR& e = st.arSingleUdDataProjList[0];
        EXPECT_EQ(Record(st), bEntry ? EntryImage("ABC", "0000") : ExitImage("ABC", "0000"));
        // The bytes after the record, up to UD_MAX_LEN, must be zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.trandata) + e.tranlen, UD_MAX_LEN - e.tranlen),
                  std::string(UD_MAX_LEN - e.tranlen, '\0'))
            << "the rest of the entry is zeroed";
    }
}

TEST_F(QRPassageUdTest, OversizedCodesAndOrderNumbersStayInTheirFields) {
    // The device code has 12 digits and the station code 5. Only the first 10 and the first 4
    // digits are packed, which gives the default bytes.
    CCloudAGService& svc = Service("030102030499", "03120");
    const std::string strLong = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-*/&payment=WXPY";
    ST_UD_DATA_VUR st;
    memset(&st, 0, sizeof st);
    svc.CreateDoDarovUD(T(strLong.c_str()), &st, true, 400);
    // The order number is cut to 36 characters in the id area, while its payment code, which lies
    // past character 36, is still found.
    EXPECT_EQ(Record(st), EntryImage(strLong.substr(0, 36), "WXPY")) << Hex(Record(st));
    svc.CreateDoDarovUD(T(strLong.c_str()), &st, false, 400);
    EXPECT_EQ(Record(st), ExitImage(strLong.substr(0, 36), "WXPY")) << Hex(Record(st));

    // The packing itself writes only the bytes of its field (a heap buffer of exactly that size).
    std::unique_ptr<uint8_t[]> pDevice(new uint8_t[5]);
    // Only 5 bytes are written, although the code has 12 digits.
    QRPassageCodeBcd("030102030499", 10, pDevice.get());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pDevice.get()), 5), "\x03\x01\x02\x03\x04");
    std::unique_ptr<uint8_t[]> pStation(new uint8_t[2]);
    QRPassageCodeBcd("03120", 4, pStation.get());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pStation.get()), 2), "\x03\x12");
}

TEST(QRPassageUd, CodePackingAndPaymentCode) {
    // Code 0312 packs to 03 12. The odd-length 0312A01 and the six-digit 031204 in a 10-digit
    // field show the two shorter cases, and empty and null codes leave zeros.
    const struct {
        const char* pszCode;
        size_t nDigits;
        std::string strWant;
    } codes[] = {
        {"0312", 4, std::string("\x03\x12", 2)},
        {"0312A01", 10, std::string(5, '\0')},               // odd length: nothing packed
        {"031204", 10, std::string("\x03\x12\x04\0\0", 5)},  // a shorter code fills the front
        {"", 4, std::string(2, '\0')},
        {nullptr, 4, std::string(2, '\0')},
    };
    for (const auto& c : codes) {
        uint8_t aby[8];
        // 0xEE marks bytes the packing must leave alone; the byte after the field is checked
        // below.
        memset(aby, 0xEE, sizeof aby);
        QRPassageCodeBcd(c.pszCode, c.nDigits, aby);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(aby), c.nDigits / 2), c.strWant)
            << (c.pszCode ? c.pszCode : "null");
        EXPECT_EQ(aby[c.nDigits / 2], 0xEE);
    }
    // The first key wins, and a missing tail is filled with '0' characters.
    const struct {
        const char* pszOrder;
        const char* pszWant;
    } payments[] = {
        {"ABC", "0000"},      {"X&payment=WXPY&y=1", "WXPY"},   {"X&payment=W", "W000"},
        {"payment=", "0000"}, {"payment=ABpayment=CD", "ABpa"}, {nullptr, "0000"},
    };
    for (const auto& p : payments) {
        // Five zeroed bytes let the 4 written characters read as a C string.
        char ac[5] = {0};
        QRPassagePaymentCode(p.pszOrder, ac);
        EXPECT_STREQ(ac, p.pszWant) << (p.pszOrder ? p.pszOrder : "null");
    }
    EXPECT_TRUE(QRPassageIsEntryRecord("0312", true));
    EXPECT_FALSE(QRPassageIsEntryRecord("0312", false));
    EXPECT_FALSE(QRPassageIsEntryRecord("6812", true));
    // Only the first two characters decide: "0681" holds 68 further on but is still an entry side.
    EXPECT_TRUE(QRPassageIsEntryRecord("0681", true));
    // An empty code is not 68.
    EXPECT_TRUE(QRPassageIsEntryRecord("", true));
}

// ---- the filler with single-journey inputs -----------------------------------------------------------

TEST(QRPassageUd, FillerPutsEachInputInItsFields) {
    ST_QR_PASSAGE_UD_FIELDS stFields;
    memset(&stFields, 0, sizeof stFields);
    // The single-journey ticket id as decimal text, the largest 32-bit unsigned value.
    stFields.pszId = "4294967295";
    memcpy(stFields.abyDeviceCode, "\x03\x01\x02\x03\x04", 5);
    memcpy(stFields.abyDate, "\x20\x24\x06\x10\x14\x13\x20", 7);
    // A last date that differs from abyDate shows which fields take which date.
    memcpy(stFields.abyLastDate, "\x20\x24\x06\x10\x13\x59\x01", 7);
    memcpy(stFields.acPaymentCode, "0000", 4);
    // An entry station that differs from the device code; it shows only in the exit record.
    memcpy(stFields.abyEntryStation, "\xAB\xCD", 2);
    // -2 is written as FE FF FF FF.
    stFields.iPrice = -2;
    const std::string strLast = "\x20\x24\x06\x10\x13\x59\x01";
    const std::string strPrice = "\xFE\xFF\xFF\xFF";

    ST_UD_DATA_VUR st;
    memset(&st, 0, sizeof st);
    ASSERT_EQ(FillQRPassageUd(&st, true, stFields), 168);
    // This is the entry image with the last date at dtLast and the price at lBalance changed.
    std::string strWant = EntryImage("4294967295", "0000");
    Put(strWant, 121, strLast);
    Put(strWant, 73, strPrice);
    EXPECT_EQ(Record(st), strWant) << Hex(Record(st));

    ASSERT_EQ(FillQRPassageUd(&st, false, stFields), 212);
    strWant = ExitImage("4294967295", "0000");
    // The exit record puts the last date in both dtEntryDate and dtLastDate, and the price in both
    // lTradeAmount and lFare.
    Put(strWant, 105, "\xAB\xCD");
    Put(strWant, 123, strLast);
    Put(strWant, 153, strLast);
    Put(strWant, 73, strPrice);
    Put(strWant, 160, strPrice);
    EXPECT_EQ(Record(st), strWant) << Hex(Record(st));

    stFields.pszId = nullptr;
    ASSERT_EQ(FillQRPassageUd(&st, true, stFields), 168);
    // A null id leaves the whole id area blank.
    EXPECT_EQ(Record(st).substr(29, 36), std::string(36, ' '));
    // A null block gives 0.
    EXPECT_EQ(FillQRPassageUd(nullptr, true, stFields), 0);
}
