// The device monitor uploads from outside: the process binary on a sample data root whose monitor
// endpoint (WebServiceServerDM of Run/SysRuntime.cfg) is the sample's, on the port of the SOAP service
// simulator ("dm") this test runs in-process. What the simulator receives is looked at: the heartbeat,
// the device status list after a status change, and the passenger flow after passes, whose rows are
// flagged only once the service has taken them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MainRoadFixture.h"
#include "PubSleDb.h"
#include "SoapSim.h"

using platform::testing::ReadWholeFile;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// The text of each element of that name in a request body, in order.
std::vector<std::string> Elements(const std::string& strBody, const std::string& strName) {
    std::vector<std::string> v;
    const std::string open = "<" + strName + ">";
    const std::string close = "</" + strName + ">";
    for (size_t at = strBody.find(open); at != std::string::npos; at = strBody.find(open, at + 1)) {
        const size_t end = strBody.find(close, at);
        if (end == std::string::npos) break;
        v.push_back(strBody.substr(at + open.size(), end - at - open.size()));
    }
    return v;
}

class MonitorTest : public MainRoadFixture {
  protected:
    MonitorTest() : m_sim("dm") {}

    void SetUp() override {
        MainRoadFixture::SetUp();
        if (HasFatalFailure()) return;
        // The sample's endpoint, on the test's monitor port (ProcessFixture).
        monitorPort.Release();
        ASSERT_EQ(m_sim.Start(monitorPort.Port()), 0);
    }
    void TearDown() override {
        MainRoadFixture::TearDown();
        m_sim.Stop();
    }

    // The requests of an operation the simulator has read so far.
    std::vector<ST_SOAP_SIM_REQUEST> Received(const std::string& strOperation) {
        std::vector<ST_SOAP_SIM_REQUEST> v;
        for (const ST_SOAP_SIM_REQUEST& r : m_sim.Requests())
            if (r.strOperation == strOperation && r.bRead) v.push_back(r);
        return v;
    }

    // The flow groups of the rows not yet flagged, as the upload carries them: minute, issuer, ticket
    // type, direction and passengers, sorted.
    std::vector<std::string> UnflaggedGroups() {
        PubSleDb db;
        if (db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false) != 0) return {};
        const auto rows = db::testing::QueryRows(
            db,
            "select substr(BUSI_DATE || BUSI_TIME, 1, 12), UD_CATEGORY, printf('%04X', ud_sub_type), "
            "printf('%02d', busi_type), sum(BUSI_PUB_SN) from DATA_YPT_TRAN where test_flag = -1 group by 1, "
            "2, 3, 4 order by 1, 2, 3, 4;");
        db.CloseDb();
        std::vector<std::string> v;
        for (const auto& r : rows) v.push_back(r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4]);
        return v;
    }

    // The flow groups an upload carried, in the same form, sorted.
    static std::vector<std::string> UploadedGroups(const ST_SOAP_SIM_REQUEST& r) {
        std::vector<std::string> v;
        for (const std::string& item : Elements(r.strBody, "agFlowList")) {
            auto one = [&](const char* name) {
                const std::vector<std::string> e = Elements(item, name);
                return e.size() == 1 ? e[0] : std::string("?");
            };
            v.push_back(one("statiscalDate") + " " + one("issuerId") + " " + one("ticketType") + " " +
                        one("driection") + " " + one("flowNum"));
        }
        std::sort(v.begin(), v.end());
        return v;
    }

    size_t FlaggedRows() {
        size_t n = 0;
        for (const auto& row : FlowRows()) n += row[0] == "1";
        return n;
    }

    // The gate (again), its local time some hours ahead of the rows already written: every row then
    // lies in a finished minute, which the flow upload at start-up takes.
    void StartGateHoursAhead(int iHours) {
        Start({{"TZ", "UTC-" + std::to_string(iHours)},
               {"AFC_FTP_PORT", std::to_string(ftpServer->Port())},
               {"AFC_USB_BACKEND", "fifo:kbd:/data/Afc/Run/qr-a,fifo:kbd:/data/Afc/Run/qr-b"}});
    }

    CSoapSimServer m_sim;
};

}  // namespace

TEST_F(MonitorTest, HeartbeatStatusListAndFlowReachTheServiceAndRefusedFlowIsSentAgain) {
    // Until the end, the service refuses every flow upload.
    ASSERT_EQ(m_sim.SetScript("uploadAgFlow", "respCode=0001,respCodeMemo=busy"), 0);
    StartGate();
    if (HasFatalFailure()) return;

    // The heartbeat is the worker's first duty; it comes every 60 s after that.
    ASSERT_TRUE(WaitUntil([&] { return !Received("deviceAGHeartbeat").empty(); }, kEventWaitMs)) << Log();
    const ST_SOAP_SIM_REQUEST heartbeat = Received("deviceAGHeartbeat")[0];
    EXPECT_EQ(heartbeat.strPath, "/mwsserver/ws//DeviceMonitorBizServiceManagement");
    EXPECT_EQ(Elements(heartbeat.strBody, "operationCode"), std::vector<std::string>{"S2-004"});
    EXPECT_EQ(Elements(heartbeat.strBody, "deviceId"), std::vector<std::string>{"0301A001"});

    // A device-status change (the door unit's emergency input) sends the status list.
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    const size_t uiLists = Received("synDeviceStatusList").size();
    ASSERT_EQ(Door("emergency on").rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Received("synDeviceStatusList").size() > uiLists; }, kEventWaitMs)) << Log();
    EXPECT_EQ(Elements(Received("synDeviceStatusList").back().strBody, "operationCode"),
              std::vector<std::string>{"S2-005"});
    ASSERT_EQ(Door("emergency off").rfind("OK", 0), 0u);

    // An entry and an exit passenger: two flow rows, not yet sent.
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(PresentCard(1, kEntry, kEventWaitMs).bOpened) << Door("frames 20");
    ASSERT_TRUE(PresentCard(2, kExit, kEventWaitMs).bOpened) << Door("frames 20");
    ASSERT_TRUE(WaitUntil([&] { return FlowRows().size() == 2; }, kEventWaitMs));
    const std::vector<std::string> groups = UnflaggedGroups();
    ASSERT_FALSE(groups.empty());
    Stop();

    // Refused: the upload carries the rows' groups, and the rows stay unflagged.
    m_sim.ClearRequests();
    const size_t uiRefusedBefore = CountInLog("数据下次重传");
    StartGateHoursAhead(1);
    ASSERT_TRUE(WaitUntil([&] { return !Received("uploadAgFlow").empty(); }, kEventWaitMs)) << Log();
    EXPECT_EQ(UploadedGroups(Received("uploadAgFlow")[0]), groups);
    EXPECT_EQ(Elements(Received("uploadAgFlow")[0].strBody, "operationCode"), std::vector<std::string>{"S2-006"});
    ASSERT_TRUE(WaitUntil([&] { return CountInLog("数据下次重传") > uiRefusedBefore; }, kEventWaitMs)) << Log();
    Stop();
    EXPECT_EQ(FlaggedRows(), 0u);
    EXPECT_EQ(UnflaggedGroups(), groups);

    // Taken: the same groups again, and the rows are flagged.
    m_sim.ClearRequests();
    ASSERT_EQ(m_sim.SetScript("uploadAgFlow", "respCode=0000"), 0);
    StartGateHoursAhead(2);
    ASSERT_TRUE(WaitUntil([&] { return !Received("uploadAgFlow").empty(); }, kEventWaitMs)) << Log();
    EXPECT_EQ(UploadedGroups(Received("uploadAgFlow")[0]), groups);
    EXPECT_TRUE(WaitUntil([&] { return FlaggedRows() == 2; }, kEventWaitMs));
    EXPECT_TRUE(UnflaggedGroups().empty());
}

// A monitor service that takes the status lists and never answers: each calculation asks for a list,
// the gate serves on (both readers poll after the last one), and SIGTERM ends the process at once, no
// call made after it. Before, the lists waited their receive time-out (5 s) one after the other on the
// share threads, and the stop waited for every one of them.
TEST_F(MonitorTest, AMonitorThatNeverAnswersHoldsNeitherTheReadersNorTheStop) {
    ASSERT_EQ(m_sim.SetScript("synDeviceStatusList", "stall=900000"), 0);
    StartGate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");

    // The door's emergency input on and off eight times: sixteen calculations.
    const char* const kCalculated = "<<<<<<<<模式计算完成>>>>>>>>";
    for (int i = 0; i < 16; ++i) {
        const size_t uiDone = CountInLog(kCalculated);
        ASSERT_EQ(Door(i % 2 == 0 ? "emergency on" : "emergency off").rfind("OK", 0), 0u);
        ASSERT_TRUE(WaitUntil([&] { return CountInLog(kCalculated) > uiDone; }, kEventWaitMs)) << Log();
    }
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls");
    ASSERT_TRUE(WaitUntil([&] { return !Received("synDeviceStatusList").empty(); }, kEventWaitMs)) << Log();

    const size_t uiLists = Received("synDeviceStatusList").size();
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(kEventWaitMs), 143) << Log();
    EXPECT_LE(Received("synDeviceStatusList").size(), uiLists + 1) << "at most one under way at the signal";
}
