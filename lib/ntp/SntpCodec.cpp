/*
 * Encodes the client request and checks a server answer as plain byte work. BuildRequest stamps a
 * transmit field that CheckAnswer later expects back, byte for byte, in the answer's originate
 * field. Both go through GetU32 and PutU32 for the big-endian fields.
 */
#include "SntpCodec.h"

#include <cstring>

// Big-endian: bytes 83 AA 7E 80 give 0x83AA7E80.
uint32_t CSntpCodec::GetU32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void CSntpCodec::PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t CSntpCodec::FractionOfMicros(uint32_t uiMicros) {
    // Both products fit in 32 bits up to 999999 µs. For example, 500000 gives 2147000000 +
    // (990500000 >> 11 = 483642) = 2147483642, just under 2^31, half the fraction range.
    return uiMicros * 4294u + ((uiMicros * 1981u) >> 11);
}

void CSntpCodec::BuildRequest(const timespec& stNow, uint8_t* pucRequest) {
    // Zeroing leaves bytes 12..39 (reference id, reference, originate and receive timestamps) at
    // 0.
    memset(pucRequest, 0, SNTP_PACKET_LEN);
    pucRequest[0] = 0x1B;  // leap 0, version 3, mode 3 (client)
    pucRequest[1] = 0;     // stratum
    pucRequest[2] = 4;     // poll
    pucRequest[3] = 0xFA;  // precision -6
    PutU32(pucRequest + 4, 0x00010000u);  // root delay 1.0 s
    PutU32(pucRequest + 8, 0x00010000u);  // root dispersion 1.0 s
    // The sum is cut to 32 bits, so 2085978496 s after 1970 gives seconds 0.
    const uint32_t uiSeconds = static_cast<uint32_t>(static_cast<uint64_t>(stNow.tv_sec) + SNTP_UNIX_OFFSET);
    // Sub-microsecond parts are dropped: 1999 ns becomes 1 µs.
    const uint32_t uiMicros = static_cast<uint32_t>(stNow.tv_nsec / 1000);
    PutU32(pucRequest + 40, uiSeconds);
    PutU32(pucRequest + 44, FractionOfMicros(uiMicros));
}

int CSntpCodec::CheckAnswer(const uint8_t* pucAnswer, size_t iLen, const uint8_t* pucRequest,
                            uint32_t* puiServerSeconds) {
    if (!pucAnswer || iLen < SNTP_PACKET_LEN) return SNTP_ANSWER_SHORT;
    const int iMode = pucAnswer[0] & 0x07;
    const int iVersion = (pucAnswer[0] >> 3) & 0x07;
    const int iStratum = pucAnswer[1];
    if (iMode != 4) return SNTP_ANSWER_MODE;
    if (iVersion != 3 && iVersion != 4) return SNTP_ANSWER_VERSION;
    if (iStratum < 1 || iStratum > 15) return SNTP_ANSWER_STRATUM;
    const uint32_t uiTransmit = GetU32(pucAnswer + 40);
    if (uiTransmit == 0) return SNTP_ANSWER_NO_TIME;
    // All 8 bytes of the answer's originate (24..31) must equal our transmit (40..47), fraction
    // included; a null request always fails here.
    if (!pucRequest || memcmp(pucAnswer + 24, pucRequest + 40, 8) != 0) return SNTP_ANSWER_ORIGINATE;
    // The unsigned subtraction wraps, so transmit 16 gives 2085978512.
    if (puiServerSeconds) *puiServerSeconds = uiTransmit - SNTP_UNIX_OFFSET;
    return SNTP_ANSWER_OK;
}

const char* CSntpCodec::AnswerText(int iCheck) {
    switch (iCheck) {
        case SNTP_ANSWER_OK: return "ok";
        case SNTP_ANSWER_SHORT: return "short answer";
        case SNTP_ANSWER_MODE: return "not a server answer";
        case SNTP_ANSWER_VERSION: return "unknown version";
        case SNTP_ANSWER_STRATUM: return "server not synchronised";
        case SNTP_ANSWER_NO_TIME: return "no transmit time";
        case SNTP_ANSWER_ORIGINATE: return "originate time is not our request's";
        default: return "unknown";
    }
}
