// The communication process's handler seen from outside: module 2, 49 and 153 are peers on the
// exchange socket; what module 1 answers, relays and posts to module 22 is observed.
#include "SleCommBiz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultTesting.h"
#include "InnerMsgCode.h"
#include "Platform.h"
#include "RunControl.h"
#include "SleBizTesting.h"
#include "StatusData.h"

namespace {

// Each test starts from an interrupted link with start-up not done, the three status values at 0
// and no recorded platform commands. The maintenance peer answers 0 to the connect-state and
// run-end notices, so those relays do not wait out their timeout.
struct CommBizTest : SleBizRig {
    void SetUp() override {
        SleBizRig::SetUp();
        g_SlePublicStatus.ConnectState = CONNECT_STATE_COMM_INTERRUPT;
        g_stAgStatus.stModule.bCommInitDone = false;
        for (int id : {CONNECT_STATE, RUN_STATE, SERVICE_STATE}) g_cStatusData.SetStValue(id, 0);
        platform::ClearRecorded();
        m_Oper->SetAnswer(MSG_OPER_CONNECT_STATE, 0);
        m_Oper->SetAnswer(MSG_OPER_RUN_END_FINISH, 0);
    }
};

// ---- link state -------------------------------------------------------------------------------------

TEST_F(CommBizTest, LinkStateSequences) {
    // One report of the link state and what it must cause; counts and lists cover only the
    // requests made during this step.
    struct Step {
        int iReported;
        int iPartNotices;            // MSG_CORE_DEV_PART_UPDATE_OVER_NOTIFY to module 2
        std::vector<int> vecToOper;  // iParam0 of MSG_OPER_CONNECT_STATE to module 49
        std::vector<SleBizPost> vecPosts;
        int iKept;    // g_SlePublicStatus.ConnectState afterwards
        int iStatus;  // status CONNECT_STATE afterwards
    };
    // A sequence of reports from a given kept state and RUN_STATE, with RUN_STATE checked after
    // the last step.
    struct Case {
        const char* pszName;
        int iKeptBefore;
        int iRunStateBefore;
        std::vector<Step> vecSteps;
        int iRunStateAfter;
    };
    // The internal messages expected: a mode calculation with no parameters, and a run start as
    // MSG_RUN_CONTROL with RUN_START.
    const SleBizPost kModeCalc{MSG_MODE_PROCESS, {}, ""};
    const SleBizPost kRunStart{MSG_RUN_CONTROL, {RUN_START, 0, 0, 0, 0, 0}, ""};
    // In the second case, kept 1 and a report of 2 give kept 0. That is a change, so the
    // maintenance peer gets 2 as reported and no part notice is sent; the second 2 finds kept 0
    // and sends nothing.
    const Case cases[] = {
        {"up, up, down",
         CONNECT_STATE_COMM_INTERRUPT,
         0,
         {{1, 1, {1}, {kModeCalc}, 1, 1}, {1, 1, {}, {}, 1, 1}, {0, 0, {0}, {}, 0, 0}},
         0},
        {"recovering while up, then again",
         CONNECT_STATE_COMM_NORMAL,
         0,
         {{2, 0, {2}, {}, 0, 0}, {2, 0, {}, {}, 0, 0}},
         0},
        {"down while a run start waits", CONNECT_STATE_COMM_INTERRUPT, 1, {{0, 0, {}, {kRunStart}, 0, 0}}, 0},
        {"down while up and a run start waits",
         CONNECT_STATE_COMM_NORMAL,
         1,
         {{0, 0, {0}, {kRunStart}, 0, 0}},
         0},
        {"up leaves a waiting run start alone",
         CONNECT_STATE_COMM_INTERRUPT,
         1,
         {{1, 1, {1}, {kModeCalc}, 1, 1}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Cases share one fixture, so each sets the kept state and RUN_STATE it starts from.
        g_SlePublicStatus.ConnectState = c.iKeptBefore;
        g_cStatusData.SetStValue(RUN_STATE, static_cast<short>(c.iRunStateBefore));
        for (size_t i = 0; i < c.vecSteps.size(); ++i) {
            const Step& s = c.vecSteps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " reports " + std::to_string(s.iReported));
            // Counts are taken before the report so only this step's requests are compared.
            const size_t uiPartBefore = RequestsTo(*m_Sc, MSG_CORE_DEV_PART_UPDATE_OVER_NOTIFY).size();
            const size_t uiOperBefore = RequestsTo(*m_Oper, MSG_OPER_CONNECT_STATE).size();

            CPeerFrame ack = Ask(*m_Sc, MSG_CORE_CONNECT_STATE, {s.iReported});
            // The answer is all zeros whatever is reported, because ConnectState answers 0 before
            // its work.
            EXPECT_EQ(ack.aiParam, (SleBizParams{0, 0, 0, 0, 0, 0}));
            // The answer precedes the notices and posts, so the checks below come after Sync.
            Sync(*m_Sc);

            const auto part = RequestsTo(*m_Sc, MSG_CORE_DEV_PART_UPDATE_OVER_NOTIFY);
            EXPECT_EQ(part.size() - uiPartBefore, static_cast<size_t>(s.iPartNotices));
            // The part notice never asks for an answer, unlike the maintenance notice checked
            // below.
            for (size_t k = uiPartBefore; k < part.size(); ++k) EXPECT_FALSE(part[k].bNeedAck);
            const auto oper = RequestsTo(*m_Oper, MSG_OPER_CONNECT_STATE);
            std::vector<int> vecToOper;
            for (size_t k = uiOperBefore; k < oper.size(); ++k) {
                vecToOper.push_back(oper[k].aiParam[0]);
                EXPECT_TRUE(oper[k].bNeedAck);
            }
            EXPECT_EQ(vecToOper, s.vecToOper);
            EXPECT_EQ(Posted(), s.vecPosts);
            EXPECT_EQ(g_SlePublicStatus.ConnectState, s.iKept);
            EXPECT_EQ(g_cStatusData.GetStValue(CONNECT_STATE), s.iStatus);
        }
        // Only a reported 0 clears a waiting run start; the last case keeps RUN_STATE 1 after a
        // report of 1.
        EXPECT_EQ(g_cStatusData.GetStValue(RUN_STATE), c.iRunStateAfter);
    }
}

TEST_F(CommBizTest, InitialisationDoneResetsTheLink) {
    // Starts from a normal link to show that start-up done resets both the kept and the published
    // state.
    g_SlePublicStatus.ConnectState = CONNECT_STATE_COMM_NORMAL;
    g_cStatusData.SetStValue(CONNECT_STATE, 1);
    CPeerFrame ack = Ask(*m_Sc, MSG_MODULE_INITIALIZE_DONE);
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    EXPECT_TRUE(g_stAgStatus.stModule.bCommInitDone);
    EXPECT_EQ(g_SlePublicStatus.ConnectState, CONNECT_STATE_COMM_INTERRUPT);
    EXPECT_EQ(g_cStatusData.GetStValue(CONNECT_STATE), 0);
    // From the reset state, the next report of a normal link is a change the maintenance side hears of.
    Ask(*m_Sc, MSG_CORE_CONNECT_STATE, {1});
    EXPECT_TRUE(WaitRequest(*m_Oper, MSG_OPER_CONNECT_STATE));
}

TEST_F(CommBizTest, LinkStateNoticeWithoutAnswerHoldsTheReaderUntilItsWaitEnds) {
    // The maintenance peer stays silent, so the notice sent on the change to normal waits the full
    // 60 s on the reader.
    m_Oper->SetSilent(MSG_OPER_CONNECT_STATE);
    CPeerFrame ack = Ask(*m_Sc, MSG_CORE_CONNECT_STATE, {1});  // answered before the work
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    ASSERT_TRUE(WaitRequest(*m_Oper, MSG_OPER_CONNECT_STATE));
    // Only 30 s of the 60 s wait has passed: a request sent now stays unanswered behind the relay.
    m_Clock.AdvanceInSteps(30000, 1000);
    const int iSeq = Send(*m_Sc, MSG_CORE_CERTIFICATE);
    EXPECT_FALSE(WaitAnswer(*m_Sc, iSeq, &ack, 200));  // waits behind the relay
    // Another 31 s passes the 60 s wait; the queued request is then handled and answered.
    m_Clock.AdvanceInSteps(31000, 1000);
    ASSERT_TRUE(WaitAnswer(*m_Sc, iSeq, &ack));
    // The kept state and the mode calculation do not depend on the maintenance answer.
    EXPECT_EQ(g_SlePublicStatus.ConnectState, CONNECT_STATE_COMM_NORMAL);
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
}

// ---- relays -----------------------------------------------------------------------------------------

TEST_F(CommBizTest, RelaysMapTheOtherProcessAnswerBack) {
    // How the relay target answers: 0, -2, or not at all.
    enum Rule { ANSWER_0, ANSWER_MINUS_2, SILENT };
    struct Case {
        const char* pszName;
        int iCmd;
        int iParam0;
        int iTarget;  // module the request is relayed to
        int iRelayedCmd;
        Rule emRule;
        int iExpected;
    };
    const Case cases[] = {
        {"sync para, boot ok", MSG_SC_SYNCPARA, 0, MODULE_BOOT, MSG_BOOT_UPDATE, ANSWER_0, 0},
        {"sync para, boot fails", MSG_SC_SYNCPARA, 0, MODULE_BOOT, MSG_BOOT_UPDATE, ANSWER_MINUS_2, -2},
        {"sync para, boot silent", MSG_SC_SYNCPARA, 0, MODULE_BOOT, MSG_BOOT_UPDATE, SILENT, -2},
        {"rollback, boot ok", MSG_CORE_VERSION_REVERSE, 0, MODULE_BOOT, MSG_BOOT_VERSION_REVERSE, ANSWER_0,
         0},
        {"rollback, boot fails", MSG_CORE_VERSION_REVERSE, 0, MODULE_BOOT, MSG_BOOT_VERSION_REVERSE,
         ANSWER_MINUS_2, -2},
        {"rollback, boot silent", MSG_CORE_VERSION_REVERSE, 0, MODULE_BOOT, MSG_BOOT_VERSION_REVERSE, SILENT,
         -2},
        {"forced logout ok", MSG_CORE_FORCE_EXIT_LOGIN, 7, MODULE_OPERATOR, MSG_CORE_FORCE_EXIT_LOGIN,
         ANSWER_0, 0},
        {"forced logout refused", MSG_CORE_FORCE_EXIT_LOGIN, 7, MODULE_OPERATOR, MSG_CORE_FORCE_EXIT_LOGIN,
         ANSWER_MINUS_2, -2},
        {"forced logout silent", MSG_CORE_FORCE_EXIT_LOGIN, 7, MODULE_OPERATOR, MSG_CORE_FORCE_EXIT_LOGIN,
         SILENT, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Boot relays go to the boot peer, forced logout to the maintenance peer.
        CPeer& target = c.iTarget == MODULE_BOOT ? *m_Boot : *m_Oper;
        if (c.emRule == SILENT)
            target.SetSilent(c.iRelayedCmd);
        else
            target.SetAnswer(c.iRelayedCmd, c.emRule == ANSWER_0 ? 0 : -2);
        // Counted first so the wait below finds this case's relay, not an earlier one.
        const size_t uiBefore = RequestsTo(target, c.iRelayedCmd).size();

        const int iSeq = Send(*m_Sc, c.iCmd, {c.iParam0});
        ASSERT_TRUE(WaitRequest(target, c.iRelayedCmd, uiBefore + 1));
        const CPeerFrame relayed = RequestsTo(target, c.iRelayedCmd).back();
        EXPECT_TRUE(relayed.bNeedAck);
        // Boot relays carry all zeros; forced logout passes its iParam0, 7 here, and nothing else.
        EXPECT_EQ(relayed.aiParam, (SleBizParams{c.iParam0, 0, 0, 0, 0, 0}));
        CPeerFrame ack;
        if (c.emRule == SILENT) {
            // Nothing comes back until the wait of 60 s has passed on the clock.
            EXPECT_FALSE(WaitAnswer(*m_Sc, iSeq, &ack, 200));
            // Moves the clock past the relay's wait so the handler maps the silence to -2.
            PassAnswerWait();
        }
        ASSERT_TRUE(WaitAnswer(*m_Sc, iSeq, &ack));
        EXPECT_EQ(ack.aiParam, (SleBizParams{c.iExpected, 0, 0, 0, 0, 0}));
        // The answer echoes the request's command code.
        EXPECT_EQ(ack.iCmd, c.iCmd);
    }
    // No relay posts anything to the internal queue.
    EXPECT_TRUE(Posted().empty());
}

TEST_F(CommBizTest, FailedSynchronisationIsNotToldToTheBootProcess) {
    m_Boot->SetAnswer(MSG_BOOT_UPDATE, 0);
    // iParam0 1 reports a failed synchronisation, which is answered 0 anyway.
    CPeerFrame ack = Ask(*m_Sc, MSG_SC_SYNCPARA, {1});
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    Sync(*m_Sc);
    EXPECT_TRUE(RequestsTo(*m_Boot, MSG_BOOT_UPDATE).empty());
}

TEST_F(CommBizTest, RunEndIsAnsweredBeforeTheMaintenanceProcessIsTold) {
    m_Oper->SetSilent(MSG_OPER_RUN_END_FINISH);
    CPeerFrame ack = Ask(*m_Sc, MSG_SC_RUN_END_DONE);  // no clock moved: the answer comes first
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    ASSERT_TRUE(WaitRequest(*m_Oper, MSG_OPER_RUN_END_FINISH));
    const CPeerFrame notice = RequestsTo(*m_Oper, MSG_OPER_RUN_END_FINISH).back();
    EXPECT_TRUE(notice.bNeedAck);
    EXPECT_EQ(notice.aiParam, (SleBizParams{}));
    // Ends the maintenance wait so the reader is free again before the test ends.
    PassAnswerWait();
    Sync(*m_Sc);
}

// ---- commands answered here -------------------------------------------------------------------------

TEST_F(CommBizTest, CommandsAnswersAndPosts) {
    struct Case {
        const char* pszName;
        int iCmd;
        SleBizParams aiParam;
        std::string strPayload;
        SleBizParams aiAnswer;
        std::vector<SleBizPost> vecPosts;
    };
    // A payload of 304 bytes that the posts must match byte for byte, so it has to travel by its
    // length.
    const std::string strMode = std::string("\x01\x02\x00\x7f", 4) + std::string(300, 'm');
    // The 24-hours-on case {1, 2, 3, 4, 5, 6} answers {0, 3841, 1} and posts all six parameters.
    // Clock sync posts only 2, and run control posts only RESTART and 5. For run mode, 65535
    // passes the range check, while 65536 and -1 fail with -1.
    const Case cases[] = {
        {"param update end", MSG_MODULE_PARAM_UPDATE_END, {}, "", {0}, {}},
        {"software update notice", MSG_IPC_SOFTWARE_UPDATE_NOTIFY, {}, "", {0}, {}},
        {"certificate", MSG_CORE_CERTIFICATE, {3}, "", {0}, {}},
        {"heater set", MSG_CORE_HEATER_SET, {1}, "", {0}, {}},
        {"24 hours on",
         MSG_SC_24_HOURS_RUNING_STATUS,
         {1, 2, 3, 4, 5, 6},
         "",
         {0, 3841, 1},
         {{HOURS_24_SETUP, {1, 2, 3, 4, 5, 6}, ""}}},
        {"24 hours off", MSG_SC_24_HOURS_RUNING_STATUS, {0}, "", {0, 3841, 0}, {{HOURS_24_SETUP, {0}, ""}}},
        {"24 hours bad value", MSG_SC_24_HOURS_RUNING_STATUS, {2}, "", {-1}, {}},
        {"run mode",
         MSG_CORE_RUN_MODE_CTRL_CMD,
         {65535, 9, 8, 7, 6, 5},
         strMode,
         {0},
         {{RUN_MODE_CMD, {65535, 9, 8, 7, 6, 5}, strMode}}},
        {"run mode without payload", MSG_CORE_RUN_MODE_CTRL_CMD, {0}, "", {0}, {{RUN_MODE_CMD, {0}, ""}}},
        {"run mode too big", MSG_CORE_RUN_MODE_CTRL_CMD, {65536}, "", {-1}, {}},
        {"run mode negative", MSG_CORE_RUN_MODE_CTRL_CMD, {-1}, "", {-1}, {}},
        {"run mode notice",
         MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD,
         {12, 1},
         strMode,
         {0},
         {{MSG_RUN_MODE_NOTIFY, {12, 1}, strMode}}},
        {"run mode notice bad value", MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD, {70000}, strMode, {-1}, {}},
        {"clock sync", MSG_CORE_SYNCTIME, {2, 9, 9, 9, 9, 9}, "", {0}, {{MSG_SYNCTIME, {2}, ""}}},
        {"run control",
         MSG_CORE_RUN_CONTROL,
         {RESTART, 5, 7, 7, 7, 7},
         "",
         {0},
         {{MSG_RUN_CONTROL, {RESTART, 5}, ""}}},
        {"unknown command", 0x7777, {1}, "", {-1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerFrame ack = Ask(*m_Sc, c.iCmd, c.aiParam, c.strPayload);
        EXPECT_EQ(ack.iCmd, c.iCmd);
        EXPECT_EQ(ack.aiParam, c.aiAnswer);
        // Answers never carry a payload, even when the request did.
        EXPECT_EQ(ack.iAppendArgLen, 0);
        EXPECT_EQ(Posted(), c.vecPosts);
    }
    // Run control is the ticket business thread's to carry out: nothing ran on this machine.
    EXPECT_TRUE(platform::RecordedCommands().empty());
    // The unknown command is logged with its code, its six parameters and its payload length.
    EXPECT_NE(
        Log().find("接收到消息：ID=[0x7777]，参数0=[0x0001]，参数1=[0x0000]，参数2=[0x0000]，参数3=[0x0000]，"
                   "参数4=[0x0000]，参数5=[0x0000]，附加数据段长度=[0]"),
        std::string::npos);
    // The rejected 24-hour value is logged.
    EXPECT_NE(Log().find("参数错误 iParam0=[2]"), std::string::npos);
}

TEST_F(CommBizTest, ServiceStateIsSetOnlyForKnownStates) {
    struct Case {
        int iState;
        int iAnswer;
        int iStatusAfter;
    };
    // The cases run in order: after 7 is accepted, the rejected 8 and -1 leave 7 in place.
    const Case cases[] = {{5, 0, 5}, {0, 0, 0}, {7, 0, 7}, {8, -1, 7}, {-1, -1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iState);
        EXPECT_EQ(Ask(*m_Sc, MSG_SC_SERVICE_STATUS, {c.iState}).aiParam[0], c.iAnswer);
        EXPECT_EQ(g_cStatusData.GetStValue(SERVICE_STATE), c.iStatusAfter);
    }
}

TEST_F(CommBizTest, QueriesAreNeverAnswered) {
    const int iRun = Send(*m_Sc, MSG_CORE_SEARCH_RUN_STATUS, {1});
    const int iHeater = Send(*m_Sc, MSG_CORE_SEARCH_HEATER_STATUS, {1});
    // Both queries are handled by the time Sync returns, so the missing answers below are not just
    // late.
    Sync(*m_Sc);
    EXPECT_FALSE(Answered(*m_Sc, iRun));
    EXPECT_FALSE(Answered(*m_Sc, iHeater));
    EXPECT_TRUE(Posted().empty());
}

TEST_F(CommBizTest, RequestsWithoutNeedOfAnswerGetNone) {
    // The last argument false sends the request without asking for an answer; the post still
    // happens.
    const int iSeq = Send(*m_Sc, MSG_CORE_RUN_CONTROL, {RUN_END}, "", false);
    Sync(*m_Sc);
    EXPECT_FALSE(Answered(*m_Sc, iSeq));
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{MSG_RUN_CONTROL, {RUN_END}, ""}}));
}

// ---- commands whose internal message cannot be queued -----------------------------------------------

TEST_F(CommBizTest, CommandsTheTicketBusinessCannotTakeAreAnsweredExecuteError) {
    struct Case {
        const char* pszName;
        int iCmd;
        SleBizParams aiParam;
        int iPayload;
        bool bUnbound;  // every post fails; otherwise only the payload is too big for the queue
    };
    const Case cases[] = {
        {"run mode, payload over the queue's limit",
         MSG_CORE_RUN_MODE_CTRL_CMD,
         {1},
         INNER_COMM_PAYLOAD_MAX + 1,
         false},
        {"run mode notice, payload over the queue's limit",
         MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD,
         {1},
         INNER_COMM_PAYLOAD_MAX + 1,
         false},
        {"run mode, queue down", MSG_CORE_RUN_MODE_CTRL_CMD, {1}, 4, true},
        {"run mode notice, queue down", MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD, {1}, 0, true},
        {"clock sync, queue down", MSG_CORE_SYNCTIME, {1}, 0, true},
        {"24 hours, queue down", MSG_SC_24_HOURS_RUNING_STATUS, {1}, 0, true},
        {"run control, queue down", MSG_CORE_RUN_CONTROL, {RUN_START}, 0, true},
    };
    // Pre-incremented, so the first case uses sequence 101.
    int iSeq = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Unbinding makes every post fail; with the queue bound, only the oversized payload fails.
        if (c.bUnbound) UnbindBizQueue();
        // Direct call: a payload this long does not fit a socket frame, only a message inside the process.
        EXPECT_EQ(g_cSleCommBiz.ExecuteCMD(Request(MODULE_SC, c.iCmd, c.aiParam, c.iPayload, ++iSeq)), 1);
        CPeerFrame ack;
        ASSERT_TRUE(WaitAnswer(*m_Sc, iSeq, &ack));
        // Whatever made the post fail, the answer is -2 and nothing is posted.
        EXPECT_EQ(ack.aiParam, (SleBizParams{IPCMSG_EXECUTE_ERROR, 0, 0, 0, 0, 0}));
        // Rebound in every case, so the next case starts from a working queue.
        BindBizQueue();
        EXPECT_TRUE(Posted().empty());
    }
}

// ---- malformed requests -----------------------------------------------------------------------------

TEST_F(CommBizTest, MalformedRequestsAreFreedWithoutAnswer) {
    // A payload length without payload, and one longer than the message carries.
    VurShmMsgStruct* pMissing = Request(MODULE_SC, MSG_CORE_RUN_MODE_CTRL_CMD, {1}, 0, 201);
    // Claims 64 bytes on a request that carries none.
    pMissing->stProcMsg.iAppendArgLen = 64;
    VurShmMsgStruct* pShort = Request(MODULE_SC, MSG_CORE_RUN_MODE_NOTIFY_CTRL_CMD, {1}, 8, 202);
    // Claims 4000 bytes where the message carries 8.
    pShort->stProcMsg.iAppendArgLen = 4000;
    EXPECT_EQ(g_cSleCommBiz.ExecuteCMD(pMissing), 0);
    EXPECT_EQ(g_cSleCommBiz.ExecuteCMD(pShort), 0);
    // A null request is also dropped with 0.
    EXPECT_EQ(g_cSleCommBiz.ExecuteCMD(nullptr), 0);
    // A negative length is no payload at all: an ordinary request.
    VurShmMsgStruct* pNegative = Request(MODULE_SC, MSG_CORE_RUN_MODE_CTRL_CMD, {1}, 0, 203);
    pNegative->stProcMsg.iAppendArgLen = -3;
    // Handled as a request with no payload: answered 0 and posted with an empty payload.
    EXPECT_EQ(g_cSleCommBiz.ExecuteCMD(pNegative), 1);

    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Sc, 203, &ack));
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    Sync(*m_Sc);
    // The dropped requests never get an answer.
    EXPECT_FALSE(Answered(*m_Sc, 201));
    EXPECT_FALSE(Answered(*m_Sc, 202));
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{RUN_MODE_CMD, {1}, ""}}));
    EXPECT_TRUE(gate::testing::Faults(g_cPubSleDb).empty());
    // The drop text given to DropMalformed reaches the log.
    EXPECT_NE(Log().find("处理通信单元业务失败"), std::string::npos);
}

}  // namespace
