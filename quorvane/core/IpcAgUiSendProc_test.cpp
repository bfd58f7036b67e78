/*
 * Checks the display texts and their delivery. UiTextFixture sets the process-wide parameters and
 * status values, then compares the built texts exactly or by substring, without sending. It also
 * checks that every notice fails when no user-interface application is connected. UiPeerFixture
 * starts a peer registered as MODULE_APPUI and checks that each notice arrives as one frame from
 * MODULE_CORE. Each frame must carry the same text the builders return, with no answer requested.
 */
#include "IpcAgUiSendProc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Exchange.h"
#include "PlatformTesting.h"
#include "SleBizTesting.h"
#include "ProcessGlobals.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"

using platform::testing::TempRoot;

namespace {

// g_SpecParam, g_cStatusData and g_TicketBiz are process-wide, so SetUp sets every value the mode
// text reads, and TearDown clears the parameters for the next test.
struct UiTextFixture : ::testing::Test {
    TempRoot root;
    CIpcAgUiSendProc ui;
    void SetUp() override {
        g_SpecParam.Clear();
        g_SpecParam.SetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, "4401");
        g_SpecParam.SetSpecParamValue(STATION_CODE, "0301");
        g_SpecParam.SetSpecParamValue(DEVICE_CODE, "0301A001");
        g_cStatusData.SetStValue(SENSOR_STATE, 0);
        g_cStatusData.SetStValue(GATE_STATE, 0);
        g_cStatusData.SetStValue(RUN_STATE, 0);
        g_cPubSleDb.SetDbStatus(true);
        g_TicketBiz.SetIsTestProcess(false);
    }
    void TearDown() override { g_SpecParam.Clear(); }
    // The whole struct is zeroed first, so the error and version fields are empty. The word is
    // then copied over the flag struct, so bit n of word becomes the nth flag field.
    static ST_WORK_MODE_NOTIFY Mode(uint32_t word) {
        ST_WORK_MODE_NOTIFY m;
        memset(&m, 0, sizeof m);
        memcpy(&m.stWorkModeType, &word, sizeof word);
        return m;
    }
};

// Bits of the work-mode word.
const uint32_t kAllowEntry = 1u << 1, kAllowExitSwing = 1u << 2, kOutOfService = 1u << 4, kClose = 1u << 5,
               kTrainFailure = 1u << 6, kEmergency = 1u << 7, kMaintain = 1u << 8, kEnterFree = 1u << 10,
               kExitFree = 1u << 11;

}  // namespace

// The word is kAllowEntry | kAllowExitSwing = 2 | 4 = 6, and it appears unchanged as
// StationModeId=6. Entry and exit are both allowed here, so both mode ids are 0 and the status is
// 0.
TEST_F(UiTextFixture, ModeTextWholeAndByteForByte) {
    const std::string expected =
        "{CityCode:\"4401\",StationCode=\"0301\",DeviceId=\"0301A001\",StationModeId=6,StationModeStatus=0,"
        "LocalDeviceType=11,EntryModeId=0,ExitModeId=0,TicketRecycledStatus=2,"
        "DeviceStatusCodeList=[\"G9000\", \"正常\",\"T0000-00\", \"\",\"R00\", \"运营开始成功\",\"D0000\", \"OK\","
        "\"SAM1\", \"\",\"SAM2\", \"\",\"SAM3\", \"\",\"SAM4\", \"\"],VersionList=[\"0.8.34\",\"\"]}";
    EXPECT_EQ(ui.BuildModeText(Mode(kAllowEntry | kAllowExitSwing)), expected);
}

// Each case sets two flags where the status can tell them apart, which pins the precedence. For
// example, kMaintain | kEmergency gives 4 and not emergency's 5, and kTrainFailure | kEmergency
// gives 3. Entry gives 1 unless allowed (0) or free (2), and exit likewise.
TEST_F(UiTextFixture, ModeStatusEntryExitAndVersionCases) {
    struct Case {
        uint32_t word;
        const char* status;
        const char* entry;
        const char* exit;
    } cases[] = {
        {kMaintain | kEmergency, "StationModeStatus=4,", "EntryModeId=1,", "ExitModeId=1,"},
        {kOutOfService | kTrainFailure, "StationModeStatus=2,", "EntryModeId=1,", "ExitModeId=1,"},
        {kTrainFailure | kEmergency, "StationModeStatus=3,", "EntryModeId=1,", "ExitModeId=1,"},
        {kEmergency | kClose, "StationModeStatus=5,", "EntryModeId=1,", "ExitModeId=1,"},
        {kClose, "StationModeStatus=1,", "EntryModeId=1,", "ExitModeId=1,"},
        {kEnterFree, "StationModeStatus=0,", "EntryModeId=2,", "ExitModeId=1,"},
        {kExitFree | kAllowEntry, "StationModeStatus=0,", "EntryModeId=0,", "ExitModeId=2,"},
    };
    for (const auto& c : cases) {
        const std::string text = ui.BuildModeText(Mode(c.word));
        // StationModeId is the raw word as an int. For example, kMaintain | kEmergency = 256 + 128
        // gives "StationModeId=384,".
        EXPECT_NE(text.find(std::string("StationModeId=") + std::to_string(static_cast<int>(c.word)) + ","),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(c.status), std::string::npos) << text;
        EXPECT_NE(text.find(c.entry), std::string::npos) << text;
        EXPECT_NE(text.find(c.exit), std::string::npos) << text;
    }

    // With the test-process switch on, the version gets a "(t)" suffix.
    g_TicketBiz.SetIsTestProcess(true);
    EXPECT_NE(ui.BuildModeText(Mode(0)).find("VersionList=[\"0.8.34(t)\","), std::string::npos);

    g_cStatusData.SetStValue(GATE_STATE, 1);
    EXPECT_NE(ui.BuildModeText(Mode(0)).find("[\"G9001\", \"通信故障\""), std::string::npos);
    // GATE_STATE is still 1 here, so this checks that a sensor fault takes the first status slot
    // over a gate fault.
    g_cStatusData.SetStValue(SENSOR_STATE, 1);
    EXPECT_NE(ui.BuildModeText(Mode(0)).find("[\"G9002\", \"传感器故障\""), std::string::npos);
    // The run state is printed with two digits, so 9 becomes R09.
    g_cStatusData.SetStValue(RUN_STATE, 9);
    EXPECT_NE(ui.BuildModeText(Mode(0)).find(",\"R09\", \"运营状态异常\""), std::string::npos);

    // Configured local device type and missing parameters.
    g_SpecParam.SetSpecParamValue(EM_SPEC_PARAM_KEY_LOCAL_DEVICE_TYPE, "21");
    // Without this parameter the type is 11, as the first test's text shows.
    EXPECT_NE(ui.BuildModeText(Mode(0)).find("LocalDeviceType=21,"), std::string::npos);
    g_SpecParam.Clear();
    // rfind(..., 0) == 0 tests for a prefix. With every parameter cleared, the text is still
    // built, with empty quoted codes.
    EXPECT_EQ(ui.BuildModeText(Mode(0)).rfind("{CityCode:\"\",StationCode=\"\",DeviceId=\"\",", 0), 0u);
}

TEST_F(UiTextFixture, TransactionTexts) {
    // Without a result record: issuer 9999, empty texts, zeros.
    EXPECT_EQ(CIpcAgUiSendProc::BuildTxnText(ui.MakeTxn(nullptr, 0, true)),
              "{TxnType:1,TxnResultCode:0,TxnDetailCode:\"\",CardPhyType:0,CardIssuerId:9999,CardSN:\"\","
              "ProductTypeId:0,ProductCategory:0,ProductExpireDate:\"\",ProductClass:0,PassengerType:0,LanguageId:0,"
              "ProductRemainmingValue:0,TransactionValue:0,TransactionDiscountValue:0,TicketUsedCount:0,Dummy:0}");

    TRANRESULT_VUR r;
    memset(&r, 0, sizeof r);
    r.TpuDetailErrorCode = 7;
    r.CardPhysicaltype = 3;
    r.emVurProductIssuerId = static_cast<decltype(r.emVurProductIssuerId)>(1);
    // The expected CardSN holds 63 nines, one less than its 64-byte field, so the unterminated
    // source is cut to fit a terminated copy.
    memset(r.CardNo, '9', sizeof r.CardNo);  // unterminated: bounded by its field
    // 0x0101 = 257, which appears as ProductTypeId:257.
    r.ProductyType = 0x0101;
    r.emVurProductyCategory = static_cast<decltype(r.emVurProductyCategory)>(1);
    memcpy(r.CardValidDate, "20301231", 8);
    r.BeforAmount = 1000;
    // The remaining value is AfterAmount (800), and the transaction value is BeforAmount minus
    // AfterAmount = 1000 - 800 = 200. TpuDetailErrorCode 7 appears as "07", and PassengerType is 1
    // although this record never sets it.
    r.AfterAmount = 800;
    r.TicketUsedCount = 4;
    EXPECT_EQ(CIpcAgUiSendProc::BuildTxnText(ui.MakeTxn(&r, 35, false)),
              "{TxnType:2,TxnResultCode:35,TxnDetailCode:\"07\",CardPhyType:3,CardIssuerId:1,CardSN:\"" +
                  std::string(63, '9') +
                  "\",ProductTypeId:257,ProductCategory:1,ProductExpireDate:\"20301231\",ProductClass:0,"
                  "PassengerType:1,LanguageId:0,ProductRemainmingValue:800,TransactionValue:200,"
                  "TransactionDiscountValue:0,TicketUsedCount:4,Dummy:0}");

    // A QR code keeps its issuer id; a card of issuer 1 outside city 4401 reports 9999.
    r.CardPhysicaltype = 201;
    r.emVurProductIssuerId = static_cast<decltype(r.emVurProductIssuerId)>(5);
    EXPECT_EQ(ui.MakeTxn(&r, 0, true).CardIssuerId, 5);
    r.CardPhysicaltype = 3;
    r.emVurProductIssuerId = static_cast<decltype(r.emVurProductIssuerId)>(1);
    g_SpecParam.SetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, "4100");
    EXPECT_EQ(ui.MakeTxn(&r, 0, true).CardIssuerId, 9999);
}

TEST_F(UiTextFixture, IssuerMapping) {
    struct Case {
        const char* city;
        int id;
        int expected;
    } cases[] = {{"4401", 0, 0}, {"4401", 1, 1}, {"4401", 2, 99}, {"4100", 1, 9999}, {"4100", 0, 0}, {"", 1, 9999}};
    for (const auto& c : cases) {
        g_SpecParam.SetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, c.city);
        EXPECT_EQ(ui.Map_Local_Issuer_Id(c.id), c.expected) << c.city << " " << c.id;
    }
}

// Bit 1 (exit reverse-in) sets only the exit status, and bit 2 (entry break-in) only the entry
// status. Bits 0 and 3 set both, and bit 8 (following) sets neither. The tail is "Dummy=0" with
// '=', unlike the ":" of the transaction text.
TEST_F(UiTextFixture, ChannelTexts) {
    struct Case {
        uint32_t word;
        int entry, exit;
        const char* text;
    } cases[] = {
        {1u << 1, 0, 0, "{GateEntryStatus:0,GateExitStatus:1,GateEntrySignalCount:0,GateExitSignalCount:0,Dummy=0}"},
        {1u << 2, 2, 1, "{GateEntryStatus:1,GateExitStatus:0,GateEntrySignalCount:2,GateExitSignalCount:1,Dummy=0}"},
        {(1u << 0) | (1u << 3), 0, 3, "{GateEntryStatus:1,GateExitStatus:1,GateEntrySignalCount:0,GateExitSignalCount:3,Dummy=0}"},
        {1u << 8, 0, 0, "{GateEntryStatus:0,GateExitStatus:0,GateEntrySignalCount:0,GateExitSignalCount:0,Dummy=0}"},
    };
    for (const auto& c : cases) {
        ST_CHANNEL_STATE s;
        memcpy(&s, &c.word, sizeof s);
        EXPECT_EQ(CIpcAgUiSendProc::BuildChannelText(c.entry, c.exit, s), c.text);
    }
}

// No peer is started here, so every send fails at once, including a null mode record.
TEST_F(UiTextFixture, WithoutTheApplicationEveryNotificationFailsAtOnce) {
    ST_WORK_MODE_NOTIFY m = Mode(0);
    ST_CHANNEL_STATE s{};
    EXPECT_FALSE(ui.ModeNotify(&m));
    EXPECT_FALSE(ui.SendTicketTxnNotifyByTranResult(nullptr, 0, true));
    EXPECT_FALSE(ui.ChannelStateNotify(0, 0, &s));
    EXPECT_FALSE(ui.FuncSwitchNotify(3));
    EXPECT_FALSE(ui.ModeNotify(nullptr));
}

// The notices as the user-interface application receives them over the exchange socket.
struct UiPeerFixture : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    void SetUp() override {
        SleBizRig::SetUp();
        // Sync waits on m_Sc so the peer's start is settled before any test sends. The city code
        // is set afterwards because the transaction text depends on it.
        m_Ui = StartPeer(MODULE_APPUI);
        Sync(*m_Sc);
        g_SpecParam.Clear();
        g_SpecParam.SetSpecParamValue(EM_SPEC_PARAM_KEY_CITY_CODE, "4401");
    }
    void TearDown() override {
        if (m_Ui) m_Ui->Stop();
        g_SpecParam.Clear();
        SleBizRig::TearDown();
    }
    // Waits up to kRealMs for the first frame with this command. On timeout the expectation fails
    // and an empty frame is returned.
    CPeerFrame Next(int iCmd) {
        CPeerFrame f;
        EXPECT_TRUE(m_Ui->WaitFrame([&](const CPeerFrame& x) { return x.iCmd == iCmd; }, kRealMs, &f)) << iCmd;
        return f;
    }
};

// Every frame must come from MODULE_CORE, go to MODULE_APPUI and request no answer. Its payload
// and length must match the built text. Only the function switch carries its code, in the first
// parameter with an empty payload.
TEST_F(UiPeerFixture, EachNoticeArrivesAsARequestWithoutAnswerCarryingItsText) {
    CIpcAgUiSendProc ui;
    ST_WORK_MODE_NOTIFY mode;
    memset(&mode, 0, sizeof mode);
    ST_CHANNEL_STATE channel{};
    channel.iExitReverseIn = 1;

    EXPECT_TRUE(ui.ModeNotify(&mode));
    EXPECT_TRUE(ui.SendTicketTxnNotifyByTranResult(nullptr, 35, false));
    EXPECT_TRUE(ui.ChannelStateNotify(2, 1, &channel));
    EXPECT_TRUE(ui.FuncSwitchNotify(7));

    struct Case {
        int cmd;
        std::string text;
        int param0;
    } cases[] = {
        {MSG_APPUI_MODE_SETTING, ui.BuildModeText(mode), 0},
        {MSG_APPUI_TICKET_TXN_NOTIFY, CIpcAgUiSendProc::BuildTxnText(ui.MakeTxn(nullptr, 35, false)), 0},
        {MSG_APPUI_GATE_STATUS_NOTIFY,
         "{GateEntryStatus:0,GateExitStatus:1,GateEntrySignalCount:2,GateExitSignalCount:1,Dummy=0}", 0},
        {MSG_APPUI_FUNC_SWITCH, "", 7},
    };
    for (const auto& c : cases) {
        const CPeerFrame f = Next(c.cmd);
        EXPECT_EQ(f.iAppId, MODULE_CORE);
        EXPECT_EQ(f.iDestAppId, MODULE_APPUI);
        EXPECT_FALSE(f.bNeedAck);
        EXPECT_EQ(f.strPayload, c.text) << c.cmd;
        EXPECT_EQ(f.iAppendArgLen, static_cast<int>(c.text.size()));
        EXPECT_EQ(f.aiParam, (std::array<int, 6>{c.param0, 0, 0, 0, 0, 0}));
    }
    // Confirms that the exit flag and result code 35 reached the transaction text and were not
    // zeroed with the missing record.
    EXPECT_NE(cases[1].text.find("TxnType:2,TxnResultCode:35,"), std::string::npos);
}
