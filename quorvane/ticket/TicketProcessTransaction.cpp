// One passenger transaction: a card or code found on one side, its result from the side's reader (or
// for a QR code from the cloud gate service), the other side stopped, the decision, the usage-data
// records and the deal record, one open-door command per authorised person on a pass, the display,
// and the side armed again for the next passenger.
//
//   g_TicketBiz.m_TicketProcess.OnEntryTpuPollCard(stMsg);   // business thread, MSG_ENTRYTPU_POLLCARD
//
// The record queues are appended here and drained by the worker thread, each under its own mutex.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "BusinessType.h"
#include "CloudAGService.h"
#include "DataProcess.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "InnerMsgCode.h"
#include "ModeManage.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "TicketBiz.h"
#include "TicketProcess.h"
#include "TicketUi.h"

// The records keep their layouts: the worker thread and the display copy them as they are.
static_assert(sizeof(ST_SAVE_LAST_BUSINESS_UI) == 28, "last business record");
static_assert(offsetof(ST_SAVE_LAST_BUSINESS_UI, ProductType) == 6, "last business record");
static_assert(offsetof(ST_SAVE_LAST_BUSINESS_UI, bPostion) == 16, "last business record");
static_assert(offsetof(ST_SAVE_LAST_BUSINESS_UI, szExpiredDate) == 17, "last business record");
static_assert(sizeof(ST_ERROR_TRANS) == 24, "failed-transaction record");
static_assert(offsetof(ST_ERROR_TRANS, UdTime) == 17, "failed-transaction record");
static_assert(sizeof(ST_TPU_ERROR_INFO) == 264, "error information");
static_assert(sizeof(ST_DEAL_DATE_INFO) == 4332, "deal record");
static_assert(offsetof(ST_DEAL_DATE_INFO, stTranResult) == 4, "deal record");
static_assert(offsetof(ST_DEAL_DATE_INFO, stUD) == 4 + sizeof(TRANRESULT_VUR), "deal record");
static_assert(offsetof(ST_DEAL_DATE_INFO, emBusiType) == 4300, "deal record");
static_assert(offsetof(ST_DEAL_DATE_INFO, CardNo) == 4304, "deal record");
static_assert(offsetof(ST_DEAL_DATE_INFO, iAccSeq) == 4328, "deal record");

namespace {

const int kQrCardType = CARD_PHY_TYPE_QRCODE;  // iParam0 of a scanned code, physical type of its result
const uint16_t kMaxGroup = 10;                 // persons one ticket may let through
const int kQrTestPrice = 200;                  // the test switch's QR fare
const uint16_t kQrProductType = 0x0800;        // a QR result before the trade
const uint16_t kQrTestProductType = 0x0100;    // a QR result under the test switch
const int kOrderNoSize = 256;
const int kOrderTokenSize = 1024;

CCardReaderApp& Reader(bool bEntry) {
    if (bEntry) return g_EntryTpuApp;
    return g_ExitTpuApp;
}

// The side's scanner: the two front ends share no base with these operations public.
void ScannerEnable(bool bEntry) {
    if (bEntry)
        g_EntryQRCodeApp.EnablePollCard();
    else
        g_ExitQRCodeApp.EnablePollCard();
}
void ScannerDisable(bool bEntry) {
    if (bEntry)
        g_EntryQRCodeApp.DisablePollCard();
    else
        g_ExitQRCodeApp.DisablePollCard();
}
CQRCodeApp& Scanner(bool bEntry) {
    if (bEntry) return g_EntryQRCodeApp;
    return g_ExitQRCodeApp;
}
void ScannerDelay(bool bEntry) {
    if (bEntry)
        g_EntryQRCodeApp.SetDelay(true);
    else
        g_ExitQRCodeApp.SetDelay(true);
}

bool AllowSide(bool bEntry) { return bEntry ? g_ModeManage.CheckAllowEntry() : g_ModeManage.CheckAllowExit(); }

// The side ready for the next passenger, decided and armed in one hold of the mode lock, so that no mode
// change falls between the check and the arming: the reader (which stays off while a card-found of its
// own waits for its result) and, after a pass, the reader's abort flag and the scanner. The scanner
// stays off while a card-found of the side waits (the reader's card, or a code of its own); when this
// transaction's card-found was the one its arming waited for, it is armed now, also after a refusal.
// True when the mode allows the side.
bool ReArmSide(bool bEntry, bool bPass) {
    const auto hold = CModeManage::Hold();
    if (!AllowSide(bEntry)) return false;
    if (bPass) Reader(bEntry).SetAbortFlag(false);
    Reader(bEntry).EnablePollCard();
    if (bPass)
        ScannerEnable(bEntry);
    else
        Scanner(bEntry).ResumeIfHeld();
    return true;
}

// This transaction has taken its card-found: the reader's result fetched, or the scanner's code.
void CardFoundTaken(bool bEntry, bool bQrCode) {
    if (bQrCode)
        Scanner(bEntry).DisableBusnessSign();
    else
        Reader(bEntry).DisableBusnessSign();
}

// The result as a card's records carry it: a pass with its group size (1 when the reader gave none or
// more than a ticket may let through, so that door commands, records and display agree); anything
// else with a refusing code, also a failed fetch that left a passing code, so that a refused passenger
// is never counted in the passenger flow.
void ResultForRecords(int iRet, __TRANRESULT_VUR* pstResult) {
    if (iRet == 0 && pstResult->TranResultCode == TxnResultCode_OK) {
        if (pstResult->GroupAuthCount == 0 || pstResult->GroupAuthCount > kMaxGroup) pstResult->GroupAuthCount = 1;
    } else if (pstResult->TranResultCode == TxnResultCode_OK) {
        pstResult->TranResultCode = TxnResultCode_UnknowError;
    }
}

// A deal record of the transaction; CardNo takes the first 20 bytes of the result's card number.
ST_DEAL_DATE_INFO MakeDeal(const __TRANRESULT_VUR& stResult, const _ST_UD_DATA_VUR_* pstUd,
                           const __ARDATA_VUR* pstAr, int iBusiType, bool bSequences) {
    ST_DEAL_DATE_INFO stDeal;
    memset(&stDeal, 0, sizeof stDeal);
    stDeal.stTranResult = stResult;
    if (pstUd != nullptr) stDeal.stUD = *pstUd;
    if (pstAr != nullptr) stDeal.stAR = *pstAr;
    stDeal.emBusiType = iBusiType;
    memcpy(stDeal.CardNo, stResult.CardNo, sizeof stDeal.CardNo);
    if (bSequences) {
        stDeal.iYktSeq = static_cast<int32_t>(g_DataProcess.m_iYktSeq);
        stDeal.iAccSeq = static_cast<int32_t>(g_DataProcess.m_iAccSeq);
    }
    return stDeal;
}

// A text field of a reader record, which need not be terminated.
template <size_t N>
int Len(const char (&sz)[N]) {
    return static_cast<int>(strnlen(sz, N));
}

}  // namespace

bool CTicketProcess::OnEntryTpuPollCard(ST_INNER_COMM_MSG stMsg) { return OnPollCardNotifyProc(stMsg); }

bool CTicketProcess::OnExitTpuPollCard(ST_INNER_COMM_MSG stMsg) { return OnPollCardNotifyProc(stMsg); }

int CTicketProcess::OnWdPollCard(ST_INNER_COMM_MSG) { return 1; }

bool CTicketProcess::OnPollCardNotifyProc(ST_INNER_COMM_MSG stMsg) {
    const bool bEntry = stMsg.iCmdCode == MSG_ENTRYTPU_POLLCARD;
    const char* const pszSide = bEntry ? "Entry" : "Exit";
    g_DataProcess.LoadFromDb();  // the counters keep their values when it fails

    __TRANRESULT_VUR stTranResult;
    _ST_UD_DATA_VUR_ stUd;
    __ARDATA_VUR stAr;
    memset(&stTranResult, 0, sizeof stTranResult);
    memset(&stUd, 0, sizeof stUd);
    memset(&stAr, 0, sizeof stAr);
    char szTime[15] = {0};
    GetLocalTimeString(szTime);

    memset(&m_stLastError, 0, sizeof m_stLastError);
    StopTimer(TIMER_RETURN_MAINPAGE);
    g_LogOper.LogInfo(0, 0, "[%s] [%d] %s Station begin", __FILE__, __LINE__, pszSide);

    unsigned short usUdLen = 0;
    unsigned short usArLen = 0;
    int iRet = 0;
    // A scanned code is the scanner's transaction: the reader of the side, with a card-found of its own
    // perhaps queued behind this one, is neither freed nor fetched here.
    const bool bQrCode = stMsg.iParam0 == kQrCardType;
    if (bQrCode) {
        // The code is read by its length only, never past the message's payload.
        const int iCodeLen = static_cast<int>(std::min<unsigned>(stMsg.iAppendArgLen, sizeof stMsg.szParamData));
        iRet = ExecuteQRCodeTransaction(bEntry, kQrCardType, iCodeLen, reinterpret_cast<char*>(stMsg.szParamData),
                                        &stTranResult, &m_stLastError, &stUd);
    } else {
        unsigned char ucSerAccnum = 0;
        iRet = Reader(bEntry).GetUDDATA(&ucSerAccnum, &stTranResult, &usUdLen, &stUd, &usArLen, &stAr);
    }

    g_LogOper.LogInfo(0, 0,
                      "[%s] [%d] RetractFlag[%d] HighBlacklist[%d] CardType[%d] ProductyCategory[%d] Reserved[%.*s] "
                      "CardNo[%.*s] CardValidDate[%.*s] IssuerId[%d] ProductyType[%04X] ProductySubType[%d] "
                      "CardPhysicaltype[%d]",
                      __FILE__, __LINE__, stTranResult.RetractFlag, stTranResult.HighBlacklist, stTranResult.CardType,
                      static_cast<int>(stTranResult.emVurProductyCategory), Len(stTranResult.Reserved),
                      stTranResult.Reserved, Len(stTranResult.CardNo), stTranResult.CardNo,
                      Len(stTranResult.CardValidDate), stTranResult.CardValidDate,
                      static_cast<int>(stTranResult.emVurProductIssuerId), stTranResult.ProductyType,
                      stTranResult.usProductySubType, stTranResult.CardPhysicaltype);
    g_LogOper.LogInfo(0, 0, "[%s] [%d] %s Station end iRet=[%d]", __FILE__, __LINE__, pszSide, iRet);

    // The other side stops; this side is marked.
    Reader(!bEntry).DisablePollCard();
    ScannerDisable(!bEntry);
    Reader(bEntry).SetDelay(true);
    ScannerDelay(bEntry);

    char szUdDate[9] = {0};
    char szUdTime[7] = {0};
    memcpy(szUdDate, szTime, 8);
    memcpy(szUdTime, szTime + 8, 6);

    if (iRet == 0 && stTranResult.TranResultCode == TxnResultCode_OK) {
        g_LogOper.LogInfo(0, 0, "[%s] [%d] stTranResult [%d]  [%d]  [%d] ", __FILE__, __LINE__,
                          static_cast<int>(stTranResult.emVurProductyCategory), stTranResult.BeforAmount,
                          stTranResult.AfterAmount);
        // The group size first, so that the door commands, the records and the display agree.
        ResultForRecords(iRet, &stTranResult);

        PushDealRecord(MakeDeal(stTranResult, &stUd, &stAr, bEntry ? BUSI_TYPE_ENTRY : BUSI_TYPE_EXIT, true));
        // The records and flow rows are written before the door opens, so that the end of the process
        // never loses the record of a passenger let through; their flush to the disk follows the
        // door command (before the next card), since the card is already debited.
        SaveUdRecords(&stUd, &stTranResult, bEntry, true);
        g_LogOper.LogInfo(0, 0, "[%s] [%d] TpuUdProc begin", __FILE__, __LINE__);

        // The door opens for the debited card at once: nothing before the commands waits for the mode
        // lock, which another thread's calculation may hold for seconds. The side's abort flag is
        // cleared with its re-arming below.
        const int iDoorCmd = bEntry ? MSG_ENTRY_OPENDOOR : MSG_EXIT_OPENDOOR;
        for (int iOpen = 0; iOpen < stTranResult.GroupAuthCount; ++iOpen) {
            g_LogOper.LogInfo(0, 0,
                              "[%s] [%d] 发送打开扇门的消息, stTranResult.GroupAuthCount = [%d], openCount = [%d]",
                              __FILE__, __LINE__, stTranResult.GroupAuthCount, iOpen);
            // Kept: a full door queue does not refuse an opening of a debited card.
            if (m_OpenDoorInnerComm.SendKept(SLE_INNER_MODULE_ID_GLBPCM_UNIT, iDoorCmd) != 0)
                g_LogOper.LogError(0, 0, "[%s] [%d] open-door command 0x%X not posted", __FILE__, __LINE__,
                                   static_cast<unsigned>(iDoorCmd));
        }
        FlushPlacedUdRecords();
        g_LogOper.LogInfo(0, 0, "[%s] [%d] 发送打开扇门的消息 -- OK", __FILE__, __LINE__);
        ShowUiAndUpdateDeviceRun(&stTranResult, bEntry);

        CardFoundTaken(bEntry, bQrCode);
        if (ReArmSide(bEntry, true))
            g_LogOper.LogInfo(
                0, 0, bEntry ? "[%s] [%d] OnEntryTpuEnablePollCard" : "[%s] [%d] OnExitTpuEnablePollCard",
                __FILE__, __LINE__);
        g_LogOper.LogInfo(0, 0, "[%s] [%d] On %s Tpu PollCard end", __FILE__, __LINE__, pszSide);
        return true;
    }

    // Refusal.
    if (usUdLen != 0 && stTranResult.TranResultCode == TxnResultCode_CardBlocked)
        AppLedAndSound(ALARMS_BLACK_LIST, bEntry);
    else
        AppLedAndSound(ALARMS_INVALID_CARD, bEntry);
    PushDealRecord(MakeDeal(stTranResult, &stUd, &stAr, BUSI_TYPE_BLOCK_CARD, false));
    // The records go with a refusing code, also when the reader failed after leaving a passing one.
    __TRANRESULT_VUR stRefused = stTranResult;
    ResultForRecords(iRet, &stRefused);
    SaveUdRecords(&stUd, &stRefused, bEntry, false);
    Reader(bEntry).SetDelay(true);
    _CARDINFO_VUR stCardInfo;
    memset(&stCardInfo, 0, sizeof stCardInfo);
    TransResProc(&stTranResult, bEntry, m_stLastError, &stCardInfo);
    PushErrorTrans(stTranResult.TranResultCode, 0, szUdDate, szUdTime);
    ResetTimer(TIMER_RETURN_MAINPAGE);
    CardFoundTaken(bEntry, bQrCode);
    // A mode change while the card-found was queued did not arm the side: the mode now decides.
    ReArmSide(bEntry, false);
    g_LogOper.LogInfo(0, 0, "%s.%s-[%d] stMsg.iParam0 = [%d], CardPhysicaltype = [%d], HighBlacklist = [%d].",
                      "CTicketProcess", "OnPollCardNotifyProc", __LINE__, stMsg.iParam0,
                      stTranResult.CardPhysicaltype, stTranResult.HighBlacklist);
    if (bQrCode && stTranResult.CardPhysicaltype == kQrCardType)
        PushDealRecord(MakeDeal(stTranResult, nullptr, nullptr, bEntry ? BUSI_TYPE_ENTRY : BUSI_TYPE_EXIT, true));
    return false;
}

void CTicketProcess::SaveCardFoundAtStop(const ST_INNER_COMM_MSG& stMsg) {
    const bool bEntry = stMsg.iCmdCode == MSG_ENTRYTPU_POLLCARD;
    const char* const pszSide = bEntry ? "Entry" : "Exit";
    if (stMsg.iParam0 == kQrCardType) {
        const int iLen = static_cast<int>(std::min<unsigned>(stMsg.iAppendArgLen, sizeof stMsg.szParamData));
        g_LogOper.LogWarn(0, 0, "[%s][%d] %s QR code found not checked at stop, nothing charged: [%.*s]", __FILE__,
                          __LINE__, pszSide, iLen, reinterpret_cast<const char*>(stMsg.szParamData));
        // Ended as its transaction would end it: the scanner may read again once the business does.
        CardFoundTaken(bEntry, true);
        return;
    }
    __TRANRESULT_VUR stResult;
    _ST_UD_DATA_VUR_ stUd;
    __ARDATA_VUR stAr;
    memset(&stResult, 0, sizeof stResult);
    memset(&stUd, 0, sizeof stUd);
    memset(&stAr, 0, sizeof stAr);
    unsigned char ucSerAccnum = 0;
    unsigned short usUdLen = 0, usArLen = 0;
    const int iRet = Reader(bEntry).GetUDDATA(&ucSerAccnum, &stResult, &usUdLen, &stUd, &usArLen, &stAr);
    if (iRet != 0)
        g_LogOper.LogFatal(0, 0,
                           "[%s][%d] %s card found at stop, its result not fetched (iRet=[0x%08X]): only the "
                           "records the reader left are written; card-found params %d,%d,%d,%d,%d,%d",
                           __FILE__, __LINE__, pszSide, static_cast<unsigned>(iRet), stMsg.iParam0, stMsg.iParam1,
                           stMsg.iParam2, stMsg.iParam3, stMsg.iParam4, stMsg.iParam5);
    else
        g_LogOper.LogInfo(0, 0, "[%s][%d] %s card found at stop: result [%d], its records written, no door opened",
                          __FILE__, __LINE__, pszSide, stResult.TranResultCode);
    // Ended as its transaction would end it: the side may be armed again once the business goes on.
    CardFoundTaken(bEntry, false);
    ResultForRecords(iRet, &stResult);
    SaveUdRecords(&stUd, &stResult, bEntry, false);
}

void CTicketProcess::SaveUdRecords(_ST_UD_DATA_VUR_* pstUd, __TRANRESULT_VUR* pstTranResult, bool bEntry,
                                   bool bFlushLater) {
    const int iCount = pstUd->ucUdCount;
    if (iCount == UD_COUNT_NONE || iCount == UD_COUNT_NO_UD) return;
    if (iCount > UD_MAX_ENTRIES) {
        g_LogOper.LogError(0, 0, "[%s] [%d] UD count [%d] out of range: no UD record written", __FILE__, __LINE__,
                           iCount);
        return;
    }
    for (int i = 0; i < iCount; ++i) {
        ST_SINGLE_UD_DATA_VUR& stRecord = pstUd->arSingleUdDataProjList[i];
        if (stRecord.tranlen > UD_MAX_LEN) {
            g_LogOper.LogError(0, 0, "[%s] [%d] UD record [%d] refused: length [%d] over [%d]", __FILE__, __LINE__, i,
                               static_cast<int>(stRecord.tranlen), UD_MAX_LEN);
            continue;
        }
        SaveUdRecord(reinterpret_cast<char*>(stRecord.trandata), stRecord.tranlen, pstTranResult->CardPhysicaltype,
                     pstTranResult, bEntry, bFlushLater);
    }
}

int CTicketProcess::ExecuteQRCodeTransaction(bool bEntry, int iCardType, int iQRCodeLength, char* pszQRCode,
                                             __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstErrorInfo,
                                             _ST_UD_DATA_VUR_* stUd) {
    pstTranResult->CardType = static_cast<uint8_t>(iCardType);
    pstTranResult->CardPhysicaltype = static_cast<uint8_t>(iCardType);
    pstTranResult->TranResultCode = 255;
    pstTranResult->TpuErrorCode = 255;
    pstTranResult->TpuDetailErrorCode = 255;
    pstTranResult->GroupAuthCount = 1;
    pstTranResult->ProductyType = kQrProductType;
    pstTranResult->emVurProductyCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
    pstTranResult->emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(0);
    if (iCardType != kQrCardType) return -1;

    if (g_TicketBiz.GetIsTestProcess()) {
        pstTranResult->BeforAmount = kQrTestPrice;
        pstTranResult->AfterAmount = 0;
        pstTranResult->TransValue = kQrTestPrice;
        pstTranResult->TranResultCode = TxnResultCode_OK;
        pstTranResult->ProductyType = kQrTestProductType;
        pstTranResult->emVurProductIssuerId = EM_VUR_PRODUCT_ISSUERID_ACC;
        char szOrderNo[] = "JustForTestQRCode";
        g_cloudAgService.CreateDoDarovUD(szOrderNo, stUd, bEntry, kQrTestPrice);
        return 0;
    }

    int iChannelType = 0;
    char szOrderNo[kOrderNoSize] = {0};
    char szOrderToken[kOrderTokenSize] = {0};
    const int iCheck =
        g_cloudAgService.CheckIsValidQRCode(iQRCodeLength, pszQRCode, &iChannelType, szOrderNo, szOrderToken, bEntry);
    g_LogOper.LogInfo(0, 0, "[%s] [%d] QRCode CheckIsValidQRCode= [%d]", __FILE__, __LINE__, iCheck);
    if (iCheck != 0) {
        pstTranResult->TpuErrorCode = iCheck;
        pstTranResult->TpuDetailErrorCode = iCheck;
        return iCheck;
    }
    return g_cloudAgService.ExeTicketTrade(bEntry, iQRCodeLength, pszQRCode, &iChannelType, szOrderNo, szOrderToken,
                                           pstTranResult, pstErrorInfo, stUd);
}

int CTicketProcess::TransResProc(__TRANRESULT_VUR* pstTranResult, bool bPostion, _ST_TPU_ERROR_INFO_,
                                 _CARDINFO_VUR*) {
    g_LogOper.LogInfo(0, 0, "[%s] [%d] TransResProc iTranResCode=[%d]", __FILE__, __LINE__,
                      pstTranResult->TranResultCode);
    g_TicketUi.DrawCardTxnPage(pstTranResult, pstTranResult->TranResultCode, bPostion);
    return 1;
}

void CTicketProcess::ShowUiAndUpdateDeviceRun(__TRANRESULT_VUR* stTranResult, bool bPostion) {
    char szExpired[sizeof m_stSaveLastBusinessUi.szExpiredDate] = {0};
    memcpy(szExpired, stTranResult->CardValidDate, sizeof szExpired - 1);
    g_LogOper.LogInfo(0, 0,
                      "[%s] [%d]刷新界面，卡类型[%02X] 产品类型[%d] iBeforAmount [%d] iAfterAmount [%d] bPostion [%d] "
                      "pszExpiredDate[%s]",
                      __FILE__, __LINE__, static_cast<unsigned>(stTranResult->emVurProductyCategory) & 0xFF,
                      stTranResult->ProductyType, stTranResult->BeforAmount, stTranResult->AfterAmount,
                      static_cast<int>(bPostion), szExpired);
    memset(&m_stSaveLastBusinessUi, 0, sizeof m_stSaveLastBusinessUi);
    m_stSaveLastBusinessUi.iChangeType = bPostion ? 1 : 2;
    m_stSaveLastBusinessUi.CardType = static_cast<char>(static_cast<int>(stTranResult->emVurProductyCategory) & 0xFF);
    m_stSaveLastBusinessUi.ProductType = stTranResult->ProductyType;
    m_stSaveLastBusinessUi.iBeforAmount = stTranResult->BeforAmount;
    m_stSaveLastBusinessUi.iAfterAmount = stTranResult->AfterAmount;
    m_stSaveLastBusinessUi.bPostion = bPostion;
    memcpy(m_stSaveLastBusinessUi.szExpiredDate, szExpired, sizeof szExpired);
    g_TicketUi.DrawCardTxnPage(stTranResult, 0, bPostion);
}

int CTicketProcess::PushErrorTrans(int iResult, unsigned uiLastErr, const char* UdDate, const char* UdTime) {
    ST_ERROR_TRANS stError;
    memset(&stError, 0, sizeof stError);
    stError.iResult = iResult;
    stError.uiLastErr = uiLastErr;
    if (UdDate != nullptr) strncpy(stError.UdDate, UdDate, sizeof stError.UdDate - 1);
    if (UdTime != nullptr) strncpy(stError.UdTime, UdTime, sizeof stError.UdTime - 1);
    std::lock_guard<std::mutex> lock(m_MutexErrorTransDeque);
    m_ErrorTransDeque.push_back(stError);
    return 1;
}

void CTicketProcess::PushDealRecord(const ST_DEAL_DATE_INFO& stDeal) {
    std::lock_guard<std::mutex> lock(m_MutexDealDeque);
    m_DealDeque.push_back(stDeal);
}

std::deque<ST_DEAL_DATE_INFO> CTicketProcess::TakeDealRecords() {
    std::deque<ST_DEAL_DATE_INFO> out;
    std::lock_guard<std::mutex> lock(m_MutexDealDeque);
    out.swap(m_DealDeque);
    return out;
}

std::deque<ST_ERROR_TRANS> CTicketProcess::TakeErrorTransRecords() {
    std::deque<ST_ERROR_TRANS> out;
    std::lock_guard<std::mutex> lock(m_MutexErrorTransDeque);
    out.swap(m_ErrorTransDeque);
    return out;
}
