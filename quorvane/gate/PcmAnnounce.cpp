/*
 * Encodes and decodes the fixed 128-byte door-server announcement, and gives discovery its address
 * checks and broadcast-address helper. Encoding zero-fills the whole datagram, then copies each
 * text into its fixed field. Decoding takes only an exact-size datagram and copies each field back
 * up to its first zero byte. The functions share no state.
 */
#include "PcmAnnounce.h"

#include <arpa/inet.h>

#include <cstring>

#include "Platform.h"

namespace {

// Copies a field of the wire into a terminated text (it ends at its first zero byte).
void TakeText(const unsigned char* pField, int iSize, char* pszOut) {
    // pszOut needs room for iSize + 1 bytes: a field with no zero byte yields iSize characters,
    // and the terminator then lands at index iSize, which the +1 sizes of ST_PCM_ANNOUNCE provide.
    int i = 0;
    for (; i < iSize && pField[i] != 0; ++i) pszOut[i] = static_cast<char>(pField[i]);
    pszOut[i] = '\0';
}

// Copies at most iSize bytes and writes no terminator; a text of exactly iSize characters fills
// the field, and a shorter one relies on the zeros written before it.
void PutText(const char* pszText, unsigned char* pField, int iSize) {
    const size_t nLen = strnlen(pszText, static_cast<size_t>(iSize));
    memcpy(pField, pszText, nLen);
}

}  // namespace

int DiscoveryPort() { return platform::Port("AFC_DISCOVERY_PORT", 10020); }

void EncodePcmAnnounce(const ST_PCM_ANNOUNCE& stAnnounce, unsigned char* pWire) {
    // This zero fill is both the padding after each shorter text and the 34 trailing zero bytes
    // from offset 94.
    memset(pWire, 0, PCM_ANNOUNCE_SIZE);
    PutText(stAnnounce.szIp, pWire, PCM_ANNOUNCE_IP_SIZE);
    PutText(stAnnounce.szDeviceCode, pWire + PCM_ANNOUNCE_CODE_AT, PCM_ANNOUNCE_CODE_SIZE);
    PutText(stAnnounce.szGroup, pWire + PCM_ANNOUNCE_GROUP_AT, PCM_ANNOUNCE_GROUP_SIZE);
}

bool DecodePcmAnnounce(const unsigned char* pData, int iLen, ST_PCM_ANNOUNCE* pAnnounce) {
    // Every check runs before pAnnounce is written, so a rejected datagram leaves the caller's
    // texts as they were.
    if (pData == nullptr || pAnnounce == nullptr || iLen != PCM_ANNOUNCE_SIZE) return false;
    TakeText(pData, PCM_ANNOUNCE_IP_SIZE, pAnnounce->szIp);
    TakeText(pData + PCM_ANNOUNCE_CODE_AT, PCM_ANNOUNCE_CODE_SIZE, pAnnounce->szDeviceCode);
    TakeText(pData + PCM_ANNOUNCE_GROUP_AT, PCM_ANNOUNCE_GROUP_SIZE, pAnnounce->szGroup);
    return true;
}

bool PcmAnnounceFromSender(const ST_PCM_ANNOUNCE& stAnnounce, uint32_t uiSourceAddress) {
    struct in_addr stAddr;
    if (inet_pton(AF_INET, stAnnounce.szIp, &stAddr) != 1) return false;
    // Both values are in network byte order, so they compare directly.
    return stAddr.s_addr == uiSourceAddress;
}

bool PcmAnnounceGroupMatches(const char* pszOwnGroup, const char* pszHeardGroup) {
    if (pszOwnGroup == nullptr || pszHeardGroup == nullptr) return false;
    // strncmp stops at the first difference or a shared terminator: "G01" and "G011" differ at the
    // fourth character, while two ten-character groups differing only at the tenth still match.
    return strncmp(pszOwnGroup, pszHeardGroup, PCM_ANNOUNCE_GROUP_COMPARED) == 0;
}

int PcmBroadcastOf(const char* pszLocalIp, char* pszBroadcastIp, size_t nSize) {
    static const char kAll[] = "255.255.255.255";
    if (pszBroadcastIp == nullptr || nSize < sizeof kAll) return -1;
    memcpy(pszBroadcastIp, kAll, sizeof kAll);
    if (pszLocalIp == nullptr) return -1;
    const char* pszDot = strrchr(pszLocalIp, '.');
    if (pszDot == nullptr) return -2;
    const size_t nPrefix = static_cast<size_t>(pszDot - pszLocalIp);
    if (nPrefix + sizeof ".255" > nSize) return -2;
    memcpy(pszBroadcastIp, pszLocalIp, nPrefix);
    memcpy(pszBroadcastIp + nPrefix, ".255", sizeof ".255");
    return 0;
}
