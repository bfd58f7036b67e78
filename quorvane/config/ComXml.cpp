/*
 * Looks up a named device in the communications XML file and returns its path and, for
 * GetComApiInfo, its four serial line settings. Both public methods check their pointers, clear
 * the caller's 128-byte path buffer and refuse names that are not plain element names. They then
 * call ReadDevicePath, which loads the file, requires a Comtitle element with a title attribute
 * and the device element, and reads the device's compath text. The CPubXml object lives for one
 * call and keeps the loaded document, so GetComApiInfo reads the settings from that same document.
 * Each successful selection is released with FreeXmlPathContext before the next one is made.
 */
#include "ComXml.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform.h"
#include "PubXml.h"


namespace {

// kPathBuffer is the size the caller's path buffer is taken to have; kPathMax leaves room for its
// terminator; kChildMax does the same for the 64-byte setting buffers in GetComApiInfo.
const size_t kPathBuffer = 128;
const size_t kPathMax = 127;
const size_t kChildMax = 63;

// A decimal setting: its leading number, clamped to int.
int Decimal(const char* psz) {
    // strtol skips leading blanks, takes a sign and digits, and gives 0 for text that does not
    // begin with a number; "99999999999" is clamped to INT_MAX.
    const long v = strtol(psz, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A device name becomes part of an XPath expression: only a plain element name is looked up.
bool PlainName(const char* psz) {
    const size_t n = strlen(psz);
    // The 63-character limit keeps the built paths in their buffers: "/ComEnv/" plus 63 characters
    // is 71, under the 96 bytes of szDevice, and adding "/comSpeed" gives 80, under 128.
    if (n == 0 || n > 63) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = psz[i];
        // '-' and '.' are refused as the first character, and '/' is refused everywhere, so
        // "Door/.." fails at its fifth character.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        (i > 0 && (c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// The text of the first element the path selects, when it fits nMax characters.
bool ReadText(CPubXml& xml, const char* pszPath, char* pszOut, size_t nOutSize, size_t nMax) {
    if (!xml.GetNodeSetByPath(pszPath)) return false;
    char szValue[512];
    memset(szValue, 0, sizeof szValue);
    // A text longer than nMax is refused, not cut: a 128-character compath fails against kPathMax
    // 127, and pszOut keeps what the caller put there.
    const bool ok = xml.GetValue(szValue, sizeof szValue) && strlen(szValue) <= nMax && strlen(szValue) < nOutSize;
    // The selection is released whether GetValue succeeded or not.
    xml.FreeXmlPathContext();
    if (!ok) return false;
    // The length checks above guarantee that the text and its terminator fit pszOut.
    memcpy(pszOut, szValue, strlen(szValue) + 1);
    return true;
}

// Loads the file and reads the device's path; the document stays loaded for the settings.
int ReadDevicePath(CPubXml& xml, const char* pszName, char* pszComPath, char* pszDevicePath, size_t nDevicePath) {
    const std::string file = platform::DataPath("/data/Afc/Config/ComXml.xml");
    if (!xml.LoadXmlFile(file.c_str(), "UTF-8") || !xml.IsWellFormed()) return -1;
    if (!xml.GetNodeSetByPath("/ComEnv/Comtitle")) return -1;
    char szTitle[256];
    memset(szTitle, 0, sizeof szTitle);
    // Only the presence of the title attribute is checked; its text is not used.
    const bool bTitle = xml.GetAttrbute("title", szTitle, sizeof szTitle);
    xml.FreeXmlPathContext();
    if (!bTitle) return -1;
    snprintf(pszDevicePath, nDevicePath, "/ComEnv/%s", pszName);
    // Selecting the device element only tests that it exists; its compath child is read below.
    if (!xml.GetNodeSetByPath(pszDevicePath)) return -1;
    xml.FreeXmlPathContext();
    char szChild[128];
    snprintf(szChild, sizeof szChild, "%s/compath", pszDevicePath);
    return ReadText(xml, szChild, pszComPath, kPathBuffer, kPathMax) ? 0 : -1;
}

}  // namespace

int CComXml::GetCommPath(const char* ComAbbName, char* szComPath) {
    if (ComAbbName == nullptr || szComPath == nullptr) return -1;
    // The buffer is cleared before the name check, so a refused name still leaves an empty path.
    memset(szComPath, 0, kPathBuffer);
    if (!PlainName(ComAbbName)) return -1;
    CPubXml xml;
    char szDevice[96];
    return ReadDevicePath(xml, ComAbbName, szComPath, szDevice, sizeof szDevice);
}

int CComXml::GetComApiInfo(const char* ComAbbName, char* szComPath, _ST_SET_PORT_INFO* pstSetPortInfo) {
    if (ComAbbName == nullptr || szComPath == nullptr || pstSetPortInfo == nullptr) return -1;
    memset(szComPath, 0, kPathBuffer);
    if (!PlainName(ComAbbName)) return -1;
    CPubXml xml;
    char szDevice[96];
    // ReadDevicePath left the document loaded and wrote "/ComEnv/<name>" into szDevice; the
    // settings are read relative to it.
    if (ReadDevicePath(xml, ComAbbName, szComPath, szDevice, sizeof szDevice) != 0) return -1;
    static const char* const kChildren[] = {"comSpeed", "comBits", "comEvent", "comStop"};
    char szValues[4][kChildMax + 1];
    for (size_t i = 0; i < 4; ++i) {
        char szChild[128];
        snprintf(szChild, sizeof szChild, "%s/%s", szDevice, kChildren[i]);
        memset(szValues[i], 0, sizeof szValues[i]);
        // Any missing or over-long setting returns before *pstSetPortInfo is touched, while
        // szComPath already holds the path.
        if (!ReadText(xml, szChild, szValues[i], sizeof szValues[i], kChildMax)) return -1;
    }
    pstSetPortInfo->iSpeed = Decimal(szValues[0]);
    pstSetPortInfo->iBits = Decimal(szValues[1]);
    memset(pstSetPortInfo->cEvent, 0, sizeof pstSetPortInfo->cEvent);
    // At most four characters are copied: "EVENODD" gives E, V, E, N with no terminator, and "N"
    // gives N followed by three zeros.
    memcpy(pstSetPortInfo->cEvent, szValues[2], strnlen(szValues[2], sizeof pstSetPortInfo->cEvent));
    pstSetPortInfo->iStop = Decimal(szValues[3]);
    return 0;
}
