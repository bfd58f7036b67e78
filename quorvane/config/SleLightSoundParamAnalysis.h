// Light and sound settings per card issuer and ticket type, from
// "/data/Afc/Config/SoundLightParam/AfcLightParam.xml" and ".../AfcSoundParam.xml".
//
//   g_LightSoundParam.SetLog(&g_LogOper);
//   g_LightSoundParam.ParseLightParam(path.data());          // false: lookups say "Not Init"
//   unsigned int uiTimes = 0, uiValue = 0;
//   g_LightSoundParam.GetLightParam(issuer, mainType, subType, &uiTimes, &uiValue);
//
//   <xml>
//     <DefaultLightParam Value="1" Times="1"/>               exactly one
//     <TicketLightParam>
//       <LightItem IssuerID="1" TicketMainType="2" TicketSubType="3" Value="1" Times="1"/>
//     </TicketLightParam>
//   </xml>
// (the sound file: DefaultSoundParam, TicketSoundParam, SoundItem). Every attribute is 1 to 9
// decimal digits; an item is keyed IssuerID * 100000 + TicketMainType * 1000 + TicketSubType.
//
// The writers replace the items of a file from a list and save it whole (a failed save leaves the
// old file as it was). Loaded at start-up on the main thread; no lock.
#pragma once

#include <map>
#include <vector>

class CLogOper;

struct _Light_PARAM_ {
    unsigned int uiIssuerId;
    unsigned int uiProductMainType;
    unsigned int uiProductSubType;
    unsigned int uiParamTimes;
    unsigned int uiParamValue;
};

struct _LIGHT_PARAM_LIST_ {
    std::vector<_Light_PARAM_> lightList;
};

struct _SOUND_PARAM_LIST_ {
    std::vector<_Light_PARAM_> soundList;
};

class CSleLightSoundParamAnalysis {
public:
    CSleLightSoundParamAnalysis();
    explicit CSleLightSoundParamAnalysis(CLogOper* cSleParamLog);
    virtual ~CSleLightSoundParamAnalysis();
    void SetLog(CLogOper* pLog) { m_SleParamLog = pLog; }

    // Load one file; true when it held one default element and its last item was complete.
    bool ParseLightParam(char* szAfcLightParamFilePath);
    bool ParseSoundParam(char* szAfcSoundParamFilePath);

    virtual bool GetLightParam(unsigned int uiIssuerId, unsigned int uiProductMainType, unsigned int uiProductSubType,
                               unsigned int* uiLightTimes, unsigned int* uiLightValue);
    virtual bool GetLightDefaultValue(unsigned int* uiLightTimes, unsigned int* uiLightValue);
    virtual bool GetSoundParam(unsigned int uiIssuerId, unsigned int uiProductMainType, unsigned int uiProductSubType,
                               unsigned int* uiSoundTimes, unsigned int* uiSoundValue);
    virtual bool GetSoundDefaultValue(unsigned int* uiSoundTimes, unsigned int* uiSoundValue);
    // Replace the items of the file by the list; true when the file was saved.
    virtual bool SetSoundParamListToFile(_SOUND_PARAM_LIST_ stSoundParamList, char* pAfcSoundParamFilePath);
    virtual bool SetLightParamListToFile(_LIGHT_PARAM_LIST_ stLightParamList, char* pAfcSoundParamFilePath);

    // Leading decimal digits; 0 for a null text.
    unsigned int Myatoi(const char* pszNum);

    // The names of one kind of file (light or sound); used by the shared load, lookup and writer.
    struct ST_KIND;

private:
    bool Parse(const ST_KIND& kind, const char* pszPath, std::map<unsigned int, _Light_PARAM_>& list,
               unsigned int& uiDefaultTimes, unsigned int& uiDefaultValue, bool& bLoaded);
    bool Lookup(const ST_KIND& kind, const std::map<unsigned int, _Light_PARAM_>& list, bool bLoaded,
                unsigned int uiIssuerId, unsigned int uiMainType, unsigned int uiSubType, unsigned int* puiTimes,
                unsigned int* puiValue);
    bool LookupDefault(const ST_KIND& kind, bool bLoaded, unsigned int uiTimes, unsigned int uiValue,
                       unsigned int* puiTimes, unsigned int* puiValue);
    bool WriteList(const ST_KIND& kind, const std::vector<_Light_PARAM_>& list, const char* pszPath);

    CLogOper* m_SleParamLog;
    std::map<unsigned int, _Light_PARAM_> m_LightParamList;
    std::map<unsigned int, _Light_PARAM_> m_SoundParamList;
    unsigned int m_uiLightDefaultTimes;
    unsigned int m_uiSoundDefaultTimes;
    unsigned int m_uiLightDefaultValue;
    unsigned int m_uiSoundDefaultValue;
    bool m_bLightLoaded;
    bool m_bSoundLoaded;
};

extern CSleLightSoundParamAnalysis g_LightSoundParam;
