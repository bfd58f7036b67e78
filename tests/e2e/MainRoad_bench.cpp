// The main road under load, run by hand: the process binary against readerd and doord (the setting of
// MainRoad_e2e_test, MainRoadFixture.h), transactions alternating sides, each followed by its passage.
//
//   build/bench/mainroad_bench                          10,000 transactions
//   MAINROAD_TRANSACTIONS=500 build/bench/mainroad_bench  a shorter run
//
// Latency: from readerd writing a card's answer to doord having read the whole opening frame, both
// stamped on the monotonic clock (readerd --stamps, doord --stamps); counters p50_us, p99_us, max_us.
// Memory: the gate's VmRSS at transaction 1,000 (or a tenth of a shorter run) and at the end;
// rss_growth_kib is the difference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MainRoadFixture.h"

namespace {

// Reads the lines a simulator appends to its stamp file, from where the last call stopped.
class CStampTail {
  public:
    explicit CStampTail(std::string path) : m_path(std::move(path)) {}
    // New whole lines "<ns> <what>" whose text begins with the prefix: their stamps, appended.
    void Read(const std::string& prefix, std::vector<uint64_t>* out) {
        Read([&](uint64_t ns, const std::string& what) {
            if (what.compare(0, prefix.size(), prefix) == 0) out->push_back(ns);
        });
    }
    template <typename Fn>
    void Read(Fn fn) {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        for (size_t nl = chunk.find('\n'); nl != std::string::npos; nl = chunk.find('\n', start)) {
            const std::string line = chunk.substr(start, nl - start);
            const size_t sp = line.find(' ');
            if (sp != std::string::npos) fn(strtoull(line.c_str(), nullptr, 10), line.substr(sp + 1));
            start = nl + 1;
        }
        m_offset += start;
    }

  private:
    std::string m_path;
    size_t m_offset = 0;
};

long VmRssKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return -1;
}

struct BenchRoad : MainRoadFixture {
    void TestBody() override {}
};

void BM_MainRoad(benchmark::State& state) {
    const char* env = getenv("MAINROAD_TRANSACTIONS");
    const int iTotal = env != nullptr && atoi(env) > 0 ? atoi(env) : 10000;
    const int iRssMark = std::min(1000, std::max(1, iTotal / 10));
    const std::string kEntryOpening = "frame " + MainRoadFixture::OpeningHex(MainRoadFixture::kEntry);
    const std::string kExitOpening = "frame " + MainRoadFixture::OpeningHex(MainRoadFixture::kExit);
    for (auto _ : state) {
        BenchRoad road;
        road.SetUp();
        road.StartGate();
        if (!road.WaitBothSidesPoll()) {
            state.SkipWithError("the gate's readers never polled");
            return;
        }
        CStampTail cardTail(road.ReaderStampFile()), doorTail(road.DoorStampFile());
        std::vector<uint64_t> entryOpen, exitOpen;
        std::vector<double> us;  // latency of each transaction, microseconds
        long lRssMark = -1;
        int iFailed = 0;
        for (int i = 0; i < iTotal; ++i) {
            const MainRoadFixture::Side side = i % 2 == 0 ? MainRoadFixture::kEntry : MainRoadFixture::kExit;
            std::vector<uint64_t>& seen = side == MainRoadFixture::kEntry ? entryOpen : exitOpen;
            const size_t before = seen.size();
            const std::vector<uint8_t> rec = MainRoadFixture::CardRecord(side, i);
            road.Reader(std::string("card ") + (side == MainRoadFixture::kEntry ? "entry " : "exit ") +
                        MainRoadFixture::CardCommandHex(rec));
            const bool opened = platform::testing::WaitUntil(
                [&] {
                    doorTail.Read([&](uint64_t ns, const std::string& what) {
                        if (what == kEntryOpening) entryOpen.push_back(ns);
                        if (what == kExitOpening) exitOpen.push_back(ns);
                    });
                    return seen.size() > before;
                },
                10000);
            std::vector<uint64_t> answered;
            platform::testing::WaitUntil(
                [&] {
                    cardTail.Read("card", &answered);
                    return !answered.empty();
                },
                opened ? 1000 : 0);
            if (!opened || answered.empty()) {
                ++iFailed;
                road.Reader("remove");
                continue;
            }
            us.push_back(seen.back() >= answered.back() ? (seen.back() - answered.back()) / 1000.0 : -1.0);
            const MainRoadFixture::Side other =
                side == MainRoadFixture::kEntry ? MainRoadFixture::kExit : MainRoadFixture::kEntry;
            const long lOther = road.Polls(other);
            road.Door(std::string("pass ") + (side == MainRoadFixture::kEntry ? "entry" : "exit") +
                      " dwell=100");
            platform::testing::WaitUntil([&] { return road.Polls(other) > lOther; }, 10000);
            if (i + 1 == iRssMark) lRssMark = VmRssKib(road.pid);
        }
        const long lRssEnd = VmRssKib(road.pid);
        road.TearDown();

        std::sort(us.begin(), us.end());
        auto pct = [&](double p) {
            return us.empty() ? 0.0 : us[std::min(us.size() - 1, static_cast<size_t>(p * us.size()))];
        };
        state.counters["transactions"] = static_cast<double>(us.size());
        state.counters["failed"] = iFailed;
        state.counters["p50_us"] = pct(0.50);
        state.counters["p99_us"] = pct(0.99);
        state.counters["max_us"] = us.empty() ? 0.0 : us.back();
        state.counters["rss_mark_kib"] = static_cast<double>(lRssMark);
        state.counters["rss_end_kib"] = static_cast<double>(lRssEnd);
        state.counters["rss_growth_kib"] = static_cast<double>(lRssEnd - lRssMark);
    }
}
BENCHMARK(BM_MainRoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
