/*
 * Carries door frames over UDP, each datagram being a header followed by the frame. The header
 * holds the device physical type and the service mode as two little-endian 32-bit words. In client
 * mode (bType true), the socket writes to the door address at DoorPort and ignores datagrams from
 * anyone else. In server mode, it binds DoorPort, answers whoever sent last, and uses IP_PKTINFO
 * so the answer leaves from the address the request reached. OpenPort must succeed before any
 * other call; ReadPort and ClearPort share ReceiveDatagram, and the m_ul counters record traffic
 * for LogCounters.
 */
#include "GlbSocketApi.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "LogOper.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "VurShmMsg.h"

// Physical type goes at offset 0 and service mode at offset 4, so pWire needs room for 8 bytes.
// DecodeUdpPacketHeader reads the same layout back.
void EncodeUdpPacketHeader(const UdpPacketHeader& stHeader, unsigned char* pWire) {
    VurPutLe32(pWire, static_cast<int32_t>(stHeader.DevicePhisicalType));
    VurPutLe32(pWire + 4, static_cast<int32_t>(stHeader.CurrServiceMode));
}

UdpPacketHeader DecodeUdpPacketHeader(const unsigned char* pWire) {
    UdpPacketHeader stHeader;
    stHeader.DevicePhisicalType = static_cast<uint32_t>(VurGetLe32(pWire));
    stHeader.CurrServiceMode = static_cast<uint32_t>(VurGetLe32(pWire + 4));
    return stHeader;
}

// A datagram no longer than the header is refused with -1, as is a frame bigger than iFrameSize.
// The header is decoded only when pHeader is given. For example, a datagram of header plus 5 bytes
// with room for 64 copies 5 bytes and returns 5.
int SplitUdpDatagram(const unsigned char* pData, int iLen, UdpPacketHeader* pHeader, unsigned char* pFrame,
                     int iFrameSize) {
    if (pData == nullptr || iLen <= UDP_PACKET_HEADER_SIZE) return -1;
    const int iFrame = iLen - UDP_PACKET_HEADER_SIZE;
    if (pFrame == nullptr || iFrame > iFrameSize) return -1;
    if (pHeader != nullptr) *pHeader = DecodeUdpPacketHeader(pData);
    memcpy(pFrame, pData + UDP_PACKET_HEADER_SIZE, static_cast<size_t>(iFrame));
    return iFrame;
}

CGlbSocketApi::CGlbSocketApi()
    : mbType(false),
      mhSocket(-1),
      m_sockaddr(),
      m_stReplyFrom(),
      mbIsInitSuccess(false),
      m_PacketHeader(),
      m_RecPacketHeader(),
      m_iPacketSeqNumber(0) {
    memset(mscDevAdrr, 0, sizeof mscDevAdrr);
}

CGlbSocketApi::~CGlbSocketApi() { CloseSocket(); }

// Returning early when the socket is already closed makes repeated calls harmless, so both the
// destructor and OpenPort can call it freely. The counters are logged only on a real close.
void CGlbSocketApi::CloseSocket() {
    if (mhSocket < 0) return;
    close(mhSocket);
    mhSocket = -1;
    LogCounters("CGlbSocketApi closed");
}

// Any earlier socket is closed first. A null or empty address means loopback; text that is not a
// dotted IPv4 address fails. Clearing m_stReplyFrom to INADDR_ANY keeps WritePort from adding
// pktinfo until a request has been heard. Returns the descriptor, or -1 on failure.
int CGlbSocketApi::OpenPort(char* cDev, bool bType) {
    CloseSocket();
    const int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (iSocket < 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]socket failed errno[%d] [%s]", __FILE__, __LINE__, errno, strerror(errno));
        return -1;
    }
    memset(mscDevAdrr, 0, sizeof mscDevAdrr);
    // The copy stops one byte short of the buffer, and the memset above keeps the last byte NUL.
    if (cDev != nullptr) strncpy(mscDevAdrr, cDev, sizeof mscDevAdrr - 1);
    mbType = bType;

    memset(&m_sockaddr, 0, sizeof m_sockaddr);
    memset(&m_stReplyFrom, 0, sizeof m_stReplyFrom);
    m_sockaddr.sin_family = AF_INET;
    // Both modes use DoorPort: the client as the destination, the server as its bound port.
    m_sockaddr.sin_port = htons(static_cast<uint16_t>(DoorPort()));
    if (mscDevAdrr[0] == '\0') {
        m_sockaddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (inet_pton(AF_INET, mscDevAdrr, &m_sockaddr.sin_addr) != 1) {
        // Not a dotted IPv4 address: there is no door server to reach.
        g_LogOper.LogError(0, 0, "[%s][%d]door address [%s] is not an IPv4 address", __FILE__, __LINE__, mscDevAdrr);
        close(iSocket);
        return -1;
    }

    if (!bType) {
        struct sockaddr_in stLocal;
        memset(&stLocal, 0, sizeof stLocal);
        stLocal.sin_family = AF_INET;
        stLocal.sin_addr.s_addr = htonl(INADDR_ANY);
        stLocal.sin_port = htons(static_cast<uint16_t>(DoorPort()));
        // Each datagram read tells the address it was sent to: the answer leaves from that address, the
        // one the paired gate's link takes answers from (bound to all addresses, the socket would answer
        // from whichever the route picks).
        const int iOn = 1;
        if (setsockopt(iSocket, IPPROTO_IP, IP_PKTINFO, &iOn, sizeof iOn) != 0)
            g_LogOper.LogError(0, 0, "[%s][%d]IP_PKTINFO refused errno[%d] [%s]: answers leave from the routed address",
                               __FILE__, __LINE__, errno, strerror(errno));
        // A failed bind closes the new socket and returns -1. It is logged only when an address
        // was given.
        if (bind(iSocket, reinterpret_cast<struct sockaddr*>(&stLocal), sizeof stLocal) != 0) {
            if (mscDevAdrr[0] != '\0')
                g_LogOper.LogError(0, 0, " bind error mhSocket[%d] [%s] [%s] [%d]", iSocket, mscDevAdrr, __FILE__,
                                   __LINE__);
            close(iSocket);
            return -1;
        }
    }
    mhSocket = iSocket;
    if (mscDevAdrr[0] != '\0')
        g_LogOper.LogInfo(0, 0, " bind ok mhSocket[%d] [%s]  [%s] [%d]", mhSocket, mscDevAdrr, __FILE__, __LINE__);
    mbIsInitSuccess = true;
    return mhSocket;
}

// Does nothing and returns 0.
int CGlbSocketApi::SetPort(int, int, char, int) { return 0; }

// The sequence number is ignored. The header is rebuilt from the current AG_PHYSICAL_TYPE and
// SERVICE_STATE on every write and also kept in m_PacketHeader. The return value counts the bytes
// sent, header included.
int CGlbSocketApi::WritePort(unsigned char* TxBuf, int iCount, int /*iSeqNumber*/) {
    if (mhSocket < 0 || TxBuf == nullptr || iCount <= 0) return -1;
    if (iCount > UDP_FRAME_MAX) {
        // The receiver takes at most 512 bytes of a datagram: a longer frame would arrive cut.
        ++m_ulRefusedDatagrams;
        g_LogOper.LogError(0, 0, "[%s][%d]frame of %d bytes refused: at most %d fit a datagram", __FILE__, __LINE__,
                           iCount, UDP_FRAME_MAX);
        return -1;
    }
    UdpPacketHeader stHeader;
    unsigned int uiPhysicalType = 0;  // stays 0 when the parameter is missing
    g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiPhysicalType);
    stHeader.DevicePhisicalType = uiPhysicalType;
    stHeader.CurrServiceMode = static_cast<uint32_t>(g_cStatusData.GetStValue(SERVICE_STATE));

    unsigned char abDatagram[UDP_DATAGRAM_MAX];
    EncodeUdpPacketHeader(stHeader, abDatagram);
    SetPacketHeader(abDatagram);
    memcpy(abDatagram + UDP_PACKET_HEADER_SIZE, TxBuf, static_cast<size_t>(iCount));
    const size_t nLen = static_cast<size_t>(iCount) + UDP_PACKET_HEADER_SIZE;

    // The door server answers from the address the request was sent to, when it knows it.
    struct iovec stIov = {abDatagram, nLen};
    struct msghdr stMsg;
    memset(&stMsg, 0, sizeof stMsg);
    stMsg.msg_name = &m_sockaddr;
    stMsg.msg_namelen = sizeof m_sockaddr;
    stMsg.msg_iov = &stIov;
    stMsg.msg_iovlen = 1;
    alignas(struct cmsghdr) unsigned char abControl[CMSG_SPACE(sizeof(struct in_pktinfo))];
    // The source address is pinned only in server mode, and only after a received request supplied
    // one through IP_PKTINFO.
    if (!mbType && m_stReplyFrom.s_addr != htonl(INADDR_ANY)) {
        memset(abControl, 0, sizeof abControl);
        stMsg.msg_control = abControl;
        stMsg.msg_controllen = sizeof abControl;
        struct cmsghdr* pCmsg = CMSG_FIRSTHDR(&stMsg);
        pCmsg->cmsg_level = IPPROTO_IP;
        pCmsg->cmsg_type = IP_PKTINFO;
        pCmsg->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
        struct in_pktinfo stInfo;
        memset(&stInfo, 0, sizeof stInfo);
        stInfo.ipi_spec_dst = m_stReplyFrom;
        memcpy(CMSG_DATA(pCmsg), &stInfo, sizeof stInfo);
    }
    ssize_t n;
    // Only EINTR is retried. Any other send error is logged and returns -1, with no counter
    // changed.
    do {
        n = sendmsg(mhSocket, &stMsg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int iErr = errno;
        g_LogOper.LogError(0, 0, " Send to Error mhSocket[%d] errno[%d] [%s]. [%s] [%d]", mhSocket, iErr,
                           strerror(iErr), __FILE__, __LINE__);
        return -1;
    }
    ++m_ulFramesSent;
    m_ulBytesSent += static_cast<unsigned long>(n);
    return static_cast<int>(n);
}

// pbForeign must be non-null. The message header is rebuilt on every EINTR retry because recvmsg
// rewrites its name and control lengths.
int CGlbSocketApi::ReceiveDatagram(unsigned char* pBuf, int iSize, int iFlags, bool* pbForeign) {
    *pbForeign = false;
    struct sockaddr_in stFrom;
    struct iovec stIov = {pBuf, static_cast<size_t>(iSize)};
    alignas(struct cmsghdr) unsigned char abControl[CMSG_SPACE(sizeof(struct in_pktinfo))];
    struct msghdr stMsg;
    ssize_t n;
    do {
        memset(&stFrom, 0, sizeof stFrom);
        memset(&stMsg, 0, sizeof stMsg);
        stMsg.msg_name = &stFrom;
        stMsg.msg_namelen = sizeof stFrom;
        stMsg.msg_iov = &stIov;
        stMsg.msg_iovlen = 1;
        stMsg.msg_control = abControl;
        stMsg.msg_controllen = sizeof abControl;
        // MSG_TRUNC: the result is the datagram's full length even when the buffer took less.
        n = recvmsg(mhSocket, &stMsg, iFlags | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    // A foreign datagram is counted and flagged, and returned with its length, but it never
    // becomes the peer. LogThisDrop decides which of these drops get logged.
    if (mbType) {
        // A client hears its door server only: its address at the door port, the peer it writes to.
        if (stFrom.sin_family != AF_INET || stFrom.sin_addr.s_addr != m_sockaddr.sin_addr.s_addr ||
            stFrom.sin_port != m_sockaddr.sin_port) {
            *pbForeign = true;
            const unsigned long ulForeign = ++m_ulForeignDatagrams;
            if (LogThisDrop(ulForeign)) {
                char szFrom[INET_ADDRSTRLEN] = {0};
                inet_ntop(AF_INET, &stFrom.sin_addr, szFrom, sizeof szFrom);
                g_LogOper.LogWarn(0, 0, "[%s][%d]datagram of %d bytes from %s:%d ignored: not the door server [%s] (%lu so far)",
                                  __FILE__, __LINE__, static_cast<int>(n), szFrom, ntohs(stFrom.sin_port), mscDevAdrr,
                                  ulForeign);
            }
            return static_cast<int>(n);
        }
    } else if (stFrom.sin_family == AF_INET) {
        // The door server answers whoever sent last, from the address that datagram was sent to.
        m_sockaddr = stFrom;
        m_stReplyFrom.s_addr = htonl(INADDR_ANY);
        for (struct cmsghdr* pCmsg = CMSG_FIRSTHDR(&stMsg); pCmsg != nullptr; pCmsg = CMSG_NXTHDR(&stMsg, pCmsg)) {
            if (pCmsg->cmsg_level != IPPROTO_IP || pCmsg->cmsg_type != IP_PKTINFO) continue;
            struct in_pktinfo stInfo;
            memcpy(&stInfo, CMSG_DATA(pCmsg), sizeof stInfo);
            m_stReplyFrom = stInfo.ipi_spec_dst;
        }
    }
    // Received bytes count only what fit in the buffer. A longer datagram is also counted as cut.
    m_ulBytesReceived += static_cast<unsigned long>(std::min<ssize_t>(n, iSize));
    if (n > iSize) ++m_ulCutDatagrams;
    return static_cast<int>(n);
}

// At most UDP_DATAGRAM_MAX bytes are taken. A longer datagram is split from only the bytes that
// fit. For example, iCount 64 with a 100-byte datagram gives a 64-byte slice, so the frame is 64
// minus the header. A foreign datagram returns -1.
int CGlbSocketApi::ReadPort(unsigned char* RxBuf, int iCount, int /*iTimeout*/) {
    // A read that could never hold a frame takes nothing off the socket.
    if (mhSocket < 0 || RxBuf == nullptr || iCount <= UDP_PACKET_HEADER_SIZE) return -1;
    unsigned char abDatagram[UDP_DATAGRAM_MAX];
    const int iTake = std::min(iCount, UDP_DATAGRAM_MAX);
    bool bForeign = false;
    const int n = ReceiveDatagram(abDatagram, iTake, 0, &bForeign);
    if (n < 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]recvfrom mhSocket[%d] failed errno[%d] [%s]", __FILE__, __LINE__, mhSocket,
                           errno, strerror(errno));
        return -1;
    }
    if (bForeign) return -1;
    const int iTaken = std::min(n, iTake);
    const int iFrame = SplitUdpDatagram(abDatagram, iTaken, &m_RecPacketHeader, RxBuf, iCount);
    if (iFrame < 0) {
        ++m_ulRefusedDatagrams;
        return -1;
    }
    ++m_ulFramesReceived;
    return iFrame;
}

// Drains up to three datagrams without blocking, foreign ones included. It returns -1 as soon as a
// receive fails, which includes finding the queue empty. A zero-length datagram is drained but not
// counted as non-empty.
int CGlbSocketApi::ClearPort(ClearType /*iType*/) {
    if (mhSocket < 0) return 0;
    int iNonEmpty = 0;
    for (int i = 0; i < 3; ++i) {
        unsigned char abDatagram[UDP_DATAGRAM_MAX];
        bool bForeign = false;
        const int n = ReceiveDatagram(abDatagram, sizeof abDatagram, MSG_DONTWAIT, &bForeign);
        if (n < 0) return -1;
        ++m_ulDrainedDatagrams;
        if (n > 0) ++iNonEmpty;
    }
    return iNonEmpty;
}

int CGlbSocketApi::ClosePort() {
    CloseSocket();
    return 0;
}

// Writes the last received header into OunBuf when it is given, and returns the current peer's
// address in network byte order.
int CGlbSocketApi::GetPacketHeader(unsigned char* OunBuf) {
    if (OunBuf != nullptr) EncodeUdpPacketHeader(m_RecPacketHeader, OunBuf);
    return static_cast<int>(m_sockaddr.sin_addr.s_addr);
}

// Records the header that was just sent. A null buffer returns -1.
int CGlbSocketApi::SetPacketHeader(unsigned char* InBuf) {
    if (InBuf == nullptr) return -1;
    m_PacketHeader = DecodeUdpPacketHeader(InBuf);
    return 0;
}
