// Feeds arbitrary texts of 48 and 196 characters to the single-journey QR check, with the test keys
// loaded and rules that accept every station: no input crashes it and none passes. The first byte
// chooses the length (even: 48, odd: 196); the others give the characters, those below 0x80 mapped
// into the Base64 alphabet and "=", the others kept (a NUL becomes "A"), repeated to the length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QRSJTResultProcess.h"
#include "QRSjtCrypto.h"
#include "QRSjtHandler.h"
#include "QRSjtHandlerTesting.h"
#include "TicketProcess.h"
#include "TpuVurRecords.h"

namespace {

// The public key of the test data (zorvel.der).
const unsigned char kPublicKeyDer[] = {
    0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00, 0xc7, 0xe1, 0x3f, 0x67, 0x82, 0x08, 0x0f, 0x15,
    0xd5, 0xf7, 0x97, 0x8d, 0x75, 0x4e, 0xf7, 0x24, 0xb9, 0x5a, 0x26, 0xc5, 0x40, 0x4c, 0x20,
    0xcb, 0xb5, 0x8c, 0x43, 0x82, 0x23, 0xe7, 0xe6, 0x0a, 0x7d, 0x1f, 0x87, 0x2c, 0xb0, 0x60,
    0x2c, 0xe1, 0x5e, 0x60, 0x49, 0xce, 0xdb, 0xc1, 0x7a, 0x16, 0x93, 0x49, 0x70, 0xce, 0x07,
    0x18, 0xd4, 0x33, 0xe2, 0x01, 0x83, 0x4c, 0xf8, 0x31, 0xd9, 0x97, 0xc1, 0x0b, 0xa3, 0xa3,
    0x8d, 0x90, 0x82, 0xac, 0xdd, 0xc4, 0xc3, 0xce, 0xfe, 0x8a, 0x02, 0xcb, 0x0c, 0xea, 0xdd,
    0x55, 0xb3, 0x21, 0x33, 0x73, 0xd2, 0xf0, 0x75, 0xa3, 0x84, 0xfe, 0x43, 0x26, 0xc5, 0x70,
    0x8e, 0x57, 0x53, 0xfc, 0x1c, 0x09, 0x70, 0xb5, 0xf9, 0x1f, 0xd9, 0xa0, 0x72, 0xca, 0xc2,
    0xa3, 0xed, 0x0c, 0x1f, 0xe6, 0xae, 0x0d, 0xfe, 0xc0, 0x13, 0x93, 0x6e, 0xc1, 0x46, 0x13,
    0x02, 0x03, 0x01, 0x00, 0x01,
};

CQRSjtHandler* Handler() {
    static qrsjt_testing::CScriptedRules s_Rules;
    static CQRSjtHandler* s_pHandler = [] {
        CQRSjtHandler* p = new CQRSjtHandler(nullptr, nullptr);  // the store is not started: no threads
        FILE* fp = fmemopen(const_cast<unsigned char*>(kPublicKeyDer), sizeof kPublicKeyDer, "rb");
        if (fp == nullptr || DER_Read_PublicKey(fp, &p->m_pRSA) != 0) abort();
        fclose(fp);
        int32_t n = 0;
        Base16Decode("0123456789ABCDEFFEDCBA9876543210", p->m_DesKey.key24, &n, sizeof p->m_DesKey.key24);
        p->m_DesKey.keyLen = n;
        Base16Decode("1122334455667788AABBCCDDEEFF0011", p->m_DesSignKey.key24, &n, sizeof p->m_DesSignKey.key24);
        p->m_DesSignKey.keyLen = n;
        memcpy(p->m_caStationCode, "0312", 4);
        p->m_caCardStationCode[0] = 0x03;
        p->m_caCardStationCode[1] = 0x12;
        p->m_pParameter = &s_Rules;
        p->m_iLocalResultWaitMs = 0;
        return p;
    }();
    return s_pHandler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (size < 2) return 0;
    const int iLen = (data[0] & 1) ? 196 : 48;
    std::string text(static_cast<size_t>(iLen), 'A');
    for (int i = 0; i < iLen; ++i) {
        const uint8_t b = data[1 + static_cast<size_t>(i) % (size - 1)];
        text[static_cast<size_t>(i)] = b < 0x80 ? kAlphabet[b % 65] : static_cast<char>(b);
    }
    CQRSjtHandler* p = Handler();
    TRANRESULT_VUR stResult;
    memset(&stResult, 0, sizeof stResult);
    ST_TPU_ERROR_INFO stError;
    memset(&stError, 0, sizeof stError);
    ST_UD_DATA_VUR stUd;
    memset(&stUd, 0, sizeof stUd);
    const int iRet = p->ExecuteGateTransaction((data[0] & 2) != 0, iLen, &text[0], nullptr, nullptr, nullptr,
                                               &stResult, &stError, &stUd);
    if (iRet == 0 || stResult.TranResultCode == 0 || stError.iLastError != iRet) abort();
    if (stResult.AfterAmount != stResult.BeforAmount || stResult.TransValue != 0 || stUd.ucUdCount != 0) abort();
    // Whatever got past the signature asked for a status query: drop it, the store has no threads here.
    CQRSJTResultProcess* pStore = p->pResultProcess;
    pthread_mutex_lock(&pStore->m_hReqMutex);
    for (ST_QRCodeSjtData* q : pStore->m_ServerStatusReqList) CQRSJTResultProcess::RemoveItem(q);
    pStore->m_ServerStatusReqList.clear();
    pthread_mutex_unlock(&pStore->m_hReqMutex);
    return 0;
}
