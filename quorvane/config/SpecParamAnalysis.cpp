/*
 * Builds the device's spec parameter table. ParseSpecParam empties the map, reads 27 elements
 * under /SleCdSpec from the spec XML, overlays name=value lines from SysRuntime.cfg, and then logs
 * every entry. Entries are keyed by parameter id in mapSpecParamList, which is guarded by m_Mutex;
 * the getters and SetSpecParamValue take the same lock. XML values fill only keys not yet present.
 * A runtime line replaces the value of an existing key and keeps its node name, while a new key is
 * added under the node "Auto Add to DB". Failures from both readers add to m_iErrorFlag, and
 * FTP_PWD values are masked wherever a value is logged.
 */
#include "SpecParamAnalysis.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ConfigText.h"
#include "LogOper.h"
#include "Platform.h"
#include "PubXml.h"


// Maps the names accepted in SysRuntime.cfg to parameter ids; the entry with an empty name ends
// the search in GetRuntimeParamIdByName. Matching uses strcmp and is case-sensitive, so
// WebServiceServerGZ here is not the XML element WebServiceServerGz. WebServiceServerDM and
// HttpsFlagDM come from no XML element, so they enter the map only through the auto-add path.
const SYS_RUNTIME_CFG_NAME_ID SYS_RUNTIME_CFG_NAME_ID_MAP[] = {
    {"FtpIp", FTP_IP},
    {"FtpUser", FTP_USER},
    {"FtpPwd", FTP_PWD},
    {"CityCode", EM_SPEC_PARAM_KEY_CITY_CODE},
    {"WebServiceServer", EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER},
    {"ServiceConnectTimeOut", EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT},
    {"ServiceSendTimeOut", EM_SPEC_PARAM_KEY_SEND_MSG_TIMEOUT},
    {"ServiceReceiveTimeOut", EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT},
    {"WebServiceServerGZ", EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ},
    {"WebServiceServerDM", EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_DM},
    {"HttpsFlagDM", EM_SPEC_PARAM_KEY_HTTPS_FLAG_DM},
    {"", 0},
};

namespace {

// Passed through platform::DataPath before opening, so the actual location depends on the
// platform's data root.
const char* const kRuntimeCfg = "/data/Afc/Run/SysRuntime.cfg";
const char* const kAutoAdd = "Auto Add to DB";
// Shown in log lines in place of FTP_PWD values and of values under unknown names.
const char* const kMasked = "******";

// The elements of SleSpec.xml in the order they are read.
struct SpecElement {
    const char* pszElement;
    unsigned int uiId;
};
// ParseSpecParamFromXml reads these in order; if two elements carried the same id, the earlier one
// would be kept.
const SpecElement kSpecElements[] = {
    {"DeviceCode", DEVICE_CODE},
    {"StationCode", STATION_CODE},
    {"LineCode", LINE_CODE},
    {"ScIp", SC_IP},
    {"SleIp", SLE_IP},
    {"CommPort", COMM_PORT},
    {"IsTestMode", IS_TEST_MODE},
    {"DeviceGroupCode", DEVICE_GROUP_CODE},
    {"FtpIp", FTP_IP},
    {"FtpUser", FTP_USER},
    {"FtpPwd", FTP_PWD},
    {"TimeSourceIp", TIME_SOURCE_IP},
    {"TimeSourcePort", TIME_SOURCE_PORT},
    {"AgPhysicalType", AG_PHYSICAL_TYPE},
    {"AgTypeSetup", AG_TYPE_SETUP},
    {"AgBodyCheck", AG_BODY_CHECK},
    {"AgGateMode", AG_GATE_MODE},
    {"SleDeviceType", DEVICE_TYPE},
    {"DeviceSubType", DEVICE_SUB_TYPE},
    {"ScDeviceCode", SC_DEVICE_CODE},
    {"LocalDeviceType", EM_SPEC_PARAM_KEY_LOCAL_DEVICE_TYPE},
    {"CityCode", EM_SPEC_PARAM_KEY_CITY_CODE},
    {"WebServiceServer", EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER},
    {"ServiceConnectTimeOut", EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT},
    {"ServiceSendTimeOut", EM_SPEC_PARAM_KEY_SEND_MSG_TIMEOUT},
    {"ServiceReceiveTimeOut", EM_SPEC_PARAM_KEY_RECEIVE_MSG_TIMEOUT},
    {"WebServiceServerGz", EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER_GZ},
};
// Adding or removing an element requires updating this count.
static_assert(sizeof(kSpecElements) / sizeof(kSpecElements[0]) == 27, "27 elements of SleSpec.xml");

// What a log line may show of a value.
const char* Shown(unsigned int uiParamId, const char* pszValue) { return uiParamId == FTP_PWD ? kMasked : pszValue; }

using config::CopyTerminated;

// The struct is zeroed first, so the bytes after each copied text are zero; both texts are copied
// with CopyTerminated, bounded by their field sizes.
_SLE_SPEC_PARA_ MakeEntry(unsigned int uiParamId, const char* pszValue, const char* pszNode) {
    _SLE_SPEC_PARA_ st;
    memset(&st, 0, sizeof st);
    st.uiParaId = uiParamId;
    CopyTerminated(st.szParaValue, sizeof st.szParaValue, pszValue);
    CopyTerminated(st.xmlNodeName, sizeof st.xmlNodeName, pszNode);
    return st;
}

}  // namespace

// Ties the runtime line limit to the limit enforced by SplitConfigLine, so RUNTIME_LINE_TOO_LONG
// matches the split result.
static_assert(RUNTIME_LINE_MAX == config::CONFIG_LINE_MAX, "SysRuntime.cfg lines have the common limit");

// Splits one line and classifies it. name and value are assigned only for RUNTIME_LINE_ENTRY, so
// after any other result they still hold the previous entry's text.
RUNTIME_LINE_RESULT ParseRuntimeCfgLine(const char* pLine, size_t nLen, std::string& name, std::string& value) {
    if (pLine == nullptr) return RUNTIME_LINE_SKIPPED;
    config::CONFIG_LINE line;
    const config::CONFIG_LINE_SPLIT emSplit = config::SplitConfigLine(pLine, nLen, line);
    if (emSplit == config::CONFIG_LINE_SPLIT_TOO_LONG) return RUNTIME_LINE_TOO_LONG;
    // Skips lines of two characters or fewer; '#' marks a comment only as the very first byte of
    // the raw line.
    if (line.nText <= 2 || pLine[0] == '#') return RUNTIME_LINE_SKIPPED;
    // A line without '=' or with an empty name is skipped rather than refused.
    if (emSplit == config::CONFIG_LINE_SPLIT_NO_EQUALS || line.nName == 0) return RUNTIME_LINE_SKIPPED;
    if (line.nName > RUNTIME_NAME_MAX) return RUNTIME_LINE_NAME_TOO_LONG;
    // The value is its first word.
    size_t nWord = 0;
    // Stops at the first CR, LF, space or tab, so "CityCode=1234 old" yields the value "1234".
    while (nWord < line.nValue && line.pValue[nWord] != '\r' && line.pValue[nWord] != '\n' &&
           line.pValue[nWord] != ' ' && line.pValue[nWord] != '\t')
        ++nWord;
    // The limit applies only to the first word; later words are dropped without an error.
    if (nWord > SPEC_VALUE_MAX) return RUNTIME_LINE_VALUE_TOO_LONG;
    name.assign(line.pName, line.nName);
    value.assign(line.pValue, nWord);
    return RUNTIME_LINE_ENTRY;
}

// Delegates with no log and no database, so SPEC_LOG writes nothing.
cSpecParamAnalysis::cSpecParamAnalysis() : cSpecParamAnalysis(nullptr, nullptr) {}

cSpecParamAnalysis::cSpecParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb)
    : pst_m_Log(m_SleLog), pst_m_Db(m_SleDb), m_iErrorFlag(0) {}

cSpecParamAnalysis::~cSpecParamAnalysis() = default;

// Without a log the calls below do nothing but their work.
#define SPEC_LOG(level, ...)                                   \
    do {                                                       \
        if (pst_m_Log != nullptr) pst_m_Log->level(0, 0, __VA_ARGS__); \
    } while (0)

// Order matters: clearing first means no earlier load survives, the XML fills the map, and the
// runtime file runs last so its values win. The return reflects the XML only: -2 when the file
// could not be loaded, otherwise 0, even if the runtime file failed or elements were missing.
int cSpecParamAnalysis::ParseSpecParam(const char* pszFileName) {
    Clear();
    const int iRet = ParseSpecParamFromXml(pszFileName);
    ParseRuntimeConfig();
    PrintParamCurrentValue();
    return iRet;
}

// Returns -2 for a null path, a load failure or a file that is not well-formed, leaving the map
// untouched; otherwise returns 0 however much m_iErrorFlag grew.
int cSpecParamAnalysis::ParseSpecParamFromXml(const char* pszFileName) {
    CPubXml pubXml;
    // A file that is not well-formed would give half its values: it counts as not loaded.
    if (pszFileName == nullptr || !pubXml.LoadXmlFile(pszFileName, "utf8") || !pubXml.IsWellFormed()) {
        SPEC_LOG(LogError, "[%s][%d]pubXml.LoadXmlFile() %s failed,get Default param！", __FILE__, __LINE__,
                 pszFileName ? pszFileName : "(null)");
        return -2;
    }
    // A failed element only adds to m_iErrorFlag; the remaining elements are still read.
    for (const SpecElement& e : kSpecElements) SynParamValueFromXmlToDbAndMap(&pubXml, e.pszElement, e.uiId);
    pubXml.FreeXmlPathContext();
    // Clear does not reset m_iErrorFlag, so the count logged here also includes failures from
    // earlier loads.
    if (m_iErrorFlag > 0)
        SPEC_LOG(LogError, "[%s][%s][%d]XML加载参数失败，程序调用默认值：错误 个数 %d", __FILE__, __FUNCTION__, __LINE__,
                 m_iErrorFlag);
    return 0;
}

// Reads /SleCdSpec/<element> and stores its text under paramId. A missing node, a failed read or a
// too long value adds to m_iErrorFlag and leaves the key absent. A key already present keeps its
// entry and only triggers a warning.
void cSpecParamAnalysis::SynParamValueFromXmlToDbAndMap(CPubXml* pubXml, const char* pstNodeName, unsigned int paramId) {
    if (pubXml == nullptr || pstNodeName == nullptr) return;
    char szPath[128];
    snprintf(szPath, sizeof szPath, "/SleCdSpec/%s", pstNodeName);
    // Room for more than a value may hold, so that a longer text is seen and refused, never cut.
    char szValue[SPEC_VALUE_MAX * 2 + 2];
    memset(szValue, 0, sizeof szValue);
    if (!pubXml->GetNodeSetByPath(szPath)) {
        SPEC_LOG(LogError, "[%s][%s][%d]the Node [%s] Get value from Xml failed, Get Default param", __FILE__,
                 __FUNCTION__, __LINE__, szPath);
        ++m_iErrorFlag;
        return;
    }
    if (!pubXml->GetValue(szValue, sizeof szValue)) {
        SPEC_LOG(LogError, "[%s][%s][%d]the Node [%s] Get value from Xml failed, Get Default param", __FILE__,
                 __FUNCTION__, __LINE__, pstNodeName);
        ++m_iErrorFlag;
        return;
    }
    if (strlen(szValue) > SPEC_VALUE_MAX) {
        SPEC_LOG(LogError, "[%s][%s][%d]the Node [%s] value is longer than %d characters, refused", __FILE__,
                 __FUNCTION__, __LINE__, pstNodeName, static_cast<int>(SPEC_VALUE_MAX));
        ++m_iErrorFlag;
        return;
    }
    // The lock is taken only after the XML has been read, so it covers just the map check and
    // insert.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (mapSpecParamList.count(static_cast<int>(paramId)) != 0) {
        SPEC_LOG(LogWarn, "%s.%s()-[%d]mapSpecParamList has contains the key [%d]", "cSpecParamAnalysis",
                 __FUNCTION__, __LINE__, paramId);
        return;
    }
    mapSpecParamList[static_cast<int>(paramId)] = MakeEntry(paramId, szValue, pstNodeName);
}

void cSpecParamAnalysis::ParseRuntimeConfig() {
    const std::string path = platform::DataPath(kRuntimeCfg);
    // "re" opens the file with close-on-exec on glibc. A missing file leaves the XML values as
    // they are and does not add to m_iErrorFlag.
    FILE* fp = fopen(path.c_str(), "re");
    if (fp == nullptr) {
        // errno is saved before logging, because the log call may change it.
        const int iErr = errno;
        SPEC_LOG(LogError, "%s.%s()[%d] Open /data/Afc/Run/SysRuntime.cfg File Error [%d][%s].", "cSpecParamAnalysis",
                 __FUNCTION__, __LINE__, iErr, strerror(iErr));
        return;
    }
    char* pLine = nullptr;
    size_t nCap = 0;
    ssize_t nRead;
    int iLineNo = 0;
    std::string name, value;
    // getline grows pLine as needed and reuses it for every line; it is freed once, after the
    // loop.
    while ((nRead = getline(&pLine, &nCap, fp)) != -1) {
        // Counted before any skip, so the logged number is the line's position in the file.
        ++iLineNo;
        const RUNTIME_LINE_RESULT emResult = ParseRuntimeCfgLine(pLine, static_cast<size_t>(nRead), name, value);
        if (emResult == RUNTIME_LINE_SKIPPED) continue;
        if (emResult != RUNTIME_LINE_ENTRY) {
            SPEC_LOG(LogError, "%s.%s()[%d] /Afc/Run/SysRuntime.cfg File: line %d refused (%s)", "cSpecParamAnalysis",
                     __FUNCTION__, __LINE__, iLineNo,
                     emResult == RUNTIME_LINE_TOO_LONG        ? "line longer than 1023 characters"
                     : emResult == RUNTIME_LINE_NAME_TOO_LONG ? "name longer than 99 characters"
                                                              : "value longer than 255 characters");
            continue;
        }
        const unsigned int uiId = GetRuntimeParamIdByName(name.c_str());
        // An unknown name may be a misspelt password: its value is not shown either.
        SPEC_LOG(LogDebug, "%s.%s()[%d] /Afc/Run/SysRuntime.cfg File: Name [%s] Value [%s] Id [%u]",
                 "cSpecParamAnalysis", __FUNCTION__, __LINE__, name.c_str(),
                 uiId == 0 ? kMasked : Shown(uiId, value.c_str()), uiId);
        if (uiId == 0) {
            SPEC_LOG(LogError, "%s.%s()[%d] /Afc/Run/SysRuntime.cfg File: Unknown param Name [%s].",
                     "cSpecParamAnalysis", __FUNCTION__, __LINE__, name.c_str());
            // Unknown names are logged but not added to m_iErrorFlag.
            continue;
        }
        SynSpecParamToDbAndMap(uiId, value.c_str());
    }
    free(pLine);
    fclose(fp);
}

// Linear search of the table; a null or unknown name gives 0.
unsigned int cSpecParamAnalysis::GetRuntimeParamIdByName(const char* pName) {
    if (pName == nullptr) return 0;
    for (const SYS_RUNTIME_CFG_NAME_ID* p = SYS_RUNTIME_CFG_NAME_ID_MAP; p->pszName[0] != '\0'; ++p)
        if (strcmp(p->pszName, pName) == 0) return p->uiParamId;
    return 0;
}

// A -1 return does not always mean nothing was stored: a key that was absent has still been added.
// Only a null or too long value leaves the map unchanged.
int cSpecParamAnalysis::SynSpecParamToDbAndMap(unsigned int uiParamId, const char* szValue) {
    if (UpdateParamValueToMapList(uiParamId, szValue) == -1) {
        ++m_iErrorFlag;
        SPEC_LOG(LogError, "[%s][%s][%d]UpdateParamValueToMapList() failed, use default param", __FILE__, __FUNCTION__,
                 __LINE__);
        return -1;
    }
    return 0;
}

// Returns 0 only when the key already existed; its text is cleared and replaced, while its id and
// node name stay.
int cSpecParamAnalysis::UpdateParamValueToMapList(unsigned int uiParamId, const char* szValue) {
    if (szValue == nullptr) return -1;
    if (strlen(szValue) > SPEC_VALUE_MAX) {
        SPEC_LOG(LogError, "[%s][%s][%d]value of the key [%d] is longer than %d characters, refused", __FILE__,
                 __FUNCTION__, __LINE__, uiParamId, static_cast<int>(SPEC_VALUE_MAX));
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = mapSpecParamList.find(static_cast<int>(uiParamId));
    if (it != mapSpecParamList.end()) {
        memset(it->second.szParaValue, 0, sizeof it->second.szParaValue);
        CopyTerminated(it->second.szParaValue, sizeof it->second.szParaValue, szValue);
        return 0;
    }
    // The new entry is stored before -1 is returned, so the caller's error count includes added
    // keys.
    mapSpecParamList[static_cast<int>(uiParamId)] = MakeEntry(uiParamId, szValue, kAutoAdd);
    SPEC_LOG(LogError, "[%s][%s][%d]mapSpecParamList not contains the key [%d], Will auto add to db . ", __FILE__,
             __FUNCTION__, __LINE__, uiParamId);
    return -1;
}

// Entries are copied under the lock and logged after it is released, so logging never holds
// m_Mutex. Always returns 0.
int cSpecParamAnalysis::PrintParamCurrentValue() {
    std::vector<_SLE_SPEC_PARA_> entries;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& kv : mapSpecParamList) entries.push_back(kv.second);
    }
    SPEC_LOG(LogDebug, "[%s][%s][%d]mapSpecParamList items [%d]", __FILE__, __FUNCTION__, __LINE__,
             static_cast<int>(entries.size()));
    for (const _SLE_SPEC_PARA_& e : entries)
        SPEC_LOG(LogDebug, "[%s][%s][%d]ParamId [%u] Node [%s] Value [%s]", __FILE__, __FUNCTION__, __LINE__, e.uiParaId,
                 e.xmlNodeName, Shown(e.uiParaId, e.szParaValue));
    return 0;
}

// Converts the stored text with config::LeadingDecimal. A null uiValue fails and is logged as if
// the key were missing.
int cSpecParamAnalysis::GetSpecParamValue(unsigned int uiParamId, unsigned int* uiValue) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = mapSpecParamList.find(static_cast<int>(uiParamId));
        if (it != mapSpecParamList.end() && uiValue != nullptr) {
            *uiValue = config::LeadingDecimal(it->second.szParaValue);
            return 0;
        }
    }
    SPEC_LOG(LogError, "[%s][%s][%d]mapSpecParamList not contains the key [%d]", __FILE__, __FUNCTION__, __LINE__,
             uiParamId);
    return -1;
}

// Copies the characters without the terminating zero, so the caller must pass a zeroed buffer with
// room for the value. A null szValue fails as if the key were missing.
int cSpecParamAnalysis::GetSpecParamValue(unsigned int uiParamId, char* szValue) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = mapSpecParamList.find(static_cast<int>(uiParamId));
        if (it != mapSpecParamList.end() && szValue != nullptr) {
            memcpy(szValue, it->second.szParaValue, strlen(it->second.szParaValue));
            return 0;
        }
    }
    SPEC_LOG(LogError, "[%s][%s][%d]mapSpecParamList not contains the key [%d]", __FILE__, __FUNCTION__, __LINE__,
             uiParamId);
    return -1;
}

// Copies into at most nSize bytes through CopyTerminated; a zero nSize or a null buffer fails as
// if the key were missing.
int cSpecParamAnalysis::GetSpecParamValue(unsigned int uiParamId, char* szValue, size_t nSize) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = mapSpecParamList.find(static_cast<int>(uiParamId));
        if (it != mapSpecParamList.end() && szValue != nullptr && nSize > 0) {
            CopyTerminated(szValue, nSize, it->second.szParaValue);
            return 0;
        }
    }
    SPEC_LOG(LogError, "[%s][%s][%d]mapSpecParamList not contains the key [%d]", __FILE__, __FUNCTION__, __LINE__,
             uiParamId);
    return -1;
}

// Stores strValue under uiId, keeping the node name of an existing entry or using "Auto Add to DB"
// for a new one. Unlike the runtime path, it applies no length check and leaves m_iErrorFlag
// unchanged.
void cSpecParamAnalysis::SetSpecParamValue(unsigned int uiId, const std::string& strValue) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = mapSpecParamList.find(static_cast<int>(uiId));
    const std::string node = it != mapSpecParamList.end() ? it->second.xmlNodeName : kAutoAdd;
    mapSpecParamList[static_cast<int>(uiId)] = MakeEntry(uiId, strValue.c_str(), node.c_str());
}

// Empties only the map; the error count is kept.
void cSpecParamAnalysis::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    mapSpecParamList.clear();
}
