// Internal queues between the threads of the ticket process.
//
//   CInnerComm comm;
//   int key = comm.GetKey("/data/Afc/Run/Res/TmpFiles/QuorvaneBiz");   // marker file under the data root
//   if (key > 0 && comm.Init(key, 0) == 0)
//       comm.SendMsg(22, MSG_MODE_PROCESS, 0, 0, 0, 0, 0, 0, 0, nullptr);
//
//   ST_INNER_COMM_MSG msg;
//   reader.ReadMsgWait(22, &msg);     // blocks until a message for module 22 is queued
//
// An endpoint writes into the queue it is bound to whatever the destination; the destination is the
// message type a reader waits for. Several endpoints bound to one marker file share its queue.
#pragma once

#include <cstdint>
#include <string>

#include "InnerMsgCode.h"

const int INNER_COMM_PAYLOAD_SIZE = 4096;
const int INNER_COMM_PAYLOAD_MAX = 4095;


// The internal message; always queued whole (4140 bytes).
typedef struct _ST_INNER_COMM_MSG_ {
    int iSrcModuleId;
    int iDestModuleId;
    int iCmdCode;
    int iParam0;
    int iParam1;
    int iParam2;
    int iParam3;
    int iParam4;
    int iParam5;
    unsigned int uiSeqId;
    unsigned int iAppendArgLen;
    unsigned char szParamData[INNER_COMM_PAYLOAD_SIZE];
} ST_INNER_COMM_MSG;
static_assert(sizeof(ST_INNER_COMM_MSG) == 4140, "internal message is 4140 bytes");

// Marker files of the process's internal queues.
#define INNER_COMM_MARKER_DIR "/data/Afc/Run/Res/TmpFiles/"
#define INNER_COMM_MARKER_BIZ INNER_COMM_MARKER_DIR "QuorvaneBiz"
#define INNER_COMM_MARKER_SHARE INNER_COMM_MARKER_DIR "QuorvaneShare"
#define INNER_COMM_MARKER_GLBPCM INNER_COMM_MARKER_DIR "QuorvaneGlbPcm"

// The key of the marker file at a resolved path, given the file's own key (ftok's, where its search
// starts): the key the path took at its first call; else the file's key when it is positive and no other
// path holds it, otherwise the next free positive number after it. GetKey's last step.
int InnerCommMarkerKey(const std::string& strResolvedPath, int iFileKey);

class CInnerComm {
public:
    CInnerComm();
    virtual ~CInnerComm();

    // The queue key of a marker file ("/data/Afc/..." paths go under the data root): positive, the same
    // for every call on the marker (however its path is spelled) and no other marker's in the process,
    // in whichever data root (InnerCommMarkerKey). The file and its folder are created when missing. -1
    // for a null path or a file that can be neither found nor made.
    int GetKey(const char* pszPath);
    // Binds the endpoint to the queue of the key with the given own module id; 0, or -1.
    int Init(int iKey, int iAppId);
    bool IsBound() const { return m_bBound; }

    // Sends one message; 0, or -1 when unbound, the payload is over 4095 bytes, a length comes without
    // data, or the write fails. Never waits.
    int SendMsg(int iDestModuleId, int iCmdCode, int iParam0, int iParam1, int iParam2, int iParam3, int iParam4,
                int iParam5, unsigned int uiLen, const unsigned char* pData);
    // As SendMsg for a message a full queue must not refuse (a card-found, a door opening): it takes the
    // queue's kept room, or waits beside the queue for the next freed slot (MsgWriteKept), however many
    // wait there: only for messages their writer's own rule bounds (one card-found per side, one opening
    // per passenger, one wake-up per stop). -1 only when unbound, for a bad payload or no memory.
    int SendKept(int iDestModuleId, int iCmdCode, int iParam0 = 0, unsigned int uiLen = 0,
                 const unsigned char* pData = nullptr);
    int SendMsgKept(int iDestModuleId, int iCmdCode, int iParam0, int iParam1, int iParam2, int iParam3,
                    int iParam4, int iParam5, unsigned int uiLen, const unsigned char* pData);
    // As SendKept for a request or a report that one unread message of its code answers as well (the
    // receiver reads the state when it takes it): done by a message of the same destination and code
    // that this call or another endpoint's left unread when that one is the newest its reader holds
    // (read after everything queued before this call; its parameters are the first one's), queued
    // otherwise. Behind a stalled reader, past what may wait beside the queue, the latest of each code is
    // parked and queued once there is room (MsgWriteKept).
    int SendCoalesced(int iDestModuleId, int iCmdCode, int iParam0 = 0);
    // Asks module 22 for the mode calculation (MSG_MODE_PROCESS, coalesced): it runs after everything queued
    // for module 22 before the call; 0, or -1 only when unbound or out of memory.
    int RequestModeProcess();
    // Blocks until a message of the type is queued; its length, or -1.
    int ReadMsgWait(int iMsgType, ST_INNER_COMM_MSG* pMsg);
    // As ReadMsgWait, giving up after the time-out (platform clock): 0 when nothing came.
    int ReadMsgWaitFor(int iMsgType, ST_INNER_COMM_MSG* pMsg, uint64_t uiTimeoutMs);

    int GetMsgId() const { return m_iMsgId; }
    int GetAppId() const { return m_iAppId; }

private:
  int Send(bool bKept, uint32_t uiCoalesce, int iDestModuleId, int iCmdCode, int iParam0, int iParam1,
           int iParam2, int iParam3, int iParam4, int iParam5, unsigned int uiLen,
           const unsigned char* pData);

  int m_iMsgId;
  int m_iAppId;
  int m_iSeqId;
  bool m_bBound;  // queue id 0 is a valid index of the table
};

extern CInnerComm g_InnerBizComm;
extern CInnerComm g_InnerShareComm;
