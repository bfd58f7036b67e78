/*
 * Writes one Operlog row for an operator action. InsertOperlog takes the station and device codes
 * from the first two specparam rows, falling back to zero codes when the query fails or has no
 * rows. It cuts the operator id and keys into fixed buffers and draws an operation sequence
 * number. It then builds an insert whose texts go through CSqlBoundValues while numbers are
 * written into the SQL directly. Only a null operator id or database, or a failed insert, returns
 * -1; a failed lookup or draw still gives a row.
 */
#include "PubOperLog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "LogOper.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"


namespace {

// A specparam value as the row takes it: its first nMax characters, a NULL cell as NULL.
struct CSpecValue {
    bool bNull = false;
    std::string strText;
    // A NULL cell becomes the SQL NULL literal; any other value is bound as text.
    std::string Bind(CSqlBoundValues& values) const { return bNull ? "NULL" : values.Text(strText); }
};

// strnlen keeps at most nMax characters and takes shorter values whole: "0301A001ZZZ" with 8 gives
// "0301A001", "03" stays "03".
CSpecValue Cell(const char* pszCell, size_t nMax) {
    CSpecValue v;
    v.bNull = pszCell == nullptr;
    if (pszCell != nullptr) v.strText.assign(pszCell, strnlen(pszCell, nMax));
    return v;
}

}  // namespace

PubOperLog::PubOperLog(CLogOper* m_SleLog, PubSleDb* m_SleDb)
    : m_SleOperLogLog(m_SleLog), m_SleOperLogDb(m_SleDb) {}

PubOperLog::~PubOperLog() = default;

int PubOperLog::InsertOperlog(const char* pszOperId, int iOperResult, EM_OPER_LEVEL emOperLevel,
                              EM_OPER_CODE emOperCode, const char* pszKey1, const char* pszKey2,
                              const char*) {
    // Checked before any query; the error is logged only when a log was given.
    if (pszOperId == nullptr || m_SleOperLogDb == nullptr) {
        if (m_SleOperLogLog != nullptr)
            m_SleOperLogLog->LogError(0, 0, "[%s][%d]InsertOperlog() 失败,原因 ［参数传入错误］！", __FILE__,
                                      __LINE__);
        return -1;
    }

    // Station code from the first row, device code from the second.
    CSpecValue station = Cell("0000", 4);
    CSpecValue device = Cell("00000000", 8);
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szErr[256] = {0};
    // The result is row-major with the header row first, so ppResult[iColumn] is row 1 and
    // ppResult[2*iColumn] row 2. With no order by, rows come in table order: inserting paramid 1
    // before 0 swaps the two codes.
    if (m_SleOperLogDb->GetTable("select szparamvalue from specparam where paramid = 0 or paramid = 1; ",
                                 &ppResult, &iRow, &iColumn, szErr) == 0 &&
        iColumn > 0) {
        if (iRow >= 1) station = Cell(ppResult[iColumn], 4);
        if (iRow >= 2) device = Cell(ppResult[2 * iColumn], 8);
    }
    // Freed whether or not the query succeeded.
    m_SleOperLogDb->FreeTable(ppResult);

    // Nine bytes keep eight characters of the id, so "0123456789" is stored as "01234567"; the
    // keys keep 63 characters.
    char szOperId[9], szKey1[64], szKey2[64];
    snprintf(szOperId, sizeof szOperId, "%s", pszOperId);
    // A null key is stored as the text "NULL", not as an SQL NULL.
    snprintf(szKey1, sizeof szKey1, "%s", pszKey1 != nullptr ? pszKey1 : "NULL");
    snprintf(szKey2, sizeof szKey2, "%s", pszKey2 != nullptr ? pszKey2 : "NULL");

    char szDate[9] = {0}, szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);

    uint32_t uiOperSn = 0;
    // A failed draw from sequence 3 writes OperSn 0 instead of failing the insert.
    if (m_SleOperLogDb->GetDeviceSeq(3, &uiOperSn) != 0) uiOperSn = 0;

    char szCode[8], szNumbers[64];
    // The operation code is written as four uppercase hex digits.
    snprintf(szCode, sizeof szCode, "%04X", static_cast<unsigned int>(emOperCode));
    CSqlBoundValues values;
    std::string strSql =
        "insert into Operlog (StationId, DeviceCode, OperDate, OperTime, OperCode, OperSn, OperId, "
        "OperResult, "
        "KeyContent1, KeyContent2, bPackFlag, OperLevel) values (";
    strSql += station.Bind(values) + ", " + device.Bind(values) + ", ";
    strSql += values.Text(szDate, sizeof szDate) + ", " + values.Text(szTime, sizeof szTime) + ", ";
    strSql += values.Text(szCode, sizeof szCode) + ", ";
    snprintf(szNumbers, sizeof szNumbers, "%u, ", uiOperSn);
    strSql += szNumbers;
    strSql += values.Text(szOperId, sizeof szOperId) + ", ";
    snprintf(szNumbers, sizeof szNumbers, "%d, ", iOperResult);
    strSql += szNumbers;
    strSql += values.Text(szKey1, sizeof szKey1) + ", " + values.Text(szKey2, sizeof szKey2) + ", ";
    // bPackFlag is always written as 0.
    snprintf(szNumbers, sizeof szNumbers, "0, %d);", static_cast<int>(emOperLevel));
    strSql += szNumbers;

    if (values.Run(m_SleOperLogDb, strSql.c_str(), szErr, sizeof szErr) == 0) return 0;
    // The log line carries the full SQL and the database error text.
    if (m_SleOperLogLog != nullptr)
        m_SleOperLogLog->LogError(0, 0, "[%s][%d]插入数据表失败 SQL ［%s] [%s]", __FILE__, __LINE__,
                                  strSql.c_str(), szErr);
    return -1;
}
