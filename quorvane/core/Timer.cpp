/*
 * Computes absolute deadlines on the platform's monotonic clock and compares the current time
 * against them. initStTimeoutJudge fixes start and end. CheckTimeOut is true only strictly after
 * end. CTimer keeps its settings and an active flag, so Reset re-arms from now and AddAndCheck
 * reports expiry once per activation.
 */
#include "Timer.h"

#include <cstring>

#include "Platform.h"

int initStTimeoutJudge(ST_TIMEOUT_JUDGE* pJudge, int iTimeout, EM_TIMEOUT_FLAG emFlag) {
    if (!pJudge) return -1;
    pJudge->start = platform::MonotonicNow();
    pJudge->iTimeout = iTimeout;
    // Negative time-outs count as 0; seconds are clamped so the millisecond arithmetic cannot overflow.
    long long llMs = iTimeout < 0 ? 0 : iTimeout;
    if (emFlag == TIMEOUT_SECOND) {
        if (llMs > MAX_TIMEOUT_SECONDS) llMs = MAX_TIMEOUT_SECONDS;
        llMs *= 1000;
    }
    pJudge->end = pJudge->start;
    // Only the sub-second part is added to tv_nsec, with any carry going into the seconds.
    // Example: start 600000000 ns and 1500 ms give 600000000 + 500000000 = 1100000000, so 2
    // seconds are added and tv_nsec becomes 100000000.
    long lNs = pJudge->start.tv_nsec + static_cast<long>(llMs % 1000) * 1000000L;
    if (lNs >= 1000000000L) {
        pJudge->end.tv_sec += static_cast<time_t>(llMs / 1000 + 1);
        pJudge->end.tv_nsec = lNs - 1000000000L;
    } else {
        pJudge->end.tv_sec += static_cast<time_t>(llMs / 1000);
        pJudge->end.tv_nsec = lNs;
    }
    return 0;
}

bool CheckTimeOut(ST_TIMEOUT_JUDGE* pJudge) {
    if (!pJudge) return false;
    timespec now = platform::MonotonicNow();
    if (now.tv_sec > pJudge->end.tv_sec) return true;
    // Equal to end is not yet timed out.
    return now.tv_sec == pJudge->end.tv_sec && now.tv_nsec > pJudge->end.tv_nsec;
}

// The deadline is zeroed and the timer inactive until Reset.
CTimer::CTimer() : m_iTimeOut(0), m_emTimeoutFlag(TIMEOUT_SECOND), m_bIsActive(false) {
    memset(&m_stTimeoutJudge, 0, sizeof m_stTimeoutJudge);
}

CTimer::~CTimer() = default;

// Stores the settings and computes a deadline but does not activate. Values above INT_MAX are
// passed as INT_MAX.
void CTimer::Init(unsigned int uiTimeOut, EM_TIMEOUT_FLAG emFlag) {
    m_iTimeOut = uiTimeOut;
    m_emTimeoutFlag = emFlag;
    initStTimeoutJudge(&m_stTimeoutJudge, uiTimeOut > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(uiTimeOut),
                       emFlag);
}

void CTimer::Reset() {
    initStTimeoutJudge(&m_stTimeoutJudge, m_iTimeOut > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(m_iTimeOut),
                       m_emTimeoutFlag);
    m_bIsActive = true;
}

// After returning true it deactivates, so later calls are false until Reset.
bool CTimer::AddAndCheck() {
    if (!m_bIsActive) return false;
    if (!CheckTimeOut(&m_stTimeoutJudge)) return false;
    m_bIsActive = false;
    return true;
}

bool CTimer::Stop() {
    m_bIsActive = false;
    return true;
}
