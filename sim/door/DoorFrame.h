// The door-unit simulator's own codec for the door register protocol. It is written apart from the
// gate's door driver on purpose: a framing mistake cannot hide by being made on both sides.
//
//   doord::RequestReader in;
//   in.Feed(bytes, n);
//   doord::DoorRequest req;
//   while (in.Next(&req)) {
//       if (req.status == doord::DoorRequest::OK) ...;  // every cut frame comes out, refused ones too
//   }
//   std::vector<uint8_t> reply = doord::EncodeReply(0x71, payload);
//
// Request (gate to unit):
//   21 | cmd | payload | A0+(X>>4) | B0+(X&15) | C0
// Reply (unit to gate):
//   21 | cmd | payload | A0+(X>>4) | B0+(X&15) | status (E0 or more)
// X is the exclusive-or of every byte but the two check bytes (start, command, payload and the last
// byte all count). In the payload a register number r travels as 90+(r>>4) 90+(r&15) and each data
// byte as 80+high nibble, 80+low nibble, multi-byte values most significant first.
// The poll is the single byte 01; its answer is two bytes (41 E0, or 41 E1 when registers changed).
//
// Payload by command:
//   60 write        one or more: register number, value (its size by the register table below)
//   65 test         two data bytes
//   68 parameters   37 data bytes
//   70 read         register numbers (none: all); the reply lists each number and its value
//   71 version      none; the reply carries three version bytes
//   75 sensors      none; the reply carries six sensor nibbles
// Register sizes in bytes: 0-3: 1, 4: 2, 5: 0, 6-7: 4, 8-9: 0, 10-11: 4, 12: 2.
//
// Cutting a byte stream: bytes before a 21 or 01 are skipped; a frame ends at a C0 that follows a
// byte B0-BF. Inside a frame (after the command byte) only 80-BF may come; any other byte breaks the
// frame off (refused as BROKEN) and is looked at again as the start of the next one. A frame that
// grows past 504 bytes without its end is refused (TOO_LONG) and the search goes on behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace doord {

const int kRegisterCount = 13;       // registers 0 to 12
const size_t kMaxFrame = 504;        // longest frame taken
const uint8_t kPoll = 0x01;
const uint8_t kCmdWrite = 0x60;
const uint8_t kCmdTest = 0x65;
const uint8_t kCmdParameters = 0x68;
const uint8_t kCmdRead = 0x70;
const uint8_t kCmdVersion = 0x71;
const uint8_t kCmdSensors = 0x75;
const size_t kParameterBlockSize = 37;

// Value size in bytes of register r (0 for 5, 8, 9), -1 outside 0 to 12.
int RegisterSize(int r);

struct RegisterValue {
    int reg = 0;
    uint32_t value = 0;  // 0 in a read list
};

struct DoorRequest {
    enum Status {
        OK,           // well formed (the command may still be one the unit does not know)
        BAD_CHECK,    // check bytes do not match
        BAD_PAYLOAD,  // check fine, payload not as the command wants it
        TOO_LONG,     // over 504 bytes
        BROKEN,       // cut off by a byte that cannot be in a frame, or too short
    };
    Status status = OK;
    bool poll = false;
    uint8_t cmd = 0;                  // the command code; 01 for the poll
    std::vector<RegisterValue> regs;  // write: registers and values; read: the list asked for
    std::vector<uint8_t> data;        // data bytes of the test and parameter commands
    uint8_t check = 0;                // X as the frame carries it (high nibble from A_, low from B_)
    std::vector<uint8_t> raw;         // the bytes of the frame as received
    // The UDP packet header in front of the frame (little-endian on the wire).
    bool hasHeader = false;
    uint32_t physicalType = 0;
    uint32_t serviceMode = 0;
};

const char* StatusName(DoorRequest::Status status);

// Decodes one whole frame (start to end byte, or the poll byte).
DoorRequest DecodeFrame(const uint8_t* p, size_t n);

// Cuts requests out of a byte stream.
class RequestReader {
public:
    void Feed(const uint8_t* p, size_t n);
    // The next frame cut out, refused ones included (see status).
    bool Next(DoorRequest* out);
    // The frame begun and not ended, as BROKEN (the end of a datagram); false when none is begun.
    bool Flush(DoorRequest* out);
    uint64_t SkippedBytes() const { return m_skipped; }

private:
    std::vector<uint8_t> m_buf;
    size_t m_scan = 0;  // bytes of m_buf (from its start) already known to belong to the frame begun
    uint64_t m_skipped = 0;
};

// Payload pieces.
void AppendRegister(std::vector<uint8_t>* out, int r);
void AppendValue(std::vector<uint8_t>* out, uint32_t value, int sizeBytes);
// 21 cmd payload check check status.
std::vector<uint8_t> EncodeReply(uint8_t cmd, const std::vector<uint8_t>& payload, uint8_t status = 0xE0);
// The exclusive-or over a frame but its two check bytes (the two before the last byte).
uint8_t FrameCheck(const uint8_t* p, size_t n);

}  // namespace doord
