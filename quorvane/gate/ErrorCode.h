// The fault recorder: the fault-code vocabulary of the station equipment in two built-in tables, and
// the table DeviceFault, one row per fault code.
//
//   cErrorCode g_CErrorCode(&g_LogOper, &g_cPubSleDb);         // process-wide, built before start-up
//   g_CErrorCode.SleErrorCodeConfig(6, szDeviceCode, szStationCode);   // once, at start-up
//   g_CErrorCode.InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, "000000", "时钟同步错误", nullptr);
//
// A fault code is family << 24 | part type << 16 | running number (ErrorCodeEnum.h names the codes of
// the gate's parts). A code already in DeviceFault is not written again: its row gets the new date and
// time. A new fault also leaves an operation-log row (code 0x1802) through the recorder's own writer.
//
// One recording at a time: a mutex holds each call of InsertIntoDeviceFault from the existence check
// to the operation-log row, so calls from several threads never mix their rows.
#pragma once

#include <cstdint>
#include <mutex>

#include "ErrorCodeEnum.h"

class CLogOper;
class PubSleDb;
class PubOperLog;

enum ERROR_LEVEL_TYPE {
    ERROR_LEVEL_WARN = 1,
    ERROR_LEVEL_ABNORMITY = 2,
    ERROR_LEVEL_ERROR = 3,
    ERROR_LEVEL_FATAL = 4,
};

// Part types: bits 23-16 of a fault code and the PartType column of its row.
enum EC_PART_TYPE_SLE {
    EC_BUSINESS_TYPE_PERMISSION = 1,
    EC_BUSINESS_TYPE_SOFTWARE = 2,
    EC_BUSINESS_TYPE_PARAMETER = 3,
    EC_BUSINESS_TYPE_DATA = 4,
    EC_BUSINESS_TYPE_FLOW = 5,
    EC_BUSINESS_TYPE_DEVICE = 6,
    EC_BUSINESS_TYPE_MODE = 7,
    EC_BUSINESS_TYPE_CLASS = 8,
    EC_BUSINESS_TYPE_TICKET_BOX = 9,
    EC_BUSINESS_TYPE_MONEY_BOX = 10,
    EC_BUSINESS_TYPE_MONEY = 11,
    EC_BUSINESS_TYPE_RUNNING = 12,
    EC_BUSINESS_TYPE_TIMER = 13,
    EC_BUSINESS_TYPE_AUDIT = 14,
    EC_BUSINESS_TYPE_TICKET_BUSINESS = 15,
    EC_BUSINESS_TYPE_MAINTAIN = 16,
    EC_BUSINESS_TYPE_SYSTEM = 17,
    EC_BUSINESS_TYPE_ES = 18,
    EC_PART_TYPE_SLE_MAINTAIN = 96,
    EC_PART_TYPE_SLE_COMM = 97,
    EC_PART_TYPE_SLE_IPC = 98,
    EC_PART_TYPE_SLE_TPU = 99,
    EC_PART_TYPE_SLE_PRINTER = 100,
    EC_PART_TYPE_SLE_DIO = 101,
    EC_PART_TYPE_SLE_UL_TICKETBOX = 102,
    EC_PART_TYPE_SLE_UL_INVATICKBOX = 103,
    EC_PART_TYPE_SLE_UL_WITHDRAWBOX = 104,
    EC_PART_TYPE_SLE_COIN_CHARGE_BOX = 105,
    EC_PART_TYPE_SLE_COIN_WITHDRAW_BOX = 106,
    EC_PART_TYPE_SLE_BILL_CHARGE = 107,
    EC_PART_TYPE_SLE_BILL_CHARINVABOX = 108,
    EC_PART_TYPE_SLE_BILL_WITHDRAW_BOX = 109,
    EC_PART_TYPE_SLE_ISSUE = 110,
    EC_PART_TYPE_SLE_RFID = 111,
    EC_PART_TYPE_SLE_YPTPSAM = 112,
    EC_PART_TYPE_SLE_YPTISAM = 113,
    EC_PART_TYPE_SLE_YKTPSAM = 114,
    EC_PART_TYPE_SLE_YKTISAM = 115,
    EC_PART_TYPE_SLE_PUBLIC = 116,
    EC_PART_TYPE_TVM_CORE = 128,
    EC_PART_TYPE_TVM_TICKET = 129,
    EC_PART_TYPE_TVM_MAINTAIN_BOARD = 130,
    EC_PART_TYPE_TVM_COIN_IDENF_UNIT = 131,
    EC_PART_TYPE_TVM_COIN_CHARGE_UNIT = 132,
    EC_PART_TYPE_TVM_BILL_IDENF_UNIT = 133,
    EC_PART_TYPE_TVM_BILL_CHARGE_UNIT = 134,
    EC_PART_TYPE_TVM_BACK_DOOR = 135,
    EC_PART_TYPE_TVM_FRONT_DOOR = 136,
    EC_PART_TYPE_TVM_SAFE_DOOR = 137,
    EC_PART_TYPE_AG_CORE = 138,
    EC_PART_TYPE_AG_WITHDRAW_UNIT = 139,
    EC_PART_TYPE_AG_MAINTAIN_BOARD = 140,
    EC_PART_TYPE_AG_GATE = 141,
    EC_PART_TYPE_AG_MAN_CHECK_UNIT = 142,
    EC_PART_TYPE_QUOR_VANE = 144,
    EC_PART_TYPE_ENTRY_TPU = 145,
    EC_PART_TYPE_EXIT_TPU = 146,
    EC_PART_TYPE_EQM_TICKET = 147,
    EC_PART_TYPE_EQM_OPER = 148,
};

// One row of a built-in table; a table ends with the row whose codes are 0xFFFFFFFF.
typedef struct _ST_ERROR_CODE {
    unsigned int uiErrorCode;
    unsigned int uiMaintainCode;
    int iPartType;   // EC_PART_TYPE_SLE
    int iErrorType;  // ERROR_LEVEL_TYPE
    char szErrorCodeTxt[100];
    char szMaintainCodeTxt[100];
} ST_ERROR_CODE;

// The codes of every station-equipment family (searched first) and of the gate's own parts; each with
// its terminating row. Written by make_error_code_table.py (ErrorCodeTable.cpp).
extern const ST_ERROR_CODE stErrorCodeTable_TVM[ERROR_CODE_TABLE_TVM_ROWS + 1];
extern const ST_ERROR_CODE stErrorCodeTable_AG[ERROR_CODE_TABLE_AG_ROWS + 1];

// The working row of a recording: the DeviceFault row as it is written.
typedef struct _ST_DEVICE_FAULT {
    char szStationID[9];
    char szDeviceID[9];
    char szErrorDate[9];
    char szErrorTime[8];
    char szMaintainCode[9];
    int iErrorType;
    char szErrorCode[9];
    char szErrorRemark[100];
    char szOperRemark[100];
    char szKeyContent1[32];
    char szKeyContent2[32];
    int bPackFlag;
    uint32_t FaultUdsn;
    int iPartType;
} ST_DEVICE_FAULT;

class cErrorCode {
public:
    // Keeps the log and the database (neither owned) and makes its own operation-log writer on them.
    // Without a log it keeps nothing; without a database it keeps no writer.
    cErrorCode(CLogOper* pSleLog, PubSleDb* pcSleDb);
    virtual ~cErrorCode();
    cErrorCode(const cErrorCode&) = delete;
    cErrorCode& operator=(const cErrorCode&) = delete;

    // Device type (1 ticket vending machine, 4 enquiry machine, 6 gate), device code and station code
    // (each up to 8 characters) of the rows written from now on. 0, or -101 for a missing text.
    int SleErrorCodeConfig(int iDeviceType, char* pszDeviceID, char* pszStationID);

    // Records a fault. 0 when recorded or already present (the row's date and time then move); -101
    // for code 0 or a missing operator id; -1 for a code neither table holds; -2 when the DeviceFault
    // row cannot be written. Key words are kept up to 31 bytes, "NULL" when missing; a failed
    // operation-log row is logged and does not change the result.
    int InsertIntoDeviceFault(unsigned int uiErrorCode, const char* pszOperatorID, const char* pszKeyWord1,
                              const char* pszKeyWord2);

    // Looks the code up (TVM table first, first match wins) into the working row. 0 found, else -1.
    int GetErrorInfo(unsigned int uiErrorCode);

    // 1 when DeviceFault holds the code (its row then gets the current date and time); -1 when it does
    // not; when the query fails, the database's result code negated (so never 1).
    int ErrorCodeIsExist(unsigned int uiErrorCode);

    // Local date "YYYYMMDD" and time "hhmmss"; nothing (and an error line) when a buffer is missing.
    void GetLocalTime(char* pszDate, char* pszTime);

private:
    int InsertFaultRow();

    int m_iDeviceType;
    char m_szDeviceID[9];
    char m_szStationID[9];
    char m_szOperatorId[9];  // operator of the latest recording
    uint32_t m_iFaultUdsn;   // fault number drawn last
    ST_DEVICE_FAULT m_stDeviceFault;
    PubSleDb* m_pcSleDb;
    CLogOper* m_SleErrorCodeLog;
    PubOperLog* m_pcPubOperLog;    // owned
    std::recursive_mutex m_Mutex;  // one recording at a time (GetErrorInfo takes it too)
};

extern cErrorCode g_CErrorCode;
