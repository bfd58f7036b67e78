// How the bytes of a USB QR scanner reach its driver: libusb on the device; for tests and the demo
// a FIFO that carries the scanner's transfers as length-prefixed records. The environment variable
// AFC_USB_BACKEND chooses, when a driver is opened:
//
//   unset, "" or "libusb"                 libusb 1.0
//   fifo:kbd:PATH                         a scanner in keyboard mode, its transfers from the FIFO PATH
//   fifo:pos:PATH                         a scanner in point-of-sale mode
//   fifo:kbd:P1,fifo:pos:P2               several scanners; each driver claims the first free one
//
// A FIFO record is one transfer, exactly as the scanner would send it over USB:
//
//   +--------+--------+---------------------+
//   | len lo | len hi | len bytes of data   |      len 0 is an empty transfer
//   +--------+--------+---------------------+
//
// A record longer than the transfer asked for is consumed and reported as LIBUSB_ERROR_OVERFLOW;
// the last writer closing the FIFO is the scanner unplugged (LIBUSB_ERROR_NO_DEVICE). PATH goes
// through platform::DataPath, so "/data/Afc/..." lies under the data root.
//
//   CUsbQrTransport* t = CreateUsbQrTransport(&log);   // owned by the caller
#pragma once

#include <string>
#include <vector>

struct ST_USB_DEV_HANDLE;
class CLogOper;

class CUsbQrTransport {
public:
    virtual ~CUsbQrTransport() {}
    virtual const char* Name() const = 0;
    // Opens and claims the device of uh->vp and sets uh->devclass. 0, a negative libusb code or -1.
    // A device the handle still holds is closed first.
    virtual int Open(ST_USB_DEV_HANDLE* uh) = 0;
    // One interrupt IN transfer of at most iLength bytes, waiting at most uiTimeoutMs. 0 with the
    // size in *piTransferred, LIBUSB_ERROR_TIMEOUT, or another negative libusb code.
    virtual int Transfer(ST_USB_DEV_HANDLE* uh, unsigned char* pData, int iLength, int* piTransferred,
                         unsigned int uiTimeoutMs) = 0;
    // Releases and closes the device the handle holds (nothing when none).
    virtual void Close(ST_USB_DEV_HANDLE* uh) = 0;
    // Close, then free what the handle keeps between opens (the libusb context).
    virtual void Release(ST_USB_DEV_HANDLE* uh) = 0;
};

struct ST_USB_FIFO_DEVICE {
    std::string strPath;
    unsigned char devclass;
};

// Reads the backend text. 0: libusb (unset, empty or "libusb"). 1: at least one FIFO device, in
// *pDevices. -1: nothing usable. Entries that cannot be read are listed in *pstrBad in every case.
int ParseUsbBackend(const char* pszText, std::vector<ST_USB_FIFO_DEVICE>* pDevices, std::string* pstrBad);

// The transport AFC_USB_BACKEND chooses (libusb when it is unset or unreadable, which is logged).
CUsbQrTransport* CreateUsbQrTransport(CLogOper* pLog);
CUsbQrTransport* CreateLibUsbTransport();
CUsbQrTransport* CreateFifoUsbTransport(const std::vector<ST_USB_FIFO_DEVICE>& devices);
