#include "StartUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EntryTpuApp.h"
#include "Exchange.h"
#include "GateEndpointsTesting.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "MsgApp.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "PubSleDb.h"
#include "RunControl.h"
#include "SchemaTesting.h"
#include "SocketProxy.h"
#include "TicketBiz.h"
#include "TicketShare.h"

namespace fs = std::filesystem;
using platform::testing::DrivenClock;
using platform::testing::TempRoot;

namespace {

// Run control whose answer the test sets.
class CFakeRunControl : public CRunControl {
public:
    CFakeRunControl() : CRunControl(nullptr) {}
    bool bAnswer = true;
    int iAsked = 0;
    bool IsRuningTime(int, bool) override {
        ++iAsked;
        return bAnswer;
    }
};

struct MainLoopFixture : ::testing::Test {
    TempRoot root;
    DrivenClock clock;
    CFakeRunControl runControl;
    CInnerComm reader;
    CRunControl* pSaved = nullptr;

    void SetUp() override {
        MsgInitLock();
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(reader.Init(reader.GetKey(INNER_COMM_MARKER_BIZ), 22), 0);
        pSaved = pRunControl;
        pRunControl = &runControl;
        platform::SetWallClock(1700000000);
    }
    void TearDown() override { pRunControl = pSaved; }

    // iParam0 of each MSG_RUN_CONTROL posted since the last call.
    std::vector<int> Posted() {
        std::vector<int> out;
        ST_INNER_COMM_MSG m;
        while (reader.ReadMsgWaitFor(22, &m, 0) > 0) {
            EXPECT_EQ(m.iCmdCode, MSG_RUN_CONTROL);
            out.push_back(m.iParam0);
        }
        return out;
    }
};

}  // namespace

TEST_F(MainLoopFixture, FirstPassPostsTheRunStateThenOnlyChangesAtMostOnceAMinute) {
    CMainLoop loop;
    loop.Pass();
    EXPECT_EQ(Posted(), std::vector<int>{RUN_START});

    runControl.bAnswer = false;
    clock.Advance(59000);
    loop.Pass();  // 59 s: not yet asked
    EXPECT_EQ(runControl.iAsked, 1);
    EXPECT_TRUE(Posted().empty());
    clock.Advance(1000);
    loop.Pass();  // 60 s: asked, changed
    EXPECT_EQ(runControl.iAsked, 2);
    EXPECT_EQ(Posted(), std::vector<int>{RUN_END});
    clock.Advance(60000);
    loop.Pass();  // asked, unchanged: nothing posted
    EXPECT_EQ(runControl.iAsked, 3);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(MainLoopFixture, EveryPassTicksTheTransactionTimers) {
    CMainLoop loop;
    loop.Pass();
    Posted();
    CTicketProcess& process = g_TicketBiz.m_TicketProcess;
    g_TicketBiz.m_InnerComm = g_InnerBizComm;
    process.InitTimer();
    process.ResetTimer(0);
    clock.Advance(3001);
    loop.Pass();
    ST_INNER_COMM_MSG m;
    ASSERT_GT(reader.ReadMsgWaitFor(22, &m, 0), 0);
    EXPECT_EQ(m.iCmdCode, MSG_TIMER_RETURN_MAINPAGE);
    loop.Pass();
    EXPECT_EQ(reader.ReadMsgWaitFor(22, &m, 0), 0);
    g_TicketBiz.m_InnerComm = CInnerComm();
}

TEST_F(MainLoopFixture, FirstPassWithTheWindowClosedPostsRunEnd) {
    runControl.bAnswer = false;
    CMainLoop loop;
    loop.Pass();
    EXPECT_EQ(Posted(), std::vector<int>{RUN_END});
}

TEST_F(MainLoopFixture, ClockSetBackWaitsUntilMoreThan59SecondsPastTheLastCheck) {
    CMainLoop loop;
    loop.Pass();
    Posted();
    runControl.bAnswer = false;
    platform::SetWallClock(1700000000 - 3600);  // set back an hour
    loop.Pass();
    clock.Advance(3600 * 1000);  // back at the last check: still waiting
    loop.Pass();
    clock.Advance(59000);
    loop.Pass();
    EXPECT_EQ(runControl.iAsked, 1);
    EXPECT_TRUE(Posted().empty());
    clock.Advance(1000);
    loop.Pass();
    EXPECT_EQ(Posted(), std::vector<int>{RUN_END});
}

TEST_F(MainLoopFixture, WithoutRunControlTheWindowCountsAsClosed) {
    pRunControl = nullptr;
    CMainLoop loop;
    loop.Pass();
    EXPECT_EQ(Posted(), std::vector<int>{RUN_END});
}

namespace {

struct StartUpFixture : ::testing::Test {
    TempRoot root;
    // Every endpoint of the start-up on a port of the test's own, the services held closed: the sample
    // configuration names the gate reader unit, and no reader service (nor FTP server, time source or
    // SOAP service) listens for it here.
    platform::testing::GateEndpoints ports;
    std::unique_ptr<platform::testing::GateEndpoints::Scope> env;
    void SetUp() override {
        fs::copy(platform::testing::SourceDir() + "/config/sample/Config", root.Afc("Config"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(ports.PointRoot(root), "");
        env = std::make_unique<platform::testing::GateEndpoints::Scope>(ports);
    }
    void TearDown() override {
        // The business thread start-up started, then the reader units it created (their threads call
        // the front ends).
        g_TicketBiz.StopThread();
        g_TicketBiz.EndStopsForTest();  // the next test starts the business as a fresh process does
        g_TicketShare.Stop();  // its threads read module 23, which later tests of this binary read
        for (CCardReaderApp* pApp : {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
            delete pApp->TpuUnit();
            pApp->SetTpuUnitInstance(nullptr);
        }
        espStopSocketProxy();
        VurShmClose();
        g_cPubSleDb.CloseDb();
        env.reset();
    }
    int FaultRows(const char* code) {
        PubSleDb db;
        db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false);
        char** pp = nullptr;
        int rows = 0, cols = 0;
        char err[256];
        std::string sql = std::string("select KeyContent1 from DeviceFault where ErrorCode = '") + code + "';";
        db.GetTable(sql.c_str(), &pp, &rows, &cols, err);
        if (rows > 0) lastKey = pp[cols];
        db.FreeTable(pp);
        db.CloseDb();
        return rows;
    }
    std::string lastKey;
};

}  // namespace

TEST_F(StartUpFixture, MissingDeviceConfigurationEndsStartUpWithItsFault) {
    fs::remove(root.Afc("Config/SleSpec.xml"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(QuorvaneStartUp(), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(FaultRows("0c80000f"), 1);
    EXPECT_EQ(lastKey, "获取spec参数错误");
}

TEST_F(StartUpFixture, StartUpEndsWithInitialisationDoneOnTheBusinessQueue) {
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(QuorvaneStartUp(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_iModuleVersion, 834);
    EXPECT_TRUE(g_stAgStatus.stModule.bSleSystemInitDone);
    EXPECT_NE(pRunControl, nullptr);  // created by class name from the sample configuration
    EXPECT_EQ(pstParaEffective, nullptr);  // registered, but the gate asks no factory for it

    // The business thread handled what start-up queued for it: the door unit came first (its driver
    // found no device at the sample's door path and asked for the mode calculation as its link went
    // down), then the end of start-up, which took the passage direction from the sample (2, both ways).
    const std::string strLog = root.Afc("Log/quorvane.log");
    auto handled = [&](const char* pszCode) {
        return platform::testing::ReadWholeFile(strLog).find(std::string("TicketBiz->stMsg.iCmdCode = ") + pszCode);
    };
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return handled("0011") != std::string::npos; }, platform::testing::kEventWaitMs));
    EXPECT_LT(handled("0003"), handled("0011"));
    EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION), CHANNELE_MODE_BI_DIR);
    g_TicketBiz.StopThread();

    CInnerComm reader;
    ASSERT_EQ(reader.Init(reader.GetKey(INNER_COMM_MARKER_BIZ), 22), 0);
    ST_INNER_COMM_MSG m;
    // Both readers were started and failed: no reader service answers.
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 1);
    EXPECT_EQ(g_cStatusData.GetStValue(TPU2_STATE), 1);
    EXPECT_NE(g_EntryTpuApp.TpuUnit(), nullptr);
    EXPECT_NE(g_ExitTpuApp.TpuUnit(), nullptr);

    CMainLoop loop;
    loop.Pass();
    ASSERT_GT(reader.ReadMsgWaitFor(22, &m, platform::testing::kEventWaitMs), 0);
    EXPECT_EQ(m.iCmdCode, MSG_RUN_CONTROL);
    EXPECT_TRUE(m.iParam0 == RUN_START || m.iParam0 == RUN_END);

    // Nothing was executed on this machine; what would have been run is in Run/platform.log only.
    for (const auto& c : platform::RecordedCommands()) EXPECT_EQ(c.rfind("REFUSED", 0), std::string::npos) << c;
    EXPECT_EQ(FaultRows("0c800019"), 0);
}

// A wide gate with both directions (sub-type 6) has no card reader on either side: the entry side's
// start-up answers -1 and shows as faulty, the exit side's answers 0 and shows as normal; neither
// creates a reader unit.
TEST_F(StartUpFixture, GateWithoutReadersShowsTheEntryReaderFaultyAndTheExitReaderNormal) {
    const std::string spec = root.Afc("Config/SleSpec.xml");
    std::string text = platform::testing::ReadWholeFile(spec);
    const std::string from = "<AgPhysicalType>3</AgPhysicalType>";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), "<AgPhysicalType>6</AgPhysicalType>");
    root.WriteFile("/data/Afc/Config/SleSpec.xml", text);

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(QuorvaneStartUp(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 1);
    EXPECT_EQ(g_cStatusData.GetStValue(TPU2_STATE), 0);
    EXPECT_EQ(g_EntryTpuApp.TpuUnit(), nullptr);
    EXPECT_EQ(g_ExitTpuApp.TpuUnit(), nullptr);
    const std::string log = platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log"));
    EXPECT_NE(log.find("初始化TPUiEntryTpuStartupResult=-1"), std::string::npos);
    EXPECT_NE(log.find("初始化iExitTpuStartupResult=0"), std::string::npos);
}

// The sample log configuration defines the process's five categories and the door unit's: they log to
// their files under the data root, and no "Configure Problem" line is printed. Without the file each
// category gets its default rolling file there all the same.
TEST_F(StartUpFixture, LogCategoriesComeFromTheSampleConfigurationOrTheirDefaults) {
    const char* const kCategories[] = {"quorvane", "QRCodeEntry", "QRCodeExit", "TpuUnit1", "TpuUnit2"};
    const std::string ini = root.Afc("Config/SLELog.ini");
    for (bool bWithIni : {false, true}) {
        SCOPED_TRACE(bWithIni ? "with SLELog.ini" : "without SLELog.ini");
        TempRoot scratch;
        fs::create_directories(scratch.Afc("Config"));
        if (bWithIni) fs::copy_file(ini, scratch.Afc("Config/SLELog.ini"));
        ::testing::internal::CaptureStdout();
        InitLoger();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Configure Problem "), bWithIni ? std::string::npos : 0u) << out;
        g_LogOper.LogError(0, 0, "[%s][%d]after start-up", __FILE__, __LINE__);
        for (const char* pszCategory : kCategories) {
            const std::string log =
                platform::testing::ReadWholeFile(scratch.Afc(std::string("Log/") + pszCategory + ".log"));
            EXPECT_NE(log.find("$DEBUG "), std::string::npos) << pszCategory;
            EXPECT_NE(log.find("Quorvane Proc Startup"), std::string::npos) << pszCategory;
        }
        EXPECT_NE(platform::testing::ReadWholeFile(scratch.Afc("Log/quorvane.log")).find("@00000000@0000@["),
                  std::string::npos);
        CLogOper door;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(door.InitLogInstance(scratch.Afc("Config/SLELog.ini").c_str(), "Glb"), bWithIni ? 1 : 0);
        ::testing::internal::GetCapturedStdout();
    }
}
