// Decodes two inputs one after the other into the same record of a registered type, and checks what
// a record promises whatever it held before: no decode, encode or release reads a stale pointer or
// past a list (the sanitizers watch), a failure names its field, and after a release the second
// input decodes exactly as into a zeroed record.
//
// Input: the type number as two big-endian bytes (0x02AE for DLPacket_t), one byte of flags (bit 0:
// the record is released between the two decodes; bit 1: a data-pack packet's second decode goes
// through the checked form, expecting the message type of bit 2: set, the first input's; clear, the
// second's), the first input's length as two big-endian bytes, the first input, then the second.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AdpRecords.h"

namespace {

struct Result {
    int ok;
    uint32_t errNo;
    uint32_t length;
};

// The message type in a data-pack header (bytes 12 and 13), or 0 when the input is shorter.
uint16_t MessageTypeOf(const uint8_t* data, size_t size) {
    return size >= 14 ? uint16_t(data[12] << 8 | data[13]) : 0;
}

Result Decode(const AdpType* t, void* rec, const uint8_t* data, size_t size, bool checked, uint16_t expected) {
    std::vector<uint8_t> bytes(data, data + size);  // exactly the input: a read past it is reported
    ADP adp;
    adpmem_create(&adp, bytes.data(), uint32_t(bytes.size()), ADP_DECODE);
    const int ok = checked ? adp_DLPacket_expect(&adp, static_cast<DLPacket_t*>(rec), expected) : t->codec(&adp, rec);
    if (!ok && adp.iErrNo == 0) abort();
    return {ok, adp.iErrNo, adp.iBufCurLen};
}

// The record encoded (empty when the encode fails); encoding reads every list and text it holds.
std::vector<uint8_t> Encode(const AdpType* t, void* rec) {
    const uint32_t n = adp_sizeof(t->codec, rec);
    std::vector<uint8_t> out(n);
    ADP adp;
    adpmem_create(&adp, out.data(), n, ADP_ENCODE);
    if (n == 0 || !t->codec(&adp, rec) || adp.iBufCurLen != n) out.clear();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1 << 20) + 5) return 0;
    const uint32_t number = uint32_t(data[0]) << 8 | data[1];
    const uint8_t flags = data[2];
    size_t firstSize = size_t(data[3]) << 8 | data[4];
    data += 5;
    size -= 5;
    if (firstSize > size) firstSize = size;
    const uint8_t* first = data;
    const uint8_t* second = data + firstSize;
    const size_t secondSize = size - firstSize;
    const bool release = flags & 1;

    for (size_t i = 0; i < AdpTypeCount(); ++i) {
        const AdpType* t = AdpTypeAt(i);
        if (t->number != number) continue;
        const bool checked = (flags & 2) && t == &kAdpType_DLPacket_t;
        const uint16_t expected =
            (flags & 4) ? MessageTypeOf(first, firstSize) : MessageTypeOf(second, secondSize);

        void* rec = calloc(1, t->memSize);
        Decode(t, rec, first, firstSize, false, 0);
        Encode(t, rec);
        if (release && !adp_free(t->codec, rec)) abort();
        const Result again = Decode(t, rec, second, secondSize, checked, expected);
        const std::vector<uint8_t> encoded = Encode(t, rec);

        if (release) {
            // Released, the record takes the input as a zeroed one does.
            void* fresh = calloc(1, t->memSize);
            const Result zero = Decode(t, fresh, second, secondSize, checked, expected);
            if (again.ok != zero.ok || again.errNo != zero.errNo || again.length != zero.length) abort();
            if (again.ok && encoded != Encode(t, fresh)) abort();
            adp_free(t->codec, fresh);
            free(fresh);
        }
        if (!adp_free(t->codec, rec)) abort();
        free(rec);
    }
    return 0;
}
