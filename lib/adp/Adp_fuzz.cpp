// Decodes arbitrary bytes as every registered record type, from memory and from a stream, and
// checks what a decode promises: a failure names its field, the two transports agree, a success
// encodes back to the bytes it read, and everything decoded can be released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AdpRecords.h"

namespace {

bool HasTexts(const AdpType* type) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.kind == ADP_K_STRING || f.kind == ADP_K_LSTRING) return true;
        if (f.type != nullptr && HasTexts(f.type)) return true;
    }
    return false;
}

struct Result {
    int ok;
    uint32_t errNo;
    uint32_t length;
};

Result DecodeMemory(const AdpType* t, const uint8_t* data, size_t size) {
    void* rec = calloc(1, t->memSize);
    ADP adp;
    adpmem_create(&adp, const_cast<uint8_t*>(data), uint32_t(size), ADP_DECODE);
    Result r = {t->codec(&adp, rec), adp.iErrNo, adp.iBufCurLen};
    if (r.ok) {
        uint32_t n = adp_sizeof(t->codec, rec);
        std::vector<uint8_t> again(n + 1);
        ADP enc;
        adpmem_create(&enc, again.data(), n, ADP_ENCODE);
        if (!t->codec(&enc, rec) || enc.iBufCurLen != n) abort();
        // Texts are encoded up to their terminator, so only text-free records come back byte for byte.
        if (!HasTexts(t) && (n != r.length || memcmp(again.data(), data, n) != 0)) abort();
    } else if (r.errNo == 0) {
        abort();
    }
    adp_free(t->codec, rec);
    free(rec);
    return r;
}

Result DecodeStream(const AdpType* t, const uint8_t* data, size_t size) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr) abort();
    void* rec = calloc(1, t->memSize);
    ADP adp;
    adpstdio_create(&adp, f, ADP_DECODE);
    Result r = {t->codec(&adp, rec), adp.iErrNo, adp.iBufCurLen};
    fclose(f);
    adp_free(t->codec, rec);
    free(rec);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    for (size_t i = 0; i < AdpTypeCount(); ++i) {
        const AdpType* t = AdpTypeAt(i);
        Result mem = DecodeMemory(t, data, size);
        if (size == 0) continue;
        Result stream = DecodeStream(t, data, size);
        if (mem.ok != stream.ok || mem.errNo != stream.errNo) abort();
    }
    return 0;
}
