/*
 * Wraps MsgSendEnq with a check against the process configuration: a request goes out only to a
 * started module, and otherwise a debug line is logged.
 */
#include "IpcMsgFunc.h"

#include "LogOper.h"
#include "SleProcessCfg.h"

IpcMsgFunc::IpcMsgFunc(CLogOper& log, SleProcessCfg& cfg) : m_CLogOper(log), m_SleProcessCfg(cfg) {}

IpcMsgFunc::~IpcMsgFunc() {}

bool IpcMsgFunc::IpcMsgSendEnq(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2,
                               int iParam3, int iParam4, int iParam5, int iParamDataLength,
                               const char* pszParamData, VurShmMsgStruct** ppStruVurShmMsgAck) {
    // A negative id is refused before the cast to unsigned, which would turn -1 into a very large
    // id.
    if (mDestModuleId < 0 || !m_SleProcessCfg.IsProcStart(static_cast<unsigned int>(mDestModuleId))) {
        m_CLogOper.LogDebug(0, 0, "[%s] [%d] 目标进程[0x%02x]没有启动，不发送消息[0x%04x]", __FILE__, __LINE__,
                            mDestModuleId, nMsgId);
        return false;
    }
    return MsgSendEnq(mDestModuleId, nMsgId, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5,
                      iParamDataLength, pszParamData, ppStruVurShmMsgAck);
}
