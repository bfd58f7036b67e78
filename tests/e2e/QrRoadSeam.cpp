// What the test-only build of the process (quorvane_qr_e2e, tests/e2e/CMakeLists.txt) adds to the
// process binary's own sources and libraries, by wrapping two symbols at link time. The shipped binary
// has neither: nothing in it (no option, variable or file) switches QR ticket support on.
//
//   - QR ticket support is switched on just before the cloud gate service is set up (the start-up fixes
//     it off before that), so the single-journey handler and its result store start with the gate.
//   - E2E_WALL_OFFSET=SECONDS moves the wall clock the platform layer reads (CLOCK_REALTIME) by that
//     many seconds, so that a test chooses the day and hour the fare rules see; the monotonic clock
//     and every sleep stay real.
//
// Tests only.
#include <cstdlib>
#include <ctime>

#include "CloudAGService.h"

namespace {

time_t WallOffset() {
    static const time_t s_tOffset = [] {
        const char* psz = getenv("E2E_WALL_OFFSET");
        return psz ? static_cast<time_t>(strtoll(psz, nullptr, 10)) : 0;
    }();
    return s_tOffset;
}

}  // namespace

extern "C" {

int __real_clock_gettime(clockid_t id, struct timespec* pts);
// CCloudAGService::InitService()
void __real__ZN15CCloudAGService11InitServiceEv(CCloudAGService* pThis);

int __wrap_clock_gettime(clockid_t id, struct timespec* pts) {
    const int iRet = __real_clock_gettime(id, pts);
    if (iRet == 0 && id == CLOCK_REALTIME && pts != nullptr) pts->tv_sec += WallOffset();
    return iRet;
}

void __wrap__ZN15CCloudAGService11InitServiceEv(CCloudAGService* pThis) {
    pThis->g_IsSupportQRCode = true;
    __real__ZN15CCloudAGService11InitServiceEv(pThis);
}

}  // extern "C"
