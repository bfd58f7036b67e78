/*
 * Turns raw scanner input into code texts in three forms. HID keyboard reports and Linux
 * input-event records are mapped key by key to characters through lookup tables, and an assembler
 * gathers them until a line end, queuing finished codes as events for Pop. HID point-of-sale
 * packets are joined until a packet without the continuation flag, and Feed returns a status while
 * Code()/Length() expose the last code. Every assembler counts each character, kept or not, so a
 * code that outgrows the 1023-byte buffer is reported as dropped rather than truncated. A VID:PID
 * text parser and a list-add helper handle device ids.
 */
#include "QRCodeDecoder.h"

#include <cstring>

// The packet size is tied to its fields (id 1, length 1, data 56, AIM id 3, reserved 2 and flag 1
// byte, 64 in all), which is what lets Feed read the data from offset 2 and the flag at offset 63.
static_assert(HID_POS_PACKET_SIZE == 1 + 1 + HID_POS_DATA_MAX + 3 + 2 + 1, "point-of-sale packet layout");
// DecodeInputEvent reads fields at offsets 0, 4, 8, 10 and 12, so a record must be exactly these
// 16 bytes.
static_assert(INPUT_EVENT_SIZE == 4 + 4 + 2 + 2 + 4, "input event record layout");
static_assert(QR_CODE_BUFFER == 1024, "code buffers are 1024 bytes");

namespace {

// HID keyboard usages 0..101, US layout: unshifted and shifted character, 0 for nothing.
struct ST_USB_HID_KEY {
    char cPlain;
    char cShift;
};

// Builds the usage table once, because the immediately invoked lambda initialises the
// function-local static on the first call; later calls only return the pointer. Slots left unset
// stay {0, 0}, which translate reads as no character.
const ST_USB_HID_KEY* HidKeyMap() {
    static ST_USB_HID_KEY map[102];
    static bool built = [] {
        std::memset(map, 0, sizeof map);
        // Usages 4..29 are letters: usage 4 is 'a'/'A' and usage 29 is 'z'/'Z'.
        for (int i = 0; i < 26; ++i) map[4 + i] = {static_cast<char>('a' + i), static_cast<char>('A' + i)};
        const char* digits = "1234567890";
        const char* shifted = "!@#$%^&*()";
        // Usage 30 is '1'/'!' and usage 39 is '0'/')'.
        for (int i = 0; i < 10; ++i) map[30 + i] = {digits[i], shifted[i]};
        // Both line-end usages give '\n', the character the keyboard assembler takes as the end of
        // a code.
        map[40] = {'\n', '\n'};
        map[88] = {'\n', '\n'};
        map[44] = {' ', ' '};
        const char* p45 = "-=[]\\";
        const char* s45 = "_+{}|";
        for (int i = 0; i < 5; ++i) map[45 + i] = {p45[i], s45[i]};
        const char* p51 = ";'`,./";
        const char* s51 = ":\"~<>?";
        for (int i = 0; i < 6; ++i) map[51 + i] = {p51[i], s51[i]};
        const char* p84 = "/*-+";
        for (int i = 0; i < 4; ++i) map[84 + i] = {p84[i], p84[i]};
        // Usages 89..97 give '1'..'9' only without Shift; with Shift they give nothing, except
        // usage 93, which is set just below to '5'.
        for (int i = 0; i < 9; ++i) map[89 + i] = {static_cast<char>('1' + i), 0};
        map[93].cShift = '5';
        map[98] = {'0', 0};
        map[99] = {'.', 0};
        map[100] = {'\\', '|'};
        return true;
    }();
    (void)built;
    return map;
}

}  // namespace

// ---- vendor and product ids ------------------------------------------------------------------

namespace {

// A hexadecimal number of at most 16 bits; 0 for anything else (empty, other characters, too big).
uint16_t ParseHex16(const char* p, size_t n) {
    // An empty run gives 0, which callers read as invalid.
    if (n == 0) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        // Each digit is checked right away, so v is at most 0xFFFF * 16 + 15 when tested and never
        // wraps. For example, "10000" reaches 0x10000 at its fifth digit and gives 0.
        v = v * 16 + d;
        if (v > 0xFFFF) return 0;
    }
    return static_cast<uint16_t>(v);
}

}  // namespace

EM_VID_PID_PARSE ParseVidPid(const char* pszText, ST_VID_PID_PAIR* pPair) {
    if (pszText == nullptr || pPair == nullptr) return VID_PID_NO_COLON;
    const char* colon = std::strchr(pszText, ':');
    // A colon as the first character leaves an empty vendor text, which is treated like no colon.
    if (colon == nullptr || colon == pszText) return VID_PID_NO_COLON;
    size_t vendorLen = static_cast<size_t>(colon - pszText);
    // Only the first 15 vendor characters are read: "000000000000001EAB" is cut to
    // "000000000000001", which gives vendor id 0x0001.
    if (vendorLen > 15) vendorLen = 15;
    pPair->vendorId = ParseHex16(pszText, vendorLen);
    // The product text runs to the end of the string, so a second colon or any other non-hex
    // character makes it 0.
    pPair->productId = ParseHex16(colon + 1, std::strlen(colon + 1));
    // Both ids are stored before the verdict, so the caller sees 0 for each id that failed.
    return (pPair->vendorId == 0 || pPair->productId == 0) ? VID_PID_INVALID : VID_PID_VALID;
}

// Walks entries 0..126, and the first entry with a 0 id is the end, so duplicates are searched
// only before it. Entry 127 is written only by the clearing step, which keeps the list terminated
// once 127 pairs are stored. If no end is found in 0..126, the list is full.
EM_VID_PID_ADD AddVidPidPair(ST_VID_PID_PAIR* pList, const ST_VID_PID_PAIR& pair) {
    for (int i = 0; i < VID_PID_LIST_SIZE - 1; ++i) {
        ST_VID_PID_PAIR& entry = pList[i];
        if (entry.vendorId == 0 || entry.productId == 0) {
            // Clear the new end first, then store the pair: a reader walking the list meanwhile
            // sees either the old end or the complete pair.
            pList[i + 1] = ST_VID_PID_PAIR{0, 0};
            entry.productId = pair.productId;
            entry.vendorId = pair.vendorId;
            return VID_PID_ADDED;
        }
        // Only a match on both ids counts as present.
        if (entry.vendorId == pair.vendorId && entry.productId == pair.productId) return VID_PID_PRESENT;
    }
    return VID_PID_LIST_FULL;
}

// ---- characters -----------------------------------------------------------------------------

int translate(int usage, bool shift, char* pOut) {
    // Out-of-range usages and a null output return 0 without writing *pOut.
    if (usage < 0 || usage > 101 || pOut == nullptr) return 0;
    const ST_USB_HID_KEY& key = HidKeyMap()[usage];
    const char c = shift ? key.cShift : key.cPlain;
    // A 0 slot means no character in that shift state, as for usage 89 with Shift.
    if (c == 0) return 0;
    *pOut = c;
    return 1;
}

// A code belongs to the row whose range [first, first + length of plain) contains it, and its
// character is the one at code - first. For example, code 17 falls in the row from 16 and gives
// 'w' or 'W'. Codes outside every row, such as 57, return 0 without writing.
int TranslateKeyCode(int code, bool shift, char* pOut) {
    if (pOut == nullptr) return 0;
    struct Row {
        int first;
        const char* plain;
        const char* shifted;
    };
    // In each row the shifted string is as long as the plain one, and the index into the shifted
    // string relies on this.
    static const Row rows[] = {
        {2, "1234567890-=", "!@#$%^&*()_+"},
        {16, "qwertyuiop[]", "QWERTYUIOP{}"},
        {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {43, "\\", "|"},
        {44, "zxcvbnm,./", "ZXCVBNM<>?"},
        {28, "\n", "\n"},
        {71, "789-456+1230.", "789-456+1230."},
    };
    for (const Row& row : rows) {
        const int n = static_cast<int>(std::strlen(row.plain));
        if (code >= row.first && code < row.first + n) {
            *pOut = (shift ? row.shifted : row.plain)[code - row.first];
            return 1;
        }
    }
    return 0;
}

// Stepping back only while the length is above 1 keeps the first character, so "\r\n" trims to 1
// and "" stays 0. Only trailing bytes go: "a\nb\n" becomes 3.
int TrimCodeEnd(const unsigned char* pCode, int iLength) {
    if (pCode == nullptr) return 0;
    while (iLength > 1) {
        const unsigned char c = pCode[iLength - 1];
        if (c != '\0' && c != '\r' && c != '\n') break;
        --iLength;
    }
    return iLength;
}

// ---- keyboard mode -----------------------------------------------------------------------------

CHidKbdCodeAssembler::CHidKbdCodeAssembler() { Reset(); }

// Clears the queued events as well as the code in progress.
void CHidKbdCodeAssembler::Reset() {
    std::memset(m_szCode, 0, sizeof m_szCode);
    m_iLength = 0;
    m_iFullLength = 0;
    m_ulStartMs = 0;
    m_events.clear();
}

// Packs the current code into an event and starts a new one. A READY event copies the kept
// characters, and because ev was zeroed the text ends in NUL. A DROPPED event carries only the
// full count. The duration is measured from the code's first character, and is 0 if the clock went
// backwards.
void CHidKbdCodeAssembler::Push(EM_QR_CODE_EVENT emKind, uint64_t ulNowMs) {
    ST_QR_CODE_EVENT ev;
    std::memset(&ev, 0, sizeof ev);
    ev.emKind = emKind;
    ev.ulDurationMs = ulNowMs >= m_ulStartMs ? ulNowMs - m_ulStartMs : 0;
    if (emKind == QR_CODE_READY) {
        std::memcpy(ev.szCode, m_szCode, static_cast<size_t>(m_iLength));
        ev.iLength = m_iLength;
    } else {
        ev.iLength = m_iFullLength;
    }
    m_events.push_back(ev);
    // m_ulStartMs is left as it is; Feed sets it again at the next code's first character.
    std::memset(m_szCode, 0, sizeof m_szCode);
    m_iLength = 0;
    m_iFullLength = 0;
}

// Reads the modifier and up to six usages from bytes 2..7, stopping at the first 0 usage or the
// report's end, so a report under 3 bytes is ignored. For example, usages {4, 40, 5} queue "a\n"
// and leave 'b' pending.
int CHidKbdCodeAssembler::Feed(const unsigned char* pReport, int iLength, uint64_t ulNowMs) {
    if (pReport == nullptr || iLength < 3) return 0;
    // Only bit 1 is tested, so other modifier bits such as 0x20 leave characters unshifted.
    const bool shift = (pReport[0] & 0x02) != 0;
    const int end = iLength < 8 ? iLength : 8;
    int queued = 0;
    for (int i = 2; i < end && pReport[i] != 0; ++i) {
        char c = 0;
        if (!translate(pReport[i], shift, &c)) continue;
        if (c == '\n' || c == '\r') {
            if (m_iFullLength == 0) continue;  // a terminator with nothing before it
            // A code of exactly 1023 characters is still ready, since the count is not above the
            // limit. The buffer is full, though, so that code gets no terminator.
            if (m_iFullLength > QR_CODE_MAX) {
                Push(QR_CODE_DROPPED, ulNowMs);
            } else {
                // The terminator goes with the code while there is room for it.
                if (m_iLength < QR_CODE_MAX) m_szCode[m_iLength++] = c;
                Push(QR_CODE_READY, ulNowMs);
            }
            ++queued;
            continue;
        }
        // The start time is taken at the first character only, so the duration spans Feed calls.
        if (m_iFullLength == 0) m_ulStartMs = ulNowMs;
        if (m_iLength < QR_CODE_MAX) m_szCode[m_iLength++] = c;
        // The count stops at INT_MAX instead of wrapping, so a huge code stays above QR_CODE_MAX
        // and is dropped.
        if (m_iFullLength < 0x7FFFFFFF) ++m_iFullLength;
    }
    return queued;
}

// Events come out in the order they were queued; a null pEvent just discards the front one.
bool CHidKbdCodeAssembler::Pop(ST_QR_CODE_EVENT* pEvent) {
    if (m_events.empty()) return false;
    if (pEvent != nullptr) *pEvent = m_events.front();
    m_events.pop_front();
    return true;
}

// ---- point-of-sale mode ------------------------------------------------------------------------

CHidPosCodeAssembler::CHidPosCodeAssembler() {
    // Reset leaves the last-code fields alone, so the constructor sets them here.
    Reset();
    m_iDoneLength = 0;
    m_iLastFullLength = 0;
}

void CHidPosCodeAssembler::Reset() {
    std::memset(m_code, 0, sizeof m_code);
    m_iLength = 0;
    m_iFullLength = 0;
}

// Checks a 64-byte packet and appends its data while the code still fits. When a packet has no
// continuation flag, has data length 0, or the transfer is empty, it finishes the code as DONE, or
// as DROPPED if any data did not fit. A malformed packet discards the code in progress and returns
// its error.
int CHidPosCodeAssembler::Feed(const unsigned char* pPacket, int iLength) {
    int dataLength = 0;
    bool more = false;
    // An empty transfer skips the checks and finishes the code with no new data; pPacket is not
    // read.
    if (iLength != 0) {
        if (iLength != HID_POS_PACKET_SIZE || pPacket == nullptr) {
            Reset();
            return QR_POS_BAD_SIZE;
        }
        if (pPacket[0] != 2) {
            Reset();
            return QR_POS_BAD_ID;
        }
        dataLength = pPacket[1];
        if (dataLength > HID_POS_DATA_MAX) {
            Reset();
            return QR_POS_BAD_LENGTH;
        }
        // The continuation flag is bit 0 of the last byte.
        more = (pPacket[63] & 0x01) != 0;
    }
    if (dataLength > 0) {
        const int room = QR_CODE_MAX - m_iLength;
        // Once a packet has not fit, the two counts differ and later packets are never copied,
        // even ones that would fit. For example, with 19 packets of 56 bytes, 1008 bytes are kept
        // after 18, the 19th needs 56 with only 15 free, and the code ends dropped.
        if (m_iFullLength == m_iLength && dataLength <= room) {
            std::memcpy(m_code + m_iLength, pPacket + 2, static_cast<size_t>(dataLength));
            m_iLength += dataLength;
        }
        // The cap leaves room below INT_MAX for one more 56-byte packet.
        if (m_iFullLength < 0x7FFF0000) m_iFullLength += dataLength;
    }
    // Data length 0 ends the code even when the flag is set.
    if (dataLength != 0 && more) return QR_POS_MORE;
    const bool dropped = m_iFullLength != m_iLength;
    m_iLastFullLength = m_iFullLength;
    // A dropped code leaves Length() at 0, while FullLength() keeps its size.
    m_iDoneLength = dropped ? 0 : m_iLength;
    // m_iDoneLength is at most QR_CODE_MAX, so the NUL lands inside the buffer.
    m_code[m_iDoneLength] = 0;
    m_iLength = 0;
    m_iFullLength = 0;
    return dropped ? QR_POS_DROPPED : QR_POS_DONE;
}

// ---- input events ------------------------------------------------------------------------------

namespace {
// Bytes are joined by shifts, so the result does not depend on host byte order.
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

// Reads 16 bytes from pRecord with no null or size check. Bytes FE FF FF FF at offset 12 make
// 0xFFFFFFFF, which reads as the value -2.
void DecodeInputEvent(const unsigned char* pRecord, ST_QR_INPUT_EVENT* pEvent) {
    pEvent->uiSeconds = Le32(pRecord);
    pEvent->uiMicroseconds = Le32(pRecord + 4);
    pEvent->usType = Le16(pRecord + 8);
    pEvent->usCode = Le16(pRecord + 10);
    pEvent->iValue = static_cast<int32_t>(Le32(pRecord + 12));
}

CInputEventCodeAssembler::CInputEventCodeAssembler() { Reset(); }

// The shift state is cleared too, so a Shift still held is forgotten until its next event.
void CInputEventCodeAssembler::Reset() {
    std::memset(m_szCode, 0, sizeof m_szCode);
    m_iLength = 0;
    m_iFullLength = 0;
    m_bShift = false;
    m_events.clear();
}

// Ignores non-key events, Shift events only set the state, and releases (value 0) are ignored. A
// press or repeat of Enter ends the code, and of any other key adds its character. Returns 1 only
// when Enter queued an event.
int CInputEventCodeAssembler::Feed(const ST_QR_INPUT_EVENT& ev) {
    if (ev.usType != EV_KEY_TYPE) return 0;
    if (ev.usCode == KEY_CODE_LEFTSHIFT || ev.usCode == KEY_CODE_RIGHTSHIFT) {
        m_bShift = ev.iValue != 0;
        return 0;
    }
    // Repeats (value 2) count as characters, so a held key adds one per repeat.
    if (ev.iValue == 0) return 0;
    // Enter is handled before translation, so no terminator is added in this mode.
    if (ev.usCode == KEY_CODE_ENTER) {
        ST_QR_CODE_EVENT out;
        std::memset(&out, 0, sizeof out);
        // Enter with nothing before it queues CLOSE instead of being skipped.
        if (m_iFullLength == 0) {
            out.emKind = QR_CODE_CLOSE;
        } else if (m_iFullLength > QR_CODE_MAX) {
            out.emKind = QR_CODE_DROPPED;
            out.iLength = m_iFullLength;
        } else {
            out.emKind = QR_CODE_READY;
            // out was zeroed, so the copied text ends in NUL.
            std::memcpy(out.szCode, m_szCode, static_cast<size_t>(m_iLength));
            out.iLength = m_iLength;
        }
        m_events.push_back(out);
        std::memset(m_szCode, 0, sizeof m_szCode);
        m_iLength = 0;
        m_iFullLength = 0;
        return 1;
    }
    char c = 0;
    // Codes without a character, such as 57, are ignored and not counted.
    if (!TranslateKeyCode(ev.usCode, m_bShift, &c)) return 0;
    if (m_iLength < QR_CODE_MAX) m_szCode[m_iLength++] = c;
    if (m_iFullLength < 0x7FFFFFFF) ++m_iFullLength;
    return 0;
}

bool CInputEventCodeAssembler::Pop(ST_QR_CODE_EVENT* pEvent) {
    if (m_events.empty()) return false;
    if (pEvent != nullptr) *pEvent = m_events.front();
    m_events.pop_front();
    return true;
}
