/*
 * Encodes and decodes the frames exchanged with the gate's readers and builds the fixed record
 * bodies the simulator returns. RequestReader gathers stream bytes through Feed, and Next cuts one
 * checked request at a time off the front of its buffer, counting dropped frames and skipped
 * bytes. EncodeAnswer builds the reply frame, and both directions use Crc16Xmodem over every byte
 * before the check sum. ParseHex and ToHex convert between bytes and spaced hex text, and the
 * Preset functions fill zeroed buffers at fixed offsets through Writer.
 */
#include "SimFrame.h"

#include <cctype>
#include <cstring>

namespace readerd {

// Processes bits most significant first: each byte enters the high half, then eight shift steps
// XOR in 0x1021 whenever the top bit falls out. Example: the single byte 0x01 starts as 0x0100,
// reaches 0x8000 after seven shifts and ends as 0x1021.
uint16_t Crc16Xmodem(const uint8_t* p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// Only appends; nothing is parsed until Next is called.
void RequestReader::Feed(const uint8_t* p, size_t n) { m_buf.insert(m_buf.end(), p, p + n); }

bool RequestReader::Next(Request* out) {
    const size_t kHead = 16;
    for (;;) {
        size_t start = 0;
        // Stops at 0xAA 0x00, or at a 0xAA that is the buffer's last byte, so a start split across
        // two Feed calls is kept.
        while (start < m_buf.size() && !(m_buf[start] == 0xAA && (start + 1 == m_buf.size() || m_buf[start + 1] == 0x00)))
            ++start;
        if (start > 0) {
            m_skipped += start;
            m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(start));
        }
        // Fewer than 16 bytes cannot hold the header, so it waits for more input with the
        // candidate start at index 0.
        if (m_buf.size() < kHead) return false;
        // Little-endian at bytes 14 and 15. For the bytes 10 00, n is 16 and the whole frame needs
        // 16 + 16 + 2 = 34 bytes.
        const size_t n = m_buf[14] | (m_buf[15] << 8);
        // Checked before waiting for the full frame, so a false start with a huge length does not
        // stall the reader while up to 64 KiB arrive.
        if (n > 4096) {
            ++m_badFrames;
            // Only the first byte is removed, so a real frame beginning inside the rejected one is
            // still found on the next pass.
            m_buf.erase(m_buf.begin());
            continue;
        }
        const size_t total = kHead + n + 2;
        if (m_buf.size() < total) return false;
        const uint16_t crc = Crc16Xmodem(m_buf.data(), kHead + n);
        // The check sum is stored low byte first, right after the data.
        const uint16_t got = static_cast<uint16_t>(m_buf[kHead + n] | (m_buf[kHead + n + 1] << 8));
        if (crc != got) {
            ++m_badFrames;
            m_buf.erase(m_buf.begin());
            continue;
        }
        Request r;
        r.seq = m_buf[2];
        // The command is high byte first, unlike the length and the check sum.
        r.cmd = static_cast<uint16_t>((m_buf[3] << 8) | m_buf[4]);
        r.ctrl = m_buf[6];
        memcpy(r.dateTime, &m_buf[7], 7);
        r.data.assign(m_buf.begin() + kHead, m_buf.begin() + static_cast<long>(kHead + n));
        r.raw.assign(m_buf.begin(), m_buf.begin() + static_cast<long>(total));
        // The frame is consumed only after every field is copied out, which leaves any following
        // bytes for the next call.
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(total));
        *out = std::move(r);
        return true;
    }
}

std::vector<uint8_t> EncodeAnswer(uint8_t b1, uint8_t b2, uint16_t cmd, uint16_t err, uint8_t notice,
                                  const std::vector<uint8_t>& records) {
    // L counts err (2), notice (1), the two zero bytes and the records. With no records L is 5 and
    // the frame is 5 + 9 = 14 bytes.
    const size_t L = 5 + records.size();
    std::vector<uint8_t> f;
    f.reserve(L + 9);
    f.push_back(0xBB);
    f.push_back(b1);
    f.push_back(b2);
    f.push_back(static_cast<uint8_t>(cmd >> 8));
    f.push_back(static_cast<uint8_t>(cmd));
    f.push_back(static_cast<uint8_t>(L));
    f.push_back(static_cast<uint8_t>(L >> 8));
    f.push_back(static_cast<uint8_t>(err));
    f.push_back(static_cast<uint8_t>(err >> 8));
    f.push_back(notice);
    f.push_back(0x00);
    f.push_back(0x00);
    f.insert(f.end(), records.begin(), records.end());
    // Covers every byte from the 0xBB lead onward and is appended low byte first.
    const uint16_t crc = Crc16Xmodem(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// high holds a pending first digit, or -1 when none is waiting. Whitespace may fall even between
// the two digits of one byte, so "A B" gives 0xAB. On false, out keeps the bytes already made.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    int high = -1;
    for (char c : text) {
        if (isspace(static_cast<unsigned char>(c))) continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        if (high < 0) {
            high = v;
        } else {
            out->push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A leftover unpaired digit, as in "AB1", makes the digit count odd and the result false.
    return high < 0;
}

// Produces upper-case pairs separated by single spaces: {0x0A, 0xFF} gives "0A FF", and an empty
// vector gives an empty string.
std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s.push_back(' ');
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
    return s;
}

namespace {

// A record under construction: fields written at their offsets.
struct Writer {
    // Starts all zero, so every byte a preset does not set stays 0.
    std::vector<uint8_t> b;
    explicit Writer(size_t n) : b(n, 0) {}
    // Copies the characters without a terminating zero.
    void Text(size_t off, const char* s) { memcpy(&b[off], s, strlen(s)); }
    void Bytes(size_t off, std::initializer_list<uint8_t> v) {
        for (uint8_t x : v) b[off++] = x;
    }
    // Writes little-endian two's complement, so -1 becomes FF FF FF FF.
    void Le32(size_t off, int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(u >> (8 * i));
    }
    void Le16(size_t off, uint16_t v) {
        b[off] = static_cast<uint8_t>(v);
        b[off + 1] = static_cast<uint8_t>(v >> 8);
    }
};

}  // namespace

std::vector<uint8_t> PresetReadStatus() {
    // One ready byte plus four 29-byte module blocks: 1 + 4 × 29 = 117.
    Writer w(117);
    w.b[0] = 1;  // ready
    const char* ids[4] = {"0000000000000001", "0000000000000002", "0000000000000003", "0000000000000004"};
    for (int i = 0; i < 4; ++i) {
        // Each block holds a status byte, a 16-character id, then three little-endian 32-bit
        // values at +17, +21 and +25. The fourth block starts at 88 and ends at byte 116.
        const size_t base = 1 + 29 * static_cast<size_t>(i);
        w.b[base] = static_cast<uint8_t>(i + 1);  // module status
        w.Text(base + 1, ids[i]);
        w.Le32(base + 17, 100000 * (i + 1));
        w.Le32(base + 21, -(i + 1));
        w.Le32(base + 25, 300 + i);
    }
    return w.b;
}

std::vector<uint8_t> PresetVersion() {
    Writer w(45);
    // Six texts placed end to end with no separators: 7 + 10 + 4 + 10 + 4 + 10 = 45 bytes.
    w.Text(0, "V1.0.03");
    w.Text(7, "API2024051");
    w.Text(17, "RF02");
    w.Text(21, "RF20240501");
    w.Text(31, "SM03");
    w.Text(35, "SM20240502");
    return w.b;
}

std::vector<uint8_t> PresetEntryRecord() {
    Writer w(168);
    w.Text(0, "53");
    w.Bytes(2, {0x01, 0x23});              // station
    w.b[4] = 0x04;                         // device group
    w.Bytes(5, {0x04, 0x56});              // device
    w.Text(7, "0000000000000001");         // module id
    w.Le32(23, 4711);                      // module sequence
    w.Bytes(27, {0x02, 0x00});             // stored-value ticket
    w.Text(29, "5100000012345678");        // logical id
    w.Text(45, "04A1B2C3D4E5F6000000");    // physical id
    // Seven BCD date-time bytes in the same layout as Request::dateTime.
    w.Bytes(65, {0x20, 0x24, 0x05, 0x20, 0x08, 0x30, 0x00});
    w.b[72] = 0x01;
    w.Le32(73, 1000);                      // balance
    w.Le16(79, 2);                         // bus rides
    w.Le16(81, 5);                         // metro rides
    w.Le32(85, 3);
    w.Le32(89, 17);
    w.Text(93, "TAC0000001");
    return w.b;
}

std::vector<uint8_t> PresetExitRecord() {
    Writer w(212);
    w.Text(0, "54");
    w.Bytes(2, {0x01, 0x24});
    w.b[4] = 0x04;
    w.Bytes(5, {0x04, 0x57});
    w.Text(7, "0000000000000002");
    w.Le32(23, 4712);
    // The exit record puts its date-time at 27, which moves the ticket bytes and both card ids
    // seven bytes later than in the entry record.
    w.Bytes(27, {0x20, 0x24, 0x05, 0x20, 0x08, 0x45, 0x10});
    w.Bytes(34, {0x02, 0x00});
    w.Text(36, "5100000012345678");
    w.Text(52, "04A1B2C3D4E5F6000000");
    w.b[72] = 0x02;
    w.Le32(73, 200);                       // amount taken
    w.Le32(77, 800);                       // balance after
    w.Le32(81, 3);
    w.Le32(85, 18);
    w.Text(95, "MAC0000002");
    w.Bytes(105, {0x01, 0x23});            // entry station
    return w.b;
}

std::vector<uint8_t> PresetLockRecord() {
    Writer w(81);
    w.Text(0, "55");
    w.Bytes(2, {0x01, 0x23});
    w.b[4] = 0x04;
    w.Bytes(5, {0x04, 0x56});
    w.Text(7, "0000000000000001");
    w.Le32(23, 4713);
    w.Bytes(27, {0x02, 0x00});
    w.Text(29, "5100000099999999");
    w.Text(45, "04FFFFFFFFFFFF000000");
    w.b[65] = 0x03;
    w.b[66] = 0x01;  // locked
    w.Bytes(67, {0x20, 0x24, 0x05, 0x20, 0x09, 0x00, 0x00});
    // This is the last field, at bytes 74 to 79, so byte 80 stays zero.
    w.Text(74, "000000");
    return w.b;
}

}  // namespace readerd
