#include "PubSleDb.h"

#include <sqlite3.h>

PubSleDb::PubSleDb() : m_ulMaxLong(4294967295u), m_pDb(nullptr), m_bDbStatus(false), m_bSpanHeld(false) {}
PubSleDb::~PubSleDb() {}
int PubSleDb::InitDb(const char*, bool, bool) { return 1; }
int PubSleDb::CloseDb() { return SQLITE_OK; }
int PubSleDb::Execute(const char*, char*, size_t) { return SQLITE_MISUSE; }
int PubSleDb::GetTable(const char*, char*** ppp, int*, int*, char*, size_t) {
    if (ppp) *ppp = nullptr;
    return SQLITE_MISUSE;
}
void PubSleDb::FreeTable(char** pp) { sqlite3_free_table(pp); }
int PubSleDb::InsertUd(const char*, const char*, int, char*, size_t) { return SQLITE_MISUSE; }
int PubSleDb::Begin() { return SQLITE_MISUSE; }
int PubSleDb::Commit() { return SQLITE_MISUSE; }
int PubSleDb::Rollback() { return SQLITE_MISUSE; }
int PubSleDb::GetDeviceSeq(int, uint32_t*) { return -1; }
int PubSleDb::GetDeviceSeq(int, unsigned long*) { return -1; }
int PubSleDb::ResetOnSeqAtMax(int, uint32_t*) { return -1; }
int PubSleDb::ResetOnSeqAtMax(int, unsigned long*) { return -1; }
void PubSleDb::SetDbStatus(bool b) { std::lock_guard<std::mutex> g(m_hMutex); m_bDbStatus = b; }
bool PubSleDb::GetDbStatus() { std::lock_guard<std::mutex> g(m_hMutex); return m_bDbStatus; }
