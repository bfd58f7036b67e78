/*
 * Tests CSyncClock's SNTP query and its clock correction. The fixture runs an SNTP simulator on a
 * local port under a temporary root and a driven clock. Each test shapes the simulator's answer,
 * queries it through PubNtpGetTimeDiff, and checks the result code, the offset and the refused
 * counter. Teardown also demands that the simulator found every request well formed. A last test
 * checks that a correction reaches the platform as a recorded CLOCK adjustment.
 */
#include "SyncClock.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"
#include "SntpSimServer.h"

using platform::testing::DrivenClock;
using platform::testing::TempRoot;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

struct SntpFixture : ::testing::Test {
    TempRoot root;
    DrivenClock clock;  // the simulator checks the request's transmit time against it
    CSntpSimServer sim;
    void SetUp() override {
        ASSERT_EQ(sim.Start(0), 0);
        // Cleared after start-up, so the empty-record check below sees only commands the test
        // itself caused.
        platform::ClearRecorded();
    }
    // Even tests whose answers are refused must have sent requests the simulator accepts;
    // LastProblem says why one did not.
    void TearDown() override { EXPECT_EQ(sim.BadRequests(), 0u) << sim.LastProblem(); }
    int Query(int* diff) { return CSyncClock().PubNtpGetTimeDiff("127.0.0.1", sim.Port(), diff); }
};

}  // namespace

TEST_F(SntpFixture, OffsetIsServerTimeMinusLocalTime) {
    // Each offset must come back exactly; 12345 is no offset in the list, so a query that leaves
    // diff unset shows up.
    for (int offset : {0, -5, 10, 3600, -86400, 1}) {
        ST_SNTP_SIM_SETTING s;
        s.iOffsetSeconds = offset;
        sim.Set(s);
        int diff = 12345;
        EXPECT_EQ(Query(&diff), 0) << offset;
        EXPECT_EQ(diff, offset);
    }
    // Version 4 answers are taken as well.
    ST_SNTP_SIM_SETTING s;
    s.iOffsetSeconds = 7;
    s.ucVersion = 4;
    sim.Set(s);
    int diff = 0;
    EXPECT_EQ(Query(&diff), 0);
    EXPECT_EQ(diff, 7);
}

// Each case spoils one part of an otherwise good answer with offset 100. A refusal must return -1,
// leave diff at 555, raise uiRefused by exactly one, and record no clock command.
TEST_F(SntpFixture, AnswersThatAreNotAWholeServerAnswerToOurRequestFail) {
    const struct {
        const char* name;
        ST_SNTP_SIM_SETTING setting;
    } cases[] = {
        {"11 bytes", [] { ST_SNTP_SIM_SETTING s; s.iAnswerLength = 11; return s; }()},
        {"12 bytes", [] { ST_SNTP_SIM_SETTING s; s.iAnswerLength = 12; return s; }()},
        {"43 bytes", [] { ST_SNTP_SIM_SETTING s; s.iAnswerLength = 43; return s; }()},
        {"47 bytes", [] { ST_SNTP_SIM_SETTING s; s.iAnswerLength = 47; return s; }()},
        {"zero transmit time", [] { ST_SNTP_SIM_SETTING s; s.bZeroTransmit = true; return s; }()},
        {"client mode", [] { ST_SNTP_SIM_SETTING s; s.ucMode = 3; return s; }()},
        {"symmetric mode", [] { ST_SNTP_SIM_SETTING s; s.ucMode = 1; return s; }()},
        {"version 2", [] { ST_SNTP_SIM_SETTING s; s.ucVersion = 2; return s; }()},
        {"stratum 0", [] { ST_SNTP_SIM_SETTING s; s.ucStratum = 0; return s; }()},
        {"stratum 16", [] { ST_SNTP_SIM_SETTING s; s.ucStratum = 16; return s; }()},
        {"originate of another request", [] { ST_SNTP_SIM_SETTING s; s.bEchoOriginate = false; return s; }()},
    };
    for (const auto& c : cases) {
        ST_SNTP_SIM_SETTING s = c.setting;
        s.iOffsetSeconds = 100;
        sim.Set(s);
        const uint32_t refused = CSyncClock::GetCounters().uiRefused;
        int diff = 555;
        EXPECT_EQ(Query(&diff), -1) << c.name;
        EXPECT_EQ(diff, 555) << c.name;
        EXPECT_EQ(CSyncClock::GetCounters().uiRefused, refused + 1) << c.name;
    }
    EXPECT_TRUE(platform::RecordedCommands().empty());
}

// The query's three seconds run on the driven clock: only Advance moves it, so the give-up time
// can be pinned exactly.
TEST_F(SntpFixture, SilentServerFailsAfterThreeSeconds) {
    ST_SNTP_SIM_SETTING s;
    s.bSilent = true;
    sim.Set(s);
    const uint64_t start = platform::MonotonicMs();
    uint64_t end = 0;
    int diff = 0;
    auto result = std::async(std::launch::async, [&] {
        int r = Query(&diff);
        end = platform::MonotonicMs();
        return r;
    });
    // The simulator must see the request before the clock moves (it checks the request's time). The
    // query took its 3 s before it sent the request: they count from start.
    ASSERT_TRUE(WaitUntil([&] { return sim.Requests() == 1; }, kEventWaitMs));
    // A millisecond short of them it still waits (a few of its looks given to it); at them it gives up,
    // with the clock standing there.
    clock.Advance(2999);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "gave up early";
    clock.Advance(1);
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kEventWaitMs)), std::future_status::ready)
        << "still waiting at 3 s";
    EXPECT_EQ(result.get(), -1);
    // 2999 plus 1 ms of driven time: end - start is exactly 3000 because nothing else moves the
    // clock.
    EXPECT_EQ(end - start, 3000u);
}

// Each call must fail with -1: a refused port, a name in the reserved .example domain, an empty or
// null host, ports 0 and 70000, and a null result pointer.
TEST(SyncClock, UnusableServerAddresses) {
    TempRoot root;
    const platform::testing::ClosedPort closedPort;  // nothing listens there: the query fails at once
    const int closed = closedPort.Port();
    int diff = 0;
    CSyncClock c;
    EXPECT_EQ(c.PubNtpGetTimeDiff("127.0.0.1", closed, &diff), -1);
    EXPECT_EQ(c.PubNtpGetTimeDiff("time.example", 123, &diff), -1);
    EXPECT_EQ(c.PubNtpGetTimeDiff("", 123, &diff), -1);
    EXPECT_EQ(c.PubNtpGetTimeDiff(nullptr, 123, &diff), -1);
    EXPECT_EQ(c.PubNtpGetTimeDiff("127.0.0.1", 0, &diff), -1);
    EXPECT_EQ(c.PubNtpGetTimeDiff("127.0.0.1", 70000, &diff), -1);
    EXPECT_EQ(c.PubNtpGetTimeDiff("127.0.0.1", 123, nullptr), -1);
}

TEST(SyncClock, CorrectionMovesTheClockThroughThePlatform) {
    TempRoot root;
    platform::ClearRecorded();
    CSyncClock c;
    // Seconds become microseconds with a sign: -5 gives "adjust -5000000 us" and 3600 gives
    // "+3600000000 us", recorded in call order.
    EXPECT_EQ(c.PubNtpSycnTime(-5), 0);
    EXPECT_EQ(c.PubNtpSycnTime(3600), 0);
    EXPECT_EQ(platform::RecordedCommands(),
              (std::vector<std::string>{"CLOCK adjust -5000000 us", "CLOCK adjust +3600000000 us"}));
}
