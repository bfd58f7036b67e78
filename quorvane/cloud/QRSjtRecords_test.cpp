// The QR ticket records: their layout, the result file's bytes and its decoder, and the two
// conversions of a check result.
#include "QRSjtRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One layout check: the offset offsetof gives for a field, the offset the file layout requires,
// and the field's name for the failure message.
struct OffsetCase {
    const char* pszField;
    size_t nAt;
    size_t nWant;
};

// A passage whose every field holds a value of its own; the padding of the memory record is dirty.
ST_QRCodeSjtTxnData SamplePassage() {
    ST_QRCodeSjtTxnData st;
    // Fills the padding, bytes 5 to 7 of the passage included, with 0xAA, so the byte checks show
    // the encoder writes zeros there rather than copying memory.
    memset(&st, 0xAA, sizeof st);
    // Negative so the sign bits show: -2 is written as FE FF FF FF.
    st.iVersion = -2;
    st.bEntry = true;
    st.emTxnResultCode = EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME;
    // Four different bytes, the top one above 0x7F, so a swapped byte order would change the bytes
    // checked at offset 12.
    st.stCardData.QR_SJT_ID = 0xF1020304u;
    st.stCardData.SQ_SJT_STATUS = EM_SQ_SJT_STATUS_ENTRY_UPDATE;
    st.stCardData.HANDLE_STATION_CODE[0] = 0x03;
    st.stCardData.HANDLE_STATION_CODE[1] = 0x12;
    // 0xC350 is written as 50 C3, which shows the 16-bit field's byte order.
    st.stCardData.SQ_SJT_BALANCE = 0xC350;
    st.stCardData.HANDLE_DATE = 1718000000;
    st.stCardData.TIMESTAMP = -5;
    memcpy(st.stCardData.SIGNATURE, "abcdefghijklmnopqrstuvwxyz012345", 32);
    // The new state starts as a copy of the read one and then differs in status, station, balance,
    // times and last signature byte, so mixing up the two states fails the test.
    st.stTxnData = st.stCardData;
    st.stTxnData.SQ_SJT_STATUS = EM_SQ_SJT_STATUS_OVERTIME;
    st.stTxnData.HANDLE_STATION_CODE[1] = 0x13;
    st.stTxnData.SQ_SJT_BALANCE = 7;
    st.stTxnData.HANDLE_DATE = 1718000100;
    st.stTxnData.TIMESTAMP = 1718000101;
    // Last byte of the second signature, at file offset 64 + 20 + 31 = 115.
    st.stTxnData.SIGNATURE[31] = 'Z';
    return st;
}

// Compares field by field; the signature holds 32 characters with no terminator, so it is compared
// with memcmp over its full size.
void ExpectSameState(const ST_QRCodeSjtData& a, const ST_QRCodeSjtData& b) {
    EXPECT_EQ(a.QR_SJT_ID, b.QR_SJT_ID);
    EXPECT_EQ(a.SQ_SJT_STATUS, b.SQ_SJT_STATUS);
    EXPECT_EQ(a.HANDLE_STATION_CODE[0], b.HANDLE_STATION_CODE[0]);
    EXPECT_EQ(a.HANDLE_STATION_CODE[1], b.HANDLE_STATION_CODE[1]);
    EXPECT_EQ(a.SQ_SJT_BALANCE, b.SQ_SJT_BALANCE);
    EXPECT_EQ(a.HANDLE_DATE, b.HANDLE_DATE);
    EXPECT_EQ(a.TIMESTAMP, b.TIMESTAMP);
    EXPECT_EQ(0, memcmp(a.SIGNATURE, b.SIGNATURE, sizeof a.SIGNATURE));
}

// Expected bytes of a 32-bit value, lowest first: Le32(34) is {34, 0, 0, 0}.
std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
// The n bytes at offset nAt, as a vector so a whole field compares in one EXPECT_EQ.
std::vector<uint8_t> At(const uint8_t* p, size_t nAt, size_t n) {
    return std::vector<uint8_t>(p + nAt, p + nAt + n);
}

}  // namespace

TEST(QRSjtRecords, LayoutOfTheStateAndThePassageRecord) {
    EXPECT_EQ(sizeof(ST_QRCodeSjtData), 52u);
    EXPECT_EQ(sizeof(ST_QRCodeSjtTxnData), 116u);
    const OffsetCase cases[] = {
        {"iVersion", offsetof(ST_QRCodeSjtTxnData, iVersion), 0},
        {"bEntry", offsetof(ST_QRCodeSjtTxnData, bEntry), 4},
        {"emTxnResultCode", offsetof(ST_QRCodeSjtTxnData, emTxnResultCode), 8},
        {"stCardData", offsetof(ST_QRCodeSjtTxnData, stCardData), 12},
        {"stTxnData", offsetof(ST_QRCodeSjtTxnData, stTxnData), 64},
        {"QR_SJT_ID", offsetof(ST_QRCodeSjtData, QR_SJT_ID), 0},
        {"SQ_SJT_STATUS", offsetof(ST_QRCodeSjtData, SQ_SJT_STATUS), 4},
        {"HANDLE_STATION_CODE", offsetof(ST_QRCodeSjtData, HANDLE_STATION_CODE), 8},
        {"SQ_SJT_BALANCE", offsetof(ST_QRCodeSjtData, SQ_SJT_BALANCE), 10},
        {"HANDLE_DATE", offsetof(ST_QRCodeSjtData, HANDLE_DATE), 12},
        {"TIMESTAMP", offsetof(ST_QRCodeSjtData, TIMESTAMP), 16},
        {"SIGNATURE", offsetof(ST_QRCodeSjtData, SIGNATURE), 20},
    };
    // Streaming the name tells which field is off when an offset differs.
    for (const OffsetCase& c : cases) EXPECT_EQ(c.nAt, c.nWant) << c.pszField;
    EXPECT_EQ(sizeof(ST_QRCodeSjtData::HANDLE_DATE), 4u) << "times are 32-bit";
    EXPECT_EQ(sizeof(ST_QRCodeSjtData::SQ_SJT_STATUS), 4u);
    EXPECT_EQ(sizeof(ST_QRCodeSjtTxnData::emTxnResultCode), 4u);
}

TEST(QRSjtRecords, ResultFileBytesAreLittleEndianFieldByFieldAndDecodeBack) {
    const ST_QRCodeSjtTxnData st = SamplePassage();
    // Four bytes larger than a record and filled with 0xEE, so a write by the refused call or past
    // byte 115 shows up.
    uint8_t aby[QRSJT_TXN_DATA_FILE_SIZE + 4];
    memset(aby, 0xEE, sizeof aby);
    // A capacity of 115 is one byte short: the call returns 0 and byte 0 must still be 0xEE.
    EXPECT_EQ(EncodeQRSjtTxnData(st, aby, QRSJT_TXN_DATA_FILE_SIZE - 1), 0u) << "too small: nothing written";
    EXPECT_EQ(aby[0], 0xEE);
    ASSERT_EQ(EncodeQRSjtTxnData(st, aby, sizeof aby), 116u);
    EXPECT_EQ(aby[116], 0xEE) << "nothing past the record";

    EXPECT_EQ(At(aby, 0, 4), Le32(0xFFFFFFFEu));
    EXPECT_EQ(At(aby, 4, 4), (std::vector<uint8_t>{1, 0, 0, 0})) << "bEntry 1, unused bytes zero";
    EXPECT_EQ(At(aby, 8, 4), Le32(34));
    // File offset 12 is the first state's QR_SJT_ID: 0xF1020304 lowest byte first.
    EXPECT_EQ(At(aby, 12, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0xF1}));
    EXPECT_EQ(At(aby, 16, 4), Le32(10));
    // Offset 20 holds the station code as raw bytes 03 12, then the balance 0xC350 as 50 C3.
    EXPECT_EQ(At(aby, 20, 4), (std::vector<uint8_t>{0x03, 0x12, 0x50, 0xC3}));
    EXPECT_EQ(At(aby, 24, 4), Le32(1718000000));
    // TIMESTAMP sits at 12 + 16 = 28: -5 is 0xFFFFFFFB.
    EXPECT_EQ(At(aby, 28, 4), Le32(0xFFFFFFFBu));
    EXPECT_EQ(0, memcmp(aby + 32, "abcdefghijklmnopqrstuvwxyz012345", 32));
    EXPECT_EQ(At(aby, 64, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0xF1}));
    EXPECT_EQ(At(aby, 68, 4), Le32(30));
    // Offset 72 is 64 + 8: station 03 13, then balance 7 as 07 00.
    EXPECT_EQ(At(aby, 72, 4), (std::vector<uint8_t>{0x03, 0x13, 0x07, 0x00}));
    EXPECT_EQ(At(aby, 76, 4), Le32(1718000100));
    EXPECT_EQ(At(aby, 80, 4), Le32(1718000101));
    EXPECT_EQ(aby[115], 'Z');

    ST_QRCodeSjtTxnData back;
    memset(&back, 0, sizeof back);
    // Decodes only the first 116 bytes; the trailing 0xEE bytes lie outside the record.
    ASSERT_TRUE(DecodeQRSjtTxnData(aby, QRSJT_TXN_DATA_FILE_SIZE, &back));
    EXPECT_EQ(back.iVersion, st.iVersion);
    EXPECT_EQ(back.bEntry, st.bEntry);
    EXPECT_EQ(back.emTxnResultCode, st.emTxnResultCode);
    ExpectSameState(back.stCardData, st.stCardData);
    ExpectSameState(back.stTxnData, st.stTxnData);

    // An exit, and a bEntry byte above 1 read as an entry.
    aby[4] = 0;
    ASSERT_TRUE(DecodeQRSjtTxnData(aby, QRSJT_TXN_DATA_FILE_SIZE, &back));
    EXPECT_FALSE(back.bEntry);
    aby[4] = 0x80;
    aby[5] = 0x55;  // unused bytes are not looked at
    ASSERT_TRUE(DecodeQRSjtTxnData(aby, QRSJT_TXN_DATA_FILE_SIZE, &back));
    EXPECT_TRUE(back.bEntry);
    uint8_t abyAgain[QRSJT_TXN_DATA_FILE_SIZE];
    // Encoding again writes the bEntry byte as 1 and the unused byte 5 as zero, whatever was read.
    ASSERT_EQ(EncodeQRSjtTxnData(back, abyAgain, sizeof abyAgain), 116u);
    EXPECT_EQ(abyAgain[4], 1);
    EXPECT_EQ(abyAgain[5], 0);
}

TEST(QRSjtRecords, DecoderTakesExactly116Bytes) {
    // One byte larger than a record so that a length of 117 stays within the buffer.
    uint8_t aby[QRSJT_TXN_DATA_FILE_SIZE + 1] = {0};
    ST_QRCodeSjtTxnData st = SamplePassage();
    ST_QRCodeSjtTxnData before;
    // A byte copy, padding included, so the memcmp below proves a refused call writes none of the
    // record's bytes.
    memcpy(&before, &st, sizeof before);
    // Lengths on both sides of 116, and zero.
    for (size_t n : {size_t{0}, size_t{1}, size_t{64}, size_t{115}, size_t{117}}) {
        EXPECT_FALSE(DecodeQRSjtTxnData(aby, n, &st)) << n;
        EXPECT_EQ(0, memcmp(&st, &before, sizeof st)) << "untouched after " << n << " bytes";
    }
    // Null input or output is refused even at the right length.
    EXPECT_FALSE(DecodeQRSjtTxnData(nullptr, QRSJT_TXN_DATA_FILE_SIZE, &st));
    EXPECT_FALSE(DecodeQRSjtTxnData(aby, QRSJT_TXN_DATA_FILE_SIZE, nullptr));
}

TEST(QRSjtRecords, CheckResultToTransactionResult) {
    // Results are ints so values without a name (99, -1, 1) can be cast in; each must fall to 11.
    const struct {
        int iResult;
        int iWant;
    } cases[] = {
        {EM_SQ_SJT_RESULT_CODE_OK, 0},
        {EM_SQ_SJT_RESULT_CODE_SIGNATURE_VERIFY_ERROR, 99},
        {EM_SQ_SJT_RESULT_CODE_TIMESTAMP_ERROR, 99},
        {EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME, 5},
        {EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE, 32},
        {EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE, 33},
        {EM_SQ_SJT_RESULT_CODE_JOURNEY_TIME_ERROR, 99},
        {EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME, 5},
        {EM_SQ_SJT_RESULT_CODE_STATUS_USED, 9},
        {EM_SQ_SJT_RESULT_CODE_STATUS_NOT_ENTRY, 9},
        {EM_SQ_SJT_RESULT_CODE_STATUS_ERROR, 9},
        {EM_SQ_SJT_RESULT_CODE_STATUS_DATE_INVALID, 1},
        {EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_SALE_STATION, 10},
        {EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_UPDATE_STATION, 10},
        {EM_SQ_SJT_RESULT_CODE_FARE_ERROR, 11},
        {EM_SQ_SJT_RESULT_CODE_LESS_THEN_MIN_FARE, 11},
        {EM_SQ_SJT_RESULT_CODE_GREATE_THEN_MIMAX_FARE, 11},
        {EM_SQ_SJT_RESULT_CODE_STATUS_SERVER_ERROR, 9},
        {99, 11},
        {-1, 11},
        {1, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertResultCode(static_cast<EM_SQ_SJT_RESULT_CODE>(c.iResult)), c.iWant) << c.iResult;
}

TEST(QRSjtRecords, RefusedExitLeavesTheStateOfItsResult) {
    // The entry cases pass over-time and over-ride results that would change an exit, to show an
    // entry keeps the given state anyway.
    const struct {
        bool bEntry;
        int iResult;
        int iState;
        int iWant;
    } cases[] = {
        {false, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME, EM_SQ_SJT_STATUS_ENTRY, 30},
        {false, EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME, EM_SQ_SJT_STATUS_OVERTIME_UPDATE, 30},
        {false, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE, EM_SQ_SJT_STATUS_ENTRY, 31},
        {false, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE, EM_SQ_SJT_STATUS_ENTRY_UPDATE, 32},
        {false, EM_SQ_SJT_RESULT_CODE_JOURNEY_TIME_ERROR, EM_SQ_SJT_STATUS_ENTRY, 4},
        {false, EM_SQ_SJT_RESULT_CODE_STATUS_ERROR, EM_SQ_SJT_STATUS_SALE, 3},
        {false, EM_SQ_SJT_RESULT_CODE_OK, EM_SQ_SJT_STATUS_ENTRY, 4},
        {true, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME, EM_SQ_SJT_STATUS_SALE, 3},
        {true, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE, EM_SQ_SJT_STATUS_SALE, 3},
        {true, EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE, EM_SQ_SJT_STATUS_ENTRY, 4},
        {true, EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME, EM_SQ_SJT_STATUS_ENTRY_UPDATE, 10},
    };
    // The message names the direction, result and state of a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(ConvertResultCodeToStatus(c.bEntry, static_cast<EM_SQ_SJT_RESULT_CODE>(c.iResult),
                                            static_cast<EM_SQ_SJT_STATUS>(c.iState)),
                  c.iWant)
            << (c.bEntry ? "entry " : "exit ") << c.iResult << " in state " << c.iState;
}
