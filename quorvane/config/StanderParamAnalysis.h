// Standard operating parameters by numeric id from the table Param_Standard; the start, end and switch
// time of the business day from "/data/Afc/Config/OperatringDay.ini".
//
//   g_StanderPara.SetLog(&g_LogOper);
//   g_StanderPara.SetDb(&g_cPubSleDb);
//   g_StanderPara.ParseStanderParam(6);                  // -1: table unreadable, what was loaded stays
//   unsigned int uiNormal = 3;                           // the caller's default stays when the id is absent
//   g_StanderPara.GetStanderParamValue(MIN_SYN_CLOCK_TIME, &uiNormal);
//   unsigned int uiBegin = 0;
//   g_StanderPara.GetStanderParamValue(SYSTEM_RUN_BEGIN_TIME, &uiBegin);   // minutes after midnight
//
// A row gives its run value, or its default when the run value lies outside min..max (inclusive).
// A load takes the table only when it has at least two rows (the first row of an id counts) and
// replaces the whole map at once; with fewer rows or a database error what was loaded stays. Reads
// and reloads may run on different threads.
//
// Ids 117, 118 and 130 always come from OperatringDay.ini, read once on the first read of one of them
// (or by LoadOperDayIniFile); a missing file or line keeps 270 (04:30), 1380 (23:00), 180 (03:00).
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

class CLogOper;
class PubSleDb;

enum STANDARD_PARAM {
    WAIT_RESENT_TIME = 0,
    MAX_RESENT_COUNT = 1,
    WAIT_CONNECT_TIME = 2,
    ACK_RES_TIMEOUT = 3,
    UNACK_COUNT = 4,
    VERSION_CHECK_TIME = 5,
    SYN_CLOCK_TIME = 6,
    MIN_SYN_CLOCK_TIME = 7,
    MAX_SYN_CLOCK_ALARM_TIME = 8,
    MIN_SYN_CLOCK_ERROR_TIME = 9,
    TRANS_UD_TIME = 10,
    EVENT_UD_TIME = 11,
    AR_UD_TIME = 12,
    BIZ_UD_TIME = 13,
    LOG_UD_TIME = 14,
    TAR_UD_TIME = 15,
    TAR_UD_FILE_COUNT = 16,
    ACC_SERVICE_PROVIDE_ID = 17,
    YKT_SERVICE_PROVIDE_ID = 18,
    ACC_UNIT = 19,
    RUN_24H_TICKET_DELAY_TIME = 20,
    CONNET_CHECK_TIME = 21,
    MAX_LOG_COUNT = 22,
    MAX_LOG_PACK_COUNT = 23,
    MAX_LOG_DIFF_SAVE_TIME = 27,
    TVM_MAX_TICKET_RW_ERROR_COUNT = 28,
    TVM_WRITE_CARD_WAIT_TIME = 29,
    TVM_WRITE_CARD_TRY_COUNT = 30,
    TVM_INPUT_PWD_TIMEOUT = 31,
    TVM_LOGIN_TRY_COUNT = 32,
    TVM_NO_OPRATE_LOGOUT_TIME = 33,
    TVM_OPRATE_DOOR_ALRAM_TIME = 34,
    TVM_SALE_TICKET_BILL_VALUE1 = 35,
    TVM_SALE_TICKET_BILL_VALUE2 = 36,
    TVM_SALE_TICKET_BILL_VALUE3 = 37,
    TVM_SALE_TICKET_BILL_VALUE4 = 38,
    TVM_SALE_TICKET_BILL_VALUE5 = 39,
    TVM_SALE_TICKET_BILL_VALUE6 = 40,
    TVM_SALE_TICKET_BILL_VALUE7 = 41,
    TVM_SALE_TICKET_BILL_VALUE8 = 42,
    TVM_SALE_TICKET_BILL_VALUE9 = 43,
    TVM_SALE_TICKET_BILL_VALUE10 = 44,
    TVM_MAX_SALE_TICKET_BILL_NUM = 45,
    TVM_MAX_SALE_TICKET_BILL_SUM = 46,
    TVM_LOAD_VALUE_BILL_VALUE1 = 47,
    TVM_LOAD_VALUE_BILL_VALUE2 = 48,
    TVM_LOAD_VALUE_BILL_VALUE3 = 49,
    TVM_LOAD_VALUE_BILL_VALUE4 = 50,
    TVM_LOAD_VALUE_BILL_VALUE5 = 51,
    TVM_LOAD_VALUE_BILL_VALUE6 = 52,
    TVM_LOAD_VALUE_BILL_VALUE7 = 53,
    TVM_LOAD_VALUE_BILL_VALUE8 = 54,
    TVM_LOAD_VALUE_BILL_VALUE9 = 55,
    TVM_LOAD_VALUE_BILL_VALUE10 = 56,
    TVM_MAX_LOAD_VALUE_BILL_NUM = 57,
    TVM_MAX_LOAD_VALUE_BILL_SUM = 58,
    TVM_IS_NOCHANGE_SALE_TICKET = 59,
    TVM_MAX_RECIVE_COIN_NUM = 60,
    TVM_MAX_COIN_CHANGE_NUM = 61,
    TVM_IS_BILL_CHANGE_SALE_TICKET = 62,
    TVM_MAX_BILL_CHANG_NUM = 63,
    TVM_MAX_BILL_CHANGE_SUM = 64,
    TVM_TRANS_CANCEL_TIME = 65,
    TVM_IS_SHOW_STANDBY = 66,
    TVM_STANDBY_CHANGE_TIME = 67,
    TVM_BILL_PURSE_ALMOST_FULL_NUM = 68,
    TVM_BILL_PURSE_FULL_NUM = 69,
    TVM_COIN_WITHDRAWBOX_ALMOST_FULL = 70,
    TVM_COIN_WITHDRAWBOX_FULL_NUM = 71,
    TVM_COIN_SUPPLYBOX_ALMOST_EMPTY_NUM = 72,
    TVM_LEAST_TICKET_NUM = 73,
    TVM_BILL_SUPPLYBOX_WILL_EMPTY_NUM = 74,
    TVM_TICKET_BOX_ALMOST_EMPTY_NUM = 75,
    TVM_TICKET_BOX_EMPTY_NUM = 76,
    TVM_TICKET_BOX_ALMOST_FULL_NUM = 77,
    TVM_TICKET_BOX_FULL_NUM = 78,
    TVM_DISUSED_BOX_ALMOST_FULL_NUM = 79,
    TVM_DISUSED_BOX_FULL_NUM = 80,
    TVM_LIMIT_QUERY_TRANSNUM = 81,
    TVM_LIMIT_QUERY_TRANSTIME = 82,
    EQM_MAX_TICKET_RW_ERROR_COUNT = 83,
    EQM_INPUT_PWD_TIMEOUT = 84,
    EQM_LOGIN_TRY_COUNT = 85,
    EQM_NO_OPRATE_LOGOUT_TIME = 86,
    EQM_OPRATE_DOOR_ALRAM_TIME = 87,
    AG_MAX_TICKET_RW_ERROR_COUNT = 88,
    AG_WRITE_CARD_WAIT_TIME = 89,
    AG_WRITE_CARD_TRY_COUNT = 90,
    AG_INPUT_PWD_TIMEOUT = 91,
    AG_LOGIN_TRY_COUNT = 92,
    AG_NO_OPRATE_LOGOUT_TIME = 93,
    AG_OPRATE_DOOR_ALRAM_TIME = 94,
    QUOR_VANE_BOX_ALMOST_EMPTY_NUM = 95,
    QUOR_VANE_BOX_EMPTY_NUM = 96,
    QUOR_VANE_BOX_ALMOST_FULL_NUM = 97,
    QUOR_VANE_BOX_FULL_NUM = 98,
    AG_DISUSED_BOX_ALMOST_FULL_NUM = 99,
    AG_DISUSED_BOX_FULL_NUM = 100,
    AG_MAX_CARD_SEMPHORE_NUM = 101,
    AG_AUTH_TIMEOUT = 102,
    AG_LEAVE_TIMEOUT = 103,
    AG_SERIALLY_ENTRY_DELAY_TIME = 104,
    AG_ERROR_AUTO_RESET_TIME = 105,
    AG_INTRUDE_READER_DELAY_TIME = 106,
    AG_BIDIRECTION_DELAY_TIME = 107,
    AG_BLACKLIST_LED_DEAL = 108,
    AG_BLACKLIST_SOUND_DEAL = 109,
    AG_INVALID_CARE_LED_DEAL = 110,
    AG_INVALID_CARE_SOUND_DEAL = 111,
    AG_INTRUDE_LED_DEAL = 112,
    AG_INTRUDE_SOUND_DEAL = 113,
    AG_LIMIT_QUERY_TRANSNUM = 114,
    AG_LIMIT_QUERY_TRANSTIME = 115,
    TVM_LOCAL_TIME_DIFF = 116,
    SYSTEM_RUN_BEGIN_TIME = 117,
    SYSTEM_RUN_END_TIME = 118,
    AG_DOUBLE_SWITCH_STATUS = 119,
    AG_DOUBLE_SWITCH_TIME_START = 120,
    AG_DOUBLE_SWITCH_TIME_END = 121,
    AG_TURN_OFF_BACK_LIGHT = 122,
    AG_CARD_RECYCLE_ERROR_FLAG = 123,
    AG_RECBOX1_CARD_TYPE = 124,
    AG_RECBOX2_CARD_TYPE = 125,
    AG_AUTO_CLOSE_OVERTIME = 126,
    AG_TICBOX1_ALMOST_FULL_NUM = 127,
    AG_TICBOX2_ALMOST_FULL_NUM = 128,
    AG_OPEN_DOOL_TO_LOGIN_ALLOW_TIM = 129,
    SYSTEM_RUN_TRANSFORM_TIME = 130,
    LINE_OPERATION_OPEN_TIME = 131,
    LINE_OPERATION_CLOSE_TIME = 132,
    EMERGENCY_MODEZ_EXTEND_TIME = 133,
    BREAK_DOWN_MODE_EXTEND_TIME = 134,
    CHECK_FREE_MODE_EXTEND_TIME = 135,
    AG_RESIDENCE_TIMEOUT = 136,
    AG_IF_CHECK_CARD_BALANCE = 137,
    AG_WAIT_FOR_PASS = 138,
    AG_TICBOX1_FULL_NUM = 139,
    AG_TICBOX2_FULL_NUM = 140,
    PARAM_STD_PARAM_DOWNLOAD_REMOTE_CURRENT_PATH = 150,
    PARAM_STD_PARAM_DOWNLOAD_REMOTE_FUTURE_PATH = 151,
    PARAM_STD_DATA_FILE_UPLOAD_PATH_YPT = 152,
    PARAM_STD_DATA_FILE_UPLOAD_PATH_YKT = 153,
    PARAM_STD_DATA_FILE_UPLOAD_PATH_BIZ = 154,
    PARAM_STD_YKT_SERVER_IP1 = 161,
    PARAM_STD_YKT_SERVER_IP2 = 162,
    PARAM_STD_YKT_SERVER_IP3 = 163,
    PARAM_STD_YKT_SERVER_IP4 = 164,
    PARAM_STD_YKT_SERVER_PORT1 = 166,
    PARAM_STD_YKT_SERVER_PORT2 = 167,
    PARAM_STD_YKT_SERVER_PORT3 = 168,
    PARAM_STD_YKT_SERVER_PORT4 = 169,
    PARAM_STD_YPT_SERVER_IP1 = 171,
    PARAM_STD_YPT_SERVER_IP2 = 172,
    PARAM_STD_YPT_SERVER_IP3 = 173,
    PARAM_STD_YPT_SERVER_IP4 = 174,
    PARAM_STD_YPT_SERVER_PORT1 = 176,
    PARAM_STD_YPT_SERVER_PORT2 = 177,
    PARAM_STD_YPT_SERVER_PORT3 = 178,
    PARAM_STD_YPT_SERVER_PORT4 = 179,
    MAX_DATA_FILE_NUM = 191,
    BUSY_DATA_SUBMIT_INTERVAL = 192,
    AUDIT_DATA_REPORT_INTERVAL = 193,
    DEVICE_STATUS_REPORT_INTERVAL = 194,
    RECHARGE_AUTHORIZE_DEVICE_IP = 195,
    RECHARGE_AUTHORIZE_DEVICE_PORT = 196,
    SOCKET_ORDER_MAX_SEND_TIMES = 197,
    CLEAR_DATA_SWITCH_TIME = 198,
    RUN__DATA_SWITCH_TIME = 199,
    STATION_BEGIN_RUN_TIME = 201,
    STATION_BEGIN_DELAY_TIME = 202,
    STATION_END_RUN_TIME = 203,
    STATION_END_DELAY_TIME = 204,
    PARAM_STD_CHARGE_FIXED_SUM_USE_FLAG = 205,
    PARAM_STD_CHARGE_FIXED_SUM_TYPE1 = 206,
    PARAM_STD_CHARGE_FIXED_SUM_TYPE2 = 207,
    PARAM_STD_CHARGE_FIXED_SUM_TYPE3 = 208,
    PARAM_STD_CHARGE_FIXED_SUM_TYPE4 = 209,
    PARAM_STD_CHARGE_FIXED_SUM_TYPE5 = 210,
    DEVICE_SYSTEM_RESART_TIME = 211,
    PARAM_STD_ALL_STATUS_REPORT_TIME_INTERVAL = 300,
};

// One loaded row. Texts hold at most 50 characters (the description 255) and a terminating zero.
struct _SLE_STANDER_PARA_ {
    unsigned int uiParaId;
    unsigned int uiParaType;
    unsigned int uiParamSubType;
    char szDefaultValue[51];
    char szParaValue[51];  // the run value
    char szRunMinValue[51];
    char szRunMaxValue[51];
    unsigned int UpdateFlag;
    char szParaContext[256];  // the description
};

// ---- one line of OperatringDay.ini: a pure decoder -----------------------------------------------
//
//   StartTime=063000[blanks][line end]
//   |         |
//   |         the time HHMMSS: 1 to 6 decimal digits v, minutes = (v / 100) / 100 * 60 + (v / 100) % 100
//   |         (the seconds dropped, the minute part not checked on its own), 0 to 1440
//   the name: the line begins with "StartTime", "EndTime" or "SwitchTime", compared in this order
//
// The line ends at its first zero byte; its line end (CR, LF) and the blanks and tabs after the value
// are not part of the value. Checked in this order: length (over 1023 characters), '=', the time,
// the name. *piMinutes is set for the three names, for another name with a good time, and for a
// bad time (-1 when the value is not 1 to 6 digits).
enum OPERDAY_LINE_RESULT {
    OPERDAY_LINE_START_TIME = 0,
    OPERDAY_LINE_END_TIME = 1,
    OPERDAY_LINE_SWITCH_TIME = 2,
    OPERDAY_LINE_OTHER = 3,      // a good time under another name: ignored
    OPERDAY_LINE_NO_EQUALS = 4,  // a wrong line
    OPERDAY_LINE_BAD_TIME = 5,   // a time format error
    OPERDAY_LINE_TOO_LONG = 6,
};
const int OPERDAY_MINUTES_MAX = 1440;
OPERDAY_LINE_RESULT ParseOperDayLine(const char* pLine, size_t nLen, int* piMinutes);

class cStanderParamAnalysis {
public:
    cStanderParamAnalysis();  // no log, no database: for tests and the process-wide object
    cStanderParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb);
    virtual ~cStanderParamAnalysis();
    cStanderParamAnalysis(const cStanderParamAnalysis&) = delete;
    cStanderParamAnalysis& operator=(const cStanderParamAnalysis&) = delete;

    void SetLog(CLogOper* pLog) { m_SleParamLog = pLog; }
    void SetDb(PubSleDb* pDb) { m_SleParamDb = pDb; }

    // Loads the table (the argument is not used): 0, or -1 on a database error.
    int ParseStanderParam(int iDeviceType);
    // 0 and the value, or -1 when the id is not loaded (*uiValue unchanged). Ids 117, 118 and 130 never
    // fail.
    int GetStanderParamValue(unsigned int uiParamId, unsigned int* uiValue);
    // The run value, or the default when the run value is outside min..max. Always 0.
    int HandleStanderParam(_SLE_STANDER_PARA_ stStanderParam, unsigned int* uiValue);
    // Reads OperatringDay.ini now: 0, or -1 when it cannot be opened (the three defaults then hold).
    int LoadOperDayIniFile();

    // Sets one id in the map only, run value and default alike (tests).
    void SetStanderParamValue(unsigned int uiId, unsigned int uiValue);
    void Clear();

private:
    int LoadOperDayIniFileLocked();
    unsigned int OperDayMinutes(unsigned int uiParamId);

    CLogOper* m_SleParamLog;
    PubSleDb* m_SleParamDb;
    std::map<unsigned int, _SLE_STANDER_PARA_> m_StandardParamList;
    std::mutex m_hMutex;  // the map
    unsigned int m_OperDayIni_StartTime;
    unsigned int m_OperDayIni_EndTime;
    unsigned int m_OperDayIni_SwitchTime;
    bool m_bOperDayLoaded;
    std::mutex m_hOperDayMutex;  // the three times and m_bOperDayLoaded
};

extern cStanderParamAnalysis g_StanderPara;
