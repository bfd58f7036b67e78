/*
 * Frames requests and takes answers apart for the reader service protocol, and drives the base
 * class's receive state machine. A command runs in this order: Package wraps a body with 0xAA, the
 * next sequence number and a CRC-16. StateMachineEntry writes that frame and moves to
 * wait-data-start. EventStateMachine then judges the bytes collected so far through GetEvent, with
 * the read size set by GetReceiveSizeForState. A bad check sum or an oversized announced length
 * sends the stored frame again through Resend, a complete answer returns to idle with an
 * acknowledgement, and a time-out ends the command. UnPackage then cuts the answer out of the
 * frame.
 */
#include "GsTpuGzProtocal.h"

#include <cstring>

namespace {

// A lone 0xBB is the only byte GetEvent reports as the start of an answer; 0xAA only ever appears
// in written requests.
const unsigned char kRequestStart = 0xAA;
const unsigned char kAnswerStart = 0xBB;
// L sits in bytes 5 and 6, so no length can be read before 7 bytes have arrived.
const int kAnswerHead = 7;  // start, two unused bytes, echo, length
// A whole answer is L + 9 bytes; a status-only answer (L = 5) is 14 bytes.
const int kFrameExtra = 9;  // head and check sum around the L bytes
// At 0, the resend branch of TimeoutStateMachine is never taken.
const int kRetryLimit = 0;  // time-out resends: none, a time-out ends the command

// CRC-16/XMODEM table (polynomial 0x1021), built once.
struct CrcTable {
    unsigned short v[256];
    // Each entry is the index shifted into the high byte and run through eight shift-and-XOR
    // rounds, so Crc16 can handle a whole byte per lookup.
    CrcTable() {
        for (int i = 0; i < 256; ++i) {
            unsigned short crc = static_cast<unsigned short>(i << 8);
            for (int b = 0; b < 8; ++b)
                crc = static_cast<unsigned short>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
            v[i] = crc;
        }
    }
};
const CrcTable g_crcTable;

// L is little-endian: bytes 0x05 0x00 give 5, and 0x00 0x10 give 4096. The caller must have at
// least 7 bytes.
int AnswerLength(const unsigned char* p) { return p[5] | (p[6] << 8); }

}  // namespace

// Starts from 0 with one table lookup per byte; a null pointer or a length of 0 or less returns 0.
unsigned short CGsTpuGzProtocal::Crc16(const unsigned char* p, int iLen) {
    unsigned short crc = 0;
    for (int i = 0; p != nullptr && i < iLen; ++i)
        crc = static_cast<unsigned short>((crc << 8) ^ g_crcTable.v[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// The test is on length only: apart from the single-byte case, the first byte is not checked. For
// a 14-byte answer, 13 collected bytes give DATA, and 14 or more give ETX.
EM_GS_TPU_GZ_EVENT CGsTpuGzProtocal::GetEvent(const unsigned char* pData, int iCount) {
    if (pData == nullptr || iCount <= 0) return EM_GS_TPU_GZ_EVENT_DATA;
    if (iCount == 1) return pData[0] == kAnswerStart ? EM_GS_TPU_GZ_EVENT_STX : EM_GS_TPU_GZ_EVENT_DATA;
    // The head check comes first, because AnswerLength would read past fewer than 7 bytes.
    if (iCount >= kAnswerHead && iCount >= AnswerLength(pData) + kFrameExtra) return EM_GS_TPU_GZ_EVENT_ETX;
    return EM_GS_TPU_GZ_EVENT_DATA;
}

CGsTpuGzProtocal::CGsTpuGzProtocal(const char* szName)
    : CTcpDeviceBase(szName, 0, 115200, 8, 'N', 1, 1, MAX_FRAME) {
    SetTimeout(ANSWER_TIMEOUT_MS, ANSWER_TIMEOUT_MS);
    // Starting at 0 makes the first Package send sequence number 1.
    m_iCurCmdSeq = 0;
}

// Stops the state machine thread while this object is still whole, because that thread calls the
// overridden hooks.
CGsTpuGzProtocal::~CGsTpuGzProtocal() { StopStateMachineThread(); }

// While idle or waiting for the start, bytes are read one at a time so that each byte can be
// judged on its own. Once 0xBB has been seen, reads take up to a whole frame.
int CGsTpuGzProtocal::GetReceiveSizeForState(int iInStatus) {
    switch (iInStatus) {
        case EM_GS_TPU_GZ_STATE_IDLE: return 1;
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_START: return 1;
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_END: return MAX_FRAME;
        default:
            pst_m_Log->LogInfo(0, 0, "[%s][%d]GetReceiveSizeForState default %d", __FILE__, __LINE__, iInStatus);
            return 1;
    }
}

int CGsTpuGzProtocal::GetStateType(int iInStatus) {
    switch (iInStatus) {
        case EM_GS_TPU_GZ_STATE_IDLE: return EM_RS232_STATE_TYPE_IDLE;
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_START: return EM_RS232_STATE_TYPE_SHAKEHAND;
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_END: return EM_RS232_STATE_TYPE_CONTINUE;
        default:
            pst_m_Log->LogInfo(0, 0, "[%s][%d]GetStateType default %d", __FILE__, __LINE__, iInStatus);
            return EM_RS232_STATE_TYPE_IDLE;
    }
}

// On entry *piDestLen is the capacity of pszDestCmd; on return it is the frame length, or 0 on any
// refusal.
int CGsTpuGzProtocal::Package(const unsigned char* pszSrcCmd, int iSrcCmdLen, unsigned char* pszDestCmd,
                              int* piDestLen) {
    if (piDestLen == nullptr) return -1;
    const int capacity = *piDestLen;
    *piDestLen = 0;
    // Every check runs before the counter moves, so a refused call uses up no sequence number.
    if (pszSrcCmd == nullptr || pszDestCmd == nullptr || iSrcCmdLen < 0 || iSrcCmdLen + 5 > capacity) return -1;
    // Advances 1, 2 … 255, 0, 1; a resend bypasses this and repeats the stored number.
    m_iCurCmdSeq = (m_iCurCmdSeq >= 255) ? 0 : m_iCurCmdSeq + 1;
    pszDestCmd[0] = kRequestStart;
    pszDestCmd[1] = 0x00;
    pszDestCmd[2] = static_cast<unsigned char>(m_iCurCmdSeq);
    if (iSrcCmdLen > 0) memcpy(pszDestCmd + 3, pszSrcCmd, static_cast<size_t>(iSrcCmdLen));
    // The check sum covers the start byte, 0x00, the sequence number and the body, and is stored
    // low byte first.
    const unsigned short crc = Crc16(pszDestCmd, 3 + iSrcCmdLen);
    pszDestCmd[3 + iSrcCmdLen] = static_cast<unsigned char>(crc & 0xFF);
    pszDestCmd[4 + iSrcCmdLen] = static_cast<unsigned char>(crc >> 8);
    *piDestLen = iSrcCmdLen + 5;
    return 0;
}

// For a full answer the output is L + 4 bytes: a 14-byte status-only frame yields 9 bytes (echo,
// L, RETINFO).
int CGsTpuGzProtocal::UnPackage(const unsigned char* pszSrcCmd, int iSrcCmdLen, unsigned char* pszDestCmd,
                                int* piDestLen) {
    if (piDestLen == nullptr) return -1;
    const int capacity = *piDestLen;
    *piDestLen = 0;
    if (pszSrcCmd == nullptr || pszDestCmd == nullptr) return -1;
    // A 2-byte input is handed out before any frame check.
    if (iSrcCmdLen == 2) {
        if (capacity < 2) return -1;
        memcpy(pszDestCmd, pszSrcCmd, 2);
        *piDestLen = 2;
        return 0;
    }
    int frameLen = iSrcCmdLen;
    // An answer frame ends after L + 9 bytes; whatever follows is not part of it.
    if (iSrcCmdLen >= kAnswerHead && pszSrcCmd[0] == kAnswerStart) {
        const int announced = AnswerLength(pszSrcCmd) + kFrameExtra;
        if (announced < frameLen) frameLen = announced;
    }
    const int out = frameLen - 5;
    // Inputs of 5 bytes or fewer leave nothing after the head and check sum are removed, so they
    // are refused.
    if (out <= 0 || out > capacity) return -1;
    memcpy(pszDestCmd, pszSrcCmd + 3, static_cast<size_t>(out));
    *piDestLen = out;
    return 0;
}

// Takes the last command frame kept by the base class and writes it again byte for byte, with the
// same sequence number; it does nothing when no frame is stored.
void CGsTpuGzProtocal::Resend() {
    int len = 0;
    const unsigned char* frame = GetLastCommandData(&len);
    if (len > 0) WritePort(frame, len);
}

int CGsTpuGzProtocal::StateMachineEntry(const unsigned char* pszCmdText, int iCmdTextLength,
                                        ST_DEVICE_STATEMACHINE* pstReturn) {
    // Each command starts with a fresh retry count. The state is set before the write, so the
    // machine is already waiting for the start when the answer can arrive.
    m_iRetryCounter = 0;
    ToStatus(EM_GS_TPU_GZ_STATE_WAIT_DATA_START, pstReturn);
    WritePort(pszCmdText, iCmdTextLength);
    return 0;
}

int CGsTpuGzProtocal::EventStateMachine(const unsigned char* pszRcvData, int iTotalRcvDataLength,
                                        int /*iLastRcvDataLength*/, int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) {
    m_szRcvCmdData = pszRcvData;
    m_iRcvCmdLen = iTotalRcvDataLength;
    const EM_GS_TPU_GZ_EVENT ev = GetEvent(pszRcvData, iTotalRcvDataLength);
    switch (iInStatus) {
        // Reads here are one byte long, so any byte other than 0xBB is handed to Ignore and the
        // machine keeps waiting.
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_START:
            if (ev == EM_GS_TPU_GZ_EVENT_STX)
                ToStatus(EM_GS_TPU_GZ_STATE_WAIT_DATA_END, pstReturn);
            else
                Ignore(iInStatus, pstReturn);
            break;

        case EM_GS_TPU_GZ_STATE_WAIT_DATA_END: {
            // The length is checked before ETX: L = 4096 announces 4105 bytes, more than
            // MAX_FRAME. Such an answer could never complete, so it is refused as a check sum
            // error and the request is sent again.
            if (iTotalRcvDataLength >= kAnswerHead) {
                const int announced = AnswerLength(pszRcvData) + kFrameExtra;
                if (announced > MAX_FRAME) {
                    pst_m_Log->LogError(0, 0, "[%s][%d]answer of %d bytes refused, data= %s", __FILE__, __LINE__,
                                        announced, HexText(pszRcvData, iTotalRcvDataLength, 64).c_str());
                    ToStatus(EM_GS_TPU_GZ_STATE_WAIT_DATA_START, EM_CHECKSUM_ERR, pstReturn);
                    Resend();
                    break;
                }
            }
            // Fewer than L + 9 bytes so far, so collecting goes on with the running total.
            if (ev != EM_GS_TPU_GZ_EVENT_ETX) {
                Continue(iInStatus, iTotalRcvDataLength, pstReturn);
                break;
            }
            const int L = AnswerLength(pszRcvData);
            // The CRC is computed over the first L + 7 bytes and compared with the two bytes at L
            // + 7 (low) and L + 8 (high).
            const unsigned short crc = Crc16(pszRcvData, L + kAnswerHead);
            const unsigned short got =
                static_cast<unsigned short>(pszRcvData[L + kAnswerHead] | (pszRcvData[L + kAnswerHead + 1] << 8));
            // On a mismatch the machine returns to wait-data-start and resends the request. Two
            // bad answers in a row therefore cause three writes in all.
            if (crc != got) {
                pst_m_Log->LogError(0, 0, "[%s][%d]check sum error: %04X, frame says %04X, data= %s", __FILE__,
                                    __LINE__, crc, got, HexText(pszRcvData, iTotalRcvDataLength, 64).c_str());
                ToStatus(EM_GS_TPU_GZ_STATE_WAIT_DATA_START, EM_CHECKSUM_ERR, pstReturn);
                Resend();
                break;
            }
            // Trailing bytes are only logged; UnPackage leaves them out of the answer.
            if (iTotalRcvDataLength > L + kFrameExtra)
                pst_m_Log->LogWarn(0, 0, "[%s][%d]%d bytes after the answer dropped", __FILE__, __LINE__,
                                   iTotalRcvDataLength - (L + kFrameExtra));
            // Whether the acknowledgement is sync or async depends on the mode of the current
            // command.
            ToIdleStatus(true, m_emCmdState == EM_SYNC_CMD_STATE ? EM_SYNC_ACK_PACKAGE : EM_ASYNC_ACK_PACKAGE,
                         pstReturn);
            break;
        }

        default:  // idle and unknown states: nothing is expected
            Ignore(iInStatus, pstReturn);
            break;
    }
    return 0;
}

int CGsTpuGzProtocal::TimeoutStateMachine(int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) {
    pstReturn->emTextFlag = EM_NO_PACKAGE;
    switch (iInStatus) {
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_START:
        case EM_GS_TPU_GZ_STATE_WAIT_DATA_END:
            // With kRetryLimit at 0, a time-out in either waiting state goes straight to idle as a
            // failure.
            if (m_iRetryCounter < kRetryLimit) {
                ++m_iRetryCounter;
                ToStatus(EM_GS_TPU_GZ_STATE_WAIT_DATA_START, pstReturn);
                Resend();
            } else {
                ToIdleStatus(false, pstReturn);
            }
            break;
        // Any other state keeps its status and its configured receive size.
        default:
            pstReturn->iOutStatus = iInStatus;
            pstReturn->iRcvSize = m_stCommParam.iRcvSize;
            break;
    }
    return 0;
}
