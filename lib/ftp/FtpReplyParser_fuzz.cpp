// Feeds arbitrary control-connection bytes to the reply parser and the passive-port reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FtpReplyParser.h"
#include "PubSleFtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the capacity, from 4 to 259, so buffers near the minimum are exercised
    // too.
    const size_t capacity = 4 + data[0];
    CFtpReplyParser parser(capacity);
    for (size_t i = 1; i < size; ++i) {
        if (parser.Feed(static_cast<char>(data[i]))) {
            // Text must stay below capacity, since ReadReply copies it with its terminator into a
            // buffer of that size.
            if (parser.Text().size() >= capacity) abort();
            std::vector<char> copy(parser.Text().begin(), parser.Text().end());
            copy.push_back('\0');
            int port = CPubSleFtp::GetPort(copy.data());
            // GetPort must give -1 or a value from 1 to 65535; anything else aborts.
            if (port == 0 || port > 65535) abort();
            CPubSleFtp::DeleteAD(copy.data());
            parser.Reset();
        }
    }
    return 0;
}
