/*
 * Wraps the single door unit chosen at Init and forwards each gate command to it, keeping the
 * open-door direction and the semaphore counts it reads back. For unit type 0, Init also starts a
 * monitor thread that checks the link once a second. While the link is up on a serial door path,
 * the monitor starts the virtual door server once and broadcasts an announcement every turn. Once
 * the link has been down for three seconds, it listens for up to five seconds for an announcement
 * from another gate of its group. It then switches the unit to that gate's address, or back to the
 * configured door path. The destructor stops the monitor, the virtual unit and the unit's own
 * threads before deleting the unit; Init stops the first two before replacing it.
 */
#include "PcmApp.h"

#include <cstdlib>
#include <mutex>

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "ComXml.h"
#include "DOControlDoor.h"
#include "GlbPcm.h"
#include "IpcMsg.h"
#include "LogOper.h"
#include "PcmAnnounce.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "SleOperBiz.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"


// m_pGlbPcm stays null until Init, and most forwarding methods below return their failure value
// until then; PcmVirtualUnit is built with a reference to this object.
CPcmApp::CPcmApp()
    : m_iAppExitSemaphore(0),
      m_iAppEntrySemaphore(0),
      m_stRegStatus(),
      m_pGlbPcm(nullptr),
      m_bCdsl(true),
      PcmVirtualUnit(*this),
      m_bNormalClose(true),
      m_iMaxSemaphore(0),
      m_CurrentOpenDoorDirection(FREE),
      m_bPortMonitorStop(false) {}

CPcmApp::~CPcmApp() {
    // The threads that use the unit end before it goes.
    StopDoorThreads();
    // Deleting null is allowed, so this also holds when Init never ran.
    delete m_pGlbPcm;
}

// Called through the class CGlbPcm rather than the installed unit, so it acts whatever unit type
// Init chose.
void CPcmApp::CutDoorExchanges() { CGlbPcm::CutExchanges(); }

void CPcmApp::StopDoorThreads() {
    // The monitor goes first because its thread reads m_pGlbPcm and starts the virtual unit.
    StopPortMonitor();
    PcmVirtualUnit.Stop();
    // Each dynamic_cast matches only its own concrete type; a plain CDoorUnit matches neither and
    // is not stopped here.
    if (auto* pRegisterUnit = dynamic_cast<CGlbPcm*>(m_pGlbPcm)) pRegisterUnit->Stop();
    if (auto* pBoard = dynamic_cast<CDOControlDoor*>(m_pGlbPcm)) pBoard->Stop();
}

namespace {

// Type 1 builds a CDOControlDoor, type 2 a CDoorUnit, and any other value, 0 included, a CGlbPcm;
// nothrow turns an allocation failure into null instead of an exception.
CDoorUnit* MakeUnit(int iUnitType) {
    switch (iUnitType) {
        case 1:
            return new (std::nothrow) CDOControlDoor();
        case 2:
            return new (std::nothrow) CDoorUnit();
        default:
            return new (std::nothrow) CGlbPcm();
    }
}

}  // namespace

int CPcmApp::Init(int iUnitType) {
    CDoorUnit* pUnit = MakeUnit(iUnitType);
    g_LogOper.LogDebug(0, 0, "[%s] [%d] GetInstance iUnitType=[%d]", __FILE__, __LINE__, iUnitType);
    // On allocation failure the old unit and its threads are left untouched.
    if (pUnit == nullptr) return -1;
    // A unit made before is replaced only after the threads that use it have ended.
    StopPortMonitor();
    PcmVirtualUnit.Stop();
    delete m_pGlbPcm;
    m_pGlbPcm = pUnit;

    m_iMaxSemaphore = 8;
    g_cStatusData.SetStValue(PASSENGER_CHECK, PASSENGER_CHECK_STATE_START);
    if (this == &g_PcmApp) {
        // Handlers registered now run at exit before the destructors of every process-wide object
        // built before main: the door threads end while the status tables they read still stand.
        static std::once_flag s_ExitHook;
        // call_once keeps repeated calls to Init from registering the exit handler more than once.
        std::call_once(s_ExitHook, [] { std::atexit([] { g_PcmApp.StopDoorThreads(); }); });
    }
    m_pGlbPcm->Init();
    // Only type 0 gets the port monitor; the stop flag is cleared first so the new thread does not
    // quit at once after an earlier StopPortMonitor.
    if (iUnitType == 0) {
        m_bPortMonitorStop = false;
        try {
            // std::thread reports a start failure by throwing std::system_error; its error code
            // becomes Init's result, with the new unit already installed and initialised.
            m_thPortMonitor = std::thread(PcmPortMonitor, this);
        } catch (const std::system_error& e) {
            const int iErr = e.code().value();
            g_LogOper.LogInfo(0, 0, " [%s] [%d]PcmPortMonitor Thread Start Error! errno[%d], [%s]", __FILE__,
                              __LINE__, iErr, strerror(iErr));
            return iErr;
        }
    }
    // The result is dropped; the call matters for its side effect of setting the gate state to
    // fault when the link is down.
    CheckOk();
    return 0;
}

bool CPcmApp::CheckOk() {
    if (m_pGlbPcm == nullptr) return false;
    // A failed link sets GATE_STATE to fault; this method never sets it back, so from then on it
    // returns false until that state is changed.
    if (!m_pGlbPcm->GetCommStatus()) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 通信不正常，设备返回故障", __FILE__, __LINE__);
        g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
        return false;
    }
    return g_cStatusData.GetStValue(SENSOR_STATE) == SENSOR_STATE_NORMAL &&
           g_cStatusData.GetStValue(GATE_STATE) == GATE_STATE_NORMAL;
}

bool CPcmApp::CheckInEmergent(bool* pbSwem) {
    if (m_pGlbPcm == nullptr) return false;
    return m_pGlbPcm->GetEmergencyMode(pbSwem);
}

int CPcmApp::ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf, int* iRxLen) {
    // Without a unit the command is refused with GLBPCM_CMD_INVALID; otherwise the unit's own
    // result is returned.
    if (m_pGlbPcm == nullptr) return GLBPCM_CMD_INVALID;
    return m_pGlbPcm->ExcuteCmd(pszTxBuf, iTxLen, pszRxBuf, iRxLen);
}

// This dereferences m_pGlbPcm without a check, so each caller tests it first. It also refreshes
// the cached semaphore counts, which become 0 after a failed read because of the memset.
ST_CHANNEL_STATUS CPcmApp::ReadChannel(bool* pbRead) {
    ST_CHANNEL_STATUS stStatus;
    memset(&stStatus, 0, sizeof stStatus);
    *pbRead = m_pGlbPcm->GetChannelStatus(&stStatus);
    m_iAppExitSemaphore = stStatus.m_iExitSemaphore;
    m_iAppEntrySemaphore = stStatus.m_iEntrySemaphore;
    return stStatus;
}

bool CPcmApp::CheckInuse() {
    if (m_pGlbPcm == nullptr) return false;
    bool bRead = false;
    const ST_CHANNEL_STATUS stStatus = ReadChannel(&bRead);
    // A failed read counts as in use, so an aisle of unknown state is treated as occupied.
    if (!bRead) {
        g_LogOper.LogDebug(0, 0, "获取通道状态失败 [%s] [%d]", __FILE__, __LINE__);
        return true;
    }
    if (stStatus.m_bAisleInUse) {
        g_LogOper.LogDebug(0, 0, "通道处于警报状态 [%s] [%d]", __FILE__, __LINE__);
        return true;
    }
    return false;
}

int CPcmApp::OpenDoor(EM_OPENDOOR_DIRECTION emType) {
    if (m_pGlbPcm == nullptr) return 0;
    // Only EXIT and ENTRY reach the unit and change the recorded direction; any other value is
    // only logged, and 0 is returned in every case.
    if (emType == EXIT || emType == ENTRY) {
        m_pGlbPcm->OpenDoor(emType);
        m_CurrentOpenDoorDirection = emType;
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 打开扇门,EM_OPENDOOR_DIRECTION=[%d]", __FILE__, __LINE__,
                       static_cast<int>(emType));
    return 0;
}

bool CPcmApp::CheckEntryEnd() {
    if (m_pGlbPcm == nullptr) return false;
    bool bRead = false;
    // Entry has ended when the entry semaphore reads 0; a failed read also leaves it 0 from the
    // memset, so it counts as ended too.
    if (ReadChannel(&bRead).m_iEntrySemaphore != 0) {
        g_LogOper.LogDebug(0, 0, "CheckEntryEnd 返回 false [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogDebug(0, 0, "CheckEntryEnd 返回 true [%s] [%d]", __FILE__, __LINE__);
    // Resetting to FREE is what GetPcmDirection reports from now on.
    m_CurrentOpenDoorDirection = FREE;
    return true;
}

bool CPcmApp::CheckExitEnd() {
    if (m_pGlbPcm == nullptr) return false;
    bool bRead = false;
    // As for entry: 0, or a failed read, means that the exit has ended.
    if (ReadChannel(&bRead).m_iExitSemaphore != 0) {
        g_LogOper.LogDebug(0, 0, "CheckExitEnd 返回 false [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogDebug(0, 0, "CheckExitEnd 返回 true [%s] [%d]", __FILE__, __LINE__);
    m_CurrentOpenDoorDirection = FREE;
    return true;
}

// Returns 1 with the recorded direction, and 0 when there is no unit or no output pointer.
int CPcmApp::GetPcmDirection(EM_OPENDOOR_DIRECTION* p) {
    if (m_pGlbPcm == nullptr || p == nullptr) return 0;
    *p = m_CurrentOpenDoorDirection;
    return 1;
}

int CPcmApp::SetPcmWorkMode(EM_PCM_WORKMODE emWorkMode, bool) {
    if (m_pGlbPcm == nullptr) return 0;
    const int iMode = static_cast<int>(emWorkMode);
    // A door a paired gate still serves is not taken out of service by this gate.
    if (emWorkMode == GLBPCM_MODE_OUT_OF_SERVICE && PcmVirtualUnit.m_bNormalCount >= 1) return 1;
    // CDVL_CANCEL and modes outside the known range are only logged as unknown; the command is
    // still passed to the unit.
    if (emWorkMode == GLBPCM_TYPE_CDVL_CANCEL || iMode < GLBPCM_TYPE_CDVL ||
        iMode > GLBPCM_MODE_ENTRY_FREE_EXIT_FREE)
        g_LogOper.LogWarn(0, 0, "[%s] [%d] 未知命令", __FILE__, __LINE__);
    return m_pGlbPcm->SetPcmWorkMode(emWorkMode) ? 1 : 0;
}

bool CPcmApp::SetNormalClose(bool bNormalClose, bool) {
    // The wanted state is stored even when there is no unit yet.
    m_bNormalClose = bNormalClose;
    if (m_pGlbPcm == nullptr) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] SetNormalClose bNormalClose=%d", __FILE__, __LINE__,
                       bNormalClose ? 1 : 0);
    // true maps to the keep-closed door mode and false to keep-open.
    return m_pGlbPcm->SetDoorWorkMode(bNormalClose ? GLBPCM_TYPE_KEEP_CLOSE : GLBPCM_TYPE_KEEP_OPEN);
}

bool CPcmApp::SetCDSL(bool bCdsl) {
    if (m_pGlbPcm == nullptr) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] SetCDSL bCdsl=%d", __FILE__, __LINE__, bCdsl ? 1 : 0);
    // CDSL is switched through the work-mode command, using the CDVL and CDVL_CANCEL modes.
    return m_pGlbPcm->SetPcmWorkMode(bCdsl ? GLBPCM_TYPE_CDVL : GLBPCM_TYPE_CDVL_CANCEL);
}

bool CPcmApp::ClearAlarms() {
    if (m_pGlbPcm == nullptr) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ClearAlarms", __FILE__, __LINE__);
    return m_pGlbPcm->ClearAlarms();
}

bool CPcmApp::FlapTest(bool emType) {
    if (m_pGlbPcm == nullptr) return false;
    return m_pGlbPcm->FlapTest(emType);
}

bool CPcmApp::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) {
    if (m_pGlbPcm == nullptr) return false;
    // Only in maintenance mode during the door-direction test does the requested light go to the
    // unit; otherwise emLight is ignored and the light follows the virtual unit's entry and exit
    // flags.
    if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY &&
        g_cSleOperBiz.GetCurrentFunctionCode() == MSG_APPUI_DOOR_DIRECTION_TEST)
        return m_pGlbPcm->ControlDirIndication(emLight);

    const bool bEntry = PcmVirtualUnit.m_bEntryFlag > 0;
    const bool bExit = PcmVirtualUnit.m_bExitFlag > 0;
    EM_INDICATOR_LIGHT_TYPE emShown = BIDIRECTIONAL_INDIRCATOR_RED;
    // Both flags give green both ways, exit alone gives entry red and exit green, entry alone the
    // reverse, and neither gives red both ways.
    if (bEntry && bExit)
        emShown = BIDIRECTIONAL_INDIRCATOR_GREEN;
    else if (bExit)
        emShown = ENTRY_RED_EXIT_GREEN;
    else if (bEntry)
        emShown = ENTRY_GREEN_EXIT_RED;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ControlDirIndication emLight %d count %d", __FILE__, __LINE__,
                       static_cast<int>(emShown), static_cast<int>(PcmVirtualUnit.SlaveCount()));
    return m_pGlbPcm->ControlDirIndication(emShown);
}

// These forwards return false without a unit, else the unit's own result.
bool CPcmApp::GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->GetSensorStatus(pstSensorStatus);
}
bool CPcmApp::GetVersion(char* pszVersion) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->GetVersion(pszVersion);
}
bool CPcmApp::CheckEntryDirAlarm() { return m_pGlbPcm != nullptr && m_pGlbPcm->CheckEntryDirAlarm(); }
bool CPcmApp::InitDoorUnit() { return m_pGlbPcm != nullptr && m_pGlbPcm->InitDoorUnit(); }
bool CPcmApp::DioInit() { return m_pGlbPcm != nullptr && m_pGlbPcm->DioInit(); }
bool CPcmApp::FasSignalFeedBack(bool bEmergent) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->FasSignalFeedBack(bEmergent);
}
bool CPcmApp::GetDiStatus(int* piStatus) { return m_pGlbPcm != nullptr && m_pGlbPcm->GetDiStatus(piStatus); }
bool CPcmApp::OpenLamp(const char* pszValue, bool bEntry) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->OpenLamp(pszValue, bEntry);
}
bool CPcmApp::OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->OpenColorLamp(emColor, bEntry);
}
bool CPcmApp::CloseLamp(EM_ALARM_LIGHT_COLOR emColor) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->CloseLamp(emColor);
}
bool CPcmApp::OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->OpenCeilingWizard(emLight);
}

// ---- door-link supervision and door-server discovery --------------------------------------------

namespace {

const int64_t SWITCH_INTERVAL_S = 3;  // link down this long: look for a door server
const uint64_t SEARCH_MS = 5000;      // how long one search listens
// The buffer is larger than an announcement, so with MSG_TRUNC an oversized datagram shows up by
// its length instead of being read as an exact fit.
const int SEARCH_RECEIVE = 256;

// The discovery address: the broadcast address of the local address at the discovery port.
struct sockaddr_in DiscoveryAddress(const char* pszBroadcastIp) {
    struct sockaddr_in st;
    memset(&st, 0, sizeof st);
    st.sin_family = AF_INET;
    st.sin_port = htons(static_cast<uint16_t>(DiscoveryPort()));
    // For text that is not a dotted address, inet_pton leaves sin_addr at the memset zero, the
    // wildcard address.
    inet_pton(AF_INET, pszBroadcastIp, &st.sin_addr);
    return st;
}

void ReadDoorPath(char* pszPath) {
    // pszPath must hold 128 bytes; the last one is forced to zero so the path ends within the
    // buffer whatever GetCommPath wrote.
    memset(pszPath, 0, 128);
    g_Com.GetCommPath("Door", pszPath);
    pszPath[127] = '\0';
}

}  // namespace

// Sleeps in steps of at most 100 ms so that a stop request is seen quickly; returns true after the
// full wait and false as soon as a stop is requested.
bool CPcmApp::PauseMonitor(uint64_t uiMs) {
    const uint64_t uiStart = platform::MonotonicMs();
    while (!m_bPortMonitorStop) {
        const uint64_t uiPassed = platform::MonotonicMs() - uiStart;
        if (uiPassed >= uiMs) return true;
        platform::SleepMs(std::min<uint64_t>(100, uiMs - uiPassed));
    }
    return false;
}

void CPcmApp::StopPortMonitor() {
    // Setting the flag before the join lets PauseMonitor and the search loop return, so the join
    // can complete.
    m_bPortMonitorStop = true;
    platform::JoinUnlessSelf(m_thPortMonitor);
}

void* CPcmApp::PcmPortMonitor(void* pThisObject) {
    CPcmApp* pThis = static_cast<CPcmApp*>(pThisObject);
    bool bBroken = true;  // the break time counts from the start
    int64_t iBreakTime = platform::MonotonicSeconds();
    bool bServerStarted = false;
    char szCurPath[128];
    // The door path read here is what IsSerialDoorPath tests; it changes only when a switch
    // happens below.
    ReadDoorPath(szCurPath);
    g_LogOper.LogError(0, 0, "[%s][%s][%d]PcmPortMonitor start.", __FILE__, __FUNCTION__, __LINE__);

    // Each turn first waits one second, and the loop ends on a stop request.
    while (pThis->PauseMonitor(1000)) {
        CDoorUnit* pUnit = pThis->m_pGlbPcm;
        if (pUnit == nullptr) continue;
        const int64_t iNow = platform::MonotonicSeconds();
        if (pUnit->GetCommStatus()) {
            bBroken = false;
            // Only when the current path passes IsSerialDoorPath does the gate start the virtual
            // unit and announce itself.
            if (IsSerialDoorPath(szCurPath)) {
                if (!bServerStarted) {
                    bServerStarted = true;  // never twice, also after a failure
                    if (!pThis->PcmVirtualUnit.InitPcmVirtual())
                        g_LogOper.LogDebug(0, 0, "[%s] [%d] PcmVirtualUnit error 从机", __FILE__, __LINE__);
                }
                // Sent on every turn while the link stays up, so about once a second.
                pThis->AnnouncePcmServer();
            }
            continue;
        }
        // The first down turn only records the time: a break first seen at t=10 leads to a search
        // on the first turn with t at least 13.
        if (!bBroken) {
            bBroken = true;
            iBreakTime = iNow;
            continue;
        }
        if (iNow - iBreakTime < SWITCH_INTERVAL_S) continue;

        // Clearing bBroken means the next search comes only after the link has again been seen
        // down for three seconds.
        bBroken = false;
        char szServerIp[64];
        memset(szServerIp, 0, sizeof szServerIp);
        const int iRet = pThis->FindPcmServer(szServerIp);
        // A stop during the search ends the loop at once rather than switching.
        if (pThis->m_bPortMonitorStop) break;
        if (iRet == 0) {
            g_LogOper.LogInfo(0, 0, "[%s][%s][%d]FindPcmServer return [%d], newServerIp is [%s].", __FILE__,
                              __FUNCTION__, __LINE__, iRet, szServerIp);
            pUnit->SwitchComApi(szServerIp);
            memset(szCurPath, 0, sizeof szCurPath);
            // The found address, cut to 63 characters, becomes the current path.
            memcpy(szCurPath, szServerIp, strnlen(szServerIp, sizeof szServerIp - 1));
        } else {
            // With no server found, the configured door path is read again and applied, which
            // undoes an earlier switch to another gate.
            ReadDoorPath(szCurPath);
            pUnit->SwitchComApi(szCurPath);
        }
    }
    return nullptr;
}

int CPcmApp::AnnouncePcmServer() {
    char szLocalIp[64];
    char szBroadcastIp[64];
    memset(szLocalIp, 0, sizeof szLocalIp);
    memset(szBroadcastIp, 0, sizeof szBroadcastIp);
    GetLocalIpAddress(szLocalIp);
    GetBrodcasetIp(szLocalIp, szBroadcastIp);

    ST_PCM_ANNOUNCE stAnnounce;
    memset(&stAnnounce, 0, sizeof stAnnounce);
    memcpy(stAnnounce.szIp, szLocalIp, strnlen(szLocalIp, PCM_ANNOUNCE_IP_SIZE));
    g_SpecParam.GetSpecParamValue(DEVICE_CODE, stAnnounce.szDeviceCode, sizeof stAnnounce.szDeviceCode);
    g_SpecParam.GetSpecParamValue(DEVICE_GROUP_CODE, stAnnounce.szGroup, sizeof stAnnounce.szGroup);
    unsigned char abMsg[PCM_ANNOUNCE_SIZE];
    EncodePcmAnnounce(stAnnounce, abMsg);

    const int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (iSocket < 0) {
        printf("socket fail");
        fflush(stdout);
        return -1;
    }
    const int iOn = 1;
    // SO_BROADCAST is needed for sendto to a broadcast address.
    setsockopt(iSocket, SOL_SOCKET, SO_BROADCAST, &iOn, sizeof iOn);
    // The announcement leaves from the address it names: a gate looking for a door server takes only
    // one that names its sender. Without that address it goes out as the route gives.
    struct sockaddr_in stFrom;
    memset(&stFrom, 0, sizeof stFrom);
    stFrom.sin_family = AF_INET;
    int iFromErr = 0;
    // An empty or invalid local address counts as EINVAL with no bind attempt, and the socket
    // stays unbound.
    if (inet_pton(AF_INET, szLocalIp, &stFrom.sin_addr) != 1)
        iFromErr = EINVAL;
    else if (bind(iSocket, reinterpret_cast<struct sockaddr*>(&stFrom), sizeof stFrom) != 0)
        iFromErr = errno;
    // Only the first failure after a success is logged, not one every second;
    // m_bAnnounceFromFailed holds the previous outcome.
    if (iFromErr != 0 && !m_bAnnounceFromFailed)
        g_LogOper.LogError(0, 0, "[%s][%s][%d] announcement cannot leave from [%s]: errno=%d, [%s].", __FILE__,
                           __FUNCTION__, __LINE__, szLocalIp, iFromErr, strerror(iFromErr));
    m_bAnnounceFromFailed = iFromErr != 0;
    struct sockaddr_in stTo = DiscoveryAddress(szBroadcastIp);
    // A failed or short send is only logged; once the socket exists the method returns 0.
    const ssize_t n = sendto(iSocket, abMsg, sizeof abMsg, 0, reinterpret_cast<struct sockaddr*>(&stTo), sizeof stTo);
    if (n != static_cast<ssize_t>(sizeof abMsg)) {
        const int iErr = errno;
        g_LogOper.LogDebug(0, 0, "[%s][%s][%d] msg=%s, msgLen=%d, sendBytes=%d, errno=%d, [%s].\n", __FILE__,
                           __FUNCTION__, __LINE__, stAnnounce.szIp, static_cast<int>(sizeof abMsg), static_cast<int>(n),
                           iErr, strerror(iErr));
    }
    close(iSocket);
    return 0;
}

// pServerIp, when given, receives at most 63 characters in a 64-byte buffer; 0 means a server was
// found, -1 means none was found or there was a socket error.
int CPcmApp::FindPcmServer(char* pServerIp) {
    char szLocalIp[64];
    char szBroadcastIp[64];
    char szGroup[PCM_ANNOUNCE_GROUP_SIZE + 1];
    memset(szLocalIp, 0, sizeof szLocalIp);
    memset(szBroadcastIp, 0, sizeof szBroadcastIp);
    memset(szGroup, 0, sizeof szGroup);
    GetLocalIpAddress(szLocalIp);
    GetBrodcasetIp(szLocalIp, szBroadcastIp);
    g_SpecParam.GetSpecParamValue(DEVICE_GROUP_CODE, szGroup, sizeof szGroup);

    const int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (iSocket < 0) {
        printf("socket fail [%d]\n", errno);
        fflush(stdout);
        g_LogOper.LogError(0, 0, "[%s][%s][%d] Socket Error caLocalIpAddress=[%s], caBroadCastIp=[%s].", __FILE__,
                           __FUNCTION__, __LINE__, szLocalIp, szBroadcastIp);
        return -1;
    }
    const int iOn = 1;
    setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
    // The socket binds to the broadcast address at the discovery port, which is where
    // announcements are sent.
    struct sockaddr_in stLocal = DiscoveryAddress(szBroadcastIp);
    if (bind(iSocket, reinterpret_cast<struct sockaddr*>(&stLocal), sizeof stLocal) != 0) {
        const int iErr = errno;
        g_LogOper.LogDebug(0, 0, "[%s][%s][%d] bind fail [%d] [%s]\n", __FILE__, __FUNCTION__, __LINE__, iErr,
                           strerror(iErr));
        close(iSocket);
        return -1;
    }

    bool bFound = false;
    const uint64_t uiStart = platform::MonotonicMs();
    // The search ends after 5000 ms, on a stop request, or at the first accepted announcement.
    while (!m_bPortMonitorStop && platform::MonotonicMs() - uiStart < SEARCH_MS) {
        unsigned char abMsg[SEARCH_RECEIVE];
        struct sockaddr_in stFrom;
        socklen_t nFrom = sizeof stFrom;
        memset(&stFrom, 0, sizeof stFrom);
        // MSG_DONTWAIT polls without blocking; MSG_TRUNC makes n the full datagram length, so a
        // 300-byte datagram gives n=300, is clamped to 256 and is rejected rather than read as its
        // first bytes.
        const ssize_t n = recvfrom(iSocket, abMsg, sizeof abMsg, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<struct sockaddr*>(&stFrom), &nFrom);
        // Nothing waiting, so poll again after 10 ms.
        if (n < 0) {
            platform::SleepMs(10);
            continue;
        }
        char szFrom[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &stFrom.sin_addr, szFrom, sizeof szFrom);
        ST_PCM_ANNOUNCE stHeard;
        // Only a whole announcement that names its own sender is taken: a short datagram has no group,
        // and no gate may name another as the door server.
        if (!DecodePcmAnnounce(abMsg, static_cast<int>(std::min<ssize_t>(n, SEARCH_RECEIVE)), &stHeard) ||
            !PcmAnnounceFromSender(stHeard, stFrom.sin_addr.s_addr)) {
            g_LogOper.LogDebug(0, 0, "[%s][%s][%d]broadCast message of %d bytes from [%s] ignored, localIp is [%s]",
                               __FILE__, __FUNCTION__, __LINE__, static_cast<int>(n), szFrom, szLocalIp);
            platform::SleepMs(10);
            continue;
        }
        g_LogOper.LogDebug(0, 0, "[%s][%s][%d]receive a broadCast messgse: %s. groupId=[%s], localIp is [%s]\n",
                           __FILE__, __FUNCTION__, __LINE__, stHeard.szIp, stHeard.szGroup, szLocalIp);
        // An announcement from another group is passed over.
        if (!PcmAnnounceGroupMatches(szGroup, stHeard.szGroup)) {
            platform::SleepMs(10);
            continue;
        }
        g_LogOper.LogDebug(0, 0, "[%s][%s][%d]receive a broadCast messgse: %s.localIp is [%s]\n", __FILE__,
                           __FUNCTION__, __LINE__, stHeard.szIp, szLocalIp);
        // The gate's own broadcast returns to it and is skipped with no pause before the next
        // read.
        if (strcmp(stHeard.szIp, szLocalIp) == 0) continue;  // the own announcement
        if (pServerIp != nullptr) {
            memset(pServerIp, 0, 64);
            memcpy(pServerIp, stHeard.szIp, strnlen(stHeard.szIp, 63));
        }
        bFound = true;
        break;
    }
    close(iSocket);
    return bFound ? 0 : -1;
}

// On success at most 15 characters and a terminator are written into a buffer of at least
// INET_ADDRSTRLEN bytes; -1 on any failure.
int CPcmApp::GetLocalIpAddress(char* pLocalIp) {
    if (pLocalIp == nullptr) return -1;
    const char* pszConfigured = getenv("AFC_LOCAL_IP");
    // A non-empty AFC_LOCAL_IP takes precedence and is copied as it stands, without validation; an
    // empty value falls through to the interface scan.
    if (pszConfigured != nullptr && *pszConfigured != '\0') {
        memset(pLocalIp, 0, INET_ADDRSTRLEN);
        memcpy(pLocalIp, pszConfigured, strnlen(pszConfigured, INET_ADDRSTRLEN - 1));
        return 0;
    }

    const int iSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (iSocket < 0) {
        printf("sock: %s\n", strerror(errno));
        fflush(stdout);
        return -1;
    }
    struct ifreq astReq[32];
    struct ifconf stConf;
    memset(astReq, 0, sizeof astReq);
    // ifc_len gives the buffer size in bytes, at most 1024; the ioctl rewrites it to the bytes
    // actually filled, from which the entry count follows.
    stConf.ifc_len = static_cast<int>(std::min<size_t>(1024, sizeof astReq));
    stConf.ifc_buf = reinterpret_cast<char*>(astReq);
    if (ioctl(iSocket, SIOCGIFCONF, &stConf) != 0) {
        printf("ioctl: %s\n", strerror(errno));
        fflush(stdout);
        close(iSocket);
        return -1;
    }
    // The count is also capped at the 32 entries of the array.
    const int iNum = std::min(32, stConf.ifc_len / static_cast<int>(sizeof(struct ifreq)));
    printf("ifnum = {%d}\n", iNum);
    bool bFound = false;
    char szFound[INET_ADDRSTRLEN] = {0};
    for (int i = 0; i < iNum; ++i) {
        struct ifreq stReq = astReq[i];
        // A failed flags query ends the whole scan, while a failed address query skips only that
        // interface.
        if (ioctl(iSocket, SIOCGIFFLAGS, &stReq) != 0) {
            printf("ioctl: %s\n", strerror(errno));
            break;
        }
        // The copy is refreshed because the flags ioctl overwrote its union.
        stReq = astReq[i];
        if (ioctl(iSocket, SIOCGIFADDR, &stReq) != 0) {
            printf("ioctl: %s\n", strerror(errno));
            continue;
        }
        char szName[IFNAMSIZ + 1] = {0};
        memcpy(szName, astReq[i].ifr_name, strnlen(astReq[i].ifr_name, IFNAMSIZ));
        char* pszColon = strchr(szName, ':');
        if (pszColon != nullptr) *pszColon = '\0';  // an alias counts as its interface
        char szAddr[INET_ADDRSTRLEN] = {0};
        const struct sockaddr_in* pAddr = reinterpret_cast<const struct sockaddr_in*>(&stReq.ifr_addr);
        inet_ntop(AF_INET, &pAddr->sin_addr, szAddr, sizeof szAddr);
        printf("add [%d][%s] [%s] - size : [%d]\n", i, szName, szAddr, static_cast<int>(strlen(szAddr)));
        // eth0 is preferred: it ends the scan, while wlan0 is kept only until an eth0 appears;
        // wlan0 listed before eth0 still gives eth0's address.
        if (strcmp(szName, "eth0") == 0 || strcmp(szName, "wlan0") == 0) {
            memcpy(szFound, szAddr, sizeof szFound);
            bFound = true;
            if (strcmp(szName, "eth0") == 0) break;
        }
    }
    fflush(stdout);
    close(iSocket);
    if (!bFound) return -1;
    memset(pLocalIp, 0, INET_ADDRSTRLEN);
    memcpy(pLocalIp, szFound, strnlen(szFound, INET_ADDRSTRLEN - 1));
    return 0;
}

int CPcmApp::GetBrodcasetIp(const char* pLocalIp, char* pBroadcastIp) {
    return PcmBroadcastOf(pLocalIp, pBroadcastIp, INET_ADDRSTRLEN);
}
