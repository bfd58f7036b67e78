/*
 * Keeps numbered counters as rows of two tables and writes usage-data records. Each public counter
 * method takes the one static mutex and then calls the ResetLocked, AddLocked and ReadLocked
 * helpers, which assume the lock is held and work through the shared connection pst_m_Db.
 * ReadLocked creates a missing counter row and wraps an out-of-range value before returning it.
 * GetNewRecordSnForSaveUd draws a record number from the counter of a category. SaveToUsageData
 * then writes that record's row and its bookkeeping row inside one transaction, under the same
 * mutex.
 */
#include "SleDataAccessObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DbTransaction.h"
#include "LogOper.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"

// The helpers never take this mutex themselves. Each public method takes it once, because
// std::mutex is not recursive and a second lock on the same thread would deadlock.
std::mutex CSleDataAccessObject::m_hMutex;

namespace {

const char kClass[] = "CSleDataAccessObject";
// On a 32-bit int this is the most negative value. Callers in this file only test results for
// nonzero.
const int kFailed = static_cast<int>(0x80000000u);

// Writes nothing: stands in for a missing logger.
CLogOper s_NoLog;

// Every SEQ_TYPE id is above 2999, so all the named counters live in BusiDt_Ar_Dev. Only lower ids
// reach BusiDt_Ar_Afc.
const char* CounterTable(int iArId) { return iArId > 2999 ? "BusiDt_Ar_Dev" : "BusiDt_Ar_Afc"; }

// ReadLocked compares against this limit with a strict greater-than. For example, APPLICATION_SN
// read as 255 wraps while 254 is kept. ACC_UDSN is not listed, so it takes the default limit.
uint32_t WrapLimit(int iArId) {
    switch (iArId) {
        case APPLICATION_SN:
            return SERIAL_NUMBER_LIMIT_APPLICATION;
        case YKT_UDSN:
        case UDSN_SAM1:
        case UDSN_SAM2:
            return SERIAL_NUMBER_LIMIT_UDSN;
        default:
            return SERIAL_NUMBER_LIMIT_DEFAULT;
    }
}

// The row table, the bookkeeping table and the record-number counter id of one category.
struct UdTables {
    const char* pszRowTable;
    const char* pszDealTable;
    int iRecordCounter;
};

// Returns pointers to function-local statics that live for the whole program. Any value outside
// the three enumerators, such as an int cast to the enum, gives nullptr, which callers treat as an
// unknown category.
const UdTables* TablesOf(UD_CATEGORY_VUR emUdCategory) {
    static const UdTables kYpt = {"DATA_YPT_TRAN", "DATA_YPT_TRAN_DEAL_INFO", RECORD_SN_YPT};
    static const UdTables kYkt = {"DATA_YKT_TRAN", "DATA_YKT_TRAN_DEAL_INFO", RECORD_SN_YKT};
    static const UdTables kYhk = {"DATA_YHK_TRAN", "DATA_YHK_TRAN_DEAL_INFO", RECORD_SN_YHK};
    switch (emUdCategory) {
        case UD_CATEGORY_VUR_YPT:
            return &kYpt;
        case UD_CATEGORY_VUR_YKT:
            return &kYkt;
        case UD_CATEGORY_VUR_YHK:
            return &kYhk;
    }
    return nullptr;
}

}  // namespace

// Both pointers are stored unchecked. A null logger is replaced through Log(), and a null database
// makes the counter helpers and SaveToUsageData return kFailed. Nothing in this file changes
// m_ul_BusiPubSn, so it stays 0 unless a derived class sets it.
CSleDataAccessObject::CSleDataAccessObject(CLogOper* pSleLog, PubSleDb* pSleDb)
    : pst_m_Log(pSleLog), pst_m_Db(pSleDb), m_ul_BusiPubSn(0), m_ul_AfcSn(0), m_ul_AfcFaultSn(0) {}

CSleDataAccessObject::~CSleDataAccessObject() = default;

// Returns the silent logger when none was given, so logging calls never go through a null pointer.
CLogOper* CSleDataAccessObject::Log() const { return pst_m_Log ? pst_m_Log : &s_NoLog; }

// ---- counters ----------------------------------------------------------------------------------

int CSleDataAccessObject::ResetLocked(int iArId, int iValue) {
    // Caller holds the mutex. The values are formatted into the SQL as integers. An UPDATE that
    // matches no row still succeeds, so resetting a missing counter returns 0 and creates nothing.
    if (pst_m_Db == nullptr) return kFailed;
    char szSql[256];
    snprintf(szSql, sizeof(szSql), "update %s set Ar_Value = %d where Ar_Id = %d", CounterTable(iArId), iValue, iArId);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s]", kClass, __FUNCTION__, __LINE__, szSql);
    char szErrorMsg[256] = {0};
    if (pst_m_Db->Execute(szSql, szErrorMsg) != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Failed, szErrorMsg = [%s]", kClass, __FUNCTION__, __LINE__, szErrorMsg);
        return kFailed;
    }
    return 0;
}

// The operator string is empty for negative amounts because %d already prints the sign. So 5 gives
// "Ar_Value + 5" and -3 gives "Ar_Value -3".
int CSleDataAccessObject::AddLocked(int iArId, int iIncrementValue) {
    if (pst_m_Db == nullptr) return kFailed;
    char szSql[256];
    snprintf(szSql, sizeof(szSql), "update %s set Ar_Value = Ar_Value %s %d where Ar_Id = %d", CounterTable(iArId),
             iIncrementValue >= 0 ? "+" : "", iIncrementValue, iArId);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s]", kClass, __FUNCTION__, __LINE__, szSql);
    char szErrorMsg[256] = {0};
    if (pst_m_Db->Execute(szSql, szErrorMsg) != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Failed, szErrorMsg = [%s]", kClass, __FUNCTION__, __LINE__, szErrorMsg);
        return kFailed;
    }
    return 0;
}

// Caller holds the mutex. bAfterWrap is true only on the reread after a wrap, which limits the
// recursion to one level.
int CSleDataAccessObject::ReadLocked(int iArId, unsigned long* pulNewSnValue, bool bAfterWrap) {
    if (pst_m_Db == nullptr || pulNewSnValue == nullptr) return kFailed;
    const char* pszTable = CounterTable(iArId);
    char szSql[512];
    char szSqlInsert[512];
    snprintf(szSql, sizeof(szSql), "select Ar_Value from %s where Ar_Id = %d", pszTable, iArId);
    // The insert is prepared up front but runs only when the select finds no row.
    snprintf(szSqlInsert, sizeof(szSqlInsert),
             "insert into %s(Ar_Id, Ar_Value, Ar_Name) values(%d , 1 , 'Auto Added the record')", pszTable, iArId);
    Log()->LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s]", kClass, __FUNCTION__, __LINE__, szSql);

    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szMsg[512] = {0};
    int iRet = pst_m_Db->GetTable(szSql, &ppResult, &iRow, &iColumn, szMsg);
    if (iRet != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Failed 执行结果=[%d], szMsg = [%s] \n", kClass, __FUNCTION__, __LINE__,
                        iRet, szMsg);
        pst_m_Db->FreeTable(ppResult);
        return kFailed;
    }

    uint32_t uiValue = 0;
    if (iRow >= 1 && iColumn >= 1) {
        // GetTable puts the column names first, so with one column ppResult[1] is the first data
        // cell.
        const char* pszCell = ppResult[iColumn];
        // A NULL cell reads as 0. A negative stored value such as -1 becomes 4294967295 after the
        // cast, which is above every limit, so it wraps to 0.
        uiValue = static_cast<uint32_t>(pszCell ? strtoll(pszCell, nullptr, 10) : 0);
    } else {
        Log()->LogWarn(0, 0, "%s.%s()-[%d] iRow <= 0, No This ArId , Then Insert into\n", kClass, __FUNCTION__,
                       __LINE__);
        Log()->LogWarn(0, 0, "[%s].[%s]()-[%d] szSqlInsert = [%s]", kClass, __FUNCTION__, __LINE__, szSqlInsert);
        char szErrorMsg[512] = {0};
        iRet = pst_m_Db->Execute(szSqlInsert, szErrorMsg);
        if (iRet != 0) {
            Log()->LogError(0, 0, "[%s][%s][%d]更新Ar表失败，错误描述为:%s", kClass, __FUNCTION__, __LINE__,
                            szErrorMsg);
            pst_m_Db->FreeTable(ppResult);
            // Here the database's own result code is returned, not kFailed.
            return iRet;
        }
        // The new row was inserted with 1, so 1 is used without reading it back.
        uiValue = 1;
    }
    pst_m_Db->FreeTable(ppResult);

    if (uiValue > WrapLimit(iArId)) {
        // A reset that did not take would wrap for ever: the second read must come back in range.
        if (bAfterWrap) return kFailed;
        // The reset and the reread happen under the lock the caller already holds. For example,
        // APPLICATION_SN stored as 255 is set to 0 and returned as 0.
        iRet = ResetLocked(iArId, 0);
        if (iRet != 0) return iRet;
        return ReadLocked(iArId, pulNewSnValue, true);
    }
    *pulNewSnValue = uiValue;
    return 0;
}

int CSleDataAccessObject::ReSetSerialNumberValue(int iArId, int iValue) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return ResetLocked(iArId, iValue);
}

int CSleDataAccessObject::AddSerialNumberValue(int iArId, int iIncrementValue) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return AddLocked(iArId, iIncrementValue);
}

// The increment comes before the read, both under one lock. A counter at 41 becomes 42 and returns
// 42. A missing row is not changed by the update, so ReadLocked inserts it and returns 1. A
// default counter at 2147483631 becomes 2147483632, which is over the limit, so it is reset and
// returns 0.
int CSleDataAccessObject::CreateNewSerialNumber(int iArId, unsigned long* pulNewSnValue) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    int iRet = AddLocked(iArId, 1);
    if (iRet != 0) return iRet;
    return ReadLocked(iArId, pulNewSnValue, false);
}

int CSleDataAccessObject::GetCurrentValueOfSerialNumber(int iArId, unsigned long* pulNewSnValue) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return ReadLocked(iArId, pulNewSnValue, false);
}

// The lock covers only the read and nothing is stored. ACC_UDSN at 99 gives 100, and a second call
// before AddSerialNumberValue advances the counter gives 100 again.
int CSleDataAccessObject::NextValue(int iArId, unsigned long* pulNewSnValue) {
    unsigned long ulValue = 0;
    int iRet = GetCurrentValueOfSerialNumber(iArId, &ulValue);
    if (iRet != 0) return iRet;
    *pulNewSnValue = ulValue + 1;
    return 0;
}

int CSleDataAccessObject::GetYptUdsn(unsigned long* pulNewSnValue) { return NextValue(ACC_UDSN, pulNewSnValue); }
int CSleDataAccessObject::GetYptUdsnSV(unsigned long* pulNewSnValue) { return NextValue(ACC_UDSN_SV, pulNewSnValue); }
int CSleDataAccessObject::GetYktUdsn(unsigned long* pulNewSnValue) { return NextValue(YKT_UDSN, pulNewSnValue); }
int CSleDataAccessObject::GetUdsnOfSam1(unsigned long* pulNewSnValue) { return NextValue(UDSN_SAM1, pulNewSnValue); }
int CSleDataAccessObject::GetUdsnOfSam2(unsigned long* pulNewSnValue) { return NextValue(UDSN_SAM2, pulNewSnValue); }

// Failure is reported only through a record number of 0, never through the result. An unknown
// category touches no counter. A null output pointer still advances the counter.
int CSleDataAccessObject::GetNewRecordSnForSaveUd(UD_CATEGORY_VUR emUdCategory, unsigned long* ulNewRecordSn) {
    unsigned long ulRecordSn = 0;
    int iRet = kFailed;
    if (const UdTables* pTables = TablesOf(emUdCategory)) {
        iRet = CreateNewSerialNumber(pTables->iRecordCounter, &ulRecordSn);
    } else {
        Log()->LogError(0, 0, "%s.%s()-[%d] Error UdCategory, UdType = [%d]", kClass, __FUNCTION__, __LINE__,
                        static_cast<int>(emUdCategory));
    }
    Log()->LogDebug(0, 0, "%s.%s()-[%d] CreateNewSerialNumber(...) iRet = [%d]", kClass, __FUNCTION__, __LINE__, iRet);
    if (iRet != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Get Record Sn Failed", kClass, __FUNCTION__, __LINE__);
        ulRecordSn = 0;
    }
    if (ulNewRecordSn) *ulNewRecordSn = ulRecordSn;
    return 0;
}

// ---- usage-data rows ---------------------------------------------------------------------------

int CSleDataAccessObject::SaveToUsageData(ST_BUSINESS_RULE_DATA stBRData, unsigned long ulRecordSn,
                                          UD_CATEGORY_VUR emUdCategory, unsigned char ucUdCategoryProj,
                                          unsigned int uiUdType, unsigned int uiUdSubType, unsigned long ulUdsn,
                                          unsigned int uiUdLength, void* pstDataContent) {
    // Validation runs before the lock. stBRData is a by-value copy, so the caller's struct is
    // never changed.
    const UdTables* pTables = TablesOf(emUdCategory);
    if (pTables == nullptr) {
        Log()->LogError(0, 0, "%s.%s()-[%d] emUdType error, emUdType = [%d]", kClass, __FUNCTION__, __LINE__,
                        static_cast<int>(emUdCategory));
        return kFailed;
    }
    // Zero-length content may be null; a non-empty length needs a buffer.
    if (pst_m_Db == nullptr || (pstDataContent == nullptr && uiUdLength > 0)) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Insert into UsageData Failed, szErrorMsg = [%s]", kClass, __FUNCTION__,
                        __LINE__, pst_m_Db ? "no usage data" : "no database");
        return kFailed;
    }

    // The row and its bookkeeping row are one transaction: a row is never left without its bookkeeping.
    // The class mutex comes first, as for the counters, then the connection.
    std::lock_guard<std::mutex> lock(m_hMutex);
    // Declared after the lock_guard, so it is destroyed first: a rollback from an early return
    // happens while the mutex is still held. Any failure below rolls back the first insert as
    // well.
    CDbTransaction transaction(pst_m_Db);
    if (!transaction.Open()) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Insert into UsageData Failed, szErrorMsg = [%s]", kClass, __FUNCTION__,
                        __LINE__, "begin failed");
        return kFailed;
    }

    // Only integer fragments are formatted here. Texts and the blob go through CSqlBoundValues.
    char szNumbers[256];
    {
        // The fragments must follow the column list in order. UD_CATEGORY receives
        // ucUdCategoryProj, while emUdCategory only chooses the tables. TEST_FLAG is always 0.
        CSqlBoundValues values;
        std::string strSql = std::string("insert into ") + pTables->pszRowTable + "(RECORD_SN" +
                             ", TRANS_ID, BUSI_TYPE, BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, OPERATOR_ID, CARD_SN" +
                             ", UD_CATEGORY, UDSN, UD_TYPE, UD_SUB_TYPE, UD_LENGTH, BUSI_PUB_SN, TEST_FLAG, UD_CONTENT)";
        snprintf(szNumbers, sizeof(szNumbers), " values(%lu, %lu, %d, ", ulRecordSn,
                 static_cast<unsigned long>(stBRData.ulTranId), static_cast<int>(stBRData.emBusiType));
        strSql += szNumbers;
        // Each text is bounded by the size of its field array.
        strSql += values.Text(stBRData.szBusiTypeCn, sizeof(stBRData.szBusiTypeCn)) + ", " +
                  values.Text(stBRData.szBusiDate, sizeof(stBRData.szBusiDate)) + ", " +
                  values.Text(stBRData.szBusiTime, sizeof(stBRData.szBusiTime)) + ", " +
                  values.Text(stBRData.szOperatorCode, sizeof(stBRData.szOperatorCode)) + ", " +
                  values.Text(stBRData.szCardSn, sizeof(stBRData.szCardSn));
        snprintf(szNumbers, sizeof(szNumbers), ", %d, %lu, %d, %d, %d, %lu, %d, ", ucUdCategoryProj, ulUdsn,
                 static_cast<int>(uiUdType), static_cast<int>(uiUdSubType), static_cast<int>(uiUdLength),
                 static_cast<unsigned long>(m_ul_BusiPubSn), 0);
        strSql += szNumbers;
        // UD_CONTENT takes exactly uiUdLength bytes.
        strSql += values.Blob(pstDataContent, uiUdLength) + " ); ";
        Log()->LogDebug(0, 0, "%s.%s()-[%d] Insert into UsageData, szSql = [%s]", kClass, __FUNCTION__, __LINE__,
                        strSql.c_str());

        char szErrorMsg[256] = {0};
        int iRet = values.Run(pst_m_Db, strSql.c_str(), szErrorMsg, sizeof(szErrorMsg));
        Log()->LogDebug(0, 0, "%s.%s()-[%d] iRet = [%d]", kClass, __FUNCTION__, __LINE__, iRet);
        if (iRet != 0) {
            Log()->LogError(0, 0, "%s.%s()-[%d] Insert into UsageData Failed, szErrorMsg = [%s]", kClass, __FUNCTION__,
                            __LINE__, szErrorMsg);
            // Nothing is committed yet, so the transaction's destructor discards this statement.
            return kFailed;
        }
    }

    CSqlBoundValues values;
    // The values follow the column list: BUILD_FLAG is the text '-1', and UP_FLAG and AUDIT_FLAG
    // are -1. That is eleven values for eleven columns.
    std::string strSql = std::string("insert into ") + pTables->pszDealTable + "(RECORD_SN" +
                         ", BUSI_TYPE, BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, BUILD_FLAG" +
                         ", UD_TYPE, UD_SUB_TYPE, UD_CATEGORY, UP_FLAG, AUDIT_FLAG )";
    snprintf(szNumbers, sizeof(szNumbers), " values(%lu, %d, ", ulRecordSn, static_cast<int>(stBRData.emBusiType));
    strSql += szNumbers;
    strSql += values.Text(stBRData.szBusiTypeCn, sizeof(stBRData.szBusiTypeCn)) + ", " +
              values.Text(stBRData.szBusiDate, sizeof(stBRData.szBusiDate)) + ", " +
              values.Text(stBRData.szBusiTime, sizeof(stBRData.szBusiTime));
    snprintf(szNumbers, sizeof(szNumbers), ", '%d', %d, %d, %d, %d, %d); ", -1, static_cast<int>(uiUdType),
             static_cast<int>(uiUdSubType), ucUdCategoryProj, -1, -1);
    strSql += szNumbers;
    Log()->LogDebug(0, 0, "%s.%s()-[%d] szSql = [%s]", kClass, __FUNCTION__, __LINE__, strSql.c_str());
    char szErrorMsg[256] = {0};
    int iRet = values.Run(pst_m_Db, strSql.c_str(), szErrorMsg, sizeof(szErrorMsg));
    if (iRet != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Failed, szSql = [%s], szErrorMsg = [%s]", kClass, __FUNCTION__, __LINE__,
                        strSql.c_str(), szErrorMsg);
        return kFailed;
    }
    // Commit clears the open flag first, so the destructor does not roll back again after a failed
    // commit.
    if (transaction.Commit() != 0) {
        Log()->LogError(0, 0, "%s.%s()-[%d] Insert into UsageData Failed, szErrorMsg = [%s]", kClass, __FUNCTION__,
                        __LINE__, "commit failed");
        return kFailed;
    }
    return 0;
}

// The base version only logs a warning and returns 0; being virtual, a derived class can replace
// it to store detail rows.
int CSleDataAccessObject::SaveToBusiDetailData(ST_BUSINESS_RULE_DATA /*stBRData*/) {
    Log()->LogWarn(0, 0,
                   "%s.%s()-[%d] 基类空函数, 具体实现，需要在业务处理子类中进行，执行此处，说明该业务无需保存业务明细数据",
                   kClass, __FUNCTION__, __LINE__);
    return 0;
}
