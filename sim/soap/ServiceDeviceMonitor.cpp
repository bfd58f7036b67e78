// "dm", the device monitor business service in the simulator: path, namespace table, operations
// and default answers, and the service functions that the generated server calls for them.
#include "SoapNamespaces.h"
#include "SoapSimH.h"
#include "SoapSimServices.h"

// The request is never read. Each of this file's four service functions answers only with what
// SoapSimAnswer fills into the response.
int SoapSim::__S2WS__uploadAgFlow(struct soap* soap, S2WS__uploadAgFlowRq*, S2WS__uploadAgFlowRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSim::__S2WS__deviceAGHeartbeat(struct soap* soap, S2WS__deviceAGHeartbeatRq*,
                                       S2WS__deviceAGHeartbeatRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSim::__S2WS__deviceAGAuth(struct soap* soap, S2WS__deviceAGAuthRq*, S2WS__deviceAGAuthRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

int SoapSim::__S2WS__synDeviceStatusList(struct soap* soap, S2WS__synDeviceStatusListRq*,
                                         S2WS__synDeviceStatusListRs& answer) {
    return SoapSimAnswer(soap, &answer);
}

// This table describes the service's path, namespaces and operations. Handle compares a request's
// path with the second string character for character, so clients must use it exactly as written,
// separators included.
const ST_SOAP_SIM_SERVICE& SoapSimServiceDeviceMonitor() {
    static const ST_SOAP_SIM_SERVICE s_service = {
        "dm",
        "/mwsserver/ws//DeviceMonitorBizServiceManagement",
        g_DeviceBizNamespaces,
        {
            {"uploadAgFlow", "S2WS:uploadAgFlow", "S2WS:uploadAgFlowResponse", SoapSim::soap_serve___S2WS__uploadAgFlow,
             SoapSimCheck<SoapSim::S2WS__uploadAgFlowRs>, "respCode=0000"},
            {"deviceAGHeartbeat", "S2WS:deviceAGHeartbeat", "S2WS:deviceAGHeartbeatResponse",
             SoapSim::soap_serve___S2WS__deviceAGHeartbeat, SoapSimCheck<SoapSim::S2WS__deviceAGHeartbeatRs>,
             "respCode=0000"},
            {"deviceAGAuth", "S2WS:deviceAGAuth", "S2WS:deviceAGAuthResponse", SoapSim::soap_serve___S2WS__deviceAGAuth,
             SoapSimCheck<SoapSim::S2WS__deviceAGAuthRs>, "respCode=0000"},
            {"synDeviceStatusList", "S2WS:synDeviceStatusList", "S2WS:synDeviceStatusListResponse",
             SoapSim::soap_serve___S2WS__synDeviceStatusList, SoapSimCheck<SoapSim::S2WS__synDeviceStatusListRs>,
             "respCode=0000"},
        },
    };
    return s_service;
}
