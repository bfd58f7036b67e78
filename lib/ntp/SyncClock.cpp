/*
 * Runs one SNTP exchange over a connected UDP socket and turns the answer into a whole-second
 * offset. Every outcome is counted in process-wide atomics that each failure log reports.
 * PubNtpSycnTime hands an offset to the platform clock adjustment. The request buffer must live
 * until CheckAnswer, which compares the answer's originate with it.
 */
#include "SyncClock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LogOper.h"
#include "Platform.h"
#include "SntpCodec.h"

namespace {

// Shared by every CSyncClock in the process. GetCounters loads each one separately, so a snapshot
// taken during a query can mix earlier and later values.
std::atomic<uint32_t> g_uiQueries{0};
std::atomic<uint32_t> g_uiAnswers{0};
std::atomic<uint32_t> g_uiTimeOuts{0};
std::atomic<uint32_t> g_uiRefused{0};
std::atomic<uint32_t> g_uiErrors{0};

// Unbound, so a clock built without a logger writes nothing, and m_pLog is never null.
CLogOper g_NoLog;

// Closes the socket on every path.
struct SocketGuard {
    int fd;
    ~SocketGuard() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

CSyncClock::CSyncClock(CLogOper* pLog) : m_pLog(pLog ? pLog : &g_NoLog) {}

ST_SNTP_COUNTERS CSyncClock::GetCounters() {
    return ST_SNTP_COUNTERS{g_uiQueries.load(), g_uiAnswers.load(), g_uiTimeOuts.load(), g_uiRefused.load(),
                            g_uiErrors.load()};
}

int CSyncClock::PubNtpGetTimeDiff(const char* pszServerIp, unsigned int uiPort, int* piDiff) {
    // Counted before any check, so queries include calls rejected for bad arguments.
    ++g_uiQueries;
    // Increments its counter before logging, so the logged totals include this failure.
    auto fail = [this, pszServerIp, uiPort](std::atomic<uint32_t>& counter, const char* pszWhy) {
        ++counter;
        m_pLog->LogError(0, 0,
                         "[%s][%d]time server [%s:%u] %s (queries[%u] answers[%u] time-outs[%u] refused[%u] "
                         "errors[%u])",
                         __FILE__, __LINE__, pszServerIp ? pszServerIp : "", uiPort, pszWhy, g_uiQueries.load(),
                         g_uiAnswers.load(), g_uiTimeOuts.load(), g_uiRefused.load(), g_uiErrors.load());
        return -1;
    };
    if (!pszServerIp || !piDiff || uiPort == 0 || uiPort > 65535) return fail(g_uiErrors, "bad address or port");

    sockaddr_in stServer{};
    stServer.sin_family = AF_INET;
    stServer.sin_port = htons(static_cast<uint16_t>(uiPort));
    // inet_pton with AF_INET accepts only dotted IPv4 text, so a host name fails here.
    if (inet_pton(AF_INET, pszServerIp, &stServer.sin_addr) != 1) return fail(g_uiErrors, "bad address");

    SocketGuard sock{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) return fail(g_uiErrors, "no socket");
    sockaddr_in stLocal{};
    stLocal.sin_family = AF_INET;
    stLocal.sin_addr.s_addr = htonl(INADDR_ANY);
    // Connecting the UDP socket fixes where send goes and makes the kernel deliver only datagrams
    // from that server.
    if (bind(sock.fd, reinterpret_cast<sockaddr*>(&stLocal), sizeof stLocal) != 0 ||
        connect(sock.fd, reinterpret_cast<sockaddr*>(&stServer), sizeof stServer) != 0) {
        return fail(g_uiErrors, "cannot bind or connect");
    }

    uint8_t aucRequest[SNTP_PACKET_LEN];
    CSntpCodec::BuildRequest(platform::WallNow(), aucRequest);
    // The 3 s count from the request, taken before it leaves: however late this thread runs after the
    // send, the wait is no longer.
    const uint64_t ullDeadline = platform::MonotonicMs() + SNTP_WAIT_MS;
    if (send(sock.fd, aucRequest, sizeof aucRequest, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof aucRequest)) {
        return fail(g_uiErrors, "send failed");
    }

    for (;;) {
        pollfd stPoll{sock.fd, POLLIN, 0};
        // Waits in 50 ms slices, retrying on EINTR, and checks the deadline after each slice, so a
        // time-out is reported up to about 50 ms past the 3 s.
        int iReady = poll(&stPoll, 1, 50);
        if (iReady > 0) break;
        if (iReady < 0 && errno != EINTR) return fail(g_uiErrors, "wait failed");
        if (platform::MonotonicMs() >= ullDeadline) return fail(g_uiTimeOuts, "did not answer within 3 s");
    }

    uint8_t aucAnswer[SNTP_PACKET_LEN];
    memset(aucAnswer, 0, sizeof aucAnswer);
    // A datagram longer than 48 bytes is cut to the buffer; a shorter one leaves n below 48, which
    // CheckAnswer reports as short.
    ssize_t n = recv(sock.fd, aucAnswer, sizeof aucAnswer, 0);
    if (n < 0) return fail(g_uiErrors, "receive failed");
    uint32_t uiServer = 0;
    const int iCheck = CSntpCodec::CheckAnswer(aucAnswer, static_cast<size_t>(n), aucRequest, &uiServer);
    if (iCheck != SNTP_ANSWER_OK) return fail(g_uiRefused, CSntpCodec::AnswerText(iCheck));

    ++g_uiAnswers;
    const int64_t llLocal = static_cast<int64_t>(platform::WallSeconds());
    *piDiff = static_cast<int>(static_cast<int64_t>(uiServer) - llLocal);
    m_pLog->LogDebug(0, 0, "[%s][%d]time server [%s:%u] offset [%d]", __FILE__, __LINE__, pszServerIp, uiPort,
                     *piDiff);
    return 0;
}

int CSyncClock::PubNtpSycnTime(int iDiff) {
    // The widening comes before the multiply, since iDiff × 1000000 overflows int past about 2147
    // s; an iDiff of 7 becomes 7000000.
    int iRet = platform::AdjustSystemTime(static_cast<int64_t>(iDiff) * 1000000);
    if (iRet != 0) {
        m_pLog->LogError(0, 0, "[%s][%d]clock not moved by [%d] s, errno[%d]", __FILE__, __LINE__, iDiff, errno);
        return -1;
    }
    return 0;
}
