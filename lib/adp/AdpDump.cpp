/*
 * Prints a decoded record as one "name = value" line per scalar field, walking the field table of
 * its AdpType. DumpFields recurses into nested records, into the body that a union discriminant
 * selects, and into each element of a list, extending the dotted name prefix at every step.
 * Scalars are formatted by kind, and texts go through PutText, which shows GBK as UTF-8 and
 * escapes everything else through PutEscaped. AdpDumpFile decodes a file into a zeroed record with
 * the type's codec, dumps whatever was read even when the decode fails, then releases the storage
 * the decode allocated.
 */
#include "AdpDump.h"

#include <iconv.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Copies sizeof(T) bytes from rec + offset instead of dereferencing a cast pointer, so a field at
// any offset reads correctly whatever its alignment; pointer fields such as list elements and
// texts are read the same way.
template <typename T>
T Read(const void* rec, uint32_t offset) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(rec) + offset, sizeof v);
    return v;
}

// A backslash or double quote gets a leading backslash, printable ASCII 0x20..0x7E passes through,
// and every other byte becomes \xNN in upper-case hex, so the byte 0x01 prints as \x01.
void PutEscaped(FILE* out, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\')
            fprintf(out, "\\%c", c);
        else if (c >= 0x20 && c < 0x7F)
            fputc(c, out);
        else
            fprintf(out, "\\x%02X", c);
    }
}

// The text in UTF-8 when it is valid GBK, else empty.
std::string FromGbk(const char* text, size_t n) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    // A GBK character takes one or two bytes and becomes at most three in UTF-8, so twice the
    // input plus a margin is always enough: the 4 GBK bytes of a two-character text become 6 UTF-8
    // bytes in a 12-byte buffer.
    std::string out(n * 2 + 4, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = n;
    char* o = &out[0];
    size_t outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // Invalid or truncated GBK makes iconv fail, and the empty result tells PutText to escape the
    // raw bytes instead.
    if (r == size_t(-1)) return std::string();
    // outLeft is the unused tail of the buffer, so trimming by it keeps only the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}

void PutText(FILE* out, const char* text) {
    if (text == nullptr) {
        fputs("(null)", out);
        return;
    }
    size_t n = strlen(text);
    bool ascii = true;
    // Only a text containing a byte at or above 0x80 is tried as GBK; pure ASCII skips the
    // conversion.
    for (size_t i = 0; i < n; ++i) ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
    fputc('"', out);
    if (ascii) {
        PutEscaped(out, text, n);
    } else {
        std::string utf8 = FromGbk(text, n);
        if (utf8.empty()) {
            // A text that is not valid GBK, such as "\xFFz", prints its original bytes escaped, as
            // \xFFz.
            PutEscaped(out, text, n);
        } else {
            // Multi-byte characters stay as they are; control bytes are still escaped.
            for (char ch : utf8) {
                unsigned char c = static_cast<unsigned char>(ch);
                if (c >= 0x80)
                    fputc(c, out);
                else
                    PutEscaped(out, &ch, 1);
            }
        }
    }
    fputc('"', out);
}

// Every field prints under prefix plus its own name. Nested parts add "." and list elements add
// "[k].", which yields names such as "Item_val[0].Leaf_val[0].Code".
void DumpFields(FILE* out, const AdpType* type, const void* rec, const std::string& prefix) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        const std::string name = prefix + f.name;
        if (f.kind == ADP_K_NESTED) {
            DumpFields(out, f.type, static_cast<const uint8_t*>(rec) + f.offset, name + ".");
            continue;
        }
        if (f.kind == ADP_K_CHOICE) {
            // The discriminant is a uint16 at countOffset, and the selected body sits at offset.
            // It is dumped under its member name only when its row has a record type; otherwise a
            // single notice line is printed.
            const uint16_t value = Read<uint16_t>(rec, f.countOffset);
            const AdpBody* row = AdpFindBody(f.type, value);
            if (row == nullptr)
                fprintf(out, "%s = (no body for type %04X)\n", name.c_str(), unsigned(value));
            else if (row->record == nullptr)
                fprintf(out, "%s = (%s not decoded)\n", name.c_str(), row->member);
            else
                DumpFields(out, row->record, static_cast<const uint8_t*>(rec) + f.offset,
                           name + "." + row->member + ".");
            continue;
        }
        if (f.kind == ADP_K_LIST) {
            // A list field holds a pointer to elements spaced memSize bytes apart. A null pointer
            // prints nothing, whatever the count says. The count itself prints as its own _len
            // field.
            const uint8_t* elements = Read<const uint8_t*>(rec, f.offset);
            uint32_t count = AdpGetCount(rec, f);
            if (elements == nullptr) continue;
            for (uint32_t k = 0; k < count; ++k)
                DumpFields(out, f.type, elements + size_t(k) * f.type->memSize,
                           name + "[" + std::to_string(k) + "].");
            continue;
        }
        fprintf(out, "%s = ", name.c_str());
        switch (f.kind) {
            case ADP_K_UINT8:
                fprintf(out, "%u", unsigned(Read<uint8_t>(rec, f.offset)));
                break;
            case ADP_K_INT8:
                fprintf(out, "%d", int(Read<int8_t>(rec, f.offset)));
                break;
            case ADP_K_UINT16:
                fprintf(out, "%u", unsigned(Read<uint16_t>(rec, f.offset)));
                break;
            case ADP_K_INT16:
                fprintf(out, "%d", int(Read<int16_t>(rec, f.offset)));
                break;
            case ADP_K_UINT32:
                fprintf(out, "%" PRIu32, Read<uint32_t>(rec, f.offset));
                break;
            case ADP_K_INT32:
                fprintf(out, "%" PRId32, Read<int32_t>(rec, f.offset));
                break;
            case ADP_K_UINT64:
                fprintf(out, "%" PRIu64, Read<uint64_t>(rec, f.offset));
                break;
            // In memory a BCD field holds one character per digit, twice its wire byte count, and
            // these characters print as they stand: 7 wire bytes give 14 digits such as
            // 20240131120000.
            case ADP_K_BCD:
                PutEscaped(out, reinterpret_cast<const char*>(rec) + f.offset, 2 * size_t(f.size));
                break;
            // Prints size raw bytes as upper-case hex with no separators, so a 16-byte Md5 gives
            // 32 digits.
            case ADP_K_BLOCK:
                for (uint32_t k = 0; k < f.size; ++k)
                    fprintf(out, "%02X", static_cast<const uint8_t*>(rec)[f.offset + k]);
                break;
            case ADP_K_STRING:
            case ADP_K_LSTRING:
                // Both text kinds hold a char pointer; a null pointer prints (null).
                PutText(out, Read<const char*>(rec, f.offset));
                break;
            case ADP_K_LIST:
            case ADP_K_NESTED:
            case ADP_K_CHOICE:
                break;
        }
        fputc('\n', out);
    }
}

}  // namespace

void AdpDumpRecord(FILE* out, const AdpType* type, const void* rec) { DumpFields(out, type, rec, ""); }

int AdpDumpFile(FILE* out, FILE* err, const AdpType* type, const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(err, "%s: %s\n", path, strerror(errno));
        return 1;
    }
    // calloc zeroes the record, so fields a failed decode never reached print as 0 and their
    // pointers stay null.
    void* rec = calloc(1, type->memSize);
    if (rec == nullptr) {
        fclose(f);
        fprintf(err, "%s: out of memory\n", path);
        return 1;
    }
    ADP adp;
    adpstdio_create(&adp, f, ADP_DECODE);
    // The codec returns nonzero on success; on failure iErrNo identifies where it stopped.
    int ok = type->codec(&adp, rec);
    fclose(f);
    // iBufCurLen is the number of bytes the decode consumed. It is printed before the fields even
    // when the decode stopped early.
    fprintf(out, "# %s, %u bytes\n", type->name, adp.iBufCurLen);
    AdpDumpRecord(out, type, rec);
    if (!ok) fprintf(err, "%s: decode as %s failed at field %08X\n", path, type->name, adp.iErrNo);
    // Releases the lists and texts the decode allocated inside rec before the record itself is
    // freed.
    adp_free(type->codec, rec);
    free(rec);
    return ok ? 0 : 2;
}
