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
//
// The fare of a journey (stations as two BCD bytes, date-times as seven BCD bytes YYYY MM DD hh mm ss):
//
//   unsigned char abCard[2] = {0x01, 0x00}, abIn[2] = {0x03, 0x12}, abOut[2] = {0x04, 0x15};
//   unsigned long dwFare = 0;
//   unsigned short wMax = 0, wCharge = 0;
//   fare.CalcTicketPrice(abCard, abIn, abOut, abEntryTime, abExitTime, &dwFare, &wMax, &wCharge, 0);
//
//   station pair -> 0401 zone (33 without), max travel time and overtime charge written at once;
//   entry and exit date-times -> time code; ticket type, time code, used count -> 0402 fare table;
//   fare table and zone -> 0403 fare (32 without either).
#pragma once

#include <cstdio>

#include "GzRWParam.h"

// The time codes of the 0402 rows. The calculation gives only 0 to 3: a public holiday counts as off
// peak (1), a school holiday as Saturday (2).
typedef enum {
    EM_TIME_CODE_WEEKDAYS = 0,
    EM_TIME_CODE_OFF_PEAK_HOURS = 1,
    EM_TIME_CODE_SATURDAY = 2,
    EM_TIME_CODE_SUNDAY = 3,
    EM_TIME_CODE_PUB_HOLIDAY = 4,
    EM_TIME_CODE_SCHOOL_HOLIDAY = 5,
} EM_TIME_CODE;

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
    static constexpr DWORD CAPACITY_0401 = 250000;
    static constexpr DWORD CAPACITY_0402 = 500;
    static constexpr DWORD CAPACITY_0403 = 500;
    static constexpr DWORD CAPACITY_0404 = 100;
    static constexpr DWORD CAPACITY_0405 = 70;

    CFareParam0400();
    virtual ~CFareParam0400();
    // The newest fare file: RW_EC_OK, 256 (none, or it cannot be opened or read) or 257.
    int Init();
    int LoadFile(FILE* fp);

    // RW_EC_OK and the fare in *pdwTicketPrice; RW_EC_INVALID_STATION_CODE (33) when the station pair
    // has no zone; RW_EC_UNKNOW_TICKETTYPE (32) when no fare table or no fare fits. The zone's
    // maximum travel time and overtime charge are written as soon as the zone is found. CardType is
    // main type and sub type; stations two BCD bytes; date-times seven BCD bytes.
    int CalcTicketPrice(unsigned char* CardType, unsigned char* EntryStationID, unsigned char* ExitStationID,
                        unsigned char* EntryStationDateTime, unsigned char* ExitStationDateTime,
                        unsigned long* pdwTicketPrice, unsigned short* pwMaxTravelTime,
                        unsigned short* pwOvertimeCharge, unsigned short TicketUsedCount);
    // The time code (EM_TIME_CODE, 0 to 3) of a journey. Holidays and the weekday follow the entry
    // date; the exit counts only by its time of day against the off-peak windows.
    BYTE GetTimeCode(unsigned char* StartDateTime, unsigned char* EndDateTime, int bIsStudentSVT);
    // The fare table of the first 0402 row (sorted order) of the time code and ticket type
    // (main type x 256 + sub type) whose used-count range holds TicketUsedCount.
    BOOL GetFareTableID(unsigned char TimeCode, unsigned short TicketType, unsigned short TicketUsedCount,
                        unsigned short* pFareTableID);
    // The fare of a journey of card type 01 00 from the station to itself at the time, used count 0,
    // into m_MinTokenPrice: TRUE, or FALSE with m_MinTokenPrice left as it was.
    BOOL CalculateMinTokenPrice(unsigned char* CurrentStationID, unsigned char* TransactionTime);
    int GetMinTokenPrice();
    // The weekday (0 Sunday to 6 Saturday) of the date of a BCD date-time, -1 when there is none.
    int GetWeekDay(unsigned char* DateTime);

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
