// One USB QR scanner: the device handle, the supported vendor/product list and the routines that
// find the scanner, open it and read one code from it. The bytes move through a transport
// (UsbQrTransport.h): libusb on the device, length-prefixed records from a FIFO in tests and the demo.
//
//   ST_USB_DEV_HANDLE uh;
//   uh.transport = CreateUsbQrTransport(&log);
//   uh.pLog = &log;
//   if (usb_qr_find_usb_device(&uh) == 0) {
//       unsigned char code[QR_CODE_BUFFER] = {0};
//       int n = usb_qr_read_string(&uh, code);   // > 0 a code, 0 nothing yet, < 0 transfer error
//   }
//   usb_qr_release_usb_device(&uh);
#pragma once

#include <cstdint>

#include <libusb.h>

#include "QRCodeDecoder.h"
#include "QRCodeThread.h"

class CLogOper;
class CUsbQrTransport;

// Read modes of a scanner (`devclass`).
const unsigned char USB_QR_MODE_KEYBOARD = 0x31;
const unsigned char USB_QR_MODE_POS = 0;

// A transfer waits at most this long, so that the reading thread can notice a stop request. A
// time-out is not an error: a code in progress is kept and reading goes on.
const unsigned int USB_QR_TRANSFER_TIMEOUT_MS = 200;

struct ST_USB_DEV_HANDLE {
    ST_VID_PID_PAIR vp{0, 0};
    unsigned char devclass = USB_QR_MODE_POS;
    libusb_context* ctx = nullptr;
    libusb_device_handle* devh = nullptr;
    libusb_device* dev = nullptr;
    libusb_config_descriptor* cfg = nullptr;
    const libusb_endpoint_descriptor* epInput = nullptr;
    const libusb_endpoint_descriptor* epOutput = nullptr;

    CUsbQrTransport* transport = nullptr;  // not owned
    CLogOper* pLog = nullptr;               // the driver's logger
    CHidKbdCodeAssembler kbd;               // keyboard code in progress
    CHidPosCodeAssembler pos;               // point-of-sale code in progress
    ST_QR_LINK_COUNTERS counters;
};

// The supported vendor/product pairs, shared by every USB scanner of the process: the four
// built-in pairs, then the pairs configured at start-up. At most 127 pairs.
extern ST_VID_PID_PAIR g_supportedVPs[VID_PID_LIST_SIZE];
// Adds a pair under the list's lock (see AddVidPidPair).
EM_VID_PID_ADD usb_qr_add_supported_pair(const ST_VID_PID_PAIR& pair);
// A copy of the list taken under its lock; returns the number of pairs.
int usb_qr_supported_pairs(ST_VID_PID_PAIR* pOut);

// Tries the supported pairs in list order; 0 when one opened, else the last attempt's failure.
int usb_qr_find_usb_device(ST_USB_DEV_HANDLE* uh);
// Opens the pair in uh->vp; 0, a negative libusb code, or -1.
int usb_qr_open_usb_device(ST_USB_DEV_HANDLE* uh);
// Reads one code in the handle's mode into pOut (QR_CODE_BUFFER bytes, cleared by the caller).
// Returns the code's length, 0 when no code came (time-out, empty transfer, over-long code dropped)
// or a negative transfer error (-101, -102, -103 for a malformed point-of-sale packet).
int usb_qr_read_string(ST_USB_DEV_HANDLE* uh, unsigned char* pOut);
int ukbw_read_input(ST_USB_DEV_HANDLE* uh, unsigned char* pOut);
int upos_read_packet(ST_USB_DEV_HANDLE* uh, unsigned char* pOut);
// Closes the device and frees the context (the reading thread's end).
void usb_qr_release_usb_device(ST_USB_DEV_HANDLE* uh);
