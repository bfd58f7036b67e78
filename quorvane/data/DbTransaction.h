// One database transaction on the process connection, rolled back unless committed.
//
//   CDbTransaction transaction(pDb);
//   if (!transaction.Open()) return kFailed;      // Begin failed: nothing was started
//   ... statements ...
//   if (transaction.Commit() != 0) return kFailed; // a failed commit has rolled everything back
#pragma once

#include "PubSleDb.h"

class CDbTransaction {
public:
    explicit CDbTransaction(PubSleDb* pDb) : m_pDb(pDb), m_bOpen(pDb != nullptr && pDb->Begin() == 0) {}
    ~CDbTransaction() {
        if (m_bOpen) m_pDb->Rollback();
    }
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    bool Open() const { return m_bOpen; }
    // The SQLite result of the commit; a failed commit has rolled the transaction back.
    int Commit() {
        m_bOpen = false;
        return m_pDb->Commit();
    }

private:
    PubSleDb* m_pDb;
    bool m_bOpen;
};
