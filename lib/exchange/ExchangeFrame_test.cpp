/*
 * Tests the frame code with frames laid out by hand: the exact byte layout of an encoded header
 * and its decoding back, the messages the encoder refuses, and the decoder's status for good and
 * bad lengths under several chunk sizes. It also checks that the decoder stops at a frame's end
 * and starts afresh after Reset. Frame builds the bytes and FeedAll pushes them in chunks the way
 * a socket reader would.
 */
#include "ExchangeFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Writes least significant byte first; the cast to uint32_t makes negative values such as -100
// come out as their two's complement bytes.
void Put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}

// A frame laid out by hand: length field, header with the given payload length field, payload bytes.
Bytes Frame(int32_t iLenField, int32_t iAppendArgLen, size_t iPayloadBytes) {
    // Zero-filled, so every header field not set below reads as 0; the header starts at offset 4
    // and the payload at 100.
    Bytes b(4 + 96 + iPayloadBytes, 0);
    Put32(b, 0, iLenField);
    Put32(b, 4 + 0, 120);        // iAppId
    Put32(b, 4 + 4, 1);          // iDestAppId
    Put32(b, 4 + 60, 0x3106);    // iCmd
    Put32(b, 4 + 64, iAppendArgLen);
    // A varying pattern, so a payload copied from the wrong offset fails the memcmp.
    for (size_t i = 0; i < iPayloadBytes; ++i) b[100 + i] = static_cast<unsigned char>(i * 7 + 1);
    return b;
}

// Advances by the bytes Feed actually took, not by the chunk size, and stops at the first status
// other than NEED_MORE; the taken count lets a case check how early the decoder stopped.
int FeedAll(CExchangeFrameDecoder& dec, const Bytes& b, size_t iStep, size_t* pTaken) {
    size_t iAt = 0;
    int iStatus = CExchangeFrameDecoder::NEED_MORE;
    // When the bytes run out first, NEED_MORE is returned.
    while (iAt < b.size() && iStatus == CExchangeFrameDecoder::NEED_MORE) {
        size_t iUsed = 0;
        iStatus = dec.Feed(b.data() + iAt, std::min(iStep, b.size() - iAt), &iUsed);
        iAt += iUsed;
    }
    if (pTaken) *pTaken = iAt;
    return iStatus;
}

TEST(ExchangeFrame, HeaderEncodesFieldByFieldLittleEndian) {
    VurShmMsgStruct st;
    memset(&st, 0, sizeof st);
    st.iAppId = 1;
    st.iDestAppId = 120;
    st.iSeqId = 0x01020304;
    st.iNetFlag = 1;
    st.iTimeOut = -2;
    st.bNeedAck = true;
    st.iDataLen = 101;
    st.szReserved[0] = 0xAA;
    st.szReserved[31] = 0xBB;
    st.stProcMsg.iCmd = 0x21003;
    st.stProcMsg.iAppendArgLen = 5;
    st.stProcMsg.iParam0 = -6;
    st.stProcMsg.iParam5 = 0x7F000001;
    char szPayload[] = "hello";
    st.stProcMsg.pszParamData = szPayload;

    unsigned char w[96];
    // Filling with 0xEE makes any byte the encoder leaves unwritten show up in the memcmp over all
    // 96.
    memset(w, 0xEE, sizeof w);
    VurShmEncodeHeader(&st, w);
    const unsigned char expect[96] = {
        1, 0, 0, 0, 120, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,  // 0..19
        1, 0, 0, 0, 101, 0, 0, 0,                                                 // 20..27
        0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                        // 28..43
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBB,                        // 44..59
        0x03, 0x10, 0x02, 0, 5, 0, 0, 0, 0xFA, 0xFF, 0xFF, 0xFF,                  // 60..71
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x7F,            // 72..91
        0, 0, 0, 0};                                                             // payload reference
    EXPECT_EQ(0, memcmp(expect, w, 96));

    VurShmMsgStruct back;
    VurShmDecodeHeader(w, &back);
    EXPECT_EQ(st.iSeqId, back.iSeqId);
    EXPECT_EQ(st.iTimeOut, back.iTimeOut);
    EXPECT_TRUE(back.bNeedAck);
    EXPECT_EQ(0xBB, back.szReserved[31]);
    EXPECT_EQ(-6, back.stProcMsg.iParam0);
    EXPECT_EQ(0x7F000001, back.stProcMsg.iParam5);
    // The decoded header never points at a payload, even though the encoded message had one.
    EXPECT_EQ(nullptr, back.stProcMsg.pszParamData);

    // Fill bytes and the payload reference of a received header carry nothing.
    w[21] = w[22] = w[23] = 0x55;
    w[92] = 0x99;
    VurShmDecodeHeader(w, &back);
    EXPECT_TRUE(back.bNeedAck);
    EXPECT_EQ(nullptr, back.stProcMsg.pszParamData);
}

TEST(ExchangeFrame, EncodeRefusesWhatCannotBeFramed) {
    VurShmMsgStruct st;
    memset(&st, 0, sizeof st);
    unsigned char buf[4 + 4096];
    // An all-zero message frames as a bare header: 100 bytes with a length field of 96.
    EXPECT_EQ(100, espEncodeFrame(&st, buf, sizeof buf));
    EXPECT_EQ(96, VurGetLe32(buf));
    st.stProcMsg.iAppendArgLen = -3;  // no payload
    EXPECT_EQ(100, espEncodeFrame(&st, buf, sizeof buf));
    EXPECT_EQ(96, espGetMsgSize(&st));

    // Static and one byte longer than the largest payload, so encoding 4000 bytes reads only
    // zeroed memory.
    static char payload[4001];
    st.stProcMsg.pszParamData = payload;
    st.stProcMsg.iAppendArgLen = 4000;
    // The largest frame: 4096 in the length field plus 4 for the field itself.
    EXPECT_EQ(4100, espEncodeFrame(&st, buf, sizeof buf));
    EXPECT_EQ(4096, VurGetLe32(buf));
    // Exactly one byte short of the 4100 needed.
    EXPECT_EQ(-1, espEncodeFrame(&st, buf, sizeof buf - 1)) << "buffer too small";
    st.stProcMsg.iAppendArgLen = 4001;
    EXPECT_EQ(-1, espEncodeFrame(&st, buf, sizeof buf));
    st.stProcMsg.iAppendArgLen = 4;
    st.stProcMsg.pszParamData = nullptr;
    EXPECT_EQ(-1, espEncodeFrame(&st, buf, sizeof buf)) << "length without payload";
    EXPECT_EQ(-1, espEncodeFrame(nullptr, buf, sizeof buf));
    EXPECT_EQ(0, espGetMsgSize(nullptr));
}

struct DecodeCase {
    const char* name;
    int32_t iLenField;
    int32_t iAppendArgLen;
    size_t iPayloadBytes;
    int iStatus;
    // 4 means it stopped right after the length field, and 100 means right after the header.
    size_t iTakenMax;  // the decoder stops taking bytes once it knows (0: the whole frame)
};

TEST(ExchangeFrame, DecoderTellsFramesFromBadLengthsWhateverTheSplit) {
    // A bad length field stops the decoder at 4 bytes even when more follow, as in the 4101-byte
    // case; header mismatches, such as 96 against a payload length of 1 (which expects 97), are
    // caught at 100 bytes.
    const DecodeCase cases[] = {
        {"header only", 96, 0, 0, CExchangeFrameDecoder::FRAME, 0},
        {"negative payload length means none", 96, -5, 0, CExchangeFrameDecoder::FRAME, 0},
        {"payload", 116, 20, 20, CExchangeFrameDecoder::FRAME, 0},
        {"largest frame", 4096, 4000, 4000, CExchangeFrameDecoder::FRAME, 0},
        {"length zero", 0, 0, 0, CExchangeFrameDecoder::ERR_LENGTH_NOT_POSITIVE, 4},
        {"negative length", -100, 0, 0, CExchangeFrameDecoder::ERR_LENGTH_NOT_POSITIVE, 4},
        {"length above 4096", 4097, 4001, 4001, CExchangeFrameDecoder::ERR_TOO_LONG, 4},
        {"huge length", 0x7FFFFFFF, 0, 0, CExchangeFrameDecoder::ERR_TOO_LONG, 4},
        {"shorter than a header", 95, 0, 0, CExchangeFrameDecoder::ERR_MISMATCH, 4},
        {"length longer than the header says", 120, 20, 24, CExchangeFrameDecoder::ERR_MISMATCH, 100},
        {"length shorter than the header says", 120, 30, 24, CExchangeFrameDecoder::ERR_MISMATCH, 100},
        {"payload length without room", 96, 1, 0, CExchangeFrameDecoder::ERR_MISMATCH, 100},
        {"payload length overflowing", 96, 0x7FFFFFFF, 0, CExchangeFrameDecoder::ERR_MISMATCH, 100},
    };
    for (const DecodeCase& c : cases) {
        const Bytes b = Frame(c.iLenField, c.iAppendArgLen, c.iPayloadBytes);
        // Steps of 1 and 3 split the length field and the header, 97 crosses from the header into
        // the payload, and b.size() feeds everything at once.
        for (size_t iStep : {size_t(1), size_t(3), size_t(97), b.size()}) {
            SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(iStep));
            CExchangeFrameDecoder dec;
            size_t iTaken = 0;
            EXPECT_EQ(c.iStatus, FeedAll(dec, b, iStep, &iTaken));
            if (c.iTakenMax == 0) {
                EXPECT_EQ(b.size(), iTaken);
            } else {
                EXPECT_LE(iTaken, c.iTakenMax);
            }
            // Wanted is 0 both at FRAME and after any error.
            EXPECT_EQ(0u, dec.Wanted());
            if (c.iStatus == CExchangeFrameDecoder::FRAME) {
                EXPECT_EQ(c.iLenField, dec.FrameLength());
                EXPECT_EQ(120, dec.Header().iAppId);
                EXPECT_EQ(0x3106, dec.Header().stProcMsg.iCmd);
                // ASSERT, so the memcmp is not run with a wrong length.
                ASSERT_EQ(static_cast<int>(c.iPayloadBytes), dec.PayloadLength());
                EXPECT_EQ(0, memcmp(b.data() + 100, dec.Payload(), c.iPayloadBytes));
            }
        }
    }
}

TEST(ExchangeFrame, DecoderStopsAtTheEndOfAFrameAndStartsAfreshAfterReset) {
    // A 104-byte frame carrying 4 payload bytes, followed by a 100-byte bare-header frame.
    Bytes two = Frame(100, 4, 4);
    const Bytes second = Frame(96, 0, 0);
    two.insert(two.end(), second.begin(), second.end());
    CExchangeFrameDecoder dec;
    EXPECT_EQ(4u, dec.Wanted());
    size_t iUsed = 0;
    ASSERT_EQ(CExchangeFrameDecoder::FRAME, dec.Feed(two.data(), two.size(), &iUsed));
    EXPECT_EQ(104u, iUsed) << "bytes of the next frame are left to the caller";
    size_t iMore = 0;
    EXPECT_EQ(CExchangeFrameDecoder::FRAME, dec.Feed(two.data() + iUsed, two.size() - iUsed, &iMore));
    EXPECT_EQ(0u, iMore) << "a held frame takes nothing until Reset";
    dec.Reset();
    // 10 bytes are the 4 length bytes and 6 header bytes, so 90 header bytes remain.
    ASSERT_EQ(CExchangeFrameDecoder::NEED_MORE, dec.Feed(two.data() + iUsed, 10, &iMore));
    EXPECT_EQ(90u, dec.Wanted()) << "the rest of the header";
    EXPECT_EQ(CExchangeFrameDecoder::FRAME, dec.Feed(two.data() + iUsed + 10, 90, &iMore));
    EXPECT_EQ(0, dec.PayloadLength());

    // Wanted() never reaches past the header before the header is checked.
    CExchangeFrameDecoder d2;
    // 50 bytes cover the length field and 46 header bytes, leaving 50 of the header; only after
    // the header is checked does Wanted ask for the 4 payload bytes.
    ASSERT_EQ(CExchangeFrameDecoder::NEED_MORE, d2.Feed(two.data(), 50, &iUsed));
    EXPECT_EQ(50u, d2.Wanted());
    ASSERT_EQ(CExchangeFrameDecoder::NEED_MORE, d2.Feed(two.data() + 50, 50, &iUsed));
    EXPECT_EQ(4u, d2.Wanted());
}

}  // namespace
