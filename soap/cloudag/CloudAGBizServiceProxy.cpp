/*
 * Implements the proxy by handing its work to shared helpers. Each operation's long form passes
 * the context, the address of its soap_endpoint, the endpoint and action it was given, the service
 * default and that operation's table entry to SoapProxyCall. The short forms call the long form
 * with a null endpoint and a null action. Set-up, copying, reset and release go to the SoapProxy
 * helpers, and fault reporting goes to the gSOAP functions of the same name. The default
 * constructor runs init, which installs the service's namespace table and the modes; the
 * constructor that copies a context skips it.
 */
#include "CloudAGBizServiceProxy.h"

#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapProxyCommon.h"

namespace {

// Every request goes out as SOAP 1.2, also after an answer in SOAP 1.1; children are unqualified.
const ST_SOAP_OPERATION g_stNotify = {"AgBiz:notifyAGProcessResult", "AgBiz:notifyAGProcessResultResponse",
                                      "", 2, SOAP_READ_NS_BLIND};
// The fields as used: request element, expected response element, an empty SOAP action, version 2
// to match the SOAP 1.2 requests, and a read mode under which the test's child under a foreign
// prefix is still taken by its local name.
const ST_SOAP_OPERATION g_stTrade = {"AgBiz:startExeTicketTrade", "AgBiz:startExeTicketTradeResponse", "", 2,
                                     SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION g_stHeartbeat = {"AgBiz:deviceAGHeartbeat", "AgBiz:deviceAGHeartbeatResponse", "", 2,
                                         SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION g_stAuth = {"AgBiz:deviceAGAuth", "AgBiz:deviceAGAuthResponse", "", 2,
                                    SOAP_READ_NS_BLIND};

}  // namespace

// soap_endpoint starts null, so operations given no endpoint use CLOUD_AG_BIZ_DEFAULT_ENDPOINT;
// init runs with both modes 0.
ICloudAGBizServiceServiceSoapBindingProxy::ICloudAGBizServiceServiceSoapBindingProxy()
    : soap(), soap_endpoint(nullptr) {
    ICloudAGBizServiceServiceSoapBindingProxy_init(0, 0);
}

// soap_endpoint starts null here too, since a plain context carries none.
ICloudAGBizServiceServiceSoapBindingProxy::ICloudAGBizServiceServiceSoapBindingProxy(
    const struct soap& stSoap)
    : soap(stSoap), soap_endpoint(nullptr) {}

ICloudAGBizServiceServiceSoapBindingProxy::~ICloudAGBizServiceServiceSoapBindingProxy() {
    SoapProxyDestroy(this);
}

void ICloudAGBizServiceServiceSoapBindingProxy::ICloudAGBizServiceServiceSoapBindingProxy_init(
    soap_mode imode, soap_mode omode) {
    // The helper receives the address of soap_endpoint so that init can leave the proxy with no
    // endpoint.
    SoapProxyInit(this, &soap_endpoint, g_CloudAGBizNamespaces, imode, omode);
}

ICloudAGBizServiceServiceSoapBindingProxy* ICloudAGBizServiceServiceSoapBindingProxy::copy() {
    return SoapProxyCopy(this);
}

void ICloudAGBizServiceServiceSoapBindingProxy::destroy() { SoapProxyDestroy(this); }

void ICloudAGBizServiceServiceSoapBindingProxy::reset() {
    SoapProxyReset(this);
    // init runs again after the reset so that the namespace table and modes come back and requests
    // stay SOAP 1.2.
    ICloudAGBizServiceServiceSoapBindingProxy_init(0, 0);
}

// Clearing the header pointer sends the next request without a SOAP header.
void ICloudAGBizServiceServiceSoapBindingProxy::soap_noheader() { header = nullptr; }
::SOAP_ENV__Header* ICloudAGBizServiceServiceSoapBindingProxy::soap_header() { return header; }
::SOAP_ENV__Fault* ICloudAGBizServiceServiceSoapBindingProxy::soap_fault() { return fault; }
const char* ICloudAGBizServiceServiceSoapBindingProxy::soap_fault_string() {
    return SoapProxyFaultString(this);
}
const char* ICloudAGBizServiceServiceSoapBindingProxy::soap_fault_detail() {
    return SoapProxyFaultDetail(this);
}
// soap_closesock is the ordinary close; the next member forces the socket closed.
int ICloudAGBizServiceServiceSoapBindingProxy::soap_close_socket() { return soap_closesock(this); }
int ICloudAGBizServiceServiceSoapBindingProxy::soap_force_close_socket() {
    return soap_force_closesock(this);
}
void ICloudAGBizServiceServiceSoapBindingProxy::soap_print_fault(FILE* fd) { ::soap_print_fault(this, fd); }
void ICloudAGBizServiceServiceSoapBindingProxy::soap_stream_fault(std::ostream& os) {
    ::soap_stream_fault(this, os);
}
char* ICloudAGBizServiceServiceSoapBindingProxy::soap_sprint_fault(char* buf, size_t len) {
    return ::soap_sprint_fault(this, buf, len);
}

int ICloudAGBizServiceServiceSoapBindingProxy::notifyAGProcessResult(AgBiz__notifyAGProcessResultRq* pRq,
                                                                     AgBiz__notifyAGProcessResultRs& rs) {
    // The null endpoint lets soap_endpoint, or else the default, decide where the request goes.
    return notifyAGProcessResult(nullptr, nullptr, pRq, rs);
}
int ICloudAGBizServiceServiceSoapBindingProxy::notifyAGProcessResult(const char* soap_endpoint_url,
                                                                     const char* soap_action,
                                                                     AgBiz__notifyAGProcessResultRq* pRq,
                                                                     AgBiz__notifyAGProcessResultRs& rs) {
    // soap_endpoint is passed by address; with a null endpoint given, the test sees it holding the
    // default after the call.
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, CLOUD_AG_BIZ_DEFAULT_ENDPOINT,
                         g_stNotify, pRq, rs);
}

int ICloudAGBizServiceServiceSoapBindingProxy::startExeTicketTrade(AgBiz__startExeTicketTradeRq* pRq,
                                                                   AgBiz__startExeTicketTradeRs& rs) {
    return startExeTicketTrade(nullptr, nullptr, pRq, rs);
}
int ICloudAGBizServiceServiceSoapBindingProxy::startExeTicketTrade(const char* soap_endpoint_url,
                                                                   const char* soap_action,
                                                                   AgBiz__startExeTicketTradeRq* pRq,
                                                                   AgBiz__startExeTicketTradeRs& rs) {
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, CLOUD_AG_BIZ_DEFAULT_ENDPOINT,
                         g_stTrade, pRq, rs);
}

int ICloudAGBizServiceServiceSoapBindingProxy::deviceAGHeartbeat(AgBiz__deviceAGHeartbeatRq* pRq,
                                                                 AgBiz__deviceAGHeartbeatRs& rs) {
    return deviceAGHeartbeat(nullptr, nullptr, pRq, rs);
}
int ICloudAGBizServiceServiceSoapBindingProxy::deviceAGHeartbeat(const char* soap_endpoint_url,
                                                                 const char* soap_action,
                                                                 AgBiz__deviceAGHeartbeatRq* pRq,
                                                                 AgBiz__deviceAGHeartbeatRs& rs) {
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, CLOUD_AG_BIZ_DEFAULT_ENDPOINT,
                         g_stHeartbeat, pRq, rs);
}

int ICloudAGBizServiceServiceSoapBindingProxy::deviceAGAuth(AgBiz__deviceAGAuthRq* pRq,
                                                            AgBiz__deviceAGAuthRs& rs) {
    return deviceAGAuth(nullptr, nullptr, pRq, rs);
}
int ICloudAGBizServiceServiceSoapBindingProxy::deviceAGAuth(const char* soap_endpoint_url,
                                                            const char* soap_action,
                                                            AgBiz__deviceAGAuthRq* pRq,
                                                            AgBiz__deviceAGAuthRs& rs) {
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, CLOUD_AG_BIZ_DEFAULT_ENDPOINT,
                         g_stAuth, pRq, rs);
}
