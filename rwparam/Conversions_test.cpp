/*
 * Checks the BCD and text conversions and the calendar helpers against table-driven cases:
 * Decimal_to_BCD and BCD_to_Decimal, Str2Int and Str2BCD over the same text, IsLeapYear, and
 * TimeT_to_BCD under a fixed time zone held by the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ParamTesting.h"
#include "XDigital.h"
#include "XTime.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Conversions, DecimalToBcd) {
    struct Case {
        unsigned long value;
        unsigned char length;
        Bytes expected;
    };
    // Each byte holds two decimal digits, high nibble first, most significant byte first: 2018 in
    // 2 bytes is 0x20 0x18, and a short value is padded with leading 0x00 bytes.
    const Case cases[] = {
        {2018, 2, {0x20, 0x18}},
        {123456, 2, {0x34, 0x56}},  // digits beyond 2 x length dropped
        {7, 1, {0x07}},
        {7, 3, {0x00, 0x00, 0x07}},
        {99999999, 4, {0x99, 0x99, 0x99, 0x99}},
        {1234567890, 6, {0x34, 0x56, 0x78, 0x90, 0xEE, 0xEE}},  // at most 4 bytes written
        {0, 0, {0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The 0xEE fill shows which bytes the call left alone, so a case expects 0xEE exactly
        // where nothing may be written, as with length 0.
        Bytes out(c.expected.size(), 0xEE);
        Decimal_to_BCD(c.value, c.length, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

TEST(Conversions, BcdToDecimal) {
    EXPECT_EQ(BCD_to_Decimal(0x00), 0);
    EXPECT_EQ(BCD_to_Decimal(0x59), 59);
    EXPECT_EQ(BCD_to_Decimal(0x99), 99);
    EXPECT_EQ(BCD_to_Decimal(0x20), 20);
}

TEST(Conversions, TextToNumbers) {
    struct Case {
        const char* text;
        int len;
        unsigned decimal;
        unsigned bcd;
    };
    const Case cases[] = {
        {" 12a", 4, 12, 0x12},
        {"0312", 4, 312, 0x0312},
        {"0312", 2, 3, 0x03},      // only len characters
        {"1a2b3", 5, 123, 0x123},  // other characters skipped, not counted as 0
        {"", 0, 0, 0},
        {"12", -1, 0, 0},
        {"0000070000", 10, 70000, 0x70000},
        {"9999999999", 10, 1410065407, 0x99999999},  // wraps modulo 2^32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Str2Int(c.text, c.len), c.decimal);
        EXPECT_EQ(Str2BCD(c.text, c.len), c.bcd);
    }
}

TEST(Conversions, LeapYears) {
    // A year divisible by 4 leaps unless divisible by 100, and divisible by 400 leaps again: 2000
    // leaps, 1900 and 2100 do not.
    const std::pair<unsigned, int> cases[] = {{2000, 1}, {2016, 1}, {2024, 1},
                                              {1900, 0}, {2018, 0}, {2100, 0}};
    for (const auto& c : cases) EXPECT_EQ(IsLeapYear(c.first), c.second) << c.first;
}

class LocalTime : public ::testing::Test {
  protected:
    CFixedTimeZone m_tz{"CST-8"};
};

TEST_F(LocalTime, UnixTimeToBcd) {
    struct Case {
        unsigned long t;
        Bytes expected;
    };
    const Case cases[] = {
        {1514995147, {0x20, 0x18, 0x01, 0x03, 0x23, 0x59, 0x07}},  // 15:59:07 UTC, 8 hours ahead
        {1456761600, {0x20, 0x16, 0x03, 0x01, 0x00, 0x00, 0x00}},  // past midnight local: 1 March
        {0, {0x19, 0x70, 0x01, 0x01, 0x08, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // The seven bytes are century, year, month, day, hour, minute and second in BCD; time 0
        // reads as 08:00 on 1 January 1970 because the fixture's zone is 8 hours ahead of UTC.
        Bytes out(7, 0xEE);
        TimeT_to_BCD(c.t, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
