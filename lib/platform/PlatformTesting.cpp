#include "PlatformTesting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Blocks of kBlockPorts ports from kFirstPort up.
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 65535;
constexpr int kBlockPorts = 64;

// A socket of the type bound to the port on the address; -1 when it cannot be.
int BoundSocket(int type, uint32_t address, int port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether nothing holds the port on any address, for TCP and for UDP (a closed connection still
// waiting on it counts).
bool Bindable(int port) {
    for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = BoundSocket(type, INADDR_ANY, port);
        if (fd < 0) return false;
        close(fd);
    }
    return true;
}

// The port a socket is bound to.
int BoundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

// Opens a file of the lock folder (dirfd), making it when missing, for a lock every user of the machine
// can take: made here, it is made 0666 whatever the umask; found there, it is taken as it stands, for
// reading where it cannot be written (another user's, made without write for others: a lock needs no
// more). Only a plain file of a single name is taken: a link, a second name of another file, a pipe or a
// device laid there is refused, so that nothing is written through it and nothing it leads to changes
// its mode. -1 when refused or when it can be neither made nor opened.
int OpenLockFile(int dirfd, const char* pszName) {
    const int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;  // non-blocking: a pipe must not hold the open
    int fd = openat(dirfd, pszName, O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd >= 0) {
        const int iMode = fchmod(fd, 0666);
        (void)iMode;  // a file system without modes
        return fd;
    }
    fd = openat(dirfd, pszName, O_RDWR | kFlags);
    if (fd < 0) fd = openat(dirfd, pszName, O_RDONLY | kFlags);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Opens a lock folder, making it when missing: a folder itself, never a link to one. Made here, it gets
// the mode whatever the umask (the shared folder 01777: every user may add files to it, none remove
// another's); found there, it is taken as it stands, and only when it is the user's where bOwnOnly.
// The folder's descriptor, -1 when it is unusable.
int OpenLockFolder(const std::string& dir, mode_t mode, bool bOwnOnly) {
    const bool bMade = mkdir(dir.c_str(), mode) == 0;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || (bOwnOnly && st.st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    // Only the folder made just now, still the user's (not one put in its place since).
    if (bMade && st.st_uid == geteuid() && (st.st_mode & 07777) != mode) {
        const int iMode = fchmod(fd, mode);
        (void)iMode;
    }
    return fd;
}

}  // namespace

// The blocks: first those wholly outside the kernel's local port range, whose ports nobody gets from
// the kernel; then, for a machine whose range leaves no block or whose outside blocks are all taken,
// those in the range, each of whose ports is held (bound for TCP and UDP) from the block's taking until
// it is handed out, so that the kernel gives none of them away meanwhile.
struct OwnPortSource::Impl {
    struct Block {
        int iFirst;
        bool bHeld;
    };
    std::string strFolder;
    std::string strOwnFolder;  // the user's own folder, when the shared one cannot be used
    std::vector<Block> vecBlocks;
    std::mutex mutex;
    std::vector<int> vecLocks;                   // the lock files of the blocks taken, held to the end
    std::map<int, std::pair<int, int>> mapHeld;  // port -> its TCP and UDP sockets, until handed out
    int iNextPort = 0;                           // the next port of the current block not handed out
    int iBlockEnd = 0;                           // one past the current block's last port

    bool TakeBlockIn(const std::string& dir, bool bShared);
    bool TakeBlock();
    void Hold(int iFirst);
    void LetGo(int port);
};

void OwnPortSource::Impl::Hold(int iFirst) {
    for (int port = iFirst; port < iFirst + kBlockPorts; ++port) {
        const int tcp = BoundSocket(SOCK_STREAM, INADDR_ANY, port);
        const int udp = tcp < 0 ? -1 : BoundSocket(SOCK_DGRAM, INADDR_ANY, port);
        if (tcp >= 0 && udp >= 0) {
            mapHeld[port] = {tcp, udp};
        } else if (tcp >= 0) {
            close(tcp);  // in use by someone: not handed out (Bindable)
        }
    }
}

void OwnPortSource::Impl::LetGo(int port) {
    const auto it = mapHeld.find(port);
    if (it == mapHeld.end()) return;
    close(it->second.first);
    close(it->second.second);
    mapHeld.erase(it);
}

// Takes the lock of a free block of the folder, the search starting where the last process to take one
// left off (a block just let go is taken again last, its ports' closed connections having time to go).
bool OwnPortSource::Impl::TakeBlockIn(const std::string& dir, bool bShared) {
    if (vecBlocks.empty()) return false;
    const int dirfd = OpenLockFolder(dir, bShared ? 01777 : 0700, !bShared);
    if (dirfd < 0) return false;
    const int next = OpenLockFile(dirfd, "next");
    if (next >= 0) flock(next, LOCK_EX);
    char text[32] = {};
    const ssize_t n = next >= 0 ? pread(next, text, sizeof text - 1, 0) : 0;
    const size_t from = n > 0 ? strtoul(text, nullptr, 10) % vecBlocks.size() : 0;
    bool taken = false;
    // The blocks outside the local range first, however far the search has come: one in the range
    // only when none of those is free.
    for (size_t i = 0; i < 2 * vecBlocks.size() && !taken; ++i) {
        const size_t at = (from + i) % vecBlocks.size();
        const Block& block = vecBlocks[at];
        if (block.bHeld != (i >= vecBlocks.size())) continue;
        const int fd = OpenLockFile(dirfd, ("block-" + std::to_string(block.iFirst)).c_str());
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        vecLocks.push_back(fd);
        if (block.bHeld) Hold(block.iFirst);
        iNextPort = block.iFirst;
        iBlockEnd = block.iFirst + kBlockPorts;
        const std::string after = std::to_string(at + 1) + "\n";
        // Unsaved (a file of another user's, or none), the next search starts here again and passes
        // over the held block.
        const bool bSaved =
            next >= 0 && ftruncate(next, 0) == 0 && pwrite(next, after.data(), after.size(), 0) > 0;
        (void)bSaved;
        taken = true;
    }
    if (next >= 0) {
        flock(next, LOCK_UN);
        close(next);
    }
    close(dirfd);
    return taken;
}

// The shared folder; where it cannot be used (made by another user without write for others, with a
// block's file still missing; a link; its files refused), a folder of this user's own, which nobody else
// may write to: its blocks are told apart from other users' only by their ports being bindable.
bool OwnPortSource::Impl::TakeBlock() {
    return TakeBlockIn(strFolder, true) || TakeBlockIn(strOwnFolder, false);
}

OwnPortSource::OwnPortSource(const std::string& strLockFolder, int iLocalFirst, int iLocalLast)
    : m_p(new Impl) {
    m_p->strFolder = strLockFolder;
    m_p->strOwnFolder = strLockFolder + "-" + std::to_string(getuid());
    std::vector<Impl::Block> inside;
    for (int first = kFirstPort; first + kBlockPorts - 1 <= kLastPort; first += kBlockPorts) {
        const int last = first + kBlockPorts - 1;
        if (last < iLocalFirst || first > iLocalLast)
            m_p->vecBlocks.push_back({first, false});
        else
            inside.push_back({first, true});
    }
    m_p->vecBlocks.insert(m_p->vecBlocks.end(), inside.begin(), inside.end());
}

OwnPortSource::~OwnPortSource() {
    std::lock_guard<std::mutex> lock(m_p->mutex);
    for (const auto& held : m_p->mapHeld) {
        close(held.second.first);
        close(held.second.second);
    }
    for (int fd : m_p->vecLocks) close(fd);
}

const std::string& OwnPortSource::LockFolder() const { return m_p->strFolder; }

int OwnPortSource::Range(int count) {
    if (count < 1 || count > kBlockPorts) throw std::invalid_argument("OwnPortRange: count");
    std::lock_guard<std::mutex> lock(m_p->mutex);
    for (int blocks = 0; blocks < 64; ++blocks) {
        while (m_p->iNextPort + count <= m_p->iBlockEnd) {
            const int first = m_p->iNextPort;
            for (int p = first; p < first + count; ++p) m_p->LetGo(p);
            int bad = -1;
            for (int p = first; p < first + count && bad < 0; ++p)
                if (!Bindable(p)) bad = p;
            if (bad < 0) {
                m_p->iNextPort = first + count;
                return first;
            }
            m_p->iNextPort = bad + 1;
        }
        if (!m_p->TakeBlock()) break;
    }
    throw std::runtime_error("no block of test ports could be taken (" + m_p->strFolder + ")");
}

namespace {

OwnPortSource& ProcessPorts() {
    static OwnPortSource* const s_pSource = [] {
        int lo = 32768, hi = 60999;
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        range >> lo >> hi;
        return new OwnPortSource((fs::temp_directory_path() / "quorvane-ports").string(), lo, hi);
    }();
    return *s_pSource;
}

}  // namespace

int OwnPortRange(int count) { return ProcessPorts().Range(count); }

int OwnPort() { return OwnPortRange(1); }

ClosedPort::ClosedPort() : ClosedPort(ProcessPorts()) {}

ClosedPort::ClosedPort(OwnPortSource& source) {
    // A port of the test's own blocks where one can be had (a port let go by Release stays the test's);
    // else one the kernel gives, which it gives nobody else while it is held.
    const auto own = [&source] {
        try {
            return source.Range(1);
        } catch (const std::runtime_error&) {
            return 0;
        }
    };
    for (int attempt = 0, iOwn = own(); attempt < 16 && m_iPort < 0; ++attempt) {
        if (attempt > 0 && iOwn > 0) iOwn = own();
        m_iTcp = BoundSocket(SOCK_STREAM, INADDR_LOOPBACK, iOwn);
        const int port = m_iTcp >= 0 ? BoundPort(m_iTcp) : -1;
        m_iUdp = port > 0 ? BoundSocket(SOCK_DGRAM, INADDR_LOOPBACK, port) : -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (m_iUdp >= 0 && connect(m_iUdp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            m_iPort = port;
        } else {
            Close();
        }
    }
    if (m_iPort < 0) throw std::runtime_error("ClosedPort: no port could be held");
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
