/*
 * Checks that Cparameter::Init loads, for each device kind, only the parameter tables that kind
 * uses, and that a missing or malformed file ends loading. Each test fills a CParamFolder with
 * fixture files and then calls Init. Counts reduces a loaded set to one row count per table, so a
 * whole load is compared as one vector against an expected row.
 */
#include "Parameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ParamTesting.h"

namespace {

unsigned char g_abOwnStation[2] = {0x03, 0x12};

// The row counts of every table, in member order (0101 as 1 when its row is set).
std::vector<DWORD> Counts(const Cparameter& p) {
    // A 0101 row whose wSCLogoffIdleTime is zero would count as 0 here, so the 1 expected depends
    // on the fixture row having a non-zero idle time.
    return {p.m_CDeviceControlParam0101.g_stDeviceControlParam0101.wSCLogoffIdleTime != 0 ? 1u : 0u,
            p.m_CStationTable0201.m_StationTable0201Count,
            p.m_CSamTable0203.m_SAMTable0203Count,
            p.m_CCrosslineStationTable0204.m_CrosslineStationTable0204Count,
            p.m_CCompatibleStationTable0205.m_CompatibleStationTable0205Count,
            p.m_Cticketparam0301.m_TicketParam0301Count,
            p.m_CGateParam0302.m_GateParam0302Count,
            p.m_CRideParam0303.m_RideParam0303Count,
            p.m_CFareParam0400.m_FareZoneTable0401Count,
            p.m_CDegradeModeTable0501.m_DegradeModeTable0501Count,
            p.m_CPenaltyTable0801.m_PenaltyTable0801Count,
            p.m_CMTTBlackList0601.m_MTTBlackList0601Count,
            p.m_CMTTBlackListRange0602.m_MTTBlackListRange0602Count,
            p.m_COCTBlackList0603.m_OCTBlackList0603Count,
            p.m_COCTBlackListRange0604.m_OCTBlackListRange0604Count};
}

//                              0101 0201 0203 0204 0205 0301 0302 0303 0400 0501 0801 0601 0602 0603 0604
const std::vector<DWORD> kGate = {1, 3, 2, 3, 0, 3, 2, 0, 3, 1, 0, 3, 2, 2, 1};

// Twelve entries of kGate are non-zero. The 0205 table stays empty, and the 0303 and 0801 files
// added below are not read, so their counts stay 0.
TEST(Cparameter, GateLoadsItsTwelveFiles) {
    CParamFolder folder;
    folder.AddFixtures(QV_GATE_PARAM_IDS);
    folder.AddFixtures({"0303", "0801"});  // present, but not the gate's
    EXPECT_EQ(g_gzParameter.Init(EM_DEVICE_TYPE_AG, g_abOwnStation), 0);
    EXPECT_EQ(Counts(g_gzParameter), kGate);
    EXPECT_EQ(g_gzParameter.m_CCrosslineStationTable0204.CheckIfCrosslineStation(415, 312), 1);
}

TEST(Cparameter, LoadingStopsAtTheFirstFailure) {
    CParamFolder folder;
    folder.AddFixtures(
        {"0101", "0201", "0203", "0204", "0301", "0400", "0501", "0601", "0602", "0603", "0604"});
    // A fresh set is made for each Init, so the counts compared come from that load alone.
    auto set = std::make_unique<Cparameter>();
    // In the expected vector, the tables before 0302 keep their rows and every table after it
    // stays at 0, though their files (0400, 0501, 0601 and on) are present.
    EXPECT_EQ(set->Init(EM_DEVICE_TYPE_AG, g_abOwnStation), 256);  // no 0302
    EXPECT_EQ(Counts(*set), std::vector<DWORD>({1, 3, 2, 3, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A malformed file stops it the same way, keeping the rows read before the bad line.
    folder.WriteLines("0203", {"0203:0312000000000001103120401040", "0203:x"});
    set = std::make_unique<Cparameter>();
    // The valid first line of 0203 is kept, giving count 1. The 0204 file is present but is not
    // read, because loading has already stopped.
    EXPECT_EQ(set->Init(EM_DEVICE_TYPE_AG, g_abOwnStation), 257);
    EXPECT_EQ(Counts(*set), std::vector<DWORD>({1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Cparameter, TablesPerDeviceKind) {
    struct Case {
        EM_DEVICE_TYPE type;
        std::initializer_list<const char*> files;
        std::vector<DWORD> counts;
    };
    const Case cases[] = {
        {EM_DEVICE_TYPE_TCM, {"0201", "0203", "0301"}, {0, 3, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {EM_DEVICE_TYPE_BOM,
         {"0101", "0201", "0203", "0204", "0301", "0303", "0400", "0501", "0601", "0602", "0603", "0604",
          "0801"},
         {1, 3, 2, 3, 0, 3, 0, 1, 3, 1, 2, 3, 2, 2, 1}},
        {EM_DEVICE_TYPE_TVM,
         {"0101", "0201", "0203", "0301", "0400", "0501", "0601", "0602", "0603", "0604"},
         {1, 3, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 2, 1}},
    };
    // Each case gets its own folder and set, so files from one device kind cannot reach the next.
    // SCOPED_TRACE names the kind in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CParamFolder folder;
        folder.AddFixtures(c.files);
        auto set = std::make_unique<Cparameter>();
        EXPECT_EQ(set->Init(c.type, g_abOwnStation), 0);
        EXPECT_EQ(Counts(*set), c.counts);
    }
}

}  // namespace
