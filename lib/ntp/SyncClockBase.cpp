/*
 * Defines the do-nothing clock-synchronisation class and registers it with CSyncClockFactory under
 * "CSyncClockBase". The constructor only keeps the eight shared process objects it is given, and
 * each of the four virtual operations returns 0 without acting.
 */
#include "SyncClockBase.h"

// Only pointers are stored; m_SleDb has no argument and stays null.
CSyncClockBase::CSyncClockBase(CLogOper* pSleLog, PubOperLog* pOperlog, cStanderParamAnalysis* pStaderPara,
                               cSpecParamAnalysis* pSpecPara, cEnvParamAnalysis* pEnvParam, cErrorCode* pErrorCode,
                               IpcMsgFunc* pIpcMsgFunc, cStatusData* pStatusData)
    : m_SleLog(pSleLog),
      m_SleDb(nullptr),
      m_Operlog(pOperlog),
      m_StaderPara(pStaderPara),
      m_SpecPara(pSpecPara),
      m_EnvParam(pEnvParam),
      m_ErrorCode(pErrorCode),
      m_IpcMsgFunc(pIpcMsgFunc),
      m_StatusData(pStatusData) {}

CSyncClockBase::~CSyncClockBase() = default;

int CSyncClockBase::Init() { return 0; }
int CSyncClockBase::SyncTime(int) { return 0; }
int CSyncClockBase::SetLocalTime(const char*) { return 0; }
int CSyncClockBase::GetClockDiff(int*) { return 0; }

QV_REGISTER_CLASS(CSyncClockFactory, CSyncClockBase, "CSyncClockBase");
