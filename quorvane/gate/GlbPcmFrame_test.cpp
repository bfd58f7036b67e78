// The door frame codec on its own: packing, checks, completeness, reading values, the accumulator.
#include "GlbPcmFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Turns text such as "21 71" into bytes, two hex digits per byte, with spaces skipped. An empty
// string gives no bytes, which the empty cases below rely on.
Bytes FromHex(const std::string& text) {
    Bytes out;
    unsigned int v;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        sscanf(text.c_str() + i, "%2x", &v);
        out.push_back(static_cast<unsigned char>(v));
        i += 2;
    }
    return out;
}

// Writes upper-case hex with one space between bytes and none at the ends, so the result compares
// directly with the frame strings. sz holds a space, two digits and the terminator.
std::string ToHex(const unsigned char* p, int n) {
    std::string s;
    char sz[4];
    for (int i = 0; i < n; ++i) {
        snprintf(sz, sizeof sz, i ? " %02X" : "%02X", p[i]);
        s += sz;
    }
    return s;
}

// The source must still be Ok, so a source that overflowed fails here before its frame is
// compared. The count GlbPackage returns bounds what is turned into text.
std::string Pack(const CGlbSource& src) {
    EXPECT_TRUE(src.Ok());
    unsigned char ab[GLB_FRAME_MAX];
    const int n = GlbPackage(src.Data(), src.Length(), ab, sizeof ab);
    return ToHex(ab, n);
}

// A register read lists the register numbers in the order given. Reads({}) still yields a frame:
// the command alone.
CGlbSource Reads(std::initializer_list<int> regs) {
    CGlbSource s(GLBCMD_REQUEST_REGISTER);
    for (int r : regs) s.AddRegister(r);
    return s;
}

// order keeps the listing order and values is indexed by register number, so GlbBuildRegisterWrite
// looks each value up by its register. For example, {{0, 1}, {1, 2}} puts 1 in values[0] and 2 in
// values[1] and writes register 0 first.
CGlbSource Writes(std::initializer_list<std::pair<int, DWORD>> regs) {
    std::vector<int> order;
    DWORD values[GLB_REGISTER_LAST + 1] = {0};
    for (const auto& rv : regs) {
        order.push_back(rv.first);
        values[rv.first] = rv.second;
    }
    CGlbSource s(GLBCMD_SET_REGISTERS);
    EXPECT_TRUE(GlbBuildRegisterWrite(order.data(), static_cast<int>(order.size()), values, &s));
    return s;
}

// The test setting goes out as a two-byte value, one frame byte per nibble: Test(2) packs as 80 80
// 80 82.
CGlbSource Test(DWORD v) {
    CGlbSource s(GLBCMD_TEST_SETTING);
    s.AddValue(v, 2);
    return s;
}

struct Golden {
    const char* use;
    std::function<CGlbSource()> source;
    const char* frame;
};

// Every fixed, work-mode and parameter frame the driver sends.
const std::vector<Golden>& GoldenFrames() {
    // Built once. Each entry's source is a callable, so every use gets a fresh CGlbSource.
    static const std::vector<Golden> frames = {
        {"read all registers",
         [] {
             return Reads({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         },
         "21 70 90 90 90 91 90 92 90 93 90 94 90 95 90 96 90 97 90 98 90 99 90 9A 90 9B 90 9C A9 BD C0"},
        {"clear alarms",
         [] {
             return Writes({{4, 0x0000}});
         },
         "21 60 90 94 80 80 80 80 A8 B5 C0"},
        {"setting channel mode 0",
         [] {
             return Writes({{3, 0x01}});
         },
         "21 60 90 93 80 81 A8 B3 C0"},
        {"setting channel mode 1",
         [] {
             return Writes({{3, 0x00}});
         },
         "21 60 90 93 80 80 A8 B2 C0"},
        {"version", [] { return CGlbSource(GLBCMD_REQUEST_PERIPHERAL_IDENTIFICATION); }, "21 71 A9 B0 C0"},
        {"position sensors", [] { return CGlbSource(GLBCMD_REQUEST_POSITION_SENSOR_STATUS); },
         "21 75 A9 B4 C0"},
        {"read without a list", [] { return Reads({}); }, "21 70 A9 B1 C0"},
        {"read register 11", [] { return Reads({11}); }, "21 70 90 9B A9 BA C0"},
        {"read register 4", [] { return Reads({4}); }, "21 70 90 94 A9 B5 C0"},
        {"read register 2", [] { return Reads({2}); }, "21 70 90 92 A9 B3 C0"},
        {"buzzer test on", [] { return Test(2); }, "21 65 80 80 80 82 A8 B6 C0"},
        {"sensor test", [] { return Test(4); }, "21 65 80 80 80 84 A8 B0 C0"},
        {"flap test on", [] { return Test(3); }, "21 65 80 80 80 83 A8 B7 C0"},
        {"test off", [] { return Test(0); }, "21 65 80 80 80 80 A8 B4 C0"},
        {"open entry",
         [] {
             return Writes({{0, 0x13}});
         },
         "21 60 90 90 81 83 A8 B3 C0"},
        {"open exit",
         [] {
             return Writes({{1, 0x13}});
         },
         "21 60 90 91 81 83 A8 B2 C0"},
        {"mode emergency",
         [] {
             return Writes({{2, 0x02}});
         },
         "21 60 90 92 80 82 A8 B1 C0"},
        {"mode maintenance",
         [] {
             return Writes({{2, 0x08}});
         },
         "21 60 90 92 80 88 A8 BB C0"},
        {"mode emergency cancel",
         [] {
             return Writes({{2, 0x01}});
         },
         "21 60 90 92 80 81 A8 B2 C0"},
        {"mode maintenance cancel",
         [] {
             return Writes({{2, 0x00}});
         },
         "21 60 90 92 80 80 A8 B3 C0"},
        {"mode out of service",
         [] {
             return Writes({{0, 1}, {1, 1}});
         },
         "21 60 90 90 80 81 90 91 80 81 A8 B0 C0"},
        {"mode entry locked exit free",
         [] {
             return Writes({{0, 1}, {1, 2}});
         },
         "21 60 90 90 80 81 90 91 80 82 A8 B3 C0"},
        {"mode entry free exit locked",
         [] {
             return Writes({{0, 2}, {1, 1}});
         },
         "21 60 90 90 80 82 90 91 80 81 A8 B3 C0"},
        {"mode both controlled",
         [] {
             return Writes({{0, 3}, {1, 3}});
         },
         "21 60 90 90 80 83 90 91 80 83 A8 B0 C0"},
        {"mode entry controlled exit free",
         [] {
             return Writes({{0, 3}, {1, 2}});
         },
         "21 60 90 90 80 83 90 91 80 82 A8 B1 C0"},
        {"mode entry free exit controlled",
         [] {
             return Writes({{0, 2}, {1, 3}});
         },
         "21 60 90 90 80 82 90 91 80 83 A8 B1 C0"},
        {"mode both free",
         [] {
             return Writes({{0, 2}, {1, 2}});
         },
         "21 60 90 90 80 82 90 91 80 82 A8 B0 C0"},
        {"parameters",
         [] {
             const unsigned char block[GLB_PARAMETER_BLOCK_SIZE] = {
                 0x00, 0x0A, 0x0A, 0x14, 0x64, 0xB4, 0x46, 0x00, 0x14, 0x00, 0xFF, 0x01, 0x01,
                 0x0F, 0x14, 0x02, 0x58, 0x02, 0x01, 0x00, 0x05, 0x05, 0x02, 0x02, 0x01, 0x04,
                 0x01, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10};
             CGlbSource s(GLBCMD_SET_PARAMETERS);
             s.AddBytes(block, sizeof block);
             return s;
         },
         "21 68 80 80 80 8A 80 8A 81 84 86 84 8B 84 84 86 80 80 81 84 80 80 8F 8F 80 81 80 81 80 8F 81 84 80 "
         "82 85 "
         "88 80 82 80 81 80 80 80 85 80 85 80 82 80 82 80 81 80 84 80 81 80 89 8F 8F 8F 8F 8F 8F 8F 8F 8F 8F "
         "8F 8F "
         "8F 8F 8F 8F 81 80 A8 BC C0"},
    };
    return frames;
}

}  // namespace

TEST(GlbPcmFrame, PackingGivesEveryFrameTheDriverSends) {
    for (const Golden& g : GoldenFrames()) EXPECT_EQ(Pack(g.source()), g.frame) << g.use;
    // The parameters frame is the last entry. Its 37 block bytes take two frame bytes each, 74 in
    // all, and the five bytes around them, as seen in the one-byte frames, bring it to 79.
    EXPECT_EQ(FromHex(GoldenFrames().back().frame).size(), 79u);
}

TEST(GlbPcmFrame, ThePollGoesOutAlone) {
    // The poll is a single byte sent without start, check or end bytes: GlbPackage returns 1, and
    // ab[1] keeps the zero it was given.
    const unsigned char poll = GLB_POLL;
    unsigned char ab[4] = {0};
    EXPECT_EQ(GlbPackage(&poll, 1, ab, sizeof ab), 1);
    EXPECT_EQ(ab[0], 0x01);
    EXPECT_EQ(ab[1], 0x00);
}

TEST(GlbPcmFrame, EveryFrameChecksAsRequestAndAsReplyAndAFlippedNibbleIsRefused) {
    for (const Golden& g : GoldenFrames()) {
        Bytes frame = FromHex(g.frame);
        const int n = static_cast<int>(frame.size());
        // A request carries a correct check but ends in the end byte rather than a status byte, so
        // it never counts as a complete reply.
        EXPECT_TRUE(GlbCheckSum(frame.data(), n)) << g.use;
        EXPECT_FALSE(GlbCheckIntegrity(frame.data(), n)) << g.use << ": a request does not end a reply";

        // The unit's reply of the same bytes: its status byte in place of the end byte, check recomputed.
        Bytes reply = frame;
        // E0 is the lowest status a reply may end with; DF is refused in the completeness cases.
        reply[n - 1] = 0xE0;
        // The two check bytes sit just before the last byte and are rewritten in place, so the
        // changed frame passes the check again.
        GlbGetCheckSum(reply.data(), n, &reply[n - 3], &reply[n - 2]);
        EXPECT_TRUE(GlbCheckIntegrity(reply.data(), n)) << g.use;
        EXPECT_TRUE(GlbCheckSum(reply.data(), n)) << g.use;
        CGlbReplyAccumulator acc;
        EXPECT_EQ(acc.Append(reply.data(), n), CGlbReplyAccumulator::COMPLETE) << g.use;
        EXPECT_TRUE(acc.Accepted()) << g.use;

        // One bit is flipped in the command byte, in a late payload byte, and in each check byte;
        // every flip must fail the check. For the five-byte frames, n - 4 is 1, so the command
        // byte is tested twice.
        for (int i : {1, n - 4 > 1 ? n - 4 : 1, n - 3, n - 2}) {
            Bytes bad = reply;
            bad[i] ^= 0x01;
            EXPECT_FALSE(GlbCheckSum(bad.data(), n)) << g.use << " byte " << i;
        }
    }
}

// complete follows GlbCheckIntegrity and Append's COMPLETE alike. accepted also needs the check to
// hold, so a reply of correct shape with a wrong check is complete but not accepted.
TEST(GlbPcmFrame, CompletenessOfReplies) {
    struct Case {
        const char* bytes;
        bool complete;
        bool accepted;
    } cases[] = {
        {"00 E1", true, true},  // two bytes: taken without a check
        {"41 E0", true, true},
        {"00 DF", false, false},           // status below E0
        {"E1", false, false},              // one byte is never a reply
        {"21 71 AB B0 E0", true, true},    // longer: E0 after a Bx byte, check right
        {"21 71 AB B1 E0", true, false},   // complete, check wrong
        {"21 71 AB C0 E0", false, false},  // the byte before the status is not Bx
        {"21 71 AB B0", false, false},
        {"41 E0 00", false, false},  // a byte after the status
        {"05 41 E0", false, false},  // a byte before a poll answer
        {"", false, false},
    };
    for (const Case& c : cases) {
        const Bytes b = FromHex(c.bytes);
        const int n = static_cast<int>(b.size());
        EXPECT_EQ(GlbCheckIntegrity(b.data(), n), c.complete) << c.bytes;
        CGlbReplyAccumulator acc;
        // An empty Append must report something other than COMPLETE and leave nothing accepted.
        EXPECT_EQ(acc.Append(b.data(), n) == CGlbReplyAccumulator::COMPLETE, c.complete) << c.bytes;
        EXPECT_EQ(acc.Accepted(), c.accepted) << c.bytes;
    }
}

TEST(GlbPcmFrame, AccumulatorGathersPiecesAndRefusesMoreThanItHolds) {
    // The reply is gathered in three pieces of 4, 5 and 2 bytes. Only the piece that ends in Bx E0
    // completes it, and Length counts all 11 bytes.
    const Bytes reply = FromHex("21 71 80 81 80 82 80 83 AB B0 E0");
    ASSERT_TRUE(GlbCheckSum(reply.data(), static_cast<int>(reply.size())));
    CGlbReplyAccumulator acc;
    EXPECT_EQ(acc.Append(reply.data(), 4), CGlbReplyAccumulator::INCOMPLETE);
    EXPECT_EQ(acc.Append(reply.data() + 4, 5), CGlbReplyAccumulator::INCOMPLETE);
    EXPECT_EQ(acc.Append(reply.data() + 9, 2), CGlbReplyAccumulator::COMPLETE);
    EXPECT_EQ(acc.Length(), 11);
    EXPECT_TRUE(acc.Accepted());

    acc.Clear();
    // 0x80 bytes never end a reply, so GLB_REPLY_MAX - 1 of them leave the accumulator incomplete
    // with room for one more byte.
    const Bytes junk(GLB_REPLY_MAX - 1, 0x80);
    EXPECT_EQ(acc.Append(junk.data(), static_cast<int>(junk.size())), CGlbReplyAccumulator::INCOMPLETE);
    // Two bytes exceed that room by one, and the whole piece is refused.
    EXPECT_EQ(acc.Append(reply.data(), 2), CGlbReplyAccumulator::OVERFLOW);
    EXPECT_EQ(acc.Length(), GLB_REPLY_MAX - 1) << "nothing of a refused piece is kept";
    // reply[10] is E0, but it follows 0x80 rather than a Bx byte, so the now full buffer is still
    // incomplete.
    EXPECT_EQ(acc.Append(reply.data() + 10, 1), CGlbReplyAccumulator::INCOMPLETE);  // exactly full
    // With no room left, even a single byte overflows.
    EXPECT_EQ(acc.Append(reply.data(), 1), CGlbReplyAccumulator::OVERFLOW);
}

TEST(GlbPcmFrame, RegisterWritesRefuseRegistersWithoutAValue) {
    DWORD values[GLB_REGISTER_LAST + 1] = {0};
    // Each of these register numbers is refused on its own, while registers 0 to 4, 10 and 12 are
    // written elsewhere in this file.
    for (int r : {5, 8, 9, 13, -1, 255}) {
        CGlbSource s(GLBCMD_SET_REGISTERS);
        EXPECT_FALSE(GlbBuildRegisterWrite(&r, 1, values, &s)) << r;
    }
    values[10] = 0x01002000;
    // Register 10 is written as four value bytes and register 12 as two. 0x01002000 becomes 80 81
    // 80 80 82 80 80 80, and 0xABCD becomes 8A 8B 8C 8D, each after its tag (90 9A, 90 9C).
    values[12] = 0xABCD;
    const int regs[] = {10, 12};
    CGlbSource s(GLBCMD_SET_REGISTERS);
    ASSERT_TRUE(GlbBuildRegisterWrite(regs, 2, values, &s));
    // This is the source alone, before framing, so it has no start, check or end bytes.
    EXPECT_EQ(ToHex(s.Data(), s.Length()), "60 90 9A 80 81 80 80 82 80 80 80 90 9C 8A 8B 8C 8D");
}

TEST(GlbPcmFrame, SourceRefusesWhatDoesNotFit) {
    CGlbSource s(GLBCMD_SET_PARAMETERS);
    const Bytes big(GLB_SOURCE_MAX / 2, 0x11);  // 2 bytes each: one more than there is room for
    // The bytes that fit are kept, so Length stops at GLB_SOURCE_MAX, and Ok turns false.
    EXPECT_FALSE(s.AddBytes(big.data(), static_cast<int>(big.size())));
    EXPECT_FALSE(s.Ok());
    EXPECT_EQ(s.Length(), GLB_SOURCE_MAX);
    unsigned char ab[8];
    const unsigned char src[] = {0x71};
    EXPECT_EQ(GlbPackage(src, 1, ab, 4), 0) << "a frame of 5 bytes does not fit 4";
    // A one-byte source needs exactly 5 frame bytes, so a limit of 5 is enough.
    EXPECT_EQ(GlbPackage(src, 1, ab, 5), 5);
}

TEST(GlbPcmFrame, ValuesAreReadOnlyFromTheBytesGiven) {
    const Bytes b = FromHex("21 70 90 94 80 88 80 84 AB B9 E0");
    const int n = static_cast<int>(b.size());
    // The payload ends before the two check bytes and the status byte: 11 - 3 = 8. Lengths of 2
    // and 1 have no check bytes and come back unchanged.
    EXPECT_EQ(GlbPayloadEnd(n), 8);
    EXPECT_EQ(GlbPayloadEnd(2), 2);
    EXPECT_EQ(GlbPayloadEnd(1), 1);
    // The result is the index of the tag's first byte: 90 94 sits at bytes 2 and 3. A register
    // that is not listed gives -1.
    EXPECT_EQ(GlbFindRegister(b.data(), n, 4), 2);
    EXPECT_EQ(GlbFindRegister(b.data(), n, 2), -1);
    DWORD v = 0;
    // Two value bytes take four frame bytes, 4 to 7. 80 88 80 84 gives the nibbles 0, 8, 0 and 4,
    // which is 0x0804.
    EXPECT_TRUE(GlbReadValue(b.data(), GlbPayloadEnd(n), 4, 2, &v));
    EXPECT_EQ(v, 0x0804u);
    // v is set to 7 to show that a refused read leaves the output as it was.
    v = 7;
    EXPECT_FALSE(GlbReadValue(b.data(), GlbPayloadEnd(n), 5, 2, &v)) << "runs into the check bytes";
    EXPECT_EQ(v, 7u);
    // One value byte at index 2 needs bytes 2 and 3, but a payload end of 3 leaves only byte 2.
    EXPECT_FALSE(GlbReadValue(b.data(), 3, 2, 1, &v));
    const Bytes tagAtEnd = FromHex("80 90");
    // A 90 in the last byte has no second tag byte after it, so it is not found as a tag.
    EXPECT_EQ(GlbFindRegister(tagAtEnd.data(), 2, 0), -1);
}

TEST(GlbPcmFrame, ImagesFromRegisterValues) {
    const GLB_REGISTER_ALARM a = GlbDecodeAlarm(0xBA26);  // bits 15 13 12 11 9 5 2 1
    EXPECT_TRUE(a.ALARM_PO && a.ALARM_DS && a.ALARM_MF && a.ALARM_PSSF && a.ALARM_FF && a.ALARM_WWF &&
                a.ALARM_INT && a.ALARM_TGF);
    const GLB_REGISTER_ALARM none = GlbDecodeAlarm(0x45D9);  // only the reserved bits
    EXPECT_FALSE(none.ALARM_PO || none.ALARM_DS || none.ALARM_MF || none.ALARM_PSSF || none.ALARM_FF ||
                 none.ALARM_WWF || none.ALARM_INT || none.ALARM_TGF);
    // 0x1B sets four bits, each read as one of the four flags. 0xE4 is its complement in the low
    // byte and leaves EM clear.
    const ST_GLB_REGISTER_GENERAL g = GlbDecodeGeneral(0x1B);
    EXPECT_TRUE(g.GENERAL_EM && g.GENERAL_SWEM && g.GENERAL_MMOD && g.GENERAL_TEST);
    EXPECT_FALSE(GlbDecodeGeneral(0xE4).GENERAL_EM);
    const GLB_REGISTER_SETTING1 s = GlbDecodeSetting1(0x21);
    EXPECT_TRUE(s.SETTING1_NC && s.SETTING1_CDSL);
    // 0x3A85 splits into a top nibble 3 for AUTHB, the next nibble A for AUTHA, and a low byte
    // 0x85 with three bits set, matching the three flags expected true.
    const GLB_REGISTER_AIST st = GlbDecodeAisle(0x3A85);
    EXPECT_EQ(st.AIST_AUTHB, 3);
    EXPECT_EQ(st.AIST_AUTHA, 0xA);
    EXPECT_TRUE(st.AIST_WWA && !st.AIST_TGA && !st.AIST_DIRB && st.AIST_DIRA && !st.AIST_PCB && st.AIST_PCA);
}

namespace {

// Walks into a 64-entry table and returns (register, value) pairs in the order the walk filled it.
// Only the first n entries are read.
std::vector<std::pair<int, DWORD>> Walk(const std::string& hex) {
    const Bytes b = FromHex(hex);
    ST_GLB_REGISTER_VALUE out[64];
    const int n = GlbWalkRegisters(b.data(), static_cast<int>(b.size()), out, 64);
    std::vector<std::pair<int, DWORD>> v;
    for (int i = 0; i < n; ++i) v.emplace_back(out[i].iReg, out[i].uiValue);
    return v;
}

}  // namespace

TEST(GlbPcmFrame, WalkGoesFromTheLastByteToTheFirst) {
    typedef std::vector<std::pair<int, DWORD>> Regs;
    struct Case {
        const char* what;
        const char* bytes;
        Regs regs;
    } cases[] = {
        {"registers of a reply, counters and empty ones passed over",
         "21 70 90 90 80 81 90 91 80 82 90 95 90 96 80 80 80 80 80 80 80 81 90 9B 8F 8F 8F 8F 8F 8F 8F 8F "
         "90 9C 81 82 80 84 AB B0 E0",
         {{12, 0x1204}, {11, 0xFFFFFFFF}, {1, 2}, {0, 1}}},
        {"register 0 listed after register 1 comes first",
         "21 70 90 91 80 81 90 90 80 81 AB B0 E0",
         {{0, 1}, {1, 1}}},
        {"a tag in the last byte", "80 81 90", {}},
        {"a tag in the last two bytes", "80 81 90 92", {}},
        {"a value running past the end", "90 93 80 81 90 9C 81 82 80", {{3, 1}}},
        {"a register beyond 12", "90 9D 80 81 80 80", {}},
        {"runs of 90", "90 90 90 91 80 83", {{1, 3}, {0, 0x10}, {0, 1}}},
        {"nothing", "", {}},
    };
    // In the first case, register 12 comes out first and register 0 last, and registers 5 and 6
    // are left out.
    for (const Case& c : cases) EXPECT_EQ(Walk(c.bytes), c.regs) << c.what;

    // A full table's worth of tags stops at the room given.
    const Bytes b = FromHex("90 90 80 81 90 90 80 82 90 90 80 83");
    ST_GLB_REGISTER_VALUE out[2];
    EXPECT_EQ(GlbWalkRegisters(b.data(), static_cast<int>(b.size()), out, 2), 2);
    EXPECT_EQ(out[0].uiValue, 3u);
    EXPECT_EQ(out[1].uiValue, 2u);
}
