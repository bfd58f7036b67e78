/*
 * Records device faults by code, with one mutex guarding the recorded rows and the database work.
 * A code already seen in this process, or already in the DeviceFault table, only refreshes the
 * stored date and time. A new code is looked up in the built-in table, kept in memory, inserted
 * into DeviceFault when a database is set, and written to the operator log. Rows inserted before
 * SleErrorCodeConfig runs carry empty station and device codes.
 */
#include "ErrorCode.h"

#include <cstring>
#include <ctime>
#include <string>

#include "LogOper.h"
#include "Platform.h"
#include "PubOperLog.h"
#include "PubSleDb.h"

cErrorCode g_CErrorCode;

namespace {

// First cut of the built-in code table: the codes this process raises and a few of the gate's own.
struct ST_ERROR_CODE {
    unsigned uiErrorCode;
    unsigned uiMaintainCode;
    int iPartType;
    int iErrorType;
    const char* szErrorCodeTxt;
    const char* szMaintainCodeTxt;
};
// Searched by uiErrorCode, so a code missing here can't be recorded; the two texts go into
// ErrorRemark and OperRemark.
const ST_ERROR_CODE kTable[] = {
    {0x0C800005, 0x0C800005, 128, 3, "时钟同步错误 ", "时钟同步错误 "},
    {0x0C80000F, 0x0C80000F, 128, 3, "设备配置参数解析错误 ", "设备配置参数解析错误,"},
    {0x0C800019, 0x0C800019, 128, 3, "进程间通讯失败  ", "进程间通讯失败"},
    {0x098A0001, 0x098A0001, 138, 3, "系统时区判断错误 ", "系统时区判断错误,"},
    {0x098A0002, 0x098A0002, 138, 3, "数据库更新错误 ", "数据库更新错误,"},
    {0x098A0003, 0x098A0003, 138, 3, "时钟同步偏差(通过参数获取时间配置) ", "时钟同步偏差"},
    {0x098A0005, 0x098A0005, 138, 3, "时钟同步错误(通过参数获取时间配置) ", "时钟同步错误"},
    {0x098A000A, 0x098A000A, 138, 3, "DIO模块通信失败 ", "DIO模块通信失败,"},
    {0x098A0015, 0x098A0015, 138, 3, "进程间通讯失败 ", "进程间通讯失败,"},
    {0x098D0001, 0x098D0001, 141, 3, "闸门动作异常（主机）", "闸门动作异常（主机）"},
    {0x098D0005, 0x098D0005, 141, 3, "门被强行打开", "门被强行打开"},
};

std::string Quote(const char* psz) { return PubSqlQuote(psz ? psz : ""); }

// A null text becomes the word NULL; otherwise at most n bytes are kept, which is 31 for the key
// columns.
std::string Cut(const char* psz, size_t n) {
    if (!psz) return "NULL";
    std::string s(psz);
    return s.substr(0, n);
}

void LocalDateTime(char* pszDate, char* pszTime) {
    time_t now = platform::WallSeconds();
    struct tm t {};
    localtime_r(&now, &t);
    // The date is written as YYYYMMDD and the time as HHMMSS, both in local time.
    strftime(pszDate, 16, "%Y%m%d", &t);
    strftime(pszTime, 16, "%H%M%S", &t);
}

}  // namespace

cErrorCode::cErrorCode() : m_pLogOper(nullptr), m_pSleDb(nullptr), m_iDeviceType(0) {
    memset(m_szDeviceCode, 0, sizeof m_szDeviceCode);
    memset(m_szStationCode, 0, sizeof m_szStationCode);
}

cErrorCode::~cErrorCode() = default;

int cErrorCode::SleErrorCodeConfig(int iDeviceType, char* pszDeviceCode, char* pszStationCode) {
    if (!pszDeviceCode || !pszStationCode) return -101;
    m_iDeviceType = iDeviceType;
    // Copies at most 8 characters into each 10-byte field, so longer codes are cut.
    snprintf(m_szDeviceCode, sizeof m_szDeviceCode, "%.8s", pszDeviceCode);
    snprintf(m_szStationCode, sizeof m_szStationCode, "%.8s", pszStationCode);
    return 0;
}

int cErrorCode::InsertIntoDeviceFault(unsigned int uiErrorCode, const char* pszOperId, const char* pszKey1,
                                      const char* pszKey2) {
    if (uiErrorCode == 0) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s][%d]InsertIntoDeviceFault() 失败,原因 ［参数(<=0)传入错误］！", __FILE__,
                                 __LINE__);
        return -101;
    }
    if (!pszOperId) return -101;
    std::lock_guard<std::mutex> lock(m_Mutex);
    char szDate[16], szTime[16], szSql[2048], szErr[256];
    LocalDateTime(szDate, szTime);

    bool bExists = false;
    // A code recorded earlier in this process counts as present even when the database has no row
    // for it, and in that case no update is made.
    for (const ST_FAULT_ROW& r : m_RecordedRows) bExists |= (r.uiCode == uiErrorCode);
    if (m_pSleDb) {
        char** ppResult = nullptr;
        int iRow = 0, iCol = 0;
        // %08x writes the code as 8 lowercase hex digits, so 0x098A0002 becomes '098a0002'.
        snprintf(szSql, sizeof szSql, " select * from DeviceFault where ErrorCode = '%08x';", uiErrorCode);
        if (m_pSleDb->GetTable(szSql, &ppResult, &iRow, &iCol, szErr) == 0 && iRow > 0) {
            bExists = true;
            snprintf(szSql, sizeof szSql,
                     " update DeviceFault set ErrorDate='%s' , ErrorTime='%s' where ErrorCode = '%08x';", szDate,
                     szTime, uiErrorCode);
            m_pSleDb->Execute(szSql, szErr);
        }
        m_pSleDb->FreeTable(ppResult);
    }
    // A repeated code returns 0 without a new row or an operator log entry.
    if (bExists) return 0;

    const ST_ERROR_CODE* pRow = nullptr;
    for (const auto& r : kTable)
        if (r.uiErrorCode == uiErrorCode) pRow = &r;
    if (!pRow) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0,
                                 "[%s][%d]InsertIntoDeviceFault() 失败,原因 [没有该ErrorCode信息］[0x%08x][Key1:%s][Key2:%s]！",
                                 __FILE__, __LINE__, uiErrorCode, pszKey1 ? pszKey1 : "", pszKey2 ? pszKey2 : "");
        return -1;
    }
    // The fault is kept in memory before the insert, so it stays recorded even when the insert
    // fails.
    m_RecordedRows.push_back({uiErrorCode, pszOperId, pszKey1 ? pszKey1 : "NULL", pszKey2 ? pszKey2 : "NULL"});
    if (m_pSleDb) {
        uint32_t uiUdsn = 0;
        // The returned sequence fills FaultUdsn; it stays 0 if the call leaves it unchanged.
        m_pSleDb->GetDeviceSeq(3, &uiUdsn);
        snprintf(szSql, sizeof szSql,
                 "insert into DeviceFault (StationId, DeviceCode, ErrorDate, ErrorTime, MaintainCode, ErrorType, "
                 "ErrorCode, ErrorRemark, OperRemark, KeyContent1, KeyContent2, bPackFlag, FaultUdsn, PartType) "
                 "values ('%s', '%s', '%s', '%s', '%08x', %d, '%08x', '%s', '%s', '%s', '%s', 0, %u, %d);",
                 Quote(m_szStationCode).c_str(), Quote(m_szDeviceCode).c_str(), szDate, szTime, pRow->uiMaintainCode,
                 pRow->iErrorType, uiErrorCode, Quote(pRow->szErrorCodeTxt).c_str(),
                 Quote(pRow->szMaintainCodeTxt).c_str(), Quote(Cut(pszKey1, 31).c_str()).c_str(),
                 Quote(Cut(pszKey2, 31).c_str()).c_str(), uiUdsn, pRow->iPartType);
        // A failed insert is only logged; the operator log entry and the 0 result still follow.
        if (m_pSleDb->Execute(szSql, szErr) != 0 && m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s][%d]插入数据表 DeviceFault 失败 SQL, 原因［%s]", __FILE__, __LINE__, szErr);
    }
    g_PubOperLog.InsertOperlog(pszOperId, 0, OPER_LEVEL_NORMAL, OPER_CODE_ERROR_OPER, pszKey1, pszKey2, "NULL");
    if (m_pLogOper) m_pLogOper->LogError(0, 0, "[%s][%d]InsertIntoDeviceFault() End！", __FILE__, __LINE__);
    return 0;
}

std::vector<unsigned> cErrorCode::Recorded() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<unsigned> out;
    for (const ST_FAULT_ROW& r : m_RecordedRows) out.push_back(r.uiCode);
    return out;
}

std::vector<ST_FAULT_ROW> cErrorCode::RecordedRows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Returns a copy taken under the lock.
    return m_RecordedRows;
}

void cErrorCode::ClearRecorded() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_RecordedRows.clear();
}
