/*
 * Loads a fare parameter file whose lines, tagged 0401 to 0405, fill five fixed-capacity sections:
 * station-pair zones, fare configurations, fares, holidays and off-peak windows. After loading,
 * the zone, configuration and fare sections are sorted so lookups can binary-search them. Pricing
 * a trip runs a chain: the station pair gives a zone row, the entry and exit times give a time
 * code, the ticket type, time code and use count give a fare table ID, and that ID with the zone
 * gives the fare. Init must have loaded the file before any price lookup gives results.
 */
#include "FareParam0400.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "ParamFile.h"
#include "XDigital.h"

namespace {

const unsigned char ID_0400[2] = {0x04, 0x00};

// Stores the line into the next row of a section: false when the section has reached its capacity.
template <class Row, size_t N, class Fill>
bool AddRow(Row (&rows)[N], DWORD& count, const CParamLine& line, Fill fill) {
    if (count >= N) return false;
    rows[count] = Row();
    fill(line, rows[count]);
    return ++count < N;
}

// A BCD date-time as its 14 hexadecimal digits YYYYMMDDhhmmss (terminated).
const size_t DATE_TIME_TEXT_LEN = 14;
// Example: the bytes 0x20 0x18 0x01 0x03 0x23 0x59 0x07 become "20180103235907". Fixed-width digit
// text compares with memcmp in the same order as the dates and times it holds.
void DateTimeText(const unsigned char* pbDateTime, char (&szText)[DATE_TIME_TEXT_LEN + 1]) {
    static const char HEX[] = "0123456789ABCDEF";
    for (size_t i = 0; i < DATE_TIME_TEXT_LEN / 2; ++i) {
        szText[2 * i] = HEX[pbDateTime[i] >> 4];
        szText[2 * i + 1] = HEX[pbDateTime[i] & 0x0F];
    }
    szText[DATE_TIME_TEXT_LEN] = '\0';
}

// Offsets in that text.
const size_t DATE_LEN = 8;     // YYYYMMDD
// Offset of hh in the text, so the eight characters before it are the date.
const size_t TIME_OF_DAY = 8;  // hhmm
const size_t TIME_OF_DAY_LEN = 4;

// Orders by entry station, then exit station; SortSections and every lookup in this section must
// use this same order.
bool ZoneBefore(const _ST_FAREZONETABLE0401& a, const _ST_FAREZONETABLE0401& b) {
    return a.wEntryStationID != b.wEntryStationID ? a.wEntryStationID < b.wEntryStationID
                                                  : a.wExitStationID < b.wExitStationID;
}

bool FareBefore(const _ST_FARETABLE0403& a, const _ST_FARETABLE0403& b) {
    return a.wFareTableID != b.wFareTableID ? a.wFareTableID < b.wFareTableID : a.wFareZone < b.wFareZone;
}

bool ConfigurationBefore(const _ST_FARECONFIGURATIONTABLE0402& a, const _ST_FARECONFIGURATIONTABLE0402& b) {
    return a.wTicketType != b.wTicketType ? a.wTicketType < b.wTicketType : a.bTimeCode < b.bTimeCode;
}

// The first of the sorted rows not before the key (the end when there is none).
template <class Row, size_t N, class Less>
const Row* LowerBound(const Row (&rows)[N], DWORD count, const Row& key, Less less) {
    // The count is clamped to the array size so a count beyond capacity never reads past the
    // array.
    return std::lower_bound(rows, rows + std::min<size_t>(count, N), key, less);
}

// The row equal to the key under the order, or null.
template <class Row, size_t N, class Less>
const Row* FindSorted(const Row (&rows)[N], DWORD count, const Row& key, Less less) {
    const Row* p = LowerBound(rows, count, key, less);
    // lower_bound already ensures the row is not before the key, so the row equals the key exactly
    // when the key is also not before it.
    return p != rows + std::min<size_t>(count, N) && !less(key, *p) ? p : nullptr;
}

// Two BCD station bytes as the 16-bit value the zone rows hold, the first byte high.
WORD StationKey(const unsigned char* pbStation) {
    // Example: the bytes 0x01 0x23 give 0x0123.
    return static_cast<WORD>(pbStation[0] << 8 | pbStation[1]);
}

}  // namespace

// Every count starts at zero and the arrays are value-initialised, so lookups before a load find
// nothing.
CFareParam0400::CFareParam0400()
    : m_FareZoneTable0401Count(0),
      m_FareZoneTable0401(),
      m_FareConfigurationTable0402Count(0),
      m_FareConfigurationTable0402(),
      m_FareTable0403Count(0),
      m_FareTable0403(),
      m_HolidayTable0404Count(0),
      m_HolidayTable0404(),
      m_OffPeakHourTable0405Count(0),
      m_OffPeakHourTable0405(),
      m_MinTokenPrice(0) {}

CFareParam0400::~CFareParam0400() {}

int CFareParam0400::Init() {
    // LoadFile is handed to LoadParamFile for the parameter file identified by ID_0400, and its
    // result is returned.
    return LoadParamFile(ID_0400, [this](FILE* fp) { return LoadFile(fp); });
}

int CFareParam0400::LoadFile(FILE* fp) {
    // Lines of this length or shorter are skipped.
    const size_t SKIPPED_LINE_LEN = 4;
    // Counts are reset first, so a reload replaces the sections rather than appending to them.
    m_FareZoneTable0401Count = m_FareConfigurationTable0402Count = m_FareTable0403Count = 0;
    m_HolidayTable0404Count = m_OffPeakHourTable0405Count = 0;
    int iRet = RW_EC_OK;
    CParamLine line;
    while (line.Read(fp, PARAM_LINE_MAX)) {
        // Each section line begins with its five-character tag, so field offsets below start at 5.
        if (line.Length() <= SKIPPED_LINE_LEN || line.StartsWith("CRC:")) continue;
        bool bRoom;
        if (line.StartsWith("0401:")) {
            bRoom = AddRow(m_FareZoneTable0401, m_FareZoneTable0401Count, line,
                           [](const CParamLine& l, _ST_FAREZONETABLE0401& row) {
                               row.wEntryStationID = l.DigitNibbles(5);
                               row.wExitStationID = l.DigitNibbles(9);
                               row.wFareZone = static_cast<WORD>(l.Decimal(13, 3));
                               row.wMaxTravelTime = static_cast<WORD>(l.Decimal(16, 5));
                               row.wOvertimeCharge = static_cast<WORD>(l.Decimal(21, 4));
                           });
        } else if (line.StartsWith("0402:")) {
            bRoom = AddRow(m_FareConfigurationTable0402, m_FareConfigurationTable0402Count, line,
                           [](const CParamLine& l, _ST_FARECONFIGURATIONTABLE0402& row) {
                               row.wTicketType = static_cast<WORD>(l.BcdText(5, 4));
                               row.bTimeCode = l.Digit(9);
                               row.wFareTableID = static_cast<WORD>(l.Decimal(10, 3));
                               row.wStartTime = static_cast<WORD>(l.Decimal(13, 3));
                               row.wEndTime = static_cast<WORD>(l.Decimal(16, 3));
                           });
        } else if (line.StartsWith("0403:")) {
            bRoom = AddRow(m_FareTable0403, m_FareTable0403Count, line,
                           [](const CParamLine& l, _ST_FARETABLE0403& row) {
                               row.wFareTableID = static_cast<WORD>(l.Decimal(5, 3));
                               row.wFareZone = static_cast<WORD>(l.Decimal(8, 2));
                               // Only the low 16 bits of the fare are kept: a fare of 70000 is
                               // stored as 4464.
                               row.dwFare = l.Decimal(10, 10) & 0xFFFFu;
                           });
        } else if (line.StartsWith("0404:")) {
            bRoom = AddRow(m_HolidayTable0404, m_HolidayTable0404Count, line,
                           [](const CParamLine& l, _ST_HOLIDAYABLE0404& row) {
                               row.bHolidayType = l.Digit(5);
                               l.Characters(6, 8, row.szStartDate);
                               l.Characters(14, 8, row.szEndDate);
                           });
        } else if (line.StartsWith("0405:")) {
            bRoom = AddRow(m_OffPeakHourTable0405, m_OffPeakHourTable0405Count, line,
                           [](const CParamLine& l, _ST_OFFPEAKHOURABLE0405& row) {
                               row.bDayOfWeek = l.Digit(5);
                               l.Characters(6, 4, row.cStartTime);
                               l.Characters(10, 4, row.cEndTime);
                           });
        } else {
            // An unknown line fails the load just as a full section does.
            bRoom = false;  // a line of no known kind
        }
        if (!bRoom) {
            iRet = RW_EC_PARAMETER_FILE_ILLEGAL;
            break;
        }
    }
    // The end of the file is checked only when every line was accepted.
    if (iRet == RW_EC_OK) iRet = ParamReadEnd(fp);
    // The holiday and off-peak sections may be empty, but a file lacking any zone, configuration
    // or fare row is rejected.
    if (iRet == RW_EC_OK && (m_FareZoneTable0401Count == 0 || m_FareConfigurationTable0402Count == 0 ||
                             m_FareTable0403Count == 0))
        iRet = RW_EC_PARAMETER_FILE_ILLEGAL;
    // Sorting runs even on failure, so whatever rows were read stay in the order the lookups
    // require.
    SortSections();
    return iRet;
}

void CFareParam0400::SortSections() {
    // std::sort is not stable, so among duplicate station pairs the one FindSorted returns is not
    // fixed by file order.
    std::sort(m_FareZoneTable0401, m_FareZoneTable0401 + m_FareZoneTable0401Count, ZoneBefore);
    // Rows equal in ticket type and time code keep file order: an insertion sort, stable and in
    // place (the section holds at most 500 rows).
    _ST_FARECONFIGURATIONTABLE0402* const p0402 = m_FareConfigurationTable0402;
    // File order matters here because GetFareTableID takes the first row of a key whose use-count
    // range fits.
    for (DWORD i = 1; i < m_FareConfigurationTable0402Count; ++i) {
        const _ST_FARECONFIGURATIONTABLE0402 row = p0402[i];
        DWORD j = i;
        for (; j > 0 && ConfigurationBefore(row, p0402[j - 1]); --j) p0402[j] = p0402[j - 1];
        p0402[j] = row;
    }
    std::sort(m_FareTable0403, m_FareTable0403 + m_FareTable0403Count, FareBefore);
}

int CFareParam0400::CalcTicketPrice(unsigned char* CardType, unsigned char* EntryStationID,
                                    unsigned char* ExitStationID, unsigned char* EntryStationDateTime,
                                    unsigned char* ExitStationDateTime, unsigned long* pdwTicketPrice,
                                    unsigned short* pwMaxTravelTime, unsigned short* pwOvertimeCharge,
                                    unsigned short TicketUsedCount) {
    // Zero-filling the key leaves only the compared fields meaningful.
    _ST_FAREZONETABLE0401 key = {};
    key.wEntryStationID = StationKey(EntryStationID);
    key.wExitStationID = StationKey(ExitStationID);
    const _ST_FAREZONETABLE0401* pZone =
        FindSorted(m_FareZoneTable0401, m_FareZoneTable0401Count, key, ZoneBefore);
    if (pZone == nullptr) return RW_EC_INVALID_STATION_CODE;
    // The travel-time limit and overtime charge are written as soon as the zone is found, even if
    // a later step fails.
    if (pwMaxTravelTime != nullptr) *pwMaxTravelTime = pZone->wMaxTravelTime;
    if (pwOvertimeCharge != nullptr) *pwOvertimeCharge = pZone->wOvertimeCharge;

    // No card type is taken for a student stored-value card: the fares asked for are those of the
    // single-journey ticket.
    const int bIsStudentSVT = FALSE;
    const BYTE bTimeCode = GetTimeCode(EntryStationDateTime, ExitStationDateTime, bIsStudentSVT);
    unsigned short wFareTableID = 0;
    // The two card-type bytes form the ticket type, the first byte high.
    const unsigned short wTicketType = static_cast<unsigned short>(CardType[0] << 8 | CardType[1]);
    if (!GetFareTableID(bTimeCode, wTicketType, TicketUsedCount, &wFareTableID))
        return RW_EC_UNKNOW_TICKETTYPE;

    _ST_FARETABLE0403 fareKey = {};
    fareKey.wFareTableID = wFareTableID;
    fareKey.wFareZone = pZone->wFareZone;
    const _ST_FARETABLE0403* pFare = FindSorted(m_FareTable0403, m_FareTable0403Count, fareKey, FareBefore);
    if (pFare == nullptr) return RW_EC_UNKNOW_TICKETTYPE;
    if (pdwTicketPrice != nullptr) *pdwTicketPrice = pFare->dwFare;
    return RW_EC_OK;
}

BYTE CFareParam0400::GetTimeCode(unsigned char* StartDateTime, unsigned char* EndDateTime,
                                 int bIsStudentSVT) {
    char szEntry[DATE_TIME_TEXT_LEN + 1];
    char szExit[DATE_TIME_TEXT_LEN + 1];
    DateTimeText(StartDateTime, szEntry);
    DateTimeText(EndDateTime, szExit);

    // Clamping to capacity keeps the scan inside the array whatever the count holds.
    const DWORD dwHolidays = std::min(m_HolidayTable0404Count, CAPACITY_0404);
    const auto InHoliday = [&](const _ST_HOLIDAYABLE0404& row) {
        // Only the entry date is tested, and both ends of the holiday are inclusive as YYYYMMDD
        // text.
        return memcmp(szEntry, row.szStartDate, DATE_LEN) >= 0 &&
               memcmp(szEntry, row.szEndDate, DATE_LEN) <= 0;
    };
    for (DWORD i = 0; i < dwHolidays; ++i) {
        const _ST_HOLIDAYABLE0404& row = m_HolidayTable0404[i];
        // A general holiday wins over every other rule and gives the off-peak code.
        if (row.bHolidayType != EM_HOLIDAY_TYPE_SCHOOL && InHoliday(row)) return EM_TIME_CODE_OFF_PEAK_HOURS;
    }
    if (bIsStudentSVT) {
        for (DWORD i = 0; i < dwHolidays; ++i) {
            const _ST_HOLIDAYABLE0404& row = m_HolidayTable0404[i];
            // A school holiday counts only for a student card, and then maps to the Saturday code.
            if (row.bHolidayType == EM_HOLIDAY_TYPE_SCHOOL && InHoliday(row)) return EM_TIME_CODE_SATURDAY;
        }
    }

    // The weekday of the entry date picks the windows; it runs from 0 for Sunday to 6 for
    // Saturday, and -1 matches no window.
    const int iWeekDay = GetWeekDay(StartDateTime);
    const DWORD dwWindows = std::min(m_OffPeakHourTable0405Count, CAPACITY_0405);
    for (DWORD i = 0; i < dwWindows; ++i) {
        const _ST_OFFPEAKHOURABLE0405& row = m_OffPeakHourTable0405[i];
        if (row.bDayOfWeek != iWeekDay) continue;
        // The whole trip must fall inside the window: entry hhmm at or after its start and exit
        // hhmm at or before its end. Example: a window 0900 to 1700 with entry 0930 and exit 1645
        // is off-peak, while exit 1705 is not.
        if (memcmp(szEntry + TIME_OF_DAY, row.cStartTime, TIME_OF_DAY_LEN) >= 0 &&
            memcmp(szExit + TIME_OF_DAY, row.cEndTime, TIME_OF_DAY_LEN) <= 0)
            return EM_TIME_CODE_OFF_PEAK_HOURS;
    }
    if (iWeekDay == 6) return EM_TIME_CODE_SATURDAY;
    if (iWeekDay == 0) return EM_TIME_CODE_SUNDAY;
    return EM_TIME_CODE_WEEKDAYS;
}

BOOL CFareParam0400::GetFareTableID(unsigned char TimeCode, unsigned short TicketType,
                                    unsigned short TicketUsedCount, unsigned short* pFareTableID) {
    _ST_FARECONFIGURATIONTABLE0402 key = {};
    key.wTicketType = TicketType;
    key.bTimeCode = TimeCode;
    // The end is clamped the same way LowerBound clamps its count.
    const _ST_FARECONFIGURATIONTABLE0402* const pEnd =
        m_FareConfigurationTable0402 + std::min(m_FareConfigurationTable0402Count, CAPACITY_0402);
    // The rows of the key lie together, in file order.
    for (const _ST_FARECONFIGURATIONTABLE0402* p = LowerBound(
             m_FareConfigurationTable0402, m_FareConfigurationTable0402Count, key, ConfigurationBefore);
         p != pEnd && !ConfigurationBefore(key, *p); ++p) {
        // Both ends of the use-count range are inclusive. Example: with rows 0 to 0 for table 1
        // and 1 to 99 for table 2 under one key, a count of 0 gives table 1 and 5 gives table 2.
        if (p->wStartTime <= TicketUsedCount && TicketUsedCount <= p->wEndTime) {
            if (pFareTableID != nullptr) *pFareTableID = p->wFareTableID;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CFareParam0400::CalculateMinTokenPrice(unsigned char* CurrentStationID, unsigned char* TransactionTime) {
    // The minimum is the fare for an ordinary adult single-journey ticket between the current
    // station and itself, with the same time for entry and exit and a use count of 0.
    unsigned char abCardType[2] = {EM_TICKET_MAIN_TYPE_SJT, EM_TICKET_SJT_SUB_TYPE_ORDINARY_ADULT};
    unsigned long dwFare = 0;
    unsigned short wMaxTravelTime = 0;
    unsigned short wOvertimeCharge = 0;
    // This needs a zone row from the station to itself; on failure the stored minimum keeps its
    // previous value.
    if (CalcTicketPrice(abCardType, CurrentStationID, CurrentStationID, TransactionTime, TransactionTime,
                        &dwFare, &wMaxTravelTime, &wOvertimeCharge, 0) != RW_EC_OK)
        return FALSE;
    m_MinTokenPrice = static_cast<int>(dwFare);
    return TRUE;
}

int CFareParam0400::GetMinTokenPrice() { return m_MinTokenPrice; }

int CFareParam0400::GetWeekDay(unsigned char* DateTime) {
    // The date as a calendar date (no time zone, no daylight saving): its weekday is the weekday of
    // the date on the local calendar.
    struct tm stTm = {};
    // The century and year bytes form the year: 0x20 0x18 gives 2018, stored as 118.
    stTm.tm_year = BCD_to_Decimal(DateTime[0]) * 100 + BCD_to_Decimal(DateTime[1]) - 1900;
    stTm.tm_mon = BCD_to_Decimal(DateTime[2]) - 1;
    stTm.tm_mday = BCD_to_Decimal(DateTime[3]);
    stTm.tm_hour = BCD_to_Decimal(DateTime[4]);
    stTm.tm_min = BCD_to_Decimal(DateTime[5]);
    stTm.tm_sec = BCD_to_Decimal(DateTime[6]);
    stTm.tm_isdst = 0;
    stTm.tm_wday = -1;  // left so when the calendar cannot express the date
    // timegm is called only to fill tm_wday from the calendar fields; its returned time is not
    // used.
    timegm(&stTm);
    return stTm.tm_wday;
}
