// The SLE web service's messages in the shared binding: requests written and answers read through
// SoapExchange on a bare context with the SLE table, against the simulator's "sle" service
// in-process on a free loopback port; reading by type and strict reading on a string stream.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"
#include "soapH.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

// An operation of the service as a client calls it: "S1_010" gives the body element "tempuri:S1_010",
// the answer "tempuri:S1_010Response", the action "http://tempuri.org/S1_010", SOAP 1.2, the answer
// read with namespaces. Get() points into the object, which must outlive its use.
struct CSleOp {
    explicit CSleOp(const std::string& strName)
        : m_strRequest("tempuri:" + strName),
          m_strResponse(m_strRequest + "Response"),
          m_strAction("http://tempuri.org/" + strName) {}
    // Call uses CSleOp(pszOp).Get() on a temporary. The pointers stay valid there because a
    // temporary lives until the end of the full SoapExchange expression. Storing the returned
    // struct beyond that expression would leave it pointing at freed strings.
    ST_SOAP_OPERATION Get() const {
        return {m_strRequest.c_str(), m_strResponse.c_str(), m_strAction.c_str(), 2, SOAP_READ_NS_CHECKED};
    }
    std::string m_strRequest, m_strResponse, m_strAction;
};

// The exact opening every request envelope must have. The bodies are compared byte for byte, so
// both the order of the namespace declarations and the tempuri prefix matter. These are the five
// table prefixes the first test's name refers to.
const char* const ENVELOPE_OPEN =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:tempuri=\"http://tempuri.org/\">";

// The object as the binding writes it, inside a body ("(null)" for none): how tests show what was read.
template <class T>
std::string Dump(const T* p) {
    // Writes with the SLE table so prefixes come out as "tempuri:". The root element is written as
    // "<r xsi:type=...>", which is the form Shown builds for comparison.
    return soaptest::Written(p, g_SleNamespaces);
}

// Children "<tempuri:a>a</tempuri:a>..." for the names given, each holding its own name; "#int"
// after a name gives that number instead ("takeSingleTicketNum#7").
std::string Children(const std::vector<std::string>& vNames) {
    // {"orderNo", "takeSingleTicketNum#7"} gives
    // "<tempuri:orderNo>orderNo</tempuri:orderNo><tempuri:takeSingleTicketNum>7</tempuri:takeSingleTicketNum>".
    return soaptest::Children(vNames, "tempuri:");
}

// The common request fields in the order the binding writes them. Every expected request body puts
// them first and in this order, and SetRequestHead fills exactly these five.
const std::vector<std::string> REQUEST_HEAD = {"reqSysDate", "operationCode", "cityCode", "deviceId",
                                               "channelType"};
// The common answer fields. In the expected results they come before expandAttribute and every
// field particular to the result type.
const std::vector<std::string> ANSWER_HEAD = {"respCode", "respCodeMemo"};

// Takes the first vector by value, so it can append and return without touching REQUEST_HEAD. It
// is used to build the S1_010 children without the expansion list in between.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The base is built for the "sle" service and supplies the context m_s, the endpoint, the
// simulator m_sim and the Str, Last and Release helpers used here. Tests call Release between
// exchanges before the context is used again.
class SleTest : public soaptest::CSimClientTest {
  protected:
    SleTest() : CSimClientTest("sle", g_SleNamespaces) {}
    // Sets the common request fields, each to its own name, and the extension values x, "", y.
    template <class T>
    void SetRequestHead(T* p) {
        p->reqSysDate = Str("reqSysDate");
        p->operationCode = Str("operationCode");
        p->cityCode = Str("cityCode");
        p->deviceId = Str("deviceId");
        p->channelType = Str("channelType");
        // A deque keeps references to its elements valid when more are appended, so each request
        // keeps pointing at its own list after later calls to SetRequestHead add more.
        m_Lists.emplace_back();
        // The middle empty value is written as "<tempuri:string/>", as the expected expansion in
        // the second test shows.
        m_Lists.back().string = {"x", "", "y"};
        p->expandAttribute = &m_Lists.back();
    }
    template <class TEl, class TAns>
    int Call(const char* pszOp, const TEl* pRequest, TAns* pAnswer) {
        // The operation is rebuilt from its name on every call. The request goes out as a pointer
        // and the answer is filled through a reference. The SoapExchange result code is returned
        // unchanged, so SOAP_OK means both the send and the read succeeded.
        return SoapExchange(m_s, m_strEndpoint.c_str(), CSleOp(pszOp).Get(), pRequest, *pAnswer);
    }
    // One exchange with an empty request element; the result read, shown by Dump.
    template <class TEl, class TAns, class TRes>
    std::string Read(const char* pszOp, TRes* TAns::*pResult, int* piRet) {
        // A default-constructed request element has a null child, so only the bare body element is
        // written, as the first test shows for a null child. That is enough here, because only the
        // answer is of interest.
        TEl rq;
        TAns answer;
        *piRet = Call(pszOp, &rq, &answer);
        // pResult is a pointer to member that picks the result field out of the answer type. On
        // failure the text is empty, so callers compare the code and not the text.
        return *piRet == SOAP_OK ? Dump(answer.*pResult) : std::string();
    }
    std::string ReadAnswer(const std::string& strOp, int* piRet);

    // Owns the expansion lists that SetRequestHead hands out, for the lifetime of the fixture. A
    // request must not be used after its fixture is gone.
    std::deque<tempuri__ArrayOfString> m_Lists;
};

// The element and answer types are fixed at compile time, so a string chain picks the Read
// instantiation. "S1_009", for example, reads _tempuri__S1_USCORE009Response and shows its
// S1_USCORE009Result.
std::string SleTest::ReadAnswer(const std::string& strOp, int* piRet) {
    if (strOp == "S1_001")
        return Read<_tempuri__S1_USCORE001>("S1_001", &_tempuri__S1_USCORE001Response::S1_USCORE001Result,
                                            piRet);
    if (strOp == "S1_002")
        return Read<_tempuri__S1_USCORE002>("S1_002", &_tempuri__S1_USCORE002Response::S1_USCORE002Result,
                                            piRet);
    if (strOp == "S1_003")
        return Read<_tempuri__S1_USCORE003>("S1_003", &_tempuri__S1_USCORE003Response::S1_USCORE003Result,
                                            piRet);
    if (strOp == "S1_004")
        return Read<_tempuri__S1_USCORE004>("S1_004", &_tempuri__S1_USCORE004Response::S1_USCORE004Result,
                                            piRet);
    if (strOp == "S1_005")
        return Read<_tempuri__S1_USCORE005>("S1_005", &_tempuri__S1_USCORE005Response::S1_USCORE005Result,
                                            piRet);
    if (strOp == "S1_006")
        return Read<_tempuri__S1_USCORE006>("S1_006", &_tempuri__S1_USCORE006Response::S1_USCORE006Result,
                                            piRet);
    if (strOp == "S1_009")
        return Read<_tempuri__S1_USCORE009>("S1_009", &_tempuri__S1_USCORE009Response::S1_USCORE009Result,
                                            piRet);
    // This is the fallback, so "S1_010" and any name not matched above are both exchanged and read
    // as S1_010.
    return Read<_tempuri__S1_USCORE010>("S1_010", &_tempuri__S1_USCORE010Response::S1_USCORE010Result, piRet);
}

// The request body of S1_010 written through a request wrapper of the second binding.
ST_SOAP_MESSAGES TwinMessages(const __tempuri__S1_USCORE010_* pWrapper,
                              _tempuri__S1_USCORE010Response* pAnswer) {
    // Starts from the messages SoapMessages builds for the first binding's S1_010 with a null
    // request, which keeps its answer handling for pAnswer. It then replaces only the request
    // pointer and the two request callbacks with the wrapper type's.
    ST_SOAP_MESSAGES m = SoapMessages(static_cast<const _tempuri__S1_USCORE010*>(nullptr), pAnswer);
    m.pRequest = pWrapper;
    // Runs the generated serialize pass on the wrapper type, so it walks the wrapper's pointer to
    // the S1_010 element before anything is written.
    m.pfnSerialize = [](struct soap* s, const void* p) {
        soap_serialize___tempuri__S1_USCORE010_(s, static_cast<const __tempuri__S1_USCORE010_*>(p));
    };
    // Ignores the tag it is given. With gSOAP, a tag starting with '-' writes no element of its
    // own, so only the S1_010 element the wrapper points to goes out. The first test checks that
    // the bytes equal the first binding's.
    m.pfnOut = [](struct soap* s, const char*, const void* p) {
        return soap_put___tempuri__S1_USCORE010_(s, static_cast<const __tempuri__S1_USCORE010_*>(p),
                                                 "-tempuri:S1_010", nullptr);
    };
    return m;
}

}  // namespace

TEST_F(SleTest, S1_010GoesOutAsSoap12WithItsActionAndTheFiveTablePrefixes) {
    const std::string defaultBody =
        "<tempuri:S1_010><tempuri:agmIOVerificationReq xsi:type=\"tempuri:AGMIOVerificationReq\">"
        "</tempuri:agmIOVerificationReq></tempuri:S1_010>";
    // Every field of the default request is null and this type has no int member, so only the
    // element with its xsi:type is written, which is defaultBody. The S1_004 and S1_005 defaults
    // differ because their int is written.
    tempuri__AGMIOVerificationReq req;
    _tempuri__S1_USCORE010 el;
    el.agmIOVerificationReq = &req;
    _tempuri__S1_USCORE010Response answer;
    ASSERT_EQ(Call("S1_010", &el, &answer), SOAP_OK);
    // Kept as a copy so the twin exchange below can be compared against this request after
    // Release.
    const ST_SOAP_SIM_REQUEST r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.iVersion, 2);
    EXPECT_EQ(r.strPath, "/AGMWebService/SLEWebService.asmx");
    EXPECT_EQ(r.strAction, "http://tempuri.org/S1_010");
    // In SOAP 1.2 the action travels as the action parameter of the content type, and this test
    // checks it there.
    EXPECT_EQ(r.strContentType, "application/soap+xml; charset=utf-8; action=\"http://tempuri.org/S1_010\"");
    // The envelope is followed by "\r\n", which is part of the recorded body.
    EXPECT_EQ(r.strBody, std::string(ENVELOPE_OPEN) + "<SOAP-ENV:Body>" + defaultBody +
                             "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
    // The simulator's default answer.
    ASSERT_NE(answer.S1_USCORE010Result, nullptr);
    // Without a script the simulator answers with respCode 0000 and openDoorFlag 00. Those are
    // also the defaults the fourth test relies on for the other operations.
    EXPECT_EQ(Dump(answer.S1_USCORE010Result),
              "<r xsi:type=\"tempuri:AGMIORerificationResp\"><tempuri:respCode>0000</tempuri:respCode>"
              "<tempuri:openDoorFlag>00</tempuri:openDoorFlag></r>");
    Release();

    // The second binding's request wrapper writes the same bytes.
    __tempuri__S1_USCORE010_ twin;
    // The wrapper points at the same el, so any difference in the bytes could only come from the
    // wrapper's own writing.
    twin.tempuri__S1_USCORE010 = &el;
    _tempuri__S1_USCORE010Response answer2;
    const ST_SOAP_MESSAGES m = TwinMessages(&twin, &answer2);
    const CSleOp s1010("S1_010");
    // Sending and receiving are split into two calls here. Both take the same operation and
    // messages, and the answer is read into answer2 through m.
    ASSERT_EQ(SoapExchangeSend(m_s, m_strEndpoint.c_str(), s1010.Get(), m), SOAP_OK);
    ASSERT_EQ(SoapExchangeRecv(m_s, s1010.Get(), m), SOAP_OK);
    EXPECT_EQ(Last().strBody, r.strBody);
    EXPECT_EQ(Last().strContentType, r.strContentType);
    Release();

    // A null child: the body element alone. A null request element: an empty body.
    el.agmIOVerificationReq = nullptr;
    EXPECT_EQ(Call("S1_010", &el, &answer), SOAP_OK);
    EXPECT_EQ(Body(Last().strBody), "<tempuri:S1_010></tempuri:S1_010>");
    Release();
    // With a null request element the exchange returns an error code, yet the recorded request
    // body is empty rather than holding a stale element.
    EXPECT_NE(Call("S1_010", static_cast<const _tempuri__S1_USCORE010*>(nullptr), &answer), SOAP_OK);
    EXPECT_EQ(Body(Last().strBody), "");
}

TEST_F(SleTest, EachRequestWritesItsChildrenInOrderAllQualifiedWithTheTypeOnTheMessageOnly) {
    const std::string expand =
        "<tempuri:expandAttribute><tempuri:string>x</tempuri:string><tempuri:string/>"
        "<tempuri:string>y</tempuri:string></tempuri:expandAttribute>";
    // The common head as SetRequestHead sets it, then the message's own children.
    auto Full = [&](const char* pszOp, const char* pszChild, const char* pszType,
                    const std::vector<std::string>& vOwn) {
        // The expected request: the operation element, its one child carrying xsi:type, the five
        // head fields, the three-item expansion list, then the message's own children. This
        // matches the order SetRequestHead plus the assignments below produce.
        return std::string("<tempuri:") + pszOp + "><tempuri:" + pszChild + " xsi:type=\"tempuri:" + pszType +
               "\">" + Children(REQUEST_HEAD) + expand + Children(vOwn) + "</tempuri:" + pszChild +
               "></tempuri:" + pszOp + ">";
    };

    tempuri__OrderCommitReq r001;
    SetRequestHead(&r001);
    r001.paymentCode = Str("paymentCode");
    r001.msisdn = Str("msisdn");
    r001.iccid = Str("iccid");
    r001.serviceId = Str("serviceId");
    r001.paymentVendor = Str("paymentVendor");
    r001.pickupStationCode = Str("pickupStationCode");
    r001.getOffStationCode = Str("getOffStationCode");
    r001.singleTicketPrice = Str("0350");  // a leading zero stays
    r001.singleTicketNum = Str("singleTicketNum");
    r001.singleTicketType = Str("singleTicketType");
    _tempuri__S1_USCORE001 e001;
    e001.orderCommitReq = &r001;

    tempuri__QueryPaymentResultReq r002;
    SetRequestHead(&r002);
    r002.orderNo = Str("orderNo");
    _tempuri__S1_USCORE002 e002;
    e002.queryPaymentResultReq = &r002;

    tempuri__OrderExecuteBeginReq r003;
    SetRequestHead(&r003);
    r003.orderNo = Str("orderNo");
    _tempuri__S1_USCORE003 e003;
    e003.orderExecuteBeginReq = &r003;

    tempuri__OrderExecuteResultReq r004;
    SetRequestHead(&r004);
    r004.orderNo = Str("orderNo");
    // An int field is written as a number, so the expected child is "takeSingleTicketNum#7" rather
    // than the field's name.
    r004.takeSingleTicketNum = 7;
    r004.takeSingleTicketDate = Str("takeSingleTicketDate");
    _tempuri__S1_USCORE004 e004;
    e004.orderExecuteResultReq = &r004;

    tempuri__OrderExecuteFaultReq r005;
    SetRequestHead(&r005);
    r005.orderNo = Str("orderNo");
    // A negative number is written with its sign, giving "-2".
    r005.takeSingleTicketNum = -2;
    r005.faultOccurDate = Str("faultOccurDate");
    r005.faultSlipSeq = Str("faultSlipSeq");
    r005.erroCode = Str("erroCode");
    r005.errorMessage = Str("errorMessage");
    _tempuri__S1_USCORE005 e005;
    e005.orderExecuteFaultReq = &r005;

    tempuri__TicketVerificationReq r006;
    SetRequestHead(&r006);
    r006.orderNo = Str("orderNo");
    r006.orderToken = Str("orderToken");
    _tempuri__S1_USCORE006 e006;
    e006.ticketVerificationReq = &r006;

    // The heartbeat has only the head and the expansion list, so Full gets no children of its own.
    tempuri__HeartBeatReq r009;
    SetRequestHead(&r009);
    _tempuri__S1_USCORE009 e009;
    e009.heartBeatReq = &r009;

    tempuri__AGMIOVerificationReq r010;
    SetRequestHead(&r010);
    r010.orderNo = Str("orderNo");
    r010.orderToken = Str("orderToken");
    r010.entryExitFlag = Str("entryExitFlag");
    _tempuri__S1_USCORE010 e010;
    e010.agmIOVerificationReq = &r010;

    // It differs from r010 only in expandAttribute, so its expected body is S1_010's children
    // without the expansion list.
    tempuri__AGMIOVerificationReq r010NoExpand = r010;
    r010NoExpand.expandAttribute = nullptr;
    _tempuri__S1_USCORE010 e010NoExpand;
    e010NoExpand.agmIOVerificationReq = &r010NoExpand;

    // Default-constructed requests: every string is null, so only the int takeSingleTicketNum goes
    // out, as 0. That is why these cases expect exactly one child.
    tempuri__OrderExecuteResultReq r004Default;
    _tempuri__S1_USCORE004 e004Default;
    e004Default.orderExecuteResultReq = &r004Default;
    tempuri__OrderExecuteFaultReq r005Default;
    _tempuri__S1_USCORE005 e005Default;
    e005Default.orderExecuteFaultReq = &r005Default;

    // Markup escaped, UTF-8 as it stands; an empty list an element without children.
    tempuri__HeartBeatReq r009Text;
    // "<" and "&" must come out escaped as "&lt;" and "&amp;", while the bytes after them are
    // expected unchanged.
    r009Text.deviceId = Str("<&\xE4\xB8\xAD\xE6\x96\x87");
    tempuri__ArrayOfString empty;
    // A list with no items is still written, as an element with no children, which differs from a
    // null pointer, which writes nothing.
    r009Text.expandAttribute = &empty;
    _tempuri__S1_USCORE009 e009Text;
    e009Text.heartBeatReq = &r009Text;

    _tempuri__S1_USCORE001Response a001;
    _tempuri__S1_USCORE002Response a002;
    _tempuri__S1_USCORE003Response a003;
    _tempuri__S1_USCORE004Response a004;
    _tempuri__S1_USCORE005Response a005;
    _tempuri__S1_USCORE006Response a006;
    _tempuri__S1_USCORE009Response a009;
    _tempuri__S1_USCORE010Response a010;
    // The last number of each case is the number of children written under the request type
    // element, and the expansion list counts as one. S1_001 has 5 head fields, 1 list and 10 of
    // its own, giving 16. S1_009 has 5 plus 1, giving 6. S1_010 without the list has 5 plus 3,
    // giving 8.
    const std::vector<soaptest::RequestCase> cases = {
        {"S1_001", [&] { return Call("S1_001", &e001, &a001); },
         Full("S1_001", "orderCommitReq", "OrderCommitReq",
              {"paymentCode", "msisdn", "iccid", "serviceId", "paymentVendor", "pickupStationCode",
               "getOffStationCode", "singleTicketPrice#0350", "singleTicketNum", "singleTicketType"}),
         16},
        {"S1_002", [&] { return Call("S1_002", &e002, &a002); },
         Full("S1_002", "queryPaymentResultReq", "QueryPaymentResultReq", {"orderNo"}), 7},
        {"S1_003", [&] { return Call("S1_003", &e003, &a003); },
         Full("S1_003", "orderExecuteBeginReq", "OrderExecuteBeginReq", {"orderNo"}), 7},
        {"S1_004", [&] { return Call("S1_004", &e004, &a004); },
         Full("S1_004", "orderExecuteResultReq", "OrderExecuteResultReq",
              {"orderNo", "takeSingleTicketNum#7", "takeSingleTicketDate"}),
         9},
        {"S1_005", [&] { return Call("S1_005", &e005, &a005); },
         Full("S1_005", "orderExecuteFaultReq", "OrderExecuteFaultReq",
              {"orderNo", "takeSingleTicketNum#-2", "faultOccurDate", "faultSlipSeq", "erroCode",
               "errorMessage"}),
         12},
        {"S1_006", [&] { return Call("S1_006", &e006, &a006); },
         Full("S1_006", "ticketVerificationReq", "TicketVerificationReq", {"orderNo", "orderToken"}), 8},
        {"S1_009", [&] { return Call("S1_009", &e009, &a009); },
         Full("S1_009", "heartBeatReq", "HeartBeatReq", {}), 6},
        {"S1_010", [&] { return Call("S1_010", &e010, &a010); },
         Full("S1_010", "agmIOVerificationReq", "AGMIOVerificationReq",
              {"orderNo", "orderToken", "entryExitFlag"}),
         9},
        {"S1_010 without extension values", [&] { return Call("S1_010", &e010NoExpand, &a010); },
         "<tempuri:S1_010><tempuri:agmIOVerificationReq xsi:type=\"tempuri:AGMIOVerificationReq\">" +
             Children(Join(REQUEST_HEAD, {"orderNo", "orderToken", "entryExitFlag"})) +
             "</tempuri:agmIOVerificationReq></tempuri:S1_010>",
         8},
        {"S1_004 default", [&] { return Call("S1_004", &e004Default, &a004); },
         "<tempuri:S1_004><tempuri:orderExecuteResultReq xsi:type=\"tempuri:OrderExecuteResultReq\">"
         "<tempuri:takeSingleTicketNum>0</tempuri:takeSingleTicketNum>"
         "</tempuri:orderExecuteResultReq></tempuri:S1_004>",
         1},
        {"S1_005 default", [&] { return Call("S1_005", &e005Default, &a005); },
         "<tempuri:S1_005><tempuri:orderExecuteFaultReq xsi:type=\"tempuri:OrderExecuteFaultReq\">"
         "<tempuri:takeSingleTicketNum>0</tempuri:takeSingleTicketNum>"
         "</tempuri:orderExecuteFaultReq></tempuri:S1_005>",
         1},
        {"S1_009 markup, UTF-8, an empty list", [&] { return Call("S1_009", &e009Text, &a009); },
         "<tempuri:S1_009><tempuri:heartBeatReq xsi:type=\"tempuri:HeartBeatReq\">"
         "<tempuri:deviceId>&lt;&amp;\xE4\xB8\xAD\xE6\x96\x87</tempuri:deviceId>"
         "<tempuri:expandAttribute></tempuri:expandAttribute></tempuri:heartBeatReq></tempuri:S1_009>",
         2},
    };
    ExpectWritten(cases, 1);
}

namespace {

// An answer body in a SOAP 1.2 envelope (1.1 when asked) declaring xsi and tempuri.
std::string Answer(const std::string& strInside, bool bSoap11 = false) {
    // bSoap11 picks the envelope version, so the same answer body can be tried under SOAP 1.1 as
    // well as 1.2.
    return soaptest::AnswerEnvelope(strInside, " xmlns:tempuri=\"http://tempuri.org/\"", bSoap11);
}

// The answer element of an operation around a result of these children.
std::string Response(const std::string& strOp, const std::string& strChildren) {
    // Response("S1_009", "") gives
    // "<tempuri:S1_009Response><tempuri:S1_009Result></tempuri:S1_009Result></tempuri:S1_009Response>".
    return "<tempuri:" + strOp + "Response><tempuri:" + strOp + "Result>" + strChildren +
           "</tempuri:" + strOp + "Result></tempuri:" + strOp + "Response>";
}

// The result as Dump shows it.
std::string Shown(const char* pszType, const std::string& strChildren) {
    // pszType is the result type's own name, which differs from the operation's. For example,
    // S1_010's result shows as AGMIORerificationResp.
    return std::string("<r xsi:type=\"tempuri:") + pszType + "\">" + strChildren + "</r>";
}

// The second item is an empty element. It is read as "" and written back by Dump as
// "<tempuri:string/>".
const char* const EXPAND_READ =
    "<tempuri:expandAttribute><tempuri:string>a</tempuri:string><tempuri:string/></tempuri:expandAttribute>";

}  // namespace

TEST_F(SleTest, AnswersAreReadWithNamespacesByTheBindingsRules) {
    // These are the fields shared by every answer type. The "whole" cases for S1_003, S1_004,
    // S1_005 and S1_009 show the result is exactly this and nothing more.
    const std::string head = Children(ANSWER_HEAD) + EXPAND_READ;
    const std::string particulars =
        Children({"orderNo", "userMsisdn", "pickupStationCode", "getOffStationCode", "singleTicketPrice",
                  "singleTicketNum", "singleTicketType"});
    // Listed in the order Dump writes S1_010's result: head, particulars, then openDoorFlag and
    // operationMode. The reversed case is read back to exactly this order.
    const std::string full010 = head + particulars + Children({"openDoorFlag", "operationMode"});
    // amount is given as "03.50" and stays text. timeout is an int here, and the "#-5" checks that
    // a negative value is read.
    const std::string full001 =
        head + Children({"partnerNo", "orderNo", "subject", "body", "payType", "amount#03.50", "account",
                         "notifyUrl", "merchantCert", "timeout#-5"});
    const std::string full002 =
        head + Children({"paymentDate", "amount", "paymentAccount", "paymentResult", "paymentDesc"});
    // The type name is used exactly as the binding spells it, since Shown must match Dump
    // character for character.
    const std::string r010 = "AGMIORerificationResp";
    struct Case {
        const char* name;
        const char* op;
        std::string body;    // inside the SOAP body
        // Any other value is the exact code expected. Result text is compared only when that code
        // is SOAP_OK.
        int iResult;         // -100: any failure
        std::string result;  // Dump() of the result
    };
    // ANY asks only that the call fail, whatever the code.
    const int ANY = -100;
    // Reading rules covered here: children are matched by name in any order. A duplicate child or
    // result keeps the first. Children of another namespace or with no namespace are skipped.
    // Unknown children are skipped. A missing, empty or nil result gives a null pointer. An empty
    // result gives a result with every field at its default. An answer element of the wrong
    // operation fails. A non-numeric int gives SOAP_TYPE.
    const std::vector<Case> cases = {
        {"S1_001 whole", "S1_001", Answer(Response("S1_001", full001)), 0, Shown("OrderCommitResp", full001)},
        {"S1_002 whole", "S1_002", Answer(Response("S1_002", full002)), 0,
         Shown("QueryPaymentResultResp", full002)},
        {"S1_003 whole", "S1_003", Answer(Response("S1_003", head)), 0, Shown("OrderExecuteBeginResp", head)},
        {"S1_004 whole", "S1_004", Answer(Response("S1_004", head)), 0,
         Shown("OrderExecuteResultResp", head)},
        {"S1_005 whole", "S1_005", Answer(Response("S1_005", head)), 0, Shown("OrderExecuteFaultResp", head)},
        {"S1_006 whole", "S1_006", Answer(Response("S1_006", head + particulars)), 0,
         Shown("TicketVerificationResp", head + particulars)},
        {"S1_009 whole", "S1_009", Answer(Response("S1_009", head)), 0, Shown("HeartBeatResp", head)},
        {"S1_010 whole", "S1_010", Answer(Response("S1_010", full010)), 0, Shown(r010.c_str(), full010)},
        {"S1_010 whole in a SOAP 1.1 envelope", "S1_010", Answer(Response("S1_010", full010), true), 0,
         Shown(r010.c_str(), full010)},
        {"S1_010 children reversed", "S1_010",
         Answer(Response("S1_010", Children({"operationMode", "openDoorFlag", "singleTicketType",
                                             "singleTicketNum", "singleTicketPrice", "getOffStationCode",
                                             "pickupStationCode", "userMsisdn", "orderNo"}) +
                                       EXPAND_READ + Children({"respCodeMemo", "respCode"}))),
         0, Shown(r010.c_str(), full010)},
        {"two openDoorFlag: the first", "S1_010",
         Answer(Response("S1_010", Children({"openDoorFlag#00", "openDoorFlag#01"}))), 0,
         Shown(r010.c_str(), Children({"openDoorFlag#00"}))},
        {"no openDoorFlag: null", "S1_010", Answer(Response("S1_010", Children({"respCode#1"}))), 0,
         Shown(r010.c_str(), Children({"respCode#1"}))},
        {"an empty openDoorFlag: \"\"", "S1_010",
         Answer(Response("S1_010", "<tempuri:openDoorFlag></tempuri:openDoorFlag>")), 0,
         Shown(r010.c_str(), "<tempuri:openDoorFlag/>")},
        {"a price stays text", "S1_010", Answer(Response("S1_010", Children({"singleTicketPrice#03.50"}))), 0,
         Shown(r010.c_str(), Children({"singleTicketPrice#03.50"}))},
        {"a child of another namespace is skipped", "S1_010",
         Answer(Response("S1_010",
                         "<q:openDoorFlag xmlns:q=\"urn:other\">00</q:openDoorFlag><openDoorFlag>01"
                         "</openDoorFlag>" +
                             Children({"respCode#1"}))),
         0, Shown(r010.c_str(), Children({"respCode#1"}))},
        {"a heartbeat skips the particulars of S1_010", "S1_009", Answer(Response("S1_009", full010)), 0,
         Shown("HeartBeatResp", head)},
        {"unprefixed children under the tempuri default namespace", "S1_010",
         Answer("<S1_010Response xmlns=\"http://tempuri.org/\"><S1_010Result><respCode>1</respCode>"
                "<openDoorFlag>00</openDoorFlag><expandAttribute><string>s</string></expandAttribute>"
                "</S1_010Result></S1_010Response>"),
         0,
         Shown(r010.c_str(), Children({"respCode#1"}) +
                                 "<tempuri:expandAttribute><tempuri:string>s</tempuri:string>"
                                 "</tempuri:expandAttribute>" +
                                 Children({"openDoorFlag#00"}))},
        {"no result", "S1_010", Answer("<tempuri:S1_010Response></tempuri:S1_010Response>"), 0, "(null)"},
        {"an empty answer element", "S1_010", Answer("<tempuri:S1_010Response/>"), 0, "(null)"},
        {"a nil result", "S1_010",
         Answer("<tempuri:S1_010Response><tempuri:S1_010Result xsi:nil=\"true\"/></tempuri:S1_010Response>"),
         0, "(null)"},
        {"a nil result, XML Schema instance of another year", "S1_010",
         Answer("<tempuri:S1_010Response xmlns:i=\"http://www.w3.org/1999/XMLSchema-instance\">"
                "<tempuri:S1_010Result i:nil=\"true\"/></tempuri:S1_010Response>"),
         0, "(null)"},
        {"an empty result: all defaults", "S1_010", Answer(Response("S1_010", "")), 0,
         Shown(r010.c_str(), "")},
        {"two results: the first", "S1_010",
         Answer("<tempuri:S1_010Response><tempuri:S1_010Result>" + Children({"respCode#1"}) +
                "</tempuri:S1_010Result><tempuri:S1_010Result>" + Children({"respCode#2", "orderNo"}) +
                "</tempuri:S1_010Result></tempuri:S1_010Response>"),
         0, Shown(r010.c_str(), Children({"respCode#1"}))},
        {"an unmatched child before the result", "S1_010",
         Answer("<tempuri:S1_010Response><tempuri:other><x>1</x></tempuri:other><tempuri:S1_010Result>" +
                Children({"respCode#1"}) + "</tempuri:S1_010Result></tempuri:S1_010Response>"),
         0, Shown(r010.c_str(), Children({"respCode#1"}))},
        {"a nil expandAttribute", "S1_010",
         Answer(Response("S1_010", "<tempuri:expandAttribute xsi:nil=\"true\"/>")), 0,
         Shown(r010.c_str(), "")},
        {"an empty expandAttribute: present, no items", "S1_010",
         Answer(Response("S1_010", "<tempuri:expandAttribute></tempuri:expandAttribute>")), 0,
         Shown(r010.c_str(), "<tempuri:expandAttribute></tempuri:expandAttribute>")},
        {"string runs split by another child make one list; a nil item \"\"", "S1_010",
         Answer(Response("S1_010",
                         "<tempuri:expandAttribute><tempuri:string>a</tempuri:string>"
                         "<tempuri:x>skipped</tempuri:x><tempuri:string xsi:nil=\"true\"/>"
                         "<tempuri:string>&lt;&amp;\xE4\xB8\xAD</tempuri:string>"
                         "</tempuri:expandAttribute>")),
         0,
         Shown(r010.c_str(),
               "<tempuri:expandAttribute><tempuri:string>a</tempuri:string><tempuri:string/>"
               "<tempuri:string>&lt;&amp;\xE4\xB8\xAD</tempuri:string></tempuri:expandAttribute>")},
        {"an S1_009 answer to S1_010", "S1_010", Answer(Response("S1_009", head)), ANY, ""},
        {"timeout not a number", "S1_001", Answer(Response("S1_001", "<tempuri:timeout>x</tempuri:timeout>")),
         SOAP_TYPE, ""},
    };
    for (const Case& c : cases) {
        // Each case scripts the whole answer body for its operation. SetScript returns 0 when the
        // script is accepted.
        ASSERT_EQ(m_sim.SetScript(c.op, Raw(c.body)), 0) << c.name;
        int iRet = -1;
        // ReadAnswer sends an empty request element and returns "" on failure, so the result text
        // is compared only for the SOAP_OK cases.
        const std::string result = ReadAnswer(c.op, &iRet);
        if (c.iResult == ANY) {
            EXPECT_NE(iRet, SOAP_OK) << c.name;
        } else {
            EXPECT_EQ(iRet, c.iResult) << c.name;
            if (c.iResult == SOAP_OK) {
                EXPECT_EQ(result, c.result) << c.name;
            }
        }
        // Needed before the next case reuses the context.
        Release();
    }
}

TEST_F(SleTest, TheServiceAnswersEachOperationWithItsScriptedResult) {
    std::string problem;
    // ftpIpAddr is not a field this answer knows, so the whole script is rejected and the problem
    // text names the offending field.
    EXPECT_NE(m_sim.SetScript("S1_010", "openDoorFlag=00,ftpIpAddr=x", &problem), 0);
    EXPECT_NE(problem.find("ftpIpAddr"), std::string::npos) << problem;
    // After the '|' comes an empty second answer, which the second read of S1_010 below receives.
    ASSERT_EQ(m_sim.SetScript("S1_010", "operationMode=2,openDoorFlag=01,respCode=0001|", &problem), 0)
        << problem;
    ASSERT_EQ(m_sim.SetScript("S1_001", "timeout=30", &problem), 0) << problem;
    // timeout is an int field, so a value that is not a number is rejected.
    EXPECT_NE(m_sim.SetScript("S1_001", "timeout=soon", &problem), 0);

    int iRet = -1;
    // The children come back in the binding's order (respCode, openDoorFlag, operationMode), not
    // in the script's order, which had operationMode first.
    EXPECT_EQ(
        ReadAnswer("S1_010", &iRet),
        Shown("AGMIORerificationResp", Children({"respCode#0001", "openDoorFlag#01", "operationMode#2"})));
    EXPECT_EQ(iRet, SOAP_OK);
    Release();
    // An answer without fields still carries a result.
    EXPECT_EQ(ReadAnswer("S1_010", &iRet), Shown("AGMIORerificationResp", ""));
    Release();
    EXPECT_EQ(ReadAnswer("S1_001", &iRet), Shown("OrderCommitResp", Children({"timeout#30"})));
    Release();
    // These operations are unscripted and get the simulator's default. The search requires
    // respCode 0000 to be the last child written before "</r>". strOperation confirms the
    // simulator dispatched each request to the operation named.
    for (const char* op : {"S1_002", "S1_003", "S1_004", "S1_005", "S1_006", "S1_009"}) {
        const std::string shown = ReadAnswer(op, &iRet);
        EXPECT_EQ(iRet, SOAP_OK) << op;
        EXPECT_NE(shown.find(">" + Children({"respCode#0000"}) + "</r>"), std::string::npos) << op << shown;
        EXPECT_EQ(Last().strOperation, op);
        Release();
    }
    // A SOAP 1.1 request is answered in SOAP 1.1.
    tempuri__HeartBeatReq rq;
    _tempuri__S1_USCORE009 el;
    el.heartBeatReq = &rq;
    _tempuri__S1_USCORE009Response answer;
    const CSleOp s1009("S1_009");
    // A copy of the operation, with only the version lowered to SOAP 1.1; the action and the names
    // are kept.
    ST_SOAP_OPERATION op = s1009.Get();
    op.iVersion = 1;
    ASSERT_EQ(SoapExchange(m_s, m_strEndpoint.c_str(), op, &el, answer), SOAP_OK);
    // The simulator recorded a SOAP 1.1 request with the action unchanged, and the answer still
    // parses into a result holding respCode "0000".
    EXPECT_EQ(Last().iVersion, 1);
    EXPECT_EQ(Last().strAction, "http://tempuri.org/S1_009");
    ASSERT_NE(answer.S1_USCORE009Result, nullptr);
    ASSERT_NE(answer.S1_USCORE009Result->respCode, nullptr);
    EXPECT_EQ(*answer.S1_USCORE009Result->respCode, "0000");
}

namespace {

// A hand-written element read with the SLE table.
int ReadText(const std::string& strXml, bool bStrict, const std::function<bool(struct soap*)>& fnRead) {
    // The text is read with the SLE table. bStrict selects strict reading. fnRead does the reading
    // and returns false to make the read count as failed. The result is a gSOAP code.
    return soaptest::ReadText(strXml, g_SleNamespaces, bStrict, fnRead);
}

// Declares tempuri and the 2001 XML Schema instance namespace on a hand-written root, so its
// xsi:type and children resolve.
const char* const DECLARE =
    " xmlns:tempuri=\"http://tempuri.org/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

}  // namespace

TEST(SleBinding, ABaseReadsAsTheDerivedTypeItsXsiTypeNames) {
    struct Case {
        const char* name;
        std::string xml;
        std::string shown;  // Dump() of what was read, "" when not derived
        // The value soap_type() gives for the object read: the derived type's id when xsi:type
        // names one, otherwise the base's.
        int iType;
    };
    // The heartbeat case also carries orderNo, which HeartBeatReq lacks. It is skipped and does
    // not fail the read. For an unknown type, the base is read with its children skipped, so the
    // cast below is null and shown stays "".
    const Case cases[] = {
        {"a heartbeat request",
         std::string("<tempuri:Request") + DECLARE +
             " xsi:type=\"tempuri:HeartBeatReq\"><tempuri:deviceId>D1</tempuri:deviceId>"
             "<tempuri:expandAttribute><tempuri:string>e</tempuri:string></tempuri:expandAttribute>"
             "<tempuri:orderNo>skipped</tempuri:orderNo></tempuri:Request>",
         "<r "
         "xsi:type=\"tempuri:HeartBeatReq\"><tempuri:deviceId>D1</tempuri:deviceId><tempuri:expandAttribute>"
         "<tempuri:string>e</tempuri:string></tempuri:expandAttribute></r>",
         SOAP_TYPE_tempuri__HeartBeatReq},
        {"an unknown type: the base, children skipped",
         std::string("<tempuri:Request") + DECLARE +
             " xsi:type=\"tempuri:NoSuchReq\"><tempuri:deviceId>D1</tempuri:deviceId></tempuri:Request>",
         "", SOAP_TYPE_tempuri__Request},
        {"no type: the base", std::string("<tempuri:Request") + DECLARE + "/>", "",
         SOAP_TYPE_tempuri__Request},
    };
    for (const Case& c : cases) {
        int iType = 0;
        // This initial text stays if the lambda never reaches the cast. A case that expects ""
        // therefore also proves the read got that far.
        std::string shown = "(not read)";
        EXPECT_EQ(ReadText(c.xml, false,
                           [&](struct soap* s) {
                               tempuri__Request* p =
                                   soap_in_tempuri__Request(s, "tempuri:Request", nullptr, nullptr);
                               if (!p) return false;
                               // soap_type() is virtual, so it gives the type of the object
                               // actually built, not that of the pointer.
                               iType = static_cast<int>(p->soap_type());
                               const auto* pHb = dynamic_cast<const tempuri__HeartBeatReq*>(p);
                               shown = pHb ? Dump(pHb) : "";
                               return true;
                           }),
                  SOAP_OK)
            << c.name;
        EXPECT_EQ(iType, c.iType) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }

    // The answer base likewise.
    int iType = 0;
    // The same dispatch on the answer base: xsi:type names AGMIORerificationResp, so a Responce
    // root yields that derived type with openDoorFlag read.
    EXPECT_EQ(ReadText(std::string("<tempuri:Responce") + DECLARE +
                           " xsi:type=\"tempuri:AGMIORerificationResp\">"
                           "<tempuri:openDoorFlag>00</tempuri:openDoorFlag></tempuri:Responce>",
                       false,
                       [&](struct soap* s) {
                           tempuri__Responce* p =
                               soap_in_tempuri__Responce(s, "tempuri:Responce", nullptr, nullptr);
                           const auto* pAg = dynamic_cast<const tempuri__AGMIORerificationResp*>(p);
                           // Returning false when the object is not the derived type or the flag
                           // is missing makes ReadText fail, so the SOAP_OK check below catches
                           // both.
                           if (!pAg || !pAg->openDoorFlag) return false;
                           iType = static_cast<int>(p->soap_type());
                           return *pAg->openDoorFlag == "00";
                       }),
              SOAP_OK);
    EXPECT_EQ(iType, SOAP_TYPE_tempuri__AGMIORerificationResp);
}

TEST(SleBinding, TheRegistryReadsAnAnswerElementByItsTagWhenItsXsiTypeNamesNoType) {
    struct Case {
        const char* name;
        const char* type;
        int iType;
    };
    const Case cases[] = {
        {"an unknown type: the tag decides", "tempuri:NoSuchType", SOAP_TYPE__tempuri__S1_USCORE001Response},
        {"no type: the tag decides", nullptr, SOAP_TYPE__tempuri__S1_USCORE001Response},
        {"a known type wins over the tag", "tempuri:HeartBeatResp", SOAP_TYPE_tempuri__HeartBeatResp},
    };
    for (const Case& c : cases) {
        const std::string xml =
            std::string("<tempuri:S1_001Response") + DECLARE +
            (c.type ? std::string(" xsi:type=\"") + c.type + "\"" : std::string()) +
            "><tempuri:S1_001Result><tempuri:respCode>1</tempuri:respCode></tempuri:S1_001Result>"
            "</tempuri:S1_001Response>";
        int iType = 0;
        std::string respCode = "(not read)";
        EXPECT_EQ(ReadText(xml, false,
                           [&](struct soap* s) {
                               // soap_getelement picks the type from xsi:type when it names a
                               // known type, otherwise from the element's tag, and reports its id
                               // through iType.
                               void* p = soap_getelement(s, nullptr, &iType);
                               if (iType == SOAP_TYPE__tempuri__S1_USCORE001Response && p) {
                                   const auto* r =
                                       static_cast<_tempuri__S1_USCORE001Response*>(p)->S1_USCORE001Result;
                                   // A missing result or respCode shows as "(null)", which differs
                                   // from the expected "1".
                                   respCode = r && r->respCode ? *r->respCode : "(null)";
                               }
                               return p != nullptr;
                           }),
                  SOAP_OK)
            << c.name;
        EXPECT_EQ(iType, c.iType) << c.name;
        // The known-type case reads a HeartBeatResp, whose respCode is not inspected, so only the
        // S1_001 cases check it.
        if (c.iType == SOAP_TYPE__tempuri__S1_USCORE001Response) {
            EXPECT_EQ(respCode, "1") << c.name;
        }
    }
}

TEST(SleBinding, TheThreeIntsAreRequiredOnlyWhenReadingStrictly) {
    struct Case {
        const char* name;
        std::string xml;
        std::function<int*(struct soap*)> read;  // the int read, null on failure
    };
    const Case cases[] = {
        {"S1_001 answer without timeout",
         std::string("<tempuri:S1_001Result") + DECLARE +
             "><tempuri:respCode>0</tempuri:respCode></tempuri:S1_001Result>",
         [](struct soap* s) -> int* {
             // soap_new_ allocates the object in the context. soap_in reads into it and returns
             // null on failure, so the lambda yields a pointer to the int only after a successful
             // read.
             auto* p = soap_new_tempuri__OrderCommitResp(s);
             return p->soap_in(s, "tempuri:S1_001Result", nullptr) ? &p->timeout : nullptr;
         }},
        {"S1_004 request without takeSingleTicketNum",
         std::string("<tempuri:orderExecuteResultReq") + DECLARE +
             "><tempuri:orderNo>1</tempuri:orderNo></tempuri:orderExecuteResultReq>",
         [](struct soap* s) -> int* {
             auto* p = soap_new_tempuri__OrderExecuteResultReq(s);
             return p->soap_in(s, "tempuri:orderExecuteResultReq", nullptr) ? &p->takeSingleTicketNum
                                                                            : nullptr;
         }},
        {"S1_005 request without takeSingleTicketNum",
         std::string("<tempuri:orderExecuteFaultReq") + DECLARE +
             "><tempuri:erroCode>E1</tempuri:erroCode></tempuri:orderExecuteFaultReq>",
         [](struct soap* s) -> int* {
             auto* p = soap_new_tempuri__OrderExecuteFaultReq(s);
             return p->soap_in(s, "tempuri:orderExecuteFaultReq", nullptr) ? &p->takeSingleTicketNum
                                                                           : nullptr;
         }},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 expected below can only come from the reader.
        int iValue = -1;
        EXPECT_EQ(ReadText(c.xml, false,
                           [&](struct soap* s) {
                               const int* p = c.read(s);
                               if (p) iValue = *p;
                               return p != nullptr;
                           }),
                  SOAP_OK)
            << c.name;
        // A lax read accepts the missing element and leaves the int at its default, 0.
        EXPECT_EQ(iValue, 0) << c.name;
        // A strict read fails on the same input with SOAP_OCCURS, gSOAP's code for an element that
        // occurs fewer times than its schema requires.
        EXPECT_EQ(ReadText(c.xml, true, [&](struct soap* s) { return c.read(s) != nullptr; }), SOAP_OCCURS)
            << c.name;
    }
}
