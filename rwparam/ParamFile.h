// The reader parameter files: which file of an id is taken, and how its lines are read.
//
//   char szName[21];
//   const unsigned char abId[2] = {0x02, 0x04};
//   GetParamFileName(abId, szName);      // 1, "PRM.0204.00000010.02": the greatest version and suffix
//
// Files lie in "/data/Afc/tpu/parameter" (under the data root) and are named
// "PRM.<id>.<version>.<suffix>", 20 characters, such as PRM.0204.00000123.01. Lines end with CR LF:
//
//   0204:03120415          record line: "<id>:" then fields at fixed positions (counted from 0)
//   CRC:1A2B3C4D           check line, last, without a line end (its value is not checked)
//   \0...                  filler line: shorter than 12 characters, first byte NUL
//
// A line is what one read returns: at most 1023 characters, its line end included (a longer line
// goes on in the next read). A line of length L (line end counted) is a record line when L is above
// the table's threshold T, and must then begin with the id's prefix; 12 <= L <= T must be a check
// line; a shorter line must be a filler line. Anything else makes the file illegal (257).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "GzRWParam.h"

#define GZ_TPU_PARAM_DIR "/data/Afc/tpu/parameter"

// The parameter folder under the data root.
std::string GetParamDirectory();

// The newest file of the two-byte id: 1 with its name (20 characters and a terminator) in
// pszParamFileName, which holds at least 21 characters; 0 when there is none or the folder cannot
// be opened.
char GetParamFileName(const unsigned char* ParamValue, char* pszParamFileName);

// Opens the newest file of the id for reading; nullptr when there is none or it cannot be opened.
FILE* OpenParamFile(const unsigned char* ParamValue);

// Opens the newest file of the id and hands it to load(FILE*), which returns the table's result;
// RW_EC_PARAMETER_FILE_NOT_EXIST without a file.
template <class Load>
int LoadParamFile(const unsigned char* ParamValue, Load load) {
    FILE* fp = OpenParamFile(ParamValue);
    if (fp == nullptr) return RW_EC_PARAMETER_FILE_NOT_EXIST;
    const int iRet = load(fp);
    fclose(fp);
    return iRet;
}

// The longest read of one line (line end included); the ride-product table reads at most 101.
const int PARAM_LINE_MAX = 1023;
const int PARAM_LINE_MAX_0303 = 101;

// One line as read, with its fields by position. Characters past the line's text (its line end
// excluded) are absent: they add no digit, a missing digit character counts as 0 and a missing
// character as a zero byte, so a field beyond the end of a short line is zero.
class CParamLine {
  public:
    CParamLine();
    // Reads the next line of at most iMaxLen characters. false at the end of the file or on a read
    // error (ferror tells which).
    bool Read(FILE* fp, int iMaxLen);

    // L: the characters up to the first NUL, line end included.
    size_t Length() const { return m_nLength; }
    const char* Text() const { return m_szLine; }
    bool StartsWith(const char* pszPrefix) const;

    // Decimal: the decimal digits of the field (value times 10 plus the digit), others skipped.
    unsigned Decimal(int iPos, int iLen) const;
    // BCD text: the decimal digits of the field as nibbles ("0312" is 0x0312), others skipped.
    unsigned BcdText(int iPos, int iLen) const;
    // The number of the field's leading decimal digits, up to its first other character.
    unsigned LeadingDecimal(int iPos, int iLen) const;
    // Digit nibbles: each of four characters minus '0' as a nibble, the first highest.
    WORD DigitNibbles(int iPos) const;
    // One character minus '0'.
    BYTE Digit(int iPos) const;
    // The character as it stands.
    BYTE Char(int iPos) const;
    // The characters as they stand, without a terminator.
    void Characters(int iPos, int iLen, char* pOut) const;

  private:
    // The field's characters that lie inside the text: [iPos, iPos + *piLen).
    const char* Field(int iPos, int iLen, int* piLen) const;

    char m_szLine[PARAM_LINE_MAX + 1];
    size_t m_nLength;  // L, line end included
    size_t m_nText;    // without the line end
};

// A value of CParamRecordReader::Next besides the result codes.
const int PARAM_RECORD_LINE = 1;

// Reads a file of the common form and hands out its record lines, skipping check and filler lines.
class CParamRecordReader {
  public:
    // ParamValue: the two-byte id, whose "%02X%02X:" record lines begin with; threshold: T.
    CParamRecordReader(FILE* fp, const unsigned char* ParamValue, size_t threshold,
                       int iMaxLen = PARAM_LINE_MAX);
    // PARAM_RECORD_LINE with the next record line in line; RW_EC_OK at the end of the file;
    // RW_EC_PARAMETER_FILE_ILLEGAL for a line that breaks the rules; RW_EC_PARAMETER_FILE_NOT_EXIST
    // when the file cannot be read.
    int Next(CParamLine& line);

  private:
    FILE* m_fp;
    char m_szPrefix[6];
    size_t m_nThreshold;
    int m_iMaxLen;
};

// The end of reading a file: RW_EC_PARAMETER_FILE_NOT_EXIST when the reads stopped on an error, else
// RW_EC_OK.
int ParamReadEnd(FILE* fp);
