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

// What the table keeps beside each queue: the write number of each slot's message (a reader takes the
// lowest of its type: the oldest), the coalescing key of each slot's message (0: none), the kept
// messages that found all 512 slots taken, in the order written (each moves into the first slot a read
// frees), and the keyed messages that found MSG_QUEUE_SLOTS of those waiting already: one per type and
// key, the latest written, in the order of their last writes, moved beside the queue as reads make room.
struct KeptMsg {
    MSG* pMsg;
    uint32_t uiCoalesce;
    uint64_t uiSeq;
};
struct QueueSide {
    uint64_t uiNextSeq;
    uint64_t auiSeq[MSG_QUEUE_SLOTS];
    uint32_t auiCoalesce[MSG_QUEUE_SLOTS];
    std::deque<KeptMsg> overflow;
    std::deque<KeptMsg> parked;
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
    for (KeptMsg& k : side.parked) delete k.pMsg;
    side.parked.clear();
    memset(side.auiCoalesce, 0, sizeof side.auiCoalesce);
    memset(side.auiSeq, 0, sizeof side.auiSeq);
    side.uiNextSeq = 0;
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
    const QueueSide& side = g_aSide[iMsgId];
    return g_Globle_Msg_Queue_List[iMsgId].iMsgCount + static_cast<int>(side.overflow.size() + side.parked.size());
}

// Stores the message in the first empty slot; false when all 512 are taken. The slot a message takes
// says nothing of its order: its write number does.
bool StoreLocked(int iMsgId, const KeptMsg& k) {
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    if (q.iMsgCount >= MSG_QUEUE_SLOTS) return false;
    int iSlot = 0;
    while (q.caMsgList[iSlot] != nullptr) ++iSlot;
    ++q.iMsgCount;
    q.caMsgList[iSlot] = k.pMsg;
    QueueSide& side = g_aSide[iMsgId];
    side.auiCoalesce[iSlot] = k.uiCoalesce;
    side.auiSeq[iSlot] = k.uiSeq;
    q.iLastWriteIndex = iSlot;
    return true;
}

// Where an unread message of a queue lies: a slot (>= 0), or the kept messages waiting beside it.
struct Found {
    int iSlot = -1;                           // the slot, or -1
    std::deque<KeptMsg>::iterator itBeside;   // with iSlot -1 and bFound: the waiting one
    bool bFound = false;
    uint64_t uiSeq = 0;
    uint32_t uiCoalesce = 0;
};

// The oldest (bOldest) or the newest unread message of the type, slots and waiting ones alike.
Found FindLocked(int iMsgId, int iType, bool bOldest) {
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    QueueSide& side = g_aSide[iMsgId];
    Found f;
    const auto better = [&](uint64_t uiSeq) { return !f.bFound || (bOldest ? uiSeq < f.uiSeq : uiSeq > f.uiSeq); };
    for (int i = 0, iSeen = 0; i < MSG_QUEUE_SLOTS && iSeen < q.iMsgCount; ++i) {
        const MSG* p = q.caMsgList[i];
        if (p == nullptr) continue;
        ++iSeen;
        if (p->msg_type == iType && better(side.auiSeq[i])) {
            f.bFound = true;
            f.iSlot = i;
            f.uiSeq = side.auiSeq[i];
            f.uiCoalesce = side.auiCoalesce[i];
        }
    }
    // The waiting ones are in the order written: the first of the type is their oldest, the last their
    // newest.
    const auto take = [&](std::deque<KeptMsg>::iterator it) {
        if (it->pMsg->msg_type != iType || !better(it->uiSeq)) return false;
        f.bFound = true;
        f.iSlot = -1;
        f.itBeside = it;
        f.uiSeq = it->uiSeq;
        f.uiCoalesce = it->uiCoalesce;
        return true;
    };
    if (bOldest) {
        for (auto it = side.overflow.begin(); it != side.overflow.end(); ++it)
            if (it->pMsg->msg_type == iType) {
                take(it);
                break;
            }
    } else {
        for (auto it = side.overflow.end(); it != side.overflow.begin();) {
            --it;
            if (it->pMsg->msg_type == iType) {
                take(it);
                break;
            }
        }
    }
    return f;
}

// Room made by a read: a freed slot takes the first waiting kept message, and the room beside the queue
// the first parked one, which counts as written now (after every message queued before it).
void RefillLocked(int iMsgId) {
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    QueueSide& side = g_aSide[iMsgId];
    if (q.iMsgCount < MSG_QUEUE_SLOTS && !side.overflow.empty()) {
        StoreLocked(iMsgId, side.overflow.front());
        side.overflow.pop_front();
    }
    while (!side.parked.empty() && side.overflow.size() < static_cast<size_t>(MSG_QUEUE_BESIDE_MAX)) {
        KeptMsg k = side.parked.front();
        side.parked.pop_front();
        k.uiSeq = side.uiNextSeq++;
        if (!StoreLocked(iMsgId, k)) side.overflow.push_back(k);
    }
}

// One scan of a queue under the table mutex: takes the oldest unread message of the wanted type,
// whatever slot holds it, else the first parked one of that type.
int ReadLocked(int iMsgId, MSG* pMsg) {
    if (!ValidId(iMsgId) || pMsg == nullptr) return -1;
    ST_MSG_QUEUE& q = g_Globle_Msg_Queue_List[iMsgId];
    QueueSide& side = g_aSide[iMsgId];
    const Found f = FindLocked(iMsgId, pMsg->msg_type, true);
    if (f.bFound && f.iSlot >= 0) {
        MSG*& p = q.caMsgList[f.iSlot];
        memcpy(pMsg, p, sizeof(MSG));
        delete p;
        p = nullptr;
        side.auiCoalesce[f.iSlot] = 0;
        --q.iMsgCount;
    } else if (f.bFound) {
        memcpy(pMsg, f.itBeside->pMsg, sizeof(MSG));
        delete f.itBeside->pMsg;
        side.overflow.erase(f.itBeside);
    } else {
        // A reader whose type only has parked messages (the room beside full of other types') takes
        // them in the order of their last writes.
        auto it = side.parked.begin();
        while (it != side.parked.end() && it->pMsg->msg_type != pMsg->msg_type) ++it;
        if (it == side.parked.end()) return 0;
        memcpy(pMsg, it->pMsg, sizeof(MSG));
        delete it->pMsg;
        side.parked.erase(it);
        return pMsg->msg_len;
    }
    RefillLocked(iMsgId);
    return pMsg->msg_len;
}

// Whether a keyed write is done by a message already held: the newest unread message for the same
// reader (type) carries the same key, so that it is read after every message written before this one.
// A parked message of the type and key takes the new one's content and becomes the last parked.
bool CoalescedLocked(int iMsgId, const MSG* pMsg, uint32_t uiCoalesce) {
    QueueSide& side = g_aSide[iMsgId];
    for (auto it = side.parked.begin(); it != side.parked.end(); ++it) {
        if (it->pMsg->msg_type != pMsg->msg_type || it->uiCoalesce != uiCoalesce) continue;
        KeptMsg k = *it;
        side.parked.erase(it);
        memcpy(k.pMsg, pMsg, sizeof(MSG));
        side.parked.push_back(k);
        return true;
    }
    for (const KeptMsg& k : side.parked)
        if (k.pMsg->msg_type == pMsg->msg_type) return false;  // a newer message of the reader is parked
    const Found f = FindLocked(iMsgId, pMsg->msg_type, false);
    return f.bFound && f.uiCoalesce == uiCoalesce;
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

// A write of any kind: an ordinary one is refused once the queue holds MSG_QUEUE_OPEN_SLOTS messages, a
// kept one never for room. A keyed kept one is done by a held message of its reader and key that is
// read after everything before it (CoalescedLocked); one that finds MSG_QUEUE_BESIDE_MAX messages
// waiting beside the queue is parked, the latest of its type and key.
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
        if (uiCoalesce != 0 && CoalescedLocked(iMsgId, pCopy, uiCoalesce)) {
            delete pCopy;  // the held one does what this one asks
            return 0;
        }
        QueueSide& side = g_aSide[iMsgId];
        const KeptMsg k{pCopy, uiCoalesce, side.uiNextSeq++};
        if (!StoreLocked(iMsgId, k)) {
            if (uiCoalesce != 0 && side.overflow.size() >= static_cast<size_t>(MSG_QUEUE_BESIDE_MAX))
                side.parked.push_back(k);
            else
                side.overflow.push_back(k);
        }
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
