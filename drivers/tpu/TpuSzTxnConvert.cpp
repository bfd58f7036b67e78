/*
 * Converts a reader unit's answer into a TRANRESULT_VUR and its usage data, building on
 * CTpuGzTxnConvert and replacing its status, text, card-info, fill and save steps. Result codes
 * and texts come from g_szErrCodeMapList, looked up by notice code. FillVrGateTxnToTranResult
 * converts the status, then reads the echo struct at the front of the answer for card data and
 * figures. SaveTxnResultAndUd walks the length-prefixed records that follow the echo into
 * m_UDData, taking the entry type from the issuer already set by the fill step, so the fill must
 * run before the save.
 */
#include "TpuSzTxnConvert.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "LogOper.h"
#include "TpuText.h"

// Codes 119 to 135 give the code itself as the result, 81 likewise.
const ST_SZ_ERROR_CODE_MAP g_szErrCodeMapList[] = {
    {0, TxnResultCode_OK, "通信成功"},
    {1, TxnResultCode_OK, "无卡"},
    {2, TxnResultCode_MoreThenOneCard, "天线有效区域有多张卡"},
    {3, TxnResultCode_UnknowError, "01 发卡方ACC   SAM 卡检测或启动失败"},
    {4, TxnResultCode_UnknowError, "02 发卡方SZT   SAM 卡检测或启动失败"},
    {5, TxnResultCode_UnknowError, "SAM卡类型和设备类型不匹配"},
    {6, TxnResultCode_UnknowError, "SAM卡与设备终端机编号不一致"},
    {7, TxnResultCode_UnknowError, "SAM卡认证不通过"},
    {8, TxnResultCode_UnknowError, "SAM卡通信失败"},
    {9, TxnResultCode_UnknowError, "SAM卡命令执行返回错误的SW"},
    {10, TxnResultCode_UnknowError, "ISAM 充值额度不足"},
    {11, TxnResultCode_UnknowError, "ISAM 充值授权有效期已过"},
    {12, TxnResultCode_UnknowError, "ISAM 充值授权序列号错误"},
    {13, TxnResultCode_UnknowError, "额度申请审核未通过"},
    {14, TxnResultCode_UnknowError, "充值额度申请失败##"},
    {15, TxnResultCode_CardUnsupported, "发卡方不支持该操作"},
    {16, TxnResultCode_CardUnsupported, "票卡发卡方判断失败"},
    {17, TxnResultCode_InvalidTicket, "坏卡"},
    {18, TxnResultCode_CardUnsupported, "非本系统卡##"},
    {19, TxnResultCode_InvalidTicket, "票卡发行区已锁定"},
    {20, TxnResultCode_InvalidTicket, "单程票MAC验证错误"},
    {21, TxnResultCode_InvalidTicket, "票卡计数器已满 (针对 ULC 卡)"},
    {22, TxnResultCode_ReadError, "写卡失败##"},
    {23, TxnResultCode_CardBreakPointRecovery, "写卡结果不确定, 生成灰交易##"},
    {24, TxnResultCode_ReadError, "读卡失败##"},
    {25, TxnResultCode_UnknowError, "票卡认证失败"},
    {26, TxnResultCode_UnknowError, "读出票卡数据不合法"},
    {27, TxnResultCode_UnknowError, "交易参数错"},
    {28, TxnResultCode_UnknowError, "票卡应用已被锁定"},
    {29, TxnResultCode_UnknowError, "票卡报错 ( 票卡SW1 SW2 错误 )"},
    {30, TxnResultCode_UnknowError, "发卡方交易文件操作失败"},
    {31, TxnResultCode_UnknowError, "发卡方日志文件操作失败"},
    {32, TxnResultCode_UnknowError, "发卡方参数文件操作失败"},
    {33, TxnResultCode_UnknowError, "发卡方黑名单文件操作失败"},
    {34, TxnResultCode_UnknowError, "发卡方程序文件更新失败"},
    {35, TxnResultCode_UnknowError, "SAM卡签到失败"},
    {36, TxnResultCode_UnknowError, "SAM卡签退失败"},
    {37, TxnResultCode_UnknowError, "SAM卡未激活"},
    {38, TxnResultCode_InvalidTicket, "票卡不满足发卡方交易条件"},
    {39, TxnResultCode_UnknowError, "黑名单锁卡失败"},
    {40, TxnResultCode_InvalidTicket, "消费或充值额度超限"},
    {70, TxnResultCode_InvalidTicket, "当前票卡物理信息不符"},
    {71, TxnResultCode_InvalidTicket, "未知的卡片物理介质类型"},
    {72, TxnResultCode_InvalidTicket, "当前票卡类型不满足交易 ##   包括: 参数限制不可售的"},
    {73, TxnResultCode_UnknowError, "下发命令参数错误"},
    {74, TxnResultCode_UnknowError, "启动TPU失败##"},
    {75, TxnResultCode_UnknowError, "TPU 不支持此业务##"},
    {76, TxnResultCode_UnknowError, "TPU 状态错误##"},
    {77, TxnResultCode_UnknowError, "时钟操作失败##"},
    {78, TxnResultCode_UnknowError, "寄存器操作失败##"},
    {79, TxnResultCode_UnknowError, "该天线应用情形禁止##"},
    {80, TxnResultCode_InvalidTicket, "票卡不满足交易条件"},
    {81, 81, "计算费用失败##"},
    {82, TxnResultCode_UnknowError, "读写器交易文件操作失败"},
    {83, TxnResultCode_UnknowError, "读写器日志文件操作失败"},
    {84, TxnResultCode_UnknowError, "读写器参数文件操作失败"},
    {85, TxnResultCode_UnknowError, "读写器驱动文件更新失败"},
    {86, TxnResultCode_UnknowError, "读写器程序文件更新失败"},
    {87, TxnResultCode_UnknowError, "下发文件操作失败"},
    {88, TxnResultCode_UnknowError, "上传文件操作失败"},
    {89, TxnResultCode_UnknowError, "不满足额度申请条件"},
    {90, TxnResultCode_UnknowError, "下载的参数不匹配"},
    {101, TxnResultCode_JourneyOverTime, "超时,当天入站（滞留）"},
    {102, TxnResultCode_JourneyOverTime, "超时,非核准+当天入站（滞留）"},
    {103, TxnResultCode_JourneyOverTime, "超时,非当天核准+当天入站（滞留）"},
    {104, TxnResultCode_JourneyOverTime, "清核准,非当天核准+当天入站（非滞留）"},
    {105, TxnResultCode_JourneyOverTime, "清起始标识,当天入站（5分钟内本站）"},
    {106, TxnResultCode_JourneyStatusError, "无入站处理,非核准+未入站"},
    {107, TxnResultCode_JourneyStatusError, "CARD_TREAT_NOENTER_2"},
    {108, TxnResultCode_JourneyStatusError, "无入站处理,当天核准+未入站"},
    {109, TxnResultCode_JourneyStatusError, "无入站处理,非当天核准+未入站"},
    {110, TxnResultCode_JourneyStatusError, "无入站处理,非核准+非当天入站"},
    {111, TxnResultCode_JourneyStatusError, "无入站处理,当天核准+非当天入站"},
    {112, TxnResultCode_JourneyStatusError, "无入站处理,非当天核准+非当天入站"},
    {113, TxnResultCode_InsufficientValue, "卡余额不足,非核准+车资不足+当天入站（非滞留）"},
    {114, TxnResultCode_InsufficientValue, "卡余额不足,当天核准（5分钟内本站）+车资不足+当天入站（非滞留）"},
    {115, TxnResultCode_InsufficientValue, "卡余额不足,非当天核准+车资不足+当天入站（非滞留）"},
    {116, TxnResultCode_JourneyOverTimeRide, "超时&卡余额不足,非核准+车资不足+当天入站（滞留）"},
    {117, TxnResultCode_JourneyOverTimeRide, "超时&卡余额不足,当天核准+车资不足+当天入站（滞留）"},
    {118, TxnResultCode_JourneyOverTimeRide, "超时&卡余额不足,非当天核准+车资不足+当天入站（滞留）"},
    {119, 119, "清起始标识,非核准+当天入站（20分钟内本站）"},
    {120, 120, "清起始标识,非核准+当天入站（20分钟外或非本站）"},
    {121, 121, "清起始标识,非核准+非当天入站"},
    {122, 122, "清起始标识,当天核准+未入站"},
    {123, 123, "清起始标识,当天核准+当天入站（20分钟内本站）"},
    {124, 124, "清起始标识,当天核准+当天入站（非滞留）"},
    {125, 125, "清起始标识,当天核准+非当天入站"},
    {126, 126, "清起始标识,当天核准（5分钟内本站）+未入站"},
    {127, 127, "清起始标识,当天核准（5分钟内本站）"},
    {128, 128, "清起始标识,当天核准（5分钟内本站）+当天入站（非滞留）"},
    {129, 129, "清起始标识,当天核准（5分钟内本站）+非当天入站"},
    {130, 130, "清起始标识,非当天核准+未入站"},
    {131, 131, "清起始标识,非当天核准"},
    {132, 132, "清起始标识,非当天核准+当天入站（非滞留）"},
    {133, 133, "清起始标识,非当天核准+非当天入站"},
    {136, TxnResultCode_JourneyOverRide, "跨区段使用"},
    {134, 134, "acc,车票过期"},
    {135, 135, "acc,清入站处理,当天入站（20分钟外或非本站）"},
    {181, TxnResultCode_CardBlocked, "黑名单卡##"},
    {182, TxnResultCode_InvalidTicket, "卡片状态不满足交易条件##"},
    {183, TxnResultCode_CardExpired, "卡片不在有效期内##"},
    {184, TxnResultCode_InvalidTicket, "票卡未激活(需激活票)\t卡片激活状态不满足交易条件##"},
    {185, TxnResultCode_InvalidTicket, "钱包超越上限\t\t例如: 上限: 1000元##"},
    {186, TxnResultCode_InsufficientValue, "卡片余额不足##"},
    {187, TxnResultCode_InvalidTicket, "站点限制##"},
    {188, TxnResultCode_InvalidTicket, "未知卡类型, 非本区域适用票卡"},
    {189, TxnResultCode_JourneyStatusError, "已核准票不能进站"},
    {190, TxnResultCode_JourneyStatusError, "进出站次序错误##"},
    {191, TxnResultCode_UnknowError, "获取文件版本错误"},
    {192, TxnResultCode_UnknowError, "运营模式不允许交易"},
    {193, TxnResultCode_UnknowError, "发卡方调用失败"},
    {194, TxnResultCode_UnknowError, "读写器等待超时"},
    {195, TxnResultCode_UnknowError, "不支持该支付方式"},
    {196, TxnResultCode_UnknowError, "票卡交易数据不合法 ( 票卡相关时间、站点等信息非法 )"},
    {224, TxnResultCode_UnknowError, "打开串口失败"},
    {225, TxnResultCode_UnknowError, "串口通讯错误"},
    {226, TxnResultCode_UnknowError, "关闭串口失败"},
    {227, TxnResultCode_UnknowError, "网络初始化失败"},
    {228, TxnResultCode_UnknowError, "网络通讯错误"},
    {229, TxnResultCode_UnknowError, "接收到错误的数据包头"},
    {230, TxnResultCode_UnknowError, "数据包校验码错误"},
    {231, TxnResultCode_UnknowError, "接收到错误的数据包尾"},
    {232, TxnResultCode_UnknowError, "接受数据包超时"},
    {233, TxnResultCode_UnknowError, "错误的数据长度"},
    {234, TxnResultCode_UnknowError, "接受到错误的SNQ"},
    {235, TxnResultCode_UnknowError, "接受到错误的CMD"},
    {236, TxnResultCode_UnknowError, "创建文件失败"},
    {237, TxnResultCode_UnknowError, "打开文件失败"},
    {238, TxnResultCode_UnknowError, "读取文件失败"},
    {239, TxnResultCode_UnknowError, "写文件失败"},
    {240, TxnResultCode_UnknowError, "文件类型不匹配"},
    {241, TxnResultCode_UnknowError, "数据包号不匹配"},
    {242, TxnResultCode_UnknowError, "文件数据包CRC校验错误"},
    {243, TxnResultCode_UnknowError, "文件不存在或路径错误"},
    {244, TxnResultCode_UnknowError, "业务输出数据不合法"},
    {245, TxnResultCode_UnknowError, "下载实时文件大小超限"},
};
// The count comes from the array size, so a row can be added or removed without touching anything
// else.
const size_t g_szErrCodeMapCount = sizeof g_szErrCodeMapList / sizeof g_szErrCodeMapList[0];

// Linear search, first match wins; codes are unique here, so having 136 listed before 134 changes
// nothing. Unlisted codes give null.
const ST_SZ_ERROR_CODE_MAP* FindSzErrCodeMap(int iSzErrCode) {
    for (size_t i = 0; i < g_szErrCodeMapCount; ++i) {
        if (g_szErrCodeMapList[i].iSzErrCode == iSzErrCode) return &g_szErrCodeMapList[i];
    }
    return nullptr;
}

// The constructor stores one zeroed result at once. The call is qualified to the Sz version; with
// null data it skips the record walk and goes straight to KeepResult with length 0.
CTpuSzTxnConvert::CTpuSzTxnConvert(CLogOper* pLogOper) : CTpuGzTxnConvert(pLogOper) {
    pst_m_Log->LogDebug(0, 0, "[%s][%s][%d]Test Call to SaveTxnResultAndUd.", __FILE__, __FUNCTION__,
                        __LINE__);
    TRANRESULT_VUR stEmpty;
    memset(&stEmpty, 0, sizeof stEmpty);
    CTpuSzTxnConvert::SaveTxnResultAndUd(&stEmpty, 0, nullptr);
}

CTpuSzTxnConvert::~CTpuSzTxnConvert() = default;

// Null in either pointer returns -1 before anything is written.
int CTpuSzTxnConvert::ConvertTpuRetInfo(RETINFO* pstRetInfo, TRANRESULT_VUR* pTranResult) {
    if (pstRetInfo == nullptr || pTranResult == nullptr) return -1;
    pTranResult->TpuErrorCode = pstRetInfo->wErrCode;
    pTranResult->TpuDetailErrorCode = pstRetInfo->bNoticeCode;
    // A zero error code means success, whatever the notice says.
    if (pstRetInfo->wErrCode == 0) {
        pTranResult->TranResultCode = TxnResultCode_OK;
    } else {
        pTranResult->TranResultCode = TxnResultCode_UnknowError;
        // The notice code, not wErrCode, picks the row. For example wErrCode 5 with notice 186
        // gives TxnResultCode_InsufficientValue, and notices 81 and 119 to 135 give the code
        // itself.
        const ST_SZ_ERROR_CODE_MAP* pRow = FindSzErrCodeMap(pstRetInfo->bNoticeCode);
        if (pRow != nullptr) pTranResult->TranResultCode = pRow->emTrCode;
        // A notice of 0 never maps, and a failed transaction never becomes a pass (notice 1, no card,
        // maps to 0 in the table).
        if (pstRetInfo->bNoticeCode == 0 || pTranResult->TranResultCode == TxnResultCode_OK) {
            pTranResult->TranResultCode = TxnResultCode_UnknowError;
        }
    }
    pst_m_Log->LogDebug(0, 0, "[%s][%d]ConvertTpuRetInfo wErrCode=[%d] bNoticeCode=[%d] TranResultCode=[%d]",
                        __FILE__, __LINE__, pstRetInfo->wErrCode, pstRetInfo->bNoticeCode,
                        pTranResult->TranResultCode);
    return 0;
}

// The text is found by notice code, and the line is "%02d-%d-%s" from error code, notice and text,
// so error 5 with notice 186 starts "05-186-". An unlisted notice uses the fallback text.
int CTpuSzTxnConvert::GetErrorCodeInfo(int wErrCode, int bNoticeCode, char* pErrorInfo,
                                       size_t nErrorInfoSize) {
    // A null buffer or a zero size returns -1 before anything is written.
    if (pErrorInfo == nullptr || nErrorInfoSize == 0) return -1;
    const ST_SZ_ERROR_CODE_MAP* pRow = FindSzErrCodeMap(bNoticeCode);
    const char* pszText = pRow != nullptr ? pRow->strErrText : "未知错误";
    char szLine[160];
    // snprintf caps the line at 160 bytes, terminator included, before TpuCopyText copies it into
    // the caller's buffer of nErrorInfoSize bytes.
    snprintf(szLine, sizeof szLine, "%02d-%d-%s", wErrCode, bNoticeCode, pszText);
    TpuCopyText(pErrorInfo, nErrorInfoSize, szLine);
    return 0;
}

int CTpuSzTxnConvert::FillVrGateTxnToTranResult(RETINFO* pstRetInfo, char* pcTxnData, int iTxnDataLen,
                                                TRANRESULT_VUR* pTranResult) {
    if (pstRetInfo == nullptr || pTranResult == nullptr) return -1;
    // The status is converted even when no record follows, so a status-only answer still has its
    // result code.
    ConvertTpuRetInfo(pstRetInfo, pTranResult);
    // The answer must be strictly longer than the echo, so one of exactly SZ_TRADE_ECHO_LEN bytes
    // gets the status alone.
    if (pcTxnData == nullptr || iTxnDataLen <= SZ_TRADE_ECHO_LEN) return 0;

    reVavovInOutUDEcho stEcho;
    // Copying into a local struct, instead of casting, reads the fields without relying on the
    // char buffer's alignment.
    memcpy(&stEcho, pcTxnData, sizeof stEcho);
    pTranResult->PassengerType = 1;
    pTranResult->RetractFlag = 0;
    pTranResult->HighBlacklist = 0;
    ConvertVrCardInfo(pTranResult, stEcho.ucCardType, stEcho.ucCardSubType);
    // The card number is the 32-bit little-endian id printed as 8 upper-case hex digits, so
    // 0x00ABCDEF becomes "00ABCDEF"; snprintf bounds it to the CardNo field.
    snprintf(pTranResult->CardNo, sizeof pTranResult->CardNo, "%08X",
             static_cast<unsigned>(GsTpuGzLe32(stEcho.iCardNo)));
    pTranResult->CardValidDate[0] = '\0';
    // Balance and treat value are read as little-endian 32-bit values before going to SetFigures.
    SetFigures({true, GsTpuGzLe32(stEcho.unBalance), GsTpuGzLe32(stEcho.treatValue), stEcho.ucLockFlag, 0},
               pTranResult);
    return 0;
}

// Defaults are purse category and issuer 99. Main types 80, 81, 82 and 89 become multi-ride from
// ACC; 88 and 90 become no-value and keep issuer 99; 98 and 99 stay purse but with ACC. Unlike the
// packed value in the base tests, ProductyType is the main type alone, so main 81 with sub 2 gives
// 81 and 2. The physical type is Ultralight for every main type.
int CTpuSzTxnConvert::ConvertVrCardInfo(TRANRESULT_VUR* pTranResult, unsigned char iProductMainType,
                                        unsigned char iProductSubType) {
    if (pTranResult == nullptr) return -1;
    EM_VUR_PRODUCTY_CATEGORY emCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
    int iIssuer = 99;
    switch (iProductMainType) {
        case 80:
        case 81:
        case 82:
        case 89:
            emCategory = EM_VUR_PRODUCTY_CATEGORY_MULTIRIDE;
            iIssuer = EM_VUR_PRODUCT_ISSUERID_ACC;
            break;
        case 88:
        case 90:
            emCategory = EM_VUR_PRODUCTY_CATEGORY_NO_VALUE;
            break;
        case 98:
        case 99:
            iIssuer = EM_VUR_PRODUCT_ISSUERID_ACC;
            break;
        default:
            break;
    }
    pTranResult->emVurProductyCategory = emCategory;
    pTranResult->emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(iIssuer);
    pTranResult->ProductyType = iProductMainType;
    pTranResult->usProductySubType = iProductSubType;
    pTranResult->CardPhysicaltype = CARD_PHY_TYPE_ULTRALIGHT;
    pTranResult->CardType = CARD_PHY_TYPE_ULTRALIGHT;
    pst_m_Log->LogDebug(0, 0, "[%s][%d]ConvertVrCardInfo iProductMainType=[%d] iProductSubType=[%d]",
                        __FILE__, __LINE__, iProductMainType, iProductSubType);
    return 0;
}

int CTpuSzTxnConvert::SaveTxnResultAndUd(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen,
                                         void* pUDData) {
    // Only the result is required: null data or a short length still stores the result, without
    // usage data.
    if (pTranResult == nullptr) return -1;
    pst_m_Log->LogDebug(
        0, 0, "[%s][%d]SaveTxnResultAndUd pUDDatalen=[%d] TranResultCode=[%d] pUDData=[%s] echo=[%d]",
        __FILE__, __LINE__, pUDDatalen, pTranResult->TranResultCode, pUDData != nullptr ? "yes" : "no",
        SZ_TRADE_ECHO_LEN);
    // Runs before any entry is filled, so entries from an earlier answer never mix with this one.
    ClearStored();

    if (pUDData != nullptr && pUDDatalen > SZ_TRADE_ECHO_LEN) {
        const uint8_t* pData = static_cast<const uint8_t*>(pUDData);
        const size_t nLen = pUDDatalen;
        // The record count is a little-endian 16-bit value at byte 52 of the echo. If it is 0 but
        // the two bytes right after the echo hold a nonzero count, that count is used and the
        // records start two bytes later. For example, bytes 03 00 there give 3 records starting at
        // SZ_TRADE_ECHO_LEN + 2.
        size_t nCount = GsTpuGzLe16(pData + 52);
        size_t nPos = SZ_TRADE_ECHO_LEN;
        if (nCount == 0 && nLen >= SZ_TRADE_ECHO_LEN + 2u && GsTpuGzLe16(pData + SZ_TRADE_ECHO_LEN) > 0) {
            nCount = GsTpuGzLe16(pData + SZ_TRADE_ECHO_LEN);
            nPos = SZ_TRADE_ECHO_LEN + 2;
        }
        pst_m_Log->LogDebug(0, 0, "[%s][%d]SaveTxnResultAndUd udRecordNum=[%d]", __FILE__, __LINE__,
                            static_cast<int>(nCount));

        int iTaken = 0;
        // Each record is a 2-byte little-endian length followed by that many bytes. The walk ends
        // at SZ_MAX_UD_RECORDS or at the count, whichever comes first.
        while (iTaken < SZ_MAX_UD_RECORDS && static_cast<size_t>(iTaken) < nCount) {
            // At least the 2-byte length prefix must remain in the answer.
            if (nPos + 2 > nLen) break;
            const size_t nRecLen = GsTpuGzLe16(pData + nPos);
            // The check above keeps nLen - nPos - 2 from underflowing. A zero length, or one that
            // runs past the answer, ends the walk: with nLen 100 and nPos 90 only 8 bytes remain,
            // so a length of 9 stops here.
            if (nRecLen == 0 || nRecLen > nLen - nPos - 2) break;
            // A record larger than one entry is not cut short; it ends the walk, and the entries
            // already taken are kept.
            if (nRecLen > static_cast<size_t>(UD_MAX_LEN)) {
                pst_m_Log->LogError(0, 0,
                                    "[%s][%d]SaveTxnResultAndUd record of [%d] bytes exceeds [%d], not taken",
                                    __FILE__, __LINE__, static_cast<int>(nRecLen), UD_MAX_LEN);
                break;
            }
            ST_SINGLE_UD_DATA_VUR& stEntry = m_UDData.arSingleUdDataProjList[iTaken];
            // TranType is the low byte of the issuer set by ConvertVrCardInfo during the fill
            // step.
            stEntry.TranType = static_cast<uint8_t>(pTranResult->emVurProductIssuerId & 0xFF);
            stEntry.tranlen = static_cast<uint16_t>(nRecLen);
            memcpy(stEntry.trandata, pData + nPos + 2, nRecLen);
            nPos += 2 + nRecLen;
            ++iTaken;
        }
        // The count is the number of records actually taken, which can be fewer than the announced
        // count.
        m_UDData.ucUdCount = static_cast<uint8_t>(iTaken);
        // If no record could be taken, the count stays 0 and only an error is logged.
        if (iTaken == 0) {
            // The result is handed out all the same, without usage data.
            pst_m_Log->LogError(
                0, 0, "[%s][%d]SaveTxnResultAndUd no usage-data record fits the answer of [%d] bytes",
                __FILE__, __LINE__, pUDDatalen);
        }
    }
    // KeepResult receives the whole answer length, and its return value is what this method
    // returns.
    return KeepResult(pTranResult, pUDDatalen);
}
