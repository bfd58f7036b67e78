#include "PubSleDb.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const char* const NOT_OPEN_TEXT = "database is not open";
// The longest error text InsertUd hands out.
const size_t INSERT_UD_ERROR_CHARS = 128;

// Copies at most maxChars characters of src into dst, cut to the buffer and terminated.
void CopyErrorText(char* dst, size_t dstSize, const char* src, size_t maxChars = static_cast<size_t>(-1)) {
    if (dst == nullptr || dstSize == 0 || src == nullptr) return;
    size_t n = strnlen(src, maxChars);
    if (n > dstSize - 1) n = dstSize - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// A sequence value as stored: decimal text within 0 .. maxValue, else false.
bool ParseSeqValue(const char* text, uint32_t maxValue, uint32_t* value) {
    if (text == nullptr) return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < 0 || static_cast<unsigned long long>(v) > maxValue) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Holds the connection lock for one operation; on the way out it settles whether the holding thread
// keeps the connection for an open transaction.
class PubSleDb::CConnLock {
public:
    explicit CConnLock(PubSleDb& db) : m_db(db) { m_db.m_ConnMutex.lock(); }
    ~CConnLock() {
        m_db.SettleTransactionSpan();
        m_db.m_ConnMutex.unlock();
    }
    CConnLock(const CConnLock&) = delete;
    CConnLock& operator=(const CConnLock&) = delete;

private:
    PubSleDb& m_db;
};

PubSleDb::PubSleDb()
    : m_ulMaxLong(4294967295u),
      m_pDb(nullptr),
      m_bSynchronous(false),
      m_bFullfsync(false),
      m_bDbStatus(false),
      m_bSpanHeld(false) {}

PubSleDb::~PubSleDb() {}

// Called with the connection lock held. While the connection is inside a transaction the holder keeps
// one extra hold on the lock; it gives it back once the transaction has ended. Only the thread that
// holds the lock can be the one whose transaction is open, so m_bSpanHeld always belongs to the caller.
void PubSleDb::SettleTransactionSpan() {
    bool bInTransaction = InTransactionLocked();
    if (bInTransaction && !m_bSpanHeld) {
        m_ConnMutex.lock();
        m_bSpanHeld = true;
    } else if (!bInTransaction && m_bSpanHeld) {
        m_bSpanHeld = false;
        m_ConnMutex.unlock();
    }
}

namespace {
// The page caches of all the process's connections together stay near this size: each connection
// may otherwise cache up to 2 MB, and the passenger-flow table they read grows with every passenger,
// so the process would grow with it for days. Pages beyond it are read again from the file (the
// kernel keeps it cached), and a large sort goes to a temporary file sooner. A process-wide memory
// bound: nothing in the database file changes.
const sqlite3_int64 kSqliteSoftHeapLimit = 512 * 1024;
}  // namespace

int PubSleDb::InitDb(const char* pszDbPath, bool bSynchronous, bool bFullfsync) {
    if (OpenConnection(pszDbPath, bSynchronous, bFullfsync) != 0) return 1;
    SetDbStatus(true);
    return 0;
}

int PubSleDb::OpenConnection(const char* pszDbPath, bool bSynchronous, bool bFullfsync) {
    if (pszDbPath == nullptr) return 1;
    static std::once_flag s_limitOnce;
    std::call_once(s_limitOnce, [] { sqlite3_soft_heap_limit64(kSqliteSoftHeapLimit); });
    sqlite3* pDb = nullptr;
    if (sqlite3_open(pszDbPath, &pDb) != SQLITE_OK) {
        sqlite3_close(pDb);  // the library hands out a handle even when opening fails
        return 1;
    }
    if (sqlite3_busy_timeout(pDb, 5000) != SQLITE_OK) {
        sqlite3_close(pDb);
        return 1;
    }
    {
        CConnLock lock(*this);
        if (m_pDb != nullptr) sqlite3_close(m_pDb);  // opened again: the earlier connection goes
        m_pDb = pDb;
        char szSql[64] = {0};
        snprintf(szSql, sizeof(szSql), "PRAGMA synchronous = %d", bSynchronous ? 1 : 0);
        ExecuteLocked(szSql, nullptr, 0);
        ExecuteLocked(bFullfsync ? "PRAGMA fullfsync=true" : "PRAGMA fullfsync=false", nullptr, 0);
        m_strPath = pszDbPath;
        m_bSynchronous = bSynchronous;
        m_bFullfsync = bFullfsync;
    }
    return 0;
}

int PubSleDb::ReopenDb() {
    std::string strPath;
    bool bSynchronous = false, bFullfsync = false;
    {
        CConnLock lock(*this);
        if (m_pDb != nullptr) return 0;
        if (m_strPath.empty()) return 1;
        strPath = m_strPath;
        bSynchronous = m_bSynchronous;
        bFullfsync = m_bFullfsync;
    }
    // The flag stays as the close found it: a storage fault that made the gate pause (temp files that
    // cannot be written) is not lifted by opening the file again. A database that does not open again
    // is unusable.
    if (OpenConnection(strPath.c_str(), bSynchronous, bFullfsync) != 0) {
        SetDbStatus(false);
        return 1;
    }
    return 0;
}

int PubSleDb::CloseDb() {
    CConnLock lock(*this);
    if (m_pDb == nullptr) return SQLITE_OK;
    int rc = sqlite3_close(m_pDb);
    if (rc == SQLITE_OK) m_pDb = nullptr;
    return rc;
}

int PubSleDb::ExecuteLocked(const char* pszSql, char* pszErrMsg, size_t nErrMsgSize) {
    if (m_pDb == nullptr) {
        CopyErrorText(pszErrMsg, nErrMsgSize, NOT_OPEN_TEXT);
        return SQLITE_MISUSE;
    }
    if (pszSql == nullptr) return SQLITE_MISUSE;
    char* pszLibErr = nullptr;
    int rc = sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, &pszLibErr);
    if (rc != SQLITE_OK) CopyErrorText(pszErrMsg, nErrMsgSize, pszLibErr);
    sqlite3_free(pszLibErr);
    return rc;
}

// Called with the connection lock held, after a text that began outside any transaction. A text that
// failed after opening a transaction of its own ("begin; ...") would leave it open, holding the
// connection for ever and taking in every later statement: it is rolled back. A failure inside a
// transaction the caller opened before (Begin) leaves that transaction to the caller.
void PubSleDb::EndOwnTransactionOnFailure(bool bWasInTransaction, int rc) {
    if (rc == SQLITE_OK || bWasInTransaction || m_pDb == nullptr) return;
    if (sqlite3_get_autocommit(m_pDb) == 0) ExecuteLocked("ROLLBACK ", nullptr, 0);
}

bool PubSleDb::InTransactionLocked() const { return m_pDb != nullptr && sqlite3_get_autocommit(m_pDb) == 0; }

int PubSleDb::Execute(const char* pszSql, char* pszErrMsg, size_t nErrMsgSize) {
    CConnLock lock(*this);
    const bool bWasInTransaction = InTransactionLocked();
    const int rc = ExecuteLocked(pszSql, pszErrMsg, nErrMsgSize);
    EndOwnTransactionOnFailure(bWasInTransaction, rc);
    return rc;
}

int PubSleDb::GetTableLocked(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn,
                             char* pszErrMsg, size_t nErrMsgSize) {
    if (pppszResult == nullptr) return SQLITE_MISUSE;
    *pppszResult = nullptr;
    if (piRow) *piRow = 0;
    if (piColumn) *piColumn = 0;
    if (m_pDb == nullptr) {
        CopyErrorText(pszErrMsg, nErrMsgSize, NOT_OPEN_TEXT);
        return SQLITE_MISUSE;
    }
    if (pszSql == nullptr) return SQLITE_MISUSE;
    char* pszLibErr = nullptr;
    int rc = sqlite3_get_table(m_pDb, pszSql, pppszResult, piRow, piColumn, &pszLibErr);
    if (rc != SQLITE_OK) CopyErrorText(pszErrMsg, nErrMsgSize, pszLibErr);
    sqlite3_free(pszLibErr);
    return rc;
}

int PubSleDb::GetTable(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn, char* pszErrMsg,
                       size_t nErrMsgSize) {
    CConnLock lock(*this);
    const bool bWasInTransaction = InTransactionLocked();
    const int rc = GetTableLocked(pszSql, pppszResult, piRow, piColumn, pszErrMsg, nErrMsgSize);
    EndOwnTransactionOnFailure(bWasInTransaction, rc);
    return rc;
}

void PubSleDb::FreeTable(char** ppDbResult) { sqlite3_free_table(ppDbResult); }

int PubSleDb::InsertUd(const char* pszSql, const char* pszUdData, int usUDLen, char* pszErrMsg,
                       size_t nErrMsgSize) {
    CConnLock lock(*this);
    if (m_pDb == nullptr) {
        CopyErrorText(pszErrMsg, nErrMsgSize, NOT_OPEN_TEXT);
        return SQLITE_MISUSE;
    }
    if (pszSql == nullptr || usUDLen < 0 || (pszUdData == nullptr && usUDLen > 0)) {
        CopyErrorText(pszErrMsg, nErrMsgSize, "bad statement or data length");
        return SQLITE_MISUSE;
    }
    sqlite3_stmt* pStmt = nullptr;
    int rc = sqlite3_prepare_v2(m_pDb, pszSql, -1, &pStmt, nullptr);
    if (rc == SQLITE_OK && pStmt == nullptr) rc = SQLITE_MISUSE;  // text without a statement
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob(pStmt, 1, pszUdData, usUDLen, SQLITE_STATIC);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(pStmt);
        if (rc == SQLITE_DONE) {
            sqlite3_finalize(pStmt);
            return SQLITE_OK;
        }
    }
    CopyErrorText(pszErrMsg, nErrMsgSize, sqlite3_errmsg(m_pDb), INSERT_UD_ERROR_CHARS);
    sqlite3_finalize(pStmt);
    return rc;
}

int PubSleDb::Begin() {
    CConnLock lock(*this);
    return ExecuteLocked("BEGIN ", nullptr, 0);
}

int PubSleDb::Commit() {
    CConnLock lock(*this);
    int rc = ExecuteLocked("COMMIT ", nullptr, 0);
    if (rc != SQLITE_OK && m_pDb != nullptr && sqlite3_get_autocommit(m_pDb) == 0) {
        // A transaction that cannot be committed must not stay open on the shared connection, where every
        // later statement of every thread would join it and be lost with it.
        ExecuteLocked("ROLLBACK ", nullptr, 0);
    }
    return rc;
}

int PubSleDb::Rollback() {
    CConnLock lock(*this);
    return ExecuteLocked("ROLLBACK ", nullptr, 0);
}

int PubSleDb::GetDeviceSeq(int iSeqType, uint32_t* puiSeqValue) {
    if (puiSeqValue == nullptr) return -1;
    CConnLock lock(*this);
    // Inside the caller's own transaction the draw joins it through a savepoint: "begin" would fail
    // there, and rolling back would throw away the caller's work.
    const bool bNested = m_bSpanHeld;
    char szSql[512] = {0};
    if (bNested) {
        snprintf(szSql, sizeof(szSql),
                 "savepoint DeviceSeqDraw; update DeviceSeq set SeqValue = SeqValue+1 where SeqType = %d; "
                 "select SeqValue from DeviceSeq where SeqType = %d and SeqValue <= %u;",
                 iSeqType, iSeqType, m_ulMaxLong);
    } else {
        snprintf(szSql, sizeof(szSql),
                 "begin ; update DeviceSeq set SeqValue = SeqValue+1 where SeqType = %d; \t\t\t\t\t\tselect  "
                 "SeqValue from DeviceSeq where SeqType = %d and SeqValue <= %u;",
                 iSeqType, iSeqType, m_ulMaxLong);
    }
    auto undo = [&] {
        if (bNested) {
            ExecuteLocked("rollback to DeviceSeqDraw; release DeviceSeqDraw;", nullptr, 0);
        } else {
            ExecuteLocked("ROLLBACK ", nullptr, 0);
        }
    };

    char** ppResult = nullptr;
    int iRow = 0;
    int iColumn = 0;
    int rc = GetTableLocked(szSql, &ppResult, &iRow, &iColumn, nullptr, 0);
    if (rc != SQLITE_OK) {
        FreeTable(ppResult);
        undo();
        return -1;
    }
    uint32_t uiValue = 0;
    bool bHaveValue = iRow >= 1 && iColumn >= 1 && ParseSeqValue(ppResult[iColumn], m_ulMaxLong, &uiValue);
    FreeTable(ppResult);
    // No row of that type, or a value past the bound: the sequence starts again at 1, inside the same
    // transaction, so no other connection can draw between the increment and the reset.
    if (!bHaveValue && ResetOnSeqAtMax(iSeqType, &uiValue) != 0) {
        undo();
        return -1;
    }
    if (bNested) {
        rc = ExecuteLocked("release DeviceSeqDraw;", nullptr, 0);
        if (rc != SQLITE_OK) {
            undo();
            return -1;
        }
    } else if (Commit() != SQLITE_OK) {  // a failed commit has been rolled back: nothing was stored
        return -1;
    }
    *puiSeqValue = uiValue;
    return 0;
}

int PubSleDb::GetDeviceSeq(int iSeqType, unsigned long* pulSeqValue) {
    if (pulSeqValue == nullptr) return -1;
    uint32_t uiValue = 0;
    int rc = GetDeviceSeq(iSeqType, &uiValue);
    if (rc == 0) *pulSeqValue = uiValue;
    return rc;
}

int PubSleDb::ResetOnSeqAtMax(int iSeqType, uint32_t* puiSeqValue) {
    if (puiSeqValue == nullptr) return -1;
    char szSql[128] = {0};
    snprintf(szSql, sizeof(szSql), "update DeviceSeq set SeqValue = 1 where SeqType = %d;", iSeqType);
    if (Execute(szSql, nullptr, 0) != SQLITE_OK) return -1;
    *puiSeqValue = 1;
    return 0;
}

int PubSleDb::ResetOnSeqAtMax(int iSeqType, unsigned long* pulSeqValue) {
    if (pulSeqValue == nullptr) return -1;
    uint32_t uiValue = 0;
    int rc = ResetOnSeqAtMax(iSeqType, &uiValue);
    if (rc == 0) *pulSeqValue = uiValue;
    return rc;
}

void PubSleDb::SetDbStatus(bool bStatus) {
    std::lock_guard<std::mutex> guard(m_hMutex);
    m_bDbStatus = bStatus;
}

bool PubSleDb::GetDbStatus() {
    std::lock_guard<std::mutex> guard(m_hMutex);
    return m_bDbStatus;
}

std::string PubSqlQuote(const std::string& strText) {
    std::string out;
    out.reserve(strText.size());
    for (char c : strText) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out;
}
