// Decodes arbitrary bytes as a registered record type, from memory and from a stream, and checks
// what a decode promises: a failure names its field, the two transports agree, a stream decode
// stops after the record, a success encodes back to the bytes it read, and everything decoded can
// be released.
//
// Input: the type number as two big-endian bytes (0x0081 for Vev3105File_t, 0x02AE for DLPacket_t),
// then the record's bytes. Every type of that number is tried; a number no type has decodes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AdpRecords.h"

namespace {

// Whether the decoded record holds a text: texts are encoded up to their terminator, so only
// records without texts come back byte for byte.
bool HasTexts(const AdpType* type, const void* rec) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        const uint8_t* member = static_cast<const uint8_t*>(rec) + f.offset;
        switch (f.kind) {
            case ADP_K_STRING:
            case ADP_K_LSTRING:
                return true;
            case ADP_K_NESTED:
                if (HasTexts(f.type, member)) return true;
                break;
            case ADP_K_CHOICE: {
                uint16_t value;
                memcpy(&value, static_cast<const uint8_t*>(rec) + f.countOffset, sizeof value);
                const AdpBody* row = AdpFindBody(f.type, value);
                if (row != nullptr && row->record != nullptr && HasTexts(row->record, member)) return true;
                break;
            }
            case ADP_K_LIST: {
                const uint8_t* elements;
                memcpy(&elements, member, sizeof elements);
                for (uint32_t k = 0; elements != nullptr && k < AdpGetCount(rec, f); ++k)
                    if (HasTexts(f.type, elements + size_t(k) * f.type->memSize)) return true;
                break;
            }
            default:
                break;
        }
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
        if (r.length > size) abort();
        uint32_t n = adp_sizeof(t->codec, rec);
        std::vector<uint8_t> again(n + 1);
        ADP enc;
        adpmem_create(&enc, again.data(), n, ADP_ENCODE);
        if (!t->codec(&enc, rec) || enc.iBufCurLen != n) abort();
        if (!HasTexts(t, rec) && (n != r.length || memcmp(again.data(), data, n) != 0)) abort();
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
    // Nothing after the record is read.
    if (r.ok && ftell(f) != long(r.length)) abort();
    fclose(f);
    adp_free(t->codec, rec);
    free(rec);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20) + 2) return 0;
    const uint32_t number = uint32_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    for (size_t i = 0; i < AdpTypeCount(); ++i) {
        const AdpType* t = AdpTypeAt(i);
        if (t->number != number) continue;
        Result mem = DecodeMemory(t, data, size);
        if (size == 0) continue;
        Result stream = DecodeStream(t, data, size);
        if (mem.ok != stream.ok || mem.errNo != stream.errNo) abort();
    }
    return 0;
}
