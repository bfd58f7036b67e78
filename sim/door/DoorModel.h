// The door unit's registers and how it answers the register protocol (no threads, no time, no I/O;
// the simulator guards it with its mutex).
//
//   doord::DoorModel unit;
//   std::vector<uint8_t> answer = unit.Answer(doord::DecodeFrame(bytes, n));  // empty: no answer
//
// Start: registers 0 and 1 = 1 (both directions locked), register 3 = 0x01 (normally closed), the
// others 0; version 01 02 03; no sensor set; the "changed" flag set.
//
// Answers:
//   poll                     41 E0, or 41 E1 while the changed flag is set
//   70 read                  21 70, each register asked for (none: 0 to 12) as its number and value,
//                            check, E0; a read of every register clears the changed flag
//   60 write                 41 E0, or 41 E1 when the write changed the aisle register
//   65 test, 68 parameters   41 E0 (the test setting and the 37-byte block are kept)
//   71 version               21 71, the three version bytes, check, E0
//   75 sensors               21 75, six nibble bytes (byte 7 S1-S4, byte 6 S5-S8 ... byte 2 S21-S24),
//                            check, E0
//   any other command        no answer (counted by the simulator)
// The gate looks only at the second byte of a two-byte answer; the first is 0x41, as a door server
// answers its paired gates.
//
// How the unit takes writes (assumptions, chosen so that the gate's writes read back as it expects):
//   - registers 0 and 1 (entry and exit direction mode): bit 4 set (the opening, 0x13) adds one
//     authorisation for that side to the aisle register (bits 11-8 entry, 15-12 exit, at most 15);
//     the rest of the value is stored as the direction mode, so 0x13 reads back as 0x03;
//   - register 2 (general) is a command, not a store: 0x02 sets EM and SWEM, 0x01 clears both, 0x08
//     sets MMOD, 0x00 clears MMOD and TEST (so the gate's cancel writes never read back as an
//     emergency); other values change nothing. The test command sets TEST (value not 0) or clears it;
//   - register 4 (alarms) := 0 clears every alarm; other values change nothing;
//   - registers 3 and 10 are stored; writes to the other registers change nothing.
// Every change of a register value sets the changed flag.
#pragma once

#include <cstdint>
#include <vector>

#include "DoorFrame.h"

namespace doord {

enum Side { ENTRY = 0, EXIT = 1 };

// Register numbers and bits.
const int kRegEntryMode = 0;
const int kRegExitMode = 1;
const int kRegGeneral = 2;
const int kRegSetting = 3;
const int kRegAlarm = 4;
const int kRegAuxOut = 10;
const int kRegAisle = 12;

const uint32_t kGeneralEm = 1u << 0;
const uint32_t kGeneralSwem = 1u << 1;
const uint32_t kGeneralMmod = 1u << 3;
const uint32_t kGeneralTest = 1u << 4;

const uint32_t kAlarmPo = 1u << 15;
const uint32_t kAlarmDs = 1u << 13;
const uint32_t kAlarmMf = 1u << 12;
const uint32_t kAlarmPssf = 1u << 11;
const uint32_t kAlarmFf = 1u << 9;
const uint32_t kAlarmWwf = 1u << 5;
const uint32_t kAlarmInt = 1u << 2;
const uint32_t kAlarmTgf = 1u << 1;

const uint32_t kAisleWwa = 1u << 7;
const uint32_t kAisleTga = 1u << 6;
const uint32_t kAisleDirB = 1u << 3;
const uint32_t kAisleDirA = 1u << 2;

const uint8_t kAnswerLead = 0x41;
const uint8_t kStatusIdle = 0xE0;
const uint8_t kStatusChanged = 0xE1;
const int kMaxAuthorisations = 15;

class DoorModel {
public:
    DoorModel();

    // The answer to a well-formed request; empty when the unit does not answer it.
    std::vector<uint8_t> Answer(const DoorRequest& req);
    // True for a register read that lists every register (or none, which means all).
    static bool IsFullRead(const DoorRequest& req);

    uint32_t Register(int r) const;
    // Sets a register value as the unit would show it; false for a register without a value or a
    // value beyond its size. A different value sets the changed flag.
    bool SetRegister(int r, uint32_t value);
    void SetBits(int r, uint32_t bits, bool on);
    bool Changed() const { return m_changed; }
    void Touch() { m_changed = true; }

    // Authorisations still open for a side (aisle register), 0 to 15.
    int Authorisations(Side side) const;
    void SetAuthorisations(Side side, int n);
    static uint32_t DirFlag(Side side) { return side == ENTRY ? kAisleDirA : kAisleDirB; }

    void SetVersion(uint8_t a, uint8_t b, uint8_t c);
    void SetSensors(uint32_t bits) { m_sensors = bits & 0xFFFFFF; }
    uint32_t Sensors() const { return m_sensors; }
    const uint8_t* Version() const { return m_version; }
    const std::vector<uint8_t>& ParameterBlock() const { return m_parameterBlock; }
    int TestSetting() const { return m_testSetting; }

private:
    std::vector<uint8_t> ReadAnswer(const DoorRequest& req);
    // Applies one register write; true when the aisle register changed.
    bool Write(int r, uint32_t value);

    uint32_t m_regs[kRegisterCount];
    bool m_changed = true;
    uint8_t m_version[3] = {0x01, 0x02, 0x03};
    uint32_t m_sensors = 0;
    std::vector<uint8_t> m_parameterBlock;
    int m_testSetting = -1;  // -1 until a test command came
};

}  // namespace doord
