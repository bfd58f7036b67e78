// The TVIP business service's messages in the shared binding: requests written and answers read
// (namespace-blind, as the service's children are unqualified) through SoapExchange on a bare
// context with the TVIP table, against the simulator's "tvip" service in-process on a free loopback
// port; reading by type and strict reading on a string stream.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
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

// An operation of the service as a client calls it: "payOrder" gives the body element
// "TvmBiz:payOrder", the answer "TvmBiz:payOrderResponse", the empty action, SOAP 1.2, the answer's
// children read by their local names. Get() points into the object, which must outlive its use.
struct CTvipOp {
    // The request name gets the TvmBiz prefix and the answer name appends "Response" to it, so
    // "payOrder" yields "TvmBiz:payOrder" and "TvmBiz:payOrderResponse". Both strings are owned
    // here because Get() hands out only their c_str() pointers.
    explicit CTvipOp(const std::string& strName)
        : m_strRequest("TvmBiz:" + strName), m_strResponse(m_strRequest + "Response") {}
    ST_SOAP_OPERATION Get() const {
        // The fields are, in order: the request element, the answer element, the empty SOAP
        // action, version 2 and namespace-blind reading of the answer's children. The two name
        // pointers stay valid only while this object lives and its strings are left unchanged.
        return {m_strRequest.c_str(), m_strResponse.c_str(), "", 2, SOAP_READ_NS_BLIND};
    }
    // Both names are fixed at construction. Assigning to either after Get() could invalidate the
    // pointers already handed out.
    std::string m_strRequest, m_strResponse;
};

// The exact envelope start the client writes, with the five prefixes of the TVIP table: SOAP-ENV
// and SOAP-ENC for SOAP 1.2, then xsi, xsd and TvmBiz. Request bodies are compared byte for byte
// against this text followed by the body.
const char* const ENVELOPE_OPEN =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:TvmBiz=\"urn:quorvane:tvipbiz\">";

// Renders any binding object as XML with the TVIP namespace table, so expectations can compare
// text rather than members one by one.
template <class T>
std::string Dump(const T* p) {
    // As the expectations below show, the written root is an "r" element carrying the object's
    // xsi:type where the type has one, followed by the members in member order.
    return soaptest::Written(p, g_TvipBizNamespaces);
}

using soaptest::Children;

// The two extension attributes every fully set message carries: a pair, then a key alone.
const char* const EXPAND =
    "<expandAttribute><key>k1</key><value>v1</value></expandAttribute>"
    "<expandAttribute><key>k2</key></expandAttribute>";

// The common request children as SetRequestHead sets them.
std::string RequestHead() {
    // The three head strings come first, then the two expandAttribute items, then operationCode
    // and reqSysDate, which makes seven direct children. That is member order, not the order
    // SetRequestHead assigns them. In these lists a bare name stands for an element holding its
    // own name, as the members set by SetRequestHead show, and name#text for one holding that
    // text.
    return Children({"channelType", "cityCode", "deviceId"}) + EXPAND +
           Children({"operationCode", "reqSysDate"});
}

// The common answer children, fully set.
std::string AnswerHead() { return Children({"respCode", "respCodeMemo"}) + EXPAND; }

class TvipTest : public soaptest::CSimClientTest {
  protected:
    // Binds the fixture to the simulator's "tvip" service and the TVIP namespace table. Call sends
    // every exchange below to m_strEndpoint.
    TvipTest() : CSimClientTest("tvip", g_TvipBizNamespaces) {}
    // Sets the common request fields, each to its own name, and the two extension attributes.
    void SetRequestHead(TvmBiz__request* p) {
        p->channelType = Str("channelType");
        p->cityCode = Str("cityCode");
        p->deviceId = Str("deviceId");
        p->operationCode = Str("operationCode");
        p->reqSysDate = Str("reqSysDate");
        // The items live in m_Attrs and the request stores only their addresses, so the fixture
        // must outlive every request that SetRequestHead filled.
        m_Attrs.emplace_back();
        m_Attrs.back().key = Str("k1");
        m_Attrs.back().value = Str("v1");
        m_Attrs.emplace_back();
        m_Attrs.back().key = Str("k2");
        // The k1/v1 pair comes first and the lone key k2 second, matching EXPAND. The second
        // item's value is left unset, so it writes no value element.
        p->expandAttribute = {&m_Attrs[m_Attrs.size() - 2], &m_Attrs.back()};
    }
    template <class TRq, class TRs>
    int Call(const char* pszOp, const TRq* pRequest, TRs* pAnswer) {
        // The CTvipOp temporary lives until the end of the full expression, so the pointers from
        // Get() stay valid for the whole SoapExchange call. The request goes in by pointer and the
        // answer by reference.
        return SoapExchange(m_s, m_strEndpoint.c_str(), CTvipOp(pszOp).Get(), pRequest, *pAnswer);
    }
    // One exchange with an empty request; the answer read, shown by Dump.
    template <class TRq, class TRs>
    std::string Read(const char* pszOp, int* piRet) {
        // The request and answer are default-constructed with nothing set. The request therefore
        // writes only what its type writes when unset, and the answer holds only what the
        // simulator's script sent.
        TRq rq;
        TRs answer;
        *piRet = Call(pszOp, &rq, &answer);
        // On any failure the result is the empty string, so callers must check *piRet before
        // trusting an empty result.
        return *piRet == SOAP_OK ? Dump(&answer) : std::string();
    }
    // Dispatches an operation name from OPERATIONS to its own request and answer types.
    std::string ReadAnswer(const std::string& strOp, int* piRet);

    // A deque rather than a vector: emplace_back on a deque keeps references to earlier elements
    // valid. The addresses stored by earlier SetRequestHead calls in the same test therefore
    // survive later calls adding items.
    std::deque<TvmBiz__expandAttribute> m_Attrs;
};

// The sixteen operations in the service's order.
const char* const OPERATIONS[] = {
    "generateTicketorder", "orderExeFaultNotify", "notifyOrderStartExe",      "equipmentAuth",
    "getTicketPriceList",  "getCityCodeList",     "orderExeResultNotify",     "getTicketPriceByStation",
    "getStationCodeList",  "fileNotify",          "getBuySinlgeTicketMaxNum", "payOrder",
    "searchPayResult",     "equipmentHeartbeat",  "getLineCodeList",          "outTicketAuth"};

std::string TvipTest::ReadAnswer(const std::string& strOp, int* piRet) {
// Each expansion compares strOp with the stringized name and instantiates Read with TvmBiz__<op>Rq
// and TvmBiz__<op>Rs. The operation sent and both types therefore always come from the same token.
#define QV_TVIP_READ(OP) \
    if (strOp == #OP) return Read<TvmBiz__##OP##Rq, TvmBiz__##OP##Rs>(#OP, piRet);
    QV_TVIP_READ(generateTicketorder)
    QV_TVIP_READ(orderExeFaultNotify)
    QV_TVIP_READ(notifyOrderStartExe)
    QV_TVIP_READ(equipmentAuth)
    QV_TVIP_READ(getTicketPriceList)
    QV_TVIP_READ(getCityCodeList)
    QV_TVIP_READ(orderExeResultNotify)
    QV_TVIP_READ(getTicketPriceByStation)
    QV_TVIP_READ(getStationCodeList)
    QV_TVIP_READ(fileNotify)
    QV_TVIP_READ(getBuySinlgeTicketMaxNum)
    QV_TVIP_READ(payOrder)
    QV_TVIP_READ(searchPayResult)
    QV_TVIP_READ(equipmentHeartbeat)
    QV_TVIP_READ(getLineCodeList)
    QV_TVIP_READ(outTicketAuth)
#undef QV_TVIP_READ
    *piRet = -1;
    // An unknown name makes no exchange. *piRet becomes -1, which differs from SOAP_OK, and this
    // marker text is returned instead of a dump.
    return "(no such operation)";
}

}  // namespace

// Two exchanges are checked against the simulator's record of the request: payOrder with one field
// set, then equipmentAuth with nothing set.
TEST_F(TvipTest, RequestsGoOutByteExactAsSoap12WithTheEmptyActionAndTheFiveTablePrefixes) {
    TvmBiz__payOrderRq pay;
    pay.orderNo = Str("P1");
    TvmBiz__payOrderRs payAnswer;
    // ASSERT rather than EXPECT, since the recorded request and the answer checked below mean
    // nothing if the exchange failed.
    ASSERT_EQ(Call("payOrder", &pay, &payAnswer), SOAP_OK);
    // r is a copy of the simulator's record of the most recent request. It is reassigned for the
    // second exchange.
    ST_SOAP_SIM_REQUEST r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.strOperation, "payOrder");
    EXPECT_EQ(r.iVersion, 2);
    EXPECT_EQ(r.strPath, "/revavov/ws/TVIPBizServiceManagement");
    EXPECT_EQ(r.strAction, "");
    // SOAP 1.2 carries the action as a parameter of the content type, so the empty action appears
    // as action="" here while strAction stays empty.
    EXPECT_EQ(r.strContentType, "application/soap+xml; charset=utf-8; action=\"\"");
    // amount is written as 0 although it was never set, while the request's unset strings write
    // nothing. The body ends with CRLF after the closing envelope tag.
    EXPECT_EQ(r.strBody,
              std::string(ENVELOPE_OPEN) +
                  "<SOAP-ENV:Body><TvmBiz:payOrder xsi:type=\"TvmBiz:payOrderRq\"><orderNo>P1</orderNo>"
                  "<amount>0</amount></TvmBiz:payOrder></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
    // The simulator's default answer.
    EXPECT_EQ(Dump(&payAnswer), "<r xsi:type=\"TvmBiz:payOrderRs\"><respCode>0000</respCode></r>");
    Release();

    // An equipmentAuth request with no member set writes its message element with the xsi:type and
    // no children at all.
    TvmBiz__equipmentAuthRq auth;
    TvmBiz__equipmentAuthRs authAnswer;
    ASSERT_EQ(Call("equipmentAuth", &auth, &authAnswer), SOAP_OK);
    r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.strContentType, "application/soap+xml; charset=utf-8; action=\"\"");
    // Compared to the payOrder body, only the message element differs; the envelope start and CRLF
    // ending are the same.
    EXPECT_EQ(r.strBody, std::string(ENVELOPE_OPEN) +
                             "<SOAP-ENV:Body><TvmBiz:equipmentAuth xsi:type=\"TvmBiz:equipmentAuthRq\">"
                             "</TvmBiz:equipmentAuth></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
}

// Fully set requests of six operations, plus two fileNotify variants, are each compared with their
// expected message element. The common children come first, the operation's own children follow in
// member order, and only the message element carries xsi:type.
TEST_F(TvipTest, FullySetRequestsWriteTheCommonChildrenThenTheirOwnInOrderWithTheTypeOnTheMessageOnly) {
    TvmBiz__generateTicketorderRq gen;
    SetRequestHead(&gen);
    gen.msisdn = Str("msisdn");
    gen.paymentCode = Str("paymentCode");
    gen.paymentVendor = Str("paymentVendor");
    gen.serviceId = Str("serviceId");
    gen.pickupStationCode = Str("pickupStationCode");
    gen.getOffStationCode = Str("getOffStationCode");
    // The price 350 and the negative count -2 check that ints are written with their sign and
    // value as given.
    gen.singelTicketPrice = 350;
    gen.singelTicketNum = -2;
    gen.singleTicketType = Str("singleTicketType");
    gen.iccid = Str("iccid");

    TvmBiz__orderExeFaultNotifyRq fault;
    SetRequestHead(&fault);
    fault.orderNo = Str("orderNo");
    fault.takeSingleTicketNum = 1;
    fault.faultOccurDate = Str("faultOccurDate");
    fault.faultSlipSeq = Str("faultSlipSeq");
    fault.errorCode = Str("errorCode");
    fault.errorMessage = Str("errorMessage");

    // There is no SetRequestHead here. The expected message holds only orderNo and
    // takeSingleTicketNum as 0, so an unset int is still written while unset strings, reqSysDate
    // among them, are not.
    TvmBiz__orderExeResultNotifyRq result;
    result.orderNo = Str("orderNo");

    TvmBiz__notifyOrderStartExeRq start;
    SetRequestHead(&start);
    start.orderNo = Str("orderNo");

    TvmBiz__searchPayResultRq search;
    SetRequestHead(&search);
    search.orderNo = Str("orderNo");

    TvmBiz__outTicketAuthRq out;
    SetRequestHead(&out);
    out.orderNo = Str("orderNo");
    out.orderToken = Str("orderToken");

    TvmBiz__commFile first;
    first.fileName = Str("a.txt");
    first.fileType = Str("01");
    // fileType is left unset here, so this item's fileList element holds only fileName.
    TvmBiz__commFile second;
    second.fileName = Str("b.txt");
    TvmBiz__fileNotifyRq files;
    SetRequestHead(&files);
    // The list holds addresses of locals, so first and second must outlive the exchange. The items
    // are written in list order, after the common children.
    files.fileList = {&first, &second};
    // A fileNotify with an empty fileList writes the seven common children and no fileList element
    // at all.
    TvmBiz__fileNotifyRq noFiles;
    SetRequestHead(&noFiles);

    TvmBiz__generateTicketorderRs aGen;
    TvmBiz__orderExeFaultNotifyRs aFault;
    TvmBiz__orderExeResultNotifyRs aResult;
    TvmBiz__notifyOrderStartExeRs aStart;
    TvmBiz__searchPayResultRs aSearch;
    TvmBiz__outTicketAuthRs aOut;
    TvmBiz__fileNotifyRs aFiles;
    // Builds the expected message: the TvmBiz-prefixed operation element, with an xsi:type naming
    // the <op>Rq type, around the given children.
    auto Message = [](const char* pszOp, const std::string& strChildren) {
        return std::string("<TvmBiz:") + pszOp + " xsi:type=\"TvmBiz:" + pszOp + "Rq\">" + strChildren +
               "</TvmBiz:" + pszOp + ">";
    };
    // The number closing each case equals the count of direct children in its message. For
    // generateTicketorder, 7 common plus 10 own make 17; for fileNotify with two files, 7 plus 2
    // make 9; for orderExeResultNotify, orderNo and the count make 2.
    const std::vector<soaptest::RequestCase> cases = {
        {"generateTicketorder", [&] { return Call("generateTicketorder", &gen, &aGen); },
         Message("generateTicketorder",
                 RequestHead() + Children({"msisdn", "paymentCode", "paymentVendor", "serviceId",
                                           "pickupStationCode", "getOffStationCode", "singelTicketPrice#350",
                                           "singelTicketNum#-2", "singleTicketType", "iccid"})),
         17},
        {"orderExeFaultNotify", [&] { return Call("orderExeFaultNotify", &fault, &aFault); },
         Message("orderExeFaultNotify",
                 RequestHead() + Children({"orderNo", "takeSingleTicketNum#1", "faultOccurDate",
                                           "faultSlipSeq", "errorCode", "errorMessage"})),
         13},
        {"orderExeResultNotify with 0 and no date",
         [&] { return Call("orderExeResultNotify", &result, &aResult); },
         Message("orderExeResultNotify", Children({"orderNo", "takeSingleTicketNum#0"})), 2},
        {"notifyOrderStartExe", [&] { return Call("notifyOrderStartExe", &start, &aStart); },
         Message("notifyOrderStartExe", RequestHead() + Children({"orderNo"})), 8},
        {"searchPayResult", [&] { return Call("searchPayResult", &search, &aSearch); },
         Message("searchPayResult", RequestHead() + Children({"orderNo"})), 8},
        {"outTicketAuth", [&] { return Call("outTicketAuth", &out, &aOut); },
         Message("outTicketAuth", RequestHead() + Children({"orderNo", "orderToken"})), 9},
        {"fileNotify with two files, the second without type",
         [&] { return Call("fileNotify", &files, &aFiles); },
         Message("fileNotify", RequestHead() +
                                   "<fileList><fileName>a.txt</fileName><fileType>01</fileType></fileList>"
                                   "<fileList><fileName>b.txt</fileName></fileList>"),
         9},
        {"fileNotify without files", [&] { return Call("fileNotify", &noFiles, &aFiles); },
         Message("fileNotify", RequestHead()), 7},
    };
    ExpectWritten(cases, 0);
}

namespace {

// An answer body in a SOAP 1.2 envelope (1.1 when asked) declaring xsi and TvmBiz.
std::string Answer(const std::string& strInside, bool bSoap11 = false) {
    // The extra text declares the TvmBiz prefix on the envelope. bSoap11 picks the SOAP 1.1
    // envelope instead of 1.2.
    return soaptest::AnswerEnvelope(strInside, " xmlns:TvmBiz=\"urn:quorvane:tvipbiz\"", bSoap11);
}

// The answer element of an operation around these children.
std::string Response(const std::string& strOp, const std::string& strChildren) {
    // Always uses the TvmBiz prefix, so a case that needs another namespace on the answer element
    // writes that element by hand.
    return "<TvmBiz:" + strOp + "Response>" + strChildren + "</TvmBiz:" + strOp + "Response>";
}

// The answer as Dump shows it.
std::string Shown(const std::string& strOp, const std::string& strChildren) {
    // Matches Dump's form for an answer: an r element whose xsi:type names the <op>Rs type. An
    // answer with nothing set shows as an empty r element.
    return "<r xsi:type=\"TvmBiz:" + strOp + "Rs\">" + strChildren + "</r>";
}

// A line and a station item, fully set, in member order.
const std::string LINE_ITEM =
    Children({"bgColor", "endStationCode", "endStationNameZh", "isLoop", "lineCode", "lineNameEN",
              "lineNameZH", "openStationCnt#12", "orderIndex#3", "shortName", "startStationCode",
              "startStationNameZh", "stationsCnt#14", "toAirportYn"});
// The station item mixes fractional, negative and zero doubles such as -2.25, 0 and 40.125, so
// reading and writing of doubles is checked beyond whole numbers. Its strings use their own names
// as text.
const std::string STATION_ITEM = Children(
    {"btnHeight#1.5", "btnOriginX#-2.25", "btnOriginY#3", "btnWidth#40.125", "dotX#0", "dotY#0.5",
     "lineBgColor", "lineCode", "lineShortName", "orderIndex#7", "stationCode", "stationInitial",
     "stationLat", "stationLong", "stationNameEN", "stationNameZH", "toAirportYn", "transferYn", "useYn"});

// Each answer's own children, fully set, in member order.
const std::map<std::string, std::vector<std::string>>& OwnAnswerChildren() {
    // This static is built on the first call, after the namespace-scope LINE_ITEM and STATION_ITEM
    // it copies. It has an entry for each of the sixteen operations, since the loop over
    // OPERATIONS uses at(), which throws for a missing key. An empty vector means the answer has
    // only the common children. The second line and city items leave their strings out, so their
    // ints show as 0.
    static const std::map<std::string, std::vector<std::string>> s_own = {
        {"generateTicketorder",
         {"partnerNo", "orderNo", "subject", "body", "payType", "amount#350", "account", "notifyUrl",
          "merchantCert", "timeout#-30"}},
        {"orderExeFaultNotify", {}},
        {"notifyOrderStartExe", {}},
        {"equipmentAuth", {"ftpIpAddr", "ftpUserName", "ftpUserPwd", "ntpIpAddr", "retryCnt#3"}},
        {"orderExeResultNotify", {}},
        {"fileNotify", {}},
        {"getBuySinlgeTicketMaxNum", {"buySinlgeTicketMaxNum#6"}},
        {"payOrder", {"paymentResult", "paymentDesc", "orderToken"}},
        {"searchPayResult", {"paymentDate", "amount#200", "paymentAccount", "paymentResult", "paymentDesc"}},
        {"equipmentHeartbeat", {}},
        {"outTicketAuth",
         {"orderNo", "userMsisdn", "pickupStationCode", "getOffStationCode", "singlelTicketPrice",
          "singleTicketNum", "singleTicketType"}},
        {"getLineCodeList",
         {"lineCodeList#" + LINE_ITEM,
          "lineCodeList#" + Children({"lineCode#L2", "openStationCnt#0", "orderIndex#0", "stationsCnt#0"})}},
        {"getStationCodeList", {"stationCodeList#" + STATION_ITEM}},
        {"getCityCodeList",
         {"cityCodeList#" + Children({"cityCode", "cityName", "linesCnt#4", "orderIndex#-1"}),
          "cityCodeList#" + Children({"cityCode#C2", "linesCnt#0", "orderIndex#2"})}},
        {"getTicketPriceList",
         {"ticketPriceList#<singleTicketFixedPrice>200</singleTicketFixedPrice>",
          "ticketPriceList#<singleTicketFixedPrice>-5</singleTicketFixedPrice>"}},
        {"getTicketPriceByStation", {"ticketPrice#350"}},
    };
    return s_own;
}

}  // namespace

TEST_F(TvipTest, AnswersAreReadByLocalNameIntoTheirMembers) {
    // One read case: the operation to call, the body the simulator answers with, and the expected
    // return code and dump.
    struct Case {
        std::string name;
        std::string op;
        std::string body;    // inside the SOAP body
        int iResult;         // -100: any failure
        std::string result;  // Dump() of the answer
    };
    // ANY marks a case that only requires iRet to differ from SOAP_OK. Its result text is not
    // compared.
    const int ANY = -100;
    std::vector<Case> cases;
    for (const char* op : OPERATIONS) {
        // Each whole case sends the common answer children and then the operation's own, and
        // expects Dump to give back the same text. This ties reading and writing to one member
        // order.
        const std::string full = AnswerHead() + Children(OwnAnswerChildren().at(op));
        cases.push_back({std::string(op) + " whole", op, Answer(Response(op, full)), 0, Shown(op, full)});
    }
    // The generateTicketorder children, reused by the reordering and SOAP 1.1 cases, both of which
    // expect the same fully set dump.
    const std::vector<std::string>& gen = OwnAnswerChildren().at("generateTicketorder");
    const std::string genFull = AnswerHead() + Children(gen);
    const std::string auth = "equipmentAuth";
    // Children are read whatever their order and whatever their prefix or namespace. A repeated
    // single child keeps its first value, while every expandAttribute is collected in document
    // order. A nil element leaves a null pointer, an empty element gives "", and an absent int
    // gives 0. A non-numeric, empty or over-32-bit int fails the whole read, and so does an answer
    // element of another namespace or operation. Unknown children, including the near-miss
    // singleTicketPrice, are skipped.
    const std::vector<Case> more = {
        {"own children reversed, the common after them", "generateTicketorder",
         Answer(Response("generateTicketorder", Children(std::vector<std::string>(gen.rbegin(), gen.rend())) +
                                                    Children({"respCodeMemo"}) + EXPAND +
                                                    Children({"respCode"}))),
         0, Shown("generateTicketorder", genFull)},
        {"in a SOAP 1.1 envelope", "generateTicketorder",
         Answer(Response("generateTicketorder", genFull), true), 0, Shown("generateTicketorder", genFull)},
        {"two respCode: the first", "fileNotify",
         Answer(Response("fileNotify", Children({"respCode#1", "respCode#2"}))), 0,
         Shown("fileNotify", Children({"respCode#1"}))},
        {"expandAttribute before, between and after the codes: all, in order", "equipmentHeartbeat",
         Answer(Response("equipmentHeartbeat",
                         "<expandAttribute><key>a</key></expandAttribute>" + Children({"respCode"}) +
                             "<expandAttribute><key>b</key></expandAttribute>" + Children({"respCodeMemo"}) +
                             "<expandAttribute><key>c</key><value>3</value></expandAttribute>")),
         0,
         Shown("equipmentHeartbeat", Children({"respCode", "respCodeMemo"}) +
                                         "<expandAttribute><key>a</key></expandAttribute>"
                                         "<expandAttribute><key>b</key></expandAttribute>"
                                         "<expandAttribute><key>c</key><value>3</value></expandAttribute>")},
        {"an item's third child is skipped", "notifyOrderStartExe",
         Answer(Response(
             "notifyOrderStartExe",
             "<expandAttribute><key>k</key><other><x>1</x></other><value>v</value></expandAttribute>")),
         0, Shown("notifyOrderStartExe", "<expandAttribute><key>k</key><value>v</value></expandAttribute>")},
        {"a child of any prefix and namespace is taken by its local name", "payOrder",
         Answer(Response(
             "payOrder",
             "<t:respCode xmlns:t=\"urn:x\">7</t:respCode><TvmBiz:orderToken>T</TvmBiz:orderToken>")),
         0, Shown("payOrder", Children({"respCode#7", "orderToken#T"}))},
        {"a nil respCode: null", "payOrder", Answer(Response("payOrder", "<respCode xsi:nil=\"true\"/>")), 0,
         Shown("payOrder", "")},
        {"a nil respCode, instance namespace of another year", "payOrder",
         Answer(Response("payOrder",
                         "<respCode xmlns:i=\"http://www.w3.org/1999/XMLSchema-instance\" "
                         "i:nil=\"true\"/>")),
         0, Shown("payOrder", "")},
        {"an empty respCode: \"\"", "payOrder", Answer(Response("payOrder", "<respCode></respCode>")), 0,
         Shown("payOrder", "<respCode/>")},
        {"retryCnt absent: 0", auth, Answer(Response(auth, Children({"respCode"}))), 0,
         Shown(auth, Children({"respCode", "retryCnt#0"}))},
        {"retryCnt twice: the first", auth, Answer(Response(auth, Children({"retryCnt#3", "retryCnt#4"}))), 0,
         Shown(auth, Children({"retryCnt#3"}))},
        {"timeout abc", "generateTicketorder",
         Answer(Response("generateTicketorder", Children({"timeout#abc"}))), ANY, ""},
        {"an empty retryCnt", auth, Answer(Response(auth, "<retryCnt></retryCnt>")), ANY, ""},
        {"a retryCnt beyond 32 bits", auth, Answer(Response(auth, Children({"retryCnt#4294967296"}))), ANY,
         ""},
        {"singleTicketPrice is another name: skipped", "outTicketAuth",
         Answer(Response("outTicketAuth", Children({"singleTicketPrice#350", "singleTicketNum#2"}))), 0,
         Shown("outTicketAuth", Children({"singleTicketNum#2"}))},
        {"payOrder with respCode and orderToken only", "payOrder",
         Answer(Response("payOrder", Children({"respCode", "orderToken"}))), 0,
         Shown("payOrder", Children({"respCode", "orderToken"}))},
        {"an answer element of another namespace", "payOrder",
         Answer("<q:payOrderResponse xmlns:q=\"urn:other\"><respCode>0</respCode></q:payOrderResponse>"), ANY,
         ""},
        {"the answer of another operation", "payOrder",
         Answer(Response("searchPayResult", Children({"respCode"}))), ANY, ""},
    };
    // The added cases run after the sixteen whole ones, through the same loop.
    cases.insert(cases.end(), more.begin(), more.end());
    for (const Case& c : cases) {
        // Each case installs its own body as the operation's script before its exchange, so no
        // case depends on an earlier one's answer.
        ASSERT_EQ(m_sim.SetScript(c.op, Raw(c.body)), 0) << c.name;
        int iRet = -1;
        const std::string result = ReadAnswer(c.op, &iRet);
        // For ANY cases only the failure is required, since Read returns an empty string whenever
        // the exchange fails.
        if (c.iResult == ANY) {
            EXPECT_NE(iRet, SOAP_OK) << c.name;
        } else {
            EXPECT_EQ(iRet, c.iResult) << c.name;
            EXPECT_EQ(result, c.result) << c.name;
        }
        // Even a failing case must have reached the simulator with the right operation, so the
        // failure comes from reading the answer.
        EXPECT_EQ(Last().strOperation, c.op) << c.name;
        Release();
    }
}

// With default scripts every operation's answer starts with respCode 0000. The script's field form
// is then checked, including the fields it refuses.
TEST_F(TvipTest, TheServiceAnswersEveryOperationFromItsScript) {
    int iRet = -1;
    for (const char* op : OPERATIONS) {
        const std::string shown = ReadAnswer(op, &iRet);
        EXPECT_EQ(iRet, SOAP_OK) << op;
        // Only the text up to the first </respCode> is compared. The rest of each default answer
        // is left free, but its first member must be respCode holding 0000.
        EXPECT_EQ(shown.substr(0, shown.find("</respCode>")),
                  "<r xsi:type=\"TvmBiz:" + std::string(op) + "Rs\"><respCode>0000")
            << op;
        EXPECT_EQ(Last().strOperation, op);
        Release();
    }

    std::string problem;
    // The field form is a comma-separated list of name=value pairs, and an expandAttribute value
    // gives the item's children. The text after "|" is a next answer, empty here. On refusal the
    // reason is written to problem.
    ASSERT_EQ(m_sim.SetScript("equipmentAuth",
                              "ftpIpAddr=10.0.0.1,retryCnt=3,expandAttribute=<key>k</key><value>v</value>,"
                              "respCode=0001|",
                              &problem),
              0)
        << problem;
    // The script lists respCode last, yet Dump shows it first, then the extension item, then
    // ftpIpAddr and retryCnt in member order.
    EXPECT_EQ(ReadAnswer("equipmentAuth", &iRet),
              Shown("equipmentAuth", Children({"respCode#0001"}) +
                                         "<expandAttribute><key>k</key><value>v</value></expandAttribute>" +
                                         Children({"ftpIpAddr#10.0.0.1", "retryCnt#3"})));
    Release();
    // The next answer has no fields.
    EXPECT_EQ(ReadAnswer("equipmentAuth", &iRet), Shown("equipmentAuth", Children({"retryCnt#0"})));
    Release();
    // This script has no "|", so it holds a single answer.
    ASSERT_EQ(m_sim.SetScript("getBuySinlgeTicketMaxNum", "buySinlgeTicketMaxNum=4", &problem), 0) << problem;
    EXPECT_EQ(ReadAnswer("getBuySinlgeTicketMaxNum", &iRet),
              Shown("getBuySinlgeTicketMaxNum", Children({"buySinlgeTicketMaxNum#4"})));
    Release();

    // Fields naming no member of the answer, and ints that are none, are refused.
    EXPECT_NE(m_sim.SetScript("payOrder", "retryCnt=3", &problem), 0);
    // The refusal text names the offending field.
    EXPECT_NE(problem.find("retryCnt"), std::string::npos) << problem;
    // singleTicketPrice differs from the answer's member singlelTicketPrice, so it is refused as
    // an unknown field.
    EXPECT_NE(m_sim.SetScript("outTicketAuth", "singleTicketPrice=350"), 0);
    // A non-numeric value for an int member is refused when the script is set, before any
    // exchange.
    EXPECT_NE(m_sim.SetScript("generateTicketorder", "amount=much"), 0);
    // getLineCodes names no operation of the service; the list operation is getLineCodeList.
    EXPECT_NE(m_sim.SetScript("getLineCodes", "respCode=0000"), 0);
    // The same refusal for a non-numeric ticketPrice.
    EXPECT_NE(m_sim.SetScript("getTicketPriceByStation", "ticketPrice=cheap"), 0);
}

namespace {

// Declares TvmBiz and xsi on a hand-written root element, since these reads have no envelope to
// declare them.
const char* const DECLARE =
    " xmlns:TvmBiz=\"urn:quorvane:tvipbiz\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// A hand-written element read with the TVIP table.
int ReadText(const std::string& strXml, bool bStrict, const std::function<bool(struct soap*)>& fnRead) {
    // bStrict picks strict reading. fnRead returns false to report that its read failed, and the
    // returned code is compared with SOAP_OK and SOAP_OCCURS in the tests below.
    return soaptest::ReadText(strXml, g_TvipBizNamespaces, bStrict, fnRead);
}

// Reads the element into a new object made by pfnNew; what was read, shown by Dump, or "(failed)".
template <class T>
std::string ReadNew(struct soap* s, T* (*pfnNew)(struct soap*, int), const char* pszTag) {
    // The argument -1 asks gSOAP's allocator for a single object rather than an array, allocated
    // in the context s.
    T* p = pfnNew(s, -1);
    // A null p or a null result from soap_in gives the "(failed)" marker. Callers turn that marker
    // into a false return.
    return p && p->soap_in(s, pszTag, nullptr) ? Dump(p) : std::string("(failed)");
}

}  // namespace

// Reading through the request or answer base builds the derived type named by xsi:type, and falls
// back to the base when that name is unknown.
TEST(TvipBinding, ABaseReadsAsTheDerivedTypeItsXsiTypeNames) {
    struct Case {
        const char* name;
        std::string xml;
        bool bRequest;  // read as the request base, else as the answer base
        int iType;
        std::string shown;  // Dump() of what was read
    };
    // Children out of order are shown in member order. An unknown Rs type keeps only respCode, the
    // base's own child, dropping retryCnt.
    const Case cases[] = {
        {"an equipmentAuth answer",
         std::string("<TvmBiz:response") + DECLARE +
             " xsi:type=\"TvmBiz:equipmentAuthRs\"><retryCnt>3</retryCnt><respCode>0</respCode>"
             "<ftpIpAddr>f</ftpIpAddr></TvmBiz:response>",
         false, SOAP_TYPE_TvmBiz__equipmentAuthRs,
         "<r xsi:type=\"TvmBiz:equipmentAuthRs\"><respCode>0</respCode><ftpIpAddr>f</ftpIpAddr>"
         "<retryCnt>3</retryCnt></r>"},
        {"an unknown answer type: the base, its own children only",
         std::string("<TvmBiz:response") + DECLARE +
             " xsi:type=\"TvmBiz:noSuchRs\"><retryCnt>3</retryCnt><respCode>0</respCode></TvmBiz:response>",
         false, SOAP_TYPE_TvmBiz__response, "<r><respCode>0</respCode></r>"},
        {"a payOrder request",
         std::string("<TvmBiz:request") + DECLARE +
             " xsi:type=\"TvmBiz:payOrderRq\"><amount>12</amount><orderNo>P1</orderNo><deviceId>D</deviceId>"
             "</TvmBiz:request>",
         true, SOAP_TYPE_TvmBiz__payOrderRq,
         "<r "
         "xsi:type=\"TvmBiz:payOrderRq\"><deviceId>D</deviceId><orderNo>P1</orderNo><amount>12</amount></r>"},
    };
    for (const Case& c : cases) {
        int iType = 0;
        std::string shown = "(not read)";
        EXPECT_EQ(ReadText(c.xml, false,
                           [&](struct soap* s) {
                               // The writer is virtual: what was made writes itself.
                               if (c.bRequest) {
                                   // The element is read as the base type; the object returned
                                   // follows xsi:type, which the soap_type() value below records.
                                   TvmBiz__request* p =
                                       soap_in_TvmBiz__request(s, "TvmBiz:request", nullptr, nullptr);
                                   if (!p) return false;
                                   iType = p->soap_type();
                                   // Dump through a base pointer still writes the derived members,
                                   // as the expected payOrderRq dump shows.
                                   shown = Dump(p);
                                   return true;
                               }
                               TvmBiz__response* p =
                                   soap_in_TvmBiz__response(s, "TvmBiz:response", nullptr, nullptr);
                               if (!p) return false;
                               iType = p->soap_type();
                               shown = Dump(p);
                               return true;
                           }),
                  SOAP_OK)
            << c.name;
        // If reading failed, iType stays 0 and shown stays "(not read)", so both comparisons fail
        // as well.
        EXPECT_EQ(iType, c.iType) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(TvipBinding, FileListRunsSplitByACommonChildMakeOneListInOrder) {
    // The second fileList run follows operationCode. The third item carries an xsi:type naming no
    // known type and has its children in reverse order.
    const std::string xml =
        std::string("<TvmBiz:fileNotify") + DECLARE +
        "><fileList><fileName>a</fileName><fileType>1</fileType></fileList><operationCode>op</operationCode>"
        "<fileList><fileName>b</fileName></fileList><fileList "
        "xsi:type=\"TvmBiz:other\"><fileType>3</fileType>"
        "<fileName>c</fileName></fileList></TvmBiz:fileNotify>";
    std::string shown;
    EXPECT_EQ(ReadText(xml, false,
                       [&](struct soap* s) {
                           shown = ReadNew(s, soap_new_TvmBiz__fileNotifyRq, "TvmBiz:fileNotify");
                           return shown != "(failed)";
                       }),
              SOAP_OK);
    // All three items join one list in document order, and operationCode moves ahead of them. The
    // third item shows fileName before fileType, so neither its foreign xsi:type nor its child
    // order changed how it was read.
    EXPECT_EQ(shown,
              "<r xsi:type=\"TvmBiz:fileNotifyRq\"><operationCode>op</operationCode>"
              "<fileList><fileName>a</fileName><fileType>1</fileType></fileList>"
              "<fileList><fileName>b</fileName></fileList>"
              "<fileList><fileName>c</fileName><fileType>3</fileType></fileList></r>");
}

// Each case reads the same text twice. The lenient read succeeds and fills absent numbers with 0.
// In the strict read only equipmentAuth's answer without retryCnt fails, with SOAP_OCCURS; every
// other absent int still reads as SOAP_OK.
TEST(TvipBinding, OnlyRetryCntIsRequiredAndOnlyWhenReadingStrictly) {
    // Builds a root element with TvmBiz and xsi declared around the given children; no envelope is
    // involved.
    auto Element = [](const char* pszTag, const std::string& strChildren) {
        return std::string("<") + pszTag + DECLARE + ">" + strChildren + "</" + pszTag + ">";
    };
    struct Case {
        const char* name;
        std::string xml;
        std::function<std::string(struct soap*)> read;
        int iStrict;        // the error when reading strictly
        std::string shown;  // what reading (not strictly) gives
    };
    const Case cases[] = {
        {"equipmentAuth answer without retryCnt",
         Element("TvmBiz:equipmentAuthResponse", Children({"respCode#0"})),
         [](struct soap* s) {
             // retryCnt is the one required child. Read leniently it shows as 0, after respCode in
             // member order.
             return ReadNew(s, soap_new_TvmBiz__equipmentAuthRs, "TvmBiz:equipmentAuthResponse");
         },
         SOAP_OCCURS, Shown("equipmentAuth", Children({"respCode#0", "retryCnt#0"}))},
        {"getBuySinlgeTicketMaxNum answer without the limit",
         Element("TvmBiz:getBuySinlgeTicketMaxNumResponse", Children({"respCode#0"})),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__getBuySinlgeTicketMaxNumRs,
                            "TvmBiz:getBuySinlgeTicketMaxNumResponse");
         },
         SOAP_OK, Shown("getBuySinlgeTicketMaxNum", Children({"respCode#0", "buySinlgeTicketMaxNum#0"}))},
        {"generateTicketorder answer without amount and timeout",
         Element("TvmBiz:generateTicketorderResponse", Children({"orderNo"})),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__generateTicketorderRs, "TvmBiz:generateTicketorderResponse");
         },
         SOAP_OK, Shown("generateTicketorder", Children({"orderNo", "amount#0", "timeout#0"}))},
        {"searchPayResult answer without amount", Element("TvmBiz:searchPayResultResponse", ""),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__searchPayResultRs, "TvmBiz:searchPayResultResponse");
         },
         SOAP_OK, Shown("searchPayResult", Children({"amount#0"}))},
        {"orderExeResultNotify request without takeSingleTicketNum",
         Element("TvmBiz:orderExeResultNotify", Children({"orderNo"})),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__orderExeResultNotifyRq, "TvmBiz:orderExeResultNotify");
         },
         SOAP_OK,
         "<r xsi:type=\"TvmBiz:orderExeResultNotifyRq\">" + Children({"orderNo", "takeSingleTicketNum#0"}) +
             "</r>"},
        {"orderExeFaultNotify request without takeSingleTicketNum",
         Element("TvmBiz:orderExeFaultNotify", Children({"errorCode"})),
         [](struct soap* s) {
             // takeSingleTicketNum is shown before errorCode, though only errorCode was sent,
             // because it comes first in member order.
             return ReadNew(s, soap_new_TvmBiz__orderExeFaultNotifyRq, "TvmBiz:orderExeFaultNotify");
         },
         SOAP_OK,
         "<r xsi:type=\"TvmBiz:orderExeFaultNotifyRq\">" + Children({"takeSingleTicketNum#0", "errorCode"}) +
             "</r>"},
        {"an empty notifyOrderStartExe answer", Element("TvmBiz:notifyOrderStartExeResponse", ""),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__notifyOrderStartExeRs, "TvmBiz:notifyOrderStartExeResponse");
         },
         SOAP_OK, Shown("notifyOrderStartExe", "")},
        {"getLineCodeList answer with an item without its three ints",
         Element("TvmBiz:getLineCodeListResponse", "<lineCodeList><lineCode>L</lineCode></lineCodeList>"),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__getLineCodeListRs, "TvmBiz:getLineCodeListResponse");
         },
         SOAP_OK,
         Shown("getLineCodeList",
               "<lineCodeList>" +
                   Children({"lineCode#L", "openStationCnt#0", "orderIndex#0", "stationsCnt#0"}) +
                   "</lineCodeList>")},
        {"getStationCodeList answer with an item without its doubles",
         Element("TvmBiz:getStationCodeListResponse", "<stationCodeList><useYn>Y</useYn></stationCodeList>"),
         [](struct soap* s) {
             // Each absent double and the absent orderIndex show as 0, ahead of useYn in member
             // order.
             return ReadNew(s, soap_new_TvmBiz__getStationCodeListRs, "TvmBiz:getStationCodeListResponse");
         },
         SOAP_OK,
         Shown("getStationCodeList",
               "<stationCodeList>" +
                   Children({"btnHeight#0", "btnOriginX#0", "btnOriginY#0", "btnWidth#0", "dotX#0", "dotY#0",
                             "orderIndex#0", "useYn#Y"}) +
                   "</stationCodeList>")},
        {"getCityCodeList answer with an item without its ints",
         Element("TvmBiz:getCityCodeListResponse", "<cityCodeList><cityName>N</cityName></cityCodeList>"),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__getCityCodeListRs, "TvmBiz:getCityCodeListResponse");
         },
         SOAP_OK,
         Shown("getCityCodeList", "<cityCodeList>" + Children({"cityName#N", "linesCnt#0", "orderIndex#0"}) +
                                      "</cityCodeList>")},
        {"getTicketPriceList answer with an item without its price",
         Element("TvmBiz:getTicketPriceListResponse", "<ticketPriceList></ticketPriceList>"),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__getTicketPriceListRs, "TvmBiz:getTicketPriceListResponse");
         },
         SOAP_OK,
         Shown("getTicketPriceList",
               "<ticketPriceList><singleTicketFixedPrice>0</singleTicketFixedPrice></ticketPriceList>")},
        {"getTicketPriceByStation answer without ticketPrice",
         Element("TvmBiz:getTicketPriceByStationResponse", Children({"respCode#0"})),
         [](struct soap* s) {
             return ReadNew(s, soap_new_TvmBiz__getTicketPriceByStationRs,
                            "TvmBiz:getTicketPriceByStationResponse");
         },
         SOAP_OK, Shown("getTicketPriceByStation", Children({"respCode#0", "ticketPrice#0"}))},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The lenient read fills shown for the comparison after it.
        EXPECT_EQ(ReadText(c.xml, false,
                           [&](struct soap* s) {
                               shown = c.read(s);
                               return shown != "(failed)";
                           }),
                  SOAP_OK)
            << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        // The strict read calls c.read again, so it builds a fresh object from the same text; only
        // its return code is compared.
        EXPECT_EQ(ReadText(c.xml, true, [&](struct soap* s) { return c.read(s) != "(failed)"; }), c.iStrict)
            << c.name;
    }
}

// Code list and price requests write their own children after the common ones, and an unset
// request writes no children at all.
TEST_F(TvipTest, CodeListAndPriceRequestsWriteTheirOwnChildrenAfterTheCommonOnes) {
    // Nothing is set on this request, so its message element is expected empty, with 0 children.
    TvmBiz__getCityCodeListRq city;
    TvmBiz__getCityCodeListRs aCity;
    TvmBiz__getLineCodeListRq line;
    SetRequestHead(&line);
    TvmBiz__getLineCodeListRs aLine;
    TvmBiz__getStationCodeListRq station;
    SetRequestHead(&station);
    station.lineCode = Str("lineCode");
    TvmBiz__getStationCodeListRs aStation;
    // There is no SetRequestHead here. Only reqSysDate and lineCode are written, reqSysDate first
    // as member order puts it.
    TvmBiz__getTicketPriceListRq prices;
    prices.reqSysDate = Str("reqSysDate");
    prices.lineCode = Str("lineCode");
    TvmBiz__getTicketPriceListRs aPrices;
    TvmBiz__getTicketPriceByStationRq between;
    SetRequestHead(&between);
    between.startStationCode = Str("startStationCode");
    between.endStationCode = Str("endStationCode");
    // With only endStationCode set, the message holds that one child; the null startStationCode is
    // not written.
    TvmBiz__getTicketPriceByStationRq toOnly;
    toOnly.endStationCode = Str("endStationCode");
    TvmBiz__getTicketPriceByStationRs aBetween;
    auto Message = [](const char* pszOp, const std::string& strChildren) {
        return std::string("<TvmBiz:") + pszOp + " xsi:type=\"TvmBiz:" + pszOp + "Rq\">" + strChildren +
               "</TvmBiz:" + pszOp + ">";
    };
    // As before, each trailing number equals the message's direct children: 0, then 7 common, 7
    // plus lineCode, 2, 7 plus two stations, and 1.
    const std::vector<soaptest::RequestCase> cases = {
        {"an empty getCityCodeList", [&] { return Call("getCityCodeList", &city, &aCity); },
         "<TvmBiz:getCityCodeList xsi:type=\"TvmBiz:getCityCodeListRq\"></TvmBiz:getCityCodeList>", 0},
        {"getLineCodeList: the common children alone", [&] { return Call("getLineCodeList", &line, &aLine); },
         Message("getLineCodeList", RequestHead()), 7},
        {"getStationCodeList: lineCode last", [&] { return Call("getStationCodeList", &station, &aStation); },
         Message("getStationCodeList", RequestHead() + Children({"lineCode"})), 8},
        {"getTicketPriceList: lineCode after reqSysDate",
         [&] { return Call("getTicketPriceList", &prices, &aPrices); },
         Message("getTicketPriceList", Children({"reqSysDate", "lineCode"})), 2},
        {"getTicketPriceByStation: start, then end",
         [&] { return Call("getTicketPriceByStation", &between, &aBetween); },
         Message("getTicketPriceByStation", RequestHead() + Children({"startStationCode", "endStationCode"})),
         9},
        {"getTicketPriceByStation with only the end station",
         [&] { return Call("getTicketPriceByStation", &toOnly, &aBetween); },
         Message("getTicketPriceByStation", Children({"endStationCode"})), 1},
    };
    ExpectWritten(cases, 0);
}

TEST_F(TvipTest, ListAnswersKeepTheirItemsInDocumentOrderWithAbsentNumbersAtZero) {
    // A station holding only its code and a button origin: every other double 0.0, every other
    // string null.
    ASSERT_EQ(m_sim.SetScript("getStationCodeList",
                              Raw(Answer(Response("getStationCodeList",
                                                  Children({"respCode"}) +
                                                      "<stationCodeList><stationCode>S1</stationCode>"
                                                      "<btnOriginX>12.5</btnOriginX></stationCodeList>")))),
              0);
    // The answer is inspected member by member here rather than through Dump, to check pointers
    // and numbers directly.
    TvmBiz__getStationCodeListRq rq;
    TvmBiz__getStationCodeListRs answer;
    ASSERT_EQ(Call("getStationCodeList", &rq, &answer), SOAP_OK);
    // ASSERT, since the lines below index the first item and dereference it.
    ASSERT_EQ(answer.stationCodeList.size(), 1u);
    const TvmBiz__stationCode* p = answer.stationCodeList[0];
    ASSERT_NE(p, nullptr);
    // Unset strings stay null pointers rather than empty strings, so the code is checked for null
    // before it is dereferenced.
    ASSERT_NE(p->stationCode, nullptr);
    EXPECT_EQ(*p->stationCode, "S1");
    EXPECT_EQ(p->btnOriginX, 12.5);
    // The absent doubles are compared exactly with 0.0, since nothing was read into them.
    for (double d : {p->btnHeight, p->btnOriginY, p->btnWidth, p->dotX, p->dotY}) EXPECT_EQ(d, 0.0);
    EXPECT_EQ(p->orderIndex, 0);
    for (const std::string* str :
         {p->lineBgColor, p->lineCode, p->lineShortName, p->stationInitial, p->stationLat, p->stationLong,
          p->stationNameEN, p->stationNameZH, p->toAirportYn, p->transferYn, p->useYn})
        EXPECT_EQ(str, nullptr);
    Release();

    struct Case {
        std::string name;
        std::string op;
        std::string children;  // of the answer element
        bool bOk;
        std::string shown;  // Dump() of the answer
    };
    // Builds a sent station item holding only its code.
    auto Station = [](const char* pszCode) {
        return "<stationCodeList>" + Children({std::string("stationCode#") + pszCode}) + "</stationCodeList>";
    };
    // The shown form of a Station item: the six doubles and orderIndex appear as 0 ahead of
    // stationCode, in member order.
    auto StationShown = [](const char* pszCode) {
        return "<stationCodeList>" +
               Children({"btnHeight#0", "btnOriginX#0", "btnOriginY#0", "btnWidth#0", "dotX#0", "dotY#0",
                         "orderIndex#0", std::string("stationCode#") + pszCode}) +
               "</stationCodeList>";
    };
    // Serves for both the sent and the shown price item, since the item has just the one member.
    auto Price = [](const char* pszPrice) {
        return std::string("<ticketPriceList><singleTicketFixedPrice>") + pszPrice +
               "</singleTicketFixedPrice></ticketPriceList>";
    };
    // A bad number anywhere fails the whole exchange, even after a good item: "a price x" follows
    // a valid 200. An absent list element simply gives an empty list.
    const std::vector<Case> cases = {
        {"two station runs split by respCodeMemo", "getStationCodeList",
         Station("A") + Station("B") + Children({"respCodeMemo"}) + Station("C"), true,
         Shown("getStationCodeList",
               Children({"respCodeMemo"}) + StationShown("A") + StationShown("B") + StationShown("C"))},
        {"prices 200, 300, 400", "getTicketPriceList",
         Children({"respCode"}) + Price("200") + Price("300") + Price("400"), true,
         Shown("getTicketPriceList", Children({"respCode"}) + Price("200") + Price("300") + Price("400"))},
        {"a price item without its price", "getTicketPriceList",
         "<ticketPriceList><other>1</other></ticketPriceList>", true,
         Shown("getTicketPriceList", Price("0"))},
        {"a line item without its three ints", "getLineCodeList",
         "<lineCodeList><lineCode>L1</lineCode></lineCodeList>", true,
         Shown("getLineCodeList",
               "<lineCodeList>" +
                   Children({"lineCode#L1", "openStationCnt#0", "orderIndex#0", "stationsCnt#0"}) +
                   "</lineCodeList>")},
        {"no ticketPrice", "getTicketPriceByStation", Children({"respCode"}), true,
         Shown("getTicketPriceByStation", Children({"respCode", "ticketPrice#0"}))},
        {"ticketPrice after an unknown child", "getTicketPriceByStation",
         Children({"price#1", "ticketPrice#250"}), true,
         Shown("getTicketPriceByStation", Children({"ticketPrice#250"}))},
        {"no list element: an empty list", "getLineCodeList", Children({"respCode"}), true,
         Shown("getLineCodeList", Children({"respCode"}))},
        {"no city list", "getCityCodeList", "", true, Shown("getCityCodeList", "")},
        {"no price list", "getTicketPriceList", Children({"respCode"}), true,
         Shown("getTicketPriceList", Children({"respCode"}))},
        {"linesCnt x", "getCityCodeList",
         "<cityCodeList><cityCode>C</cityCode><linesCnt>x</linesCnt></cityCodeList>", false, ""},
        {"ticketPrice x", "getTicketPriceByStation", Children({"respCode", "ticketPrice#x"}), false, ""},
        {"a price x", "getTicketPriceList", Price("200") + Price("x"), false, ""},
        {"a btnWidth x", "getStationCodeList", "<stationCodeList><btnWidth>x</btnWidth></stationCodeList>",
         false, ""},
    };
    for (const Case& c : cases) {
        // Each case's children are wrapped in its operation's answer element and a SOAP 1.2
        // envelope.
        ASSERT_EQ(m_sim.SetScript(c.op, Raw(Answer(Response(c.op, c.children)))), 0) << c.name;
        int iRet = -1;
        const std::string shown = ReadAnswer(c.op, &iRet);
        // Success is compared as a bool, so a case with bOk false accepts any failure code; iRet
        // is printed on a mismatch.
        EXPECT_EQ(iRet == SOAP_OK, c.bOk) << c.name << " " << iRet;
        // The dump is compared only on success, since Read gives an empty string otherwise.
        if (c.bOk) {
            EXPECT_EQ(shown, c.shown) << c.name;
        }
        // Every case, failing ones included, must have sent its own operation.
        EXPECT_EQ(Last().strOperation, c.op) << c.name;
        Release();
    }

    // The script's field form takes an item as the children of its list element.
    std::string problem;
    // In the field form, the text after ticketPriceList= becomes the children of one list item.
    ASSERT_EQ(
        m_sim.SetScript("getTicketPriceList",
                        "respCode=0001,ticketPriceList=<singleTicketFixedPrice>200</singleTicketFixedPrice>",
                        &problem),
        0)
        << problem;
    int iRet = -1;
    EXPECT_EQ(ReadAnswer("getTicketPriceList", &iRet),
              Shown("getTicketPriceList", Children({"respCode#0001"}) + Price("200")));
}

// Writing a price list skips null entries and writes an unset price as 0.
TEST(TvipBinding, APriceListWritesOneItemPerNonNullEntry) {
    TvmBiz__singelTicketFixedPricePool first;
    first.singleTicketFixedPrice = 200;
    TvmBiz__singelTicketFixedPricePool second;
    TvmBiz__getTicketPriceListRs answer;
    // The null middle entry writes nothing. The second pool, whose price was never set, writes 0.
    answer.ticketPriceList = {&first, nullptr, &second};
    EXPECT_EQ(Dump(&answer),
              "<r xsi:type=\"TvmBiz:getTicketPriceListRs\">"
              "<ticketPriceList><singleTicketFixedPrice>200</singleTicketFixedPrice></ticketPriceList>"
              "<ticketPriceList><singleTicketFixedPrice>0</singleTicketFixedPrice></ticketPriceList></r>");
}
