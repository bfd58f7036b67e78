// CQRSjtSoapProxy and its proxy against the SOAP service simulator ("qr") in-process on a free
// loopback port: what each operation sends (SOAP 1.2), how answers become result records, failures,
// the endpoint, the release of answers between operations, and the QR binding beside the shared one
// in one process.
#include "QRSjtSoapProxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CloudAGBizProc.h"
#include "PlatformTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

// Records hold char* texts; this lets string literals fill them in tests that never write through
// them.
char* T(const char* psz) { return const_cast<char*>(psz); }

// The path the "qr" simulator serves, reused for the refused-port endpoint and the raw posts of
// the simulator test.
const char* const PATH = "/qrcode/ws/QRCodeServiceManagement";

// An envelope of that version declaring the ns1 prefix.
std::string QrEnvelope(const std::string& strBody, int iVersion) {
    return soapsimtest::Envelope(strBody, iVersion, "ns1");
}

// Copies at most N - 1 bytes and always terminates, so "123456" into the 32-byte id leaves the
// rest as it was set by the record's zero initialization.
template <size_t N>
void Set(char (&szField)[N], const char* psz) {
    strncpy(szField, psz, N - 1);
    szField[N - 1] = '\0';
}

// A text of a result record as shown in expectations.
std::string Show(const char* psz) { return psz ? "\"" + std::string(psz) + "\"" : "(null)"; }
// Null pointers show as (null) and texts in quotes, so an absent answer element and an empty one
// give different expectation strings.
std::string Show(const StCloudAGBaseRes& r) {
    std::string s = "code=" + Show(r.szRespCode) + " memo=" + Show(r.szRespCodeMemo) +
                    " count=" + std::to_string(r.iExpandAttrCount) + " [";
    for (int i = 0; i < r.iExpandAttrCount; ++i)
        s += Show(r.pstCloudAGExpandAttr[i].szKey) + "=" + Show(r.pstCloudAGExpandAttr[i].szValue) + ";";
    return s + "]";
}
std::string ShowTicket(const StGetQRTicketDataRs& r) {
    return "phys=" + Show(r.sjtPhysicalNum) + " log=" + Show(r.sjtLogicalNum) +
           " auth=" + Show(r.sjtIssueAuthInfo) + " date=" + Show(r.sjtIssueDate) +
           " sale=" + Show(r.sjtSaleNumber) + " rev=" + Show(r.reverse) + " status=" + Show(r.sjtStatus);
}

// A result record whose every text field is "left".
StGetQRTicketDataRs LeftTicket() {
    // Every field starts as "left", so a field the answer does not mention shows "left" and one it
    // empties shows "".
    StGetQRTicketDataRs r = {};
    for (char* p : {r.sjtPhysicalNum, r.sjtLogicalNum, r.sjtIssueAuthInfo, r.sjtIssueDate, r.sjtSaleNumber,
                    r.reverse, r.sjtStatus})
        strcpy(p, "left");
    return r;
}

class QRSjtSoapProxyTest : public soaptest::CSimServiceTest {
  protected:
    QRSjtSoapProxyTest() : CSimServiceTest("qr") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // When the simulator failed to start no wrapper is made, and TearDown's check of m_pProc
        // skips the delete.
        if (HasFatalFailure()) return;
        // The wrapper keeps only the pointer to m_strUrl's text, which the fixture holds for the
        // whole test.
        m_pProc.reset(new CQRSjtSoapProxy(m_strUrl.c_str(), 5, 5, 5, false));
    }
    void TearDown() override {
        // The wrapper leaves its proxy to the end of the process; a test ends it here.
        if (m_pProc) delete m_pProc->m_pSoapProxy;
        CSimServiceTest::TearDown();
    }
    // A status query of ticket "123456" into rs; its attribute array is left to the caller.
    int Query(StGetQRTicketDataRs* pRs) {
        StGetQRTicketDataRq rq = {};
        Set(rq.id, "123456");
        return m_pProc->getQRTicketData(rq, pRs);
    }
    // The same, with the answer scripted and the result shown; the attribute array is released.
    std::string QueryShown(const std::string& strScript, StGetQRTicketDataRs rs = LeftTicket()) {
        std::string problem;
        // A script the simulator refuses yields "script: " with its reason, so the failed
        // expectation shows why.
        if (m_sim.SetScript("getQRTicketData", strScript, &problem) != 0) return "script: " + problem;
        const int iRet = Query(&rs);
        // The attribute array is new also when the answer has no attributes.
        const std::string s = Show(rs) + (rs.pstCloudAGExpandAttr ? " " : " (no array) ") + ShowTicket(rs);
        delete[] rs.pstCloudAGExpandAttr;
        // A failed call shows only its code, so an expectation written for a success fails
        // visibly.
        return iRet == 0 ? s : "failed " + std::to_string(iRet);
    }
    // A count of the objects and blocks the proxy's context holds.
    int Owned() const {
        int n = 0;
        // Each node of the context's clist is one object or block still owned by the context; the
        // count shows whether answers pile up across operations.
        for (const struct soap_clist* c = m_pProc->m_pSoapProxy->clist; c; c = c->next) ++n;
        return n;
    }

    std::unique_ptr<CQRSjtSoapProxy> m_pProc;
};

}  // namespace

// An empty base still yields channelType 02 and the id; base texts that are null are left out of
// the body.
TEST_F(QRSjtSoapProxyTest, AQueryWithAnEmptyBaseSendsTheDefaultChannelAndTheIdInASoap12Envelope) {
    StGetQRTicketDataRs rs = {};
    ASSERT_EQ(Query(&rs), 0);
    delete[] rs.pstCloudAGExpandAttr;
    const ST_SOAP_SIM_REQUEST r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.strOperation, "getQRTicketData");
    EXPECT_EQ(r.iVersion, 2);
    // Only the media type is compared, since the header may carry parameters after it.
    EXPECT_EQ(r.strContentType.compare(0, 20, "application/soap+xml"), 0) << r.strContentType;
    EXPECT_EQ(r.strAction, "");
    EXPECT_EQ(Body(r.strBody),
              "<ns1:getQRTicketData xsi:type=\"ns1:getQRTicketDataRq\"><channelType>02</channelType>"
              "<id>123456</id></ns1:getQRTicketData>");
    // The head is the text before the Body, where the envelope declares its namespaces.
    const std::string head = r.strBody.substr(0, r.strBody.find("<SOAP-ENV:Body>"));
    for (const char* decl :
         {"xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\"",
          "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\"",
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"", "xmlns:ns1=\"urn:quorvane:agbiz\""}) {
        EXPECT_NE(head.find(decl), std::string::npos) << decl << " in " << head;
    }
    // No prefix of the shared binding may appear: the proxy writes the QR namespace table only.
    EXPECT_EQ(head.find("xmlns:AgBiz"), std::string::npos) << head;
}

TEST_F(QRSjtSoapProxyTest, AStatusNoticeSendsTheAttributesInTheBaseThenItsOwnFieldsAndTheAmount) {
    // The three pairs check a plain value, an empty one, which goes out as <value/>, and
    // multi-byte text, which passes byte for byte.
    StCloudAGExpandAttr attrs[] = {{T("a"), T("1")}, {T("b"), T("")}, {T("c"), T("\xE4\xB8\xAD")}};
    StQrStatusUpdateNoticeRq rq = {};
    rq.szOperationCode = T("S5-001");
    rq.szDeviceId = T("0312A01");
    rq.szChannelType = T("00");
    rq.iExpandAttrCount = 3;
    rq.pstCloudAGExpandAttr = attrs;
    Set(rq.id, "4294967295");
    Set(rq.sjtStatus, "04");
    Set(rq.handleDateTimes, "20261212101500");
    Set(rq.trxType, "01");
    StQrStatusUpdateNoticeRs rs = {};
    ASSERT_EQ(m_pProc->qrStatusUpdateNotice(rq, &rs), 0);
    // The default answer of the simulator carries only respCode 0000; no memo and no attributes
    // give count 0, yet an array is still allocated.
    EXPECT_EQ(Show(rs), "code=\"0000\" memo=(null) count=0 []");
    delete[] rs.pstCloudAGExpandAttr;
    ST_SOAP_SIM_REQUEST r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.strOperation, "qrStatusUpdateNotice");
    EXPECT_EQ(
        Body(r.strBody),
        "<ns1:qrStatusUpdateNotice xsi:type=\"ns1:qrStatusUpdateNoticeRq\"><channelType>00</channelType>"
        "<deviceId>0312A01</deviceId>"
        "<expandAttribute><key>a</key><value>1</value></expandAttribute>"
        "<expandAttribute><key>b</key><value/></expandAttribute>"
        "<expandAttribute><key>c</key><value>\xE4\xB8\xAD</value></expandAttribute>"
        "<operationCode>S5-001</operationCode><id>4294967295</id><sjtStatus>04</sjtStatus>"
        "<handleDateTimes>20261212101500</handleDateTimes><trxType>01</trxType>"
        "<trxAmount>0</trxAmount></ns1:qrStatusUpdateNotice>");

    // Fields filled to their last byte go out whole, no further; a negative amount as it is.
    StQrStatusUpdateNoticeRq full = {};
    // Neither field has a terminator; strnlen bounded by the field size sends all 32 and all 8
    // bytes and reads no further.
    memset(full.id, '7', sizeof full.id);
    memset(full.sjtStatus, '5', sizeof full.sjtStatus);
    // The amount is an int written in any case, so -250 and the untouched 0 of the first request
    // both appear in the body.
    full.trxAmount = -250;
    rs = {};
    ASSERT_EQ(m_pProc->qrStatusUpdateNotice(full, &rs), 0);
    delete[] rs.pstCloudAGExpandAttr;
    r = Last();
    EXPECT_EQ(Body(r.strBody),
              "<ns1:qrStatusUpdateNotice xsi:type=\"ns1:qrStatusUpdateNoticeRq\">"
              "<channelType>02</channelType><id>" +
                  std::string(32, '7') + "</id><sjtStatus>" + std::string(8, '5') +
                  "</sjtStatus><handleDateTimes/><trxType/>"
                  "<trxAmount>-250</trxAmount></ns1:qrStatusUpdateNotice>");
}

TEST_F(QRSjtSoapProxyTest, AnswerTextsAreCopiedIntoTheirFieldsCutToTheFieldSize) {
    const std::string auth40(40, 'A');
    // The 128-byte auth field keeps 127 bytes: the 126 'B's and the 'C', which shows exactly where
    // the cut falls.
    const std::string auth200 = std::string(126, 'B') + "CD" + std::string(72, 'E');
    struct Case {
        std::string script;
        std::string shown;
    };
    const Case cases[] = {
        {"respCode=0000,respCodeMemo=fine,sjtPhysicalNum=P1,sjtLogicalNum=L1,sjtIssueAuthInfo=" + auth40 +
             ",sjtIssueDate=20261212,sjtSaleNumber=S7,reverse=r%2Cx,sjtStatus=03",
         "code=\"0000\" memo=\"\" count=0 [] phys=\"P1\" log=\"L1\" auth=\"" + auth40 +
             "\" date=\"20261212\" sale=\"S7\" rev=\"r,x\" status=\"03\""},
        // Each text one longer than its field: cut to the field size - 1 and terminated.
        {"respCode=0001,respCodeMemo=busy,sjtPhysicalNum=" + std::string(32, 'p') + ",sjtLogicalNum=" +
             std::string(40, 'l') + ",sjtIssueAuthInfo=" + auth200 + ",sjtIssueDate=" + std::string(16, 'd') +
             ",sjtSaleNumber=12345678,reverse=" + std::string(300, 'r') + ",sjtStatus=123456789",
         "code=\"0001\" memo=\"busy\" count=0 [] phys=\"" + std::string(31, 'p') + "\" log=\"" +
             std::string(31, 'l') + "\" auth=\"" + std::string(126, 'B') + "C\" date=\"" +
             std::string(15, 'd') + "\" sale=\"1234567\" rev=\"" + std::string(127, 'r') +
             "\" status=\"1234567\""},
        // Absent texts leave their fields; present empty ones empty them.
        {"sjtStatus=30,reverse=",
         "code=(null) memo=(null) count=0 [] phys=\"left\" log=\"left\" auth=\"left\" date=\"left\" "
         "sale=\"left\" rev=\"\" status=\"30\""},
        {"respCode=0000,expandAttribute=<key>k1</key><value>v1</value>,sjtStatus=05,"
         "expandAttribute=<key>k2</key>,expandAttribute=<value>v3</value>",
         "code=\"0000\" memo=(null) count=3 [\"k1\"=\"v1\";\"k2\"=(null);(null)=\"v3\";] phys=\"left\" "
         "log=\"left\" auth=\"left\" date=\"left\" sale=\"left\" rev=\"left\" status=\"05\""},
    };
    // Each case starts from LeftTicket, so fields the script leaves out must still show "left".
    for (const Case& c : cases) EXPECT_EQ(QueryShown(c.script), c.shown) << c.script;

    // A text over the field is cut also when the field held no terminator before.
    StGetQRTicketDataRs dirty = LeftTicket();
    // Every byte is 'x' with no terminator; CopyAnswerText zeroes the tail after the 127 copied
    // bytes, so the field reads as 126 'B's and 'C'.
    memset(dirty.sjtIssueAuthInfo, 'x', sizeof dirty.sjtIssueAuthInfo);
    EXPECT_NE(
        QueryShown("sjtIssueAuthInfo=" + auth200, dirty).find(" auth=\"" + std::string(126, 'B') + "C\" "),
        std::string::npos);
}

TEST_F(QRSjtSoapProxyTest, AnswersOfAnyShapeAreReadByTheQrBinding) {
    const std::string tail =
        " phys=\"left\" log=\"left\" auth=\"left\" date=\"left\" sale=\"left\" rev=\"left\"";
    struct Case {
        const char* name;
        std::string body;
        int iVersion;
        std::string shown;
    };
    // Each case is a raw envelope, so the wire order, unknown children, duplicates and SOAP
    // version are exactly as written.
    const Case cases[] = {
        {"reverse order, unknown children skipped",
         "<ns1:getQRTicketDataResponse><sjtStatus>31</sjtStatus><other><deep a=\"1\">x<y/></deep></other>"
         "<expandAttribute><value>v</value><key>k</key></expandAttribute><respCodeMemo>m</respCodeMemo>"
         "<x:respCode xmlns:x=\"urn:x\">0002</x:respCode></ns1:getQRTicketDataResponse>",
         2, "code=\"0002\" memo=\"m\" count=1 [\"k\"=\"v\";]" + tail + " status=\"31\""},
        {"two respCode keep the first",
         "<ns1:getQRTicketDataResponse><respCode>0003</respCode><respCode>0000</respCode>"
         "<respCodeMemo>m</respCodeMemo></ns1:getQRTicketDataResponse>",
         2, "code=\"0003\" memo=\"m\" count=0 []" + tail + " status=\"left\""},
        {"empty response element", "<ns1:getQRTicketDataResponse/>", 2,
         "code=(null) memo=(null) count=0 []" + tail + " status=\"left\""},
        {"attributes spread among other children",
         "<ns1:getQRTicketDataResponse><expandAttribute><key>1</key></expandAttribute><respCode>0000</"
         "respCode>"
         "<expandAttribute><key>2</key></expandAttribute><sjtStatus>03</sjtStatus>"
         "<expandAttribute><key>3</key></expandAttribute></ns1:getQRTicketDataResponse>",
         2,
         "code=\"0000\" memo=(null) count=3 [\"1\"=(null);\"2\"=(null);\"3\"=(null);]" + tail +
             " status=\"03\""},
        {"SOAP 1.1", "<ns1:getQRTicketDataResponse><respCode>0000</respCode></ns1:getQRTicketDataResponse>",
         1, "code=\"0000\" memo=(null) count=0 []" + tail + " status=\"left\""},
        // References to elements after the answer, as a SOAP 1.1 peer may encode them: resolved by
        // the QR binding's own registry.
        {"SOAP 1.1 references",
         "<ns1:getQRTicketDataResponse><respCode href=\"#c\"/><expandAttribute href=\"#a\"/>"
         "<sjtStatus>04</sjtStatus></ns1:getQRTicketDataResponse>"
         "<code id=\"c\" xsi:type=\"xsd:string\">0004</code>"
         "<ns1:expandAttribute id=\"a\"><key>k</key><value>v</value></ns1:expandAttribute>",
         1, "code=\"0004\" memo=(null) count=1 [\"k\"=\"v\";]" + tail + " status=\"04\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueryShown(Raw(QrEnvelope(c.body, c.iVersion))), c.shown) << c.name;
    }
    // The next request after a SOAP 1.1 answer is SOAP 1.2 again.
    for (const ST_SOAP_SIM_REQUEST& r : m_sim.Requests()) EXPECT_EQ(r.iVersion, 2) << r.strBody;

    // The answer claims the type of the other response class and comes in SOAP 1.1; the notice is
    // still read through its own answer class.
    const std::string notice =
        "<ns1:qrStatusUpdateNoticeResponse xsi:type=\"ns1:getQRTicketDataRs\"><respCodeMemo>x</respCodeMemo>"
        "<sjtStatus>9</sjtStatus><expandAttribute><key>k</key><value>v</value></expandAttribute>"
        "<respCode>0000</respCode></ns1:qrStatusUpdateNoticeResponse>";
    ASSERT_EQ(m_sim.SetScript("qrStatusUpdateNotice", Raw(QrEnvelope(notice, 1))), 0);
    StQrStatusUpdateNoticeRs rs = {};
    ASSERT_EQ(m_pProc->qrStatusUpdateNotice(StQrStatusUpdateNoticeRq(), &rs), 0);
    EXPECT_EQ(Show(rs), "code=\"0000\" memo=\"\" count=1 [\"k\"=\"v\";]");
    delete[] rs.pstCloudAGExpandAttr;
}

TEST_F(QRSjtSoapProxyTest, FailuresReportTheFaultAndLeaveTheResultUntouched) {
    struct Case {
        const char* name;
        std::string script;
        int iResult;  // ANY: any failure
    };
    // A value no runtime code takes, meaning any nonzero result is accepted.
    const int ANY = -100;
    const Case cases[] = {
        {"fault Sender", "fault=Client", SOAP_CLI_FAULT},
        {"fault Receiver", "fault=Server", SOAP_SVR_FAULT},
        {"malformed", "malformed", ANY},
        {"another answer element",
         Raw(QrEnvelope("<ns1:qrStatusUpdateNoticeResponse><respCode>0000</respCode>"
                        "</ns1:qrStatusUpdateNoticeResponse>",
                        2)),
         ANY},
        {"a reference to no element",
         Raw(QrEnvelope("<ns1:getQRTicketDataResponse><respCode href=\"#none\"/>"
                        "</ns1:getQRTicketDataResponse>",
                        1)),
         ANY},
        {"HTTP 503", "status=503", ANY},
        {"closed instead of answered", "close", ANY},
    };
    char szLeft[] = "left";
    StCloudAGExpandAttr attr = {szLeft, szLeft};
    StGetQRTicketDataRs init = LeftTicket();
    init.szRespCode = init.szRespCodeMemo = szLeft;
    init.iExpandAttrCount = 7;
    init.pstCloudAGExpandAttr = &attr;
    // Pointer equality and a byte compare of the whole record together prove that nothing in rs
    // was written, not even with equal values.
    auto untouched = [&](const StGetQRTicketDataRs& rs) {
        return rs.szRespCode == szLeft && rs.szRespCodeMemo == szLeft && rs.iExpandAttrCount == 7 &&
               rs.pstCloudAGExpandAttr == &attr && memcmp(&rs, &init, sizeof rs) == 0;
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("getQRTicketData", c.script), 0) << c.name;
        StGetQRTicketDataRs rs = init;
        // Stdout is captured to check that the fault report goes only to standard error.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int iRet = Query(&rs);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        if (c.iResult == ANY)
            EXPECT_NE(iRet, 0) << c.name;
        else
            EXPECT_EQ(iRet, c.iResult) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        // A SOAP 1.2 client fault is reported under the code name Sender, which the report must
        // contain.
        if (c.iResult == SOAP_CLI_FAULT) {
            EXPECT_NE(err.find("Sender"), std::string::npos) << err;
        }
        EXPECT_TRUE(untouched(rs)) << c.name;
    }

    // A stalled service: the receive time-out of 1 s ends the call.
    CQRSjtSoapProxy quick(m_strUrl.c_str(), 1, 1, 1, false);
    ASSERT_EQ(m_sim.SetScript("qrStatusUpdateNotice", "stall=600000"), 0);
    StQrStatusUpdateNoticeRs notice = {};
    notice.iExpandAttrCount = 7;
    testing::internal::CaptureStderr();
    EXPECT_NE(quick.qrStatusUpdateNotice(StQrStatusUpdateNoticeRq(), &notice), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // On failure neither the count nor the array pointer is written; the array stays null from the
    // zero initialization.
    EXPECT_EQ(notice.iExpandAttrCount, 7);
    EXPECT_EQ(notice.pstCloudAGExpandAttr, nullptr);
    // The wrapper leaves its proxy alive, so each local wrapper's proxy is deleted by the test.
    delete quick.m_pSoapProxy;

    // A loopback port nobody listens on: refused at once, with a connect time-out far longer than
    // the test.
    const platform::testing::ClosedPort other;  // nothing listens there until the test ends
    const std::string closed = "http://127.0.0.1:" + std::to_string(other.Port()) + PATH;
    CQRSjtSoapProxy gone(closed.c_str(), 3600, 1, 1, false);
    StGetQRTicketDataRs rs = init;
    testing::internal::CaptureStderr();
    StGetQRTicketDataRq rq = {};
    // A refused connection returns the TCP error code right away instead of waiting out the 3600 s
    // connect time-out.
    EXPECT_EQ(gone.getQRTicketData(rq, &rs), SOAP_TCP_ERROR);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_TRUE(untouched(rs));
    delete gone.m_pSoapProxy;
}

TEST_F(QRSjtSoapProxyTest, ANullEndpointTakesTheDefaultAndAnEmptyOneFailsAtOnce) {
    CQRSjtSoapProxy none(nullptr, 1, 1, 1, false);
    StGetQRTicketDataRs rs = {};
    testing::internal::CaptureStderr();
    const int iRet = none.getQRTicketData(StGetQRTicketDataRq(), &rs);
    testing::internal::GetCapturedStderr();
    delete[] rs.pstCloudAGExpandAttr;
    (void)iRet;  // whatever listens on that port, the endpoint is the default
    // After the call, the runtime's endpoint field holds the address actually used, while the
    // proxy's own field was set to the default macro.
    EXPECT_STREQ(none.m_pSoapProxy->endpoint, "http://localhost:8280/qrcode/ws/QRCodeServiceManagement");
    EXPECT_STREQ(none.m_pSoapProxy->soap_endpoint, QR_TICKET_DEFAULT_ENDPOINT);
    delete none.m_pSoapProxy;

    // An empty endpoint is not null, so no default replaces it; the call fails before anything
    // reaches the simulator, shown by a request count of 0.
    CQRSjtSoapProxy empty("", 1, 1, 1, false);
    rs = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(empty.getQRTicketData(StGetQRTicketDataRq(), &rs), SOAP_TCP_ERROR);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rs.pstCloudAGExpandAttr, nullptr);
    EXPECT_EQ(m_sim.RequestCount(), 0u);
    delete empty.m_pSoapProxy;
}

TEST_F(QRSjtSoapProxyTest, EachOperationReleasesThePreviousAnswerBesideTheSharedBinding) {
    ASSERT_EQ(m_sim.SetScript(
                  "getQRTicketData",
                  "respCode=0001,respCodeMemo=m,sjtStatus=03,expandAttribute=<key>k</key><value>v</value>,"
                  "expandAttribute=<key>k2</key><value>v2</value>"),
              0);
    const std::string expected =
        "code=\"0001\" memo=\"m\" count=2 [\"k\"=\"v\";\"k2\"=\"v2\";] status=\"03\"";
    auto query = [&] {
        StGetQRTicketDataRs rs = {};
        if (Query(&rs) != 0) return std::string("failed");
        const std::string s = Show(rs) + " status=" + Show(rs.sjtStatus);
        delete[] rs.pstCloudAGExpandAttr;
        return s;
    };
    ASSERT_EQ(query(), expected);
    // The count after one answer is the baseline; releasing at the start of each operation must
    // keep it from growing.
    const int iOwnedAfterOne = Owned();
    EXPECT_GT(iOwnedAfterOne, 0);

    // A client of the shared binding in the same process, reading its own answers with attributes.
    CSoapSimServer cloud("cloudag");
    ASSERT_EQ(cloud.Start(0), 0);
    ASSERT_EQ(
        cloud.SetScript("deviceAGHeartbeat", "respCode=0000,expandAttribute=<key>c</key><value>d</value>"),
        0);
    const std::string strCloudUrl =
        "http://127.0.0.1:" + std::to_string(cloud.Port()) + "/revavov/ws/CloudAGBizServiceManagement";
    CCloudAGBizProc agbiz(strCloudUrl.c_str(), 5, 5, 5, false);

    int iOk = 0;
    int iCloudOk = 0;
    // 1000 QR queries with a shared-binding heartbeat on every hundredth one, 10 in all, each of
    // which must read its own attributes correctly.
    for (int i = 0; i < 1000; ++i) {
        if (query() == expected) ++iOk;
        if (i % 100 == 0) {
            StCloudAGBaseRes rs = {};
            if (agbiz.equipmentHeartbeat(StCloudAGBaseReq(), &rs) == 0 &&
                Show(rs) == "code=\"0000\" memo=(null) count=1 [\"c\"=\"d\";]")
                ++iCloudOk;
            delete[] rs.pstCloudAGExpandAttr;
        }
    }
    EXPECT_EQ(iOk, 1000);
    EXPECT_EQ(iCloudOk, 10);
    // One answer held at a time.
    EXPECT_EQ(Owned(), iOwnedAfterOne);
    // CCloudAGBizProc also leaves its proxy alive, so the test deletes it before stopping the
    // server.
    delete agbiz.m_pCloudAgBizProxy;
    cloud.Stop();
}

TEST(QRSimulator, RecordsRequestsAnswersInTheRequestsVersionAndRefusesUnknownFields) {
    CSoapSimServer sim("qr");
    ASSERT_EQ(sim.Start(0), 0);
    std::string problem;
    // An unknown field name is refused with -1, and so is sjtStatus for the notice, whose answer
    // has no such element.
    EXPECT_EQ(sim.SetScript("getQRTicketData", "ticketColour=red", &problem), -1);
    EXPECT_EQ(sim.SetScript("qrStatusUpdateNotice", "sjtStatus=04", &problem), -1);
    EXPECT_EQ(sim.SetScript("getQRTicketData", "sjtStatus=04,reverse=r,sjtIssueAuthInfo=a", &problem), 0)
        << problem;
    // Clearing the scripts makes the next answers the simulator's defaults, which the loop below
    // checks.
    sim.ResetScripts();

    const std::string body =
        "<ns1:getQRTicketData xsi:type=\"ns1:getQRTicketDataRq\"><id>9</id></ns1:getQRTicketData>";
    // The same body is posted once as SOAP 1.1 and once as 1.2; each answer must come back in the
    // version of its request.
    for (int iVersion : {1, 2}) {
        const soapsimtest::HttpAnswer a =
            soapsimtest::PostInVersion(sim.Port(), QrEnvelope(body, iVersion), PATH, iVersion);
        EXPECT_TRUE(soapsimtest::AnsweredInVersion(a, iVersion)) << a.strHead << a.strBody;
        // The default answer: success and a ticket sold, not yet used.
        EXPECT_NE(a.strBody.find("<ns1:getQRTicketDataResponse xsi:type=\"ns1:getQRTicketDataRs\">"
                                 "<respCode>0000</respCode><sjtStatus>03</sjtStatus>"
                                 "</ns1:getQRTicketDataResponse>"),
                  std::string::npos)
            << a.strBody;
    }
    const std::vector<ST_SOAP_SIM_REQUEST> v = sim.Requests();
    // Both raw posts are recorded in order, with the version and path each one came in.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].iVersion, 1);
    EXPECT_EQ(v[1].iVersion, 2);
    for (const ST_SOAP_SIM_REQUEST& r : v) {
        EXPECT_TRUE(r.bRead);
        EXPECT_EQ(r.strOperation, "getQRTicketData");
        EXPECT_EQ(r.strPath, PATH);
    }
    sim.Stop();
}
