// Speed of the exchange on loopback, next to a raw TCP ping-pong of the same frame size measured in the
// same run:
//   BM_RawLoopbackPingPong/N      two plain sockets bouncing N bytes (100 = a frame without payload)
//   BM_ExchangeRoundTrip/P        MsgSendEnq from module 1 to a peer that answers at once (P payload bytes)
//   BM_ExchangeOneWayToPeer/P     MsgSendOnlyEnq from module 1; frames_per_second counts them once the
//                                 peer has read them all
//   BM_ExchangeOneWayFromPeer/P   requests without answer from the peer, counted when module 1's reader
//                                 has taken them
// p50_us and p99_us are latencies of single round trips. The exchange's trace lines on standard output
// are sent to /dev/null while it runs; the report goes to the original standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Exchange.h"
#include "ExchangeFrame.h"
#include "ExchangeRoute.h"
#include "SocketProxy.h"

namespace {

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const unsigned char* p, size_t n) {
    size_t s = 0;
    while (s < n) {
        ssize_t r = send(fd, p + s, n - s, MSG_NOSIGNAL);
        if (r <= 0) return false;
        s += static_cast<size_t>(r);
    }
    return true;
}

bool RecvAll(int fd, unsigned char* p, size_t n) {
    size_t g = 0;
    while (g < n) {
        ssize_t r = recv(fd, p + g, n - g, 0);
        if (r <= 0) return false;
        g += static_cast<size_t>(r);
    }
    return true;
}

int Connect(int iPort) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(iPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void SetPercentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// ---- raw loopback -------------------------------------------------------------------------------------

void BM_RawLoopbackPingPong(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    listen(lfd, 1);
    std::thread echo([lfd, n] {
        int fd = accept(lfd, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<unsigned char> buf(n);
        while (RecvAll(fd, buf.data(), n) && SendAll(fd, buf.data(), n)) {
        }
        close(fd);
    });
    int fd = Connect(ntohs(a.sin_port));
    std::vector<unsigned char> buf(n, 0x5A);
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!SendAll(fd, buf.data(), n) || !RecvAll(fd, buf.data(), n)) {
            state.SkipWithError("loopback failed");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
    echo.join();
    close(lfd);
    state.SetItemsProcessed(state.iterations());
    SetPercentiles(state, us);
}
BENCHMARK(BM_RawLoopbackPingPong)->Arg(100)->Arg(1100)->UseRealTime();

// ---- the exchange ---------------------------------------------------------------------------------------

std::atomic<uint64_t> g_uiTaken{0};
int CountingCallback(VurShmMsgStruct* pMsg) {
    ++g_uiTaken;
    VurShmFree(&pMsg);
    return 1;
}

// A peer written with plain sockets: registers as module 49 and answers every request that asks.
class EchoPeer {
public:
    explicit EchoPeer(int iPort) {
        m_fd = Connect(iPort);
        SendFrame(MakeHeader(1, 0, 0x21003, 0, false), 0);
        unsigned char buf[4 + 4096];
        RecvAll(m_fd, buf, 100);  // the registration answer
        m_thread = std::thread([this] { Loop(); });
    }
    ~EchoPeer() {
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }
    std::atomic<uint64_t> m_uiReceived{0};
    // Sends a request without answer to module 1.
    void SendRequest(int iPayload) { SendFrame(MakeHeader(1, 0, MSG_OPER_SET_LED, 0, false), iPayload); }

private:
    static VurShmMsgStruct MakeHeader(int iDest, int iSeq, int iCmd, int iNet, bool bNeedAck) {
        VurShmMsgStruct h;
        memset(&h, 0, sizeof h);
        h.iAppId = MODULE_OPERATOR;
        h.iDestAppId = iDest;
        h.iSeqId = iSeq;
        h.iNetFlag = iNet;
        h.bNeedAck = bNeedAck;
        h.stProcMsg.iCmd = iCmd;
        return h;
    }
    void SendFrame(VurShmMsgStruct h, int iPayload) {
        static char payload[4000];
        h.stProcMsg.iAppendArgLen = iPayload;
        h.stProcMsg.pszParamData = payload;
        unsigned char buf[4 + 4096];
        const int n = espEncodeFrame(&h, buf, sizeof buf);
        std::lock_guard<std::mutex> lock(m_mutex);
        SendAll(m_fd, buf, static_cast<size_t>(n));
    }
    void Loop() {
        unsigned char buf[4096];
        for (;;) {
            unsigned char len[4];
            if (!RecvAll(m_fd, len, 4)) return;
            const int n = VurGetLe32(len);
            if (n < 96 || n > 4096 || !RecvAll(m_fd, buf, static_cast<size_t>(n))) return;
            VurShmMsgStruct h;
            VurShmDecodeHeader(buf, &h);
            ++m_uiReceived;
            if (h.iNetFlag == 0 && h.bNeedAck) {
                SendFrame(MakeHeader(h.iAppId, h.iSeqId, h.stProcMsg.iCmd, 1, false), n - 96);
            }
        }
    }
    int m_fd = -1;
    std::mutex m_mutex;
    std::thread m_thread;
};

struct ExchangeRun {
    ExchangeRun() {
        VurShmInit(MODULE_CORE, CountingCallback, g_arrSleModuleId, 8);
        InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 0);
        while (espServerPort() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        peer = new EchoPeer(espServerPort());
        // Its route is up once the server registered it (just after answering the registration).
        ST_ESP_EXCHANGE_ROUTE stRoute;
        while (!espGetRoute(MODULE_OPERATOR, &stRoute) || stRoute.iPortId < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ExchangeRun() {
        delete peer;
        espStopSocketProxy();
        VurShmClose();
    }
    EchoPeer* peer = nullptr;
};

void BM_ExchangeRoundTrip(benchmark::State& state) {
    ExchangeRun run;
    const int iPayload = static_cast<int>(state.range(0));
    std::string strPayload(static_cast<size_t>(iPayload), 'p');
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        VurShmMsgStruct* pAck = nullptr;
        if (!MsgSendEnq(MODULE_OPERATOR, MSG_OPER_GET_SYSTEM_STATUS, 1, 0, 0, 0, 0, 0, iPayload, strPayload.data(),
                        &pAck)) {
            state.SkipWithError("no answer");
            break;
        }
        VurShmFree(&pAck);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    SetPercentiles(state, us);
}
BENCHMARK(BM_ExchangeRoundTrip)->Arg(0)->Arg(1000)->UseRealTime()->MinTime(2.0);

void BM_ExchangeOneWayToPeer(benchmark::State& state) {
    ExchangeRun run;
    const int iPayload = static_cast<int>(state.range(0));
    std::string strPayload(static_cast<size_t>(iPayload), 'p');
    uint64_t uiSent = 0;
    const uint64_t uiBase = run.peer->m_uiReceived;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (!MsgSendOnlyEnq(MODULE_OPERATOR, MSG_OPER_SET_LED, 1, 0, 0, 0, 0, 0, iPayload, strPayload.data())) {
            state.SkipWithError("not sent");
            break;
        }
        ++uiSent;
    }
    // Counted when the peer has read them all, not when they sit in the socket buffers.
    while (run.peer->m_uiReceived < uiBase + uiSent) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["frames_per_second"] = dSeconds > 0 ? static_cast<double>(uiSent) / dSeconds : 0;
}
BENCHMARK(BM_ExchangeOneWayToPeer)->Arg(0)->Arg(1000)->UseRealTime();

void BM_ExchangeOneWayFromPeer(benchmark::State& state) {
    ExchangeRun run;
    const int iPayload = static_cast<int>(state.range(0));
    const uint64_t uiBase = g_uiTaken;
    uint64_t uiSent = 0;
    for (auto _ : state) {
        run.peer->SendRequest(iPayload);
        ++uiSent;
        // Wait until module 1's reader has taken it, so the figure is frames through, not frames queued
        // in the socket.
        while (g_uiTaken < uiBase + uiSent) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeOneWayFromPeer)->Arg(0)->Arg(1000)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    // The report on the real standard output; the exchange's traces into /dev/null.
    const int iReport = dup(1);
    const int iNull = open("/dev/null", O_WRONLY);
    fflush(stdout);
    dup2(iNull, 1);
    close(iNull);
    std::ofstream report("/proc/self/fd/" + std::to_string(iReport));
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
