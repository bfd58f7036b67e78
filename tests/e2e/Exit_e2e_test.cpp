// The binary leaves by each of its exits while everything runs: both readers polling, both scanners
// open, the peers connected and a card being answered. Every exit that runs the destructors of the
// process-wide objects first stops the threads that use them, so the sanitizer build reports nothing
// and the status is the exit's own: 143 for SIGTERM, 0 for a software restart, 255 for a start-up
// that fails after the exchange has started. SIGTERM cuts the waits for the other processes' answers
// and for the door unit's replies.
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "IpcMsg.h"
#include "MainRoadFixture.h"

namespace {

struct ExitTest : MainRoadFixture {
    // Neither a sanitizer report nor a crash on standard error.
    void ExpectCleanEnd() {
        const std::string err = StdErr();
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"})
            EXPECT_EQ(err.find(report), std::string::npos) << report << " in:\n" << err;
    }

    // Started with every device running, a card presented to the entry reader as the exit comes.
    void StartEverything() {
        StartGate();
        ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls") << "\n" << StdErr();
        // Both scanners have their FIFO open.
        for (auto& s : scanners) ASSERT_TRUE(s->WaitForReader(platform::testing::kEventWaitMs)) << s->Path();
        Reader("stay on");
        ASSERT_EQ(Reader("card entry " + CardCommandHex(CardRecord(kEntry, 1))).rfind("OK", 0), 0u);
    }

    // A request of the boot process, sent by a peer of its own once registered.
    void SendFromBoot(int iCmd) {
        boot.reset(new CSimProgram(root.Path() + "/peer-boot.txt"));
        peers[0]->Stop();  // the boot process reconnects with the request
        ASSERT_TRUE(boot->Start({PEER_BINARY, "--module", "153", "--port", std::to_string(port), "--answer", "*=0",
                                 "--send", "1 " + std::to_string(iCmd)}));
    }

    void TearDown() override {
        if (boot) boot->Stop();
        MainRoadFixture::TearDown();
    }

    std::unique_ptr<CSimProgram> boot;
};

TEST_F(ExitTest, SigtermEndsInOrderWithStatus143) {
    StartEverything();
    if (HasFatalFailure()) return;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(platform::testing::kEventWaitMs), 143) << StdErr();
    EXPECT_NE(Log().find("main loop left, exit status 143"), std::string::npos);
    ExpectCleanEnd();
}

// The boot process asks for a restart after a parameter update: the ticket business thread runs the
// software restart, which ends the process with status 0 through the main thread.
TEST_F(ExitTest, SoftwareRestartEndsInOrderWithStatus0) {
    StartEverything();
    if (HasFatalFailure()) return;
    SendFromBoot(0x245);  // the update needs a restart
    if (HasFatalFailure()) return;
    EXPECT_EQ(WaitExit(platform::testing::kEventWaitMs), 0) << StdErr();
    EXPECT_NE(Log().find("main loop left, exit status 0"), std::string::npos);
    EXPECT_NE(ReadWholeFile(root.Afc("Run/platform.log")).find("reboot -f"), std::string::npos);
    ExpectCleanEnd();
}

// SIGTERM while the maintenance process (module 49) takes requests and never answers them: every wait
// for its answer ends at once, so the process ends in order within seconds (not after the 60 s a wait
// takes), during start-up (the work-begin notice) as well as at a run end (the business thread and the
// exchange thread each waiting for the answer to the run end).
TEST_F(ExitTest, SigtermWithTheMaintenanceProcessSilentEndsInOrderWithinSeconds) {
    for (bool bAtStartUp : {true, false}) {
        SCOPED_TRACE(bAtStartUp ? "during start-up" : "at a run end");
        // Module 49 answers nothing (a peer without answer rules).
        Peer(49).Stop();
        CSimProgram oper(root.Path() + (bAtStartUp ? "/peer-49-silent-a.txt" : "/peer-49-silent-b.txt"));
        const size_t nLog = Log().size();
        if (!bAtStartUp) {
            StartGate();
            ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls") << "\n" << StdErr();
        }
        ASSERT_TRUE(oper.Start({PEER_BINARY, "--module", "49", "--port", std::to_string(port)}));
        if (bAtStartUp) {
            // Work-begin goes out once, dropped while module 49 is not registered yet: start-up is held
            // after the exchange has started until it is.
            StartGate(HoldEnvironment());
            ASSERT_TRUE(oper.WaitOutput("EVENT registered module=49", platform::testing::kEventWaitMs))
                << oper.Output();
            Release();
            ASSERT_TRUE(oper.WaitOutput("cmd=0x108 ", platform::testing::kEventWaitMs)) << oper.Output() << StdErr();
        } else {
            ASSERT_TRUE(oper.WaitOutput("EVENT registered module=49", platform::testing::kEventWaitMs)) << oper.Output();
            // The communication process ends the run and says its run-end files are done.
            boot.reset(new CSimProgram(root.Path() + "/peer-comm.txt"));
            peers[1]->Stop();
            ASSERT_TRUE(boot->Start({PEER_BINARY, "--module", "2", "--port", std::to_string(port), "--answer",
                                     "*=0", "--send", "1 0x30e 260", "--send", "1 0x2016"}));
            ASSERT_TRUE(platform::testing::WaitUntil(
                [&] {
                    const std::string out = oper.Output();
                    const size_t first = out.find("cmd=0x3147 ");
                    return first != std::string::npos && out.find("cmd=0x3147 ", first + 1) != std::string::npos;
                },
                platform::testing::kEventWaitMs))
                << oper.Output() << Log().substr(nLog);
        }
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_EQ(WaitExit(platform::testing::kEventWaitMs), 143) << "not within seconds\n" << StdErr();
        if (bAtStartUp)
            EXPECT_NE(Log().find("start-up left before the ticket business: exit status 143", nLog), std::string::npos);
        else
            EXPECT_NE(Log().find("main loop left, exit status 143", nLog), std::string::npos);
        ExpectCleanEnd();
        Stop();  // still running after a failure above
        oper.Stop();
        if (boot) boot->Stop();
    }
}

// SIGTERM while the worker's upload connects to an FTP server whose host never answers (its SYNs are
// dropped): the connection's wait ends at the stop, so the process ends in order with 143 within seconds,
// not once the system gives up on the connection two minutes later; the batch stays in send/.
TEST_F(ExitTest, SigtermWhileTheUploadConnectsToAnUnansweringServerEndsWithinSeconds) {
    ftp::testing::DeafFtpServer deaf;
    ASSERT_TRUE(deaf.Up());
    const std::string strBatch = "Data/tran_data/send/TRX.0001.0001";
    root.WriteFile("/data/Afc/" + strBatch, "batch of a former run");
    StartGate({{"AFC_FTP_PORT", std::to_string(deaf.Port())}});
    // The first cycle's upload has begun and its connection waits for an answer.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Log().find("Ftp UD File [") != std::string::npos && deaf.Connecting() > 0; },
        platform::testing::kEventWaitMs))
        << StdErr();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(platform::testing::kEventWaitMs), 143) << StdErr();
    const std::string log = Log();
    // The stop ended it, not the connection's own time-out.
    EXPECT_NE(log.find("connect wait ended: stopped"), std::string::npos);
    EXPECT_NE(log.find("exit status 143"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(root.Afc(strBatch)));
    ExpectCleanEnd();
    Kill();  // still running after a failure above
}

// SIGTERM while start-up waits for a door unit that answers nothing: the wait for the door's reply ends,
// no further door command goes out and the digital I/O set-up (command after command to the same
// silent unit) is not started: the process ends in order with 143.
TEST_F(ExitTest, SigtermDuringASilentDoorUnitsInitialisationEndsInOrder) {
    ASSERT_EQ(Door("silent on").rfind("OK", 0), 0u);
    StartGate();
    // The door's initialisation has begun: its link is open and the first command waits for a reply.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Log().find("打开串口路径为") != std::string::npos; }, platform::testing::kEventWaitMs))
        << StdErr();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(platform::testing::kEventWaitMs), 143) << StdErr();
    const std::string log = Log();
    EXPECT_NE(log.find("start-up left before the digital I/O: exit status 143"), std::string::npos) << log;
    EXPECT_EQ(log.find("DioInit"), std::string::npos) << "the digital I/O set-up ran after the signal";
    ExpectCleanEnd();
}

// Start-up ends where the ticket business queue is bound, after the exchange has started and while
// the peers are connected and sending.
TEST_F(ExitTest, StartUpEndingAfterTheExchangeStartedHasStatus255) {
    StartHeld(255);
    ASSERT_TRUE(
        platform::testing::WaitUntil([&] { return Log().find("打开进程间消息成功") != std::string::npos; },
                                     platform::testing::kEventWaitMs))
        << StdErr();
    SendFromBoot(0x245);
    if (HasFatalFailure()) return;
    Release();
    EXPECT_EQ(WaitExit(platform::testing::kEventWaitMs), 255) << StdErr();
    ExpectCleanEnd();
}

// A stop run on the ticket business thread: the communication process's (module 2) shutdown, which the
// business thread runs (its command, "halt -f -p", only recorded here, and the process goes on after it).
// While it runs (after about 1.5 s, or 1 s, of the gate's own clock):
//   - SIGTERM: the process ends in order with 143; nothing starts the business thread again once the
//     exit was asked;
//   - the maintenance process's (module 49) restart: it runs once the shutdown is over ("reboot -f"
//     recorded after "halt -f -p"), module 49 is still answered, and SIGTERM after it ends with 143.
struct BusinessThreadStop {
    const char* pszName;
    int iGateMs;          // the gate's time from the shutdown's start to the next step
    bool bRestartFrom49;  // the maintenance process's restart, then SIGTERM
};
void PrintTo(const BusinessThreadStop& stop, std::ostream* pOut) { *pOut << stop.pszName; }

struct BusinessThreadStopTest : ExitTest, ::testing::WithParamInterface<BusinessThreadStop> {};

TEST_P(BusinessThreadStopTest, TheCommunicationProcesssShutdownThenSigtermEndsWith143) {
    const BusinessThreadStop& stop = GetParam();
    using platform::testing::kEventWaitMs;
    StartGate();
    ASSERT_TRUE(WaitBothSidesPoll()) << Reader("polls") << "\n" << StdErr();
    const std::unique_ptr<CPeer> station = PeerInTest(2);
    std::unique_ptr<CPeer> oper;
    if (stop.bRestartFrom49) oper = PeerInTest(49);

    ASSERT_EQ(Ask(*station, MSG_CORE_RUN_CONTROL, 0x101)[0], IPCMSG_OK);
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] { return Log().find("[控制模块]收到[关机命令]消息。") != std::string::npos; }, kEventWaitMs))
        << StdErr();
    ASSERT_NO_FATAL_FAILURE(WaitGateTime(stop.iGateMs));
    if (stop.bRestartFrom49) {
        EXPECT_EQ(Ask(*oper, MSG_CORE_RUN_CONTROL, 0x102)[0], IPCMSG_OK);
        const bool bRecorded =
            platform::testing::WaitUntil([&] { return CommandRecorded("reboot -f"); }, kEventWaitMs);
        EXPECT_TRUE(bRecorded) << "the restart never ran\n" << ReadWholeFile(root.Afc("Run/platform.log"));
        const std::string strRecorded = ReadWholeFile(root.Afc("Run/platform.log"));
        EXPECT_LT(strRecorded.find("halt -f -p"), strRecorded.find("reboot -f")) << strRecorded;
        // Module 49 is answered still (the exchange thread that ran its restart is free again).
        if (bRecorded) {
            EXPECT_EQ(Ask(*oper, MSG_CORE_GET_STATUS_INFO, 0x0101)[0], IPCMSG_OK);
        }
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int iStatus = WaitExit(kEventWaitMs);
    EXPECT_EQ(iStatus, 143) << "not within seconds\n" << StdErr();
    if (iStatus == 143) {
        ExpectCleanEnd();
    }
    Kill();  // still running after a failure above
}

INSTANTIATE_TEST_SUITE_P(WhileItRuns, BusinessThreadStopTest,
                         ::testing::Values(BusinessThreadStop{"Sigterm", 1500, false},
                                           BusinessThreadStop{"RestartFrom49", 1000, true}),
                         [](const ::testing::TestParamInfo<BusinessThreadStop>& info) {
                             return info.param.pszName;
                         });

}  // namespace
