// The input-event QR scanner driver: a scanner the system sees as a keyboard (an input event
// device). It reads 16-byte key event records from the device path and hands each code, ended by
// Enter, to the callback on its own thread.
//
//   CQRCodeUsbImpl scanner(&log);
//   scanner.CallBackPolling(this, &OnCode);
//   scanner.OpenQRCode(szEventPath, 9600, 8, 1, 'N');   // e.g. "/dev/input/event3"
//   scanner.StartWork();
//
// A closed device is reopened every 1 s (time by platform::MonotonicMs).
#pragma once

#include "QRCodeDecoder.h"
#include "QRCodeUsbBase.h"

class CQRCodeUsbImpl : public CQRCodeUsbBase {
public:
    explicit CQRCodeUsbImpl(CLogOper* pLog);
    // Stops and joins the reading thread and closes the device.
    ~CQRCodeUsbImpl() override;

    int OpenQRCode(char* pszEventPath, int iComBaudRate, int iComDataBits, int iComStopBits,
                   char szEventBits) override;
    // One character of a Linux input key code; 1 when *pOut was written.
    static int translate(int code, bool shift, char* pOut) { return TranslateKeyCode(code, shift, pOut); }

    // Stop path: ends the reading thread and closes the device (tests; the process never stops it).
    void StopThread() override;

protected:
    bool Connect() override;
    int ReadOnce(int* pErrno) override;
    void Disconnect() override;
    void OnThreadEnd() override;

private:
    int OpenDevice();
    void CloseDevice();

    CInputEventCodeAssembler m_Assembler;
    ST_QR_LINK_COUNTERS m_Counters;
};
