/*
 * Synchronises the gate's clock and is built by the class factory under its name. Init loads the
 * time server and the two thresholds. SyncTime checks the environment switch of the kind asked for
 * and then runs the power-on, auto or force path. Each path measures the offset through
 * CSyncClock, grades it with CheckAlarmFlag, moves the system clock and then the hardware clock,
 * and records the outcome in status, fault table and operation log. m_SyncMutex is taken only by
 * the public entry points, so the helpers they call run with it held. m_ClkMessage carries each
 * measurement to SendTimeDiffNotify.
 */
#include "SyncClockApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "EnvParamAnalysis.h"
#include "ErrorCode.h"
#include "IpcMsgFunc.h"
#include "LogOper.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"
#include "SyncClock.h"

// CreateObject with the text "CSyncClockApp" builds this class.
QV_REGISTER_CLASS(CSyncClockFactory, CSyncClockApp, "CSyncClockApp");

namespace {

// Operator code written with every fault and operation-log record this class makes.
const char* const kOperator = "000000";

// One row of kKinds: the environment switch that enables a kind and the operation code its records
// carry. SyncTime range-checks the kind before it indexes the table.
struct ST_SYNC_KIND {
    unsigned int uiSwitch;
    EM_OPER_CODE emOperCode;
};

// Indexed by the kind (EM_SYNC_TIME_TYPE 0 to 4).
const ST_SYNC_KIND kKinds[] = {
    {SW_POWER_ON_SYNC_TIME, OPER_CODE_STARTUP_SYN_CLOCK},
    {SW_RUN_STRART_SYNC_TIME, OPER_CODE_RUN_START_SYN_CLOCK},
    {SW_RUN_END_SYNC_TIME, OPER_CODE_RUN_END_SYN_CLOCK},
    {SW_AUTO_SYNC_TIME, OPER_CODE_SYN_CLOCK},
    {SW_FORCE_SYNC_TIME, OPER_CODE_FORCE_SYN_CLOCK},
};

// The local time of a 14-digit text, or -1 when the text is not exactly a valid date and time.
time_t LocalTimeOfText(const char* pszText) {
    // Null or wrong-length text is rejected before the date check sees it.
    if (!pszText || strlen(pszText) != 14 || !PubIsDateTimeText(pszText)) return -1;
    const time_t t = PubDateTimeToCalendar(pszText);
    // A non-positive calendar value also counts as invalid, so callers need only test for a
    // negative result.
    return t <= 0 ? -1 : t;
}

}  // namespace

// m_SyncClockType keeps OPER_CODE_SYN_CLOCK until the first SyncTime replaces it.
CSyncClockApp::CSyncClockApp(CLogOper* pSleLog, PubOperLog* pOperlog, cStanderParamAnalysis* pStaderPara,
                             cSpecParamAnalysis* pSpecPara, cEnvParamAnalysis* pEnvParam, cErrorCode* pErrorCode,
                             IpcMsgFunc* pIpcMsgFunc, cStatusData* pStatusData)
    : CSyncClockBase(pSleLog, pOperlog, pStaderPara, pSpecPara, pEnvParam, pErrorCode, pIpcMsgFunc, pStatusData),
      m_ServerPort(0),
      m_SyncClockNomalValue(0),
      m_SyncClockAlarmValue(0),
      m_SyncClockType(OPER_CODE_SYN_CLOCK),
      m_ClkMessage{0, 0} {
    memset(m_ServerIp, 0, sizeof m_ServerIp);
    // A missing log is replaced by one function-local logger shared by all such instances, so no
    // m_SleLog call needs a null test.
    if (!m_SleLog) {
        static CLogOper s_NoLog;
        m_SleLog = &s_NoLog;
    }
}

CSyncClockApp::~CSyncClockApp() = default;

// Without standard parameters iRet stays -1. Otherwise only the alarm-threshold read decides the
// result, and the other reads' results are ignored.
int CSyncClockApp::Init() {
    std::lock_guard<std::mutex> lock(m_SyncMutex);
    int iRet = -1;
    // Cleared first, so without spec parameters the server address is empty rather than left over
    // from an earlier Init.
    memset(m_ServerIp, 0, sizeof m_ServerIp);
    if (m_SpecPara) {
        m_SpecPara->GetSpecParamValue(TIME_SOURCE_IP, m_ServerIp, sizeof m_ServerIp);
        m_SpecPara->GetSpecParamValue(TIME_SOURCE_PORT, &m_ServerPort);
    }
    m_SleLog->LogDebug(0, 0, "[%s][%d]时钟源IP[%s]", __FILE__, __LINE__, m_ServerIp);
    m_SleLog->LogDebug(0, 0, "[%s][%d]时钟源端口[%u]", __FILE__, __LINE__, m_ServerPort);
    if (m_StaderPara) {
        m_StaderPara->GetStanderParamValue(MIN_SYN_CLOCK_TIME, &m_SyncClockNomalValue);
        iRet = m_StaderPara->GetStanderParamValue(MIN_SYN_CLOCK_ERROR_TIME, &m_SyncClockAlarmValue);
    }
    m_SleLog->LogDebug(0, 0, "[%s][%d]时钟同步正常阈值[%u]", __FILE__, __LINE__, m_SyncClockNomalValue);
    m_SleLog->LogDebug(0, 0, "[%s][%d]时钟同步报警阈值[%u]", __FILE__, __LINE__, m_SyncClockAlarmValue);
    return iRet;
}

// Widening to 64 bits lets INT_MIN be negated and compares cleanly with thresholds above INT_MAX.
// With n=5 and a=30: -5 gives 0, 12 gives 1, 30 gives 2. When a <= n, the result is never 1.
int CSyncClockApp::CheckAlarmFlag(uint32_t uiNormal, uint32_t uiAlarm, int iDiff) {
    const int64_t llAbs = iDiff < 0 ? -static_cast<int64_t>(iDiff) : iDiff;
    if (llAbs <= static_cast<int64_t>(uiNormal)) return 0;
    if (llAbs < static_cast<int64_t>(uiAlarm)) return 1;
    return 2;
}

// The lock is taken here and not in MeasureDiff, because the sync paths call MeasureDiff while
// already holding the non-recursive mutex.
int CSyncClockApp::GetClockDiff(int* piDiff) {
    std::lock_guard<std::mutex> lock(m_SyncMutex);
    if (!piDiff) return -1;
    return MeasureDiff(piDiff);
}

int CSyncClockApp::MeasureDiff(int* piDiff) {
    // Cleared first, so a failed measurement leaves offset 0 beside the attempt's timestamp.
    memset(&m_ClkMessage, 0, sizeof m_ClkMessage);
    // The timestamp is taken before the server is asked.
    m_ClkMessage.iSyncTime = static_cast<int32_t>(platform::WallSeconds());
    int iDiff = 0;
    // A new CSyncClock is made for each measurement.
    if (CSyncClock(m_SleLog).PubNtpGetTimeDiff(m_ServerIp, m_ServerPort, &iDiff) != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d]获取时间差异失败, 时钟源[%s:%u]", __FILE__, __LINE__, m_ServerIp,
                           m_ServerPort);
        return -1;
    }
    m_ClkMessage.iDiff = iDiff;
    *piDiff = iDiff;
    return 0;
}

// Zeroed before and after the read, so a failed read means off whatever the getter wrote.
int CSyncClockApp::ReadSwitch(unsigned int uiId, unsigned int* puiValue) {
    *puiValue = 0;
    int iRet = m_EnvParam ? m_EnvParam->GetEnvParamValue(uiId, puiValue) : -1;
    if (iRet != 0) {
        *puiValue = 0;
        m_SleLog->LogError(0, 0, "[%s][%d]获取开关值失败[%u]", __FILE__, __LINE__, uiId);
    }
    return iRet;
}

void CSyncClockApp::SetClockStatus(short sValue) {
    if (m_StatusData) m_StatusData->SetStValue(CLOCK_DIFFERENCE, sValue);
}

void CSyncClockApp::RecordFault(const char* pszText) {
    if (m_ErrorCode) m_ErrorCode->InsertIntoDeviceFault(EC_CORE_SC_TIME_SYNC, kOperator, pszText, nullptr);
}

void CSyncClockApp::WriteOperlog(bool bSuccess, EM_OPER_LEVEL emLevel, const char* pszText) {
    // The operation log's own meaning of the result: OPER_OK (1) success, OPER_LOG_FAIL (0) failure.
    if (m_Operlog) {
        // m_SyncClockType, set by the latest SyncTime, records which kind of sync produced the
        // entry.
        m_Operlog->InsertOperlog(kOperator, bSuccess ? OPER_OK : OPER_LOG_FAIL, emLevel, m_SyncClockType, pszText,
                                 nullptr, "NULL");
    }
}

// The hardware clock is written only after the system clock has moved. Any non-zero result becomes
// -1.
int CSyncClockApp::PubNtpSycnTimeWithBIOS(int iDiff) {
    int iRet = CSyncClock(m_SleLog).PubNtpSycnTime(iDiff);
    if (iRet == 0) platform::WriteHardwareClock();
    return iRet == 0 ? 0 : -1;
}

// Called with the lock held, right after a MeasureDiff, so it reports that measurement.
int CSyncClockApp::SendTimeDiffNotify() {
    unsigned int uiOn = 0;
    ReadSwitch(SW_SYNC_TIME_NOTIFY, &uiOn);
    if (uiOn == 0) return 0;
    VurShmMsgStruct* pAck = nullptr;
    const bool bAnswered =
        m_IpcMsgFunc && m_IpcMsgFunc->IpcMsgSendEnq(MODULE_SC, MSG_SC_SYNCTIME, m_ClkMessage.iSyncTime,
                                                    m_ClkMessage.iDiff, 0, 0, 0, 0, 0, nullptr, &pAck) &&
        pAck != nullptr;
    // Only the arrival of an answer counts. Its content is unused and it is freed whenever one
    // came back.
    if (pAck) VurShmFree(&pAck);
    if (!bAnswered) {
        m_SleLog->LogError(0, 0, "[%s][%d]通知通讯进程时间差失败, 时间差[%d]", __FILE__, __LINE__,
                           m_ClkMessage.iDiff);
        return -1;
    }
    return 0;
}

int CSyncClockApp::SyncTime(int iType) {
    // The check runs before the lock is taken and before kKinds is indexed.
    if (iType < SYNC_TYPE_POWER_ON || iType > SYNC_TYPE_FORCE) {
        m_SleLog->LogError(0, 0, "[%s][%d]时钟同步类型错误[%d]", __FILE__, __LINE__, iType);
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_SyncMutex);
    const ST_SYNC_KIND& kind = kKinds[iType];
    unsigned int uiOn = 0;
    int iRead = m_EnvParam ? m_EnvParam->GetEnvParamValue(kind.uiSwitch, &uiOn) : -1;
    if (iRead != 0) {
        uiOn = 0;
        m_SleLog->LogError(0, 0, "[%s][%d]获取开关值失败[%d]", __FILE__, __LINE__, iType);
    }
    m_SleLog->LogInfo(0, 0, "[%s][%d]时钟同步类型[%d]开关值[%u]", __FILE__, __LINE__, iType, uiOn);
    // Set even when the switch is off. ForceSyncTime uses it to tell run start, run end and force
    // apart.
    m_SyncClockType = kind.emOperCode;
    // With the switch off, the read's result is returned. A failed read thus gives its own
    // non-zero code, not 0.
    if (uiOn == 0) return iRead;

    switch (iType) {
        case SYNC_TYPE_POWER_ON: return PowerOnSyncTime();
        case SYNC_TYPE_AUTO: return AutoSyncTime();
        // The run start, run end and force kinds all share ForceSyncTime.
        default: return ForceSyncTime();
    }
}

// Corrects by whatever offset it measures. No thresholds, no notice, no fault or operation-log
// record.
int CSyncClockApp::PowerOnSyncTime() {
    int iDiff = 0;
    if (MeasureDiff(&iDiff) != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d][开机时钟同步]获取时间差异错误！", __FILE__, __LINE__);
        return -1;
    }
    m_SleLog->LogInfo(0, 0, "[%s][%d][开机时钟同步]时间差[%d]", __FILE__, __LINE__, iDiff);
    int iRet = PubNtpSycnTimeWithBIOS(iDiff);
    if (iRet != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d][开机时钟同步]修改系统时间失败, 时间差[%d]", __FILE__, __LINE__, iDiff);
        SetClockStatus(CLOCK_DIFFERENCE_FAULT);
    } else {
        SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
    }
    return iRet;
}

int CSyncClockApp::AutoSyncTime() {
    int iDiff = 0;
    char szText[128];
    if (MeasureDiff(&iDiff) != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d][自动时钟同步]获取时间差异错误！", __FILE__, __LINE__);
        RecordFault("获取时间差异错误");
        WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, "[自动时钟同步]获取时间差异错误！");
        return -1;
    }
    m_SleLog->LogInfo(0, 0, "[%s][%d][自动时钟同步]时间差[%d]", __FILE__, __LINE__, iDiff);
    unsigned int uiFault = 0;
    const int iRead = ReadSwitch(SW_SYNC_TIME_FAULT, &uiFault);
    // Flag 0 returns the fault-switch read's result. Flag 1 notifies, sets normal status and
    // corrects. Flag 2 either raises an alarm without correcting when the fault switch is on, or
    // corrects silently when it is off.
    switch (CheckAlarmFlag(m_SyncClockNomalValue, m_SyncClockAlarmValue, iDiff)) {
        case 0:
            SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
            return iRead;
        case 1: {
            SendTimeDiffNotify();
            SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
            const int iRet = PubNtpSycnTimeWithBIOS(iDiff);
            // The cast matches %ld on every platform.
            snprintf(szText, sizeof szText, "自动时钟同步修改时间差为[%ld]", static_cast<long>(iDiff));
            if (iRet != 0) {
                WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, szText);
                RecordFault("时钟同步错误");
            } else {
                WriteOperlog(true, OPER_LEVEL_NORMAL, szText);
            }
            return iRet;
        }
        default:
            SendTimeDiffNotify();
            if (uiFault != 0) {
                SetClockStatus(CLOCK_DIFFERENCE_FAULT);
                WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, "不同步，故障报警");
                RecordFault("自动时钟同步故障报警");
                return -1;
            }
            SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
            return PubNtpSycnTimeWithBIOS(iDiff);
    }
}

// The text names the kind by the code SyncTime stored, falling back to the force wording.
int CSyncClockApp::ForceSyncTime() {
    const char* pszKind = m_SyncClockType == OPER_CODE_RUN_START_SYN_CLOCK ? "运营卡开始时钟同步"
                          : m_SyncClockType == OPER_CODE_RUN_END_SYN_CLOCK ? "运营结束时钟同步"
                                                                           : "强制时钟同步";
    char szText[160];
    int iDiff = 0;
    if (MeasureDiff(&iDiff) != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d][强制时钟同步]获取时间差异错误！", __FILE__, __LINE__);
        RecordFault("获取时间差异错误");
        snprintf(szText, sizeof szText, "[%s]获取时间差异错误！", pszKind);
        WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, szText);
        return -1;
    }
    m_SleLog->LogInfo(0, 0, "[%s][%d][%s]时间差[%d]", __FILE__, __LINE__, pszKind, iDiff);
    const int iFlag = CheckAlarmFlag(m_SyncClockNomalValue, m_SyncClockAlarmValue, iDiff);
    // Within the normal threshold nothing is sent or changed, and the result is 0 even though no
    // correction ran.
    if (iFlag == 0) {
        SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
        return 0;
    }
    SendTimeDiffNotify();
    const int iRet = PubNtpSycnTimeWithBIOS(iDiff);
    if (iFlag == 1) {
        snprintf(szText, sizeof szText, "%s修改时间差为[%ld]", pszKind, static_cast<long>(iDiff));
        if (iRet != 0) {
            WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, szText);
            RecordFault("时钟同步错误");
        } else {
            SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
            WriteOperlog(true, OPER_LEVEL_NORMAL, szText);
        }
    } else {
        snprintf(szText, sizeof szText, "%s，故障报警,时间差为[%ld]", pszKind, static_cast<long>(iDiff));
        if (iRet != 0) {
            WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, szText);
            RecordFault("强制时钟同步错误");
        } else {
            SetClockStatus(CLOCK_DIFFERENCE_NORMAL);
            WriteOperlog(false, OPER_LEVEL_SERIOUS_BADLY, szText);
            RecordFault("强制时钟同步故障报警");
        }
    }
    return iRet;
}

// Unlike SyncTime, a failed switch read ends the call at once with its code and records no fault.
int CSyncClockApp::SetLocalTime(const char* pszLocalTime) {
    std::lock_guard<std::mutex> lock(m_SyncMutex);
    unsigned int uiOn = 0;
    int iRead = m_EnvParam ? m_EnvParam->GetEnvParamValue(SW_MANUAL_SYNC_TIME, &uiOn) : -1;
    if (iRead != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d]获取开关值失败[%d]", __FILE__, __LINE__, SYNC_TYPE_MANUAL);
        return iRead;
    }
    m_SleLog->LogInfo(0, 0, "[%s][%d]手工时钟同步开关值[%u]", __FILE__, __LINE__, uiOn);
    if (uiOn == 0) return 0;

    const time_t t = LocalTimeOfText(pszLocalTime);
    // The text is validated before the clock is touched, and the hardware clock is written only
    // after the system clock was set.
    if (t < 0 || platform::SetSystemTime(t) != 0) {
        m_SleLog->LogError(0, 0, "[%s][%d]手工时钟同步错误, 时间[%.32s]", __FILE__, __LINE__,
                           pszLocalTime ? pszLocalTime : "");
        RecordFault("手工时钟同步错误");
        return -1;
    }
    platform::WriteHardwareClock();
    return 0;
}
