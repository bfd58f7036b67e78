// Proxy of the QR ticket service: a runtime context that performs one request-response exchange
// per operation over HTTP (SOAP 1.2, SOAP 1.1 answers read too; document/literal; no keep-alive).
// Its messages are those of the QR binding (C++ namespace QRSjtNs, a registry of its own); the
// envelope header and fault are the shared binding's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

// The shared binding first: the QR binding's headers hide the envelope classes from what follows.
#include "soapH.h"

#include "QRSjtNsH.h"

// The endpoint taken when neither the call nor the proxy gives one.
#define QR_TICKET_DEFAULT_ENDPOINT "http://localhost:8280/qrcode/ws/QRCodeServiceManagement"

class QRTicketAGServiceServiceSoapBindingProxy : public soap {
  public:
    // The endpoint used when an operation is given none (null: the default).
    const char* soap_endpoint;

    QRTicketAGServiceServiceSoapBindingProxy();
    // A copy of an existing context, without init.
    QRTicketAGServiceServiceSoapBindingProxy(const struct soap& stSoap);
    virtual ~QRTicketAGServiceServiceSoapBindingProxy();
    QRTicketAGServiceServiceSoapBindingProxy& operator=(const QRTicketAGServiceServiceSoapBindingProxy&) =
        delete;

    // Modes, no endpoint, the service's namespace table (which makes the context SOAP 1.2).
    virtual void QRTicketAGServiceServiceSoapBindingProxy_init(soap_mode imode, soap_mode omode);
    virtual QRTicketAGServiceServiceSoapBindingProxy* copy();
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
    virtual int getQRTicketData(QRSjtNs::ns1__getQRTicketDataRq* pRq, QRSjtNs::ns1__getQRTicketDataRs& rs);
    virtual int getQRTicketData(const char* soap_endpoint_url, const char* soap_action,
                                QRSjtNs::ns1__getQRTicketDataRq* pRq, QRSjtNs::ns1__getQRTicketDataRs& rs);
    virtual int qrStatusUpdateNotice(QRSjtNs::ns1__qrStatusUpdateNoticeRq* pRq,
                                     QRSjtNs::ns1__qrStatusUpdateNoticeRs& rs);
    virtual int qrStatusUpdateNotice(const char* soap_endpoint_url, const char* soap_action,
                                     QRSjtNs::ns1__qrStatusUpdateNoticeRq* pRq,
                                     QRSjtNs::ns1__qrStatusUpdateNoticeRs& rs);
};
