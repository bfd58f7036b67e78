/*
 * Turns a reader unit's transaction answer into a TRANRESULT_VUR, stores it with its usage data,
 * and maps status and notice codes to result codes and display texts. FillVrGateTxnToTranResult
 * picks the record kind from the answer length and decodes the bytes into that record. Through
 * FillRecord it then sets the status fields (ConvertTpuRetInfo), the card fields
 * (ConvertVrCardInfo) and the money figures (SetFigures); an answer with no known record sets only
 * the status fields. SaveTxnResultAndUd then clears and refills m_TranResult and m_UDData, so each
 * store replaces the one before. Two tables, searched linearly, map codes to result codes and
 * texts for the converters and for GetErrorCodeInfo.
 */
#include "TpuGzTxnConvert.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "LogOper.h"
#include "TpuText.h"

namespace {

// One status row holds the reader's code, the result code it maps to and its display text. A
// nullptr text makes GsTpuGzStatusText return nullptr and makes GetErrorCodeInfo fall back to
// UNKNOWN_ERROR_TEXT, while an empty text gives a line that ends in a bare dash.
struct ST_STATUS_ROW {
    int iCode;
    int iResultCode;
    const char* pszText;  // nullptr: no text of its own
};

// Status codes of a transaction with their result codes and texts.
const ST_STATUS_ROW g_arStatusTable[] = {
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_OK, TxnResultCode_OK, ""},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NONE, TxnResultCode_UnknowError, "无卡"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_MANY_CARD, TxnResultCode_MoreThenOneCard, "多卡"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_SALE_TICKET, TxnResultCode_InvalidTicket, "未发售的车票"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_STATUS_ERROR, TxnResultCode_InvalidTicket, "票卡状态错误"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_REGISTER, TxnResultCode_InvalidTicket, "票卡已注销掉"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BLACK_LIST, TxnResultCode_CardBlocked, "黑名单"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_ERROR_TICKET, TxnResultCode_InvalidTicket, "无效票"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_PHYSICAL_TIME, TxnResultCode_CardExpired, "票卡物理有效期过期"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_LOGICAL_TIME, TxnResultCode_CardExpired, "票卡逻辑有效期过期"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TIKCET_ACTIVE_DAY_BIG_TIME, TxnResultCode_CardExpired,
     "票卡激活有效期过期"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_STOP_USE, TxnResultCode_InvalidTicket, "票卡未启用（停止使用）"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_SYSTEM_CARD, TxnResultCode_InvalidTicket, "非本系统卡"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_TYPE_NOT_DEFINE, TxnResultCode_InvalidTicket, "票卡类型未定义"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_STA_TICKET, TxnResultCode_InvalidTicket, "非本站使用的车票"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_INSUFFICIENT_BALANCE, TxnResultCode_InsufficientValue, "余额不足"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BALANCE_BIG, TxnResultCode_InsufficientValue, "票卡余额超出上限"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_CUR_STA_ENTRY_STA, TxnResultCode_JourneyStatusError,
     "非付费区非本站进站"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_FEE_ENTRY_BIG_TIME, TxnResultCode_JourneyOverTime, "非付费区进站超时"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_FEE_HAS_ENTRY_CODE, TxnResultCode_JourneyStatusError,
     "非付费区有进站码"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_FEE_NO_ENTRY_CODE, TxnResultCode_JourneyStatusError,
     "非付费区没有进占码"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FEE_BIG_DISTANSE, TxnResultCode_JourneyOverRide, "付费区超乘"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FEE_EXIT_BIG_TIME, TxnResultCode_JourneyOverTime, "付费区出站超时"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_STATION_UPDATE_TICKET, TxnResultCode_InvalidTicket,
     "非本站更新的车票"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_DAY_UPDATE_TICKET, TxnResultCode_InvalidTicket,
     "非本日更新的车票"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_SPECIAL_WAY, TxnResultCode_CardUnsupported, "车票不适用普通通道"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NORMAL_WAY, TxnResultCode_CardUnsupported, "车票不适用专用通道"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_LAST_EXIT_TIME_SMALL, TxnResultCode_UnknowError, "上次出站时间不足"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BIG_TIME_DISTANSE, TxnResultCode_JourneyOverTimeRide, "既超时又超乘"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_DEVICE_UNSET_TICKET_TYPE, TxnResultCode_CardUnsupported,
     "设备不支持的票卡类型"},
    {EM_GS_TPU_GZ_ERROR_TYPE_UNEXIST_CMD, TxnResultCode_UnknowError, "不存在的命令代码"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_DAY, TxnResultCode_JourneyOverTime, "日票本站进出20分钟内不允许出站"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FS_ACTIVE, TxnResultCode_JourneyOverTime, "佛山票卡激活"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_MKZ, TxnResultCode_OK, "车票处理正常,同时羊城通门槛值清零"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FS_BLACKLIST, TxnResultCode_CardBlocked, "票卡已是黑名单"},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_ENTRY_OK, TxnResultCode_OK, nullptr},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_EXIT_OK, TxnResultCode_OK, nullptr},
    {EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_LOCK, TxnResultCode_CardBlocked, nullptr},
    {EM_GS_TPU_GZ_ERROR_TYPE_PARAM_FILE_UNEXIST, TxnResultCode_UnknowError, "参数文件不存在"},
    {EM_GS_TPU_GZ_ERROR_TYPE_PARAM_FILE_ILLEGAL, TxnResultCode_UnknowError, "参数文件不合法"},
    {EM_GS_TPU_GZ_ERROR_TYPE_FILE_ERROR, TxnResultCode_UnknowError, "文件错误"},
    {EM_GS_TPU_GZ_ERROR_TYPE_INVALID_PARAM, TxnResultCode_UnknowError, "无效的输入参数"},
    {EM_GS_TPU_GZ_ERROR_TYPE_HANDLE_ERROR, TxnResultCode_UnknowError, "通讯句柄打开错误"},
    {EM_GS_TPU_GZ_ERROR_TYPE_DATA_SEND_ERROR, TxnResultCode_UnknowError, "通讯发送数据失败"},
    {EM_GS_TPU_GZ_ERROR_TYPE_DATA_RCV_ERROR, TxnResultCode_UnknowError, "通讯数据接收失败"},
    {EM_GS_TPU_GZ_ERROR_TYPE_DATA_ILLEGAL, TxnResultCode_UnknowError, "通信数据非法"},
    {TPU_GZ_ERR_LINK_DOWN, TxnResultCode_UnknowError, "连接读卡器模块失败"},
    {TPU_GZ_ERR_NOT_INIT, TxnResultCode_UnknowError, "读卡器模块尚未初始化"},
};

// A notice row has no result code, so notices only feed the text built by GetErrorCodeInfo.
struct ST_NOTICE_ROW {
    int iCode;
    const char* pszText;
};

// Notice codes with their texts.
const ST_NOTICE_ROW g_arNoticeTable[] = {
    {RW_EC_DISPLAY_OK, "操作成功处理完成"},
    {RW_EC_DISPLAY_UNSALE, "车票未发行"},
    {RW_EC_DISPLAY_UNINITIALIZE, "车票未初始化"},
    {RW_EC_DISPLAY_HALT, "车票停止使用"},
    {RW_EC_DISPLAY_SAM_NO_RESPONSE, "SAM卡无响应"},
    {RW_EC_DISPLAY_DATA_ABNORMAL, "车票信息异常"},
    {RW_EC_DISPLAY_RF_TRASMIT_INFO, "RF接收信息异常"},
    {RW_EC_DISPLAY_RF_READ_WRITE, "读写车票时RF通信故障"},
    {RW_EC_DISPLAY_DATA_ILLEGAL, "车票出现非法错误"},
    {RW_EC_DISPLAY_KEY_AUTHEN_ILLEGAL, "密钥认证错"},
    {RW_EC_DISPLAY_BLACKLIST, "黑名单车票"},
    {RW_EC_DISPLAY_UNKNOW_TICKETTYPE, "车票类型错误"},
    {RW_EC_DISPLAY_STATUS_CODE, "车票状态异常"},
    {RW_EC_DISPLAY_UPDATE_OTHER_SATION, "非本站BOM更新出站车票"},
    {RW_EC_DISPLAY_AMOUNT_INSUFFICIENT, "余额不足"},
    {RW_EC_DISPLAY_AMOUNT_EXCEED_MAX_AMOUNT, "车票余额超出限制"},
    {RW_EC_DISPLAY_OUTDATE, "过期"},
    {RW_EC_DISPLAY_MISMATCH_ENTRY_EXIT, "进出次序错误"},
    {RW_EC_DISPLAY_ENTRY_INFO_ERROR, "车票进站信息错误"},
    {RW_EC_DISPLAY_OVERTIME, "超时"},
    {RW_EC_DISPLAY_RIDE_COUNT_OVER_ONEDAY, "乘次票超出当日使用次数"},
    {RW_EC_DISPLAY_RIDE_COUNT_OVER_ONEMONTH, "乘次票超出当月使用次数"},
    {RW_EC_DISPLAY_WRITE_FAILED, "车票写入错误"},
    {RW_EC_DISPLAY_BEFORE_VALID_PERIOD, "车票使用期限还没有到"},
    {RW_EC_DISPLAY_OVER_VALID_PERIOD, "车票超过使用期限"},
    {RW_EC_DISPLAY_AREADY_THROUGH_GATE, "车票已过闸"},
    {RW_EC_DISPLAY_ENTRY_WITH_OTHER_SALE_TOKEN_STATION, "非本站TVM发售的进站单程票"},
    {RW_EC_DISPLAY_CERTIFICATE_TIMEOUT, "票种过期"},
    {RW_EC_DISPLAY_TICKET_GETBACK, "回收票"},
    {RW_EC_DISPLAY_VERIFY_TRANSDATA, "写卡失败 需要进行交易确认"},
    {RW_EC_DISPLAY_TRAIN_FAULT_EXIT_STATION, "列车故障模式出站"},
    {RW_EC_DISPLAY_UNKNOW_ERROR, "未知错误"},
};

// GetErrorCodeInfo shows this for a status code missing from the table or for a row that has no
// text of its own.
const char* const UNKNOWN_ERROR_TEXT = "未知错误";

// Searches in table order, so if a code appears twice the first row wins. It returns nullptr for a
// code not in the table, and each caller turns that into its own default.
const ST_STATUS_ROW* FindStatus(int wErrCode) {
    for (const ST_STATUS_ROW& row : g_arStatusTable) {
        if (row.iCode == wErrCode) return &row;
    }
    return nullptr;
}

// Formats into a string first, then copies bounded by the caller's buffer.
std::string FormatText(const char* pszFormat, int iCode, int iNotice, const char* pszText) {
    // With a null buffer of size zero, snprintf only counts the bytes the text needs, without the
    // terminator. A negative count (a formatting error) or a count of zero gives the empty string.
    int n = snprintf(nullptr, 0, pszFormat, iCode, iNotice, pszText);
    if (n <= 0) return std::string();
    // The extra byte holds the terminator that snprintf writes, and resize then drops it so the
    // length is exactly n. For "%02d-%d-%s" with 35, 0 and a text, n is the 5 bytes of "35-0-"
    // plus the bytes of the text.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    snprintf(&s[0], s.size(), pszFormat, iCode, iNotice, pszText);
    s.resize(static_cast<size_t>(n));
    return s;
}

// Sums that come from the reader's bytes wrap instead of overflowing.
int32_t WrapAdd(int32_t a, int32_t b) {
    // Adding as unsigned wraps modulo 2^32 instead of overflowing a signed int. Converting back
    // turns 2147483647 plus 1 into -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

CLogOper g_NullLog;  // unbound: accepts every call, writes nothing

}  // namespace

// Any code that no row names, including any value the reader sends outside the table, maps to
// TxnResultCode_UnknowError.
int GsTpuGzStatusResultCode(int wErrCode) {
    const ST_STATUS_ROW* pRow = FindStatus(wErrCode);
    return pRow != nullptr ? pRow->iResultCode : TxnResultCode_UnknowError;
}

// Returns nullptr both for an unknown code and for rows that hold nullptr, so a caller cannot tell
// these two cases apart. An empty string means a known code whose text is empty.
const char* GsTpuGzStatusText(int wErrCode) {
    const ST_STATUS_ROW* pRow = FindStatus(wErrCode);
    return pRow != nullptr ? pRow->pszText : nullptr;
}

// Linear search of the notice table. It returns nullptr for an unknown notice code, and
// GetErrorCodeInfo turns that into an empty line.
const char* GsTpuGzNoticeText(int bNoticeCode) {
    for (const ST_NOTICE_ROW& row : g_arNoticeTable) {
        if (row.iCode == bNoticeCode) return row.pszText;
    }
    return nullptr;
}

int32_t GsTpuGzDecimalAmount(const uint8_t* pText, size_t nLen) {
    // The amount field copied into a zeroed buffer, so the text always ends within it.
    char szBuf[24] = {0};
    // A null text reads as 0 before anything is copied.
    if (pText == nullptr) return 0;
    // At most 12 bytes are taken, so the 24-byte zeroed buffer always keeps a terminator after
    // them. A shorter nLen leaves zeros after the copied bytes.
    memcpy(szBuf, pText, nLen < 12 ? nLen : 12);
    const char* p = szBuf;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool bNegative = false;
    // Only one optional sign is read after the blanks. A second sign stops the reading, so "--5"
    // reads as 0.
    if (*p == '+' || *p == '-') bNegative = (*p++ == '-');
    int64_t lValue = 0;
    // Digits are read up to the first non-digit, so "  -1234ab" gives -1234.
    for (; *p >= '0' && *p <= '9'; ++p) {
        lValue = lValue * 10 + (*p - '0');  // at most 12 digits: no overflow of 64 bits
    }
    if (bNegative) lValue = -lValue;
    // Twelve nines, 999999999999, are above the 32-bit range and clamp to INT32_MAX (2147483647);
    // values below the range clamp to INT32_MIN.
    if (lValue > INT32_MAX) return INT32_MAX;
    if (lValue < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(lValue);
}

// A null log is replaced by g_NullLog, so every later pst_m_Log call runs without a null check.
CTpuGzTxnConvert::CTpuGzTxnConvert(CLogOper* pLogOper)
    : pst_m_Log(pLogOper != nullptr ? pLogOper : &g_NullLog) {
    // Both stores start zeroed, so the first ClearStored reads a zeroed usage data count.
    memset(&m_TranResult, 0, sizeof m_TranResult);
    memset(&m_UDData, 0, sizeof m_UDData);
}

CTpuGzTxnConvert::~CTpuGzTxnConvert() = default;

int CTpuGzTxnConvert::FillVrGateTxnToTranResult(RETINFO* pstRetInfo, char* pcTxnData, int iTxnDataLen,
                                                TRANRESULT_VUR* pTranResult) {
    // Returns -1 before logging or changing anything when the status or the result is null. A null
    // pcTxnData is allowed and means the answer has a status only.
    if (pstRetInfo == nullptr || pTranResult == nullptr) return -1;
    // Logs the size of each record type next to the received length, so the log shows why an
    // answer fell through to the default case.
    pst_m_Log->LogDebug(0, 0,
                        "[%s][%d]FillVrGateTxnToTranResult iTxnDataLen=[%d] ENTRYGATE=[%d] PURSETRADE=[%d] "
                        "TICKETLOCK=[%d] PBOCENTRYGATE=[%d] PBOCEXITGATE=[%d] PBOCTICKETLOCK=[%d]",
                        __FILE__, __LINE__, iTxnDataLen, static_cast<int>(sizeof(ENTRYGATE)),
                        static_cast<int>(sizeof(PURSETRADE)), static_cast<int>(sizeof(TICKETLOCK)),
                        static_cast<int>(sizeof(PBOCENTRYGATE)), static_cast<int>(sizeof(PBOCEXITGATE)),
                        static_cast<int>(sizeof(PBOCTICKETLOCK)));
    // With no record bytes only the status fields are set; card number, amounts and card type stay
    // as the caller left them.
    if (pcTxnData == nullptr || iTxnDataLen <= 0) return ConvertTpuRetInfo(pstRetInfo, pTranResult);

    const size_t nLen = static_cast<size_t>(iTxnDataLen);
    // Only the exact answer length tells which record this is. A length that matches no record
    // constant, shorter or longer, converts only the status, so a partly received record is never
    // decoded.
    switch (iTxnDataLen) {
        case GS_TPU_GZ_ENTRYGATE_LEN: {
            ENTRYGATE stRecord;
            EntryGateFromBytes(pcTxnData, nLen, &stRecord);
            FillVrEntryGateToTranResult(pstRetInfo, &stRecord, pTranResult);
            return 0;
        }
        case GS_TPU_GZ_PURSETRADE_LEN: {
            PURSETRADE stRecord;
            PurseTradeFromBytes(pcTxnData, nLen, &stRecord);
            FillVrExitGateToTranResult(pstRetInfo, &stRecord, pTranResult);
            return 0;
        }
        case GS_TPU_GZ_TICKETLOCK_LEN: {
            TICKETLOCK stRecord;
            TicketLockFromBytes(pcTxnData, nLen, &stRecord);
            FillVrLockToTranResult(pstRetInfo, &stRecord, pTranResult);
            return 0;
        }
        // Bank-card entry and exit records have the same length, so the status code decides which
        // one to decode. Any other status with this length gets only the status fields.
        case GS_TPU_GZ_PBOCGATE_LEN:
            if (pstRetInfo->wErrCode == EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_EXIT_OK) {
                PBOCEXITGATE stRecord;
                PbocExitGateFromBytes(pcTxnData, nLen, &stRecord);
                FillVrPBOCExitGateToTranResult(pstRetInfo, &stRecord, pTranResult);
                return 0;
            }
            if (pstRetInfo->wErrCode == EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_ENTRY_OK) {
                PBOCENTRYGATE stRecord;
                PbocEntryGateFromBytes(pcTxnData, nLen, &stRecord);
                FillVrPBOCEntryGateToTranResult(pstRetInfo, &stRecord, pTranResult);
                return 0;
            }
            return ConvertTpuRetInfo(pstRetInfo, pTranResult);
        case GS_TPU_GZ_PBOCTICKETLOCK_LEN: {
            PBOCTICKETLOCK stRecord;
            PbocTicketLockFromBytes(pcTxnData, nLen, &stRecord);
            FillVrPBOCTicketLockGateToTranResult(pstRetInfo, &stRecord, pTranResult);
            return 0;
        }
        default:
            return ConvertTpuRetInfo(pstRetInfo, pTranResult);
    }
}

// Each record conversion calls this before SetFigures. pbTicketType must hold at least two bytes,
// main type then sub type, and CardNo needs room for nIdLen bytes plus a terminator.
// ConvertTpuRetInfo and ConvertVrCardInfo are called through the virtual table, so overriding
// either one also changes every record conversion.
void CTpuGzTxnConvert::FillCommon(RETINFO* pstRetInfo, const uint8_t* pbTicketType, const char* pcLogicalID,
                                  size_t nIdLen, TRANRESULT_VUR* pTranResult) {
    ConvertTpuRetInfo(pstRetInfo, pTranResult);
    // These three fields are set the same way for every record kind, whatever the status.
    pTranResult->PassengerType = 1;
    pTranResult->RetractFlag = 0;
    pTranResult->HighBlacklist = 0;
    ConvertVrCardInfo(pTranResult, pbTicketType[0], pbTicketType[1]);
    memcpy(pTranResult->CardNo, pcLogicalID, nIdLen);
    pTranResult->CardNo[nIdLen] = '\0';
    // The valid date is always left empty here.
    pTranResult->CardValidDate[0] = '\0';
}

void CTpuGzTxnConvert::SetFigures(const ST_TXN_FIGURES& stFigures, TRANRESULT_VUR* pTranResult) {
    if (stFigures.bOnePerson) pTranResult->GroupAuthCount = 1;
    // The before amount is worked out, not read. A purse trade with balance 800 and amount 200
    // gives 1000; entry records carry a value of zero, so before equals after.
    pTranResult->BeforAmount = WrapAdd(stFigures.lAfterAmount, stFigures.lTransValue);
    pTranResult->TransValue = stFigures.lTransValue;
    pTranResult->AfterAmount = stFigures.lAfterAmount;
    pTranResult->ucBlockFlag = stFigures.ucBlockFlag;
    pTranResult->TicketUsedCount = stFigures.iTicketUsedCount;
}

namespace {

// The records that count rides: metro plus bus.
template <typename TRecord>
int RidesOf(const TRecord& stRecord) {
    // Adds two counters: 3 metro rides and 2 bus rides give a used count of 5. It needs only
    // nMtrTimes and nBusTimes, so it serves both ENTRYGATE and PURSETRADE.
    return GsTpuGzLe16(stRecord.nMtrTimes) + GsTpuGzLe16(stRecord.nBusTimes);
}

// What each record kind gives beyond the fields every record sets alike.
ST_TXN_FIGURES FiguresOf(const ENTRYGATE& r) { return {true, GsTpuGzLe32(r.lBalance), 0, 0, RidesOf(r)}; }

// The trade amount becomes the transaction value, so BeforAmount becomes the balance plus that
// amount.
ST_TXN_FIGURES FiguresOf(const PURSETRADE& r) {
    return {true, GsTpuGzLe32(r.lBalance), GsTpuGzLe32(r.lTradeAmount), 0, RidesOf(r)};
}

// A lock moves no money and lets nobody through: GroupAuthCount keeps what the caller set.
ST_TXN_FIGURES FiguresOf(const TICKETLOCK& r) { return {false, 0, 0, static_cast<uint8_t>(r.cLockFlag), 0}; }

// A bank-card entry has a balance but no amount and no ride counters, so the value and the used
// count stay zero.
ST_TXN_FIGURES FiguresOf(const PBOCENTRYGATE& r) { return {true, GsTpuGzLe32(r.lBalance), 0, 0, 0}; }

ST_TXN_FIGURES FiguresOf(const PBOCEXITGATE& r) {
    // The bank-card exit amount comes as decimal text instead of a binary field. The whole array
    // is passed to GsTpuGzDecimalAmount, which reads at most 12 characters of it.
    return {true, GsTpuGzLe32(r.lBalance), GsTpuGzDecimalAmount(r.bTradeAmount, sizeof r.bTradeAmount), 0, 0};
}

// The bank-card lock keeps its balance and, unlike the ticket lock, sets the group size.
ST_TXN_FIGURES FiguresOf(const PBOCTICKETLOCK& r) {
    return {true, GsTpuGzLe32(r.lBalance), 0, static_cast<uint8_t>(r.cLockFlag), 0};
}

}  // namespace

// TRecord picks the FiguresOf overload, so a new record kind needs its own FiguresOf plus
// bTicketType and cLogicalID fields. The whole cLogicalID array, measured by sizeof, becomes the
// card number even if the ID inside is shorter.
template <typename TRecord>
void CTpuGzTxnConvert::FillRecord(RETINFO* pstRetInfo, const TRecord* pRecord, TRANRESULT_VUR* pTranResult) {
    // Returns without any code, and FillVrGateTxnToTranResult still returns 0 after the call.
    if (pstRetInfo == nullptr || pRecord == nullptr || pTranResult == nullptr) return;
    FillCommon(pstRetInfo, pRecord->bTicketType, pRecord->cLogicalID, sizeof pRecord->cLogicalID,
               pTranResult);
    SetFigures(FiguresOf(*pRecord), pTranResult);
}

// The six public wrappers only fix the record type for FillRecord and add no checks of their own.
void CTpuGzTxnConvert::FillVrEntryGateToTranResult(RETINFO* pstRetInfo, ENTRYGATE* pRecord,
                                                   TRANRESULT_VUR* pTranResult) {
    FillRecord(pstRetInfo, pRecord, pTranResult);
}

void CTpuGzTxnConvert::FillVrExitGateToTranResult(RETINFO* pstRetInfo, PURSETRADE* pRecord,
                                                  TRANRESULT_VUR* pTranResult) {
    FillRecord(pstRetInfo, pRecord, pTranResult);
}

void CTpuGzTxnConvert::FillVrLockToTranResult(RETINFO* pstRetInfo, TICKETLOCK* pRecord,
                                              TRANRESULT_VUR* pTranResult) {
    FillRecord(pstRetInfo, pRecord, pTranResult);
}

void CTpuGzTxnConvert::FillVrPBOCEntryGateToTranResult(RETINFO* pstRetInfo, PBOCENTRYGATE* pRecord,
                                                       TRANRESULT_VUR* pTranResult) {
    FillRecord(pstRetInfo, pRecord, pTranResult);
}

void CTpuGzTxnConvert::FillVrPBOCExitGateToTranResult(RETINFO* pstRetInfo, PBOCEXITGATE* pRecord,
                                                      TRANRESULT_VUR* pTranResult) {
    FillRecord(pstRetInfo, pRecord, pTranResult);
}

void CTpuGzTxnConvert::FillVrPBOCTicketLockGateToTranResult(RETINFO* pstRetInfo, PBOCTICKETLOCK* pRecord,
                                                            TRANRESULT_VUR* pTranResult) {
    FillRecord(pstRetInfo, pRecord, pTranResult);
}

// Returns -1 and leaves the buffer as it was when it is null or has a size of zero.
int CTpuGzTxnConvert::GetErrorCodeInfo(int wErrCode, int bNoticeCode, char* pErrorInfo,
                                       size_t nErrorInfoSize) {
    if (pErrorInfo == nullptr || nErrorInfoSize == 0) return -1;
    // The whole buffer is zeroed first, so every byte after the copied text is zero.
    memset(pErrorInfo, 0, nErrorInfoSize);

    const ST_STATUS_ROW* pRow = FindStatus(wErrCode);
    const char* pszErrText =
        (pRow != nullptr && pRow->pszText != nullptr) ? pRow->pszText : UNKNOWN_ERROR_TEXT;
    // Only TPU_GZ_ERR_LINK_DOWN and TPU_GZ_ERR_NOT_INIT print as four hex digits, so 255 would
    // show as 00FF. Every other status prints as at least two decimal digits, so 5 shows as 05.
    const bool bOwnCode = (wErrCode == TPU_GZ_ERR_LINK_DOWN || wErrCode == TPU_GZ_ERR_NOT_INIT);
    std::string strLine =
        FormatText(bOwnCode ? "%04X-%d-%s" : "%02d-%d-%s", wErrCode, bNoticeCode, pszErrText);

    // The notice line replaces the error line when there is a notice; an unknown notice gives the empty text.
    if (bNoticeCode != 0) {
        // The notice line always prints the status in decimal with "%02d", even for the two codes
        // that the error line prints in hex.
        char szNotice[64] = {0};
        const char* pszNotice = GsTpuGzNoticeText(bNoticeCode);
        if (pszNotice != nullptr) {
            TpuCopyText(szNotice, sizeof szNotice,
                        FormatText("%02d-%d-%s", wErrCode, bNoticeCode, pszNotice).c_str());
        }
        strLine = szNotice;
    }
    // The caller's nErrorInfoSize is the bound given for the final line.
    TpuCopyText(pErrorInfo, nErrorInfoSize, strLine.c_str());
    return 0;
}

// Sets only the three status fields from RETINFO and leaves the rest of the result alone. It is
// called on its own for answers with a status only, and from FillCommon for every record.
int CTpuGzTxnConvert::ConvertTpuRetInfo(RETINFO* pstRetInfo, TRANRESULT_VUR* pTranResult) {
    if (pstRetInfo == nullptr || pTranResult == nullptr) return -1;
    // The raw status and notice codes are kept next to the mapped result code, because many status
    // codes share one result code.
    pTranResult->TpuErrorCode = pstRetInfo->wErrCode;
    pTranResult->TpuDetailErrorCode = pstRetInfo->bNoticeCode;
    pTranResult->TranResultCode = GsTpuGzStatusResultCode(pstRetInfo->wErrCode);
    pst_m_Log->LogDebug(
        0, 0, "[%s][%d]ConvertTpuRetInfo wErrCode=[%04X] bNoticeCode=[%d] TranResultCode=[%d]", __FILE__,
        __LINE__, pstRetInfo->wErrCode, pstRetInfo->bNoticeCode, pTranResult->TranResultCode);
    return 0;
}

int CTpuGzTxnConvert::ConvertVrCardInfo(TRANRESULT_VUR* pTranResult, unsigned char iProductMainType,
                                        unsigned char iProductSubType) {
    if (pTranResult == nullptr) return -1;
    // Defaults to a purse with no physical type. The switch changes the category only for COUNT
    // and EP (multiride) and for unknown main types (unknown).
    EM_VUR_PRODUCTY_CATEGORY emCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
    uint8_t ucPhysicalType = CARD_PHY_TYPE_NONE;
    switch (iProductMainType) {
        case EM_TPU_GS_GZ_TICKET_TYPE_SINGLE:
        case EM_TPU_GS_GZ_TICKET_TYPE_SINGLE_POWER:
            ucPhysicalType = CARD_PHY_TYPE_ULTRALIGHT;
            break;
        case EM_TPU_GS_GZ_TICKET_TYPE_SVT:
        case EM_TPU_GS_GZ_TICKET_TYPE_NFC:
        case EM_TPU_GS_GZ_TICKET_TYPE_MEMORY:
            ucPhysicalType = CARD_PHY_TYPE_MIFARE_ONE;
            break;
        case EM_TPU_GS_GZ_TICKET_TYPE_COUNT:
        case EM_TPU_GS_GZ_TICKET_TYPE_EP:
            emCategory = EM_VUR_PRODUCTY_CATEGORY_MULTIRIDE;
            ucPhysicalType = CARD_PHY_TYPE_MIFARE_ONE;
            break;
        case EM_TPU_GS_GZ_TICKET_TYPE_OCT:
        case EM_TPU_GS_GZ_TICKET_TYPE_CPU_CLOUD_CARD:
            ucPhysicalType = CARD_PHY_TYPE_CPU;
            break;
        case EM_TPU_GS_GZ_TICKET_TYPE_BANK_CARD:
            ucPhysicalType = CARD_PHY_TYPE_BANK;
            break;
        default:
            emCategory = EM_VUR_PRODUCTY_CATEGORY_UNKNOWN;
            ucPhysicalType = CARD_PHY_TYPE_NONE;
            break;
    }
    pTranResult->emVurProductyCategory = emCategory;
    pTranResult->CardPhysicaltype = ucPhysicalType;
    // CardType always repeats the physical type.
    pTranResult->CardType = ucPhysicalType;
    // Only EM_TPU_GS_GZ_TICKET_TYPE_OCT gets issuer id 99; every other main type, unknown ones
    // too, gets EM_VUR_PRODUCT_ISSUERID_ACC.
    pTranResult->emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(
        iProductMainType == EM_TPU_GS_GZ_TICKET_TYPE_OCT ? 99 : EM_VUR_PRODUCT_ISSUERID_ACC);
    // The main type goes in the high byte and the sub type in the low byte: main 2 and sub 5 give
    // 2*256+5 = 517, 0x0205, which fits in uint16_t because both are single bytes.
    // SaveTxnResultAndUd compares this value with PRODUCTY_TYPE_NO_UD.
    pTranResult->ProductyType = static_cast<uint16_t>(iProductMainType * 256 + iProductSubType);
    pTranResult->usProductySubType = iProductSubType;
    pst_m_Log->LogDebug(0, 0, "[%s][%d]ConvertVrCardInfo iProductMainType=[%d] iProductSubType=[%d]",
                        __FILE__, __LINE__, iProductMainType, iProductSubType);
    return 0;
}

void CTpuGzTxnConvert::ClearStored() {
    // Warns only when the stored count names entries, meaning it is neither UD_COUNT_NONE nor
    // UD_COUNT_NO_UD. The warning goes to standard output, not to pst_m_Log, and both stores are
    // cleared in any case.
    if (m_UDData.ucUdCount != UD_COUNT_NONE && m_UDData.ucUdCount != UD_COUNT_NO_UD) {
        printf("Error: SaveTxnResultAndUd, has [%d] UD remained.\n", m_UDData.ucUdCount);
        fflush(stdout);
    }
    // Clearing before each store means a refused or skipped usage data copy never leaves the
    // previous transaction's entry behind.
    memset(&m_UDData, 0, sizeof m_UDData);
    memset(&m_TranResult, 0, sizeof m_TranResult);
}

// pTranResult must not point at m_TranResult, because ClearStored zeroes that before KeepResult
// copies from it.
int CTpuGzTxnConvert::SaveTxnResultAndUd(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen,
                                         void* pUDData) {
    if (pTranResult == nullptr) return -1;
    ClearStored();
    pst_m_Log->LogDebug(0, 0, "[%s][%d]SaveTxnResultAndUd pUDDatalen=[%d] TranResultCode=[%d]", __FILE__,
                        __LINE__, pUDDatalen, pTranResult->TranResultCode);

    // Usage data is stored only when both a length and a pointer are given and the product type is
    // not PRODUCTY_TYPE_NO_UD. Otherwise the result is kept with no entry.
    if (pUDDatalen != 0 && pUDData != nullptr && pTranResult->ProductyType != PRODUCTY_TYPE_NO_UD) {
        if (pUDDatalen > UD_MAX_LEN) {
            // Never copied past the entry: the result is kept without usage data.
            pst_m_Log->LogError(
                0, 0, "[%s][%d]SaveTxnResultAndUd record of [%d] bytes exceeds [%d], kept without UD",
                __FILE__, __LINE__, pUDDatalen, UD_MAX_LEN);
        } else {
            ST_SINGLE_UD_DATA_VUR& stEntry = m_UDData.arSingleUdDataProjList[0];
            // Only the low byte of the issuer id fits in TranType; an OCT ticket's issuer id 99
            // becomes TranType 99.
            stEntry.TranType = static_cast<uint8_t>(pTranResult->emVurProductIssuerId & 0xFF);
            stEntry.tranlen = pUDDatalen;
            memcpy(stEntry.trandata, pUDData, pUDDatalen);
            // Only the first list entry is ever filled here, so after this the count is 1 or still
            // as cleared.
            m_UDData.ucUdCount = 1;
        }
    }
    // Every path after the null check reaches this line, so the result is stored even when its
    // usage data was refused.
    return KeepResult(pTranResult, pUDDatalen);
}

int CTpuGzTxnConvert::KeepResult(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen) {
    // After this the count is never UD_COUNT_NONE, and both markers are exempt from the warning in
    // ClearStored, so the next store stays silent for a result without usage data.
    if (m_UDData.ucUdCount == UD_COUNT_NONE) m_UDData.ucUdCount = UD_COUNT_NO_UD;
    pst_m_Log->LogDebug(0, 0, "[%s][%d]SaveTxnResultAndUd pUDDatalen=[%d] ucUdCount=[%d] TranResultCode=[%d]",
                        __FILE__, __LINE__, pUDDatalen, m_UDData.ucUdCount, pTranResult->TranResultCode);
    // The whole result is copied by assignment, so later changes to the caller's struct do not
    // reach m_TranResult.
    m_TranResult = *pTranResult;
    return 0;
}
