// The card-reader front ends: over the real reader start-up and the gate reader unit against the
// reader-service simulator (sub-types, polling, cards, the poll test, a lost link, the failed start-up
// that must not poll), and over a start-up object and reader unit that record what they are asked,
// where the order of the calls or a failure of the reader must be seen. Messages are read from the real
// ticket business (22) and ticket share (23) queues.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataProcess.h"
#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ProcessGlobals.h"
#include "ReaderServiceTesting.h"
#include "ReaderSim.h"
#include "RecordingTpuUnit.h"
#include "SleProcessCfg.h"
#include "StatusData.h"
#include "TpuBiz.h"

namespace {

using platform::testing::WaitUntil;

const uint64_t kWait = platform::testing::kEventWaitMs;  // real time-out of waits on other threads
const int kFailed = static_cast<int>(0x80000000u);
const uint16_t kInitCommand = 0x0100;


// What the tests know of each side.
template <class App>
struct Side;
template <>
struct Side<CEntryTpuApp> {
    static constexpr AG_SUB_TYPE kWithReader = AG_SUB_STANDARD_ENTRY;
    static constexpr AG_SUB_TYPE kWithoutReader = AG_SUB_STANDARD_EXIT;
    static constexpr int kModule = 16;
    static constexpr int kCardFound = 0x1001;
    static constexpr short kState = TPU1_STATE;
    static constexpr int kSideCode = 1;
    static constexpr uint16_t kPoll = 0x0134;
    static constexpr const char* kSim = "entry";
    static constexpr READER_TYPE kType = READER_TYPE_1;
    static CLogOper* ReaderLog() { return &g_LogTpuUnit1; }
};
template <>
struct Side<CExitTpuApp> {
    static constexpr AG_SUB_TYPE kWithReader = AG_SUB_STANDARD_EXIT;
    static constexpr AG_SUB_TYPE kWithoutReader = AG_SUB_STANDARD_ENTRY;
    static constexpr int kModule = 17;
    static constexpr int kCardFound = 0x1101;
    static constexpr short kState = TPU2_STATE;
    static constexpr int kSideCode = 2;
    static constexpr uint16_t kPoll = 0x0135;
    static constexpr const char* kSim = "exit";
    static constexpr READER_TYPE kType = READER_TYPE_2;
    static CLogOper* ReaderLog() { return &g_LogTpuUnit2; }
};

// A reader unit that records, with the init records it got and the side's reader state at the moment
// the callback was registered.
class CFrontUnit : public CRecordingTpuUnit {
public:
    explicit CFrontUnit(short sState) : m_sState(sState) {}
    std::vector<INITSTRUCT_VUR> inits;
    int iStateAtRegistration = -99;
    void* pObject = nullptr;
    perfect fn = nullptr;

    int InitTpu(_INITSTRUCT_VUR st, unsigned char*) override {
        inits.push_back(st);
        return Record("InitTpu");
    }
    void SetPollCardCallBackFunc(void* pObj, perfect f) override {
        iStateAtRegistration = g_cStatusData.GetStValue(m_sState);
        pObject = pObj;
        fn = f;
        Record("SetPollCardCallBackFunc");
    }

private:
    short m_sState;
};

// A reader start-up object that records its arguments, hands the application the unit it was given
// and answers what it was told.
class CFakeTpuBiz : public CTpuBiz {
public:
    CFakeTpuBiz() : CTpuBiz(nullptr, nullptr) {}
    struct Args {
        CLogOper* pLog;
        READER_TYPE emType;
        CTpuApp* pApp;
        SleProcessCfg* pCfg;
        int iPlace;
        int iAntenna;
        std::string date;
    };
    std::vector<Args> calls;
    CTpuUnitVur* pUnit = nullptr;
    int iResult = 0;

    int TpuStartupSequence(CLogOper* pLog, READER_TYPE emType, CTpuApp* pApp, SleProcessCfg* pCfg,
                           unsigned char ucPlace, unsigned char ucAntenna, char* pDate) override {
        calls.push_back({pLog, emType, pApp, pCfg, ucPlace, ucAntenna, pDate != nullptr ? pDate : ""});
        pApp->SetTpuUnitInstance(pUnit);
        return iResult;
    }
};

// The queues, the status table and the reader start-up object of the process, for one test.
class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(g_InnerBizComm.Init(g_InnerBizComm.GetKey(INNER_COMM_MARKER_BIZ), 0), 0);
        ASSERT_EQ(g_InnerShareComm.Init(g_InnerShareComm.GetKey(INNER_COMM_MARKER_SHARE), 0), 0);
        ASSERT_EQ(biz.Init(biz.GetKey(INNER_COMM_MARKER_BIZ), 22), 0);
        ASSERT_EQ(share.Init(share.GetKey(INNER_COMM_MARKER_SHARE), 23), 0);
        Drain();
        pSavedBiz = pstTpuBiz;
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
    }
    void TearDown() override { pstTpuBiz = pSavedBiz; }

    void Drain() {
        ST_INNER_COMM_MSG m;
        while (biz.ReadMsgWaitFor(22, &m, 0) > 0) {
        }
        while (share.ReadMsgWaitFor(23, &m, 0) > 0) {
        }
    }
    // The next message for the module, waiting for it on another thread when need be.
    bool Next(int iModule, ST_INNER_COMM_MSG* m, uint64_t uiWaitMs = kWait) {
        CInnerComm& reader = iModule == 22 ? biz : share;
        return WaitUntil([&] { return reader.ReadMsgWaitFor(iModule, m, 0) > 0; }, uiWaitMs);
    }
    bool Nothing(int iModule) {
        ST_INNER_COMM_MSG m;
        CInnerComm& reader = iModule == 22 ? biz : share;
        return reader.ReadMsgWaitFor(iModule, &m, 0) <= 0;
    }
    static void ExpectBare(const ST_INNER_COMM_MSG& m, int iSrc, int iCmd, int iParam0) {
        EXPECT_EQ(m.iSrcModuleId, iSrc);
        EXPECT_EQ(m.iCmdCode, iCmd);
        EXPECT_EQ(m.iParam0, iParam0);
        EXPECT_EQ(m.iParam1 | m.iParam2 | m.iParam3 | m.iParam4 | m.iParam5, 0);
        EXPECT_EQ(m.iAppendArgLen, 0u);
    }

    platform::testing::TempRoot root;
    platform::testing::DrivenClock clock;
    CInnerComm biz, share;
    CTpuBiz* pSavedBiz = nullptr;
};

// ---- over a recording start-up object and reader unit ------------------------------------------

template <class App>
class RecordedSideTest : public FrontEndTest {
protected:
    using S = Side<App>;
    void SetUp() override {
        FrontEndTest::SetUp();
        fake.pUnit = &unit;
        pstTpuBiz = &fake;
        app.reset(new App(nullptr, nullptr));
    }
    void TearDown() override {
        app.reset();
        FrontEndTest::TearDown();
    }
    void Start() {
        ASSERT_EQ(app->Init(S::kWithReader, 0), 0);
        unit.ClearCalls();
        Drain();
    }

    CFakeTpuBiz fake;
    CFrontUnit unit {Side<App>::kState};
    std::unique_ptr<App> app;
};

typedef ::testing::Types<CEntryTpuApp, CExitTpuApp> Sides;
TYPED_TEST_SUITE(RecordedSideTest, Sides);

TYPED_TEST(RecordedSideTest, StartUpGivesTheSidesReaderItsCallbackStateAndInitialisation) {
    using S = Side<TypeParam>;
    const bool bExit = S::kModule == 17;
    g_cStatusData.SetStValue(S::kState, 7);
    EXPECT_FALSE(this->app->CheckInitSucess());
    EXPECT_EQ(this->app->Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);

    ASSERT_EQ(this->fake.calls.size(), 1u);
    const CFakeTpuBiz::Args& a = this->fake.calls[0];
    EXPECT_EQ(a.pLog, S::ReaderLog());
    EXPECT_EQ(a.emType, S::kType);
    EXPECT_EQ(a.pApp, static_cast<CTpuApp*>(this->app.get()));
    EXPECT_EQ(a.pCfg, &g_SleProcessCfg);
    EXPECT_EQ(a.iPlace, S::kSideCode);
    EXPECT_EQ(a.iAntenna, 1);
    EXPECT_EQ(a.date, std::string(g_DataProcess.m_szBizDate));

    // The entry side registers its callback before it writes its state; the exit side the other way.
    EXPECT_EQ(this->unit.iStateAtRegistration, bExit ? 0 : 7);
    EXPECT_EQ(this->unit.pObject, static_cast<void*>(this->app.get()));
    EXPECT_EQ(g_cStatusData.GetStValue(S::kState), 0);
    const std::vector<std::string> calls = this->unit.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "SetPollCardCallBackFunc");
    EXPECT_EQ(calls[1], "InitTpu");
    ASSERT_EQ(this->unit.inits.size(), 1u);
    EXPECT_EQ(this->unit.inits[0].ReaderPlace, S::kSideCode);
    const unsigned char zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(this->unit.inits[0].OperationDate, zero, 4), 0) << "the front end's record is all zero";
    EXPECT_TRUE(this->app->CheckInitSucess());
}

TYPED_TEST(RecordedSideTest, FailedStartUpsLeaveTheSideUnregisteredAndFaulty) {
    using S = Side<TypeParam>;
    struct Case {
        const char* name;
        bool bBiz;           // a reader start-up object exists
        bool bUnit;          // it hands over a unit
        int iStartUp;        // what it answers
        int iInitTpu;        // what the unit's InitTpu answers
        int iResult;         // what Init answers
        bool bRegistered;    // the callback reached the unit
    };
    const Case cases[] = {
        {"no start-up object", false, true, 0, 0, kFailed, false},
        {"start-up fails", true, true, -1, 0, -1, false},
        {"start-up without security module", true, true, TPU_BIZ_NO_SAM, 0, TPU_BIZ_NO_SAM, false},
        {"start-up creates no unit", true, false, 0, 0, kFailed, false},
        {"initialisation fails", true, true, 0, 0x6001, kFailed, true},
        // A reader debits a card before its card-found is posted: without the business queue's key it
        // is not started at all.
        {"no key for the business queue", true, true, 0, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bNoKey = std::string(c.name) == "no key for the business queue";
        if (bNoKey) {
            std::filesystem::remove_all(this->root.Afc("/data/Afc/Run/Res/TmpFiles"));
            this->root.WriteFile("/data/Afc/Run/Res/TmpFiles", "not a folder");
        }
        CFrontUnit unit(S::kState);
        unit.SetResult("InitTpu", c.iInitTpu);
        CFakeTpuBiz fake;
        fake.pUnit = c.bUnit ? &unit : nullptr;
        fake.iResult = c.iStartUp;
        pstTpuBiz = c.bBiz ? &fake : nullptr;
        g_cStatusData.SetStValue(S::kState, 7);
        TypeParam app(nullptr, nullptr);
        EXPECT_EQ(app.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), c.iResult);
        EXPECT_EQ(unit.fn != nullptr, c.bRegistered);
        EXPECT_FALSE(app.CheckInitSucess());
        if (bNoKey) {
            EXPECT_TRUE(fake.calls.empty()) << "the reader was started";
            std::filesystem::remove(this->root.Afc("/data/Afc/Run/Res/TmpFiles"));
        }
        if (c.bBiz && c.iStartUp != 0) {
            EXPECT_EQ(g_cStatusData.GetStValue(S::kState), 1);
        }

        // A side whose callback is not registered never polls and is never healthy.
        unit.ClearCalls();
        if (!c.bRegistered) {
            app.SetInitSucess(true);  // CTpuBizDcr initialises the reader before it finds no module
            EXPECT_FALSE(app.EnablePollCard());
            const int iState = g_cStatusData.GetStValue(S::kState);
            EXPECT_FALSE(app.CheckOk());
            EXPECT_EQ(g_cStatusData.GetStValue(S::kState), iState);
            EXPECT_TRUE(unit.Calls().empty());
        }
        app.SetTpuUnitInstance(nullptr);
    }
}

TYPED_TEST(RecordedSideTest, CheckOkFollowsTheInitialisedFlagAndTheReaderStatus) {
    using S = Side<TypeParam>;
    this->Start();
    struct Case {
        const char* name;
        bool bInit;
        int iGetStatus;
        bool bOk;
        int iState;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"not initialised", false, 0, false, 2, {}},
        {"initialised", true, 0, true, 0, {"AbortTpu", "GetStatus"}},
        {"status fails", true, 0x31, false, 1, {"AbortTpu", "GetStatus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->app->SetInitSucess(c.bInit);
        this->unit.SetResult("GetStatus", c.iGetStatus);
        this->unit.SetStatus(0);  // the status byte does not decide
        this->unit.ClearCalls();
        EXPECT_EQ(this->app->CheckOk(), c.bOk);
        EXPECT_EQ(g_cStatusData.GetStValue(S::kState), c.iState);
        EXPECT_EQ(this->unit.Calls(), c.calls);
    }
}

TYPED_TEST(RecordedSideTest, AbortTpuStopsTheReaderOnlyWhileItsStateIsNormalAndAnswersFalse) {
    using S = Side<TypeParam>;
    this->Start();
    for (int iState : {0, 1, 2}) {
        SCOPED_TRACE(iState);
        g_cStatusData.SetStValue(S::kState, static_cast<short>(iState));
        this->unit.ClearCalls();
        EXPECT_FALSE(this->app->AbortTPU());
        EXPECT_EQ(this->unit.Calls(), iState == 0 ? std::vector<std::string>{"AbortTpu"} : std::vector<std::string>{});
        this->unit.ClearCalls();
        EXPECT_EQ(this->app->Close(), 1);
        EXPECT_EQ(this->unit.Calls(), iState == 0 ? std::vector<std::string>{"AbortTpu"} : std::vector<std::string>{});
    }
}

TYPED_TEST(RecordedSideTest, RunModeAndModeNoticeReachTheReader) {
    this->Start();
    EXPECT_EQ(this->app->SetRunMode(true, 8), 1);
    this->unit.SetResult("SetBusinessmode", 5);
    EXPECT_EQ(this->app->SetRunMode(false, 8), 0);
    _MODE_Notify_VUR_ stNotify;
    memset(&stNotify, 0, sizeof stNotify);
    EXPECT_EQ(this->app->SetRunModeNotfiy(stNotify), 1);
    this->unit.SetResult("ModeNotify", 5);
    EXPECT_EQ(this->app->SetRunModeNotfiy(stNotify), 0);
    EXPECT_EQ(this->unit.Calls(),
              (std::vector<std::string>{"SetBusinessmode", "SetBusinessmode", "ModeNotify", "ModeNotify"}));
}

// The stop is done by the caller, before the call returns: a stop left to another thread could come
// after the mode has armed the side again. A stop that still comes late stops only a side not armed.
TYPED_TEST(RecordedSideTest, DisablePollCardStopsTheReaderBeforeItReturnsAndALateStopSparesAnArmedSide) {
    this->Start();
    ASSERT_TRUE(this->app->EnablePollCard());
    this->unit.ClearCalls();
    EXPECT_TRUE(this->app->DisablePollCard());
    EXPECT_EQ(this->unit.Calls(), std::vector<std::string>{"AbortTpu"});
    EXPECT_FALSE(this->app->GetPollCardFlag());
    EXPECT_TRUE(this->Nothing(23)) << "nothing left for the share threads";
    EXPECT_TRUE(this->Nothing(22));

    struct Case {
        const char* name;
        bool bArmed;
        bool bStops;
    };
    for (const Case& c : {Case{"side stopped", false, true}, Case{"side armed since", true, false}}) {
        SCOPED_TRACE(c.name);
        if (c.bArmed) {
            ASSERT_TRUE(this->app->EnablePollCard());
        } else {
            this->app->DisablePollCard();
        }
        this->unit.ClearCalls();
        EXPECT_EQ(this->app->AbortUnlessArmed(), c.bStops);
        EXPECT_EQ(this->unit.Calls(),
                  c.bStops ? std::vector<std::string>{"AbortTpu"} : std::vector<std::string>{});
        EXPECT_EQ(this->app->GetPollCardFlag(), c.bArmed);
    }
}

TYPED_TEST(RecordedSideTest, ReaderStatusCallbackSetsTheFlagAndAsksForTheModeCalculation) {
    this->Start();
    struct Case {
        int iGetStatus;
        unsigned char ucStatus;
        bool bInit;
    };
    for (const Case& c : {Case{0, 1, true}, Case{0, 0, false}, Case{0, 254, false}, Case{0x31, 1, false}}) {
        SCOPED_TRACE(::testing::Message() << c.iGetStatus << "/" << int(c.ucStatus));
        this->app->SetInitSucess(!c.bInit);
        this->unit.SetResult("GetStatus", c.iGetStatus);
        this->unit.SetStatus(c.ucStatus);
        this->unit.fn(this->unit.pObject, nullptr);
        EXPECT_EQ(this->app->CheckInitSucess(), c.bInit);
        ST_INNER_COMM_MSG m;
        ASSERT_TRUE(this->Next(22, &m));
        this->ExpectBare(m, 0, MSG_MODE_PROCESS, 0);
    }
}

TYPED_TEST(RecordedSideTest, CardTextsOfAnyLengthAreReadNoFurtherThanEightBytes) {
    using S = Side<TypeParam>;
    this->Start();
    struct Case {
        std::vector<char> text;  // exactly the bytes the driver hands over (no terminator unless given)
        std::string csn;         // the 8 bytes kept
    };
    const std::vector<Case> cases = {
        {{'\0'}, std::string(8, '\0')},
        {{'5', '1', '\0'}, std::string("51") + std::string(6, '\0')},
        {{'0', '1', '2', '3', '4', '5', '6', '7'}, "01234567"},
        {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '\0'}, "01234567"},
    };
    for (const Case& c : cases) {
        // A buffer of exactly these bytes: a read past them is caught by the sanitizer build.
        std::unique_ptr<char[]> text(new char[c.text.size()]);
        memcpy(text.get(), c.text.data(), c.text.size());
        this->app->SetLastCardID(const_cast<char*>("XXXXXXXX"));
        this->unit.fn(this->unit.pObject, text.get());
        ST_INNER_COMM_MSG m;
        ASSERT_TRUE(this->Next(22, &m));
        this->ExpectBare(m, S::kModule, S::kCardFound, 0);
        char csn[8];
        memset(csn, 'Z', sizeof csn);
        this->app->GetLastUsedCSN(csn);
        EXPECT_EQ(std::string(csn, 8), c.csn);
        this->app->DisableBusnessSign();
    }
    this->app->GetLastUsedCSN(nullptr);
    EXPECT_EQ(this->app->SetLastCardID(nullptr), 1);
    char csn[8];
    memset(csn, 'Z', sizeof csn);
    this->app->GetLastUsedCSN(csn);
    EXPECT_EQ(std::string(csn, 8), std::string(8, '\0'));
    CCardReaderApp::perfectFunc(nullptr, const_cast<char*>("51000000"));  // no front end: nothing
    EXPECT_TRUE(this->Nothing(22));
}

TYPED_TEST(RecordedSideTest, SideWithoutReaderAnswersWithoutReachingAnything) {
    using S = Side<TypeParam>;
    const bool bExit = S::kModule == 17;
    for (AG_SUB_TYPE emType : {S::kWithoutReader, AG_SUB_WIDE_CHUNNEL_ENTRY, AG_SUB_WIDE_CHUNNEL_EXIT,
                               AG_SUB_WIDE_CHUNNEL_ENTRY_AND_EXIT}) {
        SCOPED_TRACE(emType);
        CFakeTpuBiz fake;
        CFrontUnit unit(S::kState);
        fake.pUnit = &unit;
        pstTpuBiz = &fake;
        g_cStatusData.SetStValue(S::kState, 7);
        TypeParam app(nullptr, nullptr);
        EXPECT_EQ(app.Init(emType, 0), bExit ? 0 : -1);
        EXPECT_FALSE(app.CheckHaveUnit());
        EXPECT_TRUE(fake.calls.empty());
        app.SetTpuUnitInstance(&unit);  // even with a unit at hand
        app.SetInitSucess(true);
        EXPECT_FALSE(app.EnablePollCard());
        EXPECT_TRUE(app.DisablePollCard());
        EXPECT_FALSE(app.CheckOk());
        EXPECT_FALSE(app.AbortTPU());
        EXPECT_EQ(app.SetRunMode(true, 1), 0);
        _MODE_Notify_VUR_ stNotify;
        memset(&stNotify, 0, sizeof stNotify);
        EXPECT_EQ(app.SetRunModeNotfiy(stNotify), 0);
        EXPECT_TRUE(unit.Calls().empty());
        EXPECT_EQ(g_cStatusData.GetStValue(S::kState), 7);
        EXPECT_TRUE(this->Nothing(22));
        EXPECT_TRUE(this->Nothing(23));
        app.SetTpuUnitInstance(nullptr);
    }
}

TEST_F(FrontEndTest, FrontEndsBeforeStartUpAndTheirFlags) {
    CEntryTpuApp entry(nullptr, nullptr);
    CExitTpuApp exitApp(nullptr, nullptr);
    EXPECT_TRUE(entry.CheckHaveUnit()) << "sub-type 3 until Init";
    EXPECT_FALSE(exitApp.CheckHaveUnit()) << "sub-type 1 until Init";
    EXPECT_FALSE(entry.CheckBusnessSignFlag());
    EXPECT_EQ(entry.EnableBusnessSign(), 1);
    EXPECT_TRUE(entry.CheckBusnessSignFlag());
    EXPECT_EQ(entry.DisableBusnessSign(), 1);
    EXPECT_FALSE(entry.CheckBusnessSignFlag());
    char csn[8];
    memset(csn, 'Z', sizeof csn);
    entry.GetLastUsedCSN(csn);
    EXPECT_EQ(std::string(csn, 8), std::string(8, '\0'));
    for (int iDirection : {0, 1, 2, 3}) {
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(iDirection));
        EXPECT_EQ(exitApp.CheckValidChannelMode(), iDirection == 1 || iDirection == 2) << iDirection;
    }
}

// ---- over the real start-up, the gate reader unit and the reader-service simulator -------------

class ReaderServiceTest : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        ASSERT_TRUE(reader_service_testing::StartReaderService(root, sim, &savedInterfaces));
        UseStartUp("CTpuBizDcrProj");
    }
    void TearDown() override {
        sim.Stop();
        StopSides();
        unsetenv("AFC_READER_PORT");
        g_SleProcessCfg.m_InterfaceMap = savedInterfaces;
        FrontEndTest::TearDown();
    }
    void UseStartUp(const char* pszClass) {
        startUp.reset(CTpuBizFactory::Instance().CreateObject(pszClass, &log, &g_cPubSleDb));
        ASSERT_NE(startUp, nullptr);
        pstTpuBiz = startUp.get();
    }
    // Both front ends on a gate of the sub-type; Init results entry, exit.
    std::pair<int, int> StartSides(AG_SUB_TYPE emType) {
        const int iEntry = entry->Init(emType, 0);
        const int iExit = exitApp->Init(emType, 0);
        // Polling is off; the clock stands still (a poll thread's wait for the initialisation ends with
        // it). What a poll thread says at start-up is said before its first poll.
        EXPECT_TRUE(clock.WaitForRest());
        return {iEntry, iExit};
    }
    // Units first (their threads call the front ends), then the front ends.
    void StopSides() {
        for (CCardReaderApp* app : {static_cast<CCardReaderApp*>(entry.get()), static_cast<CCardReaderApp*>(exitApp.get())}) {
            if (app == nullptr) continue;
            delete app->TpuUnit();
            app->SetTpuUnitInstance(nullptr);
        }
        entry.reset();
        exitApp.reset();
    }
    size_t Requests(uint16_t cmd) {
        size_t n = 0;
        for (const readerd::Request& r : sim.Requests()) n += r.cmd == cmd ? 1 : 0;
        return n;
    }
    std::string Stat(const std::string& name) {
        const std::string s = sim.Command("stats");
        const size_t at = s.find(" " + name + "=");
        return at == std::string::npos ? "" : s.substr(at + name.size() + 2, s.find(' ', at + 1) - at - name.size() - 2);
    }
    // Moves the clock between the readers' commands (reader_service_testing::AdvanceBetweenCommands) in
    // steps of stepMs until done() holds, at most 60 s; whether it holds.
    bool AdvanceBetweenCommands(const std::function<bool()>& done, uint64_t stepMs) {
        return reader_service_testing::AdvanceBetweenCommands(
            clock, sim,
            [this] {
                return std::vector<CTpuUnitVur*>{entry ? entry->TpuUnit() : nullptr,
                                                 exitApp ? exitApp->TpuUnit() : nullptr};
            },
            done, stepMs, 60000);
    }
    // Polling on both sides, until each side has polled at least once.
    void ArmBoth() {
        ASSERT_TRUE(entry->EnablePollCard());
        ASSERT_TRUE(exitApp->EnablePollCard());
        ASSERT_TRUE(WaitUntil([&] { return Requests(0x0134) >= 1 && Requests(0x0135) >= 1; }, kWait));
    }

    CLogOper log;
    readerd::ReaderSim sim;
    std::map<std::string, std::string> savedInterfaces;
    std::unique_ptr<CTpuBiz> startUp;
    std::unique_ptr<CEntryTpuApp> entry {new CEntryTpuApp(nullptr, nullptr)};
    std::unique_ptr<CExitTpuApp> exitApp {new CExitTpuApp(nullptr, nullptr)};
};

TEST_F(ReaderServiceTest, BothSidesStartOnTheirOwnConnectionsAndPollWithTheirOwnTransaction) {
    EXPECT_EQ(StartSides(AG_SUB_STANDARD_ENTRY_AND_EXIT), std::make_pair(0, 0));
    EXPECT_EQ(sim.OpenConnections(), 2);
    EXPECT_EQ(Requests(kInitCommand), 2u);
    EXPECT_TRUE(entry->CheckInitSucess());
    EXPECT_TRUE(exitApp->CheckInitSucess());
    EXPECT_EQ(Requests(0x0134) + Requests(0x0135), 0u) << "no polling before it is armed";

    ASSERT_TRUE(entry->EnablePollCard());
    ASSERT_TRUE(WaitUntil([&] { return Requests(0x0134) >= 2; }, kWait));
    EXPECT_EQ(Requests(0x0135), 0u);
    ASSERT_TRUE(exitApp->EnablePollCard());
    ASSERT_TRUE(WaitUntil([&] { return Requests(0x0135) >= 2; }, kWait));

    // CheckOk stops the reader it finds healthy.
    EXPECT_TRUE(entry->CheckOk());
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 0);
    const size_t entryPolls = Requests(0x0134);
    const size_t exitPolls = Requests(0x0135);
    ASSERT_TRUE(WaitUntil([&] { return Requests(0x0135) >= exitPolls + 3; }, kWait));
    EXPECT_LE(Requests(0x0134), entryPolls + 1) << "at most the one under way";
}

TEST_F(ReaderServiceTest, SubTypesDecideWhichSidesHaveReaders) {
    struct Case {
        AG_SUB_TYPE emType;
        int iEntry, iExit;
        int iConnections;
    };
    const Case cases[] = {
        {AG_SUB_STANDARD_ENTRY, 0, 0, 1},          {AG_SUB_STANDARD_EXIT, -1, 0, 1},
        {AG_SUB_STANDARD_ENTRY_AND_EXIT, 0, 0, 2}, {AG_SUB_WIDE_CHUNNEL_ENTRY, -1, 0, 0},
        {AG_SUB_WIDE_CHUNNEL_EXIT, -1, 0, 0},      {AG_SUB_WIDE_CHUNNEL_ENTRY_AND_EXIT, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emType);
        StopSides();
        entry.reset(new CEntryTpuApp(nullptr, nullptr));
        exitApp.reset(new CExitTpuApp(nullptr, nullptr));
        const uint64_t accepted = sim.Accepted();
        EXPECT_EQ(StartSides(c.emType), std::make_pair(c.iEntry, c.iExit));
        EXPECT_EQ(sim.Accepted() - accepted, static_cast<uint64_t>(c.iConnections));
        EXPECT_EQ(entry->CheckHaveUnit(), c.emType == 1 || c.emType == 3);
        EXPECT_EQ(exitApp->CheckHaveUnit(), c.emType == 2 || c.emType == 3);
    }
}

TEST_F(ReaderServiceTest, ExitSidePollsOnlyWhileTheDirectionLetsPassengersOut) {
    ASSERT_EQ(StartSides(AG_SUB_STANDARD_EXIT), std::make_pair(-1, 0));
    for (int iDirection : {0, 3}) {
        SCOPED_TRACE(iDirection);
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(iDirection));
        EXPECT_TRUE(exitApp->EnablePollCard()) << "refused without polling";
    }
    clock.AdvanceInSteps(2000, 500);
    EXPECT_EQ(Requests(0x0135), 0u);
    for (int iDirection : {1, 2}) {
        SCOPED_TRACE(iDirection);
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(iDirection));
        const size_t polls = Requests(0x0135);
        EXPECT_TRUE(exitApp->EnablePollCard());
        EXPECT_TRUE(WaitUntil([&] { return Requests(0x0135) >= polls + 2; }, kWait));
        EXPECT_TRUE(exitApp->CheckOk());  // stops it again
    }
}

template <class App>
struct Pick;
template <>
struct Pick<CEntryTpuApp> {
    template <class T>
    static CEntryTpuApp& From(T& t) { return *t.entry; }
    template <class T>
    static CExitTpuApp& Other(T& t) { return *t.exitApp; }
};
template <>
struct Pick<CExitTpuApp> {
    template <class T>
    static CExitTpuApp& From(T& t) { return *t.exitApp; }
    template <class T>
    static CEntryTpuApp& Other(T& t) { return *t.entry; }
};

template <class App>
class ReaderServiceSideTest : public ReaderServiceTest {
public:
    using ReaderServiceTest::entry;
    using ReaderServiceTest::exitApp;
};
TYPED_TEST_SUITE(ReaderServiceSideTest, Sides);

TYPED_TEST(ReaderServiceSideTest, CardFoundStopsTheReaderAndReachesTheTicketBusinessThread) {
    using S = Side<TypeParam>;
    TypeParam& app = Pick<TypeParam>::From(*this);
    auto& other = Pick<TypeParam>::Other(*this);
    ASSERT_EQ(this->StartSides(AG_SUB_STANDARD_ENTRY_AND_EXIT), std::make_pair(0, 0));
    this->ArmBoth();
    this->Drain();

    EXPECT_EQ(this->sim.Command(std::string("card ") + S::kSim + " preset").rfind("OK", 0), 0u);
    ST_INNER_COMM_MSG m;
    ASSERT_TRUE(this->Next(22, &m));
    this->ExpectBare(m, S::kModule, S::kCardFound, 0);
    EXPECT_EQ(m.iDestModuleId, 22);
    char csn[9] = {0};
    app.GetLastUsedCSN(csn);
    EXPECT_STREQ(csn, "51000000");
    EXPECT_TRUE(app.CheckBusnessSignFlag());
    EXPECT_FALSE(other.CheckBusnessSignFlag());

    // This side's reader polls no more; the other side's goes on.
    const size_t polls = this->Requests(S::kPoll);
    const uint16_t otherPoll = S::kPoll == 0x0134 ? 0x0135 : 0x0134;
    const size_t otherPolls = this->Requests(otherPoll);
    ASSERT_TRUE(WaitUntil([&] { return this->Requests(otherPoll) >= otherPolls + 3; }, kWait));
    EXPECT_EQ(this->Requests(S::kPoll), polls);
    EXPECT_TRUE(app.CheckBusnessSignFlag());
    app.DisableBusnessSign();
    EXPECT_FALSE(app.CheckBusnessSignFlag());
    EXPECT_TRUE(this->Nothing(22));
}

// The mode manager (or a share thread) arms the side while its card-found is still queued: the unit
// keeps one result, so the side stays stopped until the business thread has fetched it.
TYPED_TEST(ReaderServiceSideTest, ASideWhoseCardFoundIsPendingIsNotArmedUntilItsResultIsFetched) {
    using S = Side<TypeParam>;
    TypeParam& app = Pick<TypeParam>::From(*this);
    ASSERT_EQ(this->StartSides(AG_SUB_STANDARD_ENTRY_AND_EXIT), std::make_pair(0, 0));
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
    this->ArmBoth();
    this->Drain();
    this->sim.Command("stay on");  // the card stays on the reader
    EXPECT_EQ(this->sim.Command(std::string("card ") + S::kSim + " preset").rfind("OK", 0), 0u);
    ST_INNER_COMM_MSG m;
    ASSERT_TRUE(this->Next(22, &m));
    this->ExpectBare(m, S::kModule, S::kCardFound, 0);

    EXPECT_FALSE(app.EnablePollCard());
    const size_t polls = this->Requests(S::kPoll);
    const uint16_t otherPoll = S::kPoll == 0x0134 ? 0x0135 : 0x0134;
    const size_t otherPolls = this->Requests(otherPoll);
    ASSERT_TRUE(WaitUntil([&] { return this->Requests(otherPoll) >= otherPolls + 3; }, kWait));
    EXPECT_EQ(this->Requests(S::kPoll), polls) << "the card on the reader is debited once";
    EXPECT_TRUE(this->Nothing(22));

    // The result fetched and the transaction done: the side is armed again.
    app.DisableBusnessSign();
    this->sim.Command("stay off");
    this->sim.Command("remove");
    EXPECT_TRUE(app.EnablePollCard());
    ASSERT_TRUE(WaitUntil([&] { return this->Requests(S::kPoll) >= polls + 2; }, kWait));
}

TYPED_TEST(ReaderServiceSideTest, PollTestCardOnlyLeavesItsNumber) {
    using S = Side<TypeParam>;
    TypeParam& app = Pick<TypeParam>::From(*this);
    ASSERT_EQ(this->StartSides(AG_SUB_STANDARD_ENTRY_AND_EXIT), std::make_pair(0, 0));
    auto& other = Pick<TypeParam>::Other(*this);
    app.SetPollTestFlag(true);
    ASSERT_TRUE(app.EnablePollCard());
    ASSERT_TRUE(other.EnablePollCard());
    // Both readers have polled: what their threads said at start-up has been said.
    ASSERT_TRUE(WaitUntil([&] { return this->Requests(0x0134) >= 1 && this->Requests(0x0135) >= 1; }, kWait));
    this->Drain();
    this->sim.Command(std::string("card ") + S::kSim + " preset");
    ASSERT_TRUE(WaitUntil([&] { return !app.GetPollTestFlag(); }, kWait));
    EXPECT_TRUE(this->Nothing(23));
    char csn[9] = {0};
    app.GetLastUsedCSN(csn);
    EXPECT_STREQ(csn, "51000000");
    EXPECT_FALSE(app.CheckBusnessSignFlag());
    EXPECT_TRUE(this->Nothing(22));

    // The reader stopped with the callback: the card still on it gets no transaction of a passenger.
    const size_t polls = this->Requests(S::kPoll);
    const uint16_t otherPoll = S::kPoll == 0x0134 ? 0x0135 : 0x0134;
    const size_t otherPolls = this->Requests(otherPoll);
    ASSERT_TRUE(WaitUntil([&] { return this->Requests(otherPoll) >= otherPolls + 3; }, kWait));
    EXPECT_EQ(this->Requests(S::kPoll), polls);
    EXPECT_TRUE(this->Nothing(22));
}

TEST_F(ReaderServiceTest, LostLinkAsksForTheModeCalculationAndSoDoesTheReconnection) {
    ASSERT_EQ(StartSides(AG_SUB_STANDARD_ENTRY), std::make_pair(0, 0));
    ASSERT_TRUE(entry->EnablePollCard());
    ASSERT_TRUE(WaitUntil([&] { return Requests(0x0134) >= 1; }, kWait));
    Drain();

    // The service closes the connection; the unit connects again at once, but its initialisation
    // goes unanswered until the clock moves on.
    sim.Command("silence on");
    sim.Command("drop now");
    ST_INNER_COMM_MSG m;
    ASSERT_TRUE(Next(22, &m));
    ExpectBare(m, 0, MSG_MODE_PROCESS, 0);
    EXPECT_FALSE(entry->CheckInitSucess());
    EXPECT_FALSE(entry->CheckOk());
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 2);
    EXPECT_TRUE(Nothing(22));

    // The unanswered initialisation runs out, the unit pauses, connects and initialises again: the
    // clock moves while no command but the unanswered one waits for its answer.
    sim.Command("silence off");
    bool bPosted = false;
    ASSERT_TRUE(AdvanceBetweenCommands(
        [&] {
            if (!bPosted) bPosted = biz.ReadMsgWaitFor(22, &m, 0) > 0;
            return bPosted;
        },
        200));
    ExpectBare(m, 0, MSG_MODE_PROCESS, 0);
    EXPECT_TRUE(entry->CheckInitSucess());
    EXPECT_TRUE(entry->CheckOk());
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 0);
}

TEST_F(ReaderServiceTest, SideWhoseStartUpFailedAfterOpeningTheReaderNeverPolls) {
    UseStartUp("CTpuBizDcr");  // the simulated reader reports no security module
    g_cStatusData.SetStValue(TPU1_STATE, 0);
    ASSERT_EQ(StartSides(AG_SUB_STANDARD_ENTRY), std::make_pair(TPU_BIZ_NO_SAM, 0));
    EXPECT_EQ(Requests(kInitCommand), 1u) << "the reader was initialised";
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 1);
    EXPECT_FALSE(entry->EnablePollCard());
    EXPECT_FALSE(entry->CheckOk());
    EXPECT_EQ(g_cStatusData.GetStValue(TPU1_STATE), 1);

    sim.Command("card entry preset");
    clock.AdvanceInSteps(11000, 500);
    EXPECT_EQ(Requests(0x0134), 0u);
    EXPECT_EQ(Stat("cards"), "0");
    EXPECT_TRUE(Nothing(22));
}

}  // namespace
