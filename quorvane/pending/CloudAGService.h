// Cloud gate service object (stand-in until the cloud subsystem lands).
#pragma once

struct __TRANRESULT_VUR;
struct _ST_TPU_ERROR_INFO_;
struct _ST_UD_DATA_VUR_;

class CCloudAGService {
public:
    virtual ~CCloudAGService();
    void InitService();
    bool g_IsSupportQRCode = false;

    // ---- QR passage (stand-in: no code is accepted without the cloud subsystem) ----
    // 0 when the code may be used. 4 for no code, a length below 1 or while QR ticket support is off;
    // the stand-in refuses every other code with 4 as well. The code is read by its length only; the
    // order number (256 bytes) and token (1024 bytes) are cleared, the channel type set to 0.
    int CheckIsValidQRCode(int iLength, char* pszCode, int* piChannelType, char* pszOrderNo, char* pszOrderToken,
                           bool bEntry);
    // Carries out a QR passage into the result, the error information and the usage data; 0 on
    // success. The stand-in makes none: -1, nothing written.
    int ExeTicketTrade(bool bEntry, int iLength, char* pszCode, int* piChannelType, char* pszOrderNo,
                       char* pszOrderToken, __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstErrorInfo,
                       _ST_UD_DATA_VUR_* pstUd);
    // Sets the usage data to one record of a QR passage: kind "53" (entry) or "54" (exit), the order
    // number (32 bytes, zero-padded, cut to fit) and the price (int32, little-endian).
    void CreateDoDarovUD(char* pszOrderNo, _ST_UD_DATA_VUR_* pstUd, bool bEntry, int iPrice);
};

extern CCloudAGService g_cloudAgService;
