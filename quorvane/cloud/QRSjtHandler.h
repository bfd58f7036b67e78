// The single-journey QR ticket check: verifies a code's signature, deciphers its ticket block, checks
// the time stamp, the ticket state and the journey rules of the QR business parameters, writes the
// ticket's new state and the passage's usage-data record, and hands the passage to the QR result store.
//
//   CQRSjtHandler* pHandler = new CQRSjtHandler(&g_LogOper, &g_SpecParam);   // creates the store
//   pHandler->Init(new GzBizParameter(&g_LogOper));  // codes, keys, store threads; the rules' Init result
//   if (pHandler->CheckIsValidQRCode(iLen, pszCode) == 0)                     // 196 or 48 characters
//       iRet = pHandler->ExecuteGateTransaction(bEntry, iLen, pszCode, &iChannel, caOrderNo, caOrderToken,
//                                               &stResult, &stError, &stUd);  // EM_SQ_SJT_RESULT_CODE
//
// The code (196 or 48 characters): characters 0..23 the enciphered 16-byte ticket block in Base64, the
// rest the signature in Base64: a 128-byte RSA signature (PKCS#1 v1.5, SHA-1) over the enciphered bytes
// for 196 characters, the enciphered bytes enciphered once more with the signature key (two-key triple
// DES, ECB) for 48. The ticket block, deciphered with the block key (big-endian numbers):
//
//   0 ticket id 4 | 4 state, two BCD digits 1 | 5 station of the last handling 2 (0312: 03 12)
//   7 remaining value / 100 1 | 8 time of the last handling 4 | 12 time the code was made 4
//
// One handler lives for the process (created only with QR ticket support on); its members are written
// by the constructor and Init only, and the check runs on the ticket business thread, one code at a
// time, without a lock of its own. The result store's threads get and give copies.
#pragma once

#include <cstdint>
#include <ctime>

#include "QRSjtCrypto.h"
#include "QRSjtRecords.h"

class CLogOper;
class cSpecParamAnalysis;
class CQRSJTResultProcess;
class IQRSjtBizParameter;
struct __TRANRESULT_VUR;
struct _ST_TPU_ERROR_INFO_;
struct _ST_UD_DATA_VUR_;

// The product type of a single-journey QR ticket.
const unsigned int QRSJT_PRODUCT_TYPE = 257;
// How long a good passage waits for a newer state of the ticket from the result store.
const int QRSJT_LOCAL_RESULT_WAIT_MS = 300;

// The first 4 characters of a station code text as hexadecimal digits packed into 2 bytes ("0312"
// gives 03 12); the text is cut after its fourth character. Bytes that get no digits stay 0.
void ConvertStationCodeToCardCode(char* pszStationCode, unsigned char* pbyCardCode);
// A time (seconds since 1970) as 7 bytes of packed BCD of the local date and time: YYYY MM DD hh mm ss.
void Time_t_to_BCD(time_t tTime, unsigned char* pbyBcd);
// The 16 deciphered bytes of a ticket block into a ticket state (see above): the id and the two times
// big-endian, the state from its two BCD digits, the station copied, the remaining value times 100.
// The signature and every other field are left as they were.
void Buf2stSjtData(const unsigned char* pbyBuf, ST_QRCodeSjtData* pstSjtData);

class CQRSjtHandler {
  public:
    // Stores the log and the parameter store, clears the codes and creates the result store.
    CQRSjtHandler(CLogOper* pLogOper, cSpecParamAnalysis* pSpecPara);
    // Releases nothing: the store, the key and the rules live as long as the process.
    virtual ~CQRSjtHandler();
    CQRSjtHandler(const CQRSjtHandler&) = delete;
    CQRSjtHandler& operator=(const CQRSjtHandler&) = delete;

    // Reads the station, line, device and city codes, the three keys ("/data/Afc/Config/zorvel.der",
    // "des.key", "dessign.key"; a key that does not load is logged and left empty), starts the result
    // store and keeps the rules; returns the rules' Init result.
    int Init(IQRSjtBizParameter* pParameter);
    // 0 when the length is 196 or 48, otherwise 1; the text is not looked at.
    int CheckIsValidQRCode(int iQRCodeLength, char* pszQRCode);
    // Checks one code (the channel type, order number and token are not used) and fills the transaction
    // result and the error numbers always, the usage-data block when the code passes. Returns the
    // EM_SQ_SJT_RESULT_CODE of the check.
    int ExecuteGateTransaction(bool bEntry, int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType,
                               char* caOrderNo, char* caOrderToken, __TRANRESULT_VUR* pstTranResult,
                               _ST_TPU_ERROR_INFO_* pstTpuError, _ST_UD_DATA_VUR_* stUd);

    // ---- the steps of the check ----
    // The check itself into the passage data (zeroed by the caller).
    int _ExecuteGateTransaction(bool bEntry, int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType,
                                char* caOrderNo, char* caOrderToken, __TRANRESULT_VUR* pstTranResult,
                                _ST_TPU_ERROR_INFO_* pstTpuError, _ST_UD_DATA_VUR_* stUd,
                                ST_QRCodeSjtTxnData* pstSjtTxnData);
    // 20 when the code was made further from now than the allowed clock difference, else 0.
    EM_SQ_SJT_RESULT_CODE CheckTimeStamp(const ST_QRCodeSjtData* pstCardData, time_t tNow);
    // The state rules of entry and exit (30, 31, 32, 40, 41, 51), else 0.
    EM_SQ_SJT_RESULT_CODE CheckTicketStatus(bool bEntry, const ST_QRCodeSjtData* pstCardData, time_t tNow);
    // 61 when the ticket's station is not accepted at this gate's station, else 0.
    EM_SQ_SJT_RESULT_CODE CheckStationIsOk(unsigned char* pbyTicketStation, unsigned char* pbyOwnStation);
    // The journey time at an exit: 33 last handling in the future, 30 journey too long (state 4), 34 too
    // long after an update (10, 12, 13, 14), 42 any other state, else 0.
    EM_SQ_SJT_RESULT_CODE CheckOverTime(const ST_QRCodeSjtData* pstCardData, time_t tNow);
    // The new state of the passage (stTxnData) from the state read (stCardData) and the working result.
    void WriteSjtData(bool bEntry, time_t tNow, const unsigned char* pbyStation, int iFare,
                      ST_QRCodeSjtTxnData* pstSjtTxnData);
    // The passage's usage-data record: "53" for an entry, "54" for an exit and for every passage of a
    // station whose code begins with "68". Returns the record length (0 for a null block).
    int CreateDoDarovUD(const ST_QRCodeSjtTxnData* pstSjtTxnData, _ST_UD_DATA_VUR_* stUd, bool bEntry,
                        int iTicketPrice);
    int CreateDoDarovUD_Entry(const ST_QRCodeSjtTxnData* pstSjtTxnData, _ST_UD_DATA_VUR_* stUd, int iTicketPrice);
    int CreateDoDarovUD_Exit(const ST_QRCodeSjtTxnData* pstSjtTxnData, _ST_UD_DATA_VUR_* stUd, int iTicketPrice);
    // The transaction result and the error numbers of a check; returns iResult.
    int FillTranResult(bool bEntry, const ST_QRCodeSjtTxnData* pstSjtTxnData, int iResult,
                       __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstTpuError);

    // ---- members ----
    IQRSjtBizParameter* m_pParameter;      // the QR business rules: null until Init, not owned
    CLogOper* m_pLogOper;
    cSpecParamAnalysis* m_SpecPara;
    char m_caCityCode[64];                 // 202
    char m_caStationCode[64];              // 2, cut to 4 characters by Init
    char m_caDeviceCode[64];               // 1
    char m_caLineCode[64];                 // 3
    unsigned char m_caCardStationCode[2];  // own station in ticket form (0312: 03 12)
    CQRSJTResultProcess* pResultProcess;   // the QR result store, created by the constructor
    EVP_PKEY* m_pRSA;                      // the issuer's public key (196-character codes)
    ST_DES_KEY m_DesKey;                   // the block key
    ST_DES_KEY m_DesSignKey;               // the signature key (48-character codes)
    // How long a good passage waits for a newer state (QRSJT_LOCAL_RESULT_WAIT_MS; benchmarks set 0).
    int m_iLocalResultWaitMs;
};
