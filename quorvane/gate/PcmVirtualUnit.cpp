/*
 * Serves the shared door to one paired gate over UDP. InitPcmVirtual opens a socket link at the
 * local address and starts a service thread that, once a second, recomputes the passage lights and
 * work mode from the paired gate's and this gate's states, then serves datagrams for the rest of
 * that second. Each datagram is classified by PcmTakeRequest and accepted only from the gate
 * holding the single place in m_mapSocketSlave. Polls and reads are answered from the door's last
 * stored register reply, repacked; other requests go to the real door through the app and its
 * reply is sent back. m_hSlaveMutex guards the slave maps; m_hExecuteCmdMutex ties the recorded
 * reply address to each send.
 */
#include "PcmVirtualUnit.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "GlbPcmFrame.h"
#include "IpcMsg.h"
#include "LogOper.h"
#include "PcmApp.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "SleOperBiz.h"
#include "SpecParamAnalysis.h"
#include "StatusData.h"

namespace {

// Room for one incoming datagram and for the door's reply to a forwarded request.
const int REQUEST_BUFFER = 1000;
const int REPLY_BUFFER = 512;
const int READY_SLICE_MS = 20;   // real-time slice of the readiness wait
const int UNCHANGED_POLLS = 31;  // the 32nd unchanged poll in a row is answered as changed
const int HEARD_SECONDS = 6;     // a paired gate counts while heard less than this long ago
const int SEND_SECONDS = 5;      // an answer must be out within this
const int FORMER_LOG_SECONDS = 60;  // a former paired gate's refusals: one error line a minute at most
const size_t FORMER_MAX = 16;       // former paired gates remembered for that line
const unsigned char OPEN_ENTRY[4] = {0x90, 0x90, 0x81, 0x83};  // register 0 := 13
const unsigned char OPEN_EXIT[4] = {0x90, 0x91, 0x81, 0x83};   // register 1 := 13

}  // namespace

namespace {

// True when the bytes from iFrom to iTo (exclusive) all lie in 0x80 + range .. 0x8F + range: nibble
// bytes of data (range 0) or of register numbers (range 0x10).
bool NibbleBytes(const unsigned char* p, int iFrom, int iTo, unsigned char ucBase) {
    // Compares only the high nibble, so with ucBase 0x90 any of 90 to 9F passes; an empty range
    // (iFrom >= iTo) is true.
    for (int i = iFrom; i < iTo; ++i)
        if ((p[i] & 0xF0) != ucBase) return false;
    return true;
}

// True when every byte is a register or data nibble byte (80 to 9F).
bool CodedBytes(const unsigned char* p, int iLen) {
    // Unlike NibbleBytes, this accepts register and data nibble bytes mixed, as a multi-register
    // write carries both.
    for (int i = 0; i < iLen; ++i)
        if (p[i] < 0x80 || p[i] > 0x9F) return false;
    return true;
}

// The payload of a test setting: one of the two data bytes the driver sends (0000 ends a test, 0002
// buzzer, 0003 flap, 0004 sensor test).
bool ListedTest(const unsigned char* pPayload) {
    // The first three bytes must be exactly 80 and the fourth 80, 82, 83 or 84, so 80 80 80 83
    // passes while 80 80 80 81 or 80 80 81 80 do not.
    if (!NibbleBytes(pPayload, 0, 4, 0x80) || pPayload[0] != 0x80 || pPayload[1] != 0x80 || pPayload[2] != 0x80)
        return false;
    const unsigned char uc = pPayload[3] & 0x0F;
    return uc == 0x00 || uc == 0x02 || uc == 0x03 || uc == 0x04;
}

}  // namespace

// Sorts one datagram into the request kinds the door server handles and reports the span to
// forward in *piStart and *piLen. The span is always the whole datagram from byte 0, and it is set
// only when a kind is found; *piLen stays 0 for PCM_REQUEST_NONE.
EM_PCM_REQUEST_KIND PcmTakeRequest(const unsigned char* pData, int iLen, int* piStart, int* piLen) {
    *piStart = 0;
    *piLen = 0;
    if (pData == nullptr || iLen <= 0) return PCM_REQUEST_NONE;
    EM_PCM_REQUEST_KIND emKind = PCM_REQUEST_NONE;
    // A single byte is a request only if it is the poll byte; any other one-byte datagram is
    // ignored.
    if (iLen == 1) {
        if (pData[0] == GLB_POLL) emKind = PCM_REQUEST_POLL;
    } else if (iLen >= GLB_FRAME_OVERHEAD + 1 && pData[0] == GLB_FRAME_START && pData[iLen - 1] == GLB_FRAME_END &&
               GlbCheckSum(pData, iLen)) {
        // A whole frame: its payload runs from byte 2 to the check bytes.
        const int iPayload = iLen - GLB_FRAME_OVERHEAD - 1;
        const unsigned char* pPayload = pData + 2;
        // A frame that passes start, end and checksum is still dropped unless its command and
        // payload shape match one of these cases.
        switch (pData[1]) {
            case GLBCMD_REQUEST_REGISTER:
                // A read names registers, each as a pair of bytes from 90 to 9F, so an odd or
                // mixed payload is dropped.
                if (iPayload % 2 == 0 && NibbleBytes(pPayload, 0, iPayload, 0x90)) emKind = PCM_REQUEST_READ;
                break;
            case GLBCMD_SET_REGISTERS:
                // An opening is exactly the one-register write of 13 into register 0 or 1.
                if (iPayload == 4 && (memcmp(pPayload, OPEN_ENTRY, 4) == 0 || memcmp(pPayload, OPEN_EXIT, 4) == 0))
                    emKind = PCM_REQUEST_OPEN;
                else if (iPayload >= 4 && (pPayload[0] & 0xF0) == 0x90 && CodedBytes(pPayload, iPayload))
                    emKind = PCM_REQUEST_WRITE;
                break;
            case GLBCMD_TEST_SETTING:
                if (iPayload == 4 && ListedTest(pPayload)) emKind = PCM_REQUEST_OTHER;
                break;
            case GLBCMD_SET_PARAMETERS:
                // A parameter block is sent as two nibble bytes per parameter byte, hence twice
                // the block size.
                if (iPayload == 2 * GLB_PARAMETER_BLOCK_SIZE && NibbleBytes(pPayload, 0, iPayload, 0x80))
                    emKind = PCM_REQUEST_OTHER;
                break;
            case GLBCMD_REQUEST_PERIPHERAL_IDENTIFICATION:
            case GLBCMD_REQUEST_POSITION_SENSOR_STATUS:
                if (iPayload == 0) emKind = PCM_REQUEST_OTHER;
                break;
            default:
                break;
        }
    }
    // Only a recognised request gets a length; callers check the kind, not the length.
    if (emKind != PCM_REQUEST_NONE) *piLen = iLen;
    return emKind;
}

// Formats the address lowest byte first, as an in_addr s_addr holds it in memory, so the value
// 0x0200007F prints as 127.0.0.2. Each call overwrites the one static buffer, so a caller needing
// two addresses in one log line copies the first out before the second call.
char* ipntoa(int ip) {
    static char s_szText[64];
    const uint32_t ui = static_cast<uint32_t>(ip);
    snprintf(s_szText, sizeof s_szText, "%d.%d.%d.%d", static_cast<int>(ui & 0xFF),
             static_cast<int>((ui >> 8) & 0xFF), static_cast<int>((ui >> 16) & 0xFF),
             static_cast<int>((ui >> 24) & 0xFF));
    return s_szText;
}

CPcmVirtualUnit::CPcmVirtualUnit(CPcmApp& app)
    : m_bReadCommWorkFlag(false),
      m_szLastStatusLength(0),
      m_iCommFd(-1),
      m_bWorkFlag(false),
      m_bCommNormal(false),
      m_iAckSeqNumber(0),
      m_emLastCurrRunMode(0),
      m_bSlaveStateChanged(false),
      m_bLightChanged(false),
      m_bPcmModeChanged(false),
      m_iLastApplyLightTime(0),
      m_bEntryFlag(0),
      m_bExitFlag(0),
      m_bNormalCount(0),
      m_app(app),
      m_iUnchangedPolls(0),
      m_stAnswerTo(),
      m_stAnswerFrom(),
      m_bHaveAnswerTo(false) {}

CPcmVirtualUnit::~CPcmVirtualUnit() { Stop(); }

// Clearing the flag first ends the service loop within one 20 ms poll slice; the join is skipped
// when Stop runs on the service thread itself, and the port closes only after the thread is gone.
void CPcmVirtualUnit::Stop() {
    m_bReadCommWorkFlag = false;
    platform::JoinUnlessSelf(m_thService);
    if (mp_ComApi) mp_ComApi->ClosePort();
    mp_ComApi.reset();
    m_iCommFd = -1;
}

// m_bWorkFlag is set on every call; a second call while the thread exists returns true without
// reopening anything.
bool CPcmVirtualUnit::InitPcmVirtual() {
    m_bWorkFlag = true;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] InitPcmVirtual.", __FILE__, __LINE__);
    if (m_thService.joinable()) return true;  // started once

    char szAddress[128];
    memset(szAddress, 0, sizeof szAddress);
    CPcmApp::GetLocalIpAddress(szAddress);
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 打开串口路径为%s", __FILE__, __LINE__, szAddress);

    // The link must be a socket: ServeDatagram and _WriteCmd cast mp_ComApi to CGlbSocketApi
    // without checking, so any other link kind is refused here.
    ST_DOOR_LINK stLink = OpenDoorLink(szAddress, false);  // SetPort does nothing on a socket
    m_iCommFd = stLink.iCommFd;
    if (m_iCommFd == -1 || dynamic_cast<CGlbSocketApi*>(stLink.pLink.get()) == nullptr) {
        m_iCommFd = -1;
        g_LogOper.LogError(0, 0, "打开串口失败！ [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    mp_ComApi = std::move(stLink.pLink);

    // Set before the thread starts, so its loop condition holds on its first check.
    m_bReadCommWorkFlag = true;
    try {
        m_thService = std::thread(ReadCommDataThread, this);
    } catch (const std::system_error&) {
        // Creation failed: the link is dropped and the fd cleared so a later call starts over from
        // scratch.
        m_bReadCommWorkFlag = false;
        g_LogOper.LogError(0, 0, " [%s] [%d]创建读取串口数据线程失败!", __FILE__, __LINE__);
        mp_ComApi.reset();
        m_iCommFd = -1;
        return false;
    }
    return true;
}

void* CPcmVirtualUnit::ReadCommDataThread(void* arg) {
    CPcmVirtualUnit* pThis = static_cast<CPcmVirtualUnit*>(arg);
    // The unchanged-poll count starts fresh with each service thread.
    pThis->m_iUnchangedPolls = 0;
    while (pThis->m_bReadCommWorkFlag) {
        pThis->ApplySlaveStateOnLight();
        // One pass per second of the monotonic clock: a step of the wall clock neither stalls nor
        // hurries the loop.
        const int64_t iSecond = platform::MonotonicSeconds();
        // Datagrams are served until the second changes; a readiness wait that times out (returns
        // 0) also ends the inner loop.
        while (pThis->m_bReadCommWorkFlag && platform::MonotonicSeconds() == iSecond) {
            const int iReady = pThis->WaitReadable();
            // A poll error is logged and retried after 5 ms within the same second rather than
            // ending the thread.
            if (iReady < 0) {
                g_LogOper.LogError(0, 0, "Select Commic Invalid！ [%s] [%d]", __FILE__, __LINE__);
                platform::SleepMs(5);
                continue;
            }
            if (iReady == 0) break;
            pThis->ServeDatagram();
        }
        platform::SleepMs(5);
    }
    return nullptr;
}

// Waits up to one second for a datagram in 20 ms real-time slices, so a cleared
// m_bReadCommWorkFlag ends the wait within one slice. Returns 1 when readable, 0 on timeout or
// stop, -1 on a poll error or when only error or hangup events are reported.
int CPcmVirtualUnit::WaitReadable() {
    const uint64_t uiStart = platform::MonotonicMs();
    const platform::ClockWait clockWait(uiStart + 1000);  // a test driving the clock sees it wait
    for (;;) {
        if (!m_bReadCommWorkFlag) return 0;
        const uint64_t uiPassed = platform::MonotonicMs() - uiStart;
        if (uiPassed >= 1000) return 0;
        struct pollfd stPoll = {m_iCommFd, POLLIN, 0};
        // The last slice is shortened to what remains of the second, e.g. 15 ms when 985 ms have
        // passed.
        const int n = poll(&stPoll, 1, static_cast<int>(std::min<uint64_t>(READY_SLICE_MS, 1000 - uiPassed)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) continue;
        return (stPoll.revents & POLLIN) ? 1 : -1;
    }
}

void CPcmVirtualUnit::ServeDatagram() {
    unsigned char abRequest[REQUEST_BUFFER];
    memset(abRequest, 0, sizeof abRequest);
    // ReadPort waits up to 50 ms; nothing read means nothing to serve.
    const int iLen = mp_ComApi->ReadPort(abRequest, sizeof abRequest, 50);
    if (iLen <= 0) return;
    CGlbSocketApi* pSocket = static_cast<CGlbSocketApi*>(mp_ComApi.get());
    unsigned char abHeader[UDP_PACKET_HEADER_SIZE];
    // The sender address comes back from the packet header read of the same datagram and is used
    // as the slave key.
    const int iSocketSlave = mp_ComApi->GetPacketHeader(abHeader);
    {
        // The answer goes back to this datagram's sender, whatever arrives meanwhile.
        std::lock_guard<std::mutex> lock(m_hExecuteCmdMutex);
        // Held under the same mutex as WriteCmd, so an answer in progress never goes out with a
        // half-replaced address.
        m_stAnswerTo = pSocket->m_sockaddr;
        m_stAnswerFrom = pSocket->m_stReplyFrom;
        m_bHaveAnswerTo = true;
    }
    ServeRequest(iSocketSlave, DecodeUdpPacketHeader(abHeader), abRequest, iLen);
}

void CPcmVirtualUnit::ServeRequest(int iSocketSlave, const UdpPacketHeader& stHeader,
                                   const unsigned char* pszReq, int iLen) {
    if (pszReq == nullptr || iLen <= 0) return;
    // Every datagram with bytes is counted, even those dropped below; the test rig waits until
    // this count matches the requests its peers sent.
    ++m_ulDatagrams;
    int iStart = 0, iReqLen = 0;
    const EM_PCM_REQUEST_KIND emKind = PcmTakeRequest(pszReq, iLen, &iStart, &iReqLen);
    if (emKind == PCM_REQUEST_NONE) {
        const unsigned long ulIgnored = ++m_ulIgnored;
        if (LogThisDrop(ulIgnored))
            g_LogOper.LogWarn(0, 0, "[%s] [%d] Slave[%s] 请求无效，已丢弃 (%d bytes, 共%lu)", __FILE__, __LINE__,
                              ipntoa(iSocketSlave), iLen, ulIgnored);
        return;
    }
    // Only the paired gate is served; its state is what counts for the door.
    if (!AddSocketToMap(iSocketSlave, stHeader)) {
        const unsigned long ulStrangers = ++m_ulStrangers;
        int iHolder = 0;
        bool bLogFormer = false;
        if (RefusedFormerSlave(iSocketSlave, &iHolder, &bLogFormer)) {
            // The gate that held the place before (a restart takes longer than the 6 s): the door is
            // someone else's now, and nothing on the wire lets it be taken back.
            if (bLogFormer) {
                char szHolder[64];
                snprintf(szHolder, sizeof szHolder, "%s", ipntoa(iHolder));
                g_LogOper.LogError(0, 0,
                                   "[%s] [%d] Slave[%s] 原配对闸机，配对位置已被 Slave[%s] 占用，请求已丢弃 (共%lu)",
                                   __FILE__, __LINE__, ipntoa(iSocketSlave), szHolder, ulStrangers);
            }
        } else if (LogThisDrop(ulStrangers)) {
            g_LogOper.LogWarn(0, 0, "[%s] [%d] Slave[%s] 非配对闸机，请求已丢弃 (共%lu)", __FILE__, __LINE__,
                              ipntoa(iSocketSlave), ulStrangers);
        }
        return;
    }
    CDoorUnit* pUnit = m_app.m_pGlbPcm;
    // With the real door's link down nothing is answered, so the paired gate sees silence rather
    // than stale state.
    if (pUnit == nullptr || !pUnit->GetCommStatus()) {
        ++m_ulUnanswered;
        return;
    }
    unsigned char abStatus[sizeof pUnit->m_szLastStatus];
    memset(abStatus, 0, sizeof abStatus);
    // One snapshot of the door's last register reply serves both poll and read answers for this
    // datagram.
    const unsigned int uiStatusLen = pUnit->GetLastStatus(abStatus, sizeof abStatus);

    switch (emKind) {
        case PCM_REQUEST_POLL:
            ++m_ulPolls;
            AnswerPoll(iSocketSlave, abStatus, uiStatusLen);
            break;
        case PCM_REQUEST_READ:
            ++m_ulReads;
            AnswerRead(iSocketSlave, stHeader, abStatus, uiStatusLen);
            break;
        case PCM_REQUEST_WRITE:
            ++m_ulAcked;
            // Writes are acknowledged as changed without touching the door.
            SendPollingAck(true);
            break;
        default:
            Forward(iSocketSlave, emKind, pszReq + iStart, iReqLen);
            break;
    }
    // Set once a request reaches the answering stage, whether or not the answer was sent.
    m_bCommNormal = true;
}

// Answers a poll with 41 E1 (changed) or 41 E0 (unchanged), comparing the door's current
// registers, repacked, against what this gate was last sent by AnswerRead.
void CPcmVirtualUnit::AnswerPoll(int iSocketSlave, const unsigned char* pszStatus, unsigned int uiLen) {
    // Nothing to compare before the door's registers have been read once.
    if (uiLen < 3) {
        SendPollingAck(false);
        return;
    }
    bool bChanged = true;
    unsigned char abLast[sizeof(PCM_STATUS_DATA::m_szLastStatus)];
    bool bKnown = false;
    {
        std::lock_guard<std::mutex> lock(m_hSlaveMutex);
        const auto it = m_mapSocketSlave.find(iSocketSlave);
        if (it != m_mapSocketSlave.end()) {
            memcpy(abLast, it->second.m_szLastStatus, sizeof abLast);
            bKnown = true;
        }
    }
    // A sender not found in the map is answered as changed. The count of unchanged polls is one
    // for the server, not per gate: after 31 unchanged answers in a row the next is forced to
    // changed and the count restarts, so a gate rereads at least every 32 polls.
    if (bKnown) {
        unsigned char abNew[sizeof abLast];
        memcpy(abNew, pszStatus, uiLen);
        if (CheckIsRegChanged(abNew, abLast, static_cast<int>(uiLen))) {
            g_LogOper.LogDebug(0, 0, "CheckIsRegChanged true; iSocketSlave:%d m_szLastStatusLength %d",
                               iSocketSlave, static_cast<int>(uiLen));
            bChanged = true;
            m_iUnchangedPolls = 0;
        } else if (m_iUnchangedPolls < UNCHANGED_POLLS) {
            bChanged = false;
            ++m_iUnchangedPolls;
        } else {
            bChanged = true;
            m_iUnchangedPolls = 0;
        }
    }
    SendPollingAck(bChanged);
}

// Answers a read with the door's register reply repacked, then stores what was sent, so later
// polls compare against exactly those bytes.
void CPcmVirtualUnit::AnswerRead(int iSocketSlave, const UdpPacketHeader& stHeader,
                                 const unsigned char* pszStatus, unsigned int uiLen) {
    if (uiLen < 3) {
        // No register reply stored yet: nothing that could be sent.
        ++m_ulUnanswered;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] no register reply stored yet, read of %s not answered", __FILE__,
                           __LINE__, ipntoa(iSocketSlave));
        return;
    }
    unsigned char abNew[sizeof(PCM_STATUS_DATA::m_szLastStatus)];
    memcpy(abNew, pszStatus, uiLen);
    unsigned char abRepacked[sizeof abNew + 1];
    RepackRegData(abNew, static_cast<int>(uiLen), abRepacked);
    // The answer length is the stored reply's length; repacking changes bytes, never the count.
    if (!SendStatusAck(abRepacked, static_cast<int>(uiLen))) {
        g_LogOper.LogError(0, 0, "Send SendStatusAck Faild！ [%s] [%d]", __FILE__, __LINE__);
        return;
    }
    PCM_STATUS_DATA stData;
    memset(&stData, 0, sizeof stData);
    memcpy(stData.m_szLastStatus, abRepacked, uiLen);
    stData.stUdpPacketHeader = stHeader;
    // The read also refreshes the sender's heard time.
    stData.iLastUpdateTime = static_cast<time_t>(platform::MonotonicSeconds());
    std::lock_guard<std::mutex> lock(m_hSlaveMutex);
    // The sender was recorded on arrival; replace its entry only while it is still kept.
    const auto it = m_mapSocketSlave.find(iSocketSlave);
    // The place may have changed hands while the answer was being sent; a gate that lost it is not
    // written back.
    if (it != m_mapSocketSlave.end()) it->second = stData;
}

// Passes a request to the real door through the app and sends the door's reply back to the
// requesting gate; a door failure leaves the gate unanswered.
void CPcmVirtualUnit::Forward(int iSocketSlave, EM_PCM_REQUEST_KIND emKind, const unsigned char* pszReq,
                              int iLen) {
    unsigned char abRequest[REQUEST_BUFFER];
    memcpy(abRequest, pszReq, static_cast<size_t>(iLen));
    unsigned char abReply[REPLY_BUFFER];
    memset(abReply, 0, sizeof abReply);
    int iReplyLen = sizeof abReply;
    if (emKind == PCM_REQUEST_OPEN)
        g_LogOper.LogInfo(0, 0, "[%s] [%d] Slave[%s] 开门方向[%s]", __FILE__, __LINE__, ipntoa(iSocketSlave),
                          pszReq[3] == 0x90 ? "进站" : "出站");
    ++m_ulForwarded;
    if (m_app.ExcuteCmd(abRequest, iLen, abReply, &iReplyLen) != GLBPCM_RET_OK) {
        ++m_ulUnanswered;
        g_LogOper.LogError(0, 0, "Send R232 Faild！ [%s] [%d]", __FILE__, __LINE__);
        return;
    }
    if (WriteCmd(abReply, iReplyLen) != GLBPCM_RET_OK)
        g_LogOper.LogError(0, 0, "Send R485 Faild！ [%s] [%d]", __FILE__, __LINE__);
}

EM_PCM_RETURN_CODE CPcmVirtualUnit::WriteCmd(unsigned char* pszTxBuf, int iTxLen) {
    std::lock_guard<std::mutex> lock(m_hExecuteCmdMutex);
    return _WriteCmd(pszTxBuf, iTxLen);
}

// Sends one answer to the address recorded by ServeDatagram, retrying for up to SEND_SECONDS of
// the monotonic clock; callers hold m_hExecuteCmdMutex.
EM_PCM_RETURN_CODE CPcmVirtualUnit::_WriteCmd(unsigned char* pszTxBuf, int iTxLen) {
    CGlbSocketApi* pSocket = static_cast<CGlbSocketApi*>(mp_ComApi.get());
    if (pSocket == nullptr || pszTxBuf == nullptr || iTxLen <= 0) {
        g_LogOper.LogError(0, 0, "没有发送任何数据！ [%s] [%d]", __FILE__, __LINE__);
        return GLBPCM_COMM_INVALID;
    }
    // Queued requests are left for their turn: each is answered, to its own sender.
    if (m_bHaveAnswerTo) {
        pSocket->m_sockaddr = m_stAnswerTo;
        pSocket->m_stReplyFrom = m_stAnswerFrom;
    }
    const int64_t iStart = platform::MonotonicSeconds();
    int iSent = 0;
    while (platform::MonotonicSeconds() <= iStart + SEND_SECONDS) {
        const int n = pSocket->WritePort(pszTxBuf + iSent, iTxLen - iSent, 100);
        // A write returning nothing is a failure at once, without waiting out the time.
        if (n < 1) {
            g_LogOper.LogError(0, 0, "没有发送任何数据！ [%s] [%d]", __FILE__, __LINE__);
            return GLBPCM_COMM_INVALID;
        }
        // A datagram goes out whole: the link counts its header too.
        iSent += std::max(0, n - UDP_PACKET_HEADER_SIZE);
        if (iSent >= iTxLen) {
            ++m_ulAnswers;
            return GLBPCM_RET_OK;
        }
        platform::SleepMs(5);
        g_LogOper.LogWarn(0, 0, "发送数据但不完整！ [%s] [%d]", __FILE__, __LINE__);
    }
    g_LogOper.LogError(0, 0, "发送数据不成功！ [%s] [%d]", __FILE__, __LINE__);
    return GLBPCM_SEND_FAILD;
}

bool CPcmVirtualUnit::SendStatusAck(unsigned char* pszTxBuf, int iTxLen) {
    if (WriteCmd(pszTxBuf, iTxLen) == GLBPCM_RET_OK) return true;
    g_LogOper.LogError(0, 0, "SendStatusAck Faild！ [%s] [%d]", __FILE__, __LINE__);
    return false;
}

// The changed flag only picks the second byte, E1 or E0.
bool CPcmVirtualUnit::SendPollingAck(bool bChanged) {
    unsigned char abAck[2] = {0x41, static_cast<unsigned char>(bChanged ? 0xE1 : 0xE0)};
    if (WriteCmd(abAck, sizeof abAck) == GLBPCM_RET_OK) return true;
    g_LogOper.LogError(0, 0, "SendPolling Faild！ [%s] [%d]", __FILE__, __LINE__);
    return false;
}

// Keeps the single paired gate. A known sender gets its header and heard time refreshed and the
// light state marked for recomputation; a new sender is added when there is room or when the least
// recently heard entry has been silent for HEARD_SECONDS, otherwise refused. Returns whether the
// sender may be served.
bool CPcmVirtualUnit::AddSocketToMap(int iSocketSlave, UdpPacketHeader stUdpPacketHeader) {
    const time_t iNow = static_cast<time_t>(platform::MonotonicSeconds());
    bool bKnown = false;
    {
        std::lock_guard<std::mutex> lock(m_hSlaveMutex);
        auto it = m_mapSocketSlave.find(iSocketSlave);
        if (it != m_mapSocketSlave.end()) {
            bKnown = true;
            const UdpPacketHeader& stOld = it->second.stUdpPacketHeader;
            if (stOld.CurrServiceMode != stUdpPacketHeader.CurrServiceMode ||
                stOld.DevicePhisicalType != stUdpPacketHeader.DevicePhisicalType)
                g_LogOper.LogDebug(
                    0, 0,
                    "CPcmVirtualUnit status change iSocketSlave:%d, ip:%s, CurrServiceMode[%d][%d] "
                    "DevicePhisicalType[%d][%d] ",
                    iSocketSlave, ipntoa(iSocketSlave), static_cast<int>(stOld.CurrServiceMode),
                    static_cast<int>(stUdpPacketHeader.CurrServiceMode),
                    static_cast<int>(stOld.DevicePhisicalType),
                    static_cast<int>(stUdpPacketHeader.DevicePhisicalType));
            it->second.stUdpPacketHeader = stUdpPacketHeader;
            it->second.iLastUpdateTime = iNow;
        } else {
            if (m_mapSocketSlave.size() >= SLAVE_MAX) {
                // The place is taken while its gate is heard; a gate silent for 6 s gives it up.
                auto itOldest = m_mapSocketSlave.begin();
                for (auto itAll = m_mapSocketSlave.begin(); itAll != m_mapSocketSlave.end(); ++itAll)
                    if (itAll->second.iLastUpdateTime < itOldest->second.iLastUpdateTime) itOldest = itAll;
                // E.g. with the holder last heard at 100 s, a stranger at 105 s is refused and one
                // at 106 s takes the place.
                if (iNow - itOldest->second.iLastUpdateTime < HEARD_SECONDS) return false;
                // The place changes hands: whoever sends next is served, whatever gate it is.
                char szOld[64];
                snprintf(szOld, sizeof szOld, "%s", ipntoa(itOldest->first));
                g_LogOper.LogError(0, 0,
                                   "[%s] [%d] CPcmVirtualUnit Slave[%s] silent %ds, ip:%s paired now: the shared door "
                                   "is served to it",
                                   __FILE__, __LINE__, szOld, static_cast<int>(iNow - itOldest->second.iLastUpdateTime),
                                   ipntoa(iSocketSlave));
                // At most FORMER_MAX gates are remembered; the one that lost its place earliest
                // (lowest uiLost) is forgotten first.
                if (m_mapFormerSlave.size() >= FORMER_MAX) {
                    auto itFirst = m_mapFormerSlave.begin();
                    for (auto itAll = m_mapFormerSlave.begin(); itAll != m_mapFormerSlave.end(); ++itAll)
                        if (itAll->second.uiLost < itFirst->second.uiLost) itFirst = itAll;
                    m_mapFormerSlave.erase(itFirst);
                }
                // The evicted gate is remembered so its later requests are reported as a former
                // holder rather than as a stranger.
                m_mapFormerSlave[itOldest->first] = ST_FORMER_SLAVE{FORMER_NOT_LOGGED, ++m_uiPlacesLost};
                m_mapSocketSlave.erase(itOldest);
                ++m_ulReplaced;
            }
            PCM_STATUS_DATA stData;
            // A new holder starts with zeroed stored status, so its first poll compares against
            // zeros and is normally answered as changed.
            memset(&stData, 0, sizeof stData);
            stData.stUdpPacketHeader = stUdpPacketHeader;
            stData.iLastUpdateTime = iNow;
            m_mapSocketSlave[iSocketSlave] = stData;
            m_mapFormerSlave.erase(iSocketSlave);  // it holds the place (again)
            g_LogOper.LogDebug(0, 0, "CPcmVirtualUnit AddSocketToMap iSocketSlave:%d, ip:%s.", iSocketSlave,
                               ipntoa(iSocketSlave));
        }
    }
    // Marked outside the lock; only a known sender triggers it, so a new holder's state is counted
    // on the next per-second pass.
    if (bKnown) PushSlaveStateChanged();
    return true;
}

// Tells whether the refused sender once held the place and names the current holder (0 when the
// map is empty). *pbLog is set the first time and then again only when FORMER_LOG_SECONDS have
// passed since the last logged refusal.
bool CPcmVirtualUnit::RefusedFormerSlave(int iSocketSlave, int* piHolder, bool* pbLog) {
    *pbLog = false;
    std::lock_guard<std::mutex> lock(m_hSlaveMutex);
    const auto it = m_mapFormerSlave.find(iSocketSlave);
    if (it == m_mapFormerSlave.end()) return false;
    *piHolder = m_mapSocketSlave.empty() ? 0 : m_mapSocketSlave.begin()->first;
    const int64_t iNow = platform::MonotonicSeconds();
    if (it->second.iLogged == FORMER_NOT_LOGGED || iNow - it->second.iLogged >= FORMER_LOG_SECONDS) {
        it->second.iLogged = iNow;
        *pbLog = true;
    }
    return true;
}

// In maintenance entry mode the flag is left alone.
void CPcmVirtualUnit::PushSlaveStateChanged() {
    if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY) return;
    m_bSlaveStateChanged = true;
}

// Derives the passage lights and the door's work mode from who is in service: the paired gate if
// heard within HEARD_SECONDS and in normal or warning state, and this gate by its own state.
// Physical type 1 counts as entry, any other type as exit. The door is driven only when a
// direction or the in-service count crosses zero.
void CPcmVirtualUnit::ApplySlaveStateOnLight() {
    if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY) return;
    const int64_t iNow = platform::MonotonicSeconds();
    // m_iLastApplyLightTime changes only when something was applied, so calls are skipped just
    // within one second after a change; otherwise every pass recomputes.
    if (iNow - m_iLastApplyLightTime < 1) return;

    int iEntry = 0, iExit = 0, iNormal = 0;
    {
        std::lock_guard<std::mutex> lock(m_hSlaveMutex);
        for (const auto& entry : m_mapSocketSlave) {
            const PCM_STATUS_DATA& st = entry.second;
            if (iNow - static_cast<int64_t>(st.iLastUpdateTime) >= HEARD_SECONDS) continue;
            const uint32_t uiMode = st.stUdpPacketHeader.CurrServiceMode;
            if (uiMode != SERVICE_STATE_DEVICE_NORMAL && uiMode != SERVICE_STATE_DEVICE_WARNING) continue;
            ++iNormal;
            if (st.stUdpPacketHeader.DevicePhisicalType == 1)
                ++iEntry;
            else
                ++iExit;
        }
    }
    const int iOwnState = g_cStatusData.GetStValue(SERVICE_STATE);
    if (iOwnState == SERVICE_STATE_DEVICE_NORMAL || iOwnState == SERVICE_STATE_DEVICE_WARNING) {
        ++iNormal;
        unsigned int uiType = 0;
        if (g_SpecParam.GetSpecParamValue(AG_PHYSICAL_TYPE, &uiType) == 0 && uiType == 1)
            ++iEntry;
        else
            ++iExit;
    }
    m_bLightChanged = false;
    m_bPcmModeChanged = false;
    m_bSlaveStateChanged = false;

    // Passages still authorised one way keep the other way closed.
    CDoorUnit* pUnit = m_app.m_pGlbPcm;
    if (pUnit != nullptr) {
        ST_CHANNEL_STATUS stChannel;
        memset(&stChannel, 0, sizeof stChannel);
        if (pUnit->GetChannelStatus(&stChannel)) {
            // E.g. this gate in service as entry and the paired gate as exit give entry 1, exit 1;
            // while the door still holds an entry authorisation, exit drops to 0, which is a light
            // change if exit was on before.
            if (stChannel.m_iEntrySemaphore > 0) iExit = 0;
            if (stChannel.m_iExitSemaphore > 0) iEntry = 0;
        }
    }
    // Only on or off matters: going from one gate to two in a direction changes nothing.
    if ((iEntry >= 1) != (m_bEntryFlag >= 1) || (iExit >= 1) != (m_bExitFlag >= 1)) {
        m_bLightChanged = true;
        m_bSlaveStateChanged = true;
    }
    if ((iNormal >= 1) != (m_bNormalCount >= 1)) {
        m_bPcmModeChanged = true;
        m_bSlaveStateChanged = true;
    }
    // The counts are stored whether or not anything changed, so the next pass compares against
    // this one.
    m_bEntryFlag = iEntry;
    m_bExitFlag = iExit;
    m_bNormalCount = iNormal;

    if (m_bLightChanged) {
        m_app.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_RED);
        g_LogOper.LogDebug(0, 0, "[%s][%d] ControlDirIndication after [%d]s.", "ApplySlaveStateOnLight",
                           __LINE__, static_cast<int>(iNow - m_iLastApplyLightTime));
        m_iLastApplyLightTime = iNow;
    }
    if (m_bPcmModeChanged) {
        // Any gate in service puts the door under entry and exit control; none takes it out of
        // service.
        m_app.SetPcmWorkMode(
            m_bNormalCount >= 1 ? GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL : GLBPCM_MODE_OUT_OF_SERVICE, true);
        g_LogOper.LogDebug(0, 0, "[%s][%d] SetPcmWorkMode after [%d]s.", "ApplySlaveStateOnLight", __LINE__,
                           static_cast<int>(iNow - m_iLastApplyLightTime));
        m_iLastApplyLightTime = iNow;
    }
    m_bSlaveStateChanged = false;
}

// Copies the door's register reply into pRepackedRegData, which must hold the stored-status size
// plus one byte, zero-filled first. Inside register 10's values this server's own output bits are
// cleared and its maintenance and sensor-test flags set, then the checksum is recomputed so the
// frame stays valid.
void CPcmVirtualUnit::RepackRegData(unsigned char* pNewRegData, int iLen, unsigned char* pRepackedRegData) {
    const int iRoom = static_cast<int>(sizeof(PCM_STATUS_DATA::m_szLastStatus));
    memset(pRepackedRegData, 0, static_cast<size_t>(iRoom) + 1);
    if (pNewRegData == nullptr || iLen <= 0) return;
    iLen = std::min(iLen, iRoom);
    memcpy(pRepackedRegData, pNewRegData, static_cast<size_t>(iLen));

    // The first 90 9A before the first zero byte: the tag of register 10.
    int iTag = -1;
    // The search stops at the first zero byte, so a reply shorter than its buffer is never
    // searched in its zero padding.
    for (int i = 0; i + 1 < iLen && pRepackedRegData[i] != 0 && pRepackedRegData[i + 1] != 0; ++i) {
        if (pRepackedRegData[i] == 0x90 && pRepackedRegData[i + 1] == 0x9A) {
            iTag = i;
            break;
        }
    }
    if (iTag >= 0) {
        // The server's own outputs are not shown; its maintenance and sensor-test flags are. Only value
        // bytes before the check bytes are touched.
        const int iValueEnd = std::min(iTag + 2 + 8, iLen - 3);
        for (int i = iTag + 2; i < iValueEnd; ++i) pRepackedRegData[i] = 0x80;
        if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY) {
            if (iTag + 2 < iValueEnd) pRepackedRegData[iTag + 2] = 0x81;
            if (g_cSleOperBiz.GetCurrentFunctionCode() == MSG_APPUI_GATE_SENSOR_TEST && iTag + 3 < iValueEnd)
                pRepackedRegData[iTag + 3] = 0x81;
        } else {
            // Outside maintenance entry the current function code is cleared, so a sensor test
            // cannot carry over into a later maintenance session.
            g_cSleOperBiz.SetCurrentFunctionCode(0);
        }
    }
    // The two check bytes sit just before the last byte, which is the frame end.
    if (iLen >= 3)
        GetCheckSum(pRepackedRegData, iLen, &pRepackedRegData[iLen - 3], &pRepackedRegData[iLen - 2]);
}

// Repacks the new reply the way AnswerRead did before storing it, so only a change in the door's
// registers, not in the server's own rewriting, counts as changed.
bool CPcmVirtualUnit::CheckIsRegChanged(unsigned char* pNewRegData, unsigned char* pLastRegData, int iLen) {
    const int iRoom = static_cast<int>(sizeof(PCM_STATUS_DATA::m_szLastStatus));
    iLen = std::max(0, std::min(iLen, iRoom));
    unsigned char abRepacked[sizeof(PCM_STATUS_DATA::m_szLastStatus) + 1];
    RepackRegData(pNewRegData, iLen, abRepacked);
    return memcmp(abRepacked, pLastRegData, static_cast<size_t>(iLen)) != 0;
}

void CPcmVirtualUnit::GetCheckSum(const unsigned char* pszData, int iLen, unsigned char* pucChecksumHigh,
                                  unsigned char* pucChecksumLow) {
    GlbGetCheckSum(pszData, iLen, pucChecksumHigh, pucChecksumLow);
}

// Checks only the frame's shape (a lone poll byte, or start and end bytes around the minimum
// length), not its checksum.
bool CPcmVirtualUnit::CheckIntegrity(const unsigned char* szData, int iLen) {
    if (szData == nullptr || iLen <= 0) return false;
    if (iLen == 1) return szData[0] == GLB_POLL;
    return iLen >= GLB_FRAME_OVERHEAD + 1 && szData[0] == GLB_FRAME_START && szData[iLen - 1] == GLB_FRAME_END;
}

// Fewer than three bytes cannot hold check bytes and an end byte, so they fail here rather than in
// GlbCheckSum.
bool CPcmVirtualUnit::CheckSum(const unsigned char* pszData, int iLen) {
    return pszData != nullptr && iLen >= 3 && GlbCheckSum(pszData, iLen);
}

size_t CPcmVirtualUnit::SlaveCount() {
    std::lock_guard<std::mutex> lock(m_hSlaveMutex);
    return m_mapSocketSlave.size();
}

// The entry is copied out under the lock; a null pData or an unknown sender gives false.
bool CPcmVirtualUnit::GetSlave(int iSocketSlave, PCM_STATUS_DATA* pData) {
    std::lock_guard<std::mutex> lock(m_hSlaveMutex);
    const auto it = m_mapSocketSlave.find(iSocketSlave);
    if (it == m_mapSocketSlave.end() || pData == nullptr) return false;
    *pData = it->second;
    return true;
}

// Copies each counter field by field into one structure for callers such as the test rig, which
// compares ulDatagrams against requests sent.
ST_PCM_SERVER_COUNTERS CPcmVirtualUnit::GetCounters() const {
    ST_PCM_SERVER_COUNTERS st;
    st.ulDatagrams = m_ulDatagrams;
    st.ulIgnored = m_ulIgnored;
    st.ulUnanswered = m_ulUnanswered;
    st.ulPolls = m_ulPolls;
    st.ulReads = m_ulReads;
    st.ulForwarded = m_ulForwarded;
    st.ulAcked = m_ulAcked;
    st.ulAnswers = m_ulAnswers;
    st.ulReplaced = m_ulReplaced;
    st.ulStrangers = m_ulStrangers;
    return st;
}
