// Feeds arbitrary bytes to the request reader in chunks (the first byte picks the chunk size) and
// every request it cuts out to the register model, checking what each promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DoorFrame.h"
#include "DoorModel.h"

namespace {

void CheckAnswer(const std::vector<uint8_t>& a) {
    if (a.empty()) return;
    if (a.size() == 2) {
        if (a[0] != 0x41 || a[1] < 0xE0) abort();
        return;
    }
    if (a.size() < 5 || a[0] != 0x21 || a.back() != 0xE0) abort();
    const uint8_t x = doord::FrameCheck(a.data(), a.size());
    if (a[a.size() - 3] != (0xA0 | x >> 4) || a[a.size() - 2] != (0xB0 | (x & 0x0F))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 64;
    ++data;
    --size;
    doord::RequestReader in;
    doord::DoorModel unit;
    doord::DoorRequest req;
    size_t cut = 0;
    auto check = [&](const doord::DoorRequest& r) {
        cut += r.raw.size();
        if (r.raw.empty() || r.raw.size() > doord::kMaxFrame + 1) abort();
        if (r.status == doord::DoorRequest::OK) {
            if (!r.poll && (r.raw.size() < 5 || r.raw[0] != 0x21 || r.raw.back() != 0xC0)) abort();
            for (const doord::RegisterValue& rv : r.regs)
                if (doord::RegisterSize(rv.reg) < 0) abort();
            // Decoding the frame again gives the same.
            const doord::DoorRequest again = doord::DecodeFrame(r.raw.data(), r.raw.size());
            if (again.status != r.status || again.regs.size() != r.regs.size() || again.data != r.data) abort();
        }
        CheckAnswer(unit.Answer(r));
    };
    for (size_t i = 0; i < size; i += chunk) {
        in.Feed(data + i, size - i < chunk ? size - i : chunk);
        while (in.Next(&req)) check(req);
    }
    if (in.Flush(&req)) check(req);
    // Every byte is either skipped or part of a request cut out.
    if (cut + in.SkippedBytes() != size) abort();
    doord::DecodeFrame(data, size);
    return 0;
}
