// Helpers for the tests and fuzz targets of the QR key routines.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace qrsjt_testing {

// The number of bytes of the key object's modulus, -1 when it has none.
inline int ModulusBytes(const EVP_PKEY* p) {
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(p, OSSL_PKEY_PARAM_RSA_N, &n) != 1) return -1;
    const int bytes = BN_num_bytes(n);
    BN_free(n);
    return bytes;
}

}  // namespace qrsjt_testing
