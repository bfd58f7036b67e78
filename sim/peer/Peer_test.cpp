/*
 * Tests the peer helpers at three levels. First the rule and request parsers and the frame encoder
 * and decoder on their own; then a CPeer connected to the real exchange server running inside this
 * test process; then the built peer program, started as a child with its output read from a pipe.
 * The fixture initialises the shared-message layer as MODULE_CORE and picks a port, but starts the
 * socket proxy only when a test asks. That lets the first live test check that the peer keeps
 * retrying until the server is up. What the server side received is checked through the
 * exchange_testing records.
 */
#include "Peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Exchange.h"
#include "ExchangeTesting.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "SocketProxy.h"

namespace et = exchange_testing;

namespace {

TEST(PeerParse, RulesAndRequests) {
    struct RuleCase {
        const char* text;
        bool ok;
        int cmd;
        bool silent;
        int code;
    };
    // Each case gives the text, whether it parses, and the expected command, silence flag and
    // code; "*" maps to PEER_ANY_CMD.
    const RuleCase rules[] = {
        {"0x3106=0", true, 0x3106, false, 0},
        {"12614=-2", true, 12614, false, -2},
        {"*=silent", true, PEER_ANY_CMD, true, 0},
        {"0x91211=silent", true, 0x91211, true, 0},
        {"0x3106", false, 0, false, 0},
        {"x=0", false, 0, false, 0},
        {"1=maybe", false, 0, false, 0},
        {"=0", false, 0, false, 0},
    };
    for (const RuleCase& c : rules) {
        SCOPED_TRACE(c.text);
        int iCmd = -1;
        CPeerRule r;
        ASSERT_EQ(c.ok, PeerParseRule(c.text, &iCmd, &r));
        if (!c.ok) continue;
        EXPECT_EQ(c.cmd, iCmd);
        EXPECT_EQ(c.silent, r.bSilent);
        EXPECT_EQ(c.code, r.iCode);
    }

    CPeerRequest req;
    std::string err;
    ASSERT_TRUE(PeerParseRequest("1 0x3107 4 -5", &req, &err)) << err;
    EXPECT_EQ(1, req.iDest);
    EXPECT_EQ(0x3107, req.iCmd);
    EXPECT_EQ(4, req.aiParam[0]);
    EXPECT_EQ(-5, req.aiParam[1]);
    EXPECT_TRUE(req.bNeedAck);
    ASSERT_TRUE(PeerParseRequest("1 0x91210 noack text={mode: 1} x", &req, &err)) << err;
    EXPECT_FALSE(req.bNeedAck);
    EXPECT_EQ("{mode: 1} x", req.strPayload);
    // Six numbers fill P0..P5, and hex= takes space-separated byte pairs, so "00 ff 10" becomes
    // three bytes, a zero byte included.
    ASSERT_TRUE(PeerParseRequest("1 5 1 2 3 4 5 6 hex=00 ff 10", &req, &err)) << err;
    EXPECT_EQ(std::string("\x00\xff\x10", 3), req.strPayload);
    EXPECT_EQ(6, req.aiParam[5]);
    // Refused: empty text, no command, more than six parameters, a non-numeric destination, an
    // unknown word, an odd number of hex digits and non-hex digits.
    for (const char* bad : {"", "1", "1 2 3 4 5 6 7 8 9", "one 2", "1 2 x", "1 2 hex=abc", "1 2 hex=zz"}) {
        EXPECT_FALSE(PeerParseRequest(bad, &req, &err)) << bad;
    }
    // A text payload of 4001 characters is refused.
    EXPECT_FALSE(PeerParseRequest("1 2 text=" + std::string(4001, 'a'), &req, &err));
}

TEST(PeerFrames, EncodeDecodeAndPrint) {
    CPeerFrame f;
    f.iAppId = 49;
    f.iDestAppId = 1;
    f.iSeqId = 3;
    f.bNeedAck = true;
    f.iCmd = 0x3106;
    f.aiParam = {{1, 0, 0, 0, 0, -1}};
    f.strPayload = "hello";
    const std::string bytes = PeerEncodeFrame(f);
    // The 4-byte length field, the 96-byte header and the 5 payload bytes: 4 + 96 + 5 = 105.
    ASSERT_EQ(105u, bytes.size());
    // The length field is little-endian and counts header plus payload, 96 + 5 = 101, so the whole
    // value sits in the first byte.
    EXPECT_EQ(101, static_cast<unsigned char>(bytes[0]));
    CPeerFrame back;
    ASSERT_TRUE(PeerDecodeBody(bytes.substr(4), &back));
    EXPECT_EQ("from=49 to=1 seq=3 net=0 needack=1 cmd=0x3106 params=1,0,0,0,0,-1 len=5 data=68656c6c6f",
              back.ToLine());
    // Cutting one payload byte leaves 100 body bytes while the header still says 5, so decoding
    // fails; 95 bytes are shorter than a header.
    EXPECT_FALSE(PeerDecodeBody(bytes.substr(4, 100), &back)) << "payload length disagrees";
    EXPECT_FALSE(PeerDecodeBody(bytes.substr(4, 95), &back));
}

// The peer against the real exchange server of this process.
class PeerExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        et::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
        m_iPort = platform::testing::OwnPort();
    }
    void StartServer() {
        // The server is treated as up only once espServerPort reports a nonzero port.
        ASSERT_EQ(0, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, static_cast<unsigned short>(m_iPort)));
        ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs));
    }
    void TearDown() override {
        espStopSocketProxy();
        VurShmClose();
    }
    int m_iPort = 0;
};

TEST_F(PeerExchangeTest, WaitsForTheServerRegistersAnswersByRuleAndAsks) {
    CPeer peer(MODULE_OPERATOR, "127.0.0.1", m_iPort);
    // The command's own rules win over the PEER_ANY_CMD rule, which answers every other command
    // with IPCMSG_OK.
    peer.SetAnswer(MSG_OPER_RUN_START_FINISH, IPCMSG_EXECUTE_ERROR);
    peer.SetSilent(MSG_OPER_SET_LED);
    peer.SetAnswer(PEER_ANY_CMD, IPCMSG_OK);
    std::vector<std::string> events;
    std::mutex m;
    peer.SetEventCallback([&](const std::string& s) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(s);
    });
    peer.Start();
    // The server comes up after the peer started trying.
    EXPECT_FALSE(peer.WaitRegistered(50));
    StartServer();
    ASSERT_TRUE(peer.WaitRegistered(platform::testing::kEventWaitMs));
    ASSERT_TRUE(et::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_OPERATOR));

    VurShmMsgStruct* pAck = nullptr;
    // Module 1 sends to the peer and waits for its answer; the peer's rule code comes back in
    // iParam0.
    ASSERT_TRUE(MsgSendEnq(MODULE_OPERATOR, MSG_OPER_RUN_START_FINISH, 1, 2, 0, 0, 0, 0, 3, "abc", &pAck));
    EXPECT_EQ(IPCMSG_EXECUTE_ERROR, pAck->stProcMsg.iParam0);
    VurShmFree(&pAck);
    ASSERT_TRUE(MsgSendEnq(MODULE_OPERATOR, MSG_OPER_GET_SYSTEM_STATUS, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    EXPECT_EQ(IPCMSG_OK, pAck->stProcMsg.iParam0);
    VurShmFree(&pAck);
    CPeerFrame got;
    // The peer also keeps the request itself, with its payload and parameters as sent.
    ASSERT_TRUE(peer.WaitFrame([](const CPeerFrame& f) { return f.iCmd == MSG_OPER_RUN_START_FINISH; }, 1000, &got));
    EXPECT_EQ("abc", got.strPayload);
    EXPECT_EQ(2, got.aiParam[1]);

    // A silent command gets no answer: module 1 gives up after 60 s of the driven clock.
    {
        platform::testing::DrivenClock clock;
        std::atomic<int> iResult{-1};
        std::thread t([&] {
            VurShmMsgStruct* p = nullptr;
            iResult = MsgSendEnq(MODULE_OPERATOR, MSG_OPER_SET_LED, 0, 0, 0, 0, 0, 0, 0, nullptr, &p) ? 1 : 0;
            VurShmFree(&p);
        });
        // Waiting for the frame first makes sure the request is already pending at the peer before
        // the driven clock jumps past the 60 s timeout.
        ASSERT_TRUE(peer.WaitFrame([](const CPeerFrame& f) { return f.iCmd == MSG_OPER_SET_LED; }, platform::testing::kEventWaitMs));
        clock.Advance(60000);
        t.join();
        // A request that got no answer makes MsgSendEnq return false.
        EXPECT_EQ(0, iResult.load());
    }

    // The peer asks module 1, which answers by the test's rules.
    CPeerRequest req;
    req.iDest = MODULE_CORE;
    req.iCmd = MSG_OPER_SYNTIME;
    req.aiParam[0] = 8;
    req.strPayload = "20260101";
    CPeerFrame ans;
    ASSERT_TRUE(peer.Request(req, &ans, platform::testing::kEventWaitMs));
    EXPECT_EQ(1008, ans.aiParam[1]);
    EXPECT_EQ("20260101", ans.strPayload);

    // The server goes away and comes back: the peer registers again.
    espStopSocketProxy();
    // Stopping the proxy ends the connection. Registered must turn false before the restart, so
    // the next registration is a new one.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return !peer.Registered(); }, platform::testing::kEventWaitMs));
    StartServer();
    ASSERT_TRUE(peer.WaitRegistered(platform::testing::kEventWaitMs));
    // Exactly two registrations: the first one and the one after the restart.
    EXPECT_EQ(2u, peer.GetCounters().uiRegistrations);
    peer.Stop();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_GE(events.size(), 4u);
    // At least four events are expected; the first and last are the two registration events, the
    // later one worded "registered again".
    EXPECT_EQ("registered module=49", events.front());
    EXPECT_EQ("registered again module=49", events.back());
}

// The program, started as the demo starts it.
TEST_F(PeerExchangeTest, ProgramSendsAnswersAndPrintsEveryFrame) {
    StartServer();
    const std::string strPeer = platform::testing::BinaryDir() + "/sim/peer/peer";
    ASSERT_EQ(0, access(strPeer.c_str(), X_OK)) << strPeer;
    int aiOut[2];
    ASSERT_EQ(0, pipe(aiOut));
    const std::string strPort = std::to_string(m_iPort);
    // The child redirects its stdout into the pipe and execs the peer; _exit(127) ends a failed
    // exec without running the parent's cleanup.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(aiOut[1], 1);
        close(aiOut[0]);
        // Every request is answered -3 by rule; one noack and one acked request go to module 1,
        // and --quit ends the program after both.
        execl(strPeer.c_str(), "peer", "--module", "120", "--port", strPort.c_str(), "--answer", "*=-3", "--send",
              "1 0x3107 4 noack text=hi", "--send", "1 0x3150 5", "--quit", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(aiOut[1]);
    std::string out;
    char buf[4096];
    // Reads until end of file, which comes when the child exits because the parent closed its own
    // write end, or until a poll times out.
    for (;;) {
        pollfd p{aiOut[0], POLLIN, 0};
        if (poll(&p, 1, platform::testing::kEventWaitMs) <= 0) break;
        const ssize_t n = read(aiOut[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(aiOut[0]);
    int iStatus = -1;
    waitpid(pid, &iStatus, 0);
    ASSERT_TRUE(WIFEXITED(iStatus)) << out;
    EXPECT_EQ(0, WEXITSTATUS(iStatus)) << out;
    EXPECT_NE(std::string::npos, out.find("EVENT registered module=120")) << out;
    // The first request sent gets sequence id 1 and the acked one gets 2, as the ANSWER line
    // shows.
    EXPECT_NE(std::string::npos, out.find("SENT seq=1 to=1 cmd=0x3107")) << out;
    EXPECT_NE(std::string::npos, out.find("ANSWER code=0 from=1 to=120 seq=2 net=1 needack=0 cmd=0x3150 "
                                          "params=0,1005,0,0,0,0 len=0 data="))
        << out;
    EXPECT_NE(std::string::npos, out.find("RECV from=1 to=120 seq=2 net=1")) << out;
    // The noack request is checked on the server side: its payload, ack flag and first parameter
    // are as given on the command line.
    ASSERT_TRUE(et::WaitSeen(MSG_OPER_SYNTIME, MODULE_APPUI));
    for (const et::SeenMsg& s : et::Seen()) {
        if (s.iCmd != MSG_OPER_SYNTIME) continue;
        EXPECT_EQ("hi", s.strPayload);
        EXPECT_FALSE(s.bNeedAck);
        EXPECT_EQ(4, s.aiParam[0]);
    }
}

}  // namespace
