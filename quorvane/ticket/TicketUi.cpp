/*
 * Turns transaction results and mode settings into notifications for the user-interface sender,
 * and reports each sender result as 1 or 0. MakeWorkMode builds a mode word from the service
 * state, free mode and direction, and SendModeSettingNotify wraps and sends it. Show, Hide and
 * ResetUI reset both per-side last-page ids to kNoPage, and Show also requests the out-of-service
 * page on both sides.
 */
#include "TicketUi.h"

#include <cstring>


namespace {

// Marks a side with no page recorded; the constructor, Show, Hide and ResetUI store it in both
// last-page ids.
const int32_t kNoPage = 255;

}  // namespace

CTicketUi::CTicketUi()
    : m_emPhisicalType(AG_SUB_STANDARD_ENTRY_AND_EXIT),
      m_bShow(false),
      m_LastEnterPageId(kNoPage),
      m_LastExitPageId(kNoPage) {}

CTicketUi::~CTicketUi() = default;

int CTicketUi::DrawCardTxnPage(__TRANRESULT_VUR* pstTranResult, int iResultCode, bool bEntryFlag) {
    // Maps the sender's true or false to 1 or 0 and records no page id.
    return m_IpcAgUiSendProc.SendTicketTxnNotifyByTranResult(pstTranResult, iResultCode, bEntryFlag) ? 1 : 0;
}

ST_AG_WORK_MODE CTicketUi::MakeWorkMode(int iService, int iDirection, int iFree) {
    ST_AG_WORK_MODE stMode;
    // Zeroing first leaves every flag not set below at 0, so normal and warning service set no
    // service flag.
    memset(&stMode, 0, sizeof stMode);
    // The service state.
    switch (iService) {
        case SERVICE_STATE_DEVICE_NORMAL:
        case SERVICE_STATE_DEVICE_WARNING:
            break;
        case SERVICE_STATE_DEVICE_MAINTAIN_CLOSE:
            stMode.iMaintain = 1;
            break;
        case SERVICE_STATE_DEVICE_URGENCY:
            stMode.iEmergencyMode = 1;
            break;
        // Any service state not listed is reported as out of service.
        default:
            stMode.iOutOfServiceMode = 1;
            break;
    }
    // The free mode.
    switch (iFree) {
        case ENTRY_FREE:
            stMode.iEnterFree = 1;
            break;
        case EXIT_FREE:
            stMode.iExitFree = 1;
            break;
        case BI_FREE:
            stMode.iEnterFree = 1;
            stMode.iExitFree = 1;
            break;
        default:
            break;
    }
    // The direction: a side that is closed is never reported free.
    switch (iDirection) {
        // This switch runs after the free-mode switch so that it can clear free flags. For
        // example, BI_FREE with CHANNELE_MODE_ENTRY_DIR ends with iEnterFree 1 and iExitFree 0.
        case CHANNELE_MODE_ENTRY_DIR:
            stMode.iAllowEntryCheck = 1;
            stMode.iAllowExitSwingCheck = 0;
            stMode.iExitFree = 0;
            break;
        case CHANNELE_MODE_EXIT_DIR:
            stMode.iAllowExitSwingCheck = 1;
            stMode.iAllowEntryCheck = 0;
            stMode.iEnterFree = 0;
            break;
        case CHANNELE_MODE_BI_DIR:
            stMode.iAllowEntryCheck = 1;
            stMode.iAllowExitSwingCheck = 1;
            break;
        // An unknown direction allows neither check but keeps the free flags set above.
        default:
            stMode.iAllowEntryCheck = 0;
            stMode.iAllowExitSwingCheck = 0;
            break;
    }
    return stMode;
}

int CTicketUi::SendModeSettingNotify(SERVICE_STATE_CODE emService, CHANNELE_MODE_STATE_CODE emDirection,
                                     EM_FREE_MODE emFree) {
    ST_WORK_MODE_NOTIFY stNotify;
    // Every field except the mode word stays zero.
    memset(&stNotify, 0, sizeof stNotify);
    stNotify.stWorkModeType = MakeWorkMode(emService, emDirection, emFree);
    return m_IpcAgUiSendProc.ModeNotify(&stNotify) ? 1 : 0;
}

int CTicketUi::Show() {
    m_LastEnterPageId = kNoPage;
    m_LastExitPageId = kNoPage;
    DrawSystemPage(SYSTEM_PAGE_OUTOFSERVICE, true, nullptr);
    // The entry side is drawn first, then the exit side, and only the exit side's result is
    // returned.
    return DrawSystemPage(SYSTEM_PAGE_OUTOFSERVICE, false, nullptr);
}

void CTicketUi::Hide() {
    m_LastEnterPageId = kNoPage;
    m_LastExitPageId = kNoPage;
}

void CTicketUi::ResetUI() {
    m_LastEnterPageId = kNoPage;
    m_LastExitPageId = kNoPage;
}

int CTicketUi::DrawCardPage(CARD_PAGE, bool, int, int) { return 0; }

int CTicketUi::DrawCardErrorPage(CARD_PAGE, bool, int, int, unsigned char*) { return 0; }

int CTicketUi::DrawSystemPage(SYSTEM_PAGE, bool, const char*) { return 0; }
