/*
 * Reads the light and sound parameter XML files into two maps keyed by issuer, product main type
 * and subtype, keeps a default times/value pair per kind, answers lookups, and rewrites a file's
 * item list from a vector. A constant ST_KIND descriptor per kind carries the paths, element names
 * and log formats, so both kinds share Parse, Lookup, LookupDefault and WriteList. Each kind's
 * loaded flag ties these together: the Get methods fail until the matching Parse method has
 * succeeded, and a failed parse empties the map and clears the flag. Logging happens only when a
 * log was given.
 */
#include "SleLightSoundParamAnalysis.h"

#include <cstdio>
#include <cstring>

#include "ConfigText.h"
#include "LogOper.h"
#include "PubXml.h"


// Describes one kind so the shared methods need no light-or-sound branches, apart from
// bLightValues.
struct CSleLightSoundParamAnalysis::ST_KIND {
    const char* pszKind;         // "Light" or "Sound", as the log lines name it
    const char* pszDefaultPath;  // the default element
    const char* pszListPath;     // the element holding the items
    const char* pszItemsPath;    // the items
    const char* pszItem;         // an item's element name
    const char* pszDefaultLog;   // the default pair's log line (times, value)
    bool bLightValues;           // the writer maps light values and writes times 1
};

namespace {

// Light logs its default value in decimal, sound in hexadecimal.
const CSleLightSoundParamAnalysis::ST_KIND kLight = {
    "Light", "/xml/DefaultLightParam", "/xml/TicketLightParam", "/xml/TicketLightParam/LightItem", "LightItem",
    "LightDefaultTimes=[%d] LightDefaultValue=[%d]", true};
const CSleLightSoundParamAnalysis::ST_KIND kSound = {
    "Sound", "/xml/DefaultSoundParam", "/xml/TicketSoundParam", "/xml/TicketSoundParam/SoundItem", "SoundItem",
    "SoundDefaultTimes=[%d] SoundDefaultValue=[%02X]", false};

// Parse and WriteList share this index order: position 3 is Value and 4 is Times, so reordering
// the array shifts both the attributes read and those written.
const char* const kItemAttrs[] = {"IssuerID", "TicketMainType", "TicketSubType", "Value", "Times"};

// An attribute of node iIndex: absent (false, *pbValid true), or present and 1 to 9 decimal digits
// (true), or present and anything else (false, *pbValid false).
bool ReadNumber(CPubXml& xml, int iIndex, const char* pszName, unsigned int* puiValue, bool* pbValid) {
    char szText[64];
    memset(szText, 0, sizeof szText);
    *pbValid = true;
    // A failed read counts as absent: false with *pbValid still true, which callers treat
    // differently from a malformed value.
    if (!xml.GetAttrbute(iIndex, pszName, szText, sizeof szText)) return false;
    const size_t n = strlen(szText);
    // At most nine digits keeps the value below 1,000,000,000, so v never overflows 32 bits. "0"
    // is valid, while "", "-1", "12a" and ten-digit numbers are not.
    bool bDigits = n >= 1 && n <= 9;
    unsigned int v = 0;
    for (size_t i = 0; bDigits && i < n; ++i) {
        if (szText[i] < '0' || szText[i] > '9') bDigits = false;
        else v = v * 10 + static_cast<unsigned>(szText[i] - '0');
    }
    *pbValid = bDigits;
    // *puiValue is written only on success, so an absent or invalid attribute leaves the caller's
    // value as it was.
    if (!bDigits) return false;
    *puiValue = v;
    return true;
}

// The light value written for a product's light: 1 -> 1, 2 -> 3, 4 -> 5, anything else -> 2.
unsigned int WrittenLightValue(unsigned int uiValue) {
    // For example, 3 and 0 both become 2.
    switch (uiValue) {
        case 1: return 1;
        case 2: return 3;
        case 4: return 5;
        default: return 2;
    }
}

}  // namespace

// Calls the named CLogOper method only when a log was given; do/while(0) makes the macro act as
// one statement after an if.
#define LS_LOG(level, ...)                                                        \
    do {                                                                          \
        if (m_SleParamLog != nullptr) m_SleParamLog->level(0, 0, __VA_ARGS__);    \
    } while (0)

// Delegates with a null log, so this object logs nothing.
CSleLightSoundParamAnalysis::CSleLightSoundParamAnalysis() : CSleLightSoundParamAnalysis(nullptr) {}

// Both kinds start unloaded, with zero defaults and empty maps.
CSleLightSoundParamAnalysis::CSleLightSoundParamAnalysis(CLogOper* cSleParamLog)
    : m_SleParamLog(cSleParamLog),
      m_uiLightDefaultTimes(0),
      m_uiSoundDefaultTimes(0),
      m_uiLightDefaultValue(0),
      m_uiSoundDefaultValue(0),
      m_bLightLoaded(false),
      m_bSoundLoaded(false) {}

CSleLightSoundParamAnalysis::~CSleLightSoundParamAnalysis() = default;

// Replaces the light map and defaults with the file's contents, through the shared Parse.
bool CSleLightSoundParamAnalysis::ParseLightParam(char* szAfcLightParamFilePath) {
    return Parse(kLight, szAfcLightParamFilePath, m_LightParamList, m_uiLightDefaultTimes, m_uiLightDefaultValue,
                 m_bLightLoaded);
}

bool CSleLightSoundParamAnalysis::ParseSoundParam(char* szAfcSoundParamFilePath) {
    return Parse(kSound, szAfcSoundParamFilePath, m_SoundParamList, m_uiSoundDefaultTimes, m_uiSoundDefaultValue,
                 m_bSoundLoaded);
}

bool CSleLightSoundParamAnalysis::Parse(const ST_KIND& kind, const char* pszPath,
                                        std::map<unsigned int, _Light_PARAM_>& list, unsigned int& uiDefaultTimes,
                                        unsigned int& uiDefaultValue, bool& bLoaded) {
    // Cleared before anything is read, so any failure below leaves an empty store instead of the
    // previous file's items.
    list.clear();
    bLoaded = false;  // an emptied store is not loaded, whatever the earlier load gave
    CPubXml xml;
    // Half a file (not well-formed) loads nothing.
    if (pszPath == nullptr || !xml.LoadXmlFile(pszPath, "utf-8") || !xml.IsWellFormed()) return false;
    // Exactly one default element is required; none or several fail the parse.
    if (!xml.GetNodeSetByPath(kind.pszDefaultPath) || xml.GetBrotherNoteNum() != 1) {
        xml.FreeXmlPathContext();
        return false;
    }
    unsigned int uiValue = 0, uiTimes = 0;
    bool bValueOk = true, bTimesOk = true;
    // An absent attribute keeps 0 and counts as valid, so a default element without Value and
    // Times yields the pair 0, 0. Only malformed text fails.
    ReadNumber(xml, 0, "Value", &uiValue, &bValueOk);
    ReadNumber(xml, 0, "Times", &uiTimes, &bTimesOk);
    xml.FreeXmlPathContext();
    if (!bValueOk || !bTimesOk) {
        LS_LOG(LogError, "[%s] [%d] Default%sParam: Value or Times is not 1 to 9 decimal digits", __FILE__, __LINE__,
               kind.pszKind);
        return false;
    }
    // Defaults change only after validation. They are not reset on failure, but LookupDefault
    // ignores them while the loaded flag is false.
    uiDefaultValue = uiValue;
    uiDefaultTimes = uiTimes;
    LS_LOG(LogDebug, kind.pszDefaultLog, uiDefaultTimes, uiDefaultValue);

    // Without the item list the parse fails, after the defaults were already replaced.
    if (!xml.GetNodeSetByPath(kind.pszItemsPath)) {
        xml.FreeXmlPathContext();
        return false;
    }
    LS_LOG(LogDebug, "%s", "[SN] [Key] [uiIssuerId] [uiProductMainType][uiProductSubType][uiParamTimes][uiParamValue]");
    const int iCount = xml.GetBrotherNoteNum();
    bool bLastComplete = false;
    for (int i = 0; i < iCount; ++i) {
        unsigned int v[5] = {0, 0, 0, 0, 0};
        bool bComplete = true;
        // Reading stops at the first absent or malformed attribute and the item is skipped. Unlike
        // for the default, absence is not tolerated here.
        for (size_t a = 0; a < 5 && bComplete; ++a) {
            bool bValid = true;
            bComplete = ReadNumber(xml, i, kItemAttrs[a], &v[a], &bValid);
        }
        // Only the last item's completeness survives. Items complete, incomplete, complete load;
        // complete, complete, incomplete do not, although two items are stored. No items at all
        // leaves the store unloaded.
        bLastComplete = bComplete;
        if (!bComplete) {
            LS_LOG(LogError, "[%s] [%d] %s [%d] incomplete, skipped", __FILE__, __LINE__, kind.pszItem, i + 1);
            continue;
        }
        _Light_PARAM_ st;
        st.uiIssuerId = v[0];
        st.uiProductMainType = v[1];
        st.uiProductSubType = v[2];
        st.uiParamValue = v[3];
        st.uiParamTimes = v[4];
        // The key is issuer*100000 + main*1000 + subtype, so issuer 2, main type 1, subtype 5
        // gives 201005. Keys stay distinct only while the subtype is below 1000 and the main type
        // below 100.
        const unsigned int uiKey = st.uiIssuerId * 100000u + st.uiProductMainType * 1000u + st.uiProductSubType;
        list.emplace(uiKey, st);  // a key already present keeps its first item
        LS_LOG(LogDebug, "[%d] [%u] [%u] [%u][%u][%u][%u]", i + 1, uiKey, st.uiIssuerId, st.uiProductMainType,
               st.uiProductSubType, st.uiParamTimes, st.uiParamValue);
    }
    bLoaded = bLastComplete;
    xml.FreeXmlPathContext();
    return bLoaded;
}

bool CSleLightSoundParamAnalysis::Lookup(const ST_KIND& kind, const std::map<unsigned int, _Light_PARAM_>& list,
                                         bool bLoaded, unsigned int uiIssuerId, unsigned int uiMainType,
                                         unsigned int uiSubType, unsigned int* puiTimes, unsigned int* puiValue) {
    // Nothing is served from an unloaded store, even if items were stored before the last item
    // failed.
    if (!bLoaded) {
        LS_LOG(LogError,
               "[%s] [%d] Error %sParamValue Not Init  uiIssuerId = [%02X],uiProductMainType=[%02X],uiProductSubType=[%02X] ",
               __FILE__, __LINE__, kind.pszKind, uiIssuerId, uiMainType, uiSubType);
        return false;
    }
    // Uses the same key formula as Parse, so a lookup must pass the same three numbers the file
    // gave.
    auto it = list.find(uiIssuerId * 100000u + uiMainType * 1000u + uiSubType);
    // Null outputs are reported like a missing key, and the outputs are written only on success.
    if (it == list.end() || puiTimes == nullptr || puiValue == nullptr) {
        LS_LOG(LogError,
               "[%s] [%d] Get%sParamValue Error uiIssuerId = [%02X],uiProductMainType=[%02X],uiProductSubType=[%02X] ",
               __FILE__, __LINE__, kind.pszKind, uiIssuerId, uiMainType, uiSubType);
        return false;
    }
    *puiTimes = it->second.uiParamTimes;
    *puiValue = it->second.uiParamValue;
    return true;
}

bool CSleLightSoundParamAnalysis::LookupDefault(const ST_KIND& kind, bool bLoaded, unsigned int uiTimes,
                                                unsigned int uiValue, unsigned int* puiTimes, unsigned int* puiValue) {
    // Defaults are served only while the kind is loaded, which also requires a complete last item.
    if (!bLoaded || puiTimes == nullptr || puiValue == nullptr) {
        LS_LOG(LogError, "[%s] [%d] Error %sParamValue Not Init  ", __FILE__, __LINE__, kind.pszKind);
        return false;
    }
    *puiTimes = uiTimes;
    *puiValue = uiValue;
    return true;
}

bool CSleLightSoundParamAnalysis::GetLightParam(unsigned int uiIssuerId, unsigned int uiProductMainType,
                                                unsigned int uiProductSubType, unsigned int* uiLightTimes,
                                                unsigned int* uiLightValue) {
    return Lookup(kLight, m_LightParamList, m_bLightLoaded, uiIssuerId, uiProductMainType, uiProductSubType,
                  uiLightTimes, uiLightValue);
}

bool CSleLightSoundParamAnalysis::GetLightDefaultValue(unsigned int* uiLightTimes, unsigned int* uiLightValue) {
    return LookupDefault(kLight, m_bLightLoaded, m_uiLightDefaultTimes, m_uiLightDefaultValue, uiLightTimes,
                         uiLightValue);
}

bool CSleLightSoundParamAnalysis::GetSoundParam(unsigned int uiIssuerId, unsigned int uiProductMainType,
                                                unsigned int uiProductSubType, unsigned int* uiSoundTimes,
                                                unsigned int* uiSoundValue) {
    return Lookup(kSound, m_SoundParamList, m_bSoundLoaded, uiIssuerId, uiProductMainType, uiProductSubType,
                  uiSoundTimes, uiSoundValue);
}

bool CSleLightSoundParamAnalysis::GetSoundDefaultValue(unsigned int* uiSoundTimes, unsigned int* uiSoundValue) {
    return LookupDefault(kSound, m_bSoundLoaded, m_uiSoundDefaultTimes, m_uiSoundDefaultValue, uiSoundTimes,
                         uiSoundValue);
}

bool CSleLightSoundParamAnalysis::SetSoundParamListToFile(_SOUND_PARAM_LIST_ stSoundParamList,
                                                          char* pAfcSoundParamFilePath) {
    // The list struct arrives by value, and only its soundList is used.
    return WriteList(kSound, stSoundParamList.soundList, pAfcSoundParamFilePath);
}

bool CSleLightSoundParamAnalysis::SetLightParamListToFile(_LIGHT_PARAM_LIST_ stLightParamList,
                                                          char* pAfcSoundParamFilePath) {
    return WriteList(kLight, stLightParamList.lightList, pAfcSoundParamFilePath);
}

bool CSleLightSoundParamAnalysis::WriteList(const ST_KIND& kind, const std::vector<_Light_PARAM_>& list,
                                            const char* pszPath) {
    // An empty list is refused before the file is opened.
    if (list.empty() || pszPath == nullptr) return false;
    CPubXml xml;
    // A file that is not well-formed is not rewritten from the part that could be recovered.
    if (!xml.LoadXmlFile(pszPath, "utf-8") || !xml.IsWellFormed()) return false;
    xmlXPathObjectPtr pSet = xml.GetNodeSet(kind.pszListPath);
    // Exactly one list element must exist.
    if (pSet == nullptr || pSet->nodesetval->nodeNr != 1) {
        xml.FreeXmlPathContext();
        return false;
    }
    xmlNodePtr pParent = pSet->nodesetval->nodeTab[0];
    xml.FreeXmlPathContext();
    // All existing items are removed first, so the file ends up holding exactly the vector's
    // items, in vector order, duplicates included.
    if (xml.RemoveAllChildren(pParent) == 0) return false;
    for (const _Light_PARAM_& st : list) {
        xmlNodePtr pItem = xml.CreateNodeAppend(kind.pszItem, pParent);
        // A failure while building returns false before SaveXmlFile is reached, so nothing is
        // saved.
        if (pItem == nullptr) return false;
        // Light items are written mapped and with Times 1: value 4 with times 7 becomes Value 5,
        // Times 1. Sound items keep both numbers.
        const unsigned int uiValue = kind.bLightValues ? WrittenLightValue(st.uiParamValue) : st.uiParamValue;
        const unsigned int uiTimes = kind.bLightValues ? 1u : st.uiParamTimes;
        const unsigned int fields[5] = {st.uiIssuerId, st.uiProductMainType, st.uiProductSubType, uiValue, uiTimes};
        for (size_t a = 0; a < 5; ++a) {
            char szText[16];
            // Written as signed decimal; 16 characters hold any int.
            snprintf(szText, sizeof szText, "%d", static_cast<int>(fields[a]));
            if (!xml.SetAttrbute(pItem, kItemAttrs[a], szText)) return false;
        }
    }
    // Saving is the last step, and its result is the method's result.
    return xml.SaveXmlFile();
}

unsigned int CSleLightSoundParamAnalysis::Myatoi(const char* pszNum) {
    // A null text gives 0 and a debug line instead of a failure.
    if (pszNum == nullptr) {
        LS_LOG(LogDebug, "[%s] [%d] Myatoi: null text", __FILE__, __LINE__);
        return 0;
    }
    return config::LeadingDecimal(pszNum);
}
