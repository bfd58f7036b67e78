// The passenger display as the ticket process sees it. The display itself is drawn by the local
// user-interface application (module 120); this front end turns transaction results and mode settings
// into its notifications. The page operations of the equipment family draw nothing on the gate.
//
//   g_TicketUi.SendModeSettingNotify(SERVICE_STATE_DEVICE_NORMAL, CHANNELE_MODE_BI_DIR, NO_FREE_MODE);
//   g_TicketUi.DrawCardTxnPage(&result, 0, true);   // a pass on the entry side
#pragma once

#include <mutex>

#include "AgSubType.h"
#include "IpcAgUiSendProc.h"
#include "RunModeParse.h"
#include "StatusData.h"
#include "TpuVurRecords.h"

enum CARD_PAGE {
    AG_MIN_CARD_PAGE = 0,
    AG_001 = 1, AG_002, AG_003, AG_004, AG_005, AG_006, AG_007, AG_008, AG_009, AG_010,
    AG_011, AG_012, AG_013, AG_014, AG_015, AG_016, AG_017, AG_018, AG_019, AG_020,
    AG_021, AG_022, AG_023, AG_024, AG_025, AG_026, AG_027, AG_028, AG_029, AG_030,
    AG_031, AG_032, AG_033, AG_034, AG_035, AG_036, AG_037, AG_038, AG_039, AG_040,
    AG_041, AG_042, AG_043, AG_044, AG_045, AG_046, AG_047, AG_048, AG_049, AG_050,
    AG_051, AG_052, AG_053, AG_054, AG_055, AG_056, AG_057, AG_058, AG_059, AG_060,
    AG_MAX_CARD_PAGE = 61
};
static_assert(AG_060 == 60, "card pages are numbered 1 to 60");

enum SYSTEM_PAGE {
    SYSTEM_PAGE_WELCOME = 0,
    SYSTEM_PAGE_OUTOFSERVICE = 1,
    SYSTEM_PAGE_STOPSERVICE = 2,
    SYSTEM_PAGE_SPACE_TIME = 3,
    SYSTEM_PAGE_WELCOME_EXIT_1 = 4,
    SYSTEM_PAGE_WELCOME_EXIT_2 = 5,
    SYSTEM_PAGE_WELCOME_EXIT_3 = 6,
    SYSTEM_PAGE_WAIT = 7,
    SYSTEM_IMAGE_YUAN = 8,
    SYSTEM_IMAGE_TRIPS = 9,
    SYSTEM_PAGE_LOGO = 10,
    SYSTEM_PAGE_URGENCY = 11,
    SYSTEM_PAGE_MAINTAIN = 12,
    SYSTEM_PAGE_ENTERFREE = 13,
    SYSTEM_PAGE_EXITFREE = 14,
    SYSTEM_MAX = 15
};

class CTicketUi {
public:
    CTicketUi();
    virtual ~CTicketUi();
    CTicketUi(const CTicketUi&) = delete;
    CTicketUi& operator=(const CTicketUi&) = delete;

    // A ticket-transaction notice (result or none, result code, side); the sender's result.
    int DrawCardTxnPage(__TRANRESULT_VUR* pstTranResult, int iResultCode, bool bEntryFlag);
    // The mode-setting notice of a service state, direction and free mode; the sender's result.
    int SendModeSettingNotify(SERVICE_STATE_CODE emService, CHANNELE_MODE_STATE_CODE emDirection, EM_FREE_MODE emFree);
    // The mode word SendModeSettingNotify sends.
    static ST_AG_WORK_MODE MakeWorkMode(int iService, int iDirection, int iFree);

    int Show();
    void Hide();
    void ResetUI();
    int DrawCardPage(CARD_PAGE emPage, bool bEntryFlag, int iParam0, int iParam1);
    int DrawCardErrorPage(CARD_PAGE emPage, bool bEntryFlag, int iParam0, int iParam1, unsigned char* pszText);
    int DrawSystemPage(SYSTEM_PAGE emPage, bool bEntryFlag, const char* pszText);

    int LastEnterPageId() const { return m_LastEnterPageId; }
    int LastExitPageId() const { return m_LastExitPageId; }

private:
    [[maybe_unused]] AG_SUB_TYPE m_emPhisicalType;  // the gate never reads it
    [[maybe_unused]] volatile bool m_bShow;
    int32_t m_LastEnterPageId;
    int32_t m_LastExitPageId;
    std::mutex m_hMutex;
    CIpcAgUiSendProc m_IpcAgUiSendProc;
};

extern CTicketUi g_TicketUi;
