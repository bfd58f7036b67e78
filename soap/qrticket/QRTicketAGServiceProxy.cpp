/*
 * Implements the QR ticket proxy by handing each method to the shared SoapProxy helpers, with the
 * proxy itself as the runtime context. Construction and reset run init, which installs the QR
 * binding's namespace table and leaves no endpoint set. Each operation passes its descriptor, the
 * request pointer and the answer record to SoapProxyCall, together with the stored endpoint and
 * QR_TICKET_DEFAULT_ENDPOINT. The two descriptors differ only in the names of the request and
 * answer elements.
 */
#include "QRTicketAGServiceProxy.h"

#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapProxyCommon.h"

namespace {

// Every request goes out as SOAP 1.2, also after an answer in SOAP 1.1; children are unqualified.
// What follows an answer element is read by this binding's registry.
const ST_SOAP_OPERATION g_stGetTicket = {"ns1:getQRTicketData", "ns1:getQRTicketDataResponse", "", 2,
                                         SOAP_READ_NS_BLIND,    QRSjtNs::soap_getindependent};
// Same settings as the ticket descriptor above; only the element names differ.
const ST_SOAP_OPERATION g_stStatusNotice = {
    "ns1:qrStatusUpdateNotice", "ns1:qrStatusUpdateNoticeResponse", "", 2,
    SOAP_READ_NS_BLIND,         QRSjtNs::soap_getindependent};

}  // namespace

// Value-initialises the soap base before init, so init starts from a zeroed context with input and
// output modes 0.
QRTicketAGServiceServiceSoapBindingProxy::QRTicketAGServiceServiceSoapBindingProxy()
    : soap(), soap_endpoint(nullptr) {
    QRTicketAGServiceServiceSoapBindingProxy_init(0, 0);
}

// soap_endpoint still starts null here, so operations use QR_TICKET_DEFAULT_ENDPOINT until it is
// set.
QRTicketAGServiceServiceSoapBindingProxy::QRTicketAGServiceServiceSoapBindingProxy(const struct soap& stSoap)
    : soap(stSoap), soap_endpoint(nullptr) {}

QRTicketAGServiceServiceSoapBindingProxy::~QRTicketAGServiceServiceSoapBindingProxy() {
    // destroy() makes the same call, so calling it before destruction leads to SoapProxyDestroy
    // running twice on this context.
    SoapProxyDestroy(this);
}

void QRTicketAGServiceServiceSoapBindingProxy::QRTicketAGServiceServiceSoapBindingProxy_init(
    soap_mode imode, soap_mode omode) {
    SoapProxyInit(this, &soap_endpoint, g_QRSjtNamespaces, imode, omode);
}

QRTicketAGServiceServiceSoapBindingProxy* QRTicketAGServiceServiceSoapBindingProxy::copy() {
    return SoapProxyCopy(this);
}

void QRTicketAGServiceServiceSoapBindingProxy::destroy() { SoapProxyDestroy(this); }

// Init follows the reset so that the namespace table is installed again; the modes go back to 0,
// and modes given to an earlier init are not kept.
void QRTicketAGServiceServiceSoapBindingProxy::reset() {
    SoapProxyReset(this);
    QRTicketAGServiceServiceSoapBindingProxy_init(0, 0);
}

// Only the pointer is cleared; whatever the header pointed to is not released here.
void QRTicketAGServiceServiceSoapBindingProxy::soap_noheader() { header = nullptr; }
::SOAP_ENV__Header* QRTicketAGServiceServiceSoapBindingProxy::soap_header() { return header; }
::SOAP_ENV__Fault* QRTicketAGServiceServiceSoapBindingProxy::soap_fault() { return fault; }
const char* QRTicketAGServiceServiceSoapBindingProxy::soap_fault_string() {
    return SoapProxyFaultString(this);
}
const char* QRTicketAGServiceServiceSoapBindingProxy::soap_fault_detail() {
    return SoapProxyFaultDetail(this);
}
int QRTicketAGServiceServiceSoapBindingProxy::soap_close_socket() { return soap_closesock(this); }
int QRTicketAGServiceServiceSoapBindingProxy::soap_force_close_socket() { return soap_force_closesock(this); }
void QRTicketAGServiceServiceSoapBindingProxy::soap_print_fault(FILE* fd) { ::soap_print_fault(this, fd); }
void QRTicketAGServiceServiceSoapBindingProxy::soap_stream_fault(std::ostream& os) {
    ::soap_stream_fault(this, os);
}
char* QRTicketAGServiceServiceSoapBindingProxy::soap_sprint_fault(char* buf, size_t len) {
    return ::soap_sprint_fault(this, buf, len);
}

int QRTicketAGServiceServiceSoapBindingProxy::getQRTicketData(QRSjtNs::ns1__getQRTicketDataRq* pRq,
                                                              QRSjtNs::ns1__getQRTicketDataRs& rs) {
    // Both nulls go on to the long form, so the stored endpoint or the default is used, along with
    // whatever action SoapProxyCall picks.
    return getQRTicketData(nullptr, nullptr, pRq, rs);
}
int QRTicketAGServiceServiceSoapBindingProxy::getQRTicketData(const char* soap_endpoint_url,
                                                              const char* soap_action,
                                                              QRSjtNs::ns1__getQRTicketDataRq* pRq,
                                                              QRSjtNs::ns1__getQRTicketDataRs& rs) {
    // All three endpoint sources go to SoapProxyCall: the URL passed in, the address of
    // soap_endpoint and the default. Choosing among them is left to SoapProxyCall.
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, QR_TICKET_DEFAULT_ENDPOINT,
                         g_stGetTicket, pRq, rs);
}

int QRTicketAGServiceServiceSoapBindingProxy::qrStatusUpdateNotice(QRSjtNs::ns1__qrStatusUpdateNoticeRq* pRq,
                                                                   QRSjtNs::ns1__qrStatusUpdateNoticeRs& rs) {
    return qrStatusUpdateNotice(nullptr, nullptr, pRq, rs);
}
int QRTicketAGServiceServiceSoapBindingProxy::qrStatusUpdateNotice(const char* soap_endpoint_url,
                                                                   const char* soap_action,
                                                                   QRSjtNs::ns1__qrStatusUpdateNoticeRq* pRq,
                                                                   QRSjtNs::ns1__qrStatusUpdateNoticeRs& rs) {
    // Same path as getQRTicketData; only the descriptor and record types differ.
    return SoapProxyCall(this, &soap_endpoint, soap_endpoint_url, soap_action, QR_TICKET_DEFAULT_ENDPOINT,
                         g_stStatusNotice, pRq, rs);
}
