/*
 * Implements the gate's working run control. Operating commands and run modes become writes to the
 * shared status stores (g_cStatusData, g_cInnerStatus), operation-log records, and calls to the
 * door unit and the two card readers. Most of them are followed by
 * g_ModeManage.ParseAndChangeMode, which works out the gate's modes from those stores.
 * CModeManage::Hold() keeps each change together with its calculation, and steps that wait (clock
 * sync, shutdown pauses, the message to the maintenance process) run outside it. SwitchBizDate
 * sets the business date, which is kept under m_BusinessDateMutex. Run start uses that date to
 * reset and reload the day's entry and exit counts from the Ar table.
 */
#include "RunControlAgImpl.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "DataProcess.h"
#include "DioApp.h"
#include "EntryTpuApp.h"
#include "Exchange.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "InnerMsgCode.h"
#include "InnerStatus.h"
#include "IpcMsg.h"
#include "LogOper.h"
#include "ModeManage.h"
#include "ModeManageDisplay.h"
#include "PcmApp.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubOperLog.h"
#include "PubSleDb.h"
#include "SpecParamAnalysis.h"
#include "SqlBoundValues.h"
#include "StanderParamAnalysis.h"
#include "StartUp.h"
#include "StatusData.h"
#include "SyncClockBase.h"
#include "TicketBiz.h"

// One line at a level, "[file][line]" first; nothing without a log.
#define RC_LOG(level, ...)                                    \
    do {                                                      \
        if (m_pLogOper) m_pLogOper->level(0, 0, __VA_ARGS__); \
    } while (0)
#define RC_RECEIPT(text) RC_LOG(LogInfo, "[%s][%d]" text, __FILE__, __LINE__)

namespace {

// This table holds one row per counter id (ENTRYCNT, EXITCNT) with its value and the business date
// it counts for.
const char* const kArTable = "Ar";
// This operator code goes into every operation-log record this class writes.
const char* const kOperator = "000000";
// The business date switches at 02:00 (seconds after midnight).
const int kBizDateSwitchSeconds = 7200;

// The business-day start and end (minutes after midnight) of the standard parameters.
void BusinessDay(unsigned int* puiBegin, unsigned int* puiEnd) {
    // Both values are filled in minutes after midnight. The callers zero them first, so they stay
    // 0 if the parameter store does not fill them.
    g_StanderPara.GetStanderParamValue(SYSTEM_RUN_BEGIN_TIME, puiBegin);
    g_StanderPara.GetStanderParamValue(SYSTEM_RUN_END_TIME, puiEnd);
}

// Reads the wall clock through the platform layer and breaks it down in local time with the
// thread-safe localtime_r.
struct tm LocalNow() {
    const time_t tNow = platform::WallSeconds();
    struct tm tmNow {};
    localtime_r(&tNow, &tmNow);
    return tmNow;
}

}  // namespace

// The bounds may come in either order and both are inclusive. For example, between(1320, 60, 400)
// checks 60..1320 and returns true.
bool between(int iLow, int iHigh, int iValue) {
    const int iMin = iLow < iHigh ? iLow : iHigh;
    const int iMax = iLow < iHigh ? iHigh : iLow;
    return iValue >= iMin && iValue <= iMax;
}

CRunControlAgImpl::CRunControlAgImpl(CLogOper* pLogOper) : CRunControlAg(pLogOper) {
    // The business date stays an empty string until the first SwitchBizDate. CmpTodayEnterExitNum
    // returns at once on such a date.
    memset(m_szBusinessDate, 0, sizeof m_szBusinessDate);
}

CRunControlAgImpl::~CRunControlAgImpl() = default;

// Every record is written as successful, at normal level, under kOperator, and with no extra
// fields.
void CRunControlAgImpl::Operlog(int iOperCode, const char* pszKey) {
    g_PubOperLog.InsertOperlog(kOperator, OPER_OK, OPER_LEVEL_NORMAL, static_cast<EM_OPER_CODE>(iOperCode),
                               pszKey, nullptr, nullptr);
}

// Callers are expected to hold CModeManage::Hold() around this so that their changes and the
// calculation are not split.
void CRunControlAgImpl::ModeCalculation() { g_ModeManage.ParseAndChangeMode(); }

// The array-reference parameter makes the caller's buffer exactly 9 bytes at compile time. The
// copy is taken under the same mutex that SwitchBizDate writes under.
void CRunControlAgImpl::GetBusinessDate(char (&szDate)[9]) {
    std::lock_guard<std::mutex> lock(m_BusinessDateMutex);
    memcpy(szDate, m_szBusinessDate, sizeof szDate);
    szDate[8] = '\0';
}

// ---- dispatch ------------------------------------------------------------------------------------

void CRunControlAgImpl::DealRunControlCmd(int iRunCmd, int iOperSource) {
    // Runs on whichever thread relays the command. This class overrides the base dispatch
    // completely and passes the caller's source to every handler.
    RC_LOG(LogInfo, "[%s][%d]  执行运营控制命令（DealRunControlCmd） iRunCmd = %04x", __FILE__, __LINE__,
           iRunCmd);
    // Commands that wait (for the maintenance process's answer, the time server, the steps of a
    // shutdown) take the mode lock only around their own changes and calculations.
    switch (iRunCmd) {
        // This first switch covers commands that do their own locking. Each case returns, so they
        // never reach the common hold below.
        case SHUT_DOWN:
            ShutDown(iOperSource);
            return;
        case RESTART:
            Restart(iOperSource);
            return;
        case RUN_START:
            RunStart(iOperSource);
            ModeCalculation();
            return;
        case RUN_END:
            RunEnd(iOperSource);
            // In 24-hour operation a run end is followed at once by a new run start. The clock is
            // synced, the business date switched and the counts reloaded right away.
            if (g_cStatusData.GetStValue(RUN_24_HOURS_STATE) == RUN_24_HOURS_STATE_YES) {
                RC_LOG(LogInfo, "[%s][%d] 当前为24小时运营模式，在运营结束后执行运营开始 ", __FILE__,
                       __LINE__);
                RunStart(iOperSource);
                ModeCalculation();
            }
            return;
        // This does not come back: the handler reboots the device and exits the process.
        case RESTART_AFC_SOFT:
            ReStartAFCSoftWare(iOperSource);
            return;
        case SWITCH_BIZ_DATE:
            SwitchRunDate(iOperSource);
            // The ticket business is told to re-initialise its reader data whatever SwitchRunDate
            // returned.
            g_InnerBizComm.SendMsg(SLE_INNER_MODULE_ID_TICKETBIZ, CHANGE_DATA_INIT_TPU, 0, 0, 0, 0, 0, 0, 0,
                                   nullptr);
            return;
        default:
            break;
    }

    // The others: the command's changes and the calculation after them under one hold, so that no
    // calculation on another thread applies modes it read before the command in between.
    const auto hold = CModeManage::Hold();
    // Cases that calculate for themselves, or change nothing, clear this flag so the calculation
    // does not run twice.
    bool bModeCalculation = true;
    switch (iRunCmd) {
        case UNWAKE_MODE:
            Sleep(iOperSource);
            bModeCalculation = false;  // Sleep calculates itself
            break;
        case WAKE_ON_LAN:
            WakeUp(iOperSource);
            bModeCalculation = false;  // WakeUp calculates itself
            break;
        case START_SERVICE:
            ServiceStart(iOperSource);
            break;
        case PAUSE_SERVICE:
            ServicePause(iOperSource);
            break;
        case ENTRY_WAY:
            EntryStation(iOperSource);
            break;
        case EXIT_WAY:
            ExitStation(iOperSource);
            break;
        case DOUBLE_WAY:
            DubleAg(iOperSource);
            break;
        case GATE_ALWAYS_ON:
            GateOpenAlWays(iOperSource);
            break;
        case GATE_NORMALLY_CLOSE:
            GatecloseAlWays(iOperSource);
            break;
        case DEGRADE_RUN_OPEN:
            DownLevelOpen(iOperSource);
            break;
        case DEGRADE_RUN_CLOSE:
            DownLevelClose(iOperSource);
            break;
        case RESUME_NORMAL_MODE:
            RecoveryNormalMode(iOperSource);
            // RecoveryNormalMode only logs, so there is nothing to calculate.
            bModeCalculation = false;
            break;
        // Any code not listed, such as CLEAR_MONEY or SELL_TICKET_MODE, ends here with neither a
        // change nor a calculation.
        default:
            RC_LOG(LogInfo, "[%s][%d]  未知控制命令,控制命令代码：iRunCmd = %d", __FILE__, __LINE__, iRunCmd);
            bModeCalculation = false;
            break;
    }
    if (bModeCalculation) ModeCalculation();
}

// Called by the command thread and by DealRunModeNotify for this station. The hold is taken again
// inside StopPollCard while it is already held here, so nested holds on one thread occur on this
// path.
void CRunControlAgImpl::DealRunMode(int iRunMode, int iOperSource) {
    // The run mode and the door's work mode under one hold: a calculation on another thread that read
    // the run mode before it changed has applied its modes before the door gets this one.
    const auto hold = CModeManage::Hold();
    // 1. the mode's handler; the modes that check every passage again also close the gate
    CRunControlAg::DealRunMode(iRunMode, iOperSource);
    // CRunControlAg::DealRunMode calls the virtual handlers, so this class's NormalMode,
    // EmergencyMode and the rest run from there and set RUN_MODE before this switch acts.
    switch (iRunMode) {
        case EVENT_ID_NORMAL_MODE:
        case EVENT_ID_TRAIN_FAULT:
        case EVENT_ID_NORMAL_CHECK_FREE_TIME:
        case EVENT_ID_NORMAL_CHECK_FREE_DATE:
        case EVENT_ID_NORMAL_CHECK_FREE_FARE:
            // These modes leave the gate normally closed: both the channel mode and the door are
            // set to closed.
            CModeManage::SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_CLOSE);
            g_PcmApp.SetNormalClose(true, true);
            break;
        default:
            break;
    }

    // 2. the door's work mode
    if (iRunMode == EVENT_ID_EMERGENCY) {
        modedisplay::DrawSystemPage(SYSTEM_PAGE_URGENCY, false);
        modedisplay::DrawSystemPage(SYSTEM_PAGE_URGENCY, true);
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_EMERGENCY, true);
    } else {
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_EMERGENCY_CANCEL, true);
    }

    // 3-4. the readers stop polling (the following mode calculation arms them again) and take the mode
    bool bEntry = false, bExit = false, bOther = false;
    StopPollCard(&bEntry, &bExit, &bOther);
    // The mode is cut to 16 bits for the readers. The EventId values used here, such as 513, fit.
    const unsigned short usMode = static_cast<unsigned short>(iRunMode);
    // Both readers are called even if the first one fails. Either result is logged only at info
    // level.
    const bool bExitOk = g_ExitTpuApp.SetRunMode(true, usMode);
    const bool bEntryOk = g_EntryTpuApp.SetRunMode(true, usMode);
    if (bExitOk && bEntryOk)
        RC_LOG(LogInfo, "[%s][%d] 设置运营模式 DealRunMode，OPER_OK ", __FILE__, __LINE__);
    else
        RC_LOG(LogInfo, "[%s][%d] 设置运营模式 DealRunMode，OPER_FAIL ", __FILE__, __LINE__);

    // 5. the display draws its pages afresh
    modedisplay::ResetUI();
}

// The source argument is ignored; a notice for this station is applied with SC_SHUT_DOWN.
// szStation must point to at least the size of StationID in bytes, because all of them are copied
// further down.
void CRunControlAgImpl::DealRunModeNotify(int iRunMode, unsigned char* szStation, int iDelayTime, int) {
    if (szStation == nullptr) {
        RC_LOG(LogError, "[%s][%d]  通知运营模式 NotifyRunMode: no station, mode=%d ignored", __FILE__,
               __LINE__, iRunMode);
        return;
    }
    RC_LOG(LogInfo, "[%s][%d]  通知运营模式 NotifyRunMode Station= %02X%02X%02X%02X", __FILE__, __LINE__,
           szStation[0], szStation[1], szStation[2], szStation[3]);

    // A station id of four zero bytes means this station. Otherwise the first two bytes, as four
    // hex digits, are compared with the first four characters of STATION_CODE. For example, bytes
    // 0x12 0x34 give "1234".
    bool bThisStation = szStation[0] == 0 && szStation[1] == 0 && szStation[2] == 0 && szStation[3] == 0;
    if (!bThisStation) {
        char szNotified[5];
        // Four hex digits and the terminator fill the 5-byte buffer exactly.
        snprintf(szNotified, sizeof szNotified, "%02X%02X", szStation[0], szStation[1]);
        char szStationCode[32];
        memset(szStationCode, 0, sizeof szStationCode);
        // The buffer is zeroed first, so a code shorter than four characters stays terminated and
        // simply fails to match.
        g_SpecParam.GetSpecParamValue(STATION_CODE, szStationCode, sizeof szStationCode);
        bThisStation = strncmp(szNotified, szStationCode, 4) == 0;
    }
    if (bThisStation) {
        RC_LOG(LogInfo, "[%s] [%d]DealRunModeNotify 本站 运营模式通知设置 ", __FILE__, __LINE__);
        // Once the mode is applied, the ticket business is asked to run its mode processing.
        DealRunMode(iRunMode, SC_SHUT_DOWN);
        g_InnerBizComm.RequestModeProcess();
        return;
    }

    // For another station the notice is only passed to both readers. Polling is stopped, with a
    // 100 ms pause, so that no card transaction is running while the notice goes through.
    bool bEntry = false, bExit = false, bOther = false;
    StopPollCard(&bEntry, &bExit, &bOther);
    platform::SleepMs(100);
    _MODE_Notify_VUR_ stNotify;
    memset(&stNotify, 0, sizeof stNotify);
    memcpy(stNotify.StationID, szStation, sizeof stNotify.StationID);
    // Only the low byte of the mode and the low 16 bits of the delay reach the readers.
    stNotify.ModeCode = static_cast<uint8_t>(iRunMode & 0xFF);
    stNotify.SpanTime = static_cast<uint16_t>(iDelayTime);
    // A front end answers 1 when its reader took the notice.
    const bool bExitOk = g_ExitTpuApp.SetRunModeNotfiy(stNotify) != 0;
    const bool bEntryOk = g_EntryTpuApp.SetRunModeNotfiy(stNotify) != 0;
    // Polling is armed again only after both readers have had the notice, and only on the sides
    // that were polling before the stop.
    ResumePollCard(bEntry, bExit, bOther);
    if (bExitOk && bEntryOk)
        RC_LOG(LogInfo, "[%s][%d] 通知运营模式 NotifyRunMode，OPER_OK ", __FILE__, __LINE__);
    else
        RC_LOG(LogInfo, "[%s][%d] 通知运营模式 NotifyRunMode，OPER_FAIL ", __FILE__, __LINE__);
}

// ---- run modes -----------------------------------------------------------------------------------

namespace {

// The effects of a run mode: RUN_MODE, SERVICE_STATE (-1 unchanged), inner SET_SERVICE_STATE (-1
// unchanged) and the operation-log key text (code OPER_CODE_MODE_SET).
struct RunModeEffect {
    // The RUN_MODE value to store, which is always written.
    int iRunMode;
    // -1 leaves SERVICE_STATE unchanged, so any real state value must not be negative.
    int iServiceState;
    // -1 leaves SET_SERVICE_STATE unchanged; otherwise the value is START_SERVICE or
    // PAUSE_SERVICE.
    int iSetService;
    const char* pszKey;
};

const RunModeEffect kNormal{RUN_MODE_NORMAL, -1, START_SERVICE, "模式控制设置为正常模式"};
const RunModeEffect kClose{RUN_MODE_CLOSE_SERVICE, -1, PAUSE_SERVICE, "模式控制设置为关闭服务模式"};
// This is the only entry that sets SERVICE_STATE, and it leaves SET_SERVICE_STATE alone.
const RunModeEffect kEmergency{RUN_MODE_EMERGENCY, SERVICE_STATE_DEVICE_URGENCY, -1,
                               "模式控制设置为紧急放行模式"};
// The train-fault and free-date entries change only RUN_MODE and write the log record.
const RunModeEffect kTrainFault{RUN_MODE_TRAIN_FAULT, -1, -1, "模式控制设置为列车故障模式"};
const RunModeEffect kFreeEntry{RUN_MODE_FREE_ENTRY, -1, START_SERVICE, "模式控制设置为进站免检模式"};
const RunModeEffect kFreeTime{RUN_MODE_FREE_TIME, -1, START_SERVICE, "模式控制设置为时间免检模式"};
const RunModeEffect kFreeDate{RUN_MODE_FREE_DATE, -1, -1, "模式控制设置为日期免检模式"};
const RunModeEffect kFreeFare{RUN_MODE_FREE_FARE, -1, START_SERVICE, "模式控制设置为车费免检模式"};
const RunModeEffect kFreeEntryExit{RUN_MODE_FREE_ENTRY_EXIT, -1, START_SERVICE,
                                   "模式控制设置为进出站次序免检模式"};

}  // namespace

// Writes the stores in a fixed order (run mode, service state, requested service) and then the log
// record. No calculation runs here; it is left to the caller.
#define RC_RUN_MODE(effect)                                                                      \
    do {                                                                                         \
        g_cStatusData.SetStValue(RUN_MODE, static_cast<short>((effect).iRunMode));               \
        if ((effect).iServiceState >= 0)                                                         \
            g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>((effect).iServiceState)); \
        if ((effect).iSetService >= 0)                                                           \
            g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, (effect).iSetService);               \
        Operlog(OPER_CODE_MODE_SET, (effect).pszKey);                                            \
    } while (0)

int CRunControlAgImpl::NormalMode(int) {
    RC_RECEIPT("[控制模块]收到[正常模式]消息。");
    RC_RUN_MODE(kNormal);
    return 0;
}

int CRunControlAgImpl::CloseService(int) {
    RC_LOG(LogInfo, "[%s][%d][控制模块]收到[关闭服务模式]消息。PAUSE_SERVICE=[%d]", __FILE__, __LINE__,
           static_cast<int>(PAUSE_SERVICE));
    RC_RUN_MODE(kClose);
    return 0;
}

int CRunControlAgImpl::EmergencyMode(int) {
    RC_RECEIPT("[控制模块]收到[紧急放行模式]消息。");
    RC_RUN_MODE(kEmergency);
    return 0;
}

int CRunControlAgImpl::TrainFaultMode(int) {
    RC_RECEIPT("[控制模块]收到[列车故障]消息。");
    RC_RUN_MODE(kTrainFault);
    return 0;
}

int CRunControlAgImpl::FreeEntry(int) {
    RC_RECEIPT("[控制模块]收到[进站免检]消息。");
    RC_RUN_MODE(kFreeEntry);
    return 0;
}

int CRunControlAgImpl::FreeTimeMode(int) {
    RC_RECEIPT("[控制模块]收到[时间免检]消息。");
    RC_RUN_MODE(kFreeTime);
    return 0;
}

int CRunControlAgImpl::FreeDateMode(int) {
    RC_RECEIPT("[控制模块]收到[日期免检]消息。");
    RC_RUN_MODE(kFreeDate);
    return 0;
}

int CRunControlAgImpl::FreeFainMode(int) {
    RC_RECEIPT("[控制模块]收到[车费免检]消息。");
    RC_RUN_MODE(kFreeFare);
    return 0;
}

int CRunControlAgImpl::FreeEntryExit(int) {
    RC_RECEIPT("[控制模块]收到[进出站次序免检]消息。");
    RC_RUN_MODE(kFreeEntryExit);
    return 0;
}

// Nothing in this file clears b24Run or RUN_24_HOURS_STATE again. Once set, RunStart and
// SwitchRunDate pass 24-hour mode to SwitchBizDate, and each RUN_END is followed by a new run
// start.
int CRunControlAgImpl::Hours24Mode(int) {
    RC_RECEIPT("[控制模块]收到[24小时模式]消息。");
    g_SlePublicStatus.b24Run = true;
    g_cStatusData.SetStValue(RUN_24_HOURS_STATE, RUN_24_HOURS_STATE_YES);
    g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_24_HOURS);
    bool bEntry = false, bExit = false, bOther = false;
    // Polling is stopped around the setup so that no card transaction overlaps it. A failed setup
    // is only logged, and the handler still returns 0.
    StopPollCard(&bEntry, &bExit, &bOther);
    if (!g_EntryTpuApp.Hours24Setup(true))
        RC_LOG(LogError, "[%s] [%d] g_EntryTpuApp.Hours24Setup 设置失败", __FILE__, __LINE__);
    if (!g_ExitTpuApp.Hours24Setup(true))
        RC_LOG(LogError, "[%s] [%d] g_ExitTpuApp.Hours24Setup 设置失败", __FILE__, __LINE__);
    ResumePollCard(bEntry, bExit, bOther);
    Operlog(OPER_CODE_24_DELAY_SET, "执行24小时运营模式");
    return 0;
}

// ---- operating commands --------------------------------------------------------------------------

int CRunControlAgImpl::ShutDown(int iOperSource) {
    // The order matters. The ticket business stops before any status changes, so no passage is
    // processed under half-changed modes. After that the door is put into maintenance, threads are
    // closed, and the database is closed last.
    RC_RECEIPT("[控制模块]收到[关机命令]消息。");
    // The readers and scanners stop first, then the ticket business (as the exit stops them).
    g_TicketBiz.StopThread();
    {
        // The waits below are taken without the mode lock.
        const auto hold = CModeManage::Hold();
        Operlog(OPER_CODE_SHUT_DOWN, "执行了关机命令");
        g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_PAUSE);
        g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_ENDING);
        g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
        ModeCalculation();

        RC_RECEIPT("使门单元进入维修状态");
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE, true);
    }
    // These two pauses only give other processes and threads time to wind down; the lines between
    // them only log.
    platform::SleepMs(1000);
    RC_RECEIPT("结束各个进程");
    platform::SleepMs(3000);
    RC_RECEIPT("结束本进程内各个线程");
    CloseThread();
    RC_RECEIPT("关闭数据库");
    g_cPubSleDb.CloseDb();

    // SYS_DEVICE_RESTART reboots and exits the process. Every other source halts and powers off
    // the device.
    if (iOperSource == SYS_DEVICE_RESTART) {
        RC_RECEIPT("执行设备重启命令！");
        platform::System("reboot -f");
        platform::ExitProcess(0);
        return 0;
    }
    RC_RECEIPT("执行设备关机命令！");
    platform::System("halt -f -p");
    // What the shutdown closed is opened again where the process goes on.
    if (g_cPubSleDb.ReopenDb() != 0)
        RC_LOG(LogError, "[%s][%d] database not opened again after [%s]", __FILE__, __LINE__, "halt -f -p");
    // Only reached if the halt command comes back. The ticket business thread is then started
    // again.
    GoOnAfterCommand("halt -f -p");
    return 0;
}

// Unlike ShutDown, this takes no hold and does not close the database before the reboot.
int CRunControlAgImpl::Restart(int) {
    RC_RECEIPT("[控制模块]收到[重启]消息。");
    g_TicketBiz.StopThread();
    Operlog(OPER_CODE_RESTART, "执行了重新启动命令");
    g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_PAUSE);
    CloseThread();
    platform::System("reboot -f");
    GoOnAfterCommand("reboot -f");
    return 0;
}

// Reboots the device with "reboot -f" and then exits the process, after closing threads and the
// database. The pauses give the closed parts time to finish.
int CRunControlAgImpl::ReStartAFCSoftWare(int) {
    RC_RECEIPT("[控制模块]收到[软机重启命令]消息。");
    g_TicketBiz.StopThread();
    Operlog(OPER_CODE_RESTART, "执行了软机重启命令");
    g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_PAUSE);
    RC_RECEIPT("结束各个进程");
    RC_RECEIPT("结束本进程内各个线程");
    CloseThread();
    platform::SleepMs(3000);
    RC_RECEIPT("关闭数据库");
    g_cPubSleDb.CloseDb();
    platform::SleepMs(2000);
    platform::System("reboot -f");
    platform::ExitProcess(0);
    return 0;
}

// Sleep and wake-up change the inner sleep state and let the calculation work out the service mode
// from it: a wake-up before run start leaves the gate halted.
int CRunControlAgImpl::Sleep(int) {
    // The command switch already holds the mode lock here, so this is a nested hold. The screen is
    // switched off only after the calculation and the log record.
    RC_RECEIPT("[控制模块]收到[休眠]控制命令。");
    const auto hold = CModeManage::Hold();
    g_cInnerStatus.SetInnerValue(INNER_SLEEP_STATE, UNWAKE_MODE);
    ModeCalculation();
    Operlog(OPER_CODE_UNWAKE_MODE, "执行了休眠命令");
    platform::System("screenoff");
    RC_LOG(LogInfo, "[%s] [%d] 进入休眠模式", __FILE__, __LINE__);
    return 0;
}

int CRunControlAgImpl::WakeUp(int) {
    RC_RECEIPT("[控制模块]收到[远程唤醒]控制命令。");
    const auto hold = CModeManage::Hold();
    // Whether the gate serves afterwards is left to the calculation; this handler sets only the
    // inner sleep state.
    g_cInnerStatus.SetInnerValue(INNER_SLEEP_STATE, WAKE_ON_LAN);
    ModeCalculation();
    Operlog(OPER_CODE_WAKE_ON_LAN, "执行了远程唤醒");
    platform::System("screenon");
    RC_LOG(LogInfo, "[%s] [%d] 进入唤醒模式", __FILE__, __LINE__);
    return 0;
}

int CRunControlAgImpl::ServiceStart(int) {
    RC_RECEIPT("[控制模块]收到[开始服务]控制命令。");
    // Starting service also marks the run as started successfully.
    g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_START_SUCCESS);
    g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, START_SERVICE);
    Operlog(OPER_CODE_START_SERVICE, "执行了开始服务");
    return 0;
}

int CRunControlAgImpl::ServicePause(int) {
    RC_RECEIPT("[控制模块]收到[暂停服务]控制命令。");
    // Only the requested service state changes. The calculation that DealRunControlCmd runs
    // afterwards applies it.
    g_cInnerStatus.SetInnerValue(SET_SERVICE_STATE, PAUSE_SERVICE);
    Operlog(OPER_CODE_PAUSE_SERVICE, "执行了暂停服务");
    return 0;
}

int CRunControlAgImpl::EntryStation(int) {
    RC_RECEIPT("[控制模块]收到[进站模式]控制命令。");
    // Direction commands only set the inner channel mode, and the following calculation applies
    // it.
    g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, CHANNELE_MODE_ENTRY_DIR);
    Operlog(OPER_CODE_ENTRY_WAY, "执行了进站模式");
    return 0;
}

int CRunControlAgImpl::ExitStation(int) {
    RC_RECEIPT("[控制模块]收到[出站模式]控制命令。");
    g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, CHANNELE_MODE_EXIT_DIR);
    return 0;
}

int CRunControlAgImpl::DubleAg(int) {
    RC_RECEIPT("[控制模块]收到[双向模式]控制命令。");
    g_cInnerStatus.SetInnerValue(INNER_STATE_CHANNELE_MODE, CHANNELE_MODE_BI_DIR);
    Operlog(OPER_CODE_DOUBLE_WAY, "执行了双向模式");
    return 0;
}

int CRunControlAgImpl::GateOpenAlWays(int) {
    RC_RECEIPT("[控制模块]收到[闸门常开]控制命令。");
    const auto hold = CModeManage::Hold();
    // The channel mode and the door are both set to open under one hold, so a calculation cannot
    // slip in between.
    CModeManage::SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_OPEN);
    Operlog(OPER_CODE_GATE_ALWAYS_ON, "执行了闸门常开");
    g_PcmApp.SetNormalClose(false, true);
    return 0;
}

int CRunControlAgImpl::GatecloseAlWays(int) {
    RC_RECEIPT("[控制模块]收到[闸门常闭]控制命令。");
    const auto hold = CModeManage::Hold();
    CModeManage::SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_CLOSE);
    Operlog(OPER_CODE_GATE_NORMALLY_CLOSE, "执行了闸门常闭");
    g_PcmApp.SetNormalClose(true, true);
    return 0;
}

// Only the operation-log record is written. The calculation that follows runs on unchanged state.
int CRunControlAgImpl::DownLevelOpen(int) {
    RC_RECEIPT("[控制模块]收到[降级运行开]控制命令。");
    Operlog(OPER_CODE_DEGRADE_RUN_OPEN, "执行了降级运行开");
    return 0;
}

int CRunControlAgImpl::DownLevelClose(int) {
    RC_RECEIPT("[控制模块]收到[降级运行关]控制命令。");
    Operlog(OPER_CODE_DEGRADE_RUN_CLOSE, "执行了降级运行关");
    return 0;
}

int CRunControlAgImpl::RecoveryNormalMode(int) {
    RC_RECEIPT("[控制模块]收到[正常服务]控制命令。");
    return 0;
}

bool CRunControlAgImpl::CloseOtherProc() { return true; }

// ---- run start and end ---------------------------------------------------------------------------

int CRunControlAgImpl::RunStart(int) {
    RC_RECEIPT("\t[运营开始] <<<<<<<<<<<<<<<<<开始执行运营开始任务。>>>>>>>>>>>>>>>>>>>>>>>>>>>> ");
    {
        // The time server is asked without the mode lock; a calculation meanwhile sees the run starting.
        const auto hold = CModeManage::Hold();
        // Only the starting state is set under the hold. The clock sync that follows may wait, and
        // meanwhile a calculation sees a run that is starting.
        g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_STARTING);
        g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_START);
    }

    RC_RECEIPT("\t[运营开始] 开始时钟同步");
    // Clock sync is skipped when no sync object exists.
    if (pstCSyncClockBase != nullptr) pstCSyncClockBase->SyncTime(1);

    RC_RECEIPT("\t[运营开始] 开始切换运营日！");
    if (SwitchBizDate(0, g_SlePublicStatus.b24Run) != 0) RC_RECEIPT(" [运营开始] 切换日期失败。");
    char szBizDate[9];
    // If the switch failed, the previous business date, possibly still empty, is used.
    GetBusinessDate(szBizDate);
    g_DataProcess.UpdateRunDate(szBizDate);

    // The counts are zeroed first because CmpTodayEnterExitNum leaves them unchanged on every
    // failure path.
    g_stAgStatus.iTodayEnterNum = 0;
    g_stAgStatus.iTodayExitNum = 0;
    CmpTodayEnterExitNum(&g_stAgStatus.iTodayEnterNum, szBizDate, ENTRYCNT);
    CmpTodayEnterExitNum(&g_stAgStatus.iTodayExitNum, szBizDate, EXITCNT);
    RC_LOG(LogInfo, "[%s][%d] [CmpTodayEnterExitNum] iTodayEnterNum = %d iTodayExitNum=%d", __FILE__,
           __LINE__, g_stAgStatus.iTodayEnterNum, g_stAgStatus.iTodayExitNum);

    g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_START_SUCCESS);
    RC_RECEIPT("\t[运营开始] <<<<<<<<<<<<<<<<<执行运营开始任务结束>>>>>>>>>>>>>>>>>>>>>>>>>>>> ");
    return 0;
}

// There are two calculations. The first runs with the run ending and RUN_END requested. The second
// runs after RUN_MODE has been forced back to normal and the end has been marked successful.
int CRunControlAgImpl::RunEnd(int) {
    {
        // The maintenance process is told without the mode lock.
        const auto hold = CModeManage::Hold();
        Operlog(OPER_CODE_RUN_END, "执行了运营结束");
        g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_ENDING);
        g_cInnerStatus.SetInnerValue(RUN_STATE_CMD, RUN_END);
        ModeCalculation();

        RC_RECEIPT(" 非24 小时运营 MODE_STOP_SERVICE ");
        g_cStatusData.SetStValue(RUN_MODE, RUN_MODE_NORMAL);
        g_cStatusData.SetStValue(RUN_STATE, RUN_STATE_RUN_END_SUCCESS);
        // The run mode has changed (an emergency or a free mode ends with the run): door and statuses
        // follow it now, not at the next unrelated event.
        ModeCalculation();
    }

    // The message to the maintenance process is sent after the hold has been released, and the
    // answer is freed whether or not the send succeeded.
    VurShmMsgStruct* pAck = nullptr;
    if (MsgSendEnq(MODULE_OPERATOR, MSG_OPER_RUN_END_FINISH, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck))
        RC_RECEIPT("发送消息[MSG_OPER_RUN_END_FINISH]通知OPERATOR运营结束：成功");
    else
        RC_RECEIPT("发送消息[MSG_OPER_RUN_END_FINISH]通知OPERATOR运营结束：失败");
    VurShmFree(&pAck);
    return 0;
}

// ---- business date and operating window ----------------------------------------------------------

int CRunControlAgImpl::SwitchRunDate(int) {
    RC_RECEIPT("\t[运营开始] 开始切换运营日！");
    // Unlike RunStart, a failed switch stops here and the data process keeps its old run date.
    if (SwitchBizDate(0, g_SlePublicStatus.b24Run) != 0) {
        RC_RECEIPT(" [运营开始] 切换日期失败。");
        return -1;
    }
    char szBizDate[9];
    GetBusinessDate(szBizDate);
    g_DataProcess.UpdateRunDate(szBizDate);
    return 0;
}

int CRunControlAgImpl::SwitchBizDate(int, bool b24Mode) {
    // Switch times earlier than 02:00 fall back to 02:00. For example, at 01:30 iSeconds is 5400,
    // which is below 7200, so the date becomes the previous day.
    struct tm tmNow = LocalNow();
    const int iSeconds = tmNow.tm_hour * 3600 + tmNow.tm_min * 60 + tmNow.tm_sec;
    unsigned int uiBegin = 0, uiEnd = 0;
    BusinessDay(&uiBegin, &uiEnd);
    // The business day's bounds are minutes; the switch point stays 02:00 whenever they are compared here.
    int iSwitch = kBizDateSwitchSeconds;
    // The switch point moves only when the mode is not 24-hour, the business day crosses midnight
    // (begin greater than end), and uiEnd is above 7200.
    if (!b24Mode && uiBegin > uiEnd && static_cast<int>(uiEnd) > kBizDateSwitchSeconds)
        iSwitch = static_cast<int>(uiEnd);

    struct tm tmDate = tmNow;
    // At exactly 00:00:00 iSeconds is 0, so the current date is kept.
    if (iSeconds != 0 && iSeconds < iSwitch) {
        RC_RECEIPT("\t[切换运营日] 如果当前时间 小于 切换时间 返回前一天运营日。");
        tmDate.tm_mday -= 1;
        tmDate.tm_hour = 12;  // noon: no daylight-saving change moves it to another day
        tmDate.tm_isdst = -1;
        // mktime normalises day 0. A run before the switch on the first of a month therefore gives
        // the last day of the previous month.
        mktime(&tmDate);
    } else {
        RC_RECEIPT("\t[切换运营日] 如果当前时间 大于 切换时间 返回当前日期。");
    }
    char szDate[32];
    snprintf(szDate, sizeof szDate, "%4d%02d%02d ", tmDate.tm_year + 1900, tmDate.tm_mon + 1, tmDate.tm_mday);
    {
        std::lock_guard<std::mutex> lock(m_BusinessDateMutex);
        // Only the eight digits are kept; the trailing space of the format is dropped.
        memcpy(m_szBusinessDate, szDate, 8);
        m_szBusinessDate[8] = '\0';
    }
    RC_LOG(LogInfo, "[%s][%d]\t[切换运营日] 到： %.8s", __FILE__, __LINE__, szDate);
    return 0;
}

bool CRunControlAgImpl::IsRuningTime(int iRunDelayTime, bool b24Mode) {
    // In 24-hour mode the device is always inside the window, and the parameters are not read.
    if (b24Mode) return true;
    const struct tm tmNow = LocalNow();
    const int iNow = tmNow.tm_hour * 60 + tmNow.tm_min;
    unsigned int uiBegin = 0, uiEnd = 0;
    BusinessDay(&uiBegin, &uiEnd);
    const int iStart = static_cast<int>(uiBegin);
    // The delay is added in minutes to the end. For example, begin 360 and end 1380 with a delay
    // of 30 give a window of 360..1410.
    const int iEnd = static_cast<int>(uiEnd) + iRunDelayTime;
    const bool bBetween = between(iStart, iEnd, iNow);
    // A business day across midnight runs from its start to midnight and from midnight to its end.
    if (static_cast<unsigned int>(iEnd) >= static_cast<unsigned int>(iStart)) return bBetween;
    // For a day across midnight, begin 1320 and end 60 give the check 60..1320, negated. At 23:00
    // (1380) the result is true, and at 12:00 (720) it is false.
    return !bBetween;
}

// ---- passage counts of the business day ----------------------------------------------------------

int CRunControlAgImpl::CmpTodayEnterExitNum(int* piNum, char* pszBizDate, int iType) {
    // An empty or missing date returns 0 and leaves *piNum unchanged.
    if (pszBizDate == nullptr || pszBizDate[0] == '\0') return 0;
    RC_LOG(LogError, "[%s][%d] CmpTodayEnterExitNum   ", __FILE__, __LINE__);
    const std::string strDate(pszBizDate, strnlen(pszBizDate, 8));
    // Reads go through g_DataProcess.GetTable, while the insert and update run on this database
    // handle.
    PubSleDb* pDb = g_DataProcess.m_SleParamDb;

    // The counter's row exists.
    char szSql[256];
    snprintf(szSql, sizeof szSql, "select *from %s where id = %d;", kArTable, iType);
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    int iRet = g_DataProcess.GetTable(szSql, &ppResult, &iRow, &iColumn);
    // Only the row count of this query is used, so the result is freed at once.
    sqlite3_free_table(ppResult);
    if (iRet != SQLITE_OK) {
        RC_RECEIPT("[insert]查询AR_TABLE表失败.");
        return 0;
    }
    char szErr[256];
    if (iRow == 0) {
        CSqlBoundValues values;
        // A new counter row starts at 0 with the business date, and the date is bound as text
        // rather than pasted into the SQL.
        const std::string strInsert = std::string("insert into ") + kArTable + " values(" +
                                      std::to_string(iType) + ",0," + values.Text(strDate) + ",0,0);";
        memset(szErr, 0, sizeof szErr);
        if (values.Run(pDb, strInsert.c_str(), szErr, sizeof szErr) != SQLITE_OK) {
            RC_LOG(LogError, "[%s][%d][insert] AR_TABLE%d项失败。 ", __FILE__, __LINE__, iType);
            return 0;
        }
        RC_LOG(LogInfo, "[%s][%d][insert] AR_TABLE%d项成功。 ", __FILE__, __LINE__, iType);
    }

    // A count of another business day starts again from 0.
    snprintf(szSql, sizeof szSql, "select updatetime from %s where id = %d;", kArTable, iType);
    ppResult = nullptr;
    iRet = g_DataProcess.GetTable(szSql, &ppResult, &iRow, &iColumn);
    bool bToday = false;
    if (iRet == SQLITE_OK && ppResult != nullptr)
        for (int i = 1; i <= iRow && !bToday; ++i)
            bToday = ppResult[i * iColumn] != nullptr && strDate == ppResult[i * iColumn];
    sqlite3_free_table(ppResult);
    if (iRet != SQLITE_OK) {
        RC_RECEIPT("[GetTable]查询AR_TABLE表失败.");
        return 0;
    }
    // A counter whose updatetime differs from the business date is reset to 0 and restamped. This
    // makes the first run start of a new day begin its count at 0.
    if (!bToday) {
        CSqlBoundValues values;
        const std::string strUpdate = std::string("update ") + kArTable +
                                      " set value=0,updatetime=" + values.Text(strDate) +
                                      " where id= " + std::to_string(iType) + ";";
        memset(szErr, 0, sizeof szErr);
        iRet = values.Run(pDb, strUpdate.c_str(), szErr, sizeof szErr);
        if (iRet != SQLITE_OK) {
            RC_LOG(LogError, "[%s][%d][insert]AR_TABLE表失败 %d ", __FILE__, __LINE__, iRet);
            return 0;
        }
    }
    // The return value comes from the final read: 1 if the count was read, 0 on any failure before
    // that.
    return GetTodatEnterExitNum(piNum, iType);
}

int CRunControlAgImpl::GetTodatEnterExitNum(int* piNum, int iEnterExitType) {
    if (piNum == nullptr) {
        RC_LOG(LogError, "[%s] [%d] 入参错误", __FILE__, __LINE__);
        return 0;
    }
    char szSql[128];
    snprintf(szSql, sizeof szSql, "select ifnull(value,0) from  %s where id = %d;", kArTable, iEnterExitType);
    char** ppResult = nullptr;
    int iRow = 0, iColumn = 0;
    const int iRet = g_DataProcess.GetTable(szSql, &ppResult, &iRow, &iColumn);
    int iResult = 0;
    if (iRet == SQLITE_OK && iRow > 0 && iColumn > 0 && ppResult != nullptr) {
        // The header row fills the first iColumn entries, so this is the first data row. A
        // non-numeric value is read as 0 by strtol.
        const char* pszValue = ppResult[iColumn];
        *piNum = pszValue != nullptr ? static_cast<int>(strtol(pszValue, nullptr, 10)) : 0;
        iResult = 1;
    } else {
        RC_RECEIPT("GetTodatEnterExitNum 失败.");
    }
    sqlite3_free_table(ppResult);
    return iResult;
}

// ---- readers and threads -------------------------------------------------------------------------

bool CRunControlAgImpl::StopPollCard(bool* pbEntry, bool* pbExit, bool*) {
    // On a null pointer the flags are not touched and false is returned. The third pointer is
    // never used.
    if (pbEntry == nullptr || pbExit == nullptr) {
        RC_LOG(LogError, "[%s] [%d] GetPollCardFlag 参数错误", __FILE__, __LINE__);
        return false;
    }
    const auto hold = CModeManage::Hold();
    // The entry reader is handled first, then the exit reader. A reader that failed to initialise
    // is reported as not polling and is left alone.
    for (bool bEntry : {true, false}) {
        // Both readers are handled through their common CCardReaderApp base.
        CCardReaderApp& app = bEntry ? static_cast<CCardReaderApp&>(g_EntryTpuApp) : g_ExitTpuApp;
        bool& bPolling = bEntry ? *pbEntry : *pbExit;
        bPolling = false;
        if (!app.CheckInitSucess()) continue;
        bPolling = app.GetPollCardFlag();
        // Polling is disabled before the reader's current work is aborted, so no new card is
        // picked up during the abort.
        app.DisablePollCard();
        app.AbortForAg();
    }
    return true;
}

bool CRunControlAgImpl::ResumePollCard(bool bEntry, bool bExit, bool) {
    // Decided and armed in one hold: a side polls again only when it polled before the stop and the
    // gate's mode lets it poll now (a side whose card-found waits stays off by itself).
    const auto hold = CModeManage::Hold();
    if (bEntry && g_EntryTpuApp.CheckInitSucess() && g_ModeManage.CheckAllowEntry())
        g_EntryTpuApp.EnablePollCard();
    if (bExit && g_ExitTpuApp.CheckInitSucess() && g_ModeManage.CheckAllowExit())
        g_ExitTpuApp.EnablePollCard();
    return true;
}

bool CRunControlAgImpl::CloseThread() {
    // Shuts down the DIO first, then the entry reader, then the exit reader. Only after that are
    // any remaining records saved.
    g_DioApp.Close();
    g_EntryTpuApp.Close();
    g_ExitTpuApp.Close();
    // A card-found a reader posted while it was being stopped is recorded too, and the records kept
    // since are written.
    g_TicketBiz.SaveLeftAtStop();
    return true;
}

// Used after a reboot or halt command that came back. It restarts the ticket business thread that
// the command had stopped.
void CRunControlAgImpl::GoOnAfterCommand(const char* pszCommand) {
    RC_LOG(LogInfo, "[%s][%d] the process goes on after [%s]", __FILE__, __LINE__, pszCommand);
    g_TicketBiz.StartThread();
}

// The name "CRunControlAgImpl" is the key that start-up passes to the factory to create this
// class.
QV_REGISTER_CLASS(CRunControlFactory, CRunControlAgImpl, "CRunControlAgImpl");
