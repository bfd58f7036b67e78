// The request side of HTTP/1.x as the SOAP service simulator reads it: a pure decoder fed the
// bytes of one connection, which hands out one whole request at a time.
//
//   request line   METHOD SP PATH SP HTTP/1.x CRLF
//   header lines   Name: value CRLF            (names compared without regard to case)
//   empty line     CRLF
//   body           Content-Length bytes; or "Transfer-Encoding: chunked":
//                    hex-size [;ext] CRLF data CRLF ... 0 CRLF [trailer lines CRLF] CRLF
//                  (chunked wins over a Content-Length); or nothing
//
//   CSoapSimHttpDecoder dec;
//   dec.Feed(bytes, n);
//   ST_SOAP_SIM_HTTP_REQUEST req;
//   while (dec.Next(&req) == CSoapSimHttpDecoder::DONE) { ... }   // BAD: the stream cannot be framed
//
// A head over the head limit, a body over the body limit, a malformed request line, header line,
// length or chunk size, or a transfer coding other than chunked makes the decoder BAD for good:
// the connection's bytes can no longer be split into requests.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct ST_SOAP_SIM_HTTP_REQUEST {
    std::string strMethod;
    std::string strPath;
    std::string strVersion;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> vHeaders;  // in order, values without outer blanks
    std::string strBody;                                        // chunked coding removed
    std::string strRaw;                                         // the request's bytes as received

    // The first header of that name (any case), "" when there is none.
    std::string Header(const char* pszName) const;
    bool HasHeader(const char* pszName) const;
    // HTTP/1.1 unless "Connection: close"; HTTP/1.0 only with "Connection: keep-alive".
    bool KeepAlive() const;
};

class CSoapSimHttpDecoder {
public:
    enum { NEED_MORE = 0, DONE = 1, BAD = -1 };

    explicit CSoapSimHttpDecoder(size_t iMaxHead = 64 * 1024, size_t iMaxBody = 16 * 1024 * 1024);

    void Feed(const char* pData, size_t iLen);
    // DONE: the next request, taken out of the buffer; NEED_MORE: it is not complete yet; BAD.
    int Next(ST_SOAP_SIM_HTTP_REQUEST* pReq);
    // Why the decoder went bad ("" while it is not).
    const std::string& Problem() const { return m_strProblem; }
    size_t Buffered() const { return m_strBuf.size(); }

private:
    int Bad(const char* pszProblem);
    // Body of a chunked request starting at iAt: DONE with the decoded body and the end offset.
    int Chunked(size_t iAt, std::string* pBody, size_t* pEnd);

    size_t m_iMaxHead;
    size_t m_iMaxBody;
    std::string m_strBuf;
    std::string m_strProblem;
    bool m_bBad = false;
};
