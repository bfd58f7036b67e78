/*
 * Finds the newest parameter file of a two-byte id in the parameter folder, opens it, and reads it
 * line by line for the table loaders. GetParamFileName picks the name and OpenParamFile opens it.
 * A loader then wraps the FILE* in a CParamRecordReader, whose Next sorts each line by its length
 * and prefix and hands record lines on for CParamLine to cut fields at fixed positions. When the
 * reads stop, ParamReadEnd uses ferror to tell a read error (256) from a normal end (0).
 */
#include "ParamFile.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform.h"
#include "ThreadLog.h"
#include "XDigital.h"

std::string GetParamDirectory() { return platform::DataPath(GZ_TPU_PARAM_DIR); }

char GetParamFileName(const unsigned char* ParamValue, char* pszParamFileName) {
    if (ParamValue == nullptr || pszParamFileName == nullptr) return 0;
    const std::string strDir = GetParamDirectory();
    // A listing that fails part way may have missed the newest version: no file is chosen then.
    std::vector<platform::FolderEntry> entries;
    // Any nonzero result of the listing counts as failure, whether the folder would not open or
    // the listing broke off. errno is saved before any other call can overwrite it.
    if (platform::ListFolder(strDir, &entries) != 0) {
        const int iErr = errno;
        g_ThreadLogTpu.PrintLog(4, "[%s][%d] open dir (%s) failed!, errno=[%d][%s].", "GetParamFileName", 40,
                                strDir.c_str(), iErr, strerror(iErr));
        printf("\r\n open dir(%s) failed!\r\n", strDir.c_str());
        return 0;
    }
    // "PRM.", the id and "." must match; the version and suffix (the last 11 characters) are
    // compared as text and the greatest wins, the all-zero one included.
    const size_t NAME_LEN = 20, HEAD_LEN = 9;
    char szBest[NAME_LEN + 1];
    // The seed is the lowest possible tail for this id, written in upper-case hex; for {0x02,
    // 0x04} it is "PRM.0204.00000000.00". Its first 9 characters are the head every candidate must
    // match, so names with lower-case id digits never match.
    snprintf(szBest, sizeof(szBest), "PRM.%02X%02X.00000000.00", ParamValue[0], ParamValue[1]);
    bool bFound = false;
    for (const platform::FolderEntry& stEntry : entries) {
        const char* pszName = stEntry.name.c_str();
        if (strlen(pszName) != NAME_LEN || memcmp(pszName, szBest, HEAD_LEN) != 0) continue;
        // Ties are not skipped, so a tail equal to the all-zero seed is accepted. Comparing
        // "00000010.01" with a current best of "00000009.01", the bytes first differ at index 6,
        // where '1' > '0', so version 10 replaces version 9.
        if (memcmp(pszName + HEAD_LEN, szBest + HEAD_LEN, NAME_LEN - HEAD_LEN) < 0) continue;
        // Copying 21 bytes brings the candidate's terminator along, so szBest stays a string for
        // the next comparison and for the final copy.
        memcpy(szBest, pszName, NAME_LEN + 1);
        bFound = true;
    }
    if (!bFound) {
        g_ThreadLogTpu.PrintLog(4, "[%s][%d] GZ TPU Parameter [%02X%02X] File not Found.", "GetParamFileName",
                                82, ParamValue[0], ParamValue[1]);
        return 0;
    }
    // The caller's buffer is written only here, so after any 0 result it keeps its old contents.
    memcpy(pszParamFileName, szBest, NAME_LEN + 1);
    g_ThreadLogTpu.PrintLog(1, "[%s][%d] GZ TPU Parameter [%02X%02X] File - [%s].", "GetParamFileName", 74,
                            ParamValue[0], ParamValue[1], pszParamFileName);
    return 1;
}

FILE* OpenParamFile(const unsigned char* ParamValue) {
    // 32 bytes leave room for the 20-character name and its terminator.
    char szName[32];
    if (!GetParamFileName(ParamValue, szName)) return nullptr;
    const std::string strPath = GetParamDirectory() + "/" + szName;
    return fopen(strPath.c_str(), "r");
}

int ParamReadEnd(FILE* fp) { return ferror(fp) ? RW_EC_PARAMETER_FILE_NOT_EXIST : RW_EC_OK; }

// ---- one line --------------------------------------------------------------------------------

CParamLine::CParamLine() : m_nLength(0), m_nText(0) { m_szLine[0] = '\0'; }

bool CParamLine::Read(FILE* fp, int iMaxLen) {
    // fgets gets iMaxLen + 1 and so stores at most iMaxLen characters. The clamp keeps that within
    // m_szLine and at one character or more. A longer line is split across several reads.
    if (iMaxLen > PARAM_LINE_MAX) iMaxLen = PARAM_LINE_MAX;
    if (iMaxLen < 1) iMaxLen = 1;
    if (fgets(m_szLine, iMaxLen + 1, fp) == nullptr) {
        m_szLine[0] = '\0';
        m_nLength = m_nText = 0;
        return false;
    }
    // strlen stops at the first NUL, so a line whose first byte is NUL has length 0 whatever
    // follows it. m_nText then drops the trailing CR and LF characters, so fields never reach the
    // line end.
    m_nLength = strlen(m_szLine);
    m_nText = m_nLength;
    while (m_nText > 0 && (m_szLine[m_nText - 1] == '\r' || m_szLine[m_nText - 1] == '\n')) --m_nText;
    return true;
}

bool CParamLine::StartsWith(const char* pszPrefix) const {
    const size_t n = strlen(pszPrefix);
    return m_nLength >= n && memcmp(m_szLine, pszPrefix, n) == 0;
}

const char* CParamLine::Field(int iPos, int iLen, int* piLen) const {
    // A field that starts at or past the end of the text gets length 0 and a pointer to the line
    // start, so the callers use none of its characters.
    if (iPos < 0 || iLen <= 0 || static_cast<size_t>(iPos) >= m_nText) {
        *piLen = 0;
        return m_szLine;
    }
    const size_t nLeft = m_nText - static_cast<size_t>(iPos);
    *piLen = static_cast<size_t>(iLen) < nLeft ? iLen : static_cast<int>(nLeft);
    return m_szLine + iPos;
}

unsigned CParamLine::Decimal(int iPos, int iLen) const {
    int n;
    const char* p = Field(iPos, iLen, &n);
    return Str2Int(p, n);
}

unsigned CParamLine::BcdText(int iPos, int iLen) const {
    int n;
    const char* p = Field(iPos, iLen, &n);
    return Str2BCD(p, n);
}

unsigned CParamLine::LeadingDecimal(int iPos, int iLen) const {
    int n;
    const char* p = Field(iPos, iLen, &n);
    unsigned value = 0;
    // Stops at the first non-digit: "03A " gives 3.
    for (int i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value * 10u + static_cast<unsigned>(p[i] - '0');
    return value;
}

WORD CParamLine::DigitNibbles(int iPos) const {
    int n;
    const char* p = Field(iPos, 4, &n);
    int value = 0;
    // Characters outside '0'..'9' give values that do not fit in one nibble and carry into the
    // higher ones, and the sum is then cut to 16 bits. For "03A " the values 0, 3, 17 and -16 give
    // ((3*16+17)*16-16) = 1024 = 0x0400.
    for (int i = 0; i < 4; ++i) value = value * 16 + (i < n ? static_cast<unsigned char>(p[i]) - '0' : 0);
    return static_cast<WORD>(value);
}

BYTE CParamLine::Digit(int iPos) const {
    int n;
    const char* p = Field(iPos, 1, &n);
    return n == 1 ? static_cast<BYTE>(p[0] - '0') : 0;
}

BYTE CParamLine::Char(int iPos) const {
    int n;
    const char* p = Field(iPos, 1, &n);
    return n == 1 ? static_cast<BYTE>(p[0]) : 0;
}

void CParamLine::Characters(int iPos, int iLen, char* pOut) const {
    int n;
    const char* p = Field(iPos, iLen, &n);
    memcpy(pOut, p, static_cast<size_t>(n));
    // pOut must hold iLen bytes. Positions past the text are filled with zeros.
    if (iLen > n) memset(pOut + n, 0, static_cast<size_t>(iLen - n));
}

// ---- the common line rules -------------------------------------------------------------------

CParamRecordReader::CParamRecordReader(FILE* fp, const unsigned char* ParamValue, size_t threshold,
                                       int iMaxLen)
    : m_fp(fp), m_nThreshold(threshold), m_iMaxLen(iMaxLen) {
    // The prefix is the id in upper-case hex plus a colon, five characters, such as "0204:" for
    // {0x02, 0x04}.
    snprintf(m_szPrefix, sizeof(m_szPrefix), "%02X%02X:", ParamValue[0], ParamValue[1]);
}

int CParamRecordReader::Next(CParamLine& line) {
    // Check lines are at least this long: "CRC:" and eight hexadecimal digits.
    const size_t CHECK_LINE_LEN = 12;
    while (line.Read(m_fp, m_iMaxLen)) {
        const size_t nLen = line.Length();
        // Length is tested before content. With threshold 12, the 14-character line
        // "CRC:12345678\r\n" is therefore taken as a record line and fails the prefix test. With
        // threshold 31 the same line is a check line.
        if (nLen > m_nThreshold)
            return line.StartsWith(m_szPrefix) ? PARAM_RECORD_LINE : RW_EC_PARAMETER_FILE_ILLEGAL;
        if (nLen >= CHECK_LINE_LEN) {
            // Check lines are skipped wherever they stand, before records too, and their value is
            // not read.
            if (line.StartsWith("CRC:")) continue;
            return RW_EC_PARAMETER_FILE_ILLEGAL;
        }
        // Only a NUL first byte marks filler. An empty "\r\n" line has length 2 and '\r' first, so
        // it is illegal.
        if (line.Text()[0] == '\0') continue;  // filler line
        return RW_EC_PARAMETER_FILE_ILLEGAL;
    }
    // The loop ends only when Read fails, at the end of the file or on an error; ParamReadEnd
    // tells which.
    return ParamReadEnd(m_fp);
}
