#include "QRCodeUsbImpl.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "LogOper.h"
#include "Platform.h"

QV_REGISTER_CLASS(CQRCodeVurFactory, CQRCodeUsbImpl, "CQRCodeUsbImpl");

namespace {
const char* const kClass = "CQRCodeUsbImpl";
const uint64_t kReopenMs = 1000;
const int kReadTimeoutMs = 200;  // a read waits at most this long, so that a stop is noticed
const int kReadSize = 4096;
}  // namespace

CQRCodeUsbImpl::CQRCodeUsbImpl(CLogOper* pLog)
    : CQRCodeVur(pLog),
      mCallbackFunc(nullptr),
      m_pCallbackObject(nullptr),
      eventUSB_fd(-1),
      m_bWorkBeginFlag(false),
      ReadCommId() {
    std::memset(m_szEventPath, 0, sizeof m_szEventPath);
}

CQRCodeUsbImpl::~CQRCodeUsbImpl() { StopThread(); }

void CQRCodeUsbImpl::StopThread() {
    m_Thread.Stop();
    CloseDevice();
}

int CQRCodeUsbImpl::OpenDevice() {
    const std::string path = platform::DataPath(m_szEventPath);
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    eventUSB_fd = fd < 0 ? -1 : fd;
    return eventUSB_fd;
}

void CQRCodeUsbImpl::CloseDevice() {
    const int fd = eventUSB_fd.exchange(-1);
    if (fd >= 0) close(fd);
}

int CQRCodeUsbImpl::OpenQRCode(char* pszEventPath, int, int, int, char) {
    if (m_Thread.Started()) {
        if (pst_m_Log) pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] reading thread already runs.", kClass, __func__, __LINE__);
        return 0;
    }
    std::memset(m_szEventPath, 0, sizeof m_szEventPath);
    if (pszEventPath != nullptr) std::strncpy(m_szEventPath, pszEventPath, sizeof m_szEventPath - 1);
    m_Counters.ulFindAttempts++;
    if (OpenDevice() < 0) {
        m_Counters.ulFindFailures++;
        if (pst_m_Log) pst_m_Log->LogError(0, 0, "%s.%s()-[%d] Open USB QR Device failed", kClass, __func__, __LINE__);
    } else {
        m_Counters.ulOpens++;
    }
    if (pst_m_Log)
        pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d] 打开USB二维码设备, Event路径:%s", kClass, __func__, __LINE__, m_szEventPath);
    if (m_Thread.Start(&CQRCodeUsbImpl::ReadEventDataThread, this, &ReadCommId) != 0) {
        if (pst_m_Log)
            pst_m_Log->LogError(0, 0, "%s.%s()-[%d] 创建USB二维码设备监听线程失败!", kClass, __func__, __LINE__);
        return -1000;
    }
    return 0;
}

int CQRCodeUsbImpl::CloseQRCode() { return 0; }

int CQRCodeUsbImpl::StartWork() {
    m_bWorkBeginFlag = true;
    if (pst_m_Log) pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 二维码设备开始工作!", kClass, __func__, __LINE__);
    return 0;
}

int CQRCodeUsbImpl::StopWork() {
    m_bWorkBeginFlag = false;
    if (pst_m_Log) pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 二维码设备停止工作!", kClass, __func__, __LINE__);
    return 0;
}

void CQRCodeUsbImpl::CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*)) {
    std::lock_guard<std::mutex> lock(m_CallbackMutex);
    m_pCallbackObject = pCallbackObject;
    mCallbackFunc = callbackfunc;
}

void CQRCodeUsbImpl::ExecBackFunc(char* pszCode) {
    void (*func)(void*, char*) = nullptr;
    void* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CallbackMutex);
        func = mCallbackFunc;
        object = m_pCallbackObject;
    }
    if (func != nullptr) func(object, pszCode);
}

void* CQRCodeUsbImpl::ReadEventDataThread(void* pArg) {
    static_cast<CQRCodeUsbImpl*>(pArg)->ReadLoop();
    return nullptr;
}

void CQRCodeUsbImpl::Deliver(char* pszCode, int iLength) {
    m_Counters.ulCodes++;
    if (pst_m_Log)
        pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d] 扫描到二维码信息length:[%d] - [%s]!", kClass, "ReadEventDataThread",
                           __LINE__, iLength, pszCode);
    if (!m_bWorkBeginFlag) return;
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(m_CallbackMutex);
        registered = m_pCallbackObject != nullptr;
    }
    if (!registered) {
        if (pst_m_Log)
            pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] 未设置回调函数，不做处理!", kClass, "ReadEventDataThread", __LINE__);
        return;
    }
    ExecBackFunc(pszCode);
    m_Counters.ulDelivered++;
}

void CQRCodeUsbImpl::ReadLoop() {
    unsigned char buffer[kReadSize];
    while (!m_Thread.StopRequested()) {
        if (eventUSB_fd < 0) {
            m_Counters.ulFindAttempts++;
            if (OpenDevice() < 0) {
                m_Counters.ulFindFailures++;
                if (!m_Thread.Wait(kReopenMs, &m_Counters.ulWaitChecks)) break;
                continue;
            }
            m_Counters.ulOpens++;
            m_Assembler.Reset();
            if (pst_m_Log)
                pst_m_Log->LogInfo(0, 0,
                                   "%s.%s()-[%d] Reopen QRCode OK,pQRCode->m_szEventPath[%s],pQRCode->eventUSB_fd=[%d].",
                                   kClass, "ReadEventDataThread", __LINE__, m_szEventPath, eventUSB_fd.load());
        }
        const int fd = eventUSB_fd;
        pollfd pfd{fd, POLLIN, 0};
        const int p = poll(&pfd, 1, kReadTimeoutMs);
        if (p == 0 || (p < 0 && errno == EINTR)) {
            m_Counters.ulTimeouts++;
            continue;
        }
        const ssize_t rd = p < 0 ? -1 : read(fd, buffer, sizeof buffer);
        if (rd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (rd < 0) {
            const int e = errno;
            m_Counters.ulTransferErrors++;
            if (pst_m_Log)
                pst_m_Log->LogError(0, 0,
                                    "%s.%s()-[%d] read usb fd=%d, rd=[%d],errno=[%d],errstr[%s], will auto reconnect.",
                                    kClass, "ReadEventDataThread", __LINE__, fd, static_cast<int>(rd), e,
                                    std::strerror(e));
            CloseDevice();
            if (!m_Thread.Wait(kReopenMs, &m_Counters.ulWaitChecks)) break;
            continue;
        }
        if (rd < INPUT_EVENT_SIZE) {
            if (pst_m_Log)
                pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] read usb fd=%d, rd=[%d]  < sizeof(struct input_event)[%d]", kClass,
                                   "ReadEventDataThread", __LINE__, fd, static_cast<int>(rd), INPUT_EVENT_SIZE);
            platform::SleepMs(10);
            continue;
        }
        m_Counters.ulTransfers++;
        // Every record of the read counts: a second code read together with the first is kept.
        bool closed = false;
        for (ssize_t off = 0; off + INPUT_EVENT_SIZE <= rd && !closed; off += INPUT_EVENT_SIZE) {
            ST_QR_INPUT_EVENT ev;
            DecodeInputEvent(buffer + off, &ev);
            if (m_Assembler.Feed(ev) == 0) continue;
            ST_QR_CODE_EVENT out;
            while (m_Assembler.Pop(&out)) {
                if (out.emKind == QR_CODE_READY) {
                    Deliver(out.szCode, out.iLength);
                } else if (out.emKind == QR_CODE_DROPPED) {
                    m_Counters.ulDroppedLong++;
                    if (pst_m_Log)
                        pst_m_Log->LogError(0, 0, "%s.%s()-[%d] QR code of %d bytes is longer than %d, dropped.",
                                            kClass, "ReadEventDataThread", __LINE__, out.iLength, QR_CODE_MAX);
                } else {
                    // Enter without a code: the device is closed and opened again on the next pass.
                    CloseDevice();
                    closed = true;
                }
            }
        }
    }
    CloseDevice();
}
