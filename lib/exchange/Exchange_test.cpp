/*
 * Tests the exchange through its public calls. The fixture starts it as module 1 with the
 * process's module list; the ExchangeLife and ExchangeMessage cases start or build things
 * themselves. Each case sends requests, answers, late answers and oversized payloads, then checks
 * three things: what the ExchangeTesting.h callback saw, what came back to the sender, and the
 * exchange's counters. Answers carry the request's iParam0 plus 1000, which is how the tests tell
 * answers apart. Sixty-second limits are run on a DrivenClock, so they pass by Advance rather than
 * by real time.
 */
#include "Exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExchangeRoute.h"
#include "ExchangeTesting.h"
#include "MsgApp.h"
#include "Platform.h"
#include "PlatformTesting.h"

namespace et = exchange_testing;

namespace {

// The exchange started as module 1 with the process's module list, requests answered by the rules of
// ExchangeTesting.h.
class ExchangeTest : public ::testing::Test {
protected:
    // Reset comes before VurShmInit so that Seen holds only this case's messages; the first test
    // relies on it when it expects exactly one.
    void SetUp() override {
        et::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
    }
    // Release comes before VurShmClose, so a reader still held inside the callback by SetHeld is
    // let go before the exchange closes.
    void TearDown() override {
        et::Release();
        VurShmClose();
    }
};

TEST_F(ExchangeTest, RequestToTheOwnModuleIsAnsweredAndMatchedBySequenceId) {
    // Eight bytes with a zero in the middle, so a copy that stopped at the first zero byte would
    // fail the comparisons below.
    const std::string strPayload("mode\0set", 8);
    VurShmMsgStruct* pAck = nullptr;
    ASSERT_TRUE(MsgSendEnq(MODULE_CORE, MSG_OPER_SET_WORKMODE, 7, 1, 2, 3, 4, 5,
                           static_cast<int>(strPayload.size()), strPayload.data(), &pAck));
    ASSERT_NE(nullptr, pAck);
    const std::vector<et::SeenMsg> seen = et::Seen();
    ASSERT_EQ(1u, seen.size());
    const et::SeenMsg& req = seen[0];
    EXPECT_EQ(MODULE_CORE, req.iAppId);
    EXPECT_EQ(VUR_NET_FLAG_ENQ, req.iNetFlag);
    EXPECT_TRUE(req.bNeedAck);
    // The sixth parameter, 5, arrives at the callback in its own position.
    EXPECT_EQ(5, req.aiParam[5]);
    EXPECT_EQ(strPayload, req.strPayload);
    EXPECT_TRUE(req.bPayloadBehindHeader);

    EXPECT_EQ(VUR_NET_FLAG_ACK, pAck->iNetFlag);
    EXPECT_EQ(req.iSeqId, pAck->iSeqId);
    EXPECT_EQ(MSG_OPER_SET_WORKMODE, pAck->stProcMsg.iCmd);
    EXPECT_EQ(IPCMSG_OK, pAck->stProcMsg.iParam0);
    // The callback answers with iParam0 plus 1000: 7 gives 1007.
    EXPECT_EQ(1007, pAck->stProcMsg.iParam1);
    ASSERT_EQ(8, pAck->stProcMsg.iAppendArgLen);
    // The answer's payload lies directly behind its header, at pAck + 1, so the one VurShmFree
    // below releases both.
    EXPECT_EQ(reinterpret_cast<char*>(pAck + 1), pAck->stProcMsg.pszParamData);
    EXPECT_EQ(strPayload, std::string(pAck->stProcMsg.pszParamData, 8));
    VurShmFree(&pAck);
    // VurShmFree takes the pointer's address and sets it to null.
    EXPECT_EQ(nullptr, pAck);
}

TEST_F(ExchangeTest, ConcurrentSendersEachGetTheirOwnAnswer) {
    const int kSenders = 6;
    std::vector<std::thread> threads;
    std::atomic<int> iMatched{0};
    for (int i = 0; i < kSenders; ++i) {
        threads.emplace_back([i, &iMatched] {
            VurShmMsgStruct* pAck = nullptr;
            // Each thread sends its own index and counts only an answer carrying index + 1000, so
            // an answer handed to the wrong waiter keeps the count below six.
            if (MsgSendEnq(MODULE_CORE, MSG_CORE_STATUS_QUERY, i, 0, 0, 0, 0, 0, 0, nullptr, &pAck) &&
                pAck->stProcMsg.iParam1 == i + 1000) {
                ++iMatched;
            }
            // Freed whether or not the send worked; freeing a null pointer is shown harmless in
            // the message test.
            VurShmFree(&pAck);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(kSenders, iMatched.load());
}

TEST_F(ExchangeTest, UnansweredRequestEndsAtSixtySecondsAndItsLateAnswerIsNeverTaken) {
    platform::testing::DrivenClock clock;
    // The callback leaves this command unanswered, so the sender can only end by the timeout.
    et::SetSilent(MSG_OPER_RUN_CONTROL);
    const uint64_t uiTimeOutsBefore = VurShmGetCounters().uiAckTimeouts;
    std::atomic<int> iResult{-1};
    std::thread sender([&] {
        VurShmMsgStruct* pAck = nullptr;
        iResult = MsgSendEnq(MODULE_CORE, MSG_OPER_RUN_CONTROL, 1, 0, 0, 0, 0, 0, 0, nullptr, &pAck) ? 1 : 0;
        EXPECT_EQ(nullptr, pAck);
    });
    // The clock moves only once the request has reached the callback, so the whole wait lies on
    // the driven clock.
    ASSERT_TRUE(et::WaitSeen(MSG_OPER_RUN_CONTROL, MODULE_CORE));
    // At 59 999 ms the sender still waits; one more millisecond makes 60 000, and the wait ends
    // with false and one more ack timeout.
    clock.Advance(59999);
    EXPECT_EQ(-1, iResult.load());
    clock.Advance(1);
    sender.join();
    EXPECT_EQ(0, iResult.load());
    EXPECT_EQ(uiTimeOutsBefore + 1, VurShmGetCounters().uiAckTimeouts);

    // The answer comes late: it stays queued and never goes to a later sender.
    const et::SeenMsg late = et::Seen().back();
    VurShmMsgStruct* pLate = nullptr;
    // The late answer is written by hand under the timed-out request's sequence id, as a slow
    // answerer would.
    ASSERT_TRUE(CreateShmMsg(MODULE_CORE, MODULE_CORE, MSG_OPER_RUN_CONTROL, VUR_NET_FLAG_ACK, late.iSeqId, 0, &pLate));
    pLate->stProcMsg.iParam0 = IPCMSG_BUSY_ERROR;
    ASSERT_TRUE(VurShmWriteAck(MODULE_CORE, late.iSeqId, pLate));
    VurShmFree(&pLate);
    VurShmMsgStruct* pAck = nullptr;
    ASSERT_TRUE(MsgSendEnq(MODULE_CORE, MSG_CORE_STATUS_QUERY, 5, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    EXPECT_EQ(IPCMSG_OK, pAck->stProcMsg.iParam0);
    EXPECT_EQ(1005, pAck->stProcMsg.iParam1);
    // The new request has its own sequence id, so its answer (OK, 1005) is its own and the queued
    // late one is left untaken.
    EXPECT_NE(late.iSeqId, pAck->iSeqId);
    VurShmFree(&pAck);
}

// The process stopping: a sender waiting for an answer that is not coming returns false without
// waiting its 60 s out, whether the wait is cut by the close of the exchange or by a cut alone (what
// the SIGTERM handler does), and a request sent after the cut does not wait at all. The driven clock
// never moves: only the cut can end the waits.
TEST_F(ExchangeTest, AStopCutsEveryWaitForAnAnswer) {
    for (bool bClose : {false, true}) {
        SCOPED_TRACE(bClose ? "the exchange closed" : "the waits cut");
        platform::testing::DrivenClock clock;
        et::SetSilent(MSG_OPER_RUN_CONTROL);
        // The count from earlier rounds is kept, so the wait below looks for this round's request
        // alone.
        const size_t nSeen = et::CountSeen(MSG_OPER_RUN_CONTROL, MODULE_CORE);
        std::atomic<int> iResult{-1};
        std::thread sender([&] {
            VurShmMsgStruct* pAck = nullptr;
            iResult = MsgSendEnq(MODULE_CORE, MSG_OPER_RUN_CONTROL, 1, 0, 0, 0, 0, 0, 0, nullptr, &pAck) ? 1 : 0;
            EXPECT_EQ(nullptr, pAck);
        });
        ASSERT_TRUE(platform::testing::WaitUntil(
            [&] { return et::CountSeen(MSG_OPER_RUN_CONTROL, MODULE_CORE) > nSeen; }, platform::testing::kEventWaitMs));
        if (bClose)
            VurShmClose();
        else
            VurShmCutAnswerWaits();
        const bool bEnded = platform::testing::WaitUntil([&] { return iResult >= 0; }, platform::testing::kEventWaitMs);
        // Moving the clock past 60 000 ms lets a sender that is still waiting return, so join
        // cannot hang; bEnded then fails the test.
        if (!bEnded) clock.Advance(61000);  // lets the sender go on the code before the mend
        sender.join();
        EXPECT_TRUE(bEnded);
        EXPECT_EQ(0, iResult.load());
        if (!bClose) {
            // A request sent after the cut does not wait. Its command is one never answered: an answer
            // that came before the sender looked would be taken, which is no wait either.
            std::atomic<int> iAfter{-1};
            std::thread after([&] {
                VurShmMsgStruct* pAck = nullptr;
                iAfter = MsgSendEnq(MODULE_CORE, MSG_OPER_RUN_CONTROL, 2, 0, 0, 0, 0, 0, 0, nullptr, &pAck) ? 1 : 0;
                VurShmFree(&pAck);
            });
            const bool bNoWait =
                platform::testing::WaitUntil([&] { return iAfter >= 0; }, platform::testing::kEventWaitMs);
            if (!bNoWait) clock.Advance(61000);
            after.join();
            EXPECT_TRUE(bNoWait) << "waited for an answer although the process stops";
            EXPECT_EQ(0, iAfter.load());
            // Closed here so that both rounds reach the restart below with the exchange closed.
            VurShmClose();
        }
        // Started again: the waits are not cut any more.
        ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
        VurShmMsgStruct* pAck = nullptr;
        EXPECT_TRUE(MsgSendEnq(MODULE_CORE, MSG_CORE_STATUS_QUERY, 5, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
        VurShmFree(&pAck);
    }
}

TEST_F(ExchangeTest, RequestWaitingSixtySecondsIsDroppedFiftyNineIsDelivered) {
    platform::testing::DrivenClock clock;
    const uint64_t uiDroppedBefore = VurShmGetCounters().uiEnqDroppedStale;
    struct Case {
        uint64_t uiWaitMs;
        bool bDelivered;
    };
    int iRound = 0;
    // The second request of each round waits in the queue: 59 000 ms and it is read, 60 000 ms and
    // it is dropped.
    for (const Case& c : {Case{59000, true}, Case{60000, false}}) {
        SCOPED_TRACE(c.uiWaitMs);
        ++iRound;
        // The reader is held inside the callback while the second request waits in the queue.
        et::SetHeld(MSG_OPER_SET_LED);
        // This request holds the reader in the callback, so the next one stays queued while the
        // clock moves.
        ASSERT_TRUE(MsgSendOnlyEnq(MODULE_CORE, MSG_OPER_SET_LED, iRound, 0, 0, 0, 0, 0, 0, nullptr));
        ASSERT_TRUE(et::WaitSeen(MSG_OPER_SET_LED, MODULE_CORE, iRound));
        ASSERT_TRUE(MsgSendOnlyEnq(MODULE_CORE, MSG_OPER_DIO_TEST, iRound, 0, 0, 0, 0, 0, 0, nullptr));
        clock.Advance(c.uiWaitMs);
        et::Release();
        // A marker request behind it shows when the reader has passed the waiting one.
        ASSERT_TRUE(MsgSendOnlyEnq(MODULE_CORE, MSG_OPER_BUZZER_TEST, iRound, 0, 0, 0, 0, 0, 0, nullptr));
        ASSERT_TRUE(et::WaitSeen(MSG_OPER_BUZZER_TEST, MODULE_CORE, iRound));
        size_t iDelivered = 0;
        // Seen also holds the earlier round's DIO test request, so only the ones whose iParam0 is
        // this round's number are counted.
        for (const et::SeenMsg& s : et::Seen()) iDelivered += s.iCmd == MSG_OPER_DIO_TEST && s.aiParam[0] == iRound;
        EXPECT_EQ(c.bDelivered ? 1u : 0u, iDelivered);
    }
    // Only the 60 000 ms round adds to the stale drops, one over both rounds.
    EXPECT_EQ(uiDroppedBefore + 1, VurShmGetCounters().uiEnqDroppedStale);
}

TEST_F(ExchangeTest, AnswersAreSentOnlyWhereTheyCanGo) {
    EXPECT_FALSE(MsgSendAck(nullptr, IPCMSG_OK, 0, 0, 0, 0, 0, 0, nullptr));

    VurShmMsgStruct* pReq = nullptr;
    ASSERT_TRUE(CreateShmMsg(MODULE_SC, MODULE_CORE, MSG_SC_SYNCTIME, VUR_NET_FLAG_ENQ, 44, 0, &pReq));
    // A request as if module 2 had sent it; with bNeedAck false the answer is refused and the
    // written counter stays the same.
    pReq->bNeedAck = false;
    const uint64_t uiBefore = VurShmGetCounters().uiAckWritten;
    EXPECT_FALSE(MsgSendAck(pReq, IPCMSG_OK, 0, 0, 0, 0, 0, 0, nullptr)) << "the request asks for no answer";
    EXPECT_EQ(uiBefore, VurShmGetCounters().uiAckWritten);

    // Module 120 has no answer queue in this process.
    EXPECT_FALSE(VurShmWriteAckToMsgQ(MODULE_APPUI, 44, pReq));
    EXPECT_FALSE(VurShmWriteAckToMsgQ(MODULE_SC, 44, nullptr));
    // Module 2's answer queue takes the answer; a null answer is refused.
    EXPECT_TRUE(VurShmWriteAckToMsgQ(MODULE_SC, 44, pReq));
    VurShmFree(&pReq);

    // An answer to a module that is not connected fails at once.
    ASSERT_TRUE(CreateShmMsg(MODULE_SC, MODULE_CORE, MSG_SC_SYNCTIME, VUR_NET_FLAG_ENQ, 45, 0, &pReq));
    pReq->bNeedAck = true;
    EXPECT_FALSE(MsgSendAck(pReq, IPCMSG_EXECUTE_ERROR, 0, 0, 0, 0, 0, 0, nullptr));
    VurShmFree(&pReq);
}

TEST_F(ExchangeTest, LocalPayloadIsLimitedToWhatASlotHolds) {
    // Exactly VUR_SHM_MAX_LOCAL_PAYLOAD bytes, with a distinct first and last byte, so a copy cut
    // short or shifted by one shows.
    std::string strMax(VUR_SHM_MAX_LOCAL_PAYLOAD, 'x');
    strMax[0] = 'a';
    strMax.back() = 'z';
    ASSERT_TRUE(MsgSendOnlyEnq(MODULE_CORE, MSG_APPUI_MODE_SETTING, 1, 0, 0, 0, 0, 0,
                               static_cast<int>(strMax.size()), strMax.data()));
    ASSERT_TRUE(et::WaitSeen(MSG_APPUI_MODE_SETTING, MODULE_CORE));
    EXPECT_EQ(strMax, et::Seen().back().strPayload);

    // One byte over the limit is refused.
    const std::string strOver(VUR_SHM_MAX_LOCAL_PAYLOAD + 1, 'y');
    EXPECT_FALSE(MsgSendOnlyEnq(MODULE_CORE, MSG_APPUI_MODE_SETTING, 2, 0, 0, 0, 0, 0,
                                static_cast<int>(strOver.size()), strOver.data()));
    EXPECT_FALSE(MsgSendOnlyEnq(MODULE_CORE, MSG_APPUI_MODE_SETTING, 3, 0, 0, 0, 0, 0, 4, nullptr))
        << "a payload length without payload";
    EXPECT_FALSE(MsgSendOnlyEnq(MODULE_CORE, MSG_APPUI_MODE_SETTING, 3, 0, 0, 0, 0, 0, INT_MAX, strOver.data()))
        << "a length far beyond its buffer is refused before anything is copied";
    VurShmMsgStruct* pReq = nullptr;
    ASSERT_TRUE(CreateShmMsg(MODULE_SC, MODULE_CORE, MSG_SC_SYNCTIME, VUR_NET_FLAG_ENQ, 1, 0, &pReq));
    pReq->bNeedAck = true;
    // Answers keep the same length check as requests.
    EXPECT_FALSE(MsgSendAck(pReq, IPCMSG_OK, 0, 0, 0, 0, 0, INT_MAX, strOver.data()));
    VurShmFree(&pReq);
    VurShmMsgStruct* pAck = nullptr;
    EXPECT_FALSE(MsgSendEnq(MODULE_CORE, MSG_APPUI_MODE_SETTING, 4, 0, 0, 0, 0, 0,
                            static_cast<int>(strOver.size()), strOver.data(), &pAck));
    // Nothing of the refused ones reached the reader (a marker behind them shows it has looked).
    ASSERT_TRUE(MsgSendOnlyEnq(MODULE_CORE, MSG_OPER_BUZZER_TEST, 0, 0, 0, 0, 0, 0, 0, nullptr));
    ASSERT_TRUE(et::WaitSeen(MSG_OPER_BUZZER_TEST, MODULE_CORE));
    // Only the first, full-size request arrived; none of the refused sends left anything in the
    // queue.
    EXPECT_EQ(1u, et::CountSeen(MSG_APPUI_MODE_SETTING, MODULE_CORE));
}

TEST_F(ExchangeTest, SendingToAModuleWithoutConnectionFailsAtOnceAndTakesARouteEntry) {
    VurShmMsgStruct* pAck = nullptr;
    // Module coin has no connection here: both sends fail without waiting, and the lookup leaves a
    // route entry with port -1.
    EXPECT_FALSE(MsgSendEnq(MODULE_COIN, MSG_COIN_TEST, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    EXPECT_EQ(nullptr, pAck);
    EXPECT_FALSE(MsgSendOnlyEnq(MODULE_COIN, MSG_COIN_TEST, 0, 0, 0, 0, 0, 0, 0, nullptr));
    ST_ESP_EXCHANGE_ROUTE stRoute;
    ASSERT_TRUE(espGetRoute(MODULE_COIN, &stRoute));
    EXPECT_EQ(MODULE_COIN, stRoute.iAppId);
    EXPECT_EQ(-1, stRoute.iPortId);
    // Module ids that can never connect take no entry.
    EXPECT_FALSE(MsgSendOnlyEnq(0, MSG_COIN_TEST, 0, 0, 0, 0, 0, 0, 0, nullptr));
    EXPECT_FALSE(MsgSendOnlyEnq(256, MSG_COIN_TEST, 0, 0, 0, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(nullptr, espFindRoute(256));
}

TEST(ExchangeLife, StartsOnceClosesAndStartsAgain) {
    et::Reset();
    // A null callback makes the start fail; the local id stays -1.
    EXPECT_FALSE(VurShmInit(MODULE_CORE, nullptr, g_arrSleModuleId, 8));
    EXPECT_EQ(-1, VurShmLocalAppId());
    EXPECT_FALSE(MsgSendOnlyEnq(MODULE_CORE, MSG_CORE_STATUS_QUERY, 0, 0, 0, 0, 0, 0, 0, nullptr))
        << "nothing is sent before the exchange starts";

    ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
    EXPECT_EQ(1 + 8, MsgQueueCount()) << "the request queue and eight answer queues";
    // A second start while the exchange runs is refused.
    EXPECT_FALSE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
    // Sequence ids begin at 1 and rise by one on each call.
    EXPECT_EQ(1, GetIpcSeqIdAndInc());
    EXPECT_EQ(2, GetIpcSeqIdAndInc());
    VurShmClose();
    // Closing twice is harmless, and afterwards the local id is back to -1.
    VurShmClose();
    EXPECT_EQ(-1, VurShmLocalAppId());

    EXPECT_TRUE(VurShmInit(MODULE_CORE, et::Callback, nullptr, 0)) << "no list: the own answer queue only";
    EXPECT_EQ(2, MsgQueueCount());
    VurShmClose();

    // Started again with a list that lacks the own module: its answer queue is still there.
    const int aiModules[] = {MODULE_SC};
    ASSERT_TRUE(VurShmInit(MODULE_OPERATOR, et::Callback, aiModules, 1));
    EXPECT_EQ(1, GetIpcSeqIdAndInc()) << "sequence ids start again";
    VurShmMsgStruct* pAck = nullptr;
    // The send to the own module is answered, so its answer queue exists although aiModules names
    // only module 2.
    ASSERT_TRUE(MsgSendEnq(MODULE_OPERATOR, MSG_OPER_GET_SYSTEM_STATUS, 9, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    EXPECT_EQ(1009, pAck->stProcMsg.iParam1);
    VurShmFree(&pAck);
    VurShmClose();
    EXPECT_EQ(0u, et::CountSeen(ESP_CMD_CLOSE_MARKER, MODULE_OPERATOR)) << "the close marker never reaches the callback";
}

TEST(ExchangeMessage, CreateFillsTheHeaderAndPointsAtThePayload) {
    platform::testing::DrivenClock clock;
    VurShmMsgStruct* pMsg = nullptr;
    ASSERT_TRUE(CreateShmMsg(MODULE_CORE, MODULE_APPUI, MSG_APPUI_FUNC_SWITCH, VUR_NET_FLAG_ENQ, 12, 10, &pMsg));
    EXPECT_EQ(MODULE_CORE, pMsg->iAppId);
    EXPECT_EQ(MODULE_APPUI, pMsg->iDestAppId);
    EXPECT_EQ(12, pMsg->iSeqId);
    // iDataLen counts the 96-byte header plus the payload: 96 + 10 = 106.
    EXPECT_EQ(106, pMsg->iDataLen);
    // The message is stamped with the monotonic time in seconds at its creation.
    EXPECT_EQ(platform::MonotonicSeconds(), pMsg->iTimeOut);
    EXPECT_FALSE(pMsg->bNeedAck);
    EXPECT_EQ(10, pMsg->stProcMsg.iAppendArgLen);
    EXPECT_EQ(reinterpret_cast<char*>(pMsg + 1), pMsg->stProcMsg.pszParamData);
    // The payload is filled with zeros.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(0, pMsg->stProcMsg.pszParamData[i]);
    VurShmFree(&pMsg);

    // A negative payload length is taken as none: iDataLen 96, length 0 and a null payload
    // pointer.
    ASSERT_TRUE(CreateShmMsg(MODULE_CORE, MODULE_APPUI, MSG_APPUI_FUNC_SWITCH, VUR_NET_FLAG_ENQ, 12, -4, &pMsg));
    EXPECT_EQ(96, pMsg->iDataLen);
    EXPECT_EQ(0, pMsg->stProcMsg.iAppendArgLen);
    EXPECT_EQ(nullptr, pMsg->stProcMsg.pszParamData);
    VurShmFree(&pMsg);
    VurShmFree(&pMsg);  // a null message is fine
    VurShmFree(nullptr);
}

}  // namespace
