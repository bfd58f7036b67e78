// Speed of the metro order verification on loopback: AGMIOVerification round trips of one object
// against the SOAP service simulator in the same process, on its kept-alive connection.
//   BM_AGMIOVerification   the gate's request and a full answer; p50_us and p99_us are latencies of
//                          single calls (the budget is 5 ms at p99), items_per_second the calls/s
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "SoapSim.h"
#include "TVIPBizProcDoDarov.h"

namespace {

using Clock = std::chrono::steady_clock;

char* T(const char* psz) { return const_cast<char*>(psz); }

void BM_AGMIOVerification(benchmark::State& state) {
    CSoapSimServer sim("sle");
    if (sim.Start(0) != 0 ||
        sim.SetScript("S1_010",
                      "respCode=0000,respCodeMemo=ok,userMsisdn=13800000000,pickupStationCode=0312,"
                      "getOffStationCode=0405,singleTicketPrice=300,singleTicketNum=1,singleTicketType=01,"
                      "openDoorFlag=00,operationMode=1") != 0) {
        state.SkipWithError("no simulator");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(sim.Port()) + sim.Service()->pszPath;
    CTVIPBizProcDoDarov proc(url.c_str(), 5, 5, 5, false);

    StAGMIOVerificationReq rq = {};
    rq.szReqSysDate = T("20261212101500");
    rq.szOperationCode = T("S1_010");
    rq.szCityCode = T("020");
    rq.szDeviceId = T("0312A01");
    rq.szChannelType = T("00");
    rq.szOrderNo = T("202612121015000001");
    rq.szOrderToken = T("0123456789abcdef0123456789abcdef");
    rq.entryExitFlag = T("00");

    std::vector<double> us;
    int iFailed = 0;
    for (auto _ : state) {
        StAGMIORerificationRes rs = {};
        const Clock::time_point t0 = Clock::now();
        if (proc.AGMIOVerification(rq, &rs) != 0 || !rs.openDoorFlag) ++iFailed;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        delete[] rs.pstTVIPExpandAttr;
        if (us.size() % 1000 == 0) sim.ClearRequests();
    }
    state.SetItemsProcessed(state.iterations());
    if (iFailed) state.SkipWithError("a call failed");
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["connections"] = static_cast<double>(sim.Accepted());
    sim.Stop();
}
BENCHMARK(BM_AGMIOVerification)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
