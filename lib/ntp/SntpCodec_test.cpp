/*
 * Checks the request bytes for several local times, including the 32-bit wrap of the seconds. It
 * also runs CheckAnswer over one good answer and over single-field changes of it, each expected to
 * hit one specific check.
 */
#include "SntpCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Request(time_t sec, long nsec) {
    std::vector<uint8_t> r(SNTP_PACKET_LEN);
    timespec ts{};
    ts.tv_sec = sec;
    ts.tv_nsec = nsec;
    CSntpCodec::BuildRequest(ts, r.data());
    return r;
}

// A server answer to the request with the given transmit seconds (since 1900).
std::vector<uint8_t> Answer(const std::vector<uint8_t>& req, uint32_t transmit) {
    std::vector<uint8_t> a(SNTP_PACKET_LEN, 0);
    // Version 4 in bits 3..5 and mode 4 (server) in bits 0..2; stratum 2 lies inside the accepted
    // 1..15.
    a[0] = (4 << 3) | 4;
    a[1] = 2;
    // Echoing the request's transmit timestamp into the originate field is what lets CheckAnswer
    // accept the answer as ours.
    memcpy(&a[24], &req[40], 8);
    CSntpCodec::PutU32(&a[40], transmit);
    CSntpCodec::PutU32(&a[44], 0x80000000u);
    return a;
}

}  // namespace

TEST(SntpCodec, RequestBytes) {
    // 0x83AA7E80 equals SNTP_UNIX_OFFSET, the seconds for time 0. 999999999 ns is 999999 µs,
    // giving fraction 4294962990, and 1999 ns truncates to 1 µs, giving fraction 4294. 2085978496
    // + 2208988800 = 2^32, so that second wraps to 0.
    const struct {
        time_t sec;
        long nsec;
        uint32_t seconds;
        uint32_t fraction;
    } cases[] = {
        {0, 0, 0x83AA7E80u, 0},
        {0, 500000000, 0x83AA7E80u, 500000u * 4294u + ((500000u * 1981u) >> 11)},
        {1700000000, 999999999, static_cast<uint32_t>(1700000000ull + 2208988800ull), 4294962990u},
        {1700000000, 1999, static_cast<uint32_t>(1700000000ull + 2208988800ull), 4294u + 0u},
        // After 2036-02-07 06:28:16 UTC the seconds field starts again from 0.
        {2085978496, 0, 0u, 0u},
        {2085978500, 0, 4u, 0u},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> r = Request(c.sec, c.nsec);
        // Only the first 12 bytes are compared; the array's last four zeros are unused.
        const uint8_t head[16] = {0x1B, 0x00, 0x04, 0xFA, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
        EXPECT_EQ(memcmp(r.data(), head, 12), 0) << c.sec;
        for (size_t i = 12; i < 40; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
        EXPECT_EQ(CSntpCodec::GetU32(&r[40]), c.seconds) << c.sec;
        EXPECT_EQ(CSntpCodec::GetU32(&r[44]), c.fraction) << c.sec << "." << c.nsec;
    }
}

TEST(SntpCodec, AnswerChecks) {
    const std::vector<uint8_t> req = Request(1700000000, 123456000);
    const uint32_t serverNtp = static_cast<uint32_t>(1700000007ull + 2208988800ull);
    // Starts from the good answer and applies one change, so each case differs from an accepted
    // answer in a single field.
    auto with = [&](auto change) {
        std::vector<uint8_t> a = Answer(req, serverNtp);
        change(a);
        return a;
    };
    // Leap bits, version 3 and stratum 15 are accepted. Short lengths, modes other than 4,
    // versions outside 3..4, stratum 0 or 16, a zero transmit and any originate mismatch are each
    // refused with their own code.
    const struct {
        const char* name;
        std::vector<uint8_t> answer;
        int check;
    } cases[] = {
        {"good", Answer(req, serverNtp), SNTP_ANSWER_OK},
        {"version 3", with([](std::vector<uint8_t>& a) { a[0] = (3 << 3) | 4; }), SNTP_ANSWER_OK},
        {"leap bits set", with([](std::vector<uint8_t>& a) { a[0] |= 0xC0; }), SNTP_ANSWER_OK},
        {"stratum 15", with([](std::vector<uint8_t>& a) { a[1] = 15; }), SNTP_ANSWER_OK},
        {"47 bytes", with([](std::vector<uint8_t>& a) { a.pop_back(); }), SNTP_ANSWER_SHORT},
        {"12 bytes", with([](std::vector<uint8_t>& a) { a.resize(12); }), SNTP_ANSWER_SHORT},
        {"11 bytes", with([](std::vector<uint8_t>& a) { a.resize(11); }), SNTP_ANSWER_SHORT},
        {"client mode", with([](std::vector<uint8_t>& a) { a[0] = (4 << 3) | 3; }), SNTP_ANSWER_MODE},
        {"broadcast mode", with([](std::vector<uint8_t>& a) { a[0] = (4 << 3) | 5; }), SNTP_ANSWER_MODE},
        {"version 2", with([](std::vector<uint8_t>& a) { a[0] = (2 << 3) | 4; }), SNTP_ANSWER_VERSION},
        {"version 5", with([](std::vector<uint8_t>& a) { a[0] = (5 << 3) | 4; }), SNTP_ANSWER_VERSION},
        {"stratum 0", with([](std::vector<uint8_t>& a) { a[1] = 0; }), SNTP_ANSWER_STRATUM},
        {"stratum 16", with([](std::vector<uint8_t>& a) { a[1] = 16; }), SNTP_ANSWER_STRATUM},
        {"zero transmit", with([](std::vector<uint8_t>& a) { memset(&a[40], 0, 8); }), SNTP_ANSWER_NO_TIME},
        {"originate of another request", with([](std::vector<uint8_t>& a) { a[31] ^= 1; }), SNTP_ANSWER_ORIGINATE},
        {"no originate", with([](std::vector<uint8_t>& a) { memset(&a[24], 0, 8); }), SNTP_ANSWER_ORIGINATE},
    };
    for (const auto& c : cases) {
        uint32_t seconds = 0;
        EXPECT_EQ(CSntpCodec::CheckAnswer(c.answer.data(), c.answer.size(), req.data(), &seconds), c.check)
            << c.name;
        if (c.check == SNTP_ANSWER_OK) {
            // serverNtp minus the 1900-to-1970 offset.
            EXPECT_EQ(seconds, 1700000007u) << c.name;
        }
    }
    // A null answer is reported as short before the null output pointer could matter.
    EXPECT_EQ(CSntpCodec::CheckAnswer(nullptr, 48, req.data(), nullptr), SNTP_ANSWER_SHORT);
}

TEST(SntpCodec, TransmitSecondsAfterTheEraWrap) {
    // A server past 2036 sends small seconds; they still mean seconds since 1970 modulo 2^32.
    const std::vector<uint8_t> req = Request(2085978500, 0);
    // The request stamps seconds 4 (past the wrap). Transmit 16 wraps under the subtraction: 16 -
    // 2208988800 + 2^32 = 2085978512.
    const std::vector<uint8_t> a = Answer(req, 16);
    uint32_t seconds = 0;
    ASSERT_EQ(CSntpCodec::CheckAnswer(a.data(), a.size(), req.data(), &seconds), SNTP_ANSWER_OK);
    EXPECT_EQ(seconds, 2085978512u);
}
