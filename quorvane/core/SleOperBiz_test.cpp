// The maintenance handler seen from outside: modules 49 (maintenance), 120 (user interface) and 2
// (communication) are peers on the exchange socket; answers, relays, posts to module 22 and what
// reaches the door unit (a recording unit behind the door facade), lamps, readers and scanners (their
// stand-ins record it) are observed.
#include "SleOperBiz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BoxChange.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "FaultTesting.h"
#include "InnerStatus.h"
#include "MaintenceTpuTest.h"
#include "Platform.h"
#include "RecordingDoorUnit.h"
#include "RecordingTpuUnit.h"
#include "RunControl.h"
#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"
#include "TicketUiTesting.h"
#include "TpuVurRecordCodec.h"

namespace {

// An all-zero parameter set: the answer a handler gives when it reports 0 and nothing else. It
// equals Code(0), and it is also what the door-version answer carries.
const SleBizParams kNone = {0, 0, 0, 0, 0, 0};
// A command id that no handler takes. The exchange answers it with IPCMSG_FORMAT_ERROR, so a round
// trip with it shows that every earlier request from the same peer has been handled.
const int kUnknownCmd = 0x7FFF0000;

// Each test gets a module-120 peer next to the rig's peers, plus a recording door unit placed
// behind the door facade. That way every door call a handler makes can be read back with Calls().
struct OperBizTest : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    CRecordingDoorUnit m_Door;
    // Members are built in declaration order, so m_Door exists before the install takes its
    // address. They are destroyed in reverse order, so the install is undone while the door unit
    // is still alive.
    CDoorUnitInstall m_DoorInstall{&m_Door};

    void SetUp() override {
        SleBizRig::SetUp();
        // Setting the state to interrupted before the peer starts makes the wait below see the
        // change this peer's connection causes, not a value left over from an earlier test.
        g_SlePublicStatus.UIAppConnectState = CONNECT_STATE_COMM_INTERRUPT;
        m_Ui = StartPeer(MODULE_APPUI);
        // Its connection notice has been handled (and its mode calculation posted) before the world is
        // reset: the notice may be queued after the registration answer.
        ASSERT_TRUE(platform::testing::WaitUntil(
            [] { return g_SlePublicStatus.UIAppConnectState == CONNECT_STATE_COMM_NORMAL; }, kRealMs));
        // The connection notice's work is flushed through the exchange before ResetWorld.
        // Otherwise its mode calculation or posts would leak into the counts the test body checks.
        SyncOper();
        ResetWorld();
    }

    void TearDown() override {
        // TearDown clears the global run-control and box-change pointers because some tests point
        // them at local objects that are gone once the test ends.
        if (m_Ui) m_Ui->Stop();
        pRunControl = nullptr;
        pCTicBoxChange = nullptr;
        SleBizRig::TearDown();
    }

    // ResetWorld puts every status, inner value, operator id, door result, fault and recorded
    // command back to a known start. ModeCalcs() and Posted() are called here for their side
    // effect of draining what is pending.
    void ResetWorld() {
        for (int id : {RUN_MODE, LOGIN_STATE, MAINTENANCE_MODE, STATE_CHANNELE_MODE, STATE_CHANNELE_DIRECTION,
                       DELAY_RUN_STATE})
            g_cStatusData.SetStValue(static_cast<short>(id), 0);
        for (int code : {SET_SERVICE_STATE, TEST_MODE, WD_TEST_STATE, TEST_TICKET_COUNT, DELAY_RUN_TIME_VALUE})
            g_cInnerStatus.SetInnerValue(code, 0);
        // Seven bytes copy the six characters together with their terminating zero.
        memcpy(g_szOperatorId, "000000", 7);
        g_SlePublicStatus.ConnectState = CONNECT_STATE_COMM_INTERRUPT;
        m_Door.ClearCalls();
        m_Door.SetSensorBits(0);
        m_Door.SetVersion("");
        // Every door call a test may refuse starts out succeeding. A test that flips one to false
        // restores it itself or relies on this reset.
        for (const char* call : {"SetPcmWorkMode(5)", "SetPcmWorkMode(6)", "SetPcmWorkMode(10)",
                                 "FlapTest(1)", "GetVersion", "GetSensorStatus"})
            m_Door.SetResult(call, true);
        // ModeCalcs returns and clears the count of mode calculations. Calling it here discards
        // the count, so later calls count only what the test itself caused.
        ModeCalcs();
        gate::testing::ClearFaults(g_cPubSleDb);
        platform::ClearRecorded();
        // Physical sub-type 3 has both an entry and an exit reader, as the reader-test table
        // further down shows.
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "3");
        // Function code 0 means no user-interface test is running. This matters to the door
        // facade's direction light.
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        // Posted returns and clears the queued internal posts. The result is dropped so that
        // comparisons start from an empty list.
        Posted();
    }

    // Sends a request from module 49 and blocks until its answer arrives. Parameters left out are
    // zero and the payload is empty.
    CPeerFrame AskOper(int iCmd, SleBizParams aiParam = {}, const std::string& strPayload = "") {
        return Ask(*m_Oper, iCmd, aiParam, strPayload);
    }

    // Every request module 49 sent before has been handled (the exchange takes them in order).
    void SyncOper() {
        // Because the exchange takes module 49's requests in order, the answer to the unknown
        // command can only come after all earlier requests have been handled.
        CPeerFrame ack = AskOper(kUnknownCmd);
        EXPECT_EQ(ack.aiParam[0], IPCMSG_FORMAT_ERROR);
    }

    // Code fills a parameter set with defaults of zero. For example, Code(-2) is {-2, 0, 0, 0, 0,
    // 0} and Code(0, 1) is {0, 1, 0, 0, 0, 0}.
    static SleBizParams Code(int iCode, int iParam1 = 0, int iParam2 = 0, int iParam3 = 0, int iParam4 = 0,
                             int iParam5 = 0) {
        return {iCode, iParam1, iParam2, iParam3, iParam4, iParam5};
    }
};

// ---- version query ------------------------------------------------------------------------------

TEST_F(OperBizTest, VersionQueryTable) {
    int iYear = 0, iMonth = 0, iDay = 0;
    // The date is packed as year * 65536 + month * 256 + day. For example, year 2024, month 3, day
    // 5 gives 132644864 + 768 + 5 = 132645637.
    const int iPacked = g_cSleOperBiz.GetComplileDate(&iYear, &iMonth, &iDay);
    EXPECT_EQ(iPacked, iYear * 65536 + iMonth * 256 + iDay);
    EXPECT_GE(iYear, 2024);
    EXPECT_TRUE(iMonth >= 1 && iMonth <= 12) << iMonth;
    EXPECT_TRUE(iDay >= 1 && iDay <= 31) << iDay;

    // The reader information is encoded to its wire form here. The entry reader's version answer
    // must carry exactly these bytes as its payload.
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    memcpy(stInfo.SoftWareVer, "SW-1.02", 7);
    memcpy(stInfo.HardwareVer, "HW-7", 4);
    stInfo.ucSamCount = 2;
    uint8_t abyInfo[TPUINFO_VUR_WIRE_SIZE];
    ASSERT_EQ(EncodeTpuInfo(stInfo, abyInfo, sizeof abyInfo), TPUINFO_VUR_WIRE_SIZE);
    const std::string strInfo(reinterpret_cast<const char*>(abyInfo), sizeof abyInfo);
    // These are the parameters expected both from this process's own version answer and from the
    // entry reader's. The build date fills iParam2 to iParam4.
    const SleBizParams kProcess = Code(0, 834, iYear, iMonth, iDay, 100);

    struct Case {
        const char* pszName;
        int iTarget;
        bool bAnswered;
        SleBizParams aiAnswer;
        std::string strPayload;
    };
    // Targets 1, 4, 5, 6 and 7 are answered; 3, 2 and 8 are not. The door answer's payload is 'V'
    // followed by the version bytes that come before the version's zero byte; the 0x99 after that
    // byte is not sent.
    const Case cases[] = {
        {"this process", 1, true, kProcess, "V834"},
        {"ticket withdraw unit", 4, true, Code(-2), ""},
        {"door unit", 5, true, kNone, std::string("V\x12\x34\x05", 4)},
        {"entry reader", 6, true, kProcess, strInfo},
        {"exit reader without unit", 7, true, Code(-2), ""},
        {"station computer: no answer", 3, false, {}, ""},
        {"unknown target: no answer", 2, false, {}, ""},
        {"withdraw reader: no answer", 8, false, {}, ""},
    };
    // Five bytes are given so the zero byte is inside the version. This lets the expected payload
    // show where the sent part ends.
    m_Door.SetVersion(std::string("\x12\x34\x05\x00\x99", 5));
    // The entry side has a reader unit that reports its information; the exit side has none.
    CRecordingTpuUnit entryUnit;
    entryUnit.SetTpuInfo(stInfo);
    // Only the entry side gets a reader unit. The exit side has none, which is why target 7 is
    // answered -2.
    CTpuUnitInstall installEntry(g_EntryTpuApp, &entryUnit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The query is sent and then followed by SyncOper. After that, a missing answer is final,
        // so the unanswered cases can be checked with a wait of zero.
        const int iSeq = Send(*m_Oper, MSG_MODULE_QUERY_VERSION, {c.iTarget});
        SyncOper();
        CPeerFrame ack;
        // For an unanswered case the wait is 0 ms and must report false. For an answered one it
        // waits up to kRealMs and must report true.
        ASSERT_EQ(WaitAnswer(*m_Oper, iSeq, &ack, c.bAnswered ? kRealMs : 0), c.bAnswered);
        if (!c.bAnswered) continue;
        EXPECT_EQ(ack.iCmd, MSG_MODULE_QUERY_VERSION);
        EXPECT_EQ(ack.aiParam, c.aiAnswer);
        EXPECT_EQ(ack.strPayload, c.strPayload);
    }
    // Only the entry-reader case touches the entry unit, so it is asked for its information
    // exactly once in the whole table.
    EXPECT_EQ(entryUnit.Calls(), std::vector<std::string>{"GetTpuInfo"}) << "the entry reader is asked once";

    // An entry reader whose unit cannot report its information.
    entryUnit.SetResult("GetTpuInfo", 0x31);
    EXPECT_EQ(AskOper(MSG_MODULE_QUERY_VERSION, {6}).aiParam, Code(-2));

    // A door unit that cannot report its version.
    m_Door.SetResult("GetVersion", false);
    CPeerFrame ack = AskOper(MSG_MODULE_QUERY_VERSION, {5});
    EXPECT_EQ(ack.aiParam, Code(-2));
    // Each unit whose version could not be read writes its own log line. The four texts cover the
    // withdraw unit, the door unit and the two readers, all of which failed somewhere in this
    // test.
    const std::string log = Log();
    for (const char* pszText :
         {"回收单元获取版本失败 ", "门单元获取版本失败 ", "进站读卡器获取版本失败 ", "出站读卡器获取版本失败 "})
        EXPECT_NE(log.find(pszText), std::string::npos) << pszText;
}

// ---- service state ------------------------------------------------------------------------------

TEST_F(OperBizTest, ServiceStateTable) {
    // iAnswer is the answer's iParam0. iModeCalcs counts the mode calculations this one request
    // caused, and vecPosts is what it queued for the ticket business thread.
    struct Case {
        int iState;
        int iAnswer;
        int iService;      // inner SET_SERVICE_STATE afterwards (it starts at 0)
        int iChannelMode;  // status STATE_CHANNELE_MODE afterwards (it starts at 1)
        int iModeCalcs;
        std::vector<SleBizPost> vecPosts;
    };
    const SleBizPost kRunStart{MSG_RUN_CONTROL, {RUN_START, 0, 0, 0, 0, 0}, ""};
    // State 0 starts service through a RUN_START post and no calculation. States 1, 5 and 7 start
    // service and calculate. States 2 and 3 pause and clear the channel mode, while 4 pauses and
    // keeps it. States 8 and -1 are refused with -1 and change nothing. State 6, the halt, has its
    // own test because it waits five seconds.
    const Case cases[] = {
        {0, 0, START_SERVICE, 1, 0, {kRunStart}}, {1, 0, START_SERVICE, 1, 1, {}},
        {2, 0, PAUSE_SERVICE, 0, 1, {}},          {3, 0, PAUSE_SERVICE, 0, 1, {}},
        {4, 0, PAUSE_SERVICE, 1, 1, {}},          {5, 0, START_SERVICE, 1, 1, {}},
        {7, 0, START_SERVICE, 1, 1, {}},          {8, -1, 0, 1, 0, {}},
        {-1, -1, 0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("service state " + std::to_string(c.iState));
        // Each case starts from service 0, channel mode 1 and a drained calculation count, so
        // every column reflects this request alone.
        g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, 0);
        g_cStatusData.SetStValue(STATE_CHANNELE_MODE, 1);
        ModeCalcs();
        CPeerFrame ack = AskOper(MSG_CORE_SERVICE_MODE_CTRL_CMD, {c.iState});
        EXPECT_EQ(ack.aiParam, Code(c.iAnswer));
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), c.iService);
        EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_MODE), c.iChannelMode);
        EXPECT_EQ(ModeCalcs(), c.iModeCalcs);
        EXPECT_EQ(Posted(), c.vecPosts);
        // The inner table keeps no row for the commanded service mode: the write is refused.
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SC_SET_SERVICE_MODE), -1);
    }
    // No state in the table reaches the platform. Only the halt, which is not in the table, issues
    // a platform command.
    EXPECT_TRUE(platform::RecordedCommands().empty());

    // The user-interface application's service-mode command reaches the same handler; its answer goes
    // back over the application's route.
    const int iSeq = Send(*m_Ui, MSG_APPUI_SERVICE_MODE_SET, {3});
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Ui, iSeq, &ack));
    EXPECT_EQ(ack.aiParam, kNone);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), MSG_APPUI_SERVICE_MODE_SET);
}

TEST_F(OperBizTest, HaltPowersOffThroughThePlatformOnlyAfterFiveSeconds) {
    // Channel mode starts at 1 so that its drop to 0 shows the halt's state has been applied.
    g_cStatusData.SetStValue(STATE_CHANNELE_MODE, 1);
    const int iSeq = Send(*m_Oper, MSG_CORE_SERVICE_MODE_CTRL_CMD, {6});
    // The state is applied and the mode worked out before the pause.
    int iCalcs = 0;
    // Each ModeCalcs call clears the count, so the polled values are summed. The wait ends when
    // the single calculation of the halt has been seen.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return (iCalcs += ModeCalcs()) == 1; }, kRealMs));
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
    EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_MODE), 0);
    // The simulated clock moves 4.8 s in 200 ms steps. Before the five seconds are over there must
    // be no power-off and no answer.
    m_Clock.AdvanceInSteps(4800, 200);
    EXPECT_TRUE(platform::RecordedCommands().empty());
    EXPECT_FALSE(Answered(*m_Oper, iSeq));

    // Past the five seconds (a little later when the pause began after the clock first moved).
    for (int i = 0; i < 50 && !Answered(*m_Oper, iSeq); ++i) {
        m_Clock.Advance(100);
        platform::testing::WaitUntil([&] { return Answered(*m_Oper, iSeq); }, 20);
    }
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
    EXPECT_EQ(ack.aiParam, kNone);
    // The answer comes only after the power-off, and the platform records exactly one command.
    EXPECT_EQ(platform::RecordedCommands(), std::vector<std::string>{"POWER reboot -p"});
    EXPECT_NE(Log().find("设备停止服务 运营结束 -- reboot -p Power off."), std::string::npos);
}

// ---- login, logout and lock -------------------------------------------------------------------

std::string LoginPayload(const std::string& strId, char cType) {
    // The 44 zero bytes follow the ST_LOG_IN_OUT_REQ layout: id at 0, password at 9, type at 41
    // and shift at 42.
    std::string s(LOG_IN_OUT_REQ_SIZE, '\0');
    // At most nine bytes of the id are copied, so a nine-character id fills the field with no
    // terminator. A shorter id keeps zero bytes after it.
    memcpy(&s[0], strId.data(), strId.size() < 9 ? strId.size() : 9);
    memcpy(&s[9], "secret-password", 15);
    // Callers pass the char values 0 and 1, not the digits. The handler treats 0 as a login and
    // any other value as a logout.
    s[41] = cType;
    // The shift bytes are set to digits only to fill the record; the handler does not read them.
    s[42] = '0';
    s[43] = '1';
    return s;
}

TEST_F(OperBizTest, LoginAndLogout) {
    // Login and logout give the same answer: code 0 with 1 in iParam1.
    CPeerFrame ack = AskOper(MSG_OPER_LOGIN_INFO, {}, LoginPayload("12345678", 0));
    EXPECT_EQ(ack.aiParam, Code(0, 1));
    ack = AskOper(MSG_OPER_LOGIN_INFO, {}, LoginPayload("", 1));
    EXPECT_EQ(ack.aiParam, Code(0, 1));
    // After a logout the id is back to "000000" followed by zero bytes. The login state,
    // maintenance mode and test mode all return to 0.
    EXPECT_EQ(std::string(g_szOperatorId, 9), std::string("000000\0\0\0", 9));
    EXPECT_EQ(g_cStatusData.GetStValue(LOGIN_STATE), LOGIN_STATE_WITH_NOBODY);
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), 0);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_MODE), 0);

    // A 4-character id after the logout: exactly those characters, the rest of the id cleared.
    ack = AskOper(MSG_OPER_LOGIN_INFO, {}, LoginPayload("ab12", 0));
    EXPECT_EQ(ack.aiParam, Code(0, 1));
    EXPECT_EQ(std::string(g_szOperatorId, 9), std::string("ab12\0\0\0\0\0", 9));
    EXPECT_EQ(g_cStatusData.GetStValue(LOGIN_STATE), LOGIN_STATE_WITH_SOMEBODY);
    EXPECT_EQ(g_cStatusData.GetStValue(MAINTENANCE_MODE), 1);
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_MODE), 1);
    // Each login or logout request in this test is followed by one mode calculation. Three
    // requests were made, so three calculations are expected, and SyncOper makes sure the last one
    // is counted.
    SyncOper();  // the mode calculation follows the answer
    EXPECT_EQ(ModeCalcs(), 3);

    // An id of nine characters without terminator keeps eight.
    AskOper(MSG_OPER_LOGIN_INFO, {}, LoginPayload("987654321", 0));
    EXPECT_STREQ(g_szOperatorId, "98765432");
}

TEST_F(OperBizTest, LoginWithoutTheWholeRecordIsRefusedAndChangesNothing) {
    // A login is made first and its calculation count drained. A refused request that posted a
    // calculation would then show up as a nonzero count at the end.
    AskOper(MSG_OPER_LOGIN_INFO, {}, LoginPayload("ab12", 0));
    SyncOper();  // its mode calculation follows the answer
    ModeCalcs();
    const std::string strWhole = LoginPayload("zz99", 1);
    // Payloads of 10, 43 and 0 bytes are each shorter than the 44-byte record. Each is answered
    // -2, and the id, login state and test mode from the first login stay unchanged.
    for (const std::string& strPayload : {strWhole.substr(0, 10), strWhole.substr(0, 43), std::string()}) {
        SCOPED_TRACE(strPayload.size());
        CPeerFrame ack = AskOper(MSG_OPER_LOGIN_INFO, {}, strPayload);
        EXPECT_EQ(ack.aiParam, Code(-2));
        EXPECT_STREQ(g_szOperatorId, "ab12");
        EXPECT_EQ(g_cStatusData.GetStValue(LOGIN_STATE), LOGIN_STATE_WITH_SOMEBODY);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(TEST_MODE), 1);
    }
    EXPECT_EQ(ModeCalcs(), 0);
    // The refusal logs a line that states the expected payload size of 44.
    EXPECT_NE(Log().find("维修界面附加数据段错误，发送附加数据段应为44 或者指针 = NULL"), std::string::npos);
}

// What a request carries is told by its frame (length field and payload length), never by the
// sender's iDataLen: a request whose iDataLen is 0, short or too long is answered like one with the
// full length, by the maintenance handler and by the handlers that drop malformed requests.
TEST_F(OperBizTest, RequestsAreTakenByTheirFrameWhateverTheirDataLength) {
    struct Case {
        CPeer* pPeer;
        int iCmd;
        std::string strPayload;
        SleBizParams aiAnswer;
    };
    // The same frame rule is checked for the maintenance handler, a login that changes state, and
    // for two other peers that get the format-error answer to an unknown command.
    const Case cases[] = {
        {m_Oper.get(), MSG_OPER_LOGIN_INFO, LoginPayload("ab12", 0), Code(0, 1)},
        {m_Sc.get(), kUnknownCmd, "xyz", Code(IPCMSG_FORMAT_ERROR)},
        {m_Boot.get(), kUnknownCmd, "xyz", Code(IPCMSG_FORMAT_ERROR)},
    };
    // Sequence ids are set by hand, counting up from 0x51000, so each raw frame's answer can be
    // matched by WaitAnswer.
    int iSeq = 0x51000;
    for (const Case& c : cases) {
        // iFull is 96 plus the payload length; for a login that is 140. The loop tries 0, 96, 139,
        // 140 and 1140, and each must be answered as if the value were 140.
        const int iFull = 96 + static_cast<int>(c.strPayload.size());
        for (int iDataLen : {0, 96, iFull - 1, iFull, iFull + 1000}) {
            SCOPED_TRACE(std::to_string(c.iCmd) + " iDataLen " + std::to_string(iDataLen));
            CPeerFrame f;
            f.iAppId = c.pPeer == m_Oper.get() ? MODULE_OPERATOR : c.pPeer == m_Sc.get() ? MODULE_SC : MODULE_BOOT;
            f.iDestAppId = MODULE_CORE;
            f.iSeqId = ++iSeq;
            f.bNeedAck = true;
            f.iCmd = c.iCmd;
            f.strPayload = c.strPayload;
            std::string strFrame = PeerEncodeFrame(f);
            // Bytes 28 to 31 of the encoded frame are overwritten with iDataLen, low byte first.
            // For example, 140 becomes 8C 00 00 00.
            for (int i = 0; i < 4; ++i) strFrame[4 + 24 + i] = static_cast<char>(iDataLen >> (8 * i));
            ASSERT_TRUE(c.pPeer->SendRaw(strFrame));
            CPeerFrame ack;
            ASSERT_TRUE(WaitAnswer(*c.pPeer, iSeq, &ack));
            EXPECT_EQ(ack.aiParam, c.aiAnswer);
        }
    }
    // Every login case used "ab12", so the id stays the same whatever length field each frame
    // carried.
    EXPECT_STREQ(g_szOperatorId, "ab12");
    // The line ExecuteCMD writes for a malformed request must not appear: no frame here was taken
    // as malformed.
    EXPECT_EQ(Log().find("Msg Error!Quit! "), std::string::npos);
}

TEST_F(OperBizTest, OperatorLock) {
    const std::string strId = "op-7";
    // Link down: allowed at once, the station computer is not asked.
    CPeerFrame ack = AskOper(MSG_OPER_LOGIN_LOCK_OPERATOR, {}, strId);
    // While the link is interrupted, the lock is granted at once with code 0 and 1 in iParam1. It
    // sets the locked state and sends nothing to the station computer.
    EXPECT_EQ(ack.aiParam, Code(0, 1));
    EXPECT_EQ(g_cStatusData.GetStValue(LOGIN_STATE), LOGIN_STATE_ACCOUNT_LOCKED);
    EXPECT_TRUE(RequestsTo(*m_Sc, MSG_SC_LOCK_ID).empty());

    // With the link normal, the lock is relayed. Code 0 from the station computer becomes Code(0),
    // without the 1 of the local case, and -2 becomes -2.
    g_SlePublicStatus.ConnectState = CONNECT_STATE_COMM_NORMAL;
    for (int iScCode : {0, -2}) {
        SCOPED_TRACE(iScCode);
        m_Sc->SetAnswer(MSG_SC_LOCK_ID, iScCode);
        ack = AskOper(MSG_OPER_LOGIN_LOCK_OPERATOR, {}, strId);
        EXPECT_EQ(ack.aiParam, Code(iScCode == 0 ? 0 : -2));
    }
    // Both linked requests were relayed, and the operator id payload was passed on byte for byte.
    const auto relayed = RequestsTo(*m_Sc, MSG_SC_LOCK_ID);
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_EQ(relayed[0].strPayload, strId);

    // The station computer does not answer: -2 once the relay's wait is over.
    m_Sc->SetSilent(MSG_SC_LOCK_ID);
    const int iSeq = Send(*m_Oper, MSG_OPER_LOGIN_LOCK_OPERATOR, {}, strId);
    ASSERT_TRUE(WaitRequest(*m_Sc, MSG_SC_LOCK_ID, 3));
    PassAnswerWait();
    ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
    EXPECT_EQ(ack.aiParam, Code(-2));

    // Without payload: refused, the state still says locked.
    ack = AskOper(MSG_OPER_LOGIN_LOCK_OPERATOR);
    EXPECT_EQ(ack.aiParam, Code(-2));
    EXPECT_EQ(g_cStatusData.GetStValue(LOGIN_STATE), LOGIN_STATE_ACCOUNT_LOCKED);
}

// ---- relays, run mode, run control, queries ---------------------------------------------------

TEST_F(OperBizTest, DownloadVersionIsRelayedToTheCommunicationProcess) {
    // Both command ids are relayed as MSG_SC_DOWNLOAD_VERSION_REQ. The answer keeps the id the
    // requester used.
    m_Sc->SetAnswer(MSG_SC_DOWNLOAD_VERSION_REQ, 0);
    for (int iCmd : {MSG_SC_DOWNLOAD_VERSION_REQ, MSG_OPER_DOWNLOAD_VERSION_REQ}) {
        SCOPED_TRACE(iCmd);
        // The peer answers with its rule's code and parameters 0.
        CPeerFrame ack = AskOper(iCmd, {5, 6});
        EXPECT_EQ(ack.aiParam, kNone);
        EXPECT_EQ(ack.iCmd, iCmd);
    }
    const auto relayed = RequestsTo(*m_Sc, MSG_SC_DOWNLOAD_VERSION_REQ);
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_EQ(relayed[1].aiParam, kNone);  // the request's parameters are not passed on

    // A nonzero code from the communication process, -3 here, reaches the requester as -2.
    m_Sc->SetAnswer(MSG_SC_DOWNLOAD_VERSION_REQ, -3);
    EXPECT_EQ(AskOper(MSG_OPER_DOWNLOAD_VERSION_REQ).aiParam, Code(-2));

    m_Sc->SetSilent(MSG_SC_DOWNLOAD_VERSION_REQ);
    const int iSeq = Send(*m_Oper, MSG_OPER_DOWNLOAD_VERSION_REQ);
    // This is the fourth download request seen by the communication peer: two accepted, one
    // answered -3, and now the silent one.
    ASSERT_TRUE(WaitRequest(*m_Sc, MSG_SC_DOWNLOAD_VERSION_REQ, 4));
    PassAnswerWait();
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
    EXPECT_EQ(ack.aiParam, Code(-2));
}

TEST_F(OperBizTest, RunModeCommand) {
    // Mode 8 is accepted. The answer carries the mode again in iParam2, the status is set, and all
    // six parameters are posted unchanged.
    CPeerFrame ack = AskOper(MSG_CORE_RUN_MODE_CTRL_CMD, {8, 1, 2, 3, 4, 5});
    EXPECT_EQ(ack.aiParam, Code(0, 3585, 8));
    EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), 8);
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{RUN_MODE_CMD, {8, 1, 2, 3, 4, 5}, ""}}));
    // Modes -1 and 65536 are refused with -1. The run mode stays at 8 and nothing is posted.
    for (int iMode : {-1, 65536}) {
        SCOPED_TRACE(iMode);
        EXPECT_EQ(AskOper(MSG_CORE_RUN_MODE_CTRL_CMD, {iMode}).aiParam, Code(-1));
        EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), 8);
        EXPECT_TRUE(Posted().empty());
    }
}

// A command the full internal queue refuses is answered with an error and changes nothing: its state is
// not set ahead of a calculation that would never come.
TEST_F(OperBizTest, CommandsAFullQueueRefusesAreAnsweredWithAnErrorAndChangeNothing) {
    struct Case {
        const char* pszName;
        int iCmd;
        SleBizParams aiParam;
        std::string strText;
        int iRefusedCode;  // the internal message that must not be queued
    };
    // Each command names the internal message it would queue. The test checks that a full queue
    // holds no copy of that message and that the command's state was not changed ahead of time.
    const Case cases[] = {
        {"run mode", MSG_CORE_RUN_MODE_CTRL_CMD, {8, 1, 2, 3, 4, 5}, "", RUN_MODE_CMD},
        {"service start", MSG_CORE_SERVICE_MODE_CTRL_CMD, {0}, "", MSG_RUN_CONTROL},
        {"clock setting", MSG_OPER_SYNTIME, {5, 7}, "20240229235959", MSG_SYNCTIME},
        {"box change begin",
         MSG_OPER_TICKET_BOX_CHANGE_BEGIN,
         {7, 1, 2, 3, 4, 5},
         "",
         MSG_BIZ_TICKETBOX_CHANGE_BEGIN},
        {"box change finish", MSG_OPER_TICKET_BOX_CHANGE_FINISH, {9}, "", MSG_BIZ_TICKETBOX_CHANGE_FINISH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Run mode 1 and paused service are known starting values, so any change made before a
        // refused post would show.
        g_cStatusData.SetStValue(RUN_MODE, 1);
        g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, PAUSE_SERVICE);
        // MSG_PARAM_UPDATE is queued to the ticket business until SendMsg stops returning 0, which
        // leaves the queue full.
        while (g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PARAM_UPDATE, 0, 0, 0, 0, 0, 0, 0,
                                      nullptr) == 0) {
        }
        // The command whose post cannot be queued is answered with IPCMSG_EXECUTE_ERROR in
        // iParam0.
        EXPECT_EQ(AskOper(c.iCmd, c.aiParam, c.strText).aiParam, Code(IPCMSG_EXECUTE_ERROR));
        EXPECT_EQ(g_cStatusData.GetStValue(RUN_MODE), 1);
        EXPECT_EQ(g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE), PAUSE_SERVICE);
        ST_INNER_COMM_MSG stMsg;
        int iRefused = 0;
        // The queue is drained with a zero wait. Drained messages carrying the command's code are
        // counted, and the drain also frees room for the retry below.
        while (m_BizReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETBIZ, &stMsg, 0) > 0)
            iRefused += stMsg.iCmdCode == c.iRefusedCode ? 1 : 0;
        EXPECT_EQ(iRefused, 0);
        // Once there is room, the same command is taken.
        EXPECT_EQ(AskOper(c.iCmd, c.aiParam, c.strText).aiParam[0], IPCMSG_OK);
        Posted();
    }
}

// Run control that notes each command and whether its requester had the answer by then.
struct RecordingRunControl : CRunControl {
    // The base class is constructed with a null argument; only the overridden command hook is used
    // here.
    RecordingRunControl() : CRunControl(nullptr) {}
    CPeer* pRequester = nullptr;
    int iSeq = 0;
    std::vector<std::pair<int, int>> vecCalls;
    std::vector<bool> vecAnsweredFirst;
    // Each call notes the command and its source. It then waits up to kRealMs for the requester to
    // hold the answer, and records whether that answer arrived within the wait.
    void DealRunControlCmd(int iCmd, int iSource) override {
        vecCalls.push_back({iCmd, iSource});
        vecAnsweredFirst.push_back(platform::testing::WaitUntil(
            [&] { return SleBizRig::Answered(*pRequester, iSeq); }, SleBizRig::kRealMs));
    }
};

TEST_F(OperBizTest, RunControlAnswersFirstAndTellsTheMaintenanceProcessARunStart) {
    RecordingRunControl runControl;
    runControl.pRequester = m_Oper.get();
    pRunControl = &runControl;
    // The maintenance peer answers the run-start-finished notice with 0, so a notice that asks for
    // an answer gets one.
    m_Oper->SetAnswer(MSG_OPER_RUN_START_FINISH, 0);
    for (int iCmd : {RUN_END, RUN_START}) {
        runControl.iSeq = Send(*m_Oper, MSG_CORE_RUN_CONTROL, {iCmd});
        CPeerFrame ack;
        ASSERT_TRUE(WaitAnswer(*m_Oper, runControl.iSeq, &ack));
        EXPECT_EQ(ack.aiParam, kNone);
        SyncOper();
    }
    // Both commands reached the run-control object with source 1, and the requester held the
    // answer each time.
    EXPECT_EQ(runControl.vecCalls, (std::vector<std::pair<int, int>>{{RUN_END, 1}, {RUN_START, 1}}));
    EXPECT_EQ(runControl.vecAnsweredFirst, (std::vector<bool>{true, true}));
    // Only RUN_START sends a finished notice to module 49, once, with an answer requested and zero
    // parameters.
    const auto finished = RequestsTo(*m_Oper, MSG_OPER_RUN_START_FINISH);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].bNeedAck);
    EXPECT_EQ(finished[0].aiParam, kNone);

    // Without a run-control object the command is still answered.
    pRunControl = nullptr;
    EXPECT_EQ(AskOper(MSG_CORE_RUN_CONTROL, {RUN_END}).aiParam, kNone);
}

TEST_F(OperBizTest, StatusAndInnerStatusQueries) {
    struct Inner {
        int iSelector;
        int iCode;
    };
    // Selectors 1 to 5 each read their own inner value. Any other selector, 0 and 9 here, reads
    // SET_SERVICE_STATE.
    const Inner inner[] = {{1, CERTIFICATE},      {2, RFID_STATUS},     {3, RUN_STATE_CMD},
                           {4, DATA_BASE_STATUS}, {5, TPU_DOWNLOADING}, {0, SET_SERVICE_STATE},
                           {9, SET_SERVICE_STATE}};
    for (const Inner& c : inner) {
        SCOPED_TRACE(c.iSelector);
        // Each case writes 40 plus its selector. For example, selector 3 writes 43 into
        // RUN_STATE_CMD, so the answer shows which value was read.
        g_cInnerStatus.SetInnerValue(c.iCode, 40 + c.iSelector);
        EXPECT_EQ(AskOper(MSG_CORE_GET_SERVICE_SETTING, {c.iSelector}).aiParam, Code(0, 40 + c.iSelector));
    }

    g_cStatusData.SetStValue(RUN_MODE, 256);
    EXPECT_EQ(AskOper(MSG_CORE_GET_STATUS_INFO, {RUN_MODE}).aiParam, Code(0, 256));
    // An id the status table does not hold is answered 0 with value 0, not as an error.
    EXPECT_EQ(AskOper(MSG_CORE_GET_STATUS_INFO, {0x7E01}).aiParam, Code(0, 0));  // unknown id reads 0
    g_cStatusData.SetStValue(RUN_MODE, -1);
    // A negative status value is answered with code -2 while still carrying the value.
    EXPECT_EQ(AskOper(MSG_CORE_GET_STATUS_INFO, {RUN_MODE}).aiParam, Code(-2, -1));
    // The delayed-run status answers the delay while it is on, else 0.
    g_cInnerStatus.SetInnerValue(DELAY_RUN_TIME_VALUE, 30);
    g_cStatusData.SetStValue(DELAY_RUN_STATE, 1);
    EXPECT_EQ(AskOper(MSG_CORE_GET_STATUS_INFO, {DELAY_RUN_STATE}).aiParam, Code(0, 30));
    g_cStatusData.SetStValue(DELAY_RUN_STATE, 2);
    EXPECT_EQ(AskOper(MSG_CORE_GET_STATUS_INFO, {DELAY_RUN_STATE}).aiParam, Code(0, 0));

    // The status list: 4 bytes a status, id then value, both 16 bits little-endian.
    g_cStatusData.SetStValue(SERVICE_STATE, 3);
    CPeerFrame ack = AskOper(MSG_CORE_RUN_STATE_QUERY);
    EXPECT_EQ(ack.aiParam, kNone);
    // The status table is read with the same call the handler uses, so the payload can be compared
    // entry by entry.
    std::vector<_ST_VUR_STATUS_INFO_> all(256);
    const int iCount = g_cStatusData.GetAllStatus(all.data(), 256);
    ASSERT_GT(iCount, 0);
    // Each status takes 4 bytes, so the payload length is the status count times four.
    ASSERT_EQ(ack.strPayload.size(), static_cast<size_t>(iCount) * 4);
    bool bFound = false;
    for (int i = 0; i < iCount; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(ack.strPayload.data()) + 4 * i;
        // Both fields are read as 16 bits, low byte first. The check also looks for SERVICE_STATE
        // with the value 3 written just above.
        EXPECT_EQ(p[0] | (p[1] << 8), all[i].iVURID);
        EXPECT_EQ(p[2] | (p[3] << 8), all[i].iVURValue);
        bFound |= all[i].iVURID == SERVICE_STATE && (p[2] | (p[3] << 8)) == 3;
    }
    EXPECT_TRUE(bFound);
}

TEST_F(OperBizTest, ModuleNoticesAndClearError) {
    // The initialisation notice sets the maintenance process's init-done flag and is answered 0.
    g_stAgStatus.stModule.bOperInitDone = false;
    EXPECT_EQ(AskOper(MSG_MODULE_INITIALIZE_DONE).aiParam, kNone);
    EXPECT_TRUE(g_stAgStatus.stModule.bOperInitDone);
    // Parameter-update notices are answered 0 and queue nothing.
    for (int iCmd : {MSG_MODULE_PARAM_UPDATE, MSG_MODULE_PARAM_UPDATE_END})
        EXPECT_EQ(AskOper(iCmd, {3}).aiParam, kNone) << iCmd;
    EXPECT_TRUE(Posted().empty());

    EXPECT_EQ(AskOper(MSG_OPER_CLEAR_ERROR).aiParam, kNone);  // answered before the work
    // The clear-error request was answered before its work, so SyncOper is needed before the door
    // calls and posts can be checked.
    SyncOper();
    // Clearing errors initialises the door unit once and posts one mode-process message.
    EXPECT_EQ(m_Door.Calls(), std::vector<std::string>{"InitDoorUnit"});
    EXPECT_EQ(PostedCodes(), std::vector<int>{MSG_MODE_PROCESS});
}

// ---- clock setting -------------------------------------------------------------------------------

TEST_F(OperBizTest, ClockSettingPassesOnEveryKindAndChecksTheManualText) {
    struct Case {
        const char* pszName;
        int iKind;
        std::string strText;
        bool bPosted;
    };
    // Kinds 3 and 4 are passed on without text. Kind 5 is passed on only when its text is a valid
    // 14-digit local time; the refused cases test each field's range in turn.
    const Case cases[] = {
        {"timed kind, no text", 3, "", true},
        {"forced kind, no text", 4, "", true},
        {"manual, valid", 5, "20240229235959", true},
        {"manual, valid and terminated", 5, std::string("20231231000000\0", 15), true},
        {"manual, no text", 5, "", false},
        {"manual, 13 digits", 5, "2024022923595", false},
        {"manual, 15 digits", 5, "202402292359590", false},
        {"manual, not digits", 5, "2024-02-29 23:5", false},
        {"manual, 29 February of a common year", 5, "20230229120000", false},
        {"manual, month 13", 5, "20241301120000", false},
        {"manual, day 0", 5, "20240100120000", false},
        {"manual, hour 24", 5, "20240101240000", false},
        {"manual, minute 60", 5, "20240101126000", false},
        {"manual, before 1970", 5, "19691231235959", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Faults are cleared in each case so a refusal's fault row can be counted exactly.
        gate::testing::ClearFaults(g_cPubSleDb);
        CPeerFrame ack = AskOper(MSG_OPER_SYNTIME, {c.iKind, 7}, c.strText);
        EXPECT_EQ(ack.aiParam, kNone);  // answered 0 either way
        const auto posts = Posted();
        if (c.bPosted) {
            // The post carries the kind, the second parameter and the text unchanged, with a
            // trailing zero byte included when one was sent.
            EXPECT_EQ(posts, (std::vector<SleBizPost>{{MSG_SYNCTIME, {c.iKind, 7, 0, 0, 0, 0}, c.strText}}));
            EXPECT_TRUE(gate::testing::Faults(g_cPubSleDb).empty());
        } else {
            EXPECT_TRUE(posts.empty());
            // A refused manual text records one fault row and one operation row under the operator
            // id "000000" from the reset.
            EXPECT_EQ(gate::testing::Faults(g_cPubSleDb),
                      (std::vector<gate::testing::CFaultSeen>{{"0c800005", "手工时钟同步错误", "NULL"}}));
            const auto oper = gate::testing::OperRows(g_cPubSleDb);
            ASSERT_EQ(oper.size(), 1u);
            EXPECT_EQ(oper[0].iCode, 0x1802);
            EXPECT_EQ(oper[0].strOperId, "000000");
        }
    }
    EXPECT_TRUE(platform::RecordedCommands().empty());  // nothing reached the clock here
}

// ---- ticket box ----------------------------------------------------------------------------------

struct FakeBoxChange : CBoxChange {
    // iResult is returned by every unlock; 0 counts as success.
    int iResult = 0;
    std::vector<int> vecUnlocked;
    int BoxUnlock(int emBoxType) override {
        vecUnlocked.push_back(emBoxType);
        return iResult;
    }
};

TEST_F(OperBizTest, TicketBoxCommands) {
    struct Begin {
        int iBox;
        int iAnswer;
    };
    // Boxes 7 to 19 and 255 are accepted; 6 and 20 are refused with -1. A refused box still gets
    // its result notice but posts nothing.
    for (const Begin& c : {Begin{7, 0}, Begin{19, 0}, Begin{255, 0}, Begin{6, -1}, Begin{20, -1}}) {
        SCOPED_TRACE(c.iBox);
        // The number of result notices is read first, so the wait below is for one more notice
        // than before.
        const size_t uiResults = RequestsTo(*m_Oper, MSG_OPER_TICKET_BOX_CHANGE_BEGIN_RESULT).size();
        EXPECT_EQ(AskOper(MSG_OPER_TICKET_BOX_CHANGE_BEGIN, {c.iBox, 1, 2, 3, 4, 5}).aiParam, Code(c.iAnswer));
        // The result notice goes to the maintenance process in both cases, without waiting, after the
        // answer and the post.
        ASSERT_TRUE(WaitRequest(*m_Oper, MSG_OPER_TICKET_BOX_CHANGE_BEGIN_RESULT, uiResults + 1));
        EXPECT_FALSE(RequestsTo(*m_Oper, MSG_OPER_TICKET_BOX_CHANGE_BEGIN_RESULT).back().bNeedAck);
        const auto posts = Posted();
        if (c.iAnswer == 0)
            EXPECT_EQ(posts, (std::vector<SleBizPost>{{MSG_BIZ_TICKETBOX_CHANGE_BEGIN, {c.iBox, 1, 2, 3, 4, 5}, ""}}));
        else
            EXPECT_TRUE(posts.empty());
    }

    EXPECT_EQ(AskOper(MSG_OPER_TICKET_BOX_CHANGE_FINISH, {9, 8, 7, 6, 5, 4}).aiParam, kNone);
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{MSG_BIZ_TICKETBOX_CHANGE_FINISH, {9, 8, 7, 6, 5, 4}, ""}}));
    // With the business queue unbound, the finish post cannot be queued and the request is
    // answered -2. The queue is bound again right after.
    UnbindBizQueue();
    EXPECT_EQ(AskOper(MSG_OPER_TICKET_BOX_CHANGE_FINISH, {9}).aiParam, Code(-2));
    BindBizQueue();

    // The gate has no box-change object: unlock fails; with one, its result decides.
    EXPECT_EQ(AskOper(MSG_OPER_TICKET_BOX_UNLOCK, {2}).aiParam, Code(-2));
    FakeBoxChange box;
    pCTicBoxChange = &box;
    EXPECT_EQ(AskOper(MSG_OPER_TICKET_BOX_UNLOCK, {2}).aiParam, kNone);
    // A nonzero result from BoxUnlock, 5 here, becomes -2. Both box types reached the object in
    // order.
    box.iResult = 5;
    EXPECT_EQ(AskOper(MSG_OPER_TICKET_BOX_UNLOCK, {3}).aiParam, Code(-2));
    EXPECT_EQ(box.vecUnlocked, (std::vector<int>{2, 3}));
}

// ---- door and sensor tests ---------------------------------------------------------------------

TEST_F(OperBizTest, GateOpenAndSensorTestFromTheMaintenanceProcess) {
    // The entry open calls OpenDoor(1) and the exit open calls OpenDoor(0), each answered 0.
    EXPECT_EQ(AskOper(MSG_OPER_ENTRY_GATE_OPEN).aiParam, kNone);
    EXPECT_EQ(AskOper(MSG_OPER_EXIT_GATE_OPEN).aiParam, kNone);
    EXPECT_EQ(m_Door.Calls(), (std::vector<std::string>{"OpenDoor(1)", "OpenDoor(0)"}));

    m_Door.SetSensorBits(0x800005);  // sensors 1, 3 and 24
    CPeerFrame ack = AskOper(MSG_OPER_SENSER_TEST);
    // The sensor answer carries the whole mask in iParam1 and the 260-byte record as payload.
    EXPECT_EQ(ack.aiParam, Code(0, 0x800005));
    ASSERT_EQ(ack.strPayload.size(), 260u);
    const auto* p = reinterpret_cast<const unsigned char*>(ack.strPayload.data());
    // le32 reads four bytes low byte first, matching the record's little-endian fields.
    auto le32 = [](const unsigned char* q) { return q[0] | (q[1] << 8) | (q[2] << 16) | (q[3] << 24); };
    EXPECT_EQ(le32(p), 24);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(le32(p + 4 + 8 * i), i + 1);
        // Sensors 1, 3 and 24 sit at entries 0, 2 and 23, so only those status bytes are 1.
        EXPECT_EQ(p[8 + 8 * i], (i == 0 || i == 2 || i == 23) ? 1 : 0);
        EXPECT_EQ(p[9 + 8 * i] | p[10 + 8 * i] | p[11 + 8 * i], 0);
    }
    // The bytes from offset 196 onward, entries 24 to 31, are 64 zero bytes.
    EXPECT_EQ(std::string(ack.strPayload, 196), std::string(64, '\0'));

    m_Door.SetSensorBits(0x7);
    // When the door unit cannot give a mask, the answer is -2 with a zero mask.
    m_Door.SetResult("GetSensorStatus", false);  // the door unit gives no mask
    EXPECT_EQ(AskOper(MSG_OPER_SENSER_TEST).aiParam, Code(-2, 0));
    // Only the user-interface application gets the text.
    SyncOper();
    EXPECT_TRUE(RequestsTo(*m_Ui, MSG_APPUI_GATE_SENSOR_TEST_STATUS).empty());
    EXPECT_TRUE(RequestsTo(*m_Oper, MSG_APPUI_GATE_SENSOR_TEST_STATUS).empty());
}

TEST_F(OperBizTest, SensorTestFromTheUserInterfaceAlsoSendsTheText) {
    // The test runs logged in, as it does on the gate. The other cases leave this value set.
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
    struct Case {
        unsigned int uiMask;
        bool bReadable;
        SleBizParams aiAnswer;
        size_t uiRecord;
        std::string strList;
    };
    // strZeros is 24 zeros joined by commas, 47 characters in all: "0,0,...,0".
    std::string strZeros = "0";
    for (int i = 1; i < 24; ++i) strZeros += ",0";
    // The first case replaces the leading 0 with 1. The second drops the first 0 and the last ",0"
    // before adding ",1", which marks sensors 1 and 24. The unreadable case still sends an
    // all-zero text, but with no record and answer -2.
    const Case cases[] = {
        {0x1, true, Code(0, 1), 260, "1" + strZeros.substr(1)},
        {0x800001, true, Code(0, 0x800001), 260, "1" + strZeros.substr(1, strZeros.size() - 3) + ",1"},
        {0x1, false, Code(-2, 0), 0, strZeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiMask);
        m_Door.SetSensorBits(c.uiMask);
        m_Door.SetResult("GetSensorStatus", c.bReadable);
        const size_t uiTexts = RequestsTo(*m_Ui, MSG_APPUI_GATE_SENSOR_TEST_STATUS).size();
        const int iSeq = Send(*m_Ui, MSG_APPUI_GATE_SENSOR_TEST);
        CPeerFrame ack;
        ASSERT_TRUE(WaitAnswer(*m_Ui, iSeq, &ack));
        EXPECT_EQ(ack.aiParam, c.aiAnswer);
        EXPECT_EQ(ack.strPayload.size(), c.uiRecord);
        // The text follows the answer as its own request, without asking for an answer and with
        // all parameters zero.
        ASSERT_TRUE(WaitRequest(*m_Ui, MSG_APPUI_GATE_SENSOR_TEST_STATUS, uiTexts + 1));
        const CPeerFrame text = RequestsTo(*m_Ui, MSG_APPUI_GATE_SENSOR_TEST_STATUS).back();
        EXPECT_FALSE(text.bNeedAck);
        EXPECT_EQ(text.aiParam, kNone);
        EXPECT_EQ(text.strPayload, "{SensorCount:24,SensorStatusList :[" + c.strList + "]}");
        // The count confirms each expected list holds exactly 24 entries.
        EXPECT_EQ(std::count(c.strList.begin(), c.strList.end(), ',') + 1, 24);
    }
    // The request from module 120 left its own id as the current function code.
    EXPECT_EQ(g_cSleOperBiz.GetCurrentFunctionCode(), MSG_APPUI_GATE_SENSOR_TEST);
}

TEST_F(OperBizTest, DoorWorkModeTable) {
    g_cStatusData.SetStValue(RUN_MODE, 8);  // entry passages free
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, 1);
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);  // the operator runs the tests logged in
    struct Case {
        int iTest;
        const char* pszRefused;  // a door command the unit refuses, or null
        int iAnswer;
        std::vector<std::string> vecDoor;
    };
    // Each test value maps to a door work mode. Value 6 makes two calls and takes its answer from
    // the second. Value 8 clears alarms, sets mode 3 and runs the flap test. Values 9 and -1 are
    // refused with no door call.
    const Case cases[] = {
        // Leaving the test: maintenance close with its door mode, ceiling and indicator red, then the
        // calculation, which finds maintenance close again.
        {0,
         nullptr,
         0,
         {"ClearAlarms", "SetPcmWorkMode(4)", "FasSignalFeedBack(0)", "SetPcmWorkMode(3)",
          "OpenCeilingWizard(6)", "ControlDirIndication(7)", "GetCommStatus", "GetEmergencyMode",
          "FasSignalFeedBack(0)", "SetPcmWorkMode(3)", "OpenCeilingWizard(6)", "ControlDirIndication(7)"}},
        {1, nullptr, 0, {"SetPcmWorkMode(10)"}},
        {1, "SetPcmWorkMode(10)", -2, {"SetPcmWorkMode(10)"}},
        {2, nullptr, 0, {"SetPcmWorkMode(9)"}},
        {3, nullptr, 0, {"SetPcmWorkMode(11)"}},
        {4, nullptr, 0, {"SetPcmWorkMode(2)"}},
        {5, nullptr, 0, {"SetPcmWorkMode(3)"}},
        {6, nullptr, 0, {"SetPcmWorkMode(5)", "SetPcmWorkMode(6)"}},
        {6, "SetPcmWorkMode(5)", 0, {"SetPcmWorkMode(5)", "SetPcmWorkMode(6)"}},  // by the second only
        {6, "SetPcmWorkMode(6)", -2, {"SetPcmWorkMode(5)", "SetPcmWorkMode(6)"}},
        {7, nullptr, 0, {"SetPcmWorkMode(14)"}},
        {8, nullptr, 0, {"ClearAlarms", "SetPcmWorkMode(3)", "FlapTest(1)"}},
        {8, "FlapTest(1)", -2, {"ClearAlarms", "SetPcmWorkMode(3)", "FlapTest(1)"}},
        {9, nullptr, -1, {}},
        {-1, nullptr, -1, {}},
    };
    // The display (module 120) sees the modes set.
    CUiModeWatch watch(*m_Ui);
    // Only the leaving case, 0, produces mode notices on module 120, two each time.
    size_t uiModes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iTest) + (c.pszRefused ? std::string(" refused ") + c.pszRefused : ""));
        m_Door.ClearCalls();
        // The refused call fails only for its own case and is restored afterwards, so the next
        // case starts with every call succeeding.
        if (c.pszRefused) m_Door.SetResult(c.pszRefused, false);
        EXPECT_EQ(AskOper(MSG_OPER_PCM_GATEMODE_CTRL_TEST, {c.iTest}).aiParam, Code(c.iAnswer));
        if (c.pszRefused) m_Door.SetResult(c.pszRefused, true);
        EXPECT_EQ(m_Door.Calls(), c.vecDoor);
        uiModes += c.iTest == 0 ? 2 : 0;
    }
    // Leaving the test (0) sets maintenance close with the direction (exit) and the run mode's free mode
    // (entry free, not shown on an exit-direction gate), and so does the calculation after it: two mode
    // notices each, none for the others.
    EXPECT_EQ(watch.Flush(), std::vector<int>(uiModes, 0x104));
}

// ---- commands that post to the ticket business thread -------------------------------------------

TEST_F(OperBizTest, TestSettingsPostedToTheTicketBusiness) {
    struct Case {
        int iCmd;
        int iParam0;
        int iAnswer;
        std::vector<SleBizPost> vecPosts;
    };
    // Gate-mode setup 1 posts normally-close and 0 posts always-on, both from source 49. Test mode
    // 1 and 0 post TEST_MODE. Values 2 and -1 are refused with nothing posted. The box-status
    // request posts a notify and is never answered, which the 1 in its answer column marks.
    const Case cases[] = {
        {MSG_OPER_GATE_MODE_SETUP, 1, 0, {{MSG_RUN_CONTROL, {GATE_NORMALLY_CLOSE, 49, 0, 0, 0, 0}, ""}}},
        {MSG_OPER_GATE_MODE_SETUP, 0, 0, {{MSG_RUN_CONTROL, {GATE_ALWAYS_ON, 49, 0, 0, 0, 0}, ""}}},
        {MSG_OPER_GATE_MODE_SETUP, 2, -1, {}},
        {MSG_OPER_GATE_MODE_SETUP, -1, -1, {}},
        {MSG_MODULE_TEST_ENTER_LEAVE_MODE, 1, 0, {{SET_INNER_STATUS, {TEST_MODE, 1, 0, 0, 0, 0}, ""}}},
        {MSG_MODULE_TEST_ENTER_LEAVE_MODE, 0, 0, {{SET_INNER_STATUS, {TEST_MODE, 0, 0, 0, 0, 0}, ""}}},
        {MSG_MODULE_TEST_ENTER_LEAVE_MODE, 2, -1, {}},
        {MSG_OPER_DI_TEST, 5, 0, {{SET_INNER_STATUS, {DI_TEST_STATE, 5, 0, 0, 0, 0}, ""}}},
        {MSG_CORE_GET_TIC_BOX_STATUS, 0, 1, {{MSG_BIZ_TICKETBOX_CHANGE_NOTIFY, {0, 0, 0, 0, 0, 0}, ""}}},
    };
    // The table runs once with the business queue bound and once unbound. In the unbound pass
    // nothing is posted and every answered post becomes -2.
    for (bool bBound : {true, false}) {
        if (!bBound) UnbindBizQueue();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.iCmd) + " " + std::to_string(c.iParam0) + (bBound ? "" : " unbound"));
            const int iSeq = Send(*m_Oper, c.iCmd, {c.iParam0});
            SyncOper();
            CPeerFrame ack;
            const bool bAnswer = c.iAnswer != 1;  // the box status request is never answered
            ASSERT_EQ(WaitAnswer(*m_Oper, iSeq, &ack, bAnswer ? kRealMs : 0), bAnswer);
            if (bAnswer) {
                // A post that cannot be queued is answered -2.
                const int iExpected = (!bBound && !c.vecPosts.empty()) ? -2 : c.iAnswer;
                EXPECT_EQ(ack.aiParam, Code(iExpected));
            }
            EXPECT_EQ(Posted(), bBound ? c.vecPosts : std::vector<SleBizPost>{});
        }
    }
    // The queue is bound again so TearDown and later tests find it in place.
    BindBizQueue();
}

TEST_F(OperBizTest, TicketUnitTestsTheGateDoesNotDrive) {
    // The test-ticket count is set to 17 so its query answer can be recognised.
    g_cInnerStatus.SetInnerValue(TEST_TICKET_COUNT, 17);
    // The found-ticket flag is raised so that its clearing by one of the commands below can be
    // seen.
    g_bFoundTicket = true;
    struct Case {
        int iCmd;
        int iParam0;
        int iAnswer;
    };
    // The buzzer test and the test-mode setup succeed. The tongue, withdraw and reject tests, and
    // RFID reads 1 and 3, are answered -2. RFID reads 4 and 0 are refused with -1.
    const Case cases[] = {
        {MSG_OPER_BUZZER_TEST, 0, 0},          {MSG_OPER_TONGUE_RUNGS_TEST, 1, -2},
        {MSG_OPER_TONGUE_RUNGS_TEST, 0, -2},   {MSG_OPER_CHECK_WD_HAVE_CARD, 0, -2},
        {MSG_OPER_SINGLE_REJECT_TICKET_TEST, 0, -2}, {MSG_OPER_WITHDRAW_INITILIZE, 0, -2},
        {MSG_OPER_RFID_READ_TEST, 1, -2},      {MSG_OPER_RFID_READ_TEST, 3, -2},
        {MSG_OPER_RFID_READ_TEST, 4, -1},      {MSG_OPER_RFID_READ_TEST, 0, -1},
        {MSG_OPER_TEST_MODE_SETUP, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iCmd) + " " + std::to_string(c.iParam0));
        EXPECT_EQ(AskOper(c.iCmd, {c.iParam0}).aiParam, Code(c.iAnswer));
    }
    EXPECT_FALSE(g_bFoundTicket);
    EXPECT_EQ(AskOper(MSG_OPER_GET_TEST_TICKET_COUNT).aiParam, Code(0, 17));
    EXPECT_TRUE(Posted().empty());
    const std::string log = Log();
    EXPECT_NE(log.find("舌档打开测试失败"), std::string::npos);
    EXPECT_NE(log.find("舌档关闭测试失败"), std::string::npos);

    // The ticket-input test: set at once and through the ticket business, the count restarted.
    EXPECT_EQ(AskOper(MSG_OPER_WD_TEST, {2}).aiParam, Code(-2));
    EXPECT_EQ(g_cInnerStatus.GetInnerValue(WD_TEST_STATE), 2);
    EXPECT_EQ(Posted(), (std::vector<SleBizPost>{{SET_INNER_STATUS, {WD_TEST_STATE, 2, 0, 0, 0, 0}, ""},
                                                 {SET_INNER_STATUS, {TEST_TICKET_COUNT, 0, 0, 0, 0, 0}, ""}}));

    // Body check: 0 enables passenger detection, 1 disables it, anything else leaves it.
    for (int iValue : {0, 1, 2}) EXPECT_EQ(AskOper(MSG_OPER_BODY_CHECK_SETUP, {iValue}).aiParam, kNone);
    // Through the door's work mode: detection on is mode 0, off mode 1.
    EXPECT_EQ(m_Door.Calls(), (std::vector<std::string>{"SetPcmWorkMode(1)", "SetPcmWorkMode(0)"}));
    // Enabling passenger detection writes a log line.
    EXPECT_NE(Log().find("体检测设置[启用]"), std::string::npos);
}

// ---- lights and lamps --------------------------------------------------------------------------

TEST_F(OperBizTest, DirectionCeilingAndCautionLights) {
    struct Case {
        int iValue;
        const char* pszDirection;
        const char* pszCeiling;
    };
    // Each value 0 to 5 maps to a direction light and a ceiling light. Values 6 and -1 make no
    // door call.
    const Case cases[] = {
        {0, "ControlDirIndication(7)", "OpenCeilingWizard(6)"}, {1, "ControlDirIndication(6)", "OpenCeilingWizard(7)"},
        {2, "ControlDirIndication(1)", "OpenCeilingWizard(3)"}, {3, "ControlDirIndication(0)", "OpenCeilingWizard(2)"},
        {4, "ControlDirIndication(3)", "OpenCeilingWizard(1)"}, {5, "ControlDirIndication(2)", "OpenCeilingWizard(0)"},
        {6, nullptr, nullptr},                                  {-1, nullptr, nullptr},
    };
    // The door facade shows the requested direction light only during the maintenance direction test;
    // otherwise the light follows the paired gates in service: none here, red both ways.
    for (bool bDirectionTest : {true, false}) {
        // The requested direction light is shown only while maintenance mode is on and the current
        // function code is the direction test. Both are set or cleared together here.
        g_cStatusData.SetStValue(MAINTENANCE_MODE, bDirectionTest ? 1 : 0);
        g_cSleOperBiz.SetCurrentFunctionCode(bDirectionTest ? MSG_APPUI_DOOR_DIRECTION_TEST : 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.iValue) + (bDirectionTest ? " in the direction test" : ""));
            m_Door.ClearCalls();
            EXPECT_EQ(AskOper(MSG_OPER_DIRECTION_SCREEN_TEST, {c.iValue}).aiParam, kNone);
            EXPECT_EQ(AskOper(MSG_OPER_TOPWIZARD_LED_TEST, {c.iValue}).aiParam, kNone);
            std::vector<std::string> expected;
            if (c.pszDirection)
                expected = {bDirectionTest ? c.pszDirection : "ControlDirIndication(7)", c.pszCeiling};
            EXPECT_EQ(m_Door.Calls(), expected);
        }
    }
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 0);
    g_cSleOperBiz.SetCurrentFunctionCode(0);

    // Caution lamps: the value is the lamp mask of the lamp test (red on both sides here).
    m_Door.ClearCalls();
    // The lamps are closed first, then the colour lamps opened, and the request is answered 0.
    EXPECT_EQ(AskOper(MSG_OPER_CAUTION_LED_TEST, {0x34}).aiParam, kNone);
    EXPECT_EQ(m_Door.Calls(), (std::vector<std::string>{"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)",
                                                        "OpenColorLamp(0,1)", "OpenColorLamp(0,0)"}));
}

// ---- never answered, unknown, malformed -------------------------------------------------------

TEST_F(OperBizTest, CommandsThatAreNeverAnsweredAndUnknownCommands) {
    // These commands are handled but never answered. The input-status test is among them because
    // the input board works here.
    const int never[] = {MSG_OPER_SET_STATION_UI,      MSG_OPER_CLEAR_WARNING_TEST,  MSG_OPER_SINGLE_WITHDRAW_TICKET_TEST,
                         MSG_OPER_TICKET_BOX_LOCK_TEST, MSG_OPER_WRONG_RESET_TEST,    MSG_OPER_TICKET_BOX_STATUS,
                         MSG_OPER_RFID_WRITE_TEST,     MSG_OPER_SINGLE_BODY_ACTION_TEST,
                         MSG_OPER_GET_DI_STATUS_TEST};  // the last with a working input board
    std::vector<int> seqs;
    // All requests are sent first. A single SyncOper then shows that all were handled, since
    // module 49's requests are taken in order.
    for (int iCmd : never) seqs.push_back(Send(*m_Oper, iCmd, {1}));
    SyncOper();
    for (size_t i = 0; i < seqs.size(); ++i) EXPECT_FALSE(Answered(*m_Oper, seqs[i])) << std::hex << never[i];
    EXPECT_TRUE(Posted().empty());

    // Unknown commands, also the gaps between known test ids: -1 and a log line with the request.
    for (int iCmd : {0x3321, 0x3356, 0x3106, 0x77}) {
        SCOPED_TRACE(iCmd);
        EXPECT_EQ(AskOper(iCmd, {0x12, 0, 0, 0, 0, 0xABCD}).aiParam, Code(-1));
    }
    EXPECT_NE(Log().find("接收到消息：ID=[0x3321]，参数0=[0x0012]，参数1=[0x0000]，参数2=[0x0000]，参数3=[0x0000]，"
                         "参数4=[0x0000]，参数5=[0xabcd]，附加数据段长度=[0]"),
              std::string::npos);
}

TEST_F(OperBizTest, MalformedRequestIsFreedWithoutAnswer) {
    VurShmMsgStruct* pLying = Request(MODULE_OPERATOR, MSG_CORE_GET_STATUS_INFO, {RUN_MODE});
    // A payload length of 10 is announced on a request that carries no payload, which makes it
    // malformed.
    pLying->stProcMsg.iAppendArgLen = 10;  // announces a payload it does not carry
    // Both the malformed request and the null one return false and get no answer.
    EXPECT_FALSE(g_cSleOperBiz.ExecuteCMD(pLying));
    EXPECT_FALSE(g_cSleOperBiz.ExecuteCMD(nullptr));
    // A well-formed one from the same module, directly: answered over its route.
    EXPECT_TRUE(g_cSleOperBiz.ExecuteCMD(Request(MODULE_OPERATOR, MSG_CORE_GET_STATUS_INFO, {RUN_MODE}, 0, 0x77)));
    ASSERT_TRUE(WaitAnswer(*m_Oper, 0x77, nullptr));
    // Nothing arrives under sequence id 0x5EED.
    EXPECT_FALSE(Answered(*m_Oper, 0x5EED));
    EXPECT_NE(Log().find("Msg Error!Quit! "), std::string::npos);
}

// ---- QR scanner test ---------------------------------------------------------------------------

TEST_F(OperBizTest, QRCodeTestAnswersTheCodeAtOnce) {
    struct Case {
        int iCmd;
        CQRCodeApp* pApp;
        void (*pfnScan)(void*, char*);
    };
    // Command one drives the entry scanner and command two the exit scanner. perfectFunc is the
    // call a reading thread makes to hand over a code.
    const Case cases[] = {{MSG_OPER_QRCODE_ONE_TEST, &g_EntryQRCodeApp, &CEntryQRCodeApp::perfectFunc},
                          {MSG_OPER_QRCODE_TWO_TEST, &g_ExitQRCodeApp, &CExitQRCodeApp::perfectFunc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iCmd);
        const int iSeq = Send(*m_Oper, c.iCmd);
        // The poll-test flag shows the scanner has been armed, so time can be moved only after the
        // test has started waiting.
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return c.pApp->GetPollTestFlag(); }, kRealMs));
        // Five simulated seconds pass with no code, and no answer may have been sent yet.
        m_Clock.AdvanceInSteps(5000, 500);
        EXPECT_FALSE(Answered(*m_Oper, iSeq));
        // The scanner reads a code (as its reading thread would hand it over).
        char szCode[] = "QR-0123456789";
        c.pfnScan(c.pApp, szCode);
        CPeerFrame ack;
        ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
        EXPECT_EQ(ack.aiParam, kNone);
        ASSERT_EQ(ack.strPayload.size(), 256u);
        // The answer payload is the whole 256-byte buffer: the code followed by zero bytes.
        EXPECT_EQ(ack.strPayload, std::string(szCode) + std::string(256 - strlen(szCode), '\0'));
        // Handing over the code ends the test mode, so the scanner's flag is lowered again.
        EXPECT_FALSE(c.pApp->GetPollTestFlag());
        EXPECT_TRUE(Posted().empty());  // the code went to the test, not to a transaction
    }
}

TEST_F(OperBizTest, QRCodeTestWithoutCodeAnswersTimeoutAfterFortySeconds) {
    const int iSeq = Send(*m_Oper, MSG_OPER_QRCODE_ONE_TEST);
    ASSERT_TRUE(platform::testing::WaitUntil([] { return g_EntryQRCodeApp.GetPollTestFlag(); }, kRealMs));
    // 38 s is still inside the 40 s wait, so there is no answer. Three more seconds pass the
    // limit.
    m_Clock.AdvanceInSteps(38000, 1000);
    EXPECT_FALSE(Answered(*m_Oper, iSeq));
    m_Clock.AdvanceInSteps(3000, 500);
    CPeerFrame ack;
    ASSERT_TRUE(WaitAnswer(*m_Oper, iSeq, &ack));
    // A timeout is answered with code 0 and -202 in iParam1, with no payload.
    EXPECT_EQ(ack.aiParam, Code(0, -202));
    EXPECT_TRUE(ack.strPayload.empty());
    EXPECT_NE(Log().find("二维码识别测试超时 失败！"), std::string::npos);
    // The flag is lowered here so later tests find the entry scanner unarmed.
    g_EntryQRCodeApp.SetPollTestFlag(false);
}

// ---- reader tests and station setting ---------------------------------------------------------

TEST_F(OperBizTest, ReaderTestsGoToTheReaderTestWhereTheGateHasTheReader) {
    CRecordingTpuUnit entryUnit, exitUnit;
    CTpuUnitInstall installEntry(g_EntryTpuApp, &entryUnit), installExit(g_ExitTpuApp, &exitUnit);
    // The two units report different statuses, so the answer shows which reader was asked.
    entryUnit.SetStatus(7);
    exitUnit.SetStatus(9);
    struct Case {
        const char* pszSubType;
        bool bEntry;
        bool bExit;
    };
    // Sub-types 1 and 4 have only the entry reader, 2 and 5 only the exit reader, and 3 and 6
    // both. Sub-types 0 and "x" have neither.
    const Case cases[] = {{"1", true, false}, {"2", false, true}, {"3", true, true}, {"4", true, false},
                          {"5", false, true}, {"6", true, true},  {"0", false, false}, {"x", false, false}};
    for (const Case& c : cases) {
        for (bool bEntrySide : {true, false}) {
            SCOPED_TRACE(std::string("sub-type ") + c.pszSubType + (bEntrySide ? " entry" : " exit"));
            g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, c.pszSubType);
            entryUnit.ClearCalls();
            exitUnit.ClearCalls();
            const size_t uiFinished = RequestsTo(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH).size();
            const int iCmd = bEntrySide ? MSG_OPER_TPU_ONE_TEST : MSG_OPER_TPU_TWO_TEST;
            // The second parameter, 0x2B0A, comes back in iParam1 of the finish notice when the
            // side has no reader.
            CPeerFrame ack = AskOper(iCmd, {TPU_GETTPUSTATUS_TEST, 0x2B0A});
            CRecordingTpuUnit& side = bEntrySide ? entryUnit : exitUnit;
            CRecordingTpuUnit& other = bEntrySide ? exitUnit : entryUnit;
            // A test on one side never touches the other side's reader.
            EXPECT_TRUE(other.Calls().empty());
            if (bEntrySide ? c.bEntry : c.bExit) {
                // The side's reader answered its status.
                EXPECT_EQ(ack.aiParam, Code(0, bEntrySide ? 7 : 9));
                EXPECT_EQ(side.Calls(), std::vector<std::string>{"GetStatus"});
                SyncOper();
                // When the reader is present, no finish notice is sent.
                EXPECT_EQ(RequestsTo(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH).size(), uiFinished);
            } else {
                // The missing reader is answered -2 here.
                EXPECT_EQ(ack.aiParam, Code(-2));
                EXPECT_TRUE(side.Calls().empty());
                ASSERT_TRUE(WaitRequest(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH, uiFinished + 1));
                const CPeerFrame finish = RequestsTo(*m_Oper, MSG_MODULE_TPUSOFT_UPDATE_FINISH).back();
                EXPECT_FALSE(finish.bNeedAck);
                // The finish notice asks for no answer and carries 0x80000000 and the request's
                // second parameter.
                EXPECT_EQ(finish.aiParam, Code(static_cast<int>(0x80000000u), 0x2B0A));
            }
        }
    }
    EXPECT_NE(Log().find("cSleOperBiz.TpuTestBySubType()-["), std::string::npos);
    // A side without a reader writes this line along with the handler's name line.
    EXPECT_NE(Log().find("Error Ag Physic Type, Exit Processiong Tpu Test"), std::string::npos);
}

TEST_F(OperBizTest, StationSettingResetsThenInitialisesBothReaders) {
    CRecordingTpuUnit entryUnit, exitUnit;
    CTpuUnitInstall installEntry(g_EntryTpuApp, &entryUnit), installExit(g_ExitTpuApp, &exitUnit);
    // The exit reader's initialisation fails with 0x31, while its resets still succeed.
    exitUnit.SetResult("InitTpu", 0x31);
    // Sub-type 1 would have only the entry reader, yet the station setting still works on both.
    g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "1");  // no sub-type check here
    const int iSeq = Send(*m_Oper, MSG_OPER_SET_STATION, {9, 4});
    SyncOper();
    // Reset, then reset and initialise, on each reader.
    const std::vector<std::string> kInitialised = {"ResetTpu", "ResetTpu", "InitTpu", "GetStatus", "GetTpuInfo"};
    EXPECT_EQ(entryUnit.Calls(), kInitialised);
    EXPECT_EQ(exitUnit.Calls(), (std::vector<std::string>{"ResetTpu", "ResetTpu", "InitTpu"}));
    // Each run answers the same request: the resets and the entry initialisation 0, the exit one -2.
    std::vector<int> codes;
    // One request gets several answers. Every answer frame with this sequence id is gathered in
    // arrival order.
    for (const CPeerFrame& f : m_Oper->Received())
        if (f.iNetFlag == VUR_NET_FLAG_ACK && f.iSeqId == iSeq) codes.push_back(f.aiParam[0]);
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, IPCMSG_EXECUTE_ERROR}));
}

// ---- the pieces of the sensor answer and the clock text -----------------------------------------

TEST(SleOperBizParts, SensorTextAndManualClockText) {
    char szText[4096];
    // A zero mask gives 24 zeros, and the returned length equals the text's strlen.
    const int iLen = FormatDoorSensorText(0, szText, sizeof szText);
    EXPECT_EQ(iLen, static_cast<int>(strlen(szText)));
    EXPECT_STREQ(szText,
                 "{SensorCount:24,SensorStatusList :[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}");
    FormatDoorSensorText(0xFF000001u, szText, sizeof szText);  // bits above sensor 24 are not reported
    EXPECT_STREQ(szText,
                 "{SensorCount:24,SensorStatusList :[1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}");
    char szSmall[20];
    // A 20-byte buffer holds 19 characters and the terminator, and 19 is returned.
    EXPECT_EQ(FormatDoorSensorText(0, szSmall, sizeof szSmall), 19);  // cut to fit, terminated

    // 2000 is divisible by 400, so 29 February is valid. 2100 is divisible by 100 but not by 400,
    // so it is refused.
    EXPECT_TRUE(IsManualClockText("20000229000000", 14));   // a leap century year
    EXPECT_FALSE(IsManualClockText("21000229000000", 14));  // not a leap year
    EXPECT_TRUE(IsManualClockText("19700101000000", 14));
    // A length of 13 is refused even though the text has 14 digits, because only the given bytes
    // are counted.
    EXPECT_FALSE(IsManualClockText("20240101000000", 13));
    EXPECT_FALSE(IsManualClockText(nullptr, 14));
    // A zero byte in place of the 14th digit is refused: the zero bytes allowed are only those
    // after all 14 digits.
    EXPECT_FALSE(IsManualClockText("2024010100000\0", 14));
}

}  // namespace
