/*
 * Decodes one FTP reply byte by byte. Feed stores each byte while room remains, keeps the first
 * four bytes of the current line, and passes each LF to EndOfLine. EndOfLine decides from the
 * first line whether the reply is single-line, and for a multi-line reply it checks later lines
 * for the closing code. Reset clears every field, so the same object can take the next reply.
 */
#include "FtpReplyParser.h"

#include <cctype>
#include <cstring>

namespace {

// Reads p[0] to p[2]; the caller passes m_szHead only when the line has at least four bytes.
bool IsCode(const char* p) {
    return isdigit(static_cast<unsigned char>(p[0])) && isdigit(static_cast<unsigned char>(p[1])) &&
           isdigit(static_cast<unsigned char>(p[2]));
}

}  // namespace

// A capacity below 4 becomes 4, so three code digits and the terminator always fit.
CFtpReplyParser::CFtpReplyParser(size_t iCapacity) : m_iCapacity(iCapacity < 4 ? 4 : iCapacity) {
    m_strText.reserve(m_iCapacity);
}

void CFtpReplyParser::Reset() {
    m_strText.clear();
    m_bComplete = false;
    m_bTruncated = false;
    m_bMultiLine = false;
    memset(m_szCode, 0, sizeof m_szCode);
    memset(m_szHead, 0, sizeof m_szHead);
    m_iLineLen = 0;
    m_iLines = 0;
    m_iTotal = 0;
}

bool CFtpReplyParser::Feed(char c) {
    if (m_bComplete) return false;
    ++m_iTotal;
    // Keeps at most capacity - 1 bytes, leaving room for the caller's terminator; capacity 16
    // keeps 15.
    if (m_strText.size() + 1 < m_iCapacity) {
        m_strText.push_back(c);
    } else {
        m_bTruncated = true;
    }
    if (m_iLineLen < 4) m_szHead[m_iLineLen] = c;
    ++m_iLineLen;
    if (c == '\n') EndOfLine();
    return m_bComplete;
}

void CFtpReplyParser::EndOfLine() {
    ++m_iLines;
    const bool bCode = m_iLineLen >= 4 && IsCode(m_szHead);
    if (m_iLines == 1) {
        if (bCode && m_szHead[3] == '-') {
            m_bMultiLine = true;
            memcpy(m_szCode, m_szHead, 3);
        } else {
            m_bComplete = true;
        }
    } else {
        // The closing line repeats the code followed by a space; "ddd" alone on its line closes too.
        const char cAfter = m_szHead[3];
        if (bCode && memcmp(m_szHead, m_szCode, 3) == 0 && (cAfter == ' ' || cAfter == '\r' || cAfter == '\n')) {
            m_bComplete = true;
        }
    }
    memset(m_szHead, 0, sizeof m_szHead);
    m_iLineLen = 0;
}
