// Feeds arbitrary datagrams to the answer check, against a fixed request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SntpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t req[SNTP_PACKET_LEN];
    timespec now{};
    now.tv_sec = 1700000000;
    CSntpCodec::BuildRequest(now, req);
    // Let the fuzzer reach the originate check: the first 8 bytes of the input, when there are 56 or
    // more, become the request's transmit time.
    if (size >= SNTP_PACKET_LEN + 8) {
        memcpy(req + 40, data, 8);
        data += 8;
        size -= 8;
    }
    uint32_t seconds = 0;
    const int check = CSntpCodec::CheckAnswer(data, size, req, &seconds);
    if (check == SNTP_ANSWER_OK) {
        if (size < SNTP_PACKET_LEN || (data[0] & 7) != 4 || data[1] == 0 || data[1] > 15) abort();
        if (memcmp(data + 24, req + 40, 8) != 0) abort();
    }
    if (CSntpCodec::AnswerText(check) == nullptr) abort();
    return 0;
}
