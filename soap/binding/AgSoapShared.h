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

////////////////////////////////////////////////////////////////////////////////////////////////////
// tempuri: SLE web service (metro order verification, order execution notices, heartbeat)
//
// Wrapped document/literal: each operation's body element holds the request message under a child
// of its own, its answer element the answer message under "<operation>Result". Children are
// qualified. The request and answer bases carry no elements: each message declares the common
// fields itself, first. The messages are declared operation by operation, request before answer:
// that is the order in which reading a base by xsi:type tries the derived types. The service has
// two bindings of the same operations; the second's methods end in "_".

//gsoap tempuri service name: SLEWebServiceSoap
//gsoap tempuri service style: document
//gsoap tempuri service encoding: literal
//gsoap tempuri service namespace: http://tempuri.org/
//gsoap tempuri schema namespace: http://tempuri.org/
//gsoap tempuri schema elementForm: qualified
//gsoap tempuri schema attributeForm: unqualified

class tempuri__ArrayOfString
{ public:
    std::vector<std::string> string 0;
    struct soap* soap;
};

class tempuri__Request
{ public:
    struct soap* soap;
};

class tempuri__Responce
{ public:
    struct soap* soap;
};

// S1_001: order commit.
class tempuri__OrderCommitReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* paymentCode 0;
    std::string* msisdn 0;
    std::string* iccid 0;
    std::string* serviceId 0;
    std::string* paymentVendor 0;
    std::string* pickupStationCode 0;
    std::string* getOffStationCode 0;
    std::string* singleTicketPrice 0;
    std::string* singleTicketNum 0;
    std::string* singleTicketType 0;
};

class tempuri__OrderCommitResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* partnerNo 0;
    std::string* orderNo 0;
    std::string* subject 0;
    std::string* body 0;
    std::string* payType 0;
    std::string* amount 0;
    std::string* account 0;
    std::string* notifyUrl 0;
    std::string* merchantCert 0;
    int timeout 1;
};

// S1_002: payment result query.
class tempuri__QueryPaymentResultReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
};

class tempuri__QueryPaymentResultResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* paymentDate 0;
    std::string* amount 0;
    std::string* paymentAccount 0;
    std::string* paymentResult 0;
    std::string* paymentDesc 0;
};

// S1_003: order execution begins.
class tempuri__OrderExecuteBeginReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
};

class tempuri__OrderExecuteBeginResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
};

// S1_004: order execution result.
class tempuri__OrderExecuteResultReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
    int takeSingleTicketNum 1;
    std::string* takeSingleTicketDate 0;
};

class tempuri__OrderExecuteResultResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
};

// S1_005: order execution fault ("erroCode" as the service spells it).
class tempuri__OrderExecuteFaultReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
    int takeSingleTicketNum 1;
    std::string* faultOccurDate 0;
    std::string* faultSlipSeq 0;
    std::string* erroCode 0;
    std::string* errorMessage 0;
};

class tempuri__OrderExecuteFaultResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
};

// S1_006: ticket verification.
class tempuri__TicketVerificationReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
    std::string* orderToken 0;
};

class tempuri__TicketVerificationResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
    std::string* userMsisdn 0;
    std::string* pickupStationCode 0;
    std::string* getOffStationCode 0;
    std::string* singleTicketPrice 0;
    std::string* singleTicketNum 0;
    std::string* singleTicketType 0;
};

// S1_009: heartbeat.
class tempuri__HeartBeatReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
};

class tempuri__HeartBeatResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
};

// S1_010: metro order verification at entry and exit ("Rerification" as the service spells it).
class tempuri__AGMIOVerificationReq : public tempuri__Request
{ public:
    std::string* reqSysDate 0;
    std::string* operationCode 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::string* channelType 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
    std::string* orderToken 0;
    std::string* entryExitFlag 0;
};

class tempuri__AGMIORerificationResp : public tempuri__Responce
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    tempuri__ArrayOfString* expandAttribute 0;
    std::string* orderNo 0;
    std::string* userMsisdn 0;
    std::string* pickupStationCode 0;
    std::string* getOffStationCode 0;
    std::string* singleTicketPrice 0;
    std::string* singleTicketNum 0;
    std::string* singleTicketType 0;
    std::string* openDoorFlag 0;
    std::string* operationMode 0;
};

// The operations' body elements: the request element and the answer element of each.
class _tempuri__S1_USCORE001
{ public:
    tempuri__OrderCommitReq* orderCommitReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE001Response
{ public:
    tempuri__OrderCommitResp* S1_USCORE001Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE002
{ public:
    tempuri__QueryPaymentResultReq* queryPaymentResultReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE002Response
{ public:
    tempuri__QueryPaymentResultResp* S1_USCORE002Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE003
{ public:
    tempuri__OrderExecuteBeginReq* orderExecuteBeginReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE003Response
{ public:
    tempuri__OrderExecuteBeginResp* S1_USCORE003Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE004
{ public:
    tempuri__OrderExecuteResultReq* orderExecuteResultReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE004Response
{ public:
    tempuri__OrderExecuteResultResp* S1_USCORE004Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE005
{ public:
    tempuri__OrderExecuteFaultReq* orderExecuteFaultReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE005Response
{ public:
    tempuri__OrderExecuteFaultResp* S1_USCORE005Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE006
{ public:
    tempuri__TicketVerificationReq* ticketVerificationReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE006Response
{ public:
    tempuri__TicketVerificationResp* S1_USCORE006Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE009
{ public:
    tempuri__HeartBeatReq* heartBeatReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE009Response
{ public:
    tempuri__HeartBeatResp* S1_USCORE009Result 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE010
{ public:
    tempuri__AGMIOVerificationReq* agmIOVerificationReq 0;
    struct soap* soap;
};

class _tempuri__S1_USCORE010Response
{ public:
    tempuri__AGMIORerificationResp* S1_USCORE010Result 0;
    struct soap* soap;
};

// The first binding.

//gsoap tempuri service method-protocol: S1_USCORE001 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE001 document
//gsoap tempuri service method-encoding: S1_USCORE001 literal
//gsoap tempuri service method-action: S1_USCORE001 http://tempuri.org/S1_001
int __tempuri__S1_USCORE001(_tempuri__S1_USCORE001* tempuri__S1_USCORE001,
                            _tempuri__S1_USCORE001Response& tempuri__S1_USCORE001Response);

//gsoap tempuri service method-protocol: S1_USCORE002 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE002 document
//gsoap tempuri service method-encoding: S1_USCORE002 literal
//gsoap tempuri service method-action: S1_USCORE002 http://tempuri.org/S1_002
int __tempuri__S1_USCORE002(_tempuri__S1_USCORE002* tempuri__S1_USCORE002,
                            _tempuri__S1_USCORE002Response& tempuri__S1_USCORE002Response);

//gsoap tempuri service method-protocol: S1_USCORE003 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE003 document
//gsoap tempuri service method-encoding: S1_USCORE003 literal
//gsoap tempuri service method-action: S1_USCORE003 http://tempuri.org/S1_003
int __tempuri__S1_USCORE003(_tempuri__S1_USCORE003* tempuri__S1_USCORE003,
                            _tempuri__S1_USCORE003Response& tempuri__S1_USCORE003Response);

//gsoap tempuri service method-protocol: S1_USCORE004 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE004 document
//gsoap tempuri service method-encoding: S1_USCORE004 literal
//gsoap tempuri service method-action: S1_USCORE004 http://tempuri.org/S1_004
int __tempuri__S1_USCORE004(_tempuri__S1_USCORE004* tempuri__S1_USCORE004,
                            _tempuri__S1_USCORE004Response& tempuri__S1_USCORE004Response);

//gsoap tempuri service method-protocol: S1_USCORE005 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE005 document
//gsoap tempuri service method-encoding: S1_USCORE005 literal
//gsoap tempuri service method-action: S1_USCORE005 http://tempuri.org/S1_005
int __tempuri__S1_USCORE005(_tempuri__S1_USCORE005* tempuri__S1_USCORE005,
                            _tempuri__S1_USCORE005Response& tempuri__S1_USCORE005Response);

//gsoap tempuri service method-protocol: S1_USCORE006 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE006 document
//gsoap tempuri service method-encoding: S1_USCORE006 literal
//gsoap tempuri service method-action: S1_USCORE006 http://tempuri.org/S1_006
int __tempuri__S1_USCORE006(_tempuri__S1_USCORE006* tempuri__S1_USCORE006,
                            _tempuri__S1_USCORE006Response& tempuri__S1_USCORE006Response);

//gsoap tempuri service method-protocol: S1_USCORE009 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE009 document
//gsoap tempuri service method-encoding: S1_USCORE009 literal
//gsoap tempuri service method-action: S1_USCORE009 http://tempuri.org/S1_009
int __tempuri__S1_USCORE009(_tempuri__S1_USCORE009* tempuri__S1_USCORE009,
                            _tempuri__S1_USCORE009Response& tempuri__S1_USCORE009Response);

//gsoap tempuri service method-protocol: S1_USCORE010 SOAP1.2
//gsoap tempuri service method-style: S1_USCORE010 document
//gsoap tempuri service method-encoding: S1_USCORE010 literal
//gsoap tempuri service method-action: S1_USCORE010 http://tempuri.org/S1_010
int __tempuri__S1_USCORE010(_tempuri__S1_USCORE010* tempuri__S1_USCORE010,
                            _tempuri__S1_USCORE010Response& tempuri__S1_USCORE010Response);

// The second binding: the same body elements, actions and answers.

//gsoap tempuri service method-protocol: S1_USCORE001_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE001_ document
//gsoap tempuri service method-encoding: S1_USCORE001_ literal
//gsoap tempuri service method-action: S1_USCORE001_ http://tempuri.org/S1_001
int __tempuri__S1_USCORE001_(_tempuri__S1_USCORE001* tempuri__S1_USCORE001,
                             _tempuri__S1_USCORE001Response& tempuri__S1_USCORE001Response);

//gsoap tempuri service method-protocol: S1_USCORE002_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE002_ document
//gsoap tempuri service method-encoding: S1_USCORE002_ literal
//gsoap tempuri service method-action: S1_USCORE002_ http://tempuri.org/S1_002
int __tempuri__S1_USCORE002_(_tempuri__S1_USCORE002* tempuri__S1_USCORE002,
                             _tempuri__S1_USCORE002Response& tempuri__S1_USCORE002Response);

//gsoap tempuri service method-protocol: S1_USCORE003_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE003_ document
//gsoap tempuri service method-encoding: S1_USCORE003_ literal
//gsoap tempuri service method-action: S1_USCORE003_ http://tempuri.org/S1_003
int __tempuri__S1_USCORE003_(_tempuri__S1_USCORE003* tempuri__S1_USCORE003,
                             _tempuri__S1_USCORE003Response& tempuri__S1_USCORE003Response);

//gsoap tempuri service method-protocol: S1_USCORE004_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE004_ document
//gsoap tempuri service method-encoding: S1_USCORE004_ literal
//gsoap tempuri service method-action: S1_USCORE004_ http://tempuri.org/S1_004
int __tempuri__S1_USCORE004_(_tempuri__S1_USCORE004* tempuri__S1_USCORE004,
                             _tempuri__S1_USCORE004Response& tempuri__S1_USCORE004Response);

//gsoap tempuri service method-protocol: S1_USCORE005_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE005_ document
//gsoap tempuri service method-encoding: S1_USCORE005_ literal
//gsoap tempuri service method-action: S1_USCORE005_ http://tempuri.org/S1_005
int __tempuri__S1_USCORE005_(_tempuri__S1_USCORE005* tempuri__S1_USCORE005,
                             _tempuri__S1_USCORE005Response& tempuri__S1_USCORE005Response);

//gsoap tempuri service method-protocol: S1_USCORE006_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE006_ document
//gsoap tempuri service method-encoding: S1_USCORE006_ literal
//gsoap tempuri service method-action: S1_USCORE006_ http://tempuri.org/S1_006
int __tempuri__S1_USCORE006_(_tempuri__S1_USCORE006* tempuri__S1_USCORE006,
                             _tempuri__S1_USCORE006Response& tempuri__S1_USCORE006Response);

//gsoap tempuri service method-protocol: S1_USCORE009_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE009_ document
//gsoap tempuri service method-encoding: S1_USCORE009_ literal
//gsoap tempuri service method-action: S1_USCORE009_ http://tempuri.org/S1_009
int __tempuri__S1_USCORE009_(_tempuri__S1_USCORE009* tempuri__S1_USCORE009,
                             _tempuri__S1_USCORE009Response& tempuri__S1_USCORE009Response);

//gsoap tempuri service method-protocol: S1_USCORE010_ SOAP1.2
//gsoap tempuri service method-style: S1_USCORE010_ document
//gsoap tempuri service method-encoding: S1_USCORE010_ literal
//gsoap tempuri service method-action: S1_USCORE010_ http://tempuri.org/S1_010
int __tempuri__S1_USCORE010_(_tempuri__S1_USCORE010* tempuri__S1_USCORE010,
                             _tempuri__S1_USCORE010Response& tempuri__S1_USCORE010Response);

////////////////////////////////////////////////////////////////////////////////////////////////////
// TvmBiz: TVIP business service (single-journey ticket orders and their payment, order execution
// notices, equipment authentication and heartbeat, file notices, purchase limit, line, station and
// city code lists, ticket prices); SOAP 1.2
//
// Children are unqualified and are read by their local names. The messages are declared in the
// order in which reading a base by xsi:type tries the derived types. Names are the service's own,
// misspellings included ("generateTicketorder", "singelTicketPrice", "singlelTicketPrice",
// "getBuySinlgeTicketMaxNum", "singelTicketFixedPricePool"), letter case included ("lineNameZH" beside
// "endStationNameZh"). No int or double of an answer item is required, in strict reading either.

//gsoap TvmBiz service name: TVIPBizServiceServiceSoapBinding
//gsoap TvmBiz service style: document
//gsoap TvmBiz service encoding: literal
//gsoap TvmBiz service namespace: urn:quorvane:tvipbiz
//gsoap TvmBiz schema namespace: urn:quorvane:tvipbiz
//gsoap TvmBiz schema elementForm: unqualified
//gsoap TvmBiz schema attributeForm: unqualified

class TvmBiz__expandAttribute;
class TvmBiz__commFile;
class TvmBiz__lineCode;
class TvmBiz__stationCode;
class TvmBiz__cityCode;
class TvmBiz__singelTicketFixedPricePool;

class TvmBiz__request
{ public:
    std::string* channelType 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::vector<TvmBiz__expandAttribute*> expandAttribute 0;
    std::string* operationCode 0;
    std::string* reqSysDate 0;
    struct soap* soap;
};

class TvmBiz__response
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    std::vector<TvmBiz__expandAttribute*> expandAttribute 0;
    struct soap* soap;
};

class TvmBiz__expandAttribute
{ public:
    std::string* key 0;
    std::string* value 0;
    struct soap* soap;
};

class TvmBiz__commFile
{ public:
    std::string* fileName 0;
    std::string* fileType 0;
    struct soap* soap;
};

class TvmBiz__orderExeFaultNotifyRq : public TvmBiz__request
{ public:
    std::string* orderNo 0;
    int takeSingleTicketNum 0;
    std::string* faultOccurDate 0;
    std::string* faultSlipSeq 0;
    std::string* errorCode 0;
    std::string* errorMessage 0;
};

class TvmBiz__orderExeFaultNotifyRs : public TvmBiz__response
{ public:
};

class TvmBiz__generateTicketorderRq : public TvmBiz__request
{ public:
    std::string* msisdn 0;
    std::string* paymentCode 0;
    std::string* paymentVendor 0;
    std::string* serviceId 0;
    std::string* pickupStationCode 0;
    std::string* getOffStationCode 0;
    int singelTicketPrice 0;
    int singelTicketNum 0;
    std::string* singleTicketType 0;
    std::string* iccid 0;
};

class TvmBiz__generateTicketorderRs : public TvmBiz__response
{ public:
    std::string* partnerNo 0;
    std::string* orderNo 0;
    std::string* subject 0;
    std::string* body 0;
    std::string* payType 0;
    int amount 0;
    std::string* account 0;
    std::string* notifyUrl 0;
    std::string* merchantCert 0;
    int timeout 0;
};

class TvmBiz__notifyOrderStartExeRq : public TvmBiz__request
{ public:
    std::string* orderNo 0;
};

class TvmBiz__notifyOrderStartExeRs : public TvmBiz__response
{ public:
};

class TvmBiz__equipmentAuthRq : public TvmBiz__request
{ public:
};

class TvmBiz__equipmentAuthRs : public TvmBiz__response
{ public:
    std::string* ftpIpAddr 0;
    std::string* ftpUserName 0;
    std::string* ftpUserPwd 0;
    std::string* ntpIpAddr 0;
    int retryCnt 1;
};

class TvmBiz__orderExeResultNotifyRq : public TvmBiz__request
{ public:
    std::string* orderNo 0;
    int takeSingleTicketNum 0;
    std::string* takeSingleTicketDate 0;
};

class TvmBiz__orderExeResultNotifyRs : public TvmBiz__response
{ public:
};

class TvmBiz__fileNotifyRq : public TvmBiz__request
{ public:
    std::vector<TvmBiz__commFile*> fileList 0;
};

class TvmBiz__fileNotifyRs : public TvmBiz__response
{ public:
};

class TvmBiz__getBuySinlgeTicketMaxNumRq : public TvmBiz__request
{ public:
};

class TvmBiz__getBuySinlgeTicketMaxNumRs : public TvmBiz__response
{ public:
    int buySinlgeTicketMaxNum 0;
};

class TvmBiz__payOrderRq : public TvmBiz__request
{ public:
    std::string* orderNo 0;
    std::string* paymentCode 0;
    std::string* paymentVendor 0;
    int amount 0;
};

class TvmBiz__payOrderRs : public TvmBiz__response
{ public:
    std::string* paymentResult 0;
    std::string* paymentDesc 0;
    std::string* orderToken 0;
};

class TvmBiz__searchPayResultRq : public TvmBiz__request
{ public:
    std::string* orderNo 0;
};

class TvmBiz__searchPayResultRs : public TvmBiz__response
{ public:
    std::string* paymentDate 0;
    int amount 0;
    std::string* paymentAccount 0;
    std::string* paymentResult 0;
    std::string* paymentDesc 0;
};

class TvmBiz__equipmentHeartbeatRq : public TvmBiz__request
{ public:
};

class TvmBiz__equipmentHeartbeatRs : public TvmBiz__response
{ public:
};

class TvmBiz__outTicketAuthRq : public TvmBiz__request
{ public:
    std::string* orderNo 0;
    std::string* orderToken 0;
};

class TvmBiz__outTicketAuthRs : public TvmBiz__response
{ public:
    std::string* orderNo 0;
    std::string* userMsisdn 0;
    std::string* pickupStationCode 0;
    std::string* getOffStationCode 0;
    std::string* singlelTicketPrice 0;
    std::string* singleTicketNum 0;
    std::string* singleTicketType 0;
};

// The code list and price answers: their items and messages.

class TvmBiz__lineCode
{ public:
    std::string* bgColor 0;
    std::string* endStationCode 0;
    std::string* endStationNameZh 0;
    std::string* isLoop 0;
    std::string* lineCode 0;
    std::string* lineNameEN 0;
    std::string* lineNameZH 0;
    int openStationCnt 0;
    int orderIndex 0;
    std::string* shortName 0;
    std::string* startStationCode 0;
    std::string* startStationNameZh 0;
    int stationsCnt 0;
    std::string* toAirportYn 0;
    struct soap* soap;
};

class TvmBiz__stationCode
{ public:
    double btnHeight 0;
    double btnOriginX 0;
    double btnOriginY 0;
    double btnWidth 0;
    double dotX 0;
    double dotY 0;
    std::string* lineBgColor 0;
    std::string* lineCode 0;
    std::string* lineShortName 0;
    int orderIndex 0;
    std::string* stationCode 0;
    std::string* stationInitial 0;
    std::string* stationLat 0;
    std::string* stationLong 0;
    std::string* stationNameEN 0;
    std::string* stationNameZH 0;
    std::string* toAirportYn 0;
    std::string* transferYn 0;
    std::string* useYn 0;
    struct soap* soap;
};

class TvmBiz__cityCode
{ public:
    std::string* cityCode 0;
    std::string* cityName 0;
    int linesCnt 0;
    int orderIndex 0;
    struct soap* soap;
};

class TvmBiz__singelTicketFixedPricePool
{ public:
    int singleTicketFixedPrice 0;
    struct soap* soap;
};

class TvmBiz__getLineCodeListRq : public TvmBiz__request
{ public:
};

class TvmBiz__getLineCodeListRs : public TvmBiz__response
{ public:
    std::vector<TvmBiz__lineCode*> lineCodeList 0;
};

class TvmBiz__getStationCodeListRq : public TvmBiz__request
{ public:
    std::string* lineCode 0;
};

class TvmBiz__getStationCodeListRs : public TvmBiz__response
{ public:
    std::vector<TvmBiz__stationCode*> stationCodeList 0;
};

class TvmBiz__getCityCodeListRq : public TvmBiz__request
{ public:
};

class TvmBiz__getCityCodeListRs : public TvmBiz__response
{ public:
    std::vector<TvmBiz__cityCode*> cityCodeList 0;
};

class TvmBiz__getTicketPriceListRq : public TvmBiz__request
{ public:
    std::string* lineCode 0;
};

class TvmBiz__getTicketPriceListRs : public TvmBiz__response
{ public:
    std::vector<TvmBiz__singelTicketFixedPricePool*> ticketPriceList 0;
};

class TvmBiz__getTicketPriceByStationRq : public TvmBiz__request
{ public:
    std::string* startStationCode 0;
    std::string* endStationCode 0;
};

class TvmBiz__getTicketPriceByStationRs : public TvmBiz__response
{ public:
    int ticketPrice 0;
};

// The operations, in the order of the service's binding.

//gsoap TvmBiz service method-protocol: generateTicketorder SOAP1.2
//gsoap TvmBiz service method-style: generateTicketorder document
//gsoap TvmBiz service method-encoding: generateTicketorder literal
//gsoap TvmBiz service method-action: generateTicketorder ""
int __TvmBiz__generateTicketorder(TvmBiz__generateTicketorderRq* TvmBiz__generateTicketorder,
                                  TvmBiz__generateTicketorderRs& TvmBiz__generateTicketorderResponse);

//gsoap TvmBiz service method-protocol: orderExeFaultNotify SOAP1.2
//gsoap TvmBiz service method-style: orderExeFaultNotify document
//gsoap TvmBiz service method-encoding: orderExeFaultNotify literal
//gsoap TvmBiz service method-action: orderExeFaultNotify ""
int __TvmBiz__orderExeFaultNotify(TvmBiz__orderExeFaultNotifyRq* TvmBiz__orderExeFaultNotify,
                                  TvmBiz__orderExeFaultNotifyRs& TvmBiz__orderExeFaultNotifyResponse);

//gsoap TvmBiz service method-protocol: notifyOrderStartExe SOAP1.2
//gsoap TvmBiz service method-style: notifyOrderStartExe document
//gsoap TvmBiz service method-encoding: notifyOrderStartExe literal
//gsoap TvmBiz service method-action: notifyOrderStartExe ""
int __TvmBiz__notifyOrderStartExe(TvmBiz__notifyOrderStartExeRq* TvmBiz__notifyOrderStartExe,
                                  TvmBiz__notifyOrderStartExeRs& TvmBiz__notifyOrderStartExeResponse);

//gsoap TvmBiz service method-protocol: equipmentAuth SOAP1.2
//gsoap TvmBiz service method-style: equipmentAuth document
//gsoap TvmBiz service method-encoding: equipmentAuth literal
//gsoap TvmBiz service method-action: equipmentAuth ""
int __TvmBiz__equipmentAuth(TvmBiz__equipmentAuthRq* TvmBiz__equipmentAuth,
                            TvmBiz__equipmentAuthRs& TvmBiz__equipmentAuthResponse);

//gsoap TvmBiz service method-protocol: getTicketPriceList SOAP1.2
//gsoap TvmBiz service method-style: getTicketPriceList document
//gsoap TvmBiz service method-encoding: getTicketPriceList literal
//gsoap TvmBiz service method-action: getTicketPriceList ""
int __TvmBiz__getTicketPriceList(TvmBiz__getTicketPriceListRq* TvmBiz__getTicketPriceList,
                                 TvmBiz__getTicketPriceListRs& TvmBiz__getTicketPriceListResponse);

//gsoap TvmBiz service method-protocol: getCityCodeList SOAP1.2
//gsoap TvmBiz service method-style: getCityCodeList document
//gsoap TvmBiz service method-encoding: getCityCodeList literal
//gsoap TvmBiz service method-action: getCityCodeList ""
int __TvmBiz__getCityCodeList(TvmBiz__getCityCodeListRq* TvmBiz__getCityCodeList,
                              TvmBiz__getCityCodeListRs& TvmBiz__getCityCodeListResponse);

//gsoap TvmBiz service method-protocol: orderExeResultNotify SOAP1.2
//gsoap TvmBiz service method-style: orderExeResultNotify document
//gsoap TvmBiz service method-encoding: orderExeResultNotify literal
//gsoap TvmBiz service method-action: orderExeResultNotify ""
int __TvmBiz__orderExeResultNotify(TvmBiz__orderExeResultNotifyRq* TvmBiz__orderExeResultNotify,
                                   TvmBiz__orderExeResultNotifyRs& TvmBiz__orderExeResultNotifyResponse);

//gsoap TvmBiz service method-protocol: getTicketPriceByStation SOAP1.2
//gsoap TvmBiz service method-style: getTicketPriceByStation document
//gsoap TvmBiz service method-encoding: getTicketPriceByStation literal
//gsoap TvmBiz service method-action: getTicketPriceByStation ""
int __TvmBiz__getTicketPriceByStation(TvmBiz__getTicketPriceByStationRq* TvmBiz__getTicketPriceByStation,
                                      TvmBiz__getTicketPriceByStationRs& TvmBiz__getTicketPriceByStationResponse);

//gsoap TvmBiz service method-protocol: getStationCodeList SOAP1.2
//gsoap TvmBiz service method-style: getStationCodeList document
//gsoap TvmBiz service method-encoding: getStationCodeList literal
//gsoap TvmBiz service method-action: getStationCodeList ""
int __TvmBiz__getStationCodeList(TvmBiz__getStationCodeListRq* TvmBiz__getStationCodeList,
                                 TvmBiz__getStationCodeListRs& TvmBiz__getStationCodeListResponse);

//gsoap TvmBiz service method-protocol: fileNotify SOAP1.2
//gsoap TvmBiz service method-style: fileNotify document
//gsoap TvmBiz service method-encoding: fileNotify literal
//gsoap TvmBiz service method-action: fileNotify ""
int __TvmBiz__fileNotify(TvmBiz__fileNotifyRq* TvmBiz__fileNotify,
                         TvmBiz__fileNotifyRs& TvmBiz__fileNotifyResponse);

//gsoap TvmBiz service method-protocol: getBuySinlgeTicketMaxNum SOAP1.2
//gsoap TvmBiz service method-style: getBuySinlgeTicketMaxNum document
//gsoap TvmBiz service method-encoding: getBuySinlgeTicketMaxNum literal
//gsoap TvmBiz service method-action: getBuySinlgeTicketMaxNum ""
int __TvmBiz__getBuySinlgeTicketMaxNum(TvmBiz__getBuySinlgeTicketMaxNumRq* TvmBiz__getBuySinlgeTicketMaxNum,
                                       TvmBiz__getBuySinlgeTicketMaxNumRs& TvmBiz__getBuySinlgeTicketMaxNumResponse);

//gsoap TvmBiz service method-protocol: payOrder SOAP1.2
//gsoap TvmBiz service method-style: payOrder document
//gsoap TvmBiz service method-encoding: payOrder literal
//gsoap TvmBiz service method-action: payOrder ""
int __TvmBiz__payOrder(TvmBiz__payOrderRq* TvmBiz__payOrder,
                       TvmBiz__payOrderRs& TvmBiz__payOrderResponse);

//gsoap TvmBiz service method-protocol: searchPayResult SOAP1.2
//gsoap TvmBiz service method-style: searchPayResult document
//gsoap TvmBiz service method-encoding: searchPayResult literal
//gsoap TvmBiz service method-action: searchPayResult ""
int __TvmBiz__searchPayResult(TvmBiz__searchPayResultRq* TvmBiz__searchPayResult,
                              TvmBiz__searchPayResultRs& TvmBiz__searchPayResultResponse);

//gsoap TvmBiz service method-protocol: equipmentHeartbeat SOAP1.2
//gsoap TvmBiz service method-style: equipmentHeartbeat document
//gsoap TvmBiz service method-encoding: equipmentHeartbeat literal
//gsoap TvmBiz service method-action: equipmentHeartbeat ""
int __TvmBiz__equipmentHeartbeat(TvmBiz__equipmentHeartbeatRq* TvmBiz__equipmentHeartbeat,
                                 TvmBiz__equipmentHeartbeatRs& TvmBiz__equipmentHeartbeatResponse);

//gsoap TvmBiz service method-protocol: getLineCodeList SOAP1.2
//gsoap TvmBiz service method-style: getLineCodeList document
//gsoap TvmBiz service method-encoding: getLineCodeList literal
//gsoap TvmBiz service method-action: getLineCodeList ""
int __TvmBiz__getLineCodeList(TvmBiz__getLineCodeListRq* TvmBiz__getLineCodeList,
                              TvmBiz__getLineCodeListRs& TvmBiz__getLineCodeListResponse);

//gsoap TvmBiz service method-protocol: outTicketAuth SOAP1.2
//gsoap TvmBiz service method-style: outTicketAuth document
//gsoap TvmBiz service method-encoding: outTicketAuth literal
//gsoap TvmBiz service method-action: outTicketAuth ""
int __TvmBiz__outTicketAuth(TvmBiz__outTicketAuthRq* TvmBiz__outTicketAuth,
                            TvmBiz__outTicketAuthRs& TvmBiz__outTicketAuthResponse);
