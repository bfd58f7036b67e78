/*
 * Routes each request from the communication process to a handler picked from a fixed table of
 * command codes, then frees it. Handlers take one of three paths: they answer at once, they post
 * an internal message with PostToBiz and answer by whether it was queued, or they relay to another
 * process with MsgSendEnq, wait for its answer and map it to 0 or -2. They share the link state in
 * g_SlePublicStatus.ConnectState and the CONNECT_STATE, RUN_STATE and SERVICE_STATE values of
 * g_cStatusData. ConnectState and OnRunEndFinish answer before their work, so the requester gets
 * its answer even when the peer they then notify stays silent.
 */
#include "SleCommBiz.h"

#include "Exchange.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "ProcessGlobals.h"
#include "RunControl.h"
#include "SleBizCommon.h"
#include "StatusData.h"

using slebiz::AnswerCode;
using slebiz::PostToBiz;

namespace {

// A handler gets the request, answers it when its command is answered, and returns the answer
// code, which ExecuteCMD ignores.
typedef int (cSleCommBiz::*CommHandler)(VurShmMsgStruct*);

// One row of the dispatch table: a command code, the name logged when it arrives, and its handler;
// a null handler means the command is only answered 0.
struct ST_COMM_CMD {
    int iCmd;
    const char* pszName;
    CommHandler pHandler;
};

// Searched from the top for every request, so a code listed twice would only ever reach its first
// row; a code missing here is answered as unknown.
const ST_COMM_CMD kCommands[] = {
    {MSG_MODULE_INITIALIZE_DONE, "MSG_MODULE_INITIALIZE_DONE", &cSleCommBiz::CommInitDone},
    {MSG_MODULE_PARAM_UPDATE_END, "MSG_MODULE_PARAM_UPDATE_END", &cSleCommBiz::OnScUpdateEnd},
    {MSG_SC_SYNCPARA, "MSG_SC_SYNCPARA", &cSleCommBiz::OnCyncPara},
    {MSG_SC_24_HOURS_RUNING_STATUS, "MSG_SC_24_HOURS_RUNING_STATUS", &cSleCommBiz::OnCore24HoursRuningSetup},
    {MSG_SC_SERVICE_STATUS, "MSG_SC_SERVICE_STATUS", &cSleCommBiz::OnServerStatus},
    {MSG_IPC_SOFTWARE_UPDATE_NOTIFY, "MSG_IPC_SOFTWARE_UPDATE_NOTIFY", nullptr},
    {MSG_CORE_FORCE_EXIT_LOGIN, "MSG_CORE_FORCE_EXIT_LOGIN", &cSleCommBiz::ForceExitLogin},
    {MSG_CORE_CONNECT_STATE, "MSG_CORE_CONNECT_STATE", &cSleCommBiz::ConnectState},
    {MSG_CORE_CERTIFICATE, "MSG_CORE_CERTIFICATE", &cSleCommBiz::OnCertificate},
    {MSG_CORE_VERSION_REVERSE, "MSG_CORE_VERSION_REVERSE", &cSleCommBiz::OnVersionReverse},
    {MSG_CORE_RUN_MODE_CTRL_CMD, "MSG_CORE_RUN_MODE_CTRL_CMD", &cSleCommBiz::OnRunModeCtrlCmd},
    {MSG_CORE_SEARCH_RUN_STATUS, "MSG_CORE_SEARCH_RUN_STATUS", &cSleCommBiz::OnSearchRunStatus},
    {MSG_CORE_SYNCTIME, "MSG_CORE_SYNCTIME", &cSleCommBiz::OnCommSyncTime},
    {MSG_CORE_RUN_CONTROL, "MSG_CORE_RUN_CONTROL", &cSleCommBiz::OnRunControl},
    {MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD, "MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD",
     &cSleCommBiz::OnRunModeCtrlCmdNotify},
    {MSG_SC_RUN_END_DONE, "MSG_SC_RUN_END_DONE", &cSleCommBiz::OnRunEndFinish},
    {MSG_CORE_HEATER_SET, "MSG_CORE_HEATER_SET", &cSleCommBiz::OnSetHeaterParam},
    {MSG_CORE_SEARCH_HEATER_STATUS, "MSG_CORE_SEARCH_HEATER_STATUS", &cSleCommBiz::OnSearchHeaterStatus},
};

}  // namespace

// Starts on the process log, so m_pLogOper is set before any request arrives.
cSleCommBiz::cSleCommBiz() : m_pLogOper(&g_LogOper) {}
cSleCommBiz::~cSleCommBiz() = default;

// A null argument falls back to g_LogOper, which keeps m_pLogOper usable by every handler.
void cSleCommBiz::SetLog(CLogOper* pLog) { m_pLogOper = pLog ? pLog : &g_LogOper; }

int cSleCommBiz::ExecuteCMD(VurShmMsgStruct* pMsg) {
    // DropMalformed gets the request's address and, for a null request or a payload length the
    // message does not carry, logs the given text and frees it; nothing is answered and the result
    // is 0.
    if (slebiz::DropMalformed(&pMsg, *m_pLogOper, "处理通信单元业务失败")) return 0;

    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    m_pLogOper->LogError(0, 0, "[%s][%d]cSleCommBiz ExecuteCMD Msg begin 0x%02X ", __FILE__, __LINE__,
                         proc.iCmd);
    const ST_COMM_CMD* pCommand = nullptr;
    // Linear search; the first row whose code matches wins.
    for (const ST_COMM_CMD& c : kCommands) {
        if (c.iCmd == proc.iCmd) {
            pCommand = &c;
            break;
        }
    }
    if (pCommand != nullptr) {
        m_pLogOper->LogInfo(0, 0, "[%s][%d]收到通信消息 %s", __FILE__, __LINE__, pCommand->pszName);
        // The handler's return code is not used: its answer, if any, was written inside it, and
        // ExecuteCMD reports 1 either way.
        if (pCommand->pHandler != nullptr)
            (this->*(pCommand->pHandler))(pMsg);
        else
            AnswerCode(pMsg, IPCMSG_OK);
    } else {
        // Answered -1, with the command code, its six parameters and its payload length logged.
        slebiz::AnswerUnknown(pMsg, *m_pLogOper);
    }
    // Freed here on every handled path, so handlers must neither free the request nor keep its
    // pointer past their return.
    VurShmFree(&pMsg);
    return 1;
}

// Marks the communication module's start-up done and resets the kept and published link state to
// interrupted, so its next report of a normal link counts as a change that the maintenance process
// hears of.
int cSleCommBiz::CommInitDone(VurShmMsgStruct* pMsg) {
    g_stAgStatus.stModule.bCommInitDone = true;
    g_SlePublicStatus.ConnectState = CONNECT_STATE_COMM_INTERRUPT;
    g_cStatusData.SetStValue(CONNECT_STATE, CONNECT_STATE_COMM_INTERRUPT);
    AnswerCode(pMsg, IPCMSG_OK);
    return IPCMSG_OK;
}

// Parameter update end, certificate and heater setting are acknowledged with 0 and carry no
// further work.
int cSleCommBiz::OnScUpdateEnd(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_OK);
    return IPCMSG_OK;
}

int cSleCommBiz::OnCertificate(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_OK);
    return IPCMSG_OK;
}

int cSleCommBiz::OnSetHeaterParam(VurShmMsgStruct* pMsg) {
    AnswerCode(pMsg, IPCMSG_OK);
    return IPCMSG_OK;
}

// The queries of run status and heater status are never answered.
int cSleCommBiz::OnSearchRunStatus(VurShmMsgStruct*) { return IPCMSG_OK; }
int cSleCommBiz::OnSearchHeaterStatus(VurShmMsgStruct*) { return IPCMSG_OK; }

// Sends a request to the boot process and waits; 0 when it answered 0, otherwise -2.
int cSleCommBiz::RelayToBoot(VurShmMsgStruct* pMsg, int iBootCmd, const char* pszName) {
    VurShmMsgStruct* pAck = nullptr;
    // Blocks the calling thread until the boot process answers or the wait runs out; bAnswered is
    // false when no answer arrived.
    const bool bAnswered = MsgSendEnq(MODULE_BOOT, iBootCmd, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck);
    // Starts as -2 so that only an answer of exactly 0 becomes 0: no answer, a missing answer
    // message, or any other code from the boot process, such as -2 or 5, all answer -2.
    int iCode = IPCMSG_EXECUTE_ERROR;
    if (!bAnswered) {
        m_pLogOper->LogError(0, 0, "[%s][%d]发送%s到Boot模块无应答", __FILE__, __LINE__, pszName);
    } else if (pAck != nullptr && pAck->stProcMsg.iParam0 == IPCMSG_OK) {
        iCode = IPCMSG_OK;
    } else {
        m_pLogOper->LogError(0, 0, "[%s][%d]Boot模块处理%s失败, 应答码=[%d]", __FILE__, __LINE__, pszName,
                             pAck ? pAck->stProcMsg.iParam0 : 0);
    }
    // The boot answer is released on every path before the original request is answered.
    VurShmFree(&pAck);
    AnswerCode(pMsg, iCode);
    return iCode;
}

int cSleCommBiz::OnCyncPara(VurShmMsgStruct* pMsg) {
    // A nonzero iParam0 reports that the communication module's own synchronisation failed; the
    // request is still answered 0 and the boot process is not asked to update.
    if (pMsg->stProcMsg.iParam0 != 0) {
        m_pLogOper->LogInfo(0, 0, "[%s][%d]通信模块参数同步失败 iParam0=[%d], 不通知Boot模块", __FILE__,
                            __LINE__, pMsg->stProcMsg.iParam0);
        AnswerCode(pMsg, IPCMSG_OK);
        return IPCMSG_OK;
    }
    return RelayToBoot(pMsg, MSG_BOOT_UPDATE, "MSG_BOOT_UPDATE");
}

int cSleCommBiz::OnVersionReverse(VurShmMsgStruct* pMsg) {
    return RelayToBoot(pMsg, MSG_BOOT_VERSION_REVERSE, "MSG_BOOT_VERSION_REVERSE");
}

int cSleCommBiz::OnCore24HoursRuningSetup(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    // Only 0 (off) or 1 (on) is accepted; 2, for example, is answered -1 and nothing is posted.
    if (proc.iParam0 != 0 && proc.iParam0 != 1) {
        m_pLogOper->LogDebug(0, 0, "[%s] [%d]参数错误 iParam0=[%d]", __FILE__, __LINE__, proc.iParam0);
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return IPCMSG_FORMAT_ERROR;
    }
    // All six parameters go to the internal queue unchanged; a failed post answers -2.
    if (PostToBiz(HOURS_24_SETUP, proc.iParam0, proc.iParam1, proc.iParam2, proc.iParam3, proc.iParam4,
                  proc.iParam5) != 0) {
        m_pLogOper->LogError(0, 0, "[%s][%d]24小时运营设置发送到内部队列失败", __FILE__, __LINE__);
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
        return IPCMSG_EXECUTE_ERROR;
    }
    // The answer carries the code, then RUN_24_HOURS_STATE and the accepted value: a request {1,
    // ...} gets {0, RUN_24_HOURS_STATE, 1}.
    AnswerCode(pMsg, IPCMSG_OK, RUN_24_HOURS_STATE, proc.iParam0);
    return IPCMSG_OK;
}

int cSleCommBiz::OnServerStatus(VurShmMsgStruct* pMsg) {
    const int iState = pMsg->stProcMsg.iParam0;
    // States 0 to 7 are accepted; 8 or -1 answer -1 and leave SERVICE_STATE as it was, so the cast
    // to short below never truncates.
    if (iState < 0 || iState > 7) {
        m_pLogOper->LogError(0, 0, "[%s][%d]服务状态参数错误 iParam0=[%d]", __FILE__, __LINE__, iState);
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return IPCMSG_FORMAT_ERROR;
    }
    {
        // Not in the middle of a mode calculation on another thread.
        const auto hold = CModeManage::Hold();
        g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(iState));
    }
    // The hold ended with the block above, so it is not kept while the answer is written.
    AnswerCode(pMsg, IPCMSG_OK);
    return IPCMSG_OK;
}

int cSleCommBiz::ForceExitLogin(VurShmMsgStruct* pMsg) {
    VurShmMsgStruct* pAck = nullptr;
    // Same waiting and answer mapping as RelayToBoot, but addressed to the maintenance process and
    // passing the request's iParam0 on: 7 in, 7 relayed.
    const bool bAnswered = MsgSendEnq(MODULE_OPERATOR, MSG_CORE_FORCE_EXIT_LOGIN, pMsg->stProcMsg.iParam0, 0,
                                      0, 0, 0, 0, 0, nullptr, &pAck);
    int iCode = IPCMSG_EXECUTE_ERROR;
    if (!bAnswered) {
        // bAnswered is always false in this branch, so the logged value is 0.
        m_pLogOper->LogError(0, 0, "[%s][%d]维修面板强制登出返回消息错误: [ %d ]", __FILE__, __LINE__,
                             static_cast<int>(bAnswered));
    } else if (pAck != nullptr && pAck->stProcMsg.iParam0 == IPCMSG_OK) {
        iCode = IPCMSG_OK;
    } else {
        m_pLogOper->LogError(0, 0, "[%s][%d]维修面板强制登出失败", __FILE__, __LINE__);
    }
    VurShmFree(&pAck);
    // AnswerCode reports whether an answer was written; only the log uses it.
    const bool bWritten = AnswerCode(pMsg, iCode);
    m_pLogOper->LogInfo(0, 0, "[%s][%d]强制登出应答通信模块%s", __FILE__, __LINE__,
                        bWritten ? "成功" : "失败");
    return iCode;
}

int cSleCommBiz::ConnectState(VurShmMsgStruct* pMsg) {
    const int iReported = pMsg->stProcMsg.iParam0;
    // Answered 0 before any notice goes out, so the communication process gets its answer even
    // when the maintenance process below stays silent for its full wait.
    AnswerCode(pMsg, IPCMSG_OK);
    m_pLogOper->LogInfo(0, 0, "[%s][%d]通信模块上报与车站计算机连接状态=[%d]", __FILE__, __LINE__, iReported);

    // Anything other than a reported 1 leaves the new state interrupted, including 2 (recovering)
    // and unknown values.
    int iNewState = CONNECT_STATE_COMM_INTERRUPT;
    if (iReported == CONNECT_STATE_COMM_INTERRUPT) {
        g_cStatusData.SetStValue(CONNECT_STATE, CONNECT_STATE_COMM_INTERRUPT);
        // A run start waiting for the station computer goes ahead without it.
        if (g_cStatusData.GetStValue(RUN_STATE) == 1) {
            g_cStatusData.SetStValue(RUN_STATE, 0);
            // Kept: the run start waiting for the station computer is not lost to a full queue.
            if (g_InnerBizComm.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_RUN_CONTROL, RUN_START) != 0)
                m_pLogOper->LogError(0, 0, "[%s][%d]运营开始消息发送到内部队列失败", __FILE__, __LINE__);
        }
    } else if (iReported == CONNECT_STATE_COMM_NORMAL) {
        g_cStatusData.SetStValue(CONNECT_STATE, CONNECT_STATE_COMM_NORMAL);
        iNewState = CONNECT_STATE_COMM_NORMAL;
        // Sent without waiting for an answer, and on every report of a normal link, not only on a
        // change: two reports of 1 send two requests.
        const bool bWritten =
            MsgSendOnlyEnq(MODULE_SC, MSG_CORE_DEV_PART_UPDATE_OVER_NOTIFY, 0, 0, 0, 0, 0, 0, 0, nullptr);
        m_pLogOper->LogInfo(0, 0, "[%s][%d]发送部件版本上报请求到通信模块%s", __FILE__, __LINE__,
                            bWritten ? "成功" : "失败");
    } else {
        g_cStatusData.SetStValue(CONNECT_STATE, CONNECT_STATE_COMM_INTERRUPT);
    }

    // Only a change of the kept state reaches the maintenance process. With kept 1 and reported 2
    // the new state is 0, a change, so 2 is relayed as reported; a second 2 finds kept 0 and sends
    // nothing.
    if (iNewState == g_SlePublicStatus.ConnectState) {
        m_pLogOper->LogInfo(0, 0, "[%s][%d]连接状态未变化=[%d]", __FILE__, __LINE__, iNewState);
    } else {
        VurShmMsgStruct* pAck = nullptr;
        // Waits for the maintenance process's answer on this thread; its result is only logged and
        // changes nothing else.
        const bool bAnswered =
            MsgSendEnq(MODULE_OPERATOR, MSG_OPER_CONNECT_STATE, iReported, 0, 0, 0, 0, 0, 0, nullptr, &pAck);
        m_pLogOper->LogInfo(0, 0, "[%s][%d]通知维修模块连接状态[%d]%s", __FILE__, __LINE__, iReported,
                            bAnswered ? "成功" : "失败");
        VurShmFree(&pAck);
        // A mode calculation is requested only when the link has just become normal.
        if (iReported == CONNECT_STATE_COMM_NORMAL && g_InnerBizComm.RequestModeProcess() != 0)
            m_pLogOper->LogError(0, 0, "[%s][%d]模式计算消息发送到内部队列失败", __FILE__, __LINE__);
    }
    // Stored after the notices, so the comparison above always sees the state from before this
    // report.
    g_SlePublicStatus.ConnectState = iNewState;
    m_pLogOper->LogInfo(0, 0, "[%s][%d]当前与车站计算机连接状态=[%d]", __FILE__, __LINE__, iNewState);
    return IPCMSG_OK;
}

// Run mode command and run mode notice: a 16-bit mode code, passed on with all parameters and the
// payload.
int cSleCommBiz::PostRunMode(VurShmMsgStruct* pMsg, int iInnerCode, const char* pszName) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    // Accepts 0 to 65535; 65536 or -1 answer -1 and post nothing.
    if (proc.iParam0 < 0 || proc.iParam0 > 65535) {
        m_pLogOper->LogError(0, 0, "[%s][%d]%s参数错误 iParam0=[%d]", __FILE__, __LINE__, pszName,
                             proc.iParam0);
        AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
        return IPCMSG_FORMAT_ERROR;
    }
    // The payload travels with its length; the post fails, and is answered -2, when the queue
    // cannot take it, such as a payload longer than its limit.
    if (PostToBiz(iInnerCode, proc.iParam0, proc.iParam1, proc.iParam2, proc.iParam3, proc.iParam4,
                  proc.iParam5, proc.iAppendArgLen, proc.pszParamData) != 0) {
        m_pLogOper->LogError(0, 0, "[%s][%d]%s发送到内部队列失败, 附加数据长度=[%d]", __FILE__, __LINE__,
                             pszName, proc.iAppendArgLen);
        AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
        return IPCMSG_EXECUTE_ERROR;
    }
    AnswerCode(pMsg, IPCMSG_OK);
    return IPCMSG_OK;
}

int cSleCommBiz::OnRunModeCtrlCmd(VurShmMsgStruct* pMsg) {
    return PostRunMode(pMsg, RUN_MODE_CMD, "MSG_CORE_RUN_MODE_CTRL_CMD");
}

int cSleCommBiz::OnRunModeCtrlCmdNotify(VurShmMsgStruct* pMsg) {
    return PostRunMode(pMsg, MSG_RUN_MODE_NOTIFY, "MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD");
}

int cSleCommBiz::OnCommSyncTime(VurShmMsgStruct* pMsg) {
    int iCode = IPCMSG_OK;
    // Only iParam0 is passed on: a request {2, 9, 9, 9, 9, 9} posts MSG_SYNCTIME with 2.
    if (PostToBiz(MSG_SYNCTIME, pMsg->stProcMsg.iParam0) != 0) {
        m_pLogOper->LogError(0, 0, "[%s][%d]时钟同步消息发送到内部队列失败", __FILE__, __LINE__);
        iCode = IPCMSG_EXECUTE_ERROR;
    }
    AnswerCode(pMsg, iCode);
    return iCode;
}

int cSleCommBiz::OnRunControl(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    int iCode = IPCMSG_OK;
    // Only the first two parameters are passed on; carrying out the command is left to the
    // receiver of MSG_RUN_CONTROL.
    if (PostToBiz(MSG_RUN_CONTROL, proc.iParam0, proc.iParam1) != 0) {
        m_pLogOper->LogError(0, 0, "[%s][%d]运营控制命令0x%X发送到内部队列失败", __FILE__, __LINE__,
                             proc.iParam0);
        iCode = IPCMSG_EXECUTE_ERROR;
    }
    AnswerCode(pMsg, iCode);
    return iCode;
}

int cSleCommBiz::OnRunEndFinish(VurShmMsgStruct* pMsg) {
    // Answered first, so the communication process is not held by the wait on the maintenance
    // process; the notice's outcome is only logged and the result is 0 either way.
    AnswerCode(pMsg, IPCMSG_OK);
    VurShmMsgStruct* pAck = nullptr;
    const bool bAnswered =
        MsgSendEnq(MODULE_OPERATOR, MSG_OPER_RUN_END_FINISH, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck);
    m_pLogOper->LogDebug(0, 0, "[%s][%d]通知维修模块运营结束文件处理完成%s", __FILE__, __LINE__,
                         bAnswered ? "成功" : "失败");
    VurShmFree(&pAck);
    return IPCMSG_OK;
}
