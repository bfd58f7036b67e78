// Test support: the passenger display as the user-interface application (a peer as module 120 on the
// exchange) receives it. Tests only.
//
//   CUiModeWatch watch(*pUiPeer);                     // frames received before are not counted
//   g_TicketUi.SendModeSettingNotify(...);
//   EXPECT_EQ(watch.Flush(), std::vector<int>{0x402}); // every mode word sent so far, then forgotten
//   EXPECT_EQ(CUiModeWatch::Field(strText, "EntryModeId"), 2);
//
// Flush sends a function-switch notice of its own behind everything sent before and waits for it: the
// notices reach the application in the order they were sent, so what came before it is complete.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "IpcAgUiSendProc.h"
#include "IpcMsg.h"
#include "Peer.h"
#include "PlatformTesting.h"

class CUiModeWatch {
public:
    static const int kMarker = 0x5A5A;  // the function code of the flush notice

    explicit CUiModeWatch(CPeer& ui) : m_Ui(ui) { m_uiSeen = m_Ui.Received().size(); }

    // The texts of the mode notices received since the last flush, up to the flush notice; then
    // forgotten. Empty, with a failed expectation, when the flush notice does not come.
    std::vector<std::string> FlushTexts() {
        CIpcAgUiSendProc().FuncSwitchNotify(kMarker);
        std::vector<std::string> out;
        const bool bCame = platform::testing::WaitUntil(
            [&] {
                const std::vector<CPeerFrame> vecAll = m_Ui.Received();
                for (size_t i = m_uiSeen; i < vecAll.size(); ++i) {
                    const CPeerFrame& f = vecAll[i];
                    if (f.iNetFlag != VUR_NET_FLAG_ENQ) continue;
                    if (f.iCmd == MSG_APPUI_FUNC_SWITCH && f.aiParam[0] == kMarker) {
                        out.clear();
                        for (size_t j = m_uiSeen; j < i; ++j)
                            if (vecAll[j].iNetFlag == VUR_NET_FLAG_ENQ && vecAll[j].iCmd == MSG_APPUI_MODE_SETTING)
                                out.push_back(vecAll[j].strPayload);
                        m_uiSeen = i + 1;
                        return true;
                    }
                }
                return false;
            },
            platform::testing::kEventWaitMs);
        EXPECT_TRUE(bCame) << "the display never got the flush notice";
        return out;
    }
    // The mode word (StationModeId) of each mode notice since the last flush.
    std::vector<int> Flush() {
        std::vector<int> out;
        for (const std::string& s : FlushTexts()) out.push_back(Field(s, "StationModeId"));
        return out;
    }

    // The number after "Name=" or "Name:" in a text; -1 when the name is missing.
    static int Field(const std::string& strText, const std::string& strName) {
        for (const char* pszSep : {"=", ":"}) {
            const size_t uiPos = strText.find(strName + pszSep);
            if (uiPos != std::string::npos) return atoi(strText.c_str() + uiPos + strName.size() + 1);
        }
        return -1;
    }

private:
    CPeer& m_Ui;
    size_t m_uiSeen;
};
