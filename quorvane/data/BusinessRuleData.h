// The business context of one transaction, handed by value to the usage-data save path.
//
//   ST_BUSINESS_RULE_DATA stBRData;
//   memset(&stBRData, 0, sizeof(stBRData));
//   stBRData.emBusiType = BUSI_TYPE_ENTRY;
//   snprintf(stBRData.szBusiDate, sizeof(stBRData.szBusiDate), "%s", "20240101");
//
// A memory record of this process (it never crosses a wire or a file as it stands). Text members are
// fixed arrays: writers terminate them; readers bound every read by the array (a full array need not
// hold a terminator). The usage-data save path reads szOperatorCode, emBusiType, szBusiTypeCn,
// szBusiDate, szBusiTime, szCardSn and ulTranId; the other members are carried for the producers of
// usage data and read by nobody here.
#pragma once

#include <cstdint>

#include "BusinessType.h"
#include "TpuVurRecords.h"

enum PAYMENT_METHOD : int {
    PAYMENT_METHOD_FREE = 0,
    PAYMENT_METHOD_CASH = 1,
    PAYMENT_METHOD_SV_CARD = 2,
    PAYMENT_METHOD_BANK_CARD = 3,
    PAYMENT_METHOD_VOUCHER = 4,
    PAYMENT_METHOD_OTHER = 5,
};

// Sub-records carried in the context for the producers that fill them; this process reads none of
// their content.
struct ST_BRD_SURRENDER_DATA {
    uint8_t aucData[32];
};
struct ST_BRD_COMPENSATION_DATA {
    uint8_t aucData[32];
};
struct ST_BRD_INDIVIDUATION_APPLICATION_DATA {
    uint8_t aucData[32];
};
struct ST_BRD_APPLICATION_REFUND_DATA {
    uint8_t aucData[32];
};
struct ST_BRD_NON_REAL_TIME_APPLICATION {
    uint8_t aucData[32];
};

typedef struct _ST_BUSINESS_RULE_DATA_ {
    char szOperatorCode[20];  // operator code text
    char szRunDate[20];
    BUSINESS_TYPE emBusiType;
    unsigned int uiBusiSubType;
    char szBusiTypeCn[128];  // Chinese name of the business type
    PAYMENT_METHOD emPaymentMethod;
    char szBusiDate[10];  // business date text
    char szBusiTime[8];   // business time text
    char szCardSn[20];    // card serial number text
    unsigned int uiProductIssuerId;
    unsigned int uiProductType;
    unsigned int uiLavProductIssuerId;
    unsigned int uiLavProductType;
    unsigned int uiLavCardPHType;
    unsigned int uiLavCompensationOrRefundValue;
    uint32_t ulTranId;  // transaction id
    unsigned int uiLavSaleTicketSataion;
    bool isNeedGetProductTypeFromLav;
    bool isNeedGetProductIssuerIdFromLav;
    bool isNeedGetDepositFromLav;
    unsigned int uiDepositValue;
    unsigned int uiCardFee;
    unsigned int uiServiceFee;
    unsigned int uiTransactionValue;
    unsigned int uiTicketpiece;
    unsigned int uiPenaltyValue;
    unsigned int uiTransactionValueInCard;
    char szSamId[20];
    unsigned int uiTestModeFlag;
    unsigned int uiPreSaleFlag;
    unsigned int ValidityOrigin;
    unsigned int ValidityDesitination;
    unsigned int uiNumberOfRides;
    unsigned int ValidityPeriod;
    bool bReturnUdImmediately;
    int iPaymentsCause;
    char szPaymentsCauseCn[128];
    unsigned char uclanguageType;
    unsigned char uctravelClass;
    unsigned char ucpaymentMode;
    unsigned int uiAmountValue;
    unsigned int uiPaidValue;
    unsigned int uiBalance;
    unsigned char ucCardPhType;
    int emPaidAreaVurToReadCard;
    ST_BRD_SURRENDER_DATA stSurrenderData;
    ST_BRD_COMPENSATION_DATA stCompensationData;
    char szFaultSerialNumber[32];
    EM_VUR_PRODUCTY_CATEGORY emVurProductyCategory;
    unsigned char ucCompensationValueTypeProposed;
    unsigned char ucCpstCodeProposed;
    int iCompensationValue;
    int iCompensationSaleExitTicMoney;
    int iServiceFeeProposed;
    uint32_t ulUDSNOfSam;
    unsigned char ucSpecailIssueInfoLen;
    unsigned char szSpecailIssueInfo[255];
    ST_BRD_INDIVIDUATION_APPLICATION_DATA stIndividuationApplicationData;
    ST_BRD_APPLICATION_REFUND_DATA stApplicationRefundData;
    CARDINFO_VUR stReadCardInfoVUR;  // the reader's card information
    TRANRESULT_VUR stTranResult;     // the reader's transaction result
    unsigned char ucCardBlockFlag;
    unsigned char ucOnlineApplicationSign;
    char szCardNumber[21];
    int iRemainingValue;
    ST_BRD_NON_REAL_TIME_APPLICATION stNonRealTimeApplication;
    unsigned char ucRelationCardDate[7];
    BUSINESS_TYPE emBusiTypeTemp;
    char szCardValidDate[15];
    char szCardStartUseDate[15];
    unsigned char isBlacklist;
    unsigned int uiDiscountValue;
    unsigned int uiRechargeAmount;
    bool bisReWriteCard;
} ST_BUSINESS_RULE_DATA;
