/*
 * Holds the business parameters of a gate: its city, station, device and line codes and the
 * business-day start come from the parameter stores, and every other limit keeps its constructor
 * value. The getters only return stored fields. IsDateExpired uses the business-day start to
 * decide whether two times fall on the same business day. The codes and start time are loaded only
 * when Init runs; until then the constructor defaults hold.
 */
#include "QRSjtBizParameter.h"
#include "GateCodes.h"

#include <cstring>

#include "LogOper.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"

namespace {

// Subtracted from a time to move it back one calendar day.
const int SECONDS_PER_DAY = 86400;

// The seconds after midnight of a local time.
int SecondsOfDay(const struct tm& stTm) { return stTm.tm_hour * 3600 + stTm.tm_min * 60 + stTm.tm_sec; }

}  // namespace

// These defaults stay in force unless Init replaces them. 10800 seconds means the business day
// starts at 03:00.
IQRSjtBizParameter::IQRSjtBizParameter(CLogOper* pLogOper)
    : m_pLogOper(pLogOper),
      m_caCityCode(),
      m_caStationCode(),
      m_caDeviceCode(),
      m_caLineCode(),
      m_iBusinessDayStartInSeconds(10800),
      m_bIsDeductToZero(true),
      m_bIsAutoCreateEntryData(false),
      m_bIsMustEntryAtSaledStation(true),
      m_iMaxJourneyTimeInSeconds(36000),
      m_iMaxUpdateTimeInSeconds(1800),
      m_iMaxTimeStampInSeconds(60),
      m_iMinEntryFare(0) {}

int IQRSjtBizParameter::Init() {
    // A missing parameter leaves its text empty; a long one is cut to the buffer.
    ReadGateCodes(g_SpecParam, m_caStationCode, m_caLineCode, m_caDeviceCode, m_caCityCode);
    unsigned int uiStartMinutes = 0;
    // The stored value is in minutes and is converted to seconds. If the read fails, the earlier
    // value is kept.
    if (g_StanderPara.GetStanderParamValue(SYSTEM_RUN_BEGIN_TIME, &uiStartMinutes) == 0)
        m_iBusinessDayStartInSeconds = static_cast<int>(uiStartMinutes) * 60;
    return -1;
}

// The product type is ignored, so every product gets the same flag.
bool IQRSjtBizParameter::IsDeductToZero(unsigned int /*iProductType*/) { return m_bIsDeductToZero; }
bool IQRSjtBizParameter::IsAutoCreateEntryData() { return m_bIsAutoCreateEntryData; }
bool IQRSjtBizParameter::IsMustEntryAtSaledStation(unsigned int /*iProductType*/) {
    return m_bIsMustEntryAtSaledStation;
}
int IQRSjtBizParameter::GetMaxJourneyTimeInSeconds() { return m_iMaxJourneyTimeInSeconds; }
int IQRSjtBizParameter::GetMaxUpdateTimeInSeconds() { return m_iMaxUpdateTimeInSeconds; }
int IQRSjtBizParameter::GetMaxTimeStampInSeconds() { return m_iMaxTimeStampInSeconds; }
int IQRSjtBizParameter::GetMinEntryFare() { return m_iMinEntryFare; }
int IQRSjtBizParameter::GetBusinessDayStartInSeconds() { return m_iBusinessDayStartInSeconds; }

// Returns true whenever the two times fall in different business days, whichever one is earlier.
// For example, with a 03:00 start, 02:00 on day 10 counts as day 9, while 04:00 on day 10 stays
// day 10, so the result is true.
bool IQRSjtBizParameter::IsDateExpired(time_t iCheckedTime, time_t iTimeNow, unsigned int /*iProductType*/) {
    const int iStartSeconds = GetBusinessDayStartInSeconds();
    struct tm ctm = {};
    struct tm itm = {};
    localtime_r(&iCheckedTime, &ctm);
    localtime_r(&iTimeNow, &itm);
    const int cSeconds = SecondsOfDay(ctm);
    const int iSeconds = SecondsOfDay(itm);
    if (m_pLogOper != nullptr)
        m_pLogOper->LogDebug(0, 0, "[%s][%s][%d] iStartSeconds = [%d], cSeconds = [%d], iSeconds = [%d]. ",
                             "IQRSjtBizParameter", "IsDateExpired", 116, iStartSeconds, cSeconds, iSeconds);
    // Before the business day starts, a time belongs to the business day before.
    if (cSeconds < iStartSeconds) {
        const time_t t = iCheckedTime - SECONDS_PER_DAY;
        localtime_r(&t, &ctm);
    }
    if (iSeconds < iStartSeconds) {
        const time_t t = iTimeNow - SECONDS_PER_DAY;
        localtime_r(&t, &itm);
    }
    if (m_pLogOper != nullptr)
        m_pLogOper->LogDebug(0, 0, "[%s][%s][%d] ctm = [%d-day-%d], itm = [%d-day-%d].", "IQRSjtBizParameter",
                             "IsDateExpired", 131, ctm.tm_year + 1900, ctm.tm_yday, itm.tm_year + 1900,
                             itm.tm_yday);
    // Both the year and the day of year must match, so the same day of year in different years
    // still counts as expired.
    return !(ctm.tm_year == itm.tm_year && ctm.tm_yday == itm.tm_yday);
}
