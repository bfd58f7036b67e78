// The bodies shared by every SOAP proxy and its wrapper. A proxy derives from the runtime context
// and declares its own virtual operations in its own order; each one calls the body here.
//
//   CFooProxy* copy() override { return SoapProxyCopy(this); }
//   void destroy() override { SoapProxyDestroy(this); }
//   int op(const char* pszEndpoint, const char* pszAction, FooRq* pRq, FooRs& rs) override {
//       return SoapProxyCall(this, &soap_endpoint, pszEndpoint, pszAction, FOO_DEFAULT_URL, s_stFoo, pRq,
//       rs);
//   }
#pragma once

#include <cstdio>
#include <new>
#include <ostream>

#include "SoapExchange.h"
#include "soapH.h"

// A new proxy copied from this one's context (without its init), or null when memory is short.
// The runtime's copy would share the open connection's socket: the copy opens its own, so neither
// writes on nor closes the other's connection.
template <class TProxy>
TProxy* SoapProxyCopy(const TProxy* pProxy) {
    TProxy* pCopy = new (std::nothrow) TProxy(*static_cast<const struct soap*>(pProxy));
    if (pCopy) pCopy->socket = SOAP_INVALID_SOCKET;
    return pCopy;
}

// Deletes every object and frees every block the context has allocated.
inline void SoapProxyDestroy(struct soap* soap) {
    soap_destroy(soap);
    soap_end(soap);
}

// The common body of a proxy's init: input and output modes, no endpoint, the service's table.
inline void SoapProxyInit(struct soap* soap, const char** ppszEndpoint, const struct Namespace* pNamespaces,
                          soap_mode iMode, soap_mode oMode) {
    soap_imode(soap, iMode);
    soap_omode(soap, oMode);
    *ppszEndpoint = nullptr;
    soap_set_namespaces(soap, pNamespaces);
}

// reset: destroy, finish the context, initialise it afresh; the caller then applies its init(0, 0).
inline void SoapProxyReset(struct soap* soap) {
    SoapProxyDestroy(soap);
    soap_done(soap);
    soap_initialize(soap);
}

inline const char* SoapProxyFaultString(struct soap* soap) {
    const char** pp = soap_faultstring(soap);
    return pp ? *pp : nullptr;
}

inline const char* SoapProxyFaultDetail(struct soap* soap) {
    const char** pp = soap_faultdetail(soap);
    return pp ? *pp : nullptr;
}

// The long form of an operation: a given endpoint replaces the proxy's, a proxy without one takes
// the service's default; the action is the given one or "". 0 or the runtime's error code.
template <class TRq, class TRs>
int SoapProxyCall(struct soap* soap, const char** ppszEndpoint, const char* pszEndpoint,
                  const char* pszAction, const char* pszDefaultEndpoint, const ST_SOAP_OPERATION& stOp,
                  const TRq* pRequest, TRs& response) {
    if (pszEndpoint) *ppszEndpoint = pszEndpoint;
    if (!*ppszEndpoint) *ppszEndpoint = pszDefaultEndpoint;
    ST_SOAP_OPERATION op = stOp;
    op.pszAction = pszAction ? pszAction : "";
    return SoapExchange(soap, *ppszEndpoint, op, pRequest, response);
}

// An operation wrapper of the binding as SoapExchange writes it: the multi-reference pass over the
// request through the wrapper, then the wrapper's put with the operation's tag ("-P:op") and no type,
// which writes the request element or, for a null request, nothing.
template <class TWrapper, void (*SERIALIZE)(struct soap*, const TWrapper*),
          int (*PUT)(struct soap*, const TWrapper*, const char*, const char*)>
struct CSoapOperationWrapper : TWrapper {
    void soap_serialize(struct soap* soap) const { SERIALIZE(soap, this); }
    int soap_out(struct soap* soap, const char* pszTag, int, const char*) const {
        return PUT(soap, this, pszTag, nullptr);
    }
};

// Before a wrapper's operation: the previous answer is released. A context that held a header
// (read from the last answer) keeps an empty one, so the next request carries it as before.
template <class TProxy>
void SoapProxyReleaseAnswer(TProxy* pProxy) {
    const bool bHeader = pProxy->header != nullptr;
    pProxy->destroy();
    pProxy->header = nullptr;
    if (bHeader) ::soap_header(pProxy);
}
