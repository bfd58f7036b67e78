/*
 * Holds standard operating parameters read from the Param_Standard table and the three
 * operating-day times read from OperatringDay.ini. ParseStanderParam builds a new map outside any
 * lock and swaps it in under m_hMutex, so readers see either the old table or the whole new one.
 * GetStanderParamValue serves the three time ids from the ini values. It resolves every other id
 * to its run value, or to the default when the run value falls outside the row's minimum and
 * maximum. The ini file is loaded under its own mutex on the first time read or by
 * LoadOperDayIniFile, and ParseOperDayLine decodes each of its lines into minutes.
 */
#include "StanderParamAnalysis.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ConfigText.h"
#include "LogOper.h"
#include "Platform.h"
#include "PubSleDb.h"


namespace {

const char* const kOperDayIni = "/data/Afc/Config/OperatringDay.ini";

// The nine columns in the entry's order; a NULL cell reads as the text given here.
const char* const kStandardSelect =
    "select ifnull(ParamId, '0000'), ifnull(ParamType, '0'), ifnull(ParamSubType, '0'), "
    "ifnull(DefaultValue, '0'), ifnull(RunValue, '0'), ifnull(ParamMinValue, '0000'), "
    "ifnull(ParamMaxValue, '0000'), ifnull(UpdateFlag, '0'), ifnull(ParamDesc, '0') from Param_Standard;";
const int kStandardColumns = 9;

// Minutes since midnight, kept whenever the ini file is missing or lacks the key.
const unsigned int kDefaultStartTime = 270;   // 04:30
const unsigned int kDefaultEndTime = 1380;    // 23:00
const unsigned int kDefaultSwitchTime = 180;  // 03:00

// A prefix test within the part of the line before '=', so a name such as "StartTimeX" also counts
// as StartTime.
bool BeginsWith(const char* pLine, size_t nBody, const char* pszName) {
    const size_t n = strlen(pszName);
    return nBody >= n && memcmp(pLine, pszName, n) == 0;
}

}  // namespace

// The value is HHMMSS: up to 6 digits after trailing blanks and tabs are trimmed. Dividing by 100
// drops the seconds, and the rest is read as HHMM. For example, "043000" becomes 430, then 4*60+30
// = 270. "2300" becomes 23, read as 23 minutes. The time is judged before the name, so any line
// with a non-numeric value, whatever its name, returns OPERDAY_LINE_BAD_TIME. The minutes are
// stored even then, so the caller can log -1 or the out-of-range number.
OPERDAY_LINE_RESULT ParseOperDayLine(const char* pLine, size_t nLen, int* piMinutes) {
    if (pLine == nullptr) return OPERDAY_LINE_NO_EQUALS;
    config::CONFIG_LINE line;
    const config::CONFIG_LINE_SPLIT emSplit = config::SplitConfigLine(pLine, nLen, line);
    if (emSplit == config::CONFIG_LINE_SPLIT_TOO_LONG) return OPERDAY_LINE_TOO_LONG;
    if (emSplit == config::CONFIG_LINE_SPLIT_NO_EQUALS) return OPERDAY_LINE_NO_EQUALS;
    size_t nValue = line.nValue;
    while (nValue > 0 && (line.pValue[nValue - 1] == ' ' || line.pValue[nValue - 1] == '\t')) --nValue;
    int iMinutes = -1;
    if (nValue >= 1 && nValue <= 6 &&
        std::all_of(line.pValue, line.pValue + nValue, [](char c) { return c >= '0' && c <= '9'; })) {
        int iTime = 0;  // at most 999999
        for (size_t i = 0; i < nValue; ++i) iTime = iTime * 10 + (line.pValue[i] - '0');
        const int iHourMinute = iTime / 100;
        iMinutes = iHourMinute / 100 * 60 + iHourMinute % 100;
    }
    if (piMinutes != nullptr) *piMinutes = iMinutes;
    if (iMinutes < 0 || iMinutes > OPERDAY_MINUTES_MAX) return OPERDAY_LINE_BAD_TIME;
    if (BeginsWith(pLine, line.nBody, "StartTime")) return OPERDAY_LINE_START_TIME;
    if (BeginsWith(pLine, line.nBody, "EndTime")) return OPERDAY_LINE_END_TIME;
    if (BeginsWith(pLine, line.nBody, "SwitchTime")) return OPERDAY_LINE_SWITCH_TIME;
    return OPERDAY_LINE_OTHER;
}

// The delegated constructor leaves the log and database null. With no database, ParseStanderParam
// fails with -1, while time reads still work from the ini file or the defaults.
cStanderParamAnalysis::cStanderParamAnalysis() : cStanderParamAnalysis(nullptr, nullptr) {}

cStanderParamAnalysis::cStanderParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb)
    : m_SleParamLog(m_SleLog),
      m_SleParamDb(m_SleDb),
      m_OperDayIni_StartTime(kDefaultStartTime),
      m_OperDayIni_EndTime(kDefaultEndTime),
      m_OperDayIni_SwitchTime(kDefaultSwitchTime),
      m_bOperDayLoaded(false) {}

cStanderParamAnalysis::~cStanderParamAnalysis() = default;

// Without a log the calls below do nothing but their work.
#define STD_LOG(level, ...)                                                    \
    do {                                                                       \
        if (m_SleParamLog != nullptr) m_SleParamLog->level(0, 0, __VA_ARGS__); \
    } while (0)

// Nothing about the device type is used. On any failure the map keeps what it held, and a
// successful reload replaces it whole.
int cStanderParamAnalysis::ParseStanderParam(int /*iDeviceType*/) {
    STD_LOG(LogInfo, "[%s] [%d]同步标准运营参数开始", __FILE__, __LINE__);
    STD_LOG(LogDebug, "[%s] [%d]同步标准运营参数SQL=%s", __FILE__, __LINE__, kStandardSelect);
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    char szErr[256] = {0};
    const int iRc = m_SleParamDb != nullptr
                        ? m_SleParamDb->GetTable(kStandardSelect, &ppResult, &iRow, &iColumn, szErr)
                        : -1;
    // The column count matters only when rows came back. With none, the next branch keeps the old
    // map anyway.
    if (iRc != 0 || (iRow > 0 && iColumn != kStandardColumns)) {
        STD_LOG(LogError, "[%s] [%d]从Param_Standard获取的数据[%d]条", __FILE__, __LINE__, iRow);
        STD_LOG(LogError, "[%s] [%d]Param_Standard 结果=[%d] 错误描述=[%s]", __FILE__, __LINE__, iRc,
                m_SleParamDb != nullptr ? szErr : "no database");
        if (m_SleParamDb != nullptr) m_SleParamDb->FreeTable(ppResult);
        return -1;
    }
    STD_LOG(LogDebug, "[%s] [%d]从Param_Standard获取的数据[%d]条", __FILE__, __LINE__, iRow);
    // An iRc of 0 can only come from a real database, so m_SleParamDb is non-null on this path.
    if (iRow <= 1) {
        // One row is not a table: what was loaded stays.
        m_SleParamDb->FreeTable(ppResult);
        return 0;
    }
    std::map<unsigned int, _SLE_STANDER_PARA_> mapLoaded;
    // Row 0 is skipped, and data row r starts at cell r*iColumn, which the column check above
    // keeps at 9.
    for (int r = 1; r <= iRow; ++r) {
        char** ppCell = ppResult + r * iColumn;
        _SLE_STANDER_PARA_ st;
        memset(&st, 0, sizeof st);
        st.uiParaId = static_cast<unsigned int>(config::SignedDecimal(ppCell[0]));
        st.uiParaType = static_cast<unsigned int>(config::SignedDecimal(ppCell[1]));
        st.uiParamSubType = static_cast<unsigned int>(config::SignedDecimal(ppCell[2]));
        st.UpdateFlag = static_cast<unsigned int>(config::SignedDecimal(ppCell[7]));
        struct {
            char* pszField;
            size_t nSize;
            const char* pszCell;
            const char* pszColumn;
        } texts[] = {
            {st.szDefaultValue, sizeof st.szDefaultValue, ppCell[3], "DefaultValue"},
            {st.szParaValue, sizeof st.szParaValue, ppCell[4], "RunValue"},
            {st.szRunMinValue, sizeof st.szRunMinValue, ppCell[5], "ParamMinValue"},
            {st.szRunMaxValue, sizeof st.szRunMaxValue, ppCell[6], "ParamMaxValue"},
            {st.szParaContext, sizeof st.szParaContext, ppCell[8], "ParamDesc"},
        };
        // A cell too long for its field is kept cut and only warned about, unlike the spec parser,
        // which refuses long values.
        for (const auto& t : texts)
            if (!config::CopyTerminated(t.pszField, t.nSize, t.pszCell != nullptr ? t.pszCell : ""))
                STD_LOG(LogWarn, "[%s] [%d]Param_Standard ParamId [%d] %s longer than %d characters, cut",
                        __FILE__, __LINE__, static_cast<int>(st.uiParaId), t.pszColumn,
                        static_cast<int>(t.nSize - 1));
        // The first row wins for a repeated ParamId, and later rows with it are dropped with a
        // warning.
        if (mapLoaded.count(st.uiParaId) != 0) {
            STD_LOG(LogWarn, "[%s] [%d]Param_Standard ParamId [%d] appears again, row dropped", __FILE__,
                    __LINE__, static_cast<int>(st.uiParaId));
            continue;
        }
        mapLoaded[st.uiParaId] = st;
    }
    m_SleParamDb->FreeTable(ppResult);
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        // The swap keeps the time under the lock short. The old table is destroyed with mapLoaded
        // after the lock is released.
        m_StandardParamList.swap(mapLoaded);
    }
    return 0;
}

// The row is copied under the lock and decoded outside it, so a reload that runs meanwhile cannot
// change the struct being read.
int cStanderParamAnalysis::GetStanderParamValue(unsigned int uiParamId, unsigned int* uiValue) {
    if (uiValue == nullptr) return -1;
    if (uiParamId == SYSTEM_RUN_BEGIN_TIME || uiParamId == SYSTEM_RUN_END_TIME ||
        uiParamId == SYSTEM_RUN_TRANSFORM_TIME) {
        *uiValue = OperDayMinutes(uiParamId);
        return 0;
    }
    _SLE_STANDER_PARA_ st;
    bool bFound = false;
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        auto it = m_StandardParamList.find(uiParamId);
        if (it != m_StandardParamList.end()) {
            st = it->second;
            bFound = true;
        }
    }
    if (!bFound) {
        STD_LOG(LogError, "[%s] [%d] GetStanderParamValue Error Paramid = [%d] ", __FILE__, __LINE__,
                static_cast<int>(uiParamId));
        return -1;
    }
    return HandleStanderParam(st, uiValue);
}

// Example: min 0, max 100, default 30. A run value of 150 yields 30, while 50 yields 50. A
// negative result wraps when cast to unsigned. Always returns 0.
int cStanderParamAnalysis::HandleStanderParam(_SLE_STANDER_PARA_ stStanderParam, unsigned int* uiValue) {
    const int iMin = config::SignedDecimal(stStanderParam.szRunMinValue);
    const int iMax = config::SignedDecimal(stStanderParam.szRunMaxValue);
    const int iDefault = config::SignedDecimal(stStanderParam.szDefaultValue);
    const int iRun = config::SignedDecimal(stStanderParam.szParaValue);
    const int iValue = (iRun > iMax || iRun < iMin) ? iDefault : iRun;
    if (uiValue != nullptr) *uiValue = static_cast<unsigned int>(iValue);
    return 0;
}

// The first time read loads the ini file once. Any id other than begin or end returns the switch
// time.
unsigned int cStanderParamAnalysis::OperDayMinutes(unsigned int uiParamId) {
    std::lock_guard<std::mutex> lock(m_hOperDayMutex);
    // The flag is set even when the open fails, so later reads keep the defaults instead of
    // retrying the file each time.
    if (!m_bOperDayLoaded) LoadOperDayIniFileLocked();
    if (uiParamId == SYSTEM_RUN_BEGIN_TIME) return m_OperDayIni_StartTime;
    if (uiParamId == SYSTEM_RUN_END_TIME) return m_OperDayIni_EndTime;
    return m_OperDayIni_SwitchTime;
}

int cStanderParamAnalysis::LoadOperDayIniFile() {
    std::lock_guard<std::mutex> lock(m_hOperDayMutex);
    return LoadOperDayIniFileLocked();
}

// The caller must hold m_hOperDayMutex. Resetting to the defaults first means a reload without a
// key falls back to the default rather than to the previous file's value.
int cStanderParamAnalysis::LoadOperDayIniFileLocked() {
    m_OperDayIni_StartTime = kDefaultStartTime;
    m_OperDayIni_EndTime = kDefaultEndTime;
    m_OperDayIni_SwitchTime = kDefaultSwitchTime;
    m_bOperDayLoaded = true;
    STD_LOG(LogDebug, "[%s][%d] Open [/Afc/Config/OperatringDay.ini] .", __FILE__, __LINE__);
    // The "e" in the mode is the glibc close-on-exec flag.
    FILE* fp = fopen(platform::DataPath(kOperDayIni).c_str(), "re");
    if (fp == nullptr) {
        STD_LOG(LogError, "[%s][%d] Open [/Afc/Config/OperatringDay.ini] Failed, errno=%d.", __FILE__,
                __LINE__, errno);
        return -1;
    }
    char* pLine = nullptr;
    size_t nCap = 0;
    ssize_t nRead;
    int iLineNo = 0;
    // getline grows one buffer across lines, freed after the loop. A key given twice takes its
    // last line's value.
    while ((nRead = getline(&pLine, &nCap, fp)) != -1) {
        ++iLineNo;
        int iMinutes = 0;
        const OPERDAY_LINE_RESULT emResult = ParseOperDayLine(pLine, static_cast<size_t>(nRead), &iMinutes);
        // The line as logged: without its line end.
        config::CONFIG_LINE line;
        // Split again only to find where the body ends, so the logged line excludes its line end
        // and is capped at CONFIG_LINE_MAX.
        config::SplitConfigLine(pLine, static_cast<size_t>(nRead), line);
        const int iShown = static_cast<int>(std::min(line.nBody, config::CONFIG_LINE_MAX));
        switch (emResult) {
            case OPERDAY_LINE_TOO_LONG:
                STD_LOG(LogError,
                        "[%s][%d] Line %d in [/Afc/Config/OperatringDay.ini] is longer than %d characters.",
                        __FILE__, __LINE__, iLineNo, static_cast<int>(config::CONFIG_LINE_MAX));
                break;
            case OPERDAY_LINE_NO_EQUALS:
                STD_LOG(LogError, "[%s][%d] Wrong Line in [/Afc/Config/OperatringDay.ini], line=[%.*s].",
                        __FILE__, __LINE__, iShown, pLine);
                break;
            case OPERDAY_LINE_BAD_TIME:
                // clang-format off
                STD_LOG(LogError, "[%s][%d] Time Format Error[%d], Wrong Line in [/Afc/Config/OperatringDay.ini], line=[%.*s].",
                        __FILE__, __LINE__, iMinutes, iShown, pLine);
                // clang-format on
                break;
            case OPERDAY_LINE_START_TIME:
                m_OperDayIni_StartTime = static_cast<unsigned int>(iMinutes);
                STD_LOG(LogDebug,
                        "[%s][%d] m_OperDayIni_StartTime = [%d] in [/Afc/Config/OperatringDay.ini].",
                        __FILE__, __LINE__, iMinutes);
                break;
            case OPERDAY_LINE_END_TIME:
                m_OperDayIni_EndTime = static_cast<unsigned int>(iMinutes);
                STD_LOG(LogDebug, "[%s][%d] m_OperDayIni_EndTime = [%d] in [/Afc/Config/OperatringDay.ini].",
                        __FILE__, __LINE__, iMinutes);
                break;
            case OPERDAY_LINE_SWITCH_TIME:
                m_OperDayIni_SwitchTime = static_cast<unsigned int>(iMinutes);
                STD_LOG(LogDebug,
                        "[%s][%d] m_OperDayIni_SwitchTime = [%d] in [/Afc/Config/OperatringDay.ini].",
                        __FILE__, __LINE__, iMinutes);
                break;
            case OPERDAY_LINE_OTHER:
                break;
        }
    }
    free(pLine);
    fclose(fp);
    return 0;
}

// Setting default, minimum and maximum equal to the run value makes HandleStanderParam return
// exactly uiValue.
void cStanderParamAnalysis::SetStanderParamValue(unsigned int uiId, unsigned int uiValue) {
    _SLE_STANDER_PARA_ st;
    memset(&st, 0, sizeof st);
    st.uiParaId = uiId;
    snprintf(st.szParaValue, sizeof st.szParaValue, "%d", static_cast<int>(uiValue));
    memcpy(st.szDefaultValue, st.szParaValue, sizeof st.szDefaultValue);
    memcpy(st.szRunMinValue, st.szParaValue, sizeof st.szRunMinValue);
    memcpy(st.szRunMaxValue, st.szParaValue, sizeof st.szRunMaxValue);
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_StandardParamList[uiId] = st;
}

// Only the database table is emptied. Ini times and their loaded flag stay as they are.
void cStanderParamAnalysis::Clear() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    m_StandardParamList.clear();
}
