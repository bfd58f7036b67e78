// Fuzz target of the reader service answer path: arbitrary bytes from the reader service go through
// the receive state machine of a pending command, and every answer it delivers, as well as the raw
// input itself, goes through the answer decoders. Nothing may be read or written out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "GsTpuGzAtomicFunction.h"
#include "GsTpuGzTestHarness.h"

namespace {

void DecodeAll(const unsigned char* p, int n) {
    RETINFO ret;
    READSTATUS status;
    READERVERSION version;
    // Exactly the caller's buffer size, so that an overrun is caught.
    std::vector<char> record(CGsTpuGzAtomicFunction::TXN_DATA_SIZE);
    int len = 0;
    bool form = false;
    CGsTpuGzAtomicFunction::DecodeInitAnswer(p, n, &ret, &status);
    CGsTpuGzAtomicFunction::DecodeVersionAnswer(p, n, &ret, &version);
    CGsTpuGzAtomicFunction::DecodeStatusAnswer(p, n, 0x33, &ret);
    for (unsigned char cmd : {0x34, 0x35}) {
        if (CGsTpuGzAtomicFunction::DecodeTxnAnswer(p, n, cmd, &ret, record.data(), static_cast<int>(record.size()), &len,
                                                    &form) &&
            (len < 0 || len > static_cast<int>(record.size())))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const int n = static_cast<int>(size);
    DecodeAll(data, n);

    CGsTpuGzTestHarness h;
    unsigned char body[10240];
    int bodyLen = 0;
    h.SetPack(EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY, 0, nullptr, 0, body, &bodyLen);
    h.Begin(body, bodyLen);
    h.Feed(data, n);
    if (h.Ended()) {
        int len = 0;
        const unsigned char* answer = h.GetSyncMsgData(&len);
        if (answer != nullptr) DecodeAll(answer, len);
    } else {
        h.Expire();
    }
    return 0;
}
