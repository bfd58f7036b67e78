/*
 * Builds, frames, checks and reads the door unit's register protocol. CGlbSource gathers a command
 * code and its nibble-coded payload, and GlbPackage wraps it in start, check and end bytes. On the
 * way back, CGlbReplyAccumulator gathers chunks until GlbCheckIntegrity sees a complete reply, and
 * Accepted then applies GlbCheckSum. GlbFindRegister or GlbWalkRegisters locate register tags,
 * GlbReadValue pulls their values, and the decoders turn values into images. No state is held
 * beyond each object's own buffer.
 */
#include "GlbPcmFrame.h"

#include <cstring>

namespace {

const unsigned char TAG_BASE = 0x90;
const unsigned char NIBBLE_BASE = 0x80;
const unsigned char CHECK_HIGH_BASE = 0xA0;
const unsigned char CHECK_LOW_BASE = 0xB0;

bool Bit(DWORD uiValue, int iBit) { return ((uiValue >> iBit) & 1u) != 0; }

// A register the walk hands on: 0 to 4 and 10 to 12.
bool Walked(int iReg) { return (iReg >= 0 && iReg <= 4) || (iReg >= 10 && iReg <= GLB_REGISTER_LAST); }

}  // namespace

int GlbRegisterSize(int iReg) {
    // Indexed by register number; for example register 4 gives 2 bytes, so its value travels as
    // four nibble bytes.
    static const int aiSize[GLB_REGISTER_LAST + 1] = {1, 1, 1, 1, 2, 0, 4, 4, 0, 0, 4, 4, 2};
    return iReg >= 0 && iReg <= GLB_REGISTER_LAST ? aiSize[iReg] : -1;
}

CGlbSource::CGlbSource(unsigned char ucCmd) : m_iLen(0), m_bOk(true) { Put(ucCmd); }

bool CGlbSource::Put(unsigned char uc) {
    // Once spoilt, every later Put fails too: the assignment both clears m_bOk and yields the
    // false result. The buffer holds at most 256 bytes.
    if (!m_bOk || m_iLen >= GLB_SOURCE_MAX) return m_bOk = false;
    m_ab[m_iLen++] = uc;
    return true;
}

bool CGlbSource::AddRegister(int iReg) {
    if (iReg < 0 || iReg > GLB_REGISTER_LAST) return m_bOk = false;
    // Register 12 becomes 90 9C, register 4 becomes 90 94; only numbers below 16 keep the high tag
    // at 90.
    const bool bHigh = Put(static_cast<unsigned char>(TAG_BASE + (iReg >> 4)));
    return bHigh && Put(static_cast<unsigned char>(TAG_BASE + (iReg & 0x0F)));
}

bool CGlbSource::AddValue(DWORD uiValue, int iBytes) {
    if (iBytes < 1 || iBytes > 4) return m_bOk = false;
    // Nibbles run from the most significant down: AddValue(0x1234, 2) puts 81 82 83 84,
    // AddValue(0xAB, 1) puts 8A 8B; bits above iBytes are dropped.
    for (int iNibble = 2 * iBytes - 1; iNibble >= 0; --iNibble)
        if (!Put(static_cast<unsigned char>(NIBBLE_BASE + ((uiValue >> (4 * iNibble)) & 0x0F)))) return false;
    return true;
}

bool CGlbSource::AddBytes(const unsigned char* pData, int iLen) {
    // A null pointer with bytes to add spoils the source; a length of 0 or less adds nothing and
    // returns the current state.
    if (pData == nullptr && iLen > 0) return m_bOk = false;
    for (int i = 0; i < iLen; ++i)
        if (!AddValue(pData[i], 1)) return false;
    return m_bOk;
}

bool GlbBuildRegisterWrite(const int* piRegs, int iRegsNum, const DWORD* puiValues, CGlbSource* pSource) {
    if (piRegs == nullptr || puiValues == nullptr || pSource == nullptr || iRegsNum < 1) return false;
    for (int i = 0; i < iRegsNum; ++i) {
        const int iReg = piRegs[i];
        const int iSize = GlbRegisterSize(iReg);
        if (iSize <= 0) return false;
        // The value comes from puiValues[iReg], not puiValues[i], so the value array is indexed by
        // register number.
        if (!pSource->AddRegister(iReg) || !pSource->AddValue(puiValues[iReg], iSize)) return false;
    }
    return pSource->Ok();
}

void GlbGetCheckSum(const unsigned char* pData, int iLen, unsigned char* pucHigh, unsigned char* pucLow) {
    if (pData == nullptr || pucHigh == nullptr || pucLow == nullptr || iLen < 3) return;
    unsigned char x = 0;
    // X skips the two check slots but still takes the last byte. For 21 60 90 94 80 80 80 80 _ _
    // C0, X is 0x85, giving A8 B5.
    for (int i = 0; i < iLen - 3; ++i) x ^= pData[i];
    x ^= pData[iLen - 1];
    *pucHigh = static_cast<unsigned char>(CHECK_HIGH_BASE + (x >> 4));
    *pucLow = static_cast<unsigned char>(CHECK_LOW_BASE + (x & 0x0F));
}

int GlbPackage(const unsigned char* pSrc, int iSrcLen, unsigned char* pFrame, int iFrameSize) {
    if (pSrc == nullptr || pFrame == nullptr || iSrcLen < 1) return 0;
    // Bytes below 0x20 are control bytes such as the poll 01 and go out with no framing.
    if (pSrc[0] < 0x20) {
        // The poll (and any other control byte) goes out as it stands.
        if (iSrcLen > iFrameSize) return 0;
        memcpy(pFrame, pSrc, static_cast<size_t>(iSrcLen));
        return iSrcLen;
    }
    // Four bytes of overhead: a 7-byte source (60 90 94 80 80 80 80) makes an 11-byte frame.
    const int iLen = iSrcLen + GLB_FRAME_OVERHEAD;
    if (iLen > iFrameSize) return 0;
    pFrame[0] = GLB_FRAME_START;
    memcpy(pFrame + 1, pSrc, static_cast<size_t>(iSrcLen));
    pFrame[iLen - 1] = GLB_FRAME_END;
    // The end byte is written first because X includes it.
    GlbGetCheckSum(pFrame, iLen, &pFrame[iLen - 3], &pFrame[iLen - 2]);
    return iLen;
}

bool GlbCheckSum(const unsigned char* pData, int iLen) {
    if (pData == nullptr || iLen < 3) return false;
    unsigned char x = 0;
    for (int i = 0; i < iLen; ++i)
        if (i != iLen - 3 && i != iLen - 2) x ^= pData[i];
    return pData[iLen - 3] == CHECK_HIGH_BASE + (x >> 4) && pData[iLen - 2] == CHECK_LOW_BASE + (x & 0x0F);
}

bool GlbCheckIntegrity(const unsigned char* pData, int iLen) {
    if (pData == nullptr || iLen < 2) return false;
    // A two-byte reply is complete on its status alone; a longer one needs a B0-BF byte before the
    // status, so three- or four-byte replies also count as complete.
    if (pData[iLen - 1] < GLB_STATUS_MIN) return false;
    return iLen == 2 || (pData[iLen - 2] & 0xF0) == CHECK_LOW_BASE;
}

bool GlbReadValue(const unsigned char* pData, int iLen, int iPos, int iBytes, DWORD* puiValue) {
    if (pData == nullptr || puiValue == nullptr || iBytes < 1 || iBytes > 4 || iPos < 0) return false;
    // The 2*iBytes nibble bytes starting at iPos must all lie before iLen.
    if (iPos > iLen - 2 * iBytes) return false;
    DWORD uiValue = 0;
    // Only the low nibble of each byte is taken; its high nibble is not checked.
    for (int i = 0; i < 2 * iBytes; ++i) uiValue = (uiValue << 4) | (pData[iPos + i] & 0x0F);
    *puiValue = uiValue;
    return true;
}

int GlbFindRegister(const unsigned char* pData, int iLen, int iReg) {
    if (pData == nullptr || iReg < 0 || iReg > GLB_REGISTER_LAST) return -1;
    for (int i = 0; i + 1 < iLen; ++i)
        if (pData[i] == TAG_BASE + (iReg >> 4) && pData[i + 1] == TAG_BASE + (iReg & 0x0F)) return i;
    return -1;
}

int GlbPayloadEnd(int iLen) {
    // For example 9 bytes give 6, 5 or 3 give 2, 1 gives 1 and a negative length gives 0.
    if (iLen >= 5) return iLen - 3;
    return iLen < 2 ? (iLen < 0 ? 0 : iLen) : 2;
}

int GlbWalkRegisters(const unsigned char* pData, int iLen, ST_GLB_REGISTER_VALUE* pOut, int iMax) {
    if (pData == nullptr || pOut == nullptr || iLen < 2) return 0;
    int iCount = 0;
    // The tag's second byte must lie within the reply, so the walk starts one byte before the last.
    for (int i = iLen - 2; i >= 0 && iCount < iMax; --i) {
        if (pData[i] != TAG_BASE || pData[i + 1] < TAG_BASE) continue;
        const int iReg = pData[i + 1] - TAG_BASE;
        // Registers 5 to 9 are passed over even when tagged.
        if (!Walked(iReg)) continue;
        DWORD uiValue = 0;
        // Walking backwards, a later occurrence of a register lands earlier in pOut.
        if (!GlbReadValue(pData, iLen, i + 2, GlbRegisterSize(iReg), &uiValue)) continue;
        pOut[iCount].iReg = iReg;
        pOut[iCount].uiValue = uiValue;
        ++iCount;
    }
    return iCount;
}

GLB_REGISTER_ALARM GlbDecodeAlarm(DWORD uiValue) {
    GLB_REGISTER_ALARM st;
    // Only these eight bits are read; the others of the value are ignored.
    st.ALARM_PO = Bit(uiValue, 15);
    st.ALARM_DS = Bit(uiValue, 13);
    st.ALARM_MF = Bit(uiValue, 12);
    st.ALARM_PSSF = Bit(uiValue, 11);
    st.ALARM_FF = Bit(uiValue, 9);
    st.ALARM_WWF = Bit(uiValue, 5);
    st.ALARM_INT = Bit(uiValue, 2);
    st.ALARM_TGF = Bit(uiValue, 1);
    return st;
}

ST_GLB_REGISTER_GENERAL GlbDecodeGeneral(DWORD uiValue) {
    ST_GLB_REGISTER_GENERAL st;
    st.GENERAL_EM = Bit(uiValue, 0);
    st.GENERAL_SWEM = Bit(uiValue, 1);
    st.GENERAL_MMOD = Bit(uiValue, 3);
    st.GENERAL_TEST = Bit(uiValue, 4);
    return st;
}

GLB_REGISTER_SETTING1 GlbDecodeSetting1(DWORD uiValue) {
    GLB_REGISTER_SETTING1 st;
    st.SETTING1_NC = Bit(uiValue, 0);
    st.SETTING1_CDSL = Bit(uiValue, 5);
    return st;
}

GLB_REGISTER_AIST GlbDecodeAisle(DWORD uiValue) {
    GLB_REGISTER_AIST st;
    // Each count is a 4-bit field, so 0 to 15 passages.
    st.AIST_AUTHB = static_cast<unsigned char>((uiValue >> 12) & 0x0F);
    st.AIST_AUTHA = static_cast<unsigned char>((uiValue >> 8) & 0x0F);
    st.AIST_WWA = Bit(uiValue, 7);
    st.AIST_TGA = Bit(uiValue, 6);
    st.AIST_DIRB = Bit(uiValue, 3);
    st.AIST_DIRA = Bit(uiValue, 2);
    st.AIST_PCB = Bit(uiValue, 1);
    st.AIST_PCA = Bit(uiValue, 0);
    return st;
}

int CGlbReplyAccumulator::Append(const unsigned char* pData, int iLen) {
    if (iLen > 0) {
        // The bound is written as a subtraction so m_iLen + iLen is never formed; on overflow the
        // gathered bytes stay as they were.
        if (pData == nullptr || iLen > GLB_REPLY_MAX - m_iLen) return OVERFLOW;
        memcpy(m_ab + m_iLen, pData, static_cast<size_t>(iLen));
        m_iLen += iLen;
    }
    // Completeness is tested over everything gathered, so an empty append simply re-tests.
    return GlbCheckIntegrity(m_ab, m_iLen) ? COMPLETE : INCOMPLETE;
}

bool CGlbReplyAccumulator::Accepted() const {
    if (!GlbCheckIntegrity(m_ab, m_iLen)) return false;
    return m_iLen == 2 || GlbCheckSum(m_ab, m_iLen);
}
