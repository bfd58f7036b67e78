/*
 * Front end for one side's QR scanner, built from the side's ST_QR_APP_SIDE settings (names, log
 * formats, module id, card-found command). Init binds the business queue, checks that the gate's
 * physical type has this side's unit, and then StartDriver creates the driver, registers
 * perfectFunc as its callback, opens the port and arms it. Each scanned code comes in through
 * perfectFunc. During a poll test it only stores the code and disarms; otherwise DealCard filters
 * repeats and posts a card-found message to the ticket business queue. m_hMutex guards the arming
 * and transaction flags shared by the callback and the arming calls, and m_LastCodeMutex guards
 * the last-code buffer.
 */
#include "QRCodeApp.h"

#include <algorithm>
#include <cstring>

#include "ComXml.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "Platform.h"
#include "QRCodeVur.h"
#include "StatusData.h"

// Starts with no unit and not armed. m_bNeedtoSwapCardAgain starts true, so CheckNeedProc compares
// codes. Of the pointers given here, only m_pQRUnit is ever deleted by this object, in
// ReleaseDriver; the others are kept as passed.
CQRCodeApp::CQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData, PubSleDb* pSleDb,
                       cStanderParamAnalysis* pStaderPara, cSpecParamAnalysis* pSpecPara,
                       cErrorCode* pErrorCode, const ST_QR_APP_SIDE& side)
    : m_bInitSuccess(false),
      m_bNeedtoSwapCardAgain(true),
      m_bPollTestFlag(false),
      m_pQRUnit(nullptr),
      m_pLogOper(pLogOper),
      m_pStatusData(pStatusData),
      m_StaderPara(pStaderPara),
      m_SpecPara(pSpecPara),
      m_ErrorCode(pErrorCode),
      m_SleDb(pSleDb),
      m_Side(side),
      m_bDelay(false),
      m_bCommFlag(true),
      m_iPhisicalType(AG_SUB_STANDARD_ENTRY_AND_EXIT),
      m_bWorkFlag(true),
      m_bPollCard(false),
      m_bNeedAbortFlag(true),
      m_iLastTime(0),
      m_bAGInTranFlag(false),
      m_bColseFlag(false),
      m_bHeld(false),
      m_bReading(false) {
    std::memset(m_szPath, 0, sizeof m_szPath);
    std::memset(m_szlastUsedCSN, 0, sizeof m_szlastUsedCSN);
}

CQRCodeApp::~CQRCodeApp() { ReleaseDriver(); }

void CQRCodeApp::ReleaseDriver() {
    // Setting the pointer to null after the delete prevents a second delete and lets a later Init
    // create a new driver, since Init only returns early while m_pQRUnit is set.
    delete m_pQRUnit;
    m_pQRUnit = nullptr;
}

// Only marks the front end as initialised; no device is touched.
int CQRCodeApp::QRInit() {
    m_bInitSuccess = true;
    return 0;
}

int CQRCodeApp::OpenQR(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits) {
    std::memset(m_szPath, 0, sizeof m_szPath);
    // The stored path is cut to the buffer size minus one, and the memset above keeps it
    // terminated. Without a unit the method returns -1.
    if (pszComPath != nullptr) std::strncpy(m_szPath, pszComPath, sizeof m_szPath - 1);
    const int iRet = m_pQRUnit != nullptr
                         ? m_pQRUnit->OpenQRCode(pszComPath, iComBaudRate, iComDataBits, iComStopBits, szEventBits)
                         : -1;
    if (iRet != 0 && m_pLogOper) m_pLogOper->LogError(0, 0, "[%s] [%d] 打开读卡器失败", __FILE__, __LINE__);
    return iRet;
}

// Abort and QRStop both just stop the unit's work; they differ only in the log text.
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

// The unit type is only logged; the method always returns 1.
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
    // At most min(uiSize - 1, buffer - 1) bytes are copied and the result is always terminated.
    // For example, uiSize 5 with "ABCDEFG" stored gives "ABCD".
    const size_t n = strnlen(m_szlastUsedCSN, std::min(uiSize - 1, sizeof m_szlastUsedCSN - 1));
    std::memcpy(szCsn, m_szlastUsedCSN, n);
    szCsn[n] = '\0';
}

// Returns false for a null current code. It returns true whenever a repeat scan is not required,
// or when the code differs in length or bytes. The same code passes again only once the wall clock
// is past iLastTime + QR_APP_REPEAT_SECONDS. For example, with iLastTime 1000 it is refused at
// 1000 + R and accepted at 1000 + R + 1.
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
    // A null last code counts as empty, so any non-empty current code differs from it.
    const char* last = pszLastCardPhid != nullptr ? reinterpret_cast<const char*>(pszLastCardPhid) : "";
    const char* curr = reinterpret_cast<const char*>(pszCurrCardPhid);
    const size_t lastLen = strnlen(last, QR_APP_CODE_BUFFER);
    const size_t currLen = strnlen(curr, QR_APP_CODE_BUFFER);
    if (lastLen != currLen || std::memcmp(last, curr, currLen) != 0) return true;
    const int64_t now = static_cast<int64_t>(platform::WallSeconds());
    return now > static_cast<int64_t>(iLastTime) + QR_APP_REPEAT_SECONDS;
}

int CQRCodeApp::Init(AG_SUB_TYPE emPhisicalType, int iUnitType) {
    const char* const pszClass = m_Side.pszClassName;
    if (m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s] [%d] %s::Init emPhisicalType = %d, iUnitType = %d", __FILE__, __LINE__,
                             pszClass, static_cast<int>(emPhisicalType), iUnitType);
    // The physical type is recorded before the already-started check, so a repeated Init still
    // changes what CheckHaveUnit and SwitchScanner see.
    m_iPhisicalType = emPhisicalType;
    if (m_pQRUnit != nullptr) {
        if (m_pLogOper) m_pLogOper->LogWarn(0, 0, "[%s] [%d] %s already started", __FILE__, __LINE__, pszClass);
        return 0;
    }
    // Each failure returns -1 and leaves no driver behind. The status value is set to 0 only after
    // the driver has started.
    if (BindBizQueue() != 0) {
        if (m_pLogOper) m_pLogOper->LogError(0, 0, "%s", m_Side.pszBindFailedLog);
        return -1;
    }
    if (!CheckHaveUnit()) {
        if (m_pLogOper) m_pLogOper->LogWarn(0, 0, m_Side.pszNoUnitLog, static_cast<int>(m_iPhisicalType));
        return -1;
    }
    if (!StartDriver()) return -1;
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, m_Side.pszStartedLog, __FILE__, __LINE__);
    if (m_pStatusData) m_pStatusData->SetStValue(m_Side.sStatusId, 0);
    return 0;
}

// Static trampoline for the driver. pObject is the CQRCodeApp registered in StartDriver.
void CQRCodeApp::perfectFunc(void* pObject, char* pszCode) {
    CQRCodeApp* self = static_cast<CQRCodeApp*>(pObject);
    if (self == nullptr || pszCode == nullptr) return;
    // The test flag is read once, so a single code takes exactly one path: either poll test or
    // transaction.
    const bool bTest = self->m_bPollTestFlag;
    if (self->m_pLogOper)
        self->m_pLogOper->LogDebug(0, 0, "[%s] [%d] %s code [%s] m_bPollTestFlag = %d", __FILE__, __LINE__,
                                   self->m_Side.pszClassName, pszCode, static_cast<int>(bTest));
    // A poll-test code is stored for GetLastUsedCSN and the scanner is disarmed. No card-found
    // message is sent and no transaction is marked.
    if (bTest) {
        self->DisablePollCard();
        self->StoreLastCode(pszCode);
        if (self->m_pLogOper) self->m_pLogOper->LogDebug(0, 0, self->m_Side.pszPollTestLog, __FILE__, __LINE__, pszCode);
        self->SetPollTestFlag(false);
        return;
    }
    self->DealCard(pszCode);
}

void CQRCodeApp::DealCard(char* pszCode) {
    const char* const pszClass = m_Side.pszClassName;
    unsigned char szWork[QR_APP_CODE_BUFFER];
    // szWork is always zero-terminated (see CopyCode), so the string comparisons in CheckNeedProc
    // stay inside the buffer.
    const int iLen = CopyCode(pszCode, szWork);
    if (iLen == 0) {
        if (m_pLogOper) m_pLogOper->LogWarn(0, 0, "[%s] [%d] %s empty code ignored", __FILE__, __LINE__, pszClass);
        return;
    }
    if (!CheckNeedProc(reinterpret_cast<const unsigned char*>(m_szlastUsedCSN), szWork, m_iLastTime)) {
        if (m_pLogOper) m_pLogOper->LogDebug(0, 0, m_Side.pszSameCardLog, __FILE__, __LINE__);
        return;
    }
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, m_Side.pszFoundCardLog, __FILE__, __LINE__, iLen);
    // The transaction mark makes a later SwitchScanner(true) hold the scanner instead of reading,
    // until DisableBusnessSign clears it.
    EnableBusnessSign();
    SetAbortFlag(false);
    // Wall seconds, cut to int, become the start of the repeat window for this code.
    m_iLastTime = static_cast<int>(platform::WallSeconds());
    StoreLastCode(reinterpret_cast<const char*>(szWork));
    // Stop the scanner before the message goes: the transaction may re-arm it at once.
    if (m_pQRUnit) m_pQRUnit->StopWork();
    // Kept: a full queue does not refuse it (one per side, the scanner reads again only after it).
    if (m_InnerComm.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, m_Side.iCardFoundCmd, QR_APP_CARD_PHY_TYPE,
                             static_cast<unsigned int>(iLen), szWork) != 0) {
        // Nobody will re-arm the scanner for a message that was not sent: the passenger may scan again,
        // while the scanner is still meant to read (a mode change since disarmed it under this mutex).
        bool bRearmed = false;
        {
            std::lock_guard<std::mutex> lock(m_hMutex);
            m_bAGInTranFlag = false;
            if (m_bPollCard && m_pQRUnit) {
                m_pQRUnit->StartWork();
                bRearmed = true;
            }
        }
        // Clearing the time lets the same code pass the repeat check on the next scan, because now
        // > 0 + QR_APP_REPEAT_SECONDS at any present wall time.
        m_iLastTime = 0;
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s] [%d] %s card-found message not sent, scanner re-armed [%d]",
                                 __FILE__, __LINE__, pszClass, static_cast<int>(bRearmed));
    }
}

bool CQRCodeApp::CheckHaveUnit() const {
    // True when the physical type equals either of the side's two types that have a unit.
    return m_iPhisicalType == m_Side.emHaveUnit[0] || m_iPhisicalType == m_Side.emHaveUnit[1];
}

// Always returns 1. On a gate type without this side's unit, nothing changes.
int CQRCodeApp::SwitchScanner(bool bArm) {
    if (!CheckHaveUnit()) {
        if (bArm && m_pLogOper)
            m_pLogOper->LogDebug(0, 0, m_Side.pszNoDeviceLog, __FILE__, __LINE__, static_cast<int>(m_iPhisicalType));
        return 1;
    }
    bool bHeld = false;
    {
        // Decided and done in one hold, so that a code found meanwhile is seen by this arming.
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_bPollCard = bArm;
        // Arming is held when a transaction is already marked, or when the side's reader-wait hook
        // reports a wait. A held arming stops the scanner and records m_bHeld so that ResumeIfHeld
        // can try again.
        bHeld = bArm && (m_bAGInTranFlag || (m_Side.pfnReaderWaits != nullptr && m_Side.pfnReaderWaits()));
        m_bHeld = bHeld;
        m_bReading = bArm && !bHeld;
        if (m_pQRUnit) {
            if (m_bReading)
                m_pQRUnit->StartWork();
            else
                m_pQRUnit->StopWork();
        }
    }
    if (m_pLogOper) {
        if (bHeld)
            m_pLogOper->LogInfo(0, 0, "[%s] [%d] %s EnablePollCard held: a card-found of the side waits",
                                __FILE__, __LINE__, m_Side.pszClassName);
        else
            m_pLogOper->LogDebug(0, 0, "[%s] [%d] %s %s m_bPollCard = %d", __FILE__, __LINE__,
                                 m_Side.pszClassName, bArm ? "EnablePollCard" : "DisablePollCard",
                                 static_cast<int>(bArm));
    }
    return 1;
}

bool CQRCodeApp::WaitDeliveryEnd(uint64_t ullFromMs) {
    CQRCodeVur* const pUnit = m_pQRUnit;
    // Waits on the unit until ullFromMs + QR_APP_DELIVERY_WAIT_MS. Having no unit counts as
    // delivered. The pointer is read once into pUnit.
    if (pUnit == nullptr || pUnit->WaitDeliveryEnd(platform::MsLeft(ullFromMs + QR_APP_DELIVERY_WAIT_MS)))
        return true;
    if (m_pLogOper)
        m_pLogOper->LogError(0, 0, "[%s] [%d] %s code still being delivered after %llu ms", __FILE__, __LINE__,
                             m_Side.pszClassName, static_cast<unsigned long long>(QR_APP_DELIVERY_WAIT_MS));
    return false;
}

int CQRCodeApp::ResumeIfHeld() {
    bool bHeld;
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        // Read under the lock and then released, because SwitchScanner takes m_hMutex itself and
        // std::mutex is not recursive. SwitchScanner re-evaluates the hold, so the scanner may
        // stay held.
        bHeld = m_bHeld && m_bPollCard;
    }
    if (bHeld) SwitchScanner(true);
    return 1;
}

bool CQRCodeApp::Reading() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    // True only while armed, not held, and with no transaction marked.
    return m_bReading && !m_bAGInTranFlag;
}

int CQRCodeApp::DisableBusnessSign() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bAGInTranFlag = false;
    return 1;
}

bool CQRCodeApp::CheckBusnessSignFlag() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return m_bAGInTranFlag;
}

void CQRCodeApp::SetDelay(bool bDelay) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bDelay = bDelay;
}

void CQRCodeApp::SetAbortFlag(bool bAbort) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bNeedAbortFlag = bAbort;
}

int CQRCodeApp::EnableBusnessSign() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bAGInTranFlag = true;
    return 1;
}

int CQRCodeApp::BindBizQueue() {
    const int iKey = m_InnerComm.GetKey(INNER_COMM_MARKER_BIZ);
    // A missing key is not a failure: Init goes on with an unbound queue. Only a failed bind
    // returns -1.
    if (iKey <= 0) {
        if (m_pLogOper)
            m_pLogOper->LogWarn(0, 0, "[%s] [%d] no key for [%s], the scanner front end goes on unbound", __FILE__,
                                __LINE__, INNER_COMM_MARKER_BIZ);
        return 0;
    }
    return m_InnerComm.Init(iKey, m_Side.iOwnModuleId) == 0 ? 0 : -1;
}

bool CQRCodeApp::StartDriver() {
    const char* const pszClassName = m_Side.pszClassName;
    const char* const pszPortName = m_Side.pszPortName;
    m_pQRUnit = CQRCodeVurFactory::Instance().CreateObject(m_pLogOper, "CQRCodeUsbPosImpl", m_Side.pDriverLog);
    if (m_pQRUnit == nullptr) {
        if (m_pLogOper)
            m_pLogOper->LogError(0, 0, "[%s] [%d] %s: no QR scanner driver [CQRCodeUsbPosImpl]", __FILE__, __LINE__,
                                 pszClassName);
        return false;
    }
    // The callback is registered before the port is opened and work starts, so the first scanned
    // code already reaches perfectFunc.
    m_pQRUnit->CallBackPolling(this, &CQRCodeApp::perfectFunc);
    char szComPath[128];
    std::memset(szComPath, 0, sizeof szComPath);
    // If the path lookup fails, an empty path is used instead of a partly filled one.
    if (g_Com.GetCommPath(pszPortName, szComPath) != 0) std::memset(szComPath, 0, sizeof szComPath);
    szComPath[sizeof szComPath - 1] = '\0';
    if (m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s] [%d] %s %s path [%s]", __FILE__, __LINE__, pszClassName, pszPortName,
                             szComPath);
    // Fixed serial settings: 9600 baud, 8 data bits, 1 stop bit, no parity.
    m_pQRUnit->OpenQRCode(szComPath, 9600, 8, 1, 'N');
    {
        // The driver reads from its start until the first mode calculation says otherwise.
        std::lock_guard<std::mutex> lock(m_hMutex);
        // m_bPollCard is set under the lock before StartWork, so the arming state matches the
        // running scanner.
        m_bPollCard = true;
    }
    m_pQRUnit->StartWork();
    return true;
}

void CQRCodeApp::StoreLastCode(const char* pszCode) {
    std::lock_guard<std::mutex> lock(m_LastCodeMutex);
    std::memset(m_szlastUsedCSN, 0, sizeof m_szlastUsedCSN);
    // A null code leaves the buffer empty. Otherwise at most size - 1 bytes are kept, so the
    // buffer stays terminated.
    if (pszCode != nullptr) std::strncpy(m_szlastUsedCSN, pszCode, sizeof m_szlastUsedCSN - 1);
}

int CQRCodeApp::CopyCode(const char* pszCode, unsigned char* pWork) {
    // The whole work buffer is cleared and at most QR_APP_CODE_BUFFER - 1 bytes are copied, so the
    // result is always terminated. A 5-character code returns 5, and a null code returns 0.
    std::memset(pWork, 0, QR_APP_CODE_BUFFER);
    if (pszCode == nullptr) return 0;
    const size_t n = strnlen(pszCode, QR_APP_CODE_BUFFER - 1);
    std::memcpy(pWork, pszCode, n);
    return static_cast<int>(n);
}
