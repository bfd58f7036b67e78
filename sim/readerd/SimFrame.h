// The simulator's own frame codec for the reader service protocol. It is written apart from the
// gate's protocol code on purpose: a framing mistake cannot hide by being made on both sides.
//
//   readerd::RequestReader in;
//   in.Feed(bytes, n);
//   readerd::Request req;
//   while (in.Next(&req)) {
//       std::vector<uint8_t> answer = readerd::EncodeAnswer(0x00, req.seq, req.cmd, 0, 0, {});
//   }
//
// Request (gate to service), 18 + n bytes, check sum over everything before it:
//   AA 00 seq | cmd hi lo | 00 | ctrl | YY YY MM DD hh mm ss (BCD) | n lo hi | data (n) | crc lo hi
// Answer (service to gate), L + 9 bytes:
//   BB b1 b2 | cmd hi lo | L lo hi | err lo hi | notice | 00 00 | records (L - 5) | crc lo hi
// Check sum: CRC-16/XMODEM (polynomial 0x1021, start 0, no reflection, no final XOR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace readerd {

uint16_t Crc16Xmodem(const uint8_t* p, size_t n);

struct Request {
    uint8_t seq = 0;
    uint16_t cmd = 0;
    uint8_t ctrl = 0;
    uint8_t dateTime[7] = {0, 0, 0, 0, 0, 0, 0};  // BCD: century, year, month, day, hour, minute, second
    std::vector<uint8_t> data;
    std::vector<uint8_t> raw;  // the whole frame as received
};

// Collects bytes from a stream and cuts requests out of it. Bytes that do not start a request
// (0xAA 0x00) are skipped; a frame with a bad check sum or a data length above 4096 is dropped and
// the search goes on from its second byte.
class RequestReader {
public:
    void Feed(const uint8_t* p, size_t n);
    bool Next(Request* out);
    uint64_t BadFrames() const { return m_badFrames; }
    uint64_t SkippedBytes() const { return m_skipped; }

private:
    std::vector<uint8_t> m_buf;
    uint64_t m_badFrames = 0;
    uint64_t m_skipped = 0;
};

// An answer frame. b1 and b2 are the two bytes the gate does not interpret.
std::vector<uint8_t> EncodeAnswer(uint8_t b1, uint8_t b2, uint16_t cmd, uint16_t err, uint8_t notice,
                                  const std::vector<uint8_t>& records);

// Hexadecimal text (spaces allowed) to bytes; false on a stray character or an odd digit count.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out);
std::string ToHex(const std::vector<uint8_t>& bytes);

// Records the simulator sends: the reader state after initialisation (117 bytes), the version
// texts (45), an entry record (168, kind "53"), an exit record (212, kind "54") and a lock record (81).
std::vector<uint8_t> PresetReadStatus();
std::vector<uint8_t> PresetVersion();
std::vector<uint8_t> PresetEntryRecord();
std::vector<uint8_t> PresetExitRecord();
std::vector<uint8_t> PresetLockRecord();

}  // namespace readerd
