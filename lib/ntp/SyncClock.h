// One SNTP query for the offset between the local clock and the time server, and the correction
// of the system clock by such an offset.
//
//   CSyncClock clock(&g_LogOper);
//   int iDiff = 0;
//   if (clock.PubNtpGetTimeDiff("10.0.0.1", 123, &iDiff) == 0) clock.PubNtpSycnTime(iDiff);
//
// The answer is used only when it is a whole server answer to our own request (SntpCodec.h); the
// wait for it (3 s) is measured on platform::MonotonicMs(). The clock is moved through the platform
// layer, which on the default build only records the change.
#pragma once

#include <atomic>
#include <cstdint>

class CLogOper;

// What every CSyncClock of the process has done; logged with each failed query.
struct ST_SNTP_COUNTERS {
    uint32_t uiQueries;
    uint32_t uiAnswers;    // answers accepted
    uint32_t uiTimeOuts;   // nothing arrived within the wait
    uint32_t uiRefused;    // answers that failed the checks
    uint32_t uiErrors;     // socket failures
};

class CSyncClock {
public:
    static const int SNTP_WAIT_MS = 3000;

    explicit CSyncClock(CLogOper* pLog = nullptr);

    // 0 with *piDiff = server time - local time in whole seconds (positive: the local clock is
    // behind); -1 when the server cannot be asked, stays silent or gives no usable answer.
    int PubNtpGetTimeDiff(const char* pszServerIp, unsigned int uiPort, int* piDiff);
    // Moves the system clock by the offset (seconds). 0, or -1 when the clock could not be set.
    int PubNtpSycnTime(int iDiff);

    static ST_SNTP_COUNTERS GetCounters();

private:
    CLogOper* m_pLog;
};
