/*
 * Implements a client proxy for the TvmBiz operations on top of a soap context. Each operation
 * gets a constant descriptor (wrapper tag, answer element, empty action, SOAP 1.2, namespace-blind
 * reading) and a pair of methods. The full method puts the request pointer into a per-operation
 * wrapper and passes it, the descriptor and the answer to SoapProxyCall. Setup, copy, teardown and
 * reset go through the shared SoapProxy helpers with the g_TvipBizNamespaces table, while the
 * fault and socket accessors forward to the soap functions for this context.
 */
#include "TVIPBizServiceProxy.h"

#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapProxyCommon.h"

namespace {

// An operation: the wrapper's tag "-TvmBiz:<op>", the answer element, the empty action, SOAP 1.2,
// the answer's children read by their local names.
#define TVIP_OPERATION(OP) \
    const ST_SOAP_OPERATION g_st_##OP = {"-TvmBiz:" #OP, "TvmBiz:" #OP "Response", "", 2, SOAP_READ_NS_BLIND}
// Each line defines a descriptor named g_st_<op>, which the same operation's methods below refer
// to by name, so an operation must appear in both lists with identical spelling.
TVIP_OPERATION(generateTicketorder);
TVIP_OPERATION(orderExeFaultNotify);
TVIP_OPERATION(notifyOrderStartExe);
TVIP_OPERATION(equipmentAuth);
TVIP_OPERATION(getTicketPriceList);
TVIP_OPERATION(getCityCodeList);
TVIP_OPERATION(orderExeResultNotify);
TVIP_OPERATION(getTicketPriceByStation);
TVIP_OPERATION(getStationCodeList);
TVIP_OPERATION(fileNotify);
TVIP_OPERATION(getBuySinlgeTicketMaxNum);
TVIP_OPERATION(payOrder);
TVIP_OPERATION(searchPayResult);
TVIP_OPERATION(equipmentHeartbeat);
TVIP_OPERATION(getLineCodeList);
TVIP_OPERATION(outTicketAuth);
#undef TVIP_OPERATION

}  // namespace

// The soap base is value-initialized and the stored endpoint starts null before init runs with
// input and output modes of zero.
ITVIPBizServiceServiceSoapBindingProxy::ITVIPBizServiceServiceSoapBindingProxy()
    : soap(), soap_endpoint(nullptr) {
    ITVIPBizServiceServiceSoapBindingProxy_init(0, 0);
}

// Copies the given context but skips init, so SoapProxyInit is never applied to this object.
ITVIPBizServiceServiceSoapBindingProxy::ITVIPBizServiceServiceSoapBindingProxy(const struct soap& stSoap)
    : soap(stSoap), soap_endpoint(nullptr) {}

ITVIPBizServiceServiceSoapBindingProxy::~ITVIPBizServiceServiceSoapBindingProxy() {
    // The qualified call runs this class's destroy directly, with no virtual dispatch.
    ITVIPBizServiceServiceSoapBindingProxy::destroy();
}

void ITVIPBizServiceServiceSoapBindingProxy::ITVIPBizServiceServiceSoapBindingProxy_init(soap_mode imode,
                                                                                         soap_mode omode) {
    // SoapProxyInit receives the endpoint field's address, so it can set or clear the stored
    // endpoint.
    SoapProxyInit(this, &soap_endpoint, g_TvipBizNamespaces, imode, omode);
}

ITVIPBizServiceServiceSoapBindingProxy* ITVIPBizServiceServiceSoapBindingProxy::copy() {
    return SoapProxyCopy(this);
}

void ITVIPBizServiceServiceSoapBindingProxy::destroy() { SoapProxyDestroy(this); }

// Frees managed data first, then ends and re-initializes the context, and finally re-applies the
// namespace table and modes as the default constructor does.
void ITVIPBizServiceServiceSoapBindingProxy::reset() {
    destroy();
    soap_done(this);
    soap_initialize(this);
    ITVIPBizServiceServiceSoapBindingProxy_init(0, 0);
}

// Only the pointer is cleared, so a later call sees no header.
void ITVIPBizServiceServiceSoapBindingProxy::soap_noheader() { header = nullptr; }
const ::SOAP_ENV__Header* ITVIPBizServiceServiceSoapBindingProxy::soap_header() { return header; }
const ::SOAP_ENV__Fault* ITVIPBizServiceServiceSoapBindingProxy::soap_fault() { return fault; }
const char* ITVIPBizServiceServiceSoapBindingProxy::soap_fault_string() { return SoapProxyFaultString(this); }
const char* ITVIPBizServiceServiceSoapBindingProxy::soap_fault_detail() { return SoapProxyFaultDetail(this); }
int ITVIPBizServiceServiceSoapBindingProxy::soap_close_socket() { return soap_closesock(this); }
int ITVIPBizServiceServiceSoapBindingProxy::soap_force_close_socket() { return soap_force_closesock(this); }
void ITVIPBizServiceServiceSoapBindingProxy::soap_print_fault(FILE* fd) { ::soap_print_fault(this, fd); }
void ITVIPBizServiceServiceSoapBindingProxy::soap_stream_fault(std::ostream& os) {
    ::soap_stream_fault(this, os);
}
char* ITVIPBizServiceServiceSoapBindingProxy::soap_sprint_fault(char* buf, size_t len) {
    return ::soap_sprint_fault(this, buf, len);
}

// The two forms of an operation: the short form through the virtual table, the full form through
// the operation's wrapper, which writes the request itself as the body element "TvmBiz:<op>".
#define TVIP_METHODS(OP)                                                                                  \
    int ITVIPBizServiceServiceSoapBindingProxy::OP(TvmBiz__##OP##Rq* request, TvmBiz__##OP##Rs& answer) { \
        return OP(nullptr, nullptr, request, answer);                                                     \
    }                                                                                                     \
    int ITVIPBizServiceServiceSoapBindingProxy::OP(const char* endpoint, const char* soap_action,         \
                                                   TvmBiz__##OP##Rq* request, TvmBiz__##OP##Rs& answer) { \
        CSoapOperationWrapper<__TvmBiz__##OP, soap_serialize___TvmBiz__##OP, soap_put___TvmBiz__##OP>     \
            wrapper;                                                                                      \
        wrapper.TvmBiz__##OP = request;                                                                   \
        return SoapProxyCall(this, &soap_endpoint, endpoint, soap_action, TVIP_BIZ_DEFAULT_ENDPOINT,      \
                             g_st_##OP, &wrapper, answer);                                                \
    }

// The short form passes null for both endpoint and action. SoapProxyCall receives the caller's
// endpoint, the stored endpoint and TVIP_BIZ_DEFAULT_ENDPOINT, and its return value is passed back
// unchanged. The wrapper holds the caller's request pointer rather than a copy, so the request
// must stay alive until the call returns.
TVIP_METHODS(generateTicketorder)
TVIP_METHODS(orderExeFaultNotify)
TVIP_METHODS(notifyOrderStartExe)
TVIP_METHODS(equipmentAuth)
TVIP_METHODS(getTicketPriceList)
TVIP_METHODS(getCityCodeList)
TVIP_METHODS(orderExeResultNotify)
TVIP_METHODS(getTicketPriceByStation)
TVIP_METHODS(getStationCodeList)
TVIP_METHODS(fileNotify)
TVIP_METHODS(getBuySinlgeTicketMaxNum)
TVIP_METHODS(payOrder)
TVIP_METHODS(searchPayResult)
TVIP_METHODS(equipmentHeartbeat)
TVIP_METHODS(getLineCodeList)
TVIP_METHODS(outTicketAuth)

#undef TVIP_METHODS
