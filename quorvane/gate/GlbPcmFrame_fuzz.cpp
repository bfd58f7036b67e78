// Fuzz target of the door frame codec's receive side: the input is cut into chunks (each chunk's length
// is its first byte) and fed to the reply accumulator as a link would hand them over; every complete
// reply is checked, and the reads of values and register tags run over what was gathered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "GlbPcmFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGlbReplyAccumulator acc;
    size_t i = 0;
    while (i < size) {
        const size_t n = data[i] % 64 + 1;
        const size_t take = n < size - i - 1 ? n : size - i - 1;
        const int iState = acc.Append(data + i + 1, static_cast<int>(take));
        i += 1 + take;
        if (iState == CGlbReplyAccumulator::OVERFLOW) {
            if (acc.Length() + static_cast<int>(take) <= GLB_REPLY_MAX) abort();
            acc.Clear();
            continue;
        }
        const bool bComplete = GlbCheckIntegrity(acc.Data(), acc.Length());
        if ((iState == CGlbReplyAccumulator::COMPLETE) != bComplete) abort();
        if (acc.Accepted() && !(bComplete && (acc.Length() == 2 || GlbCheckSum(acc.Data(), acc.Length()))))
            abort();
        if (bComplete) {
            const int iEnd = GlbPayloadEnd(acc.Length());
            if (iEnd > acc.Length()) abort();
            for (int r = 0; r <= GLB_REGISTER_LAST; ++r) {
                const int iTag = GlbFindRegister(acc.Data(), iEnd, r);
                DWORD v = 0;
                if (iTag >= 0 && iTag + 1 >= iEnd) abort();
                if (iTag >= 0) GlbReadValue(acc.Data(), iEnd, iTag + 2, 4, &v);
            }
            acc.Clear();
        }
    }
    return 0;
}
