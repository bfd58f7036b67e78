// The QR code classification over arbitrary texts of any length, at both sides, with QR ticket support
// on: the code is handed over in a buffer of exactly its length (no terminator), the order number and
// token buffers are exactly the caller's sizes; no read or write past any of them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "CloudAGService.h"
#include "SpecParamAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static cSpecParamAnalysis s_Spec;
    static CCloudAGService s_Svc(nullptr, &s_Spec);
    static bool s_bReady = false;
    if (!s_bReady) {
        s_Spec.UpdateParamValueToMapList(STATION_CODE, "0301");
        s_Svc.g_IsSupportQRCode = true;
        s_Svc.m_mapTransfer[0x0301].push_back(0x0415);
        s_bReady = true;
    }
    char* pszCode = new char[size > 0 ? size : 1];
    if (size > 0) memcpy(pszCode, data, size);
    char* pszOrderNo = new char[256];
    char* pszToken = new char[1024];
    for (const bool bEntry : {true, false}) {
        int iChannel = 0;
        const int iRet = s_Svc.CheckIsValidQRCode(static_cast<int>(size), size > 0 ? pszCode : nullptr, &iChannel,
                                                  pszOrderNo, pszToken, bEntry);
        if (strnlen(pszOrderNo, 256) > 255 || strnlen(pszToken, 1024) > 1023) __builtin_trap();
        if (iChannel < -1 || iChannel > 2 || (iRet == 0 && iChannel != 2)) __builtin_trap();
    }
    delete[] pszToken;
    delete[] pszOrderNo;
    delete[] pszCode;
    return 0;
}
