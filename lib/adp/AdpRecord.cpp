#include "AdpRecord.h"

#include <cstring>

namespace {

template <typename T>
T* Member(void* rec, uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(rec) + offset);
}

int CodeField(ADP* adp, const AdpField& f, void* rec, uint32_t capacity) {
    switch (f.kind) {
        case ADP_K_UINT8:
        case ADP_K_INT8:
            return adp_uint8_t(adp, Member<uint8_t>(rec, f.offset), 1);
        case ADP_K_UINT16:
            return adp_uint16_t(adp, Member<uint16_t>(rec, f.offset), 2, BO_MOTO);
        case ADP_K_INT16:
            return adp_int16_t(adp, Member<int16_t>(rec, f.offset), 2, BO_MOTO);
        case ADP_K_UINT32:
            return adp_uint32_t(adp, Member<uint32_t>(rec, f.offset), 4, BO_MOTO);
        case ADP_K_INT32:
            return adp_int32_t(adp, Member<int32_t>(rec, f.offset), 4, BO_MOTO);
        case ADP_K_UINT64:
            return adp_uint64_t(adp, Member<uint64_t>(rec, f.offset), 8, BO_MOTO);
        case ADP_K_BCD:
            return adp_bcd_t(adp, Member<bcd_t>(rec, f.offset), f.size);
        case ADP_K_BLOCK:
            return adp_block_t(adp, Member<block_t>(rec, f.offset), f.size);
        case ADP_K_STRING:
            return adp_string_t(adp, Member<string_t*>(rec, f.offset), f.size, 0, nullptr, nullptr);
        case ADP_K_LSTRING:
            return adp_string_t(adp, Member<string_t*>(rec, f.offset), f.size, 1, nullptr, nullptr);
        case ADP_K_NESTED:
            return adp_record(adp, f.type, Member<uint8_t>(rec, f.offset));
        case ADP_K_LIST: {
            uint32_t count = AdpGetCount(rec, f);
            uint32_t stored = count;
            int ok = adp_array_counted(adp, Member<void*>(rec, f.offset), count, 0xFFFFFFFFu, f.type->memSize,
                                       f.type->codec, capacity, &stored);
            if (stored != count) AdpSetCount(rec, f, stored);
            return ok;
        }
    }
    return 0;
}

}  // namespace

uint32_t AdpGetCount(const void* rec, const AdpField& list) {
    const uint8_t* p = static_cast<const uint8_t*>(rec) + list.countOffset;
    switch (list.countSize) {
        case 1:
            return *p;
        case 2:
            return *reinterpret_cast<const uint16_t*>(p);
        default:
            return *reinterpret_cast<const uint32_t*>(p);
    }
}

void AdpSetCount(void* rec, const AdpField& list, uint32_t count) {
    uint8_t* p = static_cast<uint8_t*>(rec) + list.countOffset;
    switch (list.countSize) {
        case 1:
            *p = uint8_t(count);
            break;
        case 2:
            *reinterpret_cast<uint16_t*>(p) = uint16_t(count);
            break;
        default:
            *reinterpret_cast<uint32_t*>(p) = count;
    }
}

int adp_record(ADP* adp, const AdpType* type, void* rec) {
    // Storage a list already holds has as many elements as its count said before the decode
    // overwrites the count.
    uint32_t capacity[kAdpMaxLists] = {};
    const bool decoding = adp->op == ADP_DECODE || adp->op == ADP_CHECK;
    uint32_t lists = 0;
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.kind != ADP_K_LIST) continue;
        if (lists == kAdpMaxLists) return 0;
        capacity[lists++] = decoding ? AdpGetCount(rec, f) : 0;
    }

    lists = 0;
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        uint32_t cap = f.kind == ADP_K_LIST ? capacity[lists++] : 0;
        if (!CodeField(adp, f, rec, cap)) {
            if (adp->iErrNo == 0) adp->iErrNo = f.errNo;
            return 0;
        }
    }
    return 1;
}
