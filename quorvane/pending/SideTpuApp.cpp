#include "SideTpuApp.h"

#include <cstring>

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
    const bool bPoll = PollCard(0, &ucCardType, &ucAntenna, &emWay, szPhid, nullptr) == 0;
    m_pLogOper->LogInfo(0, 0, "[%s][%d]%s reader polling armed=[%d]", __FILE__, __LINE__, m_pszSide,
                        bPoll ? 1 : 0);
    return bPoll;
}

bool CSideTpuApp::DisablePollCard() {
    if (!CheckHaveUnit()) return true;
    g_InnerShareComm.SendMsg(SLE_INNER_MODULE_ID_TICKETSHARE, MSG_DISABLE_POLL_CARD, m_iSide, 0, 0, 0, 0, 0,
                             0, nullptr);
    m_pLogOper->LogInfo(0, 0, "[%s][%d]%s reader: stop asked of the share threads", __FILE__, __LINE__,
                        m_pszSide);
    return true;
}
