// "cloudag", the cloud AG business service in the simulator: path, namespace table (SOAP 1.2; a
// SOAP 1.1 request is answered in SOAP 1.1), operations and default answers, and the service
// functions that the generated server calls for them.
#include "SoapNamespaces.h"
#include "SoapSimH.h"
#include "SoapSimServices.h"

// The request parameter is unnamed and never read; the response depends only on what SoapSimAnswer
// puts into it, and the returned code tells the generated server whether to send it.
int SoapSim::__AgBiz__notifyAGProcessResult(struct soap* soap, AgBiz__notifyAGProcessResultRq*,
                                            AgBiz__notifyAGProcessResultRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSim::__AgBiz__startExeTicketTrade(struct soap* soap, AgBiz__startExeTicketTradeRq*,
                                          AgBiz__startExeTicketTradeRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSim::__AgBiz__deviceAGHeartbeat(struct soap* soap, AgBiz__deviceAGHeartbeatRq*,
                                        AgBiz__deviceAGHeartbeatRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSim::__AgBiz__deviceAGAuth(struct soap* soap, AgBiz__deviceAGAuthRq*, AgBiz__deviceAGAuthRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

// Each operation entry holds its name, request and response element names, generated serve
// function, field check and default script. Handle picks an operation by matching the body's first
// element against the second string. So these names must use a prefix that g_CloudAGBizNamespaces
// defines.
const ST_SOAP_SIM_SERVICE& SoapSimServiceCloudAG() {
    // This function-local static is built once, on the first call, and lives until the program
    // ends, so a caller may keep the returned reference.
    static const ST_SOAP_SIM_SERVICE s_service = {
        "cloudag",
        "/revavov/ws/CloudAGBizServiceManagement",
        g_CloudAGBizNamespaces,
        {
            {"notifyAGProcessResult", "AgBiz:notifyAGProcessResult", "AgBiz:notifyAGProcessResultResponse",
             SoapSim::soap_serve___AgBiz__notifyAGProcessResult, SoapSimCheck<SoapSim::AgBiz__notifyAGProcessResultRs>,
             "respCode=0000"},
            {"startExeTicketTrade", "AgBiz:startExeTicketTrade", "AgBiz:startExeTicketTradeResponse",
             SoapSim::soap_serve___AgBiz__startExeTicketTrade, SoapSimCheck<SoapSim::AgBiz__startExeTicketTradeRs>,
             "respCode=0000"},
            {"deviceAGHeartbeat", "AgBiz:deviceAGHeartbeat", "AgBiz:deviceAGHeartbeatResponse",
             SoapSim::soap_serve___AgBiz__deviceAGHeartbeat, SoapSimCheck<SoapSim::AgBiz__deviceAGHeartbeatRs>,
             "respCode=0000"},
            {"deviceAGAuth", "AgBiz:deviceAGAuth", "AgBiz:deviceAGAuthResponse", SoapSim::soap_serve___AgBiz__deviceAGAuth,
             SoapSimCheck<SoapSim::AgBiz__deviceAGAuthRs>, "respCode=0000"},
        },
    };
    return s_service;
}
