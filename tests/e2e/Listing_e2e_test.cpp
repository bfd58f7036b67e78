// The packer against folders that cannot be listed, driven from outside: the binary with its neighbours
// (MainRoadFixture) and a preloaded library that fails or thins the listing of sended/ (ListFault.cpp).
// The day's first batch is uploaded; then starts whose packing cycle finds sended/ unopenable
// (descriptors used up), its listing ending on a read error, or missing the batch. A card the reader
// has debited ends in exactly one record of exactly one batch on the server, no batch is replaced, and a
// cycle whose record waits does not count it packed.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "MainRoadFixture.h"
#include "PlatformTesting.h"

namespace {

using platform::testing::WaitUntil;

const int kRealMs = static_cast<int>(platform::testing::kEventWaitMs);
const char kPackCycleLine[] = "Pack tmp UD File, file count [";

struct ListingTest : MainRoadFixture {
    std::vector<std::pair<std::string, std::string>> FaultEnv() {
        return {{"LD_PRELOAD", LIST_FAULT_LIBRARY}, {"E2E_LIST_FAULT", root.Path() + "/list-fault"}};
    }
    std::string Tail() {
        const std::string log = Log();
        return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    }
    // The count of the last packing cycle's line.
    std::string LastPackCount() {
        const std::string log = Log();
        const size_t at = log.rfind(kPackCycleLine);
        if (at == std::string::npos) return "";
        const size_t from = at + sizeof kPackCycleLine - 1;
        return log.substr(from, log.find(']', from) - from);
    }
    // One start with the fault in force until its packing cycle has run.
    void StartForOneCycle() {
        const size_t nCycles = CountInLog(kPackCycleLine);
        StartGate(FaultEnv());
        ASSERT_TRUE(WaitUntil([&] { return CountInLog(kPackCycleLine) > nCycles; }, kRealMs)) << Tail();
        Stop();
    }
};

TEST_F(ListingTest, ASentFolderThatCannotBeListedNeverLosesNorDoublesTheCyclesRecord) {
    StartGate(FaultEnv());
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(WaitUntil([&] { return PackingCycles() > 0; }, kRealMs)) << Tail();  // the record waits
    std::vector<CardRun> cards;
    cards.push_back(PresentCard(41, kEntry, kRealMs));
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 1; }, kRealMs)) << Tail();
    Stop();

    // The day's first batch made and uploaded; a second card's record waits in its temp file.
    StartGate(FaultEnv());
    ASSERT_TRUE(WaitUntil([&] { return Batches("sended").size() == 1 && Batches("send").empty(); }, kRealMs))
        << Tail();
    const std::vector<std::string> firstBatch = Batches("sended");
    const std::string firstBytes = ReadWholeFile(firstBatch[0]);
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    cards.push_back(PresentCard(42, kExit, kRealMs));
    ASSERT_TRUE(WaitUntil([&] { return TempFiles().size() == 1; }, kRealMs)) << Tail();
    Stop();
    const std::vector<std::string> waiting = TempFiles();

    const std::string sended = root.Afc("Data/tran_data/sended");
    struct Case {
        const char* pszFault;
        std::string strLogged;
    };
    const Case cases[] = {
        {"opendir /tran_data/sended 24", "Open Dir Error(" + sended + "), errno 24."},
        {"readdir /tran_data/sended 5", "Open Dir Error(" + sended + "), errno 5."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszFault);
        root.WriteFile("/list-fault", c.pszFault);
        const size_t nLogged = CountInLog(c.strLogged);
        ASSERT_NO_FATAL_FAILURE(StartForOneCycle());
        EXPECT_GT(CountInLog(c.strLogged), nLogged) << Tail();
        EXPECT_EQ(TempFiles(), waiting) << Tail();
        EXPECT_EQ(Batches("sended"), firstBatch);
        EXPECT_EQ(ReadWholeFile(firstBatch[0]), firstBytes);
        EXPECT_TRUE(Batches("send").empty());
        EXPECT_EQ(LastPackCount(), "0") << "the waiting record is not reported packed";
        EXPECT_EQ(CountInLog("made already"), 0u) << Tail();
    }
    EXPECT_EQ(CountInLog("not told: 1 tmp UD file(s) wait for a later cycle."), 2u) << Tail();

    // sended/ lists again but misses the day's batch: its serial is passed over.
    root.WriteFile("/list-fault", "hide /tran_data/sended TRX");
    StartGate(FaultEnv());
    ASSERT_TRUE(WaitUntil([&] { return Batches("sended").size() == 2 && TempFiles().empty(); }, kRealMs))
        << Tail();
    Stop();
    EXPECT_EQ(ReadWholeFile(firstBatch[0]), firstBytes);
    EXPECT_EQ(LastPackCount(), "1");
    ExpectEachOpenedCardOnce(cards);
}

}  // namespace
