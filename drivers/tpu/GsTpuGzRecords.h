// The reader service's answer to a gate transaction: its status and its transaction records.
//
//   RETINFO stRet;
//   RetInfoFromBytes(pAnswer + 4, iAnswerLen - 4, &stRet);       // 5 bytes: code, notice, reserved
//   PURSETRADE stExit;
//   if (PurseTradeFromBytes(pRecord, iRecordLen, &stExit)) {
//       int32_t iBalance = GsTpuGzLe32(stExit.lBalance);
//   }
//
// Status (RETINFO, 5 bytes on the wire):
//
//   +--------+--------+--------+--------+--------+
//   | wErrCode (LE)   | notice |  reserved (2)   |
//   +--------+--------+--------+--------+--------+
//
// The transaction records are byte layouts without gaps: char fields are ASCII text, the other
// arrays BCD or plain bytes as the reader service writes them, dates 7 BCD bytes (century-year,
// month, day, hour, minute, second). The 4-byte fields whose names begin with l and the 2-byte fields
// whose names begin with n are little-endian numbers; read them with GsTpuGzLe32 / GsTpuGzLe16.
// Every record here consists of byte arrays only, so its size equals the sum of its fields (pinned
// below) and a record is taken from the bytes as they stand.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- status ------------------------------------------------------------------------------------

typedef struct _RETINFO {
    uint16_t wErrCode;    // result code of the command; 0 success
    uint8_t bNoticeCode;  // notice code (RW_ENUM_API_ERR_DISPLAY_CODE)
    uint8_t bRfu[2];
} RETINFO;

const size_t RETINFO_WIRE_SIZE = 5;

// Reads the 5 status bytes; false (and *pstRetInfo untouched) when fewer than 5 bytes are given.
bool RetInfoFromBytes(const void* pData, size_t nLen, RETINFO* pstRetInfo);
// Writes the 5 status bytes.
void RetInfoToBytes(const RETINFO& stRetInfo, uint8_t* pOut5);

// Status codes of a transaction: the reader's answer codes.
enum EM_GS_TPU_GZ_POLL_RETUEN_TYPE : int {
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_OK = 0,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NONE = 2,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_MANY_CARD = 3,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_SALE_TICKET = 6,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_STATUS_ERROR = 7,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_REGISTER = 8,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BLACK_LIST = 9,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_ERROR_TICKET = 10,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_PHYSICAL_TIME = 11,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_LOGICAL_TIME = 12,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TIKCET_ACTIVE_DAY_BIG_TIME = 13,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_STOP_USE = 14,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_SYSTEM_CARD = 15,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_TICKET_TYPE_NOT_DEFINE = 32,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_STA_TICKET = 34,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_INSUFFICIENT_BALANCE = 35,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BALANCE_BIG = 36,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_CUR_STA_ENTRY_STA = 37,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_FEE_ENTRY_BIG_TIME = 38,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_FEE_HAS_ENTRY_CODE = 39,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_FEE_NO_ENTRY_CODE = 40,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FEE_BIG_DISTANSE = 41,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FEE_EXIT_BIG_TIME = 42,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_STATION_UPDATE_TICKET = 43,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NOT_THIS_DAY_UPDATE_TICKET = 44,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_SPECIAL_WAY = 45,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NORMAL_WAY = 46,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_LAST_EXIT_TIME_SMALL = 47,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BIG_TIME_DISTANSE = 48,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_DEVICE_UNSET_TICKET_TYPE = 65,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_DAY = 82,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FS_ACTIVE = 83,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_MKZ = 84,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_FS_BLACKLIST = 85,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_ENTRY_OK = 96,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_EXIT_OK = 97,
    EM_GS_TPU_GZ_POLL_RETUEN_TYPE_BANK_CARD_LOCK = 100,
};

// Status codes of a transaction: the reader's fault codes; each needs a new initialisation.
enum EM_GS_TPU_GZ_ERROR_TYPE : int {
    EM_GS_TPU_GZ_ERROR_TYPE_UNEXIST_CMD = 70,
    EM_GS_TPU_GZ_ERROR_TYPE_PARAM_FILE_UNEXIST = 256,
    EM_GS_TPU_GZ_ERROR_TYPE_PARAM_FILE_ILLEGAL = 257,
    EM_GS_TPU_GZ_ERROR_TYPE_FILE_ERROR = 258,
    EM_GS_TPU_GZ_ERROR_TYPE_INVALID_PARAM = 259,
    EM_GS_TPU_GZ_ERROR_TYPE_HANDLE_ERROR = 260,
    EM_GS_TPU_GZ_ERROR_TYPE_DATA_SEND_ERROR = 261,
    EM_GS_TPU_GZ_ERROR_TYPE_DATA_RCV_ERROR = 262,
    EM_GS_TPU_GZ_ERROR_TYPE_DATA_ILLEGAL = 263,
};

// Codes of the gate reader unit itself (reported by GetLastErrCode).
const int TPU_GZ_ERR_LINK_DOWN = 0x9001;  // reader link down
const int TPU_GZ_ERR_NOT_INIT = 0x9002;   // reader not initialised

// True for the status codes that mean a reader fault (70 and 256 to 263).
bool IsGsTpuGzReaderFault(int wErrCode);

// Notice codes (bNoticeCode).
enum RW_ENUM_API_ERR_DISPLAY_CODE : int {
    RW_EC_DISPLAY_OK = 0,
    RW_EC_DISPLAY_UNSALE = 1,
    RW_EC_DISPLAY_UNINITIALIZE = 2,
    RW_EC_DISPLAY_HALT = 4,
    RW_EC_DISPLAY_SAM_NO_RESPONSE = 5,
    RW_EC_DISPLAY_DATA_ABNORMAL = 6,
    RW_EC_DISPLAY_RF_TRASMIT_INFO = 7,
    RW_EC_DISPLAY_RF_READ_WRITE = 8,
    RW_EC_DISPLAY_DATA_ILLEGAL = 9,
    RW_EC_DISPLAY_KEY_AUTHEN_ILLEGAL = 20,
    RW_EC_DISPLAY_BLACKLIST = 21,
    RW_EC_DISPLAY_UNKNOW_TICKETTYPE = 22,
    RW_EC_DISPLAY_STATUS_CODE = 23,
    RW_EC_DISPLAY_UPDATE_OTHER_SATION = 24,
    RW_EC_DISPLAY_AMOUNT_INSUFFICIENT = 25,
    RW_EC_DISPLAY_AMOUNT_EXCEED_MAX_AMOUNT = 26,
    RW_EC_DISPLAY_OUTDATE = 31,
    RW_EC_DISPLAY_MISMATCH_ENTRY_EXIT = 32,
    RW_EC_DISPLAY_ENTRY_INFO_ERROR = 33,
    RW_EC_DISPLAY_OVERTIME = 34,
    RW_EC_DISPLAY_RIDE_COUNT_OVER_ONEDAY = 36,
    RW_EC_DISPLAY_RIDE_COUNT_OVER_ONEMONTH = 37,
    RW_EC_DISPLAY_WRITE_FAILED = 38,
    RW_EC_DISPLAY_BEFORE_VALID_PERIOD = 82,
    RW_EC_DISPLAY_OVER_VALID_PERIOD = 83,
    RW_EC_DISPLAY_AREADY_THROUGH_GATE = 91,
    RW_EC_DISPLAY_ENTRY_WITH_OTHER_SALE_TOKEN_STATION = 95,
    RW_EC_DISPLAY_CERTIFICATE_TIMEOUT = 101,
    RW_EC_DISPLAY_TICKET_GETBACK = 102,
    RW_EC_DISPLAY_VERIFY_TRANSDATA = 103,
    RW_EC_DISPLAY_TRAIN_FAULT_EXIT_STATION = 104,
    RW_EC_DISPLAY_UNKNOW_ERROR = 255,
};

// Ticket main types of the reader.
enum EM_TPU_GS_GZ_TICKET_TYPE : int {
    EM_TPU_GS_GZ_TICKET_TYPE_SINGLE = 1,
    EM_TPU_GS_GZ_TICKET_TYPE_SVT = 2,
    EM_TPU_GS_GZ_TICKET_TYPE_COUNT = 3,
    EM_TPU_GS_GZ_TICKET_TYPE_NFC = 4,
    EM_TPU_GS_GZ_TICKET_TYPE_MEMORY = 5,
    EM_TPU_GS_GZ_TICKET_TYPE_SINGLE_POWER = 6,
    EM_TPU_GS_GZ_TICKET_TYPE_EP = 7,
    EM_TPU_GS_GZ_TICKET_TYPE_OCT = 9,
    EM_TPU_GS_GZ_TICKET_TYPE_BANK_CARD = 16,
    EM_TPU_GS_GZ_TICKET_TYPE_CPU_CLOUD_CARD = 17,
};

// ---- transaction records -----------------------------------------------------------------------

// Entry transaction record, "53".
typedef struct _ENTRYGATE {
    char cTradeType[2];
    uint8_t bStationID[2];
    uint8_t bDevGroupType;
    uint8_t bDeviceID[2];
    char cSAMID[16];
    uint8_t lSAMTrSeqNo[4];
    uint8_t bTicketType[2];  // main type, sub type
    char cLogicalID[16];
    char cPhysicalID[20];
    uint8_t dtDate[7];
    uint8_t bStatus;
    uint8_t lBalance[4];  // balance after the transaction
    uint8_t bCountTimes[2];
    uint8_t nBusTimes[2];
    uint8_t nMtrTimes[2];
    uint8_t nUnionTimes[2];
    uint8_t lChargeCount[4];
    uint8_t lTradeCount[4];
    char cTac[10];
    char cPayType[2];
    char cLastSam[16];
    uint8_t dtLast[7];
    char cTRSort[2];
    char cAreaCode[4];
    char cAreaTKType[4];
    uint8_t lOverdraft[4];
    char cCpuTK;
    char cExpiredTK;
    uint8_t nEffectDays[2];
    uint8_t dtActive[7];
    char cLimitMode[3];
    uint8_t bLimitEntryID[2];
    uint8_t bLimitExitID[2];
    uint8_t lRFU1[4];
    uint8_t lRFU2[4];
} ENTRYGATE;

// Exit (purse) transaction record, "54".
typedef struct _PURSETRADE {
    char cTradeType[2];
    uint8_t bStationID[2];
    uint8_t bDevGroupType;
    uint8_t bDeviceID[2];
    char cSAMID[16];
    uint8_t lSAMTrSeqNo[4];
    uint8_t dtDate[7];
    uint8_t bTicketType[2];
    char cLogicalID[16];
    char cPhysicalID[20];
    uint8_t bStatus;
    uint8_t lTradeAmount[4];  // amount deducted
    uint8_t lBalance[4];      // balance after the transaction
    uint8_t lTicketChargeCount[4];
    uint8_t lTicketMarkdownCount[4];
    char cPaymentType[2];
    char cReceiptID[4];
    char cMACorTAC[10];
    uint8_t bEntryStationID[2];
    char cEntrySAMID[16];
    uint8_t dtEntryDate[7];
    char cOperatorID[6];
    uint8_t bBOMShiftID;
    char cLastSAMID[16];
    uint8_t dtLastDate[7];
    uint8_t lFare[4];
    uint8_t bCountTimes[2];
    uint8_t nBusTimes[2];
    uint8_t nMtrTimes[2];
    uint8_t nUnionTimes[2];
    char cTRSort[2];
    char cAreaCode[4];
    char cAreaTKType[4];
    uint8_t lOverdraft[4];
    char cCpuTK;
    char cExpiredTK;
    uint8_t nEffectDays[2];
    uint8_t dtActive[7];
    char cLimitMode[3];
    uint8_t bLimitEntryID[2];
    uint8_t bLimitExitID[2];
    uint8_t lRFU1[4];
    uint8_t lRFU2[4];
} PURSETRADE;

// Card lock record (the reader found the card on its blacklist and locked it).
typedef struct _TICKETLOCK {
    char cTradeType[2];
    uint8_t bStationID[2];
    uint8_t bDevGroupType;
    uint8_t bDeviceID[2];
    char cSAMID[16];
    uint8_t lSAMTrSeqNo[4];
    uint8_t bTicketType[2];
    char cLogicalID[16];
    char cPhysicalID[20];
    uint8_t bStatus;
    char cLockFlag;
    uint8_t dtDate[7];
    char cOperatorID[6];
    uint8_t bBOMShfitID;
} TICKETLOCK;

// Bank-card entry record.
typedef struct _PBOCENTRYGATE {
    char cTradeType[2];
    uint8_t bEntryStation[2];
    uint8_t bDevType;
    uint8_t bDevID[2];
    char cSAMID[16];
    uint8_t lSAMTRseqNO[4];
    uint8_t bEntryDate[7];
    uint8_t bTicketType[2];
    char cLogicalID[19];
    char cPhysicalID[20];
    uint8_t bCardStatus;
    uint8_t lBalance[4];
    char cTradeMode;
    uint8_t bTradeAmount[12];  // the amount as decimal ASCII digits
    char cServiceInputType[3];
    char cCardSerialNum[3];
    uint8_t bServiceCondition[2];
    char cCardNo[19];
    uint8_t bTrackData2[39];
    uint8_t bTrackData3[52];
    uint8_t bMerchantData[8];
    uint8_t bSecurityControl[8];
    uint8_t bDATA_55[255];
    uint8_t bRF[8];
} PBOCENTRYGATE;

// Bank-card exit record (the entry layout).
typedef struct _PBOCEXITGATE {
    char cTradeType[2];
    uint8_t bExitStationID[2];
    uint8_t bDevType;
    uint8_t bDevID[2];
    char cSAMID[16];
    uint8_t lSAMTRseqNO[4];
    uint8_t bExitDate[7];
    uint8_t bTicketType[2];
    char cLogicalID[19];
    char cPhysicalID[20];
    uint8_t bCardStatus;
    uint8_t lBalance[4];
    char cTradeMode;
    uint8_t bTradeAmount[12];
    char cServiceInputType[3];
    char cCardSerialNum[3];
    uint8_t bServiceCondition[2];
    char cCardNo[19];
    uint8_t bTrackData2[39];
    uint8_t bTrackData3[52];
    uint8_t bMerchantData[8];
    uint8_t bSecurityControl[8];
    uint8_t bDATA_55[255];
    uint8_t bRF[8];
} PBOCEXITGATE;

// Bank-card lock record.
typedef struct _PBOCTICKETLOCK {
    char cTradeType[2];
    uint8_t bStationID[2];
    uint8_t bDevType;
    uint8_t bDevID[2];
    char cSAMID[16];
    uint8_t lSAMTRseqNO[4];
    uint8_t bLockDate[7];
    uint8_t bTicketType[2];
    char cLogicalID[19];
    char cPhysicalID[20];
    uint8_t bCardStatus;
    uint8_t lBalance[4];
    char cLockFlag;
    char cOperatorID[6];
    uint8_t bBOMShfitID;
    char cTradeMode;
    uint8_t bTradeAmount[12];
    char cServiceInputType[3];
    char cCardSerialNum[3];
    uint8_t bServiceCondition[2];
    char cCardNo[19];
    uint8_t bTrackData2[39];
    uint8_t bTrackData3[52];
    uint8_t bMerchantData[8];
    uint8_t bSecurityControl[8];
    uint8_t bDATA_55[255];
    uint8_t bRF[8];
} PBOCTICKETLOCK;

// Record lengths, by which a transaction answer's record kind is recognised.
const int GS_TPU_GZ_ENTRYGATE_LEN = 168;
const int GS_TPU_GZ_PURSETRADE_LEN = 212;
const int GS_TPU_GZ_TICKETLOCK_LEN = 81;
const int GS_TPU_GZ_PBOCGATE_LEN = 490;  // bank-card entry and exit
const int GS_TPU_GZ_PBOCTICKETLOCK_LEN = 498;

static_assert(sizeof(ENTRYGATE) == GS_TPU_GZ_ENTRYGATE_LEN, "entry record is 168 bytes, no gaps");
static_assert(sizeof(PURSETRADE) == GS_TPU_GZ_PURSETRADE_LEN, "exit record is 212 bytes, no gaps");
static_assert(sizeof(TICKETLOCK) == GS_TPU_GZ_TICKETLOCK_LEN, "lock record is 81 bytes, no gaps");
static_assert(sizeof(PBOCENTRYGATE) == GS_TPU_GZ_PBOCGATE_LEN, "bank-card entry record is 490 bytes");
static_assert(sizeof(PBOCEXITGATE) == GS_TPU_GZ_PBOCGATE_LEN, "bank-card exit record is 490 bytes");
static_assert(sizeof(PBOCTICKETLOCK) == GS_TPU_GZ_PBOCTICKETLOCK_LEN, "bank-card lock record is 498 bytes");
static_assert(offsetof(ENTRYGATE, lBalance) == 73 && offsetof(ENTRYGATE, nMtrTimes) == 81, "entry layout");
static_assert(offsetof(PURSETRADE, lTradeAmount) == 73 && offsetof(PURSETRADE, nMtrTimes) == 168,
              "exit layout");
static_assert(offsetof(TICKETLOCK, cLockFlag) == 66, "lock layout");
static_assert(offsetof(PBOCENTRYGATE, bTradeAmount) == 81 && offsetof(PBOCENTRYGATE, bRF) == 482,
              "bank-card layout");
static_assert(offsetof(PBOCTICKETLOCK, bTradeAmount) == 89 && offsetof(PBOCTICKETLOCK, bRF) == 490,
              "bank-card lock layout");

// Each takes a record from its bytes; false (and the record untouched) when fewer bytes are given
// than the record holds.
bool EntryGateFromBytes(const void* pData, size_t nLen, ENTRYGATE* pRecord);
bool PurseTradeFromBytes(const void* pData, size_t nLen, PURSETRADE* pRecord);
bool TicketLockFromBytes(const void* pData, size_t nLen, TICKETLOCK* pRecord);
bool PbocEntryGateFromBytes(const void* pData, size_t nLen, PBOCENTRYGATE* pRecord);
bool PbocExitGateFromBytes(const void* pData, size_t nLen, PBOCEXITGATE* pRecord);
bool PbocTicketLockFromBytes(const void* pData, size_t nLen, PBOCTICKETLOCK* pRecord);

// Little-endian numbers of the records (signed, as the reader writes balances and amounts).
inline int32_t GsTpuGzLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline uint16_t GsTpuGzLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
