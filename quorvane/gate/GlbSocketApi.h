// The UDP door link: door-protocol frames to and from a door server, one frame per datagram.
//
//   CGlbSocketApi net;
//   char szAddr[] = "10.1.2.3";
//   net.OpenPort(szAddr, true);             // client: unbound, peer 10.1.2.3 at the door port
//   net.WritePort(abFrame, 11, 0);          // one 19-byte datagram; 19
//   int n = net.ReadPort(abReply, 1000, 50);  // blocks for one datagram: wait for readiness first
//
// Datagram on the door port (AFC_DOOR_PORT, 10010 by default):
//
//   offset  size  field
//        0     4  DevicePhisicalType  the sender's gate physical type (unsigned, little-endian)
//        4     4  CurrServiceMode     the sender's service state when it sent (unsigned, little-endian)
//        8     n  one door-protocol frame, 1 to 504 bytes
//
// The header carries no sequence number and no request id: a reply is simply the next datagram. The peer
// is the address every write goes to. On the door server's link (bound to the door port) every datagram
// read (or drained) replaces it by its sender, so the next write goes back to whoever sent last, from the
// local address that datagram was sent to (IP_PKTINFO): a server with several addresses answers from the
// one its paired gate knows it by. A paired gate's link (a client) keeps its door server as the peer and
// takes datagrams from that address and the door port only; any other datagram is dropped, counted and
// logged. The link has no lock of its own: its owner uses it from one thread at a time.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "ProtocolApi.h"

struct UdpPacketHeader {
    uint32_t DevicePhisicalType;
    uint32_t CurrServiceMode;
};

const int UDP_PACKET_HEADER_SIZE = 8;
const int UDP_DATAGRAM_MAX = 512;                                     // longer datagrams are cut
const int UDP_FRAME_MAX = UDP_DATAGRAM_MAX - UDP_PACKET_HEADER_SIZE;  // 504
static_assert(UDP_PACKET_HEADER_SIZE == 2 * sizeof(uint32_t), "two 32-bit fields on the wire");

// The header on the wire, field by field, little-endian (8 bytes).
void EncodeUdpPacketHeader(const UdpPacketHeader& stHeader, unsigned char* pWire);
UdpPacketHeader DecodeUdpPacketHeader(const unsigned char* pWire);

// Splits a received datagram of iLen bytes: -1 when it has 8 bytes or fewer, or when its frame would
// not fit iFrameSize; otherwise decodes the header into *pHeader, copies the frame to pFrame and returns
// the frame's length (iLen - 8).
int SplitUdpDatagram(const unsigned char* pData, int iLen, UdpPacketHeader* pHeader, unsigned char* pFrame,
                     int iFrameSize);

class CGlbSocketApi : public CProtocolApi {
public:
    CGlbSocketApi();
    ~CGlbSocketApi() override;

    // Reads and discards, without waiting, up to three queued datagrams (on the server's link each one's
    // sender becomes the peer). -1 as soon as none is queued; after three, how many of them were not
    // empty; 0 with no socket. iType is not used.
    int ClearPort(ClearType iType) override;
    // Replaces the socket by a new one whose peer is cDev (dotted IPv4; empty or null: loopback) at the
    // door port. bType false binds it to the door port on all local addresses (the door server); true
    // leaves it unbound (a client on an ephemeral port). The socket, or -1 (no socket then).
    int OpenPort(char* cDev, bool bType) override;
    // Nothing to set on a socket; 0.
    int SetPort(int iSpeed, int iBits, char cEvent, int iStop) override;
    // Sends header and frame as one datagram to the peer; the datagram's length, or -1 (no socket,
    // iCount below 1 or above 504, send failed). iSeqNumber is not used.
    int WritePort(unsigned char* TxBuf, int iCount, int iSeqNumber) override;
    // Waits for one datagram and takes at most 512 bytes of it (and at most iCount); on the server's link
    // its sender becomes the peer; its header goes to m_RecPacketHeader and its frame to RxBuf. The
    // frame's length, or -1 (receive failed, 8 bytes or fewer taken, iCount 8 or less, a client's
    // datagram not from its server). iTimeout is not used.
    int ReadPort(unsigned char* RxBuf, int iCount, int iTimeout) override;
    // Closes the socket; 0.
    int ClosePort() override;
    // Copies the last received header (8 bytes, as on the wire) to OunBuf (when not null) and returns
    // the peer's IPv4 address in network byte order.
    int GetPacketHeader(unsigned char* OunBuf) override;
    // Takes 8 header bytes (as on the wire) into m_PacketHeader; 0, or -1 for a null pointer.
    int SetPacketHeader(unsigned char* InBuf) override;

    char mscDevAdrr[128];               // the address given to OpenPort
    bool mbType;                        // true: not bound to the door port (client)
    int mhSocket;                       // -1 while none is open
    struct sockaddr_in m_sockaddr;      // the peer: a client's door server, or the server's last sender
    struct in_addr m_stReplyFrom;       // server: the address its last datagram was sent to (any: unknown)
    bool mbIsInitSuccess;               // set once a socket is open
    UdpPacketHeader m_PacketHeader;     // the header of the last datagram sent
    UdpPacketHeader m_RecPacketHeader;  // the header of the last datagram received
    unsigned short m_iPacketSeqNumber;  // not used

private:
    // One datagram read into the buffer (at most iSize bytes): its full length (which may exceed iSize),
    // or -1 when none came. On the server's link the sender becomes the peer; on a client's link a
    // datagram from another sender than the peer sets *pbForeign (counted and logged).
    int ReceiveDatagram(unsigned char* pBuf, int iSize, int iFlags, bool* pbForeign);
    void CloseSocket();
};
