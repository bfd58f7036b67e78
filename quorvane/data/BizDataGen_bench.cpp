// Business records stored per second on a database file laid from the sample schema (synchronous
// writes on, as the process opens it), one transaction per record:
//   BM_StoreGateAudit          a gate audit register (35 bytes encoded)
//   BM_StorePsamNotice/N       a PSAM change notice of N cards (16 + 18 N bytes encoded)
//   BM_StoreFaultData/N        a raw fault record of N faults (22 + 36 N bytes)
// records_per_second counts stored records per second of real time (the writes wait for the disk).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "BaseRecord.h"
#include "BizDataGen.h"
#include "DataProcess.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"
#include "SpecParamAnalysis.h"


namespace {

// A scratch data root with the process database and a generator over it.
struct Bed {
    platform::testing::TempRoot root;
    cSpecParamAnalysis spec;
    CLogOper log;  // unbound: writes nothing
    std::unique_ptr<CBizDataGenVev> gen;
    char szOperator[9] = "00000012";
    bool ok = false;

    Bed() {
        if (db::testing::CreateSampleDb() != 0) return;
        if (g_cPubSleDb.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false) != 0)
            return;
        g_DataProcess.InitDataBase(&g_cPubSleDb);
        CBaseRecord().Init();
        spec.SetSpecParamValue(DEVICE_CODE, "0301A001");
        spec.SetSpecParamValue(STATION_CODE, "0301");
        gen.reset(new CBizDataGenVev(&log, &g_cPubSleDb, &spec));
        ok = true;
    }
    ~Bed() { g_cPubSleDb.CloseDb(); }
};

void Count(benchmark::State& state) {
    state.counters["records_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StoreGateAudit(benchmark::State& state) {
    Bed bed;
    if (!bed.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        Vev6011Req_t audit = {};
        memcpy(audit.AuditTime, "20240131120000", 14);
        audit.EnterNum = 120;
        if (bed.gen->SaveBizDataAgmAuditRegData(bed.szOperator, &audit) != 0)
            return state.SkipWithError("not stored");
    }
    Count(state);
}
BENCHMARK(BM_StoreGateAudit)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StorePsamNotice(benchmark::State& state) {
    Bed bed;
    if (!bed.ok) return state.SkipWithError("no database");
    const uint32_t n = uint32_t(state.range(0));
    for (auto _ : state) {
        Vev2032Req_t notice = {};
        notice.PSAMCard_len = n;
        notice.PSAMCard_val = static_cast<VevPSAMCard_t*>(calloc(n, sizeof(VevPSAMCard_t)));
        if (bed.gen->SaveBizDataPsamChangeNotify(bed.szOperator, &notice) != 0)
            return state.SkipWithError("not stored");
    }
    Count(state);
}
BENCHMARK(BM_StorePsamNotice)->Arg(2)->Arg(60)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StoreFaultData(benchmark::State& state) {
    Bed bed;
    if (!bed.ok) return state.SkipWithError("no database");
    const uint32_t n = uint32_t(state.range(0));
    std::unique_ptr<VurFaultData_t[]> faults(new VurFaultData_t[n]());
    for (auto _ : state) {
        Vur6106File_t data = {n, faults.get()};
        if (bed.gen->SaveBizDataFaultData(bed.szOperator, &data) != 0)
            return state.SkipWithError("not stored");
    }
    Count(state);
}
BENCHMARK(BM_StoreFaultData)->Arg(1)->Arg(227)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
