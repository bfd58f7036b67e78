// Time conversions of the reader parameter library.
//
//   unsigned char ab[7];
//   TimeT_to_BCD(time(nullptr), ab);    // local date and time: 20 18 01 03 23 59 00
//   IsLeapYear(2000);                   // 1
#pragma once

// The local calendar date and time of a Unix time as seven BCD bytes: the year in two bytes, then
// month, day, hour, minute and second. A time the calendar cannot express gives seven zero bytes.
void TimeT_to_BCD(unsigned long in_put, unsigned char* out_put);
// 1 for a leap year of the Gregorian calendar, else 0.
int IsLeapYear(unsigned year);
