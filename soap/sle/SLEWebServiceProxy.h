// Proxy of the SLE web service: a runtime context that performs one request-response exchange per
// operation over HTTP (SOAP 1.2 requests, SOAP 1.1 answers read too; document/literal; the answer
// matched with its namespaces; keep-alive when the modes given ask for it).
//
//   SLEWebServiceSoapProxy proxy(SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
//   SoapClientSetup(&proxy, 5, 10, 10);
//   _tempuri__S1_USCORE010 rq;  _tempuri__S1_USCORE010Response answer;
//   int iRet = proxy.S1_USCORE010(url, nullptr, &rq, answer);   // url kept for later calls
//   ... answer.S1_USCORE010Result belongs to the proxy until destroy(), reset() or deletion ...
//
// The service has two bindings of the same eight operations: S1_USCORE0NN and its twin
// S1_USCORE0NN_ send the same bytes and read the same answer. The virtual operations are called
// through the virtual table by their users, so their order below is part of the interface.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

#include "soapH.h"

// The endpoint taken when neither the call nor the proxy gives one.
#define SLE_WEB_SERVICE_DEFAULT_ENDPOINT "http://localhost:9090/AGMWebService/SLEWebService.asmx"

class SLEWebServiceSoapProxy : public soap {
  public:
    // The endpoint of every call (null: the default, stored here by the first call). Not owned:
    // the text must outlive its use.
    const char* soap_endpoint;

    // A context with these modes, then init with them.
    SLEWebServiceSoapProxy(soap_mode imode, soap_mode omode);
    // A copy of an existing context, without init; no endpoint.
    SLEWebServiceSoapProxy(const struct soap& stSoap);
    virtual ~SLEWebServiceSoapProxy();
    SLEWebServiceSoapProxy& operator=(const SLEWebServiceSoapProxy&) = delete;

    // Input and output modes (the working mode is left alone), no endpoint, the SLE namespace table.
    virtual void SLEWebServiceSoapProxy_init(soap_mode imode, soap_mode omode);
    // A proxy of the same context settings and no endpoint, or null when memory is short.
    virtual SLEWebServiceSoapProxy* copy();
    // Releases every object and block read so far; the header and fault go with them.
    virtual void destroy();
    // destroy(), then the context afresh with the runtime's defaults (no modes, time-outs 0: each
    // exchange takes its floor), then init(0, 0).
    virtual void reset();
    virtual void soap_noheader();
    virtual const ::SOAP_ENV__Header* soap_header();
    virtual const ::SOAP_ENV__Fault* soap_fault();
    virtual const char* soap_fault_string();
    virtual const char* soap_fault_detail();
    virtual int soap_close_socket();
    virtual int soap_force_close_socket();
    virtual void soap_print_fault(FILE* fd);
    virtual void soap_stream_fault(std::ostream& os);
    virtual char* soap_sprint_fault(char* buf, size_t len);

    // Each operation: 0, or the runtime's error code (also left in `error`). The full form takes an
    // endpoint (kept for later calls) and a SOAP action (null: "http://tempuri.org/S1_0NN"); the
    // short form calls it with both null. The answer is reset, then filled; what it points to
    // belongs to the proxy.
    virtual int S1_USCORE001(_tempuri__S1_USCORE001* request, _tempuri__S1_USCORE001Response& answer);
    virtual int S1_USCORE001(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE001* request,
                             _tempuri__S1_USCORE001Response& answer);
    virtual int S1_USCORE002(_tempuri__S1_USCORE002* request, _tempuri__S1_USCORE002Response& answer);
    virtual int S1_USCORE002(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE002* request,
                             _tempuri__S1_USCORE002Response& answer);
    virtual int S1_USCORE003(_tempuri__S1_USCORE003* request, _tempuri__S1_USCORE003Response& answer);
    virtual int S1_USCORE003(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE003* request,
                             _tempuri__S1_USCORE003Response& answer);
    virtual int S1_USCORE004(_tempuri__S1_USCORE004* request, _tempuri__S1_USCORE004Response& answer);
    virtual int S1_USCORE004(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE004* request,
                             _tempuri__S1_USCORE004Response& answer);
    virtual int S1_USCORE005(_tempuri__S1_USCORE005* request, _tempuri__S1_USCORE005Response& answer);
    virtual int S1_USCORE005(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE005* request,
                             _tempuri__S1_USCORE005Response& answer);
    virtual int S1_USCORE006(_tempuri__S1_USCORE006* request, _tempuri__S1_USCORE006Response& answer);
    virtual int S1_USCORE006(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE006* request,
                             _tempuri__S1_USCORE006Response& answer);
    virtual int S1_USCORE009(_tempuri__S1_USCORE009* request, _tempuri__S1_USCORE009Response& answer);
    virtual int S1_USCORE009(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE009* request,
                             _tempuri__S1_USCORE009Response& answer);
    virtual int S1_USCORE010(_tempuri__S1_USCORE010* request, _tempuri__S1_USCORE010Response& answer);
    virtual int S1_USCORE010(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE010* request,
                             _tempuri__S1_USCORE010Response& answer);

    // The second binding: the same requests and answers.
    virtual int S1_USCORE001_(_tempuri__S1_USCORE001* request, _tempuri__S1_USCORE001Response& answer);
    virtual int S1_USCORE001_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE001* request,
                              _tempuri__S1_USCORE001Response& answer);
    virtual int S1_USCORE002_(_tempuri__S1_USCORE002* request, _tempuri__S1_USCORE002Response& answer);
    virtual int S1_USCORE002_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE002* request,
                              _tempuri__S1_USCORE002Response& answer);
    virtual int S1_USCORE003_(_tempuri__S1_USCORE003* request, _tempuri__S1_USCORE003Response& answer);
    virtual int S1_USCORE003_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE003* request,
                              _tempuri__S1_USCORE003Response& answer);
    virtual int S1_USCORE004_(_tempuri__S1_USCORE004* request, _tempuri__S1_USCORE004Response& answer);
    virtual int S1_USCORE004_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE004* request,
                              _tempuri__S1_USCORE004Response& answer);
    virtual int S1_USCORE005_(_tempuri__S1_USCORE005* request, _tempuri__S1_USCORE005Response& answer);
    virtual int S1_USCORE005_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE005* request,
                              _tempuri__S1_USCORE005Response& answer);
    virtual int S1_USCORE006_(_tempuri__S1_USCORE006* request, _tempuri__S1_USCORE006Response& answer);
    virtual int S1_USCORE006_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE006* request,
                              _tempuri__S1_USCORE006Response& answer);
    virtual int S1_USCORE009_(_tempuri__S1_USCORE009* request, _tempuri__S1_USCORE009Response& answer);
    virtual int S1_USCORE009_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE009* request,
                              _tempuri__S1_USCORE009Response& answer);
    virtual int S1_USCORE010_(_tempuri__S1_USCORE010* request, _tempuri__S1_USCORE010Response& answer);
    virtual int S1_USCORE010_(const char* endpoint, const char* soap_action, _tempuri__S1_USCORE010* request,
                              _tempuri__S1_USCORE010Response& answer);
};
