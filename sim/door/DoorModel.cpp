/*
 * Holds the door unit's register array and a changed flag, and turns each decoded request into the
 * unit's answer bytes. Answer dispatches on poll or command. Reads are built by ReadAnswer from
 * register numbers and values, and writes go register by register through Write, which treats
 * several registers as commands rather than stores. SetRegister is the one place that stores a
 * value: it checks the value against RegisterSize and raises the changed flag on any difference. A
 * poll reports the flag, and a read of every register clears it.
 */
#include "DoorModel.h"

namespace doord {

namespace {

// Bit 4 of a direction-mode write means one passage is authorised. It is never stored: 0x13 is
// kept as 0x03.
const uint32_t kAuthorisationBit = 0x10;  // in a direction-mode write: one passage authorised

// In the aisle register, entry authorisations sit in bits 8 to 11 and exit authorisations in bits
// 12 to 15.
int AuthShift(Side side) { return side == ENTRY ? 8 : 12; }

}  // namespace

// The start values are written directly rather than through SetRegister, so m_changed keeps its
// initial true.
DoorModel::DoorModel() {
    for (uint32_t& r : m_regs) r = 0;
    m_regs[kRegEntryMode] = 1;
    m_regs[kRegExitMode] = 1;
    m_regs[kRegSetting] = 0x01;
}

// A register number with no size reads as 0 instead of indexing m_regs.
uint32_t DoorModel::Register(int r) const { return RegisterSize(r) > 0 ? m_regs[r] : 0; }

bool DoorModel::SetRegister(int r, uint32_t value) {
    const int size = RegisterSize(r);
    // The value must fit the register's size in bytes. For a 1-byte register 0x1FF >> 8 is 1, so
    // it is refused. 4-byte registers skip the shift, because shifting a 32-bit value by 32 is
    // undefined.
    if (size <= 0 || (size < 4 && (value >> (8 * size)) != 0)) return false;
    // Writing an unchanged value leaves the flag alone, so polls stay at E0.
    if (m_regs[r] != value) {
        m_regs[r] = value;
        m_changed = true;
    }
    return true;
}

void DoorModel::SetBits(int r, uint32_t bits, bool on) {
    if (RegisterSize(r) <= 0) return;
    SetRegister(r, on ? (m_regs[r] | bits) : (m_regs[r] & ~bits));
}

int DoorModel::Authorisations(Side side) const {
    return static_cast<int>((m_regs[kRegAisle] >> AuthShift(side)) & 0x0F);
}

void DoorModel::SetAuthorisations(Side side, int n) {
    // Clamped to 0..15 to fit the 4-bit field: a further authorisation at 15 stays 15.
    if (n < 0) n = 0;
    if (n > kMaxAuthorisations) n = kMaxAuthorisations;
    const uint32_t mask = 0x0Fu << AuthShift(side);
    SetRegister(kRegAisle, (m_regs[kRegAisle] & ~mask) | (static_cast<uint32_t>(n) << AuthShift(side)));
}

void DoorModel::SetVersion(uint8_t a, uint8_t b, uint8_t c) {
    m_version[0] = a;
    m_version[1] = b;
    m_version[2] = c;
}

bool DoorModel::IsFullRead(const DoorRequest& req) {
    if (req.status != DoorRequest::OK || req.poll || req.cmd != kCmdRead) return false;
    bool seen[kRegisterCount] = {};
    for (const RegisterValue& rv : req.regs)
        if (RegisterSize(rv.reg) >= 0) seen[rv.reg] = true;
    bool all = true;
    for (bool s : seen) all = all && s;
    return req.regs.empty() || all;
}

std::vector<uint8_t> DoorModel::ReadAnswer(const DoorRequest& req) {
    std::vector<uint8_t> payload;
    auto add = [&](int r) {
        if (RegisterSize(r) < 0) return;
        AppendRegister(&payload, r);
        AppendValue(&payload, m_regs[r], RegisterSize(r));
    };
    if (req.regs.empty()) {
        for (int r = 0; r < kRegisterCount; ++r) add(r);
    } else {
        for (const RegisterValue& rv : req.regs) add(rv.reg);
    }
    return EncodeReply(kCmdRead, payload);
}

bool DoorModel::Write(int r, uint32_t value) {
    // Snapshot for the return value. Only the direction-mode writes touch the aisle register.
    // Example: 0x13 to register 0 with 2 entry authorisations stores 0x03, leaves 3, and returns
    // true.
    const uint32_t aisleBefore = m_regs[kRegAisle];
    switch (r) {
        case kRegEntryMode:
        case kRegExitMode: {
            const Side side = r == kRegEntryMode ? ENTRY : EXIT;
            SetRegister(r, value & ~kAuthorisationBit);
            if (value & kAuthorisationBit) SetAuthorisations(side, Authorisations(side) + 1);
            break;
        }
        case kRegGeneral:
            if (value == 0x02) SetBits(r, kGeneralEm | kGeneralSwem, true);
            else if (value == 0x01) SetBits(r, kGeneralEm | kGeneralSwem, false);
            else if (value == 0x08) SetBits(r, kGeneralMmod, true);
            else if (value == 0x00) SetBits(r, kGeneralMmod | kGeneralTest, false);
            break;
        case kRegAlarm:
            if (value == 0) SetRegister(r, 0);
            break;
        case kRegSetting:
        case kRegAuxOut: SetRegister(r, value); break;
        default: break;
    }
    return m_regs[kRegAisle] != aisleBefore;
}

std::vector<uint8_t> DoorModel::Answer(const DoorRequest& req) {
    if (req.status != DoorRequest::OK) return {};
    if (req.poll) return {kAnswerLead, m_changed ? kStatusChanged : kStatusIdle};
    switch (req.cmd) {
        case kCmdRead: {
            std::vector<uint8_t> answer = ReadAnswer(req);
            // The flag is cleared only after the answer is built, and only for a read of every
            // register. Partial reads leave polls at E1.
            if (IsFullRead(req)) m_changed = false;
            return answer;
        }
        case kCmdWrite: {
            bool aisleChanged = false;
            // Write is evaluated before ||, so every listed register is applied even after one has
            // changed the aisle.
            for (const RegisterValue& rv : req.regs) aisleChanged = Write(rv.reg, rv.value) || aisleChanged;
            return {kAnswerLead, aisleChanged ? kStatusChanged : kStatusIdle};
        }
        case kCmdTest:
            if (req.data.size() != 2) return {};
            // The two bytes form a big-endian value. Any non-zero value sets TEST, and zero clears
            // it.
            m_testSetting = req.data[0] << 8 | req.data[1];
            SetBits(kRegGeneral, kGeneralTest, m_testSetting != 0);
            return {kAnswerLead, kStatusIdle};
        case kCmdParameters:
            if (req.data.size() != kParameterBlockSize) return {};
            m_parameterBlock = req.data;
            return {kAnswerLead, kStatusIdle};
        case kCmdVersion: {
            std::vector<uint8_t> payload;
            for (uint8_t v : m_version) AppendValue(&payload, v, 1);
            return EncodeReply(kCmdVersion, payload);
        }
        case kCmdSensors: {
            std::vector<uint8_t> payload;
            // Sensors are kept to 24 bits, so exactly 3 bytes are encoded.
            AppendValue(&payload, m_sensors, 3);
            return EncodeReply(kCmdSensors, payload);
        }
        default: return {};
    }
}

}  // namespace doord
