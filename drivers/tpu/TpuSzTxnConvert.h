// The result conversion of the variant reader service: its transaction answer is a 54-byte trade echo
// followed by the usage-data records, and it reports the reason of a refusal in the notice code.
//
//   CTpuSzTxnConvert conv(&log);     // holds an empty result with usage-data count 255 from the start
//   conv.FillVrGateTxnToTranResult(&stRet, pAnswer, iAnswerLen, &stResult);
//   conv.SaveTxnResultAndUd(&stResult, iAnswerLen, pAnswer);   // up to two usage-data records
//   char szText[128];
//   conv.GetErrorCodeInfo(5, 2, szText, sizeof szText);       // "05-2-天线有效区域有多张卡"
//
// Transaction answer (numbers little-endian):
//
//   0       1..16        17    18     19..22  23    24     25..28    29    30     31..32 33..34
//   medium | physical id | type | sub | card no | trade | sub | balance | unit | recyc | voice | light
//   35..38  39    40..43    44..47        48..51        52..53
//   amount | lock | trade no | grey trade no | total amount | record count
//   54.. records: length (16 bits) + that many bytes, each; when the record count is 0 and the 16
//        bits at 54 are above 0, those bits are the count and the records start at 56.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TpuGzTxnConvert.h"

// The head of the variant's transaction answer; byte arrays only, numbers read with GsTpuGzLe32/Le16.
typedef struct _reVavovInOutUDEcho {
    uint8_t ucCardMediumType;
    uint8_t ucPhysicalId[16];
    uint8_t ucCardType;  // ticket main type
    uint8_t ucCardSubType;
    uint8_t iCardNo[4];  // unsigned
    uint8_t ucTradeType;
    uint8_t ucTradeSubType;
    uint8_t unBalance[4];  // balance after the transaction
    uint8_t ucWalletUnit;
    uint8_t needRecycle;
    uint8_t voiceHint[2];
    uint8_t LightHint[2];
    uint8_t treatValue[4];  // amount of the transaction
    uint8_t ucLockFlag;
    uint8_t iTradeNo[4];
    uint8_t iGreyTradeNo[4];
    uint8_t iTradeTotalMoney[4];
    uint8_t udRecordNum[2];
} reVavovInOutUDEcho;

const int SZ_TRADE_ECHO_LEN = 54;
static_assert(sizeof(reVavovInOutUDEcho) == SZ_TRADE_ECHO_LEN, "trade echo is 54 bytes, no gaps");
static_assert(offsetof(reVavovInOutUDEcho, treatValue) == 35 &&
                  offsetof(reVavovInOutUDEcho, udRecordNum) == 52,
              "trade echo layout");

// Usage-data records taken from one answer at most.
const int SZ_MAX_UD_RECORDS = 2;

// One row of the variant's code table.
typedef struct _ST_SZ_ERROR_CODE_MAP {
    int iSzErrCode;        // the reader's code, compared with the notice code
    int emTrCode;          // the transaction result code (TxnResultCode_t or a number beyond it)
    char strErrText[100];  // zero-terminated
} ST_SZ_ERROR_CODE_MAP;

// The variant's code table, searched from the first row; the first row with the code wins.
extern const ST_SZ_ERROR_CODE_MAP g_szErrCodeMapList[];
extern const size_t g_szErrCodeMapCount;

// The first row of g_szErrCodeMapList with the code, or nullptr.
const ST_SZ_ERROR_CODE_MAP* FindSzErrCodeMap(int iSzErrCode);

class CTpuSzTxnConvert : public CTpuGzTxnConvert {
  public:
    // Stores an empty result with usage-data count 255 at once (logged as a test call).
    explicit CTpuSzTxnConvert(CLogOper* pLogOper);
    ~CTpuSzTxnConvert() override;

    int FillVrGateTxnToTranResult(RETINFO* pstRetInfo, char* pcTxnData, int iTxnDataLen,
                                  TRANRESULT_VUR* pTranResult) override;
    int GetErrorCodeInfo(int wErrCode, int bNoticeCode, char* pErrorInfo,
                         size_t nErrorInfoSize = TPU_ERROR_INFO_MIN_SIZE) override;
    int ConvertTpuRetInfo(RETINFO* pstRetInfo, TRANRESULT_VUR* pTranResult) override;
    int ConvertVrCardInfo(TRANRESULT_VUR* pTranResult, unsigned char iProductMainType,
                          unsigned char iProductSubType) override;
    int SaveTxnResultAndUd(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen, void* pUDData) override;
};
