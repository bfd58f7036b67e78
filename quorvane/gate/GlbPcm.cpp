/*
 * Drives a door unit over a serial or UDP link. Each command is built as a CGlbSource payload and
 * framed by GlbPackage. _ExcuteCmd then drops stale input, writes the frame and gathers the reply
 * in a CGlbReplyAccumulator until the reply is complete and its checksum holds. m_hExecuteCmdMutex
 * serialises each exchange and each link switch, so the open-door thread, the monitor thread and
 * outside callers never interleave frames. Init opens the link and polls. If the unit answers,
 * Init resets alarms, modes and parameters, then starts the threads. The monitor polls for a
 * change flag, reads registers 0 to 12 when the flag is set, and ParseRegState turns changed
 * values into status updates and coalesced messages.
 */
#include "GlbPcm.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "ComXml.h"
#include "DoorThreads.h"
#include "InnerStatus.h"
#include "IpcAgUiSendProc.h"
#include "IpcMsg.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "SleOperBiz.h"
#include "StatusData.h"

namespace {

// The real time a readiness wait sleeps before it looks at the clock again.
const int READY_SLICE_MS = 10;
// The longest single readiness wait in the reply loop. Each wait also ends early once Stopping
// turns true.
const uint64_t READY_WAIT_MS = 1000;
// The time limit handed to each ReadPort call in the reply loop. A serial read sized from FIONREAD
// usually finds its bytes already queued.
const int READ_STEP_MS = 50;

// The parameter block the unit takes at start-up.
const unsigned char PARAMETER_BLOCK[GLB_PARAMETER_BLOCK_SIZE] = {
    0x00, 0x0A, 0x0A, 0x14, 0x64, 0xB4, 0x46, 0x00, 0x14, 0x00, 0xFF, 0x01, 0x01,
    0x0F, 0x14, 0x02, 0x58, 0x02, 0x01, 0x00, 0x05, 0x05, 0x02, 0x02, 0x01, 0x04,
    0x01, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10};

// Values of a direction-mode register.
const DWORD DIR_LOCKED = 1;
const DWORD DIR_FREE = 2;
const DWORD DIR_CONTROLLED = 3;
const DWORD DIR_OPEN_ONE = 0x13;  // controlled, one passage authorised

// A source reading the registers listed (none: the unit's own list).
CGlbSource ReadSource(std::initializer_list<int> regs) {
    // With no registers listed, the request carries only its command code.
    CGlbSource src(GLBCMD_REQUEST_REGISTER);
    for (int r : regs) src.AddRegister(r);
    return src;
}

CGlbSource TestSource(DWORD uiValue) {
    CGlbSource src(GLBCMD_TEST_SETTING);
    // The test value always goes out as two bytes.
    src.AddValue(uiValue, 2);
    return src;
}

// The source writing the two direction-mode registers.
CGlbSource DirModeSource(DWORD uiEntry, DWORD uiExit) {
    // The value array is indexed by register number and covers every register. Only the entries
    // for the two listed registers are filled in.
    const int aiRegs[] = {REGISTER_DIRAM, REGISTER_DIRBM};
    DWORD auiValues[GLB_REGISTER_LAST + 1] = {0};
    auiValues[REGISTER_DIRAM] = uiEntry;
    auiValues[REGISTER_DIRBM] = uiExit;
    CGlbSource src(GLBCMD_SET_REGISTERS);
    GlbBuildRegisterWrite(aiRegs, 2, auiValues, &src);
    return src;
}

CGlbSource OneRegisterSource(int iReg, DWORD uiValue) {
    DWORD auiValues[GLB_REGISTER_LAST + 1] = {0};
    // A register outside the array leaves every value zero but is still passed on to
    // GlbBuildRegisterWrite. The bound check only keeps the index inside the array.
    if (iReg >= 0 && iReg <= GLB_REGISTER_LAST) auiValues[iReg] = uiValue;
    CGlbSource src(GLBCMD_SET_REGISTERS);
    GlbBuildRegisterWrite(&iReg, 1, auiValues, &src);
    return src;
}

}  // namespace

CGlbPcm::CGlbPcm()
    : m_stRegStatus(),
      mAuxoRegister(),
      m_iCommFd(-1),
      m_iExitSemId(0),
      m_iEntrySemId(0),
      m_bWorkFlag(false),
      m_bCommNormal(false),
      m_bEntryDirAlarm(false),
      m_bAlseInUse(false),
      m_stRegDir_A(),
      m_stRegDir_B(),
      m_emLastCurrRunMode(EVENT_ID_NORMAL_MODE),
      m_IsNetComm(false),
      m_iSeqNumber(1),
      m_emOpenDoorDir(FREE),
      m_stGlbRegGen(),
      m_stGlbRegAist(),
      m_stRegisterAlarm(),
      m_stLastRegisterAlarm(),
      m_stRegisterSetting1(),
      m_bStop(false) {
    // The direction images start out controlled, and every other image starts zeroed.
    m_stRegDir_A.DIRM_GM = DIR_CONTROLLED;
    m_stRegDir_B.DIRM_GM = DIR_CONTROLLED;
    // Zeroed so that the strncpy in OpenLink always leaves a terminated name.
    memset(m_caPortName, 0, sizeof m_caPortName);
}

// Stop joins both threads before the members they use are destroyed.
CGlbPcm::~CGlbPcm() { Stop(); }

// ---- framing ------------------------------------------------------------------------------------

void CGlbPcm::Package(const unsigned char* pszSrcCmd, int iCmdLength, unsigned char* pszPackage,
                      int iPackageSize, int* piPackageLength) {
    const int iLen = GlbPackage(pszSrcCmd, iCmdLength, pszPackage, iPackageSize);
    // GlbPackage returns 0 when the payload does not fit. That 0 is passed on through
    // piPackageLength, and SendSource treats it as GLBPCM_DATA_NULL.
    if (iLen == 0)
        g_LogOper.LogError(0, 0, "[%s] [%d] Package: %d source bytes do not fit %d", __FILE__, __LINE__,
                           iCmdLength, iPackageSize);
    if (piPackageLength != nullptr) *piPackageLength = iLen;
}

void CGlbPcm::GetCheckSum(const unsigned char* pszData, int iLen, unsigned char* pucChecksumHigh,
                          unsigned char* pucChecksumLow) {
    GlbGetCheckSum(pszData, iLen, pucChecksumHigh, pucChecksumLow);
}

bool CGlbPcm::CheckSum(const unsigned char* pszData, int iLen) {
    // A null or empty buffer fails without reaching GlbCheckSum.
    if (pszData == nullptr || iLen <= 0) {
        g_LogOper.LogError(0, 0, "CheckSum 输入参数错误！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    if (!GlbCheckSum(pszData, iLen)) {
        g_LogOper.LogError(0, 0, "校验数据失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CGlbPcm::CheckIntegrity(const unsigned char* szData, int iLen) {
    return GlbCheckIntegrity(szData, iLen);
}

// ---- the exchange -------------------------------------------------------------------------------

int CGlbPcm::WaitReadable(uint64_t uiWaitMs) {
    // Only called from the reply loop, which already holds the exchange mutex, so the descriptor
    // cannot change during the wait.
    const int iFd = m_iCommFd;
    if (iFd < 0) {
        errno = EBADF;
        return -1;
    }
    const uint64_t uiStart = platform::MonotonicMs();
    const platform::ClockWait clockWait(uiStart + uiWaitMs);  // a test driving the clock sees it wait
    for (;;) {
        // Stopping is checked on every slice, so a stop ends the wait within about one slice of
        // real time.
        if (Stopping()) return 0;
        const uint64_t uiPassed = platform::MonotonicMs() - uiStart;
        if (uiPassed >= uiWaitMs) return 0;
        // Each poll sleeps at most 10 ms, or less near the end. Example: waiting 1000 ms with 995
        // ms gone, the last poll gets 5 ms.
        const int iSlice = static_cast<int>(std::min<uint64_t>(READY_SLICE_MS, uiWaitMs - uiPassed));
        struct pollfd stPoll = {iFd, POLLIN, 0};
        const int n = poll(&stPoll, 1, iSlice);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // A quiet slice loops back to look at the clock and at Stopping again.
        if (n == 0) continue;
        if (stPoll.revents & POLLIN) return 1;
        return -1;  // error, hang-up or a descriptor that is not open
    }
}

EM_PCM_RETURN_CODE CGlbPcm::_ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf,
                                       int* iRxLen) {
    // Checked before any lock or link is touched. Nothing is sent.
    if (pszTxBuf == nullptr || iTxLen <= 0 || pszRxBuf == nullptr || iRxLen == nullptr) {
        g_LogOper.LogError(0, 0, "[%s] [%d] _ExcuteCmd: no frame or no reply buffer", __FILE__, __LINE__);
        return GLBPCM_DATA_NULL;
    }
    // A length of 0 or less means the full GLB_REPLY_MAX. A larger length is capped, so 4096 also
    // gives GLB_REPLY_MAX.
    const int iRoom = *iRxLen > 0 ? std::min(*iRxLen, GLB_REPLY_MAX) : GLB_REPLY_MAX;
    CProtocolApi* pLink = mp_ComApi.get();
    if (pLink == nullptr) {
        g_LogOper.LogError(0, 0, "没有发送任何数据！ [%s] [%d]", __FILE__, __LINE__);
        return GLBPCM_COMM_INVALID;
    }
    // Read once, so one exchange keeps one set of time spans even if the link type changes later.
    const bool bNet = m_IsNetComm;
    // The process ends: no command goes out any more, so that no reply wait holds the stop.
    if (Stopping()) return GLBPCM_COMM_INVALID;

    // 1. Whatever came unasked is stale.
    const int iSkip = pLink->ClearPort(ClearAllBuf);
    // On a net link a positive result is logged as packets skipped. A serial clear returns 1 and
    // is not logged.
    if (bNet && iSkip > 0)
        g_LogOper.LogWarn(0, 0, "Clear Sock Buffer iSkipPacketNum =[%d]！ [%s] [%d]", iSkip, __FILE__,
                          __LINE__);

    // 2. The frame goes out.
    int64_t iStart = platform::MonotonicSeconds();
    // The spans are counted in whole seconds. A span of 0 lets a net write go on only while the
    // second it started in lasts, and a serial write gets 3 to 4 seconds.
    const int64_t iWriteSpan = bNet ? 0 : 3;
    int iSent = 0;
    while (iSent < iTxLen && platform::MonotonicSeconds() <= iStart + iWriteSpan) {
        const int iRest = iTxLen - iSent;
        // 100 satisfies WritePort's need for a time above 0. A serial write does not use it as a
        // limit.
        const int n = pLink->WritePort(pszTxBuf + iSent, iRest, 100);
        // A refused write, for example with no port open, gives -1 here and ends the exchange as
        // an invalid link.
        if (n < 1) {
            g_LogOper.LogError(0, 0, "没有发送任何数据！ [%s] [%d]", __FILE__, __LINE__);
            return GLBPCM_COMM_INVALID;
        }
        if (n >= iRest) {
            iSent = iTxLen;  // a UDP link counts its header too
            break;
        }
        iSent += n;
        // After a partial write the rest is tried again 5 ms later, within the same span.
        platform::SleepMs(5);
        g_LogOper.LogWarn(0, 0, "发送数据但不完整！ [%s] [%d]", __FILE__, __LINE__);
    }
    // Reached only when the span ran out with part of the frame unsent.
    if (iSent < iTxLen) {
        g_LogOper.LogError(0, 0, "发送数据不成功！ [%s] [%d]", __FILE__, __LINE__);
        return GLBPCM_SEND_FAILD;
    }

    // 3. The reply comes in.
    iStart = platform::MonotonicSeconds();
    // Same whole-second counting: the loop runs while the clock reads at most start plus the span.
    // A serial reply starting at 10.9 s, read as 10, may be awaited until 14.0 s.
    const int64_t iReadSpan = bNet ? 1 : 3;
    CGlbReplyAccumulator acc;
    unsigned char abChunk[GLB_REPLY_MAX];
    while (!Stopping() && platform::MonotonicSeconds() <= iStart + iReadSpan) {
        const int iReady = WaitReadable(READY_WAIT_MS);
        if (iReady < 0) {
            g_LogOper.LogError(0, 0, "Select Commic Invalid！ [%s] [%d]", __FILE__, __LINE__);
            return GLBPCM_COMM_INVALID;
        }
        // A quiet second is not a failure: the loop waits again until the span is over.
        if (iReady == 0) {
            g_LogOper.LogWarn(0, 0, "Select Wait Timeout！ [%s] [%d] errno[%d]", __FILE__, __LINE__, errno);
            continue;
        }
        // A serial read takes what has come so far (and returns at once), so that a complete reply is
        // taken without waiting out the read's time limit; a UDP read takes one datagram.
        int iWant = static_cast<int>(sizeof abChunk);
        if (!bNet) {
            int iQueued = 0;
            // With 7 bytes queued the read asks for 7. If the ioctl fails or reports nothing, it
            // asks for 1 byte so the read still returns quickly.
            iWant = ioctl(m_iCommFd, FIONREAD, &iQueued) == 0 && iQueued > 0 ? std::min(iQueued, iWant) : 1;
        }
        const int n = pLink->ReadPort(abChunk, iWant, READ_STEP_MS);
        if (n <= 0) continue;
        // Capped at the size asked for, so a link reporting more than it read cannot push extra
        // bytes into the accumulator.
        const int iState = acc.Append(abChunk, std::min(n, iWant));
        if (iState == CGlbReplyAccumulator::OVERFLOW) {
            g_LogOper.LogError(0, 0, "[%s] [%d] 接收的数据超长！ %d + %d bytes, at most %d", __FILE__,
                               __LINE__, acc.Length(), n, GLB_REPLY_MAX);
            return GLBPCM_DATA_LEN;
        }
        // A partial reply loops back for more bytes within the span.
        if (iState != CGlbReplyAccumulator::COMPLETE) continue;
        // The checksum is only checked on replies longer than 2 bytes. A 2-byte reply, the size
        // SendPolling expects, is accepted as it is.
        if (acc.Length() > 2 && !CheckSum(acc.Data(), acc.Length())) {
            g_LogOper.LogError(0, 0, "接收的数据存在错误! [%s] [%d]", __FILE__, __LINE__);
            return GLBPCM_DATA_ERROR;
        }
        // The checksum is checked before the caller's room. A reply that is whole and valid but
        // too large still fails and copies nothing.
        if (acc.Length() > iRoom) {
            g_LogOper.LogError(0, 0, "[%s] [%d] 接收的数据超长！ %d bytes, room for %d", __FILE__, __LINE__,
                               acc.Length(), iRoom);
            return GLBPCM_DATA_LEN;
        }
        memcpy(pszRxBuf, acc.Data(), static_cast<size_t>(acc.Length()));
        *iRxLen = acc.Length();
        return GLBPCM_RET_OK;
    }
    // The span ran out, or a stop began, before a complete reply arrived.
    return GLBPCM_READ_TIMEOUT;
}

void CGlbPcm::LogExchangeFailure(EM_PCM_RETURN_CODE emRet) {
    g_LogOper.LogError(0, 0, "_ExcuteCmd Failed！ [%s] [%d] - emRet = [%d]", __FILE__, __LINE__, emRet);
}

// fnDone runs only after a good reply and still inside the exchange mutex, so no other exchange
// can come between the reply and what fnDone records. The failure is logged after the lock is
// released.
EM_PCM_RETURN_CODE CGlbPcm::ExchangeLocked(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf,
                                           int* piRxLen, const std::function<void()>& fnDone) {
    EM_PCM_RETURN_CODE emRet;
    {
        std::lock_guard<std::mutex> lock(m_hExecuteCmdMutex);
        emRet = _ExcuteCmd(pszTxBuf, iTxLen, pszRxBuf, piRxLen);
        if (emRet == GLBPCM_RET_OK && fnDone) fnDone();
    }
    if (emRet != GLBPCM_RET_OK) LogExchangeFailure(emRet);
    return emRet;
}

EM_PCM_RETURN_CODE CGlbPcm::ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf,
                                      int* iRxLen) {
    return ExchangeLocked(pszTxBuf, iTxLen, pszRxBuf, iRxLen, nullptr);
}

EM_PCM_RETURN_CODE CGlbPcm::SendSource(const CGlbSource& stSource, unsigned char* pszRxBuf, int* piRxLen,
                                       const std::function<void()>& fnDone) {
    unsigned char abFrame[GLB_FRAME_MAX];
    int iLen = 0;
    // A source that is not Ok leaves iLen at 0, so nothing is sent and GLBPCM_DATA_NULL is
    // returned.
    if (stSource.Ok()) Package(stSource.Data(), stSource.Length(), abFrame, sizeof abFrame, &iLen);
    if (iLen <= 0) return GLBPCM_DATA_NULL;
    return ExchangeLocked(abFrame, iLen, pszRxBuf, piRxLen, fnDone);
}

EM_PCM_RETURN_CODE CGlbPcm::SendSource(const CGlbSource& stSource, const std::function<void()>& fnDone) {
    unsigned char abReply[GLB_REPLY_MAX];
    int iLen = sizeof abReply;
    // For callers that need only the outcome: the reply goes into a local buffer and is dropped.
    return SendSource(stSource, abReply, &iLen, fnDone);
}

// ---- start-up and the link ----------------------------------------------------------------------

void CGlbPcm::OpenLink(const char* pszPath) {
    if (mp_ComApi) mp_ComApi->ClosePort();  // its counters go to the log
    mp_ComApi.reset();
    // The caller must hold the exchange mutex, as Init and SwitchComApi do. The net flag, the
    // descriptor and the link are replaced together, so no exchange can see a mix of two links.
    ST_DOOR_LINK stLink = OpenDoorLink(pszPath, true);
    m_IsNetComm = stLink.bNetComm;
    memset(m_caPortName, 0, sizeof m_caPortName);
    // Copies at most size - 1 bytes into the zeroed buffer, so a long path is cut short but the
    // name stays terminated.
    if (pszPath != nullptr) strncpy(m_caPortName, pszPath, sizeof m_caPortName - 1);
    m_iCommFd = stLink.iCommFd;
    mp_ComApi = std::move(stLink.pLink);
}

bool CGlbPcm::Init() {
    m_LogOper.InitLogInstance(platform::DataPath("/data/Afc/Config/SLELog.ini").c_str(), "Glb");
    m_LogOper.LogInfo(0, 0, "[%s] [%d] Glb初始化......", __FILE__, __LINE__);
    m_bWorkFlag = true;

    char szPath[128];
    memset(szPath, 0, sizeof szPath);
    g_Com.GetCommPath("Door", szPath);  // a missing path stays empty: UDP to the loopback address
    // Terminated again in case GetCommPath filled all 128 bytes.
    szPath[sizeof szPath - 1] = '\0';
    g_LogOper.LogInfo(0, 0, "[%s] [%d] 打开串口路径为%s", __FILE__, __LINE__, szPath);
    {
        std::lock_guard<std::mutex> lock(m_hExecuteCmdMutex);
        OpenLink(szPath);
    }

    InitInnerComm();

    {
        std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
        // Marked normal before the first poll, so a failed poll counts as a drop: SendPolling then
        // requests mode processing once and sets the state down.
        m_bCommNormal = true;
    }
    unsigned char abPoll[2] = {0, 0};
    SendPolling(abPoll);  // a failed poll turns the link state down

    // The set-up only runs if the poll got an answer. Alarms are cleared, the door setting is
    // sent, emergency and maintenance are cancelled and the parameters loaded, then after another
    // poll both directions are locked out of service.
    if (GetCommStatus()) {
        ClearAlarms();
        SetDoorWorkMode(GLBPCM_TYPE_KEEP_CLOSE);
        SetPcmWorkMode(GLBPCM_MODE_EMERGENCY_CANCEL);
        SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE_CANCEL);
        InitParams();
        SendPolling(abPoll);
        SetPcmWorkMode(GLBPCM_MODE_OUT_OF_SERVICE);
    }

    // Started once; a second Init leaves the running threads alone.
    if (!m_thOpenDoor.joinable() && !m_thMonitor.joinable()) {
        try {
            m_thOpenDoor = std::thread(ProcessOpenDoorThread, this);
            m_thMonitor = std::thread(MonitorPcmStatusThread, this);
        } catch (const std::system_error&) {
            g_LogOper.LogError(0, 0, "创建开门信号处理线程失败！ [%s] [%d]", __FILE__, __LINE__);
        }
    }
    return true;
}

bool CGlbPcm::InitInnerComm() {
    const int iKey = m_BizInnerComm.GetKey(INNER_COMM_MARKER_BIZ);
    // Each key has to be above 0. The first failure ends the set-up and returns false, and the
    // door queue is not started.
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

void CGlbPcm::SwitchComApi(char* caNewComPortAddress) {
    // A null address is logged and opened as an empty path.
    const char* pszAddress = caNewComPortAddress != nullptr ? caNewComPortAddress : "";
    g_LogOper.LogInfo(0, 0, "[%s][%s][%d] SwitchComApi (%s) start.", __FILE__, __FUNCTION__, __LINE__,
                      pszAddress);
    // The lock makes the switch wait for any exchange in progress, so a frame is never split
    // across two links.
    std::lock_guard<std::mutex> lock(m_hExecuteCmdMutex);
    g_LogOper.LogInfo(0, 0, "[%s][%s][%d] 打开串口路径为%s", __FILE__, __FUNCTION__, __LINE__, pszAddress);
    OpenLink(pszAddress);
}

// ---- polling ------------------------------------------------------------------------------------

bool CGlbPcm::SendPolling(unsigned char* pszRxBuf) {
    // A net link gets up to three tries and a serial link gets one.
    const int iTries = m_IsNetComm ? 3 : 1;
    unsigned char abPoll[1] = {GLB_POLL};
    unsigned char abReply[GLB_REPLY_MAX];
    int iReplyLen = 0;
    bool bDone = false;
    for (int iTry = 1; iTry <= iTries && !bDone; ++iTry) {
        // Reset on each try because ExcuteCmd overwrites the length with the size of the reply.
        iReplyLen = sizeof abReply;
        const EM_PCM_RETURN_CODE emRet = ExcuteCmd(abPoll, 1, abReply, &iReplyLen);
        if (emRet == GLBPCM_RET_OK) {
            bDone = true;
        } else {
            g_LogOper.LogError(0, 0, "_ExcuteCmd Failed！ [%s] [%d] - emRet = [%d], will resend [%i].",
                               __FILE__, __LINE__, emRet, iTry);
        }
    }

    if (!bDone) {
        {
            std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
            // Only the change from normal to down requests mode processing, so a long outage sends
            // one request, not one per poll. The comm-state mutex is held while the exchange mutex
            // is taken here, so code holding the exchange mutex must not wait for the comm-state
            // mutex.
            if (m_bCommNormal) {
                m_BizInnerComm.RequestModeProcess();
                g_LogOper.LogError(0, 0, "SendPolling Faild！ [%s] [%d], Send MSG_MODE_PROCESS.", __FILE__,
                                   __LINE__);
                m_bCommNormal = false;
                std::lock_guard<std::mutex> linkLock(m_hExecuteCmdMutex);
                if (mp_ComApi) mp_ComApi->LogCounters("door link down");
            }
        }
        g_LogOper.LogError(0, 0, "SendPolling Faild！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }

    if (iReplyLen == 2) {
        // The answer is copied only when it is two bytes long, its second byte differs from
        // GLB_STATUS_MIN, and a buffer was given. Otherwise the caller's buffer keeps what it
        // held, which is zeros for CheckRegIsChange.
        if (abReply[1] != GLB_STATUS_MIN && pszRxBuf != nullptr) memcpy(pszRxBuf, abReply, 2);
    } else {
        g_LogOper.LogError(0, 0, "[%s] [%d] 收到的数据异常", __FILE__, __LINE__);
    }

    std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
    // The change back to normal sets the gate state normal and requests mode processing once.
    if (!m_bCommNormal) {
        g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_NORMAL);
        m_BizInnerComm.RequestModeProcess();
        g_LogOper.LogInfo(0, 0, "SendPolling Comm OK. ！ [%s] [%d], Send MSG_MODE_PROCESS.", __FILE__,
                          __LINE__);
        m_bCommNormal = true;
    }
    return true;
}

bool CGlbPcm::CheckRegIsChange() {
    unsigned char abAnswer[2] = {0, 0};
    if (!SendPolling(abAnswer)) {
        g_LogOper.LogError(0, 0, "CheckRegIsChange SendPolling Error！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    // Bit 0 of the second answer byte is the change flag. A poll whose answer was not copied reads
    // as no change.
    return (abAnswer[1] & 0x01) != 0;
}

// ---- register writes and modes ------------------------------------------------------------------

bool CGlbPcm::SetRegisters(int* piRegs, int iRegsNum, DWORD* szRegValue) {
    CGlbSource src(GLBCMD_SET_REGISTERS);
    // If GlbBuildRegisterWrite refuses the list, nothing is sent.
    if (!GlbBuildRegisterWrite(piRegs, iRegsNum, szRegValue, &src)) return false;
    if (SendSource(src) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行DOOR指令失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CGlbPcm::SetRegister(int iRegID, DWORD iValue) {
    // Register numbers 0 to 19 fit the 20-entry value array. Any other number is refused before
    // anything is sent.
    if (iRegID < 0 || iRegID > 19) return false;
    DWORD auiValues[20] = {0};
    auiValues[iRegID] = iValue;
    return SetRegisters(&iRegID, 1, auiValues);
}

bool CGlbPcm::GetSettingBuf(char* pszSettingBuf) {
    if (pszSettingBuf == nullptr) return false;
    DWORD uiSetting;
    // Only the two channel modes give a value. Any other mode fails, so the callers that rely on
    // this frame send nothing.
    switch (g_cStatusData.GetStValue(STATE_CHANNELE_MODE)) {
        case GATE_ALWAYS_ON_MODE_CLOSE:
            uiSetting = 0x01;
            break;  // normally closed
        case GATE_ALWAYS_ON_MODE_OPEN:
            uiSetting = 0x00;
            break;
        default:
            g_LogOper.LogError(0, 0, "[%s] [%d] GetSettingBuf: no setting for STATE_CHANNELE_MODE %d",
                               __FILE__, __LINE__, g_cStatusData.GetStValue(STATE_CHANNELE_MODE));
            return false;
    }
    const CGlbSource src = OneRegisterSource(REGISTER_SET1, uiSetting);
    unsigned char abFrame[GLB_FRAME_MAX];
    const int iLen = GlbPackage(src.Data(), src.Length(), abFrame, sizeof abFrame);
    // Copies the whole framed write. Callers send 9 bytes of it, so their buffer has to hold a
    // full frame.
    memcpy(pszSettingBuf, abFrame, static_cast<size_t>(iLen));  // 9 bytes
    // Each time a setting frame is built, the passenger check is marked closed, whether or not the
    // frame is sent afterwards.
    g_cStatusData.SetStValue(PASSENGER_CHECK, PASSENGER_CHECK_STATE_CLOSE);
    return true;
}

bool CGlbPcm::BuildWorkModeSource(EM_PCM_WORKMODE emMode, CGlbSource* pSource) {
    const int aiGen[] = {REGISTER_GEN};
    DWORD auiValues[GLB_REGISTER_LAST + 1] = {0};
    // The emergency and maintenance values leave the switch and fall through to the
    // general-register write below. The direction modes return at once with their own two-register
    // source.
    switch (emMode) {
        case GLBPCM_TYPE_CDVL:
        case GLBPCM_TYPE_CDVL_CANCEL:
            return false;  // a frame of its own: GetSettingBuf
        case GLBPCM_MODE_EMERGENCY:
            auiValues[REGISTER_GEN] = 0x02;
            break;
        case GLBPCM_MODE_MAINTENANCE:
            auiValues[REGISTER_GEN] = 0x08;
            break;
        case GLBPCM_MODE_EMERGENCY_CANCEL:
            auiValues[REGISTER_GEN] = 0x01;
            break;
        case GLBPCM_MODE_MAINTENANCE_CANCEL:
            auiValues[REGISTER_GEN] = 0x00;
            break;
        case GLBPCM_MODE_OUT_OF_SERVICE:
            *pSource = DirModeSource(DIR_LOCKED, DIR_LOCKED);
            return true;
        case GLBPCM_MODE_ENTRY_LOCKED_EXIT_FREE:
            *pSource = DirModeSource(DIR_LOCKED, DIR_FREE);
            return true;
        case GLBPCM_MODE_ENTRY_FREE_EXIT_LOCKED:
            *pSource = DirModeSource(DIR_FREE, DIR_LOCKED);
            return true;
        case GLBPCM_MODE_ENTRY_LOCK_EXIT_CONTROL:  // the unit is put to both directions controlled
        case GLBPCM_MODE_ENTRY_CONTROL_EXIT_LOCK:  // for these two as well
        case GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL:
            *pSource = DirModeSource(DIR_CONTROLLED, DIR_CONTROLLED);
            return true;
        case GLBPCM_MODE_ENTRY_CONTROL_EXIT_FREE:
            *pSource = DirModeSource(DIR_CONTROLLED, DIR_FREE);
            return true;
        case GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL:
            *pSource = DirModeSource(DIR_FREE, DIR_CONTROLLED);
            return true;
        case GLBPCM_MODE_ENTRY_FREE_EXIT_FREE:
            *pSource = DirModeSource(DIR_FREE, DIR_FREE);
            return true;
        default:
            return false;
    }
    return GlbBuildRegisterWrite(aiGen, 1, auiValues, pSource);
}

bool CGlbPcm::SetPcmWorkMode(EM_PCM_WORKMODE emMode) {
    EM_PCM_RETURN_CODE emRet;
    // These two modes do not use the work-mode source. The setting frame is sent as it is, and its
    // value comes from the channel mode rather than from emMode.
    if (emMode == GLBPCM_TYPE_CDVL || emMode == GLBPCM_TYPE_CDVL_CANCEL) {
        char szFrame[GLB_FRAME_MAX];
        if (!GetSettingBuf(szFrame)) return false;
        unsigned char abReply[GLB_REPLY_MAX];
        int iLen = sizeof abReply;
        emRet = ExcuteCmd(reinterpret_cast<unsigned char*>(szFrame), 9, abReply, &iLen);
    } else {
        CGlbSource src(GLBCMD_SET_REGISTERS);
        if (!BuildWorkModeSource(emMode, &src)) {
            g_LogOper.LogError(0, 0, "[%s] [%d] SetPcmWorkMode 输入参数错误 emMode = [%d]", __FILE__,
                               __LINE__, emMode);
            return false;
        }
        emRet = SendSource(src);
    }
    if (emRet != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行PCM设置模式指令失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogInfo(0, 0, "执行PCM设置模式指令成功！ [%s] [%d] emMode = [%d]", __FILE__, __LINE__, emMode);
    return true;
}

bool CGlbPcm::SetDoorWorkMode(EM_DOOR_WORKMODE emMode) {
    if (emMode != GLBPCM_TYPE_KEEP_OPEN && emMode != GLBPCM_TYPE_KEEP_CLOSE) {
        g_LogOper.LogError(0, 0, "SetDoorWorkMode 输入参数错误 [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    // The value written follows STATE_CHANNELE_MODE, whichever setting is asked for.
    char szFrame[GLB_FRAME_MAX];
    // KEEP_OPEN and KEEP_CLOSE send the same frame, chosen from STATE_CHANNELE_MODE.
    if (!GetSettingBuf(szFrame)) return false;
    unsigned char abReply[GLB_REPLY_MAX];
    int iLen = sizeof abReply;
    if (ExcuteCmd(reinterpret_cast<unsigned char*>(szFrame), 9, abReply, &iLen) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行DOOR设置模式指令失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CGlbPcm::OpenDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) {
    const char* pszSide = emOpenDoorFlag == ENTRY ? "ENTRY" : "EXIT";
    // A faulted gate refuses every direction, but only an ENTRY or EXIT request is logged.
    if (g_cStatusData.GetStValue(GATE_STATE) == GATE_STATE_FAULT) {
        // Not sent and not retried (a retry could open twice): the line matches it with its card.
        if (emOpenDoorFlag == ENTRY || emOpenDoorFlag == EXIT)
            g_LogOper.LogError(0, 0, "[%s] [%d] OpenDoor %s 开门被拒绝：门单元故障 (GATE_STATE=%d)，未发送！", __FILE__,
                               __LINE__, pszSide, GATE_STATE_FAULT);
        return false;
    }
    // Any other direction, such as FREE, returns true without sending anything.
    if (emOpenDoorFlag != ENTRY && emOpenDoorFlag != EXIT) return true;
    const bool bEntry = emOpenDoorFlag == ENTRY;
    // The direction is set before the exchange mutex is let go: the monitor cannot read the new count
    // before it knows which way the door was opened.
    const CGlbSource src = OneRegisterSource(bEntry ? REGISTER_DIRAM : REGISTER_DIRBM, DIR_OPEN_ONE);
    // The direction is recorded only if the unit acknowledged the write. A failed write leaves the
    // previous direction in place.
    const EM_PCM_RETURN_CODE emRet = SendSource(src, [&] { SetOpenDoorDirection(emOpenDoorFlag); });
    if (emRet != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行DOOR指令失败！ [%s] [%d]", __FILE__, __LINE__);
        g_LogOper.LogError(0, 0, "[%s] [%d] OpenDoor %s 开门指令写入失败！ emRet = [%d]", __FILE__, __LINE__, pszSide,
                           emRet);
        return false;
    }
    g_LogOper.LogInfo(0, 0, "%s", bEntry ? "OpenDoor  进站＋1" : "OpenDoor  出站＋1");
    return true;
}

// Does nothing and returns true, whatever direction is given.
bool CGlbPcm::CloseDoor(EM_OPENDOOR_DIRECTION) { return true; }

bool CGlbPcm::ClearAlarms() {
    if (SendSource(OneRegisterSource(REGISTER_ALARM, 0x0000)) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行清除警报指令失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CGlbPcm::InitParams() {
    CGlbSource src(GLBCMD_SET_PARAMETERS);
    // The fixed parameter block is sent as it is, after the command code.
    src.AddBytes(PARAMETER_BLOCK, GLB_PARAMETER_BLOCK_SIZE);
    if (SendSource(src) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "初始化门单元参数失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogInfo(0, 0, "初始化门单元参数成功！ [%s] [%d]", __FILE__, __LINE__);
    return true;
}

// Door-unit set-up is only the parameter load.
bool CGlbPcm::InitDoorUnit() { return InitParams(); }

// ---- tests --------------------------------------------------------------------------------------

bool CGlbPcm::BuzzerTest(EM_BUZZER_TEST emType) {
    if (emType != GLB_BUZZER_TEST_BEGIN && emType != GLB_BUZZER_TEST_END) {
        g_LogOper.LogError(0, 0, "BuzzerTest 输入参数错误 [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    // Begin sends test value 0x0002 and end sends 0x0000.
    if (SendSource(TestSource(emType == GLB_BUZZER_TEST_BEGIN ? 0x0002 : 0x0000)) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行测试蜂鸣器指令失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogInfo(0, 0, "执行测试蜂鸣器指令成功！ [%s] [%d]", __FILE__, __LINE__);
    return true;
}

bool CGlbPcm::SensorTest(bool emType) {
    // true sends test value 0x0000 and false sends 0x0004.
    if (SendSource(TestSource(emType ? 0x0000 : 0x0004)) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "执行sensor指令失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CGlbPcm::FlapTest(bool emType) {
    // true sends test value 0x0003 and false sends 0x0000. A failure returns false without a log
    // line of its own.
    if (SendSource(TestSource(emType ? 0x0003 : 0x0000)) != GLBPCM_RET_OK) return false;
    g_LogOper.LogInfo(0, 0, "执行测指令成功！ [%s] [%d] emType ＝ %d ", __FILE__, __LINE__, emType ? 1 : 0);
    return true;
}

// ---- reads --------------------------------------------------------------------------------------

bool CGlbPcm::GetVersion(char* pszVersion) {
    if (pszVersion == nullptr) {
        g_LogOper.LogError(0, 0, "[%s] [%d] GetVersion 输入参数错误", __FILE__, __LINE__);
        return false;
    }
    unsigned char abReply[GLB_REPLY_MAX];
    int iLen = sizeof abReply;
    DWORD auiByte[3] = {0, 0, 0};
    bool bOk =
        SendSource(CGlbSource(GLBCMD_REQUEST_PERIPHERAL_IDENTIFICATION), abReply, &iLen) == GLBPCM_RET_OK;
    for (int k = 0; k < 3 && bOk; ++k)
        bOk = GlbReadValue(abReply, GlbPayloadEnd(iLen), 2 + 2 * k, 1, &auiByte[k]);
    if (!bOk) {
        g_LogOper.LogError(0, 0, "[%s] [%d] 执行获取版本指令失败！", __FILE__, __LINE__);
        return false;
    }
    for (int k = 0; k < 3; ++k) pszVersion[k] = static_cast<char>(auiByte[k]);
    return true;
}

bool CGlbPcm::ReadSensors(ST_SERSOR_STATUS* pstSensorStatus, int iBytes) {
    unsigned char abReply[GLB_REPLY_MAX];
    int iLen = sizeof abReply;
    DWORD uiBits = 0;
    // The sensor nibbles from reply byte 2 on, the last one S1-S4: read as one value, S1 lands in bit 0.
    const bool bOk =
        pstSensorStatus != nullptr &&
        SendSource(CGlbSource(GLBCMD_REQUEST_POSITION_SENSOR_STATUS), abReply, &iLen) == GLBPCM_RET_OK &&
        GlbReadValue(abReply, GlbPayloadEnd(iLen), 2, iBytes, &uiBits);
    if (!bOk) {
        g_LogOper.LogError(0, 0, "[%s] [%d] 获取传感器状态失败！", __FILE__, __LINE__);
        return false;
    }
    // Only the low iBytes bytes are replaced. With 2 bytes the mask is 0xFFFF and bits 16 and up
    // keep their old values. With 3 bytes the mask is 0xFFFFFF.
    const DWORD uiMask = (1u << (8 * iBytes)) - 1;
    pstSensorStatus->uiBits = (pstSensorStatus->uiBits & ~uiMask) | uiBits;
    return true;
}

bool CGlbPcm::GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) { return ReadSensors(pstSensorStatus, 3); }

bool CGlbPcm::GetGlbSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) {
    return ReadSensors(pstSensorStatus, 2);
}

bool CGlbPcm::ReadRegisterReply(const CGlbSource& stSource, unsigned char* pszRxBuf, int* piRxLen) {
    if (pszRxBuf == nullptr || piRxLen == nullptr ||
        SendSource(stSource, pszRxBuf, piRxLen) != GLBPCM_RET_OK) {
        g_LogOper.LogError(0, 0, "获取寄存器状态失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CGlbPcm::GetRegStatus(unsigned char* pszRegStatus, int* iLength) {
    // An empty list lets the unit answer with its own set of registers.
    return ReadRegisterReply(ReadSource({}), pszRegStatus, iLength);
}

bool CGlbPcm::GetCdslRegStatus(unsigned char* pszRegStatus, int* iLength) {
    return ReadRegisterReply(ReadSource({REGISTER_AUXI}), pszRegStatus, iLength);
}

bool CGlbPcm::ReadOneRegister(int iReg, DWORD* puiValue) {
    unsigned char abReply[GLB_REPLY_MAX];
    int iLen = sizeof abReply;
    if (!ReadRegisterReply(ReadSource({iReg}), abReply, &iLen)) return false;
    // The first tag of the register and its value, both before the check bytes.
    const int iEnd = GlbPayloadEnd(iLen);
    const int iTag = GlbFindRegister(abReply, iEnd, iReg);
    // The value follows the two tag bytes, with the register's own width. A missing tag, or a
    // value running into the check bytes, fails.
    if (iTag < 0 || !GlbReadValue(abReply, iEnd, iTag + 2, GlbRegisterSize(iReg), puiValue)) {
        g_LogOper.LogError(0, 0, "[%s] [%d] 寄存器%d不在%d字节的应答中", __FILE__, __LINE__, iReg, iLen);
        return false;
    }
    return true;
}

bool CGlbPcm::GetAlarmRegStatus(GLB_REGISTER_ALARM* pstRegStatus) {
    DWORD uiValue = 0;
    if (pstRegStatus == nullptr || !ReadOneRegister(REGISTER_ALARM, &uiValue)) return false;
    *pstRegStatus = GlbDecodeAlarm(uiValue);
    // Intrusion or tailgating marks the aisle in use. This call never clears the mark;
    // OnAlarmRegister sets it either way when the aisle alarms change.
    if (pstRegStatus->ALARM_INT || pstRegStatus->ALARM_TGF) {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_stChannelStatus.m_bAisleInUse = true;
    }
    return true;
}

bool CGlbPcm::GetEmRegStatus(ST_GLB_REGISTER_GENERAL* pstEmStatus) {
    DWORD uiValue = 0;
    if (pstEmStatus == nullptr || !ReadOneRegister(REGISTER_GEN, &uiValue)) return false;
    // Only bit 0 is decoded. The switch-emergency flag is always reported false.
    pstEmStatus->GENERAL_EM = (uiValue & 0x01) != 0;
    pstEmStatus->GENERAL_SWEM = false;
    return true;
}

// ---- lights and outputs -------------------------------------------------------------------------

void CGlbPcm::WriteAuxo(DWORD uiSet, DWORD uiClear) {
    // The output register is kept as a shadow copy. Each call changes only the bits given and
    // writes the whole value. Example: shadow 0x0F, set 0x10, clear 0x01 gives 0x1E.
    CGlbSource src(GLBCMD_SET_REGISTERS);
    EM_PCM_RETURN_CODE emRet = GLBPCM_DATA_NULL;
    {
        std::lock_guard<std::mutex> lock(m_hExecuteCmdMutex);
        // The clear is applied before the set, so a bit in both ends up set. The shadow changes
        // even if the exchange then fails.
        mAuxoRegister.uiValue = (mAuxoRegister.uiValue & ~uiClear) | uiSet;
        src.AddRegister(REGISTER_AUXO);
        src.AddValue(mAuxoRegister.uiValue, GlbRegisterSize(REGISTER_AUXO));
        unsigned char abFrame[GLB_FRAME_MAX];
        const int iLen = GlbPackage(src.Data(), src.Length(), abFrame, sizeof abFrame);
        unsigned char abReply[GLB_REPLY_MAX];
        int iReplyLen = sizeof abReply;
        // _ExcuteCmd is called directly because the non-recursive exchange mutex is already held.
        // It also keeps the shadow update and its write in one step.
        emRet = _ExcuteCmd(abFrame, iLen, abReply, &iReplyLen);
    }
    if (emRet != GLBPCM_RET_OK) {
        LogExchangeFailure(emRet);
        g_LogOper.LogError(0, 0, "执行DOOR指令失败！ [%s] [%d]", __FILE__, __LINE__);
    }
}

bool CGlbPcm::DioInit() {
    // Bits 10, 13, 18 and 21, every other clear.
    WriteAuxo((1u << 10) | (1u << 13) | AUXO_BLUE_LAMP, 0xFFFFFFFFu);
    g_LogOper.LogInfo(0, 0, "DioInit！ [%s] [%d]", __FILE__, __LINE__);
    CloseLamp(RED);
    CloseLamp(BLUE);
    return true;
}

bool CGlbPcm::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) {
    // Green sets the direction's indicator bit and red clears it. An unknown value writes nothing,
    // and every case returns true.
    switch (emLight) {
        case ENTRY_INDIRCATOR_RED:
            WriteAuxo(0, AUXO_ENTRY_INDICATOR);
            break;
        case ENTRY_INDIRCATOR_GREEN:
            WriteAuxo(AUXO_ENTRY_INDICATOR, 0);
            break;
        case EXIT_INDIRCATOR_RED:
            WriteAuxo(0, AUXO_EXIT_INDICATOR);
            break;
        case EXIT_INDIRCATOR_GREEN:
            WriteAuxo(AUXO_EXIT_INDICATOR, 0);
            break;
        case ENTRY_GREEN_EXIT_RED:
            WriteAuxo(AUXO_ENTRY_INDICATOR, AUXO_EXIT_INDICATOR);
            break;
        case ENTRY_RED_EXIT_GREEN:
            WriteAuxo(AUXO_EXIT_INDICATOR, AUXO_ENTRY_INDICATOR);
            break;
        case BIDIRECTIONAL_INDIRCATOR_GREEN:
            WriteAuxo(AUXO_ENTRY_INDICATOR | AUXO_EXIT_INDICATOR, 0);
            break;
        case BIDIRECTIONAL_INDIRCATOR_RED:
            WriteAuxo(0, AUXO_ENTRY_INDICATOR | AUXO_EXIT_INDICATOR);
            break;
        default:
            break;
    }
    return true;
}

bool CGlbPcm::OpenLamp(const char* pszValue, bool bEntry) {
    // A faulted gate changes no lamp and returns false.
    if (g_cStatusData.GetStValue(GATE_STATE) == GATE_STATE_FAULT) return false;
    if (pszValue == nullptr) {
        g_LogOper.LogError(0, 0, "[%s] [%d] OpenLamp 输入参数错误", __FILE__, __LINE__);
        return false;
    }
    const unsigned char uc0 = static_cast<unsigned char>(pszValue[0]);
    const unsigned char uc1 = static_cast<unsigned char>(pszValue[1]);
    // The first two bytes are read as a little-endian value, so the buffer has to hold at least
    // two. Example: bytes 02 00 give 2, which is not zero, so the side's bit is set; 00 00 clears
    // it.
    const unsigned short usLightVal = static_cast<unsigned short>(uc0 | (uc1 << 8));
    g_LogOper.LogInfo(0, 0, "OpenLamp [%s] [%d] pszValue[0]=[%02x] pszValue[1]=[%02x] usLightVal[%d]",
                      __FILE__, __LINE__, uc0, uc1, usLightVal);
    const DWORD uiSide = bEntry ? AUXO_ENTRY_INDICATOR : AUXO_EXIT_INDICATOR;
    WriteAuxo(usLightVal != 0 ? uiSide : 0, uiSide);
    g_LogOper.LogInfo(0, 0, "OpenLamp [%s] [%d] DOCTRL_OPEN_LAMP, bEntry: [%d], Color: [%d].", __FILE__,
                      __LINE__, bEntry ? 1 : 0, usLightVal);
    return true;
}

bool CGlbPcm::CloseLamp(EM_ALARM_LIGHT_COLOR emColor) {
    // Only RED, GREEN and BLUE clear a bit. Any other colour writes nothing, and true is returned
    // either way.
    switch (emColor) {
        case RED:
            WriteAuxo(0, AUXO_RED_LAMP);
            break;
        case GREEN:
            WriteAuxo(0, AUXO_GREEN_LAMP);
            break;
        case BLUE:
            WriteAuxo(0, AUXO_BLUE_LAMP);
            break;
        default:
            break;
    }
    return true;
}

// Does nothing and returns true for any colour.
bool CGlbPcm::OpenColorLamp(EM_ALARM_LIGHT_COLOR, bool) { return true; }

bool CGlbPcm::OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) {
    // Values outside the range are refused. For those in range, writing with no set and no clear
    // resends the current shadow value unchanged.
    if (emLight < RED_LIGHT_EXIT || emLight > BI_GREEN) return false;
    WriteAuxo(0, 0);
    return true;
}

bool CGlbPcm::FasSignalFeedBack(bool) {
    g_LogOper.LogError(0, 0, "[%s] [%d] Un Support FasSignalFeedBack", __FILE__, __LINE__);
    return true;
}

bool CGlbPcm::HeatModuleSwitch(bool) {
    g_LogOper.LogError(0, 0, "[%s] [%d] Un Support HeatModuleSwitch", __FILE__, __LINE__);
    return true;
}

// Only logs the value the caller passed in; nothing is read from the unit.
bool CGlbPcm::GetDiStatus(int* piStatus) {
    if (piStatus == nullptr) {
        g_LogOper.LogError(0, 0, "参数错误 [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d] *piStatus=[0x%02X]", __FILE__, __LINE__, *piStatus);
    return true;
}

// ---- state --------------------------------------------------------------------------------------

bool CGlbPcm::GetCommStatus() {
    std::lock_guard<std::mutex> lock(m_hCommNormalMutex);
    return m_bCommNormal;
}

bool CGlbPcm::GetEmergencyMode(bool* pbSwem) {
    // With the link down, no emergency is reported, whatever the last register image says.
    if (!GetCommStatus()) {
        if (pbSwem != nullptr) *pbSwem = false;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_hMutex);
    if (pbSwem != nullptr) *pbSwem = m_stGlbRegGen.GENERAL_SWEM;
    return m_stGlbRegGen.GENERAL_EM;
}

bool CGlbPcm::GetChannelStatus(ST_CHANNEL_STATUS* pstStatus) {
    if (pstStatus == nullptr) {
        g_LogOper.LogError(0, 0, "GetChannelStatus 输入参数错误！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_hMutex);
    *pstStatus = m_stChannelStatus;
    return true;
}

bool CGlbPcm::CheckEntryDirAlarm() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return m_bEntryDirAlarm;
}

bool CGlbPcm::GetAistInUse() {
    std::lock_guard<std::mutex> lock(m_hAlseInUseMutex);
    return m_bAlseInUse;
}

bool CGlbPcm::CheckIsCdsl() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return m_stRegisterSetting1.SETTING1_CDSL;
}

bool CGlbPcm::CheckIsNormalClose() {
    std::lock_guard<std::mutex> lock(m_hMutex);
    return m_stRegisterSetting1.SETTING1_NC;
}

EM_OPENDOOR_DIRECTION CGlbPcm::GetOpenDoorDirection() {
    std::lock_guard<std::mutex> lock(m_hOpenDoorDirMutex);
    return m_emOpenDoorDir;
}

void CGlbPcm::SetOpenDoorDirection(EM_OPENDOOR_DIRECTION emOpenDoorDir) {
    std::lock_guard<std::mutex> lock(m_hOpenDoorDirMutex);
    m_emOpenDoorDir = emOpenDoorDir;
}

// ---- the threads --------------------------------------------------------------------------------

std::atomic<bool> CGlbPcm::s_bExchangesCut(false);

// Static, so cutting applies to every instance: each new exchange and each wait in progress ends,
// and the flag is never cleared here.
void CGlbPcm::CutExchanges() { s_bExchangesCut.store(true); }

bool CGlbPcm::Stopping() const { return m_bStop || s_bExchangesCut.load(); }

void CGlbPcm::Stop() {
    // The open-door thread may be waiting on its queue: StopDoorThreads wakes it.
    StopDoorThreads(m_bStop, m_OpenDoorInnerComm, m_thOpenDoor, m_thMonitor);
}

bool CGlbPcm::Pause(uint64_t uiMs) {
    // Sleeps in slices of at most 100 ms, so a stop is noticed quickly. Example: 250 ms sleeps
    // 100, 100 and 50. The return is false once stopping has begun.
    const uint64_t SLICE_MS = 100;
    for (uint64_t uiLeft = uiMs; uiLeft > 0 && !Stopping();) {
        const uint64_t uiSlice = std::min(uiLeft, SLICE_MS);
        platform::SleepMs(uiSlice);
        uiLeft -= uiSlice;
    }
    return !Stopping();
}

void* CGlbPcm::ProcessOpenDoorThread(void* arg) {
    CGlbPcm* pGlbPcm = static_cast<CGlbPcm*>(arg);
    // The loop runs while the work flag is set and no stop has begun. Its waits go through Pause
    // so a stop cuts them short.
    RunOpenDoorLoop(
        pGlbPcm->m_OpenDoorInnerComm, [pGlbPcm] { return pGlbPcm->m_bWorkFlag && !pGlbPcm->Stopping(); },
        [pGlbPcm](uint64_t uiMs) { pGlbPcm->Pause(uiMs); },
        [pGlbPcm](EM_OPENDOOR_DIRECTION emDir) { pGlbPcm->OpenDoor(emDir); });
    return nullptr;
}

void* CGlbPcm::MonitorPcmStatusThread(void* arg) {
    CGlbPcm* pGlbPcm = static_cast<CGlbPcm*>(arg);
    while (pGlbPcm->m_bWorkFlag && !pGlbPcm->Stopping()) pGlbPcm->MonitorPass();
    return nullptr;
}

void CGlbPcm::MonitorPass() {
    // A reader download needs the board: the door link is left idle meanwhile.
    if (g_cInnerStatus.GetInnerValue(TPU_DOWNLOADING) == 1) {
        Pause(1000);
        return;
    }
    // In maintenance the pass is slowed by one second. A stop during that second ends the pass.
    if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY && !Pause(1000)) return;
    if (!CheckRegIsChange()) {
        // No change flag: the next poll comes 300 ms later on a net link, 100 ms later on a serial
        // link.
        Pause(m_IsNetComm ? 300 : 100);
        return;
    }

    unsigned char abReply[sizeof m_szLastStatus];
    int iLen = 0;
    bool bRead = false;
    const int iTries = m_IsNetComm ? 3 : 1;
    for (int iTry = 0; iTry < iTries && !bRead && !Stopping(); ++iTry) {
        if (iTry > 0) platform::SleepMs(1);
        // Zeroed on every try, so the bytes past the reply compare the same from pass to pass.
        memset(abReply, 0, sizeof abReply);
        iLen = sizeof abReply;
        bRead = GetAllRegister(abReply, &iLen);
    }
    if (bRead) {
        // Only the monitor writes the last reply: it may compare without the lock.
        if (memcmp(abReply, m_szLastStatus, sizeof abReply) != 0) ParseRegState(abReply, iLen);
        std::lock_guard<std::mutex> lock(m_hMutex);
        // The reply is stored even when nothing changed. Readers under m_hMutex then always see
        // the latest read.
        memcpy(m_szLastStatus, abReply, sizeof abReply);
        m_szLastStatusLength = static_cast<unsigned int>(iLen);
    }
    // A short rest between passes that did read.
    Pause(50);
}

bool CGlbPcm::GetAllRegister(unsigned char* pszRegStatus, int* iLength) {
    if (iLength == nullptr) return false;
    const int iRoom = static_cast<int>(sizeof m_szLastStatus);
    // A length of 0 or less, or one too large, is set to the size of the last-status buffer so the
    // reply can always be stored there.
    if (*iLength <= 0 || *iLength > iRoom) *iLength = iRoom;
    // Registers 0 to 12, the set that ParseRegState decodes.
    return ReadRegisterReply(ReadSource({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), pszRegStatus, iLength);
}

unsigned int CGlbPcm::GetLastStatus(unsigned char* pszStatus, unsigned int uiSize) {
    std::lock_guard<std::mutex> lock(m_hMutex);
    // Held under m_hMutex so the copy does not race with the monitor storing a new reply.
    return CDoorUnit::GetLastStatus(pszStatus, uiSize);
}

// ---- decoding a register reply ------------------------------------------------------------------

void CGlbPcm::NotifyBiz(int iCmdCode, int iParam0) {
    // Kept and keyed by its code: a full queue does not refuse a door's report, one the business thread
    // would read next does it already, and behind a stalled thread the reports waiting for it are bounded
    // (beyond what waits beside the queue, the latest report of each kind, in the order of the changes).
    if (m_BizInnerComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, iCmdCode, iParam0) != 0)
        g_LogOper.LogError(0, 0, "[%s] [%d] door report 0x%X not posted", __FILE__, __LINE__,
                           static_cast<unsigned>(iCmdCode));
}

namespace {

bool InService() {
    const int iService = g_cStatusData.GetStValue(SERVICE_STATE);
    // Both normal and warning service count as in service.
    return iService == SERVICE_STATE_DEVICE_NORMAL || iService == SERVICE_STATE_DEVICE_WARNING;
}

}  // namespace

void CGlbPcm::ParseRegState(const unsigned char* pszReg, int iLen) {
    if (pszReg == nullptr || iLen <= 0) {
        g_LogOper.LogError(0, 0, "ParseRegState 输入参数错误！ [%s] [%d]", __FILE__, __LINE__);
        return;
    }
    // Three characters per byte, for example "0A ". szByte holds those three plus the terminator.
    std::string strHex;
    strHex.reserve(static_cast<size_t>(iLen) * 3);
    char szByte[4];
    for (int i = 0; i < iLen; ++i) {
        snprintf(szByte, sizeof szByte, "%02X ", pszReg[i]);
        strHex += szByte;
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ParseRegData: %s ", __FILE__, __LINE__, strHex.c_str());

    ST_PREVIOUS_IMAGES stPrev;
    {
        // The images are saved before any handler overwrites them, so each handler compares
        // against the state before this reply, and the aisle handler sees the alarm bits as they
        // were before this reply.
        std::lock_guard<std::mutex> lock(m_hMutex);
        stPrev.stGen = m_stGlbRegGen;
        stPrev.stAist = m_stGlbRegAist;
        stPrev.stAlarm = m_stRegisterAlarm;
    }
    DWORD uiDirA = 0;  // the entry-direction mode of this reply, once register 0 has been handled
    DWORD uiDirB = 0;

    // Room for one entry per two bytes of reply, plus one. GlbWalkRegisters is given that size.
    std::vector<ST_GLB_REGISTER_VALUE> vecRegs(static_cast<size_t>(iLen / 2 + 1));
    const int iCount = GlbWalkRegisters(pszReg, iLen, vecRegs.data(), static_cast<int>(vecRegs.size()));
    for (int i = 0; i < iCount; ++i) {
        const DWORD uiValue = vecRegs[i].uiValue;
        switch (vecRegs[i].iReg) {
            case REGISTER_DIRAM:
                // Only the low nibble carries the mode.
                uiDirA = uiValue & 0x0F;
                break;
            case REGISTER_DIRBM:
                uiDirB = uiValue & 0x0F;
                // Both directions locked while in service: the unit is put back to both controlled.
                if (uiDirA == DIR_LOCKED && uiDirB == DIR_LOCKED && InService()) {
                    // These writes take the exchange mutex themselves. The monitor does not hold
                    // it while parsing, so they go out right away, in order.
                    ClearAlarms();
                    SetPcmWorkMode(GLBPCM_MODE_EMERGENCY_CANCEL);
                    SetPcmWorkMode(GLBPCM_MODE_MAINTENANCE_CANCEL);
                    SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL);
                    g_LogOper.LogWarn(0, 0, "[%s] [%d] 闸门双向被锁定，强制打开", __FILE__, __LINE__);
                }
                break;
            case REGISTER_GEN:
                OnGeneralRegister(uiValue, stPrev);
                break;
            case REGISTER_SET1:
                OnSettingRegister(uiValue);
                break;
            case REGISTER_ALARM:
                OnAlarmRegister(uiValue, stPrev);
                break;
            case REGISTER_AUXO:
                if (m_IsNetComm) OnAuxoRegister(uiValue);  // a door server reports its maintenance state here
                break;
            case REGISTER_AIST:
                OnAisleRegister(uiValue, stPrev);
                break;
            default:
                break;  // the auxiliary inputs are not decoded
        }
    }
    // One coalesced channel-state notice per parsed reply, sent once all registers have been
    // handled.
    g_InnerShareComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETSHARE, MSG_PCM_CHANNEL_STATE_NOTIFY);
}

void CGlbPcm::OnGeneralRegister(DWORD uiValue, const ST_PREVIOUS_IMAGES& stPrev) {
    const ST_GLB_REGISTER_GENERAL stGen = GlbDecodeGeneral(uiValue);
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_stGlbRegGen = stGen;
    }
    // Only a change in the emergency bit goes further. Repeated replies with the same bit notify
    // nothing.
    if (stGen.GENERAL_EM == stPrev.stGen.GENERAL_EM) return;
    // While the device is maintain-closed, emergency changes are not reported, and the remembered
    // run mode stays as it was.
    if (g_cStatusData.GetStValue(SERVICE_STATE) == SERVICE_STATE_DEVICE_MAINTAIN_CLOSE) return;
    const int iRunMode = g_cStatusData.GetStValue(RUN_MODE);
    // Emergency is reported unless the run mode already is emergency. Its cancel is held back if
    // the run mode recorded at the last reported change was emergency.
    if (stGen.GENERAL_EM && iRunMode != EVENT_ID_EMERGENCY) {
        g_LogOper.LogInfo(0, 0, "[%s] [%d] 发送紧急模式", __FILE__, __LINE__);
        NotifyBiz(MSG_PCM_EMERGENCY_ALARM);
    } else if (!stGen.GENERAL_EM && m_emLastCurrRunMode != EVENT_ID_EMERGENCY) {
        g_LogOper.LogInfo(0, 0, "[%s] [%d] 紧急模式解除", __FILE__, __LINE__);
        NotifyBiz(MSG_PCM_EMERGENCY_CANCEL);
    }
    m_emLastCurrRunMode = static_cast<EventId_t>(iRunMode);
}

void CGlbPcm::OnSettingRegister(DWORD uiValue) {
    const GLB_REGISTER_SETTING1 stSetting = GlbDecodeSetting1(uiValue);
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_stRegisterSetting1 = stSetting;
    }
    const int iPassengerCheck = g_cStatusData.GetStValue(PASSENGER_CHECK);
    // A passenger-check state that disagrees with the unit's setting bit asks the business module
    // to send the setting again.
    if ((stSetting.SETTING1_CDSL && iPassengerCheck == PASSENGER_CHECK_STATE_CLOSE) ||
        (!stSetting.SETTING1_CDSL && iPassengerCheck == PASSENGER_CHECK_STATE_START))
        NotifyBiz(MSG_PCM_SET_CDSL);
    // Channel mode 0 wants the unit normally closed, mode 1 normally open.
    const int iChannelMode = g_cStatusData.GetStValue(STATE_CHANNELE_MODE);
    // Only in service: a normally-closed bit that does not match the channel mode asks for the
    // setting again.
    if (InService() && ((stSetting.SETTING1_NC && iChannelMode == GATE_ALWAYS_ON_MODE_OPEN) ||
                        (!stSetting.SETTING1_NC && iChannelMode == GATE_ALWAYS_ON_MODE_CLOSE)))
        NotifyBiz(MSG_PCM_SET_NORMAL_CLOSE);
}

void CGlbPcm::OnAlarmRegister(DWORD uiValue, const ST_PREVIOUS_IMAGES& stPrev) {
    const GLB_REGISTER_ALARM stAlarm = GlbDecodeAlarm(uiValue);
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_stRegisterAlarm = stAlarm;
    }

    // Channel fault: a sensor failure or a mechanical fault.
    const int iGate = g_cStatusData.GetStValue(GATE_STATE);
    const int iSensor = g_cStatusData.GetStValue(SENSOR_STATE);
    if (stAlarm.ALARM_PSSF || stAlarm.ALARM_MF) {
        // The fault is marked and reported only once. Later replies with the same alarm find both
        // states already set to fault and send nothing.
        if (!(iGate == GATE_STATE_FAULT && iSensor == SENSOR_STATE_FAULT)) {
            g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
            g_cStatusData.SetStValue(SENSOR_STATE, SENSOR_STATE_FAULT);
            g_LogOper.LogWarn(0, 0,
                              "[%s] [%d] 通道发生错误 GATE_STATE_FAULT SENSOR_STATE_FAULT，发送模式计算",
                              __FILE__, __LINE__);
            NotifyBiz(MSG_MODE_PROCESS);
        }
    } else if (iGate != GATE_STATE_NORMAL || iSensor != SENSOR_STATE_NORMAL) {
        g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_NORMAL);
        g_cStatusData.SetStValue(SENSOR_STATE, SENSOR_STATE_NORMAL);
        g_LogOper.LogInfo(0, 0, "[%s] [%d] 恢复通道 ，发送模式计算", __FILE__, __LINE__);
        NotifyBiz(MSG_MODE_PROCESS);
    }

    // Aisle alarm: forced flap, intrusion, tailgating.
    if (stAlarm.ALARM_FF == stPrev.stAlarm.ALARM_FF && stAlarm.ALARM_INT == stPrev.stAlarm.ALARM_INT &&
        stAlarm.ALARM_TGF == stPrev.stAlarm.ALARM_TGF)
        return;
    const bool bAlarm = stAlarm.ALARM_FF || stAlarm.ALARM_INT || stAlarm.ALARM_TGF;
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        // Unlike GetAlarmRegStatus, this also clears the in-use mark when every aisle alarm is
        // gone.
        m_stChannelStatus.m_bAisleInUse = bAlarm;
    }
    if (bAlarm) {
        g_LogOper.LogWarn(0, 0, "[%s] [%d] MSG_PCM_BREAK_ALARM 进入警报状态", __FILE__, __LINE__);
        NotifyBiz(MSG_PCM_BREAK_ALARM, 1);
    } else {
        g_LogOper.LogInfo(0, 0, "[%s] [%d] MSG_PCM_BREAK_CANCEL 警报取消状态", __FILE__, __LINE__);
        NotifyBiz(MSG_PCM_BREAK_CANCEL, 0);
    }
}

void CGlbPcm::OnAuxoRegister(DWORD uiValue) {
    // Example: 0x11000000 gives 1 for maintenance and 1 for sensor test.
    const DWORD uiMaintenance = (uiValue >> 28) & 0x0F;  // the first value nibble
    const DWORD uiSensorTest = (uiValue >> 24) & 0x0F;   // the second
    const int iMaintenance = g_cStatusData.GetStValue(MAINTENANCE_MODE);
    // Each change of the maintenance state is applied once: the state is set, the function code
    // reset, and mode processing requested.
    if (uiMaintenance == 1 && iMaintenance != MAINTENANCE_MODE_ENTRY) {
        g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY);
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        g_LogOper.LogInfo(0, 0, "[%s] [%d] 门单元状态检测-进入维修模式，设备维修关闭", __FILE__, __LINE__);
        g_InnerBizComm.RequestModeProcess();
    } else if (uiMaintenance == 0 && iMaintenance != MAINTENANCE_MODE_NORMAL) {
        g_cStatusData.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_NORMAL);
        g_cSleOperBiz.SetCurrentFunctionCode(0);
        g_LogOper.LogInfo(0, 0, "[%s] [%d]  门单元状态检测-退出维修模式，设备正常服务", __FILE__, __LINE__);
        g_InnerBizComm.RequestModeProcess();
    }
    // The sensor-test switch is sent only in maintenance, and only when that function is not
    // already the current one.
    if (uiSensorTest == 1 && g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY) {
        const int iFuncCode = g_cSleOperBiz.GetCurrentFunctionCode();
        g_LogOper.LogInfo(
            0, 0, "[%s] [%d]  门单元状态检测- iCurrentFuncCode=[%d], MSG_APPUI_GATE_SENSOR_TEST=[%d]。",
            __FILE__, __LINE__, iFuncCode, static_cast<int>(MSG_APPUI_GATE_SENSOR_TEST));
        if (iFuncCode != MSG_APPUI_GATE_SENSOR_TEST) {
            CIpcAgUiSendProc().FuncSwitchNotify(MSG_APPUI_GATE_SENSOR_TEST);
            g_LogOper.LogInfo(0, 0, "[%s] [%d]  门单元状态检测- 进入传感器检测模式。", __FILE__, __LINE__);
        }
    }
}

void CGlbPcm::OnAisleRegister(DWORD uiValue, const ST_PREVIOUS_IMAGES& stPrev) {
    const GLB_REGISTER_AIST stAist = GlbDecodeAisle(uiValue);
    if (stAist.AIST_WWA != stPrev.stAist.AIST_WWA || stAist.AIST_DIRA != stPrev.stAist.AIST_DIRA ||
        stAist.AIST_DIRB != stPrev.stAist.AIST_DIRB) {
        // A wrong-way passage while the sensors have failed is a fault of its own.
        if (stPrev.stAlarm.ALARM_PSSF && stAist.AIST_WWA && (stAist.AIST_DIRA || stAist.AIST_DIRB)) {
            g_cStatusData.SetStValue(SENSOR_STATE, SENSOR_STATE_FAULT);
            if (InService()) {
                g_LogOper.LogWarn(0, 0, "[%s] [%d] 通道WWA发生错误，发送模式计算", __FILE__, __LINE__);
                NotifyBiz(MSG_MODE_PROCESS);
            }
        } else {
            g_cStatusData.SetStValue(SENSOR_STATE, SENSOR_STATE_NORMAL);
        }
    }

    const int iEntry = stAist.AIST_AUTHA;
    const int iExit = stAist.AIST_AUTHB;
    {
        std::lock_guard<std::mutex> lock(m_hMutex);
        m_stGlbRegAist = stAist;
        // The entry direction flag sets the mark and the exit flag clears it. When both are set,
        // the exit flag wins because it is applied last.
        if (stAist.AIST_DIRA) m_bEntryDirAlarm = true;
        if (stAist.AIST_DIRB) m_bEntryDirAlarm = false;
        m_stChannelStatus.m_iExitSemaphore = static_cast<unsigned char>(iExit);
        m_stChannelStatus.m_iEntrySemaphore = static_cast<unsigned char>(iEntry);
    }
    g_LogOper.LogInfo(0, 0, "更新进出站有效信号计数 进站：%d 出站：%d [%s] [%d]", iEntry, iExit, __FILE__,
                      __LINE__);

    // The direction the counts point to.
    EM_OPENDOOR_DIRECTION emDir = FREE;
    if (iEntry > 0 && iExit > 0) {
        // With both counts above 0, the direction opposite the channel's configured direction is
        // chosen: an entry-direction channel gives EXIT, and any other gives ENTRY.
        emDir = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION) != CHANNELE_MODE_ENTRY_DIR ? ENTRY : EXIT;
        g_LogOper.LogInfo(0, 0, "双方向同时有信号。设置为反向GetOpenDoorDirection()=[%d]. [%s] [%d]",
                          GetOpenDoorDirection(), __FILE__, __LINE__);
    } else if (iEntry > 0) {
        emDir = ENTRY;
    } else if (iExit > 0) {
        emDir = EXIT;
    }
    // A direction change is recorded and announced once. The same direction again sends nothing.
    if (emDir != GetOpenDoorDirection()) {
        g_LogOper.LogInfo(0, 0, "修改门的方向为[%d] EXIT:0, ENTRY:1, FREE:2. [%s] [%d]", emDir, __FILE__,
                          __LINE__);
        SetOpenDoorDirection(emDir);
        g_InnerBizComm.SendCoalesced(SLE_INNER_MODULE_ID_TICKETBIZ, MSG_PCM_DOOR_DIR_CHANGED);
    }

    // The end of a passage: no direction flag left.
    if (stAist.AIST_DIRA || stAist.AIST_DIRB) return;
    switch (GetOpenDoorDirection()) {
        case EXIT:
            NotifyBiz(MSG_PCM_PASSENGER_EXIT);
            g_LogOper.LogInfo(0, 0, "乘客正常出站发送通道空闲消息 [%s] [%d]", __FILE__, __LINE__);
            // The direction goes back to FREE only when no exit count is left. With counts still
            // left, the next passage keeps the direction.
            if (iExit == 0) {
                g_LogOper.LogInfo(0, 0, "修改门的方向为FREE [%s] [%d]", __FILE__, __LINE__);
                SetOpenDoorDirection(FREE);
            }
            break;
        case ENTRY:
            NotifyBiz(MSG_PCM_PASSENGER_ENTRY);
            g_LogOper.LogInfo(0, 0, "修改门的方向为FREE [%s] [%d]", __FILE__, __LINE__);
            // Same rule for entry. The log line above is written even when counts are still left.
            if (iEntry == 0) SetOpenDoorDirection(FREE);
            break;
        default:
            g_LogOper.LogInfo(0, 0, "门的方向为FREE [%s] [%d]", __FILE__, __LINE__);
            break;
    }
}
