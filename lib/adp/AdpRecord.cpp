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
        case ADP_K_CHOICE:
            adp->pMsgType = Member<uint16_t>(rec, f.countOffset);
            return f.type->codec(adp, Member<uint8_t>(rec, f.offset));
        case ADP_K_LIST: {
            uint32_t count = AdpGetCount(rec, f);
            uint32_t stored = count;
            int ok = adp_array_counted(adp, Member<void*>(rec, f.offset), count, 0xFFFFFFFFu, f.type->memSize,
                                       f.type->codec, capacity, &stored, f.type->minWireSize);
            if (stored != count) AdpSetCount(rec, f, stored);
            return ok;
        }
    }
    return 0;
}

// The error number of the field that codes the member at that offset (nested records included).
uint32_t ErrNoAt(const AdpType* type, uint32_t offset) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.offset == offset && f.kind != ADP_K_NESTED) return f.errNo;
        if (f.kind == ADP_K_NESTED && offset >= f.offset && offset < f.offset + f.type->memSize)
            return ErrNoAt(f.type, offset - f.offset);
    }
    return 0;
}

bool BodyHoldsStorage(const AdpType* unionType, uint32_t value, const void* body) {
    const AdpBody* row = AdpFindBody(unionType, value);
    return row != nullptr && row->record != nullptr && AdpHoldsStorage(row->record, body);
}

// A decode that changed the discriminant of a body: a body holding lists or texts keeps the
// discriminant it belongs to; a body holding none is emptied when the new discriminant has a body
// record, so that nothing the earlier body left (its numbers, its digits) is read as a pointer of
// the new one, by this decode, a later one or adp_free.
void SettleChoice(const AdpField& choice, void* rec, uint16_t held) {
    uint16_t* now = Member<uint16_t>(rec, choice.countOffset);
    if (*now == held) return;
    void* body = Member<uint8_t>(rec, choice.offset);
    if (BodyHoldsStorage(choice.type, held, body)) {
        *now = held;
        return;
    }
    const AdpBody* row = AdpFindBody(choice.type, *now);
    if (row != nullptr && row->record != nullptr) memset(body, 0, choice.type->memSize);
}

int Walk(ADP* adp, const AdpType* type, void* rec, const uint16_t* expected) {
    // Storage a list already holds has as many elements as its count said before the decode
    // overwrites the count; a body the record already holds is of the type its discriminant said.
    // A decode that fails leaves every count at the storage its list holds (a count read for a list
    // not reached goes back), so that adp_free and a later decode read no element past it.
    uint32_t capacity[kAdpMaxLists] = {};
    const bool decoding = adp->op == ADP_DECODE || adp->op == ADP_CHECK;
    const AdpField* choice = nullptr;
    uint16_t held = 0;
    uint32_t lists = 0;
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.kind == ADP_K_CHOICE) {
            choice = &f;
            held = *Member<uint16_t>(rec, f.countOffset);
            adp->pMsgType = Member<uint16_t>(rec, f.countOffset);
        }
        if (f.kind != ADP_K_LIST) continue;
        if (lists == kAdpMaxLists) return 0;
        capacity[lists++] = decoding ? AdpGetCount(rec, f) : 0;
    }

    lists = 0;
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        uint32_t cap = f.kind == ADP_K_LIST ? capacity[lists++] : 0;
        int ok = 1;
        if (&f == choice) {
            uint16_t* now = Member<uint16_t>(rec, f.countOffset);
            void* body = Member<uint8_t>(rec, f.offset);
            if (expected != nullptr && adp->op != ADP_FREE && *now != *expected) {
                if (adp->iErrNo == 0) adp->iErrNo = ErrNoAt(type, f.countOffset);
                ok = 0;
            } else if (decoding && *now != held && BodyHoldsStorage(f.type, held, body)) {
                ok = 0;
            } else {
                if (decoding) SettleChoice(f, rec, held);  // another body starts empty
                choice = nullptr;  // from here on the body is of the type the discriminant says
            }
        }
        if (ok) ok = CodeField(adp, f, rec, cap);
        if (!ok) {
            if (decoding) {
                if (choice != nullptr) SettleChoice(*choice, rec, held);
                // Lists after the failing field: their counts may have been read already.
                uint32_t list = lists;
                for (uint32_t k = i + 1; k < type->fieldCount; ++k) {
                    const AdpField& later = type->fields[k];
                    if (later.kind != ADP_K_LIST) continue;
                    void* elements;
                    memcpy(&elements, Member<uint8_t>(rec, later.offset), sizeof elements);
                    AdpSetCount(rec, later, elements != nullptr ? capacity[list] : 0);
                    ++list;
                }
            }
            if (adp->iErrNo == 0) adp->iErrNo = f.errNo;
            return 0;
        }
    }
    return 1;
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

int adp_record(ADP* adp, const AdpType* type, void* rec) { return Walk(adp, type, rec, nullptr); }

int adp_record_expect(ADP* adp, const AdpType* type, void* rec, uint16_t expected) {
    return Walk(adp, type, rec, &expected);
}

const AdpBody* AdpFindBody(const AdpType* type, uint32_t value) {
    for (uint32_t i = 0; i < type->bodyCount; ++i)
        if (type->bodies[i].value == value) return &type->bodies[i];
    return nullptr;
}

int adp_union(ADP* adp, const AdpType* type, void* body) {
    int ok = 0;
    if (adp->pMsgType != nullptr) {
        const AdpBody* row = AdpFindBody(type, *static_cast<const uint16_t*>(adp->pMsgType));
        if (row == nullptr) return 1;  // a value without a body
        if (row->record != nullptr)
            ok = adp_record(adp, row->record, body);
        else
            ok = adp->op == ADP_FREE;  // a pending body was never decoded: nothing to release
    }
    if (!ok && adp->iErrNo == 0) adp->iErrNo = type->number;
    return ok;
}

bool AdpHoldsStorage(const AdpType* type, const void* rec) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        const uint8_t* member = static_cast<const uint8_t*>(rec) + f.offset;
        switch (f.kind) {
            case ADP_K_STRING:
            case ADP_K_LSTRING:
            case ADP_K_LIST: {
                const void* p;
                memcpy(&p, member, sizeof p);
                if (p != nullptr) return true;
                break;
            }
            case ADP_K_NESTED:
                if (AdpHoldsStorage(f.type, member)) return true;
                break;
            case ADP_K_CHOICE: {
                uint16_t value;
                memcpy(&value, static_cast<const uint8_t*>(rec) + f.countOffset, sizeof value);
                if (BodyHoldsStorage(f.type, value, member)) return true;
                break;
            }
            default:
                break;
        }
    }
    return false;
}
