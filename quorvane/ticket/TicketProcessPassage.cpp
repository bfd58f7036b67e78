// Passage, direction, alarm and return-to-main-page handling, and clock synchronisation requests.
#include <cstring>

#include "DioApp.h"
#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "InnerMsgCode.h"
#include "ModeManage.h"
#include "PcmApp.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "RunModeParse.h"
#include "StartUp.h"
#include "StatusData.h"
#include "SyncClockBase.h"
#include "TicketProcess.h"

namespace {

// The modes every handler starts from. The handlers read them and apply what they decide under one hold
// of the mode lock, so a calculation on another thread never comes between the two.
struct CurrentModes {
    SERVICE_STATE_CODE emService;
    CHANNELE_MODE_STATE_CODE emDirection;
    EM_FREE_MODE emFree;
};

// Reads the run mode, service state and passage direction, and derives the free mode from the run
// mode. It takes no lock itself: each caller holds CModeManage::Hold() around both this read and
// what it applies.
CurrentModes ReadModes() {
    CurrentModes st;
    st.emFree = CRunModeParse().GetFreeModeByRunMode(static_cast<EventId_t>(g_cStatusData.GetStValue(RUN_MODE)));
    st.emService = static_cast<SERVICE_STATE_CODE>(g_cStatusData.GetStValue(SERVICE_STATE));
    st.emDirection = static_cast<CHANNELE_MODE_STATE_CODE>(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION));
    return st;
}

// Only the normal and warning states let tickets be processed; pause, halt, maintenance close and
// every other state go to SetByServiceMode in ModeStep.
bool InTicketService(SERVICE_STATE_CODE emService) {
    return emService == SERVICE_STATE_DEVICE_NORMAL || emService == SERVICE_STATE_DEVICE_WARNING;
}

// True while the entry or the exit reader unit has its business flag set; the alarm handlers then
// return without touching lamps or mode.
bool EitherSideBusy() { return g_EntryTpuApp.CheckBusnessSignFlag() || g_ExitTpuApp.CheckBusnessSignFlag(); }

// The longest manual time text: YYYYMMDDhhmmss.
const size_t kTimeTextLen = 14;

}  // namespace

// Returns true when the service state is normal or warning and ticket processing was applied for
// the current direction and free mode; for any other service state it applies the mode for that
// state instead and returns false. The flag only adds the two debug lines around SetTicketProcess,
// which OnPcmPassengerEntry asks for.
bool CTicketProcess::ModeStep(bool bLogTicketProcess) {
    const auto hold = CModeManage::Hold();
    const CurrentModes st = ReadModes();
    CModeManage ModeManage;
    if (InTicketService(st.emService)) {
        if (bLogTicketProcess)
            g_LogOper.LogDebug(0, 0, "[%s] [%d] ModeManage.SetTicketProcess begin", __FILE__, __LINE__);
        ModeManage.SetTicketProcess(st.emDirection, st.emFree);
        if (bLogTicketProcess)
            g_LogOper.LogDebug(0, 0, "[%s] [%d] ModeManage.SetTicketProcess end", __FILE__, __LINE__);
        return true;
    }
    ModeManage.SetByServiceMode(st.emService, st.emDirection, st.emFree);
    return false;
}

// Does not calculate the mode here: it asks the inner business channel for a mode-process request,
// so OnSyncClock can post it on each of its failure and change paths.
void CTicketProcess::PostModeProcess() { g_InnerBizComm.RequestModeProcess(); }

int CTicketProcess::OnPcmPassengerEntry(ST_INNER_COMM_MSG) {
    const auto hold = CModeManage::Hold();
    g_LogOper.LogDebug(0, 0, "[%s] [%d] OnPcmPassengerEntry begin", __FILE__, __LINE__);
    // The end flag is read before the lamps change; red and blue go off on every entry event, but
    // green goes off and the mode steps only once the passage unit reports the entry finished.
    const bool bEnd = g_PcmApp.CheckEntryEnd();
    g_DioApp.CloseLamp(RED);
    g_DioApp.CloseLamp(BLUE);
    if (bEnd) {
        g_DioApp.CloseLamp(GREEN);
        ModeStep(true);
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d] OnPcmPassengerEntry over", __FILE__, __LINE__);
    return 1;
}

int CTicketProcess::OnPcmPassengerExit(ST_INNER_COMM_MSG) {
    const auto hold = CModeManage::Hold();
    const CurrentModes st = ReadModes();
    // In maintenance close the exit event is dropped before the passage unit or any lamp is
    // touched, so the maintenance lamps stay as they are.
    if (st.emService == SERVICE_STATE_DEVICE_MAINTAIN_CLOSE) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 已进入维修状态", __FILE__, __LINE__);
        return 1;
    }
    const bool bEnd = g_PcmApp.CheckExitEnd();
    g_DioApp.CloseLamp(RED);
    g_DioApp.CloseLamp(BLUE);
    if (bEnd) {
        g_DioApp.CloseLamp(GREEN);
        ModeStep(false);
    }
    return 1;
}

int CTicketProcess::OnPcmDoorDirChanged(ST_INNER_COMM_MSG) {
    const auto hold = CModeManage::Hold();
    const CurrentModes st = ReadModes();
    // A direction change only re-applies ticket processing with the new direction while in
    // service; in any other state nothing changes.
    if (InTicketService(st.emService)) CModeManage().SetTicketProcess(st.emDirection, st.emFree);
    return 1;
}

int CTicketProcess::OnPcmPassNoTicket(ST_INNER_COMM_MSG) { return 1; }

int CTicketProcess::OnPcmBreakAlarm(ST_INNER_COMM_MSG) {
    const auto hold = CModeManage::Hold();
    const CurrentModes st = ReadModes();
    if (st.emService == SERVICE_STATE_DEVICE_MAINTAIN_CLOSE) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 已进入维修状态，不处理警报状态", __FILE__, __LINE__);
        return 1;
    }
    // The checks run in a fixed order: maintenance close, then a transaction in progress, then
    // pause or halt; only past all three is the alarm raised.
    if (EitherSideBusy()) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 业务中，不处理警报状态", __FILE__, __LINE__);
        return 1;
    }
    if (st.emService != SERVICE_STATE_DEVICE_PAUSE && st.emService != SERVICE_STATE_DEVICE_HALT) {
        AppLedAndSound(ALARMS_BREAK_INTO, true);
        AppLedAndSound(ALARMS_BREAK_INTO, false);
        // The second argument tells the mode manager whether the passage unit saw the break from
        // the entry direction.
        CModeManage().SetOnBreakAlarm(st.emDirection, g_PcmApp.CheckEntryDirAlarm());
        g_LogOper.LogDebug(0, 0, "[%s] [%d]乘客闯入闸门", __FILE__, __LINE__);
    }
    return 1;
}

bool CTicketProcess::OnPcmBreakCancel(ST_INNER_COMM_MSG) {
    const auto hold = CModeManage::Hold();
    const CurrentModes st = ReadModes();
    if (st.emService == SERVICE_STATE_DEVICE_MAINTAIN_CLOSE) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 已进入维修状态", __FILE__, __LINE__);
        // Unlike the other handlers, the cancel in maintenance close re-applies the maintenance
        // mode instead of leaving it alone, and reports true.
        CModeManage().SetOnMainTainClose();
        return true;
    }
    if (EitherSideBusy()) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 业务中，不处理警报状态", __FILE__, __LINE__);
        return true;
    }
    g_DioApp.CloseLamp(RED);
    g_DioApp.CloseLamp(BLUE);
    const bool bRet = ModeStep(false);
    g_LogOper.LogDebug(0, 0, "[%s] [%d] OnPcmBreakCancel end", __FILE__, __LINE__);
    // True only when the gate went back to ticket processing; false means the mode was set from a
    // non-service state.
    return bRet;
}

bool CTicketProcess::OnTimerReturnMainPage(ST_INNER_COMM_MSG) {
    const auto hold = CModeManage::Hold();
    // The empty light value, as the two bytes the door unit reads (an empty text has only one).
    static const char kNoLight[2] = {0, 0};
    // The empty light goes to both sides, the true and the false side, before the mode is
    // recalculated.
    g_DioApp.OpenLamp(kNoLight, true);
    g_DioApp.OpenLamp(kNoLight, false);
    return ModeStep(false);
}

bool CTicketProcess::AppLedAndSound(EM_ALARMS_TYPE, bool) { return true; }

int CTicketProcess::OnSyncClock(ST_INNER_COMM_MSG stMsg) {
    const int iBefore = g_cStatusData.GetStValue(CLOCK_DIFFERENCE);
    g_LogOper.LogDebug(0, 0, "[%s] [%d]  时钟同步前时钟状态CLOCK_DIFFERENCE=[%d]", __FILE__, __LINE__, iBefore);
    // Without a clock synchroniser nothing is tried and no mode request is posted; the result is 1
    // as for a success.
    if (pstCSyncClockBase == nullptr) return 1;

    if (stMsg.iParam0 == SYNC_TYPE_MANUAL) {
        // The text ends at its length or its first zero byte, whichever comes first.
        size_t uiLen = stMsg.iAppendArgLen < sizeof stMsg.szParamData ? stMsg.iAppendArgLen : sizeof stMsg.szParamData;
        // For example an argument length of 20 with "20240520083000" followed by a zero byte gives
        // 14; fifteen non-zero bytes give 15, which the length check below refuses.
        const void* pZero = memchr(stMsg.szParamData, 0, uiLen);
        if (pZero != nullptr) uiLen = static_cast<const unsigned char*>(pZero) - stMsg.szParamData;
        // The extra zeroed byte keeps the copy terminated for any length up to kTimeTextLen.
        char szTime[kTimeTextLen + 1] = {0};
        bool bSet = false;
        if (uiLen > 0 && uiLen <= kTimeTextLen) {
            memcpy(szTime, stMsg.szParamData, uiLen);
            // The text must pass the date-time check before the clock is set; SetLocalTime must
            // return 0 to count as done.
            bSet = PubIsDateTimeText(szTime) && pstCSyncClockBase->SetLocalTime(szTime) == 0;
        }
        if (!bSet) {
            g_LogOper.LogDebug(0, 0, "[%s] [%d]  手动时钟同步失败，模式计算", __FILE__, __LINE__);
            PostModeProcess();
            return 0;
        }
    } else if (pstCSyncClockBase->SyncTime(stMsg.iParam0) != 0) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d]  时钟同步失败，模式计算", __FILE__, __LINE__);
        PostModeProcess();
        return 0;
    }

    // Only a change in the clock-difference status asks for a mode calculation; a sync that leaves
    // it as it was posts nothing.
    const int iAfter = g_cStatusData.GetStValue(CLOCK_DIFFERENCE);
    g_LogOper.LogDebug(0, 0, "[%s] [%d]  时钟同步后时钟状态CLOCK_DIFFERENCE=[%d]", __FILE__, __LINE__, iAfter);
    if (iAfter != iBefore) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d]  时钟同步后时钟状态改变CLOCK_DIFFERENCE=[%d]，模式计算", __FILE__,
                           __LINE__, iAfter);
        PostModeProcess();
    }
    return 1;
}
