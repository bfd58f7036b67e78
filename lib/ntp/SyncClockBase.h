// The clock-synchronisation interface of the process and its factory.
//
//   // start-up: the class name comes from the process configuration (interface "CSyncClockBase")
//   pstCSyncClockBase = CSyncClockFactory::Instance().CreateObject(&g_LogOper, szClassName, &g_LogOper,
//       &g_PubOperLog, &g_StanderPara, &g_SpecParam, &g_EnvParaAnalysis, &g_CErrorCode, &g_IpcMsgFunc,
//       &g_cStatusData);
//   pstCSyncClockBase->Init();
//   pstCSyncClockBase->SyncTime(SYNC_TYPE_AUTO);
//
// "CSyncClockBase" (registered here) does nothing: every operation returns 0. The working
// implementation, "CSyncClockApp", lives with the process objects it writes.
#pragma once

#include "ClassFactory.h"

class CLogOper;
class PubSleDb;
class PubOperLog;
class cStanderParamAnalysis;
class cSpecParamAnalysis;
class cEnvParamAnalysis;
class cErrorCode;
class IpcMsgFunc;
class cStatusData;

// Kinds of synchronisation, the argument of SyncTime (5, the manual setting, goes to SetLocalTime).
enum EM_SYNC_TIME_TYPE {
    SYNC_TYPE_POWER_ON = 0,
    SYNC_TYPE_RUN_START = 1,
    SYNC_TYPE_RUN_END = 2,
    SYNC_TYPE_AUTO = 3,
    SYNC_TYPE_FORCE = 4,
    SYNC_TYPE_MANUAL = 5,
};

class CSyncClockBase {
public:
    CSyncClockBase(CLogOper* pSleLog, PubOperLog* pOperlog, cStanderParamAnalysis* pStaderPara,
                   cSpecParamAnalysis* pSpecPara, cEnvParamAnalysis* pEnvParam, cErrorCode* pErrorCode,
                   IpcMsgFunc* pIpcMsgFunc, cStatusData* pStatusData);
    virtual ~CSyncClockBase();

    // Reads the time server and the thresholds. 0.
    virtual int Init();
    // Runs one synchronisation of the kind (EM_SYNC_TIME_TYPE 0 to 4). 0.
    virtual int SyncTime(int iType);
    // Sets the clock to a local time of 14 digits (YYYYMMDDhhmmss). 0.
    virtual int SetLocalTime(const char* pszLocalTime);
    // Measures the offset to the time server (seconds). 0.
    virtual int GetClockDiff(int* piDiff);

protected:
    CLogOper* m_SleLog;
    PubSleDb* m_SleDb;  // not used
    PubOperLog* m_Operlog;
    cStanderParamAnalysis* m_StaderPara;
    cSpecParamAnalysis* m_SpecPara;
    cEnvParamAnalysis* m_EnvParam;
    cErrorCode* m_ErrorCode;
    IpcMsgFunc* m_IpcMsgFunc;
    cStatusData* m_StatusData;
};

// The factory of the interface; creator arguments in this order.
typedef CClassFactory<CSyncClockBase, CLogOper*, PubOperLog*, cStanderParamAnalysis*, cSpecParamAnalysis*,
                      cEnvParamAnalysis*, cErrorCode*, IpcMsgFunc*, cStatusData*>
    CSyncClockFactory;
