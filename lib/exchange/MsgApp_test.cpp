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
    static int WriteKept(int iQueue, int iType, int iValue, uint32_t uiKey) {
        MSG st;
        memset(&st, 0, sizeof st);
        st.msg_type = iType;
        memcpy(st.msg_text, &iValue, sizeof iValue);
        return MsgWriteKept(iQueue, &st, sizeof iValue, uiKey);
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

// Each reader takes the messages of its type in the order they were written, whatever slots they took.
TEST_F(MsgAppTest, ReaderTakesItsTypesOldestMessageWhateverItsSlot) {
    // A step writes (type, value), or takes the next message of a type (value 0) and expects the value.
    struct Step {
        int iType;
        int iWrite;   // 0: a take
        int iExpect;  // for a take: the value, -1 for none
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a freed low slot refilled",
         {{7, 1, 0}, {7, 2, 0}, {7, 3, 0}, {7, 0, 1}, {7, 4, 0},
          {7, 0, 2}, {7, 0, 3}, {7, 0, 4}, {7, 0, -1}}},
        {"two types interleaved",
         {{7, 1, 0}, {9, 90, 0}, {7, 2, 0}, {9, 91, 0}, {9, 0, 90}, {7, 0, 1}, {7, 3, 0}, {9, 92, 0},
          {7, 0, 2}, {9, 93, 0}, {9, 0, 91}, {7, 4, 0}, {7, 0, 3}, {9, 0, 92}, {7, 0, 4},
          {9, 0, 93}, {7, 0, -1}, {9, 0, -1}}},
        {"run control pause and start",  // the station computer's commands: read as sent
         {{22, 0x108, 0}, {22, 0x107, 0}, {22, 0, 0x108}, {22, 0x108, 0}, {22, 0x107, 0},
          {22, 0, 0x107}, {22, 0, 0x108}, {22, 0, 0x107}, {22, 0, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgInitLock();
        const int q = MsgInit(100);
        ASSERT_EQ(0, q);
        int i = 0;
        for (const Step& s : c.steps) {
            if (s.iWrite != 0)
                ASSERT_EQ(0, Write(q, s.iType, s.iWrite)) << i;
            else
                EXPECT_EQ(s.iExpect, Take(q, s.iType)) << "step " << i;
            ++i;
        }
        EXPECT_EQ(0, MsgHeldCount(q));
    }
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
        return WriteKept(q, iType, iValue, uiKey);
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
    EXPECT_EQ(got, want) << "none lost, in the order written";
    EXPECT_EQ(9, Take(q, 3));
    EXPECT_EQ(-1, Take(q, 3));
    EXPECT_EQ(MSG_QUEUE_OPEN_SLOTS - 1, MsgHeldCount(q));
}

// Kept messages that found every slot taken wait beside the queue and are read after every slotted
// message written before them, also once they have moved into a freed slot.
TEST_F(MsgAppTest, KeptMessagesBesideAFullQueueComeAfterTheSlottedOnes) {
    const int q = MsgInit(100);
    const auto kept = [q](int iType, int iValue) {
        MSG st;
        memset(&st, 0, sizeof st);
        st.msg_type = iType;
        memcpy(st.msg_text, &iValue, sizeof iValue);
        return MsgWriteKept(q, &st, sizeof iValue);
    };
    int iNext = 0;
    while (Write(q, 2, iNext) == 0) ++iNext;
    ASSERT_EQ(MSG_QUEUE_OPEN_SLOTS, iNext);
    for (; iNext < MSG_QUEUE_SLOTS + 40; ++iNext) {
        ASSERT_EQ(0, kept(2, iNext));
        ASSERT_EQ(0, kept(5, -iNext)) << "another reader's messages beside them";
    }
    // Reads of both types; a kept write between them still comes last of its type.
    std::vector<int> got2, got5;
    for (int i = 0; i < 60; ++i) got2.push_back(Take(q, 2));
    ASSERT_EQ(0, kept(2, iNext));
    for (int v = Take(q, 5); v != -1; v = Take(q, 5)) got5.push_back(v);
    for (int v = Take(q, 2); v != -1; v = Take(q, 2)) got2.push_back(v);
    std::vector<int> want2, want5;
    for (int i = 0; i <= iNext; ++i) want2.push_back(i);
    for (int i = MSG_QUEUE_OPEN_SLOTS; i < iNext; ++i) want5.push_back(-i);
    EXPECT_EQ(got2, want2);
    EXPECT_EQ(got5, want5);
    EXPECT_EQ(0, MsgHeldCount(q));
}

// A keyed request is done by an unread one only when that one is the newest message its reader holds
// (read after everything written before the request); otherwise it is queued.
TEST_F(MsgAppTest, ACoalescedRequestNeverRunsAheadOfWhatCameBeforeIt) {
    const int kCalc = 3, kOther = 16;
    struct Write {
        int iType;
        int iCode;
        bool bKeyed;
    };
    const struct {
        const char* name;
        std::vector<Write> writes;
        std::vector<int> read22;  // the codes module 22 reads, in order
    } cases[] = {
        {"an unread request alone does the next", {{22, kCalc, true}, {22, kCalc, true}}, {kCalc}},
        {"a message after the unread request: queued again",
         {{22, kCalc, true}, {22, kOther, false}, {22, kCalc, true}},
         {kCalc, kOther, kCalc}},
        {"the maintenance leave behind an unread request",
         {{22, kCalc, true}, {22, kOther, false}, {22, kCalc, true}, {22, kCalc, true}},
         {kCalc, kOther, kCalc}},
        {"another reader's message after it changes nothing",
         {{22, kCalc, true}, {23, kOther, false}, {22, kCalc, true}},
         {kCalc}},
        {"another request after it: queued again",
         {{22, kCalc, true}, {22, 0x1501, true}, {22, kCalc, true}, {22, 0x1501, true}},
         {kCalc, 0x1501, kCalc, 0x1501}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MsgInitLock();
        const int q = MsgInit(100);
        for (const Write& w : c.writes) {
            MSG st;
            memset(&st, 0, sizeof st);
            st.msg_type = w.iType;
            memcpy(st.msg_text, &w.iCode, sizeof w.iCode);
            ASSERT_EQ(0, w.bKeyed ? MsgWriteKept(q, &st, sizeof w.iCode, static_cast<uint32_t>(w.iCode))
                                  : MsgWrite(q, &st, sizeof w.iCode));
        }
        std::vector<int> got;
        for (int v = Take(q, 22); v != -1; v = Take(q, 22)) got.push_back(v);
        EXPECT_EQ(got, c.read22);
    }
}

// What waits beside a full queue is bounded: past MSG_QUEUE_BESIDE_MAX waiting there, keyed messages are
// parked one per type and key with the latest content, in the order of their last writes, and queued
// as reads make room; the messages whose writers bound them still go beside the queue.
TEST_F(MsgAppTest, WhatWaitsBesideAFullQueueIsBounded) {
    const int q = MsgInit(100);
    const auto kept = [q](int iValue, uint32_t uiKey) {
        MSG st;
        memset(&st, 0, sizeof st);
        st.msg_type = 22;
        memcpy(st.msg_text, &iValue, sizeof iValue);
        return MsgWriteKept(q, &st, sizeof iValue, uiKey);
    };
    // Two alternating report kinds (keys 1 and 2): neither is the newest when the next of its kind comes.
    int iValue = 0;
    for (; iValue < MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX; ++iValue) ASSERT_EQ(0, kept(iValue, 1 + iValue % 2));
    const int iFull = MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX;
    ASSERT_EQ(iFull, MsgHeldCount(q));
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(0, kept(10000 + i, 1 + i % 2));
    EXPECT_EQ(iFull + 2, MsgHeldCount(q)) << "one parked per key";
    ASSERT_EQ(0, kept(20000, 0)) << "a card-found is never refused";
    ASSERT_EQ(0, kept(20001, 0));
    EXPECT_EQ(iFull + 4, MsgHeldCount(q));
    EXPECT_EQ(0u, MsgFullRefusalCount());

    std::vector<int> got, want;
    for (int v = Take(q, 22); v != -1; v = Take(q, 22)) got.push_back(v);
    for (int i = 0; i < iFull; ++i) want.push_back(i);
    // The card-founds went beside the queue when written; the parked ones, the latest of each key in the
    // order of their last writes, come once there is room.
    for (int v : {20000, 20001, 10000 + 4998, 10000 + 4999}) want.push_back(v);
    EXPECT_EQ(got, want);
    EXPECT_EQ(0, MsgHeldCount(q));
}

// A reader whose messages are all parked (the room beside taken by another reader's) still gets them.
TEST_F(MsgAppTest, AParkedMessageIsFoundByItsReader) {
    const int q = MsgInit(100);
    MSG st;
    memset(&st, 0, sizeof st);
    st.msg_type = 1;
    for (int i = 0; i < MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX; ++i) ASSERT_EQ(0, MsgWriteKept(q, &st, 4));
    st.msg_type = 2;
    const int iValue = 77;
    memcpy(st.msg_text, &iValue, sizeof iValue);
    ASSERT_EQ(0, MsgWriteKept(q, &st, sizeof iValue, 9));
    EXPECT_EQ(77, Take(q, 2));
    EXPECT_EQ(-1, Take(q, 2));
    EXPECT_EQ(MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX, MsgHeldCount(q));
}

// A parked message moves beside the queue as soon as reads make room, counting as written then: a
// message of its reader written after that comes after it. An alarm parked behind a stalled queue, then
// its cancel: the reader sees the alarm, then the cancel, never the cancel first.
TEST_F(MsgAppTest, AParkedMessageComesBeforeOneWrittenAfterReadsMadeRoom) {
    const int q = MsgInit(100);
    const int kAlarm = 0x3101, kCancel = 0x3102;
    // Another reader's messages take every slot and all the room beside the queue.
    const int iFull = MSG_QUEUE_SLOTS + MSG_QUEUE_BESIDE_MAX;
    for (int i = 0; i < iFull; ++i) ASSERT_EQ(0, WriteKept(q, 1, i, 0));
    ASSERT_EQ(0, WriteKept(q, 22, kAlarm, kAlarm));
    ASSERT_EQ(iFull + 1, MsgHeldCount(q)) << "the alarm is parked";
    for (int i = 0; i < 10; ++i) ASSERT_EQ(i, Take(q, 1));
    ASSERT_EQ(0, WriteKept(q, 22, kCancel, kCancel));

    std::vector<int> got;
    for (int v = Take(q, 22); v != -1; v = Take(q, 22)) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{kAlarm, kCancel}));
    int iOthers = 0;
    while (Take(q, 1) != -1) ++iOthers;
    EXPECT_EQ(iFull - 10, iOthers);
    EXPECT_EQ(0, MsgHeldCount(q));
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
