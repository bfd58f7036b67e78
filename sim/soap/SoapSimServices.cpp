#include "SoapSimServices.h"

namespace {

const std::vector<const ST_SOAP_SIM_SERVICE*>& Services() {
    static const std::vector<const ST_SOAP_SIM_SERVICE*> s_services = {
        &SoapSimDeviceMonitor(),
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
