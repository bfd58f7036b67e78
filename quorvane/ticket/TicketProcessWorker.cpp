// The ticket process worker thread: the clock of the background duties. Every 5 ms it looks which
// duty is due, runs it, and drains one entry of each record queue.
//
//   duty                                       period   first run
//   cloud heartbeat                            60 s     at once
//   pack temp files, upload the batch files    900 s    at once
//   parameter-update request (module 23)       300 s    at once
//   passenger-flow upload request (0x2022)     60 s     at once
//   device-status upload request (0x2021)      300 s    300 s after the start
//
// The periods run on the monotonic clock, so a clock synchronisation that sets the wall clock back
// delays no duty. A duty's time is taken before it runs: a long upload delays the others but never
// makes one run twice in a row. The memory-kept usage-data records are retried at every cycle.
#include <malloc.h>

#include <mutex>

#include "CloudAGService.h"
#include "InnerComm.h"
#include "InnerMsgCode.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "TicketProcess.h"

namespace {

const uint64_t kCycleMs = 5;

enum EM_DEAL_DUTY {
    DUTY_HEARTBEAT = 0,     // m_lastReconnectTime
    DUTY_FTP = 1,           // m_lastFtpTime
    DUTY_PARAM_UPDATE = 2,  // m_lastParamFtpTime
    DUTY_SYNC_FLOW = 3,     // m_lastSyncFlowTime
    DUTY_SYNC_STATUS = 4,   // m_lastSyncStatusTime
    DUTY_COUNT = 5
};

char kTranDataDir[] = "/data/Afc/Data/tran_data";
char kSendDir[] = "/data/Afc/Data/tran_data/send";
char kTrx[] = "TRX";
char kTcd[] = "TCD";

// A request to the ticket share threads: all parameters 0, no payload; one still unread does its work.
void PostToShare(int iCmdCode) {
    if (g_InnerShareComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETSHARE, iCmdCode) != 0)
        g_LogOper.LogError(0, 0, "[%s][%d] Send msg 0x%04X to ticket share Error.", __FILE__, __LINE__,
                           iCmdCode);
}

}  // namespace

int CTicketProcess::DealThreadInit() {
    if (!m_bDealThreadStarted) {
        m_bWorkFlag = true;
        m_bDealStop = false;
        if (pthread_create(&m_DealThread, nullptr, DealThread, this) != 0) {
            m_bWorkFlag = false;
            g_LogOper.LogError(0, 0, "[%s][%d]创建读取消息队列线程失败", __FILE__, __LINE__);
            return 0;
        }
        // At exit the ticket business object's StopThread stops it before the process-wide objects
        // it uses are destroyed.
        m_bDealThreadStarted = true;
    }
    std::lock_guard<std::mutex> lock(m_MutexDealDeque);
    m_DealDeque.clear();
    return 1;
}

void CTicketProcess::DealThreadStop() {
    if (!m_bDealThreadStarted) return;
    m_bDealStop = true;
    if (pthread_equal(pthread_self(), m_DealThread)) return;  // the process ends from the worker itself
    pthread_join(m_DealThread, nullptr);
    m_bDealThreadStarted = false;
    m_bWorkFlag = false;
}

void* CTicketProcess::DealThread(void* arg) {
    CTicketProcess* pThis = static_cast<CTicketProcess*>(arg);
    const uint64_t uiStartMs = platform::MonotonicMs();
    ST_DEAL_DUTY astDuties[DUTY_COUNT] = {
        {60000, 0, false}, {900000, 0, false},        {300000, 0, false},
        {60000, 0, false}, {300000, uiStartMs, true},
    };
    while (pThis->m_bWorkFlag && !pThis->m_bDealStop) {
        pThis->DealCycle(astDuties);
        ++pThis->m_uiDealCycles;
        platform::SleepMs(kCycleMs);
    }
    return nullptr;
}

bool CTicketProcess::DutyDue(ST_DEAL_DUTY& stDuty, uint64_t uiNowMs) {
    if (stDuty.bRun && uiNowMs - stDuty.uiLastMs < stDuty.uiPeriodMs) return false;
    stDuty.bRun = true;
    stDuty.uiLastMs = uiNowMs;
    return true;
}

void CTicketProcess::DealCycle(ST_DEAL_DUTY* pstDuties) {
    FlushKeptUdRecords();

    if (DutyDue(pstDuties[DUTY_HEARTBEAT], platform::MonotonicMs())) {
        // The station-computer link state stays with the communication handler.
        g_cloudAgService.SendHeartbeat();
    }
    if (DutyDue(pstDuties[DUTY_FTP], platform::MonotonicMs())) {
        int iCount = PackTmpUdFiles(kTranDataDir, kTrx);
        g_LogOper.LogDebug(0, 0, "[%s][%d] Pack tmp UD File, file count [%d].", __FILE__, __LINE__, iCount);
        // A cycle holds every record of the last 900 s in memory at once; what it freed goes back to
        // the system, so that one busy quarter of an hour does not stay in the process for good.
        if (iCount > 0) malloc_trim(0);
        iCount = FtpDirFiles(kSendDir, kTrx);
        g_LogOper.LogDebug(0, 0, "[%s][%d] Ftp TRX File, file count [%d].", __FILE__, __LINE__, iCount);
        iCount = FtpDirFiles(kSendDir, kTcd);
        g_LogOper.LogDebug(0, 0, "[%s][%d] Ftp TCD File, file count [%d].", __FILE__, __LINE__, iCount);
    }
    if (DutyDue(pstDuties[DUTY_PARAM_UPDATE], platform::MonotonicMs())) PostToShare(MSG_PARAM_UPDATE);
    if (DutyDue(pstDuties[DUTY_SYNC_FLOW], platform::MonotonicMs())) PostToShare(MSG_DM_SYN_FLOW_LIST);
    if (DutyDue(pstDuties[DUTY_SYNC_STATUS], platform::MonotonicMs()))
        PostToShare(MSG_DM_SYN_DEVICE_STATUS_LIST);

    PopRecordQueues();
}

void CTicketProcess::PopRecordQueues() {
    {
        std::lock_guard<std::mutex> lock(m_MutexDealDeque);
        if (!m_DealDeque.empty()) m_DealDeque.pop_front();
    }
    {
        std::lock_guard<std::mutex> lock(m_MutexErrorTransDeque);
        if (!m_ErrorTransDeque.empty()) m_ErrorTransDeque.pop_front();
    }
    {
        std::lock_guard<std::mutex> lock(m_MutexUpdateAgRun);
        if (!m_UpdateAgRun.empty()) m_UpdateAgRun.pop_front();
    }
}
