// The exchange server seen from outside: every client here is written with plain sockets and lays its
// frames out by hand, byte by byte.
#include "SocketProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Exchange.h"
#include "ExchangeRoute.h"
#include "ExchangeTesting.h"
#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"

namespace et = exchange_testing;

namespace {

typedef std::vector<unsigned char> Bytes;

// Stores v little-endian in the four bytes from b[at]; the cast to uint32_t first makes the shifts
// well defined for negative values, so -8 becomes the bytes F8 FF FF FF.
void Le32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i));
}
// Reads four bytes little-endian from b[at] and casts back to int32_t, so the bytes Le32 wrote for
// a negative value read back as that value.
int32_t GetLe32(const Bytes& b, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Header fields in the order the frame lays them out; MakeFrame and RawPeer::Read map each one to
// its byte offset, and every field not named here stays zero.
struct Hdr {
    int32_t iAppId = 0, iDestAppId = 0, iSeqId = 0, iNetFlag = 0, iTimeOut = 0;
    bool bNeedAck = false;
    int32_t iCmd = 0, iAppendArgLen = 0;
    int32_t aiParam[6] = {0, 0, 0, 0, 0, 0};
};

// Marker for "compute the length field": no int32_t equals INT64_MIN, so a caller can still ask
// for any 32-bit length, including 0 and negative ones.
const int64_t RIGHT_LENGTH = INT64_MIN;

// Length field, 96-byte header, payload.
Bytes MakeFrame(const Hdr& h, const std::string& strPayload = "", int64_t iLenField = RIGHT_LENGTH) {
    // Four length bytes, the 96-byte header and the payload, all zero to start, so the header
    // bytes no field writes (25..27 and 32..63) stay zero.
    Bytes b(4 + 96 + strPayload.size(), 0);
    // The right length counts the header and the payload but not the length field itself, so an
    // empty payload gives 96 and 4000 bytes give 4096.
    Le32(b, 0, iLenField == RIGHT_LENGTH ? static_cast<int32_t>(96 + strPayload.size())
                                         : static_cast<int32_t>(iLenField));
    Le32(b, 4, h.iAppId);
    Le32(b, 8, h.iDestAppId);
    Le32(b, 12, h.iSeqId);
    Le32(b, 16, h.iNetFlag);
    Le32(b, 20, h.iTimeOut);
    b[24] = h.bNeedAck ? 1 : 0;
    // The header's own data length always carries the right value, even when the length field is
    // set wrong, so a frame can disagree with itself.
    Le32(b, 28, static_cast<int32_t>(96 + strPayload.size()));
    Le32(b, 64, h.iCmd);
    Le32(b, 68, h.iAppendArgLen);
    for (int i = 0; i < 6; ++i) Le32(b, 72 + 4 * i, h.aiParam[i]);
    // The payload starts at byte 100, right after the 4-byte length and the 96-byte header.
    memcpy(b.data() + 100, strPayload.data(), strPayload.size());
    return b;
}

// A registration frame for iModule, with net flag 0 and no payload; iDest is 1 unless a test wants
// it sent to another module.
Hdr Registration(int iModule, int iDest = 1) {
    Hdr h;
    h.iAppId = iModule;
    h.iDestAppId = iDest;
    h.iCmd = 0x21003;
    return h;
}

// One frame as RawPeer::Read decoded it; raw has no length field, so its offsets are header
// offsets, four lower than MakeFrame's.
struct Received {
    Hdr h;
    std::string strPayload;
    Bytes raw;  // header and payload as they came
};

// A peer process written with plain sockets.
class RawPeer {
public:
    // The connection is attempted here: Connected() tells whether it was made, and a failed
    // socket() leaves m_fd at -1 so that connect and Close() do nothing harmful.
    explicit RawPeer(int iPort, const char* pszAddress = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(iPort));
        inet_pton(AF_INET, pszAddress, &a.sin_addr);
        m_bConnected = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { Close(); }
    bool Connected() const { return m_bConnected; }
    // Can be called any number of times: m_fd is set to -1 after the first close, and the
    // destructor calls it too.
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    bool Send(const Bytes& b) { return Send(b.data(), b.size()); }
    // Loops until all n bytes are out, since send may take fewer; MSG_NOSIGNAL turns a write to a
    // connection the server has closed into a false return instead of SIGPIPE.
    bool Send(const unsigned char* p, size_t n) {
        size_t iSent = 0;
        while (iSent < n) {
            ssize_t r = send(m_fd, p + iSent, n - iSent, MSG_NOSIGNAL);
            if (r <= 0) return false;
            iSent += static_cast<size_t>(r);
        }
        return true;
    }
    // Registers as a module and checks nothing; the answer is read with Read().
    bool Register(int iModule) {
        // True only when the answer has command 0x21003 and net flag 1; a refused connection gives
        // no answer, so Read fails on a close or a time-out.
        if (!Send(MakeFrame(Registration(iModule)))) return false;
        Received r;
        return Read(&r) && r.h.iCmd == 0x21003 && r.h.iNetFlag == 1;
    }
    // Reads one frame within the real time-out; false on time-out, close or a bad length.
    bool Read(Received* pOut, int iTimeoutMs = platform::testing::kEventWaitMs) {
        // The 4-byte length comes first; the time-out applies to each poll, so a frame arriving in
        // pieces can take longer than iTimeoutMs in all.
        Bytes len(4);
        if (!ReadExactly(len.data(), 4, iTimeoutMs)) return false;
        const int32_t n = GetLe32(len, 0);
        // Same limits the server uses: below 96 cannot hold a header and above 4096 does not fit
        // its buffer, so the rest is not read.
        if (n < 96 || n > 4096) return false;
        pOut->raw.assign(static_cast<size_t>(n), 0);
        if (!ReadExactly(pOut->raw.data(), pOut->raw.size(), iTimeoutMs)) return false;
        const Bytes& b = pOut->raw;
        Hdr& h = pOut->h;
        h.iAppId = GetLe32(b, 0);
        h.iDestAppId = GetLe32(b, 4);
        h.iSeqId = GetLe32(b, 8);
        h.iNetFlag = GetLe32(b, 12);
        h.iTimeOut = GetLe32(b, 16);
        // Only byte 20 is read for the flag; bytes 21..23 and 28..59 of the header are not
        // decoded.
        h.bNeedAck = b[20] != 0;
        h.iCmd = GetLe32(b, 60);
        h.iAppendArgLen = GetLe32(b, 64);
        for (int i = 0; i < 6; ++i) h.aiParam[i] = GetLe32(b, 68 + 4 * i);
        // Everything after the 96 header bytes is taken as payload, whatever iAppendArgLen says.
        pOut->strPayload.assign(b.begin() + 96, b.end());
        return true;
    }
    // True when the server closed the connection within the real time-out (data before the close is
    // skipped).
    bool ClosedByServer(int iTimeoutMs = platform::testing::kEventWaitMs) {
        // Data the server still sends before closing, such as an answer, is read and thrown away
        // 512 bytes at a time until recv reports the end.
        unsigned char buf[512];
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            // No data and no close within the time-out on any round means the connection is still
            // open.
            if (poll(&p, 1, iTimeoutMs) <= 0) return false;
            ssize_t r = recv(m_fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative value a failure such as a reset; both count
            // as closed by the server.
            if (r <= 0) return true;
        }
    }

private:
    // Like Read, each wait gets the full time-out, and a close before n bytes have come in is a
    // failure.
    bool ReadExactly(unsigned char* p, size_t n, int iTimeoutMs) {
        size_t iGot = 0;
        while (iGot < n) {
            pollfd pf{m_fd, POLLIN, 0};
            if (poll(&pf, 1, iTimeoutMs) <= 0) return false;
            ssize_t r = recv(m_fd, p + iGot, n - iGot, 0);
            if (r <= 0) return false;
            iGot += static_cast<size_t>(r);
        }
        return true;
    }
    int m_fd = -1;
    bool m_bConnected = false;
};

// Each test gets a fresh exchange: module 1's queues through VurShmInit, then a server on a port
// the system chooses.
class SocketProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        et::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
        // Port 0 lets the system choose, so tests never contend for a fixed port; the chosen one
        // is read back through espServerPort.
        ASSERT_EQ(0, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0));
        // The server thread binds asynchronously; espServerPort stays 0 until it listens, so SetUp
        // waits instead of reading it at once.
        ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs));
        m_iPort = espServerPort();
    }
    void TearDown() override {
        et::Release();
        // The proxy stops before VurShmClose because stopping posts request 33 for each registered
        // peer.
        espStopSocketProxy();
        VurShmClose();
    }
    // A peer registered as the module, its 32 seen by module 1.
    std::unique_ptr<RawPeer> Registered(int iModule) {
        // The count is taken before registering so that a module that registers a second time
        // waits for a new request 32, not an earlier one.
        auto p = std::make_unique<RawPeer>(m_iPort);
        const size_t iBefore = et::CountSeen(ESP_CMD_PEER_CONNECTED, iModule);
        EXPECT_TRUE(p->Register(iModule));
        EXPECT_TRUE(et::WaitSeen(ESP_CMD_PEER_CONNECTED, iModule, iBefore + 1));
        return p;
    }
    // One request from the peer reaches module 1 (shows the connection still serves).
    void ExpectServes(RawPeer& peer, int iModule) {
        Hdr h;
        h.iAppId = iModule;
        h.iDestAppId = 1;
        h.iCmd = MSG_OPER_BUZZER_TEST;
        // Each probe carries a new parameter value, so one probe cannot be taken for another.
        h.aiParam[0] = ++m_iProbe;
        // As in Registered, only a delivery after this count proves the connection still serves.
        const size_t iBefore = et::CountSeen(MSG_OPER_BUZZER_TEST, iModule);
        ASSERT_TRUE(peer.Send(MakeFrame(h)));
        EXPECT_TRUE(et::WaitSeen(MSG_OPER_BUZZER_TEST, iModule, iBefore + 1));
    }
    int m_iPort = 0;
    int m_iProbe = 0;
};

TEST_F(SocketProxyTest, RegistrationIsAnsweredExactlyAndArrivalAndDepartureReachModuleOne) {
    RawPeer peer(m_iPort);
    ASSERT_TRUE(peer.Connected());
    // Sent by hand rather than through Register, so the exact bytes of the answer can be compared.
    ASSERT_TRUE(peer.Send(MakeFrame(Registration(MODULE_APPUI))));
    Received r;
    ASSERT_TRUE(peer.Read(&r));
    // The answer as the server must send it: from module 1, to the peer's id 120, net flag 1 and
    // the registration command, with all other header bytes and the payload empty.
    Bytes expect(96, 0);
    Le32(expect, 0, 1);       // from module 1
    Le32(expect, 4, 120);     // to the peer
    Le32(expect, 12, 1);      // answer
    Le32(expect, 60, 0x21003);
    EXPECT_EQ(expect, r.raw) << "a 96-byte answer, every other byte zero";

    ASSERT_TRUE(et::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_APPUI));
    // The request 32 just waited for is the last message module 1 has seen.
    const et::SeenMsg in = et::Seen().back();
    EXPECT_EQ(MODULE_CORE, in.iDestAppId);
    EXPECT_FALSE(in.bNeedAck);
    EXPECT_EQ(0, in.iSeqId);
    ST_ESP_EXCHANGE_ROUTE stRoute;
    ASSERT_TRUE(espGetRoute(MODULE_APPUI, &stRoute));
    // A connected route holds the connection's socket, so its port id is not negative.
    EXPECT_GE(stRoute.iPortId, 0);

    peer.Close();
    // Closing from the peer's side ends the connection thread, which posts request 33 and sets the
    // route's socket back to -1.
    ASSERT_TRUE(et::WaitSeen(ESP_CMD_PEER_DISCONNECTED, MODULE_APPUI));
    ASSERT_TRUE(espGetRoute(MODULE_APPUI, &stRoute));
    EXPECT_EQ(-1, stRoute.iPortId);
}

TEST_F(SocketProxyTest, BadFirstFramesAreRefusedWithoutAnswerOrRoute) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Hdr toTwo = Registration(MODULE_APPUI, 2);
    Hdr notRegistration = Registration(MODULE_APPUI);
    notRegistration.iCmd = MSG_APPUI_MODE_SETTING;
    Hdr answerFlag = Registration(MODULE_APPUI);
    answerFlag.iNetFlag = 1;
    Bytes garbage(64);
    // A fixed seed makes the garbage the same on every run.
    std::mt19937 rng(7);
    for (unsigned char& c : garbage) c = static_cast<unsigned char>(rng());
    // Length 60 is below the 96 a header needs, so the garbage is refused by its length field
    // whatever the random bytes after it are.
    Le32(garbage, 0, 60);
    std::vector<Case> cases = {
        {"addressed to module 2", MakeFrame(toTwo)},
        {"not a registration", MakeFrame(notRegistration)},
        {"an answer", MakeFrame(answerFlag)},
        {"module id 0", MakeFrame(Registration(0))},
        {"module id 256", MakeFrame(Registration(256))},
        {"negative module id", MakeFrame(Registration(-3))},
        {"the ticket process's own id", MakeFrame(Registration(1))},
        {"garbage", garbage},
        {"length above 4096", MakeFrame(Registration(MODULE_APPUI), std::string(4001, 'p'))},
        {"length disagreeing with the header", MakeFrame(Registration(MODULE_APPUI), "", 120)},
    };
    // All at once: each refusal pauses its own connection thread for a second.
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<RawPeer>(m_iPort));
        ASSERT_TRUE(peers.back()->Connected()) << c.name;
        // The result is not checked: the server may close before every byte has been written.
        peers.back()->Send(c.bytes);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        Received r;
        // Read fails both on a close and on the 5 s time-out; either way no answer came.
        EXPECT_FALSE(peers[i]->Read(&r, 5000)) << cases[i].name << ": no answer, the connection is closed";
    }
    // Every one of the ten cases counts as a refusal and none as a registration.
    EXPECT_EQ(cases.size(), espGetCounters().uiRefused);
    EXPECT_EQ(0u, espGetCounters().uiRegistered);
    // Covers each module id named in the cases, valid or not, so no refused frame posted request
    // 32.
    for (int iModule : {int(MODULE_APPUI), 256, 0, -3, 1}) {
        EXPECT_EQ(0u, et::CountSeen(ESP_CMD_PEER_CONNECTED, iModule)) << iModule;
    }
    ST_ESP_EXCHANGE_ROUTE stRoute;
    // espGetRoute still returns a route for a module that never connected, with port id -1.
    ASSERT_TRUE(espGetRoute(MODULE_APPUI, &stRoute));
    EXPECT_EQ(-1, stRoute.iPortId);
    // The server still serves.
    auto good = Registered(MODULE_APPUI);
    ExpectServes(*good, MODULE_APPUI);
}

TEST_F(SocketProxyTest, BadFramesEndOnlyTheirOwnConnection) {
    struct Case {
        const char* name;
        int iModule;
        Bytes bytes;
        bool bCloseAfter;  // the client itself closes after sending
    };
    // The base header of these cases: a request to module 1 that each case gives its own module id
    // and payload length.
    Hdr h;
    h.iDestAppId = 1;
    h.iCmd = MSG_OPER_SET_LED;
    auto from = [&](int iModule, int32_t iAppendArgLen) {
        Hdr x = h;
        x.iAppId = iModule;
        x.iAppendArgLen = iAppendArgLen;
        return x;
    };
    // Only the length field and 40 of the 96 header bytes are kept; the client then closes, so the
    // server meets the end of the connection in the middle of a frame.
    Bytes half = MakeFrame(from(48, 0));
    half.resize(4 + 40);
    const std::vector<Case> cases = {
        {"length 95", 2, MakeFrame(from(2, 0), "", 95), false},
        {"length 4097", 16, MakeFrame(from(16, 4001), std::string(4001, 'q')), false},
        {"length 0", 17, MakeFrame(from(17, 0), "", 0), false},
        {"negative length", 18, MakeFrame(from(18, 0), "", -8), false},
        {"length 120 with payload length 20", 153, MakeFrame(from(153, 20), std::string(24, 'r')), false},
        {"length 120 with payload length 30", 49, MakeFrame(from(49, 30), std::string(24, 'r')), false},
        {"disconnect mid-frame", 48, half, true},
    };
    // A module that sends only good frames: it has to be served after all the bad ones.
    auto other = Registered(MODULE_APPUI);
    std::vector<std::unique_ptr<RawPeer>> peers;
    // Each case registers first, so that its bad frame comes after registration and ends a
    // registered connection, which posts request 33.
    for (const Case& c : cases) peers.push_back(Registered(c.iModule));
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(peers[i]->Send(cases[i].bytes)) << cases[i].name;
        if (cases[i].bCloseAfter) peers[i]->Close();
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A client that has already closed cannot see the server close.
        if (!cases[i].bCloseAfter) {
            EXPECT_TRUE(peers[i]->ClosedByServer());
        }
        EXPECT_TRUE(et::WaitSeen(ESP_CMD_PEER_DISCONNECTED, cases[i].iModule));
        ST_ESP_EXCHANGE_ROUTE stRoute;
        ASSERT_TRUE(espGetRoute(cases[i].iModule, &stRoute));
        EXPECT_EQ(-1, stRoute.iPortId);
    }
    // Modules 48, 49 and 153 sent frames whose length field holds a whole header, yet none of them
    // is delivered.
    EXPECT_EQ(0u, et::CountSeen(MSG_OPER_SET_LED, 48) + et::CountSeen(MSG_OPER_SET_LED, 49) +
                      et::CountSeen(MSG_OPER_SET_LED, 153));
    // The cut frame ends its connection as a closed socket, not as a bad frame, so it is not
    // counted here.
    EXPECT_EQ(cases.size() - 1, espGetCounters().uiBadFrames);
    ExpectServes(*other, MODULE_APPUI);
}

TEST_F(SocketProxyTest, LargestFrameAndAFrameSentByteByByteAreAccepted) {
    auto peer = Registered(MODULE_OPERATOR);
    Hdr h;
    h.iAppId = MODULE_OPERATOR;
    h.iDestAppId = 1;
    h.iCmd = MSG_OPER_TPU_PARAM_UPDATE;
    // 4000 bytes of payload make the length 4096, the largest a frame may have.
    h.iAppendArgLen = 4000;
    std::string strBig(4000, '\0');
    // A varying byte pattern, so a payload shifted or cut by even one byte would not compare
    // equal.
    for (size_t i = 0; i < strBig.size(); ++i) strBig[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(peer->Send(MakeFrame(h, strBig)));
    ASSERT_TRUE(et::WaitSeen(MSG_OPER_TPU_PARAM_UPDATE, MODULE_OPERATOR));
    EXPECT_EQ(strBig, et::Seen().back().strPayload);
    EXPECT_TRUE(et::Seen().back().bPayloadBehindHeader);

    h.iCmd = MSG_OPER_SET_WORKMODE;
    h.iAppendArgLen = 3;
    h.aiParam[2] = -77;
    const Bytes slow = MakeFrame(h, "abc");
    // One byte per send makes the server assemble the length, the header and the payload out of
    // many short reads.
    for (unsigned char c : slow) ASSERT_TRUE(peer->Send(&c, 1));
    ASSERT_TRUE(et::WaitSeen(MSG_OPER_SET_WORKMODE, MODULE_OPERATOR));
    EXPECT_EQ("abc", et::Seen().back().strPayload);
    EXPECT_EQ(-77, et::Seen().back().aiParam[2]);
    // The connection still serves after both frames, so neither left it out of step.
    ExpectServes(*peer, MODULE_OPERATOR);
}

TEST_F(SocketProxyTest, ModuleOneRequestIsAnsweredByThePeerMatchedBySequenceId) {
    auto peer = Registered(MODULE_OPERATOR);
    std::atomic<bool> bDone{false};
    bool bOk = false;
    VurShmMsgStruct* pAck = nullptr;
    // MsgSendEnq waits for the answer, so it runs on its own thread while the test plays the
    // peer's side.
    std::thread sender([&] {
        bOk = MsgSendEnq(MODULE_OPERATOR, MSG_OPER_RUN_START_FINISH, 11, 12, 13, 14, 15, 16, 5, "12345", &pAck);
        bDone = true;
    });
    Received req;
    ASSERT_TRUE(peer->Read(&req));
    EXPECT_EQ(1, req.h.iAppId);
    EXPECT_EQ(MODULE_OPERATOR, req.h.iDestAppId);
    EXPECT_EQ(0, req.h.iNetFlag);
    EXPECT_TRUE(req.h.bNeedAck);
    EXPECT_EQ(MSG_OPER_RUN_START_FINISH, req.h.iCmd);
    EXPECT_EQ(16, req.h.aiParam[5]);
    EXPECT_EQ(5, req.h.iAppendArgLen);
    EXPECT_EQ("12345", req.strPayload);
    // Header offset 24 holds the data length: 96 header bytes plus the 5 payload bytes give 101.
    EXPECT_EQ(101, GetLe32(req.raw, 24)) << "iDataLen";

    // An answer with another sequence id is not taken for this request.
    Hdr ack;
    ack.iAppId = MODULE_OPERATOR;
    ack.iDestAppId = 1;
    ack.iNetFlag = 1;
    ack.iCmd = req.h.iCmd;
    // A sequence id off by 100 with another error code: if this answer were taken, pAck would
    // carry IPCMSG_BUSY_ERROR.
    ack.iSeqId = req.h.iSeqId + 100;
    ack.aiParam[0] = IPCMSG_BUSY_ERROR;
    ASSERT_TRUE(peer->Send(MakeFrame(ack)));
    ack.iSeqId = req.h.iSeqId;
    ack.aiParam[0] = IPCMSG_EXECUTE_ERROR;
    ack.aiParam[1] = 99;
    ack.iAppendArgLen = 2;
    ASSERT_TRUE(peer->Send(MakeFrame(ack, "ok")));
    // The join returns only once the answer with the matching sequence id has been taken, ending
    // MsgSendEnq.
    sender.join();
    ASSERT_TRUE(bOk);
    EXPECT_EQ(req.h.iSeqId, pAck->iSeqId);
    EXPECT_EQ(IPCMSG_EXECUTE_ERROR, pAck->stProcMsg.iParam0);
    EXPECT_EQ(99, pAck->stProcMsg.iParam1);
    EXPECT_EQ(std::string("ok"), std::string(pAck->stProcMsg.pszParamData, 2));
    // The answer is handed to the test, which frees it.
    VurShmFree(&pAck);

    // A request module 1 answers goes back to the peer with its sequence id.
    Hdr q;
    q.iAppId = MODULE_OPERATOR;
    q.iDestAppId = 1;
    // The peer's own sequence id: module 1's answer must carry it back unchanged.
    q.iSeqId = 4242;
    q.bNeedAck = true;
    q.iCmd = MSG_OPER_GET_SYSTEM_STATUS;
    q.aiParam[0] = 3;
    ASSERT_TRUE(peer->Send(MakeFrame(q)));
    Received ans;
    ASSERT_TRUE(peer->Read(&ans));
    EXPECT_EQ(1, ans.h.iNetFlag);
    EXPECT_EQ(4242, ans.h.iSeqId);
    EXPECT_EQ(MSG_OPER_GET_SYSTEM_STATUS, ans.h.iCmd);
    // The value module 1's handler for this request puts in the second parameter.
    EXPECT_EQ(1003, ans.h.aiParam[1]);
}

TEST_F(SocketProxyTest, UnansweredRequestToAPeerEndsAtSixtySeconds) {
    // MsgSendEnq's time-out runs on the driven clock, so 60 s pass at once instead of in real
    // time.
    platform::testing::DrivenClock clock;
    auto peer = Registered(MODULE_SC);
    std::atomic<int> iResult{-1};
    std::thread sender([&] {
        VurShmMsgStruct* pAck = nullptr;
        iResult = MsgSendEnq(MODULE_SC, MSG_SC_SYNCTIME, 1, 2, 0, 0, 0, 0, 0, nullptr, &pAck) ? 1 : 0;
        VurShmFree(&pAck);
    });
    Received req;
    // The request has reached the peer before the clock moves, so the time-out is counted from a
    // request that is under way.
    ASSERT_TRUE(peer->Read(&req));
    // The peer never answers; moving the clock 60 s on makes MsgSendEnq give up with false.
    clock.Advance(60000);
    sender.join();
    EXPECT_EQ(0, iResult.load());
}

TEST_F(SocketProxyTest, SendingToAModuleThatNeverConnectsFailsAtOnce) {
    auto peer = Registered(MODULE_APPUI);  // some other module is connected
    VurShmMsgStruct* pAck = nullptr;
    // No route for the module means MsgSendEnq fails at once, without waiting for any time-out.
    EXPECT_FALSE(MsgSendEnq(MODULE_COIN, MSG_COIN_TEST, 0, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    ST_ESP_EXCHANGE_ROUTE stRoute;
    ASSERT_TRUE(espGetRoute(MODULE_COIN, &stRoute));
    EXPECT_EQ(-1, stRoute.iPortId);
    // A payload a frame cannot carry is refused before anything is written.
    const std::string strOver(4001, 'o');
    // 4001 bytes is one above the largest payload, so the frame cannot be formed and nothing
    // reaches the peer.
    EXPECT_FALSE(MsgSendOnlyEnq(MODULE_APPUI, MSG_APPUI_MODE_SETTING, 0, 0, 0, 0, 0, 0,
                                static_cast<int>(strOver.size()), strOver.data()));
    const std::string strMax(4000, 'm');
    EXPECT_TRUE(MsgSendOnlyEnq(MODULE_APPUI, MSG_APPUI_MODE_SETTING, 0, 0, 0, 0, 0, 0,
                               static_cast<int>(strMax.size()), strMax.data()));
    Received r;
    // The next frame the peer reads is the 4000-byte one, which also shows that the refused one
    // was never written.
    ASSERT_TRUE(peer->Read(&r));
    EXPECT_EQ(strMax, r.strPayload);
    // MsgSendOnlyEnq does not wait for an answer, so the frame does not ask for one.
    EXPECT_FALSE(r.h.bNeedAck);
}

TEST_F(SocketProxyTest, FramesNotForThisProcessAreDroppedAndTheConnectionGoesOn) {
    auto peer = Registered(MODULE_APPUI);
    Hdr h;
    h.iAppId = MODULE_APPUI;
    // Addressed to another module: the server does not forward requests between peers.
    h.iDestAppId = MODULE_SC;
    h.iCmd = MSG_SC_CALL_HELP;
    ASSERT_TRUE(peer->Send(MakeFrame(h)));
    Hdr marker;
    // A close marker with module 1 as sender and destination, arriving from a socket instead of
    // from within the process.
    marker.iAppId = 1;
    marker.iDestAppId = 1;
    marker.iCmd = ESP_CMD_CLOSE_MARKER;
    ASSERT_TRUE(peer->Send(MakeFrame(marker)));
    Hdr odd = h;
    odd.iDestAppId = 1;
    // Net flag 7 is neither a request nor an answer.
    odd.iNetFlag = 7;
    ASSERT_TRUE(peer->Send(MakeFrame(odd)));
    // The probe follows the three frames on the same connection, so once it is delivered all three
    // have been handled and the counter can be read.
    ExpectServes(*peer, MODULE_APPUI);
    EXPECT_EQ(0u, et::CountSeen(MSG_SC_CALL_HELP, MODULE_APPUI));
    EXPECT_EQ(3u, espGetCounters().uiDropped);
    // The reader thread still runs after the marker from outside.
    VurShmMsgStruct* pAck = nullptr;
    // Module 1 can still answer its own request, which it cannot do if the marker from outside had
    // stopped its reader thread.
    ASSERT_TRUE(MsgSendEnq(MODULE_CORE, MSG_CORE_STATUS_QUERY, 1, 0, 0, 0, 0, 0, 0, nullptr, &pAck));
    VurShmFree(&pAck);
}

TEST_F(SocketProxyTest, SecondRegistrationReplacesTheOlderConnection) {
    auto older = Registered(MODULE_OPERATOR);
    // The same module registers on a second connection while the first is still open.
    auto newer = Registered(MODULE_OPERATOR);
    // The server closes the older connection itself.
    EXPECT_TRUE(older->ClosedByServer());
    EXPECT_EQ(1u, espGetCounters().uiReplaced);
    ExpectServes(*newer, MODULE_OPERATOR);
    // The route now holds the newer socket, so a frame for the module reaches only that one.
    ASSERT_TRUE(MsgSendOnlyEnq(MODULE_OPERATOR, MSG_OPER_SET_LED, 5, 0, 0, 0, 0, 0, 0, nullptr));
    Received r;
    ASSERT_TRUE(newer->Read(&r));
    EXPECT_EQ(MSG_OPER_SET_LED, r.h.iCmd);
    EXPECT_EQ(0u, et::CountSeen(ESP_CMD_PEER_DISCONNECTED, MODULE_OPERATOR))
        << "the module is still connected: the end of its older connection is not announced";
    // Only the end of the connection the route holds is announced.
    newer->Close();
    ASSERT_TRUE(et::WaitSeen(ESP_CMD_PEER_DISCONNECTED, MODULE_OPERATOR));
}

// Four clients send 250 random frames each: sound requests and answers, frames for other modules,
// and bad frames of every kind. The server ends exactly the connections with bad frames, delivers every
// sound request, and keeps serving.
TEST_F(SocketProxyTest, RandomFramesFromFuzzingClientsNeverStopTheServer) {
    // A module that sends only good frames, checked at the end to show the server still serves
    // after all the bad ones.
    auto steady = Registered(MODULE_APPUI);
    const int kClients = 4;
    const int kFramesEach = 250;
    std::atomic<int> iValidSent{0};
    std::atomic<int> iBadSent{0};
    // Counts every failure: a registration with no right answer, a bad frame that did not end its
    // connection, or an end that was never announced.
    std::atomic<int> iUnclosed{0};
    const int iPort = m_iPort;
    auto client = [&](int iModule, unsigned uSeed) {
        std::mt19937 rng(uSeed);
        // Inclusive bounds; a new distribution on each call draws from the one engine, so each
        // seed gives the same sequence of frames.
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // How many connections this client has registered; the n-th one's end is the module's n-th
        // request 33.
        int iConnections = 0;
        std::unique_ptr<RawPeer> fuzz;
        for (int iFrame = 0; iFrame < kFramesEach; ++iFrame) {
            // After a bad frame the old connection is gone, so the next frame goes out on a new,
            // registered one.
            if (!fuzz) {
                fuzz = std::make_unique<RawPeer>(iPort);
                if (!fuzz->Register(iModule)) {
                    ++iUnclosed;
                    return;
                }
                ++iConnections;
            }
            Hdr h;
            h.iAppId = iModule;
            h.iDestAppId = 1;
            // Random sequence ids and parameters: the server forwards them without looking at
            // their values.
            h.iSeqId = rnd(INT32_MIN, INT32_MAX);
            h.iCmd = MSG_OPER_SENSER_TEST;
            for (int& p : h.aiParam) p = rnd(INT32_MIN, INT32_MAX);
            std::string strPayload(static_cast<size_t>(rnd(0, 300)), '\0');
            for (char& c : strPayload) c = static_cast<char>(rnd(0, 255));
            h.iAppendArgLen = static_cast<int32_t>(strPayload.size());
            // 20% sound requests, 60% frames the server drops but keeps the connection for, and
            // 20% bad frames of four kinds, 5% each.
            const int iKind = rnd(0, 99);
            bool bBad = true;
            bool bClientLeaves = false;
            Bytes b;
            if (iKind < 20) {  // a sound request
                b = MakeFrame(h, strPayload);
                bBad = false;
                ++iValidSent;
            } else if (iKind < 80) {  // an answer nobody waits for, a frame for another module, an odd flag
                const int iWhat = rnd(0, 2);
                if (iWhat == 0) h.iNetFlag = 1;
                // A module between 2 and 255, never 1, so the frame is not for this process.
                if (iWhat == 1) h.iDestAppId = rnd(2, 255);
                if (iWhat == 2) h.iNetFlag = rnd(2, 100);
                b = MakeFrame(h, strPayload);
                bBad = false;
            } else if (iKind < 85) {  // length field anything but right
                int64_t iLen = rnd(-100000, 100000);
                // The length drawn is moved by one when it happens to be the right one, so it is
                // always wrong.
                if (iLen == static_cast<int64_t>(96 + strPayload.size())) ++iLen;
                b = MakeFrame(h, strPayload, iLen);
            } else if (iKind < 90) {  // payload length field disagreeing
                // The payload length field moves away from the payload's size by 1 to 2^30 in
                // either direction.
                h.iAppendArgLen = static_cast<int32_t>(strPayload.size()) + rnd(1, 1 << 30) * (rnd(0, 1) ? 1 : -1);
                // With no payload, a value of 0 or less is turned into 5, which still disagrees
                // with the empty payload.
                if (h.iAppendArgLen <= 0 && strPayload.empty()) h.iAppendArgLen = 5;
                b = MakeFrame(h, strPayload);
            } else if (iKind < 95) {  // raw garbage
                b.resize(static_cast<size_t>(rnd(4, 600)));
                for (unsigned char& c : b) c = static_cast<unsigned char>(rnd(0, 255));
                // A first word between 96 and 4096 is replaced by 5000, so the length alone makes
                // the garbage bad.
                if (GetLe32(b, 0) >= 96 && GetLe32(b, 0) <= 4096) Le32(b, 0, 5000);
            } else {  // a cut frame, then the client leaves
                b = MakeFrame(h, strPayload);
                // Between 1 byte and all but the last byte of a whole frame, never the complete
                // frame.
                b.resize(static_cast<size_t>(rnd(1, static_cast<int>(b.size()) - 1)));
                bClientLeaves = true;
            }
            // The result is not checked, since the server may already close while the bad bytes
            // are being sent.
            fuzz->Send(b);
            if (bBad) {
                ++iBadSent;
                // A client that cut its own frame has closed, so it cannot see the server close.
                if (!bClientLeaves && !fuzz->ClosedByServer()) ++iUnclosed;
                fuzz.reset();
                // The next connection registers once this end is announced, so that it never replaces a
                // connection still open.
                if (!et::WaitSeen(ESP_CMD_PEER_DISCONNECTED, iModule, static_cast<size_t>(iConnections), platform::testing::kEventWaitMs)) {
                    ++iUnclosed;
                    return;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    // Modules 60 to 63 with seeds 1000 to 1003, so the four clients never share a module and each
    // run sends the same frames.
    for (int i = 0; i < kClients; ++i) threads.emplace_back(client, 60 + i, 1000u + static_cast<unsigned>(i));
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, iUnclosed.load()) << "every bad frame ends its connection, nothing else does";
    EXPECT_GT(iBadSent.load(), 0);
    size_t iDelivered = 0;
    // Delivery to module 1 runs behind the clients' sends, so the count is read again until it
    // reaches the number sent.
    ASSERT_TRUE(platform::testing::WaitUntil(
        [&] {
            iDelivered = 0;
            for (int j = 0; j < kClients; ++j) iDelivered += et::CountSeen(MSG_OPER_SENSER_TEST, 60 + j);
            return iDelivered >= static_cast<size_t>(iValidSent.load());
        },
        platform::testing::kEventWaitMs));
    // Equality, not just at least, so no sound request was delivered twice.
    EXPECT_EQ(static_cast<size_t>(iValidSent.load()), iDelivered);
    ExpectServes(*steady, MODULE_APPUI);
}

TEST(SocketProxyPort, EnvironmentOverridesTheFixedPort) {
    et::Reset();
    // No fixture here: this test starts the proxy itself with the fixed port, which the
    // environment then overrides.
    ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
    // A port the test holds for its own use; the server must listen on this one instead of
    // ESP_EXCHANGE_PORT.
    const int iPort = platform::testing::OwnPort();
    setenv("AFC_EXCHANGE_PORT", std::to_string(iPort).c_str(), 1);
    ASSERT_EQ(0, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, ESP_EXCHANGE_PORT));
    unsetenv("AFC_EXCHANGE_PORT");
    // A second start fails while the first still runs, whatever the port.
    EXPECT_EQ(-1, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, ESP_EXCHANGE_PORT)) << "already runs";
    ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs));
    EXPECT_EQ(iPort, espServerPort());
    RawPeer peer(iPort);
    EXPECT_TRUE(peer.Register(MODULE_APPUI));
    // Stops with the peer still registered: stopping closes its connection and posts request 33.
    espStopSocketProxy();
    EXPECT_TRUE(et::WaitSeen(ESP_CMD_PEER_DISCONNECTED, MODULE_APPUI)) << "stopping ends every connection";
    EXPECT_EQ(0, espServerPort());
    VurShmClose();
}

// The exchange listens on the loopback address unless AFC_EXCHANGE_BIND names another: a process of
// this gate reaches it, a host of the station network does not.
TEST(SocketProxyBind, LoopbackByDefaultAnotherAddressBySetting) {
    struct Case {
        // An empty string stands for the variable being unset.
        const char* pszBind;     // AFC_EXCHANGE_BIND; "" unset
        const char* pszServed;   // connections here register
        const char* pszRefused;  // connections here are refused
    };
    const Case cases[] = {
        {"", "127.0.0.1", "127.0.0.2"},
        {"127.0.0.2", "127.0.0.2", "127.0.0.1"},
        {"0.0.0.0", "127.0.0.3", nullptr},  // every address, set on purpose: taken as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszBind);
        et::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
        // Set or cleared for each case, so a setting of one case does not carry over into the
        // next.
        if (*c.pszBind)
            setenv("AFC_EXCHANGE_BIND", c.pszBind, 1);
        else
            unsetenv("AFC_EXCHANGE_BIND");
        // The other address's port is the test's, held without listening: a connection there is refused
        // unless the exchange serves it.
        const int iPort = platform::testing::OwnPort();
        int iHeld = -1;
        if (c.pszRefused) {
            // Binding without listen holds the port on that address: a connection there is refused
            // unless the exchange itself listens on it.
            iHeld = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(iPort));
            inet_pton(AF_INET, c.pszRefused, &addr.sin_addr);
            ASSERT_EQ(bind(iHeld, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
        }
        // A valid setting, or none, must leave nothing about the variable on standard error.
        testing::internal::CaptureStderr();
        ASSERT_EQ(0, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, iPort));
        // Cleared once the proxy has started, so the next case starts from its own setting.
        unsetenv("AFC_EXCHANGE_BIND");
        ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs));
        const std::string strErr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(strErr.find("AFC_EXCHANGE_BIND"), std::string::npos) << strErr;
        EXPECT_EQ(espServerPort(), iPort);
        if (c.pszRefused) {
            RawPeer stranger(iPort, c.pszRefused);
            // Checked before the held socket closes, while the port there still cannot accept.
            EXPECT_FALSE(stranger.Connected());
            close(iHeld);
        }
        RawPeer peer(iPort, c.pszServed);
        // The served address takes a registration, so the server listens there.
        EXPECT_TRUE(peer.Register(MODULE_OPERATOR));
        espStopSocketProxy();
        VurShmClose();
    }
}

// AFC_EXCHANGE_BIND naming an address that is not on this machine (or no address at all): the gate
// keeps its exchange on the loopback address, and says so at error level in its log and on standard
// error.
TEST(SocketProxyBind, ASettingThatCannotBeListenedOnIsReportedAndLoopbackTaken) {
    platform::testing::TempRoot root;
    // The log file the proxy writes to; its error-level lines are read back after each case.
    const std::string strLog = root.Afc("Log/quorvane.log");
    CLogOper log;
    ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "socketproxy_bind_test", strLog.c_str(),
                                     1048576, 1, "DEBUG"));
    // From here on, the proxy's failures also go to this log at error level.
    espSetSocketProxyLog(&log);
    struct Case {
        const char* pszBind;
        const char* pszReport;
    };
    const Case cases[] = {
        {"192.0.2.1", "cannot listen on AFC_EXCHANGE_BIND [192.0.2.1] port "},  // a documentation address
        {"gate.local", "AFC_EXCHANGE_BIND [gate.local] is no IPv4 address"},
        // The kernel binds these without a word, yet nothing can connect to them.
        {"239.192.0.7", "cannot listen on AFC_EXCHANGE_BIND [239.192.0.7] port "},  // multicast
        {"224.0.0.1", "cannot listen on AFC_EXCHANGE_BIND [224.0.0.1] port "},
        {"255.255.255.255", "cannot listen on AFC_EXCHANGE_BIND [255.255.255.255] port "},
        {"127.255.255.255", "cannot listen on AFC_EXCHANGE_BIND [127.255.255.255] port "},  // loopback's broadcast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszBind);
        et::Reset();
        ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
        setenv("AFC_EXCHANGE_BIND", c.pszBind, 1);
        testing::internal::CaptureStderr();
        // Port 0 gives a free port; the server still has to listen on it, on the loopback address.
        ASSERT_EQ(0, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0));  // any free port, kept
        unsetenv("AFC_EXCHANGE_BIND");
        // Listening is waited for before the captured output is taken, so the report is already
        // there.
        const bool bListening = platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs);
        const std::string strErr = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(bListening) << strErr;
        EXPECT_NE(strErr.find(c.pszReport), std::string::npos) << strErr;
        // Falling back to the loopback address is not a failure of the listening socket and starts
        // no restart.
        EXPECT_EQ(0u, espGetCounters().uiServerFailures);
        RawPeer peer(espServerPort(), "127.0.0.1");
        EXPECT_TRUE(peer.Register(MODULE_OPERATOR));
        // Stopped before the log is read, so the report is in the file.
        espStopSocketProxy();
        VurShmClose();

        const std::string strText = platform::testing::ReadWholeFile(strLog);
        const size_t at = strText.find(c.pszReport);
        ASSERT_NE(at, std::string::npos) << strText;
        // Finds the start of the line holding the report; the report on the first line has no
        // newline before it.
        const size_t uiLine = strText.rfind('\n', at);
        // The report's line begins with the log's error-level tag.
        EXPECT_EQ(strText.compare(uiLine == std::string::npos ? 0 : uiLine + 1, 7, "$ERROR "), 0) << strText;
    }
    espSetSocketProxyLog(nullptr);
}

TEST(SocketProxyRestart, ServerStartsAgainTenSecondsAfterItsListeningSocketFailed) {
    platform::testing::DrivenClock clock;
    et::Reset();
    ASSERT_TRUE(VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8));
    // Another listener holds the port, so the first bind fails; the port is the test's own, so that
    // once the listener has gone nobody else takes it before the server does.
    const int iPort = platform::testing::OwnPort();
    // Listening on every address with the same port, so the server's bind, on the loopback
    // address, fails.
    const int iBlocker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(iPort));
    ASSERT_EQ(0, bind(iBlocker, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, listen(iBlocker, 1));
    ASSERT_EQ(0, InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, static_cast<unsigned short>(iPort)));
    {
        // The pauses end by the driven clock alone (each also ends after its span of real time, which a
        // slow test must not reach first).
        platform::testing::InStep inStep;
        // The first bind has failed once the counter shows one failure of the listening socket.
        ASSERT_TRUE(platform::testing::WaitUntil([] { return espGetCounters().uiServerFailures == 1; }, platform::testing::kEventWaitMs));
        // The port is freed now, so the next start of the server can take it.
        close(iBlocker);
        // One second of error pause, then ten before the next start, each counted from when the server
        // thread gets to it: the clock moves only once that thread sleeps in it (the only sleeper here).
        ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));
        clock.Advance(1000);
        ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));  // in the ten seconds
        clock.Advance(9999);
        ASSERT_TRUE(clock.WaitForSleepers(1, platform::testing::kEventWaitMs));  // looked and sleeps on
        EXPECT_EQ(0, espServerPort()) << "started again before its ten seconds";
    }
    // Its sleep under way ends by real time again and finds the ten seconds gone.
    clock.Advance(1);
    ASSERT_TRUE(platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs));
    EXPECT_EQ(iPort, espServerPort());
    RawPeer peer(iPort);
    EXPECT_TRUE(peer.Register(MODULE_SC));
    espStopSocketProxy();
    VurShmClose();
}

// The client side: this process as module 49 connecting to a server written with plain sockets.
TEST(SocketProxyClient, RegistersForwardsAndRetriesAfterTheServerLeaves) {
    platform::testing::DrivenClock clock;
    et::Reset();
    // This process is module 49 and knows no other module of its own.
    const int aiModules[] = {MODULE_OPERATOR};
    ASSERT_TRUE(VurShmInit(MODULE_OPERATOR, et::Callback, aiModules, 1));
    const int iListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 again; getsockname then reads back the port the system chose for the plain listener.
    ASSERT_EQ(0, bind(iListen, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t iLen = sizeof a;
    getsockname(iListen, reinterpret_cast<sockaddr*>(&a), &iLen);
    ASSERT_EQ(0, listen(iListen, 5));
    // Own id differs from the other's, so this starts a client that connects to the plain
    // listener.
    ASSERT_EQ(0, InitSocketProxy(MODULE_OPERATOR, MODULE_CORE, "127.0.0.1", ntohs(a.sin_port)));

    // Waits for the client, driving the clock through its 5 s retry pause: a step only while the threads
    // on the clock are at rest and one of them sleeps, so the pause counts from when the client got to it.
    auto acceptOne = [&]() -> int {
        const auto pending = [&] {
            pollfd p{iListen, POLLIN, 0};
            return poll(&p, 1, 0) > 0;
        };
        // Steps the clock 100 ms at a time until a connection is pending, for up to 60 s of driven
        // time; -1 if none came.
        if (!clock.AdvanceUntil(pending, 100, 60000)) return -1;
        return accept(iListen, nullptr, nullptr);
    };
    // Round 2 shows the client connects again after the server side closed in round 1.
    for (int iRound = 1; iRound <= 2; ++iRound) {
        SCOPED_TRACE(iRound);
        const int fd = acceptOne();
        ASSERT_GE(fd, 0);
        unsigned char buf[100];
        size_t iGot = 0;
        // Exactly 100 bytes: the length field and a 96-byte header with no payload.
        while (iGot < sizeof buf) {
            ssize_t r = recv(fd, buf + iGot, sizeof buf - iGot, 0);
            ASSERT_GT(r, 0);
            iGot += static_cast<size_t>(r);
        }
        Bytes reg(buf, buf + 100);
        EXPECT_EQ(96, GetLe32(reg, 0));
        EXPECT_EQ(MODULE_OPERATOR, GetLe32(reg, 4));
        EXPECT_EQ(MODULE_CORE, GetLe32(reg, 8));
        // Byte 24 is the need-ack byte, offset 20 of the header.
        EXPECT_EQ(1, reg[24]) << "the client asks for an answer";
        EXPECT_EQ(0x21003, GetLe32(reg, 64));
        Hdr ans;
        ans.iAppId = MODULE_CORE;
        ans.iDestAppId = MODULE_OPERATOR;
        ans.iNetFlag = 1;
        ans.iCmd = 0x21003;
        Bytes out = MakeFrame(ans);
        Hdr req;
        req.iAppId = MODULE_CORE;
        req.iDestAppId = MODULE_OPERATOR;
        req.iCmd = MSG_OPER_RUN_BEGIN;
        req.aiParam[0] = iRound;
        // The registration answer and a request go out in one send, so the client must separate
        // two frames that arrive in one read.
        const Bytes more = MakeFrame(req);
        out.insert(out.end(), more.begin(), more.end());
        ASSERT_EQ(static_cast<ssize_t>(out.size()), send(fd, out.data(), out.size(), MSG_NOSIGNAL));
        // Counts grow by one each round, so round 2 waits for new messages, not those of round 1.
        ASSERT_TRUE(et::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_CORE, static_cast<size_t>(iRound)));
        ASSERT_TRUE(et::WaitSeen(MSG_OPER_RUN_BEGIN, MODULE_CORE, static_cast<size_t>(iRound)));
        EXPECT_EQ(iRound, et::Seen().back().aiParam[0]);
        close(fd);
        // Closing the server side ends the client's connection, which posts request 33 and starts
        // its 5 s retry pause.
        ASSERT_TRUE(et::WaitSeen(ESP_CMD_PEER_DISCONNECTED, MODULE_CORE, static_cast<size_t>(iRound)));
    }
    espStopSocketProxy();
    close(iListen);
    VurShmClose();
    // Round 2's connection came after the first attempt, so at least one reconnect is counted.
    EXPECT_GE(espGetCounters().uiReconnects, 1u);
}

// A process that leaves with exit() while the exchange runs (its reader thread, the server thread and
// a registered peer's connection thread) ends with its exit code: nothing is left running or
// joinable when the process's objects go.
TEST(ExchangeExitTest, ExitWhileTheExchangeServesAPeerEndsWithTheExitCode) {
    // The threadsafe style re-runs the test binary for the death test, so the child starts from a
    // fresh process without the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The numbers 1 to 4 tell which setup step failed; _exit skips exit handlers, so only
    // exit(255) runs the stop registered at start, which must join every thread.
    EXPECT_EXIT(
        {
            et::Reset();
            if (!VurShmInit(MODULE_CORE, et::Callback, g_arrSleModuleId, 8)) _exit(1);
            if (InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0) != 0) _exit(2);
            if (!platform::testing::WaitUntil([] { return espServerPort() != 0; }, platform::testing::kEventWaitMs)) _exit(3);
            RawPeer peer(espServerPort());
            if (!peer.Register(MODULE_OPERATOR) || !et::WaitSeen(ESP_CMD_PEER_CONNECTED, MODULE_OPERATOR)) _exit(4);
            exit(255);
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
