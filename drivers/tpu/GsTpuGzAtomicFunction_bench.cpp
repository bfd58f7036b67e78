// Command round trips per second of the reader service link against the simulator on loopback:
// a "no card" poll (status only) and a poll that finds a card (168-byte entry record).
#include <benchmark/benchmark.h>

#include <vector>

#include "GsTpuGzAtomicFunction.h"
#include "ReaderSim.h"

namespace {

void RunPolls(benchmark::State& state, bool withCard) {
    readerd::ReaderSim sim;
    if (!sim.Start(0)) {
        state.SkipWithError("simulator did not start");
        return;
    }
    sim.Command("hold 0");
    if (withCard) {
        sim.Command("stay on");
        sim.Command("card entry preset");
    }
    CGsTpuGzAtomicFunction link("GsTpuChShAtomic");
    if (!link.Connect("127.0.0.1", sim.Port())) {
        state.SkipWithError("no connection");
        return;
    }
    RETINFO ret {};
    std::vector<char> record(CGsTpuGzAtomicFunction::TXN_DATA_SIZE);
    for (auto _ : state) {
        int len = 0;
        bool form = false;
        if (!link.ExecGateTransaction(EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY, 0, &ret, record.data(), &len, &form)) {
            state.SkipWithError("command failed");
            break;
        }
        benchmark::DoNotOptimize(len);
    }
    state.SetItemsProcessed(state.iterations());
    link.Disconnect();
    sim.Stop();
}

void BM_PollNoCard(benchmark::State& state) { RunPolls(state, false); }
void BM_PollWithCard(benchmark::State& state) { RunPolls(state, true); }

}  // namespace

BENCHMARK(BM_PollNoCard)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollWithCard)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
