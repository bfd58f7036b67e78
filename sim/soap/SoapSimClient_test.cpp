// The simulator against the SOAP runtime's own client (the shared binding's generated calls on a
// bare context with the device monitor table): what the gate's clients will meet.
#include <gtest/gtest.h>

#include <string>

#include "SoapNamespaces.h"
#include "SoapSim.h"
#include "soapH.h"

namespace {

// Each test gets a fresh simulator on a free port and a bare runtime context with five-second
// timeouts.
class SoapSimClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_sim.Start(0), 0);
        // Built after Start, so Port() is the port actually bound when 0 was asked for.
        m_strEndpoint = "http://127.0.0.1:" + std::to_string(m_sim.Port()) + m_sim.Service()->pszPath;
        m_s = soap_new1(SOAP_C_UTFSTRING);
        soap_set_namespaces(m_s, g_DeviceBizNamespaces);
        m_s->connect_timeout = 5;
        m_s->send_timeout = 5;
        m_s->recv_timeout = 5;
    }
    void TearDown() override {
        // The context's objects and data are released and the context freed before Stop ends the
        // simulator's connections.
        soap_destroy(m_s);
        soap_end(m_s);
        soap_free(m_s);
        m_sim.Stop();
    }
    // deviceId points at a local string, so rq is valid only for this call; the answer is read
    // into *pRs.
    int Heartbeat(S2WS__deviceAGHeartbeatRs* pRs) {
        S2WS__deviceAGHeartbeatRq rq;
        std::string id = "0312A01";
        rq.deviceId = &id;
        return soap_call___S2WS__deviceAGHeartbeat(m_s, m_strEndpoint.c_str(), nullptr, &rq, *pRs);
    }

    CSoapSimServer m_sim{"dm"};
    std::string m_strEndpoint;
    struct soap* m_s = nullptr;
};

}  // namespace

TEST_F(SoapSimClientTest, TheRuntimeReadsScriptedAnswersAndFaults) {
    // Six answers for the next six heartbeats in turn; the trickled last one repeats for any later
    // call.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat",
                              "respCode=0001,respCodeMemo=busy,expandAttribute=<key>k</key><value>v</value>|"
                              "fault=Server|fault=Client|malformed|status=503|respCode=0002,trickle=1"),
              0);
    S2WS__deviceAGHeartbeatRs rs;
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);
    ASSERT_NE(rs.respCode, nullptr);
    EXPECT_EQ(*rs.respCode, "0001");
    ASSERT_NE(rs.respCodeMemo, nullptr);
    EXPECT_EQ(*rs.respCodeMemo, "busy");
    ASSERT_EQ(rs.expandAttribute.size(), 1u);
    EXPECT_EQ(*rs.expandAttribute[0]->value, "v");

    // Each call takes the next answer, so the order of these expectations follows the script.
    EXPECT_EQ(Heartbeat(&rs), SOAP_SVR_FAULT);
    EXPECT_EQ(Heartbeat(&rs), SOAP_CLI_FAULT);
    EXPECT_NE(Heartbeat(&rs), SOAP_OK);  // malformed
    // A status answer has no body, and the runtime returns the HTTP status itself as its error.
    EXPECT_EQ(Heartbeat(&rs), 503);
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);  // trickled
    EXPECT_EQ(*rs.respCode, "0002");

    // The runtime's request as recorded: SOAP 1.1, action "", the request element typed.
    const ST_SOAP_SIM_REQUEST r = m_sim.Requests().front();
    EXPECT_EQ(r.iVersion, 1);
    EXPECT_EQ(r.strAction, "");
    EXPECT_EQ(r.strContentType, "text/xml; charset=utf-8");
    EXPECT_NE(r.strBody.find("<S2WS:deviceAGHeartbeat xsi:type=\"S2WS:deviceAGHeartbeatRq\">"
                             "<deviceId>0312A01</deviceId></S2WS:deviceAGHeartbeat>"),
              std::string::npos)
        << r.strBody;
}

TEST_F(SoapSimClientTest, AKeepAliveClientUsesOneConnectionAndAStallEndsInItsTimeOut) {
    soap_set_imode(m_s, SOAP_IO_KEEPALIVE);
    soap_set_omode(m_s, SOAP_IO_KEEPALIVE);
    S2WS__deviceAGHeartbeatRs rs;
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);
    ASSERT_EQ(Heartbeat(&rs), SOAP_OK);
    std::vector<ST_SOAP_SIM_REQUEST> r = m_sim.Requests();
    ASSERT_EQ(r.size(), 2u);
    // The same connection number shows the keep-alive client reused its socket.
    EXPECT_EQ(r[0].iConnection, r[1].iConnection);

    // 600000 ms far outlasts the one-second receive timeout, so the client gives up with SOAP_EOF.
    ASSERT_EQ(m_sim.SetScript("deviceAGHeartbeat", "stall=600000"), 0);
    m_s->recv_timeout = 1;
    EXPECT_EQ(Heartbeat(&rs), SOAP_EOF);
    // Drops the socket the runtime keeps open for keep-alive; Stop still ends the stalled serving
    // thread.
    soap_closesock(m_s);
}
