// The gate's four codes as the cloud and QR objects keep them: station (device parameter 2), line (3),
// device (1) and city (202), each in a 64-byte text. A code the store does not hold leaves its text as
// it was; a long one is cut to the buffer.
#pragma once

#include "SpecParamAnalysis.h"

inline void ReadGateCodes(cSpecParamAnalysis& spec, char (&szStation)[64], char (&szLine)[64], char (&szDevice)[64],
                          char (&szCity)[64]) {
    spec.GetSpecParamValue(STATION_CODE, szStation, sizeof szStation);
    spec.GetSpecParamValue(LINE_CODE, szLine, sizeof szLine);
    spec.GetSpecParamValue(DEVICE_CODE, szDevice, sizeof szDevice);
    spec.GetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, szCity, sizeof szCity);
}
