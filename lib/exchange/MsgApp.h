// The queue table of the process: 128 queues of 512 slots, one mutex for the whole table.
//
//   int iQueue = MsgInit(iKey);                 // registers (or finds) the queue of a key
//   MSG stMsg{};
//   stMsg.msg_type = 22;                        // the type a reader selects by
//   memcpy(stMsg.msg_text, &stInner, sizeof stInner);
//   MsgWriteNoWait(iQueue, &stMsg, sizeof stInner);
//   MSG stIn{};
//   stIn.msg_type = 22;
//   int iLen = MsgReadWait(iQueue, &stIn);      // blocks until a message of type 22 is held
//
// Every queue of the process lives here: the exchange's request queue and the answer queue of each
// module (Exchange.h), and the internal queues of the process's threads. A reader takes the oldest
// unread message of its type, whatever slot holds it: each reader gets its messages in the order they
// were written. A queue holding 496 messages refuses a further ordinary write (-1 to its writer,
// counted) and keeps the messages it holds; the last 16 slots are kept for the messages that must not be
// refused (MsgWriteKept: a reader's card-found, a door opening, a door report, a request of the mode
// calculation), which, should even those be taken, wait beside the queue for the next freed slot, after
// every message written before them. What waits beside a queue is bounded: a keyed kept message that
// finds 512 waiting there already is parked, one per type and key, the latest written; only the messages
// whose writers' own rule bounds them (a card-found per side, an opening per passenger) go beside it
// beyond that.
//
// Key spaces: the exchange registers its own queues (request queue 9081, answer queues 9082 + module
// id) in a key space of their own, MSG_KEY_SPACE_EXCHANGE. MsgInit and MsgOpen with one argument use
// MSG_KEY_SPACE_INNER, the space of the internal queues, whose keys come from marker files; a marker
// key that happens to equal 9081 or 9083 therefore never reaches an exchange queue.
#pragma once

#include <atomic>
#include <cstdint>

const int MSG_TEXT_SIZE = 5120;    // bytes of one slot's message
const int MSG_QUEUE_SLOTS = 512;   // slots of one queue
const int MSG_QUEUE_MAX = 128;     // queues of the table
const int MSG_QUEUE_KEPT_ROOM = 16;  // slots of a queue only MsgWriteKept fills
const int MSG_QUEUE_OPEN_SLOTS = MSG_QUEUE_SLOTS - MSG_QUEUE_KEPT_ROOM;  // held messages refusing MsgWrite
const int MSG_QUEUE_BESIDE_MAX = MSG_QUEUE_SLOTS;  // kept messages waiting beside a queue before keyed ones park

// One queue slot's message.
typedef struct _msg_struct {
    int msg_type;  // request: destination module; answer: sequence id; internal: destination inner module
    int msg_len;   // length of the meaningful part of msg_text, set by the writer
    unsigned char msg_text[MSG_TEXT_SIZE];
} MSG;

// One queue of the table.
typedef struct {
    int iMsgKey;          // the key the queue was registered under
    int iKeySpace;        // MSG_KEY_SPACE of that key
    int iMsgId;           // its own index
    int iMsgCount;        // messages held, 0..512
    int iLastWriteIndex;  // slot written last (-1 before the first write)
    MSG* caMsgList[MSG_QUEUE_SLOTS];  // null: empty slot; otherwise a copy owned by the queue
} ST_MSG_QUEUE;

enum MSG_KEY_SPACE : int {
    MSG_KEY_SPACE_INNER = 0,     // internal queues (keys of marker files)
    MSG_KEY_SPACE_EXCHANGE = 1,  // the exchange's request and answer queues
};

// Clears the whole table (every held message is freed, every queue unregistered); 0.
int MsgInitLock();
// Queue id of the key: the entry already registered for it, or a new empty queue; -1 when the table
// already holds 128 queues.
int MsgInit(int iMsgKey, MSG_KEY_SPACE emSpace = MSG_KEY_SPACE_INNER);
// Queue id of a registered key; -1 when the key is not registered.
int MsgOpen(int iMsgKey, MSG_KEY_SPACE emSpace = MSG_KEY_SPACE_INNER);
// Sets pMsg->msg_len = iLen and stores a copy of the message in an empty slot; 0, or -1 for a
// bad queue id, a null message, a length outside 0..5120 or a queue already holding
// MSG_QUEUE_OPEN_SLOTS messages (the queued messages stay).
int MsgWrite(int iMsgId, MSG* pMsg, int iLen);
int MsgWriteNoWait(int iMsgId, MSG* pMsg, int iLen);
// As MsgWrite for a message that must not be refused for room: it takes any empty slot, the kept room
// too, and with all 512 taken waits beside the queue, in order, for the first slot a read frees (a reader
// of its type takes it from there too, after the slotted ones written before it).
// Without a key (uiCoalesce 0) it always waits beside: only for writers whose own rule bounds their
// messages (one card-found per side, one opening per passenger, one wake-up per stop).
// With a non-zero uiCoalesce (a request or a report the reader acts on by the state it reads when it
// takes it), a write is done by a held message of the same type and key when that one is the newest
// message held for its reader, so read after everything written before this one (0, nothing more
// stored); otherwise it is queued. Such a write that finds MSG_QUEUE_BESIDE_MAX messages waiting beside
// the queue is parked: one per type and key, holding the latest write's content, parked ones in the
// order of their last writes; each moves beside the queue, as written then, once a read makes room.
// 0, or -1 for a bad queue id, message or length, or no memory.
int MsgWriteKept(int iMsgId, MSG* pMsg, int iLen, uint32_t uiCoalesce = 0);
// Takes the oldest unread message of type pMsg->msg_type into *pMsg; its length, 0 when none is held,
// -1 for a bad queue id or a null message.
int MsgReadNoWait(int iMsgId, MSG* pMsg);
// As MsgReadNoWait, but waits (checking at least every millisecond) while no message is held.
int MsgReadWait(int iMsgId, MSG* pMsg);
int MsgReadWaitIgnSignal(int iMsgId, MSG* pMsg);
// As MsgReadWait, but gives 0 once platform::MonotonicMs() reaches iDeadlineMs, or once *pbCut is set
// (looked at on every wake-up and at least every 20 ms of real time; MsgWakeReaders makes it look at
// once).
int MsgReadWaitUntil(int iMsgId, MSG* pMsg, uint64_t iDeadlineMs, const std::atomic<bool>* pbCut = nullptr);

// Wakes every thread waiting on the queue (MsgReadWait, MsgReadWaitUntil) to look again, as a write
// does, without writing anything.
void MsgWakeReaders(int iMsgId);

// Count of registered queues, messages held by one queue (those waiting beside it and parked too; -1 for
// a bad id), messages refused by full queues since the table was cleared.
int MsgQueueCount();
int MsgHeldCount(int iMsgId);
uint64_t MsgFullRefusalCount();
