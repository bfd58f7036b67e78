/*
 * Implements the key loaders, signature checks, ciphers and decoders declared in the header, on
 * OpenSSL key objects and mbedtls DES contexts. Each public-key loader first puts an empty key
 * object into the caller's pointer with ResetKey and swaps in a built key with TakeKey only on
 * success, so the caller always has exactly one object to free. The DER form parses the two
 * INTEGERs by hand and builds the key through BuildRsaKey; the PEM form goes through an OpenSSL
 * decoder. DESVerify deciphers through Des3Decrypt, des3DecodeECB and DES, which sets up a DES or
 * triple-DES context and hands it to RunCipher.
 */
#include "QRSjtCrypto.h"

#include <mbedtls/des.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform.h"

namespace {

// The read buffer is one byte larger than this, so a longer file reads as 1025 bytes and is
// rejected instead of being cut short.
const size_t kDerFileMax = 1024;
// key24 holds 24 bytes; a key line that decodes to more is skipped.
const int kDesKeyMax = 24;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds 'A'-'F' onto 'a'-'f': 'C' (0x43) becomes 'c' (0x63), value 12.
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

unsigned char Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    // 255 also covers '='; base64_decode masks its bits and decides from the '=' character itself
    // how many bytes a group gives.
    return 255;
}

// Puts a fresh empty key object into the caller's pointer, freeing what it held.
void ResetKey(EVP_PKEY** ppKey) {
    // EVP_PKEY_free does nothing on null, so a pointer that starts out null is accepted.
    EVP_PKEY_free(*ppKey);
    *ppKey = EVP_PKEY_new();
}

// Replaces the caller's key object by a complete one.
void TakeKey(EVP_PKEY** ppKey, EVP_PKEY* pKey) {
    EVP_PKEY_free(*ppKey);
    *ppKey = pKey;
}

// A DER length at *pos: a byte with its high bit set is followed by the one length byte taken,
// otherwise the byte's low 7 bits. false when the file ends first.
bool ReadDerLength(const unsigned char* pb, size_t size, size_t* pos, size_t* len) {
    if (*pos >= size) return false;
    const unsigned char b = pb[(*pos)++];
    // Short form covers lengths up to 127; in long form only the next byte is taken, e.g. 81 89
    // gives 0x89 = 137.
    if ((b & 0x80) == 0) {
        *len = b & 0x7F;
        return true;
    }
    if (*pos >= size) return false;
    *len = pb[(*pos)++];
    return true;
}

// An INTEGER at *pos whose content lies wholly inside the file; *pos moves to the content.
bool ReadDerInteger(const unsigned char* pb, size_t size, size_t* pos, size_t* len) {
    if (*pos >= size || pb[*pos] != 0x02) return false;
    ++*pos;
    // ReadDerLength leaves *pos at most size, so size - *pos cannot wrap.
    return ReadDerLength(pb, size, pos, len) && *len <= size - *pos;
}

// An RSA public key object from big-endian modulus and exponent bytes; null on failure.
EVP_PKEY* BuildRsaKey(const unsigned char* pbN, size_t nLen, const unsigned char* pbE, size_t eLen) {
    EVP_PKEY* pKey = nullptr;
    BIGNUM* n = BN_bin2bn(pbN, static_cast<int>(nLen), nullptr);
    BIGNUM* e = BN_bin2bn(pbE, static_cast<int>(eLen), nullptr);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The chain stops at the first failing step, leaving later objects null; each free below
    // accepts null, so every path releases exactly what was made.
    const bool ok = n && e && bld && ctx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
                    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
                    (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &pKey, EVP_PKEY_PUBLIC_KEY, params) == 1;
    if (!ok) {
        EVP_PKEY_free(pKey);
        pKey = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(e);
    BN_free(n);
    return pKey;
}

// True for an RSA key object that holds a non-zero modulus.
bool HasModulus(const EVP_PKEY* pKey) {
    // An empty object from ResetKey has no key type, so a failed load fails here.
    if (pKey == nullptr || EVP_PKEY_get_base_id(pKey) != EVP_PKEY_RSA) return false;
    BIGNUM* n = nullptr;
    // EVP_PKEY_get_bn_param allocates n; it is freed whichever way the test goes.
    const bool ok = EVP_PKEY_get_bn_param(pKey, OSSL_PKEY_PARAM_RSA_N, &n) == 1 && !BN_is_zero(n);
    BN_free(n);
    return ok;
}

// Opens a key file under the data root; failure is reported on standard error when asked.
FILE* OpenKeyFile(const char* szPath, bool bReport) {
    // The "e" mode flag opens the file close-on-exec on glibc.
    FILE* fp = szPath ? fopen(platform::DataPath(szPath).c_str(), "re") : nullptr;
    if (fp == nullptr && bReport) perror("open key file error");
    return fp;
}

// Runs a DES or triple-DES context over whole 8-byte blocks, ECB or CBC.
template <typename Ctx>
void RunCipher(Ctx* ctx, int (*ecb)(Ctx*, const unsigned char[8], unsigned char[8]),
               int (*cbc)(Ctx*, int, size_t, unsigned char[8], const unsigned char*, unsigned char*),
               bool bCbc, bool bDecipher, const unsigned char* pbInitValue, const unsigned char* pbData,
               uint32_t dwDataLen, unsigned char* pbOut) {
    if (bCbc) {
        unsigned char iv[8];
        // mbedtls CBC overwrites the IV it is given; the copy keeps the caller's initial value
        // unchanged.
        memcpy(iv, pbInitValue, sizeof(iv));
        cbc(ctx, bDecipher ? MBEDTLS_DES_DECRYPT : MBEDTLS_DES_ENCRYPT, dwDataLen, iv, pbData, pbOut);
        return;
    }
    // DES has already checked that dwDataLen is a multiple of 8, so no partial block is read.
    for (uint32_t off = 0; off < dwDataLen; off += 8) ecb(ctx, pbData + off, pbOut + off);
}

}  // namespace

int32_t Base16Decode(const char* szText, unsigned char* pbOut, int32_t* piCount, size_t outSize) {
    int32_t count = 0;
    if (szText != nullptr && pbOut != nullptr) {
        // A NUL ends the text and HexValue rejects it, so szText[i + 1] is read only after a valid
        // digit. "ABC": 0xAB counted, then 0xC0 stored in pbOut[1], count 1.
        for (size_t i = 0; static_cast<size_t>(count) < outSize; i += 2) {
            const int hi = HexValue(szText[i]);
            if (hi < 0) break;
            const int lo = HexValue(szText[i + 1]);
            if (lo < 0) {
                pbOut[count] = static_cast<unsigned char>(hi << 4);
                break;
            }
            pbOut[count++] = static_cast<unsigned char>(hi << 4 | lo);
        }
    }
    if (piCount != nullptr) *piCount = count;
    return count;
}

int LoadDESKey(FILE* fp, ST_DES_KEY* pKey) {
    if (pKey == nullptr) return -1;
    memset(pKey, 0, sizeof(*pKey));
    if (fp == nullptr) return -1;
    char szLine[128];
    while (fgets(szLine, sizeof(szLine), fp) != nullptr) {
        // A length of 2 or less is an empty line or one character with its newline.
        if (szLine[0] == '#' || strlen(szLine) <= 2) continue;
        // 127 digits make 63 bytes and a nibble.
        unsigned char bytes[64];
        int32_t count = 0;
        // 127 digits fill at most 63 bytes plus a nibble in byte 63, within the 64-byte buffer.
        Base16Decode(szLine, bytes, &count, sizeof(bytes));
        if (count > kDesKeyMax) continue;
        // Each accepted line replaces the key; a line of 20 digits gives keyLen 10 and reading
        // goes on, so a later line of 32 digits replaces it with 16 bytes and stops.
        memset(pKey->key24, 0, sizeof(pKey->key24));
        memcpy(pKey->key24, bytes, static_cast<size_t>(count));
        pKey->keyLen = count;
        if (count > 0 && count % 8 == 0) break;
    }
    return pKey->keyLen;
}

int LoadDESKey(const char* szPath, ST_DES_KEY* pKey) {
    if (pKey == nullptr) return -1;
    memset(pKey, 0, sizeof(*pKey));
    FILE* fp = OpenKeyFile(szPath, true);
    if (fp == nullptr) return -1;
    const int iRet = LoadDESKey(fp, pKey);
    fclose(fp);
    // Printed on every successful open, also when no line made a key (keyLen 0).
    printf("Load DES Key from File [%s]: keyLen=%d, key=[", szPath, pKey->keyLen);
    for (int i = 0; i < pKey->keyLen; ++i) printf("%02X", pKey->key24[i]);
    printf("]");
    fflush(stdout);
    return iRet;
}

int DER_Read_PublicKey(FILE* fp, EVP_PKEY** ppKey) {
    if (ppKey == nullptr) return -1;
    ResetKey(ppKey);
    if (fp == nullptr) return -1;
    unsigned char pb[kDerFileMax + 1];
    const size_t size = fread(pb, 1, sizeof(pb), fp);
    // 0x30 is the DER SEQUENCE tag.
    if (size == 0 || size > kDerFileMax || pb[0] != 0x30) return -1;
    size_t pos = 1;
    size_t seqLen = 0;  // the SEQUENCE's length is not used
    size_t nLen = 0;
    if (!ReadDerLength(pb, size, &pos, &seqLen) || !ReadDerInteger(pb, size, &pos, &nLen) || nLen == 0)
        return -2;
    // nLen is at least 1 here, so nLen - 1 cannot wrap; the test key's 129-byte INTEGER gives 128
    // modulus bytes.
    const unsigned char* pbN = pb + pos + 1;  // after the sign byte
    // ReadDerInteger checked that the content fits, so pos stays within size.
    pos += nLen;
    size_t eLen = 0;
    if (!ReadDerInteger(pb, size, &pos, &eLen)) return -3;
    // The exponent starts at pos; 02 03 01 00 01 gives eLen 3 and bytes 01 00 01, which is 65537.
    EVP_PKEY* pKey = BuildRsaKey(pbN, nLen - 1, pb + pos, eLen);
    if (pKey == nullptr) return -1;
    TakeKey(ppKey, pKey);
    return 0;
}

int DER_Read_PublicKey(const char* szPath, EVP_PKEY** ppKey) {
    if (ppKey == nullptr) return -1;
    ResetKey(ppKey);
    // No message on failure here; the caller's return code carries it.
    FILE* fp = OpenKeyFile(szPath, false);
    if (fp == nullptr) return -1;
    const int iRet = DER_Read_PublicKey(fp, ppKey);
    fclose(fp);
    if (iRet == 0) {
        // The key is printed only after a successful read.
        EVP_PKEY_print_public_fp(stdout, *ppKey, 0, nullptr);
        fflush(stdout);
    }
    return iRet;
}

int LoadPublicKey(FILE* fp, EVP_PKEY** ppKey) {
    if (ppKey == nullptr) return -1;
    ResetKey(ppKey);
    if (fp == nullptr) return -1;
    ERR_clear_error();  // what is printed on failure belongs to this read
    EVP_PKEY* pKey = nullptr;
    // PEM input in the type-specific (PKCS#1 RSAPublicKey) structure, public part only.
    OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&pKey, "PEM", "type-specific", "RSA",
                                                           OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr, nullptr);
    const bool ok = dctx != nullptr && OSSL_DECODER_from_fp(dctx, fp) == 1 && pKey != nullptr;
    OSSL_DECODER_CTX_free(dctx);
    if (!ok) {
        EVP_PKEY_free(pKey);
        ERR_print_errors_fp(stdout);
        fflush(stdout);
        return -2;
    }
    TakeKey(ppKey, pKey);
    return 0;
}

int LoadPublicKey(const char* szPath, EVP_PKEY** ppKey) {
    if (ppKey == nullptr) return -1;
    // ".der" anywhere in the path counts, not only as a suffix.
    if (szPath != nullptr && strstr(szPath, ".der") != nullptr) return DER_Read_PublicKey(szPath, ppKey);
    ResetKey(ppKey);
    FILE* fp = OpenKeyFile(szPath, true);
    if (fp == nullptr) return -1;
    const int iRet = LoadPublicKey(fp, ppKey);
    fclose(fp);
    return iRet;
}

int RSAVerify(EVP_PKEY* pKey, const unsigned char* pbData, int iDataLen, const unsigned char* pbSign,
              int iSignLen) {
    // HasModulus rejects the empty object a failed load leaves behind.
    if (pbData == nullptr || pbSign == nullptr || iDataLen < 0 || iSignLen <= 0 || !HasModulus(pKey))
        return -1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    // The digest is taken here; the signature is then checked against this digest with SHA-1
    // named, so the DigestInfo in the padding must say SHA-1.
    if (EVP_Digest(pbData, static_cast<size_t>(iDataLen), digest, &digestLen, EVP_sha1(), nullptr) != 1)
        return -1;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pKey, nullptr);
    const bool ok = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1 &&
                    EVP_PKEY_verify(ctx, pbSign, static_cast<size_t>(iSignLen), digest, digestLen) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok ? 0 : -1;
}

int DESVerify(const unsigned char* pbKey, int iKeyLen, const unsigned char* pbData, int iDataLen,
              const unsigned char* pbSign, int iSignLen) {
    // iSignLen >= iDataLen keeps the memcmp inside plain; a multiple of 8 is needed by the block
    // cipher.
    if (pbKey == nullptr || pbData == nullptr || pbSign == nullptr || iKeyLen < 16 || iDataLen <= 0 ||
        iSignLen < iDataLen || iSignLen % 8 != 0) {
        return -1;
    }
    std::vector<unsigned char> plain(static_cast<size_t>(iSignLen));
    // Des3Decrypt always returns 0, so only the comparison decides.
    Des3Decrypt(pbKey, iKeyLen, pbSign, plain.data(), iSignLen);
    return memcmp(plain.data(), pbData, static_cast<size_t>(iDataLen)) == 0 ? 0 : -1;
}

int Des3Decrypt(const unsigned char* pbKey, int /*iKeyLen*/, const unsigned char* pbIn, unsigned char* pbOut,
                int iLen) {
    // Only the first 16 key bytes are read, by two-key triple DES.
    des3DecodeECB(pbKey, pbIn, iLen, pbOut);
    return 0;
}

void des3DecodeECB(const unsigned char* pbKey, const unsigned char* pbData, int iLen, unsigned char* pbOut) {
    if (iLen < 0) return;
    // Algorithm 1 two-key triple DES, mode 1 ECB, flag 1 decipher.
    DES(1, 1, pbKey, nullptr, pbData, static_cast<uint32_t>(iLen), pbOut, nullptr, 1);
}

void DES(uint32_t dwAlg, uint32_t dwMode, const unsigned char* pbKey, const unsigned char* pbInitValue,
         const unsigned char* pbData, uint32_t dwDataLen, unsigned char* pbOut, uint32_t* pdwOutLen,
         uint32_t dwFlag) {
    const bool bCbc = dwMode == 2;
    // Modes 3 and 4 pass this check and run as ECB like mode 1.
    if (dwAlg > 2 || dwFlag > 1 || (dwMode != 1 && !bCbc && dwMode != 3 && dwMode != 4)) return;
    if (pbKey == nullptr || pbData == nullptr || pbOut == nullptr || (bCbc && pbInitValue == nullptr)) return;
    // All checks come before any context is set up, so a rejected call writes nothing.
    if (dwDataLen % 8 != 0) return;
    const bool bDecipher = dwFlag == 1;
    if (dwAlg == 0) {
        mbedtls_des_context ctx;
        mbedtls_des_init(&ctx);
        if (bDecipher) {
            mbedtls_des_setkey_dec(&ctx, pbKey);
        } else {
            mbedtls_des_setkey_enc(&ctx, pbKey);
        }
        RunCipher(&ctx, mbedtls_des_crypt_ecb, mbedtls_des_crypt_cbc, bCbc, bDecipher, pbInitValue, pbData,
                  dwDataLen, pbOut);
        mbedtls_des_free(&ctx);
    } else {
        mbedtls_des3_context ctx;
        mbedtls_des3_init(&ctx);
        // dwAlg 1 keys the context from 16 bytes, dwAlg 2 from 24.
        if (dwAlg == 1) {
            (bDecipher ? mbedtls_des3_set2key_dec : mbedtls_des3_set2key_enc)(&ctx, pbKey);
        } else {
            (bDecipher ? mbedtls_des3_set3key_dec : mbedtls_des3_set3key_enc)(&ctx, pbKey);
        }
        RunCipher(&ctx, mbedtls_des3_crypt_ecb, mbedtls_des3_crypt_cbc, bCbc, bDecipher, pbInitValue, pbData,
                  dwDataLen, pbOut);
        mbedtls_des3_free(&ctx);
    }
    // Reached only after a cipher ran.
    if (pdwOutLen != nullptr) *pdwOutLen = dwDataLen;
}

int base64_decode(const char* szText, unsigned char* pbOut, int iOutSize) {
    int j = 0;
    if (szText == nullptr || pbOut == nullptr) return 0;
    // A NUL at the start of a group ends the loop.
    for (size_t i = 0; szText[i] != '\0'; i += 4) {
        unsigned char v[4] = {255, 255, 255, 255};
        int n = 0;  // characters of this group before the end of the text
        while (n < 4 && szText[i + n] != '\0') {
            v[n] = Base64Value(szText[i + n]);
            ++n;
        }
        // A short last group of n characters gives n - 1 bytes: 3 characters give 2, 1 character
        // gives none.
        int bytes = n < 4 ? n - 1 : 3;
        bool bEnd = n < 4;
        // A '=' in the third place gives 1 byte whatever the fourth character is.
        if (n >= 3 && szText[i + 2] == '=') {
            bytes = 1;
            bEnd = true;
        } else if (n == 4 && szText[i + 3] == '=') {
            bytes = 2;
            bEnd = true;
        }
        // Bits of a 255 value land only in bytes the group does not emit, except where an invalid
        // character sits inside the text.
        const unsigned char out[3] = {
            static_cast<unsigned char>(((v[0] << 2) & 0xFC) | ((v[1] >> 4) & 0x03)),
            static_cast<unsigned char>(((v[1] << 4) & 0xF0) | ((v[2] >> 2) & 0x0F)),
            static_cast<unsigned char>(((v[2] << 6) & 0xC0) | (v[3] & 0x3F)),
        };
        for (int k = 0; k < bytes; ++k) {
            // A full output buffer stops the decoding mid-group.
            if (j >= iOutSize) return j;
            pbOut[j++] = out[k];
        }
        // A short group or a '=' ends the decoding even if more text follows.
        if (bEnd) break;
    }
    return j;
}
