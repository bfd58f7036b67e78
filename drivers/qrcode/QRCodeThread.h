// The reading thread of a QR scanner driver, with its stop path and its waits on the platform clock.
//
//   CQRCodeThread thread;
//   thread.Start(&Body, this, &ReadCommId);       // 0, or the pthread_create error
//   ... in Body: while (!thread.StopRequested()) { ...; if (!thread.Wait(5000, &counters.ulWaitChecks)) break; }
//   thread.Stop();                                 // asks the body to end and joins it
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

// Link counters of one scanner, readable from any thread.
struct ST_QR_LINK_COUNTERS {
    std::atomic<uint64_t> ulFindAttempts{0};    // attempts to find and open the device
    std::atomic<uint64_t> ulFindFailures{0};    // attempts that opened nothing
    std::atomic<uint64_t> ulOpens{0};           // successful opens
    std::atomic<uint64_t> ulTransfers{0};       // transfers (reads) with data
    std::atomic<uint64_t> ulEmptyTransfers{0};
    std::atomic<uint64_t> ulTimeouts{0};
    std::atomic<uint64_t> ulTransferErrors{0};  // transfer and read errors, malformed packets
    std::atomic<uint64_t> ulCodes{0};           // codes read, delivered or not
    std::atomic<uint64_t> ulDelivered{0};       // codes handed to the callback
    std::atomic<uint64_t> ulDroppedLong{0};     // codes longer than the buffers, dropped
    std::atomic<uint64_t> ulWaitChecks{0};      // wake-ups of the thread's reconnect waits
};

class CQRCodeThread {
public:
    CQRCodeThread();
    ~CQRCodeThread();
    CQRCodeThread(const CQRCodeThread&) = delete;
    CQRCodeThread& operator=(const CQRCodeThread&) = delete;

    // Starts the body once; a second call changes nothing and returns 0.
    int Start(void* (*pBody)(void*), void* pArg, pthread_t* pId);
    bool Started() const { return m_bStarted; }
    // Asks the body to end and joins it (nothing when never started).
    void Stop();
    bool StopRequested() const { return m_bStop.load(); }
    // Waits ms milliseconds of the platform's monotonic clock in short slices, each wake-up counted
    // in *pChecks. false when a stop was asked meanwhile.
    bool Wait(uint64_t ms, std::atomic<uint64_t>* pChecks);

private:
    std::atomic<bool> m_bStop;
    bool m_bStarted;
    pthread_t m_Id;
};
