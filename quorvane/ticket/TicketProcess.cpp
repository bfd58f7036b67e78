/*
 * Builds the ticket process with zeroed counters, cleared flags, no-page markers and zero-filled
 * saved-screen and error records, then redraws the last business screen from the saved record,
 * choosing the page by card category and holding position.
 */
#include "TicketProcess.h"

#include <cstdlib>
#include <cstring>

#include "ProcessGlobals.h"
#include "TicketUi.h"

namespace {

// Marks that no page has been entered or exited yet.
const int32_t kNoPage = 255;

}  // namespace

CTicketProcess::CTicketProcess()
    : m_iUdsn(0),
      m_iTransId(0),
      m_iReclaimOkCount(0),
      test20110512(0),
      m_bWorkFlag(false),
      m_bLightFlag(false),
      m_bSoundFlag(false),
      m_LastEnterPageId(kNoPage),
      m_LastExitPageId(kNoPage) {
    // Zeroing leaves iChangeType at 0, so ShowLastbusinessUi returns early until the record is
    // filled.
    memset(&m_stSaveLastBusinessUi, 0, sizeof m_stSaveLastBusinessUi);
    memset(&m_stLastError, 0, sizeof m_stLastError);
}

CTicketProcess::~CTicketProcess() = default;

void CTicketProcess::ShowLastbusinessUi() {
    const ST_SAVE_LAST_BUSINESS_UI& st = m_stSaveLastBusinessUi;
    if (st.iChangeType == 0) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d]已经通过了", __FILE__, __LINE__);
        return;
    }
    const int iCategory = static_cast<unsigned char>(st.CardType);
    g_LogOper.LogDebug(0, 0, "[%s] [%d]ShowLastbusinessUi %d", __FILE__, __LINE__, iCategory);
    CARD_PAGE emPage = AG_001;
    switch (iCategory) {
        case 1:
            emPage = st.bPostion ? AG_010 : AG_002;
            break;
        case 2:
            emPage = st.bPostion ? AG_007 : AG_005;
            break;
        case 3: {
            // The local copy is terminated so atoi stops inside the buffer even if the saved date
            // fills it.
            char szDate[sizeof st.szExpiredDate];
            memcpy(szDate, st.szExpiredDate, sizeof szDate);
            szDate[sizeof szDate - 1] = '\0';
            g_TicketUi.DrawCardPage(AG_052, st.bPostion, atoi(szDate), 0);
            return;
        }
        default:
            break;
    }
    // Draws the deducted amount and the balance, e.g. before 500 and after 320 draws 180 and 320;
    // unknown categories draw AG_001.
    g_TicketUi.DrawCardPage(emPage, st.bPostion, st.iBeforAmount - st.iAfterAmount, st.iAfterAmount);
}
