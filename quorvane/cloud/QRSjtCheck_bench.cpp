// Latency of the single-journey QR check on the ticket business thread, with the test keys, rules set by
// hand and the debug log written to a file, without the wait for a newer state (the store's threads are
// not running, so nothing could come):
//   BM_Entry196   a 196-character entry code (RSA signature): the whole ExecuteGateTransaction, its new
//                 state, usage-data record and result file (written, flushed and named) included
//   BM_Entry48    the same with a 48-character code (triple-DES signature)
//   BM_ExitToNewState196   a 196-character exit code whose last handling lies in the future: the check
//                 up to its new state, with no record and nothing filed
// p50_us and p99_us are latencies of single checks. The scratch data root lives under /tmp for the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "QRSJTResultProcess.h"
#include "QRSjtHandler.h"
#include "QRSjtHandlerTesting.h"
#include "SpecParamAnalysis.h"
#include "TicketProcess.h"
#include "TpuVurRecords.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rig {
    platform::testing::TempRoot root;
    CLogOper log;
    qrsjt_testing::CScriptedRules rules;
    CQRSjtHandler* pHandler = nullptr;

    Rig() {
        log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "qrsjtbench", root.Afc("Log/qrsjt.log").c_str(),
                             10485760, 10, "DEBUG");
        qrsjt_testing::InstallKeys(root);
        platform::MakeDirs(root.Afc("Data/tran_data/sended"));
        g_SpecParam.UpdateParamValueToMapList(STATION_CODE, "0312");
        g_SpecParam.UpdateParamValueToMapList(DEVICE_CODE, "0312010501");
        rules.m_iMaxTimeStampInSeconds = 3600;  // the codes are made once, at the start
        pHandler = new CQRSjtHandler(&log, &g_SpecParam);
        pHandler->Init(&rules);
        pHandler->pResultProcess->StopThreads();
        pHandler->m_iLocalResultWaitMs = 0;
    }
    ~Rig() { qrsjt_testing::ReleaseHandler(pHandler); }

    // Outside the timed part: what the check handed to the store, dropped.
    void Tidy() {
        CQRSJTResultProcess* p = pHandler->pResultProcess;
        for (ST_QRCodeSjtData* q : p->m_ServerStatusReqList) CQRSJTResultProcess::RemoveItem(q);
        p->m_ServerStatusReqList.clear();
        for (ST_QRCodeSjtTxnData* q : p->m_SendServerList) CQRSJTResultProcess::RemoveItem(q);
        p->m_SendServerList.clear();
    }
};

void Report(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void Run(benchmark::State& state, bool bEntry, int iStatus, int iHandledAgo, bool bRsa, int iExpected) {
    Rig rig;
    const time_t tNow = platform::WallSeconds();
    const qrsjt_testing::ST_TICKET t = {424242, iStatus, {0x03, 0x12}, 5, static_cast<int32_t>(tNow - iHandledAgo),
                                        static_cast<int32_t>(tNow)};
    std::string code = qrsjt_testing::MakeCode(t, bRsa);
    TRANRESULT_VUR stResult;
    ST_TPU_ERROR_INFO stError;
    ST_UD_DATA_VUR stUd;
    std::vector<double> us;
    for (auto _ : state) {
        rig.Tidy();
        memset(&stResult, 0, sizeof stResult);
        memset(&stError, 0, sizeof stError);
        memset(&stUd, 0, sizeof stUd);
        const Clock::time_point t0 = Clock::now();
        const int iRet = rig.pHandler->ExecuteGateTransaction(bEntry, static_cast<int>(code.size()), &code[0], nullptr,
                                                              nullptr, nullptr, &stResult, &stError, &stUd);
        const double d = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
        if (iRet != iExpected) {
            state.SkipWithError("unexpected result");
            break;
        }
    }
    rig.Tidy();
    Report(state, us);
}

void BM_Entry196(benchmark::State& state) { Run(state, true, 3, 600, true, 0); }
void BM_Entry48(benchmark::State& state) { Run(state, true, 3, 600, false, 0); }
void BM_ExitToNewState196(benchmark::State& state) { Run(state, false, 4, -7200, true, 33); }

BENCHMARK(BM_Entry196)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Entry48)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExitToNewState196)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
