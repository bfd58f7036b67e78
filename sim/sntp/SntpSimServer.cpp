/*
 * Runs a UDP time server on its own thread. Start binds the socket and launches Run, which polls
 * and hands each datagram to Handle. Handle counts the datagram, lets CheckRequest refuse anything
 * that is not the expected request, then builds an answer from one snapshot of the settings.
 * Settings and the last refusal reason are shared with the caller's thread under m_Mutex, while
 * the counters and the stop flag are atomics. Start calls Stop first, so a second Start replaces
 * the old thread and socket.
 */
#include "SntpSimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform.h"

namespace {

const uint32_t kNtpEra = 2208988800u;  // 1900 to 1970

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The fixed part of the client request, bytes 0 to 39.
const uint8_t kRequestHead[40] = {0x1B, 0x00, 0x04, 0xFA, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};

}  // namespace

CSntpSimServer::CSntpSimServer() = default;

CSntpSimServer::~CSntpSimServer() { Stop(); }

int CSntpSimServer::Start(int iPort, const char* pszAddress) {
    Stop();
    m_iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_iSocket < 0) return -1;
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(static_cast<uint16_t>(iPort));
    if (inet_pton(AF_INET, pszAddress ? pszAddress : "127.0.0.1", &stAddr.sin_addr) != 1 ||
        bind(m_iSocket, reinterpret_cast<sockaddr*>(&stAddr), sizeof stAddr) != 0) {
        close(m_iSocket);
        m_iSocket = -1;
        return -1;
    }
    socklen_t iLen = sizeof stAddr;
    // With port 0 the kernel picks a port, and reading it back lets Port() report the real one.
    getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&stAddr), &iLen);
    m_iPort = ntohs(stAddr.sin_port);
    // Cleared before the thread starts, because the preceding Stop left it set.
    m_bStop = false;
    m_Thread = std::thread([this] { Run(); });
    return 0;
}

void CSntpSimServer::Stop() {
    m_bStop = true;
    // The thread is joined first, so Run never polls a descriptor that has already been closed.
    if (m_Thread.joinable()) m_Thread.join();
    if (m_iSocket >= 0) close(m_iSocket);
    m_iSocket = -1;
}

void CSntpSimServer::Set(const ST_SNTP_SIM_SETTING& stSetting) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_stSetting = stSetting;
}

ST_SNTP_SIM_SETTING CSntpSimServer::Get() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_stSetting;
}

std::string CSntpSimServer::LastProblem() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strLastProblem;
}

void CSntpSimServer::Run() {
    while (!m_bStop) {
        pollfd stPoll{m_iSocket, POLLIN, 0};
        // The 20 ms timeout bounds how long Stop waits for the loop to see m_bStop. Errors and
        // timeouts just retry.
        if (poll(&stPoll, 1, 20) <= 0) continue;
        uint8_t aucBuf[512];
        sockaddr_in stFrom{};
        socklen_t iFromLen = sizeof stFrom;
        ssize_t n = recvfrom(m_iSocket, aucBuf, sizeof aucBuf, 0, reinterpret_cast<sockaddr*>(&stFrom), &iFromLen);
        if (n < 0) continue;
        Handle(aucBuf, static_cast<size_t>(n), &stFrom, iFromLen);
    }
}

bool CSntpSimServer::CheckRequest(const uint8_t* pucRequest, size_t iLen) {
    char szProblem[160] = "";
    const timespec stNow = platform::WallNow();
    // Wraps modulo 2^32, like the seconds field itself.
    const uint32_t uiSeconds = static_cast<uint32_t>(static_cast<uint64_t>(stNow.tv_sec) + kNtpEra);
    const uint32_t uiMicros = static_cast<uint32_t>(stNow.tv_nsec / 1000);
    // Uses the same arithmetic as the requester's fraction, so the clock-driven check can compare
    // bit for bit.
    const uint32_t uiFraction = uiMicros * 4294u + ((uiMicros * 1981u) >> 11);
    if (iLen != 48) {
        snprintf(szProblem, sizeof szProblem, "request of %zu bytes", iLen);
    } else if (memcmp(pucRequest, kRequestHead, sizeof kRequestHead) != 0) {
        size_t i = 0;
        while (pucRequest[i] == kRequestHead[i]) ++i;
        snprintf(szProblem, sizeof szProblem, "byte %zu is 0x%02X, not 0x%02X", i, pucRequest[i], kRequestHead[i]);
    } else if (platform::IsClockDriven()) {
        // A driven clock does not move between building and checking the request, so any
        // difference is a real mismatch.
        if (Get32(pucRequest + 40) != uiSeconds || Get32(pucRequest + 44) != uiFraction) {
            snprintf(szProblem, sizeof szProblem, "transmit time %08X.%08X, clock %08X.%08X", Get32(pucRequest + 40),
                     Get32(pucRequest + 44), uiSeconds, uiFraction);
        }
    } else {
        // Computed in 64 bits so that a request behind the clock gives a negative difference. A
        // gap of 3 seconds either way is refused, while 2 is accepted.
        const int64_t llDiff = static_cast<int64_t>(Get32(pucRequest + 40)) - static_cast<int64_t>(uiSeconds);
        if (llDiff < -2 || llDiff > 2) {
            snprintf(szProblem, sizeof szProblem, "transmit seconds %08X, clock %08X", Get32(pucRequest + 40),
                     uiSeconds);
        }
    }
    if (szProblem[0] == '\0') return true;
    // Only the refusal path locks, because LastProblem reads the reason from another thread.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_strLastProblem = szProblem;
    fprintf(stderr, "sntp sim: refused request: %s\n", szProblem);
    return false;
}

void CSntpSimServer::Handle(const uint8_t* pucRequest, size_t iLen, const void* pFrom, unsigned int iFromLen) {
    ++m_uiRequests;
    if (!CheckRequest(pucRequest, iLen)) {
        ++m_uiBadRequests;
        return;
    }
    // A single copy under the lock keeps one answer consistent even if Set runs meanwhile.
    const ST_SNTP_SIM_SETTING st = Get();
    if (st.bSilent) return;

    const timespec stNow = platform::WallNow();
    // Example: an offset of -5 gives transmit seconds five below the local wall clock. The sum is
    // formed in 64 bits, then cut to 32.
    const uint32_t uiServer =
        static_cast<uint32_t>(static_cast<int64_t>(stNow.tv_sec) + st.iOffsetSeconds + int64_t{kNtpEra});
    // Scales nanoseconds to a 32-bit fraction of a second, so 500000000 ns gives 0x80000000.
    const uint32_t uiFraction = static_cast<uint32_t>((static_cast<uint64_t>(stNow.tv_nsec) << 32) / 1000000000u);

    uint8_t aucAnswer[128];
    memset(aucAnswer, 0, sizeof aucAnswer);
    // Version 0 takes bits 3-5 of the request's first byte. For 0x1B that is 3, and with mode 4
    // the first answer byte is 0x1C.
    const uint8_t ucVersion = st.ucVersion ? st.ucVersion : static_cast<uint8_t>((pucRequest[0] >> 3) & 7);
    aucAnswer[0] = static_cast<uint8_t>(((ucVersion & 7) << 3) | (st.ucMode & 7));
    aucAnswer[1] = st.ucStratum;
    aucAnswer[2] = pucRequest[2];
    aucAnswer[3] = 0xEC;                  // precision about 1 us
    Put32(aucAnswer + 8, 0x00000010u);    // root dispersion
    memcpy(aucAnswer + 12, "LOCL", 4);    // reference identifier
    Put32(aucAnswer + 16, uiServer);      // reference timestamp
    memcpy(aucAnswer + 24, pucRequest + 40, 8);
    // Byte 27 is the low byte of the originate seconds, so flipping bit 0 moves it by exactly one
    // second.
    if (!st.bEchoOriginate) aucAnswer[27] ^= 0x01;  // one second off: not the answer to that request
    Put32(aucAnswer + 32, uiServer);
    Put32(aucAnswer + 36, uiFraction);
    // When skipped, bytes 40-47 stay zero from the memset.
    if (!st.bZeroTransmit) {
        Put32(aucAnswer + 40, uiServer);
        Put32(aucAnswer + 44, uiFraction);
    }
    // A negative length sends an empty datagram, a length above 128 is cut to 128, and any bytes
    // past 47 are zero padding.
    size_t iSend = st.iAnswerLength < 0 ? 0 : static_cast<size_t>(st.iAnswerLength);
    if (iSend > sizeof aucAnswer) iSend = sizeof aucAnswer;
    // An answer is counted only when sendto succeeds.
    if (sendto(m_iSocket, aucAnswer, iSend, 0, static_cast<const sockaddr*>(pFrom), iFromLen) >= 0) ++m_uiAnswers;
}
