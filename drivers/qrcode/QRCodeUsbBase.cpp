/*
 * Shared reading side of the USB QR drivers. ReadLoop runs on the thread from StartReading: it
 * calls the subclass's Connect until that succeeds (waiting m_ulRetryMs between tries), reads with
 * ReadOnce, and after a failed read calls Disconnect and waits 1 s. Deliver counts each code and
 * passes it on only while work is on and a callback object is set. Deliver marks the hand-over in
 * m_bDelivering so that WaitDeliveryEnd can block until the callback returns. m_CallbackMutex
 * guards the callback pair; m_DeliveryMutex guards the work flag and the delivering flag.
 */
#include "QRCodeUsbBase.h"

#include <cstring>

#include "LogOper.h"
#include "Platform.h"

namespace {
const uint64_t kReconnectMs = 1000;  // after a read error
}  // namespace

// m_pCounters starts out null, but Deliver and ReadLoop dereference it, so it must be set before
// StartReading.
CQRCodeUsbBase::CQRCodeUsbBase(CLogOper* pLog, const char* pszClass, uint64_t ulRetryMs, bool bLogCallback)
    : CQRCodeVur(pLog),
      mCallbackFunc(nullptr),
      m_pCallbackObject(nullptr),
      eventUSB_fd(-1),
      m_bWorkBeginFlag(false),
      ReadCommId(),
      m_pszClass(pszClass),
      m_ulRetryMs(ulRetryMs),
      m_bLogCallback(bLogCallback),
      m_pCounters(nullptr) {
    // Zeroed so that m_szEventPath is a valid empty string before KeepPath runs.
    std::memset(m_szEventPath, 0, sizeof m_szEventPath);
}

// Each driver stops the thread in its own destructor, while the parts the thread uses are whole.
CQRCodeUsbBase::~CQRCodeUsbBase() {}

void CQRCodeUsbBase::StopThread() { m_Thread.Stop(); }

// Returns true once no hand-over is in progress and false if ullMaxMs passes first; the deadline
// is absolute on the monotonic clock.
bool CQRCodeUsbBase::WaitDeliveryEnd(uint64_t ullMaxMs) {
    // A callback that stops its own scanner is not waited for.
    if (m_Thread.Started() && pthread_equal(pthread_self(), ReadCommId)) return true;
    std::unique_lock<std::mutex> lock(m_DeliveryMutex);
    return platform::WaitForCondition(m_DeliveryCv, lock, platform::MonotonicMs() + ullMaxMs,
                                      [this] { return !m_bDelivering; });
}

void CQRCodeUsbBase::KeepPath(const char* pszPath) {
    std::memset(m_szEventPath, 0, sizeof m_szEventPath);
    // Copying at most size - 1 bytes leaves the last zero from memset in place, so a longer path
    // is cut short but stays terminated.
    if (pszPath != nullptr) std::strncpy(m_szEventPath, pszPath, sizeof m_szEventPath - 1);
}

bool CQRCodeUsbBase::AlreadyReading() {
    if (!m_Thread.Started()) return false;
    if (pst_m_Log)
        pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] reading thread already runs.", m_pszClass, "OpenQRCode", __LINE__);
    return true;
}

int CQRCodeUsbBase::StartReading() {
    // Start returns 0 when the thread already runs; a pthread_create error becomes -1000.
    if (m_Thread.Start(&CQRCodeUsbBase::ReadEventDataThread, this, &ReadCommId) != 0) {
        if (pst_m_Log)
            pst_m_Log->LogError(0, 0, "%s.%s()-[%d] 创建USB二维码设备监听线程失败!", m_pszClass, "OpenQRCode", __LINE__);
        return -1000;
    }
    return 0;
}

// Neither stops the thread nor closes the device, so reading and retries go on.
int CQRCodeUsbBase::CloseQRCode() { return 0; }

int CQRCodeUsbBase::StartWork() {
    m_bWorkBeginFlag = true;
    if (pst_m_Log) pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 二维码设备开始工作!", m_pszClass, __func__, __LINE__);
    return 0;
}

int CQRCodeUsbBase::StopWork() {
    {
        std::lock_guard<std::mutex> lock(m_DeliveryMutex);
        // The flag changes under the delivery mutex, so it cannot flip between Deliver's check and
        // its setting of m_bDelivering. A hand-over already past that check still finishes, and
        // WaitDeliveryEnd covers it.
        m_bWorkBeginFlag = false;
    }
    if (pst_m_Log) pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 二维码设备停止工作!", m_pszClass, __func__, __LINE__);
    return 0;
}

void CQRCodeUsbBase::CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*)) {
    std::lock_guard<std::mutex> lock(m_CallbackMutex);
    m_pCallbackObject = pCallbackObject;
    mCallbackFunc = callbackfunc;
}

// The pair is copied under the lock and the call is made outside it, so a callback may call
// CallBackPolling without deadlocking on the non-recursive mutex.
void CQRCodeUsbBase::ExecBackFunc(char* pszCode) {
    void (*func)(void*, char*) = nullptr;
    void* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CallbackMutex);
        func = mCallbackFunc;
        object = m_pCallbackObject;
    }
    if (func != nullptr) func(object, pszCode);
}

void* CQRCodeUsbBase::ReadEventDataThread(void* pArg) {
    static_cast<CQRCodeUsbBase*>(pArg)->ReadLoop();
    return nullptr;
}

void CQRCodeUsbBase::Deliver(char* pszCode, int iLength) {
    m_pCounters->ulCodes++;
    if (pst_m_Log)
        pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d] 扫描到二维码信息length:[%d] - [%s]!", m_pszClass, "ReadEventDataThread",
                           __LINE__, iLength, pszCode);
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(m_CallbackMutex);
        // Only the object decides registration: a null object drops the code even when a function
        // is set.
        registered = m_pCallbackObject != nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_DeliveryMutex);
        // With delivery off, the code is discarded here, after ulCodes but with no warning and no
        // ulDelivered.
        if (!m_bWorkBeginFlag) return;
        if (registered) m_bDelivering = true;
    }
    if (!registered) {
        if (pst_m_Log)
            pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] 未设置回调函数，不做处理!", m_pszClass, "ReadEventDataThread",
                               __LINE__);
        return;
    }
    if (m_bLogCallback && pst_m_Log)
        pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 调用回调函数!", m_pszClass, "ReadEventDataThread", __LINE__);
    ExecBackFunc(pszCode);
    m_pCounters->ulDelivered++;
    {
        std::lock_guard<std::mutex> lock(m_DeliveryMutex);
        m_bDelivering = false;
    }
    // The notify comes after unlocking, so the woken waiter can take the mutex at once.
    m_DeliveryCv.notify_all();
}

void CQRCodeUsbBase::ReadLoop() {
    OnThreadStart();
    while (!m_Thread.StopRequested()) {
        if (eventUSB_fd < 0) {
            if (!Connect()) {
                if (!m_Thread.Wait(m_ulRetryMs, &m_pCounters->ulWaitChecks)) break;
                continue;
            }
            if (pst_m_Log)
                pst_m_Log->LogInfo(0, 0,
                                   "%s.%s()-[%d] Reopen QRCode OK,pQRCode->m_szEventPath[%s],pQRCode->eventUSB_fd=[%d].",
                                   m_pszClass, "ReadEventDataThread", __LINE__, m_szEventPath, eventUSB_fd.load());
        }
        // Kept for the log line, since Disconnect follows.
        const int fd = eventUSB_fd;
        int iErrno = 0;
        const int rd = ReadOnce(&iErrno);
        // Any non-negative result goes straight back to reading; only a negative one leads to a
        // reconnect.
        if (rd >= 0) continue;
        if (pst_m_Log)
            pst_m_Log->LogError(0, 0, "%s.%s()-[%d] read usb fd=%d, rd=[%d],errno=[%d],errstr[%s], will auto reconnect.",
                                m_pszClass, "ReadEventDataThread", __LINE__, fd, rd, iErrno, std::strerror(iErrno));
        Disconnect();
        // A read error at time t leads to the next Connect at t + 1000 ms, unless a stop ends the
        // wait first.
        if (!m_Thread.Wait(kReconnectMs, &m_pCounters->ulWaitChecks)) break;
    }
    // Reached on every exit path, whether the stop is seen in the loop condition or inside a wait.
    OnThreadEnd();
}
