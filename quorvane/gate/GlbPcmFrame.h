// The door unit's register protocol as the gate's door driver frames, checks and reads it: pure
// functions over bytes, no link, no state, no log.
//
//   CGlbSource src(GLBCMD_SET_REGISTERS);
//   src.AddRegister(REGISTER_ALARM);
//   src.AddValue(0x0000, GlbRegisterSize(REGISTER_ALARM));
//   unsigned char abFrame[GLB_FRAME_MAX];
//   int iLen = GlbPackage(src.Data(), src.Length(), abFrame, sizeof abFrame);   // 21 60 90 94 80 80 80 80 A8
//   B5 C0
//
//   CGlbReplyAccumulator acc;
//   if (acc.Append(abChunk, n) == CGlbReplyAccumulator::COMPLETE && acc.Accepted()) ...
//
// Request (gate to unit):
//
//   +----+-----+-------------------------+-------------+-------------+----+
//   | 21 | cmd | payload                 | A0 + (X>>4) | B0 + (X&0F) | C0 |
//   +----+-----+-------------------------+-------------+-------------+----+
//
// Reply (unit to gate): the same layout, its last byte a status of E0 or more instead of C0.
// X is the exclusive-or of every byte of the frame but the two check bytes (start, command, payload and
// the last byte all count).
//
// Payload: a register number r as 90+(r>>4) 90+(r&0F); each data byte b as 80+(b>>4) 80+(b&0F); a value
// of several bytes most significant byte first. A reader takes the low nibble of each value byte.
//
// Poll: the byte 01 alone, unframed. Its answer is two bytes, the second E0 or more; bit 0 of that byte
// set: the unit has register changes to report.
//
// A reply is complete when it is two bytes with the second E0 or more, or three bytes or more whose last
// byte is E0 or more and whose byte before it is B0-BF. Two-byte replies carry no check.
//
// Commands (payload):
//   60 set registers       one or more: register number, value
//   65 test setting        two data bytes
//   68 set parameters      the 37-byte parameter block
//   70 request registers   register numbers (none: no list); the reply repeats each number and its value
//   71 identification      none; the reply carries three version bytes (six nibble bytes)
//   75 position sensors    none; the reply carries six sensor nibbles, S21-S24 first, S1-S4 last
//
// Registers and their value sizes in bytes:
//   0 entry-direction mode 1 | 1 exit-direction mode 1 | 2 general 1 | 3 setting 1 1 | 4 alarm 2
//   5 none 0 | 6, 7 counters 4 | 8, 9 none 0 | 10 auxiliary outputs 4 | 11 auxiliary inputs 4 | 12 aisle 2
#pragma once

#include <cstdint>

#include "DoorUnit.h"

typedef uint32_t DWORD;

enum REGISTER_ADDRESS {
    REGISTER_DIRAM = 0,  // entry-direction mode
    REGISTER_DIRBM = 1,  // exit-direction mode
    REGISTER_GEN = 2,    // general: emergency, maintenance, test
    REGISTER_SET1 = 3,   // setting 1: normally closed, CDSL
    REGISTER_ALARM = 4,  // alarm flags
    REGISTER_CNTA = 6,   // not decoded
    REGISTER_CNTB = 7,   // not decoded
    REGISTER_AUXO = 10,  // auxiliary outputs (lights)
    REGISTER_AUXI = 11,  // auxiliary inputs
    REGISTER_AIST = 12,  // aisle state
    REGISTER_UNDEFINE = 255,
};

enum GLBCMD_CODE {
    GLBCMD_SET_REGISTERS = 0x60,
    GLBCMD_TEST_SETTING = 0x65,
    GLBCMD_SET_PARAMETERS = 0x68,
    GLBCMD_REQUEST_REGISTER = 0x70,
    GLBCMD_REQUEST_PERIPHERAL_IDENTIFICATION = 0x71,
    GLBCMD_REQUEST_POSITION_SENSOR_STATUS = 0x75,
    GLBCMD_UNDEFINE = 0xFF,
};

const int GLB_REGISTER_LAST = 12;     // registers 0 to 12
const unsigned char GLB_POLL = 0x01;  // the poll, sent alone
const unsigned char GLB_FRAME_START = 0x21;
const unsigned char GLB_FRAME_END = 0xC0;
const unsigned char GLB_STATUS_MIN = 0xE0;  // a reply's status byte is E0 or more
const int GLB_FRAME_OVERHEAD = 4;           // start, two check bytes, end
const int GLB_SOURCE_MAX = 256;             // command code and payload
const int GLB_FRAME_MAX = GLB_SOURCE_MAX + GLB_FRAME_OVERHEAD;
const int GLB_REPLY_MAX = 1000;  // the reply accumulator of one exchange
const int GLB_PARAMETER_BLOCK_SIZE = 37;

// Value size in bytes of register r: 0 for 5, 8 and 9, -1 outside 0 to 12.
int GlbRegisterSize(int iReg);

// A command being built: the command code, then the payload, bounded by its buffer. Any piece that
// does not fit (or a register outside 0 to 12) spoils the source: Ok() turns false and stays false.
class CGlbSource {
  public:
    explicit CGlbSource(unsigned char ucCmd);
    // The register number as two tag bytes.
    bool AddRegister(int iReg);
    // The low iBytes bytes of the value (1 to 4), most significant first, two nibble bytes each.
    bool AddValue(DWORD uiValue, int iBytes);
    // Each byte as two nibble bytes.
    bool AddBytes(const unsigned char* pData, int iLen);
    bool Ok() const { return m_bOk; }
    const unsigned char* Data() const { return m_ab; }
    int Length() const { return m_iLen; }

  private:
    bool Put(unsigned char uc);
    unsigned char m_ab[GLB_SOURCE_MAX];
    int m_iLen;
    bool m_bOk;
};

// The source of a register write: command 60, then for each register of piRegs its tag and its value
// from puiValues, which is indexed by register number (so it holds at least 13 entries). false for a
// register outside 0 to 12, one without a value (5, 8, 9), or a source that does not fit.
bool GlbBuildRegisterWrite(const int* piRegs, int iRegsNum, const DWORD* puiValues, CGlbSource* pSource);

// The frame of a source: a source whose first byte is below 0x20 (the poll) unchanged, otherwise start,
// source, check bytes and end. Its length, or 0 for an empty source or a frame that does not fit.
int GlbPackage(const unsigned char* pSrc, int iSrcLen, unsigned char* pFrame, int iFrameSize);
// The check bytes of a frame laid out with room for them and its last byte in place: X over every byte
// but the last three, then the last one. Nothing for a frame shorter than three bytes.
void GlbGetCheckSum(const unsigned char* pData, int iLen, unsigned char* pucHigh, unsigned char* pucLow);
// True when the two bytes before the last hold A0+(X>>4) and B0+(X&0F), X over every other byte.
bool GlbCheckSum(const unsigned char* pData, int iLen);
// True when the bytes are a complete reply (see above).
bool GlbCheckIntegrity(const unsigned char* pData, int iLen);

// The value of iBytes bytes read from the low nibbles of the 2*iBytes bytes at iPos, most significant
// first; false when they would run past iLen (nothing read).
bool GlbReadValue(const unsigned char* pData, int iLen, int iPos, int iBytes, DWORD* puiValue);
// Where the first tag of register r (90, 90+r) starts, both bytes within iLen; -1 when none.
int GlbFindRegister(const unsigned char* pData, int iLen, int iReg);
// The end (exclusive) of the payload of a framed reply: its length less check and status bytes; 2 (an
// empty payload) for replies of five bytes or fewer.
int GlbPayloadEnd(int iLen);

// One register value found in a register reply.
struct ST_GLB_REGISTER_VALUE {
    int iReg;
    DWORD uiValue;
};

// Walks a register reply from its last byte to its first: each position i with 90 and then 90+r, r one
// of 0-4 and 10-12, gives register r with its value from the bytes at i+2 on (by the register's size).
// Registers 5 to 9, other bytes, a tag in the last byte and a register whose value bytes would run past
// iLen are passed over. Writes at most iMax registers in walk order; returns how many.
int GlbWalkRegisters(const unsigned char* pData, int iLen, ST_GLB_REGISTER_VALUE* pOut, int iMax);

// Register images, filled field by field from the register value (bit numbers of the value).
struct GLB_REGISTER_DIR_MODE {
    unsigned char DIRM_GM;  // bits 3-0: 1 locked, 2 free, 3 controlled
};
struct GLB_REGISTER_SETTING1 {
    bool SETTING1_NC;    // bit 0, normally closed
    bool SETTING1_CDSL;  // bit 5
};
struct GLB_REGISTER_AIST {
    unsigned char AIST_AUTHB;  // bits 15-12, passages still authorised in the exit direction
    unsigned char AIST_AUTHA;  // bits 11-8, the same for the entry direction
    bool AIST_WWA;             // bit 7
    bool AIST_TGA;             // bit 6
    bool AIST_DIRB;            // bit 3, exit-side direction flag
    bool AIST_DIRA;            // bit 2, entry-side direction flag
    bool AIST_PCB;             // bit 1
    bool AIST_PCA;             // bit 0
};
struct GLB_REGISTER_AUXI {
    DWORD uiValue;  // not decoded
};
// The auxiliary outputs as the plain register value: w_output1 to w_output26 are bits 1 to 26.
struct REGISTER_AUXO_REGISTER_STRUCT {
    DWORD uiValue;
};

// Bits of the auxiliary-output register.
const DWORD AUXO_EXIT_INDICATOR = (1u << 10) | (1u << 21);   // both set: green, both clear: red
const DWORD AUXO_ENTRY_INDICATOR = (1u << 13) | (1u << 24);  // likewise
const DWORD AUXO_GREEN_LAMP = (1u << 16) | (1u << 19);
const DWORD AUXO_RED_LAMP = (1u << 17) | (1u << 20);
const DWORD AUXO_BLUE_LAMP = (1u << 18) | (1u << 21);  // bit 21 is shared with the exit indicator

// Images from register values (the images of DoorUnit.h and those above).
GLB_REGISTER_ALARM GlbDecodeAlarm(DWORD uiValue);
ST_GLB_REGISTER_GENERAL GlbDecodeGeneral(DWORD uiValue);
GLB_REGISTER_SETTING1 GlbDecodeSetting1(DWORD uiValue);
GLB_REGISTER_AIST GlbDecodeAisle(DWORD uiValue);

// The bytes of one reply as they come in, at most GLB_REPLY_MAX of them.
class CGlbReplyAccumulator {
  public:
    enum { INCOMPLETE = 0, COMPLETE = 1, OVERFLOW = 2 };
    CGlbReplyAccumulator() : m_iLen(0) {}
    void Clear() { m_iLen = 0; }
    // Appends the bytes and tests the whole: COMPLETE or INCOMPLETE; OVERFLOW (nothing appended) when they
    // would not fit.
    int Append(const unsigned char* pData, int iLen);
    // A complete reply that may be taken: two bytes unchecked, a longer one when its check bytes match.
    bool Accepted() const;
    const unsigned char* Data() const { return m_ab; }
    int Length() const { return m_iLen; }

  private:
    unsigned char m_ab[GLB_REPLY_MAX];
    int m_iLen;
};
