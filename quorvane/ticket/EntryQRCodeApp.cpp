/*
 * Builds the entry-side QR scanner from the common QR base. The constructor hands the base the
 * process-wide database, parameter and error objects plus this side's description, and binds two
 * reference members to the base's last time and last code. Destruction releases the scanner
 * driver, and the poll enable and disable calls both go through the base's scanner switch.
 */
#include "EntryQRCodeApp.h"

#include "EntryTpuApp.h"
#include "ErrorCode.h"
#include "LogOper.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"

namespace {
// The last entry makes the scanner's business-sign check answer with the entry card reader's flag.
const ST_QR_APP_SIDE kEntrySide = {
    "CEntryQRCodeApp",
    {AG_SUB_STANDARD_ENTRY, AG_SUB_STANDARD_ENTRY_AND_EXIT},
    SLE_INNER_MODULE_ID_ENTRY_QR,
    "QRCode1",
    &g_LogQRCodeDev1,
    MSG_ENTRYTPU_POLLCARD,
    QR1_STATE,
    "CEntryQRCodeApp 关联消息队列失败",
    "CEntryQRCodeApp 本机类型不存在进站二维码。 m_iPhisicalType = %d.",
    "[%s] [%d] j 进站二维码   StartWork Ok",
    "[%s] [%d] CEntryQRCodeApp Oper Poll String [%s] ",
    "[%s] [%d]  CEntryTpuApp same card ",
    "[%s] [%d] entrance station found card len = %d",
    "[%s] [%d] CEntryQRCodeApp 物理上不存在该设备, m_iPhisicalType=[%d]",
    [] { return g_EntryTpuApp.CheckBusnessSignFlag(); },
};
}  // namespace


CEntryQRCodeApp::CEntryQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData)
    : CQRCodeApp(pLogOper, pStatusData, &g_cPubSleDb, &g_StanderPara, &g_SpecParam, &g_CErrorCode, kEntrySide),
      m_iLastEntryTime(m_iLastTime),
      m_szLastEntryCSN(m_szlastUsedCSN) {}

CEntryQRCodeApp::~CEntryQRCodeApp() { ReleaseDriver(); }

int CEntryQRCodeApp::EnablePollCard() { return SwitchScanner(true); }

int CEntryQRCodeApp::DisablePollCard() { return SwitchScanner(false); }
