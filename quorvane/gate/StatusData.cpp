/*
 * Keeps the device status table as a map from status id to record, reached through an atomic
 * pointer to the table in force. The constructor publishes a built-in table of the statuses the
 * process uses. cStatusDataInit stores the device type and sub type, then LoadStatusFromDb builds
 * a new map from the DeviceStatusInfo rows that apply to the device, restoring saved values that
 * are still valid, and publishes it whole. GetStValue and GetAllStatus read through the pointer
 * without a lock, while SetStValue and the publishing step of a load both take m_SetMutex.
 */
#include "StatusData.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ErrorCode.h"
#include "LogOper.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubOperLog.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"


namespace {

// The statuses the process itself sets and reads: the table in force until a load succeeds.
const SLE_ALL_STATE_ID kBuiltInIds[] = {
    SERVICE_STATE,      RUN_STATE,   RUN_MODE,        RUN_24_HOURS_STATE,       DELAY_RUN_STATE,
    CONNECT_STATE,      CLOCK_DIFFERENCE, LOGIN_STATE, SYSTEM_DB_DISK_USE,      GATE_STATE,
    PASSENGER_CHECK,    SENSOR_STATE, STATE_CHANNELE_DIRECTION, STATE_CHANNELE_MODE, TPU1_STATE,
    TPU2_STATE,         MAINTAIN_DOOR_SYNTHETIC_STATE, MAINTENANCE_MODE, QR1_STATE, QR2_STATE,
};

// The 19 columns of DeviceStatusInfo, in this order, each with the text that stands for NULL.
const char* const kLoadSql =
    "select ifnull(VURID, '0000'), ifnull(VURValue, '0'), ifnull(VURErrorCode, '0000'), "
    "ifnull(VurErrorLevel, '0'), ifnull(SPID, '0000'), ifnull(SPValue, '0000'), ifnull(SPErrorCode, '0000'), "
    "ifnull(SPErrorLevel, '0'), ifnull(bLoad, '0'), ifnull(bGenError, '0'), ifnull(bLand, '0'), "
    "ifnull(bNotifySC, '0'), ifnull(ValidTime, '0'), ifnull(LastSetTime, '00000000'), ifnull(bModify, '0'), "
    "ifnull(EffectAG, '0'), ifnull(EffectTVM, '0'), ifnull(EffectEQM, '0'), ifnull(EffectBOM, '0') "
    "from DeviceStatusInfo;";
const int kColumns = 19;
// The order must match the select list in kLoadSql, because each row is read by these indexes.
enum {
    COL_VURID,
    COL_VURVALUE,
    COL_VURERRORCODE,
    COL_VURERRORLEVEL,
    COL_SPID,
    COL_SPVALUE,
    COL_SPERRORCODE,
    COL_SPERRORLEVEL,
    COL_BLOAD,
    COL_BGENERROR,
    COL_BLAND,
    COL_BNOTIFYSC,
    COL_VALIDTIME,
    COL_LASTSETTIME,
    COL_BMODIFY,
    COL_EFFECTAG,
    COL_EFFECTTVM,
    COL_EFFECTEQM,
    COL_EFFECTBOM,
};

// More records than this are loaded, each one beyond with an error line.
const int kMaxRecords = 255;

// A column as a number: what strtol gives (0 for junk), kept to 32 bits.
int32_t Number(const char* psz, int iBase) {
    // With no end pointer, strtol parses a leading number and ignores the rest, so Dec("12ab")
    // gives 12 and Dec("ab") gives 0. A null column pointer also gives 0.
    return psz ? static_cast<int32_t>(strtol(psz, nullptr, iBase)) : 0;
}
int32_t Dec(const char* psz) { return Number(psz, 10); }
int32_t Hex(const char* psz) { return Number(psz, 16); }

bool IsFourteenDigits(const char* psz) {
    if (!psz || strlen(psz) != 14) return false;
    for (int i = 0; i < 14; ++i)
        if (!isdigit(static_cast<unsigned char>(psz[i]))) return false;
    return true;
}

// Whether a saved value is still valid: always with ValidTime 0, else until ValidTime minutes after its
// last setting; a last-set time that is no date and time counts as expired.
bool SavedValueValid(int32_t iValidTime, const char* pszLastSetTime) {
    // With ValidTime 30, a saved value stays valid for 1800 seconds after its last-set time. The
    // comparison is strict, so exactly 1800 seconds later the value counts as expired.
    if (iValidTime == 0) return true;
    // The digit check runs first, so PubIsDateTimeText and the conversion only ever see fourteen
    // digits.
    if (!IsFourteenDigits(pszLastSetTime) || !PubIsDateTimeText(pszLastSetTime)) return false;
    const time_t tSet = PubDateTimeToCalendar(pszLastSetTime);
    return platform::WallSeconds() < tSet + static_cast<time_t>(iValidTime) * 60;
}

// Whether a row of DeviceStatusInfo applies to the device type.
bool RowApplies(int iDeviceType, char** ppRow) {
    // A row applies only when its column is exactly 1, so "2" does not count. Every other device
    // type, the AVM ones included, matches no row, and its load keeps only the built-in statuses
    // that are carried over.
    switch (iDeviceType) {
        case ALL_DEVICE: return true;
        case AGM_DEVICE: return Dec(ppRow[COL_EFFECTAG]) == 1;
        case TVM_DEVICE: return Dec(ppRow[COL_EFFECTTVM]) == 1;
        case EQM_DEVICE: return Dec(ppRow[COL_EFFECTEQM]) == 1;
        case BOM_DEVICE: return Dec(ppRow[COL_EFFECTBOM]) == 1;
        default: return false;
    }
}

// Fills a record from its row: every column when the saved value is restored, else value 0 and no
// validity.
void FillRecord(_ST_STATUS_INFO_& st, char** ppRow) {
    // The id goes through int16_t just as the map key does, so "FFFF" (65535) comes out as -1.
    st.iVURID = static_cast<int16_t>(Hex(ppRow[COL_VURID]));
    st.iVURErrorCode = Hex(ppRow[COL_VURERRORCODE]);
    st.iVurErrorLevel = Dec(ppRow[COL_VURERRORLEVEL]);
    st.iSPID = Hex(ppRow[COL_SPID]);
    st.iSPErrorCode = Hex(ppRow[COL_SPERRORCODE]);
    st.iSPErrorLevel = Dec(ppRow[COL_SPERRORLEVEL]);
    st.bLoad = Dec(ppRow[COL_BLOAD]) != 0;
    st.bGenError = Dec(ppRow[COL_BGENERROR]) != 0;
    st.bLand = Dec(ppRow[COL_BLAND]) != 0;
    st.bNotifySC = Dec(ppRow[COL_BNOTIFYSC]) != 0;
    st.bChange = false;
    const int32_t iValidTime = Dec(ppRow[COL_VALIDTIME]);
    const char* pszLastSetTime = ppRow[COL_LASTSETTIME] ? ppRow[COL_LASTSETTIME] : "";
    // Only a bLoad of exactly 1 restores the saved value. Any other nonzero bLoad still sets the
    // flag above, but the value starts at 0.
    if (Dec(ppRow[COL_BLOAD]) == 1 && SavedValueValid(iValidTime, pszLastSetTime)) {
        st.iVURValue = static_cast<int16_t>(Dec(ppRow[COL_VURVALUE]));
        st.iSPValue = Dec(ppRow[COL_SPVALUE]);
        st.iValidTime = iValidTime;
        snprintf(st.szLastSetTime, sizeof st.szLastSetTime, "%.14s", pszLastSetTime);
        st.EffectAG = Dec(ppRow[COL_EFFECTAG]);
        st.EffectTVM = Dec(ppRow[COL_EFFECTTVM]);
        st.EffectEQM = Dec(ppRow[COL_EFFECTEQM]);
    } else {
        st.iVURValue = 0;
        st.iSPValue = 0;
        st.iValidTime = 0;
        st.szLastSetTime[0] = '\0';
    }
}

// A record as it stands (its atomic fields read once).
void CopyRecord(_ST_STATUS_INFO_& to, const _ST_STATUS_INFO_& from) {
    // The copy goes field by field because std::atomic members cannot be copied. The result is a
    // snapshot that is consistent only field by field against a concurrent setter.
    to.iVURID = from.iVURID;
    to.iVURValue = from.iVURValue.load();
    to.iVURErrorCode = from.iVURErrorCode;
    to.iVurErrorLevel = from.iVurErrorLevel;
    to.iSPID = from.iSPID;
    to.iSPValue = from.iSPValue.load();
    to.iSPErrorCode = from.iSPErrorCode;
    to.iSPErrorLevel = from.iSPErrorLevel;
    to.bLoad = from.bLoad;
    to.bGenError = from.bGenError;
    to.bLand = from.bLand;
    to.bNotifySC = from.bNotifySC;
    to.iValidTime = from.iValidTime;
    memcpy(to.szLastSetTime, from.szLastSetTime, sizeof to.szLastSetTime);
    to.bChange = from.bChange.load();
    to.EffectAG = from.EffectAG;
    to.EffectTVM = from.EffectTVM;
    to.EffectEQM = from.EffectEQM;
}

}  // namespace

cStatusData::cStatusData(CLogOper* pLogOper, PubSleDb* pSleDb, cErrorCode* pcErrorCode, PubOperLog* pOperlog)
    : m_pLogOper(pLogOper ? pLogOper : &g_LogOper),
      m_pSleDb(pSleDb),
      pPubOperLog(pOperlog),
      m_iDevceType(ALL_DEVICE),
      m_iDeviceSubType(0),
      m_pErrorCode(pcErrorCode),
      m_bStatusChanged(false),
      m_MapStatus(nullptr),
      bInitDone(false) {
    // Each built-in record starts out zeroed, so its value is 0, and only its id and reportable
    // flag are filled in.
    std::unique_ptr<StatusMap> pMap(new StatusMap);
    for (SLE_ALL_STATE_ID emId : kBuiltInIds) {
        _ST_STATUS_INFO_& st = (*pMap)[emId];
        st.iVURID = static_cast<int16_t>(emId);
        st.bNotifySC = true;
    }
    // From this point on, m_MapStatus is never null, and Find and GetAllStatus dereference it
    // without checking.
    Publish(std::move(pMap));
}

cStatusData::~cStatusData() = default;

void cStatusData::Publish(std::unique_ptr<StatusMap> pMap) {
    // The release store pairs with the acquire loads in the readers, so a reader that sees the new
    // pointer also sees every record written into the map before it was published.
    m_MapStatus.store(pMap.get(), std::memory_order_release);
    m_Maps.push_back(std::move(pMap));
}

_ST_STATUS_INFO_* cStatusData::Find(short iStatusID) const {
    StatusMap* pMap = m_MapStatus.load(std::memory_order_acquire);
    auto it = pMap->find(iStatusID);
    return it == pMap->end() ? nullptr : &it->second;
}

int cStatusData::cStatusDataInit(SLE_DEVICE_TYPE iDevceType, int iDeviceSubType) {
    m_iDevceType = iDevceType;
    m_iDeviceSubType = iDeviceSubType;
    m_pLogOper->LogInfo(0, 0, "[%s] [%d] cStatusDataInit() 初始化全状态，下面从数据中记载全状态", __FILE__, __LINE__);
    if (!LoadStatusFromDb(iDeviceSubType)) {
        m_pLogOper->LogError(0, 0, "[%s] [%d] 从库中加载状态表失败，使用系统默认状态表", __FILE__, __LINE__);
        // The table in force, whether built-in or from an earlier load, is left as it was, and
        // bInitDone keeps its previous value.
        return 0;
    }
    bInitDone = true;
    return 1;
}

int cStatusData::LoadStatusFromDb(int /*DeviceSubType: the sub type stored by cStatusDataInit filters the report*/) {
    // Without a database handle the load fails before any query and keeps the table in force.
    if (!m_pSleDb) return false;
    char** ppResult = nullptr;
    int iRow = 0, iCol = 0;
    char szErr[256] = {0};
    const int iRet = m_pSleDb->GetTable(kLoadSql, &ppResult, &iRow, &iCol, szErr);
    // A query without rows names no columns.
    if (iRet != 0 || (iRow > 0 && iCol != kColumns)) {
        m_pLogOper->LogError(0, 0, "[%s] [%d] 执行GetTable[%s]失败，返回结果=[%d]，原因[%s]", __FILE__, __LINE__,
                             kLoadSql, iRet, szErr);
        m_pSleDb->FreeTable(ppResult);
        return false;
    }
    // Fewer than two rows, including none at all, is treated as a failed load and keeps the table
    // in force.
    if (iRow < 2) {
        m_pLogOper->LogError(0, 0, "[%s] [%d]从DeviceStatusInfo获取的数据[%d]条", __FILE__, __LINE__, iRow);
        m_pSleDb->FreeTable(ppResult);
        return false;
    }
    const int iDeviceType = m_iDevceType;
    m_pLogOper->LogDebug(0, 0, "[%s] [%d] 从DeviceStatusInfo获取的数据项个数[%d]", __FILE__, __LINE__, iRow);
    m_pLogOper->LogDebug(0, 0, "[%s] [%d] m_iDevceType = [%d] ( 1 TVM 6 AG 4 EQM 2 BOM )", __FILE__, __LINE__,
                         iDeviceType);

    std::unique_ptr<StatusMap> pMap(new StatusMap);
    int iTaken = 0;
    for (int r = 0; r < iRow; ++r) {
        // The row offset skips the first iCol entries, which this code takes as the column names,
        // so row 0 starts at ppResult + 19.
        char** ppRow = ppResult + (r + 1) * iCol;
        if (!RowApplies(iDeviceType, ppRow)) continue;
        const int iId = static_cast<int16_t>(Hex(ppRow[COL_VURID]));
        auto inserted = pMap->try_emplace(iId);
        if (!inserted.second) continue;  // the first row of an id wins
        FillRecord(inserted.first->second, ppRow);
        if (++iTaken > kMaxRecords)
            m_pLogOper->LogError(0, 0, "[%s] [%d]全状态数组定义过小,数据库中状态个数[%d]", __FILE__, __LINE__,
                                 iTaken);
    }
    // The query result is released before the lock is taken, so the lock is held only for the
    // merge and the publish.
    m_pSleDb->FreeTable(ppResult);

    // The setters' lock is held from the copy until the publish. A SetStValue therefore either
    // lands in the old table before its built-in records are copied or in the new table
    // afterwards, and no set falls in between and is lost.
    std::lock_guard<std::mutex> lock(m_SetMutex);
    // The statuses the process itself uses stay in the table when the load lacks them (a table without
    // rows for this device), as they stood: their writers and readers keep working.
    const StatusMap* pInForce = m_MapStatus.load(std::memory_order_acquire);
    for (SLE_ALL_STATE_ID emId : kBuiltInIds) {
        if (pMap->count(emId) != 0) continue;
        const auto it = pInForce->find(emId);
        if (it != pInForce->end()) CopyRecord((*pMap)[emId], it->second);
    }
    Publish(std::move(pMap));
    return true;
}

// This read takes no lock, so a load that publishes a new table right after Find leaves this value
// coming from the previous table.
int cStatusData::GetStValue(short iStatusID) {
    const _ST_STATUS_INFO_* pst = Find(iStatusID);
    if (!pst) {
        m_pLogOper->LogError(0, 0, "[%s] [%d] GetStValue Error 状态id = [%d] ", __FILE__, __LINE__, iStatusID);
        return 0;
    }
    return pst->iVURValue.load();
}

int cStatusData::SetStValue(short iStatusID, short iStatusValue) {
    std::lock_guard<std::mutex> lock(m_SetMutex);
    _ST_STATUS_INFO_* pst = Find(iStatusID);
    if (!pst) return 0;
    // Only a real change sets the change flags, and iSPValue always follows iVURValue.
    if (pst->iVURValue.load() != iStatusValue) {
        pst->iVURValue = iStatusValue;
        pst->iSPValue = iStatusValue;
        pst->bChange = true;
        m_bStatusChanged = true;
    }
    // The last-set time is stamped even when the value did not change. The format takes at most 8
    // and 6 characters, which gives the 14-character last-set text.
    char szDate[9] = {0}, szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);
    snprintf(pst->szLastSetTime, sizeof pst->szLastSetTime, "%.8s%.6s", szDate, szTime);
    return 1;
}

int cStatusData::GetAllStatus(_ST_VUR_STATUS_INFO_* pstSpStatusInfo, int iMaxCount) {
    if (!pstSpStatusInfo || iMaxCount <= 0) return 0;
    // The pointer is loaded once, so the whole walk sees a single table even if a load publishes a
    // new one meanwhile.
    const StatusMap* pMap = m_MapStatus.load(std::memory_order_acquire);
    const int iDeviceType = m_iDevceType;
    const int iDeviceSubType = m_iDeviceSubType;
    int n = 0;
    // std::map keeps its keys in ascending order, so the pairs come out in id order.
    for (const auto& kv : *pMap) {
        // The walk stops once the array is full, and later reportable statuses are left out of
        // this call.
        if (n >= iMaxCount) break;
        const _ST_STATUS_INFO_& st = kv.second;
        if (!st.bNotifySC || !CheckDevideSubType(static_cast<uint16_t>(kv.first), iDeviceType, iDeviceSubType))
            continue;
        pstSpStatusInfo[n].iVURID = static_cast<uint16_t>(kv.first);
        pstSpStatusInfo[n].iVURValue = static_cast<uint16_t>(st.iVURValue.load());
        ++n;
    }
    // The flag is cleared after every walk, including one that stopped because the array filled.
    m_bStatusChanged = false;
    return n;
}

int cStatusData::CheckDevideSubType(unsigned int uiStatusId, int iDeviceType, int DeviceSubType) {
    // Only gates filter by sub type, and every other device type reports all statuses.
    if (iDeviceType != AGM_DEVICE) return 1;
    // Sub types of gates with an exit side (2, 3, 5, 6) and with an entry side (1, 3, 4, 6).
    const bool bExitSide = DeviceSubType == 2 || DeviceSubType == 3 || DeviceSubType == 5 || DeviceSubType == 6;
    const bool bEntrySide = DeviceSubType == 1 || DeviceSubType == 3 || DeviceSubType == 4 || DeviceSubType == 6;
    // Sub type 1 reports TPU1_STATE but not TPU2_STATE or the ticket box amounts. Sub type 3
    // reports both readers, and sub type 0 reports neither.
    switch (uiStatusId) {
        case TICKET_BOX1_AMOUNT_STATE:
        case TICKET_BOX2_AMOUNT_STATE:
        case TICKET_INVALID_BOX1_AMOUNT_STATE:
        case TPU2_STATE:
        case WITHDRAW_MODULE_STATE: return bExitSide ? 1 : 0;
        case TPU1_STATE: return bEntrySide ? 1 : 0;
        default: return 1;
    }
}
