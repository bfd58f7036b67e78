// Serial-port and scanner paths by device name (stand-in until the configuration subsystem lands).
#pragma once

#include <map>
#include <mutex>
#include <string>

struct ST_SET_PORT_INFO {
    int iSpeed;
    int iBits;
    char cEvent[4];
    int iStop;
};

class CComXml {
public:
    CComXml();
    virtual ~CComXml();
    // Copies the configured path of the device into the buffer (callers give 128 bytes).
    int GetCommPath(const char* pszDeviceName, char* pszPath);
    int GetComApiInfo(const char* pszDeviceName, char* pszPath, ST_SET_PORT_INFO* pstSettings);
    void SetCommPath(const std::string& strDeviceName, const std::string& strPath);

private:
    std::mutex m_Mutex;
    std::map<std::string, std::string> m_Paths;
};

extern CComXml g_Com;
