/*
 * Keeps inner status values in a map seeded at construction; only seeded codes can be read or set,
 * under one mutex.
 */
#include "InnerStatus.h"

#include "LogOper.h"

cInnerStatus g_cInnerStatus;

cInnerStatus::cInnerStatus() : m_pLogOper(nullptr) {
    const int codes[] = {SET_SERVICE_STATE, DELAY_RUN_TIME_VALUE, WD_TEST_STATE, DI_TEST_STATE, RUN_STATE_CMD,
                         TEST_MODE, TEST_TICKET_COUNT, DATA_BASE_STATUS, CHANGE_BOX_STATUS, CERTIFICATE,
                         RFID_STATUS, TPU_DOWNLOADING, AIST_STATUS};
    // Every listed code starts at 0, and a code not listed here never gains a row, because
    // SetInnerValue adds none.
    for (int c : codes) m_Map[c] = 0;
}

cInnerStatus::~cInnerStatus() = default;

int cInnerStatus::GetInnerValue(int iCode) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(iCode);
    if (it == m_Map.end()) {
        if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d]获取状态值失败", __FILE__, __LINE__);
        return -1;
    }
    // A stored value of -1 reads the same as a missing code.
    return it->second;
}

int cInnerStatus::SetInnerValue(int iCode, int iValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(iCode);
    if (it == m_Map.end()) {
        if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] GetInnerStatusIndex 失败", __FILE__, __LINE__);
        return 0;
    }
    it->second = iValue;
    return 1;
}
