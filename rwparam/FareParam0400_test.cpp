#include "FareParam0400.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ParamTesting.h"

namespace {

std::string Chars(const char* p, size_t n) { return std::string(p, n); }

// One row of each section needed for a file that loads.
const std::vector<std::string> kMinimal = {"0401:03120415001001200300", "0402:01000001000999",
                                           "0403:001010000000200"};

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
    const std::pair<WORD, WORD> pairs[] = {{0x0312, 0x0312}, {0x0312, 0x0415}, {0x0415, 0x0312}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fare->m_FareZoneTable0401[i].wEntryStationID, pairs[i].first) << i;
        EXPECT_EQ(fare->m_FareZoneTable0401[i].wExitStationID, pairs[i].second) << i;
    }
    const _ST_FAREZONETABLE0401& zone = fare->m_FareZoneTable0401[1];
    EXPECT_EQ(zone.wFareZone, 1);
    EXPECT_EQ(zone.wMaxTravelTime, 120);
    EXPECT_EQ(zone.wOvertimeCharge, 300);

    ASSERT_EQ(fare->m_FareConfigurationTable0402Count, 3u);
    const std::pair<WORD, BYTE> keys[] = {{0x0100, 0}, {0x0100, 3}, {0x0200, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fare->m_FareConfigurationTable0402[i].wTicketType, keys[i].first) << i;
        EXPECT_EQ(fare->m_FareConfigurationTable0402[i].bTimeCode, keys[i].second) << i;
    }
    EXPECT_EQ(fare->m_FareConfigurationTable0402[1].wFareTableID, 2);
    EXPECT_EQ(fare->m_FareConfigurationTable0402[2].wStartTime, 0);
    EXPECT_EQ(fare->m_FareConfigurationTable0402[2].wEndTime, 999);

    ASSERT_EQ(fare->m_FareTable0403Count, 3u);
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
    EXPECT_EQ(fare->m_MinTokenPrice, 0);
}

TEST(FareParam0400, LineRules) {
    struct Case {
        const char* what;
        std::string content;
        int result;
        DWORD zones;
    };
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CParamFolder folder;
        folder.WriteFile("0400", c.content);
        auto fare = std::make_unique<CFareParam0400>();
        EXPECT_EQ(fare->Init(), c.result);
        EXPECT_EQ(fare->m_FareZoneTable0401Count, c.zones);
        EXPECT_EQ(fare->m_FareConfigurationTable0402Count,
                  1u * (c.content.find("0402:") != std::string::npos));
    }
}

TEST(FareParam0400, ShortRecordLineFieldsAreZero) {
    CParamFolder folder;
    folder.WriteLines("0400", With(kMinimal, {"0403:0020", "0405:2"}));
    auto fare = std::make_unique<CFareParam0400>();
    ASSERT_EQ(fare->Init(), 0);
    ASSERT_EQ(fare->m_FareTable0403Count, 2u);
    EXPECT_EQ(fare->m_FareTable0403[1].wFareTableID, 2);
    EXPECT_EQ(fare->m_FareTable0403[1].wFareZone, 0);
    EXPECT_EQ(fare->m_FareTable0403[1].dwFare, 0u);
    ASSERT_EQ(fare->m_OffPeakHourTable0405Count, 1u);
    EXPECT_EQ(fare->m_OffPeakHourTable0405[0].bDayOfWeek, 2);
    EXPECT_EQ(Chars(fare->m_OffPeakHourTable0405[0].cStartTime, 4), std::string(4, '\0'));
}

TEST(FareParam0400, EqualFareTableKeysKeepFileOrder) {
    CParamFolder folder;
    std::vector<std::string> lines = {kMinimal[0], kMinimal[2]};
    // Ticket 01 00, time code 1, fare tables 9, 8, ..., 1 interleaved with other keys.
    for (int id = 9; id >= 1; --id) {
        lines.push_back("0402:01001" + std::string("00") + std::to_string(id) + "000999");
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
    EXPECT_EQ(order, std::vector<WORD>({9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(FareParam0400, SectionAtItsCapacityFails) {
    struct Case {
        const char* section;
        std::string record;
        DWORD capacity;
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
    auto fare = std::make_unique<CFareParam0400>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The section's rows, then one row of each other section a file needs.
        std::vector<std::string> others;
        for (const std::string& line : kMinimal)
            if (line.compare(0, 4, c.section) != 0) others.push_back(line);
        for (const DWORD rows : {c.capacity - 1, c.capacity}) {
            std::string text;
            text.reserve((c.record.size() + 2) * rows + 100);
            for (DWORD i = 0; i < rows; ++i) text += c.record + "\r\n";
            CParamFolder folder;
            folder.WriteFile("0400", text + ParamText(others));
            EXPECT_EQ(fare->Init(), rows == c.capacity ? 257 : 0) << rows;
            EXPECT_EQ((*fare).*c.count, rows) << rows;
        }
    }
}

TEST(FareParam0400, MissingFile) {
    CParamFolder folder;
    auto fare = std::make_unique<CFareParam0400>();
    EXPECT_EQ(fare->Init(), 256);
}

}  // namespace
