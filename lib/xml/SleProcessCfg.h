// The process configuration "/data/Afc/Config/SleProcessCfg.xml": which processes run on this device
// and which class implements each pluggable interface.
//
//   SleProcessCfg cfg;                                   // the process has g_SleProcessCfg
//   cfg.init();                                          // 0, or -1 when the file cannot be loaded
//   if (cfg.IsProcStart(49)) { ... }                     // a started process with that appid
//   char szClass[128] = {0};
//   cfg.getInterface("CTpuUnit1", szClass);              // "CTpuUnitGzImpl"; left empty when not configured
//
// File layout (other elements and attributes are ignored):
//   <SleEnv>
//     <ProcessCfg>
//       <Process appid="49" name="sleoper" ismain="false" isStartUp="true" innerMsgDealThread="1"/>
//     </ProcessCfg>
//     <Class interface="CTpuUnit1" implement="CTpuUnitGzImpl"/>
//     <WatchDogCfg StartWatchDog="0" BackupCoreType="0"/>
//   </SleEnv>
// Only processes with isStartUp exactly "true" are read; ismain must be exactly "true" too. The first
// Process of an appid and the first Class of an interface win. Texts longer than their buffers are cut
// (attributes at 255 characters, process, interface and class names at 127).
//
// Filled once on the main thread at start-up and only read afterwards, so it takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct ST_SLE_PROCESS_INFO {
    uint32_t iModuleId;      // appid (text that is not a number gives 0)
    char processName[128];   // name, at most 127 characters
    int msgThreadNum;        // innerMsgDealThread; 0 when absent or not a number
    bool bIsMain;            // ismain is exactly "true"
    bool bIsActive;          // always false when read from the file
};

class SleProcessCfg {
public:
    SleProcessCfg();
    virtual ~SleProcessCfg();

    // Reads "/data/Afc/Config/SleProcessCfg.xml" (under the data root). 0 when the file was loaded;
    // -1 when it could not be, the maps then unchanged. A second run adds only keys not yet present.
    int init();
    // True when a started process with that appid was read.
    bool IsProcStart(unsigned int iModuleId);
    // Copies the class name configured for the interface into the buffer (cut to fit, terminated);
    // an interface that is not configured leaves the buffer as it is. Always 0.
    template <size_t N>
    int getInterface(const char* interfaceName, char (&implementClassName)[N]) {
        return getInterface(interfaceName, implementClassName, N);
    }
    int getInterface(const char* interfaceName, char* implementClassName, size_t nSize);

    char szMainProcName[256];  // name of the last process read with ismain "true"
    char szSubProcName[1024];  // names of the other started processes, each followed by ";"
    uint32_t m_iIsWatchdog;    // StartWatchDog; 0 when absent
    uint32_t m_ibackupCoretype;  // BackupCoreType; 0 when absent
    std::map<std::string, std::string> m_InterfaceMap;     // interface name -> implementation class name
    std::map<int, ST_SLE_PROCESS_INFO> m_ProcessCfgMap;    // appid -> started process
};
