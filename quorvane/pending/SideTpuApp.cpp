/*
 * Implements the side reader application on the process-wide log, status, database, parameter and
 * error objects, with one instance per side. Whether a side has a reader is read from m_pTpuUnit.
 * Without one, Init fails, EnablePollCard refuses and DisablePollCard has nothing to do. Run
 * control calls only append text to a single file-scope list, which every instance shares and its
 * own mutex guards, so entry and exit calls interleave in call order.
 */
#include "SideTpuApp.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "EnvParamAnalysis.h"
#include "ErrorCode.h"
#include "InnerComm.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"

CSideTpuApp::CSideTpuApp(const char* pszSide, int iSide)
    : CTpuApp(&g_LogOper, &g_cStatusData, &g_cPubSleDb, &g_StanderPara, &g_SpecParam, &g_EnvParaAnalysis,
              &g_CErrorCode),
      m_pszSide(pszSide),
      m_iSide(iSide) {}

CSideTpuApp::~CSideTpuApp() = default;

bool CSideTpuApp::CheckHaveUnit() const { return m_pTpuUnit != nullptr; }

// Does not start or configure a unit; it only reports whether one is present, and logs the
// sub-type when it is absent.
int CSideTpuApp::Init(int iPhisicalType, int) {
    if (CheckHaveUnit()) return 0;
    m_pLogOper->LogError(0, 0, "[%s][%d]%s reader: no reader unit, sub-type=[%d]", __FILE__, __LINE__,
                         m_pszSide, iPhisicalType);
    return static_cast<int>(0x80000000u);
}

bool CSideTpuApp::EnablePollCard() {
    if (!CheckHaveUnit()) {
        m_pLogOper->LogInfo(0, 0, "[%s][%d]%s reader missing: no polling", __FILE__, __LINE__, m_pszSide);
        return false;
    }
    unsigned char ucCardType = 0, ucAntenna = 0;
    EM_CARD_USED_WAY emWay{};
    unsigned char szPhid[16];
    memset(szPhid, 0, sizeof szPhid);
    // Makes one poll attempt with first argument 0. The card type, antenna, usage way and physical
    // id it fills are discarded; only a 0 result counts.
    const bool bPoll = PollCard(0, &ucCardType, &ucAntenna, &emWay, szPhid, nullptr) == 0;
    m_pLogOper->LogInfo(0, 0, "[%s][%d]%s reader polling armed=[%d]", __FILE__, __LINE__, m_pszSide,
                        bPoll ? 1 : 0);
    return bPoll;
}

bool CSideTpuApp::DisablePollCard() {
    if (!CheckHaveUnit()) return true;
    // The side code is the first message parameter. The SendMsg result is not checked.
    g_InnerShareComm.SendMsg(SLE_INNER_MODULE_ID_TICKETSHARE, MSG_DISABLE_POLL_CARD, m_iSide, 0, 0, 0, 0, 0,
                             0, nullptr);
    m_pLogOper->LogInfo(0, 0, "[%s][%d]%s reader: stop asked of the share threads", __FILE__, __LINE__,
                        m_pszSide);
    return true;
}

// ---- what run control hands the reader -------------------------------------------------------------

namespace {
std::mutex g_RunControlCallsMutex;
std::vector<std::string> g_RunControlCalls;

// Writes two uppercase hex digits per byte, e.g. bytes 02 01 give "0201"; sz holds the two digits
// and the terminator.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char sz[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(sz, sizeof sz, "%02X", p[i]);
        s += sz;
    }
    return s;
}
}  // namespace

// Logs, then appends under the list mutex with the side name in front, e.g. "exit
// SetRunMode(1,2)".
void CSideTpuApp::RecordRunControlCall(const std::string& strCall) {
    m_pLogOper->LogInfo(0, 0, "[%s][%d]%s reader: %s", __FILE__, __LINE__, m_pszSide, strCall.c_str());
    std::lock_guard<std::mutex> lock(g_RunControlCallsMutex);
    g_RunControlCalls.push_back(std::string(m_pszSide) + " " + strCall);
}

bool CSideTpuApp::SetRunMode(bool bSet, unsigned short usRunMode) {
    RecordRunControlCall("SetRunMode(" + std::to_string(bSet ? 1 : 0) + "," + std::to_string(usRunMode) + ")");
    return true;
}

bool CSideTpuApp::SetRunModeNotfiy(_MODE_Notify_VUR_ st) {
    // Each array is rendered in full by its sizeof, so zeroed fields show as runs of 00.
    RecordRunControlCall("SetRunModeNotfiy(buff=" + Hex(st.szBuff, sizeof st.szBuff) + ",time=" +
                         Hex(st.Time, sizeof st.Time) + ",station=" + Hex(st.StationID, sizeof st.StationID) +
                         ",mode=" + std::to_string(st.ModeCode) + ",span=" + std::to_string(st.SpanTime) + ")");
    return false;
}

bool CSideTpuApp::Hours24Setup(bool bSet) {
    RecordRunControlCall("Hours24Setup(" + std::to_string(bSet ? 1 : 0) + ")");
    return true;
}

void CSideTpuApp::Close() { RecordRunControlCall("Close()"); }

// Returns a copy taken under the lock, so callers can read it while other threads keep recording.
std::vector<std::string> CSideTpuApp::RunControlCalls() {
    std::lock_guard<std::mutex> lock(g_RunControlCallsMutex);
    return g_RunControlCalls;
}

void CSideTpuApp::ClearRunControlCalls() {
    std::lock_guard<std::mutex> lock(g_RunControlCallsMutex);
    g_RunControlCalls.clear();
}
