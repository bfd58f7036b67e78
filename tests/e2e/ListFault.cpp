// A library the end-to-end tests preload into the process binary to fail or thin the listing of one
// folder, as a shortage of descriptors, a failing disk or a listing that misses a name would. Tests only.
//
//   E2E_LIST_FAULT=FILE   while FILE exists, each folder opened whose path ends with its second word is
//                         listed as its first word says:
//                           "opendir /tran_data/sended 24"   the open fails with errno 24
//                           "readdir /tran_data/sended 5"    the listing ends on errno 5 at once
//                           "hide /tran_data/sended TRX"     names that begin with TRX are left out
//
// Without the variable, or without the file, the listings are the C library's own.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
    char szStep[16];
    char szFolder[256];
    char szArg[64];
};

// The fault in force for the path; false when there is none.
bool FaultFor(const char* pszPath, Fault* pFault) {
    const char* pszFile = getenv("E2E_LIST_FAULT");
    if (pszFile == nullptr || pszPath == nullptr) return false;
    const int iSaved = errno;
    FILE* f = fopen(pszFile, "re");
    bool bFound = false;
    if (f != nullptr) {
        if (fscanf(f, "%15s %255s %63s", pFault->szStep, pFault->szFolder, pFault->szArg) == 3) {
            const size_t n = strlen(pszPath), m = strlen(pFault->szFolder);
            bFound = n >= m && strcmp(pszPath + n - m, pFault->szFolder) == 0;
        }
        fclose(f);
    }
    errno = iSaved;
    return bFound;
}

// The listings open under a fault of their reads.
const int kSlots = 64;
struct Listing {
    DIR* pDir;
    Fault fault;
};
Listing g_aListings[kSlots];
pthread_mutex_t g_Mutex = PTHREAD_MUTEX_INITIALIZER;

template <typename T>
T Real(const char* pszName) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, pszName));
}

}  // namespace

extern "C" DIR* opendir(const char* pszPath) {
    static auto real = Real<DIR* (*)(const char*)>("opendir");
    Fault fault;
    const bool bFault = FaultFor(pszPath, &fault);
    if (bFault && strcmp(fault.szStep, "opendir") == 0) {
        errno = atoi(fault.szArg);
        return nullptr;
    }
    DIR* pDir = real(pszPath);
    if (pDir != nullptr && bFault) {
        pthread_mutex_lock(&g_Mutex);
        for (Listing& l : g_aListings)
            if (l.pDir == nullptr) {
                l.pDir = pDir;
                l.fault = fault;
                break;
            }
        pthread_mutex_unlock(&g_Mutex);
    }
    return pDir;
}

extern "C" struct dirent* readdir(DIR* pDir) {
    static auto real = Real<struct dirent* (*)(DIR*)>("readdir");
    Fault fault;
    bool bFault = false;
    pthread_mutex_lock(&g_Mutex);
    for (const Listing& l : g_aListings)
        if (l.pDir == pDir) {
            fault = l.fault;
            bFault = true;
            break;
        }
    pthread_mutex_unlock(&g_Mutex);
    if (bFault && strcmp(fault.szStep, "readdir") == 0) {
        errno = atoi(fault.szArg);
        return nullptr;
    }
    for (;;) {
        struct dirent* pEntry = real(pDir);
        if (pEntry == nullptr || !bFault || strcmp(fault.szStep, "hide") != 0 ||
            strncmp(pEntry->d_name, fault.szArg, strlen(fault.szArg)) != 0)
            return pEntry;
    }
}

extern "C" int closedir(DIR* pDir) {
    static auto real = Real<int (*)(DIR*)>("closedir");
    pthread_mutex_lock(&g_Mutex);
    for (Listing& l : g_aListings)
        if (l.pDir == pDir) l.pDir = nullptr;
    pthread_mutex_unlock(&g_Mutex);
    return real(pDir);
}
