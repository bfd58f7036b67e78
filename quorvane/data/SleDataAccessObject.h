// The database side of usage-data saving: the serial-number counters of the business tables and the
// rows of one usage-data record (UD).
//
//   CSleDataAccessObject dao(&g_LogOper, &g_cPubSleDb);
//   unsigned long ulRecordSn = 0;
//   dao.GetNewRecordSnForSaveUd(UD_CATEGORY_VUR_YPT, &ulRecordSn);         // next RECORD_SN_YPT
//   dao.SaveToUsageData(stBRData, ulRecordSn, UD_CATEGORY_VUR_YPT, 1, uiUdType, 0, ulUdsn,
//                       uiUdLength, aucUd);                                 // DATA_YPT_TRAN + _DEAL_INFO
//   unsigned long ulUdsn = 0;
//   dao.GetYptUdsn(&ulUdsn);                          // ACC_UDSN + 1, not stored
//   dao.AddSerialNumberValue(ACC_UDSN, iUdCount);     // advance it afterwards
//
// Counters are rows (Ar_Id, Ar_Value, Ar_Name) of BusiDt_Ar_Dev (ids 3000 and above) or BusiDt_Ar_Afc
// (ids up to 2999). A counter read without a row is created with the value 1. A value read above its
// wrap limit is set to 0 and read as 0.
//
// Results: 0 on success, 0x80000000 on failure, unless an operation says otherwise.
//
// Threads: one mutex for the whole process serialises every counter operation, so an increment and the
// read that gives its value are one step (two threads never receive the same number), and it is taken
// before the transaction of a usage-data row and its bookkeeping row opens. Texts of the business context reach SQLite as bound values: a quote in
// them is stored as it is.
#pragma once

#include <cstdint>
#include <mutex>

#include "BusinessRuleData.h"

class CLogOper;
class PubSleDb;

// Counter ids. (The values 1 to 9 of the same numbering are the device sequences of DeviceSeq.)
enum SEQ_TYPE {
    BUSI_PUB_SEQ = 3001,
    ACC_UDSN = 3002,
    YKT_UDSN = 3003,
    RECORD_SN_YPT = 3012,
    RECORD_SN_YKT = 3013,
    RECORD_SN_YHK = 3015,
    ACC_UDSN_SV = 3021,
    UDSN_SAM1 = 3026,
    UDSN_SAM2 = 3027,
    UDSN_SAM3 = 3028,
    BALANCE_SEQ = 3101,
    APPLICATION_SN = 3102,
    BALANCE_CLASS_ID = 3103,
    APPLICATION_REFUND_SN = 3104,
    APPLICATION_REPLACE_SN = 3105,
};

// Wrap limits of a counter as read: a value above its limit wraps to 0.
const uint32_t SERIAL_NUMBER_LIMIT_APPLICATION = 254;    // APPLICATION_SN: 0 to 254
const uint32_t SERIAL_NUMBER_LIMIT_UDSN = 999999989;     // YKT_UDSN, UDSN_SAM1, UDSN_SAM2
const uint32_t SERIAL_NUMBER_LIMIT_DEFAULT = 0x7FFFFFEF;  // every other counter (2147483631)

// The stored category of a usage-data record; it selects the tables and the record-number counter.
enum UD_CATEGORY_VUR {
    UD_CATEGORY_VUR_YPT = 1,    // DATA_YPT_TRAN, RECORD_SN_YPT
    UD_CATEGORY_VUR_YHK = 136,  // DATA_YHK_TRAN, RECORD_SN_YHK
    UD_CATEGORY_VUR_YKT = 153,  // DATA_YKT_TRAN, RECORD_SN_YKT
};

class CSleDataAccessObject {
public:
    CSleDataAccessObject(CLogOper* pSleLog, PubSleDb* pSleDb);
    virtual ~CSleDataAccessObject();

    // Sets the counter's value.
    int ReSetSerialNumberValue(int iArId, int iValue);
    // Adds a signed amount to the counter; a counter without a row keeps having none (result 0).
    int AddSerialNumberValue(int iArId, int iIncrementValue);
    // Adds 1 and reads the counter back, as one step. A counter without a row gives 1.
    int CreateNewSerialNumber(int iArId, unsigned long* pulNewSnValue);
    // Reads the counter, creating it with 1 or wrapping it to 0. A failed creation returns the
    // database's own result code.
    int GetCurrentValueOfSerialNumber(int iArId, unsigned long* pulNewSnValue);

    // The next value (counter + 1, not stored) of ACC_UDSN, ACC_UDSN_SV, YKT_UDSN, UDSN_SAM1, UDSN_SAM2.
    int GetYptUdsn(unsigned long* pulNewSnValue);
    int GetYptUdsnSV(unsigned long* pulNewSnValue);
    int GetYktUdsn(unsigned long* pulNewSnValue);
    int GetUdsnOfSam1(unsigned long* pulNewSnValue);
    int GetUdsnOfSam2(unsigned long* pulNewSnValue);

    // A new record number for a row of that category (0 when none could be made). Always 0.
    int GetNewRecordSnForSaveUd(UD_CATEGORY_VUR emUdCategory, unsigned long* ulNewRecordSn);

    // Writes one usage-data row (with uiUdLength bytes of pstDataContent as UD_CONTENT) and its
    // bookkeeping row, in one transaction: both or neither. An unknown category writes nothing.
    int SaveToUsageData(ST_BUSINESS_RULE_DATA stBRData, unsigned long ulRecordSn, UD_CATEGORY_VUR emUdCategory,
                        unsigned char ucUdCategoryProj, unsigned int uiUdType, unsigned int uiUdSubType,
                        unsigned long ulUdsn, unsigned int uiUdLength, void* pstDataContent);

    // Business detail rows: none are stored by this class. Logs a warning; 0.
    virtual int SaveToBusiDetailData(ST_BUSINESS_RULE_DATA stBRData);

private:
    int AddLocked(int iArId, int iIncrementValue);
    int ResetLocked(int iArId, int iValue);
    int ReadLocked(int iArId, unsigned long* pulNewSnValue, bool bAfterWrap);
    int NextValue(int iArId, unsigned long* pulNewSnValue);
    CLogOper* Log() const;

protected:
    CLogOper* pst_m_Log;      // not owned
    PubSleDb* pst_m_Db;       // not owned
    uint32_t m_ul_BusiPubSn;  // BUSI_PUB_SN of every usage-data row
    uint32_t m_ul_AfcSn;
    uint32_t m_ul_AfcFaultSn;

private:
    static std::mutex m_hMutex;  // one for the process
};
