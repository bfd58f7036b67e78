// Time, hexadecimal and BCD helpers used all over the process.
//
//   char szDate[9], szTime[7];
//   GetCurrentTimeStr(szDate, szTime);              // "20170316", "080509"
//   unsigned char aucBcd[7];
//   GetLocalDateTimeHexStr((char*)aucBcd);          // 20 17 03 16 08 05 09
//   unsigned char aucBytes[3];
//   PubConvHexStrToHex("0102A0", 6, (char*)aucBytes);   // 01 02 A0
//   HexStringToHex((unsigned char*)"0102A0", aucBytes); // A0 02 01 (reversed)
//
// Every function is free of state and safe to call from any thread. The clock is read through
// platform::WallSeconds(), so tests can drive it; local time is the device's time zone (TZ).
//
// The output format of each function is stored by its callers in records, files and messages: every
// width, fill and order is part of the contract. Inputs a function cannot convert soundly (a
// hexadecimal text of odd length, an over-long BCD text) are refused and nothing is written.
#pragma once

#include <ctime>

// ---- date and time -----------------------------------------------------------------------------

// date = "YYYYMMDD" (9 bytes with the terminator), time = "hhmmss" (7 bytes); nothing when either
// pointer is null.
void GetCurrentTimeStr(char* pszDate, char* pszTime);
// The same as GetCurrentTimeStr.
void GetLocalTime(char* pszDate, char* pszTime);
// Writes exactly 14 characters YYYYMMDDhhmmss without a terminator, after a trace line on standard
// error. Nothing for a null text.
void GetLocalTime(char* pszText);
// The same as GetLocalTime(char*).
void GetLocalTimeString(char* pszText);
// Writes 7 BCD bytes: YY YY MM DD hh mm ss. Nothing for a null pointer.
void GetLocalDateTimeHexStr(char* pszOut);
// text = YYYYMMDDhhmmss and the terminator (15 bytes) of the given epoch seconds in local time.
void ConvertSecToString(int iSeconds, char* pszText);
// date = "%4d%02d%02d" (9 bytes with the terminator), time = "hhmmss" (7 bytes). 0, or -1 when either
// pointer is null.
int PubGetNowDateTime(unsigned char* pucDate, unsigned char* pucTime);
int PubGetNowDateTime(char* pszDate, char* pszTime);
// Seconds since the epoch of the local time YYYYMMDDhhmmss (daylight saving off). 0 for a null text
// or a text that does not hold all six fields.
time_t PubDateTimeToCalendar(const char* pszText);
// True when the first 14 characters are a local date and time "YYYYMMDDhhmmss" whose fields are in
// range: year 1970 on, a real calendar day (leap years counted), hours 00-23, minutes and seconds 00-59.
bool PubIsDateTimeText(const char* pszText);

// ---- hexadecimal and BCD -----------------------------------------------------------------------

// Clears the text's present content and writes the n bytes as upper-case hexadecimal digits, two a
// byte, with a terminator (2n + 1 bytes). Nothing for a null pointer or n < 1. The text must hold a
// terminated string (for example zeroed) before the call.
void HexToString(unsigned char* pucBytes, int iCount, unsigned char* pucText);
// Converts a hexadecimal text of even length 2k into k bytes in reversed order (the first pair becomes
// bytes[k-1]). A pair that does not start with a hexadecimal digit repeats the previous pair's value.
// Nothing for a null pointer or a text of odd length.
void HexStringToHex(unsigned char* pucText, unsigned char* pucBytes);
// Converts iLength / 2 pairs of hexadecimal digits in text order. A pair that is not hexadecimal gives
// the value of its leading hexadecimal digits (0 when none); the text is not read past its terminator.
// -1 for an odd length (nothing written); 0 otherwise, also for a null pointer or a negative length
// (nothing written).
int PubConvHexStrToHex(const char* pszText, int iLength, char* pszBytes);
// One BCD byte of two characters; a character outside '0'..'9' counts as '0'. 0 for a null pointer.
unsigned char NumericToBCD(const char* pszTwo);
// Packs a digit text of even length two characters a byte with NumericToBCD. false (nothing written)
// for a null pointer or an odd length.
bool StringToBCD(const char* pszDigits, char* pszOut);
// Packs a text of even length, at most 31 characters, two characters a byte from their low four bits
// ('1','A' gives 0x11). Nothing is written for a null pointer, an odd length or a longer text.
void StringToBcd(unsigned char* pucText, unsigned char* pucOut);
// Reads the leading hexadecimal digits of the text as a number (low 32 bits) and prints
// "uiValue = %u" to standard output. 0, or -1 with the value 0 for a null text.
int HexStringToMotolUintValue(char* pszText, unsigned int* puiValue);
// Reads the text as HexStringToMotolUintValue does and writes the value as 4 bytes, most significant
// first. 0, or -1 for a null pointer.
int HexStringToMotolIntBuffer(char* pszText, char* pszOut);
// dest[0..3] = source[3], source[2], source[1], source[0]; source and dest may be the same buffer.
void ReverseInt(char* pszSource, char* pszDest);

// ---- log dump ----------------------------------------------------------------------------------

// A header row (a new line and the column numbers "00 " to "0f ") and the bytes as "%02X " with a new
// line before every 16th byte, the first included. false for a null pointer, a negative count or size,
// or as soon as the next item would not fit with its terminator (what was written stays, terminated);
// true when everything fitted.
bool BytesToHexStringForLog(unsigned char* pucBytes, char* pszText, int iByteCount, int iTextSize);
