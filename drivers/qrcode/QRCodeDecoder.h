// Pure decoders of the QR scanners' byte streams: no device, no thread, no clock of their own.
//
//   CHidKbdCodeAssembler kbd;                  // HID keyboard reports -> code texts
//   kbd.Feed(report, 8, platform::MonotonicMs());
//   ST_QR_CODE_EVENT ev;
//   while (kbd.Pop(&ev)) { if (ev.emKind == QR_CODE_READY) use(ev.szCode, ev.iLength); }
//
//   CHidPosCodeAssembler pos;                  // HID point-of-sale packets -> one code
//   int r = pos.Feed(packet, 64);              // QR_POS_MORE, QR_POS_DONE, QR_POS_DROPPED or -101/-102/-103
//
// HID keyboard report (8 bytes, one interrupt transfer):
//
//   +----------+----------+--------+--------+--------+--------+--------+--------+
//   | modifier | reserved | usage1 | usage2 | usage3 | usage4 | usage5 | usage6 |
//   +----------+----------+--------+--------+--------+--------+--------+--------+
//     bit 1 = left Shift (other modifier bits are ignored); usages end at the first 0.
//   Every usage of every report is one character (the scanner sends a release report between
//   two presses of the same key). A line feed (Enter, keypad Enter) or carriage return ends the
//   code when at least one character came before it; the code then carries that terminator.
//
// HID point-of-sale input packet (64 bytes, one interrupt transfer):
//
//   offset 0      1          2 .. 57       58 .. 60   61 .. 62   63
//         +------+----------+-------------+----------+----------+---------+
//         | id=2 | dataLen  | data (56)   | AIM id   | reserved | endFlag |
//         +------+----------+-------------+----------+----------+---------+
//     dataLen 0..56 code bytes in this packet; endFlag bit 0 set: more packets of the same code
//     follow. An empty transfer is a final packet without data. Errors: a transfer of another
//     size -101, an id other than 2 -102, a dataLen above 56 -103.
//
// Input event record (16 bytes, the device's 32-bit layout, little-endian):
//
//   +-----------+-------------+--------+--------+-----------+
//   | sec (u32) | usec (u32)  | type   | code   | value     |
//   |           |             | (u16)  | (u16)  | (s32)     |
//   +-----------+-------------+--------+--------+-----------+
//     Only key events (type 1) count: codes 42 and 54 (Shift) set the shift state to value != 0;
//     any other key with value != 0 (press or repeat) is a character, Enter (28) ends the code.
//
// Every code is at most QR_CODE_MAX (1023) characters: a longer one is dropped whole when it ends
// (QR_CODE_DROPPED / QR_POS_DROPPED) and nothing is written past the buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The longest code the drivers hand on; the code buffers hold it and a terminating NUL.
const int QR_CODE_MAX = 1023;
const int QR_CODE_BUFFER = QR_CODE_MAX + 1;

// ---- vendor and product ids ------------------------------------------------------------------

struct ST_VID_PID_PAIR {
    uint16_t vendorId;
    uint16_t productId;
};

// Results of ParseVidPid.
enum EM_VID_PID_PARSE {
    VID_PID_NO_COLON = 0,  // no colon, or the text begins with one: not a pair at all
    VID_PID_VALID = 1,     // both ids parsed and non-zero
    VID_PID_INVALID = -1,  // a colon, but an id is 0, not hexadecimal or above 0xFFFF
};

// Reads "VID:PID" (hexadecimal, the vendor id being the first 15 characters at most before the
// colon). The ids found are stored in *pPair in every case but VID_PID_NO_COLON (0 for an id that
// is not a hexadecimal number of at most 16 bits).
EM_VID_PID_PARSE ParseVidPid(const char* pszText, ST_VID_PID_PAIR* pPair);

// Results of AddVidPidPair.
enum EM_VID_PID_ADD {
    VID_PID_ADDED = 1,
    VID_PID_PRESENT = 0,
    VID_PID_LIST_FULL = -1,
};

// A list of 128 pairs ends at the first entry whose vendor or product id is 0; entries 0..126 are
// usable. Adds the pair at the end unless it is present; the entry after it becomes the new end.
const int VID_PID_LIST_SIZE = 128;
EM_VID_PID_ADD AddVidPidPair(ST_VID_PID_PAIR* pList, const ST_VID_PID_PAIR& pair);

// ---- characters -----------------------------------------------------------------------------

// One character of a HID keyboard usage (US layout, usages 0..101). 1 when *pOut was written.
int translate(int usage, bool shift, char* pOut);

// One character of a Linux input key code (US layout). 1 when *pOut was written.
int TranslateKeyCode(int code, bool shift, char* pOut);

// Drops trailing NUL, CR and LF characters; the first character is never dropped. Returns the new
// length (the bytes behind it are left as they are).
int TrimCodeEnd(const unsigned char* pCode, int iLength);

// ---- assembled codes --------------------------------------------------------------------------

enum EM_QR_CODE_EVENT {
    QR_CODE_READY = 1,    // a code (with its terminator in keyboard mode) in szCode / iLength
    QR_CODE_DROPPED = 2,  // a code longer than QR_CODE_MAX ended and was dropped (iLength: its size)
    QR_CODE_CLOSE = 3,    // input events: Enter with no code before it
};

struct ST_QR_CODE_EVENT {
    EM_QR_CODE_EVENT emKind;
    char szCode[QR_CODE_BUFFER];  // NUL-terminated; binary-safe through iLength
    int iLength;
    uint64_t ulDurationMs;  // keyboard mode: from the first character to the end
};

// Keyboard-mode code assembly. A code in progress survives between Feed calls (transfers may time
// out in the middle of a code).
class CHidKbdCodeAssembler {
public:
    CHidKbdCodeAssembler();
    // One report of iLength bytes (an empty or short report is taken as far as it goes).
    // Returns the number of events it queued.
    int Feed(const unsigned char* pReport, int iLength, uint64_t ulNowMs);
    bool Pop(ST_QR_CODE_EVENT* pEvent);
    bool HasEvent() const { return !m_events.empty(); }
    int PendingLength() const { return m_iLength; }
    void Reset();

private:
    void Push(EM_QR_CODE_EVENT emKind, uint64_t ulNowMs);

    char m_szCode[QR_CODE_BUFFER];
    int m_iLength;       // characters kept (at most QR_CODE_MAX)
    int m_iFullLength;   // characters seen, kept or not
    uint64_t m_ulStartMs;
    std::deque<ST_QR_CODE_EVENT> m_events;
};

enum EM_QR_POS_RESULT {
    QR_POS_MORE = 0,     // the code goes on in the next packet
    QR_POS_DONE = 1,     // Code()/Length() hold the complete code
    QR_POS_DROPPED = 2,  // the code was longer than QR_CODE_MAX and was dropped
    QR_POS_BAD_SIZE = -101,
    QR_POS_BAD_ID = -102,
    QR_POS_BAD_LENGTH = -103,
};

const int HID_POS_PACKET_SIZE = 64;
const int HID_POS_DATA_MAX = 56;

// Point-of-sale code assembly, one packet at a time.
class CHidPosCodeAssembler {
public:
    CHidPosCodeAssembler();
    // iLength is the transfer's size: 0 (a final packet without data) or 64.
    int Feed(const unsigned char* pPacket, int iLength);
    // The last complete code (valid after QR_POS_DONE until the next Feed).
    const unsigned char* Code() const { return m_code; }
    int Length() const { return m_iDoneLength; }
    // The size of the last code that ended (done or dropped), kept or not.
    int FullLength() const { return m_iLastFullLength; }
    int PendingLength() const { return m_iLength; }
    void Reset();

private:
    unsigned char m_code[QR_CODE_BUFFER];
    int m_iLength;
    int m_iFullLength;
    int m_iDoneLength;
    int m_iLastFullLength;
};

const int INPUT_EVENT_SIZE = 16;
const int EV_KEY_TYPE = 1;
const int KEY_CODE_ENTER = 28;
const int KEY_CODE_LEFTSHIFT = 42;
const int KEY_CODE_RIGHTSHIFT = 54;

struct ST_QR_INPUT_EVENT {
    uint32_t uiSeconds;
    uint32_t uiMicroseconds;
    uint16_t usType;
    uint16_t usCode;
    int32_t iValue;
};

// Decodes one 16-byte record (little-endian).
void DecodeInputEvent(const unsigned char* pRecord, ST_QR_INPUT_EVENT* pEvent);

// Input-event code assembly; the shift state and a code in progress survive between reads.
class CInputEventCodeAssembler {
public:
    CInputEventCodeAssembler();
    // Returns the number of events it queued.
    int Feed(const ST_QR_INPUT_EVENT& ev);
    bool Pop(ST_QR_CODE_EVENT* pEvent);
    bool Shift() const { return m_bShift; }
    int PendingLength() const { return m_iLength; }
    void Reset();

private:
    char m_szCode[QR_CODE_BUFFER];
    int m_iLength;
    int m_iFullLength;
    bool m_bShift;
    std::deque<ST_QR_CODE_EVENT> m_events;
};
