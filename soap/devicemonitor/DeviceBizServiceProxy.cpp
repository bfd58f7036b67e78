/*
 * A SOAP binding proxy for the device business service's four operations, built on the runtime's
 * soap context, which it extends. Each operation has a short form that passes a null endpoint and
 * a null action to a long form, and the long form hands SoapProxyCall the operation's descriptor,
 * the default endpoint and the address of soap_endpoint. The lifecycle and fault methods forward
 * to the shared SoapProxy helpers or straight to the runtime. The default constructor and reset
 * both end in the init step, which installs the namespace table and the modes.
 */
#include "DeviceBizServiceProxy.h"

#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapProxyCommon.h"

namespace {

// The request and response element names of each operation, used by SoapProxyCall to write and
// read its messages; the other fields are the same for all four operations.
const ST_SOAP_OPERATION g_stUploadAgFlow = {"S2WS:uploadAgFlow", "S2WS:uploadAgFlowResponse", "", 1,
                                            SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION g_stHeartbeat = {"S2WS:deviceAGHeartbeat", "S2WS:deviceAGHeartbeatResponse", "", 1,
                                         SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION g_stAuth = {"S2WS:deviceAGAuth", "S2WS:deviceAGAuthResponse", "", 1,
                                    SOAP_READ_NS_BLIND};
const ST_SOAP_OPERATION g_stStatusList = {"S2WS:synDeviceStatusList", "S2WS:synDeviceStatusListResponse", "",
                                          1, SOAP_READ_NS_BLIND};

}  // namespace

// Value-initialises the soap context and clears the endpoint before init runs.
IDeviceBizServiceServiceSoapBindingProxy::IDeviceBizServiceServiceSoapBindingProxy()
    : soap(), soap_endpoint(nullptr) {
    // Modes 0 and 0 are the runtime's defaults for reading and writing.
    IDeviceBizServiceServiceSoapBindingProxy_init(0, 0);
}

// Takes a copy of an existing context without running init, so no namespace table is installed
// here.
IDeviceBizServiceServiceSoapBindingProxy::IDeviceBizServiceServiceSoapBindingProxy(const struct soap& stSoap)
    : soap(stSoap), soap_endpoint(nullptr) {}

// Releases the context through the same helper that destroy uses.
IDeviceBizServiceServiceSoapBindingProxy::~IDeviceBizServiceServiceSoapBindingProxy() {
    SoapProxyDestroy(this);
}

void IDeviceBizServiceServiceSoapBindingProxy::IDeviceBizServiceServiceSoapBindingProxy_init(
    soap_mode imode, soap_mode omode) {
    // Passes the address of soap_endpoint so the helper can set it along with the namespace table
    // g_DeviceBizNamespaces.
    SoapProxyInit(this, &soap_endpoint, g_DeviceBizNamespaces, imode, omode);
}

IDeviceBizServiceServiceSoapBindingProxy* IDeviceBizServiceServiceSoapBindingProxy::copy() {
    return SoapProxyCopy(this);
}

void IDeviceBizServiceServiceSoapBindingProxy::destroy() { SoapProxyDestroy(this); }

// The reset clears the context, and re-running init installs the namespaces and modes again, so
// the proxy is usable for a new call.
void IDeviceBizServiceServiceSoapBindingProxy::reset() {
    SoapProxyReset(this);
    IDeviceBizServiceServiceSoapBindingProxy_init(0, 0);
}

// Clears only the proxy's header pointer; nothing here frees what it pointed to.
void IDeviceBizServiceServiceSoapBindingProxy::soap_noheader() { header = nullptr; }
::SOAP_ENV__Header* IDeviceBizServiceServiceSoapBindingProxy::soap_header() { return header; }
::SOAP_ENV__Fault* IDeviceBizServiceServiceSoapBindingProxy::soap_fault() { return fault; }
const char* IDeviceBizServiceServiceSoapBindingProxy::soap_fault_string() {
    return SoapProxyFaultString(this);
}
const char* IDeviceBizServiceServiceSoapBindingProxy::soap_fault_detail() {
    return SoapProxyFaultDetail(this);
}
// Closes the connection with the runtime's normal close; the forced variant follows.
int IDeviceBizServiceServiceSoapBindingProxy::soap_close_socket() { return soap_closesock(this); }
int IDeviceBizServiceServiceSoapBindingProxy::soap_force_close_socket() { return soap_force_closesock(this); }
void IDeviceBizServiceServiceSoapBindingProxy::soap_print_fault(FILE* fd) { ::soap_print_fault(this, fd); }
void IDeviceBizServiceServiceSoapBindingProxy::soap_stream_fault(std::ostream& os) {
    ::soap_stream_fault(this, os);
}
char* IDeviceBizServiceServiceSoapBindingProxy::soap_sprint_fault(char* buf, size_t len) {
    return ::soap_sprint_fault(this, buf, len);
}

// The short forms use the proxy's own endpoint and no explicit action.
int IDeviceBizServiceServiceSoapBindingProxy::uploadAgFlow(S2WS__uploadAgFlowRq* pRq,
                                                           S2WS__uploadAgFlowRs& rs) {
    return uploadAgFlow(nullptr, nullptr, pRq, rs);
}
int IDeviceBizServiceServiceSoapBindingProxy::uploadAgFlow(const char* soap_endpoint_url,
                                                           const char* soap_action, S2WS__uploadAgFlowRq* pRq,
                                                           S2WS__uploadAgFlowRs& rs) {
    // A non-null soap_endpoint_url is passed on alongside the stored endpoint; when neither is
    // set, the call uses DEVICE_BIZ_DEFAULT_ENDPOINT, and soap_endpoint reads the default
    // afterwards.
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, DEVICE_BIZ_DEFAULT_ENDPOINT,
                         g_stUploadAgFlow, pRq, rs);
}

int IDeviceBizServiceServiceSoapBindingProxy::deviceAGHeartbeat(S2WS__deviceAGHeartbeatRq* pRq,
                                                                S2WS__deviceAGHeartbeatRs& rs) {
    return deviceAGHeartbeat(nullptr, nullptr, pRq, rs);
}
int IDeviceBizServiceServiceSoapBindingProxy::deviceAGHeartbeat(const char* soap_endpoint_url,
                                                                const char* soap_action,
                                                                S2WS__deviceAGHeartbeatRq* pRq,
                                                                S2WS__deviceAGHeartbeatRs& rs) {
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, DEVICE_BIZ_DEFAULT_ENDPOINT,
                         g_stHeartbeat, pRq, rs);
}

int IDeviceBizServiceServiceSoapBindingProxy::deviceAGAuth(S2WS__deviceAGAuthRq* pRq,
                                                           S2WS__deviceAGAuthRs& rs) {
    return deviceAGAuth(nullptr, nullptr, pRq, rs);
}
int IDeviceBizServiceServiceSoapBindingProxy::deviceAGAuth(const char* soap_endpoint_url,
                                                           const char* soap_action, S2WS__deviceAGAuthRq* pRq,
                                                           S2WS__deviceAGAuthRs& rs) {
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, DEVICE_BIZ_DEFAULT_ENDPOINT,
                         g_stAuth, pRq, rs);
}

int IDeviceBizServiceServiceSoapBindingProxy::synDeviceStatusList(S2WS__synDeviceStatusListRq* pRq,
                                                                  S2WS__synDeviceStatusListRs& rs) {
    return synDeviceStatusList(nullptr, nullptr, pRq, rs);
}
int IDeviceBizServiceServiceSoapBindingProxy::synDeviceStatusList(const char* soap_endpoint_url,
                                                                  const char* soap_action,
                                                                  S2WS__synDeviceStatusListRq* pRq,
                                                                  S2WS__synDeviceStatusListRs& rs) {
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, DEVICE_BIZ_DEFAULT_ENDPOINT,
                         g_stStatusList, pRq, rs);
}
