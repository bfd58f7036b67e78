/*
 * Decides whether the gate is inside its operating window and logs run control commands without
 * acting on them. The implementation registers with its factory under its class name.
 */
#include "RunControl.h"

#include <ctime>

#include "LogOper.h"
#include "Platform.h"
#include "StanderParamAnalysis.h"

CRunControl* pRunControl = nullptr;

CRunControl::~CRunControl() = default;

CRunControlAgImpl::CRunControlAgImpl(CLogOper* pLog) : m_pLogOper(pLog) {}

// Returns 1 or 0. Times are minutes since midnight, and the delay extends the end. With begin 270,
// end 1380 and delay 30, 23:20 (minute 1400) is inside since 1400 <= 1410, and 23:45 (minute 1425)
// is outside.
int CRunControlAgImpl::IsRuningTime(int iDelayMinutes, bool b24Hours) {
    if (b24Hours) return 1;
    unsigned begin = 270, end = 1380;  // 04:30 and 23:00, the business day's defaults
    g_StanderPara.GetStanderParamValue(SYSTEM_RUN_BEGIN_TIME, &begin);
    g_StanderPara.GetStanderParamValue(SYSTEM_RUN_END_TIME, &end);
    time_t now = platform::WallSeconds();
    struct tm tmv {};
    localtime_r(&now, &tmv);
    const int minute = tmv.tm_hour * 60 + tmv.tm_min;
    const int last = static_cast<int>(end) + iDelayMinutes;
    if (static_cast<int>(begin) <= last) return (minute >= static_cast<int>(begin) && minute <= last) ? 1 : 0;
    // Reached when begin lies past the delayed end. E.g. with begin 1320 and end 120, minute 1350
    // and minute 60 are both inside.
    return (minute >= static_cast<int>(begin) || minute <= last % 1440) ? 1 : 0;  // spans midnight
}

int CRunControlAgImpl::DealRunControlCmd(int iCmd, int iSource) {
    if (m_pLogOper)
        m_pLogOper->LogInfo(0, 0, "[%s][%d]run control command 0x%X from %d", __FILE__, __LINE__, iCmd, iSource);
    return 0;
}

int CRunControlAgImpl::DealRunMode(int, int) { return 0; }
int CRunControlAgImpl::DealRunModeNotify(int, unsigned char*, int, int) { return 0; }

QV_REGISTER_CLASS(CRunControlFactory, CRunControlAgImpl, "CRunControlAgImpl");
