// The ticket business object: owns the ticket business queue (internal module 22), the one thread that
// reads it and the transaction object. Every passenger event and every change of the gate's state
// reaches the thread as an internal message and is handled there, one at a time.
//
//   g_TicketBiz.Init();                      // start-up, once: the business thread and the worker
//   g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_MODE_PROCESS, 0, 0, 0, 0, 0, 0, 0, nullptr);
//   g_TicketBiz.m_TicketProcess.OnTimer(g_TicketBiz.m_InnerComm);   // main thread, every 100 ms
//
// StopThread stops and joins it: the exit of the process (before the objects it uses are destroyed),
// each stop run control orders (before its command), tests; StartThread starts it again where the
// process goes on after such a command.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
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
    // Clears the work flag, wakes the thread and joins it (on the thread itself only clears the flag);
    // stops and joins the transaction object's worker thread; then writes the records of each card
    // found still queued (CTicketProcess::SaveCardFoundAtStop) and writes (or logs whole) the
    // usage-data records kept in memory (CTicketProcess::StopUdRecords). Init starts both again.
    // Every orderly stop runs it: the exit of the process, and each stop run control orders before its
    // command. Called from a handler on the business thread itself, the thread leaves its loop once
    // the handler returns. True when the business thread ran (and had not been asked to stop) before.
    bool StopThread();
    // After StopThread, where the process goes on: the business thread (or, stopped from its own
    // handler, it keeps reading) and the worker run again. 1, or 0 (logged) when the thread cannot be
    // created.
    int StartThread();
    // The business thread runs and has not been asked to stop.
    bool ThreadRunning() const { return m_bThreadStarted && m_bWorkFlag; }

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
    // StopThread; without bRecords (the destructor, once the objects a write needs are gone) the
    // queued card-founds and the kept records are left alone.
    void StopThread(bool bRecords);
    // Sets the work flag and creates the business thread unless it runs; false (logged) on failure.
    bool StartBizThread();
    // One message of the business queue, handled on the business thread.
    void Dispatch(CModeManage& ModeManage, ST_INNER_COMM_MSG& stMsg);
    // New reader parameters are in place: both initialised readers resynchronised, then the mode.
    void SynTpuParam();

    pthread_t m_Thread;
    std::atomic<bool> m_bThreadStarted;  // a run-control stop and the exit's stop run on other threads
};

extern CTicketBiz g_TicketBiz;
// A ticket was put into the recycling unit (cleared by the maintenance reject test).
extern std::atomic<bool> g_bFoundTicket;
// Cleared when the ticket business is built.
extern bool g_bAgOpenDoorLoginAllowTime;
// Set when a ticket-box change begins.
extern bool g_bFirstCheckFlag;
