/*
 * Tests of the SOAP simulator server and of the soapsim program built on it. They cover script
 * parsing, scripted answers given out in turn, behaviour per connection, request records and the
 * observer. The fixture starts a "dm" server on a free port before each test and stops it after,
 * and the clients are loopback HttpConn sockets from SoapSimTestClient.h. A script is a list of
 * answers split by '|', each a comma list of name=value fields and keywords, in which %7C and %2C
 * stand for '|' and ','. The program tests spawn the soapsim binary and read its standard output
 * through a pipe, line by line.
 */
#include "SoapSim.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SoapSimTestClient.h"

using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;
using soapsimtest::Envelope;
using soapsimtest::HeartbeatPost;
using soapsimtest::HttpAnswer;
using soapsimtest::HttpConn;
using soapsimtest::Post;

namespace {

// The exact body a "malformed" heartbeat answer sends: the respCode end tag lacks its '>', the
// Body is never closed, and the Envelope end tag is cut.
const char* const MALFORMED_HEARTBEAT =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><S2WS:deviceAGHeartbeatResponse>"
    "<respCode>0000</respCode</S2WS:deviceAGHeartbeatResponse></SOAP-ENV:Envelope";

class SoapSimTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test when the server does not start.
    void SetUp() override { ASSERT_EQ(m_sim.Start(0), 0); }
    void TearDown() override { m_sim.Stop(); }

    // One heartbeat on a connection of its own.
    HttpAnswer Heartbeat() {
        // A new connection on each call, so each heartbeat gets its own connection number.
        HttpConn c(m_sim.Port());
        EXPECT_TRUE(c.Send(HeartbeatPost()));
        return c.Read();
    }

    CSoapSimServer m_sim{"dm"};
};

}  // namespace

TEST(SoapSimScript, ParsesEveryKindOfAnswer) {
    std::vector<ST_SOAP_SIM_ANSWER> v;
    std::string problem;
    // Eight answers. The first holds two fields and a stall; %7C and %2C decode to '|' and ','.
    // "trickle=3" belongs to the malformed answer, and "close,stall=5" is one answer. The trailing
    // '|' adds an empty eighth answer.
    ASSERT_EQ(SoapSimParseScript("respCode=0001,respCodeMemo=a%7Cb%2Cc,stall=20|fault=Server|fault=client|"
                                 "malformed,trickle=3|raw=<x%2F>|status=503|close,stall=5|",
                                 &v, &problem),
              0)
        << problem;
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].eKind, ST_SOAP_SIM_ANSWER::FIELDS);
    ASSERT_EQ(v[0].vFields.size(), 2u);
    EXPECT_EQ(v[0].vFields[0].strName, "respCode");
    // Escapes are decoded at parse time, into strXml.
    EXPECT_EQ(v[0].vFields[1].strXml, "a|b,c");
    EXPECT_EQ(v[0].iStallMs, 20);
    EXPECT_EQ(v[1].eKind, ST_SOAP_SIM_ANSWER::FAULT_SERVER);
    EXPECT_EQ(v[2].eKind, ST_SOAP_SIM_ANSWER::FAULT_CLIENT);
    EXPECT_EQ(v[3].eKind, ST_SOAP_SIM_ANSWER::MALFORMED);
    EXPECT_EQ(v[3].iTrickleMs, 3);
    EXPECT_EQ(v[4].eKind, ST_SOAP_SIM_ANSWER::RAW);
    EXPECT_EQ(v[4].strRaw, "<x/>");
    EXPECT_EQ(v[5].eKind, ST_SOAP_SIM_ANSWER::STATUS);
    EXPECT_EQ(v[5].iStatus, 503);
    EXPECT_EQ(v[6].eKind, ST_SOAP_SIM_ANSWER::CLOSE);
    EXPECT_EQ(v[6].iStallMs, 5);
    EXPECT_EQ(v[7].eKind, ST_SOAP_SIM_ANSWER::FIELDS);  // empty: an answer without fields
    EXPECT_TRUE(v[7].vFields.empty());
}

TEST(SoapSimScript, RefusesWhatDoesNotParse) {
    // Each of these is refused. They include a fault with an unknown kind or with other items,
    // status values that are not digits or are not accepted, a negative stall, a close with a
    // trickle, escapes that are cut or not hex, an unknown keyword and an empty first field.
    const char* bad[] = {
        "fault=Maybe",         "fault=Server,close",  "status=abc",     "status=42",       "stall=-1",
        "trickle=1x",          "respCode=1,fault=Client", "close,trickle=1", "raw=%4",      "respCode=%zz",
        "bogus",               ",respCode=1",
    };
    for (const char* s : bad) {
        // The vector starts with one element, so a refused script can be seen to leave it as it
        // was.
        std::vector<ST_SOAP_SIM_ANSWER> v(1);
        std::string problem;
        EXPECT_EQ(SoapSimParseScript(s, &v, &problem), -1) << s;
        EXPECT_FALSE(problem.empty()) << s;
        EXPECT_EQ(v.size(), 1u) << s;  // untouched
    }
}

// SetScript checks the script against the operation's answer. The operation must exist, member
// names match with case, the member must belong to that answer, an int member needs a number, and
// a value must be XML text, so entities are accepted and a bare '<' is not. An empty list is
// refused too.
TEST_F(SoapSimTest, SetScriptRefusesUnknownOperationsMembersAndBadXml) {
    std::string problem;
    EXPECT_EQ(m_sim.SetScript("notAnOperation", "respCode=1", &problem), -1);
    EXPECT_NE(problem.find("notAnOperation"), std::string::npos);
    EXPECT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respcode=1", &problem), -1);  // wrong case
    EXPECT_NE(problem.find("respcode"), std::string::npos);
    EXPECT_EQ(m_sim.SetScript("deviceAGHeartbeat", "retryCnt=3", &problem), -1);  // not a heartbeat member
    EXPECT_EQ(m_sim.SetScript("deviceAGAuth", "retryCnt=three", &problem), -1);
    EXPECT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respCode=a<b", &problem), -1);
    EXPECT_EQ(m_sim.SetScript("deviceAGHeartbeat", std::vector<ST_SOAP_SIM_ANSWER>(), &problem), -1);
    EXPECT_EQ(m_sim.SetScript("deviceAGAuth", "retryCnt=3,ftpIpAddr=10.0.0.1,respCode=&lt;&amp;", &problem), 0)
        << problem;
}

TEST_F(SoapSimTest, EachOperationAnswersRespCode0000ByDefault) {
    const char* ops[] = {"uploadAgFlow", "deviceAGHeartbeat", "deviceAGAuth", "synDeviceStatusList"};
    for (const char* op : ops) {
        HttpConn c(m_sim.Port());
        // An empty element of each operation, on a new connection each time.
        ASSERT_TRUE(c.Send(Post(Envelope(std::string("<S2WS:") + op + "/>"))));
        const HttpAnswer a = c.Read();
        ASSERT_TRUE(a.bOk) << op;
        EXPECT_EQ(a.iStatus, 200) << op;
        // The authentication answer always carries its (int) retry count as well.
        const std::string rest = std::string(op) == "deviceAGAuth" ? "<retryCnt>0</retryCnt>" : "";
        EXPECT_NE(a.strBody.find(std::string("<S2WS:") + op + "Response xsi:type=\"S2WS:" + op +
                                 "Rs\"><respCode>0000</respCode>" + rest + "</S2WS:" + op + "Response>"),
                  std::string::npos)
            << op << ": " << a.strBody;
    }
    // One record per request, in arrival order.
    const std::vector<ST_SOAP_SIM_REQUEST> r = m_sim.Requests();
    ASSERT_EQ(r.size(), 4u);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].strOperation, ops[i]);
        EXPECT_TRUE(r[i].bRead);
        // Connections are numbered from 1 in the order the server accepts them, and each operation
        // here used a new one.
        EXPECT_EQ(r[i].iConnection, static_cast<int>(i) + 1);
    }
}

TEST_F(SoapSimTest, AnswersGoOutAsScriptedInTurnAndTheLastRepeats) {
    // Seven answers: fields, two faults, malformed, raw, a bare status and a close.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat",
                              "respCode=0001,respCodeMemo=busy|fault=Server|fault=Client|malformed|"
                              "raw=<anything%2Fat all|status=503|close"),
              0);

    HttpAnswer a = Heartbeat();
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.iStatus, 200);
    EXPECT_NE(a.strHead.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    // Only the fields given are written, in member order, after the typed answer element.
    EXPECT_NE(a.strBody.find("<S2WS:deviceAGHeartbeatResponse xsi:type=\"S2WS:deviceAGHeartbeatRs\">"
                             "<respCode>0001</respCode><respCodeMemo>busy</respCodeMemo>"
                             "</S2WS:deviceAGHeartbeatResponse>"),
              std::string::npos)
        << a.strBody;

    for (const char* code : {"SOAP-ENV:Server", "SOAP-ENV:Client"}) {
        a = Heartbeat();
        ASSERT_TRUE(a.bOk);
        // A fault goes out with status 500 and a qualified faultcode.
        EXPECT_EQ(a.iStatus, 500);
        EXPECT_NE(a.strBody.find(std::string("<SOAP-ENV:Fault><faultcode>") + code + "</faultcode>"), std::string::npos)
            << a.strBody;
    }

    a = Heartbeat();
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.iStatus, 200);
    EXPECT_EQ(a.strBody, MALFORMED_HEARTBEAT);

    a = Heartbeat();
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.iStatus, 200);
    // %2F in the script has become '/', and the text is sent as it is, even though it is no XML.
    EXPECT_EQ(a.strBody, "<anything/at all");

    a = Heartbeat();
    ASSERT_TRUE(a.bOk);
    // A status answer sends the status line with its reason phrase and an empty body.
    EXPECT_EQ(a.strHead.substr(0, a.strHead.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(a.strHead.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_TRUE(a.strBody.empty());

    for (int i = 0; i < 2; ++i) {  // close, and close again: the last answer repeats
        HttpConn c(m_sim.Port());
        ASSERT_TRUE(c.Send(HeartbeatPost()));
        EXPECT_TRUE(c.ClosedByPeer());
    }
    // 8 = 1 fields + 2 faults + 1 malformed + 1 raw + 1 status + 2 closes. The closed connections
    // count as well.
    EXPECT_EQ(m_sim.RequestCount(), 8u);

    // A new script starts from its first answer.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respCode=0002"), 0);
    // The new script gives its first answer, not an answer where the old one stood.
    a = Heartbeat();
    EXPECT_NE(a.strBody.find("<respCode>0002</respCode>"), std::string::npos);
    m_sim.ResetScripts();
    // After ResetScripts, the default answer, respCode 0000, comes back.
    a = Heartbeat();
    EXPECT_NE(a.strBody.find("<respCode>0000</respCode>"), std::string::npos);
}

TEST_F(SoapSimTest, ATrickleOfOneMillisecondPerByteStillDeliversTheWholeAnswer) {
    // The first answer goes out whole, and the second has the same field with 1 ms per byte, so
    // the two can be compared byte for byte.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respCode=0001|respCode=0001,trickle=1"), 0);
    const HttpAnswer whole = Heartbeat();
    ASSERT_TRUE(whole.bOk);
    HttpConn c(m_sim.Port());
    ASSERT_TRUE(c.Send(HeartbeatPost()));
    const HttpAnswer trickled = c.Read();
    ASSERT_TRUE(trickled.bOk);
    EXPECT_EQ(trickled.strHead, whole.strHead);
    EXPECT_EQ(trickled.strBody, whole.strBody);
}

TEST_F(SoapSimTest, AStallOnOneConnectionHoldsUpNoOther) {
    // A stall of 600000 ms on the first answer, far longer than the test waits.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=600000|respCode=0001"), 0);
    HttpConn stalled(m_sim.Port());
    ASSERT_TRUE(stalled.Send(HeartbeatPost()));
    // Waiting until the first request is recorded makes sure it took the stalled first answer,
    // before the second connection sends.
    ASSERT_TRUE(WaitUntil([&] { return m_sim.RequestCount() == 1; }, kEventWaitMs));

    HttpConn second(m_sim.Port());
    ASSERT_TRUE(second.Send(HeartbeatPost()));
    const HttpAnswer a = second.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_NE(a.strBody.find("<respCode>0001</respCode>"), std::string::npos);
    // A poll with no wait: the stalled connection has still received nothing.
    EXPECT_FALSE(stalled.Readable(0));
    EXPECT_EQ(m_sim.OpenConnections(), 2);

    // Stop returns with the stalled connection (and an idle one) open, and ends them.
    HttpConn idle(m_sim.Port());
    // The idle connection sends nothing, so it shows only in Accepted, not in RequestCount.
    ASSERT_TRUE(WaitUntil([&] { return m_sim.Accepted() == 3u; }, kEventWaitMs));
    m_sim.Stop();
    // Stop ends the stalled connection without waiting out its stall.
    EXPECT_TRUE(stalled.ClosedByPeer());
    EXPECT_TRUE(idle.ClosedByPeer());
}

TEST_F(SoapSimTest, KeepAliveServesRequestsInTurnOnOneConnectionUntilAskedToClose) {
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respCode=0001|respCode=0002|respCode=0003"), 0);
    HttpConn c(m_sim.Port());
    ASSERT_TRUE(c.Send(HeartbeatPost()));
    HttpAnswer a = c.Read();
    ASSERT_TRUE(a.bOk);
    // An answer that keeps the connection says so in its head.
    EXPECT_NE(a.strHead.find("Connection: keep-alive\r\n"), std::string::npos);
    EXPECT_NE(a.strBody.find("<respCode>0001</respCode>"), std::string::npos);
    ASSERT_TRUE(c.Send(HeartbeatPost()));
    a = c.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_NE(a.strBody.find("<respCode>0002</respCode>"), std::string::npos);
    ASSERT_TRUE(c.Send(HeartbeatPost("Connection: close\r\n")));
    a = c.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_NE(a.strHead.find("Connection: close\r\n"), std::string::npos);
    EXPECT_NE(a.strBody.find("<respCode>0003</respCode>"), std::string::npos);
    // After the answer to a request with "Connection: close", the server closes the connection.
    EXPECT_TRUE(c.ClosedByPeer());

    const std::vector<ST_SOAP_SIM_REQUEST> r = m_sim.Requests();
    ASSERT_EQ(r.size(), 3u);
    // All three answers came over the single connection, number 1.
    for (const ST_SOAP_SIM_REQUEST& x : r) EXPECT_EQ(x.iConnection, 1);

    // HTTP/1.0 keeps a connection only when asked.
    HttpConn old(m_sim.Port());
    std::string req = HeartbeatPost();
    // 8 is the length of "HTTP/1.1".
    req.replace(req.find("HTTP/1.1"), 8, "HTTP/1.0");
    ASSERT_TRUE(old.Send(req));
    ASSERT_TRUE(old.Read().bOk);
    EXPECT_TRUE(old.ClosedByPeer());
}

TEST_F(SoapSimTest, RecordsVersionActionContentTypeAndBody) {
    const std::string body11 = Envelope("<S2WS:deviceAGHeartbeat><cityCode>4401</cityCode></S2WS:deviceAGHeartbeat>");
    const std::string body12 =
        Envelope("<S2WS:deviceAGHeartbeat><cityCode>4401</cityCode></S2WS:deviceAGHeartbeat>", 2);
    HttpConn c(m_sim.Port());
    // A quoted SOAPAction is recorded without its quotes.
    ASSERT_TRUE(c.Send(Post(body11, "SOAPAction: \"urn:act11\"\r\n")));
    ASSERT_TRUE(c.Read().bOk);
    // Post adds no SOAPAction for a soap+xml type, so the action comes from the type's action
    // parameter.
    ASSERT_TRUE(c.Send(Post(body12, "", soapsimtest::DM_PATH,
                            "application/soap+xml; charset=utf-8; action=\"urn:act12\"")));
    const HttpAnswer a = c.Read();
    ASSERT_TRUE(a.bOk);
    // The service speaks SOAP 1.1 only: a 1.2 request is refused with a fault, and recorded.
    EXPECT_EQ(a.iStatus, 500);
    EXPECT_NE(a.strBody.find("<faultcode>SOAP-ENV:VersionMismatch</faultcode>"), std::string::npos) << a.strBody;

    const std::vector<ST_SOAP_SIM_REQUEST> r = m_sim.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].iVersion, 1);
    EXPECT_EQ(r[0].strAction, "urn:act11");
    EXPECT_EQ(r[0].strContentType, "text/xml; charset=utf-8");
    EXPECT_EQ(r[0].strOperation, "deviceAGHeartbeat");
    EXPECT_EQ(r[0].strPath, soapsimtest::DM_PATH);
    EXPECT_EQ(r[0].strBody, body11);
    EXPECT_TRUE(r[0].bRead);
    EXPECT_EQ(r[1].iVersion, 2);
    EXPECT_EQ(r[1].strAction, "urn:act12");
    EXPECT_EQ(r[1].strContentType, "application/soap+xml; charset=utf-8; action=\"urn:act12\"");
    EXPECT_EQ(r[1].strBody, body12);
    // A refused request is recorded, with bRead false.
    EXPECT_FALSE(r[1].bRead);
}

TEST_F(SoapSimTest, ARequestThatCannotBeReadGetsAFaultAndServingGoesOn) {
    struct Case {
        const char* name;
        std::string body;
        const char* operation;  // as recorded
        const char* faultcode;  // null: any fault
    };
    // Cut right before "</cityCode>", so the stream ends inside the element.
    const std::string cut = Envelope("<S2WS:deviceAGHeartbeat><cityCode>4401</cityCode></S2WS:deviceAGHeartbeat>");
    const Case cases[] = {
        {"not XML", "<nope", "", "SOAP-ENV:Client"},
        {"not an envelope", "<a><b/></a>", "", "SOAP-ENV:Client"},
        {"unknown operation", Envelope("<S2WS:rebootGate/>"), "rebootGate", "SOAP-ENV:Client"},
        {"empty body", Envelope(""), "", "SOAP-ENV:Client"},
        {"bad int", Envelope("<S2WS:uploadAgFlow><agFlowList><flowNum>many</flowNum></agFlowList></S2WS:uploadAgFlow>"),
         "uploadAgFlow", "SOAP-ENV:Client"},
        {"cut short", cut.substr(0, cut.find("</cityCode>")), "deviceAGHeartbeat", nullptr},
    };
    HttpConn c(m_sim.Port());
    for (const Case& k : cases) {
        ASSERT_TRUE(c.Send(Post(k.body))) << k.name;
        const HttpAnswer a = c.Read();
        ASSERT_TRUE(a.bOk) << k.name;
        EXPECT_EQ(a.iStatus, 500) << k.name;
        // With a null faultcode, any "<faultcode>" is accepted.
        EXPECT_NE(a.strBody.find(std::string("<faultcode>") + (k.faultcode ? k.faultcode : "")), std::string::npos)
            << k.name << ": " << a.strBody;
        // The record of the request just sent is the last one.
        const ST_SOAP_SIM_REQUEST last = m_sim.Requests().back();
        EXPECT_EQ(last.strOperation, k.operation) << k.name;
        EXPECT_FALSE(last.bRead) << k.name;
        EXPECT_EQ(last.strBody, k.body) << k.name;
    }
    // The same connection still serves, and no scripted answer was used up by the bad requests.
    ASSERT_EQ(m_sim.SetScript("uploadAgFlow", "respCode=0007|respCode=0008"), 0);
    ASSERT_TRUE(c.Send(Post(Envelope("<S2WS:uploadAgFlow/>"))));
    const HttpAnswer a = c.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_NE(a.strBody.find("<respCode>0007</respCode>"), std::string::npos);
    // 6 bad requests and 1 good one.
    EXPECT_EQ(m_sim.RequestCount(), 7u);
}

TEST_F(SoapSimTest, AnotherPathGets404AnotherMethod405AndUnframedBytes400AndAClose) {
    HttpConn c(m_sim.Port());
    // A well-formed request on a path the service does not serve.
    ASSERT_TRUE(c.Send(Post(Envelope("<S2WS:deviceAGHeartbeat/>"), "", "/elsewhere")));
    HttpAnswer a = c.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.iStatus, 404);
    EXPECT_EQ(m_sim.Requests().back().strPath, "/elsewhere");

    // The service path with GET gets 405: the method is refused even on the right path.
    ASSERT_TRUE(c.Send("GET /mwsserver/ws//DeviceMonitorBizServiceManagement?wsdl HTTP/1.1\r\n\r\n"));
    a = c.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.iStatus, 405);

    // Bytes that cannot be framed get a 400 with a Client fault, after which the server closes,
    // since the rest of the stream cannot be split.
    ASSERT_TRUE(c.Send("GARBAGE\r\n\r\n"));
    a = c.Read();
    ASSERT_TRUE(a.bOk);
    EXPECT_EQ(a.iStatus, 400);
    EXPECT_NE(a.strBody.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos);
    EXPECT_TRUE(c.ClosedByPeer());
    // The 404, the 405 and the unframed request are all counted.
    EXPECT_EQ(m_sim.RequestCount(), 3u);

    // The server goes on.
    EXPECT_TRUE(Heartbeat().bOk);
}

TEST(SoapSimServer, UnknownServiceDoesNotStart) {
    CSoapSimServer sim("nope");
    // An unknown service name leaves the server invalid. Start and SetScript then fail with -1.
    EXPECT_FALSE(sim.Valid());
    EXPECT_EQ(sim.Start(0), -1);
    EXPECT_EQ(sim.SetScript("deviceAGHeartbeat", "respCode=1"), -1);
    sim.Stop();
}

TEST(SoapSimServer, ObserverSeesEachRequestBeforeItsAnswer) {
    CSoapSimServer sim("dm");
    std::vector<std::string> seen;
    std::mutex m;
    // The lock guards seen, which the callback fills and the test reads.
    sim.SetObserver([&](const ST_SOAP_SIM_REQUEST& r) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(std::to_string(r.iConnection) + " " + r.strOperation);
    });
    ASSERT_EQ(sim.Start(0), 0);
    HttpConn c(sim.Port());
    ASSERT_TRUE(c.Send(HeartbeatPost()));
    // The observer runs before the answer is sent, so once the answer has been read, it has
    // already seen the request.
    ASSERT_TRUE(c.Read().bOk);
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "1 deviceAGHeartbeat");
    }
    sim.Stop();
}

namespace {

// Starts soapsim with the arguments, its standard output on *ppOut when given; its pid.
pid_t Spawn(const std::vector<std::string>& args, FILE** ppOut) {
    // Both ends stay -1 when no output is wanted.
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the write end of the pipe, and the child closes its copy
    // of the read end.
    if (ppOut && pipe(fds) == 0) {
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
    }
    // argv[0] is "soapsim", then the arguments and a null end. posix_spawn takes non-const
    // pointers, hence the const_cast.
    std::vector<char*> argv{const_cast<char*>("soapsim")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // -1 when the spawn fails.
    if (posix_spawn(&pid, SOAPSIM_BINARY, &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (ppOut) {
        // The parent closes its write end so that reads see end of file once the child exits.
        close(fds[1]);
        *ppOut = fdopen(fds[0], "r");
    }
    return pid;
}

// One line of at most 511 characters without its newline, or "" when there is no file or no line.
std::string Line(FILE* f) {
    char buf[512];
    if (!f || !fgets(buf, sizeof buf, f)) return std::string();
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The child's exit code, or -1 when waiting fails or the child did not exit normally (for example
// on a signal).
int ExitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SoapSimProgram, ServesTheScriptAndLogsALinePerRequest) {
    FILE* out = nullptr;
    // Port 0 makes the program pick a port. Its first output line carries the URL with the port
    // and the path.
    const pid_t pid = Spawn({"--service", "dm", "--port", "0", "--answer", "deviceAGHeartbeat=respCode=0042"}, &out);
    ASSERT_GT(pid, 0);
    const std::string first = Line(out);
    const size_t at = first.find("http://127.0.0.1:");
    if (at != std::string::npos) {
        EXPECT_NE(first.find(soapsimtest::DM_PATH), std::string::npos);
        HttpConn c(atoi(first.c_str() + at + 17));
        EXPECT_TRUE(c.Send(HeartbeatPost()));
        const HttpAnswer a = c.Read();
        EXPECT_NE(a.strBody.find("<respCode>0042</respCode>"), std::string::npos);
        EXPECT_EQ(Line(out), "soapsim: connection 1 deviceAGHeartbeat");
        // A flow upload: its items and their passengers.
        EXPECT_TRUE(c.Send(Post(Envelope(
            "<S2WS:uploadAgFlow xsi:type=\"S2WS:uploadAgFlowRq\"><agFlowList><flowNum>2</flowNum></agFlowList>"
            "<agFlowList><flowNum>3</flowNum></agFlowList></S2WS:uploadAgFlow>"))));
        EXPECT_TRUE(c.Read().bOk);
        // The line counts the items (2) and adds up their flowNum values: 2 + 3 = 5 passengers.
        EXPECT_EQ(Line(out), "soapsim: connection 1 uploadAgFlow flows 2 passengers 5");
        // A request it cannot read.
        EXPECT_TRUE(c.Send(Post(Envelope("<S2WS:nothing/>"))));
        EXPECT_TRUE(c.Read().bOk);
        // An unknown operation is logged with "(refused)".
        EXPECT_EQ(Line(out), "soapsim: connection 1 nothing (refused)");
    } else {
        ADD_FAILURE() << first;
    }
    // On SIGTERM the program exits with 0 and writes the request count as its last line.
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitStatus(pid), 0);
    EXPECT_EQ(Line(out), "soapsim: 3 requests");
    if (out) fclose(out);
}

TEST(SoapSimProgram, RefusesAnUnknownServiceOrAScriptThatDoesNotParse) {
    // Exit code 2 for an unknown service and for a script that does not parse.
    EXPECT_EQ(ExitStatus(Spawn({"--service", "nope", "--port", "0"}, nullptr)), 2);
    EXPECT_EQ(ExitStatus(Spawn({"--service", "dm", "--port", "0", "--answer", "deviceAGHeartbeat=fault=Maybe"}, nullptr)), 2);
}
