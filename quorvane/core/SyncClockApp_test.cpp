/*
 * Tests CSyncClockApp against a time-server simulator, a driven clock, a sample database, status
 * data and the exchange socket proxy, with Module2Peer playing the communication process. The
 * fixture wires these together once per test. Each case sets the simulator's offset or answer, the
 * thresholds and the switches, calls Clear, then calls SyncTime, SetLocalTime or GetClockDiff. It
 * then reads back the platform's recorded clock commands, the CLOCK_DIFFERENCE status, the
 * operation-log and fault rows, and the notices the peer received. The last test checks
 * CheckAlarmFlag on its own, without the fixture.
 */
#include "SyncClockApp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EnvParamAnalysis.h"
#include "ErrorCode.h"
#include "ExchangeFrame.h"
#include "ExchangeTesting.h"
#include "FaultTesting.h"
#include "IpcMsgFunc.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubOperLog.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"
#include "SleProcessCfg.h"
#include "SntpSimServer.h"
#include "SocketProxy.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"

using platform::testing::DrivenClock;
using platform::testing::TempRoot;
using platform::testing::WaitUntil;
using platform::testing::kEventWaitMs;

namespace {

// The communication process (module 2) as a peer of the exchange: it registers over TCP and answers
// each MSG_SC_SYNCTIME notice, or holds the answers until released.
class Module2Peer {
public:
    // Stops first so the reader thread is joined and the socket closed before the members it uses
    // are destroyed.
    ~Module2Peer() { Stop(); }

    // The reader thread starts only after the connect and the register frame both succeed. On
    // failure the socket stays in m_fd, and Stop closes it later.
    bool Connect(int iPort) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(iPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        if (!SendFrame(ESP_CMD_REGISTER, 0, 0)) return false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    // m_bStop is set before Release, so a reader blocked in m_cv.wait sees the stop and goes on.
    // It is joined before close, so it never reads a closed descriptor. A second call finds
    // nothing to join and m_fd already -1.
    void Stop() {
        m_bStop = true;
        Release();
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    // From now on the reader records each notice but withholds its answer until Release or Stop.
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bHold = true;
    }
    // The flag is cleared under the mutex and only then notified, so the waiting predicate cannot
    // miss the change.
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bHold = false;
        }
        m_cv.notify_all();
    }
    // Becomes true once the exchange sends a register frame back to the peer.
    bool Registered() const { return m_bRegistered; }
    // (iParam0, iParam1) of every notice received.
    std::vector<std::pair<int, int>> Notices() {
        // Returns a copy taken under the lock, because the reader thread may be appending at the
        // same time.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    size_t NoticeCount() { return Notices().size(); }

private:
    // Builds a message from MODULE_SC to MODULE_CORE with iParam0 set to IPCMSG_OK, encodes it and
    // frees the message. It succeeds only if the whole encoded frame goes out in one send.
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a signal.
    bool SendFrame(int iCmd, int iNetFlag, int iSeqId) {
        VurShmMsgStruct* p = nullptr;
        if (!CreateShmMsg(MODULE_SC, MODULE_CORE, iCmd, iNetFlag, iSeqId, 0, &p)) return false;
        p->stProcMsg.iParam0 = IPCMSG_OK;
        unsigned char buf[ESP_FRAME_LEN_SIZE + ESP_FRAME_MAX];
        int n = espEncodeFrame(p, buf, sizeof buf);
        VurShmFree(&p);
        return n > 0 && send(m_fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
    }

    // The 10 ms poll bounds how long Stop waits for m_bStop to be seen. A closed connection, a
    // receive error or a decoder error ends the thread.
    void Run() {
        CExchangeFrameDecoder dec;
        unsigned char buf[4096];
        while (!m_bStop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            size_t off = 0;
            // One recv can hold several frames or only part of one, so the buffer is fed piece by
            // piece and the decoder keeps partial state between reads.
            while (off < static_cast<size_t>(n)) {
                size_t used = 0;
                int st = dec.Feed(buf + off, static_cast<size_t>(n) - off, &used);
                off += used;
                if (st < 0) return;
                if (st != CExchangeFrameDecoder::FRAME) continue;
                const VurShmMsgStruct h = dec.Header();
                // The header is copied out before Reset, which readies the decoder for the next
                // frame in the same buffer.
                dec.Reset();
                if (h.stProcMsg.iCmd == ESP_CMD_REGISTER) {
                    m_bRegistered = true;
                } else if (h.stProcMsg.iCmd == MSG_SC_SYNCTIME && h.iNetFlag == 0) {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    // The notice is recorded before the wait, so while answers are held the test
                    // still sees the count rise.
                    m_notices.emplace_back(h.stProcMsg.iParam0, h.stProcMsg.iParam1);
                    m_cv.wait(lock, [this] { return !m_bHold || m_bStop; });
                    lock.unlock();
                    // The answer echoes the notice's sequence id with iNetFlag 1.
                    SendFrame(MSG_SC_SYNCTIME, 1, h.iSeqId);
                }
            }
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    // Atomic because the test thread writes it and the reader thread polls it.
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRegistered{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // m_bHold and m_notices are guarded by m_mutex.
    bool m_bHold = false;
    std::vector<std::pair<int, int>> m_notices;
};

// Declares appid 2 with isStartUp true. NoticeToTheCommunicationProcess writes the same file with
// it false to show that no notice is sent.
const char* const kProcessCfg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SleEnv><ProcessCfg>\n"
    "  <Process appid=\"1\" name=\"quorvane\" ismain=\"true\" isStartUp=\"true\"/>\n"
    "  <Process appid=\"2\" name=\"slecomm\" ismain=\"false\" isStartUp=\"true\"/>\n"
    "</ProcessCfg></SleEnv>\n";

// An operation-log row reduced to result, level, code and key word 1. operator== and operator<<
// let EXPECT_EQ compare vectors of rows and print mismatches.
struct Row {
    int iResult;
    int iLevel;
    int iCode;
    std::string strText;
    bool operator==(const Row& o) const {
        return iResult == o.iResult && iLevel == o.iLevel && iCode == o.iCode && strText == o.strText;
    }
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    // The code is printed in hex, then std::dec is restored so later output on the stream is
    // decimal again.
    return os << "{result " << r.iResult << ", level " << r.iLevel << ", code 0x" << std::hex << r.iCode << std::dec
              << ", \"" << r.strText << "\"}";
}

// Members are built in declaration order, and operlog, faults and status take pointers to members
// declared above them, so reordering the fields would hand them unbuilt objects.
class ClockFixture : public ::testing::Test {
protected:
    TempRoot root;
    DrivenClock clock;  // the simulator checks each request's transmit time against it
    CSntpSimServer sim;
    CLogOper log;
    PubSleDb db;  // the sample database: the fault and operation-log rows land there
    PubOperLog operlog{&log, &db};
    cStanderParamAnalysis stander;
    cSpecParamAnalysis spec;
    cEnvParamAnalysis env;
    cErrorCode faults{&log, &db};
    cStatusData status{&log, nullptr, &faults, &operlog};
    SleProcessCfg cfg;
    std::unique_ptr<IpcMsgFunc> ipc;
    Module2Peer peer;
    std::unique_ptr<CSyncClockApp> app;

    // The simulator is started on port 0 and its Port() is handed to the app through the spec
    // parameters. The thresholds start at normal 2 and alarm 10, and every switch from
    // SW_POWER_ON_SYNC_TIME to SW_SYNC_TIME_FAULT is set to 1.
    void SetUp() override {
        ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "syncclock_test",
                                         root.Afc("Log/syncclock_test.log").c_str(), 1048576, 1, "DEBUG"));
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(db.InitDb(root.Afc("Data/sledb.db").c_str(), true, false), 0);
        ASSERT_EQ(sim.Start(0), 0);
        spec.SetSpecParamValue(TIME_SOURCE_IP, "127.0.0.1");
        spec.SetSpecParamValue(TIME_SOURCE_PORT, std::to_string(sim.Port()));
        stander.SetStanderParamValue(MIN_SYN_CLOCK_TIME, 2);
        stander.SetStanderParamValue(MIN_SYN_CLOCK_ERROR_TIME, 10);
        for (unsigned id = SW_POWER_ON_SYNC_TIME; id <= SW_SYNC_TIME_FAULT; ++id) env.SetEnvParamValue(id, 1);

        // The process configuration must be written before cfg.init reads it.
        root.WriteFile("/data/Afc/Config/SleProcessCfg.xml", kProcessCfg);
        ASSERT_EQ(cfg.init(), 0);
        exchange_testing::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, exchange_testing::Callback, g_arrSleModuleId, 8));
        ASSERT_EQ(InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0), 0);
        // The peer can only connect once the proxy has a server port, and the IpcMsgFunc and the
        // app are built only after the core has seen the peer connect.
        ASSERT_TRUE(WaitUntil([] { return espServerPort() != 0; }, kEventWaitMs));
        ASSERT_TRUE(peer.Connect(espServerPort()));
        ASSERT_TRUE(exchange_testing::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_SC));
        ipc = std::make_unique<IpcMsgFunc>(log, cfg);

        app = std::make_unique<CSyncClockApp>(&log, &operlog, &stander, &spec, &env, &faults, ipc.get(), &status);
        ASSERT_EQ(app->Init(), 0);
        // Drops whatever Init may have recorded, so tests start from empty records and status 1.
        Clear();
    }
    void TearDown() override {
        // The peer is stopped before the proxy and the shared memory go away, and the database is
        // closed last. The simulator must have seen no malformed request during the whole test.
        peer.Stop();
        espStopSocketProxy();
        VurShmClose();
        db.CloseDb();
        EXPECT_EQ(sim.BadRequests(), 0u) << sim.LastProblem();
    }
    // Forgets what earlier steps recorded; the status starts at 1, a value the synchronisation never
    // sets, so "left alone" shows.
    void Clear() {
        platform::ClearRecorded();
        // Fault rows are removed as well as the recorded platform commands.
        gate::testing::ClearFaults(db);
        status.SetStValue(CLOCK_DIFFERENCE, 1);
    }
    void Offset(int iSeconds) {
        // A default setting with only the offset changed, handed to the simulator.
        ST_SNTP_SIM_SETTING s;
        s.iOffsetSeconds = iSeconds;
        sim.Set(s);
    }
    // The synchronisation's own operation-log rows (the fault recorder's rows, code 0x1802, left out).
    std::vector<Row> ClockRows() {
        std::vector<Row> out;
        // Every row is checked for operator "000000" and key word 2 "NULL", including the fault
        // recorder's rows that are then dropped.
        for (const gate::testing::COperSeen& r : gate::testing::OperRows(db)) {
            EXPECT_EQ(r.strOperId, "000000");
            EXPECT_EQ(r.strKey2, "NULL");
            if (r.iCode != OPER_CODE_ERROR_OPER) out.push_back({r.iResult, r.iLevel, r.iCode, r.strKey1});
        }
        return out;
    }
    // Key word 1 of each fault row; each fault is the clock fault, recorded by operator "000000".
    std::vector<std::string> FaultTexts() {
        std::vector<std::string> out;
        for (const gate::testing::CFaultSeen& f : gate::testing::Faults(db)) {
            EXPECT_EQ(f.strCode, "0c800005");
            EXPECT_EQ(f.strKey2, "NULL");
            out.push_back(f.strKey1);
        }
        std::vector<std::string> fromOperlog;
        for (const gate::testing::COperSeen& r : gate::testing::OperRows(db))
            if (r.iCode == OPER_CODE_ERROR_OPER) {
                EXPECT_EQ(r.strOperId, "000000");
                fromOperlog.push_back(r.strKey1);
            }
        // Each fault must also appear, in the same order, as an OPER_CODE_ERROR_OPER row in the
        // operation log.
        EXPECT_EQ(fromOperlog, out);
        return out;
    }
};

// The recorded commands for a correction by iSeconds. With -5 this gives "CLOCK adjust -5000000
// us" followed by "CLOCK clock -w", and %+ puts a plus sign on positive shifts. The widening comes
// before the multiplication because 3600 × 1000000 = 3600000000 would overflow an int.
std::vector<std::string> Moved(int iSeconds) {
    char sz[64];
    snprintf(sz, sizeof sz, "CLOCK adjust %+lld us", static_cast<long long>(iSeconds) * 1000000);
    return {sz, "CLOCK clock -w"};
}

// Short names for the result column of the row tables.
const int OK = OPER_OK;
const int FAIL = OPER_LOG_FAIL;

}  // namespace

// With normal 2 and alarm 10, an offset of at most 2 seconds moves nothing and sends no notice,
// yet the status becomes 0. From 3 to 9 seconds the clock is corrected, a normal row is logged and
// a notice is sent. A timed synchronisation at 10 seconds or more with the fault switch on returns
// -1, sets status 2, raises a fault and corrects nothing. The forced and end-of-operation kinds
// correct even beyond alarm, with a FAIL row and a fault. Power-on always corrects and logs
// nothing.
TEST_F(ClockFixture, SynchronisationOutcomes) {
    struct Case {
        const char* name;
        int type;
        int offset;
        uint32_t normal, alarm;
        unsigned faultSwitch;  // 48
        int result;
        bool moved;
        int status;  // 1: left alone
        std::vector<Row> rows;
        std::vector<std::string> faultTexts;
        bool notice;
    };
    const Case cases[] = {
        {"timed, in step", SYNC_TYPE_AUTO, 0, 2, 10, 1, 0, false, 0, {}, {}, false},
        {"timed, at the normal threshold", SYNC_TYPE_AUTO, -2, 2, 10, 1, 0, false, 0, {}, {}, false},
        {"timed, beyond normal", SYNC_TYPE_AUTO, -5, 2, 10, 1, 0, true, 0,
         {{OK, OPER_LEVEL_NORMAL, OPER_CODE_SYN_CLOCK, "自动时钟同步修改时间差为[-5]"}}, {}, true},
        {"timed, just below alarm", SYNC_TYPE_AUTO, 9, 2, 10, 1, 0, true, 0,
         {{OK, OPER_LEVEL_NORMAL, OPER_CODE_SYN_CLOCK, "自动时钟同步修改时间差为[9]"}}, {}, true},
        {"timed, at alarm, fault switch on", SYNC_TYPE_AUTO, 10, 2, 10, 1, -1, false, 2,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_SYN_CLOCK, "不同步，故障报警"}}, {"自动时钟同步故障报警"}, true},
        {"timed, beyond alarm, fault switch off", SYNC_TYPE_AUTO, -3600, 2, 10, 0, 0, true, 0, {}, {}, true},
        {"timed, alarm not above normal", SYNC_TYPE_AUTO, 12, 10, 5, 1, -1, false, 2,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_SYN_CLOCK, "不同步，故障报警"}}, {"自动时钟同步故障报警"}, true},
        {"forced, in step", SYNC_TYPE_FORCE, 1, 2, 10, 1, 0, false, 0, {}, {}, false},
        {"forced, beyond normal", SYNC_TYPE_FORCE, -5, 2, 10, 1, 0, true, 0,
         {{OK, OPER_LEVEL_NORMAL, OPER_CODE_FORCE_SYN_CLOCK, "强制时钟同步修改时间差为[-5]"}}, {}, true},
        {"forced, beyond alarm", SYNC_TYPE_FORCE, 3600, 2, 10, 1, 0, true, 0,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_FORCE_SYN_CLOCK, "强制时钟同步，故障报警,时间差为[3600]"}},
         {"强制时钟同步故障报警"}, true},
        {"start of operation", SYNC_TYPE_RUN_START, -5, 2, 10, 1, 0, true, 0,
         {{OK, OPER_LEVEL_NORMAL, OPER_CODE_RUN_START_SYN_CLOCK, "运营卡开始时钟同步修改时间差为[-5]"}}, {}, true},
        {"end of operation beyond alarm", SYNC_TYPE_RUN_END, 20, 2, 10, 1, 0, true, 0,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_RUN_END_SYN_CLOCK, "运营结束时钟同步，故障报警,时间差为[20]"}},
         {"强制时钟同步故障报警"}, true},
        {"power-on corrects whatever the offset", SYNC_TYPE_POWER_ON, 3600, 2, 10, 1, 0, true, 0, {}, {}, false},
        {"power-on in step", SYNC_TYPE_POWER_ON, 0, 2, 10, 1, 0, true, 0, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stander.SetStanderParamValue(MIN_SYN_CLOCK_TIME, c.normal);
        stander.SetStanderParamValue(MIN_SYN_CLOCK_ERROR_TIME, c.alarm);
        env.SetEnvParamValue(SW_SYNC_TIME_FAULT, c.faultSwitch);
        // Re-initialised after each case's parameters are set, so values from the previous case do
        // not carry over.
        ASSERT_EQ(app->Init(), 0);
        Offset(c.offset);
        // Cleared after Init and Offset, so only SyncTime's own effects are compared.
        Clear();
        // The peer's notices accumulate across cases, so the count is taken first and only this
        // case's addition is checked.
        const size_t notices = peer.NoticeCount();

        EXPECT_EQ(app->SyncTime(c.type), c.result);
        EXPECT_EQ(platform::RecordedCommands(), c.moved ? Moved(c.offset) : std::vector<std::string>{});
        EXPECT_EQ(status.GetStValue(CLOCK_DIFFERENCE), c.status);
        EXPECT_EQ(ClockRows(), c.rows);
        EXPECT_EQ(FaultTexts(), c.faultTexts);
        const auto all = peer.Notices();
        ASSERT_EQ(all.size(), notices + (c.notice ? 1 : 0));
        if (c.notice) {
            EXPECT_EQ(all.back().first, static_cast<int>(platform::WallSeconds()));  // time of the measurement
            // The notice's second parameter is the measured offset in seconds.
            EXPECT_EQ(all.back().second, c.offset);
        }
    }
}

// Four kinds of broken answer, each carrying an offset of 100 that would exceed the alarm if it
// were believed. Each is rejected with -1, no command, status left at 1, one FAIL row with the
// kind's own code, and one fault. Power-on returns -1 but records nothing.
TEST_F(ClockFixture, FailedMeasurementsRecordAndSetNothing) {
    struct Case {
        const char* name;
        int type;
        ST_SNTP_SIM_SETTING answer;
        int result;
        std::vector<Row> rows;
        std::vector<std::string> faultTexts;
    };
    ST_SNTP_SIM_SETTING shortAnswer;
    shortAnswer.iAnswerLength = 40;  // once read as a zero timestamp: the clock would go to 2036
    ST_SNTP_SIM_SETTING zeroTime;
    zeroTime.bZeroTransmit = true;
    ST_SNTP_SIM_SETTING wrongMode;
    wrongMode.ucMode = 3;
    ST_SNTP_SIM_SETTING wrongOriginate;
    wrongOriginate.bEchoOriginate = false;
    const Case cases[] = {
        {"timed, short answer", SYNC_TYPE_AUTO, shortAnswer, -1,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_SYN_CLOCK, "[自动时钟同步]获取时间差异错误！"}}, {"获取时间差异错误"}},
        {"forced, zero time", SYNC_TYPE_FORCE, zeroTime, -1,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_FORCE_SYN_CLOCK, "[强制时钟同步]获取时间差异错误！"}},
         {"获取时间差异错误"}},
        {"start of operation, wrong mode", SYNC_TYPE_RUN_START, wrongMode, -1,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_RUN_START_SYN_CLOCK, "[运营卡开始时钟同步]获取时间差异错误！"}},
         {"获取时间差异错误"}},
        {"end of operation, wrong originate", SYNC_TYPE_RUN_END, wrongOriginate, -1,
         {{FAIL, OPER_LEVEL_SERIOUS_BADLY, OPER_CODE_RUN_END_SYN_CLOCK, "[运营结束时钟同步]获取时间差异错误！"}},
         {"获取时间差异错误"}},
        {"power-on, short answer", SYNC_TYPE_POWER_ON, shortAnswer, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the case's defect and adds the offset, so only the defect decides the outcome.
        ST_SNTP_SIM_SETTING s = c.answer;
        s.iOffsetSeconds = 100;
        sim.Set(s);
        Clear();
        EXPECT_EQ(app->SyncTime(c.type), c.result);
        EXPECT_TRUE(platform::RecordedCommands().empty());
        EXPECT_EQ(status.GetStValue(CLOCK_DIFFERENCE), 1);
        EXPECT_EQ(ClockRows(), c.rows);
        EXPECT_EQ(FaultTexts(), c.faultTexts);
    }
    // A failed measurement never reaches the notice step.
    EXPECT_TRUE(peer.Notices().empty());
    int diff = 0;
    // The simulator still gives the last case's short answer, so a bare measurement fails too.
    EXPECT_EQ(app->GetClockDiff(&diff), -1);
}

TEST_F(ClockFixture, SilentServerFailsTheSynchronisationAfterThreeSeconds) {
    ST_SNTP_SIM_SETTING s;
    s.bSilent = true;
    sim.Set(s);
    // SyncTime runs on its own thread because it blocks on the silent server while the test moves
    // the driven clock.
    auto result = std::async(std::launch::async, [&] { return app->SyncTime(SYNC_TYPE_AUTO); });
    ASSERT_TRUE(WaitUntil([&] { return sim.Requests() == 1; }, kEventWaitMs));
    // After the single request arrives, the clock is advanced 100 ms per step, up to 100 steps (10
    // s of driven time), with a 2 ms check between steps, until the synchronisation returns.
    for (int i = 0; i < 100 && result.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i) {
        WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2);
        clock.Advance(100);
    }
    EXPECT_EQ(result.get(), -1);
    EXPECT_EQ(FaultTexts(), std::vector<std::string>{"获取时间差异错误"});
    EXPECT_TRUE(platform::RecordedCommands().empty());
}

TEST_F(ClockFixture, SwitchesAndKinds) {
    Offset(-5);
    // Every kind with its switch off does nothing: no query, no record.
    const unsigned switches[] = {SW_POWER_ON_SYNC_TIME, SW_RUN_STRART_SYNC_TIME, SW_RUN_END_SYNC_TIME,
                                 SW_AUTO_SYNC_TIME, SW_FORCE_SYNC_TIME};
    for (int type = SYNC_TYPE_POWER_ON; type <= SYNC_TYPE_FORCE; ++type) {
        // Switches stay off once turned off. Each kind is checked with its own switch off, and the
        // result is 0.
        env.SetEnvParamValue(switches[type], 0);
        EXPECT_EQ(app->SyncTime(type), 0) << type;
    }
    // A switch that cannot be read counts as off; the read's failure is the result.
    env.Clear();
    // After env.Clear no switch can be read, so every kind returns -1.
    for (int type = SYNC_TYPE_POWER_ON; type <= SYNC_TYPE_FORCE; ++type) EXPECT_EQ(app->SyncTime(type), -1) << type;
    // Kinds outside 0..4, the manual setting among them, are refused.
    for (unsigned id = SW_POWER_ON_SYNC_TIME; id <= SW_SYNC_TIME_FAULT; ++id) env.SetEnvParamValue(id, 1);
    for (int type : {static_cast<int>(SYNC_TYPE_MANUAL), -1, 6}) EXPECT_EQ(app->SyncTime(type), -1) << type;

    // Nothing in this test reached the simulator, the clock, the database or the status.
    EXPECT_EQ(sim.Requests(), 0u);
    EXPECT_TRUE(platform::RecordedCommands().empty());
    EXPECT_TRUE(gate::testing::OperRows(db).empty());
    EXPECT_TRUE(gate::testing::Faults(db).empty());
    EXPECT_EQ(status.GetStValue(CLOCK_DIFFERENCE), 1);
}

TEST_F(ClockFixture, NoticeToTheCommunicationProcess) {
    Offset(-5);
    // Switch 47 off: corrected, but nothing goes to module 2.
    env.SetEnvParamValue(SW_SYNC_TIME_NOTIFY, 0);
    EXPECT_EQ(app->SyncTime(SYNC_TYPE_FORCE), 0);
    EXPECT_EQ(platform::RecordedCommands(), Moved(-5));
    // On: the notice carries the measurement time and the offset, and module 2's answer is awaited.
    env.SetEnvParamValue(SW_SYNC_TIME_NOTIFY, 1);
    EXPECT_EQ(app->SyncTime(SYNC_TYPE_FORCE), 0);
    EXPECT_EQ(peer.Notices(),
              (std::vector<std::pair<int, int>>{{static_cast<int>(platform::WallSeconds()), -5}}));
    // Module 2 not started by the process configuration: no notice, the synchronisation still goes on.
    root.WriteFile("/data/Afc/Config/SleProcessCfg.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SleEnv><ProcessCfg>\n"
                   "  <Process appid=\"1\" name=\"quorvane\" ismain=\"true\" isStartUp=\"true\"/>\n"
                   "  <Process appid=\"2\" name=\"slecomm\" ismain=\"false\" isStartUp=\"false\"/>\n"
                   "</ProcessCfg></SleEnv>\n");
    // A second configuration and sender read the changed file. The fixture's app keeps its own
    // sender.
    SleProcessCfg withoutComm;
    ASSERT_EQ(withoutComm.init(), 0);
    IpcMsgFunc sender(log, withoutComm);
    CSyncClockApp other(&log, &operlog, &stander, &spec, &env, &faults, &sender, &status);
    ASSERT_EQ(other.Init(), 0);
    Clear();
    EXPECT_EQ(other.SyncTime(SYNC_TYPE_AUTO), 0);
    EXPECT_EQ(platform::RecordedCommands(), Moved(-5));
    // Still only the single notice from the step before.
    EXPECT_EQ(peer.Notices().size(), 1u);
}

TEST_F(ClockFixture, OverlappingSynchronisationsRunOneAfterTheOther) {
    Offset(-5);
    peer.Hold();
    // With the peer holding answers, the forced synchronisation sends its notice and then waits
    // inside SyncTime.
    auto forced = std::async(std::launch::async, [&] { return app->SyncTime(SYNC_TYPE_FORCE); });
    ASSERT_TRUE(WaitUntil([&] { return peer.NoticeCount() == 1; }, kEventWaitMs));
    auto runStart = std::async(std::launch::async, [&] { return app->SyncTime(SYNC_TYPE_RUN_START); });
    // While the forced synchronisation waits for module 2, the second one neither measures nor sends.
    EXPECT_FALSE(WaitUntil([&] { return peer.NoticeCount() > 1 || sim.Requests() > 1; }, 300));
    peer.Release();
    EXPECT_EQ(forced.get(), 0);
    EXPECT_EQ(runStart.get(), 0);
    // Each row carries its own kind's code and text.
    EXPECT_EQ(ClockRows(), (std::vector<Row>{
                               {OK, OPER_LEVEL_NORMAL, OPER_CODE_FORCE_SYN_CLOCK, "强制时钟同步修改时间差为[-5]"},
                               {OK, OPER_LEVEL_NORMAL, OPER_CODE_RUN_START_SYN_CLOCK,
                                "运营卡开始时钟同步修改时间差为[-5]"},
                           }));
    std::vector<std::string> expected = Moved(-5);
    const std::vector<std::string> twice = Moved(-5);
    expected.insert(expected.end(), twice.begin(), twice.end());
    EXPECT_EQ(platform::RecordedCommands(), expected);
    // One notice per synchronisation once both have finished.
    EXPECT_EQ(peer.NoticeCount(), 2u);
}

TEST_F(ClockFixture, ManualSetting) {
    // Switch 46 off: nothing happens.
    env.SetEnvParamValue(SW_MANUAL_SYNC_TIME, 0);
    // With the switch off the result is still 0, and nothing is set.
    EXPECT_EQ(app->SetLocalTime("20240131235959"), 0);
    EXPECT_TRUE(platform::RecordedCommands().empty());

    env.SetEnvParamValue(SW_MANUAL_SYNC_TIME, 1);
    EXPECT_EQ(app->SetLocalTime("20240131235959"), 0);
    const auto recorded = platform::RecordedCommands();
    ASSERT_EQ(recorded.size(), 2u);
    // The first command starts with "CLOCK settimeofday " and names the same time in dashed,
    // colon-separated form. The second writes the clock.
    EXPECT_EQ(recorded[0].rfind("CLOCK settimeofday ", 0), 0u) << recorded[0];
    EXPECT_NE(recorded[0].find("(2024-01-31 23:59:59)"), std::string::npos) << recorded[0];
    EXPECT_EQ(recorded[1], "CLOCK clock -w");
    EXPECT_TRUE(gate::testing::Faults(db).empty());

    // Texts that are not a valid local time are refused instead of being set as some other time.
    for (const char* text : {"2024013123595", "202401312359590", "2024013123595x", "20241301000000",
                             "20240230120000", "20240131240000", "", "abcdefghijklmn"}) {
        Clear();
        EXPECT_NE(app->SetLocalTime(text), 0) << text;
        EXPECT_TRUE(platform::RecordedCommands().empty()) << text;
        EXPECT_EQ(FaultTexts(), std::vector<std::string>{"手工时钟同步错误"}) << text;
    }
    Clear();
    EXPECT_NE(app->SetLocalTime(nullptr), 0);
    // The manual setting writes no operation-log row of its own (only its fault's) and leaves the status
    // alone.
    EXPECT_TRUE(ClockRows().empty());
    EXPECT_EQ(status.GetStValue(CLOCK_DIFFERENCE), 1);
    // Switch 46 unreadable: the read's failure, nothing set.
    env.Clear();
    Clear();
    // An unreadable switch makes SetLocalTime fail without setting anything.
    EXPECT_NE(app->SetLocalTime("20240131235959"), 0);
    EXPECT_TRUE(platform::RecordedCommands().empty());
}

TEST_F(ClockFixture, ClockDifference) {
    Offset(42);
    int diff = 0;
    // GetClockDiff only measures: it returns the simulator's 42 seconds and moves nothing. A null
    // output pointer gives -1.
    EXPECT_EQ(app->GetClockDiff(&diff), 0);
    EXPECT_EQ(diff, 42);
    EXPECT_EQ(app->GetClockDiff(nullptr), -1);
    EXPECT_TRUE(platform::RecordedCommands().empty());
}

TEST_F(ClockFixture, ImplementationsByClassName) {
    CSyncClockFactory& factory = CSyncClockFactory::Instance();
    // CreateObject takes the log first, then the class name, then the constructor arguments. An
    // unknown name gives nullptr.
    std::unique_ptr<CSyncClockBase> working(factory.CreateObject(&log, "CSyncClockApp", &log, &operlog, &stander, &spec,
                                                                 &env, &faults, ipc.get(), &status));
    ASSERT_NE(working, nullptr);
    EXPECT_NE(dynamic_cast<CSyncClockApp*>(working.get()), nullptr);

    // The base implementation does nothing and says 0 to everything.
    std::unique_ptr<CSyncClockBase> idle(factory.CreateObject(&log, "CSyncClockBase", &log, &operlog, &stander, &spec,
                                                              &env, &faults, ipc.get(), &status));
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(dynamic_cast<CSyncClockApp*>(idle.get()), nullptr);
    Offset(3600);
    // diff is seeded with 77. The base implementation returns 0 from every call, and nothing
    // reaches the simulator, the clock, the database or the status.
    int diff = 77;
    EXPECT_EQ(idle->Init(), 0);
    for (int type = SYNC_TYPE_POWER_ON; type <= SYNC_TYPE_FORCE; ++type) EXPECT_EQ(idle->SyncTime(type), 0);
    EXPECT_EQ(idle->SetLocalTime("20240131235959"), 0);
    EXPECT_EQ(idle->GetClockDiff(&diff), 0);
    EXPECT_EQ(sim.Requests(), 0u);
    EXPECT_TRUE(platform::RecordedCommands().empty());
    EXPECT_TRUE(gate::testing::OperRows(db).empty());
    EXPECT_EQ(status.GetStValue(CLOCK_DIFFERENCE), 1);

    EXPECT_EQ(factory.CreateObject(&log, "CSyncClockNone", &log, &operlog, &stander, &spec, &env, &faults, ipc.get(),
                                   &status),
              nullptr);
}

TEST(SyncClockApp, AlarmFlag) {
    // The table implies 0 when |diff| ≤ normal, else 2 when |diff| ≥ alarm, else 1. For example,
    // (2, 10, -5) gives 5, which is above 2 and below 10, so 1. (10, 5, 11) gives 11 > 10 and 11 ≥
    // 5, so 2. INT32_MIN, whose magnitude has no int, gives 2.
    const struct {
        uint32_t normal, alarm;
        int diff, flag;
    } cases[] = {
        {2, 10, 0, 0},  {2, 10, 2, 0},   {2, 10, -2, 0},  {2, 10, 3, 1},  {2, 10, -5, 1},
        {2, 10, 9, 1},  {2, 10, 10, 2},  {2, 10, -10, 2}, {10, 5, 7, 0},  {10, 5, 11, 2},
        {0, 0, 0, 0},   {0, 0, 1, 2},    {2, 10, INT32_MIN, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSyncClockApp::CheckAlarmFlag(c.normal, c.alarm, c.diff), c.flag)
            << c.normal << " " << c.alarm << " " << c.diff;
    }
}
