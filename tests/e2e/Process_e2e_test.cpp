// The process binary from outside: a sample data root, peers on the exchange port, and what the
// process leaves in its log, its database and Run/platform.log.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DoorSim.h"
#include "Peer.h"
#include "PlatformTesting.h"
#include "ProcessFixture.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"

namespace fs = std::filesystem;
using platform::testing::ReadWholeFile;
using platform::testing::TempRoot;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

// "--root" without a folder would otherwise mean the device's own root "/": it is refused.
TEST_F(ProcessFixture, RootWithoutAFolderIsRefused) {
    const std::vector<std::vector<std::string>> cases = {{"--root"}, {"--root="}, {"--root", ""}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " ''" : ""));
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            freopen((root.Path() + "/stderr.txt").c_str(), "w", stderr);
            std::vector<char*> argv{const_cast<char*>(QUORVANE_BINARY)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QUORVANE_BINARY, argv.data());
            _exit(127);
        }
        EXPECT_EQ(WaitExit(kEventWaitMs), 2);
        EXPECT_EQ(StdErr().rfind("quorvane: --root needs a folder: --root DIR\n", 0), 0u) << StdErr();
    }
}

TEST_F(ProcessFixture, WithoutDeviceConfigurationItRecordsTheFaultAndExits255) {
    fs::remove(root.Afc("Config/SleSpec.xml"));
    fs::remove(root.Afc("Config/SLELog.ini"));  // and without the log configuration: default log files
    Start();
    EXPECT_EQ(WaitExit(kEventWaitMs), 255);

    PubSleDb db;
    ASSERT_EQ(db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
    char** pp = nullptr;
    int rows = 0, cols = 0;
    char err[256];
    ASSERT_EQ(db.GetTable("select KeyContent1 from DeviceFault where ErrorCode = '0c80000f';", &pp, &rows, &cols, err),
              0);
    ASSERT_EQ(rows, 1);
    EXPECT_STREQ(pp[cols], "获取spec参数错误");
    db.FreeTable(pp);
    db.CloseDb();
    // The run-time file was still applied and logged before start-up stopped.
    const std::string log = Log();
    EXPECT_NE(log.find("mapSpecParamList items [5]"), std::string::npos) << log;
    EXPECT_NE(log.find("ParamId [15] Node [Auto Add to DB] Value [******]"), std::string::npos) << log;
    // The cause is on standard error too, not only in the log.
    const std::string err2 = StdErr();
    EXPECT_NE(err2.find("获取spec参数错误"), std::string::npos) << err2;
    EXPECT_NE(err2.find(root.Afc("Config/SleSpec.xml")), std::string::npos) << err2;
    EXPECT_NE(StdOut().find("Configure Problem "), std::string::npos);
}

// A process that ends after its exchange has started (its reader, server and connection threads run)
// ends with its own exit code.
TEST_F(ProcessFixture, EndingAfterTheExchangeStartedGivesTheExitCode) {
    CPeer oper(49, "127.0.0.1", port);
    ASSERT_TRUE(oper.Start());
    StartHeld(255);
    ASSERT_TRUE(oper.WaitRegistered(kEventWaitMs));  // the exchange's reader, server and connection threads run
    Release();
    EXPECT_EQ(WaitExit(kEventWaitMs), 255) << StdOut();
    oper.Stop();
}

// A root whose data folder cannot be written (a file stands where the folder should be): start-up
// says so on standard error and runs on; the database flag stays false, which pauses the gate.
TEST_F(ProcessFixture, UnwritableDataFolderIsNamedOnStandardErrorAndTheGateRunsOn) {
    fs::remove_all(root.Afc("Data"));
    root.WriteFile("/data/Afc/Data", "not a folder");
    CPeer oper(49, "127.0.0.1", port);
    oper.SetAnswer(0x108, 0);  // work begins: start-up does not wait for an answer that never comes
    ASSERT_TRUE(oper.Start());
    Start();
    ASSERT_TRUE(oper.WaitRegistered(kEventWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return StdErr().find(root.Afc("Data")) != std::string::npos; }, kEventWaitMs));
    const std::string err = StdErr();
    EXPECT_NE(err.find("quorvane: cannot write the data folder " + root.Afc("Data")), std::string::npos) << err;
    EXPECT_EQ(err.find(root.Afc("Log")), std::string::npos) << err;
    EXPECT_EQ(err.find(root.Afc("Run")), std::string::npos) << err;
    // Still running once start-up is over and the main loop has made its first pass.
    EXPECT_TRUE(
        WaitUntil([&] { return Log().find("Set RunMode in Main") != std::string::npos; }, kEventWaitMs))
        << Log();
    EXPECT_EQ(WaitExit(0), -1);
    oper.Stop();
}

TEST_F(ProcessFixture, LogsTheDeviceParametersOnceWithThePasswordMasked) {
    root.WriteFile("/data/Afc/Run/SysRuntime.cfg",
                   "FtpPwd=e2eSecret\nWebServiceServerDM=127.0.0.1:" + std::to_string(monitorPort.Port()) + "\n");
    Start();
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadWholeFile(root.Afc("Log/quorvane.log")).find("设备类型为") != std::string::npos; }, kEventWaitMs));
    const std::string log = ReadWholeFile(root.Afc("Log/quorvane.log"));
    EXPECT_NE(log.find("mapSpecParamList items [28]"), std::string::npos) << log;
    for (int iId : {1, 2, 3, 13, 15, 30, 37, 202, 206, 231, 301}) {
        const std::string line = "ParamId [" + std::to_string(iId) + "] ";
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << line;
    }
    EXPECT_NE(log.find("ParamId [15] Node [FtpPwd] Value [******]"), std::string::npos);
    EXPECT_EQ(log.find("e2eSecret"), std::string::npos);
    EXPECT_EQ(log.find("获取ParseLightParam参数错误"), std::string::npos);
    EXPECT_EQ(log.find("获取ParseSoundParam参数错误"), std::string::npos);
    EXPECT_NE(log.find("LightDefaultTimes=[1] LightDefaultValue=[1]"), std::string::npos);
}

// An exchange address that is not on this machine: the gate's own processes still reach it on the
// loopback address, and the gate says why at error level in its log and on standard error.
TEST_F(ProcessFixture, AnExchangeAddressNotOnTheMachineIsAnErrorAndLoopbackServes) {
    CPeer oper(49, "127.0.0.1", port);
    ASSERT_TRUE(oper.Start());
    Start({{"AFC_EXCHANGE_BIND", "192.0.2.1"}});  // a documentation address
    ASSERT_TRUE(oper.WaitRegistered(kEventWaitMs));
    const std::string report = "cannot listen on AFC_EXCHANGE_BIND [192.0.2.1] port " + std::to_string(port);
    ASSERT_TRUE(WaitUntil([&] { return Log().find(report) != std::string::npos; }, kEventWaitMs)) << Log();
    const std::string log = Log();
    const size_t at = log.find(report);
    EXPECT_EQ(log.compare(log.rfind('\n', at) + 1, 7, "$ERROR "), 0);
    EXPECT_NE(StdErr().find(report), std::string::npos) << StdErr();
    oper.Stop();
}

TEST_F(ProcessFixture, StartsListensAndTellsTheMaintenanceProcessThatWorkBegins) {
    // The maintenance process is already retrying its connection when the gate starts. Work-begin is
    // sent once, and fails while module 49 is not registered: start-up is held after the exchange
    // has started until both peers are registered.
    CPeer oper(49, "127.0.0.1", port);
    oper.SetAnswer(0x108, 0);
    ASSERT_TRUE(oper.Start());
    CPeer ui(120, "127.0.0.1", port);
    ASSERT_TRUE(ui.Start());

    StartHeld();
    ASSERT_TRUE(oper.WaitRegistered(kEventWaitMs));
    ASSERT_TRUE(ui.WaitRegistered(kEventWaitMs));
    Release();
    CPeerFrame begin;
    ASSERT_TRUE(oper.WaitFrame([](const CPeerFrame& f) { return f.iCmd == 0x108 && f.iNetFlag == 0; },
                               kEventWaitMs, &begin));
    EXPECT_EQ(begin.iAppId, 1);
    EXPECT_TRUE(begin.bNeedAck);
    EXPECT_TRUE(WaitUntil([&] { return Log().find("[开始工作]消息[成功]") != std::string::npos; }, kEventWaitMs));

    const std::string log = Log();
    EXPECT_NE(log.find("*                 Quorvane Proc Startup                    *"), std::string::npos);
    EXPECT_EQ(StdOut().find("Configure Problem"), std::string::npos) << "the sample SLELog.ini is read";
    EXPECT_NE(log.find("打开进程间消息成功!"), std::string::npos);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ReadWholeFile(root.Afc("Log/quorvane.log")).find("Set RunMode in Main") !=
                   std::string::npos;
        },
        kEventWaitMs));

    // The status list: the sample DeviceStatusInfo rows, 4 bytes a status, id then value, little-endian.
    CPeerRequest query;
    query.iDest = 1;
    query.iCmd = 0x207;  // MSG_CORE_RUN_STATE_QUERY
    CPeerFrame list;
    ASSERT_TRUE(oper.Request(query, &list, kEventWaitMs));
    const int kSampleIds[] = {0x0101, 0x0A01, 0x0E01, 0x0F01, 0x1001, 0x1101, 0x1201, 0x1301, 0x1802, 0x2201,
                              0x2301, 0x2401, 0x2601, 0x2701, 0x2A01, 0x2B01, 0x3701, 0x3C05, 0x4A01, 0x4B01};
    ASSERT_EQ(list.strPayload.size(), sizeof kSampleIds / sizeof kSampleIds[0] * 4);
    for (size_t i = 0; i < sizeof kSampleIds / sizeof kSampleIds[0]; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(list.strPayload.data()) + 4 * i;
        EXPECT_EQ(b[0] | (b[1] << 8), kSampleIds[i]) << i;
    }
    const auto* pConnect = reinterpret_cast<const unsigned char*>(list.strPayload.data()) + 4 * 5;
    EXPECT_EQ(pConnect[2] | (pConnect[3] << 8), 1);  // CONNECT_STATE set by start-up

    // A request from the user-interface application is taken and does not disturb the process.
    CPeerRequest req;
    req.iDest = 1;
    req.iCmd = 0x91300;  // maintenance notice
    req.aiParam = {0, 4, 0, 0, 0, 0};
    req.bNeedAck = false;
    EXPECT_GT(ui.Send(req), 0);
    // Still running once the notice was taken and the mode calculation it asks for has ended.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string strLog = Log();
            const size_t at = strLog.find("APPUI 进入维修模式");
            return at != std::string::npos &&
                   strLog.find("<<<<<<<<模式计算完成>>>>>>>>", at) != std::string::npos;
        },
        kEventWaitMs))
        << Log();
    EXPECT_EQ(WaitExit(0), -1);

    // Nothing was executed on this machine.
    const std::string platformLog = ReadWholeFile(root.Afc("Run/platform.log"));
    EXPECT_EQ(platformLog.find("REFUSED"), std::string::npos) << platformLog;
    oper.Stop();
    ui.Stop();
}

TEST_F(ProcessFixture, TheBootProcessHasTheStandardParametersReloaded) {
    CPeer oper(49, "127.0.0.1", port);
    oper.SetAnswer(0x108, 0);
    ASSERT_TRUE(oper.Start());
    CPeer boot(153, "127.0.0.1", port);
    ASSERT_TRUE(boot.Start());

    Start();
    ASSERT_TRUE(boot.WaitRegistered(kEventWaitMs));
    auto count = [&](const std::string& strText) {
        const std::string log = ReadWholeFile(root.Afc("Log/quorvane.log"));
        int n = 0;
        for (size_t at = log.find(strText); at != std::string::npos; at = log.find(strText, at + 1)) ++n;
        return n;
    };
    // Start-up loaded both stores from the sample database.
    ASSERT_TRUE(WaitUntil([&] { return count("mapEnvParamList items [2]") == 1; }, kEventWaitMs));
    EXPECT_EQ(count("同步标准运营参数开始"), 1);
    EXPECT_EQ(count("从Param_Standard获取的数据[34]条"), 1);

    CPeerRequest reload;
    reload.iDest = 1;
    reload.iCmd = 583;  // MSG_IPC_UPDATE_PARAM_NEED_RELOAD_PARAM
    reload.bNeedAck = false;
    ASSERT_GT(boot.Send(reload), 0);
    EXPECT_TRUE(WaitUntil([&] { return count("从Param_Standard获取的数据[34]条") == 2; }, kEventWaitMs));
    EXPECT_EQ(count("同步标准运营参数开始"), 2);
    EXPECT_EQ(count("获取ParseStanderParam参数错误"), 0);
    boot.Stop();
    oper.Stop();
}

TEST_F(ProcessFixture, TheSampleRunningParameterFilesReachParamStandardAtStartUp) {
    fs::copy(platform::testing::SourceDir() + "/config/sample/SoftUpdate", root.Afc("SoftUpdate"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    auto today = [] {
        const time_t now = time(nullptr);
        struct tm tmv {};
        localtime_r(&now, &tmv);
        char sz[9];
        strftime(sz, sizeof sz, "%Y%m%d", &tmv);
        return std::string(sz);
    };
    const std::string strBefore = today();
    Start();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ReadWholeFile(root.Afc("Log/quorvane.log")).find("ParseParam_SynAfcParamToStandardDb(0x306) iRet") !=
                   std::string::npos;
        },
        kEventWaitMs));
    PubSleDb db;
    ASSERT_EQ(db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
    const auto rows = db::testing::QueryRows(
        db, "select ParamId, RunValue, UpdateFlag, UpdateDate from Param_Standard where ParamId in (75, 95, 101) "
            "order by ParamId;");
    db.CloseDb();
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> want[] = {{"75", "250", "1"}, {"95", "250", "1"}, {"101", "3", "1"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        EXPECT_EQ(std::vector<std::string>(rows[i].begin(), rows[i].begin() + 3), want[i]);
        EXPECT_TRUE(rows[i][3] == strBefore || rows[i][3] == today()) << rows[i][3];
    }
}

TEST_F(ProcessFixture, TheSampleTicketTypesGiveTheProductFileAndTheLightItems) {
    fs::copy(platform::testing::SourceDir() + "/config/sample/SoftUpdate", root.Afc("SoftUpdate"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string strProducts = root.Afc("Config/ProductInfoConfig.xml");
    Start();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(strProducts); }, kEventWaitMs));
    xmlDocPtr doc = xmlReadFile(strProducts.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << ReadWholeFile(strProducts);
    int nProducts = 0;
    for (xmlNodePtr node = xmlDocGetRootElement(doc)->children; node != nullptr; node = node->next)
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "Product") == 0) ++nProducts;
    xmlFreeDoc(doc);
    EXPECT_EQ(nProducts, 4);
    EXPECT_NE(ReadWholeFile(strProducts).find("<Name_CN>学生储值票</Name_CN>"), std::string::npos);

    // One light item per sample ticket type, the colour mapped to the light's value.
    const std::string strLight = ReadWholeFile(root.Afc("Config/SoundLightParam/AfcLightParam.xml"));
    for (const char* pszItem : {"TicketMainType=\"257\" TicketSubType=\"0\" Value=\"1\" Times=\"1\"",
                                "TicketMainType=\"513\" TicketSubType=\"0\" Value=\"3\" Times=\"1\"",
                                "TicketMainType=\"624\" TicketSubType=\"0\" Value=\"5\" Times=\"1\"",
                                "TicketMainType=\"2049\" TicketSubType=\"0\" Value=\"2\" Times=\"1\""})
        EXPECT_NE(strLight.find(std::string("<LightItem IssuerID=\"1\" ") + pszItem), std::string::npos) << strLight;
    size_t nItems = 0;
    for (size_t at = strLight.find("<LightItem "); at != std::string::npos; at = strLight.find("<LightItem ", at + 1))
        ++nItems;
    EXPECT_EQ(nItems, 4u);
}

// The door unit on a pty: the maintenance process's gate-open test reaches the door as one opening.
TEST_F(ProcessFixture, TheMaintenanceGateOpenTestOpensTheDoorUnit) {
    doord::DoorSim door;
    ASSERT_TRUE(door.StartPty());
    PointDoorAt(door.PtyPath());
    if (HasFatalFailure()) return;

    CPeer oper(49, "127.0.0.1", port);
    oper.SetAnswer(0x108, 0);
    ASSERT_TRUE(oper.Start());
    Start();
    ASSERT_TRUE(oper.WaitRegistered(kEventWaitMs));
    auto count = [&](const std::vector<uint8_t>& frame) {
        int n = 0;
        for (const doord::DoorRequest& r : door.Requests()) n += r.raw == frame;
        return n;
    };
    const std::vector<uint8_t> kOutOfService = {0x21, 0x60, 0x90, 0x90, 0x80, 0x81, 0x90,
                                                0x91, 0x80, 0x81, 0xA8, 0xB0, 0xC0};
    const std::vector<uint8_t> kEntryOpen = {0x21, 0x60, 0x90, 0x90, 0x81, 0x83, 0xA8, 0xB3, 0xC0};
    // Start-up has brought the door unit to its start state (out of service last) and is done. The mode
    // calculations after start-up send the out-of-service mode again (the readers are missing here), so
    // the frame is looked for, not counted.
    ASSERT_TRUE(WaitUntil([&] { return count(kOutOfService) >= 1; }, kEventWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return Log().find("Set RunMode in Main") != std::string::npos; }, kEventWaitMs));
    EXPECT_EQ(count(kEntryOpen), 0);

    CPeerRequest open;
    open.iDest = 1;
    open.iCmd = 0x3301;  // MSG_OPER_ENTRY_GATE_OPEN
    CPeerFrame ack;
    ASSERT_TRUE(oper.Request(open, &ack, kEventWaitMs));
    EXPECT_EQ(ack.aiParam[0], 0);
    EXPECT_TRUE(WaitUntil([&] { return count(kEntryOpen) == 1; }, kEventWaitMs));
    oper.Stop();
    door.Stop();
}
