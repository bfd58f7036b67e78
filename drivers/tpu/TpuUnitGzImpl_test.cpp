// The gate reader unit against the reader-service simulator, in-process, under a driven clock.
#include "TpuUnitGzImpl.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "ReaderSim.h"
#include "SimFrame.h"

using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// What the unit told its front end, in order; a card number makes it switch polling off first, as
// the card-reader front ends do.
struct Recorder {
    std::mutex mutex;
    std::vector<std::optional<std::string>> calls;
    CTpuUnitVur* unit = nullptr;

    static void OnCard(void* obj, char* text) {
        Recorder* r = static_cast<Recorder*>(obj);
        if (text != nullptr) r->unit->AbortTpu(nullptr);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->calls.push_back(text ? std::optional<std::string>(text) : std::nullopt);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    std::optional<std::string> At(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.at(i);
    }
    size_t Cards() {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const auto& c : calls) n += c.has_value() ? 1 : 0;
        return n;
    }
};

_INITSTRUCT_VUR InitRecord(uint8_t place) {
    _INITSTRUCT_VUR r;
    memset(&r, 0, sizeof r);
    r.StationPLInfo[0] = 0x01;
    r.StationPLInfo[1] = 0x23;
    r.DeviceCode[3] = 0x04;
    r.DeviceCode[4] = 0x56;
    r.AntennaConfig = 0x01;
    r.ReaderPlace = place;
    return r;
}

size_t CountCmd(const std::vector<readerd::Request>& req, uint16_t cmd) {
    size_t n = 0;
    for (const auto& r : req) n += r.cmd == cmd ? 1 : 0;
    return n;
}

class GateUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = platform::testing::OwnPort();
        setenv("AFC_READER_PORT", std::to_string(port).c_str(), 1);
        rec.unit = unit.get();
        unit->SetPollCardCallBackFunc(&rec, &Recorder::OnCard);
    }
    void TearDown() override { unsetenv("AFC_READER_PORT"); }

    void StartSim() {
        ASSERT_TRUE(sim.Start(port));
        sim.Command("hold 20");
    }
    // Opens and initialises the reader and starts polling; the clock stands still throughout (the
    // poll thread's wait for the initialisation ends with it). Once the first transaction of this unit
    // has reached the service, whatever the thread said at start-up has been said: baseline is the
    // number of callbacks then.
    void OpenAndInit(uint8_t place) {
        char path[] = "127.0.0.1";
        ASSERT_EQ(unit->OpenTpu(path, 115200, 8, 1, 'N'), 0);
        unsigned char status = 0;
        ASSERT_EQ(unit->InitTpu(InitRecord(place), &status), 0);
        const size_t before = Transactions();  // the service's requests include earlier units'
        StartPolling();
        ASSERT_TRUE(WaitUntil([&] { return Transactions() > before; }, kEventWaitMs));
        baseline = rec.Count();
        for (size_t i = 0; i < baseline; ++i) EXPECT_EQ(rec.At(i), std::nullopt) << "only 'ready' so far";
    }
    size_t Transactions() {
        const std::vector<readerd::Request> req = sim.Requests();
        return CountCmd(req, 0x0134) + CountCmd(req, 0x0135);
    }
    unsigned char Status() {
        unsigned char s = 0xFF;
        unit->GetStatus(&s);
        return s;
    }
    void StartPolling() { unit->PollCard(0, nullptr, nullptr, nullptr, nullptr, nullptr); }
    // A card laid on the entry side, returning once the service has taken it.
    void CardTaken() {
        const auto cards = [&] {
            const std::string s = sim.Command("stats");
            return atol(s.c_str() + s.find(" cards=") + 7);
        };
        const long lBefore = cards();
        sim.Command("card entry preset");
        ASSERT_TRUE(WaitUntil([&] { return cards() > lBefore; }, kEventWaitMs));
    }
    int GetUd(TRANRESULT_VUR* result, ST_UD_DATA_VUR* ud, unsigned short* udLen) {
        unsigned short arLen = 99;
        memset(result, 0, sizeof *result);
        const int iRet = unit->GetUdData(nullptr, result, udLen, ud, &arLen, nullptr);
        EXPECT_EQ(arLen, 0);
        return iRet;
    }

    platform::testing::DrivenClock clock;
    CLogOper log;
    int port = 0;
    size_t baseline = 0;
    Recorder rec;
    std::unique_ptr<CTpuUnitVur> unit {new CTpuUnitGzImpl(&log)};
    readerd::ReaderSim sim;  // stopped before the unit goes, so no command waits on it then
};

}  // namespace

TEST_F(GateUnitTest, OpenWithoutServiceFailsAndTheThreadConnectsLater) {
    char path[] = "127.0.0.1";
    EXPECT_EQ(static_cast<unsigned>(unit->OpenTpu(path, 115200, 8, 1, 'N')), 0x80000000u);
    EXPECT_EQ(static_cast<unsigned>(unit->OpenTpu(path, 115200, 8, 1, 'N')), 0x80000000u) << "no second thread";
    // The thread found no service either and pauses 10 s before its next try, counted from when it got
    // there: the clock moves only once it sleeps in that pause (nothing else sleeps on the clock yet).
    ASSERT_TRUE(clock.WaitForSleepers(1, kEventWaitMs));
    StartSim();
    clock.AdvanceInSteps(10500, 500);
    ASSERT_TRUE(WaitUntil([&] { return sim.Accepted() == 1; }, kEventWaitMs));
    int iErr = 0, iNotice = -1;
    unit->GetLastErrCode(&iErr, &iNotice, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        unit->GetLastErrCode(&iErr, &iNotice, nullptr);
        return iErr == TPU_GZ_ERR_NOT_INIT;
    }, kEventWaitMs));
    EXPECT_EQ(iNotice, 0);

    // Until the application initialises the reader, the thread neither initialises it nor calls.
    clock.AdvanceInSteps(35000, 500);
    EXPECT_TRUE(sim.Requests().empty());
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(Status(), 0);
}

TEST_F(GateUnitTest, InitialisationFillsTheReaderInformation) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
    std::vector<readerd::Request> req = sim.Requests();
    ASSERT_GE(req.size(), 3u);
    req.resize(3);  // the application's initialisation
    EXPECT_EQ(req[0].cmd, 0x0100);
    EXPECT_EQ(req[0].data, (std::vector<uint8_t>{0x01, 0x23, 0x04, 0x04, 0x56, 0x01, 0x00}));
    EXPECT_EQ(req[1].cmd, 0x0133);
    EXPECT_EQ(req[1].data, std::vector<uint8_t>{EM_AG_APPLICATION_TYPE_ALL});
    EXPECT_EQ(req[2].cmd, 0x0101);
    for (const auto& r : req) EXPECT_EQ(r.ctrl, 0x01) << "the antenna setting goes with every command";
    EXPECT_EQ(Status(), 1);

    TPUINFO_VUR info;
    memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(unit->GetTpuInfo(&info), 0);
    EXPECT_STREQ(info.HardwareVer, "RF02");
    EXPECT_STREQ(info.FirmwareVer, "V1.0.03");
    EXPECT_STREQ(info.SoftWareVer, "API2024051");
    EXPECT_EQ(info.TpuSoftWareOriginVer[0], '\0');
    EXPECT_EQ(info.ucSamCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.arSamInfoList[i].CHANNEL_NUM, i + 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info.arSamInfoList[i].SAM_ID), 16),
                  "000000000000000" + std::to_string(i + 1));
    }
}

TEST_F(GateUnitTest, InitialisationFailures) {
    struct Case {
        const char* command;
        int result;
        unsigned char status;  // GetStatus afterwards
        int lastErr;
    } cases[] = {
        {"initstatus 0x31", -1, 0, TPU_GZ_ERR_NOT_INIT},
        {"aislestatus 5", static_cast<int>(0x80000000u), 0, TPU_GZ_ERR_NOT_INIT},
        {"versionstatus 7", static_cast<int>(0x80000000u), 1, 7},  // the reader can be polled
    };
    StartSim();
    char path[] = "127.0.0.1";
    ASSERT_EQ(unit->OpenTpu(path, 115200, 8, 1, 'N'), 0);
    for (const Case& c : cases) {
        sim.Command("initstatus 0");
        sim.Command("aislestatus 0");
        sim.Command("versionstatus 0");
        sim.Command(c.command);
        unsigned char st = 0;
        EXPECT_EQ(unit->InitTpu(InitRecord(1), &st), c.result) << c.command;
        EXPECT_EQ(Status(), c.status) << c.command;
        int iErr = 0, iNotice = 0;
        unit->GetLastErrCode(&iErr, &iNotice, nullptr);
        EXPECT_EQ(iErr, c.lastErr) << c.command;
    }
}

TEST_F(GateUnitTest, ReaderPlaceChoosesTheTransaction) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_EXIT);
    EXPECT_EQ(CountCmd(sim.Requests(), 0x0134), 0u);

    // Entry, exit with collection or no place at all: entry transactions.
    for (uint8_t place : {1, 3, 0}) {
        unit->AbortTpu(nullptr);
        unsigned char st = 0;
        ASSERT_EQ(unit->InitTpu(InitRecord(place), &st), 0);
        sim.ClearRequests();
        StartPolling();
        ASSERT_TRUE(WaitUntil([&] { return CountCmd(sim.Requests(), 0x0134) >= 2; }, kEventWaitMs)) << int(place);
        EXPECT_EQ(CountCmd(sim.Requests(), 0x0135), 0u) << int(place);
    }
}

TEST_F(GateUnitTest, CardResultIsHandedOutOnce) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_EXIT);
    // Polls without a card store nothing and call nobody.
    ASSERT_TRUE(WaitUntil([&] { return CountCmd(sim.Requests(), 0x0135) >= 3; }, kEventWaitMs));
    EXPECT_EQ(rec.Count(), baseline);
    TRANRESULT_VUR result;
    ST_UD_DATA_VUR ud;
    unsigned short udLen = 99;
    EXPECT_EQ(GetUd(&result, &ud, &udLen), -1000);
    EXPECT_EQ(result.TranResultCode, TxnResultCode_UnknowError);

    sim.Command("card exit preset");
    ASSERT_TRUE(WaitUntil([&] { return rec.Cards() == 1; }, kEventWaitMs));
    EXPECT_EQ(rec.At(rec.Count() - 1), std::optional<std::string>("51000000"));

    ASSERT_EQ(GetUd(&result, &ud, &udLen), 0);
    EXPECT_EQ(udLen, sizeof(ST_UD_DATA_VUR));
    ASSERT_EQ(ud.ucUdCount, 1);
    const std::vector<uint8_t> record = readerd::PresetExitRecord();
    ASSERT_EQ(ud.arSingleUdDataProjList[0].tranlen, record.size());
    EXPECT_EQ(std::vector<uint8_t>(ud.arSingleUdDataProjList[0].trandata,
                                   ud.arSingleUdDataProjList[0].trandata + record.size()),
              record);
    EXPECT_EQ(std::string(result.CardNo), "5100000012345678");
    EXPECT_EQ(result.AfterAmount, 800);

    EXPECT_EQ(GetUd(&result, &ud, &udLen), -1000) << "handed out once";
    EXPECT_EQ(result.TranResultCode, TxnResultCode_UnknowError);
}

// The front end's callback runs on the poll thread: a stop run from there (an exit() on that thread
// runs the process's stop) ends the thread's work without joining it, and the unit is stopped.
TEST_F(GateUnitTest, AStopRunOnThePollThreadDoesNotJoinIt) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_EXIT);
    static std::atomic<int> s_iStops{0};
    static std::atomic<bool> s_bDeadlock{false};
    static std::atomic<long> s_lTid{0};
    s_iStops = 0;
    s_bDeadlock = false;
    unit->SetPollCardCallBackFunc(unit.get(), [](void* obj, char* text) {
        if (text == nullptr) return;
        s_lTid = syscall(SYS_gettid);
        try {
            static_cast<CTpuUnitVur*>(obj)->StopThreads();
        } catch (const std::system_error&) {
            s_bDeadlock = true;
        }
        ++s_iStops;
    });
    sim.Command("card exit preset");
    ASSERT_TRUE(WaitUntil([&] { return s_iStops == 1; }, kEventWaitMs));
    EXPECT_FALSE(s_bDeadlock) << "the poll thread joined itself";
    // The thread leaves its loop and ends (before the unit it uses goes).
    const std::string strTask = "/proc/self/task/" + std::to_string(s_lTid.load());
    EXPECT_TRUE(WaitUntil([&] { return access(strTask.c_str(), F_OK) != 0; }, kEventWaitMs));
}

// A transaction under way when polling is switched off or the unit is stopped: the reader service has
// taken (charged) the card and answers late. The wait, and the stop, return only once the front end has
// been told the card; the stop closes the link after that. A reader that does not answer holds the wait
// no longer than its bound on the platform clock.
TEST_F(GateUnitTest, ATransactionUnderWayTellsItsCardBeforeAStopReturns) {
    struct Case {
        const char* what;
        std::function<bool()> stop;  // true when the stop found the transaction ended
    };
    const Case cases[] = {
        {"polling off, then the wait",
         [&] {
             unit->AbortTpu(nullptr);
             return unit->WaitTransactionEnd(unit->TransactionWaitMs());
         }},
        {"the unit's threads stopped",
         [&] {
             unit->StopThreads();
             return true;
         }},
    };
    // A new unit polling the entry side, and a card the service has taken and answers much later.
    const auto cardTakenByANewUnit = [&] {
        unit.reset(new CTpuUnitGzImpl(&log));
        rec.unit = unit.get();
        rec.calls.clear();
        unit->SetPollCardCallBackFunc(&rec, &Recorder::OnCard);
        StartSim();
        OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
        ASSERT_EQ(sim.Command("lag 600000"), "OK lag");
        ASSERT_NO_FATAL_FAILURE(CardTaken());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(cardTakenByANewUnit());
        auto stop = std::async(std::launch::async, c.stop);
        // The answer is held (and the clock stands still): the stop waits for it.
        EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "returned before the reader answered";
        sim.Command("lag 0");
        ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(kEventWaitMs)), std::future_status::ready);
        EXPECT_TRUE(stop.get());
        EXPECT_EQ(rec.Cards(), 1u) << "the charged card was not told";
        sim.Stop();
    }

    // The bound: a reader that keeps its answer holds the wait until the platform clock has passed it.
    // The stop's bound is the link's answer wait (a second for a command under way, 10 s and ten times
    // the 5 s answer gap) and a second for the hand-over: the 62 s the README gives.
    ASSERT_NO_FATAL_FAILURE(cardTakenByANewUnit());
    EXPECT_EQ(unit->TransactionWaitMs(), 62000u);
    unit->AbortTpu(nullptr);
    // The wait's second counts from its call: the clock moves only once the waiting thread is at rest in
    // it. It looks at the clock first, so that the threads at rest include it.
    std::atomic<bool> bOnClock{false};
    auto wait = std::async(std::launch::async, [&] {
        platform::MonotonicMs();
        bOnClock = true;
        return unit->WaitTransactionEnd(1000);
    });
    EXPECT_TRUE(WaitUntil([&] { return bOnClock.load(); }, kEventWaitMs));
    EXPECT_TRUE(clock.WaitForRest());
    EXPECT_EQ(wait.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.Advance(1000);
    ASSERT_EQ(wait.wait_for(std::chrono::milliseconds(kEventWaitMs)), std::future_status::ready);
    EXPECT_FALSE(wait.get()) << "the transaction is still under way";
    sim.Command("lag 0");
    EXPECT_TRUE(unit->WaitTransactionEnd(unit->TransactionWaitMs()));
    EXPECT_EQ(rec.Cards(), 1u);
}

// A reset or an initialisation that clears "reader initialised" while a transaction is under way does
// not cost the card: the reader service has already written it, so the stored result is called back
// and handed out; the thread then initialises the reader again.
TEST_F(GateUnitTest, CardIsKeptWhenTheReaderIsResetOrInitialisedDuringTheTransaction) {
    struct Case {
        const char* what;
        std::function<void()> clearInitialised;  // runs while the exit poll is held by the service
    };
    // Joined before the test goes on; on a failed assertion the service goes first, so that the
    // initialisation's commands end.
    struct Initialiser {
        std::thread thread;
        readerd::ReaderSim* pSim;
        ~Initialiser() {
            if (!thread.joinable()) return;
            pSim->Stop();
            thread.join();
        }
    } initialiser{std::thread(), &sim};
    const Case cases[] = {
        {"ResetTpu", [&] { unit->ResetTpu(nullptr); }},
        {"InitTpu",
         [&] {
             // The initialisation waits for the link, which the held poll has: on its own thread.
             initialiser.thread = std::thread([&] {
                 unsigned char st = 0;
                 unit->InitTpu(InitRecord(EM_VUR_READER_PLACE_TYPE_EXIT), &st);
             });
         }},
    };
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_EXIT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t cardsBefore = rec.Cards();
        const size_t callsBefore = rec.Count();
        sim.Command("hold 600000");  // a poll without a card now waits for one
        const size_t polls = Transactions();
        StartPolling();
        ASSERT_TRUE(WaitUntil([&] { return Transactions() > polls; }, kEventWaitMs));
        c.clearInitialised();
        ASSERT_TRUE(WaitUntil([&] { return Status() == 0; }, kEventWaitMs)) << "not initialised while the poll is held";

        sim.Command("card exit preset");
        ASSERT_TRUE(WaitUntil([&] { return rec.Cards() == cardsBefore + 1; }, kEventWaitMs)) << "the card was lost";
        for (size_t i = callsBefore; i < rec.Count(); ++i) EXPECT_EQ(rec.At(i).value_or("51000000"), "51000000");
        if (initialiser.thread.joinable()) initialiser.thread.join();
        sim.Command("hold 20");

        TRANRESULT_VUR result;
        ST_UD_DATA_VUR ud;
        unsigned short udLen = 0;
        ASSERT_EQ(GetUd(&result, &ud, &udLen), 0);
        EXPECT_EQ(std::string(result.CardNo), "5100000012345678");
        EXPECT_EQ(ud.ucUdCount, 1);
        EXPECT_EQ(GetUd(&result, &ud, &udLen), -1000) << "handed out once";

        // No pause: the reader is initialised again at once and reported ready.
        ASSERT_TRUE(WaitUntil([&] { return Status() == 1; }, kEventWaitMs));
        EXPECT_EQ(rec.Cards(), cardsBefore + 1);
    }
}

TEST_F(GateUnitTest, StatusWithoutRecordBecomesAResultWithAnEmptyCardNumber) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
    sim.Command("card entry none status=35");
    ASSERT_TRUE(WaitUntil([&] { return rec.Cards() == 1; }, kEventWaitMs));
    EXPECT_EQ(rec.At(rec.Count() - 1), std::optional<std::string>(""));
    TRANRESULT_VUR result;
    ST_UD_DATA_VUR ud;
    memset(&ud, 0x33, sizeof ud);
    unsigned short udLen = 99;
    ASSERT_EQ(GetUd(&result, &ud, &udLen), 0);
    EXPECT_EQ(result.TranResultCode, TxnResultCode_InsufficientValue);
    EXPECT_EQ(result.TpuErrorCode, 35);
    EXPECT_EQ(udLen, 0);
    EXPECT_EQ(ud.ucUdCount, 0);
}

TEST_F(GateUnitTest, ReaderFaultPausesThenInitialisesAgain) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
    const size_t callsBefore = baseline;
    sim.Command("fault entry 70");
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == callsBefore + 1; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore), std::nullopt) << "the reader went down";
    EXPECT_EQ(Status(), 0);
    int iErr = 0, iNotice = 0;
    unit->GetLastErrCode(&iErr, &iNotice, nullptr);
    EXPECT_EQ(iErr, TPU_GZ_ERR_NOT_INIT);
    const size_t initsBefore = CountCmd(sim.Requests(), 0x0100);
    const size_t requestsBefore = sim.Requests().size();

    clock.AdvanceInSteps(29500, 500);  // the thread sends nothing during its pause
    EXPECT_EQ(sim.Requests().size(), requestsBefore);
    EXPECT_EQ(rec.Count(), callsBefore + 1);
    clock.AdvanceInSteps(1000, 500);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == callsBefore + 2; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore + 1), std::nullopt) << "the reader came back";
    EXPECT_EQ(CountCmd(sim.Requests(), 0x0100), initsBefore + 1);
    EXPECT_EQ(Status(), 1);
}

TEST_F(GateUnitTest, FailedLinkIsReconnectedAndTheReaderInitialisedAgain) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
    const size_t callsBefore = baseline;
    const size_t initsBefore = CountCmd(sim.Requests(), 0x0100);
    sim.Command("drop");
    // Down (the command failed), then ready again after the thread reconnected and initialised.
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() >= callsBefore + 2; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore), std::nullopt);
    EXPECT_EQ(rec.At(callsBefore + 1), std::nullopt);
    EXPECT_EQ(sim.Accepted(), 2u);
    EXPECT_EQ(CountCmd(sim.Requests(), 0x0100), initsBefore + 1);

    // With the service gone the unit reports its link down.
    unit->AbortTpu(nullptr);
    sim.Stop();
    StartPolling();
    int iErr = 0, iNotice = -1;
    ASSERT_TRUE(WaitUntil([&] {
        unit->GetLastErrCode(&iErr, &iNotice, nullptr);
        return iErr == TPU_GZ_ERR_LINK_DOWN;
    }, kEventWaitMs));
    EXPECT_EQ(iNotice, 0);
    unsigned char text[TPU_ERROR_INFO_MIN_SIZE];
    memset(text, 0, sizeof text);
    unit->GetLastErrCode(&iErr, &iNotice, text);
    EXPECT_NE(text[0], 0) << "the code has a text";
    EXPECT_EQ(Status(), 0);
}

TEST_F(GateUnitTest, ResetMakesTheThreadInitialiseWithTheStoredRecord) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_EXIT);
    unit->AbortTpu(nullptr);
    const size_t callsBefore = baseline;
    const size_t initsBefore = CountCmd(sim.Requests(), 0x0100);
    unit->ResetTpu(nullptr);
    EXPECT_EQ(Status(), 0);
    ASSERT_TRUE(WaitUntil([&] { return CountCmd(sim.Requests(), 0x0100) == initsBefore + 1; }, kEventWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == callsBefore + 1; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore), std::nullopt);
    const std::vector<readerd::Request> req = sim.Requests();
    std::vector<readerd::Request> inits;
    for (const auto& r : req)
        if (r.cmd == 0x0100) inits.push_back(r);
    EXPECT_EQ(inits.back().data, inits.front().data);
    EXPECT_EQ(Status(), 1);
}

TEST_F(GateUnitTest, ServiceGoneAndBackIsToldToTheFrontEnd) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
    const size_t callsBefore = baseline;
    const size_t initsBefore = CountCmd(sim.Requests(), 0x0100);

    // The service goes away while polling: the front end hears of it at once (no time passes on the
    // clock, so well within the 5 s answer wait) and the reader reports itself not ready.
    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == callsBefore + 1; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore), std::nullopt);
    EXPECT_EQ(Status(), 0);

    // Back again: within the thread's next tries (10 s apart) it connects, initialises the reader with
    // the stored record and tells the front end, which finds it ready.
    ASSERT_TRUE(sim.Start(port));
    clock.AdvanceInSteps(21000, 500);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == callsBefore + 2; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore + 1), std::nullopt);
    EXPECT_EQ(CountCmd(sim.Requests(), 0x0100), initsBefore + 1);
    EXPECT_EQ(Status(), 1);
    // Polling was never switched off: transactions go on over the new connection.
    const size_t polls = Transactions();
    ASSERT_TRUE(WaitUntil([&] { return Transactions() >= polls + 2; }, kEventWaitMs));
}

TEST_F(GateUnitTest, InitialisationOverALostLinkMakesTheThreadConnectAgain) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
    unit->AbortTpu(nullptr);
    const size_t callsBefore = rec.Count();
    const size_t initsBefore = CountCmd(sim.Requests(), 0x0100);
    // The service closes the connection instead of answering the next initialisation.
    sim.Command("drop");
    unit->ResetTpu(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return CountCmd(sim.Requests(), 0x0100) == initsBefore + 1; }, kEventWaitMs));
    int iErr = 0, iNotice = -1;
    ASSERT_TRUE(WaitUntil([&] {
        unit->GetLastErrCode(&iErr, &iNotice, nullptr);
        return iErr == TPU_GZ_ERR_LINK_DOWN;
    }, kEventWaitMs));
    EXPECT_EQ(rec.Count(), callsBefore) << "not ready yet";

    clock.AdvanceInSteps(10500, 500);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count() == callsBefore + 1; }, kEventWaitMs));
    EXPECT_EQ(rec.At(callsBefore), std::nullopt);
    EXPECT_EQ(sim.Accepted(), 2u);
    EXPECT_EQ(CountCmd(sim.Requests(), 0x0100), initsBefore + 2);
    EXPECT_EQ(Status(), 1);
}

TEST_F(GateUnitTest, ResultIsHandedOutOnceToCallersThatRace) {
    StartSim();
    OpenAndInit(EM_VUR_READER_PLACE_TYPE_EXIT);
    sim.Command("card exit preset");
    ASSERT_TRUE(WaitUntil([&] { return rec.Cards() == 1; }, kEventWaitMs));

    const int kCallers = 8;
    std::atomic<int> ready{0};
    std::atomic<int> results{0};
    std::atomic<int> none{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&] {
            TRANRESULT_VUR result;
            ST_UD_DATA_VUR ud;
            unsigned short udLen = 0, arLen = 0;
            ++ready;
            while (ready < kCallers) {
            }
            const int iRet = unit->GetUdData(nullptr, &result, &udLen, &ud, &arLen, nullptr);
            if (iRet == 0 && ud.ucUdCount == 1 && std::string(result.CardNo) == "5100000012345678") ++results;
            if (iRet == -1000 && result.TranResultCode == TxnResultCode_UnknowError) ++none;
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(results, 1);
    EXPECT_EQ(none, kCallers - 1);
}

TEST_F(GateUnitTest, DestroyingTheUnitEndsItsThreadWhateverItWaitsFor) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"the next reconnect (no service)",
         [&] {
             char path[] = "127.0.0.1";
             EXPECT_NE(unit->OpenTpu(path, 115200, 8, 1, 'N'), 0);
         }},
        {"the pause after a reader fault",
         [&] {
             StartSim();
             OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
             sim.Command("fault entry 70");
             ASSERT_TRUE(WaitUntil([&] { return rec.Count() == baseline + 1; }, kEventWaitMs));
         }},
        {"the answer to a transaction",
         [&] {
             StartSim();
             OpenAndInit(EM_VUR_READER_PLACE_TYPE_ENTRY);
             const uint64_t silenced = sim.SilencedRequests();
             sim.Command("silence on");
             // A request without answer: the unit waits for it (a request that came just before the
             // silence may have been answered, or already be the one waited for).
             ASSERT_TRUE(WaitUntil([&] { return sim.SilencedRequests() > silenced; }, kEventWaitMs));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unit.reset(new CTpuUnitGzImpl(&log));
        rec.unit = unit.get();
        unit->SetPollCardCallBackFunc(&rec, &Recorder::OnCard);
        c.arrange();
        std::atomic<bool> gone{false};
        std::thread destroyer([&] {
            unit.reset();
            gone = true;
        });
        const bool bEnded = WaitUntil([&] { return gone.load(); }, kEventWaitMs);  // the clock does not move
        if (!bEnded) clock.AdvanceInSteps(60000, 1000);                      // let it end to go on
        destroyer.join();
        EXPECT_TRUE(bEnded);
        sim.Stop();
    }
}
