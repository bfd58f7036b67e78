/*
 * Binds endpoints to message queues keyed by marker files and packs commands into fixed-size
 * internal messages. GetKey creates the marker file when missing, resolves its path and passes the
 * file's ftok key to InnerCommMarkerKey, which gives each resolved path its own positive key under
 * a process-wide lock. Init turns that key into a queue id by creating or opening the queue, and
 * it must succeed first: until then every send and read returns -1. All public sends go through
 * Send, which chooses a non-waiting or kept write, and both reads copy the raw message back
 * through CopyOut.
 */
#include "InnerComm.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "MsgApp.h"
#include "Platform.h"


// m_bBound starts false, so an endpoint refuses to send or read until Init succeeds; m_iMsgId 0
// cannot mark this because 0 is a valid queue id.
CInnerComm::CInnerComm() : m_iMsgId(0), m_iAppId(0), m_iSeqId(0), m_bBound(false) {}
CInnerComm::~CInnerComm() = default;

namespace {

// The project number of the marker files' keys: with it the file's key is never 0.
const int INNER_COMM_KEY_PROJECT = 'Q';

// The keys the process's markers took, by resolved path. Never destroyed: a thread may still look up a
// key while the process ends.
struct ST_MARKER_KEYS {
    std::mutex hMutex;
    std::map<std::string, int> byPath;
    std::set<int> taken;
};

// A function-local static is initialised once even when several threads make the first call
// together, so all callers share one table.
ST_MARKER_KEYS& MarkerKeys() {
    static ST_MARKER_KEYS* s_pKeys = new ST_MARKER_KEYS;
    return *s_pKeys;
}

}  // namespace

// The path is looked up before the file key is used, so a path keeps its first key whatever file
// key later calls pass. For example, with keys 1 and 2 taken, a file key of 0 starts the search at
// 1 and takes 3.
int InnerCommMarkerKey(const std::string& strResolvedPath, int iFileKey) {
    ST_MARKER_KEYS& keys = MarkerKeys();
    std::lock_guard<std::mutex> lock(keys.hMutex);
    const auto found = keys.byPath.find(strResolvedPath);
    if (found != keys.byPath.end()) return found->second;
    int iKey = iFileKey > 0 ? iFileKey : 1;
    while (keys.taken.count(iKey) != 0) iKey = iKey == INT_MAX ? 1 : iKey + 1;
    keys.taken.insert(iKey);
    keys.byPath.emplace(strResolvedPath, iKey);
    return iKey;
}

int CInnerComm::GetKey(const char* pszPath) {
    if (!pszPath) return -1;
    // DataPath places "/data/Afc/..." paths under the current data root, so each root has its own
    // marker files.
    const std::string path = platform::DataPath(pszPath);
    // The file only has to exist for ftok and canonical, so it is opened with mode 0600 and closed
    // at once; if it cannot be created, the key is -1.
    if (access(path.c_str(), F_OK) != 0) {
        platform::MakeDirs(std::filesystem::path(path).parent_path().string());
        int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) return -1;
        close(fd);
    }
    // The file's key alone is not enough: it holds only the low bits of the device and inode numbers, so
    // two markers can share one, and on some file systems it is 0. It is where the marker's own key is
    // looked for.
    std::error_code ec;
    // canonical removes ".." and symlinks, so "TmpFiles/../TmpFiles/X" and "TmpFiles/X" share one
    // map entry, while two hard-link names stay two paths and get two keys.
    const std::string resolved = std::filesystem::canonical(path, ec).string();
    if (ec) return -1;
    const key_t key = ftok(resolved.c_str(), INNER_COMM_KEY_PROJECT);
    if (key == static_cast<key_t>(-1)) return -1;
    return InnerCommMarkerKey(resolved, static_cast<int>(key));
}

// When MsgInit returns a negative id, MsgOpen on the same key is tried, and only its failure makes
// Init return -1.
int CInnerComm::Init(int iKey, int iAppId) {
    int iMsgId = MsgInit(iKey);
    if (iMsgId < 0) {
        iMsgId = MsgOpen(iKey);
        if (iMsgId < 0) return -1;
    }
    // The fields change only after a queue id is obtained, so a failed Init leaves any earlier
    // binding as it was.
    m_iMsgId = iMsgId;
    m_iAppId = iAppId;
    m_bBound = true;
    return 0;
}

int CInnerComm::SendMsg(int iDestModuleId, int iCmdCode, int iParam0, int iParam1, int iParam2, int iParam3,
                        int iParam4, int iParam5, unsigned int uiLen, const unsigned char* pData) {
    return Send(false, 0, iDestModuleId, iCmdCode, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5,
                uiLen, pData);
}

int CInnerComm::SendKept(int iDestModuleId, int iCmdCode, int iParam0, unsigned int uiLen,
                         const unsigned char* pData) {
    return Send(true, 0, iDestModuleId, iCmdCode, iParam0, 0, 0, 0, 0, 0, uiLen, pData);
}

int CInnerComm::SendMsgKept(int iDestModuleId, int iCmdCode, int iParam0, int iParam1, int iParam2,
                            int iParam3, int iParam4, int iParam5, unsigned int uiLen,
                            const unsigned char* pData) {
    return Send(true, 0, iDestModuleId, iCmdCode, iParam0, iParam1, iParam2, iParam3, iParam4, iParam5, uiLen,
                pData);
}

int CInnerComm::SendCoalesced(int iDestModuleId, int iCmdCode, int iParam0) {
    // The key is the code; 0 (no coalescing) is never a code of a request.
    return Send(true, static_cast<uint32_t>(iCmdCode), iDestModuleId, iCmdCode, iParam0, 0, 0, 0, 0, 0, 0,
                nullptr);
}

int CInnerComm::RequestModeProcess() {
    return SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_MODE_PROCESS);
}

int CInnerComm::Send(bool bKept, uint32_t uiCoalesce, int iDestModuleId, int iCmdCode, int iParam0,
                     int iParam1, int iParam2, int iParam3, int iParam4, int iParam5, unsigned int uiLen,
                     const unsigned char* pData) {
    if (!m_bBound) {
        fprintf(stderr, "CInnerComm::SendMsg: endpoint not bound, message %d to module %d not sent\n", iCmdCode,
                iDestModuleId);
        return -1;
    }
    // At most 4095 bytes are accepted; the message is zeroed first, so the last byte of
    // szParamData is always 0.
    if (uiLen > static_cast<unsigned>(INNER_COMM_PAYLOAD_MAX)) return -1;
    if (uiLen > 0 && !pData) return -1;
    MSG stMsg;
    memset(&stMsg, 0, sizeof stMsg);
    // The destination module id becomes the queue message type, and readers pick their messages by
    // this type.
    stMsg.msg_type = iDestModuleId;
    ST_INNER_COMM_MSG stInner;
    memset(&stInner, 0, sizeof stInner);
    stInner.iSrcModuleId = m_iAppId;
    stInner.iDestModuleId = iDestModuleId;
    stInner.iCmdCode = iCmdCode;
    stInner.iParam0 = iParam0;
    stInner.iParam1 = iParam1;
    stInner.iParam2 = iParam2;
    stInner.iParam3 = iParam3;
    stInner.iParam4 = iParam4;
    stInner.iParam5 = iParam5;
    stInner.uiSeqId = static_cast<unsigned>(m_iSeqId);
    if (uiLen > 0) {
        memcpy(stInner.szParamData, pData, uiLen);
        stInner.iAppendArgLen = uiLen;
    }
    // The whole structure is always written, whatever the payload length, so each message is
    // sizeof(ST_INNER_COMM_MSG) bytes long.
    memcpy(stMsg.msg_text, &stInner, sizeof stInner);
    const int iLen = static_cast<int>(sizeof stInner);
    const int iRet =
        bKept ? MsgWriteKept(m_iMsgId, &stMsg, iLen, uiCoalesce) : MsgWriteNoWait(m_iMsgId, &stMsg, iLen);
    // Any non-zero result from the write becomes -1.
    return iRet == 0 ? 0 : -1;
}

namespace {
// A length of 0 (nothing came) passes through as 0, and negative or oversized lengths become -1.
// Zeroing first means a short message leaves the later fields at 0, and an iAppendArgLen over 4095
// is set to 0 so that code using it as a bound stays inside szParamData.
int CopyOut(int iLen, const MSG& stMsg, ST_INNER_COMM_MSG* pMsg) {
    if (iLen <= 0) return iLen == 0 ? 0 : -1;
    if (iLen > static_cast<int>(sizeof(ST_INNER_COMM_MSG))) return -1;
    memset(pMsg, 0, sizeof *pMsg);
    memcpy(pMsg, stMsg.msg_text, static_cast<size_t>(iLen));
    if (pMsg->iAppendArgLen > static_cast<unsigned>(INNER_COMM_PAYLOAD_MAX)) pMsg->iAppendArgLen = 0;
    return iLen;
}
}  // namespace

int CInnerComm::ReadMsgWait(int iMsgType, ST_INNER_COMM_MSG* pMsg) {
    if (!m_bBound || !pMsg) return -1;
    MSG stMsg;
    stMsg.msg_type = iMsgType;
    stMsg.msg_len = 0;
    int iLen = MsgReadWait(m_iMsgId, &stMsg);
    // A blocking read has no "nothing came" case, so a zero length counts as failure here, while
    // ReadMsgWaitFor returns 0 for it.
    if (iLen == 0) return -1;
    return CopyOut(iLen, stMsg, pMsg);
}

int CInnerComm::ReadMsgWaitFor(int iMsgType, ST_INNER_COMM_MSG* pMsg, uint64_t uiTimeoutMs) {
    if (!m_bBound || !pMsg) return -1;
    MSG stMsg;
    stMsg.msg_type = iMsgType;
    stMsg.msg_len = 0;
    // The deadline is absolute on the monotonic clock; with a time-out of 0 it is the current
    // time, so the read only checks what is already queued.
    int iLen = MsgReadWaitUntil(m_iMsgId, &stMsg, platform::MonotonicMs() + uiTimeoutMs);
    return CopyOut(iLen, stMsg, pMsg);
}
