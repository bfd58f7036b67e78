// Proxy of the TVIP business service: a runtime context that performs one request-response exchange
// per operation over HTTP (SOAP 1.2 requests, SOAP 1.1 answers read too; document/literal; the
// answer's children read by their local names; no keep-alive from the default constructor).
//
//   ITVIPBizServiceServiceSoapBindingProxy proxy;
//   SoapClientSetup(&proxy, 5, 10, 10);
//   TvmBiz__getTicketPriceListRq rq;  TvmBiz__getTicketPriceListRs answer;
//   int iRet = proxy.getTicketPriceList(url, nullptr, &rq, answer);   // url kept for later calls
//   ... answer.ticketPriceList belongs to the proxy until destroy(), reset() or deletion ...
//
// The request message itself is the body element ("TvmBiz:getTicketPriceList", typed
// "TvmBiz:getTicketPriceListRq"); a null request sends an empty body. The virtual operations are
// called through the virtual table by their users, so their order below is part of the interface.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>

#include "soapH.h"

// The endpoint taken when neither the call nor the proxy gives one.
#define TVIP_BIZ_DEFAULT_ENDPOINT "http://localhost:8580/revavov/ws/TVIPBizServiceManagement"

class ITVIPBizServiceServiceSoapBindingProxy : public soap {
  public:
    // The endpoint of every call (null: the default, stored here by the first call). Not owned:
    // the text must outlive its use.
    const char* soap_endpoint;

    // A context without modes, then init(0, 0).
    ITVIPBizServiceServiceSoapBindingProxy();
    // A copy of an existing context, without init; no endpoint.
    ITVIPBizServiceServiceSoapBindingProxy(const struct soap& stSoap);
    virtual ~ITVIPBizServiceServiceSoapBindingProxy();
    ITVIPBizServiceServiceSoapBindingProxy& operator=(const ITVIPBizServiceServiceSoapBindingProxy&) = delete;

    // Input and output modes (the working mode is left alone), no endpoint, the TVIP namespace table.
    virtual void ITVIPBizServiceServiceSoapBindingProxy_init(soap_mode imode, soap_mode omode);
    // A proxy of the same context settings and no endpoint, or null when memory is short.
    virtual ITVIPBizServiceServiceSoapBindingProxy* copy();
    // Releases every object and block read so far; the header and fault go with them.
    virtual void destroy();
    // destroy(), then the context afresh with the runtime's defaults, then init(0, 0).
    virtual void reset();
    virtual void soap_noheader();
    virtual const ::SOAP_ENV__Header* soap_header();
    virtual const ::SOAP_ENV__Fault* soap_fault();
    virtual const char* soap_fault_string();
    virtual const char* soap_fault_detail();
    virtual int soap_close_socket();
    virtual int soap_force_close_socket();
    virtual void soap_print_fault(FILE* fd);
    virtual void soap_stream_fault(std::ostream& os);
    virtual char* soap_sprint_fault(char* buf, size_t len);

    // Each operation: 0, or the runtime's error code (also left in `error`). The full form takes an
    // endpoint (kept for later calls) and a SOAP action (null: ""); the short form calls it with
    // both null. The answer is reset, then filled; what it points to belongs to the proxy.
    virtual int generateTicketorder(TvmBiz__generateTicketorderRq* request,
                                    TvmBiz__generateTicketorderRs& answer);
    virtual int generateTicketorder(const char* endpoint, const char* soap_action,
                                    TvmBiz__generateTicketorderRq* request,
                                    TvmBiz__generateTicketorderRs& answer);
    virtual int orderExeFaultNotify(TvmBiz__orderExeFaultNotifyRq* request,
                                    TvmBiz__orderExeFaultNotifyRs& answer);
    virtual int orderExeFaultNotify(const char* endpoint, const char* soap_action,
                                    TvmBiz__orderExeFaultNotifyRq* request,
                                    TvmBiz__orderExeFaultNotifyRs& answer);
    virtual int notifyOrderStartExe(TvmBiz__notifyOrderStartExeRq* request,
                                    TvmBiz__notifyOrderStartExeRs& answer);
    virtual int notifyOrderStartExe(const char* endpoint, const char* soap_action,
                                    TvmBiz__notifyOrderStartExeRq* request,
                                    TvmBiz__notifyOrderStartExeRs& answer);
    virtual int equipmentAuth(TvmBiz__equipmentAuthRq* request, TvmBiz__equipmentAuthRs& answer);
    virtual int equipmentAuth(const char* endpoint, const char* soap_action, TvmBiz__equipmentAuthRq* request,
                              TvmBiz__equipmentAuthRs& answer);
    virtual int getTicketPriceList(TvmBiz__getTicketPriceListRq* request,
                                   TvmBiz__getTicketPriceListRs& answer);
    virtual int getTicketPriceList(const char* endpoint, const char* soap_action,
                                   TvmBiz__getTicketPriceListRq* request,
                                   TvmBiz__getTicketPriceListRs& answer);
    virtual int getCityCodeList(TvmBiz__getCityCodeListRq* request, TvmBiz__getCityCodeListRs& answer);
    virtual int getCityCodeList(const char* endpoint, const char* soap_action,
                                TvmBiz__getCityCodeListRq* request, TvmBiz__getCityCodeListRs& answer);
    virtual int orderExeResultNotify(TvmBiz__orderExeResultNotifyRq* request,
                                     TvmBiz__orderExeResultNotifyRs& answer);
    virtual int orderExeResultNotify(const char* endpoint, const char* soap_action,
                                     TvmBiz__orderExeResultNotifyRq* request,
                                     TvmBiz__orderExeResultNotifyRs& answer);
    virtual int getTicketPriceByStation(TvmBiz__getTicketPriceByStationRq* request,
                                        TvmBiz__getTicketPriceByStationRs& answer);
    virtual int getTicketPriceByStation(const char* endpoint, const char* soap_action,
                                        TvmBiz__getTicketPriceByStationRq* request,
                                        TvmBiz__getTicketPriceByStationRs& answer);
    virtual int getStationCodeList(TvmBiz__getStationCodeListRq* request,
                                   TvmBiz__getStationCodeListRs& answer);
    virtual int getStationCodeList(const char* endpoint, const char* soap_action,
                                   TvmBiz__getStationCodeListRq* request,
                                   TvmBiz__getStationCodeListRs& answer);
    virtual int fileNotify(TvmBiz__fileNotifyRq* request, TvmBiz__fileNotifyRs& answer);
    virtual int fileNotify(const char* endpoint, const char* soap_action, TvmBiz__fileNotifyRq* request,
                           TvmBiz__fileNotifyRs& answer);
    virtual int getBuySinlgeTicketMaxNum(TvmBiz__getBuySinlgeTicketMaxNumRq* request,
                                         TvmBiz__getBuySinlgeTicketMaxNumRs& answer);
    virtual int getBuySinlgeTicketMaxNum(const char* endpoint, const char* soap_action,
                                         TvmBiz__getBuySinlgeTicketMaxNumRq* request,
                                         TvmBiz__getBuySinlgeTicketMaxNumRs& answer);
    virtual int payOrder(TvmBiz__payOrderRq* request, TvmBiz__payOrderRs& answer);
    virtual int payOrder(const char* endpoint, const char* soap_action, TvmBiz__payOrderRq* request,
                         TvmBiz__payOrderRs& answer);
    virtual int searchPayResult(TvmBiz__searchPayResultRq* request, TvmBiz__searchPayResultRs& answer);
    virtual int searchPayResult(const char* endpoint, const char* soap_action,
                                TvmBiz__searchPayResultRq* request, TvmBiz__searchPayResultRs& answer);
    virtual int equipmentHeartbeat(TvmBiz__equipmentHeartbeatRq* request,
                                   TvmBiz__equipmentHeartbeatRs& answer);
    virtual int equipmentHeartbeat(const char* endpoint, const char* soap_action,
                                   TvmBiz__equipmentHeartbeatRq* request,
                                   TvmBiz__equipmentHeartbeatRs& answer);
    virtual int getLineCodeList(TvmBiz__getLineCodeListRq* request, TvmBiz__getLineCodeListRs& answer);
    virtual int getLineCodeList(const char* endpoint, const char* soap_action,
                                TvmBiz__getLineCodeListRq* request, TvmBiz__getLineCodeListRs& answer);
    virtual int outTicketAuth(TvmBiz__outTicketAuthRq* request, TvmBiz__outTicketAuthRs& answer);
    virtual int outTicketAuth(const char* endpoint, const char* soap_action, TvmBiz__outTicketAuthRq* request,
                              TvmBiz__outTicketAuthRs& answer);
};
