/*
 * Frees maintenance requests that reach ExecuteCMD and records them in one mutex-guarded list. The
 * calls of the five user-interface operations go into the same list, and those operations leave
 * their request alone.
 */
#include "SleOperBiz.h"

#include "Exchange.h"
#include "LogOper.h"

cSleOperBiz g_cSleOperBiz;

cSleOperBiz::cSleOperBiz() : m_pLogOper(nullptr), m_iCurrentFunctionCode(0) {}
cSleOperBiz::~cSleOperBiz() = default;

void cSleOperBiz::Record(const std::string& strCall) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(strCall);
}

std::vector<std::string> cSleOperBiz::Calls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

void cSleOperBiz::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.clear();
}

int cSleOperBiz::ExecuteCMD(VurShmMsgStruct* pMsg) {
    if (pMsg && m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s][%d]maintenance request 0x%X not handled yet", __FILE__, __LINE__,
                             pMsg->stProcMsg.iCmd);
    // The command is recorded in decimal while the log shows hex, e.g. command 0x10 is logged as
    // 0x10 and recorded as ExecuteCMD(16).
    if (pMsg) Record("ExecuteCMD(" + std::to_string(pMsg->stProcMsg.iCmd) + ")");
    VurShmFree(&pMsg);
    return 0;
}

// Each operation records its name with iParam0, or -1 for a null request, e.g.
// "OnBuEntryGateOpen(3)", and returns 0.
#define QV_RECORDING_OP(Name)                                                           \
    int cSleOperBiz::Name(VurShmMsgStruct* pMsg) {                                      \
        Record(std::string(#Name) + "(" + std::to_string(pMsg ? pMsg->stProcMsg.iParam0 : -1) + ")"); \
        return 0;                                                                       \
    }
QV_RECORDING_OP(OnServerState)
QV_RECORDING_OP(OnOperDirectionScreenTest)
QV_RECORDING_OP(OnBuEntryGateOpen)
QV_RECORDING_OP(OnBuExitGateOpen)
QV_RECORDING_OP(OnPcmSenserTest)
#undef QV_RECORDING_OP
