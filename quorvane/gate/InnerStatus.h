// Inner status table: the process-internal state that never goes to the database (commanded service
// and run state, sleep, test modes, commanded direction, reader download, test counters).
//
//   cInnerStatus().SetInnerValue(TEST_MODE, 1);          // 1 done, 0 unknown code
//   if (g_cInnerStatus.GetInnerValue(RUN_STATE_CMD) != 259) { ... }   // -1 for an unknown code
//
// The values live in the one static table g_stInnerStatusData, so every cInnerStatus object, a
// temporary one included, sees the same values. Values are read and written without a lock from any
// thread; each is an atomic 32-bit integer. Writing a new value of DATA_BASE_STATUS posts
// MSG_MODE_PROCESS to the ticket business thread (module 22) through g_InnerBizComm.
#pragma once

#include <atomic>

enum AG_INNER_STATE_TYPE {
    SET_SERVICE_STATE = 0x510101,
    DELAY_RUN_TIME_VALUE = 0x510106,
    WD_TEST_STATE = 0x570101,
    DI_TEST_STATE = 0x5C0101,
    AWAITE_MODE = 0x610101,
    RUN_STATE_CMD = 0x710101,
    TEST_MODE = 0x900001,
    SETUP_SPEC = 0x900002,
    TEST_TICKET_COUNT = 0x900003,
    ENTRY_READER_STATUS = 0x900004,
    EXIT_READER_STATUS = 0x900005,
    DATA_BASE_STATUS = 0x900006,
    CHANGE_BOX_STATUS = 0x900007,
    CERTIFICATE = 0x900008,
    RFID_STATUS = 0x900009,
    INNER_STATE_CHANNELE_MODE = 0x900010,
    INNER_SLEEP_STATE = 0x900011,
    TPU_DOWNLOADING = 0x900012,
    TPU_PARAM_ID = 0x900014,
    TPU_DOWNLOADED_SIZE = 0x900015,
    TPU_PARAM_TATAL_SIZE = 0x900016,
    TPU_READ_POS = 0x900017,
    AIST_STATUS = 0x900018,
    // Codes without a row: a write is refused and a read gives -1.
    SC_SET_SERVICE_MODE = 0x900019,
    SC_SET_AGTYPESETUP_MODE = 0x900020,
    SC_SET_RUN_MODE = 0x900021,
};

// Values of CERTIFICATE.
enum EM_CERTIFICATE {
    CERTIFICATE_NORMAL = 0,
    CERTIFICATE_FAILD = 1,
};

// One row of the inner status table.
struct ST_INNER_STATUS_INFO {
    int iStatusCode;                // an AG_INNER_STATE_TYPE code; 0 in an unused row
    std::atomic<int> iStatusValue;  // the current value
    std::atomic<int> bChanged;      // 1 once a write changed the value; never cleared
};

const int INNER_STATUS_ROWS = 30;
// Rows 1 to 23 used in a fixed order with their start values, rows 24 to 30 zero.
extern ST_INNER_STATUS_INFO g_stInnerStatusData[INNER_STATUS_ROWS];

class cInnerStatus {
public:
    cInnerStatus();
    virtual ~cInnerStatus();

    // The value of the first row holding the code; -1 (logged) when no row does.
    int GetInnerValue(int iStatusCode);
    // Stores the value (a change sets bChanged, and for DATA_BASE_STATUS posts MSG_MODE_PROCESS to
    // module 22); 1, or 0 (logged) for a code without a row.
    int SetInnerValue(int iStatusCode, int iStatusValue);
    // The row (0 to 29) of the first row holding the code, -1 when none.
    int GetInnerStatusIndex(int iStatusCode);

    bool m_bParamDownLoadOk;
    bool m_bLogicConnectOk;
    char m_szOperatorId[32];
};

extern cInnerStatus g_cInnerStatus;
