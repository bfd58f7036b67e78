#include "MsgApp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>

#include "Platform.h"

namespace {

ST_MSG_QUEUE g_Globle_Msg_Queue_List[MSG_QUEUE_MAX];
int g_Globle_Msg_QueueCurrentCount = 0;
std::mutex g_Globle_Msg_Queue_Mutex;
// One per queue, raised on every write to it (and on a reset of the table), so that the readers of
// that queue look again at once; readers of other queues sleep on.
std::condition_variable g_acvWritten[MSG_QUEUE_MAX];
uint64_t g_auiWriteSerial[MSG_QUEUE_MAX];
uint64_t g_uiFullRefusals = 0;

// What the table keeps beside each queue for the messages that must not be refused (MsgWriteKept): the
// coalescing key of each slot's message (0: none), and the kept messages that found all 512 slots taken,
// in the order written; each moves into the first slot a read frees.
struct KeptMsg {
    MSG* pMsg;
    uint32_t uiCoalesce;
};
struct QueueSide {
    uint32_t auiCoalesce[MSG_QUEUE_SLOTS];
    std::deque<KeptMsg> overflow;
};
QueueSide g_aSide[MSG_QUEUE_MAX];

void ClearEntry(ST_MSG_QUEUE& q) {
    for (MSG*& p : q.caMsgList) {
        delete p;
        p = nullptr;
    }
    QueueSide& side = g_aSide[&q - g_Globle_Msg_Queue_List];
    for (KeptMsg& k : side.overflow) delete k.pMsg;
    side.overflow.clear();
    memset(side.auiCoalesce, 0, sizeof side.auiCoalesce);
    q.iMsgKey = 0;
    q.iKeySpace = MSG_KEY_SPACE_INNER;
    q.iMsgId = 0;
    q.iMsgCount = 0;
    q.iLastWriteIndex = -1;
}

bool ValidId(int iMsgId) { return iMsgId >= 0 && iMsgId < g_Globle_Msg_QueueCurrentCount; }

int FindKeyLocked(int iMsgKey, MSG_KEY_SPACE emSpace) {
    for (int i = 0; i < g_Globle_Msg_QueueCurrentCount; ++i) {
        const ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[i];
        if (q.iMsgKey == iMsgKey && q.iKeySpace == emSpace) return i;
    }
    return -1;
}

int HeldLocked(int iMsgId) {
    return g_Globle_Msg_Queue_List[iMsgId].iMsgCount + static_cast<int>(g_aSide[iMsgId].overflow.size());
}

// Stores the message in the first empty slot; false when all 512 are taken.
bool StoreLocked(int iMsgId, MSG* pCopy, uint32_t uiCoalesce) {
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    if (q.iMsgCount >= MSG_QUEUE_SLOTS) return false;
    int iSlot = 0;
    while (q.caMsgList[iSlot] != nullptr) ++iSlot;
    ++q.iMsgCount;
    q.caMsgList[iSlot] = pCopy;
    g_aSide[iMsgId].auiCoalesce[iSlot] = uiCoalesce;
    q.iLastWriteIndex = iSlot;
    return true;
}

// One scan of a queue under the table mutex: takes the message of the wanted type in the lowest slot,
// else the first of that type among the kept messages waiting for a slot. A freed slot takes the first
// waiting kept message.
int ReadLocked(int iMsgId, MSG* pMsg) {
    if (!ValidId(iMsgId) || pMsg == nullptr) return -1;
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    QueueSide& side = g_aSide[iMsgId];
    for (int i = 0; i < MSG_QUEUE_SLOTS && q.iMsgCount > 0; ++i) {
        MSG*& p = q.caMsgList[i];
        if (p != nullptr && p->msg_type == pMsg->msg_type) {
            memcpy(pMsg, p, sizeof(MSG));
            delete p;
            p = nullptr;
            side.auiCoalesce[i] = 0;
            --q.iMsgCount;
            if (!side.overflow.empty()) {
                const KeptMsg k = side.overflow.front();
                side.overflow.pop_front();
                StoreLocked(iMsgId, k.pMsg, k.uiCoalesce);
            }
            return pMsg->msg_len;
        }
    }
    for (auto it = side.overflow.begin(); it != side.overflow.end(); ++it) {
        if (it->pMsg->msg_type == pMsg->msg_type) {
            memcpy(pMsg, it->pMsg, sizeof(MSG));
            delete it->pMsg;
            side.overflow.erase(it);
            return pMsg->msg_len;
        }
    }
    return 0;
}

// An unread message of the type with the coalescing key, in a slot or waiting for one.
bool CoalescedLocked(int iMsgId, int iType, uint32_t uiCoalesce) {
    const ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    const QueueSide& side = g_aSide[iMsgId];
    for (int i = 0; i < MSG_QUEUE_SLOTS; ++i)
        if (q.caMsgList[i] != nullptr && side.auiCoalesce[i] == uiCoalesce &&
            q.caMsgList[i]->msg_type == iType)
            return true;
    for (const KeptMsg& k : side.overflow)
        if (k.uiCoalesce == uiCoalesce && k.pMsg->msg_type == iType) return true;
    return false;
}

// The copy a write stores; null for a bad message or length, or no memory.
MSG* CopyOf(MSG* pMsg, int iLen) {
    if (pMsg == nullptr || iLen < 0 || iLen > MSG_TEXT_SIZE) return nullptr;
    MSG* pCopy = new (std::nothrow) MSG;
    if (pCopy == nullptr) return nullptr;
    pMsg->msg_len = iLen;
    memcpy(pCopy, pMsg, sizeof(MSG));
    return pCopy;
}

}  // namespace

int MsgInitLock() {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    for (ST_MSG_QUEUE& q : g_Globle_Msg_Queue_List) ClearEntry(q);
    g_Globle_Msg_QueueCurrentCount = 0;
    g_uiFullRefusals = 0;
    for (int i = 0; i < MSG_QUEUE_MAX; ++i) {
        ++g_auiWriteSerial[i];
        g_acvWritten[i].notify_all();  // a reader of a queue that is gone learns it at once
    }
    return 0;
}

int MsgInit(int iMsgKey, MSG_KEY_SPACE emSpace) {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    int iFound = FindKeyLocked(iMsgKey, emSpace);
    if (iFound >= 0) return iFound;
    if (g_Globle_Msg_QueueCurrentCount >= MSG_QUEUE_MAX) return -1;
    const int iId = g_Globle_Msg_QueueCurrentCount;
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iId];
    ClearEntry(q);
    q.iMsgKey = iMsgKey;
    q.iKeySpace = emSpace;
    q.iMsgId = iId;
    ++g_Globle_Msg_QueueCurrentCount;
    return iId;
}

int MsgOpen(int iMsgKey, MSG_KEY_SPACE emSpace) {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    return FindKeyLocked(iMsgKey, emSpace);
}

namespace {

// A write of either kind: an ordinary one is refused once the queue holds MSG_QUEUE_OPEN_SLOTS messages,
// a kept one never for room.
int Write(int iMsgId, MSG* pMsg, int iLen, bool bKept, uint32_t uiCoalesce) {
    MSG* pCopy = CopyOf(pMsg, iLen);
    if (pCopy == nullptr) return -1;
    {
        std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
        if (!ValidId(iMsgId)) {
            delete pCopy;
            return -1;
        }
        if (!bKept && HeldLocked(iMsgId) >= MSG_QUEUE_OPEN_SLOTS) {
            // Full for ordinary messages: the new message is refused and its writer told, never a queued
            // one dropped unseen; the kept room stays for the messages that must not be refused.
            ++g_uiFullRefusals;
            delete pCopy;
            return -1;
        }
        if (uiCoalesce != 0 && CoalescedLocked(iMsgId, pCopy->msg_type, uiCoalesce)) {
            delete pCopy;  // the unread one does what this one asks
            return 0;
        }
        if (!StoreLocked(iMsgId, pCopy, uiCoalesce)) g_aSide[iMsgId].overflow.push_back({pCopy, uiCoalesce});
        ++g_auiWriteSerial[iMsgId];
    }
    g_acvWritten[iMsgId].notify_all();
    return 0;
}

}  // namespace

int MsgWrite(int iMsgId, MSG* pMsg, int iLen) { return Write(iMsgId, pMsg, iLen, false, 0); }

int MsgWriteKept(int iMsgId, MSG* pMsg, int iLen, uint32_t uiCoalesce) {
    return Write(iMsgId, pMsg, iLen, true, uiCoalesce);
}

int MsgWriteNoWait(int iMsgId, MSG* pMsg, int iLen) { return MsgWrite(iMsgId, pMsg, iLen); }

void MsgWakeReaders(int iMsgId) {
    {
        std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
        if (!ValidId(iMsgId)) return;
        ++g_auiWriteSerial[iMsgId];
    }
    g_acvWritten[iMsgId].notify_all();
}

int MsgReadNoWait(int iMsgId, MSG* pMsg) {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    return ReadLocked(iMsgId, pMsg);
}

int MsgReadWaitUntil(int iMsgId, MSG* pMsg, uint64_t iDeadlineMs, const std::atomic<bool>* pbCut) {
    // On a driven clock the wait counts as one on it until the deadline.
    std::optional<platform::ClockWait> clockWait;
    if (iDeadlineMs != UINT64_MAX && platform::IsClockDriven()) clockWait.emplace(iDeadlineMs);
    std::unique_lock<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    for (;;) {
        const int iRet = ReadLocked(iMsgId, pMsg);
        if (iRet != 0) return iRet;
        if (pbCut != nullptr && pbCut->load()) return 0;
        const uint64_t uiNow = iDeadlineMs == UINT64_MAX ? 0 : platform::MonotonicMs();
        if (iDeadlineMs != UINT64_MAX && uiNow >= iDeadlineMs) return 0;
        // Look again after the next write to this queue. A time limit on the real clock is waited out
        // in waits of at most a second (a far deadline never overflows the library's clock); on a
        // driven clock, which moves without telling anyone, it is looked at every millisecond.
        const uint64_t uiSerial = g_auiWriteSerial[iMsgId];
        const auto written = [iMsgId, uiSerial] { return g_auiWriteSerial[iMsgId] != uiSerial; };
        if (iDeadlineMs == UINT64_MAX)
            g_acvWritten[iMsgId].wait(lock, written);
        else if (platform::IsClockDriven())
            g_acvWritten[iMsgId].wait_for(lock, std::chrono::milliseconds(1), written);
        else
            g_acvWritten[iMsgId].wait_for(
                lock, std::chrono::milliseconds(std::min<uint64_t>(iDeadlineMs - uiNow, pbCut ? 20 : 1000)),
                written);
    }
}

int MsgReadWait(int iMsgId, MSG* pMsg) { return MsgReadWaitUntil(iMsgId, pMsg, UINT64_MAX); }

int MsgReadWaitIgnSignal(int iMsgId, MSG* pMsg) { return MsgReadWait(iMsgId, pMsg); }

int MsgQueueCount() {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    return g_Globle_Msg_QueueCurrentCount;
}

int MsgHeldCount(int iMsgId) {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    return ValidId(iMsgId) ? HeldLocked(iMsgId) : -1;
}

uint64_t MsgFullRefusalCount() {
    std::lock_guard<std::mutex> lock(g_Globle_Msg_Queue_Mutex);
    return g_uiFullRefusals;
}
