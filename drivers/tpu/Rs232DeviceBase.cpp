/*
 * Runs one device link over a serial port. Connect opens and configures the port and starts a
 * receive thread. That thread waits on the descriptor, gathers bytes into the receive buffer and
 * passes them to the protocol's EventStateMachine, or on quiet cycles checks the state timer and
 * calls TimeoutStateMachine. Each step's result is applied by StatusMachineHandling under
 * m_stateMutex: it queues unpacked answers on the sync or async list, restarts the timer and posts
 * the command-response semaphore. Callers take answers with GetSyncMsgData or GetAsyncMsgData,
 * which copy them into per-list hand-out buffers. The frame log drops repeated texts using state
 * shared by every link of the process.
 */
#include "Rs232DeviceBase.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Platform.h"

namespace {

// Past 200 queued asynchronous answers, the oldest 100 are removed at once, so the list drops back
// to 101.
const int kOneMiB = 1024 * 1024;
const size_t kAsyncListMax = 200;
const size_t kAsyncListCut = 100;

// The last kind of frame logged and the "same" flag are shared by all links of the process.
std::mutex g_frameLogMutex;
// Holds 'S' or 'R' for the last frame logged by any link, or 0 before the first one. It is read
// and written only under g_frameLogMutex.
char g_cLastLogFlag = 0;
bool g_bSameCommand = false;

// Used here only to print the receive thread's identity in the log.
unsigned long ThreadId() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace

// ---- CLinkSemaphore ----------------------------------------------------------------------------

void CLinkSemaphore::Post() {
    {
        // The count is raised under the mutex and the notify comes after the mutex is released, so
        // the woken waiter does not block again on it.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_iCount;
    }
    m_cv.notify_one();
}

bool CLinkSemaphore::TryWait() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_iCount <= 0) return false;
    --m_iCount;
    return true;
}

// The count is checked before the deadline, so a pending post is taken even when the deadline has
// passed. Because the loop re-checks the count, a spurious wakeup only costs one more slice.
// Example: deadline 1000 and now 950 wait at most 20 ms of real time, then the clock is read
// again.
bool CLinkSemaphore::WaitUntil(uint64_t deadlineMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_iCount > 0) {
            --m_iCount;
            return true;
        }
        const uint64_t now = platform::MonotonicMs();
        if (now >= deadlineMs) return false;
        // The deadline is on the platform clock (which tests may drive), so wait in short slices of
        // real time and look at the clock again.
        const uint64_t slice = std::min<uint64_t>(deadlineMs - now, 20);
        m_cv.wait_for(lock, std::chrono::milliseconds(slice));
    }
}

// ---- construction ------------------------------------------------------------------------------

CRs232DeviceBase::CRs232DeviceBase(const char* /*pcUnitName*/, int iLogType, int iBaud, int iDataBits,
                                   char cParity, int iStopBits, int iDefaultRcvSize, int iMaxCommTextLength)
    : m_iLogType(iLogType) {
    m_stCommParam.iBaud = iBaud;
    m_stCommParam.iDataBits = iDataBits;
    m_stCommParam.cParity = cParity;
    m_stCommParam.iStopBits = iStopBits;
    m_stCommParam.iRcvSize = iDefaultRcvSize;
    m_stCommParam.iMaxCommTextLength = iMaxCommTextLength;
    // Example: 0 or 2 MiB gives 1048576; 4096 gives 4096.
    m_iBufferSize = (iMaxCommTextLength <= 0 || iMaxCommTextLength > kOneMiB) ? kOneMiB : iMaxCommTextLength;

    m_AsyncMsgDataBuf.pcData.reset(new unsigned char[m_iBufferSize]());
    m_SyncMsgDataBuf.pcData.reset(new unsigned char[m_iBufferSize]());
    // The command and receive buffers are twice the size; the receive thread's overflow check
    // relies on that 2 * m_iBufferSize bound.
    m_stCurrentCmdData.pcData.reset(new unsigned char[2 * m_iBufferSize]());
    m_stCurrentRcvData.pcData.reset(new unsigned char[2 * m_iBufferSize]());
}

// The thread is stopped before the port is closed, so it never reads a descriptor that is being
// closed. Normally the most derived destructor has already stopped it.
CRs232DeviceBase::~CRs232DeviceBase() {
    StopStateMachineThread();
    CloseSerial();
    ClearList(&m_listSyncMsgData);
    ClearList(&m_listAsyncMsgData);
    m_cLog.LogDebug(0, 0, "[%s][%d]~CRs232DeviceBase", __FILE__, __LINE__);
}

// ---- serial connection -------------------------------------------------------------------------

bool CRs232DeviceBase::Connect(const char* pszComPath, int iBaud, int iDataBits, char cParity, int iStopBits) {
    // The settings are kept, so a later Connect(path) reconnects with the same line settings.
    m_stCommParam.iBaud = iBaud;
    m_stCommParam.iDataBits = iDataBits;
    m_stCommParam.cParity = cParity;
    m_stCommParam.iStopBits = iStopBits;
    return Connect(pszComPath);
}

bool CRs232DeviceBase::Connect(const char* pszComPath) {
    if (pszComPath == nullptr) {
        m_cLog.LogFatal(0, 0, "[%s][%d]Connect: no port path", __FILE__, __LINE__);
        return false;
    }
    // While the port is closed, a running receive thread sees -1 and idles.
    CloseSerial();
    // Opening with O_NONBLOCK keeps open from waiting for modem lines. Blocking mode is restored
    // just below; reads still return at once because of VMIN/VTIME and select.
    int fd = open(pszComPath, O_RDWR | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        m_cLog.LogFatal(0, 0, "[%s][%d]open %s fail. errno=%d", __FILE__, __LINE__, pszComPath, errno);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        m_cLog.LogFatal(0, 0, "[%s][%d]fcntl %s fail. errno=%d", __FILE__, __LINE__, pszComPath, errno);
        close(fd);
        return false;
    }
    {
        // Published under m_streamMutex because the receive thread and WritePort read it from
        // other threads.
        std::lock_guard<std::mutex> lock(m_streamMutex);
        m_iComHandle = fd;
    }
    // SetPort finds the port through StreamHandle, so the descriptor must be stored first.
    if (SetPort(m_stCommParam.iBaud, m_stCommParam.iDataBits, m_stCommParam.cParity, m_stCommParam.iStopBits) != 0) {
        m_cLog.LogFatal(0, 0, "[%s][%d]SetPort error", __FILE__, __LINE__);
        CloseSerial();
        return false;
    }
    // Only successes after the first count as reconnects, including one whose thread start then
    // fails.
    if (m_bEverConnected) ++m_ulReconnects;
    m_bEverConnected = true;
    // Returns true when the thread already runs, so a reconnect keeps the existing thread.
    if (!StartStateMachineThread()) {
        CloseSerial();
        return false;
    }
    m_cLog.LogInfo(0, 0, "[%s][%d]Connect OK", __FILE__, __LINE__);
    return true;
}

// The new settings are built from zero rather than from oldtio; tcgetattr only shows that the
// descriptor is a terminal. Unsupported values return -1 before tcsetattr. Any stop-bit value
// other than 2 gives one stop bit.
int CRs232DeviceBase::SetPort(int iBaud, int iDataBits, char cParity, int iStopBits) {
    const int fd = StreamHandle();
    struct termios oldtio {};
    if (fd < 0 || tcgetattr(fd, &oldtio) != 0) {
        m_cLog.LogFatal(0, 0, "[%s][%d]tcgetattr fail. errno=%d", __FILE__, __LINE__, errno);
        return -1;
    }
    struct termios newtio;
    memset(&newtio, 0, sizeof newtio);
    newtio.c_cflag |= CLOCAL | CREAD;
    switch (iDataBits) {
        case 7: newtio.c_cflag |= CS7; break;
        case 8: newtio.c_cflag |= CS8; break;
        default: return -1;
    }
    switch (cParity) {
        case 'N': break;
        case 'O':
            newtio.c_cflag |= PARENB | PARODD;
            newtio.c_iflag |= INPCK;
            break;
        case 'E':
            newtio.c_cflag |= PARENB;
            newtio.c_iflag |= INPCK;
            break;
        default: return -1;
    }
    speed_t speed;
    switch (iBaud) {
        case 2400: speed = B2400; break;
        case 4800: speed = B4800; break;
        case 9600: speed = B9600; break;
        case 19200: speed = B19200; break;
        case 38400: speed = B38400; break;
        case 57600: speed = B57600; break;
        case 115200: speed = B115200; break;
        default: return -1;
    }
    cfsetispeed(&newtio, speed);
    cfsetospeed(&newtio, speed);
    if (iStopBits == 2) newtio.c_cflag |= CSTOPB;
    // With VMIN and VTIME at 0, read returns whatever is there, possibly 0 bytes.
    newtio.c_cc[VMIN] = 0;
    newtio.c_cc[VTIME] = 0;
    // Discards input that arrived under the old settings.
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &newtio) != 0) {
        m_cLog.LogFatal(0, 0, "[%s][%d]tcsetattr fail. errno=%d", __FILE__, __LINE__, errno);
        return -1;
    }
    return 0;
}

void CRs232DeviceBase::CloseSerial() {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    // Resetting to -1 makes a second call do nothing.
    if (m_iComHandle >= 0) {
        close(m_iComHandle);
        m_iComHandle = -1;
    }
}

// No step runs after the thread stops, so the lists can be emptied without stale answers reaching
// the next connection. The counters are logged but not reset, so they add up across reconnects.
void CRs232DeviceBase::Disconnect() {
    StopStateMachineThread();
    CloseSerial();
    ClearList(&m_listSyncMsgData);
    ClearList(&m_listAsyncMsgData);
    m_bCommOK = false;
    const ST_LINK_COUNTERS c = GetCounters();
    LinkLog()->LogInfo(0, 0,
                       "[%s][%d]Disconnect. sent=%lu received=%lu checksum errors=%lu timeouts=%lu reconnects=%lu "
                       "queue drops=%lu",
                       __FILE__, __LINE__, c.ulFramesSent, c.ulFramesReceived, c.ulChecksumErrors, c.ulTimeouts,
                       c.ulReconnects, c.ulQueueDrops);
}

// ---- receive thread ----------------------------------------------------------------------------

// Start and stop may come from different threads at once (the poll thread reconnecting while the
// owner disconnects): both take m_threadMutex, so the thread object is never joined or replaced twice.
bool CRs232DeviceBase::StartStateMachineThread() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // A start while the thread runs is a success with no effect.
    if (m_bThreadRunning) return true;
    // Assigning to a std::thread that is still joinable calls std::terminate, so a thread that
    // stopped itself is joined here first.
    if (m_pthread_t.joinable()) m_pthread_t.join();  // a thread that was stopped earlier
    // Set before the thread is created so its loop sees true from the start; cleared again if
    // creation throws.
    m_bThreadRunning = true;
    try {
        m_pthread_t = std::thread(&CRs232DeviceBase::StateMachineThread, this);
    } catch (const std::exception& e) {
        m_bThreadRunning = false;
        LinkLog()->LogFatal(0, 0, "[%s][%d]create StateMachineThread fail: %s", __FILE__, __LINE__, e.what());
        return false;
    }
    return true;
}

namespace {
// The link whose receive thread the calling thread is, if any.
thread_local const CRs232DeviceBase* t_pReceiveOwner = nullptr;
}  // namespace

void CRs232DeviceBase::StopStateMachineThread() {
    // Detects a call from this link's own receive thread, for example a protocol step that
    // disconnects. Joining from that thread would throw, so it only clears the flag.
    const bool bSelf = t_pReceiveOwner == this;
    if (bSelf) {
        // The receive thread stopping itself: it ends after this cycle; a later start joins it.
        if (m_bThreadRunning.exchange(false))
            LinkLog()->LogInfo(0, 0, "[%s][%d]Close StateMachineThread", __FILE__, __LINE__);
        return;
    }
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // exchange logs the close once even when stop is called twice.
    if (m_bThreadRunning.exchange(false)) LinkLog()->LogInfo(0, 0, "[%s][%d]Close StateMachineThread", __FILE__, __LINE__);
    if (m_pthread_t.joinable()) m_pthread_t.join();
}

int CRs232DeviceBase::StreamHandle() {
    std::lock_guard<std::mutex> lock(m_streamMutex);
    return m_iComHandle;
}

int CRs232DeviceBase::ReadStream(int iHandle, unsigned char* pBuf, int iSize) {
    // EAGAIN, EINTR and any other failure all give 0 here; only the others are logged.
    const ssize_t n = read(iHandle, pBuf, static_cast<size_t>(iSize));
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR)
            LinkLog()->LogFatal(0, 0, "[%s][%d]read error. errno=%d", __FILE__, __LINE__, errno);
        return 0;
    }
    return static_cast<int>(n);
}

int CRs232DeviceBase::WritePort(const unsigned char* pszBuf, int iCount) {
    // The lock is held across the whole loop, so the port cannot be closed mid-frame and frames
    // written from different threads do not interleave.
    std::lock_guard<std::mutex> lock(m_streamMutex);
    const int fd = m_iComHandle;
    if (fd < 0 || iCount < 1 || pszBuf == nullptr) return 0;
    int done = 0;
    while (done < iCount) {
        const ssize_t n = write(fd, pszBuf + done, static_cast<size_t>(iCount - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            LinkLog()->LogError(0, 0, "[%s][%d]write error. errno=%d", __FILE__, __LINE__, errno);
            return -1;
        }
        done += static_cast<int>(n);
    }
    // Counted once per complete frame, not once per write call.
    ++m_ulFramesSent;
    return iCount;
}

void CRs232DeviceBase::StateMachineThread() {
    // Lets StopStateMachineThread tell that it is being called from this thread.
    t_pReceiveOwner = this;
    LinkLog()->LogInfo(0, 0, "[%s][%d]StateMachineThread start. thread=%lu", __FILE__, __LINE__, ThreadId());
    const int maxText = m_iBufferSize;
    // Reads are capped at m_iBufferSize, so one chunk always fits in the receive buffer after an
    // overflow reset.
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[maxText]);
    while (m_bThreadRunning) {
        const int fd = StreamHandle();
        if (fd < 0) {
            // No stream: pause up to 1 s by the clock, waking early when a stream is opened or the link
            // stops.
            const uint64_t uiEndMs = platform::MonotonicMs() + 1000;
            // Re-checks every 10 ms, so a newly opened port or a stop ends the pause early.
            while (m_bThreadRunning && StreamHandle() < 0 && platform::MonotonicMs() < uiEndMs)
                platform::SleepMs(10);
            continue;
        }
        int size;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            // Steps set iRcvSize, so it is read under the state lock. Example: 0 gives 1; 5000
            // with a buffer of 4096 gives 4096.
            size = std::max(1, std::min(m_stCommParam.iRcvSize, maxText));
        }
        fd_set rfds;
        FD_ZERO(&rfds);
        FD_SET(fd, &rfds);
        // A wait of at most 101 ms means a passed state time-out is noticed within about that
        // long.
        struct timeval tv {0, 101000};
        const int sel = select(fd + 1, &rfds, nullptr, nullptr, &tv);
        // An EINTR falls through with n at 0 and still runs the time-out check.
        if (sel < 0 && errno != EINTR) {
            // The descriptor may have been closed under the wait; the next cycle looks again.
            LinkLog()->LogFatal(0, 0, "[%s][%d]select error. errno=%d", __FILE__, __LINE__, errno);
            platform::SleepMs(10);
            continue;
        }
        int n = 0;
        if (sel > 0) {
            n = ReadStream(fd, chunk.get(), size);
            if (n < 0) continue;  // stream lost; the stream's owner closed it and failed the command
        }

        // The lock is held through the step and StatusMachineHandling, so the first step of a
        // command on the user's thread cannot interleave with it.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        ST_DEVICE_STATEMACHINE st;
        // Zeroing makes every field the protocol leaves alone 0, false or the EM_NO_ value.
        // iOutStatus is preset so an untouched state stays as it is.
        memset(&st, 0, sizeof st);
        const int state = m_iStatus;
        st.iOutStatus = state;
        bool ran = false;
        if (n <= 0) {
            // Time-outs are checked only out of idle (state 0) and only on cycles with no bytes.
            if (state != 0 && JudgeTimeOut(m_iTimeOut)) {
                // The warning appears only while m_bCommOK is set; the count rises either way.
                if (m_bCommOK)
                    LinkLog()->LogWarn(0, 0, "[%s][%d]StateMachine timeout. m_iStatus=%d, rcvLen=%d, data= %s",
                                       __FILE__, __LINE__, state, m_stCurrentRcvData.iDataLength,
                                       HexText(m_stCurrentRcvData.pcData.get(), m_stCurrentRcvData.iDataLength, 1024)
                                           .c_str());
                ++m_ulTimeouts;
                TimeoutStateMachine(state, &st);
                ran = true;
            }
        } else {
            const int cap = 2 * m_iBufferSize;
            // Example: buffer 4096, capacity 8192, 8000 bytes collected and 300 arrive: the
            // collected bytes are dropped and the 300 are stored from the start.
            if (m_stCurrentRcvData.iDataLength + n > cap) {
                LinkLog()->LogFatal(0, 0, "[%s][%d]iCurrentRcvDataLen overflow", __FILE__, __LINE__);
                m_stCurrentRcvData.iDataLength = 0;
            }
            memcpy(m_stCurrentRcvData.pcData.get() + m_stCurrentRcvData.iDataLength, chunk.get(),
                   static_cast<size_t>(n));
            m_stCurrentRcvData.iDataLength += n;
            // The protocol sees everything collected so far and the length of the newest chunk.
            EventStateMachine(m_stCurrentRcvData.pcData.get(), m_stCurrentRcvData.iDataLength, n, state, &st);
            ran = true;
        }
        // Quiet cycles with no step change nothing.
        if (ran) StatusMachineHandling(&st);
    }
    LinkLog()->LogInfo(0, 0, "[%s][%d]StateMachineThread exit. ", __FILE__, __LINE__);
}

bool CRs232DeviceBase::JudgeTimeOut(int iTimeOut) const {
    const uint64_t now = platform::MonotonicMs();
    const uint64_t begin = m_stBeginTime;
    // The now > begin test avoids unsigned wrap when the timer was set in the same or a later ms.
    // A negative time-out counts as 0. Example: begin 1000, time-out 500: 1500 gives false, 1501
    // gives true.
    return now > begin && now - begin > static_cast<uint64_t>(iTimeOut < 0 ? 0 : iTimeOut);
}

// ---- applying a step ---------------------------------------------------------------------------

void CRs232DeviceBase::StatusMachineHandling(const ST_DEVICE_STATEMACHINE* pstResult) {
    switch (pstResult->emTextFlag) {
        case EM_SYNC_ACK_PACKAGE:
        case EM_ASYNC_ACK_PACKAGE: {
            // The answer is queued before OnCommandEnd posts, so a waiter it wakes finds the
            // answer on the list. len holds the capacity on entry, at least 2 bytes. UnPackage's
            // return value is not checked; only len is used.
            const int cap = std::max(m_stCurrentRcvData.iDataLength, 2);
            std::unique_ptr<unsigned char[]> out(new unsigned char[cap]());
            int len = cap;
            UnPackage(m_stCurrentRcvData.pcData.get(), m_stCurrentRcvData.iDataLength, out.get(), &len);
            const bool sync = pstResult->emTextFlag == EM_SYNC_ACK_PACKAGE;
            OnAnswer(sync, out.get(), len);
            LogCommData('R', m_stCurrentRcvData.pcData.get(), m_stCurrentRcvData.iDataLength, out.get(), len);
            // One post per asynchronous answer, made after it is queued.
            if (!sync) m_AsynSem.Post();
            break;
        }
        case EM_CHECKSUM_ERR: OnBadFrame(); break;
        default: break;
    }
    // m_iTimeOut changes only together with a timer restart.
    if (pstResult->bResetTimer) {
        m_stBeginTime = platform::MonotonicMs();
        m_iTimeOut = pstResult->iTimeoutMs;
    }
    switch (pstResult->emCommEndFlag) {
        case EM_SYNC_CALL_END:
        case EM_SYNC_CALL_FAIL:
        case EM_ASYNC_CALL_END:
        case EM_ASYNC_CALL_FAIL: OnCommandEnd(pstResult->emCommEndFlag); break;
        default: break;
    }
    m_iStatus = pstResult->iOutStatus;
    // Always taken from the result, so a step that leaves it at 0 makes the next read ask for 1
    // byte.
    m_stCommParam.iRcvSize = pstResult->iRcvSize;
    // Cleared only after any answer above has been unpacked from these bytes.
    if (pstResult->bResetRcvBuffer) m_stCurrentRcvData.iDataLength = 0;
}

void CRs232DeviceBase::OnAnswer(bool bSync, const unsigned char* pAnswer, int iLength) {
    QueueAnswer(bSync, pAnswer, iLength);
    // Bad frames set the flag; it is counted once at the next correct answer, so three bad frames
    // before one good answer add 1.
    if (m_bNakFlag) {
        ++m_iTotalNakCounter;
        m_bNakFlag = false;
    }
}

void CRs232DeviceBase::OnBadFrame() { m_bNakFlag = true; }

void CRs232DeviceBase::OnCommandEnd(EM_RS232_COMM_END_FLAG) { m_CmdResponseSem.Post(); }

void CRs232DeviceBase::EndPendingCommand(EM_RS232_COMM_END_FLAG emFlag) {
    // Example: EM_ASYNC_CALL_FAIL while m_emCmdState is EM_SYNC_CMD_STATE logs an error and posts
    // nothing.
    const bool sync = emFlag == EM_SYNC_CALL_END || emFlag == EM_SYNC_CALL_FAIL;
    const EM_RS232_CMD_STATE want = sync ? EM_SYNC_CMD_STATE : EM_ASYNC_CMD_STATE;
    if (m_emCmdState != want) {
        LinkLog()->LogError(0, 0, "[%s][%d]Status machine logic error(%s)", __FILE__, __LINE__, sync ? "Sync" : "Async");
        return;
    }
    m_CmdResponseSem.Post();
}

// ---- answer lists ------------------------------------------------------------------------------

void CRs232DeviceBase::QueueAnswer(bool bSync, const unsigned char* pData, int iLength) {
    ST_RS232_COMM_DATA entry;
    // A negative length is stored as 0. At least one byte is allocated, so even an empty answer
    // has a buffer. The copy is made before the lock is taken.
    const int len = std::max(iLength, 0);
    entry.pcData.reset(new unsigned char[std::max(len, 1)]());
    if (len > 0) memcpy(entry.pcData.get(), pData, static_cast<size_t>(len));
    entry.iDataLength = len;
    std::lock_guard<std::mutex> lock(m_dataMutex);
    if (bSync) {
        m_listSyncMsgData.push_back(std::move(entry));
        return;
    }
    m_listAsyncMsgData.push_back(std::move(entry));
    // Example: the 201st push makes 201 entries; 100 are popped, 101 remain and m_ulQueueDrops
    // rises by 100.
    if (m_listAsyncMsgData.size() > kAsyncListMax) {
        for (size_t i = 0; i < kAsyncListCut; ++i) m_listAsyncMsgData.pop_front();
        m_ulQueueDrops += kAsyncListCut;
        LinkLog()->LogWarn(0, 0, "[%s][%d]Asnyc Message Data be deleted. ", __FILE__, __LINE__);
    }
}

void CRs232DeviceBase::ClearList(std::list<ST_RS232_COMM_DATA>* pList) {
    std::lock_guard<std::mutex> lock(m_dataMutex);
    pList->clear();
}

unsigned char* CRs232DeviceBase::TakeAnswer(std::list<ST_RS232_COMM_DATA>* pList, ST_RS232_COMM_DATA* pBuf,
                                            int* piDataLength, const char* pszListName) {
    int dummy = 0;
    // A null length pointer is allowed.
    if (piDataLength == nullptr) piDataLength = &dummy;
    ST_RS232_COMM_DATA entry;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (pList->empty()) {
            *piDataLength = 0;
            m_cLog.LogWarn(0, 0, "[%s][%d]%s is NULL when GetSyncMsgData", __FILE__, __LINE__, pszListName);
            return nullptr;
        }
        // Moved out under the lock; the copy runs after the lock is released so QueueAnswer on the
        // receive thread is not held up.
        entry = std::move(pList->front());
        pList->pop_front();
    }
    // An oversized answer is still removed from the list. It returns the non-null hand-out buffer
    // with length 0, unlike the null returned for an empty list. Example with 4096: 4095 bytes are
    // delivered, 4096 are dropped.
    if (entry.iDataLength >= m_iBufferSize) {
        m_cLog.LogFatal(0, 0, "[%s][%d]overflow: iDataLength=%ld", __FILE__, __LINE__,
                        static_cast<long>(entry.iDataLength));
        pBuf->iDataLength = 0;
        *piDataLength = 0;
        return pBuf->pcData.get();
    }
    if (entry.iDataLength > 0) memcpy(pBuf->pcData.get(), entry.pcData.get(), static_cast<size_t>(entry.iDataLength));
    pBuf->iDataLength = entry.iDataLength;
    *piDataLength = entry.iDataLength;
    return pBuf->pcData.get();
}

unsigned char* CRs232DeviceBase::GetSyncMsgData(int* piDataLength) {
    return TakeAnswer(&m_listSyncMsgData, &m_SyncMsgDataBuf, piDataLength, "m_listSyncMsgData");
}

unsigned char* CRs232DeviceBase::GetAsyncMsgData(int* piDataLength) {
    return TakeAnswer(&m_listAsyncMsgData, &m_AsyncMsgDataBuf, piDataLength, "m_listAsyncMsgData");
}

const unsigned char* CRs232DeviceBase::GetLastCommandData(int* piDataLength) {
    // Points straight into the command buffer, not a copy, and reads the length without a lock.
    if (piDataLength) *piDataLength = m_stCurrentCmdData.iDataLength;
    return m_stCurrentCmdData.pcData.get();
}

ST_LINK_COUNTERS CRs232DeviceBase::GetCounters() const {
    ST_LINK_COUNTERS c;
    // Each counter is loaded on its own, so the set is not a single snapshot.
    c.ulFramesSent = m_ulFramesSent;
    c.ulFramesReceived = m_iTotalCommCounter;
    c.ulChecksumErrors = m_iTotalNakCounter;
    c.ulTimeouts = m_ulTimeouts;
    c.ulReconnects = m_ulReconnects;
    c.ulQueueDrops = m_ulQueueDrops;
    return c;
}

// ---- frame log ---------------------------------------------------------------------------------

std::string CRs232DeviceBase::HexText(const unsigned char* p, int iLen, int iMaxBytes) {
    std::string out;
    if (p == nullptr || iLen <= 0) return out;
    // A negative iMaxBytes means no limit. Example: {0x0A, 0xFF} gives "0A FF "; with iMaxBytes 1
    // it gives "0A ...".
    const int n = (iMaxBytes >= 0 && iLen > iMaxBytes) ? iMaxBytes : iLen;
    out.reserve(static_cast<size_t>(n) * 3 + 4);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0x0F]);
        out.push_back(' ');
    }
    if (n < iLen) out += "...";
    return out;
}

void CRs232DeviceBase::LogCommData(char cFlag, const unsigned char* pFrame, int iFrameLen,
                                   const unsigned char* pText, int iTextLen) {
    std::string text;
    // 0 logs the frame in hex, 1 the unpacked text in hex, 2 the frame as characters, 3 the text
    // as characters; any other value logs nothing.
    switch (m_iLogType) {
        case 0: text = HexText(pFrame, iFrameLen); break;
        case 1: text = HexText(pText, iTextLen); break;
        case 2:
            if (pFrame && iFrameLen > 0) text.assign(reinterpret_cast<const char*>(pFrame), static_cast<size_t>(iFrameLen));
            break;
        case 3:
            if (pText && iTextLen > 0) text.assign(reinterpret_cast<const char*>(pText), static_cast<size_t>(iTextLen));
            break;
        default: return;
    }

    // The last flag and the same-command flag are process-wide; the last texts belong to this
    // link.
    std::lock_guard<std::mutex> lock(g_frameLogMutex);
    const bool send = cFlag == 'S';
    std::string& last = send ? m_stLastLog.pszSendText : m_stLastLog.pszRcvText;
    bool repeat = false;
    bool sameCommand = false;
    // Example: S:A, R:B, S:A, R:B, S:A, R:B, S:C. The first S:A and R:B are logged. The second S:A
    // matches after an 'R', so it sets the same-command flag and is still logged, since the count
    // is 0. The second R:B is a repeat (1). The third S:A is not logged and R:B makes 2. S:C logs
    // "2 times", resets and is logged.
    if (g_cLastLogFlag == cFlag && text == last) {
        repeat = true;
    } else if (send && g_cLastLogFlag == 'R' && text == last) {
        sameCommand = true;  // the exchange repeats: its answer counts as a repeat if it does too
    } else if (!send && g_bSameCommand && text == last) {
        repeat = true;
    }

    if (repeat) {
        ++m_stLastLog.iRepeatTimes;
    } else if (sameCommand) {
        g_bSameCommand = true;
        if (m_stLastLog.iRepeatTimes == 0) m_cLog.LogDebug(0, 0, " %c: %s", cFlag, text.c_str());
    } else {
        if (m_stLastLog.iRepeatTimes > 0)
            m_cLog.LogDebug(0, 0, "Same communication text %d times. ", m_stLastLog.iRepeatTimes);
        m_stLastLog.iRepeatTimes = 0;
        g_bSameCommand = false;
        m_cLog.LogDebug(0, 0, " %c: %s", cFlag, text.c_str());
    }
    // Updated even when the text was not logged, so a run of repeats is compared with its latest
    // text.
    last = text;
    g_cLastLogFlag = cFlag;
}
