// The gate's modes end to end: the binary with doord as its door unit (on a pty) and the communication
// (2) and maintenance (49) processes as peers on the exchange, in the test's own process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "IpcMsg.h"
#include "Peer.h"
#include "ProcessFixture.h"
#include "SimProgram.h"

namespace {

const int kRealMs = platform::testing::kEventWaitMs;

struct ModesE2e : ProcessFixture {
    std::unique_ptr<CSimProgram> doord;
    std::unique_ptr<CPeer> sc, oper;  // modules 2 and 49

    void SetUp() override {
        ProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        root.WriteFile("/data/Afc/Config/OperatringDay.ini", "StartTime=000000\nEndTime=240000\nSwitchTime=030000\n");
        const int iControl = platform::testing::OwnPort();
        doord.reset(new CSimProgram(root.Path() + "/doord.txt"));
        ASSERT_TRUE(doord->Start({DOORD_BINARY, "--pty", "--control-port", std::to_string(iControl)}));
        doord->SetControlPort(iControl);
        std::string line;
        ASSERT_TRUE(doord->WaitOutput("pty ", kRealMs, &line)) << doord->Output();
        PointDoorAt(line.substr(line.find("pty ") + 4));
    }
    void TearDown() override {
        for (auto* p : {&sc, &oper})
            if (*p) (*p)->Stop();
        ProcessFixture::TearDown();
        if (doord) doord->Stop();
    }

    std::unique_ptr<CPeer> Connect(int iModule) {
        auto p = std::make_unique<CPeer>(iModule, "127.0.0.1", port);
        EXPECT_TRUE(p->Start());
        EXPECT_TRUE(p->WaitRegistered(kRealMs));
        return p;
    }
    static CPeerRequest Request(int iCmd, int iParam0, const std::string& strPayload = "") {
        CPeerRequest req;
        req.iDest = 1;
        req.iCmd = iCmd;
        req.aiParam[0] = iParam0;
        req.strPayload = strPayload;
        return req;
    }
    // The maintenance login (0) or logout (1) record of module 49.
    static std::string LogInOut(char cType) {
        std::string s(44, '\0');
        memcpy(&s[0], "12345678", 8);
        s[41] = cType;
        return s;
    }
    // The general register of the door unit: EM (bit 0) and SWEM (bit 1) are both set by the emergency
    // work mode and both cleared by its cancel.
    int GeneralRegister() {
        const std::string state = doord->Control("state");
        const size_t at = state.find(" r2=");
        return at == std::string::npos ? -1 : static_cast<int>(strtol(state.c_str() + at + 4, nullptr, 16));
    }
};

// Run mode 2 from the communication process while the maintenance process logs out: a calculation that
// read the run mode before the emergency must not cancel it afterwards. The door answers slowly, so the
// logout's calculation on the exchange thread and the run mode on the ticket business thread overlap.
TEST_F(ModesE2e, EmergencyRunModeDuringAMaintenanceLogoutLeavesTheDoorInEmergency) {
    Start({{"TZ", "UTC"}});
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return Log().find("运营开始任务结束") != std::string::npos; },
                                             kRealMs))
        << Log();
    sc = Connect(MODULE_SC);
    oper = Connect(MODULE_OPERATOR);
    CPeerFrame ack;
    ASSERT_TRUE(oper->Request(Request(MSG_OPER_LOGIN_INFO, 0, LogInOut(0)), &ack, kRealMs));
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return (GeneralRegister() & 8) != 0; }, kRealMs))
        << "maintenance (MMOD) at the door: " << doord->Control("state");

    ASSERT_EQ(doord->Control("delay 300").rfind("OK", 0), 0u);
    // The module test keeps the business thread at the door for a while (it sets door modes itself),
    // so the run mode waits in its queue while the logout's calculation starts on the exchange thread.
    ASSERT_TRUE(oper->Request(Request(MSG_MODULE_TEST_ENTER_LEAVE_MODE, 0), &ack, kRealMs));
    sc->Send(Request(MSG_CORE_RUN_MODE_CTRL_CMD, 2));
    // The run mode is queued for the business thread before the logout reaches the exchange thread.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Log().find("ExecuteCMD Msg begin 0x30A") != std::string::npos; }, kRealMs));
    ASSERT_TRUE(oper->Request(Request(MSG_OPER_LOGIN_INFO, 0, LogInOut(1)), &ack, kRealMs));
    // Settled: a calculation has ended after the first one that saw the emergency run mode.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] {
            const std::string log = Log();
            const size_t at = log.find("运营模式为紧急模式=[1]");
            return at != std::string::npos && log.find("<<<<<<<<模式计算完成>>>>>>>>", at) != std::string::npos;
        },
        kRealMs))
        << Log();
    ASSERT_EQ(doord->Control("delay 0").rfind("OK", 0), 0u);

    EXPECT_EQ(GeneralRegister() & 3, 3) << "the door is left in emergency: " << doord->Control("state");
}

}  // namespace
