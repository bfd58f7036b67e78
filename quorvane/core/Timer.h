// One-shot time-outs on the platform's monotonic clock.
//
//   CTimer t;
//   t.Init(3, TIMEOUT_SECOND);
//   t.Reset();                      // armed and active
//   if (t.AddAndCheck()) { ... }    // true exactly once, strictly after the deadline
//
//   ST_TIMEOUT_JUDGE j;
//   initStTimeoutJudge(&j, 1500, TIMEOUT_MILLI_SECOND);
//   while (!CheckTimeOut(&j)) { ... }
#pragma once

#include <ctime>

enum EM_TIMEOUT_FLAG { TIMEOUT_SECOND = 0, TIMEOUT_MILLI_SECOND = 1 };

typedef struct __ST_TIMEOUT_JUDGE {
    timespec start;
    timespec end;
    int iTimeout;
} ST_TIMEOUT_JUDGE;

// The longest time-out in seconds whose milliseconds still fit an int.
const int MAX_TIMEOUT_SECONDS = 2147483;

int initStTimeoutJudge(ST_TIMEOUT_JUDGE* pJudge, int iTimeout, EM_TIMEOUT_FLAG emFlag);
bool CheckTimeOut(ST_TIMEOUT_JUDGE* pJudge);

class CTimer {
public:
    CTimer();
    virtual ~CTimer();
    void Init(unsigned int uiTimeOut, EM_TIMEOUT_FLAG emFlag);
    void Reset();
    bool AddAndCheck();
    bool Stop();
    bool IsActive() const { return m_bIsActive; }

private:
    unsigned int m_iTimeOut;
    EM_TIMEOUT_FLAG m_emTimeoutFlag;
    ST_TIMEOUT_JUDGE m_stTimeoutJudge;
    bool m_bIsActive;
};
