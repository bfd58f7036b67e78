/*
 * Maps an offline QR ticket check result to a transaction result code and to the state a refused
 * exit leaves, and converts a passage record to and from the 116-byte result file. The codec goes
 * field by field through little-endian put and get helpers at fixed offsets, so the bytes follow
 * neither the host's byte order nor the memory record's padding. Both ticket states go through one
 * 52-byte state codec, placed at offsets 12 and 64. Nothing is kept between calls.
 */
#include "QRSjtRecords.h"

#include <cstring>

namespace {

// Offsets in the result file; bytes 5 to 7, between kEntryAt and kResultAt, belong to no field and
// are only ever written as zero.
const size_t kEntryAt = 4;
const size_t kResultAt = 8;
const size_t kCardDataAt = 12;
const size_t kTxnDataAt = 64;

// Lowest byte first: 0xF1020304 is written as 04 03 02 F1.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Writes one ticket state into the 52 bytes at p, which the caller must provide; the station code
// and signature are copied as raw bytes, so 03 12 stays 03 12.
void EncodeSjtData(const ST_QRCodeSjtData& st, uint8_t* p) {
    PutLe32(p + 0, st.QR_SJT_ID);
    PutLe32(p + 4, static_cast<uint32_t>(st.SQ_SJT_STATUS));
    memcpy(p + 8, st.HANDLE_STATION_CODE, sizeof st.HANDLE_STATION_CODE);
    PutLe16(p + 10, st.SQ_SJT_BALANCE);
    PutLe32(p + 12, static_cast<uint32_t>(st.HANDLE_DATE));
    PutLe32(p + 16, static_cast<uint32_t>(st.TIMESTAMP));
    memcpy(p + 20, st.SIGNATURE, sizeof st.SIGNATURE);
}

void DecodeSjtData(const uint8_t* p, ST_QRCodeSjtData* pst) {
    pst->QR_SJT_ID = GetLe32(p + 0);
    // Read through int32_t so the four bytes FE FF FF FF give -2; a value without a name is kept
    // as it stands.
    pst->SQ_SJT_STATUS = static_cast<EM_SQ_SJT_STATUS>(static_cast<int32_t>(GetLe32(p + 4)));
    memcpy(pst->HANDLE_STATION_CODE, p + 8, sizeof pst->HANDLE_STATION_CODE);
    pst->SQ_SJT_BALANCE = GetLe16(p + 10);
    pst->HANDLE_DATE = static_cast<int32_t>(GetLe32(p + 12));
    pst->TIMESTAMP = static_cast<int32_t>(GetLe32(p + 16));
    memcpy(pst->SIGNATURE, p + 20, sizeof pst->SIGNATURE);
}

}  // namespace

TxnResultCode_t ConvertResultCode(EM_SQ_SJT_RESULT_CODE emResultCode) {
    switch (emResultCode) {
        case EM_SQ_SJT_RESULT_CODE_OK:
            return TxnResultCode_OK;
        case EM_SQ_SJT_RESULT_CODE_SIGNATURE_VERIFY_ERROR:
        case EM_SQ_SJT_RESULT_CODE_TIMESTAMP_ERROR:
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_TIME_ERROR:
            return TxnResultCode_InvalidTicket;
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME:
        case EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME:
            return TxnResultCode_JourneyOverTime;
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE:
            return TxnResultCode_JourneyOverRide;
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE:
            return TxnResultCode_JourneyOverTimeRide;
        case EM_SQ_SJT_RESULT_CODE_STATUS_USED:
        case EM_SQ_SJT_RESULT_CODE_STATUS_NOT_ENTRY:
        case EM_SQ_SJT_RESULT_CODE_STATUS_ERROR:
        case EM_SQ_SJT_RESULT_CODE_STATUS_SERVER_ERROR:
            return TxnResultCode_JourneyStatusError;
        case EM_SQ_SJT_RESULT_CODE_STATUS_DATE_INVALID:
            return TxnResultCode_CardExpired;
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_SALE_STATION:
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_UPDATE_STATION:
            return TxnResultCode_InvalidEntryStation;
        default:  // 71, 72, 73 and every value without a name
            return TxnResultCode_UnknowError;
    }
}

EM_SQ_SJT_STATUS ConvertResultCodeToStatus(bool bEntry, EM_SQ_SJT_RESULT_CODE emResultCode,
                                           EM_SQ_SJT_STATUS emStatus) {
    // An entry keeps the given state whatever the result; only an exit refused for over-time or
    // over-ride changes it, so an exit with result 34 gives state 30.
    if (bEntry) return emStatus;
    switch (emResultCode) {
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME:
        case EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME:
            return EM_SQ_SJT_STATUS_OVERTIME;
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE:
            return EM_SQ_SJT_STATUS_OVERRIDE;
        case EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE:
            return EM_SQ_SJT_STATUS_OVERTIMERIDE;
        default:
            return emStatus;
    }
}

size_t EncodeQRSjtTxnData(const ST_QRCodeSjtTxnData& stTxn, uint8_t* pOut, size_t nCap) {
    // The capacity is checked before anything is written, so a short buffer is left as it was.
    if (pOut == nullptr || nCap < QRSJT_TXN_DATA_FILE_SIZE) return 0;
    // Zeroes the whole record first, which leaves the unused bytes 5 to 7 at zero instead of
    // carrying the memory record's padding.
    memset(pOut, 0, QRSJT_TXN_DATA_FILE_SIZE);
    PutLe32(pOut, static_cast<uint32_t>(stTxn.iVersion));
    pOut[kEntryAt] = stTxn.bEntry ? 1 : 0;
    PutLe32(pOut + kResultAt, static_cast<uint32_t>(stTxn.emTxnResultCode));
    EncodeSjtData(stTxn.stCardData, pOut + kCardDataAt);
    EncodeSjtData(stTxn.stTxnData, pOut + kTxnDataAt);
    return QRSJT_TXN_DATA_FILE_SIZE;
}

bool DecodeQRSjtTxnData(const uint8_t* pIn, size_t nLen, ST_QRCodeSjtTxnData* pTxn) {
    // Only exactly 116 bytes are read; every refusal returns before *pTxn is touched.
    if (pIn == nullptr || pTxn == nullptr || nLen != QRSJT_TXN_DATA_FILE_SIZE) return false;
    ST_QRCodeSjtTxnData st;
    // The local record is zeroed so its padding holds zero rather than stack contents when it is
    // copied out.
    memset(&st, 0, sizeof st);
    st.iVersion = static_cast<int32_t>(GetLe32(pIn));
    st.bEntry = pIn[kEntryAt] != 0;
    st.emTxnResultCode = static_cast<EM_SQ_SJT_RESULT_CODE>(static_cast<int32_t>(GetLe32(pIn + kResultAt)));
    DecodeSjtData(pIn + kCardDataAt, &st.stCardData);
    DecodeSjtData(pIn + kTxnDataAt, &st.stTxnData);
    *pTxn = st;
    return true;
}
