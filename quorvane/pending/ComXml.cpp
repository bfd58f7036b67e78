/*
 * Resolves a device's port path, first from paths set with SetCommPath and otherwise from the
 * compath element inside the device's element of ComXml.xml. Fixed serial settings are filled only
 * once a path is found.
 */
#include "ComXml.h"

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "Platform.h"

CComXml g_Com;

CComXml::CComXml() = default;
CComXml::~CComXml() = default;

namespace {
// First cut: the value of <compath> (or a compath attribute) under <Name> in ComXml.xml.
bool ReadPath(const std::string& strName, std::string& strOut) {
    std::ifstream in(platform::DataPath("/data/Afc/Config/ComXml.xml"));
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::smatch m;
    // Matches the first element named after the device and captures its body up to the closing
    // tag; the name goes into the pattern as given.
    const std::regex block("<" + strName + R"(\b[^>]*>([\s\S]*?)</)" + strName + ">");
    if (!std::regex_search(text, m, block)) return false;
    const std::string inner = m[1];
    const std::regex value(R"(<compath\s*>([^<]*)</compath>)");
    if (!std::regex_search(inner, m, value)) return false;
    strOut = m[1];
    return true;
}
}  // namespace

int CComXml::GetCommPath(const char* pszDeviceName, char* pszPath) {
    if (!pszDeviceName || !pszPath) return -1;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Paths.find(pszDeviceName);
        if (it != m_Paths.end()) path = it->second;
    }
    // An empty cached path also falls back to the file, and a path read from the file is not
    // cached.
    if (path.empty() && !ReadPath(pszDeviceName, path)) return -1;
    // Keeps at most 127 bytes plus the terminator for the 128-byte buffer, so a 200-byte path is
    // cut to 127.
    size_t n = path.size() < 127 ? path.size() : 127;
    memcpy(pszPath, path.data(), n);
    pszPath[n] = '\0';
    return 0;
}

int CComXml::GetComApiInfo(const char* pszDeviceName, char* pszPath, ST_SET_PORT_INFO* pstSettings) {
    if (!pszDeviceName || !pszPath || !pstSettings) return -1;
    if (GetCommPath(pszDeviceName, pszPath) != 0) return -1;
    // Fixed 115200 baud, 8 data bits, no parity and 1 stop bit, written only when a path was
    // found.
    pstSettings->iSpeed = 115200;
    pstSettings->iBits = 8;
    // The literal is 4 bytes with its terminator, so cEvent gets 'N' and three zero bytes.
    memcpy(pstSettings->cEvent, "N\0\0", 4);
    pstSettings->iStop = 1;
    return 0;
}

void CComXml::SetCommPath(const std::string& strDeviceName, const std::string& strPath) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Paths[strDeviceName] = strPath;
}
