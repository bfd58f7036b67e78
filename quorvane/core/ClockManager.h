// The process-wide clock manager: holds the objects the clock synchronisation works with. It has no
// operations of its own; the synchronisation itself is the clock-sync object (SyncClockApp.h).
#pragma once

class CLogOper;
class PubOperLog;
class cStanderParamAnalysis;
class cSpecParamAnalysis;
class cErrorCode;

class cClockManager {
public:
    cClockManager(CLogOper* pSleLog, PubOperLog* pOperlog, cStanderParamAnalysis* pStaderPara,
                  cSpecParamAnalysis* pSpecPara, cErrorCode* pErrorCode);
    virtual ~cClockManager();

protected:
    CLogOper* m_SleLog;
    PubOperLog* m_Operlog;
    cStanderParamAnalysis* m_StaderPara;
    cSpecParamAnalysis* m_SpecPara;
    cErrorCode* m_ErrorCode;
};

extern cClockManager g_ClockManager;
