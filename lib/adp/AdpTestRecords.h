// Test support: the test-only record types of TestRecords.def, and generic helpers that fill,
// compare, encode and decode any record by its field list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AdpRecord.h"

#include "AdpDefDeclare.inc"
#include "TestRecords.def"
#include "AdpDefStruct.inc"
#include "TestRecords.def"
#include "AdpDefEnd.inc"

// The test-only record types.
std::vector<const AdpType*> TestTypes();
// The registered record types followed by the test-only ones.
std::vector<const AdpType*> AllTypes();

// A zeroed record of the type, released (adp_free) and deleted by its destructor.
class CTestRecord {
public:
    explicit CTestRecord(const AdpType* type);
    ~CTestRecord();
    CTestRecord(const CTestRecord&) = delete;
    CTestRecord& operator=(const CTestRecord&) = delete;
    void* Get() const { return m_rec; }
    const AdpType* Type() const { return m_type; }

private:
    const AdpType* m_type;
    void* m_rec;
};

// Fills every field with values drawn from seed: lists get 0 to 3 elements, texts 0 up to their
// bound (counted texts at most 40 bytes), BCD digits any of '0' to '?'. Storage comes from the
// allocator the codec releases with.
void FillRecord(const AdpType* type, void* rec, uint32_t seed);
// Field-by-field equality; a null text equals an empty one. On a difference, *where names it.
bool SameRecord(const AdpType* type, const void* a, const void* b, std::string* where);

std::vector<uint8_t> EncodeRecord(const AdpType* type, void* rec);
// Decodes bytes from memory; returns the codec's result, the context left in *adp.
int DecodeRecord(const AdpType* type, void* rec, const std::vector<uint8_t>& bytes, ADP* adp);
// The same through a stdio stream over a temporary file.
int DecodeRecordFromFile(const AdpType* type, void* rec, const std::vector<uint8_t>& bytes, ADP* adp);

// Every error number a decode of the type can report (its fields and those of its elements).
std::vector<uint32_t> ErrorNumbers(const AdpType* type);
// Whether every field of the type (nested records included) has a fixed wire size.
bool FixedLayout(const AdpType* type);
// For a fixed layout: the error number of the innermost field that holds wire byte at.
uint32_t FieldAt(const AdpType* type, uint32_t at);

// A big-endian byte writer independent of the codec, for golden byte vectors.
class CBeWriter {
public:
    CBeWriter& U8(uint32_t v);
    CBeWriter& U16(uint32_t v);
    CBeWriter& U32(uint32_t v);
    CBeWriter& Bytes(std::initializer_list<int> bytes);
    CBeWriter& Text(const std::string& s);
    CBeWriter& Zeros(size_t n);
    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};
