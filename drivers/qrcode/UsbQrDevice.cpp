/*
 * Keeps the supported vendor/product list for all handles and does the USB driver's device work
 * through the handle's transport. usb_qr_find_usb_device tries each listed pair until one opens.
 * usb_qr_read_string then reads one code, building it from 8-byte keyboard reports or from
 * point-of-sale packets by the handle's mode, with transfers, time-outs and errors counted in the
 * handle's counters.
 */
#include "UsbQrDevice.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "LogOper.h"
#include "Platform.h"
#include "UsbQrTransport.h"

// The list runs up to the first pair with a zero id; any slots after these start out zero.
ST_VID_PID_PAIR g_supportedVPs[VID_PID_LIST_SIZE] = {
    {0x1EAB, 0x1310},
    {0x1EAB, 0x1303},
    {0x1EAB, 0x8210},
    {0x1EAB, 0x8203},
};

namespace {
// A single lock guards the list, so adding a pair cannot tear a copy being made for a search.
std::mutex g_supportedMutex;
}

EM_VID_PID_ADD usb_qr_add_supported_pair(const ST_VID_PID_PAIR& pair) {
    std::lock_guard<std::mutex> lock(g_supportedMutex);
    return AddVidPidPair(g_supportedVPs, pair);
}

int usb_qr_supported_pairs(ST_VID_PID_PAIR* pOut) {
    std::lock_guard<std::mutex> lock(g_supportedMutex);
    int n = 0;
    // At most VID_PID_LIST_SIZE - 1 pairs are copied, and copying stops at the first pair with a
    // zero id, so pOut must hold that many.
    while (n < VID_PID_LIST_SIZE - 1 && g_supportedVPs[n].vendorId != 0 && g_supportedVPs[n].productId != 0) {
        pOut[n] = g_supportedVPs[n];
        ++n;
    }
    return n;
}

int usb_qr_open_usb_device(ST_USB_DEV_HANDLE* uh) {
    if (uh == nullptr || uh->transport == nullptr) return -1;
    const int r = uh->transport->Open(uh);
    if (r == 0) {
        // A new connection starts with no code in progress.
        uh->kbd.Reset();
        uh->pos.Reset();
    }
    return r;
}

int usb_qr_find_usb_device(ST_USB_DEV_HANDLE* uh) {
    if (uh == nullptr) return -1;
    ST_VID_PID_PAIR pairs[VID_PID_LIST_SIZE];
    const int n = usb_qr_supported_pairs(pairs);
    uh->counters.ulFindAttempts++;
    int r = -1;
    // Pairs are tried in list order and the first that opens wins, left in uh->vp. If none opens,
    // the last error is returned, or -1 with an empty list; each failure that set errno is logged.
    for (int i = 0; i < n; ++i) {
        uh->vp = pairs[i];
        errno = 0;
        r = usb_qr_open_usb_device(uh);
        if (r == 0) return 0;
        const int e = errno;
        if (e != 0 && uh->pLog)
            uh->pLog->LogError(0, 0, "[%s][%s][%d] openUsbDevice [%4X:%4X] failed: %d, errno %d %s.", __FILE__,
                               __func__, __LINE__, pairs[i].vendorId, pairs[i].productId, r, e, std::strerror(e));
    }
    uh->counters.ulFindFailures++;
    return r;
}

namespace {

void LogTransferError(ST_USB_DEV_HANDLE* uh, int r, int e) {
    if (uh->pLog)
        uh->pLog->LogError(0, 0, "[%s][%s][%d] libusb_interrupt_transfer(%04X:%04X) Error:%d, errno %d %s.",
                           __FILE__, __func__, __LINE__, uh->vp.vendorId, uh->vp.productId, r, e, std::strerror(e));
}

void LogDropped(ST_USB_DEV_HANDLE* uh, int iFullLength) {
    uh->counters.ulDroppedLong++;
    if (uh->pLog)
        uh->pLog->LogError(0, 0, "[%s][%s][%d] QR code of %d bytes is longer than %d, dropped.", __FILE__, __func__,
                           __LINE__, iFullLength, QR_CODE_MAX);
}

// One transfer; 1 with data in *pn (possibly 0 bytes), 0 on a time-out, a negative error.
int TransferOnce(ST_USB_DEV_HANDLE* uh, unsigned char* pBuf, int iSize, int* pn) {
    // errno is cleared so the errno logged on failure belongs to this transfer.
    errno = 0;
    const int r = uh->transport->Transfer(uh, pBuf, iSize, pn, USB_QR_TRANSFER_TIMEOUT_MS);
    if (r == LIBUSB_ERROR_TIMEOUT) {
        uh->counters.ulTimeouts++;
        return 0;
    }
    if (r < 0) {
        LogTransferError(uh, r, errno);
        return r;
    }
    if (*pn == 0)
        uh->counters.ulEmptyTransfers++;
    else
        uh->counters.ulTransfers++;
    return 1;
}

}  // namespace

int ukbw_read_input(ST_USB_DEV_HANDLE* uh, unsigned char* pOut) {
    ST_QR_CODE_EVENT ev;
    for (;;) {
        // Codes already assembled are handed out before any new transfer. A dropped code returns 0
        // and leaves later ones queued for the next call.
        if (uh->kbd.Pop(&ev)) {
            if (ev.emKind == QR_CODE_DROPPED) {
                LogDropped(uh, ev.iLength);
                return 0;
            }
            std::memcpy(pOut, ev.szCode, static_cast<size_t>(ev.iLength));
            pOut[ev.iLength] = 0;
            if (uh->pLog)
                uh->pLog->LogDebug(0, 0, "[%s][%s][%d] Read total time : [%ld] ms.", __FILE__, __func__, __LINE__,
                                   static_cast<long>(ev.ulDurationMs));
            return ev.iLength;
        }
        unsigned char report[8];
        int n = 0;
        const int r = TransferOnce(uh, report, sizeof report, &n);
        if (r <= 0) return r;
        if (n == 0) return 0;  // an empty transfer: read again
        // Each report is fed with the current monotonic time. The loop then either pops a finished
        // code or reads another report, so one call can take many transfers.
        uh->kbd.Feed(report, n, platform::MonotonicMs());
        if (!uh->kbd.HasEvent()) continue;
    }
}

int upos_read_packet(ST_USB_DEV_HANDLE* uh, unsigned char* pOut) {
    for (;;) {
        unsigned char packet[HID_POS_PACKET_SIZE];
        int n = 0;
        const int r = TransferOnce(uh, packet, sizeof packet, &n);
        if (r <= 0) return r;
        const int done = uh->pos.Feed(packet, n);
        switch (done) {
            case QR_POS_MORE:
                continue;
            case QR_POS_DONE:
                std::memcpy(pOut, uh->pos.Code(), static_cast<size_t>(uh->pos.Length()));
                pOut[uh->pos.Length()] = 0;
                return uh->pos.Length();
            case QR_POS_DROPPED:
                LogDropped(uh, uh->pos.FullLength());
                return 0;
            default:
                return done;  // -101, -102, -103
        }
    }
}

int usb_qr_read_string(ST_USB_DEV_HANDLE* uh, unsigned char* pOut) {
    if (uh == nullptr || pOut == nullptr || uh->transport == nullptr) return -1;
    // devclass picks the reader. Any negative result, including a packet that Feed rejects, is
    // counted once as a transfer error.
    const int r = uh->devclass == USB_QR_MODE_KEYBOARD ? ukbw_read_input(uh, pOut) : upos_read_packet(uh, pOut);
    if (r < 0) uh->counters.ulTransferErrors++;
    return r;
}

void usb_qr_release_usb_device(ST_USB_DEV_HANDLE* uh) {
    if (uh == nullptr || uh->transport == nullptr) return;
    uh->transport->Release(uh);
}
