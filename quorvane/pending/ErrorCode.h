// Device fault codes and the fault table (stand-in until the gate-status subsystem lands).
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

class CLogOper;
class PubSleDb;

const unsigned EC_CORE_SC_TIME_SYNC = 0x0C800005;
const unsigned EC_CORE_DEV_CON_ANA_ERR = 0x0C80000F;
const unsigned EC_CORE_PROCESS_COMM_FAIL = 0x0C800019;

// One recorded fault as the stand-in keeps it.
struct ST_FAULT_ROW {
    unsigned uiCode;
    std::string strOperId;
    std::string strKey1;
    std::string strKey2;  // "NULL" when none was given
};

class cErrorCode {
public:
    cErrorCode();
    virtual ~cErrorCode();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    void SetDb(PubSleDb* pDb) { m_pSleDb = pDb; }
    int SleErrorCodeConfig(int iDeviceType, char* pszDeviceCode, char* pszStationCode);
    int InsertIntoDeviceFault(unsigned int uiErrorCode, const char* pszOperId, const char* pszKey1,
                              const char* pszKey2);
    // Codes recorded so far (the stand-in also writes the DeviceFault row when it has a database).
    std::vector<unsigned> Recorded();
    // The same faults with their operator and key texts.
    std::vector<ST_FAULT_ROW> RecordedRows();
    void ClearRecorded();

private:
    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
    int m_iDeviceType;
    char m_szDeviceCode[10];
    char m_szStationCode[10];
    std::mutex m_Mutex;
    std::vector<ST_FAULT_ROW> m_RecordedRows;
};

extern cErrorCode g_CErrorCode;
