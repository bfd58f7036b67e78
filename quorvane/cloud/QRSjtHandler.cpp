/*
 * Checks single-journey QR ticket codes at a gate and builds the passage result. Init must run
 * first: it reads the gate's codes, loads the RSA key and the two DES keys, and stores the
 * business parameters; until then every check returns STATUS_ERROR. ExecuteGateTransaction calls
 * _ExecuteGateTransaction, which decodes the block and the signature, verifies the signature with
 * RSA for 196-character codes or triple DES for 48-character codes, deciphers the block, and asks
 * the result process for the server's state. It then applies the timestamp, status, station, fare
 * and overtime rules, writes the new ticket state and, for a good passage, checks it against the
 * server and builds the usage record. FillTranResult then copies the outcome into the caller's
 * result structures.
 */
#include "QRSjtHandler.h"
#include "GateCodes.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "GzBizParameter.h"
#include "LogOper.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "QRPassageUd.h"
#include "QRSJTResultProcess.h"
#include "QRSjtBizParameter.h"
#include "SpecParamAnalysis.h"
#include "TicketProcess.h"
#include "TpuVurRecords.h"

namespace {

// 24 Base64 characters decode to the 16-byte block. Every valid code starts with this block.
const int kBlockChars = 24;        // the Base64 text of the 16-byte ticket block
const int kBlockBytes = 16;
const int kRsaCodeLength = 196;    // block and 128-byte RSA signature
const int kDesCodeLength = 48;     // block and 16-byte triple-DES signature
const int kRsaSignBytes = 128;
const int kDesSignBytes = 16;
// 196 - 24 = 172 characters, enough for the RSA signature text. A 48-character code uses only 24
// of them.
const int kSignTextMax = kRsaCodeLength - kBlockChars;   // 172 characters
// Only the first 24 signature characters are stored in stCardData.SIGNATURE, which is the whole
// DES signature but a prefix of an RSA one.
const size_t kSignatureCopied = 24;   // characters of the signature text kept in the ticket state

// Reads 4 bytes most significant first, so {0x00, 0x01, 0x02, 0x03} gives 0x00010203.
uint32_t BigEndian32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Whether a check result is reported to the QR ticket service.
bool IsSentToServer(int iResult) {
    // Only these results are flagged for the ticket service. Other results still reach
    // PushNewResult, with the flag set to false.
    return iResult == EM_SQ_SJT_RESULT_CODE_OK || iResult == EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME ||
           iResult == EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE ||
           iResult == EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE ||
           iResult == EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME;
}

}  // namespace

// The "[%s][%s][%d]" formats expect class, function and line first. SJT_LOG_AT supplies only file
// and line, for "[%s][%d]" formats. Both log nothing when there is no log object.
#define SJT_LOG(level, fmt, ...)                                                                      \
    do {                                                                                              \
        if (m_pLogOper) m_pLogOper->level(0, 0, fmt, "CQRSjtHandler", __FUNCTION__, __LINE__, ##__VA_ARGS__); \
    } while (0)
// The check's own lines name the source file and line only.
#define SJT_LOG_AT(level, fmt, ...)                                                      \
    do {                                                                                 \
        if (m_pLogOper) m_pLogOper->level(0, 0, fmt, __FILE__, __LINE__, ##__VA_ARGS__); \
    } while (0)

// ---- free routines ------------------------------------------------------------------------------

void ConvertStationCodeToCardCode(char* pszStationCode, unsigned char* pbyCardCode) {
    // Clears the output first, so a null station code yields a card code of 0, 0.
    if (pbyCardCode == nullptr) return;
    pbyCardCode[0] = pbyCardCode[1] = 0;
    if (pszStationCode == nullptr) return;
    // Cuts the caller's own string to 4 characters in place before converting it.
    if (strnlen(pszStationCode, 5) > 4) pszStationCode[4] = '\0';
    unsigned char aby[2] = {0, 0};
    GzBizParameter::ConvertStationCodeToCardCode(pszStationCode, aby);
    memcpy(pbyCardCode, aby, sizeof aby);
}

void Time_t_to_BCD(time_t tTime, unsigned char* pbyBcd) {
    if (pbyBcd == nullptr) return;
    // The 7-byte output is cleared before the conversion.
    memset(pbyBcd, 0, 7);
    char szTime[16] = {0};
    ConvertSecToString(static_cast<int>(tTime), szTime);
    StringToBCD(szTime, reinterpret_cast<char*>(pbyBcd));
}

// Byte layout: 0-3 ticket id big-endian, 4 status as two BCD digits, 5-6 station, 7 balance in
// hundreds, 8-11 handling date, 12-15 timestamp.
void Buf2stSjtData(const unsigned char* pbyBuf, ST_QRCodeSjtData* pstSjtData) {
    if (pbyBuf == nullptr || pstSjtData == nullptr) return;
    pstSjtData->QR_SJT_ID = BigEndian32(pbyBuf);
    // The two nibbles are read as decimal digits: 0x12 gives status 12.
    pstSjtData->SQ_SJT_STATUS = static_cast<EM_SQ_SJT_STATUS>((pbyBuf[4] >> 4) * 10 + (pbyBuf[4] & 0x0F));
    pstSjtData->HANDLE_STATION_CODE[0] = pbyBuf[5];
    pstSjtData->HANDLE_STATION_CODE[1] = pbyBuf[6];
    // One byte of balance scaled by 100: 0x05 gives 500.
    pstSjtData->SQ_SJT_BALANCE = static_cast<uint16_t>(pbyBuf[7] * 100);
    pstSjtData->HANDLE_DATE = static_cast<int32_t>(BigEndian32(pbyBuf + 8));
    pstSjtData->TIMESTAMP = static_cast<int32_t>(BigEndian32(pbyBuf + 12));
}

// ---- construction and Init ----------------------------------------------------------------------

CQRSjtHandler::CQRSjtHandler(CLogOper* pLogOper, cSpecParamAnalysis* pSpecPara)
    : m_pParameter(nullptr),
      m_pLogOper(pLogOper),
      m_SpecPara(pSpecPara),
      m_caCardStationCode{0, 0},
      pResultProcess(nullptr),
      m_pRSA(nullptr),
      m_iLocalResultWaitMs(QRSJT_LOCAL_RESULT_WAIT_MS) {
    memset(m_caCityCode, 0, sizeof m_caCityCode);
    memset(m_caStationCode, 0, sizeof m_caStationCode);
    memset(m_caDeviceCode, 0, sizeof m_caDeviceCode);
    memset(m_caLineCode, 0, sizeof m_caLineCode);
    memset(&m_DesKey, 0, sizeof m_DesKey);
    memset(&m_DesSignKey, 0, sizeof m_DesSignKey);
    // The result process is created here, so Init and every check can call pResultProcess without
    // a null test.
    pResultProcess = new CQRSJTResultProcess(pLogOper, pSpecPara);
}

CQRSjtHandler::~CQRSjtHandler() {}

// The codes are cleared before ReadGateCodes, so a handler without spec parameters keeps empty
// codes rather than those of an earlier Init.
int CQRSjtHandler::Init(IQRSjtBizParameter* pParameter) {
    memset(m_caStationCode, 0, sizeof m_caStationCode);
    memset(m_caLineCode, 0, sizeof m_caLineCode);
    memset(m_caDeviceCode, 0, sizeof m_caDeviceCode);
    memset(m_caCityCode, 0, sizeof m_caCityCode);
    if (m_SpecPara) {
        ReadGateCodes(*m_SpecPara, m_caStationCode, m_caLineCode, m_caDeviceCode, m_caCityCode);
    }
    SJT_LOG(LogInfo, "[%s][%s][%d] station code is [%s]!", m_caStationCode);
    SJT_LOG(LogInfo, "[%s][%s][%d] line code is [%s]!", m_caLineCode);
    SJT_LOG(LogInfo, "[%s][%s][%d] device code is [%s]!", m_caDeviceCode);
    SJT_LOG(LogInfo, "[%s][%s][%d] city code is [%s]!", m_caCityCode);

    // The 2-byte card form of the gate's station is what the station checks and the new ticket
    // state use.
    ConvertStationCodeToCardCode(m_caStationCode, m_caCardStationCode);

    // A key that does not load stays empty: the codes it serves then fail their checks.
    int iRet = LoadPublicKey(QRSJT_PUBLIC_KEY_FILE, &m_pRSA);
    SJT_LOG(LogInfo, "[%s][%s][%d] LoadPublicKey [%s] return [%d].", QRSJT_PUBLIC_KEY_FILE, iRet);
    iRet = LoadDESKey(QRSJT_DES_KEY_FILE, &m_DesKey);
    SJT_LOG(LogInfo, "[%s][%s][%d] LoadDESKey [%s] return [%d].", QRSJT_DES_KEY_FILE, iRet);
    iRet = LoadDESKey(QRSJT_DES_SIGN_KEY_FILE, &m_DesSignKey);
    SJT_LOG(LogInfo, "[%s][%s][%d] LoadDESKey [%s] return [%d].", QRSJT_DES_SIGN_KEY_FILE, iRet);

    pResultProcess->Init();

    // m_pParameter is set last, and _ExecuteGateTransaction refuses every code while it is null. A
    // null argument makes Init return -1.
    m_pParameter = pParameter;
    iRet = m_pParameter ? m_pParameter->Init() : -1;
    SJT_LOG(LogInfo, "[%s][%s][%d] m_pParameter->Init() return [%d].", iRet);
    return iRet;
}

// Judges only the length; the text is not looked at.
int CQRSjtHandler::CheckIsValidQRCode(int iQRCodeLength, char*) {
    return (iQRCodeLength == kRsaCodeLength || iQRCodeLength == kDesCodeLength) ? 0 : 1;
}

// ---- the check ----------------------------------------------------------------------------------

int CQRSjtHandler::ExecuteGateTransaction(bool bEntry, int iQRCodeLength, char* pszQRCode, int* iQRCodeChannelType,
                                          char* caOrderNo, char* caOrderToken, __TRANRESULT_VUR* pstTranResult,
                                          _ST_TPU_ERROR_INFO_* pstTpuError, _ST_UD_DATA_VUR_* stUd) {
    // The transaction data is zeroed so that FillTranResult sees a zero ticket id and balance when
    // the check stops before the block is deciphered.
    ST_QRCodeSjtTxnData stSjtTxnData;
    memset(&stSjtTxnData, 0, sizeof stSjtTxnData);
    const int iRet = _ExecuteGateTransaction(bEntry, iQRCodeLength, pszQRCode, iQRCodeChannelType, caOrderNo,
                                             caOrderToken, pstTranResult, pstTpuError, stUd, &stSjtTxnData);
    SJT_LOG_AT(LogDebug, "[%s][%d] _ExecuteGateTransaction return [%d].", iRet);
    return FillTranResult(bEntry, &stSjtTxnData, iRet, pstTranResult, pstTpuError);
}

int CQRSjtHandler::_ExecuteGateTransaction(bool bEntry, int iQRCodeLength, char* pszQRCode, int*, char*, char*,
                                           __TRANRESULT_VUR*, _ST_TPU_ERROR_INFO_*, _ST_UD_DATA_VUR_* stUd,
                                           ST_QRCodeSjtTxnData* pstSjtTxnData) {
    // Used when no transaction data is passed in, so the rest of the method can always write
    // through pstSjtTxnData.
    ST_QRCodeSjtTxnData stLocal;
    if (pstSjtTxnData == nullptr) {
        memset(&stLocal, 0, sizeof stLocal);
        pstSjtTxnData = &stLocal;
    }
    ST_QRCodeSjtData& stCardData = pstSjtTxnData->stCardData;
    // Checked before anything else, because every rule below calls m_pParameter.
    if (m_pParameter == nullptr) {
        SJT_LOG_AT(LogError, "[%s][%d] no QR business parameters: the handler was not initialised.");
        return EM_SQ_SJT_RESULT_CODE_STATUS_ERROR;
    }

    // 1. The block and the signature, each decoded from its own bounded copy of the text.
    const int iTextLen =
        (pszQRCode != nullptr && iQRCodeLength > 0) ? static_cast<int>(strnlen(pszQRCode, iQRCodeLength)) : 0;
    // The zero-filled copies are always terminated, even when the text is longer than its buffer.
    char szBlock[kBlockChars + 1] = {0};
    char szSign[kSignTextMax + 1] = {0};
    // A text shorter than 24 characters leaves a partial block, and the signature text stays
    // empty.
    if (iTextLen > 0) memcpy(szBlock, pszQRCode, iTextLen < kBlockChars ? iTextLen : kBlockChars);
    if (iTextLen > kBlockChars) {
        const int n = iTextLen - kBlockChars;
        memcpy(szSign, pszQRCode + kBlockChars, n < kSignTextMax ? n : kSignTextMax);
    }
    unsigned char abyBlock[kBlockBytes] = {0};
    unsigned char abySign[kRsaSignBytes + 1] = {0};
    // The sizes passed in cap how much is decoded: 172 signature characters can fill at most 129
    // bytes.
    base64_decode(szBlock, abyBlock, sizeof abyBlock);
    base64_decode(szSign, abySign, sizeof abySign);
    const size_t nSignText = strlen(szSign);
    memcpy(stCardData.SIGNATURE, szSign, nSignText < kSignatureCopied ? nSignText : kSignatureCopied);

    // 2. The signature.
    int iRet = -1;
    // The declared length and the measured text length must both match. A 196-length code whose
    // text ends at character 100 keeps iRet at -1 and fails as a signature error.
    if (iQRCodeLength == kRsaCodeLength && iTextLen == kRsaCodeLength) {
        iRet = RSAVerify(m_pRSA, abyBlock, kBlockBytes, abySign, kRsaSignBytes);
        SJT_LOG_AT(LogDebug, "[%s][%d] RSAVerify: return [%d].", iRet);
    } else if (iQRCodeLength == kDesCodeLength && iTextLen == kDesCodeLength) {
        iRet = DESVerify(m_DesSignKey.key24, m_DesSignKey.keyLen, abyBlock, kBlockBytes, abySign, kDesSignBytes);
    }
    if (iRet != 0) return EM_SQ_SJT_RESULT_CODE_SIGNATURE_VERIFY_ERROR;

    // 3. The ticket block.
    unsigned char abyPlain[kBlockBytes] = {0};
    // The block key's length decides how it deciphers. The result is not checked, so a failed
    // decryption still yields a block from the zeroed buffer.
    Des3Decrypt(m_DesKey.key24, m_DesKey.keyLen, abyBlock, abyPlain, kBlockBytes);
    Buf2stSjtData(abyPlain, &stCardData);

    // 4. Ask the service for the ticket's state while the checks run.
    const int iKey = static_cast<int>(stCardData.QR_SJT_ID);
    // Sent only after the signature passes, so the rule checks below run while the service
    // answers.
    pResultProcess->PushNewStatusReq(iKey, &stCardData);
    SJT_LOG_AT(LogDebug,
               "[%s][%d] stSjtData: QR_SJT_ID [%u], HANDLE_DATE [%d], SQ_SJT_STATUS [%d], TIMESTAMP [%d], "
               "HANDLE_STATION_CODE [%02X%02X],SQ_SJT_BALANCE [%d].",
               stCardData.QR_SJT_ID, stCardData.HANDLE_DATE, static_cast<int>(stCardData.SQ_SJT_STATUS),
               stCardData.TIMESTAMP, stCardData.HANDLE_STATION_CODE[0], stCardData.HANDLE_STATION_CODE[1],
               static_cast<int>(stCardData.SQ_SJT_BALANCE));

    // 5-9. The rules.
    const time_t tNow = platform::WallSeconds();
    SJT_LOG_AT(LogDebug, "[%s][%d] Current Time is [%d]", static_cast<int>(tNow));
    // Timestamp before status: a stale code is refused as TIMESTAMP_ERROR whatever its status.
    EM_SQ_SJT_RESULT_CODE emResult = CheckTimeStamp(&stCardData, tNow);
    if (emResult != EM_SQ_SJT_RESULT_CODE_OK) return emResult;
    emResult = CheckTicketStatus(bEntry, &stCardData, tNow);
    if (emResult != EM_SQ_SJT_RESULT_CODE_OK) return emResult;

    int iFare = 0;
    if (bEntry) {
        emResult = CheckStationIsOk(stCardData.HANDLE_STATION_CODE, m_caCardStationCode);
        if (emResult != EM_SQ_SJT_RESULT_CODE_OK) return emResult;
        // The entry balance is compared with the minimum fare only; nothing is deducted on entry.
        if (static_cast<int>(stCardData.SQ_SJT_BALANCE) < m_pParameter->GetMinEntryFare())
            return EM_SQ_SJT_RESULT_CODE_LESS_THEN_MIN_FARE;
    } else {
        const EM_SQ_SJT_STATUS emStatus = stCardData.SQ_SJT_STATUS;
        // Only tickets that were updated must be back at a permitted station to exit.
        if (emStatus == EM_SQ_SJT_STATUS_OVERTIME_UPDATE || emStatus == EM_SQ_SJT_STATUS_OVERRIDE_UPDATE ||
            emStatus == EM_SQ_SJT_STATUS_OVERTIMERIDE_UPDATE) {
            emResult = CheckStationIsOk(stCardData.HANDLE_STATION_CODE, m_caCardStationCode);
            if (emResult != EM_SQ_SJT_RESULT_CODE_OK) return emResult;
        }
        int iFareOffed = 0;
        // A fare of 0 or less, or a failed calculation, gives FARE_ERROR before any balance test.
        if (m_pParameter->CalculateFare(stCardData.HANDLE_STATION_CODE, m_caCardStationCode, QRSJT_PRODUCT_TYPE,
                                        stCardData.HANDLE_DATE, tNow, &iFare, &iFareOffed) != 0 ||
            iFare < 1)
            return EM_SQ_SJT_RESULT_CODE_FARE_ERROR;
        // A short balance does not stop the checks. With balance 300 and fare 400 the result
        // becomes OVER_RIDE and the overtime check still runs.
        if (static_cast<int>(stCardData.SQ_SJT_BALANCE) < iFare) emResult = EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE;
        const EM_SQ_SJT_RESULT_CODE emOverTime = CheckOverTime(&stCardData, tNow);
        // Overtime after a short balance becomes OVER_TIME_RIDE; overtime alone keeps the overtime
        // code. JOURNEY_TIME_ERROR replaces any earlier result.
        if (emOverTime == EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME || emOverTime == EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME)
            emResult = emResult == EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE ? EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE
                                                                           : emOverTime;
        else if (emOverTime != EM_SQ_SJT_RESULT_CODE_OK)
            emResult = emOverTime;
    }

    // 10. The new state.
    pstSjtTxnData->emTxnResultCode = emResult;
    // Reached with a non-OK result only on exit, where over-time and over-ride results still
    // produce a new ticket state.
    WriteSjtData(bEntry, tNow, m_caCardStationCode, iFare, pstSjtTxnData);
    const ST_QRCodeSjtData& stTxnData = pstSjtTxnData->stTxnData;
    SJT_LOG_AT(LogDebug,
               "[%s][%d] stSjtTxnData: bEntry[%d], emTxnResultCode[%d]. stTxnData: QR_SJT_ID [%u], HANDLE_DATE [%d], "
               "SQ_SJT_STATUS [%d], TIMESTAMP [%d], HANDLE_STATION_CODE [%02X%02X],SQ_SJT_BALANCE [%d].",
               pstSjtTxnData->bEntry ? 1 : 0, static_cast<int>(emResult), stTxnData.QR_SJT_ID, stTxnData.HANDLE_DATE,
               static_cast<int>(stTxnData.SQ_SJT_STATUS), stTxnData.TIMESTAMP, stTxnData.HANDLE_STATION_CODE[0],
               stTxnData.HANDLE_STATION_CODE[1], static_cast<int>(stTxnData.SQ_SJT_BALANCE));

    // 11. A good passage against a newer state of the ticket. The usage-data record is built only once
    // that has passed: a refused passage leaves the caller's block as it was.
    if (emResult == EM_SQ_SJT_RESULT_CODE_OK) {
        // Waits up to m_iLocalResultWaitMs for the server's state of this ticket. A null return
        // means no state arrived, and the passage goes ahead on the card data alone.
        ST_QRCodeSjtData* pServer = pResultProcess->CheckLocalResultWait(iKey, &stCardData, m_iLocalResultWaitMs);
        if (pServer != nullptr) {
            // Only the status is compared; a different status refuses the passage.
            const bool bMatch = pServer->SQ_SJT_STATUS == stCardData.SQ_SJT_STATUS;
            if (!bMatch) {
                SJT_LOG_AT(LogFatal, "[%s][%d] QRCode Data And Server Data not match: ");
                SJT_LOG_AT(LogFatal,
                           "[%s][%d] stCardData : QR_SJT_ID [%u], HANDLE_DATE [%d], SQ_SJT_STATUS [%d], TIMESTAMP [%d].",
                           stCardData.QR_SJT_ID, stCardData.HANDLE_DATE, static_cast<int>(stCardData.SQ_SJT_STATUS),
                           stCardData.TIMESTAMP);
                SJT_LOG_AT(LogFatal,
                           "[%s][%d]stServerData: QR_SJT_ID [%u], HANDLE_DATE [%d], SQ_SJT_STATUS [%d], TIMESTAMP [%d].",
                           pServer->QR_SJT_ID, pServer->HANDLE_DATE, static_cast<int>(pServer->SQ_SJT_STATUS),
                           pServer->TIMESTAMP);
            }
            // The server's item is released before the mismatch return, so it is freed on both
            // branches.
            CQRSJTResultProcess::RemoveItem(pServer);
            // This return skips PushNewResult, so a refused mismatch is not stored.
            if (!bMatch) return EM_SQ_SJT_RESULT_CODE_STATUS_SERVER_ERROR;
        }
        // Built only for OK passages, and only after the server check, so the caller's usage
        // record stays untouched for any refusal.
        CreateDoDarovUD(pstSjtTxnData, stUd, bEntry, iFare);
    }

    // 12. Hand the passage to the result store.
    pResultProcess->PushNewResult(iKey, pstSjtTxnData, IsSentToServer(emResult));
    // The result was pushed above whether or not it was OK; only the flag from IsSentToServer
    // differs.
    return emResult;
}

EM_SQ_SJT_RESULT_CODE CQRSjtHandler::CheckTimeStamp(const ST_QRCodeSjtData* pstCardData, time_t tNow) {
    // The difference is taken in 64 bits and made absolute, so old and future timestamps are
    // treated alike: now 1000, timestamp 1300 and a limit of 120 give 300, an error.
    int64_t iDiff = static_cast<int64_t>(tNow) - pstCardData->TIMESTAMP;
    if (iDiff < 0) iDiff = -iDiff;
    return iDiff > m_pParameter->GetMaxTimeStampInSeconds() ? EM_SQ_SJT_RESULT_CODE_TIMESTAMP_ERROR
                                                            : EM_SQ_SJT_RESULT_CODE_OK;
}

EM_SQ_SJT_RESULT_CODE CQRSjtHandler::CheckTicketStatus(bool bEntry, const ST_QRCodeSjtData* pstCardData, time_t tNow) {
    const EM_SQ_SJT_STATUS emStatus = pstCardData->SQ_SJT_STATUS;
    // The three over statuses are refused with their own code in either direction, before the
    // entry and exit rules.
    if (emStatus == EM_SQ_SJT_STATUS_OVERRIDE) return EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE;
    if (emStatus == EM_SQ_SJT_STATUS_OVERTIMERIDE) return EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE;
    if (emStatus == EM_SQ_SJT_STATUS_OVERTIME) return EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME;
    if (bEntry) {
        if (emStatus != EM_SQ_SJT_STATUS_SALE) return EM_SQ_SJT_RESULT_CODE_STATUS_USED;
        // An entry needs a ticket still in SALE status whose handling date has not expired.
        if (m_pParameter->IsDateExpired(pstCardData->HANDLE_DATE, tNow, QRSJT_PRODUCT_TYPE))
            return EM_SQ_SJT_RESULT_CODE_STATUS_DATE_INVALID;
        return EM_SQ_SJT_RESULT_CODE_OK;
    }
    // An exit needs a ticket that has entered or been updated. An exited ticket counts as used,
    // and any other status counts as not entered.
    switch (emStatus) {
        case EM_SQ_SJT_STATUS_ENTRY:
        case EM_SQ_SJT_STATUS_ENTRY_UPDATE:
        case EM_SQ_SJT_STATUS_OVERTIME_UPDATE:
        case EM_SQ_SJT_STATUS_OVERRIDE_UPDATE:
        case EM_SQ_SJT_STATUS_OVERTIMERIDE_UPDATE:
            return EM_SQ_SJT_RESULT_CODE_OK;
        case EM_SQ_SJT_STATUS_EXIT:
            return EM_SQ_SJT_RESULT_CODE_STATUS_USED;
        default:
            return EM_SQ_SJT_RESULT_CODE_STATUS_NOT_ENTRY;
    }
}

EM_SQ_SJT_RESULT_CODE CQRSjtHandler::CheckStationIsOk(unsigned char* pbyTicketStation, unsigned char* pbyOwnStation) {
    // The station passes when the parameters treat the two stations as a transfer pair, which
    // decides whether a ticket may enter or exit here.
    return m_pParameter->IsTransferStation(pbyTicketStation, pbyOwnStation)
               ? EM_SQ_SJT_RESULT_CODE_OK
               : EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_SALE_STATION;
}

EM_SQ_SJT_RESULT_CODE CQRSjtHandler::CheckOverTime(const ST_QRCodeSjtData* pstCardData, time_t tNow) {
    // A handling date ahead of now is allowed up to the timestamp limit. Beyond it the result is
    // JOURNEY_TIME_ERROR; within it the negative elapsed time passes.
    const int64_t iElapsed = static_cast<int64_t>(tNow) - pstCardData->HANDLE_DATE;
    if (iElapsed < 0 && -iElapsed > m_pParameter->GetMaxTimeStampInSeconds())
        return EM_SQ_SJT_RESULT_CODE_JOURNEY_TIME_ERROR;
    switch (pstCardData->SQ_SJT_STATUS) {
        case EM_SQ_SJT_STATUS_ENTRY:
            return iElapsed > m_pParameter->GetMaxJourneyTimeInSeconds() ? EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME
                                                                         : EM_SQ_SJT_RESULT_CODE_OK;
        case EM_SQ_SJT_STATUS_ENTRY_UPDATE:
        case EM_SQ_SJT_STATUS_OVERTIME_UPDATE:
        case EM_SQ_SJT_STATUS_OVERRIDE_UPDATE:
        case EM_SQ_SJT_STATUS_OVERTIMERIDE_UPDATE:
            // Updated tickets are timed against the update limit rather than the journey limit.
            return iElapsed > m_pParameter->GetMaxUpdateTimeInSeconds() ? EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME
                                                                        : EM_SQ_SJT_RESULT_CODE_OK;
        // Exits reach this method only with the five statuses above, so this branch answers other
        // callers.
        default:
            return EM_SQ_SJT_RESULT_CODE_STATUS_ERROR;
    }
}

void CQRSjtHandler::WriteSjtData(bool bEntry, time_t tNow, const unsigned char* pbyStation, int iFare,
                                 ST_QRCodeSjtTxnData* pstSjtTxnData) {
    pstSjtTxnData->bEntry = bEntry;
    ST_QRCodeSjtData& stTxnData = pstSjtTxnData->stTxnData;
    // The new state starts as a copy of the card state, then takes the current time as both dates
    // and the gate's station.
    stTxnData = pstSjtTxnData->stCardData;
    stTxnData.HANDLE_DATE = static_cast<int32_t>(tNow);
    stTxnData.TIMESTAMP = static_cast<int32_t>(tNow);
    stTxnData.HANDLE_STATION_CODE[0] = pbyStation[0];
    stTxnData.HANDLE_STATION_CODE[1] = pbyStation[1];
    if (pstSjtTxnData->emTxnResultCode != EM_SQ_SJT_RESULT_CODE_OK) {
        // A refused exit gets the status ConvertResultCodeToStatus derives from the result code.
        stTxnData.SQ_SJT_STATUS = ConvertResultCodeToStatus(bEntry, pstSjtTxnData->emTxnResultCode, stTxnData.SQ_SJT_STATUS);
    } else if (bEntry) {
        stTxnData.SQ_SJT_STATUS = EM_SQ_SJT_STATUS_ENTRY;
    } else {
        stTxnData.SQ_SJT_STATUS = EM_SQ_SJT_STATUS_EXIT;
        // Balance 500 with fare 300 leaves 200. With the deduct-to-zero parameter, or a fare at
        // least the balance, the balance becomes 0.
        if (m_pParameter->IsDeductToZero(QRSJT_PRODUCT_TYPE) || iFare >= stTxnData.SQ_SJT_BALANCE)
            stTxnData.SQ_SJT_BALANCE = 0;
        else
            stTxnData.SQ_SJT_BALANCE = static_cast<uint16_t>(stTxnData.SQ_SJT_BALANCE - iFare);
    }
}

// ---- the usage-data record ----------------------------------------------------------------------

int CQRSjtHandler::CreateDoDarovUD(const ST_QRCodeSjtTxnData* pstSjtTxnData, _ST_UD_DATA_VUR_* stUd, bool bEntry,
                                   int iTicketPrice) {
    // QRPassageIsEntryRecord chooses the record kind from the gate's station code and the
    // direction, so it need not follow bEntry.
    if (QRPassageIsEntryRecord(m_caStationCode, bEntry)) return CreateDoDarovUD_Entry(pstSjtTxnData, stUd, iTicketPrice);
    return CreateDoDarovUD_Exit(pstSjtTxnData, stUd, iTicketPrice);
}

namespace {

// The record of a single-journey passage: the ticket id in place of the order number, the passage
// time and the ticket's last handling as its dates, the ticket's station as the entry station.
uint16_t FillSjtUd(_ST_UD_DATA_VUR_* pstUd, bool bEntryRecord, const ST_QRCodeSjtTxnData* pstTxn,
                   const char* pszDeviceCode, int iTicketPrice) {
    // A null transaction yields a record length of 0.
    if (pstTxn == nullptr) return 0;
    ST_QR_PASSAGE_UD_FIELDS stFields;
    memset(&stFields, 0, sizeof stFields);
    char szId[16] = {0};
    // 16 characters hold any unsigned 32-bit id in decimal with its terminator.
    snprintf(szId, sizeof szId, "%u", pstTxn->stCardData.QR_SJT_ID);
    stFields.pszId = szId;
    QRPassageCodeBcd(pszDeviceCode, 10, stFields.abyDeviceCode);
    Time_t_to_BCD(pstTxn->stTxnData.HANDLE_DATE, stFields.abyDate);
    // The passage time comes from the new state and the last date from the ticket's previous
    // handling, as both are reported.
    Time_t_to_BCD(pstTxn->stCardData.HANDLE_DATE, stFields.abyLastDate);
    memcpy(stFields.acPaymentCode, "0000", 4);
    // The entry station is taken from the card data, that is, the station on the ticket before
    // this passage.
    memcpy(stFields.abyEntryStation, pstTxn->stCardData.HANDLE_STATION_CODE, 2);
    stFields.iPrice = iTicketPrice;
    return FillQRPassageUd(pstUd, bEntryRecord, stFields);
}

}  // namespace

int CQRSjtHandler::CreateDoDarovUD_Entry(const ST_QRCodeSjtTxnData* pstSjtTxnData, _ST_UD_DATA_VUR_* stUd,
                                         int iTicketPrice) {
    // The length returned by FillQRPassageUd is logged and passed back.
    const int iLen = FillSjtUd(stUd, true, pstSjtTxnData, m_caDeviceCode, iTicketPrice);
    SJT_LOG(LogDebug, "[%s][%s][%d] Create Entry UD: stUd->tranlen = [%d]!", iLen);
    return iLen;
}

int CQRSjtHandler::CreateDoDarovUD_Exit(const ST_QRCodeSjtTxnData* pstSjtTxnData, _ST_UD_DATA_VUR_* stUd,
                                        int iTicketPrice) {
    // Same as the entry record except that FillSjtUd is told it is an exit.
    const int iLen = FillSjtUd(stUd, false, pstSjtTxnData, m_caDeviceCode, iTicketPrice);
    SJT_LOG(LogDebug, "[%s][%s][%d] Create Exit UD: stUd->tranlen = [%d]!", iLen);
    return iLen;
}

// ---- the transaction result ---------------------------------------------------------------------

int CQRSjtHandler::FillTranResult(bool, const ST_QRCodeSjtTxnData* pstSjtTxnData, int iResult,
                                  __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstTpuError) {
    // The transaction result is filled only when both pointers are given; the error info is filled
    // on its own.
    if (pstTranResult != nullptr && pstSjtTxnData != nullptr) {
        // Zero-padded to 8 digits: ticket id 1234 becomes "00001234".
        snprintf(pstTranResult->CardNo, sizeof pstTranResult->CardNo, "%08u", pstSjtTxnData->stCardData.QR_SJT_ID);
        pstTranResult->CardType = CARD_PHY_TYPE_QRCODE;
        pstTranResult->CardPhysicaltype = CARD_PHY_TYPE_QRCODE;
        pstTranResult->ProductyType = QRSJT_PRODUCT_TYPE;
        pstTranResult->emVurProductIssuerId = static_cast<EM_VUR_PRODUCT_ISSUER_ID>(0);
        pstTranResult->PassengerType = 1;
        pstTranResult->GroupAuthCount = 1;
        pstTranResult->emVurProductyCategory = EM_VUR_PRODUCTY_CATEGORY_PURSE;
        pstTranResult->HighBlacklist = 0;
        pstTranResult->ucBlockFlag = 0;
        pstTranResult->BeforAmount = pstSjtTxnData->stCardData.SQ_SJT_BALANCE;
        // The new balance counts only for an OK result. Any refusal reports the card balance on
        // both sides, so TransValue is 0.
        pstTranResult->AfterAmount = iResult == EM_SQ_SJT_RESULT_CODE_OK ? pstSjtTxnData->stTxnData.SQ_SJT_BALANCE
                                                                         : pstSjtTxnData->stCardData.SQ_SJT_BALANCE;
        // An OK exit from 500 to 200 gives 300; an OK entry gives 0 because entry leaves the
        // balance as it is.
        pstTranResult->TransValue = pstTranResult->BeforAmount - pstTranResult->AfterAmount;
        // The check's own code goes into the detailed error fields unchanged, while TranResultCode
        // carries its converted form.
        pstTranResult->TranResultCode = ConvertResultCode(static_cast<EM_SQ_SJT_RESULT_CODE>(iResult));
        pstTranResult->TpuErrorCode = iResult;
        pstTranResult->TpuDetailErrorCode = iResult;
    }
    if (pstTpuError != nullptr) {
        pstTpuError->iLastError = iResult;
        pstTpuError->iVurLastError = iResult;
    }
    // Returns the check's result unchanged, so ExecuteGateTransaction returns the same code it
    // logged.
    return iResult;
}
