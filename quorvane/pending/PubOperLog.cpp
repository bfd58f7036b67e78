/*
 * Keeps each operation log row in memory and, once a database is set, also inserts it into the
 * Operlog table. One mutex covers the row list for the whole insert, and Rows returns a copy.
 */
#include "PubOperLog.h"

#include "LogOper.h"
#include "Platform.h"
#include "PubSleDb.h"

#include <cstdio>
#include <ctime>

PubOperLog g_PubOperLog;

PubOperLog::PubOperLog() : m_pLogOper(nullptr), m_pSleDb(nullptr) {}
PubOperLog::~PubOperLog() = default;

int PubOperLog::InsertOperlog(const char* pszOperId, int iOperResult, EM_OPER_LEVEL emOperLevel,
                              EM_OPER_CODE emOperCode, const char* pszKey1, const char* pszKey2, const char*) {
    // A null operator id is rejected before anything is recorded.
    if (!pszOperId) return -1;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Ids keep their first 8 characters and keys their first 63; a null key is stored as the text
    // NULL. The remark argument is unused.
    m_Rows.push_back({std::string(pszOperId).substr(0, 8), iOperResult, emOperLevel, emOperCode,
                      pszKey1 ? std::string(pszKey1).substr(0, 63) : "NULL",
                      pszKey2 ? std::string(pszKey2).substr(0, 63) : "NULL"});
    if (m_pLogOper)
        m_pLogOper->LogInfo(0, 0, "[%s][%d]operlog %04X by %s result %d", __FILE__, __LINE__,
                            static_cast<unsigned>(emOperCode), pszOperId, iOperResult);
    if (!m_pSleDb) return 0;
    // This reference into m_Rows stays valid because the lock is held until return, so no other
    // insert can grow the vector meanwhile.
    const ST_OPERLOG_ROW& row = m_Rows.back();
    auto quote = [](const std::string& in) { return PubSqlQuote(in); };
    time_t now = platform::WallSeconds();
    struct tm t {};
    localtime_r(&now, &t);
    char szDate[32], szTime[32], szSql[1024], szErr[256];
    // Local date and time are written as plain digits; e.g. tm_hour 9, tm_min 5, tm_sec 7 gives
    // 090507.
    snprintf(szDate, sizeof szDate, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    snprintf(szTime, sizeof szTime, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
    uint32_t uiSn = 0;
    // The sequence value from GetDeviceSeq(3) becomes OperSn; it stays 0 if the call does not
    // write it.
    m_pSleDb->GetDeviceSeq(3, &uiSn);
    // The operation code is written as four uppercase hex digits, e.g. OPER_CODE_LOGIN gives
    // '1001'. Station and device codes are fixed zero strings, and text fields go through
    // PubSqlQuote.
    snprintf(szSql, sizeof szSql,
             "insert into Operlog (StationId, DeviceCode, OperDate, OperTime, OperCode, OperSn, OperId, OperResult, "
             "KeyContent1, KeyContent2, bPackFlag, OperLevel) values ('0000', '00000000', '%s', '%s', '%04X', %u, "
             "'%s', %d, '%s', '%s', 0, %d);",
             szDate, szTime, static_cast<unsigned>(emOperCode), uiSn, quote(row.strOperId).c_str(), iOperResult,
             quote(row.strKey1).c_str(), quote(row.strKey2).c_str(), static_cast<int>(emOperLevel));
    // Any nonzero Execute result becomes -1, while the row stays in memory.
    return m_pSleDb->Execute(szSql, szErr) == 0 ? 0 : -1;
}

std::vector<ST_OPERLOG_ROW> PubOperLog::Rows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Rows;
}

void PubOperLog::ClearRows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Rows.clear();
}
