/*
 * Turns a Unix time into seven BCD bytes of local date and time, and tests whether a year is a
 * Gregorian leap year.
 */
#include "XTime.h"

#include <cstring>
#include <ctime>

#include "XDigital.h"

void TimeT_to_BCD(unsigned long in_put, unsigned char* out_put) {
    if (out_put == nullptr) return;
    const time_t t = static_cast<time_t>(in_put);
    struct tm stTm;
    // localtime_r fills a caller-owned tm. A year outside 0 to 9999 cannot fit in two BCD bytes,
    // so it gives zeros, as a failed conversion does.
    if (localtime_r(&t, &stTm) == nullptr || stTm.tm_year < -1900 || stTm.tm_year > 9999 - 1900) {
        memset(out_put, 0, 7);
        return;
    }
    Decimal_to_BCD(static_cast<unsigned long>(stTm.tm_year + 1900), 2, out_put);
    Decimal_to_BCD(static_cast<unsigned long>(stTm.tm_mon + 1), 1, out_put + 2);
    Decimal_to_BCD(static_cast<unsigned long>(stTm.tm_mday), 1, out_put + 3);
    Decimal_to_BCD(static_cast<unsigned long>(stTm.tm_hour), 1, out_put + 4);
    Decimal_to_BCD(static_cast<unsigned long>(stTm.tm_min), 1, out_put + 5);
    Decimal_to_BCD(static_cast<unsigned long>(stTm.tm_sec), 1, out_put + 6);
}

// 1900 is divisible by 100 but not by 400, so it gives 0; 2000 gives 1.
int IsLeapYear(unsigned year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }
