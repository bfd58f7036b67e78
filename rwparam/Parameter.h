// The reader parameter set: one object of each table, loaded once for the device kind.
//
//   unsigned char abStation[2] = {0x03, 0x12};
//   int iRet = g_gzParameter.Init(EM_DEVICE_TYPE_AG, abStation);   // RW_EC_OK, 256 or 257
//   g_gzParameter.m_CCrosslineStationTable0204.CheckIfCrosslineStation(312, 415);
//
// Init loads in this order, only the tables the device kind needs, and stops at the first failure
// (the tables before it stay loaded, the failing one keeps the rows it read, later ones stay empty):
//
//   0101 (not TCM), 0201, 0203, 0204 (AG, BOM), 0301, 0302 with the own station (AG), 0303 (BOM),
//   0400 (not TCM), 0501, 0601, 0602, 0603, 0604 (each not TCM), 0801 with the own station (BOM).
//
// The gate thus needs twelve files. 0205 is never loaded. The set takes several megabytes: it lives
// once, as the process-wide g_gzParameter (tests make their own on the heap).
#pragma once

#include "FareParam0400.h"
#include "GzRWParam.h"
#include "ParamTables.h"

class Cparameter {
  public:
    Cparameter();
    virtual ~Cparameter();

    // bStationID: the device's own station as two BCD bytes (0302 and 0801).
    int Init(EM_DEVICE_TYPE emDeviceType, unsigned char* bStationID);

    CDeviceControlParam0101 m_CDeviceControlParam0101;
    CStationTable0201 m_CStationTable0201;
    CSamTable0203 m_CSamTable0203;
    CCrosslineStationTable0204 m_CCrosslineStationTable0204;
    CCompatibleStationTable0205 m_CCompatibleStationTable0205;
    Cticketparam0301 m_Cticketparam0301;
    CGateParam0302 m_CGateParam0302;
    CRideParam0303 m_CRideParam0303;
    CFareParam0400 m_CFareParam0400;
    CDegradeModeTable0501 m_CDegradeModeTable0501;
    CPenaltyTable0801 m_CPenaltyTable0801;
    CMTTBlackList0601 m_CMTTBlackList0601;
    CMTTBlackListRange0602 m_CMTTBlackListRange0602;
    COCTBlackList0603 m_COCTBlackList0603;
    COCTBlackListRange0604 m_COCTBlackListRange0604;
};

extern Cparameter g_gzParameter;
