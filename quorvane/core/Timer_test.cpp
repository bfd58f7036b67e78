/*
 * Drives the monotonic clock directly or through DrivenClock and checks the deadline arithmetic,
 * strict expiry, and CTimer's one-shot activation.
 */
#include "Timer.h"

#include <gtest/gtest.h>

#include "Platform.h"
#include "PlatformTesting.h"

using platform::testing::DrivenClock;

namespace {
// Pins the monotonic clock to an exact instant so end values can be compared to the nanosecond.
void SetMono(time_t sec, long nsec) { platform::SetMonotonicClock(timespec{sec, nsec}); }
}  // namespace

TEST(TimeoutJudge, DeadlineCarriesNanoseconds) {
    DrivenClock clock;
    struct Case {
        long startNs;
        int timeout;
        EM_TIMEOUT_FLAG flag;
        time_t endSec;
        long endNs;
    } cases[] = {
        {600000000, 1500, TIMEOUT_MILLI_SECOND, 1002, 100000000},  // carry into the seconds
        {400000000, 1500, TIMEOUT_MILLI_SECOND, 1001, 900000000},
        {0, 3, TIMEOUT_SECOND, 1003, 0},
        {999999999, 1, TIMEOUT_MILLI_SECOND, 1001, 999999},
        {0, -5, TIMEOUT_SECOND, 1000, 0},                                    // negative: already due
        {0, 0x7FFFFFFF, TIMEOUT_SECOND, 1000 + MAX_TIMEOUT_SECONDS, 0},      // clamped, no overflow
    };
    for (const auto& c : cases) {
        SetMono(1000, c.startNs);
        ST_TIMEOUT_JUDGE j;
        ASSERT_EQ(initStTimeoutJudge(&j, c.timeout, c.flag), 0);
        EXPECT_EQ(j.end.tv_sec, c.endSec) << c.timeout;
        EXPECT_EQ(j.end.tv_nsec, c.endNs) << c.timeout;
        EXPECT_EQ(j.iTimeout, c.timeout);
    }
}

TEST(TimeoutJudge, PassedOnlyStrictlyAfterTheDeadline) {
    DrivenClock clock;
    SetMono(50, 600000000);
    ST_TIMEOUT_JUDGE j;
    initStTimeoutJudge(&j, 1500, TIMEOUT_MILLI_SECOND);
    SetMono(52, 100000000);
    EXPECT_FALSE(CheckTimeOut(&j));
    SetMono(52, 100000001);
    EXPECT_TRUE(CheckTimeOut(&j));
    SetMono(53, 0);
    EXPECT_TRUE(CheckTimeOut(&j));
}

// A zero timeout fires only once the clock moves past the arming instant. A 3 s timeout does not
// fire at exactly 3000 ms, and after Stop nothing fires until Reset re-arms it.
TEST(Timer, FiresOnceAfterResetAndNeverAfterStop) {
    DrivenClock clock;
    CTimer t;
    EXPECT_FALSE(t.AddAndCheck());  // new timer: inactive
    t.Init(0, TIMEOUT_SECOND);
    EXPECT_FALSE(t.AddAndCheck());  // Init does not activate
    t.Reset();
    EXPECT_FALSE(t.AddAndCheck());  // the clock has not moved past the arming instant
    clock.Advance(1);
    EXPECT_TRUE(t.AddAndCheck());
    EXPECT_FALSE(t.AddAndCheck());  // once per activation

    t.Init(3, TIMEOUT_SECOND);
    t.Reset();
    clock.Advance(3000);
    EXPECT_FALSE(t.AddAndCheck());  // exactly at the deadline: not yet
    t.Stop();
    clock.Advance(10);
    EXPECT_FALSE(t.AddAndCheck());  // stopped
    t.Reset();
    clock.Advance(3001);
    EXPECT_TRUE(t.AddAndCheck());
}
