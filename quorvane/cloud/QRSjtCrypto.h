// Keys and cipher routines of the single-journey QR ticket check: the key file loaders, the RSA and
// triple-DES signature checks, the triple-DES deciphering of the ticket block, and the Base64 and
// hexadecimal decoders. Free routines without state; the caller holds the keys.
//
//   EVP_PKEY* pRSA = nullptr;
//   ST_DES_KEY stDesKey;
//   LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &pRSA);         // key object without modulus on failure
//   LoadDESKey(QRSJT_DES_KEY_FILE, &stDesKey);
//   unsigned char block[16], sign[129];
//   base64_decode(code, block, sizeof(block));          // characters 0..23
//   base64_decode(code + 24, sign, sizeof(sign));       // characters 24..195
//   if (RSAVerify(pRSA, block, 16, sign, 128) == 0)
//       Des3Decrypt(stDesKey.key24, stDesKey.keyLen, block, plain, 16);
//
// Key files:
//   public key     PKCS#1 RSAPublicKey (SEQUENCE { INTEGER modulus, INTEGER exponent }) in DER:
//                  30 81 89  02 81 81 00 <128 modulus bytes>  02 03 01 00 01   (1024-bit key, 140 bytes)
//                  a file whose name does not contain ".der" holds the same key in PEM
//                  ("-----BEGIN RSA PUBLIC KEY-----").
//   DES keys       text; the first line that is not a comment ("#...") and whose leading hexadecimal
//                  digits make 8, 16 or 24 bytes is the key. Only the first 16 bytes are used
//                  (two-key triple DES: bytes 0..7 key 1, bytes 8..15 key 2).
//
// The path forms take "/data/Afc/..." names and open them under the data root (platform::DataPath);
// what they print names the file as given.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define QRSJT_PUBLIC_KEY_FILE "/data/Afc/Config/zorvel.der"
#define QRSJT_DES_KEY_FILE "/data/Afc/Config/des.key"
#define QRSJT_DES_SIGN_KEY_FILE "/data/Afc/Config/dessign.key"

typedef struct _ST_DES_KEY_ {
    unsigned char key24[24];  // the key bytes; bytes past keyLen are zero
    int32_t keyLen;           // number of key bytes read from the key file
} ST_DES_KEY;

// Decodes leading hexadecimal digits ("0"-"9", "A"-"F", "a"-"f") two to a byte, the first the high
// nibble, until the end of the text, the first other character or a full output buffer. A trailing
// single digit is stored as the high nibble of the next byte (room permitting) but not counted.
// Sets *piCount to the number of whole bytes and returns it.
int32_t Base16Decode(const char* szText, unsigned char* pbOut, int32_t* piCount, size_t outSize);

// Reads a DES key file into *pKey (cleared first). Lines are read up to 127 characters; a line that
// starts with "#" or holds 2 characters or fewer (line end counted) is skipped, so is a line whose
// digits make more than 24 bytes. Every other line is decoded into the key; reading stops at the
// first line that makes a non-zero multiple of 8 bytes. Returns keyLen (the byte count of the last
// line decoded into the key, 0 when none).
int LoadDESKey(FILE* fp, ST_DES_KEY* pKey);
// The same from a file; prints "Load DES Key from File [path]: keyLen=N, key=[HEX]" on standard
// output. A file that cannot be opened: "open key file error: <reason>" on standard error, the key
// all zero and -1.
int LoadDESKey(const char* szPath, ST_DES_KEY* pKey);

// Reads a PKCS#1 RSA public key from a DER file into a new key object.
//   0 the key is in *ppKey (the path form also prints it on standard output);
//  -1 the file cannot be opened, is empty or longer than 1024 bytes, or does not start with 0x30;
//  -2 the modulus INTEGER is missing, empty or runs past the end of the file;
//  -3 the exponent INTEGER is missing or runs past the end of the file.
// A length byte with its high bit set is followed by the one length byte taken; otherwise the length
// is its low 7 bits. The first content byte of the modulus (its sign byte) is dropped.
// On every path *ppKey first receives an empty key object (any key it held is freed), which stays
// there on failure; the caller frees it with EVP_PKEY_free.
int DER_Read_PublicKey(FILE* fp, EVP_PKEY** ppKey);
int DER_Read_PublicKey(const char* szPath, EVP_PKEY** ppKey);

// Reads the public key: a path containing ".der" through DER_Read_PublicKey, any other as PEM. The
// FILE form reads PEM. For PEM: -1 when the file cannot be opened ("open key file error: <reason>"
// on standard error), -2 when it holds no RSA public key (OpenSSL's error queue is printed on
// standard output), 0 otherwise. *ppKey is handled as by DER_Read_PublicKey.
int LoadPublicKey(FILE* fp, EVP_PKEY** ppKey);
int LoadPublicKey(const char* szPath, EVP_PKEY** ppKey);

// Checks a PKCS#1 v1.5 RSA signature with SHA-1 over the data: 0 when it is good, else -1. A null key
// or a key object without modulus gives -1 without attempting the verification.
int RSAVerify(EVP_PKEY* pKey, const unsigned char* pbData, int iDataLen, const unsigned char* pbSign,
              int iSignLen);

// Checks a triple-DES signature: the signature deciphered with the key (ECB, Des3Decrypt) must begin
// with the data. 0 when it does; -1 when it does not, when the key holds fewer than 16 bytes (a key
// that was not loaded vouches for nothing), or when the data is empty or longer than the signature.
int DESVerify(const unsigned char* pbKey, int iKeyLen, const unsigned char* pbData, int iDataLen,
              const unsigned char* pbSign, int iSignLen);

// Deciphers iLen bytes (a multiple of 8) with two-key triple DES in ECB mode; the key's first 16 bytes
// are used, iKeyLen is not consulted. Returns 0.
int Des3Decrypt(const unsigned char* pbKey, int iKeyLen, const unsigned char* pbIn, unsigned char* pbOut,
                int iLen);
// DES(1, 1, key, no initial value, data, length, out, no length, 1). A negative length does nothing.
void des3DecodeECB(const unsigned char* pbKey, const unsigned char* pbData, int iLen, unsigned char* pbOut);

// The cipher wrapper.
//   dwAlg   0 single DES (8-byte key), 1 two-key triple DES (16 bytes), 2 three-key triple DES (24)
//   dwMode  2 CBC with the 8-byte initial value pbInitValue (left unchanged); 1, 3, 4 ECB
//   dwFlag  0 encipher, 1 decipher
// dwDataLen must be a multiple of 8. Any other value of an argument, CBC without an initial value or
// a length that is not a multiple of 8 does nothing: pbOut and *pdwOutLen are left as they were.
// Otherwise pbOut receives dwDataLen bytes (pbOut may be pbData) and *pdwOutLen, when given, dwDataLen.
void DES(uint32_t dwAlg, uint32_t dwMode, const unsigned char* pbKey, const unsigned char* pbInitValue,
         const unsigned char* pbData, uint32_t dwDataLen, unsigned char* pbOut, uint32_t* pdwOutLen,
         uint32_t dwFlag);

// Decodes Base64 (standard alphabet) in groups of 4 characters; a character outside the alphabet
// counts as 255. Each group gives its first byte, the second unless its third character is "=", the
// third unless its fourth character is "="; a "=" there ends the decoding. A last group cut short by
// the end of the text gives one byte less than it has characters. Stops when iOutSize bytes are
// written. Returns the number of bytes written.
int base64_decode(const char* szText, unsigned char* pbOut, int iOutSize);
