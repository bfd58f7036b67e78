/*
 * Loads the process-wide parameter set by calling each table's Init in a fixed order and returning
 * the first non-OK code unchanged. Earlier tables stay loaded and later ones are not touched. The
 * device kind gates each table: a TCM loads only 0201, 0203 and 0301, an AG twelve tables, and a
 * BOM thirteen.
 */
#include "Parameter.h"

Cparameter g_gzParameter;

Cparameter::Cparameter() {}

Cparameter::~Cparameter() {}

// bStationID is read only on the AG path (0302) and the BOM path (0801).
int Cparameter::Init(EM_DEVICE_TYPE emDeviceType, unsigned char* bStationID) {
    const bool bTcm = emDeviceType == EM_DEVICE_TYPE_TCM;
    const bool bAg = emDeviceType == EM_DEVICE_TYPE_AG;
    const bool bBom = emDeviceType == EM_DEVICE_TYPE_BOM;
    int iRet;
    if (!bTcm && (iRet = m_CDeviceControlParam0101.Init()) != RW_EC_OK) return iRet;
    if ((iRet = m_CStationTable0201.Init()) != RW_EC_OK) return iRet;
    if ((iRet = m_CSamTable0203.Init()) != RW_EC_OK) return iRet;
    if ((bAg || bBom) && (iRet = m_CCrosslineStationTable0204.Init()) != RW_EC_OK) return iRet;
    if ((iRet = m_Cticketparam0301.Init()) != RW_EC_OK) return iRet;
    if (bAg && (iRet = m_CGateParam0302.Init(bStationID)) != RW_EC_OK) return iRet;
    if (bBom && (iRet = m_CRideParam0303.Init()) != RW_EC_OK) return iRet;
    if (!bTcm && (iRet = m_CFareParam0400.Init()) != RW_EC_OK) return iRet;
    if (!bTcm && (iRet = m_CDegradeModeTable0501.Init()) != RW_EC_OK) return iRet;
    if (!bTcm && (iRet = m_CMTTBlackList0601.Init()) != RW_EC_OK) return iRet;
    if (!bTcm && (iRet = m_CMTTBlackListRange0602.Init()) != RW_EC_OK) return iRet;
    if (!bTcm && (iRet = m_COCTBlackList0603.Init()) != RW_EC_OK) return iRet;
    if (!bTcm && (iRet = m_COCTBlackListRange0604.Init()) != RW_EC_OK) return iRet;
    if (bBom && (iRet = m_CPenaltyTable0801.Init(bStationID)) != RW_EC_OK) return iRet;
    return RW_EC_OK;
}
