// Small text helpers shared by the configuration stores.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace config {

// The leading decimal digits of a text, as the stores read an integer: 0 when it does not begin with
// a digit; a number beyond 32 bits gives the largest value.
inline unsigned int LeadingDecimal(const char* psz) {
    unsigned long long v = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        v = v * 10 + static_cast<unsigned>(*psz - '0');
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    return static_cast<unsigned int>(v);
}

// A table cell read as a signed decimal integer: leading blanks, a sign, the digits that follow; 0 for
// a missing cell or one that does not begin with a number; beyond 32 bits the nearest bound.
inline int SignedDecimal(const char* psz) {
    if (psz == nullptr) return 0;
    const long long v = strtoll(psz, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Copies at most nDstSize - 1 characters of a text and terminates them (nDstSize > 0); false when the
// text was cut.
inline bool CopyTerminated(char* pszDst, size_t nDstSize, const char* pszSrc) {
    const size_t n = strnlen(pszSrc, nDstSize - 1);
    memcpy(pszDst, pszSrc, n);
    pszDst[n] = '\0';
    return pszSrc[n] == '\0';
}

// ---- one line of a name=value file, split at its first '=' --------------------------------------
// The line is text: it ends at its first zero byte (or after nLen bytes); the CR and LF characters at
// its end are its line end, not part of its body. A body of more than CONFIG_LINE_MAX characters is
// refused before anything else is looked at.
const size_t CONFIG_LINE_MAX = 1023;

enum CONFIG_LINE_SPLIT {
    CONFIG_LINE_SPLIT_OK = 0,
    CONFIG_LINE_SPLIT_TOO_LONG = 1,   // body over CONFIG_LINE_MAX characters
    CONFIG_LINE_SPLIT_NO_EQUALS = 2,  // no '=' in the body
};

struct CONFIG_LINE {
    size_t nText;       // characters of the text, line end included
    size_t nBody;       // characters of the body
    const char* pName;  // the body before its first '=' (may be empty)
    size_t nName;
    const char* pValue;  // the body after its first '=' (may be empty)
    size_t nValue;
};

// Sets line.nText and line.nBody always, the name and value only for CONFIG_LINE_SPLIT_OK.
inline CONFIG_LINE_SPLIT SplitConfigLine(const char* pLine, size_t nLen, CONFIG_LINE& line) {
    line.nText = strnlen(pLine, nLen);
    size_t nBody = line.nText;
    while (nBody > 0 && (pLine[nBody - 1] == '\n' || pLine[nBody - 1] == '\r')) --nBody;
    line.nBody = nBody;
    if (nBody > CONFIG_LINE_MAX) return CONFIG_LINE_SPLIT_TOO_LONG;
    const char* pEq = static_cast<const char*>(memchr(pLine, '=', nBody));
    if (pEq == nullptr) return CONFIG_LINE_SPLIT_NO_EQUALS;
    line.pName = pLine;
    line.nName = static_cast<size_t>(pEq - pLine);
    line.pValue = pEq + 1;
    line.nValue = nBody - line.nName - 1;
    return CONFIG_LINE_SPLIT_OK;
}

}  // namespace config
