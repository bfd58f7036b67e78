// One packet record decoded again and again: fresh, used, released, left by a failed decode. Each row
// decodes a sequence of packets into the same record; then, after a release (or without one where
// the row says so), a last packet must decode into it exactly as into a zeroed record, and every
// release on the way must hold. The sanitizer build reports any read of a stale pointer or past a
// list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AdpRecords.h"
#include "AdpTestRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kParaVer = {0x20, 0x24, 0x07, 0x01, 0x00, 0x00, 0x00};

// Line-centre parameter versions (0300): n entries.
Bytes VersionControl(uint32_t n) {
    CBeWriter w;
    w.Bytes({0x20, 0x24, 0x07, 0x01, 0x12, 0x00, 0x00}).Bytes({0x20, 0x24, 0x07, 0x02, 0x00, 0x00, 0x00}).U32(n);
    for (uint32_t i = 0; i < n; ++i) w.U16(0x0300 + i).Bytes({0x20, 0x24, 0x06, 0x30, 0x00, 0x00, 0x00});
    return DataPackPacket(0x0300, w.Data());
}

// Line-map pictures (0013): one picture with a counted text and two buttons.
Bytes Pictures() {
    CBeWriter w;
    w.Append(kParaVer).U8(1);
    w.U8(1).U8(2).U32(5).U32(5).Text("PPPPP").Zeros(3).U32(2);
    for (uint32_t i = 0; i < 2; ++i) w.U8(1).U8(i).U16(0x0102).U32(10).U32(20).U32(0xFFFFFFFF).U32(40);
    return DataPackPacket(0x0013, w.Data());
}

// Stations (0002): two stations with their names.
Bytes Stations() {
    CBeWriter w;
    w.Append(kParaVer).U16(2);
    w.U8(1).U8(1).Fixed("a", 40).Fixed("Alpha", 40);
    w.U8(1).U8(2).Fixed("b", 40).Fixed("Beta", 40);
    return DataPackPacket(0x0002, w.Data());
}

// A list element of a fixed layout: its wire bytes, each the element's index.
Bytes Elements(const AdpType& element, uint32_t n) {
    Bytes b;
    for (uint32_t i = 0; i < n; ++i) b.insert(b.end(), element.minWireSize, uint8_t(i + 1));
    return b;
}

// The card (000B) or YKT card (000D) black list: both counts, then both lists. cut > 0 ends the body
// after that many bytes (10 = after the first count, 12 = after both counts, before the lists).
Bytes BlackList(uint16_t type, uint16_t singles, uint16_t ranges, size_t cut = 0) {
    const AdpType& single = type == 0x000B ? kAdpType_DetailBlackList_t : kAdpType_YKTDetailBlackListInfo_t;
    const AdpType& range = type == 0x000B ? kAdpType_RangeBlackList_t : kAdpType_YKTRangeBlackListInfo_t;
    CBeWriter w;
    w.Bytes({0x20, 0x24, 0x07, 0x01, 0x00, 0x00, 0x00}).U8(1).U16(singles).U16(ranges);
    w.Append(Elements(single, singles)).Append(Elements(range, ranges));
    Bytes body = w.Data();
    if (cut > 0) body.resize(cut);
    Bytes packet = DataPackPacket(type, body);
    if (cut > 0) packet.resize(45 + cut);  // the file ends there
    return packet;
}

Bytes CutAt(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// One decode: the bytes, the message type the checked form expects (0: the plain form), whether it
// decodes, and whether the record is released after it.
struct Decode {
    Bytes bytes;
    uint16_t expected;
    int ok;
    bool release;
};

struct ReuseCase {
    const char* what;
    std::vector<Decode> before;
    Bytes last;             // decodes, and equals the same bytes decoded into a zeroed record
    bool releaseFirst;      // the record is released before the last decode
};

int DecodeInto(DLPacket_t* p, const Bytes& bytes, uint16_t expected, ADP* adp) {
    if (expected == 0) return DecodeRecord(&kAdpType_DLPacket_t, p, bytes, adp);
    Bytes copy = bytes;
    adpmem_create(adp, copy.data(), uint32_t(copy.size()), ADP_DECODE);
    return adp_DLPacket_expect(adp, p, expected);
}

TEST(AdpRecordReuse, ARecordTakesAnyPacketAfterAnyEarlierDecode) {
    const std::vector<ReuseCase> cases = {
        {"versions, released, then pictures", {{VersionControl(3), 0, 1, true}}, Pictures(), false},
        {"versions without entries, then pictures", {{VersionControl(0), 0, 1, false}}, Pictures(), false},
        {"versions held, pictures refused, released, pictures",
         {{VersionControl(2), 0, 1, false}, {Pictures(), 0, 0, false}},
         Pictures(),
         true},
        {"versions through the checked form, released, then pictures",
         {{VersionControl(3), 0x0300, 1, true}},
         Pictures(),
         false},
        {"lines, released, then stations", {{GoldenLinePacket(), 0, 1, true}}, Stations(), false},
        {"stations, released, then lines", {{Stations(), 0, 1, true}}, GoldenLinePacket(), false},
        {"pictures, released, then versions", {{Pictures(), 0, 1, true}}, VersionControl(2), false},
        {"versions released, stations refused by the checked form, then lines",
         {{VersionControl(3), 0, 1, true}, {Stations(), 0x0001, 0, false}},
         GoldenLinePacket(),
         false},
        {"versions released, pictures cut after their message type, then pictures",
         {{VersionControl(3), 0, 1, true}, {CutAt(Pictures(), 25), 0, 0, false}},
         Pictures(),
         false},
        {"versions held, pictures cut after their message type, released, then pictures",
         {{VersionControl(3), 0, 1, false}, {CutAt(Pictures(), 25), 0, 0, false}},
         Pictures(),
         true},
        {"card black list, again cut after its first count",
         {{BlackList(0x000B, 2, 1), 0, 1, false}, {BlackList(0x000B, 5, 3, 10), 0, 0, false}},
         BlackList(0x000B, 1, 4),
         true},
        {"card black list, again cut between its counts and its lists",
         {{BlackList(0x000B, 2, 1), 0, 1, false}, {BlackList(0x000B, 5, 3, 12), 0, 0, false}},
         BlackList(0x000B, 1, 4),
         true},
        {"card black list, again with the same singles and more ranges, cut in the singles",
         {{BlackList(0x000B, 2, 1), 0, 1, false}, {BlackList(0x000B, 2, 3, 15), 0, 0, false}},
         BlackList(0x000B, 2, 1),
         false},
        {"YKT black list, again cut between its counts and its lists",
         {{BlackList(0x000D, 1, 2), 0, 1, false}, {BlackList(0x000D, 4, 6, 12), 0, 0, false}},
         BlackList(0x000D, 3, 1),
         true},
        {"YKT black list, then a card black list cut between counts and lists, released, lines",
         {{BlackList(0x000D, 1, 2), 0, 1, true}, {BlackList(0x000B, 4, 6, 12), 0, 0, false}},
         GoldenLinePacket(),
         true},
    };
    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        DLPacket_t* p = static_cast<DLPacket_t*>(calloc(1, sizeof(DLPacket_t)));
        ADP adp;
        for (const Decode& d : c.before) {
            EXPECT_EQ(DecodeInto(p, d.bytes, d.expected, &adp), d.ok);
            if (!d.ok) {
                EXPECT_NE(adp.iErrNo, 0u);
            }
            if (d.release) {
                EXPECT_EQ(adp_free(adp_DLPacket_t, p), 1);
            }
        }
        if (c.releaseFirst) {
            EXPECT_EQ(adp_free(adp_DLPacket_t, p), 1);
        }
        ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, p, c.last, &adp), 1) << std::hex << adp.iErrNo;

        CTestRecord fresh(&kAdpType_DLPacket_t);
        ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, fresh.Get(), c.last, &adp), 1);
        std::string where;
        EXPECT_TRUE(SameRecord(&kAdpType_DLPacket_t, p, fresh.Get(), &where)) << where;
        EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, p), c.last);
        EXPECT_EQ(adp_free(adp_DLPacket_t, p), 1);
        free(p);
    }
}

// A failed decode leaves each count at the storage its list holds, and the record as the failure
// left it can be encoded and released.
TEST(AdpRecordReuse, FailedDecodeLeavesCountsAtTheirStorage) {
    DLPacket_t p = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, BlackList(0x000B, 2, 1), &adp), 1);
    const F000B_t& b = p.PacketBody.body_u.F000B;
    const DetailBlackList_t* singles = b.DetailBlackList_val;
    const RangeBlackList_t* ranges = b.RangeBlackList_val;

    EXPECT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, BlackList(0x000B, 5, 3, 12), &adp), 0);
    EXPECT_EQ(b.DetailBlackList_val, singles);
    EXPECT_EQ(b.DetailBlackListInfo_len, 2);
    EXPECT_EQ(b.RangeBlackList_val, ranges);
    EXPECT_EQ(b.RangeBlackListInfo_len, 1);

    // Cut before the range count: the singles' count read goes back as well.
    EXPECT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, BlackList(0x000B, 7, 3, 10), &adp), 0);
    EXPECT_EQ(adp.iErrNo, 0x2C44u);
    EXPECT_EQ(b.DetailBlackListInfo_len, 2);
    EXPECT_EQ(b.RangeBlackListInfo_len, 1);
    EXPECT_EQ(adp_sizeof(adp_DLPacket_t, &p), 45u + 12 + 2 * 10 + 18 + 4);
    EXPECT_EQ(adp_free(adp_DLPacket_t, &p), 1);
    EXPECT_EQ(b.DetailBlackListInfo_len, 0);
    EXPECT_EQ(b.RangeBlackListInfo_len, 0);
}

}  // namespace
