// Light and sound settings (stand-in until the configuration subsystem lands).
#pragma once

class CSleLightSoundParamAnalysis {
public:
    virtual ~CSleLightSoundParamAnalysis();
    bool ParseLightParam(char* pszPath);
    bool ParseSoundParam(char* pszPath);
};

extern CSleLightSoundParamAnalysis g_LightSoundParam;
