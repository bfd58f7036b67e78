// Bytes of a connection, fed to the simulator's request decoder in two pieces.
#include <cstddef>
#include <cstdint>

#include "SoapSimHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSoapSimHttpDecoder dec(4096, 4096);
    const size_t half = size / 2;
    const char* p = reinterpret_cast<const char*>(data);
    ST_SOAP_SIM_HTTP_REQUEST req;
    dec.Feed(p, half);
    while (dec.Next(&req) == CSoapSimHttpDecoder::DONE) {
        (void)req.KeepAlive();
    }
    dec.Feed(p + half, size - half);
    while (dec.Next(&req) == CSoapSimHttpDecoder::DONE) {
        if (req.strRaw.size() < req.strBody.size()) __builtin_trap();
    }
    return 0;
}
