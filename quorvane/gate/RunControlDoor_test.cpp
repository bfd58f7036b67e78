// Run modes at the door: the frames the door-unit simulator (doord, on a pty) receives from the
// register driver in the door facade when run control sets a run mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GlbPcmTesting.h"
#include "RunControlTesting.h"

namespace {

const char* const kEmergency = "21 60 90 92 80 82 A8 B1 C0";
const char* const kEmergencyCancel = "21 60 90 92 80 81 A8 B2 C0";
const char* const kKeepClosed = "21 60 90 93 80 81 A8 B3 C0";

// Starts the door on the simulator's pty and puts it behind the door facade; SetUpParts gets false
// so its recording door is not installed and the driver's frames reach the simulator.
struct RunControlDoor : GlbPcmRig, RunControlParts {
    std::unique_ptr<CDoorUnitInstall> m_pFacadeDoor;

    void SetUp() override {
        GlbPcmRig::SetUp();
        StartDoor(m_Sim.PtyPath());
        m_pFacadeDoor.reset(new CDoorUnitInstall(m_pDoor.get()));
        SetUpParts(m_Root, false);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the parts first, then the facade, then the rig.
        TearDownParts();
        m_pFacadeDoor.reset();
        GlbPcmRig::TearDown();
    }
};

}  // namespace

TEST_F(RunControlDoor, RunModesAtTheDoor) {
    struct Case {
        int iMode;
        Lines frames;
        int iChannelMode;  // STATE_CHANNELE_MODE afterwards (1 before)
    };
    // The emergency and the modes up to 24-hour send a single frame and leave the channel mode at
    // 1; the normal and check-free modes send keep-closed before the cancel and set it to 0.
    const Case cases[] = {
        {EVENT_ID_EMERGENCY, {kEmergency}, 1},
        {EVENT_ID_CLOSED_MODE, {kEmergencyCancel}, 1},
        {EVENT_ID_CHECK_FREE_ENTRY, {kEmergencyCancel}, 1},
        {EVENT_ID_CHECK_FREE_EXIT, {kEmergencyCancel}, 1},
        {EVENT_ID_24_HOUR, {kEmergencyCancel}, 1},
        {EVENT_ID_NORMAL_MODE, {kKeepClosed, kEmergencyCancel}, 0},
        {EVENT_ID_TRAIN_FAULT, {kKeepClosed, kEmergencyCancel}, 0},
        {EVENT_ID_NORMAL_CHECK_FREE_TIME, {kKeepClosed, kEmergencyCancel}, 0},
        {EVENT_ID_NORMAL_CHECK_FREE_DATE, {kKeepClosed, kEmergencyCancel}, 0},
        {EVENT_ID_NORMAL_CHECK_FREE_FARE, {kKeepClosed, kEmergencyCancel}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iMode);
        // Each case starts from channel mode 1 with empty reader and frame records, so nothing
        // left by the case before shows in its checks.
        g_cStatusData.SetStValue(STATE_CHANNELE_MODE, 1);
        ClearReaderRunControlCalls();
        m_Sim.ClearRequests();

        m_pRc->DealRunMode(c.iMode, SC_SHUT_DOWN);

        EXPECT_EQ(Frames(), c.frames);
        EXPECT_EQ(g_cStatusData.GetStValue(STATE_CHANNELE_MODE), c.iChannelMode);
        const std::string strMode = std::to_string(c.iMode);
        // back() needs at least one reader call; the last one must be the entry reader's run mode.
        EXPECT_EQ(ReaderRunControlCalls().back(), "entry SetRunMode(1," + strMode + ")");
    }
}
