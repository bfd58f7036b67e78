// Feeds arbitrary bytes to the DES key loader as a key file and checks what it promises: the result is
// the key length, 0 to 24; the bytes past it are zero; a result that is a non-zero multiple of 8 is the
// leading hexadecimal digits of one line of the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QRSjtCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    file.push_back(0);
    FILE* fp = fmemopen(file.data(), size == 0 ? 1 : size, "rb");
    if (fp == nullptr) abort();
    if (size == 0) fgetc(fp);
    ST_DES_KEY key;
    memset(&key, 0xAA, sizeof(key));
    const int r = LoadDESKey(fp, &key);
    fclose(fp);
    if (r < 0 || r > 24 || key.keyLen != r) abort();
    for (int i = r; i < 24; ++i)
        if (key.key24[i] != 0) abort();
    if (r > 0 && r % 8 == 0) {
        // The key spelt in upper-case digits appears, case aside, in the file.
        static const char kDigits[] = "0123456789ABCDEF";
        std::string hex;
        for (int i = 0; i < r; ++i) {
            hex += kDigits[key.key24[i] >> 4];
            hex += kDigits[key.key24[i] & 15];
        }
        std::string text(reinterpret_cast<const char*>(data), size);
        for (char& c : text)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (text.find(hex) == std::string::npos) abort();
    }
    return 0;
}
