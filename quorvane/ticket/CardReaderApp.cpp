#include "CardReaderApp.h"

#include <cstring>

#include "DataProcess.h"
#include "EnvParamAnalysis.h"
#include "ErrorCode.h"
#include "LogOper.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"

namespace {
const int kGeneralFailure = static_cast<int>(0x80000000u);
const unsigned char kReaderReady = 1;  // status byte: initialised and its link open
}  // namespace

// Lines of the process log: "[file][line]Class text".
#define APP_LOG(Level, Format, ...) \
    m_pLogOper->Level(0, 0, "[%s][%d]%s " Format, __FILE__, __LINE__, m_Side.pszClassName, ##__VA_ARGS__)

CCardReaderApp::CCardReaderApp(const ST_TPU_APP_SIDE& side)
    : CTpuApp(&g_LogOper, &g_cStatusData, &g_cPubSleDb, &g_StanderPara, &g_SpecParam, &g_EnvParaAnalysis,
              &g_CErrorCode),
      m_Side(side),
      m_bDelay(false),
      m_iPhisicalType(side.emTypeBeforeInit),
      m_bPollCard(false),
      m_bNeedAbortFlag(true),
      m_bAGInTranFlag(false),
      m_pCallbackUnit(nullptr) {
    memset(m_szLastCSN, 0, sizeof m_szLastCSN);
}

CCardReaderApp::~CCardReaderApp() {
    if (CallbackRegistered()) m_pTpuUnit->SetPollCardCallBackFunc(nullptr, nullptr);
}

int CCardReaderApp::Init(AG_SUB_TYPE emPhisicalType, int) {
    m_iPhisicalType = emPhisicalType;
    if (!CheckHaveUnit()) {
        APP_LOG(LogWarn, "物理上不存在该设备, m_iPhisicalType=[%d]", static_cast<int>(emPhisicalType));
        return m_Side.iNoUnitResult;
    }
    SetAbortFlag(true);

    // Bound before the reader starts: a reader debits a card before its card-found is posted, so a
    // reader that could not post one is never started, and so never armed.
    const int iKey = m_InnerComm.GetKey(INNER_COMM_MARKER_BIZ);
    if (iKey <= 0 || m_InnerComm.Init(iKey, m_Side.iOwnModuleId) != 0) {
        APP_LOG(LogError, "关联消息队列失败 [%s]: the %s reader is not started", INNER_COMM_MARKER_BIZ,
                m_Side.pszStation);
        return -1;
    }

    if (pstTpuBiz == nullptr) {
        APP_LOG(LogError, "no reader start-up object: the %s reader is not started", m_Side.pszStation);
        return kGeneralFailure;
    }
    const int iRet = pstTpuBiz->TpuStartupSequence(m_Side.pReaderLog, m_Side.emReaderType, this, &g_SleProcessCfg,
                                                   m_Side.ucReaderPlace, 1, g_DataProcess.m_szBizDate);
    if (iRet != 0) {
        SetReaderState(READER_AND_WRITER_STATE_FAULT);
        APP_LOG(LogError, "初始化%s读写器失败 iRet=[%d]", m_Side.pszStation, iRet);
        return iRet;
    }
    CTpuUnitVur* const pUnit = m_pTpuUnit;
    if (pUnit == nullptr) {
        // A start-up object that creates no unit reports success all the same.
        SetReaderState(READER_AND_WRITER_STATE_FAULT);
        APP_LOG(LogError, "初始化%s读写器失败: no reader unit", m_Side.pszStation);
        return kGeneralFailure;
    }
    if (m_Side.bStateBeforeCallback) SetReaderState(READER_AND_WRITER_STATE_NORMAL);
    pUnit->SetPollCardCallBackFunc(this, &CCardReaderApp::perfectFunc);
    m_pCallbackUnit = pUnit;
    if (!m_Side.bStateBeforeCallback) SetReaderState(READER_AND_WRITER_STATE_NORMAL);
    APP_LOG(LogInfo, "%s reader started, callback registered", m_Side.pszStation);

    INITSTRUCT_VUR stInit;
    memset(&stInit, 0, sizeof stInit);
    stInit.ReaderPlace = m_Side.ucReaderPlace;
    if (TpuInit(stInit) != 0) {
        APP_LOG(LogError, "TpuInit failed");
        return kGeneralFailure;
    }
    SetInitSucess(true);
    return 0;
}

void CCardReaderApp::perfectFunc(void* pdata, char* szdata) {
    CCardReaderApp* const self = static_cast<CCardReaderApp*>(pdata);
    if (self != nullptr) self->OnReaderEvent(szdata);
}

void CCardReaderApp::OnReaderEvent(char* szdata) {
    const bool bTest = m_bPollTestFlag;
    // The card serial number is 8 bytes; nothing past them is read.
    APP_LOG(LogDebug, "perfectFunc szdata=[%.8s] m_bPollTestFlag=[%d]", szdata != nullptr ? szdata : "(null)",
            bTest ? 1 : 0);
    if (szdata != nullptr) {
        if (bTest) {
            // Stopped before the callback returns: the card still on the reader must not get a
            // passenger's transaction.
            DisablePollCard();
            SetLastCardID(szdata);
            SetPollTestFlag(false);
        } else {
            DealCard(szdata);
        }
        return;
    }
    unsigned char ucStatus = 0;
    const bool bReady = GetTpuStatus(&ucStatus) == 0 && ucStatus == kReaderReady;
    SetInitSucess(bReady);
    APP_LOG(LogInfo, "reader status changed: m_bInitSuccess=[%s]", bReady ? "true" : "false");
    if (g_InnerBizComm.RequestModeProcess() != 0) APP_LOG(LogError, "mode calculation request not posted");
}

void CCardReaderApp::DealCard(char* szdata) {
    APP_LOG(LogInfo, "%s station found card", m_Side.pszStation);
    EnableBusnessSign();
    SetAbortFlag(false);
    SetLastCardID(szdata);
    AbortUnit();
    PostCardFound();
}

bool CCardReaderApp::PostCardFound() {
    // Kept: a full queue does not refuse it (one per side, the side polls again only after it). It fails
    // only without memory; the side then stays busy, its result unfetched and the reader unarmed, and the
    // post is made again when the mode next asks the side to poll.
    const bool bPosted = m_InnerComm.SendKept(SLE_INNER_MODULE_ID_TICKETBIZ, m_Side.iCardFoundCmd) == 0;
    m_bCardFoundUnposted = !bPosted;
    if (!bPosted)
        APP_LOG(LogError,
                "card-found message 0x%X not posted: side kept busy, posted again at the next arming",
                static_cast<unsigned>(m_Side.iCardFoundCmd));
    else if (m_Side.bCheckDirection)
        APP_LOG(LogInfo, "card-found message 0x%X posted", static_cast<unsigned>(m_Side.iCardFoundCmd));
    return bPosted;
}

int CCardReaderApp::PollUnit() {
    unsigned char ucCardType = 0, ucAntennaFound = 0;
    EM_CARD_USED_WAY emWay{};
    unsigned char szPhid[16];
    memset(szPhid, 0, sizeof szPhid);
    return PollCard(0, &ucCardType, &ucAntennaFound, &emWay, szPhid, nullptr);
}

void CCardReaderApp::AbortUnit() {
    CTpuUnitVur* const pUnit = m_pTpuUnit;
    if (pUnit == nullptr) return;
    unsigned char ucStatus = 0;
    pUnit->AbortTpu(&ucStatus);  // its result is not looked at
}

bool CCardReaderApp::CallbackRegistered() const {
    return m_pTpuUnit != nullptr && m_pCallbackUnit.load() == m_pTpuUnit;
}

bool CCardReaderApp::CheckHaveUnit() const {
    return m_iPhisicalType == m_Side.emHaveUnit[0] || m_iPhisicalType == m_Side.emHaveUnit[1];
}

bool CCardReaderApp::CheckValidChannelMode() {
    const int iDirection = m_pStatusData != nullptr ? m_pStatusData->GetStValue(STATE_CHANNELE_DIRECTION) : -1;
    return iDirection == CHANNELE_MODE_EXIT_DIR || iDirection == CHANNELE_MODE_BI_DIR;
}

bool CCardReaderApp::EnablePollCard() {
    if (!CheckHaveUnit()) {
        APP_LOG(LogDebug, "物理上不存在该设备, m_iPhisicalType=[%d]", static_cast<int>(m_iPhisicalType));
        return false;
    }
    if (!CallbackRegistered()) {
        APP_LOG(LogError, "%s reader not started: no polling", m_Side.pszStation);
        return false;
    }
    if (m_Side.bCheckDirection && !CheckValidChannelMode()) {
        APP_LOG(LogInfo, "entry-only or undefined passage: the %s reader does not poll", m_Side.pszStation);
        return true;
    }
    bool bPoll;
    int iRet;
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        if (m_bAGInTranFlag) {
            // The unit keeps one result: armed now, it would debit a card still on it again and
            // overwrite the result the business thread has not fetched yet. The transaction arms the
            // side once it has the result, when the mode then allows; the side stays wanted, so that a
            // card-found that never reaches the business thread gives the side back.
            m_bPollCard = true;
            APP_LOG(LogInfo, "%s card-found pending: not armed until its result is fetched", m_Side.pszStation);
            if (m_bCardFoundUnposted) PostCardFound();
            return false;
        }
        iRet = PollUnit();
        m_bPollCard = iRet == 0;
        bPoll = m_bPollCard;
    }
    APP_LOG(LogDebug, "EnablePollCard PollCard iRet=[%d] m_bPollCard=[%d]", iRet, bPoll ? 1 : 0);
    return bPoll;
}

bool CCardReaderApp::DisablePollCard() {
    if (!CheckHaveUnit()) return true;
    {
        // Stopped here, in the caller's hold of the mode lock, as CheckOk does: a stop left to another
        // thread could come after the mode has armed the side again.
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_bPollCard = false;
        AbortUnit();
    }
    APP_LOG(LogDebug, "DisablePollCard: reader stopped");
    return true;
}

bool CCardReaderApp::AbortUnlessArmed() {
    if (!CheckHaveUnit()) return false;
    std::lock_guard<std::mutex> lock(m_hMutex);
    if (m_bPollCard) {
        APP_LOG(LogInfo, "late stop of the %s reader ignored: the side is armed", m_Side.pszStation);
        return false;
    }
    AbortUnit();
    return true;
}

bool CCardReaderApp::CheckOk() {
    if (!CheckHaveUnit()) return false;
    if (!CallbackRegistered()) {
        APP_LOG(LogError, "%s reader not started", m_Side.pszStation);
        return false;
    }
    if (!CheckInitSucess()) {
        APP_LOG(LogError, "%s reader not initialised", m_Side.pszStation);
        SetReaderState(READER_AND_WRITER_STATE_LOST);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_bPollCard = false;
        AbortUnit();
    }
    unsigned char ucStatus = 0;
    const int iRet = GetTpuStatus(&ucStatus);
    APP_LOG(LogInfo, "CheckOk GetTpuStatus iRet=[%d] status=[%d]", iRet, ucStatus);
    SetReaderState(iRet != 0 ? READER_AND_WRITER_STATE_FAULT : READER_AND_WRITER_STATE_NORMAL);
    return iRet == 0;
}

bool CCardReaderApp::AbortTPU() {
    if (!CheckHaveUnit()) {
        APP_LOG(LogDebug, "物理上不存在该设备, m_iPhisicalType=[%d]", static_cast<int>(m_iPhisicalType));
        return false;
    }
    CTpuUnitVur* const pUnit = m_pTpuUnit;
    if (GetReaderState() == READER_AND_WRITER_STATE_NORMAL && pUnit != nullptr) {
        unsigned char ucStatus = 0;
        pUnit->AbortTpu(&ucStatus);
    } else {
        APP_LOG(LogError, "%s reader start-up failed: nothing to abort", m_Side.pszStation);
    }
    return false;
}

int CCardReaderApp::Close() {
    AbortTPU();
    APP_LOG(LogInfo, "Close");
    return 1;
}

int CCardReaderApp::SetRunMode(bool bSet, unsigned short usEmValue) {
    if (!CheckHaveUnit()) {
        APP_LOG(LogDebug, "物理上不存在该设备, SetRunMode ignored");
        return 0;
    }
    return SetBusinessMode(bSet, usEmValue) ? 1 : 0;
}

int CCardReaderApp::SetRunModeNotfiy(_MODE_Notify_VUR_ stModeNotify) {
    if (!CheckHaveUnit()) {
        APP_LOG(LogDebug, "物理上不存在该设备, SetRunModeNotfiy ignored");
        return 0;
    }
    return ModeNotify(stModeNotify) == 0 ? 1 : 0;
}

int CCardReaderApp::EnableBusnessSign() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bAGInTranFlag = true;
    return 1;
}

int CCardReaderApp::DisableBusnessSign() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bAGInTranFlag = false;
    return 1;
}

bool CCardReaderApp::CheckBusnessSignFlag() { return m_bAGInTranFlag; }

bool CCardReaderApp::GetPollCardFlag() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return m_bPollCard;
}

int CCardReaderApp::SetLastCardID(char* szLastCardID) {
    std::lock_guard<std::mutex> lock(m_CsnMutex);
    memset(m_szLastCSN, 0, sizeof m_szLastCSN);
    if (szLastCardID != nullptr) memcpy(m_szLastCSN, szLastCardID, strnlen(szLastCardID, sizeof m_szLastCSN));
    return 1;
}

void CCardReaderApp::GetLastUsedCSN(char* szCsn) {
    if (szCsn == nullptr) return;
    std::lock_guard<std::mutex> lock(m_CsnMutex);
    memcpy(szCsn, m_szLastCSN, sizeof m_szLastCSN);
}

void CCardReaderApp::SetDelay(bool bDelay) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bDelay = bDelay;
}

void CCardReaderApp::SetAbortFlag(bool bAbort) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_bNeedAbortFlag = bAbort;
}

void CCardReaderApp::SetReaderState(int iState) {
    if (m_pStatusData != nullptr) m_pStatusData->SetStValue(m_Side.sStatusId, static_cast<short>(iState));
}

int CCardReaderApp::GetReaderState() {
    return m_pStatusData != nullptr ? m_pStatusData->GetStValue(m_Side.sStatusId) : -1;
}
