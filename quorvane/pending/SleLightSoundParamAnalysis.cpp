/*
 * Both parses only check that the path is non-null and opens for reading; nothing from the file is
 * kept.
 */
#include "SleLightSoundParamAnalysis.h"

#include <fstream>

CSleLightSoundParamAnalysis g_LightSoundParam;

CSleLightSoundParamAnalysis::~CSleLightSoundParamAnalysis() = default;
bool CSleLightSoundParamAnalysis::ParseLightParam(char* pszPath) { return pszPath && std::ifstream(pszPath).good(); }
bool CSleLightSoundParamAnalysis::ParseSoundParam(char* pszPath) { return pszPath && std::ifstream(pszPath).good(); }
