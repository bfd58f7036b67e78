/*
 * Records the reader operations a caller makes instead of driving a reader. Abort, AbortForAg,
 * EnablePollCard and DisablePollCard append their names to a mutex-guarded list and return 0, 0,
 * false and true. The poll-test and init flags are plain members set and read without the lock.
 * GetTpuInfo reports whatever SetTpuInfo stored, starting at 0x80000000 with a zeroed record.
 */
#include "TpuApp.h"

#include <cstring>

CTpuApp::CTpuApp() : m_bPollTestFlag(false), m_bInitSuccess(false), m_iTpuInfoResult(static_cast<int>(0x80000000u)) {
    memset(&m_stTpuInfo, 0, sizeof m_stTpuInfo);
}
CTpuApp::~CTpuApp() = default;

void CTpuApp::Record(const std::string& strCall) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(strCall);
}

std::vector<std::string> CTpuApp::Calls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

void CTpuApp::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.clear();
}

int CTpuApp::Abort() {
    Record("Abort");
    return 0;
}
int CTpuApp::AbortForAg() {
    Record("AbortForAg");
    return 0;
}
bool CTpuApp::EnablePollCard() {
    Record("EnablePollCard");
    return false;
}
bool CTpuApp::DisablePollCard() {
    Record("DisablePollCard");
    return true;
}
void CTpuApp::SetPollTestFlag(bool bFlag) { m_bPollTestFlag = bFlag; }
bool CTpuApp::GetPollTestFlag() { return m_bPollTestFlag; }
// Writes nothing into the buffer.
void CTpuApp::GetLastUsedCSN(char*) {}
void CTpuApp::SetInitSucess(bool bInit) { m_bInitSuccess = bInit; }
bool CTpuApp::CheckInitSucess() { return m_bInitSuccess; }

void CTpuApp::SetTpuInfo(int iResult, const TPUINFO_VUR& stInfo) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_iTpuInfoResult = iResult;
    m_stTpuInfo = stInfo;
}

// Without a reader unit there is nothing to report: the unit layer's general failure, outputs untouched
// (unless a test set what to report).
int CTpuApp::GetTpuInfo(TPUINFO_VUR* pstTPUINFO) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_iTpuInfoResult == 0 && pstTPUINFO) *pstTPUINFO = m_stTpuInfo;
    return m_iTpuInfoResult;
}
// Leaves all three outputs unwritten and returns the same general failure, 0x80000000.
int CTpuApp::GetTpuErrorCode(int*, int*, unsigned char*) { return static_cast<int>(0x80000000u); }
