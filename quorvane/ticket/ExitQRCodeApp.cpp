/*
 * Builds the exit-side QR scanner from the common QR base. The constructor hands the base the
 * process-wide database, parameter and error objects plus this side's description, and binds two
 * reference members to the base's last time and last code. Destruction releases the scanner
 * driver, and the poll enable and disable calls both go through the base's scanner switch.
 */
#include "ExitQRCodeApp.h"

#include "ErrorCode.h"
#include "ExitTpuApp.h"
#include "LogOper.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"

namespace {
// The last entry makes the scanner's business-sign check answer with the exit card reader's flag.
const ST_QR_APP_SIDE kExitSide = {
    "CExitQRCodeApp",
    {AG_SUB_STANDARD_EXIT, AG_SUB_STANDARD_ENTRY_AND_EXIT},
    SLE_INNER_MODULE_ID_EXIT_QR,
    "QRCode2",
    &g_LogQRCodeDev2,
    MSG_EXITTPU_POLLCARD,
    QR2_STATE,
    "CExitQRCodeApp 关联消息队列失败",
    "CExitQRCodeApp 本机类型不存在出站二维码。m_iPhisicalType = %d.",
    "[%s] [%d] 出站二维码  StartWork Ok",
    "[%s] [%d] CExitQRCodeApp Oper Poll String [%s] ",
    "[%s] [%d]  CExitQRCodeApp same card ",
    "[%s] [%d] exit station found card  len = %d ",
    "[%s] [%d] CExitQRCodeApp 物理上不存在该设备, m_iPhisicalType=[%d]",
    [] { return g_ExitTpuApp.CheckBusnessSignFlag(); },
};
}  // namespace


CExitQRCodeApp::CExitQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData)
    : CQRCodeApp(pLogOper, pStatusData, &g_cPubSleDb, &g_StanderPara, &g_SpecParam, &g_CErrorCode, kExitSide),
      m_iLastExitTime(m_iLastTime),
      m_szLastExitCSN(m_szlastUsedCSN) {}

CExitQRCodeApp::~CExitQRCodeApp() { ReleaseDriver(); }

int CExitQRCodeApp::EnablePollCard() { return SwitchScanner(true); }

int CExitQRCodeApp::DisablePollCard() { return SwitchScanner(false); }
