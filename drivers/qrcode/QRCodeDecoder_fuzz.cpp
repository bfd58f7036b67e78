// Feeds arbitrary transfers to the keyboard, point-of-sale and input-event decoders, and arbitrary
// text to the VID:PID parser. The first byte picks the decoder; the rest is split into transfers by
// a length byte in front of each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "QRCodeDecoder.h"

// Each run builds fresh decoders, so no state carries over between inputs. The first byte modulo 4
// picks the decoder, and each following length byte announces up to 255 bytes, clamped to what
// remains.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t which = data[0] % 4;
    ++data;
    --size;
    CHidKbdCodeAssembler kbd;
    CHidPosCodeAssembler pos;
    CInputEventCodeAssembler events;
    ST_QR_CODE_EVENT ev;
    size_t off = 0;
    while (off < size) {
        size_t n = data[off++];
        if (n > size - off) n = size - off;
        const unsigned char* chunk = data + off;
        switch (which) {
            case 0:
                // The running offset is passed as the time, and it only grows within a run.
                kbd.Feed(chunk, static_cast<int>(n), off);
                while (kbd.Pop(&ev)) {
                    // Traps on a negative length, or on a ready code longer than the buffer
                    // allows.
                    if (ev.iLength < 0 || (ev.emKind == QR_CODE_READY && ev.iLength > QR_CODE_MAX)) __builtin_trap();
                    // Trimming may only shorten a code.
                    if (ev.emKind == QR_CODE_READY &&
                        TrimCodeEnd(reinterpret_cast<const unsigned char*>(ev.szCode), ev.iLength) > ev.iLength)
                        __builtin_trap();
                }
                break;
            case 1: {
                const int r = pos.Feed(chunk, static_cast<int>(n));
                // A completed code must fit and have a NUL at Length().
                if (r == QR_POS_DONE && (pos.Length() < 0 || pos.Length() > QR_CODE_MAX || pos.Code()[pos.Length()] != 0))
                    __builtin_trap();
                break;
            }
            case 2:
                // Only whole 16-byte records are decoded; a partial record at the chunk's end is
                // skipped.
                for (size_t i = 0; i + INPUT_EVENT_SIZE <= n; i += INPUT_EVENT_SIZE) {
                    ST_QR_INPUT_EVENT rec;
                    DecodeInputEvent(chunk + i, &rec);
                    events.Feed(rec);
                    while (events.Pop(&ev))
                        if (ev.emKind == QR_CODE_READY && (ev.iLength > QR_CODE_MAX || ev.szCode[ev.iLength] != 0))
                            __builtin_trap();
                }
                break;
            default: {
                // Copying into a string gives the parser NUL-terminated text, and an embedded 0
                // ends that text early.
                const std::string text(reinterpret_cast<const char*>(chunk), n);
                ST_VID_PID_PAIR pair{0, 0};
                if (ParseVidPid(text.c_str(), &pair) == VID_PID_VALID) {
                    ST_VID_PID_PAIR list[VID_PID_LIST_SIZE] = {};
                    AddVidPidPair(list, pair);
                    // A valid pair added to an empty list must land in entry 0, with entry 1 still
                    // ending the list.
                    if (list[0].vendorId != pair.vendorId || list[1].vendorId != 0) __builtin_trap();
                }
                break;
            }
        }
        off += n;
    }
    return 0;
}
