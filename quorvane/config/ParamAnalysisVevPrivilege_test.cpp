/*
 * Checks the rights import end to end: RightsFile turns plain Role and Operator descriptions into
 * an encoded 0302 parameter, Install makes it loadable, and ParseParam_Privilege runs against the
 * fixture's database. Results are judged by snapshots of all eight tables, by the log text and by
 * the step counter. The fixture fixes the wall clock so that the expected import stamp is known in
 * advance. FillTables seeds one old row per table, which shows whether an import emptied a table
 * or a failure restored it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ParamFileTesting.h"
#include "Platform.h"
#include "PlatformTesting.h"

using namespace param_testing;

namespace {

// Has the same value as the import's database failure code, so the return values can be compared
// directly.
const int kDbFailed = static_cast<int>(0x80020302u);
// The fixed wall clock. SetUp derives the expected date and time from it in local time.
const time_t kNow = 1718000000;

// The same eight tables in the same order the import empties them. Tables() snapshots them in this
// order.
const char* const kTables[] = {
    "PRIV_ROLE_INFO",
    "PRIV_ROLE_FUNCTION_INFO",
    "PRIV_OPERATOR_INFO",
    "PRIV_OPERATOR_STATION_INFO",
    "PRIV_OPERATOR_ROLE_INFO",
    "PRIV_OPERATOR_DEVICE_TYPE_INFO",
    "PRIV_OPERATOR_DEVICE_INFO",
    "PRIV_OPERATOR_FUNCTION_INFO",
};

using Id4 = std::array<uint8_t, 4>;

// One role as a test states it: ucNum becomes RoleNum, strName becomes RoleDescribe, and each
// entry of vecFunctions becomes a function code.
struct Role {
    uint8_t ucNum;
    std::string strName;
    std::vector<uint8_t> vecFunctions;
};

// One operator as a test states it. The lists become its configured roles, stations and device
// types.
struct Operator {
    Id4 id;
    std::string strPwd;  // up to 16 bytes, zero-padded into the block
    uint32_t uiActive;
    uint32_t uiEffective;
    std::vector<uint8_t> vecRoles;
    std::vector<Id4> vecStations;
    std::vector<uint8_t> vecDevTypes;
};

// An operator and role parameter as the codec writes it.
std::string RightsFile(const std::vector<Role>& roles, const std::vector<Operator>& operators) {
    // Every nested list is built completely before any pointer into it is taken, because a later
    // push_back could move it. These vectors and the strings in roles must stay alive until Encode
    // has run.
    std::vector<std::vector<VevRoleFunction_t>> functions;
    std::vector<VevOperatorRole_t> fileRoles;
    for (const Role& r : roles) {
        functions.emplace_back();
        for (uint8_t f : r.vecFunctions) functions.back().push_back({f});
    }
    for (size_t i = 0; i < roles.size(); ++i) {
        VevOperatorRole_t st = {};
        st.RoleNum = roles[i].ucNum;
        st.RoleDescribe = const_cast<char*>(roles[i].strName.c_str());
        st.RoleFunction_len = static_cast<uint32_t>(functions[i].size());
        // An empty list is written as a null pointer with length zero, the case the import treats
        // as no entries.
        st.RoleFunction_val = functions[i].empty() ? nullptr : functions[i].data();
        fileRoles.push_back(st);
    }
    std::vector<std::vector<VevConfigRole_t>> opRoles;
    std::vector<std::vector<VevConfigStation_t>> opStations;
    std::vector<std::vector<VevConfigDevType_t>> opTypes;
    for (const Operator& o : operators) {
        opRoles.emplace_back();
        for (uint8_t r : o.vecRoles) opRoles.back().push_back({r});
        opStations.emplace_back();
        for (const Id4& s : o.vecStations) {
            VevConfigStation_t st = {};
            memcpy(st.StationID, s.data(), 4);
            opStations.back().push_back(st);
        }
        opTypes.emplace_back();
        for (uint8_t t : o.vecDevTypes) opTypes.back().push_back({t});
    }
    std::vector<VevOperator_t> fileOperators;
    for (size_t i = 0; i < operators.size(); ++i) {
        const Operator& o = operators[i];
        VevOperator_t st = {};
        memcpy(st.OperatorID, o.id.data(), 4);
        // Name and company are fixed, because the import shown never reads them.
        st.OperatorName = const_cast<char*>("operator name");
        st.OperatorCompany = const_cast<char*>("company");
        // st starts zeroed, so a shorter password is zero-padded. At most 16 bytes are copied, so
        // a 16-byte password leaves no terminator in the block.
        memcpy(st.OperatorPwd, o.strPwd.data(), std::min<size_t>(o.strPwd.size(), 16));
        st.ActiveTime = o.uiActive;
        st.EffectiveTime = o.uiEffective;
        st.PrivFlag = 1;
        st.ConfigRole_len = static_cast<uint32_t>(opRoles[i].size());
        st.ConfigRole_val = opRoles[i].empty() ? nullptr : opRoles[i].data();
        st.ConfigStation_len = static_cast<uint32_t>(opStations[i].size());
        st.ConfigStation_val = opStations[i].empty() ? nullptr : opStations[i].data();
        st.ConfigDevType_len = static_cast<uint32_t>(opTypes[i].size());
        st.ConfigDevType_val = opTypes[i].empty() ? nullptr : opTypes[i].data();
        fileOperators.push_back(st);
    }
    Vev3102File_t file = {};
    memcpy(file.ParaVer, "20240501000000", sizeof file.ParaVer);
    file.OperatorRole_len = static_cast<uint32_t>(fileRoles.size());
    file.OperatorRole_val = fileRoles.empty() ? nullptr : fileRoles.data();
    file.Operator_len = static_cast<uint32_t>(fileOperators.size());
    file.Operator_val = fileOperators.empty() ? nullptr : fileOperators.data();
    return Encode(adp_Vev3102File_t, &file);
}

class PrivilegeImportTest : public ParamFileTest {
  protected:
    void SetUp() override {
        ParamFileTest::SetUp();
        platform::SetWallClock(kNow);
        // The clock is set before the expected strings are formatted, so they match the stamp the
        // import reads.
        struct tm tmv {};
        localtime_r(&kNow, &tmv);
        strftime(m_szDate, sizeof m_szDate, "%Y%m%d", &tmv);
        strftime(m_szTime, sizeof m_szTime, "%H%M%S", &tmv);
    }

    // Rows another program left in every rights table.
    void FillTables() {
        // Ids 99 and FFFFFFFF never appear in the test files, so any old row that survives stands
        // out in a snapshot.
        Exec("insert into PRIV_ROLE_INFO values (99, 1, 'old role', '20200101', '000000');");
        Exec("insert into PRIV_ROLE_FUNCTION_INFO values (99, 'FF', '20200101', '000000');");
        Exec("insert into PRIV_OPERATOR_INFO values ('FFFFFFFF', 'old', 1, 2, 3, 4, '20200101', '000000');");
        Exec("insert into PRIV_OPERATOR_STATION_INFO values ('FFFFFFFF', '0000FFFF', '20200101', '000000');");
        Exec("insert into PRIV_OPERATOR_ROLE_INFO values ('FFFFFFFF', 99, '20200101', '000000');");
        Exec("insert into PRIV_OPERATOR_DEVICE_TYPE_INFO values ('FFFFFFFF', 'FF', '20200101', '000000');");
        Exec("insert into PRIV_OPERATOR_DEVICE_INFO values ('FFFFFFFF', '00000001', '20200101', '000000');");
        Exec("insert into PRIV_OPERATOR_FUNCTION_INFO values ('FFFFFFFF', 'FE', '20200101', '000000');");
    }
    // Every row of every rights table, table by table.
    std::vector<Rows> Tables() {
        std::vector<Rows> all;
        for (const char* pszTable : kTables)
            all.push_back(Query(std::string("select * from ") + pszTable + " order by 1, 2;"));
        return all;
    }
    int TotalRows() {
        int n = 0;
        for (const Rows& rows : Tables()) n += static_cast<int>(rows.size());
        return n;
    }

    platform::testing::DrivenClock m_clock;
    // Nine bytes hold YYYYMMDD and seven hold HHMMSS, each with its terminator.
    char m_szDate[9] = {0};
    char m_szTime[7] = {0};
};

// Eight old rows, an empty parameter: all eight tables end up empty, no row fails, and the change
// is committed.
TEST_F(PrivilegeImportTest, AnEmptyParameterEmptiesAllEightTablesAndCommits) {
    FillTables();
    ASSERT_EQ(TotalRows(), 8);
    Install("0302", RightsFile({}, {}));
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), 0);
    EXPECT_EQ(TotalRows(), 0);
    EXPECT_EQ(LogCount("Db Failed"), 0);
    // Committed: a second connection sees the empty tables.
    PubSleDb other;
    // A separate connection sees only committed data, so an empty count there shows the commit
    // happened.
    ASSERT_EQ(other.InitDb(platform::DataPath("/data/Afc/Data/sledb.db").c_str(), true, false), 0);
    EXPECT_EQ(db::testing::QueryRows(other, "select count(*) from PRIV_OPERATOR_INFO;"), (Rows{{"0"}}));
    other.CloseDb();
}

TEST_F(PrivilegeImportTest, TheRowsCarryTheFormattedIdsTheTextsAsTheyAreAndTheImportStamp) {
    FillTables();
    // The quote and the semicolon check that the bound password is stored as it is.
    const std::string strPwd = "Pw'd;16charsXYZ!";  // 16 non-zero bytes, no terminator in the block
    ASSERT_EQ(strPwd.size(), 16u);
    Install("0302", RightsFile({{5, "Shift 'A' staff", {10, 0xAB}}, {200, "", {}}},
                               {{{0x00, 0x00, 0x12, 0xAB},
                                 strPwd,
                                 20240101,
                                 0xFFFFFFFFu,
                                 {5, 200},
                                 {{0x01, 0x02, 0x00, 0x1F}, {0xA0, 0x0B, 0xC0, 0x0D}},
                                 {0x0A, 0x01}},
                                {{0xDE, 0xAD, 0xBE, 0xEF}, std::string("\0secret", 7), 1, 2, {}, {}, {}}}));
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), 0);

    const std::string d = m_szDate, t = m_szTime;
    // The quoted role name comes back unchanged, and role 200's empty name is stored as empty
    // text.
    EXPECT_EQ(Query("select * from PRIV_ROLE_INFO order by ROLE_ID;"),
              (Rows{{"5", "0", "Shift 'A' staff", d, t}, {"200", "0", "", d, t}}));
    EXPECT_EQ(Query("select * from PRIV_ROLE_FUNCTION_INFO order by FUNCTION_ID;"),
              (Rows{{"5", "0A", d, t}, {"5", "AB", d, t}}));
    // EffectiveTime 0xFFFFFFFF comes back as "-1" through the int cast. The second operator's
    // password block starts with a zero byte, so its password is empty.
    EXPECT_EQ(Query("select * from PRIV_OPERATOR_INFO order by OPERATOR_ID;"),
              (Rows{{"000012AB", strPwd, "20240101", "-1", "0", "0", d, t},
                    {"DEADBEEF", "", "1", "2", "0", "0", d, t}}));
    EXPECT_EQ(Query("select * from PRIV_OPERATOR_ROLE_INFO order by ROLE_ID;"),
              (Rows{{"000012AB", "5", d, t}, {"000012AB", "200", d, t}}));
    EXPECT_EQ(Query("select * from PRIV_OPERATOR_STATION_INFO order by STATION_ID;"),
              (Rows{{"000012AB", "0102001F", d, t}, {"000012AB", "A00BC00D", d, t}}));
    EXPECT_EQ(Query("select * from PRIV_OPERATOR_DEVICE_TYPE_INFO order by DEVICE_TYPE;"),
              (Rows{{"000012AB", "01", d, t}, {"000012AB", "0A", d, t}}));
    // These two tables are only emptied by the import, never filled.
    EXPECT_EQ(Query("select count(*) from PRIV_OPERATOR_DEVICE_INFO;"), (Rows{{"0"}}));
    EXPECT_EQ(Query("select count(*) from PRIV_OPERATOR_FUNCTION_INFO;"), (Rows{{"0"}}));
    // Both bound values are stored with the text type.
    EXPECT_EQ(Query("select typeof(PASSWORD), typeof(ROLE_NAME) from PRIV_OPERATOR_INFO, PRIV_ROLE_INFO "
                    "where OPERATOR_ID = '000012AB' and ROLE_ID = 5;"),
              (Rows{{"text", "text"}}));

    // The operator is logged, its password never.
    EXPECT_EQ(LogCount("OperatorID = [000012AB]"), 1);
    // Neither password may appear in the log, not even the part after the leading zero byte.
    EXPECT_EQ(LogCount(strPwd), 0);
    EXPECT_EQ(LogCount("secret"), 0);

    // A second import replaces the whole content and counts its steps on.
    const int iSteps = m_analysis.StepIndex();
    // Three steps: delete 1, roles 2, operators 3. The list steps only log iStepIndex + 1 and do
    // not move the counter.
    EXPECT_EQ(iSteps, 3);
    Exec("delete from PARAM_VERSION_CURRENT;");
    Install("0302", RightsFile({{7, "night", {1}}}, {}));
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), 0);
    EXPECT_EQ(Query("select ROLE_ID, ROLE_NAME from PRIV_ROLE_INFO;"), (Rows{{"7", "night"}}));
    // Two rows remain: role 7 and its function '01'.
    EXPECT_EQ(TotalRows(), 2);
    // The counter is not reset between imports, so the second run counts its steps as 4 to 6.
    EXPECT_EQ(m_analysis.StepIndex(), 6);
}

// Duplicates in the lists: function 10 twice, role 5 twice and station 01020304 twice. That makes
// three failed rows, while the role row, the operator row and the single device type are still
// inserted.
TEST_F(PrivilegeImportTest, ListRowsThatCannotBeInsertedAreLoggedCountedAndLeftOut) {
    Install("0302", RightsFile({{5, "staff", {10, 10, 11}}},
                               {{{0, 0, 0, 1}, "pw", 1, 2, {5, 5}, {{1, 2, 3, 4}, {1, 2, 3, 4}}, {0x0A}}}));
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), 0);
    // The role keeps its row; each list keeps the rows that could be inserted.
    EXPECT_EQ(Query("select ROLE_ID from PRIV_ROLE_INFO;"), (Rows{{"5"}}));
    EXPECT_EQ(Query("select FUNCTION_ID from PRIV_ROLE_FUNCTION_INFO order by 1;"), (Rows{{"0A"}, {"0B"}}));
    EXPECT_EQ(Query("select ROLE_ID from PRIV_OPERATOR_ROLE_INFO;"), (Rows{{"5"}}));
    EXPECT_EQ(Query("select STATION_ID from PRIV_OPERATOR_STATION_INFO;"), (Rows{{"01020304"}}));
    EXPECT_EQ(Query("select DEVICE_TYPE from PRIV_OPERATOR_DEVICE_TYPE_INFO;"), (Rows{{"0A"}}));
    // Role function lists log under step 3 and operator lists under step 4, with the failing
    // item's position out of the list length.
    EXPECT_EQ(LogCount("Step[3]：Role[1/1].Func[2/3]: Db Failed, szError = [UNIQUE constraint failed"), 1);
    EXPECT_EQ(LogCount("Step[4]：Operator[1/1].Role[2/2]: Db Failed, szError = [UNIQUE constraint failed"),
              1);
    EXPECT_EQ(LogCount("Step[4]：Operator[1/1].Station[2/2]: Db Failed"), 1);
    // The three duplicates add up to the count reported after the commit.
    EXPECT_EQ(LogCount("[3] list rows could not be inserted"), 1);
}

TEST_F(PrivilegeImportTest, AFailedStepRollsTheTablesBackToWhatTheyHeld) {
    const struct {
        const char* pszWhat;
        std::string strFile;
        const char* pszSabotage;  // run before the import, or null
        const char* pszLine;
    } cases[] = {
        {"a duplicate operator id",
         RightsFile({{5, "staff", {1}}},
                    {{{0, 0, 0, 1}, "a", 1, 2, {5}, {}, {}}, {{0, 0, 0, 1}, "b", 1, 2, {}, {}, {}}}),
         nullptr, "Step[3]：Operator[2/2]: Db Failed, szError = [UNIQUE constraint failed"},
        {"a duplicate role", RightsFile({{5, "staff", {1}}, {5, "again", {}}}, {}), nullptr,
         "Step[2]：Role[2/2]: Db Failed, szError = [UNIQUE constraint failed"},
        {"a table that cannot be emptied", RightsFile({{5, "staff", {}}}, {}),
         "create trigger keep_device before delete on PRIV_OPERATOR_DEVICE_INFO begin "
         "select raise(abort, 'device rows are kept'); end;",
         "Step[1]：Db Failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Every case starts from the same eight seeded rows.
        for (const char* pszTable : kTables) Exec(std::string("delete from ") + pszTable + ";");
        Exec("delete from PARAM_VERSION_CURRENT;");
        FillTables();
        // The trigger blocks deletes on the seventh table. Six tables are already emptied when
        // Step[1] fails, and the rollback has to restore them.
        if (c.pszSabotage != nullptr) Exec(c.pszSabotage);
        Install("0302", c.strFile);
        // The snapshot is taken after Install and any trigger, so only the import's own changes
        // can differ.
        const std::vector<Rows> before = Tables();
        const size_t nMark = LogText().size();
        // A fresh object starts its step counter at zero, which gives the step numbers in the
        // expected lines. A duplicate role fails in Step[2] and a duplicate operator id in
        // Step[3].
        CAnalysisRecords analysis(&m_log, &m_db);
        EXPECT_EQ(analysis.ParseParam_Privilege(), kDbFailed);
        EXPECT_EQ(Tables(), before);
        EXPECT_NE(LogSince(nMark).find(c.pszLine), std::string::npos) << LogSince(nMark);
        // Dropping the trigger keeps it from affecting the next case.
        Exec("drop trigger if exists keep_device;");
    }
}

TEST_F(PrivilegeImportTest, AFailedCommitReportsTheFailureAndKeepsTheTables) {
    FillTables();
    // A deferred key check that only the commit sees fails it.
    Exec("pragma foreign_keys = on;");
    // The trigger below puts an audit row for each new role, referencing the empty MISSING_ROLES.
    // The check is deferred, so every insert succeeds and only the commit fails.
    Exec(
        "create table ROLE_AUDIT (ROLE_ID integer references MISSING_ROLES(ID) deferrable initially "
        "deferred);");
    Exec("create table MISSING_ROLES (ID integer primary key);");
    Exec(
        "create trigger audit_role after insert on PRIV_ROLE_INFO begin "
        "insert into ROLE_AUDIT values (new.ROLE_ID); end;");
    Install("0302", RightsFile({{5, "staff", {}}}, {}));
    const std::vector<Rows> before = Tables();
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), kDbFailed);
    EXPECT_EQ(Tables(), before);
    EXPECT_EQ(LogCount("Commit failed"), 1);
}

TEST_F(PrivilegeImportTest, AFailedBeginTouchesNothing) {
    FillTables();
    Install("0302", RightsFile({{5, "staff", {}}}, {}));
    const std::vector<Rows> before = Tables();
    // A transaction already open on the connection: the import's own cannot begin.
    ASSERT_EQ(m_db.Begin(), 0);
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), kDbFailed);
    EXPECT_EQ(Tables(), before);  // seen inside the open transaction: no delete ran in it either
    EXPECT_EQ(m_db.Rollback(), 0);
    EXPECT_EQ(Tables(), before);
    EXPECT_EQ(LogCount("Begin transaction failed"), 1);
}

TEST_F(PrivilegeImportTest, AParameterThatCannotBeLoadedLeavesTheTablesUntouched) {
    FillTables();
    const std::vector<Rows> before = Tables();
    // Before anything is installed the parameter is not registered, so loading fails at once.
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), kFileFailed);  // not registered
    const std::string strFile =
        RightsFile({{5, "staff", {1, 2}}}, {{{0, 0, 0, 1}, "pw", 1, 2, {5}, {{1, 2, 3, 4}}, {1}}});
    // Cut inside the operator list: the roles read so far are released again.
    Install("0302", strFile.substr(0, strFile.size() - 30));
    EXPECT_EQ(m_analysis.ParseParam_Privilege(), kFileFailed);
    EXPECT_EQ(Tables(), before);
    // Failing to load the file leaves the step counter at zero.
    EXPECT_EQ(m_analysis.StepIndex(), 0);
}

}  // namespace
