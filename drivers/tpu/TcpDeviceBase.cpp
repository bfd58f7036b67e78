/*
 * Runs the device link over a TCP client socket and carries out one synchronous command at a time.
 * Connect opens the socket through CPubNetApi under m_connectMutex and then starts the receive
 * thread. That thread pulls bytes with non-blocking ReadStream calls. m_streamMutex guards the
 * socket handle, so reads, writes and closes never interleave. SyncSendCommand frames the body
 * with Package and runs the protocol's first step on the caller's thread. It then waits on
 * m_CmdResponseSem until the command ends or a socket close posts it. The ToStatus, ToIdleStatus,
 * Continue and Ignore helpers fill a step result for protocol subclasses, taking the time-out from
 * T1, T2 or the sync call time-out.
 */
#include "TcpDeviceBase.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Platform.h"

namespace {
// Upper bound on a command body's length, and the cap that Continue puts on a remaining receive
// size.
const int kOneMiB = 1024 * 1024;
// How long, in milliseconds, PubNetWriteData may take to send one frame before the write counts as
// failed.
const int kWriteTimeoutMs = 3000;
}  // namespace

// pst_m_Log starts at the link's own m_cLog, so logging works before SetLogger is called. The
// address defaults to loopback.
CTcpDeviceBase::CTcpDeviceBase(const char* pcUnitName, int iLogType, int iBaud, int iDataBits, char cParity,
                               int iStopBits, int iDefaultRcvSize, int iMaxCommTextLength)
    : CRs232DeviceBase(pcUnitName, iLogType, iBaud, iDataBits, cParity, iStopBits, iDefaultRcvSize,
                       iMaxCommTextLength),
      pst_m_Log(&m_cLog) {
    snprintf(m_tcpAddress, sizeof m_tcpAddress, "%s", "127.0.0.1");
}

// The receive thread is stopped before the socket is closed, so the thread no longer reads the
// handle while it is being closed.
CTcpDeviceBase::~CTcpDeviceBase() {
    StopStateMachineThread();
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_iSocketHandle >= 0) {
        close(m_iSocketHandle);
        m_iSocketHandle = -1;
    }
}

void CTcpDeviceBase::SetLogger(CLogOper* pLogOper) {
    // A null logger leaves the current logger in place.
    if (pLogOper == nullptr) return;
    pst_m_Log = pLogOper;
    m_cLog = *pLogOper;  // the frame log goes to the same category
}

// T1 bounds the wait for the rest of a frame (CONTINUE states, Continue, Ignore). T2 bounds idle
// and handshake states and adds 10 x T2 to each synchronous wait.
void CTcpDeviceBase::SetTimeout(int T1, int T2) {
    m_T1 = T1;
    m_T2 = T2;
    pst_m_Log->LogInfo(0, 0, "[%s][%d]SetTimeout T1=%d, T2=%d", __FILE__, __LINE__, m_T1, m_T2);
}

// ---- connection --------------------------------------------------------------------------------

bool CTcpDeviceBase::Connect() {
    // The address is copied under the lock and the lock is released before the call.
    // Connect(address, port) takes the same non-recursive mutex, and the copy cannot change while
    // another thread rewrites m_tcpAddress.
    char address[sizeof m_tcpAddress];
    int port;
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        memcpy(address, m_tcpAddress, sizeof address);
        port = m_tcpPort;
    }
    return Connect(address, port);
}

bool CTcpDeviceBase::Connect(const char* pszComPath) {
    int port;
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        port = m_tcpPort;
    }
    return Connect(pszComPath, port);
}

bool CTcpDeviceBase::Connect(const char* pszComPath, int iBaud, int iDataBits, char cParity, int iStopBits) {
    // The base stores the settings and calls Connect(pszComPath), which is this form's.
    return CRs232DeviceBase::Connect(pszComPath, iBaud, iDataBits, cParity, iStopBits);
}

// m_connectMutex is held through the whole open, so the stored address, port and socket always
// belong to one connection attempt.
bool CTcpDeviceBase::Connect(const char* pszComPath, int iPort) {
    if (pszComPath == nullptr) {
        pst_m_Log->LogFatal(0, 0, "[%s][%d]PubNetOpenSocket error: no address", __FILE__, __LINE__);
        return false;
    }
    // Connections are made one at a time (the user's thread and a supervising thread may both connect).
    std::lock_guard<std::mutex> connecting(m_connectMutex);
    // The copy is skipped when the caller passes m_tcpAddress itself, because snprintf from a
    // buffer into the same buffer is undefined.
    if (pszComPath != m_tcpAddress) snprintf(m_tcpAddress, sizeof m_tcpAddress, "%s", pszComPath);
    m_tcpPort = iPort;
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // Closing the old socket also fails any command waiting on it, so that command does not
        // wait for an answer from the replaced connection.
        if (m_iSocketHandle >= 0) CloseSocketLocked("reconnect");
    }
    int fd = -1;
    const int iRet = m_PubNetApi.PubNetOpenSocket(m_tcpAddress, m_tcpPort, &fd);
    if (iRet != 0) {
        pst_m_Log->LogFatal(0, 0, "[%s][%d]PubNetOpenSocket error. addr=%s port=%d ret=%d", __FILE__, __LINE__,
                            m_tcpAddress, m_tcpPort, iRet);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_iSocketHandle = fd;
    }
    // Only connections after the first one count as reconnects. Connect, Disconnect, Connect
    // leaves ulReconnects at 1 and logs the counters at that moment.
    if (m_bEverConnected) {
        ++m_ulReconnects;
        const ST_LINK_COUNTERS c = GetCounters();
        pst_m_Log->LogInfo(0, 0,
                           "[%s][%d]reconnect. sent=%lu received=%lu checksum errors=%lu timeouts=%lu reconnects=%lu "
                           "queue drops=%lu",
                           __FILE__, __LINE__, c.ulFramesSent, c.ulFramesReceived, c.ulChecksumErrors, c.ulTimeouts,
                           c.ulReconnects, c.ulQueueDrops);
    }
    m_bEverConnected = true;
    // When no receive thread can be started, the socket is closed again, so an open socket is
    // never left without a reader.
    if (!StartStateMachineThread()) {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        CloseSocketLocked("no receive thread");
        return false;
    }
    pst_m_Log->LogInfo(0, 0, "[%s][%d]Connect OK", __FILE__, __LINE__);
    return true;
}

// Order matters here: the thread stops first, then the socket closes, then the base clears its own
// state.
void CTcpDeviceBase::Disconnect() {
    StopStateMachineThread();
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        if (m_iSocketHandle >= 0) CloseSocketLocked("disconnect");
    }
    CRs232DeviceBase::Disconnect();
}

bool CTcpDeviceBase::IsSocketOpen() { return StreamHandle() >= 0; }

// The caller must already hold m_streamMutex. The shutdown call ends the stream in both directions
// before the descriptor is released.
void CTcpDeviceBase::CloseSocketLocked(const char* pszWhy) {
    if (m_iSocketHandle >= 0) {
        shutdown(m_iSocketHandle, SHUT_RDWR);
        close(m_iSocketHandle);
    }
    m_iSocketHandle = -1;
    pst_m_Log->LogWarn(0, 0, "[%s][%d]socket closed (%s)", __FILE__, __LINE__, pszWhy);
    // Nothing can answer on a closed socket: a command waiting for its answer fails now.
    if (m_emCmdState == EM_SYNC_CMD_STATE) {
        m_bCommSuccess = false;
        m_CmdResponseSem.Post();
    }
}

// Returns a snapshot of the handle that may already be stale when used, which is why ReadStream
// compares it again.
int CTcpDeviceBase::StreamHandle() {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_iSocketHandle;
}

// Returns the bytes read, 0 when there is no data or the handle was replaced, and -1 after an
// error. A recv result of 0 means the peer closed: it is logged with errno 0, and the socket is
// closed.
int CTcpDeviceBase::ReadStream(int iHandle, unsigned char* pBuf, int iSize) {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (iHandle != m_iSocketHandle) return 0;  // the socket was replaced under the wait
    // MSG_DONTWAIT keeps the call from blocking while m_streamMutex is held, so writers and
    // Connect are never stalled by a read.
    const ssize_t n = recv(iHandle, pBuf, static_cast<size_t>(iSize), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    pst_m_Log->LogFatal(0, 0, "[%s][%d]read error. errno=%d", __FILE__, __LINE__, n == 0 ? 0 : errno);
    CloseSocketLocked("read");
    return -1;
}

// Returns 0 when there is no socket or nothing to write, -1 when sending failed (the socket is
// then closed), otherwise iCount. The lock keeps two writers' bytes from mixing and keeps a close
// from cutting a frame.
int CTcpDeviceBase::WritePort(const unsigned char* pszBuf, int iCount) {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    if (m_iSocketHandle < 0 || iCount < 1 || pszBuf == nullptr) return 0;
    const int iRet =
        m_PubNetApi.PubNetWriteData(m_iSocketHandle, reinterpret_cast<const char*>(pszBuf), iCount, kWriteTimeoutMs);
    if (iRet != 0) {
        pst_m_Log->LogError(0, 0, "[%s][%d]NetWriteData()发送数据包失败！", __FILE__, __LINE__);
        CloseSocketLocked("write");
        return -1;
    }
    ++m_ulFramesSent;
    return iCount;
}

// ---- state operations --------------------------------------------------------------------------

void CTcpDeviceBase::ToStatus(int iOutStatus, EM_RS232_TEXT_FLAG emTextFlag, ST_DEVICE_STATEMACHINE* pstReturn) {
    pstReturn->iOutStatus = iOutStatus;
    pstReturn->iRcvSize = GetReceiveSizeForState(iOutStatus);
    pstReturn->emCommEndFlag = EM_NO_END;
    pstReturn->emTextFlag = emTextFlag;
    switch (GetStateType(iOutStatus)) {
        case EM_RS232_STATE_TYPE_IDLE:
        case EM_RS232_STATE_TYPE_SHAKEHAND:
            pstReturn->bResetRcvBuffer = true;
            pstReturn->bResetTimer = true;
            pstReturn->iTimeoutMs = m_T2;
            break;
        case EM_RS232_STATE_TYPE_WAITINGEXE:
            pstReturn->bResetRcvBuffer = true;
            pstReturn->bResetTimer = true;
            pstReturn->iTimeoutMs = m_iSyncCallTimeout;
            break;
        case EM_RS232_STATE_TYPE_CONTINUE:
            pstReturn->bResetRcvBuffer = false;
            pstReturn->bResetTimer = true;
            pstReturn->iTimeoutMs = m_T1;
            break;
        default: break;
    }
}

void CTcpDeviceBase::ToStatus(int iOutStatus, ST_DEVICE_STATEMACHINE* pstReturn) {
    ToStatus(iOutStatus, EM_NO_PACKAGE, pstReturn);
}

// The end flag follows the running command. A sync command with bCommOK false gives
// EM_SYNC_CALL_FAIL; with no command running it gives EM_NO_END.
void CTcpDeviceBase::ToIdleStatus(bool bCommOK, EM_RS232_TEXT_FLAG emTextFlag, ST_DEVICE_STATEMACHINE* pstReturn) {
    pstReturn->iOutStatus = 0;
    pstReturn->iRcvSize = GetReceiveSizeForState(0);
    switch (m_emCmdState.load()) {
        case EM_ASYNC_CMD_STATE: pstReturn->emCommEndFlag = bCommOK ? EM_ASYNC_CALL_END : EM_ASYNC_CALL_FAIL; break;
        case EM_SYNC_CMD_STATE: pstReturn->emCommEndFlag = bCommOK ? EM_SYNC_CALL_END : EM_SYNC_CALL_FAIL; break;
        default: pstReturn->emCommEndFlag = EM_NO_END; break;
    }
    pstReturn->bResetRcvBuffer = true;
    pstReturn->bResetTimer = true;
    pstReturn->iTimeoutMs = m_T2;
    pstReturn->emTextFlag = emTextFlag;
}

void CTcpDeviceBase::ToIdleStatus(bool bCommOK, ST_DEVICE_STATEMACHINE* pstReturn) {
    ToIdleStatus(bCommOK, EM_NO_PACKAGE, pstReturn);
}

// Asks only for the bytes still missing from the state's full size. With full 20 and 8 received it
// asks for 12. With 25 received, rest is -5, and the full 20 is asked for again.
void CTcpDeviceBase::Continue(int iInStatus, int rcvLength, ST_DEVICE_STATEMACHINE* pstReturn) {
    const int full = GetReceiveSizeForState(iInStatus);
    const int rest = full - rcvLength;
    pstReturn->iOutStatus = iInStatus;
    pstReturn->iRcvSize = (rest <= 0 || rest >= kOneMiB) ? full : rest;
    pstReturn->emCommEndFlag = EM_NO_END;
    pstReturn->bResetRcvBuffer = false;
    pstReturn->bResetTimer = true;
    pstReturn->iTimeoutMs = m_T1;
    pstReturn->emTextFlag = EM_NO_PACKAGE;
}

// The received bytes are dropped but the timer is not reset, so unwanted data cannot extend the
// state's deadline.
void CTcpDeviceBase::Ignore(int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) {
    pst_m_Log->LogWarn(0, 0, "Ignore iInStatus=%d, data= %s", iInStatus,
                       HexText(m_stCurrentRcvData.pcData.get(), m_stCurrentRcvData.iDataLength, 1024).c_str());
    pstReturn->iOutStatus = iInStatus;
    pstReturn->iRcvSize = GetReceiveSizeForState(iInStatus);
    pstReturn->emCommEndFlag = EM_NO_END;
    pstReturn->bResetRcvBuffer = true;
    pstReturn->bResetTimer = false;
    pstReturn->iTimeoutMs = m_T1;
    pstReturn->emTextFlag = EM_NO_PACKAGE;
}

// ---- applying a step (TCP form) ----------------------------------------------------------------

void CTcpDeviceBase::OnAnswer(bool bSync, const unsigned char* pAnswer, int iLength) {
    if (iLength > 0) QueueAnswer(bSync, pAnswer, iLength);
    if (!m_bCommOK.exchange(true)) pst_m_Log->LogInfo(0, 0, "[%s][%d]Communication OK. ", __FILE__, __LINE__);
    ++m_iTotalCommCounter;
}

void CTcpDeviceBase::OnBadFrame() { ++m_iTotalNakCounter; }

// m_bCommSuccess is set only when the end matches the kind of command running. An async end that
// arrives during a sync command leaves the sync result unchanged.
void CTcpDeviceBase::OnCommandEnd(EM_RS232_COMM_END_FLAG emFlag) {
    const bool end = emFlag == EM_SYNC_CALL_END || emFlag == EM_ASYNC_CALL_END;
    const bool sync = emFlag == EM_SYNC_CALL_END || emFlag == EM_SYNC_CALL_FAIL;
    if (m_emCmdState == (sync ? EM_SYNC_CMD_STATE : EM_ASYNC_CMD_STATE)) m_bCommSuccess = end;
    EndPendingCommand(emFlag);
}

// ---- commands ----------------------------------------------------------------------------------

bool CTcpDeviceBase::SyncSendCommand(const unsigned char* pszCmd, int iCmdLength, int iTimeout) {
    const int iOpenCom = StreamHandle();
    if (iOpenCom < 0 || pszCmd == nullptr || iCmdLength <= 0 || iCmdLength > kOneMiB) {
        pst_m_Log->LogError(0, 0, "[%s][%d]SyncSendCommand parameter error. iOpenCom=%d, pszCmd=%d, iCmdLength=%d",
                            __FILE__, __LINE__, iOpenCom, pszCmd != nullptr ? 1 : 0, iCmdLength);
        return false;
    }
    // m_ComMutex is held until return, so a second caller waits for the whole exchange, including
    // the wait for the answer.
    std::lock_guard<std::mutex> command(m_ComMutex);
    {
        // Answers left from an earlier command are dropped, so after success GetSyncMsgData
        // returns this command's answer.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (!m_listSyncMsgData.empty()) {
            pst_m_Log->LogWarn(0, 0, "[%s][%d]m_listSyncMsgData be clear.", __FILE__, __LINE__);
            m_listSyncMsgData.clear();
        }
    }
    m_iSyncCallTimeout = iTimeout;
    m_bCommSuccess = false;
    // The state is set before the first step, so ToIdleStatus and OnCommandEnd raise sync end
    // flags for this command.
    m_emCmdState = EM_SYNC_CMD_STATE;

    // The overall wait is iTimeout plus ten T2 periods: 10000 + 10 x 1000 = 20000 ms with the
    // default T2.
    const int iRet = SendCommand(pszCmd, iCmdLength, iTimeout + 10 * m_T2);
    bool ok = false;
    if (iRet != 0) {
        // A failure after the socket closed is not counted as a time-out.
        if (StreamHandle() >= 0) ++m_ulTimeouts;  // the overall wait ran out
        if (m_bCommOK.exchange(false))
            pst_m_Log->LogError(0, 0, "[%s][%d]SyncSendCommand Communication Fail! ", __FILE__, __LINE__);
        pst_m_Log->LogFatal(0, 0, "[%s][%d]SyncSendCommand State Machine Error! m_iStatus=%d, DataLength=%d",
                            __FILE__, __LINE__, m_iStatus.load(), iCmdLength);
    } else if (m_bCommSuccess) {
        ok = true;
    } else {
        if (m_bCommOK.exchange(false))
            pst_m_Log->LogError(0, 0, "[%s][%d]SyncSendCommand Communication Fail! ", __FILE__, __LINE__);
    }
    m_emCmdState = EM_NONE_CMD_STATE;
    // On any failure the protocol goes back to state 0 with an empty receive buffer, so the next
    // command starts from idle.
    if (!ok) {
        // Whatever ended the command, the protocol waits for nothing any more.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_iStatus = 0;
        m_stCurrentRcvData.iDataLength = 0;
    }
    return ok;
}

int CTcpDeviceBase::SendCommand(const unsigned char* pszCmd, int iCmdLength, int iTimeout) {
    // Waits at most about 1000 x 1 ms for an earlier exchange to return to state 0. After that it
    // logs and goes on anyway.
    if (m_iStatus != 0) {
        for (int i = 0; i < 1000 && m_iStatus != 0; ++i) platform::SleepMs(1);
        if (m_iStatus != 0)
            pst_m_Log->LogError(0, 0, "[%s][%d]SyncSendCommand m_iStatus = %d", __FILE__, __LINE__, m_iStatus.load());
    }
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // frameLen goes in as the capacity of the command buffer and comes back as the framed length.
    // Zero or less means Package could not frame the body.
    int frameLen = 2 * m_iBufferSize;
    Package(pszCmd, iCmdLength, m_stCurrentCmdData.pcData.get(), &frameLen);
    if (frameLen <= 0) {
        m_stCurrentCmdData.iDataLength = 0;
        pst_m_Log->LogError(0, 0, "[%s][%d]SendCommand: command of %d bytes cannot be framed", __FILE__, __LINE__,
                            iCmdLength);
        return -1;
    }
    m_stCurrentCmdData.iDataLength = frameLen;
    LogCommData('S', m_stCurrentCmdData.pcData.get(), frameLen, pszCmd, iCmdLength);

    // The deadline is fixed before the first step, so the time the step takes counts against it. A
    // negative iTimeout counts as 0.
    const uint64_t deadline = platform::MonotonicMs() + static_cast<uint64_t>(iTimeout > 0 ? iTimeout : 0);
    m_stCurrentRcvData.iDataLength = 0;
    // Posts left over from an earlier command are drained, so they cannot end this one early.
    while (m_CmdResponseSem.TryWait()) {
    }
    ST_DEVICE_STATEMACHINE st;
    memset(&st, 0, sizeof st);
    st.iOutStatus = m_iStatus;
    m_stBeginTime = platform::MonotonicMs();
    StateMachineEntry(m_stCurrentCmdData.pcData.get(), frameLen, &st);
    StatusMachineHandling(&st);
    // The begin time is taken again after the first step, so state timers count from when the
    // frame was written.
    m_stBeginTime = platform::MonotonicMs();
    lock.unlock();  // the receive thread runs the rest of the exchange
    // With the socket gone nothing more can arrive: the command has ended already or it never will.
    if (StreamHandle() < 0) return m_CmdResponseSem.TryWait() ? 0 : -1;
    return m_CmdResponseSem.WaitUntil(deadline) ? 0 : -1;
}
