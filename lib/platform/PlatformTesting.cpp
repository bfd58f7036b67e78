#include "PlatformTesting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Platform.h"

namespace fs = std::filesystem;

namespace platform {
namespace testing {

TempRoot::TempRoot() {
    m_previous = DataRoot();
    std::string tmpl = (fs::temp_directory_path() / "quorvane-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    MakeDirs(m_path + "/data/Afc/Run/Res/TmpFiles");
    MakeDirs(m_path + "/data/Afc/Log");
    MakeDirs(m_path + "/data/Afc/Config");
    MakeDirs(m_path + "/data/Afc/Data");
    SetDataRoot(m_path);
}

TempRoot::~TempRoot() {
    SetDataRoot(m_previous);
    if (!getenv("QUORVANE_KEEP_TEMP")) {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
}

std::string TempRoot::Afc(const std::string& rel) const {
    if (rel.compare(0, 10, "/data/Afc/") == 0) return m_path + rel;
    return m_path + "/data/Afc/" + rel;
}

static std::string Resolve(const TempRoot& r, const std::string& rel) {
    if (!rel.empty() && rel[0] == '/') return r.Path() + rel;
    return r.Path() + "/" + rel;
}

void TempRoot::WriteFile(const std::string& rel, const std::string& content) const {
    std::string p = Resolve(*this, rel);
    MakeDirs(fs::path(p).parent_path().string());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempRoot::ReadFile(const std::string& rel) const { return ReadWholeFile(Resolve(*this, rel)); }

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
std::mutex g_exitMutex;
std::vector<int> g_exitStatuses;
void CatchExit(int status) {
    std::lock_guard<std::mutex> lock(g_exitMutex);
    g_exitStatuses.push_back(status);
}
}  // namespace

ScopedTimeZone::ScopedTimeZone(const char* pszTz) {
    const char* pszOld = getenv("TZ");
    m_bHad = pszOld != nullptr;
    if (pszOld) m_strOld = pszOld;
    setenv("TZ", pszTz, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_bHad)
        setenv("TZ", m_strOld.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

ExitCatcher::ExitCatcher() {
    {
        std::lock_guard<std::mutex> lock(g_exitMutex);
        g_exitStatuses.clear();
    }
    SetExitInterceptor(&CatchExit);
}
ExitCatcher::~ExitCatcher() { SetExitInterceptor(nullptr); }
std::vector<int> ExitCatcher::Statuses() const {
    std::lock_guard<std::mutex> lock(g_exitMutex);
    return g_exitStatuses;
}

namespace {
std::mutex g_stepMutex;
std::vector<std::string> g_steps;
void RecordStep(const char* step, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_stepMutex);
    g_steps.push_back(std::string(step) + " " + path);
}
}  // namespace

FileStepRecorder::FileStepRecorder() {
    {
        std::lock_guard<std::mutex> lock(g_stepMutex);
        g_steps.clear();
    }
    SetFileStepObserver(&RecordStep);
}
FileStepRecorder::~FileStepRecorder() { SetFileStepObserver(nullptr); }
std::vector<std::string> FileStepRecorder::Steps() const {
    std::lock_guard<std::mutex> lock(g_stepMutex);
    return g_steps;
}

DrivenClock::DrivenClock() { UseDrivenClock(true); }
DrivenClock::~DrivenClock() { UseDrivenClock(false); }
void DrivenClock::Advance(uint64_t ms) { AdvanceClock(ms); }
void DrivenClock::AdvanceInSteps(uint64_t totalMs, uint64_t stepMs, uint64_t realPauseMs) {
    if (stepMs == 0) stepMs = 1;
    for (uint64_t done = 0; done < totalMs; done += stepMs) {
        AdvanceClock(std::min(stepMs, totalMs - done));
        std::this_thread::sleep_for(std::chrono::milliseconds(realPauseMs));
    }
}

int DrivenClock::Sleepers() const { return DrivenSleepers(); }
bool DrivenClock::WaitForSleepers(int n, uint64_t realTimeoutMs) const {
    return WaitUntil([n] { return DrivenSleepers() >= n; }, realTimeoutMs);
}

int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

bool WaitUntil(const std::function<bool()>& condition, uint64_t realTimeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

std::string SourceDir() {
    const char* env = getenv("QUORVANE_SOURCE_DIR");
    return env ? env : QUORVANE_SOURCE_DIR_DEFAULT;
}

std::string BinaryDir() {
    const char* env = getenv("QUORVANE_BINARY_DIR");
    return env ? env : QUORVANE_BINARY_DIR_DEFAULT;
}

bool SetImmutable(const std::string& strPath, bool bOn) {
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int iFlags = 0;
    bool bOk = ioctl(fd, FS_IOC_GETFLAGS, &iFlags) == 0;
    iFlags = bOn ? (iFlags | FS_IMMUTABLE_FL) : (iFlags & ~FS_IMMUTABLE_FL);
    bOk = bOk && ioctl(fd, FS_IOC_SETFLAGS, &iFlags) == 0;
    close(fd);
    return bOk;
}

}  // namespace testing
}  // namespace platform
