// The boot process's handler seen from outside: module 153, 2 and 49 are peers on the exchange
// socket; what module 1 answers, relays and posts to module 22 is observed.
#include "SleBootBiz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "FaultTesting.h"
#include "InnerMsgCode.h"
#include "MaintenceTpuTest.h"
#include "Platform.h"
#include "RecordingTpuUnit.h"
#include "RunControl.h"
#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"

namespace {

// The system is marked as started, so restart requests are accepted unless a case says otherwise.
// Recorded platform commands are cleared, and both readers start out uninitialised.
struct BootBizTest : SleBizRig {
    void SetUp() override {
        SleBizRig::SetUp();
        g_stAgStatus.stModule.bSleSystemInitDone = true;
        platform::ClearRecorded();
        // Only a test that installs reader units and sets a reader ready makes the movement notice
        // reach it.
        for (CTpuApp* p : {static_cast<CTpuApp*>(&g_EntryTpuApp), static_cast<CTpuApp*>(&g_ExitTpuApp)})
            p->SetInitSucess(false);
        // The gate sub-type set by one test must not leak into the next, so the device-specific
        // parameters are cleared both before and after.
        g_SpecParam.Clear();
    }
    void TearDown() override {
        SleBizRig::TearDown();
        g_SpecParam.Clear();
    }
};

// ---- module close -----------------------------------------------------------------------------------

TEST_F(BootBizTest, ModuleCloseIsAnsweredThenRelayedToMaintenanceThenCommunication) {
    // Both relays get an immediate answer of code 0, so neither blocks on the 60 s wait.
    m_Oper->SetAnswer(MSG_MODULE_CLOSE, 0);
    m_Sc->SetAnswer(MSG_MODULE_CLOSE, 0);
    CPeerFrame ack = Ask(*m_Boot, MSG_MODULE_CLOSE);
    // The answer code and all other parameters are zero; the relays' answers do not change it.
    EXPECT_EQ(ack.aiParam, (SleBizParams{}));
    ASSERT_TRUE(WaitRequest(*m_Oper, MSG_MODULE_CLOSE));
    ASSERT_TRUE(WaitRequest(*m_Sc, MSG_MODULE_CLOSE));
    // Each relay asks for an answer and carries only zero parameters.
    for (CPeer* p : {m_Oper.get(), m_Sc.get()}) {
        const CPeerFrame f = RequestsTo(*p, MSG_MODULE_CLOSE).back();
        EXPECT_TRUE(f.bNeedAck);
        EXPECT_EQ(f.aiParam, (SleBizParams{}));
    }
    // The process keeps serving.
    Sync(*m_Boot);
    // A close is neither posted to the ticket business thread nor turned into a platform command.
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(platform::RecordedCommands().empty());
}

TEST_F(BootBizTest, ModuleCloseWaitsForEachRelayInTurn) {
    // Both peers stay silent, so each relay lasts until the driven clock passes its answer wait.
    m_Oper->SetSilent(MSG_MODULE_CLOSE);
    m_Sc->SetSilent(MSG_MODULE_CLOSE);
    CPeerFrame ack = Ask(*m_Boot, MSG_MODULE_CLOSE);  // answered before any relay, clock unmoved
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    ASSERT_TRUE(WaitRequest(*m_Oper, MSG_MODULE_CLOSE));
    // The communication process is still untouched while the maintenance relay waits, which shows
    // that the relays run one after the other.
    EXPECT_TRUE(RequestsTo(*m_Sc, MSG_MODULE_CLOSE).empty());
    // Ends the maintenance relay's wait; only after that does the communication process receive
    // its close.
    PassAnswerWait();
    ASSERT_TRUE(WaitRequest(*m_Sc, MSG_MODULE_CLOSE));
    PassAnswerWait();
    // Ends the second wait and confirms the exchange serves requests again. The log then holds the
    // failure line of a relay that got no answer.
    Sync(*m_Boot);
    EXPECT_NE(Log().find("关闭失败"), std::string::npos);
}

// ---- restart, parameter update ----------------------------------------------------------------------

TEST_F(BootBizTest, RestartRequestIsPostedOnlyAfterStartUp) {
    struct Case {
        const char* pszName;
        bool bInitDone;
        bool bQueueDown;
        int iAnswer;
        std::vector<SleBizPost> vecPosts;
    };
    // Each case gives the answer expected and the posts expected. Only a started process with a
    // working queue posts anything.
    const Case cases[] = {
        {"started", true, false, 0, {{MSG_RUN_CONTROL, {RESTART_AFC_SOFT}, ""}}},
        {"still starting", false, false, IPCMSG_BUSY_ERROR, {}},
        {"queue refuses", true, true, IPCMSG_EXECUTE_ERROR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_stAgStatus.stModule.bSleSystemInitDone = c.bInitDone;
        // Every post fails until the queue is bound again just after the request.
        if (c.bQueueDown) UnbindBizQueue();
        // The parameters {9, 9} do not reach the post, whose iParam0 is RESTART_AFC_SOFT.
        CPeerFrame ack = Ask(*m_Boot, MSG_IPC_UPDATE_PARAM_NEED_RESTART_REQUEST, {9, 9});
        // Rebound before the checks, so Posted() and the next case read a working queue.
        BindBizQueue();
        EXPECT_EQ(ack.aiParam, (SleBizParams{c.iAnswer, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Posted(), c.vecPosts);
    }
    // The line logged for the case that was still starting.
    EXPECT_NE(Log().find("bSleSystemInitDone == false , don't process Run Control Cmd"), std::string::npos);
    // The restart is the ticket business thread's to run; nothing was executed here.
    EXPECT_TRUE(platform::RecordedCommands().empty());
}

TEST_F(BootBizTest, ParameterUpdateWithPayloadIsPassedOn) {
    // Any bytes will do; the post must carry them unchanged.
    const std::string strPayload = "PRM.0401.000000000012";
    CPeerFrame ack = Ask(*m_Boot, MSG_CORE_PARAM_UPDATE, {1, 2}, strPayload);
    EXPECT_EQ(ack.aiParam, (SleBizParams{}));
    // The request's parameters {1, 2} are not forwarded: the post has zero parameters and only the
    // payload.
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{MSG_PARAM_UPDATE, {}, strPayload}}));
    // The communication process is told only about empty updates.
    EXPECT_TRUE(RequestsTo(*m_Sc, MSG_SC_UPDATEPARA_RESULT_NOTIFY).empty());
}

TEST_F(BootBizTest, ParameterUpdateWithoutPayloadTellsTheCommunicationProcessAndFails) {
    // The peer keeps every frame it received, so each pass counts the notices that came before it.
    for (bool bScAnswers : {true, false}) {
        SCOPED_TRACE(bScAnswers ? "communication answers" : "communication silent");
        if (bScAnswers)
            m_Sc->SetAnswer(MSG_SC_UPDATEPARA_RESULT_NOTIFY, 0);
        else
            m_Sc->SetSilent(MSG_SC_UPDATEPARA_RESULT_NOTIFY);
        const size_t uiBefore = RequestsTo(*m_Sc, MSG_SC_UPDATEPARA_RESULT_NOTIFY).size();
        const int iSeq = Send(*m_Boot, MSG_CORE_PARAM_UPDATE);
        ASSERT_TRUE(WaitRequest(*m_Sc, MSG_SC_UPDATEPARA_RESULT_NOTIFY, uiBefore + 1));
        EXPECT_TRUE(RequestsTo(*m_Sc, MSG_SC_UPDATEPARA_RESULT_NOTIFY).back().bNeedAck);
        // A silent communication process holds the boot process's answer until the answer wait
        // passes on the driven clock.
        if (!bScAnswers) PassAnswerWait();
        CPeerFrame ack;
        ASSERT_TRUE(WaitAnswer(*m_Boot, iSeq, &ack));
        // Failure either way: the notice's outcome never changes the code.
        EXPECT_EQ(ack.aiParam, (SleBizParams{IPCMSG_EXECUTE_ERROR, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(Posted().empty());
    }
    EXPECT_NE(Log().find("[参数升级]消息附加数据为零"), std::string::npos);
}

TEST_F(BootBizTest, ParameterUpdateTheQueueCannotTakeIsAnsweredExecuteError) {
    // Longer than an internal message holds; only a message inside the process can carry it.
    EXPECT_EQ(g_cSleBootBiz.ExecuteCMD(
                  Request(MODULE_BOOT, MSG_CORE_PARAM_UPDATE, {}, INNER_COMM_PAYLOAD_MAX + 1, 77)),
              1);
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Boot, 77, &ack));
    EXPECT_EQ(ack.aiParam[0], IPCMSG_EXECUTE_ERROR);
    EXPECT_TRUE(Posted().empty());
    // The longest payload the queue takes goes through whole.
    EXPECT_EQ(
        g_cSleBootBiz.ExecuteCMD(Request(MODULE_BOOT, MSG_CORE_PARAM_UPDATE, {}, INNER_COMM_PAYLOAD_MAX, 78)),
        1);
    ASSERT_TRUE(WaitAnswer(*m_Boot, 78, &ack));
    EXPECT_EQ(ack.aiParam[0], IPCMSG_OK);
    const auto posts = Posted();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].strPayload.size(), static_cast<size_t>(INNER_COMM_PAYLOAD_MAX));
}

// ---- notices that are never answered ----------------------------------------------------------------

TEST_F(BootBizTest, ParameterMovementStopsTheInitialisedReaders) {
    CRecordingTpuUnit entryUnit, exitUnit;
    // Recording units stand in for both readers and list the calls each receives.
    CTpuUnitInstall installEntry(g_EntryTpuApp, &entryUnit), installExit(g_ExitTpuApp, &exitUnit);
    // A gate with both readers (sub-type 3); without a reader start-up object Init goes no further.
    g_ExitTpuApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0);
    // Unbinds the share queue when the test leaves by any path, including a failed ASSERT.
    struct ShareQueueUnbind {
        ~ShareQueueUnbind() { g_InnerShareComm = CInnerComm(); }
    } unbind;
    CInnerComm shareReader;
    const int iShareKey = shareReader.GetKey(INNER_COMM_MARKER_SHARE);
    ASSERT_EQ(shareReader.Init(iShareKey, SLE_INNER_MODULE_ID_TICKETSHARE), 0);
    // The share queue is bound to a reader of this test, so anything the movement notice posted to
    // a share thread would be caught.
    ASSERT_EQ(g_InnerShareComm.Init(iShareKey, 0), 0);

    struct Case {
        bool bEntryInit;
        bool bExitInit;
    };
    // Polling stopped by the handler itself, then the reader's operation aborted.
    const std::vector<std::string> kStopped = {"AbortTpu", "AbortTpu_ForAg"};
    const std::vector<std::string> kUntouched;
    // Every combination of ready readers, from neither to both.
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string("entry ") + (c.bEntryInit ? "ready" : "not ready") + ", exit " +
                     (c.bExitInit ? "ready" : "not ready"));
        g_EntryTpuApp.SetInitSucess(c.bEntryInit);
        g_ExitTpuApp.SetInitSucess(c.bExitInit);
        entryUnit.ClearCalls();
        exitUnit.ClearCalls();
        const int iSeq = Send(*m_Boot, MSG_IPC_BOOT_PARAM_MOVEMENT_BEGIN);
        Sync(*m_Boot);
        // Sync guarantees the notice was handled, so the missing answer is not just a slow one.
        EXPECT_FALSE(Answered(*m_Boot, iSeq));
        // A ready reader sees exactly the two stop calls, in order; a reader that is not ready
        // sees none.
        EXPECT_EQ(entryUnit.Calls(), c.bEntryInit ? kStopped : kUntouched);
        EXPECT_EQ(exitUnit.Calls(), c.bExitInit ? kStopped : kUntouched);
        ST_INNER_COMM_MSG m;
        EXPECT_LE(shareReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &m, 0), 0)
            << "nothing left to a share thread";
        EXPECT_TRUE(Posted().empty());
    }
}

TEST_F(BootBizTest, MovementFinishAndReloadAreNotAnswered) {
    // The {4} parameter does not reach the post, which has zero parameters.
    const int iFinish = Send(*m_Boot, MSG_IPC_BOOT_PARAM_MOVEMENT_FINISH, {4});
    const int iReload = Send(*m_Boot, MSG_IPC_UPDATE_PARAM_NEED_RELOAD_PARAM);
    Sync(*m_Boot);
    EXPECT_FALSE(Answered(*m_Boot, iFinish));
    EXPECT_FALSE(Answered(*m_Boot, iReload));
    // One finish post and nothing from the reload.
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{MSG_PARAM_MOVEMENT_FINISH, {}, ""}}));
}

// ---- reader tests -----------------------------------------------------------------------------------

TEST_F(BootBizTest, ReaderTestsRunOnlyOnAReaderTheGateHas) {
    // Each side has a recording reader unit; the reader software and parameter 0003 are installed.
    CRecordingTpuUnit entryUnit, exitUnit;
    CTpuUnitInstall installEntry(g_EntryTpuApp, &entryUnit), installExit(g_ExitTpuApp, &exitUnit);
    char szErr[256] = {0};
    ASSERT_EQ(g_cPubSleDb.Execute("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename) values "
                                  "('0016', '/data/app', 'TPU.APP'), ('0003', '/data/param', 'PRM.0003');"
                                  "insert into PARAM_EFFECTIVE_TYPE values ('0003', 1);",
                                  szErr),
              0)
        << szErr;
    struct Case {
        const char* pszSubType;  // device-specific parameter 30; null: not configured
        int iCmd;
        int iTest;
        CRecordingTpuUnit* pReader;  // reader the test runs on; null: the gate has no such reader
        const char* pszReached;      // what the test asks of that reader
        int iBootNotice;             // iParam0 of 0x242 to the boot process; -1: none
    };
    // Entry readers exist on sub-types 1, 3, 4 and 6, exit readers on 2, 3, 5 and 6. For example,
    // "1" with MSG_OPER_TPU_TWO_TEST has no exit reader and takes the error path.
    const Case cases[] = {
        {"1", MSG_OPER_TPU_ONE_TEST, TPU_RESET_TEST, &entryUnit, "ResetTpu", -1},
        {"4", MSG_OPER_TPU_ONE_TEST, TPU_SOFTWARE_UPDATE_TEST, &entryUnit, "ExecFirmWareDownLoad", 1},
        {"6", MSG_OPER_TPU_TWO_TEST, TPU_SINGLEPARAM_UPDATE_TEST, &exitUnit, "ParaDownLoad", 0},
        {"5", MSG_OPER_TPU_TWO_TEST, TPU_RESET_TEST, &exitUnit, "ResetTpu", -1},
        {"1", MSG_OPER_TPU_TWO_TEST, TPU_SOFTWARE_UPDATE_TEST, nullptr, nullptr, 0},
        {"1", MSG_OPER_TPU_TWO_TEST, TPU_SINGLEPARAM_UPDATE_TEST, nullptr, nullptr, 0},
        {"1", MSG_OPER_TPU_TWO_TEST, TPU_RESET_TEST, nullptr, nullptr, -1},
        {"2", MSG_OPER_TPU_ONE_TEST, TPU_SINGLEPARAM_UPDATE_TEST, nullptr, nullptr, 0},
        {"5", MSG_OPER_TPU_ONE_TEST, TPU_POLL_TEST, nullptr, nullptr, -1},
        {nullptr, MSG_OPER_TPU_ONE_TEST, TPU_SOFTWARE_UPDATE_TEST, nullptr, nullptr, 0},
        {nullptr, MSG_OPER_TPU_TWO_TEST, TPU_RESET_TEST, nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("sub-type ") + (c.pszSubType ? c.pszSubType : "unset") + ", command 0x" +
                     std::to_string(c.iCmd) + ", test " + std::to_string(c.iTest));
        g_SpecParam.Clear();
        if (c.pszSubType) g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, c.pszSubType);
        entryUnit.ClearCalls();
        exitUnit.ClearCalls();
        // The count before this case; the peer keeps frames from earlier cases.
        const size_t uiNotices =
            RequestsTo(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH).size();

        // iParam0 selects the test, and iParam1 is 3.
        CPeerFrame ack = Ask(*m_Boot, c.iCmd, {c.iTest, 3});
        // Makes sure a notice sent after the answer has arrived before the frames are counted.
        Sync(*m_Boot);
        for (CRecordingTpuUnit* pUnit : {&entryUnit, &exitUnit}) {
            if (pUnit == c.pReader)
                EXPECT_EQ(pUnit->Calls(), (std::vector<std::string>{c.pszReached}));
            else
                EXPECT_TRUE(pUnit->Calls().empty());
        }
        // IPCMSG_OK only when the gate has the reader; the test itself produces the answer in that
        // case.
        EXPECT_EQ(ack.aiParam, (SleBizParams{c.pReader ? IPCMSG_OK : IPCMSG_EXECUTE_ERROR, 0, 0, 0, 0, 0}));
        const auto notices = RequestsTo(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH);
        // Exactly one finish notice when the case expects one. The reader test also sends one for
        // a download that ran (iParam0 1 or 0 in the table), while the error path sends iParam0 0.
        ASSERT_EQ(notices.size() - uiNotices, c.iBootNotice >= 0 ? 1u : 0u);
        if (c.iBootNotice >= 0) {
            // The finish notice is sent without asking for an answer.
            EXPECT_FALSE(notices.back().bNeedAck);
            EXPECT_EQ(notices.back().aiParam, (SleBizParams{c.iBootNotice, 0, 0, 0, 0, 0}));
        }
    }
    // The software download on the entry reader told the boot process, its requester, how it ended.
    const auto finished = RequestsTo(*m_Boot, MSG_MODULE_TPUSOFT_UPDATE_FINISH);
    // Only the entry software download case ran a download on a reader, and only that run produced
    // this notice.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].aiParam, (SleBizParams{0, 3, 0, 0, 0, 0}));
    // The class name, method and line, as the error path formats them.
    EXPECT_NE(Log().find("cSleBootBiz.OnTpuTest()-["), std::string::npos);
    EXPECT_NE(Log().find("Error Ag Physic Type, Exit Processiong Tpu Test"), std::string::npos);
}

TEST_F(BootBizTest, DownloadNoticeComesBeforeTheAnswer) {
    // Sub-type 1 has no exit reader, so the exit download test takes the error path, which sends
    // the notice and then the answer.
    g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "1");
    Ask(*m_Boot, MSG_OPER_TPU_TWO_TEST, {TPU_SOFTWARE_UPDATE_TEST});
    const auto frames = m_Boot->Received();
    int iNotice = -1, iAnswer = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].iCmd == MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH)
            iNotice = static_cast<int>(i);
        if (frames[i].iCmd == MSG_OPER_TPU_TWO_TEST && frames[i].iNetFlag == VUR_NET_FLAG_ACK)
            iAnswer = static_cast<int>(i);
    }
    ASSERT_GE(iNotice, 0);
    EXPECT_LT(iNotice, iAnswer);
}

// ---- unknown and malformed requests -----------------------------------------------------------------

TEST_F(BootBizTest, UnknownCommandsAreAnsweredFormatErrorAndLogged) {
    // An unknown command with a payload: it is answered but not handled.
    CPeerFrame ack = Ask(*m_Boot, 0x4321, {-1, 2, 3, 4, 5, 6}, "xyz");
    EXPECT_EQ(ack.aiParam, (SleBizParams{IPCMSG_FORMAT_ERROR, 0, 0, 0, 0, 0}));
    EXPECT_NE(
        Log().find(
            "接收到消息：ID=[0x4321]，参数0=[0xffffffff]，参数1=[0x0002]，参数2=[0x0003]，参数3=[0x0004]，"
            "参数4=[0x0005]，参数5=[0x0006]，附加数据段长度=[3]"),
        std::string::npos);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(BootBizTest, MalformedRequestsAreFreedWithoutAnswer) {
    // Announces 16 bytes but carries none.
    VurShmMsgStruct* pMissing = Request(MODULE_BOOT, MSG_CORE_PARAM_UPDATE, {}, 0, 301);
    pMissing->stProcMsg.iAppendArgLen = 16;
    // Carries 16 bytes but announces 17.
    VurShmMsgStruct* pShort = Request(MODULE_BOOT, MSG_CORE_PARAM_UPDATE, {}, 16, 302);
    pShort->stProcMsg.iAppendArgLen = 17;
    // Announces 2 bytes but has no data pointer.
    VurShmMsgStruct* pRestart = Request(MODULE_BOOT, MSG_IPC_UPDATE_PARAM_NEED_RESTART_REQUEST, {}, 2, 303);
    pRestart->stProcMsg.pszParamData = nullptr;
    EXPECT_EQ(g_cSleBootBiz.ExecuteCMD(pMissing), 0);
    EXPECT_EQ(g_cSleBootBiz.ExecuteCMD(pShort), 0);
    EXPECT_EQ(g_cSleBootBiz.ExecuteCMD(pRestart), 0);
    // A null request is dropped like the malformed ones.
    EXPECT_EQ(g_cSleBootBiz.ExecuteCMD(nullptr), 0);
    Sync(*m_Boot);
    // None of the malformed requests is answered, though each had a sequence id the boot peer
    // could match.
    for (int iSeq : {301, 302, 303}) EXPECT_FALSE(Answered(*m_Boot, iSeq)) << iSeq;
    EXPECT_TRUE(Posted().empty());
    // No notice went out, so the update handler never ran for the empty request.
    EXPECT_TRUE(RequestsTo(*m_Sc, MSG_SC_UPDATEPARA_RESULT_NOTIFY).empty());
    // Dropping a request records no fault in the database.
    EXPECT_TRUE(gate::testing::Faults(g_cPubSleDb).empty());
    // The failure text given to DropMalformed appears in the log.
    EXPECT_NE(Log().find("处理Boot单元业务失败"), std::string::npos);
}

}  // namespace
