// The tables of the reader parameter set, one class a parameter file (the fare file has its own,
// FareParam0400.h). Each keeps its rows in a fixed array inside the object with the row count beside
// it, so the set (several megabytes) lives once, in static storage: see Parameter.h.
//
//   int iRet = table.Init();          // the newest file of the table's id: RW_EC_OK, 256 or 257
//   int iRet = table.LoadFile(fp);    // the same from an open file
//
// Field positions count from 0 at the first character of a record line ("0201:" is 0 to 4).
// Encodings: decimal (digits taken, other characters skipped; stored cut to the field's width), BCD
// text ("0312" is 0x0312), digit nibbles (each character minus '0' one nibble), characters (as they
// stand, no terminator). A table at its capacity fails with 257 at the next record line and keeps
// the rows it read, as every table does on a bad line.
#pragma once

#include <cstdio>

#include "GzRWParam.h"

// ---- 0101 device control ----------------------------------------------------------------------

typedef struct _ST_DEVICECONTROLPARAM0101 {
    WORD wSCLogoffIdleTime;          // 5-8
    WORD wSCRetryConnectstoLCCTime;  // 9-12
    WORD wLogoffIdleTime;            // 13-16
    WORD wTimeoutOfPass;             // 17-20
    BYTE bDaysOfDegradeModeEffect;   // 21-22
    DWORD dwMPUpperLimit_Amount;     // 23-30
    DWORD dwMPUpperLimit_Count;      // 31-38
    DWORD dwMPUpperLimit_SJTIssue;   // 39-46
    DWORD dwMPUnderLimit_Amount;     // 47-54
    DWORD dwMPUnderLimit_Count;      // 55-62
    DWORD dwMPUnderLimit_SJTIssue;   // 63-70
} ST_DEVICECONTROLPARAM0101;

// One row: the last record line of the file wins; a file without one leaves the row as it was.
class CDeviceControlParam0101 {
  public:
    CDeviceControlParam0101();
    virtual ~CDeviceControlParam0101();
    int Init();
    int LoadFile(FILE* fp);

    ST_DEVICECONTROLPARAM0101 g_stDeviceControlParam0101;
};

// ---- 0201 stations ----------------------------------------------------------------------------

struct _ST_STATIONTABLE0201 {
    WORD wStationID;  // BCD text 5-8
};

// No rows: 257. Sorted by station.
class CStationTable0201 {
  public:
    static const DWORD CAPACITY = 1000;
    CStationTable0201();
    virtual ~CStationTable0201();
    int Init();
    int LoadFile(FILE* fp);

    _ST_STATIONTABLE0201 m_stStationTable0201[CAPACITY];
    DWORD m_StationTable0201Count;
};

// ---- 0203 secure access modules ---------------------------------------------------------------

struct _ST_SAMTABLE0203_ {
    char SAMLogicalID[16];  // 5-20
    BYTE SAMType;           // the character at 21
    char StationID[4];      // 22-25
    char DeviceID[4];       // 26-29
    char DeviceType[2];     // 30-31
};

class CSamTable0203 {
  public:
    static const DWORD CAPACITY = 100000;
    CSamTable0203();
    virtual ~CSamTable0203();
    int Init();
    int LoadFile(FILE* fp);

    _ST_SAMTABLE0203_ m_stSAMTable0203[CAPACITY];
    DWORD m_SAMTable0203Count;
};

// ---- 0204 transfer stations -------------------------------------------------------------------

// Station numbers are decimal here (station 0312 is 312).
struct _ST_CROSSLINESTATIONTABLE0204 {
    WORD wStationAID;  // 5-8, the leading decimal digits
    WORD wStationBID;  // 9-12, the leading decimal digits
};

// A row counts only when both numbers are non-zero (the next line takes the place of one that does
// not).
class CCrosslineStationTable0204 {
  public:
    static const DWORD CAPACITY = 500;
    CCrosslineStationTable0204();
    virtual ~CCrosslineStationTable0204();
    int Init();
    int LoadFile(FILE* fp);
    // 1 when the numbers are equal or (A, B) is a row (B to A is another row), else 0.
    int CheckIfCrosslineStation(unsigned short wStationAID, unsigned short wStationBID);

    _ST_CROSSLINESTATIONTABLE0204 m_stCrosslineStationTable0204[CAPACITY];
    DWORD m_CrosslineStationTable0204Count;
};

// ---- 0205 compatible stations (never loaded) --------------------------------------------------

struct _ST_COMPATIBLESTATIONTABLE0205 {
    WORD wStationAID;
    WORD wStationBID;
};

class CCompatibleStationTable0205 {
  public:
    static const DWORD CAPACITY = 100;
    CCompatibleStationTable0205();
    virtual ~CCompatibleStationTable0205();

    _ST_COMPATIBLESTATIONTABLE0205 m_stCompatibleStationTable0205[CAPACITY];
    DWORD m_CompatibleStationTable0205Count;
};

// ---- 0301 ticket types ------------------------------------------------------------------------

struct _ST_TICKETPARAM0301 {
    BYTE bTicketMainType;                      // 5-6 BCD text
    BYTE bTicketSubType;                       // 7-8 BCD text
    DWORD dwBalanceUpper;                      // 9-14
    BYTE bChargeFlag;                          // 15
    DWORD lChargeUpperOnce;                    // 16-21
    BYTE bPayTypeWhileUpdate;                  // 22
    BYTE bRefundFlag;                          // 23
    WORD dLimitedCountWhileRefund;             // 24-26
    BYTE bLimitedCountPerDayFlag;              // 27
    WORD wLimitedCountPerDay;                  // 28-29
    BYTE bEvaluateFlag;                        // 30
    DWORD dEvaluateCount;                      // 31-36
    DWORD dValidity;                           // 37-40
    DWORD dDelay;                              // 41-44
    DWORD lDeposite;                           // 45-50
    DWORD dCostPrice;                          // 51-56
    BYTE bActiveBeforeUse;                     // 57
    BYTE bCheckBlackListFlag;                  // 58
    BYTE bCheckBalanceFlag;                    // 59
    BYTE bCheckValidityFlag;                   // 60
    BYTE bCheckEntryExitMismatchedFlag;        // 61
    BYTE bCheckOvertimeFlag;                   // 62
    BYTE bCheckOverRideFlag;                   // 63
    BYTE bLineLimit;                           // 64
    BYTE bSameStationExtryExitFlag;            // 65
    BYTE bLimitResidenceTimeWithinTheStation;  // 66
    WORD wResidenceTimeUpper;                  // 67-69, minutes
    ST_DEV_BIT_FIELD_INFO stStRchargeDevices;  // 70-72, decimal 0 to 255
    ST_DEV_BIT_FIELD_INFO stStUseableDevices;  // 73-75, decimal 0 to 255
    BYTE bLocalEntryFlag;                      // 76
};

class Cticketparam0301 {
  public:
    static const DWORD CAPACITY = 100;
    Cticketparam0301();
    virtual ~Cticketparam0301();
    int Init();
    int LoadFile(FILE* fp);
    // The index of the first row (file order) of the main and sub type, the row copied out; -1 when
    // there is none (the output untouched).
    int FindTicketParam(unsigned char TicketMainType, unsigned char TicketSubType,
                        _ST_TICKETPARAM0301* pstTicketParam0301);

    _ST_TICKETPARAM0301 m_stTicketParam0301[CAPACITY];
    DWORD m_TicketParam0301Count;
};

// ---- 0302 gate parameters ---------------------------------------------------------------------

struct _ST_GATEPARAM0302 {
    WORD wStationID;   // 5-8 digit nibbles
    WORD wTicketType;  // 9-12 digit nibbles
    BYTE bDiscount;    // 13
    BYTE bSound;       // 14
};

// Lines of its own: a line of 10 characters or fewer is illegal; "0302:" lines of the own station
// give rows (none when the station's second byte is 0), those of other stations are passed over;
// the check line ends the file; anything else is illegal.
class CGateParam0302 {
  public:
    static const DWORD CAPACITY = 1000;
    CGateParam0302();
    virtual ~CGateParam0302();
    int Init(unsigned char* bCurrentStationID);
    int LoadFile(FILE* fp, const unsigned char* bCurrentStationID);

    _ST_GATEPARAM0302 g_stGateParam0302[CAPACITY];
    DWORD m_GateParam0302Count;
};

// ---- 0303 ride products -----------------------------------------------------------------------

struct _ST_RIDEPARAM0303 {
    BYTE bTicketMainType;             // 5-6 BCD text
    BYTE bTicketSubType;              // 7-8 BCD text
    DWORD dwAmountPerCharge;          // 9-14
    WORD wCountPerCharge;             // 15-18
    BYTE bNextMonthBeginChargeDay;    // 19-20
    BYTE bCurMonthEndChargeDay;       // 21-22
    BYTE bExitTimeoutPenaltyCount;    // 23-24
    WORD wExitTimeoutPenaltyAmount;   // 25-28
    BYTE bEntryTimeoutPenaltyCount;   // 29-30
    WORD wEntryTimeoutPenaltyAmount;  // 31-34
    char SuitID[4];                   // 35-38
    WORD wCurrentStationLimitSecond;  // 39-42
    char bReserved3[8];               // 43-50
};

// Lines of at most 101 characters.
class CRideParam0303 {
  public:
    static const DWORD CAPACITY = 100;
    CRideParam0303();
    virtual ~CRideParam0303();
    int Init();
    int LoadFile(FILE* fp);

    _ST_RIDEPARAM0303 m_stRideParam0303[CAPACITY];
    DWORD m_RideParam0303Count;
};

// ---- 0501 degraded modes ----------------------------------------------------------------------

struct _ST_DEGRADEMODETABLE0501 {
    WORD wStationID;             // 5-8 BCD text
    BYTE bDegradeModeID;         // 9-11
    char szStartTime[14];        // 12-25
    char szEndTime[14];          // 26-39
    char szSetOperatorID[6];     // 40-45
    char szCancelOperatorID[6];  // 46-51
};

class CDegradeModeTable0501 {
  public:
    static const DWORD CAPACITY = 100;
    CDegradeModeTable0501();
    virtual ~CDegradeModeTable0501();
    int Init();
    int LoadFile(FILE* fp);

    _ST_DEGRADEMODETABLE0501 g_stDegradeModeTable0501[CAPACITY];
    DWORD m_DegradeModeTable0501Count;
};

// ---- 0601 to 0604 black lists -----------------------------------------------------------------

struct _ST_MTTBLACKLIST0601 {
    char LogicalID[16];  // 5-20
};
struct _ST_MTTBLACKLIST0602 {
    char StartLogicalID[16];  // 5-20
    char EndLogicalID[16];    // 21-36
};
struct _ST_OCTBLACKLIST0603 {
    char LogicalID[16];  // 5-20
};
struct _ST_OCTBLACKLIST0604 {
    char StartLogicalID[16];  // 5-20
    char EndLogicalID[16];    // 21-36
};

// No rows: 257. Sorted by logical id.
class CMTTBlackList0601 {
  public:
    static const DWORD CAPACITY = 30000;
    CMTTBlackList0601();
    virtual ~CMTTBlackList0601();
    int Init();
    int LoadFile(FILE* fp);

    _ST_MTTBLACKLIST0601 g_stMTTBlackList0601[CAPACITY];
    DWORD m_MTTBlackList0601Count;
};

// No rows: 257. File order.
class CMTTBlackListRange0602 {
  public:
    static const DWORD CAPACITY = 500;
    CMTTBlackListRange0602();
    virtual ~CMTTBlackListRange0602();
    int Init();
    int LoadFile(FILE* fp);

    _ST_MTTBLACKLIST0602 g_stMTTBlackListRange0602[CAPACITY];
    DWORD m_MTTBlackListRange0602Count;
};

// No rows: 257. Sorted by logical id.
class COCTBlackList0603 {
  public:
    static const DWORD CAPACITY = 80000;
    COCTBlackList0603();
    virtual ~COCTBlackList0603();
    int Init();
    int LoadFile(FILE* fp);

    _ST_OCTBLACKLIST0603 m_stOCTBlackList0603[CAPACITY];
    DWORD m_OCTBlackList0603Count;
};

// No rows: 257. File order.
class COCTBlackListRange0604 {
  public:
    static const DWORD CAPACITY = 500;
    COCTBlackListRange0604();
    virtual ~COCTBlackListRange0604();
    int Init();
    int LoadFile(FILE* fp);

    _ST_OCTBLACKLIST0604 m_stOCTBlackListRange0604[CAPACITY];
    DWORD m_OCTBlackListRange0604Count;
};

// ---- 0801 penalties ---------------------------------------------------------------------------

struct _ST_PENALTYTABLE0801 {
    BYTE bPenaltyCode;    // 5-6
    WORD wPenaltyAmount;  // 7-10
    WORD wStationID;      // 11-14 BCD text
    WORD wTicketType;     // 15-18 BCD text
};

// A row counts only when its station is the own one.
class CPenaltyTable0801 {
  public:
    static const DWORD CAPACITY = 10000;
    CPenaltyTable0801();
    virtual ~CPenaltyTable0801();
    int Init(unsigned char* bCurrentStationID);
    int LoadFile(FILE* fp, const unsigned char* bCurrentStationID);

    _ST_PENALTYTABLE0801 m_stPenaltyTable0801[CAPACITY];
    DWORD m_PenaltyTable0801Count;
};
