/*
 * Constructs the clock manager by storing the five collaborator pointers as given, with no null
 * check. The defaulted destructor deletes none of them, so they stay owned by the caller.
 */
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

