/*
 * Drives a USB scanner found by vendor and product id. OpenQRCode may add a pair parsed from the
 * path to the shared supported list, makes the transport and starts the base's reading thread. The
 * thread then calls Connect to find a device, ReadOnce to read one code, Disconnect after a read
 * error and OnThreadEnd on its way out. Here eventUSB_fd holds no descriptor: 0 marks connected
 * and -1 not connected.
 */
#include "QRCodeUsbPosImpl.h"

#include <cerrno>
#include <cstring>

#include "LogOper.h"
#include "Platform.h"

QV_REGISTER_CLASS(CQRCodeVurFactory, CQRCodeUsbPosImpl, "CQRCodeUsbPosImpl");

namespace {
const char* const kClass = "CQRCodeUsbPosImpl";
const uint64_t kRetryMs = 5000;  // no scanner found
}  // namespace

// The counters live in m_Handle, so the device functions and the base's Counters() update and read
// the same values.
CQRCodeUsbPosImpl::CQRCodeUsbPosImpl(CLogOper* pLog)
    : CQRCodeUsbBase(pLog, kClass, kRetryMs, true) {
    UseCounters(&m_Handle.counters);
    m_Handle.pLog = pLog;
}

// The thread closes the device on its way out; without a thread there is nothing open.
CQRCodeUsbPosImpl::~CQRCodeUsbPosImpl() { StopThread(); }

int CQRCodeUsbPosImpl::OpenQRCode(char* pszEventPath, int, int, int, char) {
    // The path is copied, cut to 127 characters and ended with NUL; a null path gives an empty
    // one.
    char szPath[sizeof m_szEventPath];
    std::memset(szPath, 0, sizeof szPath);
    if (pszEventPath != nullptr) std::strncpy(szPath, pszEventPath, sizeof szPath - 1);
    // The reading thread logs the path: it is kept only while no thread runs.
    if (!m_Thread.Started()) KeepPath(szPath);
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
    // The pair is added before this check, so a second call while the thread runs still extends
    // the list that its next Connect searches.
    if (AlreadyReading()) return 0;
    // The transport is set in m_Handle before the thread starts, because each open, read and
    // release of the device goes through it.
    m_pTransport.reset(CreateUsbQrTransport(pst_m_Log));
    m_Handle.transport = m_pTransport.get();
    return StartReading();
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

void CQRCodeUsbPosImpl::OnThreadStart() {
    eventUSB_fd = -1;
    if (pst_m_Log)
        pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d]ReadEventDataThread, Will connect USB device.", kClass,
                           "ReadEventDataThread", __LINE__);
}

bool CQRCodeUsbPosImpl::Connect() {
    if (usb_qr_find_usb_device(&m_Handle) != 0) return false;
    eventUSB_fd = 0;
    m_Handle.counters.ulOpens++;
    return true;
}

int CQRCodeUsbPosImpl::ReadOnce(int* pErrno) {
    unsigned char code[QR_CODE_BUFFER];
    std::memset(code, 0, sizeof code);
    // errno is cleared so that, after a failure, *pErrno holds what this read set, or 0.
    errno = 0;
    const int rd = usb_qr_read_string(&m_Handle, code);
    if (rd < 0) {
        *pErrno = errno;
        return rd;
    }
    // 0 covers a time-out, an empty transfer or a dropped code; the 1 µs sleep only yields before
    // the next read.
    if (rd == 0) {
        platform::SleepUs(1);
        return 0;
    }
    const int length = TrimCodeEnd(code, rd);
    code[length] = 0;
    Deliver(reinterpret_cast<char*>(code), length);
    platform::SleepMs(10);
    return rd;
}

void CQRCodeUsbPosImpl::Disconnect() {
    // The device is not released here, only marked as not connected, so the thread's next pass
    // calls Connect, which searches the supported list again.
    eventUSB_fd = -1;
    LogCounters("reconnect");
}

void CQRCodeUsbPosImpl::OnThreadEnd() {
    // The device is released through the transport only when the thread ends.
    usb_qr_release_usb_device(&m_Handle);
    eventUSB_fd = -1;
    LogCounters("stopped");
}
