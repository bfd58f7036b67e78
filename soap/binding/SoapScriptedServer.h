// Test helper: an HTTP server on a free loopback port that answers each request with the bytes a
// test gives it, for answers no SOAP server would send: cut short, an answer too many, no envelope.
//
//   soaptest::CScriptedHttpServer server([](int iRequest, const ST_SOAP_SIM_HTTP_REQUEST& stReq) {
//       soaptest::ScriptedReply r;
//       r.strNow = soaptest::HttpOk(strEnvelope);        // sent at once
//       r.strLate = "";                                  // held back until SendLate()
//       return r;
//   });
//   ASSERT_EQ(server.Start(), 0);
//   ... calls to "http://127.0.0.1:" + std::to_string(server.Port()) + "/" ...
//   server.SendLate();                                   // the held bytes, on their own connections
//
// Requests are numbered from 0 in the order they arrive, over every connection; the function is
// called for each with the server's lock held, so it sees them one at a time. A connection stays
// open as the request asks (HTTP/1.1 unless "Connection: close"), and also while it holds bytes.
#pragma once

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTesting.h"
#include "SoapSimHttp.h"

namespace soaptest {

struct ScriptedReply {
    std::string strNow;   // written as soon as the request is read
    std::string strLate;  // written on the same connection by SendLate()
};

// A whole HTTP 200 answer with that body, kept alive.
inline std::string HttpOk(const std::string& strBody, const char* pszContentType = "text/xml; charset=utf-8") {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + pszContentType +
           "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\nConnection: keep-alive\r\n\r\n" + strBody;
}

struct ScriptedRequest {
    int iConnection;  // 1 for the first connection accepted, 2 for the next, ...
    std::string strBody;
};

class CScriptedHttpServer {
public:
    using FnReply = std::function<ScriptedReply(int iRequest, const ST_SOAP_SIM_HTTP_REQUEST& stReq)>;

    explicit CScriptedHttpServer(FnReply fnReply) : m_fnReply(std::move(fnReply)) {}
    ~CScriptedHttpServer() { Stop(); }
    CScriptedHttpServer(const CScriptedHttpServer&) = delete;
    CScriptedHttpServer& operator=(const CScriptedHttpServer&) = delete;

    // Listens on 127.0.0.1, any free port. 0, or -1.
    int Start() {
        m_iListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_iWakeFd = eventfd(0, EFD_CLOEXEC);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_iListenFd < 0 || m_iWakeFd < 0 || bind(m_iListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_iListenFd, 16) != 0 || getsockname(m_iListenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return -1;
        m_iPort = ntohs(a.sin_port);
        m_Accept = std::thread([this] { AcceptLoop(); });
        return 0;
    }

    int Port() const { return m_iPort; }
    std::string Url(const std::string& strPath = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_iPort) + strPath;
    }

    // Writes every held part on its connection, oldest first. On a connection kept open it returns
    // once the peer has taken the bytes in (nothing left unacknowledged) or has closed its end, so
    // that they wait at the client's end when it next sends.
    void SendLate() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& c : m_Conns) {
            if (c->strLate.empty()) continue;
            Write(c->iFd, c->strLate);
            c->strLate.clear();
            if (!c->bCloseAfter)
                platform::testing::WaitUntil(
                [&] {
                    int iUnacked = 0;
                    pollfd p = {c->iFd, POLLRDHUP, 0};
                    return ioctl(c->iFd, SIOCOUTQ, &iUnacked) != 0 || iUnacked == 0 || poll(&p, 1, 0) != 0;
                },
                platform::testing::kEventWaitMs);
            if (c->bCloseAfter) shutdown(c->iFd, SHUT_RDWR);
        }
    }

    std::vector<ScriptedRequest> Requests() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }
    int Connections() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return static_cast<int>(m_Conns.size());
    }

    void Stop() {
        if (m_iListenFd < 0) return;
        const uint64_t one = 1;
        if (m_iWakeFd >= 0 && write(m_iWakeFd, &one, sizeof one) < 0) {
            // The accept loop also ends when the listening socket is shut down below.
        }
        shutdown(m_iListenFd, SHUT_RDWR);
        if (m_Accept.joinable()) m_Accept.join();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (auto& c : m_Conns) shutdown(c->iFd, SHUT_RDWR);
        }
        for (auto& c : m_Conns) {
            if (c->thread.joinable()) c->thread.join();
            close(c->iFd);
        }
        m_Conns.clear();
        close(m_iListenFd);
        if (m_iWakeFd >= 0) close(m_iWakeFd);
        m_iListenFd = m_iWakeFd = -1;
    }

private:
    struct CONN {
        int iFd = -1;
        int iNumber = 0;
        std::string strLate;
        bool bCloseAfter = false;
        std::thread thread;
    };

    static void Write(int iFd, const std::string& s) {
        size_t at = 0;
        while (at < s.size()) {
            const ssize_t n = send(iFd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }

    void AcceptLoop() {
        for (;;) {
            pollfd p[2] = {{m_iListenFd, POLLIN, 0}, {m_iWakeFd, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno == EINTR) continue;
            if (p[1].revents || !(p[0].revents & POLLIN)) return;
            const int fd = accept4(m_iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Conns.push_back(std::make_unique<CONN>());
            CONN* c = m_Conns.back().get();
            c->iFd = fd;
            c->iNumber = static_cast<int>(m_Conns.size());
            c->thread = std::thread([this, c] { Serve(c); });
        }
    }

    void Serve(CONN* c) {
        CSoapSimHttpDecoder decoder;
        char buf[16384];
        for (;;) {
            ST_SOAP_SIM_HTTP_REQUEST req;
            const int r = decoder.Next(&req);
            if (r == CSoapSimHttpDecoder::BAD) break;
            if (r == CSoapSimHttpDecoder::NEED_MORE) {
                const ssize_t n = recv(c->iFd, buf, sizeof buf, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                decoder.Feed(buf, static_cast<size_t>(n));
                continue;
            }
            std::lock_guard<std::mutex> lock(m_Mutex);
            const int iRequest = static_cast<int>(m_Requests.size());
            m_Requests.push_back({c->iNumber, req.strBody});
            const ScriptedReply reply = m_fnReply(iRequest, req);
            Write(c->iFd, reply.strNow);
            c->strLate += reply.strLate;
            c->bCloseAfter = !req.KeepAlive();
            if (c->bCloseAfter && c->strLate.empty()) shutdown(c->iFd, SHUT_RDWR);
        }
    }

    FnReply m_fnReply;
    int m_iListenFd = -1;
    int m_iWakeFd = -1;
    int m_iPort = 0;
    std::thread m_Accept;
    mutable std::mutex m_Mutex;
    std::list<std::unique_ptr<CONN>> m_Conns;
    std::vector<ScriptedRequest> m_Requests;
};

}  // namespace soaptest
