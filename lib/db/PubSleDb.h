// The wrapper through which every component reaches the process database.
//
//   PubSleDb db;
//   if (db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false) != 0) { ... }
//   char szErr[256] = {0};
//   int rc = db.Execute("update DeviceRun set BusinessDate = '20240101';", szErr);   // SQLite code, 0 = OK
//
//   char** ppResult = nullptr;
//   int iRow = 0, iCol = 0;
//   rc = db.GetTable("select SeqType, SeqValue from DeviceSeq;", &ppResult, &iRow, &iCol, szErr);
//   // column names first, then row r (from 0), column c at ppResult[(r + 1) * iCol + c]; NULL cells are null
//   db.FreeTable(ppResult);                                   // also after a failure
//
//   uint32_t uiSeq = 0;
//   if (db.GetDeviceSeq(3, &uiSeq) == 0) { ... }              // next number of sequence type 3
//
// Error texts: every operation that reports an error text copies it into the caller's buffer, cut to
// fit and always terminated. Pass a char array (its size is taken from its type) or a pointer with its
// size; a null buffer (with size 0) means the caller does not want the text.
//
// One connection, many threads: all operations of one wrapper are serialised on the wrapper's
// connection lock. A thread whose statement leaves the connection inside a transaction (Begin, or
// "begin" in its own SQL) keeps the connection until that transaction ends (Commit or Rollback):
// statements of other threads wait, so one thread's transaction never takes in, or rolls back,
// another thread's work. The same thread may go on using the wrapper inside its own transaction,
// GetDeviceSeq included (the draw then becomes part of that transaction). A thread must end the
// transaction it began; while it does not, every other thread using the wrapper waits. A statement
// that fails inside such a transaction leaves it open for the caller to go on or end. An Execute or
// GetTable text that opens a transaction itself and fails part-way ("begin; insert ...; insert into
// a missing table ...") is rolled back before it returns, so nothing of it is stored and the
// connection is free again.
//
// Separate wrappers on the same file meet SQLite's file lock; a statement that meets it retries for
// up to 5000 ms and then fails with SQLITE_BUSY.
//
// The wrapper logs nothing: callers log the result codes and texts it returns.
// The destructor does not close the connection: CloseDb does.
#pragma once

#include <string>

#include <cstddef>
#include <cstdint>
#include <mutex>

struct sqlite3;

// A text as the body of an SQL text literal: every single quote doubled (the caller adds the quotes).
// Statements that take values from outside prefer bound values; this is for fixed-format statements.
std::string PubSqlQuote(const std::string& strText);

class PubSleDb {
public:
    PubSleDb();
    virtual ~PubSleDb();
    PubSleDb(const PubSleDb&) = delete;
    PubSleDb& operator=(const PubSleDb&) = delete;

    // Opens the file (created when missing), sets a busy time-out of 5000 ms and the synchronous and
    // fullfsync settings, and marks the database usable. 0 when open; 1 when opening or setting the
    // busy time-out fails (the flag and a connection opened earlier are then left as they were).
    int InitDb(const char* pszDbPath, bool bSynchronous, bool bFullfsync);
    // Closes the connection; the SQLite result code of closing. After a successful close every
    // statement fails with SQLITE_MISUSE until InitDb opens the database again.
    int CloseDb();
    // Opens again, with the same settings, the file the last successful InitDb opened, when CloseDb has
    // closed it since. 0 when the database is open (also when it was never closed); 1 when it was never
    // opened or cannot be opened again. The usable flag is left as it was before the close (a fault
    // that set it false stays set); a database that cannot be opened again sets it false.
    int ReopenDb();

    // Runs SQL text (one or more statements separated by ';', in order, stopping at the first that
    // fails). The SQLite result code, 0 on success; on failure the error text is in the buffer.
    template <size_t N>
    int Execute(const char* pszSql, char (&szErrMsg)[N]) {
        return Execute(pszSql, szErrMsg, N);
    }
    int Execute(const char* pszSql, char* pszErrMsg, size_t nErrMsgSize);

    // Runs a query and returns its whole result as text (see the example above). The result belongs to
    // the caller, who frees it with FreeTable, also after a failure (it is then null).
    template <size_t N>
    int GetTable(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn, char (&szErrMsg)[N]) {
        return GetTable(pszSql, pppszResult, piRow, piColumn, szErrMsg, N);
    }
    int GetTable(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn, char* pszErrMsg,
                 size_t nErrMsgSize);
    // Frees a result of GetTable; null is allowed.
    void FreeTable(char** ppDbResult);

    // Runs one statement whose first parameter takes usUDLen bytes of pszUdData as a blob (the bytes are
    // not copied and must stay valid until the call returns). 0 when the statement ran to completion;
    // otherwise the failing call's SQLite code (a statement that yields a row gives SQLITE_ROW, 100) and
    // at most 128 characters of the connection's error text in the buffer.
    template <size_t N>
    int InsertUd(const char* pszSql, const char* pszUdData, int usUDLen, char (&szErrMsg)[N]) {
        return InsertUd(pszSql, pszUdData, usUDLen, szErrMsg, N);
    }
    int InsertUd(const char* pszSql, const char* pszUdData, int usUDLen, char* pszErrMsg, size_t nErrMsgSize);

    // "BEGIN ", "COMMIT ", "ROLLBACK "; the SQLite result code. From a successful Begin to the end of the
    // transaction the calling thread has the connection to itself (see above). A Commit that fails and
    // leaves the transaction open rolls it back, so nothing stays pending on the shared connection; its
    // result is the failing commit's code.
    int Begin();
    int Commit();
    int Rollback();

    // Draws the next number of a device sequence (table DeviceSeq, one row per SeqType): adds 1 to the
    // type's SeqValue and hands out the new value. A value that passes 4294967295, or a type without a
    // row, gives 1 (and 1 is stored when the row exists). 0 with the value written; -1 on a database
    // failure, with the output untouched and nothing stored.
    int GetDeviceSeq(int iSeqType, uint32_t* puiSeqValue);
    int GetDeviceSeq(int iSeqType, unsigned long* pulSeqValue);
    // Sets the type's SeqValue to 1. 0 with the output set to 1; -1 without an output or when the
    // update fails (the output is then untouched).
    int ResetOnSeqAtMax(int iSeqType, uint32_t* puiSeqValue);
    int ResetOnSeqAtMax(int iSeqType, unsigned long* pulSeqValue);

    // The process-wide "local storage is usable" flag: false from construction, true after InitDb; a
    // ReopenDb keeps it (see there).
    void SetDbStatus(bool bStatus);
    bool GetDbStatus();

private:
    class CConnLock;
    // InitDb without the usable flag: opens the file and, once open, puts the connection in place of
    // the earlier one. 0 when open; 1 when opening fails (nothing is then changed).
    int OpenConnection(const char* pszDbPath, bool bSynchronous, bool bFullfsync);
    void SettleTransactionSpan();
    bool InTransactionLocked() const;
    void EndOwnTransactionOnFailure(bool bWasInTransaction, int rc);
    int ExecuteLocked(const char* pszSql, char* pszErrMsg, size_t nErrMsgSize);
    int GetTableLocked(const char* pszSql, char*** pppszResult, int* piRow, int* piColumn, char* pszErrMsg,
                       size_t nErrMsgSize);

    uint32_t m_ulMaxLong;  // upper bound of a device sequence value
    sqlite3* m_pDb;        // the open connection, none until InitDb
    // What the last successful InitDb opened, for ReopenDb; under the connection lock.
    std::string m_strPath;
    bool m_bSynchronous;
    bool m_bFullfsync;
    bool m_bDbStatus;      // the database-usable flag
    std::mutex m_hMutex;   // guards m_bDbStatus

    std::recursive_mutex m_ConnMutex;  // serialises the connection; held across a transaction span
    bool m_bSpanHeld;                  // the lock holder keeps the connection for its open transaction
};
