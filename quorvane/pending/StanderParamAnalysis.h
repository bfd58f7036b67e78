// Standard parameters by numeric id (stand-in until the configuration subsystem lands).
#pragma once

#include <map>
#include <mutex>

class CLogOper;

enum STANDARD_PARAM {
    MIN_SYN_CLOCK_TIME = 7,
    MIN_SYN_CLOCK_ERROR_TIME = 9,
    AG_MAX_TICKET_RW_ERROR_COUNT = 88,
    AG_WRITE_CARD_WAIT_TIME = 89,
    AG_WRITE_CARD_TRY_COUNT = 90,
    SYSTEM_RUN_BEGIN_TIME = 117,
    SYSTEM_RUN_END_TIME = 118,
    SYSTEM_RUN_TRANSFORM_TIME = 130,
};

// Every method that touches m_Map takes m_Mutex first, so the global instance can be shared
// between threads.
class cStanderParamAnalysis {
public:
    cStanderParamAnalysis();
    virtual ~cStanderParamAnalysis();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    // Ignores the device type and returns 0 without loading anything.
    int ParseStanderParam(int iDeviceType);
    int GetStanderParamValue(unsigned int uiId, unsigned int* puiValue);
    void SetStanderParamValue(unsigned int uiId, unsigned int uiValue);
    void Clear();

private:
    CLogOper* m_pLogOper;
    std::mutex m_Mutex;
    // Maps an id to its value; setting the same id again replaces the earlier value.
    std::map<unsigned, unsigned> m_Map;
};

extern cStanderParamAnalysis g_StanderPara;
