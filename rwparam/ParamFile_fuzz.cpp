// Feeds arbitrary bytes to the loaders of the reader parameter tables: the first byte picks the table
// (its index in the list below), the rest is its file, read through an open FILE*. Checks what the
// loaders promise: the result is 0 or 257; rows never exceed the capacity; an empty table that must
// hold rows is 257; sorted tables are sorted; kept gate and penalty rows are the own station's,
// transfer rows have two non-zero stations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FareParam0400.h"
#include "ParamTables.h"

namespace {

// The gate and penalty checks below expect every kept row to carry station 0x0312, which is these
// two bytes taken high first.
const unsigned char OWN_STATION[2] = {0x03, 0x12};

// One of each, made once: together they take megabytes.
CDeviceControlParam0101* g_p0101 = new CDeviceControlParam0101;
// The same objects are loaded again for every input that picks them, so the counts and rows
// checked below are those left by the latest load.
CStationTable0201* g_p0201 = new CStationTable0201;
CSamTable0203* g_p0203 = new CSamTable0203;
CCrosslineStationTable0204* g_p0204 = new CCrosslineStationTable0204;
Cticketparam0301* g_p0301 = new Cticketparam0301;
CGateParam0302* g_p0302 = new CGateParam0302;
CRideParam0303* g_p0303 = new CRideParam0303;
CFareParam0400* g_p0400 = new CFareParam0400;
CDegradeModeTable0501* g_p0501 = new CDegradeModeTable0501;
CMTTBlackList0601* g_p0601 = new CMTTBlackList0601;
CMTTBlackListRange0602* g_p0602 = new CMTTBlackListRange0602;
COCTBlackList0603* g_p0603 = new COCTBlackList0603;
COCTBlackListRange0604* g_p0604 = new COCTBlackListRange0604;
CPenaltyTable0801* g_p0801 = new CPenaltyTable0801;

// Aborting makes the fuzzer record the current input as a crash.
void Check(bool ok) {
    if (!ok) abort();
}

// The result of a table that keeps count rows of capacity, and must hold one when bMustHoldRows.
void CheckRows(int r, DWORD count, DWORD capacity, bool bMustHoldRows) {
    // Only 0 and 257 are accepted; 256 or any other code aborts.
    Check(r == 0 || r == 257);
    Check(count <= capacity);
    // A table that must hold rows and ends up empty must report the file as illegal.
    if (bMustHoldRows && count == 0) Check(r == 257);
}

template <class Row, class Less>
void CheckSorted(const Row* rows, DWORD count, Less less) {
    // Each row may not be less than the one before it, so equal neighbours pass: the order must be
    // non-decreasing.
    for (DWORD i = 1; i < count; ++i) Check(!less(rows[i], rows[i - 1]));
}

template <class Row>
void CheckSortedById(const Row* rows, DWORD count) {
    // Ids are compared on at most 16 characters, and strncmp stops earlier at a NUL.
    CheckSorted(rows, count,
                [](const Row& a, const Row& b) { return strncmp(a.LogicalID, b.LogicalID, 16) < 0; });
}

void Load(unsigned index, FILE* fp) {
    switch (index) {
        // The device control table is checked only for its result code.
        case 0: {
            const int r = g_p0101->LoadFile(fp);
            Check(r == 0 || r == 257);
            break;
        }
        case 1: {
            CStationTable0201& t = *g_p0201;
            CheckRows(t.LoadFile(fp), t.m_StationTable0201Count, t.CAPACITY, true);
            // Station rows must be non-decreasing by station id.
            CheckSorted(t.m_stStationTable0201, t.m_StationTable0201Count,
                        [](const _ST_STATIONTABLE0201& a, const _ST_STATIONTABLE0201& b) {
                            return a.wStationID < b.wStationID;
                        });
            break;
        }
        case 2: {
            CSamTable0203& t = *g_p0203;
            CheckRows(t.LoadFile(fp), t.m_SAMTable0203Count, t.CAPACITY, false);
            break;
        }
        case 3: {
            CCrosslineStationTable0204& t = *g_p0204;
            CheckRows(t.LoadFile(fp), t.m_CrosslineStationTable0204Count, t.CAPACITY, false);
            for (DWORD i = 0; i < t.m_CrosslineStationTable0204Count; ++i) {
                const _ST_CROSSLINESTATIONTABLE0204& row = t.m_stCrosslineStationTable0204[i];
                Check(row.wStationAID != 0 && row.wStationBID != 0);
                // Every kept pair must be found again by the table's own lookup.
                Check(t.CheckIfCrosslineStation(row.wStationAID, row.wStationBID) == 1);
            }
            break;
        }
        case 4: {
            Cticketparam0301& t = *g_p0301;
            CheckRows(t.LoadFile(fp), t.m_TicketParam0301Count, t.CAPACITY, false);
            for (DWORD i = 0; i < t.m_TicketParam0301Count; ++i) {
                const _ST_TICKETPARAM0301& row = t.m_stTicketParam0301[i];
                const int found = t.FindTicketParam(row.bTicketMainType, row.bTicketSubType, nullptr);
                // When main and sub types repeat, the lookup may find an earlier row, so the index
                // found need only be at most i. It may never point past i.
                Check(found >= 0 && static_cast<DWORD>(found) <= i);
            }
            break;
        }
        case 5: {
            CGateParam0302& t = *g_p0302;
            // The table is loaded with OWN_STATION, so every kept row must belong to station
            // 0x0312.
            CheckRows(t.LoadFile(fp, OWN_STATION), t.m_GateParam0302Count, t.CAPACITY, false);
            for (DWORD i = 0; i < t.m_GateParam0302Count; ++i)
                Check(t.g_stGateParam0302[i].wStationID == 0x0312);
            break;
        }
        case 6: {
            CRideParam0303& t = *g_p0303;
            CheckRows(t.LoadFile(fp), t.m_RideParam0303Count, t.CAPACITY, false);
            break;
        }
        case 7: {
            CFareParam0400& t = *g_p0400;
            const int r = t.LoadFile(fp);
            Check(r == 0 || r == 257);
            // The fare set holds five tables, and each count must stay within its own capacity.
            Check(t.m_FareZoneTable0401Count <= t.CAPACITY_0401 &&
                  t.m_FareConfigurationTable0402Count <= t.CAPACITY_0402 &&
                  t.m_FareTable0403Count <= t.CAPACITY_0403 && t.m_HolidayTable0404Count <= t.CAPACITY_0404 &&
                  t.m_OffPeakHourTable0405Count <= t.CAPACITY_0405);
            // The zone, configuration and fare tables must not end up empty unless the result is
            // 257. The holiday and off-peak tables may be empty.
            if (t.m_FareZoneTable0401Count == 0 || t.m_FareConfigurationTable0402Count == 0 ||
                t.m_FareTable0403Count == 0)
                Check(r == 257);
            // Zone rows are ordered by entry station and then exit station, configuration rows by
            // ticket type and then time code, and fare rows by fare table id and then zone.
            CheckSorted(t.m_FareZoneTable0401, t.m_FareZoneTable0401Count,
                        [](const _ST_FAREZONETABLE0401& a, const _ST_FAREZONETABLE0401& b) {
                            return a.wEntryStationID != b.wEntryStationID
                                       ? a.wEntryStationID < b.wEntryStationID
                                       : a.wExitStationID < b.wExitStationID;
                        });
            CheckSorted(t.m_FareConfigurationTable0402, t.m_FareConfigurationTable0402Count,
                        [](const _ST_FARECONFIGURATIONTABLE0402& a, const _ST_FARECONFIGURATIONTABLE0402& b) {
                            return a.wTicketType != b.wTicketType ? a.wTicketType < b.wTicketType
                                                                  : a.bTimeCode < b.bTimeCode;
                        });
            CheckSorted(t.m_FareTable0403, t.m_FareTable0403Count,
                        [](const _ST_FARETABLE0403& a, const _ST_FARETABLE0403& b) {
                            return a.wFareTableID != b.wFareTableID ? a.wFareTableID < b.wFareTableID
                                                                    : a.wFareZone < b.wFareZone;
                        });
            // Each fare must fit in 16 bits.
            for (DWORD i = 0; i < t.m_FareTable0403Count; ++i) Check(t.m_FareTable0403[i].dwFare <= 0xFFFF);
            break;
        }
        case 8: {
            CDegradeModeTable0501& t = *g_p0501;
            CheckRows(t.LoadFile(fp), t.m_DegradeModeTable0501Count, t.CAPACITY, false);
            break;
        }
        case 9: {
            CMTTBlackList0601& t = *g_p0601;
            // The blacklists and blacklist ranges must each hold a row; an empty one must give
            // 257.
            CheckRows(t.LoadFile(fp), t.m_MTTBlackList0601Count, t.CAPACITY, true);
            CheckSortedById(t.g_stMTTBlackList0601, t.m_MTTBlackList0601Count);
            break;
        }
        case 10: {
            CMTTBlackListRange0602& t = *g_p0602;
            CheckRows(t.LoadFile(fp), t.m_MTTBlackListRange0602Count, t.CAPACITY, true);
            break;
        }
        case 11: {
            COCTBlackList0603& t = *g_p0603;
            CheckRows(t.LoadFile(fp), t.m_OCTBlackList0603Count, t.CAPACITY, true);
            CheckSortedById(t.m_stOCTBlackList0603, t.m_OCTBlackList0603Count);
            break;
        }
        case 12: {
            COCTBlackListRange0604& t = *g_p0604;
            CheckRows(t.LoadFile(fp), t.m_OCTBlackListRange0604Count, t.CAPACITY, true);
            break;
        }
        // With index below 14, only index 13 comes here. It is the penalty table, which is loaded
        // with OWN_STATION like the gate table.
        default: {
            CPenaltyTable0801& t = *g_p0801;
            CheckRows(t.LoadFile(fp, OWN_STATION), t.m_PenaltyTable0801Count, t.CAPACITY, false);
            for (DWORD i = 0; i < t.m_PenaltyTable0801Count; ++i)
                Check(t.m_stPenaltyTable0801[i].wStationID == 0x0312);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const unsigned TABLES = 14;
    // An empty input carries no table byte and is ignored.
    if (size == 0) return 0;
    // For example, a first byte of 20 picks 20 % 14 = 6, the ride table.
    const unsigned index = data[0] % TABLES;
    // The rest of the input is copied into a writable buffer that the stream reads from.
    std::vector<uint8_t> file(data + 1, data + size);
    file.push_back(0);  // fmemopen needs a buffer of at least one byte
    // For longer inputs the stream covers exactly the copied bytes and leaves out the pushed zero.
    // A one-byte input opens over that zero alone, and the next line reads it, so the loader
    // starts at the end of the stream and sees an empty file.
    FILE* fp = fmemopen(file.data(), size == 1 ? 1 : size - 1, "rb");
    Check(fp != nullptr);
    if (size == 1) fgetc(fp);  // an empty file
    Load(index, fp);
    fclose(fp);
    return 0;
}
