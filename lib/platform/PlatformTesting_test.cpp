// The test helpers' ports (PlatformTesting.h): where the blocks come from on a machine whose local port
// range leaves none outside it, the lock folder shared by the users of a machine, and a closed port that
// needs no block.
#include "PlatformTesting.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using platform::testing::ClosedPort;
using platform::testing::OwnPortSource;

// Whether a socket of the type can be bound to the loopback port, and whether a connect there is refused.
bool Binds(int type, int port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}
bool BindsTcp(int port) { return Binds(SOCK_STREAM, port); }
bool Refused(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool refused =
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    close(fd);
    return refused;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The first port each of two users of the lock folder gets, both at once (-1 where none could be had).
std::pair<int, int> FirstPortsOfTwoUsers(const std::string& dir) {
    OwnPortSource first(dir, 32768, 60999);
    OwnPortSource second(dir, 32768, 60999);
    const auto port = [](OwnPortSource& source) {
        try {
            return source.Range(1);
        } catch (const std::runtime_error&) {
            return -1;
        }
    };
    return {port(first), port(second)};
}

// A folder every user can reach (the scratch root is its owner's alone), removed at the end.
class SharedFolder {
  public:
    SharedFolder() {
        std::string tmpl = m_root.Path() + "/shared-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = tmpl;
        chmod(m_root.Path().c_str(), 0755);
        chmod(m_path.c_str(), 01777);
    }
    const std::string& Path() const { return m_path; }

  private:
    platform::testing::TempRoot m_root;
    std::string m_path;
};

}  // namespace

// A local port range over every block ("1024 65535"): blocks in the range are taken, their ports held from
// the block's taking until they are handed out, so that the kernel gives none of them away.
TEST(OwnPorts, ALocalRangeOverEveryBlockStillGivesPortsHeldUntilHandedOut) {
    SharedFolder folder;
    OwnPortSource first(folder.Path() + "/ports", 1024, 65535);
    OwnPortSource second(folder.Path() + "/ports", 1024, 65535);
    int iFirst = -1, iSecond = -1;
    ASSERT_NO_THROW(iFirst = first.Range(1));
    ASSERT_NO_THROW(iSecond = second.Range(1));
    EXPECT_GE(iFirst, 20000);
    EXPECT_NE(iFirst / 64, iSecond / 64) << "two users of the folder share no block";
    EXPECT_TRUE(BindsTcp(iFirst)) << "a port handed out is free for the test's server";
    // The rest of its block is held: nobody, the kernel included, gets those ports (a port another holds
    // for TCP or UDP is never handed out).
    const int iBlockEnd = 20000 + (iFirst - 20000) / 64 * 64 + 64;
    for (int port = iFirst + 1; port < iBlockEnd; ++port)
        EXPECT_FALSE(BindsTcp(port) && Binds(SOCK_DGRAM, port)) << port;
    int iNext = -1;
    ASSERT_NO_THROW(iNext = first.Range(1));
    EXPECT_GT(iNext, iFirst);
    EXPECT_LT(iNext, iBlockEnd);
    EXPECT_TRUE(BindsTcp(iNext));
}

// Where the last search left off in the range's blocks, the blocks outside it are still taken first: one
// in the range only when none of those is free.
TEST(OwnPorts, BlocksOutsideTheLocalRangeComeFirstWhereverTheSearchLeftOff) {
    SharedFolder folder;
    const std::string dir = folder.Path() + "/ports";
    ASSERT_EQ(mkdir(dir.c_str(), 01777), 0);
    for (const char* pszAt : {"0", "250", "600", "711"}) {
        SCOPED_TRACE(pszAt);
        std::ofstream(dir + "/next") << pszAt << "\n";
        OwnPortSource source(dir, 32768, 60999);
        int port = -1;
        ASSERT_NO_THROW(port = source.Range(1));
        EXPECT_TRUE(port < 32768 || port > 60999) << port;
    }
}

// Made whatever the umask: the folder 01777, its lock files 0666, so that another user takes blocks
// under the same locks.
TEST(OwnPorts, TheLockFolderAndItsFilesAreEveryUsersWhateverTheUmask) {
    SharedFolder folder;
    const mode_t old = umask(022);
    {
        OwnPortSource source(folder.Path() + "/ports", 32768, 60999);
        EXPECT_NO_THROW(source.Range(1));
    }
    umask(old);
    EXPECT_EQ(Mode(folder.Path() + "/ports"), 01777u);
    EXPECT_EQ(Mode(folder.Path() + "/ports/next"), 0666u);
    EXPECT_EQ(Mode(folder.Path() + "/ports/block-20000"), 0666u);
}

// Another user of a machine where the folder was made 0755 and its files 0644 by whoever ran first (or
// where none of its files is there yet): the blocks are still taken.
TEST(OwnPorts, AFolderAnotherUserMadeForHimselfStillGivesPorts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to become another user";
    struct Case {
        const char* pszName;
        bool bFiles;  // the files of the blocks are there (0644)
    } cases[] = {{"files there", true}, {"no files yet", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SharedFolder folder;
        const std::string dir = folder.Path() + "/ports";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        if (c.bFiles) {
            for (const std::string name : {"next", "block-20000", "block-20064"}) {
                std::ofstream(dir + "/" + name) << "";
                chmod((dir + "/" + name).c_str(), 0644);
            }
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int iStatus = 2;
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                try {
                    OwnPortSource source(dir, 32768, 60999);
                    iStatus = source.Range(1) >= 20000 ? 0 : 3;
                } catch (...) {
                    iStatus = 1;
                }
            }
            _exit(iStatus);
        }
        int iStatus = -1;
        ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(iStatus));
        EXPECT_EQ(WEXITSTATUS(iStatus), 0) << "1: no block of test ports could be taken";
    }
}

// Another user of the machine made the shared folder first and laid links in it, or a pipe: a run
// neither writes through them nor changes the mode of what they lead to, and still takes its blocks
// (the blocks whose files are refused are passed over).
TEST(OwnPorts, LinksAndPipesInTheLockFolderAreNotFollowed) {
    struct Case {
        const char* pszName;
        const char* pszFile;  // the file of the folder laid as the case says
        char cKind;           // 's' symbolic link, 'h' hard link, 'p' named pipe
    } cases[] = {
        {"next a symbolic link", "next", 's'},
        {"next a hard link", "next", 'h'},
        {"next a pipe", "next", 'p'},
        {"a block's file a symbolic link", "block-20000", 's'},
        {"a block's file a hard link", "block-20000", 'h'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        SharedFolder folder;
        const std::string dir = folder.Path() + "/ports";
        const std::string target = folder.Path() + "/target";
        const std::string laid = dir + "/" + c.pszFile;
        ASSERT_EQ(mkdir(dir.c_str(), 01777), 0);
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
        std::ofstream(target) << "kept\n";
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        const int iLaid = c.cKind == 's'   ? symlink(target.c_str(), laid.c_str())
                          : c.cKind == 'h' ? link(target.c_str(), laid.c_str())
                                           : mkfifo(laid.c_str(), 0600);
        ASSERT_EQ(iLaid, 0);

        const std::pair<int, int> ports = FirstPortsOfTwoUsers(dir);
        ASSERT_GT(ports.first, 0);
        ASSERT_GT(ports.second, 0);
        EXPECT_NE(ports.first / 64, ports.second / 64) << "two users of the folder share no block";
        EXPECT_EQ(platform::testing::ReadWholeFile(target), "kept\n");
        EXPECT_EQ(Mode(target), 0600u);
        if (c.cKind == 'p') {
            EXPECT_EQ(Mode(laid), 0600u);
        }
        struct stat st {};
        ASSERT_EQ(lstat(laid.c_str(), &st), 0);
        EXPECT_EQ(c.cKind == 's', S_ISLNK(st.st_mode)) << "left as it was";
    }
}

// The shared folder's name is a link to another folder: that folder keeps its mode and gets no files;
// the blocks come from the user's own folder.
TEST(OwnPorts, ALockFolderThatIsALinkIsNotUsed) {
    SharedFolder folder;
    const std::string dir = folder.Path() + "/ports";
    const std::string elsewhere = folder.Path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);
    const std::pair<int, int> ports = FirstPortsOfTwoUsers(dir);
    ASSERT_GT(ports.first, 0);
    ASSERT_GT(ports.second, 0);
    EXPECT_NE(ports.first / 64, ports.second / 64) << "the user's own folder still locks its blocks";
    EXPECT_EQ(Mode(elsewhere), 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A closed port needs no block: where none can be taken, the kernel gives one, held closed.
TEST(OwnPorts, AClosedPortNeedsNoBlock) {
    platform::testing::TempRoot root;
    std::ofstream(root.Path() + "/file") << "";
    OwnPortSource none(root.Path() + "/file/ports", 32768, 60999);  // no folder can be made there
    EXPECT_THROW(none.Range(1), std::runtime_error);
    std::unique_ptr<ClosedPort> closed;
    ASSERT_NO_THROW(closed.reset(new ClosedPort(none)));
    EXPECT_GT(closed->Port(), 0);
    EXPECT_TRUE(Refused(closed->Port()));
    EXPECT_FALSE(BindsTcp(closed->Port())) << "held";
}
