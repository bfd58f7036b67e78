// The message exchange of the process: requests (ENQ) and answers (ACK) between modules.
//
//   int Execute(VurShmMsgStruct* pReq) {            // runs on the exchange's reader thread
//       MsgSendAck(pReq, IPCMSG_OK, 0, 0, 0, 0, 0, 0, nullptr);
//       VurShmFree(&pReq);                           // the request belongs to the callback
//       return 1;
//   }
//   VurShmInit(MODULE_CORE, Execute, g_arrSleModuleId, 8);
//   InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 8001);   // SocketProxy.h
//
//   VurShmMsgStruct* pAck = nullptr;
//   if (MsgSendEnq(MODULE_OPERATOR, MSG_OPER_RUN_START_FINISH, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck)) {
//       int iCode = pAck->stProcMsg.iParam0;        // the answer, matched by sequence id
//       VurShmFree(&pAck);
//   }
//
// Requests for the own module wait in the request queue (key 9081) and are handed one at a time to
// the callback by the reader thread, which pauses 10 ms after each; a request that waited 60 s or
// more is dropped. Answers wait in the answer queue of their module (key 9082 + module id) until the
// sender that waits for that sequence id takes them; a sender waits at most 60 s. Messages for other
// modules go over the socket route of that module (SocketProxy.h); a message queued inside the
// process carries at most 5024 payload bytes, one crossing a socket at most 4000.
//
// The exchange writes its trace lines (messages sent, read, dropped or refused) to standard output.
// All waits run on platform::MonotonicMs / platform::SleepMs, so tests drive them with a driven clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IpcMsg.h"
#include "VurShmMsg.h"

const int VUR_SHM_ENQ_KEY = 9081;          // request queue of the process
const int VUR_SHM_ACK_KEY_BASE = 9082;     // answer queue of module m: 9082 + m
const int VUR_SHM_MAX_LOCAL_PAYLOAD = 5024;  // payload of a message queued inside the process
const int VUR_SHM_ACK_WAIT_S = 60;         // MsgSendEnq's wait for its answer
const int VUR_SHM_ENQ_MAX_AGE_S = 60;      // a request this old when taken is dropped
const int VUR_SHM_MAX_MODULES = 255;

typedef int (*VurShmCallback)(VurShmMsgStruct* pMsg);

// The module list the ticket process starts the exchange with: 153, 1, 2, 16, 17, 18, 48, 49.
extern const MODULE_ID g_arrSleModuleId[8];

// ---- start and stop ---------------------------------------------------------------------------------
// Clears the route table and the queue table, registers the request queue and the answer queue of each
// listed module, and starts the reader thread that hands every request for iAppId to the callback.
// True when the exchange runs; false without a callback, when a queue cannot be registered, when the
// thread cannot start, or while the exchange already runs (call VurShmClose first). Call it before any
// internal queue is registered: it clears the table.
bool VurShmInit(int iAppId, VurShmCallback pCallback, const int* piModuleList, int iModuleCount);
bool VurShmInit(int iAppId, VurShmCallback pCallback, const MODULE_ID* pModuleList, int iModuleCount);
inline bool VurShmInit(int iAppId, VurShmCallback pCallback, std::nullptr_t, int iModuleCount) {
    return VurShmInit(iAppId, pCallback, static_cast<const int*>(nullptr), iModuleCount);
}
// Stops the reader thread (posting the close marker -257 to wake it) and waits for it to end, unless
// called from the reader thread itself. Once the exchange has started it also runs at exit, so a
// process that leaves with exit() has no reader thread left (the request in hand is finished first).
void VurShmClose();
// Every wait for an answer (MsgSendEnq, VurShmReadAck), now and later, ends at once with false until
// the exchange starts again: the process is stopping and no peer's answer may hold it up.
// VurShmClose does the same first. Safe in a signal handler (it only sets a flag, which the waiters
// look at every few milliseconds); the next VurShmInit clears it.
void VurShmCutAnswerWaits();

// ---- messages -----------------------------------------------------------------------------------------
// Allocates and zeroes a message with room for the payload (a negative length counts as 0) and fills
// iDataLen, iSeqId, iAppId, iDestAppId, iNetFlag, iTimeOut, iCmd, iAppendArgLen and pszParamData.
// False (and *ppMsg null) when memory is short.
bool CreateShmMsg(int iAppId, int iDestAppId, int iCmd, int iNetFlag, int iSeqId, int iAppendArgLen,
                  VurShmMsgStruct** ppMsg);
// Frees the message if any and sets the pointer to null.
void VurShmFree(VurShmMsgStruct** ppMsg);
// True when the payload a message announces is there, inside the message's own block (a length of 0
// or less announces none): iAppendArgLen against the block's iDataLen, which is the length of the
// block as built (CreateShmMsg) or as received from a queue (the sender's own iDataLen is replaced
// on receipt). Handlers check it before reading a payload.
bool VurShmPayloadIsWhole(const VurShmMsgStruct* pMsg);

// ---- sending ------------------------------------------------------------------------------------------
// Sends a request that needs an answer and waits up to 60 s for it. True with the answer in *ppAck,
// which the caller frees with VurShmFree; false when the request was not written (no route to the
// destination, payload too long) or no answer came in time.
bool MsgSendEnq(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2, int iParam3,
                int iParam4, int iParam5, int iParamDataLength, const char* pszParamData,
                VurShmMsgStruct** ppStruVurShmMsgAck);
// Sends a request without asking for an answer; true when written.
bool MsgSendOnlyEnq(int mDestModuleId, int nMsgId, int iParam0, int iParam1, int iParam2, int iParam3,
                    int iParam4, int iParam5, int iParamDataLength, const char* pszParamData);
// Answers a request with the code in iParam0; only when the request asks for an answer. True when the
// answer was written.
bool MsgSendAck(const VurShmMsgStruct* pReq, EM_IPCMSG_ACK_CODE emAckCode, int iParam1, int iParam2,
                int iParam3, int iParam4, int iParam5, int iParamDataLength, const char* pszParamData);

// ---- the layer under the senders ------------------------------------------------------------------
// A request: to the local request queue when addressed to the own module, otherwise over the socket
// route of the destination. True when written.
bool VurShmWriteEnq(const VurShmMsgStruct* pMsg);
// Queues a request locally under its destination, renewing its time stamp. True when written.
bool VurShmWriteEnqToMsgQ(const VurShmMsgStruct* pMsg);
// An answer: into the answer queue of iAckAppId when addressed to the own module, otherwise over the
// socket route of the destination. True when written.
bool VurShmWriteAck(int iAckAppId, int iSeqId, const VurShmMsgStruct* pMsg);
// Queues an answer in the answer queue of iAckAppId under the sequence id. False for a null message,
// a module without an answer queue here, or a payload too long for a slot.
bool VurShmWriteAckToMsgQ(int iAckAppId, int iSeqId, const VurShmMsgStruct* pMsg);
// Blocks until a request for the own module is queued; true with a new copy. False when the request
// was older than 60 s (it is dropped) or could not be copied.
bool VurShmReadEnq(int iAppId, VurShmMsgStruct** ppMsg);
// Waits up to iTimeOutS seconds for the answer of a sequence id in the own answer queue.
bool VurShmReadAck(int iSeqId, int iTimeOutS, VurShmMsgStruct** ppMsg);
// The next sequence id (the first is 1).
int GetIpcSeqIdAndInc();
// Seconds of the monotonic clock.
long GetMonotonicTime();

// ---- counters ---------------------------------------------------------------------------------------
typedef struct {
    uint64_t uiEnqWritten;        // requests written (queued or sent)
    uint64_t uiEnqRefused;        // requests that could not be written
    uint64_t uiEnqDroppedStale;   // requests dropped because they waited 60 s or more
    uint64_t uiAckWritten;        // answers written
    uint64_t uiAckRefused;        // answers that could not be written
    uint64_t uiAckTimeouts;       // senders whose answer did not come in time
} ST_VUR_SHM_COUNTERS;
ST_VUR_SHM_COUNTERS VurShmGetCounters();

// Id of the own module, -1 while the exchange is not started.
int VurShmLocalAppId();
