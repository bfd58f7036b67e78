// CTVIPBizProc against the SOAP service simulator ("tvip") in-process on a free loopback port:
// construction (lines, the proxy's settings, the TLS context), the common request and answer parts,
// what each of the ten operations sends and reads, failures, memory over many calls, and the
// factory by class name.
#include "TVIPBizProc.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"
#include "TVIPBizServiceProxy.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

// The factory hands out base pointers, so deleting through the base must reach a derived
// destructor.
static_assert(std::has_virtual_destructor<CTVIPBizProc>::value, "deleted through the interface");
static_assert(!std::is_copy_constructible<CTVIPBizProc>::value &&
                  !std::is_copy_assignable<CTVIPBizProc>::value,
              "an object owns its proxy");
// Operations cast derived records to their base parts, so these records must derive from the base
// records.
static_assert(std::is_base_of<StTVIPBaseReq, StTVIPOrderExecFaultReq>::value &&
                  std::is_base_of<StTVIPBaseRes, StTVIPOrderAuthRes>::value,
              "a derived record starts with its base");

// Records hold char* while the tests use literals; the operations only read request texts.
char* T(const char* psz) { return const_cast<char*>(psz); }

// Tells a null text apart from an empty one in the expected strings.
std::string Show(const char* psz) { return psz ? "\"" + std::string(psz) + "\"" : "(null)"; }

// The common answer part of a record, the attribute array too.
std::string ShowBase(const StTVIPBaseRes& r) {
    std::string s = "code=" + Show(r.szRespCode) + " memo=" + Show(r.szRespCodeMemo) +
                    " count=" + std::to_string(r.iExpandAttrCount) + " [";
    // Stops at a null array even when the count says more.
    for (int i = 0; i < r.iExpandAttrCount && r.pstTVIPExpandAttr; ++i)
        s += Show(r.pstTVIPExpandAttr[i].szKey) + "=" + Show(r.pstTVIPExpandAttr[i].szValue) + ";";
    return s + "]";
}

// A child element ("" text: an empty element).
std::string El(const std::string& strName, const std::string& strText) {
    // A text-less element is written in its short form.
    if (strText.empty()) return "<" + strName + "/>";
    return "<" + strName + ">" + strText + "</" + strName + ">";
}

// The body of an operation's request message with that content.
std::string RequestBody(const std::string& strOp, const std::string& strInside) {
    // The request element carries its type as an xsi:type naming the operation with an Rq suffix.
    return "<TvmBiz:" + strOp + " xsi:type=\"TvmBiz:" + strOp + "Rq\">" + strInside + "</TvmBiz:" + strOp +
           ">";
}

std::string Attr(const std::string& strInside) {
    return "<expandAttribute>" + strInside + "</expandAttribute>";
}

// The common request part every test sends, and its elements in the message's order.
StTVIPBaseReq CommonRequest() {
    // Zeroed first, so the attribute count is 0 and the array is null.
    StTVIPBaseReq rq = {};
    rq.szReqSysDate = T("20261212101500");
    rq.szOperationCode = T("OP1");
    rq.szCityCode = T("020");
    rq.szDeviceId = T("0312A01");
    rq.szChannelType = T("00");
    return rq;
}

// The elements come sorted by name (channelType first, reqSysDate last), not in the record's
// member order.
const std::string COMMON = El("channelType", "00") + El("cityCode", "020") + El("deviceId", "0312A01") +
                           El("operationCode", "OP1") + El("reqSysDate", "20261212101500");

// An answer body in a TVIP envelope.
std::string TvipAnswer(const std::string& strInside) {
    // The TvmBiz prefix is declared on the envelope so that the answer's element names resolve.
    return Raw(soaptest::AnswerEnvelope(strInside, " xmlns:TvmBiz=\"urn:quorvane:tvipbiz\"", false));
}

// A SOAP 1.2 Receiver fault whose reason, "boom", is what the failure tests look for in the
// report.
const char* const FAULT_BOOM =
    "<e:Fault><e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Reason><e:Text xml:lang=\"en\">boom</e:Text>"
    "</e:Reason></e:Fault>";

// Every answer record, for the checks that a record is left as it was.
union Answers {
    StTVIPEquipmentAuthRes auth;
    StTVIPBaseRes base;
    StTVIPGenOrderRes gen;
    StTVIPSearchPayResultRes search;
    StTVIPPayOrderRes pay;
    StTVIPOrderAuthRes orderAuth;
};

// A self-signed certificate and its private key in one PEM file; false when it cannot be written.
bool WriteClientPem(const std::string& strPath) {
    // Makes a P-256 key and a certificate valid for one hour, self-signed under the subject "gate"
    // and signed with SHA-256.
    EVP_PKEY* pKey = EVP_EC_gen("P-256");
    X509* pCert = X509_new();
    bool bOk = pKey && pCert;
    if (bOk) {
        ASN1_INTEGER_set(X509_get_serialNumber(pCert), 1);
        X509_gmtime_adj(X509_getm_notBefore(pCert), 0);
        X509_gmtime_adj(X509_getm_notAfter(pCert), 3600);
        X509_set_pubkey(pCert, pKey);
        X509_NAME* pName = X509_get_subject_name(pCert);
        X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("gate"),
                                   -1, -1, 0);
        X509_set_issuer_name(pCert, pName);
        bOk = X509_sign(pCert, pKey, EVP_sha256()) > 0;
    }
    // The file is only opened once the certificate is signed. The certificate and then the key go
    // into one file, because the constructor names this single file for both.
    FILE* f = bOk ? fopen(strPath.c_str(), "w") : nullptr;
    bOk =
        f && PEM_write_X509(f, pCert) && PEM_write_PrivateKey(f, pKey, nullptr, nullptr, 0, nullptr, nullptr);
    if (f) fclose(f);
    // Both frees run on every path, including when generation failed.
    X509_free(pCert);
    EVP_PKEY_free(pKey);
    return bOk;
}

class TVIPBizProcTest : public soaptest::CSimServiceTest {
  protected:
    // Starts the simulator for the "tvip" service; m_strUrl is its address.
    TVIPBizProcTest() : CSimServiceTest("tvip") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // Without a running simulator there is nothing to build the object against.
        if (HasFatalFailure()) return;
        m_pProc.reset(New(m_strUrl.c_str(), 5, 5, 5));
    }
    void TearDown() override {
        // The object goes before the simulator stops.
        m_pProc.reset();
        CSimServiceTest::TearDown();
    }
    // An object without TLS; its construction lines are swallowed.
    static CTVIPBizProc* New(const char* pszUrl, int iConnect, int iSend, int iRecv) {
        // Swallows the two lines every construction prints.
        testing::internal::CaptureStdout();
        CTVIPBizProc* p = new CTVIPBizProc(pszUrl, iConnect, iSend, iRecv, false);
        testing::internal::GetCapturedStdout();
        return p;
    }
    // A heartbeat with that request into a zeroed record, shown; the array is released.
    int Heartbeat(const StTVIPBaseReq& rq, std::string* pstrShown = nullptr) {
        // Callers zero the answer record. A failed call then leaves a null array, which delete[]
        // accepts.
        StTVIPBaseRes rs = {};
        const int iRet = m_pProc->equipmentHeartbeat(rq, &rs);
        if (pstrShown) *pstrShown = ShowBase(rs);
        delete[] rs.pstTVIPExpandAttr;
        return iRet;
    }

    std::unique_ptr<CTVIPBizProc> m_pProc;
};

}  // namespace

TEST_F(TVIPBizProcTest, ConstructionPrintsItsLinesAndSetsTheProxyUp) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string url = m_strUrl;
    // The caller's URL buffer is writable so the test can overwrite it after construction.
    std::unique_ptr<CTVIPBizProc> first(new CTVIPBizProc(&url[0], 3, 4, 6, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), m_strUrl + "\nbOpenSSL::::0\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ITVIPBizServiceServiceSoapBindingProxy* pProxy = first->m_pTVIPProxy;
    ASSERT_NE(pProxy, nullptr);
    // The endpoint is the object's own copy: the caller's text may change.
    ASSERT_NE(pProxy->soap_endpoint, nullptr);
    // The endpoint is a different buffer from the caller's, yet it is the object's own
    // m_pszServerURL.
    EXPECT_NE(pProxy->soap_endpoint, url.c_str());
    EXPECT_EQ(pProxy->soap_endpoint, first->m_pszServerURL);
    url.assign(url.size(), 'x');
    EXPECT_EQ(std::string(pProxy->soap_endpoint), m_strUrl);
    EXPECT_EQ(pProxy->connect_timeout, 3);
    EXPECT_EQ(pProxy->send_timeout, 4);
    EXPECT_EQ(pProxy->recv_timeout, 6);
    // UTF-8 strings on, and strict XML, nil, no-type and keep-alive off in all three modes.
    for (const soap_mode m : {pProxy->mode, pProxy->imode, pProxy->omode}) {
        EXPECT_EQ(m & SOAP_C_UTFSTRING, SOAP_C_UTFSTRING);
        EXPECT_EQ(m & (SOAP_XML_STRICT | SOAP_XML_NIL | SOAP_XML_NOTYPE | SOAP_IO_KEEPALIVE), 0);
    }
    EXPECT_EQ(pProxy->ctx, nullptr);  // no TLS context without TLS

    // Of two objects, the second works after the first is deleted; one connection per call.
    std::unique_ptr<CTVIPBizProc> second(New(m_strUrl.c_str(), 3, 4, 6));
    ASSERT_EQ(m_sim.SetScript("equipmentHeartbeat", "respCode=0001"), 0);
    StTVIPBaseRes rs = {};
    ASSERT_EQ(first->equipmentHeartbeat(CommonRequest(), &rs), 0);
    delete[] rs.pstTVIPExpandAttr;
    // Deleting the first object frees only its own proxy and endpoint.
    first.reset();
    rs = {};
    ASSERT_EQ(second->equipmentHeartbeat(CommonRequest(), &rs), 0);
    EXPECT_STREQ(rs.szRespCode, "0001");
    delete[] rs.pstTVIPExpandAttr;
    // Two calls, two connections: no connection is kept for reuse.
    EXPECT_EQ(m_sim.Accepted(), 2u);
    EXPECT_EQ(Last().strOperation, "equipmentHeartbeat");
    // The request goes out as SOAP 1.2.
    EXPECT_EQ(Last().strContentType.find("application/soap+xml"), 0u);

    // No URL: an empty line, and the proxy's default endpoint.
    testing::internal::CaptureStdout();
    // A null URL prints an empty line and leaves the endpoint null.
    std::unique_ptr<CTVIPBizProc> none(new CTVIPBizProc(nullptr, 1, 1, 1, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nbOpenSSL::::0\n");
    EXPECT_EQ(none->m_pTVIPProxy->soap_endpoint, nullptr);
}

TEST_F(TVIPBizProcTest, WithTlsTheContextIsSetUpAndAMissingCertificateIsOnlyReported) {
    // Points the data root at a temporary folder, which DataPath then resolves under.
    platform::testing::TempRoot root;
    // The tests run where no client certificate file lies.
    ASSERT_FALSE(platform::testing::ReadWholeFile(TVIP_CLIENT_CERT_FILE).size());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<CTVIPBizProc> p(new CTVIPBizProc(m_strUrl.c_str(), 5, 5, 5, true));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, m_strUrl + "\nbOpenSSL::::1\n");
    // The report mentions SSL and the certificate, but the object is still made.
    EXPECT_NE(err.find("SSL"), std::string::npos) << err;
    EXPECT_NE(err.find("certificate"), std::string::npos) << err;

    // The runtime adds its protocol choice to the flags given.
    const ITVIPBizServiceServiceSoapBindingProxy* pProxy = p->m_pTVIPProxy;
    const unsigned short uiAuthFlags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK |
                                       SOAP_SSL_ALLOW_EXPIRED_CERTIFICATE;
    EXPECT_EQ(uiAuthFlags, 13);
    // Only the low byte holds the flags the constructor gave; the runtime's protocol bits sit
    // above it.
    EXPECT_EQ(pProxy->ssl_flags & 0xFF, uiAuthFlags);
    EXPECT_STREQ(pProxy->keyfile, "tvip_client.pem");
    EXPECT_EQ(pProxy->password, nullptr);
    EXPECT_EQ(pProxy->cafile, nullptr);
    EXPECT_EQ(pProxy->randfile, nullptr);
    ASSERT_NE(pProxy->capath, nullptr);
    // The CA folder is resolved under the data root; the certificate file path is used as given,
    // relative to the working directory.
    EXPECT_EQ(std::string(pProxy->capath), root.Afc("Config/CA"));
    EXPECT_EQ(std::string(pProxy->capath), platform::DataPath("/data/Afc/Config/CA"));

    // Calls over http still work.
    ASSERT_EQ(m_sim.SetScript("equipmentHeartbeat", "respCode=0002"), 0);
    std::string shown;
    StTVIPBaseRes rs = {};
    ASSERT_EQ(p->equipmentHeartbeat(CommonRequest(), &rs), 0);
    EXPECT_STREQ(rs.szRespCode, "0002");
    delete[] rs.pstTVIPExpandAttr;
}

TEST_F(TVIPBizProcTest, WithTlsTheCertificateFileIsReadFromTheWorkingDirectory) {
    platform::testing::TempRoot root;
    // The CA folder must exist for the context to be made.
    root.WriteFile("/data/Afc/Config/CA/.keep", "");
    const std::string work = root.Path() + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_TRUE(WriteClientPem(work + "/" TVIP_CLIENT_CERT_FILE));
    char szBefore[4096];
    ASSERT_NE(getcwd(szBefore, sizeof szBefore), nullptr);
    // The certificate name is relative, so the object is built inside the folder that holds the
    // file.
    ASSERT_EQ(chdir(work.c_str()), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<CTVIPBizProc> p(new CTVIPBizProc(m_strUrl.c_str(), 5, 5, 5, true));
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // The working directory is restored before any check can end the test early.
    ASSERT_EQ(chdir(szBefore), 0);
    EXPECT_EQ(err, "");
    // With the file present the TLS context is made and no report is written.
    EXPECT_NE(p->m_pTVIPProxy->ctx, nullptr);
    StTVIPBaseRes rs = {};
    ASSERT_EQ(p->equipmentHeartbeat(CommonRequest(), &rs), 0);
    delete[] rs.pstTVIPExpandAttr;
}

TEST_F(TVIPBizProcTest, TheCommonRequestPartGoesOutAsTheRecordGivesIt) {
    // The last two entries, one with a null key and one with a null value, are used by the
    // null-child case.
    StTVIPExpandAttr attrs[] = {{T("a"), T("x")}, {T("b"), T("y")}, {nullptr, T("z")}, {T("c"), nullptr}};
    struct Case {
        const char* name;
        std::function<void(StTVIPBaseReq*)> change;
        std::string inside;  // the message's content
    };
    const std::string REST = El("cityCode", "020") + El("deviceId", "0312A01") + El("operationCode", "OP1") +
                             El("reqSysDate", "20261212101500");
    const Case cases[] = {
        {"every text", [](StTVIPBaseReq*) {}, COMMON},
        {"no channel: \"02\"", [](StTVIPBaseReq* p) { p->szChannelType = nullptr; },
         El("channelType", "02") + REST},
        {"nothing given: only the channel", [](StTVIPBaseReq* p) { *p = StTVIPBaseReq{}; },
         El("channelType", "02")},
        {"two attributes in order",
         [&](StTVIPBaseReq* p) {
             p->iExpandAttrCount = 2;
             p->pstTVIPExpandAttr = attrs;
         },
         El("channelType", "00") + El("cityCode", "020") + El("deviceId", "0312A01") +
             Attr(El("key", "a") + El("value", "x")) + Attr(El("key", "b") + El("value", "y")) +
             El("operationCode", "OP1") + El("reqSysDate", "20261212101500")},
        {"a null key or value: no such child",
         [&](StTVIPBaseReq* p) {
             p->iExpandAttrCount = 2;
             // Starts at the third entry, so both null members are exercised.
             p->pstTVIPExpandAttr = attrs + 2;
         },
         El("channelType", "00") + El("cityCode", "020") + El("deviceId", "0312A01") +
             Attr(El("value", "z")) + Attr(El("key", "c")) + El("operationCode", "OP1") +
             El("reqSysDate", "20261212101500")},
        {"count 0", [&](StTVIPBaseReq* p) { p->pstTVIPExpandAttr = attrs; }, COMMON},
        {"negative count",
         [&](StTVIPBaseReq* p) {
             // A negative count sends no attribute, even with an array given.
             p->iExpandAttrCount = -1;
             p->pstTVIPExpandAttr = attrs;
         },
         COMMON},
        {"a count without an array", [](StTVIPBaseReq* p) { p->iExpandAttrCount = 3; }, COMMON},
        {"texts as they stand",
         [](StTVIPBaseReq* p) {
             *p = StTVIPBaseReq{};
             // Texts are sent as they stand except for XML escaping of <, & and >.
             p->szDeviceId = T("设备<&>");
             // An empty channel is sent as an empty element; only a null channel is replaced by
             // "02".
             p->szChannelType = T("");
         },
         El("channelType", "") + El("deviceId", "设备&lt;&amp;&gt;")},
    };
    for (const Case& c : cases) {
        StTVIPBaseReq rq = CommonRequest();
        c.change(&rq);
        ASSERT_EQ(Heartbeat(rq), 0) << c.name;
        // The request was read by the simulator.
        EXPECT_TRUE(Last().bRead) << c.name;
        // The whole body must match, so both element order and the left-out elements are checked.
        EXPECT_EQ(LastBody(), RequestBody("equipmentHeartbeat", c.inside)) << c.name;
    }
}

TEST_F(TVIPBizProcTest, TheCommonAnswerPartBecomesTheRecord) {
    struct Case {
        const char* name;
        std::string script;
        std::string shown;  // the record after a call into a zeroed one
    };
    // With code "0000" the memo becomes "", with another code it is kept, and with no memo in the
    // answer it stays null.
    const Case cases[] = {
        {"success: no memo", "respCode=0000,respCodeMemo=OK", "code=\"0000\" memo=\"\" count=0 []"},
        {"another code: its memo", "respCode=0001,respCodeMemo=OK", "code=\"0001\" memo=\"OK\" count=0 []"},
        {"a memo without a code", "respCodeMemo=OK", "code=(null) memo=\"OK\" count=0 []"},
        {"a code without a memo", "respCode=0000", "code=\"0000\" memo=(null) count=0 []"},
        {"three attributes in order",
         TvipAnswer("<TvmBiz:equipmentHeartbeatResponse><respCode>0001</respCode>" +
                    Attr(El("key", "a") + El("value", "x")) + Attr(El("value", "y")) + Attr(El("key", "c")) +
                    "</TvmBiz:equipmentHeartbeatResponse>"),
         "code=\"0001\" memo=(null) count=3 [\"a\"=\"x\";(null)=\"y\";\"c\"=(null);]"},
        {"texts as they stand", "respCode=0001,respCodeMemo=订单&lt;&amp;",
         "code=\"0001\" memo=\"订单<&\" count=0 []"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("equipmentHeartbeat", c.script), 0) << c.name;
        std::string shown;
        ASSERT_EQ(Heartbeat(CommonRequest(), &shown), 0) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }

    // Without attributes the array is still made, empty; the caller's array is replaced.
    ASSERT_EQ(m_sim.SetScript("equipmentHeartbeat", "respCode=0000"), 0);
    // The record starts with the caller's own memo and attribute array.
    StTVIPExpandAttr callerAttr = {T("k"), T("v")};
    StTVIPBaseRes rs = {};
    rs.szRespCodeMemo = T("mine");
    rs.iExpandAttrCount = 1;
    rs.pstTVIPExpandAttr = &callerAttr;
    ASSERT_EQ(m_pProc->equipmentHeartbeat(CommonRequest(), &rs), 0);
    // The answer has no attributes, yet the operation still puts a new empty array in place of the
    // caller's, without freeing the caller's.
    EXPECT_EQ(rs.iExpandAttrCount, 0);
    EXPECT_NE(rs.pstTVIPExpandAttr, nullptr);
    EXPECT_NE(rs.pstTVIPExpandAttr, &callerAttr);
    // The answer has no memo, so the caller's memo is kept.
    EXPECT_STREQ(rs.szRespCodeMemo, "mine");
    delete[] rs.pstTVIPExpandAttr;

    // The common part through the two functions themselves.
    TvmBiz__equipmentHeartbeatRs answer;
    std::string code = "0000", memo = "fine";
    answer.respCode = &code;
    answer.respCodeMemo = &memo;
    StTVIPBaseRes direct = {};
    // The answer's strings live on the stack here, and the record's texts point at them only while
    // they live.
    m_pProc->ExtractCommonRes(static_cast<TvmBiz__response*>(&answer), &direct);
    EXPECT_EQ(ShowBase(direct), "code=\"0000\" memo=\"\" count=0 []");
    delete[] direct.pstTVIPExpandAttr;
}

TEST_F(TVIPBizProcTest, EachOperationSendsItsMembersAndReadsItsAnswer) {
    const StTVIPBaseReq base = CommonRequest();
    StTVIPGenOrderReq gen = {};
    // Copies only the base part of the record and keeps the derived members zeroed.
    static_cast<StTVIPBaseReq&>(gen) = base;
    gen.szPaymentCode = T("PC");
    gen.szMsisdn = T("138");
    gen.szIccid = T("IC");
    gen.szPaymentVendor = T("PV");
    gen.szServiceId = T("SV");
    gen.szSourceStationCode = T("0312");
    gen.szDestStationCode = T("0405");
    gen.iTicketPrice = 300;
    gen.iTicketNum = 2;
    gen.szSingleTicketType = T("01");
    StTVIPSearchPayResultReq search = {};
    static_cast<StTVIPBaseReq&>(search) = base;
    search.szOrderNo = T("ORD1");
    StTVIPPayOrderReq pay = {};
    static_cast<StTVIPBaseReq&>(pay) = base;
    pay.szOrderNo = T("ORD1");
    pay.szPaymentCode = T("PC");
    pay.szPaymentVendor = T("PV");
    pay.iAmount = 600;
    StTVIPOrderAuthReq auth = {};
    static_cast<StTVIPBaseReq&>(auth) = base;
    auth.szOrderNo = T("ORD1");
    auth.szOrderToken = T("TOK1");
    StTVIPOrderExecStartReq start = {};
    static_cast<StTVIPBaseReq&>(start) = base;
    start.szOrderNo = T("ORD1");
    StTVIPOrderExecFaultReq fault = {};
    static_cast<StTVIPBaseReq&>(fault) = base;
    fault.szOrderNo = T("ORD1");
    fault.iTakeSingleTicketNum = 1;
    fault.szFaultOccurDate = T("20261212101700");
    fault.szFaultSlipSeq = T("S1");
    fault.szErrorCode = T("E1");
    fault.szErrorMessage = T("M1");
    StTVIPOrderExecResultReq result = {};
    static_cast<StTVIPBaseReq&>(result) = base;
    result.szOrderNo = T("ORD1");
    result.iTakeSingleTicketNum = 2;
    result.szTakeSingleTicketDate = T("20261212101600");
    StTVIPCommFile files[] = {{T("01"), T("a.txt")}, {T("02"), T("b.txt")}};
    StTVIPFileNotifyReq notify = {};
    static_cast<StTVIPBaseReq&>(notify) = base;
    notify.iFileCount = 2;
    notify.pstTVIPCommFile = files;

    struct Case {
        const char* op;
        std::string script;                     // the answer's own members
        std::function<int(std::string*)> call;  // shows the record: common part, own members
        std::string inside;                     // the request's own elements
        std::string own;                        // the record's own members after the call
    };
    const Case cases[] = {
        {"equipmentAuth", "ftpIpAddr=10.0.0.9,ftpUserName=u,ftpUserPwd=p,ntpIpAddr=10.0.0.8,retryCnt=3",
         [&](std::string* s) {
             StTVIPEquipmentAuthRes r = {};
             const int iRet = m_pProc->equipmentAuth(base, &r);
             *s = ShowBase(r) + " ftp=" + Show(r.szFtpIpAddr) + " user=" + Show(r.szFtpUserName) +
                  " pwd=" + Show(r.szFtpUserPwd) + " ntp=" + Show(r.szNtpIpAddr) +
                  " retry=" + std::to_string(r.iRetryCnt);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         "", " ftp=\"10.0.0.9\" user=\"u\" pwd=\"p\" ntp=\"10.0.0.8\" retry=3"},
        {"equipmentHeartbeat", "",
         [&](std::string* s) {
             StTVIPBaseRes r = {};
             const int iRet = m_pProc->equipmentHeartbeat(base, &r);
             *s = ShowBase(r);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         "", ""},
        {"generateTicketorder",
         "partnerNo=PN,orderNo=O9,subject=SJ,body=BD,payType=PT,amount=600,account=AC,notifyUrl=NU,"
         "merchantCert=MC,timeout=30",
         [&](std::string* s) {
             StTVIPGenOrderRes r = {};
             const int iRet = m_pProc->generateTicketorder(gen, &r);
             *s = ShowBase(r) + " partner=" + Show(r.szPartnerNo) + " order=" + Show(r.szOrderNo) +
                  " name=" + Show(r.szProdName) + " desc=" + Show(r.szProdDesc) +
                  " payType=" + Show(r.szPayType) + " amount=" + std::to_string(r.iAmount) +
                  " account=" + Show(r.szAccount) + " notify=" + Show(r.szNotifyUrl) +
                  " cert=" + Show(r.szMerchantCert) + " timeout=" + std::to_string(r.iTimeout);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("msisdn", "138") + El("paymentCode", "PC") + El("paymentVendor", "PV") + El("serviceId", "SV") +
             El("pickupStationCode", "0312") + El("getOffStationCode", "0405") +
             El("singelTicketPrice", "300") + El("singelTicketNum", "2") + El("singleTicketType", "01") +
             El("iccid", "IC"),
         " partner=\"PN\" order=\"O9\" name=\"SJ\" desc=\"BD\" payType=\"PT\" amount=600 account=\"AC\" "
         "notify=\"NU\" cert=\"MC\" timeout=30"},
        {"searchPayResult",
         "paymentDate=20261212,amount=600,paymentAccount=PA,paymentResult=00,paymentDesc=ok",
         [&](std::string* s) {
             StTVIPSearchPayResultRes r = {};
             const int iRet = m_pProc->searchPayResult(search, &r);
             *s = ShowBase(r) + " account=" + Show(r.szPaymentAccount) + " date=" + Show(r.szPaymentDate) +
                  " amount=" + std::to_string(r.iAmount) + " result=" + Show(r.szPaymentResult) +
                  " desc=" + Show(r.szPaymentDesc);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("orderNo", "ORD1"), " account=\"PA\" date=\"20261212\" amount=600 result=\"00\" desc=\"ok\""},
        {"payOrder", "paymentResult=00,paymentDesc=paid,orderToken=TOK9",
         [&](std::string* s) {
             StTVIPPayOrderRes r = {};
             const int iRet = m_pProc->payOrder(pay, &r);
             *s = ShowBase(r) + " result=" + Show(r.szPaymentResult) + " desc=" + Show(r.szPaymentDesc) +
                  " token=" + Show(r.szOrderToken);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("orderNo", "ORD1") + El("paymentCode", "PC") + El("paymentVendor", "PV") + El("amount", "600"),
         " result=\"00\" desc=\"paid\" token=\"TOK9\""},
        {"outTicketAuth",
         "orderNo=ORD1,userMsisdn=139,pickupStationCode=0312,getOffStationCode=0405,singlelTicketPrice=300,"
         "singleTicketNum=2,singleTicketType=01",
         [&](std::string* s) {
             StTVIPOrderAuthRes r = {};
             const int iRet = m_pProc->outTicketAuth(auth, &r);
             *s = ShowBase(r) + " order=" + Show(r.szOrderNo) + " msisdn=" + Show(r.szUserMsisdn) +
                  " from=" + Show(r.szSourceStationCode) + " to=" + Show(r.szDestStationCode) +
                  " price=" + std::to_string(r.iTicketPrice) + " num=" + std::to_string(r.iTicketNum) +
                  " type=" + Show(r.szSingleTicketType);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("orderNo", "ORD1") + El("orderToken", "TOK1"),
         " order=\"ORD1\" msisdn=\"139\" from=\"0312\" to=\"0405\" price=300 num=2 type=\"01\""},
        {"notifyOrderStartExe", "",
         [&](std::string* s) {
             StTVIPBaseRes r = {};
             const int iRet = m_pProc->notifyOrderStartExe(start, &r);
             *s = ShowBase(r);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("orderNo", "ORD1"), ""},
        {"orderExeFaultNotify", "",
         [&](std::string* s) {
             StTVIPBaseRes r = {};
             const int iRet = m_pProc->orderExeFaultNotify(fault, &r);
             *s = ShowBase(r);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("orderNo", "ORD1") + El("takeSingleTicketNum", "1") + El("faultOccurDate", "20261212101700") +
             El("faultSlipSeq", "S1") + El("errorCode", "E1") + El("errorMessage", "M1"),
         ""},
        {"orderExeResultNotify", "",
         [&](std::string* s) {
             StTVIPBaseRes r = {};
             const int iRet = m_pProc->orderExeResultNotify(result, &r);
             *s = ShowBase(r);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         El("orderNo", "ORD1") + El("takeSingleTicketNum", "2") +
             El("takeSingleTicketDate", "20261212101600"),
         ""},
        {"fileNotify", "",
         [&](std::string* s) {
             StTVIPBaseRes r = {};
             const int iRet = m_pProc->fileNotify(notify, &r);
             *s = ShowBase(r);
             delete[] r.pstTVIPExpandAttr;
             return iRet;
         },
         "<fileList>" + El("fileName", "a.txt") + El("fileType", "01") + "</fileList><fileList>" +
             El("fileName", "b.txt") + El("fileType", "02") + "</fileList>",
         ""},
    };
    // Every operation gets the same common answer with one attribute, followed by its own members.
    const std::string commonAnswer =
        "respCode=0001,respCodeMemo=busy,expandAttribute=<key>k</key><value>v</value>";
    for (const Case& c : cases) {
        // Operations without their own members use only the common part.
        const std::string script = commonAnswer + (c.script.empty() ? "" : "," + c.script);
        ASSERT_EQ(m_sim.SetScript(c.op, script), 0) << c.op;
        std::string shown;
        ASSERT_EQ(c.call(&shown), 0) << c.op;
        EXPECT_EQ(Last().strOperation, c.op);
        EXPECT_TRUE(Last().bRead) << c.op;
        // The element order within the message is set by its type, not by the order in which the
        // operation fills the members: generateTicketorder's iccid, for example, comes last.
        EXPECT_EQ(LastBody(), RequestBody(c.op, COMMON + c.inside)) << c.op;
        EXPECT_EQ(shown, "code=\"0001\" memo=\"busy\" count=1 [\"k\"=\"v\";]" + c.own) << c.op;
    }
    // Exactly one request per operation.
    EXPECT_EQ(m_sim.RequestCount(), 10u);
}

TEST_F(TVIPBizProcTest, AbsentAnswerMembersAndNumberTexts) {
    // Ints are copied always (0 when absent); the texts of outTicketAuth only when present.
    ASSERT_EQ(m_sim.SetScript("equipmentAuth", "respCode=0000,ftpIpAddr=h"), 0);
    StTVIPEquipmentAuthRes auth = {};
    // The answer has no retry count, so 77 becomes 0, while the missing ntp text keeps the
    // caller's value.
    auth.iRetryCnt = 77;
    auth.szNtpIpAddr = T("mine");
    ASSERT_EQ(m_pProc->equipmentAuth(CommonRequest(), &auth), 0);
    EXPECT_EQ(auth.iRetryCnt, 0);
    EXPECT_STREQ(auth.szFtpIpAddr, "h");
    EXPECT_STREQ(auth.szNtpIpAddr, "mine");
    delete[] auth.pstTVIPExpandAttr;

    ASSERT_EQ(m_sim.SetScript("generateTicketorder", "respCode=0000"), 0);
    StTVIPGenOrderRes gen = {};
    gen.iAmount = gen.iTimeout = 77;
    gen.szOrderNo = T("mine");
    // A request with no texts at all.
    ASSERT_EQ(m_pProc->generateTicketorder(StTVIPGenOrderReq{}, &gen), 0);
    EXPECT_EQ(gen.iAmount, 0);
    EXPECT_EQ(gen.iTimeout, 0);
    EXPECT_STREQ(gen.szOrderNo, "mine");
    delete[] gen.pstTVIPExpandAttr;
    // A request without texts sends the ints, and of the texts only the channel.
    EXPECT_EQ(LastBody(),
              RequestBody("generateTicketorder", El("channelType", "02") + El("singelTicketPrice", "0") +
                                                     El("singelTicketNum", "0")));

    struct Case {
        const char* script;  // outTicketAuth's answer
        // Each case starts the record at price 77 and count 5, so a text that is absent leaves the
        // start value in place.
        int price;           // the record after the call, from 77 and 5
        int num;
    };
    const Case cases[] = {
        {"singlelTicketPrice=300", 300, 5},
        {"singleTicketNum=300", 77, 300},
        {"singlelTicketPrice=%20-12x,singleTicketNum=+7", -12, 7},
        {"singlelTicketPrice=abc,singleTicketNum=", 0, 0},
        {"singlelTicketPrice=99999999999,singleTicketNum=-99999999999", INT_MAX, INT_MIN},
        {"singlelTicketPrice=2147483647,singleTicketNum=-2147483648", INT_MAX, INT_MIN},
        {"singlelTicketPrice=000000000000000000000012", 12, 5},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("outTicketAuth", std::string("respCode=0000,") + c.script), 0) << c.script;
        StTVIPOrderAuthRes rs = {};
        rs.iTicketPrice = 77;
        rs.iTicketNum = 5;
        ASSERT_EQ(m_pProc->outTicketAuth(StTVIPOrderAuthReq{}, &rs), 0) << c.script;
        EXPECT_EQ(rs.iTicketPrice, c.price) << c.script;
        EXPECT_EQ(rs.iTicketNum, c.num) << c.script;
        delete[] rs.pstTVIPExpandAttr;
    }
}

TEST_F(TVIPBizProcTest, FileNoticesSendOneItemPerFileInRecordOrder) {
    // A file with a null type and another with a null name: the missing child is left out of its
    // item.
    StTVIPCommFile files[] = {{T("01"), T("a.txt")}, {T("02"), nullptr}, {nullptr, T("c.txt")}};
    struct Case {
        const char* name;
        int count;
        StTVIPCommFile* array;
        std::string inside;
    };
    const Case cases[] = {
        {"three files, a null text: no such child", 3, files,
         "<fileList>" + El("fileName", "a.txt") + El("fileType", "01") + "</fileList><fileList>" +
             El("fileType", "02") + "</fileList><fileList>" + El("fileName", "c.txt") + "</fileList>"},
        {"count 0", 0, files, ""},
        {"negative count", -2, files, ""},
        {"a count without an array", 3, nullptr, ""},
    };
    for (const Case& c : cases) {
        StTVIPFileNotifyReq rq = {};
        static_cast<StTVIPBaseReq&>(rq) = CommonRequest();
        rq.iFileCount = c.count;
        rq.pstTVIPCommFile = c.array;
        StTVIPBaseRes rs = {};
        ASSERT_EQ(m_pProc->fileNotify(rq, &rs), 0) << c.name;
        delete[] rs.pstTVIPExpandAttr;
        EXPECT_EQ(LastBody(), RequestBody("fileNotify", COMMON + c.inside)) << c.name;
    }
}

TEST_F(TVIPBizProcTest, AFailedCallReportsOnStandardErrorAndLeavesTheRecordAsItWas) {
    // The port stays closed for the whole test, so connecting to it is refused.
    const platform::testing::ClosedPort closed;  // nothing listens there until the test ends
    const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closed.Port()) + "/";

    struct Case {
        const char* name;
        std::string script;
        int iTimeouts;    // connect, send and receive time-out of a fresh object; -1: the fixture's
        const char* url;  // null: the simulator
        const char* report;
    };
    // A "|" in a script separates successive answers, so the call after the failure gets
    // "respCode=0000". The stall case waits 1500 ms against a 1 s time-out.
    const Case cases[] = {
        {"fault", TvipAnswer(FAULT_BOOM) + "|respCode=0000", -1, nullptr, "boom"},
        {"stall", "stall=1500|respCode=0000", 1, nullptr, "timed out"},
        {"malformed", "malformed|respCode=0000", -1, nullptr, "syntax error"},
        {"HTTP 500", "status=500|respCode=0000", -1, nullptr, "500"},
        {"time-outs 0 against a stall", "stall=3000|respCode=0000", 0, nullptr, "timed out"},
        {"closed port", "", 1, closedUrl.c_str(), "Connection refused"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CTVIPBizProc> fresh;
        CTVIPBizProc* pProc = m_pProc.get();
        // Only some cases need an object with their own time-outs or URL.
        if (c.iTimeouts >= 0) {
            testing::internal::CaptureStderr();  // the notes on unusable time-outs
            fresh.reset(New(c.url ? c.url : m_strUrl.c_str(), c.iTimeouts, c.iTimeouts, c.iTimeouts));
            testing::internal::GetCapturedStderr();
            pProc = fresh.get();
        }
        if (!c.script.empty()) {
            ASSERT_EQ(m_sim.SetScript("generateTicketorder", c.script), 0) << c.name;
        }

        StTVIPExpandAttr attr = {T("k"), T("v")};
        StTVIPGenOrderRes before;
        // Fills every byte with a pattern, so any write by the operation shows in the comparison.
        memset(&before, 0xC3, sizeof before);
        before.pstTVIPExpandAttr = &attr;
        StTVIPGenOrderRes rs = before;
        StTVIPGenOrderReq rq = {};
        static_cast<StTVIPBaseReq&>(rq) = CommonRequest();
        testing::internal::CaptureStderr();
        const int iRet = pProc->generateTicketorder(rq, &rs);
        const std::string report = testing::internal::GetCapturedStderr();
        // The runtime's error code itself, not 1.
        EXPECT_NE(iRet, 0) << c.name;
        // The return is the proxy's error code itself, not 1.
        EXPECT_EQ(iRet, pProc->m_pTVIPProxy->error) << c.name;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        EXPECT_EQ(memcmp(&rs, &before, sizeof rs), 0) << c.name;
        // For the closed port there is no later answer to wait for.
        if (c.url) continue;

        // The next call succeeds.
        rs = {};
        EXPECT_EQ(pProc->generateTicketorder(rq, &rs), 0) << c.name;
        EXPECT_STREQ(rs.szRespCode, "0000") << c.name;
        delete[] rs.pstTVIPExpandAttr;
        // Clears the rest of the script before the next case.
        m_sim.ResetScripts();
    }
    EXPECT_EQ(m_sim.SetScript("generateTicketorder", TvipAnswer(FAULT_BOOM)), 0);
    StTVIPGenOrderRes gen = {};
    testing::internal::CaptureStderr();
    // A Receiver fault gives SOAP_SVR_FAULT.
    EXPECT_EQ(m_pProc->generateTicketorder(StTVIPGenOrderReq{}, &gen), SOAP_SVR_FAULT);
    testing::internal::GetCapturedStderr();

    // The nine others: 1 after a fault, and after no connection; the record as it was.
    std::unique_ptr<CTVIPBizProc> nowhere(New(closedUrl.c_str(), 1, 1, 1));
    for (const char* op :
         {"equipmentAuth", "equipmentHeartbeat", "searchPayResult", "payOrder", "outTicketAuth",
          "notifyOrderStartExe", "orderExeFaultNotify", "orderExeResultNotify", "fileNotify"})
        ASSERT_EQ(m_sim.SetScript(op, TvipAnswer(FAULT_BOOM)), 0);
    // Every operation but generateTicketorder is run once against a fault and once against a
    // refused connection.
    for (CTVIPBizProc* pProc : {m_pProc.get(), nowhere.get()}) {
        const std::function<int(Answers*)> calls[] = {
            [&](Answers* a) { return pProc->equipmentAuth(CommonRequest(), &a->auth); },
            [&](Answers* a) { return pProc->equipmentHeartbeat(CommonRequest(), &a->base); },
            [&](Answers* a) { return pProc->searchPayResult(StTVIPSearchPayResultReq{}, &a->search); },
            [&](Answers* a) { return pProc->payOrder(StTVIPPayOrderReq{}, &a->pay); },
            [&](Answers* a) { return pProc->outTicketAuth(StTVIPOrderAuthReq{}, &a->orderAuth); },
            [&](Answers* a) { return pProc->notifyOrderStartExe(StTVIPOrderExecStartReq{}, &a->base); },
            [&](Answers* a) { return pProc->orderExeFaultNotify(StTVIPOrderExecFaultReq{}, &a->base); },
            [&](Answers* a) { return pProc->orderExeResultNotify(StTVIPOrderExecResultReq{}, &a->base); },
            [&](Answers* a) { return pProc->fileNotify(StTVIPFileNotifyReq{}, &a->base); },
        };
        // Each failure must name its cause in the report.
        const char* pszReport = pProc == nowhere.get() ? "Connection refused" : "boom";
        int iSlot = 0;
        for (const auto& call : calls) {
            Answers before;
            memset(&before, 0xA5, sizeof before);
            Answers answer = before;
            testing::internal::CaptureStderr();
            EXPECT_EQ(call(&answer), 1) << iSlot;
            const std::string report = testing::internal::GetCapturedStderr();
            EXPECT_NE(report.find(pszReport), std::string::npos) << iSlot << ": " << report;
            // No operation writes into the record when it fails.
            EXPECT_EQ(memcmp(&answer, &before, sizeof answer), 0) << iSlot;
            ++iSlot;
        }
    }

    // A ticket authorisation answered for another order than the one asked about: 1, the record as it
    // was; the next call, answered for its own order, succeeds.
    ASSERT_EQ(m_sim.SetScript("outTicketAuth", "respCode=0000,orderNo=O9|respCode=0000,orderNo=ORD1"), 0);
    StTVIPOrderAuthReq auth = {};
    auth.szOrderNo = T("ORD1");
    Answers before;
    memset(&before, 0xA5, sizeof before);
    Answers answer = before;
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_pProc->outTicketAuth(auth, &answer.orderAuth), 1);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("the answer is for another order"), std::string::npos) << report;
    // A mismatched order number is rejected before any part of the answer is copied.
    EXPECT_EQ(memcmp(&answer, &before, sizeof answer), 0);
    StTVIPOrderAuthRes rs = {};
    EXPECT_EQ(m_pProc->outTicketAuth(auth, &rs), 0);
    EXPECT_STREQ(rs.szOrderNo, "ORD1");
    delete[] rs.pstTVIPExpandAttr;
}

TEST_F(TVIPBizProcTest, AnswerTextsLastUntilTheNextCallAndMemoryStaysFlat) {
    ASSERT_EQ(m_sim.SetScript("equipmentHeartbeat",
                              "respCode=0001,respCodeMemo=busy,expandAttribute=<key>a</key><value>x</value>"),
              0);
    StTVIPExpandAttr attrs[] = {{T("a"), T("x")}, {T("b"), T("y")}};
    StTVIPBaseReq rq = CommonRequest();
    rq.iExpandAttrCount = 2;
    rq.pstTVIPExpandAttr = attrs;
    size_t uiAfterWarmUp = 0;
    int iOk = 0;
    // Runs 2000 calls so that any per-call leak grows well past the 64 KiB margin.
    for (int i = 0; i < 2000; ++i) {
        StTVIPBaseRes rs = {};
        if (m_pProc->equipmentHeartbeat(rq, &rs) == 0 && rs.szRespCode &&
            std::string(rs.szRespCode) == "0001" && rs.iExpandAttrCount == 1 &&
            std::string(rs.pstTVIPExpandAttr[0].szValue) == "x")
            ++iOk;
        delete[] rs.pstTVIPExpandAttr;
        // Keeps the simulator's own record of requests from growing during the loop.
        m_sim.ClearRequests();
        // Takes the baseline after 100 calls, once the first allocations have settled.
        if (i == 99) uiAfterWarmUp = QuietHeapInUse();
    }
    EXPECT_EQ(iOk, 2000);
    // Each call closes its connection: the service's side ends once it has seen that.
    const size_t uiEnd = QuietHeapInUse();
    EXPECT_LT(uiEnd, uiAfterWarmUp + 64 * 1024) << uiAfterWarmUp << " -> " << uiEnd;
}

TEST_F(TVIPBizProcTest, TheFactoryMakesTheClassByItsName) {
    CTVIPBizProcFactory& factory = CTVIPBizProcFactory::Instance();
    EXPECT_TRUE(factory.IsRegistered("CTVIPBizProc"));
    testing::internal::CaptureStdout();
    // The factory takes a char* URL, hence the writable buffer.
    std::unique_ptr<CTVIPBizProc> p(factory.CreateObject("CTVIPBizProc", &m_strUrl[0], 1, 2, 3, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), m_strUrl + "\nbOpenSSL::::0\n");
    ASSERT_NE(p, nullptr);
    const CTVIPBizProc& made = *p;
    // The object is of exactly the class named, not a subclass.
    EXPECT_EQ(typeid(made), typeid(CTVIPBizProc));
    EXPECT_EQ(p->m_pTVIPProxy->recv_timeout, 3);
    StTVIPBaseRes rs = {};
    EXPECT_EQ(p->equipmentHeartbeat(CommonRequest(), &rs), 0);
    delete[] rs.pstTVIPExpandAttr;
    EXPECT_EQ(Last().strOperation, "equipmentHeartbeat");

    testing::internal::CaptureStderr();
    // An unknown name gives null and is reported on standard error.
    EXPECT_EQ(factory.CreateObject("CTVIPBizProcNone", &m_strUrl[0], 1, 2, 3, false), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CTVIPBizProcNone"), std::string::npos);
}
