// Records exchanged between a card-reader unit and the ticket transaction above it.
//
//   TRANRESULT_VUR stResult;            // the result of one card or QR transaction
//   ST_UD_DATA_VUR stUd;                // its usage data (up to six records of at most 512 bytes)
//   memset(&stResult, 0, sizeof stResult);   // a zeroed record is the empty record
//   if (stUd.ucUdCount == UD_COUNT_NO_UD) { /* a result without usage data */ }
//
// These are memory records: they hold no pointers and are copied byte for byte inside the process.
// Their sizes are pinned below because other parts of the process (record files, the display, the
// maintenance answers) rely on them. The two records that leave the process (the reader information
// and the reader parameter information) go through TpuVurRecordCodec.h, field by field.
//
// Widths: an enumeration-typed field is 32 bits wide (every enumeration here has the underlying type
// int, so values without a name, such as issuer 99, may be stored). A char[n] field holds
// zero-terminated text of at most n-1 characters; a uint8_t[n] field holds bytes as they come.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- enumerations ------------------------------------------------------------------------------

// Result of a card or QR transaction; 0 lets the passenger pass. Also the result codes of the
// passenger-display messages.
enum TxnResultCode_t : int {
    TxnResultCode_OK = 0,
    TxnResultCode_CardExpired = 1,
    TxnResultCode_InsufficientValue = 3,
    InsufficientRides = 4,
    TxnResultCode_JourneyOverTime = 5,
    TxnResultCode_CardUnsupported = 6,
    TxnResultCode_CardBlocked = 7,
    TxnResultCode_JourneyStatusError = 9,
    TxnResultCode_InvalidEntryStation = 10,
    TxnResultCode_UnknowError = 11,
    TxnResultCode_RecycledCard = 12,
    TxnResultCode_CardBreakPointRecovery = 23,
    TxnResultCode_ReadError = 24,
    TxnResultCode_JourneyOverRide = 32,
    TxnResultCode_JourneyOverTimeRide = 33,
    TxnResultCode_MoreThenOneCard = 41,
    TxnResultCode_InvalidTicket = 99,
};

enum EM_VUR_PRODUCTY_CATEGORY : int {
    EM_VUR_PRODUCTY_CATEGORY_PURSE = 1,
    EM_VUR_PRODUCTY_CATEGORY_MULTIRIDE = 2,
    EM_VUR_PRODUCTY_CATEGORY_PERIOD = 3,
    EM_VUR_PRODUCTY_CATEGORY_NO_VALUE = 4,
    EM_VUR_PRODUCTY_CATEGORY_UNKNOWN = 255,
};

// The field also carries values without a name (99 from the gate reader's conversion, 0 and the
// channel type from the QR check).
enum EM_VUR_PRODUCT_ISSUER_ID : int {
    EM_VUR_PRODUCT_ISSUERID_ACC = 1,
    EM_VUR_PRODUCT_ISSUERID_OCT = 153,
    EM_VUR_PRODUCT_ISSUERID_UNKNOWN = 255,
};

enum EM_VUR_READER_PLACE_TYPE : int {
    EM_VUR_READER_PLACE_TYPEE_NO_DEFINE = 0,
    EM_VUR_READER_PLACE_TYPE_ENTRY = 1,
    EM_VUR_READER_PLACE_TYPE_EXIT = 2,
    EM_VUR_READER_PLACE_TYPE_EXIT_WD = 3,  // exit with ticket collection
    EM_VUR_READER_PLACE_TYPE_BOM_DESKTOP = 17,
    EM_VUR_READER_PLACE_TYPE_BOM_TAIU = 18,
    EM_VUR_READER_PLACE_TYPE_TVM_RECHARGE = 33,
    EM_VUR_READER_PLACE_TYPE_TVM_ISSUE = 34,
    EM_VUR_READER_PLACE_TYPE_ES = 49,
};

// How a polled card is used.
enum EM_CARD_USED_WAY : int {
    EM_CARD_USED_WAY_WITHDRAW = 1,
    EM_CARD_USED_WAY_NON_WITHDRAW = 2,
    EM_CARD_USED_WAY_UNKNOWN = 255,
};

// ---- transaction result and usage data ---------------------------------------------------------

// ProductyType of a result whose record is not stored as usage data.
const uint16_t PRODUCTY_TYPE_NO_UD = 0x8888;
// ucUdCount values: nothing pending, and a result without usage data.
const uint8_t UD_COUNT_NONE = 0;
const uint8_t UD_COUNT_NO_UD = 255;
// Entries of a usage-data block and the room of one entry.
const int UD_MAX_ENTRIES = 6;
const int UD_MAX_LEN = 512;
// Card physical types (CardPhysicaltype and CardType).
const uint8_t CARD_PHY_TYPE_NONE = 0;
const uint8_t CARD_PHY_TYPE_ULTRALIGHT = 1;
const uint8_t CARD_PHY_TYPE_MIFARE_ONE = 2;
const uint8_t CARD_PHY_TYPE_CPU = 3;
const uint8_t CARD_PHY_TYPE_BANK = 16;
const uint8_t CARD_PHY_TYPE_QRCODE = 201;

// The result of one card or QR transaction.
typedef struct __TRANRESULT_VUR {
    int TranResultCode;      // TxnResultCode_t; 0 pass
    int TpuErrorCode;        // the reader's status code (wErrCode), or the QR check's result code
    int TpuDetailErrorCode;  // the reader's notice code (bNoticeCode), or the QR check's result code
    int PassengerType;       // 1 normal
    int TicketUsedCount;     // metro rides plus bus rides of the reader record
    uint8_t RetractFlag;     // the ticket is to be retained
    uint8_t HighBlacklist;   // high-risk blacklist mark
    uint8_t CardType;        // card physical type, as CardPhysicaltype
    EM_VUR_PRODUCTY_CATEGORY emVurProductyCategory;
    EM_VUR_PRODUCT_ISSUER_ID emVurProductIssuerId;
    uint16_t ProductyType;       // main type * 256 + sub type; PRODUCTY_TYPE_NO_UD: no usage data
    uint16_t usProductySubType;  // ticket sub type
    char CardNo[64];             // card logical id (16 characters, 19 for a bank card) or QR number
    int32_t BeforAmount;         // balance before, in the smallest currency unit
    int32_t TransValue;          // amount taken
    int32_t AfterAmount;         // balance after
    uint8_t ucBlockFlag;         // the card was locked by the transaction
    char CardValidDate[15];      // validity end of the product
    uint8_t CardPhysicaltype;    // 0 none, 1 UltraLight, 2 Mifare One, 3 CPU, 16 bank card, 201 QR code
    uint16_t GroupAuthCount;     // persons the ticket lets through
    char Reserved[33];
} TRANRESULT_VUR;

// One usage-data record.
typedef struct __ST_SINGLE_UD_DATA_VUR__ {
    uint8_t TranType;              // record kind (the gate reader stores the issuer's low byte)
    uint16_t tranlen;              // valid bytes in trandata, at most UD_MAX_LEN
    uint8_t trandata[UD_MAX_LEN];  // the record bytes as the reader or the QR check produced them
} ST_SINGLE_UD_DATA_VUR;

// The usage data of one transaction.
typedef struct _ST_UD_DATA_VUR_ {
    uint8_t ucUdCategoryProj;  // 0
    uint8_t ucUdCount;         // 0 nothing pending, 1..6 entries, 255 a result without usage data
    ST_SINGLE_UD_DATA_VUR arSingleUdDataProjList[UD_MAX_ENTRIES];
} ST_UD_DATA_VUR;

// The reader's additional data (the gate reader never produces any).
typedef struct __ARDATA_VUR {
    uint8_t ARnum;
    uint8_t ARdata[1024];
} ARDATA_VUR;

// ---- reader initialisation, information, parameters, mode ----------------------------------------

typedef struct _INITSTRUCT_VUR {
    uint32_t DelayTime;      // poll delay in milliseconds
    uint8_t DeviceCode[24];  // device code as bytes; bytes 4 and 5 are the reader's device number
    uint8_t DeviceType;
    uint8_t DeviceSubType;
    uint8_t StationPLInfo[4];  // station code as bytes; the first two go to the reader
    uint8_t BomShiftID[4];
    uint8_t AgentCode[4];
    uint8_t OperationDate[4];  // business date, BCD: century, year, month, day
    uint8_t CurrentDate[4];    // BCD
    uint8_t DeviceTestMode;
    uint8_t StationOperationMode[2];
    uint8_t OperaterID[4];
    uint8_t TransferStationFlag;
    uint8_t ReaderPlace;  // EM_VUR_READER_PLACE_TYPE; 2 runs exit transactions
    uint16_t ErrFareCtrMax;
    uint16_t WaitTimeForCardWR;
    uint16_t RetryTimesForCardWR;
    uint8_t AntennaConfig;  // antenna and beeper setting sent with every command
    uint8_t Reserver[4];
} INITSTRUCT_VUR;

typedef struct _SINGLE_SAM_INFO_VUR_ {
    uint8_t CHANNEL_NUM;  // the gate reader stores the module's status byte here
    uint8_t SAM_ID[20];   // the first 16 bytes are the module id as the reader reports it
} SINGLE_SAM_INFO_VUR;

// Reader information. Crosses to other processes as 339 bytes (TpuVurRecordCodec.h).
typedef struct _TPUINFO_VUR {
    uint8_t DeviceCode[4];
    char SoftWareVer[21];
    char TpuSoftWareOriginVer[21];
    char FirmwareVer[21];
    char HardwareVer[21];
    uint8_t BMACPSAMID[10];
    uint8_t BMACISAMID[10];
    uint8_t ACCPSAMID[10];
    uint8_t ACCISAMID[10];
    uint8_t ucSamCount;  // valid entries of arSamInfoList
    SINGLE_SAM_INFO_VUR arSamInfoList[10];
} TPUINFO_VUR;

// One reader parameter. Crosses to other processes as 81 bytes (TpuVurRecordCodec.h).
typedef struct _PARAINFO_VUR_ {
    uint8_t ParaID[10];
    char ParaVer[50];
    uint8_t TakeEffectTime[20];
    uint8_t VerType;
} PARAINFO_VUR;

typedef struct _MODE_Notify_VUR_ {
    uint8_t szBuff[5];
    uint8_t Time[7];  // BCD date and time
    uint8_t StationID[4];
    uint8_t ModeCode;
    uint16_t SpanTime;
} MODE_Notify_VUR;

// ---- records of the other reader operations (passed through unchanged) -------------------------

typedef struct _ENTRY_PARAM_VUR_ {
    uint32_t ulYktSamSn;
} ENTRY_PARAM_VUR;

typedef struct _EXIT_PARAM_VUR_ {
    uint32_t ulYktSamSn;
} EXIT_PARAM_VUR;

typedef struct _READ_CARD_PARAM_VUR_ {
    uint8_t ValidCheckMark;
    uint8_t TransCode;
    uint8_t AreaPaidMark;
    char TransTime[15];
    uint8_t AntennaMark;
    uint8_t ucReadFlag;
    char cStation[9];
    uint8_t ucGetTransLog;
    uint32_t JustForMockProductType;
} READ_CARD_PARAM_VUR;

typedef struct _ST_VUR_CARDINFO_JOURNEY_INFO_ {
    uint32_t uiJourneyStatus;
    uint8_t szJourneyStatusCn[20];
    uint32_t uiEntryStationCode;
    uint8_t szEntryDateTime[20];
    uint32_t uiExitStationCode;
    uint8_t szExitDateTime[20];
} ST_VUR_CARDINFO_JOURNEY_INFO;

typedef struct _ST_VUR_CARDINFO_TRANS_LOG_INFO_ {
    uint32_t uiTransType;
    uint8_t szTransTypeCn[20];
    uint32_t uiTransactionValue;
    uint32_t uiTransactionStationCode;
    uint8_t szTransactionTerminationCode[20];
    uint8_t szTransactionDate[20];
    uint8_t szTransactionTime[20];
    uint8_t szTransactionDateTime[40];
} ST_VUR_CARDINFO_TRANS_LOG_INFO;

// The card content read by ReadCardData.
typedef struct _CARDINFO_VUR {
    char CardNo[21];
    uint8_t CardPHType;
    uint32_t uiProductyType;
    uint16_t usProductySubType;
    uint32_t uiTicketFamily;
    int32_t RemainingValue;
    uint32_t ulDepositValue;
    EM_VUR_PRODUCTY_CATEGORY emVurProductyCategory;
    EM_VUR_PRODUCT_ISSUER_ID emVurProductIssuerId;
    char szValidStartDateTime[20];
    char szValidEndDateTime[20];
    ST_VUR_CARDINFO_JOURNEY_INFO stCardJourneyInfo;
    uint32_t stTransLogCount;
    ST_VUR_CARDINFO_TRANS_LOG_INFO stCardInfoTransLogArray[10];
    uint8_t ucCpstCodeProposed;
    uint32_t ulCompensationValueProposed;
    uint32_t ulRefundTicketValueProposed;
    uint32_t ulRefundMoneyValueProposed;
    uint32_t ulRefundTicketServiceFeeProposed;
    uint8_t isBigMoneyCard;
    uint8_t isBlacklist;
    uint8_t AntennaMark;
    uint8_t ucCompensationValueTypeProposed;
    uint8_t ucRidesOverdue;
    uint8_t ucWalletType;
    uint8_t szLastTransTime[7];
    char szReserved[16];
    char szCardInfoParsed[1024];
    uint32_t CardInfoLen;
    char CardInfo[2048];
    uint32_t ucLogNum;
    char LogInfo[1024];
} CARDINFO_VUR;

typedef struct _ST_QUERY_TICKET_PRICE_VUR_ {
    uint8_t CardType;
    uint16_t ProductType;
    uint16_t ProductSubType;
    uint8_t PriceType;
    uint8_t PassengerType;
    uint8_t Time[7];
    uint8_t BegainStation[4];
    uint8_t EndStation[4];
    uint8_t PriceQueryMode;
} ST_QUERY_TICKET_PRICE_VUR;

typedef struct _ST_TICKET_PRICE_INFO_VUR_ {
    uint8_t ucProductCategory;
    uint32_t ulTicketPrice;
    uint32_t ulDiscountAmount;
    uint32_t ulAddAmountOrTimes;
} ST_TICKET_PRICE_INFO_VUR;

typedef struct _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_ {
    uint32_t TicketMaxPrice;
    uint32_t TicketMinPrice;
    uint8_t PriceCount;
    uint32_t ulTicketPrice[255];
} ST_VENDIBILITY_TICKET_PRICE_INFO_VUR;

typedef struct _SALECARD_VUR {
    uint16_t ProductyType;
    uint16_t ProductyCategory;
    uint16_t ProductSubType;
    uint8_t SaleMode;
    uint8_t PassengerType;
    uint32_t TicketAmount;
    uint32_t uiDiscountValue;
    uint32_t ulDepositValue;
    uint8_t ucRelationCardSerialNumber[5];
    uint8_t ucRelationCardDate[7];
    uint8_t BegainStation[4];
    uint8_t EndStation[4];
    uint8_t OperaterID[9];
    uint16_t CountTicketUseCount;
    uint32_t ValidityPeriod;
    uint8_t ucIsTestCardFlag;
    uint8_t ucIsCanReIssueFlag;
    uint8_t ucPaymentMethod;
    uint8_t ucSpecailIssueInfoLen;
    uint8_t szSpecailIssueInfo[255];
} SALEINFO_VUR;

typedef struct _COMPENSATIONPAID_VUR {
    uint8_t PayMethed;
    uint32_t TicketAmount;
    uint8_t BegainStation[4];
    uint8_t EndStation[4];
    uint32_t ulYktSamSn;
    uint8_t bRetrunUD;
    uint8_t stStationCode[2];
    uint8_t OperaterID[9];
    uint16_t usServiceFee;
    uint8_t ucRelationCardSerialNumber[5];
    uint8_t ucRelationCardDate[7];
} COMPENSATIONPAID_VUR;

typedef struct _REVALUEINFO_VUR {
    uint8_t PayMethed;
    uint8_t RevalueType;
    uint8_t ProductType;
    uint32_t Amount;
    uint32_t Count;
    uint32_t Period;
    uint8_t bRetrunUD;
    uint8_t OperaterID[9];
    uint32_t ulDiscountAmount;
} REVALUEINFO_VUR;

typedef struct _CHANGETICKET_VUR {
    char TransTime[15];
    uint8_t bRetrunUD;
    uint8_t ucIsTestCardFlag;
    uint8_t ucIsCanReIssueFlag;
    uint8_t EnabledDate[4];
    uint8_t ucPaymentMethod;
    uint16_t CountTicketUseCount;
    uint32_t ulDiscountAmount;
    uint32_t ulSaleDeposit;
    uint8_t AssOciationCardNum[5];
    uint8_t AssOciationOrderNum[12];
    uint16_t usProductType;
    uint32_t TicketAmount;
    uint8_t OperaterID[9];
    uint8_t ucSpecailIssueInfoLen;
    uint8_t szSpecailIssueInfo[255];
} CHANGETICKET_VUR;

typedef struct _SURRENDERINFO_VUR {
    uint8_t PayMethed;
    uint8_t SurrenderFlag;
    uint8_t YPTSurrenderOperateType;
    uint8_t YKTSurrenderOperateType;
    uint8_t ReasoneCode;
    uint8_t BadCardNo[16];
    uint8_t CardPhyID[7];
    uint32_t RefundMoney;
    uint32_t CardBalance;
    uint32_t CardTransCtr;
    uint8_t FareProductType;
    uint16_t FareProductyCategory;
    uint32_t CardDeposit;
    uint32_t ServiceFee;
    uint32_t CardCost;
    uint8_t bRetrunUD;
    uint8_t ucOnlineApplicationSign;
    uint8_t ucPayMethed;
    uint8_t OperaterID[9];
} SURRENDERINFO_VUR;

typedef struct _LOCK_CARD_VUR {
    uint8_t OperaterID[9];
    uint8_t RFU;
    char TransTime[15];
} LOCK_CARD_VUR;

typedef struct _UNLOCK_CARD_VUR {
    uint8_t OperaterID[9];
    uint8_t OnlineApplicationSign;
    char TransTime[15];
} UNLOCK_CARD_VUR;

typedef struct _CARD_EXTENSATION_VUR {
    uint8_t bRetrunUD;
    uint8_t PayMethed;
    uint32_t Amount;
    uint8_t OperaterID[9];
    uint8_t OnlineApplicationSign;
    uint8_t ucRelationCardSerialNumber[5];
    uint8_t ucRelationCardDate[7];
} CARD_EXTENSATION_VUR;

typedef struct _TOPUP_COUNTERBALANCEACCOUNTS_VUR {
    uint8_t bRetrunUD;
    uint32_t ulCounterBalanceAccountsAmountOrTime;
    uint32_t ulTransactionAmount;
    uint8_t OnlineApplicationSign;
    uint8_t OperaterID[9];
    uint8_t PayMethed;
    uint32_t ulDiscountAmount;
} TOPUP_COUNTERBALANCEACCOUNTS_VUR;

typedef struct _ST_REQ_DEDUCT_FROM_SV_FOR_SLAE_SJT_INFO_VUR_ {
    uint8_t bRetrunUD;
    uint32_t ulTransactionValue;
    uint8_t ucApplicationType;
    uint8_t reverse[12];
    uint8_t OperaterID[9];
} ST_REQ_DEDUCT_FROM_SV_FOR_SLAE_SJT_INFO_VUR;

// ---- pinned layouts ----------------------------------------------------------------------------

static_assert(sizeof(int) == 4, "int is 32 bits");
static_assert(sizeof(EM_VUR_PRODUCTY_CATEGORY) == 4 && sizeof(EM_VUR_PRODUCT_ISSUER_ID) == 4,
              "an enumeration-typed field is 32 bits");
static_assert(sizeof(TRANRESULT_VUR) == 168, "transaction result is 168 bytes");
static_assert(offsetof(TRANRESULT_VUR, emVurProductyCategory) == 24, "result layout");
static_assert(offsetof(TRANRESULT_VUR, CardNo) == 36, "result layout");
static_assert(offsetof(TRANRESULT_VUR, BeforAmount) == 100, "result layout");
static_assert(offsetof(TRANRESULT_VUR, CardPhysicaltype) == 128, "result layout");
static_assert(offsetof(TRANRESULT_VUR, GroupAuthCount) == 130, "result layout");
static_assert(offsetof(TRANRESULT_VUR, Reserved) == 132, "result layout");
static_assert(sizeof(ST_SINGLE_UD_DATA_VUR) == 516, "usage-data entry is 516 bytes");
static_assert(sizeof(ST_UD_DATA_VUR) == 3098, "usage-data block is 3098 bytes");
static_assert(sizeof(ARDATA_VUR) == 1025, "additional data is 1025 bytes");
static_assert(sizeof(INITSTRUCT_VUR) == 72, "init record is 72 bytes");
static_assert(offsetof(INITSTRUCT_VUR, ReaderPlace) == 58 && offsetof(INITSTRUCT_VUR, AntennaConfig) == 66,
              "init record layout");
static_assert(sizeof(SINGLE_SAM_INFO_VUR) == 21, "module entry is 21 bytes");
static_assert(sizeof(TPUINFO_VUR) == 339, "reader information is 339 bytes, packed");
static_assert(sizeof(PARAINFO_VUR) == 81, "parameter information is 81 bytes, packed");
