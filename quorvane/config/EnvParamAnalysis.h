// Environment parameters by numeric id from the table PARAM_SLE_ENV: small integers and switches
// (0 off, anything else on).
//
//   g_EnvParaAnalysis.SetLog(&g_LogOper);
//   g_EnvParaAnalysis.SetDb(&g_cPubSleDb);
//   g_EnvParaAnalysis.ParseEnvParam();                   // -4: table unreadable, the defaults are in force
//   unsigned int uiThreads = 0;                          // the caller's default stays when the id is absent
//   g_EnvParaAnalysis.GetEnvParamValue(SHARE_THREAD_NUM, &uiThreads);
//
// An empty or unreadable table gives nine built-in defaults (ids 0, 1, 2, 3, 15, 30, 32, 33, 34), which
// are also written to the table; a table with rows gives exactly its rows (the first row of an id).
#pragma once

#include <map>
#include <mutex>

class CLogOper;
class PubSleDb;

enum PARAM_ENV_ID {
    OPER_DOOR_REVERSE = 0,
    SLE_ONLINE = 1,
    CORE_MODULE_STARTUP = 2,
    STATUS_UP_HAND = 3,
    YPF_START_UP = 15,
    FORBID_QUICK_LOGIN = 30,
    IS_WATCH_DOG = 32,
    BACKUP_CORE_TYPE = 33,
    SHARE_THREAD_NUM = 34,
    SW_POWER_ON_SYNC_TIME = 41,
    SW_RUN_STRART_SYNC_TIME = 42,
    SW_RUN_END_SYNC_TIME = 43,
    SW_AUTO_SYNC_TIME = 44,
    SW_FORCE_SYNC_TIME = 45,
    SW_MANUAL_SYNC_TIME = 46,
    SW_SYNC_TIME_NOTIFY = 47,
    SW_SYNC_TIME_FAULT = 48,
    PRIV_IS_NEED_SEND_NOTIFY_TO_SC = 51,
    PRIV_LOGIN_VERIFY_MODE = 52,
    PARAM_ENV_PARAM_DOWNLOAD_MODE = 55,
    PARAM_ENV_IS_ALLOW_SELL_TICKET = 56,
    PARAM_ENV_IS_ALLOW_CHANGE = 57,
    PARAM_ENV_IS_ALLOW_BILL = 58,
    PARAM_ENV_IS_ALLOW_COIN = 59,
    PARAM_ENV_IS_ALLOW_NO_CHANGE_WORKMODE = 60,
    PARAM_ENV_IS_ALLOW_CALL_HELP = 61,
    PARAM_ENV_IS_ALLOW_PASSENGER_SERNER = 62,
    PARAM_ENV_IS_ALLOW_ADVERTISE = 63,
    PARAM_ENV_SYS_SOUND_VOLUME = 64,
    BOX_IS_DETECT_ILLEGAL_CHANGED_ON_IDLE_STATE = 70,
    PARAM_ENV_HOT_UNIT1_SWITCH = 80,
    PARAM_ENV_HOT_UNIT1_TEMP = 81,
    PARAM_ENV_HOT_UNIT2_SWITCH = 82,
    PARAM_ENV_HOT_UNIT2_TEMP = 83,
    PARAM_ENV_RECHARGEABLE_CARD_TYPE = 84,
    PARAM_ENV_TVM_SERVICE_MODE = 85,
    PARAM_ENV_COIN1_SUPPLY = 86,
    PARAM_ENV_COIN2_SUPPLY = 87,
    PARAM_ENV_SUPPORT_CARD_SLE_TICKET = 88,
    PARAM_ENV_TPU_ANTENNAMARK = 89,
    PARAM_ENV_TPU_POLL_DELAY_NUM = 90,
};

// One loaded parameter.
struct _SLE_ENV_PARA_ {
    unsigned int uiParaId;
    unsigned int uiParaValue;
};

class cEnvParamAnalysis {
public:
    cEnvParamAnalysis();  // no log, no database: for tests and the process-wide object
    cEnvParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb);
    virtual ~cEnvParamAnalysis();
    cEnvParamAnalysis(const cEnvParamAnalysis&) = delete;
    cEnvParamAnalysis& operator=(const cEnvParamAnalysis&) = delete;

    void SetLog(CLogOper* pLog) { pst_m_Log = pLog; }
    void SetDb(PubSleDb* pDb) { pst_m_Db = pDb; }

    // Loads the table: 0, or -4 when it cannot be read (the defaults are then in the map).
    int ParseEnvParam();
    // 0 and the value, or -1 when the id is not loaded (*uiValue unchanged).
    int GetEnvParamValue(unsigned int uiParamId, unsigned int* uiValue);
    // The value into the map, then into the table; the result of the table write.
    int SetEnvParam(unsigned int uiParamId, unsigned int uiValue);
    // Replaces the value of a loaded id or adds it (with an error line). Always 0.
    int UpdateParamValueToMapList(unsigned int uiParamId, unsigned int uiValue);
    // Updates the id's row, or inserts it as 'Auto Added the record': 0, -4 when the row cannot be
    // looked up, else the database's code of the failed write.
    int UpdateEnvParamToDB(unsigned int uiParamId, unsigned int uiValue);

    // The steps of the load.
    void SetDefaultEnvParamValue();
    int PrintParamCurrentValue();

    // Sets one value in the map only (tests).
    void SetEnvParamValue(unsigned int uiId, unsigned int uiValue);
    void Clear();

private:
    CLogOper* pst_m_Log;
    PubSleDb* pst_m_Db;
    std::map<unsigned int, _SLE_ENV_PARA_> mapEnvParamList;
    std::mutex m_Mutex;  // the map: tests set values while the process threads read
};

extern cEnvParamAnalysis g_EnvParaAnalysis;
