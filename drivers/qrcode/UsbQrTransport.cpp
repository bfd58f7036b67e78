/*
 * Supplies the two transports a USB QR scanner driver reads through, and picks one from
 * AFC_USB_BACKEND. The libusb transport keeps its context, device handle, configuration and
 * endpoints in the caller's ST_USB_DEV_HANDLE, so Open, Transfer, Close and Release all work on
 * that handle, and only Release frees the context. The FIFO transport keeps its own descriptor and
 * claims a path in a process-wide set under a mutex, so each FIFO feeds at most one driver at a
 * time. Both report through libusb error codes, so the reading code above them treats a test FIFO
 * and a real device alike.
 */
#include "UsbQrTransport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogOper.h"
#include "Platform.h"
#include "UsbQrDevice.h"

// ---- libusb ------------------------------------------------------------------------------------

namespace {

// Names the transfer type held in the masked bits of bmAttributes, only for the endpoint log; the
// mask keeps the other attribute bits of isochronous endpoints out of the switch.
const char* TransferTypeText(uint8_t attributes) {
    switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
        case LIBUSB_TRANSFER_TYPE_CONTROL: return "CONTROL";
        case LIBUSB_TRANSFER_TYPE_ISOCHRONOUS: return "ISOCHRONOUS";
        case LIBUSB_TRANSFER_TYPE_BULK: return "BULK";
        case LIBUSB_TRANSFER_TYPE_INTERRUPT: return "INTERRUPT";
        default: return "UNKNOWN";
    }
}

class CLibUsbTransport : public CUsbQrTransport {
public:
    const char* Name() const override { return "libusb"; }

    int Open(ST_USB_DEV_HANDLE* uh) override {
        CLogOper* log = uh->pLog;
        const unsigned vid = uh->vp.vendorId;
        const unsigned pid = uh->vp.productId;
        // The context is created once and kept across reopens; only Release frees it, so a failed
        // device open leaves it in place for the next attempt.
        if (uh->ctx == nullptr) {
            const int r = libusb_init(&uh->ctx);
            if (r < 0) {
                const int e = errno;
                if (log)
                    log->LogFatal(0, 0, "[%s][%s][%d] libusb_init [%4X:%4X] failed: %d, errno %d %s.", __FILE__,
                                  __func__, __LINE__, vid, pid, r, e, std::strerror(e));
                uh->ctx = nullptr;
                return r;
            }
        }
        // Open may be called again on a handle that still holds a device; closing first releases
        // interface 0 and frees the old configuration before these fields are overwritten.
        if (uh->devh != nullptr) {
            if (log) log->LogDebug(0, 0, "[%s][%s][%d] will close last opened devh.", __FILE__, __func__, __LINE__);
            Close(uh);
        }
        // Opens the first attached device that matches the pair; -1 when none is present, so the
        // caller can go on to another pair.
        libusb_device_handle* devh = libusb_open_device_with_vid_pid(uh->ctx, uh->vp.vendorId, uh->vp.productId);
        if (devh == nullptr) return -1;
        // A device bound to a kernel driver must be detached before interface 0 can be claimed;
        // the detach result is only logged, and a failure then shows up as the claim's error.
        if (libusb_kernel_driver_active(devh, 0) == 1) {
            if (log)
                log->LogDebug(0, 0, "[%s][%s][%d] libusb_kernel_driver_active [%4X:%4X] will detach from kernel.",
                              __FILE__, __func__, __LINE__, vid, pid);
            const int r = libusb_detach_kernel_driver(devh, 0);
            if (log)
                log->LogDebug(0, 0, "[%s][%s][%d] libusb_detach_kernel_driver [%4X:%4X] result %d.", __FILE__,
                              __func__, __LINE__, vid, pid, r);
        }
        int r = libusb_claim_interface(devh, 0);
        if (r < 0) {
            const int e = errno;
            if (log)
                log->LogError(0, 0, "[%s][%s][%d] libusb_claim_interface [%4X:%4X] %d, errno %d %s.", __FILE__,
                              __func__, __LINE__, vid, pid, r, e, std::strerror(e));
            libusb_close(devh);
            return r;
        }
        // libusb_get_device adds no reference, so Close only forgets dev. The configuration
        // descriptor is allocated by libusb and is freed by Close once it is stored in uh->cfg;
        // each failure path below gives back what was taken so far, in reverse order.
        libusb_device* dev = libusb_get_device(devh);
        libusb_device_descriptor desc;
        libusb_config_descriptor* cfg = nullptr;
        r = libusb_get_device_descriptor(dev, &desc);
        if (r == 0) r = libusb_get_active_config_descriptor(dev, &cfg);
        if (r < 0 || cfg == nullptr) {
            libusb_release_interface(devh, 0);
            libusb_close(devh);
            return r < 0 ? r : -1;
        }
        const libusb_endpoint_descriptor* epIn = nullptr;
        const libusb_endpoint_descriptor* epOut = nullptr;
        const libusb_interface_descriptor* alt = nullptr;
        // Only the first alternate setting of interface 0, the interface just claimed, is
        // examined.
        if (cfg->bNumInterfaces > 0 && cfg->interface[0].num_altsetting > 0) alt = &cfg->interface[0].altsetting[0];
        if (alt != nullptr) {
            for (int i = 0; i < alt->bNumEndpoints; ++i) {
                const libusb_endpoint_descriptor* ep = &alt->endpoint[i];
                // Bit 7 of the endpoint address is the direction and is set for IN; when several
                // endpoints share a direction, the last one listed is kept.
                const bool in = (ep->bEndpointAddress & 0x80) != 0;
                if (in)
                    epIn = ep;
                else
                    epOut = ep;
                if (log)
                    log->LogDebug(0, 0, "[%s][%s][%d] EndPoint [i].bEndpointAddress = [%02X], %s, trans_type = [%02X], %s.",
                                  __FILE__, __func__, __LINE__, ep->bEndpointAddress, in ? "IN" : "OUT",
                                  ep->bmAttributes & LIBUSB_TRANSFER_TYPE_MASK, TransferTypeText(ep->bmAttributes));
            }
        }
        // Without an IN endpoint there is nothing to read, so the open is undone and -1 returned.
        if (epIn == nullptr) {
            libusb_free_config_descriptor(cfg);
            libusb_release_interface(devh, 0);
            libusb_close(devh);
            return -1;
        }
        // HID interface protocol 1 is the boot keyboard, whose codes arrive as key reports; any
        // other interface is read as point-of-sale packets.
        const bool keyboard = alt->bInterfaceClass == LIBUSB_CLASS_HID && alt->bInterfaceProtocol == 1;
        uh->devclass = keyboard ? USB_QR_MODE_KEYBOARD : USB_QR_MODE_POS;
        if (log)
            log->LogDebug(0, 0, "[%s][%s][%d] bInterfaceClass = [%d],  bInterfaceProtocol = [%d], uh->devclass = [%02X].",
                          __FILE__, __func__, __LINE__, alt->bInterfaceClass, alt->bInterfaceProtocol, uh->devclass);
        // epInput and epOutput point into cfg, so they stay valid only as long as uh->cfg is held.
        uh->devh = devh;
        uh->dev = dev;
        uh->cfg = cfg;
        uh->epInput = epIn;
        uh->epOutput = epOut;
        return 0;
    }

    int Transfer(ST_USB_DEV_HANDLE* uh, unsigned char* pData, int iLength, int* piTransferred,
                 unsigned int uiTimeoutMs) override {
        *piTransferred = 0;
        // A handle with no open device gives LIBUSB_ERROR_NO_DEVICE, as an unplugged scanner
        // would.
        if (uh->devh == nullptr || uh->epInput == nullptr) return LIBUSB_ERROR_NO_DEVICE;
        const int r = libusb_interrupt_transfer(uh->devh, uh->epInput->bEndpointAddress, pData, iLength,
                                                piTransferred, uiTimeoutMs);
        // A time-out may still have moved part of a report: hand that on.
        if (r == LIBUSB_ERROR_TIMEOUT && *piTransferred > 0) return 0;
        return r;
    }

    // The fields are cleared even when nothing was open, so a second Close does nothing.
    void Close(ST_USB_DEV_HANDLE* uh) override {
        if (uh->devh != nullptr) {
            libusb_release_interface(uh->devh, 0);
            libusb_close(uh->devh);
        }
        if (uh->cfg != nullptr) libusb_free_config_descriptor(uh->cfg);
        uh->devh = nullptr;
        uh->dev = nullptr;
        uh->cfg = nullptr;
        uh->epInput = nullptr;
        uh->epOutput = nullptr;
    }

    void Release(ST_USB_DEV_HANDLE* uh) override {
        Close(uh);
        // The context is freed last, after the device handle opened from it has been closed.
        if (uh->ctx != nullptr) libusb_exit(uh->ctx);
        uh->ctx = nullptr;
    }
};

// ---- FIFO --------------------------------------------------------------------------------------

std::mutex g_fifoMutex;
std::set<std::string> g_fifoClaimed;  // FIFO scanners held by a driver, like a claimed interface

// Reads exactly n bytes, waiting at most timeoutMs of real time for the rest. 0, -1 on an error or
// time-out, -2 at end of file.
int ReadExact(int fd, unsigned char* p, size_t n, int timeoutMs) {
    // The deadline is fixed once on the monotonic clock, so partial reads and interrupted polls do
    // not stretch the total wait: with timeoutMs 1000 and a first chunk after 600 ms, the rest
    // gets about 400 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = read(fd, p + done, n - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        // read returning 0 on a FIFO means no writer holds it open any more.
        if (r == 0) return -2;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd pfd{fd, POLLIN, 0};
        // The poll result is not checked: the loop reads again and the deadline decides when to
        // give up.
        poll(&pfd, 1, static_cast<int>(left.count()));
    }
    return 0;
}

class CFifoUsbTransport : public CUsbQrTransport {
public:
    explicit CFifoUsbTransport(const std::vector<ST_USB_FIFO_DEVICE>& devices) : m_devices(devices) {}
    // The destructor gives up a claimed FIFO so that another driver can take the path.
    ~CFifoUsbTransport() override { CloseFifo(); }

    const char* Name() const override { return "fifo"; }

    int Open(ST_USB_DEV_HANDLE* uh) override {
        // An earlier claim is dropped first, so a reopen may land on a different free FIFO.
        CloseFifo();
        int result = -1;
        for (const ST_USB_FIFO_DEVICE& device : m_devices) {
            // The lock is held from the claim check to the insert, so two drivers of the process
            // cannot take the same path; it is released at the end of each iteration, including on
            // break.
            std::lock_guard<std::mutex> lock(g_fifoMutex);
            if (g_fifoClaimed.count(device.strPath) != 0) continue;
            struct stat st;
            if (stat(device.strPath.c_str(), &st) != 0) continue;
            if (!S_ISFIFO(st.st_mode)) {
                errno = ENODEV;
                continue;
            }
            // O_NONBLOCK lets the open succeed before any writer appears and keeps reads from
            // blocking, so Transfer can keep to its time-out.
            const int fd = open(device.strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            g_fifoClaimed.insert(device.strPath);
            m_fd = fd;
            m_strClaimed = device.strPath;
            // The read mode comes from the fifo:kbd or fifo:pos prefix rather than from USB
            // descriptors.
            uh->devclass = device.devclass;
            // Which scanner holds which FIFO is first come, first served: the log tells.
            if (uh->pLog != nullptr)
                uh->pLog->LogInfo(0, 0, "[%s][%s][%d] FIFO scanner [%s] claimed.", __FILE__, __func__, __LINE__,
                                  device.strPath.c_str());
            result = 0;
            break;
        }
        return result;
    }

    int Transfer(ST_USB_DEV_HANDLE*, unsigned char* pData, int iLength, int* piTransferred,
                 unsigned int uiTimeoutMs) override {
        *piTransferred = 0;
        if (m_fd < 0) return LIBUSB_ERROR_NO_DEVICE;
        pollfd pfd{m_fd, POLLIN, 0};
        // Waits at most uiTimeoutMs for the first byte; a signal counts as a time-out, so the
        // reader simply tries again.
        const int p = poll(&pfd, 1, static_cast<int>(uiTimeoutMs));
        if (p == 0 || (p < 0 && errno == EINTR)) return LIBUSB_ERROR_TIMEOUT;
        if (p < 0) return LIBUSB_ERROR_IO;
        unsigned char header[2];
        // Only one byte is read here, so finding nothing after all is reported as a time-out
        // without splitting a header.
        const ssize_t r = read(m_fd, header, 1);
        if (r == 0) return LIBUSB_ERROR_NO_DEVICE;  // every writer has gone: unplugged
        if (r < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? LIBUSB_ERROR_TIMEOUT
                                                                                       : LIBUSB_ERROR_IO;
        // Once a record has started, the other header byte and the body get kRecordTimeoutMs each,
        // so a writer that sends in pieces is not cut off mid-record.
        int e = ReadExact(m_fd, header + 1, 1, kRecordTimeoutMs);
        if (e != 0) return e == -2 ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_IO;
        // Little-endian length: header bytes 0x10 0x01 give 0x0110 = 272; the largest, 0xFFFF,
        // still fits m_record.
        const size_t length = static_cast<size_t>(header[0]) | (static_cast<size_t>(header[1]) << 8);
        e = ReadExact(m_fd, m_record, length, kRecordTimeoutMs);
        if (e != 0) return e == -2 ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_IO;
        // The check comes after the whole record was read, so an over-long record is consumed and
        // the next Transfer starts on a record boundary.
        if (iLength < 0 || length > static_cast<size_t>(iLength)) return LIBUSB_ERROR_OVERFLOW;
        if (length > 0) std::memcpy(pData, m_record, length);
        *piTransferred = static_cast<int>(length);
        return 0;
    }

    void Close(ST_USB_DEV_HANDLE*) override { CloseFifo(); }
    void Release(ST_USB_DEV_HANDLE*) override { CloseFifo(); }

private:
    static const int kRecordTimeoutMs = 1000;  // for the rest of a record once its first byte came

    void CloseFifo() {
        if (m_fd < 0) return;
        close(m_fd);
        m_fd = -1;
        std::lock_guard<std::mutex> lock(g_fifoMutex);
        g_fifoClaimed.erase(m_strClaimed);
        m_strClaimed.clear();
    }

    std::vector<ST_USB_FIFO_DEVICE> m_devices;
    int m_fd = -1;
    std::string m_strClaimed;
    // Holds a whole record, as long as a 16-bit length allows, before it is checked against the
    // caller's buffer.
    unsigned char m_record[65535];
};

}  // namespace

// Splits the text at commas and keeps each fifo:kbd:PATH or fifo:pos:PATH entry; a prefix with no
// path, or any other entry, goes to *pstrBad. For "fifo:kbd:a,fifo:usb:b" one keyboard device is
// kept, *pstrBad becomes "fifo:usb:b" and 1 is returned.
int ParseUsbBackend(const char* pszText, std::vector<ST_USB_FIFO_DEVICE>* pDevices, std::string* pstrBad) {
    pDevices->clear();
    pstrBad->clear();
    const std::string text = pszText != nullptr ? pszText : "";
    if (text.empty() || text == "libusb") return 0;
    size_t start = 0;
    // The <= lets the text after the last comma be read as an entry; start then passes the end and
    // the loop stops.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string entry = text.substr(start, comma - start);
        ST_USB_FIFO_DEVICE device;
        bool good = false;
        // An entry shorter than nine characters is compared only as far as it goes, so it does not
        // match.
        if (entry.compare(0, 9, "fifo:kbd:") == 0) {
            device.devclass = USB_QR_MODE_KEYBOARD;
            good = true;
        } else if (entry.compare(0, 9, "fifo:pos:") == 0) {
            device.devclass = USB_QR_MODE_POS;
            good = true;
        }
        if (good && entry.size() > 9) {
            device.strPath = platform::DataPath(entry.substr(9));
            pDevices->push_back(device);
        } else {
            if (!pstrBad->empty()) *pstrBad += ",";
            *pstrBad += entry;
        }
        start = comma + 1;
    }
    return pDevices->empty() ? -1 : 1;
}

// The returned object belongs to the caller.
CUsbQrTransport* CreateLibUsbTransport() { return new CLibUsbTransport(); }

CUsbQrTransport* CreateFifoUsbTransport(const std::vector<ST_USB_FIFO_DEVICE>& devices) {
    return new CFifoUsbTransport(devices);
}

CUsbQrTransport* CreateUsbQrTransport(CLogOper* pLog) {
    // getenv gives null when the variable is unset; ParseUsbBackend treats that like an empty
    // text.
    const char* text = std::getenv("AFC_USB_BACKEND");
    std::vector<ST_USB_FIFO_DEVICE> devices;
    std::string bad;
    const int kind = ParseUsbBackend(text, &devices, &bad);
    // bad can only be non-empty when text was non-null, so the %s always receives a real string.
    if (!bad.empty() && pLog)
        pLog->LogError(0, 0, "[%s][%s][%d] AFC_USB_BACKEND [%s]: entries not understood [%s].", __FILE__, __func__,
                       __LINE__, text, bad.c_str());
    // Both libusb (0) and an unusable text (-1) lead to libusb; only a parsed FIFO list gives the
    // FIFO transport.
    if (kind != 1) return CreateLibUsbTransport();
    if (pLog)
        pLog->LogInfo(0, 0, "[%s][%s][%d] USB scanners read from FIFO [%s].", __FILE__, __func__, __LINE__, text);
    return CreateFifoUsbTransport(devices);
}
