// The parameter files of the other station equipment and the business requests: wire sizes, field
// numbers, byte vectors written independently of the codec, decoded the way the parameter loader
// reads its files, and encodes that do not fit their buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "AdpRecords.h"
#include "AdpTestRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the first n bytes of b, used to build files that end early; n must not exceed b.size().
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }
// Decoded BCD fields hold one character per digit, so they compare as a string of digits.
std::string Digits(const bcd_t* d, size_t n) { return std::string(d, n); }

// The same Md5 block closes every golden file built below.
const Bytes kMd5 = TestMd5();

// Views a test record's storage as the generated struct T.
template <typename T>
T& As(const CTestRecord& rec) {
    return *static_cast<T*>(rec.Get());
}

// ---- sizes and field numbers -------------------------------------------------------------------

TEST(AdpFilesRequests, WireSizesOfFilledRecords) {
    // Each row gives a type name, the element counts to put in its lists, and the expected encoded
    // size. For example, VevMasterFile_t with two ParaInfo entries is 7 + 4 + 4 + 2 × 9 + 16 = 49
    // bytes, Vev5010Req_t grows from 27 to 42 bytes with three 5-byte currencies, and Vev6101Req_t
    // is 82 bytes plus 18 per ticket class and 32 per settlement.
    const std::vector<CSizeCase> rows = {
        {"Vev3001File_t", {}, 58},
        {"Vev3104File_t", {}, 85},
        {"Vev3106File_t", {}, 67},
        {"Vev3107File_t", {}, 67},
        {"VevMasterFile_t", {{"ParaInfo_val", 2}}, 7 + 4 + 4 + 2 * 9 + 16},
        {"Vev4006File_t", {}, 27},
        {"Vev4006File_t", {{"YptBlackList_val", 3}}, 27 + 3 * 9},
        {"Vev4010File_t", {}, 27},
        {"Vev4010File_t", {{"CityBlack_val", 3}}, 27 + 3 * 9},
        {"VevA021Req_t", {}, 26},
        {"Vev2030Req_t", {}, 64},
        {"Vev2032Req_t", {{"PSAMCard_val", 2}}, 16 + 2 * 18},
        {"Vev5010Req_t", {}, 27},
        {"Vev5010Req_t", {{"CurrencyInfo_val", 3}}, 42},
        {"Vev5011Req_t", {}, 29},
        {"Vev5012Req_t", {}, 32},
        {"Vev5013Req_t", {}, 28},
        {"Vev6011Req_t", {}, 35},
        {"Vev6012Req_t", {}, 75},
        {"Vev6013Req_t", {}, 127},
        {"Vev6100Req_t", {}, 162},
        {"Vev6101Req_t", {{"TickSortInfo_val", 1}}, 100},
        {"Vev6101Req_t", {{"TickSortInfo_val", 2}, {"SettleData_val", 3}}, 82 + 36 + 96},
        {"VevPSAMCard_t", {}, 18},
        {"VevCurrencyInfo_t", {}, 5},
        {"VevSettleData_t", {}, 32},
        {"VevTickSortInfo_t", {}, 18},
    };
    ExpectWireSizes(rows);
}

// Wire field numbers do not follow declaration order. Each row checks a run of consecutive fields,
// starting at index from, against the numbers listed.
TEST(AdpFilesRequests, FieldNumbersOutOfOrder) {
    struct Row {
        const char* type;
        uint32_t from;  // index of the first field listed
        std::vector<uint16_t> numbers;
    };
    const Row rows[] = {
        {"Vev3001File_t", 14, {17, 18, 19, 15, 16}},
        {"Vev3101File_t", 0, {1, 2, 6, 5, 3}},
        {"Vev7003File_t", 0, {5, 6, 1, 2, 3, 4}},
        {"VevCityBlack_t", 0, {1, 3}},
        {"VevTVMLine_t", 0, {1, 2, 4, 3, 5}},
        {"VevStationConfig_t", 6, {7, 15, 9}},
        {"VevOutTicketType_t", 0, {1, 6, 3, 4, 2, 5}},
        {"VevTranAccount_t", 0, {7, 2, 3}},
        {"Vev6013Req_t", 0, {39, 1, 2, 3}},
        {"Vev5011Req_t", 0, {2, 3, 1, 10, 4, 5, 6, 9, 7, 8}},
        {"VevSettleData_t", 3, {4, 12, 6, 7}},
        {"VevTickSortInfo_t", 0, {6, 1, 2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const AdpType* t = AdpFindType(r.type);
        ASSERT_NE(t, nullptr);
        // Guards the loop below against running past the end of the type's field table.
        ASSERT_LE(r.from + r.numbers.size(), t->fieldCount);
        for (size_t i = 0; i < r.numbers.size(); ++i)
            EXPECT_EQ(t->fields[r.from + i].number, r.numbers[i]) << t->fields[r.from + i].name;
    }
}

// Each name here must resolve to a record type whose last field is the Md5 block.
TEST(AdpFilesRequests, EveryFileTheLoaderNamesHasARecordType) {
    for (const char* name :
         {"Vev3101File_t", "Vev3102File_t", "Vev3103File_t",   "Vev3104File_t", "Vev3105File_t",
          "Vev3106File_t", "Vev3107File_t", "VevMasterFile_t", "Vev3001File_t", "Vev3004File_t",
          "Vev3005File_t", "Vev3006File_t", "Vev3110File_t",   "Vev4001File_t", "Vev4002File_t",
          "Vev4003File_t", "Vev4004File_t", "Vev4005File_t",   "Vev4006File_t", "Vev4010File_t",
          "Vev4011File_t", "Vev4100File_t", "Vev7000File_t",   "Vev7001File_t", "Vev7002File_t",
          "Vev7003File_t", "Vev7010File_t"}) {
        const AdpType* t = AdpFindType(name);
        ASSERT_NE(t, nullptr) << name;
        // Every file ends with its 16-byte Md5 block.
        const AdpField& last = t->fields[t->fieldCount - 1];
        EXPECT_STREQ(last.name, "Md5") << name;
        EXPECT_EQ(last.kind, ADP_K_BLOCK) << name;
        EXPECT_EQ(last.size, 16u) << name;
    }
}

// ---- golden files ------------------------------------------------------------------------------

Bytes File3001() {
    // Layout: 7 BCD bytes of ParaVer, 4 of EffectiveTime, four one-byte settings, four uint16, one
    // uint8, three more uint16, then two 4-byte addresses. This puts Port at byte 38, SwitchTime
    // at 40 and Md5 at 42, for 58 bytes in all; the cut cases below are measured against these
    // offsets.
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x03, 0x01, 0x06, 0x30, 0x00})
        .U32(0x65E11A00)
        .Bytes({30, 3, 10, 20})
        .U16(60)
        .U16(300)
        .U16(3600)
        .U16(5)
        .U8(50)
        .U16(1024)
        .U16(900)
        .U16(120)
        .Bytes({10, 1, 2, 3})
        .Bytes({10, 1, 2, 4})
        .U16(8001)
        .U16(0x0102)
        .Append(kMd5)
        .Data();
}

// One line of two station buttons.
Bytes File3006() {
    // The line takes 36 bytes: 1 for LineID, 30 for FileName (written with Fixed at that width), 4
    // for Remark, and 1 for the station count. Each station takes 11 bytes: a 4-byte DevID, two
    // uint16 values, and three single bytes. The second station's ButtonY of 0xFFFF covers the top
    // of the uint16 range.
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x02, 0x29, 0x00, 0x00, 0x00})
        .Bytes({0xA1, 0xA2, 0xA3, 0xA4})
        .U32(1)
        .U8(2)
        .Fixed("line2.bmp", 30)
        .U32(0x0A0B0C0D)
        .U8(2)
        .Bytes({0x00, 0x00, 0x02, 0x01})
        .U16(100)
        .U16(200)
        .Bytes({40, 20, 0})
        .Bytes({0x00, 0x00, 0x02, 0x02})
        .U16(150)
        .U16(0xFFFF)
        .Bytes({41, 21, 9})
        .Append(kMd5)
        .Data();
}

// No screen window, one line button: the button follows the first count directly.
Bytes File3005() {
    // The TVMMainInfo count is 0 with no elements behind it, then a LineButtonInfo count of 1
    // followed by a 37-byte button: 1 + 2 + 2 + 1 + 1 + 30.
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x02, 0x29, 0x00, 0x00, 0x00})
        .U32(0x65DFC800)
        .U32(0)
        .U32(1)
        .U8(4)
        .U16(10)
        .U16(20)
        .U8(30)
        .U8(40)
        .Fixed("line4.bmp", 30)
        .Append(kMd5)
        .Data();
}

// One station with one device. The station starts at byte 15, its device at 15 + 149.
Bytes File3101() {
    // 15 header bytes (7 + 4 + 4), one station, then Md5.
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x04, 0x01, 0x00, 0x00, 0x00})
        .U32(0x660A0000)
        .U32(1)
        .Append(StationWithOneDevice(1))
        .Append(kMd5)
        .Data();
}

// An 8-byte card number whose last byte varies, followed by one deal byte, for 9 bytes per entry.
Bytes CityBlack(uint8_t last, uint8_t deal) {
    return CBeWriter().Bytes({0x31, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, last}).U8(deal).Data();
}

// 7 + 4 + 2 × 9 + 16 = 45 bytes, which is the 27 of an empty list plus two entries.
Bytes File4010() {
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x05, 0x01, 0x00, 0x00, 0x00})
        .U32(2)
        .Append(CityBlack(0x56, 1))
        .Append(CityBlack(0x57, 2))
        .Append(kMd5)
        .Data();
}

// Line totals: the four uint64 sums, high half first.
Bytes File7002() {
    // A 10-byte head (2 + 4 + 4), four 8-byte sums, then Md5, for 58 bytes. U32(0) followed by
    // U32(0xFFFFFFFF) reads as 0x00000000FFFFFFFF, and 0x80000000 followed by 0 puts the top bit
    // in the high half.
    return CBeWriter()
        .U16(0x7002)
        .U32(0x65BA0000)
        .Bytes({0x20, 0x24, 0x01, 0x31})
        .U32(1)
        .U32(2)
        .U32(0)
        .U32(0xFFFFFFFF)
        .U32(0x80000000)
        .U32(0)
        .U32(0x01020304)
        .U32(0x05060708)
        .Append(kMd5)
        .Data();
}

// Each case gives a name, the record type, the bytes, the expected error number (0 for a full
// decode), a byte count equal in every row to the length of the bytes given, and an optional check
// on the decoded record.
std::vector<CStreamCase> FileCases() {
    const Bytes f3001 = File3001();
    const Bytes f3006 = File3006();
    const Bytes f3101 = File3101();
    const Bytes f4010 = File4010();
    const Bytes f7002 = File7002();
    return {
        {"communication parameters", &kAdpType_Vev3001File_t, f3001, 0, 58,
         [](const void* rec) {
             const Vev3001File_t& f = *static_cast<const Vev3001File_t*>(rec);
             EXPECT_EQ(Digits(f.ParaVer, 14), "20240301063000");
             EXPECT_EQ(f.EffectiveTime, 0x65E11A00u);
             EXPECT_EQ(f.WaitTime, 30);
             EXPECT_EQ(f.RespOverTime, 20);
             EXPECT_EQ(f.PingInterval, 60);
             EXPECT_EQ(f.ClockSynInterval, 3600);
             EXPECT_EQ(f.TranNumLower, 50);
             EXPECT_EQ(f.TranDataUpper, 1024);
             EXPECT_EQ(f.EventUpperInterval, 120);
             EXPECT_EQ(Bytes(f.MainServerIP, f.MainServerIP + 4), (Bytes{10, 1, 2, 3}));
             EXPECT_EQ(Bytes(f.ReserveServerIP, f.ReserveServerIP + 4), (Bytes{10, 1, 2, 4}));
             EXPECT_EQ(f.Port, 8001);
             EXPECT_EQ(f.SwitchTime, 0x0102);
             EXPECT_EQ(Bytes(f.Md5, f.Md5 + 16), kMd5);
         }},
        {"communication parameters cut in Md5", &kAdpType_Vev3001File_t, Cut(f3001, 57), 0x7516, 57, nullptr},
        {"communication parameters ending before Port", &kAdpType_Vev3001File_t, Cut(f3001, 38), 0x7519, 38,
         nullptr},
        {"communication parameters cut in Port", &kAdpType_Vev3001File_t, Cut(f3001, 39), 0x7519, 39,
         nullptr},
        {"communication parameters cut in SwitchTime", &kAdpType_Vev3001File_t, Cut(f3001, 41), 0x7515, 41,
         nullptr},
        {"a line of two stations", &kAdpType_Vev3006File_t, f3006, 0, 7 + 4 + 4 + 36 + 2 * 11 + 16,
         [](const void* rec) {
             const Vev3006File_t& f = *static_cast<const Vev3006File_t*>(rec);
             EXPECT_EQ(Bytes(f.Remark, f.Remark + 4), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
             ASSERT_EQ(f.TVMLine_len, 1u);
             const VevTVMLine_t& line = f.TVMLine_val[0];
             EXPECT_EQ(line.LineID, 2);
             EXPECT_STREQ(line.FileName, "line2.bmp");
             EXPECT_EQ(line.Remark, 0x0A0B0C0Du);
             ASSERT_EQ(line.TVMStation_len, 2);
             EXPECT_EQ(Bytes(line.TVMStation_val[0].DevID, line.TVMStation_val[0].DevID + 4),
                       (Bytes{0, 0, 2, 1}));
             EXPECT_EQ(line.TVMStation_val[0].ButtonX, 100);
             EXPECT_EQ(line.TVMStation_val[0].Width, 20);
             EXPECT_EQ(line.TVMStation_val[1].ButtonY, 0xFFFF);
             EXPECT_EQ(line.TVMStation_val[1].Remark, 9);
             EXPECT_EQ(Bytes(f.Md5, f.Md5 + 16), kMd5);
         }},
        {"a line map cut in its second station", &kAdpType_Vev3006File_t, Cut(f3006, 7 + 4 + 4 + 36 + 11 + 7),
         0x9B3, 7 + 4 + 4 + 36 + 11 + 7, nullptr},
        {"no screen window, one line button", &kAdpType_Vev3005File_t, File3005(), 0, 7 + 4 + 4 + 4 + 37 + 16,
         [](const void* rec) {
             const Vev3005File_t& f = *static_cast<const Vev3005File_t*>(rec);
             EXPECT_EQ(f.TVMMainInfo_len, 0u);
             EXPECT_EQ(f.TVMMainInfo_val, nullptr);
             ASSERT_EQ(f.LineButtonInfo_len, 1u);
             EXPECT_EQ(f.LineButtonInfo_val[0].LineID, 4);
             EXPECT_EQ(f.LineButtonInfo_val[0].ButtonX, 10);
             EXPECT_EQ(f.LineButtonInfo_val[0].ButtonY, 20);
             EXPECT_EQ(f.LineButtonInfo_val[0].Len, 30);
             EXPECT_EQ(f.LineButtonInfo_val[0].Width, 40);
             EXPECT_STREQ(f.LineButtonInfo_val[0].FileName, "line4.bmp");
             EXPECT_EQ(Bytes(f.Md5, f.Md5 + 16), kMd5);
         }},
        {"a station with one device", &kAdpType_Vev3101File_t, f3101, 0, 15 + 149 + 38 + 12 + 16,
         [](const void* rec) {
             const Vev3101File_t& f = *static_cast<const Vev3101File_t*>(rec);
             ASSERT_EQ(f.StationConfig_len, 1u);
             const VevStationConfig_t& s = f.StationConfig_val[0];
             EXPECT_EQ(Bytes(s.StationID, s.StationID + 4), (Bytes{0, 0, 1, 0x23}));
             EXPECT_STREQ(s.MapName, "map0123.bmp");
             EXPECT_EQ(s.Port, 9000);
             EXPECT_EQ(s.GroupID, 7);
             EXPECT_STREQ(s.GroupName, "Group A");
             EXPECT_STREQ(s.EngGroupName, "Group A East Hall");
             ASSERT_EQ(s.DevConfig_len, 1u);
             const VevDevConfig_t& d = s.DevConfig_val[0];
             EXPECT_STREQ(d.DeviceName, "AG05");
             EXPECT_EQ(d.DeviceType, 3);
             EXPECT_EQ(d.MAC[5], 0x5E);
             EXPECT_EQ(d.ServerPort, 10010);
             EXPECT_EQ(d.PositionX, 640u);
             EXPECT_EQ(d.PositionY, 480u);
             EXPECT_EQ(d.Display, 1);
             EXPECT_EQ(s.BeginRunTime, 0x00053000u);
             EXPECT_EQ(s.BeginDelayTime, 15);
             EXPECT_EQ(s.EndRunTime, 0x00233000u);
             EXPECT_EQ(s.EndDelayTime, 30);
             EXPECT_EQ(Bytes(f.Md5, f.Md5 + 16), kMd5);
         }},
        {"station configuration cut in Md5", &kAdpType_Vev3101File_t, Cut(f3101, f3101.size() - 9), 0x7D3,
         long(f3101.size() - 9), nullptr},
        {"station configuration ending before Md5", &kAdpType_Vev3101File_t, Cut(f3101, f3101.size() - 16),
         0x7D3, long(f3101.size() - 16), nullptr},
        {"station configuration cut in a device name", &kAdpType_Vev3101File_t, Cut(f3101, 15 + 149 + 6),
         0xAF2, 15 + 149 + 6, nullptr},
        {"station configuration cut in EngGroupName", &kAdpType_Vev3101File_t, Cut(f3101, 15 + 100), 0x18915,
         15 + 100, nullptr},
        {"city black list", &kAdpType_Vev4010File_t, f4010, 0, 27 + 2 * 9,
         [](const void* rec) {
             const Vev4010File_t& f = *static_cast<const Vev4010File_t*>(rec);
             ASSERT_EQ(f.CityBlack_len, 2u);
             EXPECT_EQ(Bytes(f.CityBlack_val[1].CardID, f.CityBlack_val[1].CardID + 8),
                       (Bytes{0x31, 0, 0, 0, 0, 0x12, 0x34, 0x57}));
             EXPECT_EQ(f.CityBlack_val[0].CityBlackDeal, 1);
             EXPECT_EQ(f.CityBlack_val[1].CityBlackDeal, 2);
         }},
        {"city black list cut after a card", &kAdpType_Vev4010File_t, Cut(f4010, 7 + 4 + 9 + 8), 0xAD3,
         7 + 4 + 9 + 8, nullptr},
        {"a city black-list entry cut after its card", &kAdpType_VevCityBlack_t, Cut(CityBlack(1, 1), 8),
         0xAD3, 8, nullptr},
        {"line totals", &kAdpType_Vev7002File_t, f7002, 0, 58,
         [](const void* rec) {
             const Vev7002File_t& f = *static_cast<const Vev7002File_t*>(rec);
             EXPECT_EQ(f.MessageType, 0x7002);
             EXPECT_EQ(Digits(f.AccDate, 8), "20240131");
             EXPECT_EQ(f.LineDayTotal, 0x0000000100000002u);
             EXPECT_EQ(f.LineNormalTotal, 0x00000000FFFFFFFFu);
             EXPECT_EQ(f.LineSusTotal, 0x8000000000000000u);
             EXPECT_EQ(f.LineSettleTotal, 0x0102030405060708u);
         }},
        {"line totals cut in the low half of a sum", &kAdpType_Vev7002File_t, Cut(f7002, 10 + 8 + 6), 0x925,
         10 + 8 + 6, nullptr},
    };
}

TEST(AdpFilesRequests, FilesDecodedFromAStream) { ExpectStreamCases(FileCases()); }

TEST(AdpFilesRequests, BytesAfterMd5AreNotRead) {
    const Bytes f3006 = File3006();
    // Four extra bytes after Md5; end shows the decode stopped at the end of Md5 and did not read
    // them.
    const Bytes longer = CBeWriter().Append(f3006).U32(0xDEADBEEF).Data();
    CTestRecord rec(&kAdpType_Vev3006File_t);
    ADP adp;
    long end = -1;
    ASSERT_EQ(DecodeRecordFromFile(&kAdpType_Vev3006File_t, rec.Get(), longer, &adp, &end), 1);
    EXPECT_EQ(end, long(f3006.size()));
    static_assert(std::is_same<decltype(VevTVMLine_t::TVMStation_len), uint8_t>::value,
                  "the stations of a line are counted in one byte");
}

// ---- requests ----------------------------------------------------------------------------------

Vev6011Req_t AuditRequest() {
    Vev6011Req_t r = {};
    memcpy(r.AuditTime, "20240131120000", 14);
    r.DevNum = 0x01020304;
    r.CurrentDevDealNum = 5;
    r.EnterNum = 1000;
    r.ExitNum = 990;
    r.ExitMoney = -200;
    r.ReturnTickerNum = 7;
    r.InvalidTicketNum = 0xA0B0C0D0;
    return r;
}

// A 7-byte BCD time followed by seven 4-byte fields, 35 bytes in all. ExitMoney of -200 encodes as
// 0xFFFFFF38 in two's complement.
const Bytes kAuditWire = CBeWriter()
                             .Bytes({0x20, 0x24, 0x01, 0x31, 0x12, 0x00, 0x00})
                             .U32(0x01020304)
                             .U32(5)
                             .U32(1000)
                             .U32(990)
                             .U32(0xFFFFFF38)
                             .U32(7)
                             .U32(0xA0B0C0D0)
                             .Data();

TEST(AdpFilesRequests, GateAuditRequestEncodesToGoldenBytesAndBack) {
    Vev6011Req_t req = AuditRequest();
    EXPECT_EQ(adp_sizeof(adp_Vev6011Req_t, &req), 35u);
    EXPECT_EQ(EncodeRecord(&kAdpType_Vev6011Req_t, &req), kAuditWire);
    Vev6011Req_t back = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_Vev6011Req_t, &back, kAuditWire, &adp), 1);
    EXPECT_EQ(Digits(back.AuditTime, 14), "20240131120000");
    EXPECT_EQ(back.ExitMoney, -200);
    std::string where;
    EXPECT_TRUE(SameRecord(&kAdpType_Vev6011Req_t, &back, &req, &where)) << where;
}

TEST(AdpFilesRequests, GateAuditRequestIntoAShortBufferFailsOnInvalidTicketNum) {
    Vev6011Req_t req = AuditRequest();
    // InvalidTicketNum is the last 4 bytes, at offset 31 (7 + 6 × 4), so every buffer from 31 to
    // 34 bytes lacks room for it. The encode fails on that field with the first 31 bytes already
    // matching the golden bytes, and the rest keep their 0xEE fill.
    for (uint32_t size = 31; size <= 34; ++size) {
        SCOPED_TRACE(size);
        Bytes buf(35, 0xEE);
        ADP adp;
        adpmem_create(&adp, buf.data(), size, ADP_ENCODE);
        EXPECT_EQ(adp_Vev6011Req_t(&adp, &req), 0);
        EXPECT_EQ(adp.iErrNo, 0x5D22u) << std::hex << adp.iErrNo;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 31, kAuditWire.begin()));
        EXPECT_TRUE(std::all_of(buf.begin() + 31, buf.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

TEST(AdpFilesRequests, CashBoxRequestWithoutCurrenciesEndsWithItsZeroCount) {
    Vev5010Req_t req = {};
    memcpy(req.DeviceID, "\x01\x23\x04\x05", 4);
    memcpy(req.OperatorID, "\x00\x00\x12\x34", 4);
    req.ChangeTime = 0x65B9E0C0;
    req.ChangeSeq = 42;
    req.InstallType = 1;
    req.CBoxID = 0x00C0FFEE;
    req.LocationID = 2;
    req.Status = 3;
    // The head is 8 + 4 + 4 + 1 + 4 + 1 + 1 = 23 bytes. The four-byte zero count brings it to 27,
    // and three 5-byte currencies bring it to 42.
    const Bytes head = CBeWriter()
                           .Bytes({0x01, 0x23, 0x04, 0x05, 0x00, 0x00, 0x12, 0x34})
                           .U32(0x65B9E0C0)
                           .U32(42)
                           .U8(1)
                           .U32(0x00C0FFEE)
                           .U8(2)
                           .U8(3)
                           .Data();
    const Bytes empty = CBeWriter().Append(head).U32(0).Data();
    ASSERT_EQ(empty.size(), 27u);
    EXPECT_EQ(EncodeRecord(&kAdpType_Vev5010Req_t, &req), empty);

    // The last entry sets the one-byte currency code to 0xFF with a zero amount.
    VevCurrencyInfo_t currencies[3] = {{1, 100}, {2, 0x01020304}, {0xFF, 0}};
    req.CurrencyInfo_len = 3;
    req.CurrencyInfo_val = currencies;
    const Bytes three =
        CBeWriter().Append(head).U32(3).U8(1).U32(100).U8(2).U32(0x01020304).U8(0xFF).U32(0).Data();
    EXPECT_EQ(adp_sizeof(adp_Vev5010Req_t, &req), 42u);
    EXPECT_EQ(EncodeRecord(&kAdpType_Vev5010Req_t, &req), three);

    // Decoding the empty form allocates nothing.
    Vev5010Req_t back = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_Vev5010Req_t, &back, empty, &adp), 1);
    EXPECT_EQ(back.CurrencyInfo_len, 0u);
    EXPECT_EQ(back.CurrencyInfo_val, nullptr);
    EXPECT_EQ(back.CBoxID, 0x00C0FFEEu);
}

TEST(AdpFilesRequests, BomSettlementFailsInsideTheThirdTicketClass) {
    CTestRecord rec(&kAdpType_Vev6101Req_t);
    FillRecord(&kAdpType_Vev6101Req_t, rec.Get(), 9);
    SetLists(&kAdpType_Vev6101Req_t, rec.Get(), {{"TickSortInfo_val", 3}, {"SettleData_val", 1}});
    const Bytes full = EncodeRecord(&kAdpType_Vev6101Req_t, rec.Get());
    ASSERT_EQ(full.size(), 82u + 3 * 18 + 32);
    // The ticket-class count sits at 74 and the classes start at 78, 18 bytes each, so the third
    // class starts at 78 + 36 = 114.
    const uint32_t third = 78 + 2 * 18;  // the ticket classes follow their count at 74
    struct Row {
        uint32_t size;
        uint32_t errNo;
    };
    // The buffer sizes are one byte into the third class, exactly at its start, just after all
    // three classes, and one byte short of the end. Each size fails with its own error number.
    for (const Row& r : {Row{third + 1, 0x2231}, Row{third, 0x2236}, Row{third + 18, 0x6120},
                         Row{uint32_t(full.size() - 1), 0x7311}}) {
        SCOPED_TRACE(r.size);
        Bytes buf(full.size(), 0);
        ADP adp;
        adpmem_create(&adp, buf.data(), r.size, ADP_ENCODE);
        EXPECT_EQ(adp_Vev6101Req_t(&adp, &As<Vev6101Req_t>(rec)), 0);
        EXPECT_EQ(adp.iErrNo, r.errNo) << std::hex << adp.iErrNo;
    }
}

TEST(AdpFilesRequests, BlackListOneByteShortFailsOnMd5WithTheCardsInTheBuffer) {
    CTestRecord rec(&kAdpType_Vev4006File_t);
    FillRecord(&kAdpType_Vev4006File_t, rec.Get(), 3);
    SetLists(&kAdpType_Vev4006File_t, rec.Get(), {{"YptBlackList_val", 3}});
    const Bytes full = EncodeRecord(&kAdpType_Vev4006File_t, rec.Get());
    // 27 + 3 × 9 = 54 bytes.
    ASSERT_EQ(full.size(), 54u);
    Bytes buf(54, 0);
    ADP adp;
    // One byte short, so the encode fails on Md5 after writing 7 + 4 + 27 = 38 bytes: the head,
    // the count and all three cards.
    adpmem_create(&adp, buf.data(), 53, ADP_ENCODE);
    EXPECT_EQ(adp_Vev4006File_t(&adp, &As<Vev4006File_t>(rec)), 0);
    EXPECT_EQ(adp.iErrNo, 0x8A4u) << std::hex << adp.iErrNo;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 38, full.begin()));
}

// A list count of 2 with a null element pointer makes adp_sizeof return 0 and the encode fail,
// each row with its own error number.
TEST(AdpFilesRequests, CountWithoutElementsFailsToSizeAndEncode) {
    struct Row {
        const AdpType* type;
        const char* list;
        uint32_t errNo;
    };
    const Row rows[] = {
        {&kAdpType_Vev2032Req_t, "PSAMCard_val", 0x4F4},
        {&kAdpType_Vev5010Req_t, "CurrencyInfo_val", 0x579},
        {&kAdpType_Vev6101Req_t, "SettleData_val", 0x6121},
        {&kAdpType_Vev4006File_t, "YptBlackList_val", 0x8A3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type->name);
        CTestRecord rec(r.type);
        const AdpField* list = nullptr;
        for (uint32_t i = 0; i < r.type->fieldCount; ++i)
            if (strcmp(r.type->fields[i].name, r.list) == 0) list = &r.type->fields[i];
        ASSERT_NE(list, nullptr);
        AdpSetCount(rec.Get(), *list, 2);
        EXPECT_EQ(adp_sizeof(r.type->codec, rec.Get()), 0u);
        Bytes buf(4096, 0);
        ADP adp;
        adpmem_create(&adp, buf.data(), uint32_t(buf.size()), ADP_ENCODE);
        EXPECT_EQ(r.type->codec(&adp, rec.Get()), 0);
        EXPECT_EQ(adp.iErrNo, r.errNo) << std::hex << adp.iErrNo;
        // Resets the count to 0 so it matches the null element pointer again before rec goes out
        // of scope.
        AdpSetCount(rec.Get(), *list, 0);
    }
}

}  // namespace
