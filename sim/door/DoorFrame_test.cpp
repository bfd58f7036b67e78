// The simulator's codec and register model on their own, fed literal bytes.
#include "DoorFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DoorModel.h"
#include "SimFrame.h"

using Bytes = std::vector<uint8_t>;
using doord::DoorRequest;

namespace {

// A parse failure is recorded as a test failure rather than ending the test.
Bytes Hex(const std::string& text) {
    Bytes b;
    EXPECT_TRUE(readerd::ParseHex(text, &b)) << text;
    return b;
}

// A request with its check bytes worked out here: 21, the given command and payload, check, C0.
Bytes Framed(const std::string& body) {
    Bytes f = Hex("21 " + body);
    // Starts from the C0 end byte, which counts in the check but is appended last. The check bytes
    // themselves are left out, as in FrameCheck.
    uint8_t x = 0xC0;
    for (uint8_t b : f) x ^= b;
    f.push_back(static_cast<uint8_t>(0xA0 | x >> 4));
    f.push_back(static_cast<uint8_t>(0xB0 | (x & 0x0F)));
    f.push_back(0xC0);
    return f;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Feeds the stream chunk bytes at a time and drains every request after each feed. A frame still
// unfinished at the end is not flushed.
std::vector<DoorRequest> Cut(const Bytes& stream, size_t chunk, doord::RequestReader* in) {
    std::vector<DoorRequest> out;
    DoorRequest r;
    for (size_t i = 0; i < stream.size(); i += chunk) {
        in->Feed(&stream[i], std::min(chunk, stream.size() - i));
        while (in->Next(&r)) out.push_back(r);
    }
    return out;
}

std::string Statuses(const std::vector<DoorRequest>& reqs) {
    std::string s;
    for (const DoorRequest& r : reqs) s += std::string(s.empty() ? "" : " ") + (r.poll ? "poll" : doord::StatusName(r.status));
    return s;
}

doord::DoorRequest Decode(const Bytes& b) { return doord::DecodeFrame(b.data(), b.size()); }

}  // namespace

TEST(DoorFrameTest, ReplyCheckCoversStartCommandPayloadAndStatusByte) {
    const Bytes payload = Hex("80 81 80 82 80 83");
    // The check over 21 71 80 81 80 82 80 83 E0 is B0, sent as AB B0; with E1 as the last byte it
    // is B1, sent as AB B1.
    EXPECT_EQ(doord::EncodeReply(0x71, payload), Hex("21 71 80 81 80 82 80 83 AB B0 E0"));
    // A different status byte changes the check.
    EXPECT_EQ(doord::EncodeReply(0x71, payload, 0xE1), Hex("21 71 80 81 80 82 80 83 AB B1 E1"));
    Bytes p;
    doord::AppendRegister(&p, 12);
    doord::AppendValue(&p, 0x0100, 2);
    doord::AppendValue(&p, 0x1F, 1);
    doord::AppendValue(&p, 0x12345678, 4);
    // Register 12 gives 90 9C; 0x0100 in two bytes gives four nibbles, and 0x12345678 in four
    // bytes gives eight.
    EXPECT_EQ(p, Hex("90 9C 80 81 80 80 81 8F 81 82 83 84 85 86 87 88"));
}

TEST(DoorFrameTest, StreamIsCutIntoRequestsWhateverComesAround) {
    const Bytes read = Hex("21 70 A9 B1 C0");
    const Bytes open = Hex("21 60 90 90 81 83 A8 B3 C0");
    Bytes badCheck = open;
    // Flipping the low bit of the B-byte makes the carried check differ from the computed one.
    badCheck[badCheck.size() - 2] ^= 0x01;
    Bytes tooLong = Hex("21 60");
    // 2 + 600 + 3 = 605 bytes. The reader takes 505 of them as TOO_LONG and then skips the 100
    // left.
    tooLong.insert(tooLong.end(), 600, 0x80);
    tooLong = Cat(tooLong, Hex("A0 B0 C0"));
    // The body (99 plus 499 80s) is 500 bytes; with 21, two check bytes and C0 the frame is
    // exactly 504, the longest taken.
    std::string longBody = "99";  // 504 bytes in all: taken (an unknown command, so not answered)
    for (int i = 0; i < 499; ++i) longBody += " 80";
    const Bytes longest = Framed(longBody);
    ASSERT_EQ(longest.size(), 504u);
    struct Case {
        const char* name;
        Bytes stream;
        std::string statuses;
        uint64_t skipped;
    } cases[] = {
        {"polls and frames back to back", Cat(Cat(Hex("01"), read), Cat(Hex("01"), open)), "poll ok poll ok", 0},
        {"noise before a frame", Cat(Hex("00 C0 E0 90 7F"), read), "ok", 5},
        {"bad check, then a good frame", Cat(badCheck, read), "badcheck ok", 0},
        {"a frame broken off by a poll", Cat(Hex("21 70 90"), Cat(Hex("01"), read)), "broken poll ok", 0},
        {"a frame broken off by a new start", Cat(Hex("21 70 90 94"), read), "broken ok", 0},
        {"end byte without a check before it", Cat(Hex("21 70 90 C0"), read), "broken ok", 1},
        {"too short to hold a check", Cat(Hex("21 70 B1 C0"), read), "broken ok", 0},
        {"over 504 bytes, then a good frame", Cat(tooLong, read), "toolong ok", 100},
        {"exactly 504 bytes", longest, "ok", 0},
    };
    for (const Case& c : cases) {
        // Each stream is cut whole, one byte at a time, and in 7-byte pieces. Getting the same
        // results all three ways shows that resuming a scan across feeds changes nothing.
        for (size_t chunk : {c.stream.size(), size_t{1}, size_t{7}}) {
            doord::RequestReader in;
            const std::vector<DoorRequest> reqs = Cut(c.stream, chunk, &in);
            EXPECT_EQ(Statuses(reqs), c.statuses) << c.name << ", chunk " << chunk;
            EXPECT_EQ(in.SkippedBytes(), c.skipped) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(DoorFrameTest, FlushGivesTheFrameBegunAsBroken) {
    doord::RequestReader in;
    const Bytes part = Hex("21 70 A9 B1");
    in.Feed(part.data(), part.size());
    DoorRequest r;
    // There is no end byte yet, so Next keeps the four bytes buffered.
    EXPECT_FALSE(in.Next(&r));
    ASSERT_TRUE(in.Flush(&r));
    EXPECT_EQ(r.status, DoorRequest::BROKEN);
    EXPECT_EQ(r.raw, part);
    // Flush has emptied the buffer, so the second call finds nothing begun.
    EXPECT_FALSE(in.Flush(&r)) << "nothing begun any more";
}

TEST(DoorFrameTest, PayloadIsTakenApartByCommand) {
    // Register 0 gets 80 83 and register 1 gets 80 82, giving values 3 and 2.
    DoorRequest r = Decode(Hex("21 60 90 90 80 83 90 91 80 82 A8 B1 C0"));
    ASSERT_EQ(r.status, DoorRequest::OK);
    ASSERT_EQ(r.regs.size(), 2u);
    EXPECT_EQ(r.regs[0].reg, 0);
    EXPECT_EQ(r.regs[0].value, 3u);
    EXPECT_EQ(r.regs[1].reg, 1);
    EXPECT_EQ(r.regs[1].value, 2u);
    // The check is assembled from the A8 and B1 bytes.
    EXPECT_EQ(r.check, 0x81);

    r = Decode(Framed("60 90 9A 80 81 80 82 80 83 80 84"));
    ASSERT_EQ(r.status, DoorRequest::OK);
    EXPECT_EQ(r.regs[0].reg, 10);
    EXPECT_EQ(r.regs[0].value, 0x01020304u);

    // A read list may name register 5, whose size is 0, because only writes carry values.
    r = Decode(Framed("70 90 9C 90 94 90 95"));
    ASSERT_EQ(r.status, DoorRequest::OK);
    ASSERT_EQ(r.regs.size(), 3u);
    EXPECT_EQ(r.regs[2].reg, 5);

    r = Decode(Framed("99 12"));  // a command the unit does not know: payload not looked at
    EXPECT_EQ(r.status, DoorRequest::OK);
    EXPECT_EQ(r.cmd, 0x99);

    const char* malformed[] = {
        "60",                          // a write of nothing
        "60 90 9D 80 80",              // register 13
        "60 90 94 80 80 80",           // a 2-byte register with three nibbles
        "60 90 94 80 80 80 80 80",     // a stray nibble after the value
        "60 90 95 80 80",              // register 5 carries no value
        "60 90",                       // half a register number
        "70 90 94 80",                 // a nibble in a read list
        "70 9F 9F",                    // register 255
        "65 80 80 80",                 // test: three nibbles
        "68 80 80",                    // parameters: one byte
        "71 80 80",                    // version: no payload wanted
        "75 90 90",                    // sensors: no payload wanted
        "60 90 94 A0 80 80 80",        // a check-range byte inside the payload
    };
    // On every refusal, regs and data come back empty, even where part of the payload had been
    // read.
    for (const char* body : malformed) {
        r = Decode(Framed(body));
        EXPECT_EQ(r.status, DoorRequest::BAD_PAYLOAD) << body;
        EXPECT_TRUE(r.regs.empty() && r.data.empty()) << body;
    }
}

// ---- the register model ----------------------------------------------------------------------

TEST(DoorModelTest, DirectionWritesAuthoriseUpToFifteenAndReadBackWithoutTheAuthorisationBit) {
    doord::DoorModel unit;
    const Bytes openExit = Hex("21 60 90 91 81 83 A8 B2 C0");
    // Writing 0x13 to register 1 is expected to answer 41 E1, store 0x03, and leave register 12 at
    // 0x1000.
    EXPECT_EQ(unit.Answer(Decode(openExit)), Hex("41 E1"));
    EXPECT_EQ(unit.Register(1), 0x03u);
    EXPECT_EQ(unit.Register(12), 0x1000u);
    // With fifteen authorisations already counted, the same write is expected to answer 41 E0 and
    // leave the count at 15.
    unit.SetAuthorisations(doord::EXIT, 15);
    EXPECT_EQ(unit.Answer(Decode(openExit)), Hex("41 E0")) << "no sixteenth authorisation";
    EXPECT_EQ(unit.Authorisations(doord::EXIT), 15);
    // A mode write changes no count: 41 E0, but the change is reported by the next poll.
    unit.Answer(Decode(Hex("21 70 A9 B1 C0")));
    EXPECT_EQ(unit.Answer(Decode(Hex("21 60 90 90 80 82 90 91 80 82 A8 B0 C0"))), Hex("41 E0"));
    EXPECT_EQ(unit.Register(0), 0x02u);
    EXPECT_EQ(unit.Answer(Decode(Hex("01"))), Hex("41 E1"));
}

TEST(DoorModelTest, OnlyAReadOfEveryRegisterClearsTheChangedFlag) {
    doord::DoorModel unit;
    const DoorRequest poll = Decode(Hex("01"));
    EXPECT_EQ(unit.Answer(poll), Hex("41 E1")) << "changed at start";
    // The reply repeats the register number asked for, followed by its 2-byte value, here 0.
    EXPECT_EQ(unit.Answer(Decode(Hex("21 70 90 94 A9 B5 C0"))), Hex("21 70 90 94 80 80 80 80 AB B5 E0"));
    EXPECT_EQ(unit.Answer(poll), Hex("41 E1")) << "a read of register 4 alone";
    // Lists registers 0 to 12 one by one, so it counts as a read of every register.
    unit.Answer(Decode(Hex("21 70 90 90 90 91 90 92 90 93 90 94 90 95 90 96 90 97 90 98 90 99 90 9A 90 9B 90 9C A9 BD C0")));
    EXPECT_EQ(unit.Answer(poll), Hex("41 E0")) << "the listed read of 0 to 12";
    // Touch is expected to set the flag again, as the next poll shows.
    unit.Touch();
    EXPECT_EQ(unit.Answer(poll), Hex("41 E1"));
    unit.Answer(Decode(Hex("21 70 A9 B1 C0")));
    EXPECT_EQ(unit.Answer(poll), Hex("41 E0")) << "the read without a list";
    // Storing a value a register already has is no change.
    unit.Answer(Decode(Hex("21 60 90 93 80 81 A8 B3 C0")));
    EXPECT_EQ(unit.Answer(poll), Hex("41 E0"));
    unit.Answer(Decode(Hex("21 60 90 93 80 80 A8 B2 C0")));
    EXPECT_EQ(unit.Register(3), 0x00u);
    EXPECT_EQ(unit.Answer(poll), Hex("41 E1"));
}

TEST(DoorModelTest, WritesToReadOnlyRegistersAndOtherAlarmValuesChangeNothing) {
    doord::DoorModel unit;
    unit.SetRegister(4, 0x0804);
    // A full read clears the flag, so any change made by the writes below would show in Changed.
    unit.Answer(Decode(Hex("21 70 A9 B1 C0")));
    // These write 4 to register 4, 0x1000 to register 12, 1 to register 6, and 4 to register 2.
    const char* ignored[] = {"60 90 94 80 80 80 84", "60 90 9C 81 80 80 80", "60 90 96 80 80 80 80 80 80 80 81",
                             "60 90 92 80 84"};
    for (const char* body : ignored) {
        EXPECT_EQ(unit.Answer(Decode(Framed(body))), Hex("41 E0")) << body;
        EXPECT_FALSE(unit.Changed()) << body;
    }
    EXPECT_EQ(unit.Register(4), 0x0804u);
    EXPECT_EQ(unit.Register(12), 0x0000u);
    // SetRegister is expected to refuse a register that carries no value, a value wider than the
    // register, and a number past 12.
    EXPECT_FALSE(unit.SetRegister(5, 0)) << "no value";
    EXPECT_FALSE(unit.SetRegister(2, 0x100)) << "beyond one byte";
    EXPECT_FALSE(unit.SetRegister(13, 0));
}
