// Check sums of the process's wire and file formats.
//
//   uint16_t crc = Crc16Xmodem(frame, len);          // reader service frames; "123456789" -> 0x31C3
//   uint32_t crc32 = Crc32(batch, len);              // batch file trailer; "123456789" -> 0xCBF43926
//   crc32 = Crc32(more, moreLen, crc32);             // continue over a further block
//
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR. Passing the value
// of the earlier blocks as crc continues the computation.
// CRC-32 (IEEE 802.3, zip): reflected polynomial 0xEDB88320, start value all ones, final complement.
// crc is the value of the earlier blocks (0 to start), as in zlib's crc32().
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t Crc16Xmodem(const void* pData, size_t iLength, uint16_t usCrc = 0);
uint32_t Crc32(const void* pData, size_t iLength, uint32_t uiCrc = 0);
