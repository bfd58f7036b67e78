/*
 * Checks GzBizParameter against fixture parameter files under a fixed UTC+8 zone and a driven wall
 * clock. Each test makes a fresh object through the fixture and calls Init before the fare,
 * transfer or business-day queries, since these read the global parameter set that Init loads.
 * SetUp fills the global device-specific parameters and the operating-day file that the base Init
 * reads, and TearDown clears them. Several cases reuse one object in order, because CalculateFare
 * carries its journey limit from call to call.
 */
#include "GzBizParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LogOper.h"
#include "ParamTesting.h"
#include "Parameter.h"
#include "Platform.h"
#include "PlatformTesting.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "ThreadLog.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A local time (the fixture's zone, 8 hours ahead of UTC, no daylight saving).
time_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
    // mktime reads these fields in the process zone, which the fixture's m_tz has set, so the
    // result is local time in that zone.
    struct tm stTm = {};
    stTm.tm_year = year - 1900;
    stTm.tm_mon = month - 1;
    stTm.tm_mday = day;
    stTm.tm_hour = hour;
    stTm.tm_min = minute;
    stTm.tm_sec = second;
    stTm.tm_isdst = -1;
    return mktime(&stTm);
}

// The record lines of a fixture file, without its check line, those starting with `drop` left out.
std::vector<std::string> FixtureLines(const std::string& id, const std::string& drop = "") {
    std::vector<std::string> lines;
    std::istringstream in(CParamFolder::Fixture(id));
    // Carriage returns are trimmed first, so the prefix checks and the whole-line comparisons
    // later match files with either line ending.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The check line is always left out; an empty drop keeps every record line.
        if (line.compare(0, 4, "CRC:") == 0 || (!drop.empty() && line.compare(0, drop.size(), drop) == 0))
            continue;
        lines.push_back(line);
    }
    return lines;
}

// A gate of station 0312 on Monday 2018-01-08 at 12:00 (no off-peak window, no holiday), with its
// codes in the device-specific parameters and its operating day starting at 04:30.
class GzBizParameterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock is set before any object is made, since Init prices the lowest fare at the
        // current wall time; Monday has a fare table, so the full set gives 0.
        platform::SetWallClock(Local(2018, 1, 8, 12, 0));
        g_SpecParam.Clear();
        g_SpecParam.UpdateParamValueToMapList(STATION_CODE, "0312");
        g_SpecParam.UpdateParamValueToMapList(LINE_CODE, "03");
        g_SpecParam.UpdateParamValueToMapList(DEVICE_CODE, "03120105");
        g_SpecParam.UpdateParamValueToMapList(EM_SPEC_PARAM_KEY_CITY_CODE, "4401");
        // A start of 04:30 makes the business day start 16200 s once the base Init reads it; until
        // then the default 10800 s holds.
        m_folder.Root().WriteFile("/data/Afc/Config/OperatringDay.ini", "StartTime=043000\nEndTime=230000\n");
        g_StanderPara.LoadOperDayIniFile();
        ::testing::internal::CaptureStdout();  // the log adapter's trace lines
    }
    void TearDown() override {
        ::testing::internal::GetCapturedStdout();
        g_SpecParam.Clear();
    }

    std::unique_ptr<GzBizParameter> Make() { return std::make_unique<GzBizParameter>(&m_log); }

    // Members are built before SetUp, so this zone is already in force when SetUp and the cases
    // call Local.
    CFixedTimeZone m_tz{"CST-8"};
    platform::testing::DrivenClock m_clock;
    CParamFolder m_folder;
    CLogOper m_log;  // not bound: logs nothing
};

TEST_F(GzBizParameterTest, DefaultsAndTheCodesOfTheBaseInit) {
    auto biz = Make();
    EXPECT_EQ(biz->m_pLogOper, &m_log);
    EXPECT_EQ(g_ThreadLogTpu.m_pLog, &m_log);
    // These are the values before any Init: 10800 s is 03:00, 36000 s is ten hours and 1800 s is
    // half an hour.
    EXPECT_EQ(biz->GetBusinessDayStartInSeconds(), 10800);
    EXPECT_TRUE(biz->IsDeductToZero(257));
    EXPECT_FALSE(biz->IsAutoCreateEntryData());
    EXPECT_TRUE(biz->IsMustEntryAtSaledStation(257));
    EXPECT_EQ(biz->GetMaxJourneyTimeInSeconds(), 36000);
    EXPECT_EQ(biz->GetMaxUpdateTimeInSeconds(), 1800);
    EXPECT_EQ(biz->GetMaxTimeStampInSeconds(), 60);
    EXPECT_EQ(biz->GetMinEntryFare(), 0);
    EXPECT_EQ(std::string(biz->m_caStationCode), "");

    // A code over the buffer is cut; a missing one stays empty.
    g_SpecParam.Clear();
    g_SpecParam.UpdateParamValueToMapList(STATION_CODE, "0312");
    g_SpecParam.UpdateParamValueToMapList(DEVICE_CODE, std::string(200, '7').c_str());
    // Only the station and device codes are present, so the base Init returns -1, yet it still
    // copies the codes it holds.
    EXPECT_EQ(biz->IQRSjtBizParameter::Init(), -1);
    EXPECT_EQ(std::string(biz->m_caStationCode), "0312");
    // The 64-byte buffer keeps 63 characters and the terminator.
    EXPECT_EQ(std::string(biz->m_caDeviceCode), std::string(63, '7'));
    EXPECT_EQ(std::string(biz->m_caLineCode), "");
    EXPECT_EQ(std::string(biz->m_caCityCode), "");
    // 270 minutes is 04:30, read from the operating-day file.
    EXPECT_EQ(biz->GetBusinessDayStartInSeconds(), 270 * 60);
}

TEST_F(GzBizParameterTest, InitResults) {
    struct Case {
        const char* what;
        std::vector<std::string> missing;  // files left out of the gate's twelve
        std::string id;                    // a file written instead of its fixture ...
        std::string drop;                  // ... without the lines starting so
        int result;
        int journey, update, minFare;
    };
    // A failing Init keeps the default limits and a lowest fare of 0. The full set's 30-minute
    // residence limit also leaves the defaults, and its lowest fare is 200.
    const Case cases[] = {
        {"the full set", {}, "", "", 0, 36000, 1800, 200},
        {"no 0302", {"0302"}, "", "", 256, 36000, 1800, 0},
        {"no ticket type 01 00", {}, "0301", "0301:0100", -1, 36000, 1800, 0},
        {"no zone 0312 to 0312", {}, "0400", "0401:03120312", 1, 36000, 1800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        for (const char* id : QV_GATE_PARAM_IDS) {
            if (std::find(c.missing.begin(), c.missing.end(), id) != c.missing.end()) continue;
            // Dropping 0301:0100 removes the ticket row, giving -1; dropping 0401:03120312 removes
            // the zone from the station to itself, giving 1.
            if (c.id == id)
                folder.WriteLines(id, FixtureLines(id, c.drop));
            else
                folder.AddFixture(id);
        }
        auto biz = Make();
        EXPECT_EQ(biz->Init(), c.result);
        EXPECT_EQ(biz->GetMaxJourneyTimeInSeconds(), c.journey);
        EXPECT_EQ(biz->GetMaxUpdateTimeInSeconds(), c.update);
        EXPECT_EQ(biz->GetMinEntryFare(), c.minFare);
        // The codes and the business day start come from the base Init, which runs before any
        // parameter file is read, so they hold even when Init fails.
        EXPECT_EQ(std::string(biz->m_caStationCode), "0312");
        EXPECT_EQ(std::string(biz->m_caLineCode), "03");
        EXPECT_EQ(std::string(biz->m_caDeviceCode), "03120105");
        EXPECT_EQ(std::string(biz->m_caCityCode), "4401");
        EXPECT_EQ(biz->GetBusinessDayStartInSeconds(), 16200);
    }
}

TEST_F(GzBizParameterTest, LowestFareAtTheCurrentLocalTime) {
    m_folder.AddFixtures(QV_GATE_PARAM_IDS);
    // Sunday 2018-01-07 00:30 here (still Saturday in UTC): the Sunday fare table.
    platform::SetWallClock(Local(2018, 1, 7, 0, 30));
    auto biz = Make();
    EXPECT_EQ(biz->Init(), 0);
    EXPECT_EQ(biz->GetMinEntryFare(), 4464);
    // Saturday has no fare table: the lowest fare stays 0.
    platform::SetWallClock(Local(2018, 1, 6, 12, 0));
    biz = Make();
    EXPECT_EQ(biz->Init(), 1);
    EXPECT_EQ(biz->GetMinEntryFare(), 0);
}

TEST_F(GzBizParameterTest, ResidenceLimitOfTicketType0100) {
    const std::vector<std::string> lines = FixtureLines("0301");
    std::string row;
    for (const std::string& line : lines)
        if (line.compare(0, 9, "0301:0100") == 0) row = line;
    // Characters 66 to 69 of the row hold a flag digit and three digits of minutes.
    ASSERT_EQ(row.substr(66, 4), "1030");  // flag on, 30 minutes
    struct Case {
        const char* flagAndMinutes;
        int journey, update;
    };
    // Traced through Init: flag 0 gives 86400 for both limits; 1060 is 3600 s, which is not above
    // 3600, so 36000 and 1800 stay; 1120 gives 7200 for both.
    const Case limits[] = {
        {"0030", 86400, 86400},                         // off: a day
        {"0000", 86400, 86400}, {"1030", 36000, 1800},  // 30 minutes: the defaults stay
        {"1060", 36000, 1800},                          // an hour is not above an hour
        {"1061", 3660, 3660},   {"1120", 7200, 7200},
    };
    m_folder.AddFixtures(QV_GATE_PARAM_IDS);
    for (const Case& c : limits) {
        SCOPED_TRACE(c.flagAndMinutes);
        // Each case starts from the untouched lines, so only this case's limit is in the file.
        std::vector<std::string> changed = lines;
        for (std::string& line : changed)
            if (line == row) line.replace(66, 4, c.flagAndMinutes);
        m_folder.WriteLines("0301", changed);
        auto biz = Make();
        EXPECT_EQ(biz->Init(), 0);
        EXPECT_EQ(biz->GetMaxJourneyTimeInSeconds(), c.journey);
        EXPECT_EQ(biz->GetMaxUpdateTimeInSeconds(), c.update);
    }
}

TEST_F(GzBizParameterTest, CalculateFareAndTheStickyJourneyLimit) {
    m_folder.AddFixtures(QV_GATE_PARAM_IDS);
    // One more zone, 0415 to 0520, without a maximum travel time.
    std::vector<std::string> fare = FixtureLines("0400");
    fare.insert(fare.begin(), "0401:04150520001000000000");
    m_folder.WriteLines("0400", fare);
    auto biz = Make();
    ASSERT_EQ(biz->Init(), 0);
    Bytes s0312 = {0x03, 0x12}, s0415 = {0x04, 0x15}, s0520 = {0x05, 0x20};
    struct Case {
        const char* what;
        Bytes* origin;
        Bytes* dest;
        time_t entry, exit;
        int result, fare, journey;
    };
    const time_t thursday = Local(2018, 1, 4, 12, 0);
    // The cases run on one object in order. The journey limit each case expects is what the last
    // zone with a maximum travel time left: 7200 after the 120-minute zone, 3600 after the
    // 60-minute one, then 7200 again.
    const Case cases[] = {
        {"zone with 120 minutes", &s0312, &s0415, thursday, thursday + 1800, 0, 200, 7200},
        {"zone without a limit keeps it", &s0415, &s0520, thursday, thursday + 1800, 0, 200, 7200},
        {"no zone", &s0312, &s0520, thursday, thursday + 1800, 33, 0, 7200},
        {"Sunday after midnight here", &s0415, &s0312, Local(2018, 1, 7, 0, 10), Local(2018, 1, 7, 0, 40), 32,
         0, 7200},
        {"zone with 60 minutes", &s0312, &s0312, thursday, thursday + 60, 0, 200, 3600},
        {"Sunday fare", &s0312, &s0415, Local(2018, 1, 7, 0, 10), Local(2018, 1, 7, 0, 40), 0, 4464, 7200},
        {"Saturday: no fare table", &s0312, &s0312, Local(2018, 1, 6, 12, 0), Local(2018, 1, 6, 12, 5), 32, 0,
         7200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting at -5 shows that CalculateFare writes both outputs, as 0, even when it fails
        // with 33 or 32.
        int iFare = -5, iOffed = -5;
        EXPECT_EQ(biz->CalculateFare(c.origin->data(), c.dest->data(), 257, c.entry, c.exit, &iFare, &iOffed),
                  c.result);
        EXPECT_EQ(iFare, c.fare);
        EXPECT_EQ(iOffed, 0);
        EXPECT_EQ(biz->GetMaxJourneyTimeInSeconds(), c.journey);
    }
    // CalculateFare never changes the update limit, so the 1800 from Init remains.
    EXPECT_EQ(biz->GetMaxUpdateTimeInSeconds(), 1800);
}

TEST_F(GzBizParameterTest, TransferStations) {
    m_folder.AddFixtures(QV_GATE_PARAM_IDS);
    auto biz = Make();
    ASSERT_EQ(biz->Init(), 0);
    Bytes s0312 = {0x03, 0x12}, s0415 = {0x04, 0x15}, s0520 = {0x05, 0x20};
    // The fixture table: 312 -> 415, 415 -> 312, 312 -> 520.
    EXPECT_TRUE(biz->IsTransferStation(s0312.data(), s0415.data()));
    EXPECT_TRUE(biz->IsTransferStation(s0415.data(), s0312.data()));
    EXPECT_TRUE(biz->IsTransferStation(s0312.data(), s0520.data()));
    // The table is one-way: 312 to 520 is listed, 520 to 312 is not.
    EXPECT_FALSE(biz->IsTransferStation(s0520.data(), s0312.data()));
    EXPECT_FALSE(biz->IsTransferStation(s0415.data(), s0520.data()));

    // A fresh Init reads the rewritten table, which holds only 415 to 520.
    m_folder.WriteLines("0204", {"0204:04150520"});
    biz = Make();
    ASSERT_EQ(biz->Init(), 0);
    EXPECT_FALSE(biz->IsTransferStation(s0312.data(), s0415.data()));
    EXPECT_TRUE(biz->IsTransferStation(s0415.data(), s0520.data()));
    g_gzParameter.m_CCrosslineStationTable0204.m_CrosslineStationTable0204Count = 0;  // an empty table
    EXPECT_TRUE(biz->IsTransferStation(s0312.data(), s0312.data()));
    EXPECT_FALSE(biz->IsTransferStation(s0415.data(), s0520.data()));
}

TEST_F(GzBizParameterTest, BusinessDays) {
    struct Case {
        time_t handled, checked;
        bool expired;
    };
    // Traced with the default start: 23:00 and 02:59:59 the next morning share a business day,
    // while 03:00 starts a new one. 02:00 belongs to the day before, so 02:00 on two mornings
    // falls on different days.
    auto biz = Make();  // the default start, 03:00
    const Case defaults[] = {
        {Local(2018, 1, 8, 23, 0), Local(2018, 1, 9, 2, 59, 59), false},
        {Local(2018, 1, 8, 23, 0), Local(2018, 1, 9, 3, 0), true},
        {Local(2017, 12, 31, 23, 0), Local(2018, 1, 1, 2, 0), false},  // over the turn of the year
        {Local(2018, 1, 1, 2, 0), Local(2017, 12, 31, 4, 0), false},   // in either order
        {Local(2018, 1, 8, 3, 0), Local(2018, 1, 9, 2, 0), false},
        {Local(2018, 1, 8, 2, 0), Local(2018, 1, 9, 2, 0), true},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.checked);
        EXPECT_EQ(biz->IsDateExpired(c.handled, c.checked, 257), c.expired);
    }
    // The operating day starts at 04:30 (16200 s); Init reads it even without parameter files.
    EXPECT_EQ(biz->Init(), 256);
    ASSERT_EQ(biz->GetBusinessDayStartInSeconds(), 16200);
    // With 04:30 as the start, 04:00 still belongs to the previous day while 05:00 does not, so
    // that pair has expired; 04:30 and 04:29:59 the next day share one day.
    const Case configured[] = {
        {Local(2018, 1, 8, 4, 0), Local(2018, 1, 8, 5, 0), true},
        {Local(2018, 1, 8, 4, 31), Local(2018, 1, 8, 23, 59), false},
        {Local(2018, 1, 8, 4, 29, 59), Local(2018, 1, 8, 4, 30), true},
        {Local(2018, 1, 8, 4, 30), Local(2018, 1, 9, 4, 29, 59), false},
    };
    for (const Case& c : configured) {
        SCOPED_TRACE(c.checked);
        EXPECT_EQ(biz->IsDateExpired(c.handled, c.checked, 257), c.expired);
    }
}

TEST_F(GzBizParameterTest, LogLines) {
    const std::string file = m_folder.Root().Afc("Log/cloud_bizparam.log");
    // Binding the logger at DEBUG through its configuration file lets the LogDebug lines of
    // CalculateFare reach the file; the fixture's unbound logger writes nothing.
    ASSERT_TRUE(m_log.SetConfigureFile(m_folder.Root().Afc("Config/SLELog.ini").c_str(), "cloud_bizparam",
                                       file.c_str(), 10485760, 10, "DEBUG"));
    m_folder.AddFixtures(QV_GATE_PARAM_IDS);
    auto biz = Make();
    ASSERT_EQ(biz->Init(), 0);
    Bytes s0312 = {0x03, 0x12}, s0415 = {0x04, 0x15};
    int iFare = 0, iOffed = 0;
    const time_t thursday = Local(2018, 1, 4, 12, 0);
    biz->CalculateFare(s0312.data(), s0415.data(), 257, thursday, thursday + 600, &iFare, &iOffed);
    biz->IsDateExpired(Local(2018, 1, 8, 4, 0), Local(2018, 1, 8, 5, 0), 257);
    const std::string log = platform::testing::ReadWholeFile(file);
    // The IsDateExpired lines trace the 04:30 case: 04:00 is 14400 s, before the start at 16200,
    // so it counts as day 6 of the year, while 05:00 (18000 s) counts as day 7.
    const char* expected[] = {
        " INFO ",
        "@00000000@0000@[GzBizParameter][Init][95] g_gzParameter.Init(EM_DEVICE_TYPE_AG,bStationID) = 0.\n",
        "@00000000@0000@[GzBizParameter] CToken.Init():call m_Cticketparam0301.FindTicketParam(01,00) OK!\n",
        "@00000000@0000@[GzBizParameter][Init][120] bLimitResidenceTimeWithinTheStation=1, "
        "wResidenceTimeUpper= 30.\n",
        "@00000000@0000@[GzBizParameter][Init][148] m_CFareParam0400.m_MinTokenPrice = 200.\n",
        "@00000000@0000@[GzBizParameter][CalculateFare][188] FareValue = 200, wErrCode= 0.\n",
        "@00000000@0000@[GzBizParameter][CalculateFare][200] FareValue = 200, wMaxTravelTime= 120 minutes, "
        "m_iMaxJourneyTimeInSeconds = 7200 seconds.\n",
        "@00000000@0000@[IQRSjtBizParameter][IsDateExpired][116] iStartSeconds = [16200], cSeconds = "
        "[14400], "
        "iSeconds = [18000]. \n",
        "@00000000@0000@[IQRSjtBizParameter][IsDateExpired][131] ctm = [2018-day-6], itm = [2018-day-7].\n",
    };
    // Each expected text is looked for anywhere in the file, so timestamps and the lines around it
    // do not matter; a miss prints the whole log.
    for (const char* line : expected) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(GzBizParameterCodes, StationCodeToCardCode) {
    struct Case {
        const char* code;
        int count;
        Bytes bytes;
    };
    // Traced through the decoder: 031299 is cut to 0312; 031 gives a count of 1 yet still writes
    // 0x10 into the second byte; 03x2 stops at x and leaves the second byte as it was; an empty
    // code writes nothing.
    const Case cases[] = {
        {"0312", 2, {0x03, 0x12}}, {"031299", 2, {0x03, 0x12}}, {"0a1F", 2, {0x0A, 0x1F}},
        {"031", 1, {0x03, 0x10}},  {"03x2", 1, {0x03, 0xEE}},   {"", 0, {0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A third byte filled with 0xEE shows that no call writes past the two card-code bytes.
        Bytes out(3, 0xEE);
        std::string code = c.code;
        EXPECT_EQ(GzBizParameter::ConvertStationCodeToCardCode(&code[0], out.data()), c.count);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), c.bytes);
        EXPECT_EQ(out[2], 0xEE);
    }
    char szText[] = "0A0b1C";
    unsigned char abOut[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    int iLen = -1;
    // Six digits in mixed case give three bytes, and the fourth byte is left alone.
    EXPECT_EQ(GzBizParameter::Base16Decode(szText, abOut, &iLen), 3);
    EXPECT_EQ(iLen, 3);
    EXPECT_EQ(Bytes(abOut, abOut + 4), Bytes({0x0A, 0x0B, 0x1C, 0xEE}));
}

}  // namespace
