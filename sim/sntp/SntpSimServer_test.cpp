/*
 * Tests the time-server simulator end to end over loopback UDP. Each test holds a DrivenClock so
 * the server's exact transmit-time check sees the same instant GoodRequest wrote. Each test starts
 * the server on a free port and talks to it through a connected Client socket. The first test
 * checks one answer field by field; the second sends each spoiled request followed by a good one
 * and expects only the good one to be answered.
 */
#include "SntpSimServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

namespace {

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The request a gate sends at the current platform time, written out byte by byte.
std::vector<uint8_t> GoodRequest() {
    // The fixed head is set byte by byte, with both 0x00010000 fields set through bytes 5 and 9.
    // All other bytes before 40 stay zero.
    std::vector<uint8_t> r(48, 0);
    r[0] = 0x1B;
    r[2] = 0x04;
    r[3] = 0xFA;
    r[5] = 0x01;
    r[9] = 0x01;
    const timespec now = platform::WallNow();
    const uint32_t us = static_cast<uint32_t>(now.tv_nsec / 1000);
    // Uses the same era constant and fraction arithmetic as the server, so under the driven clock
    // both halves match exactly.
    Put32(r, 40, static_cast<uint32_t>(now.tv_sec + 2208988800LL));
    Put32(r, 44, us * 4294u + ((us * 1981u) >> 11));
    return r;
}

struct Client {
    int fd;
    explicit Client(int port) : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connecting lets Send and Receive omit the address and keeps datagrams from other ports
        // out.
        connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Client() { close(fd); }
    void Send(const std::vector<uint8_t>& b) { send(fd, b.data(), b.size(), 0); }
    // The next datagram (real-time safety limit only).
    std::vector<uint8_t> Receive() {
        pollfd p{fd, POLLIN, 0};
        // Returns an empty result on timeout, which the size assertions then report.
        if (poll(&p, 1, platform::testing::kEventWaitMs) <= 0) return {};
        std::vector<uint8_t> b(256);
        ssize_t n = recv(fd, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
};

}  // namespace

TEST(SntpSimServer, AnswersTheRequestWithTheChosenOffset) {
    platform::testing::DrivenClock clock;
    CSntpSimServer sim;
    ASSERT_EQ(sim.Start(0), 0);
    ST_SNTP_SIM_SETTING s;
    s.iOffsetSeconds = -5;
    sim.Set(s);
    Client c(sim.Port());
    const std::vector<uint8_t> req = GoodRequest();
    c.Send(req);
    const std::vector<uint8_t> ans = c.Receive();
    ASSERT_EQ(ans.size(), 48u);
    // 0x1B carries version 3, so with server mode 4 the byte is 0x1C.
    EXPECT_EQ(ans[0], (3 << 3) | 4);  // the request's version, server mode
    EXPECT_EQ(ans[1], 1);
    EXPECT_TRUE(std::equal(req.begin() + 40, req.end(), ans.begin() + 24));  // originate = our transmit
    // The driven clock keeps both reads in the same second, so the difference is exactly the
    // offset.
    EXPECT_EQ(Get32(ans, 40), Get32(req, 40) - 5);
    EXPECT_EQ(sim.BadRequests(), 0u);
    // Waits because the server counts the answer only after sendto returns, which may be after the
    // client has already read it.
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return sim.Answers() == 1u; }, platform::testing::kEventWaitMs));
}

TEST(SntpSimServer, RefusesRequestsThatAreNotTheGatesOwn) {
    platform::testing::DrivenClock clock;
    CSntpSimServer sim;
    ASSERT_EQ(sim.Start(0), 0);
    const struct {
        const char* name;
        size_t at;      // byte changed (48: drop the last byte)
        uint8_t value;
    } cases[] = {
        {"version 4", 0, 0x23},     {"poll 6", 2, 0x06},          {"precision", 3, 0xEC},
        {"root delay", 6, 0x01},    {"reference id", 12, 'L'},    {"originate set", 31, 0x01},
        {"receive set", 39, 0x01},  {"seconds one off", 43, 0},   {"fraction off", 47, 0},
        {"47 bytes", 48, 0},
    };
    Client c(sim.Port());
    uint32_t bad = 0;
    for (const auto& k : cases) {
        std::vector<uint8_t> req = GoodRequest();
        if (k.at == 48) {
            req.pop_back();
        } else if (k.at == 43 || k.at == 47) {
            // Flipping bit 0 moves the seconds or the fraction by one unit, which is enough to
            // fail the exact check.
            req[k.at] ^= 0x01;
        } else {
            // Each value differs from what GoodRequest puts at that byte, so the fixed-head
            // comparison fails.
            req[k.at] = k.value;
        }
        c.Send(req);
        // A good request right behind: its answer is the first datagram back, so the bad one got none.
        const std::vector<uint8_t> good = GoodRequest();
        c.Send(good);
        const std::vector<uint8_t> ans = c.Receive();
        ASSERT_EQ(ans.size(), 48u) << k.name;
        EXPECT_TRUE(std::equal(good.begin() + 40, good.end(), ans.begin() + 24)) << k.name;
        // The server handles datagrams in order on one thread, so the bad request was counted
        // before the good one's answer came back.
        EXPECT_EQ(sim.BadRequests(), ++bad) << k.name;
        EXPECT_FALSE(sim.LastProblem().empty()) << k.name;
    }
}
