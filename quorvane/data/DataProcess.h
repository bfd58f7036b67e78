// The device sequence counters and the run row of the process database.
//
//   g_DataProcess.InitDataBase(&g_cPubSleDb);      // start-up, main thread, in this order:
//   g_DataProcess.MakeSureBaseRecord();            //   the DeviceRun row exists
//   CBaseRecord().Init();                          //   every DeviceSeq row exists (BaseRecord.h)
//   g_DataProcess.LoadFromDb();                    //   counters 1 and 2 and the business date in memory
//   const char* pszBizDate = g_DataProcess.m_szBizDate;   // "YYYYMMDD"
//   g_DataProcess.UpdateRunDate("20240102");       // run start and day switch
//
// Table DeviceSeq holds one row per counter type (DEVICE_SEQ); table DeviceRun one row with the
// business date (BusinessDate), the row's creation date (LastBalanceDate), the creation time and later
// the date of the last business-date change (LastBalanceTime), and the creation date and time
// (LastArTime). Dates and times are local, from the platform clock.
//
// Results are the database's result codes (0 success); nothing is logged here. Texts reach SQLite as
// bound values, never inside the statement text.
#pragma once

#include <mutex>

class PubSleDb;

// Counter types of the table DeviceSeq.
enum DEVICE_SEQ {
    DEVICE_ACC_UDSN = 1,
    DEVICE_YKT_UDSN = 2,
    DEVICE_AFC_UDSN = 3,
    DEVICE_TRANS_SN = 4,
    DEVICE_OPER_SN = 5,
    DEVICE_TICKETBOX_CHANGE_SN = 6,
    DEVICE_PACK_FILE_SN = 9,
    DEVICE_FILE_SN = 10,
    DEVICE_ERROR_TRANS_SN = 11,
    DEVICE_SEQ_MAX = 12,  // upper bound; no row
};

class CDataProcess {
public:
    explicit CDataProcess(PubSleDb* pSleParamDb);
    virtual ~CDataProcess();
    CDataProcess(const CDataProcess&) = delete;
    CDataProcess& operator=(const CDataProcess&) = delete;

    // Binds the store to the database. 1.
    int InitDataBase(PubSleDb* pSleParamDb);
    // Passes the database-usable flag to the database.
    void SetDbStatus(bool bStatus);
    // Inserts the DeviceRun row when the table has none. 0 or the database result code.
    int MakeSureBaseRecord();
    // Reads counters 1 and 2 and the business date (first 8 characters). 0, or the code of the first
    // failing read (the members it would have set keep their values; the business date is cleared
    // before its read).
    int LoadFromDb();
    // Sets BusinessDate to the first 8 characters of the date and LastBalanceTime to today's date, in
    // every row. The database result code (SQLITE_MISUSE for a null date, nothing written). m_szBizDate
    // changes at the next LoadFromDb.
    int UpdateRunDate(const char* pszRunDate);
    // Runs a query; the caller frees the result with sqlite3_free_table (or PubSleDb::FreeTable), also
    // after a failure. The database result code; the error text is dropped.
    int GetTable(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn);
    // Runs SQL text. The database result code; the error text is dropped.
    int Execute(const char* pszSql);

    unsigned long m_ulMaxLong;  // 0xFFFFFFFF
    char m_szBizDate[10];       // the business date: 8 digits and a terminator
    unsigned long m_iAccSeq;    // value of counter type 1
    unsigned long m_iYktSeq;    // value of counter type 2
    bool m_bDbStatus;           // unused: the usable flag lives in the database object
    PubSleDb* m_SleParamDb;     // the database, not owned
    std::mutex m_hMutex;        // unused
};

// The process database, constructed before start-up with the other process-wide objects.
extern PubSleDb g_cPubSleDb;
// The process-wide run-data store over g_cPubSleDb.
extern CDataProcess g_DataProcess;
