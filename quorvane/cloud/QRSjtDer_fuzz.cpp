// Feeds arbitrary bytes to the DER public-key reader as a key file and checks what it promises: a
// known result, a key object in the caller's pointer whatever happens, a modulus exactly when it
// succeeds, and a file over 1024 bytes or not starting with a SEQUENCE refused with -1. A key it
// built, however odd, goes through a signature check without harm.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QRSjtCrypto.h"
#include "QRSjtCryptoTesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    file.push_back(0);  // fmemopen needs a non-empty buffer; the stream still holds size bytes
    FILE* fp = fmemopen(file.data(), size == 0 ? 1 : size, "rb");
    if (fp == nullptr) abort();
    if (size == 0) fgetc(fp);  // an empty file
    EVP_PKEY* key = nullptr;
    const int r = DER_Read_PublicKey(fp, &key);
    fclose(fp);
    if (key == nullptr) abort();
    if (r != 0 && r != -1 && r != -2 && r != -3) abort();
    if ((size > 1024 || size == 0 || data[0] != 0x30) && r != -1) abort();
    const int modulus = qrsjt_testing::ModulusBytes(key);
    if (r == 0 ? modulus < 0 || static_cast<size_t>(modulus) > size : modulus != -1) abort();
    if (r == 0) {
        static const unsigned char block[16] = {1, 2, 3};
        static unsigned char sign[128];
        const int v = RSAVerify(key, block, sizeof(block), sign, sizeof(sign));
        if (v != 0 && v != -1) abort();
    }
    EVP_PKEY_free(key);
    ERR_clear_error();
    return 0;
}
