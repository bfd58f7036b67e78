// The ticket business object: owns the ticket business queue (internal module 22), the one thread that
// reads it and the transaction object. Every passenger event and every change of the gate's state
// reaches the thread as an internal message and is handled there, one at a time.
//
//   g_TicketBiz.Init();                      // start-up, once: the business thread and the worker
//   g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_MODE_PROCESS, 0, 0, 0, 0, 0, 0, 0, nullptr);
//   g_TicketBiz.m_TicketProcess.OnTimer(g_TicketBiz.m_InnerComm);   // main thread, every 100 ms
//
// StopThread stops it, the readers first: the exit of the process (before the objects it uses are
// destroyed), each stop run control orders (before its command), the halt, tests; StartThread ends
// that stop where the process goes on after such a command, and the last stop to end starts it again.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "InnerComm.h"
#include "TicketProcess.h"

class CModeManage;

// Alarm light and sound of a ticket issuer and product; the gate keeps none.
typedef struct _ST_ALARM_LED_PERSONALITY_PARAM {
    int32_t iTicketIssuer;
    int32_t iTicketProductType;
    uint16_t usLedDeal;
    uint16_t usSoundDeal;
} ST_ALARM_LED_PERSONALITY_PARAM;

class CTicketBiz {
  public:
    CTicketBiz();
    virtual ~CTicketBiz();
    CTicketBiz(const CTicketBiz&) = delete;
    CTicketBiz& operator=(const CTicketBiz&) = delete;

    // Cloud gate service, the queue of module 22, the business thread, then the transaction object's
    // timers, open-door endpoint and worker thread. 1, or 0 (logged) when the queue cannot be had or
    // the thread not created.
    int Init();
    // The business thread's body.
    static void* TicketBizReadMsgThread(void* pTicketBiz);
    // A stop of the ticket business, in the exit's order: first the readers and scanners (in one hold
    // of the mode lock they stop and nothing arms them again while the stop is in force, see
    // CModeManage::StopReading), so that no card is debited from here on; then the business thread
    // (the work flag cleared, the thread woken and joined: the transaction in flight ends without
    // arming its side); then the records of each card found still queued (CTicketProcess::
    // SaveCardFoundAtStop, which ends each card-found as its transaction would); then the worker thread
    // (its uploads may take long: no card waits for them); then the usage-data records kept in memory
    // (CTicketProcess::StopUdRecords). Every orderly stop runs it: the exit of the process, each stop
    // run control orders before its command, the halt.
    //
    // Stops are counted and serialised: a stop stays in force until StartThread ends it, and one thread
    // at a time ends the threads (another stop meanwhile waits for it); a stop called from a handler on
    // the business thread itself never joins it (the thread leaves its loop once the handler returns,
    // unless its own stop has ended before). True when the business thread ran before this stop.
    bool StopThread();
    // Ends one stop (where the process goes on after the command it preceded). When it was the last in
    // force, no exit of the process has been asked and the business thread ran when the first of them
    // began: the readers may be armed again, the business thread and the worker run again and a mode
    // calculation is asked of the business thread, which arms the readers as the mode allows. Nothing
    // starts once the exit of the process is asked. 1, or 0 (logged) when the thread cannot be created.
    int StartThread();
    // Where a stop runs its command: writes the records of a card found since the stop began and the
    // usage-data records kept since (a reader may have posted a card-found while it was being stopped).
    void SaveLeftAtStop();
    // The business thread runs and has not been asked to stop.
    bool ThreadRunning() const { return m_bThreadStarted && m_bWorkFlag; }
    // Stops that have begun and not ended yet.
    int StopsInForce();
    // Tests only: ends every stop in force, with the readers' stops it holds, and starts nothing, so
    // that a later test in the same process finds the object and the readers as a fresh process has
    // them.
    void EndStopsForTest();

    void SetIsTestProcess(bool bTest);
    bool GetIsTestProcess();
    // TEST_MODE, DI_TEST_STATE, WD_TEST_STATE and TEST_TICKET_COUNT to 0; 1.
    int ResetSomeRunData();

    // Start-up done: the passage direction from the device-specific parameters; 1.
    int OnInitlizeDone();
    // A ticket put into the recycling unit; 1.
    int OnWdTicketInputDetect();
    // A change of the maintenance door's digital input; true when the mode must be calculated.
    bool RepirStatusChange();
    int OnTicketBoxChangeBegin();
    int OnTicketBoxChangeFinish();

    // Hooks of the equipment family without effect on the gate: 1 (true).
    bool NotifyOperationMode(bool bExitOperMode);
    int OnTimerCheckStatus();
    int OnMakeCommConnectStatus(ST_INNER_COMM_MSG stMsg);
    int OnUpdateDeviceErrorTb(ST_INNER_COMM_MSG stMsg);

    CInnerComm m_InnerComm;
    CTicketProcess m_TicketProcess;
    std::vector<ST_ALARM_LED_PERSONALITY_PARAM> m_vecstAlarmLedPersonalityParam;
    bool m_bChangeBox;              // a ticket-box change is in progress
    std::atomic<bool> m_bWorkFlag;  // the business thread runs while it is set
    bool m_bRejectFlag;             // a ticket extraction ended: the next unit status is not calculated
    std::atomic<bool> m_isTestFlag;

  private:
    // Ends the threads of a stop: the business thread (joined unless called on it), the queued
    // card-founds recorded, the worker, the kept records. Without bRecords (the destructor, once the
    // objects a write needs are gone) the queued card-founds and the kept records are left alone.
    void StopThread(bool bRecords);
    // The queued card-founds recorded (the other messages queued again in their order) and the kept
    // records written.
    void SaveCardFoundsLeft();
    // Sets the work flag and creates the business thread unless it runs; false (logged) on failure.
    // Under m_LifeMutex.
    bool StartBizThread();
    // One message of the business queue, handled on the business thread.
    void Dispatch(CModeManage& ModeManage, ST_INNER_COMM_MSG& stMsg);
    // New reader parameters are in place: both initialised readers resynchronised, then the mode.
    void SynTpuParam();

    pthread_t m_Thread;
    std::atomic<bool> m_bThreadStarted;  // a run-control stop and the exit's stop run on other threads
    // The life of the threads: m_Thread, m_iStops, m_bResume, m_bEnding, and every start and join.
    std::mutex m_LifeMutex;
    std::condition_variable m_LifeCv;  // m_bEnding cleared
    int m_iStops;                      // stops in force (StopThread not yet ended by StartThread)
    bool m_bResume;                    // the business thread ran when the first stop in force began,
                                       // or an ended stop had not started it yet
    bool m_bEnding;                    // a thread other than the business thread is ending the threads
};

extern CTicketBiz g_TicketBiz;
// A ticket was put into the recycling unit (cleared by the maintenance reject test).
extern std::atomic<bool> g_bFoundTicket;
// Cleared when the ticket business is built.
extern bool g_bAgOpenDoorLoginAllowTime;
// Set when a ticket-box change begins.
extern bool g_bFirstCheckFlag;
