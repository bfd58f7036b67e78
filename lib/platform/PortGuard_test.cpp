// The port guard (PortGuard.cpp) over a child process that reaches a port: python3 with the guard
// preloaded, as ctest preloads it into every test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformTesting.h"

namespace {

// Outcome of one child run, read from its wait status: a signal death sets iSignal and a normal
// exit sets iExit, while a failed spawn leaves both at their defaults (0 and -1) with empty text,
// which the tests' expectations then report as a failure.
struct Ended {
    int iSignal = 0;  // the signal that ended it, or 0
    int iExit = -1;   // its exit status when it ended by itself
    std::string strErr;
};

// Runs python3 -c script with the guard preloaded, its standard error into a file of the root.
Ended Python(const platform::testing::TempRoot& root, const std::string& strScript) {
    const std::string strErrFile = root.Path() + "/stderr.txt";
    std::vector<std::string> args = {"/usr/bin/python3", "-c", strScript};
    // The child gets only these two variables, so nothing else leaks in from the test's
    // environment; LD_PRELOAD puts the library named by PORT_GUARD_LIBRARY ahead of the C
    // library's bind, connect, sendto and sendmsg.
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + PORT_GUARD_LIBRARY, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    // argv and envp hold pointers into args and env, which stay alive until this function returns,
    // so they are valid throughout posix_spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the child opens on the file and truncates it, so each run's standard error
    // replaces the last run's in the shared root; the guard writes its line to this descriptor.
    posix_spawn_file_actions_addopen(&actions, 2, strErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Ended run;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    // A status is either signalled or exited, never both, so only one of the two fields changes.
    if (WIFSIGNALED(status)) run.iSignal = WTERMSIG(status);
    if (WIFEXITED(status)) run.iExit = WEXITSTATUS(status);
    run.strErr = platform::testing::ReadWholeFile(strErrFile);
    return run;
}

}  // namespace

// Each script reaches one guarded port through one of the four guarded calls, over IPv4 and IPv6,
// for bind as well as for connect and send; the expected line stops before the fixed tail so the
// pid need not be known.
TEST(PortGuard, AConnectADatagramOrABindOnAFixedPortEndsTheProcessBeforeItLeavesOrListens) {
    platform::testing::TempRoot root;
    const struct {
        const char* pszScript;
        const char* pszLine;
    } cases[] = {
        {"import socket; socket.socket().connect(('127.0.0.1', 21))",
         "port guard: connect to 127.0.0.1 port 21, "},
        {"import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', 123))",
         "port guard: sendto to 127.0.0.1 port 123, "},
        {"import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendmsg([b'x'], [], 0, "
         "('127.0.0.1', 10020))",
         "port guard: sendmsg to 127.0.0.1 port 10020, "},
        {"import socket\ns = socket.socket(socket.AF_INET6)\ntry:\n  s.connect(('::1', 8001))\n"
         "except OSError:\n  pass",
         "port guard: connect to ::1 port 8001, "},
        {"import socket; socket.socket().connect(('127.0.0.1', 8081))",
         "port guard: connect to 127.0.0.1 port 8081, "},
        {"import socket; socket.socket().connect(('127.0.0.1', 9666))",
         "port guard: connect to 127.0.0.1 port 9666, "},
        {"import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', 10010))",
         "port guard: sendto to 127.0.0.1 port 10010, "},
        {"import socket; socket.socket().bind(('127.0.0.1', 8001))",
         "port guard: bind to 127.0.0.1 port 8001, "},
        {"import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).bind(('0.0.0.0', 10020))",
         "port guard: bind to 0.0.0.0 port 10020, "},
        {"import socket; socket.socket(socket.AF_INET6).bind(('::', 9666))",
         "port guard: bind to :: port 9666, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszScript);
        const Ended run = Python(root, c.pszScript);
        // SIGABRT shows the guard's abort ended the child, not a Python exception, which would
        // exit with a status instead; the captured error text is printed when the check fails.
        EXPECT_EQ(run.iSignal, SIGABRT) << run.strErr;
        EXPECT_NE(run.strErr.find(c.pszLine), std::string::npos) << run.strErr;
    }
}

TEST(PortGuard, OtherPortsAreReachedAsBefore) {
    platform::testing::TempRoot root;
    const platform::testing::ClosedPort closed;
    const std::string strPort = std::to_string(closed.Port());
    // The script binds to port 0, sends a datagram to the port of closed, then connects to it; it
    // exits with 7 only when that connect reached the real call and was refused.
    const Ended run = Python(root,
                             "import socket, sys\nsocket.socket().bind(('127.0.0.1', 0))\n"
                             "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', " +
                                 strPort + "))\ntry:\n  socket.socket().connect(('127.0.0.1', " + strPort +
                                 "))\nexcept ConnectionRefusedError:\n  sys.exit(7)\n");
    EXPECT_EQ(run.iSignal, 0) << run.strErr;
    EXPECT_EQ(run.iExit, 7) << run.strErr;
    // Empty standard error shows the guard printed nothing for ports outside its list.
    EXPECT_EQ(run.strErr, "");
}
