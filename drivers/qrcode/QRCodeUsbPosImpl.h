// The USB QR scanner driver: finds a scanner of the supported vendor/product list, keeps it
// connected and reads one code at a time in keyboard or point-of-sale mode on its own thread.
//
//   CQRCodeUsbPosImpl scanner(&log);
//   scanner.CallBackPolling(this, &OnCode);
//   scanner.OpenQRCode(szPath, 9600, 8, 1, 'N');   // szPath "1EAB:2100" adds that pair to the list
//   scanner.StartWork();
//
// Reconnect timing: no scanner found, retried every 5 s; a transfer error or malformed packet,
// reconnected after 1 s. Time goes by platform::MonotonicMs, so tests drive it.
#pragma once

#include <memory>

#include "QRCodeUsbBase.h"
#include "UsbQrDevice.h"
#include "UsbQrTransport.h"

class CQRCodeUsbPosImpl : public CQRCodeUsbBase {
public:
    explicit CQRCodeUsbPosImpl(CLogOper* pLog);
    // Stops and joins the reading thread and closes the device.
    ~CQRCodeUsbPosImpl() override;

    int OpenQRCode(char* pszEventPath, int iComBaudRate, int iComDataBits, int iComStopBits,
                   char szEventBits) override;

protected:
    void OnThreadStart() override;
    bool Connect() override;
    int ReadOnce(int* pErrno) override;
    void Disconnect() override;
    void OnThreadEnd() override;

private:
    void LogCounters(const char* pszWhen);

    ST_USB_DEV_HANDLE m_Handle;
    std::unique_ptr<CUsbQrTransport> m_pTransport;
};
