#include "ClockManager.h"

#include "ErrorCode.h"
#include "ProcessGlobals.h"
#include "PubOperLog.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"

cClockManager::cClockManager(CLogOper* pSleLog, PubOperLog* pOperlog, cStanderParamAnalysis* pStaderPara,
                             cSpecParamAnalysis* pSpecPara, cErrorCode* pErrorCode)
    : m_SleLog(pSleLog),
      m_Operlog(pOperlog),
      m_StaderPara(pStaderPara),
      m_SpecPara(pSpecPara),
      m_ErrorCode(pErrorCode) {}

cClockManager::~cClockManager() = default;

// Only the addresses of the other process-wide objects are taken here, so the order in which the
// objects are built does not matter.
cClockManager g_ClockManager(&g_LogOper, &g_PubOperLog, &g_StanderPara, &g_SpecParam, &g_CErrorCode);
