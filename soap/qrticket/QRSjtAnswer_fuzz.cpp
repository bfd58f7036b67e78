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

template <class TRs>
void ReadAs(struct soap* s, const std::string& strBytes, const char* pszResponse) {
    const ST_SOAP_OPERATION stOp = {"", pszResponse, "", 2, SOAP_READ_NS_BLIND, QRSjtNs::soap_getindependent};
    soap_begin(s);
    soap_set_version(s, 2);
    {
        CSoapAnswerFeed feed(s, strBytes);
        TRs rs;
        SoapExchangeRecv(s, stOp, rs);
    }
    soap_destroy(s);
    soap_end(s);
}

}  // namespace

// The runtime's report of an id met twice copies a buffer onto itself; that report alone is
// suppressed (SoapRuntimeAsan.supp), every other one stands.
extern "C" const char* __asan_default_options() { return "suppressions=" QV_SOAP_ASAN_SUPPRESSIONS; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    const std::string strBytes(reinterpret_cast<const char*>(pData), iSize);
    struct soap* s = soap_new();
    soap_set_namespaces(s, g_QRSjtNamespaces);
    SoapClientSetup(s, 1, 1, 1);
    ReadAs<QRSjtNs::ns1__getQRTicketDataRs>(s, strBytes, "ns1:getQRTicketDataResponse");
    ReadAs<QRSjtNs::ns1__qrStatusUpdateNoticeRs>(s, strBytes, "ns1:qrStatusUpdateNoticeResponse");
    soap_free(s);
    return 0;
}
