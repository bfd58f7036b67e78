/*
 * Two table-driven checksums. Each table entry is the CRC of one byte value, got by shifting that
 * byte through the polynomial eight times, so the per-byte loops in Crc16Xmodem and Crc32 do one
 * lookup in place of eight bit steps. The 16-bit table works most-significant-bit first, and the
 * 32-bit table is reflected, working least-significant-bit first. Both tables are constexpr and
 * fixed before any call, and both functions take and return a running value that carries the
 * checksum across blocks.
 */
#include "PubCrc.h"

#include <array>

namespace {

// Built at compile time, so the tables are ready for code that runs before main.

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned int i = 0; i < 256; ++i) {
        // The byte is placed in the top eight bits because XMODEM feeds each byte high bit first.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        // The reflected form shifts right and tests the low bit, matching the reversed polynomial.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

uint16_t Crc16Xmodem(const void* pData, size_t iLength, uint16_t usCrc) {
    // A null block returns the running value unchanged, so it can sit inside a chain of calls.
    if (pData == nullptr) return usCrc;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    for (size_t i = 0; i < iLength; ++i) {
        // The high byte of the running CRC, XORed with the next data byte, picks the entry;
        // shifting left by eight drops that byte.
        usCrc = static_cast<uint16_t>((usCrc << 8) ^ kCrc16Table[((usCrc >> 8) ^ p[i]) & 0xFF]);
    }
    return usCrc;
}

uint32_t Crc32(const void* pData, size_t iLength, uint32_t uiCrc) {
    if (pData == nullptr) return uiCrc;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    // The value is complemented on entry and again on return, so a finished value can be passed
    // back in. Crc32(b, n, Crc32(a, m)) therefore equals one call over a followed by b.
    uiCrc = ~uiCrc;
    for (size_t i = 0; i < iLength; ++i) uiCrc = (uiCrc >> 8) ^ kCrc32Table[(uiCrc ^ p[i]) & 0xFF];
    return ~uiCrc;
}
