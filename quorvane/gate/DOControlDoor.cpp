/*
 * Drives a door board over a serial Modbus link, where every operation becomes one request/reply
 * exchange through _ExecuteCmd under m_hExecuteCmdMutex. Coil writes always resend the whole
 * m_iaAllResgisters image, and OpenDoor wraps two such writes around a one-second wait. Two
 * threads started by Init share this object: one turns queued opening messages into OpenDoor
 * calls, and the other runs MonitorPass, which polls and keeps m_bCommNormal. Both threads stop
 * once m_bStop is set or m_bWorkFlag is cleared. Init must run first, since it creates mp_ComApi;
 * until then every exchange fails.
 */
#include "DOControlDoor.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "AgSubType.h"
#include "ComXml.h"
#include "DoorThreads.h"
#include "GlbComApi.h"
#include "InnerStatus.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"

namespace {

const int EXCHANGE_LIMIT_MS = 500;  // the write's and the read's limit of one exchange
// Length of the coil 0 opening pulse, also used by OpenDoor as the remaining-sleep bound.
const uint64_t PULSE_MS = 1000;     // the opening signal
const uint64_t PAUSE_SLICE_MS = 100;
// Size of the hex dump buffer; longer frames are cut to fit because the buffer size is passed to
// the formatter.
const int LOG_DUMP_SIZE = 1024;

}  // namespace

CDOControlDoor::CDOControlDoor()
    : m_iaAllResgisters(),
      m_iCommFd(-1),
      m_bCommNormal(false),
      m_iExitSemId(0),
      m_iEntrySemId(0),
      m_bWorkFlag(false),
      m_emOpenDoorDir(FREE),
      m_bOffOwed(false),
      m_bStop(false) {
    memset(m_caPortName, 0, sizeof m_caPortName);
}

// Stop joins both threads before any member is destroyed, because the threads keep using this
// object through the raw pointer given at start.
CDOControlDoor::~CDOControlDoor() { Stop(); }

// ---- the exchange -------------------------------------------------------------------------------

int CDOControlDoor::modbus_crc(unsigned char* data, int leng) { return DoModbusCrc(data, leng); }

int CDOControlDoor::_ExecuteCmd(unsigned char* caTxBuf, int iTxLen, unsigned char* caRxBuf, int iRxLen) {
    // Rejects requests too short to hold a CRC and reply lengths that would overflow abRx, before
    // anything is written to the line.
    if (caTxBuf == nullptr || iTxLen < 3 || iRxLen < 4 || iRxLen > DO_MODBUS_REPLY_MAX) {
        g_LogOper.LogError(0, 0, "[%s] [%d] ExecuteCmd: bad request (%d bytes) or reply length %d", __FILE__,
                           __LINE__, iTxLen, iRxLen);
        return DO_MODBUS_NO_REPLY;
    }
    // 1. The CRC closes the request.
    DoModbusPutCrc(caTxBuf, iTxLen);
    // Recomputed only for the log line; the bytes sent already carry the CRC written just above.
    const int iTxCrc = modbus_crc(caTxBuf, iTxLen - 2);
    char szDump[LOG_DUMP_SIZE];
    memset(szDump, 0, sizeof szDump);
    BytesToHexStringForLog(caTxBuf, szDump, iTxLen, sizeof szDump);
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ExecuteCmd Send Data length=%d, CRC = [%04X]. Data [%s].", __FILE__,
                       __LINE__, iTxLen, iTxCrc, szDump);

    CProtocolApi* pLink = mp_ComApi.get();
    if (pLink == nullptr) {
        g_LogOper.LogError(0, 0, "[%s] [%d] ExecuteCmd Send Data return [%d].", __FILE__, __LINE__, -1);
        return DO_MODBUS_NO_REPLY;
    }
    // 2. Stale bytes go, the request goes out.
    pLink->ClearPort(ClearAllBuf);
    const int iSent = pLink->WritePort(caTxBuf, iTxLen, EXCHANGE_LIMIT_MS);
    if (iSent != iTxLen) {
        g_LogOper.LogError(0, 0, "[%s] [%d] ExecuteCmd Send Data return [%d].", __FILE__, __LINE__, iSent);
        return DO_MODBUS_NO_REPLY;
    }

    // 3. The reply: exactly iRxLen bytes, or what came within the limit.
    unsigned char abRx[DO_MODBUS_REPLY_MAX];
    memset(abRx, 0, sizeof abRx);
    int iGot = pLink->ReadPort(abRx, iRxLen, EXCHANGE_LIMIT_MS);
    // A negative read result counts as nothing received, and the min caps the count at the length
    // asked for, so the comparison below sees 0..iRxLen.
    if (iGot < 0) iGot = 0;
    iGot = std::min(iGot, iRxLen);
    const int iRxCrc = modbus_crc(abRx, iRxLen - 2);
    if (iGot >= 1) {
        memset(szDump, 0, sizeof szDump);
        BytesToHexStringForLog(abRx, szDump, iGot, sizeof szDump);
        g_LogOper.LogDebug(0, 0, "[%s] [%d] ExecuteCmd Receive Data length=%d, CRC = [%04X]. Data [%s].",
                           __FILE__, __LINE__, iGot, iRxCrc, szDump);
    }
    if (iGot < iRxLen) {
        g_LogOper.LogError(0, 0, "[%s] [%d] ExecuteCmd Receive Data return [%d].", __FILE__, __LINE__, iGot);
        return DO_MODBUS_NO_REPLY;
    }

    // 4. Function code, then CRC.
    const int iRet = DoModbusCheckReply(caTxBuf[1], abRx, iGot, iRxLen);
    // The reply is copied out even when the check failed, so a caller can inspect a rejected
    // frame.
    if (caRxBuf != nullptr) memcpy(caRxBuf, abRx, static_cast<size_t>(iRxLen));
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ExecuteCmd return iRet = [%d].", __FILE__, __LINE__, iRet);
    return iRet;
}

int CDOControlDoor::ExecuteCmd(unsigned char* caTxBuf, int iTxLen, unsigned char* caRxBuf, int iRxLen) {
    // The mutex is recursive because SetRegister and ResendOwedOff already hold it when they reach
    // this point.
    std::lock_guard<std::recursive_mutex> lock(m_hExecuteCmdMutex);
    return _ExecuteCmd(caTxBuf, iTxLen, caRxBuf, iRxLen);
}

int CDOControlDoor::_InitDevice() {
    unsigned char abTx[DO_MODBUS_REQUEST_MAX];
    const int iLen = DoModbusInitRequest(abTx, sizeof abTx);
    return ExecuteCmd(abTx, iLen, nullptr, DO_MODBUS_INIT_REPLY_LEN);
}

int CDOControlDoor::_CheckDInput() {
    unsigned char abTx[DO_MODBUS_REQUEST_MAX];
    const int iLen = DoModbusInputReadRequest(abTx, sizeof abTx);
    return ExecuteCmd(abTx, iLen, nullptr, DO_MODBUS_INPUT_REPLY_LEN);
}

int CDOControlDoor::_SetRegisters(int* pRegValues, int /*iRegLength*/) {
    unsigned char abTx[DO_MODBUS_REQUEST_MAX];
    const int iLen = DoModbusCoilWriteRequest(pRegValues, abTx, sizeof abTx);
    // A zero length means the request could not be built; -1 is returned without touching the
    // line.
    if (iLen == 0) return DO_MODBUS_NO_REPLY;
    return ExecuteCmd(abTx, iLen, nullptr, DO_MODBUS_COIL_REPLY_LEN);
}

int CDOControlDoor::_SendPolling() {
    bool bUp;
    {
        // The flag is copied and the lock released before the exchange, so a slow reply never
        // holds m_hCommNormalMutex.
        std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
        bUp = m_bCommNormal;
    }
    return bUp ? _CheckDInput() : _InitDevice();
}

// ---- the coils ----------------------------------------------------------------------------------

bool CDOControlDoor::SetRegister(int iRegID, unsigned int iValue) {
    if (iRegID < 0 || iRegID >= DO_MODBUS_COILS) return false;
    // The image is changed and sent as one step: a write of another thread cannot slip in between and
    // send a coil value that this write has already replaced.
    std::lock_guard<std::recursive_mutex> lock(m_hExecuteCmdMutex);
    m_iaAllResgisters[iRegID] = static_cast<int>(iValue);
    const bool bDone = _SetRegisters(m_iaAllResgisters, DO_MODBUS_COILS) == DO_MODBUS_OK;
    // Any successful write with coil 0 off settles the owed "off", including an indicator write
    // that merely carries the off coil along.
    if (bDone && m_iaAllResgisters[0] == 0) m_bOffOwed = false;
    return bDone;
}

void CDOControlDoor::SwitchOpeningSignalOff() {
    if (SetRegister(0, 0)) return;
    g_LogOper.LogError(0, 0, "[%s] [%d] OpenDoor: 开门信号关闭失败，立即重发", __FILE__, __LINE__);
    if (SetRegister(0, 0)) return;
    // After two failures the owed flag hands the retry to MonitorPass, which calls ResendOwedOff
    // on every pass.
    m_bOffOwed = true;
    g_LogOper.LogError(0, 0, "[%s] [%d] OpenDoor: 开门信号关闭再次失败，轮询时重发", __FILE__, __LINE__);
}

void CDOControlDoor::ResendOwedOff() {
    // The first check skips the lock in the common case. The second one, under the lock, sees a
    // concurrent opening that has set coil 0 back on, and then nothing is sent.
    if (!m_bOffOwed) return;
    std::lock_guard<std::recursive_mutex> lock(m_hExecuteCmdMutex);
    if (!m_bOffOwed || m_iaAllResgisters[0] != 0) return;  // an opening has taken the coil over
    if (SetRegister(0, 0))
        g_LogOper.LogInfo(0, 0, "[%s] [%d] 开门信号关闭重发成功", __FILE__, __LINE__);
    else
        g_LogOper.LogError(0, 0, "[%s] [%d] 开门信号关闭重发失败", __FILE__, __LINE__);
}

bool CDOControlDoor::OpenDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) {
    // A faulty gate refuses before any write, so the direction is left as it was.
    if (g_cStatusData.GetStValue(GATE_STATE) == GATE_STATE_FAULT) return false;
    if (emOpenDoorFlag == EXIT) {
        SetRegister(0, 1);
        SetOpenDoorDirection(EXIT);
        g_LogOper.LogInfo(0, 0, "OpenDoor  出站＋1");
    } else if (emOpenDoorFlag == ENTRY) {
        SetRegister(0, 1);
        SetOpenDoorDirection(ENTRY);
        g_LogOper.LogInfo(0, 0, "OpenDoor  进站＋1");
    }
    // The pulse runs its full length on the platform clock; a stop does not cut it short, so the
    // signal is always switched off.
    const uint64_t uiStart = platform::MonotonicMs();
    // The loop measures elapsed time on the monotonic clock and sleeps only what remains. For
    // example, a sleep that returns after 600 ms is followed by one of 400 ms.
    for (uint64_t uiPassed = 0; uiPassed < PULSE_MS; uiPassed = platform::MonotonicMs() - uiStart)
        platform::SleepMs(PULSE_MS - uiPassed);
    // Coil 0 is switched off for FREE too, so such a call writes the image once with coil 0 off
    // and takes a full second.
    SwitchOpeningSignalOff();
    return true;
}

bool CDOControlDoor::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) {
    unsigned int uiPhysicalType = 0;
    // uiPhysicalType starts at 0, so a missing parameter matches neither standard type and both
    // one-sided lights then switch coil 1 off.
    g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiPhysicalType);
    unsigned int uiCoil;
    switch (emLight) {
        case ENTRY_INDIRCATOR_GREEN:
        case EXIT_INDIRCATOR_GREEN:
        case BIDIRECTIONAL_INDIRCATOR_GREEN:
            uiCoil = 1;
            break;
        case ENTRY_GREEN_EXIT_RED:
            // Example: ENTRY_GREEN_EXIT_RED on a gate of type AG_SUB_STANDARD_ENTRY gives coil 1
            // on; on any other type coil 1 goes off.
            uiCoil = uiPhysicalType == AG_SUB_STANDARD_ENTRY ? 1 : 0;
            break;
        case ENTRY_RED_EXIT_GREEN:
            uiCoil = uiPhysicalType == AG_SUB_STANDARD_EXIT ? 1 : 0;
            break;
        default:  // the red lights and any other value
            uiCoil = 0;
            break;
    }
    SetRegister(1, uiCoil);
    return true;
}

bool CDOControlDoor::InitParams() {
    const bool bDone = _InitDevice() == DO_MODBUS_OK;
    if (bDone)
        g_LogOper.LogInfo(0, 0, "初始化门单元参数成功！ [%s] [%d]", __FILE__, __LINE__);
    else
        g_LogOper.LogInfo(0, 0, "初始化门单元参数失败！ [%s] [%d]", __FILE__, __LINE__);
    {
        std::lock_guard<std::recursive_mutex> lock(m_hExecuteCmdMutex);
        // Clearing and sending under one lock means no other write can resend an old coil between
        // the two steps; the single write switches every coil off, the indicator included.
        memset(m_iaAllResgisters, 0, sizeof m_iaAllResgisters);
        SetRegister(0, 0);
    }
    return bDone;
}

bool CDOControlDoor::InitDoorUnit() { return InitParams(); }

// ---- state --------------------------------------------------------------------------------------

bool CDOControlDoor::GetCommStatus() {
    std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
    return m_bCommNormal;
}

EM_OPENDOOR_DIRECTION CDOControlDoor::GetOpenDoorDirection() { return m_emOpenDoorDir; }

void CDOControlDoor::SetOpenDoorDirection(EM_OPENDOOR_DIRECTION emOpenDoorDir) { m_emOpenDoorDir = emOpenDoorDir; }

bool CDOControlDoor::SendPolling() {
    if (_SendPolling() != DO_MODBUS_OK) {
        {
            std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
            if (m_bCommNormal) {
                m_BizInnerComm.RequestModeProcess();
                g_LogOper.LogInfo(0, 0, "SendPolling Faild！ [%s] [%d], Send MSG_MODE_PROCESS.", __FILE__,
                                  __LINE__);
                m_bCommNormal = false;
                // The exchange mutex is taken while m_hCommNormalMutex is still held, so the
                // counters are logged from the same link the failed poll used.
                std::lock_guard<std::recursive_mutex> linkLock(m_hExecuteCmdMutex);
                if (mp_ComApi) mp_ComApi->LogCounters("door board link down");
            }
        }
        g_LogOper.LogInfo(0, 0, "SendPolling Faild！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
    // Only the transition to up sets GATE_STATE normal and posts a notice; further successful
    // polls change nothing.
    if (!m_bCommNormal) {
        g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_NORMAL);
        m_BizInnerComm.RequestModeProcess();
        g_LogOper.LogInfo(0, 0, "SendPolling Comm OK. ！ [%s] [%d], Send MSG_MODE_PROCESS.", __FILE__, __LINE__);
        m_bCommNormal = true;
    }
    return true;
}

// ---- start-up -----------------------------------------------------------------------------------

bool CDOControlDoor::InitInnerComm() {
    const int iKey = m_BizInnerComm.GetKey(INNER_COMM_MARKER_BIZ);
    if (iKey <= 0) {
        g_LogOper.LogDebug(0, 0, "m_InnerComm获取MsgKey失败 [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    if (m_BizInnerComm.Init(iKey, SLE_INNER_MODULE_ID_GLBPCM_UNIT) != 0) {
        g_LogOper.LogDebug(0, 0, "m_InnerComm初始化失败 [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    const int iDoorKey = m_OpenDoorInnerComm.GetKey(INNER_COMM_MARKER_GLBPCM);
    if (iDoorKey <= 0 || m_OpenDoorInnerComm.Init(iDoorKey, SLE_INNER_MODULE_ID_GLBPCM_UNIT) != 0) {
        g_LogOper.LogDebug(0, 0, "m_OpenDoorInnerComm 初始化失败 [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CDOControlDoor::Init() {
    m_LogOper.InitLogInstance(platform::DataPath("/data/Afc/Config/SLELog.ini").c_str(), "Glb");
    m_LogOper.LogDebug(0, 0, "[%s] [%d] Glb初始化......", __FILE__, __LINE__);
    m_bWorkFlag = true;

    char szPath[128];
    memset(szPath, 0, sizeof szPath);
    g_Com.GetCommPath("Door", szPath);
    szPath[sizeof szPath - 1] = '\0';
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 打开串口路径为%s", __FILE__, __LINE__, szPath);

    {
        // This board has no network variant: the link is serial whatever the path says.
        std::lock_guard<std::recursive_mutex> lock(m_hExecuteCmdMutex);
        // Any earlier link is closed and replaced under the exchange mutex, so a running exchange
        // never sees mp_ComApi change under it.
        if (mp_ComApi) mp_ComApi->ClosePort();
        mp_ComApi.reset(new CGlbComApi());
        m_iCommFd = mp_ComApi->OpenPort(szPath, true);
        if (m_iCommFd == -1) g_LogOper.LogInfo(0, 0, "打开串口失败！ [%s] [%d]", __FILE__, __LINE__);
        if (mp_ComApi->SetPort(9600, 8, 'N', 1) != 0)
            g_LogOper.LogInfo(0, 0, "设置串口失败！ [%s] [%d]", __FILE__, __LINE__);
    }

    InitInnerComm();
    {
        // The link is marked down so that the first polling pass sends the initialisation, and
        // only its echo brings the link up.
        std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
        m_bCommNormal = false;
    }
    // The threads start after this call, so the board first receives the initialisation and then
    // the all-off image.
    InitParams();

    // Started once; a second Init leaves the running threads alone.
    if (!m_thOpenDoor.joinable()) {
        try {
            m_thOpenDoor = std::thread(ProcessOpenDoorThread, this);
        } catch (const std::system_error&) {
            g_LogOper.LogInfo(0, 0, "创建开门信号处理线程失败！ [%s] [%d]", __FILE__, __LINE__);
        }
    }
    if (!m_thMonitor.joinable()) {
        try {
            m_thMonitor = std::thread(MonitorPcmStatusThread, this);
        } catch (const std::system_error&) {
            g_LogOper.LogInfo(0, 0, "创建轮询线程失败！ [%s] [%d]", __FILE__, __LINE__);
        }
    }
    return true;
}

// ---- the threads --------------------------------------------------------------------------------

void CDOControlDoor::Stop() {
    // The open-door thread may be waiting on its queue: StopDoorThreads wakes it.
    StopDoorThreads(m_bStop, m_OpenDoorInnerComm, m_thOpenDoor, m_thMonitor);
}

bool CDOControlDoor::Pause(uint64_t uiMs) {
    const uint64_t uiStart = platform::MonotonicMs();
    // Sleeps in slices of at most 100 ms so a stop is noticed quickly. For example, 250 ms gives
    // sleeps of about 100, 100 and 50.
    for (uint64_t uiPassed = 0; uiPassed < uiMs && !m_bStop; uiPassed = platform::MonotonicMs() - uiStart)
        platform::SleepMs(std::min(PAUSE_SLICE_MS, uiMs - uiPassed));
    return !m_bStop;
}

void* CDOControlDoor::ProcessOpenDoorThread(void* arg) {
    CDOControlDoor* pDoor = static_cast<CDOControlDoor*>(arg);
    // The loop is given a run condition, a stoppable pause and OpenDoor, so each queued opening
    // blocks this thread for its whole pulse.
    RunOpenDoorLoop(
        pDoor->m_OpenDoorInnerComm, [pDoor] { return pDoor->m_bWorkFlag && !pDoor->m_bStop; },
        [pDoor](uint64_t uiMs) { pDoor->Pause(uiMs); }, [pDoor](EM_OPENDOOR_DIRECTION emDir) { pDoor->OpenDoor(emDir); });
    return nullptr;
}

void* CDOControlDoor::MonitorPcmStatusThread(void* arg) {
    CDOControlDoor* pDoor = static_cast<CDOControlDoor*>(arg);
    while (pDoor->m_bWorkFlag && !pDoor->m_bStop) pDoor->MonitorPass();
    return nullptr;
}

void CDOControlDoor::MonitorPass() {
    // With the link up, a pass waits 1 s first and 2 s after the poll, a 3 s period. With the link
    // down the first wait is skipped, so after each poll's read limit only 2 s pass before the
    // next.
    if (GetCommStatus() && !Pause(1000)) return;
    // A reader download needs the board's line left alone: no poll in this pass.
    if (g_cInnerStatus.GetInnerValue(TPU_DOWNLOADING) == 1) {
        Pause(1000);
        return;
    }
    // Maintenance mode adds one more second before the poll, so link-up polls come every 4 s.
    if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY && !Pause(1000)) return;
    // The owed "off" goes out before the poll.
    ResendOwedOff();
    SendPolling();
    Pause(2000);
}
