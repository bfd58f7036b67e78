// Test helper: plain HTTP over a loopback socket to the SOAP simulator, and hand-written requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "PlatformTesting.h"

namespace soapsimtest {

const char* const DM_PATH = "/mwsserver/ws//DeviceMonitorBizServiceManagement";
const char* const SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope";

// A SOAP envelope of that version around the body, declaring xsi and the prefix (S2WS, or another
// one of the services on the same namespace URI).
inline std::string Envelope(const std::string& strBody, int iVersion = 1, const char* pszPrefix = "S2WS") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
           (iVersion == 2 ? SOAP12_ENV : SOAP11_ENV) +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:" + pszPrefix +
           "=\"urn:quorvane:agbiz\"><SOAP-ENV:Body>" + strBody + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A script answer that sends this text as the body (percent-encoding what the script form uses).
inline std::string Raw(const std::string& strBody) {
    std::string s = "raw=";
    for (char c : strBody) {
        if (c == '%')
            s += "%25";
        else if (c == '|')
            s += "%7C";
        else if (c == ',')
            s += "%2C";
        else
            s += c;
    }
    return s;
}

// Only the content of an envelope's body ("(no body)" when it has none).
inline std::string Body(const std::string& strEnvelope) {
    const size_t b = strEnvelope.find("<SOAP-ENV:Body>");
    const size_t e = strEnvelope.find("</SOAP-ENV:Body>");
    if (b == std::string::npos || e == std::string::npos) return "(no body)";
    return strEnvelope.substr(b + 15, e - b - 15);
}

// A POST of a SOAP 1.1 body (text/xml, SOAPAction "") with further header lines.
inline std::string Post(const std::string& strEnvelope, const std::string& strHeaders = "",
                        const char* pszPath = DM_PATH,
                        const std::string& strContentType = "text/xml; charset=utf-8") {
    return std::string("POST ") + pszPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + strContentType +
           "\r\nContent-Length: " + std::to_string(strEnvelope.size()) + "\r\n" +
           (strHeaders.find("SOAPAction") == std::string::npos && strContentType.find("soap+xml") == std::string::npos
                ? "SOAPAction: \"\"\r\n"
                : "") +
           strHeaders + "\r\n" + strEnvelope;
}

inline std::string HeartbeatPost(const std::string& strHeaders = "") {
    return Post(Envelope("<S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\"><deviceId>D1</deviceId>"
                         "</S2WS:deviceAGHeartbeat>"),
                strHeaders);
}

struct HttpAnswer {
    bool bOk = false;  // a whole answer arrived
    int iStatus = 0;
    std::string strHead;
    std::string strBody;
};

class HttpConn {
public:
    explicit HttpConn(int iPort) : m_iFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(iPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bConnected = connect(m_iFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~HttpConn() { close(m_iFd); }
    HttpConn(const HttpConn&) = delete;
    HttpConn& operator=(const HttpConn&) = delete;
    bool Connected() const { return m_bConnected; }

    bool Send(const std::string& s) { return send(m_iFd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }

    // One answer: the head, then Content-Length bytes (real-time safety limit only).
    HttpAnswer Read(int iLimitMs = platform::testing::kEventWaitMs) {
        HttpAnswer a;
        size_t iHeadEnd;
        while ((iHeadEnd = m_strBuf.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill(iLimitMs)) return a;
        }
        a.strHead = m_strBuf.substr(0, iHeadEnd + 2);
        a.iStatus = atoi(a.strHead.substr(a.strHead.find(' ') + 1).c_str());
        const size_t cl = a.strHead.find("Content-Length: ");
        const size_t iLen = cl == std::string::npos ? 0 : strtoul(a.strHead.c_str() + cl + 16, nullptr, 10);
        while (m_strBuf.size() < iHeadEnd + 4 + iLen) {
            if (!Fill(iLimitMs)) return a;
        }
        a.strBody = m_strBuf.substr(iHeadEnd + 4, iLen);
        m_strBuf.erase(0, iHeadEnd + 4 + iLen);
        a.bOk = true;
        return a;
    }

    // Whether the peer closes the connection with no further byte (within the limit).
    bool ClosedByPeer(int iLimitMs = platform::testing::kEventWaitMs) {
        const bool bMore = Fill(iLimitMs);
        return !bMore && m_bEof && m_strBuf.empty();
    }

    // Whether anything arrives within the time (used only to show that nothing does).
    bool Readable(int iMs) {
        pollfd p{m_iFd, POLLIN, 0};
        return poll(&p, 1, iMs) > 0;
    }

private:
    bool Fill(int iLimitMs) {
        pollfd p{m_iFd, POLLIN, 0};
        if (poll(&p, 1, iLimitMs) <= 0) return false;
        char buf[65536];
        const ssize_t n = recv(m_iFd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_bEof = true;
            return false;
        }
        m_strBuf.append(buf, static_cast<size_t>(n));
        return true;
    }

    int m_iFd;
    bool m_bConnected = false;
    bool m_bEof = false;
    std::string m_strBuf;
};

// Posts an envelope of that SOAP version (1: text/xml, 2: application/soap+xml) on a connection of
// its own and reads the answer (bOk false when none came).
inline HttpAnswer PostInVersion(int iPort, const std::string& strEnvelope, const char* pszPath,
                                int iVersion) {
    HttpConn conn(iPort);
    if (!conn.Connected() ||
        !conn.Send(Post(strEnvelope, "Connection: close\r\n", pszPath,
                        iVersion == 2 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8")))
        return HttpAnswer();
    return conn.Read();
}

// Whether an answer is a 200 in that SOAP version: its content type and its envelope's namespace.
inline bool AnsweredInVersion(const HttpAnswer& a, int iVersion) {
    const std::string type =
        std::string("Content-Type: ") + (iVersion == 2 ? "application/soap+xml" : "text/xml");
    const std::string ns =
        std::string("xmlns:SOAP-ENV=\"") + (iVersion == 2 ? SOAP12_ENV : SOAP11_ENV) + "\"";
    return a.bOk && a.iStatus == 200 && a.strHead.find(type) != std::string::npos &&
           a.strBody.find(ns) != std::string::npos;
}

}  // namespace soapsimtest
