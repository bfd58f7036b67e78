/*
 * Runs an FTP client session over a control socket and a passive data socket. SleInitFtpParam
 * connects, waits for the greeting, logs in, switches to binary and enters the remote folder.
 * SleFtpFile then downloads into a local folder, or uploads under a temporary name that is checked
 * by size and then renamed. ReadReply reads every reply byte by byte through CFtpReplyParser, and
 * every socket wait is split into short polls so a process-wide stop check or a per-client cancel
 * check can end it. Counters of commands, replies, time-outs, transfers and bytes are kept and
 * logged when the session ends.
 */
#include "PubSleFtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>

#include "FtpReplyParser.h"
#include "Platform.h"

namespace {

const char* const kClass = "CPubSleFtp";
// Each poll waits at most 50 ms, so a stop or cancel is noticed within about that time.
const int kPollSliceMs = 50;
const int kWaitStopped = -2;  // CPubSleFtp::WaitSocket: the process stops or the client is cancelled

// Process-wide and atomic, so the check can be set and read from any thread; null means there is
// no stop check.
std::atomic<bool (*)()> g_pfnStopping{nullptr};

// The process stops (CPubSleFtp::SetStopCheck).
bool ProcessStopping() {
    bool (*pfn)() = g_pfnStopping.load();
    return pfn != nullptr && pfn();
}

// True when the text holds a byte that would break a command line (CR, LF or another control byte).
bool HasControl(const char* psz) {
    for (; *psz; ++psz) {
        // Any byte below 0x20, or DEL, counts, so a CR or LF inside a value cannot end a command
        // line early and start another.
        if (static_cast<unsigned char>(*psz) < 0x20 || *psz == 0x7F) return true;
    }
    return false;
}

// snprintf into a fixed buffer; false when the text did not fit.
template <typename... Args>
bool Format(char* pszBuf, size_t iSize, const char* pszFormat, Args... args) {
    int n = snprintf(pszBuf, iSize, pszFormat, args...);
    // snprintf returns the full length it needed, so a result equal to or above iSize means the
    // text was cut. For example, 10 characters in a 10-byte buffer leave no room for the
    // terminator.
    return n >= 0 && static_cast<size_t>(n) < iSize;
}

// Whether the folder is there, creating it (and its parents) with mode 0740 when it is not. Only its
// kind is asked: nothing is listed.
bool MakeLocalDir(const std::string& strDir) {
    struct stat stThere {};
    // An existing path counts only if it is a folder; a file with that name fails without anything
    // being created.
    if (stat(strDir.c_str(), &stThere) == 0) return S_ISDIR(stThere.st_mode);
    // Creates each prefix that ends before a '/', then the whole path, parents first; "/a/b" tries
    // "/a" and then "/a/b". Starting at 1 skips the empty prefix of an absolute path.
    for (size_t pos = 1; pos <= strDir.size(); ++pos) {
        if (pos == strDir.size() || strDir[pos] == '/') {
            std::string strPart = strDir.substr(0, pos);
            // EEXIST is accepted for parts that already exist; the final stat decides whether the
            // path is really a folder.
            if (mkdir(strPart.c_str(), 0740) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return stat(strDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Forces the last byte to zero, so a field copied without a terminator still reads as a string of
// at most FTP_TEXT_LEN - 1 characters.
void Terminate(char (&sz)[FTP_TEXT_LEN]) { sz[FTP_TEXT_LEN - 1] = '\0'; }

}  // namespace

// m_pLog falls back to m_NoLog, so every later log call can go through it without a null check.
CPubSleFtp::CPubSleFtp(CLogOper* pLog)
    : m_iSocket(-1),
      m_iSocketSer(-1),
      m_randSeed(static_cast<uint32_t>(platform::WallSeconds())),
      m_pLog(pLog ? pLog : &m_NoLog),
      m_uiDataTimeOutMs(FTP_DATA_WAIT_MS) {
    memset(&m_stFtpParam, 0, sizeof m_stFtpParam);
    memset(&m_stSockAddr, 0, sizeof m_stSockAddr);
    // Seeds the C library's rand, which FtpGetTmpFileName uses for the temporary suffix; the seed
    // is process-wide, so each new client reseeds it.
    srand(m_randSeed);
}

CPubSleFtp::~CPubSleFtp() {
    // Closes both sockets without sending QUIT; FtpBye is the path that says goodbye to the
    // server.
    CloseData();
    CloseControl();
}

// Zero restores the default FTP_DATA_WAIT_MS; it does not mean "no wait".
void CPubSleFtp::SetDataTimeOut(unsigned int uiMs) { m_uiDataTimeOutMs = uiMs ? uiMs : FTP_DATA_WAIT_MS; }

// ---- opening and closing --------------------------------------------------------------------------

void CPubSleFtp::SetStopCheck(bool (*pfnStopping)()) { g_pfnStopping = pfnStopping; }

void CPubSleFtp::SetCancelCheck(std::function<bool()> fnCancel) { m_fnCancel = std::move(fnCancel); }

// Either check ends waits: the process-wide function or this client's own cancel function. An
// empty std::function is skipped.
bool CPubSleFtp::Stopping() const { return ProcessStopping() || (m_fnCancel && m_fnCancel()); }

// Copies the parameters and terminates every text field before use. The steps run in order. A
// failure after connecting sends QUIT and closes, while FtpInit has already closed the socket on
// its own failures. Returns 0 or the first error code.
int CPubSleFtp::SleInitFtpParam(const ST_FtpParam& stFtpParam) {
    m_stFtpParam = stFtpParam;
    Terminate(m_stFtpParam.szFtpIp);
    Terminate(m_stFtpParam.szFtpPort);
    Terminate(m_stFtpParam.szFtpUser);
    Terminate(m_stFtpParam.szFtpPwd);
    Terminate(m_stFtpParam.szLocalPath);
    Terminate(m_stFtpParam.szRemotePath);

    int iRet = FtpInit();
    if (iRet != 0) return iRet;
    iRet = FtpLogin();
    if (iRet == 0) iRet = EnterRemoteDir();
    if (iRet != 0) FtpBye();
    return iRet;
}

// Returns FTP_INIT_OK once a 220 greeting arrives; on every failure the control socket is closed
// before returning.
int CPubSleFtp::FtpInit() {
    // A connection that is already open is ended with QUIT first, so calling again reconnects.
    if (m_iSocket >= 0) FtpBye();
    // A stop already under way refuses the connection before any socket is made.
    if (Stopping()) {
        m_pLog->LogInfo(0, 0, "[%s][%d]no connection: stopped", kClass, __LINE__);
        return FTP_ERR_CONNECT;
    }
    m_iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iSocket < 0) {
        m_pLog->LogError(0, 0, "[%s][%d]socket failed！ errno[%d][%s]", kClass, __LINE__, errno, strerror(errno));
        return FTP_ERR_SOCKET;
    }

    memset(&m_stSockAddr, 0, sizeof m_stSockAddr);
    m_stSockAddr.sin_family = AF_INET;
    char* pszEnd = nullptr;
    errno = 0;
    // strtoul accepts a leading '-' and wraps, so the sign is refused separately. The port must be
    // all digits from 1 to 65535: "21" passes, while "21x", "0" and "70000" fail.
    unsigned long ulPort = strtoul(m_stFtpParam.szFtpPort, &pszEnd, 10);
    const bool bPortOk = pszEnd != m_stFtpParam.szFtpPort && *pszEnd == '\0' && errno == 0 && ulPort > 0 &&
                         ulPort < 65536 && m_stFtpParam.szFtpPort[0] != '-';
    // Only a dotted IPv4 address is accepted; a host name fails inet_pton.
    if (inet_pton(AF_INET, m_stFtpParam.szFtpIp, &m_stSockAddr.sin_addr) != 1 || !bPortOk) {
        m_pLog->LogError(0, 0, "[%s][%d]bad server address [%s] port [%s]", kClass, __LINE__, m_stFtpParam.szFtpIp,
                         m_stFtpParam.szFtpPort);
        CloseControl();
        return FTP_ERR_CONNECT;
    }
    m_stSockAddr.sin_port = htons(static_cast<uint16_t>(ulPort));
    // A server whose host does not answer would hold a plain connect for minutes (the system's own
    // SYN retries), past the stop.
    const int iErr = ConnectWithin(m_iSocket, m_stSockAddr, FTP_CONNECT_WAIT_MS);
    if (iErr != 0) {
        m_pLog->LogError(0, 0, "[%s][%d]connect [%s:%lu] failed！ errno[%d][%s]", kClass, __LINE__,
                         m_stFtpParam.szFtpIp, ulPort, iErr, strerror(iErr));
        CloseControl();
        return FTP_ERR_CONNECT;
    }

    // The greeting may come late; it is awaited up to 60 s from the connection.
    const uint64_t ullStart = platform::MonotonicMs();
    char szReply[FTP_TEXT_LEN];
    for (;;) {
        const uint64_t ullSpent = platform::MonotonicMs() - ullStart;
        if (ullSpent >= static_cast<uint64_t>(FTP_GREETING_WAIT_MS)) break;
        const int iWait = static_cast<int>(std::min<uint64_t>(FTP_REPLY_WAIT_MS, FTP_GREETING_WAIT_MS - ullSpent));
        int iRet = ReadReply("220", szReply, sizeof szReply, iWait);
        if (iRet == FTP_IO_OK) return FTP_INIT_OK;
        // Each round waits at most FTP_REPLY_WAIT_MS and never past the greeting limit; with a
        // 60000 ms limit and 40000 ms spent, a round waits at most 20000 ms. A time-out tries
        // again, while a wrong code or a broken connection ends the loop.
        if (iRet != FTP_IO_TIMEOUT) break;
        platform::SleepMs(3);
    }
    m_pLog->LogError(0, 0, "[%s][%d]no greeting \"220\" from [%s:%lu]", kClass, __LINE__, m_stFtpParam.szFtpIp,
                     ulPort);
    CloseControl();
    return FTP_ERR_GREETING;
}

int CPubSleFtp::FtpLogin() {
    char szLine[FTP_LOGIN_LINE];
    char szReply[FTP_TEXT_LEN];
    // Refuses a name that has control bytes or does not fit FTP_LOGIN_LINE before anything is
    // sent.
    if (HasControl(m_stFtpParam.szFtpUser) || !Format(szLine, sizeof szLine, "USER %s\r\n", m_stFtpParam.szFtpUser)) {
        m_pLog->LogError(0, 0, "[%s][%d]user name refused (too long or control characters)", kClass, __LINE__);
        return FTP_ERR_SEND_USER;
    }
    if (WriteFtpData(szLine) != 0) return FTP_ERR_SEND_USER;
    if (ReadFtpData("331", szReply) != 0) return FTP_ERR_REPLY_USER;

    if (HasControl(m_stFtpParam.szFtpPwd) || !Format(szLine, sizeof szLine, "PASS %s\r\n", m_stFtpParam.szFtpPwd)) {
        m_pLog->LogError(0, 0, "[%s][%d]password refused (too long or control characters)", kClass, __LINE__);
        return FTP_ERR_SEND_PASS;
    }
    int iSent = WriteFtpData(szLine);
    // The password line is wiped from the stack buffer once sent, and WriteFtpData never logs a
    // PASS line.
    memset(szLine, 0, sizeof szLine);
    if (iSent != 0) return FTP_ERR_SEND_PASS;
    if (ReadFtpData("230", szReply) != 0) return FTP_ERR_REPLY_PASS;

    // Image type, so file bytes travel unchanged on the data connection.
    if (WriteFtpData("TYPE I\r\n") != 0) return FTP_ERR_SEND_TYPE;
    if (ReadFtpData("200", szReply) != 0) return FTP_ERR_REPLY_TYPE;
    return 0;
}

// Enters szRemotePath with CWD and expects 250, after the same check for control bytes and length.
int CPubSleFtp::EnterRemoteDir() {
    char szLine[FTP_TEXT_LEN];
    char szReply[FTP_TEXT_LEN];
    if (HasControl(m_stFtpParam.szRemotePath) ||
        !Format(szLine, sizeof szLine, "CWD %s\r\n", m_stFtpParam.szRemotePath)) {
        m_pLog->LogError(0, 0, "[%s][%d]remote path refused (too long or control characters)", kClass, __LINE__);
        return FTP_ERR_SEND_CWD;
    }
    if (WriteFtpData(szLine) != 0) return FTP_ERR_SEND_CWD;
    if (ReadFtpData("250", szReply) != 0) return FTP_ERR_REPLY_CWD;
    return 0;
}

// Always returns 0. With no control socket it only closes the data socket. Otherwise it sends
// QUIT, awaits 221 without requiring it, closes the socket and logs the counters.
int CPubSleFtp::FtpBye() {
    CloseData();
    if (m_iSocket >= 0) {
        char szReply[FTP_TEXT_LEN];
        if (WriteFtpData("QUIT\r\n") == 0) ReadFtpData("221", szReply);
        CloseControl();
        LogCounters();
    }
    return 0;
}

void CPubSleFtp::CloseControl() {
    if (m_iSocket >= 0) close(m_iSocket);
    m_iSocket = -1;
}

void CPubSleFtp::CloseData(bool bAbort) {
    if (m_iSocketSer < 0) return;
    if (bAbort) {
        // A reset tells the server at once that the transfer is off, even with data still queued.
        linger stLinger{1, 0};
        // Linger on with a zero time makes close send a reset instead of the normal end.
        setsockopt(m_iSocketSer, SOL_SOCKET, SO_LINGER, &stLinger, sizeof stLinger);
    }
    close(m_iSocketSer);
    m_iSocketSer = -1;
}

void CPubSleFtp::LogCounters() {
    m_pLog->LogInfo(0, 0,
                    "[%s][%d]ftp counters: commands[%u] replies[%u] reply time-outs[%u] data time-outs[%u] "
                    "downloads[%u] uploads[%u] failures[%u] bytes in[%llu] out[%llu]",
                    kClass, __LINE__, m_stCounters.uiCommands, m_stCounters.uiReplies, m_stCounters.uiReplyTimeOuts,
                    m_stCounters.uiDataTimeOuts, m_stCounters.uiDownloads, m_stCounters.uiUploads,
                    m_stCounters.uiFailures, static_cast<unsigned long long>(m_stCounters.ullBytesIn),
                    static_cast<unsigned long long>(m_stCounters.ullBytesOut));
}

// ---- control connection -------------------------------------------------------------------------

int CPubSleFtp::WriteFtpData(const char* pszCommand) {
    if (!pszCommand) return FTP_IO_SEND_FAILED;
    const size_t iLen = strlen(pszCommand);
    size_t iSent = 0;
    // Loops over partial sends; EINTR retries, while any other failure or a missing socket stops.
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE.
    while (m_iSocket >= 0 && iSent < iLen) {
        ssize_t n = send(m_iSocket, pszCommand + iSent, iLen - iSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        iSent += static_cast<size_t>(n);
    }
    // Any unsent part closes the control connection, so later commands fail at once for lack of a
    // socket.
    if (iSent < iLen) {
        m_pLog->LogInfo(0, 0, "[%s][%d]ftp send failed！ errno[%d][%s].", kClass, __LINE__, errno, strerror(errno));
        CloseControl();
        return FTP_IO_SEND_FAILED;
    }
    ++m_stCounters.uiCommands;
    // PASS lines are never logged; the logged text drops the last two bytes, the CR LF.
    if (strncmp(pszCommand, "PASS ", 5) != 0) {
        m_pLog->LogDebug(0, 0, "[%s][%d]ftp send [%.*s]", kClass, __LINE__, static_cast<int>(iLen > 2 ? iLen - 2 : iLen),
                         pszCommand);
    }
    return FTP_IO_OK;
}

// Reads one reply with the standard FTP_REPLY_WAIT_MS limit.
int CPubSleFtp::ReadFtpData(const char* pszExpect, char* pszReply, int iSize) {
    return ReadReply(pszExpect, pszReply, iSize, FTP_REPLY_WAIT_MS);
}

// Reads one whole reply with one recv per byte, so nothing past its last LF is taken from the
// socket and the next reply stays there for the next call. The parser's capacity is the caller's
// buffer size, so Text and its terminator always fit pszReply.
int CPubSleFtp::ReadReply(const char* pszExpect, char* pszReply, int iSize, int iWaitMs) {
    char szLocal[FTP_TEXT_LEN];
    // A null or empty buffer reads into a local one, so the caller may ignore the text.
    if (!pszReply || iSize <= 0) {
        pszReply = szLocal;
        iSize = sizeof szLocal;
    }
    pszReply[0] = '\0';
    if (m_iSocket < 0) return FTP_IO_NO_CONNECTION;

    CFtpReplyParser parser(static_cast<size_t>(iSize));
    const uint64_t ullDeadline = platform::MonotonicMs() + static_cast<uint64_t>(iWaitMs);
    for (;;) {
        // The deadline is checked before every poll, so a reply that trickles in slower than
        // iWaitMs overall still times out.
        if (platform::MonotonicMs() >= ullDeadline) {
            ++m_stCounters.uiReplyTimeOuts;
            m_pLog->LogInfo(0, 0, "[%s][%d]no whole reply within %d ms (got %zu bytes)", kClass, __LINE__, iWaitMs,
                            parser.Text().size());
            return FTP_IO_TIMEOUT;
        }
        if (Stopping()) {
            m_pLog->LogInfo(0, 0, "[%s][%d]reply wait ended: stopped", kClass, __LINE__);
            return FTP_IO_ERROR;
        }
        pollfd stPoll{m_iSocket, POLLIN, 0};
        // Short polls let Stopping be checked every kPollSliceMs.
        int iReady = poll(&stPoll, 1, kPollSliceMs);
        if (iReady < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                platform::SleepMs(100);
                continue;
            }
            m_pLog->LogInfo(0, 0, "[%s][%d]select read failed！", kClass, __LINE__);
            return FTP_IO_ERROR;
        }
        if (iReady == 0) continue;
        // Hang-up and error also go on to recv, which then reports the closed or failed socket.
        if (!(stPoll.revents & (POLLIN | POLLHUP | POLLERR))) {
            m_pLog->LogInfo(0, 0, "[%s][%d]FD_ISSET failed！", kClass, __LINE__);
            continue;
        }
        char c = 0;
        ssize_t n = recv(m_iSocket, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the server closed the connection; that and an error both end the read
        // with FTP_IO_ERROR.
        if (n <= 0) {
            const int iErr = n == 0 ? 0 : errno;
            m_pLog->LogInfo(0, 0, "[%s][%d]read failed！ errno[%d] [%s]", kClass, __LINE__, iErr,
                            n == 0 ? "closed by server" : strerror(iErr));
            return FTP_IO_ERROR;
        }
        if (parser.Feed(c)) break;
    }

    ++m_stCounters.uiReplies;
    const std::string& strText = parser.Text();
    // Copies the text with its terminator; Text is at most iSize - 1 bytes, so it fits.
    memcpy(pszReply, strText.c_str(), strText.size() + 1);
    if (parser.Truncated()) {
        m_pLog->LogWarn(0, 0, "[%s][%d]reply longer than %d bytes, cut", kClass, __LINE__, iSize - 1);
    }
    // Only the first three characters are compared, so an expected "226" matches "226 Transfer
    // complete". A null expectation accepts any reply.
    if (!pszExpect || strncmp(pszReply, pszExpect, 3) == 0) return FTP_IO_OK;

    m_pLog->LogError(0, 0, "[%s][%d]ReadFtpData expected [%s], server replied [%s]", kClass, __LINE__, pszExpect,
                     pszReply);
    // On a wrong code the buffer keeps only the code, such as "550", while the full text has gone
    // to the log.
    if (iSize > 3) pszReply[3] = '\0';
    return FTP_IO_OTHER_CODE;
}

// ---- data connection ----------------------------------------------------------------------------

int CPubSleFtp::GetPort(const char* pszReply) {
    if (!pszReply) return -1;
    // Works back from the last ')': the two numbers before it, split off by the last two commas,
    // are the port's high and low bytes. Text after the ')' is ignored, and the address numbers
    // are not read.
    const char* pszClose = strrchr(pszReply, ')');
    if (!pszClose) return -1;
    std::string strHead(pszReply, static_cast<size_t>(pszClose - pszReply));
    const size_t iLast = strHead.rfind(',');
    // A comma at index 0 would leave no room for an earlier comma.
    if (iLast == std::string::npos || iLast == 0) return -1;
    const size_t iPrev = strHead.rfind(',', iLast - 1);
    if (iPrev == std::string::npos) return -1;

    // Skips leading spaces, then accepts digits only; an empty part fails. Checking for a value
    // above 255 after each digit also keeps a long run of digits from overflowing.
    auto number = [](const std::string& strPart, int* piOut) {
        size_t i = 0;
        while (i < strPart.size() && strPart[i] == ' ') ++i;
        if (i == strPart.size()) return false;
        int iValue = 0;
        for (; i < strPart.size(); ++i) {
            if (strPart[i] < '0' || strPart[i] > '9') return false;
            iValue = iValue * 10 + (strPart[i] - '0');
            if (iValue > 255) return false;
        }
        *piOut = iValue;
        return true;
    };
    int iHigh = 0;
    int iLow = 0;
    if (!number(strHead.substr(iPrev + 1, iLast - iPrev - 1), &iHigh) || !number(strHead.substr(iLast + 1), &iLow)) {
        return -1;
    }
    // "19,137" gives 19 * 256 + 137 = 5001; "0,0" gives 0, which is refused.
    const int iPort = iHigh * 256 + iLow;
    return iPort > 0 ? iPort : -1;
}

// Waits for sEvents in slices of kPollSliceMs. Returns 1 when ready, 0 at the deadline, -1 on a
// poll error, or kWaitStopped on stop or cancel.
int CPubSleFtp::WaitSocket(int iSocket, short sEvents, uint64_t ullDeadlineMs, bool bReadyAtStop) const {
    for (;;) {
        const bool bStop = Stopping();
        if (bStop && !bReadyAtStop) return kWaitStopped;
        // At the stop the socket gets one more look, without waiting: what is ready by then counts.
        pollfd stPoll{iSocket, sEvents, 0};
        const int iReady = poll(&stPoll, 1, bStop ? 0 : kPollSliceMs);
        if (iReady > 0) return 1;
        if (iReady < 0 && errno == EINTR) continue;
        if (iReady < 0) return -1;
        if (bStop) return kWaitStopped;
        // The deadline is checked only after a slice, so a wait can overrun it by up to
        // kPollSliceMs.
        if (platform::MonotonicMs() >= ullDeadlineMs) return 0;
    }
}

// Connects within uiWaitMs by making the socket non-blocking for the connect, then restores its
// flags. Returns 0 or an errno value: ETIMEDOUT at the deadline, ECANCELED on stop or cancel.
int CPubSleFtp::ConnectWithin(int iSocket, const sockaddr_in& stAddr, unsigned int uiWaitMs) {
    // The time-out counts from the connect itself, before the SYN leaves.
    const uint64_t ullDeadline = platform::MonotonicMs() + uiWaitMs;
    const int iFlags = fcntl(iSocket, F_GETFL);
    // If fcntl fails, its errno is returned without any connect.
    if (iFlags < 0 || fcntl(iSocket, F_SETFL, iFlags | O_NONBLOCK) != 0) return errno;
    int iErr = 0;
    if (connect(iSocket, reinterpret_cast<const sockaddr*>(&stAddr), sizeof stAddr) != 0) {
        iErr = errno;
        if (iErr == EINPROGRESS) {
            // A connection the server has already taken is made, stop or no stop: the stop then
            // ends the wait that follows (the greeting, the transfer) instead.
            const int iReady = WaitSocket(iSocket, POLLOUT, ullDeadline, true);
            socklen_t iLen = sizeof iErr;
            if (iReady == 1) {
                // A writable socket may still have failed, so SO_ERROR gives the connect's own
                // result, such as ECONNREFUSED.
                if (getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &iErr, &iLen) != 0) iErr = errno;
            } else if (iReady == kWaitStopped) {
                m_pLog->LogInfo(0, 0, "[%s][%d]connect wait ended: stopped", kClass, __LINE__);
                iErr = ECANCELED;
            } else {
                iErr = iReady == 0 ? ETIMEDOUT : errno;
            }
        }
    }
    // The flags are restored on every path, and a failure here counts only if the connect
    // succeeded. The data socket was created non-blocking, so it stays that way.
    if (fcntl(iSocket, F_SETFL, iFlags) != 0 && iErr == 0) iErr = errno;
    return iErr;
}

// m_uiDataTimeOutMs counts from this call, so the limit applies to each stall, not to the whole
// transfer.
int CPubSleFtp::WaitData(short sEvents) {
    const int iReady = WaitSocket(m_iSocketSer, sEvents, platform::MonotonicMs() + m_uiDataTimeOutMs, false);
    if (iReady == kWaitStopped) {
        m_pLog->LogError(0, 0, "[%s][%d]data connection wait ended: stopped", kClass, __LINE__);
        return -1;
    }
    if (iReady == 0) {
        ++m_stCounters.uiDataTimeOuts;
        m_pLog->LogError(0, 0, "[%s][%d]data connection stalled for %u ms", kClass, __LINE__, m_uiDataTimeOutMs);
    }
    return iReady;
}

// Sends PASV, opens a fresh data socket, sends the transfer command, connects to the given port
// and expects 150. The 150 text is kept in pszKept150 for ReadTransferEnd. Returns 0 or -1; on -1
// the data socket is closed and any final reply that was due has been read.
int CPubSleFtp::OpenDataConnection(const char* pszCommand, char* pszKept150) {
    char szReply[FTP_TEXT_LEN];
    pszKept150[0] = '\0';
    // Its send result is not checked here; a control connection lost in WriteFtpData then fails
    // the 227 read for lack of a socket.
    WriteFtpData("PASV\r\n");
    if (ReadFtpData("227", szReply) != 0) return -1;

    // Any earlier data socket is closed before a new one takes its place.
    CloseData();
    m_iSocketSer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_iSocketSer < 0) {
        printf("ftp: data socket failed, errno %d\n", errno);
        return -1;
    }
    const int iPort = GetPort(szReply);
    if (iPort < 0) {
        m_pLog->LogError(0, 0, "[%s][%d]no data port in [%s]", kClass, __LINE__, szReply);
        CloseData();
        return -1;
    }

    // The command goes first and the connection follows: a server that finds the data connection
    // already open answers "125" instead of "150".
    WriteFtpData(pszCommand);

    // The data connection goes to the control connection's server whatever host the reply names.
    sockaddr_in stData = m_stSockAddr;
    stData.sin_port = htons(static_cast<uint16_t>(iPort));
    const int iErr = ConnectWithin(m_iSocketSer, stData, m_uiDataTimeOutMs);
    if (iErr == ETIMEDOUT) ++m_stCounters.uiDataTimeOuts;
    if (iErr != 0) {
        printf("ftp: data connection to port %d failed, errno %d\n", iPort, iErr);
        m_pLog->LogError(0, 0, "[%s][%d]data connection to port %d failed, errno[%d]", kClass, __LINE__, iPort, iErr);
        CloseData(true);
        // The command has already gone out, so the server's answer to it is read and logged to
        // keep the control connection in step.
        DrainTransferReply();
        return -1;
    }
    if (ReadFtpData("150", pszKept150) != 0) {
        CloseData(true);
        // A preliminary reply of another kind is followed by a final one: read it to stay in step.
        if (pszKept150[0] == '1') DrainTransferReply();
        return -1;
    }
    return 0;
}

// Reads the final reply after the data socket is closed; 226 means success.
int CPubSleFtp::ReadTransferEnd(const char* pszKept150) {
    char szReply[FTP_TEXT_LEN];
    int iRet = ReadFtpData("226", szReply);
    if (iRet == FTP_IO_OK) return 0;
    // A server that put its "226" inside the "150" reply has nothing more to say. A reply with
    // another code (426, 451 ...) is the server's verdict and stays a failure.
    if (iRet != FTP_IO_OTHER_CODE && pszKept150 && strstr(pszKept150, "226")) {
        printf("\n Warning: has receive 226 at the same time for receive 150 ");
        fflush(stdout);
        return 0;
    }
    return -1;
}

// Reads the next reply, whatever its code, only to log it and keep replies in step; its result is
// not returned.
void CPubSleFtp::DrainTransferReply() {
    char szReply[FTP_TEXT_LEN];
    int iRet = ReadFtpData(nullptr, szReply);
    m_pLog->LogInfo(0, 0, "[%s][%d]transfer ended with [%s] (%d)", kClass, __LINE__, szReply, iRet);
}

// ---- transfers ----------------------------------------------------------------------------------

void CPubSleFtp::DeleteAD(char* pszText) {
    if (!pszText) return;
    // strcspn gives the index of the first CR or LF, or the length when there is none, so the text
    // is cut at its first line end or left as it is.
    pszText[strcspn(pszText, "\r\n")] = '\0';
}

// Sends SIZE and parses the number after code 213, so "213 4096\r\n" gives 4096. Returns -1 for a
// line that does not fit, another code, a non-digit, or trailing text other than a space.
long long CPubSleFtp::FtpGetSize(const char* pszFileName) {
    char szLine[FTP_TEXT_LEN];
    char szReply[FTP_TEXT_LEN];
    if (!pszFileName || !Format(szLine, sizeof szLine, "SIZE %s\r\n", pszFileName)) return -1;
    WriteFtpData(szLine);
    if (ReadFtpData("213", szReply) != 0) return -1;
    DeleteAD(szReply);
    const char* p = szReply + 3;
    while (*p == ' ') ++p;
    // Requiring a digit first refuses a sign, which strtoll would accept.
    if (*p < '0' || *p > '9') return -1;
    char* pszEnd = nullptr;
    errno = 0;
    long long llSize = strtoll(p, &pszEnd, 10);
    if (errno != 0 || (*pszEnd != '\0' && *pszEnd != ' ')) return -1;
    return llSize;
}

// RNFR must get 350 and then RNTO must get 250; returns -1 at the first step that fails or whose
// line does not fit.
int CPubSleFtp::FtpRename(const char* pszFrom, const char* pszTo) {
    char szLine[FTP_TEXT_LEN];
    char szReply[FTP_TEXT_LEN];
    if (!Format(szLine, sizeof szLine, "RNFR %s\r\n", pszFrom)) return -1;
    WriteFtpData(szLine);
    if (ReadFtpData("350", szReply) != 0) return -1;
    if (!Format(szLine, sizeof szLine, "RNTO %s\r\n", pszTo)) return -1;
    WriteFtpData(szLine);
    if (ReadFtpData("250", szReply) != 0) return -1;
    return 0;
}

// Builds NAME.tmpNNN with three digits from rand, so "a.txt" may become "a.txt.tmp042"; returns
// false when the result does not fit iSize.
bool CPubSleFtp::FtpGetTmpFileName(const char* pszName, char* pszTmpName, size_t iSize) {
    if (!pszName || !pszTmpName || iSize == 0) return false;
    return Format(pszTmpName, iSize, "%s.tmp%03d", pszName, rand() % 1000);
}

// Counts and logs a failure in either direction, and reduces every error, including UpLoad's -3,
// to -1.
int CPubSleFtp::SleFtpFile(const char* pszFileName, bool bDownMode) {
    if (!pszFileName || !*pszFileName) return -1;
    int iRet = bDownMode ? DownLoad(pszFileName) : UpLoad(pszFileName);
    if (iRet != 0) {
        ++m_stCounters.uiFailures;
        m_pLog->LogError(0, 0, "[%s][%d]%s [%s] failed (%d)", kClass, __LINE__, bDownMode ? "download" : "upload",
                         pszFileName, iRet);
        return -1;
    }
    return 0;
}

// Downloads a plain file name from the remote folder into the local data folder. The name may hold
// no '/', no ".." and no control byte, so it stays inside the local folder and cannot break the
// command line.
int CPubSleFtp::DownLoad(const char* pszFileName) {
    if (!pszFileName || !*pszFileName || strchr(pszFileName, '/') || strstr(pszFileName, "..") ||
        HasControl(pszFileName)) {
        m_pLog->LogError(0, 0, "[%s][%d]download name refused [%s]", kClass, __LINE__, pszFileName ? pszFileName : "");
        return -1;
    }
    if (m_iSocket < 0) return -1;
    char szRetr[FTP_TEXT_LEN];
    char szSize[FTP_TEXT_LEN];
    // RETR names the file under szRemotePath, while SIZE uses the bare name in the current remote
    // folder entered by CWD.
    if (!Format(szRetr, sizeof szRetr, "RETR %s/%s\r\n", m_stFtpParam.szRemotePath, pszFileName) ||
        !Format(szSize, sizeof szSize, "SIZE %s\r\n", pszFileName)) {
        m_pLog->LogError(0, 0, "[%s][%d]download path too long [%s]", kClass, __LINE__, pszFileName);
        return -1;
    }

    const std::string strDir = platform::DataPath(m_stFtpParam.szLocalPath);
    if (!MakeLocalDir(strDir)) {
        m_pLog->LogError(0, 0, "[%s][%d]local folder [%s] missing and not created", kClass, __LINE__, strDir.c_str());
        return -1;
    }

    // A failed SIZE or a size of zero ends the download before the local file is created; the size
    // sets how many bytes the loop reads.
    const long long llSize = FtpGetSize(pszFileName);
    if (llSize <= 0) {
        m_pLog->LogError(0, 0, "[%s][%d]no usable size for [%s] (%lld)", kClass, __LINE__, pszFileName, llSize);
        return -1;
    }
    const std::string strLocal = strDir + "/" + pszFileName;
    FILE* pFile = fopen(strLocal.c_str(), "wb");
    if (!pFile) {
        m_pLog->LogError(0, 0, "[%s][%d]cannot create [%s] errno[%d]", kClass, __LINE__, strLocal.c_str(), errno);
        return -1;
    }
    // Used on every failure once the file exists: resets the data connection, closes and deletes
    // the partial file, and optionally reads the final reply still owed.
    auto fail = [&](bool bDrain) {
        CloseData(true);
        if (pFile) fclose(pFile);
        pFile = nullptr;
        remove(strLocal.c_str());
        if (bDrain) DrainTransferReply();
        return -1;
    };

    char szKept[FTP_TEXT_LEN];
    // OpenDataConnection reads any pending reply itself on failure, so no drain is done here.
    if (OpenDataConnection(szRetr, szKept) != 0) return fail(false);

    long long llGot = 0;
    bool bBroken = false;
    char szBlock[FTP_BLOCK];
    // Reads until the SIZE count has arrived; an early close (n == 0) leaves llGot short, which
    // fails below.
    while (llGot < llSize) {
        int iReady = WaitData(POLLIN);
        if (iReady != 1) {
            bBroken = true;
            break;
        }
        ssize_t n = recv(m_iSocketSer, szBlock, sizeof szBlock, 0);
        // The data socket is non-blocking, so EAGAIN after a ready poll just polls again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) {
            bBroken = true;
            break;
        }
        if (n == 0) break;
        if (fwrite(szBlock, 1, static_cast<size_t>(n), pFile) != static_cast<size_t>(n)) {
            bBroken = true;
            break;
        }
        llGot += n;
        m_stCounters.ullBytesIn += static_cast<uint64_t>(n);
    }
    if (bBroken || llGot < llSize) {
        m_pLog->LogError(0, 0, "[%s][%d]download [%s] got %lld of %lld bytes", kClass, __LINE__, pszFileName, llGot,
                         llSize);
        return fail(true);
    }

    // The file is flushed and closed before the final reply is read. ReadTransferEnd runs first in
    // the test below, so a write failure still consumes the reply before failing.
    const bool bWritten = fflush(pFile) == 0 && fclose(pFile) == 0;
    pFile = nullptr;
    // A normal close, not a reset, since every byte has arrived.
    CloseData();
    if (ReadTransferEnd(szKept) != 0 || !bWritten) return fail(false);
    ++m_stCounters.uiDownloads;
    m_pLog->LogInfo(0, 0, "[%s][%d]downloaded [%s] %lld bytes", kClass, __LINE__, pszFileName, llGot);
    return 0;
}

// Uploads a local file under a temporary name, checks the stored size with SIZE, then renames it
// to the file's base name. Returns -3 when the sizes differ, -1 on any other failure and 0 on
// success.
int CPubSleFtp::UpLoad(const char* pszLocalFile) {
    if (!pszLocalFile || m_iSocket < 0) return -1;
    const std::string strPath = platform::DataPath(pszLocalFile);
    const size_t iSlash = strPath.rfind('/');
    // A path with no '/' or ending in '/' has no usable base name.
    if (iSlash == std::string::npos || iSlash + 1 == strPath.size()) {
        m_pLog->LogError(0, 0, "[%s][%d]upload path without a file name [%s]", kClass, __LINE__, pszLocalFile);
        return -1;
    }
    const std::string strBase = strPath.substr(iSlash + 1);
    char szTmp[FTP_TEXT_LEN];
    char szStor[FTP_TEXT_LEN];
    char szCheck[FTP_TEXT_LEN];
    // STOR uses "./" so the temporary name is taken relative to the current remote folder; SIZE
    // uses the same name.
    if (HasControl(strBase.c_str()) || !FtpGetTmpFileName(strBase.c_str(), szTmp, sizeof szTmp) ||
        !Format(szStor, sizeof szStor, "STOR ./%s\r\n", szTmp) ||
        !Format(szCheck, sizeof szCheck, "SIZE %s\r\n", szTmp)) {
        m_pLog->LogError(0, 0, "[%s][%d]upload name refused [%s]", kClass, __LINE__, strBase.c_str());
        return -1;
    }

    FILE* pFile = fopen(strPath.c_str(), "rb");
    struct stat st {};
    // Only a regular file is sent, and the size from fstat is later compared with the server's
    // count.
    if (!pFile || fstat(fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode)) {
        printf("ftp: cannot open local file %s\n", strPath.c_str());
        m_pLog->LogError(0, 0, "[%s][%d]cannot open local file [%s]", kClass, __LINE__, strPath.c_str());
        if (pFile) fclose(pFile);
        return -1;
    }
    const long long llLocalSize = static_cast<long long>(st.st_size);

    char szKept[FTP_TEXT_LEN];
    if (OpenDataConnection(szStor, szKept) != 0) {
        fclose(pFile);
        return -1;
    }
    printf("ftp: %s\n", szKept);

    bool bBroken = false;
    char szBlock[FTP_BLOCK];
    for (;;) {
        // Reads in FTP_BLOCK pieces; a short read marks either the end of the file or an error,
        // which ferror tells apart.
        size_t iRead = fread(szBlock, 1, sizeof szBlock, pFile);
        size_t iSent = 0;
        while (iSent < iRead && !bBroken) {
            if (WaitData(POLLOUT) != 1) {
                bBroken = true;
                break;
            }
            // MSG_DONTWAIT keeps each send from blocking, so every wait goes through WaitData with
            // its stop check and time limit.
            ssize_t n = send(m_iSocketSer, szBlock + iSent, iRead - iSent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) {
                bBroken = true;
                break;
            }
            iSent += static_cast<size_t>(n);
            m_stCounters.ullBytesOut += static_cast<uint64_t>(n);
        }
        if (bBroken) break;
        if (iRead < sizeof szBlock) {
            if (ferror(pFile)) bBroken = true;
            break;
        }
    }
    fclose(pFile);
    // A broken upload closes with a reset; a finished one closes normally so the server sees the
    // end of the file.
    CloseData(bBroken);
    if (bBroken) {
        // Stop at the first block the data connection does not take: the stored file is short anyway.
        m_pLog->LogError(0, 0, "[%s][%d]upload [%s] broke off", kClass, __LINE__, strBase.c_str());
        DrainTransferReply();
        return -1;
    }
    // The final reply must be 226 before the stored size is asked for.
    if (ReadTransferEnd(szKept) != 0) return -1;

    const long long llRemote = FtpGetSize(szTmp);
    // A failed SIZE gives -1, which differs from any local size, so it also returns -3.
    if (llRemote != llLocalSize) {
        m_pLog->LogError(0, 0, "[%s][%d]stored [%s] has %lld bytes, local %lld", kClass, __LINE__, szTmp, llRemote,
                         llLocalSize);
        return -3;
    }
    // The base name is given only to a stored file whose size matched the local one.
    if (FtpRename(szTmp, strBase.c_str()) != 0) return -1;
    ++m_stCounters.uiUploads;
    m_pLog->LogInfo(0, 0, "[%s][%d]uploaded [%s] %lld bytes", kClass, __LINE__, strBase.c_str(), llLocalSize);
    return 0;
}
