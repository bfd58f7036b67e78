/*
 * Tests that a bare CDoorUnit starts zeroed and that each operation answers without side effects.
 * Outputs fills every output argument with a fixed pattern, and Untouched compares them against a
 * freshly built Outputs. BoolOp pairs each call with its name so that a failing expectation says
 * which operation broke. Operations with non-boolean answers, null arguments and GetLastStatus are
 * checked after the table loop.
 */
#include "DoorUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Output arguments filled with a pattern before each call: the bare door unit must leave them alone.
struct Outputs {
    // Starts true so that a GetEmergencyMode writing false into *pbSwem would show up in
    // Untouched.
    bool bSwem = true;
    char szVersion[8];
    ST_CHANNEL_STATUS stChannel;
    ST_SERSOR_STATUS stSensor;
    unsigned char abReg[16];
    // Sentinel values (77, 0x5A, 55) that Untouched compares literally; none of them is a
    // plausible answer from a real driver.
    int iLength = 77;
    GLB_REGISTER_ALARM stAlarm;
    ST_GLB_REGISTER_GENERAL stGeneral;
    int iDi = 0x5A;
    unsigned char abRx[16];
    int iRxLen = 55;

    // Structs are filled byte by byte, padding included, so memcmp against another fresh Outputs
    // compares equal whenever nothing wrote to them.
    Outputs() {
        memset(szVersion, 0xA5, sizeof szVersion);
        memset(&stChannel, 0xA5, sizeof stChannel);
        stSensor.uiBits = 0xA5A5A5A5u;
        memset(abReg, 0xA5, sizeof abReg);
        memset(&stAlarm, 0xA5, sizeof stAlarm);
        memset(&stGeneral, 0xA5, sizeof stGeneral);
        memset(abRx, 0xA5, sizeof abRx);
    }
    // Builds a second Outputs rather than restating the 0xA5 pattern, so the constructor and the
    // check cannot drift apart.
    bool Untouched() const {
        Outputs fresh;
        return bSwem && memcmp(szVersion, fresh.szVersion, sizeof szVersion) == 0 &&
               memcmp(&stChannel, &fresh.stChannel, sizeof stChannel) == 0 && stSensor.uiBits == 0xA5A5A5A5u &&
               memcmp(abReg, fresh.abReg, sizeof abReg) == 0 && iLength == 77 &&
               memcmp(&stAlarm, &fresh.stAlarm, sizeof stAlarm) == 0 &&
               memcmp(&stGeneral, &fresh.stGeneral, sizeof stGeneral) == 0 && iDi == 0x5A &&
               memcmp(abRx, fresh.abRx, sizeof abRx) == 0 && iRxLen == 55;
    }
};

// One table row: a name for the failure message and a call that may use the shared Outputs for its
// output arguments.
struct BoolOp {
    const char* pszName;
    std::function<bool(CDoorUnit&, Outputs&)> call;
};

}  // namespace

// Checks what the constructor promises to derived drivers: a zeroed status and an empty reply
// buffer.
TEST(DoorUnitTest, MembersAreZeroAtConstruction) {
    CDoorUnit door;
    EXPECT_FALSE(door.m_stChannelStatus.m_bAisleInUse);
    EXPECT_EQ(door.m_stChannelStatus.m_iExitSemaphore, 0);
    EXPECT_EQ(door.m_stChannelStatus.m_iEntrySemaphore, 0);
    EXPECT_EQ(door.m_szLastStatusLength, 0u);
    // ASSERT stops at the first non-zero byte instead of reporting up to 128 failures.
    for (unsigned char c : door.m_szLastStatus) ASSERT_EQ(c, 0);
    // The buffer size is fixed because GetLastStatus clamps to it.
    EXPECT_EQ(sizeof door.m_szLastStatus, 128u);
}

// A gate without a door unit: every operation succeeds, changes nothing and leaves the caller's
// output arguments as they were; GetAistInUse, GetOpenDoorDirection and ExcuteCmd have their own answers.
TEST(DoorUnitTest, BareDoorUnitAnswersWithoutTouchingAnything) {
    // A one-byte light value with its terminator, and a three-byte command whose middle byte is
    // rechecked at the end to prove the transmit buffer was not altered.
    const char szLight[2] = {1, 0};
    unsigned char abTx[3] = {0x21, 0x71, 0xC0};
    const std::vector<BoolOp> ops = {
        {"Init", [](CDoorUnit& d, Outputs&) { return d.Init(); }},
        {"ClearAlarms", [](CDoorUnit& d, Outputs&) { return d.ClearAlarms(); }},
        {"GetCommStatus", [](CDoorUnit& d, Outputs&) { return d.GetCommStatus(); }},
        {"GetEmergencyMode", [](CDoorUnit& d, Outputs& o) { return d.GetEmergencyMode(&o.bSwem); }},
        {"BuzzerTest", [](CDoorUnit& d, Outputs&) { return d.BuzzerTest(GLB_BUZZER_TEST_BEGIN); }},
        {"SensorTest", [](CDoorUnit& d, Outputs&) { return d.SensorTest(false); }},
        {"FlapTest", [](CDoorUnit& d, Outputs&) { return d.FlapTest(true); }},
        {"GetVersion", [](CDoorUnit& d, Outputs& o) { return d.GetVersion(o.szVersion); }},
        {"SetPcmWorkMode", [](CDoorUnit& d, Outputs&) { return d.SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE); }},
        {"CloseDoor", [](CDoorUnit& d, Outputs&) { return d.CloseDoor(ENTRY); }},
        {"OpenDoor", [](CDoorUnit& d, Outputs&) { return d.OpenDoor(EXIT); }},
        {"SetDoorWorkMode", [](CDoorUnit& d, Outputs&) { return d.SetDoorWorkMode(GLBPCM_TYPE_KEEP_CLOSE); }},
        {"GetChannelStatus", [](CDoorUnit& d, Outputs& o) { return d.GetChannelStatus(&o.stChannel); }},
        {"GetSensorStatus", [](CDoorUnit& d, Outputs& o) { return d.GetSensorStatus(&o.stSensor); }},
        {"GetGlbSensorStatus", [](CDoorUnit& d, Outputs& o) { return d.GetGlbSensorStatus(&o.stSensor); }},
        {"GetCdslRegStatus", [](CDoorUnit& d, Outputs& o) { return d.GetCdslRegStatus(o.abReg, &o.iLength); }},
        {"GetAlarmRegStatus", [](CDoorUnit& d, Outputs& o) { return d.GetAlarmRegStatus(&o.stAlarm); }},
        {"GetEmRegStatus", [](CDoorUnit& d, Outputs& o) { return d.GetEmRegStatus(&o.stGeneral); }},
        {"GetRegStatus", [](CDoorUnit& d, Outputs& o) { return d.GetRegStatus(o.abReg, &o.iLength); }},
        {"CheckEntryDirAlarm", [](CDoorUnit& d, Outputs&) { return d.CheckEntryDirAlarm(); }},
        {"CheckIsCdsl", [](CDoorUnit& d, Outputs&) { return d.CheckIsCdsl(); }},
        {"CheckIsNormalClose", [](CDoorUnit& d, Outputs&) { return d.CheckIsNormalClose(); }},
        {"InitDoorUnit", [](CDoorUnit& d, Outputs&) { return d.InitDoorUnit(); }},
        {"DioInit", [](CDoorUnit& d, Outputs&) { return d.DioInit(); }},
        {"FasSignalFeedBack", [](CDoorUnit& d, Outputs&) { return d.FasSignalFeedBack(true); }},
        {"HeatModuleSwitch", [](CDoorUnit& d, Outputs&) { return d.HeatModuleSwitch(true); }},
        {"GetDiStatus", [](CDoorUnit& d, Outputs& o) { return d.GetDiStatus(&o.iDi); }},
        {"OpenLamp", [&](CDoorUnit& d, Outputs&) { return d.OpenLamp(szLight, true); }},
        {"OpenColorLamp", [](CDoorUnit& d, Outputs&) { return d.OpenColorLamp(GREEN, false); }},
        {"CloseLamp", [](CDoorUnit& d, Outputs&) { return d.CloseLamp(ALL); }},
        {"OpenCeilingWizard", [](CDoorUnit& d, Outputs&) { return d.OpenCeilingWizard(BI_GREEN); }},
        {"ControlDirIndication", [](CDoorUnit& d, Outputs&) { return d.ControlDirIndication(ENTRY_GREEN_EXIT_RED); }},
    };
    // Each operation gets its own door and its own Outputs, so a side effect of one call cannot
    // hide or cause a failure in another.
    for (const BoolOp& op : ops) {
        CDoorUnit door;
        Outputs out;
        EXPECT_TRUE(op.call(door, out)) << op.pszName;
        EXPECT_TRUE(out.Untouched()) << op.pszName;
        // No operation may pretend a reply was received.
        EXPECT_EQ(door.m_szLastStatusLength, 0u) << op.pszName;
    }

    // These answers are not plain success, so they are checked one by one on a single unit.
    CDoorUnit door;
    Outputs out;
    EXPECT_FALSE(door.GetAistInUse());
    EXPECT_EQ(door.GetOpenDoorDirection(), FREE);
    // ExcuteCmd gets out.abRx and out.iRxLen, whose pattern Untouched verifies afterwards.
    EXPECT_EQ(door.ExcuteCmd(abTx, sizeof abTx, out.abRx, &out.iRxLen), GLBPCM_RET_OK);
    char szAddress[] = "10.1.2.3";
    door.SwitchComApi(szAddress);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(abTx[1], 0x71);
    // Null output arguments are no fault for the bare unit either.
    EXPECT_TRUE(door.GetChannelStatus(nullptr));
    // The bare unit never dereferences its arguments, so null is accepted wherever an output is
    // expected.
    EXPECT_TRUE(door.GetEmergencyMode(nullptr));
    EXPECT_EQ(door.ExcuteCmd(nullptr, 0, nullptr, nullptr), GLBPCM_RET_OK);
    // With a stored length of 0, zero bytes are copied even though the destination has room.
    EXPECT_EQ(door.GetLastStatus(out.abRx, sizeof out.abRx), 0u) << "no reply kept, nothing copied";
    EXPECT_TRUE(out.Untouched());
    // Takes the null check's early return.
    EXPECT_EQ(door.GetLastStatus(nullptr, 0), 0u);
}
