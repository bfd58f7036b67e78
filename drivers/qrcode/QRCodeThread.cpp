/*
 * Runs one pthread body per object and keeps a stop flag that the body polls. Wait sleeps in short
 * slices and ends early once a stop is asked, so Stop's join does not hang on a long wait.
 */
#include "QRCodeThread.h"

#include <algorithm>

#include "Platform.h"

CQRCodeThread::CQRCodeThread() : m_bStop(false), m_bStarted(false), m_Id() {}

CQRCodeThread::~CQRCodeThread() { Stop(); }

int CQRCodeThread::Start(void* (*pBody)(void*), void* pArg, pthread_t* pId) {
    if (m_bStarted) return 0;
    m_bStop = false;
    const int r = pthread_create(&m_Id, nullptr, pBody, pArg);
    if (r != 0) return r;
    m_bStarted = true;
    if (pId != nullptr) *pId = m_Id;
    return 0;
}

void CQRCodeThread::Stop() {
    if (!m_bStarted) return;
    m_bStop = true;
    platform::JoinUnlessSelf(m_Id);
    m_bStarted = false;
}

bool CQRCodeThread::Wait(uint64_t ms, std::atomic<uint64_t>* pChecks) {
    const uint64_t start = platform::MonotonicMs();
    for (;;) {
        if (m_bStop) return false;
        const uint64_t elapsed = platform::MonotonicMs() - start;
        if (elapsed >= ms) return true;
        // Slices of at most 20 ms limit how late a stop is noticed. The elapsed time is read from
        // the clock each round rather than summed from the sleeps.
        platform::SleepMs(std::min<uint64_t>(ms - elapsed, 20));
        if (pChecks != nullptr) (*pChecks)++;
    }
}
