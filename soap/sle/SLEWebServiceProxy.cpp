/*
 * Builds a client for the SLE service's eight operations, each reachable through two bindings.
 * Each operation method wraps the caller's request element in its binding's wrapper type and hands
 * it, the operation's descriptor and the answer to SoapProxyCall. That call gets the proxy's own
 * endpoint field, so an endpoint given on one call stays for later ones. The lifecycle methods
 * (init, copy, destroy, reset) and the fault accessors pass straight through to shared SoapProxy
 * helpers or the runtime, with the SLE namespace table supplied at init.
 */
#include "SLEWebServiceProxy.h"

#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapProxyCommon.h"

namespace {

// An operation: the wrapper's tag, the answer element read with its namespace, the default action
// (the tempuri namespace followed by the operation's name), SOAP 1.2.
#define SLE_OPERATION(NUM)                                                                      \
    const ST_SOAP_OPERATION g_stS1_##NUM = {"-tempuri:S1_" #NUM, "tempuri:S1_" #NUM "Response", \
                                            QV_SOAP_TEMPURI_NS "S1_" #NUM, 2, SOAP_READ_NS_CHECKED}
// One descriptor per operation; the stringized number keeps its leading zeros, so
// SLE_OPERATION(010) yields g_stS1_010 with tag "-tempuri:S1_010", answer "tempuri:S1_010Response"
// and action QV_SOAP_TEMPURI_NS "S1_010". Both bindings share these descriptors.
SLE_OPERATION(001);
SLE_OPERATION(002);
SLE_OPERATION(003);
SLE_OPERATION(004);
SLE_OPERATION(005);
SLE_OPERATION(006);
SLE_OPERATION(009);
SLE_OPERATION(010);
#undef SLE_OPERATION

// Ties every operation to this service by supplying the proxy's stored endpoint and the SLE
// default endpoint; the request type is the binding's wrapper, the answer type the shared
// response.
template <class TRq, class TRs>
int SleCall(SLEWebServiceSoapProxy* pProxy, const char* pszEndpoint, const char* pszAction,
            const ST_SOAP_OPERATION& stOp, const TRq* pRequest, TRs& answer) {
    return SoapProxyCall(pProxy, &pProxy->soap_endpoint, pszEndpoint, pszAction ? pszAction : stOp.pszAction,
                         SLE_WEB_SERVICE_DEFAULT_ENDPOINT, stOp, pRequest, answer);
}

}  // namespace

SLEWebServiceSoapProxy::SLEWebServiceSoapProxy(soap_mode imode, soap_mode omode)
    : soap(imode, omode), soap_endpoint(nullptr) {
    // Inside a constructor this virtual call resolves to this class's init, so a subclass override
    // is not run here.
    SLEWebServiceSoapProxy_init(imode, omode);
}

// Copies the given context as it stands: no init, so its namespace table and modes are the
// source's.
SLEWebServiceSoapProxy::SLEWebServiceSoapProxy(const struct soap& stSoap)
    : soap(stSoap), soap_endpoint(nullptr) {}

// By this point any subclass part is already gone, so the qualified call always runs this class's
// release.
SLEWebServiceSoapProxy::~SLEWebServiceSoapProxy() { SLEWebServiceSoapProxy::destroy(); }

void SLEWebServiceSoapProxy::SLEWebServiceSoapProxy_init(soap_mode imode, soap_mode omode) {
    SoapProxyInit(this, &soap_endpoint, g_SleNamespaces, imode, omode);
}

SLEWebServiceSoapProxy* SLEWebServiceSoapProxy::copy() { return SoapProxyCopy(this); }

void SLEWebServiceSoapProxy::destroy() { SoapProxyDestroy(this); }

// The order matters: read data is released while the context still holds it, then soap_done ends
// the context before soap_initialize rebuilds it with runtime defaults, and init(0, 0) restores
// the namespace table with keep-alive dropped. destroy and init go through the virtual table.
void SLEWebServiceSoapProxy::reset() {
    destroy();
    soap_done(this);
    soap_initialize(this);
    SLEWebServiceSoapProxy_init(0, 0);
}

// Only the pointer is cleared; what it pointed to stays with the context until destroy.
void SLEWebServiceSoapProxy::soap_noheader() { header = nullptr; }
const ::SOAP_ENV__Header* SLEWebServiceSoapProxy::soap_header() { return header; }
const ::SOAP_ENV__Fault* SLEWebServiceSoapProxy::soap_fault() { return fault; }
const char* SLEWebServiceSoapProxy::soap_fault_string() { return SoapProxyFaultString(this); }
const char* SLEWebServiceSoapProxy::soap_fault_detail() { return SoapProxyFaultDetail(this); }
int SLEWebServiceSoapProxy::soap_close_socket() { return soap_closesock(this); }
int SLEWebServiceSoapProxy::soap_force_close_socket() { return soap_force_closesock(this); }
void SLEWebServiceSoapProxy::soap_print_fault(FILE* fd) { ::soap_print_fault(this, fd); }
void SLEWebServiceSoapProxy::soap_stream_fault(std::ostream& os) { ::soap_stream_fault(this, os); }
char* SLEWebServiceSoapProxy::soap_sprint_fault(char* buf, size_t len) {
    return ::soap_sprint_fault(this, buf, len);
}

// The two forms of an operation of a binding (TWIN empty for the first binding, "_" for the second):
// the short form through the virtual table, the full form through the binding's request wrapper.
#define SLE_METHODS(NUM, TWIN)                                                                      \
    int SLEWebServiceSoapProxy::S1_USCORE##NUM##TWIN(_tempuri__S1_USCORE##NUM* request,             \
                                                     _tempuri__S1_USCORE##NUM##Response& answer) {  \
        return S1_USCORE##NUM##TWIN(nullptr, nullptr, request, answer);                             \
    }                                                                                               \
    int SLEWebServiceSoapProxy::S1_USCORE##NUM##TWIN(const char* endpoint, const char* soap_action, \
                                                     _tempuri__S1_USCORE##NUM* request,             \
                                                     _tempuri__S1_USCORE##NUM##Response& answer) {  \
        CSoapOperationWrapper<__tempuri__S1_USCORE##NUM##TWIN,                                      \
                              soap_serialize___tempuri__S1_USCORE##NUM##TWIN,                       \
                              soap_put___tempuri__S1_USCORE##NUM##TWIN>                             \
            wrapper;                                                                                \
        wrapper.tempuri__S1_USCORE##NUM = request;                                                  \
        return SleCall(this, endpoint, soap_action, g_stS1_##NUM, &wrapper, answer);                \
    }

// The first eight expansions are the first binding; the eight with "_" the second, which differ
// only in the wrapper type. The short form calls the full form virtually, so an override of the
// full form also serves short calls.
SLE_METHODS(001, )
SLE_METHODS(002, )
SLE_METHODS(003, )
SLE_METHODS(004, )
SLE_METHODS(005, )
SLE_METHODS(006, )
SLE_METHODS(009, )
SLE_METHODS(010, )
SLE_METHODS(001, _)
SLE_METHODS(002, _)
SLE_METHODS(003, _)
SLE_METHODS(004, _)
SLE_METHODS(005, _)
SLE_METHODS(006, _)
SLE_METHODS(009, _)
SLE_METHODS(010, _)

#undef SLE_METHODS
