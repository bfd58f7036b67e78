/*
 * Date and time helpers and byte-text conversions. Local time comes from platform::WallSeconds and
 * localtime_r, is printed through TmTexts as YYYYMMDD and hhmmss, and then copied out at fixed
 * widths. Other functions convert between hex text, packed BCD and raw bytes, dump bytes as hex
 * text for logs, and check 14-digit date-time texts. No mutable state is kept between calls: each
 * function writes into caller buffers, and the caller must size those for the widths documented on
 * each one.
 */
#include "PubSleByteTrans.h"

#include <cstdio>
#include <cstring>

#include "Platform.h"

namespace {

// The raw seconds are handed back on request so that a caller can log the same instant it formats.
// The struct is zeroed so its fields stay defined even if localtime_r fails.
struct tm LocalNow(time_t* pSeconds = nullptr) {
    time_t now = platform::WallSeconds();
    if (pSeconds) *pSeconds = now;
    struct tm stTm;
    memset(&stTm, 0, sizeof(stTm));
    localtime_r(&now, &stTm);
    return stTm;
}

// The value of a hexadecimal digit, or -1.
int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of the leading hexadecimal digits among at most iWidth characters; *piDigits tells how
// many were read. Stops at the terminator.
unsigned int LeadingHex(const unsigned char* p, size_t iWidth, int* piDigits) {
    // For example "1A9" with width 2 gives 0x1A with 2 digits read, and "G1" gives 0 with 0
    // digits.
    unsigned int uiValue = 0;
    int iDigits = 0;
    for (size_t i = 0; i < iWidth; ++i) {
        int d = HexDigit(p[i]);
        if (d < 0) break;  // the terminator is not a digit either
        uiValue = (uiValue << 4) | static_cast<unsigned int>(d);
        ++iDigits;
    }
    if (piDigits) *piDigits = iDigits;
    return uiValue;
}

// The fields of a broken-down time as "%04d%02d%02d" (date) and "%02d%02d%02d" (time) in work
// buffers large enough for any value; callers copy the fixed widths they promise.
struct TmTexts {
    char szDate[128];
    char szTime[128];
    TmTexts(const struct tm& stTm, const char* pszDateFormat = "%04d%02d%02d") {
        // tm_year counts from 1900 and tm_mon from 0, so both are shifted here to calendar values.
        snprintf(szDate, sizeof(szDate), pszDateFormat, stTm.tm_year + 1900, stTm.tm_mon + 1, stTm.tm_mday);
        snprintf(szTime, sizeof(szTime), "%02d%02d%02d", stTm.tm_hour, stTm.tm_min, stTm.tm_sec);
    }
};

// Copies n characters and a terminator.
void CopyFixed(char* pszOut, const char* pszIn, size_t n) {
    // pszOut must hold n + 1 bytes.
    memcpy(pszOut, pszIn, n);
    pszOut[n] = '\0';
}

void FormatDateTime(const struct tm& stTm, char* pszDate, char* pszTime) {
    TmTexts texts(stTm);
    // Only the first 8 and 6 characters are copied, so pszDate needs 9 bytes and pszTime needs 7.
    CopyFixed(pszDate, texts.szDate, 8);
    CopyFixed(pszTime, texts.szTime, 6);
}

}  // namespace

// ---- date and time -----------------------------------------------------------------------------

void GetCurrentTimeStr(char* pszDate, char* pszTime) {
    // If either pointer is null, neither buffer is written.
    if (pszDate == nullptr || pszTime == nullptr) return;
    FormatDateTime(LocalNow(), pszDate, pszTime);
}

void GetLocalTime(char* pszDate, char* pszTime) { GetCurrentTimeStr(pszDate, pszTime); }

void GetLocalTime(char* pszText) {
    if (pszText == nullptr) return;
    time_t tNow = 0;
    struct tm stTm = LocalNow(&tNow);
    // The seconds and the broken-down fields go to stderr before the text is written.
    fprintf(stderr, "tm_l = %ld Data=[%04d%02d%02d] Time=[%02d%02d%02d]\n", static_cast<long>(tNow),
            stTm.tm_year + 1900, stTm.tm_mon + 1, stTm.tm_mday, stTm.tm_hour, stTm.tm_min, stTm.tm_sec);
    // With "%d" the year has no width, which for four-digit years gives the same text as "%04d".
    TmTexts texts(stTm, "%d%02d%02d");
    memcpy(pszText, texts.szDate, 8);  // exactly 14 characters, no terminator
    memcpy(pszText + 8, texts.szTime, 6);
}

void GetLocalTimeString(char* pszText) { GetLocalTime(pszText); }

void GetLocalDateTimeHexStr(char* pszOut) {
    if (pszOut == nullptr) return;
    struct tm stTm = LocalNow();
    // The decimal digits read as a hexadecimal number are the BCD nibbles.
    TmTexts texts(stTm);
    // The date digits read as hex become packed BCD. For example "20240131" gives 0x20240131,
    // which is written out as 20 24 01 31.
    unsigned int uiDate = LeadingHex(reinterpret_cast<const unsigned char*>(texts.szDate), 8, nullptr);
    // The time is read as "hhmmss00": its first three bytes are kept.
    unsigned int uiTime = LeadingHex(reinterpret_cast<const unsigned char*>(texts.szTime), 6, nullptr) << 8;
    pszOut[0] = static_cast<char>(uiDate >> 24);
    pszOut[1] = static_cast<char>(uiDate >> 16);
    pszOut[2] = static_cast<char>(uiDate >> 8);
    pszOut[3] = static_cast<char>(uiDate);
    pszOut[4] = static_cast<char>(uiTime >> 24);
    pszOut[5] = static_cast<char>(uiTime >> 16);
    pszOut[6] = static_cast<char>(uiTime >> 8);
}

void ConvertSecToString(int iSeconds, char* pszText) {
    if (pszText == nullptr) return;
    // The seconds are broken down as local time. The output is 14 digits plus a terminator, so
    // pszText needs 15 bytes.
    time_t tSeconds = iSeconds;
    struct tm stTm;
    memset(&stTm, 0, sizeof(stTm));
    localtime_r(&tSeconds, &stTm);
    TmTexts texts(stTm);
    memcpy(pszText, texts.szDate, 8);
    CopyFixed(pszText + 8, texts.szTime, 6);
}

int PubGetNowDateTime(unsigned char* pucDate, unsigned char* pucTime) {
    if (pucDate == nullptr || pucTime == nullptr) return -1;
    struct tm stTm = LocalNow();
    // Here "%4d" pads a year below 1000 with spaces, not zeros.
    TmTexts texts(stTm, "%4d%02d%02d");
    CopyFixed(reinterpret_cast<char*>(pucDate), texts.szDate, 8);
    CopyFixed(reinterpret_cast<char*>(pucTime), texts.szTime, 6);
    return 0;
}

int PubGetNowDateTime(char* pszDate, char* pszTime) {
    return PubGetNowDateTime(reinterpret_cast<unsigned char*>(pszDate), reinterpret_cast<unsigned char*>(pszTime));
}

time_t PubDateTimeToCalendar(const char* pszText) {
    if (pszText == nullptr) return 0;
    int iYear = 0, iMonth = 0, iDay = 0, iHour = 0, iMinute = 0, iSecond = 0;
    // All six numbers must be read, with widths 4, 2, 2, 2, 2, 2. A shorter or non-numeric text
    // returns 0.
    if (sscanf(pszText, "%4d%2d%2d%2d%2d%2d", &iYear, &iMonth, &iDay, &iHour, &iMinute, &iSecond) != 6) return 0;
    struct tm stTm;
    memset(&stTm, 0, sizeof(stTm));
    stTm.tm_year = iYear - 1900;
    stTm.tm_mon = iMonth - 1;
    stTm.tm_mday = iDay;
    stTm.tm_hour = iHour;
    stTm.tm_min = iMinute;
    stTm.tm_sec = iSecond;
    // tm_isdst = 0 makes mktime treat the fields as standard time. mktime also normalises
    // out-of-range fields, so month 13 rolls into January of the next year.
    stTm.tm_isdst = 0;
    return mktime(&stTm);
}

// ---- hexadecimal and BCD -----------------------------------------------------------------------

void HexToString(unsigned char* pucBytes, int iCount, unsigned char* pucText) {
    // pucText needs 2 * iCount + 1 bytes. For example {0x1F, 0xA0} gives "1FA0".
    if (pucBytes == nullptr || pucText == nullptr || iCount < 1) return;
    memset(pucText, 0, strlen(reinterpret_cast<char*>(pucText)));
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < iCount; ++i) {
        pucText[2 * i] = static_cast<unsigned char>(kDigits[pucBytes[i] >> 4]);
        pucText[2 * i + 1] = static_cast<unsigned char>(kDigits[pucBytes[i] & 0x0F]);
    }
    pucText[2 * iCount] = '\0';
}

void HexStringToHex(unsigned char* pucText, unsigned char* pucBytes) {
    if (pucText == nullptr || pucBytes == nullptr) return;
    size_t n = strlen(reinterpret_cast<char*>(pucText));
    if (n % 2 != 0) return;  // half a byte cannot be placed: refuse
    unsigned int uiValue = 0;
    // Bytes are filled from the end backwards. For "0102", the pair "01" goes to pucBytes[1] and
    // "02" to pucBytes[0], giving {0x02, 0x01}.
    size_t iTarget = n / 2;
    for (size_t i = 0; i + 1 < n; i += 2) {
        int iDigits = 0;
        unsigned int uiPair = LeadingHex(pucText + i, 2, &iDigits);
        // A pair with only a leading digit, such as "1G", still counts and gives 0x01.
        if (iDigits > 0) uiValue = uiPair;  // a pair that is not hexadecimal keeps the previous value
        pucBytes[--iTarget] = static_cast<unsigned char>(uiValue);
    }
}

int PubConvHexStrToHex(const char* pszText, int iLength, char* pszBytes) {
    if (pszText == nullptr || pszBytes == nullptr || iLength < 0) return 0;
    if (iLength % 2 != 0) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText);
    // After a pair that meets the terminator, every remaining byte is written as zero, so exactly
    // iLength / 2 bytes are always written. For example "12" with iLength 6 gives 12 00 00.
    bool bEnded = false;
    for (int i = 0; i < iLength / 2; ++i) {
        unsigned int uiValue = 0;
        if (!bEnded) {
            const unsigned char* pPair = p + 2 * i;
            uiValue = LeadingHex(pPair, 2, nullptr);
            if (pPair[0] == '\0' || pPair[1] == '\0') bEnded = true;  // never read past the terminator
        }
        pszBytes[i] = static_cast<char>(uiValue);
    }
    return 0;
}

unsigned char NumericToBCD(const char* pszTwo) {
    if (pszTwo == nullptr) return 0;
    // Non-digits count as zero. The second character is not read when the first one is the
    // terminator.
    auto digit = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; };
    int iFirst = digit(pszTwo[0]);
    int iSecond = pszTwo[0] == '\0' ? 0 : digit(pszTwo[1]);
    // For example "45" gives 0x45 and "4" gives 0x40.
    return static_cast<unsigned char>(iFirst * 16 + iSecond);
}

bool StringToBCD(const char* pszDigits, char* pszOut) {
    if (pszDigits == nullptr || pszOut == nullptr) return false;
    size_t n = strlen(pszDigits);
    // An odd length is rejected. pszOut receives n / 2 bytes and no terminator.
    if (n % 2 != 0) return false;
    for (size_t i = 0; i < n; i += 2) pszOut[i / 2] = static_cast<char>(NumericToBCD(pszDigits + i));
    return true;
}

void StringToBcd(unsigned char* pucText, unsigned char* pucOut) {
    if (pucText == nullptr || pucOut == nullptr) return;
    // At most 31 characters fit the working copy; a longer text is refused rather than cut.
    size_t n = strnlen(reinterpret_cast<char*>(pucText), 32);
    if (n > 31 || n % 2 != 0) return;
    for (size_t i = 0; i < n; i += 2) {
        // Only the low nibble of each character is used. This works for digits; 'A' (0x41)
        // contributes 1.
        pucOut[i / 2] = static_cast<unsigned char>(((pucText[i] & 0x0F) << 4) | (pucText[i + 1] & 0x0F));
    }
}

namespace {

// The leading hexadecimal digits of a text as a number; the low 32 bits stay.
unsigned int HexNumber(const char* pszText) {
    unsigned int uiValue = 0;
    // Reading stops at the first non-hex character, including the terminator. Beyond eight digits,
    // the earlier digits are shifted out.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pszText); HexDigit(*p) >= 0; ++p) {
        uiValue = (uiValue << 4) | static_cast<unsigned int>(HexDigit(*p));
    }
    return uiValue;
}

}  // namespace

int HexStringToMotolUintValue(char* pszText, unsigned int* puiValue) {
    if (pszText == nullptr) {
        if (puiValue) *puiValue = 0;
        return -1;
    }
    if (puiValue == nullptr) return -1;
    *puiValue = HexNumber(pszText);
    // The value is printed to stdout.
    printf("uiValue = %u", *puiValue);
    return 0;
}

int HexStringToMotolIntBuffer(char* pszText, char* pszOut) {
    if (pszText == nullptr || pszOut == nullptr) return -1;
    // The value is stored big-endian: "1234" gives 00 00 12 34.
    unsigned int uiValue = HexNumber(pszText);
    pszOut[0] = static_cast<char>(uiValue >> 24);
    pszOut[1] = static_cast<char>(uiValue >> 16);
    pszOut[2] = static_cast<char>(uiValue >> 8);
    pszOut[3] = static_cast<char>(uiValue);
    return 0;
}

void ReverseInt(char* pszSource, char* pszDest) {
    if (pszSource == nullptr || pszDest == nullptr) return;
    // The work copy lets pszSource and pszDest be the same buffer.
    char acWork[4] = {pszSource[3], pszSource[2], pszSource[1], pszSource[0]};
    memcpy(pszDest, acWork, 4);
}

// ---- log dump ----------------------------------------------------------------------------------

bool BytesToHexStringForLog(unsigned char* pucBytes, char* pszText, int iByteCount, int iTextSize) {
    // On the first item that does not fit, the function returns false, and the text stays
    // terminated after the last whole item.
    if (pucBytes == nullptr || pszText == nullptr || iByteCount < 0 || iTextSize < 0) return false;
    if (iTextSize == 0) return false;  // not even room for a terminator
    size_t iSize = static_cast<size_t>(iTextSize);
    size_t iPos = 0;
    pszText[0] = '\0';
    // Appends one item when it fits with its terminator.
    auto put = [&](const char* pszItem) {
        size_t iLen = strlen(pszItem);
        if (iPos + iLen + 1 > iSize) return false;
        memcpy(pszText + iPos, pszItem, iLen + 1);
        iPos += iLen;
        return true;
    };
    char szItem[8];
    // The layout is a newline, a lowercase header row "00 " to "0f ", then a new line before each
    // group of 16 bytes, written in uppercase. Sixteen bytes need 1 + 48 + 1 + 48 + 1 = 99
    // characters of room.
    if (!put("\n")) return false;
    for (int i = 0; i < 16; ++i) {
        snprintf(szItem, sizeof(szItem), "%02x ", i);
        if (!put(szItem)) return false;
    }
    for (int i = 0; i < iByteCount; ++i) {
        if (i % 16 == 0 && !put("\n")) return false;
        snprintf(szItem, sizeof(szItem), "%02X ", pucBytes[i]);
        if (!put(szItem)) return false;
    }
    return true;
}

bool PubIsDateTimeText(const char* pszText) {
    if (pszText == nullptr) return false;
    // Exactly 14 characters are read, and all of them must be digits.
    for (int i = 0; i < 14; ++i) {
        if (pszText[i] < '0' || pszText[i] > '9') return false;
    }
    auto two = [pszText](int i) { return (pszText[i] - '0') * 10 + (pszText[i + 1] - '0'); };
    // For example "20240229120000" passes because 2024 is a leap year, while "20230229120000"
    // fails on the day.
    const int iYear = two(0) * 100 + two(2);
    const int iMonth = two(4);
    const int iDay = two(6);
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years before 1970 are rejected.
    if (iYear < 1970 || iMonth < 1 || iMonth > 12 || iDay < 1) return false;
    const bool bLeap = (iYear % 4 == 0 && iYear % 100 != 0) || iYear % 400 == 0;
    const int iMonthDays = kMonthDays[iMonth - 1] + ((iMonth == 2 && bLeap) ? 1 : 0);
    return iDay <= iMonthDays && two(8) <= 23 && two(10) <= 59 && two(12) <= 59;
}
