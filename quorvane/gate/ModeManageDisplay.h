// The passenger-display requests of the service-mode calculation and of run control: system pages,
// card pages and the reset of the remembered pages, passed on to g_TicketUi (whose page operations
// draw nothing on the gate). What the gate requests is kept visible to a test through one watcher.
//
//   modedisplay::DrawSystemPage(SYSTEM_PAGE_OUTOFSERVICE, true);   // the entry-side display
//   modedisplay::DrawCardPage(AG_049, false);                      // the exit-side display
//   modedisplay::ResetUI();
//
// Tests watch the requests with CDisplayWatch (ModeManageTesting.h).
#pragma once

#include "TicketUi.h"

namespace modedisplay {

// g_TicketUi.DrawSystemPage(emPage, bEntryFlag, nullptr); its result.
int DrawSystemPage(SYSTEM_PAGE emPage, bool bEntryFlag);
// g_TicketUi.DrawCardPage(emPage, bEntryFlag, 0, 0); its result.
int DrawCardPage(CARD_PAGE emPage, bool bEntryFlag);
// g_TicketUi.ResetUI().
void ResetUI();

// Tests: the function that sees every request from now on, as "page 1 entry", "card 49 exit" or
// "reset", before it is passed on; null: none. Called on the requesting thread.
typedef void (*DisplayWatcher)(const char* pszRequest);
void SetWatcher(DisplayWatcher pfnWatcher);

}  // namespace modedisplay
