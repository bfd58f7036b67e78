// The board simulator from outside: a client that writes Modbus RTU bytes itself on the pty, in-process
// and against the program doord --modbus.
#include "DoorModbus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PlatformTesting.h"
#include "SimFrame.h"

using Bytes = std::vector<uint8_t>;
using doord::ModbusSim;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// Parses spaced hex text. A parse failure is recorded as a test failure that quotes the text, and
// whatever bytes were parsed are still returned.
Bytes Hex(const std::string& text) {
    Bytes b;
    EXPECT_TRUE(readerd::ParseHex(text, &b)) << text;
    return b;
}

// The bytes with their CRC appended.
Bytes Crc(const std::string& text) {
    // The CRC is appended low byte first, the order Modbus RTU sends it. With the check value
    // 0x4B37 for "123456789", the bytes 37 then 4B would follow.
    Bytes b = Hex(text);
    const uint16_t crc = doord::ModbusCrc(b.data(), b.size());
    b.push_back(static_cast<uint8_t>(crc & 0xFF));
    b.push_back(static_cast<uint8_t>(crc >> 8));
    return b;
}

// The gate's side of the pty, opened raw.
class Line {
public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. cfmakeraw turns off
    // echo and line editing so bytes pass unchanged. When open fails, m_fd stays -1 and ok() is
    // false.
    explicit Line(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        if (m_fd >= 0 && tcgetattr(m_fd, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~Line() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // ASSERT in a void member only returns from Send; the calling test keeps running, with the
    // failure recorded.
    void Send(const Bytes& b) { ASSERT_EQ(write(m_fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Up to n bytes, waiting at most limitMs of real time for them.
    Bytes Read(size_t n, int limitMs = kEventWaitMs) {
        // Each poll waits up to limitMs, so the limit applies to every wait and not to the whole
        // call. On a timeout, end of file or error it returns what it has so far. A limitMs of 0
        // only checks without waiting.
        Bytes out;
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, limitMs) <= 0) break;
            uint8_t buf[256];
            // Reads no more than is still missing, so bytes of a following answer stay queued for
            // the next Read.
            const ssize_t got = read(m_fd, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

private:
    int m_fd = -1;
};

// Each test gets its own default-constructed simulator on a fresh pty. The default broadcast mode
// is echo, as the "state" check further down shows.
struct ModbusSimTest : ::testing::Test {
    ModbusSim m_Sim;
    void SetUp() override { ASSERT_TRUE(m_Sim.StartPty()); }
    // Only the "OK" prefix is checked, since successful commands may append detail after it.
    void Command(const std::string& line) { ASSERT_EQ(m_Sim.Command(line).substr(0, 2), "OK") << line; }
    // Sends a request and returns the answer of the expected length (what came, when less).
    Bytes Ask(Line& line, const Bytes& request, size_t answerLen) {
        line.Send(request);
        return line.Read(answerLen);
    }
    // The request has been taken in without an answer: a following input read is answered first.
    void ExpectNoAnswer(Line& line, const Bytes& request, const char* what) {
        // Silence is proved by what follows. Had the simulator answered the first request, those
        // bytes would come before the input-read reply and the 7 bytes read would not match.
        // Callers therefore set "inputs 0" beforehand.
        line.Send(request);
        EXPECT_EQ(Ask(line, Crc("01 02 00 00 00 10"), 7), Crc("01 02 02 00 00")) << what;
    }
};

}  // namespace

TEST(ModbusCutter, CutsByFunctionCodeAndSkipsWhatStartsNothing) {
    EXPECT_EQ(doord::ModbusCrc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x4B37);
    doord::ModbusCutter cutter;
    // Bytes that start no known function, a register write, a coil write, fed in pieces. (A stray byte
    // right before a request of slave 1 would be taken for an address with function 01: the quiet line
    // clears such a cut.)
    const Bytes stream = Hex("05 99 88 00 06 00 00 00 01 49 DB 01 0F 00 00 00 10 02 03 00 E2 D0 01 0F 00");
    std::vector<Bytes> cut;
    Bytes req;
    // Feeding in 5-byte pieces makes frames straddle Feed calls. Next is drained after each piece.
    for (size_t i = 0; i < stream.size(); i += 5) {
        cutter.Feed(stream.data() + i, std::min<size_t>(5, stream.size() - i));
        while (cutter.Next(&req)) cut.push_back(req);
    }
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], Hex("00 06 00 00 00 01 49 DB"));
    EXPECT_EQ(cut[1], Hex("01 0F 00 00 00 10 02 03 00 E2 D0"));
    EXPECT_EQ(cutter.SkippedBytes(), 3u);  // functions 99, 88 and 00 are none
    EXPECT_EQ(cutter.Pending(), 3u);       // an incomplete coil write waits
    EXPECT_EQ(cutter.Drop(), 3u);
    // For function 10 the length depends on the byte count at offset 6, so with only 6 bytes it is
    // 0 (not yet known). With count 04 it is 7 header bytes plus 4 data bytes plus 2 CRC bytes,
    // which gives 13.
    EXPECT_EQ(doord::ModbusRequestLength(Hex("01 10 00 00 00 02").data(), 6), 0);  // byte count not yet in
    EXPECT_EQ(doord::ModbusRequestLength(Hex("01 10 00 00 00 02 04").data(), 7), 13);
}

TEST_F(ModbusSimTest, AnswersInputReadsCoilWritesAndTheBroadcastEcho) {
    Line line(m_Sim.PtyPath());
    ASSERT_TRUE(line.ok());
    Command("inputs A55A");
    // Inputs come back low byte first: 0xA55A is answered 5A A5. Reading 8 inputs from input 4
    // gives (0xA55A >> 4) & 0xFF = 0x55.
    EXPECT_EQ(Ask(line, Crc("01 02 00 00 00 10"), 7), Crc("01 02 02 5A A5"));
    EXPECT_EQ(Ask(line, Crc("01 02 00 04 00 08"), 6), Crc("01 02 01 55"));  // inputs 4 to 11
    // Data 03 00 switches on coils 0 and 1, hence 0x0003. The answer repeats address, function,
    // start and quantity.
    EXPECT_EQ(Ask(line, Hex("01 0F 00 00 00 10 02 03 00 E2 D0"), 8), Crc("01 0F 00 00 00 10"));
    EXPECT_EQ(m_Sim.Coils(), 0x0003);
    // A write to address 0 in echo mode comes back byte for byte and counts one init.
    EXPECT_EQ(Ask(line, Hex("00 06 00 00 00 01 49 DB"), 8), Hex("00 06 00 00 00 01 49 DB"));
    EXPECT_EQ(m_Sim.Inits(), 1);
    // Out of range, a byte count that does not fit, a function it does not serve: exceptions.
    EXPECT_EQ(Ask(line, Crc("01 02 00 08 00 10"), 5), Crc("01 82 02"));
    EXPECT_EQ(Ask(line, Crc("01 0F 00 00 00 10 01 00"), 5), Crc("01 8F 03"));
    EXPECT_EQ(Ask(line, Crc("01 03 00 00 00 01"), 5), Crc("01 83 01"));
    // Bad CRC and other slaves: no answer.
    Command("inputs 0");
    Bytes bad = Crc("01 0F 00 00 00 10 02 00 00");
    bad.back() ^= 0x01;
    ExpectNoAnswer(line, bad, "bad CRC");
    ExpectNoAnswer(line, Crc("07 0F 00 00 00 10 02 00 00"), "slave 7");
    // Neither the bad-CRC write nor the write addressed to slave 7 changed the coils.
    EXPECT_EQ(m_Sim.Coils(), 0x0003);
    const doord::ModbusCounters c = m_Sim.Counters();
    EXPECT_EQ(c.badCrc, 1u);
    EXPECT_EQ(c.otherAddress, 1u);
    EXPECT_EQ(c.exceptions, 3u);
    EXPECT_EQ(c.broadcasts, 1u);
}

TEST_F(ModbusSimTest, RecordsCoilWritesAndTheSwitchesOfCoil0) {
    Line line(m_Sim.PtyPath());
    // The coil patterns run 0001, 0003, 0002, 0000, 0000. Coil 0 switches on at the first write
    // and off at the third, which makes two pulses. All five writes are recorded, including the
    // repeated 0000.
    for (const char* coils : {"01 00", "03 00", "02 00", "00 00", "00 00"})
        ASSERT_EQ(Ask(line, Crc(std::string("01 0F 00 00 00 10 02 ") + coils), 8).size(), 8u);
    const auto writes = m_Sim.CoilWrites();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[1].coils, 0x0003);
    const auto pulses = m_Sim.Pulses();
    ASSERT_EQ(pulses.size(), 2u);
    EXPECT_TRUE(pulses[0].on);
    EXPECT_FALSE(pulses[1].on);
    EXPECT_EQ(m_Sim.Command("pulses").substr(0, 12), "OK 2 of 2: o");
    // Coils are shown as four hex digits. inits=0 because this test sent no broadcast.
    EXPECT_EQ(m_Sim.Command("state"), "OK coils=0000 inputs=0000 inits=0 broadcast=echo");
}

TEST_F(ModbusSimTest, FaultsShapeTheNextAnswers) {
    Line line(m_Sim.PtyPath());
    const Bytes read = Crc("01 02 00 00 00 10");
    const Bytes write = Crc("01 0F 00 00 00 10 02 01 00");
    // Each case arms one fault by command, then checks the next answer and the coils afterwards.
    // "fc 8F" still applies the write (coils 1). "short" cuts the answer to 6 bytes. "badcrc" is
    // expected with the last CRC byte XORed with 0x5A.
    struct Case {
        const char* fault;
        Bytes request;
        Bytes answer;
        uint16_t coils;  // after the request
    } cases[] = {
        {"addr 5", read, Crc("05 02 02 00 00"), 0},
        {"fc 8F", write, Crc("01 8F 00 00 00 10"), 1},
        {"short", read, Crc("01 02 02 00 00"), 1},
        {"exception", write, Crc("01 8F 02"), 1},
        {"badcrc", read, Crc("01 02 02 00 00"), 0},
    };
    Command("inputs 0");
    // Clears the coils so each case starts from 0000.
    ASSERT_EQ(Ask(line, Crc("01 0F 00 00 00 10 02 00 00"), 8).size(), 8u);
    for (Case& c : cases) {
        if (std::string(c.fault) == "short") c.answer.resize(6);
        if (std::string(c.fault) == "badcrc") c.answer.back() ^= 0x5A;
        if (std::string(c.fault) == "exception") {
            // For "exception" the coils are first reset to 0, so reading 0 afterwards shows the
            // faulted 0001 write was not applied.
            ASSERT_EQ(Ask(line, Crc("01 0F 00 00 00 10 02 00 00"), 8).size(), 8u);  // the exception must not apply
            c.coils = 0;
        }
        Command(c.fault);
        EXPECT_EQ(Ask(line, c.request, c.answer.size()), c.answer) << c.fault;
        EXPECT_EQ(m_Sim.Coils(), c.coils) << c.fault;
        // A plain read straight after gets a normal answer, showing that each fault shapes a
        // single answer.
        EXPECT_EQ(Ask(line, read, 7), Crc("01 02 02 00 00")) << c.fault << ": only the next answer";
    }

    // silent N: the next N requests are not heard (not applied); alone, until off.
    Command("silent 2");
    line.Send(write);
    line.Send(read);
    EXPECT_EQ(Ask(line, read, 7), Crc("01 02 02 00 00"));
    EXPECT_EQ(m_Sim.Counters().silenced, 2u);
    EXPECT_EQ(m_Sim.Coils(), 0);
    // A bare "silent" ignores every request until "silent off". WaitUntil waits for the counter so
    // that the zero-wait Read afterwards proves no bytes were sent.
    Command("silent");
    line.Send(read);
    ASSERT_TRUE(WaitUntil([&] { return m_Sim.Counters().silenced == 3; }, kEventWaitMs));
    EXPECT_TRUE(line.Read(1, 0).empty());
    Command("silent off");
    EXPECT_EQ(Ask(line, read, 7), Crc("01 02 02 00 00"));
    // Malformed control commands are refused with something other than "OK".
    EXPECT_NE(m_Sim.Command("fc 8F 0").substr(0, 3), "OK ");
    EXPECT_NE(m_Sim.Command("inputs 10000").substr(0, 2), "OK");
    EXPECT_NE(m_Sim.Command("broadcast maybe").substr(0, 2), "OK");
}

TEST(ModbusSimStandard, AStandardSlaveTakesTheBroadcastWithoutAnswering) {
    // true selects standard broadcast. The broadcast is applied (Inits is 1) but not echoed, so
    // the first bytes read are the input-read answer.
    ModbusSim sim(true);
    ASSERT_TRUE(sim.StartPty());
    Line line(sim.PtyPath());
    line.Send(Hex("00 06 00 00 00 01 49 DB"));
    line.Send(Crc("01 02 00 00 00 10"));
    EXPECT_EQ(line.Read(7), Crc("01 02 02 00 00"));
    EXPECT_EQ(sim.Inits(), 1);
}

TEST_F(ModbusSimTest, AnIncompleteRequestIsDroppedOnAQuietLine) {
    Line line(m_Sim.PtyPath());
    // Only four bytes of a coil write are sent. Once the line stays quiet the simulator counts
    // them as broken and drops them, so the next read is cut from a clean start.
    line.Send(Hex("01 0F 00 00"));
    ASSERT_TRUE(WaitUntil([&] { return m_Sim.Counters().broken == 1; }, kEventWaitMs));
    EXPECT_EQ(Ask(line, Crc("01 02 00 00 00 10"), 7), Crc("01 02 02 00 00"));
}

// The program: --modbus prints its pty, takes control lines, and --standard-broadcast keeps it quiet to
// the broadcast.
TEST(DoordModbusProgram, ServesTheBoardOnItsPty) {
    // Runs the program twice, in echo mode and in standard-broadcast mode.
    for (bool standard : {false, true}) {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // In the child, stdin comes from the in pipe and stdout goes to the out pipe. In echo mode
        // "--modbus" is passed a second time to fill the argument slot. _exit avoids running the
        // parent's exit handlers if exec fails.
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(DOORD_BINARY, "doord", "--modbus", standard ? "--standard-broadcast" : "--modbus",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        std::string text;
        // Buffers output in text across calls and returns one line without its newline. On a
        // timeout or EOF it returns whatever partial text there is.
        auto readLine = [&] {
            while (text.find('\n') == std::string::npos) {
                pollfd p{out[0], POLLIN, 0};
                if (poll(&p, 1, kEventWaitMs) <= 0) break;
                char buf[256];
                const ssize_t n = read(out[0], buf, sizeof buf);
                if (n <= 0) break;
                text.append(buf, static_cast<size_t>(n));
            }
            const size_t nl = text.find('\n');
            const std::string l = text.substr(0, nl);
            text.erase(0, nl == std::string::npos ? nl : nl + 1);
            return l;
        };
        const std::string first = readLine();
        ASSERT_EQ(first.substr(0, 4), "pty ");
        {
            Line line(first.substr(4));
            ASSERT_TRUE(line.ok());
            line.Send(Hex("00 06 00 00 00 01 49 DB"));
            line.Send(Crc("01 0F 00 00 00 10 02 02 00"));
            // In echo mode 16 bytes are expected: the 8-byte broadcast echo, then the 8-byte write
            // answer. In standard mode only the write answer comes.
            EXPECT_EQ(line.Read(standard ? 8 : 16),
                      standard ? Crc("01 0F 00 00 00 10")
                               : [] {
                                     Bytes b = Hex("00 06 00 00 00 01 49 DB");
                                     const Bytes c = Crc("01 0F 00 00 00 10");
                                     b.insert(b.end(), c.begin(), c.end());
                                     return b;
                                 }());
        }
        const std::string state = std::string("state\n");
        ASSERT_EQ(write(in[1], state.data(), state.size()), static_cast<ssize_t>(state.size()));
        // Data 02 00 switches on coil 1, so coils=0002. The broadcast counts one init in both
        // modes.
        EXPECT_EQ(readLine(), std::string("OK coils=0002 inputs=0000 inits=1 broadcast=") +
                                  (standard ? "standard" : "echo"));
        // SIGTERM sets the stop flag, and the program must then finish with exit status 0.
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(in[1]);
        close(out[0]);
    }
}
