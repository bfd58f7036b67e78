// A library the end-to-end tests preload into the process binary to stop its start-up at one point:
// the key lookup of the ticket business queue's marker file (the step after the exchange has started
// and before the maintenance process is told that work begins). Tests only.
//
//   E2E_QUEUE_KEY_HOLD=FILE   the lookup waits until FILE exists (at most 120 s), then goes on
//   E2E_QUEUE_KEY_EXIT=CODE   then the process leaves there with exit(CODE), as a failed start-up does
//
// Without either variable the lookup is the C library's own.
#include <dlfcn.h>
#include <sys/ipc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBusinessQueueMarker(const char* pszPath) {
    static const char kMarker[] = "/Run/Res/TmpFiles/QuorvaneBiz";
    const size_t n = pszPath ? strlen(pszPath) : 0;
    const size_t m = sizeof kMarker - 1;
    return n >= m && strcmp(pszPath + n - m, kMarker) == 0;
}

}  // namespace

extern "C" key_t ftok(const char* pszPath, int iProjectId) {
    typedef key_t (*Ftok)(const char*, int);
    static Ftok real = reinterpret_cast<Ftok>(dlsym(RTLD_NEXT, "ftok"));
    if (IsBusinessQueueMarker(pszPath)) {
        if (const char* pszRelease = getenv("E2E_QUEUE_KEY_HOLD")) {
            // At most as long as a test waits for an event (kEventWaitMs), by the clock, however long
            // each look takes on a busy machine: the test releases it once its peers are registered.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (access(pszRelease, F_OK) != 0 && std::chrono::steady_clock::now() < giveUp) usleep(1000);
        }
        if (const char* pszCode = getenv("E2E_QUEUE_KEY_EXIT")) exit(atoi(pszCode));
    }
    return real ? real(pszPath, iProjectId) : static_cast<key_t>(-1);
}
