/*
 * Drives one serial descriptor through the CProtocolApi calls: OpenPort opens it, SetPort puts it
 * in raw mode through MakeRawTermios, and WritePort and ReadPort move bytes until ClosePort or the
 * destructor releases it. Each member that touches iOpenCom does so while holding g_hComApiMutex,
 * so a close cannot land in the middle of a read or a write. CloseDescriptor expects its caller to
 * hold that mutex already. Byte, frame and timeout counters are kept as the data moves, and
 * LogCounters writes them out when the descriptor is closed.
 */
#include "GlbComApi.h"

#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "LogOper.h"
#include "Platform.h"
#include "ProcessGlobals.h"

CGlbComApi::CGlbComApi() {}

CGlbComApi::~CGlbComApi() {
    // Taking the port mutex here makes the destructor wait for a read or write still running on
    // another thread before the descriptor goes.
    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    CloseDescriptor();
}

// Runs under the port mutex.
void CGlbComApi::CloseDescriptor() {
    // A second close does nothing and logs nothing, so ClosePort can be called any number of times
    // and still returns 0.
    if (iOpenCom < 0) return;
    close(iOpenCom);
    // -1 is the closed mark that every other member tests before it uses the descriptor.
    iOpenCom = -1;
    LogCounters("CGlbComApi closed");
}

int CGlbComApi::OpenPort(char* cDev, bool /*bType*/) {
    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    // The old descriptor is closed before the new path is even checked, so a failed open leaves no
    // port open at all.
    CloseDescriptor();
    if (cDev == nullptr) return -1;
    // Opened without waiting for the line, then turned blocking. The port never becomes the
    // controlling terminal of the process (a hang-up on it must not stop the process).
    const int fd = open(cDev, O_RDWR | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]open %s failed errno[%d] [%s]", __FILE__, __LINE__, cDev, errno,
                           strerror(errno));
        return -1;
    }
    // Clearing every status flag drops O_NONBLOCK. Once SetPort has set VMIN and VTIME to 0, reads
    // still return at once with whatever is queued.
    if (fcntl(fd, F_SETFL, 0) < 0) {
        g_LogOper.LogError(0, 0, "[%s][%d]fcntl %s failed errno[%d] [%s]", __FILE__, __LINE__, cDev, errno,
                           strerror(errno));
        close(fd);
        return -1;
    }
    iOpenCom = fd;
    return fd;
}

// Starts from an all-zero struct, so canonical mode, echo, signals and output processing all stay
// off. CLOCAL makes the line ignore modem control, and CREAD turns the receiver on.
void MakeRawTermios(int iSpeed, int iBits, char cEvent, int iStop, struct termios* pstTio) {
    memset(pstTio, 0, sizeof *pstTio);
    pstTio->c_cflag |= CLOCAL | CREAD;
    switch (iBits) {
        case 7: pstTio->c_cflag |= CS7; break;
        case 8: pstTio->c_cflag |= CS8; break;
        default: break;  // size bits stay zero: 5 bits
    }
    switch (cEvent) {
        case 'O':
            pstTio->c_cflag |= PARENB | PARODD;
            pstTio->c_iflag |= INPCK;
            break;
        case 'E':
            pstTio->c_cflag |= PARENB;
            pstTio->c_iflag |= INPCK;
            break;
        default: break;  // 'N' and any other letter: no parity
    }
    speed_t speed;
    switch (iSpeed) {
        case 2400: speed = B2400; break;
        case 4800: speed = B4800; break;
        case 9600: speed = B9600; break;
        case 19200: speed = B19200; break;
        case 115200: speed = B115200; break;
        // An unlisted speed falls back, so 57600 gives B38400, as does 0.
        default: speed = B38400; break;
    }
    cfsetispeed(pstTio, speed);
    cfsetospeed(pstTio, speed);
    // Any stop value other than 2, including 0 or 3, leaves one stop bit.
    if (iStop == 2) pstTio->c_cflag |= CSTOPB;
    // With VMIN and VTIME both 0, a read returns at once with what is queued, or 0 when nothing
    // is. ReadPort's polling loop depends on this.
    pstTio->c_cc[VMIN] = 0;
    pstTio->c_cc[VTIME] = 0;
}

int CGlbComApi::SetPort(int iSpeed, int iBits, char cEvent, int iStop) {
    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    const int fd = iOpenCom;
    struct termios stOld;
    // tcgetattr fails on a descriptor that is not a terminal, so such a port gives -1 before
    // anything is changed or flushed.
    if (fd < 0 || tcgetattr(fd, &stOld) != 0) return -1;
    struct termios stNew;
    MakeRawTermios(iSpeed, iBits, cEvent, iStop, &stNew);
    // Input that arrived under the old settings is flushed before the new ones are applied.
    tcflush(fd, TCIFLUSH);
    // TCSANOW applies the attributes at once, without waiting for queued output to drain.
    return tcsetattr(fd, TCSANOW, &stNew) == 0 ? 0 : -1;
}

// The type is mapped before the lock is taken, so an unknown type gives -1 even when no port is
// open.
int CGlbComApi::ClearPort(ClearType iType) {
    int iQueue;
    switch (iType) {
        case ClearWriteBuf: iQueue = TCIFLUSH; break;  // drops input received and not read
        case ClearReadBuf: iQueue = TCOFLUSH; break;   // drops output written and not yet sent
        case ClearAllBuf: iQueue = TCIOFLUSH; break;
        default: return -1;
    }
    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    if (iOpenCom < 0 || tcflush(iOpenCom, iQueue) != 0) return -1;
    return 1;
}

int CGlbComApi::WritePort(unsigned char* TxBuf, int iCount, int iTimeout) {
    // These checks run before ClearPort, so a refused write leaves unread input where it is.
    if (TxBuf == nullptr || iCount <= 0 || iTimeout <= 0) return -1;
    {
        std::lock_guard<std::mutex> lock(g_hComApiMutex);
        // The lock is dropped before ClearPort because ClearPort takes the same non-recursive
        // mutex itself. The second check below covers a close that slips in between.
        if (iOpenCom < 0) return -1;
    }
    ClearPort(ClearWriteBuf);

    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    const int fd = iOpenCom;
    if (fd < 0) return -1;
    int iDone = 0;
    while (iDone < iCount) {
        const ssize_t n = write(fd, TxBuf + iDone, static_cast<size_t>(iCount - iDone));
        // An interrupted write is retried and nothing is counted for it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_LogOper.LogError(0, 0, "[%s][%d]write fd[%d] failed after %d of %d bytes errno[%d] [%s]", __FILE__,
                               __LINE__, fd, iDone, iCount, errno, strerror(errno));
            // A write of 0 bytes or an error ends the loop, and the partial count is returned.
            break;
        }
        iDone += static_cast<int>(n);
        if (iDone < iCount) platform::SleepMs(1);
    }
    m_ulBytesSent += static_cast<unsigned long>(iDone);
    // A frame only counts as sent when every byte went out. The byte counter includes partial
    // writes.
    if (iDone == iCount) ++m_ulFramesSent;
    return iDone;
}

int CGlbComApi::ReadPort(unsigned char* RxBuf, int iCount, int iTimeout) {
    if (RxBuf == nullptr || iCount < 0) return -1;
    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    const int fd = iOpenCom;
    if (fd < 0) return -1;

    const uint64_t start = platform::MonotonicMs();
    // A limit of 0 or less means one pass: after the first read timeUp is already true. So
    // ReadPort(ab, 5, 0) returns whatever is queued, possibly 0.
    const uint64_t limit = iTimeout > 0 ? static_cast<uint64_t>(iTimeout) : 0;
    auto timeUp = [&]() { return platform::MonotonicMs() - start >= limit; };
    // Count 0 collects up to READ_ALL_LIMIT, so the caller's buffer must hold that many bytes.
    const int iWant = iCount > 0 ? iCount : READ_ALL_LIMIT;
    int iGot = 0;
    for (;;) {
        const ssize_t n = read(fd, RxBuf + iGot, static_cast<size_t>(iWant - iGot));
        if (n > 0) {
            iGot += static_cast<int>(n);
            m_ulBytesReceived += static_cast<unsigned long>(n);
        }
        // Example with a count of 5: 3 bytes arrive and the loop waits, then 2 more come with
        // others behind them. The read asks only for the 2 still missing and returns 5, and the
        // extra bytes stay queued.
        if (iGot >= iWant || timeUp()) break;
        // Nothing more yet. Collecting chunks (or the read failed): look again in 1 ms. A count is
        // awaited: wake as soon as bytes come, looking at the clock every millisecond. Both waits are on
        // the platform clock, so that a test driving the clock sees the exchange waiting on it.
        if (iCount == 0 || n < 0)
            platform::SleepMs(1);
        else if (n == 0)
            platform::WaitReadable(fd, 1);
    }
    if (iGot > 0) ++m_ulFramesReceived;
    // A count read that comes up short, or a count-0 read that got nothing, is counted as a
    // timeout. Both still return the bytes they did get.
    if ((iCount > 0 && iGot < iCount) || (iCount == 0 && iGot == 0)) ++m_ulReadTimeouts;
    return iGot;
}

int CGlbComApi::ClosePort() {
    std::lock_guard<std::mutex> lock(g_hComApiMutex);
    CloseDescriptor();
    return 0;
}

// Both header calls return 0 and leave the buffer as it is.
int CGlbComApi::GetPacketHeader(unsigned char*) { return 0; }

int CGlbComApi::SetPacketHeader(unsigned char*) { return 0; }
