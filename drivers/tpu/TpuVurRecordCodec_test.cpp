/*
 * Round-trips sample records through the codec. It checks bytes at their offsets, that nothing
 * lands past the record, that short or null buffers are refused without changes, and that decoding
 * terminates texts that have no terminator.
 */
#include "TpuVurRecordCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TPUINFO_VUR SampleTpuInfo() {
    TPUINFO_VUR st;
    // Zeroing first makes every byte defined, so a whole-record memcmp after a decode compares
    // only field values; BMACISAMID and ACCPSAMID stay zero.
    memset(&st, 0, sizeof st);
    const uint8_t abyDevice[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    memcpy(st.DeviceCode, abyDevice, 4);
    strcpy(st.SoftWareVer, "0123456789");
    strcpy(st.TpuSoftWareOriginVer, "origin");
    strcpy(st.FirmwareVer, "API0001");
    strcpy(st.HardwareVer, "RF01");
    for (int i = 0; i < 10; ++i) {
        st.BMACPSAMID[i] = static_cast<uint8_t>(0x10 + i);
        st.ACCISAMID[i] = static_cast<uint8_t>(0x40 + i);
    }
    st.ucSamCount = 4;
    for (int i = 0; i < 10; ++i) {
        st.arSamInfoList[i].CHANNEL_NUM = static_cast<uint8_t>(0xA0 + i);
        memset(st.arSamInfoList[i].SAM_ID, 0x50 + i, sizeof st.arSamInfoList[i].SAM_ID);
    }
    return st;
}

TEST(TpuInfoCodec, FieldsStandAtTheirOffsetsAndComeBack) {
    const TPUINFO_VUR st = SampleTpuInfo();
    // Eight spare bytes filled with 0xCC reveal any write past the 339-byte record.
    std::vector<uint8_t> buf(TPUINFO_VUR_WIRE_SIZE + 8, 0xCC);
    ASSERT_EQ(EncodeTpuInfo(st, buf.data(), buf.size()), 339u);
    EXPECT_EQ(buf[0], 0xDE);
    EXPECT_EQ(buf[3], 0xEF);
    EXPECT_EQ(0, memcmp(&buf[4], "0123456789", 11));
    EXPECT_EQ(0, memcmp(&buf[25], "origin", 7));
    EXPECT_EQ(0, memcmp(&buf[46], "API0001", 8));
    EXPECT_EQ(0, memcmp(&buf[67], "RF01", 5));
    EXPECT_EQ(buf[88], 0x10);   // BMACPSAMID
    EXPECT_EQ(buf[127], 0x49);  // last byte of ACCISAMID
    EXPECT_EQ(buf[128], 4);     // ucSamCount
    EXPECT_EQ(buf[129], 0xA0);  // first module's status
    EXPECT_EQ(buf[130], 0x50);
    // Entry 9 starts at 129 + 9 x 21 = 318 with its status byte, and its id then runs from 319 to
    // 338, hence the 0x59 at 338.
    EXPECT_EQ(buf[129 + 9 * 21], 0xA9);  // last module's status
    EXPECT_EQ(buf[338], 0x59);           // last byte of the last module id
    EXPECT_EQ(buf[339], 0xCC) << "nothing written past the record";

    TPUINFO_VUR back;
    ASSERT_TRUE(DecodeTpuInfo(buf.data(), 339, &back));
    EXPECT_EQ(0, memcmp(&back, &st, sizeof st));
}

TEST(TpuInfoCodec, ShortBuffersAreRefusedAndTextsAreTerminated) {
    const TPUINFO_VUR st = SampleTpuInfo();
    uint8_t abyBuf[339];
    EXPECT_EQ(EncodeTpuInfo(st, abyBuf, 338), 0u);
    EXPECT_EQ(EncodeTpuInfo(st, nullptr, 339), 0u);

    TPUINFO_VUR back;
    memset(&back, 0x77, sizeof back);
    // One byte short of 339 is refused before the record is touched, so the 0x77 fill stays.
    EXPECT_FALSE(DecodeTpuInfo(abyBuf, 338, &back));
    EXPECT_EQ(back.ucSamCount, 0x77) << "a refused decode leaves the record";

    // A peer's record whose version texts fill their fields without a terminator.
    memset(abyBuf, 'V', sizeof abyBuf);
    ASSERT_TRUE(DecodeTpuInfo(abyBuf, sizeof abyBuf, &back));
    // Every input byte is 'V', yet each 21-byte text ends at its 21st byte, which leaves 20
    // characters.
    EXPECT_EQ(strlen(back.SoftWareVer), 20u);
    EXPECT_EQ(strlen(back.HardwareVer), 20u);
    EXPECT_EQ(back.DeviceCode[3], 'V') << "byte fields are taken as they stand";
}

TEST(ParaInfoCodec, FieldsStandAtTheirOffsetsAndComeBack) {
    PARAINFO_VUR st;
    memset(&st, 0, sizeof st);
    // A leading zero byte shows that ParaID is copied as raw bytes and is not stopped at a
    // terminator.
    memcpy(st.ParaID, "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10);
    strcpy(st.ParaVer, "2024050601");
    memset(st.TakeEffectTime, 0x20, sizeof st.TakeEffectTime);
    st.VerType = 2;

    uint8_t abyBuf[PARAINFO_VUR_WIRE_SIZE * 2];
    memset(abyBuf, 0xCC, sizeof abyBuf);
    ASSERT_EQ(EncodeParaInfo(st, abyBuf, sizeof abyBuf), 81u);
    EXPECT_EQ(abyBuf[9], 0x09);
    EXPECT_EQ(0, memcmp(&abyBuf[10], "2024050601", 11));
    EXPECT_EQ(abyBuf[60], 0x20);
    EXPECT_EQ(abyBuf[80], 2);
    EXPECT_EQ(abyBuf[81], 0xCC);

    PARAINFO_VUR back;
    ASSERT_TRUE(DecodeParaInfo(abyBuf, 81, &back));
    EXPECT_EQ(0, memcmp(&back, &st, sizeof st));
    // 80 bytes is one short of the 81-byte layout, so both the decode and the encode refuse it.
    EXPECT_FALSE(DecodeParaInfo(abyBuf, 80, &back));
    EXPECT_EQ(EncodeParaInfo(st, abyBuf, 80), 0u);
}

}  // namespace
