/*
 * Runs the gate's ticket-share message loop: a pool of threads reads module messages from the
 * internal queue and dispatches each command to a CTicketShareProcess handler, covering sounds,
 * lamps, card polling, UI pages, channel state and parameter updates. Device-status and
 * passenger-flow uploads are not run on those threads; they set pending flags that one upload
 * thread drains, so repeated requests collapse into one upload. Flow upload reads minute-grouped
 * transaction rows from the local database, sends them to the cloud service, and flags only the
 * rows it read once the send succeeds. Stop wakes each queue reader with code-0 messages, joins
 * the pool, and only then ends the upload thread.
 */
#include "TicketShare.h"

#include <cctype>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "CloudAGService.h"
#include "DioApp.h"
#include "EntryTpuApp.h"
#include "EnvParamAnalysis.h"
#include "ExitTpuApp.h"
#include "InnerStatus.h"
#include "IpcAgUiSendProc.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "MsgApp.h"
#include "ParamDownloadGz.h"
#include "PcmApp.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "SqlBoundValues.h"
#include "StartUp.h"
#include "StatusData.h"
#include "TicketUi.h"


namespace {

const char* const kDbPath = "/data/Afc/Data/sledb.db";
// Upper bound for a configured thread count; ShareThreadCount falls back to a default outside
// 1..5.
const int kMaxShareThreads = 5;
// Pause placed between consecutive beeps of one PlaySound request, not before the first.
const uint64_t kBeepGapMs = 200;
// Only this many characters of a version text are read by version_to_number.
const int kVersionTextMax = 20;

// The pool a share thread belongs to (null on other threads).
thread_local CTicketShare* t_pOwnShare = nullptr;

// Byte 0 is the low byte: {0x34, 0x12} gives 0x1234.
uint16_t LittleEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Copies at most nRecord bytes of the payload into a zeroed record buffer.
void CopyPayload(unsigned char* pRecord, size_t nRecord, const unsigned char* pData, unsigned int uiLen) {
    // Zeroing first means bytes a short payload does not reach decode as 0, and a null payload
    // yields an all-zero record.
    memset(pRecord, 0, nRecord);
    if (pData != nullptr) memcpy(pRecord, pData, uiLen < nRecord ? uiLen : nRecord);
}

// The payload of an internal message, bounded by its buffer.
unsigned int PayloadLength(const ST_INNER_COMM_MSG& stMsg) {
    // A declared length beyond the message buffer is clamped so decoding never reads past
    // szParamData.
    return stMsg.iAppendArgLen < INNER_COMM_PAYLOAD_SIZE ? stMsg.iAppendArgLen : INNER_COMM_PAYLOAD_SIZE;
}

// A cell of a query result as a number: NULL or text without digits 0, out of range saturated.
long long CellNumber(const char* pszCell) {
    if (pszCell == nullptr) return 0;
    return strtoll(pszCell, nullptr, 10);  // saturates at LLONG_MIN / LLONG_MAX
}

// hhmm00 and YYYYMMDD of the current local time: the start of the current minute.
void MinuteCutOff(char (&szDate)[9], char (&szTime)[7]) {
    // Example: at 14:37:52 this yields time "143700", so rows in the still-running minute fall
    // after the cut-off.
    const time_t tNow = platform::WallSeconds();
    struct tm stTm;
    memset(&stTm, 0, sizeof stTm);
    localtime_r(&tNow, &stTm);
    // On strftime failure the field becomes empty text rather than holding an unterminated buffer.
    if (strftime(szDate, sizeof szDate, "%Y%m%d", &stTm) == 0) szDate[0] = '\0';
    if (strftime(szTime, sizeof szTime, "%H%M00", &stTm) == 0) szTime[0] = '\0';
}

// Device state reported for SERVICE_STATE.
int DeviceStateOf(int iService) {
    // Normal, warning and urgency all report 0, maintenance close reports 2, and every other
    // service state reports 1.
    switch (iService) {
        case SERVICE_STATE_DEVICE_NORMAL:
        case SERVICE_STATE_DEVICE_WARNING:
        case SERVICE_STATE_DEVICE_URGENCY:
            return 0;
        case SERVICE_STATE_DEVICE_MAINTAIN_CLOSE:
            return 2;
        default:
            return 1;
    }
}

// Run state reported for RUN_STATE.
int RunStateOf(int iRunState) {
    // Starting and started map to 1, ending and ended to 3, end failure to 4; start failure and
    // any unlisted state both give 2.
    switch (iRunState) {
        case RUN_STATE_RUN_START_SUCCESS:
        case RUN_STATE_RUN_STARTING:
            return 1;
        case RUN_STATE_RUN_START_FAILURE:
            return 2;
        case RUN_STATE_RUN_END_SUCCESS:
        case RUN_STATE_RUN_ENDING:
            return 3;
        case RUN_STATE_RUN_END_FAILURE:
            return 4;
        default:
            return 2;
    }
}

// "COLUMN = <bound cell>", or "COLUMN is null" for a NULL cell.
std::string CellCondition(CSqlBoundValues& values, const char* pszColumn, const char* pszCell) {
    // A NULL group key must be matched with "is null", since "= NULL" never matches a row in SQL.
    if (pszCell == nullptr) return std::string(pszColumn) + " is null";
    // The cell text goes through values.Text instead of being pasted into the statement as
    // written.
    return std::string(pszColumn) + " = " + values.Text(std::string(pszCell));
}

}  // namespace

// ---- payloads and versions -------------------------------------------------------------------------

ST_SOUND_INFO DecodeSoundInfo(const unsigned char* pData, unsigned int uiLen) {
    // The record is exactly the struct's size, so a longer payload is cut and a shorter one is
    // zero-padded.
    unsigned char abyRecord[sizeof(ST_SOUND_INFO)];
    CopyPayload(abyRecord, sizeof abyRecord, pData, uiLen);
    ST_SOUND_INFO stInfo;
    // Bytes 0-1 give the repeat count and bytes 2-3 the sound value; payload 03 00 ... means three
    // beeps.
    stInfo.usSoundTimes = LittleEndian16(abyRecord);
    stInfo.usSound = LittleEndian16(abyRecord + 2);
    return stInfo;
}

ST_LIGHT_INFO DecodeLightInfo(const unsigned char* pData, unsigned int uiLen) {
    unsigned char abyRecord[sizeof(ST_LIGHT_INFO)];
    CopyPayload(abyRecord, sizeof abyRecord, pData, uiLen);
    ST_LIGHT_INFO stInfo;
    stInfo.usLightTimes = LittleEndian16(abyRecord);
    stInfo.usLightVal = LittleEndian16(abyRecord + 2);
    // Byte 4 selects the side: any nonzero value means entry.
    stInfo.bEntry = abyRecord[4] != 0;
    return stInfo;
}

// Packs a dotted version into base-100 digits, one pair per part: "1.2.3" gives ((1)*100+2)*100+3
// = 10203; in "2.10a5" the second part counts only its leading "10", giving 210; a trailing dot
// adds an empty part, so "1." gives 100; null or empty text gives 0.
int64_t version_to_number(const char* pszVersion) {
    if (pszVersion == nullptr) return 0;
    const size_t nLen = strnlen(pszVersion, kVersionTextMax);
    int64_t llNumber = 0;
    int64_t llPart = 0;
    bool bInDigits = true;  // a part counts its leading digits only
    auto addPart = [&]() {
        // Each shift by 100 is checked first and saturates at INT64_MAX instead of overflowing.
        llNumber = llNumber > (INT64_MAX - llPart) / 100 ? INT64_MAX : llNumber * 100 + llPart;
        llPart = 0;
        bInDigits = true;
    };
    for (size_t i = 0; i < nLen; ++i) {
        const char c = pszVersion[i];
        if (c == '.') {
            addPart();
        } else if (bInDigits && isdigit(static_cast<unsigned char>(c))) {
            const int iDigit = c - '0';
            // Very long digit runs saturate the part at INT64_MAX in the same way.
            llPart = llPart > (INT64_MAX - iDigit) / 10 ? INT64_MAX : llPart * 10 + iDigit;
        } else {
            bInDigits = false;
        }
    }
    // The last part has no dot after it, so it is added once the loop ends.
    if (nLen > 0) addPart();
    return llNumber;
}

// ---- CTicketShareProcess ---------------------------------------------------------------------------

CTicketShareProcess::CTicketShareProcess() : m_bDbOpen(false) {}

CTicketShareProcess::~CTicketShareProcess() { CloseDb(); }

// Idempotent under m_DbMutex: a second call while open returns 0 without reopening; a failed open
// logs the code and leaves m_bDbOpen false so a later call retries.
int CTicketShareProcess::OpenDb() {
    std::lock_guard<std::mutex> lock(m_DbMutex);
    if (m_bDbOpen) return 0;
    // The fixed path is mapped through platform::DataPath before opening.
    const std::string strPath = platform::DataPath(kDbPath);
    const int iRet = m_pubSleDb.InitDb(strPath.c_str(), true, false);
    if (iRet != 0) {
        g_LogOper.LogFatal(0, 0, "[%s][%s][%d] Open Database [%s]Error. iRet=[%d].", __FILE__, __FUNCTION__,
                           __LINE__, strPath.c_str(), iRet);
        return iRet;
    }
    m_bDbOpen = true;
    return 0;
}

void CTicketShareProcess::CloseDb() {
    std::lock_guard<std::mutex> lock(m_DbMutex);
    // Closing only when open lets CloseDb run twice, e.g. explicitly and then from the destructor.
    if (m_bDbOpen) m_pubSleDb.CloseDb();
    m_bDbOpen = false;
}

void CTicketShareProcess::PlaySound(ST_INNER_COMM_MSG stMsg) {
    const unsigned int uiLen = PayloadLength(stMsg);
    // A request without payload carries no repeat count and is dropped.
    if (uiLen == 0) {
        g_LogOper.LogError(0, 0, "[%s] [%d] PlaySound Error,  Param is NULL", __FILE__, __LINE__);
        return;
    }
    const ST_SOUND_INFO stInfo = DecodeSoundInfo(stMsg.szParamData, uiLen);
    // iParam0 == 1 picks the entry reader; every other value beeps on the exit reader.
    const bool bEntry = stMsg.iParam0 == 1;
    CTpuApp& app = bEntry ? static_cast<CTpuApp&>(g_EntryTpuApp) : static_cast<CTpuApp&>(g_ExitTpuApp);
    // A repeat count of 0 plays nothing.
    for (unsigned int i = 0; i < stInfo.usSoundTimes; ++i) {
        if (i > 0) platform::SleepMs(kBeepGapMs);
        g_LogOper.LogDebug(0, 0, "[%s] [%d] PlaySound, isEntry=[%d], sSoundInfo.usSoundTimes=[%d]", __FILE__,
                           __LINE__, bEntry ? 1 : 0, stInfo.usSoundTimes);
        app.Beep();
    }
}

void CTicketShareProcess::OpenLight(ST_INNER_COMM_MSG stMsg) {
    const unsigned int uiLen = PayloadLength(stMsg);
    if (uiLen == 0) {
        g_LogOper.LogError(0, 0, "[%s] [%d] OpenLight Error,  Param is NULL", __FILE__, __LINE__);
        return;
    }
    const ST_LIGHT_INFO stInfo = DecodeLightInfo(stMsg.szParamData, uiLen);
    // The lamp reads two bytes; the third keeps the text terminated.
    char szValue[3] = {0};
    // The 16-bit value is split low byte first: 0x3231 becomes the text "12".
    szValue[0] = static_cast<char>(stInfo.usLightVal & 0xFF);
    szValue[1] = static_cast<char>(stInfo.usLightVal >> 8);
    g_DioApp.OpenLamp(szValue, stInfo.bEntry);
}

void CTicketShareProcess::DisableOtherSwipeCard(ST_INNER_COMM_MSG stMsg) {
    // A bidirectional channel shows the wait page; every other direction mode shows
    // out-of-service.
    const SYSTEM_PAGE emPage = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION) == CHANNELE_MODE_BI_DIR
                                   ? SYSTEM_PAGE_WAIT
                                   : SYSTEM_PAGE_OUTOFSERVICE;
    // iParam0 == 0 is passed to the page drawer as its flag; the third argument is empty.
    g_TicketUi.DrawSystemPage(emPage, stMsg.iParam0 == 0, nullptr);
}

void CTicketShareProcess::DisableTpuPollCard(ST_INNER_COMM_MSG stMsg) {
    // The front ends stop their readers themselves; a stop that still comes this way is late and never
    // stops a side that was armed since.
    if (stMsg.iParam0 == 1) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] DisableTpuPollCard,  g_EntryTpuApp.AbortTPU()", __FILE__, __LINE__);
        // iParam0 1 is the entry side and 2 the exit side; other values do nothing.
        g_EntryTpuApp.AbortUnlessArmed();
    } else if (stMsg.iParam0 == 2) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] DisableTpuPollCard,  g_ExitTpuApp.AbortTPU()", __FILE__, __LINE__);
        g_ExitTpuApp.AbortUnlessArmed();
    }
}

void CTicketShareProcess::EnableTpuPollCard(ST_INNER_COMM_MSG stMsg) {
    // A request to poll is granted only while the gate's mode lets the side poll: the check and the
    // arming in one hold of the mode lock.
    const auto hold = CModeManage::Hold();
    if (stMsg.iParam0 == 1) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] EnableTpuPollCard,  g_EntryTpuApp()", __FILE__, __LINE__);
        if (g_ModeManage.CheckAllowEntry()) g_EntryTpuApp.EnablePollCard();
    } else if (stMsg.iParam0 == 2) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] EnableTpuPollCard,  g_ExitTpuApp()", __FILE__, __LINE__);
        if (g_ModeManage.CheckAllowExit()) g_ExitTpuApp.EnablePollCard();
    }
}

void CTicketShareProcess::OnSynDeviceStatusList(ST_INNER_COMM_MSG) {
    // Devicestate here is the reduced 0/1/2 value from DeviceStateOf, not the raw service state.
    const int iDeviceState = DeviceStateOf(g_cStatusData.GetStValue(SERVICE_STATE));

    int iGateErrorCode = 9000;
    const char* pszGateErrorText = "正常";
    int iGateState = 0, iSensorState = 0, iErrorState = 0;
    // A gate communication fault takes precedence; the sensor is only checked when the gate state
    // is 0.
    if (g_cStatusData.GetStValue(GATE_STATE) != 0) {
        iGateErrorCode = 9001;
        pszGateErrorText = "通信故障";
        iGateState = 1;
        iErrorState = 1;
    } else if (g_cStatusData.GetStValue(SENSOR_STATE) != 0) {
        iGateErrorCode = 9002;
        pszGateErrorText = "传感器故障";
        iGateState = 1;
        iSensorState = 1;
        iErrorState = 1;
    }

    int iReaderError = 0, iReaderNotice = 0;
    unsigned char szReaderErrorText[512] = {0};
    TPUINFO_VUR stTpuInfo;
    memset(&stTpuInfo, 0, sizeof stTpuInfo);
    // The entry reader is asked first; the exit reader is asked only when no entry unit is
    // present; with neither, reader values stay 0.
    CTpuApp* pReader = g_EntryTpuApp.CheckHaveUnit()  ? static_cast<CTpuApp*>(&g_EntryTpuApp)
                       : g_ExitTpuApp.CheckHaveUnit() ? static_cast<CTpuApp*>(&g_ExitTpuApp)
                                                      : nullptr;
    if (pReader != nullptr) {
        // A failed query resets both codes so a partly written value is never reported.
        if (pReader->GetTpuErrorCode(&iReaderError, &iReaderNotice, szReaderErrorText) != 0) {
            iReaderError = 0;
            iReaderNotice = 0;
        }
        if (pReader->GetTpuInfo(&stTpuInfo) != 0) memset(&stTpuInfo, 0, sizeof stTpuInfo);
    }
    // Forces termination even if the reader filled the whole text buffer.
    szReaderErrorText[sizeof szReaderErrorText - 1] = '\0';

    const int iRunStateRaw = g_cStatusData.GetStValue(RUN_STATE);
    const int iRunState = RunStateOf(iRunStateRaw);
    // One byte longer than the firmware field so the copied text is always terminated before
    // version_to_number reads it.
    char szFirmware[sizeof stTpuInfo.FirmwareVer + 1] = {0};
    memcpy(szFirmware, stTpuInfo.FirmwareVer, sizeof stTpuInfo.FirmwareVer);

    // Position matters: allValues[i] is sent with kIds[i], so both lists must stay in the same
    // order.
    const long long allValues[SHARE_STATUS_PAIRS] = {
        iRunStateRaw,
        g_iModuleVersion,
        g_cInnerStatus.GetInnerValue(CERTIFICATE),
        iGateErrorCode,
        iReaderError,
        iReaderNotice,
        static_cast<long long>(version_to_number(szFirmware)),
        0,
        iDeviceState,
        iGateState,
        iRunState,
        iSensorState,
        iErrorState,
    };
    static const char* const kIds[SHARE_STATUS_PAIRS] = {"1004", "1005", "1012", "1051", "1052", "1054", "1055",
                                                         "1056", "000",  "043",  "101",  "078",  "103"};
    char aszPairs[SHARE_STATUS_PAIRS_MAX][2][SHARE_STATUS_TEXT_SIZE];
    memset(aszPairs, 0, sizeof aszPairs);
    char* apszPairs[SHARE_STATUS_PAIRS_MAX * 2] = {nullptr};
    // Each pair becomes an id text and a decimal value text, and apszPairs interleaves them as id,
    // value, id, value.
    for (int i = 0; i < SHARE_STATUS_PAIRS; ++i) {
        snprintf(aszPairs[i][0], SHARE_STATUS_TEXT_SIZE, "%s", kIds[i]);
        snprintf(aszPairs[i][1], SHARE_STATUS_TEXT_SIZE, "%lld", allValues[i]);
        apszPairs[2 * i] = aszPairs[i][0];
        apszPairs[2 * i + 1] = aszPairs[i][1];
    }
    // Reports '2' when the gate or sensor fault set iErrorState, otherwise '0'.
    char szDeviceStatus[2] = {iErrorState == 1 ? '2' : '0', '\0'};
    g_LogOper.LogDebug(0, 0, "[%s] [%d] gate [%d][%s], reader [%d][%d][%s]", __FILE__, __LINE__, iGateErrorCode,
                       pszGateErrorText, iReaderError, iReaderNotice,
                       reinterpret_cast<const char*>(szReaderErrorText));
    g_LogOper.LogDebug(0, 0, "[%s] [%d] [%s](): iStatusCount= (%d) pszDeviceStatus = (%s).", __FILE__, __LINE__,
                       __FUNCTION__, SHARE_STATUS_PAIRS, szDeviceStatus);
    // A failed upload is simply repeated at the next request.
    g_cloudAgService.SynDeviceStatusList(szDeviceStatus, SHARE_STATUS_PAIRS, apszPairs);
}

void CTicketShareProcess::OnParamUpdate(ST_INNER_COMM_MSG) {
    // The downloader is built on the first request only and reused afterwards; call_once keeps
    // concurrent first requests from building two.
    std::call_once(m_ParamDownloadOnce, [this] { m_paramDownload.reset(new CParamDownloadGz(&g_LogOper, nullptr)); });
    m_paramDownload->StartServerParamUpdateProc();
}

void CTicketShareProcess::OnSyncFlowList(ST_INNER_COMM_MSG) {
    // Two uploads at once would send the same rows twice.
    std::unique_lock<std::mutex> flowLock(m_FlowMutex, std::try_to_lock);
    // A request arriving during an upload is dropped, not queued; the rows stay unflagged and go
    // with a later upload.
    if (!flowLock.owns_lock()) {
        g_LogOper.LogWarn(0, 0, "[%s][%d][%s] 客流上传正在进行, 本次请求丢弃", __FILE__, __LINE__, __FUNCTION__);
        return;
    }

    char szCutDate[9], szCutTime[7];
    MinuteCutOff(szCutDate, szCutTime);
    char szSql[1024];
    // Only unsent rows (test_flag -1) before the minute cut-off are grouped by the first 12
    // characters of date and time plus category, subtype and business type, newest group first and
    // at most 60 groups.
    snprintf(szSql, sizeof szSql,
             "SELECT  substr(BUSI_DATE || BUSI_TIME, 1,12),UD_CATEGORY, ud_sub_type, busi_type, count (*),sum "
             "(BUSI_PUB_SN) from  DATA_YPT_TRAN where test_flag = -1  and (BUSI_DATE || BUSI_TIME) < '%s%s'  group "
             "by substr (BUSI_DATE || BUSI_TIME, 1,12), UD_CATEGORY, ud_sub_type, busi_type  order by substr "
             "(BUSI_DATE || BUSI_TIME, 1,12) desc limit 60 ;",
             szCutDate, szCutTime);
    char** ppszResult = nullptr;
    int iRow = 0, iCol = 0;
    char szErrMsg[256] = {0};
    // The groups and the highest rowid are read in one read transaction: a row whose insert commits
    // after this read (the database may be busy for seconds) has a higher rowid and is never flagged
    // by this upload, though it may be timed before the cut-off.
    long long llMaxRowid = -1;
    // A failed Begin still lets the reads run, just without a shared transaction, and then no
    // Commit is issued.
    const bool bInRead = m_pubSleDb.Begin() == 0;
    int iRet = m_pubSleDb.GetTable(szSql, &ppszResult, &iRow, &iCol, szErrMsg);
    g_LogOper.LogDebug(0, 0, "[%s][%d] %s iRow=[%d] iCol=[%d]", __FILE__, __LINE__, szSql, iRow, iCol);
    // The rowid bound is read only when there are groups to flag later.
    if (iRet == 0 && iRow > 0) iRet = ReadMaxFlowRowid(&llMaxRowid, szErrMsg, sizeof szErrMsg);
    if (bInRead) m_pubSleDb.Commit();
    if (iRet != 0) {
        g_LogOper.LogError(0, 0, "[%s][%d][%s]  失败原因：%s", __FILE__, __LINE__, __FUNCTION__, szErrMsg);
        m_pubSleDb.FreeTable(ppszResult);
        return;
    }
    // Column 5 is read below, so fewer than six columns is treated as nothing to send.
    if (iRow <= 0 || iCol < 6) {
        m_pubSleDb.FreeTable(ppszResult);
        return;
    }
    // Rows beyond the record buffer are neither sent nor flagged, so they stay -1 and go with a
    // later upload.
    if (iRow > SHARE_FLOW_RECORDS_MAX) iRow = SHARE_FLOW_RECORDS_MAX;

    char aszRecords[SHARE_FLOW_RECORDS_MAX][SHARE_FLOW_FIELDS][SHARE_FLOW_TEXT_SIZE];
    memset(aszRecords, 0, sizeof aszRecords);
    char* apszRecords[SHARE_FLOW_RECORDS_MAX * SHARE_FLOW_FIELDS] = {nullptr};
    for (int r = 0; r < iRow; ++r) {
        // Row 0 of the result is the heading row, so data row r starts at (r + 1) * iCol.
        char** ppszRow = ppszResult + (r + 1) * iCol;
        char(&aszRecord)[SHARE_FLOW_FIELDS][SHARE_FLOW_TEXT_SIZE] = aszRecords[r];
        snprintf(aszRecord[0], SHARE_FLOW_TEXT_SIZE, "%s", ppszRow[0] ? ppszRow[0] : "");
        // A non-numeric or NULL cell is sent as 0, as CellNumber yields.
        snprintf(aszRecord[1], SHARE_FLOW_TEXT_SIZE, "%lld", CellNumber(ppszRow[1]));
        // The subtype is sent as hex of at least four digits: cell "26" gives "001A".
        snprintf(aszRecord[2], SHARE_FLOW_TEXT_SIZE, "%04llX",
                 static_cast<unsigned long long>(CellNumber(ppszRow[2])) & 0xFFFFFFFFull);
        snprintf(aszRecord[3], SHARE_FLOW_TEXT_SIZE, "%02lld", CellNumber(ppszRow[3]));
        // The fifth field comes from column 5, the summed BUSI_PUB_SN; column 4 is not copied.
        snprintf(aszRecord[4], SHARE_FLOW_TEXT_SIZE, "%lld", CellNumber(ppszRow[5]));
        for (int f = 0; f < SHARE_FLOW_FIELDS; ++f) apszRecords[r * SHARE_FLOW_FIELDS + f] = aszRecord[f];
    }
    // Rows are flagged only after a successful send, so a failed send leaves them all at -1 for
    // the next request.
    const int iUpload = g_cloudAgService.UploadAgFlow(iRow, apszRecords);
    if (iUpload == 0) {
        FlagFlowGroups(szCutDate, szCutTime, llMaxRowid, ppszResult, iRow, iCol);
    } else {
        g_LogOper.LogWarn(0, 0, "[%s][%d][%s] UploadAgFlow iRet=[%d], 数据下次重传", __FILE__, __LINE__,
                          __FUNCTION__, iUpload);
    }
    m_pubSleDb.FreeTable(ppszResult);
}

int CTicketShareProcess::ReadMaxFlowRowid(long long* pllMaxRowid, char* pszErrMsg, size_t nErrMsgSize) {
    char** ppszResult = nullptr;
    int iRow = 0, iCol = 0;
    const int iRet =
        m_pubSleDb.GetTable("select max(rowid) from DATA_YPT_TRAN;", &ppszResult, &iRow, &iCol, pszErrMsg, nErrMsgSize);
    // An empty table yields a NULL max and leaves the bound unchanged; a bound left at -1 makes
    // the later updates match no row.
    if (iRet == 0 && iRow == 1 && iCol == 1 && ppszResult[1] != nullptr) *pllMaxRowid = CellNumber(ppszResult[1]);
    m_pubSleDb.FreeTable(ppszResult);
    return iRet;
}

// Marks as sent exactly the groups just uploaded, using the same cut-off and the rowid bound read
// with the groups, all in one transaction.
void CTicketShareProcess::FlagFlowGroups(const char* pszCutDate, const char* pszCutTime, long long llMaxRowid,
                                         char** ppszResult, int iRow, int iCol) {
    m_pubSleDb.Begin();
    // A failed update is logged and the remaining groups are still tried; those rows stay -1 and
    // are sent again later.
    for (int r = 0; r < iRow; ++r) {
        char** ppszRow = ppszResult + (r + 1) * iCol;
        CSqlBoundValues values;
        // Every group key is compared against the exact cell returned, so only rows in the
        // uploaded groups are touched.
        const std::string strSql =
            "update   DATA_YPT_TRAN set test_flag = 1 where test_flag = -1 and rowid <= " +
            std::to_string(llMaxRowid) + " and (BUSI_DATE || BUSI_TIME) < " +
            values.Text(std::string(pszCutDate) + pszCutTime) + " and " +
            CellCondition(values, "substr(BUSI_DATE || BUSI_TIME, 1, 12)", ppszRow[0]) + " and " +
            CellCondition(values, "UD_CATEGORY", ppszRow[1]) + " and " +
            CellCondition(values, "ud_sub_type", ppszRow[2]) + " and " +
            CellCondition(values, "busi_type", ppszRow[3]) + ";";
        char szErrMsg[256] = {0};
        const int iRet = values.Run(&m_pubSleDb, strSql.c_str(), szErrMsg, sizeof szErrMsg);
        if (iRet != 0) {
            g_LogOper.LogError(0, 0, "%s.%s()-[%d] Update Flow up_flag Failed, iRet = [%d], szErrorMsg[%s]",
                               "CTicketShareProcess", __FUNCTION__, __LINE__, iRet, szErrMsg);
        }
    }
    // One commit covers all updates; on failure it is only logged.
    const int iCommit = m_pubSleDb.Commit();
    if (iCommit != 0) {
        g_LogOper.LogError(0, 0, "%s.%s()-[%d] Update Flow up_flag Failed, iRet = [%d], szErrorMsg[%s]",
                           "CTicketShareProcess", __FUNCTION__, __LINE__, iCommit, "commit");
    }
}

void CTicketShareProcess::OnPcmChannelStateNotify(ST_INNER_COMM_MSG) {
    const int iService = g_cStatusData.GetStValue(SERVICE_STATE);
    // Channel state is only sent while in service (normal or warning); every other service state
    // skips the notice.
    if (iService != SERVICE_STATE_DEVICE_NORMAL && iService != SERVICE_STATE_DEVICE_WARNING) return;
    ST_CHANNEL_STATUS stStatus;
    memset(&stStatus, 0, sizeof stStatus);
    CDoorUnit* pDoor = g_PcmApp.m_pGlbPcm;
    if (pDoor == nullptr || !pDoor->GetChannelStatus(&stStatus)) {
        // A notice built from an unread status would tell the display the aisle is free.
        g_LogOper.LogError(0, 0, "[%s] [%d] [%s](): 读取通道状态失败", __FILE__, __LINE__, __FUNCTION__);
        return;
    }
    ST_CHANNEL_STATE stState;
    memset(&stState, 0, sizeof stState);
    // A free aisle leaves both break-in flags 0.
    if (stStatus.m_bAisleInUse) {
        const bool bEntryPending = stStatus.m_iEntrySemaphore > 0;
        const bool bExitPending = stStatus.m_iExitSemaphore > 0;
        // Only entry pending gives exit break-in 1 and entry 0; only exit pending gives the
        // reverse; both or neither pending set both to 1.
        stState.iExitBreakIn = (bEntryPending || !bExitPending) ? 1 : 0;
        stState.iEntryBreakIn = (bExitPending || !bEntryPending) ? 1 : 0;
    }
    CIpcAgUiSendProc notifier;
    // A fresh sender is built per notice; the raw semaphore counts go along with the computed
    // flags.
    notifier.ChannelStateNotify(stStatus.m_iEntrySemaphore, stStatus.m_iExitSemaphore, &stState);
}

// No action is taken for this command.
void CTicketShareProcess::WDPause() {}

// No action is taken for this command.
void CTicketShareProcess::OnWdTicketInputDetect() {}

// ---- CTicketShare ----------------------------------------------------------------------------------

CTicketShare::CTicketShare() : m_bWorkFlag(true), m_bRejectFlag(false), m_iRunning(0) {}

CTicketShare::~CTicketShare() { Stop(); }

// A configured count of 1 to 5 is used as given; otherwise physical subtypes 3 and 6 get 5 threads
// and the rest 3, e.g. config 0 with subtype 6 gives 5, config 7 with subtype 1 gives 3.
int CTicketShare::ShareThreadCount(unsigned int uiParam34, unsigned int uiSubType) {
    if (uiParam34 >= 1 && uiParam34 <= static_cast<unsigned int>(kMaxShareThreads))
        return static_cast<int>(uiParam34);
    return (uiSubType == 3 || uiSubType == 6) ? 5 : 3;
}

// Returns 1 when every thread started and 0 on any failure; threads already started before a
// failure keep running.
int CTicketShare::Init() {
    const int iKey = m_InnerComm.GetKey(INNER_COMM_MARKER_SHARE);
    if (iKey < 1) {
        g_LogOper.LogError(0, 0, "m_InnerComm获取MsgKey失败");
        return 0;
    }
    if (m_InnerComm.Init(iKey, SLE_INNER_MODULE_ID_TICKETSHARE) != 0) {
        g_LogOper.LogError(0, 0, "m_InnerComm初始化失败");
        return 0;
    }
    // Its result is not checked here.
    m_TicketShareProcess.OpenDb();

    unsigned int uiParam34 = 0;
    g_EnvParaAnalysis.GetEnvParamValue(SHARE_THREAD_NUM, &uiParam34);
    g_LogOper.LogInfo(0, 0, "[%s] [%d] TicketShare 线程数量iShareThareNum=[%d], great then 5 will reset to 0.",
                      __FILE__, __LINE__, static_cast<int>(uiParam34));
    unsigned int uiSubType = 0;
    g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiSubType);
    const int iThreads = ShareThreadCount(uiParam34, uiSubType);
    // Logs the default chosen when the configured count was 0 or above the maximum.
    if (uiParam34 == 0 || uiParam34 > static_cast<unsigned int>(kMaxShareThreads)) {
        g_LogOper.LogInfo(0, 0, "[%s] [%d] TicketShare 线程数量初始化为零，启用默认值iShareThareNum=[%d]", __FILE__,
                          __LINE__, iThreads);
    }

    // The process never stops its share threads; at exit they are ended before the tables they use go.
    if (this == &g_TicketShare) {
        // Only the global instance registers an exit hook, and call_once keeps repeated Init calls
        // from registering it twice.
        static std::once_flag s_ExitHook;
        std::call_once(s_ExitHook, [] { std::atexit([] { g_TicketShare.Stop(); }); });
    }
    // Stop leaves the flag true at its end, but setting it here keeps a restart independent of
    // that.
    m_bWorkFlag = true;
    StartUploadThread();
    for (int i = 0; i < iThreads; ++i) {
        try {
            // The running count rises before the thread exists so Stop never undercounts a thread
            // just started; a failed start takes it back.
            ++m_iRunning;
            m_vecThreads.emplace_back(&CTicketShare::TicketShareReadMsgThread, this);
        } catch (const std::system_error&) {
            --m_iRunning;
            g_LogOper.LogError(0, 0, "创建读取消息队列线程失败");
            return 0;
        }
    }
    return 1;
}

// Records its pool in t_pOwnShare so Stop can tell it is being called from one of its own threads.
void* CTicketShare::TicketShareReadMsgThread(void* pArg) {
    CTicketShare* pShare = static_cast<CTicketShare*>(pArg);
    t_pOwnShare = pShare;
    ST_INNER_COMM_MSG stMsg;
    while (pShare->m_bWorkFlag) {
        memset(&stMsg, 0, sizeof stMsg);
        const int iLen = pShare->m_InnerComm.ReadMsgWait(SLE_INNER_MODULE_ID_TICKETSHARE, &stMsg);
        // A message taken from the queue is handled even when the stop came meanwhile: only the stop's
        // own wake-up (code 0) or a failed read ends the thread here, so nothing posted is lost.
        if (!pShare->m_bWorkFlag && (iLen < 1 || stMsg.iCmdCode == 0)) break;
        if (iLen < 1) {
            // The thread stays in the loop and reads again after the pause.
            platform::SleepMs(100);  // a queue that cannot be read must not make the thread spin
            continue;
        }
        // Handlers run on this thread, so a slow handler delays only this reader; the others keep
        // taking messages.
        pShare->Dispatch(stMsg);
    }
    {
        // The decrement is under m_StopMutex so Stop's predicate sees it before the notify wakes
        // it.
        std::lock_guard<std::mutex> lock(pShare->m_StopMutex);
        --pShare->m_iRunning;
    }
    pShare->m_cvStopped.notify_all();
    return nullptr;
}

void CTicketShare::Dispatch(const ST_INNER_COMM_MSG& stMsg) {
    g_LogOper.LogDebug(0, 0, "TicketShare->stMsg.iCmdCode = %04X", static_cast<unsigned>(stMsg.iCmdCode));
    CTicketShareProcess& proc = m_TicketShareProcess;
    switch (stMsg.iCmdCode) {
        case MSG_PARAM_UPDATE:
            // A parameter update is ignored unless automatic update is switched on.
            if (g_IsAutoParamUpdate) proc.OnParamUpdate(stMsg);
            break;
        case MSG_WD_TICKET_INPUT_DETECT:
            proc.OnWdTicketInputDetect();
            break;
        case MSG_PCM_CHANNEL_STATE_NOTIFY:
            proc.OnPcmChannelStateNotify(stMsg);
            break;
        case MSG_VUR_STATUS_SEARCH:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 获取状态", __FILE__, __LINE__);
            break;
        case MSG_VUR_PLAY_SOUND:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 播放声音", __FILE__, __LINE__);
            proc.PlaySound(stMsg);
            break;
        case MSG_VUR_LIGHT_ON:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 闪警示灯", __FILE__, __LINE__);
            proc.OpenLight(stMsg);
            break;
        case MSG_DISABLE_OTHER_SWIPE_CARD:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 停止对面刷卡", __FILE__, __LINE__);
            proc.DisableOtherSwipeCard(stMsg);
            break;
        case MSG_DISABLE_POLL_CARD:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 停止寻卡", __FILE__, __LINE__);
            proc.DisableTpuPollCard(stMsg);
            break;
        case MSG_WD_PAUSE:
            proc.WDPause();
            break;
        case MSG_ENABLE_POLL_CARD:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 开始寻卡", __FILE__, __LINE__);
            proc.EnableTpuPollCard(stMsg);
            break;
        case MSG_DM_SYN_DEVICE_STATUS_LIST:
            // Status and flow requests only set a flag for the upload thread, keeping share
            // threads free; each is gated by its own global switch.
            if (g_IsSyncDeviceStatus) RequestUpload(stMsg.iCmdCode);
            break;
        case MSG_DM_SYN_FLOW_LIST:
            if (g_IsSyncFlowData) RequestUpload(stMsg.iCmdCode);
            break;
        default:
            // Unknown codes, including a stray stop message taken while still working, are logged
            // and dropped.
            g_LogOper.LogError(0, 0, "未知消息 [%s] [%d]", __FILE__, __LINE__);
            break;
    }
}

void CTicketShare::Stop() {
    m_bWorkFlag = false;
    // A thread waiting on the queue learns of the stop from a message; any reader of module 23 may take
    // one, so the wake-up is repeated until every thread has ended.
    // A thread busy with a handler needs none: no more are queued than there are threads.
    // A share thread that stops its own pool (the process ending from a handler) does not wait for
    // itself.
    const int iSelf = t_pOwnShare == this ? 1 : 0;
    std::unique_lock<std::mutex> lock(m_StopMutex);
    // Stops looping when the queue is unbound, since no wake-up could then be delivered.
    while (m_iRunning > iSelf && m_InnerComm.IsBound()) {
        const int iRunning = m_iRunning;
        // Counts stop messages already queued so only the missing ones are added; an unknown count
        // (negative) sends one per running thread. Example: 3 running, 1 held, not self: two more
        // are sent.
        const int iHeld = MsgHeldCount(m_InnerComm.GetMsgId());
        for (int i = iHeld < 0 ? iRunning : iHeld; i < iRunning - iSelf; ++i)
            m_InnerComm.SendMsg(SLE_INNER_MODULE_ID_TICKETSHARE, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        // Waits up to 50 ms or until at least one thread ends, then recounts and tops up the
        // wake-ups.
        m_cvStopped.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_iRunning < iRunning; });
    }
    lock.unlock();
    // Joins every thread except the caller's own.
    for (std::thread& th : m_vecThreads) platform::JoinUnlessSelf(th);
    m_vecThreads.clear();
    // Last: the share threads may have asked for uploads up to their end.
    StopUploadThread();
    // Restores the flag so a later Init can start the pool again.
    m_bWorkFlag = true;
}

void CTicketShare::RequestUpload(int iCmdCode) {
    {
        std::lock_guard<std::mutex> lock(m_UploadMutex);
        // Other codes are ignored without waking the upload thread.
        if (iCmdCode == MSG_DM_SYN_DEVICE_STATUS_LIST)
            m_bStatusPending = true;
        else if (iCmdCode == MSG_DM_SYN_FLOW_LIST)
            m_bFlowPending = true;
        else
            return;
    }
    m_cvUpload.notify_all();
}

void CTicketShare::StartUploadThread() {
    // A running upload thread is kept; only one exists per pool.
    if (m_UploadThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_UploadMutex);
        // Cleared before starting so a thread left over from an earlier Stop does not exit at
        // once.
        m_bUploadStop = false;
    }
    try {
        m_UploadThread = std::thread(&CTicketShare::UploadLoop, this);
    } catch (const std::system_error&) {
        g_LogOper.LogError(0, 0, "[%s] [%d] upload thread not started: status lists and flow uploads wait",
                           __FILE__, __LINE__);
    }
}

void CTicketShare::StopUploadThread() {
    {
        std::lock_guard<std::mutex> lock(m_UploadMutex);
        m_bUploadStop = true;
    }
    m_cvUpload.notify_all();
    // Pending uploads are still run before the thread exits, because UploadLoop stops only when
    // nothing is pending.
    platform::JoinUnlessSelf(m_UploadThread);
}

void CTicketShare::UploadLoop() {
    // Both upload handlers ignore their message, so an all-zero one is passed.
    const ST_INNER_COMM_MSG stMsg = {};
    std::unique_lock<std::mutex> lock(m_UploadMutex);
    for (;;) {
        m_cvUpload.wait(lock, [&] { return m_bUploadStop || m_bStatusPending || m_bFlowPending; });
        // Stop with pending work does not end the loop; that work runs first.
        if (!m_bStatusPending && !m_bFlowPending) break;  // stopped, nothing asked for
        const bool bStatus = m_bStatusPending, bFlow = m_bFlowPending;
        // Flags are cleared before running so a request arriving during the upload schedules
        // exactly one more.
        m_bStatusPending = m_bFlowPending = false;
        // While the process is exiting, requests are dropped with a warning instead of uploading.
        if (ProcessExitRequested()) {
            g_LogOper.LogWarn(0, 0, "[%s] [%d] the process stops: status list [%d] flow upload [%d] not sent",
                              __FILE__, __LINE__, bStatus ? 1 : 0, bFlow ? 1 : 0);
            continue;
        }
        // The lock is released during the upload so share threads can post new requests meanwhile.
        lock.unlock();
        // Status goes before flow when both are pending.
        if (bStatus) m_TicketShareProcess.OnSynDeviceStatusList(stMsg);
        if (bFlow) m_TicketShareProcess.OnSyncFlowList(stMsg);
        lock.lock();
    }
}
