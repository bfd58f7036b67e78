/*
 * Drives each reader parameter table through its Init against files written into a scratch
 * parameter folder, then checks return codes, row counts and field values. The fixture tests
 * compare the committed files field by field. Table-driven cases pin the line rules of 0204 and
 * 0302. Tables and TableCase run every table through the same capacity, missing-file and reload
 * checks. Each test builds its own CParamFolder so files never carry between cases, and tables
 * live on the heap because they are large. As the asserts show, 0 means loaded, 256 follows a
 * missing file and 257 a rejected file.
 */
#include "ParamTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ParamTesting.h"

namespace {

// Own station as two bytes, matching the 0x0312 station of the fixture records. It is handed to
// the tables whose Init keeps only own-station rows (0302 and 0801).
unsigned char g_abOwnStation[2] = {0x03, 0x12};

// Fixed-width text fields carry no terminator, so exactly n bytes are copied, embedded NULs
// included, before comparing.
std::string Chars(const char* p, size_t n) { return std::string(p, n); }

// ---- the committed fixture files, field by field ----------------------------------------------

TEST(ParamTablesFixtures, DeviceControlTakesTheLastRecordLine) {
    CParamFolder folder;
    folder.AddFixture("0101");
    auto table = std::make_unique<CDeviceControlParam0101>();
    ASSERT_EQ(table->Init(), 0);
    const ST_DEVICECONTROLPARAM0101& st = table->g_stDeviceControlParam0101;
    EXPECT_EQ(st.wSCLogoffIdleTime, 300);
    EXPECT_EQ(st.wSCRetryConnectstoLCCTime, 60);
    EXPECT_EQ(st.wLogoffIdleTime, 120);
    EXPECT_EQ(st.wTimeoutOfPass, 30);
    EXPECT_EQ(st.bDaysOfDegradeModeEffect, 7);
    EXPECT_EQ(st.dwMPUpperLimit_Amount, 100000u);
    EXPECT_EQ(st.dwMPUpperLimit_Count, 50u);
    EXPECT_EQ(st.dwMPUpperLimit_SJTIssue, 200u);
    EXPECT_EQ(st.dwMPUnderLimit_Amount, 100u);
    EXPECT_EQ(st.dwMPUnderLimit_Count, 5u);
    EXPECT_EQ(st.dwMPUnderLimit_SJTIssue, 10u);

    // A file without record lines leaves the row as it was.
    folder.Write("PRM.0101.00000002.01", "CRC:00000000");
    // Writing version 00000002.01 makes Init read the newer file. With only a check line it still
    // returns 0, and the 300 from the first load stays.
    ASSERT_EQ(table->Init(), 0);
    EXPECT_EQ(table->g_stDeviceControlParam0101.wSCLogoffIdleTime, 300);
}

TEST(ParamTablesFixtures, StationsSortedAndSamRows) {
    CParamFolder folder;
    folder.AddFixtures({"0201", "0203"});
    auto stations = std::make_unique<CStationTable0201>();
    ASSERT_EQ(stations->Init(), 0);
    // Rows come back sorted ascending by wStationID, so index order is 0x0101, 0x0312, 0x0415.
    ASSERT_EQ(stations->m_StationTable0201Count, 3u);
    EXPECT_EQ(stations->m_stStationTable0201[0].wStationID, 0x0101);
    EXPECT_EQ(stations->m_stStationTable0201[1].wStationID, 0x0312);
    EXPECT_EQ(stations->m_stStationTable0201[2].wStationID, 0x0415);

    auto sams = std::make_unique<CSamTable0203>();
    ASSERT_EQ(sams->Init(), 0);
    ASSERT_EQ(sams->m_SAMTable0203Count, 2u);
    // Second SAM row. Each text field is compared at its declared width because none is
    // terminated.
    const _ST_SAMTABLE0203_& row = sams->m_stSAMTable0203[1];
    EXPECT_EQ(Chars(row.SAMLogicalID, 16), "0415000000000002");
    EXPECT_EQ(row.SAMType, '2');
    EXPECT_EQ(Chars(row.StationID, 4), "0415");
    EXPECT_EQ(Chars(row.DeviceID, 4), "0102");
    EXPECT_EQ(Chars(row.DeviceType, 2), "02");
}

TEST(ParamTablesFixtures, TicketTypes) {
    CParamFolder folder;
    folder.AddFixture("0301");
    auto table = std::make_unique<Cticketparam0301>();
    ASSERT_EQ(table->Init(), 0);
    ASSERT_EQ(table->m_TicketParam0301Count, 3u);
    _ST_TICKETPARAM0301 st;
    // FindTicketParam copies the matching (main, sub) row into st and returns its index. Here
    // (1,0) is row 0, (2,0) is row 1, (1,1) is row 2, and a miss returns -1.
    ASSERT_EQ(table->FindTicketParam(1, 0, &st), 0);
    EXPECT_EQ(st.bTicketMainType, 1);
    EXPECT_EQ(st.bTicketSubType, 0);
    EXPECT_EQ(st.dwBalanceUpper, 100000u);
    EXPECT_EQ(st.bChargeFlag, 1);
    EXPECT_EQ(st.lChargeUpperOnce, 50000u);
    EXPECT_EQ(st.bPayTypeWhileUpdate, 2);
    EXPECT_EQ(st.bRefundFlag, 1);
    EXPECT_EQ(st.dLimitedCountWhileRefund, 5);
    EXPECT_EQ(st.bLimitedCountPerDayFlag, 1);
    EXPECT_EQ(st.wLimitedCountPerDay, 20);
    EXPECT_EQ(st.bEvaluateFlag, 0);
    EXPECT_EQ(st.dEvaluateCount, 10u);
    EXPECT_EQ(st.dValidity, 365u);
    EXPECT_EQ(st.dDelay, 30u);
    EXPECT_EQ(st.lDeposite, 500u);
    EXPECT_EQ(st.dCostPrice, 300u);
    const BYTE flags[] = {st.bActiveBeforeUse,
                          st.bCheckBlackListFlag,
                          st.bCheckBalanceFlag,
                          st.bCheckValidityFlag,
                          st.bCheckEntryExitMismatchedFlag,
                          st.bCheckOvertimeFlag,
                          st.bCheckOverRideFlag,
                          st.bLineLimit,
                          st.bSameStationExtryExitFlag,
                          st.bLimitResidenceTimeWithinTheStation};
    // The ten check flags in struct order, compared as one vector so a failure prints the whole
    // pattern.
    EXPECT_EQ(std::vector<BYTE>(flags, flags + 10), std::vector<BYTE>({1, 1, 1, 1, 0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(st.wResidenceTimeUpper, 30);
    EXPECT_EQ(DevBitFieldToByte(st.stStRchargeDevices), 12);  // BOM and AGM
    // With 8 alone meaning AGM below, the 4 left in 12 is the BOM bit. These member checks tie the
    // packed byte to the named bits.
    EXPECT_EQ(st.stStRchargeDevices.BOM, 1);
    EXPECT_EQ(st.stStRchargeDevices.AGM, 1);
    EXPECT_EQ(st.stStRchargeDevices.TVM, 0);
    EXPECT_EQ(DevBitFieldToByte(st.stStUseableDevices), 8);  // AGM
    EXPECT_EQ(st.bLocalEntryFlag, 1);

    ASSERT_EQ(table->FindTicketParam(2, 0, &st), 1);
    EXPECT_EQ(st.wResidenceTimeUpper, 120);
    // 255 means every bit of row 1's recharge-device field is set.
    EXPECT_EQ(DevBitFieldToByte(st.stStRchargeDevices), 255);
    EXPECT_EQ(table->FindTicketParam(1, 1, &st), 2);
    // Filling st with 0x5A lets the next check prove that a miss writes nothing to st.
    memset(&st, 0x5A, sizeof(st));
    EXPECT_EQ(table->FindTicketParam(9, 0, &st), -1);
    EXPECT_EQ(st.bTicketMainType, 0x5A);  // untouched
}

TEST(ParamTablesFixtures, GateRidePenaltyAndDegradedModeRows) {
    CParamFolder folder;
    folder.AddFixtures({"0302", "0303", "0501", "0801"});
    auto gate = std::make_unique<CGateParam0302>();
    ASSERT_EQ(gate->Init(g_abOwnStation), 0);
    ASSERT_EQ(gate->m_GateParam0302Count, 2u);  // the line of 0415 passed over
    EXPECT_EQ(gate->g_stGateParam0302[0].wStationID, 0x0312);
    // Ticket type 0x0100 comes from the record text following the station.
    EXPECT_EQ(gate->g_stGateParam0302[0].wTicketType, 0x0100);
    EXPECT_EQ(gate->g_stGateParam0302[0].bDiscount, 9);
    EXPECT_EQ(gate->g_stGateParam0302[0].bSound, 1);
    EXPECT_EQ(gate->g_stGateParam0302[1].wTicketType, 0x0200);
    EXPECT_EQ(gate->g_stGateParam0302[1].bDiscount, 5);

    auto ride = std::make_unique<CRideParam0303>();
    ASSERT_EQ(ride->Init(), 0);
    ASSERT_EQ(ride->m_RideParam0303Count, 1u);
    const _ST_RIDEPARAM0303& r = ride->m_stRideParam0303[0];
    EXPECT_EQ(r.bTicketMainType, 2);
    EXPECT_EQ(r.bTicketSubType, 1);
    EXPECT_EQ(r.dwAmountPerCharge, 5000u);
    EXPECT_EQ(r.wCountPerCharge, 30);
    EXPECT_EQ(r.bNextMonthBeginChargeDay, 1);
    EXPECT_EQ(r.bCurMonthEndChargeDay, 28);
    EXPECT_EQ(r.bExitTimeoutPenaltyCount, 1);
    EXPECT_EQ(r.wExitTimeoutPenaltyAmount, 200);
    EXPECT_EQ(r.bEntryTimeoutPenaltyCount, 2);
    EXPECT_EQ(r.wEntryTimeoutPenaltyAmount, 300);
    EXPECT_EQ(Chars(r.SuitID, 4), "SU01");
    EXPECT_EQ(r.wCurrentStationLimitSecond, 1800);
    // The reserved bytes are kept as the eight characters of the record.
    EXPECT_EQ(Chars(r.bReserved3, 8), "RESERVED");

    auto degrade = std::make_unique<CDegradeModeTable0501>();
    ASSERT_EQ(degrade->Init(), 0);
    ASSERT_EQ(degrade->m_DegradeModeTable0501Count, 1u);
    const _ST_DEGRADEMODETABLE0501& d = degrade->g_stDegradeModeTable0501[0];
    EXPECT_EQ(d.wStationID, 0x0312);
    EXPECT_EQ(d.bDegradeModeID, 2);
    // Start and end times stay as 14 text characters with no conversion.
    EXPECT_EQ(Chars(d.szStartTime, 14), "20180101060000");
    EXPECT_EQ(Chars(d.szEndTime, 14), "20180101235959");
    EXPECT_EQ(Chars(d.szSetOperatorID, 6), "000001");
    EXPECT_EQ(Chars(d.szCancelOperatorID, 6), "000002");

    auto penalty = std::make_unique<CPenaltyTable0801>();
    ASSERT_EQ(penalty->Init(g_abOwnStation), 0);
    ASSERT_EQ(penalty->m_PenaltyTable0801Count, 2u);  // the row of 0415 not counted
    // Index 1 is the second own-station row. Index 0 holds penalty code 1.
    const _ST_PENALTYTABLE0801& p = penalty->m_stPenaltyTable0801[1];
    EXPECT_EQ(p.bPenaltyCode, 3);
    EXPECT_EQ(p.wPenaltyAmount, 1000);
    EXPECT_EQ(p.wStationID, 0x0312);
    EXPECT_EQ(p.wTicketType, 0x0200);
    EXPECT_EQ(penalty->m_stPenaltyTable0801[0].bPenaltyCode, 1);
}

TEST(ParamTablesFixtures, BlackListsSortedOrInFileOrder) {
    CParamFolder folder;
    folder.AddFixtures({"0601", "0602", "0603", "0604"});
    auto mtt = std::make_unique<CMTTBlackList0601>();
    ASSERT_EQ(mtt->Init(), 0);
    ASSERT_EQ(mtt->m_MTTBlackList0601Count, 3u);
    // 0601 rows are sorted ascending by LogicalID: 11…, 21…, 31….
    EXPECT_EQ(Chars(mtt->g_stMTTBlackList0601[0].LogicalID, 16), "1100000000000100");
    EXPECT_EQ(Chars(mtt->g_stMTTBlackList0601[1].LogicalID, 16), "2100000000000200");
    EXPECT_EQ(Chars(mtt->g_stMTTBlackList0601[2].LogicalID, 16), "3100000000000300");

    auto mttRange = std::make_unique<CMTTBlackListRange0602>();
    ASSERT_EQ(mttRange->Init(), 0);
    ASSERT_EQ(mttRange->m_MTTBlackListRange0602Count, 2u);
    // 0602 keeps file order: the 51… range stays ahead of the 41… range.
    EXPECT_EQ(Chars(mttRange->g_stMTTBlackListRange0602[0].StartLogicalID, 16), "5100000000000000");
    EXPECT_EQ(Chars(mttRange->g_stMTTBlackListRange0602[0].EndLogicalID, 16), "5100000000000999");
    EXPECT_EQ(Chars(mttRange->g_stMTTBlackListRange0602[1].StartLogicalID, 16), "4100000000000000");

    auto oct = std::make_unique<COCTBlackList0603>();
    ASSERT_EQ(oct->Init(), 0);
    ASSERT_EQ(oct->m_OCTBlackList0603Count, 2u);
    EXPECT_EQ(Chars(oct->m_stOCTBlackList0603[0].LogicalID, 16), "8000000000000001");

    auto octRange = std::make_unique<COCTBlackListRange0604>();
    ASSERT_EQ(octRange->Init(), 0);
    ASSERT_EQ(octRange->m_OCTBlackListRange0604Count, 1u);
    EXPECT_EQ(Chars(octRange->m_stOCTBlackListRange0604[0].EndLogicalID, 16), "7000000000000500");
}

// ---- transfer stations ------------------------------------------------------------------------

TEST(CrosslineStations, PairsAreOneWayAndAStationIsItsOwnTransfer) {
    // One file's record lines, the row count Init must leave, and the lookups to run with their
    // expected 0 or 1.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        DWORD rows;
        std::vector<std::pair<std::pair<int, int>, int>> checks;  // (A, B) -> result
    };
    // Stations are read as decimal digits, so "0312" is looked up as 312, not 0x0312. A pair is
    // one-way, and A equal to B gives 1 even with no rows (0,0 included). A row whose second
    // station is 0000 is not kept, so the next line takes its slot. In "31 90415", reading stops
    // at the space, giving station 31.
    const Case cases[] = {
        {"both directions",
         {"0204:03120415", "0204:04150312"},
         2,
         {{{312, 415}, 1}, {{415, 312}, 1}, {{312, 520}, 0}}},
        {"one direction", {"0204:03120415"}, 1, {{{312, 415}, 1}, {{415, 312}, 0}}},
        {"own station, empty table", {}, 0, {{{312, 312}, 1}, {{0, 0}, 1}, {{312, 415}, 0}}},
        {"a zero station is overwritten",
         {"0204:03120000", "0204:04150312"},
         1,
         {{{312, 0}, 0}, {{415, 312}, 1}}},
        {"the zero row at the end is not counted",
         {"0204:04150312", "0204:00000312"},
         1,
         {{{415, 312}, 1}, {{0, 312}, 0}}},
        {"leading digits up to the first other character",
         {"0204:31 90415"},
         1,
         {{{31, 415}, 1}, {{3190, 415}, 0}}},
    };
    // A fresh folder and table for each case, so rows of one case never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        folder.WriteLines("0204", c.lines);
        auto table = std::make_unique<CCrosslineStationTable0204>();
        ASSERT_EQ(table->Init(), 0);
        EXPECT_EQ(table->m_CrosslineStationTable0204Count, c.rows);
        for (const auto& check : c.checks)
            EXPECT_EQ(table->CheckIfCrosslineStation(static_cast<unsigned short>(check.first.first),
                                                     static_cast<unsigned short>(check.first.second)),
                      check.second)
                << check.first.first << " to " << check.first.second;
    }
}

// ---- gate parameters: lines of their own ------------------------------------------------------

TEST(GateParam0302, OwnLineRules) {
    // File content, own station bytes, expected Init result and rows kept.
    struct Case {
        const char* what;
        std::string content;
        unsigned char station[2];
        int result;
        DWORD rows;
    };
    // Line lengths count CR LF, so "0302:0312\r\n" is 11 characters, the shortest accepted record,
    // while 10 is rejected. A rejected line returns 257 but keeps rows read before it. Nothing
    // after the check line is read. An empty file gives 0 with no rows, unlike 0201.
    const Case cases[] = {
        {"another station passed over",
         ParamText({"0302:0415010091", "0302:0312010091"}),
         {0x03, 0x12},
         0,
         1},
        {"own station with second byte 0 keeps no row", ParamText({"0302:0300010091"}), {0x03, 0x00}, 0, 0},
        {"a lone line end", ParamText({"0302:0312010091", ""}), {0x03, 0x12}, 257, 1},
        {"a line of 10 characters", "0302:031\r\n", {0x03, 0x12}, 257, 0},
        {"a line of 11 characters is a record", "0302:0312\r\n", {0x03, 0x12}, 0, 1},
        {"records after the check line are not read",
         "0302:0312010091\r\nCRC:12345678\r\n0302:0312020091\r\nxx",
         {0x03, 0x12},
         0,
         1},
        {"a line of another kind", ParamText({"0302:0312010091", "0303:0312010091"}), {0x03, 0x12}, 257, 1},
        {"a short line starting with NUL is illegal here",
         std::string("\0abc\r\n", 6) + "0302:0312010091",
         {0x03, 0x12},
         257,
         0},
        {"empty file", "", {0x03, 0x12}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        folder.WriteFile("0302", c.content);
        auto table = std::make_unique<CGateParam0302>();
        // Init gets a mutable copy of the case's station bytes because the cases are const.
        unsigned char station[2] = {c.station[0], c.station[1]};
        EXPECT_EQ(table->Init(station), c.result);
        EXPECT_EQ(table->m_GateParam0302Count, c.rows);
    }
}

TEST(GateParam0302, FieldsPastAShortLineAreZero) {
    CParamFolder folder;
    // Station 0312 and ticket "01" fill the line; the discount and sound fields lie past its end.
    folder.WriteFile("0302", "0302:031201\r\n");
    auto table = std::make_unique<CGateParam0302>();
    ASSERT_EQ(table->Init(g_abOwnStation), 0);
    ASSERT_EQ(table->m_GateParam0302Count, 1u);
    EXPECT_EQ(table->g_stGateParam0302[0].wTicketType, 0x0100);  // "01" and two characters past the line
    EXPECT_EQ(table->g_stGateParam0302[0].bDiscount, 0);
    EXPECT_EQ(table->g_stGateParam0302[0].bSound, 0);
}

TEST(RideParam0303, ShortRecordLineAndTheReadLimit) {
    CParamFolder folder;
    // 41 characters and the line end: accepted, reaching into wCurrentStationLimitSecond.
    const std::string shortLine = CParamFolder::Fixture("0303").substr(0, 41);
    // The first 41 characters of the fixture's first record, without the line end.
    ASSERT_EQ(shortLine.size(), 41u);
    folder.WriteLines("0303", {shortLine});
    auto table = std::make_unique<CRideParam0303>();
    ASSERT_EQ(table->Init(), 0);
    ASSERT_EQ(table->m_RideParam0303Count, 1u);
    // Only the first two digits of 1800 fit in the 41 characters, so the field reads 18.
    EXPECT_EQ(table->m_stRideParam0303[0].wCurrentStationLimitSecond, 18);
    // The reserved bytes past the line are all NUL, while SuitID, inside the line, is intact.
    EXPECT_EQ(Chars(table->m_stRideParam0303[0].bReserved3, 8), std::string(8, '\0'));
    EXPECT_EQ(Chars(table->m_stRideParam0303[0].SuitID, 4), "SU01");

    // A line of 40 characters and the line end is no record line.
    folder.WriteLines("0303", {shortLine.substr(0, 40)});
    EXPECT_EQ(table->Init(), 257);
    // A line of 120 characters is two reads of this table: the rest has no prefix.
    folder.WriteLines("0303", {shortLine + std::string(79, '0')});
    EXPECT_EQ(table->Init(), 257);
    // The row from the first read stays even though Init fails on the remainder.
    EXPECT_EQ(table->m_RideParam0303Count, 1u);
}

// ---- rows per table ---------------------------------------------------------------------------

// A table of the set driven through its Init, with its row count.
struct TableCase {
    const char* id;
    // Row limit taken from the class's CAPACITY constant.
    DWORD capacity;
    // The 0301, 0303 and 0501 records are cut from the fixtures' first lines, the others written
    // out.
    std::string record;  // one record line of the own station
    // These lambdas capture the Tables object, so it must outlive the vector Cases returns.
    std::function<int()> init;
    std::function<DWORD()> rows;
};

// Tables are large: one of each, on the heap, for the cases below.
struct Tables {
    std::unique_ptr<CStationTable0201> t0201 = std::make_unique<CStationTable0201>();
    std::unique_ptr<CSamTable0203> t0203 = std::make_unique<CSamTable0203>();
    std::unique_ptr<CCrosslineStationTable0204> t0204 = std::make_unique<CCrosslineStationTable0204>();
    std::unique_ptr<Cticketparam0301> t0301 = std::make_unique<Cticketparam0301>();
    std::unique_ptr<CGateParam0302> t0302 = std::make_unique<CGateParam0302>();
    std::unique_ptr<CRideParam0303> t0303 = std::make_unique<CRideParam0303>();
    std::unique_ptr<CDegradeModeTable0501> t0501 = std::make_unique<CDegradeModeTable0501>();
    std::unique_ptr<CMTTBlackList0601> t0601 = std::make_unique<CMTTBlackList0601>();
    std::unique_ptr<CMTTBlackListRange0602> t0602 = std::make_unique<CMTTBlackListRange0602>();
    std::unique_ptr<COCTBlackList0603> t0603 = std::make_unique<COCTBlackList0603>();
    std::unique_ptr<COCTBlackListRange0604> t0604 = std::make_unique<COCTBlackListRange0604>();
    std::unique_ptr<CPenaltyTable0801> t0801 = std::make_unique<CPenaltyTable0801>();

    std::vector<TableCase> Cases() {
        // Fixture prefixes of one record without its line end. The same 77-character 0301 cut is
        // used as a single record further down.
        const std::string r0301 = CParamFolder::Fixture("0301").substr(0, 77);
        const std::string r0303 = CParamFolder::Fixture("0303").substr(0, 51);
        const std::string r0501 = CParamFolder::Fixture("0501").substr(0, 52);
        // Every record names station 0312, so the own-station filters of 0302 and 0801 keep each
        // line.
        return {
            {"0201", CStationTable0201::CAPACITY, "0201:0312000000000000000000000000",
             [this] { return t0201->Init(); }, [this] { return t0201->m_StationTable0201Count; }},
            {"0203", CSamTable0203::CAPACITY, "0203:0312000000000001103120401040",
             [this] { return t0203->Init(); }, [this] { return t0203->m_SAMTable0203Count; }},
            {"0204", CCrosslineStationTable0204::CAPACITY, "0204:03120415", [this] { return t0204->Init(); },
             [this] { return t0204->m_CrosslineStationTable0204Count; }},
            {"0301", Cticketparam0301::CAPACITY, r0301, [this] { return t0301->Init(); },
             [this] { return t0301->m_TicketParam0301Count; }},
            {"0302", CGateParam0302::CAPACITY, "0302:0312010091",
             [this] { return t0302->Init(g_abOwnStation); }, [this] { return t0302->m_GateParam0302Count; }},
            {"0303", CRideParam0303::CAPACITY, r0303, [this] { return t0303->Init(); },
             [this] { return t0303->m_RideParam0303Count; }},
            {"0501", CDegradeModeTable0501::CAPACITY, r0501, [this] { return t0501->Init(); },
             [this] { return t0501->m_DegradeModeTable0501Count; }},
            {"0601", CMTTBlackList0601::CAPACITY, "0601:110000000000010000", [this] { return t0601->Init(); },
             [this] { return t0601->m_MTTBlackList0601Count; }},
            {"0602", CMTTBlackListRange0602::CAPACITY, "0602:51000000000000005100000000000999",
             [this] { return t0602->Init(); }, [this] { return t0602->m_MTTBlackListRange0602Count; }},
            {"0603", COCTBlackList0603::CAPACITY, "0603:800000000000000100", [this] { return t0603->Init(); },
             [this] { return t0603->m_OCTBlackList0603Count; }},
            {"0604", COCTBlackListRange0604::CAPACITY, "0604:70000000000000007000000000000500",
             [this] { return t0604->Init(); }, [this] { return t0604->m_OCTBlackListRange0604Count; }},
            {"0801", CPenaltyTable0801::CAPACITY,
             "0801:0105000312"
             "0100",
             [this] { return t0801->Init(g_abOwnStation); },
             [this] { return t0801->m_PenaltyTable0801Count; }},
        };
    }
};

// n copies of record, each ending in CR LF, then a 12-character check line. The reserve covers
// that exactly: a 15-character record with n = 3 needs 17·3 + 12 = 63.
std::string Repeat(const std::string& record, DWORD n) {
    std::string text;
    text.reserve((record.size() + 2) * n + 12);
    for (DWORD i = 0; i < n; ++i) text += record + "\r\n";
    return text + "CRC:1A2B3C4D";
}

// Every table loads exactly CAPACITY lines. One more line fails with 257, yet the count stays at
// CAPACITY, so the extra line is refused rather than overwriting a row.
TEST(ParamTableRows, CapacityFullLoadsAndOneMoreLineFailsKeepingTheRows) {
    Tables tables;
    for (const TableCase& c : tables.Cases()) {
        SCOPED_TRACE(c.id);
        CParamFolder folder;
        folder.WriteFile(c.id, Repeat(c.record, c.capacity));
        EXPECT_EQ(c.init(), 0);
        EXPECT_EQ(c.rows(), c.capacity);
        folder.WriteFile(c.id, Repeat(c.record, c.capacity + 1));
        EXPECT_EQ(c.init(), 257);
        EXPECT_EQ(c.rows(), c.capacity);
    }
}

// With no file every table returns 256. Three records load as three rows.
TEST(ParamTableRows, MissingFileEmptyFileAndReload) {
    // Tables that must hold a row fail on a file with only its check line.
    const std::vector<std::string> mustHoldRows = {"0201", "0601", "0602", "0603", "0604"};
    Tables tables;
    for (const TableCase& c : tables.Cases()) {
        SCOPED_TRACE(c.id);
        CParamFolder folder;
        EXPECT_EQ(c.init(), 256);
        folder.WriteFile(c.id, Repeat(c.record, 3));
        EXPECT_EQ(c.init(), 0);
        EXPECT_EQ(c.rows(), 3u);
        // A newer version replaces the rows, it does not add to them.
        folder.Write("PRM." + std::string(c.id) + ".00000002.01", "CRC:00000000");
        const bool bMust = std::find(mustHoldRows.begin(), mustHoldRows.end(), c.id) != mustHoldRows.end();
        // After the newer, empty version, every table ends with 0 rows. Only the must-hold tables
        // also report 257.
        EXPECT_EQ(c.init(), bMust ? 257 : 0);
        EXPECT_EQ(c.rows(), 0u);
    }
}

TEST(ParamTableRows, EmptyStationFileAndDuplicateTicketTypes) {
    CParamFolder folder;
    folder.WriteFile("0201", "");
    auto stations = std::make_unique<CStationTable0201>();
    // An empty station file is rejected with 257, unlike an empty 0302 file.
    EXPECT_EQ(stations->Init(), 257);

    const std::string first = CParamFolder::Fixture("0301").substr(0, 77);
    std::string second = first;
    // Index 9 is the first digit of dwBalanceUpper, turning 100000 into 700000 in the second line.
    second[9] = '7';  // dwBalanceUpper 700000
    folder.WriteLines("0301", {first, second});
    auto tickets = std::make_unique<Cticketparam0301>();
    ASSERT_EQ(tickets->Init(), 0);
    _ST_TICKETPARAM0301 st;
    // Both lines share type (1,0). The lookup returns row 0 with 100000, so the first match wins.
    EXPECT_EQ(tickets->FindTicketParam(1, 0, &st), 0);
    EXPECT_EQ(st.dwBalanceUpper, 100000u);
}

}  // namespace
