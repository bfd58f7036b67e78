// Feeds arbitrary text to the Base64 decoder with the 129-byte buffer of a signature and checks what
// it promises: it writes inside the buffer only, at most 3 bytes a group of 4 characters, and text of
// whole groups in the alphabet decodes as OpenSSL decodes it.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QRSjtCrypto.h"

namespace {

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text ends at its first NUL; it is copied into a buffer of its exact length.
    const size_t len = strnlen(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<char[]> text(new char[len + 1]);
    memcpy(text.get(), data, len);
    text[len] = '\0';
    const int kOut = 129;
    std::unique_ptr<unsigned char[]> out(new unsigned char[kOut]);
    const int n = base64_decode(text.get(), out.get(), kOut);
    if (n < 0 || n > kOut || static_cast<size_t>(n) > (len + 3) / 4 * 3) abort();

    const size_t whole = std::min(len / 4 * 4, static_cast<size_t>(172));
    if (whole > 0 && std::all_of(text.get(), text.get() + whole, InAlphabet)) {
        std::vector<unsigned char> want(whole / 4 * 3);
        if (EVP_DecodeBlock(want.data(), reinterpret_cast<const unsigned char*>(text.get()),
                            static_cast<int>(whole)) != static_cast<int>(want.size()))
            abort();
        const size_t k = std::min(want.size(), static_cast<size_t>(kOut));
        if (static_cast<size_t>(n) < k || memcmp(out.get(), want.data(), k) != 0) abort();
    }
    return 0;
}
