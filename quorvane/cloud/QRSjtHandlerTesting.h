// Helpers for the tests, fuzz targets and benchmarks of the single-journey QR ticket check: codes made
// with the test keys, QR business rules set by hand, and the end of a handler made by a test.
//
//   qrsjt_testing::InstallKeys(root);                     // the three key files into Afc/Config
//   qrsjt_testing::ST_TICKET t = {123456, 3, {0x03, 0x12}, 5, tSold, tNow};
//   std::string code48 = qrsjt_testing::MakeCode(t, false);    // triple-DES signature
//   std::string code196 = qrsjt_testing::MakeCode(t, true);    // RSA signature
//   qrsjt_testing::CScriptedRules rules;                  // fare 200, every station accepted
//   CQRSjtHandler* p = new CQRSjtHandler(&log, &g_SpecParam);
//   p->Init(&rules);
//   qrsjt_testing::ReleaseHandler(p);                     // threads stopped, store and key freed
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "QRSJTResultProcess.h"
#include "QRSjtBizParameter.h"
#include "QRSjtCrypto.h"
#include "QRSjtHandler.h"

namespace qrsjt_testing {

inline std::string TestDataDir() { return platform::testing::SourceDir() + "/quorvane/cloud/testdata/"; }

// Copies the public key, block key and signature key of the test data into the root's Afc/Config.
inline void InstallKeys(const platform::testing::TempRoot& root) {
    for (const char* name : {"zorvel.der", "des.key", "dessign.key"})
        root.WriteFile(std::string("/data/Afc/Config/") + name,
                       platform::testing::ReadWholeFile(TestDataDir() + name));
}

// A key of the test data (16 bytes used).
inline ST_DES_KEY TestDesKey(const char* name) {
    ST_DES_KEY stKey;
    memset(&stKey, 0, sizeof stKey);
    if (FILE* fp = fopen((TestDataDir() + name).c_str(), "r")) {
        LoadDESKey(fp, &stKey);
        fclose(fp);
    }
    return stKey;
}

// What a ticket block holds.
struct ST_TICKET {
    uint32_t id;
    int status;           // decimal, written as two BCD digits
    uint8_t station[2];   // ticket form
    uint8_t balance100;   // remaining value / 100
    int32_t handleDate;
    int32_t timestamp;
};

inline void PutBigEndian32(uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The 16 plain bytes of a ticket block.
inline std::vector<unsigned char> PlainBlock(const ST_TICKET& t) {
    std::vector<unsigned char> b(16, 0);
    PutBigEndian32(t.id, &b[0]);
    b[4] = static_cast<unsigned char>(((t.status / 10) << 4) | (t.status % 10));
    b[5] = t.station[0];
    b[6] = t.station[1];
    b[7] = t.balance100;
    PutBigEndian32(static_cast<uint32_t>(t.handleDate), &b[8]);
    PutBigEndian32(static_cast<uint32_t>(t.timestamp), &b[12]);
    return b;
}

inline std::vector<unsigned char> Encipher(const std::vector<unsigned char>& in, const ST_DES_KEY& key) {
    std::vector<unsigned char> out(in.size(), 0);
    uint32_t n = 0;
    DES(1, 1, key.key24, nullptr, in.data(), static_cast<uint32_t>(in.size()), out.data(), &n, 0);
    return out;
}

inline std::string Base64(const std::vector<unsigned char>& in) {
    std::vector<unsigned char> out(4 * ((in.size() + 2) / 3) + 1, 0);
    const int n = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

// PKCS#1 v1.5 with SHA-1 by the test private key (128 bytes).
inline std::vector<unsigned char> RsaSign(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> sig;
    FILE* fp = fopen((TestDataDir() + "test_private.pem").c_str(), "r");
    if (!fp) return sig;
    EVP_PKEY* pKey = PEM_read_PrivateKey(fp, nullptr, nullptr, nullptr);
    fclose(fp);
    if (!pKey) return sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t n = 0;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, pKey) == 1 &&
        EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size()) == 1) {
        sig.resize(n);
        if (EVP_DigestSign(ctx, sig.data(), &n, data.data(), data.size()) != 1) sig.clear();
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pKey);
    return sig;
}

// A code as the issuer makes it: the block enciphered with the block key, then signed with RSA
// (196 characters) or with the signature key (48 characters).
inline std::string MakeCode(const ST_TICKET& t, bool bRsa) {
    const std::vector<unsigned char> block = Encipher(PlainBlock(t), TestDesKey("des.key"));
    const std::vector<unsigned char> sig = bRsa ? RsaSign(block) : Encipher(block, TestDesKey("dessign.key"));
    return Base64(block) + Base64(sig);
}

// QR business rules set by hand: a fare of 200, every station accepted, the same business day, and
// the base class's time limits (clock difference 60 s, journey 36000 s, update 1800 s, lowest fare 0).
class CScriptedRules final : public IQRSjtBizParameter {
  public:
    CScriptedRules() : IQRSjtBizParameter(nullptr) { m_bIsDeductToZero = false; }
    int Init() override { return m_iInitResult; }
    int CalculateFare(unsigned char* pOrigin, unsigned char* pDest, unsigned int iProductType, time_t iEntryTime,
                      time_t iExitTime, int* iFareValue, int* iFareValueOffed) override {
        ++m_iFareCalls;
        memcpy(m_abyFareOrigin, pOrigin, 2);
        memcpy(m_abyFareDest, pDest, 2);
        m_uiFareProduct = iProductType;
        m_tFareEntry = iEntryTime;
        m_tFareExit = iExitTime;
        *iFareValue = m_iFare;
        *iFareValueOffed = 0;
        return m_iFareResult;
    }
    bool IsTransferStation(unsigned char*, unsigned char*) override {
        ++m_iTransferCalls;
        return m_bTransfer;
    }
    bool IsDateExpired(time_t, time_t, unsigned int) override { return m_bDateExpired; }

    int m_iInitResult = 0;
    int m_iFare = 200;
    int m_iFareResult = 0;
    bool m_bTransfer = true;
    bool m_bDateExpired = false;
    int m_iFareCalls = 0;
    int m_iTransferCalls = 0;
    unsigned char m_abyFareOrigin[2] = {0, 0};
    unsigned char m_abyFareDest[2] = {0, 0};
    unsigned int m_uiFareProduct = 0;
    time_t m_tFareEntry = 0;
    time_t m_tFareExit = 0;
};

// Ends a handler made by a test: the store's threads stopped, the store and the key freed (the
// process's handler lives to the end). The rules object is the caller's.
inline void ReleaseHandler(CQRSjtHandler* pHandler) {
    if (!pHandler) return;
    if (pHandler->pResultProcess) {
        pHandler->pResultProcess->StopThreads();
        delete pHandler->pResultProcess;
    }
    EVP_PKEY_free(pHandler->m_pRSA);
    delete pHandler;
}

}  // namespace qrsjt_testing
