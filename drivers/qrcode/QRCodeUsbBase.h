// The common part of the QR scanner drivers that own a device and a reading thread: the callback and
// its hand-over, the delivery switch, the path, and the reading thread that connects, reads and
// reconnects. A driver supplies how to connect, how to read once and how to drop the connection.
//
//   class CMyScanner : public CQRCodeUsbBase {
//       CMyScanner(CLogOper* pLog) : CQRCodeUsbBase(pLog, "CMyScanner", 1000, false) { UseCounters(&m_Counters); }
//       ~CMyScanner() override { StopThread(); }   // the thread calls into the driver: stop it first
//       int OpenQRCode(...) override { KeepPath(pszEventPath); return StartReading(); }
//       bool Connect() override;  int ReadOnce(int* pErrno) override;  ...
//   };
//
// Reading thread: while not connected, Connect is tried again after the driver's retry time; a
// read error is logged, the connection dropped and the thread waits 1 s before it connects again.
// Time goes by platform::MonotonicMs, so tests drive it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

#include "QRCodeThread.h"
#include "QRCodeVur.h"

class CQRCodeUsbBase : public CQRCodeVur {
public:
    ~CQRCodeUsbBase() override;

    int CloseQRCode() override;
    int StartWork() override;
    int StopWork() override;
    void CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*)) override;

    void ExecBackFunc(char* pszCode);
    static void* ReadEventDataThread(void* pArg);

    // Stop path: ends the reading thread (tests, and the process at its exit).
    void StopThread() override;
    bool WaitDeliveryEnd(uint64_t ullMaxMs) override;
    const ST_QR_LINK_COUNTERS& Counters() const { return *m_pCounters; }
    bool IsConnected() const { return eventUSB_fd.load() >= 0; }
    bool IsWorking() const { return m_bWorkBeginFlag.load(); }

    void (*mCallbackFunc)(void*, char*);
    void* m_pCallbackObject;
    std::atomic<int> eventUSB_fd;
    char m_szEventPath[128];
    std::atomic<bool> m_bWorkBeginFlag;
    pthread_t ReadCommId;

protected:
    // pszClass names the driver in log lines; ulRetryMs is the wait before the next attempt when
    // Connect fails; bLogCallback logs each hand-over to the callback.
    CQRCodeUsbBase(CLogOper* pLog, const char* pszClass, uint64_t ulRetryMs, bool bLogCallback);
    // The driver's link counters; set by the driver's constructor.
    void UseCounters(ST_QR_LINK_COUNTERS* pCounters) { m_pCounters = pCounters; }

    // Keeps the path text given to OpenQRCode (cut to fit).
    void KeepPath(const char* pszPath);
    // true, logged, when the reading thread already runs (a second OpenQRCode).
    bool AlreadyReading();
    // Starts the reading thread: 0, or -1000 (logged) when it cannot be created.
    int StartReading();
    // Logs a code read and hands it to the callback when delivery is on and a callback object is
    // registered.
    void Deliver(char* pszCode, int iLength);

    // The driver's part of the reading thread.
    virtual void OnThreadStart() {}
    // true when the device is open; eventUSB_fd then says connected.
    virtual bool Connect() = 0;
    // One read, with the codes it completes delivered. A negative result is a read error (its
    // system error in *pErrno): the connection is dropped.
    virtual int ReadOnce(int* pErrno) = 0;
    // Drops the connection after a read error; eventUSB_fd then says not connected.
    virtual void Disconnect() = 0;
    virtual void OnThreadEnd() = 0;

    const char* const m_pszClass;
    CQRCodeThread m_Thread;

private:
    void ReadLoop();

    const uint64_t m_ulRetryMs;
    const bool m_bLogCallback;
    ST_QR_LINK_COUNTERS* m_pCounters;
    std::mutex m_CallbackMutex;  // mCallbackFunc and m_pCallbackObject
    // A code being handed to the callback: set with delivery on (so that none is handed over once
    // StopWork has returned but the one already going), cleared when the callback has returned.
    std::mutex m_DeliveryMutex;
    std::condition_variable m_DeliveryCv;
    bool m_bDelivering = false;
};
