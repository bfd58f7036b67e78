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

////////////////////////////////////////////////////////////////////////////////////////////////////
// AgBiz: cloud AG business service (authentication, heartbeat, ticket trade of an order and its
// processing result); the namespace URI of S2WS, SOAP 1.2

//gsoap AgBiz service name: CloudAGBizServiceServiceSoapBinding
//gsoap AgBiz service style: document
//gsoap AgBiz service encoding: literal
//gsoap AgBiz service namespace: urn:quorvane:agbiz
//gsoap AgBiz schema namespace: urn:quorvane:agbiz
//gsoap AgBiz schema elementForm: unqualified
//gsoap AgBiz schema attributeForm: unqualified

class AgBiz__expandAttribute;

class AgBiz__request
{ public:
    std::string* channelType 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::vector<AgBiz__expandAttribute*> expandAttribute 0;
    std::string* operationCode 0;
    std::string* reqSysDate 0;
    struct soap* soap;
};

class AgBiz__response
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    std::vector<AgBiz__expandAttribute*> expandAttribute 0;
    struct soap* soap;
};

class AgBiz__expandAttribute
{ public:
    std::string* key 0;
    std::string* value 0;
    struct soap* soap;
};

class AgBiz__deviceAGAuthRq : public AgBiz__request
{ public:
};

class AgBiz__deviceAGAuthRs : public AgBiz__response
{ public:
    std::string* ftpIpAddr 0;
    std::string* ftpUserName 0;
    std::string* ftpUserPwd 0;
    std::string* ntpIpAddr 0;
    int retryCnt 1;
};

class AgBiz__deviceAGHeartbeatRq : public AgBiz__request
{ public:
};

class AgBiz__deviceAGHeartbeatRs : public AgBiz__response
{ public:
};

class AgBiz__startExeTicketTradeRq : public AgBiz__request
{ public:
    std::string* orderNo 0;
    std::string* orderToken 0;
    std::string* txnType 0;
};

class AgBiz__startExeTicketTradeRs : public AgBiz__response
{ public:
};

class AgBiz__notifyAGProcessResultRq : public AgBiz__request
{ public:
    std::string* orderNo 0;
    std::string* txnType 0;
    int AGProcessResult 1;
};

class AgBiz__notifyAGProcessResultRs : public AgBiz__response
{ public:
};

//gsoap AgBiz service method-protocol: notifyAGProcessResult SOAP1.2
//gsoap AgBiz service method-style: notifyAGProcessResult document
//gsoap AgBiz service method-encoding: notifyAGProcessResult literal
//gsoap AgBiz service method-action: notifyAGProcessResult ""
int __AgBiz__notifyAGProcessResult(AgBiz__notifyAGProcessResultRq* AgBiz__notifyAGProcessResult,
                                   AgBiz__notifyAGProcessResultRs& AgBiz__notifyAGProcessResultResponse);

//gsoap AgBiz service method-protocol: startExeTicketTrade SOAP1.2
//gsoap AgBiz service method-style: startExeTicketTrade document
//gsoap AgBiz service method-encoding: startExeTicketTrade literal
//gsoap AgBiz service method-action: startExeTicketTrade ""
int __AgBiz__startExeTicketTrade(AgBiz__startExeTicketTradeRq* AgBiz__startExeTicketTrade,
                                 AgBiz__startExeTicketTradeRs& AgBiz__startExeTicketTradeResponse);

//gsoap AgBiz service method-protocol: deviceAGHeartbeat SOAP1.2
//gsoap AgBiz service method-style: deviceAGHeartbeat document
//gsoap AgBiz service method-encoding: deviceAGHeartbeat literal
//gsoap AgBiz service method-action: deviceAGHeartbeat ""
int __AgBiz__deviceAGHeartbeat(AgBiz__deviceAGHeartbeatRq* AgBiz__deviceAGHeartbeat,
                               AgBiz__deviceAGHeartbeatRs& AgBiz__deviceAGHeartbeatResponse);

//gsoap AgBiz service method-protocol: deviceAGAuth SOAP1.2
//gsoap AgBiz service method-style: deviceAGAuth document
//gsoap AgBiz service method-encoding: deviceAGAuth literal
//gsoap AgBiz service method-action: deviceAGAuth ""
int __AgBiz__deviceAGAuth(AgBiz__deviceAGAuthRq* AgBiz__deviceAGAuth,
                          AgBiz__deviceAGAuthRs& AgBiz__deviceAGAuthResponse);
