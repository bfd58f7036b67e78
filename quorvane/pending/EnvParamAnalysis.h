// Environment parameters by numeric id (stand-in until the configuration subsystem lands).
#pragma once

#include <map>
#include <mutex>

class CLogOper;

// Ids used as keys of the parameter map; ids not listed here can be stored and read the same way,
// because the map takes any unsigned id.
enum PARAM_ENV_ID {
    SHARE_THREAD_NUM = 34,
    SW_POWER_ON_SYNC_TIME = 41,
    SW_RUN_STRART_SYNC_TIME = 42,
    SW_RUN_END_SYNC_TIME = 43,
    SW_AUTO_SYNC_TIME = 44,
    SW_FORCE_SYNC_TIME = 45,
    SW_MANUAL_SYNC_TIME = 46,
    SW_SYNC_TIME_NOTIFY = 47,
    SW_SYNC_TIME_FAULT = 48,
    PARAM_ENV_TPU_ANTENNAMARK = 89,
    PARAM_ENV_TPU_POLL_DELAY_NUM = 90,
};

class cEnvParamAnalysis {
public:
    cEnvParamAnalysis();
    virtual ~cEnvParamAnalysis();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    int ParseEnvParam();
    int GetEnvParamValue(unsigned int uiId, unsigned int* puiValue);
    void SetEnvParamValue(unsigned int uiId, unsigned int uiValue);
    void Clear();

private:
    // Null until SetLog is called; the destructor does not delete it, and lookups log nothing
    // while it is null.
    CLogOper* m_pLogOper;
    std::mutex m_Mutex;
    std::map<unsigned, unsigned> m_Map;
};

extern cEnvParamAnalysis g_EnvParaAnalysis;
