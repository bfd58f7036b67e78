#include "TpuApp.h"

CTpuApp::CTpuApp() : m_bPollTestFlag(false), m_bInitSuccess(false) {}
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
void CTpuApp::GetLastUsedCSN(char*) {}
void CTpuApp::SetInitSucess(bool bInit) { m_bInitSuccess = bInit; }
bool CTpuApp::CheckInitSucess() { return m_bInitSuccess; }

// Without a reader unit there is nothing to report: the unit layer's general failure, outputs untouched.
int CTpuApp::GetTpuInfo(TPUINFO_VUR*) { return static_cast<int>(0x80000000u); }
int CTpuApp::GetTpuErrorCode(int*, int*, unsigned char*) { return static_cast<int>(0x80000000u); }
