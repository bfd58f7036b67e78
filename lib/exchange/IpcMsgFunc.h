// The inter-process sender of the process: sends a request only to modules the process
// configuration starts.
//
//   IpcMsgFunc g_IpcMsgFunc(g_LogOper, g_SleProcessCfg);    // one process-wide instance
//   VurShmMsgStruct* pAck = nullptr;
//   if (g_IpcMsgFunc.IpcMsgSendEnq(MODULE_SC, MSG_SC_SYNCTIME, iSyncTime, iDiff, 0, 0, 0, 0, 0,
//                                  nullptr, &pAck)) {
//       VurShmFree(&pAck);
//   }
#pragma once

#include "Exchange.h"

class CLogOper;
class SleProcessCfg;

class IpcMsgFunc {
public:
    IpcMsgFunc(CLogOper& log, SleProcessCfg& cfg);
    virtual ~IpcMsgFunc();

    // MsgSendEnq when SleProcessCfg::IsProcStart(mDestModuleId) says the destination process is
    // started; otherwise a debug log line and false, nothing sent.
    bool IpcMsgSendEnq(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2, int iParam3,
                       int iParam4, int iParam5, int iParamDataLength, const char* pszParamData,
                       VurShmMsgStruct** ppStruVurShmMsgAck);

    CLogOper& m_CLogOper;
    SleProcessCfg& m_SleProcessCfg;
};

// The process-wide sender, defined with the process's other objects (the process log and the
// process configuration).
extern IpcMsgFunc g_IpcMsgFunc;
