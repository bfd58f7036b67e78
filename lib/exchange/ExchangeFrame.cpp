/*
 * Encodes messages into length-prefixed frames and decodes such frames from a byte stream split
 * any way. espEncodeFrame writes the length field, the header through VurShmEncodeHeader and then
 * the payload. The decoder gathers the 4 length bytes in m_aucLen, then the body in m_aucBody. It
 * pauses at the end of the header to check the header's payload length against the length field
 * before it takes any payload. Its status is sticky: after FRAME or an error, Feed takes nothing
 * until Reset.
 */
#include "ExchangeFrame.h"

#include <algorithm>
#include <climits>
#include <cstring>

int espGetMsgSize(const VurShmMsgStruct* pMsg) {
    if (pMsg == nullptr) return 0;
    // A negative payload length counts as none, and a huge one is clamped to INT_MAX rather than
    // overflowing; for example iAppendArgLen 20 gives 116.
    if (pMsg->stProcMsg.iAppendArgLen <= 0) return VUR_SHM_MSG_WIRE_SIZE;
    if (pMsg->stProcMsg.iAppendArgLen > INT_MAX - VUR_SHM_MSG_WIRE_SIZE) return INT_MAX;
    return VUR_SHM_MSG_WIRE_SIZE + pMsg->stProcMsg.iAppendArgLen;
}

int espEncodeFrame(const VurShmMsgStruct* pMsg, unsigned char* pBuf, size_t iBufSize) {
    if (pMsg == nullptr || pBuf == nullptr) return -1;
    // Negative lengths are treated as zero, so iAppendArgLen -3 still encodes a 100-byte frame.
    const int iPayload = std::max(pMsg->stProcMsg.iAppendArgLen, 0);
    if (iPayload > ESP_FRAME_MAX_PAYLOAD) return -1;
    if (iPayload > 0 && pMsg->stProcMsg.pszParamData == nullptr) return -1;
    const int iFrame = VUR_SHM_MSG_WIRE_SIZE + iPayload;
    // iFrame is at most 4096 here, so the sum cannot overflow.
    const size_t iTotal = static_cast<size_t>(ESP_FRAME_LEN_SIZE + iFrame);
    if (iBufSize < iTotal) return -1;
    // The length field counts header and payload but not itself: a 20-byte payload gives a field
    // of 116 and a return of 120.
    VurPutLe32(pBuf, iFrame);
    VurShmEncodeHeader(pMsg, pBuf + ESP_FRAME_LEN_SIZE);
    if (iPayload > 0) memcpy(pBuf + ESP_FRAME_LEN_SIZE + VUR_SHM_MSG_WIRE_SIZE, pMsg->stProcMsg.pszParamData, iPayload);
    return static_cast<int>(iTotal);
}

CExchangeFrameDecoder::CExchangeFrameDecoder() { Reset(); }

void CExchangeFrameDecoder::Reset() {
    m_iStatus = NEED_MORE;
    memset(m_aucLen, 0, sizeof m_aucLen);
    m_iLenHeld = 0;
    m_iFrameLen = 0;
    m_iBodyHeld = 0;
    memset(&m_stHeader, 0, sizeof m_stHeader);
}

// Example: after 4 length bytes and 46 header bytes it wants 50; once the header is in and says 4
// payload bytes of a 100-byte frame, it wants 4.
size_t CExchangeFrameDecoder::Wanted() const {
    if (m_iStatus != NEED_MORE) return 0;
    if (m_iLenHeld < ESP_FRAME_LEN_SIZE) return ESP_FRAME_LEN_SIZE - m_iLenHeld;
    if (m_iBodyHeld < static_cast<size_t>(VUR_SHM_MSG_WIRE_SIZE)) return VUR_SHM_MSG_WIRE_SIZE - m_iBodyHeld;
    // Reached only with a checked length of 96..4096, so the subtraction cannot go negative.
    return static_cast<size_t>(m_iFrameLen) - m_iBodyHeld;
}

int CExchangeFrameDecoder::Feed(const unsigned char* pData, size_t iLen, size_t* pUsed) {
    size_t iUsed = 0;
    // The loop ends at the first non-NEED_MORE status, so bytes past the frame's end, or past the
    // point where an error is known, are left to the caller.
    while (m_iStatus == NEED_MORE && iUsed < iLen) {
        if (m_iLenHeld < ESP_FRAME_LEN_SIZE) {
            const size_t n = std::min(ESP_FRAME_LEN_SIZE - m_iLenHeld, iLen - iUsed);
            memcpy(m_aucLen + m_iLenHeld, pData + iUsed, n);
            m_iLenHeld += n;
            iUsed += n;
            // A partial length field is kept across calls and completed by the next Feed.
            if (m_iLenHeld < ESP_FRAME_LEN_SIZE) break;
            m_iFrameLen = VurGetLe32(m_aucLen);
            if (m_iFrameLen <= 0) {
                m_iStatus = ERR_LENGTH_NOT_POSITIVE;
            } else if (m_iFrameLen > ESP_FRAME_MAX) {
                m_iStatus = ERR_TOO_LONG;
            } else if (m_iFrameLen < VUR_SHM_MSG_WIRE_SIZE) {
                m_iStatus = ERR_MISMATCH;  // cannot even hold a header
            }
            // After an error the loop condition fails, so no body byte is taken once the length is
            // known to be bad.
            continue;
        }
        // Up to the end of the header first, so that a header that disagrees with the length is told
        // before any payload byte is taken.
        const size_t iUpTo = m_iBodyHeld < static_cast<size_t>(VUR_SHM_MSG_WIRE_SIZE)
                                 ? static_cast<size_t>(VUR_SHM_MSG_WIRE_SIZE)
                                 : static_cast<size_t>(m_iFrameLen);
        // The length is checked to be at most 4096, so the copy stays within m_aucBody.
        const size_t n = std::min(iUpTo - m_iBodyHeld, iLen - iUsed);
        memcpy(m_aucBody + m_iBodyHeld, pData + iUsed, n);
        // Records whether the header was already checked, so the check runs exactly once, in the
        // call whose bytes complete the header.
        const bool bHeaderBefore = m_iBodyHeld >= static_cast<size_t>(VUR_SHM_MSG_WIRE_SIZE);
        m_iBodyHeld += n;
        iUsed += n;
        if (!bHeaderBefore && m_iBodyHeld >= static_cast<size_t>(VUR_SHM_MSG_WIRE_SIZE)) {
            VurShmDecodeHeader(m_aucBody, &m_stHeader);
            const int iPayload = m_stHeader.stProcMsg.iAppendArgLen;
            // The 64-bit sum keeps a payload length of 0x7FFFFFFF from overflowing, and it then
            // mismatches any length of 4096 or less.
            const int64_t iExpected = VUR_SHM_MSG_WIRE_SIZE + static_cast<int64_t>(iPayload > 0 ? iPayload : 0);
            if (iExpected != m_iFrameLen) {
                m_iStatus = ERR_MISMATCH;
                break;
            }
        }
        // For a 96-byte frame this fires in the same pass as the header check.
        if (m_iBodyHeld == static_cast<size_t>(m_iFrameLen)) m_iStatus = FRAME;
    }
    if (pUsed) *pUsed = iUsed;
    return m_iStatus;
}
