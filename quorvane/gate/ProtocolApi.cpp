/*
 * Base byte link for the door drivers, plus the factory that chooses between a serial and a UDP
 * link from a path. CProtocolApi's port methods do nothing and return 0. Its traffic counters are
 * protected atomics, which GetCounters copies into a plain struct and LogCounters writes to the
 * process log. OpenDoorLink copies the path and picks CGlbComApi or CGlbSocketApi by
 * IsSerialDoorPath. It then calls OpenPort and SetPort in that order, logs either failure and
 * returns the link regardless.
 */
#include "ProtocolApi.h"

#include <cstring>

#include "GlbComApi.h"
#include "GlbSocketApi.h"
#include "LogOper.h"
#include "Platform.h"
#include "ProcessGlobals.h"

// The tests read 10010 when ScopedDoorPort(0) leaves the default and 23456 when it sets 23456.
int DoorPort() { return platform::Port("AFC_DOOR_PORT", 10010); }

// iOpenCom starts at -1, meaning no serial descriptor is open yet.
CProtocolApi::CProtocolApi() : iOpenCom(-1) { memset(szComApiLog, 0, sizeof szComApiLog); }

CProtocolApi::~CProtocolApi() {}

int CProtocolApi::ClearPort(ClearType) { return 0; }
int CProtocolApi::OpenPort(char*, bool) { return 0; }
int CProtocolApi::SetPort(int, int, char, int) { return 0; }
int CProtocolApi::WritePort(unsigned char*, int, int) { return 0; }
int CProtocolApi::ReadPort(unsigned char*, int, int) { return 0; }
int CProtocolApi::ClosePort() { return 0; }
int CProtocolApi::GetPacketHeader(unsigned char*) { return 0; }
int CProtocolApi::SetPacketHeader(unsigned char*) { return 0; }

// Each atomic is loaded on its own, so a snapshot taken during traffic is not one instant: frames
// and bytes can disagree by a write in flight.
ST_DOOR_LINK_COUNTERS CProtocolApi::GetCounters() const {
    ST_DOOR_LINK_COUNTERS st;
    st.ulFramesSent = m_ulFramesSent;
    st.ulFramesReceived = m_ulFramesReceived;
    st.ulBytesSent = m_ulBytesSent;
    st.ulBytesReceived = m_ulBytesReceived;
    st.ulReadTimeouts = m_ulReadTimeouts;
    st.ulRefusedDatagrams = m_ulRefusedDatagrams;
    st.ulCutDatagrams = m_ulCutDatagrams;
    st.ulDrainedDatagrams = m_ulDrainedDatagrams;
    st.ulForeignDatagrams = m_ulForeignDatagrams;
    return st;
}

// A null pszWhen is printed as empty text so %s never receives null.
void CProtocolApi::LogCounters(const char* pszWhen) const {
    const ST_DOOR_LINK_COUNTERS st = GetCounters();
    g_LogOper.LogInfo(0, 0,
                      "[%s][%d]%s: frames sent=%lu received=%lu bytes sent=%lu received=%lu read timeouts=%lu "
                      "refused=%lu cut=%lu drained=%lu foreign=%lu",
                      __FILE__, __LINE__, pszWhen ? pszWhen : "", st.ulFramesSent, st.ulFramesReceived,
                      st.ulBytesSent, st.ulBytesReceived, st.ulReadTimeouts, st.ulRefusedDatagrams,
                      st.ulCutDatagrams, st.ulDrainedDatagrams, st.ulForeignDatagrams);
}

// Only the first four characters are compared, so "/dev" and "/devices" both count as serial; a
// null path does not.
bool IsSerialDoorPath(const char* pszPath) { return pszPath != nullptr && strncmp(pszPath, "/dev", 4) == 0; }

ST_DOOR_LINK OpenDoorLink(const char* pszPath, bool bType) {
    // OpenPort takes a writable text: work on a bounded copy.
    char szPath[128] = {0};
    // The zeroed array and the size-1 limit keep the copy NUL-terminated, cutting paths at 127
    // characters; a null path stays empty, which the UDP link takes as loopback.
    if (pszPath != nullptr) strncpy(szPath, pszPath, sizeof szPath - 1);

    ST_DOOR_LINK stLink;
    stLink.bNetComm = !IsSerialDoorPath(szPath);
    if (stLink.bNetComm)
        stLink.pLink.reset(new CGlbSocketApi());
    else
        stLink.pLink.reset(new CGlbComApi());
    // pLink is never null here; iCommFd keeps OpenPort's -1 on failure.
    stLink.iCommFd = stLink.pLink->OpenPort(szPath, bType);
    if (stLink.iCommFd == -1) g_LogOper.LogError(0, 0, "打开串口失败！ [%s] [%d]", __FILE__, __LINE__);
    // SetPort runs even after a failed open, so a missing device logs both lines, as the test
    // expects.
    if (stLink.pLink->SetPort(9600, 8, 'N', 1) != 0)
        g_LogOper.LogError(0, 0, "设置串口失败！ [%s] [%d]", __FILE__, __LINE__);
    return stLink;
}
