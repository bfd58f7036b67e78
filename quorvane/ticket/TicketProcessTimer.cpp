// The transaction timers and the open-door endpoint.
#include <vector>

#include "InnerMsgCode.h"
#include "InnerStatus.h"
#include "ProcessGlobals.h"
#include "TicketProcess.h"

namespace {

// Time-out in seconds of each timer, by index.
const unsigned int kTimeouts[TICKET_TIMER_COUNT] = {3, 1, 100, 120, 3};

// Rejects negative indices and any index at or past TICKET_TIMER_COUNT, so callers never reach the
// array or the lock with a bad index.
bool ValidIndex(int iTimerIndex) { return iTimerIndex >= 0 && iTimerIndex < TICKET_TIMER_COUNT; }

}  // namespace

// Each timer takes its time-out from kTimeouts at the same index, then is stopped, so none expires
// until it is reset.
void CTicketProcess::InitTimer() {
    std::lock_guard<std::mutex> lock(m_MutexTimer);
    for (int i = 0; i < TICKET_TIMER_COUNT; ++i) {
        m_arrTimer[i].Init(kTimeouts[i], TIMEOUT_SECOND);
        m_arrTimer[i].Stop();
    }
}

// Returns 1 when the timer was reset, 0 for an out-of-range index, in which case no lock is taken.
int CTicketProcess::ResetTimer(int iTimerIndex) {
    if (!ValidIndex(iTimerIndex)) return 0;
    std::lock_guard<std::mutex> lock(m_MutexTimer);
    m_arrTimer[iTimerIndex].Reset();
    return 1;
}

int CTicketProcess::StopTimer(int iTimerIndex) {
    if (!ValidIndex(iTimerIndex)) return 0;
    std::lock_guard<std::mutex> lock(m_MutexTimer);
    m_arrTimer[iTimerIndex].Stop();
    return 1;
}

// An expired timer's message is coalesced with one of its code still unread: a full queue neither
// refuses nor doubles it.
void CTicketProcess::OnTimer(CInnerComm InnerComm) {
    // Each timer is checked under m_MutexTimer in its own short hold, and its message is sent only
    // after the lock is released, so sending never blocks ResetTimer or StopTimer.
    for (int i = 0; i < TICKET_TIMER_COUNT; ++i) {
        bool bExpired = false;
        {
            std::lock_guard<std::mutex> lock(m_MutexTimer);
            bExpired = m_arrTimer[i].AddAndCheck();
        }
        if (!bExpired) continue;
        switch (i) {
            case TIMER_RETURN_MAINPAGE:
                InnerComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_TIMER_RETURN_MAINPAGE);
                break;
            case TIMER_TICKETBOX_CHANGE:
                g_LogOper.LogDebug(0, 0, " [%s] [%d]  定时任务 获取票箱变化通知 ", __FILE__, __LINE__);
                InnerComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_BIZ_TICKETBOX_CHANGE_NOTIFY);
                break;
            case TIMER_RETURN_TICKET_UI:
                InnerComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_RETURN_TICKET_UI);
                // Returning to the ticket UI also clears CHANGE_BOX_STATUS to 0.
                g_cInnerStatus.SetInnerValue(CHANGE_BOX_STATUS, 0);
                break;
            case TIMER_CHECK_LOGIN_STATUS:
                InnerComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_CHECK_LOGIN_STATUS);
                break;
            case TIMER_WD_TICKET_REJECT:
                g_LogOper.LogDebug(0, 0, " [%s] [%d] 回收单元卡已投入，超时退卡 ", __FILE__, __LINE__);
                // This is the only timer message that carries an extra parameter, 1.
                InnerComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_WD_TICKET_REJECT, 1);
                break;
            // An index with no case here sends nothing when it expires.
            default:
                break;
        }
    }
}

int CTicketProcess::InitOpenDoorComm() {
    // Only a positive key is usable; the channel then carries the open-door commands sent for each
    // authorised person of a pass.
    const int iOpenDoorKey = m_OpenDoorInnerComm.GetKey(INNER_COMM_MARKER_GLBPCM);
    if (iOpenDoorKey <= 0) {
        g_LogOper.LogError(0, 0, "m_OpenDoorInnerComm获取iOpenDoorKey失败");
        return 0;
    }
    // A nonzero result from Init is a failure; the method returns 0 on either failure and 1 when
    // ready.
    if (m_OpenDoorInnerComm.Init(iOpenDoorKey, SLE_INNER_MODULE_ID_GLBPCM_UNIT) != 0) {
        g_LogOper.LogError(0, 0, "m_OpenDoorInnerComm 初始化失败 [%s] [%d]", __FILE__, __LINE__);
        return 0;
    }
    return 1;
}
