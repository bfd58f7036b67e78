// The fare file (id 0400) of the reader parameter set: five sections, each a kind of record line.
//
//   0401:03120415001001200300      zone of the station pair 0312 to 0415: zone 1, 120 min, charge 300
//   0402:01000001000999            ticket 01 00, time code 0: fare table 1 for used counts 0 to 999
//   0403:001010000000200           fare table 1, zone 1: fare 200
//   0404:12018010120180103         public holiday from 2018-01-01 to 2018-01-03
//   0405:109001100                 Monday off-peak from 09:00 to 11:00
//   CRC:1A2B3C4D
//
// Lines of 4 characters or fewer are skipped, as are "CRC:" lines; any other line is illegal. A
// section that reaches its capacity, or an empty 0401, 0402 or 0403, makes the file illegal (257),
// the rows read staying. 0401 is sorted by (entry, exit), 0402 by (ticket type, time code), rows
// equal in both keeping file order, 0403 by (fare table, zone); 0404 and 0405 keep file order.
#pragma once

#include <cstdio>

#include "GzRWParam.h"

typedef enum {
    EM_HOLIDAY_TYPE_COMM = 1,    // public holiday
    EM_HOLIDAY_TYPE_SCHOOL = 2,  // school holiday
} EM_HOLIDAY_TYPE;

struct _ST_FAREZONETABLE0401 {
    WORD wEntryStationID;  // 5-8 digit nibbles (the station as BCD)
    WORD wExitStationID;   // 9-12 digit nibbles
    WORD wFareZone;        // 13-15
    WORD wMaxTravelTime;   // 16-20, minutes
    WORD wOvertimeCharge;  // 21-24
};

struct _ST_FARECONFIGURATIONTABLE0402 {
    WORD wTicketType;   // 5-8 BCD text: main type high byte, sub type low byte
    BYTE bTimeCode;     // 9 digit
    WORD wFareTableID;  // 10-12
    WORD wStartTime;    // 13-15, lowest used count
    WORD wEndTime;      // 16-18, highest used count
};

struct _ST_FARETABLE0403 {
    WORD wFareTableID;  // 5-7
    WORD wFareZone;     // 8-9
    DWORD dwFare;       // 10-19, its low 16 bits
};

struct _ST_HOLIDAYABLE0404 {
    BYTE bHolidayType;    // 5 digit (EM_HOLIDAY_TYPE)
    char szStartDate[8];  // 6-13 YYYYMMDD
    char szEndDate[8];    // 14-21 YYYYMMDD
};

struct _ST_OFFPEAKHOURABLE0405 {
    BYTE bDayOfWeek;     // 5 digit, 0 Sunday to 6 Saturday
    char cStartTime[4];  // 6-9 hhmm
    char cEndTime[4];    // 10-13 hhmm
};

class CFareParam0400 {
  public:
    static const DWORD CAPACITY_0401 = 250000;
    static const DWORD CAPACITY_0402 = 500;
    static const DWORD CAPACITY_0403 = 500;
    static const DWORD CAPACITY_0404 = 100;
    static const DWORD CAPACITY_0405 = 70;

    CFareParam0400();
    virtual ~CFareParam0400();
    // The newest fare file: RW_EC_OK, 256 (none, or it cannot be opened or read) or 257.
    int Init();
    int LoadFile(FILE* fp);

    DWORD m_FareZoneTable0401Count;
    _ST_FAREZONETABLE0401 m_FareZoneTable0401[CAPACITY_0401];
    DWORD m_FareConfigurationTable0402Count;
    _ST_FARECONFIGURATIONTABLE0402 m_FareConfigurationTable0402[CAPACITY_0402];
    DWORD m_FareTable0403Count;
    _ST_FARETABLE0403 m_FareTable0403[CAPACITY_0403];
    DWORD m_HolidayTable0404Count;
    _ST_HOLIDAYABLE0404 m_HolidayTable0404[CAPACITY_0404];
    DWORD m_OffPeakHourTable0405Count;
    _ST_OFFPEAKHOURABLE0405 m_OffPeakHourTable0405[CAPACITY_0405];
    int m_MinTokenPrice;  // the lowest fare, own station to itself; 0 until worked out

  private:
    void SortSections();
};
