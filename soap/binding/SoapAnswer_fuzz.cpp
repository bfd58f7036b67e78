// Bytes as the HTTP answer of an operation, through the receive half of SoapExchange in both reading
// modes: each answer class of a service reads them under that service's namespace table (S2WS under
// the device monitor one, AgBiz under the cloud AG one), nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SoapAnswerFeed.h"
#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "soapH.h"

namespace {

template <class TRs>
void ReadAs(struct soap* s, const std::string& strBytes, const char* pszResponse, EM_SOAP_READ_MODE eMode,
            int iVersion = 1) {
    const ST_SOAP_OPERATION stOp = {"", pszResponse, "", iVersion, eMode};
    soap_begin(s);
    soap_set_version(s, iVersion);
    {
        CSoapAnswerFeed feed(s, strBytes);
        TRs rs;
        SoapExchangeRecv(s, stOp, rs);
    }
    soap_destroy(s);
    soap_end(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    const std::string strBytes(reinterpret_cast<const char*>(pData), iSize);
    struct soap* s = soap_new();
    soap_set_namespaces(s, g_DeviceBizNamespaces);
    SoapClientSetup(s, 1, 1, 1);
    for (EM_SOAP_READ_MODE eMode : {SOAP_READ_NS_BLIND, SOAP_READ_NS_CHECKED}) {
        ReadAs<S2WS__deviceAGHeartbeatRs>(s, strBytes, "S2WS:deviceAGHeartbeatResponse", eMode);
        ReadAs<S2WS__synDeviceStatusListRs>(s, strBytes, "S2WS:synDeviceStatusListResponse", eMode);
        ReadAs<S2WS__uploadAgFlowRs>(s, strBytes, "S2WS:uploadAgFlowResponse", eMode);
        ReadAs<S2WS__deviceAGAuthRs>(s, strBytes, "S2WS:deviceAGAuthResponse", eMode);
    }
    soap_free(s);

    s = soap_new();
    soap_set_namespaces(s, g_CloudAGBizNamespaces);
    SoapClientSetup(s, 1, 1, 1);
    for (EM_SOAP_READ_MODE eMode : {SOAP_READ_NS_BLIND, SOAP_READ_NS_CHECKED}) {
        ReadAs<AgBiz__notifyAGProcessResultRs>(s, strBytes, "AgBiz:notifyAGProcessResultResponse", eMode, 2);
        ReadAs<AgBiz__startExeTicketTradeRs>(s, strBytes, "AgBiz:startExeTicketTradeResponse", eMode, 2);
        ReadAs<AgBiz__deviceAGHeartbeatRs>(s, strBytes, "AgBiz:deviceAGHeartbeatResponse", eMode, 2);
        ReadAs<AgBiz__deviceAGAuthRs>(s, strBytes, "AgBiz:deviceAGAuthResponse", eMode, 2);
    }
    soap_free(s);
    return 0;
}
