/*
 * Tests the QR ticket key and cipher routines against fixture files and OpenSSL. The routines
 * covered are the Base64 and Base16 decoders, the DES key file loader, the DES cipher, the
 * triple-DES signature check and block decryption, the RSA public key loader for DER and PEM
 * files, and the RSA signature check. Each test writes its key file into a
 * platform::testing::TempRoot at the fixed path the loader opens, then captures stdout or stderr
 * so it can check the loader's log lines. The constants below tie the committed 48-character code
 * to its key files, so a change to one shows up in several tests.
 */
#include "QRSjtCrypto.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "QRSjtCryptoTesting.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The 48-character test code: block enciphered with the block key, then enciphered again with the
// signature key (both keys as in testdata/des.key and testdata/dessign.key).
const char kCode48[] = "QvlcwuOG4K5V8iSc76qx1Q==RtmqfwQOjf0iKMb0/FLOtQ==";
// Expected to match testdata/des.key; QRSjtDesKey.Fixtures checks this, and the block tests
// decipher kEnciphered with it.
const unsigned char kBlockKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// Expected to match testdata/dessign.key; QRSjtDesVerify.TestCode accepts kCode48 under this key
// and refuses it under kBlockKey.
const unsigned char kSignKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                    0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11};
// The bytes the first 24 characters of kCode48 decode to. code196.txt is expected to start with
// the same block.
const Bytes kEnciphered = {0x42, 0xF9, 0x5C, 0xC2, 0xE3, 0x86, 0xE0, 0xAE,
                           0x55, 0xF2, 0x24, 0x9C, 0xEF, 0xAA, 0xB1, 0xD5};
// The bytes the last 24 characters of kCode48 decode to: the 16-byte triple-DES signature of
// kEnciphered.
const Bytes kSignature48 = {0x46, 0xD9, 0xAA, 0x7F, 0x04, 0x0E, 0x8D, 0xFD,
                            0x22, 0x28, 0xC6, 0xF4, 0xFC, 0x52, 0xCE, 0xB5};
// kEnciphered deciphered with kBlockKey in two-key ECB. DES, des3DecodeECB and Des3Decrypt must
// all give these bytes.
const Bytes kPlainBlock = {0x00, 0x01, 0xE2, 0x40, 0x03, 0x03, 0x12, 0x05,
                           0x66, 0x66, 0x97, 0x28, 0x66, 0x66, 0x99, 0x80};

// Reads a whole file from the committed testdata directory, which sits under the source tree
// rather than the temporary root.
std::string Fixture(const std::string& name) {
    return platform::testing::ReadWholeFile(platform::testing::SourceDir() + "/quorvane/cloud/testdata/" +
                                            name);
}

// Upper-case hex, two digits per byte, so {0x0A, 0xFF} becomes "0AFF". sz holds two digits and the
// terminator that snprintf always writes.
std::string Hex(const unsigned char* pb, size_t n) {
    std::string s;
    char sz[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(sz, sizeof(sz), "%02X", pb[i]);
        s += sz;
    }
    return s;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// Sizes the buffer to outSize and then shrinks it to the count base64_decode returns, so the
// result holds only the bytes written. The default of 129 matches the signature buffers used by
// the verify tests.
Bytes Decode64(const std::string& text, int outSize = 129) {
    Bytes out(static_cast<size_t>(outSize));
    out.resize(static_cast<size_t>(base64_decode(text.c_str(), out.data(), outSize)));
    return out;
}

// Owns the key object the loaders hand out.
struct Key {
    // Stays null until a loader fills it. The destructor frees whatever key object is there, and
    // EVP_PKEY_free does nothing on null.
    EVP_PKEY* p = nullptr;
    ~Key() { EVP_PKEY_free(p); }
};

using qrsjt_testing::ModulusBytes;

// Reads the RSA public exponent as a word, or returns 0 when the key object has no exponent
// parameter.
unsigned long Exponent(const EVP_PKEY* p) {
    BIGNUM* e = nullptr;
    if (EVP_PKEY_get_bn_param(p, OSSL_PKEY_PARAM_RSA_E, &e) != 1) return 0;
    const unsigned long v = BN_get_word(e);
    BN_free(e);
    return v;
}

// Loads the committed test public key (DER) as the gate does, quietly.
void LoadTestKey(Key* key) {
    // The key file exists only while root lives, but the loaded key object outlives it.
    platform::testing::TempRoot root;
    root.WriteFile(QRSJT_PUBLIC_KEY_FILE, Fixture("zorvel.der"));
    testing::internal::CaptureStdout();
    // An ASSERT in a void helper only returns from the helper, so callers wrap LoadTestKey in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    ASSERT_EQ(LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &key->p), 0);
    testing::internal::GetCapturedStdout();
}

// Signs data with the test private key, as the ticket issuer does.
Bytes Sign(const Bytes& data, const EVP_MD* md) {
    // Reads the private key from the PEM fixture through a read-only memory BIO, then frees the
    // BIO once the key is parsed.
    const std::string pem = Fixture("test_private.pem");
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* priv = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // 256 bytes is enough for a 1024-bit key. len goes in as the capacity and comes back as the
    // signature length.
    Bytes sig(256);
    size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = priv && EVP_DigestSignInit(ctx, nullptr, md, nullptr, priv) == 1 &&
                    EVP_DigestSign(ctx, sig.data(), &len, data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(priv);
    // Any failure along the chain yields an empty result, which the callers' size checks of 128
    // then catch.
    sig.resize(ok ? len : 0);
    return sig;
}

}  // namespace

// ---- decoders ----------------------------------------------------------------------------------

TEST(QRSjtBase64, TestCodeHalves) {
    const std::string code = kCode48;
    EXPECT_EQ(Hex(Decode64(code.substr(0, 24))), Hex(kEnciphered));
    EXPECT_EQ(Hex(Decode64(code.substr(24))), Hex(kSignature48));
    // The 196-character fixture carries the same 24-character block as kCode48, followed by 172
    // characters that decode to a 128-byte RSA signature.
    const std::string code196 = Fixture("code196.txt");
    ASSERT_EQ(code196.size(), 196u);
    EXPECT_EQ(Hex(Decode64(code196.substr(0, 24))), Hex(kEnciphered));
    EXPECT_EQ(Decode64(code196.substr(24)).size(), 128u);
}

TEST(QRSjtBase64, Groups) {
    const struct {
        const char* name;
        const char* text;
        const char* hex;
    } cases[] = {
        {"empty", "", ""},
        {"full group", "QUJD", "414243"},
        {"fourth character =", "QUI=", "4142"},
        {"third character =", "QQ==", "41"},
        {"= ends the decoding", "QQ==QUJD", "41"},
        {"= at the start of a group counts 255", "=QQA", "FD0400"},
        {"outside the alphabet counts 255", "****", "FFFFFF"},
        {"star in the middle", "Q*JD", "43F243"},
        {"last group of 3 characters", "QUJDQUI", "4142434142"},
        {"last group of 2 characters", "QUJDQQ", "41424341"},
        {"last group of 1 character", "QUJDQ", "414243"},
    };
    // Each row fixes one behaviour the handler relies on: padding, where '=' stops the decoding,
    // characters outside the alphabet, and final groups of 1 to 3 characters.
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(Decode64(c.text)), c.hex) << c.name;
    }
}

// The 0xA5 fill shows that base64_decode writes exactly size bytes, even mid-group, and reports
// size. Those bytes are the same prefix a full decode gives.
TEST(QRSjtBase64, StopsAtTheOutputSize) {
    const std::string sig = Fixture("code196.txt").substr(24);
    const Bytes whole = Decode64(sig);
    for (int size : {0, 1, 100, 127}) {
        Bytes out(200, 0xA5);
        EXPECT_EQ(base64_decode(sig.c_str(), out.data(), size), size);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + size, whole.begin())) << size;
        EXPECT_TRUE(std::all_of(out.begin() + size, out.end(), [](unsigned char b) { return b == 0xA5; }))
            << size;
    }
}

// The output starts as 0xEE and the count as -5, so the test can see which bytes the decoder wrote
// and that it always sets the count. The decoder stops at a line end, a non-hex digit, or after
// outSize bytes.
TEST(QRSjtBase16, Digits) {
    const struct {
        const char* text;
        size_t outSize;
        int count;
        const char* hex;  // the output buffer, 4 bytes, from 0xEE
    } cases[] = {
        {"0123abCD", 4, 4, "0123ABCD"},
        {"FEDC\n", 4, 2, "FEDCEEEE"},
        {"ABC", 4, 1, "ABC0EEEE"},  // the single digit becomes the next high nibble, not counted
        {"12G4", 4, 1, "12EEEEEE"},
        {"", 4, 0, "EEEEEEEE"},
        {"00112233445566", 2, 2, "0011EEEE"},
        {"001", 1, 1, "00EEEEEE"},
    };
    for (const auto& c : cases) {
        unsigned char out[4];
        memset(out, 0xEE, sizeof(out));
        int32_t count = -5;
        EXPECT_EQ(Base16Decode(c.text, out, &count, c.outSize), c.count) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(Hex(out, 4), c.hex) << c.text;
    }
}

// ---- DES key files -----------------------------------------------------------------------------

TEST(QRSjtDesKey, Lines) {
    // k16 is 32 hex digits (16 bytes) and k56 is 56 digits (28 bytes), too long for the 24-byte
    // key buffer, so that line is skipped.
    const std::string k16 = "0123456789ABCDEFFEDCBA9876543210";
    const std::string k56 = "00112233445566778899AABBCCDDEEFF00112233445566778899AABB";
    const struct {
        const char* name;
        std::string text;
        int len;
        std::string hex;
    } cases[] = {
        {"comment, empty and 7-byte lines skipped", "#block key\n\n01234567890ABC\n" + k16 + "\n", 16, k16},
        {"only a 6-byte line", "0123456789AB\n", 6, "0123456789AB"},
        {"lower case", "0123456789abcdeffedcba9876543210\n", 16, k16},
        {"56 digits then 32", k56 + "\n" + k16 + "\n", 16, k16},
        {"only 56 digits", k56 + "\n", 0, ""},
        {"first usable line wins", "0011223344556677\n" + k16 + "\n", 8, "0011223344556677"},
        {"24 bytes", k16 + "0011223344556677\n", 24, k16 + "0011223344556677"},
        {"a short line after a long one leaves no trace of it", "0102030405060708090A\n0B0C\n", 2, "0B0C"},
        {"2 characters with the line end are too short", "A\nAB\n", 1, "AB"},
        {"CR LF", k16 + "\r\n", 16, k16},
        {"no line end", k16, 16, k16},
        {"a line of 200 digits read in pieces", std::string(200, '1') + "\n" + k16 + "\n", 16, k16},
        {"empty file", "", 0, ""},
        {"no digits", "key=0123\n", 0, ""},
    };
    for (const auto& c : cases) {
        platform::testing::TempRoot root;
        root.WriteFile(QRSJT_DES_KEY_FILE, c.text);
        ST_DES_KEY key;
        // The key is filled with 0xAA first, so the expected hex, padded with zeros to 24 bytes,
        // proves the loader clears the whole key before filling it.
        memset(&key, 0xAA, sizeof(key));
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadDESKey(QRSJT_DES_KEY_FILE, &key), c.len) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(key.keyLen, c.len) << c.name;
        EXPECT_EQ(Hex(key.key24, 24), c.hex + std::string(48 - c.hex.size(), '0')) << c.name;
        // The loader logs the configured path, the length and the hex key on stdout with no line
        // end, including when no line was accepted.
        EXPECT_EQ(out, "Load DES Key from File [/data/Afc/Config/des.key]: keyLen=" + std::to_string(c.len) +
                           ", key=[" + c.hex + "]")
            << c.name;
    }
}

TEST(QRSjtDesKey, Fixtures) {
    platform::testing::TempRoot root;
    root.WriteFile(QRSJT_DES_KEY_FILE, Fixture("des.key"));
    root.WriteFile(QRSJT_DES_SIGN_KEY_FILE, Fixture("dessign.key"));
    ST_DES_KEY block, sign;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadDESKey(QRSJT_DES_KEY_FILE, &block), 16);
    EXPECT_EQ(LoadDESKey(QRSJT_DES_SIGN_KEY_FILE, &sign), 16);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Hex(block.key24, 16), Hex(kBlockKey, 16));
    EXPECT_EQ(Hex(sign.key24, 16), Hex(kSignKey, 16));
}

// With no key file the loader prints only errno's text to stderr and returns -1, but still leaves
// a zero length and a zeroed key.
TEST(QRSjtDesKey, MissingFile) {
    platform::testing::TempRoot root;
    ST_DES_KEY key;
    memset(&key, 0xAA, sizeof(key));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadDESKey(QRSJT_DES_KEY_FILE, &key), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "open key file error: No such file or directory\n");
    EXPECT_EQ(key.keyLen, 0);
    EXPECT_EQ(Hex(key.key24, 24), std::string(48, '0'));
}

// ---- DES cipher --------------------------------------------------------------------------------

namespace {

// The same operation through OpenSSL's own DES implementation.
Bytes OpenSslDes(uint32_t alg, bool cbc, bool decipher, const unsigned char* key, const unsigned char* iv,
                 const Bytes& data) {
    // Single DES comes only from the legacy provider. Loading any provider explicitly stops
    // OpenSSL from loading the default provider on its own, so that one is loaded too. Both are
    // static, so they load once per process.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");  // single DES
    static OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)def;
    // Rows follow the alg values 0, 1 and 2 (single, two-key and three-key triple DES); columns
    // are ECB and CBC.
    const char* names[3][2] = {
        {"DES-ECB", "DES-CBC"}, {"DES-EDE-ECB", "DES-EDE-CBC"}, {"DES-EDE3-ECB", "DES-EDE3-CBC"}};
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, names[alg][cbc ? 1 : 0], nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding is turned off, so the output is exactly the input length; the extra 8 bytes are only
    // slack for the final call.
    Bytes out(data.size() + 8);
    int n = 0, m = 0;
    const bool ok =
        cipher && EVP_CipherInit_ex2(ctx, cipher, key, cbc ? iv : nullptr, decipher ? 0 : 1, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    out.resize(ok ? static_cast<size_t>(n + m) : 0);
    return out;
}

const unsigned char kKey24[24] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1, 0x01, 0x23, 0x45, 0x67,
                                  0x89, 0xAB, 0xCD, 0xEF, 0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};
const unsigned char kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

}  // namespace

TEST(QRSjtDes, AgreesWithOpenSsl) {
    Bytes data(32);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37 + 5);
    for (uint32_t alg = 0; alg <= 2; ++alg) {
        // Only mode 2 is compared with CBC; modes 1, 3 and 4 are all expected to equal ECB. Flag 1
        // deciphers and flag 0 enciphers.
        for (uint32_t mode : {1u, 2u, 3u, 4u}) {
            for (uint32_t flag : {0u, 1u}) {
                const std::string name = "alg " + std::to_string(alg) + " mode " + std::to_string(mode) +
                                         " flag " + std::to_string(flag);
                const Bytes want = OpenSslDes(alg, mode == 2, flag == 1, kKey24, kIv, data);
                ASSERT_EQ(want.size(), data.size()) << name;
                unsigned char iv[8];
                memcpy(iv, kIv, sizeof(iv));
                Bytes out(data.size());
                uint32_t outLen = 0;
                // DES gets a copy of the initial value because the test then checks that the
                // caller's copy is left unchanged.
                DES(alg, mode, kKey24, iv, data.data(), 32, out.data(), &outLen, flag);
                EXPECT_EQ(Hex(out), Hex(want)) << name;
                EXPECT_EQ(outLen, 32u) << name;
                EXPECT_EQ(Hex(iv, 8), Hex(kIv, 8)) << name;  // the caller's initial value is not changed
                Bytes inPlace = data;
                // The second call passes the same buffer as input and output and a null length
                // pointer, and must still give the same bytes.
                DES(alg, mode, kKey24, kIv, inPlace.data(), 32, inPlace.data(), nullptr, flag);
                EXPECT_EQ(Hex(inPlace), Hex(want)) << name << " in place";
            }
        }
    }
}

TEST(QRSjtDes, EcbBlocksAreIndependent) {
    Bytes whole(16), first(8), second(8);
    // alg 1, mode 1, flag 1 means two-key triple DES, ECB, decipher. Deciphering 16 bytes at once
    // must equal two separate 8-byte calls.
    DES(1, 1, kBlockKey, nullptr, kEnciphered.data(), 16, whole.data(), nullptr, 1);
    DES(1, 1, kBlockKey, nullptr, kEnciphered.data(), 8, first.data(), nullptr, 1);
    DES(1, 1, kBlockKey, nullptr, kEnciphered.data() + 8, 8, second.data(), nullptr, 1);
    EXPECT_EQ(Hex(whole), Hex(first) + Hex(second));
    EXPECT_EQ(Hex(whole), Hex(kPlainBlock));
    Bytes viaEcb(16);
    des3DecodeECB(kBlockKey, kEnciphered.data(), 16, viaEcb.data());
    EXPECT_EQ(Hex(viaEcb), Hex(kPlainBlock));
}

TEST(QRSjtDes, RefusedCallsWriteNothing) {
    const struct {
        const char* name;
        uint32_t alg, mode, len, flag;
        bool iv;
    } cases[] = {
        {"algorithm 3", 3, 1, 16, 1, true},
        {"mode 0", 1, 0, 16, 1, true},
        {"mode 5", 1, 5, 16, 1, true},
        {"flag 2", 1, 1, 16, 2, true},
        {"CBC without initial value", 1, 2, 16, 1, false},
        {"length not a multiple of 8", 1, 1, 12, 1, true},
    };
    // Each row changes one parameter to a value DES refuses. The 0x5A output and the length of 777
    // must both stay untouched, so a refused call is silent rather than partial.
    for (const auto& c : cases) {
        Bytes out(16, 0x5A);
        uint32_t outLen = 777;
        DES(c.alg, c.mode, kKey24, c.iv ? kIv : nullptr, kEnciphered.data(), c.len, out.data(), &outLen,
            c.flag);
        EXPECT_EQ(Hex(out), Hex(Bytes(16, 0x5A))) << c.name;
        EXPECT_EQ(outLen, 777u) << c.name;
    }
}

// ---- triple-DES signature and block ------------------------------------------------------------

TEST(QRSjtDesVerify, TestCode) {
    unsigned char block[16], sign[129];
    // Buffers are sized as the handler sizes them: 16 bytes for the block and 129 for the
    // signature. Each half of kCode48 decodes to 16 bytes.
    ASSERT_EQ(base64_decode(kCode48, block, sizeof(block)), 16);
    ASSERT_EQ(base64_decode(kCode48 + 24, sign, sizeof(sign)), 16);
    EXPECT_EQ(DESVerify(kSignKey, 16, block, 16, sign, 16), 0);
    EXPECT_NE(DESVerify(kBlockKey, 16, block, 16, sign, 16), 0);
    unsigned char plain[16];
    memset(plain, 0, sizeof(plain));
    // Des3Decrypt returns 0 and yields kPlainBlock, the same bytes the DES calls give.
    EXPECT_EQ(Des3Decrypt(kBlockKey, 16, block, plain, 16), 0);
    EXPECT_EQ(Hex(plain, 16), Hex(kPlainBlock));

    // Character 24 "R" changed to "S" changes the first byte of the signature.
    std::string bad = kCode48;
    ASSERT_EQ(bad[24], 'R');
    bad[24] = 'S';
    ASSERT_EQ(base64_decode(bad.c_str() + 24, sign, sizeof(sign)), 16);
    EXPECT_NE(DESVerify(kSignKey, 16, block, 16, sign, 16), 0);
}

TEST(QRSjtDesVerify, RefusesWhatCannotVouch) {
    // A code forged with the all-zero key: what a gate would hold if its key file were missing.
    const unsigned char zero[24] = {0};
    unsigned char sign[16];
    // The signature is the block enciphered with the same key (flag 0, two-key ECB). DESVerify
    // accepts it only when the key length is 16, and it refuses a key length of 0 or 8, empty
    // data, and a signature shorter than the data.
    DES(1, 1, zero, nullptr, kEnciphered.data(), 16, sign, nullptr, 0);
    EXPECT_EQ(DESVerify(zero, 16, kEnciphered.data(), 16, sign, 16), 0);  // a configured key may be anything
    EXPECT_NE(DESVerify(zero, 0, kEnciphered.data(), 16, sign, 16), 0);   // a key never loaded
    EXPECT_NE(DESVerify(zero, 8, kEnciphered.data(), 16, sign, 16), 0);   // too short for two-key triple DES
    EXPECT_NE(DESVerify(zero, 16, kEnciphered.data(), 0, sign, 16), 0);   // nothing signed
    EXPECT_NE(DESVerify(zero, 16, kEnciphered.data(), 16, sign, 8), 0);   // signature shorter than the data
    // 20 bytes of signature cannot be deciphered whole; zero data must not pass on untouched output.
    const Bytes zeroData(16, 0);
    const Bytes longSign(20, 0);
    // A 20-byte signature is not a multiple of the 8-byte DES block, so DESVerify refuses it
    // before any comparison with the data.
    EXPECT_NE(DESVerify(zero, 16, zeroData.data(), 16, longSign.data(), 20), 0);
}

// ---- RSA public key ----------------------------------------------------------------------------

TEST(QRSjtPublicKey, DerFixture) {
    platform::testing::TempRoot root;
    const std::string der = Fixture("zorvel.der");
    // The 140-byte DER file holds a 1024-bit modulus (128 bytes) and the exponent 65537. The
    // loader prints the key's text form on stdout.
    ASSERT_EQ(der.size(), 140u);
    root.WriteFile(QRSJT_PUBLIC_KEY_FILE, der);
    Key key;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &key.p), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ModulusBytes(key.p), 128);
    EXPECT_EQ(Exponent(key.p), 65537u);
    EXPECT_NE(out.find("Public-Key: (1024 bit)"), std::string::npos) << out;
    EXPECT_NE(out.find("Exponent: 65537 (0x10001)"), std::string::npos) << out;

    // The same key in PEM under a name without ".der"; loading again into the same pointer frees the
    // first key.
    root.WriteFile("/data/Afc/Config/zorvel.pem", Fixture("zorvel.pem"));
    // LoadPublicKey picks the PEM reader for this name. Loading twice into pem.p must give a key
    // equal to the DER one each time.
    Key pem;
    ASSERT_EQ(LoadPublicKey("/data/Afc/Config/zorvel.pem", &pem.p), 0);
    EXPECT_EQ(EVP_PKEY_eq(key.p, pem.p), 1);
    ASSERT_EQ(LoadPublicKey("/data/Afc/Config/zorvel.pem", &pem.p), 0);
    EXPECT_EQ(EVP_PKEY_eq(key.p, pem.p), 1);
}

TEST(QRSjtPublicKey, DerFiles) {
    const std::string der = Fixture("zorvel.der");
    ASSERT_EQ(der.size(), 140u);
    // Returns a copy of the 140-byte fixture with one byte replaced, to break one field at a time.
    auto with = [&](size_t pos, char c) {
        std::string s = der;
        s[pos] = c;
        return s;
    };
    // A 16-byte INTEGER whose leading zero byte is dropped, so the key loads with a 15-byte
    // modulus.
    const std::string n15 = std::string(1, '\0') + std::string(15, '\x5B');
    const struct {
        const char* name;
        std::string bytes;
        int result;
        int modulusBytes;
    } cases[] = {
        {"first byte not 0x30", with(0, '\x31'), -1, -1},
        {"no INTEGER after the SEQUENCE", with(3, '\x04'), -2, -1},
        {"no second INTEGER", with(135, '\x04'), -3, -1},
        {"truncated after 60 bytes", der.substr(0, 60), -2, -1},
        {"exponent past the end", der.substr(0, 138), -3, -1},
        {"ends after the modulus", der.substr(0, 135), -3, -1},
        {"1025 bytes", der + std::string(885, '\0'), -1, -1},
        {"1024 bytes", der + std::string(884, '\0'), 0, 128},
        {"empty", "", -1, -1},
        {"only the SEQUENCE tag", "\x30", -2, -1},
        {"long form without its length byte", std::string("\x30\x81", 2), -2, -1},
        {"short length 0x10",
         std::string("\x30\x17\x02\x10", 4) + n15 + std::string("\x02\x03\x01\x00\x01", 5), 0, 15},
        {"modulus INTEGER of length 0", std::string("\x30\x05\x02\x00\x02\x01\x03", 7), -2, -1},
        {"modulus length past the end", std::string("\x30\x05\x02\x7F\x00\x02\x01\x03", 8), -2, -1},
    };
    for (const auto& c : cases) {
        platform::testing::TempRoot root;
        root.WriteFile(QRSJT_PUBLIC_KEY_FILE, c.bytes);
        Key key;
        testing::internal::CaptureStdout();
        EXPECT_EQ(DER_Read_PublicKey(QRSJT_PUBLIC_KEY_FILE, &key.p), c.result) << c.name;
        testing::internal::GetCapturedStdout();
        // Whatever the result, the reader leaves a key object in the pointer; on failure that
        // object has no modulus.
        ASSERT_NE(key.p, nullptr) << c.name;
        EXPECT_EQ(ModulusBytes(key.p), c.modulusBytes) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(Exponent(key.p), 65537u) << c.name;
        }
    }
    // With no file the DER reader still returns -1 and still leaves an empty key object.
    platform::testing::TempRoot root;
    Key key;
    EXPECT_EQ(DER_Read_PublicKey(QRSJT_PUBLIC_KEY_FILE, &key.p), -1);
    ASSERT_NE(key.p, nullptr);
    EXPECT_EQ(ModulusBytes(key.p), -1);
}

TEST(QRSjtPublicKey, PemFailures) {
    platform::testing::TempRoot root;
    root.WriteFile("/data/Afc/Config/zorvel.key", "no key in here\n");
    Key key;
    testing::internal::CaptureStdout();
    // A PEM file with no key gives -2, and the loader prints OpenSSL's error queue on stdout.
    EXPECT_EQ(LoadPublicKey("/data/Afc/Config/zorvel.key", &key.p), -2);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");  // OpenSSL's error queue
    ASSERT_NE(key.p, nullptr);
    EXPECT_EQ(ModulusBytes(key.p), -1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadPublicKey("/data/Afc/Config/missing.pem", &key.p), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "open key file error: No such file or directory\n");
    ASSERT_NE(key.p, nullptr);
    EXPECT_EQ(ModulusBytes(key.p), -1);

    // The DER reader reports a missing file only by its result.
    testing::internal::CaptureStderr();
    // The DER path reports a missing file only through -1 and writes nothing to stderr, unlike the
    // PEM path above.
    EXPECT_EQ(LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &key.p), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(QRSjtRsaVerify, CommittedCode) {
    Key key;
    ASSERT_NO_FATAL_FAILURE(LoadTestKey(&key));

    std::string code = Fixture("code196.txt");
    ASSERT_EQ(code.size(), 196u);
    unsigned char block[16], sign[129];
    ASSERT_EQ(base64_decode(code.c_str(), block, sizeof(block)), 16);
    ASSERT_EQ(base64_decode(code.c_str() + 24, sign, sizeof(sign)), 128);
    // RSAVerify accepts only a 16-byte block with a 128-byte signature; other lengths give -1.
    EXPECT_EQ(RSAVerify(key.p, block, 16, sign, 128), 0);
    EXPECT_EQ(RSAVerify(key.p, block, 15, sign, 128), -1);
    EXPECT_EQ(RSAVerify(key.p, block, 16, sign, 127), -1);

    // Changing character 24 changes the signature's first decoded bytes. The OpenSSL error left
    // afterwards shows that this -1 came from a real verification, not from a length refusal.
    code[24] = code[24] == 'A' ? 'B' : 'A';
    ASSERT_EQ(base64_decode(code.c_str() + 24, sign, sizeof(sign)), 128);
    ERR_clear_error();
    EXPECT_EQ(RSAVerify(key.p, block, 16, sign, 128), -1);
    EXPECT_NE(ERR_peek_error(), 0u);  // the verification ran and failed
    ERR_clear_error();
}

TEST(QRSjtRsaVerify, SignedAtRunTime) {
    Key key;
    ASSERT_NO_FATAL_FAILURE(LoadTestKey(&key));

    const Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                        0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};
    const Bytes sha1 = Sign(data, EVP_sha1());
    ASSERT_EQ(sha1.size(), 128u);
    // A SHA-1 signature made at run time passes, and flipping one data bit makes it fail. A
    // SHA-256 signature over the same data fails, so RSAVerify checks with SHA-1.
    EXPECT_EQ(RSAVerify(key.p, data.data(), 16, sha1.data(), 128), 0);
    Bytes other = data;
    other[15] ^= 1;
    EXPECT_EQ(RSAVerify(key.p, other.data(), 16, sha1.data(), 128), -1);
    const Bytes sha256 = Sign(data, EVP_sha256());
    ASSERT_EQ(sha256.size(), 128u);
    EXPECT_EQ(RSAVerify(key.p, data.data(), 16, sha256.data(), 128), -1);
    ERR_clear_error();
}

TEST(QRSjtRsaVerify, KeyWithoutModulus) {
    const std::string code = Fixture("code196.txt");
    unsigned char block[16], sign[129];
    ASSERT_EQ(base64_decode(code.c_str(), block, sizeof(block)), 16);
    ASSERT_EQ(base64_decode(code.c_str() + 24, sign, sizeof(sign)), 128);

    platform::testing::TempRoot root;  // no key file
    Key key;
    // A missing key file leaves a key object with no modulus. RSAVerify refuses it, and the empty
    // error queue shows OpenSSL was never asked to verify.
    EXPECT_EQ(LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &key.p), -1);
    ASSERT_NE(key.p, nullptr);
    ERR_clear_error();
    EXPECT_EQ(RSAVerify(key.p, block, 16, sign, 128), -1);
    EXPECT_EQ(ERR_peek_error(), 0u);  // no verification was attempted
    EXPECT_EQ(RSAVerify(nullptr, block, 16, sign, 128), -1);

    // A zero modulus counts as none.
    root.WriteFile(QRSJT_PUBLIC_KEY_FILE, std::string("\x30\x08\x02\x01\x00\x02\x03\x01\x00\x01", 10));
    testing::internal::CaptureStdout();
    // The 10-byte DER key with a zero modulus loads with 0, yet RSAVerify still refuses it without
    // calling OpenSSL.
    EXPECT_EQ(LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &key.p), 0);
    testing::internal::GetCapturedStdout();
    ERR_clear_error();
    EXPECT_EQ(RSAVerify(key.p, block, 16, sign, 128), -1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}
