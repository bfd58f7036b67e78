// Fuzz target of the batch reader and the packing journal reader: the first byte chooses which one
// reads the rest. Neither may read beyond what came; a batch taken as good must agree with a plain
// reading of its length, trailer and count, and a journal taken as good must encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BatchFile.h"
#include "PubCrc.h"

namespace {

void CheckBatch(const std::vector<unsigned char>& in) {
    ST_BATCH_HEADER st;
    const int iRet = BatchCheck(in.empty() ? nullptr : in.data(), in.size(), &st);
    if (iRet != BATCH_OK) return;
    const size_t n = in.size();
    if (n < BATCH_HEADER_LEN + BATCH_TRAILER_LEN) abort();
    const std::string trailer = BatchTrailer(Crc32(in.data(), n - BATCH_TRAILER_LEN));
    if (memcmp(trailer.data(), in.data() + n - BATCH_TRAILER_LEN, BATCH_TRAILER_LEN) != 0) abort();
    const size_t nRecords = n - BATCH_HEADER_LEN - BATCH_TRAILER_LEN;
    if (st.iCount < 1 || st.iCount > BATCH_MAX_RECORDS || nRecords < static_cast<size_t>(st.iCount) ||
        nRecords > static_cast<size_t>(st.iCount) * BATCH_RECORD_MAX)
        abort();
    // The header reads back as it was written.
    unsigned char auc[BATCH_HEADER_LEN];
    BatchEncodeHeader(st, auc);
    if (memcmp(auc, in.data(), sizeof auc) != 0) abort();
}

void CheckJournal(const std::vector<unsigned char>& in) {
    ST_PACK_JOURNAL st;
    if (!PackJournalDecode(in.empty() ? nullptr : in.data(), in.size(), &st)) return;
    const std::string again = PackJournalEncode(st);
    if (again.size() != in.size() || memcmp(again.data(), in.data(), in.size()) != 0) abort();
    for (const ST_PACK_BATCH& b : st.batches)
        for (const ST_PACK_RECORD& r : b.records)
            if (r.strUd.empty() || r.strUd.size() > BATCH_RECORD_MAX) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The rest in a buffer of its own size, so that a read past it is seen.
    std::vector<unsigned char> in(data + 1, data + size);
    if (data[0] & 1)
        CheckJournal(in);
    else
        CheckBatch(in);
    return 0;
}
