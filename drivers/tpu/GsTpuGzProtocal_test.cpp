// The reader service protocol on bytes: frames, check sum, sequence numbers, the receive state
// machine and the answer decoders, without a socket (see GsTpuGzTestHarness.h).
#include "GsTpuGzProtocal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GsTpuGzAtomicFunction.h"
#include "GsTpuGzGolden.h"
#include "GsTpuGzTestHarness.h"
#include "SimFrame.h"

using Bytes = std::vector<unsigned char>;

namespace {

using golden::kEntryRequest;
using golden::kInitRequest;
using golden::kNoCardAnswer;

// An answer frame built by hand: 0xBB, two unused bytes, echo, L, then the given payload (RETINFO and
// records) and its check sum.
Bytes AnswerFrame(uint16_t cmd, const Bytes& payload) {
    // The echo is written high byte first and L low byte first, matching the protocol. The check
    // sum comes from the code under test, so these frames test the state machine and decoders,
    // while the CRC is checked on its own against the simulator and the golden frames.
    const int L = static_cast<int>(payload.size());
    Bytes f = {0xBB, 0x00, 0x00, static_cast<unsigned char>(cmd >> 8), static_cast<unsigned char>(cmd),
               static_cast<unsigned char>(L), static_cast<unsigned char>(L >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    const unsigned short crc = CGsTpuGzProtocal::Crc16(f.data(), static_cast<int>(f.size()));
    f.push_back(static_cast<unsigned char>(crc));
    f.push_back(static_cast<unsigned char>(crc >> 8));
    return f;
}

// Five RETINFO bytes: the error code low byte first, the notice byte, then two zeros. Status(2)
// gives {2, 0, 0, 0, 0}.
Bytes Status(uint16_t err, uint8_t notice = 0) {
    return {static_cast<unsigned char>(err), static_cast<unsigned char>(err >> 8), notice, 0, 0};
}

// Low byte first, as the protocol stores lengths: Le16(168) gives {0xA8, 0x00}.
Bytes Le16(size_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n bytes counting up from first and wrapping past 255: Seq(3, 254) gives {254, 255, 0}.
Bytes Seq(size_t n, unsigned char first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(first + i);
    return b;
}

// The body of a transaction request.
Bytes TxnBody(CGsTpuGzAtomicFunction& f, uint16_t cmd) {
    // The body is built by SetPack with control byte 0x01 and no data, so it holds just the 13
    // fixed bytes.
    unsigned char body[10240];
    int len = 0;
    EXPECT_EQ(f.SetPack(cmd, 0x01, nullptr, 0, body, &len), 0);
    return Bytes(body, body + len);
}

}  // namespace

// ---- check sum and framing ---------------------------------------------------------------------

TEST(GsTpuGzFrameTest, CrcCheckValues) {
    const std::string check = "123456789";
    // "123456789" is the usual check string for this CRC. A null pointer with length 0 gives 0,
    // because the loop guard never runs.
    EXPECT_EQ(CGsTpuGzProtocal::Crc16(reinterpret_cast<const unsigned char*>(check.data()), 9), 0x31C3);
    EXPECT_EQ(CGsTpuGzProtocal::Crc16(nullptr, 0), 0);
    // The simulator's independent routine agrees on arbitrary data.
    const Bytes data = Seq(300, 7);
    // Three hundred bytes take the table through many indexes; the simulator's routine is written
    // separately, so agreement is evidence of the algorithm rather than of shared code.
    EXPECT_EQ(CGsTpuGzProtocal::Crc16(data.data(), 300), readerd::Crc16Xmodem(data.data(), 300));
}

TEST(GsTpuGzFrameTest, GoldenRequestsAndAnswerOnBothSides) {
    // Fixes local time and the wall clock so that the date and time bytes of the body match the
    // golden frame; TZ is restored when the clock goes out of scope.
    golden::FixedClock clock;
    CGsTpuGzTestHarness h;
    const Bytes body = TxnBody(h, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    EXPECT_EQ(body.size(), 13u);
    unsigned char frame[64];
    int len = sizeof frame;
    // The first Package on a new harness uses sequence number 1, the number the golden frame was
    // made with.
    ASSERT_EQ(h.Package(body.data(), static_cast<int>(body.size()), frame, &len), 0);
    EXPECT_EQ(Bytes(frame, frame + len), kEntryRequest);

    // The simulator's decoder takes both golden requests apart.
    readerd::RequestReader in;
    // Both frames are fed before reading, so the reader has to split two frames that arrive back
    // to back.
    in.Feed(kEntryRequest.data(), kEntryRequest.size());
    in.Feed(kInitRequest.data(), kInitRequest.size());
    readerd::Request r;
    ASSERT_TRUE(in.Next(&r));
    EXPECT_EQ(r.cmd, 0x0134);
    EXPECT_EQ(r.seq, 1);
    ASSERT_TRUE(in.Next(&r));
    EXPECT_EQ(r.cmd, 0x0100);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0x01, 0x23, 0x04, 0x04, 0x56, 0x01, 0x00}));
    EXPECT_EQ(kInitRequest.size(), 25u);

    // The simulator's encoder makes the golden answer, and the gate accepts it.
    const std::vector<uint8_t> simAnswer = readerd::EncodeAnswer(0x00, 0x01, 0x0134, 2, 0, {});
    EXPECT_EQ(Bytes(simAnswer.begin(), simAnswer.end()), kNoCardAnswer);
    // The golden answer goes through the whole receive path: Begin writes the request, and Feed
    // delivers the answer bytes.
    h.Begin(body.data(), static_cast<int>(body.size()));
    h.Feed(kNoCardAnswer);
    ASSERT_TRUE(h.Ended());
    EXPECT_TRUE(h.Succeeded());
    int alen = 0;
    const unsigned char* answer = h.GetSyncMsgData(&alen);
    RETINFO ret {};
    char record[16];
    int recLen = 99;
    bool form = true;
    // Status 2 with no records: the decoder reports no record form and sets the record length to
    // 0, overwriting the 99 set above.
    ASSERT_TRUE(CGsTpuGzAtomicFunction::DecodeTxnAnswer(answer, alen, 0x34, &ret, record, sizeof record, &recLen, &form));
    EXPECT_EQ(ret.wErrCode, 2);
    EXPECT_FALSE(form);
    EXPECT_EQ(recLen, 0);
}

TEST(GsTpuGzFrameTest, SequenceNumberStartsAtOneAndWrapsAfter255) {
    CGsTpuGzTestHarness h;
    const Bytes body = {0x01, 0x01};
    unsigned char frame[16];
    std::vector<int> seqs;
    // Over 257 calls, index 0 carries 1, index 254 carries 255, index 255 wraps to 0 and index 256
    // is 1 again.
    for (int i = 0; i < 257; ++i) {
        int len = sizeof frame;
        ASSERT_EQ(h.Package(body.data(), 2, frame, &len), 0);
        seqs.push_back(frame[2]);
    }
    EXPECT_EQ(seqs[0], 1);
    EXPECT_EQ(seqs[254], 255);
    EXPECT_EQ(seqs[255], 0);
    EXPECT_EQ(seqs[256], 1);
}

TEST(GsTpuGzFrameTest, PackageRefusesWhatDoesNotFit) {
    CGsTpuGzTestHarness h;
    const Bytes body = Seq(20);
    unsigned char frame[32];
    // A 20-byte body needs 20 + 5 = 25 bytes, so a capacity of 24 is refused, and len is set to 0.
    int len = 24;  // needs 25
    EXPECT_NE(h.Package(body.data(), 20, frame, &len), 0);
    EXPECT_EQ(len, 0);
    len = 25;
    EXPECT_EQ(h.Package(body.data(), 20, frame, &len), 0);
    EXPECT_EQ(len, 25);
    len = 25;
    // A null source is refused even with room to spare, and len is again reset to 0.
    EXPECT_NE(h.Package(nullptr, 20, frame, &len), 0);
    EXPECT_EQ(len, 0);
}

TEST(GsTpuGzFrameTest, UnPackageCutsTheAnswerOutOfTheFrame) {
    CGsTpuGzTestHarness h;
    const Bytes frame = AnswerFrame(0x0101, Status(0));
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"two bytes pass unchanged", {0x12, 0x34}, {0x12, 0x34}},
        {"answer frame", frame, Bytes(frame.begin() + 3, frame.end() - 2)},
        {"bytes after the frame are not part of it", Cat(frame, {0xEE, 0xEE, 0xEE}), Bytes(frame.begin() + 3, frame.end() - 2)},
        {"too short", {0xBB, 0x00, 0x00, 0x01}, {}},
    };
    for (const Case& c : cases) {
        unsigned char out[64];
        int len = sizeof out;
        // The return value is ignored: a refusal shows up as len 0, which is the expected empty
        // output. The 4-byte case gives 4 − 5 < 0 and is refused.
        h.UnPackage(c.in.data(), static_cast<int>(c.in.size()), out, &len);
        EXPECT_EQ(Bytes(out, out + len), c.out) << c.name;
    }
}

// ---- receive state machine ---------------------------------------------------------------------

TEST(GsTpuGzStateMachineTest, EventsOfCollectedBytes) {
    // Status(2) makes L = 5, so the frame is 5 + 9 = 14 bytes.
    const Bytes frame = AnswerFrame(0x0134, Status(2));  // 14 bytes
    struct Case {
        Bytes bytes;
        EM_GS_TPU_GZ_EVENT event;
    } cases[] = {
        {{0xBB}, EM_GS_TPU_GZ_EVENT_STX},
        {{0xAA}, EM_GS_TPU_GZ_EVENT_DATA},
        {Bytes(frame.begin(), frame.begin() + 6), EM_GS_TPU_GZ_EVENT_DATA},
        {Bytes(frame.begin(), frame.end() - 1), EM_GS_TPU_GZ_EVENT_DATA},
        {frame, EM_GS_TPU_GZ_EVENT_ETX},
        {Cat(frame, {0x00}), EM_GS_TPU_GZ_EVENT_ETX},
    };
    // Six bytes are short of the head, 13 are short of L + 9, and 14 or 15 reach ETX; the extra
    // byte does not change the event.
    for (const Case& c : cases)
        EXPECT_EQ(CGsTpuGzProtocal::GetEvent(c.bytes.data(), static_cast<int>(c.bytes.size())), c.event)
            << c.bytes.size() << " bytes";
}

TEST(GsTpuGzStateMachineTest, CommandStartWritesTheFrameAndWaitsForTheStart) {
    CGsTpuGzTestHarness h;
    const Bytes body = TxnBody(h, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
    h.Begin(body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(h.Written().size(), 1u);
    // 18 bytes are the 13-byte body plus 5. Bytes 14 and 15 are the data length n, low byte first,
    // and here it is 0.
    EXPECT_EQ(h.Written()[0].size(), 18u);
    EXPECT_EQ(h.Written()[0][14], 0x00);
    EXPECT_EQ(h.Written()[0][15], 0x00);
    EXPECT_EQ(h.State(), EM_GS_TPU_GZ_STATE_WAIT_DATA_START);
    EXPECT_EQ(h.NextReadSize(), 1);
    EXPECT_EQ(h.TimeoutMs(), 5000);

    h.Feed({0xBB});
    EXPECT_EQ(h.State(), EM_GS_TPU_GZ_STATE_WAIT_DATA_END);
    // After 0xBB the read size grows to a whole frame, while the time-out stays at 5000 ms.
    EXPECT_EQ(h.NextReadSize(), 4096);
    EXPECT_EQ(h.TimeoutMs(), 5000);
}

TEST(GsTpuGzStateMachineTest, AnswersInNoisyStreams) {
    const Bytes good = AnswerFrame(0x0134, Status(2));
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    // L = 0x1000 = 4096 announces 4096 + 9 = 4105 bytes, one frame more than the limit allows, so
    // it is refused as soon as its 7-byte head is in.
    const Bytes tooLong = {0xBB, 0x00, 0x00, 0x01, 0x34, 0x00, 0x10};  // announces 4096 + 9 bytes
    struct Case {
        const char* name;
        std::vector<Bytes> arrivals;  // what comes in, one arrival after each frame the gate writes
        bool ended;
        size_t writes;      // the request and its resends
        unsigned long bad;  // frames refused
    } cases[] = {
        {"clean answer", {good}, true, 1, 0},
        {"noise before the start is dropped", {Cat({0x00, 0x13, 0xAA, 0x55, 0xFF}, good)}, true, 1, 0},
        {"bytes after the frame do not spoil it", {Cat(good, {0x01, 0x02, 0x03})}, true, 1, 0},
        {"bad check sum: resend, then the good answer", {badCrc, good}, true, 2, 1},
        {"two bad check sums: two resends", {badCrc, badCrc, good}, true, 3, 2},
        {"announced length beyond 4096: resend", {tooLong, good}, true, 2, 1},
        {"truncated answer waits", {Bytes(good.begin(), good.end() - 3)}, false, 1, 0},
    };
    // Each case runs twice, fed in one piece and byte by byte, and both ways must give the same
    // result. Each arrival answers the latest write, so after a refusal the next arrival is the
    // reply to the resend.
    for (const Case& c : cases) {
        for (bool byteByByte : {false, true}) {
            CGsTpuGzTestHarness h;
            const Bytes body = TxnBody(h, EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY);
            h.Begin(body.data(), static_cast<int>(body.size()));
            for (const Bytes& arrival : c.arrivals) {
                if (byteByByte) {
                    for (unsigned char b : arrival) h.Feed(&b, 1);
                } else {
                    h.Feed(arrival);
                }
            }
            const std::string what = std::string(c.name) + (byteByByte ? " (byte by byte)" : "");
            EXPECT_EQ(h.Ended(), c.ended) << what;
            EXPECT_EQ(h.Succeeded(), c.ended) << what;
            int len = 0;
            const unsigned char* answer = h.GetSyncMsgData(&len);
            if (c.ended) {
                ASSERT_NE(answer, nullptr) << what;
                // The answer handed out is the frame without its first 3 and last 2 bytes, even
                // when noise came before it or bytes came after it.
                EXPECT_EQ(Bytes(answer, answer + len), Bytes(good.begin() + 3, good.end() - 2)) << what;
                EXPECT_EQ(h.State(), EM_GS_TPU_GZ_STATE_IDLE) << what;
            } else {
                EXPECT_EQ(answer, nullptr) << what;
                EXPECT_EQ(h.State(), EM_GS_TPU_GZ_STATE_WAIT_DATA_END) << what;
            }
            EXPECT_EQ(h.Written().size(), c.writes) << what;
            // Every resend must equal the first write, sequence number included.
            for (const Bytes& w : h.Written()) EXPECT_EQ(w, h.Written()[0]) << what << ": a resend is identical";
            // Oversized announcements and bad check sums both count here, because both are
            // reported as EM_CHECKSUM_ERR.
            EXPECT_EQ(h.GetCounters().ulChecksumErrors, c.bad) << what;
        }
    }
}

TEST(GsTpuGzStateMachineTest, TimeOutEndsTheCommandWithoutResend) {
    // With started false the time-out hits wait-data-start; with started true, 0xBB 0x00 moves it
    // to wait-data-end first. Either way the command fails with no resend.
    for (bool started : {false, true}) {
        CGsTpuGzTestHarness h;
        const Bytes body = TxnBody(h, EM_GS_TPU_GZ_CMD_TYPE_AG_EXIT);
        h.Begin(body.data(), static_cast<int>(body.size()));
        if (started) h.Feed({0xBB, 0x00});
        h.Expire();
        EXPECT_TRUE(h.Ended());
        EXPECT_FALSE(h.Succeeded());
        EXPECT_EQ(h.State(), EM_GS_TPU_GZ_STATE_IDLE);
        EXPECT_EQ(h.Written().size(), 1u);
    }
}

TEST(GsTpuGzStateMachineTest, BytesWhileIdleAreDropped) {
    CGsTpuGzTestHarness h;
    // In idle, every byte goes to Ignore, so even a valid answer is neither taken nor queued.
    h.Feed(AnswerFrame(0x0134, Status(0)));
    EXPECT_EQ(h.State(), EM_GS_TPU_GZ_STATE_IDLE);
    EXPECT_FALSE(h.Ended());
    int len = 0;
    EXPECT_EQ(h.GetSyncMsgData(&len), nullptr);
    EXPECT_EQ(h.GetAsyncMsgData(&len), nullptr);
}

// ---- answer decoders ---------------------------------------------------------------------------

TEST(GsTpuGzDecodeTest, TransactionAnswers) {
    // The record buffers are filled with 0x77 and the RETINFO with 0x7777, so a refused decode can
    // be shown to leave every output untouched.
    const Bytes entry = Seq(168, 1);
    const Bytes lock = Seq(81, 100);
    struct Case {
        const char* name;
        Bytes answer;  // as handed out: echo, L, RETINFO, records
        bool ok;
        bool form;
        Bytes record;
    };
    auto A = [](uint16_t cmd, const Bytes& payload) {
        const Bytes f = AnswerFrame(cmd, payload);
        return Bytes(f.begin() + 3, f.end() - 2);
    };
    // Case traces: 168 bytes follow the first length 168, so the entry record fits, while 169
    // overruns them. 4097 exceeds the 4096-byte buffer. "Too short" holds only echo, L and one
    // byte. "L says more" announces 10 bytes but carries 5.
    const Case cases[] = {
        {"status only", A(0x0134, Status(2)), true, false, {}},
        {"entry record", A(0x0134, Cat(Status(0), Cat(Le16(168), entry))), true, true, entry},
        {"lock record after a zero first length", A(0x0134, Cat(Status(9), Cat(Cat(Le16(0), Le16(81)), lock))), true, true,
         lock},
        {"both lengths zero keeps the caller's outputs", A(0x0134, Cat(Status(0), Cat(Cat(Le16(0), Le16(0)), {0}))), true, true,
         {0x77}},
        {"wrong echo", A(0x0135, Cat(Status(0), Cat(Le16(168), entry))), false, false, {}},
        {"first length beyond the answer", A(0x0134, Cat(Status(0), Cat(Le16(169), entry))), false, false, {}},
        {"second length beyond the answer", A(0x0134, Cat(Status(0), Cat(Cat(Le16(0), Le16(82)), lock))), false, false,
         {}},
        {"first length beyond the buffer", A(0x0134, Cat(Status(0), Cat(Le16(4097), Seq(4097)))), false, false, {}},
        {"too short for its status", Bytes{0x01, 0x34, 0x05, 0x00, 0x00}, false, false, {}},
        {"L says more than is there", Bytes{0x01, 0x34, 0x0A, 0x00, 0, 0, 0, 0, 0}, false, false, {}},
    };
    for (const Case& c : cases) {
        RETINFO ret {0x7777, 0x77, {0x77, 0x77}};
        std::vector<char> buf(4096, 0x77);
        int len = 1;
        bool form = true;
        const bool ok = CGsTpuGzAtomicFunction::DecodeTxnAnswer(c.answer.data(), static_cast<int>(c.answer.size()), 0x34,
                                                                &ret, buf.data(), 4096, &len, &form);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            EXPECT_EQ(ret.wErrCode, 0x7777) << c.name << ": nothing written on refusal";
            EXPECT_EQ(buf[0], 0x77) << c.name;
            continue;
        }
        EXPECT_EQ(form, c.form) << c.name;
        // A record longer than one byte is compared byte for byte. A one-byte record marks the
        // case where len must stay at the 1 set above, and an empty record expects 0.
        if (c.record.size() > 1) {
            ASSERT_EQ(len, static_cast<int>(c.record.size())) << c.name;
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), c.record) << c.name;
        } else if (!c.record.empty()) {
            EXPECT_EQ(len, 1) << c.name << ": left as the caller set it";
        } else {
            EXPECT_EQ(len, 0) << c.name;
        }
    }
}

TEST(GsTpuGzDecodeTest, InitialisationAndVersionRecordsMustBeWhole) {
    const std::vector<uint8_t> status = readerd::PresetReadStatus();
    const std::vector<uint8_t> version = readerd::PresetVersion();
    auto A = [](uint16_t cmd, const Bytes& payload) {
        const Bytes f = AnswerFrame(cmd, payload);
        return Bytes(f.begin() + 3, f.end() - 2);
    };
    const Bytes fullInit = A(0x0100, Cat(Status(0), Cat({0, 0}, Bytes(status.begin(), status.end()))));
    // Cutting the simulator's preset records to 40 and 44 bytes makes them short of whole, and
    // such answers must be refused.
    const Bytes shortInit = A(0x0100, Cat(Status(0), Cat({0, 0}, Bytes(status.begin(), status.begin() + 40))));
    const Bytes statusOnlyInit = A(0x0100, Status(0x31));
    const Bytes fullVersion = A(0x0101, Cat(Status(0), Cat({0, 0}, Bytes(version.begin(), version.end()))));
    const Bytes shortVersion = A(0x0101, Cat(Status(0), Cat({0, 0}, Bytes(version.begin(), version.begin() + 44))));

    RETINFO ret {};
    READSTATUS rs;  // packed: its numbers are read by value below
    // The 0x55 fill shows whether the decoder wrote anything: a short answer must leave it in
    // place, and a status-only answer must zero the record.
    memset(&rs, 0x55, sizeof rs);
    ASSERT_TRUE(CGsTpuGzAtomicFunction::DecodeInitAnswer(fullInit.data(), static_cast<int>(fullInit.size()), &ret, &rs));
    EXPECT_EQ(rs.bReaderReadyStatus, 1);
    EXPECT_EQ(rs.bMetroSAMStatus, 1);
    EXPECT_EQ(std::string(rs.cMetroSAMID, 16), "0000000000000001");
    EXPECT_EQ(int32_t{rs.lMetroSAMSVTBalance}, 100000);
    EXPECT_EQ(int32_t{rs.lOCTSAMTripCountBalance}, -2);
    EXPECT_EQ(rs.bMobileStatus, 4);
    EXPECT_EQ(std::string(rs.cMobileSAMID, 16), "0000000000000004");
    EXPECT_EQ(int32_t{rs.lMobileSAMSJTBalance}, 303);

    memset(&rs, 0x55, sizeof rs);
    EXPECT_FALSE(CGsTpuGzAtomicFunction::DecodeInitAnswer(shortInit.data(), static_cast<int>(shortInit.size()), &ret, &rs));
    EXPECT_EQ(rs.bReaderReadyStatus, 0x55) << "nothing copied from a short answer";

    ASSERT_TRUE(CGsTpuGzAtomicFunction::DecodeInitAnswer(statusOnlyInit.data(), static_cast<int>(statusOnlyInit.size()),
                                                         &ret, &rs));
    EXPECT_EQ(ret.wErrCode, 0x31);
    EXPECT_EQ(rs.bReaderReadyStatus, 0) << "a status-only answer zeroes the record";

    READERVERSION v;
    ASSERT_TRUE(
        CGsTpuGzAtomicFunction::DecodeVersionAnswer(fullVersion.data(), static_cast<int>(fullVersion.size()), &ret, &v));
    EXPECT_EQ(std::string(v.verApi, 7), "V1.0.03");
    EXPECT_EQ(std::string(v.verApiFile, 10), "API2024051");
    EXPECT_EQ(std::string(v.verRfDev, 4), "RF02");
    EXPECT_EQ(std::string(v.verSamFile, 10), "SM20240502");
    EXPECT_FALSE(
        CGsTpuGzAtomicFunction::DecodeVersionAnswer(shortVersion.data(), static_cast<int>(shortVersion.size()), &ret, &v));
    // A version answer carries echo 0x0101, but the initialisation decoder expects 0x0100, so it
    // is refused.
    EXPECT_FALSE(CGsTpuGzAtomicFunction::DecodeInitAnswer(fullVersion.data(), static_cast<int>(fullVersion.size()), &ret,
                                                          &rs))
        << "wrong echo";
}

// ---- link pieces that need no socket -----------------------------------------------------------

TEST(GsTpuGzLinkTest, AsyncAnswersBeyond200DropTheOldest100) {
    CGsTpuGzTestHarness h;
    // The 201st answer pushes the queue past 200, the oldest 100 are dropped, and 101 remain,
    // starting with the one that holds byte 100.
    for (int i = 0; i < 201; ++i) {
        const unsigned char b = static_cast<unsigned char>(i);
        h.QueueAnswer(false, &b, 1);
    }
    EXPECT_EQ(h.AsyncCount(), 101);
    EXPECT_EQ(h.GetCounters().ulQueueDrops, 100u);
    int len = 0;
    const unsigned char* first = h.GetAsyncMsgData(&len);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 100) << "the oldest kept is the 101st queued";
}

TEST(GsTpuGzLinkTest, SyncAnswerTooLongForTheHandOutBufferGivesLengthZero) {
    CGsTpuGzTestHarness h;
    const Bytes big(4096, 0x11);
    // A 4096-byte sync answer is too long for the hand-out buffer: the first read gives length 0
    // and moves past it, the second gives the 3-byte answer, and a third finds the queue empty.
    h.QueueAnswer(true, big.data(), 4096);
    const Bytes small = {1, 2, 3};
    h.QueueAnswer(true, small.data(), 3);
    int len = -1;
    h.GetSyncMsgData(&len);
    EXPECT_EQ(len, 0);
    const unsigned char* a = h.GetSyncMsgData(&len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(Bytes(a, a + 3), small);
    EXPECT_EQ(h.GetSyncMsgData(&len), nullptr);
    EXPECT_EQ(len, 0);
}

TEST(GsTpuGzLinkTest, EndOfACommandNobodyWaitsForIsNotPosted) {
    CGsTpuGzTestHarness h;
    // With no sync caller pending, the end of the command is not posted. Once SetPendingSync(true)
    // is called, the same end is posted.
    h.EndPendingCommand(EM_SYNC_CALL_END);
    EXPECT_FALSE(h.Ended());
    h.SetPendingSync(true);
    h.EndPendingCommand(EM_SYNC_CALL_END);
    EXPECT_TRUE(h.Ended());
}
