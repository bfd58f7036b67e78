// CTVIPBizProcDoDarov against the SOAP service simulator ("sle") in-process on a free loopback
// port: construction, what each operation sends, how answers become records, number texts, the
// response texts, failures, and memory over many calls.
#include "TVIPBizProcDoDarov.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

// Casts away const so string literals fit the records' char* fields; nothing in these tests writes
// through such a pointer.
char* T(const char* psz) { return const_cast<char*>(psz); }

// Quotes a text and prints (null) for a null pointer, so an expectation can tell an absent field
// from an empty one: "" against (null).
std::string Show(const char* psz) { return psz ? "\"" + std::string(psz) + "\"" : "(null)"; }

// A verification answer record as shown in expectations (the attribute array too).
std::string Show(const StAGMIORerificationRes& r) {
    // Puts every field of the record on one line in a fixed order that the expected strings of the
    // answer tests must match; numbers go through std::to_string, so a zeroed record shows price=0
    // num=0.
    std::string s = "code=" + Show(r.szRespCode) + " memo=" + Show(r.szRespCodeMemo) +
                    " count=" + std::to_string(r.iExpandAttrCount) + " [";
    // Stops on a null array even when the count is positive, so a record with a count but no array
    // is never dereferenced.
    for (int i = 0; i < r.iExpandAttrCount && r.pstTVIPExpandAttr; ++i)
        s += Show(r.pstTVIPExpandAttr[i].szKey) + "=" + Show(r.pstTVIPExpandAttr[i].szValue) + ";";
    return s + "] order=" + Show(r.szOrderNo) + " msisdn=" + Show(r.userMsisdn) +
           " pickup=" + Show(r.pickupStationCode) + " getOff=" + Show(r.getOffStationCode) +
           " price=" + std::to_string(r.singleTicketPrice) + " num=" + std::to_string(r.singleTicketNum) +
           " type=" + Show(r.singleTicketType) + " door=" + Show(r.openDoorFlag) +
           " mode=" + Show(r.operationMode);
}

// The request the cloud gate service makes for a metro order QR code.
StAGMIOVerificationReq GateRequest() {
    // Zero-initialised, so every field not set below, including the attribute count and array, is
    // 0 or null; the default expected body, with no expandAttribute element, relies on that.
    StAGMIOVerificationReq rq = {};
    rq.szReqSysDate = T("20261212101500");
    rq.szOperationCode = T("S1_010");
    rq.szCityCode = T("020");
    rq.szDeviceId = T("0312A01");
    rq.szChannelType = T("00");
    rq.szOrderNo = T("ORD1");
    rq.szOrderToken = T("TOK1");
    rq.entryExitFlag = T("01");
    return rq;
}

// The element of one request text ("tempuri:name"; an empty one closes itself).
std::string El(const std::string& strName, const std::string& strText) {
    // An empty text gives the self-closing form that the request is expected to carry, e.g.
    // El("orderToken", "") is <tempuri:orderToken/>, while a null field gives no element at all.
    if (strText.empty()) return "<tempuri:" + strName + "/>";
    return "<tempuri:" + strName + ">" + strText + "</tempuri:" + strName + ">";
}

// The five base members in the order they go out; every expected body below starts with them
// unless a case removes one.
const std::string GATE_COMMON = El("reqSysDate", "20261212101500") + El("operationCode", "S1_010") +
                                El("cityCode", "020") + El("deviceId", "0312A01") + El("channelType", "00");

// The body of a request message in its body element.
std::string RequestBody(const std::string& strOp, const std::string& strMember, const std::string& strType,
                        const std::string& strInside) {
    // One operation element around one member element that names its type with xsi:type, e.g.
    // RequestBody("S1_009", "heartBeatReq", "HeartBeatReq", GATE_COMMON) is the whole expected
    // heartbeat body.
    return "<tempuri:" + strOp + "><tempuri:" + strMember + " xsi:type=\"tempuri:" + strType + "\">" +
           strInside + "</tempuri:" + strMember + "></tempuri:" + strOp + ">";
}

std::string SleAnswer(const std::string& strInside) {
    // Wraps the body in a full answer envelope that declares the tempuri namespace, and passes it
    // through Raw so it can stand in a script where the key=value form would otherwise go.
    return Raw(soaptest::AnswerEnvelope(strInside, " xmlns:tempuri=\"http://tempuri.org/\"", false));
}

// A SOAP 1.2 fault whose reason text "boom" is what the failure tests look for on standard error.
const char* const FAULT_BOOM =
    "<e:Fault><e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Reason><e:Text xml:lang=\"en\">boom</e:Text>"
    "</e:Reason></e:Fault>";

// The base part runs the simulator for the "sle" service and provides m_sim, m_strUrl, Last and
// LastBody to every test.
class DoDarovTest : public soaptest::CSimServiceTest {
  protected:
    DoDarovTest() : CSimServiceTest("sle") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // Builds no object when the base setup failed fatally.
        if (HasFatalFailure()) return;
        // Connect, send and receive time-outs of 5 each, with the last constructor flag false.
        m_pProc.reset(New(m_strUrl.c_str(), 5, 5, 5));
    }
    void TearDown() override {
        // The object goes before the base part tears the simulator down.
        m_pProc.reset();
        CSimServiceTest::TearDown();
    }
    // An object as the cloud gate service makes it; its construction lines are swallowed.
    static CTVIPBizProcDoDarov* New(const char* pszUrl, int iConnect, int iSend, int iRecv) {
        // The constructor prints the URL and a bOpenSSL line; the capture keeps that out of the
        // test output and the text is dropped.
        testing::internal::CaptureStdout();
        CTVIPBizProcDoDarov* p = new CTVIPBizProcDoDarov(pszUrl, iConnect, iSend, iRecv, false);
        testing::internal::GetCapturedStdout();
        return p;
    }
    // A verification with the gate's request into a zeroed record, shown; the array is released.
    int Verify(std::string* pstrShown, CTVIPBizProcDoDarov* pProc = nullptr) {
        // A zeroed record, so fields the answer does not carry show as (null) or 0 in the shown
        // text.
        StAGMIORerificationRes rs = {};
        const int iRet = (pProc ? pProc : m_pProc.get())->AGMIOVerification(GateRequest(), &rs);
        if (pstrShown) *pstrShown = Show(rs);
        // Each call that fills attributes leaves an array the caller frees with delete[]; its key
        // and value texts are not freed here, since they stay readable only until the next call on
        // the object.
        delete[] rs.pstTVIPExpandAttr;
        return iRet;
    }

    std::unique_ptr<CTVIPBizProcDoDarov> m_pProc;
};

}  // namespace

TEST_F(DoDarovTest, ConstructionPrintsItsLinesAndSetsTheProxyUp) {
    testing::internal::CaptureStdout();
    std::unique_ptr<CTVIPBizProcDoDarov> first(new CTVIPBizProcDoDarov(m_strUrl.c_str(), 3, 4, 6, false));
    // The expected output is the URL, a newline, then bOpenSSL::::0, whose last digit follows the
    // constructor's final flag.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), m_strUrl + "\nbOpenSSL::::0\n");
    SLEWebServiceSoapProxy* pProxy = first->m_pSleProxy;
    ASSERT_NE(pProxy, nullptr);
    // Compares pointers, not contents: the proxy keeps the caller's text itself, so that text must
    // outlive the object.
    EXPECT_EQ(pProxy->soap_endpoint, m_strUrl.c_str());  // the caller's text itself
    EXPECT_EQ(pProxy->connect_timeout, 3);
    EXPECT_EQ(pProxy->send_timeout, 4);
    EXPECT_EQ(pProxy->recv_timeout, 6);
    // Each of the three mode fields has UTF-8 strings on and strict, nil and notype output off.
    for (const soap_mode m : {pProxy->mode, pProxy->imode, pProxy->omode}) {
        EXPECT_EQ(m & SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
        EXPECT_EQ(m & (SOAP_XML_STRICT | SOAP_XML_NIL | SOAP_XML_NOTYPE), 0);
    }
    // Keep-alive on input and output is what lets the two calls below share one accepted
    // connection.
    EXPECT_EQ(pProxy->imode & SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
    EXPECT_EQ(pProxy->omode & SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);

    // Keep-alive: the calls of one object share one connection.
    std::string shown;
    ASSERT_EQ(Verify(&shown, first.get()), 0);
    ASSERT_EQ(Verify(&shown, first.get()), 0);
    // Two calls and exactly one connection accepted by the simulator.
    EXPECT_EQ(m_sim.Accepted(), 1u);

    // Of two objects, the second works after the first is deleted; TLS is the base part's only.
    testing::internal::CaptureStdout();
    // The flag true changes only the printed digit; the URL is still plain http and the call below
    // succeeds.
    std::unique_ptr<CTVIPBizProcDoDarov> second(new CTVIPBizProcDoDarov(m_strUrl.c_str(), 3, 4, 6, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), m_strUrl + "\nbOpenSSL::::1\n");
    // Deleting the first object before using the second shows the second does not depend on
    // anything the first one holds.
    first.reset();
    ASSERT_EQ(Verify(&shown, second.get()), 0);
    EXPECT_EQ(shown.substr(0, 11), "code=\"0000\"");
    // application/soap+xml is the SOAP 1.2 content type, so the SLE proxy speaks 1.2.
    EXPECT_EQ(Last().strContentType.find("application/soap+xml"), 0u);

    // No URL: an empty line, and the proxy's default endpoint at the first call.
    testing::internal::CaptureStdout();
    // With a null URL the first printed line is empty and the proxy's endpoint stays null.
    std::unique_ptr<CTVIPBizProcDoDarov> none(new CTVIPBizProcDoDarov(nullptr, 1, 1, 1, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nbOpenSSL::::0\n");
    EXPECT_EQ(none->m_pSleProxy->soap_endpoint, nullptr);
}

TEST_F(DoDarovTest, TheFactoryMakesBothClasses) {
    CTVIPBizProcFactory& factory = CTVIPBizProcFactory::Instance();
    for (const char* name : {"CTVIPBizProc", "CTVIPBizProcDoDarov"}) {
        testing::internal::CaptureStdout();
        // &m_strUrl[0] gives the non-const char* the factory takes, and the timeouts 1, 2 and 3
        // are passed to either class.
        std::unique_ptr<CTVIPBizProc> p(factory.CreateObject(name, &m_strUrl[0], 1, 2, 3, false));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), m_strUrl + "\nbOpenSSL::::0\n") << name;
        ASSERT_NE(p, nullptr) << name;
        const bool bMetro = std::string(name) == "CTVIPBizProcDoDarov";
        // Only the metro name yields an object of the derived class; the other name yields the
        // base TVIP object.
        EXPECT_EQ(dynamic_cast<CTVIPBizProcDoDarov*>(p.get()) != nullptr, bMetro) << name;
        // Through the interface, the metro object sends the SLE heartbeat; the TVIP object its own
        // operation, which the SLE service does not know.
        StTVIPBaseRes rs = {};
        // The base object's call fails against the SLE simulator and reports on standard error,
        // which the capture silences; it returns 1 while the metro object returns 0.
        testing::internal::CaptureStderr();
        EXPECT_EQ(p->equipmentHeartbeat(StTVIPBaseReq{}, &rs), bMetro ? 0 : 1) << name;
        testing::internal::GetCapturedStderr();
        delete[] rs.pstTVIPExpandAttr;
        // Either object sends exactly one request; the operation name shows which proxy sent it.
        ASSERT_EQ(m_sim.RequestCount(), 1u) << name;
        EXPECT_EQ(Last().strOperation, bMetro ? "S1_009" : "equipmentHeartbeat") << name;
        // Cleared so the second pass counts its own request from zero.
        m_sim.ClearRequests();
    }
}

TEST_F(DoDarovTest, AVerificationSendsTheRecordInOrder) {
    StAGMIOVerificationReq rq = GateRequest();
    StAGMIORerificationRes rs = {};
    ASSERT_EQ(m_pProc->AGMIOVerification(rq, &rs), 0);
    EXPECT_EQ(Last().strOperation, "S1_010");
    EXPECT_TRUE(Last().bRead);
    // Expected order: the base members, then orderNo, orderToken and entryExitFlag.
    EXPECT_EQ(LastBody(), RequestBody("S1_010", "agmIOVerificationReq", "AGMIOVerificationReq",
                                      GATE_COMMON + El("orderNo", "ORD1") + El("orderToken", "TOK1") +
                                          El("entryExitFlag", "01")));

    struct Case {
        const char* name;
        std::function<void(StAGMIOVerificationReq*)> change;
        std::string inside;  // the message's content
    };
    // The third entry has a null value, used by the case that sends it alone.
    StTVIPExpandAttr attrs[] = {{T("a"), T("x")}, {T("b"), T("y")}, {T("c"), nullptr}};
    const Case cases[] = {
        {"no channel", [](StAGMIOVerificationReq* p) { p->szChannelType = nullptr; },
         El("reqSysDate", "20261212101500") + El("operationCode", "S1_010") + El("cityCode", "020") +
             El("deviceId", "0312A01") + El("orderNo", "ORD1") + El("orderToken", "TOK1") +
             El("entryExitFlag", "01")},
        {"attributes: the values only",
         [&](StAGMIOVerificationReq* p) {
             // Keys "a" and "b" never go out; each attribute becomes one <string> element holding
             // its value, placed between the base members and orderNo.
             p->iExpandAttrCount = 2;
             p->pstTVIPExpandAttr = attrs;
         },
         GATE_COMMON + El("expandAttribute", El("string", "x") + El("string", "y")) + El("orderNo", "ORD1") +
             El("orderToken", "TOK1") + El("entryExitFlag", "01")},
        {"a null value goes as an empty text",
         [&](StAGMIOVerificationReq* p) {
             p->iExpandAttrCount = 1;
             // attrs + 2 gives a one-element array holding only the {c, null} entry.
             p->pstTVIPExpandAttr = attrs + 2;
         },
         GATE_COMMON + El("expandAttribute", El("string", "")) + El("orderNo", "ORD1") +
             El("orderToken", "TOK1") + El("entryExitFlag", "01")},
        {"count 0", [&](StAGMIOVerificationReq* p) { p->pstTVIPExpandAttr = attrs; },
         GATE_COMMON + El("orderNo", "ORD1") + El("orderToken", "TOK1") + El("entryExitFlag", "01")},
        {"negative count",
         [&](StAGMIOVerificationReq* p) {
             // A negative count sends no attributes, just like 0.
             p->iExpandAttrCount = -1;
             p->pstTVIPExpandAttr = attrs;
         },
         GATE_COMMON + El("orderNo", "ORD1") + El("orderToken", "TOK1") + El("entryExitFlag", "01")},
        {"a count without an array", [](StAGMIOVerificationReq* p) { p->iExpandAttrCount = 3; },
         GATE_COMMON + El("orderNo", "ORD1") + El("orderToken", "TOK1") + El("entryExitFlag", "01")},
        {"nothing given", [](StAGMIOVerificationReq* p) { *p = StAGMIOVerificationReq{}; }, ""},
        {"texts as they stand",
         [](StAGMIOVerificationReq* p) {
             *p = StAGMIOVerificationReq{};
             // <, & and > go out as entities and the non-ASCII text goes out unchanged in UTF-8.
             p->szOrderNo = T("订单<&>");
             // An empty token still sends an element, unlike the null fields of this case, which
             // send none.
             p->szOrderToken = T("");
         },
         El("orderNo", "订单&lt;&amp;&gt;") + El("orderToken", "")},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh gate request so a change from one case does not carry into
        // the next.
        rq = GateRequest();
        c.change(&rq);
        // Reset before each call because the call may write into the record.
        rs = {};
        ASSERT_EQ(m_pProc->AGMIOVerification(rq, &rs), 0) << c.name;
        EXPECT_EQ(LastBody(), RequestBody("S1_010", "agmIOVerificationReq", "AGMIOVerificationReq", c.inside))
            << c.name;
    }
}

TEST_F(DoDarovTest, AVerificationAnswerBecomesTheRecord) {
    struct Case {
        const char* name;
        std::string script;
        std::string shown;  // the record after a call into a zeroed one
    };
    // The cases show that the answer's orderNo is not copied into the record, that an attribute's
    // key and value are the same text, that an empty code is "" rather than null, and that an
    // answer with no result element leaves a zeroed record and still returns 0.
    const Case cases[] = {
        {"every field",
         "respCode=0007,respCodeMemo=订单未支付,expandAttribute=<string>x</string><string>y</"
         "string>,orderNo=ORD1,"
         "userMsisdn=13800000000,pickupStationCode=0312,getOffStationCode=0405,singleTicketPrice=300,"
         "singleTicketNum=1,singleTicketType=01,openDoorFlag=00,operationMode=2",
         "code=\"0007\" memo=\"订单未支付\" count=2 [\"x\"=\"x\";\"y\"=\"y\";] order=(null) "
         "msisdn=\"13800000000\" "
         "pickup=\"0312\" getOff=\"0405\" price=300 num=1 type=\"01\" door=\"00\" mode=\"2\""},
        {"only a code", "respCode=0000",
         "code=\"0000\" memo=(null) count=0 [] order=(null) msisdn=(null) pickup=(null) getOff=(null) "
         "price=0 num=0 "
         "type=(null) door=(null) mode=(null)"},
        {"empty texts", "respCode=,openDoorFlag=",
         "code=\"\" memo=(null) count=0 [] order=(null) msisdn=(null) pickup=(null) getOff=(null) price=0 "
         "num=0 "
         "type=(null) door=\"\" mode=(null)"},
        {"no result", SleAnswer("<tempuri:S1_010Response/>"),
         "code=(null) memo=(null) count=0 [] order=(null) msisdn=(null) pickup=(null) getOff=(null) price=0 "
         "num=0 "
         "type=(null) door=(null) mode=(null)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("S1_010", c.script), 0) << c.name;
        std::string shown;
        ASSERT_EQ(Verify(&shown), 0) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }

    // Key and value of an attribute are one text; absent elements, and an absent or empty list,
    // leave what the caller put there.
    StTVIPExpandAttr callerAttr = {T("k"), T("v")};
    // The first script has no expandAttribute element, the second an empty one; both must leave
    // the caller's array and count in place.
    for (const char* script : {"respCode=0000", "respCode=0000,expandAttribute="}) {
        ASSERT_EQ(m_sim.SetScript("S1_010", script), 0);
        StAGMIORerificationRes rs = {};
        // Preset fields the answers do not carry, to prove the call leaves absent fields as they
        // were rather than clearing them.
        rs.szOrderNo = T("mine");
        rs.singleTicketPrice = 77;
        rs.singleTicketNum = 5;
        rs.openDoorFlag = T("keep");
        rs.iExpandAttrCount = 1;
        rs.pstTVIPExpandAttr = &callerAttr;
        ASSERT_EQ(m_pProc->AGMIOVerification(GateRequest(), &rs), 0) << script;
        EXPECT_EQ(
            Show(rs),
            "code=\"0000\" memo=(null) count=1 [\"k\"=\"v\";] order=\"mine\" msisdn=(null) pickup=(null) "
            "getOff=(null) price=77 num=5 type=(null) door=\"keep\" mode=(null)")
            << script;
        // The same pointer, not a copy: the caller's array is kept.
        EXPECT_EQ(rs.pstTVIPExpandAttr, &callerAttr) << script;
    }
    // The answer's orderNo matches the request's ORD1, so the call succeeds, yet the record's
    // orderNo stays "mine".
    ASSERT_EQ(m_sim.SetScript("S1_010", "orderNo=ORD1,expandAttribute=<string>x</string><string>y</string>"),
              0);
    StAGMIORerificationRes rs = {};
    rs.szOrderNo = T("mine");
    ASSERT_EQ(m_pProc->AGMIOVerification(GateRequest(), &rs), 0);
    EXPECT_STREQ(rs.szOrderNo, "mine");
    ASSERT_EQ(rs.iExpandAttrCount, 2);
    // Key and value are one pointer, not two equal texts.
    EXPECT_EQ(rs.pstTVIPExpandAttr[0].szKey, rs.pstTVIPExpandAttr[0].szValue);
    EXPECT_EQ(rs.pstTVIPExpandAttr[1].szKey, rs.pstTVIPExpandAttr[1].szValue);
    delete[] rs.pstTVIPExpandAttr;

    // Without a record the call is made and its answer left unread.
    m_sim.ClearRequests();
    // With a null record each call still sends its request and returns 0; all three reach the
    // simulator.
    EXPECT_EQ(m_pProc->AGMIOVerification(GateRequest(), nullptr), 0);
    EXPECT_EQ(m_pProc->outTicketAuth(StTVIPOrderAuthReq{}, nullptr), 0);
    EXPECT_EQ(m_pProc->equipmentHeartbeat(StTVIPBaseReq{}, nullptr), 0);
    EXPECT_EQ(m_sim.RequestCount(), 3u);
}

TEST_F(DoDarovTest, NumberTextsTakeTheirLeadingDigitsHeldToTheIntRange) {
    struct Case {
        const char* text;  // as the script writes it
        int value;
    };
    // Leading blanks (%20 and %09 are percent-encoded space and tab) and a sign are accepted,
    // reading stops at the first non-digit, no digits gives 0, a blank after the sign gives 0,
    // values beyond int clamp to INT_MAX or INT_MIN, and leading zeros do not count toward
    // overflow.
    const Case cases[] = {
        {"300", 300},
        {"%20-12x", -12},
        {"+7", 7},
        {"%09 42", 42},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
        {"000000000000000000000012", 12},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("S1_010",
                                  std::string("singleTicketPrice=") + c.text + ",singleTicketNum=" + c.text),
                  0)
            << c.text;
        StAGMIORerificationRes rs = {};
        // Preset to 77 so an expected 0 proves the field was written, not left alone.
        rs.singleTicketPrice = rs.singleTicketNum = 77;
        ASSERT_EQ(m_pProc->AGMIOVerification(GateRequest(), &rs), 0) << c.text;
        EXPECT_EQ(rs.singleTicketPrice, c.value) << c.text;
        EXPECT_EQ(rs.singleTicketNum, c.value) << c.text;
    }
}

TEST_F(DoDarovTest, TicketVerificationSendsItsOwnOperationCodeAndTakesTheMemoFromTheCode) {
    StTVIPOrderAuthReq rq = {};
    // Copies the base part of the gate request into the derived record.
    static_cast<StTVIPBaseReq&>(rq) = GateRequest();
    rq.szOrderNo = T("ORD1");
    rq.szOrderToken = T("TOK1");
    StTVIPOrderAuthRes rs = {};
    // '|' separates the answers to successive calls; only the first answer serves the call below.
    ASSERT_EQ(
        m_sim.SetScript("S1_006",
                        "respCode=0007,respCodeMemo=ignored,orderNo=ORD1,userMsisdn=138,pickupStationCode=0312,"
                        "getOffStationCode=0405,singleTicketPrice=300,singleTicketNum=2,singleTicketType=01,"
                        "expandAttribute=<string>x</string>|respCode=0000|respCodeMemo=alone"),
        0);
    ASSERT_EQ(m_pProc->outTicketAuth(rq, &rs), 0);
    EXPECT_EQ(Last().strOperation, "S1_006");
    // The body carries operationCode "S1-006", not the request's "S1_010": the record's code is
    // replaced by the operation's own one.
    EXPECT_EQ(LastBody(),
              RequestBody("S1_006", "ticketVerificationReq", "TicketVerificationReq",
                          El("reqSysDate", "20261212101500") + El("operationCode", "S1-006") +
                              El("cityCode", "020") + El("deviceId", "0312A01") + El("channelType", "00") +
                              El("orderNo", "ORD1") + El("orderToken", "TOK1")));
    EXPECT_STREQ(rs.szRespCode, "0007");
    // The memo comes from the code's table text, not from the answer's "ignored".
    EXPECT_STREQ(rs.szRespCodeMemo, "订单未支付");
    EXPECT_STREQ(rs.szOrderNo, "ORD1");  // from the answer: the record had none
    EXPECT_STREQ(rs.szUserMsisdn, "138");
    EXPECT_STREQ(rs.szSourceStationCode, "0312");
    EXPECT_STREQ(rs.szDestStationCode, "0405");
    EXPECT_EQ(rs.iTicketPrice, 300);
    EXPECT_EQ(rs.iTicketNum, 2);
    EXPECT_STREQ(rs.szSingleTicketType, "01");
    ASSERT_EQ(rs.iExpandAttrCount, 1);
    EXPECT_STREQ(rs.pstTVIPExpandAttr[0].szValue, "x");
    delete[] rs.pstTVIPExpandAttr;

    // An answer for another order is no answer to this one: a failure, the record untouched.
    ASSERT_EQ(m_sim.SetScript("S1_006", "respCode=0000,orderNo=O9"), 0);
    rs = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_pProc->outTicketAuth(rq, &rs), 1);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("the answer is for another order"), std::string::npos) << report;
    EXPECT_EQ(rs.szRespCode, nullptr);
    EXPECT_EQ(rs.szOrderNo, nullptr);
    ASSERT_EQ(m_sim.SetScript("S1_006", "respCode=0000|respCodeMemo=alone"), 0);

    // Without an operation code none goes out; "0000" is a system error to this table.
    rq.szOperationCode = nullptr;
    rs = {};
    // A null operation code in the request sends no operationCode element at all.
    ASSERT_EQ(m_pProc->outTicketAuth(rq, &rs), 0);
    EXPECT_EQ(LastBody().find("operationCode"), std::string::npos) << LastBody();
    // "0000" is not in the table, so it gets the default text that the code table test also
    // expects for unknown codes.
    EXPECT_STREQ(rs.szRespCodeMemo, "系统错误");
    // Without a code the memo stays the caller's, whatever the answer's memo.
    rs = {};
    rs.szRespCodeMemo = T("mine");
    // This answer has only a memo and no code; the caller's memo stays and the answer's "alone" is
    // not taken.
    ASSERT_EQ(m_pProc->outTicketAuth(rq, &rs), 0);
    EXPECT_EQ(rs.szRespCode, nullptr);
    EXPECT_STREQ(rs.szRespCodeMemo, "mine");
}

// Codes are read as numbers, so "4" and "0004" agree and " 7x" reads as 7; 4294967300 is 2^32 + 4,
// and its default text shows no wrap to 4; null, empty, 0 and values other than 4, 7, 8, 9 and 10
// give the default.
TEST(GetRespDescByCodeTest, TheTextOfEachCodeValue) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"4", "订单号码错误"}, {"0004", "订单号码错误"},   {"7", "订单未支付"},   {"0007", "订单未支付"},
        {"8", "订单已取票"},   {"9", "订单锁定"},          {"10", "订单已退款"},  {"0010", "订单已退款"},
        {"0000", "系统错误"},  {"abc", "系统错误"},        {"", "系统错误"},      {" 7x", "订单未支付"},
        {"11", "系统错误"},    {"4294967300", "系统错误"}, {nullptr, "系统错误"},
    };
    for (const auto& c : cases) {
        const char* psz = GetRespDescByCode(c.code);
        // Never null, even for a null code.
        ASSERT_NE(psz, nullptr);
        EXPECT_STREQ(psz, c.text) << (c.code ? c.code : "(null)");
    }
    // The texts are UTF-8, byte for byte.
    EXPECT_EQ(std::string(GetRespDescByCode("7")),
              "\xe8\xae\xa2\xe5\x8d\x95\xe6\x9c\xaa\xe6\x94\xaf\xe4\xbb\x98");
}

TEST_F(DoDarovTest, TheNoticesAndTheHeartbeatSendTheirMembers) {
    StTVIPOrderExecStartReq start = {};
    static_cast<StTVIPBaseReq&>(start) = GateRequest();
    start.szOrderNo = T("ORD1");
    StTVIPOrderExecResultReq result = {};
    static_cast<StTVIPBaseReq&>(result) = GateRequest();
    result.szOrderNo = T("ORD1");
    result.szTakeSingleTicketDate = T("20261212101600");
    StTVIPOrderExecFaultReq fault = {};
    static_cast<StTVIPBaseReq&>(fault) = GateRequest();
    fault.szOrderNo = T("ORD1");
    // The expected fault body carries only orderNo and takeSingleTicketNum 0; none of the count 3
    // or the fault fields set here appear in it.
    fault.iTakeSingleTicketNum = 3;
    fault.szFaultOccurDate = T("20261212101700");
    fault.szFaultSlipSeq = T("S1");
    fault.szErrorCode = T("E1");
    fault.szErrorMessage = T("M1");
    const StTVIPBaseReq heartbeat = GateRequest();

    struct Case {
        const char* op;
        std::function<int(StTVIPBaseRes*)> call;
        std::string body;
    };
    const Case cases[] = {
        {"S1_003", [&](StTVIPBaseRes* p) { return m_pProc->notifyOrderStartExe(start, p); },
         RequestBody("S1_003", "orderExecuteBeginReq", "OrderExecuteBeginReq",
                     GATE_COMMON + El("orderNo", "ORD1"))},
        {"S1_004", [&](StTVIPBaseRes* p) { return m_pProc->orderExeResultNotify(result, p); },
         RequestBody("S1_004", "orderExecuteResultReq", "OrderExecuteResultReq",
                     GATE_COMMON + El("orderNo", "ORD1") + El("takeSingleTicketNum", "0") +
                         El("takeSingleTicketDate", "20261212101600"))},
        {"S1_005", [&](StTVIPBaseRes* p) { return m_pProc->orderExeFaultNotify(fault, p); },
         RequestBody("S1_005", "orderExecuteFaultReq", "OrderExecuteFaultReq",
                     GATE_COMMON + El("orderNo", "ORD1") + El("takeSingleTicketNum", "0"))},
        {"S1_009", [&](StTVIPBaseRes* p) { return m_pProc->equipmentHeartbeat(heartbeat, p); },
         RequestBody("S1_009", "heartBeatReq", "HeartBeatReq", GATE_COMMON)},
    };
    for (const Case& c : cases) {
        // One script for every operation: these answers copy the code and memo as given, with no
        // table lookup, and give one attribute whose key is "x".
        ASSERT_EQ(m_sim.SetScript(c.op, "respCode=0001,respCodeMemo=busy,expandAttribute=<string>x</string>"),
                  0);
        StTVIPBaseRes rs = {};
        ASSERT_EQ(c.call(&rs), 0) << c.op;
        EXPECT_EQ(Last().strOperation, c.op);
        EXPECT_TRUE(Last().bRead) << c.op;
        EXPECT_EQ(LastBody(), c.body) << c.op;
        EXPECT_STREQ(rs.szRespCode, "0001") << c.op;
        EXPECT_STREQ(rs.szRespCodeMemo, "busy") << c.op;
        ASSERT_EQ(rs.iExpandAttrCount, 1) << c.op;
        EXPECT_STREQ(rs.pstTVIPExpandAttr[0].szKey, "x") << c.op;
        delete[] rs.pstTVIPExpandAttr;
    }
    // A count that is not 0 goes out as it is.
    result.iTakeSingleTicketNum = 2;
    StTVIPBaseRes rs = {};
    ASSERT_EQ(m_pProc->orderExeResultNotify(result, &rs), 0);
    delete[] rs.pstTVIPExpandAttr;
    EXPECT_NE(LastBody().find(El("takeSingleTicketNum", "2")), std::string::npos) << LastBody();
    // Every request was an SLE one: the TVIP proxy of the base part stays unused.
    for (const ST_SOAP_SIM_REQUEST& r : m_sim.Requests()) {
        EXPECT_TRUE(r.bRead) << r.strOperation;
        EXPECT_EQ(r.strOperation.substr(0, 3), "S1_");
        EXPECT_NE(r.strBody.find("http://tempuri.org/"), std::string::npos);
    }
    // Five requests: the four cases plus the extra result notice.
    EXPECT_EQ(m_sim.RequestCount(), 5u);
}

TEST_F(DoDarovTest, TheOperationsNotCarriedSendNothingAndWriteNothing) {
    // A union gives one buffer large enough for any of the five answer types, so one fill and one
    // memcmp cover them all.
    union Answers {
        StTVIPEquipmentAuthRes auth;
        StTVIPBaseRes base;
        StTVIPGenOrderRes gen;
        StTVIPSearchPayResultRes search;
        StTVIPPayOrderRes pay;
    };
    StTVIPBaseReq base = GateRequest();
    StTVIPFileNotifyReq files = {};
    static_cast<StTVIPBaseReq&>(files) = base;
    const std::function<int(Answers*)> calls[] = {
        [&](Answers* a) { return m_pProc->equipmentAuth(base, &a->auth); },
        [&](Answers* a) { return m_pProc->generateTicketorder(StTVIPGenOrderReq{}, &a->gen); },
        [&](Answers* a) { return m_pProc->searchPayResult(StTVIPSearchPayResultReq{}, &a->search); },
        [&](Answers* a) { return m_pProc->payOrder(StTVIPPayOrderReq{}, &a->pay); },
        [&](Answers* a) { return m_pProc->fileNotify(files, &a->base); },
    };
    int i = 0;
    for (const auto& call : calls) {
        Answers before;
        // A non-zero fill pattern, so any written byte, even a zero, shows up in the memcmp.
        memset(&before, 0x5A, sizeof before);
        Answers answer = before;
        EXPECT_EQ(call(&answer), 0) << i;
        EXPECT_EQ(memcmp(&answer, &before, sizeof answer), 0) << i;
        ++i;
    }
    // Not even a connection is accepted, so these calls never touch the network.
    EXPECT_EQ(m_sim.RequestCount(), 0u);
    EXPECT_EQ(m_sim.Accepted(), 0u);
}

TEST_F(DoDarovTest, AFailedCallReportsOnStandardErrorAndLeavesTheRecordAsItWas) {
    // The port stays closed for the whole test, which gives a refused connection.
    const platform::testing::ClosedPort closed;  // nothing listens there until the test ends
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/";

    struct Case {
        const char* name;
        std::string script;
        // The code makes a fresh object for 0 or more and keeps the fixture's for a negative
        // value, as the -1 cases do.
        int iTimeouts;    // connect, send and receive time-out of a fresh object; 0: the fixture's
        const char* url;  // null: the simulator
        const char* report;
    };
    // A 0 time-out still ends a stall with a time-out report; the stall and HTTP 500 cases carry
    // the normal answer after '|' for the recovery call.
    const Case cases[] = {
        {"fault", SleAnswer(FAULT_BOOM) + "|respCode=0000", -1, nullptr, "boom"},
        {"an answer for another order", "respCode=0000,openDoorFlag=00,orderNo=ORD3|respCode=0000", -1, nullptr,
         "the answer is for another order"},
        {"stall", "stall=1500|respCode=0000", 1, nullptr, "timed out"},
        {"malformed", "malformed|respCode=0000", -1, nullptr, "syntax error"},
        {"HTTP 500", "status=500|respCode=0000", -1, nullptr, "500"},
        {"time-outs 0 against a stall", "stall=3000|respCode=0000", 0, nullptr, "timed out"},
        {"closed port", "", 1, closedUrl.c_str(), "Connection refused"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTVIPBizProcDoDarov> fresh;
        CTVIPBizProcDoDarov* pProc = m_pProc.get();
        if (c.iTimeouts >= 0) {
            fresh.reset(New(c.url ? c.url : m_strUrl.c_str(), c.iTimeouts, c.iTimeouts, c.iTimeouts));
            pProc = fresh.get();
        }
        // The closed-port case has no script, so the simulator's scripts stay unchanged.
        if (!c.script.empty()) {
            ASSERT_EQ(m_sim.SetScript("S1_010", c.script), 0) << c.name;
        }

        StTVIPExpandAttr attr = {T("k"), T("v")};
        StAGMIORerificationRes before;
        // Every byte is filled except the array pointer, so the memcmp after the failed call
        // proves no field was written, not even the code.
        memset(&before, 0xC3, sizeof before);
        before.pstTVIPExpandAttr = &attr;
        StAGMIORerificationRes rs = before;
        testing::internal::CaptureStderr();
        EXPECT_EQ(pProc->AGMIOVerification(GateRequest(), &rs), 1) << c.name;
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        EXPECT_EQ(memcmp(&rs, &before, sizeof rs), 0) << c.name;

        // The heartbeat gives the runtime's error code itself.
        StTVIPBaseRes hb = {};
        testing::internal::CaptureStderr();
        const int iHeartbeat = pProc->equipmentHeartbeat(GateRequest(), &hb);
        testing::internal::GetCapturedStderr();
        // For the closed port the heartbeat returns the proxy's own error code, not 1; nothing
        // answers there, so the recovery check is skipped.
        if (c.url) {
            EXPECT_NE(iHeartbeat, 0) << c.name;
            EXPECT_EQ(iHeartbeat, pProc->m_pSleProxy->error) << c.name;
            EXPECT_EQ(hb.szRespCode, nullptr) << c.name;
            continue;
        }
        // The next call succeeds.
        std::string shown;
        // The next call on the same object succeeds after a fault, stall, bad body or HTTP 500.
        EXPECT_EQ(Verify(&shown, pProc), 0) << c.name;
        EXPECT_EQ(shown.substr(0, 11), "code=\"0000\"") << c.name;
        // Restores the default answers before the next case sets its own.
        m_sim.ResetScripts();
    }

    // Each carried operation: 1 after a fault (the heartbeat its error code).
    m_sim.ResetScripts();
    const std::string fault = SleAnswer(FAULT_BOOM);
    // The same fault for each of the five operations this class sends.
    for (const char* op : {"S1_003", "S1_004", "S1_005", "S1_006", "S1_009"})
        ASSERT_EQ(m_sim.SetScript(op, fault), 0);
    StTVIPBaseRes rs = {};
    StTVIPOrderAuthRes auth = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_pProc->notifyOrderStartExe(StTVIPOrderExecStartReq{}, &rs), 1);
    EXPECT_EQ(m_pProc->orderExeResultNotify(StTVIPOrderExecResultReq{}, &rs), 1);
    EXPECT_EQ(m_pProc->orderExeFaultNotify(StTVIPOrderExecFaultReq{}, &rs), 1);
    EXPECT_EQ(m_pProc->outTicketAuth(StTVIPOrderAuthReq{}, &auth), 1);
    // The heartbeat returns the runtime code SOAP_SVR_FAULT where the others return 1.
    EXPECT_EQ(m_pProc->equipmentHeartbeat(StTVIPBaseReq{}, &rs), SOAP_SVR_FAULT);
    const std::string reports = testing::internal::GetCapturedStderr();
    size_t iBooms = 0;
    // Counts occurrences of "boom": each failed call reports the fault text once.
    for (size_t at = reports.find("boom"); at != std::string::npos; at = reports.find("boom", at + 1))
        ++iBooms;
    EXPECT_EQ(iBooms, 5u) << reports;
    EXPECT_EQ(rs.szRespCode, nullptr);
    // A failed call leaves both records as they were, here still zeroed.
    EXPECT_EQ(auth.szRespCodeMemo, nullptr);
}

TEST_F(DoDarovTest, AnswerTextsLastUntilTheNextCallAndMemoryStaysFlat) {
    ASSERT_EQ(m_sim.SetScript(
                  "S1_010",
                  "respCode=0000,openDoorFlag=00,expandAttribute=<string>x</string><string>y</string>"
                  "|respCode=0001,openDoorFlag=01,expandAttribute=<string>x</string><string>y</string>"),
              0);
    StAGMIORerificationRes first = {};
    ASSERT_EQ(m_pProc->AGMIOVerification(GateRequest(), &first), 0);
    // The texts of the answer are readable until the next call on the object starts.
    EXPECT_STREQ(first.szRespCode, "0000");
    EXPECT_STREQ(first.openDoorFlag, "00");
    // The answer's texts are read before any other call on the object.
    EXPECT_STREQ(first.pstTVIPExpandAttr[1].szValue, "y");
    delete[] first.pstTVIPExpandAttr;

    StTVIPExpandAttr attrs[] = {{T("a"), T("x")}, {T("b"), T("y")}};
    StAGMIOVerificationReq rq = GateRequest();
    rq.iExpandAttrCount = 2;
    rq.pstTVIPExpandAttr = attrs;
    size_t uiAfterWarmUp = 0;
    int iOk = 0;
    // All 2000 calls get code 0001: after the first answer, the last answer of the script serves
    // every later call.
    for (int i = 0; i < 2000; ++i) {
        StAGMIORerificationRes rs = {};
        if (m_pProc->AGMIOVerification(rq, &rs) == 0 && rs.szRespCode &&
            std::string(rs.szRespCode) == "0001" && rs.iExpandAttrCount == 2)
            ++iOk;
        delete[] rs.pstTVIPExpandAttr;
        // Clearing the kept requests stops the simulator's own memory from growing during the
        // loop.
        m_sim.ClearRequests();
        // The heap is sampled after 100 warm-up calls, once one-time allocations are done.
        if (i == 99) uiAfterWarmUp = soaptest::HeapInUse();
    }
    EXPECT_EQ(iOk, 2000);
    const size_t uiEnd = soaptest::HeapInUse();
    // Growth over the last 1900 calls must stay under 64 KiB, about 34 bytes a call.
    EXPECT_LT(uiEnd, uiAfterWarmUp + 64 * 1024) << uiAfterWarmUp << " -> " << uiEnd;
    // All the calls in the test ran over one kept-alive connection.
    EXPECT_EQ(m_sim.Accepted(), 1u);
}
