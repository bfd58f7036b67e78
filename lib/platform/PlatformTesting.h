// Helpers for tests: a scratch data root, a driven clock, ports of the test's own, waiting on a condition.
//
//   platform::testing::TempRoot root;            // data root is a fresh folder until the end of scope
//   platform::testing::DrivenClock clock;        // clocks move only with clock.Advance(ms)
//   ASSERT_TRUE(clock.WaitForSleepers(1, 2000));  // a thread is asleep on it: it will wake on time
//   int port = platform::testing::OwnPort();     // a server of the test's may listen there
//   platform::testing::ClosedPort closed;        // nothing listens on closed.Port() until the end of scope
//   ASSERT_TRUE(platform::testing::WaitUntil([&] { return done; }, 2000));
//   std::string log = platform::testing::ReadWholeFile(root.Afc("Log/quorvane.log"));
//   platform::testing::ExitCatcher exits;        // ExitProcess(0) returns; exits.Statuses() == {0}
//   platform::testing::FileStepRecorder steps;   // steps.Steps(): "write ...", "fsync ...", "rename ..."
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace testing {

// The real-time limit of a wait for what another thread or process does: it matters only when the
// event never comes, so no machine however slow or busy reaches it on the way to the event. A test
// that asserts something does not happen bounds that by the driven clock or by a later event instead.
constexpr uint64_t kEventWaitMs = 120000;

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& Path() const { return m_path; }
    // The path of "/data/Afc/..." under this root (same as platform::DataPath while it is in force).
    std::string Afc(const std::string& rel) const;
    // Writes a file under the root, creating its folders; rel is "/data/Afc/..." or relative to the root.
    void WriteFile(const std::string& rel, const std::string& content) const;
    std::string ReadFile(const std::string& rel) const;

private:
    std::string m_path;
    std::string m_previous;
};

class DrivenClock {
public:
    DrivenClock();
    ~DrivenClock();
    void Advance(uint64_t ms);
    // Advances in steps, each once the threads on the clock are at rest (WaitForRest), and returns once
    // they are at rest after the last: every thread a step wakes has had its turn before the next.
    // Meanwhile sleeps end by the driven clock alone (InStep).
    void AdvanceInSteps(uint64_t totalMs, uint64_t stepMs);
    // Moves the clock in steps of stepMs until done() holds, at most maxMs of driven time and kEventWaitMs
    // of real time; whether it holds. A step is taken only while the threads on the clock are at rest
    // and one of them is asleep or waiting on it, waiting for time: while the threads work or wait on
    // each other, the clock stands. Meanwhile sleeps end by the driven clock alone (InStep).
    bool AdvanceUntil(const std::function<bool()>& done, uint64_t stepMs, uint64_t maxMs);
    // Advances to the first deadline of the threads asleep on the clock, at most maxMs (maxMs with none
    // asleep): no sleep is overtaken, so a thread that takes its time in short sleeps (a read looking
    // at its line every millisecond) gets it step by step. The time moved.
    uint64_t AdvanceToNextWake(uint64_t maxMs);
    // How many threads are asleep in platform::SleepMs/SleepUs on this clock with their deadline still
    // ahead. A thread that is not among them is running, about to run (its deadline passed) or waiting
    // on something else, and a move of the clock may overtake it: a test that advances only once the
    // threads it drives are asleep keeps them in step however slowly they are scheduled.
    int Sleepers() const;
    // Waits (real time) until at least n threads are asleep on the clock; false at the time-out.
    bool WaitForSleepers(int n, uint64_t realTimeoutMs) const;
    // Waits (real time, at most kEventWaitMs) until every thread that has slept on or read the clock,
    // but the caller, is at rest (platform::DrivenThreadsAtRest); false at the time-out.
    bool WaitForRest() const;
};

// While it lives, sleeps on the driven clock end by it alone, never by real time
// (platform::DriveClockInStep): a test that moves the clock only once its threads sleep on it keeps
// them in step however slowly they run. A thread still asleep when it ends wakes by real time again.
class InStep {
public:
    InStep();
    ~InStep();
    InStep(const InStep&) = delete;
    InStep& operator=(const InStep&) = delete;

private:
    bool m_bWas;
};

// While it lives, the process's local time zone is the given TZ text (e.g. "UTC", "CST-8"); the zone
// before it (or none) comes back at its end.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* pszTz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_bHad;
    std::string m_strOld;
};

// While it lives, platform::ExitProcess records its status here and returns instead of ending the
// process (one catcher at a time).
class ExitCatcher {
public:
    ExitCatcher();
    ~ExitCatcher();
    ExitCatcher(const ExitCatcher&) = delete;
    ExitCatcher& operator=(const ExitCatcher&) = delete;
    // The statuses asked for so far, oldest first.
    std::vector<int> Statuses() const;
};

// While it lives, the steps of the durable file writes are recorded here, each as "step path" (for
// example "fsync /tmp/r/data/Afc/Data/x"), oldest first (one recorder at a time).
class FileStepRecorder {
public:
    FileStepRecorder();
    ~FileStepRecorder();
    FileStepRecorder(const FileStepRecorder&) = delete;
    FileStepRecorder& operator=(const FileStepRecorder&) = delete;
    std::vector<std::string> Steps() const;
};

// The whole content of a file, read as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Ports of this test process's own. The process takes, under a lock (flock on a file per block in the
// folder "quorvane-ports" of the temporary folder, held until it ends), a block of ports, so that no other
// test process that takes its ports here uses it at the same time. The folder is made 01777 and its files
// 0666, so that every user of the machine takes its blocks under the same locks (a folder or file another
// user made without write for others is used as far as it can be: its files are locked read-only, and
// where a block's file cannot be made, a folder of the user's own is used). Only what the helper makes
// gets a mode; links and whatever is not a plain file of a single name are neither followed nor written
// (a folder that is a link is passed over for the user's own). Blocks wholly outside the
// kernel's local port range (/proc/sys/net/ipv4/ip_local_port_range) come first: no port a client or a
// bind to port 0 gets from the kernel falls in them. Where none is left, a block in the range is taken
// and each of its ports held (bound for TCP and UDP) from then until it is handed out, so that the
// kernel gives none of them away meanwhile. Each call hands out ports of the block not handed out
// before (another block is taken when one runs out), each bindable on the loopback interface for TCP
// and UDP at that moment. A server the test starts listens there; in a block outside the range it is the
// test's port whether or not the server runs (a port the test needs closed is a ClosedPort).
int OwnPort();
// The first of count consecutive ports of the test's own (a passive range of an FTP server).
int OwnPortRange(int count);

// Where OwnPort's ports come from: the lock folder the test processes of the machine share and the
// kernel's local port range. OwnPort uses one on the temporary folder's "quorvane-ports" and the
// kernel's range; the helper's own tests make others. Its blocks and held ports go with it.
class OwnPortSource {
  public:
    OwnPortSource(const std::string& strLockFolder, int iLocalFirst, int iLocalLast);
    ~OwnPortSource();
    OwnPortSource(const OwnPortSource&) = delete;
    OwnPortSource& operator=(const OwnPortSource&) = delete;
    // As OwnPortRange; throws "no block of test ports could be taken (folder)" when no block can be.
    int Range(int count);
    const std::string& LockFolder() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

// A port where nothing listens, held by the test: a TCP socket and a UDP socket bound to it on the
// loopback interface, the TCP one not listening (a connect is refused), the UDP one connected to its own
// address so that a datagram from anyone else finds no socket (the sender gets port unreachable).
// Nothing else can bind the port while they are held, and the kernel gives it to nobody. The port is one
// of the test's own (OwnPort) where a block can be taken, else one the kernel gives (it needs no block).
// Release() lets the port go to a server the test starts there (a port of the test's own block stays the
// test's), returning once the port is free (a child process just started may hold the sockets until its
// exec).
class ClosedPort {
public:
    ClosedPort();
    // A port of the source's where one can be had, else one the kernel gives.
    explicit ClosedPort(OwnPortSource& source);
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int Port() const { return m_iPort; }
    operator int() const { return m_iPort; }
    void Release();

private:
    void Close();
    int m_iPort = -1;
    int m_iTcp = -1;
    int m_iUdp = -1;
};

// Polls the condition every millisecond of real time until it holds or the real time-out passes.
bool WaitUntil(const std::function<bool()>& condition, uint64_t realTimeoutMs);
// The source tree (for sample files and schema.sql).
std::string SourceDir();
std::string BinaryDir();

// Makes a file undeletable (the immutable flag), or deletable again; false where the file system or
// the user cannot set the flag.
bool SetImmutable(const std::string& strPath, bool bOn);

}  // namespace testing
}  // namespace platform
