// The fare of a journey with the fare file at its largest: 249,999 zone rows (the most a file may
// hold), 500 fare-table rows of 0402 and 0403, holidays and off-peak windows.
//
//   build/bench/rwparam_bench
//
// - CalcTicketPrice/hit: journeys between stations that have a zone (a different pair each time).
// - CalcTicketPrice/miss: pairs without a zone (33 after the search).
// - LoadFile: reading and sorting the whole file from an open stream.
// items_per_second is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FareParam0400.h"

namespace {

const int kStations = 500;  // 500 x 500 pairs, the last one left out: 249,999 rows

unsigned char Bcd(int v) { return static_cast<unsigned char>((v / 10) << 4 | (v % 10)); }

// Station number n (0..499) as four decimal digits 1000 + n.
std::string StationDigits(int n) { return std::to_string(1000 + n); }

// The fare file, written into an anonymous temporary file.
FILE* WriteLargeFareFile() {
    FILE* fp = tmpfile();
    if (fp == nullptr) return nullptr;
    char line[64];
    // Written from the highest pair down, so loading sorts a reversed section.
    for (int a = kStations - 1; a >= 0; --a)
        for (int b = kStations - 1; b >= 0; --b) {
            if (a == kStations - 1 && b == kStations - 1) continue;
            snprintf(line, sizeof(line), "0401:%s%s%03d%05d%04d\r\n", StationDigits(a).c_str(),
                     StationDigits(b).c_str(), (a + b) % 99 + 1, 120, 300);
            fputs(line, fp);
        }
    for (int i = 0; i < 499; ++i) {
        snprintf(line, sizeof(line), "0402:%02d00%d%03d000999\r\n", i / 4 % 99 + 1, i % 4, i % 5 + 1);
        fputs(line, fp);
    }
    for (int i = 0; i < 499; ++i) {
        snprintf(line, sizeof(line), "0403:%03d%02d%010d\r\n", i / 99 + 1, i % 99 + 1, 100 + i);
        fputs(line, fp);
    }
    for (int i = 0; i < 99; ++i) {
        snprintf(line, sizeof(line), "0404:1%04d0101%04d0103\r\n", 1900 + i, 1900 + i);
        fputs(line, fp);
    }
    for (int i = 0; i < 69; ++i) {
        snprintf(line, sizeof(line), "0405:%d%02d00%02d30\r\n", i % 7, i % 24, i % 24);
        fputs(line, fp);
    }
    fputs("CRC:00000000", fp);
    return fp;
}

std::unique_ptr<CFareParam0400> LoadedFare() {
    auto fare = std::make_unique<CFareParam0400>();
    FILE* fp = WriteLargeFareFile();
    if (fp == nullptr) return nullptr;
    rewind(fp);
    const int iRet = fare->LoadFile(fp);
    fclose(fp);
    if (iRet != RW_EC_OK || fare->m_FareZoneTable0401Count != 249999) return nullptr;
    return fare;
}

void CalcTicketPrice(benchmark::State& state, bool hit) {
    std::unique_ptr<CFareParam0400> fare = LoadedFare();
    if (!fare) {
        state.SkipWithError("the fare file did not load");
        return;
    }
    // Station pairs in random order; a miss uses station numbers no row holds.
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> pairs(4096);
    for (auto& p : pairs)
        p = {static_cast<int>(rng() % kStations), static_cast<int>(rng() % (kStations - 1))};
    const int offset = hit ? 1000 : 2000;
    unsigned char card[2] = {0x01, 0x00};
    unsigned char entryTime[7] = {0x20, 0x18, 0x01, 0x04, 0x12, 0x00, 0x00};  // a Thursday
    unsigned char exitTime[7] = {0x20, 0x18, 0x01, 0x04, 0x12, 0x30, 0x00};
    size_t i = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        const auto& p = pairs[i++ % pairs.size()];
        const int a = offset + p.first, b = offset + p.second;
        unsigned char entry[2] = {Bcd(a / 100), Bcd(a % 100)};
        unsigned char exit[2] = {Bcd(b / 100), Bcd(b % 100)};
        unsigned long dwFare = 0;
        unsigned short wMax = 0, wCharge = 0;
        const int iRet =
            fare->CalcTicketPrice(card, entry, exit, entryTime, exitTime, &dwFare, &wMax, &wCharge, 0);
        failures += iRet != (hit ? RW_EC_OK : RW_EC_INVALID_STATION_CODE);
        benchmark::DoNotOptimize(dwFare);
    }
    if (failures != 0) state.SkipWithError("unexpected results");
    state.SetItemsProcessed(state.iterations());
}

void BM_CalcTicketPriceHit(benchmark::State& state) { CalcTicketPrice(state, true); }
void BM_CalcTicketPriceMiss(benchmark::State& state) { CalcTicketPrice(state, false); }

void BM_LoadFile(benchmark::State& state) {
    FILE* fp = WriteLargeFareFile();
    if (fp == nullptr) {
        state.SkipWithError("no temporary file");
        return;
    }
    auto fare = std::make_unique<CFareParam0400>();
    for (auto _ : state) {
        rewind(fp);
        benchmark::DoNotOptimize(fare->LoadFile(fp));
    }
    fclose(fp);
    state.SetItemsProcessed(state.iterations() * fare->m_FareZoneTable0401Count);
}

}  // namespace

BENCHMARK(BM_CalcTicketPriceHit)->Name("CalcTicketPrice/hit");
BENCHMARK(BM_CalcTicketPriceMiss)->Name("CalcTicketPrice/miss");
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
