// Record types as field lists: one list per record yields its structure, its codec adp_<Type>, and
// its entry in the registry (names, field numbers, error numbers, minimum wire size).
//
// A field list (a .def file, included once per pass, element records before the records that
// contain them):
//
//   ADP_RECORD(VevParaInfo_t, 0x95)                 // type name, type number
//       ADP_UINT16(MessageType, 1)                  // member name, field number
//       ADP_BCD(ParaVer, 7, 2)                      // bcd 7: 14 digit characters in memory
//   ADP_END(VevParaInfo_t)
//
//   ADP_RECORD(VevMasterFile_t, 0x74)
//       ADP_BCD(ParaVer, 7, 1)
//       ADP_UINT32(EffectiveTime, 2)
//       ADP_UINT32(ParaInfo_len, 3)                 // the count is a field of its own ...
//       ADP_LIST(ParaInfo_val, ParaInfo_len, VevParaInfo_t, 4)   // ... named by its list
//       ADP_BLOCK(Md5, 16, 5)
//   ADP_END(VevMasterFile_t)
//
// Fields: ADP_UINT8, ADP_INT8 (one byte on the wire, signed in memory), ADP_UINT16, ADP_INT16,
// ADP_UINT32, ADP_INT32, ADP_UINT64 (name, number); ADP_BCD, ADP_BLOCK, ADP_STRING (str n),
// ADP_LSTRING (lstr n) (name, n, number); ADP_LIST (name, count member, element type, number), its
// count an unsigned 8-, 16- or 32-bit field coded anywhere before it; ADP_NESTED (name, record type,
// number), a record coded inline by its own field list; ADP_CHOICE (name, union type, discriminant,
// number), a union body chosen by a uint16 member coded before it (a member of a nested record
// is written as Header.Type). Field numbers are written as the tables give them, in or out of order.
//
// A record whose codec has another name than adp_<Type> is declared with
// ADP_RECORD_CODEC(Type, number, Name) in place of ADP_RECORD: its codec is adp_<Name>, its
// registry entry and everything else keep the type's name.
//
// A union body lists its members, one row per discriminant value; a pending row reserves a value
// whose record is not coded yet (coding it fails), and a value without a row has no body (nothing
// is coded, success). The members are those of the rows that are not pending, in a union named
// body_u:
//
//   ADP_UNION(DLPacketBody_t, 0x2AE3)               // union type, error number of a failed choice
//       ADP_BODY(0x0001, F0001, F0001_t)            // value, member, record type
//       ADP_BODY_PENDING(0x0004, F0004, F0004_t)
//   ADP_UNION_END(DLPacketBody_t)
//
// The union's codec adp_<Union> chooses by the uint16 that the context's pMsgType points at; the
// codec of a record with an ADP_CHOICE field points it at the discriminant before coding anything.
// A union is no entry of the registry; it is reached through the field that holds it.
//
// Passes: a header includes AdpDefDeclare.inc then AdpDefStruct.inc before the .def (structures,
// codec declarations); one source file includes AdpDefCodec.inc before it (field tables and codecs)
// and AdpDefRegistry.inc inside an array initializer (the registry). AdpDefEnd.inc clears the
// macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Adp.h"

enum AdpKind : uint8_t {
    ADP_K_UINT8,
    ADP_K_INT8,
    ADP_K_UINT16,
    ADP_K_INT16,
    ADP_K_UINT32,
    ADP_K_INT32,
    ADP_K_UINT64,
    ADP_K_BCD,
    ADP_K_BLOCK,
    ADP_K_STRING,
    ADP_K_LSTRING,
    ADP_K_LIST,
    ADP_K_NESTED,
    ADP_K_CHOICE,
};

struct AdpType;

struct AdpField {
    const char* name;
    AdpKind kind;
    uint16_t number;       // field number as the tables give it
    uint32_t errNo;        // type number's digits followed by the field number's
    uint32_t offset;       // of the member in the record
    uint32_t size;         // integers: wire bytes; bcd, blk, str: n; lstr: max
    uint32_t countOffset;  // lists: offset of the count member; choices: of the discriminant
    uint8_t countSize;     // lists: bytes of the count member (1, 2 or 4); choices: 2
    const AdpType* type;   // lists: the element; nested records: the record; choices: the union
};

// One row of a union body: a discriminant value and the record coded for it.
struct AdpBody {
    uint32_t value;
    const char* member;     // the member of body_u
    const AdpType* record;  // null while the row is pending
};

struct AdpType {
    const char* name;
    uint32_t number;  // type number
    uint32_t memSize;
    const AdpField* fields;
    uint32_t fieldCount;
    uint32_t minWireSize;  // every list and counted text empty, every choice without a body
    adp_codec codec;
    const AdpBody* bodies;  // unions only (no fields): the rows
    uint32_t bodyCount;
};

// Error number of a field: 0x7F and 17 give 0x7F17, 0x2B0 and 10 give 0x2B010.
constexpr uint32_t AdpErrNo(uint32_t typeNumber, uint32_t fieldNumber) {
    uint32_t digits = 0, shift = 0;
    do {
        digits |= (fieldNumber % 10) << shift;
        shift += 4;
        fieldNumber /= 10;
    } while (fieldNumber != 0);
    return (typeNumber << shift) | digits;
}

template <size_t N>
constexpr uint32_t AdpMinWireSize(const AdpField (&fields)[N]) {
    uint32_t total = 0;
    for (size_t i = 0; i < N; ++i) {
        switch (fields[i].kind) {
            case ADP_K_LIST:
            case ADP_K_CHOICE:
                break;
            case ADP_K_LSTRING:
                total += 4;
                break;
            case ADP_K_NESTED:
                total += fields[i].type->minWireSize;
                break;
            default:
                total += fields[i].size;
        }
    }
    return total;
}

// Lists one record may hold.
constexpr uint32_t kAdpMaxLists = 16;

template <size_t N>
constexpr bool AdpListsFew(const AdpField (&fields)[N]) {
    uint32_t lists = 0;
    for (size_t i = 0; i < N; ++i) lists += fields[i].kind == ADP_K_LIST ? 1 : 0;
    return lists <= kAdpMaxLists;
}

// Every list's count member is an unsigned integer field coded before the list.
template <size_t N>
constexpr bool AdpListsCounted(const AdpField (&fields)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (fields[i].kind != ADP_K_LIST) continue;
        bool found = false;
        for (size_t j = 0; j < i; ++j) {
            const AdpField& c = fields[j];
            if ((c.kind == ADP_K_UINT8 || c.kind == ADP_K_UINT16 || c.kind == ADP_K_UINT32) &&
                c.offset == fields[i].countOffset && c.size == fields[i].countSize)
                found = true;
        }
        if (!found) return false;
    }
    return true;
}

template <size_t N>
constexpr bool AdpTextsBounded(const AdpField (&fields)[N]) {
    for (size_t i = 0; i < N; ++i) {
        AdpKind k = fields[i].kind;
        if ((k == ADP_K_BCD || k == ADP_K_STRING || k == ADP_K_LSTRING) && fields[i].size > ADP_MAX_TEXT)
            return false;
    }
    return true;
}

// Whether the record codes a uint16 member at that offset (nested records included).
constexpr bool AdpCodesUint16At(const AdpField* fields, uint32_t count, uint32_t offset) {
    for (uint32_t i = 0; i < count; ++i) {
        const AdpField& f = fields[i];
        if (f.kind == ADP_K_UINT16 && f.offset == offset) return true;
        if (f.kind == ADP_K_NESTED && offset >= f.offset && offset < f.offset + f.type->memSize &&
            AdpCodesUint16At(f.type->fields, f.type->fieldCount, offset - f.offset))
            return true;
    }
    return false;
}

// At most one choice, its discriminant a uint16 field coded before it.
template <size_t N>
constexpr bool AdpChoiceDiscriminated(const AdpField (&fields)[N]) {
    uint32_t choices = 0;
    for (size_t i = 0; i < N; ++i) {
        if (fields[i].kind != ADP_K_CHOICE) continue;
        if (++choices > 1 || !AdpCodesUint16At(fields, uint32_t(i), fields[i].countOffset)) return false;
    }
    return true;
}

// Every row's value is a uint16 and no value has two rows.
template <size_t N>
constexpr bool AdpBodiesDistinct(const AdpBody (&bodies)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (bodies[i].value > 0xFFFF) return false;
        for (size_t j = 0; j < i; ++j)
            if (bodies[j].value == bodies[i].value) return false;
    }
    return true;
}

template <typename Discriminant>
constexpr uint8_t AdpDiscriminantSize() {
    static_assert(std::is_same<Discriminant, uint16_t>::value,
                  "a choice's discriminant is a uint16_t member");
    return uint8_t(sizeof(Discriminant));
}

template <typename Count>
constexpr uint8_t AdpCountSize() {
    static_assert(std::is_same<Count, uint8_t>::value || std::is_same<Count, uint16_t>::value ||
                      std::is_same<Count, uint32_t>::value,
                  "a list count is an unsigned 8-, 16- or 32-bit member");
    return uint8_t(sizeof(Count));
}

// Codes a record by its field list in the direction of the context; 1 or 0, the failing field's
// error number left in adp->iErrNo.
//
// Any record may be decoded into: fresh, decoded before, released, or left by a failed decode.
// A record with a choice that a decode finds holding lists or texts of another body than the one
// the bytes name keeps that body and its discriminant: the decode fails (at the choice, or at an
// earlier field that fails first) and leaves the discriminant at the body the storage belongs to,
// so that adp_free releases it as what it is. A body of another type that holds none is emptied
// before it is decoded (or, when the decode fails before it, as the new discriminant is left), so a
// record released with adp_free takes any packet as a zeroed one does. A decode that fails leaves
// every list count at the number of elements its storage holds (a count read for a list not reached
// goes back), so adp_free and a later decode are safe after any result.
int adp_record(ADP* adp, const AdpType* type, void* rec);
// The same, refusing a record whose choice has another discriminant than expected: the fields before
// the choice are coded, then the discriminant is compared (in every direction but ADP_FREE) and a
// different one fails with the discriminant's own error number before any body byte.
int adp_record_expect(ADP* adp, const AdpType* type, void* rec, uint16_t expected);
// Codes the body chosen by *adp->pMsgType (a uint16_t): a value without a row succeeds with no
// bytes; a pending row, or no pMsgType, fails with the union's error number.
int adp_union(ADP* adp, const AdpType* type, void* body);
// The union's row for that value, or null.
const AdpBody* AdpFindBody(const AdpType* type, uint32_t value);
// Whether the record holds a list or text (nested records and the chosen body included).
bool AdpHoldsStorage(const AdpType* type, const void* rec);

// Reads and writes a list's count member.
uint32_t AdpGetCount(const void* rec, const AdpField& list);
void AdpSetCount(void* rec, const AdpField& list, uint32_t count);
