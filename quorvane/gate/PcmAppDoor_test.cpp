// The door facade with the register driver it makes for door-unit type 0, against the door-unit
// simulator (doord) on a pty; the clock is driven.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "DoorThreads.h"
#include "GlbPcmTesting.h"
#include "IpcMsg.h"
#include "PcmApp.h"
#include "SleOperBiz.h"

namespace {

// The frames the register driver writes for one entry opening and one exit opening, compared as
// text with what the simulator received.
const char* const kEntryOpen = "21 60 90 90 81 83 A8 B3 C0";
const char* const kExitOpen = "21 60 90 91 81 83 A8 B2 C0";

// Each test gets a simulator on a pty, a facade started with door-unit type 0 on that pty, and
// only the driver's own threads running under the driven clock.
struct PcmAppDoor : GlbPcmRig {
    std::unique_ptr<CPcmApp> m_pApp;

    void SetUp() override {
        GlbPcmRig::SetUp();
        // This must come before Init: Init(0) opens the register driver on the configured door
        // path, so that path has to be the simulator's pty by then.
        WriteDoorPath(m_Sim.PtyPath());
        m_pApp.reset(new CPcmApp());
        ASSERT_EQ(m_pApp->Init(0), 0);
        // The door is this gate's alone here: the link supervision and the door server (PcmDiscovery_test,
        // PcmVirtualUnit_test) stay off it.
        m_pApp->StopPortMonitor();
        // Set once StopPortMonitor has joined the supervision thread, so the driver's monitor is
        // the only door thread still running.
        m_iClockThreads = 1;  // the door's monitor
        // Drops the requests made by Init's start-up and check, so Frames() and Commands() hold
        // only what the test itself causes; OpenDoor(FREE) then leaves them empty.
        m_Sim.ClearRequests();
        Notices(SLE_INNER_MODULE_ID_TICKETBIZ);
        Notices(SLE_INNER_MODULE_ID_TICKETSHARE);
    }
    void TearDown() override {
        m_pApp.reset();  // the driver's threads end before the simulator goes
        // The function code is process-wide; resetting it keeps the direction-test setting of
        // DirectionIndicatorAtTheDoor out of later tests.
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        GlbPcmRig::TearDown();
    }
    CPcmApp& App() { return *m_pApp; }
    // Starts at EXIT, so a FREE or ENTRY result must come from the facade; the check on 1 also
    // fails when there is no unit, because GetPcmDirection then answers 0 and writes nothing.
    EM_OPENDOOR_DIRECTION Direction() {
        EM_OPENDOOR_DIRECTION em = EXIT;
        EXPECT_EQ(App().GetPcmDirection(&em), 1);
        return em;
    }
    // The simulator changes and the monitor has decoded it.
    void SimSettled(const std::string& strLine) {
        Sim(strLine);
        // A failed ASSERT here returns only from the helper; the test goes on with the failure
        // recorded and the simulator line named in the message.
        ASSERT_TRUE(Settle()) << strLine;
    }
};

// True when the four bits are all set (bSet) or all clear; a mix of set and clear bits fails both
// ways. The mask is 0x400 | 0x2000 | 0x200000 | 0x1000000 = 0x1202400, so a register holding only
// 0x400 fails for true and for false.
bool IndicatorBits(uint32_t uiAuxo, bool bSet) {
    const uint32_t uiBits = (1u << 10) | (1u << 13) | (1u << 21) | (1u << 24);
    return (uiAuxo & uiBits) == (bSet ? uiBits : 0u);
}

}  // namespace

// Type 0 gives the register driver with its link already up, and m_iMaxSemaphore reads 8 after
// Init.
TEST_F(PcmAppDoor, InitMakesTheRegisterDriverOnTheDoorPath) {
    EXPECT_NE(dynamic_cast<CGlbPcm*>(App().m_pGlbPcm), nullptr);
    EXPECT_TRUE(App().m_pGlbPcm->GetCommStatus());
    EXPECT_EQ(App().m_iMaxSemaphore, 8);
    EXPECT_TRUE(App().CheckOk());
}

TEST_F(PcmAppDoor, OpeningsAndPassageEnds) {
    EXPECT_EQ(App().OpenDoor(FREE), 0);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(Direction(), FREE);

    EXPECT_EQ(App().OpenDoor(ENTRY), 0);
    EXPECT_EQ(Frames(), Lines{kEntryOpen});
    EXPECT_EQ(Direction(), ENTRY);
    // Lets the monitor poll once before the simulator changes the counts, so each later SimSettled
    // decodes only that one change.
    LetMonitorRun();

    struct Step {
        const char* pszSim;
        bool bEntrySide;
        bool bEnd;
        EM_OPENDOOR_DIRECTION emAfter;
    };
    // Count 2 still authorises a passage, so the passage has not ended and ENTRY stays; count 0
    // ends it and resets the direction to FREE.
    const Step steps[] = {
        {"count entry 2", true, false, ENTRY},
        {"count entry 0", true, true, FREE},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.pszSim);
        SimSettled(s.pszSim);
        EXPECT_EQ(App().CheckEntryEnd(), s.bEnd);
        EXPECT_EQ(Direction(), s.emAfter);
    }

    m_Sim.ClearRequests();
    EXPECT_EQ(App().OpenDoor(EXIT), 0);
    EXPECT_EQ(Commands(), Lines{kExitOpen});
    EXPECT_EQ(Direction(), EXIT);
    SimSettled("count exit 2");
    EXPECT_FALSE(App().CheckExitEnd());
    EXPECT_EQ(Direction(), EXIT);
    // The kept count is the one the monitor decoded, 2 here and 0 after the next step.
    EXPECT_EQ(App().m_iAppExitSemaphore, 2);
    SimSettled("count exit 0");
    EXPECT_TRUE(App().CheckExitEnd());
    EXPECT_EQ(Direction(), FREE);
    EXPECT_EQ(App().m_iAppExitSemaphore, 0);
}

TEST_F(PcmAppDoor, AisleAlarmAndEmergencyAsTheMonitorDecodedThem) {
    LetMonitorRun();
    EXPECT_FALSE(App().CheckInuse());
    SimSettled("count entry 3");
    SimSettled("alarm int on");
    // CheckInuse reads the alarm the monitor decoded and stores the entry count 3 read in the same
    // exchange.
    EXPECT_TRUE(App().CheckInuse());
    EXPECT_EQ(App().m_iAppEntrySemaphore, 3);
    SimSettled("alarm int off");
    EXPECT_FALSE(App().CheckInuse());

    bool bSwem = true;
    EXPECT_FALSE(App().CheckInEmergent(&bSwem));
    SimSettled("emergency on");
    bSwem = true;
    EXPECT_TRUE(App().CheckInEmergent(&bSwem));
    // The emergency flag alone is on in the simulator, so SWEM is written back as false.
    EXPECT_FALSE(bSwem);
}

TEST_F(PcmAppDoor, HealthFollowsTheLink) {
    LetMonitorRun();
    EXPECT_TRUE(App().CheckOk());
    SimSettled("emergency on");
    bool bSwem = true;
    EXPECT_TRUE(App().CheckInEmergent(&bSwem));
    Sim("silent on");
    // The simulator stops answering; the wait is driven by the clock until the driver reports the
    // link down.
    ASSERT_TRUE(WaitDriven([&] { return !App().m_pGlbPcm->GetCommStatus(); }));
    EXPECT_FALSE(App().CheckOk());
    // CheckOk itself writes the fault value into GATE_STATE when it finds the link down.
    EXPECT_EQ(g_cStatusData.GetStValue(GATE_STATE), GATE_STATE_FAULT);
    bSwem = true;
    EXPECT_FALSE(App().CheckInEmergent(&bSwem));  // link down: no emergency known
    EXPECT_FALSE(bSwem);

    Sim("silent off");
    // With the link back, the test waits for GATE_STATE to read normal again before CheckOk
    // answers true.
    ASSERT_TRUE(WaitDriven([] { return g_cStatusData.GetStValue(GATE_STATE) == GATE_STATE_NORMAL; }));
    EXPECT_TRUE(App().CheckOk());
}

TEST_F(PcmAppDoor, OutOfServiceUnlessAPairedGateServes) {
    App().PcmVirtualUnit.m_bNormalCount = 1;
    // A paired gate in normal service: the refusal still answers 1 and sends no frame.
    EXPECT_EQ(App().SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE, false), 1);
    EXPECT_TRUE(Frames().empty());
    App().PcmVirtualUnit.m_bNormalCount = 0;
    EXPECT_EQ(App().SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE, false), 1);
    EXPECT_EQ(Frames(), Lines{"21 60 90 90 80 81 90 91 80 81 A8 B0 C0"});
    // With no paired gate in service the single frame goes out, and both registers read 1
    // afterwards.
    EXPECT_EQ(m_Sim.Register(0), 1u);
    EXPECT_EQ(m_Sim.Register(1), 1u);
}

TEST_F(PcmAppDoor, DirectionIndicatorAtTheDoor) {
    g_cStatusData.SetStValue(MAINTENANCE_MODE, 1);
    g_cSleOperBiz.SetCurrentFunctionCode(MSG_APPUI_DOOR_DIRECTION_TEST);
    EXPECT_TRUE(App().ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_GREEN));
    EXPECT_TRUE(IndicatorBits(m_Sim.Register(10), true)) << std::hex << m_Sim.Register(10);

    g_cSleOperBiz.SetCurrentFunctionCode(0);
    EXPECT_TRUE(App().ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_GREEN));
    // Without the direction-test function code the requested green is replaced by the light for
    // the pair's counts, which are at their start values here, so all four bits are clear.
    EXPECT_TRUE(IndicatorBits(m_Sim.Register(10), false)) << std::hex << m_Sim.Register(10);
    // One frame per call: the replaced request is still sent, only with another light.
    EXPECT_EQ(Frames().size(), 2u);
}

// The door threads' stop run on one of them (an exit() there runs the process's stop): it joins the
// other one only, and the flag stays set so that the calling thread leaves its loop.
TEST(DoorThreadsStop, RunOnOneOfTheThreadsItJoinsOnlyTheOther) {
    // The stop runs once on each of the two threads, so both roles are checked.
    for (bool bOnOpenDoor : {true, false}) {
        SCOPED_TRACE(bOnOpenDoor ? "on the open-door thread" : "on the monitor thread");
        // bDeadlock records the std::system_error that std::thread::join throws when a thread
        // joins itself.
        std::atomic<bool> bStop{false}, bGo{false}, bStopped{false}, bDeadlock{false};
        CInnerComm queue;
        std::thread thOpenDoor, thMonitor;
        // Both threads wait for bGo, so both std::thread objects are assigned before the stopper
        // passes them to StopDoorThreads; without it the stopper could see an empty thMonitor. The
        // thread that does not stop spins until bStop.
        const auto body = [&](bool bStopper) {
            while (!bGo) std::this_thread::yield();
            if (bStopper) {
                try {
                    StopDoorThreads(bStop, queue, thOpenDoor, thMonitor);
                } catch (const std::system_error&) {
                    bDeadlock = true;
                }
                bStopped = true;
                return;
            }
            while (!bStop) std::this_thread::yield();
        };
        thOpenDoor = std::thread(body, bOnOpenDoor);
        thMonitor = std::thread(body, !bOnOpenDoor);
        bGo = true;
        // A bounded wait: a stop that hangs fails the test instead of blocking it.
        ASSERT_TRUE(platform::testing::WaitUntil([&] { return bStopped.load(); }, platform::testing::kEventWaitMs));
        EXPECT_FALSE(bDeadlock) << "the stop joined its own thread";
        EXPECT_TRUE(bStop.load());
        // Both objects end up not joinable, the caller's own included; a joinable std::thread
        // destroyed at the end of the round would terminate the process.
        EXPECT_FALSE(thOpenDoor.joinable());
        EXPECT_FALSE(thMonitor.joinable());
    }
}
