// The ticket business queue full, driven from outside: the binary with readerd, doord and the peers
// (MainRoadFixture), the communication (2) and maintenance (49) processes in the test itself. The
// database is held by another connection and the business thread for a while (by an exit card's
// transaction or the station's run-mode commands), while the station's 24-hour settings (0x210, each one
// a message to the business thread) fill its queue until one is answered with an error. Then:
//   - a card held on the entry reader for three debits: each debit ends in one record and one opening
//     once the queue drains, and the reader polls again only after its result was fetched;
//   - the door link going down: once drained the gate is out of service, the exit reader not polling;
//   - the operator's run mode "close service": answered with an error, and once drained nothing changed.
// And without a full queue: an install left open at start keeps the gate paused; the station starts the
// service; the update run that still finds the install open pauses the gate again, readers stopped.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IpcMsg.h"
#include "MainRoadFixture.h"
#include "MuteFtp.h"
#include "Peer.h"
#include "PlatformTesting.h"

namespace {

using platform::testing::WaitUntil;

const int kRealMs = static_cast<int>(platform::testing::kEventWaitMs);
const int kServiceState = 0x0101;  // status id of the service state
const int kRunMode = 0x0E01;       // status id of the run mode
const int kCloseService = 1;       // run mode "close service"
const int kStartService = 0x107;   // run control "start service"
const int kPauseService = 0x108;   // run control "pause service"
// The business thread's line for each run-mode command (inner code 6) and run-control command (2) it
// takes.
const char kRunModeTaken[] = "TicketBiz->stMsg.iCmdCode = 0006";
const char kRunControlTaken[] = "TicketBiz->stMsg.iCmdCode = 0002";
// The business thread's line for each station 24-hour setting it takes (inner code 7).
const char kHours24Taken[] = "TicketBiz->stMsg.iCmdCode = 0007";
// The business thread's line for each inner status setting it takes (inner code 0x10), the display's
// test-mode end among them.
const char kInnerStatusTaken[] = "TicketBiz->stMsg.iCmdCode = 0010";

struct FullQueueTest : MainRoadFixture {
    std::unique_ptr<CPeer> station, oper;  // modules 2 and 49 in the test
    std::unique_ptr<PubSleDb> busy;        // another connection holding the gate's database
    int iQueued = 0;                       // station settings the business queue took

    void TearDown() override {
        if (busy) busy->CloseDb();  // a failed test lets the database go before the process stops
        for (auto* p : {&station, &oper})
            if (*p) (*p)->Stop();
        MainRoadFixture::TearDown();
    }

    // Modules 2 and 49 in the test instead of their peer programs, answering every request with 0.
    void PeersInTest() {
        station = PeerInTest(2);
        oper = PeerInTest(49);
        ASSERT_TRUE(station->Registered() && oper->Registered());
    }
    // A status value as the maintenance process reads it.
    int Status(int iId) {
        const std::array<int, 6> a = Ask(*oper, MSG_CORE_GET_STATUS_INFO, iId);
        return a[0] == IPCMSG_OK ? a[1] : -100;
    }

    // While the clock went on by the ticks, the side's reader answered at most one poll (one already under
    // way).
    void ExpectReaderStopped(Side side, const std::function<long()>& clock, long lTicks) {
        const long lPolls = Polls(side), lClock = clock();
        ASSERT_TRUE(WaitUntil([&] { return clock() > lClock + lTicks; }, kRealMs))
            << Door("counters") << Reader("stats");
        EXPECT_LE(Polls(side), lPolls + 1) << (side == kEntry ? "entry" : "exit") << " reader polling";
    }
    // The service state the last mode calculation after the log's first line with the text worked out;
    // -1 while none has.
    int StateCalculatedAfter(const std::string& strText) {
        const std::string log = Log();
        size_t at = log.find(strText);
        if (at == std::string::npos) return -1;
        const std::string key = "NEW SERVICE_STATE=[";
        at = log.rfind(key);
        if (at == std::string::npos || at < log.find(strText)) return -1;
        return atoi(log.c_str() + at + key.size());
    }
    // The last mode calculation begun has also been applied (its end logged after its beginning and its
    // result). A calculation stores the service state before it logs its result: one whose state a
    // status query has just read may not have logged anything but its beginning yet.
    bool LastCalculationApplied() {
        const std::string log = Log();
        const size_t uiBegun = log.rfind("<<<<<<<<开始进行模式计算>>>>>>>>"),
                     uiResult = log.rfind("NEW SERVICE_STATE=["),
                     uiDone = log.rfind("<<<<<<<<模式计算完成>>>>>>>>");
        return uiBegun != std::string::npos && uiResult != std::string::npos && uiDone != std::string::npos &&
               uiDone > uiResult && uiDone > uiBegun;
    }
    std::string Tail() {
        const std::string log = Log();
        return log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
    }

    // The gate's database held by another connection (each statement of the gate waits for it), and let
    // go.
    void HoldTheDatabase() {
        busy = std::make_unique<PubSleDb>();
        char szErr[256] = {0};
        ASSERT_EQ(busy->InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
        ASSERT_EQ(busy->Execute("BEGIN EXCLUSIVE;", szErr), 0) << szErr;
    }
    void ReleaseTheDatabase() {
        char szErr[256] = {0};
        ASSERT_EQ(busy->Execute("COMMIT;", szErr), 0) << szErr;
        busy->CloseDb();
        busy.reset();
    }
    // The database held by another connection, the business thread held, and its queue filled by
    // station settings until one is refused: sent fifty at a time, each batch's answers awaited (the
    // business thread is held for a few seconds only). The holder is an exit card (its transaction waits
    // for the database), or with none the station's run-mode commands (normal) the business thread takes
    // first.
    void HoldTheQueueFull(const std::vector<uint8_t>& exitRec = {}) {
        ASSERT_NO_FATAL_FAILURE(HoldTheDatabase());
        if (exitRec.empty()) {
            for (int i = 0; i < 6; ++i) ASSERT_EQ(Ask(*station, MSG_CORE_RUN_MODE_CTRL_CMD, 0)[0], IPCMSG_OK);
        } else {
            ASSERT_EQ(Reader("card exit " + CardCommandHex(exitRec)).rfind("OK", 0), 0u);
            ASSERT_TRUE(
                WaitUntil([&] { return CardsServed() == 1 && CountInLog("station found card") == 1; }, kRealMs))
                << Reader("stats") << Tail();
        }
        CPeerRequest req;
        req.iDest = 1;
        req.iCmd = MSG_SC_24_HOURS_RUNING_STATUS;
        bool bRefused = false;
        for (int iBatch = 0; iBatch < 20 && !bRefused; ++iBatch) {
            std::set<int> seqs;
            for (int i = 0; i < 50; ++i) seqs.insert(station->Send(req));
            std::vector<CPeerFrame> answers;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    answers.clear();
                    for (const CPeerFrame& f : station->Received())
                        if (f.iNetFlag == 1 && f.iCmd == req.iCmd && seqs.count(f.iSeqId)) answers.push_back(f);
                    return answers.size() == seqs.size();
                },
                kRealMs))
                << answers.size() << " of " << seqs.size() << " answered";
            for (const CPeerFrame& f : answers) {
                ASSERT_TRUE(f.aiParam[0] == IPCMSG_OK || f.aiParam[0] == IPCMSG_EXECUTE_ERROR) << f.ToLine();
                iQueued += f.aiParam[0] == IPCMSG_OK;
                bRefused = bRefused || f.aiParam[0] == IPCMSG_EXECUTE_ERROR;
            }
        }
        ASSERT_TRUE(bRefused) << "the business queue took " << iQueued << " settings and refused none";
    }
    // The database let go: the business thread takes everything it was left.
    void ReleaseAndDrain() {
        ASSERT_NO_FATAL_FAILURE(ReleaseTheDatabase());
        ASSERT_TRUE(WaitUntil([&] { return CountInLog(kHours24Taken) >= static_cast<size_t>(iQueued); },
                              kRealMs))
            << CountInLog(kHours24Taken) << " of " << iQueued << " taken\n"
            << Tail();
    }
};

}  // namespace

// The entry card stays on the reader for three debits while the queue is full. Each card-found waits for
// the business thread; the reader polls again only after its result was fetched, so the three debits
// come one after the other once the queue drains, each with its record and its opening.
TEST_F(FullQueueTest, ACardHeldForThreePollsBehindAFullQueueIsRecordedAndOpensEachTime) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    // The records stay in their temp files: the start's packing cycle is over.
    ASSERT_TRUE(WaitUntil([&] { return PackingCycles() > 0; }, kRealMs)) << Tail();
    ASSERT_NO_FATAL_FAILURE(PeersInTest());
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_NO_FATAL_FAILURE(HoldTheQueueFull());

    const std::vector<uint8_t> rec = CardRecord(kEntry, 41);
    const std::string strCard = "card entry " + CardCommandHex(rec);
    int iPresented = 0;
    const auto present = [&] {
        ASSERT_EQ(Reader(strCard).rfind("OK", 0), 0u);
        ++iPresented;
    };
    const auto entryDebits = [&] { return CardsServed(); };
    present();
    ASSERT_TRUE(WaitUntil([&] { return entryDebits() == 1; }, kRealMs)) << Reader("stats") << Tail();
    // Laid on again at once: a reader armed again over the unfetched result debits it while the queue is
    // still full (seen by the time the gate polled the door 30 times more).
    for (int i = 1; i < 3; ++i) {
        present();
        const long lDoor = DoorFramesIn();
        WaitUntil([&] { return entryDebits() > i || DoorFramesIn() > lDoor + 30; }, kRealMs);
        if (entryDebits() == i) break;  // not armed: the card waits on the reader
    }
    ASSERT_NO_FATAL_FAILURE(ReleaseAndDrain());

    // Each opening's passenger walks through; the card is laid on again until it was debited three times.
    int iEntryPassed = 0;
    const bool bDone = WaitUntil(
        [&] {
            if (OpeningFrames(kEntry) > iEntryPassed) Door("pass entry dwell=200"), ++iEntryPassed;
            if (iPresented == entryDebits() && iPresented < 3) present();
            return entryDebits() >= 3 && OpeningFrames(kEntry) >= 3 && TempFiles().size() >= 3;
        },
        2 * kRealMs);
    EXPECT_TRUE(bDone) << Reader("stats") << " entry openings " << OpeningFrames(kEntry) << ", "
                       << TempFiles().size() << " records\n"
                       << Tail();
    EXPECT_EQ(entryDebits(), 3);
    EXPECT_EQ(OpeningFrames(kEntry), 3) << "one opening for each debit";
    const std::string record(rec.begin(), rec.end());
    int iEntryRecords = 0;
    for (const std::string& f : TempFiles()) iEntryRecords += e2e::TempFileRecord(ReadWholeFile(f)) == record;
    EXPECT_EQ(iEntryRecords, 3) << "one record for each debit";
    EXPECT_EQ(CountInLog("not posted"), 0u) << Tail();
}

// The door link goes down while the queue is full: the calculation its loss asks for waits in the
// queue; once drained the gate is out of service and the exit reader stopped.
TEST_F(FullQueueTest, TheDoorLinkGoingDownBehindAFullQueueTakesTheGateOutOfService) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_NO_FATAL_FAILURE(PeersInTest());
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_EQ(Status(kServiceState), 0);
    ASSERT_NO_FATAL_FAILURE(HoldTheQueueFull(CardRecord(kExit, 50)));

    ASSERT_EQ(Door("silent on").rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("SendPolling Faild") > 0; }, kRealMs)) << Tail();
    ASSERT_NO_FATAL_FAILURE(ReleaseAndDrain());

    EXPECT_TRUE(WaitUntil([&] { return Status(kServiceState) > 0; }, kRealMs))
        << "SERVICE_STATE " << Status(kServiceState) << "\n"
        << Tail();
    ASSERT_TRUE(WaitUntil([&] { return LastCalculationApplied(); }, kRealMs)) << Tail();
    // The clock: the gate's door thread waiting for an answer, one second each time.
    ExpectReaderStopped(kExit, [&] { return static_cast<long>(CountInLog("Select Wait Timeout")); }, 5);
}

// The operator's run mode "close service" while the queue is full: answered with an error, and the run
// mode and the service are as they were once the queue drained.
TEST_F(FullQueueTest, TheOperatorsRunModeRefusedByAFullQueueIsAnsweredWithAnErrorAndChangesNothing) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_NO_FATAL_FAILURE(PeersInTest());
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    const int iRunMode = Status(kRunMode);
    ASSERT_EQ(Status(kServiceState), 0);
    ASSERT_NO_FATAL_FAILURE(HoldTheQueueFull(CardRecord(kExit, 60)));

    EXPECT_EQ(Ask(*oper, MSG_CORE_RUN_MODE_CTRL_CMD, kCloseService)[0], IPCMSG_EXECUTE_ERROR) << Tail();
    EXPECT_EQ(Status(kRunMode), iRunMode);
    ASSERT_NO_FATAL_FAILURE(ReleaseAndDrain());
    // The exit card's passenger walks through; then both sides poll as before.
    ASSERT_TRUE(WaitUntil([&] { return OpeningFrames(kExit) == 1; }, kRealMs)) << Tail();
    Door("pass exit dwell=200");
    EXPECT_TRUE(WaitBothSidesPoll(kRealMs)) << Reader("polls") << Tail();
    EXPECT_EQ(Status(kRunMode), iRunMode);
    EXPECT_EQ(Status(kServiceState), 0);
}

// The station pauses and starts the service while the business thread is held (the database held by
// another connection, each run-mode command waiting for it): the pause is queued behind a run-mode
// command, and the start is sent once the thread has taken that command, freeing the queue's first
// slot. The thread takes them in the order sent: the gate ends in service, both readers polling.
TEST_F(FullQueueTest, PauseAndStartBehindAHeldBusinessThreadEndInService) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_NO_FATAL_FAILURE(PeersInTest());
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_EQ(Status(kServiceState), 0);
    ASSERT_NO_FATAL_FAILURE(HoldTheDatabase());
    const size_t nRunModes = CountInLog(kRunModeTaken), nRunControls = CountInLog(kRunControlTaken);

    for (int iPair = 0; iPair < 2; ++iPair) {
        SCOPED_TRACE("pair " + std::to_string(iPair + 1));
        // A run-mode command the thread takes and waits in, another behind it, then the pause.
        const size_t nTaken = CountInLog(kRunModeTaken);
        ASSERT_EQ(Ask(*station, MSG_CORE_RUN_MODE_CTRL_CMD, 0)[0], IPCMSG_OK);
        ASSERT_TRUE(WaitUntil([&] { return CountInLog(kRunModeTaken) > nTaken; }, kRealMs)) << Tail();
        ASSERT_EQ(Ask(*station, MSG_CORE_RUN_MODE_CTRL_CMD, 0)[0], IPCMSG_OK);
        ASSERT_EQ(Ask(*station, MSG_CORE_RUN_CONTROL, kPauseService)[0], IPCMSG_OK);
        // The thread takes the second command (its slot free again) and waits in it; then the start.
        ASSERT_TRUE(WaitUntil([&] { return CountInLog(kRunModeTaken) > nTaken + 1; }, kRealMs)) << Tail();
        ASSERT_EQ(Ask(*station, MSG_CORE_RUN_CONTROL, kStartService)[0], IPCMSG_OK);
    }
    ASSERT_NO_FATAL_FAILURE(ReleaseTheDatabase());
    ASSERT_TRUE(WaitUntil([&] { return CountInLog(kRunControlTaken) >= nRunControls + 4; }, 2 * kRealMs))
        << Tail();
    ASSERT_GE(CountInLog(kRunModeTaken), nRunModes + 4);
    EXPECT_TRUE(WaitUntil([&] { return Status(kServiceState) == 0; }, kRealMs))
        << "SERVICE_STATE " << Status(kServiceState) << "\n"
        << Tail();
    EXPECT_TRUE(WaitBothSidesPoll(kRealMs)) << Reader("polls") << Tail();
}

// The display's maintenance leave while the business thread is held (the database held, a run-mode
// command waiting for it) with the display's repeated maintenance notice unread before it: the
// notice's calculation runs first, then the leave's test-mode end puts the door unit into maintenance
// mode, and the leave's own calculation after it takes the door out again: in service, the door's
// general register without its maintenance bit, both readers polling.
TEST_F(FullQueueTest, TheDisplaysLeaveBehindAnUnreadRequestEndsInServiceWithTheDoorOutOfMaintenance) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_NO_FATAL_FAILURE(PeersInTest());
    Peer(120).Stop();
    CPeer ui(120, "127.0.0.1", port);
    ASSERT_TRUE(ui.Start());
    ASSERT_TRUE(ui.WaitRegistered(kRealMs));
    const auto notice = [&](int iParam1) {
        CPeerRequest req;
        req.iDest = 1;
        req.iCmd = MSG_APPUI_MAINTAIN_NOTIFY;
        req.aiParam[1] = iParam1;
        ui.Send(req);
    };
    const auto generalRegister = [&] {
        const std::string state = Door("state");
        const size_t at = state.find(" r2=");
        return at == std::string::npos ? -1 : static_cast<int>(strtol(state.c_str() + at + 4, nullptr, 16));
    };
    const int kMaintenanceBit = 0x08;
    notice(4);
    ASSERT_TRUE(WaitUntil([&] { return Status(kServiceState) == 4; }, kRealMs)) << Tail();
    ASSERT_TRUE(WaitUntil([&] { return (generalRegister() & kMaintenanceBit) != 0; }, kRealMs)) << Door("state");

    ASSERT_NO_FATAL_FAILURE(HoldTheDatabase());
    const size_t nTaken = CountInLog(kRunModeTaken);
    ASSERT_EQ(Ask(*station, MSG_CORE_RUN_MODE_CTRL_CMD, 0)[0], IPCMSG_OK);
    ASSERT_TRUE(WaitUntil([&] { return CountInLog(kRunModeTaken) > nTaken; }, kRealMs)) << Tail();
    const size_t nNotices = CountInLog("APPUI 进入维修模式"), nLeaves = CountInLog("APPUI 退出维修模式"),
                 nInnerStatus = CountInLog(kInnerStatusTaken);
    notice(4);
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("APPUI 进入维修模式") > nNotices; }, kRealMs)) << Tail();
    notice(0);
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("APPUI 退出维修模式") > nLeaves; }, kRealMs)) << Tail();
    ASSERT_NO_FATAL_FAILURE(ReleaseTheDatabase());

    EXPECT_TRUE(WaitUntil([&] { return Status(kServiceState) == 0; }, kRealMs))
        << "SERVICE_STATE " << Status(kServiceState) << "\n"
        << Tail();
    EXPECT_TRUE(WaitBothSidesPoll(kRealMs)) << Reader("polls") << Tail();
    // The notice's calculation arms the readers before the business thread takes the test-mode end (the
    // door into maintenance mode): the register is read once a calculation after that has ended.
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (CountInLog(kInnerStatusTaken) <= nInnerStatus) return false;
            const std::string log = Log();
            return log.find("<<<<<<<<模式计算完成>>>>>>>>", log.rfind(kInnerStatusTaken)) !=
                   std::string::npos;
        },
        kRealMs))
        << Tail();
    EXPECT_EQ(generalRegister() & kMaintenanceBit, 0) << Door("state") << "\n" << Tail();
    ui.Stop();
}

// An install left open (its journal names a placed file the gate cannot remove: the file carries the
// immutable flag) pauses the gate at start. The station starts the service while the first update run
// waits for the parameter server's greeting; that run still finds the install open, pauses the service
// again and has the mode calculated: the gate paused, both readers stopped.
TEST_F(FullQueueTest, AnUpdateRunFindingAnInstallOpenPausesTheGateAfterTheStationsStart) {
    namespace fs = std::filesystem;
    const std::string strPlaced = root.Afc("tpu/parameter/PRM.0204.00000009.01");
    fs::create_directories(fs::path(strPlaced).parent_path());
    root.WriteFile("/data/Afc/tpu/parameter/PRM.0204.00000009.01", "0204:new");
    root.WriteFile("/data/Afc/Run/param-install.journal",
                   "place\nparam 0204\nversion 20991231.09\ntarget /data/Afc/tpu/parameter\narchive 0\n"
                   "file 0 PRM.0204.00000009.01\n");
    if (!platform::testing::SetImmutable(strPlaced, true))
        GTEST_SKIP() << "the immutable flag cannot be set here (needs root)";
    struct Unset {
        std::string path;
        ~Unset() { platform::testing::SetImmutable(path, false); }
    } unset{strPlaced};
    CMuteFtp ftp;
    ASSERT_TRUE(ftp.Up());

    Start({{"TZ", "UTC"},
           {"AFC_FTP_PORT", std::to_string(ftp.Port())},
           {"AFC_USB_BACKEND", "fifo:kbd:/data/Afc/Run/qr-a,fifo:kbd:/data/Afc/Run/qr-b"}});
    const char kLeftOpen[] = "left open, the service stays paused until it is settled";
    ASSERT_TRUE(WaitUntil([&] { return CountInLog(kLeftOpen) > 0 && StateCalculatedAfter(kLeftOpen) == 2; },
                          kRealMs))
        << Tail();
    ASSERT_NO_FATAL_FAILURE(PeersInTest());
    // The first update run waits for the server's greeting.
    ASSERT_TRUE(WaitUntil(
        [&] { return CountInLog("---- Param download startup ----") == 1 && ftp.Accepted() > 0; }, 2 * kRealMs))
        << Tail();
    const size_t nLeftOpen = CountInLog(kLeftOpen);

    ASSERT_EQ(Ask(*station, MSG_CORE_RUN_CONTROL, kStartService)[0], IPCMSG_OK);
    ASSERT_TRUE(WaitUntil([&] { return Status(kServiceState) == 0; }, kRealMs)) << Tail();
    ASSERT_TRUE(WaitBothSidesPoll(kRealMs)) << Reader("polls");
    ASSERT_EQ(CountInLog(kLeftOpen), nLeftOpen) << "the run went on before the start\n" << Tail();

    // The server gone: the run goes on and finds the install open.
    ftp.Release();
    ASSERT_TRUE(WaitUntil([&] { return CountInLog(kLeftOpen) > nLeftOpen; }, kRealMs)) << Tail();
    EXPECT_TRUE(WaitUntil([&] { return Status(kServiceState) == 2; }, kRealMs))
        << "SERVICE_STATE " << Status(kServiceState) << "\n"
        << Tail();
    // The calculation stores the state before it stops the readers: its end is waited for.
    ASSERT_TRUE(WaitUntil([&] { return LastCalculationApplied(); }, kRealMs)) << Tail();
    ExpectReaderStopped(kEntry, [&] { return DoorFramesIn(); }, 30);
    ExpectReaderStopped(kExit, [&] { return DoorFramesIn(); }, 30);
}
