/*
 * Tests that syncing AFC parameter files into the Param_Standard table writes the expected rows.
 * The files covered are station operating hours from 0301, matched against the station code in
 * SleSpec.xml, TVM running values from 0304, and 0305, 0307 and 4011, which are only decoded.
 * Helpers build encoded files that Install places under a file name. Each test then calls the
 * analysis entry points and compares either the rows flagged UpdateFlag = 1 or whole-table
 * snapshots taken before and after. The fixture's m_root, m_analysis, m_db and m_log carry the
 * files, the analysis, the database and the log text that the assertions read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ParamFileTesting.h"
#include "StanderParamAnalysis.h"

using namespace param_testing;

namespace {

// The tests write the spec here and delete it again when a case needs it absent.
const char* const kSleSpec = "/data/Afc/Config/SleSpec.xml";

// Wraps a body in a SleCdSpec document with a fixed DeviceCode; the cases put their StationCode
// element, or nothing, in the body.
std::string SleSpec(const std::string& strBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SleCdSpec>\n    "
           "<DeviceCode>0a01A001</DeviceCode>\n" +
           strBody + "</SleCdSpec>\n";
}

// One entry of the allocation file, with the same fields as VevStationConfig_t, so a station fits
// on one brace-initialised line.
struct Station {
    std::array<uint8_t, 4> id;
    uint32_t uiBegin;
    uint16_t usBeginDelay;
    uint32_t uiEnd;
    uint16_t usEndDelay;
};

// The configs vector must stay alive until Encode has run, because the file points straight into
// its storage.
std::string AllocationFile(const std::vector<Station>& stations) {
    std::vector<VevStationConfig_t> configs;
    for (const Station& s : stations) {
        VevStationConfig_t st = {};
        memcpy(st.StationID, s.id.data(), 4);
        st.MapName = const_cast<char*>("map");
        st.GroupName = const_cast<char*>("group");
        st.EngGroupName = const_cast<char*>("group");
        st.BeginRunTime = s.uiBegin;
        st.BeginDelayTime = s.usBeginDelay;
        st.EndRunTime = s.uiEnd;
        st.EndDelayTime = s.usEndDelay;
        configs.push_back(st);
    }
    Vev3101File_t file = {};
    file.StationConfig_len = static_cast<uint32_t>(configs.size());
    // An empty station list is encoded as length 0 with a null pointer.
    file.StationConfig_val = configs.empty() ? nullptr : configs.data();
    return Encode(adp_Vev3101File_t, &file);
}

class StanderSyncTest : public ParamFileTest {
  protected:
    // Ordered by rowid so two snapshots compare row for row.
    Rows AllRows() { return Query("select * from Param_Standard order by rowid;"); }
    // The flag is reset before each case, so this returns only the rows the sync wrote since then.
    Rows Updated() {
        return Query("select ParamId, RunValue from Param_Standard where UpdateFlag = 1 order by ParamId;");
    }
};

// ---- station operating hours (0301) ------------------------------------------------------------

TEST_F(StanderSyncTest, TheFirstStationMatchingTheDeviceCodeSetsTheOperatingHours) {
    // The first station does not begin 0a 01. The second and third both do, and the expected rows
    // (270, 15, 1380, 30) are the second's, so the first match in file order wins.
    Install("0301", AllocationFile({{{0x01, 0x02, 0, 0}, 1, 2, 3, 4},
                                    {{0x0a, 0x01, 0x00, 0x1F}, 270, 15, 1380, 30},
                                    {{0x0a, 0x01, 0x00, 0x20}, 9, 9, 9, 9}}));
    // The code is matched as text: "0A01" finds no station even though the bytes are the same.
    const struct {
        const char* pszWhat;
        const char* pszSpec;  // null: no SleSpec.xml
        int iResult;
        const char* pszLine;  // null: the station's rows are written
    } cases[] = {
        {"a lower-case code", "    <StationCode>0a01</StationCode>\n", 0, nullptr},
        {"an upper-case code", "    <StationCode>0A01</StationCode>\n", 0,
         "There Is No Allocation Info Of Local Station ID"},
        {"no SleSpec.xml", nullptr, kFailed, "Load the file[/Afc/Config/SleSpec.xml] failed"},
        {"no StationCode", "", kFailed, "Get Node Set by path[/SleCdSpec/StationCod] failed"},
        {"an empty StationCode", "    <StationCode></StationCode>\n", kFailed,
         "Get [/SleCdSpec/StationCod] Value failed"},
        {"a code longer than four characters", "    <StationCode>0a010</StationCode>\n", kFailed,
         "Get [/SleCdSpec/StationCod] Value failed"},
    };
    // Snapshot of every row except 117 and 202–204, the four that 0301 writes.
    const char* const kOthers =
        "select * from Param_Standard where ParamId not in (117, 202, 203, 204) order by rowid;";
    const Rows others = Query(kOthers);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Clears the flags so Updated() sees only the current case's writes.
        Exec("update Param_Standard set UpdateFlag = 0;");
        // Removes the previous case's spec, so the "no SleSpec.xml" case really finds none.
        std::remove(m_root.Afc("Config/SleSpec.xml").c_str());
        if (c.pszSpec != nullptr) m_root.WriteFile(kSleSpec, SleSpec(c.pszSpec));
        // Marks the log length so the expected line is searched only in this case's output.
        const size_t nMark = LogText().size();
        // The dispatcher answers 0 in every case, while the direct parse below reports the case's
        // own result.
        EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x301), 0);
        EXPECT_EQ(m_analysis.ParseParam_0301_StaPointAllocation(), c.iResult);
        if (c.pszLine == nullptr) {
            // Row 117 takes BeginRunTime 270, 202 BeginDelayTime 15, 203 EndRunTime 1380 and 204
            // EndDelayTime 30.
            EXPECT_EQ(Updated(), (Rows{{"117", "270"}, {"202", "15"}, {"203", "1380"}, {"204", "30"}}));
        } else {
            EXPECT_EQ(Updated(), Rows{});
            EXPECT_NE(LogSince(nMark).find(c.pszLine), std::string::npos) << LogSince(nMark);
        }
    }
    // No other row was ever touched.
    EXPECT_EQ(Query(kOthers), others);
}

// The three stages are: nothing installed, a file with its last 20 bytes cut off that fails to
// decode, and then the whole file. The table must stay unchanged until the last stage.
TEST_F(StanderSyncTest, AnUndecodableAllocationWritesNothingAndTheStoreAnswers117FromItsFile) {
    m_root.WriteFile(kSleSpec, SleSpec("    <StationCode>0a01</StationCode>\n"));
    const Rows before = AllRows();
    EXPECT_EQ(m_analysis.ParseParam_0301_StaPointAllocation(), kFailed);  // not registered
    const std::string strFile = AllocationFile({{{0x0a, 0x01, 0, 0}, 330, 1, 1400, 2}});
    Install("0301", strFile.substr(0, strFile.size() - 20));
    EXPECT_EQ(m_analysis.ParseParam_0301_StaPointAllocation(), kFailed);
    EXPECT_EQ(AllRows(), before);

    // The version table is emptied before the whole file is installed again under the same name.
    Exec("delete from PARAM_VERSION_CURRENT;");
    Install("0301", strFile);
    EXPECT_EQ(m_analysis.ParseParam_0301_StaPointAllocation(), 0);
    EXPECT_EQ(m_analysis.StationAllocation().StationConfig_len, 1u);
    // BeginRunTime 330 of the only station lands in row 117.
    EXPECT_EQ(Query("select RunValue from Param_Standard where ParamId = 117;"), (Rows{{"330"}}));
    // The standard store takes the start of the business day from OperatringDay.ini, not the table.
    m_root.WriteFile("/data/Afc/Config/OperatringDay.ini",
                     "StartTime=051500\nEndTime=230000\nSwitchTime=030000\n");
    g_StanderPara.SetLog(&m_log);
    g_StanderPara.SetDb(&m_db);
    ASSERT_EQ(g_StanderPara.ParseStanderParam(6), 0);
    ASSERT_EQ(g_StanderPara.LoadOperDayIniFile(), 0);
    unsigned int uiBegin = 0;
    EXPECT_EQ(g_StanderPara.GetStanderParamValue(SYSTEM_RUN_BEGIN_TIME, &uiBegin), 0);
    // StartTime 051500 gives 5 × 60 + 15 = 315 minutes, which differs from the 330 in the table.
    EXPECT_EQ(uiBegin, 5u * 60 + 15);
    // Detaches the global store from this test's database and log, so later tests start without
    // them.
    g_StanderPara.Clear();
    g_StanderPara.SetDb(nullptr);
    g_StanderPara.SetLog(nullptr);
}

// ---- TVM running parameters (0304) -------------------------------------------------------------

Vev3104File_t TvmRecord() {
    Vev3104File_t st = {};
    // Copies sizeof ParaVer bytes of the text, with no room counted for a terminator.
    memcpy(st.ParaVer, "20240501000000", sizeof st.ParaVer);
    // Not written anywhere: values that no mapped field has.
    st.MaxBuyNum = 201;
    st.OverTime = 202;
    st.WaitTime = 203;
    memset(st.Remark, 204, sizeof st.Remark);
    st.CoinCode = 60005;
    // Written, each a value of its own.
    st.StandbyFlag = 1;
    // Each written field gets a distinct value so every row traces back to one field, for example
    // PaperCode 60003 into row 35.
    st.StandbySwitchTime = 60002;
    st.PaperCode = 60003;
    st.MaxPaperTotal = 60004;
    st.MaxPaperNum = 5;
    st.ChargePaperCode = 60006;
    st.ChargeMaxPaperTotal = 123456;
    st.ChargeMaxPaperNum = 8;
    st.NoCoinChange = 9;
    st.MaxCoinChange = 10;
    st.PaperChange = 11;
    st.MaxPaperChange = 12;
    st.PaperChangeTotal = 60013;
    st.PBoxFullNum = 60014;
    st.PBoxAlreadyFullNum = 60015;
    st.CoinFullNum = 60016;
    st.CoinAlreadyFullNum = 60017;
    st.CoinChangeEmpty = 60018;
    st.PaperChangeEmpty = 60019;
    return st;
}

TEST_F(StanderSyncTest, EachTvmValueLandsInItsOwnRow) {
    Vev3104File_t st = TvmRecord();
    Install("0304", Encode(adp_Vev3104File_t, &st));
    EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x304), 0);
    // The full map from field to row: StandbyFlag goes to 66 and PaperChangeEmpty to 74.
    EXPECT_EQ(Updated(), (Rows{{"35", "60003"},
                               {"45", "5"},
                               {"46", "60004"},
                               {"47", "60006"},
                               {"57", "8"},
                               {"58", "123456"},
                               {"59", "9"},
                               {"61", "10"},
                               {"62", "11"},
                               {"63", "12"},
                               {"64", "60013"},
                               {"66", "1"},
                               {"67", "60002"},
                               {"68", "60014"},
                               {"69", "60015"},
                               {"70", "60016"},
                               {"71", "60017"},
                               {"72", "60018"},
                               {"74", "60019"}}));
    // None of the unmapped values may appear in any row.
    EXPECT_EQ(
        Query("select count(*) from Param_Standard where RunValue in ('201', '202', '203', '204', '60005');"),
        (Rows{{"0"}}));
    // CoinCode is still decoded and kept in the analysis even though it is written to no row.
    EXPECT_EQ(m_analysis.Tvm().CoinCode, 60005);
}

// One plan call for the TVM core process handles both 0303 and 0304.
TEST_F(StanderSyncTest, TheTvmCorePlanWritesBothRunningParameterFiles) {
    Vev3104File_t tvm = TvmRecord();
    Install("0304", Encode(adp_Vev3104File_t, &tvm));
    Vev3103File_t sle = {};
    sle.MaxTicketFault = 7;
    sle.TBoxWillEmpty = 3;
    Install("0303", Encode(adp_Vev3103File_t, &sle));
    EXPECT_EQ(m_analysis.ParseParam(PROCESS_ID_TVMCORE), 0);
    // Row 28 takes MaxTicketFault 7 from 0303, and rows 66 and 74 come from the 0304 record.
    EXPECT_EQ(
        Query("select ParamId, RunValue from Param_Standard where ParamId in (28, 66, 74, 95) order by 1;"),
        (Rows{{"28", "7"}, {"66", "1"}, {"74", "60019"}, {"95", "30"}}));
    // The two files together flag 50 rows.
    EXPECT_EQ(Query("select count(*) from Param_Standard where UpdateFlag = 1;"), (Rows{{"50"}}));
}

// ---- files that are only decoded (0305, 0307, 4011) --------------------------------------------

TEST_F(StanderSyncTest, BomTcmAndRechargeParametersAreDecodedAndWriteNothing) {
    // Snapshot for the final check that the decode-only files write nothing.
    const Rows before = AllRows();
    // Not registered: each fails on its own, the dispatcher answers 0 all the same.
    EXPECT_EQ(m_analysis.ParseParam_3106_BomRunParam(), kFailed);
    EXPECT_EQ(m_analysis.ParseParam_3107_TcmRunParam(), kFailed);
    EXPECT_EQ(m_analysis.ParseParam_4011_SleRechargeParam(), kFailed);
    EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x4011), 0);

    Vev3106File_t bom = {};
    memset(bom.Remark, 'B', sizeof bom.Remark);
    Install("0305", Encode(adp_Vev3106File_t, &bom));
    Vev3107File_t tcm = {};
    memset(tcm.Remark, 'T', sizeof tcm.Remark);
    Install("0307", Encode(adp_Vev3107File_t, &tcm));
    // Each entry's second field is RechargeNum and its third is RechargeTotal, as the checks below
    // read them.
    VevTickTimeMoney_t money[2] = {{1, 10, 100, {0, 0}}, {2, 20, 200, {0, 0}}};
    Vev4011File_t recharge = {};
    memcpy(recharge.ActiveTime, "240501", sizeof recharge.ActiveTime);
    recharge.TickTimeMoney_len = 2;
    recharge.TickTimeMoney_val = money;
    Install("4011", Encode(adp_Vev4011File_t, &recharge));

    // Each decode-only file answers 0 through the dispatcher once it is installed.
    for (unsigned int uiId : {0x305u, 0x307u, 0x4011u})
        EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(uiId), 0);
    EXPECT_EQ(m_analysis.Bom().Remark[39], 'B');
    EXPECT_EQ(m_analysis.Tcm().Remark[0], 'T');
    ASSERT_EQ(m_analysis.Recharge().TickTimeMoney_len, 2u);
    EXPECT_EQ(m_analysis.Recharge().TickTimeMoney_val[1].RechargeTotal, 200);
    // A second decode of the list (the first stays alive until the analysis goes).
    EXPECT_EQ(m_analysis.ParseParam_4011_SleRechargeParam(), 0);
    // The second decode gives the same first entry, RechargeNum 10.
    EXPECT_EQ(m_analysis.Recharge().TickTimeMoney_val[0].RechargeNum, 10);
    // None of the three files touched Param_Standard.
    EXPECT_EQ(AllRows(), before);
}

}  // namespace
