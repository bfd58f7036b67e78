#include "CloudAGService.h"

#include <cstdint>
#include <cstring>

#include "TpuVurRecords.h"

CCloudAGService g_cloudAgService;

CCloudAGService::~CCloudAGService() = default;
void CCloudAGService::InitService() {}

// ---- QR passage ----------------------------------------------------------------------------------

namespace {

const int kQrCheckRefused = 4;     // no code, or QR ticket support off
const int kOrderNoSize = 256;      // the caller's order number buffer
const int kOrderTokenSize = 1024;  // the caller's order token buffer
const int kUdOrderNoLen = 32;      // the order number's room in a QR usage-data record

}  // namespace

int CCloudAGService::CheckIsValidQRCode(int iLength, char* pszCode, int* piChannelType, char* pszOrderNo,
                                        char* pszOrderToken, bool) {
    if (piChannelType != nullptr) *piChannelType = 0;
    if (pszOrderNo != nullptr) memset(pszOrderNo, 0, kOrderNoSize);
    if (pszOrderToken != nullptr) memset(pszOrderToken, 0, kOrderTokenSize);
    if (pszCode == nullptr || iLength < 1 || !g_IsSupportQRCode) return kQrCheckRefused;
    return kQrCheckRefused;
}

int CCloudAGService::ExeTicketTrade(bool, int, char*, int*, char*, char*, __TRANRESULT_VUR*, _ST_TPU_ERROR_INFO_*,
                                    _ST_UD_DATA_VUR_*) {
    return -1;
}

void CCloudAGService::CreateDoDarovUD(char* pszOrderNo, _ST_UD_DATA_VUR_* pstUd, bool bEntry, int iPrice) {
    if (pstUd == nullptr) return;
    memset(pstUd, 0, sizeof *pstUd);
    ST_SINGLE_UD_DATA_VUR& stRecord = pstUd->arSingleUdDataProjList[0];
    uint8_t* p = stRecord.trandata;
    memcpy(p, bEntry ? "53" : "54", 2);
    if (pszOrderNo != nullptr) memcpy(p + 2, pszOrderNo, strnlen(pszOrderNo, kUdOrderNoLen));
    const uint32_t uPrice = static_cast<uint32_t>(iPrice);
    for (int i = 0; i < 4; ++i) p[2 + kUdOrderNoLen + i] = static_cast<uint8_t>((uPrice >> (8 * i)) & 0xFF);
    stRecord.tranlen = static_cast<uint16_t>(2 + kUdOrderNoLen + 4);
    stRecord.TranType = CARD_PHY_TYPE_QRCODE;
    pstUd->ucUdCount = 1;
}
