/*
 * Turns the gate's shared status into a service state and a passage direction, then drives the
 * door unit, the indicator and ceiling lights, both displays, and the entry and exit card readers
 * and QR scanners to match. ParseAndChangeMode reads the status data, the inner status table and
 * the device checks, and picks a service state by a fixed order of priorities. It writes that
 * state and the direction back, then passes them with the run mode's free mode to
 * SetByServiceMode. For a serving gate, that method goes through the door-mode table in SetPcmMode
 * and then the per-direction reader setup. The free-opening flag and the reading-stop count are
 * kept under one process-wide mode lock, which nested calls on the same thread take again.
 * StopReading and ResumeReading count stops, and while any stop is in force every reader stays off
 * whatever a calculation asks for.
 */
#include "ModeManage.h"

#include <ctime>
#include <mutex>

#include "DioApp.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "LogOper.h"
#include "ModeManageDisplay.h"
#include "PcmApp.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "RunControl.h"
#include "SpecParamAnalysis.h"
#include "TicketBiz.h"
#include "TicketUi.h"


namespace {

// The door is held open for a free passage (a door-mode row that keeps the door open set
// STATE_CHANNELE_MODE), not by a command. Read and written under the mode lock.
bool s_bFreeOpening = false;
// Stops of the ticket business in force (CModeManage::StopReading): no reader or scanner is armed while
// there is one. Read and written under the mode lock.
int s_iReadingStops = 0;

// Disarms both entry-side inputs, the card reader and the QR scanner; ExitOff does the same for
// the exit pair.
void EntryOff() {
    g_EntryTpuApp.DisablePollCard();
    g_EntryQRCodeApp.DisablePollCard();
}
void ExitOff() {
    g_ExitTpuApp.DisablePollCard();
    g_ExitQRCodeApp.DisablePollCard();
}
// A side armed by a calculation; while the ticket business is stopped it stays off.
void EntryOn() {
    // Calling EntryOff here means a calculation run during a stop actively disarms the side
    // instead of leaving it as it was.
    if (s_iReadingStops > 0) return EntryOff();
    g_EntryTpuApp.EnablePollCard();
    g_EntryQRCodeApp.EnablePollCard();
}
void ExitOn() {
    if (s_iReadingStops > 0) return ExitOff();
    g_ExitTpuApp.EnablePollCard();
    g_ExitQRCodeApp.EnablePollCard();
}
void AllOff() {
    ExitOff();
    EntryOff();
}

// These are thin wrappers so the tables below read as rows; DoorMode always passes false as the
// second argument, whereas DoorTestMode passes true.
void Indicator(EM_INDICATOR_LIGHT_TYPE emLight) { g_DioApp.ControlDirIndication(emLight); }
void Ceiling(EM_OPENCEILING_WIZARD emLight) { g_DioApp.OpenCeilingWizard(emLight); }
void DoorMode(EM_PCM_WORKMODE emMode) { g_PcmApp.SetPcmWorkMode(emMode, false); }

// A system page on the entry-side (true) or exit-side display.
void Page(SYSTEM_PAGE emPage, bool bEntry) { modedisplay::DrawSystemPage(emPage, bEntry); }

// True only while the stored channel mode is GATE_ALWAYS_ON_MODE_OPEN, whoever set it.
bool AlwaysOpenSet() { return g_cStatusData.GetStValue(STATE_CHANNELE_MODE) == GATE_ALWAYS_ON_MODE_OPEN; }

// Door kept open for a free passage: the status first, then the door. An opening a command set stays
// the command's.
void AlwaysOpen() {
    // This is checked before the write below, since AlwaysOpenSet is always true after it. An
    // opening set by a command therefore leaves s_bFreeOpening false, and EndFreeOpening later
    // returns false for it.
    if (!AlwaysOpenSet()) s_bFreeOpening = true;
    g_cStatusData.SetStValue(STATE_CHANNELE_MODE, GATE_ALWAYS_ON_MODE_OPEN);
    g_PcmApp.SetNormalClose(false, false);
}
// The door closed after each passage unless the gate was set always open.
void KeepSetting() { g_PcmApp.SetNormalClose(!AlwaysOpenSet(), false); }

// The direction of the last door opening.
EM_OPENDOOR_DIRECTION LastOpening() {
    // Starts at FREE, which is the value returned if GetPcmDirection leaves it unwritten.
    EM_OPENDOOR_DIRECTION emDir = FREE;
    g_PcmApp.GetPcmDirection(&emDir);
    return emDir;
}

// These names are used only in the direction log lines; any value outside the three directions
// logs as undefined.
const char* DirName(CHANNELE_MODE_STATE_CODE emDir) {
    switch (emDir) {
        case CHANNELE_MODE_ENTRY_DIR:
            return "GATE_DIR_ENTRY";
        case CHANNELE_MODE_EXIT_DIR:
            return "GATE_DIR_EXIT";
        case CHANNELE_MODE_BI_DIR:
            return "GATE_DIR_BI";
        default:
            return "GATE_DIR_UNDEFINE";
    }
}

// A passage on the side of the direction and free mode given may be served now.
bool AllowSide(CHANNELE_MODE_STATE_CODE emSideDir, EM_FREE_MODE emSideFree) {
    // The lock makes this check wait for any calculation or stop in progress, so the stop count
    // and the status it reads are not seen half-changed.
    const auto hold = CModeManage::Hold();
    if (s_iReadingStops > 0) return false;
    const int iService = g_cStatusData.GetStValue(SERVICE_STATE);
    // Only normal and warning service carry passengers; any other service state (pause, halt,
    // maintenance close, urgency, fault close) refuses.
    if (iService != SERVICE_STATE_DEVICE_NORMAL && iService != SERVICE_STATE_DEVICE_WARNING) return false;
    const int iDir = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION);
    if (iDir != emSideDir && iDir != CHANNELE_MODE_BI_DIR) return false;
    const EM_FREE_MODE emFree =
        CRunModeParse().GetFreeModeByRunMode(static_cast<EventId_t>(g_cStatusData.GetStValue(RUN_MODE)));
    // A side that is free takes no ticket, so its own free mode or BI_FREE refuses it. Example:
    // the tests map run mode 8 to ENTRY_FREE, so under that run mode CheckAllowEntry is false,
    // while CheckAllowExit can still be true.
    return emFree != emSideFree && emFree != BI_FREE;
}

// A stored or commanded direction; a value that is none of the four counts as undefined.
CHANNELE_MODE_STATE_CODE ToDir(int iDir) {
    // The range test relies on the enum values running without gaps from CHANNELE_MODE_ENTRY_DIR
    // to CHANNELE_MODE_UNDEFINE.
    if (iDir < CHANNELE_MODE_ENTRY_DIR || iDir > CHANNELE_MODE_UNDEFINE) return CHANNELE_MODE_UNDEFINE;
    return static_cast<CHANNELE_MODE_STATE_CODE>(iDir);
}

const char* Health(bool bOk) { return bOk ? "正常" : "异常"; }

int PhysicalType() {
    unsigned int uiType = 0;
    // A failed parameter read gives 0, and CheckBiPass, CheckEntry and CheckExit then compare 0
    // against their machine types.
    if (g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiType) != 0) return 0;
    return static_cast<int>(uiType);
}

}  // namespace

void CModeLock::lock() {
    // An uncontended lock returns at once. Only a thread that must block is counted in m_iWaiting,
    // from before it blocks until it owns the mutex.
    if (m_Mutex.try_lock()) return;
    ++m_iWaiting;
    m_Mutex.lock();
    --m_iWaiting;
}

void CModeLock::unlock() { m_Mutex.unlock(); }

CModeManage::~CModeManage() = default;

CModeLock& CModeManage::Lock() {
    // A function-local static is built once, with thread-safe initialisation, on the first call,
    // so every CModeManage and the free helpers above share this one lock.
    static CModeLock s_Lock;
    return s_Lock;
}

// The returned unique_lock releases at the end of the caller's scope. Some methods take it while
// their caller already holds it: ParseAndChangeMode calls SetByServiceMode, which calls
// SetTicketProcess, and DoorTestMode calls EmergencyInForce. The mutex must therefore let one
// thread lock it again.
std::unique_lock<CModeLock> CModeManage::Hold() { return std::unique_lock<CModeLock>(Lock()); }

void CModeManage::SetChannelModeByCommand(GATE_ALWAYS_ON_MODE_CODE emMode) {
    const auto hold = Hold();
    // Clearing the flag hands the channel mode to the command. EndFreeOpening then returns false
    // and leaves the door as the command set it, even when the command sends the same always-open
    // value a free passage would have set.
    s_bFreeOpening = false;
    g_cStatusData.SetStValue(STATE_CHANNELE_MODE, static_cast<short>(emMode));
}

bool CModeManage::EmergencyInForce() {
    const auto hold = Hold();
    // Either source is enough: the station's emergency run mode, or a service state that a
    // calculation has already set to urgency.
    return g_cStatusData.GetStValue(RUN_MODE) == RUN_MODE_EMERGENCY ||
           g_cStatusData.GetStValue(SERVICE_STATE) == SERVICE_STATE_DEVICE_URGENCY;
}

bool CModeManage::DoorTestMode(bool bEnter) {
    const auto hold = Hold();
    // A refused call sends nothing to the door and returns false.
    if (EmergencyInForce()) {
        g_LogOper.LogWarn(0, 0, "[%s] [%d] emergency in force: the door does not %s the test mode", __FILE__,
                          __LINE__, bEnter ? "enter" : "leave");
        return false;
    }
    if (bEnter) {
        g_PcmApp.ClearAlarms();
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE_CANCEL, true);
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_EMERGENCY_CANCEL, true);
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL, true);
    } else {
        g_PcmApp.SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE, true);
        g_PcmApp.FlapTest(false);
        // The door left in maintenance mode is the mode calculation's to change: out of maintenance it is
        // put back into service. In maintenance the door stays as it is and the calculation would only
        // turn the indicator red under the operator's next test; the leave of maintenance asks for its
        // own calculation after this one.
        if (g_cStatusData.GetStValue(MAINTENANCE_MODE) != MAINTENANCE_MODE_ENTRY &&
            g_InnerBizComm.RequestModeProcess() != 0)
            g_LogOper.LogError(0, 0, "[%s] [%d] mode calculation request not posted", __FILE__, __LINE__);
    }
    // True means the commands were sent; the results of the door calls are not checked.
    return true;
}

bool CModeManage::EndFreeOpening() {
    // This is computed before the flag is cleared. The opening is ended only if AlwaysOpen raised
    // it and the stored mode still says open, for example a free entry that no command has changed
    // since. The flag is cleared in every case, so a second call returns false. The callers shown
    // here hold the mode lock.
    const bool bOpen = s_bFreeOpening && AlwaysOpenSet();
    s_bFreeOpening = false;
    if (!bOpen) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 免检模式结束，闸门恢复常闭", __FILE__, __LINE__);
    g_cStatusData.SetStValue(STATE_CHANNELE_MODE, GATE_ALWAYS_ON_MODE_CLOSE);
    // Status first, then door, the same order AlwaysOpen uses.
    g_PcmApp.SetNormalClose(true, false);
    return true;
}

// Each check reads the spec parameter again on every call.
bool CModeManage::CheckBiPass() const { return PhysicalType() == DOUBLE_SIDE_MACHINE; }
bool CModeManage::CheckEntry() const { return PhysicalType() == ENTRY_MACHINE; }
bool CModeManage::CheckExit() const { return PhysicalType() == EXIT_MACHINE; }

bool CModeManage::GetValidTimeZone() const {
    // A local-time conversion that fails counts as a bad time zone.
    const time_t tNow = platform::WallSeconds();
    struct tm stLocal;
    if (localtime_r(&tNow, &stLocal) == nullptr) return false;
    // A positive tm_isdst, meaning daylight saving is in force, fails the check; zero or a
    // negative value (unknown) passes.
    return stLocal.tm_isdst <= 0;
}

int CModeManage::ParseAndChangeMode() {
    // The whole calculation, including the hardware setup in SetByServiceMode, runs under the mode
    // lock, so stops and free openings cannot change part-way through.
    const auto hold = Hold();
    g_LogOper.LogDebug(0, 0, "[%s] [%d] <<<<<<<<开始进行模式计算>>>>>>>>", __FILE__, __LINE__);

    const int iRunMode = g_cStatusData.GetStValue(RUN_MODE);
    const int emLastServiceMode = g_cStatusData.GetStValue(SERVICE_STATE);
    // In every branch except the serving one, this stored direction is what gets written back and
    // passed on.
    CHANNELE_MODE_STATE_CODE emGateDir = ToDir(g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION));
    const int iClockDiff = g_cStatusData.GetStValue(CLOCK_DIFFERENCE);
    const int iRunState = g_cStatusData.GetStValue(RUN_STATE);
    const int iInnerServiceState = g_cInnerStatus.GetInnerValue(SET_SERVICE_STATE);
    const int iCertificate = g_cInnerStatus.GetInnerValue(CERTIFICATE);
    const bool bDioOk = g_DioApp.CheckOk();
    const bool bPcmOk = g_PcmApp.CheckOk();
    const bool bTimeZoneOk = GetValidTimeZone();
    const bool bDbOk = g_cPubSleDb.GetDbStatus();
    // bSwem starts true, so the door's emergency alone gives urgency only if CheckInEmergent
    // writes false into it.
    bool bSwem = true;
    const bool bEmergency = g_PcmApp.CheckInEmergent(&bSwem);

    // The first matching condition wins, in this order: emergency, maintenance, run not started,
    // box change, sleep, parameter download, certificate, run ending, restarting, device or
    // environment fault, and otherwise serving. Example: a gate in maintenance with a failed
    // database becomes MAINTAIN_CLOSE, since maintenance is tested first.
    SERVICE_STATE_CODE emService;
    if ((bEmergency && !bSwem) || iRunMode == RUN_MODE_EMERGENCY) {
        emService = SERVICE_STATE_DEVICE_URGENCY;
        g_cStatusData.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_URGENCY);
        g_LogOper.LogDebug(
            0, 0, "[%s] [%d] 当前为紧急模式：原因是：运营模式为紧急模式=[%d],bEmergency=[%d],bSwem=[%d]",
            __FILE__, __LINE__, iRunMode == RUN_MODE_EMERGENCY ? 1 : 0, bEmergency ? 1 : 0, bSwem ? 1 : 0);
    } else if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY) {
        emService = SERVICE_STATE_DEVICE_MAINTAIN_CLOSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 暂停服务，当前是维修模式 [%d]", __FILE__, __LINE__,
                           g_cStatusData.GetStValue(MAINTENANCE_MODE));
    } else if (g_cInnerStatus.GetInnerValue(RUN_STATE_CMD) != RUN_START) {
        emService = SERVICE_STATE_DEVICE_HALT;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前处于运营结束中,设置为暂停服务！", __FILE__, __LINE__);
    } else if (g_cInnerStatus.GetInnerValue(CHANGE_BOX_STATUS) != 0) {
        emService = SERVICE_STATE_DEVICE_PAUSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前处于票箱更换过程中,设置为暂停服务！", __FILE__, __LINE__);
    } else if (g_cInnerStatus.GetInnerValue(INNER_SLEEP_STATE) == UNWAKE_MODE) {
        emService = SERVICE_STATE_DEVICE_PAUSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前处于休眠模式,设置为暂停服务！", __FILE__, __LINE__);
    } else if (g_cInnerStatus.GetInnerValue(TPU_DOWNLOADING) == 1) {
        emService = SERVICE_STATE_DEVICE_PAUSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前处于参数下载中,设置为暂停服务！", __FILE__, __LINE__);
    } else if (iCertificate != CERTIFICATE_NORMAL) {
        emService = SERVICE_STATE_DEVICE_PAUSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 合法性验证[验证失败]", __FILE__, __LINE__);
    } else if (iRunState == RUN_STATE_RUN_ENDING) {
        emService = SERVICE_STATE_DEVICE_HALT;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 运营状态[异常], 当前运营状态为[业务终了中]", __FILE__, __LINE__);
    } else if (iRunState == RUN_STATE_RUN_STARTING) {
        emService = SERVICE_STATE_DEVICE_PAUSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 运营状态[异常], 当前运营状态为[再启动中]", __FILE__, __LINE__);
    } else if (!bPcmOk || !bDioOk || !bTimeZoneOk || iInnerServiceState == PAUSE_SERVICE ||
               iClockDiff == CLOCK_DIFFERENCE_FAULT || !bDbOk) {
        emService = SERVICE_STATE_DEVICE_PAUSE;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前为暂停服务：原因如下", __FILE__, __LINE__);
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 门单元状态[%s]", __FILE__, __LINE__, Health(bPcmOk));
        g_LogOper.LogDebug(0, 0, "[%s] [%d] DIO状态[%s]", __FILE__, __LINE__, Health(bDioOk));
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 时区状态[%s]", __FILE__, __LINE__, Health(bTimeZoneOk));
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 服务状态设置[%s]", __FILE__, __LINE__,
                           Health(iInnerServiceState != PAUSE_SERVICE));
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 时钟差异状态[%s]", __FILE__, __LINE__,
                           Health(iClockDiff != CLOCK_DIFFERENCE_FAULT));
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 数据库状态[%s]", __FILE__, __LINE__, Health(bDbOk));
        // Within the pause branch, a failed door unit or DIO raises the state to fault close; a
        // bad time zone, service setting, clock difference or database on its own only pauses.
        if (!bPcmOk || !bDioOk) emService = SERVICE_STATE_DEVICE_FAULT_CLOSE;
    } else {
        const bool bExitReader = g_ExitTpuApp.CheckOk();
        const bool bEntryReader = g_EntryTpuApp.CheckOk();
        g_LogOper.LogDebug(0, 0, "%s.%s-[%d] bExitReader  = %d", __FILE__, __FUNCTION__, __LINE__,
                           bExitReader ? 1 : 0);
        g_LogOper.LogDebug(0, 0, "%s.%s-[%d] bEntryReader = %d", __FILE__, __FUNCTION__, __LINE__,
                           bEntryReader ? 1 : 0);
        emService = SERVICE_STATE_DEVICE_NORMAL;
        // bWdUnit is passed false, so the device rules that need it (2, 5, 6, 8, 9 and 11) cannot
        // match from here.
        const CHANNELE_MODE_STATE_CODE emDeviceDir = GetGateDirByDevice(bEntryReader, bExitReader, false);
        // Example: an entry gate whose entry and exit readers both fail falls to rule 12, so it
        // closes as a fault.
        if (emDeviceDir == CHANNELE_MODE_UNDEFINE) {
            emService = SERVICE_STATE_DEVICE_FAULT_CLOSE;
        } else if (CheckBiPass()) {
            const CHANNELE_MODE_STATE_CODE emScDir =
                ToDir(g_cInnerStatus.GetInnerValue(INNER_STATE_CHANNELE_MODE));
            // On a two-way gate the station's direction narrows the device's. Example: both
            // readers working gives BI, and a station setting of EXIT then gives EXIT, so the
            // service state becomes WARNING.
            emGateDir = GetGateDirBySc(emDeviceDir, emScDir);
            if (emGateDir != CHANNELE_MODE_BI_DIR) emService = SERVICE_STATE_DEVICE_WARNING;
        } else {
            // Single-side gates take the device direction as it is and stay NORMAL.
            emGateDir = emDeviceDir;
        }
    }

    if (emService != emLastServiceMode)
        g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(emGateDir));
    // Service state and direction are stored on every calculation, whether or not they changed.
    g_cStatusData.SetStValue(SERVICE_STATE, static_cast<short>(emService));
    g_cStatusData.SetStValue(STATE_CHANNELE_DIRECTION, static_cast<short>(emGateDir));
    g_LogOper.LogDebug(
        0, 0,
        "[%s] [%d] emLastServiceMode=[%d], NEW SERVICE_STATE=[%d], STATE_CHANNELE_DIRECTION=[%d], "
        "emInnerServiceState=[%d],g_cStatusData.GetStValue(MAINTENANCE_MODE)=[%d]",
        __FILE__, __LINE__, emLastServiceMode, emService, emGateDir, iInnerServiceState,
        g_cStatusData.GetStValue(MAINTENANCE_MODE));

    // The free mode comes from the run mode read at the start; the tests show an unknown run mode
    // giving NO_FREE_MODE.
    const EM_FREE_MODE emFreeMode = CRunModeParse().GetFreeModeByRunMode(static_cast<EventId_t>(iRunMode));
    SetByServiceMode(emService, emGateDir, emFreeMode);

    g_LogOper.LogDebug(0, 0, "[%s] [%d] <<<<<<<<模式计算完成>>>>>>>>", __FILE__, __LINE__);
    // The next calculation sends the status list again should a full queue refuse this one.
    if (g_InnerShareComm.SendMsg(SLE_INNER_MODULE_ID_TICKETSHARE, MSG_DM_SYN_DEVICE_STATUS_LIST, 0, 0, 0, 0,
                                 0, 0, 0, nullptr) != 0)
        g_LogOper.LogError(0, 0, "[%s] [%d] device status list not posted", __FILE__, __LINE__);
    // Returns 0 on every path; a failed post is only logged.
    return 0;
}

// The first rule whose reader states and gate type match decides; rules 10 to 12 ignore the gate
// type. Example: a two-way gate with both readers working and W false matches rule 3, BI. With
// only the exit reader working it passes rules 8 and 9, which need W, and lands on rule 10, EXIT.
CHANNELE_MODE_STATE_CODE CModeManage::GetGateDirByDevice(bool bEntryReader, bool bExitReader,
                                                         bool bWdUnit) const {
    const bool bEntryGate = CheckEntry();
    const bool bExitGate = CheckExit();
    const bool bBiGate = CheckBiPass();
    const bool E = bEntryReader, X = bExitReader, W = bWdUnit;
    int iRule;
    CHANNELE_MODE_STATE_CODE emDir;
    if (E && bEntryGate) {
        iRule = 1, emDir = CHANNELE_MODE_ENTRY_DIR;
    } else if (E && !X && W && bBiGate) {
        iRule = 2, emDir = CHANNELE_MODE_ENTRY_DIR;
    } else if (E && X && !W && bBiGate) {
        iRule = 3, emDir = CHANNELE_MODE_BI_DIR;
    } else if (E && !X && !W && bBiGate) {
        iRule = 4, emDir = CHANNELE_MODE_ENTRY_DIR;
    } else if (X && W && bExitGate) {
        iRule = 5, emDir = CHANNELE_MODE_EXIT_DIR;
    } else if (!X && W && bExitGate) {
        iRule = 6, emDir = CHANNELE_MODE_UNDEFINE;
    } else if (X && !W && bExitGate) {
        iRule = 7, emDir = CHANNELE_MODE_EXIT_DIR;
    } else if (!E && X && W && bBiGate) {
        iRule = 8, emDir = CHANNELE_MODE_EXIT_DIR;
    } else if (E && X && W && bBiGate) {
        iRule = 9, emDir = CHANNELE_MODE_BI_DIR;
    } else if (!E && X && !W) {
        iRule = 10, emDir = CHANNELE_MODE_EXIT_DIR;
    } else if (!E && !X && W) {
        iRule = 11, emDir = CHANNELE_MODE_UNDEFINE;
    } else {
        iRule = 12, emDir = CHANNELE_MODE_UNDEFINE;
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d]CModeManage::GetGateDirByDevice[%d]返回 %s", __FILE__, __LINE__, iRule,
                       DirName(emDir));
    g_LogOper.LogDebug(0, 0, "[%s] [%d]CModeManage::GetGateDirByDevice返回 GATE_DIR_BI_LOCK", __FILE__,
                       __LINE__);
    return emDir;
}

CHANNELE_MODE_STATE_CODE CModeManage::GetGateDirBySc(CHANNELE_MODE_STATE_CODE emDeviceDir,
                                                     CHANNELE_MODE_STATE_CODE emScDir) const {
    // BI stands when the station direction is not one of the three known values, or when the
    // device direction is none of the three switch cases.
    CHANNELE_MODE_STATE_CODE emDir = CHANNELE_MODE_BI_DIR;
    const bool bScKnown = emScDir == CHANNELE_MODE_ENTRY_DIR || emScDir == CHANNELE_MODE_EXIT_DIR ||
                          emScDir == CHANNELE_MODE_BI_DIR;
    if (bScKnown) {
        switch (emDeviceDir) {
            case CHANNELE_MODE_ENTRY_DIR:
                // A station direction that contradicts the device's one-way result gives UNDEFINE.
                // Example: device ENTRY with station EXIT gives UNDEFINE, and the caller serves
                // with a warning. SetPcmMode's default row then takes the door out of service, and
                // the undefined-direction setup turns every input off.
                emDir = emScDir == CHANNELE_MODE_EXIT_DIR ? CHANNELE_MODE_UNDEFINE : CHANNELE_MODE_ENTRY_DIR;
                break;
            case CHANNELE_MODE_EXIT_DIR:
                emDir = emScDir == CHANNELE_MODE_ENTRY_DIR ? CHANNELE_MODE_UNDEFINE : CHANNELE_MODE_EXIT_DIR;
                break;
            case CHANNELE_MODE_BI_DIR:
                emDir = emScDir;
                break;
            default:
                break;
        }
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d]CModeManage::GetGateDirBySc emDeviceDir=[%d] emScDir=[%d] 返回 %s",
                       __FILE__, __LINE__, emDeviceDir, emScDir, DirName(emDir));
    return emDir;
}

int CModeManage::SetByServiceMode(SERVICE_STATE_CODE emCurrServiceMode,
                                  CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode) {
    const auto hold = Hold();
    // The UI is told the new modes before any hardware changes, and FasSignalFeedBack gets true
    // only in urgency.
    g_TicketUi.SendModeSettingNotify(emCurrServiceMode, emCurrGateDir, emFreeMode);
    g_DioApp.FasSignalFeedBack(emCurrServiceMode == SERVICE_STATE_DEVICE_URGENCY);
    // No free mode in force (run end, a run mode that checks every ticket): a free passage's opening
    // ends with it, whatever service mode follows.
    if (emFreeMode == NO_FREE_MODE) EndFreeOpening();
    switch (emCurrServiceMode) {
        case SERVICE_STATE_DEVICE_NORMAL:
        case SERVICE_STATE_DEVICE_WARNING:
            AppSetByRunMode(emCurrGateDir, emFreeMode);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前设备处于正常服务或警告服务模式....", __FILE__, __LINE__);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 通道模式 emCurrGateDir = %d   自由模式emFreeMode = %d",
                               __FILE__, __LINE__, emCurrGateDir, emFreeMode);
            break;
        case SERVICE_STATE_DEVICE_MAINTAIN_CLOSE:
            DoorMode(GLBPCM_MODE_MAINTENANCE);
            EntryOff();
            ExitOff();
            SetOnMainTainClose();
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前设备处于维修模式....", __FILE__, __LINE__);
            break;
        case SERVICE_STATE_DEVICE_URGENCY:
            // The station's emergency run mode opens the door whatever was sent to it before.
            if (g_cStatusData.GetStValue(RUN_MODE) == RUN_MODE_EMERGENCY) DoorMode(GLBPCM_MODE_EMERGENCY);
            // Readers go off even when the door is not sent to emergency mode, as when urgency
            // comes from the door unit's own emergency input.
            ExitOff();
            EntryOff();
            Ceiling(EXIT_GREEN_ENTRY_RED);
            Indicator(ENTRY_RED_EXIT_GREEN);
            Page(SYSTEM_PAGE_URGENCY, false);
            Page(SYSTEM_PAGE_URGENCY, true);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前设备处于紧急模式....", __FILE__, __LINE__);
            break;
        default:
            // Pause, halt and fault close land here. When the gate state is fault, the door,
            // ceiling and indicator are left as they are; otherwise the door is taken out of
            // service with red lights. Readers and pages change in both cases.
            if (g_cStatusData.GetStValue(GATE_STATE) != GATE_STATE_FAULT) {
                g_PcmApp.ClearAlarms();
                DoorMode(GLBPCM_MODE_EMERGENCY_CANCEL);
                DoorMode(GLBPCM_MODE_MAINTENANCE_CANCEL);
                DoorMode(GLBPCM_MODE_OUT_OF_SERVICE);
                Ceiling(BI_RED);
                Indicator(BIDIRECTIONAL_INDIRCATOR_RED);
            }
            EntryOff();
            ExitOff();
            Page(SYSTEM_PAGE_OUTOFSERVICE, true);
            Page(SYSTEM_PAGE_OUTOFSERVICE, false);
            g_LogOper.LogDebug(0, 0, "[%s] [%d] 当前设备处于暂停服务模式....", __FILE__, __LINE__);
            break;
    }
    // Returns 1 on every path.
    return 1;
}

// Shown here only as called from SetByServiceMode, under its lock, which it relies on for
// s_bFreeOpening. KeepSetting runs before the door table, so the close setting matches the stored
// channel mode even for NO_CHANGE rows. If the door unit reports in use afterwards,
// SetOnBreakAlarm disarms every input that SetTicketProcess just armed and turns the indicator
// red.
int CModeManage::AppSetByRunMode(CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode) {
    g_PcmApp.ClearAlarms();
    DoorMode(GLBPCM_MODE_EMERGENCY_CANCEL);
    DoorMode(GLBPCM_MODE_MAINTENANCE_CANCEL);
    KeepSetting();
    SetPcmMode(emCurrGateDir, emFreeMode);
    SetTicketProcess(emCurrGateDir, emFreeMode);
    if (g_PcmApp.CheckInuse()) SetOnBreakAlarm(emCurrGateDir, false);
    return 1;
}

int CModeManage::SetPcmMode(CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode) {
    g_PcmApp.ClearAlarms();
    DoorMode(GLBPCM_MODE_EMERGENCY_CANCEL);
    DoorMode(GLBPCM_MODE_MAINTENANCE_CANCEL);
    DoorMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL);

    // NO_CHANGE leaves the close setting alone, ALWAYS_OPEN holds the door open as a free passage,
    // and KEEP_SETTING ends such an opening or else restores the stored setting.
    enum { NO_CHANGE, ALWAYS_OPEN, KEEP_SETTING };
    // One row of the door-mode table; a ceiling of -1 is none.
    struct Row {
        EM_PCM_WORKMODE emMode;
        int iOpen;
        int iCeiling;
    };
    // Example: an exit-only gate in EXIT_DIR with BI_FREE takes the first exit row, exit free and
    // held open. A two-way gate in the same direction with BI_FREE takes the third row, both sides
    // free with closing unchanged.
    const bool bBi = CheckBiPass();
    Row row;
    switch (emCurrGateDir) {
        case CHANNELE_MODE_EXIT_DIR:
            if (emFreeMode == EXIT_FREE || (emFreeMode == BI_FREE && CheckExit()))
                row = {GLBPCM_MODE_ENTRY_CONTROL_EXIT_FREE, ALWAYS_OPEN, EXIT_GREEN_ENTRY_RED};
            else if (emFreeMode == ENTRY_FREE && bBi)
                row = {GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL, ALWAYS_OPEN, BI_GREEN};
            else if (emFreeMode == BI_FREE && bBi)
                row = {GLBPCM_MODE_ENTRY_FREE_EXIT_FREE, NO_CHANGE, BI_GREEN};
            else
                row = {GLBPCM_MODE_ENTRY_LOCK_EXIT_CONTROL, KEEP_SETTING, EXIT_GREEN_ENTRY_RED};
            break;
        case CHANNELE_MODE_ENTRY_DIR:
            if (emFreeMode == EXIT_FREE && bBi)
                row = {GLBPCM_MODE_ENTRY_CONTROL_EXIT_FREE, ALWAYS_OPEN, GREEN_LIGHT_EXIT};
            else if (emFreeMode == ENTRY_FREE || (emFreeMode == BI_FREE && CheckEntry()))
                row = {GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL, ALWAYS_OPEN, EXIT_RED_ENTRY_GREEN};
            else if (emFreeMode == BI_FREE && bBi)
                row = {GLBPCM_MODE_ENTRY_FREE_EXIT_FREE, NO_CHANGE, BI_GREEN};
            else
                row = {GLBPCM_MODE_ENTRY_CONTROL_EXIT_LOCK, KEEP_SETTING, EXIT_RED_ENTRY_GREEN};
            break;
        case CHANNELE_MODE_BI_DIR:
            // A two-way direction always shows a green ceiling here, which is why its rows carry
            // -1.
            Ceiling(BI_GREEN);
            if (emFreeMode == EXIT_FREE)
                row = {GLBPCM_MODE_ENTRY_CONTROL_EXIT_FREE, ALWAYS_OPEN, -1};
            else if (emFreeMode == ENTRY_FREE)
                row = {GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL, ALWAYS_OPEN, -1};
            else if (emFreeMode == BI_FREE)
                row = {GLBPCM_MODE_ENTRY_FREE_EXIT_FREE, NO_CHANGE, -1};
            else
                row = {GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL, KEEP_SETTING, -1};
            break;
        default:
            // An undefined direction takes the door out of service with a red ceiling and leaves
            // closing as it was.
            row = {GLBPCM_MODE_OUT_OF_SERVICE, NO_CHANGE, BI_RED};
            break;
    }
    DoorMode(row.emMode);
    if (row.iOpen == ALWAYS_OPEN) {
        AlwaysOpen();
    } else if (row.iOpen == KEEP_SETTING) {
        // A row that checks tickets ends a free passage's opening (free entry, then free exit on an
        // entry gate).
        if (!EndFreeOpening()) KeepSetting();
    }
    if (row.iCeiling >= 0) Ceiling(static_cast<EM_OPENCEILING_WIZARD>(row.iCeiling));
    return 1;
}

int CModeManage::SetTicketProcess(CHANNELE_MODE_STATE_CODE emCurrGateDir, EM_FREE_MODE emFreeMode) {
    // This takes the lock again inside SetByServiceMode's hold, and it passes bInterface true, so
    // the indicator and pages below are always drawn from this path.
    const auto hold = Hold();
    switch (emCurrGateDir) {
        case CHANNELE_MODE_EXIT_DIR:
            SetByFreeModeForExitDir(emFreeMode, true);
            break;
        case CHANNELE_MODE_BI_DIR:
            SetByFreeModeForBiDir(emFreeMode, true);
            break;
        case CHANNELE_MODE_ENTRY_DIR:
            SetByFreeModeForEntryDir(emFreeMode, true);
            break;
        default:
            SetByFreeModeForUndefineDir(emFreeMode, true);
            break;
    }
    return 1;
}

// Readers are set whatever bInterface is; it only decides whether the indicator and pages are
// drawn.
int CModeManage::SetByFreeModeForEntryDir(EM_FREE_MODE emFreeMode, bool bInterface) {
    const bool bBi = CheckBiPass();
    // Exit free on a two-way gate: only entry takes tickets, so only the entry inputs are armed.
    if (emFreeMode == EXIT_FREE && bBi) {
        ExitOff();
        EntryOn();
        if (bInterface) {
            Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
            Page(SYSTEM_PAGE_WELCOME, true);
            Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
        }
    } else if (emFreeMode == ENTRY_FREE || (emFreeMode == BI_FREE && CheckEntry())) {
        ExitOff();
        EntryOff();
        if (bInterface) {
            Indicator(ENTRY_GREEN_EXIT_RED);
            Page(SYSTEM_PAGE_ENTERFREE, true);
            Page(SYSTEM_PAGE_OUTOFSERVICE, false);
        }
    } else if (emFreeMode == BI_FREE && bBi) {
        ExitOff();
        EntryOff();
        if (bInterface) {
            Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
            Page(SYSTEM_PAGE_WELCOME, true);
            Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
        }
    } else {
        // No usable free mode: entry is armed only when CheckExitEnd reports true or the last
        // opening was an entry, and the latter also redraws the last business screen; otherwise
        // entry stays off.
        ExitOff();
        Page(SYSTEM_PAGE_OUTOFSERVICE, false);
        if (g_PcmApp.CheckExitEnd()) {
            EntryOn();
            if (bInterface) {
                Indicator(ENTRY_GREEN_EXIT_RED);
                Page(SYSTEM_PAGE_WELCOME, true);
            }
        } else if (LastOpening() == ENTRY) {
            if (bInterface) {
                Indicator(ENTRY_GREEN_EXIT_RED);
                g_TicketBiz.m_TicketProcess.ShowLastbusinessUi();
                modedisplay::DrawCardPage(AG_049, false);
            }
            EntryOn();
        } else {
            g_LogOper.LogDebug(0, 0, "[%s] [%d] Disable g_EntryTpuApp,", __FILE__, __LINE__);
            EntryOff();
            if (bInterface) {
                Indicator(ENTRY_GREEN_EXIT_RED);
                Page(SYSTEM_PAGE_WELCOME, true);
            }
        }
    }
    return 1;
}

// Mirrors SetByFreeModeForEntryDir with the sides swapped: without a usable free mode, exit is
// armed when CheckEntryEnd is true or the last opening was an exit.
int CModeManage::SetByFreeModeForExitDir(EM_FREE_MODE emFreeMode, bool bInterface) {
    const bool bBi = CheckBiPass();
    if (emFreeMode == EXIT_FREE || (emFreeMode == BI_FREE && CheckExit())) {
        if (bInterface) {
            Indicator(ENTRY_RED_EXIT_GREEN);
            Page(SYSTEM_PAGE_OUTOFSERVICE, true);
            Page(SYSTEM_PAGE_EXITFREE, false);
        }
        ExitOff();
        EntryOff();
    } else if (emFreeMode == ENTRY_FREE && bBi) {
        if (bInterface) {
            Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
            Page(SYSTEM_PAGE_WELCOME, true);
            Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
        }
        ExitOn();
        EntryOff();
    } else if (emFreeMode == BI_FREE && bBi) {
        if (bInterface) {
            Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
            Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
            Page(SYSTEM_PAGE_WELCOME, true);
        }
        ExitOff();
        EntryOff();
    } else {
        EntryOff();
        Page(SYSTEM_PAGE_OUTOFSERVICE, true);
        if (g_PcmApp.CheckEntryEnd()) {
            if (bInterface) {
                Indicator(ENTRY_RED_EXIT_GREEN);
                Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
            }
            ExitOn();
        } else if (LastOpening() == EXIT) {
            if (bInterface) {
                Indicator(ENTRY_RED_EXIT_GREEN);
                modedisplay::DrawCardPage(AG_049, true);
                g_TicketBiz.m_TicketProcess.ShowLastbusinessUi();
            }
            ExitOn();
        } else {
            if (bInterface) {
                Indicator(ENTRY_RED_EXIT_GREEN);
                Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
            }
            g_LogOper.LogDebug(0, 0, "[%s] [%d] Disable g_ExitTpuApp,", __FILE__, __LINE__);
            ExitOff();
        }
    }
    return 1;
}

int CModeManage::SetByFreeModeForBiDir(EM_FREE_MODE emFreeMode, bool bInterface) {
    g_LogOper.LogDebug(0, 0, "[%s] [%d] emFreeMode[%d],", __FILE__, __LINE__, emFreeMode);
    switch (emFreeMode) {
        // Exit free on a two-way direction: only entry takes tickets, so only the entry inputs are
        // armed.
        case EXIT_FREE:
            if (bInterface) {
                Indicator(ENTRY_RED_EXIT_GREEN);
                Page(SYSTEM_PAGE_WELCOME, true);
                Page(SYSTEM_PAGE_EXITFREE, false);
            }
            ExitOff();
            EntryOn();
            break;
        case ENTRY_FREE:
            if (bInterface) {
                Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
                Page(SYSTEM_PAGE_ENTERFREE, true);
                Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
            }
            ExitOn();
            EntryOff();
            break;
        case BI_FREE:
            if (bInterface) {
                Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
                Page(SYSTEM_PAGE_WELCOME, true);
                Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
            }
            ExitOff();
            EntryOff();
            break;
        default: {
            g_LogOper.LogDebug(0, 0, "[%s] [%d] default begin", __FILE__, __LINE__);
            // The direction of the last opening is taken before the passage checks: a check that finds
            // its side finished forgets that direction.
            const EM_OPENDOOR_DIRECTION emLast = LastOpening();
            const bool bEntryEnd = g_PcmApp.CheckEntryEnd();
            const bool bExitEnd = g_PcmApp.CheckExitEnd();
            if (bEntryEnd && bExitEnd) {
                if (bInterface) {
                    Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
                    Page(SYSTEM_PAGE_WELCOME, true);
                    Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
                }
                ExitOn();
                EntryOn();
            } else if (emLast == EXIT) {
                if (bInterface) {
                    Indicator(ENTRY_RED_EXIT_GREEN);
                    Page(SYSTEM_PAGE_WAIT, true);
                    g_TicketBiz.m_TicketProcess.ShowLastbusinessUi();
                }
                ExitOn();
            } else if (emLast == ENTRY) {
                if (bInterface) {
                    Indicator(ENTRY_GREEN_EXIT_RED);
                    g_TicketBiz.m_TicketProcess.ShowLastbusinessUi();
                    Page(SYSTEM_PAGE_WAIT, false);
                }
                EntryOn();
            } else {
                g_LogOper.LogWarn(
                    0, 0,
                    "[%s] [%d] 方向控制已经出现错误，进站、出站同时有信号可以通过，可能出现在维修测试时发生",
                    __FILE__, __LINE__);
                if (bInterface) {
                    Indicator(BIDIRECTIONAL_INDIRCATOR_GREEN);
                    Page(SYSTEM_PAGE_WELCOME, true);
                    Page(SYSTEM_PAGE_WELCOME_EXIT_1, false);
                }
                ExitOn();
                EntryOn();
            }
            g_LogOper.LogDebug(0, 0, "[%s] [%d] default end", __FILE__, __LINE__);
            break;
        }
    }
    return 1;
}

// Every input is turned off first, whatever the free mode. The table only chooses lights and
// pages, and since the second parameter is ignored they are always drawn.
int CModeManage::SetByFreeModeForUndefineDir(EM_FREE_MODE emFreeMode, bool) {
    AllOff();
    struct Row {
        EM_OPENCEILING_WIZARD emCeiling;
        EM_INDICATOR_LIGHT_TYPE emIndicator;
        SYSTEM_PAGE emEntryPage;
        SYSTEM_PAGE emExitPage;
    };
    Row row;
    switch (emFreeMode) {
        case EXIT_FREE:
            row = {GREEN_LIGHT_EXIT, EXIT_INDIRCATOR_GREEN, SYSTEM_PAGE_OUTOFSERVICE,
                   SYSTEM_PAGE_WELCOME_EXIT_1};
            break;
        case ENTRY_FREE:
            row = {GREEN_LIGHT_EXIT, EXIT_INDIRCATOR_GREEN, SYSTEM_PAGE_WELCOME, SYSTEM_PAGE_OUTOFSERVICE};
            break;
        case BI_FREE:
            row = {BI_GREEN, BIDIRECTIONAL_INDIRCATOR_GREEN, SYSTEM_PAGE_WELCOME, SYSTEM_PAGE_WELCOME_EXIT_1};
            break;
        default:
            row = {BI_RED, BIDIRECTIONAL_INDIRCATOR_RED, SYSTEM_PAGE_OUTOFSERVICE, SYSTEM_PAGE_OUTOFSERVICE};
            break;
    }
    Ceiling(row.emCeiling);
    Indicator(row.emIndicator);
    Page(row.emEntryPage, true);
    Page(row.emExitPage, false);
    return 1;
}

// Both parameters are ignored. The four inputs are disabled directly, without EntryOff and
// ExitOff, and MSG_WD_PAUSE goes out through SendCoalesced.
int CModeManage::SetOnBreakAlarm(CHANNELE_MODE_STATE_CODE, bool) {
    Indicator(BIDIRECTIONAL_INDIRCATOR_RED);
    g_InnerShareComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETSHARE, MSG_WD_PAUSE);
    g_ExitTpuApp.DisablePollCard();
    g_EntryTpuApp.DisablePollCard();
    g_EntryQRCodeApp.DisablePollCard();
    g_ExitQRCodeApp.DisablePollCard();
    return 1;
}

// Each call adds one stop, so stops nest: two StopReading calls need two ResumeReading calls
// before a calculation may arm a side again.
void CModeManage::StopReading() {
    const auto hold = Hold();
    ++s_iReadingStops;
    for (CCardReaderApp* pReader : {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)}) {
        pReader->DisablePollCard();
        // Only a card reader whose initialisation succeeded is told to abort; the QR scanners are
        // only disabled.
        if (pReader->CheckInitSucess()) pReader->AbortForAg();
    }
    g_EntryQRCodeApp.DisablePollCard();
    g_ExitQRCodeApp.DisablePollCard();
}

bool CModeManage::WaitReadingEnded() {
    // Every bound counts from here: what each one waits for began before, so the longest wait is one
    // reader's answer, not the sum of them.
    const uint64_t ullFromMs = platform::MonotonicMs();
    bool bEnded = true;
    for (CCardReaderApp* pReader : {static_cast<CCardReaderApp*>(&g_EntryTpuApp), static_cast<CCardReaderApp*>(&g_ExitTpuApp)})
        bEnded = pReader->WaitTransactionEnd(ullFromMs) && bEnded;
    for (CQRCodeApp* pScanner : {static_cast<CQRCodeApp*>(&g_EntryQRCodeApp), static_cast<CQRCodeApp*>(&g_ExitQRCodeApp)})
        bEnded = pScanner->WaitDeliveryEnd(ullFromMs) && bEnded;
    return bEnded;
}

void CModeManage::ResumeReading() {
    const auto hold = Hold();
    // The count never goes below zero, so an extra resume is ignored. Nothing is re-armed here;
    // the sides stay off until a later calculation arms them.
    if (s_iReadingStops > 0) --s_iReadingStops;
}

bool CModeManage::ReadingStopped() {
    const auto hold = Hold();
    return s_iReadingStops > 0;
}

int CModeManage::SetOnMainTainClose() {
    Ceiling(BI_RED);
    Indicator(BIDIRECTIONAL_INDIRCATOR_RED);
    Page(SYSTEM_PAGE_MAINTAIN, true);
    Page(SYSTEM_PAGE_MAINTAIN, false);
    return 1;
}

// Entry is served on an entry or two-way direction unless the run mode makes entry free;
// CheckAllowExit does the same for exit.
bool CModeManage::CheckAllowEntry() const { return AllowSide(CHANNELE_MODE_ENTRY_DIR, ENTRY_FREE); }

bool CModeManage::CheckAllowExit() const { return AllowSide(CHANNELE_MODE_EXIT_DIR, EXIT_FREE); }
