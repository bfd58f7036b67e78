/*
 * Handles the requests whose source is the boot process. ExecuteCMD first drops a null or
 * malformed request, then dispatches on the command to one private handler, logging each receipt,
 * and frees the request itself once the handler returns. Handlers answer through
 * slebiz::AnswerCode, hand work to the ticket business thread through its internal queue, and
 * relay the close notice to other modules with a blocking MsgSendEnq. The only state is
 * m_pLogOper, the log every handler writes to except the reader test.
 */
#include "SleBootBiz.h"

#include "EntryTpuApp.h"
#include "Exchange.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "MaintenceTpuTest.h"
#include "ProcessGlobals.h"
#include "RunControl.h"
#include "SleBizCommon.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"


using slebiz::AnswerCode;
using slebiz::PostToBiz;

// Starts on the process log, so m_pLogOper is never null; ExecuteCMD dereferences it without a
// check.
cSleBootBiz::cSleBootBiz() : m_pLogOper(&g_LogOper) {}
cSleBootBiz::~cSleBootBiz() = default;

void cSleBootBiz::SetLog(CLogOper* pLog) { m_pLogOper = pLog ? pLog : &g_LogOper; }

int cSleBootBiz::ExecuteCMD(VurShmMsgStruct* pMsg) {
    // DropMalformed has already freed the request and nulled pMsg, so nothing below may touch it;
    // the 0 result tells the caller no answer was sent.
    if (slebiz::DropMalformed(&pMsg, *m_pLogOper, "处理Boot单元业务失败")) return 0;

    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    // Each case only logs and calls its handler. No handler frees the request, because it is freed
    // once after the switch.
    switch (proc.iCmd) {
        case MSG_MODULE_CLOSE:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_MODULE_CLOSE", __FILE__, __LINE__);
            OnModuleClose(pMsg);
            break;
        case MSG_IPC_BOOT_PARAM_MOVEMENT_BEGIN:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_IPC_BOOT_PARAM_MOVEMENT_BEGIN", __FILE__,
                                __LINE__);
            OnParamMovementBegin();
            break;
        case MSG_IPC_BOOT_PARAM_MOVEMENT_FINISH:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_IPC_BOOT_PARAM_MOVEMENT_FINISH", __FILE__,
                                __LINE__);
            OnParamMovementFinish();
            break;
        case MSG_IPC_UPDATE_PARAM_NEED_RESTART_REQUEST:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_IPC_UPDATE_PARAM_NEED_RESTART_REQUEST",
                                __FILE__, __LINE__);
            OnBootRunControl(pMsg);
            break;
        case MSG_IPC_UPDATE_PARAM_NEED_RELOAD_PARAM:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_IPC_UPDATE_PARAM_NEED_RELOAD_PARAM", __FILE__,
                                __LINE__);
            OnReloadParam();
            break;
        case MSG_CORE_PARAM_UPDATE:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_CORE_PARAM_UPDATE", __FILE__, __LINE__);
            OnParamUpdate(pMsg);
            break;
        case MSG_OPER_TPU_ONE_TEST:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_OPER_TPU_ONE_TEST iParam0=[%d]", __FILE__,
                                __LINE__, proc.iParam0);
            OnTpuTest(pMsg, true);
            break;
        case MSG_OPER_TPU_TWO_TEST:
            m_pLogOper->LogInfo(0, 0, "[%s][%d]收到Boot消息 MSG_OPER_TPU_TWO_TEST iParam0=[%d]", __FILE__,
                                __LINE__, proc.iParam0);
            OnTpuTest(pMsg, false);
            break;
        default:
            // The request is answered IPCMSG_FORMAT_ERROR and still freed below like a handled
            // one.
            slebiz::AnswerUnknown(pMsg, *m_pLogOper);
            break;
    }
    // Freed here for every command, including the notices that get no answer, so the request is
    // freed exactly once per call.
    VurShmFree(&pMsg);
    // 1 whatever the handler's own result; a refused restart or a failed update is reported in the
    // answer, not here.
    return 1;
}

// Sends MSG_MODULE_CLOSE to one module and waits for its answer; true when it answered.
bool cSleBootBiz::RelayClose(int iModule, const char* pszName) {
    VurShmMsgStruct* pAck = nullptr;
    // Blocks the exchange's reader thread until the module answers or the wait ends, so one silent
    // module holds up every later request.
    const bool bAnswered = MsgSendEnq(iModule, MSG_MODULE_CLOSE, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck);
    if (bAnswered) {
        // The module's own code is taken from the answer's iParam0; 0 is logged when no answer
        // message came back.
        m_pLogOper->LogInfo(0, 0, "[%s][%d]通知%s模块(%d)关闭成功, 应答码=[%d]", __FILE__, __LINE__, pszName,
                            iModule, pAck ? pAck->stProcMsg.iParam0 : 0);
    } else {
        m_pLogOper->LogError(0, 0, "[%s][%d]通知%s模块(%d)关闭失败", __FILE__, __LINE__, pszName, iModule);
    }
    // Freed on both paths, since MsgSendEnq may have produced an answer message even when it is
    // not used.
    VurShmFree(&pAck);
    return bAnswered;
}

int cSleBootBiz::OnModuleClose(VurShmMsgStruct* pMsg) {
    // Answered before any relay, so the boot process gets IPCMSG_OK without waiting out either
    // relay. The result is IPCMSG_OK whether or not the relays succeed.
    AnswerCode(pMsg, IPCMSG_OK);
    // The maintenance process goes first. The communication process is not told until that relay
    // has been answered or its wait has ended.
    RelayClose(MODULE_OPERATOR, "维修");
    RelayClose(MODULE_SC, "通信");
    return IPCMSG_OK;
}

void cSleBootBiz::OnParamMovementBegin() {
    CTpuApp* apReader[] = {&g_EntryTpuApp, &g_ExitTpuApp};
    const char* apszSide[] = {"进站", "出站"};
    // The entry reader is handled first, then the exit reader. Each index pairs a reader with its
    // side name for the log.
    for (int i = 0; i < 2; ++i) {
        // A reader that never initialised is skipped, so it is neither stopped nor aborted.
        if (!apReader[i]->CheckInitSucess()) {
            m_pLogOper->LogInfo(0, 0, "[%s][%d]%s读卡器未初始化, 不停止寻卡", __FILE__, __LINE__,
                                apszSide[i]);
            continue;
        }
        // Polling is disabled before the abort, so the reader is not restarted between the two
        // steps. The abort's result is only logged.
        apReader[i]->DisablePollCard();
        const int iRet = apReader[i]->AbortForAg();
        m_pLogOper->LogInfo(0, 0, "[%s][%d]参数移动开始: %s读卡器停止寻卡, 中止结果=[%d]", __FILE__, __LINE__,
                            apszSide[i], iRet);
    }
}

void cSleBootBiz::OnParamMovementFinish() {
    // Kept and coalesced: a full queue does not refuse it, and one still unread that the thread reads next
    // does it (the resynchronisation reads the readers' state when it runs).
    if (g_InnerBizComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PARAM_MOVEMENT_FINISH) != 0) {
        // A notice is never answered, so the failure shows only in this log line.
        m_pLogOper->LogError(0, 0, "[%s][%d]参数移动完成消息发送到内部队列失败, 读卡器参数未同步", __FILE__,
                             __LINE__);
    }
}

void cSleBootBiz::OnReloadParam() {
    // The parameters are parsed again for the AGM_DEVICE type. A failure is logged only, and the
    // old values stay in whatever state the parser leaves them.
    if (g_StanderPara.ParseStanderParam(AGM_DEVICE) != 0) {
        m_pLogOper->LogError(0, 0, "[%s][%d]获取ParseStanderParam参数错误！", __FILE__, __LINE__);
    }
}

int cSleBootBiz::OnBootRunControl(VurShmMsgStruct* pMsg) {
    // Until start-up is done, the restart is refused IPCMSG_BUSY_ERROR and nothing is posted.
    if (!g_stAgStatus.stModule.bSleSystemInitDone) {
        AnswerCode(pMsg, IPCMSG_BUSY_ERROR);
        m_pLogOper->LogInfo(0, 0, "[%s][%d] bSleSystemInitDone == false , don't process Run Control Cmd",
                            __FILE__, __LINE__);
        return IPCMSG_BUSY_ERROR;
    }
    // The request's own parameters are ignored. iParam0 of the post is always RESTART_AFC_SOFT,
    // and the ticket business thread carries out the restart. The answer is IPCMSG_OK only when
    // the message was queued.
    const int iCode = PostToBiz(MSG_RUN_CONTROL, RESTART_AFC_SOFT) == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR;
    if (iCode != IPCMSG_OK)
        m_pLogOper->LogError(0, 0, "[%s][%d]重启请求发送到内部队列失败", __FILE__, __LINE__);
    AnswerCode(pMsg, iCode);
    return iCode;
}

int cSleBootBiz::OnParamUpdate(VurShmMsgStruct* pMsg) {
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    // Stays IPCMSG_EXECUTE_ERROR unless the post below succeeds, so both the empty case and a
    // refused post answer the same code.
    int iCode = IPCMSG_EXECUTE_ERROR;
    if (proc.iAppendArgLen <= 0 || proc.pszParamData == nullptr) {
        m_pLogOper->LogInfo(0, 0, "[%s][%d][参数升级]消息附加数据为零", __FILE__, __LINE__);
        VurShmMsgStruct* pAck = nullptr;
        // An empty update is reported to the communication process with zero parameters. This
        // waits for its answer, but the outcome is only logged and does not change the boot
        // process's answer.
        const bool bAnswered =
            MsgSendEnq(MODULE_SC, MSG_SC_UPDATEPARA_RESULT_NOTIFY, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck);
        m_pLogOper->LogInfo(0, 0, "[%s][%d][参数升级]通知通信模块参数更新结果%s", __FILE__, __LINE__,
                            bAnswered ? "成功" : "失败");
        VurShmFree(&pAck);
    } else if (PostToBiz(MSG_PARAM_UPDATE, 0, 0, 0, 0, 0, 0, proc.iAppendArgLen, proc.pszParamData) == 0) {
        iCode = IPCMSG_OK;
    } else {
        m_pLogOper->LogError(0, 0, "[%s][%d][参数升级]消息(长度%d)发送到内部队列失败", __FILE__, __LINE__,
                             proc.iAppendArgLen);
    }
    AnswerCode(pMsg, iCode);
    return iCode;
}

void cSleBootBiz::OnTpuTest(VurShmMsgStruct* pMsg, bool bEntry) {
    // Read anew for each test, so a changed sub-type takes effect at once. An unreadable one gives
    // 0, which has neither reader.
    const unsigned int uiSubType = slebiz::AgPhysicalType();
    if (slebiz::HasReader(uiSubType, bEntry)) {
        // The reader test answers the request itself and always logs to g_LogOper, whatever SetLog
        // chose. The return avoids a second answer.
        slebiz::RunReaderTest(pMsg, &g_LogOper, bEntry);
        return;
    }
    m_pLogOper->LogError(0, 0, "%s.%s()-[%d] Error Ag Physic Type, Exit Processiong Tpu Test", "cSleBootBiz",
                         __FUNCTION__, __LINE__);
    const int iTest = pMsg->stProcMsg.iParam0;
    // Only a download test that the boot process asked for is closed with the finish notice. A
    // reset test, or a request from another module, gets no notice.
    if (pMsg->iAppId == MODULE_BOOT &&
        (iTest == TPU_SOFTWARE_UPDATE_TEST || iTest == TPU_SINGLEPARAM_UPDATE_TEST)) {
        // Sent without waiting for an answer, with every parameter 0.
        const bool bWritten = MsgSendOnlyEnq(
            MODULE_BOOT, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH, 0, 0, 0, 0, 0, 0, 0, nullptr);
        m_pLogOper->LogDebug(0, 0, "[%s][%d]读卡器下载完成通知(0)发送%s", __FILE__, __LINE__,
                             bWritten ? "成功" : "失败");
    }
    // Sent after the finish notice, so the boot process receives the notice before this answer.
    AnswerCode(pMsg, IPCMSG_EXECUTE_ERROR);
}
