// The S2WS schema through the simulator's (server side) binding: hand-written requests read into
// the message classes, and scripted answers written by them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "SoapNamespaces.h"
#include "SoapSim.h"
#include "SoapSimH.h"
#include "SoapSimTestClient.h"

using namespace SoapSim;
using soapsimtest::Envelope;

namespace {

// A context with the service's table reading one hand-written envelope up to its body.
class RequestReader {
public:
    // m_in is declared before m_s, so it is built before the context that reads from it.
    explicit RequestReader(const std::string& strEnvelope) : m_in(strEnvelope), m_s(soap_new1(SOAP_C_UTFSTRING)) {
        // The service's namespace table lets the S2WS prefix of the hand-written envelope resolve.
        soap_set_namespaces(m_s, g_DeviceBizNamespaces);
        // gSOAP reads from this stream instead of a socket.
        m_s->is = &m_in;
        // Each step runs only if the one before succeeded. When Ok is true, the context stands at
        // the first element inside the body.
        m_bOk = soap_begin_recv(m_s) == SOAP_OK && soap_envelope_begin_in(m_s) == SOAP_OK &&
                soap_recv_header(m_s) == SOAP_OK && soap_body_begin_in(m_s) == SOAP_OK;
    }
    // soap_destroy frees the objects read, soap_end frees the context's temporary data, and
    // soap_free frees the context. Anything read through s() is therefore valid only while the
    // reader lives.
    ~RequestReader() {
        soap_destroy(m_s);
        soap_end(m_s);
        soap_free(m_s);
    }
    struct soap* s() { return m_s; }
    bool Ok() const { return m_bOk; }
    // The body and envelope close properly after the request.
    bool End() { return soap_body_end_in(m_s) == SOAP_OK && soap_envelope_end_in(m_s) == SOAP_OK && soap_end_recv(m_s) == SOAP_OK; }

private:
    std::istringstream m_in;
    struct soap* m_s;
    bool m_bOk = false;
};

// A null pointer shows as "(null)" in a failure message instead of being dereferenced, while an
// empty element gives "".
std::string S(const std::string* p) { return p ? *p : std::string("(null)"); }

// The fields of the request base, with two expandAttribute items. The second one has an empty
// value.
const char* const BASE_FIELDS =
    "<channelType>02</channelType><cityCode>4401</cityCode><deviceId>0312A01</deviceId>"
    "<expandAttribute><key>k1</key><value>v1</value></expandAttribute>"
    "<expandAttribute><key>k2</key><value></value></expandAttribute>"
    "<operationCode>S2-005</operationCode><reqSysDate>20240102030405</reqSysDate>";

// Checks the base fields that BASE_FIELDS writes; only the operation code is given by the caller.
void ExpectBase(const S2WS__request& r, const char* pszOperation) {
    EXPECT_EQ(S(r.channelType), "02");
    EXPECT_EQ(S(r.cityCode), "4401");
    EXPECT_EQ(S(r.deviceId), "0312A01");
    // ASSERT ends the function before the two items are indexed, if the count differs.
    ASSERT_EQ(r.expandAttribute.size(), 2u);
    EXPECT_EQ(S(r.expandAttribute[0]->key), "k1");
    EXPECT_EQ(S(r.expandAttribute[0]->value), "v1");
    EXPECT_EQ(S(r.expandAttribute[1]->key), "k2");
    // An empty element reads as an empty string, not as null.
    EXPECT_EQ(S(r.expandAttribute[1]->value), "");
    EXPECT_EQ(S(r.operationCode), pszOperation);
    EXPECT_EQ(S(r.reqSysDate), "20240102030405");
}

}  // namespace

TEST(SoapSimSchema, StatusListRequestReadsEveryFieldAndBothDeviceIdsFromTheirPlaces) {
    // The element has two deviceId children. The first one, in the base part, fills the base
    // member; the one after stationCode fills the derived class's own member.
    RequestReader rd(Envelope(std::string("<S2WS:synDeviceStatusList xsi:type=\"S2WS:synDeviceStatusListRq\">") +
                              BASE_FIELDS +
                              "<lineCode>03</lineCode><stationCode>0312</stationCode><deviceId>second</deviceId>"
                              "<deviceStatus>1</deviceStatus>"
                              "<deviceStatusList><statusId>01</statusId><statusValue>0</statusValue></deviceStatusList>"
                              "<deviceStatusList><statusId>02</statusId><statusValue>3</statusValue></deviceStatusList>"
                              "<deviceStatusList><statusId>07</statusId><statusValue>1</statusValue></deviceStatusList>"
                              "</S2WS:synDeviceStatusList>"));
    ASSERT_TRUE(rd.Ok());
    struct __S2WS__synDeviceStatusList w;
    // Reads the wrapper struct of the operation. A null result means the element could not be read
    // as that type.
    ASSERT_NE(soap_get___S2WS__synDeviceStatusList(rd.s(), &w, "-S2WS:synDeviceStatusList", nullptr), nullptr);
    // After the element, the body, the envelope and the receive must all close without error.
    ASSERT_TRUE(rd.End());
    const S2WS__synDeviceStatusListRq* r = w.S2WS__synDeviceStatusList;
    ASSERT_NE(r, nullptr);
    ExpectBase(*r, "S2-005");
    // Qualified member names pick each of the two deviceId members apart.
    EXPECT_EQ(S(r->S2WS__request::deviceId), "0312A01");
    EXPECT_EQ(S(r->S2WS__synDeviceStatusListRq::deviceId), "second");
    EXPECT_EQ(S(r->lineCode), "03");
    EXPECT_EQ(S(r->stationCode), "0312");
    EXPECT_EQ(S(r->deviceStatus), "1");
    ASSERT_EQ(r->deviceStatusList.size(), 3u);
    const char* ids[] = {"01", "02", "07"};
    const char* values[] = {"0", "3", "1"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(S(r->deviceStatusList[i]->statusId), ids[i]);
        EXPECT_EQ(S(r->deviceStatusList[i]->statusValue), values[i]);
    }
    // The object read keeps a pointer to the context that read it.
    EXPECT_EQ(r->soap, rd.s());
}

TEST(SoapSimSchema, StatusListWithOneDeviceIdFillsTheBaseOnly) {
    // No xsi:type here: the element name alone selects the request type.
    RequestReader rd(Envelope("<S2WS:synDeviceStatusList><stationCode>0312</stationCode><deviceId>only</deviceId>"
                              "</S2WS:synDeviceStatusList>"));
    ASSERT_TRUE(rd.Ok());
    struct __S2WS__synDeviceStatusList w;
    ASSERT_NE(soap_get___S2WS__synDeviceStatusList(rd.s(), &w, "-S2WS:synDeviceStatusList", nullptr), nullptr);
    EXPECT_EQ(S(w.S2WS__synDeviceStatusList->S2WS__request::deviceId), "only");
    // With only one deviceId, the derived member stays null rather than taking the same value.
    EXPECT_EQ(w.S2WS__synDeviceStatusList->S2WS__synDeviceStatusListRq::deviceId, nullptr);
}

TEST(SoapSimSchema, FlowRequestReadsEveryFieldWithItemsInOrder) {
    RequestReader rd(Envelope(
        std::string("<S2WS:uploadAgFlow xsi:type=\"S2WS:uploadAgFlowRq\">") + BASE_FIELDS +
        "<lineCode>03</lineCode><stationCode>0312</stationCode>"
        "<agFlowList><driection>1</driection><flowNum>12</flowNum><issuerId>0001</issuerId>"
        "<statiscalDate>20240102</statiscalDate><ticketType>01</ticketType></agFlowList>"
        "<agFlowList><driection>2</driection><flowNum>-3</flowNum><issuerId>0002</issuerId>"
        "<statiscalDate>20240103</statiscalDate><ticketType>02</ticketType></agFlowList>"
        "<agFlowList><driection>1</driection><issuerId>0003</issuerId></agFlowList>"
        "</S2WS:uploadAgFlow>"));
    ASSERT_TRUE(rd.Ok());
    struct __S2WS__uploadAgFlow w;
    ASSERT_NE(soap_get___S2WS__uploadAgFlow(rd.s(), &w, "-S2WS:uploadAgFlow", nullptr), nullptr);
    ASSERT_TRUE(rd.End());
    const S2WS__uploadAgFlowRq* r = w.S2WS__uploadAgFlow;
    ASSERT_NE(r, nullptr);
    ExpectBase(*r, "S2-005");
    EXPECT_EQ(S(r->lineCode), "03");
    EXPECT_EQ(S(r->stationCode), "0312");
    ASSERT_EQ(r->agFlowList.size(), 3u);
    EXPECT_EQ(S(r->agFlowList[0]->driection), "1");
    EXPECT_EQ(r->agFlowList[0]->flowNum, 12);
    EXPECT_EQ(S(r->agFlowList[0]->issuerId), "0001");
    EXPECT_EQ(S(r->agFlowList[0]->statiscalDate), "20240102");
    EXPECT_EQ(S(r->agFlowList[0]->ticketType), "01");
    EXPECT_EQ(S(r->agFlowList[1]->driection), "2");
    // A negative flowNum is read as it is.
    EXPECT_EQ(r->agFlowList[1]->flowNum, -3);
    EXPECT_EQ(S(r->agFlowList[1]->ticketType), "02");
    EXPECT_EQ(r->agFlowList[2]->flowNum, 0);  // optional: absent reads as 0
    // An absent string member reads as null, not as "".
    EXPECT_EQ(r->agFlowList[2]->ticketType, nullptr);
    EXPECT_EQ(S(r->agFlowList[2]->issuerId), "0003");
}

TEST(SoapSimSchema, HeartbeatAndAuthRequestsReadTheRequestBase) {
    {
        RequestReader rd(Envelope(std::string("<S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\">") +
                                  BASE_FIELDS + "</S2WS:deviceAGHeartbeat>"));
        ASSERT_TRUE(rd.Ok());
        struct __S2WS__deviceAGHeartbeat w;
        ASSERT_NE(soap_get___S2WS__deviceAGHeartbeat(rd.s(), &w, "-S2WS:deviceAGHeartbeat", nullptr), nullptr);
        ASSERT_TRUE(rd.End());
        ASSERT_NE(w.S2WS__deviceAGHeartbeat, nullptr);
        ExpectBase(*w.S2WS__deviceAGHeartbeat, "S2-005");
    }
    {
        // Children in another order, one unknown child with content, one repeated: all as the base says.
        RequestReader rd(Envelope(
            "<S2WS:deviceAGAuth><reqSysDate>20240102030405</reqSysDate><operationCode>S2-005</operationCode>"
            "<expandAttribute><key>k1</key><value>v1</value></expandAttribute><extra><a>1</a></extra>"
            "<deviceId>0312A01</deviceId><cityCode>4401</cityCode><cityCode>9999</cityCode>"
            "<expandAttribute><value></value><key>k2</key></expandAttribute><channelType>02</channelType>"
            "</S2WS:deviceAGAuth>"));
        // The children are reordered, an unknown <extra> is skipped with its content, and the
        // repeated cityCode keeps its first value, 4401. The second expandAttribute still gives
        // key k2 and an empty value.
        ASSERT_TRUE(rd.Ok());
        struct __S2WS__deviceAGAuth w;
        ASSERT_NE(soap_get___S2WS__deviceAGAuth(rd.s(), &w, "-S2WS:deviceAGAuth", nullptr), nullptr);
        ASSERT_TRUE(rd.End());
        ASSERT_NE(w.S2WS__deviceAGAuth, nullptr);
        ExpectBase(*w.S2WS__deviceAGAuth, "S2-005");
    }
}

TEST(SoapSimSchema, AnAnswerWritesGivenFieldsInMemberOrderUnqualifiedWithTypeOnTheAnswerOnly) {
    // A real server of the "dm" service. Start(0) is followed by Port() for the port to connect
    // to.
    CSoapSimServer sim("dm");
    ASSERT_EQ(sim.Start(0), 0);
    std::string problem;
    // The fields come in scrambled order. An empty respCodeMemo, an expandAttribute written
    // value-first, and an entity in ftpUserPwd show how values are carried.
    ASSERT_EQ(sim.SetScript("deviceAGAuth",
                            "retryCnt=7,ntpIpAddr=10.0.0.9,expandAttribute=<value>v1</value><key>k1</key>,"
                            "respCodeMemo=,ftpUserPwd=p&amp;w,ftpIpAddr=10.0.0.8,respCode=0001,"
                            "expandAttribute=<key>k2</key>,ftpUserName=user",
                            &problem),
              0)
        << problem;
    soapsimtest::HttpConn c(sim.Port());
    // An empty request element is enough for the operation to be answered with the script.
    ASSERT_TRUE(c.Send(soapsimtest::Post(Envelope("<S2WS:deviceAGAuth/>"))));
    const soapsimtest::HttpAnswer a = c.Read();
    ASSERT_TRUE(a.bOk);
    // The answer element alone carries xsi:type, and its children are unqualified and in member
    // order. respCodeMemo= becomes <respCodeMemo/>, the expandAttribute written value-first comes
    // out key-first, and &amp; stays as written. The envelope is followed by CRLF.
    EXPECT_EQ(a.strBody,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:S2WS=\"urn:quorvane:agbiz\">"
              "<SOAP-ENV:Body><S2WS:deviceAGAuthResponse xsi:type=\"S2WS:deviceAGAuthRs\">"
              "<respCode>0001</respCode><respCodeMemo/>"
              "<expandAttribute><key>k1</key><value>v1</value></expandAttribute>"
              "<expandAttribute><key>k2</key></expandAttribute>"
              "<ftpIpAddr>10.0.0.8</ftpIpAddr><ftpUserName>user</ftpUserName><ftpUserPwd>p&amp;w</ftpUserPwd>"
              "<ntpIpAddr>10.0.0.9</ntpIpAddr><retryCnt>7</retryCnt>"
              "</S2WS:deviceAGAuthResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
    sim.Stop();
}
