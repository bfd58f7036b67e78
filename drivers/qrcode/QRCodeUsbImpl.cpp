/*
 * Reads a scanner that the system sees as a keyboard, through its input event device. OpenQRCode
 * opens the device once and starts the base's reading thread. The thread then calls Connect to
 * reopen the device after a loss, ReadOnce to poll, read and turn key records into codes, and
 * Disconnect or OnThreadEnd to close it. The atomic eventUSB_fd, shared with the base, holds the
 * open descriptor or -1.
 */
#include "QRCodeUsbImpl.h"

#include <cerrno>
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

CQRCodeUsbImpl::CQRCodeUsbImpl(CLogOper* pLog) : CQRCodeUsbBase(pLog, kClass, kReopenMs, false) {
    UseCounters(&m_Counters);
}

CQRCodeUsbImpl::~CQRCodeUsbImpl() { StopThread(); }

// The base stops and joins the thread first, so the descriptor is never closed under a running
// poll or read. CloseDevice then also closes a device that OpenQRCode opened without a thread.
void CQRCodeUsbImpl::StopThread() {
    CQRCodeUsbBase::StopThread();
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

// A failed first open is counted and logged, but the thread still starts and its Connect keeps
// retrying. The result returned is StartReading's, not the open's.
int CQRCodeUsbImpl::OpenQRCode(char* pszEventPath, int, int, int, char) {
    if (AlreadyReading()) return 0;
    KeepPath(pszEventPath);
    m_Counters.ulFindAttempts++;
    if (OpenDevice() < 0) {
        m_Counters.ulFindFailures++;
        if (pst_m_Log) pst_m_Log->LogError(0, 0, "%s.%s()-[%d] Open USB QR Device failed", kClass, __func__, __LINE__);
    } else {
        m_Counters.ulOpens++;
    }
    if (pst_m_Log)
        pst_m_Log->LogInfo(0, 0, "%s.%s()-[%d] 打开USB二维码设备, Event路径:%s", kClass, __func__, __LINE__, m_szEventPath);
    return StartReading();
}

bool CQRCodeUsbImpl::Connect() {
    m_Counters.ulFindAttempts++;
    if (OpenDevice() < 0) {
        m_Counters.ulFindFailures++;
        return false;
    }
    m_Counters.ulOpens++;
    m_Assembler.Reset();
    return true;
}

void CQRCodeUsbImpl::Disconnect() { CloseDevice(); }

void CQRCodeUsbImpl::OnThreadEnd() { CloseDevice(); }

int CQRCodeUsbImpl::ReadOnce(int* pErrno) {
    unsigned char buffer[kReadSize];
    const int fd = eventUSB_fd;
    pollfd pfd{fd, POLLIN, 0};
    // The 200 ms limit brings ReadOnce back regularly so the thread can see a stop. An interrupted
    // poll counts as a time-out.
    const int p = poll(&pfd, 1, kReadTimeoutMs);
    if (p == 0 || (p < 0 && errno == EINTR)) {
        m_Counters.ulTimeouts++;
        return 0;
    }
    const ssize_t rd = p < 0 ? -1 : read(fd, buffer, sizeof buffer);
    if (rd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (rd < 0) {
        *pErrno = errno;
        m_Counters.ulTransferErrors++;
        return -1;
    }
    // Fewer bytes than one record, end of file included, decode nothing. The 10 ms pause keeps the
    // loop from spinning.
    if (rd < INPUT_EVENT_SIZE) {
        if (pst_m_Log)
            pst_m_Log->LogWarn(0, 0, "%s.%s()-[%d] read usb fd=%d, rd=[%d]  < sizeof(struct input_event)[%d]", kClass,
                               "ReadEventDataThread", __LINE__, fd, static_cast<int>(rd), INPUT_EVENT_SIZE);
        platform::SleepMs(10);
        return 0;
    }
    m_Counters.ulTransfers++;
    // Every record of the read counts: a second code read together with the first is kept.
    bool closed = false;
    // Only whole records are decoded: with 16-byte records, rd = 40 gives records at offsets 0 and
    // 16 and leaves the last 8 bytes undecoded.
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
                    pst_m_Log->LogError(0, 0, "%s.%s()-[%d] QR code of %d bytes is longer than %d, dropped.", kClass,
                                        "ReadEventDataThread", __LINE__, out.iLength, QR_CODE_MAX);
            } else {
                // Enter without a code: the device is closed and opened again on the next pass.
                CloseDevice();
                // Later records of this read are left undecoded. With eventUSB_fd at -1 the base
                // sees no connection and calls Connect again.
                closed = true;
            }
        }
    }
    return static_cast<int>(rd);
}
