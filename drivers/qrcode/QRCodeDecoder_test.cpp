/*
 * Checks the decoders against expectations written out by hand. It covers the full character
 * tables of both key maps in both shift states, trimming, VID:PID parsing and list limits, and
 * code assembly in keyboard, point-of-sale and input-event modes, including codes around and above
 * the 1023-character limit. Reports, packets and event records come from CQrScannerSim helpers,
 * and small feeder functions push them through an assembler and collect what it queues. Every
 * table-driven test builds a new assembler per case, so no state leaks between cases.
 */
#include "QRCodeDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QrScannerSim.h"

namespace {

// ---- character tables --------------------------------------------------------------------------

struct KeyRow {
    int first;
    std::string plain;
    std::string shifted;  // '\0' where the shifted key gives nothing
};

// Expected characters by code, written out from the keyboard layout; 0 where nothing is given.
void Fill(const std::vector<KeyRow>& rows, char (*expected)[2], int size) {
    for (int i = 0; i < size; ++i) expected[i][0] = expected[i][1] = 0;
    for (const KeyRow& row : rows)
        for (size_t i = 0; i < row.plain.size(); ++i) {
            expected[row.first + i][0] = row.plain[i];
            expected[row.first + i][1] = row.shifted[i];
        }
}

// Tries usages -1..255 so both ends of the 0..101 range are probed. A usage without an expected
// character must return 0 and leave c as 'x'.
TEST(QrKeyTables, EveryHidUsageInBothShiftStates) {
    const std::vector<KeyRow> rows = {
        {4, "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {30, "1234567890", "!@#$%^&*()"},
        {40, "\n", "\n"},
        {44, " ", " "},
        {45, "-=[]\\", "_+{}|"},
        {51, ";'`,./", ":\"~<>?"},
        {84, "/*-+", "/*-+"},
        {88, "\n", "\n"},
        {89, "123456789", std::string("\0\0\0\0" "5" "\0\0\0\0", 9)},
        {98, "0.", std::string("\0\0", 2)},
        {100, "\\", "|"},
    };
    // 256 entries cover every usage the loop tries past 101; those stay 0 from Fill.
    char expected[256][2];
    Fill(rows, expected, 256);
    for (int usage = -1; usage < 256; ++usage) {
        for (int shift = 0; shift < 2; ++shift) {
            char c = 'x';
            const int n = translate(usage, shift != 0, &c);
            // Usage -1 has no table entry, so nothing is expected for it.
            const char want = usage < 0 ? 0 : expected[usage][shift];
            SCOPED_TRACE("usage " + std::to_string(usage) + " shift " + std::to_string(shift));
            if (want == 0) {
                EXPECT_EQ(n, 0);
                EXPECT_EQ(c, 'x') << "nothing may be written";
            } else {
                EXPECT_EQ(n, 1);
                EXPECT_EQ(c, want);
            }
        }
    }
}

// This table joins code 43 and codes 44..53 into one row from 43, and the decoder's two separate
// rows must agree with it.
TEST(QrKeyTables, EveryInputKeyCodeInBothShiftStates) {
    const std::vector<KeyRow> rows = {
        {2, "1234567890-=", "!@#$%^&*()_+"},
        {16, "qwertyuiop[]", "QWERTYUIOP{}"},
        {28, "\n", "\n"},
        {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
        {71, "789-456+1230.", "789-456+1230."},
    };
    // 600 codes run far past the last row, which ends at 83.
    char expected[600][2];
    Fill(rows, expected, 600);
    for (int code = 0; code < 600; ++code) {
        for (int shift = 0; shift < 2; ++shift) {
            char c = 'x';
            const int n = TranslateKeyCode(code, shift != 0, &c);
            SCOPED_TRACE("code " + std::to_string(code) + " shift " + std::to_string(shift));
            EXPECT_EQ(n, expected[code][shift] ? 1 : 0);
            EXPECT_EQ(c, expected[code][shift] ? expected[code][shift] : 'x');
        }
    }
    char c = 0;
    // Code 57 lies between rows, so it gives 0 even though the HID table gives a space.
    EXPECT_EQ(TranslateKeyCode(57, false, &c), 0) << "the space bar gives nothing";
}

// "ab\r\0\n" loses all three trailing bytes and becomes 2, "a\nb\n" keeps its inner line feed, and
// a lone "\n" or "\r\n" keeps its first byte.
TEST(QrTrim, DropsTrailingNulCrLfButNeverTheFirstCharacter) {
    const struct {
        std::string in;
        int want;
    } cases[] = {
        {"abc\r\n", 3}, {"abc\n", 3}, {std::string("abc\0\0", 5), 3}, {std::string("ab\r\0\n", 5), 2},
        {"a\nb\n", 3},  {"abc", 3},   {"\n", 1},                      {"\r\n", 1},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimCodeEnd(reinterpret_cast<const unsigned char*>(c.in.data()), static_cast<int>(c.in.size())),
                  c.want)
            << "input of " << c.in.size() << " bytes";
    }
}

// ---- vendor and product ids ----------------------------------------------------------------------

TEST(QrVidPid, ParsesTheConfiguredPair) {
    const struct {
        const char* text;
        EM_VID_PID_PARSE want;
        uint16_t vid;
        uint16_t pid;
    } cases[] = {
        {"1EAB:2100", VID_PID_VALID, 0x1EAB, 0x2100},
        {"1eab:2100", VID_PID_VALID, 0x1EAB, 0x2100},
        {"0000:1234", VID_PID_INVALID, 0, 0x1234},
        {"1234:0", VID_PID_INVALID, 0x1234, 0},
        {"1234:", VID_PID_INVALID, 0x1234, 0},
        {"zz:12", VID_PID_INVALID, 0, 0x12},
        {"1EAB:10000", VID_PID_INVALID, 0x1EAB, 0},  // above 16 bits: not taken as 0x0000
        {"000000000000001EAB:2100", VID_PID_VALID, 0x0001, 0x2100},  // vendor text cut at 15 characters
        {"12342100", VID_PID_NO_COLON, 0, 0},
        {":1234", VID_PID_NO_COLON, 0, 0},
        {"/dev/ttyS1", VID_PID_NO_COLON, 0, 0},
        {"", VID_PID_NO_COLON, 0, 0},
    };
    for (const auto& c : cases) {
        // The pair starts at 0xFFFF so the test shows both ids are written whenever a colon is
        // found, including 0 for an id that failed.
        ST_VID_PID_PAIR pair{0xFFFF, 0xFFFF};
        EXPECT_EQ(ParseVidPid(c.text, &pair), c.want) << c.text;
        // For NO_COLON the pair is left unchecked.
        if (c.want != VID_PID_NO_COLON) {
            EXPECT_EQ(pair.vendorId, c.vid) << c.text;
            EXPECT_EQ(pair.productId, c.pid) << c.text;
        }
    }
    ST_VID_PID_PAIR pair{};
    EXPECT_EQ(ParseVidPid(nullptr, &pair), VID_PID_NO_COLON);
}

TEST(QrVidPid, ListAddsOnceAndHoldsAtMost127Pairs) {
    // Four pairs are preset and the rest are zero-initialised, so entry 4 is the end.
    ST_VID_PID_PAIR list[VID_PID_LIST_SIZE] = {{0x1EAB, 0x1310}, {0x1EAB, 0x1303}, {0x1EAB, 0x8210}, {0x1EAB, 0x8203}};
    EXPECT_EQ(AddVidPidPair(list, {0x1EAB, 0x2100}), VID_PID_ADDED);
    EXPECT_EQ(list[4].vendorId, 0x1EAB);
    EXPECT_EQ(list[4].productId, 0x2100);
    EXPECT_EQ(list[5].vendorId, 0);
    EXPECT_EQ(AddVidPidPair(list, {0x1EAB, 0x2100}), VID_PID_PRESENT);
    EXPECT_EQ(AddVidPidPair(list, {0x1EAB, 0x1303}), VID_PID_PRESENT);
    EXPECT_EQ(list[5].vendorId, 0);

    // A stale entry behind the end is overwritten, and the entry after the new pair cleared.
    list[6] = {0x1111, 0x2222};
    EXPECT_EQ(AddVidPidPair(list, {0x3333, 0x4444}), VID_PID_ADDED);
    // Entry 5 took the pair, and the add cleared entry 6.
    EXPECT_EQ(list[6].vendorId, 0);

    // 200 adds with distinct product ids: entries 6..126 take the first 121, and the other 79
    // return LIST_FULL.
    for (uint16_t i = 0; i < 200; ++i) AddVidPidPair(list, {0x5000, static_cast<uint16_t>(i + 1)});
    EXPECT_NE(list[126].vendorId, 0) << "127 usable entries";
    EXPECT_EQ(list[127].vendorId, 0) << "the last entry always ends the list";
    EXPECT_EQ(list[127].productId, 0);
    EXPECT_EQ(AddVidPidPair(list, {0x6000, 0x0001}), VID_PID_LIST_FULL);
}

// ---- keyboard mode -------------------------------------------------------------------------------

std::string Report(uint8_t modifier, std::vector<uint8_t> usages) { return CQrScannerSim::KeyboardReport(modifier, usages); }

// Feeds each report with time 0 and drains the queue after each. Ready codes are kept as iLength
// bytes, so a terminator or 0 byte survives. kinds, when given, records every event kind in order.
std::vector<std::string> FeedReports(CHidKbdCodeAssembler& kbd, const std::vector<std::string>& reports,
                                     std::vector<int>* kinds = nullptr) {
    std::vector<std::string> codes;
    for (const std::string& r : reports) {
        kbd.Feed(reinterpret_cast<const unsigned char*>(r.data()), static_cast<int>(r.size()), 0);
        ST_QR_CODE_EVENT ev;
        while (kbd.Pop(&ev)) {
            if (kinds) kinds->push_back(ev.emKind);
            if (ev.emKind == QR_CODE_READY) codes.emplace_back(ev.szCode, static_cast<size_t>(ev.iLength));
        }
    }
    return codes;
}

TEST(QrKeyboardCode, AssemblesCodesFromReports) {
    const struct {
        const char* name;
        std::vector<std::string> reports;
        std::vector<std::string> codes;
        int pending;
    } cases[] = {
        {"AB1 from four reports",
         {Report(0x02, {4}), Report(0x02, {5}), Report(0, {30}), Report(0, {40})},
         {"AB1\n"},
         0},
        {"release reports between keys", CQrScannerSim::KeyboardReports("aa1"), {"aa1\n"}, 0},
        {"keypad Enter ends a code", {Report(0, {4}), Report(0, {88})}, {"a\n"}, 0},
        {"Enter with nothing before it is ignored", {Report(0, {40}), Report(0, {4})}, {}, 1},
        {"usages stop at the first 0", {Report(0, {4, 0, 5, 40})}, {}, 1},
        {"several usages in one report", {Report(0, {4, 5, 6}), Report(0, {40})}, {"abc\n"}, 0},
        {"two codes in one report", {Report(0, {4, 40, 5}), Report(0, {40})}, {"a\n", "b\n"}, 0},
        {"only left Shift counts", {Report(0x20, {4}), Report(0x22, {5}), Report(0, {40})}, {"aB\n"}, 0},
        {"usages without a character are skipped", {Report(0, {4, 41, 57, 101, 255}), Report(0, {40})}, {"a\n"}, 0},
        {"short and empty reports", {std::string("\0\0\x04", 3), std::string(), std::string("\0\0", 2), Report(0, {40})},
         {"a\n"}, 0},
    };
    // pending is the count of characters kept after the last report. The Enter-first case leaves
    // 'a' pending (1), and the case that stops at the first 0 usage never sees its Enter.
    for (const auto& c : cases) {
        CHidKbdCodeAssembler kbd;
        EXPECT_EQ(FeedReports(kbd, c.reports), c.codes) << c.name;
        EXPECT_EQ(kbd.PendingLength(), c.pending) << c.name;
    }
}

// Times 1000 and 1250 give a duration of 250 from the first character to the Enter.
TEST(QrKeyboardCode, CodeInProgressSurvivesBetweenFeedsAndTimesItsRead) {
    CHidKbdCodeAssembler kbd;
    const std::string a = Report(0x02, {4});
    const std::string enter = Report(0, {40});
    kbd.Feed(reinterpret_cast<const unsigned char*>(a.data()), 8, 1000);
    EXPECT_FALSE(kbd.HasEvent());
    kbd.Feed(reinterpret_cast<const unsigned char*>(enter.data()), 8, 1250);
    ST_QR_CODE_EVENT ev;
    ASSERT_TRUE(kbd.Pop(&ev));
    EXPECT_STREQ(ev.szCode, "A\n");
    EXPECT_EQ(ev.ulDurationMs, 250u);
}

// Lengths 1022 and 1023 end ready, while 1024 and 3000 are dropped. At 1023 the buffer is full
// before Enter and the code has no terminator, so only its first length characters and the size
// limit are checked.
TEST(QrKeyboardCode, CodeLongerThanTheBufferIsDroppedWhole) {
    for (int length : {QR_CODE_MAX - 1, QR_CODE_MAX, QR_CODE_MAX + 1, 3000}) {
        CHidKbdCodeAssembler kbd;
        // Each 'a' is its own report, followed by Enter, 'b' and Enter, so exactly two events are
        // expected.
        std::vector<std::string> reports(static_cast<size_t>(length), Report(0, {4}));
        reports.push_back(Report(0, {40}));
        reports.push_back(Report(0, {5}));
        reports.push_back(Report(0, {40}));
        std::vector<int> kinds;
        const std::vector<std::string> codes = FeedReports(kbd, reports, &kinds);
        SCOPED_TRACE("length " + std::to_string(length));
        ASSERT_EQ(kinds.size(), 2u);
        if (length <= QR_CODE_MAX) {
            EXPECT_EQ(kinds[0], QR_CODE_READY);
            ASSERT_EQ(codes.size(), 2u);
            EXPECT_EQ(codes[0].substr(0, static_cast<size_t>(length)), std::string(static_cast<size_t>(length), 'a'));
            EXPECT_LE(codes[0].size(), static_cast<size_t>(QR_CODE_MAX));
        } else {
            EXPECT_EQ(kinds[0], QR_CODE_DROPPED);
            ASSERT_EQ(codes.size(), 1u);
        }
        // The next code comes out whole after a dropped one, which shows the counts were reset.
        EXPECT_EQ(codes.back(), "b\n") << "the next code is read normally";
    }
}

// ---- point-of-sale mode ----------------------------------------------------------------------------

int FeedPacket(CHidPosCodeAssembler& pos, const std::string& p) {
    return pos.Feed(reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
}

// hundred repeats '0'..'9' and is split 56 + 44 into a full packet and a final one.
TEST(QrPosCode, AssemblesPacketsAndRejectsMalformedOnes) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(static_cast<char>('0' + i % 10));
    const std::string d56 = hundred.substr(0, 56);
    const std::string d44 = hundred.substr(56);
    const struct {
        const char* name;
        std::vector<std::string> packets;
        std::vector<int> results;
        std::string code;
    } cases[] = {
        {"56 + 44 bytes give 100",
         {CQrScannerSim::PosPacket(2, 56, d56, true), CQrScannerSim::PosPacket(2, 44, d44, false)},
         {QR_POS_MORE, QR_POS_DONE},
         hundred},
        {"one packet", {CQrScannerSim::PosPacket(2, 3, "abc", false)}, {QR_POS_DONE}, "abc"},
        {"a 0 byte inside the code is kept", {CQrScannerSim::PosPacket(2, 5, std::string("ab\0cd", 5), false)},
         {QR_POS_DONE}, std::string("ab\0cd", 5)},
        {"empty transfer ends the code",
         {CQrScannerSim::PosPacket(2, 56, d56, true), std::string()},
         {QR_POS_MORE, QR_POS_DONE},
         d56},
        {"length 0 ends the code whatever the flag",
         {CQrScannerSim::PosPacket(2, 2, "ab", true), CQrScannerSim::PosPacket(2, 0, "", true)},
         {QR_POS_MORE, QR_POS_DONE},
         "ab"},
        {"empty transfer alone is an empty code", {std::string()}, {QR_POS_DONE}, ""},
        {"63 bytes: wrong size", {CQrScannerSim::PosPacket(2, 3, "abc", false).substr(0, 63)}, {-101}, ""},
        {"65 bytes: wrong size", {CQrScannerSim::PosPacket(2, 3, "abc", false) + "x"}, {-101}, ""},
        {"8-byte keyboard report: wrong size", {Report(0, {4})}, {-101}, ""},
        {"id 1", {CQrScannerSim::PosPacket(1, 3, "abc", false)}, {-102}, ""},
        {"length 57", {CQrScannerSim::PosPacket(2, 57, d56, false)}, {-103}, ""},
        {"error drops the code in progress",
         {CQrScannerSim::PosPacket(2, 3, "abc", true), CQrScannerSim::PosPacket(3, 0, "", false),
          CQrScannerSim::PosPacket(2, 2, "de", false)},
         {QR_POS_MORE, -102, QR_POS_DONE},
         "de"},
    };
    // The code is compared only when the last result is DONE. In the error case the id-3 packet
    // discards "abc", so the final code is just "de".
    for (const auto& c : cases) {
        CHidPosCodeAssembler pos;
        std::vector<int> results;
        for (const std::string& p : c.packets) results.push_back(FeedPacket(pos, p));
        EXPECT_EQ(results, c.results) << c.name;
        if (results.back() == QR_POS_DONE) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(pos.Code()), static_cast<size_t>(pos.Length())), c.code)
                << c.name;
        }
    }
}

// Lengths 1023, 1024, 1064 (19 full packets) and 5000 are tried, and only 1023 fits. After each, a
// fresh two-byte code must come out whole.
TEST(QrPosCode, CodeLongerThanTheBufferIsDroppedWhole) {
    for (int length : {QR_CODE_MAX, QR_CODE_MAX + 1, 19 * 56, 5000}) {
        CHidPosCodeAssembler pos;
        const std::string code(static_cast<size_t>(length), 'q');
        int last = 0;
        // last keeps only the final packet's result.
        for (const std::string& p : CQrScannerSim::PosPackets(code)) last = FeedPacket(pos, p);
        SCOPED_TRACE("length " + std::to_string(length));
        if (length <= QR_CODE_MAX) {
            EXPECT_EQ(last, QR_POS_DONE);
            EXPECT_EQ(pos.Length(), length);
            EXPECT_EQ(pos.Code()[length], 0);
        } else {
            EXPECT_EQ(last, QR_POS_DROPPED);
            // FullLength reports the whole size of a dropped code.
            EXPECT_EQ(pos.FullLength(), length);
        }
        EXPECT_EQ(FeedPacket(pos, CQrScannerSim::PosPacket(2, 2, "ok", false)), QR_POS_DONE);
        // Reading Code() as a C string relies on the NUL after "ok".
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pos.Code())), "ok");
    }
}

// ---- input events ------------------------------------------------------------------------------

TEST(QrInputEvent, DecodesLittleEndianRecords) {
    // Each field is chosen to show its byte order: type 01 00 is 1, code 2A 01 is 0x012A, and
    // value FE FF FF FF is -2.
    const unsigned char rec[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                   0x01, 0x00, 0x2A, 0x01, 0xFE, 0xFF, 0xFF, 0xFF};
    ST_QR_INPUT_EVENT ev;
    DecodeInputEvent(rec, &ev);
    EXPECT_EQ(ev.uiSeconds, 0x04030201u);
    EXPECT_EQ(ev.uiMicroseconds, 0x08070605u);
    EXPECT_EQ(ev.usType, 1);
    EXPECT_EQ(ev.usCode, 0x012A);
    EXPECT_EQ(ev.iValue, -2);
}

// Decodes whole 16-byte records and drains the queue after each, so events come out in input
// order.
std::vector<ST_QR_CODE_EVENT> FeedEvents(CInputEventCodeAssembler& a, const std::string& bytes) {
    std::vector<ST_QR_CODE_EVENT> out;
    for (size_t off = 0; off + INPUT_EVENT_SIZE <= bytes.size(); off += INPUT_EVENT_SIZE) {
        ST_QR_INPUT_EVENT ev;
        DecodeInputEvent(reinterpret_cast<const unsigned char*>(bytes.data() + off), &ev);
        a.Feed(ev);
        ST_QR_CODE_EVENT e;
        while (a.Pop(&e)) out.push_back(e);
    }
    return out;
}

TEST(QrInputEvent, AssemblesCodesWithShiftAndEnter) {
    using Sim = CQrScannerSim;
    const struct {
        const char* name;
        std::string events;
        std::vector<std::string> codes;  // "<close>" for an Enter without a code
    } cases[] = {
        {"shift, capitals and digits", Sim::InputEvents("Ab1"), {"Ab1"}},
        {"every character of the table", Sim::InputEvents("qQ{}|:\"~<>?!@#$%^&*()_+"), {"qQ{}|:\"~<>?!@#$%^&*()_+"}},
        {"right Shift", Sim::InputEvent(1, 54, 1) + Sim::InputEvent(1, 30, 1) + Sim::InputEvent(1, 54, 0) +
                            Sim::InputEvent(1, 30, 1) + Sim::InputEvent(1, 28, 1),
         {"Aa"}},
        {"repeat counts, release does not", Sim::InputEvent(1, 30, 1) + Sim::InputEvent(1, 30, 2) +
                                                Sim::InputEvent(1, 30, 0) + Sim::InputEvent(1, 28, 1),
         {"aa"}},
        {"other event types are ignored", Sim::InputEvent(4, 30, 1) + Sim::InputEvent(0, 0, 0) +
                                              Sim::InputEvent(1, 31, 1) + Sim::InputEvent(1, 28, 1),
         {"s"}},
        {"keypad ignores shift", Sim::InputEvent(1, 42, 1) + Sim::InputEvent(1, 79, 1) + Sim::InputEvent(1, 28, 1),
         {"1"}},
        {"space gives nothing", Sim::InputEvent(1, 57, 1) + Sim::InputEvent(1, 30, 1) + Sim::InputEvent(1, 28, 1),
         {"a"}},
        {"Enter released is no Enter", Sim::InputEvent(1, 30, 1) + Sim::InputEvent(1, 28, 0), {}},
        {"Enter without a code", Sim::InputEvent(1, 28, 1), {"<close>"}},
        {"two codes in one read", Sim::InputEvents("ab") + Sim::InputEvents("cd"), {"ab", "cd"}},
    };
    // In the keypad case, code 79 gives '1' with or without Shift. With Enter released (value 0),
    // 'a' stays pending and nothing is queued.
    for (const auto& c : cases) {
        CInputEventCodeAssembler a;
        std::vector<std::string> codes;
        for (const ST_QR_CODE_EVENT& e : FeedEvents(a, c.events))
            codes.push_back(e.emKind == QR_CODE_CLOSE ? "<close>" : std::string(e.szCode, static_cast<size_t>(e.iLength)));
        EXPECT_EQ(codes, c.codes) << c.name;
    }
}

// 1024 'z' presses exceed QR_CODE_MAX by one, so the first Enter queues DROPPED carrying 1024, and
// "ok" after it is read normally.
TEST(QrInputEvent, CodeLongerThanTheBufferIsDropped) {
    CInputEventCodeAssembler a;
    const std::vector<ST_QR_CODE_EVENT> out =
        FeedEvents(a, CQrScannerSim::InputEvents(std::string(QR_CODE_MAX + 1, 'z')) + CQrScannerSim::InputEvents("ok"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].emKind, QR_CODE_DROPPED);
    EXPECT_EQ(out[0].iLength, QR_CODE_MAX + 1);
    EXPECT_EQ(out[1].emKind, QR_CODE_READY);
    // STREQ relies on the zeroed event ending the text after "ok".
    EXPECT_STREQ(out[1].szCode, "ok");
}

}  // namespace
