// The field primitives, the transports and the code-page conversion.
#include "Adp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Code = std::function<int(ADP*)>;

// Encodes into a memory buffer; empty when the primitive fails.
Bytes Encode(const Code& code, uint32_t capacity = 1024) {
    // The buffer starts at full capacity so the primitive has room. After success it is cut to
    // iBufCurLen, the count of bytes the context reports as written.
    Bytes buf(capacity);
    ADP adp;
    adpmem_create(&adp, buf.data(), capacity, ADP_ENCODE);
    if (!code(&adp)) return {};
    // The cursor must have advanced by exactly the reported length, so the two measures of
    // progress agree.
    EXPECT_EQ(adp.pBufCur - adp.pBuf, adp.iBufCurLen);
    buf.resize(adp.iBufCurLen);
    return buf;
}

uint32_t Size(const Code& code) {
    ADP adp;
    // The same code runs against a context made by adp_nobytes_create that stores nothing, and its
    // counted length is returned. 0xFFFFFFFF marks failure and never equals a real wire size in
    // these tests.
    return code(adp_nobytes_create(&adp, ADP_ENCODE)) ? adp.iBufCurLen : 0xFFFFFFFF;
}

// Decodes from a heap copy of exactly the input, so a read past the end is caught.
int Decode(const Bytes& bytes, const Code& code, ADP* adp) {
    // One byte is allocated for empty input so malloc always gets a non-zero size, while the
    // context is still told the length is zero.
    uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    adpmem_create(adp, copy, uint32_t(bytes.size()), ADP_DECODE);
    int ok = code(adp);
    // The copy is freed before returning, so any buffer pointers left in adp no longer point to
    // valid memory. Callers here read only iBufCurLen afterwards.
    free(copy);
    return ok;
}

// This overload is for checks that need only the result and not the context state.
int Decode(const Bytes& bytes, const Code& code) {
    ADP adp;
    return Decode(bytes, code, &adp);
}

// Spaced uppercase hex makes gtest failures show which byte differs; for example {0x12, 0xAB}
// becomes "12 AB ".
std::string Hex(const Bytes& b) {
    std::string s;
    // Four characters hold two digits, a space and the snprintf terminator.
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

// ---- integers ----------------------------------------------------------------------------------

// An integer member seen as 64 bits: encode takes v, decode leaves the member (sign-extended) in v.
using IntCode = std::function<int(ADP*, int64_t&)>;

// Each adapter narrows v to the member type before the call and widens the member back afterwards.
// Signed members are sign-extended and unsigned ones zero-extended, so I16 given -2 holds 0xFFFE
// and hands back -2.
IntCode U8(uint32_t size) {
    return [=](ADP* a, int64_t& v) {
        uint8_t m = uint8_t(v);
        int r = adp_uint8_t(a, &m, size);
        v = m;
        return r;
    };
}
IntCode U16(uint32_t size, ByteOrders o) {
    return [=](ADP* a, int64_t& v) {
        uint16_t m = uint16_t(v);
        int r = adp_uint16_t(a, &m, size, o);
        v = m;
        return r;
    };
}
IntCode I16(uint32_t size, ByteOrders o) {
    return [=](ADP* a, int64_t& v) {
        int16_t m = int16_t(v);
        int r = adp_int16_t(a, &m, size, o);
        v = m;
        return r;
    };
}
IntCode U32(uint32_t size, ByteOrders o) {
    return [=](ADP* a, int64_t& v) {
        uint32_t m = uint32_t(v);
        int r = adp_uint32_t(a, &m, size, o);
        v = m;
        return r;
    };
}
IntCode I32(uint32_t size, ByteOrders o) {
    return [=](ADP* a, int64_t& v) {
        int32_t m = int32_t(v);
        int r = adp_int32_t(a, &m, size, o);
        v = m;
        return r;
    };
}
IntCode U64(uint32_t size, ByteOrders o) {
    return [=](ADP* a, int64_t& v) {
        uint64_t m = uint64_t(v);
        int r = adp_uint64_t(a, &m, size, o);
        // int64_t(m) keeps the bit pattern, so 0x8000000000000001 comes back negative and still
        // equals the case value, which is built the same way.
        v = int64_t(m);
        return r;
    };
}

// Each row holds a label for SCOPED_TRACE, an adapter fixed to a wire size and byte order, the
// value, and the exact bytes expected on the wire.
struct IntCase {
    const char* what;
    IntCode code;
    int64_t value;
    Bytes wire;
};

TEST(AdpIntegers, EncodeToWireAndDecodeBack) {
    const IntCase cases[] = {
        {"uint8", U8(1), 0xAB, {0xAB}},
        {"uint8 as 4 bytes", U8(4), 0xAB, {0, 0, 0, 0xAB}},
        {"uint16", U16(2, BO_MOTO), 0x1234, {0x12, 0x34}},
        {"uint16 little-endian", U16(2, BO_INTEL), 0x1234, {0x34, 0x12}},
        {"uint16 as 4 bytes", U16(4, BO_MOTO), 0x1234, {0, 0, 0x12, 0x34}},
        {"uint16 as 4 bytes little-endian", U16(4, BO_INTEL), 0x1234, {0x34, 0x12, 0, 0}},
        {"int16 negative", I16(2, BO_MOTO), -2, {0xFF, 0xFE}},
        {"int16 negative widened", I16(4, BO_MOTO), -2, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint32", U32(4, BO_MOTO), 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {"uint32 little-endian", U32(4, BO_INTEL), 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {"int32 negative", I32(4, BO_MOTO), -1000, {0xFF, 0xFF, 0xFC, 0x18}},
        {"uint64 high half then low half", U64(8, BO_MOTO), 0x100000002LL, {0, 0, 0, 1, 0, 0, 0, 2}},
        {"uint64 little-endian halves", U64(8, BO_INTEL), 0x100000002LL, {1, 0, 0, 0, 2, 0, 0, 0}},
        {"uint64 top bit", U64(8, BO_MOTO), int64_t(0x8000000000000001ULL), {0x80, 0, 0, 0, 0, 0, 0, 1}},
    };
    // Each case is encoded to memory, counted with the no-bytes context, and decoded back. The
    // wire without its last byte must then fail.
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t v = c.value;
        EXPECT_EQ(Hex(Encode([&](ADP* a) { return c.code(a, v); })), Hex(c.wire));
        // The counting context must report the same size as a real encode.
        EXPECT_EQ(Size([&](ADP* a) { return c.code(a, v); }), c.wire.size());
        int64_t back = 0;
        ADP adp;
        ASSERT_EQ(Decode(
                      c.wire, [&](ADP* a) { return c.code(a, back); }, &adp),
                  1);
        EXPECT_EQ(back, c.value);
        // After decoding, the consumed length equals the wire length, so the primitive read
        // exactly its own field.
        EXPECT_EQ(adp.iBufCurLen, c.wire.size());
        // Dropping the final byte must make the end check refuse. For example, the 8-byte uint64
        // wire becomes 7 bytes.
        Bytes cut(c.wire.begin(), c.wire.end() - 1);
        int64_t untouched = 77;
        EXPECT_EQ(Decode(cut, [&](ADP* a) { return c.code(a, untouched); }), 0);
    }
}

TEST(AdpIntegers, WideFormsKeepTheLowBytes) {
    const Bytes wire = {0x12, 0x34, 0x56, 0x78};
    int64_t v = 0;
    // When a field is wider than its member, decode keeps the trailing bytes in big-endian order:
    // 12 34 56 78 gives 0x78 as uint8 and 0x5678 as uint16.
    ASSERT_EQ(Decode(wire, [&](ADP* a) { return U8(4)(a, v); }), 1);
    EXPECT_EQ(v, 0x78);
    ASSERT_EQ(Decode(wire, [&](ADP* a) { return U16(4, BO_MOTO)(a, v); }), 1);
    EXPECT_EQ(v, 0x5678);
    // From 00 00 FF FE the int16 decodes to -2; the high zero bytes are dropped rather than
    // checked as a sign extension.
    ASSERT_EQ(Decode({0x00, 0x00, 0xFF, 0xFE}, [&](ADP* a) { return I16(4, BO_MOTO)(a, v); }), 1);
    EXPECT_EQ(v, -2);
}

TEST(AdpIntegers, UnsupportedSizeFailsWithoutTouchingTheContext) {
    const std::pair<const char*, IntCode> cases[] = {
        {"uint8/2", U8(2)},           {"uint16/1", U16(1, BO_MOTO)},
        {"int16/8", I16(8, BO_MOTO)}, {"uint32/2", U32(2, BO_MOTO)},
        {"int32/8", I32(8, BO_MOTO)}, {"uint64/4", U64(4, BO_MOTO)},
    };
    // The buffer is zeroed and big enough, so any failure here can only come from the size
    // argument.
    uint8_t buf[16] = {};
    // ADP_FREE is included, so the size is checked before the operation is chosen. Length, cursor,
    // iErrNo and the value must all stay as they were.
    for (adp_op op : {ADP_ENCODE, ADP_DECODE, ADP_FREE}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.first);
            ADP adp;
            adpmem_create(&adp, buf, sizeof buf, op);
            int64_t v = 5;
            EXPECT_EQ(c.second(&adp, v), 0);
            EXPECT_EQ(adp.iBufCurLen, 0u);
            EXPECT_EQ(adp.pBufCur, buf);
            EXPECT_EQ(adp.iErrNo, 0u);
            EXPECT_EQ(v, 5);
        }
    }
}

TEST(AdpIntegers, Uint64DecodeAssemblesOnlyWhenBothHalvesWereRead) {
    uint64_t v = 99;
    // Of eight bytes, seven are given: the first half reads, and the second half is short. v must
    // still hold 99, so the result is stored only after both 32-bit halves arrive.
    EXPECT_EQ(Decode({0, 0, 0, 1, 0, 0, 0}, [&](ADP* a) { return adp_uint64_t(a, &v, 8, BO_MOTO); }), 0);
    EXPECT_EQ(v, 99u);
}

// ---- BCD and blocks ----------------------------------------------------------------------------

TEST(AdpBcd, FourteenDigitsAreSevenPackedBytes) {
    // Digits are characters, packed two per byte with the first digit in the high nibble, so
    // "20240131120000" becomes 20 24 01 31 12 00 00.
    bcd_t digits[14];
    memcpy(digits, "20240131120000", 14);
    const Bytes wire = {0x20, 0x24, 0x01, 0x31, 0x12, 0x00, 0x00};
    EXPECT_EQ(Hex(Encode([&](ADP* a) { return adp_bcd_t(a, digits, 7); })), Hex(wire));

    bcd_t back[15];
    // back has one spare slot filled with 'x' to catch any write after the 14 digits.
    memset(back, 'x', sizeof back);
    ASSERT_EQ(Decode(wire, [&](ADP* a) { return adp_bcd_t(a, back, 7); }), 1);
    EXPECT_EQ(std::string(back, 14), "20240131120000");
    EXPECT_EQ(back[14], 'x');  // no terminator after the digits
}

TEST(AdpBcd, NibblesAboveNineDecodeToColonThroughQuestionMarkAndEncodeBack) {
    // Nibble values 10 to 15 map to the ASCII characters after '9', which are ':' to '?'. AF gives
    // ":?" and 9A gives "9:", and encoding those characters restores the same nibbles.
    const Bytes wire = {0xAF, 0x9A, 0xFF};
    bcd_t digits[6];
    ASSERT_EQ(Decode(wire, [&](ADP* a) { return adp_bcd_t(a, digits, 3); }), 1);
    EXPECT_EQ(std::string(digits, 6), ":?9:??");
    EXPECT_EQ(Hex(Encode([&](ADP* a) { return adp_bcd_t(a, digits, 3); })), Hex(wire));
}

TEST(AdpBcd, ShortInputFailsAndLongBcdUsesTheHeap) {
    bcd_t digits[80];
    // Asking for three packed bytes from a two-byte input fails.
    EXPECT_EQ(Decode({0x12, 0x34}, [&](ADP* a) { return adp_bcd_t(a, digits, 3); }), 0);
    // Forty bytes of 0x59 decode to 80 digits, "5959..." filling digits exactly, and encoding them
    // restores the same 40 bytes.
    Bytes wire(40, 0x59);
    ASSERT_EQ(Decode(wire, [&](ADP* a) { return adp_bcd_t(a, digits, 40); }), 1);
    EXPECT_EQ(std::string(digits, 4), "5959");
    EXPECT_EQ(Hex(Encode([&](ADP* a) { return adp_bcd_t(a, digits, 40); })), Hex(wire));
}

// ---- texts -------------------------------------------------------------------------------------

Code Lstr(string_t** text, uint32_t max = 512) {
    // The fourth argument picks the form: 1 is a 4-byte big-endian length followed by the text,
    // and 0 is a fixed field of max bytes. Null code pages leave the bytes unconverted in these
    // tests.
    return [=](ADP* a) { return adp_string_t(a, text, max, 1, nullptr, nullptr); };
}
Code Str(string_t** text, uint32_t max) {
    return [=](ADP* a) { return adp_string_t(a, text, max, 0, nullptr, nullptr); };
}

// A heap copy of exactly the text and its terminator, so reading past it is caught.
string_t* HeapText(const std::string& s) {
    // size + 1 bytes are allocated so the terminator is copied as well.
    string_t* p = static_cast<string_t*>(malloc(s.size() + 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

TEST(AdpCountedText, LengthTextAndPaddingToFourBytes) {
    string_t* text = HeapText("abc");
    // The length 00 00 00 03 is followed by "abc" and one zero byte, which brings the field to a
    // multiple of four.
    EXPECT_EQ(Hex(Encode(Lstr(&text))), Hex({0, 0, 0, 3, 'a', 'b', 'c', 0}));
    EXPECT_EQ(Size(Lstr(&text)), 8u);
    free(text);

    // (text length, wire bytes or 0 for a failing encode) with max 512
    const std::pair<size_t, uint32_t> cases[] = {{0, 4},     {1, 8},     {4, 8},     {508, 512}, {509, 516},
                                                 {510, 516}, {511, 516}, {512, 516}, {513, 0}};
    // The wire size is 4 plus the text length rounded up to four. For example 508 gives 512, and
    // 509 to 512 all give 516. At 513 the text exceeds max, the encode fails and Encode returns
    // empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        string_t* t = HeapText(std::string(c.first, 'q'));
        Bytes wire = Encode(Lstr(&t), 1024);
        EXPECT_EQ(wire.size(), c.second);
        if (!wire.empty()) {
            // Only the low length byte is compared; for 509 that byte is 0xFD.
            EXPECT_EQ(wire[3], uint8_t(c.first & 0xFF));
            // Every padding byte after the text must be zero.
            for (size_t k = 4 + c.first; k < wire.size(); ++k) EXPECT_EQ(wire[k], 0);
            string_t* back = nullptr;
            ASSERT_EQ(Decode(wire, Lstr(&back)), 1);
            // A zero length decodes to a null pointer, so the empty case is compared as an empty
            // string.
            EXPECT_EQ(back == nullptr ? std::string() : std::string(back), std::string(t));
            free(back);
        }
        free(t);
    }
}

TEST(AdpCountedText, LengthZeroReadsNothingMore) {
    string_t* text = nullptr;
    ADP adp;
    // A zero length leaves the pointer null and consumes only the four length bytes, so the
    // trailing 0x55 is not read.
    ASSERT_EQ(Decode({0, 0, 0, 0, 0x55}, Lstr(&text), &adp), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(adp.iBufCurLen, 4u);

    // A text the record already holds is emptied, not left standing.
    char held[513] = "stale";
    // held is 513 bytes, which is max 512 plus the terminator. Decoding into a non-null pointer
    // writes into that storage and keeps the pointer.
    text = held;
    ASSERT_EQ(Decode({0, 0, 0, 0}, Lstr(&text)), 1);
    EXPECT_EQ(text, held);
    EXPECT_STREQ(held, "");
}

TEST(AdpCountedText, BadLengthsFailBeforeAnythingIsAllocated) {
    struct Case {
        const char* what;
        uint32_t len;
        size_t follow;  // bytes present after the length
        uint32_t max;
        int ok;
    };
    // Each bad length must be refused while text is still null. Length plus padding must not
    // exceed max, as when 509 pads to 512 against a max of 511. The arithmetic must not wrap, as
    // when 0xFFFFFFFD plus 3 padding comes to zero in 32 bits. The input must also hold all the
    // bytes.
    const Case cases[] = {
        {"fits with its padding", 509, 600, 512, 1},
        {"padding takes it past the bound", 509, 600, 511, 0},
        {"longer than the bound", 513, 600, 512, 0},
        {"wraps a 32-bit size check", 0xFFFFFFFF, 600, 512, 0},
        {"wraps with its padding", 0xFFFFFFFD, 600, 512, 0},
        {"more than the input holds", 500, 10, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The length goes big-endian into the first four bytes, and 'z' bytes fill the rest.
        Bytes wire = {uint8_t(c.len >> 24), uint8_t(c.len >> 16), uint8_t(c.len >> 8), uint8_t(c.len)};
        wire.resize(4 + c.follow, 'z');
        string_t* text = nullptr;
        EXPECT_EQ(Decode(wire, Lstr(&text, c.max)), c.ok);
        if (c.ok) {
            // The fill has no zero bytes, so strlen of 509 shows that the decoder terminated the
            // text itself.
            EXPECT_EQ(strlen(text), c.len);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        free(text);
    }
}

TEST(AdpCountedText, DecodesIntoTheCallersStorage) {
    char storage[513];
    memset(storage, 'x', sizeof storage);
    string_t* text = storage;
    ADP adp;
    // The iBufCurLen of 12 is the 4-byte length, 5 bytes of text and 3 bytes of padding. The text
    // lands inside storage with its terminator.
    ASSERT_EQ(Decode({0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}, Lstr(&text), &adp), 1);
    EXPECT_EQ(text, storage);
    EXPECT_STREQ(storage, "hello");
    EXPECT_EQ(adp.iBufCurLen, 12u);
}

TEST(AdpFixedText, EncodesExactlyNBytesFromAShorterLongerOrMissingSource) {
    const std::pair<const char*, std::string> cases[] = {
        {"shorter", "ab"}, {"exact", "abcdefgh"}, {"longer", "abcdefghij"}, {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        string_t* t = HeapText(c.second);
        Bytes wire = Encode(Str(&t, 8));
        // The expected bytes are the source cut to 8 characters and then padded with zeros to 8.
        std::string expect = c.second.substr(0, 8);
        expect.resize(8, '\0');
        EXPECT_EQ(Hex(wire), Hex(Bytes(expect.begin(), expect.end())));
        free(t);
    }
    string_t* none = nullptr;
    // A null text encodes as eight zero bytes.
    EXPECT_EQ(Hex(Encode(Str(&none, 8))), Hex(Bytes(8, 0)));
}

TEST(AdpFixedText, DecodeAddsATerminatorAfterAllNBytes) {
    Bytes wire(40, 'S');
    string_t* text = nullptr;
    ADP adp;
    ASSERT_EQ(Decode(wire, Str(&text, 40), &adp), 1);
    // All 40 non-zero bytes are kept, and a terminator follows them.
    EXPECT_EQ(strlen(text), 40u);
    EXPECT_EQ(adp.iBufCurLen, 40u);
    // Decoding again reuses the storage (max + 1 bytes).
    string_t* first = text;
    Bytes other(40, 0);
    // The second wire is 'T' followed by zeros, so the reused storage reads as "T".
    other[0] = 'T';
    ASSERT_EQ(Decode(other, Str(&text, 40)), 1);
    EXPECT_EQ(text, first);
    EXPECT_STREQ(text, "T");
    ADP release;
    // ADP_FREE on a no-bytes context releases the text and sets the pointer to null.
    ASSERT_EQ(Str(&text, 40)(adp_nobytes_create(&release, ADP_FREE)), 1);
    EXPECT_EQ(text, nullptr);
}

TEST(AdpText, FreeReleasesAnyTextAndAcceptsNull) {
    string_t* text = HeapText(std::string(600, 'L'));  // longer than its field: still released
    ADP adp;
    // The text is released even though it is longer than max, and a second call with the now-null
    // pointer still succeeds.
    ASSERT_EQ(Lstr(&text)(adp_nobytes_create(&adp, ADP_FREE)), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(Lstr(&text)(adp_nobytes_create(&adp, ADP_FREE)), 1);
}

TEST(AdpText, UnsupportedFormOrBoundFails) {
    string_t* text = nullptr;
    uint8_t buf[8] = {};
    ADP adp;
    adpmem_create(&adp, buf, sizeof buf, ADP_DECODE);
    // Form 2 and a max above ADP_MAX_TEXT are refused before any byte is read or anything is
    // allocated.
    EXPECT_EQ(adp_string_t(&adp, &text, 8, 2, nullptr, nullptr), 0);
    EXPECT_EQ(adp_string_t(&adp, &text, ADP_MAX_TEXT + 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(adp.iBufCurLen, 0u);
    EXPECT_EQ(text, nullptr);
}

TEST(AdpText, CodePagesConvertKeepingTheLength) {
    const char* zhong = "\xE4\xB8\xAD";  // one character in UTF-8, D6 D0 in GBK
    string_t* text = HeapText(zhong);
    auto code = [&](string_t** t) {
        return [=](ADP* a) { return adp_string_t(a, t, 512, 1, "GBK", "UTF8"); };
    };
    // The 3 UTF-8 bytes become D6 D0 in GBK, but the length stays 3: the field holds D6 D0 00 and
    // then one byte of padding.
    EXPECT_EQ(Hex(Encode(code(&text))), Hex({0, 0, 0, 3, 0xD6, 0xD0, 0, 0}));
    free(text);

    string_t* back = nullptr;
    // Plain ASCII decodes unchanged through the conversion.
    ASSERT_EQ(Decode({0, 0, 0, 2, 'o', 'k', 0, 0}, code(&back)), 1);
    EXPECT_STREQ(back, "ok");
    free(back);

    // A GBK character of two bytes needs three in UTF-8: its wire length cannot hold the result.
    for (uint8_t len : {2, 4}) {
        back = nullptr;
        // Both the exact 2-byte field and a 4-byte field with zero padding fail. This matches
        // Code_Convert returning 0 on padded input below.
        EXPECT_EQ(Decode({0, 0, 0, len, 0xD6, 0xD0, 0, 0}, code(&back)), 0);
        free(back);
    }
}

// ---- transports --------------------------------------------------------------------------------

TEST(AdpTransport, MemoryFieldMustEndInsideTheBuffer) {
    uint8_t buf[6] = {};
    ADP adp;
    // The first uint32 ends at byte 4, inside the 6-byte buffer. The second would cross the end,
    // so it fails and the first four bytes stay as written.
    adpmem_create(&adp, buf, sizeof buf, ADP_ENCODE);
    uint32_t v = 0x01020304;
    ASSERT_EQ(adp_uint32_t(&adp, &v, 4, BO_MOTO), 1);
    EXPECT_EQ(adp_uint32_t(&adp, &v, 4, BO_MOTO), 0);  // would end at byte 8
    EXPECT_EQ(Hex(Bytes(buf, buf + 4)), Hex({1, 2, 3, 4}));
    // A zero-length put at the cursor ends inside the buffer and succeeds.
    EXPECT_EQ(adp_putbytes(&adp, nullptr, 0), 1);
}

TEST(AdpTransport, StreamFieldIsOneWholeItem) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    ADP adp;
    adpstdio_create(&adp, f, ADP_ENCODE);
    uint16_t v = 0xBEEF;
    ASSERT_EQ(adp_uint16_t(&adp, &v, 2, BO_MOTO), 1);
    ASSERT_EQ(adp_uint16_t(&adp, &v, 2, BO_MOTO), 1);
    // The stream is rewound so the decode reads from the start of what was written.
    rewind(f);
    adpstdio_create(&adp, f, ADP_DECODE);
    uint32_t back = 0;
    ASSERT_EQ(adp_uint32_t(&adp, &back, 4, BO_MOTO), 1);
    // Two 2-byte writes read back as one 4-byte item, 0xBEEFBEEF; the next single byte meets end
    // of file.
    EXPECT_EQ(back, 0xBEEFBEEFu);
    EXPECT_EQ(adp_uint8_t(&adp, reinterpret_cast<uint8_t*>(&back), 1), 0);  // end of file
    fclose(f);
}

TEST(AdpTransport, ReverseByteOrderOnlyForTwoAndFourBytes) {
    uint8_t b[4] = {1, 2, 3, 4};
    // Lengths 4 and 2 reverse in place and return the same pointer. {1,2,3,4} becomes {4,3,2,1},
    // then the first two swap to give {3,4,2,1}, and length 3 changes nothing.
    EXPECT_EQ(ReverseByteOrder(b, 4), b);
    EXPECT_EQ(Hex(Bytes(b, b + 4)), Hex({4, 3, 2, 1}));
    ReverseByteOrder(b, 2);
    EXPECT_EQ(Hex(Bytes(b, b + 4)), Hex({3, 4, 2, 1}));
    ReverseByteOrder(b, 3);
    EXPECT_EQ(Hex(Bytes(b, b + 4)), Hex({3, 4, 2, 1}));
}

// ---- code pages --------------------------------------------------------------------------------

TEST(CodeConvert, ConvertsAndTerminatesOnlyWhereThereIsRoom) {
    struct Case {
        const char* what;
        std::string in;
        const char* to;
        const char* from;
        int result;
        std::string out;  // the bytes written, terminator included where there was room
    };
    const std::string zhongUtf8 = "\xE4\xB8\xAD", zhongGbk = "\xD6\xD0", wenGbk = "\xCE\xC4";
    // The arguments are (in, out, len, to, from), and out is exactly len bytes. "abcd" fills all
    // four bytes with no terminator. The 3 UTF-8 bytes become 2 GBK bytes plus a terminator.
    // Failing cases still write what fit: two GBK characters need 6 UTF-8 bytes, so only the first
    // and a terminator fit in 4.
    const Case cases[] = {
        {"full result keeps its last byte", "abcd", "UTF8", "GBK", 1, "abcd"},
        {"shorter result is terminated", zhongUtf8, "GBK", "UTF8", 1, zhongGbk + std::string(1, '\0')},
        {"gb2312 text with its zero padding", zhongGbk + std::string(2, '\0'), "UTF8", "gb2312", 0,
         zhongUtf8 + std::string(1, '\0')},
        {"result longer than len", zhongGbk + wenGbk, "UTF8", "GBK", 0, zhongUtf8 + std::string(1, '\0')},
        {"invalid input",
         "a\xFF\xFF"
         "b",
         "UTF8", "GBK", 0, std::string("a\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t len = c.in.size();
        char* out = static_cast<char*>(malloc(len));  // exactly len: a write past it is caught
        // Filling with 0x7E separates written bytes from untouched ones; only the first
        // c.out.size() bytes are compared.
        memset(out, 0x7E, len);
        EXPECT_EQ(Code_Convert(c.in.data(), out, len, c.to, c.from), c.result);
        EXPECT_EQ(Hex(Bytes(out, out + c.out.size())), Hex(Bytes(c.out.begin(), c.out.end())));
        free(out);
    }
    char out[4] = {'k', 'k', 'k', 'k'};
    // An unknown code page returns 0 without writing to out.
    EXPECT_EQ(Code_Convert("ab", out, 2, "UTF8", "NO-SUCH-CODE-PAGE"), 0);
    EXPECT_EQ(out[0], 'k');
}

}  // namespace
