/*
 * Records device faults in the DeviceFault table. SleErrorCodeConfig stores the device type,
 * device ID and station ID that each new row carries. InsertIntoDeviceFault refreshes the date and
 * time of a code already in the table. For a new code it looks the code up in the TVM table and
 * then the AG table, fills m_stDeviceFault, draws a sequence number, inserts the row and then
 * writes an operation-log entry. The working row and the IDs are guarded by a recursive mutex,
 * because GetErrorInfo locks it again while InsertIntoDeviceFault already holds it.
 */
#include "ErrorCode.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "LogOper.h"
#include "ProcessGlobals.h"
#include "PubOperLog.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"


// Logs only when a log object was given. The do-while makes the macro one statement, so it works
// as the unbraced body of an if.
#define EC_LOG(level, ...)                                                             \
    do {                                                                               \
        if (m_SleErrorCodeLog != nullptr) m_SleErrorCodeLog->level(0, 0, __VA_ARGS__); \
    } while (0)

namespace {

// End marker of the code tables; FindIn stops at the first row carrying it.
const unsigned int kTerminator = 0xFFFFFFFF;

// Linear search returning the first matching row, or null. Each table must end with a terminator
// row, or the walk runs past its end.
const ST_ERROR_CODE* FindIn(const ST_ERROR_CODE* pTable, unsigned int uiErrorCode) {
    for (const ST_ERROR_CODE* p = pTable; p->uiErrorCode != kTerminator; ++p)
        if (p->uiErrorCode == uiErrorCode) return p;
    return nullptr;
}

// A key word as the row keeps it: its first 31 bytes, "NULL" when there is none.
void KeepKeyWord(char (&szOut)[32], const char* pszKeyWord) {
    // snprintf keeps at most 31 characters plus the terminator; a 40-character key word is stored
    // as its first 31.
    snprintf(szOut, sizeof szOut, "%s", pszKeyWord != nullptr ? pszKeyWord : "NULL");
}

}  // namespace

// With a null log, the object keeps no log, no database and no operation log, so every later write
// fails. With a null database, the log is kept but no PubOperLog is created.
cErrorCode::cErrorCode(CLogOper* pSleLog, PubSleDb* pcSleDb)
    : m_iDeviceType(0),
      m_szDeviceID{},
      m_szStationID{},
      m_szOperatorId{},
      m_iFaultUdsn(0),
      m_stDeviceFault{},
      m_pcSleDb(nullptr),
      m_SleErrorCodeLog(nullptr),
      m_pcPubOperLog(nullptr) {
    if (pSleLog == nullptr) return;
    m_SleErrorCodeLog = pSleLog;
    if (pcSleDb == nullptr) {
        EC_LOG(LogDebug, "SleErrorCodeConfig:[ 入参pcSleDb为空] ");
        return;
    }
    m_pcSleDb = pcSleDb;
    m_pcPubOperLog = new PubOperLog(pSleLog, pcSleDb);
}

// Only the PubOperLog is owned and deleted; the log and the database are just forgotten.
cErrorCode::~cErrorCode() {
    delete m_pcPubOperLog;
    m_pcPubOperLog = nullptr;
    m_pcSleDb = nullptr;
    m_SleErrorCodeLog = nullptr;
}

// The banner is logged on every call, before the argument check; on -101 the previous
// configuration stays in place.
int cErrorCode::SleErrorCodeConfig(int iDeviceType, char* pszDeviceID, char* pszStationID) {
    const char* pszStars = "*************************************************************";
    EC_LOG(LogDebug, "%s", pszStars);
    EC_LOG(LogDebug, "******Error Code Process 当前版本号 =  %d ", 0);
    EC_LOG(LogDebug, "******Error Code Process 版本修改内容：%s", "");
    EC_LOG(LogDebug, "%s", pszStars);
    if (pszDeviceID == nullptr || pszStationID == nullptr) {
        EC_LOG(LogError, "[%s][%d]入参非法, 指针为空!", __FILE__, __LINE__);
        return -101;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_iDeviceType = iDeviceType;
    snprintf(m_szDeviceID, sizeof m_szDeviceID, "%s", pszDeviceID);
    snprintf(m_szStationID, sizeof m_szStationID, "%s", pszStationID);
    EC_LOG(LogDebug,
           "[%s][%d]DeviceType = [%d][说明 1：TVM， 6，AG， 4，EQM ];DeviceID = [%s]; StationID = [%s];",
           __FILE__, __LINE__, m_iDeviceType, m_szDeviceID, m_szStationID);
    return 0;
}

int cErrorCode::InsertIntoDeviceFault(unsigned int uiErrorCode, const char* pszOperatorID,
                                      const char* pszKeyWord1, const char* pszKeyWord2) {
    // The code is unsigned, so the rejected "<=0" case is exactly 0.
    if (uiErrorCode == 0) {
        EC_LOG(LogError, "[%s][%d]InsertIntoDeviceFault() 失败,原因 ［参数(<=0)传入错误］！", __FILE__,
               __LINE__);
        return -101;
    }
    if (pszOperatorID == nullptr) {
        EC_LOG(LogInfo, "[%s][%d][PopError]入参 pszOperatorID 非法(NULL ).", __FILE__, __LINE__);
        return -101;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // The operator ID is stored before the existence check, so even a refreshed code replaces it.
    snprintf(m_szOperatorId, sizeof m_szOperatorId, "%s", pszOperatorID);

    // A code already recorded only gets the new date and time.
    if (ErrorCodeIsExist(uiErrorCode) == 1) return 0;

    // Each new fault starts from a zeroed row, so nothing from the previous insert leaks into it.
    memset(&m_stDeviceFault, 0, sizeof m_stDeviceFault);
    if (GetErrorInfo(uiErrorCode) != 0) {
        EC_LOG(LogError,
               "[%s][%d]InsertIntoDeviceFault() 失败,原因 [没有该ErrorCode信息］[0x%08x][Key1:%s][Key2:%s]！",
               __FILE__, __LINE__, uiErrorCode, pszKeyWord1 != nullptr ? pszKeyWord1 : "NULL",
               pszKeyWord2 != nullptr ? pszKeyWord2 : "NULL");
        return -1;
    }
    KeepKeyWord(m_stDeviceFault.szKeyContent1, pszKeyWord1);
    KeepKeyWord(m_stDeviceFault.szKeyContent2, pszKeyWord2);
    snprintf(m_stDeviceFault.szDeviceID, sizeof m_stDeviceFault.szDeviceID, "%s", m_szDeviceID);
    snprintf(m_stDeviceFault.szStationID, sizeof m_stDeviceFault.szStationID, "%s", m_szStationID);
    GetLocalTime(m_stDeviceFault.szErrorDate, m_stDeviceFault.szErrorTime);
    m_stDeviceFault.bPackFlag = 0;

    // A failed draw keeps the number drawn before.
    uint32_t uiSeq = 0;
    if (m_pcSleDb != nullptr && m_pcSleDb->GetDeviceSeq(3, &uiSeq) == 0) m_iFaultUdsn = uiSeq;
    m_stDeviceFault.FaultUdsn = m_iFaultUdsn;

    // The operation log below is written even when the row insert failed; iRet is still what the
    // caller gets back.
    const int iRet = InsertFaultRow();

    // Short-circuits on a null PubOperLog and only logs the error.
    if (m_pcPubOperLog == nullptr ||
        m_pcPubOperLog->InsertOperlog(m_szOperatorId, OPER_LOG_FAIL, OPER_LEVEL_NORMAL, OPER_CODE_ERROR_OPER,
                                      pszKeyWord1, pszKeyWord2, "NULL") != 0)
        EC_LOG(LogError, "[%s][%d]插入数据表OperLog失败", __FILE__, __LINE__);

    // Logged at error level on every path that reaches here, success included.
    EC_LOG(LogError, "[%s][%d]InsertIntoDeviceFault() End！", __FILE__, __LINE__);
    return iRet;
}

// Writes the working row; 0, or -2 when the row cannot be written.
int cErrorCode::InsertFaultRow() {
    // Text fields go through values.Text with their field sizes and the pieces are joined into the
    // statement. Numeric fields are formatted in directly. Run then executes the statement with
    // the same values object.
    const ST_DEVICE_FAULT& st = m_stDeviceFault;
    CSqlBoundValues values;
    char szNumbers[64];
    std::string strSql =
        "insert into DeviceFault (StationId, DeviceCode, ErrorDate, ErrorTime, MaintainCode, ErrorType, "
        "ErrorCode, "
        "ErrorRemark, OperRemark, KeyContent1, KeyContent2, bPackFlag, FaultUdsn, PartType) values (";
    strSql += values.Text(st.szStationID, sizeof st.szStationID) + ", ";
    strSql += values.Text(st.szDeviceID, sizeof st.szDeviceID) + ", ";
    strSql += values.Text(st.szErrorDate, sizeof st.szErrorDate) + ", ";
    strSql += values.Text(st.szErrorTime, sizeof st.szErrorTime) + ", ";
    strSql += values.Text(st.szMaintainCode, sizeof st.szMaintainCode) + ", ";
    snprintf(szNumbers, sizeof szNumbers, "%d, ", st.iErrorType);
    strSql += szNumbers;
    strSql += values.Text(st.szErrorCode, sizeof st.szErrorCode) + ", ";
    strSql += values.Text(st.szErrorRemark, sizeof st.szErrorRemark) + ", ";
    strSql += values.Text(st.szOperRemark, sizeof st.szOperRemark) + ", ";
    strSql += values.Text(st.szKeyContent1, sizeof st.szKeyContent1) + ", ";
    strSql += values.Text(st.szKeyContent2, sizeof st.szKeyContent2) + ", ";
    // bPackFlag and iPartType are printed as signed numbers, FaultUdsn as unsigned.
    snprintf(szNumbers, sizeof szNumbers, "%d, %u, %d);", st.bPackFlag, st.FaultUdsn, st.iPartType);
    strSql += szNumbers;

    char szErr[256] = {0};
    // Without a database, rc is -1 and the error log names the missing database instead of a
    // driver message.
    const int rc = m_pcSleDb != nullptr ? values.Run(m_pcSleDb, strSql.c_str(), szErr, sizeof szErr) : -1;
    if (rc == 0) return 0;
    EC_LOG(LogError, "[%s][%d]插入数据表 DeviceFault 失败 SQL, 原因［%s]", __FILE__, __LINE__,
           m_pcSleDb != nullptr ? szErr : "no database");
    EC_LOG(LogDebug, "[%s][%d]SQL [%s]", __FILE__, __LINE__, strSql.c_str());
    return -2;
}

// TVM is searched first, so a code found in both tables takes its TVM row. An unknown code returns
// -1 before any lock is taken. Codes are written as eight lowercase hex digits, e.g. 0x1A2B gives
// "00001a2b".
int cErrorCode::GetErrorInfo(unsigned int uiErrorCode) {
    const ST_ERROR_CODE* pRow = FindIn(stErrorCodeTable_TVM, uiErrorCode);
    if (pRow == nullptr) pRow = FindIn(stErrorCodeTable_AG, uiErrorCode);
    if (pRow == nullptr) return -1;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    ST_DEVICE_FAULT& st = m_stDeviceFault;
    snprintf(st.szErrorCode, sizeof st.szErrorCode, "%08x", pRow->uiErrorCode);
    snprintf(st.szMaintainCode, sizeof st.szMaintainCode, "%08x", pRow->uiMaintainCode);
    st.iPartType = pRow->iPartType;
    st.iErrorType = pRow->iErrorType;
    snprintf(st.szErrorRemark, sizeof st.szErrorRemark, "%s", pRow->szErrorCodeTxt);
    snprintf(st.szOperRemark, sizeof st.szOperRemark, "%s", pRow->szMaintainCodeTxt);
    return 0;
}

// Returns 1 when the code is found (its time refreshed), -1 with no database or no row, and -rc
// when the query fails. Only 1 stops InsertIntoDeviceFault, so a failed query leads to an insert
// attempt. The query uses the same %08x form GetErrorInfo stores, so earlier rows match.
int cErrorCode::ErrorCodeIsExist(unsigned int uiErrorCode) {
    if (m_pcSleDb == nullptr) return -1;
    char szSql[256];
    char szErr[256] = {0};
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    snprintf(szSql, sizeof szSql, " select * from DeviceFault where ErrorCode = '%08x';", uiErrorCode);
    const int rc = m_pcSleDb->GetTable(szSql, &ppResult, &iRow, &iColumn, szErr);
    // The result is freed before rc is checked, so it is released on every path.
    m_pcSleDb->FreeTable(ppResult);
    if (rc != 0) {
        EC_LOG(LogDebug, "[%s][%d][错误代码表]ErrorCodeIsExist 查询失败,错误代码＝ %d ", __FILE__, __LINE__,
               rc);
        EC_LOG(LogDebug, "[%s][%d][错误代码表]ErrorCodeIsExist 查询失败,szSQL＝ %s ", __FILE__, __LINE__,
               szSql);
        return -rc;
    }
    if (iRow <= 0) return -1;

    // The same time source as a new row, so a refreshed row looks like a fresh one.
    char szDate[9] = {0}, szTime[7] = {0};
    GetLocalTime(szDate, szTime);
    snprintf(szSql, sizeof szSql,
             " update DeviceFault set ErrorDate='%s' , ErrorTime='%s' where ErrorCode = '%08x';", szDate,
             szTime, uiErrorCode);
    // A failed update is only logged; 1 is still returned and the caller treats the code as
    // recorded.
    const int rcUpdate = m_pcSleDb->Execute(szSql, szErr);
    if (rcUpdate != 0)
        EC_LOG(LogError, "[%s][%d][错误代码表]更新已存在故障时间失败[%d]! ", __FILE__, __LINE__, rcUpdate);
    return 1;
}

void cErrorCode::GetLocalTime(char* pszDate, char* pszTime) {
    // A null buffer leaves both outputs as they were, so a new row keeps the zeroes memset put
    // there.
    if (pszDate == nullptr || pszTime == nullptr) {
        EC_LOG(LogError, "[%s][%d]GetLocalTime失败,原因 ［参数传入错误］！", __FILE__, __LINE__);
        return;
    }
    GetCurrentTimeStr(pszDate, pszTime);
}
