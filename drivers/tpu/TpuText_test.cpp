/*
 * Table tests of TpuCopyText. Each case copies into an 80-byte buffer pre-filled with 'X', then
 * checks the text, the returned length, and that nothing past nSize was touched. A second test
 * covers the length-bounded overload and calls given a null or zero-size buffer.
 */
#include "TpuText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

struct CopyCase {
    const char* pszName;
    const char* pszSrc;
    size_t nSize;
    const char* pszExpected;
};

// "余额不足" is four characters of three bytes each.
const CopyCase kCopyCases[] = {
    {"fits", "35-0-余额不足", 64, "35-0-余额不足"},
    {"exactly fits with terminator", "35-0-余额不足", 18, "35-0-余额不足"},
    {"cut before a split character", "35-0-余额不足", 17, "35-0-余额不"},
    {"cut one byte into a character", "35-0-余额不足", 9, "35-0-余"},
    {"no whole character fits", "余额", 3, ""},
    {"ascii cut anywhere", "abcdef", 4, "abc"},
    {"one byte buffer", "abc", 1, ""},
    {"null source", nullptr, 8, ""},
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.pszName; }

class CopyTextTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyTextTable, BoundedAndNeverSplitsACharacter) {
    const CopyCase& c = GetParam();
    char szBuf[80];
    memset(szBuf, 'X', sizeof szBuf);
    // With nSize 17 only 16 bytes fit; byte 16 continues 足, so the cut backs off to 14 bytes,
    // "35-0-余额不". With nSize 3 the back-off passes two continuation bytes of 余 and reaches 0.
    size_t n = TpuCopyText(szBuf, c.nSize, c.pszSrc);
    EXPECT_STREQ(szBuf, c.pszExpected);
    EXPECT_EQ(n, strlen(c.pszExpected));
    for (size_t i = c.nSize; i < sizeof szBuf; ++i)
        ASSERT_EQ(szBuf[i], 'X') << "wrote past the buffer at " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyTextTable, ::testing::ValuesIn(kCopyCases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             std::string s = info.param.pszName;
                             for (char& ch : s) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return s;
                         });

TEST(CopyText, StopsAtTheGivenLengthOrAZeroByte) {
    char szBuf[16];
    EXPECT_EQ(TpuCopyText(szBuf, sizeof szBuf, "abcdef", 3), 3u);
    EXPECT_STREQ(szBuf, "abc");
    const char abyRaw[] = {'1', '2', '\0', '3'};
    // The zero byte at index 2 ends the copy before nSrcLen (4) is reached.
    EXPECT_EQ(TpuCopyText(szBuf, sizeof szBuf, abyRaw, sizeof abyRaw), 2u);
    EXPECT_STREQ(szBuf, "12");
    EXPECT_EQ(TpuCopyText(nullptr, 8, "abc"), 0u);
    EXPECT_EQ(TpuCopyText(szBuf, 0, "abc"), 0u);
}

}  // namespace
