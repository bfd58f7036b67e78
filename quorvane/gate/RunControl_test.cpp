// The run-control interface's defaults (CRunControl, CRunControlAg): which handler each command and run
// mode reaches, with which source, and what they log; the registrations by class name.
#include "RunControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogOper.h"
#include "PlatformTesting.h"
#include "RunControlAgImpl.h"
#include "RunControlTesting.h"

namespace {

// Notes every handler reached ("Name(source)") and then runs the default.
template <class Base>
struct CSpyRunControl : Base {
    // The log pointer is passed to the base unchanged, so the spies log exactly as the defaults
    // do.
    explicit CSpyRunControl(CLogOper* pLog) : Base(pLog) {}
    // Holds the calls in the order they happened, one entry per handler reached. An empty list
    // means the dispatch reached no handler.
    std::vector<std::string> vecCalls;
    int Note(const char* pszName, int iSource) {
        vecCalls.push_back(std::string(pszName) + "(" + std::to_string(iSource) + ")");
        return 0;
    }
// Each override records the handler name with the source it was given and then forwards to Base's
// default. A default that itself called another virtual handler would therefore show up as a
// second entry.
#define SPY(Name)                    \
    int Name(int iSource) override { \
        Note(#Name, iSource);        \
        return Base::Name(iSource);  \
    }
    SPY(NormalMode)
    SPY(Hours24Mode)
    SPY(CloseService)
    SPY(Restart)
    SPY(RunStart)
    SPY(RunEnd)
    SPY(Sleep)
    SPY(WakeUp)
    SPY(ServiceStart)
    SPY(ServicePause)
    SPY(DownLevelOpen)
    SPY(DownLevelClose)
    SPY(RecoveryNormalMode)
    int ShutDown() override {
        // ShutDown takes no source, so it is recorded with -1, which is what the routes expect for
        // SHUT_DOWN.
        Note("ShutDown", -1);
        return Base::ShutDown();
    }
};

struct CSpyRunControlAg : CSpyRunControl<CRunControlAg> {
    explicit CSpyRunControlAg(CLogOper* pLog) : CSpyRunControl<CRunControlAg>(pLog) {}
    using Base = CRunControlAg;
    // The SPY macro defined inside the template still applies here. The using-declaration makes
    // its Base name CRunControlAg, so these Ag-only handlers forward to CRunControlAg's defaults.
    SPY(TrainFaultMode)
    SPY(FreeTimeMode)
    SPY(FreeDateMode)
    SPY(FreeFainMode)
    SPY(FreeEntryExit)
    SPY(FreeEntry)
    SPY(EmergencyMode)
    SPY(EntryStation)
    SPY(ExitStation)
    SPY(DubleAg)
    SPY(GateOpenAllWays)
    SPY(GatecloseAllWays)
#undef SPY
};

struct RunControlDefaults : ::testing::Test {
    platform::testing::TempRoot m_Root;
    CLogOper m_Log;
    // Each test gets its own log file under a temporary root at DEBUG level, and a failed
    // configuration stops the test before any dispatch.
    void SetUp() override {
        ASSERT_TRUE(m_Log.SetConfigureFile(m_Root.Afc("Config/SLELog.ini").c_str(), "rc_defaults",
                                           m_Root.Afc("Log/rc_defaults.log").c_str(), 1048576, 1, "DEBUG"));
    }
    // The whole file is read again on each call, so a check sees everything logged up to that
    // point.
    std::string Log() const { return platform::testing::ReadWholeFile(m_Root.Afc("Log/rc_defaults.log")); }
};

// Describes one expected dispatch: the code, and the calls expected from each class. An empty list
// means that class ignores the code.
struct Route {
    int iCode;
    std::vector<std::string> base;  // CRunControl
    std::vector<std::string> ag;    // CRunControlAg (source 1 passed in)
};

}  // namespace

// Every code is sent with OPER_SHUT_DOWN as the second argument. The routes expect the base
// handlers to get source 0 and the Ag-only handlers source 1, while SWITCH_BIZ_DATE and an unknown
// code reach no handler in either class.
TEST_F(RunControlDefaults, CommandsReachTheirHandlers) {
    const Route routes[] = {
        {SHUT_DOWN, {"ShutDown(-1)"}, {"ShutDown(-1)"}},
        {RESTART, {"Restart(0)"}, {"Restart(0)"}},
        {RUN_START, {"RunStart(0)"}, {"RunStart(0)"}},
        {RUN_END, {"RunEnd(0)"}, {"RunEnd(0)"}},
        {UNWAKE_MODE, {"Sleep(0)"}, {"Sleep(0)"}},
        {WAKE_ON_LAN, {"WakeUp(0)"}, {"WakeUp(0)"}},
        {START_SERVICE, {"ServiceStart(0)"}, {"ServiceStart(0)"}},
        {PAUSE_SERVICE, {"ServicePause(0)"}, {"ServicePause(0)"}},
        {DEGRADE_RUN_OPEN, {"DownLevelOpen(0)"}, {"DownLevelOpen(0)"}},
        {DEGRADE_RUN_CLOSE, {"DownLevelClose(0)"}, {"DownLevelClose(0)"}},
        {RESUME_NORMAL_MODE, {"RecoveryNormalMode(0)"}, {"RecoveryNormalMode(0)"}},
        {ENTRY_WAY, {}, {"EntryStation(1)"}},
        {EXIT_WAY, {}, {"ExitStation(1)"}},
        {DOUBLE_WAY, {}, {"DubleAg(1)"}},
        {GATE_ALWAYS_ON, {}, {"GateOpenAllWays(1)"}},
        {GATE_NORMALLY_CLOSE, {}, {"GatecloseAllWays(1)"}},
        {SWITCH_BIZ_DATE, {}, {}},
        {0x999, {}, {}},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.iCode);
        // Fresh spies are built for each route, so each list holds the calls of this one dispatch
        // only.
        CSpyRunControl<CRunControl> base(&m_Log);
        base.DealRunControlCmd(r.iCode, OPER_SHUT_DOWN);
        EXPECT_EQ(base.vecCalls, r.base);
        CSpyRunControlAg ag(&m_Log);
        ag.DealRunControlCmd(r.iCode, OPER_SHUT_DOWN);
        EXPECT_EQ(ag.vecCalls, r.ag);
    }
}

// Run modes pass source 1 to every handler. The three modes the base class knows reach the same
// handler in CRunControlAg, and EVENT_ID_UNSPECIFIED and 3, which no EventId_t names, reach none.
TEST_F(RunControlDefaults, RunModesReachTheirHandlers) {
    const Route routes[] = {
        {EVENT_ID_NORMAL_MODE, {"NormalMode(1)"}, {"NormalMode(1)"}},
        {EVENT_ID_CLOSED_MODE, {"CloseService(1)"}, {"CloseService(1)"}},
        {EVENT_ID_24_HOUR, {"Hours24Mode(1)"}, {"Hours24Mode(1)"}},
        {EVENT_ID_EMERGENCY, {}, {"EmergencyMode(1)"}},
        {EVENT_ID_TRAIN_FAULT, {}, {"TrainFaultMode(1)"}},
        {EVENT_ID_CHECK_FREE_ENTRY, {}, {"FreeEntry(1)"}},
        {EVENT_ID_NORMAL_CHECK_FREE_TIME, {}, {"FreeTimeMode(1)"}},
        {EVENT_ID_NORMAL_CHECK_FREE_DATE, {}, {"FreeDateMode(1)"}},
        {EVENT_ID_NORMAL_CHECK_FREE_FARE, {}, {"FreeFainMode(1)"}},
        {EVENT_ID_CHECK_FREE_EXIT, {}, {"FreeEntryExit(1)"}},
        {EVENT_ID_UNSPECIFIED, {}, {}},
        {3, {}, {}},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.iCode);
        CSpyRunControl<CRunControl> base(&m_Log);
        base.DealRunMode(r.iCode, OPER_SHUT_DOWN);
        EXPECT_EQ(base.vecCalls, r.base);
        CSpyRunControlAg ag(&m_Log);
        ag.DealRunMode(r.iCode, OPER_SHUT_DOWN);
        EXPECT_EQ(ag.vecCalls, r.ag);
    }
}

TEST_F(RunControlDefaults, FixedAnswersAndLogLines) {
    CRunControlAg rc(&m_Log);
    // IsRuningTime answers true whatever time it is given, here 0 and -2000.
    EXPECT_TRUE(rc.IsRuningTime(0, false));
    EXPECT_TRUE(rc.IsRuningTime(-2000, false));
    EXPECT_TRUE(rc.CloseOtherProc(0));
    EXPECT_EQ(rc.SwitchBizDate(0, false), 0);
    unsigned char szStation[4] = {0, 0, 0, 0};
    // These calls, the emergency notify included, must leave the log empty, as checked below.
    rc.DealRunModeNotify(EVENT_ID_EMERGENCY, szStation, 5, 0);
    EXPECT_EQ(rc.RunStart(0), 0);
    EXPECT_EQ(rc.RunEnd(0), 0);
    EXPECT_EQ(Log(), "") << "nothing logged so far";

    // A known command, an unknown command and a run mode each write to the log. The fragments
    // below are expected in the order these three calls wrote them.
    rc.DealRunControlCmd(SHUT_DOWN, OPER_SHUT_DOWN);
    rc.DealRunControlCmd(0x999, OPER_SHUT_DOWN);
    rc.DealRunMode(EVENT_ID_EMERGENCY, 0);
    const std::string strLog = Log();
    EXPECT_TRUE(InOrder(
        strLog, {" WARN ", "收到控制命令，命令代码为 [  101 ] ", " INFO ", "[控制模块]收到[关机命令]消息。",
                 "提示： 收到[ 未知 ]控制命令，命令代码为[  999 ]", "[控制模块]收到[紧急放行模式]消息。"}))
        << strLog;

    // Without a log nothing is written and nothing fails.
    CRunControlAg quiet(nullptr);
    quiet.DealRunControlCmd(SHUT_DOWN, 0);
    quiet.DealRunMode(EVENT_ID_NORMAL_MODE, 0);
}

// This test needs no fixture: one default CLogOper serves both as the log and as the creation
// argument.
TEST(RunControlFactory, EachClassRegisteredUnderItsName) {
    CLogOper log;
    for (const char* pszName : {"CRunControl", "CRunControlAg", "CRunControlAgImpl"}) {
        SCOPED_TRACE(pszName);
        std::unique_ptr<CRunControl> p(CRunControlFactory::Instance().CreateObject(&log, pszName, &log));
        ASSERT_NE(p, nullptr);
        // Only CRunControl itself is not a CRunControlAg, and only CRunControlAgImpl is an impl.
        // So each name yields its own class rather than a base or a sibling.
        EXPECT_EQ(dynamic_cast<CRunControlAg*>(p.get()) != nullptr, std::string(pszName) != "CRunControl");
        EXPECT_EQ(dynamic_cast<CRunControlAgImpl*>(p.get()) != nullptr,
                  std::string(pszName) == "CRunControlAgImpl");
    }
}
