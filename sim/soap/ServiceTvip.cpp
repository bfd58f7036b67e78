// "tvip", the TVIP business service in the simulator: path, namespace table (SOAP 1.2; a SOAP 1.1
// request is answered in SOAP 1.1), operations and default answers, and the service functions that
// the generated server calls for them. The items of the code and price lists are scripted as the
// children of their list element ("ticketPriceList=<singleTicketFixedPrice>200</singleTicketFixedPrice>")
// or by a raw answer.
#include "SoapNamespaces.h"
#include "SoapSimH.h"
#include "SoapSimServices.h"

#define QV_TVIP_SERVICE_FUNCTION(OP)                                                              \
    int SoapSim::__TvmBiz__##OP(struct soap* soap, TvmBiz__##OP##Rq*, TvmBiz__##OP##Rs& answer) { \
        return SoapSimAnswer(soap, &answer);                                                      \
    }

QV_TVIP_SERVICE_FUNCTION(generateTicketorder)
QV_TVIP_SERVICE_FUNCTION(orderExeFaultNotify)
QV_TVIP_SERVICE_FUNCTION(notifyOrderStartExe)
QV_TVIP_SERVICE_FUNCTION(equipmentAuth)
QV_TVIP_SERVICE_FUNCTION(getTicketPriceList)
QV_TVIP_SERVICE_FUNCTION(getCityCodeList)
QV_TVIP_SERVICE_FUNCTION(orderExeResultNotify)
QV_TVIP_SERVICE_FUNCTION(getTicketPriceByStation)
QV_TVIP_SERVICE_FUNCTION(getStationCodeList)
QV_TVIP_SERVICE_FUNCTION(fileNotify)
QV_TVIP_SERVICE_FUNCTION(getBuySinlgeTicketMaxNum)
QV_TVIP_SERVICE_FUNCTION(payOrder)
QV_TVIP_SERVICE_FUNCTION(searchPayResult)
QV_TVIP_SERVICE_FUNCTION(equipmentHeartbeat)
QV_TVIP_SERVICE_FUNCTION(getLineCodeList)
QV_TVIP_SERVICE_FUNCTION(outTicketAuth)

#undef QV_TVIP_SERVICE_FUNCTION

// An operation's entry: its name, body and answer elements, server function, field check and
// default script.
// clang-format off
#define QV_TVIP_OPERATION(OP) \
    {#OP, "TvmBiz:" #OP, "TvmBiz:" #OP "Response", soap_serve___TvmBiz__##OP, SoapSimCheck<TvmBiz__##OP##Rs>, \
     "respCode=0000"}
// clang-format on

const ST_SOAP_SIM_SERVICE& SoapSimServiceTvip() {
    using namespace SoapSim;
    static const ST_SOAP_SIM_SERVICE s_service = {
        "tvip",
        "/revavov/ws/TVIPBizServiceManagement",
        g_TvipBizNamespaces,
        {
            QV_TVIP_OPERATION(generateTicketorder),
            QV_TVIP_OPERATION(orderExeFaultNotify),
            QV_TVIP_OPERATION(notifyOrderStartExe),
            QV_TVIP_OPERATION(equipmentAuth),
            QV_TVIP_OPERATION(getTicketPriceList),
            QV_TVIP_OPERATION(getCityCodeList),
            QV_TVIP_OPERATION(orderExeResultNotify),
            QV_TVIP_OPERATION(getTicketPriceByStation),
            QV_TVIP_OPERATION(getStationCodeList),
            QV_TVIP_OPERATION(fileNotify),
            QV_TVIP_OPERATION(getBuySinlgeTicketMaxNum),
            QV_TVIP_OPERATION(payOrder),
            QV_TVIP_OPERATION(searchPayResult),
            QV_TVIP_OPERATION(equipmentHeartbeat),
            QV_TVIP_OPERATION(getLineCodeList),
            QV_TVIP_OPERATION(outTicketAuth),
        },
    };
    return s_service;
}

#undef QV_TVIP_OPERATION
