// Run-mode table: for each run mode of the station, which checks a passage is exempt from.
//
//   EM_FREE_MODE emFree = CRunModeParse().GetFreeModeByRunMode(EVENT_ID_CHECK_FREE_ENTRY);  // ENTRY_FREE
//
// CRunModeParse has no state of its own; callers make a temporary one for each query.
#pragma once

// Run modes of the station (the values of the status RUN_MODE).
enum EventId_t {
    EVENT_ID_NORMAL_MODE = 0,
    EVENT_ID_CLOSED_MODE = 1,
    EVENT_ID_EMERGENCY = 2,
    EVENT_ID_TRAIN_FAULT = 4,
    EVENT_ID_CHECK_FREE_ENTRY = 8,
    EVENT_ID_NORMAL_CHECK_FREE_TIME = 16,
    EVENT_ID_NORMAL_CHECK_FREE_DATE = 32,
    EVENT_ID_NORMAL_CHECK_FREE_FARE = 64,
    EVENT_ID_CHECK_FREE_EXIT = 256,
    EVENT_ID_24_HOUR = 513,
    EVENT_ID_UNSPECIFIED = 65535,
};

// Free (unchecked) passage modes.
enum EM_FREE_MODE : int {
    ENTRY_FREE = 0,
    EXIT_FREE = 1,
    BI_FREE = 2,
    NO_FREE_MODE = 3,
};

// One row of the run-mode table.
struct ST_RUNMODE_PARAM {
    int iRunMode;  // an EventId_t value
    bool bEntryAvoid;
    bool bExitAvoid;
    bool bTimeAvoid;
    bool bTicketDateAvoid;
    bool bFareAvoid;
    bool bTrainFaultAviod;
};

const int RUNMODE_PARSE_ROWS = 8;
extern const ST_RUNMODE_PARAM stRunModeParseData[RUNMODE_PARSE_ROWS];

class CRunModeParse {
public:
    // Copies the six flags of the mode's row and returns true; false with the outputs untouched for a
    // null pointer (logged), a mode outside 0..0xFFFF or a mode without a row.
    bool GetValueByRunMode(int iRunMode, bool* pbEntryAvoid, bool* pbExitAvoid, bool* pbTimeAvoid,
                           bool* pbTicketDateAvoid, bool* pbFareAvoid, bool* pbTrainFaultAviod) const;
    // Entry and exit exempt: BI_FREE; entry only: ENTRY_FREE; exit only: EXIT_FREE; otherwise, and for
    // a mode without a row (logged), NO_FREE_MODE.
    EM_FREE_MODE GetFreeModeByRunMode(EventId_t emCurrRunMode) const;
};
