// SLEWebServiceSoapProxy against the SOAP service simulator ("sle") in-process on a free loopback
// port, and against a loopback socket of the test that closes after each canned answer: keep-alive,
// what each operation of both bindings sends, the endpoint, answers, faults and headers, what the
// proxy keeps between calls, reset() and copy().
#include "SLEWebServiceProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTesting.h"
#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapSim.h"
#include "SoapSimHttp.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

// SleEnvelope picks version 2 as SOAP 1.2; any other version gives SOAP 1.1.
const char* const SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope";

// An answer envelope of that version declaring tempuri, with an optional header.
std::string SleEnvelope(const std::string& strBody, int iVersion = 2, const std::string& strHeader = "") {
    // The Header element appears only for a non-empty strHeader; SleEnvelope(x, 1) gives a SOAP
    // 1.1 envelope whose only child is the Body holding x.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
           (iVersion == 2 ? SOAP12_ENV : SOAP11_ENV) + "\" xmlns:tempuri=\"http://tempuri.org/\">" +
           (strHeader.empty() ? std::string() : "<SOAP-ENV:Header>" + strHeader + "</SOAP-ENV:Header>") +
           "<SOAP-ENV:Body>" + strBody + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The S1_010 answer element with a result holding that response code.
std::string S1_010Answer(const std::string& strRespCode) {
    // The code is inserted unescaped, so callers pass plain codes such as "C1" or "0012".
    return "<tempuri:S1_010Response><tempuri:S1_010Result><tempuri:respCode>" + strRespCode +
           "</tempuri:respCode></tempuri:S1_010Result></tempuri:S1_010Response>";
}

// The response code of an answer's result: "(no result)" or "(no code)" when absent.
template <class TAnswer, class TResult>
std::string RespCode(const TAnswer& answer, TResult* TAnswer::*pResult) {
    // Reading the result through a member pointer lets one function serve all eight answer types;
    // a missing result and a result without a code give different texts, so a test can tell which
    // level was absent.
    const TResult* p = answer.*pResult;
    if (!p) return "(no result)";
    return p->respCode ? *p->respCode : "(no code)";
}
// The S1_010 case most tests use.
std::string RespCode(const _tempuri__S1_USCORE010Response& answer) {
    return RespCode(answer, &_tempuri__S1_USCORE010Response::S1_USCORE010Result);
}

// A loopback HTTP server of the test that reads one request per connection, sends a canned S1_010
// answer (its response code "C" followed by the connection's number) and closes the connection:
// announced with "Connection: close", or silently after an answer that lets the client keep it.
class CClosingServer {
  public:
    explicit CClosingServer(bool bAnnounce) : m_bAnnounce(bAnnounce) {}
    ~CClosingServer() { Stop(); }

    // Binding loopback port 0 lets the kernel choose a free port, read back with getsockname; any
    // failure returns -1 before the thread starts.
    int Start() {
        m_iListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_iListenFd < 0 || bind(m_iListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_iListenFd, 8) != 0 ||
            getsockname(m_iListenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return -1;
        m_iPort = ntohs(a.sin_port);
        // The thread starts only once the port is known, so Url() is valid as soon as Start
        // returns 0.
        m_Thread = std::thread([this] { Loop(); });
        return 0;
    }
    // Shutting down the listening socket makes the blocked accept4 fail so Loop returns; the
    // descriptor is closed only after join, so the thread never accepts on a closed or reused
    // number.
    void Stop() {
        m_bStop = true;
        if (m_iListenFd >= 0) shutdown(m_iListenFd, SHUT_RDWR);
        if (m_Thread.joinable()) m_Thread.join();
        if (m_iListenFd >= 0) close(m_iListenFd);
        m_iListenFd = -1;
    }
    // Same path as the default endpoint, so only host and port differ.
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(m_iPort) + "/AGMWebService/SLEWebService.asmx";
    }
    // Connections answered and closed so far.
    int Closed() const { return m_iClosed; }
    // Returns a copy under the lock, since Loop appends from its own thread.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_vRequests;
    }

  private:
    // Connections are numbered from 1, so the third call on three fresh connections reads "C3".
    // Each connection is closed after one request whatever the client asked for, and m_iClosed
    // rises only after close, so a waiter that sees the count knows the socket is gone.
    void Loop() {
        for (int iNumber = 1; !m_bStop; ++iNumber) {
            const int iFd = accept4(m_iListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (iFd < 0) return;
            ST_SOAP_SIM_HTTP_REQUEST req;
            // An unreadable request gets no answer, but the connection is still closed and
            // counted.
            if (ReadRequest(iFd, &req)) {
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_vRequests.push_back(req.strRaw);
                }
                const std::string body = SleEnvelope(S1_010Answer("C" + std::to_string(iNumber)));
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n" + (m_bAnnounce ? "Connection: close\r\n" : "") +
                    "\r\n" + body;
                // MSG_NOSIGNAL keeps a client that already hung up from raising SIGPIPE in the
                // test process.
                send(iFd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            close(iFd);
            ++m_iClosed;
        }
    }
    // Polls in 100 ms slices so Stop is seen even while a client sends nothing; returns true only
    // for a complete request, false on a decode error, a closed peer or a stop.
    bool ReadRequest(int iFd, ST_SOAP_SIM_HTTP_REQUEST* pReq) {
        CSoapSimHttpDecoder dec;
        while (!m_bStop) {
            const int iState = dec.Next(pReq);
            if (iState != CSoapSimHttpDecoder::NEED_MORE) return iState == CSoapSimHttpDecoder::DONE;
            pollfd p{iFd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(iFd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            dec.Feed(buf, static_cast<size_t>(n));
        }
        return false;
    }

    const bool m_bAnnounce;
    int m_iListenFd = -1;
    int m_iPort = 0;
    // Both counters are atomic because Loop writes them while the test thread reads them.
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_iClosed{0};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_vRequests;
};

// The base runs the simulator named "sle"; m_sim, m_strUrl and Last() used below come from it.
class SleProxyTest : public soaptest::CSimServiceTest {
  protected:
    SleProxyTest() : CSimServiceTest("sle") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // After a fatal failure in SetUp the test body does not run, so no proxy is made.
        if (HasFatalFailure()) return;
        m_pProxy.reset(NewProxy());
    }
    void TearDown() override {
        // The proxy and its connection go before the base tears the simulator down.
        m_pProxy.reset();
        CSimServiceTest::TearDown();
    }
    // A proxy as the metro order client makes it: keep-alive both ways, 1 s time-outs.
    static SLEWebServiceSoapProxy* NewProxy() {
        SLEWebServiceSoapProxy* p = new SLEWebServiceSoapProxy(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
        // These are the time-outs the stall tests rely on: a 1500 ms stall outlasts the 1 s
        // receive wait.
        SoapClientSetup(p, 1, 1, 1);
        return p;
    }
    // An S1_010 call (full form when an endpoint is given, else short form) with a verification request.
    int Verify(_tempuri__S1_USCORE010Response* pAnswer, const char* pszEndpoint = nullptr,
               SLEWebServiceSoapProxy* pProxy = nullptr) {
        SLEWebServiceSoapProxy& proxy = pProxy ? *pProxy : *m_pProxy;
        _tempuri__S1_USCORE010 rq;
        // The request only points at the fixture's m_Verification, so a test sets fields there
        // before calling; the fields stay owned by the test.
        rq.agmIOVerificationReq = &m_Verification;
        // Because the full form keeps the endpoint, a first Verify with m_strUrl lets later
        // short-form calls reach the simulator.
        return pszEndpoint ? proxy.S1_USCORE010(pszEndpoint, nullptr, &rq, *pAnswer)
                           : proxy.S1_USCORE010(&rq, *pAnswer);
    }
    // Equal numbers mean the calls shared one TCP connection; the order is the order the simulator
    // recorded the requests.
    std::vector<int> ConnectionNumbers() {
        std::vector<int> v;
        for (const ST_SOAP_SIM_REQUEST& r : m_sim.Requests()) v.push_back(r.iConnection);
        return v;
    }

    std::unique_ptr<SLEWebServiceSoapProxy> m_pProxy;
    // Default-constructed with no fields set, so a plain Verify sends an empty verification
    // element.
    tempuri__AGMIOVerificationReq m_Verification;
};

}  // namespace

TEST_F(SleProxyTest, KeepAliveCallsShareOneConnection) {
    // Script entries separated by "|" answer successive calls in order.
    ASSERT_EQ(m_sim.SetScript("S1_010", "respCode=0001|respCode=0002|respCode=0003"), 0);
    for (const char* code : {"0001", "0002", "0003"}) {
        _tempuri__S1_USCORE010Response answer;
        ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
        EXPECT_EQ(RespCode(answer), code);
    }
    // All three calls on connection 1 and a single accept together prove keep-alive.
    EXPECT_EQ(ConnectionNumbers(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(m_sim.Accepted(), 1u);
}

TEST_F(SleProxyTest, AConnectionTheServerClosesIsNotReused) {
    // Each style gets a fresh server and proxy, so nothing carries over between the two rounds.
    for (const bool bAnnounce : {true, false}) {
        const char* const name = bAnnounce ? "Connection: close" : "closed silently";
        CClosingServer server(bAnnounce);
        ASSERT_EQ(server.Start(), 0);
        const std::string url = server.Url();
        std::unique_ptr<SLEWebServiceSoapProxy> proxy(NewProxy());
        for (int i = 1; i <= 3; ++i) {
            _tempuri__S1_USCORE010Response answer;
            EXPECT_EQ(Verify(&answer, url.c_str(), proxy.get()), SOAP_OK) << name << " call " << i;
            // Code "Ci" shows the i-th call was served on the i-th connection, so the proxy
            // reconnected every time.
            EXPECT_EQ(RespCode(answer), "C" + std::to_string(i)) << name;
            // The close has reached the proxy's side before the next call.
            ASSERT_TRUE(platform::testing::WaitUntil([&] { return server.Closed() == i; }, platform::testing::kEventWaitMs)) << name;
        }
        EXPECT_EQ(server.Requests().size(), 3u) << name;
        for (const std::string& r : server.Requests()) {
            // The proxy still asks for keep-alive every time; only the server's close forces the
            // new connections.
            EXPECT_NE(r.find("Connection: keep-alive"), std::string::npos) << name << r;
        }
    }
}

TEST_F(SleProxyTest, AfterAStallTheNextCallTakesANewConnectionAndItsOwnAnswer) {
    // The stalled answer would come 0.5 s after the proxy gave up: within the next call's wait, had
    // that call reused the connection.
    ASSERT_EQ(m_sim.SetScript("S1_010", "respCode=0001|respCode=STALE,stall=1500|respCode=0003"), 0);
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    // Short form: the endpoint comes from the first call. The 1500 ms stall outlasts the 1 s
    // receive wait, so this call fails.
    EXPECT_EQ(Verify(&answer), SOAP_EOF);
    // Once the call reached the server the answer was reset, so its earlier result is gone, unlike
    // the connect failure in ACallThatCannotConnectLeavesTheAnswerAsItWas.
    EXPECT_EQ(RespCode(answer), "(no result)");
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    EXPECT_EQ(RespCode(answer), "0003");
    // The third call is on connection 2, which shows the stalled connection was dropped rather
    // than reused.
    EXPECT_EQ(ConnectionNumbers(), (std::vector<int>{1, 1, 2}));
}

namespace {

// One operation of the table below: its short forms of both bindings and its full form, each with
// an empty request element; the answer's response code.
struct SleOperation {
    // Printed in failure messages and used as the simulator's script key, e.g. "S1_004".
    const char* name;
    std::function<int(SLEWebServiceSoapProxy&, std::string*)> first;
    std::function<int(SLEWebServiceSoapProxy&, std::string*)> twin;
    std::function<int(SLEWebServiceSoapProxy&, const char*, std::string*)> full;
};

// The full-form parameter type picks the first binding's four-argument overload out of the
// overload set. Each lambda builds a fresh empty request and answer per call, and the full form
// passes a null endpoint, so every form relies on soap_endpoint being set.
template <class TEl, class TAns, class TRes>
SleOperation Operation(const char* name, int (SLEWebServiceSoapProxy::*pfnFirst)(TEl*, TAns&),
                       int (SLEWebServiceSoapProxy::*pfnTwin)(TEl*, TAns&),
                       int (SLEWebServiceSoapProxy::*pfnFull)(const char*, const char*, TEl*, TAns&),
                       TRes* TAns::*pResult) {
    // One factory serves both bindings' short forms; the member pointers are captured by value, so
    // the returned functions outlive this call.
    auto Short = [=](int (SLEWebServiceSoapProxy::*pfn)(TEl*, TAns&)) {
        return [=](SLEWebServiceSoapProxy& proxy, std::string* pstrCode) {
            TEl rq;
            TAns answer;
            const int iRet = (proxy.*pfn)(&rq, answer);
            *pstrCode = RespCode(answer, pResult);
            return iRet;
        };
    };
    return {name, Short(pfnFirst), Short(pfnTwin),
            [=](SLEWebServiceSoapProxy& proxy, const char* pszAction, std::string* pstrCode) {
                TEl rq;
                TAns answer;
                const int iRet = (proxy.*pfnFull)(nullptr, pszAction, &rq, answer);
                *pstrCode = RespCode(answer, pResult);
                return iRet;
            }};
}

// The member pointers are named twice, once for each overload: the short form is chosen by the
// two-argument parameter and the full form by the four-argument one.
#define SLE_OPERATION_ROW(NUM)                                                                     \
    Operation("S1_" #NUM, &SLEWebServiceSoapProxy::S1_USCORE##NUM,                                 \
              &SLEWebServiceSoapProxy::S1_USCORE##NUM##_, &SLEWebServiceSoapProxy::S1_USCORE##NUM, \
              &_tempuri__S1_USCORE##NUM##Response::S1_USCORE##NUM##Result)

}  // namespace

TEST_F(SleProxyTest, EachOperationOfBothBindingsSendsItsElementAndActionAndReadsItsAnswer) {
    const std::vector<SleOperation> ops = {
        SLE_OPERATION_ROW(001), SLE_OPERATION_ROW(002), SLE_OPERATION_ROW(003), SLE_OPERATION_ROW(004),
        SLE_OPERATION_ROW(005), SLE_OPERATION_ROW(006), SLE_OPERATION_ROW(009), SLE_OPERATION_ROW(010)};
    // The short forms take no endpoint, so it is set on the proxy directly; m_strUrl outlives the
    // proxy's use of it.
    m_pProxy->soap_endpoint = m_strUrl.c_str();
    for (const SleOperation& op : ops) {
        const std::string name = op.name;
        // The expected code is "A" plus the operation name, e.g. "AS1_004", so an answer read for
        // the wrong operation shows.
        ASSERT_EQ(m_sim.SetScript(name, "respCode=A" + name), 0);
        std::string code;
        ASSERT_EQ(op.first(*m_pProxy, &code), SOAP_OK) << name;
        EXPECT_EQ(code, "A" + name);
        const ST_SOAP_SIM_REQUEST r = Last();
        EXPECT_TRUE(r.bRead) << name;
        EXPECT_EQ(r.strOperation, name);
        EXPECT_EQ(r.iVersion, 2) << name;
        EXPECT_EQ(r.strPath, "/AGMWebService/SLEWebService.asmx") << name;
        EXPECT_EQ(r.strContentType,
                  "application/soap+xml; charset=utf-8; action=\"http://tempuri.org/" + name + "\"");
        EXPECT_EQ(Body(r.strBody), "<tempuri:" + name + "></tempuri:" + name + ">");

        // The second binding: the same bytes, the same answer.
        code.clear();
        ASSERT_EQ(op.twin(*m_pProxy, &code), SOAP_OK) << name;
        EXPECT_EQ(code, "A" + name);
        // The twin is checked against the first binding's recorded request, byte for byte.
        EXPECT_EQ(Last().strBody, r.strBody) << name;
        EXPECT_EQ(Last().strContentType, r.strContentType) << name;

        // An action of the caller goes out as it stands.
        ASSERT_EQ(op.full(*m_pProxy, "urn:x", &code), SOAP_OK) << name;
        // Here the caller's action replaces the default one.
        EXPECT_EQ(Last().strAction, "urn:x") << name;
        EXPECT_EQ(Last().strBody, r.strBody) << name;
        // Frees what this operation's three calls read before the next operation starts.
        m_pProxy->destroy();
    }
    // Three calls for each of the eight operations: 24 requests.
    EXPECT_EQ(m_sim.RequestCount(), 3 * ops.size());
}

TEST_F(SleProxyTest, AVerificationRequestGoesOutWhole) {
    std::string deviceId = "D1", orderNo = "O<1>";
    m_Verification.deviceId = &deviceId;
    m_Verification.orderNo = &orderNo;
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    // The element carries an xsi:type, and "<" and ">" in the order number go out escaped.
    EXPECT_EQ(Body(Last().strBody),
              "<tempuri:S1_010><tempuri:agmIOVerificationReq xsi:type=\"tempuri:AGMIOVerificationReq\">"
              "<tempuri:deviceId>D1</tempuri:deviceId><tempuri:orderNo>O&lt;1&gt;</tempuri:orderNo>"
              "</tempuri:agmIOVerificationReq></tempuri:S1_010>");
    // Cleared because deviceId and orderNo are locals; later calls would otherwise point at dead
    // strings.
    m_Verification = tempuri__AGMIOVerificationReq();

    // A null request element: an empty body.
    EXPECT_NE(m_pProxy->S1_USCORE010(nullptr, answer), SOAP_OK);
    EXPECT_EQ(Body(Last().strBody), "");
}

TEST_F(SleProxyTest, AGivenEndpointServesEveryLaterCallAndNoneGivesTheDefault) {
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    // Pointer equality: the proxy keeps the caller's pointer, not a copy of the text.
    EXPECT_EQ(m_pProxy->soap_endpoint, m_strUrl.c_str());
    _tempuri__S1_USCORE009 heartbeat;
    _tempuri__S1_USCORE009Response heartbeatAnswer;
    // The short form of another operation, then the second binding, both reach the simulator
    // through the kept endpoint.
    EXPECT_EQ(m_pProxy->S1_USCORE009(&heartbeat, heartbeatAnswer), SOAP_OK);
    _tempuri__S1_USCORE003 begin;
    _tempuri__S1_USCORE003Response beginAnswer;
    EXPECT_EQ(m_pProxy->S1_USCORE003_(&begin, beginAnswer), SOAP_OK);
    ASSERT_EQ(m_sim.RequestCount(), 3u);
    EXPECT_EQ(m_sim.Requests()[1].strOperation, "S1_009");
    EXPECT_EQ(m_sim.Requests()[2].strOperation, "S1_003");

    // A fresh proxy's short form: the default endpoint, kept.
    std::unique_ptr<SLEWebServiceSoapProxy> fresh(NewProxy());
    EXPECT_EQ(fresh->soap_endpoint, nullptr);
    // The result is ignored because something else may or may not listen on the default port; only
    // the stored endpoint matters.
    const int iRet = Verify(&answer, nullptr, fresh.get());
    (void)iRet;  // whatever listens on that port, the endpoint is the default
    ASSERT_NE(fresh->soap_endpoint, nullptr);
    EXPECT_STREQ(fresh->soap_endpoint, "http://localhost:9090/AGMWebService/SLEWebService.asmx");
    // Still three, so the fresh proxy's call never reached the simulator.
    EXPECT_EQ(m_sim.RequestCount(), 3u);
}

TEST_F(SleProxyTest, AnswersAreReadInEitherEnvelopeAndFailuresReportTheirFault) {
    const std::string fault12 = SleEnvelope(
        "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value></SOAP-ENV:Code>"
        "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">boom</SOAP-ENV:Text></SOAP-ENV:Reason>"
        "<SOAP-ENV:Detail><why>order unknown</why></SOAP-ENV:Detail></SOAP-ENV:Fault>");
    struct Case {
        const char* name;
        std::string script;
        bool bOk;
        std::string code;  // the answer's response code
    };
    // "no result" succeeds with a null result; another answer element or an unqualified one fails,
    // because the answer is read with its namespace checked.
    const Case cases[] = {
        {"SOAP 1.2", Raw(SleEnvelope(S1_010Answer("0012"))), true, "0012"},
        {"SOAP 1.1", Raw(SleEnvelope(S1_010Answer("0011"), 1)), true, "0011"},
        {"no result", Raw(SleEnvelope("<tempuri:S1_010Response/>")), true, "(no result)"},
        {"another answer element", Raw(SleEnvelope("<tempuri:S1_009Response/>")), false, "(no result)"},
        {"an unqualified answer element", Raw(SleEnvelope("<S1_010Response/>")), false, "(no result)"},
        {"SOAP 1.2 fault", Raw(fault12), false, "(no result)"},
        {"HTTP 500 without body", "status=500", false, "(no result)"},
        {"malformed", "malformed", false, "(no result)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("S1_010", c.script), 0) << c.name;
        _tempuri__S1_USCORE010Response answer;
        const int iRet = Verify(&answer, m_strUrl.c_str());
        EXPECT_EQ(iRet == SOAP_OK, c.bOk) << c.name << " " << iRet;
        // The return value and the context's error field agree in every case.
        EXPECT_EQ(m_pProxy->error, iRet) << c.name;
        EXPECT_EQ(RespCode(answer), c.code) << c.name;
        // Releases the case's answer data before the next case.
        m_pProxy->destroy();
    }

    ASSERT_EQ(m_sim.SetScript("S1_010", Raw(fault12)), 0);
    _tempuri__S1_USCORE010Response answer;
    // A Receiver fault code gives SOAP_SVR_FAULT, and the short form reuses the stored endpoint.
    EXPECT_EQ(Verify(&answer), SOAP_SVR_FAULT);
    ASSERT_NE(m_pProxy->soap_fault(), nullptr);
    ASSERT_NE(m_pProxy->soap_fault_string(), nullptr);
    EXPECT_STREQ(m_pProxy->soap_fault_string(), "boom");
    ASSERT_NE(m_pProxy->soap_fault_detail(), nullptr);
    // The detail comes back as its raw XML content.
    EXPECT_STREQ(m_pProxy->soap_fault_detail(), "<why>order unknown</why>");
    char buf[512];
    EXPECT_EQ(m_pProxy->soap_sprint_fault(buf, sizeof buf), buf);
    EXPECT_NE(std::string(buf).find("boom"), std::string::npos) << buf;
    std::ostringstream os;
    m_pProxy->soap_stream_fault(os);
    EXPECT_NE(os.str().find("boom"), std::string::npos) << os.str();
}

TEST_F(SleProxyTest, ACallThatCannotConnectLeavesTheAnswerAsItWas) {
    ASSERT_EQ(m_sim.SetScript("S1_010", "respCode=0001"), 0);
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    // Kept to show the answer still points at the same result after the failed call.
    tempuri__AGMIORerificationResp* const pResult = answer.S1_USCORE010Result;
    ASSERT_NE(pResult, nullptr);

    const platform::testing::ClosedPort other;  // nothing listens there until the test ends
    const std::string closed = "http://127.0.0.1:" + std::to_string(other.Port()) + "/";
    // The failed connect still stores the new endpoint as the proxy's.
    EXPECT_EQ(Verify(&answer, closed.c_str()), SOAP_TCP_ERROR);
    // The result is unchanged and still readable, because nothing was destroyed in between.
    EXPECT_EQ(answer.S1_USCORE010Result, pResult);
    EXPECT_EQ(RespCode(answer), "0001");
    EXPECT_EQ(m_pProxy->soap_endpoint, closed.c_str());
}

TEST_F(SleProxyTest, AnAnswerHeaderMakesTheNextRequestCarryAnEmptyOneUntilDropped) {
    const std::string withHeader =
        Raw(SleEnvelope(S1_010Answer("0001"), 2, "<h:entry xmlns:h=\"urn:h\">x</h:entry>"));
    auto LastHasHeader = [&] {
        return Last().strBody.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>") != std::string::npos;
    };
    _tempuri__S1_USCORE010Response answer;

    ASSERT_EQ(m_sim.SetScript("S1_010", withHeader), 0);
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    // The first request has no header at all.
    EXPECT_EQ(Last().strBody.find("Header"), std::string::npos);
    EXPECT_NE(m_pProxy->soap_header(), nullptr);
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    // The answer's header stays on the proxy, so the next request carries an empty Header element;
    // the entry itself is not sent back.
    EXPECT_TRUE(LastHasHeader()) << Last().strBody;

    m_pProxy->soap_noheader();
    EXPECT_EQ(m_pProxy->soap_header(), nullptr);
    ASSERT_EQ(m_sim.SetScript("S1_010", "respCode=0002"), 0);
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    EXPECT_FALSE(LastHasHeader()) << Last().strBody;

    // The script ends with "0003" so that after destroy the following call still reads a known
    // code.
    ASSERT_EQ(m_sim.SetScript("S1_010", withHeader + "|respCode=0003"), 0);
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    m_pProxy->destroy();
    // destroy drops the header along with the rest of the read data.
    EXPECT_EQ(m_pProxy->soap_header(), nullptr);
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    EXPECT_FALSE(LastHasHeader()) << Last().strBody;
    EXPECT_EQ(RespCode(answer), "0003");

    // An entry the proxy must understand fails the call before the body is read.
    ASSERT_EQ(m_sim.SetScript(
                  "S1_010", Raw(SleEnvelope(
                                S1_010Answer("0004"), 2,
                                "<h:entry xmlns:h=\"urn:h\" SOAP-ENV:mustUnderstand=\"true\">x</h:entry>"))),
              0);
    EXPECT_EQ(Verify(&answer), SOAP_MUSTUNDERSTAND);
    // The call failed before the body was read, so no result was filled in.
    EXPECT_EQ(answer.S1_USCORE010Result, nullptr);
}

TEST_F(SleProxyTest, TextsOfOneCallOutliveTheNextAndDestroyReleasesThem) {
    // openDoorFlag shows a second text field of a result surviving as well.
    ASSERT_EQ(m_sim.SetScript("S1_010", "respCode=0001,openDoorFlag=00|respCode=0002,openDoorFlag=01"), 0);
    _tempuri__S1_USCORE010Response first, second;
    ASSERT_EQ(Verify(&first, m_strUrl.c_str()), SOAP_OK);
    ASSERT_EQ(Verify(&second), SOAP_OK);
    ASSERT_NE(first.S1_USCORE010Result, nullptr);
    ASSERT_NE(first.S1_USCORE010Result->openDoorFlag, nullptr);
    // The first answer's texts are still readable after the second call: the context keeps
    // everything read until destroy.
    EXPECT_EQ(*first.S1_USCORE010Result->openDoorFlag, "00");
    EXPECT_EQ(RespCode(first), "0001");
    EXPECT_EQ(RespCode(second), "0002");

    m_pProxy->destroy();
    // Nothing the context allocated is left.
    EXPECT_EQ(m_pProxy->clist, nullptr);
    EXPECT_EQ(m_pProxy->alist, nullptr);
    // The proxy goes on.
    ASSERT_EQ(Verify(&first), SOAP_OK);
    // The script is used up, and its last entry answers again.
    EXPECT_EQ(RespCode(first), "0002");
}

namespace {

// Records the virtual calls that reset() and the short forms make.
class CRecordingProxy : public SLEWebServiceSoapProxy {
  public:
    // Keep-alive like NewProxy, but without time-outs; no call of this class reaches the network.
    CRecordingProxy() : SLEWebServiceSoapProxy(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE) {}
    void destroy() override {
        m_vCalls.push_back("destroy");
        SLEWebServiceSoapProxy::destroy();
    }
    void SLEWebServiceSoapProxy_init(soap_mode imode, soap_mode omode) override {
        m_vCalls.push_back("init(" + std::to_string(imode) + "," + std::to_string(omode) + ")");
        SLEWebServiceSoapProxy::SLEWebServiceSoapProxy_init(imode, omode);
    }
    // Returns 7 without any exchange, so a test can tell the override answered.
    int S1_USCORE010(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE010*,
                     _tempuri__S1_USCORE010Response&) override {
        m_vCalls.push_back(std::string("S1_010 ") + (endpoint ? endpoint : "(null)") + " " +
                           (soap_action ? soap_action : "(null)"));
        return 7;
    }
    using SLEWebServiceSoapProxy::S1_USCORE010;
    std::vector<std::string> m_vCalls;
};

}  // namespace

TEST_F(SleProxyTest, ResetStartsTheContextAfreshWithoutModesAndStillEndsStalledCalls) {
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    m_pProxy->reset();
    // The endpoint goes with reset, and so do the modes and time-outs checked next.
    EXPECT_EQ(m_pProxy->soap_endpoint, nullptr);
    EXPECT_EQ(m_pProxy->imode, 0);
    EXPECT_EQ(m_pProxy->omode, 0);
    EXPECT_EQ(m_pProxy->mode, 0);
    EXPECT_EQ(m_pProxy->connect_timeout, 0);
    EXPECT_EQ(m_pProxy->send_timeout, 0);
    EXPECT_EQ(m_pProxy->recv_timeout, 0);
    // The answer's old pointers are dropped because reset released what they referred to.
    answer = _tempuri__S1_USCORE010Response();  // what it pointed to went with reset()

    // Time-outs of 0 wait for ever: the exchange's floor ends a stalled call all the same.
    ASSERT_EQ(m_sim.SetScript("S1_010", "stall=600000|respCode=0002"), 0);
    testing::internal::CaptureStderr();
    // The stall lasts 600 s, yet with time-outs of 0 the exchange's floor still ends the call, and
    // the runtime logs the time-out it used.
    EXPECT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_EOF);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("receive time-out 0 s"), std::string::npos);
    // No keep-alive: each call its own connection.
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    EXPECT_EQ(RespCode(answer), "0002");
    // Connection 1 was from before reset; after it the stalled call, then each of the two
    // successful calls, opens its own connection.
    EXPECT_EQ(ConnectionNumbers(), (std::vector<int>{1, 2, 3, 4}));

    // init sets the input and output modes, not the working mode, and puts the SLE table back.
    m_pProxy->soap_endpoint = m_strUrl.c_str();
    const soap_mode iMode = m_pProxy->mode;
    m_pProxy->SLEWebServiceSoapProxy_init(SOAP_IO_KEEPALIVE, SOAP_IO_CHUNK);
    EXPECT_EQ(m_pProxy->imode, SOAP_IO_KEEPALIVE);
    EXPECT_EQ(m_pProxy->omode, SOAP_IO_CHUNK);
    EXPECT_EQ(m_pProxy->mode, iMode);
    EXPECT_EQ(m_pProxy->soap_endpoint, nullptr);
    // The namespace table is the SLE one again after this init.
    EXPECT_EQ(m_pProxy->namespaces, g_SleNamespaces);

    // Through the virtual table: destroy, then init(0, 0).
    CRecordingProxy recording;
    recording.m_vCalls.clear();
    recording.reset();
    // reset calls destroy and init through the virtual table, so the overrides run, in that order.
    EXPECT_EQ(recording.m_vCalls, (std::vector<std::string>{"destroy", "init(0,0)"}));
    // A short form is its full form with neither endpoint nor action.
    recording.m_vCalls.clear();
    // The 7 comes from the override, reached through the short form.
    EXPECT_EQ(recording.S1_USCORE010(nullptr, answer), 7);
    EXPECT_EQ(recording.m_vCalls, (std::vector<std::string>{"S1_010 (null) (null)"}));
}

TEST_F(SleProxyTest, ACopyCallsOnItsOwnConnectionAndLeavesTheOriginalAlone) {
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Verify(&answer, m_strUrl.c_str()), SOAP_OK);
    // The original keeps its connection open; the copy has the same settings and no endpoint.
    SLEWebServiceSoapProxy* pCopy = m_pProxy->copy();
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->soap_endpoint, nullptr);
    // The time-out of 1 is copied from NewProxy's setup.
    EXPECT_EQ(pCopy->recv_timeout, 1);
    EXPECT_EQ(pCopy->imode & SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
    EXPECT_EQ(pCopy->omode & SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
    EXPECT_EQ(pCopy->soap_header(), nullptr);
    _tempuri__S1_USCORE010Response copyAnswer;
    ASSERT_EQ(m_sim.SetScript("S1_010", "respCode=0002|respCode=0003"), 0);
    // The copy has no endpoint, so this call must give one.
    ASSERT_EQ(Verify(&copyAnswer, m_strUrl.c_str(), pCopy), SOAP_OK);
    EXPECT_EQ(RespCode(copyAnswer), "0002");
    // The original's keep-alive connection and the copy's own are both open.
    ASSERT_EQ(m_sim.OpenConnections(), 2);
    delete pCopy;
    // Deleting the copy closes its connection while the original's stays open.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return m_sim.OpenConnections() == 1; }, platform::testing::kEventWaitMs));

    // The original's answer and connection are as they were.
    EXPECT_EQ(RespCode(answer), "0000");
    ASSERT_EQ(Verify(&answer), SOAP_OK);
    EXPECT_EQ(RespCode(answer), "0003");
    // The original goes back to connection 1, which it still holds.
    EXPECT_EQ(ConnectionNumbers(), (std::vector<int>{1, 2, 1}));
}
