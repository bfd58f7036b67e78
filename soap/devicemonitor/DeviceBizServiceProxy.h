// Proxy of the device monitor business service: a runtime context that performs one
// request-response exchange per operation over HTTP (SOAP 1.1, document/literal, no keep-alive).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

#include "soapH.h"

// The endpoint taken when neither the call nor the proxy gives one.
#define DEVICE_BIZ_DEFAULT_ENDPOINT "http://localhost:8480/mwsserver/ws//DeviceMonitorBizServiceManagement"

class IDeviceBizServiceServiceSoapBindingProxy : public soap {
  public:
    // The endpoint used when an operation is given none (null: the default).
    const char* soap_endpoint;

    IDeviceBizServiceServiceSoapBindingProxy();
    // A copy of an existing context, without init.
    IDeviceBizServiceServiceSoapBindingProxy(const struct soap& stSoap);
    virtual ~IDeviceBizServiceServiceSoapBindingProxy();
    IDeviceBizServiceServiceSoapBindingProxy& operator=(const IDeviceBizServiceServiceSoapBindingProxy&) =
        delete;

    // Modes, no endpoint, the service's namespace table.
    virtual void IDeviceBizServiceServiceSoapBindingProxy_init(soap_mode imode, soap_mode omode);
    virtual IDeviceBizServiceServiceSoapBindingProxy* copy();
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
    virtual int uploadAgFlow(S2WS__uploadAgFlowRq* pRq, S2WS__uploadAgFlowRs& rs);
    virtual int uploadAgFlow(const char* soap_endpoint_url, const char* soap_action,
                             S2WS__uploadAgFlowRq* pRq, S2WS__uploadAgFlowRs& rs);
    virtual int deviceAGHeartbeat(S2WS__deviceAGHeartbeatRq* pRq, S2WS__deviceAGHeartbeatRs& rs);
    virtual int deviceAGHeartbeat(const char* soap_endpoint_url, const char* soap_action,
                                  S2WS__deviceAGHeartbeatRq* pRq, S2WS__deviceAGHeartbeatRs& rs);
    virtual int deviceAGAuth(S2WS__deviceAGAuthRq* pRq, S2WS__deviceAGAuthRs& rs);
    virtual int deviceAGAuth(const char* soap_endpoint_url, const char* soap_action,
                             S2WS__deviceAGAuthRq* pRq, S2WS__deviceAGAuthRs& rs);
    virtual int synDeviceStatusList(S2WS__synDeviceStatusListRq* pRq, S2WS__synDeviceStatusListRs& rs);
    virtual int synDeviceStatusList(const char* soap_endpoint_url, const char* soap_action,
                                    S2WS__synDeviceStatusListRq* pRq, S2WS__synDeviceStatusListRs& rs);
};
