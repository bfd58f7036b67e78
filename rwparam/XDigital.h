// Digit conversions of the reader parameter library.
//
//   Decimal_to_BCD(2018, 2, ab);        // ab = 20 18
//   Str2Int(" 12a", 4);                 // 12: every decimal digit is taken, other characters skipped
//   Str2BCD("0312", 4);                 // 0x0312: every decimal digit is the next nibble
//   BCD_to_Decimal(0x59);               // 59
#pragma once

// One BCD byte as its value: high nibble times 10 plus low nibble.
unsigned char BCD_to_Decimal(unsigned char in_put);
// in_put as `length` BCD bytes (at most 4), two digits a byte, the least significant pair last;
// digits beyond 2 x length are dropped.
void Decimal_to_BCD(unsigned long in_put, unsigned char length, unsigned char* out_put);
// The decimal digits of len characters as a number (value times 10 plus the digit); other
// characters are skipped. Wraps modulo 2^32.
unsigned Str2Int(const char* buffer, int len);
// The decimal digits of Len characters shifted in as 4-bit nibbles; other characters are skipped.
unsigned Str2BCD(const char* buffer, int Len);
