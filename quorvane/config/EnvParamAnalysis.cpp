/*
 * Keeps environment parameters in a map from id to value, guarded by m_Mutex and loaded from
 * PARAM_SLE_ENV. ParseEnvParam clears the map and selects the rows ordered by ParamId. With rows,
 * it builds a new map and swaps it in. With an empty or unreadable table, it calls
 * SetDefaultEnvParamValue, which passes each built-in value through SetEnvParam into the map and
 * the table. The map is touched only under the mutex, while log and database calls are made
 * outside it. Without a database, each path that needs one reports -4.
 */
#include "EnvParamAnalysis.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ConfigText.h"
#include "LogOper.h"
#include "PubSleDb.h"


namespace {

const char* const kEnvTable = "PARAM_SLE_ENV";
// Values are written as quoted text, and the Disc text marks rows this code inserted.
const char* const kEnvInsert =
    "insert into PARAM_SLE_ENV(ParamId, ParamValue, Disc) values(%d , '%s', 'Auto Added the record');";

// The values the store falls back to when the table is empty or unreadable, in the order written.
const _SLE_ENV_PARA_ kEnvDefaults[] = {
    {OPER_DOOR_REVERSE, 1}, {SLE_ONLINE, 1},       {CORE_MODULE_STARTUP, 1},
    {STATUS_UP_HAND, 0},    {YPF_START_UP, 0},     {FORBID_QUICK_LOGIN, 2},
    {IS_WATCH_DOG, 1},      {BACKUP_CORE_TYPE, 2}, {SHARE_THREAD_NUM, 0},
};
// Keeps the table of defaults at the nine entries the header promises.
static_assert(sizeof(kEnvDefaults) / sizeof(kEnvDefaults[0]) == 9, "nine built-in environment values");

}  // namespace

cEnvParamAnalysis::cEnvParamAnalysis() : cEnvParamAnalysis(nullptr, nullptr) {}

cEnvParamAnalysis::cEnvParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb)
    : pst_m_Log(m_SleLog), pst_m_Db(m_SleDb) {}

cEnvParamAnalysis::~cEnvParamAnalysis() = default;

// Without a log the calls below do nothing but their work.
#define ENV_LOG(level, ...)                                            \
    do {                                                               \
        if (pst_m_Log != nullptr) pst_m_Log->level(0, 0, __VA_ARGS__); \
    } while (0)

int cEnvParamAnalysis::ParseEnvParam() {
    // Clearing first means a failed or empty load leaves only the defaults; a value set earlier is
    // dropped.
    Clear();
    char szSql[128];
    snprintf(szSql, sizeof szSql, "select * from %s order by ParamId; ", kEnvTable);
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szErr[256] = {0};
    // Without a database the result is -1, which takes the error path below.
    const int iRc = pst_m_Db != nullptr ? pst_m_Db->GetTable(szSql, &ppResult, &iRow, &iColumn, szErr) : -1;
    // A table with rows but fewer than two columns would make the id and value indexing below read
    // past each row, so it is treated as unreadable.
    if (iRc != 0 || (iRow > 0 && iColumn < 2)) {
        ENV_LOG(LogError, "[%s][%d]\t[参数解析] 获取Env参数数据库错误。 ", __FILE__, __LINE__);
        ENV_LOG(LogError, "[%s][%d]SQL=[%s] 结果=[%d] 列数=[%d] 错误描述=[%s]", __FILE__, __LINE__, szSql,
                iRc, iColumn, pst_m_Db != nullptr ? szErr : "no database");
        if (pst_m_Db != nullptr) pst_m_Db->FreeTable(ppResult);
        SetDefaultEnvParamValue();
        PrintParamCurrentValue();
        return -4;
    }
    // Reaching this point means iRc was 0, which needs a database, so pst_m_Db is not null here.
    if (iRow == 0) {
        pst_m_Db->FreeTable(ppResult);
        SetDefaultEnvParamValue();
        PrintParamCurrentValue();
        return 0;
    }
    std::map<unsigned int, _SLE_ENV_PARA_> mapLoaded;
    // The first iColumn cells of the result are column names, so data row r starts at r * iColumn;
    // with three columns, row 1 is cells 3, 4 and 5, taken as ParamId, ParamValue and Disc.
    for (int r = 1; r <= iRow; ++r) {
        const char* pszId = ppResult[r * iColumn];
        const char* pszValue = ppResult[r * iColumn + 1];
        const char* pszDisc = iColumn > 2 ? ppResult[r * iColumn + 2] : nullptr;
        // A row without an id is skipped rather than read as id 0.
        if (pszId == nullptr) {
            ENV_LOG(LogWarn, "[%s][%s][%d]row [%d] without ParamId skipped", __FILE__, __FUNCTION__, __LINE__,
                    r);
            continue;
        }
        _SLE_ENV_PARA_ st;
        st.uiParaId = static_cast<unsigned int>(config::SignedDecimal(pszId));
        // Through SignedDecimal and the cast, "-1" becomes 0xFFFFFFFF, while "x" and a missing
        // value become 0.
        st.uiParaValue = static_cast<unsigned int>(config::SignedDecimal(pszValue));
        ENV_LOG(LogDebug, "[%s][%s][%d]ParamId [%u] Value [%d] Disc [%s]", __FILE__, __FUNCTION__, __LINE__,
                st.uiParaId, static_cast<int>(st.uiParaValue), pszDisc != nullptr ? pszDisc : "");
        // The first row seen for an id is kept, and later ones are only logged.
        if (mapLoaded.count(st.uiParaId) != 0) {
            ENV_LOG(LogWarn, "[%s][%s][%d]mapEnvParamList has contains the key [%d]", __FILE__, __FUNCTION__,
                    __LINE__, static_cast<int>(st.uiParaId));
            continue;
        }
        mapLoaded[st.uiParaId] = st;
    }
    pst_m_Db->FreeTable(ppResult);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The new map is built without the lock and swapped in, so a reader sees the whole old or
        // the whole new set, and ids no longer in the table disappear.
        mapEnvParamList.swap(mapLoaded);
    }
    PrintParamCurrentValue();
    return 0;
}

void cEnvParamAnalysis::SetDefaultEnvParamValue() {
    int iFailed = 0;
    for (const _SLE_ENV_PARA_& st : kEnvDefaults)
        if (SetEnvParam(st.uiParaId, st.uiParaValue) != 0) ++iFailed;
    if (iFailed > 0) ENV_LOG(LogError, "[%s][%s][%d]:加载参数默认值失败:", __FILE__, __FUNCTION__, __LINE__);
}

int cEnvParamAnalysis::SetEnvParam(unsigned int uiParamId, unsigned int uiValue) {
    // The map is updated whatever the table write returns.
    UpdateParamValueToMapList(uiParamId, uiValue);
    return UpdateEnvParamToDB(uiParamId, uiValue);
}

int cEnvParamAnalysis::UpdateParamValueToMapList(unsigned int uiParamId, unsigned int uiValue) {
    bool bAdded = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = mapEnvParamList.find(uiParamId);
        if (it != mapEnvParamList.end()) {
            it->second.uiParaValue = uiValue;
        } else {
            mapEnvParamList[uiParamId] = _SLE_ENV_PARA_{uiParamId, uiValue};
            bAdded = true;
        }
    }
    // The line is written after the lock is released.
    if (bAdded)
        ENV_LOG(LogError, "[%s][%s][%d]mapEnvParamList not contains the key [%d], Then add to memory ",
                __FILE__, __FUNCTION__, __LINE__, static_cast<int>(uiParamId));
    return 0;
}

int cEnvParamAnalysis::UpdateEnvParamToDB(unsigned int uiParamId, unsigned int uiValue) {
    const int iId = static_cast<int>(uiParamId);
    char szSql[256];
    // The lookup only decides between update and insert: its result is freed at once, and only
    // iRow is used.
    snprintf(szSql, sizeof szSql, "select * from %s where ParamId = %d; ", kEnvTable, iId);
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szErr[256] = {0};
    const int iRc = pst_m_Db != nullptr ? pst_m_Db->GetTable(szSql, &ppResult, &iRow, &iColumn, szErr) : -1;
    if (pst_m_Db != nullptr) pst_m_Db->FreeTable(ppResult);
    if (iRc != 0) {
        ENV_LOG(LogError, "[%s].[%s]()-[%d] 获取Env 参数数据库错误", "cEnvParamAnalysis", __FUNCTION__,
                __LINE__);
        return -4;
    }
    char szValue[16];
    // The value is formatted as signed, so 0xFFFFFFFF is stored as "-1", which the load reads back
    // to the same unsigned value.
    snprintf(szValue, sizeof szValue, "%d", static_cast<int>(uiValue));
    // An update changes only ParamValue and keeps the row's Disc.
    if (iRow > 0)
        snprintf(szSql, sizeof szSql, "update [%s] set ParamValue = '%s' where ParamId = %d; ", kEnvTable,
                 szValue, iId);
    else
        snprintf(szSql, sizeof szSql, kEnvInsert, iId, szValue);
    memset(szErr, 0, sizeof szErr);
    // iRc was 0, so a database is present here.
    const int iWrite = pst_m_Db->Execute(szSql, szErr);
    if (iWrite != 0)
        ENV_LOG(LogError, "[%s][%s][%d][参数解析]更新[%s]表失败，错误描述为:%s", __FILE__, __FUNCTION__,
                __LINE__, kEnvTable, szErr);
    // The database's own code is returned, for example 19 when a trigger aborts the update.
    return iWrite;
}

int cEnvParamAnalysis::PrintParamCurrentValue() {
    std::vector<_SLE_ENV_PARA_> entries;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The entries are copied under the lock so the logging runs without holding it.
        for (const auto& kv : mapEnvParamList) entries.push_back(kv.second);
    }
    ENV_LOG(LogDebug, "[%s][%s][%d]mapEnvParamList items [%d]", __FILE__, __FUNCTION__, __LINE__,
            static_cast<int>(entries.size()));
    for (const _SLE_ENV_PARA_& st : entries)
        ENV_LOG(LogDebug, "[%s][%s][%d]ParamId [%u] Value [%d]", __FILE__, __FUNCTION__, __LINE__,
                st.uiParaId, static_cast<int>(st.uiParaValue));
    return 0;
}

int cEnvParamAnalysis::GetEnvParamValue(unsigned int uiParamId, unsigned int* uiValue) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = mapEnvParamList.find(uiParamId);
        // A null uiValue is treated like an absent id: -1 is returned and the error line is
        // logged.
        if (it != mapEnvParamList.end() && uiValue != nullptr) {
            *uiValue = it->second.uiParaValue;
            return 0;
        }
    }
    ENV_LOG(LogError, "[%s][%s][%d]mapEnvParamList not contains the key [%d]", __FILE__, __FUNCTION__,
            __LINE__, static_cast<int>(uiParamId));
    return -1;
}

void cEnvParamAnalysis::SetEnvParamValue(unsigned int uiId, unsigned int uiValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // This touches the map only, with no table write and no log line.
    mapEnvParamList[uiId] = _SLE_ENV_PARA_{uiId, uiValue};
}

void cEnvParamAnalysis::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    mapEnvParamList.clear();
}
