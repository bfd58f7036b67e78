#include "MsgApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform.h"
#include "PlatformTesting.h"

namespace {

class MsgAppTest : public ::testing::Test {
protected:
    void SetUp() override { MsgInitLock(); }
    void TearDown() override { MsgInitLock(); }

    static int Write(int iQueue, int iType, int iValue) {
        MSG st;
        memset(&st, 0, sizeof st);
        st.msg_type = iType;
        memcpy(st.msg_text, &iValue, sizeof iValue);
        return MsgWrite(iQueue, &st, sizeof iValue);
    }
    // The value of the message of that type taken next; -1 when none is held.
    static int Take(int iQueue, int iType) {
        MSG st;
        memset(&st, 0, sizeof st);
        st.msg_type = iType;
        if (MsgReadNoWait(iQueue, &st) != static_cast<int>(sizeof(int))) return -1;
        int v;
        memcpy(&v, st.msg_text, sizeof v);
        return v;
    }
};

TEST_F(MsgAppTest, ReaderTakesTheLowestSlotNotTheOldestMessage) {
    const int q = MsgInit(100);
    ASSERT_EQ(0, q);
    ASSERT_EQ(0, Write(q, 7, 1));   // slot 0
    ASSERT_EQ(0, Write(q, 7, 2));   // slot 1
    ASSERT_EQ(0, Write(q, 9, 90));  // slot 2, another type
    EXPECT_EQ(1, Take(q, 7));
    ASSERT_EQ(0, Write(q, 7, 3));   // into the freed slot 0
    EXPECT_EQ(3, Take(q, 7)) << "slot 0 comes before slot 1 although it was written later";
    EXPECT_EQ(2, Take(q, 7));
    EXPECT_EQ(-1, Take(q, 7));
    EXPECT_EQ(90, Take(q, 9));
    EXPECT_EQ(0, MsgHeldCount(q));
}

TEST_F(MsgAppTest, FullQueueRefusesTheWriteAndKeepsWhatItHolds) {
    const int q = MsgInit(100);
    for (int i = 0; i < MSG_QUEUE_OPEN_SLOTS; ++i) ASSERT_EQ(0, Write(q, 1, i));
    EXPECT_EQ(0u, MsgFullRefusalCount());
    EXPECT_EQ(-1, Write(q, 1, 1000)) << "the writer learns that its message was not queued";
    EXPECT_EQ(-1, Write(q, 2, 1001));
    EXPECT_EQ(MSG_QUEUE_OPEN_SLOTS, MsgHeldCount(q));
    EXPECT_EQ(2u, MsgFullRefusalCount());
    EXPECT_EQ(-1, Take(q, 2));
    for (int i = 0; i < MSG_QUEUE_OPEN_SLOTS; ++i) ASSERT_EQ(i, Take(q, 1)) << "no queued message is lost";
    EXPECT_EQ(-1, Take(q, 1));

    // Once not full, a write takes the first empty slot again.
    ASSERT_EQ(0, Write(q, 1, 5));
    ASSERT_EQ(0, Write(q, 1, 6));
    EXPECT_EQ(5, Take(q, 1));
    EXPECT_EQ(6, Take(q, 1));
}

// A message that must not be refused takes the room ordinary writes leave, and with every slot taken
// waits beside the queue for the next freed one; a coalesced one is done by one of its kind unread.
TEST_F(MsgAppTest, KeptMessagesAreNeverRefusedAndCoalescedOnesNotDoubled) {
    const int q = MsgInit(100);
    const auto kept = [q](int iType, int iValue, uint32_t uiKey) {
        MSG st;
        memset(&st, 0, sizeof st);
        st.msg_type = iType;
        memcpy(st.msg_text, &iValue, sizeof iValue);
        return MsgWriteKept(q, &st, sizeof iValue, uiKey);
    };
    while (Write(q, 1, 0) == 0) {
    }
    ASSERT_EQ(MSG_QUEUE_OPEN_SLOTS, MsgHeldCount(q));
    for (int i = 0; i < MSG_QUEUE_KEPT_ROOM + 3; ++i) ASSERT_EQ(0, kept(2, 100 + i, 0)) << i;
    EXPECT_EQ(MSG_QUEUE_SLOTS + 3, MsgHeldCount(q)) << "three wait for a slot";
    EXPECT_EQ(0, kept(3, 7, 3));
    EXPECT_EQ(0, kept(3, 8, 3)) << "done by the unread one";
    EXPECT_EQ(MSG_QUEUE_SLOTS + 4, MsgHeldCount(q));
    EXPECT_EQ(-1, Write(q, 1, 0)) << "ordinary writes stay refused";

    EXPECT_EQ(7, Take(q, 3)) << "a waiting message is found by its reader";
    EXPECT_EQ(0, kept(3, 9, 3)) << "once taken, a new request is kept again";
    EXPECT_EQ(0, Take(q, 1));  // frees a slot: the first waiting one moves in
    std::vector<int> got, want;
    for (int i = 0; i < MSG_QUEUE_KEPT_ROOM + 3; ++i) {
        got.push_back(Take(q, 2));
        want.push_back(100 + i);
    }
    std::sort(got.begin(), got.end());  // slot order, as every message
    EXPECT_EQ(got, want) << "none lost";
    EXPECT_EQ(9, Take(q, 3));
    EXPECT_EQ(-1, Take(q, 3));
    EXPECT_EQ(MSG_QUEUE_OPEN_SLOTS - 1, MsgHeldCount(q));
}

TEST_F(MsgAppTest, BadQueueIdsLengthsAndMessagesAreRefused) {
    const int q = MsgInit(100);
    MSG st;
    memset(&st, 0, sizeof st);
    for (int iBad : {-1, 1, MSG_QUEUE_MAX}) {
        EXPECT_EQ(-1, MsgWrite(iBad, &st, 4)) << iBad;
        EXPECT_EQ(-1, MsgReadNoWait(iBad, &st)) << iBad;
        EXPECT_EQ(-1, MsgReadWait(iBad, &st)) << iBad;
    }
    EXPECT_EQ(-1, MsgWrite(q, &st, -1));
    EXPECT_EQ(-1, MsgWrite(q, &st, MSG_TEXT_SIZE + 1));
    EXPECT_EQ(-1, MsgWrite(q, nullptr, 4));
    EXPECT_EQ(-1, MsgReadNoWait(q, nullptr));
    EXPECT_EQ(0, MsgWrite(q, &st, MSG_TEXT_SIZE));
    EXPECT_EQ(MSG_TEXT_SIZE, MsgReadNoWait(q, &st));
}

TEST_F(MsgAppTest, KeysAreFoundAgainAndTheTableHolds128Queues) {
    EXPECT_EQ(-1, MsgOpen(42));
    const int q = MsgInit(42);
    EXPECT_EQ(q, MsgInit(42));
    EXPECT_EQ(q, MsgOpen(42));
    for (int i = 1; i < MSG_QUEUE_MAX; ++i) ASSERT_EQ(i, MsgInit(1000 + i));
    EXPECT_EQ(MSG_QUEUE_MAX, MsgQueueCount());
    EXPECT_EQ(-1, MsgInit(5000));
    EXPECT_EQ(q, MsgInit(42)) << "a registered key is still found when the table is full";
}

TEST_F(MsgAppTest, InternalKeysNeverMeetTheExchangeQueues) {
    // A marker-file key may equal an exchange key; the two live in different key spaces.
    const int iExchange = MsgInit(9081, MSG_KEY_SPACE_EXCHANGE);
    const int iInner = MsgInit(9081);
    EXPECT_NE(iExchange, iInner);
    EXPECT_EQ(iInner, MsgOpen(9081));
    EXPECT_EQ(iExchange, MsgOpen(9081, MSG_KEY_SPACE_EXCHANGE));
    EXPECT_EQ(-1, MsgOpen(9083));
    ASSERT_EQ(0, Write(iInner, 1, 77));
    EXPECT_EQ(-1, Take(iExchange, 1));
    EXPECT_EQ(77, Take(iInner, 1));
}

TEST_F(MsgAppTest, BlockingReadWakesOnWriteAndEndsAtItsDeadline) {
    platform::testing::DrivenClock clock;
    const int q = MsgInit(100);
    std::atomic<int> iGot{0};
    std::thread reader([&] {
        MSG st;
        st.msg_type = 4;
        iGot = MsgReadWait(q, &st);
    });
    ASSERT_EQ(0, Write(q, 3, 30));  // another type does not wake it for good
    ASSERT_EQ(0, Write(q, 4, 40));
    reader.join();
    EXPECT_EQ(4, iGot.load());
    EXPECT_EQ(30, Take(q, 3));

    // With a deadline: still waiting 1 ms before it, ended at it.
    uint64_t uiDeadline = platform::MonotonicMs() + 500;
    std::atomic<int> iTimed{-7};
    std::thread alive([&] {
        MSG st;
        st.msg_type = 4;
        iTimed = MsgReadWaitUntil(q, &st, uiDeadline);
    });
    clock.Advance(499);
    ASSERT_EQ(0, Write(q, 4, 41));
    alive.join();
    EXPECT_EQ(4, iTimed.load());

    uiDeadline = platform::MonotonicMs() + 500;
    std::thread expired([&] {
        MSG st;
        st.msg_type = 4;
        iTimed = MsgReadWaitUntil(q, &st, uiDeadline);
    });
    clock.Advance(500);
    expired.join();
    EXPECT_EQ(0, iTimed.load());
}

// On the real clock a deadline is waited out in full, and a reader waiting without one is let go when
// the table is reset (its queue is gone) instead of sleeping on for good.
TEST_F(MsgAppTest, RealClockDeadlineIsKeptAndAResetReleasesAWaitingReader) {
    const int q = MsgInit(101);
    const int other = MsgInit(102);
    MSG st;
    st.msg_type = 4;
    const uint64_t uiDeadline = platform::MonotonicMs() + 50;
    std::thread writer([&] { Write(other, 4, 9); });  // a write to another queue ends nothing here
    EXPECT_EQ(0, MsgReadWaitUntil(q, &st, uiDeadline));
    writer.join();
    EXPECT_GE(platform::MonotonicMs(), uiDeadline);
    // A deadline far beyond any clock still waits (and a write still ends the wait).
    std::thread late([&] {
        platform::SleepMs(20);
        Write(q, 4, 5);
    });
    EXPECT_GT(MsgReadWaitUntil(q, &st, UINT64_MAX - 1), 0);
    late.join();

    std::atomic<int> iGot{7};
    std::thread reader([&] {
        MSG stWait;
        stWait.msg_type = 4;
        iGot = MsgReadWait(q, &stWait);
    });
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return MsgHeldCount(q) == 0; }, platform::testing::kEventWaitMs));
    MsgInitLock();
    reader.join();
    EXPECT_EQ(-1, iGot.load());
}

}  // namespace
