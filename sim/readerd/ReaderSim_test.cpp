/*
 * Tests for the reader simulator and its frame codec, driving it over real loopback sockets.
 * RequestFrame builds request frames byte by byte, Client writes them and reads back up to one
 * whole answer frame, and Decode takes that answer apart so each test can check its status,
 * notice, records and check sum. The ReaderSimServeTest fixture starts a simulator on an ephemeral
 * port per test. Each test changes the simulator's behaviour with Command before it sends the
 * request meant to see that change.
 */
#include "ReaderSim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PlatformTesting.h"
#include "SimFrame.h"

using readerd::ReaderSim;
using Bytes = std::vector<uint8_t>;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// Layout: 0xAA, a zero byte, seq, the command high byte first, a zero byte, ctrl, seven bytes that
// RequestReader returns as dateTime, the data length low byte first, the data, then the check sum
// low byte first. An empty request is 18 bytes.
Bytes RequestFrame(uint8_t seq, uint16_t cmd, uint8_t ctrl, const Bytes& data) {
    Bytes f = {0xAA, 0x00, seq, static_cast<uint8_t>(cmd >> 8), static_cast<uint8_t>(cmd), 0x00, ctrl,
               0x20, 0x24, 0x05, 0x20, 0x08, 0x30, 0x15,
               static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    f.insert(f.end(), data.begin(), data.end());
    // The check sum covers every byte before it, the 0xAA included.
    const uint16_t crc = readerd::Crc16Xmodem(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// A raw client of the simulator: writes frames, reads bytes up to a complete answer frame.
class Client {
public:
    explicit Client(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        m_ok = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(m_fd); }
    bool ok() const { return m_ok; }
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE. A
    // failing ASSERT_EQ here ends only Send, not the calling test.
    void Send(const Bytes& b) { ASSERT_EQ(send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
    // Everything received up to the end of the first answer frame; empty when the peer is silent
    // for the given real time, and closed() tells whether it hung up.
    Bytes ReadAnswer(int quietMs = 2000) {
        Bytes got;
        for (;;) {
            // The frame is found by the first 0xBB, so anything before it is kept in the result
            // for Decode to count as leading bytes.
            const size_t start = FindStart(got);
            // Bytes 5 and 6 after the start hold the length L, low byte first, and the frame ends
            // 9 bytes past L. For example, L = 5 needs start + 14 bytes, the size of the raw
            // answer in FaultsAndDisturbances.
            if (start != std::string::npos && got.size() >= start + 7) {
                const size_t L = got[start + 5] | (got[start + 6] << 8);
                if (got.size() >= start + L + 9) return got;
            }
            pollfd p {m_fd, POLLIN, 0};
            // A timeout or a poll error both return what has arrived so far, which is empty when
            // the simulator stays silent.
            if (poll(&p, 1, quietMs) <= 0) return got;
            uint8_t buf[8192];
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            // Zero or a negative count means the peer hung up or the read failed; either one is
            // reported through closed().
            if (n <= 0) {
                m_closed = true;
                return got;
            }
            got.insert(got.end(), buf, buf + n);
        }
    }
    bool closed() const { return m_closed; }

private:
    static size_t FindStart(const Bytes& b) {
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i] == 0xBB) return i;
        return std::string::npos;
    }
    int m_fd = -1;
    bool m_ok = false;
    bool m_closed = false;
};

// The answer frame at the end of what was received: its status code and records.
struct Answer {
    bool valid = false;
    uint16_t cmd = 0;
    uint8_t seq = 0;  // the simulator echoes the request's sequence number in byte 2
    uint16_t err = 0;
    uint8_t notice = 0;
    Bytes records;
    size_t leading = 0;  // bytes before the 0xBB
};

// Reads the answer frame at the first 0xBB: seq at offset 2, the command high byte first at 3, L
// at 5, the status low byte first at 7, the notice at 9, records from 12 up to 7 + L, then the
// check sum. Bytes 10 and 11 are skipped.
Answer Decode(const Bytes& got) {
    Answer a;
    size_t s = 0;
    while (s < got.size() && got[s] != 0xBB) ++s;
    // 14 bytes is the smallest frame that has a status, a notice and a check sum. A shorter input
    // returns valid false with every field at zero.
    if (got.size() < s + 14) return a;
    const size_t L = got[s + 5] | (got[s + 6] << 8);
    if (got.size() < s + L + 9) return a;
    const uint16_t crc = readerd::Crc16Xmodem(&got[s], L + 7);
    // Only the check sum decides valid, so a frame with a wrong check sum still has its other
    // fields filled in.
    a.valid = got[s + L + 7] == (crc & 0xFF) && got[s + L + 8] == (crc >> 8);
    a.cmd = static_cast<uint16_t>(got[s + 3] << 8 | got[s + 4]);
    a.seq = got[s + 2];
    a.err = static_cast<uint16_t>(got[s + 7] | got[s + 8] << 8);
    a.notice = got[s + 9];
    a.records.assign(got.begin() + static_cast<long>(s + 12), got.begin() + static_cast<long>(s + L + 7));
    a.leading = s;
    return a;
}

// A little-endian length prefix, as the simulator puts in front of a card record.
Bytes Le16(size_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(SimFrameTest, CrcCheckValues) {
    const std::string check = "123456789";
    // 0x31C3 is the published check value of CRC-16/XMODEM for "123456789". An empty input gives
    // the initial value 0.
    EXPECT_EQ(readerd::Crc16Xmodem(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
    EXPECT_EQ(readerd::Crc16Xmodem(nullptr, 0), 0x0000);
}

TEST(SimFrameTest, RequestReaderFindsFramesInNoisyStreams) {
    const Bytes a = RequestFrame(1, 0x0134, 0, {});
    const Bytes b = RequestFrame(2, 0x0100, 1, {1, 2, 3, 4, 5, 6, 7});
    Bytes badCrc = a;
    badCrc.back() ^= 1;
    Bytes tooLong = {0xAA, 0x00, 9, 0x01, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x10};  // n = 4097
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<uint8_t> seqs;
        uint64_t bad;
    } cases[] = {
        {"two clean frames", Cat(a, b), {1, 2}, 0},
        {"noise before", Cat({0x00, 0xAA, 0x13, 0xFF}, a), {1}, 0},
        {"bad check sum then good", Cat(badCrc, b), {2}, 1},
        {"length beyond 4096", Cat(tooLong, b), {2}, 1},
    };
    for (const Case& c : cases) {
        // Each stream is fed whole and then one byte at a time, so frames split at any byte must
        // give the same sequence numbers and bad-frame counts.
        for (size_t chunk : {c.stream.size(), size_t{1}}) {
            readerd::RequestReader in;
            std::vector<uint8_t> seqs;
            readerd::Request r;
            for (size_t i = 0; i < c.stream.size(); i += chunk) {
                in.Feed(&c.stream[i], std::min(chunk, c.stream.size() - i));
                while (in.Next(&r)) seqs.push_back(r.seq);
            }
            EXPECT_EQ(seqs, c.seqs) << c.name << " chunk " << chunk;
            EXPECT_EQ(in.BadFrames(), c.bad) << c.name << " chunk " << chunk;
        }
    }
}

TEST(SimFrameTest, RequestFieldsAreTakenApart) {
    readerd::RequestReader in;
    const Bytes f = RequestFrame(0x7F, 0x0133, 0x05, {0x03});
    in.Feed(f.data(), f.size());
    readerd::Request r;
    ASSERT_TRUE(in.Next(&r));
    EXPECT_EQ(r.seq, 0x7F);
    EXPECT_EQ(r.cmd, 0x0133);
    EXPECT_EQ(r.ctrl, 0x05);
    EXPECT_EQ(r.data, Bytes{0x03});
    EXPECT_EQ(r.dateTime[0], 0x20);
    EXPECT_EQ(r.dateTime[6], 0x15);
    EXPECT_EQ(r.raw, f);
}

TEST(SimFrameTest, PresetRecordSizesAndKinds) {
    EXPECT_EQ(readerd::PresetReadStatus().size(), 117u);
    EXPECT_EQ(readerd::PresetVersion().size(), 45u);
    const Bytes entry = readerd::PresetEntryRecord();
    const Bytes exit = readerd::PresetExitRecord();
    ASSERT_EQ(entry.size(), 168u);
    ASSERT_EQ(exit.size(), 212u);
    EXPECT_EQ(readerd::PresetLockRecord().size(), 81u);
    // The preset records begin with ASCII text: "53" on the entry record, "54" on the exit record.
    EXPECT_EQ(std::string(entry.begin(), entry.begin() + 2), "53");
    EXPECT_EQ(std::string(exit.begin(), exit.begin() + 2), "54");
}

TEST(ReaderSimTest, ControlCommandsRefuseBadInput) {
    ReaderSim sim;
    // Runs without Start, since Command only changes the behaviour settings. Among the refused
    // lines are values out of range for their field (notice 300, fault 70000), an odd-length hex
    // string and an unknown keyword.
    const char* bad[] = {"", "card", "card side preset", "card entry zz1", "card entry none status=x",
                         "card exit none notice=300", "fault entry", "fault left 70", "fault any 70000",
                         "hold x", "lag -1", "badcrc -1", "garbage 5000", "silence maybe", "raw", "raw 0", "stay",
                         "initstatus", "initshort yes", "bogus"};
    for (const char* line : bad) EXPECT_EQ(sim.Command(line).compare(0, 3, "ERR"), 0) << line;
    const char* good[] = {"card entry preset", "card exit 0102 status=0x23 notice=7", "card entry none lock",
                          "fault any 70", "hold 0", "lag 0", "badcrc 2", "garbage 3", "silence on", "silence off",
                          "raw BB 00", "stay on", "remove", "initstatus 1", "initshort off", "stats", "drop now"};
    for (const char* line : good) EXPECT_EQ(sim.Command(line).compare(0, 2, "OK"), 0) << line;
}

class ReaderSimServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(0));
        // Without a hold, a poll with no card is answered "no card" at once, so the tests do not
        // wait out the default 50 ms.
        sim.Command("hold 0");
    }
    ReaderSim sim;
};

TEST_F(ReaderSimServeTest, AnswersInitialisationVersionAndAisleType) {
    Client c(sim.Port());
    ASSERT_TRUE(c.ok());
    c.Send(RequestFrame(1, 0x0100, 0, {1, 2, 4, 3, 4, 1, 0}));
    Answer a = Decode(c.ReadAnswer());
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.cmd, 0x0100);
    // An initialisation answer has two bytes in front of the preset read-status record.
    EXPECT_EQ(a.records, Cat({0, 0}, readerd::PresetReadStatus()));

    c.Send(RequestFrame(2, 0x0101, 0, {}));
    a = Decode(c.ReadAnswer());
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.records, Cat({0, 0}, readerd::PresetVersion()));

    sim.Command("aislestatus 0x21");
    c.Send(RequestFrame(3, 0x0133, 0, {3}));
    a = Decode(c.ReadAnswer());
    ASSERT_TRUE(a.valid);
    // The aisle-type answer carries only the status that aislestatus set, and no records.
    EXPECT_EQ(a.err, 0x21);
    EXPECT_TRUE(a.records.empty());
    EXPECT_EQ(sim.Requests().size(), 3u);
    EXPECT_EQ(sim.Requests()[2].data, Bytes{3});
}

TEST_F(ReaderSimServeTest, CardsGoToTheSideThatPollsForThem) {
    Client entry(sim.Port()), exit(sim.Port());
    // Entry and exit are told apart only by the command they poll with, 0x0134 or 0x0135, not by
    // which connection sends it.
    sim.Command("card exit preset status=0 notice=4");
    entry.Send(RequestFrame(1, 0x0134, 0, {}));
    Answer a = Decode(entry.ReadAnswer());
    EXPECT_EQ(a.err, 2) << "no card on the entry side";
    exit.Send(RequestFrame(1, 0x0135, 0, {}));
    a = Decode(exit.ReadAnswer());
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.err, 0);
    EXPECT_EQ(a.notice, 4);
    // A card answer is the record's length, low byte first, followed by the record: 212 bytes for
    // the preset exit record.
    EXPECT_EQ(a.records, Cat(Le16(212), readerd::PresetExitRecord()));
    exit.Send(RequestFrame(2, 0x0135, 0, {}));
    EXPECT_EQ(Decode(exit.ReadAnswer()).err, 2) << "the card was taken";

    sim.Command("card entry preset lock");
    entry.Send(RequestFrame(2, 0x0134, 0, {}));
    a = Decode(entry.ReadAnswer());
    // A lock record goes behind a second length: the first length is zero and the second one is
    // 81.
    EXPECT_EQ(a.records, Cat(Cat({0, 0}, Le16(81)), readerd::PresetLockRecord()));
}

TEST_F(ReaderSimServeTest, CardThatStaysIsAnsweredOnEveryPoll) {
    Client c(sim.Port());
    sim.Command("stay on");
    sim.Command("card entry 0A0B0C status=35");
    for (uint8_t seq = 1; seq <= 3; ++seq) {
        c.Send(RequestFrame(seq, 0x0134, 0, {}));
        const Answer a = Decode(c.ReadAnswer());
        EXPECT_EQ(a.err, 35);
        // A hex record of three bytes gets the prefix 3, 0. Decimal 35 in the command comes back
        // as status 35.
        EXPECT_EQ(a.records, (Bytes{3, 0, 0x0A, 0x0B, 0x0C}));
    }
    sim.Command("remove");
    c.Send(RequestFrame(4, 0x0134, 0, {}));
    EXPECT_EQ(Decode(c.ReadAnswer()).err, 2);
}

TEST_F(ReaderSimServeTest, FaultsAndDisturbances) {
    Client c(sim.Port());
    sim.Command("fault entry 70");
    c.Send(RequestFrame(1, 0x0134, 0, {}));
    EXPECT_EQ(Decode(c.ReadAnswer()).err, 70);

    sim.Command("badcrc");
    c.Send(RequestFrame(2, 0x0134, 0, {}));
    EXPECT_FALSE(Decode(c.ReadAnswer()).valid);

    sim.Command("garbage 300");
    c.Send(RequestFrame(3, 0x0134, 0, {}));
    const Bytes got = c.ReadAnswer();
    const Answer a = Decode(got);
    EXPECT_TRUE(a.valid);
    // Decode counts everything before the first 0xBB as leading. The count equals 300 only because
    // no garbage byte is 0xBB.
    EXPECT_EQ(a.leading, 300u) << "no garbage byte is 0xBB";

    // ReadAnswer stops at exactly these 14 bytes, because L is 5.
    const Bytes raw = {0xBB, 0x01, 0x02, 0x01, 0x99, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34};
    sim.Command("raw " + readerd::ToHex(raw));
    c.Send(RequestFrame(4, 0x0134, 0, {}));
    EXPECT_EQ(c.ReadAnswer(), raw);

    sim.Command("silence");
    c.Send(RequestFrame(5, 0x0134, 0, {}));
    c.Send(RequestFrame(6, 0x0134, 0, {}));
    const Answer after = Decode(c.ReadAnswer());
    EXPECT_TRUE(after.valid);
    // Requests 5 and 6 are both sent before anything is read. Getting seq 6 with nothing in front
    // of it shows that request 5 got no answer at all.
    EXPECT_EQ(after.seq, 6) << "the first request went unanswered";
    EXPECT_EQ(after.leading, 0u);

    sim.Command("drop");
    c.Send(RequestFrame(7, 0x0134, 0, {}));
    EXPECT_TRUE(c.ReadAnswer().empty());
    EXPECT_TRUE(c.closed());
    // The dropped request is still recorded, so all seven requests are counted.
    EXPECT_EQ(sim.Requests().size(), 7u);
}

TEST_F(ReaderSimServeTest, HeldPollIsAnsweredAtOnceWhenACardComes) {
    sim.Command("hold 60000");
    Client c(sim.Port());
    c.Send(RequestFrame(1, 0x0134, 0, {}));
    // Once the poll has arrived it is held: without the hold it would have been answered "no card".
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return !sim.Requests().empty(); }, kEventWaitMs));
    sim.Command("card entry none status=0x23");
    EXPECT_EQ(Decode(c.ReadAnswer()).err, 0x23);
}

// A lagging card answer: the card is taken and counted at once (the reader has charged it), its answer
// goes out when the lag, counted from the take, is over.
TEST_F(ReaderSimServeTest, LaggingCardIsCountedAtOnceAndAnsweredWhenTheLagIsOver) {
    sim.Command("lag 600000");
    sim.Command("card entry preset");
    Client c(sim.Port());
    c.Send(RequestFrame(1, 0x0134, 0, {}));
    // The card is counted as soon as it is taken, while its answer waits out the lag.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return sim.Command("stats").find(" cards=1 ") != std::string::npos; },
                                             kEventWaitMs));
    EXPECT_EQ(sim.Command("stats").find(" answers=1 "), std::string::npos) << "answered before the lag";
    // Setting the lag to 0 lets the waiting answer go out, so ReadAnswer receives it within its
    // quiet time.
    sim.Command("lag 0");
    const Answer a = Decode(c.ReadAnswer());
    ASSERT_TRUE(a.valid);
    EXPECT_EQ(a.records, Cat(Le16(readerd::PresetEntryRecord().size()), readerd::PresetEntryRecord()));
}

// The observations the end-to-end tests read from outside: transaction polls by side, the commands
// each connection polled with, and a stamp once a card answer (and only a card answer, and not its
// resend) has gone out.
TEST(ReaderSimTest, CountsPollsByConnectionAndStampsEachCardAnswerOnce) {
    ReaderSim sim;
    std::vector<std::pair<ReaderSim::Side, uint64_t>> stamps;
    std::mutex m;
    // The stamp runs on a connection's thread, so the vector is shared across threads and guarded
    // by m.
    sim.SetCardAnswerStamp([&](ReaderSim::Side side, uint64_t ns) {
        std::lock_guard<std::mutex> lock(m);
        stamps.emplace_back(side, ns);
    });
    ASSERT_TRUE(sim.Start(0));
    ASSERT_EQ(sim.Command("hold 0"), "OK hold");
    Client entry(sim.Port()), exit(sim.Port());
    ASSERT_TRUE(entry.ok());
    ASSERT_TRUE(exit.ok());
    entry.Send(RequestFrame(1, 0x0134, 0, {}));
    EXPECT_EQ(Decode(entry.ReadAnswer()).err, 2);
    exit.Send(RequestFrame(1, 0x0135, 0, {}));
    EXPECT_EQ(Decode(exit.ReadAnswer()).err, 2);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(stamps.empty()) << "no card, no stamp";
    }

    // The stamp is taken after the answer is written, so it cannot be earlier than this reading of
    // the same monotonic clock.
    timespec before{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    ASSERT_EQ(sim.Command("card exit preset").rfind("OK", 0), 0u);
    const Bytes poll = RequestFrame(2, 0x0135, 0, {});
    exit.Send(poll);
    EXPECT_EQ(Decode(exit.ReadAnswer()).records.size(), 2u + 212u);
    // The bytes are identical, seq included, so the simulator replays the first answer. The card
    // is not taken again and no second stamp is made.
    exit.Send(poll);  // a resend gets the same answer, not a second card
    EXPECT_EQ(Decode(exit.ReadAnswer()).records.size(), 2u + 212u);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return !stamps.empty();
        },
        kEventWaitMs));
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_EQ(stamps[0].first, ReaderSim::EXIT);
        EXPECT_GE(stamps[0].second, static_cast<uint64_t>(before.tv_sec) * 1000000000u + before.tv_nsec);
    }
    // Resends are counted as polls: exit polled with seq 1, seq 2 and the resend of seq 2.
    EXPECT_EQ(sim.Command("polls"), "OK entry=1 exit=3");
    // The entry client connected first, so it got connection id 1.
    EXPECT_EQ(sim.Command("conns"), "OK 1=0134 2=0135");

    // An exit poll held while the entry side is served its card is no card answer of its own.
    ASSERT_EQ(sim.Command("hold 300"), "OK hold");
    exit.Send(RequestFrame(3, 0x0135, 0, {}));
    // A held poll is counted on arrival, which shows that it is waiting inside the hold before the
    // entry card is presented.
    ASSERT_TRUE(WaitUntil([&] { return sim.Command("polls") == "OK entry=1 exit=4"; }, kEventWaitMs));
    ASSERT_EQ(sim.Command("card entry preset").rfind("OK", 0), 0u);
    entry.Send(RequestFrame(2, 0x0134, 0, {}));
    EXPECT_EQ(Decode(entry.ReadAnswer()).records.size(), 2u + 168u);
    // The held exit poll ends after its 300 ms as "no card", with no card of its own.
    EXPECT_EQ(Decode(exit.ReadAnswer()).err, 2);
    // One more exit poll: its thread has passed the stamp step of the held one.
    ASSERT_EQ(sim.Command("hold 0"), "OK hold");
    // Requests on one connection are served in order, so this answer shows that the held poll's
    // thread has passed its stamp step. Two stamps in total then show that the held poll made
    // none.
    exit.Send(RequestFrame(4, 0x0135, 0, {}));
    EXPECT_EQ(Decode(exit.ReadAnswer()).err, 2);
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return stamps.size() >= 2;
        },
        kEventWaitMs));
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[1].first, ReaderSim::ENTRY);
    sim.Stop();
}
