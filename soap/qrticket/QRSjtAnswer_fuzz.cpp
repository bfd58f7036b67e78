// Bytes as the HTTP answer of a QR ticket service operation, through the receive half of
// SoapExchange: both answer classes of the QR binding read them under the QR namespace table, as
// the proxy reads them (namespace-blind, the QR binding's independent pass); nothing crashes or
// leaks, and whatever the reading made is freed by the QR binding's registry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QRTicketAGServiceProxy.h"
#include "SoapAnswerFeed.h"
#include "SoapExchange.h"
#include "SoapNamespaces.h"

namespace {

// As the proxy reads: SOAP 1.2 first, children namespace-blind, the QR binding's independent pass.
const ST_SOAP_OPERATION g_stGetTicket = {
    "", "ns1:getQRTicketDataResponse", "", 2, SOAP_READ_NS_BLIND, QRSjtNs::soap_getindependent};
const ST_SOAP_OPERATION g_stStatusNotice = {
    "", "ns1:qrStatusUpdateNoticeResponse", "", 2, SOAP_READ_NS_BLIND, QRSjtNs::soap_getindependent};

}  // namespace

// The runtime's report of an id met twice copies a buffer onto itself; that report alone is
// suppressed (SoapRuntimeAsan.supp), every other one stands.
extern "C" const char* __asan_default_options() { return "suppressions=" QV_SOAP_ASAN_SUPPRESSIONS; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    const std::string strBytes(reinterpret_cast<const char*>(pData), iSize);
    struct soap* s = soap_new();
    soap_set_namespaces(s, g_QRSjtNamespaces);
    SoapClientSetup(s, 1, 1, 1);
    SoapReadAnswer<QRSjtNs::ns1__getQRTicketDataRs>(s, strBytes, g_stGetTicket);
    SoapReadAnswer<QRSjtNs::ns1__qrStatusUpdateNoticeRs>(s, strBytes, g_stStatusNotice);
    soap_free(s);
    return 0;
}
