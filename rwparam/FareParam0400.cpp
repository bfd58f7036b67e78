#include "FareParam0400.h"

#include <algorithm>

#include "ParamFile.h"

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

}  // namespace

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
    return LoadParamFile(ID_0400, [this](FILE* fp) { return LoadFile(fp); });
}

int CFareParam0400::LoadFile(FILE* fp) {
    // Lines of this length or shorter are skipped.
    const size_t SKIPPED_LINE_LEN = 4;
    m_FareZoneTable0401Count = m_FareConfigurationTable0402Count = m_FareTable0403Count = 0;
    m_HolidayTable0404Count = m_OffPeakHourTable0405Count = 0;
    int iRet = RW_EC_OK;
    CParamLine line;
    while (line.Read(fp, PARAM_LINE_MAX)) {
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
            bRoom = false;  // a line of no known kind
        }
        if (!bRoom) {
            iRet = RW_EC_PARAMETER_FILE_ILLEGAL;
            break;
        }
    }
    if (iRet == RW_EC_OK) iRet = ParamReadEnd(fp);
    if (iRet == RW_EC_OK && (m_FareZoneTable0401Count == 0 || m_FareConfigurationTable0402Count == 0 ||
                             m_FareTable0403Count == 0))
        iRet = RW_EC_PARAMETER_FILE_ILLEGAL;
    SortSections();
    return iRet;
}

void CFareParam0400::SortSections() {
    std::sort(m_FareZoneTable0401, m_FareZoneTable0401 + m_FareZoneTable0401Count,
              [](const _ST_FAREZONETABLE0401& a, const _ST_FAREZONETABLE0401& b) {
                  return a.wEntryStationID != b.wEntryStationID ? a.wEntryStationID < b.wEntryStationID
                                                                : a.wExitStationID < b.wExitStationID;
              });
    // Rows equal in ticket type and time code keep file order: an insertion sort, stable and in
    // place (the section holds at most 500 rows).
    _ST_FARECONFIGURATIONTABLE0402* const p0402 = m_FareConfigurationTable0402;
    for (DWORD i = 1; i < m_FareConfigurationTable0402Count; ++i) {
        const _ST_FARECONFIGURATIONTABLE0402 row = p0402[i];
        DWORD j = i;
        for (; j > 0 &&
               (p0402[j - 1].wTicketType > row.wTicketType ||
                (p0402[j - 1].wTicketType == row.wTicketType && p0402[j - 1].bTimeCode > row.bTimeCode));
             --j)
            p0402[j] = p0402[j - 1];
        p0402[j] = row;
    }
    std::sort(m_FareTable0403, m_FareTable0403 + m_FareTable0403Count,
              [](const _ST_FARETABLE0403& a, const _ST_FARETABLE0403& b) {
                  return a.wFareTableID != b.wFareTableID ? a.wFareTableID < b.wFareTableID
                                                          : a.wFareZone < b.wFareZone;
              });
}
