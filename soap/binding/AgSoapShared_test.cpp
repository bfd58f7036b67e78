// The shared binding as generated (client side): what its writers put on the wire for the S2WS and
// AgBiz messages and how its readers take them, under the device monitor and cloud AG namespace
// tables.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "SoapNamespaces.h"
#include "soapH.h"

namespace {

// Writes a whole SOAP envelope with the body that fnBody writes, on a bare context with that
// namespace table; "" when a write fails.
template <class F>
std::string WriteEnvelope(F fnBody, const struct Namespace* pNamespaces = g_DeviceBizNamespaces) {
    // SOAP_C_UTFSTRING keeps std::string content as UTF-8 bytes, so the multibyte bytes in the
    // test values reach the output unconverted.
    struct soap* s = soap_new1(SOAP_C_UTFSTRING);
    soap_set_namespaces(s, pNamespaces);
    std::ostringstream out;
    // Output goes to the local stringstream. The pointer is cleared again before the context is
    // freed, so the context never keeps a pointer to this stack object.
    s->os = &out;
    // The && chain stops at the first step that does not return SOAP_OK, so no later step runs
    // after an error. The text is returned only when every step, from begin_send to end_send,
    // succeeded.
    const bool bOk = soap_begin_send(s) == SOAP_OK && soap_envelope_begin_out(s) == SOAP_OK &&
                     soap_body_begin_out(s) == SOAP_OK && fnBody(s) == SOAP_OK && soap_body_end_out(s) == SOAP_OK &&
                     soap_envelope_end_out(s) == SOAP_OK && soap_end_send(s) == SOAP_OK;
    s->os = nullptr;
    // The order is soap_destroy for managed class instances, then soap_end for the remaining
    // temporary data, then soap_free for the context itself.
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    return bOk ? out.str() : std::string();
}

// Only the body's content.
std::string Body(const std::string& strEnvelope) {
    // Both the SOAP 1.1 and the SOAP 1.2 tables use the SOAP-ENV prefix, so the same tag search
    // works for every test here.
    const size_t b = strEnvelope.find("<SOAP-ENV:Body>");
    const size_t e = strEnvelope.find("</SOAP-ENV:Body>");
    // An empty envelope from a failed write lands here. "(no body)" never equals an expected body,
    // so a failed write shows up as a mismatch rather than as an empty match.
    if (b == std::string::npos || e == std::string::npos) return "(no body)";
    // 15 is the length of "<SOAP-ENV:Body>". For example, with b at 100 and e at 130 this takes 15
    // characters starting at 115.
    return strEnvelope.substr(b + 15, e - b - 15);
}

}  // namespace

TEST(AgSoapShared, AnEmptyHeartbeatIsItsTypedElementInAnEnvelopeDeclaringTheServiceTable) {
    // Default construction leaves every optional member unset, so only the element itself is
    // expected.
    S2WS__deviceAGHeartbeatRq rq;
    struct __S2WS__deviceAGHeartbeat w;
    w.S2WS__deviceAGHeartbeat = &rq;
    const std::string env = WriteEnvelope([&](struct soap* s) {
        // The leading "-" on the tag stops the wrapper struct from writing its own element, so
        // only its request member appears, as the expected text shows.
        return soap_put___S2WS__deviceAGHeartbeat(s, &w, "-S2WS:deviceAGHeartbeat", "");
    });
    // The SOAP 1.1 envelope namespaces come from the table, along with the service prefix. The
    // request element carries its xsi:type, and the document ends with CRLF after the closing
    // envelope tag.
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
    // An empty string is still written, as a self-closing element (<cityCode/>). Only a null
    // pointer is left out.
    std::string city = "";
    std::string id1 = "0312A01";
    std::string id2 = "second";
    std::string line = "03";
    std::string station = "0312";
    std::string k = "k";
    // The expected text shows '<' and '&' escaped as entities while these bytes are copied
    // unchanged.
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
    // A null entry in a pointer vector is skipped on output, so only one expandAttribute is
    // expected. The same holds for the null status below.
    one.expandAttribute = {&attr, nullptr};
    one.deviceStatusList = {nullptr, &st};
    // The copy shares every member pointer with one. Only the derived deviceId is then set.
    S2WS__synDeviceStatusListRq both = one;
    // The derived deviceId is written after all the base members (after stationCode), not next to
    // the base deviceId.
    both.S2WS__synDeviceStatusListRq::deviceId = &id2;

    S2WS__uploadAgFlowRq flow;
    S2WS__agFlow empty;
    // With nothing set, the item still writes its integer flowNum as 0, while its unset pointer
    // members write nothing.
    flow.agFlowList = {&empty};

    struct Case {
        const char* name;
        std::function<int(struct soap*)> write;
        const char* body;
    };
    // Each case calls soap_out directly with id -1 and an empty type. Request classes still add
    // xsi:type to their own element, but none of the nested elements get one, as the last case
    // shows.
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
    // c.name labels the failing case, since all cases share one assertion.
    for (const Case& c : cases) {
        EXPECT_EQ(Body(WriteEnvelope(c.write)), c.body) << c.name;
    }
}

namespace {

// Reads a hand-written element as the class T (strict validation when asked) under that namespace
// table; the context's error.
template <class T>
int ReadAs(const std::string& strXml, const char* pszTag, bool bStrict, T* pObject,
           const struct Namespace* pNamespaces = g_DeviceBizNamespaces) {
    // SOAP_XML_STRICT is the only flag used. The tests below show it turning a missing required
    // element into SOAP_OCCURS.
    struct soap* s = soap_new1(bStrict ? SOAP_XML_STRICT : 0);
    soap_set_namespaces(s, pNamespaces);
    std::istringstream in(strXml);
    s->is = &in;
    // soap_default resets every member before parsing. That is why a preset value such as retryCnt
    // 5 comes back as 0 when the element is absent.
    pObject->soap_default(s);
    // soap_end_recv runs only after a successful parse. Either way the result is whatever s->error
    // holds afterwards.
    if (soap_begin_recv(s) == SOAP_OK && pObject->soap_in(s, pszTag, nullptr)) soap_end_recv(s);
    // The error is copied out before the context is destroyed and freed.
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
    // The non-zero preset proves the 0 checked below comes from the reader's reset and not from
    // construction.
    auth.retryCnt = 5;
    EXPECT_EQ(ReadAs(authNoRetry, "S2WS:deviceAGAuthResponse", false, &auth), SOAP_OK);
    EXPECT_EQ(auth.retryCnt, 0);
    // The same input fails only when strict, because retryCnt is absent.
    EXPECT_EQ(ReadAs(authNoRetry, "S2WS:deviceAGAuthResponse", true, &auth), SOAP_OCCURS);

    // The child element is named exactly as written here. flowNum is absent.
    const std::string flowNoNum = "<agFlowList><driection>1</driection></agFlowList>";
    S2WS__agFlow flow;
    EXPECT_EQ(ReadAs(flowNoNum, "agFlowList", false, &flow), SOAP_OK);
    EXPECT_EQ(flow.flowNum, 0);
    // Unlike retryCnt, a missing flowNum is accepted even under strict reading.
    EXPECT_EQ(ReadAs(flowNoNum, "agFlowList", true, &flow), SOAP_OK);
}

TEST(AgSoapShared, AgBizRequestsAreSoap12EnvelopesAndTheProcessResultIsAlwaysWritten) {
    AgBiz__deviceAGHeartbeatRq hb;
    struct __AgBiz__deviceAGHeartbeat w;
    w.AgBiz__deviceAGHeartbeat = &hb;
    // The cloud table gives the envelope and encoding namespaces of SOAP 1.2. Apart from that, the
    // output matches the S2WS heartbeat.
    EXPECT_EQ(WriteEnvelope(
                  [&](struct soap* s) {
                      return soap_put___AgBiz__deviceAGHeartbeat(s, &w, "-AgBiz:deviceAGHeartbeat", "");
                  },
                  g_CloudAGBizNamespaces),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
              "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:AgBiz=\"urn:quorvane:agbiz\">"
              "<SOAP-ENV:Body><AgBiz:deviceAGHeartbeat "
              "xsi:type=\"AgBiz:deviceAGHeartbeatRq\"></AgBiz:deviceAGHeartbeat>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");

    std::string empty;
    std::string no = "N1";
    AgBiz__expandAttribute attr;
    attr.key = &no;
    AgBiz__notifyAGProcessResultRq notify;
    AgBiz__startExeTicketTradeRq trade;
    trade.orderToken = &empty;
    // The null first entry is dropped, and attr has only its key set, so the expected item holds a
    // key and no value.
    trade.expandAttribute = {nullptr, &attr};
    struct __AgBiz__notifyAGProcessResult none;
    struct Case {
        const char* name;
        std::function<int(struct soap*)> write;
        const char* body;
    };
    const Case cases[] = {
        {"nothing set: the process result 0 all the same",
         [&](struct soap* s) { return notify.soap_out(s, "AgBiz:notifyAGProcessResult", -1, ""); },
         "<AgBiz:notifyAGProcessResult "
         "xsi:type=\"AgBiz:notifyAGProcessResultRq\"><AGProcessResult>0</AGProcessResult>"
         "</AgBiz:notifyAGProcessResult>"},
        {"an empty text is an empty element, a null item nothing",
         [&](struct soap* s) { return trade.soap_out(s, "AgBiz:startExeTicketTrade", -1, ""); },
         "<AgBiz:startExeTicketTrade xsi:type=\"AgBiz:startExeTicketTradeRq\"><expandAttribute><key>N1</key>"
         "</expandAttribute><orderToken/></AgBiz:startExeTicketTrade>"},
        {"a wrapper without a request writes nothing",
         [&](struct soap* s) { return soap_put___AgBiz__notifyAGProcessResult(s, &none, nullptr, ""); }, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Body(WriteEnvelope(c.write, g_CloudAGBizNamespaces)), c.body) << c.name;
    }
}

TEST(AgSoapShared, AgBizIntegersAreRequiredOnlyWhenReadingStrictlyThroughChildren) {
    // Each root element declares the prefix itself, because ReadAs parses a bare element with no
    // envelope.
    const char* const NS = " xmlns:AgBiz=\"urn:quorvane:agbiz\"";
    struct Case {
        const char* name;
        std::string xml;
        bool bStrict;
        int iError;
        int iRetry;
    };
    // iRetry -1 marks a failing read whose retryCnt is not checked. Non-strict reading accepts a
    // self-closing element and takes children in any order. With a repeated element, strict
    // reading fails with SOAP_TAG_MISMATCH, while non-strict reading keeps the first value (4).
    const Case cases[] = {
        {"no retryCnt",
         std::string("<AgBiz:deviceAGAuthResponse") + NS +
             "><respCode>0000</respCode>"
             "</AgBiz:deviceAGAuthResponse>",
         false, SOAP_OK, 0},
        {"no retryCnt, strict",
         std::string("<AgBiz:deviceAGAuthResponse") + NS +
             "><respCode>0000</respCode>"
             "</AgBiz:deviceAGAuthResponse>",
         true, SOAP_OCCURS, -1},
        {"self-closing", std::string("<AgBiz:deviceAGAuthResponse") + NS + "/>", false, SOAP_OK, 0},
        {"start and end tag, strict",
         std::string("<AgBiz:deviceAGAuthResponse") + NS + "></AgBiz:deviceAGAuthResponse>", true,
         SOAP_OCCURS, -1},
        {"children in any order",
         std::string("<AgBiz:deviceAGAuthResponse") + NS +
             "><retryCnt>4</retryCnt><respCode>0000</respCode></AgBiz:deviceAGAuthResponse>",
         true, SOAP_OK, 4},
        {"a repeated element, strict",
         std::string("<AgBiz:deviceAGAuthResponse") + NS +
             "><retryCnt>4</retryCnt><retryCnt>5</retryCnt></AgBiz:deviceAGAuthResponse>",
         true, SOAP_TAG_MISMATCH, -1},
        {"a repeated element keeps the first",
         std::string("<AgBiz:deviceAGAuthResponse") + NS +
             "><retryCnt>4</retryCnt><retryCnt>5</retryCnt></AgBiz:deviceAGAuthResponse>",
         false, SOAP_OK, 4},
    };
    for (const Case& c : cases) {
        AgBiz__deviceAGAuthRs auth;
        // The preset 9 shows that every successful case overwrites retryCnt, either with the read
        // value or with 0 from the reset.
        auth.retryCnt = 9;
        EXPECT_EQ(ReadAs(c.xml, "AgBiz:deviceAGAuthResponse", c.bStrict, &auth, g_CloudAGBizNamespaces),
                  c.iError)
            << c.name;
        if (c.iRetry >= 0) {
            EXPECT_EQ(auth.retryCnt, c.iRetry) << c.name;
        }
    }

    AgBiz__notifyAGProcessResultRq notify;
    const std::string noResult = std::string("<AgBiz:notifyAGProcessResult") + NS +
                                 "><orderNo>1</orderNo></AgBiz:notifyAGProcessResult>";
    // AGProcessResult is written even when unset, and reading without it fails only under strict
    // reading.
    EXPECT_EQ(ReadAs(noResult, "AgBiz:notifyAGProcessResult", true, &notify, g_CloudAGBizNamespaces),
              SOAP_OCCURS);
    EXPECT_EQ(ReadAs(noResult, "AgBiz:notifyAGProcessResult", false, &notify, g_CloudAGBizNamespaces),
              SOAP_OK);
}

TEST(AgSoapShared, AnAgBizRequestBaseBecomesTheClassItsTypeNamesUnderAnyYearsInstanceNamespace) {
    // The base request members come first, then the members of startExeTicketTradeRq (orderNo,
    // orderToken, txnType). A base-class read therefore still finds its own members whichever
    // class is chosen.
    const char* const FIELDS =
        "<channelType>02</channelType><cityCode>0571</cityCode><deviceId>D1</deviceId>"
        "<expandAttribute><key>k</key><value>v</value></expandAttribute><operationCode>S1</operationCode>"
        "<reqSysDate>20261212</reqSysDate><orderNo>O1</orderNo><orderToken>T1</orderToken><txnType>01</"
        "txnType>";
    struct Case {
        const char* name;
        const char* xsi;
        const char* type;
        bool bStrict;
        int iType;  // the class read, 0 when the read fails
        int iError;
    };
    // Both the 1999 and the 2001 schema-instance namespaces are recognised for xsi:type. A type
    // naming no class falls back to the base class when reading loosely. Under strict reading it
    // fails and returns null.
    const Case cases[] = {
        {"2001", "http://www.w3.org/2001/XMLSchema-instance", "AgBiz:startExeTicketTradeRq", true,
         SOAP_TYPE_AgBiz__startExeTicketTradeRq, SOAP_OK},
        {"1999", "http://www.w3.org/1999/XMLSchema-instance", "AgBiz:startExeTicketTradeRq", true,
         SOAP_TYPE_AgBiz__startExeTicketTradeRq, SOAP_OK},
        {"a type of no class", "http://www.w3.org/2001/XMLSchema-instance", "AgBiz:otherRq", false,
         SOAP_TYPE_AgBiz__request, SOAP_OK},
        {"a type of no class, strict", "http://www.w3.org/2001/XMLSchema-instance", "AgBiz:otherRq", true, 0,
         SOAP_TAG_MISMATCH},
    };
    for (const Case& c : cases) {
        const std::string xml = std::string("<rq xmlns:AgBiz=\"urn:quorvane:agbiz\" xmlns:xsi=\"") + c.xsi +
                                "\" xsi:type=\"" + c.type + "\">" + FIELDS + "</rq>";
        struct soap* s = soap_new1(c.bStrict ? SOAP_XML_STRICT : 0);
        soap_set_namespaces(s, g_CloudAGBizNamespaces);
        std::istringstream in(xml);
        s->is = &in;
        AgBiz__request* p = nullptr;
        // With a null target, the reader allocates the object in the context, choosing the class
        // from xsi:type. The object lives until soap_destroy below.
        if (soap_begin_recv(s) == SOAP_OK) p = soap_in_AgBiz__request(s, "rq", nullptr, nullptr);
        EXPECT_EQ(s->error, c.iError) << c.name;
        // soap_type reports the class actually built, which may be a derived class even though p
        // has the base type.
        EXPECT_EQ(p ? p->soap_type() : 0, c.iType) << c.name;
        if (p) {
            // The base members are read in every successful case, including the fallback to the
            // plain base class.
            EXPECT_EQ(p->deviceId ? *p->deviceId : "(null)", "D1") << c.name;
            EXPECT_EQ(p->expandAttribute.size(), 1u) << c.name;
        }
        if (p && p->soap_type() == SOAP_TYPE_AgBiz__startExeTicketTradeRq) {
            // The cast is sound only because soap_type was checked just above.
            const auto* t = static_cast<AgBiz__startExeTicketTradeRq*>(p);
            // Concatenated, "O1" + "T1" + "01" + "20261212" gives "O1T10120261212". This proves
            // all four derived members were read.
            EXPECT_EQ((t->orderNo ? *t->orderNo : "") + (t->orderToken ? *t->orderToken : "") +
                          (t->txnType ? *t->txnType : "") + (t->reqSysDate ? *t->reqSysDate : ""),
                      "O1T10120261212")
                << c.name;
        }
        // p is owned by the context, so it must not be used after soap_destroy.
        s->is = nullptr;
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
}
