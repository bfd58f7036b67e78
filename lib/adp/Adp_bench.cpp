// Decode throughput of the gate's running-parameter files, from memory and from a file.
//
//   build/bench/adp_bench --benchmark_counters_tabular=true
//
// DecodeMemory and DecodeFile decode 4096 records laid back to back (one context per record, as
// each file holds one record); LoadFile is the loader's whole path for one file: open, decode,
// close. bytes_per_second is the figure to read (MB/s).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "AdpRecords.h"

namespace {

constexpr size_t kRecords = 4096;

// Any bytes decode as these fixed-layout records.
std::vector<uint8_t> Records(size_t size) {
    std::vector<uint8_t> bytes(size * kRecords);
    std::mt19937 rng(7);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    return bytes;
}

// A temporary file holding the bytes, removed at the end of the benchmark.
class CTempFile {
public:
    explicit CTempFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/adp_bench_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) abort();
        m_path = name;
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) abort();
        close(fd);
    }
    ~CTempFile() { unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

template <typename T, int (*Codec)(ADP*, T*)>
void DecodeMemory(benchmark::State& state) {
    T rec = {};
    const size_t size = adp_sizeof(Codec, &rec);
    std::vector<uint8_t> bytes = Records(size);
    for (auto _ : state) {
        for (size_t i = 0; i < kRecords; ++i) {
            ADP adp;
            adpmem_create(&adp, bytes.data() + i * size, uint32_t(size), ADP_DECODE);
            if (!Codec(&adp, &rec)) state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kRecords * size));
}

template <typename T, int (*Codec)(ADP*, T*)>
void DecodeFile(benchmark::State& state) {
    T rec = {};
    const size_t size = adp_sizeof(Codec, &rec);
    CTempFile file(Records(size));
    FILE* f = fopen(file.Path().c_str(), "rb");
    for (auto _ : state) {
        rewind(f);
        for (size_t i = 0; i < kRecords; ++i) {
            ADP adp;
            adpstdio_create(&adp, f, ADP_DECODE);
            if (!Codec(&adp, &rec)) state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(rec);
    }
    fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations() * kRecords * size));
}

template <typename T, int (*Codec)(ADP*, T*)>
void LoadFile(benchmark::State& state) {
    T rec = {};
    const size_t size = adp_sizeof(Codec, &rec);
    std::vector<uint8_t> one = Records(size);
    one.resize(size);
    CTempFile file(one);
    for (auto _ : state) {
        FILE* f = fopen(file.Path().c_str(), "rb");
        ADP adp;
        adpstdio_create(&adp, f, ADP_DECODE);
        if (!Codec(&adp, &rec)) state.SkipWithError("decode failed");
        fclose(f);
        benchmark::DoNotOptimize(rec);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK_TEMPLATE(DecodeMemory, Vev3103File_t, adp_Vev3103File_t);
BENCHMARK_TEMPLATE(DecodeMemory, Vev3105File_t, adp_Vev3105File_t);
BENCHMARK_TEMPLATE(DecodeFile, Vev3103File_t, adp_Vev3103File_t);
BENCHMARK_TEMPLATE(DecodeFile, Vev3105File_t, adp_Vev3105File_t);
BENCHMARK_TEMPLATE(LoadFile, Vev3103File_t, adp_Vev3103File_t);
BENCHMARK_TEMPLATE(LoadFile, Vev3105File_t, adp_Vev3105File_t);

}  // namespace

BENCHMARK_MAIN();
