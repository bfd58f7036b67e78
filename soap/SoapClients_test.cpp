// Every SOAP client of the gate (SLE metro order, TVIP, device monitor, cloud AG, QR ticket) against
// a scripted HTTP server that sends answers no sound service sends: one cut short and refused
// part-way while its rest is still to come, one answer too many, an empty Body, no envelope at all.
// Each call on one object must get its own answer, and an answer that is not one must fail; an answer
// for another order than the one asked about is not one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CloudAGBizProc.h"
#include "DeviceBizProc.h"
#include "QRSjtSoapProxy.h"
#include "SoapScriptedServer.h"
#include "TVIPBizProc.h"
#include "TVIPBizProcDoDarov.h"

namespace {

char* T(const char* psz) { return const_cast<char*>(psz); }

const char* const SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const SOAP12_ENV = "http://www.w3.org/2003/05/soap-envelope";
// What a call leaves in its record's texts when it writes nothing.
const char* const UNTOUCHED = "untouched";

// A client as the tests drive it: its answers on the wire and one call of it.
struct Client {
    const char* pszName;
    const char* pszEnvelope;  // the envelope namespace its service answers in
    const char* pszDeclare;   // the declaration of the service's prefix
    const char* pszPrefix;    // the prefix of the answer element and, when qualified, its children
    const char* pszAnswer;    // the answer element's local name
    const char* pszResult;    // a result element inside the answer element, or null
    bool bQualified;          // the children are qualified with the prefix
    bool bKeepAlive;          // the client keeps its connection between calls
    bool bNamesOrder;         // the call asks about order k, and its answer may name the order
    // Makes the client object for that endpoint (the text outlives it).
    std::function<void(const char* pszUrl)> fnMake;
    // One call for order k; the record's code and memo afterwards. The result of the call.
    std::function<int(int k, std::string* pCode, std::string* pMemo)> fnCall;
    std::function<void()> fnEnd;
};

std::string Text(const char* psz) { return psz ? psz : "(null)"; }

// The answer element of a client with that code and memo.
std::string AnswerElement(const Client& c, const std::string& strCode, const std::string& strMemo,
                          const std::string& strFirstChild = "", const std::string& strAttributes = "",
                          const std::string& strOrder = "") {
    const std::string p = std::string(c.pszPrefix) + ":";
    const std::string q = c.bQualified ? p : "";
    std::string inside = strFirstChild + "<" + q + "respCode>" + strCode + "</" + q + "respCode><" + q +
                         "respCodeMemo>" + strMemo + "</" + q + "respCodeMemo>";
    if (!strOrder.empty()) inside += "<" + q + "orderNo>" + strOrder + "</" + q + "orderNo>";
    if (c.pszResult) inside = "<" + p + c.pszResult + ">" + inside + "</" + p + c.pszResult + ">";
    return "<" + p + c.pszAnswer + strAttributes + ">" + inside + "</" + p + c.pszAnswer + ">";
}

std::string EnvelopeStart(const Client& c, const std::string& strHeader) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
           c.pszEnvelope + "\" " + c.pszDeclare + ">" + strHeader + "<SOAP-ENV:Body>";
}
const char* const ENVELOPE_END = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string Answer(const Client& c, const std::string& strCode, const std::string& strMemo,
                   const std::string& strOrder = "") {
    return soaptest::HttpOk(EnvelopeStart(c, "") + AnswerElement(c, strCode, strMemo, "", "", strOrder) +
                            ENVELOPE_END);
}

// A whole answer whose first part, up to and including strCut, is sent at once and whose rest is
// held back.
soaptest::ScriptedReply CutAfter(const std::string& strWhole, const std::string& strCut) {
    const size_t at = strWhole.find(strCut);
    soaptest::ScriptedReply r;
    r.strNow = strWhole.substr(0, at + strCut.size());
    r.strLate = strWhole.substr(at + strCut.size());
    return r;
}

// The steps of one run, one request each; the answer of step k carries code "00kk" and memo
// "ORDERk" unless the step says otherwise.
enum EM_STEP {
    PLAIN,
    CUT_MUST_UNDERSTAND,   // refused at a must-understand header entry, the rest held back
    CUT_ENVELOPE_CHILD,    // refused at a child of the envelope's namespace, the rest held back
    ONE_TOO_MANY,          // its own answer, then one nobody asked for, held back
    ONE_TOO_MANY_AT_ONCE,  // the same, both in one write
    EMPTY_BODY,
    NO_ENVELOPE,
    OWN_ORDER,     // its own answer, naming its order
    ANOTHER_ORDER  // a "0000" answer naming the order of the step before, in place of its own
};

// A step after which the connection is sound and the call has its own answer.
bool Sound(EM_STEP eStep) { return eStep == PLAIN || eStep == OWN_ORDER; }

std::string Code(int k) { return k < 10 ? "000" + std::to_string(k) : "00" + std::to_string(k); }
std::string Order(int k) { return "ORDER" + std::to_string(k); }

soaptest::ScriptedReply Reply(const Client& c, EM_STEP eStep, int k) {
    const std::string code = Code(k);
    const std::string memo = Order(k);
    soaptest::ScriptedReply r;
    switch (eStep) {
        case PLAIN:
            r.strNow = Answer(c, code, memo);
            break;
        case CUT_MUST_UNDERSTAND: {
            const std::string header =
                "<SOAP-ENV:Header><h:lock xmlns:h=\"urn:h\" SOAP-ENV:mustUnderstand=\"1\">x</h:lock>"
                "</SOAP-ENV:Header>";
            r = CutAfter(soaptest::HttpOk(EnvelopeStart(c, header) + AnswerElement(c, code, memo) + ENVELOPE_END),
                         "</SOAP-ENV:Header>");
            break;
        }
        case CUT_ENVELOPE_CHILD: {
            const std::string child = "<SOAP-ENV:Text>t</SOAP-ENV:Text>";
            r = CutAfter(soaptest::HttpOk(EnvelopeStart(c, "") + AnswerElement(c, code, memo, child) + ENVELOPE_END),
                         child);
            break;
        }
        case ONE_TOO_MANY:
            r.strNow = Answer(c, code, memo);
            r.strLate = Answer(c, "0000", "UNASKED");
            break;
        case ONE_TOO_MANY_AT_ONCE:
            r.strNow = Answer(c, code, memo) + Answer(c, "0000", "UNASKED");
            break;
        case EMPTY_BODY:
            r.strNow = soaptest::HttpOk(EnvelopeStart(c, "") + ENVELOPE_END);
            break;
        case OWN_ORDER:
            r.strNow = Answer(c, code, memo, memo);
            break;
        case ANOTHER_ORDER:
            r.strNow = Answer(c, "0000", "UNASKED", Order(k - 1));
            break;
        case NO_ENVELOPE:
            // The answer element alone, declaring its prefix itself.
            r.strNow = soaptest::HttpOk("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                                        AnswerElement(c, "0000", memo, "", std::string(" ") + c.pszDeclare));
            break;
    }
    return r;
}

// The five clients, each with one object made by fnMake and released by fnEnd.
std::vector<Client> Clients() {
    std::vector<Client> v;
    {
        auto p = std::make_shared<std::unique_ptr<CTVIPBizProcDoDarov>>();
        Client c{"SLE metro order", SOAP12_ENV, "xmlns:tempuri=\"http://tempuri.org/\"", "tempuri", "S1_010Response",
                 "S1_010Result", true, true, true, nullptr, nullptr, nullptr};
        c.fnMake = [p](const char* pszUrl) { p->reset(new CTVIPBizProcDoDarov(pszUrl, 5, 5, 5, false)); };
        c.fnCall = [p](int k, std::string* pCode, std::string* pMemo) {
            const std::string order = Order(k);
            StAGMIOVerificationReq rq = {};
            rq.szOperationCode = T("S1_010");
            rq.szDeviceId = T("0312A01");
            rq.szOrderNo = T(order.c_str());
            rq.szOrderToken = T("TOKEN");
            rq.entryExitFlag = T("00");
            StAGMIORerificationRes rs = {};
            rs.szRespCode = rs.szRespCodeMemo = T(UNTOUCHED);
            const int iRet = (*p)->AGMIOVerification(rq, &rs);
            *pCode = Text(rs.szRespCode);
            *pMemo = Text(rs.szRespCodeMemo);
            return iRet;
        };
        c.fnEnd = [p] { p->reset(); };
        v.push_back(c);
    }
    {
        auto p = std::make_shared<std::unique_ptr<CTVIPBizProc>>();
        Client c{"TVIP", SOAP12_ENV, "xmlns:TvmBiz=\"urn:quorvane:tvipbiz\"", "TvmBiz", "payOrderResponse", nullptr,
                 false, false, false, nullptr, nullptr, nullptr};
        c.fnMake = [p](const char* pszUrl) { p->reset(new CTVIPBizProc(pszUrl, 5, 5, 5, false)); };
        c.fnCall = [p](int k, std::string* pCode, std::string* pMemo) {
            const std::string order = Order(k);
            StTVIPPayOrderReq rq = {};
            rq.szOrderNo = T(order.c_str());
            StTVIPPayOrderRes rs = {};
            rs.szRespCode = rs.szRespCodeMemo = T(UNTOUCHED);
            const int iRet = (*p)->payOrder(rq, &rs);
            *pCode = Text(rs.szRespCode);
            *pMemo = Text(rs.szRespCodeMemo);
            delete[] rs.pstTVIPExpandAttr;
            return iRet;
        };
        c.fnEnd = [p] { p->reset(); };
        v.push_back(c);
    }
    {
        auto p = std::make_shared<std::unique_ptr<CDeviceBizProc>>();
        Client c{"device monitor", SOAP11_ENV, "xmlns:S2WS=\"urn:quorvane:agbiz\"", "S2WS", "deviceAGHeartbeatResponse",
                 nullptr, false, false, false, nullptr, nullptr, nullptr};
        c.fnMake = [p](const char* pszUrl) { p->reset(new CDeviceBizProc(pszUrl, 5, 5, 5, false)); };
        c.fnCall = [p](int, std::string* pCode, std::string* pMemo) {
            StDeviceBizBaseReq rq = {};
            rq.szOperationCode = T("S2-004");
            StDeviceBizBaseRes rs = {};
            rs.szRespCode = rs.szRespCodeMemo = T(UNTOUCHED);
            const int iRet = (*p)->equipmentHeartbeat(rq, &rs);
            *pCode = Text(rs.szRespCode);
            *pMemo = Text(rs.szRespCodeMemo);
            if (iRet == 0) delete[] rs.pstDeviceBizExpandAttr;
            return iRet;
        };
        c.fnEnd = [p] {
            // The wrapper never releases its proxy (it lives as long as the process).
            if (*p) delete (*p)->m_pDeviceBizProxy;
            p->reset();
        };
        v.push_back(c);
    }
    {
        auto p = std::make_shared<std::unique_ptr<CCloudAGBizProc>>();
        Client c{"cloud AG", SOAP12_ENV, "xmlns:AgBiz=\"urn:quorvane:agbiz\"", "AgBiz", "deviceAGHeartbeatResponse",
                 nullptr, false, false, false, nullptr, nullptr, nullptr};
        c.fnMake = [p](const char* pszUrl) { p->reset(new CCloudAGBizProc(pszUrl, 5, 5, 5, false)); };
        c.fnCall = [p](int, std::string* pCode, std::string* pMemo) {
            StCloudAGBaseReq rq = {};
            StCloudAGBaseRes rs = {};
            rs.szRespCode = rs.szRespCodeMemo = T(UNTOUCHED);
            const int iRet = (*p)->equipmentHeartbeat(rq, &rs);
            *pCode = Text(rs.szRespCode);
            *pMemo = Text(rs.szRespCodeMemo);
            if (iRet == 0) delete[] rs.pstCloudAGExpandAttr;
            return iRet;
        };
        c.fnEnd = [p] {
            // The wrapper never releases its proxy (it lives as long as the process).
            if (*p) delete (*p)->m_pCloudAgBizProxy;
            p->reset();
        };
        v.push_back(c);
    }
    {
        auto p = std::make_shared<std::unique_ptr<CQRSjtSoapProxy>>();
        Client c{"QR ticket", SOAP12_ENV, "xmlns:ns1=\"urn:quorvane:agbiz\"", "ns1", "qrStatusUpdateNoticeResponse",
                 nullptr, false, false, false, nullptr, nullptr, nullptr};
        c.fnMake = [p](const char* pszUrl) { p->reset(new CQRSjtSoapProxy(pszUrl, 5, 5, 5, false)); };
        c.fnCall = [p](int, std::string* pCode, std::string* pMemo) {
            StQrStatusUpdateNoticeRq rq = {};
            StQrStatusUpdateNoticeRs rs = {};
            rs.szRespCode = rs.szRespCodeMemo = T(UNTOUCHED);
            const int iRet = (*p)->qrStatusUpdateNotice(rq, &rs);
            *pCode = Text(rs.szRespCode);
            *pMemo = Text(rs.szRespCodeMemo);
            if (iRet == 0) delete[] rs.pstCloudAGExpandAttr;
            return iRet;
        };
        c.fnEnd = [p] {
            // The wrapper never releases its proxy (it lives as long as the process).
            if (*p) delete (*p)->m_pSoapProxy;
            p->reset();
        };
        v.push_back(c);
    }
    return v;
}

class SoapClientsTest : public ::testing::TestWithParam<size_t> {
  protected:
    // Runs the steps on one object of the client: each step's request is answered as the step says
    // (the held parts sent once the call has returned); a failing step must fail and leave the
    // record untouched, every other one must read its own answer.
    void Run(const std::vector<EM_STEP>& vSteps) {
        const Client c = Clients()[GetParam()];
        soaptest::CScriptedHttpServer server([&](int iRequest, const ST_SOAP_SIM_HTTP_REQUEST&) {
            return iRequest < static_cast<int>(vSteps.size()) ? Reply(c, vSteps[iRequest], iRequest + 1)
                                                              : soaptest::ScriptedReply();
        });
        ASSERT_EQ(server.Start(), 0);
        const std::string url = server.Url();
        c.fnMake(url.c_str());
        for (size_t i = 0; i < vSteps.size(); ++i) {
            const int k = static_cast<int>(i) + 1;
            std::string code;
            std::string memo;
            testing::internal::CaptureStderr();
            const int iRet = c.fnCall(k, &code, &memo);
            const std::string report = testing::internal::GetCapturedStderr();
            server.SendLate();
            if (vSteps[i] == ANOTHER_ORDER) {
                EXPECT_NE(report.find("the answer is for another order"), std::string::npos) << report;
            }
            const bool bFails = !Sound(vSteps[i]) && vSteps[i] != ONE_TOO_MANY && vSteps[i] != ONE_TOO_MANY_AT_ONCE;
            if (bFails) {
                EXPECT_NE(iRet, 0) << c.pszName << " step " << k;
                EXPECT_EQ(code, UNTOUCHED) << c.pszName << " step " << k;
                EXPECT_EQ(memo, UNTOUCHED) << c.pszName << " step " << k;
            } else {
                EXPECT_EQ(iRet, 0) << c.pszName << " step " << k;
                EXPECT_EQ(code, Code(k)) << c.pszName << " step " << k;
                EXPECT_EQ(memo, Order(k)) << c.pszName << " step " << k;
            }
        }
        c.fnEnd();
        const std::vector<soaptest::ScriptedRequest> seen = server.Requests();
        EXPECT_EQ(seen.size(), vSteps.size()) << c.pszName;
        // A kept connection serves the next call only after a sound answer that left nothing behind.
        for (size_t i = 1; i < seen.size(); ++i) {
            const bool bKept = c.bKeepAlive && Sound(vSteps[i - 1]);
            EXPECT_EQ(seen[i].iConnection, bKept ? seen[i - 1].iConnection : seen[i - 1].iConnection + 1)
                << c.pszName << " request " << i + 1;
        }
        if (std::string(c.pszPrefix) == "tempuri") {
            for (size_t i = 0; i < seen.size(); ++i) {
                EXPECT_NE(seen[i].strBody.find("<tempuri:orderNo>" + Order(static_cast<int>(i) + 1) + "<"),
                          std::string::npos)
                    << "request " << i + 1;
            }
        }
    }
};

std::string ClientName(const testing::TestParamInfo<size_t>& info) {
    std::string s = Clients()[info.param].pszName;
    for (char& ch : s) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return s;
}

}  // namespace

TEST_P(SoapClientsTest, AnAnswerRefusedPartWayDoesNotBecomeTheNextCallsAnswer) {
    Run({PLAIN, CUT_MUST_UNDERSTAND, PLAIN, PLAIN, CUT_ENVELOPE_CHILD, PLAIN, PLAIN});
}

TEST_P(SoapClientsTest, AnAnswerTooManyIsNotTakenByTheNextCall) {
    Run({PLAIN, ONE_TOO_MANY, PLAIN, PLAIN, ONE_TOO_MANY_AT_ONCE, PLAIN, PLAIN});
}

TEST_P(SoapClientsTest, AnEmptyBodyOrAnAnswerWithoutEnvelopeFails) {
    Run({PLAIN, EMPTY_BODY, PLAIN, NO_ENVELOPE, PLAIN, EMPTY_BODY, NO_ENVELOPE});
}

// The door opens on a metro order's answer: one naming another order (an answer sent unasked while
// the call waited, or one meant for an earlier call) fails the call and closes the connection.
TEST_P(SoapClientsTest, AnAnswerForAnotherOrderFails) {
    if (!Clients()[GetParam()].bNamesOrder) GTEST_SKIP() << "its answers name no order";
    Run({PLAIN, OWN_ORDER, ANOTHER_ORDER, PLAIN, ANOTHER_ORDER, OWN_ORDER, PLAIN});
}

INSTANTIATE_TEST_SUITE_P(EveryClient, SoapClientsTest, ::testing::Range<size_t>(0, 5), ClientName);

namespace {

// One operation about an order: the envelope of its answer around the children given, and one call
// of it for order "ORD7". The order number the record holds afterwards, or "(null)".
struct OrderOperation {
    const char* pszName;
    std::function<std::string(const std::string& strChildren)> fnAnswer;
    std::function<int(const std::string& strUrl, std::string* pCode, std::string* pOrder)> fnCall;
};

std::string SleAnswerOf(const char* pszOp, const std::string& strChildren) {
    return soaptest::HttpOk(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
                                        "xmlns:SOAP-ENV=\"") +
                            SOAP12_ENV + "\" xmlns:tempuri=\"http://tempuri.org/\"><SOAP-ENV:Body><tempuri:" +
                            pszOp + "Response><tempuri:" + pszOp + "Result>" + strChildren + "</tempuri:" + pszOp +
                            "Result></tempuri:" + pszOp + "Response>" + ENVELOPE_END);
}

// One call of the operation for order "ORD7" on a fresh object.
template <class TProc, class TReq, class TRes>
int CallForOrder(const std::string& strUrl, int (TProc::*pfnOperation)(TReq, TRes*), std::string* pCode,
                 std::string* pOrder) {
    TProc proc(strUrl.c_str(), 5, 5, 5, false);
    TReq rq = {};
    rq.szOrderNo = T("ORD7");
    TRes rs = {};
    rs.szRespCode = rs.szOrderNo = T(UNTOUCHED);
    const int iRet = (proc.*pfnOperation)(rq, &rs);
    *pCode = Text(rs.szRespCode);
    *pOrder = Text(rs.szOrderNo);
    if (iRet == 0) delete[] rs.pstTVIPExpandAttr;
    return iRet;
}

std::vector<OrderOperation> OrderOperations() {
    std::vector<OrderOperation> v;
    v.push_back({"SLE metro order verification",
                 [](const std::string& strChildren) { return SleAnswerOf("S1_010", strChildren); },
                 [](const std::string& strUrl, std::string* pCode, std::string* pOrder) {
                     return CallForOrder<CTVIPBizProcDoDarov>(strUrl, &CTVIPBizProcDoDarov::AGMIOVerification,
                                                              pCode, pOrder);
                 }});
    v.push_back({"SLE ticket verification",
                 [](const std::string& strChildren) { return SleAnswerOf("S1_006", strChildren); },
                 [](const std::string& strUrl, std::string* pCode, std::string* pOrder) {
                     return CallForOrder<CTVIPBizProcDoDarov>(strUrl, &CTVIPBizProcDoDarov::outTicketAuth, pCode,
                                                              pOrder);
                 }});
    v.push_back({"TVIP ticket authorisation",
                 [](const std::string& strChildren) {
                     // The TVIP service's children are unqualified.
                     std::string s = strChildren;
                     for (size_t at; (at = s.find("tempuri:")) != std::string::npos;) s.erase(at, 8);
                     return soaptest::HttpOk(
                         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
                                     "xmlns:SOAP-ENV=\"") +
                         SOAP12_ENV + "\" xmlns:TvmBiz=\"urn:quorvane:tvipbiz\"><SOAP-ENV:Body>"
                         "<TvmBiz:outTicketAuthResponse>" + s + "</TvmBiz:outTicketAuthResponse>" + ENVELOPE_END);
                 },
                 [](const std::string& strUrl, std::string* pCode, std::string* pOrder) {
                     return CallForOrder<CTVIPBizProc>(strUrl, &CTVIPBizProc::outTicketAuth, pCode, pOrder);
                 }});
    return v;
}

}  // namespace

// Only an answer that names another order than the one asked about is refused: an order number that
// is empty or all blank names no order, and white space around the text is no part of it. The ticket
// authorisations copy the answer's text as it came; the metro order verification keeps the caller's.
TEST(SoapOrderAnswers, ABlankOrderNamesNoOrderAndWhiteSpaceAroundItIsNoPartOfIt) {
    struct Case {
        const char* pszName;
        const char* pszOrderElement;  // the answer's orderNo element
        bool bTaken;
        const char* pszCopied;  // the record's order afterwards, where the operation copies it
    };
    const Case cases[] = {
        {"no element", "", true, UNTOUCHED},
        {"the asked order", "<tempuri:orderNo>ORD7</tempuri:orderNo>", true, "ORD7"},
        {"an empty element", "<tempuri:orderNo></tempuri:orderNo>", true, ""},
        {"a closed element", "<tempuri:orderNo/>", true, ""},
        {"three blanks", "<tempuri:orderNo>   </tempuri:orderNo>", true, "   "},
        {"blank, tab and line end", "<tempuri:orderNo> \t\n</tempuri:orderNo>", true, " \t\n"},
        {"the asked order after a blank", "<tempuri:orderNo> ORD7</tempuri:orderNo>", true, " ORD7"},
        {"the asked order before a tab", "<tempuri:orderNo>ORD7\t</tempuri:orderNo>", true, "ORD7\t"},
        {"the asked order between line ends", "<tempuri:orderNo>\nORD7\n</tempuri:orderNo>", true, "\nORD7\n"},
        {"another order", "<tempuri:orderNo>ORD8</tempuri:orderNo>", false, nullptr},
        {"another order padded", "<tempuri:orderNo> ORD8\t</tempuri:orderNo>", false, nullptr},
        {"the asked order within another", "<tempuri:orderNo>ORD7 ORD7</tempuri:orderNo>", false, nullptr},
        {"another letter case", "<tempuri:orderNo>ord7</tempuri:orderNo>", false, nullptr},
    };
    for (const OrderOperation& op : OrderOperations()) {
        for (const Case& c : cases) {
            const std::string answer =
                op.fnAnswer(std::string("<tempuri:respCode>0000</tempuri:respCode>") + c.pszOrderElement);
            soaptest::CScriptedHttpServer server([&](int, const ST_SOAP_SIM_HTTP_REQUEST&) {
                soaptest::ScriptedReply r;
                r.strNow = answer;
                return r;
            });
            ASSERT_EQ(server.Start(), 0);
            std::string code;
            std::string order;
            testing::internal::CaptureStderr();
            const int iRet = op.fnCall(server.Url(), &code, &order);
            const std::string report = testing::internal::GetCapturedStderr();
            const std::string where = std::string(op.pszName) + ", " + c.pszName;
            if (!c.bTaken) {
                EXPECT_EQ(iRet, 1) << where;
                EXPECT_NE(report.find("the answer is for another order"), std::string::npos) << where << report;
                EXPECT_EQ(code, UNTOUCHED) << where;
                EXPECT_EQ(order, UNTOUCHED) << where;
                continue;
            }
            EXPECT_EQ(iRet, 0) << where << ": " << report;
            EXPECT_EQ(code, "0000") << where;
            const bool bCopies = std::string(op.pszName) != "SLE metro order verification";
            EXPECT_EQ(order, bCopies ? c.pszCopied : UNTOUCHED) << where;
        }
    }
}
