/*
 * Maps each run mode to the checks a passage is exempt from, using an eight-row table searched by
 * mode. GetValueByRunMode copies one row's six flags out, and GetFreeModeByRunMode calls it and
 * reduces only the entry and exit flags to an EM_FREE_MODE. Modes with no row, such as
 * EVENT_ID_EMERGENCY, EVENT_ID_24_HOUR and EVENT_ID_UNSPECIFIED, make the first return false and
 * the second return NO_FREE_MODE.
 */
#include "RunModeParse.h"

#include "ProcessGlobals.h"

//   run mode                          entry  exit   time   date   fare   train fault
const ST_RUNMODE_PARAM stRunModeParseData[RUNMODE_PARSE_ROWS] = {
    {EVENT_ID_NORMAL_MODE, false, false, false, false, false, false},
    {EVENT_ID_CLOSED_MODE, false, false, false, false, false, false},
    {EVENT_ID_TRAIN_FAULT, false, false, false, false, false, true},
    {EVENT_ID_CHECK_FREE_ENTRY, true, false, false, false, false, false},
    {EVENT_ID_CHECK_FREE_EXIT, false, true, false, false, false, false},
    {EVENT_ID_NORMAL_CHECK_FREE_TIME, false, false, true, false, false, false},
    {EVENT_ID_NORMAL_CHECK_FREE_DATE, false, false, false, true, false, false},
    {EVENT_ID_NORMAL_CHECK_FREE_FARE, false, false, false, false, true, false},
};

bool CRunModeParse::GetValueByRunMode(int iRunMode, bool* pbEntryAvoid, bool* pbExitAvoid, bool* pbTimeAvoid,
                                      bool* pbTicketDateAvoid, bool* pbFareAvoid, bool* pbTrainFaultAviod) const {
    if (!pbEntryAvoid || !pbExitAvoid || !pbTimeAvoid || !pbTicketDateAvoid || !pbFareAvoid || !pbTrainFaultAviod) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d]获取运营模式参数错误", __FILE__, __LINE__);
        return false;
    }
    // EVENT_ID_UNSPECIFIED (65535) passes this range check and is then turned away only because no
    // row holds it.
    if (iRunMode < 0 || iRunMode >= 0x10000) return false;
    // This is a linear search over the eight rows, and the first row with the mode is used.
    for (const ST_RUNMODE_PARAM& stRow : stRunModeParseData) {
        if (stRow.iRunMode != iRunMode) continue;
        *pbEntryAvoid = stRow.bEntryAvoid;
        *pbExitAvoid = stRow.bExitAvoid;
        *pbTimeAvoid = stRow.bTimeAvoid;
        *pbTicketDateAvoid = stRow.bTicketDateAvoid;
        *pbFareAvoid = stRow.bFareAvoid;
        *pbTrainFaultAviod = stRow.bTrainFaultAviod;
        return true;
    }
    return false;
}

EM_FREE_MODE CRunModeParse::GetFreeModeByRunMode(EventId_t emCurrRunMode) const {
    bool bEntry = false, bExit = false, bTime = false, bDate = false, bFare = false, bTrainFault = false;
    if (!GetValueByRunMode(emCurrRunMode, &bEntry, &bExit, &bTime, &bDate, &bFare, &bTrainFault)) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 无效运营模式", __FILE__, __LINE__);
        return NO_FREE_MODE;
    }
    // Both flags must be tested before either one alone, since a row with both would otherwise
    // give ENTRY_FREE. EVENT_ID_CHECK_FREE_EXIT's row sets only exit and gives EXIT_FREE, and
    // EVENT_ID_TRAIN_FAULT's row sets neither and gives NO_FREE_MODE without a log line.
    if (bEntry && bExit) return BI_FREE;
    if (bEntry) return ENTRY_FREE;
    if (bExit) return EXIT_FREE;
    return NO_FREE_MODE;
}
