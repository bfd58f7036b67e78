// CCloudAGBizProc and its proxy against the SOAP service simulator ("cloudag") in-process on a free
// loopback port: what each operation sends (SOAP 1.2), how answers become result records, failures,
// time-outs of two wrappers, the endpoint, and the release of answers between operations.
#include "CloudAGBizProc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"

using soapsimtest::Body;
using soapsimtest::Raw;

namespace {

// Casts away const so that literals can fill the records' char* fields; the records only point at
// the texts, which must never be written through.
char* T(const char* psz) { return const_cast<char*>(psz); }

// The service path on the simulator; the refused-port case adds it to a loopback address, and the
// simulator test posts to it.
const char* const PATH = "/revavov/ws/CloudAGBizServiceManagement";

// An envelope of that version declaring the AgBiz prefix.
std::string AgEnvelope(const std::string& strBody, int iVersion) {
    // Used with version 1 for the scripted SOAP 1.1 answer, and with 1 and 2 in the simulator
    // test.
    return soapsimtest::Envelope(strBody, iVersion, "AgBiz");
}

// A text of a result record as shown in expectations.
std::string Show(const char* psz) { return psz ? "\"" + std::string(psz) + "\"" : "(null)"; }
// Produces one line such as code="0000" memo=(null) count=1 ["k"="v";]. A null text shows as
// (null) and an empty one as "", so the cases can tell the two apart. It reads iExpandAttrCount
// entries of the array, so it must run before the array is deleted.
std::string Show(const StCloudAGBaseRes& r) {
    std::string s = "code=" + Show(r.szRespCode) + " memo=" + Show(r.szRespCodeMemo) +
                    " count=" + std::to_string(r.iExpandAttrCount) + " [";
    for (int i = 0; i < r.iExpandAttrCount; ++i)
        s += Show(r.pstCloudAGExpandAttr[i].szKey) + "=" + Show(r.pstCloudAGExpandAttr[i].szValue) + ";";
    return s + "]";
}

// The base is given the simulator name "cloudag"; m_strUrl, m_sim and Last() used below come from
// it.
class CloudAGBizProcTest : public soaptest::CSimServiceTest {
  protected:
    CloudAGBizProcTest() : CSimServiceTest("cloudag") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // After a fatal failure in the base no wrapper is built, and the null check in TearDown
        // covers that.
        if (HasFatalFailure()) return;
        // The wrapper keeps m_strUrl's pointer, so the URL string must outlive m_pProc; the
        // fixture member does.
        m_pProc.reset(new CCloudAGBizProc(m_strUrl.c_str(), 5, 5, 5, false));
    }
    void TearDown() override {
        // The wrapper leaves its proxy to the end of the process; a test ends it here.
        if (m_pProc) delete m_pProc->m_pCloudAgBizProxy;
        CSimServiceTest::TearDown();
    }
    // A heartbeat of device "D1" with a fresh result record; its attribute array is released.
    int Heartbeat(std::string* pstrShown = nullptr) {
        // Zero-initialised, so every field but the device is null or 0; such texts stay out of the
        // message, while channelType still goes out as 02.
        StCloudAGBaseReq rq = {};
        rq.szDeviceId = T("D1");
        StCloudAGBaseRes rs = {};
        const int iRet = m_pProc->equipmentHeartbeat(rq, &rs);
        if (pstrShown) *pstrShown = Show(rs);
        // The array is new even when the count is 0, so it is deleted on every path, including
        // failure, where it stays null.
        delete[] rs.pstCloudAGExpandAttr;
        return iRet;
    }

    std::unique_ptr<CCloudAGBizProc> m_pProc;
};

}  // namespace

TEST_F(CloudAGBizProcTest, AHeartbeatWithOnlyTheDeviceGoesOutAsSoap12WithTheDefaultChannel) {
    ASSERT_EQ(Heartbeat(), 0);
    // The simulator's record of the most recent request: whether it was read, its SOAP version,
    // its headers and its body.
    const ST_SOAP_SIM_REQUEST r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.iVersion, 2);
    // Only the first 20 characters are compared, so parameters such as a charset may follow the
    // media type.
    EXPECT_EQ(r.strContentType.compare(0, 20, "application/soap+xml"), 0) << r.strContentType;
    // Empty because every operation's table entry in the proxy gives an empty action.
    EXPECT_EQ(r.strAction, "");
    EXPECT_NE(r.strBody.find("xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""),
              std::string::npos);
    EXPECT_EQ(Body(r.strBody),
              "<AgBiz:deviceAGHeartbeat xsi:type=\"AgBiz:deviceAGHeartbeatRq\"><channelType>02</channelType>"
              "<deviceId>D1</deviceId></AgBiz:deviceAGHeartbeat>");
}

TEST_F(CloudAGBizProcTest, OrderOperationsSendTheirOwnFieldsAfterTheBase) {
    // The second attribute's empty value goes out as an empty element <value/>, not as a missing
    // one.
    StCloudAGExpandAttr attrs[] = {{T("a"), T("1")}, {T("b"), T("")}};

    // All-zero request: only the default channelType and AGProcessResult 0 go out, so the int is
    // always sent, while null texts are left out.
    StNotifyAGProcessResultReq notify = {};
    StCloudAGBaseRes rs = {};
    ASSERT_EQ(m_pProc->notifyAGProcessResult(notify, &rs), 0);
    delete[] rs.pstCloudAGExpandAttr;
    EXPECT_EQ(
        Body(Last().strBody),
        "<AgBiz:notifyAGProcessResult xsi:type=\"AgBiz:notifyAGProcessResultRq\">"
        "<channelType>02</channelType><AGProcessResult>0</AGProcessResult></AgBiz:notifyAGProcessResult>");

    // The base fields come first, then the order fields in the order orderNo, txnType,
    // AGProcessResult.
    notify.szDeviceId = T("D2");
    notify.szOrderNo = T("O1");
    notify.szTxnType = T("01");
    notify.iAGProcessResult = -7;
    rs = {};
    ASSERT_EQ(m_pProc->notifyAGProcessResult(notify, &rs), 0);
    delete[] rs.pstCloudAGExpandAttr;
    EXPECT_EQ(Body(Last().strBody),
              "<AgBiz:notifyAGProcessResult xsi:type=\"AgBiz:notifyAGProcessResultRq\">"
              "<channelType>02</channelType><deviceId>D2</deviceId><orderNo>O1</orderNo><txnType>01</txnType>"
              "<AGProcessResult>-7</AGProcessResult></AgBiz:notifyAGProcessResult>");

    // Every base field is set; the body lists them in the message's own order (channelType,
    // cityCode, deviceId, the attributes, operationCode, reqSysDate), not in the order set here,
    // and then the trade's own fields.
    StStartExeTicketTradeReq trade = {};
    trade.szReqSysDate = T("20261212101500");
    trade.szOperationCode = T("S1-001");
    trade.szCityCode = T("0571");
    trade.szDeviceId = T("D3");
    trade.szChannelType = T("05");
    trade.iExpandAttrCount = 2;
    trade.pstCloudAGExpandAttr = attrs;
    trade.szOrderNo = T("O2");
    trade.szOrderToken = T("tok\xE4\xB8\xAD");
    trade.szTxnType = T("02");
    // The scripted answer has no attributes, so the result shows count 0 with an empty list.
    ASSERT_EQ(m_sim.SetScript("startExeTicketTrade", "respCode=0003,respCodeMemo=later"), 0);
    rs = {};
    ASSERT_EQ(m_pProc->startExeTicketTrade(trade, &rs), 0);
    EXPECT_EQ(Show(rs), "code=\"0003\" memo=\"later\" count=0 []");
    delete[] rs.pstCloudAGExpandAttr;
    const ST_SOAP_SIM_REQUEST r = Last();
    EXPECT_TRUE(r.bRead);
    EXPECT_EQ(r.strOperation, "startExeTicketTrade");
    EXPECT_EQ(
        Body(r.strBody),
        "<AgBiz:startExeTicketTrade xsi:type=\"AgBiz:startExeTicketTradeRq\"><channelType>05</channelType>"
        "<cityCode>0571</cityCode><deviceId>D3</deviceId>"
        "<expandAttribute><key>a</key><value>1</value></expandAttribute>"
        "<expandAttribute><key>b</key><value/></expandAttribute>"
        "<operationCode>S1-001</operationCode><reqSysDate>20261212101500</reqSysDate>"
        "<orderNo>O2</orderNo><orderToken>tok\xE4\xB8\xAD</orderToken><txnType>02</txnType>"
        "</AgBiz:startExeTicketTrade>");
}

TEST_F(CloudAGBizProcTest, AnswersBecomeResultRecords) {
    struct Case {
        const char* script;
        const char* shown;
    };
    // One script per case, each run against two operations, so both decode the base in the same
    // way. With code 0000 the first case expects an empty memo although the script gives one. A
    // missing element becomes null, and an attribute without key or value gets a null on that
    // side.
    const Case cases[] = {
        {"respCode=0000,respCodeMemo=fine", "code=\"0000\" memo=\"\" count=0 []"},
        {"respCode=0001,respCodeMemo=busy", "code=\"0001\" memo=\"busy\" count=0 []"},
        {"respCodeMemo=alone", "code=(null) memo=\"alone\" count=0 []"},
        {"", "code=(null) memo=(null) count=0 []"},
        {"respCode=0000,expandAttribute=<key>k1</key><value>v1</value>,expandAttribute=<key>k2</key>,"
         "expandAttribute=<value>v3</value>",
         "code=\"0000\" memo=(null) count=3 [\"k1\"=\"v1\";\"k2\"=(null);(null)=\"v3\";]"},
    };
    for (const Case& c : cases) {
        for (const char* pszOp : {"deviceAGHeartbeat", "notifyAGProcessResult"}) {
            ASSERT_EQ(m_sim.SetScript(pszOp, c.script), 0) << c.script;
            StCloudAGBaseRes rs = {};
            // A successful operation writes no trace to standard output.
            testing::internal::CaptureStdout();
            // Value-initialised requests, so only the default channelType goes out.
            const int iRet = std::string(pszOp) == "deviceAGHeartbeat"
                                 ? m_pProc->equipmentHeartbeat(StCloudAGBaseReq(), &rs)
                                 : m_pProc->notifyAGProcessResult(StNotifyAGProcessResultReq(), &rs);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << pszOp << " " << c.script;
            ASSERT_EQ(iRet, 0) << pszOp << " " << c.script;
            // The array is non-null even when the count is 0.
            EXPECT_NE(rs.pstCloudAGExpandAttr, nullptr) << pszOp << " " << c.script;
            EXPECT_EQ(Show(rs), c.shown) << pszOp << " " << c.script;
            delete[] rs.pstCloudAGExpandAttr;
        }
    }
}

TEST_F(CloudAGBizProcTest, AuthenticationFillsWhatTheAnswerHolds) {
    char szLeft[] = "left";
    StDeviceAGAuthRes init = {};
    // All four texts point at one local buffer, so pointer comparison shows which of them the
    // answer overwrote.
    init.szFtpIpAddr = init.szFtpUserName = init.szFtpUserPwd = init.szNtpIpAddr = szLeft;
    init.iRetryCnt = 9;
    StCloudAGBaseReq rq = {};

    ASSERT_EQ(m_sim.SetScript("deviceAGAuth", "respCode=0000"), 0);
    StDeviceAGAuthRes rs = init;
    ASSERT_EQ(m_pProc->equipmentAuth(rq, &rs), 0);
    EXPECT_EQ(Show(rs), "code=\"0000\" memo=(null) count=0 []");
    // retryCnt falls to 0 from 9 when the answer lacks it, while the four texts keep their old
    // pointers.
    EXPECT_EQ(rs.iRetryCnt, 0);
    EXPECT_TRUE(rs.szFtpIpAddr == szLeft && rs.szFtpUserName == szLeft && rs.szFtpUserPwd == szLeft &&
                rs.szNtpIpAddr == szLeft);
    EXPECT_NE(rs.pstCloudAGExpandAttr, nullptr);
    delete[] rs.pstCloudAGExpandAttr;

    ASSERT_EQ(m_sim.SetScript("deviceAGAuth",
                              "respCode=0001,respCodeMemo=m,expandAttribute=<key>k</key><value>v</value>,"
                              "ftpIpAddr=10.0.0.1,ftpUserName=u,ftpUserPwd=p,ntpIpAddr=10.0.0.2,retryCnt=3"),
              0);
    rs = init;
    ASSERT_EQ(m_pProc->equipmentAuth(rq, &rs), 0);
    EXPECT_EQ(Show(rs), "code=\"0001\" memo=\"m\" count=1 [\"k\"=\"v\";]");
    EXPECT_EQ(Show(rs.szFtpIpAddr) + Show(rs.szFtpUserName) + Show(rs.szFtpUserPwd) + Show(rs.szNtpIpAddr),
              "\"10.0.0.1\"\"u\"\"p\"\"10.0.0.2\"");
    EXPECT_EQ(rs.iRetryCnt, 3);
    delete[] rs.pstCloudAGExpandAttr;
    // For an all-zero request the auth message carries only channelType.
    EXPECT_EQ(Body(Last().strBody),
              "<AgBiz:deviceAGAuth xsi:type=\"AgBiz:deviceAGAuthRq\"><channelType>02</channelType>"
              "</AgBiz:deviceAGAuth>");
}

TEST_F(CloudAGBizProcTest, ASoap11AnswerIsReadAndTheNextRequestIsStillSoap12) {
    // Its children out of order and one under a foreign prefix: taken by their local names.
    const std::string soap11 = AgEnvelope(
        "<AgBiz:deviceAGHeartbeatResponse><respCodeMemo>m</respCodeMemo><x:respCode xmlns:x=\"urn:x\">0007"
        "</x:respCode></AgBiz:deviceAGHeartbeatResponse>",
        1);
    // The part before | answers the first request and the part after it answers the second, as the
    // two heartbeats show.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", Raw(soap11) + "|respCode=0000"), 0);
    std::string shown;
    ASSERT_EQ(Heartbeat(&shown), 0);
    EXPECT_EQ(shown, "code=\"0007\" memo=\"m\" count=0 []");
    ASSERT_EQ(Heartbeat(&shown), 0);
    EXPECT_EQ(shown, "code=\"0000\" memo=(null) count=0 []");
    const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
    ASSERT_EQ(v.size(), 2u);
    for (const ST_SOAP_SIM_REQUEST& r : v) {
        EXPECT_EQ(r.iVersion, 2) << r.strBody;
        EXPECT_EQ(r.strContentType.compare(0, 20, "application/soap+xml"), 0) << r.strContentType;
        // No SOAP 1.1 namespace URI appears in either request, so reading a 1.1 answer did not
        // switch the context to 1.1.
        EXPECT_EQ(r.strBody.find("http://schemas.xmlsoap.org/soap/"), std::string::npos) << r.strBody;
    }
}

TEST_F(CloudAGBizProcTest, FailuresReportTheFaultAndLeaveTheResultUntouched) {
    struct Case {
        const char* name;
        std::string script;
        int iResult;  // ANY: any failure
    };
    // A marker meaning only "non-zero"; it is never compared against the return value itself.
    const int ANY = -100;
    const Case cases[] = {
        {"fault Sender", "fault=Client", SOAP_CLI_FAULT},
        {"fault Receiver", "fault=Server", SOAP_SVR_FAULT},
        {"malformed", "malformed", ANY},
        {"HTTP 503", "status=503", ANY},
        {"closed instead of answered", "close", ANY},
    };
    char szLeft[] = "left";
    // init's pointers all point at these locals, so untouched() can check identity rather than
    // contents.
    StCloudAGExpandAttr attr = {szLeft, szLeft};
    StDeviceAGAuthRes init = {};
    init.szRespCode = init.szRespCodeMemo = init.szFtpIpAddr = szLeft;
    // A count of 7 with a one-element array is never read here, because Show is not called on
    // these records.
    init.iExpandAttrCount = 7;
    init.pstCloudAGExpandAttr = &attr;
    init.iRetryCnt = 9;
    auto untouched = [&](const StDeviceAGAuthRes& rs) {
        return rs.szRespCode == szLeft && rs.szRespCodeMemo == szLeft && rs.iExpandAttrCount == 7 &&
               rs.pstCloudAGExpandAttr == &attr && rs.szFtpIpAddr == szLeft && rs.iRetryCnt == 9;
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("deviceAGAuth", c.script), 0) << c.name;
        StDeviceAGAuthRes rs = init;
        // Both streams are captured: standard output must stay empty, and standard error must
        // carry the fault report.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int iRet = m_pProc->equipmentAuth(StCloudAGBaseReq(), &rs);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        if (c.iResult == ANY)
            EXPECT_NE(iRet, 0) << c.name;
        else
            EXPECT_EQ(iRet, c.iResult) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        if (c.iResult == SOAP_CLI_FAULT) {
            EXPECT_NE(err.find("Sender"), std::string::npos) << err;
        }
        EXPECT_TRUE(untouched(rs)) << c.name;
    }

    // A loopback port nobody listens on: refused at once, with a connect time-out far longer than
    // the test.
    const platform::testing::ClosedPort other;  // nothing listens there until the test ends
    const std::string closed = "http://127.0.0.1:" + std::to_string(other.Port()) + PATH;
    CCloudAGBizProc gone(closed.c_str(), 3600, 1, 1, false);
    StDeviceAGAuthRes rs = init;
    testing::internal::CaptureStderr();
    // A refused connection yields SOAP_TCP_ERROR, leaves the record as it was, and is reported on
    // standard error.
    EXPECT_EQ(gone.equipmentAuth(StCloudAGBaseReq(), &rs), SOAP_TCP_ERROR);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_TRUE(untouched(rs));
    // A local wrapper's proxy must be deleted by hand, since the wrapper never deletes it.
    delete gone.m_pCloudAgBizProxy;
}

TEST_F(CloudAGBizProcTest, TwoWrappersKeepTheirOwnTimeOuts) {
    CCloudAGBizProc quick(m_strUrl.c_str(), 1, 1, 1, false);
    CCloudAGBizProc patient(m_strUrl.c_str(), 5, 5, 5, false);
    // The soap context's recv_timeout holds the receive time-out passed to each constructor.
    EXPECT_EQ(quick.m_pCloudAgBizProxy->recv_timeout, 1);
    EXPECT_EQ(patient.m_pCloudAgBizProxy->recv_timeout, 5);
    EXPECT_NE(quick.m_pCloudAgBizProxy, patient.m_pCloudAgBizProxy);

    // The simulator holds back the heartbeat answer, so each wrapper ends up waiting on its own
    // receive time-out.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=600000"), 0);
    std::atomic<bool> bPatientDone{false};
    int iPatient = 0;
    // Captured across both threads, since each wrapper reports its failure there; the text is
    // discarded later.
    testing::internal::CaptureStderr();
    std::thread t([&] {
        StCloudAGBaseRes rs = {};
        iPatient = patient.equipmentHeartbeat(StCloudAGBaseReq(), &rs);
        bPatientDone = true;
    });
    // Both requests are in before the quick one starts waiting.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return m_sim.RequestCount() == 1; }, platform::testing::kEventWaitMs));
    StCloudAGBaseRes rs = {};
    // The quick wrapper gives up with -1 on its 1-second time-out and leaves the array null, while
    // the patient one, on its own context, is still waiting.
    EXPECT_EQ(quick.equipmentHeartbeat(StCloudAGBaseReq(), &rs), -1);
    EXPECT_EQ(rs.pstCloudAGExpandAttr, nullptr);
    EXPECT_FALSE(bPatientDone);  // still waiting for its answer
    m_sim.Stop();                // ends the stalled connection
    t.join();
    testing::internal::GetCapturedStderr();
    // The patient wrapper fails only after the simulator stops and ends its connection.
    EXPECT_NE(iPatient, 0);
    delete quick.m_pCloudAgBizProxy;
    delete patient.m_pCloudAgBizProxy;
}

TEST_F(CloudAGBizProcTest, ANullEndpointTakesTheDefaultAndAnEmptyOneFailsAtOnce) {
    CCloudAGBizProc none(nullptr, 1, 1, 1, false);
    StCloudAGBaseRes rs = {};
    testing::internal::CaptureStderr();
    const int iRet = none.equipmentHeartbeat(StCloudAGBaseReq(), &rs);
    testing::internal::GetCapturedStderr();
    delete[] rs.pstCloudAGExpandAttr;
    (void)iRet;  // whatever listens on that port, the endpoint is the default
    // Given null, the wrapper leaves the choice to the proxy; after the call both the context's
    // endpoint and soap_endpoint hold the default text.
    EXPECT_STREQ(none.m_pCloudAgBizProxy->endpoint,
                 "http://localhost:8180/revavov/ws/CloudAGBizServiceManagement");
    EXPECT_STREQ(none.m_pCloudAgBizProxy->soap_endpoint, CLOUD_AG_BIZ_DEFAULT_ENDPOINT);
    delete none.m_pCloudAgBizProxy;

    // An empty endpoint fails with SOAP_TCP_ERROR without any request reaching the simulator,
    // writing only to standard error.
    CCloudAGBizProc empty("", 1, 1, 1, false);
    rs = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(empty.equipmentHeartbeat(StCloudAGBaseReq(), &rs), SOAP_TCP_ERROR);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rs.pstCloudAGExpandAttr, nullptr);
    EXPECT_EQ(m_sim.RequestCount(), 0u);
    delete empty.m_pCloudAgBizProxy;
}

TEST_F(CloudAGBizProcTest, TextsStayValidUntilTheNextOperationWhichReleasesTheAnswer) {
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "respCode=0001,respCodeMemo=first|respCode=0002"), 0);
    StCloudAGBaseRes first = {};
    // first's texts point into the answer that m_pProc's context holds.
    ASSERT_EQ(m_pProc->equipmentHeartbeat(StCloudAGBaseReq(), &first), 0);
    delete[] first.pstCloudAGExpandAttr;
    // Another wrapper's operation leaves this wrapper's answer alone.
    CCloudAGBizProc other(m_strUrl.c_str(), 5, 5, 5, false);
    StCloudAGBaseRes second = {};
    ASSERT_EQ(other.equipmentHeartbeat(StCloudAGBaseReq(), &second), 0);
    delete[] second.pstCloudAGExpandAttr;
    // first's texts still read correctly after the other wrapper's operation, so each context
    // holds its own answer.
    EXPECT_EQ(Show(first.szRespCode) + Show(first.szRespCodeMemo), "\"0001\"\"first\"");
    EXPECT_EQ(Show(second.szRespCode), "\"0002\"");
    delete other.m_pCloudAgBizProxy;

    // Many operations on one wrapper hold no more than one answer: the objects its context owns
    // after the last are those after the first.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat",
                              "respCode=0001,respCodeMemo=m,expandAttribute=<key>k</key><value>v</value>"),
              0);
    // Counts the entries in the gSOAP context's clist, the objects it allocated for the answer it
    // currently holds.
    auto owned = [&] {
        int n = 0;
        for (const struct soap_clist* c = m_pProc->m_pCloudAgBizProxy->clist; c; c = c->next) ++n;
        return n;
    };
    std::string shown;
    ASSERT_EQ(Heartbeat(&shown), 0);
    const int iOwnedAfterOne = owned();
    EXPECT_GT(iOwnedAfterOne, 0);
    int iOk = 0;
    // Each of the 300 heartbeats must succeed and decode the same record; if earlier answers were
    // kept, clist would grow.
    for (int i = 0; i < 300; ++i) {
        if (Heartbeat(&shown) == 0 && shown == "code=\"0001\" memo=\"m\" count=1 [\"k\"=\"v\";]") ++iOk;
    }
    EXPECT_EQ(iOk, 300);
    // The count after 301 operations equals the count after one, so each operation releases the
    // previous answer.
    EXPECT_EQ(owned(), iOwnedAfterOne);
}

TEST(CloudAGSimulator, AnswersASoap11RequestInSoap11AndASoap12OneInSoap12) {
    CSoapSimServer sim("cloudag");
    // Started with 0, and the port actually used is read back from Port().
    ASSERT_EQ(sim.Start(0), 0);
    const std::string body =
        "<AgBiz:deviceAGHeartbeat xsi:type=\"AgBiz:deviceAGHeartbeatRq\"><deviceId>D1</deviceId>"
        "</AgBiz:deviceAGHeartbeat>";
    // The same body is posted in each version, and each answer must come back in the version of
    // its request.
    for (int iVersion : {1, 2}) {
        const soapsimtest::HttpAnswer a =
            soapsimtest::PostInVersion(sim.Port(), AgEnvelope(body, iVersion), PATH, iVersion);
        EXPECT_TRUE(soapsimtest::AnsweredInVersion(a, iVersion)) << a.strHead << a.strBody;
        EXPECT_NE(a.strBody.find("<respCode>0000</respCode>"), std::string::npos) << a.strBody;
    }
    const std::vector<ST_SOAP_SIM_REQUEST> v = sim.Requests();
    ASSERT_EQ(v.size(), 2u);
    // The requests are recorded in the order sent, each with its own version and read.
    EXPECT_EQ(v[0].iVersion, 1);
    EXPECT_EQ(v[1].iVersion, 2);
    EXPECT_TRUE(v[0].bRead && v[1].bRead);
    sim.Stop();
}
