// Latency of a door opening through the register driver, against the door-unit simulator on a pty:
//   BM_OpenDoorToUnit   one MSG_ENTRY_OPENDOOR posted to the door queue, until the unit has taken the
//                       whole opening frame (its entry count has risen), while the monitor polls every
//                       100 ms and decodes each change
//   BM_OpenDoorDirect   the same opening by a direct OpenDoor(ENTRY) call, to the end of its exchange (the
//                       unit's answer read): the link's share without the queue and the thread hop
// p50_us and p99_us are latencies of single openings; the road's budget is 5 ms at p99. The scratch data
// root lives under /tmp for the run.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DoorSim.h"
#include "GlbPcm.h"
#include "InnerComm.h"
#include "MsgApp.h"
#include "Platform.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rig {
    std::string strRoot;
    doord::DoorSim sim;
    CInnerComm poster;  // the ticket process's endpoint on the door queue
    CInnerComm reader22;
    CInnerComm reader23;
    CGlbPcm door;
    bool bReady = false;

    Rig() {
        char szRoot[] = "/tmp/glbpcm-bench-XXXXXX";
        if (mkdtemp(szRoot) == nullptr || !sim.StartPty()) return;
        strRoot = szRoot;
        platform::SetDataRoot(strRoot);
        const std::string strConfig = platform::DataPath("/data/Afc/Config/");
        platform::MakeDirs(strConfig);
        std::ofstream(strConfig + "ComXml.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ComEnv><Comtitle "
               "title=\"ComXml\"/><Door><compath>"
            << sim.PtyPath() << "</compath></Door></ComEnv>\n";
        MsgInitLock();
        g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0);
        g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0);
        reader22.Init(reader22.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_TICKETBIZ);
        reader23.Init(reader23.GetKey(INNER_COMM_MARKER_SHARE), SLE_INNER_MODULE_ID_TICKETSHARE);
        poster.Init(poster.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT);
        door.Init();
        bReady = door.GetCommStatus();
    }
    ~Rig() {
        door.Stop();
        sim.Stop();
        if (!strRoot.empty()) std::filesystem::remove_all(strRoot);
    }
    void Drain() {
        ST_INNER_COMM_MSG msg;
        while (reader22.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &msg, 0) > 0) {
        }
        while (reader23.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &msg, 0) > 0) {
        }
    }
    int EntryCount() const { return static_cast<int>((sim.Register(12) >> 8) & 0x0F); }
};

// Times each opening fnOpen makes (the entry count is put back now and then, outside the time), and
// reports p50_us and p99_us.
void MeasureOpenings(benchmark::State& state, const std::function<void(Rig&)>& fnOpen) {
    Rig rig;
    if (!rig.bReady) {
        state.SkipWithError("no door unit");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        if (rig.EntryCount() >= 12) rig.sim.Command("count entry 0");
        rig.Drain();
        const Clock::time_point t0 = Clock::now();
        fnOpen(rig);
        const double d = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
    }
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_OpenDoorToUnit(benchmark::State& state) {
    MeasureOpenings(state, [](Rig& rig) {
        const int iBefore = rig.EntryCount();
        rig.poster.SendMsg(SLE_INNER_MODULE_ID_GLBPCM_UNIT, MSG_ENTRY_OPENDOOR, 0, 0, 0, 0, 0, 0, 0, nullptr);
        while (rig.EntryCount() == iBefore) std::this_thread::yield();
    });
}
BENCHMARK(BM_OpenDoorToUnit)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_OpenDoorDirect(benchmark::State& state) {
    MeasureOpenings(state, [](Rig& rig) { rig.door.OpenDoor(ENTRY); });
}
BENCHMARK(BM_OpenDoorDirect)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
