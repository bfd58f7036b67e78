// The main road from outside: the process binary on a sample data root, every neighbour a process of
// its own on ports of the test's own (the reader service readerd, the door unit doord on a pty, the
// other processes as peers 2, 49, 120 and 153, a time server, a real FTP server), the entry scanner on
// a FIFO. A card or a code goes in; what comes out is looked at where it lands: door frames at doord,
// record files, flow rows, display notices at the peer, batches in send/, sended/ and on the server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BatchReader.h"
#include "FtpTesting.h"
#include "MainRoadFixture.h"
#include "PubSleDb.h"

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

// The reader of the test itself: its CRC-32 and its idea of a batch, on a batch built here by hand.
TEST(MainRoadBatchReader, ReadsWhatTheLayoutSaysAndRefusesWhatDisagrees) {
    EXPECT_EQ(e2e::Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(e2e::Crc32Trailer("123456789"), "CRC:2639F4CB");
    std::string record(168, '\0');
    record.replace(0, 2, "53");
    std::string batch = std::string("\x03\x01", 2) + std::string(14, '\x20') + std::string("\xF5\x01", 2) +
                        std::string("\x01\x00\x00\x00", 4) + record;
    batch += e2e::Crc32Trailer(batch);
    ASSERT_EQ(batch.size(), 202u);
    e2e::Batch b;
    std::string why;
    ASSERT_TRUE(e2e::ReadBatch(batch, &b, &why)) << why;
    EXPECT_EQ(b.station, "0301");
    EXPECT_EQ(b.serial, 501);
    EXPECT_EQ(b.count, 1);
    ASSERT_EQ(b.records.size(), 1u);
    EXPECT_EQ(b.records[0], record);

    std::string badCrc = batch;
    badCrc[30] ^= 1;
    std::string badCount = batch.substr(0, 190);
    badCount[18] = 2;
    badCount += e2e::Crc32Trailer(badCount);
    for (const std::string& bad : {batch.substr(0, 201), badCrc, badCount, batch.substr(0, 30)})
        EXPECT_FALSE(e2e::ReadBatch(bad, &b, &why)) << bad.size();
}

// Start-up alone: the display is told the gate serves both directions, and each reader connection
// polls its own side.
TEST_F(MainRoadFixture, StartUpShowsTheTicketModesAndPollsBothReaders) {
    StartGate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& t : UiTexts(kUiModeSetting))
                if (Field(t, "StationModeStatus") == 0 && Field(t, "EntryModeId") == 0 &&
                    Field(t, "ExitModeId") == 0)
                    return true;
            return false;
        },
        kEventWaitMs))
        << Peer(120).Output();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    // Two connections, each polling one side only: the entry one with 0x0134, the exit one with 0x0135.
    const std::string conns = Reader("conns");
    EXPECT_NE(conns.find("=0134"), std::string::npos) << conns;
    EXPECT_NE(conns.find("=0135"), std::string::npos) << conns;
    EXPECT_EQ(conns.find(','), std::string::npos) << conns;
    // The time server and the FTP server answered whatever was asked of them; nothing ran on the machine.
    EXPECT_EQ(ReadWholeFile(root.Afc("Run/platform.log")).find("REFUSED"), std::string::npos);
}

namespace {

class MainRoadTest : public MainRoadFixture {
  protected:
    // Two passengers (an entry and an exit card, each with its passage), two refused cards (status 35,
    // a card lock) and a refused code at the entry scanner, each looked at where it lands.
    void TwoPassengersTwoRefusedCardsAndACode() {
        StartGate();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
        // The records stay in their temp files: the start's packing cycle is over.
        ASSERT_TRUE(WaitUntil([&] { return PackingCycles() > 0; }, kEventWaitMs)) << Log();
        const size_t uiTxnBefore = UiTexts(kUiTicketTxn).size();

        // Entry card: one opening, one 172-byte temp file, one flow row, the display's text.
        ASSERT_EQ(Reader("card entry preset").rfind("OK", 0), 0u);
        ASSERT_TRUE(WaitUntil([&] { return OpeningFrames(kEntry) == 1; }, kEventWaitMs)) << Door("frames 20");
        ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 1; }, kEventWaitMs));
        {
            const auto files = TempFiles();
            const std::string name = fs::path(files[0]).filename().string();
            EXPECT_EQ(name.rfind("TRX.002.0301A001.", 0), 0u) << name;
            EXPECT_EQ(name.size(), std::string("TRX.002.0301A001.20240501101530.123.ud").size()) << name;
            EXPECT_EQ(fs::file_size(files[0]), 172u);
        }
        {
            const auto rows = FlowRows();
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0], (std::vector<std::string>{"-1", "1", "168", "512", "1", "5100000012345678",
                                                         "进站", "1"}));
        }
        ASSERT_TRUE(WaitUntil([&] { return UiTexts(kUiTicketTxn).size() > uiTxnBefore; }, kEventWaitMs));
        EXPECT_EQ(
            UiTexts(kUiTicketTxn).back(),
            "{TxnType:1,TxnResultCode:0,TxnDetailCode:\"00\",CardPhyType:2,CardIssuerId:1,CardSN:"
            "\"5100000012345678\",ProductTypeId:512,ProductCategory:1,ProductExpireDate:\"\",ProductClass:0,"
            "PassengerType:1,LanguageId:0,ProductRemainmingValue:1000,TransactionValue:0,"
            "TransactionDiscountValue:0,TicketUsedCount:7,Dummy:0}");
        // The exit side is stopped while the entry side polls again; the passage gives the exit side back.
        ExpectSideStoppedWhileOtherPolls(kExit);
        ASSERT_EQ(Door("pass entry dwell=200").rfind("OK", 0), 0u);
        EXPECT_TRUE(WaitUntil([&, x = Polls(kExit)] { return Polls(kExit) > x + 2; }, kEventWaitMs))
            << Reader("polls");

        // Exit card.
        ASSERT_EQ(Reader("card exit preset").rfind("OK", 0), 0u);
        ASSERT_TRUE(WaitUntil([&] { return OpeningFrames(kExit) == 1; }, kEventWaitMs)) << Door("frames 20");
        ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 2 && FlowRows().size() == 2; }, kEventWaitMs));
        {
            const auto rows = FlowRows();
            EXPECT_EQ(rows[1], (std::vector<std::string>{"-1", "1", "212", "512", "1", "5100000012345678",
                                                         "出站", "2"}));
            size_t n216 = 0;
            for (const auto& f : TempFiles()) n216 += fs::file_size(f) == 216;
            EXPECT_EQ(n216, 1u);
        }
        ASSERT_TRUE(WaitUntil([&] { return UiTexts(kUiTicketTxn).size() > uiTxnBefore + 1; }, kEventWaitMs));
        {
            const std::string t = UiTexts(kUiTicketTxn).back();
            EXPECT_NE(t.find("TxnType:2,"), std::string::npos) << t;
            EXPECT_NE(t.find("ProductRemainmingValue:800,TransactionValue:200,"), std::string::npos) << t;
        }
        ExpectSideStoppedWhileOtherPolls(kEntry);
        ASSERT_EQ(Door("pass exit dwell=200").rfind("OK", 0), 0u);
        EXPECT_TRUE(WaitUntil([&, e = Polls(kEntry)] { return Polls(kEntry) > e + 2; }, kEventWaitMs))
            << Reader("polls");

        // Refused: a card the reader refuses (35) and a card lock (9). No opening, no row; the lock record
        // is kept all the same (85 bytes), the refusal goes to the display and the side polls again.
        const size_t uiRefusedBefore = UiTexts(kUiTicketTxn).size();
        ASSERT_EQ(Reader("card entry none status=35").rfind("OK", 0), 0u);
        ASSERT_TRUE(WaitUntil([&] { return UiTexts(kUiTicketTxn).size() > uiRefusedBefore; }, kEventWaitMs));
        EXPECT_NE(UiTexts(kUiTicketTxn).back().find("TxnResultCode:3,"), std::string::npos)
            << UiTexts(kUiTicketTxn).back();
        EXPECT_TRUE(WaitUntil([&, e = Polls(kEntry)] { return Polls(kEntry) > e + 2; }, kEventWaitMs));
        ASSERT_EQ(Reader("card exit preset lock status=9").rfind("OK", 0), 0u);
        ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 3; }, kEventWaitMs));
        EXPECT_TRUE(WaitUntil([&, x = Polls(kExit)] { return Polls(kExit) > x + 2; }, kEventWaitMs));
        {
            size_t n85 = 0;
            for (const auto& f : TempFiles()) n85 += fs::file_size(f) == 85;
            EXPECT_EQ(n85, 1u);
        }

        // A code at the entry scanner once the exit refusal has given the entry side back (its timer, 3 s
        // after the refusal): refused (QR tickets are off), nothing written, the reader polls again.
        ASSERT_TRUE(WaitUntil([&, e = Polls(kEntry)] { return Polls(kEntry) > e + 2; }, kEventWaitMs));
        const size_t uiQrBefore = UiTexts(kUiTicketTxn).size();
        ASSERT_TRUE(Scan("ABC123"));
        ASSERT_TRUE(WaitUntil([&] { return UiTexts(kUiTicketTxn).size() > uiQrBefore; }, kEventWaitMs));
        EXPECT_EQ(
            UiTexts(kUiTicketTxn).back(),
            "{TxnType:1,TxnResultCode:255,TxnDetailCode:\"04\",CardPhyType:201,CardIssuerId:0,CardSN:\"\","
            "ProductTypeId:2048,ProductCategory:1,ProductExpireDate:\"\",ProductClass:0,PassengerType:1,"
            "LanguageId:0,"
            "ProductRemainmingValue:0,TransactionValue:0,TransactionDiscountValue:0,TicketUsedCount:0,Dummy:"
            "0}");
        EXPECT_TRUE(WaitUntil([&, e = Polls(kEntry)] { return Polls(kEntry) > e + 2; }, kEventWaitMs));
        // Nothing opened for the refusals, looked at for about 5 s of the gate's own clock (its door polls,
        // which slow down with it on a busy machine).
        const long lDoor = DoorFramesIn();
        const auto reopened = [&] { return OpeningFrames(kEntry) > 1 || OpeningFrames(kExit) > 1; };
        WaitUntil([&] { return reopened() || DoorFramesIn() > lDoor + 50; }, kEventWaitMs);
        EXPECT_FALSE(reopened()) << Door("frames 20");
        EXPECT_EQ(TempFiles().size(), 3u);
        EXPECT_EQ(FlowRows().size(), 2u);
    }
};

}  // namespace

TEST_F(MainRoadTest, CardsAndACodeReachTheDoorTheRecordsAndTheDisplay) {
    TwoPassengersTwoRefusedCardsAndACode();
}

// Restarted, the gate's first cycle packs the three card records into one card batch and uploads it.
TEST_F(MainRoadTest, RestartPacksTheCardRecordsIntoOneBatchOnTheServer) {
    TwoPassengersTwoRefusedCardsAndACode();
    if (HasFatalFailure()) return;
    Stop();
    // The batch is named by the day it is made on: the day before the start or, past midnight, the next.
    const std::string strDayBefore = TodayUtc();
    StartGate();
    if (HasFatalFailure()) return;
    const auto sentName = [&](const std::string& strDay) {
        const std::string name = "TRX0301.01." + strDay + ".501";
        return fs::exists(root.Afc("Data/tran_data/sended/" + name)) ? name : std::string();
    };
    std::string name;
    ASSERT_TRUE(WaitUntil(
        [&] { return !(name = sentName(strDayBefore)).empty() || !(name = sentName(TodayUtc())).empty(); },
        kEventWaitMs))
        << Log().substr(Log().size() > 4000 ? Log().size() - 4000 : 0);
    const std::string sent = ReadWholeFile(root.Afc("Data/tran_data/sended/" + name));
    e2e::Batch b;
    std::string why;
    ASSERT_TRUE(e2e::ReadBatch(sent, &b, &why)) << why;
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(b.station, "0301");
    EXPECT_EQ(b.serial, 501);
    EXPECT_EQ(ReadWholeFile(FtpRoot() + "/transaction/" + name), sent);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(fs::is_empty(root.Afc("Data/tran_data/send")));
    for (const auto& e : fs::directory_iterator(root.Afc("Data/tran_data/sended")))
        EXPECT_EQ(e.path().filename().string().rfind("TRX0301.01.", 0), 0u) << "no QR batch: " << e.path();
}

// Faults of the links amid a burst: answers with a wrong check sum or with garbage in front, a reader
// fault on the entry side, the door unit silent for 10 s. Every card is handled at most once and every
// card whose door opened has its record exactly once.
TEST_F(MainRoadFixture, LinkFaultsAmidABurstLoseAndDoubleNoRecord) {
    StartGate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    std::vector<CardRun> cards;
    for (int i = 0; i < 12; ++i) {
        if (i == 2) Reader("badcrc");
        if (i == 4) Reader("garbage 7");
        if (i == 6) Reader("fault entry 70");
        const size_t uiPollFailures = i == 8 ? CountInLog("SendPolling Faild") : 0;
        if (i == 8) Door("silent on");
        cards.push_back(PresentCard(i, i % 2 == 0 ? kEntry : kExit, 10000));
        if (i == 8) {
            // The door unit stays silent (about 10 s) until the gate has seen its link fail twice.
            EXPECT_TRUE(
                WaitUntil([&] { return CountInLog("SendPolling Faild") >= uiPollFailures + 2; }, kEventWaitMs));
            Door("silent off");
        }
    }
    ExpectEachOpenedCardOnce(cards);
}

// Power cuts: fifty cards, alternating sides, each with its passage; SIGKILL amid the burst twice and
// once during the first packing cycle after a restart; then a clean restart. Every card whose door
// opened has its record exactly once across tran_data, send/ and sended/; every sent batch is on the
// server byte for byte and verifies.
TEST_F(MainRoadFixture, KilledThreeTimesEveryOpenedCardKeepsItsRecordOnce) {
    StartGate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    std::vector<CardRun> cards;
    for (int i = 0; i < 50; ++i) {
        const Side side = i % 2 == 0 ? kEntry : kExit;
        if (i != 17 && i != 34) {
            cards.push_back(PresentCard(i, side, 10000));
            continue;
        }
        // Killed amid this card's transaction: once readerd has answered with it.
        CardRun run;
        run.iCard = i;
        run.side = side;
        const std::vector<uint8_t> rec = CardRecord(side, i);
        run.record.assign(rec.begin(), rec.end());
        const int iBefore = OpeningFrames(side);
        const size_t uiStamps = ReadWholeFile(ReaderStampFile()).size();
        Reader(std::string("card ") + (side == kEntry ? "entry " : "exit ") + CardCommandHex(rec));
        WaitUntil([&] { return ReadWholeFile(ReaderStampFile()).size() > uiStamps; }, kEventWaitMs);
        Kill();
        Reader("remove");
        StartGate();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
        // An opening the killed gate wrote may still wait in the pty when it dies. doord reads the pty in
        // order, and the new gate arms its readers only after its start-up has had the door unit's
        // answers: by now every frame of the killed gate has been stamped.
        run.bOpened = OpeningFrames(side) > iBefore;
        cards.push_back(run);
        if (run.bOpened) Door(std::string("pass ") + (side == kEntry ? "entry" : "exit") + " dwell=200");
    }
    // Restarted, and killed during its first packing cycle: once its log shows a batch made (before its
    // temp files are removed and it is uploaded). Then a clean start.
    Stop();
    const size_t uiMadeBefore = CountInLog("] made: ");
    StartGate();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitUntil([&] { return CountInLog("] made: ") > uiMadeBefore; }, kEventWaitMs));
    Kill();
    StartGate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().empty() && Batches("send").empty(); }, kEventWaitMs))
        << TempFiles().size() << " temp files, " << Batches("send").size() << " batches in send/";
    ExpectEachOpenedCardOnce(cards);
}
