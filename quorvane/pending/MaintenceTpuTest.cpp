/*
 * Records each reader test request in one list shared by all instances, then answers it with an
 * execute error.
 */
#include "MaintenceTpuTest.h"

#include <mutex>

#include "Exchange.h"
#include "LogOper.h"

namespace {
std::mutex g_CallsMutex;
std::vector<ST_TPU_TEST_CALL> g_Calls;
}  // namespace

int CMaintenceTpuTest::TpuTest(VurShmMsgStruct* pMsg, CLogOper* pLogOper, CTpuApp* pTpuApp) {
    // A null request gets no answer and records nothing.
    if (pMsg == nullptr) return 0;
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    {
        std::lock_guard<std::mutex> lock(g_CallsMutex);
        g_Calls.push_back({proc.iCmd, proc.iParam0, proc.iParam1, pTpuApp});
    }
    if (pLogOper)
        pLogOper->LogInfo(0, 0, "[%s][%d] 读卡器测试暂不可用, 测试号=%d", __FILE__, __LINE__, proc.iParam0);
    // -1 maps to IPCMSG_EXECUTE_ERROR, and TpuTest returns 0 whatever the answer.
    TpuMsgSendAck(pMsg, -1, 0, 0, nullptr);
    return 0;
}

int CMaintenceTpuTest::TpuMsgSendAck(VurShmMsgStruct* pMsg, int iResult, int iParam1, int iLen, char* pData) {
    // Any nonzero iResult, not only -1, becomes IPCMSG_EXECUTE_ERROR.
    MsgSendAck(pMsg, iResult == 0 ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR, iParam1, 0, 0, 0, 0, iLen, pData);
    return 0;
}

std::vector<ST_TPU_TEST_CALL> CMaintenceTpuTest::Calls() {
    std::lock_guard<std::mutex> lock(g_CallsMutex);
    return g_Calls;
}

void CMaintenceTpuTest::ClearCalls() {
    std::lock_guard<std::mutex> lock(g_CallsMutex);
    g_Calls.clear();
}
