// The gate's reader service commands over TCP against the reader-service simulator, in-process.
#include "GsTpuGzAtomicFunction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "GsTpuGzGolden.h"
#include "GsTpuGzTestHarness.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "ReaderSim.h"
#include "SimFrame.h"

using Bytes = std::vector<unsigned char>;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// The simulator listens only on this address; each fixture asks it for the port it chose.
const char* kLoopback = "127.0.0.1";

// The seven initialisation bytes in field order; the first test expects exactly 01 23 04 04 56 01
// 00 as the data of the 0x0100 request.
ST_GS_TPU_GZ_INIT_PARAM InitParam() {
    ST_GS_TPU_GZ_INIT_PARAM p;
    p.szStationCode[0] = 0x01;
    p.szStationCode[1] = 0x23;
    p.ucDeviceType = 4;
    p.szDeviceCode[0] = 0x04;
    p.szDeviceCode[1] = 0x56;
    p.ucMainAntennaType = 1;
    p.ucSubAntennaType = 0;
    return p;
}

// Copies the simulator's uint8_t vectors into Bytes so that EXPECT_EQ compares values of the same
// type.
Bytes B(const std::vector<uint8_t>& v) { return Bytes(v.begin(), v.end()); }

// One transaction on a link; the outputs start as the unit clears them.
struct Txn {
    bool ok = false;
    RETINFO ret {};
    // Zero-filled and exactly TXN_DATA_SIZE long, so a refused answer can be shown to have copied
    // nothing (data[0] stays 0).
    std::vector<char> data = std::vector<char>(CGsTpuGzAtomicFunction::TXN_DATA_SIZE, 0);
    int len = 0;
    bool form = false;
    // Only the first len bytes count; with status only, len is 0 and the record is empty.
    Bytes Record() const { return Bytes(data.begin(), data.begin() + len); }
};

// Every transaction in these tests goes with control byte 0x01; the outputs are kept even when the
// call fails, so tests can check they were left alone.
Txn Transact(CGsTpuGzAtomicFunction& link, EM_GS_TPU_GZ_CMD_TYPE cmd) {
    Txn t;
    t.ok = link.ExecGateTransaction(cmd, 0x01, &t.ret, t.data.data(), &t.len, &t.form);
    return t;
}

// Each test gets its own simulator and a link already connected to it, so request lists and
// sequence numbers start empty.
class ReaderLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(0));
        sim.Command("hold 0");
        ASSERT_TRUE(link.Connect(kLoopback, sim.Port()));
    }
    readerd::ReaderSim sim;
    // Declared after sim, so it is destroyed first and its receive thread stops while the
    // simulator still exists.
    CGsTpuGzAtomicFunction link {"GsTpuChShAtomic"};
};

}  // namespace

TEST_F(ReaderLinkTest, InitialisationVersionAisleAndTransactionsCarryTheSimulatorsRecords) {
    RETINFO ret {};
    READSTATUS status;
    memset(&status, 0, sizeof status);
    ASSERT_TRUE(link.InitializeRW(0x01, InitParam(), &ret, &status));
    EXPECT_EQ(ret.wErrCode, 0);
    EXPECT_EQ(status.bReaderReadyStatus, 1);
    EXPECT_EQ(std::string(status.cNewSAMID, 16), "0000000000000003");
    // The braces copy the packed field into a plain int32_t before EXPECT_EQ takes it by
    // reference.
    EXPECT_EQ(int32_t{status.lNewSAMSVTBalance}, 300000);

    ASSERT_TRUE(link.SetAisleType(0x01, EM_AG_APPLICATION_TYPE_ALL, &ret));
    READERVERSION version;
    ASSERT_TRUE(link.GetReaderVersion(0x01, &ret, &version));
    EXPECT_EQ(std::string(version.verRfDev, 4), "RF02");

    // Requests are recorded in call order: initialisation, aisle type (ALL goes as the single byte
    // 3), version.
    const std::vector<readerd::Request> req = sim.Requests();
    ASSERT_EQ(req.size(), 3u);
    EXPECT_EQ(req[0].cmd, 0x0100);
    EXPECT_EQ(req[0].data, (std::vector<uint8_t>{0x01, 0x23, 0x04, 0x04, 0x56, 0x01, 0x00}));
    EXPECT_EQ(req[1].cmd, 0x0133);
    EXPECT_EQ(req[1].data, std::vector<uint8_t>{3});
    EXPECT_EQ(req[2].cmd, 0x0101);
    for (const auto& r : req) EXPECT_EQ(r.ctrl, 0x01) << "the control byte goes with every command";

    // The exit reader has its own connection; cards go to the side that polls for them.
    CGsTpuGzAtomicFunction exitLink("GsTpuChShAtomic");
    // A second connection to the same simulator; each preset card is answered only to the link
    // that polls for that direction.
    ASSERT_TRUE(exitLink.Connect(kLoopback, sim.Port()));
    sim.Command("card entry preset notice=3");
    sim.Command("card exit preset");
    Txn t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    ASSERT_TRUE(t.ok);
    EXPECT_TRUE(t.form);
    EXPECT_EQ(t.ret.bNoticeCode, 3);
    EXPECT_EQ(t.Record(), B(readerd::PresetEntryRecord()));
    t = Transact(exitLink, EM_GS_TPU_GZ_CMD_TYPE_AG_EXIT);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.Record(), B(readerd::PresetExitRecord()));

    // An error status can still carry a record: wErrCode 9 comes with the lock record and form
    // true.
    sim.Command("card entry preset status=9 lock");
    t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.ret.wErrCode, 9);
    EXPECT_TRUE(t.form);
    EXPECT_EQ(t.Record(), B(readerd::PresetLockRecord()));

    // With no preset left, the poll answers status 2, form false and length 0.
    t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.ret.wErrCode, 2) << "no card";
    EXPECT_FALSE(t.form);
    EXPECT_EQ(t.len, 0);
}

// FixedClock pins the date and time in the body, so the raw frames can match the golden bytes.
// Each request is the first on a fresh link, so its sequence number is the first one too.
TEST_F(ReaderLinkTest, RequestsMatchTheGoldenFramesUnderAFixedClock) {
    golden::FixedClock clock;
    CGsTpuGzAtomicFunction fresh("GsTpuChShAtomic");
    ASSERT_TRUE(fresh.Connect(kLoopback, sim.Port()));
    RETINFO ret {};
    READSTATUS status;
    ASSERT_TRUE(fresh.InitializeRW(0x01, InitParam(), &ret, &status));
    CGsTpuGzAtomicFunction fresh2("GsTpuChShAtomic");
    ASSERT_TRUE(fresh2.Connect(kLoopback, sim.Port()));
    ASSERT_TRUE(Transact(fresh2, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);
    const std::vector<readerd::Request> req = sim.Requests();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(B(req[0].raw), golden::kInitRequest);
    EXPECT_EQ(B(req[1].raw), golden::kEntryRequest);
    EXPECT_EQ(B(sim.LastAnswer()), golden::kNoCardAnswer);
}

// The simulator spoils one answer's check sum; the link sends the same frame again, with the same
// sequence number, and counts one check sum error.
TEST_F(ReaderLinkTest, BadCheckSumGivesAnIdenticalResend) {
    sim.Command("badcrc");
    sim.Command("card exit preset");
    const Txn t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_EXIT);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.Record(), B(readerd::PresetExitRecord())) << "the card answered the resend";
    const std::vector<readerd::Request> req = sim.Requests();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[1].raw, req[0].raw);
    EXPECT_EQ(link.GetCounters().ulChecksumErrors, 1u);
}

// 500 stray bytes before the frame are passed over by the receive states, and there is no resend:
// only one request arrives.
TEST_F(ReaderLinkTest, GarbageBeforeTheFrameIsSkipped) {
    sim.Command("garbage 500");
    sim.Command("card entry preset");
    const Txn t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.Record(), B(readerd::PresetEntryRecord()));
    EXPECT_EQ(sim.Requests().size(), 1u);
}

// The command's wait runs on the driven monotonic clock. 4900 ms in steps of 100 must leave it
// pending, and 200 more in steps of 50 must end it.
TEST_F(ReaderLinkTest, SilenceFailsTheCommandAfterFiveSecondsOfTheMonotonicClock) {
    platform::testing::DrivenClock clock;
    sim.Command("silence on");
    auto pending = std::async(std::launch::async, [&] { return Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY); });
    ASSERT_TRUE(WaitUntil([&] { return sim.Requests().size() == 1; }, kEventWaitMs));
    // A step of the wall clock (this process sets it) neither cuts nor stretches the wait.
    platform::SetWallClock(platform::WallSeconds() + 3600);
    // Each step waits for the threads at rest: the command's wait began before the first.
    clock.AdvanceInSteps(4900, 100);
    EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // Past the 5 s, the receive thread ends the command at its next look, with the clock standing.
    clock.AdvanceInSteps(200, 50);
    auto ready = [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    const bool bEnded = WaitUntil(ready, kEventWaitMs);
    // Pushes the driven clock far ahead so the async call finishes and the future's destructor
    // does not block the test.
    if (!bEnded) clock.Advance(120000);  // the command is not left waiting
    ASSERT_TRUE(bEnded) << "no failure within 5.1 s of the driven clock";
    const Txn t = pending.get();
    EXPECT_FALSE(t.ok);
    // A failed command writes nothing into RETINFO, so the zero it started with remains.
    EXPECT_EQ(t.ret.wErrCode, 0) << "RETINFO untouched";
    EXPECT_EQ(sim.Requests().size(), 1u) << "a time-out sends nothing again";
    EXPECT_EQ(link.GetCounters().ulTimeouts, 1u);
    EXPECT_FALSE(link.IsCommOK());

    sim.Command("silence off");
    EXPECT_TRUE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok) << "the next command works";
}

// The simulator closes the connection at the next command; the pending command fails and the
// socket ends up closed.
TEST_F(ReaderLinkTest, DroppedConnectionFailsThePendingCommandAndReconnectWorks) {
    sim.Command("drop");
    EXPECT_FALSE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);
    EXPECT_FALSE(link.IsSocketOpen());
    RETINFO ret {};
    EXPECT_FALSE(link.SetAisleType(0x01, EM_AG_APPLICATION_TYPE_ALL, &ret)) << "refused while no socket is open";

    // Connect() with no arguments opens a new socket to the last address and counts one reconnect.
    ASSERT_TRUE(link.Connect());
    EXPECT_TRUE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);
    EXPECT_EQ(link.GetCounters().ulReconnects, 1u);

    // A peer that closes while the gate is idle: the socket is closed; Connect() opens a new one.
    sim.Command("drop now");
    // The peer's close is seen with no command pending, so the wait needs no poll.
    ASSERT_TRUE(WaitUntil([&] { return !link.IsSocketOpen(); }, kEventWaitMs));
    EXPECT_FALSE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);
    ASSERT_TRUE(link.Connect());
    EXPECT_TRUE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);
}

// 257 commands: sequence numbers run 1 to 255 at index 254, then 0 at index 255 and 1 at index
// 256.
TEST_F(ReaderLinkTest, SequenceNumber255WrapsTo0) {
    RETINFO ret {};
    READERVERSION v;
    for (int i = 0; i < 257; ++i) ASSERT_TRUE(link.GetReaderVersion(0x01, &ret, &v)) << i;
    const std::vector<readerd::Request> req = sim.Requests();
    ASSERT_EQ(req.size(), 257u);
    EXPECT_EQ(req[0].seq, 1);
    EXPECT_EQ(req[254].seq, 255);
    EXPECT_EQ(req[255].seq, 0);
    EXPECT_EQ(req[256].seq, 1);
}

TEST_F(ReaderLinkTest, BadAnswersAreRefused) {
    using readerd::EncodeAnswer;
    // Lengths on the wire go low byte first: 200 gives C8 00.
    auto Le16 = [](size_t v) { return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; };
    auto Cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A transaction record whose announced length exceeds the frame that carries it.
    sim.Command("raw " + readerd::ToHex(EncodeAnswer(0, 0, 0x0134, 0, 0, Cat(Le16(200), std::vector<uint8_t>(100, 1)))));
    Txn t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.len, 0);
    EXPECT_EQ(t.data[0], 0) << "nothing copied";

    // A lock record announced beyond the frame.
    sim.Command("raw " + readerd::ToHex(EncodeAnswer(0, 0, 0x0134, 9, 0, Cat(Cat(Le16(0), Le16(81)), std::vector<uint8_t>(10, 1)))));
    EXPECT_FALSE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);

    // The echo of another command.
    sim.Command("raw " + readerd::ToHex(EncodeAnswer(0, 0, 0x0135, 2, 0, {})));
    EXPECT_FALSE(Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY).ok);

    // An initialisation answer that announces records but carries only part of them.
    sim.Command("raw " + readerd::ToHex(EncodeAnswer(0, 0, 0x0100, 0, 0, std::vector<uint8_t>(20, 1))));
    // Sentinel values: after the refusal both records must still hold them.
    RETINFO ret {0x1234, 0, {0, 0}};
    READSTATUS status;
    memset(&status, 0x5A, sizeof status);
    EXPECT_FALSE(link.InitializeRW(0x01, InitParam(), &ret, &status));
    EXPECT_EQ(ret.wErrCode, 0x1234);
    EXPECT_EQ(status.bReaderReadyStatus, 0x5A);

    // An answer announcing more than 4096 bytes is refused and the request sent again.
    sim.ClearRequests();
    // By the layout above, L is 0x7FFF, far over 4096. The receive side drops the frame and
    // resends, and the simulator's ordinary no-card answer (status 2) completes the command, with
    // two requests in all.
    sim.Command("raw BB 00 00 01 34 FF 7F 00 00 00 00 00");
    t = Transact(link, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.ret.wErrCode, 2);
    EXPECT_EQ(sim.Requests().size(), 2u);

    // Status-only initialisation and version answers are whole answers: the records come back zeroed.
    sim.Command("initshort on");
    sim.Command("initstatus 0x31");
    EXPECT_TRUE(link.InitializeRW(0x01, InitParam(), &ret, &status));
    EXPECT_EQ(ret.wErrCode, 0x31);
    EXPECT_EQ(status.bReaderReadyStatus, 0);
}

// Two threads on one link, 1000 commands each. The call lock keeps each answer with its own
// command, so all 2000 succeed.
TEST_F(ReaderLinkTest, ThreadsSharingALinkEachGetTheirOwnAnswers) {
    auto versions = std::async(std::launch::async, [&] {
        int ok = 0;
        RETINFO ret {};
        READERVERSION v;
        for (int i = 0; i < 1000; ++i) ok += link.GetReaderVersion(0x01, &ret, &v) ? 1 : 0;
        return ok;
    });
    int aisles = 0;
    RETINFO ret {};
    for (int i = 0; i < 1000; ++i) aisles += link.SetAisleType(0x01, EM_AG_APPLICATION_TYPE_ALL, &ret) ? 1 : 0;
    EXPECT_EQ(aisles, 1000);
    EXPECT_EQ(versions.get(), 1000);
}

// INIT_RW is neither entry nor exit, so the call fails before anything is framed or sent.
TEST_F(ReaderLinkTest, WrongTransactionTypeIsNotSent) {
    RETINFO ret {};
    char data[16];
    int len = 0;
    bool form = false;
    EXPECT_FALSE(link.ExecGateTransaction(EM_GS_TPU_GZ_CMD_TYPE_INIT_RW, 0x01, &ret, data, &len, &form));
    EXPECT_TRUE(sim.Requests().empty());
}

// With no socket, a command fails at once: no command state is entered and the sequence number
// stays 0.
TEST(ReaderLinkNoSocketTest, CommandsAreRefusedAtOnce) {
    CGsTpuGzAtomicFunction link("GsTpuChShAtomic");
    RETINFO ret {};
    READERVERSION v;
    EXPECT_FALSE(link.GetReaderVersion(0x01, &ret, &v));
    EXPECT_EQ(link.GetCurrentCmdState(), EM_NONE_CMD_STATE);
    EXPECT_EQ(link.GetCurrentSeq(), 0) << "nothing was framed";
    const platform::testing::ClosedPort closed;
    EXPECT_FALSE(link.Connect(kLoopback, closed.Port()));
    EXPECT_FALSE(link.IsSocketOpen());
}

// SyncSendCommand used directly leaves the version answer in the list. The next send must drop it,
// so the only answer taken is the 0x33 echo, and a second take finds nothing.
TEST_F(ReaderLinkTest, StaleAnswerIsClearedBeforeTheNextCommand) {
    unsigned char body[10240];
    int len = 0;
    ASSERT_EQ(link.SetPack(EM_GS_TPU_GZ_CMD_TYPE_GET_VERSION, 0, nullptr, 0, body, &len), 0);
    ASSERT_TRUE(link.SyncSendCommand(body, len, 10000));  // answer left in the list
    char aisle = 3;
    ASSERT_EQ(link.SetPack(EM_GS_TPU_GZ_CMD_TYPE_SET_SPECIAL_WAY, 0, &aisle, 1, body, &len), 0);
    ASSERT_TRUE(link.SyncSendCommand(body, len, 10000));
    int alen = 0;
    const unsigned char* answer = link.GetSyncMsgData(&alen);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer[1], 0x33);
    EXPECT_EQ(link.GetSyncMsgData(&alen), nullptr);
}

// ---- frame log ---------------------------------------------------------------------------------

namespace {

// Exposes the log type and LogCommData so the frame log can be driven without a link.
class LogTypeHarness : public CGsTpuGzTestHarness {
public:
    void SetLogType(int t) { m_iLogType = t; }
    using CRs232DeviceBase::LogCommData;
};

// Keeps only the text after the last '@', so the log line prefix does not enter the comparison.
std::vector<std::string> LogLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.rfind('@');
        out.push_back(at == std::string::npos ? line : line.substr(at + 1));
    }
    return out;
}

}  // namespace

// An exchange identical to the one before is counted, not written. The count appears as one line
// once a different answer arrives, ahead of that answer.
TEST(FrameLogTest, RepeatedExchangesAreCountedNotLogged) {
    platform::testing::TempRoot root;
    const std::string file = root.Afc("Log/framelog.log");
    CLogOper log;
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "FrameLogTest", file.c_str(), 10485760, 10,
                                     "DEBUG"));
    LogTypeHarness h;
    h.SetLogger(&log);
    h.SetLogType(1);  // body or answer in hexadecimal
    const Bytes poll = {0x01, 0x34}, nocard = {0x02, 0x00}, card = {0x00, 0x00, 0x01};
    auto S = [&](const Bytes& b) { h.LogCommData('S', b.data(), 2, b.data(), static_cast<int>(b.size())); };
    auto R = [&](const Bytes& b) { h.LogCommData('R', b.data(), 2, b.data(), static_cast<int>(b.size())); };
    S(poll);
    R(nocard);
    S(poll);    // same exchange: logged, no repeats pending yet
    R(nocard);  // repeat 1
    S(poll);    // same, not logged while repeats are pending
    R(nocard);  // repeat 2
    S(poll);
    R(card);    // new answer: the count is logged first
    const std::vector<std::string> lines = LogLines(file);
    const std::vector<std::string> want = {" S: 01 34 ", " R: 02 00 ", " S: 01 34 ", "Same communication text 2 times. ",
                                           " R: 00 00 01 "};
    // Compares only the last five lines; min keeps the start in range if the file holds fewer.
    std::vector<std::string> tail(lines.end() - std::min(lines.size(), want.size()), lines.end());
    EXPECT_EQ(tail, want);
}
