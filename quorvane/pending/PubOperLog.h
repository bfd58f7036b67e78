// Operation log writer (stand-in until the gate-status subsystem lands): records rows in memory.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CLogOper;
class PubSleDb;

// Stored in ST_OPERLOG_ROW::iLevel and written to the database as OperLevel.
enum EM_OPER_LEVEL { OPER_LEVEL_NORMAL = 1, OPER_LEVEL_SERIOUS = 2, OPER_LEVEL_SERIOUS_BADLY = 3 };

// Values meant for the iOperResult argument of InsertOperlog.
enum OPER_RESULT { OPER_LOG_FAIL = 0, OPER_OK = 1 };

// Every value here fits in the four hex digits that InsertOperlog writes into OperCode.
enum EM_OPER_CODE {
    OPER_CODE_LOGIN = 0x1001,
    OPER_CODE_LOGOUT = 0x1002,
    OPER_CODE_OPERATOR_LOCK = 0x1201,
    OPER_CODE_OPERATOR_UNLOCK = 0x1202,
    OPER_CODE_FORCE_SYN_CLOCK = 0x1411,
    OPER_CODE_MANUAL_SYN_CLOCK = 0x1412,
    OPER_CODE_STARTUP_SYN_CLOCK = 0x1413,
    OPER_CODE_SYN_CLOCK = 0x1414,
    OPER_CODE_RUN_START_SYN_CLOCK = 0x1415,
    OPER_CODE_RUN_END_SYN_CLOCK = 0x1416,
    OPER_CODE_24_DELAY_SET = 0x1701,
    OPER_CODE_DEVICE_RUN_SET = 0x1702,
    OPER_CODE_POWER_CONTROL = 0x1704,
    OPER_CODE_SERVICE_CONTROL = 0x1705,
    OPER_CODE_SET_WORK_MODE = 0x1706,
    OPER_CODE_ERROR_OPER = 0x1802,
    OPER_CODE_MODE_SET = 0x1901,
    OPER_CODE_SET_SYSTEM_TIME = 0x2013,
    OPER_CODE_RUN_START = 0xA402,
    OPER_CODE_RUN_END = 0xA403,
    OPER_CODE_SHUT_DOWN = 0xA404,
    OPER_CODE_RESTART = 0xA405,
};

// One logged operation as InsertOperlog stored it, after truncation.
struct ST_OPERLOG_ROW {
    // At most 8 characters.
    std::string strOperId;
    int iResult;
    int iLevel;
    int iOperCode;
    // Each key holds at most 63 characters, or the text NULL when none was given.
    std::string strKey1;
    std::string strKey2;
};

class PubOperLog {
public:
    PubOperLog();
    virtual ~PubOperLog();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    void SetDb(PubSleDb* pDb) { m_pSleDb = pDb; }
    int InsertOperlog(const char* pszOperId, int iOperResult, EM_OPER_LEVEL emOperLevel, EM_OPER_CODE emOperCode,
                      const char* pszKey1, const char* pszKey2, const char* pszRemark);
    // What has been logged (the stand-in keeps rows in memory).
    std::vector<ST_OPERLOG_ROW> Rows();
    void ClearRows();

private:
    // Both may stay null: without a log nothing is logged, and without a database rows stay only
    // in memory.
    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
    // Guards m_Rows.
    std::mutex m_Mutex;
    std::vector<ST_OPERLOG_ROW> m_Rows;
};

extern PubOperLog g_PubOperLog;
