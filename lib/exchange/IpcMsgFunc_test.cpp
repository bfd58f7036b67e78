/*
 * Checks IpcMsgFunc against a process configuration written into a temporary root, with the
 * exchange running as module 1. A request to a started module is sent and answered. A request to a
 * module the configuration does not start, or to -1, returns false, leaves no route entry and
 * writes the expected debug line to the log.
 */
#include "IpcMsgFunc.h"

#include <gtest/gtest.h>

#include <string>

#include "ExchangeRoute.h"
#include "ExchangeTesting.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "SleProcessCfg.h"

namespace et = exchange_testing;

namespace {

TEST(IpcMsgFunc, SendsOnlyToModulesTheProcessConfigurationStarts) {
    platform::testing::TempRoot root;
    // Module 2 is written with isStartUp "True", and the test expects it to count as not started.
    root.WriteFile("/data/Afc/Config/SleProcessCfg.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<SleEnv><ProcessCfg>\n"
                   "  <Process appid=\"1\" name=\"quorvane\" ismain=\"true\" isStartUp=\"true\"/>\n"
                   "  <Process appid=\"2\" name=\"slecomm\" ismain=\"false\" isStartUp=\"True\"/>\n"
                   "</ProcessCfg></SleEnv>\n");
    SleProcessCfg cfg;
    ASSERT_EQ(0, cfg.init());
    const std::string strLog = root.Afc("Log/ipc.log");
    CLogOper log;
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "ipcmsgfunc_test", strLog.c_str(),
                                     1048576, 1, "DEBUG"));
    et::Reset();
    ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
    IpcMsgFunc sender(log, cfg);

    VurShmMsgStruct* pAck = nullptr;
    // Module 1 is started, so the request goes out and its answer carries 4 + 1000.
    ASSERT_TRUE(sender.IpcMsgSendEnq(MODULE_CORE, MSG_CORE_SYNCTIME, 4, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    EXPECT_EQ(1004, pAck->stProcMsg.iParam1);
    VurShmFree(&pAck);

    EXPECT_FALSE(sender.IpcMsgSendEnq(MODULE_SC, MSG_SC_SYNCTIME, 1, 2, 0, 0, 0, 0, 0, nullptr, &pAck));
    EXPECT_EQ(nullptr, pAck);
    EXPECT_FALSE(sender.IpcMsgSendEnq(-1, MSG_SC_SYNCTIME, 1, 2, 0, 0, 0, 0, 0, nullptr, &pAck));
    // Nothing was even looked up for module 2: it has no route entry.
    for (const ST_ESP_EXCHANGE_ROUTE& r : g_espRouteMap) EXPECT_NE(MODULE_SC, r.iAppId);
    VurShmClose();

    const std::string strText = platform::testing::ReadWholeFile(strLog);
    // The log line shows the module as 0x02 and MSG_SC_SYNCTIME as 0x0203.
    EXPECT_NE(std::string::npos, strText.find("目标进程[0x02]没有启动，不发送消息[0x0203]")) << strText;
}

}  // namespace
