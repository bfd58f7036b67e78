// Feeds arbitrary transaction answers to the gate and variant result conversions.
//
// Input: byte 0 picks the converter (bit 0: variant), bytes 1..5 are the status (RETINFO as on the
// wire), the rest is the answer record as the reader service link hands it over (at most 4096 bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "TpuSzTxnConvert.h"

namespace {

void Check(bool bCondition) {
    if (!bCondition) __builtin_trap();
}

void CheckStored(const CTpuGzTxnConvert& conv) {
    const ST_UD_DATA_VUR& ud = conv.m_UDData;
    Check(ud.ucUdCount == UD_COUNT_NO_UD || (ud.ucUdCount >= 1 && ud.ucUdCount <= UD_MAX_ENTRIES));
    for (int i = 0; i < UD_MAX_ENTRIES; ++i) Check(ud.arSingleUdDataProjList[i].tranlen <= UD_MAX_LEN);
    Check(memchr(conv.m_TranResult.CardNo, 0, sizeof conv.m_TranResult.CardNo) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + RETINFO_WIRE_SIZE) return 0;
    const bool bVariant = (data[0] & 1) != 0;
    RETINFO stRet;
    RetInfoFromBytes(data + 1, RETINFO_WIRE_SIZE, &stRet);
    size_t nRecord = size - 1 - RETINFO_WIRE_SIZE;
    if (nRecord > 4096) nRecord = 4096;
    // An exact-size copy, so that any read past the record is caught.
    std::vector<char> record(data + 1 + RETINFO_WIRE_SIZE, data + 1 + RETINFO_WIRE_SIZE + nRecord);

    CTpuSzTxnConvert sz(nullptr);
    CTpuGzTxnConvert gz(nullptr);
    CTpuGzTxnConvert& conv = bVariant ? static_cast<CTpuGzTxnConvert&>(sz) : gz;

    TRANRESULT_VUR stResult;
    memset(&stResult, 0, sizeof stResult);
    char* pRecord = record.empty() ? nullptr : record.data();
    conv.FillVrGateTxnToTranResult(&stRet, pRecord, static_cast<int>(record.size()), &stResult);
    conv.SaveTxnResultAndUd(&stResult, static_cast<unsigned short>(record.size()), pRecord);
    CheckStored(conv);

    char szText[TPU_ERROR_INFO_MIN_SIZE + 1];
    szText[TPU_ERROR_INFO_MIN_SIZE] = 0x5A;
    conv.GetErrorCodeInfo(stRet.wErrCode, stRet.bNoticeCode, szText, TPU_ERROR_INFO_MIN_SIZE);
    Check(szText[TPU_ERROR_INFO_MIN_SIZE] == 0x5A);
    Check(memchr(szText, 0, TPU_ERROR_INFO_MIN_SIZE) != nullptr);
    return 0;
}
