// What the handlers of the boot, communication and maintenance processes do alike: answering a request
// with a code, posting to the ticket business thread, refusing a malformed request, answering an
// unknown command, and the gate sub-types that have a reader.
//
//   int cSleXxxBiz::ExecuteCMD(VurShmMsgStruct* pMsg) {
//       if (slebiz::DropMalformed(&pMsg, *m_pLogOper, "处理Xxx单元业务失败")) return 0;
//       ...
//       default: slebiz::AnswerUnknown(pMsg, *m_pLogOper); break;
//       ...
//       slebiz::AnswerCode(pMsg, IPCMSG_OK);                 // sent only when the requester asked
//       if (slebiz::PostToBiz(MSG_MODE_PROCESS, 0) != 0) ... // not queued
//   }
#pragma once

#include "VurShmMsg.h"

class CLogOper;

namespace slebiz {

// Answers the request with the code in iParam0, iParam1 and iParam2 as given, 0 in the others and no
// payload (MsgSendAck: nothing is sent when the request asks for no answer). True when written.
bool AnswerCode(const VurShmMsgStruct* pMsg, int iCode, int iParam1 = 0, int iParam2 = 0);

// Posts an internal message to the ticket business thread (module 22); 0 when queued. The payload goes
// only with a positive length and data.
int PostToBiz(int iCode, int iParam0, int iParam1 = 0, int iParam2 = 0, int iParam3 = 0, int iParam4 = 0,
              int iParam5 = 0, int iLen = 0, const char* pData = nullptr);

// A null request, or one announcing a payload it does not carry (VurShmPayloadIsWhole), is logged at
// error level with the failure text, freed (*ppMsg becomes null) and never answered: true. False for a
// whole request, which is left alone.
bool DropMalformed(VurShmMsgStruct** ppMsg, CLogOper& log, const char* pszFailure);

// A command the handler does not know: answered IPCMSG_FORMAT_ERROR, then the request logged at debug
// level (ReceivedMessageText).
void AnswerUnknown(const VurShmMsgStruct* pMsg, CLogOper& log);

// The gate sub-type (device-specific parameter AG_PHYSICAL_TYPE), read anew; 0 when it cannot be read.
unsigned int AgPhysicalType();
// Whether a gate of that sub-type has the entry reader (sub-types 1, 3, 4, 6) or the exit reader
// (2, 3, 5, 6).
bool HasReader(unsigned int uiSubType, bool bEntry);

// The maintenance reader test (CMaintenceTpuTest::TpuTest) on the entry or exit reader; the test
// answers the request.
void RunReaderTest(VurShmMsgStruct* pMsg, CLogOper* pLog, bool bEntry);

}  // namespace slebiz
