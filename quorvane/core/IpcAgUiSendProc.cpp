/*
 * Builds text reports for the local UI process and queues them with MsgSendOnlyEnq. A mode report
 * combines device parameters, the work mode, gate and card-unit status, database state, SAM ids
 * and versions into one brace-delimited text cut to 4095 bytes. A transaction report first fills
 * an ST_TicketTransaction from a card result (MakeTxn), with issuer ids mapped by city code, and
 * then prints it field by field. Channel and function-switch reports are short, and each send is
 * logged with its result and text.
 */
#include "IpcAgUiSendProc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EntryTpuApp.h"
#include "Exchange.h"
#include "ExitTpuApp.h"
#include "ProcessGlobals.h"
#include "PubSleDb.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"

namespace {

// The mode text is cut to this length after it is built, so a long error or SAM field can shorten
// the end of the text.
const size_t kModeTextMax = 4095;  // the mode text's 4096-byte buffer, terminator included

void Append(std::string& out, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length the full text would have, so anything past 1023 characters is
// dropped (a 1500-character result appends 1023). A zero or negative result appends nothing.
void Append(std::string& out, const char* pszFormat, ...) {
    char sz[1024];
    va_list args;
    va_start(args, pszFormat);
    int n = vsnprintf(sz, sizeof sz, pszFormat, args);
    va_end(args);
    if (n > 0) out.append(sz, static_cast<size_t>(n) < sizeof sz ? static_cast<size_t>(n) : sizeof sz - 1);
}

// A device-specific parameter as text (copied without terminator, so into a cleared buffer).
std::string SpecText(unsigned int uiId, size_t nMax) {
    char sz[256];
    memset(sz, 0, sizeof sz);
    // The length passed is nMax + 1, capped at the 256-byte buffer: the city code in
    // Map_Local_Issuer_Id uses nMax 9, so the call gets 10.
    g_SpecParam.GetSpecParamValue(uiId, sz, nMax + 1 < sizeof sz ? nMax + 1 : sizeof sz);
    return sz;
}

// A fixed field that the reader need not terminate.
std::string FieldText(const void* pField, size_t nSize) {
    const char* p = static_cast<const char*>(pField);
    // strnlen stops at the first NUL or at nSize, so a field filled to its full width still gives
    // a bounded string.
    return std::string(p, strnlen(p, nSize));
}

bool Send(int iDest, int iCmd, int iParam0, const std::string& strText) {
    // An empty text is sent as a null pointer with length 0, the same form FuncSwitchNotify uses
    // when it sends no text.
    return MsgSendOnlyEnq(iDest, iCmd, iParam0, 0, 0, 0, 0, 0, static_cast<int>(strText.size()),
                          strText.empty() ? nullptr : strText.data());
}

const char* RunStateText(int iState) {
    switch (iState) {
        case 0: return "运营开始成功";
        case 1: return "运营开始中";
        case 2: return "运营开始失败";
        case 3: return "运营结束成功";
        case 4: return "运营结束中";
        case 5: return "运营结束失败";
        // Any state outside 0 to 5 gets the last text, and the code is still printed as it is in
        // the "R%02x" entry.
        default: return "运营状态异常";
    }
}

}  // namespace

// mLocalUIAppId is the destination of every report in this file, and mLocalDeviceType is used only
// when the device-type parameter is missing or 0.
CIpcAgUiSendProc::CIpcAgUiSendProc()
    : mLocalUIAppId(120), mRemoteAppId(130), mLocalDeviceType(LocalDeviceType_EntryHost) {}

CIpcAgUiSendProc::~CIpcAgUiSendProc() = default;

std::string CIpcAgUiSendProc::BuildModeText(const ST_WORK_MODE_NOTIFY& stNotify) {
    const std::string city = SpecText(EM_SPEC_PARAM_KEY_CITY_CODE, 255);
    const std::string station = SpecText(STATION_CODE, 255);
    const std::string device = SpecText(DEVICE_CODE, 255);
    unsigned int uiLocalType = 0;
    if (g_SpecParam.GetSpecParamValue(EM_SPEC_PARAM_KEY_LOCAL_DEVICE_TYPE, &uiLocalType) != 0 || uiLocalType == 0)
        uiLocalType = static_cast<unsigned>(mLocalDeviceType);

    const ST_AG_WORK_MODE& m = stNotify.stWorkModeType;
    int32_t iModeId = 0;
    // The mode id is the first four bytes of the work-mode structure, read as a single int.
    memcpy(&iModeId, &m, sizeof iModeId);
    // The first set flag in this order decides the status: with both iOutOfServiceMode and
    // iEmergencyMode set the status is 2, and with no flags set it is 0.
    const int iModeStatus = m.iMaintain            ? 4
                            : m.iOutOfServiceMode  ? 2
                            : m.iTrainFailureMode  ? 3
                            : m.iEmergencyMode     ? 5
                            : m.iCloseServiceMode  ? 1
                                                   : 0;
    // Free passage (2) comes before checking: with iEnterFree set the entry mode is 2 even if
    // iAllowEntryCheck is also set. A check that is not allowed gives 1.
    const int iEntryMode = m.iEnterFree ? 2 : (m.iAllowEntryCheck ? 0 : 1);
    const int iExitMode = m.iExitFree ? 2 : (m.iAllowExitSwingCheck ? 0 : 1);

    std::string out;
    Append(out,
           "{CityCode:\"%s\",StationCode=\"%s\",DeviceId=\"%s\",StationModeId=%d,StationModeStatus=%d,"
           "LocalDeviceType=%d,EntryModeId=%d,ExitModeId=%d,TicketRecycledStatus=%d,",
           city.c_str(), station.c_str(), device.c_str(), iModeId, iModeStatus, static_cast<int>(uiLocalType),
           iEntryMode, iExitMode, 2);

    int iGateCode = 9000;
    const char* pszGate = "正常";
    // A sensor fault takes precedence over a gate communication fault, so when both are set the
    // report shows code 9002.
    if (g_cStatusData.GetStValue(SENSOR_STATE) != 0) {
        iGateCode = 9002;
        pszGate = "传感器故障";
    } else if (g_cStatusData.GetStValue(GATE_STATE) != 0) {
        iGateCode = 9001;
        pszGate = "通信故障";
    }

    int iErrCode = 0, iNoticeCode = 0;
    unsigned char szErrInfo[256];
    memset(szErrInfo, 0, sizeof szErrInfo);
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    // The entry unit is used before the exit unit. If neither is present, the codes stay 0 and the
    // info stays zeroed, so the error text, SAM ids and firmware version are empty strings.
    if (g_EntryTpuApp.CheckHaveUnit()) {
        g_EntryTpuApp.GetTpuErrorCode(&iErrCode, &iNoticeCode, szErrInfo);
        g_EntryTpuApp.GetTpuInfo(&stInfo);
    } else if (g_ExitTpuApp.CheckHaveUnit()) {
        g_ExitTpuApp.GetTpuErrorCode(&iErrCode, &iNoticeCode, szErrInfo);
        g_ExitTpuApp.GetTpuInfo(&stInfo);
    }
    const std::string errText = FieldText(szErrInfo, sizeof szErrInfo - 1);

    const int iRunState = g_cStatusData.GetStValue(RUN_STATE);
    int iDbCode = 0;
    std::string dbText = "OK";
    // When the database reports bad status, the code is the SYSTEM_DB_DISK_USE status value, and
    // the text is strerror of that number.
    if (!g_cPubSleDb.GetDbStatus()) {
        iDbCode = g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE);
        dbText = strerror(iDbCode);
    }

    Append(out, "DeviceStatusCodeList=[\"G%d\", \"%s\"", iGateCode, pszGate);
    // Codes are printed in hex here: error 0x1a with notice 5 gives "T001a-05", and run state 3
    // gives "R03".
    Append(out, ",\"T%04x-%02X\", \"%s\"", static_cast<unsigned>(iErrCode), static_cast<unsigned>(iNoticeCode),
           errText.c_str());
    Append(out, ",\"R%02x\", \"%s\"", static_cast<unsigned>(iRunState), RunStateText(iRunState));
    Append(out, ",\"D%04d\", \"%s\"", iDbCode, dbText.c_str());
    for (int n = 1; n <= 4; ++n)
        Append(out, ",\"SAM%d\", \"%s\"", n,
               FieldText(stInfo.arSamInfoList[n - 1].SAM_ID, sizeof stInfo.arSamInfoList[n - 1].SAM_ID).c_str());
    out += "],";
    out += "VersionList=[";
    // A version of 10203 prints as "1.2.3", and gets "(t)" appended when the process is a test
    // process.
    Append(out, "\"%d.%d.%d%s\",", g_iModuleVersion / 10000, (g_iModuleVersion / 100) % 100, g_iModuleVersion % 100,
           g_TicketBiz.GetIsTestProcess() ? "(t)" : "");
    Append(out, "\"%s\"", FieldText(stInfo.FirmwareVer, sizeof stInfo.FirmwareVer).c_str());
    out += "]}";
    if (out.size() > kModeTextMax) out.resize(kModeTextMax);
    return out;
}

bool CIpcAgUiSendProc::ModeNotify(ST_WORK_MODE_NOTIFY* pstNotify) {
    if (!pstNotify) return false;
    const std::string text = BuildModeText(*pstNotify);
    const bool bRet = Send(mLocalUIAppId, MSG_APPUI_MODE_SETTING, 0, text);
    g_LogOper.LogDebug(0, 0, "[%s] [%d] [%s](): MsgSendOnlyEnq (%d) ret =  [%s]. pParamBuf=[%s]", __FILE__, __LINE__,
                       __FUNCTION__, mLocalUIAppId, bRet ? "true" : "false", text.c_str());
    return bRet;
}

int CIpcAgUiSendProc::Map_Local_Issuer_Id(int iLocalIssuerId) {
    // Issuer 0 is always kept as 0. With city code 4401, issuer 1 stays 1 and any other becomes
    // 99; with any other city code every non-zero issuer becomes 9999.
    if (iLocalIssuerId == 0) return 0;
    const int iCity = atoi(SpecText(EM_SPEC_PARAM_KEY_CITY_CODE, 9).c_str());
    if (iCity == 4401) return iLocalIssuerId == 1 ? 1 : 99;
    return 9999;
}

bool CIpcAgUiSendProc::SendTicketTxnNotifyByTranResult(TRANRESULT_VUR* pstResult, int iResultCode, bool bEntry) {
    ST_TicketTransaction stTxn = MakeTxn(pstResult, iResultCode, bEntry);
    return SendTicketTxnNotify(&stTxn);
}

ST_TicketTransaction CIpcAgUiSendProc::MakeTxn(const TRANRESULT_VUR* pstResult, int iResultCode, bool bEntry) {
    ST_TicketTransaction stTxn;
    // Without a result, only the type, result code and issuer 9999 are set, and every other field
    // stays zeroed.
    memset(&stTxn, 0, sizeof stTxn);
    stTxn.TxnType = bEntry ? TxnType_Entry : TxnType_Exit;
    stTxn.TxnResultCode = iResultCode;
    stTxn.CardIssuerId = 9999;
    if (pstResult) {
        // The detail code is two digits with zero padding: 7 becomes "07".
        snprintf(stTxn.TxnDetailCode, sizeof stTxn.TxnDetailCode, "%02d", pstResult->TpuDetailErrorCode);
        stTxn.CardPhyType = pstResult->CardPhysicaltype;
        const int iIssuer = static_cast<int>(pstResult->emVurProductIssuerId);
        // QR-code cards keep the raw issuer id, and all other card types go through
        // Map_Local_Issuer_Id.
        stTxn.CardIssuerId = pstResult->CardPhysicaltype == CardPhyType_QRCode ? iIssuer : Map_Local_Issuer_Id(iIssuer);
        const std::string cardNo = FieldText(pstResult->CardNo, sizeof pstResult->CardNo);
        snprintf(stTxn.CardSN, sizeof stTxn.CardSN, "%s", cardNo.c_str());
        stTxn.ProductTypeId = pstResult->ProductyType;
        stTxn.ProductCategory = static_cast<int>(pstResult->emVurProductyCategory);
        const std::string valid = FieldText(pstResult->CardValidDate, sizeof pstResult->CardValidDate);
        snprintf(stTxn.ProductExpireDate, sizeof stTxn.ProductExpireDate, "%s", valid.c_str());
        stTxn.ProductClass = 0;
        stTxn.PassengerType = PassengerType_Normal;
        stTxn.LanguageId = 0;
        stTxn.ProductRemainmingValue = pstResult->AfterAmount;
        // The difference is taken in 64 bits before it is narrowed to int: before 500 and after
        // 300 gives 200.
        stTxn.TransactionValue = static_cast<int>(static_cast<int64_t>(pstResult->BeforAmount) - pstResult->AfterAmount);
        stTxn.TransactionDiscountValue = 0;
        stTxn.TicketUsedCount = pstResult->TicketUsedCount;
    }
    return stTxn;
}

std::string CIpcAgUiSendProc::BuildTxnText(const ST_TicketTransaction& t) {
    std::string out = "{";
    Append(out, "TxnType:%d,", t.TxnType);
    Append(out, "TxnResultCode:%d,", t.TxnResultCode);
    Append(out, "TxnDetailCode:\"%s\",", FieldText(t.TxnDetailCode, sizeof t.TxnDetailCode).c_str());
    Append(out, "CardPhyType:%d,", t.CardPhyType);
    Append(out, "CardIssuerId:%d,", t.CardIssuerId);
    Append(out, "CardSN:\"%s\",", FieldText(t.CardSN, sizeof t.CardSN).c_str());
    Append(out, "ProductTypeId:%d,", t.ProductTypeId);
    Append(out, "ProductCategory:%d,", t.ProductCategory);
    Append(out, "ProductExpireDate:\"%s\",", FieldText(t.ProductExpireDate, sizeof t.ProductExpireDate).c_str());
    Append(out, "ProductClass:%d,", t.ProductClass);
    Append(out, "PassengerType:%d,", t.PassengerType);
    Append(out, "LanguageId:%d,", t.LanguageId);
    Append(out, "ProductRemainmingValue:%d,", t.ProductRemainmingValue);
    Append(out, "TransactionValue:%d,", t.TransactionValue);
    Append(out, "TransactionDiscountValue:%d,", t.TransactionDiscountValue);
    Append(out, "TicketUsedCount:%d,", t.TicketUsedCount);
    // The closing Dummy entry lets every real field keep its trailing comma.
    out += "Dummy:0}";
    return out;
}

bool CIpcAgUiSendProc::SendTicketTxnNotify(ST_TicketTransaction* pstTxn) {
    if (!pstTxn) return false;
    const std::string text = BuildTxnText(*pstTxn);
    const bool bRet = Send(mLocalUIAppId, MSG_APPUI_TICKET_TXN_NOTIFY, 0, text);
    g_LogOper.LogError(0, 0, "[%s] [%d] [%s](): MsgSendOnlyEnq (%d)ret =  [%s], pParamBuf=[%s].", __FILE__, __LINE__,
                       __FUNCTION__, mLocalUIAppId, bRet ? "true" : "false", text.c_str());
    return bRet;
}

std::string CIpcAgUiSendProc::BuildChannelText(int iEntryCount, int iExitCount, const ST_CHANNEL_STATE& s) {
    ST_GateStatus g;
    // Either a break-in or a reverse entry on a side marks that side as GateStatus_BreakIn.
    g.GateEntryStatus = (s.iEntryBreakIn || s.iEntryReverseIn) ? GateStatus_BreakIn : GateStatus_Normal;
    g.GateExitStatus = (s.iExitBreakIn || s.iExitReverseIn) ? GateStatus_BreakIn : GateStatus_Normal;
    g.GateEntrySignalCount = iEntryCount;
    g.GateExitSignalCount = iExitCount;
    std::string out = "{";
    Append(out, "GateEntryStatus:%d,", g.GateEntryStatus);
    Append(out, "GateExitStatus:%d,", g.GateExitStatus);
    Append(out, "GateEntrySignalCount:%d,", g.GateEntrySignalCount);
    Append(out, "GateExitSignalCount:%d,", g.GateExitSignalCount);
    out += "Dummy=0}";
    return out;
}

bool CIpcAgUiSendProc::ChannelStateNotify(int iEntryCount, int iExitCount, ST_CHANNEL_STATE* pstState) {
    if (!pstState) return false;
    const std::string text = BuildChannelText(iEntryCount, iExitCount, *pstState);
    const bool bRet = Send(mLocalUIAppId, MSG_APPUI_GATE_STATUS_NOTIFY, 0, text);
    g_LogOper.LogError(0, 0, "[%s] [%d] [%s](): MsgSendOnlyEnq (%d)ret =  [%s], pParamBuf=[%s].", __FILE__, __LINE__,
                       __FUNCTION__, mLocalUIAppId, bRet ? "true" : "false", text.c_str());
    return bRet;
}

bool CIpcAgUiSendProc::FuncSwitchNotify(int iFuncCode) {
    // The function code goes in the first parameter, and no text is attached.
    const bool bRet = MsgSendOnlyEnq(mLocalUIAppId, MSG_APPUI_FUNC_SWITCH, iFuncCode, 0, 0, 0, 0, 0, 0, nullptr);
    g_LogOper.LogError(0, 0, "[%s] [%d] [%s](): MsgSendOnlyEnq (%d)ret =  [%s], iFuncCode =[%d].", __FILE__, __LINE__,
                       __FUNCTION__, mLocalUIAppId, bRet ? "true" : "false", iFuncCode);
    return bRet;
}
