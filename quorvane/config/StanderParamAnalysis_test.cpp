/*
 * Tests cStanderParamAnalysis against a Param_Standard table that is emptied before each test, and
 * tests the pure ParseOperDayLine decoder. Each fixture test inserts rows with Row, loads them
 * with ParseStanderParam, and reads them back through Read, which turns a failed lookup into -1.
 * Many checks also count log lines to confirm what a load or a file read reported. The
 * OperatringDay.ini tests write the file first and then use a fresh store, because a store reads
 * the file only once unless LoadOperDayIniFile is called.
 */
#include "StanderParamAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ParamTableTesting.h"

namespace {

class StanderParamTest : public ParamTableTest {
protected:
    void SetUp() override {
        ParamTableTest::SetUp();
        // Each test starts from an empty table, so the two-row minimum and the first-row-of-an-id
        // rule see only the rows that test inserts.
        Exec("delete from Param_Standard;");
    }
    // One row; "NULL" stores NULL.
    void Row(int iId, const std::string& strDefault, const std::string& strRun, const std::string& strMin,
             const std::string& strMax, const std::string& strDesc = "row") {
        // "NULL" goes into the SQL bare, so the column stores NULL. Every other text goes between
        // single quotes as it stands.
        auto q = [](const std::string& s) { return s == "NULL" ? s : "'" + s + "'"; };
        // ParamType 1, ParamSubType 0 and UpdateFlag 0 are fixed. Only the id, the four value
        // texts and the description vary between rows.
        Exec("insert into Param_Standard (ParamId, ParamType, ParamSubType, DefaultValue, RunValue, "
             "ParamMinValue, ParamMaxValue, UpdateFlag, ParamDesc) values (" +
             std::to_string(iId) + ", 1, 0, " + q(strDefault) + ", " + q(strRun) + ", " + q(strMin) + ", " +
             q(strMax) + ", 0, " + q(strDesc) + ");");
    }
    // The value of an id, or -1 when it is absent.
    long long Read(unsigned int uiId) { return Read(m_std, uiId); }
    // This static form lets tests read from stores other than m_std, such as the bare store and
    // the per-case stores.
    static long long Read(cStanderParamAnalysis& store, unsigned int uiId) {
        // The 12345 sentinel must survive a failed read. Since uiValue is unsigned, a successful
        // read lies in 0..4294967295 and can never equal the -1 returned below.
        unsigned int uiValue = 12345;
        if (store.GetStanderParamValue(uiId, &uiValue) != 0) {
            EXPECT_EQ(uiValue, 12345u) << "a failed read leaves the caller's value";
            return -1;
        }
        return uiValue;
    }
    void WriteIni(const std::string& strText) { m_root.WriteFile("/data/Afc/Config/OperatringDay.ini", strText); }

    // m_std gets the fixture's log and database, so its loads read the table the tests fill.
    cStanderParamAnalysis m_std{&m_log, &m_db};
};

struct RangeCase {
    const char* pszName;
    const char* pszDefault;
    const char* pszRun;
    const char* pszMin;
    const char* pszMax;
    long long llExpected;
};

TEST_F(StanderParamTest, ARowReadsItsRunValueInsideTheRangeElseItsDefault) {
    const RangeCase cases[] = {
        {"above the maximum", "60", "120", "0", "100", 60},
        {"on the maximum", "60", "100", "0", "100", 100},
        {"on the minimum", "60", "0", "0", "100", 0},
        {"below the minimum", "60", "4", "5", "100", 60},
        {"NULL range is 0..0, run 5", "9", "5", "NULL", "NULL", 9},
        {"NULL range is 0..0, run 0", "9", "0", "NULL", "NULL", 0},
        {"the default is not checked", "500", "120", "0", "100", 500},
        {"NULL run value reads 0", "9", "NULL", "0", "100", 0},
        {"negative range", "3", "-2", "-5", "-1", static_cast<unsigned int>(-2)},
        {"texts that are not numbers read 0", "x", "y", "0", "0", 0},
    };
    // The pre-increment gives ids 201 to 210, and both loops walk the same sequence, so case k
    // maps to id 200+k. Ten rows meet the two-row minimum.
    int iId = 200;
    for (const RangeCase& c : cases) Row(++iId, c.pszDefault, c.pszRun, c.pszMin, c.pszMax);
    ASSERT_EQ(m_std.ParseStanderParam(6), 0);
    iId = 200;
    for (const RangeCase& c : cases) EXPECT_EQ(Read(++iId), c.llExpected) << c.pszName;
}

// One row is below the two-row minimum. The load still returns 0, yet nothing is loaded, and the
// failed read logs its id.
TEST_F(StanderParamTest, ASingleRowLoadsNothing) {
    Row(MIN_SYN_CLOCK_TIME, "3", "3", "0", "60");
    EXPECT_EQ(m_std.ParseStanderParam(6), 0);
    EXPECT_EQ(Read(MIN_SYN_CLOCK_TIME), -1);
    EXPECT_EQ(LogCount("GetStanderParamValue Error Paramid = [7] "), 1);
}

// Id 7 appears twice: the first row (3) stays and the second is dropped. Id 9's sixty '1's are cut
// to 50 digits, which falls outside 0..60, so its default 60 is read.
TEST_F(StanderParamTest, TheFirstRowOfAnIdCountsAndLongTextsAreCut) {
    Row(7, "3", "3", "0", "60", std::string(300, 'd'));
    Row(7, "4", "4", "0", "60");
    Row(9, "60", std::string(60, '1'), "0", "60");
    ASSERT_EQ(m_std.ParseStanderParam(6), 0);
    EXPECT_EQ(Read(7), 3);
    EXPECT_EQ(Read(9), 60);  // the run value, cut to 50 digits, is far outside the range
    EXPECT_EQ(LogCount("ParamId [7] appears again, row dropped"), 1);
    EXPECT_EQ(LogCount("ParamId [7] ParamDesc longer than 255 characters, cut"), 1);
    EXPECT_EQ(LogCount("ParamId [9] RunValue longer than 50 characters, cut"), 1);
}

// The 999 rows for ids 117 and 118 are ignored. 117 reads 063000 → 630 → 6*60+30 = 390 from the
// file. 118 and 130 keep 1380 and 180 because the file lacks those lines.
TEST_F(StanderParamTest, BusinessDayIdsComeFromTheIniFileNeverFromTheTable) {
    WriteIni("StartTime=063000\n");
    Row(SYSTEM_RUN_BEGIN_TIME, "999", "999", "0", "1000");
    Row(SYSTEM_RUN_END_TIME, "999", "999", "0", "1000");
    ASSERT_EQ(m_std.ParseStanderParam(6), 0);
    EXPECT_EQ(Read(SYSTEM_RUN_BEGIN_TIME), 390);
    EXPECT_EQ(Read(SYSTEM_RUN_END_TIME), 1380);
    EXPECT_EQ(Read(SYSTEM_RUN_TRANSFORM_TIME), 180);
    // Also without any table.
    cStanderParamAnalysis bare;
    // This store has no database, so the load fails, yet id 117 still comes from the file.
    EXPECT_EQ(bare.ParseStanderParam(6), -1);
    EXPECT_EQ(Read(bare, SYSTEM_RUN_BEGIN_TIME), 390);
}

// After the table is dropped, the reload fails and the map keeps both rows. The log shows two load
// starts: a count of 2 for the good load and 0 for the failed one.
TEST_F(StanderParamTest, AFailedReloadKeepsWhatWasLoaded) {
    Row(7, "3", "3", "0", "60");
    Row(9, "60", "60", "0", "3600");
    ASSERT_EQ(m_std.ParseStanderParam(6), 0);
    Exec("drop table Param_Standard;");
    EXPECT_EQ(m_std.ParseStanderParam(6), -1);
    EXPECT_EQ(Read(7), 3);
    EXPECT_EQ(Read(9), 60);
    EXPECT_EQ(LogCount("从Param_Standard获取的数据[2]条"), 1);  // the good load
    EXPECT_EQ(LogCount("从Param_Standard获取的数据[0]条"), 1);  // the error line
    EXPECT_EQ(LogCount("同步标准运营参数开始"), 2);
}

// Deleting id 9 leaves one row, so the load changes nothing. Adding id 88 makes two rows, and the
// whole map is replaced, so id 9 disappears.
TEST_F(StanderParamTest, AReloadReplacesTheMapWholeButOneRowIsNotEnough) {
    Row(7, "3", "3", "0", "60");
    Row(9, "60", "60", "0", "3600");
    ASSERT_EQ(m_std.ParseStanderParam(6), 0);
    Exec("delete from Param_Standard where ParamId = 9;");
    EXPECT_EQ(m_std.ParseStanderParam(6), 0);
    EXPECT_EQ(Read(9), 60);  // one row: nothing changes
    Row(88, "4", "4", "1", "10");
    EXPECT_EQ(m_std.ParseStanderParam(6), 0);
    EXPECT_EQ(Read(9), -1);
    EXPECT_EQ(Read(88), 4);
}

// Four readers read id 7 without pause while the reloader flips it between 20 and 10 two hundred
// times. A failed read, or any value other than 10 or 20, counts as bad.
TEST_F(StanderParamTest, ReadsDuringReloadsSeeOneWholeRowOrTheOther) {
    Row(7, "10", "10", "0", "100");
    Row(9, "60", "60", "0", "3600");
    ASSERT_EQ(m_std.ParseStanderParam(6), 0);
    std::atomic<bool> bDone{false};
    std::atomic<int> iBad{0};
    std::atomic<long> lReads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!bDone) {
                unsigned int uiValue = 0;
                // A failed read here would mean a reader saw the map while it was empty or being
                // replaced.
                if (m_std.GetStanderParamValue(MIN_SYN_CLOCK_TIME, &uiValue) != 0 || (uiValue != 10 && uiValue != 20))
                    ++iBad;
                ++lReads;
            }
        });
    std::thread reloader([&] {
        for (int i = 0; i < 200; ++i) {
            // Run value and default move together: a torn row would read a mix or the other default.
            const char* psz = i % 2 == 0 ? "20" : "10";
            char szSql[160];
            snprintf(szSql, sizeof szSql,
                     "update Param_Standard set RunValue = '%s', DefaultValue = '%s' where ParamId = 7;", psz, psz);
            char szErr[256] = {0};
            // A failed update or a failed load also counts as bad, so every one of the 200
            // iterations really reloads.
            if (m_db.Execute(szSql, szErr) != 0 || m_std.ParseStanderParam(6) != 0) ++iBad;
        }
    });
    reloader.join();
    // Readers stop only after all reloads, so they overlap the whole run. The check on lReads
    // confirms at least one read took place.
    bDone = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(iBad.load(), 0);
    EXPECT_GT(lReads.load(), 0);
    // The last iteration, i = 199, is odd and writes "10".
    EXPECT_EQ(Read(7), 10);
}

// ---- OperatringDay.ini ----------------------------------------------------------------------------

struct LineCase {
    std::string line;
    OPERDAY_LINE_RESULT emResult;
    // 7777 marks the outcomes that leave *piMinutes untouched: a missing '=' and an over-long
    // line.
    int iMinutes;  // 7777: not set
};

// Worked values: 047000 → 470 → 4*60+70 = 310. 4530 → 45 → 0*60+45 = 45. 240100 → 2401 → 24*60+1 =
// 1441, which is over 1440, so it is a bad time but the minutes are still set. The padded cases
// are 16+1007 = 1023 characters, which is allowed, and 16+1008 = 1024, which is too long (the
// newline not counted).
TEST(OperDayLine, Decodes) {
    const LineCase cases[] = {
        {"StartTime=063000", OPERDAY_LINE_START_TIME, 390},
        {"StartTime=063000\r\n", OPERDAY_LINE_START_TIME, 390},
        {"StartTime=063000 \t\n", OPERDAY_LINE_START_TIME, 390},
        {"StartTime=047000", OPERDAY_LINE_START_TIME, 310},  // the minute part is not checked alone
        {"EndTime=230000", OPERDAY_LINE_END_TIME, 1380},
        {"SwitchTime=030000", OPERDAY_LINE_SWITCH_TIME, 180},
        {"StartTime=240000", OPERDAY_LINE_START_TIME, 1440},
        {"StartTime=0", OPERDAY_LINE_START_TIME, 0},
        {"StartTime=4530", OPERDAY_LINE_START_TIME, 45},
        {"StartTimeOfDay=063000", OPERDAY_LINE_START_TIME, 390},  // names are compared as line beginnings
        {"Other=063000", OPERDAY_LINE_OTHER, 390},
        {" StartTime=063000", OPERDAY_LINE_OTHER, 390},
        {"StartTime=240100", OPERDAY_LINE_BAD_TIME, 1441},
        {"StartTime=250000", OPERDAY_LINE_BAD_TIME, 1500},
        {"StartTime=abc", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime=", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime=\r\n", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime= 063000", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime=06 3000", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime=-63000", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime=0063000", OPERDAY_LINE_BAD_TIME, -1},  // seven digits
        {"StartTime=063000=1", OPERDAY_LINE_BAD_TIME, -1},
        {"StartTime 063000", OPERDAY_LINE_NO_EQUALS, 7777},
        {"", OPERDAY_LINE_NO_EQUALS, 7777},
        {"\n", OPERDAY_LINE_NO_EQUALS, 7777},
        {std::string("Start\0Time=063000", 17), OPERDAY_LINE_NO_EQUALS, 7777},  // the text ends at a zero
        {"StartTime=063000" + std::string(1007, ' ') + "\n", OPERDAY_LINE_START_TIME, 390},  // 1023 characters
        {"StartTime=063000" + std::string(1008, ' ') + "\n", OPERDAY_LINE_TOO_LONG, 7777},
    };
    for (const LineCase& c : cases) {
        int iMinutes = 7777;
        EXPECT_EQ(ParseOperDayLine(c.line.data(), c.line.size(), &iMinutes), c.emResult) << c.line;
        EXPECT_EQ(iMinutes, c.iMinutes) << c.line;
    }
    // A null line with a null output pointer reports a missing '=' and writes nothing.
    EXPECT_EQ(ParseOperDayLine(nullptr, 5, nullptr), OPERDAY_LINE_NO_EQUALS);
}

struct IniCase {
    const char* pszName;
    const char* pszText;  // null: no file
    int iResult;
    unsigned int auiMinutes[3];  // start, end, switch
    const char* pszInLog;
};

// Opening fails only when the file is missing (errno 2, result -1). Refused lines still return 0
// and keep the defaults. 250000 → 2500 → 25*60 = 1500 is logged and refused. 050000 gives 300,
// then 060000 replaces it with 360. 220000 gives 1320 and survives the later "abc". 020000 gives
// 120.
TEST_F(StanderParamTest, TheIniFileSetsTheBusinessDay) {
    // 14+1100 = 1114 characters, over the 1023 limit, so EndTime keeps 1380.
    const std::string longLine = "EndTime=120000" + std::string(1100, 'x') + "\n";
    const IniCase cases[] = {
        {"the sample file", "StartTime=043000\nEndTime=230000\nSwitchTime=030000\n", 0, {270, 1380, 180},
         "m_OperDayIni_SwitchTime = [180] in [/Afc/Config/OperatringDay.ini]."},
        {"no file", nullptr, -1, {270, 1380, 180}, "Open [/Afc/Config/OperatringDay.ini] Failed, errno=2."},
        {"250000 is refused", "StartTime=250000\n", 0, {270, 1380, 180},
         "Time Format Error[1500], Wrong Line in [/Afc/Config/OperatringDay.ini], line=[StartTime=250000]."},
        {"a word is refused", "StartTime=abc\r\n", 0, {270, 1380, 180},
         "Time Format Error[-1], Wrong Line in [/Afc/Config/OperatringDay.ini], line=[StartTime=abc]."},
        {"an empty value is refused", "StartTime=\n", 0, {270, 1380, 180}, "line=[StartTime=]."},
        {"a later line replaces an earlier one", "StartTime=050000\nStartTime=060000\n", 0, {360, 1380, 180},
         "m_OperDayIni_StartTime = [300]"},
        {"a wrong later line keeps the earlier value", "EndTime=220000\nEndTime=abc\n", 0, {270, 1320, 180},
         "line=[EndTime=abc]."},
        {"lines without '=' are logged", "[OperatingDay]\nSwitchTime=020000\n", 0, {270, 1380, 120},
         "Wrong Line in [/Afc/Config/OperatringDay.ini], line=[[OperatingDay]]."},
        {"a line over 1023 characters is skipped", longLine.c_str(), 0, {270, 1380, 180},
         "Line 1 in [/Afc/Config/OperatringDay.ini] is longer than 1023 characters."},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.pszText != nullptr)
            WriteIni(c.pszText);
        else
            std::remove(m_root.Afc("Config/OperatringDay.ini").c_str());
        // A new store per case restarts from the three defaults. Otherwise a case such as
        // StartTime 360 would leak into the next case's expected 270.
        cStanderParamAnalysis store(&m_log, nullptr);
        EXPECT_EQ(store.LoadOperDayIniFile(), c.iResult);
        EXPECT_EQ(Read(store, SYSTEM_RUN_BEGIN_TIME), c.auiMinutes[0]);
        EXPECT_EQ(Read(store, SYSTEM_RUN_END_TIME), c.auiMinutes[1]);
        EXPECT_EQ(Read(store, SYSTEM_RUN_TRANSFORM_TIME), c.auiMinutes[2]);
        EXPECT_GE(LogCount(c.pszInLog), 1) << c.pszInLog;
    }
}

// Construction does not open the file; the first read of id 117 does, giving 390. Rewriting the
// file afterwards changes nothing, and the open is logged once. Only the explicit load rereads it:
// 070000 → 420 and 200000 → 1200.
TEST_F(StanderParamTest, TheIniFileIsReadOnceOnFirstUse) {
    WriteIni("StartTime=063000\n");
    cStanderParamAnalysis store(&m_log, nullptr);
    EXPECT_EQ(LogCount("Open [/Afc/Config/OperatringDay.ini] ."), 0);  // not by the constructor
    EXPECT_EQ(Read(store, SYSTEM_RUN_BEGIN_TIME), 390);
    WriteIni("StartTime=070000\nEndTime=200000\n");
    EXPECT_EQ(Read(store, SYSTEM_RUN_BEGIN_TIME), 390);
    EXPECT_EQ(Read(store, SYSTEM_RUN_END_TIME), 1380);
    EXPECT_EQ(LogCount("Open [/Afc/Config/OperatringDay.ini] ."), 1);
    // An explicit load reads the file again.
    EXPECT_EQ(store.LoadOperDayIniFile(), 0);
    EXPECT_EQ(Read(store, SYSTEM_RUN_BEGIN_TIME), 420);
    EXPECT_EQ(Read(store, SYSTEM_RUN_END_TIME), 1200);
}

}  // namespace
