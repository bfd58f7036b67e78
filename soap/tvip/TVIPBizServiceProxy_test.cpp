// ITVIPBizServiceServiceSoapBindingProxy against the SOAP service simulator ("tvip") in-process on a
// free loopback port: what each of the sixteen operations sends and reads, one connection per call,
// the endpoint and the action, answers, faults and headers, what the proxy keeps between calls,
// reset() and copy().
#include "TVIPBizServiceProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

using CProxy = ITVIPBizServiceServiceSoapBindingProxy;

// An answer envelope (SOAP 1.2, or 1.1 when asked) declaring TvmBiz, with an optional header.
std::string TvipEnvelope(const std::string& strBody, int iVersion = 2, const std::string& strHeader = "") {
    // The version argument only chooses between two namespaces: 2 gives the SOAP 1.2 envelope and
    // any other value gives 1.1. The Header element is written only for a non-empty header text,
    // so the default gives an envelope with a Body alone.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
           (iVersion == 2 ? "http://www.w3.org/2003/05/soap-envelope"
                          : "http://schemas.xmlsoap.org/soap/envelope/") +
           "\" xmlns:TvmBiz=\"urn:quorvane:tvipbiz\">" +
           (strHeader.empty() ? std::string() : "<SOAP-ENV:Header>" + strHeader + "</SOAP-ENV:Header>") +
           "<SOAP-ENV:Body>" + strBody + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The answer element of an operation with that response code.
std::string Response(const std::string& strOp, const std::string& strRespCode) {
    // For example, Response("payOrder", "0001") gives
    // "<TvmBiz:payOrderResponse><respCode>0001</respCode></TvmBiz:payOrderResponse>", which is the
    // element the proxy expects back from payOrder.
    return "<TvmBiz:" + strOp + "Response><respCode>" + strRespCode + "</respCode></TvmBiz:" + strOp +
           "Response>";
}

// Turns a possibly null response code into comparable text, so an answer left without a code reads
// "(null)" in EXPECT_EQ instead of being dereferenced.
std::string Code(const std::string* p) { return p ? *p : "(null)"; }

// One operation: its short form and its full form, each with an empty request; the answer's
// response code.
struct TvipOperation {
    const char* name;
    std::function<int(CProxy&, std::string*)> short_form;
    std::function<int(CProxy&, const char*, const char*, std::string*)> full_form;
};

// TRq and TRs are deduced from both member pointers, so the two overloads must agree on their
// request and answer types. Each lambda builds its own default request and answer and copies the
// code out before returning, so nothing the proxy allocated is touched after the call.
template <class TRq, class TRs>
TvipOperation Operation(const char* name, int (CProxy::*pfnShort)(TRq*, TRs&),
                        int (CProxy::*pfnFull)(const char*, const char*, TRq*, TRs&)) {
    return {name,
            [=](CProxy& proxy, std::string* pstrCode) {
                TRq rq;
                TRs answer;
                const int iRet = (proxy.*pfnShort)(&rq, answer);
                *pstrCode = Code(answer.respCode);
                return iRet;
            },
            [=](CProxy& proxy, const char* pszEndpoint, const char* pszAction, std::string* pstrCode) {
                TRq rq;
                TRs answer;
                const int iRet = (proxy.*pfnFull)(pszEndpoint, pszAction, &rq, answer);
                *pstrCode = Code(answer.respCode);
                return iRet;
            }};
}

// The same name is passed twice, and the parameter types of Operation pick the overloads: the
// two-argument form for the first and the four-argument form for the second. #OP becomes the name
// the simulator's recorded operation is compared with.
#define TVIP_OPERATION_ROW(OP) Operation(#OP, &CProxy::OP, &CProxy::OP)

// The sixteen operations in the order of the proxy's virtual table.
std::vector<TvipOperation> Operations() {
    return {TVIP_OPERATION_ROW(generateTicketorder),      TVIP_OPERATION_ROW(orderExeFaultNotify),
            TVIP_OPERATION_ROW(notifyOrderStartExe),      TVIP_OPERATION_ROW(equipmentAuth),
            TVIP_OPERATION_ROW(getTicketPriceList),       TVIP_OPERATION_ROW(getCityCodeList),
            TVIP_OPERATION_ROW(orderExeResultNotify),     TVIP_OPERATION_ROW(getTicketPriceByStation),
            TVIP_OPERATION_ROW(getStationCodeList),       TVIP_OPERATION_ROW(fileNotify),
            TVIP_OPERATION_ROW(getBuySinlgeTicketMaxNum), TVIP_OPERATION_ROW(payOrder),
            TVIP_OPERATION_ROW(searchPayResult),          TVIP_OPERATION_ROW(equipmentHeartbeat),
            TVIP_OPERATION_ROW(getLineCodeList),          TVIP_OPERATION_ROW(outTicketAuth)};
}

class TvipProxyTest : public soaptest::CSimServiceTest {
  protected:
    TvipProxyTest() : CSimServiceTest("tvip") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // When the simulator could not start, no proxy is made; TearDown then resets an empty
        // pointer.
        if (HasFatalFailure()) return;
        m_pProxy.reset(NewProxy());
    }
    void TearDown() override {
        // The proxy is deleted before the base class tears the simulator down.
        m_pProxy.reset();
        CSimServiceTest::TearDown();
    }
    // A proxy as the service wrapper makes it: no modes, 1 s time-outs.
    static CProxy* NewProxy() {
        CProxy* p = new CProxy();
        // Three 1 s time-outs. The fault test's stall of 1500 ms exceeds the receive one, and the
        // copy test expects recv_timeout to be 1.
        SoapClientSetup(p, 1, 1, 1);
        return p;
    }
    // A payOrder call (full form when an endpoint is given, else short form).
    int Pay(TvmBiz__payOrderRs* pAnswer, const char* pszEndpoint = nullptr, CProxy* pProxy = nullptr) {
        CProxy& proxy = pProxy ? *pProxy : *m_pProxy;
        TvmBiz__payOrderRq rq;
        // The request points at the fixture's member, which outlives every call; its "P1" is the
        // orderNo expected in the request body.
        rq.orderNo = &m_strOrderNo;
        // With an endpoint, the full form is used with a null action. Without one, the short form
        // falls back on the endpoint kept by an earlier call, or on the default.
        return pszEndpoint ? proxy.payOrder(pszEndpoint, nullptr, &rq, *pAnswer)
                           : proxy.payOrder(&rq, *pAnswer);
    }
    std::vector<int> ConnectionNumbers() {
        std::vector<int> v;
        // These are the connection numbers of each request, in the order the simulator received
        // them.
        for (const ST_SOAP_SIM_REQUEST& r : m_sim.Requests()) v.push_back(r.iConnection);
        return v;
    }

    std::unique_ptr<CProxy> m_pProxy;
    std::string m_strOrderNo = "P1";
};

}  // namespace

TEST_F(TvipProxyTest, EachOperationSendsItsRequestAsTheBodyElementOnItsOwnConnection) {
    const std::vector<TvipOperation> ops = Operations();
    // Sixteen matches the operation pairs the proxy declares.
    ASSERT_EQ(ops.size(), 16u);
    // Set directly, so the very first short form reaches the simulator instead of the default
    // endpoint.
    m_pProxy->soap_endpoint = m_strUrl.c_str();
    std::vector<int> vExpected;
    for (const TvipOperation& op : ops) {
        const std::string name = op.name;
        std::string code;
        ASSERT_EQ(op.short_form(*m_pProxy, &code), SOAP_OK) << name;
        EXPECT_EQ(code, "0000") << name;
        const ST_SOAP_SIM_REQUEST r = Last();
        EXPECT_TRUE(r.bRead) << name;
        EXPECT_EQ(r.strOperation, name);
        EXPECT_EQ(r.iVersion, 2) << name;
        EXPECT_EQ(r.strPath, "/revavov/ws/TVIPBizServiceManagement") << name;
        // A null action still goes out, as an empty action parameter of the SOAP 1.2 content type.
        EXPECT_EQ(r.strContentType, "application/soap+xml; charset=utf-8; action=\"\"") << name;
        // Only the opening tag is compared, up to and including the first '>'. For payOrder that
        // is "<TvmBiz:payOrder xsi:type=\"TvmBiz:payOrderRq\">".
        EXPECT_EQ(Body(r.strBody).substr(0, Body(r.strBody).find('>') + 1),
                  "<TvmBiz:" + name + " xsi:type=\"TvmBiz:" + name + "Rq\">")
            << name;
        // Each call expects the next connection number, 1, 2, 3 and so on up to 32, because no
        // connection is reused.
        vExpected.push_back(static_cast<int>(vExpected.size()) + 1);

        // The full form: a caller's action goes out as it stands.
        ASSERT_EQ(op.full_form(*m_pProxy, nullptr, "urn:y", &code), SOAP_OK) << name;
        EXPECT_EQ(Last().strAction, "urn:y") << name;
        // The action changes only the transport, never the body.
        EXPECT_EQ(Last().strBody, r.strBody) << name;
        vExpected.push_back(static_cast<int>(vExpected.size()) + 1);
        m_pProxy->destroy();
    }
    // No keep-alive: every call its own connection.
    EXPECT_EQ(ConnectionNumbers(), vExpected);
    // Two calls for each of the 16 operations make 32 accepted connections.
    EXPECT_EQ(m_sim.Accepted(), 2 * ops.size());
    // The service closes its side once it has seen the proxy close: wait for that, do not race it.
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return m_sim.OpenConnections() == 0; }, platform::testing::kEventWaitMs))
        << m_sim.OpenConnections() << " connections still open";
}

TEST_F(TvipProxyTest, AGivenEndpointServesEveryLaterCallAndNoneGivesTheDefault) {
    TvmBiz__payOrderRs answer;
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    // Pointer equality: the proxy keeps the caller's pointer, not a copy of the text, so m_strUrl
    // must live as long as the proxy uses it.
    EXPECT_EQ(m_pProxy->soap_endpoint, m_strUrl.c_str());
    TvmBiz__getLineCodeListRq lines;
    TvmBiz__getLineCodeListRs linesAnswer;
    EXPECT_EQ(m_pProxy->getLineCodeList(&lines, linesAnswer), SOAP_OK);
    TvmBiz__getTicketPriceByStationRq price;
    TvmBiz__getTicketPriceByStationRs priceAnswer;
    EXPECT_EQ(m_pProxy->getTicketPriceByStation(&price, priceAnswer), SOAP_OK);
    // Both short forms reached the simulator, so the endpoint given to payOrder served them.
    ASSERT_EQ(m_sim.RequestCount(), 3u);
    EXPECT_EQ(m_sim.Requests()[1].strOperation, "getLineCodeList");
    EXPECT_EQ(m_sim.Requests()[2].strOperation, "getTicketPriceByStation");
    EXPECT_EQ(m_pProxy->soap_endpoint, m_strUrl.c_str());

    // A fresh proxy's short form: the default endpoint, kept.
    std::unique_ptr<CProxy> fresh(NewProxy());
    EXPECT_EQ(fresh->soap_endpoint, nullptr);
    // The result is ignored, because whatever listens on the default port decides it.
    const int iRet = Pay(&answer, nullptr, fresh.get());
    (void)iRet;  // whatever listens on that port, the endpoint is the default
    ASSERT_NE(fresh->soap_endpoint, nullptr);
    EXPECT_STREQ(fresh->soap_endpoint, "http://localhost:8580/revavov/ws/TVIPBizServiceManagement");
    // Still 3: the fresh proxy's call never reached the simulator.
    EXPECT_EQ(m_sim.RequestCount(), 3u);
}

TEST_F(TvipProxyTest, ARequestGoesOutWholeAndANullOneAsAnEmptyBody) {
    TvmBiz__payOrderRs answer;
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    // The amount was never set in the request and goes out as its default, 0.
    EXPECT_EQ(Body(Last().strBody),
              "<TvmBiz:payOrder xsi:type=\"TvmBiz:payOrderRq\"><orderNo>P1</orderNo><amount>0</amount>"
              "</TvmBiz:payOrder>");

    // With an empty body the call fails. The answer was reset before reading, so its code is null.
    EXPECT_NE(m_pProxy->payOrder(nullptr, answer), SOAP_OK);
    EXPECT_EQ(Body(Last().strBody), "");
    EXPECT_EQ(answer.respCode, nullptr);
}

TEST_F(TvipProxyTest, AnswersAreReadInEitherEnvelopeAndFailuresLeaveTheDefaults) {
    const std::string fault12 = TvipEnvelope(
        "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value></SOAP-ENV:Code>"
        "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">boom</SOAP-ENV:Text></SOAP-ENV:Reason>"
        "<SOAP-ENV:Detail><why>order unknown</why></SOAP-ENV:Detail></SOAP-ENV:Fault>");
    struct Case {
        const char* name;
        std::string script;
        bool bOk;
        std::string code;  // the answer's response code
    };
    // The payOrder answer fails because the element's local name does not match
    // searchPayResultResponse. The stall of 1500 ms outlasts the 1 s receive time-out.
    const Case cases[] = {
        {"SOAP 1.2", Raw(TvipEnvelope(Response("searchPayResult", "0012"))), true, "0012"},
        {"SOAP 1.1", Raw(TvipEnvelope(Response("searchPayResult", "0011"), 1)), true, "0011"},
        {"a payOrder answer", Raw(TvipEnvelope(Response("payOrder", "0001"))), false, "(null)"},
        {"SOAP 1.2 fault", Raw(fault12), false, "(null)"},
        {"HTTP 500 without body", "status=500", false, "(null)"},
        {"malformed", "malformed", false, "(null)"},
        {"a stall beyond the receive time-out", "respCode=LATE,stall=1500", false, "(null)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("searchPayResult", c.script), 0) << c.name;
        TvmBiz__searchPayResultRq rq;
        TvmBiz__searchPayResultRs answer;
        std::string memo = "kept";
        // Non-default values that only a reset can clear, so each case proves the answer was reset
        // even when the call failed.
        answer.respCodeMemo = &memo;
        answer.amount = 9;
        const int iRet = m_pProxy->searchPayResult(m_strUrl.c_str(), nullptr, &rq, answer);
        EXPECT_EQ(iRet == SOAP_OK, c.bOk) << c.name << " " << iRet;
        // The return value and the context's error field agree in every case.
        EXPECT_EQ(m_pProxy->error, iRet) << c.name;
        EXPECT_EQ(Code(answer.respCode), c.code) << c.name;
        // The answer was reset before it was read.
        EXPECT_EQ(answer.respCodeMemo, nullptr) << c.name;
        EXPECT_EQ(answer.amount, 0) << c.name;
        m_pProxy->destroy();
    }

    ASSERT_EQ(m_sim.SetScript("searchPayResult", Raw(fault12)), 0);
    TvmBiz__searchPayResultRq rq;
    TvmBiz__searchPayResultRs answer;
    // The SOAP 1.2 Receiver code comes back as a server fault.
    EXPECT_EQ(m_pProxy->searchPayResult(&rq, answer), SOAP_SVR_FAULT);
    ASSERT_NE(m_pProxy->soap_fault(), nullptr);
    ASSERT_NE(m_pProxy->soap_fault_string(), nullptr);
    EXPECT_STREQ(m_pProxy->soap_fault_string(), "boom");
    ASSERT_NE(m_pProxy->soap_fault_detail(), nullptr);
    // The detail reads as the raw XML of the Detail element's children.
    EXPECT_STREQ(m_pProxy->soap_fault_detail(), "<why>order unknown</why>");
    char buf[512];
    // The formatted text is written into the caller's buffer, and that buffer is returned.
    EXPECT_EQ(m_pProxy->soap_sprint_fault(buf, sizeof buf), buf);
    EXPECT_NE(std::string(buf).find("boom"), std::string::npos) << buf;
    std::ostringstream os;
    m_pProxy->soap_stream_fault(os);
    EXPECT_NE(os.str().find("boom"), std::string::npos) << os.str();
}

TEST_F(TvipProxyTest, ACallThatCannotConnectLeavesTheAnswerAsItWas) {
    ASSERT_EQ(m_sim.SetScript("payOrder", "respCode=0001,orderToken=T"), 0);
    TvmBiz__payOrderRs answer;
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    // This pointer is kept so the failed call can be shown to leave the answer's members
    // untouched.
    const std::string* const pToken = answer.orderToken;
    ASSERT_NE(pToken, nullptr);

    const platform::testing::ClosedPort other;  // nothing listens there until the test ends
    const std::string closed = "http://127.0.0.1:" + std::to_string(other.Port()) + "/";
    // The connection fails before anything is read, so unlike the failures above the answer is not
    // reset.
    EXPECT_EQ(Pay(&answer, closed.c_str()), SOAP_TCP_ERROR);
    EXPECT_EQ(answer.orderToken, pToken);
    EXPECT_EQ(Code(answer.respCode), "0001");
    // The unreachable endpoint is kept anyway, so later short forms would go there too.
    EXPECT_EQ(m_pProxy->soap_endpoint, closed.c_str());
}

TEST_F(TvipProxyTest, AnAnswerHeaderMakesTheNextRequestCarryAnEmptyOneUntilDropped) {
    const std::string withHeader =
        Raw(TvipEnvelope(Response("payOrder", "0001"), 2, "<h:entry xmlns:h=\"urn:h\">x</h:entry>"));
    auto LastHasHeader = [&] {
        // Looks for an empty Header element directly before the Body.
        return Last().strBody.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>") != std::string::npos;
    };
    TvmBiz__payOrderRs answer;

    ASSERT_EQ(m_sim.SetScript("payOrder", withHeader), 0);
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    // A proxy that has read no header sends no Header element.
    EXPECT_EQ(Last().strBody.find("Header"), std::string::npos);
    EXPECT_NE(m_pProxy->soap_header(), nullptr);
    // After an answer carrying a header, the next request carries an empty Header element.
    ASSERT_EQ(Pay(&answer), SOAP_OK);
    EXPECT_TRUE(LastHasHeader()) << Last().strBody;

    m_pProxy->soap_noheader();
    EXPECT_EQ(m_pProxy->soap_header(), nullptr);
    ASSERT_EQ(m_sim.SetScript("payOrder", "respCode=0002"), 0);
    ASSERT_EQ(Pay(&answer), SOAP_OK);
    EXPECT_FALSE(LastHasHeader()) << Last().strBody;

    // A '|' separates scripted answers, served one per call in order: first the one with a header,
    // then respCode=0003.
    ASSERT_EQ(m_sim.SetScript("payOrder", withHeader + "|respCode=0003"), 0);
    ASSERT_EQ(Pay(&answer), SOAP_OK);
    // Dropping the header read with the previous answer means the next request goes without one.
    m_pProxy->destroy();
    EXPECT_EQ(m_pProxy->soap_header(), nullptr);
    ASSERT_EQ(Pay(&answer), SOAP_OK);
    EXPECT_FALSE(LastHasHeader()) << Last().strBody;
    EXPECT_EQ(Code(answer.respCode), "0003");

    // An entry the proxy must understand fails the call before the body is read.
    ASSERT_EQ(
        m_sim.SetScript(
            "payOrder",
            Raw(TvipEnvelope(Response("payOrder", "0004"), 2,
                             "<h:entry xmlns:h=\"urn:h\" SOAP-ENV:mustUnderstand=\"true\">x</h:entry>"))),
        0);
    // The header entry fails the call. The body is never read, so the reset answer keeps a null
    // code.
    EXPECT_EQ(Pay(&answer), SOAP_MUSTUNDERSTAND);
    EXPECT_EQ(answer.respCode, nullptr);
}

TEST_F(TvipProxyTest, TextsOfOneCallOutliveTheNextAndDestroyReleasesThem) {
    ASSERT_EQ(m_sim.SetScript("getTicketPriceList",
                              Raw(TvipEnvelope("<TvmBiz:getTicketPriceListResponse><respCode>0001</respCode>"
                                               "<ticketPriceList><singleTicketFixedPrice>200"
                                               "</singleTicketFixedPrice></ticketPriceList>"
                                               "</TvmBiz:getTicketPriceListResponse>")) +
                                  "|respCode=0002"),
              0);
    TvmBiz__getTicketPriceListRq rq;
    TvmBiz__getTicketPriceListRs first, second;
    ASSERT_EQ(m_pProxy->getTicketPriceList(m_strUrl.c_str(), nullptr, &rq, first), SOAP_OK);
    ASSERT_EQ(m_pProxy->getTicketPriceList(&rq, second), SOAP_OK);
    // The first answer is still readable after the second call, because the proxy's memory holds
    // both until destroy().
    ASSERT_EQ(first.ticketPriceList.size(), 1u);
    ASSERT_NE(first.ticketPriceList[0], nullptr);
    EXPECT_EQ(first.ticketPriceList[0]->singleTicketFixedPrice, 200);
    EXPECT_EQ(Code(first.respCode), "0001");
    EXPECT_EQ(Code(second.respCode), "0002");
    EXPECT_TRUE(second.ticketPriceList.empty());

    m_pProxy->destroy();
    // Nothing the context allocated is left.
    EXPECT_EQ(m_pProxy->clist, nullptr);
    EXPECT_EQ(m_pProxy->alist, nullptr);
    first = TvmBiz__getTicketPriceListRs();  // what it pointed to went with destroy()
    // The proxy goes on.
    ASSERT_EQ(m_pProxy->getTicketPriceList(&rq, first), SOAP_OK);
    // A third call still gets "0002": calls beyond the script's entries get its last one.
    EXPECT_EQ(Code(first.respCode), "0002");
}

namespace {

// Records the virtual calls that reset() and the short forms make.
class CRecordingProxy : public CProxy {
  public:
    // Logs the call, then forwards it, so reset()'s order of virtual calls can be checked.
    void destroy() override {
        m_vCalls.push_back("destroy");
        CProxy::destroy();
    }
    void ITVIPBizServiceServiceSoapBindingProxy_init(soap_mode imode, soap_mode omode) override {
        m_vCalls.push_back("init(" + std::to_string(imode) + "," + std::to_string(omode) + ")");
        CProxy::ITVIPBizServiceServiceSoapBindingProxy_init(imode, omode);
    }
    // Returns 7 without any exchange, so a short form reaching this override through the virtual
    // table shows as that value.
    int getCityCodeList(const char* endpoint, const char* soap_action, TvmBiz__getCityCodeListRq*,
                        TvmBiz__getCityCodeListRs&) override {
        m_vCalls.push_back(std::string("getCityCodeList ") + (endpoint ? endpoint : "(null)") + " " +
                           (soap_action ? soap_action : "(null)"));
        return 7;
    }
    using CProxy::getCityCodeList;
    std::vector<std::string> m_vCalls;
};

}  // namespace

TEST_F(TvipProxyTest, ConstructionAndResetGiveAContextWithoutModesUnderTheTvipTable) {
    {
        CProxy fresh;
        EXPECT_EQ(fresh.imode, 0);
        EXPECT_EQ(fresh.omode, 0);
        EXPECT_EQ(fresh.soap_endpoint, nullptr);
        // Compares the table's address, not its contents.
        EXPECT_EQ(fresh.namespaces, g_TvipBizNamespaces);
        // From a context: its settings, no init.
        fresh.recv_timeout = 4;
        // The cast picks the constructor taking a soap context, which copies its settings without
        // init.
        CProxy fromContext(*static_cast<const struct soap*>(&fresh));
        EXPECT_EQ(fromContext.recv_timeout, 4);
        EXPECT_EQ(fromContext.namespaces, g_TvipBizNamespaces);
        EXPECT_EQ(fromContext.soap_endpoint, nullptr);
    }

    TvmBiz__payOrderRs answer;
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    m_pProxy->reset();
    EXPECT_EQ(m_pProxy->soap_endpoint, nullptr);
    EXPECT_EQ(m_pProxy->imode, 0);
    EXPECT_EQ(m_pProxy->omode, 0);
    EXPECT_EQ(m_pProxy->mode, 0);
    // The time-out set to 1 by SoapClientSetup is back to the runtime's default of 0.
    EXPECT_EQ(m_pProxy->recv_timeout, 0);
    EXPECT_EQ(m_pProxy->namespaces, g_TvipBizNamespaces);
    answer = TvmBiz__payOrderRs();  // what it pointed to went with reset()
    ASSERT_EQ(m_sim.SetScript("payOrder", "respCode=0005"), 0);
    // Whatever the reset context writes to stderr during this call is captured and discarded.
    testing::internal::CaptureStderr();
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Code(answer.respCode), "0005");

    // init sets the input and output modes, not the working mode, and puts the TVIP table back.
    m_pProxy->soap_endpoint = m_strUrl.c_str();
    // Saved so init can be shown to leave the working mode as it was.
    const soap_mode iMode = m_pProxy->mode;
    m_pProxy->ITVIPBizServiceServiceSoapBindingProxy_init(SOAP_IO_KEEPALIVE, SOAP_IO_CHUNK);
    EXPECT_EQ(m_pProxy->imode, SOAP_IO_KEEPALIVE);
    EXPECT_EQ(m_pProxy->omode, SOAP_IO_CHUNK);
    EXPECT_EQ(m_pProxy->mode, iMode);
    EXPECT_EQ(m_pProxy->soap_endpoint, nullptr);

    // Through the virtual table: destroy, then init(0, 0).
    CRecordingProxy recording;
    // Cleared so that only the calls made by reset() count.
    recording.m_vCalls.clear();
    recording.reset();
    EXPECT_EQ(recording.m_vCalls, (std::vector<std::string>{"destroy", "init(0,0)"}));
    // A short form is its full form with neither endpoint nor action.
    recording.m_vCalls.clear();
    TvmBiz__getCityCodeListRq rq;
    TvmBiz__getCityCodeListRs cities;
    // Getting 7 shows the short form dispatched to the overridden full form.
    EXPECT_EQ(recording.getCityCodeList(&rq, cities), 7);
    EXPECT_EQ(recording.m_vCalls, (std::vector<std::string>{"getCityCodeList (null) (null)"}));
}

TEST_F(TvipProxyTest, ACopyHasTheSettingsAndNoEndpointAndCallsOnItsOwn) {
    // One answer per call, in order: the original's first call, the copy's call, then the
    // original's second.
    ASSERT_EQ(m_sim.SetScript("payOrder", "respCode=0001|respCode=0002|respCode=0003"), 0);
    TvmBiz__payOrderRs answer;
    ASSERT_EQ(Pay(&answer, m_strUrl.c_str()), SOAP_OK);
    std::unique_ptr<CProxy> copy(m_pProxy->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->soap_endpoint, nullptr);
    EXPECT_EQ(copy->recv_timeout, 1);
    EXPECT_EQ(copy->namespaces, g_TvipBizNamespaces);
    EXPECT_EQ(copy->soap_header(), nullptr);
    EXPECT_EQ(copy->socket, SOAP_INVALID_SOCKET);
    TvmBiz__payOrderRs copyAnswer;
    // The copy has no endpoint, so one is given.
    ASSERT_EQ(Pay(&copyAnswer, m_strUrl.c_str(), copy.get()), SOAP_OK);
    EXPECT_EQ(Code(copyAnswer.respCode), "0002");
    // Deleting the copy leaves the original's answer alone, since that memory belongs to the
    // original's context.
    copy.reset();

    // The original's answer is as it was, and it goes on.
    EXPECT_EQ(Code(answer.respCode), "0001");
    ASSERT_EQ(Pay(&answer), SOAP_OK);
    EXPECT_EQ(Code(answer.respCode), "0003");
    // Both proxies share one numbering of connections on the simulator, each call its own.
    EXPECT_EQ(ConnectionNumbers(), (std::vector<int>{1, 2, 3}));
}
