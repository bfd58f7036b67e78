// Feeds arbitrary bytes to the frame decoder in arbitrary splits, and checks what it says against the
// frame rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ExchangeFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the size of the chunks fed.
    const size_t iStep = 1 + data[0] % 64;
    ++data;
    --size;
    CExchangeFrameDecoder dec;
    size_t iAt = 0;
    while (iAt < size) {
        size_t iUsed = 0;
        const int st = dec.Feed(data + iAt, iStep < size - iAt ? iStep : size - iAt, &iUsed);
        iAt += iUsed;
        if (st == CExchangeFrameDecoder::FRAME) {
            const int32_t iLen = dec.FrameLength();
            if (iLen < VUR_SHM_MSG_WIRE_SIZE || iLen > ESP_FRAME_MAX) abort();
            const int iPayload = dec.Header().stProcMsg.iAppendArgLen;
            if (VUR_SHM_MSG_WIRE_SIZE + (iPayload > 0 ? iPayload : 0) != iLen) abort();
            if (dec.PayloadLength() != iLen - VUR_SHM_MSG_WIRE_SIZE) abort();
            if (memcmp(dec.Body(), data + iAt - iLen, iLen) != 0) abort();
            // Encoding the decoded header again gives the same frame, but for the bytes that carry nothing.
            VurShmMsgStruct st2 = dec.Header();
            st2.stProcMsg.pszParamData = const_cast<char*>(reinterpret_cast<const char*>(dec.Payload()));
            unsigned char out[ESP_FRAME_LEN_SIZE + ESP_FRAME_MAX];
            if (espEncodeFrame(&st2, out, sizeof out) != ESP_FRAME_LEN_SIZE + iLen) abort();
            for (int i = 0; i < iLen; ++i) {
                const bool bMeaningless = (i >= 21 && i < 24) || (i >= 92 && i < 96) || i == 20;
                if (!bMeaningless && out[ESP_FRAME_LEN_SIZE + i] != dec.Body()[i]) abort();
            }
            dec.Reset();
        } else if (st < 0) {
            if (dec.Wanted() != 0) abort();
            dec.Reset();  // a link would end the connection; carry on with the rest of the input
        } else if (iUsed == 0) {
            abort();  // needing more yet taking nothing
        }
    }
    return 0;
}
