/*
 * Implements the test helpers declared in the header by walking a type's AdpField list, so one
 * code path serves every record type. Fill and SameRecord recurse the same way through nested
 * records, choice bodies and list elements: a choice is keyed on the 16-bit value at its
 * countOffset, and a list on AdpGetCount and AdpSetCount. Texts and list arrays are taken from
 * calloc, and CTestRecord pairs a calloc'd zeroed record with adp_free and free. Decodes run
 * either over a malloc'd copy of exactly the input's size or over a tmpfile stream. The test-only
 * types are emitted by including TestRecords.def once between the codec macro files and once more
 * between the registry macro files below.
 */
#include "AdpTestRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "AdpRecords.h"

#include "AdpDefCodec.inc"
#include "TestRecords.def"
#include "AdpDefEnd.inc"

namespace {

// The registry macros expand each type of TestRecords.def into one entry, in the order the file
// lists them; TestTypes and AllTypes copy from here.
const AdpType* const kTestTypes[] = {
#include "AdpDefRegistry.inc"
#include "TestRecords.def"
#include "AdpDefEnd.inc"
};

// Addresses a member by the byte offset stored in its AdpField (offset or countOffset); the const
// overload serves SameRecord.
template <typename T>
T* At(void* rec, uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(rec) + offset);
}
template <typename T>
const T* At(const void* rec, uint32_t offset) {
    return reinterpret_cast<const T*>(static_cast<const uint8_t*>(rec) + offset);
}

// Bytes the member occupies in memory, for filling and memcmp. BCD is stored as one char per
// digit, two per wire byte, so a BCD field of size 3 spans 6 chars. Texts, lists, nested records
// and choices give 0, so the generic branches of Fill and SameRecord touch nothing for any other
// kind.
uint32_t MemberSize(const AdpField& f) {
    switch (f.kind) {
        case ADP_K_BCD:
            return 2 * f.size;
        case ADP_K_BLOCK:
            return f.size;
        case ADP_K_UINT8:
        case ADP_K_INT8:
        case ADP_K_UINT16:
        case ADP_K_INT16:
        case ADP_K_UINT32:
        case ADP_K_INT32:
        case ADP_K_UINT64:
            return f.size;
        default:
            return 0;
    }
}

void Fill(const AdpType* type, void* rec, std::mt19937& rng) {
    // Counts first: a list's count member is written by the list, whatever the random bytes said.
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        switch (f.kind) {
            case ADP_K_BCD: {
                char* d = At<char>(rec, f.offset);
                // A digit value of 0 to 15 is added to '0', so values 10 to 15 land on the six
                // characters after '9'.
                for (uint32_t k = 0; k < 2 * f.size; ++k) d[k] = char('0' + rng() % 16);
                break;
            }
            case ADP_K_STRING:
            case ADP_K_LSTRING: {
                // A fixed text may be filled up to its full size, while a counted text is capped
                // at 40: a field of size 100 gets 0 to 40 bytes. Since len never exceeds f.size,
                // the zeroed buffer of f.size + 1 bytes always ends in a terminator, and bytes
                // drawn from 1 to 255 are never zero, so strlen equals len. The old pointer is
                // overwritten without release, so the record must hold no text yet.
                uint32_t bound = f.kind == ADP_K_STRING ? f.size : (f.size < 40 ? f.size : 40);
                uint32_t len = rng() % (bound + 1);
                char* s = static_cast<char*>(calloc(1, size_t(f.size) + 1));
                for (uint32_t k = 0; k < len; ++k) s[k] = char(1 + rng() % 255);
                *At<char*>(rec, f.offset) = s;
                break;
            }
            case ADP_K_NESTED:
                Fill(f.type, At<uint8_t>(rec, f.offset), rng);
                break;
            case ADP_K_CHOICE: {
                // One of the coded bodies, or a value without a body.
                std::vector<const AdpBody*> coded;
                for (uint32_t k = 0; k < f.type->bodyCount; ++k)
                    if (f.type->bodies[k].record != nullptr) coded.push_back(&f.type->bodies[k]);
                // Pick ranges over coded.size() + 1 values; the extra one selects the branch
                // without a body. With three coded rows, pick 3 takes the else branch.
                uint32_t pick = rng() % uint32_t(coded.size() + 1);
                uint16_t value = 0;
                if (pick < coded.size()) {
                    value = uint16_t(coded[pick]->value);
                    // The body is filled at the choice member's own offset, and only the picked
                    // body's type is written there.
                    Fill(coded[pick]->record, At<uint8_t>(rec, f.offset), rng);
                } else {
                    while (AdpFindBody(f.type, value) != nullptr) ++value;
                }
                *At<uint16_t>(rec, f.countOffset) = value;
                break;
            }
            case ADP_K_LIST:
                break;
            default: {
                uint8_t* p = At<uint8_t>(rec, f.offset);
                for (uint32_t k = 0; k < MemberSize(f); ++k) p[k] = uint8_t(rng());
            }
        }
    }
    // Lists run in a second pass so that AdpSetCount overwrites any random bytes the first pass
    // left in a list's count member.
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.kind != ADP_K_LIST) continue;
        uint32_t count = rng() % 4;
        // A count of 0 leaves the member null. The elements are zeroed first so that each
        // element's Fill starts from cleared storage, as the text rule above requires.
        uint8_t* elements = count ? static_cast<uint8_t*>(calloc(count, f.type->memSize)) : nullptr;
        for (uint32_t k = 0; k < count; ++k) Fill(f.type, elements + size_t(k) * f.type->memSize, rng);
        *At<uint8_t*>(rec, f.offset) = elements;
        AdpSetCount(rec, f, count);
    }
}

// Appends depth-first in declaration order: each field's errNo, then everything reachable through
// its type (nested record, list element or choice), then every choice body that has a record.
// Duplicates are kept.
void Collect(const AdpType* type, std::vector<uint32_t>* out) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        out->push_back(f.errNo);
        if (f.type != nullptr) Collect(f.type, out);
    }
    for (uint32_t k = 0; k < type->bodyCount; ++k)
        if (type->bodies[k].record != nullptr) Collect(type->bodies[k].record, out);
}

// Walks a fixed layout; returns true when the field holding byte `at` was found.
bool Locate(const AdpType* type, uint32_t* at, uint32_t* errNo) {
    // *at is both input and output: each skipped field subtracts its wire size, and a nested
    // record carries the reduced offset into its own fields. For sizes 4, then a nested record of
    // 1 and 1, an at of 5 becomes 1 after the first field and 0 after the nested record's first
    // field, so the nested record's second field is found. The result is meaningful only where
    // FixedLayout holds.
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.kind == ADP_K_NESTED) {
            if (Locate(f.type, at, errNo)) return true;
            continue;
        }
        if (*at < f.size) {
            *errNo = f.errNo;
            return true;
        }
        *at -= f.size;
    }
    return false;
}

}  // namespace

std::vector<const AdpType*> TestTypes() { return {std::begin(kTestTypes), std::end(kTestTypes)}; }

// Registered types come first, then the test-only ones, so indexes below AdpTypeCount() match
// AdpTypeAt.
std::vector<const AdpType*> AllTypes() {
    std::vector<const AdpType*> all;
    for (size_t i = 0; i < AdpTypeCount(); ++i) all.push_back(AdpTypeAt(i));
    for (const AdpType* t : kTestTypes) all.push_back(t);
    return all;
}

CTestRecord::CTestRecord(const AdpType* type) : m_type(type), m_rec(calloc(1, type->memSize)) {}

// adp_free releases what the record owns, such as its texts and list arrays; free then releases
// the record block itself.
CTestRecord::~CTestRecord() {
    adp_free(m_type->codec, m_rec);
    free(m_rec);
}

// An mt19937 with the same seed yields the same sequence, so equal seeds fill equal records.
void FillRecord(const AdpType* type, void* rec, uint32_t seed) {
    std::mt19937 rng(seed);
    Fill(type, rec, rng);
}

// Stops at the first difference. *where is built from the inside outward, each level prefixing its
// own name, which gives paths such as outer.inner[2].leaf; for a choice the body's member name is
// inserted after the field name.
bool SameRecord(const AdpType* type, const void* a, const void* b, std::string* where) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        bool same = true;
        switch (f.kind) {
            case ADP_K_STRING:
            case ADP_K_LSTRING: {
                const char* x = *At<const char*>(a, f.offset);
                const char* y = *At<const char*>(b, f.offset);
                same = strcmp(x ? x : "", y ? y : "") == 0;
                break;
            }
            case ADP_K_NESTED:
                if (!SameRecord(f.type, At<uint8_t>(a, f.offset), At<uint8_t>(b, f.offset), where)) {
                    *where = std::string(f.name) + "." + *where;
                    return false;
                }
                break;
            case ADP_K_CHOICE: {
                uint16_t value = *At<uint16_t>(a, f.countOffset);
                const AdpBody* row = AdpFindBody(f.type, value);
                // Bodies are compared only when both values are equal and that value's row has a
                // record; a value without a body compares equal on the value alone.
                if (value != *At<uint16_t>(b, f.countOffset)) {
                    same = false;
                } else if (row != nullptr && row->record != nullptr &&
                           !SameRecord(row->record, At<uint8_t>(a, f.offset), At<uint8_t>(b, f.offset),
                                       where)) {
                    *where = std::string(f.name) + "." + row->member + "." + *where;
                    return false;
                }
                break;
            }
            case ADP_K_LIST: {
                uint32_t n = AdpGetCount(a, f);
                if (n != AdpGetCount(b, f)) {
                    same = false;
                    break;
                }
                const uint8_t* x = *At<const uint8_t*>(a, f.offset);
                const uint8_t* y = *At<const uint8_t*>(b, f.offset);
                // Equal non-zero counts with a null array on either side count as a difference,
                // never as a dereference.
                if (n > 0 && (x == nullptr || y == nullptr)) {
                    same = false;
                    break;
                }
                for (uint32_t k = 0; k < n; ++k) {
                    size_t off = size_t(k) * f.type->memSize;
                    if (!SameRecord(f.type, x + off, y + off, where)) {
                        *where = std::string(f.name) + "[" + std::to_string(k) + "]." + *where;
                        return false;
                    }
                }
                break;
            }
            default:
                same = memcmp(At<uint8_t>(a, f.offset), At<uint8_t>(b, f.offset), MemberSize(f)) == 0;
        }
        if (!same) {
            *where = f.name;
            return false;
        }
    }
    return true;
}

// Existing elements are released one by one and then their array is freed, before the count is
// reset. If counts names a list more than once, the last entry wins. Element k is always filled
// with seed 100 + k, so the same counts give the same contents on every call.
void SetLists(const AdpType* type, void* rec, const std::vector<std::pair<std::string, uint32_t>>& counts) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        if (f.kind != ADP_K_LIST) continue;
        uint8_t** member = At<uint8_t*>(rec, f.offset);
        for (uint32_t k = 0; *member != nullptr && k < AdpGetCount(rec, f); ++k)
            adp_free(f.type->codec, *member + size_t(k) * f.type->memSize);
        free(*member);
        *member = nullptr;
        uint32_t n = 0;
        for (const auto& c : counts)
            if (c.first == f.name) n = c.second;
        if (n > 0) *member = static_cast<uint8_t*>(calloc(n, f.type->memSize));
        for (uint32_t k = 0; k < n; ++k) FillRecord(f.type, *member + size_t(k) * f.type->memSize, 100 + k);
        AdpSetCount(rec, f, n);
    }
}

// The buffer is sized by adp_sizeof beforehand, and an encode that fails or writes a different
// length gives an empty vector.
std::vector<uint8_t> EncodeRecord(const AdpType* type, void* rec) {
    uint32_t n = adp_sizeof(type->codec, rec);
    std::vector<uint8_t> bytes(n);
    ADP adp;
    adpmem_create(&adp, bytes.data(), n, ADP_ENCODE);
    if (!type->codec(&adp, rec) || adp.iBufCurLen != n) bytes.clear();
    return bytes;
}

int DecodeRecord(const AdpType* type, void* rec, const std::vector<uint8_t>& bytes, ADP* adp) {
    // A copy of exactly the input's size, so that a read past its end is caught.
    uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    adpmem_create(adp, copy, uint32_t(bytes.size()), ADP_DECODE);
    int ok = type->codec(adp, rec);
    free(copy);
    return ok;
}

int DecodeFromFile(const std::vector<uint8_t>& bytes, const std::function<int(FILE*)>& decode, long* endPos) {
    FILE* f = tmpfile();
    if (f == nullptr) return -1;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    // The stream is rewound after writing so that decode starts at byte 0; the position is taken
    // before fclose.
    rewind(f);
    int ok = decode(f);
    if (endPos) *endPos = ftell(f);
    fclose(f);
    return ok;
}

int DecodeRecordFromFile(const AdpType* type, void* rec, const std::vector<uint8_t>& bytes, ADP* adp,
                         long* endPos) {
    // The codec receives the context that adpstdio_create returns for the stream, kept in the
    // caller's adp so that its error number and length can be checked afterwards.
    return DecodeFromFile(
        bytes, [&](FILE* f) { return type->codec(adpstdio_create(adp, f, ADP_DECODE), rec); }, endPos);
}

void ExpectStreamCases(const std::vector<CStreamCase>& cases) {
    for (const CStreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTestRecord rec(c.type);
        ADP adp;
        long end = -1;
        int ok = DecodeRecordFromFile(c.type, rec.Get(), c.bytes, &adp, &end);
        // A case expects success exactly when its errNo is 0.
        EXPECT_EQ(ok, c.errNo == 0 ? 1 : 0);
        EXPECT_EQ(adp.iErrNo, c.errNo) << std::hex << adp.iErrNo;
        EXPECT_EQ(end, c.end);
        if (ok) {
            EXPECT_EQ(adp.iBufCurLen, c.bytes.size());
            EXPECT_EQ(EncodeRecord(c.type, rec.Get()), c.bytes);
        }
        // The check runs whether or not the decode succeeded, so it can inspect a partly decoded
        // record.
        if (c.check) c.check(rec.Get());
        // Released by the record's destructor; the leak checker of the sanitizer build watches.
    }
}

void ExpectWireSizes(const std::vector<CSizeCase>& cases) {
    for (const CSizeCase& c : cases) {
        SCOPED_TRACE(c.type);
        const AdpType* t = AdpFindType(c.type);
        // ASSERT_NE returns from this function on an unknown type name, so the remaining cases are
        // skipped.
        ASSERT_NE(t, nullptr);
        CTestRecord rec(t);
        // Fixed seed 5; SetLists then replaces every list, so the size depends only on the counts
        // the case names.
        FillRecord(t, rec.Get(), 5);
        SetLists(t, rec.Get(), c.lists);
        EXPECT_EQ(adp_sizeof(t->codec, rec.Get()), c.size);
        EXPECT_EQ(EncodeRecord(t, rec.Get()).size(), c.size);
    }
}

std::vector<uint32_t> ErrorNumbers(const AdpType* type) {
    std::vector<uint32_t> out;
    Collect(type, &out);
    return out;
}

bool FixedLayout(const AdpType* type) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        // Lists, counted texts and choices make the wire size depend on content. A plain STRING
        // counts as fixed, and among other kinds only nested records are searched.
        if (f.kind == ADP_K_LIST || f.kind == ADP_K_LSTRING || f.kind == ADP_K_CHOICE) return false;
        if (f.kind == ADP_K_NESTED && !FixedLayout(f.type)) return false;
    }
    return true;
}

uint32_t FieldAt(const AdpType* type, uint32_t at) {
    uint32_t errNo = 0;
    // 0 when at lies past the last field.
    return Locate(type, &at, &errNo) ? errNo : 0;
}

CBeWriter& CBeWriter::U8(uint32_t v) {
    m_data.push_back(uint8_t(v));
    return *this;
}
// The high byte comes first: U16(0x0102) appends 01 02, U32(0xA55A) appends 00 00 A5 5A. U8 keeps
// only the low 8 bits.
CBeWriter& CBeWriter::U16(uint32_t v) { return U8(v >> 8).U8(v); }
CBeWriter& CBeWriter::U32(uint32_t v) { return U16(v >> 16).U16(v); }
CBeWriter& CBeWriter::Bytes(std::initializer_list<int> bytes) {
    for (int b : bytes) U8(uint32_t(b));
    return *this;
}
CBeWriter& CBeWriter::Text(const std::string& s) {
    m_data.insert(m_data.end(), s.begin(), s.end());
    return *this;
}
CBeWriter& CBeWriter::Fixed(const std::string& s, size_t n) {
    // The text is cut to n bytes and padded with zeros to n: Fixed("AG05", 8) gives the four text
    // bytes and then four zeros.
    return Text(s.substr(0, n)).Zeros(n - s.substr(0, n).size());
}
CBeWriter& CBeWriter::Zeros(size_t n) {
    m_data.insert(m_data.end(), n, 0);
    return *this;
}
CBeWriter& CBeWriter::Append(const std::vector<uint8_t>& bytes) {
    m_data.insert(m_data.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> DataPackHeader(uint16_t messageType, uint8_t zipType, uint8_t encType, uint32_t crc) {
    // The header is 45 bytes long, and the message type falls at bytes 12 and 13, after the 4-byte
    // tag and the two 4-byte IDs.
    return CBeWriter()
        .U32(0xA55A)
        .Bytes({1, 2, 3, 4})
        .Bytes({5, 6, 7, 8})
        .U16(messageType)
        .U32(0x10203)
        .Bytes({9, 10, 11, 12})
        .Bytes({0x20, 0x24, 0x06, 0x30, 0x23, 0x59, 0x58})
        .U8(0x11)
        .U32(144)
        .U8(1)
        .U8(zipType)
        .U32(144)
        .U8(encType)
        .U32(crc)
        .Data();
}

std::vector<uint8_t> GateRunParameters() {
    return CBeWriter()
        .Bytes({0x20, 0x24, 0x01, 0x31, 0x12, 0x00, 0x00})
        .U32(0x65B9E0C0)
        .U8(3)
        .U8(10)
        .U8(120)
        .U16(0x0102)
        .U16(0x0304)
        .U16(0x0506)
        .U16(0xA0B0)
        .Data();
}

std::vector<uint8_t> TestMd5() {
    return {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
}

std::vector<uint8_t> StationWithOneDevice(uint8_t display) {
    return CBeWriter()
        .Bytes({0x00, 0x00, 0x01, 0x23})
        .Fixed("map0123.bmp", 64)
        .Bytes({172, 16, 0, 1})
        .Bytes({172, 16, 0, 2})
        .U16(9000)
        .U8(7)
        .Fixed("Group A", 16)
        .Fixed("Group A East Hall", 50)
        .U32(1)
        .Bytes({0x01, 0x23, 0x04, 0x05})
        .Fixed("AG05", 8)
        .U8(3)
        .Bytes({172, 16, 1, 5})
        .Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x00, 0x00})
        .U16(10010)
        .U8(2)
        .U32(640)
        .U32(480)
        .U8(display)
        .U8(0)
        .U32(0x00053000)
        .U16(15)
        .U32(0x00233000)
        .U16(30)
        .Data();
}

std::vector<uint8_t> DataPackPacket(uint16_t messageType, const std::vector<uint8_t>& body,
                                    uint32_t trailer) {
    // The header uses the default zip type, encryption type and CRC.
    return CBeWriter().Append(DataPackHeader(messageType)).Append(body).U32(trailer).Data();
}

std::vector<uint8_t> GoldenLinePacket() {
    return CBeWriter()
        .Append(DataPackHeader(0x0001))
        .Bytes({0x20, 0x24, 0x07, 0x01, 0x00, 0x00, 0x00})
        .U16(1)
        .Bytes({2, 3, 1})
        .Fixed("\xD2\xBB\xBA\xC5\xCF\xDF", 40)
        .Fixed("Line 1", 40)
        .Fixed("L1", 40)
        .Bytes({0x05, 0x30, 0x00, 0x23, 0x00, 0x00, 0x05, 0x45, 0x00, 0x23, 0x15, 0x00})
        .U32(0x01020304)
        .Data();
}

// Returns the first row without a record, in table order.
const AdpBody* PendingDataPackBody() {
    for (uint32_t i = 0; i < kAdpType_DLPacketBody_t.bodyCount; ++i)
        if (kAdpType_DLPacketBody_t.bodies[i].record == nullptr) return &kAdpType_DLPacketBody_t.bodies[i];
    return nullptr;
}

std::vector<const AdpBody*> CodedDataPackBodies() {
    std::vector<const AdpBody*> rows;
    for (uint32_t i = 0; i < kAdpType_DLPacketBody_t.bodyCount; ++i)
        if (kAdpType_DLPacketBody_t.bodies[i].record != nullptr)
            rows.push_back(&kAdpType_DLPacketBody_t.bodies[i]);
    return rows;
}

void FillDataPackPacket(DLPacket_t* packet, const AdpBody& row, uint32_t seed) {
    FillRecord(&kAdpType_DLPacketHeader_t, &packet->PacketHeader, seed);
    // The header is filled first and MessageType is then overwritten, so the header names the row
    // whose record type fills PacketBody. The header and the body draw from the same seed.
    packet->PacketHeader.MessageType = uint16_t(row.value);
    FillRecord(row.record, &packet->PacketBody, seed);
    // CRC is 0xC0DE0000 plus the seed: seed 7 gives 0xC0DE0007.
    packet->CRC = 0xC0DE0000u + seed;
}
