// The end-to-end tests' own reader of batch files and usage-data temp files, with its own CRC-32: it
// shares no code with the gate's writer, so a mistake made on both sides cannot hide. Tests only.
//
// Batch: station BCD (2) | created BCD (7) | last append BCD (7) | serial u16 LE | count i32 LE |
//        records back to back | "CRC:" | CRC-32 of everything before "CRC:", its four bytes least
//        significant first, as eight upper-case hexadecimal digits
// Temp file: transaction source i32 LE | one record
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

// CRC-32 as in zip: reflected polynomial 0xEDB88320, start all ones, final complement; bit by bit.
inline uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The trailer of a buffer: "CRC:" and the value's bytes least significant first.
inline std::string Crc32Trailer(const std::string& bytes) {
    const uint32_t v = Crc32(bytes);
    char sz[13];
    snprintf(sz, sizeof sz, "CRC:%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return sz;
}

// The length of a usage-data record by its kind (its first two characters): entry "53", exit "54",
// card lock "55"; 0 for a kind these tests never write.
inline size_t RecordLength(const std::string& bytes, size_t at) {
    if (at + 2 > bytes.size()) return 0;
    const std::string kind = bytes.substr(at, 2);
    return kind == "53" ? 168 : kind == "54" ? 212 : kind == "55" ? 81 : 0;
}

struct Batch {
    std::string station;  // two BCD bytes as hexadecimal text
    uint16_t serial = 0;
    int32_t count = 0;
    std::vector<std::string> records;
};

// Reads a whole batch; false with the reason when the header, the records or the trailer disagree.
inline bool ReadBatch(const std::string& file, Batch* out, std::string* why) {
    if (file.size() < 22 + 12) {
        *why = "shorter than header and trailer";
        return false;
    }
    const size_t body = file.size() - 12;
    if (file.compare(body, 12, Crc32Trailer(file.substr(0, body))) != 0) {
        *why = "trailer " + file.substr(body) + " but content gives " + Crc32Trailer(file.substr(0, body));
        return false;
    }
    auto u8 = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(file[i])); };
    char sz[5];
    snprintf(sz, sizeof sz, "%02X%02X", u8(0), u8(1));
    out->station = sz;
    out->serial = static_cast<uint16_t>(u8(16) | (u8(17) << 8));
    out->count = static_cast<int32_t>(u8(18) | (u8(19) << 8) | (u8(20) << 16) | (u8(21) << 24));
    out->records.clear();
    for (size_t at = 22; at < body;) {
        const size_t n = RecordLength(file, at);
        if (n == 0 || at + n > body) {
            *why = "no whole record at offset " + std::to_string(at);
            return false;
        }
        out->records.push_back(file.substr(at, n));
        at += n;
    }
    if (static_cast<int32_t>(out->records.size()) != out->count) {
        *why = "count " + std::to_string(out->count) + " but " + std::to_string(out->records.size()) +
               " records";
        return false;
    }
    return true;
}

// The record of a temp file (its first four bytes are the transaction source); empty when shorter.
inline std::string TempFileRecord(const std::string& file) { return file.size() < 10 ? "" : file.substr(4); }

}  // namespace e2e
