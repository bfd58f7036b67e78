// Tests that run both card-reader sides on the gate reader unit against the reader-service simulator
// (sim/readerd) in the same process.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "ReaderSim.h"
#include "SleProcessCfg.h"

namespace reader_service_testing {

// Both reader units on the simulator's address.
inline const char* const kComXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ComEnv>\n"
    "  <Comtitle title=\"serial ports\"/>\n"
    "  <TpuUnit1><compath>127.0.0.1</compath><comSpeed>115200</comSpeed><comBits>8</comBits>"
    "<comEvent>N</comEvent><comStop>1</comStop></TpuUnit1>\n"
    "  <TpuUnit2><compath>127.0.0.1</compath><comSpeed>115200</comSpeed><comBits>8</comBits>"
    "<comEvent>N</comEvent><comStop>1</comStop></TpuUnit2>\n"
    "</ComEnv>\n";

// Writes ComXml.xml under the root, makes both units the gate reader unit (the interface map as it
// was goes to *pSaved, for the caller to put back) and starts the simulator on a port the
// kernel gives it (AFC_READER_PORT), each answer held 20 ms. False when the simulator cannot start.
inline bool StartReaderService(const platform::testing::TempRoot& root, readerd::ReaderSim& sim,
                               std::map<std::string, std::string>* pSaved) {
    root.WriteFile("/data/Afc/Config/ComXml.xml", kComXml);
    *pSaved = g_SleProcessCfg.m_InterfaceMap;
    g_SleProcessCfg.m_InterfaceMap["CTpuUnit1"] = "CTpuUnitGzImpl";
    g_SleProcessCfg.m_InterfaceMap["CTpuUnit2"] = "CTpuUnitGzImpl";
    if (!sim.Start(0)) return false;  // the simulator's own port, held from its bind
    setenv("AFC_READER_PORT", std::to_string(sim.Port()).c_str(), 1);
    sim.Command("hold 20");
    return true;
}

}  // namespace reader_service_testing
