// The shared binding as generated (client side): what its writers put on the wire for the S2WS
// messages, and the device monitor namespace table.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "SoapNamespaces.h"
#include "soapH.h"

namespace {

// Writes a whole SOAP envelope with the body that fnBody writes, on a bare context with the
// device monitor table; "" when a write fails.
template <class F>
std::string WriteEnvelope(F fnBody) {
    struct soap* s = soap_new1(SOAP_C_UTFSTRING);
    soap_set_namespaces(s, g_DeviceBizNamespaces);
    std::ostringstream out;
    s->os = &out;
    const bool bOk = soap_begin_send(s) == SOAP_OK && soap_envelope_begin_out(s) == SOAP_OK &&
                     soap_body_begin_out(s) == SOAP_OK && fnBody(s) == SOAP_OK && soap_body_end_out(s) == SOAP_OK &&
                     soap_envelope_end_out(s) == SOAP_OK && soap_end_send(s) == SOAP_OK;
    s->os = nullptr;
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    return bOk ? out.str() : std::string();
}

// Only the body's content.
std::string Body(const std::string& strEnvelope) {
    const size_t b = strEnvelope.find("<SOAP-ENV:Body>");
    const size_t e = strEnvelope.find("</SOAP-ENV:Body>");
    if (b == std::string::npos || e == std::string::npos) return "(no body)";
    return strEnvelope.substr(b + 15, e - b - 15);
}

}  // namespace

TEST(AgSoapShared, AnEmptyHeartbeatIsItsTypedElementInAnEnvelopeDeclaringTheServiceTable) {
    S2WS__deviceAGHeartbeatRq rq;
    struct __S2WS__deviceAGHeartbeat w;
    w.S2WS__deviceAGHeartbeat = &rq;
    const std::string env = WriteEnvelope([&](struct soap* s) {
        return soap_put___S2WS__deviceAGHeartbeat(s, &w, "-S2WS:deviceAGHeartbeat", "");
    });
    EXPECT_EQ(env,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:S2WS=\"urn:quorvane:agbiz\">"
              "<SOAP-ENV:Body><S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\"></S2WS:deviceAGHeartbeat>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
}

TEST(AgSoapShared, RequestsWriteMembersInOrderUnqualifiedWithTheTypeOnTheRequestElementOnly) {
    std::string city = "";
    std::string id1 = "0312A01";
    std::string id2 = "second";
    std::string line = "03";
    std::string station = "0312";
    std::string k = "k";
    std::string v = "<&\xE4\xB8\xAD";  // escaped markup, UTF-8 bytes as they stand
    S2WS__expandAttribute attr;
    attr.key = &k;
    attr.value = &v;
    S2WS__deviceStatus st;
    st.statusId = &k;

    S2WS__synDeviceStatusListRq one;
    one.S2WS__request::deviceId = &id1;  // the type's own deviceId hides the base's
    one.cityCode = &city;
    one.lineCode = &line;
    one.stationCode = &station;
    one.expandAttribute = {&attr, nullptr};
    one.deviceStatusList = {nullptr, &st};
    S2WS__synDeviceStatusListRq both = one;
    both.S2WS__synDeviceStatusListRq::deviceId = &id2;

    S2WS__uploadAgFlowRq flow;
    S2WS__agFlow empty;
    flow.agFlowList = {&empty};

    struct Case {
        const char* name;
        std::function<int(struct soap*)> write;
        const char* body;
    };
    const Case cases[] = {
        {"status list, base deviceId only",
         [&](struct soap* s) { return one.soap_out(s, "S2WS:synDeviceStatusList", -1, ""); },
         "<S2WS:synDeviceStatusList xsi:type=\"S2WS:synDeviceStatusListRq\"><cityCode/><deviceId>0312A01</deviceId>"
         "<expandAttribute><key>k</key><value>&lt;&amp;\xE4\xB8\xAD</value></expandAttribute>"
         "<lineCode>03</lineCode><stationCode>0312</stationCode>"
         "<deviceStatusList><statusId>k</statusId></deviceStatusList></S2WS:synDeviceStatusList>"},
        {"status list, both deviceIds",
         [&](struct soap* s) { return both.soap_out(s, "S2WS:synDeviceStatusList", -1, ""); },
         "<S2WS:synDeviceStatusList xsi:type=\"S2WS:synDeviceStatusListRq\"><cityCode/><deviceId>0312A01</deviceId>"
         "<expandAttribute><key>k</key><value>&lt;&amp;\xE4\xB8\xAD</value></expandAttribute>"
         "<lineCode>03</lineCode><stationCode>0312</stationCode><deviceId>second</deviceId>"
         "<deviceStatusList><statusId>k</statusId></deviceStatusList></S2WS:synDeviceStatusList>"},
        {"flow item with nothing set",
         [&](struct soap* s) { return flow.soap_out(s, "S2WS:uploadAgFlow", -1, ""); },
         "<S2WS:uploadAgFlow xsi:type=\"S2WS:uploadAgFlowRq\"><agFlowList><flowNum>0</flowNum></agFlowList>"
         "</S2WS:uploadAgFlow>"},
        {"a class without a base takes the type it is given (none)",
         [&](struct soap* s) { return attr.soap_out(s, "expandAttribute", -1, ""); },
         "<expandAttribute><key>k</key><value>&lt;&amp;\xE4\xB8\xAD</value></expandAttribute>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Body(WriteEnvelope(c.write)), c.body) << c.name;
    }
}

namespace {

// Reads a hand-written element as the class T (strict validation when asked); the context's error.
template <class T>
int ReadAs(const std::string& strXml, const char* pszTag, bool bStrict, T* pObject) {
    struct soap* s = soap_new1(bStrict ? SOAP_XML_STRICT : 0);
    soap_set_namespaces(s, g_DeviceBizNamespaces);
    std::istringstream in(strXml);
    s->is = &in;
    pObject->soap_default(s);
    if (soap_begin_recv(s) == SOAP_OK && pObject->soap_in(s, pszTag, nullptr)) soap_end_recv(s);
    const int iError = s->error;
    s->is = nullptr;
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    return iError;
}

}  // namespace

TEST(AgSoapShared, RetryCountIsRequiredOnlyWhenReadingStrictlyAndFlowNumNever) {
    const std::string authNoRetry =
        "<S2WS:deviceAGAuthResponse xmlns:S2WS=\"urn:quorvane:agbiz\"><respCode>0000</respCode>"
        "</S2WS:deviceAGAuthResponse>";
    S2WS__deviceAGAuthRs auth;
    auth.retryCnt = 5;
    EXPECT_EQ(ReadAs(authNoRetry, "S2WS:deviceAGAuthResponse", false, &auth), SOAP_OK);
    EXPECT_EQ(auth.retryCnt, 0);
    EXPECT_EQ(ReadAs(authNoRetry, "S2WS:deviceAGAuthResponse", true, &auth), SOAP_OCCURS);

    const std::string flowNoNum = "<agFlowList><driection>1</driection></agFlowList>";
    S2WS__agFlow flow;
    EXPECT_EQ(ReadAs(flowNoNum, "agFlowList", false, &flow), SOAP_OK);
    EXPECT_EQ(flow.flowNum, 0);
    EXPECT_EQ(ReadAs(flowNoNum, "agFlowList", true, &flow), SOAP_OK);
}
