// Fuzz target of the UDP door link's receive path: each input is sent as one datagram over loopback to
// a link and read back with a caller's buffer whose size the first input byte chooses; the frame handed
// over must fit that buffer and match the datagram. The input's bytes also go through the drain.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GlbSocketApi.h"

namespace {

struct Rig {
    CGlbSocketApi net;
    int iSender = -1;
    sockaddr_in stTo{};
    bool bReady = false;

    Rig() {
        // The sender plays the door server: the link takes datagrams from its server's address and port
        // only, so the door port is the sender's.
        iSender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in stServer{};
        stServer.sin_family = AF_INET;
        stServer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nServer = sizeof stServer;
        if (iSender < 0 || bind(iSender, reinterpret_cast<sockaddr*>(&stServer), sizeof stServer) != 0 ||
            getsockname(iSender, reinterpret_cast<sockaddr*>(&stServer), &nServer) != 0)
            return;
        setenv("AFC_DOOR_PORT", std::to_string(ntohs(stServer.sin_port)).c_str(), 1);
        char szAddr[] = "127.0.0.1";
        if (net.OpenPort(szAddr, true) < 0) return;
        // The link as a client has no local port yet: give it one on loopback.
        sockaddr_in stLocal{};
        stLocal.sin_family = AF_INET;
        stLocal.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof stLocal;
        if (bind(net.mhSocket, reinterpret_cast<sockaddr*>(&stLocal), sizeof stLocal) != 0 ||
            getsockname(net.mhSocket, reinterpret_cast<sockaddr*>(&stTo), &n) != 0)
            return;
        bReady = true;
    }
    bool Send(const uint8_t* p, size_t n) {
        if (sendto(iSender, p, n, 0, reinterpret_cast<sockaddr*>(&stTo), sizeof stTo) != static_cast<ssize_t>(n))
            return false;
        pollfd st = {net.mhSocket, POLLIN, 0};
        return poll(&st, 1, 1000) == 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (!rig.bReady || size > 4096) return 0;
    const int iCount = size > 0 ? 1 + data[0] * 4 : 1000;  // 1 .. 1021
    if (!rig.Send(data, size)) return 0;
    // Exactly the caller's buffer size, so that an overrun is caught.
    std::vector<unsigned char> buf(static_cast<size_t>(iCount));
    const int n = rig.net.ReadPort(buf.data(), iCount, 0);
    const int iTaken = static_cast<int>(size) < iCount ? static_cast<int>(size) : iCount;
    const int iExpect = iTaken > UDP_DATAGRAM_MAX ? UDP_FRAME_MAX : iTaken - UDP_PACKET_HEADER_SIZE;
    if (iCount <= UDP_PACKET_HEADER_SIZE) {
        if (n != -1) __builtin_trap();
        rig.net.ClearPort(ClearAllBuf);  // the datagram is still queued
        return 0;
    }
    if (iExpect <= 0) {
        if (n != -1) __builtin_trap();
        return 0;
    }
    if (n != iExpect || memcmp(buf.data(), data + UDP_PACKET_HEADER_SIZE, static_cast<size_t>(n)) != 0)
        __builtin_trap();
    unsigned char abHead[UDP_PACKET_HEADER_SIZE];
    rig.net.GetPacketHeader(abHead);
    if (memcmp(abHead, data, UDP_PACKET_HEADER_SIZE) != 0) __builtin_trap();

    // The same bytes drained: one datagram queued, so the drain finds nothing on its second read.
    if (rig.Send(data, size) && rig.net.ClearPort(ClearAllBuf) != -1) __builtin_trap();
    return 0;
}
