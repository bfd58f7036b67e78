#include "QRCodeUsbPosImpl.h"

#include <cerrno>
#include <cstring>

#include "LogOper.h"
#include "Platform.h"

QV_REGISTER_CLASS(CQRCodeVurFactory, CQRCodeUsbPosImpl, "CQRCodeUsbPosImpl");

namespace {
const char* const kClass = "CQRCodeUsbPosImpl";
const uint64_t kRetryMs = 5000;      // no scanner found
const uint64_t kReconnectMs = 1000;  // after a transfer error
}  // namespace

CQRCodeUsbPosImpl::CQRCodeUsbPosImpl(CLogOper* pLog)
    : CQRCodeVur(pLog),
      mCallbackFunc(nullptr),
      m_pCallbackObject(nullptr),
      eventUSB_fd(-1),
      m_bWorkBeginFlag(false),
      ReadCommId() {
    std::memset(m_szEventPath, 0, sizeof m_szEventPath);
    m_Handle.pLog = pLog;
}

CQRCodeUsbPosImpl::~CQRCodeUsbPosImpl() { StopThread(); }

void CQRCodeUsbPosImpl::StopThread() {
    m_Thread.Stop();
    // The thread closes the device on its way out; without a thread there is nothing open.
}

int CQRCodeUsbPosImpl::OpenQRCode(char* pszEventPath, int, int, int, char) {
    char szPath[sizeof m_szEventPath];
    std::memset(szPath, 0, sizeof szPath);
    if (pszEventPath != nullptr) std::strncpy(szPath, pszEventPath, sizeof szPath - 1);
    // The reading thread logs the path: it is kept only while no thread runs.
    if (!m_Thread.Started()) std::memcpy(m_szEventPath, szPath, sizeof m_szEventPath);
    if (szPath[0] != '\0') {
        ST_VID_PID_PAIR pair{0, 0};
        const EM_VID_PID_PARSE parsed = ParseVidPid(szPath, &pair);
        if (parsed == VID_PID_NO_COLON) {
            if (pst_m_Log)
                pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] Open Usb pos device,  path [%s], not a valid VID:PID format. ignored.",
                                   kClass, __func__, __LINE__, szPath);
        } else if (parsed == VID_PID_INVALID) {
            if (pst_m_Log)
                pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] Open Usb pos device, path [%s], invalid VID:PID = [%4X:%4X]. ignored.",
                                   kClass, __func__, __LINE__, szPath, pair.vendorId, pair.productId);
        } else {
            if (pst_m_Log)
                pst_m_Log->LogInfo(0, 0,
                                   "%s.%s()-[%d] Open Usb pos device, path [%s], VID:PID = [%4X:%4X], Will Save to pairs list.",
                                   kClass, __func__, __LINE__, szPath, pair.vendorId, pair.productId);
            if (usb_qr_add_supported_pair(pair) == VID_PID_LIST_FULL && pst_m_Log)
                pst_m_Log->LogError(0, 0, "%s.%s()-[%d] supported VID:PID list is full (%d pairs), [%4X:%4X] not added.",
                                    kClass, __func__, __LINE__, VID_PID_LIST_SIZE - 1, pair.vendorId, pair.productId);
        }
    }
    if (m_Thread.Started()) {
        if (pst_m_Log)
            pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] reading thread already runs.", kClass, __func__, __LINE__);
        return 0;
    }
    m_pTransport.reset(CreateUsbQrTransport(pst_m_Log));
    m_Handle.transport = m_pTransport.get();
    if (m_Thread.Start(&CQRCodeUsbPosImpl::ReadEventDataThread, this, &ReadCommId) != 0) {
        if (pst_m_Log)
            pst_m_Log->LogError(0, 0, "%s.%s()-[%d] 创建USB二维码设备监听线程失败!", kClass, __func__, __LINE__);
        return -1000;
    }
    return 0;
}

int CQRCodeUsbPosImpl::CloseQRCode() { return 0; }

int CQRCodeUsbPosImpl::StartWork() {
    m_bWorkBeginFlag = true;
    if (pst_m_Log) pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 二维码设备开始工作!", kClass, __func__, __LINE__);
    return 0;
}

int CQRCodeUsbPosImpl::StopWork() {
    m_bWorkBeginFlag = false;
    if (pst_m_Log) pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 二维码设备停止工作!", kClass, __func__, __LINE__);
    return 0;
}

void CQRCodeUsbPosImpl::CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*)) {
    std::lock_guard<std::mutex> lock(m_CallbackMutex);
    m_pCallbackObject = pCallbackObject;
    mCallbackFunc = callbackfunc;
}

void CQRCodeUsbPosImpl::ExecBackFunc(char* pszCode) {
    void (*func)(void*, char*) = nullptr;
    void* object = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_CallbackMutex);
        func = mCallbackFunc;
        object = m_pCallbackObject;
    }
    if (func != nullptr) func(object, pszCode);
}

void* CQRCodeUsbPosImpl::ReadEventDataThread(void* pArg) {
    static_cast<CQRCodeUsbPosImpl*>(pArg)->ReadLoop();
    return nullptr;
}

void CQRCodeUsbPosImpl::LogCounters(const char* pszWhen) {
    if (pst_m_Log == nullptr) return;
    const ST_QR_LINK_COUNTERS& c = m_Handle.counters;
    pst_m_Log->LogInfo(0, 0,
                       "%s.%s()-[%d] %s: find %llu (failed %llu), opens %llu, transfers %llu, empty %llu, timeouts %llu, "
                       "errors %llu, codes %llu, delivered %llu, too long %llu.",
                       kClass, __func__, __LINE__, pszWhen, static_cast<unsigned long long>(c.ulFindAttempts.load()),
                       static_cast<unsigned long long>(c.ulFindFailures.load()),
                       static_cast<unsigned long long>(c.ulOpens.load()),
                       static_cast<unsigned long long>(c.ulTransfers.load()),
                       static_cast<unsigned long long>(c.ulEmptyTransfers.load()),
                       static_cast<unsigned long long>(c.ulTimeouts.load()),
                       static_cast<unsigned long long>(c.ulTransferErrors.load()),
                       static_cast<unsigned long long>(c.ulCodes.load()),
                       static_cast<unsigned long long>(c.ulDelivered.load()),
                       static_cast<unsigned long long>(c.ulDroppedLong.load()));
}

void CQRCodeUsbPosImpl::ReadLoop() {
    eventUSB_fd = -1;
    if (pst_m_Log)
        pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d]ReadEventDataThread, Will connect USB device.", kClass,
                           "ReadEventDataThread", __LINE__);
    while (!m_Thread.StopRequested()) {
        if (eventUSB_fd < 0) {
            if (usb_qr_find_usb_device(&m_Handle) != 0) {
                if (!m_Thread.Wait(kRetryMs, &m_Handle.counters.ulWaitChecks)) break;
                continue;
            }
            eventUSB_fd = 0;
            m_Handle.counters.ulOpens++;
            if (pst_m_Log)
                pst_m_Log->LogInfo(0, 0,
                                   "%s.%s()-[%d] Reopen QRCode OK,pQRCode->m_szEventPath[%s],pQRCode->eventUSB_fd=[%d].",
                                   kClass, "ReadEventDataThread", __LINE__, m_szEventPath, eventUSB_fd.load());
        }
        unsigned char code[QR_CODE_BUFFER];
        std::memset(code, 0, sizeof code);
        errno = 0;
        const int rd = usb_qr_read_string(&m_Handle, code);
        if (rd < 0) {
            const int e = errno;
            if (pst_m_Log)
                pst_m_Log->LogError(0, 0,
                                    "%s.%s()-[%d] read usb fd=%d, rd=[%d],errno=[%d],errstr[%s], will auto reconnect.",
                                    kClass, "ReadEventDataThread", __LINE__, eventUSB_fd.load(), rd, e, std::strerror(e));
            eventUSB_fd = -1;
            LogCounters("reconnect");
            if (!m_Thread.Wait(kReconnectMs, &m_Handle.counters.ulWaitChecks)) break;
            continue;
        }
        if (rd == 0) {
            platform::SleepUs(1);
            continue;
        }
        const int length = TrimCodeEnd(code, rd);
        code[length] = 0;
        m_Handle.counters.ulCodes++;
        if (pst_m_Log)
            pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d] 扫描到二维码信息length:[%d] - [%s]!", kClass, "ReadEventDataThread",
                               __LINE__, length, reinterpret_cast<char*>(code));
        if (m_bWorkBeginFlag) {
            bool registered = false;
            {
                std::lock_guard<std::mutex> lock(m_CallbackMutex);
                registered = m_pCallbackObject != nullptr;
            }
            if (registered) {
                if (pst_m_Log)
                    pst_m_Log->LogDebug(0, 0, "%s.%s()-[%d] 调用回调函数!", kClass, "ReadEventDataThread", __LINE__);
                ExecBackFunc(reinterpret_cast<char*>(code));
                m_Handle.counters.ulDelivered++;
            } else if (pst_m_Log) {
                pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] 未设置回调函数，不做处理!", kClass, "ReadEventDataThread",
                                   __LINE__);
            }
        }
        platform::SleepMs(10);
    }
    usb_qr_release_usb_device(&m_Handle);
    eventUSB_fd = -1;
    LogCounters("stopped");
}
