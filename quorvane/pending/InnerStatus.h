// Inner status table (stand-in until the gate-status subsystem lands).
#pragma once

#include <map>
#include <mutex>

class CLogOper;

// Status codes; every one except SC_SET_SERVICE_MODE is seeded to 0 by the constructor.
enum AG_INNER_STATE_TYPE {
    SET_SERVICE_STATE = 0x510101,
    DELAY_RUN_TIME_VALUE = 0x510106,
    WD_TEST_STATE = 0x570101,
    DI_TEST_STATE = 0x5C0101,
    RUN_STATE_CMD = 0x710101,
    TEST_MODE = 0x900001,
    TEST_TICKET_COUNT = 0x900003,
    DATA_BASE_STATUS = 0x900006,
    CHANGE_BOX_STATUS = 0x900007,
    CERTIFICATE = 0x900008,
    RFID_STATUS = 0x900009,
    TPU_DOWNLOADING = 0x900012,
    AIST_STATUS = 0x900018,
    SC_SET_SERVICE_MODE = 0x900019,  // no row: writes are refused, reads give -1
};

class cInnerStatus {
public:
    cInnerStatus();
    virtual ~cInnerStatus();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    int GetInnerValue(int iCode);
    int SetInnerValue(int iCode, int iValue);

private:
    // Null until SetLog is called, and failed lookups log nothing while it is null.
    CLogOper* m_pLogOper;
    // Keyed by the codes above; the set of keys is fixed after construction, and only the values
    // change.
    std::map<int, int> m_Map;
    std::mutex m_Mutex;
};

extern cInnerStatus g_cInnerStatus;
