/*
 * Loads the process configuration file under the data root through CPubXml and fills
 * SleProcessCfg's public fields and two maps. init reads three sections in turn: started
 * processes, interface classes and watchdog settings. It frees the current XPath set after each
 * section before evaluating the next path. Maps are filled with emplace, so on a duplicate key,
 * whether within one file or from an earlier init, the entry already stored is kept. IsProcStart
 * and getInterface only look up what init stored.
 */
#include "SleProcessCfg.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform.h"
#include "PubXml.h"

namespace {

const char* const CONFIG_FILE = "/data/Afc/Config/SleProcessCfg.xml";

// Leading-digits decimal reading clamped to int; text that is not a number gives 0.
int ReadDecimal(const char* text) {
    errno = 0;
    // strtol skips leading whitespace, reads digits until the first non-digit, and returns 0 when
    // there are none. For example, "16x" gives 16 and "abc" gives 0.
    long v = strtol(text, nullptr, 10);
    // On platforms where long is wider than int, values outside the int range are clamped here
    // rather than truncated.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Copies text into a buffer, cut to fit and terminated.
void CopyCut(char* dst, size_t dstSize, const char* src) {
    // With size 0 there is no room even for the terminator, so nothing is written.
    if (dstSize == 0) return;
    // strnlen stops at dstSize - 1, so a long source is cut and the last byte is kept for the
    // terminator. For example, 135 characters into 128 bytes copies 127.
    size_t n = strnlen(src, dstSize - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

SleProcessCfg::SleProcessCfg() : szMainProcName{}, szSubProcName{}, m_iIsWatchdog(0), m_ibackupCoretype(0) {}

SleProcessCfg::~SleProcessCfg() {}

int SleProcessCfg::init() {
    CPubXml xml;
    if (!xml.LoadXmlFile(platform::DataPath(CONFIG_FILE).c_str(), "UTF-8")) return -1;

    // The list of other processes starts again on each init, but szMainProcName is not cleared; a
    // later file with no main process keeps the earlier name.
    memset(szSubProcName, 0, sizeof(szSubProcName));
    // The XPath predicate compares strings exactly, so "True", "TRUE" or "1" do not select a
    // process.
    xmlXPathObjectPtr pSet = xml.GetNodeSet("/SleEnv/ProcessCfg/Process[@isStartUp='true']");
    if (pSet != nullptr) {
        for (int i = 0; i < pSet->nodesetval->nodeNr; ++i) {
            xmlNodePtr pNode = pSet->nodesetval->nodeTab[i];
            ST_SLE_PROCESS_INFO stInfo;
            memset(&stInfo, 0, sizeof(stInfo));
            char szValue[256] = {0};
            // Without appid, iModuleId stays 0 from the memset, so such a process is stored under
            // key 0.
            if (xml.GetAttribute(pNode, "appid", szValue)) stInfo.iModuleId = static_cast<uint32_t>(ReadDecimal(szValue));
            stInfo.bIsActive = false;
            memset(szValue, 0, sizeof(szValue));
            // Only the exact text "true" marks the main process; any other value or a missing
            // attribute counts as not main.
            stInfo.bIsMain = xml.GetAttribute(pNode, "ismain", szValue) && strcmp(szValue, "true") == 0;
            memset(szValue, 0, sizeof(szValue));
            if (xml.GetAttribute(pNode, "innerMsgDealThread", szValue)) stInfo.msgThreadNum = ReadDecimal(szValue);
            memset(szValue, 0, sizeof(szValue));
            // A missing name leaves szValue empty after the memset, so the process gets an empty
            // name.
            xml.GetAttribute(pNode, "name", szValue);
            CopyCut(stInfo.processName, sizeof(stInfo.processName), szValue);

            if (stInfo.bIsMain) {
                CopyCut(szMainProcName, sizeof(szMainProcName), stInfo.processName);
            } else {
                size_t used = strlen(szSubProcName);
                // The name is appended even when the appid is already in the map. When the buffer
                // is nearly full, snprintf cuts the entry and keeps the terminator.
                snprintf(szSubProcName + used, sizeof(szSubProcName) - used, "%s;", stInfo.processName);
            }
            printf("SleProcessCfg: main process [%s], other processes [%s], module id [%u]\n", szMainProcName,
                   szSubProcName, stInfo.iModuleId);
            // emplace does not overwrite, so the first Process read for an appid stays in the map.
            m_ProcessCfgMap.emplace(static_cast<int>(stInfo.iModuleId), stInfo);
        }
    }
    xml.FreeXmlPathContext();

    pSet = xml.GetNodeSet("/SleEnv/Class");
    if (pSet != nullptr) {
        for (int i = 0; i < pSet->nodesetval->nodeNr; ++i) {
            xmlNodePtr pNode = pSet->nodesetval->nodeTab[i];
            char szInterface[128] = {0};
            char szImplement[128] = {0};
            // A missing interface or implement attribute leaves its buffer empty. A Class without
            // interface is stored under the key "", and one without implement stores an empty
            // class name.
            xml.GetAttribute(pNode, "interface", szInterface);
            xml.GetAttribute(pNode, "implement", szImplement);
            m_InterfaceMap.emplace(szInterface, szImplement);
        }
    }
    xml.FreeXmlPathContext();

    // Attribute reads go to the first WatchDogCfg node; later ones are ignored.
    if (xml.GetNodeSetByPath("/SleEnv/WatchDogCfg")) {
        int iValue = 0;
        // The shared iValue is assigned only when the read succeeds, so a missing attribute keeps
        // the value set by the constructor or an earlier init.
        if (xml.GetAttrbute("StartWatchDog", &iValue)) m_iIsWatchdog = static_cast<uint32_t>(iValue);
        if (xml.GetAttrbute("BackupCoreType", &iValue)) m_ibackupCoretype = static_cast<uint32_t>(iValue);
    }
    xml.FreeXmlPathContext();
    // Missing sections are not errors; 0 only means the file was loaded.
    return 0;
}

bool SleProcessCfg::IsProcStart(unsigned int iModuleId) {
    bool bFound = m_ProcessCfgMap.find(static_cast<int>(iModuleId)) != m_ProcessCfgMap.end();
    printf("SleProcessCfg: process [%u] %s\n", iModuleId,
           bFound ? "is found in the configuration" : "is not found in the configuration");
    return bFound;
}

int SleProcessCfg::getInterface(const char* interfaceName, char* implementClassName, size_t nSize) {
    // Null arguments return without touching anything; the result is 0 on every path.
    if (interfaceName == nullptr || implementClassName == nullptr) return 0;
    auto it = m_InterfaceMap.find(interfaceName);
    // An empty class name copies nothing: the buffer stays as the caller left it.
    if (it != m_InterfaceMap.end() && !it->second.empty()) CopyCut(implementClassName, nSize, it->second.c_str());
    return 0;
}
