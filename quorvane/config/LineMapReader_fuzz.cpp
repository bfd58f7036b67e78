// Feeds arbitrary bytes to the line-map reader, once as a file of their own size and once as a file
// that claims more bytes than it gives, and checks what it promises: a decode accounts for no more
// bytes than there are, every picture and button list is as long as its length and count say, and a
// refusal leaves the record cleared.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "LineMapReader.h"

namespace {

void Check(const uint8_t* data, size_t size, uint64_t ullClaimed) {
    CLineMapMemorySource src(data, size);
    F0013_t st = {};
    ST_LINEMAP_FAULT fault;
    const EM_LINEMAP_RESULT em = ReadLineMap(src, ullClaimed, &st, &fault);
    if (fault.emResult != em) abort();
    if (em != LINEMAP_OK) {
        const F0013_t zero = {};
        if (memcmp(&st, &zero, sizeof st) != 0) abort();
        return;
    }
    uint64_t ullUsed = LINEMAP_HEADER_SKIP + LINEMAP_HEAD_SIZE;
    for (uint32_t i = 0; i < st.MainCirculation_len; ++i) {
        const MainCirculation_t& m = st.MainCirculation_val[i];
        if (m.PicContentLen < 0 || (m.PicContentLen > 0) != (m.PicContent != nullptr)) abort();
        if ((m.SecondCirculation_len > 0) != (m.SecondCirculation_val != nullptr)) abort();
        // Touch every byte the record claims to hold.
        volatile unsigned char sum = 0;
        for (int32_t j = 0; j < m.PicContentLen; ++j) sum = sum + static_cast<unsigned char>(m.PicContent[j]);
        for (uint32_t j = 0; j < m.SecondCirculation_len; ++j)
            sum = sum + m.SecondCirculation_val[j].NodeType;
        ullUsed += LINEMAP_MAP_HEAD_SIZE + static_cast<uint64_t>(m.PicContentLen) + LINEMAP_COUNT_SIZE +
                   static_cast<uint64_t>(m.SecondCirculation_len) * LINEMAP_BUTTON_SIZE;
    }
    if (ullUsed > size) abort();
    ReleaseLineMap(&st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(data, size, size);
    Check(data, size, static_cast<uint64_t>(size) * 2 + 1000);
    return 0;
}
