/*
 * Tests for the time, hexadecimal, BCD and log-dump helpers, plus the CRC functions and the
 * date-time validator. Time tests run under a fixture that pins the wall clock and the time zone,
 * so every expected text is fixed. Conversion tests write into buffers filled with a marker byte,
 * so they can check both the bytes written and every byte left alone. Most tests are tables of
 * cases run in a loop, and each failure message carries the case's input.
 */
#include "PubSleByteTrans.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "PubCrc.h"

using platform::testing::DrivenClock;

namespace {

using Bytes = std::vector<unsigned char>;

// A buffer filled with a marker byte, to see exactly what a function wrote.
struct Buffer {
    // Every byte starts as 0xEE. An expected output byte equal to 0xEE could not be told apart
    // from an unwritten one.
    explicit Buffer(size_t n) : data(n, 0xEE) {}
    unsigned char* u() { return data.data(); }
    char* c() { return reinterpret_cast<char*>(data.data()); }
    // n must not exceed the buffer size, or the range runs past the end of data.
    Bytes Head(size_t n) const { return Bytes(data.begin(), data.begin() + n); }
    // Checks from index from to the end. With from = 0 the whole buffer must be unwritten, and a
    // from at or past the size gives true.
    bool Untouched(size_t from = 0) const {
        for (size_t i = from; i < data.size(); ++i)
            if (data[i] != 0xEE) return false;
        return true;
    }
    Bytes data;
};

// Shows bytes as upper-case pairs, so expected values can be written as text such as "A00201". An
// empty vector gives "".
std::string Hex(const Bytes& b) {
    std::string s;
    char item[4];
    for (unsigned char c : b) {
        snprintf(item, sizeof(item), "%02X", c);
        s += item;
    }
    return s;
}

// The device's zone is UTC+8; the wall clock stands at 2017-03-16 08:05:09 local time.
class LocalTimeTest : public ::testing::Test {
protected:
    // This is also the value PubDateTimeToCalendar must return for "20170316080509" in this zone,
    // so both directions are tied to one instant.
    static constexpr time_t kNow = 1489622709;  // 2017-03-16 00:05:09 UTC

    // Runs before every test, so a test that moves the clock (SevenBcdBytes) does not carry its
    // moment into the next one.
    void SetUp() override { platform::SetWallClock(kNow); }

    // POSIX TZ syntax inverts the sign: "CST-8" is 8 hours east of UTC, so 00:05:09 UTC reads
    // 08:05:09.
    platform::testing::ScopedTimeZone m_zone{"CST-8"};
    DrivenClock m_clock;
};

}  // namespace

// ---- date and time -----------------------------------------------------------------------------

TEST_F(LocalTimeTest, DateAndTimeTextsOfEveryForm) {
    using Fn = void (*)(char*, char*);
    // All four forms share the (char*, char*) signature. The cast picks the two-argument
    // GetLocalTime overload. Captureless lambdas drop the int result of the PubGetNowDateTime
    // overloads and convert to the function pointer.
    const std::pair<const char*, Fn> forms[] = {
        {"GetCurrentTimeStr", GetCurrentTimeStr},
        {"GetLocalTime", static_cast<Fn>(GetLocalTime)},
        {"PubGetNowDateTime(char*)", [](char* d, char* t) { PubGetNowDateTime(d, t); }},
        {"PubGetNowDateTime(uchar*)",
         [](char* d, char* t) {
             PubGetNowDateTime(reinterpret_cast<unsigned char*>(d), reinterpret_cast<unsigned char*>(t));
         }},
    };
    for (const auto& form : forms) {
        // The 12-byte buffers leave room past "YYYYMMDD\0" and "hhmmss\0", so Untouched(9) and
        // Untouched(7) catch any write beyond the documented sizes.
        Buffer date(12), time(12);
        form.second(date.c(), time.c());
        EXPECT_STREQ(date.c(), "20170316") << form.first;
        EXPECT_STREQ(time.c(), "080509") << form.first;
        EXPECT_TRUE(date.Untouched(9)) << form.first;
        EXPECT_TRUE(time.Untouched(7)) << form.first;

        // Either pointer missing: nothing is written.
        Buffer only(12);
        // Both orders are tried, so a form that wrote one field before checking the other pointer
        // would be caught.
        form.second(only.c(), nullptr);
        form.second(nullptr, only.c());
        EXPECT_TRUE(only.Untouched()) << form.first;
    }
    // These arrays are exactly the documented sizes, terminators included.
    char szDate[9], szTime[7];
    EXPECT_EQ(PubGetNowDateTime(szDate, szTime), 0);
    EXPECT_EQ(PubGetNowDateTime(szDate, nullptr), -1);
    // The cast selects the unsigned char* overload; a bare nullptr would be ambiguous between the
    // two overloads.
    EXPECT_EQ(PubGetNowDateTime(static_cast<unsigned char*>(nullptr), nullptr), -1);
}

TEST_F(LocalTimeTest, FourteenDigitsWithoutTerminator) {
    // The cast picks the one-argument GetLocalTime overload and gives the initializer list a
    // single pointer type.
    for (auto fn : {static_cast<void (*)(char*)>(GetLocalTime), GetLocalTimeString}) {
        Buffer text(20);
        fn(text.c());
        // Exactly 14 characters are read because no terminator is written; byte 14 must still hold
        // the marker.
        EXPECT_EQ(std::string(text.c(), 14), "20170316080509");
        EXPECT_TRUE(text.Untouched(14));
        fn(nullptr);  // no crash
    }
}

TEST_F(LocalTimeTest, SevenBcdBytes) {
    Buffer out(10);
    GetLocalDateTimeHexStr(out.c());
    // Each BCD byte prints as two digits, so the 7 bytes read back as the digits 20 17 03 16 08 05
    // 09.
    EXPECT_EQ(Hex(out.Head(7)), "20170316080509");
    EXPECT_TRUE(out.Untouched(7));

    // Another moment: every field on its own byte, midnight and the last second of the year.
    platform::SetWallClock(1514735999);  // 2017-12-31 23:59:59 local
    GetLocalDateTimeHexStr(out.c());
    EXPECT_EQ(Hex(out.Head(7)), "20171231235959");
    GetLocalDateTimeHexStr(nullptr);
}

TEST_F(LocalTimeTest, SecondsToTextAndBack) {
    Buffer text(20);
    // Epoch 0 is midnight UTC, which reads 08:00:00 in UTC+8. The text is 15 bytes with its
    // terminator, hence Untouched(15).
    ConvertSecToString(0, text.c());
    EXPECT_STREQ(text.c(), "19700101080000");
    EXPECT_TRUE(text.Untouched(15));

    // Each value must survive text and back. -28800 is local midnight of 1970-01-01, and
    // 2147483647 is the largest int. The zone has no daylight saving, so the conversion back
    // cannot shift by an hour.
    for (int seconds : {0, 1489622709, 951782400 /* 2000-02-29 08:00 */, 2147483647, -28800}) {
        char szText[15];
        ConvertSecToString(seconds, szText);
        EXPECT_EQ(PubDateTimeToCalendar(szText), seconds) << szText;
    }
    ConvertSecToString(0, nullptr);  // no crash
}

TEST_F(LocalTimeTest, CalendarOfTextsThatDoNotParse) {
    EXPECT_EQ(PubDateTimeToCalendar(nullptr), 0);
    EXPECT_EQ(PubDateTimeToCalendar(""), 0);
    // Only four of the six fields are present, so the result is 0 rather than a partial time.
    EXPECT_EQ(PubDateTimeToCalendar("2017031608"), 0);  // hour without minute and second
    EXPECT_EQ(PubDateTimeToCalendar("abcdefghijklmn"), 0);
    EXPECT_EQ(PubDateTimeToCalendar("20170316080509"), kNow);
}

// ---- hexadecimal and BCD -----------------------------------------------------------------------

TEST(HexToString, WritesUpperCaseDigitsAfterClearingTheOldText) {
    unsigned char bytes[] = {0x0A, 0xFF};
    // Zeroed because HexToString requires a terminated string in the buffer before the call.
    unsigned char text[8] = {0};
    HexToString(bytes, 2, text);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "0AFF");

    // A longer old text is cleared, not left behind the new one.
    unsigned char longer[16];
    strcpy(reinterpret_cast<char*>(longer), "ABCDEFGHIJ");
    HexToString(bytes, 1, longer);
    EXPECT_STREQ(reinterpret_cast<char*>(longer), "0A");
    // The old text is 10 characters plus its terminator. After "0A", positions 2 through 10 (9
    // bytes) must all be zero.
    EXPECT_EQ(Bytes(longer + 2, longer + 11), Bytes(9, 0));

    // Nothing for n < 1 or a null pointer.
    HexToString(bytes, 0, longer);
    HexToString(nullptr, 2, longer);
    HexToString(bytes, 2, nullptr);
    // None of the three refused calls touched the text left by the previous call.
    EXPECT_STREQ(reinterpret_cast<char*>(longer), "0A");
}

TEST(HexStringToHex, ReversedBytesAndRefusals) {
    struct Case {
        const char* text;
        const char* bytes;  // as hexadecimal, in memory order; nullptr: nothing written
    } cases[] = {
        {"0102A0", "A00201"},
        {"ab", "AB"},
        {"1G", "01"},      // leading digits of the pair
        {"11G2", "1111"},  // a pair without a leading digit repeats the previous value
        {"G2", "00"},
        {"012", nullptr},  // odd length: refused
        {"0", nullptr},
        {"", ""},
    };
    for (const auto& c : cases) {
        Buffer out(8);
        // Copied into a std::string because the function takes a non-const pointer.
        std::string text = c.text;
        HexStringToHex(reinterpret_cast<unsigned char*>(&text[0]), out.u());
        if (c.bytes == nullptr) {
            EXPECT_TRUE(out.Untouched()) << c.text;
            continue;
        }
        // n is the number of bytes expected. For "" it is 0, so the whole buffer must stay
        // unwritten.
        size_t n = strlen(c.bytes) / 2;
        EXPECT_EQ(Hex(out.Head(n)), c.bytes) << c.text;
        EXPECT_TRUE(out.Untouched(n)) << c.text;
    }
    Buffer out(4);
    HexStringToHex(nullptr, out.u());
    EXPECT_TRUE(out.Untouched());
}

TEST(PubConvHexStrToHex, PairsInTextOrder) {
    struct Case {
        const char* text;
        int length;
        int result;
        const char* bytes;  // nullptr: nothing written
    } cases[] = {
        {"0102A0", 6, 0, "0102A0"},
        {"0102A0", 4, 0, "0102"},
        {"0102A0", 5, -1, nullptr},  // odd length
        {"1G", 2, 0, "01"},          // leading digits of the pair
        {"G1", 2, 0, "00"},          // none
        {"fe", 2, 0, "FE"},
        {"0102A0", 0, 0, ""},
        {"0102A0", -2, 0, nullptr},  // negative length
        {nullptr, 4, 0, nullptr},
    };
    for (const auto& c : cases) {
        Buffer out(8);
        // A null text and a negative length both return 0, unlike an odd length, which returns -1.
        // A length of 4 converts only the first two pairs, and a length of 0 writes nothing.
        EXPECT_EQ(PubConvHexStrToHex(c.text, c.length, out.c()), c.result) << (c.text ? c.text : "null") << c.length;
        if (c.bytes == nullptr) {
            EXPECT_TRUE(out.Untouched()) << c.length;
            continue;
        }
        size_t n = strlen(c.bytes) / 2;
        EXPECT_EQ(Hex(out.Head(n)), c.bytes) << c.text << " " << c.length;
        EXPECT_TRUE(out.Untouched(n));
    }
}

TEST(PubConvHexStrToHex, NeverReadsPastTheTerminator) {
    // A length longer than the text: the text is the only memory read (the sanitizer build sees any
    // read past these three bytes); the missing pairs give 0.
    std::unique_ptr<char[]> text(new char[3]{'A', 'B', '\0'});
    Buffer out(8);
    // Length 6 asks for three pairs but the text holds one, so the two missing pairs give 0:
    // "AB0000".
    EXPECT_EQ(PubConvHexStrToHex(text.get(), 6, out.c()), 0);
    EXPECT_EQ(Hex(out.Head(3)), "AB0000");
    std::unique_ptr<char[]> odd(new char[2]{'7', '\0'});
    EXPECT_EQ(PubConvHexStrToHex(odd.get(), 4, out.c()), 0);
    // Length 4 reads the pair "7\0", giving 0x07 from its leading digit. The pair after the
    // terminator gives 0.
    EXPECT_EQ(Hex(out.Head(2)), "0700");  // "7" and the terminator: its leading digit
}

TEST(Bcd, NumericToBCD) {
    struct Case {
        const char* two;
        unsigned char value;
    } cases[] = {{"47", 0x47}, {"X7", 0x07}, {"4X", 0x40}, {"99", 0x99}, {"00", 0x00}, {"", 0x00}};
    // "X7" gives 0x07 because the non-digit counts as '0'.
    for (const auto& c : cases) EXPECT_EQ(NumericToBCD(c.two), c.value) << c.two;
    EXPECT_EQ(NumericToBCD(nullptr), 0);
}

TEST(Bcd, StringToBCDPacksDigitPairs) {
    struct Case {
        const char* text;
        bool result;
        const char* bytes;  // nullptr: nothing written
    } cases[] = {
        {"2017", true, "2017"},
        {"20170316080509", true, "20170316080509"},
        {"2A", true, "20"},  // a non-digit counts as 0
        {"", true, ""},
        {"123", false, nullptr},
        {nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        Buffer out(10);
        EXPECT_EQ(StringToBCD(c.text, out.c()), c.result) << (c.text ? c.text : "null");
        if (c.bytes == nullptr) {
            EXPECT_TRUE(out.Untouched());
            continue;
        }
        size_t n = strlen(c.bytes) / 2;
        EXPECT_EQ(Hex(out.Head(n)), c.bytes);
        EXPECT_TRUE(out.Untouched(n));
    }
    // A null output is refused even for a valid digit text.
    EXPECT_FALSE(StringToBCD("12", nullptr));
}

TEST(Bcd, StringToBcdTakesLowNibblesAndRefusesOddOrLongTexts) {
    // Thirty characters is the longest accepted even length, since 31 is odd and 32 is over the
    // limit.
    const std::string thirty(30, '9');
    const std::string thirtyTwo(32, '1');
    const std::string thirtyOne(31, '1');
    struct Case {
        std::string text;
        std::string bytes;  // "-": nothing written
    } cases[] = {
        {"1A", "11"},
        {"0755", "0755"},
        {"123", "-"},
        {thirty, std::string(30, '9')},
        {thirtyOne, "-"},  // odd
        {thirtyTwo, "-"},  // over 31 characters
        {std::string(100, '2'), "-"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // 64 bytes can hold the 50 bytes a 100-character text would produce, so a wrongly accepted
        // long text would show as written bytes.
        Buffer out(64);
        std::string text = c.text;
        StringToBcd(reinterpret_cast<unsigned char*>(&text[0]), out.u());
        if (c.bytes == "-") {
            EXPECT_TRUE(out.Untouched()) << c.text.size() << " characters";
            continue;
        }
        EXPECT_EQ(Hex(out.Head(c.bytes.size() / 2)), c.bytes);
        EXPECT_TRUE(out.Untouched(c.bytes.size() / 2));
    }
    Buffer out(4);
    StringToBcd(nullptr, out.u());
    EXPECT_TRUE(out.Untouched());
}

TEST(HexNumber, ReadsLeadingDigitsKeepingTheLow32Bits) {
    struct Case {
        const char* text;
        unsigned int value;
    } cases[] = {
        {"1A2B3C4D", 0x1A2B3C4Du}, {"ffffffff", 0xFFFFFFFFu}, {"123456789", 0x23456789u},
        {"12xyz", 0x12u},          {"", 0u},                  {"zz", 0u},
    };
    for (const auto& c : cases) {
        // Starting at 77 shows whether a successful call actually wrote the value, including the
        // zero results.
        unsigned int value = 77;
        std::string text = c.text;
        EXPECT_EQ(HexStringToMotolUintValue(&text[0], &value), 0);
        EXPECT_EQ(value, c.value) << c.text;

        Buffer out(6);
        EXPECT_EQ(HexStringToMotolIntBuffer(&text[0], out.c()), 0);
        // Most significant byte first: 0x1A2B3C4D becomes 1A 2B 3C 4D in memory.
        const Bytes expected = {static_cast<unsigned char>(c.value >> 24), static_cast<unsigned char>(c.value >> 16),
                                static_cast<unsigned char>(c.value >> 8), static_cast<unsigned char>(c.value)};
        EXPECT_EQ(out.Head(4), expected) << c.text;
        EXPECT_TRUE(out.Untouched(4));
    }
    unsigned int value = 77;
    EXPECT_EQ(HexStringToMotolUintValue(nullptr, &value), -1);
    // A null text still sets the value to 0 as well as returning -1.
    EXPECT_EQ(value, 0u);
    char text[] = "12";
    Buffer out(4);
    EXPECT_EQ(HexStringToMotolIntBuffer(nullptr, out.c()), -1);
    EXPECT_EQ(HexStringToMotolIntBuffer(text, nullptr), -1);
    EXPECT_TRUE(out.Untouched());
}

TEST(ReverseInt, ReversesFourBytesAlsoInPlace) {
    char source[] = {1, 2, 3, 4, 5};
    char dest[5] = {9, 9, 9, 9, 9};
    ReverseInt(source, dest);
    // Only four bytes move; the fifth keeps its 9.
    EXPECT_EQ(Bytes(dest, dest + 5), (Bytes{4, 3, 2, 1, 9}));
    ReverseInt(source, source);
    // In place works because the result matches the separate-buffer case.
    EXPECT_EQ(Bytes(source, source + 5), (Bytes{4, 3, 2, 1, 5}));
}

// ---- log dump ----------------------------------------------------------------------------------

TEST(BytesToHexStringForLog, HeaderAndRowsOfSixteen) {
    // The header uses lower-case column numbers, while data rows use upper-case "%02X".
    const std::string header = "\n00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ";
    const std::string row = "\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";
    unsigned char bytes[17];
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(i);
    // 17 bytes give the header, one row of 16 that opens with a new line, then "\n10 " for byte
    // 0x10.
    const std::string full = header + row + "\n10 ";

    struct Case {
        int count;
        int size;
        bool result;
        std::string text;
    } cases[] = {
        {17, 200, true, full},
        {17, static_cast<int>(full.size()) + 1, true, full},  // exactly enough
        {17, static_cast<int>(full.size()), false, header + row + "\n"},
        {17, static_cast<int>(header.size()) + 1, false, header},  // only the header fits
        {0, static_cast<int>(header.size()) + 1, true, header},
        {1, 10, false, "\n00 01 "},
        {1, 1, false, ""},
    };
    for (const auto& c : cases) {
        // Eight 'Z' bytes past the size show any write beyond it. ASSERT stops the loop at the
        // first overrun.
        std::vector<char> text(c.size + 8, 'Z');
        EXPECT_EQ(BytesToHexStringForLog(bytes, text.data(), c.count, c.size), c.result) << c.count << "/" << c.size;
        EXPECT_EQ(std::string(text.data()), c.text) << c.count << "/" << c.size;
        for (size_t i = c.size; i < text.size(); ++i) ASSERT_EQ(text[i], 'Z') << "wrote past the size " << c.size;
    }
}

TEST(BytesToHexStringForLog, RefusesNullAndNegativeArguments) {
    unsigned char bytes[2] = {1, 2};
    char text[4] = {'Z', 'Z', 'Z', 'Z'};
    EXPECT_FALSE(BytesToHexStringForLog(nullptr, text, 2, 4));
    EXPECT_FALSE(BytesToHexStringForLog(bytes, nullptr, 2, 4));
    EXPECT_FALSE(BytesToHexStringForLog(bytes, text, -1, 4));
    EXPECT_FALSE(BytesToHexStringForLog(bytes, text, 2, -1));
    // A size of 0 is refused without writing even a terminator, so all four 'Z' bytes remain.
    EXPECT_FALSE(BytesToHexStringForLog(bytes, text, 2, 0));
    EXPECT_EQ(std::string(text, 4), "ZZZZ");
}

// ---- check sums --------------------------------------------------------------------------------

TEST(Crc, CheckValuesAndContinuation) {
    const std::string check = "123456789";
    // "123456789" is the customary check input for CRC parameter sets.
    EXPECT_EQ(Crc16Xmodem(check.data(), check.size()), 0x31C3);
    EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(Crc32(fox.data(), fox.size()), 0x414FA339u);
    EXPECT_EQ(Crc16Xmodem(fox.data(), 0), 0);
    EXPECT_EQ(Crc32(fox.data(), 0), 0u);

    // The third argument continues from an earlier CRC. Splitting at 0, 1, 20 and the full length
    // must each match a single pass.
    for (size_t split : {size_t(0), size_t(1), size_t(20), fox.size()}) {
        EXPECT_EQ(Crc32(fox.data() + split, fox.size() - split, Crc32(fox.data(), split)),
                  Crc32(fox.data(), fox.size()))
            << split;
        EXPECT_EQ(Crc16Xmodem(fox.data() + split, fox.size() - split, Crc16Xmodem(fox.data(), split)),
                  Crc16Xmodem(fox.data(), fox.size()))
            << split;
    }
}

TEST(DateTimeText, FieldsMustBeARealLocalTime) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"20240229235959", true},  {"20230229000000", false}, {"20000229000000", true}, {"21000229000000", false},
        {"19700101000000", true},  {"19691231235959", false}, {"20241301000000", false}, {"20240100000000", false},
        {"20240431000000", false}, {"20240101240000", false}, {"20240101006000", false}, {"20240101000060", false},
        {"2024010100000a", false}, {"2024-01-01 00:0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PubIsDateTimeText(c.text), c.valid) << c.text;
    EXPECT_FALSE(PubIsDateTimeText(nullptr));
}
