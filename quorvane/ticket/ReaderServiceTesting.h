// Tests that run both card-reader sides on the gate reader unit against the reader-service simulator
// (sim/readerd) in the same process, and move the driven clock only between the readers' commands.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "ReaderSim.h"
#include "SleProcessCfg.h"
#include "TpuUnitVur.h"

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

// Whether no command of the readers waits for its answer: the threads on the driven clock are at rest,
// none of the units (null ones left out) has a transaction under way, and the service has answered
// every request it took but those it was told to leave unanswered ("silence", meant to run out).
inline bool NoCommandWaits(readerd::ReaderSim& sim, const std::vector<CTpuUnitVur*>& units) {
    if (!platform::DrivenThreadsAtRest()) return false;
    for (CTpuUnitVur* pUnit : units)
        if (pUnit != nullptr && !pUnit->WaitTransactionEnd(0)) return false;
    unsigned long ulRequests = 0, ulAnswers = 0;
    if (sscanf(sim.Command("stats").c_str(), "OK requests=%lu answers=%lu", &ulRequests, &ulAnswers) != 2)
        return false;
    return ulRequests == ulAnswers + sim.SilencedRequests();
}

// Moves the driven clock in steps of stepMs until done() holds, at most maxMs of driven time; whether it
// holds. A step is taken only while no command of the readers waits for its answer (units() gives the
// units in use), and at most one a millisecond of real time; meanwhile sleeps end by the driven clock
// alone, so a reader between its polls stays there until the step. A command thus sees the clock move
// by one step at most however late the service answers on a busy machine, and no time-out runs out
// that its answer would have prevented, while a reader pausing before it connects or initialises again
// gets past its pause.
inline bool AdvanceBetweenCommands(platform::testing::DrivenClock& clock, readerd::ReaderSim& sim,
                                   const std::function<std::vector<CTpuUnitVur*>()>& units,
                                   const std::function<bool()>& done, uint64_t stepMs, uint64_t maxMs) {
    platform::testing::InStep inStep;
    const auto settled = [&] {
        return platform::testing::WaitUntil([&] { return done() || NoCommandWaits(sim, units()); },
                                            platform::testing::kEventWaitMs);
    };
    for (uint64_t moved = 0; moved < maxMs; moved += stepMs) {
        if (!settled()) return false;
        if (done()) return true;
        clock.Advance(std::min(stepMs, maxMs - moved));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return settled() && done();
}

}  // namespace reader_service_testing
