/*
 * Records UI requests instead of drawing them. Each draw, reset or mode-notify call appends one
 * text with its name and arguments to a mutex-guarded list and returns 0; enums appear as numbers,
 * flags as 1 or 0, and a null text as empty. Calls returns a copy of the list in call order, and
 * ClearCalls empties it.
 */
#include "TicketUi.h"

#include <utility>

CTicketUi g_TicketUi;

int CTicketUi::DrawSystemPage(SYSTEM_PAGE emPage, bool bEntryFlag, const char* pszText) {
    Record("DrawSystemPage(" + std::to_string(emPage) + "," + (bEntryFlag ? "1" : "0") + "," +
           (pszText != nullptr ? pszText : "") + ")");
    return 0;
}

int CTicketUi::DrawCardPage(CARD_PAGE emPage, bool bEntryFlag, int iParam0, int iParam1) {
    Record("DrawCardPage(" + std::to_string(emPage) + "," + (bEntryFlag ? "1" : "0") + "," + std::to_string(iParam0) +
           "," + std::to_string(iParam1) + ")");
    return 0;
}

void CTicketUi::ResetUI() { Record("ResetUI()"); }

int CTicketUi::SendModeSettingNotify(SERVICE_STATE_CODE emService, CHANNELE_MODE_STATE_CODE emDirection,
                                     EM_FREE_MODE emFree) {
    Record("SendModeSettingNotify(" + std::to_string(emService) + "," + std::to_string(emDirection) + "," +
           std::to_string(emFree) + ")");
    return 0;
}

std::vector<std::string> CTicketUi::Calls() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

void CTicketUi::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.clear();
}

// Takes the text by value so that it can be moved into the list.
void CTicketUi::Record(std::string strCall) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(std::move(strCall));
}
