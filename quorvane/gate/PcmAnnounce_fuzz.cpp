// Any bytes as a received announcement: decoded only at 128 bytes, texts terminated within their
// fields, an encode of what was decoded gives the same texts back; the sender and group checks and the
// broadcast address of the text stay within their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PcmAnnounce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int iLen = static_cast<int>(size > 4096 ? 4096 : size);
    ST_PCM_ANNOUNCE st;
    memset(&st, 0x5A, sizeof st);
    const bool bDecoded = DecodePcmAnnounce(data, iLen, &st);
    if (bDecoded != (iLen == PCM_ANNOUNCE_SIZE)) abort();
    if (!bDecoded) return 0;
    if (strlen(st.szIp) > PCM_ANNOUNCE_IP_SIZE || strlen(st.szDeviceCode) > PCM_ANNOUNCE_CODE_SIZE ||
        strlen(st.szGroup) > PCM_ANNOUNCE_GROUP_SIZE)
        abort();
    unsigned char ab[PCM_ANNOUNCE_SIZE];
    EncodePcmAnnounce(st, ab);
    ST_PCM_ANNOUNCE stAgain;
    if (!DecodePcmAnnounce(ab, sizeof ab, &stAgain)) abort();
    if (strcmp(st.szIp, stAgain.szIp) != 0 || strcmp(st.szDeviceCode, stAgain.szDeviceCode) != 0 ||
        strcmp(st.szGroup, stAgain.szGroup) != 0)
        abort();
    for (int i = 94; i < PCM_ANNOUNCE_SIZE; ++i)
        if (ab[i] != 0) abort();

    uint32_t uiSource = 0;
    memcpy(&uiSource, data + 124, sizeof uiSource);
    PcmAnnounceFromSender(st, uiSource);
    if (!PcmAnnounceGroupMatches(st.szGroup, stAgain.szGroup)) abort();
    char szBroadcast[16];
    const int iRet = PcmBroadcastOf(st.szIp, szBroadcast, sizeof szBroadcast);
    if (strnlen(szBroadcast, sizeof szBroadcast) >= sizeof szBroadcast) abort();
    if (iRet != 0 && strcmp(szBroadcast, "255.255.255.255") != 0) abort();
    return 0;
}
