// Bytes as the HTTP answer of an operation, through the receive half of SoapExchange: each answer class
// of a service reads them under that service's namespace table (S2WS under the device monitor one and
// AgBiz under the cloud AG one, in both reading modes; the SLE answers under the SLE table with
// namespaces checked; the sixteen TvmBiz answers under the TVIP table, in both reading modes); nothing
// crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SoapAnswerFeed.h"
#include "SoapExchange.h"
#include "SoapNamespaces.h"
#include "SoapRuntimeAsan.h"
#include "soapH.h"

namespace {

// Builds an operation naming only the answer element, its envelope version (1 by default) and its
// reading mode, then reads the bytes as that answer into a fresh TRs.
template <class TRs>
void ReadAs(struct soap* s, const std::string& strBytes, const char* pszResponse, EM_SOAP_READ_MODE eMode,
            int iVersion = 1) {
    // The request element and the action stay empty because only the receive half runs.
    // pfnIndependent is left out, so it stays null and the receive half runs the shared binding's
    // soap_getindependent pass.
    const ST_SOAP_OPERATION stOp = {"", pszResponse, "", iVersion, eMode};
    // SoapReadAnswer puts a new feed over its own copy of the bytes at offset 0 and ends with
    // soap_destroy and soap_end, so every read sees the whole input and nothing allocated survives
    // into the next read.
    SoapReadAnswer<TRs>(s, strBytes, stOp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    // The fuzzer's bytes are copied once here; each later read takes its own copy through the
    // feed.
    const std::string strBytes(reinterpret_cast<const char*>(pData), iSize);
    // Each service gets a context of its own, freed before the next one, so one namespace table
    // never governs another service's answers.
    struct soap* s = soap_new();
    soap_set_namespaces(s, g_DeviceBizNamespaces);
    // This sets 1 s time-outs, the SOAP_ANSWER_MAX cap and UTF-8 strings. A context from soap_new
    // has no socket, so the stoppable receive hands every read straight to the feed and never
    // waits.
    SoapClientSetup(s, 1, 1, 1);
    // Blind mode differs from checked only when the first body element matches the answer element.
    // Otherwise both modes read the same way.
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
        // Version 2 is set on the context before each read. The SOAP 1.1 or 1.2 envelope namespace
        // the input carries decides how the runtime parses it.
        ReadAs<AgBiz__notifyAGProcessResultRs>(s, strBytes, "AgBiz:notifyAGProcessResultResponse", eMode, 2);
        ReadAs<AgBiz__startExeTicketTradeRs>(s, strBytes, "AgBiz:startExeTicketTradeResponse", eMode, 2);
        ReadAs<AgBiz__deviceAGHeartbeatRs>(s, strBytes, "AgBiz:deviceAGHeartbeatResponse", eMode, 2);
        ReadAs<AgBiz__deviceAGAuthRs>(s, strBytes, "AgBiz:deviceAGAuthResponse", eMode, 2);
    }
    soap_free(s);
    struct soap* sle = soap_new();
    soap_set_namespaces(sle, g_SleNamespaces);
    SoapClientSetup(sle, 1, 1, 1);
    // The SLE answers are read in the checked mode only.
    const EM_SOAP_READ_MODE C = SOAP_READ_NS_CHECKED;
    ReadAs<_tempuri__S1_USCORE001Response>(sle, strBytes, "tempuri:S1_001Response", C, 2);
    ReadAs<_tempuri__S1_USCORE002Response>(sle, strBytes, "tempuri:S1_002Response", C, 2);
    ReadAs<_tempuri__S1_USCORE003Response>(sle, strBytes, "tempuri:S1_003Response", C, 2);
    ReadAs<_tempuri__S1_USCORE004Response>(sle, strBytes, "tempuri:S1_004Response", C, 2);
    ReadAs<_tempuri__S1_USCORE005Response>(sle, strBytes, "tempuri:S1_005Response", C, 2);
    ReadAs<_tempuri__S1_USCORE006Response>(sle, strBytes, "tempuri:S1_006Response", C, 2);
    ReadAs<_tempuri__S1_USCORE009Response>(sle, strBytes, "tempuri:S1_009Response", C, 2);
    ReadAs<_tempuri__S1_USCORE010Response>(sle, strBytes, "tempuri:S1_010Response", C, 2);
    soap_free(sle);
    struct soap* tvip = soap_new();
    soap_set_namespaces(tvip, g_TvipBizNamespaces);
    SoapClientSetup(tvip, 1, 1, 1);
    for (EM_SOAP_READ_MODE eMode : {SOAP_READ_NS_BLIND, SOAP_READ_NS_CHECKED}) {
        ReadAs<TvmBiz__generateTicketorderRs>(tvip, strBytes, "TvmBiz:generateTicketorderResponse", eMode, 2);
        ReadAs<TvmBiz__orderExeFaultNotifyRs>(tvip, strBytes, "TvmBiz:orderExeFaultNotifyResponse", eMode, 2);
        ReadAs<TvmBiz__notifyOrderStartExeRs>(tvip, strBytes, "TvmBiz:notifyOrderStartExeResponse", eMode, 2);
        ReadAs<TvmBiz__equipmentAuthRs>(tvip, strBytes, "TvmBiz:equipmentAuthResponse", eMode, 2);
        ReadAs<TvmBiz__getTicketPriceListRs>(tvip, strBytes, "TvmBiz:getTicketPriceListResponse", eMode, 2);
        ReadAs<TvmBiz__getCityCodeListRs>(tvip, strBytes, "TvmBiz:getCityCodeListResponse", eMode, 2);
        ReadAs<TvmBiz__orderExeResultNotifyRs>(tvip, strBytes, "TvmBiz:orderExeResultNotifyResponse", eMode,
                                               2);
        ReadAs<TvmBiz__getTicketPriceByStationRs>(tvip, strBytes, "TvmBiz:getTicketPriceByStationResponse",
                                                  eMode, 2);
        ReadAs<TvmBiz__getStationCodeListRs>(tvip, strBytes, "TvmBiz:getStationCodeListResponse", eMode, 2);
        ReadAs<TvmBiz__fileNotifyRs>(tvip, strBytes, "TvmBiz:fileNotifyResponse", eMode, 2);
        ReadAs<TvmBiz__getBuySinlgeTicketMaxNumRs>(tvip, strBytes, "TvmBiz:getBuySinlgeTicketMaxNumResponse",
                                                   eMode, 2);
        ReadAs<TvmBiz__payOrderRs>(tvip, strBytes, "TvmBiz:payOrderResponse", eMode, 2);
        ReadAs<TvmBiz__searchPayResultRs>(tvip, strBytes, "TvmBiz:searchPayResultResponse", eMode, 2);
        ReadAs<TvmBiz__equipmentHeartbeatRs>(tvip, strBytes, "TvmBiz:equipmentHeartbeatResponse", eMode, 2);
        ReadAs<TvmBiz__getLineCodeListRs>(tvip, strBytes, "TvmBiz:getLineCodeListResponse", eMode, 2);
        ReadAs<TvmBiz__outTicketAuthRs>(tvip, strBytes, "TvmBiz:outTicketAuthResponse", eMode, 2);
    }
    soap_free(tvip);
    // Every read's result is discarded, so input that fails to parse is not a failure here. Only a
    // crash or a sanitizer report counts.
    return 0;
}
