/*
 * Holds environment parameters in a mutex-guarded map that only SetEnvParamValue fills;
 * ParseEnvParam loads nothing and returns 0.
 */
#include "EnvParamAnalysis.h"

#include "LogOper.h"

cEnvParamAnalysis g_EnvParaAnalysis;

cEnvParamAnalysis::cEnvParamAnalysis() : m_pLogOper(nullptr) {}
cEnvParamAnalysis::~cEnvParamAnalysis() = default;

int cEnvParamAnalysis::ParseEnvParam() { return 0; }

int cEnvParamAnalysis::GetEnvParamValue(unsigned int uiId, unsigned int* puiValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(uiId);
    // An unknown id or a null output gives -1, logged when a log is set, and leaves the output
    // untouched.
    if (it == m_Map.end() || !puiValue) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s][%d]environment parameter [%u] not loaded", __FILE__, __LINE__, uiId);
        return -1;
    }
    *puiValue = it->second;
    return 0;
}

void cEnvParamAnalysis::SetEnvParamValue(unsigned int uiId, unsigned int uiValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Map[uiId] = uiValue;
}

void cEnvParamAnalysis::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Map.clear();
}
