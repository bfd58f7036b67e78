/*
 * Tests cStatusData against a real sample database, with the gate's own statuses checked through
 * the table's private records. SetUp configures the log, builds and opens the sample database and
 * empties DeviceStatusInfo, so each test starts from no rows and inserts only what it needs
 * through Row. The tests cover the fallback to the built-in table when a load fails, the filters
 * and restore rules a load applies, the change flags, the ids a gate sub-type adds, a report
 * bounded by the caller's room, and readers running during a reload.
 */
#include "StatusData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogOper.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "PubSleDb.h"
#include "SchemaTesting.h"

using platform::testing::DrivenClock;
using platform::testing::TempRoot;

// Reaches the records behind the table (a friend of cStatusData).
class StatusDataTest : public ::testing::Test {
public:
    // Declared first, so it is constructed before and destroyed after the log and database, whose
    // files lie under it.
    TempRoot root;
    // Advanced by hand in the tests; a second SetStValue 61 s later must stamp a different
    // 14-digit time.
    DrivenClock clock;
    CLogOper log;
    PubSleDb db;

    // The order matters: the log must be configured before anything logs, and the sample database
    // must exist before InitDb opens it.
    void SetUp() override {
        ASSERT_TRUE(log.SetConfigureFile(root.Afc("Config/SLELog.ini").c_str(), "statusdata_test",
                                         root.Afc("Log/statusdata.log").c_str(), 10485760, 1, "DEBUG"));
        ASSERT_EQ(db::testing::CreateSampleDb(), 0) << db::testing::LastSchemaError();
        ASSERT_EQ(db.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false), 0);
        // Without this the sample rows would load; SampleRowsMatchTheBuiltInTable shows what they
        // give.
        Exec("delete from DeviceStatusInfo;");
    }
    void TearDown() override { db.CloseDb(); }

    void Exec(const std::string& strSql) {
        char szErr[256] = {0};
        ASSERT_EQ(db.Execute(strSql.c_str(), szErr), 0) << szErr;
    }
    // One DeviceStatusInfo row; LastSetTime "NULL" stores NULL.
    void Row(const char* pszId, const char* pszValue, int bLoad = 0, int iValidTime = 0,
             const std::string& strLastSet = "NULL", int iEffectAG = 1, int bNotifySC = 1) {
        // Only the exact text "NULL" stays unquoted and becomes SQL NULL; "20240101" is written as
        // '20240101'.
        const std::string last = strLastSet == "NULL" ? "NULL" : "'" + strLastSet + "'";
        // The fixed columns give every row error code '0A0B', level 2 and an SPID equal to its id,
        // which RestoredRecordTakesEveryColumnAndAFreshOneOnlyTheFlags reads back as 0x0A0B, 2 and
        // 0x2201.
        Exec(std::string("insert into DeviceStatusInfo values ('") + pszId + "', '" + pszValue + "', '0A0B', 2, '" +
             pszId + "', 0, '0000', 0, " + std::to_string(bLoad) + ", 0, 0, " + std::to_string(bNotifySC) + ", " +
             std::to_string(iValidTime) + ", " + last + ", 0, " + std::to_string(iEffectAG) + ", 0, 0, 0);");
    }
    // The local time minutes ago as "YYYYMMDDhhmmss".
    static std::string MinutesAgo(int iMinutes) {
        // MinutesAgo(20) subtracts 1200 s from the wall clock and formats that moment in local
        // time.
        const time_t t = platform::WallSeconds() - iMinutes * 60;
        struct tm tmLocal {};
        localtime_r(&t, &tmLocal);
        char sz[32];
        strftime(sz, sizeof sz, "%Y%m%d%H%M%S", &tmLocal);
        return sz;
    }
    // Reads the whole log each time, so a find matches any line written so far in the test.
    std::string Log() const { return root.ReadFile("/data/Afc/Log/statusdata.log"); }

    // Returns the live record; tests keep the pointer across SetStValue calls and see the writes
    // through it.
    static const _ST_STATUS_INFO_* Record(cStatusData& st, short iId) { return st.Find(iId); }
    static bool TableChanged(cStatusData& st) { return st.m_bStatusChanged; }
    // GetAllStatus returns how many pairs it wrote into the room given, and the vector shrinks to
    // that count. A call also clears the table's change flag, so it is not a pure read.
    static std::vector<_ST_VUR_STATUS_INFO_> All(cStatusData& st, int iRoom = 256) {
        std::vector<_ST_VUR_STATUS_INFO_> v(static_cast<size_t>(iRoom));
        v.resize(static_cast<size_t>(st.GetAllStatus(v.data(), iRoom)));
        return v;
    }
    static std::vector<int> Ids(const std::vector<_ST_VUR_STATUS_INFO_>& pairs) {
        std::vector<int> ids;
        for (const auto& p : pairs) ids.push_back(p.iVURID);
        return ids;
    }
};

namespace {

// The ids the built-in table reports for AGM_DEVICE with sub-type 3, in ascending order; every
// successful load must keep them.
const std::vector<int> kBuiltIn = {0x0101, 0x0A01, 0x0E01, 0x0F01, 0x1001, 0x1101, 0x1201, 0x1301, 0x1802, 0x2201,
                                   0x2301, 0x2401, 0x2601, 0x2701, 0x2A01, 0x2B01, 0x3701, 0x3C05, 0x4A01, 0x4B01};

}  // namespace

TEST_F(StatusDataTest, BuiltInTableUntilALoadSucceeds) {
    cStatusData st(&log, &db, nullptr, nullptr);
    EXPECT_EQ(Ids(All(st)), kBuiltIn);
    // A known id accepts a write and returns 1. An unknown id returns 0, reads back 0 and logs its
    // decimal form: 0x7E01 is 32257.
    EXPECT_EQ(st.SetStValue(GATE_STATE, GATE_STATE_FAULT), 1);
    EXPECT_EQ(st.GetStValue(GATE_STATE), GATE_STATE_FAULT);
    EXPECT_EQ(st.SetStValue(0x7E01, 1), 0);
    EXPECT_EQ(st.GetStValue(0x7E01), 0);
    EXPECT_NE(Log().find("GetStValue Error 状态id = [32257] "), std::string::npos);

    // A load fails on a single row and returns 0, and the values set earlier survive it.
    Row("2201", "0");  // one row: the load fails and the built-in table stays, values included
    EXPECT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 0);
    EXPECT_NE(Log().find("从DeviceStatusInfo获取的数据[1]条"), std::string::npos);
    EXPECT_NE(Log().find("从库中加载状态表失败，使用系统默认状态表"), std::string::npos);
    EXPECT_EQ(st.GetStValue(GATE_STATE), GATE_STATE_FAULT);
    EXPECT_EQ(st.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY), 1);

    // An empty table logs a count of 0 but no GetTable failure; the failure line appears only once
    // the table is dropped.
    Exec("delete from DeviceStatusInfo;");  // no row at all: the count line, not the query's failure
    EXPECT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 0);
    EXPECT_NE(Log().find("从DeviceStatusInfo获取的数据[0]条"), std::string::npos);
    EXPECT_EQ(Log().find("执行GetTable["), std::string::npos);

    Exec("drop table DeviceStatusInfo;");  // a failing query: the same
    EXPECT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 0);
    EXPECT_NE(Log().find("执行GetTable["), std::string::npos);
    // The value set after the first failed load still stands after both later failures.
    EXPECT_EQ(st.GetStValue(MAINTENANCE_MODE), MAINTENANCE_MODE_ENTRY);
}

// The sixth argument is EffectAG 0, which marks a row as not for the gate. The load then succeeds
// while taking none of these rows.
TEST_F(StatusDataTest, LoadWithoutRowsForTheGateKeepsTheGatesOwnStatuses) {
    // Rows for ticket vending machines only: the load succeeds and takes none of them.
    Row("0101", "2", 1, 0, "NULL", 0);
    Row("2201", "1", 1, 0, "NULL", 0);
    Row("9901", "1", 1, 0, "NULL", 0);
    cStatusData st(&log, &db, nullptr, nullptr);
    EXPECT_EQ(st.SetStValue(GATE_STATE, GATE_STATE_FAULT), 1);
    ASSERT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
    EXPECT_EQ(Ids(All(st)), kBuiltIn);
    EXPECT_EQ(st.GetStValue(GATE_STATE), GATE_STATE_FAULT) << "kept as it stood";
    // Maintenance, door faults and the calculation's service state are written and read back.
    EXPECT_EQ(st.SetStValue(MAINTENANCE_MODE, MAINTENANCE_MODE_ENTRY), 1);
    EXPECT_EQ(st.GetStValue(MAINTENANCE_MODE), MAINTENANCE_MODE_ENTRY);
    EXPECT_EQ(st.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_HALT), 1);
    EXPECT_EQ(st.GetStValue(SERVICE_STATE), SERVICE_STATE_DEVICE_HALT);
    // 0x9901 was filtered out and is not built in, so it accepts no write.
    EXPECT_EQ(st.SetStValue(0x9901, 1), 0) << "another device's id stays out";

    // A loaded row of the gate wins over the kept one; the others stay.
    Row("2201", "3", 1);
    ASSERT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
    EXPECT_EQ(st.GetStValue(GATE_STATE), 3);
    EXPECT_EQ(st.GetStValue(MAINTENANCE_MODE), MAINTENANCE_MODE_ENTRY);
    EXPECT_EQ(Ids(All(st)), kBuiltIn);
}

TEST_F(StatusDataTest, LoadAsTable) {
    struct Case {
        const char* pszName;
        std::function<void(StatusDataTest&)> fnRows;
        std::vector<int> ids;  // loaded besides the gate's own, in order
        int iGateValue;        // GATE_STATE (0x2201) after the load
    };
    // Expected ids are the union of kBuiltIn and a case's ids, compared as a sorted set. "zz"
    // reads as id 0x0000, and 65541 = 65536 + 5 keeps 5.
    const Case kCases[] = {
        {"two rows, one for gates: the count is taken before the filter",
         [](StatusDataTest& t) { t.Row("2201", "3", 1), t.Row("2401", "1", 1, 0, "NULL", 0); }, {0x2201}, 3},
        {"restored with ValidTime 0", [](StatusDataTest& t) { t.Row("2201", "5", 1), t.Row("0101", "2"); },
         {0x0101, 0x2201}, 5},
        {"not restored without bLoad", [](StatusDataTest& t) { t.Row("2201", "5", 0), t.Row("0101", "2"); },
         {0x0101, 0x2201}, 0},
        {"expired 20 minutes after the setting with ValidTime 10",
         [](StatusDataTest& t) { t.Row("2201", "5", 1, 10, MinutesAgo(20)), t.Row("0101", "2"); }, {0x0101, 0x2201},
         0},
        {"still valid 5 minutes after", [](StatusDataTest& t) { t.Row("2201", "5", 1, 10, MinutesAgo(5)), t.Row("0101", "2"); },
         {0x0101, 0x2201}, 5},
        {"no last-set time counts as expired", [](StatusDataTest& t) { t.Row("2201", "5", 1, 10), t.Row("0101", "0"); },
         {0x0101, 0x2201}, 0},
        {"a last-set time of 8 digits counts as expired",
         [](StatusDataTest& t) { t.Row("2201", "5", 1, 10, "20240101"), t.Row("0101", "0"); }, {0x0101, 0x2201}, 0},
        {"the first of two rows of one id wins",
         [](StatusDataTest& t) { t.Row("2201", "4", 1), t.Row("2201", "6", 1), t.Row("0101", "0"); },
         {0x0101, 0x2201}, 4},
        {"junk reads as 0", [](StatusDataTest& t) { t.Row("2201", "abc", 1), t.Row("zz", "1", 1); }, {0x0000, 0x2201},
         0},
        {"a value is cut to 16 bits", [](StatusDataTest& t) { t.Row("2201", "65541", 1), t.Row("0101", "0"); },
         {0x0101, 0x2201}, 5},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Each case empties the table and builds a fresh object, so no case sees another's values.
        Exec("delete from DeviceStatusInfo;");
        c.fnRows(*this);
        cStatusData st(&log, &db, nullptr, nullptr);
        // Every case here has at least two rows or one gate row, so the load is expected to
        // succeed.
        ASSERT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
        // The gate's own statuses stay whether loaded or not.
        std::set<int> expected(kBuiltIn.begin(), kBuiltIn.end());
        expected.insert(c.ids.begin(), c.ids.end());
        EXPECT_EQ(Ids(All(st)), std::vector<int>(expected.begin(), expected.end()));
        EXPECT_EQ(st.GetStValue(GATE_STATE), c.iGateValue);
        // Proves the load adds no catch-all entry: an id outside both sets still refuses writes.
        EXPECT_EQ(st.SetStValue(0x7E01, 1), 0);  // neither loaded nor the gate's own: writes refused
    }
}

// The gate row has bLoad 1 and was last set 1 minute ago, within its ValidTime of 10 minutes, so
// it is restored with every column. SERVICE_STATE is not restored and gets only the error code and
// notify flag, with valid time 0, an empty time and EffectAG 0.
TEST_F(StatusDataTest, RestoredRecordTakesEveryColumnAndAFreshOneOnlyTheFlags) {
    const std::string last = MinutesAgo(1);
    Row("2201", "5", 1, 10, last);
    Row("0101", "2");
    cStatusData st(&log, &db, nullptr, nullptr);
    ASSERT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
    const _ST_STATUS_INFO_* p = Record(st, GATE_STATE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->iVURErrorCode, 0x0A0B);
    EXPECT_EQ(p->iVurErrorLevel, 2);
    EXPECT_EQ(p->iSPID, 0x2201);
    EXPECT_EQ(p->iValidTime, 10);
    EXPECT_EQ(std::string(p->szLastSetTime), last);
    EXPECT_EQ(p->EffectAG, 1);
    const _ST_STATUS_INFO_* q = Record(st, SERVICE_STATE);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->iVURErrorCode, 0x0A0B);
    EXPECT_TRUE(q->bNotifySC);
    EXPECT_EQ(q->iValidTime, 0);
    EXPECT_EQ(std::string(q->szLastSetTime), "");
    EXPECT_EQ(q->EffectAG, 0);
}

// Writing the value a status already holds only restamps its last-set time and raises no flag. A
// different value sets both the record's and the table's flag.
TEST_F(StatusDataTest, SettingTheSameValueOnlyStampsTheTime) {
    cStatusData st(&log, &db, nullptr, nullptr);
    const _ST_STATUS_INFO_* p = Record(st, SERVICE_STATE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(st.SetStValue(SERVICE_STATE, 0), 1);
    EXPECT_FALSE(p->bChange);
    EXPECT_FALSE(TableChanged(st));
    const std::string first = p->szLastSetTime;
    EXPECT_EQ(first.size(), 14u);
    // The 61 s advance makes the second stamp differ from the first even at minute precision.
    clock.Advance(61 * 1000);
    EXPECT_EQ(st.SetStValue(SERVICE_STATE, 0), 1);
    EXPECT_NE(std::string(p->szLastSetTime), first);
    EXPECT_FALSE(p->bChange);
    EXPECT_FALSE(TableChanged(st));

    EXPECT_EQ(st.SetStValue(SERVICE_STATE, SERVICE_STATE_DEVICE_PAUSE), 1);
    EXPECT_TRUE(p->bChange);
    EXPECT_EQ(p->iSPValue, SERVICE_STATE_DEVICE_PAUSE);
    EXPECT_TRUE(TableChanged(st));
    All(st);
    // All() calls GetAllStatus, which resets the table flag but leaves the record's bChange set.
    EXPECT_FALSE(TableChanged(st));  // the report clears the table's flag, not the record's
    EXPECT_TRUE(p->bChange);
}

// Sub-types 1 and 4 add only the entry reader, 2 and 5 only the exit reader, 3 and 6 both, and 0
// neither. The box and withdraw ids count for a gate only when it has an exit reader, while a TVM
// always counts TPU1.
TEST_F(StatusDataTest, ReaderStatesFollowTheGateSubType) {
    const struct {
        int iSubType;
        bool bEntry, bExit;
    } kCases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {4, true, false},
                  {5, false, true},  {6, true, true},  {0, false, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.iSubType);
        cStatusData st(&log, &db, nullptr, nullptr);
        // The return value is ignored on purpose; on the empty table the built-in ids for that
        // sub-type are what is checked.
        st.cStatusDataInit(AGM_DEVICE, c.iSubType);  // fails on the empty table: built-in ids
        const std::vector<int> ids = Ids(All(st));
        const std::set<int> got(ids.begin(), ids.end());
        EXPECT_EQ(got.count(TPU1_STATE), c.bEntry ? 1u : 0u);
        EXPECT_EQ(got.count(TPU2_STATE), c.bExit ? 1u : 0u);
        EXPECT_EQ(got.count(SERVICE_STATE), 1u);
        for (unsigned id : {TICKET_BOX1_AMOUNT_STATE, TICKET_BOX2_AMOUNT_STATE, TICKET_INVALID_BOX1_AMOUNT_STATE,
                            WITHDRAW_MODULE_STATE})
            EXPECT_EQ(st.CheckDevideSubType(id, AGM_DEVICE, c.iSubType), c.bExit ? 1 : 0);
        EXPECT_EQ(st.CheckDevideSubType(TPU1_STATE, TVM_DEVICE, c.iSubType), 1);
    }
    // A row without bNotifySC is never reported.
    Row("2A01", "0", 0, 0, "NULL", 1, 0);
    Row("2B01", "0");
    cStatusData st(&log, &db, nullptr, nullptr);
    ASSERT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
    const std::vector<int> ids = Ids(All(st));
    const std::set<int> got(ids.begin(), ids.end());
    EXPECT_EQ(got.count(TPU1_STATE), 0u);
    EXPECT_EQ(got.count(TPU2_STATE), 1u);
}

TEST_F(StatusDataTest, ReportNeverWritesPastTheCallersRoom) {
    // One transaction keeps 300 inserts quick. The ids run from 0x4C00 down to 0x4AD5 (0x4C00 -
    // 299), and one of them is the built-in 0x4B01.
    ASSERT_EQ(db.Begin(), 0);
    for (int i = 0; i < 300; ++i) {
        char szId[8];
        snprintf(szId, sizeof szId, "%04X", 0x4C00 - i);  // inserted in descending id order
        Row(szId, std::to_string(i).c_str(), 1);
    }
    ASSERT_EQ(db.Commit(), 0);
    cStatusData st(&log, &db, nullptr, nullptr);
    ASSERT_EQ(st.cStatusDataInit(ALL_DEVICE, 0), 1);
    // Both counts must appear in the log, 256 and the full 300.
    EXPECT_NE(Log().find("全状态数组定义过小,数据库中状态个数[256]"), std::string::npos);
    EXPECT_NE(Log().find("全状态数组定义过小,数据库中状态个数[300]"), std::string::npos);
    // In id order: the rows' ids and the gate's own statuses the rows lack (value 0).
    std::map<int, int> expected;
    for (int id : kBuiltIn) expected[id] = 0;
    // Assigning after the built-ins lets a row override one: 0x4B01 takes 0x4C00 - 0x4B01 = 255.
    // The 19 other built-ins sort below 0x4AD5, so the first 256 pairs are those 19 plus 237 rows.
    for (int i = 0; i < 300; ++i) expected[0x4C00 - i] = i;
    // The buffer holds exactly 256 entries, so any write past it lands outside the vector.
    const std::vector<_ST_VUR_STATUS_INFO_> pairs = All(st, 256);  // exactly 256 pairs of room (ASan)
    ASSERT_EQ(pairs.size(), 256u);
    auto it = expected.begin();
    for (int i = 0; i < 256; ++i, ++it) {
        EXPECT_EQ(pairs[i].iVURID, it->first) << i;
        EXPECT_EQ(pairs[i].iVURValue, it->second) << i;
    }
    EXPECT_EQ(All(st, 3).size(), 3u);
    // A null buffer yields 0 pairs instead of a write.
    EXPECT_EQ(st.GetAllStatus(nullptr, 256), 0);
}

// Twenty reloads race one reader thread, which must only ever see the built-in 0 or the loaded 3.
TEST_F(StatusDataTest, ReaderDuringALoadSeesTheBuiltInOrTheLoadedValue) {
    Row("2201", "3", 1);
    Row("0101", "0");
    cStatusData st(&log, &db, nullptr, nullptr);
    std::atomic<bool> bStop{false};
    std::atomic<int> iOther{0};
    std::atomic<long> nReads{0};
    std::thread reader([&] {
        while (!bStop) {
            const int v = st.GetStValue(GATE_STATE);
            if (v != 0 && v != 3) iOther = v;
            std::vector<_ST_VUR_STATUS_INFO_> pairs(256);
            st.GetAllStatus(pairs.data(), 256);
            ++nReads;
        }
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
    // Waits until the reader has run at least once, so the check on iOther is not vacuous.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return nReads > 0; }, platform::testing::kEventWaitMs));
    bStop = true;
    reader.join();
    EXPECT_EQ(iOther, 0);
    EXPECT_EQ(st.GetStValue(GATE_STATE), 3);
}

// A separate file built by CreateSampleDb keeps its sample rows, and loading them gives exactly
// the built-in ids.
TEST_F(StatusDataTest, SampleRowsMatchTheBuiltInTable) {
    const std::string path = root.Afc("Data/sample.db");
    ASSERT_EQ(db::testing::CreateSampleDb(path), 0) << db::testing::LastSchemaError();
    PubSleDb sample;
    ASSERT_EQ(sample.InitDb(path.c_str(), true, false), 0);
    cStatusData st(&log, &sample, nullptr, nullptr);
    ASSERT_EQ(st.cStatusDataInit(AGM_DEVICE, 3), 1);
    EXPECT_EQ(Ids(All(st)), kBuiltIn);
    sample.CloseDb();
}
