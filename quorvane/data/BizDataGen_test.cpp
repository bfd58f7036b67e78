/*
 * Tests of CBizDataGen and CBizDataGenVev on the scratch database of the DataDbTest fixture.
 * AllKinds builds one table entry per record operation: how to make its record, the exact bytes it
 * must store for a given record number and clock seconds, and checks on the caller's record
 * afterwards. Three tests walk that table: the derived class storing, the base class refusing, and
 * a broken bookkeeping table. The remaining tests cover the commercial type choice, refused
 * counts, long records, the raw head, a quoted operator id, InsertBizData called directly and a
 * child killed mid-store. SetUp sets the AFC sequence to 41, so the first drawn number is 42.
 */
#include "BizDataGen.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BaseRecord.h"
#include "DataTestFixture.h"
#include "LogOper.h"
#include "PlatformTesting.h"
#include "PubSleByteTrans.h"
#include "SpecParamAnalysis.h"
#include "DataProcess.h"  // g_cPubSleDb, the process database


namespace {

// The operations return 0x80000000 as an int, so the expected failure is converted once here and
// compared as that int.
const int kFailed = static_cast<int>(0x80000000u);
using Bytes = std::vector<uint8_t>;
using Op = int (CBizDataGen::*)(char*, void*);

// Upper-case digits, two per byte, to compare with SQLite's hex() output; for example {0x03, 0xA0}
// gives "03A0".
std::string Hex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Appends the low width bytes of value, most significant first; for example Be(out, 0x12, 4)
// appends 00 00 00 12.
void Be(Bytes& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// Fills a record's bytes with a pattern (pointers are set afterwards by the caller).
template <typename T>
void Pattern(T* p, uint8_t seed) {
    // Each byte is seed + 7 i, cut to 8 bits, so the same seed always gives the same bytes and an
    // expectation can rebuild a record the operation has already changed.
    auto* b = reinterpret_cast<uint8_t*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = uint8_t(seed + i * 7);
}

// A list of n patterned elements, with element i seeded seed + i so neighbours differ; calloc, so
// the codec's release or free can take it back.
template <typename T>
T* PatternList(uint32_t n, uint8_t seed) {
    // At least one element is allocated, so even a count of 0 gets a non-null pointer.
    auto* p = static_cast<T*>(calloc(n == 0 ? 1 : n, sizeof(T)));
    for (uint32_t i = 0; i < n; ++i) Pattern(&p[i], uint8_t(seed + i));
    return p;
}

// The encoding of a request by its codec alone.
template <typename T>
Bytes Encode(int (*codec)(ADP*, T*), T* p) {
    // The buffer is sized by the codec, as the generator does, and the codec must report 1; the
    // result is the reference the stored blob is compared with.
    Bytes out(adp_sizeof(codec, p));
    ADP adp;
    EXPECT_EQ(codec(adpmem_create(&adp, out.data(), uint32_t(out.size()), ADP_ENCODE), p), 1);
    return out;
}

// A record of one kind, the same every time it is made; lists from the heap.
template <typename T>
std::shared_ptr<void> Own(T* p, int (*codec)(ADP*, T*)) {
    // The deleter releases the lists through the request's codec before deleting the request, so a
    // record made by make() owns everything it points to.
    return std::shared_ptr<void>(p, [codec](void* v) {
        adp_free(codec, static_cast<T*>(v));
        delete static_cast<T*>(v);
    });
}

// The device code set in SetUp, as the four bytes an encoded parameter request carries in
// DeviceID.
const uint8_t kDeviceIdMsbFirst[4] = {0x03, 0x01, 0xA0, 0x01};  // device code "0301A001"

// One operation of the generator and what it must store.
struct Kind {
    // Shown by SCOPED_TRACE, so a failure names its kind.
    const char* name;
    Op op;
    // The expected BUSI_TYPE and BUSI_TYPE_CN of both stored rows.
    BUSINESS_TYPE type;
    const char* cn;
    std::function<std::shared_ptr<void>()> make;
    // The stored content for a record from make(), under record number sn at clock seconds t.
    std::function<Bytes(uint32_t sn, uint32_t t)> expect;
    // Checks on the caller's record after a stored call.
    std::function<void(void* rec, uint32_t sn)> after;
};

// The raw head for device "0301A001", station "0301", operator "00000012".
Bytes Head(uint32_t sn, uint32_t t) {
    // Device code 0301A001 (4 bytes), station 0301 (2 bytes) and operator "00000012" read as
    // hexadecimal, 0x12 (4 bytes); OccurTime and BusiUDSN follow, giving the 18-byte head.
    Bytes out = {0x03, 0x01, 0xA0, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x12};
    Be(out, t, 4);
    Be(out, sn, 4);
    return out;
}

Vev6011Req_t* GateAudit() {
    auto* p = new Vev6011Req_t();
    memcpy(p->AuditTime, "20240131120000", 14);
    p->DevNum = 0x01020304;
    p->CurrentDevDealNum = 5;
    p->EnterNum = 120;
    p->ExitNum = 110;
    p->ExitMoney = -2;
    p->ReturnTickerNum = 3;
    p->InvalidTicketNum = 4;
    return p;
}

// Encoded kinds come first, then the raw ones; the first test gives the kinds consecutive record
// numbers in this order.
std::vector<Kind> AllKinds() {
    std::vector<Kind> kinds;
    // ---- encoded kinds ----
    auto param = [](Op op, BUSINESS_TYPE type, const char* cn, const char* name) {
        // The parameter requests share one maker: DeviceID is filled with 0xFF so that the stored
        // bytes and the caller's record show the generator writing the device code over it.
        auto make = [] {
            auto* p = new Vev2030Req_t();
            Pattern(p, 1);
            memset(p->DeviceID, 0xFF, 4);  // whatever the caller put
            return Own(p, adp_Vev2030Req_t);
        };
        return Kind{name,
                    op,
                    type,
                    cn,
                    make,
                    [make](uint32_t, uint32_t) {
                        // The expected content is the same record with DeviceID replaced by the
                        // device code, encoded by the codec alone.
                        auto rec = make();
                        auto* p = static_cast<Vev2030Req_t*>(rec.get());
                        memcpy(p->DeviceID, kDeviceIdMsbFirst, 4);
                        return Encode(adp_Vev2030Req_t, p);
                    },
                    [](void* r, uint32_t) {
                        // The operation writes the device code into the caller's request, not only
                        // into the stored copy.
                        EXPECT_EQ(Hex(Bytes(static_cast<Vev2030Req_t*>(r)->DeviceID,
                                            static_cast<Vev2030Req_t*>(r)->DeviceID + 4)),
                                  "0301A001");
                    }};
    };
    kinds.push_back(
        param(&CBizDataGen::SaveBizDataParamDownload, BUSI_TYPE_PARAM_DOWNLOAD, "参数下载", "download"));
    kinds.push_back(
        param(&CBizDataGen::SaveBizDataParamSwitch, BUSI_TYPE_PARAM_SWITCH, "参数切换", "switch"));

    // A request whose operation sets nothing (or one sequence field to the record number).
    auto plain = [](const char* name, Op op, BUSINESS_TYPE type, const char* cn,
                    std::function<std::shared_ptr<void>()> make, std::function<Bytes(void*)> encode,
                    std::function<uint32_t*(void*)> seq, std::function<void(void*, uint32_t)> after) {
        return Kind{name,
                    op,
                    type,
                    cn,
                    make,
                    [make, encode, seq](uint32_t sn, uint32_t) {
                        auto rec = make();
                        // The number is put in before encoding because the operation sets the
                        // field after the draw, so the stored bytes must carry it.
                        if (seq) *seq(rec.get()) = sn;
                        return encode(rec.get());
                    },
                    [seq, after](void* r, uint32_t sn) {
                        if (seq) {
                            EXPECT_EQ(*seq(r), sn);
                        }
                        if (after) after(r, sn);
                    }};
    };
#define QV_ENCODE(T) [](void* r) { return Encode(adp_##T, static_cast<T*>(r)); }
#define QV_FIELD(T, f) [](void* r) { return &static_cast<T*>(r)->f; }

    kinds.push_back(plain(
        "ticket box", &CBizDataGen::SaveBizDataTicketBoxChange, BUSI_TYPE_TICKETBOX_CHANGE, "票箱更换",
        [] {
            auto* p = new Vev5011Req_t();
            Pattern(p, 3);
            // ChangeSeq is not a field the operation sets: the caller's 777 must reach the
            // caller's record unchanged.
            p->ChangeSeq = 777;
            return Own(p, adp_Vev5011Req_t);
        },
        QV_ENCODE(Vev5011Req_t), nullptr,
        [](void* r, uint32_t) { EXPECT_EQ(static_cast<Vev5011Req_t*>(r)->ChangeSeq, 777u); }));
    kinds.push_back(plain(
        "cash box", &CBizDataGen::SaveBizDataCashBoxChange, BUSI_TYPE_CASHBOX_CHANGE, "钱箱更换",
        [] {
            auto* p = new Vev5010Req_t();
            Pattern(p, 4);
            p->ChangeSeq = 778;
            // A request with a list: after a stored call the list has been released and its
            // pointer set to null.
            p->CurrencyInfo_len = 3;
            p->CurrencyInfo_val = PatternList<VevCurrencyInfo_t>(3, 40);
            return Own(p, adp_Vev5010Req_t);
        },
        QV_ENCODE(Vev5010Req_t), nullptr,
        [](void* r, uint32_t) {
            EXPECT_EQ(static_cast<Vev5010Req_t*>(r)->ChangeSeq, 778u);
            EXPECT_EQ(static_cast<Vev5010Req_t*>(r)->CurrencyInfo_val, nullptr);
        }));
    kinds.push_back(plain(
        "TVM settlement", &CBizDataGen::SaveBizDataTvmSettlement, BUSI_TYPE_TVM_SETTLEMENT, "TVM结算",
        [] {
            auto* p = new Vev6100Req_t();
            Pattern(p, 5);
            // SettleSN is likewise not set by the operation and keeps the caller's 779.
            p->SettleSN = 779;
            return Own(p, adp_Vev6100Req_t);
        },
        QV_ENCODE(Vev6100Req_t), nullptr,
        [](void* r, uint32_t) { EXPECT_EQ(static_cast<Vev6100Req_t*>(r)->SettleSN, 779u); }));
    kinds.push_back(plain(
        "BOM settlement", &CBizDataGen::SaveBizDataBomSettlement, BUSI_TYPE_BOM_SETTLEMENT, "BOM结算",
        [] {
            auto* p = new Vev6101Req_t();
            Pattern(p, 6);
            // Two lists in one request; both must be released and nulled.
            p->TickSortInfo_len = 2;
            p->TickSortInfo_val = PatternList<VevTickSortInfo_t>(2, 60);
            p->SettleData_len = 3;
            p->SettleData_val = PatternList<VevSettleData_t>(3, 61);
            return Own(p, adp_Vev6101Req_t);
        },
        QV_ENCODE(Vev6101Req_t), QV_FIELD(Vev6101Req_t, SettleSeq),
        [](void* r, uint32_t) {
            EXPECT_EQ(static_cast<Vev6101Req_t*>(r)->TickSortInfo_val, nullptr);
            EXPECT_EQ(static_cast<Vev6101Req_t*>(r)->SettleData_val, nullptr);
        }));
    kinds.push_back(plain(
        "TVM fault refund", &CBizDataGen::SaveBizDataTvmFaultRefund, BUSI_TYPE_TVM_FAULT_REFUND,
        "TVM故障退款",
        [] {
            auto* p = new Vev5013Req_t();
            Pattern(p, 7);
            return Own(p, adp_Vev5013Req_t);
        },
        QV_ENCODE(Vev5013Req_t), QV_FIELD(Vev5013Req_t, Seq), nullptr));
    kinds.push_back(plain(
        "commercial income", &CBizDataGen::SaveBizDataCommercial, BUSI_TYPE_NONBUSINESSINCOMING,
        "非营业型收入",
        [] {
            auto* p = new VevA021Req_t();
            Pattern(p, 8);
            // IncomeType 0 makes the stored type the income one; the other values are tried in
            // their own test.
            p->IncomeType = 0;
            return Own(p, adp_VevA021Req_t);
        },
        QV_ENCODE(VevA021Req_t), QV_FIELD(VevA021Req_t, BusiSeq), nullptr));
    kinds.push_back(plain(
        "TVM fault", &CBizDataGen::SaveBizDataTvmFault, BUSI_TYPE_TVM_FAULT, "TVM故障交易",
        [] {
            auto* p = new Vev5012Req_t();
            Pattern(p, 9);
            return Own(p, adp_Vev5012Req_t);
        },
        QV_ENCODE(Vev5012Req_t), QV_FIELD(Vev5012Req_t, Seq), nullptr));
    kinds.push_back(plain(
        "TVM audit", &CBizDataGen::SaveBizDataTvmAuditRegData, BUSI_TYPE_DEVICE_AUDIT_TVM, "TVM设备审计数据",
        [] {
            auto* p = new Vev6013Req_t();
            Pattern(p, 10);
            return Own(p, adp_Vev6013Req_t);
        },
        QV_ENCODE(Vev6013Req_t), nullptr, nullptr));
    kinds.push_back(plain(
        "BOM audit", &CBizDataGen::SaveBizDataBomAuditRegData, BUSI_TYPE_DEVICE_AUDIT_BOM, "BoM设备审计数据",
        [] {
            auto* p = new Vev6012Req_t();
            Pattern(p, 11);
            return Own(p, adp_Vev6012Req_t);
        },
        QV_ENCODE(Vev6012Req_t), nullptr, nullptr));
    // The gate audit against bytes written by hand.
    kinds.push_back(Kind{"gate audit", &CBizDataGen::SaveBizDataAgmAuditRegData, BUSI_TYPE_DEVICE_AUDIT_AGM,
                         "AGM设备审计数据", [] { return Own(GateAudit(), adp_Vev6011Req_t); },
                         [](uint32_t, uint32_t) {
                             // The 14 digits of AuditTime packed two per byte into 7 bytes, then
                             // seven 4-byte big-endian values: DevNum, 5, 120 (0x78), 110 (0x6E),
                             // -2 (FFFFFFFE), 3 and 4, making 35 bytes.
                             return Bytes{0x20, 0x24, 0x01, 0x31, 0x12, 0x00, 0x00, 0x01, 0x02,
                                          0x03, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                                          0x78, 0x00, 0x00, 0x00, 0x6E, 0xFF, 0xFF, 0xFF, 0xFE,
                                          0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04};
                         },
                         nullptr});
    kinds.push_back(plain(
        "PSAM notice", &CBizDataGen::SaveBizDataPsamChangeNotify, BUSI_TYPE_PSAM_CHANGE_NOTIFY,
        "PSAM更换通知",
        [] {
            auto* p = new Vev2032Req_t();
            Pattern(p, 12);
            p->PSAMCard_len = 2;
            p->PSAMCard_val = PatternList<VevPSAMCard_t>(2, 120);
            return Own(p, adp_Vev2032Req_t);
        },
        QV_ENCODE(Vev2032Req_t), nullptr,
        [](void* r, uint32_t) { EXPECT_EQ(static_cast<Vev2032Req_t*>(r)->PSAMCard_val, nullptr); }));
#undef QV_ENCODE
#undef QV_FIELD

    // ---- raw kinds ----
    kinds.push_back(
        Kind{"operation log", &CBizDataGen::SaveBizDataOperateLog, BUSI_TYPE_OPERATE_LOG, "操作日志",
             [] {
                 auto* p = new Vur6105File_t();
                 p->BusiCode = 0x0102;
                 p->StatusID = 0x0304;
                 // "AB" and its terminator fill 3 of the 4 bytes; the value-initialised record
                 // already holds zero in the last.
                 memcpy(p->KeyFld1, "AB", 3);
                 memcpy(p->KeyFld2, "WXYZ", 4);  // a full field needs no terminator
                 memcpy(p->Remark, "r", 2);
                 return std::shared_ptr<void>(p, [](void* v) { delete static_cast<Vur6105File_t*>(v); });
             },
             [](uint32_t sn, uint32_t t) {
                 Bytes out = Head(sn, t);
                 // BusiCode and StatusID big-endian, then the three 4-byte texts padded with zeros
                 // after the terminator, and KeyFld2 as its four letters: 18 + 16 = 34 bytes.
                 Bytes part = {0x01, 0x02, 0x03, 0x04, 'A', 'B', 0, 0, 'W', 'X', 'Y', 'Z', 'r', 0, 0, 0};
                 out.insert(out.end(), part.begin(), part.end());
                 return out;
             },
             nullptr});
    kinds.push_back(Kind{
        "fault data", &CBizDataGen::SaveBizDataFaultData, BUSI_TYPE_GEN_AFC_FAULT_DATA, "生成AFC故障数据",
        [] {
            // Raw records have no codec, so the faults come from calloc and the deleter frees them
            // with free.
            auto* p = new Vur6106File_t();
            p->FaultData_len = 3;
            p->FaultData_val = PatternList<VurFaultData_t>(3, 30);
            return std::shared_ptr<void>(p, [](void* v) {
                free(static_cast<Vur6106File_t*>(v)->FaultData_val);
                delete static_cast<Vur6106File_t*>(v);
            });
        },
        [](uint32_t sn, uint32_t t) {
            Bytes out = Head(sn, t);
            // The fault count as a u32, then each fault's 36 bytes as filled: 18 + 4 + 3 x 36 =
            // 130 bytes.
            Be(out, 3, 4);
            VurFaultData_t* faults = PatternList<VurFaultData_t>(3, 30);
            auto* b = reinterpret_cast<uint8_t*>(faults);
            out.insert(out.end(), b, b + 3 * 36);
            free(faults);
            return out;
        },
        [](void* r, uint32_t) {
            // Unlike an encoded kind, a raw kind leaves the caller's list in place.
            EXPECT_NE(static_cast<Vur6106File_t*>(r)->FaultData_val, nullptr);  // the caller's
        }});
    kinds.push_back(Kind{"package audit", &CBizDataGen::SaveBizDataPackageTransAudit,
                         BUSI_TYPE_PACKAGE_TRANS_AUDIT, "包传输审计",
                         [] {
                             auto* p = new Vur6107File_t();
                             p->PackageType = 7;
                             p->AuditSeq = 0x11223344;
                             p->AuditBeginTime = 0x55667788;
                             p->AuditEndTime = 0x99AABBCC;
                             p->PackageInfo_len = 2;
                             p->PackageInfo_val = PatternList<VurPackageInfo_t>(2, 70);
                             return std::shared_ptr<void>(p, [](void* v) {
                                 free(static_cast<Vur6107File_t*>(v)->PackageInfo_val);
                                 delete static_cast<Vur6107File_t*>(v);
                             });
                         },
                         [](uint32_t sn, uint32_t t) {
                             Bytes out = Head(sn, t);
                             // PackageType as one byte, then AuditSeq, AuditBeginTime,
                             // AuditEndTime and the count 2 as u32: 17 bytes, then 2 x 16 package
                             // bytes.
                             Bytes part = {0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                           0x99, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x00, 0x02};
                             out.insert(out.end(), part.begin(), part.end());
                             VurPackageInfo_t* packages = PatternList<VurPackageInfo_t>(2, 70);
                             auto* b = reinterpret_cast<uint8_t*>(packages);
                             out.insert(out.end(), b, b + 2 * 16);
                             free(packages);
                             return out;
                         },
                         nullptr});
    kinds.push_back(Kind{"usage-data audit", &CBizDataGen::SaveBizDataUDTransAudit, BUSI_TYPE_UD_TRANS_AUDIT,
                         "交易数据传输审计",
                         [] {
                             auto* p = new Vur6108File_t();
                             p->PackageType = 9;
                             p->AuditSeq = 1;
                             p->AuditBeginTime = 2;
                             p->AuditEndTime = 3;
                             p->TotalUDNum = 4;
                             p->BeginUDSN = 5;
                             p->EndUDSN = 0xA0B0C0D0;
                             return std::shared_ptr<void>(
                                 p, [](void* v) { delete static_cast<Vur6108File_t*>(v); });
                         },
                         [](uint32_t sn, uint32_t t) {
                             Bytes out = Head(sn, t);
                             // PackageType 9 is widened to a u32 here, unlike the package audit,
                             // so the record is 18 + 28 = 46 bytes.
                             for (uint32_t v : {9u, 1u, 2u, 3u, 4u, 5u, 0xA0B0C0D0u}) Be(out, v, 4);
                             return out;
                         },
                         nullptr});
    return kinds;
}

class BizDataGenTest : public DataDbTest {
  protected:
    // The log goes to a file so the tests can search it for the generator's messages.
    void SetUp() override {
        DataDbTest::SetUp();
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "bizdatagen_test",
                                           m_root.Afc("Log/bizdatagen_test.log").c_str(), 1 << 24, 1,
                                           "DEBUG"));
        m_spec.SetSpecParamValue(DEVICE_CODE, "0301A001");
        m_spec.SetSpecParamValue(STATION_CODE, "0301");
        CBaseRecord().Init();
        // The next draw gives 42; tests compare AfcSeq with 41 to show no number was taken.
        Exec("update DeviceSeq set SeqValue = 41 where SeqType = 3;");
    }

    std::string LogText() { return platform::testing::ReadWholeFile(m_root.Afc("Log/bizdatagen_test.log")); }
    std::string AfcSeq() { return Scalar("select SeqValue from DeviceSeq where SeqType = 3;"); }
    std::string Count(const char* table) {
        return Scalar(std::string("select count(*) from ") + table + ";");
    }
    void ClearRecords() { Exec("delete from DATA_BIZ_INFO; delete from DATA_BIZ_DEAL_INFO;"); }
    // Assumes at most one row in DATA_BIZ_INFO; callers clear the records first.
    std::string StoredHex() { return Scalar("select hex(DATA_CONTENT) from DATA_BIZ_INFO;"); }

    CLogOper m_log;
    cSpecParamAnalysis m_spec;
    char m_szOperator[16] = "00000012";
};

}  // namespace

// Every kind is stored by one generator in table order, kind i under 42 + i; both rows are
// compared column by column and the caller's record is checked afterwards.
TEST_F(BizDataGenTest, EveryOperationStoresItsRecordAndItsBookkeepingUnderTheDrawnNumber) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    uint32_t sn = 41;
    for (const Kind& kind : AllKinds()) {
        SCOPED_TRACE(kind.name);
        ClearRecords();
        // Moving the clock between kinds makes each record's date, time and OccurTime differ from
        // the previous one; the expectations are taken before the call and rely on the fixture's
        // clock not moving by itself.
        m_clock.Advance(61000);  // the date and time are the clock's at storing
        const uint32_t t = uint32_t(platform::WallSeconds());
        char szDate[9], szTime[7];
        GetLocalTime(szDate, szTime);
        ++sn;
        const Bytes expected = kind.expect(sn, t);
        auto rec = kind.make();

        ASSERT_EQ((gen.*kind.op)(m_szOperator, rec.get()), 0);
        // The sequence row holds the number just used, so each store drew exactly one number.
        EXPECT_EQ(AfcSeq(), std::to_string(sn));
        EXPECT_EQ(
            Rows("select RECORD_SN, BUSI_TYPE, BUSI_TYPE_CN, BUSI_DATE, BUSI_TIME, OPERATOR_ID, DATA_LENGTH, "
                 "hex(DATA_CONTENT), BUSI_PUB_SN, TEST_FLAG, typeof(DATA_CONTENT) from DATA_BIZ_INFO;"),
            (std::vector<std::vector<std::string>>{
                {std::to_string(sn), std::to_string(kind.type), kind.cn, szDate, szTime, "00000012",
                 std::to_string(expected.size()), Hex(expected), "0", "0", "blob"}}));
        // A fresh bookkeeping row: packing, upload and audit flags -1, their dates and times zero
        // digits, counts and error code 0.
        EXPECT_EQ(
            Rows("select RECORD_SN, BUILD_FLAG, BUILD_DATE, BUILD_TIME, FILE_SN, BUSI_TYPE, BUSI_TYPE_CN, "
                 "BUSI_DATE, BUSI_TIME, UP_FLAG, UP_DATE, UP_TIME, UP_NUM, ERROR_CODE, AUDIT_FLAG, "
                 "AUDIT_DATE, "
                 "AUDIT_TIME, AUDIT_DATA_SN from DATA_BIZ_DEAL_INFO;"),
            (std::vector<std::vector<std::string>>{
                {std::to_string(sn), "-1", "00000000", "000000", "0", std::to_string(kind.type), kind.cn,
                 szDate, szTime, "-1", "00000000", "000000", "0", "0", "-1", "00000000", "000000", "0"}}));
        if (kind.after) kind.after(rec.get(), sn);
    }
    // The encoded record is dumped to the log, and the head's codes are logged when a raw head is
    // built.
    EXPECT_NE(LogText().find("CBizDataGenVev.SaveBizDataAgmAuditRegData()-["), std::string::npos);
    EXPECT_NE(LogText().find("[Data content]: "), std::string::npos);
    EXPECT_NE(LogText().find("[插入bizud]从参数中获取DeviceCode= 0301A001"), std::string::npos);
    EXPECT_NE(LogText().find("[插入bizud]从参数中获取StationCode= 0301"), std::string::npos);
}

// The base class refuses every kind without drawing a number or writing a row, and logs its
// warning.
TEST_F(BizDataGenTest, TheBaseClassAnswersEveryOperationWithItsWarningAndStoresNothing) {
    CBizDataGen base(&m_log, &g_cPubSleDb, &m_spec);
    for (const Kind& kind : AllKinds()) {
        SCOPED_TRACE(kind.name);
        auto rec = kind.make();
        EXPECT_EQ((base.*kind.op)(m_szOperator, rec.get()), kFailed);
    }
    EXPECT_EQ(Count("DATA_BIZ_INFO"), "0");
    EXPECT_EQ(Count("DATA_BIZ_DEAL_INFO"), "0");
    EXPECT_EQ(AfcSeq(), "41");
    const std::string log = LogText();
    EXPECT_NE(log.find("CBizDataGen.SaveBizDataPsamChangeNotify()-["), std::string::npos);
    EXPECT_NE(log.find("][（基类，空函数，正常流程中不会调用到此函数）]"), std::string::npos);

    // A base-class request keeps its list: the caller still owns it.
    Vev2032Req_t stPsam = {};
    stPsam.PSAMCard_len = 1;
    stPsam.PSAMCard_val = PatternList<VevPSAMCard_t>(1, 1);
    EXPECT_EQ(base.SaveBizDataPsamChangeNotify(m_szOperator, &stPsam), kFailed);
    EXPECT_NE(stPsam.PSAMCard_val, nullptr);
    adp_free(adp_Vev2032Req_t, &stPsam);
}

TEST_F(BizDataGenTest, TheFactoryCreatesBothClassesAndTheNoteIdIsTheDeviceCodeLeastSignificantFirst) {
    // Exposes protected state. The note id is the device code least significant byte first:
    // 0301A001 gives 01 A0 01 03.
    struct Probe : CBizDataGenVev {
        using CBizDataGenVev::CBizDataGenVev;
        Bytes NoteId() const { return Bytes(m_szNoteId, m_szNoteId + 4); }
        // The sum of the two unread fields, expected to be 0 after construction.
        int DataType() const { return m_iDataType + m_iSessionId; }
    };
    Probe probe(&m_log, &g_cPubSleDb, &m_spec);
    EXPECT_EQ(probe.NoteId(), (Bytes{0x01, 0xA0, 0x01, 0x03}));
    EXPECT_EQ(probe.DataType(), 0);
    EXPECT_NE(LogText().find("[CBizDataGen][CBizDataGen]()-["), std::string::npos);
    EXPECT_NE(LogText().find("szTempId = 0301A001 "), std::string::npos);

    // The factory builds by class name; dynamic_cast then tells the derived object from the base
    // one.
    std::unique_ptr<CBizDataGen> vev(
        CBizDataGenFactory::Instance().CreateObject(&m_log, "CBizDataGenVev", &m_log, &g_cPubSleDb, &m_spec));
    std::unique_ptr<CBizDataGen> base(
        CBizDataGenFactory::Instance().CreateObject(&m_log, "CBizDataGen", &m_log, &g_cPubSleDb, &m_spec));
    ASSERT_NE(vev, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_NE(dynamic_cast<CBizDataGenVev*>(vev.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CBizDataGenVev*>(base.get()), nullptr);

    std::unique_ptr<Vev6011Req_t> audit(GateAudit());
    // Only the derived object stores, so exactly one row results.
    EXPECT_EQ(vev->SaveBizDataAgmAuditRegData(m_szOperator, audit.get()), 0);
    EXPECT_EQ(base->SaveBizDataAgmAuditRegData(m_szOperator, audit.get()), kFailed);
    EXPECT_EQ(Count("DATA_BIZ_INFO"), "1");
}

TEST_F(BizDataGenTest, CommercialRecordsAreIncomeOrExpenditureAndAnUnknownTypeStoresNothing) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    struct Case {
        uint8_t type;
        const char* stored;  // "<none>" when nothing is stored
        const char* cn;
    } cases[] = {{0, "36", "非营业型收入"}, {1, "37", "非营业型支出"}, {2, "<none>", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        ClearRecords();
        VevA021Req_t req = {};
        req.IncomeType = c.type;
        req.Total = 500;
        EXPECT_EQ(gen.SaveBizDataCommercial(m_szOperator, &req), 0);
        EXPECT_EQ(Scalar("select BUSI_TYPE from DATA_BIZ_INFO;"), c.stored);
        if (c.cn[0]) {
            EXPECT_EQ(Scalar("select BUSI_TYPE_CN from DATA_BIZ_INFO;"), c.cn);
            EXPECT_EQ(Scalar("select BUSI_TYPE || BUSI_TYPE_CN from DATA_BIZ_DEAL_INFO;"),
                      std::string(c.stored) + c.cn);
        } else {
            EXPECT_EQ(Count("DATA_BIZ_DEAL_INFO"), "0");
        }
    }
    EXPECT_NE(LogText().find("未知非营业型收支，收支类型为： pstA021Msg_t->IncomeType = [2]"),
              std::string::npos);
    // Types 0 and 1 drew 42 and 43; the refused type 2 left the sequence as it was.
    EXPECT_EQ(AfcSeq(), "43");  // the unknown type took no number
}

// Each refused request returns kFailed, writes no row and leaves the sequence at 41.
TEST_F(BizDataGenTest, ACountWithoutItsListIsRefusedAndListsAreReleasedAfterEveryReturn) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    Vev2032Req_t psam = {};
    psam.PSAMCard_len = 2;
    EXPECT_EQ(gen.SaveBizDataPsamChangeNotify(m_szOperator, &psam), kFailed);
    Vev5010Req_t cash = {};
    cash.CurrencyInfo_len = 1;
    EXPECT_EQ(gen.SaveBizDataCashBoxChange(m_szOperator, &cash), kFailed);
    // A settlement with its ticket classes but without its settlement lines: the classes are released.
    Vev6101Req_t bom = {};
    bom.TickSortInfo_len = 1;
    bom.TickSortInfo_val = PatternList<VevTickSortInfo_t>(1, 1);
    bom.SettleData_len = 4;
    EXPECT_EQ(gen.SaveBizDataBomSettlement(m_szOperator, &bom), kFailed);
    EXPECT_EQ(bom.TickSortInfo_val, nullptr);
    EXPECT_EQ(bom.SettleData_val, nullptr);
    // Raw kinds refuse a count without its faults or packages.
    Vur6106File_t faults = {};
    faults.FaultData_len = 1;
    EXPECT_EQ(gen.SaveBizDataFaultData(m_szOperator, &faults), kFailed);
    Vur6107File_t packages = {};
    packages.PackageInfo_len = 1;
    EXPECT_EQ(gen.SaveBizDataPackageTransAudit(m_szOperator, &packages), kFailed);
    // No record at all.
    EXPECT_EQ(gen.SaveBizDataAgmAuditRegData(m_szOperator, nullptr), kFailed);
    EXPECT_EQ(gen.SaveBizDataOperateLog(m_szOperator, nullptr), kFailed);

    EXPECT_EQ(Count("DATA_BIZ_INFO"), "0");
    EXPECT_EQ(Count("DATA_BIZ_DEAL_INFO"), "0");
    EXPECT_EQ(AfcSeq(), "41");
}

TEST_F(BizDataGenTest, LongRecordsAreStoredWhole) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    // A PSAM notice of 60 cards: 16 + 60 x 18 bytes.
    Vev2032Req_t psam = {};
    psam.PSAMCard_len = 60;
    psam.PSAMCard_val = PatternList<VevPSAMCard_t>(60, 5);
    const Bytes psamBytes = Encode(adp_Vev2032Req_t, &psam);
    ASSERT_EQ(psamBytes.size(), 1096u);
    EXPECT_EQ(gen.SaveBizDataPsamChangeNotify(m_szOperator, &psam), 0);
    EXPECT_EQ(Scalar("select DATA_LENGTH || ' ' || length(DATA_CONTENT) from DATA_BIZ_INFO;"), "1096 1096");
    EXPECT_EQ(StoredHex(), Hex(psamBytes));

    // A BOM settlement of 372 settlement lines: 82 + 372 x 32 bytes, logged in 24 pieces of 512 bytes.
    ClearRecords();
    Vev6101Req_t bom = {};
    bom.SettleData_len = 372;
    bom.SettleData_val = PatternList<VevSettleData_t>(372, 9);
    bom.SettleSeq = 43;  // the number it will be given
    const Bytes bomBytes = Encode(adp_Vev6101Req_t, &bom);
    // 82 + 372 x 32 = 11986 bytes; logged 512 bytes at a time, that is 23 full pieces and one of
    // 210, 24 in all.
    ASSERT_EQ(bomBytes.size(), 11986u);
    const std::string before = LogText();
    EXPECT_EQ(gen.SaveBizDataBomSettlement(m_szOperator, &bom), 0);
    EXPECT_EQ(
        Scalar("select RECORD_SN || ' ' || DATA_LENGTH || ' ' || length(DATA_CONTENT) from DATA_BIZ_INFO;"),
        "43 11986 11986");
    EXPECT_EQ(StoredHex(), Hex(bomBytes));
    const std::string added = LogText().substr(before.size());
    size_t pieces = 0;
    // A piece is an occurrence of the function's log prefix whose next ']' is followed directly by
    // the content marker.
    for (size_t at = added.find("SaveBizDataBomSettlement()-"); at != std::string::npos;
         at = added.find("SaveBizDataBomSettlement()-", at + 1))
        if (added.compare(added.find(']', at) + 1, 16, "[Data content]: ") == 0) ++pieces;
    EXPECT_EQ(pieces, 24u);

    // Raw records past an 8192-byte buffer: 227 faults and 510 packages.
    ClearRecords();
    Vur6106File_t faults = {};
    faults.FaultData_len = 227;
    faults.FaultData_val = PatternList<VurFaultData_t>(227, 3);
    EXPECT_EQ(gen.SaveBizDataFaultData(m_szOperator, &faults), 0);
    // 22 + 227 x 36 = 8194 bytes; substr is 1-based, so the last fault starts at 8194 - 36 + 1 =
    // 8159.
    EXPECT_EQ(Scalar("select DATA_LENGTH || ' ' || length(DATA_CONTENT) from DATA_BIZ_INFO;"), "8194 8194");
    EXPECT_EQ(Scalar("select hex(substr(DATA_CONTENT, 8195 - 36)) from DATA_BIZ_INFO;"),
              Hex(Bytes(faults.FaultData_val[226].Data, faults.FaultData_val[226].Data + 36)));
    // Raw kinds leave the lists with the caller, who frees them here.
    free(faults.FaultData_val);

    ClearRecords();
    Vur6107File_t packages = {};
    packages.PackageInfo_len = 510;
    packages.PackageInfo_val = PatternList<VurPackageInfo_t>(510, 4);
    EXPECT_EQ(gen.SaveBizDataPackageTransAudit(m_szOperator, &packages), 0);
    // 35 + 510 x 16 = 8195 bytes; the last package starts at 8195 - 16 + 1 = 8180.
    EXPECT_EQ(Scalar("select DATA_LENGTH || ' ' || length(DATA_CONTENT) from DATA_BIZ_INFO;"), "8195 8195");
    EXPECT_EQ(Scalar("select hex(substr(DATA_CONTENT, 8196 - 16)) from DATA_BIZ_INFO;"),
              Hex(Bytes(packages.PackageInfo_val[509].Data, packages.PackageInfo_val[509].Data + 16)));
    free(packages.PackageInfo_val);
}

TEST_F(BizDataGenTest, RawRecordsWithoutFaultsOrPackagesAndTheHeadAlone) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    Vur6106File_t faults = {};
    // With no faults or packages a raw record is its fixed part: 22 bytes under 42 and 35 under
    // 43.
    EXPECT_EQ(gen.SaveBizDataFaultData(m_szOperator, &faults), 0);
    Vur6107File_t packages = {};
    EXPECT_EQ(gen.SaveBizDataPackageTransAudit(m_szOperator, &packages), 0);
    EXPECT_EQ(Rows("select RECORD_SN, DATA_LENGTH from DATA_BIZ_INFO order by RECORD_SN;"),
              (std::vector<std::vector<std::string>>{{"42", "22"}, {"43", "35"}}));

    // The head: the codes and the operator read as hexadecimal, the clock, the next AFC number.
    Vur6100Msg_t msg;
    // The head is filled with 0xAB so every field the call sets shows, and the body is zeroed so
    // the call can be seen leaving it alone.
    memset(&msg, 0xAB, sizeof(msg));
    memset(&msg.Vur6100Busi, 0, sizeof(msg.Vur6100Busi));
    EXPECT_EQ(gen.CreateVevBizHead(m_szOperator, &msg), 0);
    EXPECT_EQ(msg.BusiComm.DeviceID, 0x0301A001u);
    EXPECT_EQ(msg.BusiComm.StationID, 0x0301u);
    EXPECT_EQ(msg.BusiComm.OperatorID, 0x12u);
    EXPECT_EQ(msg.BusiComm.OccurTime, uint32_t(kNow));
    // The next draw after 43.
    EXPECT_EQ(msg.BusiComm.BusiUDSN, 44u);
    EXPECT_EQ(msg.Vur6100Busi.MessageType, 0u);

    // Codes longer than their fields are used to 8 and 4 characters; a missing code gives 0.
    m_spec.SetSpecParamValue(DEVICE_CODE, "0301A001FFFF");
    m_spec.SetSpecParamValue(STATION_CODE, "030177");
    EXPECT_EQ(gen.CreateVevBizHead(m_szOperator, &msg), 0);
    EXPECT_EQ(msg.BusiComm.DeviceID, 0x0301A001u);
    EXPECT_EQ(msg.BusiComm.StationID, 0x0301u);
    // With no codes set and an empty operator id, all three head values come out 0.
    m_spec.Clear();
    char szNoOperator[] = "";
    EXPECT_EQ(gen.CreateVevBizHead(szNoOperator, &msg), 0);
    EXPECT_EQ(msg.BusiComm.DeviceID, 0u);
    EXPECT_EQ(msg.BusiComm.StationID, 0u);
    EXPECT_EQ(msg.BusiComm.OperatorID, 0u);
}

TEST_F(BizDataGenTest, AnOperatorIdWithAQuoteIsStoredAsGiven) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    // The text is stored exactly as given, and both tables still answer afterwards.
    char szOperator[] = "0000'); drop table DATA_BIZ_INFO; --";
    std::unique_ptr<Vev6011Req_t> audit(GateAudit());
    EXPECT_EQ(gen.SaveBizDataAgmAuditRegData(szOperator, audit.get()), 0);
    EXPECT_EQ(Scalar("select OPERATOR_ID from DATA_BIZ_INFO;"), szOperator);
    EXPECT_EQ(Count("DATA_BIZ_DEAL_INFO"), "1");
}

TEST_F(BizDataGenTest, AFailedBookkeepingInsertStoresNothingFromAnyKind) {
    CBizDataGenVev gen(&m_log, &g_cPubSleDb, &m_spec);
    // With the bookkeeping table renamed, the second insert of each record fails.
    Exec("alter table DATA_BIZ_DEAL_INFO rename to DATA_BIZ_DEAL_INFO_AWAY;");
    for (const Kind& kind : AllKinds()) {
        SCOPED_TRACE(kind.name);
        auto rec = kind.make();
        EXPECT_EQ((gen.*kind.op)(m_szOperator, rec.get()), kFailed);
        // The first row was rolled back with the failed second one.
        EXPECT_EQ(Count("DATA_BIZ_INFO"), "0");
        // The record number drawn for each attempt was rolled back as well.
        EXPECT_EQ(AfcSeq(), "41");  // the draw went with the rest
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("CBizDataGen.StoreRecord()-["), std::string::npos);
    EXPECT_NE(log.find("] DATA_BIZ_DEAL_INFO Failed"), std::string::npos);
    EXPECT_NE(log.find("CBizDataGenVev.SaveBizDataAgmAuditRegData()-["), std::string::npos);
    EXPECT_NE(log.find("]:InsertBizData Error"), std::string::npos);

    // Without its record table nothing is stored either, and without the sequence row no number is drawn.
    Exec("alter table DATA_BIZ_DEAL_INFO_AWAY rename to DATA_BIZ_DEAL_INFO;");
    // This time the first insert fails, and the bookkeeping row is never written.
    Exec("alter table DATA_BIZ_INFO rename to DATA_BIZ_INFO_AWAY;");
    Vev6012Req_t bomAudit = {};
    EXPECT_EQ(gen.SaveBizDataBomAuditRegData(m_szOperator, &bomAudit), kFailed);
    EXPECT_EQ(Count("DATA_BIZ_DEAL_INFO"), "0");
    Exec("alter table DATA_BIZ_INFO_AWAY rename to DATA_BIZ_INFO;");
    // Without the sequence table no number can be drawn, so nothing is stored and the draw's
    // failure is logged.
    Exec("drop table DeviceSeq;");
    std::unique_ptr<Vev6011Req_t> audit(GateAudit());
    EXPECT_EQ(gen.SaveBizDataAgmAuditRegData(m_szOperator, audit.get()), kFailed);
    EXPECT_EQ(Count("DATA_BIZ_INFO"), "0");
    EXPECT_NE(LogText().find("GetDeviceSeq(3) Failed"), std::string::npos);
}

TEST_F(BizDataGenTest, InsertBizDataStoresBothRowsUnderTheCurrentNumber) {
    struct Probe : CBizDataGenVev {
        using CBizDataGenVev::CBizDataGenVev;
        // InsertBizData uses whatever number is current; it draws nothing itself.
        void SetSn(uint32_t sn) { m_ulAfcSn = sn; }
    };
    Probe gen(&m_log, &g_cPubSleDb, &m_spec);
    gen.SetSn(900);
    char content[] = {1, 2, 3};
    // Both rows carry 900; BUSI_TYPE_LOGIN is stored as 224.
    EXPECT_EQ(gen.InsertBizData(BUSI_TYPE_LOGIN, "登录", m_szOperator, 3, content), 0);
    EXPECT_EQ(
        Rows("select i.RECORD_SN, i.BUSI_TYPE, hex(i.DATA_CONTENT), d.BUSI_TYPE_CN from DATA_BIZ_INFO i join "
             "DATA_BIZ_DEAL_INFO d using (RECORD_SN);"),
        (std::vector<std::vector<std::string>>{{"900", "224", "010203", "登录"}}));
    // A negative length or a null content is refused and adds no row.
    EXPECT_EQ(gen.InsertBizData(BUSI_TYPE_LOGIN, "登录", m_szOperator, -1, content), kFailed);
    EXPECT_EQ(gen.InsertBizData(BUSI_TYPE_LOGIN, "登录", m_szOperator, 3, nullptr), kFailed);
    EXPECT_EQ(Count("DATA_BIZ_INFO"), "1");
}

// A child process stores numbered gate audits on its own connection and reports each stored one on a
// pipe; it is killed at random moments. Whatever it reported is there whole, and nothing is half there.
TEST_F(BizDataGenTest, KilledWhileStoringLeavesOnlyWholeRecords) {
    const std::string path = m_strPath;
    g_cPubSleDb.CloseDb();  // the child must not inherit a connection in use
    const std::set<uint32_t> reported =
        StoreUntilKilled(path, 40, 4, 5000, [this](PubSleDb& db, CLogOper& quiet) -> StoreRecordFn {
            // Each child builds its own generator on the child's own connection and quiet log.
            auto gen = std::make_shared<CBizDataGenVev>(&quiet, &db, &m_spec);
            return [this, gen](uint32_t n) {
                std::unique_ptr<Vev6011Req_t> audit(GateAudit());
                audit->DevNum = n;
                return gen->SaveBizDataAgmAuditRegData(m_szOperator, audit.get()) == 0;
            };
        });
    ASSERT_FALSE(HasFailure());

    // Reopened in the parent after the children have gone, to inspect what they left.
    ASSERT_EQ(g_cPubSleDb.InitDb(path.c_str(), true, false), 0);
    EXPECT_EQ(Scalar("pragma integrity_check;"), "ok");
    // DevNum travels in bytes 8 to 11 of a gate audit.
    std::map<uint32_t, int> stored;
    std::set<std::string> numbers;
    for (const auto& row : Rows("select RECORD_SN, hex(substr(DATA_CONTENT, 8, 4)) from DATA_BIZ_INFO;")) {
        ASSERT_EQ(row.size(), 2u);
        EXPECT_TRUE(numbers.insert(row[0]).second) << "RECORD_SN " << row[0] << " repeats";
        // DevNum was set to the record's own counter, so the hexadecimal bytes give back that
        // counter.
        ++stored[uint32_t(std::stoul(row[1], nullptr, 16))];
    }
    // Every reported record must be stored exactly once.
    for (uint32_t n : reported) EXPECT_EQ(stored[n], 1) << "record " << n;
    // A record can be stored but not reported when the kill comes between commit and report; even
    // such a record must appear only once.
    for (const auto& s : stored) EXPECT_EQ(s.second, 1) << "record " << s.first;
    // Together with the two joins below: every record row has its bookkeeping row and the reverse,
    // so no record is half stored.
    EXPECT_EQ(Count("DATA_BIZ_INFO"), Count("DATA_BIZ_DEAL_INFO"));
    EXPECT_EQ(
        Scalar("select count(*) from DATA_BIZ_INFO i left join DATA_BIZ_DEAL_INFO d using (RECORD_SN) where "
               "d.RECORD_SN is null;"),
        "0");
    EXPECT_EQ(
        Scalar("select count(*) from DATA_BIZ_DEAL_INFO d left join DATA_BIZ_INFO i using (RECORD_SN) where "
               "i.RECORD_SN is null;"),
        "0");
    EXPECT_EQ(Scalar("select count(*) - count(distinct RECORD_SN) from DATA_BIZ_DEAL_INFO;"), "0");
    // At least one store must have been reported, or the checks above prove nothing.
    EXPECT_GT(reported.size(), 0u);
}
