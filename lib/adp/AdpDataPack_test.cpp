// The data-pack packet and its parameter bodies, and the operator and role file: byte vectors
// written independently of the codec, decoded the way the parameter loader reads its files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AdpRecords.h"
#include "AdpTestRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The decoded record keeps one character per BCD digit, while the wire packs two digits into each
// byte (7 bytes for a 14-digit DateTime). Taking n characters as a string therefore checks every
// digit at once.
std::string Digits(const bcd_t* d, size_t n) { return std::string(d, n); }

// Each accessor returns the union member that the body codec fills for one message type: 0x0001
// lines, 0x0002 stations, 0x0005 tickets, 0x0013 pictures, 0x001A communication. It means
// something only on a packet decoded with that type.
const F0001_t& Lines(const DLPacket_t& p) { return p.PacketBody.body_u.F0001; }
const F0002_t& Stations(const DLPacket_t& p) { return p.PacketBody.body_u.F0002; }
const F0005_t& Tickets(const DLPacket_t& p) { return p.PacketBody.body_u.F0005; }
const F0013_t& Pictures(const DLPacket_t& p) { return p.PacketBody.body_u.F0013; }
const F001A_t& Comm(const DLPacket_t& p) { return p.PacketBody.body_u.F001A; }

Bytes Station(int line, int code, const std::string& name, const std::string& enName) {
    // The line byte, the station code byte and two 40-byte names make 82 bytes, the StationInfo_t
    // minimum in the layout table. The two code bytes come back as StationID[0] and StationID[1].
    return CBeWriter().U8(line).U8(code).Fixed(name, 40).Fixed(enName, 40).Data();
}

Bytes StationBody(const std::vector<Bytes>& stations) {
    CBeWriter w;
    // Seven packed BCD bytes of ParaVer plus a 16-bit count give the 9-byte head that F0002_t
    // declares. The count is taken from the vector, so it always matches the stations appended
    // after it.
    w.Bytes({0x20, 0x24, 0x07, 0x01, 0x00, 0x00, 0x00}).U16(uint32_t(stations.size()));
    for (const Bytes& s : stations) w.Append(s);
    return w.Data();
}

// One ticket type: every field from 2 to 48 a distinct value, then the steps and SumMoney.
Bytes Ticket(uint16_t type, const std::string& name, uint32_t steps, int32_t sumMoney) {
    // Everything up to and including the step count takes 173 bytes, and SumMoney adds 4. A ticket
    // with no steps is therefore 177 bytes, the TicketInfo_t minimum, and each step adds 8, so
    // three steps give 201.
    CBeWriter w;
    w.U16(type).Fixed(name, 50).Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // 0xFFFFFF9C and 0xFFF6 are written unsigned but decode as the signed -100 and -10 checked for
    // MaxRefundMoney and MaxFreeMinLong.
    w.U32(0xFFFFFF9C).U8(10).U8(11).U16(0xFFF6).U32(500).U16(30).U16(40).U8(12).U32(365).U8(13);
    w.Bytes({0x20, 0x24, 0x01, 0x01, 0x20, 0x99, 0x12, 0x31});
    // Seventeen distinct 32-bit values from 1000 to 1016; the checks read the first as
    // DiscountChgRate and the last as WrongOutStationCharge.
    for (uint32_t i = 0; i < 17; ++i) w.U32(1000 + i);
    w.Bytes({14, 15, 16}).U16(120).U8(17).U32(50).U8(18).U8(19);
    w.U16(steps);
    // Step i, counting from 0, carries 100(i+1) and -10(i+1), so the third step of a three-step
    // ticket decodes as 300 and -30.
    for (uint32_t i = 0; i < steps; ++i) w.U32(100 * (i + 1)).U32(uint32_t(-int32_t(10 * (i + 1))));
    return w.U32(uint32_t(sumMoney)).Data();
}

Bytes TicketBody(const std::vector<Bytes>& tickets) {
    CBeWriter w;
    // Same 9-byte head as the station body, with the ticket count in 16 bits.
    w.Bytes({0x20, 0x24, 0x07, 0x01, 0x00, 0x00, 0x00}).U16(uint32_t(tickets.size()));
    for (const Bytes& t : tickets) w.Append(t);
    return w.Data();
}

// One picture: id, language, the picture as a counted text of len bytes ('P'), then buttons.
Bytes Picture(uint8_t id, uint32_t len, uint32_t buttons) {
    CBeWriter w;
    // The length goes out twice, once as the field and once as the count of the text after it. The
    // text is zero-padded to a multiple of 4, so 3 bytes take 4 on the wire and 512 take exactly
    // 512.
    w.U8(id).U8(2).U32(len).U32(len).Text(std::string(len, 'P')).Zeros((4 - len % 4) % 4).U32(buttons);
    // Each button is 1+1+2+4×4 = 20 bytes. 0xFFFFFFFF in the third 32-bit slot is how a width of
    // -1 reaches the decoded record.
    for (uint32_t i = 0; i < buttons; ++i) w.U8(1).U8(i).U16(0x0102).U32(10).U32(20).U32(0xFFFFFFFF).U32(40);
    return w.Data();
}

Bytes PictureBody(const std::vector<Bytes>& pictures) {
    CBeWriter w;
    // The picture count is a single byte, so 255 is the most one body can declare. With it the
    // head is 8 bytes, the F0013_t minimum.
    w.Bytes({0x20, 0x24, 0x07, 0x01, 0x00, 0x00, 0x00}).U8(uint32_t(pictures.size()));
    for (const Bytes& p : pictures) w.Append(p);
    return w.Data();
}

Bytes CommBody() {
    // Four 16-bit intervals, four IP bytes, a port, a retry byte and two switch times make 19
    // bytes, the F001A_t minimum. The IP bytes go out most significant first.
    return CBeWriter()
        .U16(500)
        .U16(60)
        .U16(900)
        .U16(300)
        .Bytes({192, 168, 1, 100})
        .U16(8080)
        .U8(3)
        .U16(0x0200)
        .U16(0x0300)
        .Data();
}

// Operators and roles: a role with two functions, an operator with one role, station and device
// type. OperatorName starts at byte 62.
Bytes OperatorFile() {
    // ParaVer (7), EffectiveTime (4) and the role count (4) make 15 bytes. The role takes 37 bytes
    // plus its two one-byte functions, ending at 54. The operator count ends at 58 and the 4-byte
    // OperatorID at 62. Whole file: 217 bytes.
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x05, 0x01, 0x08, 0x00, 0x00})
        .U32(0x66318A00)
        .U32(1)
        .U8(7)
        .Fixed("Station operator", 32)
        .U32(2)
        .U8(0x11)
        .U8(0x22)
        .U32(1)
        .Bytes({0x00, 0x00, 0x12, 0x34})
        .Fixed("Zhang San", 32)
        .Fixed("Line 1 Operations", 64)
        .Bytes(
            {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF})
        .U32(0x66000000)
        .U32(0x67000000)
        .U8(1)
        .U32(1)
        .U8(7)
        .U32(1)
        .Bytes({0x00, 0x00, 0x01, 0x23})
        .U32(1)
        .U8(0x0B)
        .Bytes(
            {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF})
        .Data();
}

// n must not exceed b.size(). The first n bytes are kept, which ends a stream partway through a
// chosen field.
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// The body of the golden line packet, between header and trailer.
Bytes LineBody() {
    const Bytes packet = GoldenLinePacket();
    // The golden packet is a 45-byte header, a 144-byte line body and a 4-byte trailer. Dropping
    // both ends leaves a body that can be rewrapped under other header fields.
    return Bytes(packet.begin() + 45, packet.end() - 4);
}

// The expected values are the ones GoldenLinePacket writes. PackageLength and OriginalLength of
// 144 equal the 9-byte body head plus one 135-byte line.
void ExpectGoldenHeader(const DLPacketHeader_t& h, uint16_t type) {
    EXPECT_EQ(h.PackageTag, 0xA55Au);
    EXPECT_EQ(Bytes(h.SenderID, h.SenderID + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(h.ReceiverID, h.ReceiverID + 4), (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(h.MessageType, type);
    EXPECT_EQ(h.MessageSeq, 0x10203u);
    EXPECT_EQ(Bytes(h.CommunicationNodeID, h.CommunicationNodeID + 4), (Bytes{9, 10, 11, 12}));
    EXPECT_EQ(Digits(h.DateTime, sizeof h.DateTime), "20240630235958");
    EXPECT_EQ(h.NaturalSeq, 0x11);
    EXPECT_EQ(h.PackageLength, 144u);
    EXPECT_EQ(h.AckFlag, 1);
    EXPECT_EQ(h.ZipType, 0);
    EXPECT_EQ(h.OriginalLength, 144u);
    EXPECT_EQ(h.EncType, 0);
    EXPECT_EQ(h.CRC, 0x89ABCDEFu);
}

// ---- golden vectors ----------------------------------------------------------------------------

TEST(AdpDataPack, LinePacketDecodesFieldByFieldAndEncodesBack) {
    const Bytes wire = GoldenLinePacket();
    // 45-byte header, 9-byte F0001_t head, one 135-byte LineInfo_t and the 4-byte trailer.
    ASSERT_EQ(wire.size(), 45u + 9 + 135 + 4);
    CTestRecord rec(&kAdpType_DLPacket_t);
    DLPacket_t& p = *static_cast<DLPacket_t*>(rec.Get());
    ADP adp;
    long end = 0;
    // The file form reports in end how far the stream was read. Equality with the wire size shows
    // the trailer was consumed and nothing past it.
    ASSERT_EQ(DecodeRecordFromFile(&kAdpType_DLPacket_t, &p, wire, &adp, &end), 1) << std::hex << adp.iErrNo;
    EXPECT_EQ(end, long(wire.size()));
    ExpectGoldenHeader(p.PacketHeader, 0x0001);
    const F0001_t& body = Lines(p);
    EXPECT_EQ(Digits(body.ParaVer, 14), "20240701000000");
    ASSERT_EQ(body.LineInfo_len, 1);
    const LineInfo_t& line = body.LineInfo_val[0];
    EXPECT_EQ(line.CarrieroperatorCode, 2);
    EXPECT_EQ(line.LineCenterID, 3);
    EXPECT_EQ(line.LineID, 1);
    EXPECT_STREQ(line.LineName, "\xD2\xBB\xBA\xC5\xCF\xDF");  // kept in GBK
    EXPECT_STREQ(line.LineEnName, "Line 1");
    EXPECT_STREQ(line.LineShortEnName, "L1");
    EXPECT_EQ(Digits(line.UpBeginMoment, 6), "053000");
    EXPECT_EQ(Digits(line.UpEndMoment, 6), "230000");
    EXPECT_EQ(Digits(line.DownBeginMoment, 6), "054500");
    EXPECT_EQ(Digits(line.DownEndMoment, 6), "231500");
    EXPECT_EQ(p.CRC, 0x01020304u);
    // Both the size computed from the decoded record and the re-encoding must reproduce the
    // original bytes exactly, so nothing is lost in decoding.
    EXPECT_EQ(adp_sizeof(adp_DLPacket_t, &p), wire.size());
    EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, &p), wire);
}

TEST(AdpDataPack, StationCodeAndDeviceAddressKeepTheirByteOrder) {
    CTestRecord stations(&kAdpType_DLPacket_t);
    DLPacket_t& s = *static_cast<DLPacket_t*>(stations.Get());
    const Bytes stationWire =
        DataPackPacket(0x0002, StationBody({Station(0x01, 0x23, "\xB1\xB1\xBE\xA9", "Beijing")}));
    ADP adp;
    ASSERT_EQ(DecodeRecordFromFile(&kAdpType_DLPacket_t, &s, stationWire, &adp), 1) << std::hex << adp.iErrNo;
    ASSERT_EQ(Stations(s).StationInfo_len, 1);
    const StationInfo_t& st = Stations(s).StationInfo_val[0];
    EXPECT_EQ(st.StationID[0], 1);  // the line
    // The line byte stays first and the station code second, so the pair read big-endian gives
    // 0x0123, not 0x2301.
    EXPECT_EQ(st.StationID[0] << 8 | st.StationID[1], 0x0123);
    EXPECT_STREQ(st.StationName, "\xB1\xB1\xBE\xA9");
    EXPECT_STREQ(st.StationEnName, "Beijing");
    EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, &s), stationWire);

    CTestRecord comm(&kAdpType_DLPacket_t);
    DLPacket_t& c = *static_cast<DLPacket_t*>(comm.Get());
    const Bytes commWire = DataPackPacket(0x001A, CommBody());
    // 45 + 19 + 4: the communication body has no list, so its size never varies.
    ASSERT_EQ(commWire.size(), 45u + 19 + 4);
    ASSERT_EQ(DecodeRecordFromFile(&kAdpType_DLPacket_t, &c, commWire, &adp), 1) << std::hex << adp.iErrNo;
    const F001A_t& f = Comm(c);
    EXPECT_EQ(f.MaxFileNum, 500);
    EXPECT_EQ(f.SubmitInterval, 60);
    EXPECT_EQ(f.AuditDataReportInterval, 900);
    EXPECT_EQ(f.DeviceStatusReportInterval, 300);
    char dotted[16];
    // DeviceIP is read as one big-endian 32-bit value, so its top byte is the first IP byte on the
    // wire.
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", f.DeviceIP >> 24, f.DeviceIP >> 16 & 0xFF,
             f.DeviceIP >> 8 & 0xFF, f.DeviceIP & 0xFF);
    EXPECT_STREQ(dotted, "192.168.1.100");
    EXPECT_EQ(f.DevicePort, 8080);
    EXPECT_EQ(f.MaxSendTimes, 3);
    EXPECT_EQ(f.ClearDateSwitchTime, 0x0200);
    EXPECT_EQ(f.RunDateSwitchTime, 0x0300);
    EXPECT_EQ(EncodeRecord(&kAdpType_DLPacket_t, &c), commWire);
}

TEST(AdpDataPack, EncodedHeaderDecodesBackDigitForDigit) {
    // 0x0003 has no body record, so this packet encodes to header plus trailer only. The all-ones
    // tag, the 0xFF sequence and the top-bit CRCs check that full-width values survive the round
    // trip.
    DLPacket_t p = {};
    p.PacketHeader.PackageTag = 0xFFFFFFFF;
    p.PacketHeader.MessageType = 0x0003;
    memcpy(p.PacketHeader.DateTime, "19991231235959", 14);
    p.PacketHeader.NaturalSeq = 0xFF;
    p.PacketHeader.CRC = 0x80000001;
    p.CRC = 0xFEDCBA98;
    Bytes wire = EncodeRecord(&kAdpType_DLPacket_t, &p);
    ASSERT_EQ(wire.size(), 49u);
    // Before DateTime come the 4-byte tag, two 4-byte IDs, the 2-byte MessageType, the 4-byte
    // MessageSeq and the 4-byte node ID. DateTime therefore starts at byte 22 and packs
    // "19991231235959" into 7 bytes, two digits per byte.
    EXPECT_EQ(Bytes(wire.begin() + 22, wire.begin() + 29), (Bytes{0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59}));
    DLPacket_t back = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &back, wire, &adp), 1);
    std::string where;
    EXPECT_TRUE(SameRecord(&kAdpType_DLPacket_t, &p, &back, &where)) << where;
    EXPECT_EQ(Digits(back.PacketHeader.DateTime, 14), "19991231235959");
}

TEST(AdpDataPack, OperatorFileDecodesFieldByFieldAndEncodesBack) {
    const Bytes wire = OperatorFile();
    // 15 bytes of head, 39 of role, 4 of operator count, 143 of operator and 16 of Md5 make 217.
    ASSERT_EQ(wire.size(), 217u);
    CTestRecord rec(&kAdpType_Vev3102File_t);
    Vev3102File_t& f = *static_cast<Vev3102File_t*>(rec.Get());
    ADP adp;
    ASSERT_EQ(DecodeRecordFromFile(&kAdpType_Vev3102File_t, &f, wire, &adp), 1) << std::hex << adp.iErrNo;
    EXPECT_EQ(Digits(f.ParaVer, 14), "20240501080000");
    EXPECT_EQ(f.EffectiveTime, 0x66318A00u);
    ASSERT_EQ(f.OperatorRole_len, 1u);
    const VevOperatorRole_t& role = f.OperatorRole_val[0];
    EXPECT_EQ(role.RoleNum, 7);
    EXPECT_STREQ(role.RoleDescribe, "Station operator");
    ASSERT_EQ(role.RoleFunction_len, 2u);
    EXPECT_EQ(role.RoleFunction_val[0].FunctionCode, 0x11);
    EXPECT_EQ(role.RoleFunction_val[1].FunctionCode, 0x22);
    ASSERT_EQ(f.Operator_len, 1u);
    const VevOperator_t& op = f.Operator_val[0];
    EXPECT_EQ(Bytes(op.OperatorID, op.OperatorID + 4), (Bytes{0x00, 0x00, 0x12, 0x34}));
    EXPECT_STREQ(op.OperatorName, "Zhang San");
    EXPECT_STREQ(op.OperatorCompany, "Line 1 Operations");
    // OperatorPwd and Md5 are kept as raw bytes, not as text, so only their end bytes are
    // compared.
    EXPECT_EQ(op.OperatorPwd[0], 0xA0);
    EXPECT_EQ(op.OperatorPwd[15], 0xAF);
    EXPECT_EQ(op.ActiveTime, 0x66000000u);
    EXPECT_EQ(op.EffectiveTime, 0x67000000u);
    EXPECT_EQ(op.PrivFlag, 1);
    ASSERT_EQ(op.ConfigRole_len, 1u);
    EXPECT_EQ(op.ConfigRole_val[0].RoleNum, 7);
    ASSERT_EQ(op.ConfigStation_len, 1u);
    EXPECT_EQ(Bytes(op.ConfigStation_val[0].StationID, op.ConfigStation_val[0].StationID + 4),
              (Bytes{0x00, 0x00, 0x01, 0x23}));
    ASSERT_EQ(op.ConfigDevType_len, 1u);
    EXPECT_EQ(op.ConfigDevType_val[0].DevType, 0x0B);
    EXPECT_EQ(f.Md5[0], 0xF0);
    EXPECT_EQ(f.Md5[15], 0xFF);
    EXPECT_EQ(EncodeRecord(&kAdpType_Vev3102File_t, &f), wire);
}

// ---- sizes and error numbers --------------------------------------------------------------------

TEST(AdpDataPack, RecordSizesAndErrorNumbersFollowTheTables) {
    struct Layout {
        const char* type;
        uint32_t minWire;
        std::vector<uint32_t> errNos;  // in field order
    };
    // minWire is each record's encoding with every list empty. VevOperator_t, for example, is its
    // 143 bytes in the operator file less one role byte, one 4-byte station and one device-type
    // byte, giving 137. DLPacket_t is 45 + 4 because a bodiless type adds nothing.
    const Layout layouts[] = {
        {"DLPacketHeader_t",
         45,
         {0x2AC1, 0x2AC2, 0x2AC3, 0x2AC4, 0x2AC6, 0x2AC18, 0x2AC19, 0x2AC20, 0x2AC11, 0x2AC13, 0x2AC14,
          0x2AC15, 0x2AC16, 0x2AC17}},
        {"DLPacket_t", 45 + 4, {0x2AE2, 0x2AE3, 0x2AE4}},
        {"F0001_t", 9, {0x2AF1, 0x2AF2, 0x2AF3}},
        {"LineInfo_t",
         135,
         {0x2B01, 0x2B02, 0x2B03, 0x2B04, 0x2B05, 0x2B06, 0x2B07, 0x2B08, 0x2B09, 0x2B010}},
        {"F0002_t", 9, {0x2B11, 0x2B12, 0x2B13}},
        {"StationInfo_t", 82, {0x2B21, 0x2B22, 0x2B23}},
        {"F0005_t", 9, {0x2B71, 0x2B72, 0x2B73}},
        {"TicketInfo_t",
         177,
         {0x2B51,  0x2B52,  0x2B53,  0x2B54,  0x2B55,  0x2B56,  0x2B57,  0x2B58,  0x2B59,  0x2B510, 0x2B511,
          0x2B512, 0x2B513, 0x2B514, 0x2B515, 0x2B516, 0x2B517, 0x2B518, 0x2B519, 0x2B520, 0x2B521, 0x2B522,
          0x2B523, 0x2B524, 0x2B525, 0x2B526, 0x2B527, 0x2B528, 0x2B529, 0x2B530, 0x2B531, 0x2B532, 0x2B533,
          0x2B534, 0x2B535, 0x2B536, 0x2B537, 0x2B538, 0x2B539, 0x2B540, 0x2B541, 0x2B542, 0x2B543, 0x2B544,
          0x2B545, 0x2B546, 0x2B547, 0x2B548, 0x2B549, 0x2B550, 0x2B551}},
        {"AccumulationInfo_t", 8, {0x34E1, 0x34E2}},
        {"F0013_t", 8, {0x2D31, 0x2D32, 0x2D33}},
        {"MainCirculation_t", 14, {0x2D22, 0x2D28, 0x2D24, 0x2D25, 0x2D26, 0x2D27}},
        {"SecondCirculation_t", 20, {0x2D11, 0x2D12, 0x2D13, 0x2D14, 0x2D15, 0x2D16, 0x2D17}},
        {"F001A_t", 19, {0x2DC1, 0x2DC2, 0x2DC3, 0x2DC4, 0x2DC5, 0x2DC6, 0x2DC7, 0x2DC8, 0x2DC9}},
        {"Vev3102File_t", 35, {0x7E1, 0x7E2, 0x7E3, 0x7E4, 0x7E5, 0x7E6, 0x7E7}},
        {"VevOperatorRole_t", 37, {0xB51, 0xB52, 0xB53, 0xB54}},
        {"VevRoleFunction_t", 1, {0xB01}},
        {"VevOperator_t",
         137,
         {0xB41, 0xB412, 0xB413, 0xB42, 0xB43, 0xB44, 0xB45, 0xB46, 0xB47, 0xB48, 0xB49, 0xB410, 0xB411}},
        {"VevConfigRole_t", 1, {0xB11}},
        {"VevConfigStation_t", 4, {0xB21}},
        {"VevConfigDevType_t", 1, {0xB31}},
    };
    // Each descriptor is found by name. Its error numbers are compared as a whole vector, so the
    // values and their order in the field table must both match.
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.type);
        const AdpType* t = AdpFindType(l.type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->minWireSize, l.minWire);
        std::vector<uint32_t> errNos;
        for (uint32_t i = 0; i < t->fieldCount; ++i) errNos.push_back(t->fields[i].errNo);
        EXPECT_EQ(errNos, l.errNos);
    }
}

TEST(AdpDataPack, PacketSizeIsHeaderBodyAndTrailer) {
    const struct {
        uint16_t type;
        Bytes body;
    } packets[] = {
        {0x0001, LineBody()},
        {0x0002, StationBody({Station(1, 1, "a", "b"), Station(1, 2, "c", "d")})},
        {0x0005, TicketBody({Ticket(1, "t", 0, 0), Ticket(2, "u", 3, 0)})},
        {0x0013, PictureBody({Picture(1, 5, 2)})},
        {0x001A, CommBody()},
        {0x0003, {}},
    };
    // Each row decodes a freshly built packet and then sizes the decoded record. The sum 45 + body
    // + 4 must hold for lists of stations, for tickets of 0 and 3 steps, for a padded picture and
    // for 0x0003, which has no body.
    for (const auto& c : packets) {
        SCOPED_TRACE(c.type);
        CTestRecord rec(&kAdpType_DLPacket_t);
        ADP adp;
        ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, rec.Get(), DataPackPacket(c.type, c.body), &adp), 1)
            << std::hex << adp.iErrNo;
        // Here the sizer is reached through the descriptor's codec pointer rather than by naming
        // adp_DLPacket_t.
        EXPECT_EQ(adp_sizeof(kAdpType_DLPacket_t.codec, rec.Get()), 45 + c.body.size() + 4);
    }
}

// ---- files from a stream -----------------------------------------------------------------------

std::vector<CStreamCase> FileCases() {
    // Cuts of the golden line packet. At 25 the stream ends inside DateTime (0x2AC19). At size-4
    // and size-1 the trailer is missing or partial, giving 0x2AE4, the trailer's number. At
    // 45+9+90 it ends in the sixth line field, 0x2B06.
    const Bytes lines = GoldenLinePacket();
    // The second station's 40-character name fills its field with no terminator on the wire. A cut
    // at 45+9+2+10 lands ten bytes into the first station's name. The short-count case reuses the
    // 7-byte ParaVer, claims 3 stations and supplies one. The 4 trailer bytes are then read as the
    // start of a second station, and the stream ends in its name at 45+9+82+4.
    const Bytes stations = DataPackPacket(
        0x0002,
        StationBody({Station(1, 1, "Xizhimen", "Xizhimen"), Station(1, 2, std::string(40, 'A'), "Forty")}));
    // Tickets of 177 and 201 bytes. 45+9+2+5 ends five bytes into the first ticket's name
    // (0x2B52). 45+9+177+173+12 reaches the second ticket's steps, passes its first 8-byte step
    // and stops 4 bytes into the next one, in AccumulaFavorCharge (0x34E2).
    const Bytes twoTickets = DataPackPacket(
        0x0005, TicketBody({Ticket(0x0101, "Single", 0, -7), Ticket(0x0202, "Stored value", 3, 77)}));
    // 62+5 stops five bytes into OperatorName (0xB412). 15+37+1 holds the role's first function
    // but not its second, so the stream ends in VevRoleFunction_t (0xB01).
    const Bytes operators = OperatorFile();
    // Each case gives a name, a record type, the input bytes, the expected error number (0 for
    // success), where reading must stop, and an optional check on the record. A stream ending
    // inside a fixed-width field stops at the bytes present. A picture length of 513 is refused at
    // 0x2D25 right after its count, at 45+8+6+4. A 300-byte picture with only 100 bytes present
    // fails at the same point, so the count is also checked against the bytes left.
    std::vector<CStreamCase> cases = {
        {"cut in DateTime", &kAdpType_DLPacket_t, Cut(lines, 25), 0x2AC19, 25, nullptr},
        {"ends after the body", &kAdpType_DLPacket_t, Cut(lines, lines.size() - 4), 0x2AE4,
         long(lines.size() - 4), nullptr},
        {"cut in the trailer", &kAdpType_DLPacket_t, Cut(lines, lines.size() - 1), 0x2AE4,
         long(lines.size() - 1), nullptr},
        {"cut in a line's short name", &kAdpType_DLPacket_t, Cut(lines, 45 + 9 + 90), 0x2B06, 45 + 9 + 90,
         nullptr},
        {"cut in a station name", &kAdpType_DLPacket_t, Cut(stations, 45 + 9 + 2 + 10), 0x2B22,
         45 + 9 + 2 + 10, nullptr},
        {"cut in a ticket name", &kAdpType_DLPacket_t, Cut(twoTickets, 45 + 9 + 2 + 5), 0x2B52, 45 + 9 + 2 + 5,
         nullptr},
        {"cut in an accumulation step", &kAdpType_DLPacket_t, Cut(twoTickets, 45 + 9 + 177 + 173 + 12), 0x34E2,
         45 + 9 + 177 + 173 + 12, nullptr},
        {"cut in OperatorName", &kAdpType_Vev3102File_t, Cut(operators, 62 + 5), 0xB412, 62 + 5, nullptr},
        {"cut in a role's function list", &kAdpType_Vev3102File_t, Cut(operators, 15 + 37 + 1), 0xB01,
         15 + 37 + 1, nullptr},
        {"more stations counted than present", &kAdpType_DLPacket_t,
         DataPackPacket(0x0002, CBeWriter()
                                    .Append(Cut(StationBody({Station(1, 1, "a", "b")}), 7))
                                    .U16(3)
                                    .Append(Station(1, 1, "a", "b"))
                                    .Data()),
         0x2B22, 45 + 9 + 82 + 4, nullptr},
        {"no lines", &kAdpType_DLPacket_t,
         DataPackPacket(0x0001, CBeWriter().Bytes({0x20, 0x24, 0, 0, 0, 0, 0}).U16(0).Data(), 0xAABBCCDD), 0,
         45 + 9 + 4,
         [](const void* rec) {
             // A zero count leaves LineInfo_val null, and the trailer is read straight after the
             // 9-byte head.
             const DLPacket_t& p = *static_cast<const DLPacket_t*>(rec);
             EXPECT_EQ(Lines(p).LineInfo_len, 0);
             EXPECT_EQ(Lines(p).LineInfo_val, nullptr);
             EXPECT_EQ(p.CRC, 0xAABBCCDDu);  // the trailer at body offset 9
         }},
        {"a 40-byte name without NUL", &kAdpType_DLPacket_t, stations, 0, long(stations.size()),
         [](const void* rec) {
             // All 40 'A's come back as one C string, so the decoded name holds a terminator past
             // the 40 wire bytes. The shorter first name ends where its text does.
             const DLPacket_t& p = *static_cast<const DLPacket_t*>(rec);
             ASSERT_EQ(Stations(p).StationInfo_len, 2);
             EXPECT_EQ(std::string(Stations(p).StationInfo_val[1].StationName), std::string(40, 'A'));
             EXPECT_STREQ(Stations(p).StationInfo_val[0].StationName, "Xizhimen");
         }},
        {"ticket types of 177 and 201 bytes", &kAdpType_DLPacket_t, twoTickets, 0, 45 + 9 + 177 + 201 + 4,
         [](const void* rec) {
             // Checks the signed fields, both BCD dates and the two ends of the 17-value run. A
             // zero-step ticket keeps a null step list, while the 201-byte ticket holds three
             // steps.
             const DLPacket_t& p = *static_cast<const DLPacket_t*>(rec);
             ASSERT_EQ(Tickets(p).TicketInfo_len, 2);
             const TicketInfo_t& a = Tickets(p).TicketInfo_val[0];
             const TicketInfo_t& b = Tickets(p).TicketInfo_val[1];
             EXPECT_EQ(a.TicketType, 0x0101);
             EXPECT_STREQ(a.TicketName, "Single");
             EXPECT_EQ(a.MaxRefundMoney, -100);
             EXPECT_EQ(a.MaxFreeMinLong, -10);
             EXPECT_EQ(Digits(a.LegalBeginDate, 8), "20240101");
             EXPECT_EQ(Digits(a.LegalEndDate, 8), "20991231");
             EXPECT_EQ(a.DiscountChgRate, 1000);
             EXPECT_EQ(a.WrongOutStationCharge, 1016);
             EXPECT_EQ(a.MaxExSec, 120);
             EXPECT_EQ(a.AccumType, 19);
             EXPECT_EQ(a.AccumulationInfo_len, 0);
             EXPECT_EQ(a.AccumulationInfo_val, nullptr);
             EXPECT_EQ(a.SumMoney, -7);
             EXPECT_EQ(b.TicketType, 0x0202);
             ASSERT_EQ(b.AccumulationInfo_len, 3);
             EXPECT_EQ(b.AccumulationInfo_val[2].AccumulaCharge, 300);
             EXPECT_EQ(b.AccumulationInfo_val[2].AccumulaFavorCharge, -30);
             EXPECT_EQ(b.SumMoney, 77);
         }},
        {"255 pictures", &kAdpType_DLPacket_t,
         DataPackPacket(0x0013, PictureBody(std::vector<Bytes>(255, Picture(9, 3, 1)))),
         0, 45 + 8 + 255 * (6 + 8 + 4 + 20) + 4,
         [](const void* rec) {
             // 255 identical 38-byte pictures: 6 bytes, 8 for the counted "PPP" with one pad byte,
             // 4 for the button count and one 20-byte button. Checking the last element shows
             // nothing drifted across the run.
             const DLPacket_t& p = *static_cast<const DLPacket_t*>(rec);
             ASSERT_EQ(Pictures(p).MainCirculation_len, 255);
             const MainCirculation_t& last = Pictures(p).MainCirculation_val[254];
             EXPECT_EQ(last.LinePicID, 9);
             EXPECT_EQ(last.LinePicLanguage, 2);
             EXPECT_EQ(last.PicContentLen, 3);
             EXPECT_STREQ(last.PicContent, "PPP");
             ASSERT_EQ(last.SecondCirculation_len, 1u);
             EXPECT_EQ(last.SecondCirculation_val[0].AttributeNO, 0x0102);
             EXPECT_EQ(last.SecondCirculation_val[0].ButtonWidth, -1);
             EXPECT_EQ(last.SecondCirculation_val[0].ButtonHeight, 40);
         }},
        {"a picture of 513 bytes", &kAdpType_DLPacket_t, DataPackPacket(0x0013, PictureBody({Picture(1, 513, 0)})),
         0x2D25, 45 + 8 + 6 + 4, nullptr},
        {"a picture over the bytes present", &kAdpType_DLPacket_t,
         Cut(DataPackPacket(0x0013, PictureBody({Picture(1, 300, 0)})), 45 + 8 + 6 + 4 + 100), 0x2D25,
         45 + 8 + 6 + 4, nullptr},
    };
    // Lengths 508 to 512 need padding of 0, 3, 2, 1 and 0 bytes, up to the 512-byte limit that 513
    // exceeds. The two buttons after the text decode only if the padding was skipped exactly.
    for (uint32_t len = 508; len <= 512; ++len) {
        const Bytes packet = DataPackPacket(0x0013, PictureBody({Picture(1, len, 2)}));
        cases.push_back({"a picture of 508 to 512 bytes", &kAdpType_DLPacket_t, packet, 0,
                         long(packet.size()), [len](const void* rec) {
                             const DLPacket_t& p = *static_cast<const DLPacket_t*>(rec);
                             ASSERT_EQ(Pictures(p).MainCirculation_len, 1);
                             // strlen equal to len shows the text is terminated right after its
                             // len bytes, even at 512.
                             EXPECT_EQ(strlen(Pictures(p).MainCirculation_val[0].PicContent), len);
                             EXPECT_EQ(Pictures(p).MainCirculation_val[0].SecondCirculation_len, 2u);
                         }});
    }
    return cases;
}

TEST(AdpDataPack, FilesDecodedFromAStream) { ExpectStreamCases(FileCases()); }

TEST(AdpDataPack, TypesWithoutABodyLeaveTheBodyAndTakeTheTrailerAfterTheHeader) {
    // None of these types has a body row, as the next test also checks against the body table.
    // 0xFFFF lies past every listed type.
    for (uint16_t type : {0x0003, 0x000E, 0x000F, 0x0010, 0x0014, 0x0305, 0x3004, 0x6006, 0xFFFF}) {
        SCOPED_TRACE(type);
        // Header with no body, then the trailer 0x0BADF00D. The four bytes appended after it must
        // stay unread, so end is 49.
        Bytes wire = DataPackPacket(type, {}, 0x0BADF00D);
        wire.insert(wire.end(), {1, 2, 3, 4});  // not read
        DLPacket_t p = {};
        // Filling the body with 0x5A shows that decoding writes none of it for these types.
        memset(&p.PacketBody, 0x5A, sizeof p.PacketBody);
        ADP adp;
        long end = 0;
        ASSERT_EQ(DecodeRecordFromFile(&kAdpType_DLPacket_t, &p, wire, &adp, &end), 1);
        EXPECT_EQ(end, 49);
        EXPECT_EQ(p.PacketHeader.MessageType, type);
        EXPECT_EQ(p.CRC, 0x0BADF00Du);
        const uint8_t* body = reinterpret_cast<const uint8_t*>(&p.PacketBody);
        for (size_t i = 0; i < sizeof p.PacketBody; ++i) ASSERT_EQ(body[i], 0x5A) << i;
        // Release still returns 1 on such a packet even though its body holds only the 0x5A
        // filler.
        EXPECT_EQ(adp_free(adp_DLPacket_t, &p), 1);
    }
}

// Every message type of the interface dispatches to the body record of its own name; no row is
// left pending.
TEST(AdpDataPack, EveryMessageTypeHasItsBody) {
    const char* const kMembers[] = {
        "F0001",  "F0002",  "F0004",  "F0005",  "F0006",  "F0007",  "F0008",  "F0009",  "F000A",  "F000B",
        "F000C",  "F000D",  "F0011",  "F0012",  "F0013",  "F0015",  "F0016",  "F0017",  "F0018",  "F0019",
        "F001A",  "F001B",  "F0300",  "F0301",  "F0302",  "F0303",  "F0304",  "F0306",  "F1001",  "F2001",
        "F2002",  "F2003",  "F2004",  "F2005",  "F2006",  "F2007",  "F2008",  "F2009",  "F200A",  "F200B",
        "F200C",  "F3001",  "F3002",  "F3003",  "F3005",  "F3006",  "F3007",  "F3008",  "F3009",  "F4001",
        "F4002",  "F4003",  "F5001",  "F5002",  "F5003",  "F5004",  "F5005",  "F5020",  "DL6001", "DL6002",
        "DL6003", "DL6004", "DL6005", "DL6007", "DL6008", "DL6101", "DL6102", "DL6103", "DL6201", "DL6301",
        "DL6302", "DL6303", "DL7001", "DL7002"};
    // The static_assert fixes the list length at compile time, so a dropped or added name fails
    // the build before the table is compared.
    static_assert(sizeof kMembers / sizeof kMembers[0] == 74, "the interface has 74 bodies");
    EXPECT_EQ(kAdpType_DLPacketBody_t.bodyCount, 74u);
    EXPECT_EQ(PendingDataPackBody(), nullptr);
    for (const char* member : kMembers) {
        SCOPED_TRACE(member);
        const std::string name(member);
        // The last four characters of each name are its message type in hex: "F001A" gives 0x001A
        // and "DL6001" gives 0x6001.
        const uint32_t value = uint32_t(std::stoul(name.substr(name.size() - 4), nullptr, 16));
        const AdpBody* row = AdpFindBody(&kAdpType_DLPacketBody_t, value);
        ASSERT_NE(row, nullptr);
        // The row must carry the same member name and a record descriptor named after the member
        // plus "_t".
        EXPECT_STREQ(row->member, member);
        ASSERT_NE(row->record, nullptr);
        EXPECT_EQ(std::string(row->record->name), name + "_t");
    }
    // Bodiless types have no row; lacking one, they go straight from header to trailer.
    for (uint16_t type : {0x0003, 0x000E, 0x000F, 0x0010, 0x0014, 0x0305, 0x3004, 0x6006})
        EXPECT_EQ(AdpFindBody(&kAdpType_DLPacketBody_t, type), nullptr) << type;
}

TEST(AdpDataPack, CheckSumsCompressionAndEncryptionCodesChangeNothing) {
    // The plain decode of the golden packet is the reference each variant's body is compared with.
    const Bytes body = LineBody();
    DLPacket_t plain = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &plain, GoldenLinePacket(), &adp), 1);
    const struct {
        uint8_t zip, enc;
        uint32_t headerCrc, trailer;
    } variants[] = {{1, 0, 0, 0}, {0, 1, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFF, 0xFF, 0x12345678, 0}};
    for (const auto& v : variants) {
        Bytes wire = CBeWriter()
                         .Append(DataPackHeader(0x0001, v.zip, v.enc, v.headerCrc))
                         .Append(body)
                         .U32(v.trailer)
                         .Data();
        DLPacket_t p = {};
        // The codes and CRCs come back exactly as written, and the body matches the plain decode
        // field for field. Decoding neither checks nor applies any of them.
        ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, wire, &adp), 1);
        EXPECT_EQ(p.PacketHeader.ZipType, v.zip);
        EXPECT_EQ(p.PacketHeader.EncType, v.enc);
        EXPECT_EQ(p.PacketHeader.CRC, v.headerCrc);
        EXPECT_EQ(p.CRC, v.trailer);
        std::string where;
        EXPECT_TRUE(SameRecord(&kAdpType_F0001_t, &plain.PacketBody, &p.PacketBody, &where)) << where;
        adp_free(adp_DLPacket_t, &p);
    }
    adp_free(adp_DLPacket_t, &plain);
}

// ---- the checked form and the message type a packet already holds -----------------------------------

int DecodeExpecting(const Bytes& bytes, DLPacket_t* p, uint16_t type, ADP* adp, long* end) {
    // DecodeFromFile gives the lambda a FILE over the bytes and reports where reading stopped. The
    // lambda binds an ADP stream to that FILE and calls the checked packet codec with the expected
    // type.
    return DecodeFromFile(
        bytes, [&](FILE* f) { return adp_DLPacket_expect(adpstdio_create(adp, f, ADP_DECODE), p, type); },
        end);
}

TEST(AdpDataPack, CheckedFormRefusesAnotherMessageTypeBeforeTheBody) {
    Bytes wire = GoldenLinePacket();
    // MessageType is big-endian at bytes 12–13, so changing its low byte turns 0x0001 into 0x0002.
    wire[13] = 0x02;  // the header says stations; the body is a line table
    DLPacket_t p = {};
    ADP adp;
    long end = 0;
    // The refusal comes after the whole 45-byte header, under MessageType's error number 0x2AC4.
    // The type actually read is left in the record.
    EXPECT_EQ(DecodeExpecting(wire, &p, 0x0001, &adp, &end), 0);
    EXPECT_EQ(adp.iErrNo, 0x2AC4u);
    EXPECT_EQ(end, 45);
    EXPECT_EQ(p.PacketHeader.MessageType, 0x0002);
    const DLPacket_t zero = {};
    // The body is left all zeros, as the whole record started.
    EXPECT_EQ(memcmp(&p.PacketBody, &zero.PacketBody, sizeof p.PacketBody), 0);  // nothing allocated
    EXPECT_EQ(adp_free(adp_DLPacket_t, &p), 1);

    // The unchecked form compares nothing: the line bytes are read as a station.
    CTestRecord loose(&kAdpType_DLPacket_t);
    // The line body is read as a station table: its 9-byte head (count 1), then the first 82 of
    // the 135 line bytes as a station, then the next 4 as the trailer. Reading ends at 140 instead
    // of 193, and success is reported.
    ASSERT_EQ(DecodeRecordFromFile(&kAdpType_DLPacket_t, loose.Get(), wire, &adp, &end), 1);
    EXPECT_EQ(Stations(*static_cast<DLPacket_t*>(loose.Get())).StationInfo_len, 1);
    EXPECT_EQ(end, 45 + 9 + 82 + 4);

    // The expected type decodes as the unchecked form does.
    CTestRecord right(&kAdpType_DLPacket_t);
    DLPacket_t& r = *static_cast<DLPacket_t*>(right.Get());
    ASSERT_EQ(DecodeExpecting(GoldenLinePacket(), &r, 0x0001, &adp, &end), 1);
    EXPECT_STREQ(Lines(r).LineInfo_val[0].LineEnName, "Line 1");
    EXPECT_EQ(end, long(GoldenLinePacket().size()));

    // An encode is refused the same way.
    Bytes out(200);
    // Encoding r, a line table, while expecting 0x0005 writes the 45-byte header and then stops
    // with the same 0x2AC4.
    adpmem_create(&adp, out.data(), uint32_t(out.size()), ADP_ENCODE);
    EXPECT_EQ(adp_DLPacket_expect(&adp, &r, 0x0005), 0);
    EXPECT_EQ(adp.iErrNo, 0x2AC4u);
    EXPECT_EQ(adp.iBufCurLen, 45u);
}

TEST(AdpDataPack, SecondDecodeOfAnotherTableKeepsTheBodyItHolds) {
    const Bytes other = DataPackPacket(0x0002, StationBody({Station(1, 1, "a", "b")}));
    std::vector<Bytes> others = {
        other,                       // refused at the body
        Cut(other, 25),              // fails in the header after MessageType
        DataPackPacket(0x0003, {}),  // a type without a body
    };
    // Elsewhere PendingDataPackBody is expected to return null, so a packet with 8 zero bytes of
    // body is added only while some row is still pending.
    if (const AdpBody* pending = PendingDataPackBody())
        others.push_back(DataPackPacket(uint16_t(pending->value), Bytes(8, 0)));
    for (const Bytes& wire : others) {
        DLPacket_t p = {};
        ADP adp;
        // A record already holding lines meets a second decode that either fails in the header or
        // carries another type; each must fail with an error number set.
        ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, GoldenLinePacket(), &adp), 1);
        EXPECT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, wire, &adp), 0);
        EXPECT_NE(adp.iErrNo, 0u);
        // Still a line table, released as one.
        EXPECT_EQ(p.PacketHeader.MessageType, 0x0001);
        ASSERT_EQ(Lines(p).LineInfo_len, 1);
        EXPECT_STREQ(Lines(p).LineInfo_val[0].LineEnName, "Line 1");
        EXPECT_EQ(adp_free(adp_DLPacket_t, &p), 1);
        // Release clears the list pointer, which lets the same record be decoded again.
        EXPECT_EQ(Lines(p).LineInfo_val, nullptr);
    }

    // The same table again reuses the storage; after a release another table decodes.
    DLPacket_t p = {};
    ADP adp;
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, GoldenLinePacket(), &adp), 1);
    // A second decode of the same type writes into the list already allocated rather than
    // allocating a new one.
    const LineInfo_t* storage = Lines(p).LineInfo_val;
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, GoldenLinePacket(), &adp), 1);
    EXPECT_EQ(Lines(p).LineInfo_val, storage);
    adp_free(adp_DLPacket_t, &p);
    // After release the record is empty again, so a table of another type decodes into it.
    ASSERT_EQ(DecodeRecord(&kAdpType_DLPacket_t, &p, other, &adp), 1);
    EXPECT_STREQ(Stations(p).StationInfo_val[0].StationName, "a");
    adp_free(adp_DLPacket_t, &p);
}

TEST(AdpDataPack, BodyCodecAloneNeedsAMessageType) {
    DLPacketBody_t body = {};
    Bytes wire = CommBody();
    ADP adp;
    adpmem_create(&adp, wire.data(), uint32_t(wire.size()), ADP_DECODE);
    // Without pMsgType the body codec cannot choose a union member. It fails with 0x2AE3, the body
    // field's number in DLPacket_t, and consumes nothing.
    EXPECT_EQ(adp_DLPacketBody_t(&adp, &body), 0);
    EXPECT_EQ(adp.iErrNo, 0x2AE3u);
    EXPECT_EQ(adp.iBufCurLen, 0u);

    uint16_t type = 0x001A;
    adpmem_create(&adp, wire.data(), uint32_t(wire.size()), ADP_DECODE);
    // With the type supplied through pMsgType, it decodes the 19-byte communication body.
    adp.pMsgType = &type;
    ASSERT_EQ(adp_DLPacketBody_t(&adp, &body), 1);
    EXPECT_EQ(body.body_u.F001A.DevicePort, 8080);
    EXPECT_EQ(adp.iBufCurLen, 19u);
}

}  // namespace
