/*
 * Tests for CFareParam0400, first for loading the 0400 fare file and then for the fare calculation
 * on top of it. Each loading test sets up a CParamFolder, either from the fixture or from written
 * lines, before calling Init. It then checks the section counts, the sort order, the decoded
 * fields and the result code. The calculation tests call CalcTicketPrice, mostly through Price,
 * which presets every output to a marker, so a case can show which outputs were written before a
 * failure code. GetTimeCode, GetWeekDay and CalculateMinTokenPrice are also called directly with
 * BCD date-times.
 */
#include "FareParam0400.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ParamTesting.h"

namespace {

// The holiday and off-peak fields are fixed char arrays with no terminator, so they are compared
// as exactly n bytes; a field the line never reached compares as NUL bytes.
std::string Chars(const char* p, size_t n) { return std::string(p, n); }

// One row of each section needed for a file that loads.
const std::vector<std::string> kMinimal = {"0401:03120415001001200300", "0402:01000001000999",
                                           "0403:001010000000200"};

// lines is taken by value, so kMinimal stays unchanged, and the extra lines always come after the
// minimal rows.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST(FareParam0400, FixtureSectionsSortedAndDecoded) {
    CParamFolder folder;
    folder.AddFixture("0400");
    auto fare = std::make_unique<CFareParam0400>();
    ASSERT_EQ(fare->Init(), 0);

    ASSERT_EQ(fare->m_FareZoneTable0401Count, 3u);
    // The expected order is entry station first, then exit station, so 0312->0312 sorts before
    // 0312->0415 and both sort before 0415->0312.
    const std::pair<WORD, WORD> pairs[] = {{0x0312, 0x0312}, {0x0312, 0x0415}, {0x0415, 0x0312}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fare->m_FareZoneTable0401[i].wEntryStationID, pairs[i].first) << i;
        EXPECT_EQ(fare->m_FareZoneTable0401[i].wExitStationID, pairs[i].second) << i;
    }
    // After sorting, index 1 is the pair 0312->0415, the record whose fields are checked here.
    const _ST_FAREZONETABLE0401& zone = fare->m_FareZoneTable0401[1];
    EXPECT_EQ(zone.wFareZone, 1);
    EXPECT_EQ(zone.wMaxTravelTime, 120);
    EXPECT_EQ(zone.wOvertimeCharge, 300);

    ASSERT_EQ(fare->m_FareConfigurationTable0402Count, 3u);
    // 0402 sorts by ticket type, then time code: the two rows of ticket 01 00 (codes 0 and 3) come
    // before ticket 02 00.
    const std::pair<WORD, BYTE> keys[] = {{0x0100, 0}, {0x0100, 3}, {0x0200, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fare->m_FareConfigurationTable0402[i].wTicketType, keys[i].first) << i;
        EXPECT_EQ(fare->m_FareConfigurationTable0402[i].bTimeCode, keys[i].second) << i;
    }
    EXPECT_EQ(fare->m_FareConfigurationTable0402[1].wFareTableID, 2);
    EXPECT_EQ(fare->m_FareConfigurationTable0402[2].wStartTime, 0);
    EXPECT_EQ(fare->m_FareConfigurationTable0402[2].wEndTime, 999);

    ASSERT_EQ(fare->m_FareTable0403Count, 3u);
    // The fare of table 2 is 70000 in the file; only its low 16 bits survive, 70000 - 65536 =
    // 4464.
    const _ST_FARETABLE0403 fares[] = {{1, 1, 200}, {1, 2, 300}, {2, 1, 4464}};  // 70000 kept to 16 bits
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fare->m_FareTable0403[i].wFareTableID, fares[i].wFareTableID) << i;
        EXPECT_EQ(fare->m_FareTable0403[i].wFareZone, fares[i].wFareZone) << i;
        EXPECT_EQ(fare->m_FareTable0403[i].dwFare, fares[i].dwFare) << i;
    }

    ASSERT_EQ(fare->m_HolidayTable0404Count, 1u);
    EXPECT_EQ(fare->m_HolidayTable0404[0].bHolidayType, EM_HOLIDAY_TYPE_COMM);
    EXPECT_EQ(Chars(fare->m_HolidayTable0404[0].szStartDate, 8), "20180101");
    EXPECT_EQ(Chars(fare->m_HolidayTable0404[0].szEndDate, 8), "20180103");
    ASSERT_EQ(fare->m_OffPeakHourTable0405Count, 1u);
    EXPECT_EQ(fare->m_OffPeakHourTable0405[0].bDayOfWeek, 1);
    EXPECT_EQ(Chars(fare->m_OffPeakHourTable0405[0].cStartTime, 4), "0900");
    EXPECT_EQ(Chars(fare->m_OffPeakHourTable0405[0].cEndTime, 4), "1100");
    // Init leaves the lowest fare at 0; only CalculateMinTokenPrice sets it.
    EXPECT_EQ(fare->m_MinTokenPrice, 0);
}

TEST(FareParam0400, LineRules) {
    struct Case {
        const char* what;
        std::string content;
        int result;
        DWORD zones;
    };
    // Each case gives the Init result and the 0401 rows that stay after it. "0401:" is longer than
    // 4 characters, so it loads as a second zone row with every field zero. Only upper-case "CRC:"
    // is skipped, so "crc:" counts as a line of an unknown kind.
    const Case cases[] = {
        {"the three needed sections", ParamText(kMinimal), 0, 1},
        {"no 0402 section", ParamText({kMinimal[0], kMinimal[2]}), 257, 1},
        {"no 0401 section", ParamText({kMinimal[1], kMinimal[2]}), 257, 0},
        {"no 0403 section", ParamText({kMinimal[0], kMinimal[1]}), 257, 1},
        {"lines of 4 characters or fewer skipped", ParamText(With(kMinimal, {"", "ab", "xy"})) + "\r\nzz\r\n",
         0, 1},
        {"a NUL line skipped", ParamText(kMinimal) + "\r\n" + std::string("\0\0\0\0\0\0\0\0", 8), 0, 1},
        {"check lines anywhere", "CRC:1\r\n" + ParamText(With(kMinimal, {"CRC:ABCDEFGH"})), 0, 1},
        {"a line of an unknown kind", ParamText(With(kMinimal, {"0406:1", "0401:04150312002000900200"})), 257,
         1},
        {"a record of 5 characters", ParamText(With(kMinimal, {"0401:"})), 0, 2},
        {"lower-case check line", ParamText(With(kMinimal, {"crc:12345678"})), 257, 1},
        {"empty file", "", 257, 0},
    };
    // Every case gets a fresh folder and object, so counts cannot carry over from the previous
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        folder.WriteFile("0400", c.content);
        auto fare = std::make_unique<CFareParam0400>();
        EXPECT_EQ(fare->Init(), c.result);
        EXPECT_EQ(fare->m_FareZoneTable0401Count, c.zones);
        // No case has more than one 0402 row, so the expected count is the bool "text has a 0402
        // line" converted to 0 or 1.
        EXPECT_EQ(fare->m_FareConfigurationTable0402Count,
                  1u * (c.content.find("0402:") != std::string::npos));
    }
}

// Record lines shorter than their layout load anyway: missing digits give 0 and missing text
// fields stay NUL.
TEST(FareParam0400, ShortRecordLineFieldsAreZero) {
    CParamFolder folder;
    // "0403:0020" holds table 002 and nothing usable for zone or fare; "0405:2" holds only the
    // weekday, Tuesday.
    folder.WriteLines("0400", With(kMinimal, {"0403:0020", "0405:2"}));
    auto fare = std::make_unique<CFareParam0400>();
    ASSERT_EQ(fare->Init(), 0);
    // The short table-2 row sorts after the minimal table-1 row, so it is at index 1.
    ASSERT_EQ(fare->m_FareTable0403Count, 2u);
    EXPECT_EQ(fare->m_FareTable0403[1].wFareTableID, 2);
    EXPECT_EQ(fare->m_FareTable0403[1].wFareZone, 0);
    EXPECT_EQ(fare->m_FareTable0403[1].dwFare, 0u);
    ASSERT_EQ(fare->m_OffPeakHourTable0405Count, 1u);
    EXPECT_EQ(fare->m_OffPeakHourTable0405[0].bDayOfWeek, 2);
    EXPECT_EQ(Chars(fare->m_OffPeakHourTable0405[0].cStartTime, 4), std::string(4, '\0'));
}

// Checks that rows with equal (ticket type, time code) keep their file order after sorting, and
// that the other rows still end up in key order.
TEST(FareParam0400, EqualFareTableKeysKeepFileOrder) {
    CParamFolder folder;
    std::vector<std::string> lines = {kMinimal[0], kMinimal[2]};
    // Ticket 01 00, time code 1, fare tables 9, 8, ..., 1 interleaved with other keys.
    for (int id = 9; id >= 1; --id) {
        // Ticket 01 00, time code 1, fare table id (single digit, padded to 00<id>), used counts 0
        // to 999.
        lines.push_back("0402:01001" + std::string("00") + std::to_string(id) + "000999");
        // Ticket 0<id> 00, time code 0, fare table 1, used counts 0 to 999: a different key
        // between each pair of equal-key rows.
        lines.push_back("0402:0" + std::to_string(id) + "000" + "010000999");
    }
    folder.WriteLines("0400", lines);
    auto fare = std::make_unique<CFareParam0400>();
    ASSERT_EQ(fare->Init(), 0);
    ASSERT_EQ(fare->m_FareConfigurationTable0402Count, 18u);
    std::vector<WORD> order;
    for (DWORD i = 0; i < 18; ++i) {
        const _ST_FARECONFIGURATIONTABLE0402& row = fare->m_FareConfigurationTable0402[i];
        if (i > 0) {
            const _ST_FARECONFIGURATIONTABLE0402& prev = fare->m_FareConfigurationTable0402[i - 1];
            EXPECT_TRUE(prev.wTicketType < row.wTicketType ||
                        (prev.wTicketType == row.wTicketType && prev.bTimeCode <= row.bTimeCode))
                << i;
        }
        if (row.wTicketType == 0x0100 && row.bTimeCode == 1) order.push_back(row.wFareTableID);
    }
    // The equal-key rows were written with tables 9 down to 1, and they must come out in the same
    // order.
    EXPECT_EQ(order, std::vector<WORD>({9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

// For each section, one row fewer than its capacity loads, while exactly the capacity makes the
// file illegal with all rows still counted.
TEST(FareParam0400, SectionAtItsCapacityFails) {
    struct Case {
        const char* section;
        std::string record;
        DWORD capacity;
        // A pointer to member chooses which count to check, so one loop covers all five sections.
        DWORD CFareParam0400::*count;
    };
    const Case cases[] = {
        {"0401", "0401:03120415001001200300", CFareParam0400::CAPACITY_0401,
         &CFareParam0400::m_FareZoneTable0401Count},
        {"0402", "0402:01000001000999", CFareParam0400::CAPACITY_0402,
         &CFareParam0400::m_FareConfigurationTable0402Count},
        {"0403", "0403:001010000000200", CFareParam0400::CAPACITY_0403,
         &CFareParam0400::m_FareTable0403Count},
        {"0404", "0404:12018010120180103", CFareParam0400::CAPACITY_0404,
         &CFareParam0400::m_HolidayTable0404Count},
        {"0405", "0405:109001100", CFareParam0400::CAPACITY_0405,
         &CFareParam0400::m_OffPeakHourTable0405Count},
    };
    // One object is reused for every Init, so the exact count checks also require Init to start
    // each count afresh.
    auto fare = std::make_unique<CFareParam0400>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The section's rows, then one row of each other section a file needs.
        std::vector<std::string> others;
        for (const std::string& line : kMinimal)
            if (line.compare(0, 4, c.section) != 0) others.push_back(line);
        for (const DWORD rows : {c.capacity - 1, c.capacity}) {
            std::string text;
            // The text is large for 0401: 250000 rows of 27 characters with CRLF is about 6.75
            // million characters, so it is reserved up front.
            text.reserve((c.record.size() + 2) * rows + 100);
            for (DWORD i = 0; i < rows; ++i) text += c.record + "\r\n";
            CParamFolder folder;
            folder.WriteFile("0400", text + ParamText(others));
            // A full section gives 257 even though the other needed sections follow it.
            EXPECT_EQ(fare->Init(), rows == c.capacity ? 257 : 0) << rows;
            EXPECT_EQ((*fare).*c.count, rows) << rows;
        }
    }
}

// A folder with no 0400 file makes Init return 256.
TEST(FareParam0400, MissingFile) {
    CParamFolder folder;
    auto fare = std::make_unique<CFareParam0400>();
    EXPECT_EQ(fare->Init(), 256);
}

// ---- the calculation ----------------------------------------------------------------------------

using Bytes = std::vector<unsigned char>;

// A station is two BCD bytes with the high pair of digits first: 0x03, 0x12 is station 0312.
Bytes Station(unsigned char a, unsigned char b) { return {a, b}; }

struct CFareResult {
    int result;
    unsigned long fare;
    unsigned short maxTravelTime;
    unsigned short overtimeCharge;
};

// CalcTicketPrice of card 01 00 with outputs preset to a marker.
CFareResult Price(CFareParam0400& fare, Bytes entry, Bytes exit, const std::string& entryTime,
                  const std::string& exitTime, unsigned short usedCount = 0, Bytes card = {0x01, 0x00}) {
    Bytes entryBcd = BcdDateTime(entryTime), exitBcd = BcdDateTime(exitTime);
    // The 0xEEEE marker shows which outputs CalcTicketPrice left untouched, and -1 shows a result
    // that was never assigned.
    CFareResult r = {-1, 0xEEEE, 0xEEEE, 0xEEEE};
    r.result = fare.CalcTicketPrice(card.data(), entry.data(), exit.data(), entryBcd.data(), exitBcd.data(),
                                    &r.fare, &r.maxTravelTime, &r.overtimeCharge, usedCount);
    return r;
}

// The fare file of the folder (which sets the data root).
std::unique_ptr<CFareParam0400> LoadFare(const CParamFolder& /*folder*/) {
    auto fare = std::make_unique<CFareParam0400>();
    EXPECT_EQ(fare->Init(), 0);
    return fare;
}

// The fixture fare file: zones 0415->0312 (zone 2, 90 min, 200), 0312->0415 (zone 1, 120 min, 300),
// 0312->0312 (zone 1, 60 min, 100); ticket 01 00 time code 0 -> table 1, time code 3 -> table 2,
// 02 00 time code 0 -> table 3; table 1: zone 1 200, zone 2 300; table 2: zone 1 70000 (held as 4464);
// public holiday 2018-01-01 to 2018-01-03; Monday off peak 09:00 to 11:00.
TEST(FareCalculation, FixtureFares) {
    CParamFolder folder;
    folder.AddFixture("0400");
    auto fare = LoadFare(folder);
    const Bytes s0312 = Station(0x03, 0x12), s0415 = Station(0x04, 0x15), s0520 = Station(0x05, 0x20);
    struct Case {
        const char* what;
        Bytes entry, exit;
        const char* entryTime;
        const char* exitTime;
        CFareResult expected;
    };
    // Expected value for an output the call never wrote.
    const unsigned short kUnset = 0xEEEE;
    // Saturday and off-peak have no 0402 row for ticket 01 00, so the result is 32. The zone's
    // limits are already written at that point, but the fare still holds the marker.
    const Case cases[] = {
        {"weekday, zone 1 of table 1", s0312, s0415, "20180104120000", "20180104123000", {0, 200, 120, 300}},
        {"the other way has a row of its own",
         s0415,
         s0312,
         "20180104120000",
         "20180104123000",
         {0, 300, 90, 200}},
        {"own station to itself", s0312, s0312, "20180104120000", "20180104120500", {0, 200, 60, 100}},
        {"Sunday: table 2, 70000 held as 4464",
         s0312,
         s0415,
         "20180107120000",
         "20180107123000",
         {0, 4464, 120, 300}},
        {"Saturday: no fare table, limits written",
         s0312,
         s0415,
         "20180106120000",
         "20180106123000",
         {32, kUnset, 120, 300}},
        {"Off peak: no fare table for time code 1",
         s0312,
         s0415,
         "20180108100000",
         "20180108103000",
         {32, kUnset, 120, 300}},
        {"Sunday: table 2 has no fare for zone 2",
         s0415,
         s0312,
         "20180107120000",
         "20180107123000",
         {32, kUnset, 90, 200}},
        {"no zone for the pair",
         s0312,
         s0520,
         "20180104120000",
         "20180104123000",
         {33, kUnset, kUnset, kUnset}},
        {"bytes swapped are another station",
         Station(0x12, 0x03),
         Station(0x15, 0x04),
         "20180104120000",
         "20180104123000",
         {33, kUnset, kUnset, kUnset}},
    };
    // All four values are compared for every case, so any output written wrongly on failure shows
    // up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CFareResult r = Price(*fare, c.entry, c.exit, c.entryTime, c.exitTime);
        EXPECT_EQ(r.result, c.expected.result);
        EXPECT_EQ(r.fare, c.expected.fare);
        EXPECT_EQ(r.maxTravelTime, c.expected.maxTravelTime);
        EXPECT_EQ(r.overtimeCharge, c.expected.overtimeCharge);
    }
    // Another ticket type has its own fare table (02 00, time code 0 -> table 3, which has no fares).
    EXPECT_EQ(Price(*fare, s0312, s0415, "20180104120000", "20180104123000", 0, {0x02, 0x00}).result, 32);
}

// Only 0312->0415 has a zone row, so the reverse journey finds no zone; used counts choose among
// 0402 rows of one key by inclusive range.
TEST(FareCalculation, PairWithoutItsOwnRowAndUsedCountRanges) {
    CParamFolder folder;
    folder.WriteLines("0400", {"0401:03120415001001200300", "0402:01000001000000", "0402:01000002001005",
                               "0403:001010000000200", "0403:002010000000150"});
    auto fare = LoadFare(folder);
    const Bytes s0312 = Station(0x03, 0x12), s0415 = Station(0x04, 0x15);
    // A zone row is not used for the opposite direction; 0415->0312 gives 33.
    EXPECT_EQ(Price(*fare, s0415, s0312, "20180104120000", "20180104123000").result, 33);
    // Counts 0 to 0 map to table 1 (fare 200) and 1 to 5 to table 2 (fare 150); used count 6 fits
    // no row and gives 32.
    const std::pair<unsigned short, CFareResult> cases[] = {
        {0, {0, 200, 120, 300}},  // the row 0..0 serves used count 0 only
        {1, {0, 150, 120, 300}},
        {5, {0, 150, 120, 300}},
        {6, {32, 0xEEEE, 120, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const CFareResult r = Price(*fare, s0312, s0415, "20180104120000", "20180104123000", c.first);
        EXPECT_EQ(r.result, c.second.result);
        EXPECT_EQ(r.fare, c.second.fare);
    }
}

// 40 entry stations times 20 even exit stations gives 800 rows, written in descending order so
// that loading has to sort them; every pair is then looked up.
TEST(FareCalculation, EveryZoneOfALargeFileIsFound) {
    // Zones of 40 x 40 station pairs written in descending order, every other exit station missing.
    std::vector<std::string> lines;
    char line[32];
    for (int a = 40; a >= 1; --a)
        for (int b = 40; b >= 1; b -= 2) {
            // Entry a*100+1 and exit b*100+2, e.g. a=12, b=4 gives 1201 to 0402. The zone is
            // (a+b)%50+1, always 1 to 50, the maximum time is a and the overtime charge is b.
            snprintf(line, sizeof(line), "0401:%04d%04d%03d%05d%04d", a * 100 + 1, b * 100 + 2,
                     (a + b) % 50 + 1, a, b);
            lines.push_back(line);
        }
    lines.push_back("0402:01000001000999");
    for (int zone = 1; zone <= 50; ++zone) {
        // Table 1 has a fare of zone*10 for each zone from 1 to 50, so every zone found has a
        // fare.
        snprintf(line, sizeof(line), "0403:001%02d%010d", zone, zone * 10);
        lines.push_back(line);
    }
    CParamFolder folder;
    folder.WriteLines("0400", lines);
    auto fare = LoadFare(folder);
    // Turns four decimal digits into two BCD bytes: 1201 becomes 0x12, 0x01.
    auto bcd = [](int station) {
        return Station(static_cast<unsigned char>((station / 1000) << 4 | (station / 100 % 10)),
                       static_cast<unsigned char>((station / 10 % 10) << 4 | (station % 10)));
    };
    for (int a = 1; a <= 40; ++a)
        for (int b = 1; b <= 40; ++b) {
            const CFareResult r =
                Price(*fare, bcd(a * 100 + 1), bcd(b * 100 + 2), "20180104120000", "20180104120000");
            // Only even exit numbers were written, so odd ones must miss with 33.
            if (b % 2 == 1) {
                ASSERT_EQ(r.result, 33) << a << " " << b;
                continue;
            }
            ASSERT_EQ(r.result, 0) << a << " " << b;
            // a=3, b=4 gives zone 8 and a fare of 80.
            EXPECT_EQ(r.fare, static_cast<unsigned long>(((a + b) % 50 + 1) * 10)) << a << " " << b;
            EXPECT_EQ(r.maxTravelTime, a);
            EXPECT_EQ(r.overtimeCharge, b);
        }
}

// The 0404 and 0405 rows test holiday edges, windows and the student flag; the holidays follow the
// entry date and the windows follow the exit time of day.
TEST(FareCalculation, TimeCodes) {
    CParamFolder folder;
    std::vector<std::string> lines = {
        kMinimal[0],
        kMinimal[1],
        kMinimal[2],
        "0404:12018010120180103",  // public holiday
        "0404:22018011520180119",  // school holiday, Monday to Friday
        "0404:02018030120180301",  // a holiday of another type counts as public
        "0405:109001100",          // Monday
        "0405:614001500",          // Saturday
        "0405:323002359",          // Wednesday
    };
    folder.WriteLines("0400", lines);
    auto fare = LoadFare(folder);
    struct Case {
        const char* what;
        const char* entry;
        const char* exit;
        int student;
        int code;
    };
    // 2018-01-01 is a Monday. An entry on 2017-12-31 gives Sunday (3) even though the exit falls
    // on the public holiday. The exit 11:00:59 still gives 1, and 11:01 gives 0. A school holiday
    // with a student card gives 2 even inside the Monday window.
    const Case cases[] = {
        {"last minute of a public holiday", "20180103235900", "20180104001500", 0, 1},
        {"first second of a public holiday", "20180101000000", "20180101010000", 0, 1},
        {"the day after (Thursday)", "20180104000000", "20180104010000", 0, 0},
        {"the day before (Sunday)", "20171231235959", "20180101000500", 0, 3},
        {"off peak from its first minute to its last", "20180108090000", "20180108110000", 0, 1},
        {"entering a minute early", "20180108085900", "20180108100000", 0, 0},
        {"leaving a minute late", "20180108090000", "20180108110100", 0, 0},
        {"leaving at 11:00:59", "20180108090000", "20180108110059", 0, 1},
        {"only the exit's time of day counts", "20180108100000", "20180109103000", 0, 1},
        {"Saturday", "20180106100000", "20180106103000", 0, 2},
        {"Saturday off peak", "20180106140000", "20180106143000", 0, 1},
        {"Sunday", "20180107100000", "20180107103000", 0, 3},
        {"Wednesday window up to 23:59", "20180110230000", "20180110235959", 0, 1},
        {"school holiday, no student card", "20180116100000", "20180116103000", 0, 0},
        {"school holiday, student card", "20180116100000", "20180116103000", 1, 2},
        {"school holiday before off peak, student card", "20180115093000", "20180115100000", 1, 2},
        {"school holiday off peak, no student card", "20180115093000", "20180115100000", 0, 1},
        {"holiday of another type", "20180301100000", "20180301103000", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes entry = BcdDateTime(c.entry), exit = BcdDateTime(c.exit);
        // The student flag is passed directly here; in the price check below it comes from card 01
        // 00.
        EXPECT_EQ(fare->GetTimeCode(entry.data(), exit.data(), c.student), c.code);
    }
    // Card 01 00 is no student card: a school-holiday weekday costs the weekday fare.
    const CFareResult r =
        Price(*fare, Station(0x03, 0x12), Station(0x04, 0x15), "20180116100000", "20180116103000");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.fare, 200u);
}

// GetWeekDay needs no loaded file; the cases include a leap day, 1970-01-01 and dates at the start
// and end of European summer time.
TEST(FareCalculation, WeekDayIsThatOfTheCalendarDate) {
    auto fare = std::make_unique<CFareParam0400>();  // no file needed
    struct Case {
        const char* dateTime;
        int weekday;
    };
    const Case cases[] = {
        {"20180107000000", 0}, {"20180108235959", 1}, {"20180106120000", 6}, {"20000229120000", 2},
        {"20181231235959", 1}, {"19700101000000", 4}, {"20180701233000", 0}, {"20181028023000", 0},
    };
    // Daylight saving changes nothing: the date is taken as it is written.
    for (const char* tz : {"CST-8", "CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        // The same cases run under each time zone string, and the expected weekday is the same in
        // all of them.
        CFixedTimeZone zone(tz);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tz) + " " + c.dateTime);
            Bytes bcd = BcdDateTime(c.dateTime);
            EXPECT_EQ(fare->GetWeekDay(bcd.data()), c.weekday);
        }
    }
}

// The lowest fare is own station to itself at the given time; failed calculations must keep the
// previous value.
TEST(FareCalculation, LowestFareFromTheOwnStation) {
    CParamFolder folder;
    folder.AddFixture("0400");
    auto fare = LoadFare(folder);
    Bytes own = Station(0x03, 0x12), other = Station(0x05, 0x20);
    Bytes weekday = BcdDateTime("20180104120000"), sunday = BcdDateTime("20180107120000"),
          saturday = BcdDateTime("20180106120000");
    EXPECT_EQ(fare->GetMinTokenPrice(), 0);
    // Weekday, 0312->0312 is zone 1, table 1: fare 200.
    EXPECT_TRUE(fare->CalculateMinTokenPrice(own.data(), weekday.data()));
    EXPECT_EQ(fare->GetMinTokenPrice(), 200);
    // Sunday uses table 2, zone 1: the 70000 held as 4464.
    EXPECT_TRUE(fare->CalculateMinTokenPrice(own.data(), sunday.data()));
    EXPECT_EQ(fare->m_MinTokenPrice, 4464);
    // Failures leave the last lowest fare.
    EXPECT_FALSE(fare->CalculateMinTokenPrice(other.data(), weekday.data()));
    // Saturday has no fare table for ticket 01 00, so this call also fails.
    EXPECT_FALSE(fare->CalculateMinTokenPrice(own.data(), saturday.data()));
    EXPECT_EQ(fare->GetMinTokenPrice(), 4464);
}

}  // namespace
