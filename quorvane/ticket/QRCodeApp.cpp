#include "QRCodeApp.h"

#include <algorithm>
#include <cstring>

#include "ComXml.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "Platform.h"
#include "QRCodeVur.h"

CQRCodeApp::CQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData, PubSleDb* pSleDb,
                       cStanderParamAnalysis* pStaderPara, cSpecParamAnalysis* pSpecPara, cErrorCode* pErrorCode)
    : m_bInitSuccess(false),
      m_bNeedtoSwapCardAgain(true),
      m_bPollTestFlag(false),
      m_pQRUnit(nullptr),
      m_pLogOper(pLogOper),
      m_pStatusData(pStatusData),
      m_StaderPara(pStaderPara),
      m_SpecPara(pSpecPara),
      m_ErrorCode(pErrorCode),
      m_SleDb(pSleDb) {
    std::memset(m_szPath, 0, sizeof m_szPath);
    std::memset(m_szlastUsedCSN, 0, sizeof m_szlastUsedCSN);
}

CQRCodeApp::~CQRCodeApp() {
    delete m_pQRUnit;
    m_pQRUnit = nullptr;
}

int CQRCodeApp::QRInit() {
    m_bInitSuccess = true;
    return 0;
}

int CQRCodeApp::OpenQR(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits) {
    std::memset(m_szPath, 0, sizeof m_szPath);
    if (pszComPath != nullptr) std::strncpy(m_szPath, pszComPath, sizeof m_szPath - 1);
    const int iRet = m_pQRUnit != nullptr
                         ? m_pQRUnit->OpenQRCode(pszComPath, iComBaudRate, iComDataBits, iComStopBits, szEventBits)
                         : -1;
    if (iRet != 0 && m_pLogOper) m_pLogOper->LogError(0, 0, "[%s] [%d] 打开读卡器失败", __FILE__, __LINE__);
    return iRet;
}

int CQRCodeApp::Abort() {
    const int iRet = m_pQRUnit != nullptr ? m_pQRUnit->StopWork() : -1;
    if (iRet != 0 && m_pLogOper) m_pLogOper->LogError(0, 0, "[%s][%d][%s] 中止读卡器失败", __FILE__, __LINE__, __func__);
    return iRet;
}

int CQRCodeApp::QRStop() {
    const int iRet = m_pQRUnit != nullptr ? m_pQRUnit->StopWork() : -1;
    if (iRet != 0 && m_pLogOper) m_pLogOper->LogError(0, 0, "[%s][%d][%s] 停止读卡器失败", __FILE__, __LINE__, __func__);
    return iRet;
}

int CQRCodeApp::CloseQR() {
    const int iRet = m_pQRUnit != nullptr ? m_pQRUnit->CloseQRCode() : -1;
    if (m_pLogOper) {
        if (iRet != 0)
            m_pLogOper->LogError(0, 0, "%s---%d:关闭QR失败，错误代码为:%d", __FILE__, __LINE__, iRet);
        else
            m_pLogOper->LogInfo(0, 0, "%s---%d:关闭QR成功", __FILE__, __LINE__);
    }
    return iRet;
}

int CQRCodeApp::GetInstance(int iUnitType) {
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] GetInstance iUnitType = %d", __FILE__, __LINE__, iUnitType);
    return 1;
}

void CQRCodeApp::SetPollTestFlag(bool bFlag) { m_bPollTestFlag = bFlag; }

bool CQRCodeApp::GetPollTestFlag() { return m_bPollTestFlag; }

void CQRCodeApp::GetLastUsedCSN(char* szCsn) { GetLastUsedCSN(szCsn, QR_APP_LAST_CSN_COPY); }

void CQRCodeApp::GetLastUsedCSN(char* szCsn, size_t uiSize) {
    if (szCsn == nullptr || uiSize == 0) return;
    std::lock_guard<std::mutex> lock(m_LastCodeMutex);
    const size_t n = strnlen(m_szlastUsedCSN, std::min(uiSize - 1, sizeof m_szlastUsedCSN - 1));
    std::memcpy(szCsn, m_szlastUsedCSN, n);
    szCsn[n] = '\0';
}

bool CQRCodeApp::CheckNeedProc(const unsigned char* pszLastCardPhid, const unsigned char* pszCurrCardPhid,
                               int iLastTime) const {
    if (pszCurrCardPhid == nullptr) {
        if (m_pLogOper) m_pLogOper->LogWarn(0, 0, "CheckNeedProc输入参数错误[%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    if (!m_bNeedtoSwapCardAgain) {
        if (m_pLogOper)
            m_pLogOper->LogWarn(0, 0, "CheckNeedProc LastTranResult=[%d]; [%s] [%d]",
                                static_cast<int>(m_bNeedtoSwapCardAgain), __FILE__, __LINE__);
        return true;
    }
    const char* last = pszLastCardPhid != nullptr ? reinterpret_cast<const char*>(pszLastCardPhid) : "";
    const char* curr = reinterpret_cast<const char*>(pszCurrCardPhid);
    const size_t lastLen = strnlen(last, QR_APP_CODE_BUFFER);
    const size_t currLen = strnlen(curr, QR_APP_CODE_BUFFER);
    if (lastLen != currLen || std::memcmp(last, curr, currLen) != 0) return true;
    const int64_t now = static_cast<int64_t>(platform::WallSeconds());
    return now > static_cast<int64_t>(iLastTime) + QR_APP_REPEAT_SECONDS;
}

int CQRCodeApp::BindBizQueue(CInnerComm& comm, int iOwnModuleId) {
    const int iKey = comm.GetKey(INNER_COMM_MARKER_BIZ);
    if (iKey <= 0) {
        if (m_pLogOper)
            m_pLogOper->LogWarn(0, 0, "[%s] [%d] no key for [%s], the scanner front end goes on unbound", __FILE__,
                                __LINE__, INNER_COMM_MARKER_BIZ);
        return 0;
    }
    return comm.Init(iKey, iOwnModuleId) == 0 ? 0 : -1;
}

bool CQRCodeApp::StartDriver(CLogOper* pDriverLog, void (*pCallback)(void*, char*), const char* pszPortName,
                             const char* pszClassName) {
    m_pQRUnit = CQRCodeVurFactory::Instance().CreateObject(m_pLogOper, "CQRCodeUsbPosImpl", pDriverLog);
    if (m_pQRUnit == nullptr) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s] [%d] %s: no QR scanner driver [CQRCodeUsbPosImpl]", __FILE__, __LINE__,
                                 pszClassName);
        return false;
    }
    m_pQRUnit->CallBackPolling(this, pCallback);
    char szComPath[128];
    std::memset(szComPath, 0, sizeof szComPath);
    if (g_Com.GetCommPath(pszPortName, szComPath) != 0) std::memset(szComPath, 0, sizeof szComPath);
    szComPath[sizeof szComPath - 1] = '\0';
    if (m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s] [%d] %s %s path [%s]", __FILE__, __LINE__, pszClassName, pszPortName,
                             szComPath);
    m_pQRUnit->OpenQRCode(szComPath, 9600, 8, 1, 'N');
    m_pQRUnit->StartWork();
    return true;
}

void CQRCodeApp::StoreLastCode(const char* pszCode) {
    std::lock_guard<std::mutex> lock(m_LastCodeMutex);
    std::memset(m_szlastUsedCSN, 0, sizeof m_szlastUsedCSN);
    if (pszCode != nullptr) std::strncpy(m_szlastUsedCSN, pszCode, sizeof m_szlastUsedCSN - 1);
}

int CQRCodeApp::CopyCode(const char* pszCode, unsigned char* pWork) {
    std::memset(pWork, 0, QR_APP_CODE_BUFFER);
    if (pszCode == nullptr) return 0;
    const size_t n = strnlen(pszCode, QR_APP_CODE_BUFFER - 1);
    std::memcpy(pWork, pszCode, n);
    return static_cast<int>(n);
}
