/*
 * Holds the inner status table's start values and looks rows up by code for reads and writes. Both
 * GetInnerValue and SetInnerValue resolve a code through GetInnerStatusIndex, so an unknown code
 * fails the same way in each. A write swaps the value atomically and acts only when the value
 * actually differs.
 */
#include "InnerStatus.h"

#include <cstring>

#include "InnerComm.h"
#include "ProcessGlobals.h"

// Run-control values held by some rows: 260 RUN_END, 262 WAKE_ON_LAN, 263 START_SERVICE.
ST_INNER_STATUS_INFO g_stInnerStatusData[INNER_STATUS_ROWS] = {
    {DELAY_RUN_TIME_VALUE, 0, 0},
    {SET_SERVICE_STATE, 263, 0},
    {DI_TEST_STATE, 0, 0},
    {WD_TEST_STATE, 0, 0},
    {AWAITE_MODE, 262, 0},
    {RUN_STATE_CMD, 260, 0},
    {TEST_MODE, 0, 0},
    {SETUP_SPEC, 0, 0},
    {TEST_TICKET_COUNT, 0, 0},
    {ENTRY_READER_STATUS, 0, 0},
    {EXIT_READER_STATUS, 0, 0},
    {DATA_BASE_STATUS, 0, 0},
    {CHANGE_BOX_STATUS, 0, 0},
    {CERTIFICATE, CERTIFICATE_NORMAL, 0},
    {INNER_STATE_CHANNELE_MODE, 2, 0},
    {RFID_STATUS, 0, 0},
    {INNER_SLEEP_STATE, 262, 0},
    {TPU_DOWNLOADING, 0, 0},
    {AIST_STATUS, 1, 0},
    {TPU_PARAM_ID, 0, 0},
    {TPU_DOWNLOADED_SIZE, 0, 0},
    {TPU_PARAM_TATAL_SIZE, 0, 0},
    {TPU_READ_POS, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
};


cInnerStatus::cInnerStatus() : m_bParamDownLoadOk(false), m_bLogicConnectOk(false) {
    memset(m_szOperatorId, 0, sizeof m_szOperatorId);
}

cInnerStatus::~cInnerStatus() = default;

// A linear scan of all 30 rows in which the first match wins. Code 0 matches row index 23, the
// first unused row.
int cInnerStatus::GetInnerStatusIndex(int iStatusCode) {
    for (int i = 0; i < INNER_STATUS_ROWS; ++i)
        if (g_stInnerStatusData[i].iStatusCode == iStatusCode) return i;
    return -1;
}

int cInnerStatus::GetInnerValue(int iStatusCode) {
    const int iIndex = GetInnerStatusIndex(iStatusCode);
    if (iIndex < 0) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d]获取状态值失败", __FILE__, __LINE__);
        return -1;
    }
    return g_stInnerStatusData[iIndex].iStatusValue.load();
}

int cInnerStatus::SetInnerValue(int iStatusCode, int iStatusValue) {
    const int iIndex = GetInnerStatusIndex(iStatusCode);
    if (iIndex < 0) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] GetInnerStatusIndex 失败", __FILE__, __LINE__);
        return 0;
    }
    ST_INNER_STATUS_INFO& stRow = g_stInnerStatusData[iIndex];
    // The exchange stores the new value and returns the old one in a single step. If two threads
    // write the same new value, only one of them sees a change. Rewriting an unchanged value, such
    // as 3 over 3, sets no flag and posts nothing, yet is still logged and returns 1.
    if (stRow.iStatusValue.exchange(iStatusValue) != iStatusValue) {
        stRow.bChanged = 1;
        if (iStatusCode == DATA_BASE_STATUS) g_InnerBizComm.RequestModeProcess();
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d] SetInnerValue [%d] :  [%d]", __FILE__, __LINE__, iStatusCode, iStatusValue);
    return 1;
}
