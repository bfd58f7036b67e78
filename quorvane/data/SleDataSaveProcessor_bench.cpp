// Usage-data records stored per second on a database file laid from the sample schema (synchronous
// writes on, as the process opens it), one transaction per record:
//   BM_SaveUsageData/N   one call storing N records of 160 bytes (categories 1, 3, 4 in turn)
// uds_per_second counts stored records per second of real time (the writes wait for the disk).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "DataProcess.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"
#include "SleDataSaveProcessor.h"


namespace {

void BM_SaveUsageData(benchmark::State& state) {
    platform::testing::TempRoot root;
    if (db::testing::CreateSampleDb() != 0 ||
        g_cPubSleDb.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false) != 0)
        return state.SkipWithError("no database");
    g_DataProcess.InitDataBase(&g_cPubSleDb);
    CLogOper log;  // unbound: writes nothing
    CSleDataSaveProcessorVev processor(&log, &g_cPubSleDb);

    static const uint8_t kCategories[3] = {1, 3, 4};
    ST_UD_DATA_VUR ud;
    memset(&ud, 0, sizeof(ud));
    ud.ucUdCount = uint8_t(state.range(0));
    for (int k = 0; k < ud.ucUdCount; ++k) {
        ud.arSingleUdDataProjList[k].TranType = kCategories[k % 3];
        ud.arSingleUdDataProjList[k].tranlen = 160;
        for (int i = 0; i < 160; ++i) ud.arSingleUdDataProjList[k].trandata[i] = uint8_t(i * 7 + k);
    }
    ST_BUSINESS_RULE_DATA context;
    memset(&context, 0, sizeof(context));
    context.emBusiType = BUSI_TYPE_ENTRY;
    strcpy(context.szBusiDate, "20240101");
    strcpy(context.szBusiTime, "233000");

    for (auto _ : state) {
        if (processor.UnPackAndSaveUsageData(context, &ud, nullptr) != 0) return state.SkipWithError("store failed");
    }
    state.counters["uds_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(state.range(0)), benchmark::Counter::kIsRate);
    g_cPubSleDb.CloseDb();
}
BENCHMARK(BM_SaveUsageData)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
