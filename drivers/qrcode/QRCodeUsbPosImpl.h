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

#include <atomic>
#include <memory>
#include <mutex>

#include <pthread.h>

#include "QRCodeThread.h"
#include "QRCodeVur.h"
#include "UsbQrDevice.h"
#include "UsbQrTransport.h"

class CQRCodeUsbPosImpl : public CQRCodeVur {
public:
    explicit CQRCodeUsbPosImpl(CLogOper* pLog);
    // Stops and joins the reading thread and closes the device.
    ~CQRCodeUsbPosImpl() override;

    int OpenQRCode(char* pszEventPath, int iComBaudRate, int iComDataBits, int iComStopBits,
                   char szEventBits) override;
    int CloseQRCode() override;
    int StartWork() override;
    int StopWork() override;
    void CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*)) override;

    void ExecBackFunc(char* pszCode);
    static void* ReadEventDataThread(void* pArg);

    // Stop path: ends the reading thread and closes the device (tests; the process never stops it).
    void StopThread();
    const ST_QR_LINK_COUNTERS& Counters() const { return m_Handle.counters; }
    bool IsConnected() const { return eventUSB_fd.load() >= 0; }
    bool IsWorking() const { return m_bWorkBeginFlag.load(); }

    void (*mCallbackFunc)(void*, char*);
    void* m_pCallbackObject;
    std::atomic<int> eventUSB_fd;
    char m_szEventPath[128];
    std::atomic<bool> m_bWorkBeginFlag;
    pthread_t ReadCommId;

private:
    void ReadLoop();
    void LogCounters(const char* pszWhen);

    std::mutex m_CallbackMutex;  // mCallbackFunc and m_pCallbackObject
    ST_USB_DEV_HANDLE m_Handle;
    std::unique_ptr<CUsbQrTransport> m_pTransport;
    CQRCodeThread m_Thread;
};
