// Records of the single-journey QR ticket check: one ticket state, one checked passage, the ticket
// states and check results, and the result file's codec.
//
//   ST_QRCodeSjtTxnData stTxn;
//   memset(&stTxn, 0, sizeof stTxn);
//   uint8_t abyFile[QRSJT_TXN_DATA_FILE_SIZE];
//   EncodeQRSjtTxnData(stTxn, abyFile, sizeof abyFile);          // 116 bytes
//   DecodeQRSjtTxnData(abyFile, sizeof abyFile, &stTxn);         // exactly 116 bytes, or false
//   int iTxnResult = ConvertResultCode(stTxn.emTxnResultCode);   // TxnResultCode_t
//
// The records are memory records copied by value inside the process; their times are 32-bit seconds
// since 1970 on every machine. A result file holds one passage as the gate's 32-bit processor lays it
// out, little-endian with natural alignment, written and read field by field:
//
//   0 iVersion 4 | 4 bEntry 1 (1 entry, 0 exit) | 5 unused 3 (zero) | 8 emTxnResultCode 4
//   12 stCardData 52 | 64 stTxnData 52
//
// and each ticket state (52 bytes, offsets within it):
//
//   0 QR_SJT_ID 4 | 4 SQ_SJT_STATUS 4 | 8 HANDLE_STATION_CODE 2 | 10 SQ_SJT_BALANCE 2
//   12 HANDLE_DATE 4 | 16 TIMESTAMP 4 | 20 SIGNATURE 32
//
// Enumeration fields keep any 32-bit value they are given (values without a name included).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TpuVurRecords.h"

// Ticket states.
enum EM_SQ_SJT_STATUS : int32_t {
    EM_SQ_SJT_STATUS_SALE = 3,                  // sold, not yet used: may enter
    EM_SQ_SJT_STATUS_ENTRY = 4,                 // entered: may exit
    EM_SQ_SJT_STATUS_EXIT = 5,                  // exited: used up
    EM_SQ_SJT_STATUS_ENTRY_UPDATE = 10,         // entry update: may exit
    EM_SQ_SJT_STATUS_OVERTIME_UPDATE = 12,      // may exit at the station of the update
    EM_SQ_SJT_STATUS_OVERRIDE_UPDATE = 13,      // may exit at the station of the update
    EM_SQ_SJT_STATUS_OVERTIMERIDE_UPDATE = 14,  // may exit at the station of the update
    EM_SQ_SJT_STATUS_OVERTIME = 30,             // refused at an exit for over-time
    EM_SQ_SJT_STATUS_OVERRIDE = 31,             // refused at an exit for over-ride
    EM_SQ_SJT_STATUS_OVERTIMERIDE = 32,         // refused at an exit for both
};

// Results of the offline check.
enum EM_SQ_SJT_RESULT_CODE : int32_t {
    EM_SQ_SJT_RESULT_CODE_OK = 0,
    EM_SQ_SJT_RESULT_CODE_SIGNATURE_VERIFY_ERROR = 10,
    EM_SQ_SJT_RESULT_CODE_TIMESTAMP_ERROR = 20,
    EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME = 30,
    EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_RIDE = 31,
    EM_SQ_SJT_RESULT_CODE_JOURNEY_OVER_TIME_RIDE = 32,
    EM_SQ_SJT_RESULT_CODE_JOURNEY_TIME_ERROR = 33,
    EM_SQ_SJT_RESULT_CODE_UPDATE_OVER_TIME = 34,
    EM_SQ_SJT_RESULT_CODE_STATUS_USED = 40,
    EM_SQ_SJT_RESULT_CODE_STATUS_NOT_ENTRY = 41,
    EM_SQ_SJT_RESULT_CODE_STATUS_ERROR = 42,
    EM_SQ_SJT_RESULT_CODE_STATUS_DATE_INVALID = 51,
    EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_SALE_STATION = 61,
    EM_SQ_SJT_RESULT_CODE_JOURNEY_NOT_UPDATE_STATION = 62,
    EM_SQ_SJT_RESULT_CODE_FARE_ERROR = 71,
    EM_SQ_SJT_RESULT_CODE_LESS_THEN_MIN_FARE = 72,
    EM_SQ_SJT_RESULT_CODE_GREATE_THEN_MIMAX_FARE = 73,
    EM_SQ_SJT_RESULT_CODE_STATUS_SERVER_ERROR = 90,
};

// One ticket state.
typedef struct _ST_QRCodeSjtData_ {
    uint32_t QR_SJT_ID;              // ticket id
    EM_SQ_SJT_STATUS SQ_SJT_STATUS;  // ticket state
    uint8_t HANDLE_STATION_CODE[2];  // station of the last handling, ticket form (0312: 03 12)
    uint16_t SQ_SJT_BALANCE;         // remaining value
    int32_t HANDLE_DATE;             // time of the last handling, seconds since 1970
    int32_t TIMESTAMP;               // time the code was made (or the state written)
    char SIGNATURE[32];              // first 24 characters of the code's signature text
} ST_QRCodeSjtData;

// One checked passage; also the content of a result file.
typedef struct _ST_QRCodeSjtTxnData_ {
    int32_t iVersion;                       // carries no meaning
    bool bEntry;                            // true entry, false exit
    EM_SQ_SJT_RESULT_CODE emTxnResultCode;  // result of the offline check
    ST_QRCodeSjtData stCardData;            // the state read from the code
    ST_QRCodeSjtData stTxnData;             // the new state written by the passage
} ST_QRCodeSjtTxnData;

const size_t QRSJT_DATA_SIZE = 52;
const size_t QRSJT_TXN_DATA_FILE_SIZE = 116;

static_assert(sizeof(bool) == 1, "bEntry is one byte");
static_assert(sizeof(ST_QRCodeSjtData) == QRSJT_DATA_SIZE, "ticket state is 52 bytes");
static_assert(offsetof(ST_QRCodeSjtData, QR_SJT_ID) == 0 && offsetof(ST_QRCodeSjtData, SQ_SJT_STATUS) == 4 &&
                  offsetof(ST_QRCodeSjtData, HANDLE_STATION_CODE) == 8 &&
                  offsetof(ST_QRCodeSjtData, SQ_SJT_BALANCE) == 10 &&
                  offsetof(ST_QRCodeSjtData, HANDLE_DATE) == 12 &&
                  offsetof(ST_QRCodeSjtData, TIMESTAMP) == 16 && offsetof(ST_QRCodeSjtData, SIGNATURE) == 20,
              "ticket state layout");
static_assert(sizeof(ST_QRCodeSjtTxnData) == QRSJT_TXN_DATA_FILE_SIZE, "passage record is 116 bytes");
static_assert(offsetof(ST_QRCodeSjtTxnData, iVersion) == 0 && offsetof(ST_QRCodeSjtTxnData, bEntry) == 4 &&
                  offsetof(ST_QRCodeSjtTxnData, emTxnResultCode) == 8 &&
                  offsetof(ST_QRCodeSjtTxnData, stCardData) == 12 &&
                  offsetof(ST_QRCodeSjtTxnData, stTxnData) == 64,
              "passage record layout");

// The transaction result code of a check result: 0 -> 0; 10, 20, 33 -> 99; 30, 34 -> 5; 31 -> 32;
// 32 -> 33; 40, 41, 42, 90 -> 9; 51 -> 1; 61, 62 -> 10; any other value (71, 72, 73 included) -> 11.
TxnResultCode_t ConvertResultCode(EM_SQ_SJT_RESULT_CODE emResultCode);

// The state a refused passage leaves: at an exit, result 30 or 34 gives state 30, 31 gives 31 and 32
// gives 32; every other result, and every entry, keeps emStatus.
EM_SQ_SJT_STATUS ConvertResultCodeToStatus(bool bEntry, EM_SQ_SJT_RESULT_CODE emResultCode,
                                           EM_SQ_SJT_STATUS emStatus);

// Writes the 116 bytes of a result file (unused bytes zero, bEntry as 1 or 0); returns 116, or 0 and
// nothing written when nCap is smaller.
size_t EncodeQRSjtTxnData(const ST_QRCodeSjtTxnData& stTxn, uint8_t* pOut, size_t nCap);
// Reads a result file's content: exactly 116 bytes, else false and *pTxn untouched. A non-zero bEntry
// byte reads as true; the unused bytes are not looked at.
bool DecodeQRSjtTxnData(const uint8_t* pIn, size_t nLen, ST_QRCodeSjtTxnData* pTxn);
