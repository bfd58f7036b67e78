#include "SoapSimServices.h"

// One line each: the service's function (Service<Name>.cpp) and its entry in the list.
const ST_SOAP_SIM_SERVICE& SoapSimServiceDeviceMonitor();  // "dm": device monitor business service, SOAP 1.1
const ST_SOAP_SIM_SERVICE& SoapSimServiceCloudAG();  // "cloudag": cloud AG business service, SOAP 1.2
const ST_SOAP_SIM_SERVICE& SoapSimServiceQR();  // "qr": QR ticket service, SOAP 1.2 (1.1 read as well)
const ST_SOAP_SIM_SERVICE& SoapSimServiceSle();  // "sle": SLE web service, SOAP 1.2 (1.1 read as well)
const ST_SOAP_SIM_SERVICE& SoapSimServiceTvip();  // "tvip": TVIP business service, SOAP 1.2

namespace {

const std::vector<const ST_SOAP_SIM_SERVICE*>& Services() {
    static const std::vector<const ST_SOAP_SIM_SERVICE*> s_services = {
        &SoapSimServiceDeviceMonitor(),
        &SoapSimServiceCloudAG(),
        &SoapSimServiceQR(),
        &SoapSimServiceSle(),
        &SoapSimServiceTvip(),
    };
    return s_services;
}

}  // namespace

const ST_SOAP_SIM_SERVICE* SoapSimFindService(const std::string& strName) {
    for (const ST_SOAP_SIM_SERVICE* p : Services()) {
        if (strName == p->pszName) return p;
    }
    return nullptr;
}

std::vector<std::string> SoapSimServiceNames() {
    std::vector<std::string> v;
    for (const ST_SOAP_SIM_SERVICE* p : Services()) v.emplace_back(p->pszName);
    return v;
}
