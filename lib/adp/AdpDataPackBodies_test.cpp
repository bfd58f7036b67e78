// The further parameter bodies, the transaction, clearing, ticket stock, application, device change,
// audit and settlement bodies, and the command, notice and device-status bodies of the data-pack
// packet: wire sizes, fields out of order, packets cut inside a field, byte vectors written
// independently of the codec, and every body inside a packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "AdpRecords.h"
#include "AdpTestRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps the first n bytes, so a packet can end inside a chosen field; n must not exceed b.size().
// Every cut below is written as 45 plus an offset into the body, because each packet puts its body
// after 45 header bytes and ends with 4 more bytes.
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }
// BCD fields decode to digit characters with no terminator, so the string is built from exactly n
// characters rather than read up to a zero byte.
std::string Digits(const bcd_t* d, size_t n) { return std::string(d, n); }
// Copies n raw bytes of a block_t member into a vector, so a comparison failure prints every byte.
Bytes Block(const block_t* b, size_t n) { return Bytes(b, b + n); }

// The check lambdas receive the decoded packet as void*; this casts it back to DLPacket_t and
// returns its body, whose union member is then chosen by the test.
const DLPacketBody_t& BodyOf(const void* rec) { return static_cast<const DLPacket_t*>(rec)->PacketBody; }

// Seven packed BCD bytes that decode to 14 digit characters. They are reused wherever a body needs
// a 7-byte date-time or version, which is why so many checks expect "20240701120000".
const Bytes kVersion = {0x20, 0x24, 0x07, 0x01, 0x12, 0x00, 0x00};  // 20240701120000

// The wire sizes and byte vectors below depend on these member types: a uint16 station is 2
// big-endian bytes, so ModeListInfo_t is 1 + 2 + 1 + 3 * 7 = 25 bytes.
static_assert(std::is_same<decltype(ModeListInfo_t::StationID), uint16_t>::value,
              "a mode's station is a uint16, not a block");
// Being signed in memory makes the wire byte FF read back as -1, which
// AngleByteFFIsMinusOneAndEncodesBackToFF relies on.
static_assert(std::is_same<decltype(DevCfgGroupInfo_t::Angle), int8_t>::value, "Angle is signed in memory");
// Eight BCD bytes give two digit characters each and no terminator, so the member must hold
// exactly 16 characters.
static_assert(sizeof DevCfgGroupInfo_t::DevMAC == 16, "DevMAC: 8 wire bytes, 16 digits");
// TicketIssue writes the issue's directory as one byte (U8(0xFE)), and the 53-byte issue size
// counts it as one; the receipt's uint16 directory takes two.
static_assert(std::is_same<decltype(LineCenterTicketinRecord_t::TicketDirectory), uint16_t>::value &&
                  std::is_same<decltype(LineCenterTicketoutRecord_t::TicketDirectory), uint8_t>::value,
              "the receipt's directory is a uint16, the issue's a uint8");
// These members are arrays of one raw byte rather than integers, so the checks read them as
// TranType[0] and Sex[0].
static_assert(std::is_same<decltype(SingleTicketsInfo_t::TranType), block_t[1]>::value &&
                  std::is_same<decltype(SingleTicketsInfo_t::TestFlag), block_t[1]>::value &&
                  std::is_same<decltype(F4001_t::DevID), block_t[1]>::value &&
                  std::is_same<decltype(PersonalCardApply_t::Sex), block_t[1]>::value &&
                  std::is_same<decltype(PersonalCardApply_t::IdentificationType), block_t[1]>::value &&
                  std::is_same<decltype(ClearDissentData_t::LineCenterNO), block_t[1]>::value,
              "single raw bytes");
// A signed amount lets U32(uint32_t(-150)) decode back to -150; the unsigned cast is needed only
// by the writer.
static_assert(std::is_same<decltype(SingleTicketsInfo_t::TranAmount), int32_t>::value, "amounts are signed");
// A uint8 ticket type takes one wire byte, which the 17-byte DevTransRecordLostData_t size counts.
static_assert(std::is_same<decltype(DevTransRecordLostData_t::TicketType), uint8_t>::value,
              "a sequence gap's ticket type is a uint8");

// ---- sizes and field numbers -------------------------------------------------------------------

TEST(AdpDataPackBodies, WireSizesThroughAdpSizeof) {
    // Each row names a record type, the list members given a length, and the adp_sizeof result
    // expected for a zeroed record. F000B with two detail entries and one range is 7 (date) + 1
    // (type) + 2 + 2 (counts) + 2 * 10 + 18 = 50, the same as F000D, whose range CRC is a uint32
    // and not 4 raw bytes. Rows with no lists show the size of the fixed fields alone, for example
    // 2 for an empty F1001_t.
    const std::vector<CSizeCase> rows = {
        {"ExchangeInfo_t", {}, 6},
        {"StationRange_t", {}, 5},
        {"TickPriceRangeInof_t", {}, 50},
        {"CouAndRanTicketSec_t", {}, 4},
        {"FixedDateTickeInfo_t", {}, 5},
        {"CommemorativeTicket_t", {}, 114},
        {"DetailBlackList_t", {}, 10},
        {"RangeBlackList_t", {}, 18},
        {"SamBlackList_t", {}, 11},
        {"YKTDetailBlackListInfo_t", {}, 10},
        {"YKTRangeBlackListInfo_t", {}, 18},
        {"HolidayInfo_t", {}, 5},
        {"PeakTimeInfo_t", {}, 6},
        {"ParaVerControlInfo_t", {}, 9},
        {"ModeListInfo_t", {}, 25},
        {"TicketCardDirInfo_t", {}, 42},
        {"LCParaVerCtlInfo_t", {}, 9},
        {"DevCfgGroupInfo_t", {}, 38},
        {"RoleFunction_t", {}, 1},
        {"ConfigRole_t", {}, 1},
        {"ConfigStation_t", {}, 4},
        {"ConfigDevType_t", {}, 1},
        {"F000B_t", {{"DetailBlackList_val", 2}, {"RangeBlackList_val", 1}}, 7 + 1 + 2 + 2 + 2 * 10 + 18},
        {"F000D_t", {{"YKTDetailBlackListInfo_val", 2}, {"YKTRangeBlackListInfo_val", 1}}, 50},
        {"F0306_t", {}, 22},
        {"F001B_t", {}, 5},
        {"F0019_t", {}, 2},
        {"Operator_t", {}, 4 + 32 + 64 + 16 + 7 + 7 + 1 + 3 * 4},
        {"DL6001_t", {}, 17},
        {"DL6002_t", {}, 27},
        {"DL6003_t", {}, 40},
        {"DL6004_t", {}, 30},
        {"DL6005_t", {}, 31},
        {"DL6007_t", {}, 21},
        {"DL6008_t", {}, 28},
        {"DL6101_t", {}, 10},
        {"DL6102_t", {}, 3},
        {"DL6103_t", {}, 105},
        {"DL6201_t", {}, 17},
        {"DL6301_t", {}, 1},
        {"DL6302_t", {}, 17},
        {"DL6303_t", {}, 6},
        {"DL7001_t", {}, 2},
        {"DL7001_t", {{"DevStatusInfo_val", 3}}, 2 + 35 * 3},
        {"DL7002_t", {}, 3},
        {"DL7002_t", {{"DevStatusStatisInfo_val", 3}}, 3 + 9 * 3},
        {"SingleTicketsInfo_t", {}, 105},
        {"ClearDissentData_t", {}, 205},
        {"YPTAbnorTransDataDetail_t", {}, 44},
        {"YPTAbnorRedistriDataDetail_t", {}, 43},
        {"YPTClearingDailyData_t", {}, 151},
        {"YPTClearingReconData_t", {}, 71},
        {"DevTransRecordLostData_t", {}, 17},
        {"YPTDataPackageClearDetail_t", {}, 63},
        {"YKTClearingDailyData_t", {}, 151},
        {"YKTAbnorTransDataDetail_t", {}, 44},
        {"YKTAbnorRedistriDataDetail_t", {}, 42},
        {"YKTClearingReconData_t", {}, 75},
        {"YKTDataPackageClearDetail_t", {}, 63},
        {"F1001_t", {}, 2},
        {"F1001_t", {{"SingleTicketsInfo_val", 3}}, 2 + 105 * 3},
        {"F2003_t", {{"YPTAbnorRedistriDataDetail_val", 1}}, 55},
        {"F200A_t", {{"YKTAbnorRedistriDataDetail_val", 1}}, 54},
        {"F2007_t", {}, 3},
        {"TicketStoreAllocateRequestInfo_t", {}, 215},
        {"TicketStoreAllocateResultNotice_t", {}, 29},
        {"TicketStoreStocktakingData_t", {}, 26},
        {"LineCenterTicketinRecord_t", {}, 50},
        {"LineCenterTicketoutRecord_t", {}, 53},
        {"NoInstantReturnCardApply_t", {}, 248},
        {"PSAMCardInfo_t", {}, 57},
        {"CurrencyInfo_t", {}, 5},
        {"TicketboxChangeInfo_t", {}, 13},
        {"TVMAuditData_t", {}, 127},
        {"BOMAuditData_t", {}, 75},
        {"AGAuditData_t", {}, 35},
        {"SettlementData_t", {}, 32},
        {"TVMSettlementData_t", {}, 154},
        {"TVMFaultTransactionNoticeInfo_t", {}, 16},
        {"F3009_t", {}, 553},  // whatever ReasonLength says: the filled records differ in it
    };
    // The whole table is run in one pass, so a single wrong size does not hide the rows after it.
    ExpectWireSizes(rows);
}

// The command records are coded by codecs named after the message type (adp_F6001_t for DL6001_t),
// while the registry keeps the record names; both spellings must keep working.
TEST(AdpDataPackBodies, CommandsTheirResultAndAnAbnormalTransactionAreCodedByTheirOwnCodecNames) {
    DL6001_t c1 = {};
    DL6002_t c2 = {};
    DL6003_t c3 = {};
    DL6004_t c4 = {};
    DL6201_t r = {};
    // The sizes match the DL6001_t to DL6004_t and DL6201_t rows of the size table, so both codec
    // names reach the same field list.
    EXPECT_EQ(adp_sizeof(adp_F6001_t, &c1), 17u);
    EXPECT_EQ(adp_sizeof(adp_F6002_t, &c2), 27u);
    EXPECT_EQ(adp_sizeof(adp_F6003_t, &c3), 40u);
    EXPECT_EQ(adp_sizeof(adp_F6004_t, &c4), 30u);
    EXPECT_EQ(adp_sizeof(adp_F6201_t, &r), 17u);
    // The registry keeps the records' own names.
    YPTAbnorTransDataDetail_t d = {};
    // This codec name lacks the s in "Trans" that the record name has; the registry below is
    // looked up by the record name.
    EXPECT_EQ(adp_sizeof(adp_YPTAbnorTranDataDetail_t, &d), 44u);
    // AdpFindType searches by record type name, so each of these names must be registered even
    // though its codec has another name.
    for (const char* name :
         {"DL6001_t", "DL6002_t", "DL6003_t", "DL6004_t", "DL6201_t", "YPTAbnorTransDataDetail_t"})
        EXPECT_NE(AdpFindType(name), nullptr) << name;
}

// Field names and numbers, in wire order from the field at index `from`, where the tables take
// another order or another name than the obvious one.
TEST(AdpDataPackBodies, FieldsOutOfOrderOrOtherwiseNamed) {
    // from is the index of the first field checked, and fields lists the expected names and error
    // numbers from there in wire order. The number is not the position: in F0016_t from index 2
    // the numbers read 3, 5, 4, so CRWProgramLength is coded before CRWProgram although its number
    // is higher.
    struct Row {
        const char* type;
        uint32_t from;
        std::vector<std::pair<const char*, uint16_t>> fields;
    };
    // These are the places where an error number cannot be inferred from the wire order. For
    // example, field 9 of DevCfgGroupInfo_t is Angle and is also numbered 9, but DevickeName sits
    // at index 1 with number 11.
    const Row rows[] = {
        {"F0007_t", 1, {{"TickPriceRange_len", 2}, {"TickPriceRangeInof_val", 4}}},
        {"F0009_t", 1, {{"FixedDateTicketInfo_len", 2}, {"FixedDateTickeInfo_val", 3}}},
        {"F000A_t", 1, {{"ComemorativeTicket_len", 2}, {"CommemorativeTicket_val", 3}}},
        {"F000B_t",
         1,
         {{"BlackListType", 2},
          {"DetailBlackListInfo_len", 3},
          {"RangeBlackListInfo_len", 4},
          {"DetailBlackList_val", 5},
          {"RangeBlackList_val", 6}}},
        {"F000D_t",
         1,
         {{"BlackListType", 2},
          {"DetailListInfo_len", 7},
          {"RangeListInfo_len", 4},
          {"YKTDetailBlackListInfo_val", 5},
          {"YKTRangeBlackListInfo_val", 6}}},
        {"F0016_t", 2, {{"ParaUpdateInstruction", 3}, {"CRWProgramLength", 5}, {"CRWProgram", 4}}},
        {"F0017_t", 1, {{"ParaGenDate", 2}, {"CRWPara", 3}, {"CRWParaLength", 4}}},
        {"F0019_t", 0, {{"TicketCardDirInfo_len", 1}, {"TicketCardDirInfo_val", 2}}},
        {"F0302_t",
         1,
         {{"Reserve", 2},
          {"OperatorRole_len", 6},
          {"OperatorRole_val", 7},
          {"Operator_len", 8},
          {"Operator_val", 9}}},
        {"F0303_t",
         12,
         {{"TBoxWillFull", 13},
          {"TBoxAlreadyFull", 16},
          {"InvalidWillFull", 14},
          {"InvalidAlreadyFull", 17}}},
        {"F0304_t", 14, {{"ChargeMaxPaperNum", 15}, {"NoCoinChange", 17}, {"MaxCoinChange", 18}}},
        {"TickPriceRangeInof_t", 3, {{"PriceArea2", 4}, {"PriceArea3", 6}, {"PriceArea4", 7}}},
        {"TickPriceRangeInof_t", 7, {{"PriceArea6", 9}, {"PriceArea7", 11}}},
        {"TickPriceRangeInof_t", 17, {{"PriceArea16", 20}, {"StayTime", 21}}},
        {"PeakTimeInfo_t", 0, {{"BegTime", 1}, {"EndTime", 3}}},
        {"ModeListInfo_t",
         1,
         {{"StationID", 2}, {"ModeCode", 4}, {"ModeGenTime", 3}, {"ModeSwitchToNormalTime", 5}}},
        {"StationConfigInfo_t",
         8,
         {{"DevCfgGroupInfo_len", 9},
          {"DevCfgGroupInfo_val", 15},
          {"BeginRunTime", 10},
          {"BeginDelayTime", 11},
          {"EndRunTime", 12},
          {"EndDelayTime", 13},
          {"Reserve", 14}}},
        {"DevCfgGroupInfo_t", 0, {{"DeviceID", 1}, {"DevickeName", 11}, {"DevType", 2}}},
        {"DevCfgGroupInfo_t", 9, {{"Angle", 9}, {"StartFlag", 10}}},
        {"DL6001_t",
         0,
         {{"CommandID", 1}, {"InitiatorNodeID", 3}, {"DestinationNodeID", 4}, {"CommandType", 5}}},
        {"DL6002_t", 2, {{"DestinationNodeID", 3}, {"CommandType", 7}, {"ModeID", 4}, {"ModeStation", 5}}},
        {"DL6005_t", 1, {{"SenderID", 2}, {"ReceiverID", 3}, {"CommanddType", 4}}},
        {"DL6302_t", 0, {{"CmdResult", 1}, {"ParaType", 4}, {"CurParaVer", 2}, {"FurParaVer", 3}}},
        {"DevStatusInfo_t", 2, {{"ReaderWriterProgramVersionA", 3}, {"ReaderWriterProgramVersionB", 9}}},
        {"F2002_t",
         1,
         {{"SettlementType", 2},
          {"LineCenterID", 5},
          {"YPTAbnorTranDataDetail_len", 3},
          {"YPTAbnorTranDataDetail_val", 4}}},
        {"F2003_t", 2, {{"SettlementType", 3}, {"LineCenterID", 6}, {"YPTAbnorRedistriDataDetail_len", 4}}},
        {"F2009_t", 1, {{"SettlementType", 2}, {"LineCenterID", 5}, {"YKTAbnorTransDataDetail_len", 3}}},
        {"F200A_t", 2, {{"SettlementType", 3}, {"LineCenterID", 6}, {"YKTAbnorRedistriDataDetail_len", 4}}},
        {"F2007_t",
         0,
         {{"LineCenterID", 3}, {"YPTDataPackageClearDetail_len", 1}, {"YPTDataPackageClearDetail_val", 2}}},
        {"F200C_t",
         0,
         {{"LineCenterID", 3}, {"YKTDataPackageClearDetail_len", 1}, {"YKTDataPackageClearDetail_val", 2}}},
        {"SingleTicketsInfo_t", 12, {{"TranType", 13}, {"PayWay", 14}, {"TranAmount", 16}}},
        {"YPTAbnorTransDataDetail_t", 7, {{"TranCheckoutResult", 8}, {"UnilateralDataType", 9}}},
        {"YKTAbnorTransDataDetail_t", 7, {{"TransactionCheckResult", 8}, {"UnilateralDataType", 9}}},
        {"YPTAbnorRedistriDataDetail_t", 6, {{"DevTranSeq", 7}, {"TransactionCheckResult", 8}}},
        {"YKTAbnorRedistriDataDetail_t", 5, {{"TranDevID", 6}, {"DevTranSeq", 7}}},
        {"YPTClearingReconData_t", 0, {{"TicketType", 1}, {"TranType", 20}, {"TodayUploadTranNumber", 3}}},
        {"YPTClearingReconData_t", 17, {{"YesterdayDelayReclearAmount", 18}, {"TodayIncomeTransAmount", 19}}},
        {"YKTClearingReconData_t",
         17,
         {{"YesterdayDelayReclearAmount", 18}, {"YKTClearingDate", 19}, {"TodayIncomeTransAmount", 20}}},
        {"YPTDataPackageClearDetail_t",
         10,
         {{"LogicAbnormalNumber", 11}, {"TestDateNumber", 13}, {"ClearingAbnormalNumber", 12}}},
        {"YKTDataPackageClearDetail_t", 11, {{"TestDateNumber", 14}, {"ClearingAbnormalNumber", 12}}},
        {"DevTransRecordLostData_t", 4, {{"TicketType", 5}, {"StartLostDevTranSeq", 7}}},
        {"TicketStoreAllocateResultNotice_t", 6, {{"DispatchInUnit", 7}, {"DispatchOutUnit", 9}}},
        {"PersonalCardApply_t", 17, {{"Remarks", 18}, {"Photo", 20}}},
        {"F3009_t", 8, {{"ReasonLength", 9}, {"Reason", 10}}},
        {"F3007_t", 0, {{"PersonalCardApply_len", 21}, {"PersonalCardApply_val", 22}}},
        {"F3008_t", 0, {{"NoInstantReturnCardApply_len", 18}, {"NoInstantReturnCardApply_val", 19}}},
        {"F5001_t", 0, {{"TVMAuditData_len", 35}, {"TVMAuditData_val", 36}}},
        {"F5002_t", 0, {{"BOMAuditData_len", 21}, {"BOMAuditData_val", 22}}},
        {"F5003_t", 0, {{"AGAuditData_len", 10}, {"AGAuditData_val", 11}}},
        {"F5004_t", 0, {{"BOMDailyData_len", 9}, {"BOMDailyData_val", 10}}},
        {"F5005_t", 0, {{"TVMDailyData_len", 40}, {"TVMDailyData_val", 41}}},
        {"TVMAuditData_t",
         0,
         {{"StartTime", 1}, {"DevID", 3}, {"StartDevTranSeq", 4}, {"SingleTicketTotalSaleNumber", 6}}},
        {"TVMAuditData_t", 20, {{"BanknoteRecycleBox2Amount", 23}, {"BanknoteRecycleBox3Amount", 26}}},
        {"BOMAuditData_t", 1, {{"DevID", 3}, {"StartDevTranSeq", 4}, {"OperatorID", 6}}},
        {"AGAuditData_t", 1, {{"DevID", 3}, {"StartDevTranSeq", 4}, {"InStationTotalNumber", 6}}},
        {"TVMSettlementData_t", 0, {{"DailyDate", 1}, {"DailySeq", 3}}},
    };
    // SCOPED_TRACE puts the type name on every failure, since one type (TickPriceRangeInof_t)
    // appears in several rows.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // A null result stops this row only, because ASSERT returns from the loop body via the
        // test and the type name is already traced.
        const AdpType* t = AdpFindType(r.type);
        ASSERT_NE(t, nullptr);
        // Keeps fields[r.from + i] inside the type's field table before it is read.
        ASSERT_LE(r.from + r.fields.size(), t->fieldCount);
        for (size_t i = 0; i < r.fields.size(); ++i) {
            // Both the name and the number are compared, so renaming a field or renumbering it in
            // the table fails here.
            const AdpField& f = t->fields[r.from + i];
            EXPECT_STREQ(f.name, r.fields[i].first);
            EXPECT_EQ(f.number, r.fields[i].second) << f.name;
        }
        // The last field listed for these ends the record (the YPT and YKT twins differ at their end).
        const std::string type(r.type);
        // For these rows the listed fields must run exactly to the end of the record. That proves,
        // for example, that YPTAbnorRedistriDataDetail_t ends at TransactionCheckResult while its
        // YKT twin ends at DevTranSeq.
        if (type == "StationConfigInfo_t" || type == "YPTAbnorRedistriDataDetail_t" ||
            type == "YKTAbnorRedistriDataDetail_t" ||
            (type.find("ClearingReconData_t") != std::string::npos && r.from == 17)) {
            EXPECT_EQ(r.from + r.fields.size(), t->fieldCount);
        }
    }
}

// ---- byte vectors ------------------------------------------------------------------------------

// Two single cards, then one card-number range; the range's CRC is 4 raw bytes (F000B) or a uint32
// (F000D), written the same.
Bytes BlackListBody() {
    // Layout: 7-byte date, list type 1, detail count 2, range count 1, then two 10-byte entries
    // (5-byte card number, then Purpose, Type, IncDecFlag, SellStrategy, CheckStrategy), then one
    // 18-byte range (two 5-byte numbers, four strategy bytes, a 4-byte CRC). The body is 12 + 20 +
    // 18 = 50 bytes.
    return CBeWriter()
        .Append(kVersion)
        .U8(1)
        .U16(2)
        .U16(1)
        .Bytes({0x31, 0x00, 0x00, 0x00, 0x01, 1, 2, 3, 4, 5})
        .Bytes({0x31, 0x00, 0x00, 0x00, 0x02, 6, 7, 8, 9, 10})
        .Bytes({0x32, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0xFF, 11, 12, 13, 14})
        .Bytes({0xC0, 0xC1, 0xC2, 0xC3})
        .Data();
}

// One station with one device facing at angle -1 (the byte FF). The station starts at body byte 15,
// its device at 15 + 149.
Bytes StationConfigBody() {
    // 7-byte date, Reserve FFFFFFFF, station count 1, the station, then 8 trailing bytes. 7 + 4 +
    // 4 puts the station at body byte 15, and a cut 5 bytes before the packet's end lands inside
    // this last 8-byte field.
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x04, 0x01, 0x00, 0x00, 0x00})
        .U32(0xFFFFFFFF)
        .U32(1)
        .Append(StationWithOneDevice(0xFF))
        .Bytes({1, 2, 3, 4, 5, 6, 7, 8})
        .Data();
}

// A reader program body: the length field (which nothing compares), then the counted text.
Bytes ProgramBody(uint32_t lengthField, uint32_t textLength) {
    // The body is 7 + 12 + 200 + 4 + 4 = 227 bytes before the text, then the text and zero padding
    // up to a multiple of 4. A 7-byte text adds 1 pad byte, and 509 adds 3, filling 512.
    return CBeWriter()
        .Append(kVersion)
        .Fixed("V1.2.3", 12)
        .Fixed("Replace the reader program", 200)
        .U32(lengthField)
        .U32(textLength)
        .Text(std::string(textLength, 'P'))
        .Zeros((4 - textLength % 4) % 4)
        .Data();
}

// A reader parameter body: the counted text, then the length field.
Bytes ParameterBody(uint32_t textLength, uint32_t lengthField) {
    // Parameter count 2, date, counted text with padding, and finally the length field, so a
    // packet cut 8 bytes before its end holds the text but not this field.
    return CBeWriter()
        .U8(2)
        .Append(kVersion)
        .U32(textLength)
        .Text(std::string(textLength, 'Q'))
        .Zeros((4 - textLength % 4) % 4)
        .U32(lengthField)
        .Data();
}

// 16 bytes shared by both command bodies: an 8-byte CommandID, then the initiator and destination
// node ids of 4 bytes each. A cut at body byte 16 therefore lands at CommandType.
Bytes NodeIds() {
    return CBeWriter()
        .Bytes({1, 2, 3, 4, 5, 6, 7, 8})
        .Bytes({0x11, 0x12, 0x13, 0x14})
        .Bytes({0x21, 0x22, 0x23, 0x24})
        .Data();
}

// A 35-byte DevStatusInfo_t: a 4-byte device id ending in id, a 7-byte version, then two 12-byte
// zero-padded texts.
Bytes DeviceStatus(uint8_t id, const std::string& a, const std::string& b) {
    return CBeWriter().Bytes({0, 0, 1, id}).Append(kVersion).Fixed(a, 12).Fixed(b, 12).Data();
}

// A single-ticket transaction of 105 bytes with that amount; the card number ends in seq.
Bytes SingleTicket(int32_t amount, uint8_t seq) {
    // Field offsets: StationID at 1, the card number at 25 to 29, TranType at 44, PayWay at 45 and
    // TranAmount at 46 to 49. FavorAmount is written as uint32_t(-20) to show that it is signed
    // too.
    return CBeWriter()
        .U8(1)
        .Bytes({0x01, 0x23})
        .U8(3)
        .Bytes({1, 2, 3, 4})
        .Bytes({5, 6, 7, 8})
        .Bytes({0x01, 0x22})
        .Bytes({9, 10, 11, 12})
        .Append(kVersion)
        .Bytes({0x31, 0x00, 0x00, 0x00, seq})
        .Bytes({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7})
        .Bytes({0xB0, 0xB1, 0xB2, 0xB3})
        .Bytes({0x01, 0x02})
        .U8(0x11)
        .U8(0x22)
        .U32(uint32_t(amount))
        .U32(uint32_t(-20))
        .U32(0)
        .Append(kVersion)
        .Bytes({0x20, 0x24, 0x06, 0x30, 0x23, 0x59, 0x58})
        .U16(0x1234)
        .U32(0x01020304)
        .Bytes({0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5})
        .U32(77)
        .Bytes({0xD0, 0xD1})
        .U32(88)
        .Bytes({0xE0, 0xE1, 0xE2, 0xE3})
        .Bytes({0, 0, 0, 9})
        .U8(1)
        .U8(2)
        .U8(0xFF)
        .Data();
}

// A ticket issue of 53 bytes: directory 0xFE, cards 3100100000+seq to 3100100100+seq.
Bytes TicketIssue(uint8_t seq) {
    // 3 one-byte fields, a 4-byte date, an amount, a 12-byte relation number ending in seq, five
    // uint32 (Recipient 0x0A0B first, Approver 400 last) and two 5-byte card numbers: 3 + 4 + 4 +
    // 12 + 20 + 10 = 53.
    return CBeWriter()
        .U8(2)
        .U8(0xFE)
        .U8(1)
        .Bytes({0x20, 0x24, 0x07, 0x01})
        .U32(500)
        .Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, seq})
        .U32(0x0A0B)
        .U32(100)
        .U32(200)
        .U32(300)
        .U32(400)
        .Bytes({0x31, 0x00, 0x10, 0x00, seq})
        .Bytes({0x31, 0x00, 0x10, 0x01, seq})
        .Data();
}

// A personalised card application: 290 fixed bytes, then a photo of photoLength bytes with padding.
Bytes CardApplication(uint32_t photoLength) {
    // The fixed part adds up to 290 bytes through the 100-byte Remarks text. A 4-byte photo length
    // and the padded photo follow, so a photo of 0 bytes gives 294 and 513 is rejected right after
    // its length is read.
    return CBeWriter()
        .Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        .U8(2)
        .U8(1)
        .U16(0x0123)
        .Bytes({0, 0, 1, 5})
        .Bytes({0x02, 0x01})
        .Bytes({0x20, 0x24, 0x07, 0x01})
        .Bytes({0x20, 0x29, 0x06, 0x30})
        .U32(1001)
        .Fixed("Zhang San", 30)
        .U8('M')
        .Bytes({0x19, 0x90, 0x01, 0x01})
        .U8(1)
        .Fixed("110101199001011234", 30)
        .Fixed("13800000000", 20)
        .Fixed("", 20)
        .Fixed("1 Station Road", 50)
        .Fixed("", 100)
        .U32(photoLength)
        .Text(std::string(photoLength, 'J'))
        .Zeros((4 - photoLength % 4) % 4)
        .Data();
}

// BOM daily settlements: one settlement with statsCount (written) statistics entries, of which
// one is present, holding one ticket type with one settlement line: 2 + 129 bytes for a count of 1.
// The line starts at body byte 2 + 32 + 46 + 19.
Bytes BomDailySettlements(uint16_t statsCount) {
    return CBeWriter()
        .U16(1)
        .Bytes({0, 0, 1, 5})
        .U32(9)
        .Bytes({0x20, 0x24, 0x07, 0x01})
        .Bytes({0x20, 0x24, 0x07, 0x01, 0x06, 0x00, 0x00})
        .Bytes({0x20, 0x24, 0x07, 0x01, 0x22, 0x00, 0x00})
        .U32(1001)
        .U16(statsCount)
        .U32(uint32_t(-500))
        .U32(1)
        .U32(2)
        .U32(3)
        .U32(4)
        .U32(5)
        .U32(6)
        .U32(7)
        .U32(8)
        .U32(9)
        .U32(10)
        .U16(1)
        .U8(3)
        .U32(11)
        .U32(12)
        .U32(13)
        .U32(14)
        .U16(1)
        .Bytes({0x20, 0x24, 0x07, 0x01})
        .U32(1001)
        .U8(1)
        .U8(3)
        .U8(4)
        .U8(5)
        .U32(2)
        .U32(0)
        .U32(uint32_t(-300))
        .U32(10)
        .U32(2000)
        .Data();
}

// Each case gives a name, the record type, the input bytes, the iErrNo expected (0 for success),
// the position expected when the decode stops, and an optional check of the decoded packet.
std::vector<CStreamCase> BodyCases() {
    // Date, a count of 1 and one 6-byte ExchangeInfo_t; a cut 3 bytes into the body lands in the
    // date.
    const Bytes exchanges =
        DataPackPacket(0x0004, CBeWriter().Append(kVersion).U16(1).Bytes({1, 0x23, 1, 2, 0, 90}).Data());
    const Bytes cardList = DataPackPacket(0x000B, BlackListBody());
    const Bytes yktList = DataPackPacket(0x000D, BlackListBody());
    const Bytes stationConfig = DataPackPacket(0x0301, StationConfigBody());
    const Bytes command = DataPackPacket(0x6001, CBeWriter().Append(NodeIds()).U8(5).Data());
    const Bytes modeCommand = DataPackPacket(
        0x6002, CBeWriter().Append(NodeIds()).U8(2).U8(7).Bytes({0x01, 0x23}).Append(kVersion).Data());
    const Bytes paraResult = DataPackPacket(
        0x6302, CBeWriter().U8(0).U16(0x0306).Append(kVersion).Bytes({0x20, 0x25, 1, 1, 0, 0, 0}).Data());
    // Count 2, then two 35-byte entries, so the second device's B version starts at body byte 2 +
    // 35 + 4 + 7 + 12.
    const Bytes statusList = DataPackPacket(0x7001, CBeWriter()
                                                        .U16(2)
                                                        .Append(DeviceStatus(1, "RW-A-1.0.0", "RW-B-2.0.0"))
                                                        .Append(DeviceStatus(2, "RW-A-1.0.1", "RW-B-2.0.1"))
                                                        .Data());
    const Bytes program = DataPackPacket(0x0016, ProgramBody(9999, 7));
    const Bytes parameters = DataPackPacket(0x0017, ParameterBody(5, 77));
    // The entry is DirCode 0xFFFE (read back as -2) and a 40-character name: 2 + 40 = 42 bytes,
    // with no version before the list.
    const Bytes directory =
        DataPackPacket(0x0019, CBeWriter().U16(1).U16(0xFFFE).Fixed("Stored value", 40).Data());
    const Bytes modes = DataPackPacket(0x0018, CBeWriter()
                                                   .Append(kVersion)
                                                   .U16(1)
                                                   .U8(3)
                                                   .U16(0x0123)
                                                   .U8(5)
                                                   .Bytes({0x20, 0x24, 0x07, 0x01, 0x08, 0x00, 0x00})
                                                   .Bytes({0x20, 0x24, 0x07, 0x01, 0x09, 0x00, 0x00})
                                                   .Bytes({0x20, 0x24, 0x07, 0x01, 0x08, 0x05, 0x00})
                                                   .Data());
    // The length fields say 99 and 4 while the fixed 50-byte texts hold other lengths, showing
    // that the decode does not compare them: 1 + 2 + 50 + 2 + 50 = 105.
    const Bytes identification = DataPackPacket(
        0x6103, CBeWriter().U8(1).U16(99).Fixed("P12345678", 50).U16(4).Fixed("\xD5\xC5\xC8\xFD", 50).Data());
    // Header 45, body 15 up to the station, and the 149 bytes of station fields that precede its
    // device list.
    const size_t device = 45 + 15 + 149;  // the station's device in the packet
    const Bytes transactions =
        DataPackPacket(0x1001, CBeWriter().U16(1).Append(SingleTicket(-150, 1)).Data());
    // A 4-byte date, two one-byte fields and an empty list, so a cut 2 bytes into the body falls
    // inside the date.
    const Bytes dailyTotals =
        DataPackPacket(0x2004, CBeWriter().Bytes({0x20, 0x24, 0x07, 0x01}).U8(1).U8(2).U16(0).Data());
    // 12-byte ApplyID, two bytes, a date and a zero count: a cut at body byte 5 lands inside
    // ApplyID.
    const Bytes allocation = DataPackPacket(0x3001, CBeWriter()
                                                        .Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                                                        .U8(1)
                                                        .U8(2)
                                                        .Bytes({0x20, 0x24, 7, 1})
                                                        .U16(0)
                                                        .Data());
    // 12 + 1 + 2 = 15 bytes before two 53-byte issues, giving the 45 + 15 + 2 * 53 + 4 expected.
    const Bytes issues = DataPackPacket(0x3006, CBeWriter()
                                                    .Bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9})
                                                    .U8(4)
                                                    .U16(2)
                                                    .Append(TicketIssue(1))
                                                    .Append(TicketIssue(2))
                                                    .Data());
    // The line offset below is 45 + 2 (outer count) + 32 + 46 + 19, matching the layout in
    // BomDailySettlements.
    const Bytes settlements = DataPackPacket(0x5004, BomDailySettlements(1));
    const size_t line = 45 + 2 + 32 + 46 + 19;  // the settlement line in the packet
    // 12 + 4 + 4 + 4 + 1 + 4 * 4 = 41 bytes, then a 512-byte reason: 553 in all, whatever
    // ReasonLength (9999 here) says.
    const Bytes refundResult = DataPackPacket(0x3009, CBeWriter()
                                                          .Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                                                          .Bytes({0x20, 0x24, 0x07, 0x01})
                                                          .Bytes({0x20, 0x24, 0x07, 0x05})
                                                          .U32(uint32_t(-1))
                                                          .U8(2)
                                                          .U32(1500)
                                                          .U32(2000)
                                                          .U32(100)
                                                          .U32(9999)
                                                          .Fixed("card damaged", 512)
                                                          .Data());
    // The LineCenterID byte comes before the list count; the empty list leaves the element pointer
    // null.
    const Bytes clearStates = DataPackPacket(0x2007, CBeWriter().U8(7).U16(0).Data());
    // Date, SettlementType 2, LineCenterID 7, then an empty list: 8 bytes.
    const Bytes abnormal =
        DataPackPacket(0x2002, CBeWriter().Bytes({0x20, 0x24, 0x07, 0x01}).U8(2).U8(7).U16(0).Data());
    return {
        {"cut in ClearingDate of daily clearing totals", &kAdpType_DLPacket_t, Cut(dailyTotals, 45 + 2),
         0x3031, 45 + 2, nullptr},
        {"cut in TranAmount of a single-ticket transaction", &kAdpType_DLPacket_t,
         Cut(transactions, 45 + 2 + 46 + 2), 0x2C816, 45 + 2 + 46 + 2, nullptr},
        {"cut in ApplyID of an allocation request", &kAdpType_DLPacket_t, Cut(allocation, 45 + 5), 0x3141,
         45 + 5, nullptr},
        {"a photo of 513 bytes", &kAdpType_DLPacket_t,
         DataPackPacket(0x3007, CBeWriter().U16(1).Append(CardApplication(513)).Data()), 0x34C20,
         45 + 2 + 290 + 4, nullptr},
        {"cut inside the innermost settlement line", &kAdpType_DLPacket_t, Cut(settlements, line + 10),
         0x32E5, long(line + 10), nullptr},
        {"two statistics entries counted, one present", &kAdpType_DLPacket_t,
         DataPackPacket(0x5004, BomDailySettlements(2)), 0x32D2, 45 + 2 + 129 + 4, nullptr},
        {"a single-ticket transaction with a negative amount", &kAdpType_DLPacket_t, transactions, 0,
         45 + 2 + 105 + 4,
         [](const void* rec) {
             const F1001_t& f = BodyOf(rec).body_u.F1001;
             ASSERT_EQ(f.SingleTickets_len, 1);
             const SingleTicketsInfo_t& t = f.SingleTicketsInfo_val[0];
             EXPECT_EQ(Block(t.StationID, 2), (Bytes{0x01, 0x23}));
             EXPECT_EQ(Digits(t.DateTime, 14), "20240701120000");
             EXPECT_EQ(Block(t.TicketCardNO, 5), (Bytes{0x31, 0, 0, 0, 1}));
             EXPECT_EQ(t.TranType[0], 0x11);
             EXPECT_EQ(t.PayWay[0], 0x22);
             EXPECT_EQ(t.TranAmount, -150);
             EXPECT_EQ(t.FavorAmount, -20);
             EXPECT_EQ(Digits(t.RelationTranDateTime, 14), "20240630235958");
             EXPECT_EQ(t.CardTranSeq, 0x1234);
             EXPECT_EQ(t.DevTranSeq, 0x01020304u);
             EXPECT_EQ(t.CRWDevTracSeq, 88u);
             EXPECT_EQ(Block(t.OperatorID, 4), (Bytes{0, 0, 0, 9}));
             EXPECT_EQ(t.CurMode[0], 1);
             EXPECT_EQ(t.AffectData[0], 2);
             EXPECT_EQ(t.TestFlag[0], 0xFF);
         }},
        {"two ticket issues keep both card numbers whole", &kAdpType_DLPacket_t, issues, 0,
         45 + 15 + 2 * 53 + 4,
         [](const void* rec) {
             // LineCenterNO is the byte 4 written after the 12 nines; each issue keeps its own seq
             // in the relation number and card numbers.
             const F3006_t& f = BodyOf(rec).body_u.F3006;
             EXPECT_EQ(f.LineCenterNO, 4);
             ASSERT_EQ(f.LineCenterTicketoutRecord_len, 2);
             for (uint8_t k = 0; k < 2; ++k) {
                 const LineCenterTicketoutRecord_t& r = f.LineCenterTicketoutRecord_val[k];
                 const uint8_t seq = uint8_t(k + 1);
                 EXPECT_EQ(r.TicketDirectory, 0xFE);
                 EXPECT_EQ(r.RelationNO[11], seq);
                 EXPECT_EQ(r.Recipient, 0x0A0Bu);
                 EXPECT_EQ(r.Approver, 400u);
                 EXPECT_EQ(Block(r.StartCardNO, 5), (Bytes{0x31, 0x00, 0x10, 0x00, seq}));
                 EXPECT_EQ(Block(r.EndCardNO, 5), (Bytes{0x31, 0x00, 0x10, 0x01, seq}));
             }
         }},
        {"a daily settlement three lists deep", &kAdpType_DLPacket_t, settlements, 0, 45 + 2 + 129 + 4,
         [](const void* rec) {
             // The checks descend through three nested lists, each of count 1, down to the
             // settlement line with its negative amount.
             const F5004_t& f = BodyOf(rec).body_u.F5004;
             ASSERT_EQ(f.BOMDailyData_len, 1);
             const BOMDailyData_t& d = f.BOMDailyData_val[0];
             EXPECT_EQ(d.SettlementOperator, 1001u);
             ASSERT_EQ(d.BOMStatisticalSettlementInfo_len, 1);
             const BOMStatisticalSettlementInfo_t& st = d.BOMStatisticalSettlementInfo_val[0];
             EXPECT_EQ(st.ActualIncomeTotalAmount, -500);
             EXPECT_EQ(st.TVMFaultRefundAmount, 10);
             ASSERT_EQ(st.TicketClassificationStatisticsInfo_len, 1);
             const TicketClassificationStatisticsInfo_t& c = st.TicketClassificationStatisticsInfo_val[0];
             EXPECT_EQ(c.TicketType, 3);
             ASSERT_EQ(c.SettlementData_len, 1);
             EXPECT_EQ(Digits(c.SettlementData_val[0].SettlementDate, 8), "20240701");
             EXPECT_EQ(c.SettlementData_val[0].TransactionAmount, -300);
             EXPECT_EQ(c.SettlementData_val[0].CardCostAmount, 2000);
         }},
        {"a refund result whose ReasonLength disagrees with its text", &kAdpType_DLPacket_t, refundResult, 0,
         45 + 553 + 4,
         [](const void* rec) {
             // ReasonLength holds 9999 as written, and Reason is still the zero-padded fixed text
             // up to its terminator.
             const F3009_t& f = BodyOf(rec).body_u.F3009;
             EXPECT_EQ(f.CardBalance, -1);
             EXPECT_EQ(f.TransactionFee, 100);
             EXPECT_EQ(f.ReasonLength, 9999u);
             EXPECT_STREQ(f.Reason, "card damaged");
         }},
        {"a card application with an empty photo", &kAdpType_DLPacket_t,
         DataPackPacket(0x3007, CBeWriter().U16(1).Append(CardApplication(0)).Data()), 0, 45 + 2 + 294 + 4,
         [](const void* rec) {
             // A photo length of 0 leaves Photo null rather than pointing to an empty string.
             const F3007_t& f = BodyOf(rec).body_u.F3007;
             ASSERT_EQ(f.PersonalCardApply_len, 1);
             const PersonalCardApply_t& a = f.PersonalCardApply_val[0];
             EXPECT_EQ(a.StationID, 0x0123);
             EXPECT_STREQ(a.ApplicantName, "Zhang San");
             EXPECT_EQ(a.Sex[0], 'M');
             EXPECT_STREQ(a.ContactAddress, "1 Station Road");
             EXPECT_EQ(a.Photo, nullptr);
         }},
        {"clearing states begin with LineCenterID", &kAdpType_DLPacket_t, clearStates, 0, 45 + 3 + 4,
         [](const void* rec) {
             // LineCenterID 7 decodes from the first byte, and the empty list allocates nothing.
             const F2007_t& f = BodyOf(rec).body_u.F2007;
             EXPECT_EQ(f.LineCenterID, 7);
             EXPECT_EQ(f.YPTDataPackageClearDetail_len, 0);
             EXPECT_EQ(f.YPTDataPackageClearDetail_val, nullptr);
         }},
        {"abnormal transactions: LineCenterID after SettlementType", &kAdpType_DLPacket_t, abnormal, 0,
         45 + 8 + 4,
         [](const void* rec) {
             // The order is ClearDate, SettlementType 2, LineCenterID 7, although LineCenterID has
             // the higher field number.
             const F2002_t& f = BodyOf(rec).body_u.F2002;
             EXPECT_EQ(Digits(f.ClearDate, 8), "20240701");
             EXPECT_EQ(f.SettlementType, 2);
             EXPECT_EQ(f.LineCenterID, 7);
         }},
        // Cuts fail at the innermost field.
        {"cut in ParaVer of line changes", &kAdpType_DLPacket_t, Cut(exchanges, 45 + 3), 0x2B31, 45 + 3,
         nullptr},
        {"cut in a device name", &kAdpType_DLPacket_t, Cut(stationConfig, device + 4 + 3), 0x2E111,
         long(device + 7), nullptr},
        {"cut in a station's Reserve", &kAdpType_DLPacket_t, Cut(stationConfig, stationConfig.size() - 4 - 1),
         0x2F114, long(stationConfig.size() - 5), nullptr},
        {"cut in CommandType", &kAdpType_DLPacket_t, Cut(command, 45 + 16), 0x3335, 45 + 16, nullptr},
        {"cut in the second device's reader program version B", &kAdpType_DLPacket_t,
         Cut(statusList, 45 + 2 + 35 + 4 + 7 + 12 + 5), 0x3409, 45 + 2 + 35 + 4 + 7 + 12 + 5, nullptr},
        {"a reader program of 513 bytes", &kAdpType_DLPacket_t, DataPackPacket(0x0016, ProgramBody(513, 513)),
         0x2D64, 45 + 7 + 12 + 200 + 4 + 4, nullptr},
        {"reader parameters of 513 bytes", &kAdpType_DLPacket_t,
         DataPackPacket(0x0017, ParameterBody(513, 513)), 0x2D73, 45 + 1 + 7 + 4, nullptr},
        {"reader parameters ending after the text", &kAdpType_DLPacket_t,
         Cut(parameters, parameters.size() - 8), 0x2D74, long(parameters.size() - 8), nullptr},
        {"cut in the YKT list's first count", &kAdpType_DLPacket_t, Cut(yktList, 45 + 9), 0x2C97, 45 + 9,
         nullptr},
        {"cut in the range of a card black list", &kAdpType_DLPacket_t, Cut(cardList, 45 + 12 + 20 + 15),
         0x2C27, 45 + 12 + 20 + 15, nullptr},
        {"cut in the CommandType of a mode command", &kAdpType_DLPacket_t, Cut(modeCommand, 45 + 16), 0x3347,
         45 + 16, nullptr},
        {"cut in the ParaType of a parameter result", &kAdpType_DLPacket_t, Cut(paraResult, 45 + 2), 0x2EC4,
         45 + 2, nullptr},
        {"more directory entries counted than present", &kAdpType_DLPacket_t,
         CBeWriter()
             .Append(Cut(directory, 45))
             .U16(3)
             .Append(Bytes(directory.begin() + 47, directory.end() - 4))
             .Data(),
         0x2DB1, 45 + 2 + 42, nullptr},
        // Whole packets.
        {"a card black list: single cards before the range", &kAdpType_DLPacket_t, cardList, 0,
         long(cardList.size()),
         [](const void* rec) {
             // The detail entries come before the range; b's bytes 6 to 10 give Purpose 6, Type 7,
             // IncDecFlag 8, SellStrategy 9 and CheckStrategy 10.
             const F000B_t& f = BodyOf(rec).body_u.F000B;
             EXPECT_EQ(Digits(f.GenDate, 14), "20240701120000");
             EXPECT_EQ(f.BlackListType, 1);
             ASSERT_EQ(f.DetailBlackListInfo_len, 2);
             ASSERT_EQ(f.RangeBlackListInfo_len, 1);
             const DetailBlackList_t& a = f.DetailBlackList_val[0];
             const DetailBlackList_t& b = f.DetailBlackList_val[1];
             EXPECT_EQ(Block(a.BlackListCardNo, 5), (Bytes{0x31, 0, 0, 0, 0x01}));
             EXPECT_EQ(a.Purpose, 1);
             EXPECT_EQ(a.CheckStrategy, 5);
             EXPECT_EQ(Block(b.BlackListCardNo, 5), (Bytes{0x31, 0, 0, 0, 0x02}));
             EXPECT_EQ(b.Type, 7);
             EXPECT_EQ(b.IncDecFlag, 8);
             EXPECT_EQ(b.SellStrategy, 9);
             const RangeBlackList_t& r = f.RangeBlackList_val[0];
             EXPECT_EQ(Block(r.BeginNO, 5), (Bytes{0x32, 0, 0, 0, 0x00}));
             EXPECT_EQ(Block(r.EndNO, 5), (Bytes{0x32, 0, 0, 0, 0xFF}));
             EXPECT_EQ(r.Purpose, 11);
             EXPECT_EQ(r.BlackListType, 12);
             EXPECT_EQ(r.SaleStrategy, 13);
             EXPECT_EQ(r.CheckStrategy, 14);
             EXPECT_EQ(Block(r.CRC, 4), (Bytes{0xC0, 0xC1, 0xC2, 0xC3}));
         }},
        {"a YKT black list: single cards before the range", &kAdpType_DLPacket_t, yktList, 0,
         long(yktList.size()),
         [](const void* rec) {
             // The same bytes as F000B, but the range CRC is a big-endian uint32, so C0 C1 C2 C3
             // reads as 0xC0C1C2C3.
             const F000D_t& f = BodyOf(rec).body_u.F000D;
             ASSERT_EQ(f.DetailListInfo_len, 2);
             ASSERT_EQ(f.RangeListInfo_len, 1);
             EXPECT_EQ(f.YKTDetailBlackListInfo_val[1].BlackListCardNo[4], 0x02);
             EXPECT_EQ(f.YKTDetailBlackListInfo_val[1].SaleStrategy, 9);
             EXPECT_EQ(f.YKTRangeBlackListInfo_val[0].BegCardNo[0], 0x32);
             EXPECT_EQ(f.YKTRangeBlackListInfo_val[0].EndCardNo[4], 0xFF);
             EXPECT_EQ(f.YKTRangeBlackListInfo_val[0].CRC, 0xC0C1C2C3u);
         }},
        {"a station with a device at angle -1", &kAdpType_DLPacket_t, stationConfig, 0,
         long(stationConfig.size()),
         [](const void* rec) {
             // Reserve keeps the FF bytes written before the count; the station's values come from
             // StationWithOneDevice.
             const F0301_t& f = BodyOf(rec).body_u.F0301;
             EXPECT_EQ(f.Reserve, 0xFFFFFFFFu);
             ASSERT_EQ(f.StationConfigInfo_len, 1u);
             const StationConfigInfo_t& s = f.StationConfigInfo_val[0];
             EXPECT_STREQ(s.MapName, "map0123.bmp");
             EXPECT_EQ(s.MainServerIP, 0xAC100001u);
             EXPECT_EQ(s.BakServerIP, 0xAC100002u);
             EXPECT_EQ(s.Port, 9000);
             EXPECT_STREQ(s.EnGroupName, "Group A East Hall");
             ASSERT_EQ(s.DevCfgGroupInfo_len, 1u);
             const DevCfgGroupInfo_t& d = s.DevCfgGroupInfo_val[0];
             EXPECT_STREQ(d.DevickeName, "AG05");
             EXPECT_EQ(d.DevType, 3);
             EXPECT_EQ(d.DevIP, 0xAC100105u);
             // Nibbles above 9 keep their value as the characters after '9'.
             EXPECT_EQ(Digits(d.DevMAC, 16), "001:2;3<4=5>0000");
             // SvrPort, X, Y and the angle byte FF follow the MAC; Angle reads -1 because the
             // member is int8_t.
             EXPECT_EQ(d.SvrPort, 10010);
             EXPECT_EQ(d.X, 640);
             EXPECT_EQ(d.Y, 480);
             EXPECT_EQ(d.Angle, -1);
             EXPECT_EQ(d.StartFlag, 0);
             EXPECT_EQ(s.BeginRunTime, 0x00053000u);
             EXPECT_EQ(s.EndDelayTime, 30);
             EXPECT_EQ(Block(s.Reserve, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
         }},
        {"a reader program: its length field, then the text", &kAdpType_DLPacket_t, program, 0,
         long(program.size()),
         [](const void* rec) {
             // The text is "PPPPPPP" (7 bytes) while CRWProgramLength holds 9999, so the length
             // field is not used to size the text.
             const F0016_t& f = BodyOf(rec).body_u.F0016;
             EXPECT_STREQ(f.ParaProgramVer, "V1.2.3");
             EXPECT_STREQ(f.ParaUpdateInstruction, "Replace the reader program");
             EXPECT_EQ(f.CRWProgramLength, 9999u);
             EXPECT_STREQ(f.CRWProgram, "PPPPPPP");
         }},
        {"a reader program of 509 bytes padded to 512", &kAdpType_DLPacket_t,
         DataPackPacket(0x0016, ProgramBody(509, 509)), 0, 45 + 223 + 4 + 512 + 4,
         [](const void* rec) { EXPECT_EQ(strlen(BodyOf(rec).body_u.F0016.CRWProgram), 509u); }},
        {"reader parameters: the text, then its length field", &kAdpType_DLPacket_t, parameters, 0,
         long(parameters.size()),
         [](const void* rec) {
             // The text comes first with 5 characters, and its length field 77 comes after the
             // padding.
             const F0017_t& f = BodyOf(rec).body_u.F0017;
             EXPECT_EQ(f.ParaFileNum, 2);
             EXPECT_EQ(Digits(f.ParaGenDate, 14), "20240701120000");
             EXPECT_STREQ(f.CRWPara, "QQQQQ");
             EXPECT_EQ(f.CRWParaLength, 77u);
         }},
        {"a directory without a version", &kAdpType_DLPacket_t, directory, 0, 45 + 2 + 42 + 4,
         [](const void* rec) {
             const F0019_t& f = BodyOf(rec).body_u.F0019;
             ASSERT_EQ(f.TicketCardDirInfo_len, 1);
             // 0xFFFE read into the signed DirCode gives -2.
             EXPECT_EQ(f.TicketCardDirInfo_val[0].DirCode, -2);
             EXPECT_STREQ(f.TicketCardDirInfo_val[0].DirName, "Stored value");
         }},
        {"a mode of a station numbered as a uint16", &kAdpType_DLPacket_t, modes, 0, long(modes.size()),
         [](const void* rec) {
             const F0018_t& f = BodyOf(rec).body_u.F0018;
             ASSERT_EQ(f.ModeListInfo_len, 1);
             const ModeListInfo_t& m = f.ModeListInfo_val[0];
             EXPECT_EQ(m.LineID, 3);
             EXPECT_EQ(m.StationID, 0x0123);
             EXPECT_EQ(m.ModeCode, 5);
             EXPECT_EQ(Digits(m.ModeGenTime, 14), "20240701080000");
             EXPECT_EQ(Digits(m.ModeSwitchToNormalTime, 14), "20240701090000");
             EXPECT_EQ(Digits(m.ModeAffectTime, 14), "20240701080500");
         }},
        {"a command", &kAdpType_DLPacket_t, command, 0, 45 + 17 + 4,
         [](const void* rec) {
             // The 16 node-id bytes split as 8, 4 and 4, with CommandType 5 after them.
             const DL6001_t& c = BodyOf(rec).body_u.DL6001;
             EXPECT_EQ(Block(c.CommandID, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
             EXPECT_EQ(Block(c.InitiatorNodeID, 4), (Bytes{0x11, 0x12, 0x13, 0x14}));
             EXPECT_EQ(Block(c.DestinationNodeID, 4), (Bytes{0x21, 0x22, 0x23, 0x24}));
             EXPECT_EQ(c.CommandType, 5);
         }},
        {"a mode command: CommandType after the node ids", &kAdpType_DLPacket_t, modeCommand, 0, 45 + 27 + 4,
         [](const void* rec) {
             // CommandType 2 comes right after the node ids, then ModeID 7, the 2-byte station and
             // the 7-byte switch time.
             const DL6002_t& c = BodyOf(rec).body_u.DL6002;
             EXPECT_EQ(Block(c.DestinationNodeID, 4), (Bytes{0x21, 0x22, 0x23, 0x24}));
             EXPECT_EQ(c.CommandType, 2);
             EXPECT_EQ(c.ModeID, 7);
             EXPECT_EQ(Block(c.ModeStation, 2), (Bytes{0x01, 0x23}));
             EXPECT_EQ(Digits(c.ModeSwitchTime, 14), "20240701120000");
         }},
        {"an identification notice whose lengths disagree with its texts", &kAdpType_DLPacket_t,
         identification, 0, 45 + 105 + 4,
         [](const void* rec) {
             // The stored lengths 99 and 4 are kept as written, whatever the texts hold.
             const DL6103_t& n = BodyOf(rec).body_u.DL6103;
             EXPECT_EQ(n.IdentificationType, 1);
             EXPECT_EQ(n.IdentificationNumberLength, 99);
             EXPECT_STREQ(n.IdentificationID, "P12345678");
             EXPECT_EQ(n.NameLength, 4);
             EXPECT_STREQ(n.Name, "\xD5\xC5\xC8\xFD");
         }},
        {"a parameter result: ParaType before the versions", &kAdpType_DLPacket_t, paraResult, 0, 45 + 17 + 4,
         [](const void* rec) {
             // ParaType 0x0306 is decoded before both 7-byte versions.
             const DL6302_t& r = BodyOf(rec).body_u.DL6302;
             EXPECT_EQ(r.CmdResult, 0);
             EXPECT_EQ(r.ParaType, 0x0306);
             EXPECT_EQ(Digits(r.CurParaVer, 14), "20240701120000");
             EXPECT_EQ(Digits(r.FurParaVer, 14), "20250101000000");
         }},
        {"a device status list of two", &kAdpType_DLPacket_t, statusList, 0, 45 + 2 + 70 + 4,
         [](const void* rec) {
             // The second entry's device id ends in 2 and its texts are its own, so the list
             // elements do not overwrite each other.
             const DL7001_t& l = BodyOf(rec).body_u.DL7001;
             ASSERT_EQ(l.DevStatusInfo_len, 2);
             EXPECT_EQ(l.DevStatusInfo_val[1].DevID[3], 2);
             EXPECT_EQ(Digits(l.DevStatusInfo_val[1].MainParameterVersion, 14), "20240701120000");
             EXPECT_STREQ(l.DevStatusInfo_val[1].ReaderWriterProgramVersionA, "RW-A-1.0.1");
             EXPECT_STREQ(l.DevStatusInfo_val[1].ReaderWriterProgramVersionB, "RW-B-2.0.1");
         }},
    };
}

// Each case is decoded from a stream and checked for its error number and stopping position.
TEST(AdpDataPackBodies, PacketsDecodedFromAStream) { ExpectStreamCases(BodyCases()); }

// The device's Angle sits 36 bytes into its 38-byte record, counted from the device's start at
// packet byte 45 + 15 + 149.
TEST(AdpDataPackBodies, AngleByteFFIsMinusOneAndEncodesBackToFF) {
    const Bytes wire = DataPackPacket(0x0301, StationConfigBody());
    // The offset is 4 + 8 + 1 + 4 + 8 + 2 + 1 + 4 + 4 = 36 past the device's start.
    const size_t angle = 45 + 15 + 149 + 4 + 8 + 1 + 4 + 8 + 2 + 1 + 4 + 4;
    ASSERT_EQ(wire[angle], 0xFF);
    CTestRecord rec(&kAdpType_DLPacket_t);
    DLPacket_t& p = *static_cast<DLPacket_t*>(rec.Get());
    ADP adp;
    // The error number is printed in hex, the form in which field numbers are read.
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, wire, &adp), 1) << std::hex << adp.iErrNo;
    DevCfgGroupInfo_t& d = p.PacketBody.body_u.F0301.StationConfigInfo_val[0].DevCfgGroupInfo_val[0];
    EXPECT_EQ(d.Angle, -1);
    // -128 must encode as the single byte 0x80 without changing the packet's length.
    d.Angle = -128;
    Bytes again = EncodeRecord(&kAdpType_DLPacket_t, &p);
    ASSERT_EQ(again.size(), wire.size());
    EXPECT_EQ(again[angle], 0x80);
    d.Angle = -1;
    // Restoring -1 must give back the original bytes exactly, so the decode kept every other
    // field.
    EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, &p), wire);
}

TEST(AdpDataPackBodies, GateRunParametersDecodeTheVersionWithoutTouchingWhatFollows) {
    const Bytes body = GateRunParameters();
    ASSERT_EQ(body.size(), 22u);
    const Bytes wire = DataPackPacket(0x0306, body);
    DLPacket_t p;
    // Filling the record with 'x' makes any byte the decode writes visible, including a terminator
    // after the BCD digits.
    memset(&p, 'x', sizeof p);
    // Setting the type first keeps the decode from emptying the body, so the 'x' bytes survive up
    // to the fields it writes.
    p.PacketHeader.MessageType = 0x0306;  // the record holds a body of this type (another one starts empty)
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, wire, &adp), 1) << std::hex << adp.iErrNo;
    const F0306_t& f = p.PacketBody.body_u.F0306;
    static_assert(sizeof f.ParaVer == 14, "14 digit characters");
    EXPECT_EQ(Digits(f.ParaVer, 14), "20240131120000");
    // No terminator after the digits: the bytes up to Reserve keep what they held.
    const char* raw = reinterpret_cast<const char*>(&f);
    // Only the 14 digit characters are written, so every byte between them and Reserve still holds
    // 'x'.
    for (size_t i = 14; i < offsetof(F0306_t, Reserve); ++i) EXPECT_EQ(raw[i], 'x') << i;
    EXPECT_EQ(f.Reserve, 0x65B9E0C0u);
    EXPECT_EQ(f.MaxCardTimes, 3);
    EXPECT_EQ(f.ReleaseTime, 10);
    EXPECT_EQ(f.StrandTime, 120);
    EXPECT_EQ(f.BlackListLight, 0x0102);
    EXPECT_EQ(f.BlackListSound, 0x0304);
    EXPECT_EQ(f.BrokeLight, 0x0506);
    EXPECT_EQ(f.BrokeSound, 0xA0B0);
    // 45 + 22 + 4 = 71 bytes consumed: the whole packet and nothing more.
    EXPECT_EQ(adp.iBufCurLen, 45u + 22 + 4);
    EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, &p), wire);
}

// ---- every body in a packet --------------------------------------------------------------------

TEST(AdpDataPackBodies, EveryBodyRoundTripsInsideAPacketAndFailsInsideItWhenCut) {
    // The count of 74 pins the number of bodies the packet's union codes, so adding or losing one
    // fails here.
    const std::vector<const AdpBody*> rows = CodedDataPackBodies();
    EXPECT_EQ(rows.size(), 74u);
    for (const AdpBody* row : rows) {
        SCOPED_TRACE(row->member);
        // The error numbers every field of this body can produce; a cut in a body whose layout
        // varies must land on one of them.
        const std::vector<uint32_t> numbers = ErrorNumbers(row->record);
        // Four seeds fill each record with different values (and list lengths) so that a field
        // coded in the wrong place shows up.
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            CTestRecord rec(&kAdpType_DLPacket_t);
            DLPacket_t& p = *static_cast<DLPacket_t*>(rec.Get());
            FillDataPackPacket(&p, *row, seed);
            // The body codec sizes the body alone, which the packet must surround with 45 + 4
            // bytes.
            const uint32_t body = adp_sizeof(row->record->codec, &p.PacketBody);
            const Bytes wire = EncodeRecord(&kAdpType_DLPacket_t, &p);
            ASSERT_EQ(wire.size(), 45u + body + 4);
            // Packet bytes 12 and 13 hold the message type big-endian, and it must equal the
            // body's union value.
            EXPECT_EQ(wire[12] << 8 | wire[13], int(row->value));
            for (bool file : {false, true}) {
                CTestRecord back(&kAdpType_DLPacket_t);
                ADP adp;
                // Each packet is decoded once from memory and once through the file helper, so
                // stream and buffer transport must agree.
                int ok = file ? DecodeRecordFromFile(&kAdpType_DLPacket_t, back.Get(), wire, &adp)
                              : DecodeRecord(&kAdpType_DLPacket_t, back.Get(), wire, &adp);
                ASSERT_EQ(ok, 1) << std::hex << adp.iErrNo;
                std::string where;
                // SameRecord names the first differing member in where, which is printed on
                // failure.
                EXPECT_TRUE(SameRecord(&kAdpType_DLPacket_t, &p, back.Get(), &where)) << where;
                // Re-encoding the decoded packet must reproduce the original bytes exactly.
                EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, back.Get()), wire);
            }
            // Cuts are tried for the first seed only, since each cut is a full decode.
            if (seed != 1) continue;
            // Every cut inside the body fails at a field of the body, exactly there for a fixed layout.
            for (uint32_t cut = 45; cut < 45 + body; ++cut) {
                CTestRecord part(&kAdpType_DLPacket_t);
                ADP adp;
                ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, part.Get(), Cut(wire, cut), &adp), 0) << cut;
                // For a fixed layout, the field covering the cut position is known, so the error
                // number must be exactly that field's.
                if (FixedLayout(row->record))
                    EXPECT_EQ(adp.iErrNo, FieldAt(row->record, cut - 45))
                        << cut << std::hex << " " << adp.iErrNo;
                else
                    EXPECT_NE(std::find(numbers.begin(), numbers.end(), adp.iErrNo), numbers.end())
                        << cut << std::hex << " " << adp.iErrNo;
            }
        }
    }
}

}  // namespace
