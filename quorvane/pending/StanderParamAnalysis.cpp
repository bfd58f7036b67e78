/*
 * Keeps standard parameters as unsigned values in one mutex-guarded map keyed by id, shared
 * through g_StanderPara. ParseStanderParam loads nothing, so only SetStanderParamValue fills the
 * map.
 */
#include "StanderParamAnalysis.h"

#include "LogOper.h"

cStanderParamAnalysis g_StanderPara;

cStanderParamAnalysis::cStanderParamAnalysis() : m_pLogOper(nullptr) {}
cStanderParamAnalysis::~cStanderParamAnalysis() = default;

int cStanderParamAnalysis::ParseStanderParam(int) { return 0; }

int cStanderParamAnalysis::GetStanderParamValue(unsigned int uiId, unsigned int* puiValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(uiId);
    // Returns -1 for an unknown id or a null output; the output is left untouched in both cases.
    if (it == m_Map.end() || !puiValue) return -1;
    *puiValue = it->second;
    return 0;
}

void cStanderParamAnalysis::SetStanderParamValue(unsigned int uiId, unsigned int uiValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Map[uiId] = uiValue;
}

void cStanderParamAnalysis::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Map.clear();
}
