// CDeviceBizProc and its proxy against the SOAP service simulator ("dm") in-process on a free
// loopback port: what each operation sends, how answers become result records, failures, the
// endpoint, and the release of answers between operations.
#include "DeviceBizProc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SoapSim.h"
#include "SoapSimTestClient.h"
#include "SoapTesting.h"

using soapsimtest::Body;
using soapsimtest::Envelope;
using soapsimtest::Raw;
using soaptest::HeapInUse;

namespace {

// Lets string literals fill the records' char* fields.
char* T(const char* psz) { return const_cast<char*>(psz); }

// A text of a result record as shown in expectations.
std::string Show(const char* psz) { return psz ? "\"" + std::string(psz) + "\"" : "(null)"; }
// Renders a record as one comparable line, for example code="0000" memo=(null) count=1 ["k"="v";].
// It reads exactly iExpandAttrCount entries, so the array must hold at least that many.
std::string Show(const StDeviceBizBaseRes& r) {
    std::string s = "code=" + Show(r.szRespCode) + " memo=" + Show(r.szRespCodeMemo) +
                    " count=" + std::to_string(r.iExpandAttrCount) + " [";
    for (int i = 0; i < r.iExpandAttrCount; ++i)
        s += Show(r.pstDeviceBizExpandAttr[i].szKey) + "=" + Show(r.pstDeviceBizExpandAttr[i].szValue) + ";";
    return s + "]";
}

// Each test gets a fresh simulator for service "dm" and a wrapper pointed at its URL in m_strUrl.
class DeviceBizProcTest : public soaptest::CSimServiceTest {
  protected:
    DeviceBizProcTest() : CSimServiceTest("dm") {}
    void SetUp() override {
        CSimServiceTest::SetUp();
        // When the simulator failed to start, m_pProc stays null, which is why TearDown checks it
        // before touching the proxy.
        if (HasFatalFailure()) return;
        m_pProc.reset(new CDeviceBizProc(m_strUrl.c_str(), 5, 5, 5, false));
    }
    // Deletes the proxy before the base tears the simulator down. The wrapper itself goes later
    // with m_pProc, and its empty destructor does not touch the deleted proxy.
    void TearDown() override {
        // The wrapper leaves its proxy to the end of the process; a test ends it here.
        if (m_pProc) delete m_pProc->m_pDeviceBizProxy;
        CSimServiceTest::TearDown();
    }
    // A heartbeat of device "D1" with a fresh result record; its attribute array is released.
    int Heartbeat(std::string* pstrShown = nullptr) {
        // All other fields stay null, so only the device id and the default channel are sent.
        StDeviceBizBaseReq rq = {};
        rq.szDeviceId = T("D1");
        StDeviceBizBaseRes rs = {};
        const int iRet = m_pProc->equipmentHeartbeat(rq, &rs);
        if (pstrShown) *pstrShown = Show(rs);
        delete[] rs.pstDeviceBizExpandAttr;
        return iRet;
    }

    // Owns the wrapper for the whole test; tests that need other endpoints or time-outs build
    // their own wrapper and delete its proxy themselves.
    std::unique_ptr<CDeviceBizProc> m_pProc;
};

}  // namespace

// Null fields are left out of the body, and a null channel is sent as 02. The expected elements
// appear in a fixed order, which is not the order of the record's fields.
TEST_F(DeviceBizProcTest, AHeartbeatSendsTheSetFieldsAndTheDefaultChannel) {
    ASSERT_EQ(Heartbeat(), 0);
    EXPECT_EQ(LastBody(),
              "<S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\"><channelType>02</channelType>"
              "<deviceId>D1</deviceId></S2WS:deviceAGHeartbeat>");

    // Two attributes become two expandAttribute elements, each holding a key and a value, in array
    // order.
    StDeviceBizExpandAttr attrs[] = {{T("a"), T("1")}, {T("b"), T("2")}};
    StDeviceBizBaseReq rq = {T("20261212101500"), T("op"), T("0571"), T("D2"), T("05"), 2, attrs};
    StDeviceBizBaseRes rs = {};
    ASSERT_EQ(m_pProc->equipmentHeartbeat(rq, &rs), 0);
    delete[] rs.pstDeviceBizExpandAttr;
    EXPECT_EQ(LastBody(),
              "<S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\"><channelType>05</channelType>"
              "<cityCode>0571</cityCode><deviceId>D2</deviceId>"
              "<expandAttribute><key>a</key><value>1</value></expandAttribute>"
              "<expandAttribute><key>b</key><value>2</value></expandAttribute>"
              "<operationCode>op</operationCode><reqSysDate>20261212101500</reqSysDate>"
              "</S2WS:deviceAGHeartbeat>");
    // Both heartbeats reached the simulator, each as its own recorded request.
    const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[1].bRead);
    EXPECT_EQ(v[1].iVersion, 1);
}

// Each simulator script sets the answer's fields, and the expected line shows how they land in the
// record; absent fields leave the texts null.
TEST_F(DeviceBizProcTest, AnswersBecomeResultRecords) {
    struct Case {
        const char* script;
        const char* shown;
    };
    // The last case shows that an attribute without a value still counts, with its value null.
    const Case cases[] = {
        {"respCode=0000,respCodeMemo=fine", "code=\"0000\" memo=\"\" count=0 []"},
        {"respCode=0001,respCodeMemo=busy", "code=\"0001\" memo=\"busy\" count=0 []"},
        {"respCodeMemo=alone", "code=(null) memo=\"alone\" count=0 []"},
        {"", "code=(null) memo=(null) count=0 []"},
        {"respCode=0000,expandAttribute=<key>k1</key><value>v1</value>,expandAttribute=<key>k2</key>,"
         "expandAttribute=<key>k3</key><value>v3</value>",
         "code=\"0000\" memo=(null) count=3 [\"k1\"=\"v1\";\"k2\"=(null);\"k3\"=\"v3\";]"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", c.script), 0) << c.script;
        StDeviceBizBaseReq rq = {};
        StDeviceBizBaseRes rs = {};
        ASSERT_EQ(m_pProc->equipmentHeartbeat(rq, &rs), 0) << c.script;
        // The attribute array is allocated even when the answer has none, so the caller always
        // frees it.
        EXPECT_NE(rs.pstDeviceBizExpandAttr, nullptr) << c.script;
        EXPECT_EQ(Show(rs), c.shown) << c.script;
        delete[] rs.pstDeviceBizExpandAttr;
    }
}

// The base's deviceId appears exactly once, although the record repeats the base fields.
TEST_F(DeviceBizProcTest, AStatusListSendsItsPairsInOrderAndNoSecondDeviceId) {
    // The middle pair has a null value, to show that it is still sent as an empty element.
    StDeviceStatus pairs[] = {{T("s1"), T("v1")}, {T("s2"), nullptr}, {T("s3"), T("v3")}};
    StSynDeviceStatusListReq rq = {};
    rq.szDeviceId = T("D1");
    rq.szLineCode = T("03");
    rq.szSationCode = T("0312");
    rq.szDeviceStatus = T("1");
    rq.iStatusCount = 3;
    rq.pstDeviceStatus = pairs;
    ASSERT_EQ(m_sim.SetScript("synDeviceStatusList", "respCode=0001,respCodeMemo=no"), 0);
    StDeviceBizBaseRes rs = {};
    ASSERT_EQ(m_pProc->synDeviceStatusList(rq, &rs), 0);
    EXPECT_EQ(Show(rs), "code=\"0001\" memo=\"no\" count=0 []");
    delete[] rs.pstDeviceBizExpandAttr;
    // Pairs keep their array order, each in its own deviceStatusList element following the station
    // and status fields.
    EXPECT_EQ(
        LastBody(),
        "<S2WS:synDeviceStatusList xsi:type=\"S2WS:synDeviceStatusListRq\"><channelType>02</channelType>"
        "<deviceId>D1</deviceId><lineCode>03</lineCode><stationCode>0312</stationCode>"
        "<deviceStatus>1</deviceStatus>"
        "<deviceStatusList><statusId>s1</statusId><statusValue>v1</statusValue></deviceStatusList>"
        "<deviceStatusList><statusId>s2</statusId><statusValue/></deviceStatusList>"
        "<deviceStatusList><statusId>s3</statusId><statusValue>v3</statusValue></deviceStatusList>"
        "</S2WS:synDeviceStatusList>");
}

// Checks both the request body and the trace on standard output, whose exact text other tools may
// read.
TEST_F(DeviceBizProcTest, AFlowUploadSendsItsFlowsAndTracesThemOnStandardOutput) {
    StAgFlow flows[] = {{T("20261212"), 17, T("1"), T("01"), T("I1")},
                        {T("20261213"), 0, T("2"), T("02"), T("I2")}};
    StDeviceBizUploadAgFlowReq rq = {};
    rq.szDeviceId = T("D1");
    rq.szLineCode = T("03");
    rq.szSationCode = T("0312");
    rq.iFlowCount = 2;
    rq.pstAgFlow = flows;
    StDeviceBizBaseRes rs = {};
    // The trace is captured from standard output, so it is only read back after the call returns.
    testing::internal::CaptureStdout();
    ASSERT_EQ(m_pProc->uploadAgFlowReq(rq, &rs), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Show(rs), "code=\"0000\" memo=(null) count=0 []");
    delete[] rs.pstDeviceBizExpandAttr;
    EXPECT_EQ(LastBody(),
              "<S2WS:uploadAgFlow xsi:type=\"S2WS:uploadAgFlowRq\"><channelType>02</channelType>"
              "<deviceId>D1</deviceId><lineCode>03</lineCode><stationCode>0312</stationCode>"
              "<agFlowList><driection>1</driection><flowNum>17</flowNum><issuerId>I1</issuerId>"
              "<statiscalDate>20261212</statiscalDate><ticketType>01</ticketType></agFlowList>"
              "<agFlowList><driection>2</driection><flowNum>0</flowNum><issuerId>I2</issuerId>"
              "<statiscalDate>20261213</statiscalDate><ticketType>02</ticketType></agFlowList>"
              "</S2WS:uploadAgFlow>");
    const std::string trace =
        " stUploadAgFlowReq.iFlowCount = 2\n"
        " stUploadAgFlowReq[0].szDriection = 1\n"
        " stUploadAgFlowReq[0].iFlowNum = 17\n"
        " stUploadAgFlowReq[0].szIssuerId = I1\n"
        " stUploadAgFlowReq[0].szStatiscalDate = 20261212\n"
        " stUploadAgFlowReq[0].szTicketType = 01\n"
        " stUploadAgFlowReq[1].szDriection = 2\n"
        " stUploadAgFlowReq[1].iFlowNum = 0\n"
        " stUploadAgFlowReq[1].szIssuerId = I2\n"
        " stUploadAgFlowReq[1].szStatiscalDate = 20261213\n"
        " stUploadAgFlowReq[1].szTicketType = 02\n"
        " uploadAgFlow end, m_pDeviceBizProxy->buf ";
    // Compares only the fixed prefix; the received answer that follows depends on the simulator's
    // framing.
    ASSERT_EQ(out.compare(0, trace.size(), trace), 0) << out;
    // The answer as received, HTTP head included, and nothing of the request sent before it.
    const std::string shown = out.substr(trace.size());
    // 17 is the length of "HTTP/1.1 200 OK\r\n", counting the two closing characters.
    EXPECT_EQ(shown.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << shown;
    // The answer ends with CRLF, and the wrapper's format adds the final '.'.
    const std::string end = "</S2WS:uploadAgFlowResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n.";
    ASSERT_GE(shown.size(), end.size());
    EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
    // The buffer's bytes are shown from the answer's start, so the earlier request must not
    // appear.
    EXPECT_EQ(shown.find("uploadAgFlowRq"), std::string::npos) << shown;

    // No flows: no item, only the count line and the end line.
    rq.iFlowCount = 0;
    // The record is reset so that this round's attribute array is the only one to free.
    rs = {};
    testing::internal::CaptureStdout();
    ASSERT_EQ(m_pProc->uploadAgFlowReq(rq, &rs), 0);
    out = testing::internal::GetCapturedStdout();
    delete[] rs.pstDeviceBizExpandAttr;
    // With a count of 0, not even an empty agFlowList element is sent.
    EXPECT_EQ(LastBody().find("agFlowList"), std::string::npos) << LastBody();
    const std::string head = " stUploadAgFlowReq.iFlowCount = 0\n uploadAgFlow end, m_pDeviceBizProxy->buf ";
    EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
    // Searches only after the fixed head, so that no per-flow line slipped in between.
    EXPECT_EQ(out.find("stUploadAgFlowReq[", head.size()), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
}

// Uses "left" markers and a retry count of 9 to tell apart the fields the answer overwrote from
// those it left.
TEST_F(DeviceBizProcTest, AuthenticationFillsWhatTheAnswerHolds) {
    char szLeft[] = "left";
    const StDeviceBizAGAuthRes init = {nullptr, nullptr, 0, nullptr, szLeft, szLeft, szLeft, szLeft, 9};
    StDeviceBizBaseReq rq = {};

    ASSERT_EQ(m_sim.SetScript("deviceAGAuth", "respCode=0000"), 0);
    StDeviceBizAGAuthRes rs = init;
    ASSERT_EQ(m_pProc->equipmentAuth(rq, &rs), 0);
    EXPECT_EQ(Show(rs.szRespCode), "\"0000\"");
    // An answer without retryCnt still resets the count to 0 and does not keep the 9.
    EXPECT_EQ(rs.iRetryCnt, 0);
    EXPECT_EQ(rs.szFtpIpAddr, szLeft);
    EXPECT_EQ(rs.szFtpUserName, szLeft);
    EXPECT_EQ(rs.szFtpUserPwd, szLeft);
    EXPECT_EQ(rs.szNtpIpAddr, szLeft);
    EXPECT_NE(rs.pstDeviceBizExpandAttr, nullptr);
    delete[] rs.pstDeviceBizExpandAttr;

    // This answer holds every auth field, so each one is expected to be filled from it.
    ASSERT_EQ(m_sim.SetScript("deviceAGAuth",
                              "respCode=0001,respCodeMemo=m,expandAttribute=<key>k</key><value>v</value>,"
                              "ftpIpAddr=10.0.0.1,ftpUserName=u,ftpUserPwd=p,ntpIpAddr=10.0.0.2,retryCnt=3"),
              0);
    rs = init;
    ASSERT_EQ(m_pProc->equipmentAuth(rq, &rs), 0);
    // Copies the common fields into a base record so that the same Show formatter can check them.
    StDeviceBizBaseRes base = {rs.szRespCode, rs.szRespCodeMemo, rs.iExpandAttrCount,
                               rs.pstDeviceBizExpandAttr};
    EXPECT_EQ(Show(base), "code=\"0001\" memo=\"m\" count=1 [\"k\"=\"v\";]");
    EXPECT_EQ(Show(rs.szFtpIpAddr) + Show(rs.szFtpUserName) + Show(rs.szFtpUserPwd) + Show(rs.szNtpIpAddr),
              "\"10.0.0.1\"\"u\"\"p\"\"10.0.0.2\"");
    EXPECT_EQ(rs.iRetryCnt, 3);
    delete[] rs.pstDeviceBizExpandAttr;
    // The empty request sends only the default channel, as the heartbeat does.
    EXPECT_EQ(LastBody(),
              "<S2WS:deviceAGAuth xsi:type=\"S2WS:deviceAGAuthRq\"><channelType>02</channelType>"
              "</S2WS:deviceAGAuth>");
}

// Covers a SOAP fault, an unreadable answer, an answer in the other envelope version, a dropped
// connection and a refused connection.
TEST_F(DeviceBizProcTest, FailuresReportTheFaultAndLeaveTheResultUntouched) {
    const std::string soap12 = Envelope(
        "<S2WS:deviceAGHeartbeatResponse><respCode>0000</respCode></S2WS:deviceAGHeartbeatResponse>", 2);
    struct Case {
        const char* name;
        std::string script;
        int iResult;  // ANY: any failure
    };
    // A sentinel meaning any nonzero result; no real case uses it as an expected code.
    const int ANY = -100;
    const Case cases[] = {
        {"fault Server", "fault=Server", SOAP_SVR_FAULT},
        {"malformed", "malformed", ANY},
        {"a SOAP 1.2 answer", Raw(soap12), ANY},
        {"closed instead of answered", "close", ANY},
    };
    char szLeft[] = "left";
    StDeviceBizExpandAttr attr = {szLeft, szLeft};
    // Every field points at a marker, so that any write by the wrapper would show.
    const StDeviceBizBaseRes init = {szLeft, szLeft, 7, &attr};
    for (const Case& c : cases) {
        ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", c.script), 0) << c.name;
        StDeviceBizBaseReq rq = {};
        StDeviceBizBaseRes rs = init;
        testing::internal::CaptureStderr();
        const int iRet = m_pProc->equipmentHeartbeat(rq, &rs);
        const std::string err = testing::internal::GetCapturedStderr();
        // Only the Server fault has a fixed code; for the other cases any failure code is
        // accepted.
        if (c.iResult == ANY)
            EXPECT_NE(iRet, 0) << c.name;
        else
            EXPECT_EQ(iRet, c.iResult) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        // On every failure the wrapper returns before writing any field of the record.
        EXPECT_TRUE(rs.szRespCode == szLeft && rs.szRespCodeMemo == szLeft && rs.iExpandAttrCount == 7 &&
                    rs.pstDeviceBizExpandAttr == &attr)
            << c.name;
    }

    // A port nobody listens on.
    const platform::testing::ClosedPort other;  // nothing listens there until the test ends
    // Uses a port that is kept closed, so the connect attempt is refused rather than left to time
    // out.
    const std::string closed = "http://127.0.0.1:" + std::to_string(other.Port()) + "/";
    // A separate wrapper with 1-second time-outs, whose proxy the test deletes itself at the end.
    CDeviceBizProc gone(closed.c_str(), 1, 1, 1, false);
    StDeviceBizBaseReq rq = {};
    StDeviceBizBaseRes rs = init;
    testing::internal::CaptureStderr();
    EXPECT_NE(gone.equipmentHeartbeat(rq, &rs), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(rs.pstDeviceBizExpandAttr, &attr);
    delete gone.m_pDeviceBizProxy;
}

// The simulator holds the answer back much longer than the wrapper's 1-second receive time-out.
TEST_F(DeviceBizProcTest, AStalledServiceEndsWithTheReceiveTimeOut) {
    CDeviceBizProc quick(m_strUrl.c_str(), 1, 1, 1, false);
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=600000"), 0);
    StDeviceBizBaseReq rq = {};
    StDeviceBizBaseRes rs = {};
    testing::internal::CaptureStderr();
    // A time-out gives -1, not a fault code, and the record stays empty.
    EXPECT_EQ(quick.equipmentHeartbeat(rq, &rs), -1);
    testing::internal::GetCapturedStderr();
    // No attribute array is allocated on failure, so the record's pointer stays null.
    EXPECT_EQ(rs.pstDeviceBizExpandAttr, nullptr);
    delete quick.m_pDeviceBizProxy;
}

// The null case may reach whatever listens on the default endpoint, so only the endpoint itself is
// checked.
TEST_F(DeviceBizProcTest, ANullEndpointTakesTheDefaultAndAnEmptyOneFailsAtOnce) {
    CDeviceBizProc none(nullptr, 1, 1, 1, false);
    StDeviceBizBaseReq rq = {};
    StDeviceBizBaseRes rs = {};
    testing::internal::CaptureStderr();
    const int iRet = none.equipmentHeartbeat(rq, &rs);
    testing::internal::GetCapturedStderr();
    delete[] rs.pstDeviceBizExpandAttr;
    (void)iRet;  // whatever listens on that port, the endpoint is the default
    // After the call, both the runtime's endpoint and the proxy's soap_endpoint read the default.
    EXPECT_STREQ(none.m_pDeviceBizProxy->endpoint,
                 "http://localhost:8480/mwsserver/ws//DeviceMonitorBizServiceManagement");
    EXPECT_STREQ(none.m_pDeviceBizProxy->soap_endpoint,
                 "http://localhost:8480/mwsserver/ws//DeviceMonitorBizServiceManagement");
    delete none.m_pDeviceBizProxy;

    // An empty URL is not replaced by the default.
    CDeviceBizProc empty("", 1, 1, 1, false);
    rs = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_NE(empty.equipmentHeartbeat(rq, &rs), 0);
    testing::internal::GetCapturedStderr();
    // Nothing is traced on standard output, even on failure.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rs.pstDeviceBizExpandAttr, nullptr);
    // The empty endpoint fails before any request reaches the simulator.
    EXPECT_EQ(m_sim.RequestCount(), 0u);
    delete empty.m_pDeviceBizProxy;
}

// Checks that a header in an answer does not carry its entries into the next request, and that
// answers do not accumulate.
TEST_F(DeviceBizProcTest, AnswersAreReleasedBetweenOperationsAndAHeaderIsKeptEmpty) {
    const std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:S2WS=\"urn:quorvane:agbiz\">"
        "<SOAP-ENV:Header><h:entry xmlns:h=\"urn:h\">x</h:entry></SOAP-ENV:Header><SOAP-ENV:Body>"
        "<S2WS:deviceAGHeartbeatResponse><respCode>0000</respCode></S2WS:deviceAGHeartbeatResponse>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // (The simulator's own answers echo a request's header, as a server of this runtime does.)
    const std::string plain = Envelope(
        "<S2WS:deviceAGHeartbeatResponse><respCode>0000</respCode></S2WS:deviceAGHeartbeatResponse>");
    // Two raw answers joined by '|', one carrying a header entry and one plain.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", Raw(header) + "|" + Raw(plain)), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Heartbeat(), 0) << i;
    const std::vector<ST_SOAP_SIM_REQUEST> v = m_sim.Requests();
    ASSERT_EQ(v.size(), 3u);
    // The first request carries no Header element at all.
    EXPECT_EQ(v[0].strBody.find("Header"), std::string::npos);
    // After the answer with a header, the next request holds an empty Header element and none of
    // the received entry.
    EXPECT_NE(v[1].strBody.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>"), std::string::npos)
        << v[1].strBody;
    // After the plain answer, the request again has no Header element.
    EXPECT_EQ(v[2].strBody.find("Header"), std::string::npos) << v[2].strBody;

    // The texts of a result stay valid until the next operation.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat",
                              "respCode=0001,respCodeMemo=m,expandAttribute=<key>k</key><value>v</value>"),
              0);
    // Measures the heap once after 100 warm-up rounds, then again at the end.
    size_t uiAfterWarmUp = 0;
    int iOk = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string shown;
        if (Heartbeat(&shown) == 0 && shown == "code=\"0001\" memo=\"m\" count=1 [\"k\"=\"v\";]") ++iOk;
        // Drops the simulator's records so that its own growth does not count in the heap figures.
        m_sim.ClearRequests();
        if (i == 99) uiAfterWarmUp = QuietHeapInUse();
    }
    EXPECT_EQ(iOk, 2000);
    const size_t uiEnd = QuietHeapInUse();
    // A growth below 64 KiB over 1900 rounds shows that each answer is released by the next
    // operation.
    EXPECT_LT(uiEnd, uiAfterWarmUp + 64 * 1024) << uiAfterWarmUp << " -> " << uiEnd;
}
