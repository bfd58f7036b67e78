/*
 * Keeps the device's run data in memory and in SQLite through the bound database. Start-up creates
 * the DeviceRun row if it is missing, then LoadFromDb copies counters 1 and 2 and the business
 * date into public members. UpdateRunDate writes a new business date to the table only, so the
 * members catch up at the next load. Every operation goes through m_SleParamDb and returns
 * SQLITE_MISUSE when no database is bound.
 */
#include "DataProcess.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"


namespace {

// Today's date "YYYYMMDD" and the time "hhmmss" from the platform clock.
void NowTexts(char (&szDate)[9], char (&szTime)[7]) {
    // Both buffers are cleared before the clock call fills them.
    memset(szDate, 0, sizeof(szDate));
    memset(szTime, 0, sizeof(szTime));
    GetCurrentTimeStr(szDate, szTime);
}

// The first cell of the first row, or null.
const char* FirstCell(char** ppResult, int iRow, int iColumn) {
    // A failed or empty query gives no row, and the caller treats null as "keep the old value".
    if (ppResult == nullptr || iRow < 1 || iColumn < 1) return nullptr;
    // A get_table result lists the iColumn header names first, so the first data cell sits at
    // index iColumn. For example, with one column, ppResult[0] is the column name and ppResult[1]
    // is the value.
    return ppResult[iColumn];
}

}  // namespace

CDataProcess::CDataProcess(PubSleDb* pSleParamDb)
    : m_ulMaxLong(0xFFFFFFFFul), m_iAccSeq(0), m_iYktSeq(0), m_bDbStatus(false), m_SleParamDb(pSleParamDb) {
    // The business date reads as empty until LoadFromDb fills it.
    memset(m_szBizDate, 0, sizeof(m_szBizDate));
}

CDataProcess::~CDataProcess() = default;

int CDataProcess::InitDataBase(PubSleDb* pSleParamDb) {
    m_SleParamDb = pSleParamDb;
    return 1;
}

void CDataProcess::SetDbStatus(bool bStatus) {
    if (m_SleParamDb) m_SleParamDb->SetDbStatus(bStatus);
}

int CDataProcess::GetTable(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn) {
    // Clearing the result first keeps the caller's sqlite3_free_table valid even when the call
    // returns before querying.
    if (pppszResult) *pppszResult = nullptr;
    if (m_SleParamDb == nullptr) return SQLITE_MISUSE;
    char szErrMsg[256] = {0};
    return m_SleParamDb->GetTable(pszSql, pppszResult, piRow, piColumn, szErrMsg);
}

int CDataProcess::Execute(const char* pszSql) {
    if (m_SleParamDb == nullptr) return SQLITE_MISUSE;
    char szErrMsg[256] = {0};
    return m_SleParamDb->Execute(pszSql, szErrMsg);
}

int CDataProcess::MakeSureBaseRecord() {
    char szDate[9], szTime[7];
    NowTexts(szDate, szTime);
    const std::string strDateTime = std::string(szDate) + szTime;

    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    int iRet = GetTable("select BusinessDate from DeviceRun;", &ppResult, &iRow, &iColumn);
    // Only the row count is needed, so the result is freed at once, on failure too.
    sqlite3_free_table(ppResult);
    if (iRet != 0) return iRet;
    // Any number of existing rows, even several, leaves the table unchanged.
    if (iRow > 0) return 0;

    CSqlBoundValues values;
    // For 2024-01-01 23:30:00, this stores "20240101", "20240101", "233000" and "20240101233000".
    const std::string strSql = "insert into DeviceRun (BusinessDate, LastBalanceDate, LastBalanceTime, LastArTime) values(" +
                               values.Text(szDate, sizeof(szDate)) + ", " + values.Text(szDate, sizeof(szDate)) + ", " +
                               values.Text(szTime, sizeof(szTime)) + ", " + values.Text(strDateTime) + ");";
    char szErrMsg[256] = {0};
    return values.Run(m_SleParamDb, strSql.c_str(), szErrMsg, sizeof(szErrMsg));
}

int CDataProcess::LoadFromDb() {
    struct Counter {
        const char* pszSql;
        unsigned long* pulValue;
    } counters[] = {
        {"select SeqValue from DeviceSeq where SeqType = 1;", &m_iAccSeq},
        {"select SeqValue from DeviceSeq where SeqType = 2;", &m_iYktSeq},
    };
    for (const Counter& c : counters) {
        char** ppResult = nullptr;
        int iRow = 0, iColumn = 0;
        int iRet = GetTable(c.pszSql, &ppResult, &iRow, &iColumn);
        // The first failure ends the load, so later counters and the business date keep their
        // values.
        if (iRet != 0) {
            sqlite3_free_table(ppResult);
            return iRet;
        }
        // A missing row or a null cell leaves the counter unchanged. strtoul reads decimal text,
        // so "4294967295" stays exact.
        if (const char* pszValue = FirstCell(ppResult, iRow, iColumn)) *c.pulValue = strtoul(pszValue, nullptr, 10);
        sqlite3_free_table(ppResult);
    }

    // Cleared before the read, so a failed or empty read leaves "".
    memset(m_szBizDate, 0, sizeof(m_szBizDate));
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    int iRet = GetTable("select BusinessDate from DeviceRun;", &ppResult, &iRow, &iColumn);
    if (iRet == 0) {
        // At most 8 characters are copied into the zeroed array, which keeps its terminator. For
        // example, "20231231235959" becomes "20231231", and "2024" stays "2024".
        if (const char* pszDate = FirstCell(ppResult, iRow, iColumn)) memcpy(m_szBizDate, pszDate, strnlen(pszDate, 8));
    }
    sqlite3_free_table(ppResult);
    return iRet;
}

int CDataProcess::UpdateRunDate(const char* pszRunDate) {
    if (m_SleParamDb == nullptr || pszRunDate == nullptr) return SQLITE_MISUSE;
    char szDate[9], szTime[7];
    NowTexts(szDate, szTime);
    // LastBalanceTime takes the first 8 characters of date and time joined: today's date.
    CSqlBoundValues values;
    // There is no where clause, so every DeviceRun row is updated. Longer dates are cut to 8
    // characters, for example "20240102093000" becomes "20240102".
    const std::string strSql = "update DeviceRun set BusinessDate=" + values.Text(pszRunDate, 8) +
                               ",LastBalanceTime=" + values.Text(szDate, 8) + ";";
    char szErrMsg[256] = {0};
    return values.Run(m_SleParamDb, strSql.c_str(), szErrMsg, sizeof(szErrMsg));
}
