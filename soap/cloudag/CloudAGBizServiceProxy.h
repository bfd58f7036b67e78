// Proxy of the cloud AG business service: a runtime context that performs one request-response
// exchange per operation over HTTP (SOAP 1.2, SOAP 1.1 answers read too; document/literal; no
// keep-alive).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

#include "soapH.h"

// The endpoint taken when neither the call nor the proxy gives one.
#define CLOUD_AG_BIZ_DEFAULT_ENDPOINT "http://localhost:8180/revavov/ws/CloudAGBizServiceManagement"

class ICloudAGBizServiceServiceSoapBindingProxy : public soap {
  public:
    // The endpoint used when an operation is given none (null: the default).
    const char* soap_endpoint;

    ICloudAGBizServiceServiceSoapBindingProxy();
    // A copy of an existing context, without init.
    ICloudAGBizServiceServiceSoapBindingProxy(const struct soap& stSoap);
    virtual ~ICloudAGBizServiceServiceSoapBindingProxy();
    ICloudAGBizServiceServiceSoapBindingProxy& operator=(const ICloudAGBizServiceServiceSoapBindingProxy&) =
        delete;

    // Modes, no endpoint, the service's namespace table (which makes the context SOAP 1.2).
    virtual void ICloudAGBizServiceServiceSoapBindingProxy_init(soap_mode imode, soap_mode omode);
    virtual ICloudAGBizServiceServiceSoapBindingProxy* copy();
    virtual void destroy();
    virtual void reset();
    virtual void soap_noheader();
    virtual ::SOAP_ENV__Header* soap_header();
    virtual ::SOAP_ENV__Fault* soap_fault();
    virtual const char* soap_fault_string();
    virtual const char* soap_fault_detail();
    virtual int soap_close_socket();
    virtual int soap_force_close_socket();
    virtual void soap_print_fault(FILE* fd);
    virtual void soap_stream_fault(std::ostream& os);
    virtual char* soap_sprint_fault(char* buf, size_t len);

    // Each operation: 0, or the runtime's error code. The long form takes an endpoint and a SOAP
    // action first (either may be null); the short form calls it with both null.
    virtual int notifyAGProcessResult(AgBiz__notifyAGProcessResultRq* pRq,
                                      AgBiz__notifyAGProcessResultRs& rs);
    virtual int notifyAGProcessResult(const char* soap_endpoint_url, const char* soap_action,
                                      AgBiz__notifyAGProcessResultRq* pRq,
                                      AgBiz__notifyAGProcessResultRs& rs);
    virtual int startExeTicketTrade(AgBiz__startExeTicketTradeRq* pRq, AgBiz__startExeTicketTradeRs& rs);
    virtual int startExeTicketTrade(const char* soap_endpoint_url, const char* soap_action,
                                    AgBiz__startExeTicketTradeRq* pRq, AgBiz__startExeTicketTradeRs& rs);
    virtual int deviceAGHeartbeat(AgBiz__deviceAGHeartbeatRq* pRq, AgBiz__deviceAGHeartbeatRs& rs);
    virtual int deviceAGHeartbeat(const char* soap_endpoint_url, const char* soap_action,
                                  AgBiz__deviceAGHeartbeatRq* pRq, AgBiz__deviceAGHeartbeatRs& rs);
    virtual int deviceAGAuth(AgBiz__deviceAGAuthRq* pRq, AgBiz__deviceAGAuthRs& rs);
    virtual int deviceAGAuth(const char* soap_endpoint_url, const char* soap_action,
                             AgBiz__deviceAGAuthRq* pRq, AgBiz__deviceAGAuthRs& rs);
};
