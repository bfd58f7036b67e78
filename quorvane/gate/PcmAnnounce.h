// The door-server announcement: a gate whose door unit answers on its own serial line tells the gates
// of its group, once a second by UDP broadcast, that they may use its door unit. Pure functions over
// bytes; the sockets are the door facade's (PcmApp.h).
//
//   ST_PCM_ANNOUNCE st = {};
//   strcpy(st.szIp, "10.1.2.3"); strcpy(st.szDeviceCode, "0401001"); strcpy(st.szGroup, "G01");
//   unsigned char ab[PCM_ANNOUNCE_SIZE];
//   EncodePcmAnnounce(st, ab);                       // 128 bytes to x.y.z.255, DiscoveryPort()
//   ST_PCM_ANNOUNCE heard;
//   if (DecodePcmAnnounce(abRx, n, &heard) && PcmAnnounceFromSender(heard, stFrom.sin_addr.s_addr) &&
//       PcmAnnounceGroupMatches(szOwnGroup, heard.szGroup)) ...
//
// Announcement (one datagram of exactly 128 bytes):
//
//   offset  size  field
//        0    64  the sender's IPv4 address as dotted text, zero-padded (empty when it has none)
//       64    20  the sender's device code as text, zero-padded
//       84    10  the sender's device group as text, zero-padded
//       94    34  zero
//
// The texts need no terminator on the wire: a field filled to its size is the whole text.
#pragma once

#include <cstddef>
#include <cstdint>

const int PCM_ANNOUNCE_SIZE = 128;
const int PCM_ANNOUNCE_IP_SIZE = 64;
const int PCM_ANNOUNCE_CODE_SIZE = 20;
const int PCM_ANNOUNCE_GROUP_SIZE = 10;
const int PCM_ANNOUNCE_CODE_AT = PCM_ANNOUNCE_IP_SIZE;                            // 64
const int PCM_ANNOUNCE_GROUP_AT = PCM_ANNOUNCE_CODE_AT + PCM_ANNOUNCE_CODE_SIZE;  // 84
const int PCM_ANNOUNCE_PAD_AT = PCM_ANNOUNCE_GROUP_AT + PCM_ANNOUNCE_GROUP_SIZE;  // 94
static_assert(PCM_ANNOUNCE_PAD_AT + 34 == PCM_ANNOUNCE_SIZE, "64 + 20 + 10 + 34 bytes");
// Group fields are compared on this many leading characters.
const int PCM_ANNOUNCE_GROUP_COMPARED = 9;

// The texts of an announcement, each terminated.
struct ST_PCM_ANNOUNCE {
    char szIp[PCM_ANNOUNCE_IP_SIZE + 1];
    char szDeviceCode[PCM_ANNOUNCE_CODE_SIZE + 1];
    char szGroup[PCM_ANNOUNCE_GROUP_SIZE + 1];
};

// The port of the announcement: platform::Port("AFC_DISCOVERY_PORT", 10020).
int DiscoveryPort();

// Writes the 128 bytes; each text is cut to its field.
void EncodePcmAnnounce(const ST_PCM_ANNOUNCE& stAnnounce, unsigned char* pWire);
// Reads a received datagram: false (nothing written) unless it holds exactly 128 bytes. Each text ends
// at its first zero byte or at the end of its field.
bool DecodePcmAnnounce(const unsigned char* pData, int iLen, ST_PCM_ANNOUNCE* pAnnounce);
// True when the announcement's address text is a dotted IPv4 address equal to the datagram's source
// (uiSourceAddress in network byte order): a gate announces only itself.
bool PcmAnnounceFromSender(const ST_PCM_ANNOUNCE& stAnnounce, uint32_t uiSourceAddress);
// True when the two group texts agree in their first 9 characters (a shorter text up to its end).
bool PcmAnnounceGroupMatches(const char* pszOwnGroup, const char* pszHeardGroup);
// The /24 broadcast address of a dotted address: the text up to its last dot followed by ".255". The
// output (room for nSize bytes, at least 16) first becomes "255.255.255.255". 0; -1 for a null address;
// -2 for an address without a dot or whose broadcast text would not fit.
int PcmBroadcastOf(const char* pszLocalIp, char* pszBroadcastIp, size_t nSize);
