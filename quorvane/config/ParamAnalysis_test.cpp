/*
 * Tests the parameter analysis against a temporary data root and database supplied by
 * ParamTableTest. Each test writes encoded parameter files into the parameter folder and registers
 * them in PARAM_VERSION_CURRENT. It then drives CParamAnalysisVev through ParseParam,
 * ParseAfcParam, DecodeMember and the synchronisation into Param_Standard, and checks return
 * codes, queried rows and log text. Every test shares the one log, so a test takes
 * LogText().size() as a mark before a call and reads only the text written after it.
 * CAnalysisUnderTest can replace the plan's steps with log lines so that the order of calls can be
 * read back.
 */
#include "ParamAnalysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AdpRecords.h"
#include "ParamAnalysisVev.h"
#include "ParamFileTesting.h"
#include "ParamTableTesting.h"
#include "StanderParamAnalysis.h"

namespace fs = std::filesystem;

namespace {

using param_testing::Encode;
using param_testing::kFailed;
using param_testing::kFileFailed;
using param_testing::kParamDir;
using param_testing::Rows;

// Renders a possibly null argument as "NULL", so a recorded step reads as
// "ParseParam_LineStationToXmlFile(NULL)" just as the expected plans write it.
std::string Arg(const char* psz) { return psz != nullptr ? psz : "NULL"; }

// The parameter analysis with the steps of the loading plan recorded in the log (the line-map export,
// a plain member, is seen by its first line) and the protected parts within reach.
class CAnalysisUnderTest : public CParamAnalysisVev {
  public:
    using CParamAnalysisVev::CParamAnalysisVev;
    using CParamAnalysisVev::DecodeMember;
    // Exposes the protected process id that ParseParam stores, so the plan test can check that it
    // equals the requested process.
    PROCESS_ID ProcessId() const { return m_em_ProcessId; }
    // Exposes the gate record kept by the 0306 synchronisation; the 0306 test reads ReleaseTime
    // from it after the decode.
    const Vev3105File_t& Gate() const { return stVev3105AgRunParam; }

    // When true, each overridden step only logs its name and arguments instead of running; it
    // defaults to false, so the fixture's m_analysis runs the real code.
    bool m_bRecordSteps = false;
    int ParseParam_LineStationToMemory() override {
        return m_bRecordSteps ? Step(__FUNCTION__, "") : CParamAnalysisVev::ParseParam_LineStationToMemory();
    }
    int ParseParam_ProductConfigToMemory() override {
        return m_bRecordSteps ? Step(__FUNCTION__, "")
                              : CParamAnalysisVev::ParseParam_ProductConfigToMemory();
    }
    int ParseParam_LineStationToXmlFile(char* psz) override {
        return m_bRecordSteps ? Step(__FUNCTION__, Arg(psz))
                              : CParamAnalysisVev::ParseParam_LineStationToXmlFile(psz);
    }
    int ParseParam_ProductConfigToXmlFile(char* psz) override {
        return m_bRecordSteps ? Step(__FUNCTION__, Arg(psz))
                              : CParamAnalysisVev::ParseParam_ProductConfigToXmlFile(psz);
    }
    // The id is formatted in hex even when the real member runs, so a recorded call reads as
    // "(0x303)"; 16 bytes hold "0x", eight hex digits of a 32-bit id and the terminator.
    int ParseParam_SynAfcParamToStandardDb(unsigned int id) override {
        char sz[16];
        snprintf(sz, sizeof sz, "0x%x", id);
        return m_bRecordSteps ? Step(__FUNCTION__, sz)
                              : CParamAnalysisVev::ParseParam_SynAfcParamToStandardDb(id);
    }

  private:
    // Writes "test step [name(args)]", the form that the plan test's regex captures as its first
    // group.
    int Step(const char* pszName, const std::string& strArgs) {
        Log().LogInfo(0, 0, "test step [%s(%s)]", pszName, strArgs.c_str());
        return kFailed;  // the plan goes on whatever a step returns
    }
};

// Fixture that adds helpers for registering files, reading the log after a mark, querying rows and
// building gate records, plus an analysis bound to the shared log and database.
class ParamAnalysisTest : public ParamTableTest {
  protected:
    // The base SetUp must run first, since it provides m_root, m_db and the sample tables that are
    // cleared here.
    void SetUp() override {
        ParamTableTest::SetUp();
        Exec("delete from PARAM_VERSION_CURRENT;");  // the sample's files are not in this root
    }

    // Registers a file name for the id (NULL when pszName is null) under a folder.
    void Register(const std::string& strId, const char* pszName, const std::string& strDir = kParamDir) {
        // The id and name pass through PubSqlQuote while the folder is inserted as given; a null
        // name stores SQL NULL, which the "no file name" case needs.
        Exec("insert into PARAM_VERSION_CURRENT (ParamId, savefilepath, savefilename) values ('" +
             PubSqlQuote(strId) + "', '" + strDir + "', " +
             (pszName ? "'" + PubSqlQuote(pszName) + "'" : std::string("NULL")) + ");");
    }
    // Writes the bytes as the parameter folder's file and registers it for the id.
    void Install(const std::string& strId, const std::string& strName, const std::string& strBytes) {
        // The file goes to kParamDir + strName under the test root, the folder the analysis reads
        // from whatever folder the registry row names.
        m_root.WriteFile(kParamDir + strName, strBytes);
        Register(strId, strName.c_str());
    }
    // Returns only the text logged after nMark, where nMark is the log's size taken before the
    // call under test.
    std::string LogSince(size_t nMark) const { return LogText().substr(nMark); }
    Rows Query(const std::string& strSql) { return db::testing::QueryRows(m_db, strSql); }

    // Builds a gate record with a fixed version, the given card limit and ReleaseTime 9; the 0306
    // test reads 9 back to show that the whole record was decoded.
    static Vev3105File_t Gate(uint8_t ucMaxCardTimes) {
        Vev3105File_t st = {};
        memcpy(st.ParaVer, "20240501000000", sizeof st.ParaVer);
        st.MaxCardTimes = ucMaxCardTimes;
        st.ReleaseTime = 9;
        return st;
    }
    std::string GateFile(uint8_t ucMaxCardTimes) {
        Vev3105File_t st = Gate(ucMaxCardTimes);
        // Encodes the record with its adp descriptor into the exact bytes of a parameter file.
        return Encode(adp_Vev3105File_t, &st);
    }

    // Constructed with the fixture's log and database and left in its non-recording mode.
    CAnalysisUnderTest m_analysis{&m_log, &m_db};
};

// ---- the interface and the factory -------------------------------------------------------------

TEST_F(ParamAnalysisTest, TheBaseClassAnswersWithNoticesAndFixedResults) {
    // Overrides only these six members, so every other call below reaches CParamAnalysis's own
    // behaviour.
    struct CBare : CParamAnalysis {
        using CParamAnalysis::CParamAnalysis;
        int ParseParam_Privilege() override { return 1; }
        int ParseParam_LineStationToMemory() override { return 1; }
        int ParseParam_LineStationToXmlFile(char*) override { return 1; }
        int ParseParam_ProductConfigToMemory() override { return 1; }
        int ParseParam_ProductConfigToXmlFile(char*) override { return 1; }
        int ParseParam_RechargeConfigToXmlFile(char*) override { return 1; }
    } bare(&m_log, &m_db);
    // Sentinels that show the base class writes nothing into its output arguments.
    char szName[8] = "keep";
    unsigned int uiValue = 7;
    const int results[] = {bare.ParseParam_SynAfcParamToStandardDb(0x303),
                           bare.ParseParam(PROCESS_ID_QUORVANE),
                           bare.GetStationNameCN(1, szName),
                           bare.GetStationNameEN(1, szName),
                           bare.GetProductNameCN(1, szName),
                           bare.GetProductNameEN(1, szName),
                           bare.GetStanderParamValue(1, szName),
                           bare.GetStanderParamValue(1, &uiValue),
                           bare.PrintLogofStationName(),
                           bare.PrintLogofProductName(),
                           bare.ParseAfcParam(const_cast<char*>("0306"), &uiValue)};
    for (int r : results) EXPECT_EQ(r, 0);
    EXPECT_TRUE(bare.IsSupportPrePayCardBuySJTTicket(1));
    EXPECT_TRUE(bare.IsSupportRechargingTvm(1));
    EXPECT_STREQ(szName, "keep");
    EXPECT_EQ(uiValue, 7u);
    // The eleven calls in results plus the two bool queries make the 13 notices.
    EXPECT_EQ(LogCount("not implemented by this class"), 13);
}

TEST_F(ParamAnalysisTest, TheFactoryCreatesTheImplementationByItsName) {
    // The factory builds an object from the class name; the first &m_log goes to CreateObject
    // itself and the rest to the constructor. An unknown name yields nullptr.
    std::unique_ptr<CParamAnalysis> p(
        CParamAnalysisFactory::Instance().CreateObject(&m_log, "CParamAnalysisVev", &m_log, &m_db));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(dynamic_cast<CParamAnalysisVev*>(p.get()), nullptr);
    EXPECT_EQ(CParamAnalysisFactory::Instance().CreateObject(&m_log, "CParamAnalysisNone", &m_log, &m_db),
              nullptr);
}

// ---- the loading plan --------------------------------------------------------------------------

TEST_F(ParamAnalysisTest, EachProcessRunsItsPlanInOrderWhateverTheStepsReturn) {
    const std::string kLineStation = "ParseParam_LineStationToMemory()";
    const std::string kProducts = "ParseParam_ProductConfigToMemory()";
    // Each process maps to the steps expected in order; an empty list means no step runs and "No
    // Afc Param Need Load" is logged.
    const struct {
        PROCESS_ID emProcess;
        std::vector<std::string> steps;
    } cases[] = {
        {PROCESS_ID_OPER, {kLineStation}},
        {PROCESS_ID_BOMTICKET,
         {kLineStation, kProducts, "ParseParam_LineStationToXmlFile(NULL)",
          "ParseParam_ProductConfigToXmlFile(NULL)", "ParseParam_SynAfcParamToStandardDb(0x303)",
          "ParseParam_SynAfcParamToStandardDb(0x305)"}},
        {PROCESS_ID_QUORVANE,
         {kLineStation, kProducts, "ParseParam_SynAfcParamToStandardDb(0x303)",
          "ParseParam_SynAfcParamToStandardDb(0x306)"}},
        {PROCESS_ID_TVMCORE,
         {"ParseParam_SynAfcParamToStandardDb(0x303)", "ParseParam_SynAfcParamToStandardDb(0x304)"}},
        {PROCESS_ID_TVMTICKET,
         {kLineStation, kProducts,
          "ParseParam_ProductConfigToXmlFile(/data/Afc/Run/tvm_ui/xmlFile/ProductConfig.xml)",
          "ParseParam_TvmUIVersionToXmlFile(NULL, NULL)"}},
        {PROCESS_ID_EQM,
         {kLineStation, kProducts,
          "ParseParam_TvmUIVersionToXmlFile(/data/Afc/Run/bom_ui/images/left, "
          "/data/Afc/Run/bom_ui/xmlFile/line)",
          "ParseParam_LineStationToXmlFile(NULL)"}},
        {PROCESS_ID_BOOT, {}},
        {PROCESS_ID_COMM, {}},
        {PROCESS_ID_TVMBILL, {}},
        {PROCESS_ID_TVMCOIN, {}},
        {PROCESS_ID_TVMISSUE, {}},
        {PROCESS_ID_UNKNOWN, {}},
    };
    // A recorded step, or the first line of the line-map export.
    const std::regex step(
        R"(test step \[(\w+\(.*\))\]|CParamAnalysisVev\.(\w+)\(\)-\[\d+\] 线路图导出 \((.*)\))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emProcess);
        // A fresh object per case keeps each case's process id and steps apart.
        CAnalysisUnderTest analysis(&m_log, &m_db);
        analysis.m_bRecordSteps = true;
        const size_t nMark = LogText().size();
        EXPECT_EQ(analysis.ParseParam(c.emProcess), 0);
        EXPECT_EQ(analysis.ProcessId(), c.emProcess);
        const std::string log = LogSince(nMark);
        std::vector<std::string> seen;
        // Group 1 holds a recorded step. Otherwise groups 2 and 3 rebuild "name(args)" from the
        // first line of the line-map export, which is not overridden, e.g. the two-path
        // ParseParam_TvmUIVersionToXmlFile for EQM.
        for (std::sregex_iterator it(log.begin(), log.end(), step), end; it != end; ++it)
            seen.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str() + "(" + (*it)[3].str() + ")");
        EXPECT_EQ(seen, c.steps);
        // ParseParam logs the process id in decimal.
        EXPECT_NE(log.find("emProcessId = [" + std::to_string(c.emProcess) + "]"), std::string::npos);
        // Every step is followed by its result line.
        int nResults = 0;
        // Each search restarts one past the last hit, so every occurrence counts once; BOMTICKET,
        // for example, must show six result lines.
        for (size_t at = log.find(" iRet = ["); at != std::string::npos; at = log.find(" iRet = [", at + 1))
            ++nResults;
        EXPECT_EQ(nResults, static_cast<int>(c.steps.size()));
        // The notice appears exactly when the plan is empty, e.g. for BOOT or UNKNOWN, and never
        // alongside steps.
        EXPECT_EQ(log.find("No Afc Param Need Load") != std::string::npos, c.steps.empty());
    }
}

// ---- locating and decoding one parameter file --------------------------------------------------

TEST_F(ParamAnalysisTest, DataPackIdsDecodeAPacketOfTheirOwnTableWithTheIdTextAsGiven) {
    // A packet whose message type matches its own table id 001A, with two body fields to read
    // back.
    DLPacket_t packet = {};
    packet.PacketHeader.MessageType = 0x001A;
    packet.PacketBody.body_u.F001A.MaxFileNum = 77;
    packet.PacketBody.body_u.F001A.DeviceIP = 0x0A000102;
    Install("001A", "PRM.001A", Encode(adp_DLPacket_t, &packet));

    DLPacket_t got = {};
    // The id selects the record type, so the whole packet, header and body, is filled.
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("001A"), &got), 0);
    EXPECT_EQ(got.PacketHeader.MessageType, 0x001A);
    EXPECT_EQ(got.PacketBody.body_u.F001A.MaxFileNum, 77);
    EXPECT_EQ(got.PacketBody.body_u.F001A.DeviceIP, 0x0A000102u);
    EXPECT_NE(LogText().find("iParamID = 001A"), std::string::npos);

    // The registry is asked with the text as given: "001a" does not find the row "001A" ...
    DLPacket_t lower = {};
    // The lookup uses the id text unchanged, so the lowercase id misses the uppercase row and logs
    // the query failure once.
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("001a"), &lower), kFileFailed);
    EXPECT_EQ(LogCount("Dd query failed, 0 >=iRow || ppDbResult[iColumn]== NULL "), 1);
    // ... but a row of its own, and then reads the same number, so the same record type.
    Register("001a", "PRM.001A");
    // With its own row, "001a" reads the same file and decodes it as the same packet type.
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("001a"), &lower), 0);
    EXPECT_EQ(lower.PacketBody.body_u.F001A.MaxFileNum, 77);

    // A packet of another table under the id is refused at its message type.
    DLPacket_t stations = {};
    // A stations packet (type 0x0002) stored under id 0001 fails because its message type is not
    // the table's; the log names the file and an error number.
    stations.PacketHeader.MessageType = 0x0002;
    Install("0001", "PRM.0001", Encode(adp_DLPacket_t, &stations));
    DLPacket_t lines = {};
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("0001"), &lines), kFileFailed);
    EXPECT_NE(LogText().find(
                  "参数文件[/data/Afc/SoftUpdate/currentversion/PRM.0001]解析失败,  adp.iErrNo = 00002AC4"),
              std::string::npos);
}

TEST_F(ParamAnalysisTest, TheFirstRowOfAnIdNamesTheFileInTheParameterFolder) {
    // Two rows for one id: the decode reads PRM.0306.a, shown by MaxCardTimes 3 rather than 4 and
    // by the single "start" line for that path.
    m_root.WriteFile(std::string(kParamDir) + "PRM.0306.a", GateFile(3));
    m_root.WriteFile(std::string(kParamDir) + "PRM.0306.b", GateFile(4));
    Register("0306", "PRM.0306.a");
    Register("0306", "PRM.0306.b");
    Vev3105File_t st = {};
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("0306"), &st), 0);
    EXPECT_EQ(st.MaxCardTimes, 3);
    EXPECT_EQ(LogCount("开始解析参数文件[/data/Afc/SoftUpdate/currentversion/PRM.0306.a]"), 1);

    // The folder the downloader named is not consulted.
    m_root.WriteFile("/data/Afc/DownloadTmp/PRM.0303.x", "whatever");
    // The registered folder is DownloadTmp, but the path is built from the parameter folder, so
    // the open fails even though the file exists in DownloadTmp.
    Register("0303", "PRM.0303.x", "/data/Afc/DownloadTmp/");
    Vev3103File_t sle = {};
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("0303"), &sle), kFileFailed);
    EXPECT_EQ(LogCount("参数文件[/data/Afc/SoftUpdate/currentversion/PRM.0303.x]打开失败"), 1);
}

TEST_F(ParamAnalysisTest, FilesThatCannotBeLocatedOrDecodedFailWithTheirLine) {
    // 300 characters; the expected line shows only the first 255, so the logged name is cut there.
    std::string strLong(300, 'p');
    // 67 bytes, as long as a BOM running-parameter file: the gate record takes its first 38.
    const std::string strBom = GateFile(3) + std::string(29, '\x5A');
    // Per case: the id (null for none), the registered name, whether a NULL name is registered,
    // the file bytes, the expected result and a log fragment (empty means it is not checked).
    const struct {
        const char* pszWhat;
        const char* pszId;  // null: no id
        const char* pszRegistered;
        bool bRegisterNull;
        std::string strFile;  // written under the registered name when not empty
        int iResult;
        std::string strLine;
    } cases[] = {
        {"no id", nullptr, nullptr, false, "", kFileFailed, "pszParamId == NULL"},
        {"not registered", "0306", nullptr, false, "", kFileFailed,
         "Dd query failed, 0 >=iRow || ppDbResult[iColumn]== NULL "},
        {"no file name", "0306", nullptr, true, "", kFileFailed,
         "Dd query failed, 0 >=iRow || ppDbResult[iColumn]== NULL "},
        {"a file of another record, long enough", "0306", "PRM.0306.bom", false, strBom, 0, ""},
        {"a file ending after MaxCardTimes", "0306", "PRM.0306.short", false, strBom.substr(0, 12),
         kFileFailed,
         "参数文件[/data/Afc/SoftUpdate/currentversion/PRM.0306.short]解析失败,  adp.iErrNo = 00000814"},
        {"an id outside the table", "0099", "PRM.0099", false, strBom, kFileFailed,
         "参数文件[/data/Afc/SoftUpdate/currentversion/PRM.0099]解析失败,  adp.iErrNo = 00000000"},
        {"a path", "0306", "../x", false, "", kFileFailed, "登记的文件名[../x]不是参数目录中的一个文件名"},
        {"a sub-folder", "0306", "sub/PRM.0306", false, "", kFileFailed,
         "登记的文件名[sub/PRM.0306]不是参数目录中的一个文件名"},
        {"the folder itself", "0306", "..", false, "", kFileFailed,
         "登记的文件名[..]不是参数目录中的一个文件名"},
        {"an empty name", "0306", "", false, "", kFileFailed, "登记的文件名[]不是参数目录中的一个文件名"},
        {"an over-long name", "0306", strLong.c_str(), false, "", kFileFailed,
         "登记的文件名[" + strLong.substr(0, 255) + "]不是参数目录中的一个文件名"},
    };
    // Good files where the refused names would lead.
    m_root.WriteFile("/data/Afc/SoftUpdate/x", GateFile(3));
    // Real files sit where "../x" and "sub/PRM.0306" would lead, so those cases fail on the name
    // check rather than on a missing file.
    m_root.WriteFile(std::string(kParamDir) + "sub/PRM.0306", GateFile(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case starts from an empty registry.
        Exec("delete from PARAM_VERSION_CURRENT;");
        // Nothing is registered for "no id" and "not registered"; "no file name" registers a row
        // with a NULL name.
        if (c.pszRegistered != nullptr || c.bRegisterNull) Register(c.pszId, c.pszRegistered);
        if (!c.strFile.empty()) m_root.WriteFile(kParamDir + std::string(c.pszRegistered), c.strFile);
        const size_t nMark = LogText().size();
        Vev3105File_t st = {};
        // A null id passes through const_cast unchanged, reaching the "pszParamId == NULL" check.
        EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>(c.pszId), &st), c.iResult);
        if (!c.strLine.empty()) {
            EXPECT_NE(LogSince(nMark).find(c.strLine), std::string::npos) << LogSince(nMark);
        }
    }

    // The registry cannot be read.
    Exec("drop table PARAM_VERSION_CURRENT;");
    // With the table dropped, the query itself fails and logs "iRet != 0" instead of the
    // row-missing line.
    Vev3105File_t st = {};
    EXPECT_EQ(m_analysis.ParseAfcParam(const_cast<char*>("0306"), &st), kFileFailed);
    EXPECT_EQ(LogCount("Dd query failed, iRet != 0"), 1);
}

TEST_F(ParamAnalysisTest, AMemberDecodedAgainKeepsItsEarlierDecodeUntilDestruction) {
    // One role entry with a string, so the decoded record owns nested memory that can be tracked
    // across decodes.
    VevOperatorRole_t role = {};
    role.RoleNum = 7;
    role.RoleDescribe = const_cast<char*>("station master");
    Vev3102File_t file = {};
    file.OperatorRole_len = 1;
    file.OperatorRole_val = &role;
    Install("0302", "PRM.0302", Encode(adp_Vev3102File_t, &file));

    Vev3102File_t rights = {};  // outlives the analysis, which releases what it decoded into it
    {
        CAnalysisUnderTest analysis(&m_log, &m_db);
        // DecodeMember takes the record size, which must match the id's record type.
        ASSERT_EQ(analysis.DecodeMember("0302", &rights, sizeof rights), 0);
        ASSERT_EQ(rights.OperatorRole_len, 1u);
        const VevOperatorRole_t* pFirst = rights.OperatorRole_val;
        ASSERT_EQ(analysis.DecodeMember("0302", &rights, sizeof rights), 0);
        // The second decode puts new storage into the same record, and the first pointer is not
        // reused.
        EXPECT_NE(rights.OperatorRole_val, pFirst);
        // A copy taken from the first decode still reads (the sanitizer build checks the memory).
        EXPECT_STREQ(pFirst->RoleDescribe, "station master");
        EXPECT_STREQ(rights.OperatorRole_val->RoleDescribe, "station master");

        // A record of another size than the id's type is refused untouched.
        Vev3103File_t wrong = {};
        wrong.MaxTicketFault = 9;
        // A Vev3103 record has another size than 0302's type, so it is refused and MaxTicketFault
        // keeps its 9.
        EXPECT_EQ(analysis.DecodeMember("0302", &wrong, sizeof wrong), kFileFailed);
        EXPECT_EQ(wrong.MaxTicketFault, 9);
    }
    EXPECT_EQ(rights.OperatorRole_val, nullptr);  // released with the object
}

// ---- synchronisation into Param_Standard -------------------------------------------------------

TEST_F(ParamAnalysisTest, The0303FileSetsEveryRowOfItsMappingWithTheClockOfTheDevice) {
    // Fixing the wall clock makes the stamp predictable; the expected date and time come from the
    // same local conversion.
    platform::testing::DrivenClock clock;
    platform::SetWallClock(1718000000);
    char szDate[9], szTime[7];
    {
        const time_t t = 1718000000;
        struct tm tmv {};
        localtime_r(&t, &tmv);
        // Buffers of 9 and 7 hold "YYYYMMDD" and "HHMMSS" with their terminators.
        strftime(szDate, sizeof szDate, "%Y%m%d", &tmv);
        strftime(szTime, sizeof szTime, "%H%M%S", &tmv);
    }
    Vev3103File_t st = {};
    memcpy(st.ParaVer, "20240501000000", sizeof st.ParaVer);
    st.MaxTicketFault = 1;
    st.WaitTimeCard = 2;
    st.RetryTimes = 3;
    st.TicketType = 0x0B0B;  // 2827, written nowhere
    st.PwdTime = 5;
    st.LoginTimes = 6;
    st.LoginOutTime = 7;
    st.AlarmTime = 8;
    st.TBoxWillEmpty = 25;
    st.TBoxAlreadyEmpty = 11;
    st.TBoxWillFull = 12;
    st.TBoxAlreadyFull = 13;
    st.InvalidWillFull = 14;
    st.InvalidAlreadyFull = 255;
    Install("0303", "PRM.0303", Encode(adp_Vev3103File_t, &st));
    // Rows 7 and 9 are outside 0303's mapping; the snapshot proves they are left untouched.
    const Rows before = Query("select * from Param_Standard where ParamId in (7, 9) order by ParamId;");

    EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x303), 0);
    // Rows 28-34 take MaxTicketFault through AlarmTime, skipping TicketType. Rows 75-80 take the
    // box thresholds times ten, e.g. TBoxWillEmpty 25 gives 250 and InvalidAlreadyFull 255 gives
    // 2550. Rows 83-87 repeat 1, 5, 6, 7 and 8, and rows 88-100 repeat 28-34 and 75-80.
    const Rows want = {
        {"28", "1"},     {"29", "2"},   {"30", "3"},   {"31", "5"},   {"32", "6"},   {"33", "7"},
        {"34", "8"},     {"75", "250"}, {"76", "110"}, {"77", "120"}, {"78", "130"}, {"79", "140"},
        {"80", "2550"},  {"83", "1"},   {"84", "5"},   {"85", "6"},   {"86", "7"},   {"87", "8"},
        {"88", "1"},     {"89", "2"},   {"90", "3"},   {"91", "5"},   {"92", "6"},   {"93", "7"},
        {"94", "8"},     {"95", "250"}, {"96", "110"}, {"97", "120"}, {"98", "130"}, {"99", "140"},
        {"100", "2550"},
    };
    const std::string strStamp =
        std::string("UpdateFlag = 1 and UpdateDate = '") + szDate + "' and UpdateTime = '" + szTime + "'";
    EXPECT_EQ(Query("select ParamId, RunValue from Param_Standard where " + strStamp + " order by ParamId;"),
              want);
    // The 31 updated rows already existed, so the table stays at 34 rows.
    EXPECT_EQ(Query("select count(*) from Param_Standard;"), (Rows{{"34"}}));  // no row created
    EXPECT_EQ(Query("select * from Param_Standard where ParamId in (7, 9) order by ParamId;"), before);
    // Neither TicketType (2827) nor the unscaled 11 from TBoxAlreadyEmpty was written anywhere.
    EXPECT_EQ(Query("select count(*) from Param_Standard where RunValue = '2827' or RunValue = '11';"),
              (Rows{{"0"}}));
}

TEST_F(ParamAnalysisTest, The0306FileSetsTheCardLimitCreatingAMissingRowFirst) {
    // Row 101 takes the card limit 4 and is flagged as updated.
    Install("0306", "PRM.0306", GateFile(4));
    EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x306), 0);
    EXPECT_EQ(m_analysis.Gate().ReleaseTime, 9);
    EXPECT_EQ(Query("select RunValue, UpdateFlag from Param_Standard where ParamId = 101;"),
              (Rows{{"4", "1"}}));

    // With row 101 deleted, the member inserts it first with the defaults checked below, then sets
    // RunValue to 4.
    Exec("delete from Param_Standard where ParamId = 101;");
    EXPECT_EQ(m_analysis.ParseParam_3105_AgRunParam(), 0);
    const Rows row = Query(
        "select ParamId, ParamType, ParamSubType, DefaultValue, RunValue, ParamMinValue, "
        "ParamMaxValue, ParamDesc, UseFlag, UpdateFlag from Param_Standard where ParamId = 101;");
    EXPECT_EQ(row, (Rows{{"101", "1", "1", "111111", "4", "1", "1", "11111", "1", "1"}}));
    // Only 0306 has been decoded: the other rows are as the sample has them.
    EXPECT_EQ(Query("select count(*) from Param_Standard where UpdateFlag = 1;"), (Rows{{"1"}}));
}

TEST_F(ParamAnalysisTest, AFileThatCannotBeDecodedWritesNothing) {
    const Rows before = Query("select * from Param_Standard order by rowid;");
    // 0303 is not registered, so the member fails before writing.
    EXPECT_EQ(m_analysis.ParseParam_3103_SleRunParam(), kFailed);  // not registered
    // 37 bytes, one short of the 38 the gate record takes, so the decode fails and logs its error
    // number.
    Install("0306", "PRM.0306", GateFile(4).substr(0, 37));
    EXPECT_EQ(m_analysis.ParseParam_3105_AgRunParam(), kFailed);
    EXPECT_EQ(LogCount("adp.iErrNo = 00008110"), 1);
    // The dispatcher returns 0 even though its member failed.
    EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(0x303),
              0);  // the dispatcher answers 0 all the same
    EXPECT_EQ(Query("select * from Param_Standard order by rowid;"), before);
}

TEST_F(ParamAnalysisTest, EveryIdRunsItsOwnSynchronisationAndOthersNothing) {
    // The member names do not follow the id digits: 0x303 runs 3103, 0x305 runs 3106 and 0x306
    // runs 3105. Ids with a null member run no member.
    const struct {
        unsigned int uiId;
        const char* pszMember;  // null: none
    } cases[] = {
        {0x1A, "ParseParam_001A_PointCommuInfo"},
        {0x301, "ParseParam_0301_StaPointAllocation"},
        {0x303, "ParseParam_3103_SleRunParam"},
        {0x304, "ParseParam_3104_TvmRunParam"},
        {0x305, "ParseParam_3106_BomRunParam"},
        {0x306, "ParseParam_3105_AgRunParam"},
        {0x307, "ParseParam_3107_TcmRunParam"},
        {0x4011, "ParseParam_4011_SleRechargeParam"},
        {0x302, nullptr},
        {0x4010, nullptr},
        {0x1B, nullptr},
    };
    // Matches member names with a four-hex-digit code as the analysis logs them.
    const std::regex member(R"(CParamAnalysisVev\.(ParseParam_[0-9A-F]{4}_\w+)\(\))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uiId);
        const size_t nMark = LogText().size();
        EXPECT_EQ(m_analysis.ParseParam_SynAfcParamToStandardDb(c.uiId), 0);
        const std::string log = LogSince(nMark);
        std::set<std::string> seen;
        for (std::sregex_iterator it(log.begin(), log.end(), member), end; it != end; ++it)
            seen.insert((*it)[1]);
        // A set, so a member that logs its name several times still counts once.
        EXPECT_EQ(seen, c.pszMember ? std::set<std::string>{c.pszMember} : std::set<std::string>{});
    }
}

TEST_F(ParamAnalysisTest, TheNumberWriteNeedsTheTableAndTheTextWriteAnExistingRow) {
    // The address holds a quote and SQL text; the later query shows that the whole string is
    // stored as the value and the table survives.
    char szAddress[] = "10.0.1.2'; drop table Param_Standard; --";
    // With no row 161, the text write still returns 0 and creates nothing.
    EXPECT_EQ(m_analysis.UpdateStanderParamValueToDB(PARAM_STD_YKT_SERVER_IP1, szAddress), 0);
    EXPECT_EQ(Query("select count(*) from Param_Standard where ParamId = 161;"), (Rows{{"0"}}));

    Exec("insert into Param_Standard (ParamId, RunValue, UpdateFlag) values (161, '0.0.0.0', 0);");
    EXPECT_EQ(m_analysis.UpdateStanderParamValueToDB(PARAM_STD_YKT_SERVER_IP1, szAddress), 0);
    EXPECT_EQ(Query("select RunValue, UpdateFlag from Param_Standard where ParamId = 161;"),
              (Rows{{szAddress, "1"}}));

    Exec("drop table Param_Standard;");
    // With the table gone, the number write returns -4 and logs the database error.
    EXPECT_EQ(m_analysis.UpdateStanderParamValueToDB(AG_MAX_CARD_SEMPHORE_NUM, 3u), -4);
    EXPECT_EQ(LogCount("PARAM_STANDARD 参数数据库错误"), 1);
    // The text write returns nonzero and logs the database's own message.
    EXPECT_NE(m_analysis.UpdateStanderParamValueToDB(PARAM_STD_YKT_SERVER_IP1, szAddress), 0);
    EXPECT_EQ(LogCount("szError = [no such table: Param_Standard]"), 1);
}

TEST_F(ParamAnalysisTest, AFailingRowIsLoggedAndTheOthersAreWritten) {
    // Row 95 refuses every change; the rows before and after it are still committed.
    Exec(
        "create trigger keep95 before update on Param_Standard when old.ParamId = 95 "
        "begin select raise(abort, 'row 95 is locked'); end;");
    // The fields are set so that written rows differ from the sample: 28 becomes 2, 75 becomes 300
    // and 100 becomes 90.
    Vev3103File_t st = {};
    st.MaxTicketFault = 2;
    st.TBoxWillEmpty = 30;
    st.InvalidAlreadyFull = 9;
    Install("0303", "PRM.0303", Encode(adp_Vev3103File_t, &st));
    // The member still returns 0 when one row fails; the trigger's message is logged once.
    EXPECT_EQ(m_analysis.ParseParam_3103_SleRunParam(), 0);
    EXPECT_EQ(LogCount("szError = [row 95 is locked]"), 1);
    // Row 95 keeps the sample's 200 while its neighbours take the new values.
    EXPECT_EQ(Query("select ParamId, RunValue from Param_Standard where ParamId in (28, 75, 95, 100) order "
                    "by ParamId;"),
              (Rows{{"28", "2"}, {"75", "300"}, {"95", "200"}, {"100", "90"}}));
}

TEST_F(ParamAnalysisTest, TheStandardReadsOfTheAnalysisLeaveTheOutputAlone) {
    char szValue[8] = "keep";
    unsigned int uiValue = 5;
    // These reads on the analysis return 0 and leave both outputs as they were.
    EXPECT_EQ(m_analysis.GetStanderParamValue(AG_MAX_CARD_SEMPHORE_NUM, szValue), 0);
    EXPECT_EQ(m_analysis.GetStanderParamValue(AG_MAX_CARD_SEMPHORE_NUM, &uiValue), 0);
    EXPECT_STREQ(szValue, "keep");
    EXPECT_EQ(uiValue, 5u);
}

TEST_F(ParamAnalysisTest, TheStandardStoreReadsTheNewValuesAtItsNextLoad) {
    // g_StanderPara is a global; its log and database are detached at the end so later tests do
    // not reach this test's objects.
    g_StanderPara.SetLog(&m_log);
    g_StanderPara.SetDb(&m_db);
    // The store loads its values here; the sample's card limit is 1.
    ASSERT_EQ(g_StanderPara.ParseStanderParam(6), 0);
    unsigned int uiCards = 0, uiAlmostEmpty = 0;
    ASSERT_EQ(g_StanderPara.GetStanderParamValue(AG_MAX_CARD_SEMPHORE_NUM, &uiCards), 0);
    EXPECT_EQ(uiCards, 1u);

    Install("0306", "PRM.0306", GateFile(6));
    Vev3103File_t st = {};
    st.TBoxWillEmpty = 17;
    Install("0303", "PRM.0303", Encode(adp_Vev3103File_t, &st));
    // The 0303 and 0306 synchronisations change the table, but the store keeps what it loaded
    // until ParseStanderParam runs again.
    EXPECT_EQ(m_analysis.ParseParam(PROCESS_ID_QUORVANE), 0);
    ASSERT_EQ(g_StanderPara.GetStanderParamValue(AG_MAX_CARD_SEMPHORE_NUM, &uiCards), 0);
    EXPECT_EQ(uiCards, 1u);  // loaded before

    ASSERT_EQ(g_StanderPara.ParseStanderParam(6), 0);
    ASSERT_EQ(g_StanderPara.GetStanderParamValue(AG_MAX_CARD_SEMPHORE_NUM, &uiCards), 0);
    ASSERT_EQ(g_StanderPara.GetStanderParamValue(QUOR_VANE_BOX_ALMOST_EMPTY_NUM, &uiAlmostEmpty), 0);
    EXPECT_EQ(uiCards, 6u);
    // TBoxWillEmpty 17 is stored times ten, giving 170.
    EXPECT_EQ(uiAlmostEmpty, 170u);
    g_StanderPara.Clear();
    g_StanderPara.SetDb(nullptr);
    g_StanderPara.SetLog(nullptr);
}

// ---- the sample data root ----------------------------------------------------------------------

// The sample files, written without the codec, decode to the values their generator states, and the
// sample database registers them and holds every row they set.
TEST_F(ParamTableTest, TheSampleFilesSetTheSampleRows) {
    // The parameter folder is created first, since copy_file does not create directories.
    ASSERT_EQ(platform::MakeDirs(m_root.Afc("SoftUpdate/currentversion")), 0);
    for (const char* pszName : {"PRM.0303.20240501.01", "PRM.0306.20240501.01"})
        fs::copy_file(platform::testing::SourceDir() + "/config/sample/SoftUpdate/currentversion/" + pszName,
                      m_root.Afc(std::string("SoftUpdate/currentversion/") + pszName));
    CParamAnalysisVev analysis(&m_log, &m_db);
    Vev3103File_t sle = {};
    ASSERT_EQ(analysis.ParseAfcParam(const_cast<char*>("0303"), &sle), 0);
    // ParaVer is compared over its full fixed width.
    EXPECT_EQ(std::string(sle.ParaVer, sizeof sle.ParaVer), "20240501000000");
    EXPECT_EQ(sle.TicketType, 0x0101);
    EXPECT_EQ(sle.TBoxWillEmpty, 25);
    EXPECT_EQ(sle.InvalidAlreadyFull, 50);
    Vev3105File_t gate = {};
    ASSERT_EQ(analysis.ParseAfcParam(const_cast<char*>("0306"), &gate), 0);
    EXPECT_EQ(gate.MaxCardTimes, 3);
    EXPECT_EQ(gate.BrokeSound, 0x0301);

    // Snapshot of the ids, to show that the synchronisation adds and removes no rows.
    const Rows before = db::testing::QueryRows(m_db, "select ParamId from Param_Standard order by ParamId;");
    EXPECT_EQ(analysis.ParseParam(PROCESS_ID_QUORVANE), 0);
    EXPECT_EQ(db::testing::QueryRows(m_db, "select ParamId from Param_Standard order by ParamId;"), before);
    // 32 flagged rows: the 31 rows mapped from 0303 plus row 101 from 0306.
    EXPECT_EQ(db::testing::QueryRows(m_db, "select count(*) from Param_Standard where UpdateFlag = 1;"),
              (Rows{{"32"}}));
    // Rows 75 and 95 both take TBoxWillEmpty 25 times ten, and row 101 takes MaxCardTimes 3.
    EXPECT_EQ(
        db::testing::QueryRows(
            m_db,
            "select ParamId, RunValue from Param_Standard where ParamId in (75, 95, 101) order by ParamId;"),
        (Rows{{"75", "250"}, {"95", "250"}, {"101", "3"}}));
    // Each value lies in its row's range, so the standard store answers it.
    EXPECT_EQ(db::testing::QueryRows(m_db,
                                     "select count(*) from Param_Standard where UpdateFlag = 1 and "
                                     "(cast(RunValue as integer) < cast(ParamMinValue as integer) or "
                                     "cast(RunValue as integer) > cast(ParamMaxValue as integer));"),
              (Rows{{"0"}}));
}

}  // namespace
