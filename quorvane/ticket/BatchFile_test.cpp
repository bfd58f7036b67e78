// The batch file and packing journal codecs.
#include "BatchFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "PubCrc.h"

namespace {

// Views the string's bytes as unsigned char for the codec calls; the pointer is valid only while
// the string lives, which for the temporaries passed below is to the end of the full expression.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Builds a header with the same time as both its created and last-append stamps and a count of 0.
ST_BATCH_HEADER Header(const char* pszStation, const char* pszTime, uint16_t usSerial) {
    ST_BATCH_HEADER st;
    BatchStationBcd(pszStation, st.aucStation);
    BatchTimeBcd(pszTime, st.aucCreated);
    BatchTimeBcd(pszTime, st.aucLastAppend);
    st.usSerial = usSerial;
    st.iCount = 0;
    return st;
}

// A standard bit-by-bit CRC-32, to check the table-driven one against.
uint32_t PlainCrc32(const std::string& s, uint32_t uiStart) {
    // The start value is not inverted on entry and the result is inverted on exit, so a start of
    // ~0u gives the standard CRC-32.
    uint32_t c = uiStart;
    for (unsigned char b : s) {
        c ^= b;
        for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

// The seeds 0 and -1 both give the standard check value, as do the trailers, where the CRC's four
// bytes are written lowest first in upper-case hex.
TEST(BatchFileTest, Crc32ValidateSeedsAndTrailerText) {
    const std::string s = "123456789";
    EXPECT_EQ(PubGetCrc32Validate(U(s), 9, 0), 0xCBF43926u);
    EXPECT_EQ(BatchTrailer(0xCBF43926u), "CRC:2639F4CB");
    // A zero length or a null buffer gives 0 instead of a checksum.
    EXPECT_EQ(PubGetCrc32Validate(U(s), 0, 0), 0u);
    EXPECT_EQ(PubGetCrc32Validate(nullptr, 9, 0), 0u);
    // Another seed is the start value itself.
    EXPECT_EQ(PubGetCrc32Validate(U(s), 9, 0x12345678), PlainCrc32(s, 0x12345678));
    EXPECT_EQ(PubGetCrc32Validate(U(s), 9, -1), 0xCBF43926u) << "all ones given is the standard start";

    uint32_t u = 0;
    ASSERT_TRUE(BatchTrailerCrc(U(std::string("CRC:2639F4CB")), &u));
    EXPECT_EQ(u, 0xCBF43926u);
    // Lower-case hex, a wrong separator and a non-hex digit are each refused.
    for (const char* bad : {"CRC:2639f4cb", "CRC 2639F4CB", "CRC:2639F4CG"})
        EXPECT_FALSE(BatchTrailerCrc(U(std::string(bad)), &u)) << bad;
}

TEST(BatchFileTest, HeaderFields) {
    struct Case {
        const char* pszStation;
        unsigned char aucBcd[2];
    } cases[] = {{"0301", {0x03, 0x01}},
                 {"0102", {0x01, 0x02}},
                 {"030", {0, 0}},
                 {"123456", {0x12, 0x34}},
                 {"", {0, 0}}};
    for (const Case& c : cases) {
        // Prefilled with 0xEE so that the test sees that both bytes are written, including the
        // zeros for too-short or empty station text.
        unsigned char auc[2] = {0xEE, 0xEE};
        BatchStationBcd(c.pszStation, auc);
        EXPECT_EQ(auc[0], c.aucBcd[0]) << c.pszStation;
        EXPECT_EQ(auc[1], c.aucBcd[1]) << c.pszStation;
    }
    ST_BATCH_HEADER st = Header("0301", "20240501101530", 501);
    // A count with four distinct bytes shows the byte order in which the encoder writes the count.
    st.iCount = 0x01020304;
    unsigned char auc[BATCH_HEADER_LEN];
    BatchEncodeHeader(st, auc);
    EXPECT_EQ(
        std::string(reinterpret_cast<char*>(auc), sizeof auc),
        std::string(
            "\x03\x01\x20\x24\x05\x01\x10\x15\x30\x20\x24\x05\x01\x10\x15\x30\xF5\x01\x04\x03\x02\x01", 22));
    ST_BATCH_HEADER back;
    BatchDecodeHeader(auc, &back);
    EXPECT_EQ(back.usSerial, 501);
    EXPECT_EQ(back.iCount, 0x01020304);
}

TEST(BatchFileTest, BuildAndCheck) {
    const std::vector<std::string> records = {std::string(168, 'a'), std::string(212, 'b')};
    const std::string batch = BatchBuild(Header("0301", "20240501101530", 501), records);
    // The 22-byte header, the two records of 168 and 212 bytes and the 12-byte trailer make 414
    // bytes.
    ASSERT_EQ(batch.size(), 22u + 168 + 212 + 12);
    // The count sits at header bytes 18 to 21, lowest first, so two records read as 02 00 00 00.
    EXPECT_EQ(batch.substr(18, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(batch.substr(batch.size() - 12),
              BatchTrailer(PlainCrc32(batch.substr(0, batch.size() - 12), ~0u)));
    ST_BATCH_HEADER st;
    EXPECT_EQ(BatchCheck(U(batch), batch.size(), &st), BATCH_OK);
    EXPECT_EQ(st.iCount, 2);
    EXPECT_EQ(BatchBuildCity({"ab", "c"}), "ab\r\nc\r\n");

    // What the reader refuses.
    std::string countZero = batch;
    // The trailer is recomputed after the count is zeroed, so the count check alone must refuse
    // it.
    countZero[18] = 0;
    countZero.replace(countZero.size() - 12, 12,
                      BatchTrailer(PlainCrc32(countZero.substr(0, countZero.size() - 12), ~0u)));
    std::string countHigh = BatchBuild(Header("0301", "20240501101530", 501), {"abc"});
    countHigh[18] = 4;  // four records in three bytes
    countHigh.replace(countHigh.size() - 12, 12,
                      BatchTrailer(PlainCrc32(countHigh.substr(0, countHigh.size() - 12), ~0u)));
    std::string flipped = batch;
    // Byte 100 lies inside the first record, which spans bytes 22 to 189, so only the CRC catches
    // the flip.
    flipped[100] ^= 1;
    struct Case {
        const char* pszWhat;
        std::string bytes;
        int iResult;
    } cases[] = {
        {"empty", "", BATCH_SHORT},
        {"33 bytes", batch.substr(0, 33), BATCH_SHORT},
        {"header only", batch.substr(0, 22) + std::string(12, 'x'), BATCH_NO_TRAILER},
        {"last 5 bytes cut", batch.substr(0, batch.size() - 5), BATCH_NO_TRAILER},
        {"a byte of a record changed", flipped, BATCH_BAD_CRC},
        {"count 0", countZero, BATCH_BAD_COUNT},
        {"count beyond the bytes", countHigh, BATCH_BAD_COUNT},
    };
    // A null header pointer is passed, so the reader must be able to check a batch without giving
    // back its header.
    for (const Case& c : cases)
        EXPECT_EQ(BatchCheck(U(c.bytes), c.bytes.size(), nullptr), c.iResult) << c.pszWhat;
    EXPECT_FALSE(BatchCountFits(1001, 2000));
    EXPECT_FALSE(BatchCountFits(1, 1025));
    EXPECT_TRUE(BatchCountFits(1000, 1000));
}

TEST(BatchFileTest, JournalRoundTripAndRefusals) {
    ST_PACK_JOURNAL st;
    st.bCityForm = false;
    // Copies 15 bytes so the 14-digit time keeps its terminator.
    memcpy(st.szDateTime, "20240501101530", 15);
    st.aucStation[0] = 0x03;
    st.aucStation[1] = 0x01;
    st.batches.push_back({"/data/Afc/Data/tran_data/send/TRX0301.01.20240501.501",
                          501,
                          {{"/data/Afc/Data/tran_data/TRX.002.a.ud", 2, std::string(168, 'x')},
                           {"/data/Afc/Data/tran_data/TRX.016.b.ud", 16, std::string(1024, '\0')}}});
    // A batch with no records must also round-trip.
    st.batches.push_back({"/data/Afc/Data/tran_data/send/TRX0301.01.20240501.001", 1, {}});
    const std::string bytes = PackJournalEncode(st);

    ST_PACK_JOURNAL back;
    ASSERT_TRUE(PackJournalDecode(U(bytes), bytes.size(), &back));
    EXPECT_FALSE(back.bCityForm);
    EXPECT_STREQ(back.szDateTime, "20240501101530");
    EXPECT_EQ(back.aucStation[0], 0x03);
    ASSERT_EQ(back.batches.size(), 2u);
    EXPECT_EQ(back.batches[0].strName, st.batches[0].strName);
    EXPECT_EQ(back.batches[0].usSerial, 501);
    ASSERT_EQ(back.batches[0].records.size(), 2u);
    EXPECT_EQ(back.batches[0].records[1].iTxnSource, 16);
    EXPECT_EQ(back.batches[0].records[1].strUd, std::string(1024, '\0'));
    EXPECT_EQ(back.batches[0].records[0].strTmpFile, "/data/Afc/Data/tran_data/TRX.002.a.ud");
    // Encoding what was decoded must give back the original bytes exactly.
    EXPECT_EQ(PackJournalEncode(back), bytes);

    std::string flipped = bytes;
    flipped[40] ^= 0x20;
    // A byte left over after the last batch, under a check sum that fits.
    std::string tooMuch = bytes.substr(0, bytes.size() - 4) + "x";
    const uint32_t uiCrc = Crc32(tooMuch.data(), tooMuch.size());
    for (int i = 0; i < 4; ++i) tooMuch += static_cast<char>((uiCrc >> (8 * i)) & 0xFF);
    // The cases are a journal cut by one byte, a 10-byte stub, a flipped bit and the leftover
    // byte; each must be refused.
    for (const std::string& bad : {bytes.substr(0, bytes.size() - 1), bytes.substr(0, 10), flipped, tooMuch})
        EXPECT_FALSE(PackJournalDecode(U(bad), bad.size(), &back));
}
