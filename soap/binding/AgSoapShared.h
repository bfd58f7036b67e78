// Interface header of the shared SOAP binding: the message types and operations of the SOAP
// services the gate calls, a section per service prefix, for soapcpp2 (quorvane_soap_binding),
// never for the compiler. One generator run over this file gives one binding with one type registry
// for all its services.
//
// Conventions of every section (the generator writes the code from them):
// - a class per XML type, named prefix__type; members carry the element names as they stand on the
//   wire, in wire order; a derived type's content is its base's members followed by its own;
// - optional strings are std::string* with minimum occurrence 0 (null: the element is left out),
//   ints are plain int (written always; "1" marks an element that only strict reading requires),
//   repeated elements are std::vector of item pointers;
// - a class without a base ends with "struct soap* soap", the context that made or last reset it;
// - document/literal; each section's directives give its namespace, whether children are
//   qualified (schema elementForm), each operation's SOAP action and SOAP version (method-protocol).

#import "stlvector.h"

////////////////////////////////////////////////////////////////////////////////////////////////////
// S2WS: device monitor business service (heartbeat, device status list, passenger flow)

//gsoap S2WS service name: DeviceBizServiceServiceSoapBinding
//gsoap S2WS service style: document
//gsoap S2WS service encoding: literal
//gsoap S2WS service namespace: urn:quorvane:agbiz
//gsoap S2WS schema namespace: urn:quorvane:agbiz
//gsoap S2WS schema elementForm: unqualified
//gsoap S2WS schema attributeForm: unqualified

class S2WS__expandAttribute;
class S2WS__agFlow;
class S2WS__deviceStatus;

class S2WS__request
{ public:
    std::string* channelType 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::vector<S2WS__expandAttribute*> expandAttribute 0;
    std::string* operationCode 0;
    std::string* reqSysDate 0;
    struct soap* soap;
};

class S2WS__response
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    std::vector<S2WS__expandAttribute*> expandAttribute 0;
    struct soap* soap;
};

class S2WS__expandAttribute
{ public:
    std::string* key 0;
    std::string* value 0;
    struct soap* soap;
};

class S2WS__agFlow
{ public:
    std::string* driection 0;
    int flowNum 0;
    std::string* issuerId 0;
    std::string* statiscalDate 0;
    std::string* ticketType 0;
    struct soap* soap;
};

class S2WS__deviceStatus
{ public:
    std::string* statusId 0;
    std::string* statusValue 0;
    struct soap* soap;
};

class S2WS__uploadAgFlowRq : public S2WS__request
{ public:
    std::string* lineCode 0;
    std::string* stationCode 0;
    std::vector<S2WS__agFlow*> agFlowList 0;
};

class S2WS__uploadAgFlowRs : public S2WS__response
{ public:
};

class S2WS__deviceAGHeartbeatRq : public S2WS__request
{ public:
};

class S2WS__deviceAGHeartbeatRs : public S2WS__response
{ public:
};

class S2WS__deviceAGAuthRq : public S2WS__request
{ public:
};

class S2WS__deviceAGAuthRs : public S2WS__response
{ public:
    std::string* ftpIpAddr 0;
    std::string* ftpUserName 0;
    std::string* ftpUserPwd 0;
    std::string* ntpIpAddr 0;
    int retryCnt 1;
};

// Two members named deviceId: the base's (third of the request fields) and this type's own
// (after stationCode); a reader fills the base's with the first that arrives.
class S2WS__synDeviceStatusListRq : public S2WS__request
{ public:
    std::string* lineCode 0;
    std::string* stationCode 0;
    std::string* deviceId 0;
    std::string* deviceStatus 0;
    std::vector<S2WS__deviceStatus*> deviceStatusList 0;
};

class S2WS__synDeviceStatusListRs : public S2WS__response
{ public:
};

//gsoap S2WS service method-protocol: uploadAgFlow SOAP1.1
//gsoap S2WS service method-style: uploadAgFlow document
//gsoap S2WS service method-encoding: uploadAgFlow literal
//gsoap S2WS service method-action: uploadAgFlow ""
int __S2WS__uploadAgFlow(S2WS__uploadAgFlowRq* S2WS__uploadAgFlow,
                         S2WS__uploadAgFlowRs& S2WS__uploadAgFlowResponse);

//gsoap S2WS service method-protocol: deviceAGHeartbeat SOAP1.1
//gsoap S2WS service method-style: deviceAGHeartbeat document
//gsoap S2WS service method-encoding: deviceAGHeartbeat literal
//gsoap S2WS service method-action: deviceAGHeartbeat ""
int __S2WS__deviceAGHeartbeat(S2WS__deviceAGHeartbeatRq* S2WS__deviceAGHeartbeat,
                              S2WS__deviceAGHeartbeatRs& S2WS__deviceAGHeartbeatResponse);

//gsoap S2WS service method-protocol: deviceAGAuth SOAP1.1
//gsoap S2WS service method-style: deviceAGAuth document
//gsoap S2WS service method-encoding: deviceAGAuth literal
//gsoap S2WS service method-action: deviceAGAuth ""
int __S2WS__deviceAGAuth(S2WS__deviceAGAuthRq* S2WS__deviceAGAuth,
                         S2WS__deviceAGAuthRs& S2WS__deviceAGAuthResponse);

//gsoap S2WS service method-protocol: synDeviceStatusList SOAP1.1
//gsoap S2WS service method-style: synDeviceStatusList document
//gsoap S2WS service method-encoding: synDeviceStatusList literal
//gsoap S2WS service method-action: synDeviceStatusList ""
int __S2WS__synDeviceStatusList(S2WS__synDeviceStatusListRq* S2WS__synDeviceStatusList,
                                S2WS__synDeviceStatusListRs& S2WS__synDeviceStatusListResponse);
