#include "Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cerrno>

#include "PlatformTesting.h"

using platform::testing::DrivenClock;
using platform::testing::TempRoot;

TEST(DataRoot, MapsAfcPathsUnderTheRoot) {
    TempRoot root;
    EXPECT_EQ(platform::DataPath("/data/Afc/Config/SleSpec.xml"), root.Path() + "/data/Afc/Config/SleSpec.xml");
    EXPECT_EQ(platform::DataPath("/tmp/x"), "/tmp/x");
    EXPECT_EQ(platform::DataPath("relative/x"), "relative/x");
    platform::SetDataRoot("/");
    EXPECT_EQ(platform::DataPath("/data/Afc/Log/a.log"), "/data/Afc/Log/a.log");
    platform::SetDataRoot(root.Path() + "/");
    EXPECT_EQ(platform::DataPath("/data/Afc/Log/a.log"), root.Path() + "/data/Afc/Log/a.log");
}

TEST(DataRoot, ExportedForFilesThatNamePathsUnderIt) {
    TempRoot root;
    const char* old = getenv("AFC_ROOT");
    const std::string saved = old ? old : "";
    platform::SetDataRoot(root.Path() + "/");
    platform::ExportDataRoot();
    EXPECT_STREQ(getenv("AFC_ROOT"), root.Path().c_str());
    platform::SetDataRoot("/");
    platform::ExportDataRoot();
    EXPECT_STREQ(getenv("AFC_ROOT"), "") << "\"${AFC_ROOT}/data/Afc\" is then the device's /data/Afc";
    if (old) setenv("AFC_ROOT", saved.c_str(), 1);
    else unsetenv("AFC_ROOT");
}

TEST(DataRoot, FolderWritableTellsWhyNot) {
    TempRoot root;
    std::filesystem::remove_all(root.Afc("Data"));
    root.WriteFile("/data/Afc/Data", "a file where a folder should be");
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {root.Afc("Log"), 0},
        {root.Afc("Missing"), ENOENT},
        {root.Afc("Data"), ENOTDIR},
        {root.Afc("Data/inner"), ENOTDIR},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::FolderWritable(c.path), c.result) << c.path;
    EXPECT_TRUE(std::filesystem::is_empty(root.Afc("Log"))) << "the probe file is removed";
}

TEST(Commands, PowerScreenAndClockAreRecordedNotRun) {
    TempRoot root;
    platform::ClearRecorded();
    const char* commands[] = {"reboot -p", "halt -f -p", "reboot -f", "screenoff", "clock -w",
                              "sh /data/Afc/Run/startboot.sh"};
    for (const char* c : commands) EXPECT_EQ(platform::System(c), 0) << c;
    EXPECT_EQ(platform::SetSystemTime(1700000000), 0);
    EXPECT_EQ(platform::AdjustSystemTime(-2500000), 0);

    const std::string all = platform::testing::ReadWholeFile(root.Afc("Run/platform.log"));
    for (const char* c : commands) EXPECT_NE(all.find(c), std::string::npos) << c;
    EXPECT_NE(all.find("settimeofday 1700000000"), std::string::npos);
    EXPECT_NE(all.find("adjust -2500000 us"), std::string::npos);
    EXPECT_EQ(platform::RecordedCommands().size(), std::size(commands) + 2);
}

TEST(Commands, FileCommandsRunOnlyUnderTheDataArea) {
    TempRoot root;
    std::string dir = root.Afc("Data/newdir");
    EXPECT_EQ(platform::System("mkdir -p " + dir), 0);
    EXPECT_TRUE(std::ifstream(dir + "/.").good() || std::filesystem::is_directory(dir));

    struct Case {
        std::string command;
    } refused[] = {
        {"rm -rf /etc/should-not-exist"},
        {"rm -rf " + root.Afc("Data") + "/../../../etc"},
        {"mkdir " + root.Afc("x") + "; reboot"},
        {"rm relative/path"},
    };
    for (const auto& c : refused) EXPECT_EQ(platform::System(c.command), -1) << c.command;
}

TEST(Clock, DrivenSleepEndsWhenTheClockPassesItsDeadline) {
    DrivenClock clock;
    const uint64_t t0 = platform::MonotonicMs();
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        platform::SleepMs(60000);
        woke = true;
    });
    // The clock moves only once the thread sleeps: its deadline counts from t0.
    EXPECT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.Advance(59999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(platform::MonotonicMs() - t0, 60000u);
}

TEST(Clock, SleepersAreTheThreadsAsleepOnTheDrivenClock) {
    DrivenClock clock;
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_FALSE(clock.WaitForSleepers(1, 20));
    std::atomic<int> wakes{0};
    auto sleep = [&](uint64_t ms) {
        platform::SleepMs(ms);
        ++wakes;
    };
    std::thread a(sleep, 60000), b(sleep, 120000);
    ASSERT_TRUE(clock.WaitForSleepers(2, platform::testing::kEventWaitMs));
    EXPECT_EQ(clock.Sleepers(), 2);
    // A sleep the clock has passed no longer counts, even before its thread has run.
    clock.Advance(60000);
    EXPECT_EQ(clock.Sleepers(), 1);
    a.join();
    EXPECT_EQ(clock.Sleepers(), 1);
    clock.Advance(60000);
    EXPECT_EQ(clock.Sleepers(), 0);
    b.join();
    EXPECT_EQ(wakes, 2);
    platform::SleepMs(1);  // ended by real time
    EXPECT_EQ(clock.Sleepers(), 0);
}

// A wait for input ends as soon as bytes are there; on the driven clock it is a sleep a test can see
// and end by moving the clock, and bytes end it without a move.
TEST(Clock, WaitReadableWakesOnBytesOrSleepsOnTheDrivenClock) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char c = 0;
    EXPECT_FALSE(platform::WaitReadable(fds[0], 5)) << "nothing written";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(platform::WaitReadable(fds[0], 60000)) << "bytes waiting: no wait";
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    {
        DrivenClock clock;
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = platform::WaitReadable(fds[0], 60000); });
        ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
        ASSERT_EQ(write(fds[1], "y", 1), 1);
        waiter.join();
        EXPECT_EQ(result, 1) << "bytes end the wait with the clock standing";
        ASSERT_EQ(read(fds[0], &c, 1), 1);

        std::thread sleeper([&] { result = platform::WaitReadable(fds[0], 60000); });
        ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
        clock.Advance(60000);
        sleeper.join();
        EXPECT_EQ(result, 0) << "ended by the clock, nothing to read";
    }
    close(fds[0]);
    close(fds[1]);
}

// Once a test drives its threads in step, a sleep on the driven clock ends by that clock alone: a
// thread the test is slow to step never wakes before its time.
TEST(Clock, InStepSleepsEndByTheDrivenClockAlone) {
    DrivenClock clock;
    platform::testing::InStep inStep;
    const uint64_t t0 = platform::MonotonicMs();
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        platform::SleepMs(5);
        woke = true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // ten times its span in real time
    EXPECT_FALSE(woke);
    clock.Advance(5);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(platform::MonotonicMs() - t0, 5u);
}

// A step of AdvanceInSteps is taken once the threads on the clock are at rest, however slowly they
// run: a thread that sleeps 10 ms at a time and works a while between sleeps wakes at every 10 ms
// step, at its time, and a thread blocked on something else holds no step.
TEST(Clock, SteppingWaitsForTheThreadsItWakes) {
    DrivenClock clock;
    const uint64_t t0 = platform::MonotonicMs();
    std::vector<uint64_t> wakes;  // driven ms after t0, written by the sleeper only
    std::atomic<size_t> turns{0};
    std::mutex m;
    std::condition_variable cv;
    bool bRelease = false;
    std::thread blocked([&] {
        platform::MonotonicMs();  // a thread that times itself on the clock, then waits for the test
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return bRelease; });
    });
    std::thread sleeper([&] {
        for (int i = 0; i < 10; ++i) {
            platform::SleepMs(10);
            wakes.push_back(platform::MonotonicMs() - t0);
            ++turns;
            // A slow turn on a busy machine: the thread stays runnable for 5 ms.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            while (std::chrono::steady_clock::now() < end) {
            }
        }
    });
    ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
    clock.AdvanceInSteps(100, 10);
    EXPECT_EQ(turns.load(), 10u) << "every turn a step woke has run";
    sleeper.join();
    EXPECT_EQ(wakes, (std::vector<uint64_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    {
        std::lock_guard<std::mutex> lock(m);
        bRelease = true;
    }
    cv.notify_all();
    blocked.join();
}

TEST(Clock, DrivenWallClockMovesWithTheMonotonicOne) {
    DrivenClock clock;
    platform::SetWallClock(1000000);
    clock.Advance(2500);
    EXPECT_EQ(platform::WallSeconds(), 1000002);
    platform::SetWallClock(999000);  // clock set back
    EXPECT_EQ(platform::WallSeconds(), 999000);
}

TEST(ProcessEnd, ExitEndsTheProcessUnlessATestCatchesIt) {
    EXPECT_EXIT(platform::ExitProcess(3), ::testing::ExitedWithCode(3), "");
    {
        platform::testing::ExitCatcher exits;
        platform::ExitProcess(0);
        platform::ExitProcess(7);
        EXPECT_EQ(exits.Statuses(), (std::vector<int>{0, 7}));
    }
    EXPECT_EXIT(platform::ExitProcess(5), ::testing::ExitedWithCode(5), "") << "the catcher is gone with its scope";
}

TEST(Ports, EnvironmentOverridesOnlyWithAValidPort) {
    setenv("QV_TEST_PORT", "12345", 1);
    EXPECT_EQ(platform::Port("QV_TEST_PORT", 8001), 12345);
    setenv("QV_TEST_PORT", "99999", 1);
    EXPECT_EQ(platform::Port("QV_TEST_PORT", 8001), 8001);
    setenv("QV_TEST_PORT", "12ab", 1);
    EXPECT_EQ(platform::Port("QV_TEST_PORT", 8001), 8001);
    unsetenv("QV_TEST_PORT");
    EXPECT_EQ(platform::Port("QV_TEST_PORT", 8001), 8001);
}

namespace {
// Names in the folder other than the given file: a temporary file left behind shows up here.
std::vector<std::string> OthersIn(const std::string& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    return names;
}
}  // namespace

TEST(ReplaceFile, WritesNewContentAndLeavesNoTemporaryFile) {
    TempRoot root;
    const std::string folder = root.Afc("Config/Sub");
    ASSERT_EQ(platform::MakeDirs(folder), 0);
    const std::string file = folder + "/a.xml";
    ASSERT_EQ(platform::ReplaceFile(file, "first"), 0);  // a new file
    EXPECT_EQ(platform::testing::ReadWholeFile(file), "first");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(platform::ReplaceFile(file, std::string("se\0cond", 7)), 0);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), std::string("se\0cond", 7));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its mode
    ASSERT_EQ(platform::ReplaceFile(file, ""), 0);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), "");
    EXPECT_TRUE(OthersIn(folder, "a.xml").empty());
}

TEST(ReplaceFile, AFailedReplacementKeepsTheOldFileWhole) {
    TempRoot root;
    const std::string folder = root.Afc("Config/Sub");
    ASSERT_EQ(platform::MakeDirs(folder), 0);
    const std::string file = folder + "/a.xml";
    ASSERT_EQ(platform::ReplaceFile(file, "old content"), 0);

    // A write cut short (the disk full, or a file size limit): the old content stays.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = platform::ReplaceFile(file, std::string(4096, 'x'));
    const int err = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), "old content");
    EXPECT_TRUE(OthersIn(folder, "a.xml").empty());

    // A name that cannot be replaced (a folder holding a file) and a missing folder: refused.
    ASSERT_EQ(platform::MakeDirs(folder + "/busy/inner"), 0);
    EXPECT_EQ(platform::ReplaceFile(folder + "/busy", "x"), -1);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/busy/inner"));
    EXPECT_EQ(platform::ReplaceFile(folder + "/missing/a.xml", "x"), -1);
    EXPECT_EQ(platform::ReplaceFile("", "x"), -1);
    auto rest = OthersIn(folder, "a.xml");
    EXPECT_EQ(rest, std::vector<std::string>{"busy"});
}

TEST(ReplaceFile, FromAnotherFileTakesItsContentAndOnlyANewFileItsMode) {
    TempRoot root;
    const std::string folder = root.Afc("Config/Sub");
    ASSERT_EQ(platform::MakeDirs(folder), 0);
    const std::string source = root.Afc("DownloadTmp/PRM.0301");
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    root.WriteFile(source.substr(root.Path().size()), content);
    ASSERT_EQ(chmod(source.c_str(), 0600), 0);

    const std::string file = folder + "/PRM.0301";
    ASSERT_EQ(platform::ReplaceFileFrom(file, source), 0);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), content);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    root.WriteFile(source.substr(root.Path().size()), "second");
    ASSERT_EQ(platform::ReplaceFileFrom(file, source), 0);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), "second");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // No source, a folder as source, a folder in the way: refused, the old file whole.
    EXPECT_EQ(platform::ReplaceFileFrom(file, source + ".none"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::ReplaceFileFrom(file, folder), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(platform::MakeDirs(folder + "/busy/inner"), 0);
    EXPECT_EQ(platform::ReplaceFileFrom(folder + "/busy", source), -1);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), "second");
    EXPECT_EQ(OthersIn(folder, "PRM.0301"), std::vector<std::string>{"busy"});
}

// A replaced file keeps its mode and owner; a copy made in place of another file takes that file's,
// also at a fresh name.
TEST(ReplaceFile, KeepsTheOwnerOfAReplacedFileAndCanTakeTheModeAndOwnerOfAThird) {
    TempRoot root;
    const std::string source = root.Afc("DownloadTmp/run.sh");
    const std::string like = root.Afc("Run/startboot.sh");
    const std::string copy = root.Afc("Run/.staged");
    root.WriteFile("/data/Afc/DownloadTmp/run.sh", "new");
    root.WriteFile("/data/Afc/Run/startboot.sh", "old");
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    ASSERT_EQ(chmod(like.c_str(), 0750), 0);
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(chown(like.c_str(), 1234, 5678), 0);
    }
    ASSERT_EQ(platform::ReplaceFileFrom(copy, source, like), 0);
    struct stat st;
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    if (bRoot) {
        EXPECT_EQ(std::make_pair(st.st_uid, st.st_gid), std::make_pair(uid_t(1234), gid_t(5678)));
    }
    EXPECT_EQ(platform::testing::ReadWholeFile(copy), "new");
    // Without like, a replaced file keeps its own owner as well as its mode.
    ASSERT_EQ(platform::ReplaceFileFrom(like, source), 0);
    ASSERT_EQ(stat(like.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    if (bRoot) {
        EXPECT_EQ(std::make_pair(st.st_uid, st.st_gid), std::make_pair(uid_t(1234), gid_t(5678)));
    }
    // A like that is not there: refused, nothing written.
    EXPECT_EQ(platform::ReplaceFileFrom(root.Afc("Run/other"), source, like + ".none"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(root.Afc("Run/other")));
}

namespace {
// The in-progress files of WriteNewFile in a folder.
std::vector<std::string> InProgressIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(platform::kInProgressPrefix, 0) == 0) names.push_back(name);
    }
    return names;
}
}  // namespace

TEST(WriteNewFile, WritesANewFileAndNeverReplacesOne) {
    TempRoot root;
    const std::string folder = root.Afc("Data/tran_data");
    ASSERT_EQ(platform::MakeDirs(folder), 0);
    const std::string file = folder + "/TRX.002.a.ud";
    const std::string bytes("\x02\0\0\0record", 10);
    ASSERT_EQ(platform::WriteNewFile(file, bytes), 0);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), bytes);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // The name taken: refused with EEXIST, the file there unchanged, nothing left behind.
    EXPECT_EQ(platform::WriteNewFile(file, "other"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), bytes);

    // A write cut short: nothing appears under the name.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int rc = platform::WriteNewFile(folder + "/big", std::string(4096, 'x'));
    const int err = errno;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, EFBIG);
    EXPECT_FALSE(std::filesystem::exists(folder + "/big"));
    EXPECT_TRUE(InProgressIn(folder).empty());
    EXPECT_EQ(OthersIn(folder, "TRX.002.a.ud"), std::vector<std::string>{});

    // No folder, or a file where the folder should be.
    EXPECT_EQ(platform::WriteNewFile(folder + "/missing/x", "x"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::WriteNewFile(file + "/x", "x"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(platform::WriteNewFile("", "x"), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(WriteNewFile, WritesFlushesRenamesThenFlushesTheFolder) {
    TempRoot root;
    const std::string folder = root.Afc("Data/tran_data");
    ASSERT_EQ(platform::MakeDirs(folder), 0);
    const std::string file = folder + "/TRX.002.b.ud";
    std::vector<std::string> steps;
    {
        platform::testing::FileStepRecorder recorder;
        ASSERT_EQ(platform::WriteNewFile(file, "0123456789"), 0);
        steps = recorder.Steps();
    }
    ASSERT_EQ(steps.size(), 4u) << testing::PrintToString(steps);
    const std::string tmpPrefix = "write " + folder + "/" + platform::kInProgressPrefix;
    ASSERT_EQ(steps[0].compare(0, tmpPrefix.size(), tmpPrefix), 0) << steps[0];
    const std::string tmp = steps[0].substr(6);
    // The in-progress name: lower-case digits only, never a word a reader of the folder matches.
    for (char c : tmp.substr(tmp.rfind('/') + 1)) EXPECT_FALSE(isupper(static_cast<unsigned char>(c))) << tmp;
    EXPECT_EQ(steps[1], "fsync " + tmp);
    EXPECT_EQ(steps[2], "rename " + file);
    EXPECT_EQ(steps[3], "fsync-folder " + folder);

    // The replacement goes the same road.
    {
        platform::testing::FileStepRecorder recorder;
        ASSERT_EQ(platform::ReplaceFile(folder + "/a.xml", "x"), 0);
        steps = recorder.Steps();
    }
    ASSERT_EQ(steps.size(), 4u) << testing::PrintToString(steps);
    EXPECT_EQ(steps[0].compare(0, 6, "write "), 0);
    EXPECT_EQ(steps[1], "fsync " + steps[0].substr(6));
    EXPECT_EQ(steps[2], "rename " + folder + "/a.xml");
    EXPECT_EQ(steps[3], "fsync-folder " + folder);
}

// The two halves: the file is whole under its name before anything is flushed; the flush comes
// after, also when the file has been moved on meanwhile (a packer may take it at once).
TEST(PlaceNewFile, NamesTheFileAtOnceAndFlushesItLater) {
    TempRoot root;
    const std::string folder = root.Afc("Data/tran_data");
    ASSERT_EQ(platform::MakeDirs(folder), 0);
    const std::string file = folder + "/TRX.002.c.ud";
    platform::PlacedFile placed;
    std::vector<std::string> steps;
    {
        platform::testing::FileStepRecorder recorder;
        ASSERT_EQ(platform::PlaceNewFile(file, "0123456789", &placed), 0);
        steps = recorder.Steps();
        ASSERT_EQ(steps.size(), 2u) << testing::PrintToString(steps);
        EXPECT_EQ(steps[0].compare(0, 6, "write "), 0);
        EXPECT_EQ(steps[0].find("TRX"), std::string::npos) << steps[0];
        EXPECT_EQ(steps[1], "rename " + file);
        EXPECT_EQ(platform::testing::ReadWholeFile(file), "0123456789");
        EXPECT_TRUE(InProgressIn(folder).empty());
        EXPECT_EQ(placed.path, file);

        ASSERT_EQ(std::rename(file.c_str(), (folder + "/moved").c_str()), 0);
        ASSERT_EQ(platform::SyncPlacedFile(&placed), 0);
        steps = recorder.Steps();
    }
    EXPECT_EQ(std::vector<std::string>(steps.begin() + 2, steps.end()),
              (std::vector<std::string>{"fsync " + file, "fsync-folder " + folder}));
    EXPECT_EQ(placed.fd, -1);
    EXPECT_EQ(platform::SyncPlacedFile(&placed), -1) << "flushed and closed once";
    EXPECT_EQ(errno, EBADF);

    // The name taken: refused, the file there unchanged, nothing left open or behind.
    ASSERT_EQ(platform::WriteNewFile(file, "first"), 0);
    EXPECT_EQ(platform::PlaceNewFile(file, "other", &placed), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(placed.fd, -1);
    EXPECT_EQ(platform::testing::ReadWholeFile(file), "first");
    EXPECT_EQ(OthersIn(folder, "TRX.002.c.ud"), std::vector<std::string>{"moved"});
    EXPECT_EQ(platform::PlaceNewFile(folder + "/missing/x", "x", &placed), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::PlaceNewFile(file, "x", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(RenameNoReplace, MovesAFileOnlyToAFreeName) {
    TempRoot root;
    const std::string send = root.Afc("Data/tran_data/send");
    const std::string sent = root.Afc("Data/tran_data/sended");
    ASSERT_EQ(platform::MakeDirs(send), 0);
    ASSERT_EQ(platform::MakeDirs(sent), 0);
    ASSERT_EQ(platform::WriteNewFile(send + "/a", "first"), 0);
    ASSERT_EQ(platform::WriteNewFile(send + "/b", "second"), 0);

    std::vector<std::string> steps;
    {
        platform::testing::FileStepRecorder recorder;
        ASSERT_EQ(platform::RenameNoReplace(send + "/a", sent + "/a"), 0);  // to another folder
        steps = recorder.Steps();
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"rename " + sent + "/a", "fsync-folder " + sent,
                                               "fsync-folder " + send}));
    EXPECT_EQ(platform::testing::ReadWholeFile(sent + "/a"), "first");
    EXPECT_FALSE(std::filesystem::exists(send + "/a"));

    // The name taken: both files stay as they were.
    ASSERT_EQ(platform::WriteNewFile(send + "/a", "again"), 0);
    EXPECT_EQ(platform::RenameNoReplace(send + "/a", sent + "/a"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(platform::testing::ReadWholeFile(send + "/a"), "again");
    EXPECT_EQ(platform::testing::ReadWholeFile(sent + "/a"), "first");
    EXPECT_EQ(platform::RenameNoReplace(send + "/b", send + "/a"), -1);
    EXPECT_EQ(platform::testing::ReadWholeFile(send + "/b"), "second");

    EXPECT_EQ(platform::RenameNoReplace(send + "/none", sent + "/none"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::RenameNoReplace("", sent + "/none"), -1);
}

TEST(RemoveInProgressFiles, RemovesOnlyWhatAnUnfinishedWriteLeft) {
    TempRoot root;
    const std::string folder = root.Afc("Data/tran_data");
    ASSERT_EQ(platform::MakeDirs(folder + "/send"), 0);
    root.WriteFile("/data/Afc/Data/tran_data/" + std::string(platform::kInProgressPrefix) + "0123abcd", "half");
    root.WriteFile("/data/Afc/Data/tran_data/" + std::string(platform::kInProgressPrefix) + "ffff", "");
    root.WriteFile("/data/Afc/Data/tran_data/TRX.002.c.ud", "whole file");
    root.WriteFile("/data/Afc/Data/tran_data/inprogress-not-ours", "x");
    EXPECT_EQ(platform::RemoveInProgressFiles(folder), 2);
    EXPECT_TRUE(InProgressIn(folder).empty());
    std::vector<std::string> rest = OthersIn(folder, "send");
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"TRX.002.c.ud", "inprogress-not-ours"}));
    EXPECT_EQ(platform::RemoveInProgressFiles(folder), 0);
    EXPECT_EQ(platform::RemoveInProgressFiles(folder + "/missing"), 0);
    EXPECT_EQ(platform::RemoveInProgressFiles(folder + "/TRX.002.c.ud"), -1);
}

TEST(MakeDirs, AFileInTheWayIsReported) {
    TempRoot root;
    root.WriteFile("/data/Afc/Data/tran_data", "a file");
    EXPECT_EQ(platform::MakeDirs(root.Afc("Data/tran_data")), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(platform::MakeDirs(root.Afc("Data/tran_data/send")), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(platform::MakeDirs(root.Afc("Data/new/send")), 0);
    EXPECT_EQ(platform::MakeDirs(root.Afc("Data/new/send")), 0);
}

TEST(Commands, ProgramsRunWithoutAShellUnderTheSamePolicy) {
    TempRoot root;
    platform::ClearRecorded();
    // Arguments reach the program as they stand: no shell splits or interprets them.
    const std::string odd = root.Afc("Data/a b;touch " + root.Afc("pwned"));
    EXPECT_EQ(platform::RunProgram({"mkdir", "-p", odd}), 0);
    EXPECT_TRUE(std::filesystem::is_directory(odd));
    EXPECT_FALSE(std::filesystem::exists(root.Afc("pwned")));
    EXPECT_EQ(platform::RunProgram({"mkdir", odd}), 1);  // the program's own exit status

    // Standard output collected, and cut off by ending a program that writes too much.
    std::string content;
    for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
    root.WriteFile("/data/Afc/Data/list", content);
    ASSERT_EQ(platform::RunProgram({"gzip", root.Afc("Data/list")}), 0);
    std::string out = "stale";
    EXPECT_EQ(platform::RunProgram({"gunzip", "-c", root.Afc("Data/list.gz")}, &out), 0);
    EXPECT_EQ(out, content);
    EXPECT_EQ(platform::RunProgram({"gunzip", "-c", root.Afc("Data/list.gz")}, &out, 1000), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_LE(out.size(), 1000u);
    EXPECT_EQ(platform::RunProgram({"gunzip", "-c", root.Afc("Data/none.gz")}, &out), 1);
    EXPECT_TRUE(out.empty());
    // A file program that is not there.
    EXPECT_EQ(platform::RunProgram({root.Afc("Run/tar"), "-tzf", root.Afc("Data/list.gz")}), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(platform::RecordedCommands().empty());

    // Refused: paths outside the data area, relative paths, a path in an option, no path at all.
    const std::vector<std::vector<std::string>> refused = {
        {"rm", "-rf", "/etc/should-not-exist"},
        {"rm", "-rf", root.Afc("Data") + "/../../../etc"},
        {"tar", "-xzf", root.Afc("Data/list.gz"), "--directory=/etc"},
        {"cp", root.Afc("Data/list.gz"), "/tmp/quorvane-should-not-exist"},
        {"rm", "relative/path"},
        {"busybox", "rm", "-rf", "/etc/should-not-exist"},
        {"rm", "-f"},
        {},
    };
    for (const auto& argv : refused) {
        EXPECT_EQ(platform::RunProgram(argv), -1) << testing::PrintToString(argv);
    }
    EXPECT_TRUE(std::filesystem::exists(root.Afc("Data/list.gz")));
    EXPECT_FALSE(std::filesystem::exists("/tmp/quorvane-should-not-exist"));

    // Power, restart and unknown programs are recorded, not run.
    EXPECT_EQ(platform::RunProgram({"reboot", "-f"}), 0);
    EXPECT_EQ(platform::RunProgram({"/data/Afc/Run/startboot.sh"}), 0);
    EXPECT_EQ(platform::RunProgram({"touchy", root.Afc("Data/x")}), 0);
    EXPECT_FALSE(std::filesystem::exists(root.Afc("Data/x")));
    const std::vector<std::string> recorded = platform::RecordedCommands();
    ASSERT_EQ(recorded.size(), refused.size() - 1 + 3);
    EXPECT_EQ(recorded[0], "REFUSED rm -rf /etc/should-not-exist");
    EXPECT_EQ(recorded[recorded.size() - 3], "POWER reboot -f");
    EXPECT_EQ(recorded[recorded.size() - 2], "RESTART /data/Afc/Run/startboot.sh");
    EXPECT_EQ(recorded[recorded.size() - 1], "OTHER touchy " + root.Afc("Data/x"));
    const std::string log = platform::testing::ReadWholeFile(root.Afc("Run/platform.log"));
    EXPECT_NE(log.find("RESTART /data/Afc/Run/startboot.sh"), std::string::npos);
}

// A caller learns that a command was only recorded; a recorded restart reports the status a test
// sets in AFC_RESTART_STATUS, no other recorded command does.
TEST(Commands, ARecordedRestartReportsTheStatusATestSets) {
    TempRoot root;
    const struct {
        std::string command;
        const char* env;  // AFC_RESTART_STATUS; null: unset
        int status;
        bool recorded;
    } cases[] = {
        {"cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;", nullptr, 0, true},
        {"cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;", "3", 3, true},
        {"killall quorvane", "255", 255, true},
        {"cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;", "256", 0, true},  // not a status
        {"cd /data/Afc/Run ; /data/Afc/Run/startboot.sh ;", "3x", 0, true},
        {"reboot -f", "3", 0, true},
        {"mkdir -p " + root.Afc("Run/x"), "3", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        if (c.env) setenv("AFC_RESTART_STATUS", c.env, 1);
        bool bRecorded = !c.recorded;
        EXPECT_EQ(platform::System(c.command, &bRecorded), c.status);
        EXPECT_EQ(bRecorded, c.recorded);
        unsetenv("AFC_RESTART_STATUS");
    }
    EXPECT_TRUE(std::filesystem::is_directory(root.Afc("Run/x")));
}

namespace {
int FailLinks(const char* step, const std::string&) { return std::string(step) == "link" ? ENOSPC : 0; }
}  // namespace

// Renames, second names and removals are steps a test sees and can make fail; a failed one changes
// nothing.
TEST(NameChanges, RenameLinkAndRemoveAreStepsATestCanFail) {
    TempRoot root;
    const std::string a = root.Afc("Config/a"), b = root.Afc("Config/sub/b"), c = root.Afc("Config/c");
    root.WriteFile("/data/Afc/Config/a", "A");
    root.WriteFile("/data/Afc/Config/sub/b", "B");
    std::vector<std::string> steps;
    {
        platform::testing::FileStepRecorder recorder;
        EXPECT_EQ(platform::LinkFile(a, c), 0);
        EXPECT_EQ(platform::LinkFile(a, c), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(platform::RenameFile(b, a), 0);  // replaces a; c keeps the old content
        EXPECT_EQ(platform::RemoveFile(b), -1);
        EXPECT_EQ(errno, ENOENT);
        steps = recorder.Steps();
    }
    EXPECT_EQ(root.ReadFile("/data/Afc/Config/a"), "B");
    EXPECT_EQ(root.ReadFile("/data/Afc/Config/c"), "A");
    const std::string folder = root.Afc("Config"), sub = root.Afc("Config/sub");
    EXPECT_EQ(steps, (std::vector<std::string>{"link " + c, "fsync-folder " + folder, "link " + c,
                                               "rename " + a, "fsync-folder " + folder, "fsync-folder " + sub,
                                               "remove " + b}));

    platform::SetFileStepFault(&FailLinks);
    EXPECT_EQ(platform::LinkFile(a, root.Afc("Config/d")), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(platform::RemoveFile(c), 0);
    platform::SetFileStepFault(nullptr);
    EXPECT_FALSE(std::filesystem::exists(root.Afc("Config/d")));
    EXPECT_FALSE(std::filesystem::exists(c));
}

// A stop joins the threads it ends, except the one it runs on (an exit() there runs the process's
// stop): that one is detached and ends once it returns.
TEST(Threads, AStopJoinsEveryThreadButTheOneItRunsOn) {
    std::atomic<bool> bGo{false}, bSelfDone{false};
    std::atomic<int> iSelfJoined{-1};
    std::thread self;
    self = std::thread([&] {
        while (!bGo) std::this_thread::yield();
        iSelfJoined = platform::JoinUnlessSelf(self) ? 1 : 0;
        bSelfDone = true;
    });
    bGo = true;
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return bSelfDone.load(); }, platform::testing::kEventWaitMs));
    EXPECT_EQ(iSelfJoined.load(), 0);
    EXPECT_FALSE(self.joinable()) << "detached";

    std::thread other([] {});
    EXPECT_TRUE(platform::JoinUnlessSelf(other));
    EXPECT_FALSE(other.joinable());
    EXPECT_FALSE(platform::JoinUnlessSelf(other)) << "nothing left to join";

    static std::atomic<int> s_iPthreadSelf{-1};
    pthread_t id;
    ASSERT_EQ(pthread_create(&id, nullptr,
                             [](void*) -> void* {
                                 s_iPthreadSelf = platform::JoinUnlessSelf(pthread_self()) ? 1 : 0;
                                 return nullptr;
                             },
                             nullptr),
              0);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return s_iPthreadSelf >= 0; }, platform::testing::kEventWaitMs));
    EXPECT_EQ(s_iPthreadSelf.load(), 0);
    pthread_t joined;
    ASSERT_EQ(pthread_create(&joined, nullptr, [](void*) -> void* { return nullptr; }, nullptr), 0);
    EXPECT_TRUE(platform::JoinUnlessSelf(joined));
}
