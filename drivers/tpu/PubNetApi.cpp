/*
 * Opens, writes to and closes IPv4 TCP client sockets for the device links. Opening creates the
 * socket, binds it to an ephemeral local port and connects it, closing the descriptor on any later
 * failure. Writing alternates poll, in slices of at most 20 ms, with non-blocking send until every
 * byte is out or the deadline passes; the deadline is kept on the platform's monotonic clock, so
 * changes to the wall clock do not affect it.
 */
#include "PubNetApi.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform.h"

int CPubNetApi::PubNetOpenSocket(const char* pszRemoteAddr, int iPortNumber, int* piSocketHandle) {
    if (pszRemoteAddr == nullptr || piSocketHandle == nullptr) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Failures of system calls return errno, which is positive, so callers can tell them from the
    // -1 argument errors.
    if (fd < 0) return errno;
    *piSocketHandle = fd;

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }

    sockaddr_in remote {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(iPortNumber & 0xFFFF));
    // A port of 0x10000 masks to 0 and is refused; inet_pton accepts only dotted IPv4, so a name
    // such as "localhost" also gives -1.
    if ((iPortNumber & 0xFFFF) == 0 || inet_pton(AF_INET, pszRemoteAddr, &remote.sin_addr) != 1) {
        close(fd);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    return 0;
}

int CPubNetApi::PubNetWriteData(int iSocketHandle, const char* pszTxBuf, int iTxLen, int iTimeOut) {
    if (iSocketHandle <= 0 || pszTxBuf == nullptr || iTxLen <= 0 || iTimeOut <= 0) return -1;
    // With the clock at 1000 and a time-out of 3000, the deadline is 4000, and the loop returns -1
    // once the clock reads 4001.
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(iTimeOut);
    int done = 0;
    while (done < iTxLen) {
        const uint64_t now = platform::MonotonicMs();
        if (now > deadline) return -1;
        // Wait for room in short slices of real time so the deadline is judged on the platform clock.
        pollfd pfd {iSocketHandle, POLLOUT, 0};
        // With 7 ms left the wait is 7 ms; with 500 ms left it is 20 ms.
        const int ready = poll(&pfd, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 20)));
        if (ready < 0 && errno != EINTR) {
            fprintf(stderr, "NetWrite: %s\n", strerror(errno));
            return -100;
        }
        // A time-out or EINTR from poll goes back to the deadline check.
        if (ready <= 0) continue;
        // MSG_NOSIGNAL makes a closed peer show up as an error instead of SIGPIPE, and
        // MSG_DONTWAIT keeps send from blocking past the deadline.
        const ssize_t n = send(iSocketHandle, pszTxBuf + done, static_cast<size_t>(iTxLen - done),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            platform::SleepMs(1);  // writable by poll's measure, not by send's: do not spin
            continue;
        }
        // Any other error, or 0 bytes taken, ends the write with -100.
        if (n < 1) {
            fprintf(stderr, "NetWrite: %s\n", strerror(errno));
            return -100;
        }
        done += static_cast<int>(n);
        if (done < iTxLen) platform::SleepMs(3);
    }
    return 0;
}

void CPubNetApi::PubNetCloseSocket(int iSockHandle) {
    // Descriptor 0 is never closed here.
    if (iSockHandle > 0) close(iSockHandle);
}
