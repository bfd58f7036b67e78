// The ticket share threads on the exchange as the process runs it: the passenger-flow table of a sample
// database, the front ends on recording reader units, the door facade on a recording door unit, the
// display as a peer of module 120, the cloud uploads through the process's cloud gate service to the device
// monitor simulator, and the driven clock.
#include "TicketShare.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "CardReaderTesting.h"
#include "CloudAGServiceTesting.h"
#include "ParamDownloadGz.h"
#include "SoapExchange.h"
#include "StartUp.h"
#include "EntryTpuApp.h"
#include "EnvParamAnalysis.h"
#include "ExitTpuApp.h"
#include "RecordingDoorUnit.h"
#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketUiTesting.h"

namespace {

// A passenger-flow record as the simulator keeps it: five texts in the order Rec builds them
// (minute, category, sub-type, direction, persons). A FlowCall is the records of one upload call,
// in the order they were sent.
typedef cloudtest::CDeviceMonitorRecord::FlowRecord FlowRecord;
typedef std::vector<FlowRecord> FlowCall;
typedef cloudtest::CDeviceMonitorRecord::Pairs Pairs;

// The day SetLocalTime puts the driven clock on, and the default BUSI_DATE of inserted rows; a
// flow minute is this text followed by HHMM, so the 10:15 group reads kDay + "1015".
const char* const kDay = "20250314";

// A reader unit that keeps the driven time of each beep.
class CBeepTimesUnit : public CRecordingTpuUnit {
public:
    // Beeps come from a share thread while the test thread reads them, so each push happens under
    // the mutex. The time is the driven monotonic clock, which lets the gap between beeps be
    // measured in driven milliseconds.
    void Beep() override {
        std::lock_guard<std::mutex> lock(m_BeepMutex);
        m_vecBeeps.push_back(platform::MonotonicMs());
        CRecordingTpuUnit::Beep();
    }
    // Returns a copy, so the caller can inspect it without holding the lock while the share thread
    // goes on beeping.
    std::vector<uint64_t> Beeps() {
        std::lock_guard<std::mutex> lock(m_BeepMutex);
        return m_vecBeeps;
    }

private:
    std::mutex m_BeepMutex;
    std::vector<uint64_t> m_vecBeeps;
};

// A door unit that keeps the bytes handed to the lamp.
class CLampDoorUnit : public CRecordingDoorUnit {
public:
    // Keeps exactly three bytes, embedded NULs included, so a value such as "5" followed by two
    // zero bytes compares whole. A null value is recorded as the text "null".
    bool OpenLamp(const char* pszValue, bool bEntry) override {
        std::lock_guard<std::mutex> lock(m_LampMutex);
        m_strLamp = pszValue ? std::string(pszValue, 3) : "null";
        return CRecordingDoorUnit::OpenLamp(pszValue, bEntry);
    }
    std::string Lamp() {
        std::lock_guard<std::mutex> lock(m_LampMutex);
        return m_strLamp;
    }

private:
    std::mutex m_LampMutex;
    std::string m_strLamp;
};

// Builds a zeroed message the way the queue would deliver it. The payload is copied into
// szParamData with its length in iAppendArgLen, so it must fit that buffer; an empty payload
// leaves length 0, which the handlers treat as a missing parameter.
ST_INNER_COMM_MSG Message(int iCode, int iParam0 = 0, const std::string& strPayload = "") {
    ST_INNER_COMM_MSG stMsg;
    memset(&stMsg, 0, sizeof stMsg);
    stMsg.iCmdCode = iCode;
    stMsg.iParam0 = iParam0;
    stMsg.iAppendArgLen = static_cast<unsigned int>(strPayload.size());
    memcpy(stMsg.szParamData, strPayload.data(), strPayload.size());
    return stMsg;
}

// m_Share and m_Proc each hold their own handlers and their own connection. Queue-path tests start
// m_Share's threads; the rest call m_Proc's handlers synchronously on the test thread.
struct TicketShareTest : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    CTicketShare m_Share;       // its threads, for what goes through the queue
    CTicketShareProcess m_Proc;  // its handlers, called directly

    // The device monitor simulator's results are set to -1 (failure), so a test that wants a
    // successful status list or flow upload must set it to 0 itself. Physical type "3" is a
    // both-direction sub-type, so without parameter 34 the pool would default to 5 threads.
    void SetUp() override {
        SleBizRig::SetUp();
        m_Ui = StartPeer(MODULE_APPUI);
        Sync(*m_Sc);
        cloudtest::DeviceMonitor().Start();
        cloudtest::DeviceMonitor().ClearUploadCalls();
        cloudtest::DeviceMonitor().SetStatusListResult(-1);
        cloudtest::DeviceMonitor().SetUploadFlowResult(-1);
        cloudtest::DeviceMonitor().SetUploadFlowHook(nullptr);
        for (SLE_ALL_STATE_ID id : {SERVICE_STATE, GATE_STATE, SENSOR_STATE, RUN_STATE, STATE_CHANNELE_DIRECTION})
            g_cStatusData.SetStValue(id, 0);
        g_SpecParam.Clear();
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, "3");
        g_EnvParaAnalysis.Clear();
        // m_Proc's own connection must be open before any direct handler call touches the
        // passenger-flow table.
        ASSERT_EQ(m_Proc.OpenDb(), 0);
        SetLocalTime(10, 0, 0);
    }
    // The hook is cleared before Stop, so no pending upload the upload thread still runs can
    // re-enter a test lambda whose captures have gone. Stop comes before CloseDb because share
    // threads still handling a message may be using that connection.
    void TearDown() override {
        cloudtest::DeviceMonitor().SetUploadFlowHook(nullptr);
        m_Share.Stop();
        m_Proc.CloseDb();
        m_Share.m_TicketShareProcess.CloseDb();
        // Restored because SwitchesAndUnknownCodes and the parameter-update test turn these
        // process-wide switches off.
        g_IsAutoParamUpdate = g_IsSyncDeviceStatus = g_IsSyncFlowData = true;
        g_SpecParam.Clear();
        g_EnvParaAnalysis.Clear();
        if (m_Ui) m_Ui->Stop();
        SleBizRig::TearDown();
    }

    // The driven wall clock at that local time of kDay.
    static void SetLocalTime(int iHour, int iMinute, int iSecond) {
        // tm_year counts from 1900 and tm_mon from 0, so these fields name kDay. tm_isdst -1 lets
        // mktime decide daylight saving, so the local time asked for is the one the handlers will
        // read.
        struct tm stTm;
        memset(&stTm, 0, sizeof stTm);
        stTm.tm_year = 2025 - 1900;
        stTm.tm_mon = 2;
        stTm.tm_mday = 14;
        stTm.tm_hour = iHour;
        stTm.tm_min = iMinute;
        stTm.tm_sec = iSecond;
        stTm.tm_isdst = -1;
        platform::SetWallClock(mktime(&stTm));
    }

    // A passenger-flow row as the transaction writes it.
    static void InsertFlow(const std::string& strTime, const std::string& strCategory, const std::string& strSubType,
                           const std::string& strBusiType, const std::string& strPersons,
                           const std::string& strDate = kDay) {
        // Numeric columns go in unquoted, so passing "NULL" stores an SQL null, while date and
        // time are quoted texts. TEST_FLAG -1 marks a row not yet counted; a successful upload
        // sets it to 1.
        const std::string strSql =
            "insert into DATA_YPT_TRAN(BUSI_TYPE, BUSI_DATE, BUSI_TIME, UD_CATEGORY, UD_SUB_TYPE, BUSI_PUB_SN, "
            "TEST_FLAG) values(" +
            strBusiType + ", '" + strDate + "', '" + strTime + "', " + strCategory + ", " + strSubType + ", " +
            strPersons + ", -1);";
        char szErr[256] = {0};
        // Inserts go through the process's connection g_cPubSleDb, not the handlers' own, as the
        // transaction would.
        ASSERT_EQ(g_cPubSleDb.Execute(strSql.c_str(), szErr), 0) << szErr;
    }
    // The flags of the rows, in insertion order.
    static std::vector<int> Flags() {
        // In GetTable's result, row 0 holds the column names, so the data cells are indices 1 to
        // iRow.
        char** ppResult = nullptr;
        int iRow = 0, iCol = 0;
        char szErr[256] = {0};
        std::vector<int> out;
        EXPECT_EQ(g_cPubSleDb.GetTable("select TEST_FLAG from DATA_YPT_TRAN order by rowid;", &ppResult, &iRow,
                                       &iCol, szErr),
                  0)
            << szErr;
        for (int r = 1; r <= iRow; ++r) out.push_back(atoi(ppResult[r]));
        g_cPubSleDb.FreeTable(ppResult);
        return out;
    }
    // Counts the rows still flagged -1, that is, not yet part of a successful upload.
    static int Unflagged() {
        int n = 0;
        for (int f : Flags()) n += f == -1;
        return n;
    }
    // Builds the record a group should produce, given its minute as HHMM and its other four fields
    // as the texts expected on the wire.
    static FlowRecord Rec(const std::string& strMinute, const std::string& strCategory, const std::string& strType,
                          const std::string& strDir, const std::string& strPersons) {
        return FlowRecord{{std::string(kDay) + strMinute, strCategory, strType, strDir, strPersons}};
    }

    // Posts through the process's exchange to module 23, exactly as a producer would. Only the
    // command code, iParam0 and the payload vary; the other parameters stay 0.
    void Post(int iCode, int iParam0 = 0, const std::string& strPayload = "") {
        ASSERT_EQ(g_InnerShareComm.SendMsg(SLE_INNER_MODULE_ID_TICKETSHARE, iCode, iParam0, 0, 0, 0, 0, 0,
                                           static_cast<unsigned int>(strPayload.size()),
                                           reinterpret_cast<const unsigned char*>(strPayload.data())),
                  0);
    }
    // Starts the share threads and waits until they run.
    void StartShare(int iThreads) {
        // A value of 1 to 5 in parameter 34 is taken as is, so the pool size is exactly iThreads.
        g_EnvParaAnalysis.SetEnvParamValue(SHARE_THREAD_NUM, static_cast<unsigned int>(iThreads));
        ASSERT_EQ(m_Share.Init(), 1);
        // Init can return before its threads have started, so the test waits for RunningThreads to
        // reach the count.
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return m_Share.RunningThreads() == iThreads; }, kRealMs));
    }
    // Re-reads the whole log on each call, so counts taken from it include every earlier part of
    // the same test.
    std::string ShareLog() { return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log")); }
    // The search resumes one character past each match, so overlapping occurrences are counted
    // too.
    static size_t Count(const std::string& strText, const std::string& strPart) {
        size_t n = 0;
        for (size_t i = strText.find(strPart); i != std::string::npos; i = strText.find(strPart, i + 1)) ++n;
        return n;
    }
    // Waits until the share threads have taken that many messages of the code.
    bool WaitTaken(int iCode, size_t uiCount) {
        // Each share thread logs the command code of every message it takes as four upper-case hex
        // digits; 0x7777 gives "...iCmdCode = 7777". Because the log accumulates, uiCount must be
        // the running total for that code, not the number just posted.
        char szLine[64];
        snprintf(szLine, sizeof szLine, "TicketShare->stMsg.iCmdCode = %04X", static_cast<unsigned>(iCode));
        return platform::testing::WaitUntil([&] { return Count(ShareLog(), szLine) >= uiCount; }, kRealMs);
    }

    // The gate-state notices the display received since the last call: a function-switch notice of our
    // own is sent behind them and awaited, so what came before it is complete.
    std::vector<std::string> GateNotices() {
        // A static counter gives each call a marker it has never used before (0x6001, 0x6002,
        // ...), so an older function-switch frame cannot end the wait early.
        static int s_iMarker = 0x6000;
        const int iMarker = ++s_iMarker;
        CIpcAgUiSendProc().FuncSwitchNotify(iMarker);
        std::vector<std::string> out;
        EXPECT_TRUE(platform::testing::WaitUntil(
            [&] {
                out.clear();
                for (const CPeerFrame& f : m_Ui->Received()) {
                    // Only enquiry frames count; the peer's other frames for the same commands are
                    // skipped.
                    if (f.iNetFlag != VUR_NET_FLAG_ENQ) continue;
                    if (f.iCmd == MSG_APPUI_FUNC_SWITCH && f.aiParam[0] == iMarker) return true;
                    // c_str stops the payload at its first NUL, so trailing padding of the notice
                    // is not compared.
                    if (f.iCmd == MSG_APPUI_GATE_STATUS_NOTIFY) out.push_back(f.strPayload.c_str());
                }
                return false;
            },
            kRealMs));
        // Returns only the notices beyond those handed out before. For example, if 2 were seen
        // earlier and 3 are present now, only the third is returned. The min guards against a list
        // shorter than the count already seen.
        std::vector<std::string> fresh(out.begin() + static_cast<long>(std::min(m_uiNoticesSeen, out.size())),
                                       out.end());
        m_uiNoticesSeen = out.size();
        return fresh;
    }
    size_t m_uiNoticesSeen = 0;
};

}  // namespace

// ---- version numbers and payloads ----------------------------------------------------------------

TEST(TicketShareVersion, DottedTextsToNumbers) {
    // Each case is traced through version_to_number. "1.2.3" builds as 1, then 1*100+2=102, then
    // 102*100+3=10203. In the long case only "1.2.3.4.5.6.7.8.9.10", the first 20 characters, is
    // read.
    struct Case {
        const char* pszText;
        int64_t llExpected;
    } cases[] = {
        {"1.2.3", 10203},
        {"2.10.5", 21005},
        {"7", 7},
        {"", 0},
        {nullptr, 0},
        {"1.2.3.4.5.6.7.8.9.10.11", 1020304050607080910LL},  // only the first 20 characters count
        {"99999999999999999999", INT64_MAX},                 // one part beyond 64 bits
        {"99999999999999999.99", INT64_MAX},                 // beyond 64 bits by its last part
        {"3.1b.2", 30102},                                   // a part counts its leading digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText ? c.pszText : "null");
        EXPECT_EQ(version_to_number(c.pszText), c.llExpected);
    }
}

// The sound record is two little-endian 16-bit fields: bytes {3,0} give 3 beeps and {9,0} give
// sound 9, and the 0x55 bytes beyond the record are ignored. With length 1 only the low byte of
// the count arrives, and the sound field is zero-filled.
TEST(TicketSharePayload, ShortIsZeroFilledLongIsCut) {
    const unsigned char abySound[] = {3, 0, 9, 0, 0x55, 0x55};
    ST_SOUND_INFO stSound = DecodeSoundInfo(abySound, sizeof abySound);
    EXPECT_EQ(stSound.usSoundTimes, 3);
    EXPECT_EQ(stSound.usSound, 9);
    stSound = DecodeSoundInfo(abySound, 1);
    EXPECT_EQ(stSound.usSoundTimes, 3);
    EXPECT_EQ(stSound.usSound, 0);

    // The light record reads bytes 0–1 as the times (0x0201), bytes 2–3 as the value (0x3231), and
    // byte 4 as the entry side. With length 3 only value byte 0x31 arrives, and the side byte is
    // zero-filled, giving exit.
    const unsigned char abyLight[] = {1, 2, 0x31, 0x32, 1, 0, 0x77};
    ST_LIGHT_INFO stLight = DecodeLightInfo(abyLight, sizeof abyLight);
    EXPECT_EQ(stLight.usLightTimes, 0x0201);
    EXPECT_EQ(stLight.usLightVal, 0x3231);
    EXPECT_TRUE(stLight.bEntry);
    stLight = DecodeLightInfo(abyLight, 3);
    EXPECT_EQ(stLight.usLightVal, 0x0031);
    EXPECT_FALSE(stLight.bEntry);
}

// ---- threads ----------------------------------------------------------------------------------------

TEST_F(TicketShareTest, ThreadCountFromParameter34AndSubType) {
    // In the two cases with parameter 2 and sub-type 3, the parameter is in range and kept.
    // Otherwise the default applies: 9 or 0 on sub-types 3 and 6 gives 5, and on sub-types 1 and 2
    // gives 3.
    struct Case {
        unsigned int uiParam34;
        const char* pszSubType;
        int iThreads;
    } cases[] = {{2, "3", 2}, {9, "3", 5}, {0, "6", 5}, {0, "1", 3}, {9, "2", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uiParam34) + "," + c.pszSubType);
        g_SpecParam.SetSpecParamValue(AG_PHYSICAL_TYPE, c.pszSubType);
        g_EnvParaAnalysis.SetEnvParamValue(SHARE_THREAD_NUM, c.uiParam34);
        // Init is called again after each Stop on the same object; this works because Stop leaves
        // the endpoint bound.
        ASSERT_EQ(m_Share.Init(), 1);
        EXPECT_TRUE(platform::testing::WaitUntil([&] { return m_Share.RunningThreads() == c.iThreads; }, kRealMs));
        m_Share.Stop();
        EXPECT_EQ(m_Share.RunningThreads(), 0);
    }
    // Exactly one case here, parameter 0 on sub-type "1", takes the default of 3 with parameter 34
    // at zero, which is what writes this log line.
    EXPECT_NE(ShareLog().find("TicketShare 线程数量初始化为零，启用默认值iShareThareNum=[3]"), std::string::npos);
}

// The first round shows that with the three switches off, the status list, the flow upload and the
// parameter update are each taken and dropped, while an unknown code is only logged.
TEST_F(TicketShareTest, SwitchesAndUnknownCodes) {
    StartShare(2);
    g_IsSyncDeviceStatus = false;
    g_IsSyncFlowData = false;
    g_IsAutoParamUpdate = false;
    InsertFlow("101530", "1", "512", "1", "1");
    // At 10:16:05 the 10:15 row belongs to a finished minute, so an upload would have sent it had
    // the switch allowed.
    SetLocalTime(10, 16, 5);
    Post(MSG_DM_SYN_DEVICE_STATUS_LIST);
    Post(MSG_DM_SYN_FLOW_LIST);
    Post(MSG_PARAM_UPDATE);
    Post(0x7777);
    // 0x7777 is posted last; waiting for it and then stopping leaves every message posted in this
    // round handled.
    ASSERT_TRUE(WaitTaken(0x7777, 1));
    m_Share.Stop();  // every message taken has been handled
    EXPECT_TRUE(cloudtest::DeviceMonitor().StatusListCalls().empty());
    EXPECT_TRUE(cloudtest::DeviceMonitor().UploadFlowCalls().empty());
    // A null downloader shows the parameter-update request returned before building it.
    EXPECT_EQ(m_Share.m_TicketShareProcess.ParamDownload(), nullptr);
    EXPECT_NE(ShareLog().find("未知消息"), std::string::npos);

    g_IsSyncDeviceStatus = g_IsSyncFlowData = true;
    StartShare(2);
    Post(MSG_DM_SYN_DEVICE_STATUS_LIST);
    Post(MSG_DM_SYN_FLOW_LIST);
    // The count of 2 includes the flow request taken in the first round, so this waits for the one
    // posted just now.
    ASSERT_TRUE(WaitTaken(MSG_DM_SYN_FLOW_LIST, 2));
    m_Share.Stop();  // a message taken just before the stop is still handled
    // Stop lets the upload thread finish the uploads already asked for, so exactly one call of
    // each kind reaches the simulator.
    EXPECT_EQ(cloudtest::DeviceMonitor().StatusListCalls().size(), 1u);
    EXPECT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls().size(), 1u);
}

// ---- passenger flow ---------------------------------------------------------------------------------

TEST_F(TicketShareTest, FlowSendsOnlyFinishedMinutesAndFlagsThem) {
    // Category 1, sub-type 512 and business type 1 arrive as "1", "0200" (512 is 0x200 in four hex
    // digits) and "01". At 10:15:59 the 10:15 minute is not finished, so the row is neither sent
    // nor flagged.
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    InsertFlow("101530", "1", "512", "1", "1");
    SetLocalTime(10, 15, 59);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    EXPECT_TRUE(cloudtest::DeviceMonitor().UploadFlowCalls().empty());
    EXPECT_EQ(Flags(), std::vector<int>{-1});

    SetLocalTime(10, 16, 5);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    ASSERT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls(), std::vector<FlowCall>{{Rec("1015", "1", "0200", "01", "1")}});
    EXPECT_EQ(Flags(), std::vector<int>{1});

    // The row is already flagged 1, so the second request in the same minute finds nothing to send
    // and makes no call.
    SetLocalTime(10, 16, 40);  // the same minute after a success: nothing left
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    EXPECT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls().size(), 1u);
}

// A row timed before the cut-off whose insert commits while the upload runs (after its read) was not
// counted: it stays unflagged and goes with the next upload.
TEST_F(TicketShareTest, ARowCommittedAfterTheReadIsLeftForTheNextUpload) {
    // The hook runs inside the upload call, after the rows were read. The 10:15:40 row it inserts
    // falls in the finished minute, but its rowid is above the highest rowid read, so it stays -1
    // and travels alone with the next upload, carrying persons 2.
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    InsertFlow("101530", "1", "512", "1", "1");
    cloudtest::DeviceMonitor().SetUploadFlowHook([] { InsertFlow("101540", "1", "512", "1", "2"); });
    SetLocalTime(10, 16, 5);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    cloudtest::DeviceMonitor().SetUploadFlowHook(nullptr);
    EXPECT_EQ(Flags(), (std::vector<int>{1, -1}));

    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    EXPECT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls(),
              (std::vector<FlowCall>{{Rec("1015", "1", "0200", "01", "1")}, {Rec("1015", "1", "0200", "01", "2")}}));
    EXPECT_EQ(Flags(), (std::vector<int>{1, 1}));
}

// Rows group by minute, category, sub-type and business type. The two rows of issuer 1, product
// 512, entry sum to 1+3=4. Exit gives direction "02", sub-type 2048 gives "0800", and a NULL
// category or persons count gives "0". The order of records within the call is not fixed, so the
// records are sorted before comparing.
TEST_F(TicketShareTest, FlowGroupsByIssuerProductAndDirection) {
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    InsertFlow("101510", "1", "512", "1", "1");
    InsertFlow("101520", "1", "512", "1", "3");   // same group: persons add up
    InsertFlow("101530", "2", "512", "1", "1");   // another issuer
    InsertFlow("101540", "1", "512", "2", "2");   // exit
    InsertFlow("101550", "1", "2048", "1", "1");  // another product
    InsertFlow("101555", "NULL", "512", "1", "NULL");  // empty cells count as 0
    SetLocalTime(10, 16, 0);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    const std::vector<FlowCall> calls = cloudtest::DeviceMonitor().UploadFlowCalls();
    ASSERT_EQ(calls.size(), 1u);
    std::vector<FlowRecord> vecGot = calls[0];
    std::sort(vecGot.begin(), vecGot.end());
    std::vector<FlowRecord> vecWant = {Rec("1015", "0", "0200", "01", "0"), Rec("1015", "1", "0200", "01", "4"),
                                       Rec("1015", "1", "0200", "02", "2"), Rec("1015", "1", "0800", "01", "1"),
                                       Rec("1015", "2", "0200", "01", "1")};
    EXPECT_EQ(vecGot, vecWant);
    EXPECT_EQ(Flags(), std::vector<int>(6, 1));
}

// Failure comes from the -1 set in SetUp. A failed call flags nothing, so at 10:17:05 the same
// group is sent again, and only that second, successful call flags the row.
TEST_F(TicketShareTest, FailedUploadFlagsNothingAndRowsComeAgain) {
    InsertFlow("101530", "1", "512", "1", "1");
    SetLocalTime(10, 16, 5);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));  // no service: -1
    EXPECT_EQ(Flags(), std::vector<int>{-1});
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    SetLocalTime(10, 17, 5);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    const FlowCall once = {Rec("1015", "1", "0200", "01", "1")};
    EXPECT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls(), (std::vector<FlowCall>{once, once}));
    EXPECT_EQ(Flags(), std::vector<int>{1});
}

// 61 rows, one per minute: i=60 gives hour 9+1 and minute 0, so the last is 10:00. The 60-record
// limit sends them newest first, 10:00 down to 09:01. The 09:00 row, which is the first inserted,
// stays -1 and is the only record of the next call.
TEST_F(TicketShareTest, BacklogDrainsSixtyGroupsNewestFirst) {
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    for (int i = 0; i < 61; ++i) {  // 09:00 .. 10:00, one group a minute
        char szTime[7];
        snprintf(szTime, sizeof szTime, "%02d%02d10", 9 + i / 60, i % 60);
        InsertFlow(szTime, "1", "512", "1", "1");
    }
    SetLocalTime(10, 5, 0);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    std::vector<FlowCall> calls = cloudtest::DeviceMonitor().UploadFlowCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 60u);
    EXPECT_EQ(calls[0].front()[0], std::string(kDay) + "1000");
    EXPECT_EQ(calls[0].back()[0], std::string(kDay) + "0901");
    EXPECT_EQ(Flags()[0], -1);
    EXPECT_EQ(Unflagged(), 1);

    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    calls = cloudtest::DeviceMonitor().UploadFlowCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], FlowCall{Rec("0900", "1", "0200", "01", "1")});
    EXPECT_EQ(Unflagged(), 0);
}

// This builds 62 groups: three at 08:58 (categories 1, 2 and 3) and 59 from 09:00 to 09:58. The
// limit sends the 59 and one group of 08:58. Flags are set per group, not per minute, so the two
// other 08:58 groups stay -1.
TEST_F(TicketShareTest, CutInsideAMinuteKeepsItsUnsentGroups) {
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    for (const char* pszCategory : {"1", "2", "3"}) InsertFlow("085830", pszCategory, "512", "1", "1");
    for (int i = 0; i < 59; ++i) {  // 09:00 .. 09:58
        char szTime[7];
        snprintf(szTime, sizeof szTime, "09%02d10", i);
        InsertFlow(szTime, "1", "512", "1", "1");
    }
    SetLocalTime(10, 0, 0);
    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    std::vector<FlowCall> calls = cloudtest::DeviceMonitor().UploadFlowCalls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 60u);
    EXPECT_EQ(calls[0].back()[0], std::string(kDay) + "0858");
    EXPECT_EQ(Unflagged(), 2);  // the two groups of 08:58 the limit cut off

    m_Proc.OnSyncFlowList(Message(MSG_DM_SYN_FLOW_LIST));
    calls = cloudtest::DeviceMonitor().UploadFlowCalls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].size(), 2u);
    // The second call carries the two categories left out, each different from the other and from
    // the 08:58 category already sent.
    EXPECT_NE(calls[1][0][1], calls[1][1][1]);
    EXPECT_NE(calls[1][0][1], calls[0].back()[1]);
    EXPECT_NE(calls[1][1][1], calls[0].back()[1]);
    EXPECT_EQ(Unflagged(), 0);
}

// A request while an upload runs waits for it (the upload thread runs one at a time) and then finds
// the rows flagged: nothing is sent twice.
TEST_F(TicketShareTest, AFlowRequestDuringAnUploadWaitsForItAndSendsNothingTwice) {
    // The upload takes 90 s of driven time, within the receive time-out (measured by the same clock).
    CDeviceBizProc* const pMonitor = g_cloudAgService.m_bgDMBizProc;
    // Restore puts the receive time-out back even when an ASSERT below returns early. At 120 s the
    // time-out outlasts the hook's 90 s of driven time.
    ASSERT_NE(pMonitor, nullptr);
    struct Restore {
        CDeviceBizProc* p;
        int iTimeout;
        ~Restore() { p->m_pDeviceBizProxy->recv_timeout = iTimeout; }
    } restore{pMonitor, pMonitor->m_pDeviceBizProxy->recv_timeout};
    pMonitor->m_pDeviceBizProxy->recv_timeout = 120;
    std::atomic<bool> bInUpload{false};
    cloudtest::DeviceMonitor().SetUploadFlowHook([&bInUpload] {
        // The hook waits on the driven clock, so only the test's AdvanceInSteps can end the
        // upload. bInUpload tells the test that the call is under way.
        const uint64_t uiEnd = platform::MonotonicMs() + 90000;
        bInUpload = true;
        while (platform::MonotonicMs() < uiEnd) platform::SleepMs(1000);
    });
    cloudtest::DeviceMonitor().SetUploadFlowResult(0);
    InsertFlow("101530", "1", "512", "1", "1");
    SetLocalTime(10, 16, 5);
    StartShare(2);
    Post(MSG_DM_SYN_FLOW_LIST);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return bInUpload.load(); }, kRealMs));
    // After 60 of the 90 s, the upload has not returned, so nothing is flagged yet.
    m_Clock.AdvanceInSteps(60000, 1000);
    EXPECT_EQ(Flags(), std::vector<int>{-1});  // still uploading
    // The second request is taken by a share thread and handed to the busy upload thread, so the
    // simulator still sees one call.
    Post(MSG_DM_SYN_FLOW_LIST);
    ASSERT_TRUE(WaitTaken(MSG_DM_SYN_FLOW_LIST, 2));
    EXPECT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls().size(), 1u) << "no second upload meanwhile";
    // At most 60 more driven seconds are needed to pass the hook's 90 s, at which point the first
    // upload flags its row.
    for (int i = 0; i < 60 && Flags() != std::vector<int>{1}; ++i) m_Clock.AdvanceInSteps(1000, 1000);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return Flags() == std::vector<int>{1}; }, kRealMs));
    m_Share.Stop();  // the request that waited has run
    // The waiting request ran after the first upload and found the row flagged, so it made no
    // second call.
    EXPECT_EQ(cloudtest::DeviceMonitor().UploadFlowCalls().size(), 1u);
}

// ---- device status ----------------------------------------------------------------------------------

TEST_F(TicketShareTest, DeviceStatusGateSensorAndServiceStates) {
    // The cases expect status "2" when the gate or the sensor is in fault, with 1051 "9001" for
    // the gate (which wins when both are) and "9002" for the sensor only; "9000" means neither.
    // Pair 000 follows the service state: 4 gives "2", 3 gives "1", and 0, 1 or 7 give "0".
    struct Case {
        int iGate, iSensor, iService;
        const char *pszStatus, *psz1051, *psz000, *psz043, *psz078, *psz103;
    } cases[] = {
        {1, 1, 0, "2", "9001", "0", "1", "0", "1"},  // the gate's fault wins over the sensor's
        {0, 1, 0, "2", "9002", "0", "1", "1", "1"},
        {0, 0, 0, "0", "9000", "0", "0", "0", "0"},
        {0, 0, 1, "0", "9000", "0", "0", "0", "0"},
        {0, 0, 7, "0", "9000", "0", "0", "0", "0"},
        {0, 0, 4, "0", "9000", "2", "0", "0", "0"},
        {0, 0, 3, "0", "9000", "1", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iGate) + "," + std::to_string(c.iSensor) + "," + std::to_string(c.iService));
        g_cStatusData.SetStValue(GATE_STATE, c.iGate);
        g_cStatusData.SetStValue(SENSOR_STATE, c.iSensor);
        g_cStatusData.SetStValue(SERVICE_STATE, c.iService);
        cloudtest::DeviceMonitor().ClearUploadCalls();
        m_Proc.OnSynDeviceStatusList(Message(MSG_DM_SYN_DEVICE_STATUS_LIST));
        const auto calls = cloudtest::DeviceMonitor().StatusListCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].strDeviceStatus, c.pszStatus);
        const Pairs& p = calls[0].vecPairs;
        // 13 pairs, matching SHARE_STATUS_PAIRS, so the fixed indices below name the same ids in
        // each call.
        ASSERT_EQ(p.size(), 13u);
        EXPECT_EQ(p[3].second, c.psz1051);
        EXPECT_EQ(p[8].second, c.psz000);
        EXPECT_EQ(p[9].second, c.psz043);
        EXPECT_EQ(p[11].second, c.psz078);
        EXPECT_EQ(p[12].second, c.psz103);
    }
}

// Raw run states map to id 101 as follows: 0 and 1 give "1", 2 and 9 give "2", 3 and 4 give "3",
// and 5 gives "4". Id 1004 carries the raw value unchanged.
TEST_F(TicketShareTest, DeviceStatusRunStateAndPairOrder) {
    const int aiRaw[] = {0, 1, 2, 3, 4, 5, 9};
    const char* const apszRun[] = {"1", "1", "2", "3", "3", "4", "2"};
    for (size_t i = 0; i < sizeof aiRaw / sizeof aiRaw[0]; ++i) {
        SCOPED_TRACE(aiRaw[i]);
        g_cStatusData.SetStValue(RUN_STATE, aiRaw[i]);
        cloudtest::DeviceMonitor().ClearUploadCalls();
        m_Proc.OnSynDeviceStatusList(Message(MSG_DM_SYN_DEVICE_STATUS_LIST));
        const auto calls = cloudtest::DeviceMonitor().StatusListCalls();
        ASSERT_EQ(calls.size(), 1u);
        const Pairs& p = calls[0].vecPairs;
        ASSERT_EQ(p.size(), 13u);
        EXPECT_EQ(p[0], std::make_pair(std::string("1004"), std::to_string(aiRaw[i])));
        EXPECT_EQ(p[10], std::make_pair(std::string("101"), std::string(apszRun[i])));
    }
    // ClearUploadCalls runs at the start of each case, so call 0 here is the list from the last
    // case.
    const Pairs p = cloudtest::DeviceMonitor().StatusListCalls()[0].vecPairs;
    std::vector<std::string> vecIds;
    for (const auto& pair : p) vecIds.push_back(pair.first);
    EXPECT_EQ(vecIds, (std::vector<std::string>{"1004", "1005", "1012", "1051", "1052", "1054", "1055", "1056", "000",
                                                "043", "101", "078", "103"}));
    // Id 1005 carries "834" and id 1056 carries "0" with SetUp's defaults.
    EXPECT_EQ(p[1].second, "834");
    EXPECT_EQ(p[7].second, "0");
}

// Firmware "2.10.5" becomes 21005 and "3.1" becomes 301, through version_to_number. Error code
// 0x31 is reported in decimal as "49".
TEST_F(TicketShareTest, DeviceStatusReaderDataFromTheReaderTheGateHas) {
    CRecordingTpuUnit entryUnit, exitUnit;
    TPUINFO_VUR stInfo;
    memset(&stInfo, 0, sizeof stInfo);
    snprintf(stInfo.FirmwareVer, sizeof stInfo.FirmwareVer, "2.10.5");
    entryUnit.SetTpuInfo(stInfo);
    entryUnit.SetLastErrCode(0x31, 5, "entry");
    snprintf(stInfo.FirmwareVer, sizeof stInfo.FirmwareVer, "3.1");
    exitUnit.SetTpuInfo(stInfo);
    exitUnit.SetLastErrCode(7, 8, "exit");
    struct Case {
        AG_SUB_TYPE emType;
        const char *psz1052, *psz1054, *psz1055;
    } cases[] = {
        {AG_SUB_STANDARD_ENTRY_AND_EXIT, "49", "5", "21005"},
        {AG_SUB_STANDARD_EXIT, "7", "8", "301"},
        {AG_SUB_WIDE_CHUNNEL_ENTRY, "0", "0", "0"},  // no reader on either side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emType);
        CReaderSideStart entry(g_EntryTpuApp, &entryUnit, c.emType);
        CReaderSideStart exit(g_ExitTpuApp, &exitUnit, c.emType);
        cloudtest::DeviceMonitor().ClearUploadCalls();
        m_Proc.OnSynDeviceStatusList(Message(MSG_DM_SYN_DEVICE_STATUS_LIST));
        const auto calls = cloudtest::DeviceMonitor().StatusListCalls();
        ASSERT_EQ(calls.size(), 1u);
        const Pairs& p = calls[0].vecPairs;
        ASSERT_EQ(p.size(), 13u);
        EXPECT_EQ(p[4].second, c.psz1052);
        EXPECT_EQ(p[5].second, c.psz1054);
        EXPECT_EQ(p[6].second, c.psz1055);
    }
}

// ---- display, lamp, sound, readers --------------------------------------------------------------------

TEST_F(TicketShareTest, ChannelNoticeFromTheDoorCounts) {
    CRecordingDoorUnit door;
    CDoorUnitInstall install(&door);
    struct Case {
        int iService;
        bool bInUse;
        unsigned char ucEntry, ucExit;
        const char* pszNotice;  // null: nothing sent
    } cases[] = {
        {0, true, 1, 0,
         "{GateEntryStatus:0,GateExitStatus:1,GateEntrySignalCount:1,GateExitSignalCount:0,Dummy=0}"},
        {0, true, 0, 0,
         "{GateEntryStatus:1,GateExitStatus:1,GateEntrySignalCount:0,GateExitSignalCount:0,Dummy=0}"},
        {1, true, 0, 2,
         "{GateEntryStatus:1,GateExitStatus:0,GateEntrySignalCount:0,GateExitSignalCount:2,Dummy=0}"},
        {0, true, 1, 1,
         "{GateEntryStatus:1,GateExitStatus:1,GateEntrySignalCount:1,GateExitSignalCount:1,Dummy=0}"},
        {0, false, 1, 0,
         "{GateEntryStatus:0,GateExitStatus:0,GateEntrySignalCount:1,GateExitSignalCount:0,Dummy=0}"},
        {2, true, 1, 0, nullptr},
    };
    // Per the cases: a count on one side alone gives that side status 0 and the other 1; counts on
    // both sides or on neither give 1 and 1; an aisle not in use gives 0 and 0; service state 2
    // sends no notice.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iService) + "," + std::to_string(c.bInUse) + "," + std::to_string(c.ucEntry) +
                     "," + std::to_string(c.ucExit));
        g_cStatusData.SetStValue(SERVICE_STATE, c.iService);
        // SetChannelStatus takes the exit count before the entry count, the reverse of the Case
        // fields.
        door.SetChannelStatus(c.bInUse, c.ucExit, c.ucEntry);
        m_Proc.OnPcmChannelStateNotify(Message(MSG_PCM_CHANNEL_STATE_NOTIFY));
        const std::vector<std::string> vecNotices = GateNotices();
        if (c.pszNotice == nullptr)
            EXPECT_TRUE(vecNotices.empty());
        else
            EXPECT_EQ(vecNotices, std::vector<std::string>{c.pszNotice});
    }
    // A status the door cannot give is not shown as a free aisle.
    g_cStatusData.SetStValue(SERVICE_STATE, 0);
    // With GetChannelStatus failing, the handler sends nothing rather than a status built from
    // unknown counts.
    door.SetResult("GetChannelStatus", false);
    m_Proc.OnPcmChannelStateNotify(Message(MSG_PCM_CHANNEL_STATE_NOTIFY));
    EXPECT_TRUE(GateNotices().empty());
}

// Payload bytes 2–3 "12" become the lamp value; side byte 1 gives OpenLamp(1). The 3-byte payload
// carries only "5" and no side, so the lamp gets "5" padded with NULs on the exit side.
TEST_F(TicketShareTest, LightTakesTheTwoValueBytesAndTheSide) {
    CLampDoorUnit door;
    CDoorUnitInstall install(&door);
    m_Proc.OpenLight(Message(MSG_VUR_LIGHT_ON, 0, std::string("\x00\x00\x31\x32\x01\x00", 6)));
    EXPECT_EQ(door.Calls(), std::vector<std::string>{"OpenLamp(1)"});
    EXPECT_EQ(door.Lamp(), std::string("12\0", 3));
    m_Proc.OpenLight(Message(MSG_VUR_LIGHT_ON, 0, std::string("\x00\x00\x35", 3)));  // short: exit, "5\0"
    EXPECT_EQ(door.Calls(), (std::vector<std::string>{"OpenLamp(1)", "OpenLamp(0)"}));
    EXPECT_EQ(door.Lamp(), std::string("5\0\0", 3));
    // With no payload the lamp is not touched, and the handler logs the missing parameter instead.
    m_Proc.OpenLight(Message(MSG_VUR_LIGHT_ON));
    EXPECT_EQ(door.Calls().size(), 2u);
    EXPECT_NE(ShareLog().find("OpenLight Error,  Param is NULL"), std::string::npos);
}

// iParam0 1 picks the entry reader, and payload {3,0} asks for 3 beeps. The first beep comes at
// once. The clock then moves in 10 ms steps, at most 1 s in all, so the 200 ms pauses between
// beeps can pass.
TEST_F(TicketShareTest, SoundBeepsTheChosenReader200MsApart) {
    CBeepTimesUnit entryUnit, exitUnit;
    CReaderSideStart entry(g_EntryTpuApp, &entryUnit);
    CReaderSideStart exit(g_ExitTpuApp, &exitUnit);
    StartShare(1);
    Post(MSG_VUR_PLAY_SOUND, 1, std::string("\x03\x00\x00\x00", 4));
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return entryUnit.Beeps().size() == 1; }, kRealMs));
    for (int i = 0; i < 100 && entryUnit.Beeps().size() < 3; ++i) m_Clock.AdvanceInSteps(10, 10);
    const std::vector<uint64_t> vecBeeps = entryUnit.Beeps();
    ASSERT_EQ(vecBeeps.size(), 3u);
    for (size_t i = 1; i < vecBeeps.size(); ++i) {
        EXPECT_GE(vecBeeps[i] - vecBeeps[i - 1], 200u);
        EXPECT_LT(vecBeeps[i] - vecBeeps[i - 1], 400u);  // the clock moves in steps while the thread wakes
    }
    EXPECT_TRUE(exitUnit.Beeps().empty());

    // Side 2 is the exit reader. Zero beeps and a missing payload both leave it silent; the
    // running count of 3 includes the first sound message.
    Post(MSG_VUR_PLAY_SOUND, 2, std::string("\x00\x00\x00\x00", 4));  // 0 beeps: none
    Post(MSG_VUR_PLAY_SOUND, 2);                                       // no payload
    ASSERT_TRUE(WaitTaken(MSG_VUR_PLAY_SOUND, 3));
    m_Share.Stop();
    EXPECT_TRUE(exitUnit.Beeps().empty());
    EXPECT_NE(ShareLog().find("PlaySound Error,  Param is NULL"), std::string::npos);
}

TEST_F(TicketShareTest, PollingOffAndOnReachTheChosenReader) {
    // Both directions, so either reader can be the target of a side number.
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
    CRecordingTpuUnit entryUnit, exitUnit;
    CReaderSideStart entry(g_EntryTpuApp, &entryUnit);
    CReaderSideStart exit(g_ExitTpuApp, &exitUnit);
    StartShare(2);
    // bArmed: both sides armed before the message comes (a stop asked for before a start comes late
    // and leaves the side polling); otherwise both stopped.
    struct Case {
        int iCode, iSide;
        bool bArmed;
        std::vector<std::string> vecEntry, vecExit;
    } cases[] = {
        {MSG_DISABLE_POLL_CARD, 1, false, {"AbortTpu"}, {}},
        {MSG_DISABLE_POLL_CARD, 2, false, {}, {"AbortTpu"}},
        {MSG_DISABLE_POLL_CARD, 3, false, {}, {}},
        {MSG_DISABLE_POLL_CARD, 1, true, {}, {}},
        {MSG_DISABLE_POLL_CARD, 2, true, {}, {}},
        {MSG_ENABLE_POLL_CARD, 2, false, {}, {"PollCard"}},
        {MSG_ENABLE_POLL_CARD, 0, false, {}, {}},
    };
    // Running totals of taken messages are kept per code, index 1 for enable and 0 for disable,
    // because WaitTaken counts the whole log.
    size_t uiTaken[2] = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iCode) + "," + std::to_string(c.iSide) + (c.bArmed ? " armed" : ""));
        for (CCardReaderApp* pApp :
             {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
            // The state of both readers is set before each message; armed cases show that a stop
            // request arriving while a side is armed leaves it polling, and both flags stay on.
            if (c.bArmed) {
                ASSERT_TRUE(pApp->EnablePollCard());
            } else {
                pApp->DisablePollCard();
            }
        }
        entryUnit.ClearCalls();
        exitUnit.ClearCalls();
        Post(c.iCode, c.iSide);
        ASSERT_TRUE(WaitTaken(c.iCode, ++uiTaken[c.iCode == MSG_ENABLE_POLL_CARD]));
        // Stop returns after the taken message is handled, so the recorded unit calls are
        // complete. The pool is restarted for the next case.
        m_Share.Stop();  // the message taken has been handled
        EXPECT_EQ(entryUnit.Calls(), c.vecEntry);
        EXPECT_EQ(exitUnit.Calls(), c.vecExit);
        if (c.bArmed) {
            EXPECT_TRUE(g_EntryTpuApp.GetPollCardFlag());
            EXPECT_TRUE(g_ExitTpuApp.GetPollCardFlag());
        }
        StartShare(2);
    }
}

// A device monitor service that takes the calls and never answers holds neither the share threads nor
// their stop: the status lists wait on the upload thread, one call at a time and the rest as one, while
// the reader commands go on; once the process stops, the call under way ends and none starts.
std::atomic<bool> s_bStopping{false};

// Each status-list call is scripted to stall and then fault, with a 600 s receive time-out, so
// only the stop check can end it early.
TEST_F(TicketShareTest, AMonitorThatNeverAnswersHoldsNoShareThreadNorTheStop) {
    // The limit of a wait that matters only when its event never comes: far below the service's stall.
    const uint64_t kNeverMs = platform::testing::kEventWaitMs;
    // The cloud service installs ProcessExitRequested as the stop check; Restore puts it back
    // after the test swaps it.
    EXPECT_EQ(SoapStopCheck(), &ProcessExitRequested) << "set by the cloud service's start";
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, CHANNELE_MODE_BI_DIR);
    CRecordingTpuUnit entryUnit;
    CReaderSideStart entry(g_EntryTpuApp, &entryUnit);
    // Each call would wait ten minutes for its answer.
    CDeviceBizProc* const pMonitor = g_cloudAgService.m_bgDMBizProc;
    ASSERT_NE(pMonitor, nullptr);
    const int iSavedTimeout = pMonitor->m_pDeviceBizProxy->recv_timeout;
    pMonitor->m_pDeviceBizProxy->recv_timeout = 600;
    ASSERT_EQ(cloudtest::DeviceMonitor().Sim().SetScript("synDeviceStatusList", "stall=900000,fault=Server"),
              0);
    struct Restore {
        CDeviceBizProc* p;
        int iTimeout;
        ~Restore() {
            p->m_pDeviceBizProxy->recv_timeout = iTimeout;
            SoapSetStopCheck(&ProcessExitRequested);
            s_bStopping = false;
            cloudtest::DeviceMonitor().Sim().ResetScripts();
        }
    } restore{pMonitor, iSavedTimeout};

    StartShare(2);
    // Six status lists queue ahead of the enable; the entry reader still polls within kNeverMs, so
    // the waiting call holds no share thread.
    for (int i = 0; i < 6; ++i) Post(MSG_DM_SYN_DEVICE_STATUS_LIST);
    Post(MSG_ENABLE_POLL_CARD, 1);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return entryUnit.Polling(); }, kNeverMs))
        << "the reader command waits behind the status lists";
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return cloudtest::DeviceMonitor().StatusListCalls().size() >= 1; }, kNeverMs));
    // Taken (7 in the log) while the first call waits; it folds into the pending request, so the
    // simulator still sees one call.
    Post(MSG_DM_SYN_DEVICE_STATUS_LIST);  // asked for while one waits
    ASSERT_TRUE(WaitTaken(MSG_DM_SYN_DEVICE_STATUS_LIST, 7));
    EXPECT_EQ(cloudtest::DeviceMonitor().StatusListCalls().size(), 1u) << "one call at a time";

    // The process stops (the stand-in of SIGTERM's flag): the stop of the pool returns without the answer.
    s_bStopping = true;
    // From here the stop check reports stopping, which cuts the call under way and keeps any
    // pending list from starting.
    SoapSetStopCheck([] { return s_bStopping.load(); });
    std::atomic<bool> bStopped{false};
    // Stop runs on its own thread so the test can time it against kNeverMs instead of hanging with
    // it; the join follows either way.
    std::thread stopper([&] {
        m_Share.Stop();
        bStopped = true;
    });
    const bool bInTime = platform::testing::WaitUntil([&] { return bStopped.load(); }, kNeverMs);
    stopper.join();
    EXPECT_TRUE(bInTime) << "the stop waited for the service's answer";
    EXPECT_EQ(cloudtest::DeviceMonitor().StatusListCalls().size(), 1u) << "no call after the stop";
    // The call that was cut leaves the Soap error line in the log.
    EXPECT_NE(ShareLog().find("Soap Call [synDeviceStatusList] Error"), std::string::npos);
}

// ---- parameter update -------------------------------------------------------------------------------

TEST_F(TicketShareTest, TwoParameterUpdatesAtOnceMakeOneDownloaderAndOneRun) {
    // An FTP server that takes connections and never greets: each connection waits 60 s of driven time.
    const int iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free loopback port, which getsockname reads back. AFC_FTP_PORT
    // and FTP_IP then point the downloader at this listener, which accepts connections but never
    // writes.
    ASSERT_GE(iListen, 0);
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(iListen, reinterpret_cast<sockaddr*>(&stAddr), sizeof stAddr), 0);
    ASSERT_EQ(listen(iListen, 16), 0);
    socklen_t len = sizeof stAddr;
    ASSERT_EQ(getsockname(iListen, reinterpret_cast<sockaddr*>(&stAddr), &len), 0);
    setenv("AFC_FTP_PORT", std::to_string(ntohs(stAddr.sin_port)).c_str(), 1);
    g_SpecParam.SetSpecParamValue(FTP_IP, "127.0.0.1");

    StartShare(2);
    Post(MSG_PARAM_UPDATE);
    Post(MSG_PARAM_UPDATE);
    // Both requests are taken before the clock moves; steps of 61 s, each just over the 60 s a
    // connection waits, are repeated until the second run logs that it was cancelled.
    ASSERT_TRUE(WaitTaken(MSG_PARAM_UPDATE, 2));
    // The first taker builds the downloader (its connection waits for the greeting), the other waits
    // for it; then both start a run, and the second finds the first one going on.
    for (int i = 0; i < 10 && ShareLog().find("this call cancelled.") == std::string::npos; ++i)
        m_Clock.AdvanceInSteps(61000, 1000);
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return ShareLog().find("this call cancelled.") != std::string::npos; }, kRealMs));
    CParamDownloadGz* const pDownload = m_Share.m_TicketShareProcess.ParamDownload();
    EXPECT_NE(pDownload, nullptr);
    // Closing the listener ends the run still connecting; the further steps let it finish before
    // Stop.
    close(iListen);  // the run going on ends at once now
    for (int i = 0; i < 10; ++i) m_Clock.AdvanceInSteps(61000, 1000);
    m_Share.Stop();
    const std::string strLog = ShareLog();
    // One startup line, one cancellation and an unchanged pointer show that the downloader was
    // built once and only one run went ahead.
    EXPECT_EQ(Count(strLog, "---- Param download startup ----"), 1u);
    EXPECT_EQ(Count(strLog, "this call cancelled."), 1u);
    EXPECT_EQ(m_Share.m_TicketShareProcess.ParamDownload(), pDownload);

    // With auto update off, a third request is taken but starts no run, so the startup count stays
    // at 1.
    g_IsAutoParamUpdate = false;
    StartShare(1);
    Post(MSG_PARAM_UPDATE);
    ASSERT_TRUE(WaitTaken(MSG_PARAM_UPDATE, 3));
    m_Share.Stop();
    EXPECT_EQ(Count(ShareLog(), "---- Param download startup ----"), 1u);
    unsetenv("AFC_FTP_PORT");
}
