// The seam between the ticket process and the operating system of the device.
//
//   platform::SetDataRoot("/tmp/gate");                 // or --root DIR / AFC_ROOT
//   std::string db = platform::DataPath("/data/Afc/Data/sledb.db");   // "/tmp/gate/data/Afc/Data/sledb.db"
//   platform::System("reboot -p");                      // recorded in Run/platform.log, not run
//   uint64_t t0 = platform::MonotonicMs();
//   platform::SleepMs(100);
//   int port = platform::Port("AFC_EXCHANGE_PORT", 8001);
//
// Data root: every "/data/Afc/..." path of the system goes through DataPath(). The root is a
// prefix of the file system: "/" on the device (paths unchanged), a scratch folder in tests and
// the demo.
//
// Shell commands and the system clock: on the default build (QUORVANE_DEVICE off) power, screen,
// clock and restart commands are written to "/data/Afc/Run/platform.log" under the data root and
// to standard error, and never executed; file commands run only when every absolute path they name
// lies under "/data/Afc" of the data root. RunProgram starts a program without a shell under the same
// rules. The device build executes everything. A recorded command reports status 0; a recorded
// restart command reports the status in the environment variable AFC_RESTART_STATUS instead when it
// holds one from 1 to 255 (tests: the device's restart script failing).
//
// Time: one monotonic clock and one sleep. Tests may switch to a driven clock that only moves when
// told (AdvanceClock); a sleep then ends when the driven clock passes its deadline or when the same
// span of real time has gone by, whichever is first, so polling loops keep turning while every
// time-out is measured on the driven clock. The real span counts from the clock's last move, so a
// test that keeps moving the clock keeps its threads on it; while a test drives its threads in step
// with the clock (DriveClockInStep), sleeps end by the driven clock alone.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct stat;

namespace platform {

// ---- data root ---------------------------------------------------------------------------------
void SetDataRoot(const std::string& root);
// The root in force: SetDataRoot's, else $AFC_ROOT, else "/".
std::string DataRoot();
// Maps "/data/Afc/..." (and any other absolute path under "/data") under the root; other paths are
// returned unchanged.
std::string DataPath(const std::string& path);
// Makes the root in force known to what reads paths from files, such as the log configuration
// ("${AFC_ROOT}/data/Afc/Log/..."): sets the environment variable AFC_ROOT to the root without its
// trailing "/", so it is empty on the device. Call it before other threads run.
void ExportDataRoot();
// 0 when a file can be created in the folder (one is created and removed), else why not as an errno
// value: ENOENT missing, ENOTDIR not a folder, EROFS, EACCES, ...
int FolderWritable(const std::string& path);
// Creates the folders of a path (and its parents), like "mkdir -p". Returns 0 or -1 (errno tells why:
// ENOTDIR when a file stands in the way).
int MakeDirs(const std::string& path);
// Replaces the file's content durably: writes a temporary file in the same folder, flushes it to the
// disk, renames it over the file and flushes the folder. A replaced file keeps its mode and, where the
// process may give files away, its owner and group. A failure at any step removes the temporary
// file and leaves the old file whole. The folder must exist. Returns 0 or -1 (errno tells why).
int ReplaceFile(const std::string& path, const std::string& bytes);
// The same with the content of another file (a regular file): the new file gets the source's mode,
// a replaced one keeps its own. With like (a file, followed through links) the file takes like's mode
// and, where the process may give files away, its owner and group. Returns 0 or -1 (errno tells why).
int ReplaceFileFrom(const std::string& path, const std::string& source,
                    const std::string& like = std::string());
// Writes a new file durably and never replaces one: the bytes go to an in-progress file in the same
// folder (named kInProgressPrefix and lower-case hexadecimal digits, so it never matches what a reader
// of the folder looks for, such as "TRX"), which is flushed to the disk and then renamed to the path
// with RenameNoReplace. A failure at any step removes the in-progress file. The folder must exist.
// Returns 0 or -1 (errno tells why: EEXIST when the path is taken, the file there unchanged).
int WriteNewFile(const std::string& path, const std::string& bytes);
// WriteNewFile in two halves, for a caller that needs the file under its name at once and may flush
// it a moment later. PlaceNewFile writes the in-progress file and renames it to the path without
// replacing, as WriteNewFile does, but flushes nothing: the file outlives the end of the process, not
// yet a power loss. It stays open in *placed (which it overwrites) until SyncPlacedFile flushes it and
// its folder to the disk and closes it, also when the file was renamed or removed meanwhile. Both
// return 0 or -1 (errno); a failed PlaceNewFile leaves nothing behind.
struct PlacedFile {
    int fd = -1;
    std::string path;
};
int PlaceNewFile(const std::string& path, const std::string& bytes, PlacedFile* placed);
int SyncPlacedFile(PlacedFile* placed);
// Renames a file without replacing an existing one (renameat2 with RENAME_NOREPLACE; link and unlink
// where the file system has no such rename) and flushes the folders. Returns 0 or -1 (errno EEXIST
// when the new name is taken: nothing changed).
int RenameNoReplace(const std::string& from, const std::string& to);
// One name of a folder's listing, with its type as the listing gives it (DT_REG, DT_DIR, ...;
// DT_UNKNOWN where the file system does not tell).
struct FolderEntry {
    std::string name;
    unsigned char type = 0;
};
// The names of a folder ("." and ".." left out), in the order the file system gives them. 0, or -1
// (errno) when the folder cannot be opened or its listing ends on an error: then *entries holds what was
// read before, and what else the folder holds cannot be told. The fault seam below may fail a listing:
// "opendir" with the folder fails the open, "readdir" with the path of each name before it is given
// ends the listing there with that errno; kFolderEntryHidden for "readdir" leaves the name out of the
// listing as if it were not there.
int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);
constexpr int kFolderEntryHidden = -1;
// The prefix of WriteNewFile's in-progress files.
extern const char kInProgressPrefix[];
// Removes the in-progress files that WriteNewFile left in the folder when the process ended during a
// write (their write never returned). Call it at start, before anything writes there. Returns how many
// were removed, or -1 (errno) when the folder cannot be read whole: the ones its listing gave before the
// error are removed (a missing folder holds none: 0).
int RemoveInProgressFiles(const std::string& folder);

// ---- shell commands ----------------------------------------------------------------------------
enum class CommandKind { POWER, SCREEN, CLOCK, RESTART, FILE, OTHER };
CommandKind ClassifyCommand(const std::string& command);

// Runs a shell command through the seam. Returns the command's exit status as system() would, or
// 0 for a command that was only recorded (see above), -1 when a command was refused.
int System(const std::string& command);
// The same; *pbRecordedOnly tells whether the command was only recorded, not run (default build).
int System(const std::string& command, bool* pbRecordedOnly);

// Runs a program without a shell: argv[0] names it (a path, or a name looked up in PATH), the other
// elements are its arguments, passed as they stand. The policy is System's: on the default build
// power, screen, clock, restart and other programs are recorded, not run, and file programs run only
// when every argument that is not an option is an absolute path in the data area (and no option
// carries a path). Standard input is /dev/null. With pOutput the program's standard output is
// collected there; one that writes more than nMaxOutput bytes is ended and counts as failed.
// Returns the exit status (0 to 255), 0 for a program only recorded, -1 when it was refused, could
// not be started or did not exit by itself (errno EPERM, the start's error, E2BIG).
//
//   std::string names;
//   int rc = platform::RunProgram({"tar", "-tzf", platform::DataPath("/data/Afc/DownloadTmp/a.tgz")}, &names);
int RunProgram(const std::vector<std::string>& argv, std::string* pOutput = nullptr,
               size_t nMaxOutput = 16u << 20);

// ---- process end -------------------------------------------------------------------------------
// Ends the process with the status (exit(): static objects are destroyed, log buffers flushed). While a
// test has set an interceptor the status goes to it instead and the call returns.
void ExitProcess(int status);
// The function that takes ExitProcess's status from now on (tests; the process, for its orderly exit);
// null restores the real exit.
void SetExitInterceptor(void (*interceptor)(int status));

// Renames a file over the name, replacing what is there in one step (rename), and flushes the
// folders. Returns 0 or -1 (errno tells why).
int RenameFile(const std::string& from, const std::string& to);
// Gives an existing file a second name (a hard link; an existing name is never replaced) and flushes
// its folder. Returns 0 or -1 (errno tells why: EEXIST when the name is taken).
int LinkFile(const std::string& existing, const std::string& path);
// Removes a file's name and flushes its folder. Returns 0 or -1 (errno tells why).
int RemoveFile(const std::string& path);

// Flushes a folder to the disk, so that names removed from it stay removed and new ones stay; a
// folder that cannot be opened changes nothing now. A step "fsync-folder" of the seam below.
void SyncFolder(const std::string& folder);
// The reads of the records' files: lstat of the path, and one read() of fd, the path's descriptor.
// -1 (errno) when it fails. The fault seam below may fail them ("lstat", "read" with the path); the
// observer is not told of them.
int LstatFile(const std::string& path, struct stat* st);
long ReadFileSome(int fd, void* buf, size_t n, const std::string& path);

// Tests: a function told of each step of the durable file writes (ReplaceFile, ReplaceFileFrom,
// WriteNewFile, PlaceNewFile, SyncPlacedFile, RenameNoReplace, RenameFile, LinkFile, RemoveFile)
// before it is done: "write", "fsync", "rename", "link", "remove", "fsync-folder" with the path it
// concerns. Null ends it.
void SetFileStepObserver(void (*observer)(const char* step, const std::string& path));
// Tests: a function asked before each of those steps, the reads above and the listings of ListFolder
// (after the observer); a non-zero errno it returns makes the step fail with that errno without doing it
// ("fsync-folder" cannot fail). Null ends it.
void SetFileStepFault(int (*fault)(const char* step, const std::string& path));

// ---- system clock ------------------------------------------------------------------------------
// Sets the wall clock to the given seconds since the epoch. Recorded only on the default build.
int SetSystemTime(time_t seconds, long microseconds = 0);
// Shifts the wall clock by a signed number of microseconds. Recorded only on the default build.
int AdjustSystemTime(int64_t microseconds);
// Writes the system time to the hardware clock ("clock -w").
int WriteHardwareClock();

// Commands and clock changes recorded (not executed) since start or the last ClearRecorded().
std::vector<std::string> RecordedCommands();
void ClearRecorded();

// ---- time --------------------------------------------------------------------------------------
timespec MonotonicNow();
uint64_t MonotonicMs();
uint64_t MonotonicUs();
int64_t MonotonicSeconds();
// The wall clock as the process sees it (CLOCK_REALTIME, or the driven wall clock in tests).
timespec WallNow();
time_t WallSeconds();
void SleepMs(uint64_t ms);
void SleepUs(uint64_t us);
// Waits up to ms for the descriptor to become readable: true when it is (or may be). On the driven
// clock it is a sleep on it (a test sees the thread asleep) that also ends when bytes come.
bool WaitReadable(int fd, uint64_t ms);

// Driving the clocks (tests and simulators).
void UseDrivenClock(bool driven);  // switching on starts the driven clock at the real one
bool IsClockDriven();
void AdvanceClock(uint64_t ms);   // moves the driven monotonic and wall clocks together
void SetWallClock(time_t seconds);  // sets the driven wall clock (needs the driven clock)
void SetMonotonicClock(const timespec& now);  // sets the driven monotonic clock (needs the driven clock)
int DrivenSleepers();  // threads in SleepMs/SleepUs on the driven clock whose deadline is still ahead
uint64_t DrivenMsToNextWake();  // ms until the first of those deadlines (rounded up); 0 with none
// While it lives on the driven clock, the calling thread counts as waiting on the clock until the
// monotonic time deadlineMs (DrivenThreadsAtRest; not among DrivenSleepers): for a wait that looks at
// the clock itself and may also end on something else. Nothing on the real clock.
class ClockWait {
public:
    explicit ClockWait(uint64_t deadlineMs);
    ~ClockWait();
    ClockWait(const ClockWait&) = delete;
    ClockWait& operator=(const ClockWait&) = delete;

private:
    bool m_bOn = false;
    int64_t m_iDeadlineNs = 0;
};
// The milliseconds from now to the monotonic time deadlineMs; 0 once it has come.
uint64_t MsLeft(uint64_t deadlineMs);
// Waits, the lock held around each look, until done() or the monotonic time deadlineMs has come: the
// deadline on the platform's clock (a ClockWait on the driven clock, so a test driving it sees the
// wait), the condition looked at whenever cv is notified and at least every 10 ms. True when done().
bool WaitForCondition(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                      const std::function<bool()>& done);
// Whether sleeps on the driven clock end by it alone (until it stops being driven); the former setting.
bool DriveClockInStep(bool inStep);
// Whether every thread that has slept on or read the driven clock, but the caller, is at rest: asleep
// or waiting on the clock (ClockWait) with its deadline ahead, blocked on something else, or ended. A
// thread the clock has woken, or one running, is not. *pbWaitingForTime: whether one of them is asleep
// or waiting on the clock with its deadline ahead.
bool DrivenThreadsAtRest(bool* pbWaitingForTime = nullptr);

// ---- threads -----------------------------------------------------------------------------------
// The join of a stop: joins the thread, or, called on that thread itself (an exit() there runs the
// process's stop on it), detaches it instead, since a thread never joins itself; it ends once it
// returns. Nothing for a std::thread that is not joinable. True when it was joined.
bool JoinUnlessSelf(std::thread& thread);
bool JoinUnlessSelf(pthread_t thread);

// ---- ports -------------------------------------------------------------------------------------
// The port of a fixed service, or the value of the environment variable when it holds a port.
int Port(const char* envName, int defaultPort);

}  // namespace platform
