// The passenger display front end as the user-interface application (a peer as module 120 on the
// exchange as the process runs it) receives its notices.
#include "TicketUi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SleBizTesting.h"
#include "SpecParamAnalysis.h"
#include "TicketUiTesting.h"

namespace {

struct TicketUiTest : SleBizRig {
    std::unique_ptr<CPeer> m_Ui;
    std::unique_ptr<CUiModeWatch> m_pWatch;
    void SetUp() override {
        SleBizRig::SetUp();
        m_Ui = StartPeer(MODULE_APPUI);
        Sync(*m_Sc);  // the application's connection has been handled: it has a route
        m_pWatch.reset(new CUiModeWatch(*m_Ui));
    }
    void TearDown() override {
        m_pWatch.reset();
        if (m_Ui) m_Ui->Stop();
        SleBizRig::TearDown();
    }
    // Frames the application received so far other than the watch's own flush notices.
    size_t Frames() {
        size_t n = 0;
        for (const CPeerFrame& f : m_Ui->Received())
            n += !(f.iCmd == MSG_APPUI_FUNC_SWITCH && f.aiParam[0] == CUiModeWatch::kMarker);
        return n;
    }
};

}  // namespace

TEST_F(TicketUiTest, ModeSettingNoticeCarriesTheFlagsOfServiceFreeModeAndDirection) {
    struct Case {
        int iService, iDirection, iFree;
        int iWord, iStatus, iEntry, iExit;  // -1: not checked
    } cases[] = {
        {0, 0, 2, 0x402, 0, 2, 1},    // normal, entry direction, both free: exit free removed
        {2, 2, 3, 0x016, 2, 0, 0},    // pause, both directions, no free mode
        {0, 1, 0, 0x004, 0, 1, 0},    // exit direction: entry free removed
        {4, 3, 3, 0x100, 4, 1, 1},    // maintenance, direction undefined
        {7, 2, 2, 0xC86, 5, 2, 2},    // urgency, both free
        {2, 0, 1, 0x012, -1, -1, -1},  // pause, entry direction, exit free removed
        {1, 2, 0, 0x406, 0, 2, 0},    // warning shows no flag
        {9, 3, 7, 0x010, -1, -1, -1},  // values outside their lists: out of service, no free, no check
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iService) + "," + std::to_string(c.iDirection) + "," + std::to_string(c.iFree));
        EXPECT_EQ(g_TicketUi.SendModeSettingNotify(static_cast<SERVICE_STATE_CODE>(c.iService),
                                                   static_cast<CHANNELE_MODE_STATE_CODE>(c.iDirection),
                                                   static_cast<EM_FREE_MODE>(c.iFree)),
                  1);
        const std::vector<std::string> vecTexts = m_pWatch->FlushTexts();
        ASSERT_EQ(vecTexts.size(), 1u);
        EXPECT_EQ(CUiModeWatch::Field(vecTexts[0], "StationModeId"), c.iWord);
        if (c.iStatus < 0) continue;
        EXPECT_EQ(CUiModeWatch::Field(vecTexts[0], "StationModeStatus"), c.iStatus);
        EXPECT_EQ(CUiModeWatch::Field(vecTexts[0], "EntryModeId"), c.iEntry);
        EXPECT_EQ(CUiModeWatch::Field(vecTexts[0], "ExitModeId"), c.iExit);
    }
}

TEST_F(TicketUiTest, TransactionNoticeWithoutResult) {
    g_SpecParam.Clear();
    EXPECT_EQ(g_TicketUi.DrawCardTxnPage(nullptr, 10, true), 1);
    ASSERT_TRUE(WaitRequest(*m_Ui, MSG_APPUI_TICKET_TXN_NOTIFY));
    const CPeerFrame f = RequestsTo(*m_Ui, MSG_APPUI_TICKET_TXN_NOTIFY)[0];
    EXPECT_FALSE(f.bNeedAck);
    EXPECT_EQ(f.strPayload,
              "{TxnType:1,TxnResultCode:10,TxnDetailCode:\"\",CardPhyType:0,CardIssuerId:9999,CardSN:\"\","
              "ProductTypeId:0,ProductCategory:0,ProductExpireDate:\"\",ProductClass:0,PassengerType:0,"
              "LanguageId:0,ProductRemainmingValue:0,TransactionValue:0,TransactionDiscountValue:0,"
              "TicketUsedCount:0,Dummy:0}");
}

TEST_F(TicketUiTest, PagesDrawNothingAndShowHideResetForgetThePages) {
    const size_t uiBefore = Frames();
    unsigned char szText[] = "x";
    EXPECT_EQ(g_TicketUi.DrawSystemPage(SYSTEM_PAGE_URGENCY, true, "text"), 0);
    EXPECT_EQ(g_TicketUi.DrawCardPage(AG_049, false, 1, 2), 0);
    EXPECT_EQ(g_TicketUi.DrawCardErrorPage(AG_060, true, 1, 2, szText), 0);
    EXPECT_EQ(g_TicketUi.Show(), 0);
    g_TicketUi.Hide();
    g_TicketUi.ResetUI();
    EXPECT_TRUE(m_pWatch->FlushTexts().empty());
    EXPECT_EQ(Frames(), uiBefore);
    EXPECT_EQ(g_TicketUi.LastEnterPageId(), 255);
    EXPECT_EQ(g_TicketUi.LastExitPageId(), 255);
}

TEST(TicketUiAlone, WithoutTheApplicationTheSendFailureIsReturned) {
    platform::testing::TempRoot root;
    EXPECT_EQ(g_TicketUi.SendModeSettingNotify(SERVICE_STATE_DEVICE_NORMAL, CHANNELE_MODE_BI_DIR, NO_FREE_MODE), 0);
    EXPECT_EQ(g_TicketUi.DrawCardTxnPage(nullptr, 0, false), 0);
}
