// Frames of the exchange socket: a pure encoder and decoder, no socket.
//
//   offset  size          field
//        0     4          frame length L = 96 + payload length (little-endian int32), 96..4096
//        4    96          message header (VurShmMsg.h layout)
//      100    L - 96      payload, iAppendArgLen bytes (none when iAppendArgLen is 0 or less)
//
//   CExchangeFrameDecoder dec;
//   while (...) {
//       size_t used = 0;
//       int st = dec.Feed(buf, n, &used);       // feed what arrived, any split
//       if (st == CExchangeFrameDecoder::FRAME) { use dec.Header(), dec.Payload(); dec.Reset(); }
//       else if (st < 0) { end the connection }
//   }
//
// A length of 0 or less, above 4096, or other than 96 + the header's payload length ends the
// connection; the decoder tells so as soon as the bytes it has prove it. iDataLen is not looked at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VurShmMsg.h"

const int ESP_FRAME_LEN_SIZE = 4;
const int ESP_FRAME_MAX = 4096;                                   // header and payload
const int ESP_FRAME_MAX_PAYLOAD = ESP_FRAME_MAX - VUR_SHM_MSG_WIRE_SIZE;  // 4000

static_assert(ESP_FRAME_MAX_PAYLOAD == 4000, "one frame carries at most 4000 payload bytes");

// Frame length of a message: 0 for null, 96 when iAppendArgLen is 0 or less, else 96 + iAppendArgLen.
int espGetMsgSize(const VurShmMsgStruct* pMsg);

// Writes the whole frame (length, header, payload) of a message into pBuf. The number of bytes
// written, or -1 for a null message, a payload above 4000 bytes, a payload length without payload, or
// a buffer that is too small.
int espEncodeFrame(const VurShmMsgStruct* pMsg, unsigned char* pBuf, size_t iBufSize);

class CExchangeFrameDecoder {
public:
    enum Status {
        NEED_MORE = 0,           // feed more bytes
        FRAME = 1,               // a whole frame is held; Reset() before the next
        ERR_LENGTH_NOT_POSITIVE = -1,  // the length field is 0 or less
        ERR_TOO_LONG = -2,       // the length field is above 4096
        ERR_MISMATCH = -3,       // the length is not 96 + the header's payload length (also below 96)
    };

    CExchangeFrameDecoder();
    void Reset();

    // Takes bytes up to the end of the current frame (never beyond it); *pUsed receives the number
    // taken. Returns the status after them. After FRAME or an error further bytes are not taken.
    int Feed(const unsigned char* pData, size_t iLen, size_t* pUsed);

    // Bytes still missing before the decoder can say more: the rest of the length field, then the rest
    // of the header, then the rest of the payload. 0 once a frame or an error is held.
    size_t Wanted() const;

    int Status() const { return m_iStatus; }
    // The length field (valid once its 4 bytes are held).
    int32_t FrameLength() const { return m_iFrameLen; }
    // The frame after the length field: header and payload, FrameLength() bytes (valid at FRAME).
    const unsigned char* Body() const { return m_aucBody; }
    // The decoded header with pszParamData null (valid at FRAME).
    const VurShmMsgStruct& Header() const { return m_stHeader; }
    // The payload bytes and their number (0 without payload; valid at FRAME).
    const unsigned char* Payload() const { return m_aucBody + VUR_SHM_MSG_WIRE_SIZE; }
    int PayloadLength() const { return m_iFrameLen - VUR_SHM_MSG_WIRE_SIZE; }

private:
    int m_iStatus;
    unsigned char m_aucLen[ESP_FRAME_LEN_SIZE];
    size_t m_iLenHeld;
    int32_t m_iFrameLen;
    size_t m_iBodyHeld;
    VurShmMsgStruct m_stHeader;
    unsigned char m_aucBody[ESP_FRAME_MAX];
};
