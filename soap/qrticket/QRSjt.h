// Interface header of the QR ticket service binding, for soapcpp2 (quorvane_soap_binding with its own
// C++ namespace), never for the compiler. The binding has its own type registry beside the shared
// one of AgSoapShared.h; the envelope (header and fault) functions are the shared binding's.
//
// Conventions as in AgSoapShared.h: a class per XML type named ns1__type, members carrying the
// element names in wire order, a derived type's content its base's members followed by its own;
// optional strings std::string* with minimum occurrence 0 (null: left out), repeated elements a
// std::vector of item pointers, a class without a base ending with "struct soap* soap";
// document/literal, children unqualified, SOAP action "" and SOAP 1.2 for both operations.

#import "stlvector.h"

//gsoap ns1 service name: QRTicketAGServiceServiceSoapBinding
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal
//gsoap ns1 service namespace: urn:quorvane:agbiz
//gsoap ns1 schema namespace: urn:quorvane:agbiz
//gsoap ns1 schema elementForm: unqualified
//gsoap ns1 schema attributeForm: unqualified

class ns1__expandAttribute;

class ns1__request
{ public:
    std::string* channelType 0;
    std::string* cityCode 0;
    std::string* deviceId 0;
    std::vector<ns1__expandAttribute*> expandAttribute 0;
    std::string* operationCode 0;
    std::string* reqSysDate 0;
    struct soap* soap;
};

class ns1__response
{ public:
    std::string* respCode 0;
    std::string* respCodeMemo 0;
    std::vector<ns1__expandAttribute*> expandAttribute 0;
    struct soap* soap;
};

class ns1__expandAttribute
{ public:
    std::string* key 0;
    std::string* value 0;
    struct soap* soap;
};

class ns1__getQRTicketDataRq : public ns1__request
{ public:
    std::string* id 0;
};

class ns1__getQRTicketDataRs : public ns1__response
{ public:
    std::string* sjtPhysicalNum 0;
    std::string* sjtLogicalNum 0;
    std::string* sjtIssueAuthInfo 0;
    std::string* sjtIssueDate 0;
    std::string* sjtSaleNumber 0;
    std::string* reverse 0;
    std::string* sjtStatus 0;
};

// trxAmount is always written and never required on input, in strict reading neither.
class ns1__qrStatusUpdateNoticeRq : public ns1__request
{ public:
    std::string* id 0;
    std::string* sjtStatus 0;
    std::string* handleDateTimes 0;
    std::string* trxType 0;
    int trxAmount 0;
};

class ns1__qrStatusUpdateNoticeRs : public ns1__response
{ public:
};

//gsoap ns1 service method-protocol: getQRTicketData SOAP1.2
//gsoap ns1 service method-style: getQRTicketData document
//gsoap ns1 service method-encoding: getQRTicketData literal
//gsoap ns1 service method-action: getQRTicketData ""
int __ns1__getQRTicketData(ns1__getQRTicketDataRq* ns1__getQRTicketData,
                           ns1__getQRTicketDataRs& ns1__getQRTicketDataResponse);

//gsoap ns1 service method-protocol: qrStatusUpdateNotice SOAP1.2
//gsoap ns1 service method-style: qrStatusUpdateNotice document
//gsoap ns1 service method-encoding: qrStatusUpdateNotice literal
//gsoap ns1 service method-action: qrStatusUpdateNotice ""
int __ns1__qrStatusUpdateNotice(ns1__qrStatusUpdateNoticeRq* ns1__qrStatusUpdateNotice,
                                ns1__qrStatusUpdateNoticeRs& ns1__qrStatusUpdateNoticeResponse);
