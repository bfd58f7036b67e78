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

#include <atomic>
#include <mutex>

#include <pthread.h>

#include "QRCodeDecoder.h"
#include "QRCodeThread.h"
#include "QRCodeVur.h"

class CQRCodeUsbImpl : public CQRCodeVur {
public:
    explicit CQRCodeUsbImpl(CLogOper* pLog);
    // Stops and joins the reading thread and closes the device.
    ~CQRCodeUsbImpl() override;

    int OpenQRCode(char* pszEventPath, int iComBaudRate, int iComDataBits, int iComStopBits,
                   char szEventBits) override;
    int CloseQRCode() override;
    int StartWork() override;
    int StopWork() override;
    void CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*)) override;

    void ExecBackFunc(char* pszCode);
    static void* ReadEventDataThread(void* pArg);
    // One character of a Linux input key code; 1 when *pOut was written.
    static int translate(int code, bool shift, char* pOut) { return TranslateKeyCode(code, shift, pOut); }

    // Stop path: ends the reading thread and closes the device (tests; the process never stops it).
    void StopThread();
    const ST_QR_LINK_COUNTERS& Counters() const { return m_Counters; }
    bool IsConnected() const { return eventUSB_fd.load() >= 0; }

    void (*mCallbackFunc)(void*, char*);
    void* m_pCallbackObject;
    std::atomic<int> eventUSB_fd;
    char m_szEventPath[128];
    std::atomic<bool> m_bWorkBeginFlag;
    pthread_t ReadCommId;

private:
    void ReadLoop();
    int OpenDevice();
    void CloseDevice();
    void Deliver(char* pszCode, int iLength);

    std::mutex m_CallbackMutex;
    CInputEventCodeAssembler m_Assembler;
    ST_QR_LINK_COUNTERS m_Counters;
    CQRCodeThread m_Thread;
};
