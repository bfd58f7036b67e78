/*
 * Helpers shared by the message handlers. They answer a request with a code, forward work to the
 * ticket business over the internal queue, and drop null or malformed shared-memory messages. They
 * also read the gate's physical subtype to tell which side has a ticket reader, and run the reader
 * test against the entry or exit reader.
 */
#include "SleBizCommon.h"

#include "EntryTpuApp.h"
#include "Exchange.h"
#include "Execute.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "MaintenceTpuTest.h"
#include "SpecParamAnalysis.h"

namespace slebiz {

// Sends an answer with two parameters; the remaining parameters are zero and there is no payload.
bool AnswerCode(const VurShmMsgStruct* pMsg, int iCode, int iParam1, int iParam2) {
    return MsgSendAck(pMsg, static_cast<EM_IPCMSG_ACK_CODE>(iCode), iParam1, iParam2, 0, 0, 0, 0, nullptr);
}

int PostToBiz(int iCode, int iParam0, int iParam1, int iParam2, int iParam3, int iParam4, int iParam5,
              int iLen, const char* pData) {
    // A non-positive length or a null pointer both become length 0 with a null data pointer. A
    // negative iLen therefore never turns into a huge unsigned count.
    const unsigned int uiLen = (iLen > 0 && pData != nullptr) ? static_cast<unsigned int>(iLen) : 0;
    return g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, iCode, iParam0, iParam1, iParam2, iParam3,
                                  iParam4, iParam5, uiLen,
                                  uiLen ? reinterpret_cast<const unsigned char*>(pData) : nullptr);
}

// Returns true when the caller must stop. A null message is only logged. A message whose payload
// length does not match is logged, then freed through ppMsg. False leaves the message with the
// caller.
bool DropMalformed(VurShmMsgStruct** ppMsg, CLogOper& log, const char* pszFailure) {
    VurShmMsgStruct* pMsg = *ppMsg;
    if (pMsg == nullptr) {
        log.LogError(0, 0, "[%s][%d]%s: 消息为空", __FILE__, __LINE__, pszFailure);
        return true;
    }
    if (VurShmPayloadIsWhole(pMsg)) return false;
    log.LogError(0, 0, "[%s][%d]%s: 消息0x%X附加数据长度[%d]与消息不符, 丢弃", __FILE__, __LINE__, pszFailure,
                 pMsg->stProcMsg.iCmd, pMsg->stProcMsg.iAppendArgLen);
    VurShmFree(ppMsg);
    return true;
}

void AnswerUnknown(const VurShmMsgStruct* pMsg, CLogOper& log) {
    AnswerCode(pMsg, IPCMSG_FORMAT_ERROR);
    log.LogDebug(0, 0, "[%s] [%d] %s", __FILE__, __LINE__, ReceivedMessageText(pMsg).c_str());
}

unsigned int AgPhysicalType() {
    unsigned int uiSubType = 0;
    // If the parameter cannot be read, the subtype is 0, for which HasReader reports no reader on
    // either side.
    if (g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiSubType) != 0) uiSubType = 0;
    return uiSubType;
}

bool HasReader(unsigned int uiSubType, bool bEntry) {
    // Subtypes 3 and 6 have readers on both sides, 1 and 4 only on the entry side, and 2 and 5
    // only on the exit side.
    if (bEntry) return uiSubType == 1 || uiSubType == 3 || uiSubType == 4 || uiSubType == 6;
    return uiSubType == 2 || uiSubType == 3 || uiSubType == 5 || uiSubType == 6;
}

void RunReaderTest(VurShmMsgStruct* pMsg, CLogOper* pLog, bool bEntry) {
    CMaintenceTpuTest cTpuTest;
    // A fresh tester is built on each call and given the entry or exit reader application chosen
    // by bEntry.
    cTpuTest.TpuTest(pMsg, pLog, bEntry ? static_cast<CTpuApp*>(&g_EntryTpuApp) : &g_ExitTpuApp);
}

}  // namespace slebiz
