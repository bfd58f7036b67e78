#include "Exchange.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "ExchangeRoute.h"
#include "MsgApp.h"
#include "Platform.h"
#include "SocketProxy.h"

const MODULE_ID g_arrSleModuleId[8] = {MODULE_BOOT, MODULE_CORE,  MODULE_SC,     MODULE_BILL,
                                       MODULE_COIN, MODULE_ISSUE, MODULE_TICKET, MODULE_OPERATOR};

namespace {

const int READER_PAUSE_MS = 10;  // after each request the reader takes

typedef struct {
    int iAckAppId;  // module id
    int iMsgAckId;  // queue id of that module's answer queue
} ST_APP_ID_PAIR;

// State of the exchange. The ids are read by every sending thread and by the socket threads while the
// exchange runs, so they are atomic; they change only in VurShmInit and VurShmClose.
struct ST_IPC_PARAM {
    std::atomic<int> iAppId{-1};
    int iSeqId = 0;
    std::atomic<bool> bEnqThreadRun{false};
    std::thread hThreadEnqCmd;
    std::atomic<int> iEnqMsgQuene{-1};
    std::atomic<int> iAckMsgQuene{-1};
    std::atomic<int> iModuleNum{0};
    std::mutex mutexSeqId;
    ST_APP_ID_PAIR astAppMsgId[VUR_SHM_MAX_MODULES] = {};
};

ST_IPC_PARAM g_stIpcParam;
std::mutex g_mutexLife;  // serialises VurShmInit and VurShmClose
bool g_bStarted = false;
// Set by VurShmCutAnswerWaits (also from a signal handler, so lock-free) and VurShmClose.
std::atomic<bool> g_bAnswerWaitsCut{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the cut is set from a signal handler");

struct Counters {
    std::atomic<uint64_t> enqWritten{0}, enqRefused{0}, enqDroppedStale{0}, ackWritten{0}, ackRefused{0},
        ackTimeouts{0};
} g_counters;

bool ReadAckUntil(int iSeqId, uint64_t uiDeadline, VurShmMsgStruct** ppMsg);

int PayloadLength(const VurShmMsgStruct* pMsg) { return std::max(pMsg->stProcMsg.iAppendArgLen, 0); }

// Header and payload of a message into a queue slot; false when the payload does not fit a slot or is
// missing.
bool ToSlot(const VurShmMsgStruct* pMsg, MSG* pSlot, int* piLen) {
    const int iPayload = PayloadLength(pMsg);
    if (iPayload > VUR_SHM_MAX_LOCAL_PAYLOAD) {
        printf("Exchange: message from [%d] to [%d] cmd [%d] refused: payload %d above %d bytes.\n",
               pMsg->iAppId, pMsg->iDestAppId, pMsg->stProcMsg.iCmd, iPayload, VUR_SHM_MAX_LOCAL_PAYLOAD);
        return false;
    }
    if (iPayload > 0 && pMsg->stProcMsg.pszParamData == nullptr) {
        printf("Exchange: message from [%d] to [%d] cmd [%d] refused: payload length %d without payload.\n",
               pMsg->iAppId, pMsg->iDestAppId, pMsg->stProcMsg.iCmd, iPayload);
        return false;
    }
    VurShmEncodeHeader(pMsg, pSlot->msg_text);
    if (iPayload > 0) memcpy(pSlot->msg_text + VUR_SHM_MSG_WIRE_SIZE, pMsg->stProcMsg.pszParamData, iPayload);
    *piLen = VUR_SHM_MSG_WIRE_SIZE + iPayload;
    return true;
}

// A new message block from iLen bytes of a slot (96-byte header and payload).
VurShmMsgStruct* FromSlot(const MSG* pSlot, int iLen) {
    const int iPayload = iLen - VUR_SHM_MSG_WIRE_SIZE;
    void* pBlock = calloc(1, sizeof(VurShmMsgStruct) + static_cast<size_t>(iPayload));
    if (pBlock == nullptr) {
        printf("Exchange: no memory for a message of %d bytes.\n", iLen);
        return nullptr;
    }
    VurShmMsgStruct* pMsg = static_cast<VurShmMsgStruct*>(pBlock);
    VurShmDecodeHeader(pSlot->msg_text, pMsg);
    // The length is the one received (the slot's, whose frame had its lengths checked), never the
    // sender's iDataLen, which no receiver may trust.
    pMsg->iDataLen = iLen;
    if (iPayload > 0) {
        char* pData = reinterpret_cast<char*>(pMsg + 1);
        memcpy(pData, pSlot->msg_text + VUR_SHM_MSG_WIRE_SIZE, iPayload);
        pMsg->stProcMsg.pszParamData = pData;
        // The payload held is what the reader may touch, whatever the header says.
        if (pMsg->stProcMsg.iAppendArgLen > iPayload) pMsg->stProcMsg.iAppendArgLen = iPayload;
    } else {
        pMsg->stProcMsg.pszParamData = nullptr;
        pMsg->stProcMsg.iAppendArgLen = 0;
    }
    return pMsg;
}

void ReaderThread(int iAppId, VurShmCallback pCallback) {
    while (g_stIpcParam.bEnqThreadRun) {
        VurShmMsgStruct* pMsg = nullptr;
        if (VurShmReadEnq(iAppId, &pMsg)) {
            if (pMsg->iAppId == iAppId && pMsg->stProcMsg.iCmd == ESP_CMD_CLOSE_MARKER) {
                VurShmFree(&pMsg);
            } else {
                pCallback(pMsg);  // the callback owns the request
            }
        }
        platform::SleepMs(READER_PAUSE_MS);
    }
}

bool RegisterQueue(int iKey, int* piId) {
    int iId = MsgInit(iKey, MSG_KEY_SPACE_EXCHANGE);
    if (iId < 0) iId = MsgOpen(iKey, MSG_KEY_SPACE_EXCHANGE);
    if (iId < 0) {
        printf("Exchange: queue of key %d cannot be registered.\n", iKey);
        return false;
    }
    *piId = iId;
    return true;
}

// Reset of the state; the reader thread is not running.
void ResetState() {
    g_stIpcParam.iAppId = -1;
    {
        std::lock_guard<std::mutex> lock(g_stIpcParam.mutexSeqId);
        g_stIpcParam.iSeqId = 0;
    }
    g_stIpcParam.bEnqThreadRun = false;
    g_stIpcParam.iEnqMsgQuene = -1;
    g_stIpcParam.iAckMsgQuene = -1;
    g_stIpcParam.iModuleNum = 0;
    memset(g_stIpcParam.astAppMsgId, 0, sizeof g_stIpcParam.astAppMsgId);
}

// No queue slot or frame carries more than 5024 payload bytes: a longer one is refused before anything
// is allocated or copied.
bool PayloadFits(int iLen, int iCmd, int iDest) {
    if (iLen <= VUR_SHM_MAX_LOCAL_PAYLOAD) return true;
    printf("Exchange: message [%d] to [%d] refused: payload %d above %d bytes.\n", iCmd, iDest, iLen,
           VUR_SHM_MAX_LOCAL_PAYLOAD);
    return false;
}

bool FillMessage(VurShmMsgStruct* pMsg, int iParam0, int iParam1, int iParam2, int iParam3, int iParam4,
                 int iParam5, int iLen, const char* pszData) {
    VurProcMsgStruct& p = pMsg->stProcMsg;
    p.iParam0 = iParam0;
    p.iParam1 = iParam1;
    p.iParam2 = iParam2;
    p.iParam3 = iParam3;
    p.iParam4 = iParam4;
    p.iParam5 = iParam5;
    if (iLen > 0) {
        if (pszData == nullptr) return false;
        memcpy(p.pszParamData, pszData, iLen);
    }
    return true;
}

}  // namespace

// ---- start and stop ---------------------------------------------------------------------------------

bool VurShmInit(int iAppId, VurShmCallback pCallback, const int* piModuleList, int iModuleCount) {
    std::lock_guard<std::mutex> life(g_mutexLife);
    if (g_bStarted) {
        printf("Exchange: already started as module [%d]; close it first.\n", g_stIpcParam.iAppId.load());
        return false;
    }
    espInitRouteMap(iAppId);
    MsgInitLock();
    ResetState();
    if (pCallback == nullptr) {
        printf("Exchange: no callback for the requests of module [%d].\n", iAppId);
        return false;
    }
    g_stIpcParam.bEnqThreadRun = true;
    int iEnq = -1;
    if (!RegisterQueue(VUR_SHM_ENQ_KEY, &iEnq)) {
        ResetState();
        return false;
    }
    g_stIpcParam.iEnqMsgQuene = iEnq;

    // Answer queues of the listed modules; the own module always has one, or its senders could never
    // take their answers.
    int aiModules[VUR_SHM_MAX_MODULES];
    int iCount = 0;
    if (piModuleList != nullptr && iModuleCount > 0) {
        for (int i = 0; i < iModuleCount && iCount < VUR_SHM_MAX_MODULES; ++i) aiModules[iCount++] = piModuleList[i];
    }
    if (std::find(aiModules, aiModules + iCount, iAppId) == aiModules + iCount && iCount < VUR_SHM_MAX_MODULES) {
        aiModules[iCount++] = iAppId;
    }
    for (int i = 0; i < iCount; ++i) {
        int iAck = -1;
        if (!RegisterQueue(VUR_SHM_ACK_KEY_BASE + aiModules[i], &iAck)) {
            ResetState();
            return false;
        }
        g_stIpcParam.astAppMsgId[i].iAckAppId = aiModules[i];
        g_stIpcParam.astAppMsgId[i].iMsgAckId = iAck;
        if (aiModules[i] == iAppId && g_stIpcParam.iAckMsgQuene < 0) g_stIpcParam.iAckMsgQuene = iAck;
    }
    g_stIpcParam.iModuleNum = iCount;
    g_stIpcParam.iAppId = iAppId;

    try {
        g_stIpcParam.hThreadEnqCmd = std::thread(ReaderThread, iAppId, pCallback);
    } catch (const std::system_error& e) {
        printf("Exchange: reader thread cannot start: %s\n", e.what());
        ResetState();
        return false;
    }
    g_bAnswerWaitsCut = false;
    g_bStarted = true;
    // A process that leaves with exit() (a failed start-up returning from main, an immediate exit on
    // a command) still has the reader thread: it is stopped and joined while the process's objects
    // are all there, before any of them is destroyed.
    static std::once_flag s_atExit;
    std::call_once(s_atExit, [] { atexit([] { VurShmClose(); }); });
    printf("Exchange: started as module [%d] with %d answer queues.\n", iAppId, iCount);
    return true;
}

bool VurShmInit(int iAppId, VurShmCallback pCallback, const MODULE_ID* pModuleList, int iModuleCount) {
    int aiModules[VUR_SHM_MAX_MODULES];
    int iCount = 0;
    if (pModuleList != nullptr) {
        for (int i = 0; i < iModuleCount && iCount < VUR_SHM_MAX_MODULES; ++i) aiModules[iCount++] = pModuleList[i];
    }
    return VurShmInit(iAppId, pCallback, pModuleList ? aiModules : nullptr, iCount);
}

void VurShmCutAnswerWaits() { g_bAnswerWaitsCut.store(true); }

void VurShmClose() {
    std::lock_guard<std::mutex> life(g_mutexLife);
    if (!g_bStarted) return;
    // No answer holds up the threads joined now or later (the reader thread may be waiting for one).
    VurShmCutAnswerWaits();
    if (g_stIpcParam.iAckMsgQuene >= 0) MsgWakeReaders(g_stIpcParam.iAckMsgQuene);
    const int iAppId = g_stIpcParam.iAppId;
    g_stIpcParam.bEnqThreadRun = false;
    VurShmMsgStruct* pMarker = nullptr;
    if (CreateShmMsg(iAppId, iAppId, ESP_CMD_CLOSE_MARKER, VUR_NET_FLAG_ENQ, 0, 0, &pMarker)) {
        VurShmWriteEnq(pMarker);  // wakes the blocked reader
        VurShmFree(&pMarker);
    }
    platform::JoinUnlessSelf(g_stIpcParam.hThreadEnqCmd);  // closed from its own callback: it ends after that
    ResetState();
    g_bStarted = false;
    printf("Exchange: module [%d] closed.\n", iAppId);
}

// ---- messages -----------------------------------------------------------------------------------------

bool CreateShmMsg(int iAppId, int iDestAppId, int iCmd, int iNetFlag, int iSeqId, int iAppendArgLen,
                  VurShmMsgStruct** ppMsg) {
    if (ppMsg == nullptr) return false;
    *ppMsg = nullptr;
    const int iPayload = std::max(iAppendArgLen, 0);
    void* pBlock = calloc(1, sizeof(VurShmMsgStruct) + static_cast<size_t>(iPayload));
    if (pBlock == nullptr) {
        printf("创建消息时分配内存失败！\n");
        return false;
    }
    VurShmMsgStruct* pMsg = static_cast<VurShmMsgStruct*>(pBlock);
    pMsg->iDataLen = iPayload > INT_MAX - VUR_SHM_MSG_WIRE_SIZE ? INT_MAX : VUR_SHM_MSG_WIRE_SIZE + iPayload;
    pMsg->iSeqId = iSeqId;
    pMsg->iAppId = iAppId;
    pMsg->iDestAppId = iDestAppId;
    pMsg->iNetFlag = iNetFlag;
    pMsg->iTimeOut = static_cast<int>(GetMonotonicTime());
    pMsg->stProcMsg.iCmd = iCmd;
    pMsg->stProcMsg.iAppendArgLen = iPayload;
    pMsg->stProcMsg.pszParamData = iPayload > 0 ? reinterpret_cast<char*>(pMsg + 1) : nullptr;
    *ppMsg = pMsg;
    return true;
}

void VurShmFree(VurShmMsgStruct** ppMsg) {
    if (ppMsg == nullptr) return;
    free(*ppMsg);
    *ppMsg = nullptr;
}

bool VurShmPayloadIsWhole(const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return false;
    const VurProcMsgStruct& proc = pMsg->stProcMsg;
    if (proc.iAppendArgLen <= 0) return true;
    if (proc.pszParamData == nullptr) return false;
    return pMsg->iDataLen - VUR_SHM_MSG_WIRE_SIZE >= proc.iAppendArgLen;
}

// ---- sending ------------------------------------------------------------------------------------------

namespace {

// Builds a request with the next sequence id and writes it to its destination, as both senders do.
// False, logged and counted, when the exchange is not started, the payload does not fit or the
// request cannot be built; false, logged, when it cannot be written. *piSeqId (when given) receives
// the sequence id once one is taken. With puiAnswerDeadline the request asks for an answer and the end
// of the answer wait is taken just before the write; without it the request is a notice asking none.
bool WriteRequest(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2, int iParam3,
                  int iParam4, int iParam5, int iParamDataLength, const char* pszParamData, int* piSeqId,
                  uint64_t* puiAnswerDeadline) {
    const int iAppId = g_stIpcParam.iAppId;
    if (iAppId < 0) {
        printf("Exchange: not started; request [%d] to [%d] not sent.\n", nMsgId, mDestModuleId);
        ++g_counters.enqRefused;
        return false;
    }
    if (!PayloadFits(iParamDataLength, nMsgId, mDestModuleId)) {
        ++g_counters.enqRefused;
        return false;
    }
    const int iSeqId = GetIpcSeqIdAndInc();
    if (piSeqId != nullptr) *piSeqId = iSeqId;
    VurShmMsgStruct* pReq = nullptr;
    if (!CreateShmMsg(iAppId, mDestModuleId, nMsgId, VUR_NET_FLAG_ENQ, iSeqId, iParamDataLength, &pReq)) {
        ++g_counters.enqRefused;
        return false;
    }
    pReq->bNeedAck = puiAnswerDeadline != nullptr;
    // The 60 s count from the moment the request leaves, whatever the scheduling after the write.
    if (puiAnswerDeadline != nullptr)
        *puiAnswerDeadline = platform::MonotonicMs() + static_cast<uint64_t>(VUR_SHM_ACK_WAIT_S) * 1000;
    const bool bWritten = FillMessage(pReq, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5,
                                      iParamDataLength, pszParamData) &&
                          VurShmWriteEnq(pReq);
    VurShmFree(&pReq);
    if (!bWritten)
        printf("Exchange: request [%d] seq [%d] to [%d] not written.\n", nMsgId, iSeqId, mDestModuleId);
    return bWritten;
}

}  // namespace

bool MsgSendEnq(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2, int iParam3,
                int iParam4, int iParam5, int iParamDataLength, const char* pszParamData,
                VurShmMsgStruct** ppStruVurShmMsgAck) {
    if (ppStruVurShmMsgAck) *ppStruVurShmMsgAck = nullptr;
    int iSeqId = 0;
    uint64_t uiDeadline = 0;
    if (!WriteRequest(mDestModuleId, nMsgId, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5,
                      iParamDataLength, pszParamData, &iSeqId, &uiDeadline)) {
        return false;
    }
    VurShmMsgStruct* pAck = nullptr;
    const bool bAnswered = ReadAckUntil(iSeqId, uiDeadline, &pAck);
    if (!bAnswered) {
        printf("Exchange: no answer to request [%d] seq [%d] from [%d] within %d s.\n", nMsgId, iSeqId,
               mDestModuleId, VUR_SHM_ACK_WAIT_S);
        return false;
    }
    if (ppStruVurShmMsgAck) {
        *ppStruVurShmMsgAck = pAck;
    } else {
        VurShmFree(&pAck);
    }
    return true;
}

bool MsgSendOnlyEnq(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2, int iParam3,
                    int iParam4, int iParam5, int iParamDataLength, const char* pszParamData) {
    return WriteRequest(mDestModuleId, nMsgId, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5,
                        iParamDataLength, pszParamData, nullptr, nullptr);
}

bool MsgSendAck(const VurShmMsgStruct* pReq, EM_IPCMSG_ACK_CODE emAckCode, int iParam1, int iParam2,
                int iParam3, int iParam4, int iParam5, int iParamDataLength, const char* pszParamData) {
    if (pReq == nullptr) return false;
    if (!pReq->bNeedAck) {
        printf("该消息不需要返回ACK业务应答。\n");
        return false;
    }
    const int iAppId = g_stIpcParam.iAppId;
    if (iAppId < 0) {
        printf("Exchange: not started; answer [%d] to [%d] not sent.\n", pReq->stProcMsg.iCmd, pReq->iAppId);
        ++g_counters.ackRefused;
        return false;
    }
    if (!PayloadFits(iParamDataLength, pReq->stProcMsg.iCmd, pReq->iAppId)) {
        ++g_counters.ackRefused;
        return false;
    }
    VurShmMsgStruct* pAck = nullptr;
    if (!CreateShmMsg(iAppId, pReq->iAppId, pReq->stProcMsg.iCmd, VUR_NET_FLAG_ACK, pReq->iSeqId,
                      iParamDataLength, &pAck)) {
        ++g_counters.ackRefused;
        return false;
    }
    const bool bWritten = FillMessage(pAck, emAckCode, iParam1, iParam2, iParam3, iParam4, iParam5,
                                      iParamDataLength, pszParamData) &&
                          VurShmWriteAck(pReq->iAppId, pReq->iSeqId, pAck);
    VurShmFree(&pAck);
    if (!bWritten) {
        printf("Exchange: answer [%d] seq [%d] to [%d] not written.\n", pReq->stProcMsg.iCmd, pReq->iSeqId,
               pReq->iAppId);
    }
    return bWritten;
}

// ---- the layer under the senders ------------------------------------------------------------------

bool VurShmWriteEnq(const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return false;
    const int iAppId = g_stIpcParam.iAppId;
    if (iAppId >= 0 && pMsg->iDestAppId == iAppId) return VurShmWriteEnqToMsgQ(pMsg);
    if (espWriteMsgToRoute(pMsg->iDestAppId, pMsg) != 0) {
        ++g_counters.enqRefused;
        return false;
    }
    ++g_counters.enqWritten;
    return true;
}

bool VurShmWriteEnqToMsgQ(const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return false;
    MSG stSlot;
    memset(&stSlot, 0, offsetof(MSG, msg_text));
    int iLen = 0;
    if (!ToSlot(pMsg, &stSlot, &iLen)) {
        ++g_counters.enqRefused;
        return false;
    }
    stSlot.msg_type = pMsg->iDestAppId;
    // The time stamp is renewed: the 60 s age of a request counts from its entry into the queue.
    VurPutLe32(stSlot.msg_text + VUR_WIRE_TIME_OUT, static_cast<int32_t>(GetMonotonicTime()));
    if (MsgWrite(g_stIpcParam.iEnqMsgQuene, &stSlot, iLen) != 0) {
        printf("Exchange: request [%d] from [%d] to [%d] not queued.\n", pMsg->stProcMsg.iCmd, pMsg->iAppId,
               pMsg->iDestAppId);
        ++g_counters.enqRefused;
        return false;
    }
    ++g_counters.enqWritten;
    return true;
}

bool VurShmWriteAck(int iAckAppId, int iSeqId, const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return false;
    const int iAppId = g_stIpcParam.iAppId;
    if (iAppId >= 0 && pMsg->iDestAppId == iAppId) return VurShmWriteAckToMsgQ(iAckAppId, iSeqId, pMsg);
    if (espWriteMsgToRoute(pMsg->iDestAppId, pMsg) != 0) {
        ++g_counters.ackRefused;
        return false;
    }
    ++g_counters.ackWritten;
    return true;
}

bool VurShmWriteAckToMsgQ(int iAckAppId, int iSeqId, const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return false;
    MSG stSlot;
    memset(&stSlot, 0, offsetof(MSG, msg_text));
    int iLen = 0;
    if (!ToSlot(pMsg, &stSlot, &iLen)) {
        ++g_counters.ackRefused;
        return false;
    }
    int iAckMsgId = -1;
    const int iModules = g_stIpcParam.iModuleNum;
    for (int i = 0; i < iModules; ++i) {
        if (g_stIpcParam.astAppMsgId[i].iAckAppId == iAckAppId) {
            iAckMsgId = g_stIpcParam.astAppMsgId[i].iMsgAckId;
            break;
        }
    }
    if (iAckMsgId < 0) {
        printf("VurShmWriteAckToMsgQ iAckMsgId =%d, Error.\n", iAckMsgId);
        ++g_counters.ackRefused;
        return false;
    }
    stSlot.msg_type = iSeqId;
    if (MsgWrite(iAckMsgId, &stSlot, iLen) != 0) {
        ++g_counters.ackRefused;
        return false;
    }
    ++g_counters.ackWritten;
    return true;
}

bool VurShmReadEnq(int iAppId, VurShmMsgStruct** ppMsg) {
    if (ppMsg == nullptr) return false;
    *ppMsg = nullptr;
    MSG stSlot;
    stSlot.msg_type = iAppId;
    const int iLen = MsgReadWait(g_stIpcParam.iEnqMsgQuene, &stSlot);
    if (iLen <= 0 || iLen < VUR_SHM_MSG_WIRE_SIZE) return false;
    VurShmMsgStruct* pMsg = FromSlot(&stSlot, iLen);
    if (pMsg == nullptr) return false;
    const long lAge = GetMonotonicTime() - pMsg->iTimeOut;
    if (lAge >= VUR_SHM_ENQ_MAX_AGE_S) {
        printf("Exchange: request [%d] seq [%d] from [%d] dropped after waiting %ld s.\n", pMsg->stProcMsg.iCmd,
               pMsg->iSeqId, pMsg->iAppId, lAge);
        ++g_counters.enqDroppedStale;
        VurShmFree(&pMsg);
        return false;
    }
    *ppMsg = pMsg;
    return true;
}

bool VurShmReadAck(int iSeqId, int iTimeOutS, VurShmMsgStruct** ppMsg) {
    return ReadAckUntil(iSeqId, platform::MonotonicMs() + static_cast<uint64_t>(std::max(iTimeOutS, 0)) * 1000,
                        ppMsg);
}

namespace {

bool ReadAckUntil(int iSeqId, uint64_t uiDeadline, VurShmMsgStruct** ppMsg) {
    if (ppMsg == nullptr) return false;
    *ppMsg = nullptr;
    const int iQueue = g_stIpcParam.iAckMsgQuene;
    if (iQueue < 0) return false;
    MSG stSlot;
    stSlot.msg_type = iSeqId;
    // A cut from a signal handler, which cannot wake anyone, is seen within the wait's 20 ms looks.
    const int iLen = MsgReadWaitUntil(iQueue, &stSlot, uiDeadline, &g_bAnswerWaitsCut);
    if (iLen == 0 && g_bAnswerWaitsCut.load()) {
        printf("Exchange: wait for the answer of seq [%d] cut: the process stops.\n", iSeqId);
        return false;
    }
    if (iLen == 0) {
        ++g_counters.ackTimeouts;
        return false;
    }
    if (iLen < VUR_SHM_MSG_WIRE_SIZE) return false;
    *ppMsg = FromSlot(&stSlot, iLen);
    return *ppMsg != nullptr;
}

}  // namespace

int GetIpcSeqIdAndInc() {
    std::lock_guard<std::mutex> lock(g_stIpcParam.mutexSeqId);
    g_stIpcParam.iSeqId = g_stIpcParam.iSeqId == INT_MAX ? 1 : g_stIpcParam.iSeqId + 1;
    return g_stIpcParam.iSeqId;
}

long GetMonotonicTime() { return static_cast<long>(platform::MonotonicSeconds()); }

ST_VUR_SHM_COUNTERS VurShmGetCounters() {
    ST_VUR_SHM_COUNTERS st;
    st.uiEnqWritten = g_counters.enqWritten;
    st.uiEnqRefused = g_counters.enqRefused;
    st.uiEnqDroppedStale = g_counters.enqDroppedStale;
    st.uiAckWritten = g_counters.ackWritten;
    st.uiAckRefused = g_counters.ackRefused;
    st.uiAckTimeouts = g_counters.ackTimeouts;
    return st;
}

int VurShmLocalAppId() { return g_stIpcParam.iAppId; }
