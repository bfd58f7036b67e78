#include "PubOperLog.h"

#include "LogOper.h"

PubOperLog g_PubOperLog;

PubOperLog::PubOperLog() : m_pLogOper(nullptr) {}
PubOperLog::~PubOperLog() = default;

int PubOperLog::InsertOperlog(const char* pszOperId, int iOperResult, EM_OPER_LEVEL emOperLevel,
                              EM_OPER_CODE emOperCode, const char* pszKey1, const char* pszKey2, const char*) {
    if (!pszOperId) return -1;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Rows.push_back({std::string(pszOperId).substr(0, 8), iOperResult, emOperLevel, emOperCode,
                      pszKey1 ? std::string(pszKey1).substr(0, 63) : "NULL",
                      pszKey2 ? std::string(pszKey2).substr(0, 63) : "NULL"});
    if (m_pLogOper)
        m_pLogOper->LogInfo(0, 0, "[%s][%d]operlog %04X by %s result %d", __FILE__, __LINE__,
                            static_cast<unsigned>(emOperCode), pszOperId, iOperResult);
    return 0;
}

std::vector<ST_OPERLOG_ROW> PubOperLog::Rows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Rows;
}

void PubOperLog::ClearRows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Rows.clear();
}
