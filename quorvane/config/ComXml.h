// Where each device is attached and how its serial line is set, from "/data/Afc/Config/ComXml.xml".
//
//   char szPath[128];
//   _ST_SET_PORT_INFO stPort;
//   if (g_Com.GetComApiInfo("Door", szPath, &stPort) == 0) { ... stPort.iSpeed ... }
//   if (g_Com.GetCommPath("QRCode1", szPath) == 0) { ... }
//
// The file is read again on every call; nothing is kept. The file must name a `Comtitle` element
// with a `title` attribute, or every lookup fails. A device element holds `compath` (at most 127
// characters), `comSpeed`, `comBits`, `comEvent` and `comStop` (each at most 63 characters); longer
// texts are refused, never cut. Nothing is logged: the caller sees -1.
#pragma once

struct _ST_SET_PORT_INFO {
    int iSpeed;
    int iBits;
    char cEvent[4];  // the first four characters of the parity text, not terminated when it has four
    int iStop;
};
typedef _ST_SET_PORT_INFO ST_SET_PORT_INFO;

class CComXml {
public:
    // Clears the first 128 bytes of szComPath and copies the device's path into it. 0, or -1.
    int GetCommPath(const char* ComAbbName, char* szComPath);
    // As GetCommPath, then the line settings: *pstSetPortInfo is written only when all four were read;
    // a failure after the path leaves the path in the buffer. 0, or -1.
    int GetComApiInfo(const char* ComAbbName, char* szComPath, _ST_SET_PORT_INFO* pstSetPortInfo);
};

extern CComXml g_Com;
