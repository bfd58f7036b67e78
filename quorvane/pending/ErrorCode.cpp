#include "ErrorCode.h"

#include <cstring>

#include "LogOper.h"

cErrorCode g_CErrorCode;

cErrorCode::cErrorCode() : m_pLogOper(nullptr), m_pSleDb(nullptr), m_iDeviceType(0) {
    memset(m_szDeviceCode, 0, sizeof m_szDeviceCode);
    memset(m_szStationCode, 0, sizeof m_szStationCode);
}

cErrorCode::~cErrorCode() = default;

int cErrorCode::SleErrorCodeConfig(int iDeviceType, char* pszDeviceCode, char* pszStationCode) {
    m_iDeviceType = iDeviceType;
    if (!pszDeviceCode || !pszStationCode) return -1;
    strncpy(m_szDeviceCode, pszDeviceCode, 9);
    strncpy(m_szStationCode, pszStationCode, 9);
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
    for (unsigned c : m_Recorded)
        if (c == uiErrorCode) return 0;
    m_Recorded.push_back(uiErrorCode);
    m_RecordedRows.push_back({uiErrorCode, pszOperId, pszKey1 ? pszKey1 : "NULL", pszKey2 ? pszKey2 : "NULL"});
    if (m_pLogOper) m_pLogOper->LogError(0, 0, "[%s][%d]device fault 0x%08X", __FILE__, __LINE__, uiErrorCode);
    return 0;
}

std::vector<unsigned> cErrorCode::Recorded() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Recorded;
}

std::vector<ST_FAULT_ROW> cErrorCode::RecordedRows() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_RecordedRows;
}

void cErrorCode::ClearRecorded() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Recorded.clear();
    m_RecordedRows.clear();
}
