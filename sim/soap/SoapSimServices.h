// The services the SOAP simulator knows. Each is defined in a file of its own, Service<Name>.cpp
// (its path, operations, default answers and the service functions of the generated server for
// its operations), and listed once in SoapSimServices.cpp.
#pragma once

#include <string>
#include <vector>

#include "SoapSim.h"

// The service of that name ("dm", ...); null when there is none.
const ST_SOAP_SIM_SERVICE* SoapSimFindService(const std::string& strName);
std::vector<std::string> SoapSimServiceNames();
