// The maintenance reader test seen from outside: requests 0x3135 (entry) and 0x3145 (exit) from the
// maintenance process (module 49) reach it through the exchange and its handler; both front ends run on
// the gate reader unit against the reader-service simulator; what the peers receive, what the
// simulator is asked and what reaches the ticket business (22) and share (23) queues is observed.
#include "MaintenceTpuTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CardReaderTesting.h"
#include "EntryTpuApp.h"
#include "ExitTpuApp.h"
#include "InnerMsgCode.h"
#include "Platform.h"
#include "ReaderServiceTesting.h"
#include "ReaderSim.h"
#include "RecordingTpuUnit.h"
#include "SleBizTesting.h"
#include "SleProcessCfg.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TpuBiz.h"
#include "TpuVurRecordCodec.h"

namespace {

using platform::testing::WaitUntil;

const int kFailed = static_cast<int>(0x80000000u);
const uint16_t kInitCommand = 0x0100;
const uint16_t kEntryPoll = 0x0134;
const uint16_t kExitPoll = 0x0135;


SleBizParams Code(int iCode, int iParam1 = 0) { return {iCode, iParam1, 0, 0, 0, 0}; }

// The handler rig on a gate with both readers.
struct ReaderTestRig : SleBizRig {
    void SetUp() override {
        SleBizRig::SetUp();
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "3");
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
    }
    void TearDown() override {
        for (CTpuApp* p : {static_cast<CTpuApp*>(&g_EntryTpuApp), static_cast<CTpuApp*>(&g_ExitTpuApp)})
            p->SetPollTestFlag(false);
        g_SpecParam.Clear();
        SleBizRig::TearDown();
    }
    void SyncOper() { Sync(*m_Oper); }
    // Messages to the ticket share threads since the last call (command, iParam0).
    std::vector<std::pair<int, int>> SharePosts() {
        std::vector<std::pair<int, int>> out;
        ST_INNER_COMM_MSG m;
        while (m_ShareReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &m, 0) > 0)
            if (m.iCmdCode != MSG_DM_SYN_DEVICE_STATUS_LIST) out.push_back({m.iCmdCode, m.iParam0});
        return out;
    }
};

// Both front ends started by the reader start-up on the gate reader unit, against the simulator.
struct ReaderServiceRig : ReaderTestRig {
    void SetUp() override {
        ReaderTestRig::SetUp();
        ASSERT_TRUE(reader_service_testing::StartReaderService(m_Root, m_Sim, &m_SavedInterfaces));
        m_StartUp.reset(CTpuBizFactory::Instance().CreateObject("CTpuBizDcrProj", &m_ReaderLog, &g_cPubSleDb));
        ASSERT_NE(m_StartUp, nullptr);
        m_pSavedBiz = pstTpuBiz;
        pstTpuBiz = m_StartUp.get();
        ASSERT_EQ(g_EntryTpuApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);
        ASSERT_EQ(g_ExitTpuApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0), 0);
        // The clock stands still (a poll thread's wait for the initialisation ends with it). Each
        // reader polls once: what its thread says at start-up (a mode calculation request) comes before
        // its first poll. Then polling is off again, no poll is under way, and the queues are drained.
        ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
        ASSERT_TRUE(g_ExitTpuApp.EnablePollCard());
        ASSERT_TRUE(
            WaitUntil([&] { return Requests(kEntryPoll) >= 1 && Requests(kExitPoll) >= 1; }, kRealMs));
        for (CCardReaderApp* p :
             {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
            p->DisablePollCard();
            ASSERT_TRUE(WaitUntil([&] { return p->TpuUnit()->WaitTransactionEnd(0); }, kRealMs));
        }
        Posted();
        SharePosts();
    }
    void TearDown() override {
        m_Sim.Stop();
        for (CCardReaderApp* p : {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
            // A card-found a test left unfetched would keep the side from being armed in the next test.
            p->DisableBusnessSign();
            p->DisablePollCard();
            delete p->TpuUnit();
            p->SetTpuUnitInstance(nullptr);
            p->SetInitSucess(false);
        }
        pstTpuBiz = m_pSavedBiz;
        unsetenv("AFC_READER_PORT");
        g_SleProcessCfg.m_InterfaceMap = m_SavedInterfaces;
        ReaderTestRig::TearDown();
    }
    size_t Requests(uint16_t cmd) {
        size_t n = 0;
        for (const readerd::Request& r : m_Sim.Requests()) n += r.cmd == cmd ? 1 : 0;
        return n;
    }
    // Moves the clock between the readers' commands (reader_service_testing::AdvanceBetweenCommands)
    // until done() holds, at most maxMs; whether it holds.
    bool AdvanceBetweenCommands(const std::function<bool()>& done, uint64_t stepMs, uint64_t maxMs) {
        return reader_service_testing::AdvanceBetweenCommands(
            m_Clock, m_Sim,
            [] {
                return std::vector<CTpuUnitVur*>{g_EntryTpuApp.TpuUnit(), g_ExitTpuApp.TpuUnit()};
            },
            done, stepMs, maxMs);
    }
    // Moves the clock by ms in steps of stepMs, as above.
    void AdvanceBetweenCommands(uint64_t ms, uint64_t stepMs) {
        AdvanceBetweenCommands([] { return false; }, stepMs, ms);
    }
    // The next message to the business thread but mode calculation requests, which a reader's status
    // change may post at any time.
    bool NextBiz(ST_INNER_COMM_MSG* m) {
        return WaitUntil(
            [&] {
                return m_BizReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, m, 0) > 0 &&
                       m->iCmdCode != MSG_MODE_PROCESS;
            },
            kRealMs);
    }
    // Arms one side alone and tells which transaction its connection polls with.
    void ExpectPollsWith(CCardReaderApp& app, CCardReaderApp& other, uint16_t cmd) {
        app.CheckOk();
        other.CheckOk();  // both stopped
        const size_t entryPolls = Requests(kEntryPoll), exitPolls = Requests(kExitPoll);
        ASSERT_TRUE(app.EnablePollCard());
        // The clock moves on between commands: a reader that is initialising again gets past its
        // pauses.
        ASSERT_TRUE(AdvanceBetweenCommands(
            [&] { return Requests(cmd) >= (cmd == kEntryPoll ? entryPolls : exitPolls) + 3; }, 10, 60000))
            << "no polls with 0x" << std::hex << cmd;
        EXPECT_LE(Requests(cmd == kEntryPoll ? kExitPoll : kEntryPoll),
                  (cmd == kEntryPoll ? exitPolls : entryPolls) + 1)
            << "at most one under way when the other side stopped";
        app.CheckOk();
    }

    CLogOper m_ReaderLog;
    readerd::ReaderSim m_Sim;
    std::map<std::string, std::string> m_SavedInterfaces;
    std::unique_ptr<CTpuBiz> m_StartUp;
    CTpuBiz* m_pSavedBiz = nullptr;
};

TEST_F(ReaderServiceRig, ReaderOperationsAreAnsweredWithTheirResults) {
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    ASSERT_EQ(g_EntryTpuApp.GetTpuInfo(&stInfo), 0);
    ASSERT_NE(stInfo.SoftWareVer[0], 0) << "the simulator's versions are known after the start-up";
    uint8_t abyInfo[TPUINFO_VUR_WIRE_SIZE];
    ASSERT_EQ(EncodeTpuInfo(stInfo, abyInfo, sizeof abyInfo), TPUINFO_VUR_WIRE_SIZE);
    int iLastErr = -1, iNotice = -1;
    unsigned char szText[128];
    ASSERT_EQ(g_EntryTpuApp.GetTpuErrorCode(&iLastErr, &iNotice, szText), 0);

    struct Case {
        int iTest;
        int iParam1;
        SleBizParams aiAnswer;
        std::string strPayload;
    };
    const Case cases[] = {
        {TPU_HARDWARE_UPDATE_TEST, 0, Code(0), ""},
        {TPU_SIGNINOROUT_OCT_TEST, 3, Code(0), ""},
        {TPU_SIGNINOROUT_ACC_TEST, 7, Code(0), ""},
        {TPU_GETTPUSTATUS_TEST, 0, Code(0, 1), ""},
        {TPU_TPUVERSION_TEST, 0, Code(0), std::string(reinterpret_cast<const char*>(abyInfo), sizeof abyInfo)},
        // The gate reader reports no parameter records: the whole block is zero.
        {TPU_PARAMVERSION_TEST, 0, Code(0, 0), std::string(TPU_TEST_PARAM_BLOCK_SIZE, '\0')},
        {TPU_GETERRORCODE_TEST, 0, Code(0, iLastErr), ""},
        {TPU_RESET_TEST, 0, Code(0), ""},
        {TPU_STOP_TEST, 0, Code(0), ""},
        {TPU_SUSPEND_TEST, 0, Code(0), ""},
    };
    for (const Case& c : cases) {
        for (int iCmd : {MSG_OPER_TPU_ONE_TEST, MSG_OPER_TPU_TWO_TEST}) {
            SCOPED_TRACE("test " + std::to_string(c.iTest) + (iCmd == MSG_OPER_TPU_ONE_TEST ? " entry" : " exit"));
            const size_t uiRequests = m_Sim.Requests().size();
            CPeerFrame ack = Ask(*m_Oper, iCmd, {c.iTest, c.iParam1});
            EXPECT_EQ(ack.aiParam, c.aiAnswer);
            EXPECT_EQ(ack.strPayload, c.strPayload);
            if (c.iTest == TPU_HARDWARE_UPDATE_TEST || c.iTest == TPU_SIGNINOROUT_OCT_TEST ||
                c.iTest == TPU_SIGNINOROUT_ACC_TEST) {
                EXPECT_EQ(m_Sim.Requests().size(), uiRequests) << "nothing reached the reader service";
            }
        }
    }
    const std::string strLog = Log();
    EXPECT_NE(strLog.find("收到未知TPU签到签退命令."), std::string::npos);
    EXPECT_NE(strLog.find(std::string("读卡器软件版本= ") + stInfo.SoftWareVer), std::string::npos);
}

TEST_F(ReaderServiceRig, UnknownTestNumbersAreLoggedAndNotAnswered) {
    for (int iTest : {0, 10, 12, 15, 22, -1}) {
        SCOPED_TRACE(iTest);
        const int iSeq = Send(*m_Oper, MSG_OPER_TPU_ONE_TEST, {iTest});
        // The next request's answer comes, the unknown one's never.
        CPeerFrame ack = Ask(*m_Oper, MSG_OPER_TPU_ONE_TEST, {TPU_HARDWARE_UPDATE_TEST});
        EXPECT_EQ(ack.aiParam, Code(0));
        EXPECT_FALSE(Answered(*m_Oper, iSeq));
        EXPECT_NE(Log().find("读卡器测试收到未知消息= " + std::to_string(iTest)), std::string::npos);
    }
}

TEST_F(ReaderServiceRig, PollTestAnswersTheCardNumberAndTheCardGoesNowhereElse) {
    const size_t uiPolls = Requests(kEntryPoll);
    const int iSeq = Send(*m_Oper, MSG_OPER_TPU_ONE_TEST, {TPU_POLL_TEST});
    ASSERT_TRUE(WaitUntil([&] { return Requests(kEntryPoll) > uiPolls; }, kRealMs));
    EXPECT_TRUE(g_EntryTpuApp.GetPollTestFlag());
    m_Clock.AdvanceInSteps(3000, 500);
    EXPECT_FALSE(Answered(*m_Oper, iSeq));
    ASSERT_EQ(m_Sim.Command("card entry preset").rfind("OK", 0), 0u);
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
    EXPECT_EQ(ack.aiParam, Code(0, 0));
    EXPECT_EQ(ack.strPayload, std::string("51000000\0", 9));
    EXPECT_FALSE(g_EntryTpuApp.GetPollTestFlag());
    EXPECT_FALSE(g_EntryTpuApp.CheckBusnessSignFlag());
    EXPECT_TRUE(Posted().empty()) << "no card-found message";
    // The test stops the reader itself; nothing is left to the share threads.
    EXPECT_TRUE(SharePosts().empty());
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag());
    EXPECT_NE(Log().find("寻卡成功，卡号长度:=[9]."), std::string::npos);
    EXPECT_NE(Log().find("卡号:=[3531303030303030]."), std::string::npos);
}

TEST_F(ReaderServiceRig, PollTestWithoutCardEndsOnTheMonotonicClockAndLeavesTheFlagClear) {
    const size_t uiPolls = Requests(kEntryPoll);
    const int iSeq = Send(*m_Oper, MSG_OPER_TPU_ONE_TEST, {TPU_POLL_TEST});
    ASSERT_TRUE(WaitUntil([&] { return Requests(kEntryPoll) > uiPolls; }, kRealMs));
    // The wall clock is set back 10 minutes: the wait is not lengthened. The reader polls meanwhile:
    // the clock moves between its polls, each of which the service answers.
    platform::SetWallClock(platform::WallSeconds() - 600);
    AdvanceBetweenCommands(38000, 1000);
    EXPECT_FALSE(Answered(*m_Oper, iSeq));
    AdvanceBetweenCommands(3000, 500);
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
    EXPECT_EQ(ack.aiParam, Code(IPCMSG_EXECUTE_ERROR, TPU_POLL_TEST_TIMEOUT));
    EXPECT_TRUE(ack.strPayload.empty());
    EXPECT_FALSE(g_EntryTpuApp.GetPollTestFlag());
    // The test stops the reader itself; nothing is left to the share threads.
    EXPECT_TRUE(SharePosts().empty());
    EXPECT_FALSE(g_EntryTpuApp.GetPollCardFlag());
    EXPECT_NE(Log().find("TPU寻卡测试超时或失败！ iRet[-202]"), std::string::npos);

    // Polling armed again by the mode: the next passenger's card is a transaction again.
    g_EntryTpuApp.CheckOk();
    Posted();
    ASSERT_TRUE(g_EntryTpuApp.EnablePollCard());
    ASSERT_EQ(m_Sim.Command("card entry preset").rfind("OK", 0), 0u);
    ST_INNER_COMM_MSG m;
    ASSERT_TRUE(NextBiz(&m));
    EXPECT_EQ(m.iSrcModuleId, SLE_INNER_MODULE_ID_ENTRY_TPU);
    EXPECT_EQ(m.iCmdCode, MSG_ENTRYTPU_POLLCARD);
}

TEST_F(ReaderServiceRig, SoftwareDownloadIsAnsweredFirstThenNotified) {
    // No reader software ("0016") is installed: the download fails after the answer.
    for (bool bNeedAck : {true, false}) {
        SCOPED_TRACE(bNeedAck ? "answer asked" : "no answer asked");
        const size_t uiFinished = RequestsTo(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH).size();
        const size_t uiBoot = RequestsTo(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH).size();
        const size_t uiFrames = m_Oper->Received().size();
        const int iSeq = Send(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_SOFTWARE_UPDATE_TEST, 0x51}, "", bNeedAck);
        ASSERT_TRUE(WaitRequest(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH, uiFinished + 1));
        ASSERT_TRUE(WaitRequest(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH, uiBoot + 1));
        SyncOper();
        const auto frames = m_Oper->Received();
        std::vector<int> order;  // 1 the answer, 2 the notice
        for (size_t i = uiFrames; i < frames.size(); ++i) {
            if (frames[i].iSeqId == iSeq && frames[i].iNetFlag == VUR_NET_FLAG_ACK) {
                order.push_back(1);
                EXPECT_EQ(frames[i].aiParam, Code(0));
            }
            if (frames[i].iCmd == MSG_MODULE_TPUSOFT_UPDATE_FINISH) order.push_back(2);
        }
        EXPECT_EQ(order, bNeedAck ? std::vector<int>({1, 2}) : std::vector<int>({2}));
        const CPeerFrame finish = RequestsTo(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH).back();
        EXPECT_FALSE(finish.bNeedAck);
        EXPECT_EQ(finish.aiParam, Code(kFailed, 0x51));
        const CPeerFrame boot = RequestsTo(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH).back();
        EXPECT_FALSE(boot.bNeedAck);
        EXPECT_EQ(boot.aiParam, Code(1));
    }
    EXPECT_NE(Log().find("发送TPU软件更新完成命令结果1."), std::string::npos);
}

TEST_F(ReaderServiceRig, ParameterDownloads) {
    char szErr[256] = {0};
    ASSERT_EQ(g_cPubSleDb.Execute("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename, "
                                  "innerversion, innersubversion) values ('0401', '/data/p', 'PRM.0401', '1', '2'), "
                                  "('04A1', '/data/p', 'PRM.04A1', '3', '4');"
                                  "insert into PARAM_EFFECTIVE_TYPE values ('0401', 1), ('04A1', 1);",
                                  szErr),
              0)
        << szErr;
    CPeerFrame ack = Ask(*m_Oper, MSG_OPER_TPU_ONE_TEST, {TPU_PARAM_UPDATE_TEST});
    EXPECT_EQ(ack.aiParam, Code(0));

    struct Case {
        int iParam1;
        int iCode;
    };
    // Only the low 16 bits name the parameter; an id without a row fails.
    const Case cases[] = {{0x04A1, 0}, {0x7FFF04A1, 0}, {0x0402, IPCMSG_EXECUTE_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iParam1);
        const size_t uiBoot = RequestsTo(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH).size();
        ack = Ask(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_SINGLEPARAM_UPDATE_TEST, c.iParam1});
        EXPECT_EQ(ack.aiParam, Code(c.iCode));
        ASSERT_TRUE(WaitRequest(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH, uiBoot + 1));
        EXPECT_EQ(RequestsTo(*m_Boot, MSG_IPC_SINGLE_TPU_PARAM_OR_SOFTWARE_DOWNLOAD_FINISH).back().aiParam, Code(0));
    }
}

TEST_F(ReaderServiceRig, InitialisationKeepsEachReaderOnItsOwnTransaction) {
    // The exit reader initialised by the test, then reset (the unit initialises it again by itself).
    CPeerFrame ack = Ask(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_INIT_TEST});
    EXPECT_EQ(ack.aiParam, Code(0));
    ExpectPollsWith(g_ExitTpuApp, g_EntryTpuApp, kExitPoll);
    ExpectPollsWith(g_EntryTpuApp, g_ExitTpuApp, kEntryPoll);
    const size_t uiInits = Requests(kInitCommand);
    ack = Ask(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_RESET_TEST});
    EXPECT_EQ(ack.aiParam, Code(0));
    ASSERT_TRUE(AdvanceBetweenCommands(
        [&] { return Requests(kInitCommand) > uiInits && g_ExitTpuApp.TpuUnit() != nullptr; }, 10, 60000));
    ExpectPollsWith(g_ExitTpuApp, g_EntryTpuApp, kExitPoll);

    // The station setting resets and initialises both readers.
    const int iSeq = Send(*m_Oper, MSG_OPER_SET_STATION, {0, 0});
    SyncOper();
    std::vector<int> codes;
    for (const CPeerFrame& f : m_Oper->Received())
        if (f.iNetFlag == VUR_NET_FLAG_ACK && f.iSeqId == iSeq) codes.push_back(f.aiParam[0]);
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0}));
    ExpectPollsWith(g_ExitTpuApp, g_EntryTpuApp, kExitPoll);
    ExpectPollsWith(g_EntryTpuApp, g_ExitTpuApp, kEntryPoll);
    EXPECT_NE(Log().find("ReaderPlace=[0x02]"), std::string::npos);
    EXPECT_NE(Log().find("ReaderPlace=[0x22]"), std::string::npos);
}

// ---- over recording reader units ---------------------------------------------------------------

// A reader unit that reports two parameter records, every byte of them set.
class CParamListUnit : public CRecordingTpuUnit {
public:
    int GetParamInfo(unsigned short* pusType, unsigned short* pusCount, _PARAINFO_VUR_* pInfo) override {
        CRecordingTpuUnit::GetParamInfo(pusType, pusCount, pInfo);
        *pusCount = 2;
        memset(pInfo, 0x5A, 2 * sizeof(PARAINFO_VUR));
        return 0;
    }
    using CRecordingTpuUnit::GetParamInfo;
};

TEST_F(ReaderTestRig, ParameterVersionsSendOnlyTheRecordsTheReaderReported) {
    CParamListUnit unit;
    CTpuUnitInstall install(g_EntryTpuApp, &unit);
    CPeerFrame ack = Ask(*m_Oper, MSG_OPER_TPU_ONE_TEST, {TPU_PARAMVERSION_TEST});
    EXPECT_EQ(ack.aiParam, Code(0, 2));
    ASSERT_EQ(ack.strPayload.size(), static_cast<size_t>(TPU_TEST_PARAM_BLOCK_SIZE));
    EXPECT_EQ(ack.strPayload.substr(0, 162), std::string(162, '\x5A'));
    EXPECT_EQ(ack.strPayload.substr(162), std::string(TPU_TEST_PARAM_BLOCK_SIZE - 162, '\0'));
}

TEST_F(ReaderTestRig, FailuresAnswerMinusTwoWithTheirData) {
    CRecordingTpuUnit unit;
    CTpuUnitInstall install(g_ExitTpuApp, &unit);
    unit.SetLastErrCode(0x6A82, 3, "fault");
    unit.SetResult("GetTpuInfo", 5);
    unit.SetResult("ResetTpu", 9);
    CPeerFrame ack = Ask(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_TPUVERSION_TEST});
    EXPECT_EQ(ack.aiParam, Code(IPCMSG_EXECUTE_ERROR));
    EXPECT_EQ(ack.strPayload, std::string(TPUINFO_VUR_WIRE_SIZE, '\0')) << "the zeroed record is sent";
    ack = Ask(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_RESET_TEST});
    EXPECT_EQ(ack.aiParam, Code(IPCMSG_EXECUTE_ERROR));
    ack = Ask(*m_Oper, MSG_OPER_TPU_TWO_TEST, {TPU_GETERRORCODE_TEST});
    EXPECT_EQ(ack.aiParam, Code(0, 0x6A82));
}

TEST_F(ReaderTestRig, PollTestThatCannotStartAnswersAtOnceAndClearsTheFlag) {
    CRecordingTpuUnit unit;
    CReaderSideStart start(g_EntryTpuApp, &unit);
    ASSERT_EQ(start.Result(), 0);
    unit.SetResult("PollCard", 0x1002);
    CPeerFrame ack = Ask(*m_Oper, MSG_OPER_TPU_ONE_TEST, {TPU_POLL_TEST});
    EXPECT_EQ(ack.aiParam, Code(IPCMSG_EXECUTE_ERROR, TPU_POLL_TEST_NOT_STARTED));
    EXPECT_FALSE(g_EntryTpuApp.GetPollTestFlag());
    EXPECT_TRUE(SharePosts().empty());
    const std::vector<std::string> vecCalls = unit.Calls();
    ASSERT_FALSE(vecCalls.empty());
    EXPECT_EQ(vecCalls.back(), "AbortTpu");
    EXPECT_FALSE(unit.Polling());
    EXPECT_NE(Log().find("TPU EnablePollCard Error！ iRet[-201]"), std::string::npos);
}

TEST_F(ReaderTestRig, InitialisationRecordGivesThePlaceTheDateAndTheAntenna) {
    struct CInitUnit : CRecordingTpuUnit {
        std::vector<INITSTRUCT_VUR> inits;
        int InitTpu(_INITSTRUCT_VUR st, unsigned char* p) override {
            inits.push_back(st);
            return CRecordingTpuUnit::InitTpu(st, p);
        }
    } entryUnit, exitUnit;
    CTpuUnitInstall installEntry(g_EntryTpuApp, &entryUnit), installExit(g_ExitTpuApp, &exitUnit);
    // 2026-03-07 12:00 local time.
    struct tm stDay;
    memset(&stDay, 0, sizeof stDay);
    stDay.tm_year = 126;
    stDay.tm_mon = 2;
    stDay.tm_mday = 7;
    stDay.tm_hour = 12;
    stDay.tm_isdst = -1;
    platform::SetWallClock(mktime(&stDay));
    for (int iCmd : {MSG_OPER_TPU_ONE_TEST, MSG_OPER_TPU_TWO_TEST})
        EXPECT_EQ(Ask(*m_Oper, iCmd, {TPU_INIT_TEST}).aiParam, Code(0));
    ASSERT_EQ(entryUnit.inits.size(), 1u);
    ASSERT_EQ(exitUnit.inits.size(), 1u);
    EXPECT_EQ(entryUnit.inits[0].ReaderPlace, 0x22);
    EXPECT_EQ(exitUnit.inits[0].ReaderPlace, 2);
    for (const INITSTRUCT_VUR& st : {entryUnit.inits[0], exitUnit.inits[0]}) {
        const uint8_t kDate[4] = {0x20, 0x26, 0x03, 0x07};
        EXPECT_EQ(memcmp(st.OperationDate, kDate, 4), 0);
    }
}

}  // namespace
