// The record road driven from outside: the binary with readerd, doord, the peers and an FTP server
// (MainRoadFixture). A card the reader has debited ends in exactly one record of exactly one batch on the
// server, and the gate tells the truth about its service state:
//   - a full file system under tran_data keeps the record in memory and pauses the gate; once there is
//     room again the record is written and the gate serves again by itself;
//   - SIGTERM while a record cannot be written logs it whole;
//   - a temp file whose removal fails once, or keeps failing, is in one batch only;
//   - a card still on the reader while its card-found waits for a busy database, and a service-state
//     command from the maintenance process meanwhile: each debit is recorded once, none is refused;
//   - the same card behind a scanned code whose transaction waits for the busy database: the code's
//     transaction leaves the reader's card-found waiting and the reader unarmed;
//   - a card-found still queued behind a transaction when SIGTERM comes: its record reaches the server.
// A small file system is a tmpfs mounted over tran_data and a file that cannot be removed carries the
// immutable flag: both need root, and the tests say so and skip where they cannot.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IpcMsg.h"
#include "MainRoadFixture.h"
#include "MuteFtp.h"
#include "Peer.h"
#include "PlatformTesting.h"

namespace {

using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

const int kRealMs = platform::testing::kEventWaitMs;
// The worker's line after each packing cycle.
const char kPackCycleLine[] = "Pack tmp UD File, file count [";

// The hexadecimal text of bytes, upper case, as the process logs a record.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

struct RecordsTest : MainRoadFixture {
    std::string m_strMounted;
    std::vector<std::string> m_vecImmutable;

    void TearDown() override {
        m_Busy.CloseDb();             // a test that failed while holding the database lets it go
        MainRoadFixture::TearDown();  // then the process
        for (const std::string& p : m_vecImmutable) platform::testing::SetImmutable(p, false);
        if (!m_strMounted.empty()) umount2(m_strMounted.c_str(), MNT_DETACH);
    }

    std::string TranData() { return root.Afc("Data/tran_data"); }

    // The gate's database held by another connection (an exclusive transaction): every statement of
    // the gate waits for it until ReleaseDatabase.
    PubSleDb m_Busy;
    void HoldDatabase() {
        char szErr[256] = {0};
        ASSERT_EQ(m_Busy.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
        ASSERT_EQ(m_Busy.Execute("BEGIN EXCLUSIVE;", szErr), 0) << szErr;
    }
    void ReleaseDatabase() {
        char szErr[256] = {0};
        ASSERT_EQ(m_Busy.Execute("COMMIT;", szErr), 0) << szErr;
        m_Busy.CloseDb();
    }

    // A file system of 256 KiB over tran_data; false (the reason in *pWhy) when it cannot be mounted.
    bool MountSmall(std::string* pWhy) {
        std::filesystem::create_directories(TranData());
        if (mount("tmpfs", TranData().c_str(), "tmpfs", 0, "size=256k") != 0) {
            *pWhy =
                std::string("a small file system cannot be mounted here (needs root): ") + strerror(errno);
            return false;
        }
        m_strMounted = TranData();
        return true;
    }
    // Takes every free byte of tran_data; true once a write found no room.
    bool FillDisk() {
        const std::string strPath = TranData() + "/filler";
        const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::string block(4096, 'f');
        bool bFull = false;
        for (int i = 0; i < 1024 && !bFull; ++i)
            bFull = write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
        // Small remainders too: nothing is left for even one page.
        while (bFull && write(fd, block.data(), 1) == 1) {
        }
        close(fd);
        return bFull;
    }
    void FreeDisk() { std::filesystem::remove(TranData() + "/filler"); }

    // The gate's first packing cycle has run: it makes the send folder (the sent folder is made at
    // start-up by the QR result process as well, so it tells nothing).
    bool FirstCycleDone() {
        return WaitUntil([&] { return std::filesystem::is_directory(TranData() + "/send"); }, kRealMs);
    }
    // The mode calculation has paused the gate.
    bool Paused() {
        return WaitUntil([&] { return CountInLog("当前为暂停服务：原因如下") > 0; }, kRealMs);
    }
    std::string Tail() {
        const std::string log = Log();
        return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }

    // A side's debits so far: the cards readerd served (either side), the side's openings, and its
    // card-founds a stop recorded.
    struct Debits {
        long lServed;
        int iOpened;
        size_t nAtStop;
    };
    static std::string AtStop(Side side) {
        return std::string(side == kEntry ? "Entry" : "Exit") + " card found at stop";
    }
    Debits Mark(Side side) { return {CardsServed(), OpeningFrames(side), CountInLog(AtStop(side))}; }
    // Every card readerd served since the mark (on that side) opened the side's door; one a stop recorded
    // without its door fails at once.
    void ExpectEachDebitOpened(Side side, const Debits& mark) {
        const long lDebits = CardsServed() - mark.lServed;
        if (lDebits <= 0) return;
        WaitUntil(
            [&] {
                return OpeningFrames(side) >= mark.iOpened + lDebits ||
                       CountInLog(AtStop(side)) > mark.nAtStop;
            },
            kRealMs);
        EXPECT_EQ(CountInLog(AtStop(side)), mark.nAtStop)
            << "debited while the stop was under way, no door opened\n"
            << Tail();
        EXPECT_EQ(OpeningFrames(side), mark.iOpened + lDebits) << "a debit without its door\n" << Tail();
    }
};

}  // namespace

TEST_F(RecordsTest, AFullDiskKeepsTheRecordThenTheGateServesAgainByItselfAndTheServerGetsItOnce) {
    std::string why;
    if (!MountSmall(&why)) GTEST_SKIP() << why;
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    ASSERT_TRUE(FillDisk());

    const CardRun card = PresentCard(1, kEntry, kRealMs, false);
    ASSERT_TRUE(card.bOpened) << Door("frames 20");
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("UD record kept in memory") > 0; }, kRealMs))
        << TempFiles().size() << " temp files\n"
        << Tail();
    EXPECT_EQ(FlowRows().size(), 1u) << "the passenger is counted";
    EXPECT_TRUE(TempFiles().empty());
    ASSERT_TRUE(Paused()) << Tail();

    // Room again: the worker writes the record and the gate comes back into service by itself.
    FreeDisk();
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 1; }, kRealMs)) << Tail();
    EXPECT_TRUE(WaitBothSidesPoll()) << "the gate stays paused\n" << Reader("polls") << Tail();

    // The next start packs and uploads it: exactly once on the server.
    Stop();
    StartGate();
    ASSERT_TRUE(WaitUntil(
        [&] { return TempFiles().empty() && Batches("send").empty() && !Batches("sended").empty(); },
        kRealMs))
        << Tail();
    ExpectEachOpenedCardOnce({card});
}

TEST_F(RecordsTest, SigtermWithARecordStillUnwritableEndsInOrderAndLogsItWhole) {
    std::string why;
    if (!MountSmall(&why)) GTEST_SKIP() << why;
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    ASSERT_TRUE(FillDisk());
    const CardRun card = PresentCard(2, kEntry, kRealMs, false);
    ASSERT_TRUE(card.bOpened) << Door("frames 20");
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("UD record kept in memory") > 0; }, kRealMs)) << Tail();

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(kRealMs), 143) << "an orderly end within seconds\n" << Tail();
    const std::string log = Log();
    const size_t at = log.find("UD record lost at stop: tmp file [" + TranData() + "/TRX.");
    ASSERT_NE(at, std::string::npos) << Tail();
    const std::string line =
        log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
    EXPECT_EQ(line.rfind("$FATAL", 0), 0u) << line;
    EXPECT_NE(line.find(Hex(card.record) + "]"), std::string::npos) << "the record's bytes in hex\n" << line;
    EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
    // The exit stops more than once (the last time from a destructor): the record is logged once.
    EXPECT_EQ(CountInLog("UD record lost at stop"), 1u) << Tail();
}

// A temp file that cannot be removed after its batch was made: for one start, then for good. Each
// record is in exactly one batch on the server, and the stuck file holds back no other.
TEST_F(RecordsTest, ATempFileThatCannotBeRemovedIsPackedOnce) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    std::vector<CardRun> cards;
    cards.push_back(PresentCard(11, kEntry, kEventWaitMs));
    cards.push_back(PresentCard(12, kExit, kEventWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 2; }, kRealMs));
    Stop();
    const std::vector<std::string> files = TempFiles();
    for (const std::string& f : files) {
        if (!platform::testing::SetImmutable(f, true))
            GTEST_SKIP() << "the immutable flag cannot be set here (needs root)";
        m_vecImmutable.push_back(f);
    }

    // Packed and uploaded, the temp files stay.
    StartGate();
    ASSERT_TRUE(WaitUntil([&] { return Batches("sended").size() == 1 && Batches("send").empty(); }, kRealMs))
        << Tail();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    cards.push_back(PresentCard(13, kEntry, kEventWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 3; }, kRealMs));
    Stop();

    // One of them removable again; the other keeps failing. The new record is packed, nothing twice.
    ASSERT_TRUE(platform::testing::SetImmutable(files[0], false));
    StartGate();
    ASSERT_TRUE(WaitUntil([&] { return Batches("sended").size() == 2 && Batches("send").empty(); }, kRealMs))
        << Tail();
    ASSERT_TRUE(WaitUntil([&] { return TempFiles() == std::vector<std::string>{files[1]}; }, kRealMs))
        << Tail();
    Stop();
    // A start more, its packing cycle run: still no batch for the stuck file.
    const size_t nCycles = CountInLog(kPackCycleLine);
    StartGate();
    ASSERT_TRUE(WaitUntil([&] { return CountInLog(kPackCycleLine) > nCycles; }, kRealMs)) << Tail();
    Stop();
    EXPECT_EQ(Batches("sended").size(), 2u);

    // Removable at last: removed, never packed again.
    ASSERT_TRUE(platform::testing::SetImmutable(files[1], false));
    StartGate();
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().empty(); }, kRealMs)) << Tail();
    Stop();
    EXPECT_EQ(Batches("sended").size(), 2u);
    std::vector<std::string> all;
    for (const std::string& f : Batches("sended")) {
        e2e::Batch b;
        std::string strWhy;
        ASSERT_TRUE(e2e::ReadBatch(ReadWholeFile(f), &b, &strWhy)) << f << ": " << strWhy;
        EXPECT_EQ(ReadWholeFile(FtpRoot() + "/transaction/" + std::filesystem::path(f).filename().string()),
                  ReadWholeFile(f));
        all.insert(all.end(), b.records.begin(), b.records.end());
    }
    for (const CardRun& c : cards) {
        if (!c.bOpened) continue;
        EXPECT_EQ(std::count(all.begin(), all.end(), c.record), 1) << "card " << c.iCard;
    }
}

// The database held busy by another connection while a card is on the entry reader: its card-found waits
// for the business thread. A service-state command of the maintenance process (module 49) meanwhile
// recalculates the mode on the exchange thread; it must not arm the side again while the reader's result
// is not fetched, or the card still on the reader is debited a second time over the first result. Here
// the card stays for two debits: each one is recorded exactly once, and no card-found is refused.
TEST_F(RecordsTest, AServiceStateCommandWhileACardFoundWaitsForABusyDatabaseRecordsEachDebitOnce) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    const std::unique_ptr<CPeer> oper = PeerInTest(49);
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_EQ(CardsServed(), 0);

    ASSERT_NO_FATAL_FAILURE(HoldDatabase());

    const std::vector<uint8_t> rec = CardRecord(kEntry, 21);
    const std::string strCard = "card entry " + CardCommandHex(rec);
    ASSERT_EQ(Reader(strCard).rfind("OK", 0), 0u);
    ASSERT_TRUE(
        WaitUntil([&] { return CardsServed() == 1 && CountInLog("station found card") == 1; }, kRealMs))
        << Reader("stats") << Tail();
    // Still on the reader: the next entry poll debits it again.
    ASSERT_EQ(Reader(strCard).rfind("OK", 0), 0u);

    const long lExit = Polls(kExit);
    CPeerRequest req;  // the service state "warning": still in service
    req.iDest = 1;
    req.iCmd = MSG_CORE_SERVICE_MODE_CTRL_CMD;
    req.aiParam[0] = 1;
    CPeerFrame ans;
    ASSERT_TRUE(oper->Request(req, &ans, kRealMs));
    ASSERT_EQ(ans.aiParam[0], 0) << ans.ToLine();
    // An entry reader armed by the command would have served the card by the time the exit reader,
    // still polling, has answered a few more polls.
    WaitUntil([&] { return CardsServed() > 1 || Polls(kExit) > lExit + 10; }, kRealMs);
    EXPECT_EQ(CardsServed(), 1) << "the card served again while its first result was not fetched";

    ASSERT_NO_FATAL_FAILURE(ReleaseDatabase());
    // The transaction fetches its result, then arms the side: the card is debited a second time.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return CardsServed() == 2 &&
                   CountInLog("Tpu PollCard end") + CountInLog("TransResProc iTranResCode=") == 2;
        },
        kRealMs))
        << Reader("stats") << Tail();
    const std::string record(rec.begin(), rec.end());
    for (const std::string& f : TempFiles()) EXPECT_EQ(e2e::TempFileRecord(ReadWholeFile(f)), record) << f;
    EXPECT_EQ(TempFiles().size(), 2u);
    EXPECT_EQ(FlowRows().size(), 2u);
    EXPECT_EQ(CountInLog("TransResProc iTranResCode="), 0u) << "a card-found refused\n" << Tail();
    EXPECT_EQ(CardsServed(), 2);
}

// The database held busy by another connection: a code scanned at the entry scanner has its transaction
// wait, and meanwhile a card on the entry reader is debited and stays there. The code's transaction (a
// refusal: QR tickets are off) must neither free the reader's side nor arm it over its unfetched result,
// or the card still on the reader is debited again over the first result. Each debit is recorded exactly
// once, and the only refusal is the code's.
TEST_F(RecordsTest, ACodesTransactionBeforeAWaitingCardFoundLeavesTheReaderUnarmed) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    ASSERT_EQ(CardsServed(), 0);

    ASSERT_NO_FATAL_FAILURE(HoldDatabase());

    // The code's transaction has begun: it waits for the database before anything else.
    ASSERT_TRUE(Scan("QRBUSY1"));
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("进站寻卡 MSG_ENTRYTPU_POLLCARD") == 1; }, kRealMs))
        << Tail();
    const std::vector<uint8_t> rec = CardRecord(kEntry, 22);
    const std::string strCard = "card entry " + CardCommandHex(rec);
    ASSERT_EQ(Reader(strCard).rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil(
        [&] { return CardsServed() == 1 && CountInLog("CEntryTpuApp entrance station found card") == 1; },
        kRealMs))
        << Reader("stats") << Tail();
    // Still on the reader: the next entry poll debits it again.
    ASSERT_EQ(Reader(strCard).rfind("OK", 0), 0u);
    EXPECT_EQ(CountInLog("Entry Station begin"), 0u) << "the card came after the code's transaction waited";

    // The code's transaction ends (refused: QR tickets are off); the card's own begins once it has
    // waited for the database in turn. Until then its result is not fetched.
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("TransResProc iTranResCode=[255]") == 1; }, kRealMs))
        << Tail();
    WaitUntil([&] { return CardsServed() > 1 || CountInLog("Entry Station begin") == 2; }, kRealMs);
    EXPECT_EQ(CardsServed(), 1) << "the card served again while its first result was not fetched";

    ASSERT_NO_FATAL_FAILURE(ReleaseDatabase());
    // The card's own transaction fetches its result, then arms the side: the card is debited again.
    ASSERT_TRUE(WaitUntil([&] { return CardsServed() == 2 && CountInLog("On Entry Tpu PollCard end") == 2; },
                          kRealMs))
        << Reader("stats") << Tail();
    const std::string record(rec.begin(), rec.end());
    for (const std::string& f : TempFiles()) EXPECT_EQ(e2e::TempFileRecord(ReadWholeFile(f)), record) << f;
    EXPECT_EQ(TempFiles().size(), 2u);
    EXPECT_EQ(FlowRows().size(), 2u);
    EXPECT_EQ(CountInLog("TransResProc iTranResCode="), 1u) << "a card-found refused\n" << Tail();
    EXPECT_EQ(CardsServed(), 2);
}

// The business thread in the exit side's transaction, waiting for the database another connection holds,
// while the entry reader serves a card: its card-found waits in the queue when SIGTERM comes. The stop
// writes its records (no door opens); the next start packs and uploads them: the server has each
// debited card's record exactly once.
TEST_F(RecordsTest, ACardFoundQueuedAtSigtermReachesTheServerOnce) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    ASSERT_EQ(CardsServed(), 0);

    ASSERT_NO_FATAL_FAILURE(HoldDatabase());
    const std::vector<uint8_t> exitRec = CardRecord(kExit, 31), entryRec = CardRecord(kEntry, 32);
    ASSERT_EQ(Reader("card exit " + CardCommandHex(exitRec)).rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil([&] { return CardsServed() == 1 && CountInLog("station found card") == 1; }, kRealMs))
        << Reader("stats") << Tail();
    ASSERT_EQ(Reader("card entry " + CardCommandHex(entryRec)).rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil([&] { return CardsServed() == 2 && CountInLog("station found card") == 2; }, kRealMs))
        << Reader("stats") << Tail();

    const int iEntryOpenings = OpeningFrames(kEntry);
    kill(pid, SIGTERM);
    // The stop has reached the business thread while its transaction still waits for the database.
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("ticket business thread stopping") > 0; }, kRealMs)) << Tail();
    ASSERT_NO_FATAL_FAILURE(ReleaseDatabase());
    EXPECT_EQ(WaitExit(kRealMs), 143) << Tail();
    EXPECT_EQ(CountInLog("Entry card found at stop: result [0], its records written, no door opened"), 1u)
        << Tail();
    EXPECT_EQ(OpeningFrames(kEntry), iEntryOpenings) << "no door opens at a stop";
    EXPECT_EQ(TempFiles().size(), 2u) << Tail();
    EXPECT_EQ(FlowRows().size(), 2u);

    // The next start packs both into one batch and uploads it.
    StartGate();
    ASSERT_TRUE(WaitUntil([&] { return Batches("sended").size() == 1 && Batches("send").empty(); }, kRealMs))
        << Tail();
    Stop();
    // Everything is sent (send/ and tran_data empty): the records found are the server's.
    const std::vector<std::string> onServer = AllRecords();
    for (const auto& rec : {exitRec, entryRec})
        EXPECT_EQ(std::count(onServer.begin(), onServer.end(), std::string(rec.begin(), rec.end())), 1);
    EXPECT_TRUE(TempFiles().empty());
}

// Run control's stops from the maintenance process (module 49). Each is answered before it runs; its
// command is only recorded here (Run/platform.log), and the process goes on after it unless it ends by
// itself (the software restart, status 0).
struct RunControlStop {
    const char* pszName;
    int iCmd;
    const char* pszCommand;  // as the platform records it
    bool bEnds;              // the process ends by itself after the command
    bool bCodeQueued;        // a code at the entry scanner waits behind the transaction (not an entry card)
};
const RunControlStop kRestart{"Restart", 0x102, "reboot -f", false, false};
const RunControlStop kShutDown{"ShutDown", 0x101, "halt -f -p", false, false};
const RunControlStop kSoftwareRestart{"SoftwareRestart", 0x601, "reboot -f", true, false};
const RunControlStop kRestartWithACode{"RestartWithACodeQueued", 0x102, "reboot -f", false, true};
std::string StopName(const ::testing::TestParamInfo<RunControlStop>& info) { return info.param.pszName; }
void PrintTo(const RunControlStop& stop, std::ostream* pOut) { *pOut << stop.pszName; }

const int kRunStart = 0x103;      // run control "run start"
const int kStartService = 0x107;  // run control "start service"
// The business thread's refusal of a code (QR tickets are off).
const char kCodeRefused[] = "TransResProc iTranResCode=[255]";

struct RunControlStopTest : RecordsTest, ::testing::WithParamInterface<RunControlStop> {
    bool CommandRecorded() { return MainRoadFixture::CommandRecorded(GetParam().pszCommand); }
    void OrderStop(CPeer& oper) {
        ASSERT_EQ(Ask(oper, MSG_CORE_RUN_CONTROL, GetParam().iCmd)[0], 0) << Tail();
    }
};

// Each stop while the business thread is in the exit side's transaction waiting for the database another
// connection holds, and the entry reader's card-found (or the entry scanner's code) waits in the queue
// behind it. The stop does what the exit's stop does before its command: the command waits for the
// transaction, and when the command is recorded (where a device's reboot or power-off ends the process)
// both cards are recorded already, the queued one without a door opening (a code is charged nothing).
// Where the process goes on (the command only recorded here) the gate comes back whole: with no further
// command after a restart, after a shutdown once the station has started the run and the service again,
// both readers poll again, a new card on each side is debited and opens its door with its records
// written (the database is open), and the scanner whose code the stop took reads again. The software
// restart ends the process with status 0. Killed as the device would end it, the gate's next start
// uploads each debited card's record exactly once.
TEST_P(RunControlStopTest, RecordsACardFoundQueuedBehindTheTransactionBeforeItsCommand) {
    const RunControlStop& stop = GetParam();
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    const std::unique_ptr<CPeer> oper = PeerInTest(49);
    ASSERT_EQ(CardsServed(), 0);

    ASSERT_NO_FATAL_FAILURE(HoldDatabase());
    const std::vector<uint8_t> exitRec = CardRecord(kExit, 41), entryRec = CardRecord(kEntry, 42);
    std::vector<std::vector<uint8_t>> debited = {exitRec};
    ASSERT_EQ(Reader("card exit " + CardCommandHex(exitRec)).rfind("OK", 0), 0u);
    ASSERT_TRUE(
        WaitUntil([&] { return CardsServed() == 1 && CountInLog("station found card") == 1; }, kRealMs))
        << Reader("stats") << Tail();
    if (stop.bCodeQueued) {
        ASSERT_TRUE(Scan("QRSTOP1"));
        // Its card-found is queued behind the transaction.
        ASSERT_TRUE(
            WaitUntil([&] { return CountInLog("entrance station found card len = 7") == 1; }, kRealMs))
            << Tail();
    } else {
        debited.push_back(entryRec);
        ASSERT_EQ(Reader("card entry " + CardCommandHex(entryRec)).rfind("OK", 0), 0u);
        ASSERT_TRUE(
            WaitUntil([&] { return CardsServed() == 2 && CountInLog("station found card") == 2; }, kRealMs))
            << Reader("stats") << Tail();
    }

    const int iEntryOpenings = OpeningFrames(kEntry);
    ASSERT_NO_FATAL_FAILURE(OrderStop(*oper));
    // The stop reaches the business thread, or the command comes first.
    ASSERT_TRUE(WaitUntil(
        [&] { return CountInLog("ticket business thread stopping") > 0 || CommandRecorded(); }, kRealMs))
        << Tail();
    EXPECT_FALSE(CommandRecorded()) << "the command while the transaction still runs\n" << Tail();
    ASSERT_NO_FATAL_FAILURE(ReleaseDatabase());

    ASSERT_TRUE(WaitUntil([&] { return CommandRecorded(); }, kRealMs)) << Tail();
    // Written before the command: both cards recorded, the queued one by the stop.
    const std::string logAtCommand = Log();
    EXPECT_NE(
        logAtCommand.find(stop.bCodeQueued
                              ? "Entry QR code found not checked at stop, nothing charged: [QRSTOP1]"
                              : "Entry card found at stop: result [0], its records written, no door opened"),
        std::string::npos)
        << Tail();
    EXPECT_EQ(OpeningFrames(kEntry), iEntryOpenings) << "no door opens at a stop";
    if (stop.bEnds) {
        EXPECT_EQ(WaitExit(kRealMs), 0) << Tail();
    } else {
        EXPECT_TRUE(
            WaitUntil([&] { return CountInLog("ticket business thread started again") == 1; }, kRealMs))
            << Tail();
        // The exit card's passenger walks through.
        EXPECT_TRUE(WaitUntil([&] { return OpeningFrames(kExit) == 1; }, kRealMs)) << Tail();
        Door("pass exit dwell=200");
        if (stop.iCmd == kShutDown.iCmd) {
            for (int iCmd : {kRunStart, kStartService})
                EXPECT_EQ(Ask(*oper, MSG_CORE_RUN_CONTROL, iCmd)[0], 0) << Tail();
        }
        // Both readers poll again; then a new card on each side (each passenger through before the next
        // card, the other side polling again), and a new code at the scanner.
        const long alPolls[2] = {Polls(kEntry), Polls(kExit)};
        const auto polls = [&](Side side) { return Polls(side) > alPolls[side] + 2; };
        WaitUntil([&] { return polls(kEntry) && polls(kExit); }, kRealMs);
        const bool bBothPoll = polls(kEntry) && polls(kExit);
        for (Side side : {kEntry, kExit}) {
            EXPECT_TRUE(polls(side)) << (side == kEntry ? "the entry" : "the exit")
                                     << " reader polls no more\n"
                                     << Reader("polls") << Tail();
            if (!polls(side)) continue;
            const CardRun card = PresentCard(side == kEntry ? 43 : 44, side, kRealMs, bBothPoll);
            EXPECT_TRUE(card.bOpened) << Reader("stats") << Tail();
            if (card.bOpened) debited.emplace_back(card.record.begin(), card.record.end());
        }
        if (stop.bCodeQueued && !HasFailure()) {
            const size_t nRefused = CountInLog(kCodeRefused);
            ASSERT_TRUE(Scan("QRSTOP2"));
            EXPECT_TRUE(WaitUntil([&] { return CountInLog(kCodeRefused) > nRefused; }, kRealMs))
                << "the scanner reads no more\n"
                << Tail();
        }
        // Each debit has its passenger-flow row (written before its door opened): the database is open.
        EXPECT_EQ(FlowRows().size(), debited.size()) << Tail();
        EXPECT_EQ(CountInLog("database is not open"), 0u) << Tail();
        Kill();  // as the device's reboot or power-off ends it
    }

    // The next start packs what is left and uploads it.
    StartGate();
    ASSERT_TRUE(WaitUntil(
        [&] { return !Batches("sended").empty() && Batches("send").empty() && TempFiles().empty(); },
        kRealMs))
        << Tail();
    Stop();
    // Everything is sent (send/ and tran_data empty): the records found are the server's.
    const std::vector<std::string> onServer = AllRecords();
    for (const auto& rec : debited)
        EXPECT_EQ(std::count(onServer.begin(), onServer.end(), std::string(rec.begin(), rec.end())), 1);
}

INSTANTIATE_TEST_SUITE_P(EachStop, RunControlStopTest,
                         ::testing::Values(kRestart, kShutDown, kSoftwareRestart, kRestartWithACode),
                         StopName);

// Each stop with the gate's database held by another connection, so that the stop takes seconds (its
// operation-log row waits for the database): a card laid on the entry reader while the stop is under
// way is not debited, or it is debited and its door opens.
struct RunControlCardDuringStopTest : RunControlStopTest {};

TEST_P(RunControlCardDuringStopTest, ACardLaidOnWhileTheStopIsUnderWayIsNotDebitedOrOpensItsDoor) {
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    const std::unique_ptr<CPeer> oper = PeerInTest(49);
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");

    ASSERT_NO_FATAL_FAILURE(HoldDatabase());
    const Debits mark = Mark(kEntry);
    const size_t nStopping = CountInLog("ticket business thread stopping");
    ASSERT_NO_FATAL_FAILURE(OrderStop(*oper));
    // The stop has stopped the readers (its first step, before the business thread's), and goes on.
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("ticket business thread stopping") > nStopping; }, kRealMs))
        << Tail();
    ASSERT_NO_FATAL_FAILURE(WaitGateTime(800));
    ASSERT_FALSE(CommandRecorded()) << "the stop was over before the card came\n" << Tail();
    ASSERT_EQ(Reader("card entry " + CardCommandHex(CardRecord(kEntry, 51))).rfind("OK", 0), 0u);
    // A reader still polling serves it at once; the database goes once it did, or a second later.
    const long lDoor = DoorFramesIn();
    WaitUntil([&] { return CardsServed() > mark.lServed || DoorFramesIn() > lDoor + 10; }, kRealMs);
    ASSERT_NO_FATAL_FAILURE(ReleaseDatabase());

    ASSERT_TRUE(WaitUntil([&] { return CommandRecorded(); }, kRealMs)) << Tail();
    if (GetParam().bEnds) {
        EXPECT_EQ(WaitExit(kRealMs), 0) << Tail();
    }
    ExpectEachDebitOpened(kEntry, mark);
}

INSTANTIATE_TEST_SUITE_P(EachStop, RunControlCardDuringStopTest,
                         ::testing::Values(kRestart, kShutDown, kSoftwareRestart), StopName);

// A stop that begins while the entry reader's transaction is under way: readerd has taken (charged) the
// card and answers a second later. The maintenance process's restart or software restart, a few ms after
// the take: when the command is recorded the card has been served (its door opened) or recorded by the
// stop. SIGTERM: the process ends 143 with the card's record written. Either way the next start uploads
// the card's record exactly once.
const RunControlStop kSigterm{"Sigterm", 0, nullptr, true, false};
struct CardUnderWayStopTest : RunControlStopTest {};

TEST_P(CardUnderWayStopTest, ACardTheReaderChargesAsTheStopBeginsIsOpenedOrRecordedBeforeTheCommand) {
    const RunControlStop& stop = GetParam();
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    std::unique_ptr<CPeer> oper;
    if (stop.iCmd != 0) oper = PeerInTest(49);
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");

    const Debits mark = Mark(kEntry);
    const std::vector<uint8_t> rec = CardRecord(kEntry, 71);
    ASSERT_EQ(Reader("lag 1000"), "OK lag");
    ASSERT_EQ(Reader("card entry " + CardCommandHex(rec)).rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil([&] { return CardsServed() > mark.lServed; }, kRealMs)) << Reader("stats");
    if (stop.iCmd == 0) {
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(kRealMs), 143) << Tail();
        ASSERT_FALSE(TempFiles().empty() && Batches("send").empty()) << "the charged card has no record\n"
                                                                     << Tail();
    } else {
        ASSERT_NO_FATAL_FAILURE(OrderStop(*oper));
        ASSERT_TRUE(WaitUntil([&] { return CommandRecorded(); }, kRealMs)) << Tail();
        const std::string logAtCommand = Log();
        const bool bServed = logAtCommand.find("On Entry Tpu PollCard end") != std::string::npos;
        const bool bRecorded = logAtCommand.find(AtStop(kEntry)) != std::string::npos;
        EXPECT_TRUE(bServed || bRecorded) << "the charged card is neither served nor recorded at the command\n"
                                          << Tail();
        if (bServed) {
            EXPECT_TRUE(WaitUntil([&] { return OpeningFrames(kEntry) > mark.iOpened; }, kRealMs)) << Tail();
        }
        if (stop.bEnds) {
            EXPECT_EQ(WaitExit(kRealMs), 0) << Tail();
        } else {
            Kill();  // as the device's reboot ends it
        }
    }

    // The next start packs what is left and uploads it: the card's record exactly once.
    StartGate();
    ASSERT_TRUE(WaitUntil(
        [&] { return !Batches("sended").empty() && Batches("send").empty() && TempFiles().empty(); }, kRealMs))
        << Tail();
    Stop();
    const std::vector<std::string> onServer = AllRecords();
    EXPECT_EQ(std::count(onServer.begin(), onServer.end(), std::string(rec.begin(), rec.end())), 1);
}

INSTANTIATE_TEST_SUITE_P(EachStop, CardUnderWayStopTest, ::testing::Values(kRestart, kSoftwareRestart, kSigterm),
                         StopName);

// A restart while the worker's upload waits for the greeting of an FTP server that accepts and never
// greets, and an exit card's transaction is in flight (waiting for the database another connection
// holds). Once the transaction has ended (its door opened, its passenger through), a card laid on the
// exit reader is not debited, or it is debited and its door opens: no card waits on the upload.
TEST_F(RecordsTest, ACardAfterTheTransactionOfARestartBehindAStalledUploadIsNotDebitedOrOpensItsDoor) {
    CMuteFtp ftp;
    ASSERT_TRUE(ftp.Up());
    // A record for the next start's first packing cycle to upload.
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(FirstCycleDone());
    ASSERT_TRUE(PresentCard(61, kEntry, kRealMs).bOpened) << Door("frames 20");
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 1; }, kRealMs));
    Stop();

    // Started again against the server that never greets: the first cycle's upload waits for its greeting
    // (its line logged, its error line not yet).
    StartGate({{"AFC_FTP_PORT", std::to_string(ftp.Port())}});
    const auto uploadLines = [&] { return CountInLog("Ftp UD File ["); };
    ASSERT_TRUE(WaitUntil([&] { return uploadLines() > 0 && ftp.Accepted() > 0; }, kRealMs)) << Tail();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    const std::unique_ptr<CPeer> oper = PeerInTest(49);
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");

    // The exit card's transaction waits for the database when the restart comes.
    ASSERT_NO_FATAL_FAILURE(HoldDatabase());
    const size_t nFound = CountInLog("station found card");
    const long lServed = CardsServed();
    const int iExitOpened = OpeningFrames(kExit);
    ASSERT_EQ(Reader("card exit " + CardCommandHex(CardRecord(kExit, 62))).rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil(
        [&] { return CardsServed() == lServed + 1 && CountInLog("station found card") > nFound; }, kRealMs))
        << Reader("stats") << Tail();
    ASSERT_EQ(Ask(*oper, MSG_CORE_RUN_CONTROL, kRestart.iCmd)[0], 0) << Tail();
    ASSERT_NO_FATAL_FAILURE(WaitGateTime(800));
    ASSERT_EQ(uploadLines(), 1u) << "the upload was over before the restart\n" << Tail();
    ASSERT_FALSE(CommandRecorded(kRestart.pszCommand)) << Tail();
    const size_t nEnded = CountInLog("On Exit Tpu PollCard end");
    ASSERT_NO_FATAL_FAILURE(ReleaseDatabase());
    // The transaction ends: its door opens and its passenger walks through.
    ASSERT_TRUE(WaitUntil(
        [&] { return OpeningFrames(kExit) > iExitOpened && CountInLog("On Exit Tpu PollCard end") > nEnded; },
        kRealMs))
        << Tail();
    Door("pass exit dwell=200");

    const Debits mark = Mark(kExit);
    ASSERT_EQ(Reader("card exit " + CardCommandHex(CardRecord(kExit, 63))).rfind("OK", 0), 0u);
    WaitUntil([&] { return CardsServed() > mark.lServed || CommandRecorded(kRestart.pszCommand); }, kRealMs);
    ExpectEachDebitOpened(kExit, mark);
    ftp.Release();
    EXPECT_TRUE(WaitUntil([&] { return CommandRecorded(kRestart.pszCommand); }, kRealMs)) << Tail();
}
