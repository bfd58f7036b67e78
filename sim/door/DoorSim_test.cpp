// The simulator from outside: a client that writes the door protocol's bytes itself, on the pty and
// over UDP, in-process and against the program doord.
#include "DoorSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PlatformTesting.h"
#include "SimFrame.h"

using Bytes = std::vector<uint8_t>;
using doord::DoorSim;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// Parses the text with the shared hex parser and records a test failure naming the text when it
// does not parse, so a typo in a test frame shows up as such rather than as a wrong answer.
Bytes Hex(const std::string& text) {
    Bytes b;
    EXPECT_TRUE(readerd::ParseHex(text, &b)) << text;
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Takes the last n bytes, or all of them when there are fewer; the min keeps the start iterator
// inside the vector.
Bytes Tail(const Bytes& b, size_t n) { return Bytes(b.end() - static_cast<long>(std::min(n, b.size())), b.end()); }

// The end of an answer: a status byte of E0 or more after 41 (two-byte answers) or after a check byte.
bool EndsAnswer(const Bytes& b, size_t end) {
    // `end` is the length of the prefix being tested. For "41 E1", end 2 sees E1 ≥ E0 with 41
    // before it and answers true. Garbage bytes are all below 0x80, so they can never pass as a
    // status byte.
    return end >= 2 && b[end - 1] >= 0xE0 && (b[end - 2] == 0x41 || (b[end - 2] & 0xF0) == 0xB0);
}

// The gate's side of the pty: the slave opened raw, as a serial port.
class PtyClient {
public:
    explicit PtyClient(const std::string& path) {
        // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
            // Raw mode turns off the line discipline, so bytes such as 0x0A or 0x7F pass through
            // unchanged and nothing is echoed.
            cfmakeraw(&t);
            tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~PtyClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // A short write fails the test at once, because every answer check relies on the whole request
    // having gone out.
    void Send(const Bytes& b) { ASSERT_EQ(write(m_fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Up to the end of the next answer (garbage in front included); what came when none ended in time.
    Bytes ReadAnswer(int limitMs = kEventWaitMs) {
        size_t end = 0;
        while (true) {
            // Finds the shortest buffered prefix that ends an answer. When none does, the loop
            // leaves end at size + 1.
            for (end = 1; end <= m_buf.size() && !EndsAnswer(m_buf, end); ++end) {
            }
            // Stops once an answer end was found, or when nothing more arrives within the limit;
            // otherwise it reads more and scans again from the start.
            if (end <= m_buf.size() || !Fill(limitMs)) break;
        }
        // With no answer end found, this clamps to the buffer size, so everything received is
        // returned as it stands.
        end = std::min(end, m_buf.size());
        Bytes out(m_buf.begin(), m_buf.begin() + static_cast<long>(end));
        // Bytes after the answer stay buffered for the next read, so an answer that arrives early
        // is not lost.
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(end));
        return out;
    }
    Bytes ReadBytes(size_t n, int limitMs = kEventWaitMs) {
        while (m_buf.size() < n && Fill(limitMs)) {
        }
        // On a timeout this returns fewer than n bytes, and the callers' size checks catch that.
        n = std::min(n, m_buf.size());
        Bytes out(m_buf.begin(), m_buf.begin() + static_cast<long>(n));
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(n));
        return out;
    }
    // One read of what is there (waits for something first); the number of reads tells pieces apart.
    Bytes ReadOnce(int limitMs = kEventWaitMs) {
        // The buffer may already hold leftovers from an earlier read; those are returned together
        // with what this one read brought.
        Fill(limitMs);
        Bytes out;
        out.swap(m_buf);
        return out;
    }

private:
    bool Fill(int limitMs) {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or a poll error both count as "nothing came".
        if (poll(&p, 1, limitMs) <= 0) return false;
        uint8_t buf[4096];
        const ssize_t n = read(m_fd, buf, sizeof buf);
        // Zero or a negative read, for example once the other side has gone, also ends the wait as
        // a failure.
        if (n <= 0) return false;
        m_buf.insert(m_buf.end(), buf, buf + n);
        return true;
    }
    int m_fd = -1;
    Bytes m_buf;
};

// A gate on UDP: header (physical type, service mode, little-endian) and frame in one datagram.
class UdpClient {
public:
    UdpClient() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to loopback with port 0 gives the client a fixed ephemeral port, so the
        // simulator's answers addressed to the sender come back to this socket.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~UdpClient() { close(m_fd); }
    void SendRaw(int port, const Bytes& datagram) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(datagram.size()));
    }
    void Send(int port, uint32_t physicalType, uint32_t serviceMode, const Bytes& frame) {
        Bytes d;
        // Each value goes out as four bytes, least significant first; 0x01020304 becomes 04 03 02
        // 01.
        for (uint32_t v : {physicalType, serviceMode})
            for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
        SendRaw(port, Cat(d, frame));
    }
    // The next datagram, whole (header included); empty when none came in time.
    Bytes Receive(int limitMs = kEventWaitMs) {
        pollfd p{m_fd, POLLIN, 0};
        // Empty means a timeout, so a missing answer shows as a mismatch against the expected
        // bytes.
        if (poll(&p, 1, limitMs) <= 0) return {};
        uint8_t buf[4096];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? Bytes(buf, buf + n) : Bytes();
    }

private:
    int m_fd = -1;
};

// This is the eight-byte header in front of every answer the simulator sends over UDP.
const Bytes kSimHeader(8, 0x00);

// A read of every register, 0 through 12, as the decoded-request case further down confirms.
const char* const kFullRead = "21 70 90 90 90 91 90 92 90 93 90 94 90 95 90 96 90 97 90 98 90 99 90 9A 90 9B 90 9C A9 BD C0";
// A register write that the tests decode as "60 0=13".
const char* const kOpenEntry = "21 60 90 90 81 83 A8 B3 C0";

// The full read at start: registers 0 and 1 locked, 3 normally closed, the rest zero.
Bytes FirstFullRead() {
    // Eight zero nibble bytes: the value of one four-byte register that reads as zero.
    const std::string eight = " 80 80 80 80 80 80 80 80";
    return Hex("21 70 90 90 80 81 90 91 80 81 90 92 80 80 90 93 80 81 90 94 80 80 80 80 90 95 90 96" + eight +
               " 90 97" + eight + " 90 98 90 99 90 9A" + eight + " 90 9B" + eight + " 90 9C 80 80 80 80 AB BC E0");
}

// The parameter block as the driver sends it: 37 data bytes, two nibble bytes each.
const char* const kParameterBytes =
    "00 0A 0A 14 64 B4 46 00 14 00 FF 01 01 0F 14 02 58 02 01 00 05 05 02 02 01 04 01 09 FF FF FF FF FF FF FF FF 10";

Bytes ParameterFrame() {
    Bytes f = Hex("21 68");
    // Each data byte becomes two bytes, 0x80 with its high nibble and then 0x80 with its low
    // nibble; 0xB4 becomes 8B 84. The 37 data bytes give 74 bytes, and with two in front and three
    // behind that makes 79.
    for (uint8_t b : Hex(kParameterBytes)) {
        f.push_back(static_cast<uint8_t>(0x80 | b >> 4));
        f.push_back(static_cast<uint8_t>(0x80 | (b & 0x0F)));
    }
    return Cat(f, Hex("A8 BC C0"));
}

// What the simulator made of a request: command, then registers (=value for writes), then data.
std::string Summary(const doord::DoorRequest& r) {
    char buf[32];
    snprintf(buf, sizeof buf, "%02X", r.cmd);
    std::string s = buf;
    for (const doord::RegisterValue& rv : r.regs) {
        s += " " + std::to_string(rv.reg);
        // Only writes (0x60) carry values. %X prints without padding, so 0x13 shows as "13" and 1
        // as "1".
        if (r.cmd == 0x60) {
            snprintf(buf, sizeof buf, "=%X", rv.value);
            s += buf;
        }
    }
    if (!r.data.empty()) s += " " + readerd::ToHex(r.data);
    return s;
}

class DoorSimPtyTest : public ::testing::Test {
protected:
    // The pty must exist before the client can open its path. ASSERT stops SetUp, so no test body
    // runs without a connected client.
    void SetUp() override {
        ASSERT_TRUE(sim.StartPty());
        client.reset(new PtyClient(sim.PtyPath()));
        ASSERT_TRUE(client->ok()) << sim.PtyPath();
    }
    // Sends a request and returns its answer.
    Bytes Ask(const Bytes& request) {
        client->Send(request);
        return client->ReadAnswer();
    }
    Bytes Ask(const std::string& hex) { return Ask(Hex(hex)); }
    // The value nibbles of one register in a read answer, as a number.
    uint32_t ReadRegister(int r) {
        // Register sizes come from the model header, so the expected answer length follows them.
        const int size = doord::RegisterSize(r);
        char req[64];
        // The check is the XOR of every other byte of the request, the trailing C0 included. For
        // register 4: 21^70 = 51, ^90 = C1, ^94 = 55, ^C0 = 95, so the check bytes are A9 B5.
        const uint8_t x = static_cast<uint8_t>(0x21 ^ 0x70 ^ 0x90 ^ (0x90 + r) ^ 0xC0);
        // The high check nibble goes out in an A0 byte and the low one in a B0 byte, matching the
        // frames written out by hand.
        snprintf(req, sizeof req, "21 70 90 %02X %02X %02X C0", 0x90 + r, 0xA0 | x >> 4, 0xB0 | (x & 0x0F));
        const Bytes a = Ask(req);
        uint32_t v = 0;
        // The expected length is 21 70, the register's two marker bytes, two nibble bytes per
        // value byte, then two check bytes and a status byte. A two-byte register gives 11.
        if (a.size() != static_cast<size_t>(2 + 2 + 2 * size + 3)) {
            ADD_FAILURE() << "read of register " << r << ": " << readerd::ToHex(a);
            return 0;
        }
        // The value nibbles start after the four leading bytes, most significant first; 81 82 80
        // 84 gives 0x1204.
        for (int i = 0; i < 2 * size; ++i) v = v << 4 | (a[4 + i] & 0x0F);
        return v;
    }

    DoorSim sim;
    std::unique_ptr<PtyClient> client;
};

}  // namespace

TEST(DoorSimTest, ControlCommandsRefuseBadInput) {
    DoorSim sim;
    // Each line is wrong in one way: an unknown word, a missing or surplus argument, a value out
    // of range such as 16 authorisations or 256 for a version byte, or an option the command does
    // not take.
    const char* bad[] = {"", "bogus", "pass", "pass left", "pass entry dwell=x", "pass entry order=sideways",
                         "walkin entry order=count-first", "count entry 16", "count middle 1", "alarm fire on",
                         "alarm int maybe", "jam", "wwa yes", "emergency", "reg 5 00", "reg 13 00", "reg 2 100",
                         "reg 2 zz", "rawreply", "rawreply 0", "rawreply zz", "sensors 1000000", "version 1 2",
                         "version 1 2 256", "silent", "silent maybe", "badcheck -1", "badcheck 1 2", "garbage",
                         "delay", "delay 70000", "split now", "frames x"};
    // Only the "ERR " prefix is checked, because the reasons differ from line to line.
    for (const char* line : bad) EXPECT_EQ(sim.Command(line).compare(0, 4, "ERR "), 0) << line;
    // A new simulator starts with no authorisations, so a pass has nothing to take.
    EXPECT_EQ(sim.Command("pass entry"), "ERR no authorisation for entry");
    // The order matters. "count entry 2" supplies the authorisations for the two entry passes that
    // follow. The fault commands leave faults pending, which is harmless because no transport is
    // running.
    const char* good[] = {"count entry 2", "count exit 0x0F", "pass entry dwell=0", "pass entry order=count-first",
                          "walkin exit dwell=10", "alarm pssf on", "alarm po off", "jam on", "wwa off",
                          "emergency on", "reg 10 0x01020304", "reg 11 1F00", "touch", "rawreply 41 E0",
                          "sensors ABCDEF", "version 1 0x22 3", "silent 2", "silent on", "silent off", "badcheck",
                          "badcheck 3", "garbage 4", "split", "trailing", "oversize", "delay 0", "state", "frames",
                          "frames 3", "counters"};
    // Every reply begins "OK ", the query commands included.
    for (const char* line : good) EXPECT_EQ(sim.Command(line).compare(0, 3, "OK "), 0) << line;
    EXPECT_EQ(sim.Command("pass entry"), "ERR no authorisation for entry") << "both taken by the two passes";
    const std::string state = sim.Command("state");
    // "emergency on" set EM, the lowest bit of register 2; the later commands left it alone.
    EXPECT_NE(state.find("r2=01"), std::string::npos) << state;
    EXPECT_NE(state.find("r10=01020304"), std::string::npos) << state;
    // The version bytes 1, 0x22 and 3 print as two hex digits each.
    EXPECT_NE(state.find("version=012203 sensors=ABCDEF"), std::string::npos) << state;
}

TEST_F(DoorSimPtyTest, EveryFrameOfTheDriverIsTakenAndAFlippedCheckNibbleIsRefused) {
    struct Case {
        const char* name;
        Bytes frame;
        std::string decoded;
    } cases[] = {
        {"read all registers", Hex(kFullRead), "70 0 1 2 3 4 5 6 7 8 9 10 11 12"},
        {"clear alarms", Hex("21 60 90 94 80 80 80 80 A8 B5 C0"), "60 4=0"},
        {"setting, channel mode 0", Hex("21 60 90 93 80 81 A8 B3 C0"), "60 3=1"},
        {"setting, channel mode 1", Hex("21 60 90 93 80 80 A8 B2 C0"), "60 3=0"},
        {"version", Hex("21 71 A9 B0 C0"), "71"},
        {"position sensors", Hex("21 75 A9 B4 C0"), "75"},
        {"read without a list", Hex("21 70 A9 B1 C0"), "70"},
        {"read register 11", Hex("21 70 90 9B A9 BA C0"), "70 11"},
        {"read register 4", Hex("21 70 90 94 A9 B5 C0"), "70 4"},
        {"read register 2", Hex("21 70 90 92 A9 B3 C0"), "70 2"},
        {"buzzer test on", Hex("21 65 80 80 80 82 A8 B6 C0"), "65 00 02"},
        {"sensor test", Hex("21 65 80 80 80 84 A8 B0 C0"), "65 00 04"},
        {"flap test on", Hex("21 65 80 80 80 83 A8 B7 C0"), "65 00 03"},
        {"test off", Hex("21 65 80 80 80 80 A8 B4 C0"), "65 00 00"},
        {"open entry", Hex("21 60 90 90 81 83 A8 B3 C0"), "60 0=13"},
        {"open exit", Hex("21 60 90 91 81 83 A8 B2 C0"), "60 1=13"},
        {"emergency", Hex("21 60 90 92 80 82 A8 B1 C0"), "60 2=2"},
        {"maintenance", Hex("21 60 90 92 80 88 A8 BB C0"), "60 2=8"},
        {"emergency cancel", Hex("21 60 90 92 80 81 A8 B2 C0"), "60 2=1"},
        {"maintenance cancel", Hex("21 60 90 92 80 80 A8 B3 C0"), "60 2=0"},
        {"out of service", Hex("21 60 90 90 80 81 90 91 80 81 A8 B0 C0"), "60 0=1 1=1"},
        {"entry locked, exit free", Hex("21 60 90 90 80 81 90 91 80 82 A8 B3 C0"), "60 0=1 1=2"},
        {"entry free, exit locked", Hex("21 60 90 90 80 82 90 91 80 81 A8 B3 C0"), "60 0=2 1=1"},
        {"both controlled", Hex("21 60 90 90 80 83 90 91 80 83 A8 B0 C0"), "60 0=3 1=3"},
        {"entry controlled, exit free", Hex("21 60 90 90 80 83 90 91 80 82 A8 B1 C0"), "60 0=3 1=2"},
        {"entry free, exit controlled", Hex("21 60 90 90 80 82 90 91 80 83 A8 B1 C0"), "60 0=2 1=3"},
        {"both free", Hex("21 60 90 90 80 82 90 91 80 82 A8 B0 C0"), "60 0=2 1=2"},
        {"parameter block", ParameterFrame(), std::string("68 ") + kParameterBytes},
    };
    // 79 is the length worked out in ParameterFrame, checked here so that a broken frame builder
    // fails on its own line.
    ASSERT_EQ(ParameterFrame().size(), 79u);
    for (const Case& c : cases) {
        const Bytes answer = Ask(c.frame);
        // The answer has already been read, so the last request kept is this case's frame.
        const doord::DoorRequest req = sim.Requests().back();
        EXPECT_EQ(req.status, doord::DoorRequest::OK) << c.name;
        EXPECT_EQ(req.raw, c.frame) << c.name;
        EXPECT_EQ(Summary(req), c.decoded) << c.name;
        // Commands 70, 71 and 75 are reads and get a framed answer that repeats the request's
        // first two bytes. Every other command is answered with the two-byte form.
        const bool framed = c.frame[1] == 0x70 || c.frame[1] == 0x71 || c.frame[1] == 0x75;
        if (framed) {
            EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), Bytes(c.frame.begin(), c.frame.begin() + 2)) << c.name;
        } else {
            EXPECT_EQ(answer.size(), 2u) << c.name << ": " << readerd::ToHex(answer);
        }
    }
    EXPECT_EQ(sim.ParameterBlock(), Hex(kParameterBytes));
    // The last 65 command in the list is "test off", whose value is 0.
    EXPECT_EQ(sim.TestSetting(), 0x0000);

    // Counted from here, so the increase below covers only the flipped frames and their polls.
    const uint64_t answered = sim.Counters().answersOut;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Bytes flipped = cases[i].frame;
        // Odd cases flip the B0 byte (the low check nibble) and even cases the A0 byte (the high
        // one), so both halves of the check are exercised.
        flipped[flipped.size() - (i % 2 ? 2 : 3)] ^= 0x01;  // the low check nibble, or the high one
        client->Send(flipped);
        // No answer to it: the first answer to come is the poll's.
        EXPECT_EQ(Tail(Ask("01"), 2)[0], 0x41) << cases[i].name;
        EXPECT_EQ(sim.Counters().badChecks, i + 1) << cases[i].name;
        EXPECT_EQ(sim.Requests().back().poll, true);
    }
    // One answer per case: the polls' answers, and none for the flipped frames.
    EXPECT_EQ(sim.Counters().answersOut, answered + sizeof cases / sizeof cases[0]) << "only the polls answered";
}

TEST_F(DoorSimPtyTest, FirstReadOpeningAndPassageAsTheGateSeesThem) {
    // Before any full read, the changed flag is set.
    EXPECT_EQ(Ask("01"), Hex("41 E1")) << "changed at start";
    // The full read clears the changed flag, so the poll after it answers E0.
    EXPECT_EQ(Ask(kFullRead), FirstFullRead());
    EXPECT_EQ(Ask("01"), Hex("41 E0"));
    // A write sets the flag again; its two-byte answer already shows E1.
    EXPECT_EQ(Ask(kOpenEntry), Hex("41 E1"));
    const Bytes afterOpen = Ask(kFullRead);
    EXPECT_EQ(Tail(afterOpen, 9), Hex("90 9C 80 81 80 80 AB BF E0")) << readerd::ToHex(afterOpen);
    EXPECT_EQ(Hex("90 90 80 83"), Bytes(afterOpen.begin() + 2, afterOpen.begin() + 6)) << "mode 3, bit 4 not kept";
    EXPECT_EQ(Ask("01"), Hex("41 E0"));

    ASSERT_EQ(sim.Command("pass entry dwell=0"), "OK pass entry");
    // With dwell=0 the pass still finishes on the timed thread, so the test waits for it before
    // reading.
    ASSERT_TRUE(WaitUntil([&] { return sim.PassesRunning() == 0; }, kEventWaitMs));
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
    const Bytes afterPass = Ask(kFullRead);
    EXPECT_EQ(Tail(afterPass, 9), Hex("90 9C 80 80 80 80 AB BE E0")) << "count 0, DIRA clear: "
                                                                        << readerd::ToHex(afterPass);
    EXPECT_EQ(Ask("01"), Hex("41 E0"));
}

// Every frame is stamped once it is whole, in order, with its bytes: a frame written in two pieces is
// stamped once, after its last byte.
TEST(DoorSimStampTest, EveryWholeFrameIsStampedOnceInOrder) {
    DoorSim sim;
    std::mutex m;
    std::vector<std::pair<Bytes, uint64_t>> stamps;
    // The callback runs on the pty thread while the test thread reads the vector, so both take the
    // mutex.
    sim.SetFrameStamp([&](const doord::DoorRequest& r, uint64_t ns) {
        std::lock_guard<std::mutex> lock(m);
        stamps.emplace_back(r.raw, ns);
    });
    ASSERT_TRUE(sim.StartPty());
    PtyClient client(sim.PtyPath());
    ASSERT_TRUE(client.ok());
    client.Send(Hex("01"));
    // Reading the poll's answer first makes sure the first frame has been stamped before the split
    // frame starts.
    client.ReadAnswer();
    const Bytes open = Hex(kOpenEntry);
    // Only the first four bytes of the write, so the frame is still incomplete when `between` is
    // taken.
    client.Send(Bytes(open.begin(), open.begin() + 4));
    timespec between{};
    clock_gettime(CLOCK_MONOTONIC, &between);
    // The rest of the frame; the stamp must come after this, never at the first piece.
    client.Send(Bytes(open.begin() + 4, open.end()));
    EXPECT_EQ(client.ReadAnswer(), Hex("41 E1"));
    // The lock is held until the end of the test, so no late callback can change the vector while
    // it is checked.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[0].first, Hex("01"));
    EXPECT_EQ(stamps[1].first, open);
    EXPECT_LE(stamps[0].second, stamps[1].second);
    // The monotonic time in nanoseconds, for comparison with the stamp's clock.
    EXPECT_GE(stamps[1].second, static_cast<uint64_t>(between.tv_sec) * 1000000000u + between.tv_nsec);
}

TEST_F(DoorSimPtyTest, PassagesShowTheirDirectionFlagWhileTheyLast) {
    // Flags first: DIRA with the count still there; count first: the count taken with DIRB.
    sim.Command("count entry 2");
    // One exit authorisation, taken at once by the count-first pass below.
    sim.Command("count exit 1");
    // A dwell of 600000 ms keeps the pass running through the whole test, so its flag can be read.
    ASSERT_EQ(sim.Command("pass entry dwell=600000"), "OK pass entry");
    EXPECT_EQ(ReadRegister(12), 0x1204u);
    ASSERT_EQ(sim.Command("pass exit dwell=600000 order=count-first"), "OK pass exit");
    EXPECT_EQ(ReadRegister(12), 0x020Cu);
    EXPECT_EQ(sim.Command("pass exit"), "ERR no authorisation for exit");
    // Both long passes are still running.
    EXPECT_EQ(sim.PassesRunning(), 2);

    // A second simulator with no transport: the fixture's one still has its long passes running,
    // and Register reads the model directly.
    DoorSim other;
    other.Command("count exit 1");
    other.Command("pass exit dwell=0 order=count-first");
    ASSERT_TRUE(WaitUntil([&] { return other.PassesRunning() == 0; }, kEventWaitMs));
    // Once the count-first pass ends, its flag is cleared and its authorisation is already gone,
    // so register 12 is zero.
    EXPECT_EQ(other.Register(12), 0x0000u);

    // A walk-in: intrusion alarm and the direction flag; the flag goes after the dwell, the alarm stays.
    other.Command("walkin entry dwell=0");
    ASSERT_TRUE(WaitUntil([&] { return other.PassesRunning() == 0; }, kEventWaitMs));
    // 0x0004 is the bit that "alarm int on" adds in the register-write steps below (0x1800 to
    // 0x1804).
    EXPECT_EQ(other.Register(4), 0x0004u);
    EXPECT_EQ(other.Register(12), 0x0000u);
}

TEST_F(DoorSimPtyTest, WritesAndControlsReadBackAsTheGateExpects) {
    struct Step {
        const char* request;  // a frame, or a control command
        int reg;
        uint32_t value;
    } steps[] = {
        {"21 60 90 92 80 82 A8 B1 C0", 2, 0x03},  // emergency: EM and SWEM
        {"21 60 90 92 80 88 A8 BB C0", 2, 0x0B},  // maintenance: MMOD
        {"21 60 90 92 80 81 A8 B2 C0", 2, 0x08},  // emergency cancel: EM and SWEM clear
        {"21 65 80 80 80 83 A8 B7 C0", 2, 0x18},  // flap test: TEST
        {"21 60 90 92 80 80 A8 B3 C0", 2, 0x00},  // maintenance cancel: MMOD and TEST clear
        {"emergency on", 2, 0x01},                // EM without SWEM
        {"emergency off", 2, 0x00},
        {"jam on", 4, 0x1000},
        {"alarm pssf on", 4, 0x1800},
        {"alarm int on", 4, 0x1804},
        {"21 60 90 94 80 80 80 80 A8 B5 C0", 4, 0x0000},  // clear alarms
        {"wwa on", 12, 0x0084},
        {"wwa off", 12, 0x0000},
        {"21 60 90 93 80 80 A8 B2 C0", 3, 0x00},
        {"reg 11 0000ABCD", 11, 0xABCD},
    };
    // The steps build on each other. Emergency gives 0x03, maintenance adds 0x08 to make 0x0B, the
    // cancel clears 0x03 to leave 0x08, and the flap test adds 0x10 to make 0x18.
    for (const Step& s : steps) {
        // Frames are written as hex starting with "21"; no control command starts with '2'.
        if (s.request[0] == '2') {
            Ask(s.request);
        } else {
            ASSERT_EQ(sim.Command(s.request).compare(0, 3, "OK "), 0) << s.request;
        }
        EXPECT_EQ(ReadRegister(s.reg), s.value) << s.request;
    }
    // Version and sensors, nibble by nibble.
    sim.Command("version 0x0A 0xBC 7");
    // Each version byte becomes two nibble bytes: 0x0A gives 80 8A, 0xBC gives 8B 8C and 7 gives
    // 80 87. The XOR of all the bytes, status E0 included, is 0xBA, which gives AB BA.
    EXPECT_EQ(Ask("21 71 A9 B0 C0"), Hex("21 71 80 8A 8B 8C 80 87 AB BA E0"));
    sim.Command("sensors 0x800001");  // S24 and S1
    // 0x800001 goes out as the three bytes 80 00 01, high byte first, in nibble form: 88 80 80 80
    // 80 81.
    EXPECT_EQ(Ask("21 75 A9 B4 C0"), Hex("21 75 88 80 80 80 80 81 AB BD E0"));
}

TEST_F(DoorSimPtyTest, PathStaysUsableWhenTheGateClosesAndReopensIt) {
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
    // The first reset closes the slave before the new client opens it, so the path is really
    // closed in between.
    client.reset();
    client.reset(new PtyClient(sim.PtyPath()));
    ASSERT_TRUE(client->ok());
    // No full read came in between, so the changed flag is still set.
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
}

TEST_F(DoorSimPtyTest, LinkFaultsAsTheClientSeesThem) {
    // silent N: the next N requests get no answer and are not applied.
    sim.Command("silent 2");
    // Both requests are sent without waiting for answers; "silent 2" swallows exactly these two.
    client->Send(Hex(kOpenEntry));
    client->Send(Hex("21 70 A9 B1 C0"));
    // The poll is the third request, so it is answered, and that answer also shows the two before
    // it were handled.
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
    EXPECT_EQ(sim.Counters().silenced, 2u);
    EXPECT_EQ(sim.Register(12), 0x0000u) << "the silenced opening was not applied";
    sim.Command("silent on");
    // Nothing answers these three polls, so the count is the only thing to wait on.
    for (int i = 0; i < 3; ++i) client->Send(Hex("01"));
    ASSERT_TRUE(WaitUntil([&] { return sim.Counters().silenced == 5; }, kEventWaitMs));
    sim.Command("silent off");
    // The silenced read did not clear the changed flag either.
    EXPECT_EQ(Ask("01"), Hex("41 E1"));

    // A command the unit does not know: no answer, counted.
    client->Send(Hex("21 99 A7 B8 C0"));
    // The check A7 B8 is right for 21 99 (21^99^C0 = 78), so the request is counted as an unknown
    // command and not as a bad check.
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
    EXPECT_EQ(sim.Counters().unknownCommands, 1u);

    // badcheck: framed answers only; the two-byte ones have no check.
    sim.Command("badcheck");
    // With no N, "badcheck" affects one answer, and the poll's two-byte answer has no check to
    // spoil.
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
    // B1 instead of B0: the low check nibble of this framed answer is flipped.
    EXPECT_EQ(Ask("21 71 A9 B0 C0"), Hex("21 71 80 81 80 82 80 83 AB B1 E0"));
    // The fault is used up, so the same request is answered correctly again.
    EXPECT_EQ(Ask("21 71 A9 B0 C0"), Hex("21 71 80 81 80 82 80 83 AB B0 E0"));

    sim.Command("garbage 40");
    const Bytes withGarbage = Ask("01");
    // The 40 garbage bytes plus the two-byte answer; ReadAnswer cannot stop early inside the
    // garbage.
    ASSERT_EQ(withGarbage.size(), 42u);
    for (size_t i = 0; i < 40; ++i) EXPECT_LT(withGarbage[i], 0x80) << i;
    EXPECT_EQ(Tail(withGarbage, 2), Hex("41 E1"));

    sim.Command("trailing");
    client->Send(Hex("21 71 A9 B0 C0"));
    // ReadAnswer would stop at E0 and leave the 00 buffered, where it would end up in front of the
    // next answer; reading exactly 12 bytes takes it too.
    EXPECT_EQ(client->ReadBytes(12), Hex("21 71 80 81 80 82 80 83 AB B0 E0 00"));

    sim.Command("rawreply 21 70 90 94 80 81 E0");
    // A version read (71) is not a register read, so the raw reply stays pending.
    EXPECT_EQ(Ask("21 71 A9 B0 C0"), Hex("21 71 80 81 80 82 80 83 AB B0 E0")) << "only a register read gets it";
    client->Send(Hex("21 70 A9 B1 C0"));
    // The raw bytes end in E0 after 81, which EndsAnswer does not accept, so a fixed count is read
    // instead.
    EXPECT_EQ(client->ReadBytes(7), Hex("21 70 90 94 80 81 E0"));
    // The request was a read without a register list, which clears the changed flag even though
    // the raw bytes answered it.
    EXPECT_FALSE(sim.Changed()) << "it was still a full read";

    sim.Command("oversize");
    client->Send(Hex("01"));
    // ReadBytes keeps reading until all 1500 bytes have come, whatever pieces they arrive in.
    const Bytes big = client->ReadBytes(1500);
    ASSERT_EQ(big.size(), 1500u);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 3), Hex("21 01 80"));
    EXPECT_EQ(big.back(), 0xE0);

    // split: three pieces 30 ms apart; the simulator records them, the client gets the whole.
    sim.Command("split");
    // A full-read answer is 79 bytes, like the request; the client sees it whole, so only the
    // simulator's record shows the pieces.
    EXPECT_EQ(Ask(kFullRead).size(), 79u);
    EXPECT_EQ(sim.Answers().back().pieces, 3);
    EXPECT_EQ(sim.Answers().back().bytes.size(), 79u);

    // delay: the answer comes no sooner than asked.
    sim.Command("delay 200");
    const auto start = std::chrono::steady_clock::now();
    // E0 because the split full read just before cleared the changed flag.
    EXPECT_EQ(Ask("01"), Hex("41 E0"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    sim.Command("delay 0");

    const std::string counters = sim.Command("counters");
    EXPECT_EQ(counters.compare(0, 3, "OK "), 0);
    // Five polls silenced earlier; nothing here came over UDP.
    EXPECT_NE(counters.find("silenced=5 shortdgram=0"), std::string::npos) << counters;
    const std::string frames = sim.Command("frames 2");
    // The last two requests kept, oldest first: the split full read, then the delayed poll.
    EXPECT_NE(frames.find(": ok 21 70 90 90 90 91"), std::string::npos) << frames;
    EXPECT_NE(frames.find(" | ok 01"), std::string::npos) << frames;
}

TEST_F(DoorSimPtyTest, NoiseAndBrokenFramesAreSkippedAndCounted) {
    // Noise before the frame is skipped; a frame broken off by a poll is refused, the poll answered.
    EXPECT_EQ(Ask(Cat(Hex("00 7F C0"), Hex("21 71 A9 B0 C0"))), Hex("21 71 80 81 80 82 80 83 AB B0 E0"));
    // The 01 inside the frame is a poll. It breaks the frame off, the frame is refused, and the
    // poll is answered.
    EXPECT_EQ(Ask("21 70 90 01"), Hex("41 E1"));
    Bytes tooLong = Hex("21 60");
    // 600 bytes of payload take the frame far past the 504-byte limit.
    tooLong.insert(tooLong.end(), 600, 0x80);
    client->Send(Cat(tooLong, Hex("A0 B0 C0")));
    EXPECT_EQ(Ask("01"), Hex("41 E1"));
    const doord::DoorCounters c = sim.Counters();
    // The frame broken off by the poll and the oversized one.
    EXPECT_EQ(c.badFrames, 2u);
    // The three noise bytes in front of the version read account for the 3.
    EXPECT_EQ(c.skippedBytes, 3u + 100u);
    // Answers went to the version read and the two polls only.
    EXPECT_EQ(c.answersOut, 3u);
}

TEST(DoorSimUdpTest, ExchangesCarryHeadersAndAnswersGoBackToTheSender) {
    DoorSim sim;
    ASSERT_TRUE(sim.StartUdp(0));
    const int port = sim.UdpPort();
    ASSERT_GT(port, 0);
    // Two sockets with their own ports, to show that each answer follows its own request's sender.
    UdpClient a, b;
    a.Send(port, 3, 1, Hex("01"));
    EXPECT_EQ(a.Receive(), Cat(kSimHeader, Hex("41 E1")));
    a.Send(port, 3, 1, Hex(kFullRead));
    EXPECT_EQ(a.Receive(), Cat(kSimHeader, FirstFullRead()));
    b.Send(port, 0x01020304, 4, Hex(kOpenEntry));
    EXPECT_EQ(b.Receive(), Cat(kSimHeader, Hex("41 E1")));
    a.Send(port, 3, 1, Hex("01"));
    // b's write set the changed flag, and no full read came after it.
    EXPECT_EQ(a.Receive(), Cat(kSimHeader, Hex("41 E1"))) << "a's next datagram is its own answer";

    const std::vector<doord::DoorRequest> reqs = sim.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_TRUE(reqs[2].hasHeader);
    EXPECT_EQ(reqs[2].physicalType, 0x01020304u);
    EXPECT_EQ(reqs[2].serviceMode, 4u);
    EXPECT_EQ(reqs[0].physicalType, 3u);
    EXPECT_EQ(reqs[0].serviceMode, 1u);
    EXPECT_EQ(Summary(reqs[2]), "60 0=13");
    // Only the poll from a, with its header shown as physical type/service mode.
    EXPECT_NE(sim.Command("frames 1").find("udp=3/1 ok 01"), std::string::npos);

    // A header alone, a bad check and half a frame: no answer, counted; the next poll is answered.
    a.SendRaw(port, Bytes(8, 0));
    // The bad check, the half frame and the poll each go out as a datagram of their own.
    Bytes flipped = Hex("21 70 A9 B1 C0");
    // Byte 3 is A9, the high check nibble.
    flipped[3] ^= 0x01;
    a.Send(port, 3, 1, flipped);
    // Half a frame with a header is long enough to pass the datagram-size check but is refused as
    // broken.
    a.Send(port, 3, 1, Hex("21 70 A9 B1"));
    a.Send(port, 3, 1, Hex("01"));
    // Only the poll gets an answer: the three datagrams before it drew none.
    EXPECT_EQ(a.Receive(), Cat(kSimHeader, Hex("41 E1")));
    const doord::DoorCounters c = sim.Counters();
    EXPECT_EQ(c.shortDatagrams, 1u);
    EXPECT_EQ(c.badChecks, 1u);
    EXPECT_EQ(c.badFrames, 1u);

    // A split answer is three datagrams, each behind the header.
    sim.Command("split");
    // The version read's 11-byte answer goes out in three datagrams.
    a.Send(port, 3, 1, Hex("21 71 A9 B0 C0"));
    Bytes whole;
    for (int i = 0; i < 3; ++i) {
        const Bytes d = a.Receive();
        ASSERT_GT(d.size(), 8u) << i;
        // Every piece carries the simulator's own header, not just the first.
        EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), kSimHeader);
        whole.insert(whole.end(), d.begin() + 8, d.end());
    }
    EXPECT_EQ(whole, Hex("21 71 80 81 80 82 80 83 AB B0 E0"));
}

// ---- the program -------------------------------------------------------------------------------

namespace {

// doord started with pipes on its standard input and output.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int in[2], out[2];
        // in carries commands to the child's standard input, out brings its replies back.
        if (pipe(in) != 0 || pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // The child's standard input and output become the pipe ends, so doord reads commands
            // and prints replies through them.
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child closes the test's ends; otherwise it would hold its own input open.
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("doord"));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // DOORD_BINARY is the program's path as given at build time; argv[0] is "doord".
            execv(DOORD_BINARY, argv.data());
            // Exit status 127 when exec fails, and _exit skips the test process's atexit handlers
            // in the child.
            _exit(127);
        }
        // The parent closes the child's ends, so it sees end of file once the child is gone.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Reaps the child so that no zombie is left behind; Wait sets m_pid to -1 after it has
            // reaped.
            waitpid(m_pid, nullptr, 0);
        }
        close(m_in);
        close(m_out);
    }
    std::string Line(int limitMs = kEventWaitMs) {
        // Reads until a whole line is buffered, or until nothing comes within the limit or the
        // pipe ends.
        while (m_text.find('\n') == std::string::npos) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, limitMs) <= 0) break;
            char buf[512];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) break;
            m_text.append(buf, static_cast<size_t>(n));
        }
        const size_t nl = m_text.find('\n');
        std::string line = m_text.substr(0, nl);
        // With no newline, npos erases everything, so a partial line is returned and not kept.
        m_text.erase(0, nl == std::string::npos ? nl : nl + 1);
        return line;
    }
    std::string Command(const std::string& line) {
        const std::string text = line + "\n";
        // Each command gets exactly one reply line.
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
        return Line();
    }
    // The exit status once it ended within the time, else -1.
    int Wait(int limitMs) {
        int status = 0;
        // WNOHANG polls without blocking; a child still running returns 0 and the wait goes on.
        if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, limitMs)) return -1;
        m_pid = -1;
        // A child killed by a signal also counts as -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_text;
};

}  // namespace

TEST(DoorSimProgramTest, OnAPtyWithCommandsOnStandardInput) {
    Program doord({"--pty"});
    const std::string first = doord.Line();
    // The program's first line announces the pty path after "pty ".
    ASSERT_EQ(first.compare(0, 13, "pty /dev/pts/"), 0) << first;
    PtyClient gate(first.substr(4));
    ASSERT_TRUE(gate.ok());
    gate.Send(Hex(kFullRead));
    EXPECT_EQ(gate.ReadAnswer(), FirstFullRead());
    // The count change sets the changed flag that the full read just cleared, so the next poll
    // answers E1.
    EXPECT_EQ(doord.Command("count entry 2"), "OK count entry 2");
    gate.Send(Hex("01"));
    EXPECT_EQ(gate.ReadAnswer(), Hex("41 E1"));
    const std::string state = doord.Command("state");
    // Register 12 shows the two entry authorisations.
    EXPECT_NE(state.find("r12=0200"), std::string::npos) << state;
    EXPECT_EQ(doord.Command("bogus"), "ERR unknown command bogus");
    // quit answers and then ends the program with status 0.
    EXPECT_EQ(doord.Command("quit"), "OK bye");
    EXPECT_EQ(doord.Wait(kEventWaitMs), 0);
}

TEST(DoorSimProgramTest, OverUdpWithAControlPort) {
    const int controlPort = platform::testing::OwnPort();
    Program doord({"--udp", "0", "--bind", "127.0.0.1", "--control-port", std::to_string(controlPort)});
    const std::string first = doord.Line();
    ASSERT_EQ(first.compare(0, 14, "udp 127.0.0.1:"), 0) << first;
    const int port = std::stoi(first.substr(14));

    const int control = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(controlPort));
    ASSERT_EQ(connect(control, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Sent with CRLF; the reply line ends in a bare newline.
    const std::string cmd = "jam on\r\n";
    ASSERT_EQ(send(control, cmd.data(), cmd.size(), 0), static_cast<ssize_t>(cmd.size()));
    std::string reply;
    ASSERT_TRUE(WaitUntil(
        [&] {
            char buf[256];
            // MSG_DONTWAIT keeps each try in WaitUntil from blocking.
            const ssize_t n = recv(control, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) reply.append(buf, static_cast<size_t>(n));
            return reply.find('\n') != std::string::npos;
        },
        kEventWaitMs));
    EXPECT_EQ(reply, "OK jam on\n");
    close(control);

    UdpClient gate;
    gate.Send(port, 2, 0, Hex("21 70 90 94 A9 B5 C0"));
    // Register 4 reads 0x1000 after "jam on", in nibble bytes 81 80 80 80, behind the simulator's
    // zero header.
    EXPECT_EQ(gate.Receive(), Cat(kSimHeader, Hex("21 70 90 94 81 80 80 80 AB B4 E0")));
    // One request, which was not a poll, and one answer.
    EXPECT_NE(doord.Command("counters").find("in=1 polls=0 out=1"), std::string::npos);
    // A wait of zero finds the child still running; the destructor then stops it.
    EXPECT_EQ(doord.Wait(0), -1) << "still running";
}

// doord as a paired gate and a door-server announcer: its requests reach a door unit served over UDP
// from the --from address with the header set by "peer hdr", and --listen-announce hears the
// announcements sent to the broadcast address of --from (the program's own included).
TEST(DoorSimProgramTest, APairedGateAndAnAnnouncerFromAnotherAddress) {
    DoorSim server;
    ASSERT_TRUE(server.StartUdp(0));
    // The child takes the discovery port from its environment; nothing else in this program reads it.
    ASSERT_EQ(setenv("AFC_DISCOVERY_PORT", std::to_string(platform::testing::OwnPort()).c_str(), 1), 0);
    // The environment variable is set before the fork, so the child inherits it.
    Program doord({"--peer", "127.0.0.1:" + std::to_string(server.UdpPort()), "--from", "127.0.0.2",
                   "--listen-announce"});
    // Removed once the child has been started, so later tests do not see it.
    unsetenv("AFC_DISCOVERY_PORT");

    EXPECT_EQ(doord.Command("peer hdr 1 6"), "OK hdr 1 6");
    // The frame sent is the same one as the "open exit" case in the decoding test.
    EXPECT_EQ(doord.Command("peer open exit"), "OK sent 1 21 60 90 91 81 83 A8 B2 C0");
    // The request reaches the server asynchronously, so the test waits for it.
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }, kEventWaitMs));
    const doord::DoorRequest req = server.Requests().front();
    EXPECT_TRUE(req.hasHeader);
    EXPECT_EQ(req.physicalType, 1u);
    EXPECT_EQ(req.serviceMode, 6u);
    std::string answers;
    // Asked again until the paired gate has received the server's answer.
    EXPECT_TRUE(WaitUntil(
        [&] {
            answers = doord.Command("peer answers 1");
            return answers.compare(0, 9, "OK 1 of 1") == 0;
        },
        kEventWaitMs))
        << answers;

    EXPECT_EQ(doord.Command("announce on code=04019999 group=G01"), "OK announce on");
    std::string heard;
    EXPECT_TRUE(WaitUntil(
        [&] {
            heard = doord.Command("announcements 1");
            return heard.find("127.0.0.2/04019999/G01 from 127.0.0.2 size=128") != std::string::npos;
        },
        kEventWaitMs))
        << heard;
    EXPECT_EQ(doord.Command("announce off"), "OK announce off");
    EXPECT_EQ(doord.Command("quit"), "OK bye");
    EXPECT_EQ(doord.Wait(kEventWaitMs), 0);

    // Options it cannot use end it with the usage.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--peer", "127.0.0.1"}, std::vector<std::string>{"--from", "nowhere"},
          std::vector<std::string>{"--peer", "127.0.0.1:70000"}}) {
        // Each Program is reaped by Wait inside the loop, so its destructor sends no signal.
        Program bad(args);
        // Exit status 2 stands for unusable options here: a peer without a port, an address that
        // does not parse and a port above 65535.
        EXPECT_EQ(bad.Wait(kEventWaitMs), 2) << args[0] << " " << args[1];
    }
}
