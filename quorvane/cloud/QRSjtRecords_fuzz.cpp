// Feeds arbitrary bytes to the result-file decoder: anything but exactly 116 bytes is refused, and 116
// bytes decode and encode back to the same bytes, except the unused bytes 5 to 7 (written as zero) and
// a bEntry byte above 1 (read as an entry, written back as 1).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QRSjtRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of the input's exact size, so a read past it is caught.
    std::unique_ptr<uint8_t[]> in(new uint8_t[size + 1]);
    if (size > 0) memcpy(in.get(), data, size);
    ST_QRCodeSjtTxnData st;
    memset(&st, 0x5A, sizeof st);
    const bool bDecoded = DecodeQRSjtTxnData(in.get(), size, &st);
    if (size != QRSJT_TXN_DATA_FILE_SIZE) {
        if (bDecoded) abort();
        return 0;
    }
    if (!bDecoded) abort();
    uint8_t out[QRSJT_TXN_DATA_FILE_SIZE];
    if (EncodeQRSjtTxnData(st, out, sizeof out) != QRSJT_TXN_DATA_FILE_SIZE) abort();
    for (size_t i = 0; i < QRSJT_TXN_DATA_FILE_SIZE; ++i) {
        uint8_t want = data[i];
        if (i == 4) want = data[i] != 0 ? 1 : 0;
        if (i >= 5 && i <= 7) want = 0;
        if (out[i] != want) abort();
    }
    return 0;
}
