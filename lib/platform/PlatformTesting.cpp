#include "PlatformTesting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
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
void DrivenClock::AdvanceInSteps(uint64_t totalMs, uint64_t stepMs) {
    InStep inStep;
    if (stepMs == 0) stepMs = 1;
    for (uint64_t done = 0; done < totalMs; done += stepMs) {
        WaitForRest();
        AdvanceClock(std::min(stepMs, totalMs - done));
    }
    WaitForRest();
}

bool DrivenClock::AdvanceUntil(const std::function<bool()>& done, uint64_t stepMs, uint64_t maxMs) {
    InStep inStep;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    const auto waitsForTime = [] {
        bool bWaiting = false;
        return DrivenThreadsAtRest(&bWaiting) && bWaiting;
    };
    for (uint64_t moved = 0; moved < maxMs; moved += stepMs) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        if (!WaitUntil([&] { return done() || waitsForTime(); }, static_cast<uint64_t>(left))) break;
        if (done()) return true;
        AdvanceClock(std::min(stepMs, maxMs - moved));
    }
    WaitForRest();
    return done();
}

InStep::InStep() : m_bWas(DriveClockInStep(true)) {}
InStep::~InStep() { DriveClockInStep(m_bWas); }

uint64_t DrivenClock::AdvanceToNextWake(uint64_t maxMs) {
    const uint64_t uiNext = DrivenMsToNextWake();
    const uint64_t uiStep = uiNext == 0 ? maxMs : std::min(uiNext, maxMs);
    AdvanceClock(uiStep);
    return uiStep;
}

int DrivenClock::Sleepers() const { return DrivenSleepers(); }
bool DrivenClock::WaitForSleepers(int n, uint64_t realTimeoutMs) const {
    return WaitUntil([n] { return DrivenSleepers() >= n; }, realTimeoutMs);
}
bool DrivenClock::WaitForRest() const {
    return WaitUntil([] { return DrivenThreadsAtRest(); }, kEventWaitMs);
}

namespace {

// Blocks of kBlockPorts ports from kFirstPort up, those wholly outside the kernel's local port range.
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 65535;
constexpr int kBlockPorts = 64;

std::mutex g_portMutex;
std::vector<int> g_blockLocks;  // the lock files of the blocks this process holds, held to its end
int g_iNextPort = 0;            // the next port of the current block not handed out
int g_iBlockEnd = 0;            // one past the current block's last port

std::vector<int> OwnBlockStarts() {
    int lo = 32768, hi = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> lo >> hi;
    std::vector<int> starts;
    for (int first = kFirstPort; first + kBlockPorts - 1 <= kLastPort; first += kBlockPorts) {
        const int last = first + kBlockPorts - 1;
        if (last < lo || first > hi) starts.push_back(first);
    }
    return starts;
}

// Takes the lock of a free block, the search starting where the last process to take one left off
// (a block just let go is taken again last, its ports' closed connections having time to go).
bool TakeBlock() {
    static const std::vector<int> starts = OwnBlockStarts();
    if (starts.empty()) return false;
    const fs::path dir = fs::temp_directory_path() / "quorvane-ports";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int next = open((dir / "next").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (next < 0) return false;
    flock(next, LOCK_EX);
    char text[32] = {};
    const ssize_t n = pread(next, text, sizeof text - 1, 0);
    const size_t from = n > 0 ? strtoul(text, nullptr, 10) % starts.size() : 0;
    bool taken = false;
    for (size_t i = 0; i < starts.size() && !taken; ++i) {
        const size_t at = (from + i) % starts.size();
        const std::string file = (dir / ("block-" + std::to_string(starts[at]))).string();
        const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        g_blockLocks.push_back(fd);
        g_iNextPort = starts[at];
        g_iBlockEnd = starts[at] + kBlockPorts;
        const std::string after = std::to_string(at + 1) + "\n";
        const bool bSaved = ftruncate(next, 0) == 0 && pwrite(next, after.data(), after.size(), 0) > 0;
        (void)bSaved;  // unsaved, the next search starts here again and passes over the held block
        taken = true;
    }
    flock(next, LOCK_UN);
    close(next);
    return taken;
}

// Whether nothing holds the port on any address, for TCP and for UDP (a closed connection still
// waiting on it counts).
bool Bindable(int port) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int OwnPortRange(int count) {
    if (count < 1 || count > kBlockPorts) throw std::invalid_argument("OwnPortRange: count");
    std::lock_guard<std::mutex> lock(g_portMutex);
    for (int blocks = 0; blocks < 64; ++blocks) {
        while (g_iNextPort + count <= g_iBlockEnd) {
            const int first = g_iNextPort;
            int bad = -1;
            for (int p = first; p < first + count && bad < 0; ++p)
                if (!Bindable(p)) bad = p;
            if (bad < 0) {
                g_iNextPort = first + count;
                return first;
            }
            g_iNextPort = bad + 1;
        }
        if (!TakeBlock()) break;
    }
    throw std::runtime_error("no block of test ports could be taken (" +
                             (fs::temp_directory_path() / "quorvane-ports").string() + ")");
}

int OwnPort() { return OwnPortRange(1); }

ClosedPort::ClosedPort() {
    for (int attempt = 0; attempt < 16 && m_iPort < 0; ++attempt) {
        const int port = OwnPort();
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        m_iTcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_iUdp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_iTcp >= 0 && m_iUdp >= 0 && bind(m_iTcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            bind(m_iUdp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            connect(m_iUdp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            m_iPort = port;
        } else {
            Close();
        }
    }
    if (m_iPort < 0) throw std::runtime_error("ClosedPort: no port of the test's own could be held");
}

ClosedPort::~ClosedPort() { Close(); }

void ClosedPort::Close() {
    if (m_iTcp >= 0) close(m_iTcp);
    if (m_iUdp >= 0) close(m_iUdp);
    m_iTcp = m_iUdp = -1;
}

void ClosedPort::Release() {
    if (m_iTcp < 0 && m_iUdp < 0) return;
    Close();
    // A child process this process has just started may still hold the sockets until its exec has
    // closed them (the parent of a spawn goes on before that): the port is free once they are gone.
    if (m_iPort > 0 && !WaitUntil([this] { return Bindable(m_iPort); }, 60000))
        throw std::runtime_error("ClosedPort: port " + std::to_string(m_iPort) + " still held after its release");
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
