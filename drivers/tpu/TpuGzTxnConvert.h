// The result conversion of the gate reader unit: a transaction answer (status and record) becomes the
// transaction result and its usage data, and a reader code becomes its text.
//
//   CTpuGzTxnConvert conv(&log);                  // CTpuSzTxnConvert for the variant reader service
//   TRANRESULT_VUR stResult;
//   memset(&stResult, 0, sizeof stResult);        // the caller zeroes the result before
//   if (iRecordLen > 0) {
//       conv.FillVrGateTxnToTranResult(&stRet, pRecord, iRecordLen, &stResult);
//       conv.SaveTxnResultAndUd(&stResult, iRecordLen, pRecord);
//   } else {
//       conv.ConvertTpuRetInfo(&stRet, &stResult);
//       conv.SaveTxnResultAndUd(&stResult, 0, nullptr);
//   }
//   // conv.m_TranResult / conv.m_UDData now hold the result until the next transaction.
//   char szText[64];
//   conv.GetErrorCodeInfo(35, 0, szText, sizeof szText);   // "35-0-余额不足"
//
// The five operations are virtual so that the variant replaces them; they call each other through
// the virtual table (the record conversions call ConvertTpuRetInfo and ConvertVrCardInfo). A reader
// unit owns one converter and forwards its conversion operations to it; the converter holds no link.
//
// Return values: 0 done; -1 a required pointer was null (nothing changed).
#pragma once

#include <cstddef>
#include <cstdint>

#include "GsTpuGzRecords.h"
#include "TpuVurRecords.h"

class CLogOper;

// Room every caller of GetErrorCodeInfo gives at least.
const size_t TPU_ERROR_INFO_MIN_SIZE = 64;

// The transaction result code of a status code (11 for a code not in the table).
int GsTpuGzStatusResultCode(int wErrCode);
// The text of a status code; nullptr for a code not in the table (the caller then shows "未知错误").
const char* GsTpuGzStatusText(int wErrCode);
// The text of a notice code; nullptr for a code not in the table.
const char* GsTpuGzNoticeText(int bNoticeCode);
// A bank-card amount: decimal text of up to 12 characters (leading blanks and a sign allowed, reading
// stops at the first other character, nothing readable gives 0; clamped to the 32-bit range).
int32_t GsTpuGzDecimalAmount(const uint8_t* pText, size_t nLen);

// The figures of one transaction as a reader answer gives them; the before amount is always the
// after amount plus the value (wrapping, as the reader's bytes may say anything).
struct ST_TXN_FIGURES {
    bool bOnePerson;       // GroupAuthCount becomes 1; false (a lock) leaves what the caller set
    int32_t lAfterAmount;  // balance after the transaction
    int32_t lTransValue;   // amount of the transaction
    uint8_t ucBlockFlag;   // the card was locked
    int iTicketUsedCount;  // rides counted by the card
};

class CTpuGzTxnConvert {
  public:
    explicit CTpuGzTxnConvert(CLogOper* pLogOper);
    virtual ~CTpuGzTxnConvert();
    CTpuGzTxnConvert(const CTpuGzTxnConvert&) = delete;
    CTpuGzTxnConvert& operator=(const CTpuGzTxnConvert&) = delete;

    // Status and record into the result; the record kind is chosen by its length.
    virtual int FillVrGateTxnToTranResult(RETINFO* pstRetInfo, char* pcTxnData, int iTxnDataLen,
                                          TRANRESULT_VUR* pTranResult);
    // The text of an error and notice code, bounded by nErrorInfoSize (at least 64 from every caller).
    virtual int GetErrorCodeInfo(int wErrCode, int bNoticeCode, char* pErrorInfo,
                                 size_t nErrorInfoSize = TPU_ERROR_INFO_MIN_SIZE);
    // Result code and the reader's codes from the status.
    virtual int ConvertTpuRetInfo(RETINFO* pstRetInfo, TRANRESULT_VUR* pTranResult);
    // Product category, issuer, product type and card type from the ticket main and sub type.
    virtual int ConvertVrCardInfo(TRANRESULT_VUR* pTranResult, unsigned char iProductMainType,
                                  unsigned char iProductSubType);
    // Stores the result and the record as usage data (m_TranResult, m_UDData).
    virtual int SaveTxnResultAndUd(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen, void* pUDData);

    void FillVrEntryGateToTranResult(RETINFO* pstRetInfo, ENTRYGATE* pRecord, TRANRESULT_VUR* pTranResult);
    void FillVrExitGateToTranResult(RETINFO* pstRetInfo, PURSETRADE* pRecord, TRANRESULT_VUR* pTranResult);
    void FillVrLockToTranResult(RETINFO* pstRetInfo, TICKETLOCK* pRecord, TRANRESULT_VUR* pTranResult);
    void FillVrPBOCEntryGateToTranResult(RETINFO* pstRetInfo, PBOCENTRYGATE* pRecord,
                                         TRANRESULT_VUR* pTranResult);
    void FillVrPBOCExitGateToTranResult(RETINFO* pstRetInfo, PBOCEXITGATE* pRecord,
                                        TRANRESULT_VUR* pTranResult);
    void FillVrPBOCTicketLockGateToTranResult(RETINFO* pstRetInfo, PBOCTICKETLOCK* pRecord,
                                              TRANRESULT_VUR* pTranResult);

    // The result of the last transaction and its usage data, handed out by the unit's GetUdData.
    TRANRESULT_VUR m_TranResult;
    ST_UD_DATA_VUR m_UDData;

  protected:
    // The fields every record conversion sets the same way.
    void FillCommon(RETINFO* pstRetInfo, const uint8_t* pbTicketType, const char* pcLogicalID, size_t nIdLen,
                    TRANRESULT_VUR* pTranResult);
    // Sets the amounts, block flag, used count and (unless a lock) the group size of the result.
    void SetFigures(const ST_TXN_FIGURES& stFigures, TRANRESULT_VUR* pTranResult);
    // Warns on standard output when usage data is still pending, then clears the stored result.
    void ClearStored();
    // Ends a SaveTxnResultAndUd once the usage data is taken: a store that took no entry holds a
    // result without usage data; logs the outcome and keeps the result. Returns 0.
    int KeepResult(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen);

    CLogOper* pst_m_Log;

  private:
    // One record conversion: null pointers do nothing; the common fields, then the record's figures.
    template <typename TRecord>
    void FillRecord(RETINFO* pstRetInfo, const TRecord* pRecord, TRANRESULT_VUR* pTranResult);
};
