#include "PubSleFtp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FtpTesting.h"
#include "Platform.h"
#include "PlatformTesting.h"

namespace fs = std::filesystem;
using platform::testing::DrivenClock;
using platform::testing::ReadWholeFile;
using platform::testing::TempRoot;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

const uint64_t kSafetyMs = platform::testing::kEventWaitMs;  // real-time net under every wait of the peer: a hung test fails

int Listen(int rcvbuf = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Waits (real time, bounded) for an event on fd; false on the safety limit or when told to stop.
bool WaitFd(int fd, short events, const std::atomic<bool>& stop, short* revents = nullptr) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMs);
    while (!stop && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, events, 0};
        if (poll(&p, 1, 10) > 0) {
            if (revents) *revents = p.revents;
            return true;
        }
    }
    return false;
}

void SendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// An in-memory FTP server on loopback that serves one control connection and can misbehave on
// request. The commands it received are kept for the test to check.
class FakeFtp {
public:
    // Replies to the login commands; a test overrides one to make that step fail.
    std::map<std::string, std::string> replies = {{"USER", "331 Password please\r\n"},
                                                  {"PASS", "230 Logged in\r\n"},
                                                  {"TYPE", "200 Binary\r\n"},
                                                  {"CWD", "250 Directory changed\r\n"},
                                                  {"QUIT", "221 Bye\r\n"}};
    std::string greeting = "220 ready\r\n";
    uint64_t greetingAtMs = 0;       // when the greeting is due on the platform clock; UINT64_MAX: never
    std::map<std::string, std::string> files;              // remote directory content
    std::map<std::string, long long> sizeOverride;         // SIZE answers that lie
    std::string retrPreliminary = "150 Opening data connection\r\n";
    std::string stallFile;           // RETR of this name sends 10 bytes and then nothing
    bool stallUpload = false;        // STOR accepts the data connection and never reads it
    std::atomic<uint64_t> stalledAt{0};  // platform clock when the stall began
    std::atomic<bool> greeted{false};    // the greeting has been sent
    std::atomic<bool> accepted{false};   // the client's connection has been accepted

    FakeFtp() : m_listen(Listen()) {}
    ~FakeFtp() { Stop(); }
    int Port() const { return PortOf(m_listen); }

    void Start() {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    std::map<std::string, std::string> Files() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return files;
    }

private:
    void Run() {
        if (!WaitFd(m_listen, POLLIN, m_stop)) return;
        int ctl = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (ctl < 0) return;
        accepted = true;
        if (greetingAtMs == UINT64_MAX) {
            WaitFd(ctl, POLLRDHUP, m_stop);  // say nothing until the client gives up
            close(ctl);
            return;
        }
        if (greetingAtMs) {
            WaitUntil([&] { return m_stop || platform::MonotonicMs() >= greetingAtMs; }, kSafetyMs);
        }
        SendAll(ctl, greeting);
        greeted = true;
        for (std::string line; ReadLine(ctl, &line);) Serve(ctl, line);
        close(ctl);
        if (m_pasv >= 0) close(m_pasv);
    }

    bool ReadLine(int fd, std::string* line) {
        line->clear();
        while (WaitFd(fd, POLLIN, m_stop)) {
            char c;
            if (recv(fd, &c, 1, 0) != 1) return false;
            if (c == '\n') {
                if (!line->empty() && line->back() == '\r') line->pop_back();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.push_back(*line);
                return true;
            }
            line->push_back(c);
        }
        return false;
    }

    int AcceptData() {
        if (m_pasv < 0 || !WaitFd(m_pasv, POLLIN, m_stop)) return -1;
        int fd = accept4(m_pasv, nullptr, nullptr, SOCK_CLOEXEC);
        close(m_pasv);
        m_pasv = -1;
        return fd;
    }

    static std::string Base(const std::string& path) {
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    void Serve(int ctl, const std::string& line) {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
        if (replies.count(verb)) {
            SendAll(ctl, replies[verb]);
        } else if (verb == "SIZE") {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (sizeOverride.count(arg)) {
                SendAll(ctl, "213 " + std::to_string(sizeOverride[arg]) + "\r\n");
            } else if (files.count(arg)) {
                SendAll(ctl, "213 " + std::to_string(files[arg].size()) + "\r\n");
            } else {
                SendAll(ctl, "550 No such file\r\n");
            }
        } else if (verb == "PASV") {
            if (m_pasv >= 0) close(m_pasv);
            m_pasv = Listen(stallUpload ? 2048 : 0);
            const int port = PortOf(m_pasv);
            // Host numbers that lead nowhere: the client must use the control connection's server.
            SendAll(ctl, "227 Entering Passive Mode (10,255,255,1," + std::to_string(port / 256) + "," +
                             std::to_string(port % 256) + ").\r\n");
        } else if (verb == "RETR") {
            Retr(ctl, Base(arg));
        } else if (verb == "STOR") {
            Stor(ctl, Base(arg));
        } else if (verb == "RNFR") {
            m_renameFrom = arg;
            SendAll(ctl, files.count(arg) ? "350 Ready\r\n" : "550 No such file\r\n");
        } else if (verb == "RNTO") {
            std::lock_guard<std::mutex> lock(m_mutex);
            files[arg] = files[m_renameFrom];
            files.erase(m_renameFrom);
            SendAll(ctl, "250 Renamed\r\n");
        } else {
            SendAll(ctl, "502 Not implemented\r\n");
        }
    }

    void Retr(int ctl, const std::string& name) {
        int data = AcceptData();
        if (data < 0) return;
        std::string content;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            content = files[name];
        }
        SendAll(ctl, retrPreliminary);
        if (name == stallFile) {
            SendAll(data, content.substr(0, 10));
            stalledAt = platform::MonotonicMs();
            WaitFd(data, POLLRDHUP, m_stop);  // until the client gives up
            close(data);
            SendAll(ctl, "426 Transfer aborted\r\n");
            return;
        }
        SendAll(data, content);
        close(data);
        SendAll(ctl, "226 Transfer complete\r\n");
    }

    void Stor(int ctl, const std::string& name) {
        int data = AcceptData();
        if (data < 0) return;
        SendAll(ctl, "150 Ok to send data\r\n");
        if (stallUpload) {
            stalledAt = platform::MonotonicMs();
            WaitFd(data, POLLRDHUP, m_stop);
            close(data);
            SendAll(ctl, "426 Transfer aborted\r\n");
            return;
        }
        std::string content;
        char buf[4096];
        while (WaitFd(data, POLLIN, m_stop)) {
            ssize_t n = recv(data, buf, sizeof buf, 0);
            if (n <= 0) break;
            content.append(buf, static_cast<size_t>(n));
        }
        close(data);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            files[name] = content;
        }
        SendAll(ctl, "226 Transfer complete\r\n");
    }

    int m_listen;
    int m_pasv = -1;
    std::string m_renameFrom;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_commands;
};

ST_FtpParam Param(int port, const std::string& user = "gate", const std::string& pwd = "secret",
                  const std::string& remote = "/remote", const std::string& local = "/data/Afc/DownloadTmp") {
    ST_FtpParam p;
    memset(&p, 0, sizeof p);
    snprintf(p.szFtpIp, sizeof p.szFtpIp, "%s", "127.0.0.1");
    snprintf(p.szFtpPort, sizeof p.szFtpPort, "%d", port);
    snprintf(p.szFtpUser, sizeof p.szFtpUser, "%s", user.c_str());
    snprintf(p.szFtpPwd, sizeof p.szFtpPwd, "%s", pwd.c_str());
    snprintf(p.szRemotePath, sizeof p.szRemotePath, "%s", remote.c_str());
    snprintf(p.szLocalPath, sizeof p.szLocalPath, "%s", local.c_str());
    return p;
}

std::string Binary(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

struct FtpFixture : ::testing::Test {
    TempRoot root;
    FakeFtp peer;
    CPubSleFtp ftp;
    void SetUp() override { platform::ClearRecorded(); }
    int Open() {
        peer.Start();
        return ftp.SleInitFtpParam(Param(peer.Port()));
    }
};

}  // namespace

// ---- opening the connection ---------------------------------------------------------------------

TEST(FtpOpen, LoginOutcomes) {
    const struct {
        const char* name;
        const char* greeting;
        std::map<std::string, std::string> replies;
        int code;
        std::vector<std::string> commands;
    } cases[] = {
        {"ok", "220 ready\r\n", {}, 0, {"USER gate", "PASS secret", "TYPE I", "CWD /remote"}},
        {"greeting 421", "421 Too many users\r\n", {}, 0xFF03, {}},
        {"greeting 120", "120 Ready in 5 minutes\r\n", {}, 0xFF03, {}},
        {"230 to USER", "220 ready\r\n", {{"USER", "230 No password needed\r\n"}}, 0xF102, {"USER gate", "QUIT"}},
        {"530 to PASS", "220 ready\r\n", {{"PASS", "530 Login incorrect\r\n"}}, 0xF104,
         {"USER gate", "PASS secret", "QUIT"}},
        {"504 to TYPE", "220 ready\r\n", {{"TYPE", "504 No\r\n"}}, 0xF106,
         {"USER gate", "PASS secret", "TYPE I", "QUIT"}},
        {"550 to CWD", "220 ready\r\n", {{"CWD", "550 No such directory\r\n"}}, 0xFF14,
         {"USER gate", "PASS secret", "TYPE I", "CWD /remote", "QUIT"}},
        {"multi-line greeting", "220-Welcome\r\n220-to the station server\r\n220 ready\r\n", {}, 0,
         {"USER gate", "PASS secret", "TYPE I", "CWD /remote"}},
        {"multi-line 230", "220 ready\r\n", {{"PASS", "230-Notice\r\n text of the day\r\n230 Logged in\r\n"}}, 0,
         {"USER gate", "PASS secret", "TYPE I", "CWD /remote"}},
        {"multi-line 331 and 250", "220 ready\r\n",
         {{"USER", "331-Hello\r\n331 Password please\r\n"}, {"CWD", "250-Moved\r\n250 Directory changed\r\n"}}, 0,
         {"USER gate", "PASS secret", "TYPE I", "CWD /remote"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtp peer;
        peer.greeting = c.greeting;
        for (const auto& r : c.replies) peer.replies[r.first] = r.second;
        peer.Start();
        CPubSleFtp ftp;
        EXPECT_EQ(ftp.SleInitFtpParam(Param(peer.Port())), c.code);
        EXPECT_EQ(ftp.IsConnected(), c.code == 0);
        ftp.FtpBye();
        EXPECT_FALSE(ftp.IsConnected());
        peer.Stop();
        auto commands = peer.Commands();
        if (c.code == 0) {
            // A good session ends with QUIT from FtpBye; everything before it was in step.
            ASSERT_FALSE(commands.empty());
            EXPECT_EQ(commands.back(), "QUIT");
            commands.pop_back();
        }
        EXPECT_EQ(commands, c.commands);
    }
}

TEST(FtpOpen, ParametersThatCannotBeSentAreRefused) {
    const std::string long93(93, 'u');
    const std::string long92(92, 'u');
    const struct {
        const char* name;
        ST_FtpParam param;
        int code;
        std::vector<std::string> commands;  // what the server received before QUIT
    } cases[] = {
        {"user of 92 fits", Param(0, long92), 0, {"USER " + long92, "PASS secret", "TYPE I", "CWD /remote"}},
        {"user of 93", Param(0, long93), 0xF101, {}},
        {"password of 93", Param(0, "gate", long93), 0xF103, {"USER gate"}},
        {"user with line break", Param(0, "gate\r\nDELE x"), 0xF101, {}},
        {"password with line break", Param(0, "gate", "pw\nSITE x"), 0xF103, {"USER gate"}},
        {"remote path too long", Param(0, "gate", "secret", "/" + std::string(1020, 'p')), 0xFF13,
         {"USER gate", "PASS secret", "TYPE I"}},
        {"remote path with line break", Param(0, "gate", "secret", "/a\r\nRMD /"), 0xFF13,
         {"USER gate", "PASS secret", "TYPE I"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtp peer;
        peer.Start();
        ST_FtpParam param = c.param;
        snprintf(param.szFtpPort, sizeof param.szFtpPort, "%d", peer.Port());
        CPubSleFtp ftp;
        EXPECT_EQ(ftp.SleInitFtpParam(param), c.code);
        ftp.FtpBye();
        peer.Stop();
        auto commands = peer.Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), "QUIT");
        commands.pop_back();
        EXPECT_EQ(commands, c.commands);
    }
}

TEST(FtpOpen, BadAddressesFailToConnect) {
    const platform::testing::ClosedPort closed;
    const int closedPort = closed.Port();
    ST_FtpParam unterminated = Param(closedPort);
    memset(unterminated.szFtpIp, '1', sizeof unterminated.szFtpIp);  // no terminator at all
    const struct {
        const char* name;
        ST_FtpParam param;
    } cases[] = {
        {"host name", [] { auto p = Param(21); snprintf(p.szFtpIp, sizeof p.szFtpIp, "ftp.example"); return p; }()},
        {"port zero", [] { auto p = Param(0); return p; }()},
        {"port text", [] { auto p = Param(21); snprintf(p.szFtpPort, sizeof p.szFtpPort, "2x1"); return p; }()},
        {"port too big", Param(70000)},
        {"nobody listening", Param(closedPort)},
        {"address without terminator", unterminated},
    };
    for (const auto& c : cases) {
        CPubSleFtp ftp;
        EXPECT_EQ(ftp.SleInitFtpParam(c.param), 0xFF02) << c.name;
        EXPECT_FALSE(ftp.IsConnected()) << c.name;
    }
}

TEST(FtpOpen, GreetingIsAwaitedSixtySecondsOnThePlatformClock) {
    const struct {
        uint64_t delayMs;
        int code;
    } cases[] = {{5000, 0}, {59000, 0}, {UINT64_MAX, 0xFF03}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        TempRoot root;
        DrivenClock clock;
        FakeFtp peer;
        // The greeting's due time counts from the test's start, not from the server's accept,
        // which may come late on a busy machine.
        const uint64_t start = platform::MonotonicMs();
        peer.greetingAtMs = c.delayMs == UINT64_MAX ? UINT64_MAX : start + c.delayMs;
        peer.Start();
        CPubSleFtp ftp;
        uint64_t end = 0;
        auto result = std::async(std::launch::async, [&] {
            int r = ftp.SleInitFtpParam(Param(peer.Port()));
            end = platform::MonotonicMs();
            return r;
        });
        // The clock moves only once the client waits for the greeting: its 60 s count from the start.
        EXPECT_TRUE(WaitUntil([&] { return peer.accepted.load(); }, kEventWaitMs));
        EXPECT_TRUE(clock.WaitForRest());
        for (uint64_t moved = 0; moved <= 120000; moved += 250) {
            if (WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2)) break;
            // Once the greeting is due, the clock waits for the server to send it: a server thread
            // held up on a loaded machine must not make the client's 60 s run out first.
            // Once sent, the client gets the time to read it before the clock moves on: a client
            // thread held up just as long must not see its 60 s run out with the greeting waiting.
            if (c.delayMs != UINT64_MAX && moved >= c.delayMs) {
                WaitUntil([&] { return peer.greeted.load(); }, kEventWaitMs);
                WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, kEventWaitMs);
            }
            clock.Advance(250);
        }
        const int code = result.get();
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            // 60 s in all, not two full 30 s reply waits after the last retry.
            EXPECT_GE(end - start, 60000u);
            EXPECT_LT(end - start, 75000u);
        } else {
            EXPECT_GE(end - start, c.delayMs);
        }
        ftp.FtpBye();
    }
}

// A host that does not answer the connection: the client gives up after the connect time-out on the
// platform clock, not after the system's own SYN retries (about two minutes of real time).
TEST(FtpOpen, UnansweredConnectionGivesUpAfterTheConnectTimeOutOnThePlatformClock) {
    TempRoot root;
    DrivenClock clock;
    ftp::testing::DeafFtpServer deaf;
    ASSERT_TRUE(deaf.Up());
    std::atomic<bool> bGiveUp{false};  // a client still waiting when the test fails ends
    CPubSleFtp ftp;
    ftp.SetCancelCheck([&] { return bGiveUp.load(); });
    uint64_t end = 0;
    auto result = std::async(std::launch::async, [&] {
        int r = ftp.SleInitFtpParam(Param(deaf.Port()));
        end = platform::MonotonicMs();
        return r;
    });
    // The SYN is out; the clock has not moved since.
    EXPECT_TRUE(WaitUntil([&] { return deaf.Connecting() > 0; }, kEventWaitMs));
    const uint64_t start = platform::MonotonicMs();
    const uint64_t timeOut = CPubSleFtp::FTP_CONNECT_WAIT_MS;
    // A millisecond short of the time-out it still waits (a few of its poll slices given to look).
    clock.Advance(timeOut - 1);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "gave up early";
    // At the time-out it gives up, with the clock standing there.
    clock.Advance(1);
    const bool bEnded = result.wait_for(std::chrono::milliseconds(kEventWaitMs)) == std::future_status::ready;
    bGiveUp = true;
    ASSERT_TRUE(bEnded) << "still connecting at the time-out";
    EXPECT_EQ(result.get(), 0xFF02);
    EXPECT_EQ(end - start, timeOut);
    EXPECT_FALSE(ftp.IsConnected());
}

// The stop of the process, or of the client's own thread: a wait for a server that stalls (the
// connection, its greeting, a data connection) ends once the check answers true, with the platform
// clock standing still, so no time-out ends it; after the process's stop no connection starts.
std::atomic<bool> g_bFtpStopping{false};

TEST(FtpStop, EveryWaitEndsOnceTheProcessStopsAndNoConnectionStartsAfter) {
    struct CStopCheck {
        CStopCheck() {
            g_bFtpStopping = false;
            CPubSleFtp::SetStopCheck([] { return g_bFtpStopping.load(); });
        }
        ~CStopCheck() { CPubSleFtp::SetStopCheck(nullptr); }
    } stopCheck;
    enum EStall {
        STALL_CONNECTION,  // the server's host never answers the connection (its SYNs are dropped)
        STALL_GREETING,    // the server accepts and never greets
        STALL_DATA,        // after the login: a download whose data connection stalls
    };
    const struct {
        const char* name;
        EStall stall;
        bool bClient;    // the client alone is cancelled (its thread stops), not the process
        int code;
    } cases[] = {{"connection unanswered", STALL_CONNECTION, false, 0xFF02},
                 {"greeting never sent", STALL_GREETING, false, 0xFF03},
                 {"data connection stalled", STALL_DATA, false, -1},
                 {"connection unanswered, the client cancelled", STALL_CONNECTION, true, 0xFF02},
                 {"greeting never sent, the client cancelled", STALL_GREETING, true, 0xFF03},
                 {"data connection stalled, the client cancelled", STALL_DATA, true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_bFtpStopping = false;
        std::atomic<bool> bCancelled{false};
        TempRoot root;
        DrivenClock clock;  // never moved
        ftp::testing::DeafFtpServer deaf;
        ASSERT_TRUE(deaf.Up());
        FakeFtp peer;
        peer.files["STALL"] = std::string(5000, 'x');
        peer.stallFile = "STALL";
        if (c.stall == STALL_GREETING) peer.greetingAtMs = UINT64_MAX;
        peer.Start();
        CPubSleFtp ftp;
        if (c.bClient) ftp.SetCancelCheck([&] { return bCancelled.load(); });
        const int port = c.stall == STALL_CONNECTION ? deaf.Port() : peer.Port();
        if (c.stall == STALL_DATA) {
            ASSERT_EQ(ftp.SleInitFtpParam(Param(port)), 0);
        }
        auto result = std::async(std::launch::async, [&] {
            return c.stall == STALL_DATA ? ftp.SleFtpFile("STALL", true) : ftp.SleInitFtpParam(Param(port));
        });
        ASSERT_TRUE(WaitUntil(
            [&] {
                switch (c.stall) {
                    case STALL_CONNECTION: return deaf.Connecting() > 0;
                    case STALL_GREETING: return peer.accepted.load();
                    case STALL_DATA: return peer.stalledAt != 0;
                }
                return false;
            },
            kEventWaitMs));
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "ended by itself";
        (c.bClient ? bCancelled : g_bFtpStopping) = true;
        ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kEventWaitMs)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.code);
        ftp.FtpBye();
    }
    // Another client goes on after one was cancelled; none connects once the process stops.
    FakeFtp other;
    other.Start();
    CPubSleFtp otherFtp;
    EXPECT_EQ(otherFtp.SleInitFtpParam(Param(other.Port())), 0);
    otherFtp.FtpBye();
    g_bFtpStopping = true;
    FakeFtp later;
    later.Start();
    CPubSleFtp ftp;
    EXPECT_EQ(ftp.SleInitFtpParam(Param(later.Port())), 0xFF02);
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_FALSE(later.accepted.load());
}

// A stop that comes once the server has taken the connection, however late the client looks at it:
// the connection is made (it is not reported as a failed connect) and the stop ends the greeting wait
// that follows. The cancel check is the stop here; it answers true only once the server has accepted,
// from the client's first look after the connect on.
TEST(FtpStop, AConnectionTheServerTookBeforeTheStopIsMadeAndTheStopEndsTheGreetingWait) {
    TempRoot root;
    DrivenClock clock;  // never moved: only the stop ends the greeting wait
    FakeFtp peer;
    peer.greetingAtMs = UINT64_MAX;
    peer.Start();
    CPubSleFtp ftp;
    int looks = 0;  // the client's own thread alone calls the check
    ftp.SetCancelCheck([&] {
        if (++looks == 1) return false;  // before the connection: the connect goes ahead
        return WaitUntil([&] { return peer.accepted.load(); }, kEventWaitMs);
    });
    EXPECT_EQ(ftp.SleInitFtpParam(Param(peer.Port())), 0xFF03) << "the connection made before the stop was dropped";
    EXPECT_TRUE(peer.accepted.load());
    EXPECT_FALSE(ftp.IsConnected());
}

TEST(FtpOpen, ByeWithoutConnectionSendsNothing) {
    FakeFtp peer;
    peer.Start();
    CPubSleFtp ftp;
    EXPECT_EQ(ftp.FtpBye(), 0);
    EXPECT_FALSE(ftp.IsConnected());
    peer.Stop();
    EXPECT_TRUE(peer.Commands().empty());
}

// ---- transfers against the scripted server ------------------------------------------------------

TEST_F(FtpFixture, DownloadWritesTheFileAndFollowsThePassivePort) {
    peer.files["PRM.0001"] = Binary(3000, 1);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ftp.SleFtpFile("PRM.0001", true), 0);
    EXPECT_EQ(root.ReadFile("/data/Afc/DownloadTmp/PRM.0001"), peer.files["PRM.0001"]);
    ftp.FtpBye();
    peer.Stop();
    auto commands = peer.Commands();
    const std::vector<std::string> tail(commands.end() - 4, commands.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SIZE PRM.0001", "PASV", "RETR /remote/PRM.0001", "QUIT"}));
    EXPECT_EQ(ftp.GetCounters().uiDownloads, 1u);
    EXPECT_EQ(ftp.GetCounters().ullBytesIn, 3000u);
}

TEST_F(FtpFixture, DownloadRefusalsLeaveNoFileAndKeepTheSessionInStep) {
    peer.files["EMPTY"] = "";
    peer.files["PRM.125"] = Binary(500, 2);
    peer.files["PRM.OK"] = Binary(1500, 3);
    peer.files["SHORT"] = Binary(100, 4);
    peer.sizeOverride["SHORT"] = 200;  // the server announces more than it sends
    ASSERT_EQ(Open(), 0);

    // Names that would leave the local folder or inject commands are refused before anything is sent.
    for (const char* name : {"../etc/passwd", "a/b", "..", "x\r\nDELE y", ""}) {
        EXPECT_EQ(ftp.SleFtpFile(name, true), -1) << name;
    }
    EXPECT_EQ(ftp.SleFtpFile(nullptr, true), -1);
    const size_t sentAfterLogin = 4;
    EXPECT_EQ(peer.Commands().size(), sentAfterLogin);

    // SIZE 0: no data connection is opened.
    EXPECT_EQ(ftp.SleFtpFile("EMPTY", true), -1);
    EXPECT_EQ(peer.Commands().back(), "SIZE EMPTY");
    // No such file on the server.
    EXPECT_EQ(ftp.SleFtpFile("MISSING", true), -1);
    // 125 instead of 150: the download fails; the server's closing reply is read so the next
    // command gets its own reply.
    peer.retrPreliminary = "125 Data connection already open\r\n";
    EXPECT_EQ(ftp.SleFtpFile("PRM.125", true), -1);
    peer.retrPreliminary = "150 Opening data connection\r\n";
    // Fewer bytes than announced.
    EXPECT_EQ(ftp.SleFtpFile("SHORT", true), -1);

    for (const char* name : {"EMPTY", "MISSING", "PRM.125", "SHORT"}) {
        EXPECT_FALSE(fs::exists(root.Afc("DownloadTmp/") + name)) << name;
    }
    EXPECT_EQ(ftp.SleFtpFile("PRM.OK", true), 0);
    EXPECT_EQ(root.ReadFile("/data/Afc/DownloadTmp/PRM.OK"), peer.files["PRM.OK"]);
    EXPECT_TRUE(ftp.IsConnected());
}

TEST_F(FtpFixture, UploadGoesThroughATemporaryNameThenRenames) {
    const std::string content = Binary(2500, 5);
    root.WriteFile("/data/Afc/Data/tran_data/send/X.1", content);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ftp.SleFtpFile("/data/Afc/Data/tran_data/send/X.1", false), 0);
    ftp.FtpBye();
    peer.Stop();

    EXPECT_EQ(peer.Files(), (std::map<std::string, std::string>{{"X.1", content}}));
    auto commands = peer.Commands();
    ASSERT_GE(commands.size(), 6u);
    const std::vector<std::string> tail(commands.end() - 6, commands.end());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(tail[1], m, std::regex(R"(STOR \./(X\.1\.tmp\d{3}))"))) << tail[1];
    const std::string tmp = m[1];
    EXPECT_EQ(tail, (std::vector<std::string>{"PASV", "STOR ./" + tmp, "SIZE " + tmp, "RNFR " + tmp, "RNTO X.1",
                                              "QUIT"}));
}

TEST_F(FtpFixture, UploadWithAnotherStoredSizeFailsAndIsNotRenamed) {
    root.WriteFile("/data/Afc/Data/tran_data/send/X.2", Binary(1000, 6));
    ASSERT_EQ(Open(), 0);
    // Every temporary name the client may draw is reported one byte short.
    for (int i = 0; i < 1000; ++i) {
        char tmp[32];
        snprintf(tmp, sizeof tmp, "X.2.tmp%03d", i);
        peer.sizeOverride[tmp] = 999;
    }
    EXPECT_EQ(ftp.SleFtpFile("/data/Afc/Data/tran_data/send/X.2", false), -1);
    EXPECT_EQ(ftp.UpLoad("/data/Afc/Data/tran_data/send/X.2"), -3);
    ftp.FtpBye();
    peer.Stop();
    for (const auto& f : peer.Files()) EXPECT_NE(f.first, "X.2");
    for (const auto& c : peer.Commands()) EXPECT_NE(c.rfind("RNFR", 0), 0u) << c;
}

TEST_F(FtpFixture, UploadRefusalsSendNothing) {
    ASSERT_EQ(Open(), 0);
    root.WriteFile("/data/Afc/Data/noslash", "x");
    EXPECT_EQ(ftp.SleFtpFile("noslash", false), -1);                         // no base name
    EXPECT_EQ(ftp.SleFtpFile("/data/Afc/Data/", false), -1);                 // folder, no name
    EXPECT_EQ(ftp.SleFtpFile("/data/Afc/Data/absent", false), -1);           // no such file
    EXPECT_EQ(ftp.SleFtpFile(("/data/Afc/Data/" + std::string(1020, 'n')).c_str(), false), -1);
    EXPECT_EQ(peer.Commands().size(), 4u);
}

TEST_F(FtpFixture, StalledDataConnectionFailsAfterTheDataTimeOut) {
    const struct {
        const char* name;
        bool download;
    } cases[] = {{"download", true}, {"upload", false}};
    peer.files["STALL"] = Binary(5000, 7);
    peer.files["AFTER"] = Binary(1200, 8);
    root.WriteFile("/data/Afc/Data/big.ud", Binary(16 << 20, 9));  // more than the socket buffers hold
    ASSERT_EQ(Open(), 0);
    peer.stallFile = "STALL";
    const uint64_t timeOut = 2000;
    ftp.SetDataTimeOut(timeOut);
    DrivenClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.stalledAt = 0;
        peer.stallUpload = !c.download;
        uint64_t end = 0;
        auto result = std::async(std::launch::async, [&] {
            int r = c.download ? ftp.SleFtpFile("STALL", true) : ftp.SleFtpFile("/data/Afc/Data/big.ud", false);
            end = platform::MonotonicMs();
            return r;
        });
        ASSERT_TRUE(WaitUntil([&] { return peer.stalledAt != 0; }, kEventWaitMs));
        const auto ready = [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        if (c.download) {
            // The download stalls exactly when the server stops: once the client waits for more (the
            // threads at rest), its time-out counts from there. A millisecond short of it the client
            // still waits (a few of its looks given to it); at it, it gives up with the clock standing.
            EXPECT_TRUE(clock.WaitForRest());
            clock.Advance(timeOut - 1);
            EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "gave up early";
            clock.Advance(1);
        } else {
            // The upload stalls only once the socket buffers are full, a little later: the clock moves
            // while the client waits, until it gives up.
            for (uint64_t moved = 0; moved < 100 * timeOut && !ready(); moved += 100) {
                if (!clock.WaitForRest()) break;
                clock.Advance(100);
                WaitUntil(ready, 5);
            }
        }
        const bool bEnded = WaitUntil(ready, kEventWaitMs);
        if (!bEnded) clock.Advance(100 * timeOut);  // the client is not left waiting
        ASSERT_TRUE(bEnded) << "still waiting";
        EXPECT_EQ(result.get(), -1);
        EXPECT_GE(end - peer.stalledAt, timeOut);
        if (c.download) {
            EXPECT_EQ(end - peer.stalledAt, timeOut);
        }
    }
    EXPECT_FALSE(fs::exists(root.Afc("DownloadTmp/STALL")));
    EXPECT_EQ(ftp.GetCounters().uiDataTimeOuts, 2u);
    // The "426" of each aborted transfer was read: the session goes on in step.
    peer.stallUpload = false;
    EXPECT_EQ(ftp.SleFtpFile("AFTER", true), 0);
}

// ---- against a real FTP server on loopback ------------------------------------------------------

namespace {

using ftp::testing::RealFtpServer;

struct RealServerFixture : ::testing::Test {
    TempRoot root;
    std::string serverDir = root.Path() + "/ftproot";
    std::unique_ptr<RealFtpServer> server;
    void SetUp() override {
        fs::create_directories(serverDir + "/transaction");
        server = std::make_unique<RealFtpServer>(serverDir, root.Path() + "/ftpserver.log");
        ASSERT_TRUE(server->Up()) << ReadWholeFile(root.Path() + "/ftpserver.log");
    }
    ST_FtpParam Login(const std::string& pwd = "secret", const std::string& remote = "/transaction") {
        return Param(server->Port(), RealFtpServer::USER, pwd, remote);
    }
    std::set<std::string> ServerFiles(const std::string& sub) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(serverDir + sub)) names.insert(e.path().filename().string());
        return names;
    }
};

}  // namespace

TEST_F(RealServerFixture, BinaryFilesRoundTripByteForByte) {
    // Sizes around the 1024-byte block: empty blocks, exact multiples and a remainder.
    const std::map<std::string, std::string> files = {
        {"TRX.0001.ud", Binary(1, 11)},
        {"TRX.0002.ud", Binary(4096, 12)},
        {"TRX.0003.ud", Binary(70001, 13)},
    };
    for (const auto& f : files) root.WriteFile("/data/Afc/Data/tran_data/send/" + f.first, f.second);

    CPubSleFtp up;
    ASSERT_EQ(up.SleInitFtpParam(Login()), 0);
    for (const auto& f : files) {
        EXPECT_EQ(up.SleFtpFile(("/data/Afc/Data/tran_data/send/" + f.first).c_str(), false), 0) << f.first;
    }
    up.FtpBye();
    // Only the final names stay on the server, with the exact bytes.
    std::set<std::string> expected;
    for (const auto& f : files) expected.insert(f.first);
    EXPECT_EQ(ServerFiles("/transaction"), expected);
    for (const auto& f : files)
        EXPECT_EQ(ReadWholeFile(serverDir + "/transaction/" + f.first), f.second) << f.first;

    // One session fetches them all into a local folder that does not exist yet.
    CPubSleFtp down;
    ASSERT_EQ(down.SleInitFtpParam(Login()), 0);
    for (const auto& f : files) EXPECT_EQ(down.SleFtpFile(f.first.c_str(), true), 0) << f.first;
    EXPECT_EQ(down.SleFtpFile("NOT.THERE", true), -1);
    down.FtpBye();
    for (const auto& f : files) EXPECT_EQ(root.ReadFile("/data/Afc/DownloadTmp/" + f.first), f.second) << f.first;
    EXPECT_FALSE(fs::exists(root.Afc("DownloadTmp/NOT.THERE")));
    struct stat st {};
    ASSERT_EQ(stat(root.Afc("DownloadTmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0740u);
}

TEST_F(RealServerFixture, LoginAndDirectoryFailures) {
    CPubSleFtp ftp;
    EXPECT_EQ(ftp.SleInitFtpParam(Login("wrong")), 0xF104);
    EXPECT_EQ(ftp.SleInitFtpParam(Login("secret", "/no/such/dir")), 0xFF14);
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(ftp.SleInitFtpParam(Login()), 0);
    EXPECT_TRUE(ftp.IsConnected());
    ftp.FtpBye();
}
