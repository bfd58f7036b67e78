// The digital I/O front end on the door facade: the register driver on the door-unit simulator where
// a frame shows the call, a recording door unit for what that driver ignores (colour lamps, input word).
#include "DioApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlbPcmTesting.h"
#include "InnerStatus.h"
#include "RecordingDoorUnit.h"

namespace {

// A recording unit whose digital inputs read as the word it is given.
class CInputWordDoorUnit : public CRecordingDoorUnit {
public:
    // The word handed out as the digital-input status; each test sets it.
    int m_iWord = 0;
    // The word is filled in before delegating, so the base still records the call and supplies the
    // return value.
    bool GetDiStatus(int* piStatus) override {
        if (piStatus) *piStatus = m_iWord;
        return CRecordingDoorUnit::GetDiStatus(piStatus);
    }
};

// Each test routes the door facade to the recording unit and starts with DI_TEST_STATE at 0.
// TearDown drops the install and clears the flag again, so a test that sets it leaves no trace.
struct DioAppTest : GlbPcmRig {
    CInputWordDoorUnit m_Door;
    std::unique_ptr<CDoorUnitInstall> m_pInstall;
    void SetUp() override {
        GlbPcmRig::SetUp();
        m_pInstall.reset(new CDoorUnitInstall(&m_Door));
        g_cInnerStatus.SetInnerValue(DI_TEST_STATE, 0);
    }
    void TearDown() override {
        m_pInstall.reset();
        g_cInnerStatus.SetInnerValue(DI_TEST_STATE, 0);
        GlbPcmRig::TearDown();
    }
    // The whole log file, searched for the lines the front end wrote.
    std::string Log() { return platform::testing::ReadWholeFile(m_Root.Afc("Log/quorvane.log")); }
};

}  // namespace

TEST_F(DioAppTest, InitAndCheckOk) {
    // While the board fails, only DioInit may reach the unit.
    m_Door.SetResult("DioInit", false);
    EXPECT_FALSE(g_DioApp.Init(0));
    EXPECT_FALSE(g_DioApp.CheckOk());
    EXPECT_EQ(m_Door.Calls(), Lines{"DioInit"});  // nothing else commanded

    m_Door.SetResult("DioInit", true);
    m_Door.ClearCalls();
    EXPECT_TRUE(g_DioApp.Init(0));
    EXPECT_TRUE(g_DioApp.CheckOk());
    // The order of a good init: feedback cleared, ceiling lights, then direction indicators.
    EXPECT_EQ(m_Door.Calls(),
              (Lines{"DioInit", "FasSignalFeedBack(0)", "OpenCeilingWizard(6)", "ControlDirIndication(7)"}));

    // The board is still good, but the shared test flag alone turns CheckOk false.
    g_cInnerStatus.SetInnerValue(DI_TEST_STATE, 1);  // a digital-input test running
    EXPECT_FALSE(g_DioApp.CheckOk());
}

// Every mask first closes all three lamps. 0x07 has colours but no side bit, so nothing opens;
// 0x27 shows the red, green, blue order on the exit side.
TEST_F(DioAppTest, LampTestMasks) {
    const Lines kClose = {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"};
    struct Case {
        int iMask;
        Lines vecOpened;
    } cases[] = {
        {0x34, {"OpenColorLamp(0,1)", "OpenColorLamp(0,0)"}},  // red, both sides
        {0x11, {"OpenColorLamp(1,1)"}},                        // blue, entry
        {0x07, {}},                                            // no side: closing only
        {0x27, {"OpenColorLamp(0,0)", "OpenColorLamp(2,0)", "OpenColorLamp(1,0)"}},  // red, green, blue order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iMask);
        m_Door.ClearCalls();
        EXPECT_EQ(g_DioApp.TestLamp(c.iMask), 1);
        Lines vecExpected = kClose;
        vecExpected.insert(vecExpected.end(), c.vecOpened.begin(), c.vecOpened.end());
        EXPECT_EQ(m_Door.Calls(), vecExpected);
    }
}

// An out-of-range colour (9) still returns 1, commands nothing and logs the parameter error.
TEST_F(DioAppTest, CloseLampColours) {
    struct Case {
        int iColor;
        Lines vecDoor;
        const char* pszLog;
    } cases[] = {
        {ALL, {"CloseLamp(0)", "CloseLamp(1)", "CloseLamp(2)"}, "CDioApp::CloseLamp ALL"},
        {RED, {"CloseLamp(0)"}, "CDioApp::CloseLamp RED"},
        {BLUE, {"CloseLamp(1)"}, "CDioApp::CloseLamp BLUE"},
        {GREEN, {"CloseLamp(2)"}, "CDioApp::CloseLamp GREEN"},
        {9, {}, "CDioApp::CloseLamp 参数错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iColor);
        m_Door.ClearCalls();
        EXPECT_EQ(g_DioApp.CloseLamp(static_cast<EM_ALARM_LIGHT_COLOR>(c.iColor)), 1);
        EXPECT_EQ(m_Door.Calls(), c.vecDoor);
        EXPECT_NE(Log().find(c.pszLog), std::string::npos);
    }
}

TEST_F(DioAppTest, InputWordAsEightBytes) {
    // Bit 8 is set to show that it is dropped. The ninth byte keeps its 0xEE fill, which proves
    // only eight bytes are written.
    m_Door.m_iWord = 0x105;  // only the 8 lowest bits count
    unsigned char abyStatus[9];
    memset(abyStatus, 0xEE, sizeof abyStatus);
    EXPECT_EQ(g_DioApp.GetStatus(abyStatus), 1);
    EXPECT_EQ(std::vector<unsigned char>(abyStatus, abyStatus + 9),
              (std::vector<unsigned char>{1, 0, 1, 0, 0, 0, 0, 0, 0xEE}));
    m_Door.ClearCalls();
    // A null buffer is refused before the facade is asked for the word.
    EXPECT_EQ(g_DioApp.GetStatus(nullptr), 0);
    EXPECT_TRUE(m_Door.Calls().empty());
    EXPECT_NE(Log().find("参数错误 ["), std::string::npos);
}

TEST_F(DioAppTest, ForwardsAndFixedAnswers) {
    EXPECT_TRUE(g_DioApp.OpenLamp("\x01\x00", true));
    EXPECT_TRUE(g_DioApp.ControlDirIndication(ENTRY_GREEN_EXIT_RED));
    EXPECT_TRUE(g_DioApp.OpenCeilingWizard(GREEN_LIGHT_ENTRY));
    EXPECT_TRUE(g_DioApp.FasSignalFeedBack(true));
    // (outside the maintenance direction test the facade shows its own indicator)
    EXPECT_EQ(m_Door.Calls(),
              (Lines{"OpenLamp(1)", "ControlDirIndication(7)", "OpenCeilingWizard(3)", "FasSignalFeedBack(1)"}));
    // A failing facade answer comes back unchanged, so the wrappers add no result of their own.
    m_Door.SetResult("OpenCeilingWizard(3)", false);
    EXPECT_FALSE(g_DioApp.OpenCeilingWizard(GREEN_LIGHT_ENTRY));

    bool bChanged = true;
    EXPECT_FALSE(g_DioApp.ParseDiStatus(&bChanged));
    EXPECT_FALSE(bChanged);
    EXPECT_EQ(g_DioApp.Close(), 1);
    EXPECT_NE(Log().find("CDioApp::Close()"), std::string::npos);
    EXPECT_EQ(g_DioApp.EnableWorkFlag(), 1);
    EXPECT_EQ(g_DioApp.GetInstance(0), 1);
}

TEST_F(DioAppTest, OpenDoorAtTheDoorUnit) {
    // Swaps the recording unit for the register driver talking to the simulator, so the door
    // command shows up as a frame.
    m_pInstall.reset();
    StartDoor(m_Sim.PtyPath());
    m_pInstall.reset(new CDoorUnitInstall(m_pDoor.get()));
    m_Sim.ClearRequests();
    // FREE and the out-of-range 7 send no frame; ENTRY and EXIT send one frame each.
    EXPECT_EQ(g_DioApp.OpenDoor(FREE), 0);
    EXPECT_EQ(g_DioApp.OpenDoor(static_cast<EM_OPENDOOR_DIRECTION>(7)), 0);
    EXPECT_TRUE(Frames().empty());
    EXPECT_EQ(g_DioApp.OpenDoor(ENTRY), 1);
    EXPECT_EQ(Frames(), Lines{"21 60 90 90 81 83 A8 B3 C0"});
    m_Sim.ClearRequests();
    EXPECT_EQ(g_DioApp.OpenDoor(EXIT), 1);
    EXPECT_EQ(Frames(), Lines{"21 60 90 91 81 83 A8 B2 C0"});
    m_pInstall.reset();
}
