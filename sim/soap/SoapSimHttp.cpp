/*
 * Parses HTTP/1.x requests out of a byte stream that arrives in pieces. Feed appends bytes to one
 * buffer, and Next returns NEED_MORE until a whole head and body are there; it then fills a
 * request and erases its bytes, leaving any pipelined request after it for the next call. The
 * first framing error makes the decoder bad for good: the buffer is dropped, later Feeds are
 * ignored and every Next returns BAD, with the reason kept. The body is framed by chunked coding
 * or Content-Length, or is empty, and the head and body limits bound how much is buffered.
 */
#include "SoapSimHttp.h"

#include <strings.h>

#include <cctype>

namespace {

// Strips only spaces and tabs, the blanks allowed around header values and list items.
std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Whether the comma-separated header value holds the token (any case).
bool HasToken(const std::string& strValue, const char* pszToken) {
    // The loop runs while at <= size, so an empty value or a trailing comma gives one empty
    // segment; "Upgrade, Keep-Alive" matches "keep-alive" on its second segment.
    size_t at = 0;
    while (at <= strValue.size()) {
        size_t comma = strValue.find(',', at);
        if (comma == std::string::npos) comma = strValue.size();
        if (strcasecmp(Trim(strValue.substr(at, comma - at)).c_str(), pszToken) == 0) return true;
        at = comma + 1;
    }
    return false;
}

// Refuses empty strings, controls, space, DEL and above, and the colon, which keeps a header name
// from absorbing its separator.
bool IsToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= ' ' || c >= 0x7F || c == ':') return false;
    }
    return true;
}

// A decimal or hexadecimal number of at most 15 digits (no sign, no blanks).
bool ParseNumber(const std::string& s, int iBase, size_t* pValue) {
    // Fifteen hexadecimal digits stay below 2^60, so v cannot wrap a 64-bit size_t.
    if (s.empty() || s.size() > 15) return false;
    size_t v = 0;
    for (unsigned char c : s) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (iBase == 16 && std::isxdigit(c)) {
            // For example 'B' becomes 'b' - 'a' + 10 = 11.
            d = std::tolower(c) - 'a' + 10;
        } else {
            return false;
        }
        v = v * static_cast<size_t>(iBase) + static_cast<size_t>(d);
    }
    *pValue = v;
    return true;
}

}  // namespace

// Returns the first header of that name, in any case, or "" when there is none; HasHeader tells an
// absent header from an empty one.
std::string ST_SOAP_SIM_HTTP_REQUEST::Header(const char* pszName) const {
    for (const auto& h : vHeaders) {
        if (strcasecmp(h.first.c_str(), pszName) == 0) return h.second;
    }
    return std::string();
}

bool ST_SOAP_SIM_HTTP_REQUEST::HasHeader(const char* pszName) const {
    for (const auto& h : vHeaders) {
        if (strcasecmp(h.first.c_str(), pszName) == 0) return true;
    }
    return false;
}

// Only HTTP/1.1 and HTTP/1.0 get through Next, so any version other than HTTP/1.1 here is
// HTTP/1.0, which stays open only when asked to.
bool ST_SOAP_SIM_HTTP_REQUEST::KeepAlive() const {
    const std::string strConnection = Header("Connection");
    if (strVersion == "HTTP/1.1") return !HasToken(strConnection, "close");
    return HasToken(strConnection, "keep-alive");
}

CSoapSimHttpDecoder::CSoapSimHttpDecoder(size_t iMaxHead, size_t iMaxBody)
    : m_iMaxHead(iMaxHead), m_iMaxBody(iMaxBody) {}

void CSoapSimHttpDecoder::Feed(const char* pData, size_t iLen) {
    // Once bad, incoming bytes are discarded, so a broken stream cannot grow the buffer.
    if (!m_bBad) m_strBuf.append(pData, iLen);
}

int CSoapSimHttpDecoder::Bad(const char* pszProblem) {
    m_bBad = true;
    m_strProblem = pszProblem;
    m_strBuf.clear();
    return BAD;
}

int CSoapSimHttpDecoder::Next(ST_SOAP_SIM_HTTP_REQUEST* pReq) {
    if (m_bBad) return BAD;
    const size_t iHeadEnd = m_strBuf.find("\r\n\r\n");
    if (iHeadEnd == std::string::npos) {
        // With no blank line yet, a buffer longer than the head limit fails instead of waiting
        // without bound.
        return m_strBuf.size() > m_iMaxHead ? Bad("request head too long") : NEED_MORE;
    }
    // The head, counting its closing CRLFCRLF, must fit the limit too.
    if (iHeadEnd + 4 > m_iMaxHead) return Bad("request head too long");

    ST_SOAP_SIM_HTTP_REQUEST req;
    size_t at = 0;
    bool bFirst = true;
    while (at < iHeadEnd) {
        size_t eol = m_strBuf.find("\r\n", at);
        // The last header line's CRLF is the first half of the blank line, so eol lands on
        // iHeadEnd.
        if (eol > iHeadEnd) eol = iHeadEnd;
        const std::string line = m_strBuf.substr(at, eol - at);
        at = eol + 2;
        if (bFirst) {
            bFirst = false;
            const size_t s1 = line.find(' ');
            const size_t s2 = s1 == std::string::npos ? std::string::npos : line.find(' ', s1 + 1);
            // Exactly two spaces, as in "POST /path HTTP/1.1"; a path with a space is refused.
            if (s2 == std::string::npos || line.find(' ', s2 + 1) != std::string::npos) {
                return Bad("malformed request line");
            }
            req.strMethod = line.substr(0, s1);
            req.strPath = line.substr(s1 + 1, s2 - s1 - 1);
            req.strVersion = line.substr(s2 + 1);
            if (!IsToken(req.strMethod) || req.strPath.empty() ||
                (req.strVersion != "HTTP/1.1" && req.strVersion != "HTTP/1.0")) {
                return Bad("malformed request line");
            }
            continue;
        }
        const size_t colon = line.find(':');
        // A folded continuation line starts with a blank, which makes its name no token, so it is
        // refused.
        if (colon == std::string::npos || !IsToken(line.substr(0, colon))) return Bad("malformed header line");
        req.vHeaders.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    // bFirst is still true only when the buffer starts with CRLFCRLF, an empty head.
    if (bFirst) return Bad("malformed request line");

    const size_t iBodyAt = iHeadEnd + 4;
    size_t iEnd = iBodyAt;
    // Transfer-Encoding wins over Content-Length, and only the exact value "chunked" is taken, so
    // "gzip, chunked" is refused.
    if (req.HasHeader("Transfer-Encoding")) {
        if (strcasecmp(req.Header("Transfer-Encoding").c_str(), "chunked") != 0) {
            return Bad("transfer coding other than chunked");
        }
        const int r = Chunked(iBodyAt, &req.strBody, &iEnd);
        // On NEED_MORE nothing is erased; the next call parses the head again from the start.
        if (r != DONE) return r;
    } else if (req.HasHeader("Content-Length")) {
        size_t iLen = 0;
        if (!ParseNumber(req.Header("Content-Length"), 10, &iLen)) return Bad("malformed Content-Length");
        if (iLen > m_iMaxBody) return Bad("request body too long");
        // Without either header the body is empty and the request ends right after the head.
        if (m_strBuf.size() - iBodyAt < iLen) return NEED_MORE;
        req.strBody = m_strBuf.substr(iBodyAt, iLen);
        iEnd = iBodyAt + iLen;
    }
    // strRaw keeps head and body bytes exactly as received, chunk framing included.
    req.strRaw = m_strBuf.substr(0, iEnd);
    m_strBuf.erase(0, iEnd);
    *pReq = std::move(req);
    return DONE;
}

// Reads chunks from iAt; each call starts over from the first chunk, and only DONE sets the body
// and the end offset.
int CSoapSimHttpDecoder::Chunked(size_t iAt, std::string* pBody, size_t* pEnd) {
    std::string body;
    for (;;) {
        const size_t eol = m_strBuf.find("\r\n", iAt);
        if (eol == std::string::npos) {
            // A size line not ended within 1024 bytes is taken as broken, not awaited.
            return m_strBuf.size() - iAt > 1024 ? Bad("malformed chunk size") : NEED_MORE;
        }
        std::string strSize = m_strBuf.substr(iAt, eol - iAt);
        const size_t semi = strSize.find(';');
        if (semi != std::string::npos) strSize.erase(semi);
        size_t iSize = 0;
        if (!ParseNumber(Trim(strSize), 16, &iSize)) return Bad("malformed chunk size");
        // Written as a subtraction so that body.size() + iSize cannot overflow; body never exceeds
        // the limit.
        if (iSize > m_iMaxBody - body.size()) return Bad("request body too long");
        iAt = eol + 2;
        if (iSize == 0) break;
        // The chunk's data and its own CRLF must both be buffered before it is taken.
        if (m_strBuf.size() - iAt < iSize + 2) return NEED_MORE;
        if (m_strBuf.compare(iAt + iSize, 2, "\r\n") != 0) return Bad("chunk without its line end");
        body.append(m_strBuf, iAt, iSize);
        iAt += iSize + 2;
    }
    // Trailer lines up to the empty line.
    for (;;) {
        const size_t eol = m_strBuf.find("\r\n", iAt);
        if (eol == std::string::npos) {
            return m_strBuf.size() - iAt > m_iMaxHead ? Bad("request trailer too long") : NEED_MORE;
        }
        const bool bEmpty = eol == iAt;
        iAt = eol + 2;
        if (bEmpty) break;
    }
    *pBody = std::move(body);
    *pEnd = iAt;
    return DONE;
}
