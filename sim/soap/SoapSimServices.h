// The services the SOAP simulator knows: one function per service, each in a file of its own
// (SoapSim<Service>.cpp, with the service functions of the generated server for its operations),
// and one line each in the list of SoapSimServices.cpp.
#pragma once

#include <string>
#include <vector>

#include "SoapSim.h"

// "dm": the device monitor business service (S2WS, SOAP 1.1).
const ST_SOAP_SIM_SERVICE& SoapSimDeviceMonitor();

// The service of that name; null when there is none.
const ST_SOAP_SIM_SERVICE* SoapSimFindService(const std::string& strName);
std::vector<std::string> SoapSimServiceNames();
