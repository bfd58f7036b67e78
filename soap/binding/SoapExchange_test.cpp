// SoapExchange and SoapClientSetup on a bare context with the device monitor table, against the SOAP
// service simulator in-process on a free loopback port: what goes on the wire, how answers are
// read in both modes, faults, transport failures and limits.
#include "SoapExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "SoapAnswerFeed.h"
#include "SoapNamespaces.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"
#include "soapH.h"

using soapsimtest::Body;
using soapsimtest::Envelope;
using soapsimtest::Raw;

namespace {

// The tests expect the recorded action to be empty and the version to be 1, matching the empty
// third text and the 1 here. Blind mode reads answer children whatever their prefix.
const ST_SOAP_OPERATION HEARTBEAT = {"S2WS:deviceAGHeartbeat", "S2WS:deviceAGHeartbeatResponse", "", 1,
                                     SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION STATUS_LIST = {"S2WS:synDeviceStatusList", "S2WS:synDeviceStatusListResponse", "", 1,
                                       SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION FLOW = {"S2WS:uploadAgFlow", "S2WS:uploadAgFlowResponse", "", 1, SOAP_READ_NS_BLIND};

// Builds the same auth operation with a read mode the caller chooses, so one scripted answer can
// be read both blind and checked.
ST_SOAP_OPERATION Auth(EM_SOAP_READ_MODE eMode) {
    return {"S2WS:deviceAGAuth", "S2WS:deviceAGAuthResponse", "", 1, eMode};
}

// The fixture's members m_s, m_strEndpoint and m_sim, and Release(), all come from CSimClientTest,
// which is built with "dm" and the device business namespace table.
class SoapExchangeTest : public soaptest::CSimClientTest {
  protected:
    SoapExchangeTest() : CSimClientTest("dm", g_DeviceBizNamespaces) {}
    // With no request given, a default-constructed one is sent, so the request goes out with no
    // members. The SoapExchange code is returned unchanged.
    int Heartbeat(S2WS__deviceAGHeartbeatRs* pRs, const S2WS__deviceAGHeartbeatRq* pRq = nullptr) {
        S2WS__deviceAGHeartbeatRq empty;
        return SoapExchange(m_s, m_strEndpoint.c_str(), HEARTBEAT, pRq ? pRq : &empty, *pRs);
    }
    // A heartbeat on a thread of its own: its result once it has ended.
    struct Call {
        // Both fields are atomic because the worker thread writes them while the test thread polls
        // them. bDone is stored after iResult, so once bDone reads true, iResult holds the call's
        // code.
        std::atomic<int> iResult{SOAP_OK};
        std::atomic<bool> bDone{false};
        std::thread thread;
    };
    // The lambda captures this and pCall, so the caller must join pCall->thread before the Call or
    // the fixture goes away.
    void StartHeartbeat(Call* pCall) {
        pCall->thread = std::thread([this, pCall] {
            S2WS__deviceAGHeartbeatRs rs;
            pCall->iResult = Heartbeat(&rs);
            pCall->bDone = true;
        });
    }
    // The body of the last request the simulator recorded.
    std::string LastBody() {
        // "(none)" stands in when nothing was recorded, so a comparison fails with a readable
        // value instead of calling back() on an empty vector.
        const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
        return v.empty() ? std::string("(none)") : Body(v.back().strBody);
    }
};

}  // namespace

// With no script set, the simulator answers respCode 0000, and exactly one request is recorded.
// The body is compared byte for byte: the namespace declarations come out in the row order of the
// device table, and the request element carries the xsi:type of its request type and nothing
// inside.
TEST_F(SoapExchangeTest, AnEmptyHeartbeatGoesOutAsRecordedInAnEnvelopeOfTheServiceTable) {
    S2WS__deviceAGHeartbeatRs rs;
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);
    ASSERT_NE(rs.respCode, nullptr);
    EXPECT_EQ(*rs.respCode, "0000");
    const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0].bRead);
    EXPECT_EQ(v[0].iVersion, 1);
    EXPECT_EQ(v[0].strAction, "");
    // Only the first 8 characters are compared, so a charset or other parameter may follow
    // text/xml.
    EXPECT_EQ(v[0].strContentType.compare(0, 8, "text/xml"), 0) << v[0].strContentType;
    EXPECT_EQ(v[0].strBody,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:S2WS=\"urn:quorvane:agbiz\">"
              "<SOAP-ENV:Body><S2WS:deviceAGHeartbeat "
              "xsi:type=\"S2WS:deviceAGHeartbeatRq\"></S2WS:deviceAGHeartbeat>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
}

TEST_F(SoapExchangeTest, RequestsGoOutMemberByMemberAndTextsRoundTrip) {
    // An empty string still counts as set: it is written as the empty element <cityCode/>, not
    // left out.
    std::string city = "";
    std::string id1 = "0312A01";
    std::string id2 = "second";
    std::string station = "0312";
    std::string k = "k";
    S2WS__deviceStatus st;
    st.statusId = &k;
    S2WS__synDeviceStatusListRq one;
    // The base class deviceId is set through its qualified name; the derived class has its own
    // deviceId, which case two sets as well.
    one.S2WS__request::deviceId = &id1;
    one.cityCode = &city;
    one.stationCode = &station;
    // Null list items write nothing, so only the middle status shows in the expected body.
    one.deviceStatusList = {nullptr, &st, nullptr};
    // The copy shares the same string pointers and only repoints the derived deviceId. Its value
    // then goes out after stationCode.
    S2WS__synDeviceStatusListRq both = one;
    both.S2WS__synDeviceStatusListRq::deviceId = &id2;
    S2WS__uploadAgFlowRq flow;
    S2WS__agFlow empty;
    // A default-constructed flow item still writes its int member, as <flowNum>0</flowNum>.
    flow.agFlowList = {&empty};

    S2WS__synDeviceStatusListRs rsList;
    S2WS__uploadAgFlowRs rsFlow;
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* body;
    };
    const Case cases[] = {
        {"base deviceId only: one, after cityCode; \"\" empty; null items nothing",
         [&] { return SoapExchange(m_s, m_strEndpoint.c_str(), STATUS_LIST, &one, rsList); },
         "<S2WS:synDeviceStatusList "
         "xsi:type=\"S2WS:synDeviceStatusListRq\"><cityCode/><deviceId>0312A01</deviceId>"
         "<stationCode>0312</stationCode><deviceStatusList><statusId>k</statusId></deviceStatusList>"
         "</S2WS:synDeviceStatusList>"},
        {"both deviceIds: the second after stationCode",
         [&] { return SoapExchange(m_s, m_strEndpoint.c_str(), STATUS_LIST, &both, rsList); },
         "<S2WS:synDeviceStatusList "
         "xsi:type=\"S2WS:synDeviceStatusListRq\"><cityCode/><deviceId>0312A01</deviceId>"
         "<stationCode>0312</stationCode><deviceId>second</deviceId>"
         "<deviceStatusList><statusId>k</statusId></deviceStatusList></S2WS:synDeviceStatusList>"},
        {"an empty flow item", [&] { return SoapExchange(m_s, m_strEndpoint.c_str(), FLOW, &flow, rsFlow); },
         "<S2WS:uploadAgFlow xsi:type=\"S2WS:uploadAgFlowRq\"><agFlowList><flowNum>0</flowNum></agFlowList>"
         "</S2WS:uploadAgFlow>"},
    };
    // Release() after each case frees that exchange's data before the next one reuses m_s and the
    // shared answer structs.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), SOAP_OK) << c.name;
        EXPECT_EQ(LastBody(), c.body) << c.name;
        Release();
    }

    // Markup characters and UTF-8 go out escaped and come back as the same bytes.
    std::string text = "<&\xE4\xB8\xAD\xE6\x96\x87";
    S2WS__deviceAGHeartbeatRq rq;
    rq.deviceId = &text;
    // The script carries the memo already escaped as entities. Reading it must unescape it back to
    // exactly the bytes of text.
    ASSERT_EQ(
        m_sim.SetScript("deviceAGHeartbeat", "respCode=0000,respCodeMemo=&lt;&amp;\xE4\xB8\xAD\xE6\x96\x87"),
        0);
    S2WS__deviceAGHeartbeatRs rs;
    ASSERT_EQ(Heartbeat(&rs, &rq), SOAP_OK);
    // The request side must escape < and & as entities, while the UTF-8 bytes go out as they are.
    EXPECT_NE(LastBody().find("<deviceId>&lt;&amp;\xE4\xB8\xAD\xE6\x96\x87</deviceId>"), std::string::npos)
        << LastBody();
    ASSERT_NE(rs.respCodeMemo, nullptr);
    EXPECT_EQ(*rs.respCodeMemo, text);
}

namespace {

// The texts an answer was read into (null strings as "(null)").
std::string Show(const std::string* p) { return p ? "\"" + *p + "\"" : "(null)"; }
// Prints each expandAttribute item's key, or "(item null)" for a null pointer. retryCnt is printed
// as a number because it is a plain int with 0 as its default.
std::string Show(const S2WS__deviceAGAuthRs& rs) {
    std::string s = "respCode=" + Show(rs.respCode) + " respCodeMemo=" + Show(rs.respCodeMemo) + " expand=[";
    for (const S2WS__expandAttribute* p : rs.expandAttribute) s += (p ? Show(p->key) : "(item null)") + ";";
    s += "] ftpIpAddr=" + Show(rs.ftpIpAddr) + " retryCnt=" + std::to_string(rs.retryCnt);
    return s;
}

// Declared on the response element, so its children may use the q prefix, which is bound to a
// namespace the device table does not list.
const char* const NS_TEST = "xmlns:q=\"urn:other\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

}  // namespace

// Each case scripts one raw auth answer and reads it in the given mode. On success it compares
// Show() of the result; otherwise it checks only the error code.
TEST_F(SoapExchangeTest, AnswersAreReadByTheBindingsRulesInEitherMode) {
    const std::string open = std::string("<S2WS:deviceAGAuthResponse ") + NS_TEST + ">";
    const std::string close = "</S2WS:deviceAGAuthResponse>";
    struct Case {
        const char* name;
        EM_SOAP_READ_MODE eMode;
        std::string body;  // inside the SOAP body
        int iResult;
        const char* read;  // Show() of the answer, when the result is 0
    };
    const EM_SOAP_READ_MODE B = SOAP_READ_NS_BLIND, C = SOAP_READ_NS_CHECKED;
    // The cases show that child order is not enforced, that a repeated single element keeps the
    // first value, and that split runs of a list are joined in order. Unknown elements are skipped
    // at any depth. -2147483648 fits an int, while 2147483648 (INT_MAX + 1) gives SOAP_TYPE.
    // Checked mode drops q:respCode, but blind mode keeps it.
    const std::vector<Case> cases = {
        {"children reversed", B,
         open +
             "<retryCnt>3</retryCnt><ftpIpAddr>f</ftpIpAddr><expandAttribute><key>a</key></expandAttribute>"
             "<respCodeMemo>m</respCodeMemo><respCode>0001</respCode>" +
             close,
         0, "respCode=\"0001\" respCodeMemo=\"m\" expand=[\"a\";] ftpIpAddr=\"f\" retryCnt=3"},
        {"a repeated respCode keeps the first", B,
         open + "<respCode>1</respCode><respCode>2</respCode>" + close, 0,
         "respCode=\"1\" respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=0"},
        {"split expandAttribute runs kept in order", C,
         open +
             "<expandAttribute><key>a</key></expandAttribute><expandAttribute><key>b</key></expandAttribute>"
             "<respCode>1</respCode><expandAttribute><key>c</key></expandAttribute>" +
             close,
         0, "respCode=\"1\" respCodeMemo=(null) expand=[\"a\";\"b\";\"c\";] ftpIpAddr=(null) retryCnt=0"},
        {"unknown child three levels deep, unknown sibling after the response", B,
         open + "<x a=\"1\">t<y><z b=\"2\">u<w/></z></y></x><respCode>1</respCode>" + close +
             "<other><deep><er>v</er></deep></other>",
         0, "respCode=\"1\" respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=0"},
        {"an unknown child under a foreign prefix, blind", B,
         open + "<q:x><q:y>t</q:y></q:x><respCode>1</respCode>" + close, 0,
         "respCode=\"1\" respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=0"},
        {"nil string null, empty element \"\"", B,
         open + "<respCodeMemo xsi:nil=\"true\"/><respCode/>" + close, 0,
         "respCode=\"\" respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=0"},
        {"respCode under any prefix, blind", B,
         open + "<q:respCode>7</q:respCode><S2WS:respCodeMemo>m</S2WS:respCodeMemo>" + close, 0,
         "respCode=\"7\" respCodeMemo=\"m\" expand=[] ftpIpAddr=(null) retryCnt=0"},
        {"respCode of a foreign namespace, checked: skipped", C, open + "<q:respCode>7</q:respCode>" + close,
         0, "respCode=(null) respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=0"},
        {"an envelope-namespace child, blind", B, open + "<SOAP-ENV:Text>t</SOAP-ENV:Text>" + close,
         SOAP_TAG_MISMATCH, ""},
        {"an envelope-namespace child, checked", C, open + "<SOAP-ENV:Text>t</SOAP-ENV:Text>" + close,
         SOAP_TAG_MISMATCH, ""},
        {"a must-understand child", B, open + "<x SOAP-ENV:mustUnderstand=\"1\">t</x>" + close,
         SOAP_MUSTUNDERSTAND, ""},
        {"retryCnt with white space", B, open + "<retryCnt> 12 </retryCnt>" + close, 0,
         "respCode=(null) respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=12"},
        {"retryCnt the smallest int", B, open + "<retryCnt>-2147483648</retryCnt>" + close, 0,
         "respCode=(null) respCodeMemo=(null) expand=[] ftpIpAddr=(null) retryCnt=-2147483648"},
        {"retryCnt with letters", B, open + "<retryCnt>12a</retryCnt>" + close, SOAP_TYPE, ""},
        {"retryCnt one above the largest int", B, open + "<retryCnt>2147483648</retryCnt>" + close, SOAP_TYPE,
         ""},
        {"retryCnt typed xsd:long", B, open + "<retryCnt xsi:type=\"xsd:long\">1</retryCnt>" + close,
         SOAP_TYPE, ""},
        {"retryCnt empty (the runtime's code)", B, open + "<retryCnt></retryCnt>" + close, SOAP_EMPTY, ""},
        {"retryCnt of 1024 characters (the runtime's code)", B,
         open + "<retryCnt>" + std::string(1024, '1') + "</retryCnt>" + close, SOAP_TYPE, ""},
    };
    for (const Case& c : cases) {
        // The script answers the auth operation with this case's body wrapped in a SOAP envelope.
        ASSERT_EQ(m_sim.SetScript("deviceAGAuth", Raw(Envelope(c.body))), 0) << c.name;
        S2WS__deviceAGAuthRq rq;
        S2WS__deviceAGAuthRs rs;
        EXPECT_EQ(SoapExchange(m_s, m_strEndpoint.c_str(), Auth(c.eMode), &rq, rs), c.iResult) << c.name;
        // After a failed read, fields that were partly filled are not compared, only the code.
        if (c.iResult == SOAP_OK) {
            EXPECT_EQ(Show(rs), c.read) << c.name;
        }
        Release();
    }
}

TEST_F(SoapExchangeTest, AHeaderEntryIsSkippedAndTheNextRequestCarriesAnEmptyHeader) {
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:S2WS=\"urn:quorvane:agbiz\">"
        "<SOAP-ENV:Header><h:entry xmlns:h=\"urn:h\">x</h:entry></SOAP-ENV:Header><SOAP-ENV:Body>"
        "<S2WS:deviceAGHeartbeatResponse><respCode>0000</respCode></S2WS:deviceAGHeartbeatResponse>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // The script separates successive answers with '|'. The first answer carries a header entry,
    // and the second is a plain respCode 0000 answer.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", Raw(answer) + "|respCode=0000"), 0);
    S2WS__deviceAGHeartbeatRs rs;
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);
    const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
    ASSERT_EQ(v.size(), 2u);
    // Only after an answer that had a header does the next request write a Header element, and it
    // writes it empty.
    EXPECT_EQ(v[0].strBody.find("Header"), std::string::npos);
    EXPECT_NE(v[1].strBody.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>"), std::string::npos)
        << v[1].strBody;

    std::string must = answer;
    // The 9 characters replaced are "<h:entry ", so the entry gains mustUnderstand="1". A header
    // entry that must be understood then fails the read.
    must.replace(must.find("<h:entry "), 9, "<h:entry SOAP-ENV:mustUnderstand=\"1\" ");
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", Raw(must)), 0);
    EXPECT_EQ(Heartbeat(&rs), SOAP_MUSTUNDERSTAND);
}

TEST_F(SoapExchangeTest, FaultsAndBrokenAnswersFailTheExchange) {
    const std::string envFault =
        "<?xml version=\"1.0\"?>\n<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<env:Body><env:Fault><faultcode>env:%s</faultcode><faultstring>no</faultstring></env:Fault></"
        "env:Body>"
        "</env:Envelope>";
    // Fills the fault code into the %s of the template under the env prefix. For example, "Client"
    // gives <faultcode>env:Client</faultcode>.
    auto EnvFault = [&](const char* pszCode) {
        std::string s = envFault;
        return s.replace(s.find("%s"), 2, pszCode);
    };
    // This envelope uses the SOAP 1.2 envelope namespace. The device table does not accept it, so
    // reading it must fail.
    const std::string soap12 =
        "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:S2WS=\"urn:quorvane:agbiz\"><SOAP-ENV:Body><S2WS:deviceAGHeartbeatResponse><respCode>0000</"
        "respCode>"
        "</S2WS:deviceAGHeartbeatResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // The 2 MiB and 900 KiB memos fall on either side of the size limit set for answers: only the
    // smaller one is read.
    const std::string big =
        Envelope("<S2WS:deviceAGHeartbeatResponse><respCodeMemo>" + std::string(2 * 1024 * 1024, 'm') +
                 "</respCodeMemo></S2WS:deviceAGHeartbeatResponse>");
    const std::string underLimit =
        Envelope("<S2WS:deviceAGHeartbeatResponse><respCodeMemo>" + std::string(900 * 1024, 'm') +
                 "</respCodeMemo></S2WS:deviceAGHeartbeatResponse>");
    struct Case {
        const char* name;
        std::string script;
        int iResult;  // -100: any failure
    };
    // -100 is not compared as a code. It only asks that the exchange did not succeed.
    const int ANY = -100;
    const Case cases[] = {
        {"Server", "fault=Server", SOAP_SVR_FAULT},
        {"Client", "fault=Client", SOAP_CLI_FAULT},
        {"Client under the prefix env", Raw(EnvFault("Client")), SOAP_CLI_FAULT},
        {"Server under the prefix env", Raw(EnvFault("Server")), SOAP_SVR_FAULT},
        {"MustUnderstand under the prefix env", Raw(EnvFault("MustUnderstand")), SOAP_MUSTUNDERSTAND},
        {"VersionMismatch under the prefix env", Raw(EnvFault("VersionMismatch")), SOAP_VERSIONMISMATCH},
        {"another code under the prefix env", Raw(EnvFault("Other")), SOAP_FAULT},
        {"a SOAP 1.2 answer", Raw(soap12), ANY},
        {"a 2 MiB answer", Raw(big), ANY},
        {"a 900 KiB answer", Raw(underLimit), SOAP_OK},
        {"malformed", "malformed", ANY},
        {"an empty body", Raw(Envelope("")), SOAP_NO_DATA},
        {"the answer element without an envelope",
         Raw("<?xml version=\"1.0\"?>\n<S2WS:deviceAGHeartbeatResponse xmlns:S2WS=\"urn:quorvane:agbiz\">"
             "<respCode>0000</respCode></S2WS:deviceAGHeartbeatResponse>"),
         SOAP_TAG_MISMATCH},
        {"status only", "status=503", 503},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", c.script), 0) << c.name;
        S2WS__deviceAGHeartbeatRs rs;
        const int iRet = Heartbeat(&rs);
        if (c.iResult == ANY)
            EXPECT_NE(iRet, SOAP_OK) << c.name;
        else
            EXPECT_EQ(iRet, c.iResult) << c.name;
        Release();
    }
}

// The arguments are the connect, send and receive time-outs in seconds. With a 1 s receive
// time-out, a server that never answers ends the call with SOAP_EOF well before the 600000 ms
// stall.
TEST_F(SoapExchangeTest, StalledAndTricklingServersEndWithinTheirTimeOuts) {
    ASSERT_EQ(SoapClientSetup(m_s, 1, 1, 1), 0);
    S2WS__deviceAGHeartbeatRs rs;
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=600000"), 0);
    EXPECT_EQ(Heartbeat(&rs), SOAP_EOF);
    // A byte every 20 ms: each read is in time, the whole answer (some 400 bytes) is not.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respCode=0000,trickle=20"), 0);
    // At 20 ms a byte, some 400 bytes take about 8 s, far past what the time-outs allow for the
    // whole answer. The call must still fail.
    EXPECT_NE(Heartbeat(&rs), SOAP_OK);
}

// The receive time-out is measured by the clock from the start of the wait, however long each look for
// input takes: steps of the clock longer than the stop's slice (a look that runs over on a busy machine)
// end the wait once the time-out has gone, not after as many slices as it holds.
TEST_F(SoapExchangeTest, TheWaitForAnAnswerEndsAtItsTimeOutHoweverLongEachLookForInputTakes) {
    // A receive time-out of 2 s, which kTimeoutMs restates in milliseconds.
    ASSERT_EQ(SoapClientSetup(m_s, 5, 5, 2), 0);
    const uint64_t kTimeoutMs = 2000;
    // The steps run from well under to well over the slice. With 700 ms steps the clock reads 700,
    // 1400 and then 2100, so the wait must end at 2100: at least 2000 and under 2000 + 700.
    for (const uint64_t uiStepMs : {40u, 100u, 250u, 700u}) {
        SCOPED_TRACE("steps of " + std::to_string(uiStepMs) + " ms");
        ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=900000"), 0);
        const size_t uiRequests = m_sim.RequestCount();
        platform::testing::DrivenClock clock;
        // Start and end are both read from MonotonicMs while the DrivenClock is alive, so
        // uiWaitedMs counts the clock's steps, not real time.
        const uint64_t uiStartMs = platform::MonotonicMs();
        Call call;
        StartHeartbeat(&call);
        // The request has reached the service before the clock moves; its answer is not coming.
        const bool bReached = platform::testing::WaitUntil(
            [&] { return m_sim.RequestCount() == uiRequests + 1; }, platform::testing::kEventWaitMs);
        // The clock is moved on only after the request has arrived. It is stepped by uiStepMs
        // until the call ends, for at most 8000 ms.
        const bool bEnded =
            bReached && clock.AdvanceUntil([&] { return call.bDone.load(); }, uiStepMs, 4 * kTimeoutMs);
        // Moving the clock 20 s on ends the receive wait, so join() below cannot block for good.
        if (!bEnded) clock.Advance(10 * kTimeoutMs);  // the caller is not left waiting
        // The join comes before the ASSERTs so that an early return never leaves the thread
        // running against a destroyed Call.
        call.thread.join();
        const uint64_t uiWaitedMs = platform::MonotonicMs() - uiStartMs;
        ASSERT_TRUE(bReached);
        EXPECT_TRUE(bEnded);
        EXPECT_EQ(call.iResult.load(), SOAP_EOF);
        EXPECT_GE(uiWaitedMs, kTimeoutMs);
        EXPECT_LT(uiWaitedMs, kTimeoutMs + uiStepMs);
        Release();
    }
}

namespace {
// A global flag, because the stop check is a plain function with no argument to carry any state.
std::atomic<bool> s_bStopping{false};
bool Stopping() { return s_bStopping.load(); }
}  // namespace

// Once the process stops, an exchange waiting for an answer that never comes ends (its receive time-out
// is far away), and no exchange starts: the service is not reached.
TEST_F(SoapExchangeTest, TheProcessStopEndsTheWaitForAnAnswerAndStartsNoExchange) {
    // A 600 s receive time-out, so within the 60 s waits only the stop check can end the call.
    ASSERT_EQ(SoapClientSetup(m_s, 5, 5, 600), 0);
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=900000"), 0);
    SoapSetStopCheck(Stopping);
    // The destructor removes the stop check and clears the flag even when an ASSERT returns early,
    // so later tests are not stopped.
    struct Restore {
        ~Restore() {
            SoapSetStopCheck(nullptr);
            s_bStopping = false;
        }
    } restore;
    Call call;
    StartHeartbeat(&call);
    // The request has reached the service; its answer is not coming.
    const bool bReached = platform::testing::WaitUntil([&] { return m_sim.RequestCount() == 1; }, 60000);
    s_bStopping = true;
    const bool bEnded = platform::testing::WaitUntil([&] { return call.bDone.load(); }, 60000);
    call.thread.join();
    ASSERT_TRUE(bReached);
    EXPECT_TRUE(bEnded) << "the wait went on to its receive time-out";
    EXPECT_EQ(call.iResult.load(), SOAP_EOF);

    // Once stopped, the next exchange fails with SOAP_EOF before it connects. The
    // accepted-connection count and the request count stay as they were.
    const uint64_t uiAccepted = m_sim.Accepted();
    S2WS__deviceAGHeartbeatRs rs;
    EXPECT_EQ(Heartbeat(&rs), SOAP_EOF);
    EXPECT_EQ(m_sim.Accepted(), uiAccepted) << "no connection once the process stops";
    EXPECT_EQ(m_sim.RequestCount(), 1u);
}

TEST_F(SoapExchangeTest, UnusableEndpointsFailAtOnceWithoutStandardInputOrOutput) {
    // The endpoints are empty, null, a non-HTTP scheme, no scheme and an unknown scheme. Each must
    // fail without printing anything to standard output and without reaching the simulator.
    const char* const endpoints[] = {"", nullptr, "ftp://127.0.0.1/x", "127.0.0.1:8480/path", "httpx://h/"};
    for (const char* p : endpoints) {
        S2WS__deviceAGHeartbeatRq rq;
        S2WS__deviceAGHeartbeatRs rs;
        testing::internal::CaptureStdout();
        EXPECT_NE(SoapExchange(m_s, p, HEARTBEAT, &rq, rs), SOAP_OK) << (p ? p : "(null)");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << (p ? p : "(null)");
    }
    EXPECT_EQ(m_sim.RequestCount(), 0u);

    // A port nobody listens on.
    const platform::testing::ClosedPort other;  // nothing listens there until the test ends
    const std::string closed = "http://127.0.0.1:" + std::to_string(other.Port()) + "/";
    S2WS__deviceAGHeartbeatRq rq;
    S2WS__deviceAGHeartbeatRs rs;
    EXPECT_EQ(SoapExchange(m_s, closed.c_str(), HEARTBEAT, &rq, rs), SOAP_TCP_ERROR);
}

TEST_F(SoapExchangeTest, UnusableTimeOutsAreReplacedAtSetUpAndAtEveryExchange) {
    testing::internal::CaptureStderr();
    // Zero and negative values are replaced by 1 s for connect and 2 s for send and receive, each
    // with a note on standard error. The set-up still returns 0.
    ASSERT_EQ(SoapClientSetup(m_s, 0, -5, 0), 0);
    const std::string note = testing::internal::GetCapturedStderr();
    EXPECT_NE(note.find("connect time-out 0 s is not usable, 1 s taken"), std::string::npos) << note;
    EXPECT_NE(note.find("send time-out -5 s is not usable, 2 s taken"), std::string::npos) << note;
    EXPECT_NE(note.find("receive time-out 0 s is not usable, 2 s taken"), std::string::npos) << note;
    EXPECT_EQ(m_s->connect_timeout, 1);
    EXPECT_EQ(m_s->send_timeout, 2);
    EXPECT_EQ(m_s->recv_timeout, 2);
    // The set-up also sets a transfer time-out of 4 s for this set of values.
    EXPECT_EQ(m_s->transfer_timeout, 4);
    // With MSG_NOSIGNAL, writing to a peer that has closed gives an error instead of a SIGPIPE.
    EXPECT_EQ(m_s->socket_flags, MSG_NOSIGNAL);
    EXPECT_EQ(m_s->recv_maxlength, SOAP_ANSWER_MAX);
    // The UTF-8 string mode keeps texts as their UTF-8 bytes, which the escaping round trip relies
    // on.
    EXPECT_TRUE(m_s->mode & SOAP_C_UTFSTRING);

    // Set back to 0 after set-up (as a proxy's reset() does): a stalled server still ends the call.
    m_s->connect_timeout = m_s->send_timeout = m_s->recv_timeout = m_s->transfer_timeout = 0;
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=600000"), 0);
    S2WS__deviceAGHeartbeatRs rs;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Heartbeat(&rs), SOAP_EOF);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("receive time-out 0 s"), std::string::npos);
    EXPECT_EQ(m_s->recv_timeout, 2);
}

TEST_F(SoapExchangeTest, AThousandAnswersAreReadAndReleased) {
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat",
                              "respCode=0001,respCodeMemo=m,expandAttribute=<key>k</key><value>v</value>|"
                              "fault=Server|respCode=0000"),
              0);
    int iOk = 0;
    // A thousand exchanges with a Release() after each. The answers run in script order and the
    // last one repeats: one good answer, one Server fault, then 998 good ones, which makes 999.
    for (int i = 0; i < 1000; ++i) {
        S2WS__deviceAGHeartbeatRs rs;
        if (Heartbeat(&rs) == SOAP_OK && rs.respCode) ++iOk;
        Release();
    }
    EXPECT_EQ(iOk, 999);
}

// No simulator here. CSoapAnswerFeed hands the given bytes to the context, and only the receive
// half of the exchange runs.
TEST(SoapExchangeRecv, TheReceiveHalfReadsAnHttpAnswerHandedOverByTheReceiveCallback) {
    const std::string env = Envelope(
        "<S2WS:deviceAGAuthResponse><q:respCode xmlns:q=\"urn:other\">0001</q:respCode><retryCnt>4</retryCnt>"
        "</S2WS:deviceAGAuthResponse>");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        EM_SOAP_READ_MODE eMode;
        int iResult;  // -100: any failure
        const char* respCode;
    };
    // Checked mode drops the foreign q:respCode but still reads retryCnt as 4. A Content-Length
    // longer than the 200 bytes supplied, or an HTTP 503 with no body, must fail.
    const Case cases[] = {
        {"with a length, blind", head + "Content-Length: " + std::to_string(env.size()) + "\r\n\r\n" + env,
         SOAP_READ_NS_BLIND, 0, "\"0001\""},
        {"with a length, checked", head + "Content-Length: " + std::to_string(env.size()) + "\r\n\r\n" + env,
         SOAP_READ_NS_CHECKED, 0, "(null)"},
        {"to the end of input", head + "Connection: close\r\n\r\n" + env, SOAP_READ_NS_BLIND, 0, "\"0001\""},
        {"cut short",
         head + "Content-Length: " + std::to_string(env.size()) + "\r\n\r\n" + env.substr(0, 200),
         SOAP_READ_NS_BLIND, -100, ""},
        {"an HTTP status without a body", "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n",
         SOAP_READ_NS_BLIND, -100, ""},
    };
    struct soap* s = soap_new();
    soap_set_namespaces(s, g_DeviceBizNamespaces);
    SoapClientSetup(s, 1, 1, 1);
    for (const Case& c : cases) {
        // With no send half run, each case starts the context and sets SOAP 1.1 itself.
        soap_begin(s);
        soap_set_version(s, 1);
        CSoapAnswerFeed feed(s, c.bytes);
        S2WS__deviceAGAuthRs rs;
        const int iRet = SoapExchangeRecv(s, Auth(c.eMode), rs);
        if (c.iResult == 0) {
            EXPECT_EQ(iRet, SOAP_OK) << c.name;
            EXPECT_EQ(Show(rs.respCode), c.respCode) << c.name;
            EXPECT_EQ(rs.retryCnt, 4) << c.name;
        } else {
            EXPECT_NE(iRet, SOAP_OK) << c.name;
        }
        // soap_destroy and soap_end free what each read allocated before the next case. soap_free
        // releases the context at the end.
        soap_destroy(s);
        soap_end(s);
    }
    soap_free(s);
}
