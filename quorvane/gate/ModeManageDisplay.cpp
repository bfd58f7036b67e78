/*
 * Passes each display request on to g_TicketUi after first handing its text form, such as "page 1
 * entry" or "reset", to the watcher if one is set. The watcher sits in an atomic pointer, so
 * SetWatcher may run on another thread.
 */
#include "ModeManageDisplay.h"

#include <atomic>
#include <cstdio>

namespace modedisplay {

namespace {

std::atomic<DisplayWatcher> g_pfnWatcher{nullptr};

void Tell(const char* pszKind, int iPage, bool bEntryFlag) {
    // Loaded once, so a watcher cleared meanwhile is still called for this request.
    const DisplayWatcher pfn = g_pfnWatcher.load();
    if (pfn == nullptr) return;
    char szRequest[48];
    if (pszKind == nullptr)
        snprintf(szRequest, sizeof szRequest, "reset");
    else
        snprintf(szRequest, sizeof szRequest, "%s %d %s", pszKind, iPage, bEntryFlag ? "entry" : "exit");
    pfn(szRequest);
}

}  // namespace

int DrawSystemPage(SYSTEM_PAGE emPage, bool bEntryFlag) {
    Tell("page", emPage, bEntryFlag);
    return g_TicketUi.DrawSystemPage(emPage, bEntryFlag, nullptr);
}

int DrawCardPage(CARD_PAGE emPage, bool bEntryFlag) {
    Tell("card", emPage, bEntryFlag);
    return g_TicketUi.DrawCardPage(emPage, bEntryFlag, 0, 0);
}

void ResetUI() {
    Tell(nullptr, 0, false);
    g_TicketUi.ResetUI();
}

void SetWatcher(DisplayWatcher pfnWatcher) { g_pfnWatcher.store(pfnWatcher); }

}  // namespace modedisplay
