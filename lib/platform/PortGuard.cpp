// Preloaded by ctest into every test process (and so into every gate, simulator and server a test starts
// as a child): a connect, or a datagram sent, to a fixed port of a real gate's neighbours, or a bind to
// one, ends the process at once (abort) with a line on standard error naming the call, the address and
// the port, before anything reaches the port or listens there. A gate under test reaches only ports of the
// test's own (GateEndpointsTesting.h); a port of a real FTP server, time source, SOAP service, exchange,
// reader service, door server or discovery is where another gate or a user's service may listen. Tests only.
//
//   21 (FTP), 123 (time), 8001 (exchange), 8080 to 8082 (QR ticket, SLE, device monitor services),
//   9666 (reader service), 10010 (door port), 10020 (discovery)
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Guarded(int iPort) {
    static const int kPorts[] = {21, 123, 8001, 8080, 8081, 8082, 9666, 10010, 10020};
    for (int p : kPorts)
        if (p == iPort) return true;
    return false;
}

// Ends the process when the address is one of a guarded port.
void Check(const char* pszCall, const sockaddr* pAddr, socklen_t len) {
    if (pAddr == nullptr) return;
    char szHost[INET6_ADDRSTRLEN] = "?";
    int iPort = -1;
    if (pAddr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* p = reinterpret_cast<const sockaddr_in*>(pAddr);
        iPort = ntohs(p->sin_port);
        inet_ntop(AF_INET, &p->sin_addr, szHost, sizeof szHost);
    } else if (pAddr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* p = reinterpret_cast<const sockaddr_in6*>(pAddr);
        iPort = ntohs(p->sin6_port);
        inet_ntop(AF_INET6, &p->sin6_addr, szHost, sizeof szHost);
    }
    if (!Guarded(iPort)) return;
    char szLine[256];
    const int n = snprintf(szLine, sizeof szLine,
                           "port guard: %s to %s port %d, a fixed port of a real gate's neighbours (pid %d)\n",
                           pszCall, szHost, iPort, static_cast<int>(getpid()));
    if (n > 0) {
        const ssize_t w = write(2, szLine, static_cast<size_t>(n) < sizeof szLine ? n : sizeof szLine - 1);
        (void)w;
    }
    abort();
}

template <typename F>
F Real(const char* pszName) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, pszName));
}

}  // namespace

extern "C" int bind(int fd, const sockaddr* pAddr, socklen_t len) {
    typedef int (*Bind)(int, const sockaddr*, socklen_t);
    static Bind real = Real<Bind>("bind");
    Check("bind", pAddr, len);
    return real(fd, pAddr, len);
}

extern "C" int connect(int fd, const sockaddr* pAddr, socklen_t len) {
    typedef int (*Connect)(int, const sockaddr*, socklen_t);
    static Connect real = Real<Connect>("connect");
    Check("connect", pAddr, len);
    return real(fd, pAddr, len);
}

extern "C" ssize_t sendto(int fd, const void* pBuf, size_t n, int iFlags, const sockaddr* pAddr, socklen_t len) {
    typedef ssize_t (*SendTo)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    static SendTo real = Real<SendTo>("sendto");
    Check("sendto", pAddr, len);
    return real(fd, pBuf, n, iFlags, pAddr, len);
}

extern "C" ssize_t sendmsg(int fd, const msghdr* pMsg, int iFlags) {
    typedef ssize_t (*SendMsg)(int, const msghdr*, int);
    static SendMsg real = Real<SendMsg>("sendmsg");
    if (pMsg != nullptr) Check("sendmsg", static_cast<const sockaddr*>(pMsg->msg_name), pMsg->msg_namelen);
    return real(fd, pMsg, iFlags);
}
