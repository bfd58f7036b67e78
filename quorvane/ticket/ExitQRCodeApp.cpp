#include "ExitQRCodeApp.h"

#include <cstring>

#include "LogOper.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "QRCodeVur.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "ErrorCode.h"
#include "StatusData.h"

CExitQRCodeApp g_ExitQRCodeApp(&g_LogOper, &g_cStatusData);

CExitQRCodeApp::CExitQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData)
    : CQRCodeApp(pLogOper, pStatusData, &g_cPubSleDb, &g_StanderPara, &g_SpecParam, &g_CErrorCode),
      m_bDelay(false),
      m_bCommFlag(true),
      m_iPhisicalType(AG_SUB_STANDARD_ENTRY_AND_EXIT),
      m_bWorkFlag(true),
      m_bPollCard(false),
      m_bNeedAbortFlag(true),
      m_iLastExitTime(0),
      m_bAGInTranFlag(false),
      m_szLastExitCSN(m_szlastUsedCSN),
      m_bColseFlag(false) {}

CExitQRCodeApp::~CExitQRCodeApp() {
    // The driver's thread calls back into this object: stop it while the object is whole.
    delete m_pQRUnit;
    m_pQRUnit = nullptr;
}

int CExitQRCodeApp::Init(AG_SUB_TYPE emPhisicalType, int iUnitType) {
    if (m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s] [%d] CExitQRCodeApp::Init emPhisicalType = %d, iUnitType = %d", __FILE__,
                             __LINE__, static_cast<int>(emPhisicalType), iUnitType);
    m_iPhisicalType = emPhisicalType;
    if (m_pQRUnit != nullptr) {
        if (m_pLogOper) m_pLogOper->LogWarn(0, 0, "[%s] [%d] CExitQRCodeApp already started", __FILE__, __LINE__);
        return 0;
    }
    if (BindBizQueue(m_InnerComm, SLE_INNER_MODULE_ID_EXIT_QR) != 0) {
        if (m_pLogOper) m_pLogOper->LogError(0, 0, "CExitQRCodeApp 关联消息队列失败");
        return -1;
    }
    if (!CheckHaveUnit()) {
        if (m_pLogOper)
            m_pLogOper->LogWarn(0, 0, "CExitQRCodeApp 本机类型不存在出站二维码。m_iPhisicalType = %d.",
                                static_cast<int>(m_iPhisicalType));
        return -1;
    }
    if (!StartDriver(&g_LogQRCodeDev2, &CExitQRCodeApp::perfectFunc, "QRCode2", "CExitQRCodeApp")) return -1;
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] 出站二维码  StartWork Ok", __FILE__, __LINE__);
    if (m_pStatusData) m_pStatusData->SetStValue(QR2_STATE, 0);
    return 0;
}

void CExitQRCodeApp::perfectFunc(void* pObject, char* pszCode) {
    CExitQRCodeApp* self = static_cast<CExitQRCodeApp*>(pObject);
    if (self == nullptr || pszCode == nullptr) return;
    const bool bTest = self->m_bPollTestFlag;
    if (self->m_pLogOper)
        self->m_pLogOper->LogDebug(0, 0, "[%s] [%d] CExitQRCodeApp code [%s] m_bPollTestFlag = %d", __FILE__,
                                   __LINE__, pszCode, static_cast<int>(bTest));
    if (bTest) {
        self->DisablePollCard();
        self->StoreLastCode(pszCode);
        if (self->m_pLogOper)
            self->m_pLogOper->LogDebug(0, 0, "[%s] [%d] CExitQRCodeApp Oper Poll String [%s] ", __FILE__, __LINE__,
                                       pszCode);
        self->SetPollTestFlag(false);
        return;
    }
    self->DealCard(pszCode);
}

void CExitQRCodeApp::DealCard(char* pszCode) {
    unsigned char szWork[QR_APP_CODE_BUFFER];
    const int iLen = CopyCode(pszCode, szWork);
    if (iLen == 0) {
        if (m_pLogOper) m_pLogOper->LogWarn(0, 0, "[%s] [%d] CExitQRCodeApp empty code ignored", __FILE__, __LINE__);
        return;
    }
    if (!CheckNeedProc(reinterpret_cast<const unsigned char*>(m_szLastExitCSN), szWork, m_iLastExitTime)) {
        if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d]  CExitQRCodeApp same card ", __FILE__, __LINE__);
        return;
    }
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] exit station found card  len = %d ", __FILE__, __LINE__, iLen);
    EnableBusnessSign();
    SetAbortFlag(false);
    m_iLastExitTime = static_cast<int>(platform::WallSeconds());
    StoreLastCode(reinterpret_cast<const char*>(szWork));
    // Stop the scanner before the message goes: the transaction may re-arm it at once.
    if (m_pQRUnit) m_pQRUnit->StopWork();
    if (m_InnerComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_EXITTPU_POLLCARD, QR_APP_CARD_PHY_TYPE, 0, 0, 0, 0, 0,
                            static_cast<unsigned int>(iLen), szWork) != 0) {
        // Nobody will re-arm the scanner for a message that was not sent: the passenger may scan again.
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s] [%d] CExitQRCodeApp card-found message not sent, scanner re-armed",
                                 __FILE__, __LINE__);
        {
            std::lock_guard<std::mutex> lock(m_hMutex);
            m_bAGInTranFlag = false;
        }
        m_iLastExitTime = 0;
        if (m_pQRUnit) m_pQRUnit->StartWork();
    }
}

bool CExitQRCodeApp::CheckHaveUnit() const {
    return m_iPhisicalType == AG_SUB_STANDARD_EXIT || m_iPhisicalType == AG_SUB_STANDARD_ENTRY_AND_EXIT;
}

int CExitQRCodeApp::EnablePollCard() {
    if (!CheckHaveUnit()) {
        if (m_pLogOper)
            m_pLogOper->LogDebug(0, 0, "[%s] [%d] CExitQRCodeApp 物理上不存在该设备, m_iPhisicalType=[%d]", __FILE__,
                                 __LINE__, static_cast<int>(m_iPhisicalType));
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_bPollCard = true;
    }
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] CExitQRCodeApp EnablePollCard m_bPollCard = 1", __FILE__, __LINE__);
    if (m_pQRUnit) m_pQRUnit->StartWork();
    return 1;
}

int CExitQRCodeApp::DisablePollCard() {
    if (!CheckHaveUnit()) return 1;
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_bPollCard = false;
    }
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] CExitQRCodeApp DisablePollCard m_bPollCard = 0", __FILE__, __LINE__);
    if (m_pQRUnit) m_pQRUnit->StopWork();
    return 1;
}

void CExitQRCodeApp::SetDelay(bool bDelay) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bDelay = bDelay;
}

void CExitQRCodeApp::SetAbortFlag(bool bAbort) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bNeedAbortFlag = bAbort;
}

int CExitQRCodeApp::EnableBusnessSign() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bAGInTranFlag = true;
    return 1;
}
