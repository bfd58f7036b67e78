/*
 * Decodes door-unit request frames, cuts them out of a byte stream, and builds replies.
 * DecodeFrame checks a frame's shape, then its exclusive-or check, then its payload, walking the
 * payload command by command with PayloadWalk. RequestReader buffers the bytes it is fed and hands
 * each cut frame to DecodeFrame, sometimes overriding the returned status. EncodeReply uses the
 * same FrameCheck, so replies meet the rules requests are held to.
 */
#include "DoorFrame.h"

namespace doord {

namespace {

const uint8_t kStart = 0x21;
const uint8_t kEnd = 0xC0;
const size_t kShortestFrame = 5;  // 21 cmd check check C0

const int kRegisterSizes[kRegisterCount] = {1, 1, 1, 1, 2, 0, 4, 4, 0, 0, 4, 4, 2};

// Byte classes by high nibble: 8x is a data nibble and 9x is half a register number. InFrame spans
// 80 to BF, which also takes in the Ax and Bx check bytes.
bool IsNibble(uint8_t b) { return (b & 0xF0) == 0x80; }
bool IsTag(uint8_t b) { return (b & 0xF0) == 0x90; }
bool InFrame(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// Walks a payload of register numbers and data nibbles.
class PayloadWalk {
public:
    PayloadWalk(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool AtEnd() const { return m_i >= m_n; }
    bool Register(int* r) {
        // Both halves must be tags. A number past 12, such as 9F 9F = 255, fails through
        // RegisterSize.
        if (m_i + 2 > m_n || !IsTag(m_p[m_i]) || !IsTag(m_p[m_i + 1])) return false;
        *r = (m_p[m_i] & 0x0F) << 4 | (m_p[m_i + 1] & 0x0F);
        m_i += 2;
        return RegisterSize(*r) >= 0;
    }
    // count data bytes (two nibbles each), most significant first.
    bool Bytes(size_t count, std::vector<uint8_t>* out) {
        // The length is tested before any byte is read, so a short payload fails without reading
        // past its end.
        if (m_i + 2 * count > m_n) return false;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t hi = m_p[m_i++], lo = m_p[m_i++];
            if (!IsNibble(hi) || !IsNibble(lo)) return false;
            out->push_back(static_cast<uint8_t>((hi & 0x0F) << 4 | (lo & 0x0F)));
        }
        return true;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
};

bool DecodePayload(const uint8_t* p, size_t n, DoorRequest* req) {
    PayloadWalk walk(p, n);
    switch (req->cmd) {
        case kCmdWrite:
            // This is a do-while, so a write needs at least one register and an empty payload
            // fails at the first Register call.
            do {
                RegisterValue rv;
                std::vector<uint8_t> value;
                if (!walk.Register(&rv.reg) || !walk.Bytes(static_cast<size_t>(RegisterSize(rv.reg)), &value))
                    return false;
                // Values are big-endian: bytes 01 02 03 04 give 0x01020304. A size-0 register
                // keeps value 0, and any data nibble after it then fails as a register number.
                for (uint8_t b : value) rv.value = rv.value << 8 | b;
                req->regs.push_back(rv);
            } while (!walk.AtEnd());
            return true;
        case kCmdRead:
            while (!walk.AtEnd()) {
                RegisterValue rv;
                if (!walk.Register(&rv.reg)) return false;
                req->regs.push_back(rv);
            }
            return true;
        case kCmdTest: return walk.Bytes(2, &req->data) && walk.AtEnd();
        case kCmdParameters: return walk.Bytes(kParameterBlockSize, &req->data) && walk.AtEnd();
        case kCmdVersion:
        case kCmdSensors: return walk.AtEnd();
        default: return true;  // a command the unit does not know: its payload is not looked at
    }
}

}  // namespace

int RegisterSize(int r) { return r >= 0 && r < kRegisterCount ? kRegisterSizes[r] : -1; }

const char* StatusName(DoorRequest::Status status) {
    switch (status) {
        case DoorRequest::OK: return "ok";
        case DoorRequest::BAD_CHECK: return "badcheck";
        case DoorRequest::BAD_PAYLOAD: return "badpayload";
        case DoorRequest::TOO_LONG: return "toolong";
        case DoorRequest::BROKEN: return "broken";
    }
    return "?";
}

uint8_t FrameCheck(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        if (i + 3 != n && i + 2 != n) x ^= p[i];
    return x;
}

DoorRequest DecodeFrame(const uint8_t* p, size_t n) {
    DoorRequest req;
    req.raw.assign(p, p + n);
    if (n == 1 && p[0] == kPoll) {
        req.poll = true;
        req.cmd = kPoll;
        return req;
    }
    // The tests run in this order, so an over-long frame is TOO_LONG whatever its shape, and a
    // check failure hides any payload fault.
    if (n > kMaxFrame) {
        req.status = DoorRequest::TOO_LONG;
        return req;
    }
    if (n < kShortestFrame || p[0] != kStart || p[n - 1] != kEnd) {
        req.status = DoorRequest::BROKEN;
        return req;
    }
    req.cmd = p[1];
    const uint8_t hi = p[n - 3], lo = p[n - 2];
    req.check = static_cast<uint8_t>((hi & 0x0F) << 4 | (lo & 0x0F));
    const uint8_t x = FrameCheck(p, n);
    if ((hi & 0xF0) != 0xA0 || (lo & 0xF0) != 0xB0 || req.check != x) {
        req.status = DoorRequest::BAD_CHECK;
        return req;
    }
    // The payload lies between the command byte and the two check bytes, so it is n - 5 bytes. On
    // failure, any registers and data already decoded are dropped.
    if (!DecodePayload(p + 2, n - 5, &req)) {
        req.status = DoorRequest::BAD_PAYLOAD;
        req.regs.clear();
        req.data.clear();
    }
    return req;
}

void RequestReader::Feed(const uint8_t* p, size_t n) { m_buf.insert(m_buf.end(), p, p + n); }

bool RequestReader::Next(DoorRequest* out) {
    // Up to the start of a request.
    size_t head = 0;
    if (m_scan == 0) {
        while (head < m_buf.size() && m_buf[head] != kStart && m_buf[head] != kPoll) ++head;
        m_skipped += head;
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(head));
    }
    if (m_buf.empty()) return false;
    auto take = [&](size_t len, DoorRequest::Status forced, bool useForced) {
        *out = DecodeFrame(m_buf.data(), len);
        if (useForced) out->status = forced;
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(len));
        m_scan = 0;
        return true;
    };
    if (m_buf[0] == kPoll) return take(1, DoorRequest::OK, false);
    // Scanning starts after the command byte, which is never checked, or where the previous call
    // stopped, so no byte is looked at twice.
    for (size_t j = m_scan < 2 ? 2 : m_scan; j < m_buf.size(); ++j) {
        const uint8_t b = m_buf[j];
        const size_t len = j + 1;
        if (b == kEnd && j >= 3 && (m_buf[j - 1] & 0xF0) == 0xB0) {
            if (len > kMaxFrame) return take(len, DoorRequest::TOO_LONG, true);
            // A 4-byte frame such as 21 70 B1 C0 is forced BROKEN; any longer frame keeps the
            // status DecodeFrame gives it.
            return take(len, DoorRequest::BROKEN, len < kShortestFrame);
        }
        // The offending byte is not taken. It stays at the front of the buffer, and the next call
        // either treats it as a start or skips it.
        if (!InFrame(b)) return take(j, DoorRequest::BROKEN, true);
        // Takes 505 bytes that have no end. With 605 bytes (21 60, then 600 80s, then A0 B0 C0),
        // the 100 bytes left are then skipped, since none of them is a start.
        if (len > kMaxFrame) return take(len, DoorRequest::TOO_LONG, true);
    }
    m_scan = m_buf.size();
    return false;
}

// Whatever the bytes are, the status is BROKEN; raw still holds them.
bool RequestReader::Flush(DoorRequest* out) {
    const bool begun = !m_buf.empty();
    if (begun) {
        *out = DecodeFrame(m_buf.data(), m_buf.size());
        out->status = DoorRequest::BROKEN;
    }
    m_buf.clear();
    m_scan = 0;
    return begun;
}

void AppendRegister(std::vector<uint8_t>* out, int r) {
    out->push_back(static_cast<uint8_t>(0x90 + ((r >> 4) & 0x0F)));
    out->push_back(static_cast<uint8_t>(0x90 + (r & 0x0F)));
}

void AppendValue(std::vector<uint8_t>* out, uint32_t value, int sizeBytes) {
    // Writes sizeBytes * 2 nibbles, most significant first: 0x1F in one byte gives 81 8F.
    for (int shift = sizeBytes * 8 - 4; shift >= 0; shift -= 4)
        out->push_back(static_cast<uint8_t>(0x80 + ((value >> shift) & 0x0F)));
}

std::vector<uint8_t> EncodeReply(uint8_t cmd, const std::vector<uint8_t>& payload, uint8_t status) {
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 5);
    f.push_back(kStart);
    f.push_back(cmd);
    f.insert(f.end(), payload.begin(), payload.end());
    // Two placeholder bytes hold the check positions. FrameCheck skips those positions, so the
    // placeholder values do not matter.
    f.push_back(0);
    f.push_back(0);
    f.push_back(status);
    const uint8_t x = FrameCheck(f.data(), f.size());
    f[f.size() - 3] = static_cast<uint8_t>(0xA0 + (x >> 4));
    f[f.size() - 2] = static_cast<uint8_t>(0xB0 + (x & 0x0F));
    return f;
}

}  // namespace doord
