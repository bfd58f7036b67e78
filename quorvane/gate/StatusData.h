// Device status table: one small value for each status id of the gate (service state, run state and
// mode, links, login, clock, door unit, direction, readers, scanners, maintenance mode, ...).
//
//   g_cStatusData.cStatusDataInit(AGM_DEVICE, iPhysicalType);   // loads DeviceStatusInfo; 1 or 0
//   g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);    // 1, or 0 for an id not in the table
//   int iService = g_cStatusData.GetStValue(SERVICE_STATE);    // 0 (logged) for an id not in the table
//   _ST_VUR_STATUS_INFO_ astPairs[256];
//   int n = g_cStatusData.GetAllStatus(astPairs, 256);         // reportable pairs in id order
//
// Until the first successful load, and after a failed one, the table holds a built-in default of the
// statuses the process itself uses (value 0, reportable); a successful load keeps those of them its rows
// lack (a table without rows for this device) as they stood. A load builds its table aside and publishes
// it whole, so readers on other threads never see a table being built. Reads take no lock and allocate
// nothing; values are atomic 16-bit fields. Writers are serialised among themselves. Values set at run
// time stay in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CLogOper;
class PubSleDb;
class cErrorCode;
class PubOperLog;

// Status ids: the high byte groups them by device part, the low byte numbers the statuses of the part.
enum SLE_ALL_STATE_ID {
    SERVICE_STATE = 0x0101,
    PARAMETERS_EFFECTIVE = 0x0201,
    PARAMETER_DOWNLOAD = 0x0301,
    PARAMETERS_ACTIVATION = 0x0401,
    BLACKLIST_DOWNLOAD = 0x0501,
    BLACKLIST_ACTIVATION = 0x0601,
    MODEL_RESUME_FILE_DOWNLOAD = 0x0701,
    MODEL_RESUME_FILE_ACTIVATION = 0x0801,
    TEMPERATURE_CROSS_BORDER = 0x0901,
    RUN_STATE = 0x0A01,
    CLOCK_SYNCHRONIZATION_INFO = 0x0B01,
    DEVICE_AUTO_RUN_STATE = 0x0C01,
    COMMUNICATION_CONTROL_BOARD_STATE = 0x0D01,
    RUN_MODE = 0x0E01,
    RUN_24_HOURS_STATE = 0x0F01,
    DELAY_RUN_STATE = 0x1001,
    CONNECT_STATE = 0x1101,
    CLOCK_DIFFERENCE = 0x1201,
    LOGIN_STATE = 0x1301,
    DEVICE_FAULT_STATE = 0x1401,
    TRANSMIT_AUDIT_STATE = 0x1501,
    SC_AUTO_RUN_STATE = 0x1600,
    STATION_RUN_STATE = 0x1601,
    LC_STATE = 0x1701,
    SYSTEM_ALL_DISK_USE = 0x1801,
    SYSTEM_DB_DISK_USE = 0x1802,
    CPU_USE = 0x1803,
    RAM_USE = 0x1804,
    DEVICE_TICKET_BOX_GENERAL_STATE = 0x1900,
    TICKET_BOX1_INSTALL_STATE = 0x1901,
    TICKET_BOX2_INSTALL_STATE = 0x1902,
    TICKET_BOX3_INSTALL_STATE = 0x1903,
    TICKET_BOX4_INSTALL_STATE = 0x1904,
    TICKET_RECOVER_BOX1_INSTALL_STATE = 0x1905,
    TICKET_RECOVER_BOX2_INSTALL_STATE = 0x1906,
    TICKET_INVALID_BOX1_INSTALL_STATE = 0x1907,
    TICKET_INVALID_BOX2_INSTALL_STATE = 0x1908,
    TICKET_BOX1_AMOUNT_STATE = 0x1A01,
    TICKET_BOX2_AMOUNT_STATE = 0x1A02,
    TICKET_BOX3_AMOUNT_STATE = 0x1A03,
    TICKET_BOX4_AMOUNT_STATE = 0x1A04,
    TICKET_RECOVER_BOX1_AMOUNT_STATE = 0x1A05,
    TICKET_RECOVER_BOX2_AMOUNT_STATE = 0x1A06,
    TICKET_INVALID_BOX1_AMOUNT_STATE = 0x1A07,
    TICKET_INVALID_BOX2_AMOUNT_STATE = 0x1A08,
    DISTRIBUTION_UNIT_HOPPER1_STATE = 0x1A09,
    DISTRIBUTION_UNIT_HOPPER2_STATE = 0x1A0A,
    DEVICE_COIN_BOX_GENERAL_STATE = 0x1B00,
    COIN_ODD_CHANGE_BOX1_INSTALL_STATE = 0x1B01,
    COIN_ODD_CHANGE_BOX2_INSTALL_STATE = 0x1B02,
    COIN_RECOVER_BOX1_INSTALL_STATE = 0x1B03,
    COIN_RECOVER_BOX2_INSTALL_STATE = 0x1B04,
    COIN_HOPPER1_INSTALL_STATE = 0x1B05,
    COIN_HOPPER2_INSTALL_STATE = 0x1B06,
    COIN_ODD_CHANGE_BOX1_AMOUNT_STATE = 0x1C01,
    COIN_ODD_CHANGE_BOX2_AMOUNT_STATE = 0x1C02,
    COIN_RECOVER_BOX1_AMOUNT_STATE = 0x1C03,
    COIN_RECOVER_BOX2_AMOUNT_STATE = 0x1C04,
    COIN_HOPPER1_AMOUNT_STATE = 0x1C05,
    COIN_HOPPER2_AMOUNT_STATE = 0x1C06,
    DEVICE_BILL_BOX_GENERAL_STATE = 0x1D00,
    BILL_ODD_CHANGE_BOX1_INSTALL_STATE = 0x1D01,
    BILL_ODD_CHANGE_BOX2_INSTALL_STATE = 0x1D02,
    BILL_ODD_CHANGE_BOX3_INSTALL_STATE = 0x1D03,
    BILL_ODD_CHANGE_BOX4_INSTALL_STATE = 0x1D04,
    BILL_INVALID_BOX_INSTALL_STATE = 0x1D05,
    BILL_RECOVER_BOX1_INSTALL_STATE = 0x1D06,
    BILL_RECOVER_BOX2_INSTALL_STATE = 0x1D07,
    BILL_ODD_CHANGE_BOX1_AMOUNT_STATE = 0x1E01,
    BILL_ODD_CHANGE_BOX2_AMOUNT_STATE = 0x1E02,
    BILL_ODD_CHANGE_BOX3_AMOUNT_STATE = 0x1E03,
    BILL_ODD_CHANGE_BOX4_AMOUNT_STATE = 0x1E04,
    BILL_INVALID_BOX_AMOUNT_STATE = 0x1E05,
    BILL_RECOVER_BOX1_AMOUNT_STATE = 0x1E06,
    BILL_RECOVER_BOX2_AMOUNT_STATE = 0x1E07,
    BILL_LOADER_BOX1_INSTALL_STATE = 0x1E08,
    BILL_LOADER_BOX1_AMOUNT_STATE = 0x1E09,
    CASH_SAFE_DOOR_STATE = 0x1F01,
    SEEK_RESCUE_MENU_STATE = 0x2001,
    AG_DEVICE_SUB_TYPE = 0x2101,
    GATE_STATE = 0x2201,
    PASSENGER_CHECK = 0x2301,
    SENSOR_STATE = 0x2401,
    AUTOMATIC_TICKET_MACHINE_STATE = 0x2501,
    STATE_CHANNELE_DIRECTION = 0x2601,
    GATE_ALWAYS_ON_MODE = 0x2602,
    STATE_CHANNELE_MODE = 0x2701,
    DOOR_STATUS = 0x2801,
    BLOCKING_STATE = 0x2901,
    TPU1_STATE = 0x2A01,
    TPU1_COMMUNICATION_STATUS = 0x2A02,
    TPU1_SAM_STATUS = 0x2A03,
    TPU1_SOFTWARE_UPDATE_STATUS = 0x2A04,
    TPU1_PARAMETER_UPDATE_STATUS = 0x2A05,
    TPU1_BLACKLIST_UPDATE_STATUS = 0x2A06,
    TPU1_MODE_RESUME_UPDATE_STATUS = 0x2A07,
    TPU2_STATE = 0x2B01,
    TPU2_COMMUNICATION_STATUS = 0x2B02,
    TPU2_SAM_STATUS = 0x2B03,
    TPU2_SOFTWARE_UPDATE_STATUS = 0x2B04,
    TPU2_PARAMETER_UPDATE_STATUS = 0x2B05,
    TPU2_BLACKLIST_UPDATE_STATUS = 0x2B06,
    TPU2_MODE_RESUME_UPDATE_STATUS = 0x2B07,
    TPU3_STATE = 0x2C01,
    TPU3_COMMUNICATION_STATUS = 0x2C02,
    TPU3_SAM_STATUS = 0x2C03,
    TPU3_SOFTWARE_UPDATE_STATUS = 0x2C04,
    TPU3_PARAMETER_UPDATE_STATUS = 0x2C05,
    TPU3_BLACKLIST_UPDATE_STATUS = 0x2C06,
    TPU3_MODE_RESUME_UPDATE_STATUS = 0x2C07,
    BANKCARD_READER_STATE = 0x2D00,
    BANKCARD_COMMUNICATION_STATUS = 0x2D01,
    BANKCARD_FAILED_CONTINUOUS = 0x2D02,
    SAM1_TYPE = 0x2E01,
    SAM2_TYPE = 0x2E02,
    SAM3_TYPE = 0x2E03,
    SAM4_TYPE = 0x2E04,
    ISAM1_STATE = 0x2F01,
    ISAM2_STATE = 0x2F02,
    ISAM3_STATE = 0x2F03,
    ISAM4_STATE = 0x2F04,
    PRINTER1_SYNTHETIC_STATE = 0x3001,
    PRINTER1_COMMUNICATION_FAILURE = 0x3002,
    PRINTER1_LACK_PAPER = 0x3003,
    PRINTER1_PAPER_JAM = 0x3004,
    PRINTER2_SYNTHETIC_STATE = 0x3101,
    PRINTER2_COMMUNICATION_FAILURE = 0x3102,
    PRINTER2_LACK_PAPER = 0x3103,
    PRINTER2_PAPER_JAM = 0x3104,
    WITHDRAW_MODULE_STATE = 0x3201,
    RFID_MODULE_STATE = 0x3202,
    POWER_SOURCE_STATE = 0x3301,
    BATTERY_STATE = 0x3401,
    MAINTAIN_GUID_LIGHT_STATE = 0x3501,
    MAINTAIN_KEY_BOARD_STATE = 0x3601,
    MAINTAIN_DOOR_SYNTHETIC_STATE = 0x3701,
    FRONT_MAINTAIN_DOOR_STATE = 0x3702,
    BACK_MAINTAIN_DOOR_STATE = 0x3703,
    SIDE_MAINTAIN_DOOR_STATE = 0x3704,
    BILL_MODULE_STATUS = 0x3801,
    BILL_ACCEPTER_COMMUNICATION_STATUS = 0x3802,
    BILL_JAM = 0x3803,
    BILL_ACCEPTER_STATUS = 0x3804,
    BILL_CHANGE_COMMUNICATION = 0x3805,
    BILL_CHANGER_STATUS = 0x3806,
    TICKET_MODULE_STATUS = 0x3901,
    SALE_MODULE_COMMUNICATION_STATUS = 0x3902,
    TICKET_JAM = 0x3903,
    COIN_ACCEPTER_STATUS = 0x3A01,
    COIN_JAM = 0x3A02,
    COIN_SUPPLEMENT_UNLOCK = 0x3A03,
    COIN_MODULE_STATUS = 0x3A04,
    HOTER_STATUS = 0x3A05,
    UPS_STATUS = 0x3A06,
    REPAIR_KEYBOARD_STATE = 0x3B01,
    CCHS_COMMUNICATION_STATE = 0x3C01,
    TERMINAL_LOGGED_STATE = 0x3C02,
    SALL_Supplementary = 0x3C03,
    TURN_PAUSE = 0x3C04,
    MAINTENANCE_MODE = 0x3C05,
    MAINTENANCE_MODE_FUNCTION_CODE = 0x3C06,
    WORK_MODE = 0x3C07,
    PAYMENT_MODE = 0x3C08,
    CHANGE_MODE = 0x3C09,
    SYSTEM_STATUS = 0x3D01,
    SECURITY_STATUS = 0x3D02,
    INITIALIZATION_STATE_MACHINE = 0x3D03,
    SUCCESSIVE_ENCODING_CHECK_STATUS = 0x3D04,
    TICKET_USE_STATUS = 0x3D05,
    DEVICE_ISSUE_STATUS = 0x3D06,
    DEVICE_COIN_STATUS = 0x3D07,
    DEVICE_DIO_STATUS = 0x3D08,
    DEVICE_LED_SCREEN_STATUS = 0x3D09,
    QR1_STATE = 0x4A01,
    QR1_COMMUNICATION_STATUS = 0x4A02,
    QR1_SAM_STATUS = 0x4A03,
    QR1_SOFTWARE_UPDATE_STATUS = 0x4A04,
    QR1_PARAMETER_UPDATE_STATUS = 0x4A05,
    QR1_BLACKLIST_UPDATE_STATUS = 0x4A06,
    QR1_MODE_RESUME_UPDATE_STATUS = 0x4A07,
    QR2_STATE = 0x4B01,
    QR2_COMMUNICATION_STATUS = 0x4B02,
    QR2_SAM_STATUS = 0x4B03,
    QR2_SOFTWARE_UPDATE_STATUS = 0x4B04,
    QR2_PARAMETER_UPDATE_STATUS = 0x4B05,
    QR2_BLACKLIST_UPDATE_STATUS = 0x4B06,
    QR2_MODE_RESUME_UPDATE_STATUS = 0x4B07,
};

enum SLE_DEVICE_TYPE {
    ALL_DEVICE = 0,
    TVM_DEVICE = 1,
    BOM_DEVICE = 2,
    EQM_DEVICE = 4,
    AVM_BILL_DEVICE = 5,
    AGM_DEVICE = 6,
    AVM_BANK_DEVICE = 7,
};

// Values of SERVICE_STATE.
enum SERVICE_STATE_CODE : int {
    SERVICE_STATE_DEVICE_NORMAL = 0,
    SERVICE_STATE_DEVICE_WARNING = 1,
    SERVICE_STATE_DEVICE_PAUSE = 2,
    SERVICE_STATE_DEVICE_FAULT_CLOSE = 3,
    SERVICE_STATE_DEVICE_MAINTAIN_CLOSE = 4,
    SERVICE_STATE_DEVICE_AWAITE_MODE = 5,
    SERVICE_STATE_DEVICE_HALT = 6,
    SERVICE_STATE_DEVICE_URGENCY = 7,
};

// Values of RUN_STATE.
enum RUN_STATE_CODE {
    RUN_STATE_RUN_START_SUCCESS = 0,
    RUN_STATE_RUN_STARTING = 1,
    RUN_STATE_RUN_START_FAILURE = 2,
    RUN_STATE_RUN_END_SUCCESS = 3,
    RUN_STATE_RUN_ENDING = 4,
    RUN_STATE_RUN_END_FAILURE = 5,
};

// Values of RUN_MODE (the run modes EventId_t of the run-mode table).
enum RUN_MODE_CODE {
    RUN_MODE_NORMAL = 0,
    RUN_MODE_CLOSE_SERVICE = 1,
    RUN_MODE_EMERGENCY = 2,
    RUN_MODE_TRAIN_FAULT = 4,
    RUN_MODE_FREE_ENTRY = 8,
    RUN_MODE_FREE_TIME = 16,
    RUN_MODE_FREE_DATE = 32,
    RUN_MODE_FREE_FARE = 64,
    RUN_MODE_FREE_ENTRY_EXIT = 256,
    RUN_MODE_24_HOURS = 513,
};

// Values of RUN_24_HOURS_STATE.
enum RUN_24_HOURS_STATE_CODE {
    RUN_24_HOURS_STATE_NO = 0,
    RUN_24_HOURS_STATE_YES = 1,
};

// Values of CONNECT_STATE (and of the process's own link flags).
enum CONNECT_STATE_CODE {
    CONNECT_STATE_COMM_INTERRUPT = 0,
    CONNECT_STATE_COMM_NORMAL = 1,
    CONNECT_STATE_COMM_RECOVERING = 2,
};

// Values of CLOCK_DIFFERENCE.
enum CLOCK_DIFFERENCE_CODE {
    CLOCK_DIFFERENCE_NORMAL = 0,
    CLOCK_DIFFERENCE_WARNING = 1,
    CLOCK_DIFFERENCE_FAULT = 2,
};

// Values of LOGIN_STATE.
enum LOGIN_STATE_CODE {
    LOGIN_STATE_WITH_SOMEBODY = 0,
    LOGIN_STATE_WITH_NOBODY = 1,
    LOGIN_STATE_ACCOUNT_LOCKED = 2,
};

// Values of GATE_STATE.
enum GATE_STATE_CODE {
    GATE_STATE_NORMAL = 0,
    GATE_STATE_FAULT = 1,
    GATE_STATE_PASSENGER_BURST_IN = 2,
    GATE_STATE_FORCE_OPEN = 3,
};

// Values of PASSENGER_CHECK.
enum PASSENGER_CHECK_STATE_CODE {
    PASSENGER_CHECK_STATE_CLOSE = 0,
    PASSENGER_CHECK_STATE_START = 1,
};

// Values of SENSOR_STATE.
enum SENSOR_STATE_CODE {
    SENSOR_STATE_NORMAL = 0,
    SENSOR_STATE_FAULT = 1,
};

// Values of STATE_CHANNELE_DIRECTION (and of the commanded direction INNER_STATE_CHANNELE_MODE).
enum CHANNELE_MODE_STATE_CODE : int {
    CHANNELE_MODE_ENTRY_DIR = 0,
    CHANNELE_MODE_EXIT_DIR = 1,
    CHANNELE_MODE_BI_DIR = 2,
    CHANNELE_MODE_UNDEFINE = 3,
};

// Values of STATE_CHANNELE_MODE.
enum GATE_ALWAYS_ON_MODE_CODE {
    GATE_ALWAYS_ON_MODE_CLOSE = 0,
    GATE_ALWAYS_ON_MODE_OPEN = 1,
};

// Values of TPU1_STATE and TPU2_STATE.
enum READER_AND_WRITER_STATE_CODE {
    READER_AND_WRITER_STATE_NORMAL = 0,
    READER_AND_WRITER_STATE_FAULT = 1,
    READER_AND_WRITER_STATE_LOST = 2,
    READER_AND_WRITER_STATE_SAM_WRONG = 3,
};

// Values of MAINTENANCE_MODE.
enum MAINTENANCE_MODE_CODE {
    MAINTENANCE_MODE_NORMAL = 0,
    MAINTENANCE_MODE_ENTRY = 1,
};

// Values of MAINTAIN_DOOR_SYNTHETIC_STATE.
enum MAINTAIN_GATE_GENERAL_STATE_CODE {
    MAINTAIN_GATE_STATE_NORMAL_OPEN = 0,
    MAINTAIN_GATE_STATE_NORMAL_CLOSE = 1,
    MAINTAIN_GATE_STATE_LAWLESSLY_OPEN = 2,
    MAINTAIN_GATE_STATE_CLOSE_UNLOCKED = 3,
};

// One status of the table. The value fields are atomic: any thread reads them while a writer sets them.
struct _ST_STATUS_INFO_ {
    int16_t iVURID;                   // the status id
    std::atomic<int16_t> iVURValue;   // the current value
    int32_t iVURErrorCode;
    int32_t iVurErrorLevel;
    int32_t iSPID;                    // the id towards the station computer
    std::atomic<int32_t> iSPValue;    // the value towards the station computer; always the current value
    int32_t iSPErrorCode;
    int32_t iSPErrorLevel;
    bool bLoad;                       // restore the saved value at start-up
    bool bGenError;
    bool bLand;
    bool bNotifySC;                   // reported to the maintenance process
    int32_t iValidTime;               // minutes a saved value stays valid after szLastSetTime; 0 = always
    char szLastSetTime[15];           // "YYYYMMDDhhmmss", written by the setters under their lock
    std::atomic<bool> bChange;        // the value changed since loading
    int32_t EffectAG;
    int32_t EffectTVM;
    int32_t EffectEQM;
};

// One reported pair; an array of pairs goes to the maintenance process as 4 bytes a pair, little-endian.
struct _ST_VUR_STATUS_INFO_ {
    uint16_t iVURID;
    uint16_t iVURValue;
};

class cStatusData {
public:
    cStatusData(CLogOper* pLogOper, PubSleDb* pSleDb, cErrorCode* pcErrorCode, PubOperLog* pOperlog);
    virtual ~cStatusData();
    cStatusData(const cStatusData&) = delete;
    cStatusData& operator=(const cStatusData&) = delete;

    // Stores device type and sub type and loads the table from DeviceStatusInfo: 1, or 0 (logged) with
    // the table in force kept.
    int cStatusDataInit(SLE_DEVICE_TYPE iDevceType, int iDeviceSubType);
    // The load itself: true, or false with the table in force kept.
    int LoadStatusFromDb(int DeviceSubType);
    // The current value; 0 (logged) for an id not in the table.
    int GetStValue(short iStatusID);
    // Stores the value (a change marks the record and the table changed) and stamps the last-set time;
    // 1, or 0 for an id not in the table (nothing changed, nothing logged).
    int SetStValue(short iStatusID, short iStatusValue);
    // Writes the reportable pairs in ascending id order, at most iMaxCount of them, clears the table's
    // changed flag and returns the number written.
    int GetAllStatus(_ST_VUR_STATUS_INFO_* pstSpStatusInfo, int iMaxCount);
    // Whether the status is reported for that device type and gate sub type (1 or 0).
    int CheckDevideSubType(unsigned int uiStatusId, int iDeviceType, int DeviceSubType);

private:
    friend class StatusDataTest;
    typedef std::map<int, _ST_STATUS_INFO_> StatusMap;

    // Makes the table in force: readers switch to it at once; tables replaced stay allocated until the
    // object goes, since a reader may still be walking one.
    void Publish(std::unique_ptr<StatusMap> pMap);
    _ST_STATUS_INFO_* Find(short iStatusID) const;

    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
    PubOperLog* pPubOperLog;
    std::atomic<int> m_iDevceType;
    std::atomic<int> m_iDeviceSubType;
    cErrorCode* m_pErrorCode;
    std::atomic<bool> m_bStatusChanged;
    std::atomic<StatusMap*> m_MapStatus;  // the table in force, never null
    std::atomic<bool> bInitDone;

    std::mutex m_SetMutex;                            // serialises writers and loads
    std::vector<std::unique_ptr<StatusMap>> m_Maps;   // every table published, the one in force last
};

extern cStatusData g_cStatusData;
