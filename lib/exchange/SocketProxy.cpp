/*
 * Runs a TCP exchange that carries framed messages between this process and other modules. When
 * the local module id equals the other id, a server thread listens and starts one thread per
 * accepted connection. Otherwise a client thread connects to the server, registers itself and
 * reconnects whenever the session ends. Each registered connection gets a route, and its incoming
 * frames are passed to the local request or answer queues. Every open socket is kept in a map
 * under a never-reused serial id, and that map's mutex also serialises frame writes.
 * espStopSocketProxy sets a stop flag, shuts the sockets down and joins every thread.
 */
#include "SocketProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Exchange.h"
#include "ExchangeFrame.h"
#include "ExchangeRoute.h"
#include "LogOper.h"
#include "Platform.h"
#include "internal/EspConnections.h"

// Guards g_mapConnections and is held for the whole of each frame write. Frames from different
// threads therefore never interleave on one socket, and a descriptor cannot be closed between a
// writer's lookup and its send.
std::mutex g_espSocketMutex;

namespace {

// error_die pauses this long after each error, so a loop that keeps failing, such as accept during
// a descriptor shortage, does not spin.
const int ERROR_PAUSE_MS = 1000;

// Open connections: serial -> socket. Guarded by g_espSocketMutex.
std::map<uint64_t, int> g_mapConnections;
// Pre-incremented before use, so the first id is 1 and 0 never names a connection;
// espConnIdOfSocket returns 0 for "not found".
uint64_t g_uiNextConnId = 0;

// Atomic, so any thread can count without a lock. InitSocketProxy resets them, and espGetCounters
// reads each one separately.
struct Counters {
    std::atomic<uint64_t> accepted{0}, registered{0}, refused{0}, replaced{0}, framesIn{0}, framesOut{0},
        badFrames{0}, dropped{0}, writeErrors{0}, disconnects{0}, reconnects{0}, serverFailures{0};
} g_counters;

// The proxy's threads and their stop path.
struct Worker {
    // Joined by ReapWorkersLocked once done is set, or by espStopSocketProxy at stop.
    std::thread thread;
    // Shared with the thread's lambda, so the flag outlives both the Worker and its list element
    // however they are moved. The thread sets it as its last step.
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_mutexProxy;           // guards the fields below
// Set only after the main thread has started, and cleared at the end of espStopSocketProxy; a
// second InitSocketProxy is refused while it is true.
bool g_bProxyRunning = false;
std::thread g_threadMain;          // server or client thread
std::list<Worker> g_listWorkers;   // connection threads of the server
// -1 whenever no listening socket is open. espStopSocketProxy shuts this socket down to wake a
// blocked accept.
int g_iListenSocket = -1;
// Read without a lock by every loop and pause, and set only by espStopSocketProxy.
std::atomic<bool> g_bStop{false};
// 0 until the server listens, then the port the kernel actually bound, which getsockname reports.
// With a requested port of 0 this is the port the kernel chose.
std::atomic<int> g_iServerPort{0};
// Filled by InitSocketProxy with the other module id, the server address and the effective port.
ST_ESP_SOCK_PARAM g_stSockParam;
// Owns the text that g_stSockParam.pIpAddress points into; the client thread gets its own copy.
std::string g_strServerAddress;
// Atomic, so espSetSocketProxyLog can set it while proxy threads report.
std::atomic<CLogOper*> g_pProxyLog{nullptr};  // the gate's log, when the process gave it

// A failure of the server that leaves the exchange not where it was asked to be: at error level in
// the gate's log and on standard error.
void ReportServerError(const char* pszFormat, ...) QV_PRINTF(1, 2);
// The formatted text is cut at 511 characters. It always goes to standard error, and to the log
// only once one has been set.
void ReportServerError(const char* pszFormat, ...) {
    char szText[512];
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(szText, sizeof szText, pszFormat, args);
    va_end(args);
    fprintf(stderr, "Exchange: %s\n", szText);
    if (CLogOper* pLog = g_pProxyLog.load()) pLog->LogError(0, 0, "[%s][%d]Exchange: %s", __FILE__, __LINE__, szText);
}

// A pause that ends early when the proxy stops; measured like platform::SleepMs (driven or real time,
// whichever passes first).
void PauseMs(uint64_t ms) {
    // The pause ends at the first of three events: a stop, the end of driven time, or the end of
    // real time.
    const uint64_t uiEnd = platform::MonotonicMs() + ms;
    const auto realEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_bStop && platform::MonotonicMs() < uiEnd && std::chrono::steady_clock::now() < realEnd) {
        // Steps of at most 20 ms let a stop end the pause within about one step. For example, 1000
        // ms sleeps in 20 ms steps, at most 50 of them, while 5 ms sleeps once for 5 ms.
        platform::SleepMs(std::min<uint64_t>(20, ms));
    }
}

// Prints the current errno text and pauses, then returns -1 so a caller can write "return
// error_die(...)". errno is saved first because printf may change it. Callers set errno to 0 when
// the failure has no system cause.
int error_die(const char* pszWhat) {
    const int iErr = errno;
    printf("%s: %s\n", pszWhat, strerror(iErr));
    printf("Socket Error Die [%s], errno [%d] - %s.\n", pszWhat, iErr, strerror(iErr));
    PauseMs(ERROR_PAUSE_MS);
    return -1;
}

// Ids grow for the life of the process, so a socket number the kernel hands out again gets a new
// id.
uint64_t AddConnection(int iSocket) {
    std::lock_guard<std::mutex> lock(g_espSocketMutex);
    const uint64_t uiId = ++g_uiNextConnId;
    g_mapConnections[uiId] = iSocket;
    return uiId;
}

// Closes a connection's socket; only the thread that owns the connection calls it.
void CloseConnection(uint64_t uiConnId, int iSocket) {
    std::lock_guard<std::mutex> lock(g_espSocketMutex);
    g_mapConnections.erase(uiConnId);
    close(iSocket);
}

// Splits the millisecond constant into seconds and microseconds; for example, 2500 ms becomes 2 s
// and 500000 us. A send that stays blocked longer than this fails, so a stalled peer holds
// g_espSocketMutex only for a bounded time.
void SetSendTimeout(int iSocket) {
    timeval tv{};
    tv.tv_sec = ESP_SEND_TIMEOUT_MS / 1000;
    tv.tv_usec = (ESP_SEND_TIMEOUT_MS % 1000) * 1000;
    setsockopt(iSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends every byte; the number sent (less than iLen only on failure).
size_t SendAll(int iSocket, const unsigned char* p, size_t iLen) {
    size_t iSent = 0;
    while (iSent < iLen) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t n = send(iSocket, p + iSent, iLen - iSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 or a real error stops the loop, and the partial count goes back to the
        // caller.
        if (n <= 0) break;
        iSent += static_cast<size_t>(n);
    }
    return iSent;
}

// Receives exactly iLen bytes; iLen, or the receive's result (0 closed, -1 failed).
ssize_t RecvAll(int iSocket, unsigned char* p, size_t iLen) {
    size_t iGot = 0;
    while (iGot < iLen) {
        const ssize_t n = recv(iSocket, p + iGot, iLen - iGot, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        iGot += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(iGot);
}

// Prints 16 bytes per line as two hex digits and a space each. A line break comes before every
// group of 16, the first one included.
void DumpFrame(const unsigned char* p, int iLen) {
    std::string s = "Message Buffer: ";
    char sz[8];
    for (int i = 0; i < iLen; ++i) {
        if (i % 16 == 0) s += '\n';
        snprintf(sz, sizeof sz, "%02X ", p[i]);
        s += sz;
    }
    s += '\n';
    fwrite(s.data(), 1, s.size(), stdout);
}

// Reads one frame; *pbBad tells whether it ended on a bad frame rather than a closed socket.
int ReadFrame(int iSocket, char* pszBuffer, bool* pbBad) {
    *pbBad = false;
    CExchangeFrameDecoder* pDec = new CExchangeFrameDecoder;
    std::unique_ptr<CExchangeFrameDecoder> dec(pDec);
    // One chunk buffer holds either the prefix or each requested piece, and Wanted decides the
    // size of each piece.
    unsigned char aucChunk[ESP_FRAME_MAX];
    size_t iUsed = 0;
    ssize_t n = RecvAll(iSocket, aucChunk, ESP_FRAME_LEN_SIZE);
    // A prefix cut short counts as a closed socket, not a bad frame.
    if (n < ESP_FRAME_LEN_SIZE) return -1;
    int iStatus = dec->Feed(aucChunk, ESP_FRAME_LEN_SIZE, &iUsed);
    printf("Read Msg length: %d\n", dec->FrameLength());
    while (iStatus == CExchangeFrameDecoder::NEED_MORE) {
        const size_t iWanted = dec->Wanted();
        n = RecvAll(iSocket, aucChunk, iWanted);
        // Returns RecvAll's 0 (closed) or -1 (failed), with *pbBad still false.
        if (n <= 0) return static_cast<int>(n);
        iStatus = dec->Feed(aucChunk, iWanted, &iUsed);
    }
    switch (iStatus) {
        case CExchangeFrameDecoder::FRAME:
            break;
        case CExchangeFrameDecoder::ERR_LENGTH_NOT_POSITIVE:
            *pbBad = true;
            // Hands back the length the decoder read, so Forward's bad-frame message can show it.
            return dec->FrameLength();
        case CExchangeFrameDecoder::ERR_TOO_LONG:
            *pbBad = true;
            return -2;
        default:
            *pbBad = true;
            return -3;
    }
    const int iLen = dec->FrameLength();
    // pszBuffer must hold FrameLength bytes; every caller here passes an ESP_FRAME_MAX buffer.
    memcpy(pszBuffer, dec->Body(), iLen);
    DumpFrame(dec->Body(), iLen);
    return iLen;
}

// Queues the frames a registered connection brings until it ends.
void Forward(int iSocket, int iPeer, char* pszBuffer) {
    for (;;) {
        bool bBad = false;
        const int iLen = ReadFrame(iSocket, pszBuffer, &bBad);
        if (iLen <= 0) {
            if (bBad) {
                ++g_counters.badFrames;
                printf("Exchange: bad frame (%d) from module [%d]; connection ends.\n", iLen, iPeer);
            }
            return;
        }
        ++g_counters.framesIn;
        VurShmMsgStruct stMsg;
        VurShmDecodeHeader(reinterpret_cast<unsigned char*>(pszBuffer), &stMsg);
        if (stMsg.stProcMsg.iAppendArgLen > 0) {
            // The parameter data is not copied; it points just past the wire header inside
            // pszBuffer, which the next ReadFrame overwrites.
            stMsg.stProcMsg.pszParamData = pszBuffer + VUR_SHM_MSG_WIRE_SIZE;
        } else {
            // A negative appended length is treated as no parameter data at all.
            stMsg.stProcMsg.iAppendArgLen = 0;
            stMsg.stProcMsg.pszParamData = nullptr;
        }
        if (stMsg.stProcMsg.iCmd == ESP_CMD_CLOSE_MARKER) {
            // The close marker is the exchange's own; it never comes from a peer.
            ++g_counters.dropped;
            printf("Exchange: close marker from module [%d] dropped.\n", iPeer);
        } else if (stMsg.iNetFlag == VUR_NET_FLAG_ENQ) {
            // Requests are taken only when addressed to this process. The exchange does not relay
            // between two remote modules.
            if (stMsg.iDestAppId == g_LocalAppId) {
                VurShmWriteEnqToMsgQ(&stMsg);
            } else {
                ++g_counters.dropped;
                printf("Exchange: request [%d] from [%d] to module [%d] dropped: not for this process.\n",
                       stMsg.stProcMsg.iCmd, stMsg.iAppId, stMsg.iDestAppId);
            }
        } else if (stMsg.iNetFlag == VUR_NET_FLAG_ACK) {
            // Answers go to the answer queue keyed by their destination and sequence id.
            VurShmWriteAckToMsgQ(stMsg.iDestAppId, stMsg.iSeqId, &stMsg);
        } else {
            ++g_counters.dropped;
            printf("Exchange: frame with net flag [%d] from module [%d] ignored.\n", stMsg.iNetFlag, iPeer);
        }
        // Waits this long after every frame, which paces each connection.
        platform::SleepMs(ESP_FORWARD_PAUSE_MS);
    }
}

// The registration answer: from the own module to the peer, net flag 1, command 0x21003, all else 0.
int WriteRegistrationAnswer(int iSocket, int iPeer) {
    VurShmMsgStruct stAns;
    memset(&stAns, 0, sizeof stAns);
    stAns.iAppId = g_LocalAppId;
    stAns.iDestAppId = iPeer;
    stAns.iNetFlag = VUR_NET_FLAG_ACK;
    stAns.stProcMsg.iCmd = ESP_CMD_REGISTER;
    return espWriteMsg(iSocket, &stAns);
}

// One accepted connection (espAcceptRequest).
void espAcceptRequest(int iSocket, uint64_t uiConnId) {
    // Kept on the heap and owned by the unique_ptr; Forward reuses it for every later frame.
    char* pszBuffer = new char[ESP_FRAME_MAX];
    std::unique_ptr<char[]> buffer(pszBuffer);
    bool bBad = false;
    if (ReadFrame(iSocket, pszBuffer, &bBad) <= 0) {
        // Cleared because this failure has no system cause; otherwise error_die would print a
        // stale errno text.
        errno = 0;
        ++g_counters.refused;
        error_die("Read Initialize Msg error.");
        CloseConnection(uiConnId, iSocket);
        return;
    }
    VurShmMsgStruct stMsg;
    VurShmDecodeHeader(reinterpret_cast<unsigned char*>(pszBuffer), &stMsg);
    const int iPeer = stMsg.iAppId;
    // A peer registers with a module id of its own: 1..255 and not this process's (0 marks a free route).
    const bool bGoodPeer = iPeer >= ESP_MODULE_ID_MIN && iPeer <= ESP_MODULE_ID_MAX && iPeer != g_LocalAppId;
    // For example, with local id 1, a request from module 5 to module 1 with the registration
    // command passes. A peer claiming id 1, or id 0, is refused.
    if (stMsg.iNetFlag != VUR_NET_FLAG_ENQ || stMsg.stProcMsg.iCmd != ESP_CMD_REGISTER ||
        stMsg.iDestAppId != g_LocalAppId || !bGoodPeer) {
        printf("Error: pstMsg->iNetFlag = [%d] , pstMsg->stProcMsg.iCmd= [%d] ,pstMsg->iAppId = [%d], "
               "pstMsg->iDestAppId =[%d], g_LocalAppId =[%d]\n",
               stMsg.iNetFlag, stMsg.stProcMsg.iCmd, stMsg.iAppId, stMsg.iDestAppId, g_LocalAppId);
        errno = 0;
        ++g_counters.refused;
        error_die("Initialize Msg iDestAppId error.");
        CloseConnection(uiConnId, iSocket);
        return;
    }
    // The answer goes out before any route exists, so a failed write leaves no route behind.
    if (WriteRegistrationAnswer(iSocket, iPeer) != 0) {
        ++g_counters.writeErrors;
        CloseConnection(uiConnId, iSocket);
        return;
    }
    if (espRegisterRoute(iPeer, ESP_ROUTE_TYPE_SOCKET, iSocket, uiConnId) != 0) {
        ++g_counters.refused;
        CloseConnection(uiConnId, iSocket);
        return;
    }
    ++g_counters.registered;
    printf("Exchange: module [%d] registered.\n", iPeer);
    Forward(iSocket, iPeer, pszBuffer);
    // Passes the connection id together with the module id when removing the route.
    espRemoveRouteOf(iPeer, uiConnId);
    ++g_counters.disconnects;
    // These counts are process-wide totals across all connections, not this connection's own.
    printf("Exchange: module [%d] disconnected (frames in %llu, out %llu, bad %llu, dropped %llu).\n", iPeer,
           static_cast<unsigned long long>(g_counters.framesIn.load()),
           static_cast<unsigned long long>(g_counters.framesOut.load()),
           static_cast<unsigned long long>(g_counters.badFrames.load()),
           static_cast<unsigned long long>(g_counters.dropped.load()));
    CloseConnection(uiConnId, iSocket);
}

// The caller must hold g_mutexProxy. A thread whose flag is set has finished espAcceptRequest, so
// joining it returns at once. Running this on every accept keeps the list close to the number of
// live connections.
void ReapWorkersLocked() {
    for (auto it = g_listWorkers.begin(); it != g_listWorkers.end();) {
        if (*it->done) {
            it->thread.join();
            it = g_listWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

// A failure of the listening socket: counted, reported (also in the gate's log, for without its
// exchange the gate's own processes cannot reach it), and the server restarts.
int ServerFailure(const char* pszWhat) {
    // errno is saved and restored around ReportServerError, whose output may change it, so
    // error_die prints the original cause.
    const int iErr = errno;
    ++g_counters.serverFailures;
    ReportServerError("listening socket failed at %s: %s; the server starts again in %d s", pszWhat, strerror(iErr),
                      ESP_SERVER_RESTART_MS / 1000);
    errno = iErr;
    return error_die(pszWhat);
}

// The address the server listens on: the loopback address, where the gate's own processes connect, or
// the dotted IPv4 address AFC_EXCHANGE_BIND gives. A setting that is no such address is refused on
// standard error and in the gate's log, and the loopback address taken.
in_addr ExchangeBindAddress() {
    in_addr stAddr{};
    stAddr.s_addr = htonl(INADDR_LOOPBACK);
    const char* pszBind = getenv("AFC_EXCHANGE_BIND");
    if (pszBind != nullptr && *pszBind != '\0' && inet_pton(AF_INET, pszBind, &stAddr) != 1) {
        ReportServerError("AFC_EXCHANGE_BIND [%s] is no IPv4 address; listening on 127.0.0.1.", pszBind);
        // Set again because a failed inet_pton may have left stAddr changed.
        stAddr.s_addr = htonl(INADDR_LOOPBACK);
    }
    return stAddr;
}

// True for an address the kernel lets a socket bind to although no connection can reach it there: a
// multicast address (224.0.0.0/4), 255.255.255.255, or the broadcast address of a network of this
// machine (a datagram socket without SO_BROADCAST may not be connected to one).
bool IsNoListeningAddress(in_addr stAddr) {
    const uint32_t uiHost = ntohl(stAddr.s_addr);
    if (IN_MULTICAST(uiHost) || uiHost == INADDR_BROADCAST) return true;
    // The wildcard address binds every interface, so it is not probed.
    if (uiHost == INADDR_ANY) return false;
    // A datagram connect to a local broadcast address fails with EACCES unless SO_BROADCAST is
    // set; that failure identifies such addresses without sending anything.
    const int iProbe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (iProbe < 0) return false;  // the bind is tried as it stands
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = stAddr;
    addr.sin_port = htons(9);
    const bool bBroadcast = connect(iProbe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EACCES;
    close(iProbe);
    return bBroadcast;
}

// Binds the listening socket to the address and port; an address that is not on this machine (or no
// address a connection can reach) is reported and the loopback address taken in its place, for this
// start and the later ones. 0 or -1.
int BindListening(int iListen, in_addr* pstBind, unsigned short iPort) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = *pstBind;
    addr.sin_port = htons(iPort);
    int iErr = EADDRNOTAVAIL;
    if (!IsNoListeningAddress(*pstBind)) {
        if (bind(iListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
        iErr = errno;
    }
    if (iErr != EADDRNOTAVAIL || pstBind->s_addr == htonl(INADDR_LOOPBACK)) {
        errno = iErr;
        return -1;
    }
    char szAsked[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, pstBind, szAsked, sizeof szAsked);
    ReportServerError("cannot listen on AFC_EXCHANGE_BIND [%s] port %d: %s; listening on 127.0.0.1.", szAsked, iPort,
                      strerror(iErr));
    // Written through the pointer so that ServerThread's copy keeps loopback for every later
    // restart.
    pstBind->s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_addr = *pstBind;
    return bind(iListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

// Sets up the listening socket, then accepts connections until a stop or a fatal accept error.
// Returns 0 on stop and -1 on failure, and closes the listening socket before returning.
int RunServer(unsigned short iPort, in_addr* pstBind) {
    printf("Start Exchange Socket Proxy Server... \n");
    const int iListen = socket(AF_INET, SOCK_STREAM, 0);
    if (iListen < 0) return ServerFailure("socket");
    const int iOn = 1;
    // Lets a restarted server bind its port again while earlier connections on it are still
    // closing.
    setsockopt(iListen, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
    sockaddr_in addr{};
    if (BindListening(iListen, pstBind, iPort) < 0) {
        const int iErr = errno;
        close(iListen);
        errno = iErr;
        return ServerFailure("bind");
    }
    socklen_t iAddrLen = sizeof addr;
    // Reads back the bound address and port, which matters when iPort is 0 or the bind fell back
    // to loopback.
    if (getsockname(iListen, reinterpret_cast<sockaddr*>(&addr), &iAddrLen) < 0) {
        const int iErr = errno;
        close(iListen);
        errno = iErr;
        return ServerFailure("getsockname");
    }
    if (listen(iListen, ESP_LISTEN_BACKLOG) < 0) {
        const int iErr = errno;
        close(iListen);
        errno = iErr;
        return ServerFailure("listen");
    }
    {
        std::lock_guard<std::mutex> lock(g_mutexProxy);
        // The check and the store share g_mutexProxy with espStopSocketProxy. Either the stop sees
        // this socket and shuts it down, or this sees the stop, so accept cannot be left waiting.
        if (g_bStop) {
            close(iListen);
            return 0;
        }
        g_iListenSocket = iListen;
    }
    g_iServerPort = ntohs(addr.sin_port);
    char szBound[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &addr.sin_addr, szBound, sizeof szBound);
    printf("Exchange: listening on %s port %d.\n", szBound, g_iServerPort.load());
    int iRet = 0;
    for (;;) {
        const int iConn = accept(iListen, nullptr, nullptr);
        if (iConn < 0) {
            if (errno == EINTR) continue;
            // espStopSocketProxy's shutdown makes accept fail; the flag tells that apart from a
            // real error.
            if (g_bStop) break;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ||
                errno == ECONNABORTED) {
                // A shortage or a client that left before being accepted: the listening socket is sound.
                error_die("accept");
                continue;
            }
            iRet = ServerFailure("accept");
            break;
        }
        if (g_bStop) {
            close(iConn);
            break;
        }
        ++g_counters.accepted;
        SetSendTimeout(iConn);
        const uint64_t uiConnId = AddConnection(iConn);
        // The lock is held across thread creation, so espStopSocketProxy's swap of the worker list
        // cannot miss this worker.
        std::lock_guard<std::mutex> lock(g_mutexProxy);
        ReapWorkersLocked();
        Worker w;
        w.done = std::make_shared<std::atomic<bool>>(false);
        try {
            auto done = w.done;
            w.thread = std::thread([iConn, uiConnId, done] {
                espAcceptRequest(iConn, uiConnId);
                *done = true;
            });
            g_listWorkers.push_back(std::move(w));
        } catch (const std::system_error&) {
            CloseConnection(uiConnId, iConn);
            errno = EAGAIN;
            error_die("pthread_create");
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_mutexProxy);
        // Cleared before close, so a later stop never shuts down a descriptor number the kernel
        // has reused.
        g_iListenSocket = -1;
    }
    g_iServerPort = 0;
    close(iListen);
    return iRet;
}

// stBind is held by value across restarts, so a fallback to loopback made by BindListening
// persists.
void ServerThread(unsigned short iPort, in_addr stBind) {
    while (!g_bStop) {
        RunServer(iPort, &stBind);
        if (g_bStop) break;
        printf("HttpdServer StartUp Error, will restart after 10s.\n");
        PauseMs(ESP_SERVER_RESTART_MS);
    }
}

// One client session: connect, register, forward until the connection ends. Negative on failure.
int ClientSession(const std::string& strAddress, unsigned short iPort, int iServerAppId) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(iPort);
    if (inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return error_die("Server IP Address Error!\n");
    }
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        printf("Create Socket Failed\n");
        return error_die("Create Socket Failed");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binds to the wildcard address with port 0, letting the kernel pick the local port.
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        const int iErr = errno;
        printf("Client Bind Port Failed\n");
        close(iSocket);
        errno = iErr;
        return error_die("Client Bind Port Failed");
    }
    if (connect(iSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        const int iErr = errno;
        close(iSocket);
        errno = iErr;
        return error_die("Can Not Connect Server!\n");
    }
    SetSendTimeout(iSocket);
    // Entered in the map before the registration is sent, so a stop during the handshake can shut
    // this socket down.
    const uint64_t uiConnId = AddConnection(iSocket);
    VurShmMsgStruct stReg;
    memset(&stReg, 0, sizeof stReg);
    stReg.iAppId = g_LocalAppId;
    stReg.iDestAppId = iServerAppId;
    stReg.iNetFlag = VUR_NET_FLAG_ENQ;
    stReg.bNeedAck = true;
    stReg.stProcMsg.iCmd = ESP_CMD_REGISTER;
    if (espWriteMsg(iSocket, &stReg) != 0) {
        CloseConnection(uiConnId, iSocket);
        return -1;
    }
    std::unique_ptr<char[]> buffer(new char[ESP_FRAME_MAX]);
    bool bBad = false;
    if (ReadFrame(iSocket, buffer.get(), &bBad) <= 0) {
        CloseConnection(uiConnId, iSocket);
        return -2;
    }
    VurShmMsgStruct stAns;
    VurShmDecodeHeader(reinterpret_cast<unsigned char*>(buffer.get()), &stAns);
    // The answer must be an answer to registration, carry 0 in iParam0 and come from the expected
    // server module.
    if (stAns.iNetFlag != VUR_NET_FLAG_ACK || stAns.stProcMsg.iCmd != ESP_CMD_REGISTER ||
        stAns.stProcMsg.iParam0 != 0 || stAns.iAppId != iServerAppId) {
        CloseConnection(uiConnId, iSocket);
        return -3;
    }
    if (espRegisterRoute(iServerAppId, ESP_ROUTE_TYPE_SOCKET, iSocket, uiConnId) != 0) {
        CloseConnection(uiConnId, iSocket);
        return -1;
    }
    ++g_counters.registered;
    Forward(iSocket, iServerAppId, buffer.get());
    espRemoveRouteOf(iServerAppId, uiConnId);
    ++g_counters.disconnects;
    CloseConnection(uiConnId, iSocket);
    return 0;
}

// Takes the address by value, so the thread does not depend on g_strServerAddress. A reconnect is
// counted after every pause, including after a session that ended normally.
void ClientThread(std::string strAddress, unsigned short iPort, int iServerAppId) {
    while (!g_bStop) {
        ClientSession(strAddress, iPort, iServerAppId);
        if (g_bStop) break;
        printf("Client Connect Error, will restart after 5s.\n");
        PauseMs(ESP_CLIENT_RETRY_MS);
        ++g_counters.reconnects;
    }
}

}  // namespace

// ---- internal connection list ---------------------------------------------------------------------

void espShutdownConnection(uint64_t uiConnId) {
    std::lock_guard<std::mutex> lock(g_espSocketMutex);
    auto it = g_mapConnections.find(uiConnId);
    if (it != g_mapConnections.end()) shutdown(it->second, SHUT_RDWR);
}

// A linear search over open connections. Returns 0 when the socket is not open, since no
// connection id is 0.
uint64_t espConnIdOfSocket(int iSocket) {
    std::lock_guard<std::mutex> lock(g_espSocketMutex);
    for (const auto& kv : g_mapConnections) {
        if (kv.second == iSocket) return kv.first;
    }
    return 0;
}

void espCountReplaced() { ++g_counters.replaced; }

// ---- public -------------------------------------------------------------------------------------------

void espSetSocketProxyLog(CLogOper* pLog) { g_pProxyLog = pLog; }

// Holds g_mutexProxy for the whole start, so it cannot overlap a stop. Returns 0 when the server
// or client thread has started, and -1 if the proxy already runs or the thread cannot be created.
int InitSocketProxy(int iLocalAppId, int iOtherAppId, const char* pszServerAddress, unsigned short iPort) {
    std::lock_guard<std::mutex> lock(g_mutexProxy);
    if (g_bProxyRunning) {
        printf("Exchange: socket proxy already runs.\n");
        return -1;
    }
    g_bStop = false;
    g_iServerPort = 0;
    for (std::atomic<uint64_t>* c : {&g_counters.accepted, &g_counters.registered, &g_counters.refused,
                                     &g_counters.replaced, &g_counters.framesIn, &g_counters.framesOut,
                                     &g_counters.badFrames, &g_counters.dropped, &g_counters.writeErrors,
                                     &g_counters.disconnects, &g_counters.reconnects, &g_counters.serverFailures}) {
        *c = 0;
    }
    // platform::Port decides the effective port from AFC_EXCHANGE_PORT and iPort.
    const unsigned short iEffective = static_cast<unsigned short>(platform::Port("AFC_EXCHANGE_PORT", iPort));
    g_stSockParam.iAppId = iOtherAppId;
    g_strServerAddress = pszServerAddress ? pszServerAddress : "";
    // Points into g_strServerAddress; an empty address gives a null pointer.
    g_stSockParam.pIpAddress = g_strServerAddress.empty() ? nullptr : &g_strServerAddress[0];
    g_stSockParam.iPort = iEffective;
    // The local id is written only when it changes, and always while holding g_espRouteMutex.
    if (g_LocalAppId != iLocalAppId) {
        std::lock_guard<std::mutex> routeLock(g_espRouteMutex);
        g_LocalAppId = iLocalAppId;
    }
    try {
        // Equal ids select the server; for example, local 1 and other 1 listen, while local 3 and
        // other 1 connect to module 1.
        if (iLocalAppId == iOtherAppId) {
            g_threadMain = std::thread(ServerThread, iEffective, ExchangeBindAddress());
        } else {
            g_threadMain = std::thread(ClientThread, g_strServerAddress, iEffective, iOtherAppId);
        }
    } catch (const std::system_error& e) {
        printf("Exchange: socket proxy thread cannot start: %s\n", e.what());
        // g_bProxyRunning stays false, so a later InitSocketProxy may try again.
        return -1;
    }
    g_bProxyRunning = true;
    // As for the exchange's reader: at exit the server, client and connection threads are stopped and
    // joined before the objects they use are destroyed.
    static std::once_flag s_atExit;
    // The exit hook is registered once per process, however often the proxy is started. It does
    // nothing if the proxy is not running.
    std::call_once(s_atExit, [] { atexit([] { espStopSocketProxy(); }); });
    return 0;
}

// Sets the stop flag and wakes the listener, then shuts every connection down and joins the main
// thread. The worker list is taken next. A second shutdown pass covers connections accepted after
// the first one, and then every worker is joined. The main thread is joined outside g_mutexProxy
// because RunServer takes that mutex and would otherwise deadlock.
void espStopSocketProxy() {
    std::thread main;
    {
        std::lock_guard<std::mutex> lock(g_mutexProxy);
        if (!g_bProxyRunning) return;
        g_bStop = true;
        if (g_iListenSocket >= 0) shutdown(g_iListenSocket, SHUT_RDWR);
        main = std::move(g_threadMain);
    }
    {
        std::lock_guard<std::mutex> lock(g_espSocketMutex);
        for (const auto& kv : g_mapConnections) shutdown(kv.second, SHUT_RDWR);
    }
    if (main.joinable()) main.join();
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(g_mutexProxy);
        workers.swap(g_listWorkers);
    }
    {
        // Connections accepted just before the stop.
        std::lock_guard<std::mutex> lock(g_espSocketMutex);
        for (const auto& kv : g_mapConnections) shutdown(kv.second, SHUT_RDWR);
    }
    for (Worker& w : workers) w.thread.join();
    std::lock_guard<std::mutex> lock(g_mutexProxy);
    g_bProxyRunning = false;
    g_iServerPort = 0;
}

int espServerPort() { return g_iServerPort; }

// Holds g_espSocketMutex for the whole frame, then logs after releasing it. Returns
// espWriteMsgToSocket's result.
int espWriteMsg(int iSocket, const VurShmMsgStruct* pMsg) {
    int iRet;
    {
        std::lock_guard<std::mutex> lock(g_espSocketMutex);
        iRet = espWriteMsgToSocket(iSocket, pMsg, espGetMsgSize(pMsg));
    }
    if (pMsg != nullptr) {
        printf("Socket Write Msg iRet[%d], from [%d] to [%d], pstMsg->iCmd =[%d]\n", iRet, pMsg->iAppId,
               pMsg->iDestAppId, pMsg->stProcMsg.iCmd);
    }
    return iRet;
}

// Callers here hold g_espSocketMutex. The encoded size must equal the prefix plus espGetMsgSize,
// and a mismatch counts as a write error. Returns 0 when sent, -1 when encoding failed or fewer
// than ESP_FRAME_LEN_SIZE bytes went out, and -2 when part of the body went out.
int espWriteMsgToSocket(int iSocket, const VurShmMsgStruct* pMsg, int iMsgLen) {
    unsigned char aucFrame[ESP_FRAME_LEN_SIZE + ESP_FRAME_MAX];
    const int iTotal = espEncodeFrame(pMsg, aucFrame, sizeof aucFrame);
    if (iTotal < 0 || iTotal != ESP_FRAME_LEN_SIZE + iMsgLen) {
        ++g_counters.writeErrors;
        return -1;
    }
    // One send of the whole frame, continued until every byte is out.
    const size_t iSent = SendAll(iSocket, aucFrame, static_cast<size_t>(iTotal));
    if (iSent == static_cast<size_t>(iTotal)) {
        ++g_counters.framesOut;
        return 0;
    }
    ++g_counters.writeErrors;
    if (iSent > 0) {
        // Part of a frame is out: the stream to the peer has lost its framing, so the connection ends.
        shutdown(iSocket, SHUT_RDWR);
    }
    return iSent < static_cast<size_t>(ESP_FRAME_LEN_SIZE) ? -1 : -2;
}

// Returns -1 for a missing message, an oversized payload, no usable socket route, or a connection
// that has already ended, and -2 when the write fails.
int espWriteMsgToRoute(int iAppId, const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return -1;
    if (pMsg->stProcMsg.iAppendArgLen > ESP_FRAME_MAX_PAYLOAD) {
        printf("Exchange: message [%d] to [%d] refused: payload %d above %d bytes.\n", pMsg->stProcMsg.iCmd,
               iAppId, pMsg->stProcMsg.iAppendArgLen, ESP_FRAME_MAX_PAYLOAD);
        return -1;
    }
    ST_ESP_EXCHANGE_ROUTE stRoute;
    if (!espGetRoute(iAppId, &stRoute) || stRoute.iPortId < 0 || stRoute.iRouteType != ESP_ROUTE_TYPE_SOCKET) {
        printf("Exchange: no connected route to module [%d]; message [%d] not sent.\n", iAppId,
               pMsg->stProcMsg.iCmd);
        return -1;
    }
    int iRet;
    {
        std::lock_guard<std::mutex> lock(g_espSocketMutex);
        auto it = g_mapConnections.find(stRoute.uiConnId);
        // The route holds both the connection id and the socket number. Requiring both to match
        // under the lock keeps a message off a socket number that now belongs to another
        // connection.
        if (it == g_mapConnections.end() || it->second != stRoute.iPortId) {
            iRet = -1;  // the connection ended meanwhile
        } else {
            iRet = espWriteMsgToSocket(stRoute.iPortId, pMsg, espGetMsgSize(pMsg)) == 0 ? 0 : -2;
        }
    }
    printf("Socket Write Msg iRet[%d], from [%d] to [%d], pstMsg->iCmd =[%d]\n", iRet, pMsg->iAppId,
           pMsg->iDestAppId, pMsg->stProcMsg.iCmd);
    return iRet;
}

// Returns ReadFrame's result and drops the bad-frame flag, so callers cannot tell a bad frame from
// a closed socket.
int espReadMsgFromSocket(int iSocket, char* pszBuffer) {
    bool bBad = false;
    return ReadFrame(iSocket, pszBuffer, &bBad);
}

// Each counter is loaded separately, so the values may come from slightly different moments.
ST_ESP_COUNTERS espGetCounters() {
    ST_ESP_COUNTERS st;
    st.uiAccepted = g_counters.accepted;
    st.uiRegistered = g_counters.registered;
    st.uiRefused = g_counters.refused;
    st.uiReplaced = g_counters.replaced;
    st.uiFramesIn = g_counters.framesIn;
    st.uiFramesOut = g_counters.framesOut;
    st.uiBadFrames = g_counters.badFrames;
    st.uiDropped = g_counters.dropped;
    st.uiWriteErrors = g_counters.writeErrors;
    st.uiDisconnects = g_counters.disconnects;
    st.uiReconnects = g_counters.reconnects;
    st.uiServerFailures = g_counters.serverFailures;
    return st;
}
