// Device status table (stand-in until the gate-status subsystem lands): status ids and values.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

class CLogOper;

// cStatusDataInit stores whatever type it is given, and AGM_DEVICE is the constructor's default.
enum SLE_DEVICE_TYPE {
    ALL_DEVICE = 0,
    TVM_DEVICE = 1,
    BOM_DEVICE = 2,
    EQM_DEVICE = 4,
    AVM_BILL_DEVICE = 5,
    AGM_DEVICE = 6,
    AVM_BANK_DEVICE = 7,
};

// These are the status ids the constructor seeds into the table. GetStValue and SetStValue take
// them as short, and every one of them is below 0x8000.
enum SLE_ALL_STATE_ID {
    SERVICE_STATE = 0x0101,
    RUN_STATE = 0x0A01,
    RUN_MODE = 0x0E01,
    RUN_24_HOURS_STATE = 0x0F01,
    DELAY_RUN_STATE = 0x1001,
    CONNECT_STATE = 0x1101,
    CLOCK_DIFFERENCE = 0x1201,
    LOGIN_STATE = 0x1301,
    SYSTEM_DB_DISK_USE = 0x1802,
    GATE_STATE = 0x2201,
    PASSENGER_CHECK = 0x2301,
    SENSOR_STATE = 0x2401,
    STATE_CHANNELE_DIRECTION = 0x2601,
    STATE_CHANNELE_MODE = 0x2701,
    TPU1_STATE = 0x2A01,
    TPU2_STATE = 0x2B01,
    MAINTAIN_DOOR_SYNTHETIC_STATE = 0x3701,
    MAINTENANCE_MODE = 0x3C05,
    QR1_STATE = 0x4A01,
    QR2_STATE = 0x4B01,
};

// Holds one id-value pair as GetAllStatus writes it. Both fields are 16 bits, so the short value
// is copied bit for bit: -1 becomes 0xFFFF.
struct _ST_VUR_STATUS_INFO_ {
    uint16_t iVURID;
    uint16_t iVURValue;
};

class cStatusData {
public:
    cStatusData();
    virtual ~cStatusData();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    bool cStatusDataInit(SLE_DEVICE_TYPE iDevceType, int iDeviceSubType);
    int GetStValue(short sStatusId);
    int SetStValue(short sStatusId, short sValue);
    int GetAllStatus(_ST_VUR_STATUS_INFO_* pStatus);

private:
    CLogOper* m_pLogOper;
    SLE_DEVICE_TYPE m_iDevceType;
    int m_iDeviceSubType;
    // Set by SetStValue when a value actually changes, and cleared by GetAllStatus.
    bool m_bStatusChanged;
    std::map<int, short> m_MapStatus;
    std::mutex m_Mutex;  // the stand-in guards its map; the real table takes no lock
};

extern cStatusData g_cStatusData;
