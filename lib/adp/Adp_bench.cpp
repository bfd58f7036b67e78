// Throughput of the record codecs, batch by batch, beside memcpy of the same bytes.
//
//   build/bench/adp_bench --benchmark_counters_tabular=true
//
// A batch is a list of encoded records laid back to back, decoded one after the other with a
// context each (each file holds one record). For each batch:
// - DecodeMemory/<batch>, DecodeFile/<batch>: decode from a memory buffer and from one open file
//   (a stdio stream), every record into a cleared record that is released after it (the release is
//   timed too). vs_memcpy: the decode's time over the time of one memcpy of the batch's bytes into
//   a buffer allocated before timing, measured in the same run (no goal, reported).
//   DecodeMemory also counts allocs (calls to malloc, calloc and realloc per record decode) and
//   owned (texts and non-empty lists the decoded record holds, what the record contract allows:
//   one allocation each).
// - Encode/<batch>: encode the decoded records into a buffer allocated before timing (vs_memcpy as
//   above).
// - SizeEncode/<batch>, for batches of requests: each record sized (adp_sizeof), then encoded into a
//   buffer of that size, one by one as the business-record generator stores its requests.
// - Memcpy/<batch>: memcpy of the batch's bytes, the baseline.
// - LoadFile/<batch>: the loader's whole path for the batch's first record as a file: open,
//   decode, close, release.
// bytes_per_second is the figure to read (MB/s). A codec issue adds its batch to Batches().
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AdpRecords.h"

// ---- allocation counter ------------------------------------------------------------------------
// The C library's allocator, counted: the benchmark replaces malloc, calloc, realloc and free with
// wrappers of the same allocator.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADP_BENCH_SANITIZED 1
#endif
#endif
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(ADP_BENCH_SANITIZED)
namespace {
uint64_t g_allocs = 0;
}
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* malloc(size_t size) {
    ++g_allocs;
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    ++g_allocs;
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    ++g_allocs;
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#define ADP_BENCH_COUNTS_ALLOCS 1
#else
namespace {
uint64_t g_allocs = 0;
}
#define ADP_BENCH_COUNTS_ALLOCS 0
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct CBatch {
    std::vector<const AdpType*> types;  // of each record
    std::vector<uint32_t> offsets;      // of each record in bytes
    Bytes bytes;                        // the records back to back

    void Add(const AdpType* type, const Bytes& record) {
        types.push_back(type);
        offsets.push_back(uint32_t(bytes.size()));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    uint32_t Size(size_t i) const {
        return (i + 1 < offsets.size() ? offsets[i + 1] : uint32_t(bytes.size())) - offsets[i];
    }
};

// ---- building records --------------------------------------------------------------------------

char* Text(const std::string& s) {
    char* t = static_cast<char*>(calloc(1, s.size() + 1));
    memcpy(t, s.data(), s.size());
    return t;
}

template <typename T>
T* Elements(size_t n) {
    return static_cast<T*>(calloc(n, sizeof(T)));
}

void Version(bcd_t* digits) { memcpy(digits, "20240701000000", 14); }

Bytes Encode(const AdpType* type, void* rec) {
    Bytes out(adp_sizeof(type->codec, rec));
    ADP adp;
    adpmem_create(&adp, out.data(), uint32_t(out.size()), ADP_ENCODE);
    if (out.empty() || !type->codec(&adp, rec)) abort();
    adp_free(type->codec, rec);
    return out;
}

Bytes Packet(uint16_t type, const std::function<void(DLPacketBody_t*)>& fill) {
    DLPacket_t p = {};
    p.PacketHeader.PackageTag = 1;
    p.PacketHeader.MessageType = type;
    memcpy(p.PacketHeader.DateTime, "20240630235958", 14);
    fill(&p.PacketBody);
    return Encode(&kAdpType_DLPacket_t, &p);
}

// Names in GBK, as the files carry them.
const char* const kGbkNames[] = {"\xB1\xB1\xBE\xA9\xD5\xBE", "\xD2\xBB\xBA\xC5\xCF\xDF",
                                 "\xCE\xF7\xD6\xB1\xC3\xC5"};

Bytes Lines(uint16_t n) {
    return Packet(0x0001, [n](DLPacketBody_t* b) {
        F0001_t& f = b->body_u.F0001;
        Version(f.ParaVer);
        f.LineInfo_len = n;
        f.LineInfo_val = Elements<LineInfo_t>(n);
        for (uint16_t i = 0; i < n; ++i) {
            LineInfo_t& l = f.LineInfo_val[i];
            l.LineID = uint8_t(i + 1);
            l.LineName = Text(kGbkNames[i % 3]);
            l.LineEnName = Text("Line " + std::to_string(i + 1));
            l.LineShortEnName = Text("L" + std::to_string(i + 1));
            memcpy(l.UpBeginMoment, "053000", 6);
            memcpy(l.UpEndMoment, "230000", 6);
            memcpy(l.DownBeginMoment, "054500", 6);
            memcpy(l.DownEndMoment, "231500", 6);
        }
    });
}

Bytes Stations(uint16_t n) {
    return Packet(0x0002, [n](DLPacketBody_t* b) {
        F0002_t& f = b->body_u.F0002;
        Version(f.ParaVer);
        f.StationInfo_len = n;
        f.StationInfo_val = Elements<StationInfo_t>(n);
        for (uint16_t i = 0; i < n; ++i) {
            StationInfo_t& s = f.StationInfo_val[i];
            s.StationID[0] = uint8_t(i / 30 + 1);
            s.StationID[1] = uint8_t(i % 30 + 1);
            s.StationName = Text(kGbkNames[i % 3]);
            s.StationEnName = Text("Station " + std::to_string(i));
        }
    });
}

// A card black list (4006) of n cards.
Bytes BlackList(uint32_t n) {
    Vev4006File_t f = {};
    Version(f.ParaVer);
    f.YptBlackList_len = n;
    f.YptBlackList_val = Elements<VevYptBlackList_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        VevYptBlackList_t& c = f.YptBlackList_val[i];
        const uint64_t card = 0x3100000000000000ull + uint64_t(i) * 7919u;
        for (int k = 0; k < 8; ++k) c.PhyCard[k] = uint8_t(card >> (56 - 8 * k));
        c.BlackListDeal = uint8_t(i % 3);
    }
    memset(f.Md5, 0xA5, sizeof f.Md5);
    return Encode(&kAdpType_Vev4006File_t, &f);
}

// A card black-list packet (000B) of single cards and card-number ranges.
Bytes CardBlackList(uint16_t cards, uint16_t ranges) {
    return Packet(0x000B, [cards, ranges](DLPacketBody_t* b) {
        F000B_t& f = b->body_u.F000B;
        Version(f.GenDate);
        f.BlackListType = 1;
        f.DetailBlackListInfo_len = cards;
        f.RangeBlackListInfo_len = ranges;
        f.DetailBlackList_val = Elements<DetailBlackList_t>(cards);
        for (uint32_t i = 0; i < cards; ++i) {
            DetailBlackList_t& c = f.DetailBlackList_val[i];
            const uint32_t card = i * 7919u;
            c.BlackListCardNo[0] = 0x31;
            for (int k = 0; k < 4; ++k) c.BlackListCardNo[1 + k] = uint8_t(card >> (24 - 8 * k));
            c.Purpose = uint8_t(i % 4);
            c.Type = 1;
            c.CheckStrategy = uint8_t(i % 3);
        }
        f.RangeBlackList_val = Elements<RangeBlackList_t>(ranges);
        for (uint32_t i = 0; i < ranges; ++i) {
            RangeBlackList_t& r = f.RangeBlackList_val[i];
            r.BeginNO[0] = r.EndNO[0] = 0x32;
            for (int k = 0; k < 3; ++k) r.BeginNO[1 + k] = r.EndNO[1 + k] = uint8_t(i >> (16 - 8 * k));
            r.EndNO[4] = 0xFF;
            r.Purpose = uint8_t(i % 4);
            for (int k = 0; k < 4; ++k) r.CRC[k] = uint8_t(i * 31u + uint32_t(k));
        }
    });
}

// An adjustment file (7001) of n entries.
Bytes Adjustments(uint32_t n) {
    Vev7001File_t f = {};
    f.MessageType = 0x7001;
    f.GenFileTime = 0x65B9E0C0;
    memcpy(f.SettleDate, "20240131", 8);
    f.AdjustInfo_len = n;
    f.AdjustInfo_val = Elements<VevAdjustInfo_t>(n);
    for (uint32_t i = 0; i < n; ++i) {
        VevAdjustInfo_t& a = f.AdjustInfo_val[i];
        for (uint32_t k = 0; k < sizeof a.SynHeader; ++k) a.SynHeader[k] = uint8_t(i + k);
        a.DevID[0] = 0x01;
        a.DevID[1] = 0x23;
        a.DevID[2] = uint8_t(i >> 8);
        a.DevID[3] = uint8_t(i);
        a.TranTime = 0x65B9E0C0 + i;
        a.TranSN = i;
        a.SusReason = uint8_t(i % 5);
        a.Result = uint8_t(i % 2);
    }
    memset(f.Md5, 0x5A, sizeof f.Md5);
    return Encode(&kAdpType_Vev7001File_t, &f);
}

// n gate audit requests (6011), as the business-record generator stores them.
CBatch AuditRequests(uint32_t n) {
    CBatch batch;
    for (uint32_t i = 0; i < n; ++i) {
        Vev6011Req_t r = {};
        memcpy(r.AuditTime, "20240131120000", 14);
        r.DevNum = 0x01230405;
        r.CurrentDevDealNum = i;
        r.EnterNum = 3 * i;
        r.ExitNum = 3 * i - i / 2;
        r.ExitMoney = -int32_t(i % 1000);
        r.ReturnTickerNum = i / 100;
        r.InvalidTicketNum = i / 1000;
        batch.Add(&kAdpType_Vev6011Req_t, Encode(&kAdpType_Vev6011Req_t, &r));
    }
    return batch;
}

Bytes Tickets(uint16_t n, uint16_t steps) {
    return Packet(0x0005, [n, steps](DLPacketBody_t* b) {
        F0005_t& f = b->body_u.F0005;
        Version(f.ParaVer);
        f.TicketInfo_len = n;
        f.TicketInfo_val = Elements<TicketInfo_t>(n);
        for (uint16_t i = 0; i < n; ++i) {
            TicketInfo_t& t = f.TicketInfo_val[i];
            t.TicketType = uint16_t(0x0100 + i);
            t.TicketName = Text(kGbkNames[i % 3]);
            memcpy(t.LegalBeginDate, "20240101", 8);
            memcpy(t.LegalEndDate, "20991231", 8);
            t.TransactionMoney = 200 + i;
            t.AccumulationInfo_len = steps;
            t.AccumulationInfo_val = Elements<AccumulationInfo_t>(steps);
            for (uint16_t k = 0; k < steps; ++k) t.AccumulationInfo_val[k] = {100 * (k + 1), -10 * (k + 1)};
            t.SumMoney = 1000;
        }
    });
}

// Any bytes decode as a fixed-layout record.
CBatch RandomRecords(const AdpType* type, size_t n) {
    CBatch batch;
    std::mt19937 rng(7);
    Bytes record(type->minWireSize);
    for (size_t i = 0; i < n; ++i) {
        for (uint8_t& b : record) b = uint8_t(rng());
        batch.Add(type, record);
    }
    return batch;
}

// A single-ticket transaction packet (1001) of n transactions, 105 bytes each.
Bytes Transactions(uint16_t n) {
    return Packet(0x1001, [n](DLPacketBody_t* b) {
        F1001_t& f = b->body_u.F1001;
        f.SingleTickets_len = n;
        f.SingleTicketsInfo_val = Elements<SingleTicketsInfo_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            SingleTicketsInfo_t& t = f.SingleTicketsInfo_val[i];
            t.LineID = 1;
            t.StationID[1] = uint8_t(i % 30);
            t.TranDevType = 3;
            for (int k = 0; k < 4; ++k) t.TranDevID[k] = uint8_t(i >> (24 - 8 * k));
            memcpy(t.DateTime, "20240701120000", 14);
            memcpy(t.TransactionDateTime, "20240701120000", 14);
            memcpy(t.RelationTranDateTime, "20240701113000", 14);
            t.TicketCardNO[0] = 0x31;
            for (int k = 0; k < 4; ++k) t.TicketCardNO[1 + k] = uint8_t((i * 7919u) >> (24 - 8 * k));
            t.TranType[0] = uint8_t(i % 6);
            t.TranAmount = int32_t(i % 7 == 0 ? -200 : 300 + i % 500);
            t.CardTranSeq = uint16_t(i);
            t.DevTranSeq = i;
            t.SAMCardTranSeq = i * 3u;
        }
    });
}

// A BOM daily settlement packet (5004) of n settlements, each with 2 statistics entries of 4 ticket
// types of 3 settlement lines.
Bytes BomSettlements(uint16_t n) {
    return Packet(0x5004, [n](DLPacketBody_t* b) {
        F5004_t& f = b->body_u.F5004;
        f.BOMDailyData_len = n;
        f.BOMDailyData_val = Elements<BOMDailyData_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            BOMDailyData_t& d = f.BOMDailyData_val[i];
            d.SettlementSeq = i;
            memcpy(d.RunDate, "20240701", 8);
            memcpy(d.SettlementStartTime, "20240701060000", 14);
            memcpy(d.SettlementEndTime, "20240701220000", 14);
            d.BOMStatisticalSettlementInfo_len = 2;
            d.BOMStatisticalSettlementInfo_val = Elements<BOMStatisticalSettlementInfo_t>(2);
            for (uint32_t s = 0; s < 2; ++s) {
                BOMStatisticalSettlementInfo_t& st = d.BOMStatisticalSettlementInfo_val[s];
                st.ActualIncomeTotalAmount = int32_t(i * 100 + s);
                st.TicketClassificationStatisticsInfo_len = 4;
                st.TicketClassificationStatisticsInfo_val = Elements<TicketClassificationStatisticsInfo_t>(4);
                for (uint32_t c = 0; c < 4; ++c) {
                    TicketClassificationStatisticsInfo_t& tc = st.TicketClassificationStatisticsInfo_val[c];
                    tc.TicketType = uint8_t(c);
                    tc.SettlementData_len = 3;
                    tc.SettlementData_val = Elements<SettlementData_t>(3);
                    for (uint32_t l = 0; l < 3; ++l) {
                        SettlementData_t& line = tc.SettlementData_val[l];
                        memcpy(line.SettlementDate, "20240701", 8);
                        line.TransactionNumber = l + 1;
                        line.TransactionAmount = -int32_t(l * 50);
                    }
                }
            }
        }
    });
}

CBatch One(const Bytes& record, const AdpType* type = &kAdpType_DLPacket_t) {
    CBatch batch;
    batch.Add(type, record);
    return batch;
}

struct CNamedBatch {
    std::string name;
    std::function<CBatch()> make;
    bool sizeEach = false;  // also SizeEncode
};

const std::vector<CNamedBatch>& Batches() {
    static const std::vector<CNamedBatch> batches = {
        {"running_params/0303x4096", [] { return RandomRecords(&kAdpType_Vev3103File_t, 4096); }},
        {"running_params/0306x4096", [] { return RandomRecords(&kAdpType_Vev3105File_t, 4096); }},
        {"startup/0001_20_lines", [] { return One(Lines(20)); }},
        {"startup/0002_400_stations", [] { return One(Stations(400)); }},
        {"startup/0005_300_tickets_3_steps", [] { return One(Tickets(300, 3)); }},
        {"black_list/4006_1000000_cards", [] { return One(BlackList(1000000), &kAdpType_Vev4006File_t); }},
        {"settlement/7001_50000_adjustments",
         [] { return One(Adjustments(50000), &kAdpType_Vev7001File_t); }},
        {"requests/6011x10000", [] { return AuditRequests(10000); }, true},
        {"black_list/000B_65535_cards_65535_ranges", [] { return One(CardBlackList(65535, 65535)); }},
        {"transactions/1001_50000_tickets", [] { return One(Transactions(50000)); }},
        {"settlement/5004_200_bom_days", [] { return One(BomSettlements(200)); }},
    };
    return batches;
}

// ---- running a batch ---------------------------------------------------------------------------

bool CanAllocate(const AdpType* type) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        AdpKind k = type->fields[i].kind;
        if (k == ADP_K_STRING || k == ADP_K_LSTRING || k == ADP_K_LIST || k == ADP_K_CHOICE) return true;
        if (k == ADP_K_NESTED && CanAllocate(type->fields[i].type)) return true;
    }
    return false;
}

uint64_t Owned(const AdpType* type, const void* rec) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const AdpField& f = type->fields[i];
        const uint8_t* member = static_cast<const uint8_t*>(rec) + f.offset;
        const void* p = nullptr;
        switch (f.kind) {
            case ADP_K_STRING:
            case ADP_K_LSTRING:
                memcpy(&p, member, sizeof p);
                n += p != nullptr;
                break;
            case ADP_K_LIST: {
                memcpy(&p, member, sizeof p);
                if (p == nullptr) break;
                ++n;
                for (uint32_t k = 0; k < AdpGetCount(rec, f); ++k)
                    n += Owned(f.type, static_cast<const uint8_t*>(p) + size_t(k) * f.type->memSize);
                break;
            }
            case ADP_K_NESTED:
                n += Owned(f.type, member);
                break;
            case ADP_K_CHOICE: {
                uint16_t value;
                memcpy(&value, static_cast<const uint8_t*>(rec) + f.countOffset, sizeof value);
                const AdpBody* row = AdpFindBody(f.type, value);
                if (row != nullptr && row->record != nullptr) n += Owned(row->record, member);
                break;
            }
            default:
                break;
        }
    }
    return n;
}

// One record per type of the batch, zeroed, released at the end.
class CRecords {
  public:
    explicit CRecords(const CBatch& batch) {
        for (const AdpType* t : batch.types) {
            m_recs.push_back(calloc(1, t->memSize));
            m_free.push_back(CanAllocate(t));
        }
    }
    ~CRecords() {
        for (void* r : m_recs) free(r);
    }
    void* At(size_t i) const { return m_recs[i]; }
    bool Releases(size_t i) const { return m_free[i]; }

  private:
    std::vector<void*> m_recs;
    std::vector<bool> m_free;
};

// Seconds for `times` memcpy of the batch's bytes into a buffer allocated before timing.
double MemcpySeconds(const Bytes& bytes, int64_t times) {
    Bytes to(bytes.size());
    auto start = Clock::now();
    for (int64_t i = 0; i < times; ++i) {
        memcpy(to.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, const CBatch& batch, double seconds) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.bytes.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(batch.types.size()));
    if (seconds > 0) state.counters["vs_memcpy"] = seconds / MemcpySeconds(batch.bytes, state.iterations());
}

// A decoded record is released for the next decode, which then allocates as the loader's does.
int DecodeOne(const CBatch& batch, const CRecords& recs, size_t i, ADP* adp) {
    int ok = batch.types[i]->codec(adp, recs.At(i));
    if (recs.Releases(i)) adp_free(batch.types[i]->codec, recs.At(i));
    return ok;
}

void DecodeMemory(benchmark::State& state, const CBatch& batch) {
    CRecords recs(batch);
    Bytes bytes = batch.bytes;
    auto start = Clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < batch.types.size(); ++i) {
            ADP adp;
            adpmem_create(&adp, bytes.data() + batch.offsets[i], batch.Size(i), ADP_DECODE);
            if (!DecodeOne(batch, recs, i, &adp)) state.SkipWithError("decode failed");
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Report(state, batch, seconds);

    // Allocations of one decode of each record, and what the decoded record holds.
    uint64_t allocs = 0, owned = 0;
    for (size_t i = 0; i < batch.types.size(); ++i) {
        ADP adp;
        adpmem_create(&adp, bytes.data() + batch.offsets[i], batch.Size(i), ADP_DECODE);
        uint64_t before = g_allocs;
        batch.types[i]->codec(&adp, recs.At(i));
        allocs += g_allocs - before;
        owned += Owned(batch.types[i], recs.At(i));
        adp_free(batch.types[i]->codec, recs.At(i));
    }
    const double n = double(batch.types.size());
    if (ADP_BENCH_COUNTS_ALLOCS) state.counters["allocs"] = double(allocs) / n;
    state.counters["owned"] = double(owned) / n;
}

// A temporary file holding the bytes, removed at the end of the benchmark.
class CTempFile {
  public:
    explicit CTempFile(const Bytes& bytes) {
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

void DecodeFile(benchmark::State& state, const CBatch& batch) {
    CRecords recs(batch);
    CTempFile file(batch.bytes);
    FILE* f = fopen(file.Path().c_str(), "rb");
    auto start = Clock::now();
    for (auto _ : state) {
        rewind(f);
        for (size_t i = 0; i < batch.types.size(); ++i) {
            ADP adp;
            adpstdio_create(&adp, f, ADP_DECODE);
            if (!DecodeOne(batch, recs, i, &adp)) state.SkipWithError("decode failed");
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fclose(f);
    Report(state, batch, seconds);
}

// Encodes the records of the batch, decoded before timing, into a buffer allocated before timing;
// with sizeEach each record is sized first and encoded into a buffer of that size.
void EncodeRecords(benchmark::State& state, const CBatch& batch, bool sizeEach) {
    CRecords recs(batch);
    Bytes bytes = batch.bytes;
    for (size_t i = 0; i < batch.types.size(); ++i) {
        ADP adp;
        adpmem_create(&adp, bytes.data() + batch.offsets[i], batch.Size(i), ADP_DECODE);
        if (!batch.types[i]->codec(&adp, recs.At(i))) state.SkipWithError("decode failed");
    }
    Bytes out(bytes.size());
    auto start = Clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < batch.types.size(); ++i) {
            const uint32_t n = sizeEach ? adp_sizeof(batch.types[i]->codec, recs.At(i)) : batch.Size(i);
            ADP adp;
            adpmem_create(&adp, out.data() + batch.offsets[i], n, ADP_ENCODE);
            if (n != batch.Size(i) || !batch.types[i]->codec(&adp, recs.At(i)))
                state.SkipWithError("encode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t i = 0; i < batch.types.size(); ++i) adp_free(batch.types[i]->codec, recs.At(i));
    Report(state, batch, seconds);
}

void EncodeBatch(benchmark::State& state, const CBatch& batch) { EncodeRecords(state, batch, false); }

void SizeEncode(benchmark::State& state, const CBatch& batch) { EncodeRecords(state, batch, true); }

void Memcpy(benchmark::State& state, const CBatch& batch) {
    Bytes to(batch.bytes.size());
    for (auto _ : state) {
        memcpy(to.data(), batch.bytes.data(), batch.bytes.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    Report(state, batch, 0);
}

void LoadFile(benchmark::State& state, const CBatch& batch) {
    const AdpType* type = batch.types[0];
    CTempFile file(Bytes(batch.bytes.begin(), batch.bytes.begin() + batch.Size(0)));
    void* rec = calloc(1, type->memSize);
    for (auto _ : state) {
        FILE* f = fopen(file.Path().c_str(), "rb");
        ADP adp;
        adpstdio_create(&adp, f, ADP_DECODE);
        if (!type->codec(&adp, rec)) state.SkipWithError("decode failed");
        fclose(f);
        adp_free(type->codec, rec);
    }
    free(rec);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(batch.Size(0)));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void RegisterAll() {
    const struct {
        const char* name;
        void (*run)(benchmark::State&, const CBatch&);
    } kinds[] = {{"DecodeMemory", DecodeMemory},
                 {"DecodeFile", DecodeFile},
                 {"Encode", EncodeBatch},
                 {"Memcpy", Memcpy},
                 {"LoadFile", LoadFile}};
    for (const CNamedBatch& b : Batches()) {
        // Built once, shared by the batch's benchmarks.
        auto batch = std::make_shared<CBatch>(b.make());
        for (const auto& k : kinds) {
            auto run = k.run;
            benchmark::RegisterBenchmark((std::string(k.name) + "/" + b.name).c_str(),
                                         [batch, run](benchmark::State& state) { run(state, *batch); });
        }
        if (b.sizeEach)
            benchmark::RegisterBenchmark(("SizeEncode/" + b.name).c_str(),
                                         [batch](benchmark::State& state) { SizeEncode(state, *batch); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
