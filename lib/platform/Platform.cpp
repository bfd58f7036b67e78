#include "Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace platform {
namespace {

std::mutex g_rootMutex;
std::string g_root;  // empty: not set yet
bool g_rootSet = false;

std::mutex g_recordMutex;
std::vector<std::string> g_recorded;

// Driven clock state.
std::mutex g_clockMutex;
std::condition_variable g_clockCv;
bool g_driven = false;
int64_t g_drivenMonoNs = 0;
int64_t g_drivenWallNs = 0;
std::multiset<int64_t> g_drivenSleeps;  // the deadlines of the sleeps under way on the driven clock
bool g_drivenInStep = false;            // sleeps end only by the driven clock, never by real time
// When the driven clock last moved (real time): a sleep's real-time end counts from then at the latest.
std::chrono::steady_clock::time_point g_drivenMoved{};

// The threads that have slept on or read the driven clock, each with the deadline of its sleep under
// way on it (-1: not asleep on it). Never freed: a thread ending after the statics are gone still
// leaves it.
std::map<pid_t, int64_t>& DrivenThreads() {
    static auto* threads = new std::map<pid_t, int64_t>;
    return *threads;
}

// A thread's entry in DrivenThreads, taken out when the thread ends.
struct DrivenThreadEntry {
    pid_t tid = 0;
    ~DrivenThreadEntry() {
        if (tid == 0) return;
        std::lock_guard<std::mutex> lock(g_clockMutex);
        DrivenThreads().erase(tid);
    }
};
thread_local DrivenThreadEntry t_drivenThread;

// The calling thread's entry (g_clockMutex held).
int64_t& DrivenThreadDeadline() {
    if (t_drivenThread.tid == 0) t_drivenThread.tid = gettid();
    return DrivenThreads().emplace(t_drivenThread.tid, -1).first->second;
}

// One sleep of the calling thread on the driven clock (g_clockMutex held by lock). It ends when the
// driven clock passes its deadline or stops being driven; outside the in-step mode also once its span
// of real time has gone by with the clock standing still, so that loops no test drives keep turning
// while a test that moves the clock keeps its threads on it. Given a descriptor, it also ends
// (*pbReadable set) when the descriptor is readable, looked at every millisecond of real time.
void SleepOnDrivenClock(std::unique_lock<std::mutex>& lock, int64_t spanNs, int fd = -1,
                        bool* pbReadable = nullptr) {
    const int64_t deadline = g_drivenMonoNs + spanNs;
    const auto span = std::chrono::nanoseconds(spanNs);
    const auto start = std::chrono::steady_clock::now();
    const auto realEnd = [&] { return std::max(start, g_drivenMoved) + span; };
    const auto sleep = g_drivenSleeps.insert(deadline);
    int64_t& mine = DrivenThreadDeadline();
    mine = deadline;
    const auto ended = [&] {
        return !g_driven || g_drivenMonoNs >= deadline ||
               (!g_drivenInStep && std::chrono::steady_clock::now() >= realEnd());
    };
    while (!ended()) {
        if (fd >= 0) {
            lock.unlock();
            struct pollfd stPoll = {fd, POLLIN, 0};
            const bool bReady = poll(&stPoll, 1, 0) != 0;
            lock.lock();
            if (bReady) {
                *pbReadable = true;
                break;
            }
            g_clockCv.wait_for(lock, std::chrono::milliseconds(1));
        } else if (g_drivenInStep) {
            g_clockCv.wait(lock);
        } else {
            g_clockCv.wait_until(lock, realEnd());
        }
    }
    mine = -1;
    g_drivenSleeps.erase(sleep);
}

// Whether the thread is running or ready to run (not blocked in the kernel).
bool ThreadRunnable(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;  // it has ended
    const size_t pos = text.rfind(')');
    return pos != std::string::npos && pos + 2 < text.size() && text[pos + 2] == 'R';
}

int64_t RealNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

timespec ToTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

int64_t MonoNs() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (!g_driven) return RealNs(CLOCK_MONOTONIC);
    if (t_drivenThread.tid == 0) DrivenThreadDeadline();  // a thread that times itself on the clock
    return g_drivenMonoNs;
}

std::string NowText() {
    time_t now = WallSeconds();
    struct tm tmv {};
    localtime_r(&now, &tmv);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return buf;
}

// Records an action that the default build does not carry out.
void Record(const char* kind, const std::string& what) {
    std::string line = NowText() + " " + kind + " " + what;
    {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        g_recorded.push_back(std::string(kind) + " " + what);
        std::string logPath = DataPath("/data/Afc/Run/platform.log");
        MakeDirs(fs::path(logPath).parent_path().string());
        std::ofstream out(logPath, std::ios::app);
        if (out) out << line << "\n";
    }
    fprintf(stderr, "platform: %s\n", line.c_str());
}

std::vector<std::string> SplitWords(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// How many leading words name the program: "busybox tar ..." and "toolbox rm ..." count as the tool.
size_t ProgramWords(const std::vector<std::string>& words) {
    return (words.size() > 1 && (words[0] == "busybox" || words[0] == "toolbox")) ? 2 : 1;
}

// The program's name without its folder ("/system/bin/reboot" is "reboot").
std::string ProgramName(const std::vector<std::string>& words) {
    if (words.empty()) return std::string();
    std::string word = words[ProgramWords(words) - 1];
    auto slash = word.rfind('/');
    if (slash != std::string::npos) word = word.substr(slash + 1);
    return word;
}

CommandKind ClassifyWords(const std::vector<std::string>& words) {
    const std::string word = ProgramName(words);
    static const char* power[] = {"halt", "reboot", "poweroff", "shutdown"};
    static const char* screen[] = {"screenoff", "screenon"};
    static const char* clock[] = {"clock", "hwclock", "date"};
    static const char* file[] = {"rm", "mkdir", "cp", "mv", "chmod", "chown", "tar", "unzip",
                                 "gzip", "gunzip", "touch", "ln", "sync"};
    auto in = [&word](const char* const* list, size_t n) {
        return std::any_of(list, list + n, [&word](const char* w) { return word == w; });
    };
    if (in(power, std::size(power))) return CommandKind::POWER;
    if (in(screen, std::size(screen))) return CommandKind::SCREEN;
    if (in(clock, std::size(clock))) return CommandKind::CLOCK;
    const bool restartScript = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return w.find("startboot.sh") != std::string::npos;
    });
    if (restartScript || word == "kill" || word == "killall" || word == "start" || word == "stop")
        return CommandKind::RESTART;
    if (in(file, std::size(file))) return CommandKind::FILE;
    return CommandKind::OTHER;
}

// The label under which the default build records a command of this kind instead of running it;
// null for file commands, which run when their paths allow it.
const char* RecordLabel(CommandKind kind) {
    switch (kind) {
        case CommandKind::POWER:
            return "POWER";
        case CommandKind::SCREEN:
            return "SCREEN";
        case CommandKind::CLOCK:
            return "CLOCK";
        case CommandKind::RESTART:
            return "RESTART";
        case CommandKind::FILE:
            return nullptr;
        case CommandKind::OTHER:
            break;
    }
    return "OTHER";
}

// The status the default build reports for a command it only recorded: 0, except for a restart
// command while AFC_RESTART_STATUS holds a status from 1 to 255 (tests: a restart script that fails).
int RecordedStatus(CommandKind kind) {
    if (kind != CommandKind::RESTART) return 0;
    const char* env = getenv("AFC_RESTART_STATUS");
    if (env == nullptr || *env == '\0') return 0;
    char* end = nullptr;
    const long status = strtol(env, &end, 10);
    return (*end == '\0' && status >= 0 && status <= 255) ? static_cast<int>(status) : 0;
}

bool HasShellControl(const std::string& command) {
    return command.find_first_of(";|&`$<>\n") != std::string::npos;
}

// True when the path lies inside "/data/Afc" of the data root (after normalising "." and "..").
bool UnderDataArea(const std::string& path) {
    fs::path area = fs::path(DataPath("/data/Afc")).lexically_normal();
    fs::path p = fs::path(path).lexically_normal();
    auto a = area.begin();
    auto b = p.begin();
    for (; a != area.end(); ++a, ++b) {
        if (a->empty()) continue;  // trailing separator
        if (b == p.end() || *a != *b) return false;
    }
    return true;
}

// The arguments of a file command (the program's words aside): every one that is not an option is an
// absolute path inside the data area, no option carries a path ("--directory=/etc"), and there is at
// least one path. Relative paths depend on a working folder we do not own.
bool FileArgumentsAllowed(const std::vector<std::string>& words) {
    bool anyPath = false;
    for (size_t i = ProgramWords(words); i < words.size(); ++i) {
        const std::string& arg = words[i];
        if (arg.empty()) continue;
        if (arg[0] == '-') {
            if (arg.find('/') != std::string::npos) return false;
            continue;
        }
        if (arg[0] != '/' || !UnderDataArea(arg)) return false;
        anyPath = true;
    }
    return anyPath;
}

// The words of a shell command with one level of quotes taken off each.
std::vector<std::string> Unquoted(std::vector<std::string> words) {
    for (std::string& token : words) {
        if (!token.empty() && (token.front() == '"' || token.front() == '\'')) token = token.substr(1);
        if (!token.empty() && (token.back() == '"' || token.back() == '\'')) token.pop_back();
    }
    return words;
}

std::string JoinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

// Starts the program with standard input from /dev/null and, with pOutput, standard output into a
// pipe read here; waits for it. Its exit status, or -1.
int Spawn(const std::vector<std::string>& argv, std::string* pOutput, size_t nMaxOutput) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (pOutput != nullptr) {
        pOutput->clear();
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (pOutput != nullptr) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pOutput != nullptr) close(fds[1]);
    if (rc != 0) {
        if (pOutput != nullptr) close(fds[0]);
        errno = rc;
        return -1;
    }

    bool tooMuch = false;
    if (pOutput != nullptr) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (!tooMuch && pOutput->size() + static_cast<size_t>(n) > nMaxOutput) {
                tooMuch = true;
                kill(pid, SIGKILL);
            }
            if (!tooMuch) pOutput->append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (tooMuch) {
        errno = E2BIG;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// ---- data root ---------------------------------------------------------------------------------

void SetDataRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root.empty() ? "/" : root;
    g_rootSet = true;
}

std::string DataRoot() {
    std::lock_guard<std::mutex> lock(g_rootMutex);
    if (!g_rootSet) {
        const char* env = getenv("AFC_ROOT");
        g_root = (env && *env) ? env : "/";
        g_rootSet = true;
    }
    return g_root;
}

std::string DataPath(const std::string& path) {
    if (path.compare(0, 6, "/data/") != 0 && path != "/data") return path;
    std::string root = DataRoot();
    if (root == "/") return path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root + path;
}

void ExportDataRoot() {
    std::string root = DataRoot();
    while (!root.empty() && root.back() == '/') root.pop_back();
    setenv("AFC_ROOT", root.c_str(), 1);
}

int FolderWritable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Permission bits do not tell (the process may run as root): a file is created and removed.
    std::string probe = path + "/.write-probe-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    unlink(probe.c_str());
    return 0;
}

int MakeDirs(const std::string& path) {
    if (path.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    std::error_code ecDir;
    if (fs::is_directory(path, ecDir)) return 0;
    errno = ec ? ec.value() : ENOTDIR;
    return -1;
}

namespace {

// Writes all bytes; 0 or the errno of the failure.
int WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::atomic<void (*)(const char*, const std::string&)> g_fileStepObserver{nullptr};
std::atomic<int (*)(const char*, const std::string&)> g_fileStepFault{nullptr};

// Tells the observer of a step about to be done; 0, or the errno with which a test makes it fail.
int FileStep(const char* step, const std::string& path) {
    if (void (*observer)(const char*, const std::string&) = g_fileStepObserver.load()) observer(step, path);
    if (int (*fault)(const char*, const std::string&) = g_fileStepFault.load()) return fault(step, path);
    return 0;
}

// The fault of a read (reads are no steps of the writes: the observer is not told of them).
int ReadFault(const char* step, const std::string& path) {
    if (int (*fault)(const char*, const std::string&) = g_fileStepFault.load()) return fault(step, path);
    return 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
}

// Gives a new file its mode and fills it. 0 or the errno of the failing step.
int Fill(int fd, const std::string& name, mode_t mode, const std::function<int(int)>& fill) {
    if (fchmod(fd, mode) != 0) return errno;
    if (const int fault = FileStep("write", name)) return fault;
    return fill(fd);
}

// The one write path of the durable writes: gives the new file its mode, fills it, flushes it to the
// disk and closes it. 0 or the errno of the failing step; the caller removes the file on failure.
int FillAndSync(int fd, const std::string& name, mode_t mode, const std::function<int(int)>& fill) {
    int err = Fill(fd, name, mode, fill);
    if (err == 0) err = FileStep("fsync", name);
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    return err;
}

// The rename of RenameNoReplace without the folder flush: 0 or an errno (EEXIST: the name is taken).
int RenameNoReplaceOnly(const std::string& from, const std::string& to) {
    if (const int fault = FileStep("rename", to)) return fault;
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
    // A file system without the exclusive rename: a hard link is never made over an existing name.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    if (unlink(from.c_str()) != 0) {
        const int err = errno;
        unlink(to.c_str());
        return err;
    }
    return 0;
}

// Lower-case hexadecimal digits, so that an in-progress name holds no upper-case word ("TRX", "TCD")
// that a reader of the folder might look for. Its own generator: the C library's rand() stays the
// callers'.
std::string RandomHex(size_t digits) {
    thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(getpid()) << 32) ^
                                        uint64_t(MonotonicUs())};
    static const char kDigits[] = "0123456789abcdef";
    std::string text(digits, '0');
    uint64_t bits = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (i % 16 == 0) bits = random();
        text[i] = kDigits[bits & 15];
        bits >>= 4;
    }
    return text;
}

// The durable replacement shared by ReplaceFile and ReplaceFileFrom: fill writes the new content into
// the temporary file and returns 0 or an errno. A new file gets newMode, a replaced one keeps its mode
// and (where the process may) its owner; with like, the file takes like's instead.
int ReplaceFileWith(const std::string& path, mode_t newMode, const std::function<int(int)>& fill,
                    const struct stat* like = nullptr) {
    if (path.empty() || path.back() == '/') {
        errno = EINVAL;
        return -1;
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkstemp creates the file for its owner only; a replaced file is readable as an ordinary one.
    struct stat st;
    if (like == nullptr && stat(path.c_str(), &st) == 0) like = &st;
    const mode_t mode = like != nullptr ? (like->st_mode & 07777) : newMode;
    // Before the mode: a change of owner clears the set-id bits. Only root may give a file away;
    // elsewhere the file stays the process's.
    if (like != nullptr && fchown(fd, like->st_uid, like->st_gid) != 0) errno = 0;
    int err = FillAndSync(fd, tmp, mode, fill);
    if (err == 0) err = FileStep("rename", path);
    if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    SyncFolder(FolderOf(path));
    return 0;
}

}  // namespace

int ReplaceFile(const std::string& path, const std::string& bytes) {
    return ReplaceFileWith(path, 0644, [&bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

int ReplaceFileFrom(const std::string& path, const std::string& source, const std::string& like) {
    struct stat likeSt;
    if (!like.empty() && stat(like.c_str(), &likeSt) != 0) return -1;
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return -1;
    struct stat st;
    const int statErr = fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (statErr != 0) {
        close(in);
        errno = statErr;
        return -1;
    }
    const int rc = ReplaceFileWith(
        path, st.st_mode & 0777,
        [in](int fd) {
            char buf[65536];
            for (;;) {
                const ssize_t n = read(in, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return errno;
                if (n == 0) return 0;
                const int err = WriteAll(fd, buf, static_cast<size_t>(n));
                if (err != 0) return err;
            }
        },
        like.empty() ? nullptr : &likeSt);
    const int err = errno;
    close(in);
    errno = err;
    return rc;
}

const char kInProgressPrefix[] = ".inprogress-";

namespace {

// Creates the in-progress file of a new file in the folder: its descriptor, or -1 (errno).
int OpenInProgress(const std::string& folder, std::string* tmp) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        *tmp = folder + "/" + kInProgressPrefix + RandomHex(16);
        fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    return fd;
}

}  // namespace

int WriteNewFile(const std::string& path, const std::string& bytes) {
    if (path.empty() || path.back() == '/') {
        errno = EINVAL;
        return -1;
    }
    const std::string folder = FolderOf(path);
    std::string tmp;
    const int fd = OpenInProgress(folder, &tmp);
    if (fd < 0) return -1;
    int err = FillAndSync(fd, tmp, 0644, [&bytes](int out) { return WriteAll(out, bytes.data(), bytes.size()); });
    if (err == 0) err = RenameNoReplaceOnly(tmp, path);
    if (err != 0) {
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    SyncFolder(folder);
    return 0;
}

int PlaceNewFile(const std::string& path, const std::string& bytes, PlacedFile* placed) {
    if (placed == nullptr || path.empty() || path.back() == '/') {
        errno = EINVAL;
        return -1;
    }
    placed->fd = -1;
    placed->path.clear();
    std::string tmp;
    const int fd = OpenInProgress(FolderOf(path), &tmp);
    if (fd < 0) return -1;
    int err = Fill(fd, tmp, 0644, [&bytes](int out) { return WriteAll(out, bytes.data(), bytes.size()); });
    if (err == 0) err = RenameNoReplaceOnly(tmp, path);
    if (err != 0) {
        close(fd);
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    placed->fd = fd;
    placed->path = path;
    return 0;
}

int SyncPlacedFile(PlacedFile* placed) {
    if (placed == nullptr || placed->fd < 0) {
        errno = EBADF;
        return -1;
    }
    int err = FileStep("fsync", placed->path);
    if (err == 0 && fsync(placed->fd) != 0) err = errno;
    if (close(placed->fd) != 0 && err == 0) err = errno;
    placed->fd = -1;
    SyncFolder(FolderOf(placed->path));
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) {
        errno = EINVAL;
        return -1;
    }
    const int err = RenameNoReplaceOnly(from, to);
    if (err != 0) {
        errno = err;
        return -1;
    }
    const std::string toFolder = FolderOf(to);
    SyncFolder(toFolder);
    const std::string fromFolder = FolderOf(from);
    if (fromFolder != toFolder) SyncFolder(fromFolder);
    return 0;
}

int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    if (const int fault = ReadFault("opendir", folder)) {
        errno = fault;
        return -1;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            err = errno;
            break;
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        const int fault = ReadFault("readdir", folder + "/" + entry->d_name);
        if (fault == kFolderEntryHidden) continue;
        if (fault != 0) {
            err = fault;
            break;
        }
        entries->push_back(FolderEntry{entry->d_name, entry->d_type});
    }
    closedir(dir);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int RemoveInProgressFiles(const std::string& folder) {
    std::vector<FolderEntry> entries;
    const int listed = ListFolder(folder, &entries);
    if (listed != 0 && errno == ENOENT && entries.empty()) return 0;
    const int err = errno;
    const size_t prefixLen = strlen(kInProgressPrefix);
    int removed = 0;
    for (const FolderEntry& entry : entries) {
        if (entry.name.compare(0, prefixLen, kInProgressPrefix) != 0) continue;
        if (unlink((folder + "/" + entry.name).c_str()) == 0) ++removed;
    }
    if (listed != 0) {
        errno = err;
        return -1;  // the ones read are removed; others may be left
    }
    return removed;
}

void SyncFolder(const std::string& folder) {
    FileStep("fsync-folder", folder);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

int LstatFile(const std::string& path, struct stat* st) {
    if (const int fault = ReadFault("lstat", path)) {
        errno = fault;
        return -1;
    }
    return lstat(path.c_str(), st);
}

long ReadFileSome(int fd, void* buf, size_t n, const std::string& path) {
    if (const int fault = ReadFault("read", path)) {
        errno = fault;
        return -1;
    }
    return static_cast<long>(read(fd, buf, n));
}

bool JoinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return false;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

bool JoinUnlessSelf(pthread_t thread) {
    if (pthread_equal(thread, pthread_self())) {
        pthread_detach(thread);
        return false;
    }
    return pthread_join(thread, nullptr) == 0;
}

void SetFileStepObserver(void (*observer)(const char* step, const std::string& path)) {
    g_fileStepObserver = observer;
}

void SetFileStepFault(int (*fault)(const char* step, const std::string& path)) { g_fileStepFault = fault; }

namespace {

// A change of names as one step of the durable writes: the change (0 or an errno), then the folder of
// the path and, when it differs, the folder of the other name flushed. 0, or -1 (errno).
int NameChange(const char* step, const std::string& path, const std::string& other,
               const std::function<int()>& change) {
    int err = path.empty() ? EINVAL : FileStep(step, path);
    if (err == 0) err = change();
    if (err != 0) {
        errno = err;
        return -1;
    }
    const std::string folder = FolderOf(path);
    SyncFolder(folder);
    if (!other.empty() && FolderOf(other) != folder) SyncFolder(FolderOf(other));
    return 0;
}

}  // namespace

int RenameFile(const std::string& from, const std::string& to) {
    if (from.empty()) {
        errno = EINVAL;
        return -1;
    }
    return NameChange("rename", to, from, [&] { return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
}

int LinkFile(const std::string& existing, const std::string& path) {
    if (existing.empty()) {
        errno = EINVAL;
        return -1;
    }
    return NameChange("link", path, "", [&] { return link(existing.c_str(), path.c_str()) == 0 ? 0 : errno; });
}

int RemoveFile(const std::string& path) {
    return NameChange("remove", path, "", [&] { return unlink(path.c_str()) == 0 ? 0 : errno; });
}

// ---- shell commands ----------------------------------------------------------------------------

CommandKind ClassifyCommand(const std::string& command) { return ClassifyWords(SplitWords(command)); }

int System(const std::string& command) { return System(command, nullptr); }

int System(const std::string& command, bool* pbRecordedOnly) {
    if (pbRecordedOnly != nullptr) *pbRecordedOnly = false;
#ifdef QUORVANE_DEVICE
    return system(command.c_str());
#else
    const std::vector<std::string> words = SplitWords(command);
    const CommandKind kind = ClassifyWords(words);
    if (const char* label = RecordLabel(kind)) {
        Record(label, command);
        if (pbRecordedOnly != nullptr) *pbRecordedOnly = true;
        return RecordedStatus(kind);
    }
    if (!HasShellControl(command) && FileArgumentsAllowed(Unquoted(words))) return system(command.c_str());
    Record("REFUSED", command);
    return -1;
#endif
}

int RunProgram(const std::vector<std::string>& argv, std::string* pOutput, size_t nMaxOutput) {
    if (pOutput != nullptr) pOutput->clear();
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
#ifndef QUORVANE_DEVICE
    const CommandKind kind = ClassifyWords(argv);
    if (const char* label = RecordLabel(kind)) {
        Record(label, JoinWords(argv));
        return RecordedStatus(kind);
    }
    if (!FileArgumentsAllowed(argv)) {
        Record("REFUSED", JoinWords(argv));
        errno = EPERM;
        return -1;
    }
#endif
    return Spawn(argv, pOutput, nMaxOutput);
}

// ---- process end -------------------------------------------------------------------------------

namespace {
std::atomic<void (*)(int)> g_exitInterceptor{nullptr};
}  // namespace

void ExitProcess(int status) {
    if (void (*interceptor)(int) = g_exitInterceptor.load()) {
        interceptor(status);
        return;
    }
    exit(status);
}

void SetExitInterceptor(void (*interceptor)(int status)) { g_exitInterceptor = interceptor; }

// ---- system clock ------------------------------------------------------------------------------

int SetSystemTime(time_t seconds, long microseconds) {
#ifdef QUORVANE_DEVICE
    timeval tv{seconds, microseconds};
    return settimeofday(&tv, nullptr);
#else
    char buf[96];
    struct tm tmv {};
    localtime_r(&seconds, &tmv);
    char when[32];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tmv);
    snprintf(buf, sizeof buf, "settimeofday %lld.%06ld (%s)", static_cast<long long>(seconds), microseconds,
             when);
    Record("CLOCK", buf);
    return 0;
#endif
}

int AdjustSystemTime(int64_t microseconds) {
#ifdef QUORVANE_DEVICE
    timeval tv{};
    gettimeofday(&tv, nullptr);
    int64_t us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec + microseconds;
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return settimeofday(&tv, nullptr);
#else
    char buf[64];
    snprintf(buf, sizeof buf, "adjust %+lld us", static_cast<long long>(microseconds));
    Record("CLOCK", buf);
    return 0;
#endif
}

int WriteHardwareClock() { return System("clock -w"); }

std::vector<std::string> RecordedCommands() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    return g_recorded;
}

void ClearRecorded() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    g_recorded.clear();
}

// ---- time --------------------------------------------------------------------------------------

timespec MonotonicNow() { return ToTimespec(MonoNs()); }
uint64_t MonotonicMs() { return static_cast<uint64_t>(MonoNs() / 1000000); }
uint64_t MonotonicUs() { return static_cast<uint64_t>(MonoNs() / 1000); }
int64_t MonotonicSeconds() { return MonoNs() / 1000000000LL; }

timespec WallNow() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return ToTimespec(g_driven ? g_drivenWallNs : RealNs(CLOCK_REALTIME));
}

time_t WallSeconds() { return WallNow().tv_sec; }

void SleepUs(uint64_t us) {
    std::unique_lock<std::mutex> lock(g_clockMutex);
    if (!g_driven) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        return;
    }
    SleepOnDrivenClock(lock, static_cast<int64_t>(us) * 1000);
}

void SleepMs(uint64_t ms) { SleepUs(ms * 1000); }

uint64_t MsLeft(uint64_t deadlineMs) {
    const uint64_t now = MonotonicMs();
    return deadlineMs > now ? deadlineMs - now : 0;
}

bool WaitForCondition(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                      const std::function<bool()>& done) {
    if (done()) return true;
    const ClockWait clockWait(deadlineMs);
    while (!done()) {
        if (MonotonicMs() >= deadlineMs) return false;
        cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool WaitReadable(int fd, uint64_t ms) {
    std::unique_lock<std::mutex> lock(g_clockMutex);
    if (g_driven) {
        bool bReadable = false;
        SleepOnDrivenClock(lock, static_cast<int64_t>(ms) * 1000000, fd, &bReadable);
        return bReadable;
    }
    lock.unlock();
    struct pollfd stPoll = {fd, POLLIN, 0};
    return poll(&stPoll, 1, static_cast<int>(std::min<uint64_t>(ms, 60000))) != 0;
}

void UseDrivenClock(bool driven) {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (driven && !g_driven) {
            g_drivenMonoNs = RealNs(CLOCK_MONOTONIC);
            g_drivenWallNs = RealNs(CLOCK_REALTIME);
        }
        g_driven = driven;
        if (!driven) g_drivenInStep = false;
    }
    g_clockCv.notify_all();
}

ClockWait::ClockWait(uint64_t deadlineMs) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (!g_driven) return;
    m_bOn = true;
    DrivenThreadDeadline() = static_cast<int64_t>(deadlineMs) * 1000000;
}

ClockWait::~ClockWait() {
    if (!m_bOn) return;
    std::lock_guard<std::mutex> lock(g_clockMutex);
    DrivenThreadDeadline() = -1;
}

bool DriveClockInStep(bool inStep) {
    bool bWas = false;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        bWas = g_drivenInStep;
        g_drivenInStep = inStep && g_driven;
    }
    g_clockCv.notify_all();
    return bWas;
}

bool DrivenThreadsAtRest(bool* pbWaitingForTime) {
    std::vector<pid_t> vecAwake;
    if (pbWaitingForTime) *pbWaitingForTime = false;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        const pid_t self = gettid();
        for (const auto& [tid, deadline] : DrivenThreads()) {
            if (tid == self) continue;
            if (deadline > g_drivenMonoNs) {  // asleep on the clock
                if (pbWaitingForTime) *pbWaitingForTime = true;
                continue;
            }
            if (deadline >= 0) return false;  // woken by the clock and not yet back in its loop
            vecAwake.push_back(tid);
        }
    }
    for (pid_t tid : vecAwake)
        if (ThreadRunnable(tid)) return false;
    return true;
}

bool IsClockDriven() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_driven;
}

void AdvanceClock(uint64_t ms) {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (!g_driven) return;
        g_drivenMonoNs += static_cast<int64_t>(ms) * 1000000;
        g_drivenWallNs += static_cast<int64_t>(ms) * 1000000;
        g_drivenMoved = std::chrono::steady_clock::now();
    }
    g_clockCv.notify_all();
}

void SetWallClock(time_t seconds) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_driven) g_drivenWallNs = static_cast<int64_t>(seconds) * 1000000000LL;
}

uint64_t DrivenMsToNextWake() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    const auto next = g_drivenSleeps.upper_bound(g_drivenMonoNs);
    if (next == g_drivenSleeps.end()) return 0;
    return static_cast<uint64_t>((*next - g_drivenMonoNs + 999999) / 1000000);
}

int DrivenSleepers() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // A sleep whose deadline the clock has passed is ending: its thread is about to run.
    return static_cast<int>(std::distance(g_drivenSleeps.upper_bound(g_drivenMonoNs), g_drivenSleeps.end()));
}

void SetMonotonicClock(const timespec& now) {
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        if (g_driven) {
            g_drivenMonoNs = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
            g_drivenMoved = std::chrono::steady_clock::now();
        }
    }
    g_clockCv.notify_all();
}

// ---- ports -------------------------------------------------------------------------------------

int Port(const char* envName, int defaultPort) {
    const char* env = envName ? getenv(envName) : nullptr;
    if (env && *env) {
        char* end = nullptr;
        long v = strtol(env, &end, 10);
        if (end && *end == '\0' && v > 0 && v < 65536) return static_cast<int>(v);
    }
    return defaultPort;
}

}  // namespace platform
