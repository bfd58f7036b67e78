/*
 * Keeps the device status table, shared through g_cStatusData: a mutex-guarded map from status id
 * to value, seeded with each id of kIds at 0. SetStValue changes only seeded ids and marks the
 * table changed when a value differs. GetAllStatus copies all pairs in ascending id order and
 * clears that mark.
 */
#include "StatusData.h"

#include "LogOper.h"

cStatusData g_cStatusData;

namespace {
const int kIds[] = {SERVICE_STATE, RUN_STATE, RUN_MODE, RUN_24_HOURS_STATE, DELAY_RUN_STATE, CONNECT_STATE,
                    CLOCK_DIFFERENCE, LOGIN_STATE, SYSTEM_DB_DISK_USE, GATE_STATE, PASSENGER_CHECK,
                    SENSOR_STATE, STATE_CHANNELE_DIRECTION, STATE_CHANNELE_MODE, TPU1_STATE, TPU2_STATE,
                    MAINTAIN_DOOR_SYNTHETIC_STATE, MAINTENANCE_MODE, QR1_STATE, QR2_STATE};
}

cStatusData::cStatusData()
    : m_pLogOper(nullptr), m_iDevceType(AGM_DEVICE), m_iDeviceSubType(0), m_bStatusChanged(false) {
    for (int id : kIds) m_MapStatus[id] = 0;
}

cStatusData::~cStatusData() = default;

bool cStatusData::cStatusDataInit(SLE_DEVICE_TYPE iDevceType, int iDeviceSubType) {
    m_iDevceType = iDevceType;
    m_iDeviceSubType = iDeviceSubType;
    return true;
}

int cStatusData::GetStValue(short sStatusId) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The uint16_t cast turns a negative short back into its 16-bit id before the lookup.
    auto it = m_MapStatus.find(static_cast<uint16_t>(sStatusId));
    if (it == m_MapStatus.end()) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s] [%d] GetStValue Error 状态id = [%d] ", __FILE__, __LINE__, sStatusId);
        return 0;
    }
    return it->second;
}

int cStatusData::SetStValue(short sStatusId, short sValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_MapStatus.find(static_cast<uint16_t>(sStatusId));
    // Unknown ids return 0 and are never added to the table.
    if (it == m_MapStatus.end()) return 0;
    if (it->second != sValue) m_bStatusChanged = true;
    it->second = sValue;
    return 1;
}

int cStatusData::GetAllStatus(_ST_VUR_STATUS_INFO_* pStatus) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    int n = 0;
    for (const auto& kv : m_MapStatus) {
        // With a null pStatus this only counts entries; otherwise pStatus needs 20 slots, one for
        // each seeded id.
        if (pStatus) {
            pStatus[n].iVURID = static_cast<uint16_t>(kv.first);
            pStatus[n].iVURValue = static_cast<uint16_t>(kv.second);
        }
        ++n;
    }
    m_bStatusChanged = false;
    return n;
}
