// Latency of one passenger transaction, in-process, with its durable writes (the usage-data temp file
// written, flushed and named; the passenger-flow row committed to a sample database on disk):
//   BM_CardFoundToOpenDoor   the entry front end's card-found message posted to module 22, taken by the
//                            real ticket business thread, until its open-door command can be read from
//                            module 19 (the door unit's queue)
//   BM_TransactionDirect     the same transaction called directly on this thread, to its return (the
//                            open-door command is posted before it returns): the queue hop left out
// The entry reader's result is the reader-service simulator's preset entry record as the gate reader
// converts it (one 168-byte usage-data record). p50_us and p99_us are latencies of single
// transactions. The scratch data root lives under /tmp for the run.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CardReaderTesting.h"
#include "DataProcess.h"
#include "EntryTpuApp.h"
#include "InnerComm.h"
#include "InnerMsgCode.h"
#include "MsgApp.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "RecordingTpuUnit.h"
#include "SchemaTesting.h"
#include "SimFrame.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"
#include "TpuGzTxnConvert.h"

namespace {

using Clock = std::chrono::steady_clock;

// The entry reader: every transaction is the preset entry card.
class CPresetUnit : public CRecordingTpuUnit {
public:
    CPresetUnit() {
        CLogOper quiet;
        CTpuGzTxnConvert conv(&quiet);
        RETINFO stRet;
        memset(&stRet, 0, sizeof stRet);
        std::vector<uint8_t> record = readerd::PresetEntryRecord();
        std::vector<char> bytes(record.begin(), record.end());
        memset(&m_stResult, 0, sizeof m_stResult);
        conv.FillVrGateTxnToTranResult(&stRet, bytes.data(), static_cast<int>(bytes.size()), &m_stResult);
        conv.SaveTxnResultAndUd(&m_stResult, static_cast<unsigned short>(bytes.size()), bytes.data());
        m_stResult = conv.m_TranResult;
        m_stUd = conv.m_UDData;
    }
    int GetUdData(unsigned char*, __TRANRESULT_VUR* pResult, unsigned short* pUdLen, _ST_UD_DATA_VUR_* pUd,
                  unsigned short* pArLen, __ARDATA_VUR*) override {
        *pResult = m_stResult;
        *pUd = m_stUd;
        *pUdLen = m_stUd.arSingleUdDataProjList[0].tranlen;
        *pArLen = 0;
        return 0;
    }
    // Calls are not recorded: a run makes many thousands.
    int PollCard(unsigned char, unsigned char*, unsigned char*, EM_CARD_USED_WAY*, unsigned char*,
                 unsigned char*) override {
        return 0;
    }

private:
    TRANRESULT_VUR m_stResult;
    ST_UD_DATA_VUR m_stUd;
};

struct Rig {
    std::string strRoot;
    CInnerComm door19;   // the door unit's reader
    CInnerComm share23;  // the ticket share threads' reader
    CPresetUnit unit;
    std::unique_ptr<CReaderSideStart> entry;
    bool bReady = false;

    Rig() {
        char szRoot[] = "/tmp/transaction-bench-XXXXXX";
        if (mkdtemp(szRoot) == nullptr) return;
        strRoot = szRoot;
        platform::SetDataRoot(strRoot);
        platform::MakeDirs(platform::DataPath("/data/Afc/Log"));
        g_LogOper.SetConfigureFile(platform::DataPath("/data/Afc/Config/SLELog.ini").c_str(), "quorvane",
                                   platform::DataPath("/data/Afc/Log/quorvane.log").c_str(), 10485760, 10, "ERROR");
        if (db::testing::CreateSampleDb() != 0) return;
        if (g_cPubSleDb.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false) != 0) return;
        g_DataProcess.InitDataBase(&g_cPubSleDb);
        if (g_SpecParam.ParseSpecParam(
                (platform::testing::SourceDir() + "/config/sample/Config/SleSpec.xml").c_str()) != 0)
            return;
        MsgInitLock();
        g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0);
        g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0);
        door19.Init(door19.GetKey(INNER_COMM_MARKER_GLBPCM), SLE_INNER_MODULE_ID_GLBPCM_UNIT);
        share23.Init(share23.GetKey(INNER_COMM_MARKER_SHARE), SLE_INNER_MODULE_ID_TICKETSHARE);
        g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_NORMAL);
        g_cStatusData.SetStValue(RUN_MODE, 0);
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
        entry.reset(new CReaderSideStart(g_EntryTpuApp, &unit));
        bReady = entry->Result() == 0;
    }
    ~Rig() {
        entry.reset();
        g_cPubSleDb.CloseDb();
        if (!strRoot.empty()) std::filesystem::remove_all(strRoot);
    }
    // Outside the timed part: the share queue emptied, the temp files taken away now and then.
    void Tidy(int iIteration) {
        ST_INNER_COMM_MSG msg;
        while (share23.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &msg, 0) > 0) {
        }
        if (iIteration % 500 == 499) std::filesystem::remove_all(platform::DataPath("/data/Afc/Data/tran_data"));
    }
    bool TakeOpenDoor() {
        ST_INNER_COMM_MSG msg;
        return door19.ReadMsgWaitFor(SLE_INNER_MODULE_ID_GLBPCM_UNIT, &msg, 0) > 0 &&
               msg.iCmdCode == MSG_ENTRY_OPENDOOR;
    }
};

void Report(benchmark::State& state, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_CardFoundToOpenDoor(benchmark::State& state) {
    Rig rig;
    if (!rig.bReady) {
        state.SkipWithError("no rig");
        return;
    }
    std::unique_ptr<CTicketBiz> biz(new CTicketBiz());
    if (biz->Init() != 1) {
        state.SkipWithError("no ticket business thread");
        return;
    }
    CInnerComm entryFrontEnd;  // posts as the entry reader's front end does
    entryFrontEnd.Init(entryFrontEnd.GetKey(INNER_COMM_MARKER_BIZ), SLE_INNER_MODULE_ID_ENTRY_TPU);
    std::vector<double> us;
    int i = 0;
    for (auto _ : state) {
        rig.Tidy(i++);
        g_EntryTpuApp.EnableBusnessSign();
        const Clock::time_point t0 = Clock::now();
        entryFrontEnd.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_ENTRYTPU_POLLCARD, 0, 0, 0, 0, 0, 0, 0, nullptr);
        while (!rig.TakeOpenDoor()) std::this_thread::yield();
        const double d = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
        // The transaction is over once the side is free again (after the display notice).
        while (g_EntryTpuApp.CheckBusnessSignFlag()) std::this_thread::yield();
    }
    biz->StopThread();
    Report(state, us);
}
BENCHMARK(BM_CardFoundToOpenDoor)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_TransactionDirect(benchmark::State& state) {
    Rig rig;
    if (!rig.bReady) {
        state.SkipWithError("no rig");
        return;
    }
    CTicketProcess process;
    process.InitTimer();
    process.InitOpenDoorComm();
    ST_INNER_COMM_MSG msg;
    memset(&msg, 0, sizeof msg);
    msg.iCmdCode = MSG_ENTRYTPU_POLLCARD;
    std::vector<double> us;
    int i = 0;
    for (auto _ : state) {
        rig.Tidy(i++);
        const Clock::time_point t0 = Clock::now();
        const bool bPassed = process.OnPollCardNotifyProc(msg);
        const double d = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(d);
        us.push_back(d * 1e6);
        if (!bPassed || !rig.TakeOpenDoor()) {
            state.SkipWithError("no passage");
            break;
        }
        process.TakeDealRecords();
    }
    Report(state, us);
}
BENCHMARK(BM_TransactionDirect)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
