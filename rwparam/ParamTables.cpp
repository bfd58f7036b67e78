/*
 * Loads the reader parameter tables from text parameter files into the fixed row arrays of the
 * table objects. Each Init gives LoadParamFile a lambda that calls the table's LoadFile on the
 * opened file. Most LoadFile methods build a CParamRecordReader for their id and threshold and
 * hand it to ReadRows with a lambda that decodes one record line into one row; some then sort the
 * rows, and some turn an empty table into RW_EC_PARAMETER_FILE_ILLEGAL through NotEmpty. 0302
 * reads its lines itself. 0302 and 0801 keep only the rows of the caller's station, and every
 * table with a count starts that count from zero on each load.
 */
#include "ParamTables.h"

#include <algorithm>
#include <cstring>

#include "ParamFile.h"

namespace {

// Two-byte table ids, each given to the table's LoadParamFile call and, except for 0302, to its
// CParamRecordReader.
const unsigned char ID_0101[2] = {0x01, 0x01};
const unsigned char ID_0201[2] = {0x02, 0x01};
const unsigned char ID_0203[2] = {0x02, 0x03};
const unsigned char ID_0204[2] = {0x02, 0x04};
const unsigned char ID_0301[2] = {0x03, 0x01};
const unsigned char ID_0302[2] = {0x03, 0x02};
const unsigned char ID_0303[2] = {0x03, 0x03};
const unsigned char ID_0501[2] = {0x05, 0x01};
const unsigned char ID_0601[2] = {0x06, 0x01};
const unsigned char ID_0602[2] = {0x06, 0x02};
const unsigned char ID_0603[2] = {0x06, 0x03};
const unsigned char ID_0604[2] = {0x06, 0x04};
const unsigned char ID_0801[2] = {0x08, 0x01};

// Record thresholds: a record line is longer than this, its line end counted.
const size_t T_0101 = 70, T_0201 = 31, T_0203 = 31, T_0204 = 12, T_0301 = 76, T_0303 = 42, T_0501 = 51,
             T_LOGICAL_ID = 23, T_LOGICAL_ID_RANGE = 36, T_0801 = 18;

// Reads the record lines into the rows from the first on. fill(line, row) sets the next row and says
// whether it counts (a row that does not is overwritten by the next line). A record line when every
// row is taken is illegal.
template <class Row, size_t N, class Fill>
int ReadRows(CParamRecordReader& reader, Row (&rows)[N], DWORD& count, Fill fill) {
    // Zeroing the count first drops the rows of any earlier load, though their bytes stay in the
    // array.
    count = 0;
    CParamLine line;
    int iRet;
    while ((iRet = reader.Next(line)) == PARAM_RECORD_LINE) {
        // The check comes before the write, so with N rows taken the next record line fails while
        // count stays at N and the N rows are kept.
        if (count >= N) return RW_EC_PARAMETER_FILE_ILLEGAL;
        // Value-initialising the slot clears any field the fill leaves unset, and clears a row
        // rejected on the previous line.
        rows[count] = Row();
        // A rejected row does not advance count, so the next line decodes into the same slot.
        if (fill(line, rows[count])) ++count;
    }
    // The first result of Next that is not a record line, passed on unchanged to the caller.
    return iRet;
}

// The closing rule of the tables that must not be empty.
int NotEmpty(int iRet, DWORD count) {
    // Only a successful read with no rows becomes illegal; an error from the read is returned as
    // it is, even with rows read.
    return (iRet == RW_EC_OK && count == 0) ? RW_EC_PARAMETER_FILE_ILLEGAL : iRet;
}

// The black lists of single logical ids: no rows 257, sorted by id.
template <class Row, size_t N>
int LoadLogicalIds(FILE* fp, const unsigned char* id, Row (&rows)[N], DWORD& count) {
    // Shared by 0601 and 0603: one 16-character id per line from position 5.
    CParamRecordReader reader(fp, id, T_LOGICAL_ID);
    const int iRet = ReadRows(reader, rows, count, [](const CParamLine& line, Row& row) {
        line.Characters(5, 16, row.LogicalID);
        return true;
    });
    // strncmp over 16 characters compares the unterminated ids without reading past the field. The
    // sort also runs after a failed read, on the rows read so far.
    std::sort(rows, rows + count,
              [](const Row& a, const Row& b) { return strncmp(a.LogicalID, b.LogicalID, 16) < 0; });
    return NotEmpty(iRet, count);
}

// The black lists of logical id ranges: no rows 257, file order.
template <class Row, size_t N>
int LoadLogicalIdRanges(FILE* fp, const unsigned char* id, Row (&rows)[N], DWORD& count) {
    // Shared by 0602 and 0604: start id at 5 to 20 and end id at 21 to 36, kept as text and not
    // sorted.
    CParamRecordReader reader(fp, id, T_LOGICAL_ID_RANGE);
    const int iRet = ReadRows(reader, rows, count, [](const CParamLine& line, Row& row) {
        line.Characters(5, 16, row.StartLogicalID);
        line.Characters(21, 16, row.EndLogicalID);
        return true;
    });
    return NotEmpty(iRet, count);
}

// Stands in for a null station pointer. Its second byte is 0, so 0302 then keeps no rows, and 0801
// keeps only rows whose station reads as BCD "0000".
const unsigned char NO_STATION[2] = {0, 0};

}  // namespace

// Bit 0 goes to Reserved0 and each higher bit to the next field, through bit 7 to Reserved7; for
// example 6 (binary 110) sets TVM and BOM only.
ST_DEV_BIT_FIELD_INFO DevBitFieldFromByte(BYTE b) {
    ST_DEV_BIT_FIELD_INFO st;
    st.Reserved0 = b & 1;
    st.TVM = (b >> 1) & 1;
    st.BOM = (b >> 2) & 1;
    st.AGM = (b >> 3) & 1;
    st.TCM = (b >> 4) & 1;
    st.PCA = (b >> 5) & 1;
    st.ES = (b >> 6) & 1;
    st.Reserved7 = (b >> 7) & 1;
    return st;
}

// Rebuilds the byte by the same bit order, so DevBitFieldToByte(DevBitFieldFromByte(b)) gives back
// b for every byte.
BYTE DevBitFieldToByte(const ST_DEV_BIT_FIELD_INFO& st) {
    return static_cast<BYTE>(st.Reserved0 | st.TVM << 1 | st.BOM << 2 | st.AGM << 3 | st.TCM << 4 |
                             st.PCA << 5 | st.ES << 6 | st.Reserved7 << 7);
}

// Init: the newest file of the table's id through LoadFile.
#define QV_PARAM_TABLE_INIT(Class, id)                                       \
    int Class::Init() {                                                      \
        return LoadParamFile(id, [this](FILE* fp) { return LoadFile(fp); }); \
    }

// ---- 0101 ---------------------------------------------------------------------------------------

CDeviceControlParam0101::CDeviceControlParam0101() : g_stDeviceControlParam0101() {}
CDeviceControlParam0101::~CDeviceControlParam0101() {}
// Expands to an Init that opens the newest 0101 file and returns LoadFile's result.
QV_PARAM_TABLE_INIT(CDeviceControlParam0101, ID_0101)

int CDeviceControlParam0101::LoadFile(FILE* fp) {
    // No count here: every record line overwrites the one struct, so the last line's values stand.
    CParamRecordReader reader(fp, ID_0101, T_0101);
    CParamLine line;
    int iRet;
    while ((iRet = reader.Next(line)) == PARAM_RECORD_LINE) {
        ST_DEVICECONTROLPARAM0101& st = g_stDeviceControlParam0101;
        st.wSCLogoffIdleTime = static_cast<WORD>(line.Decimal(5, 4));
        st.wSCRetryConnectstoLCCTime = static_cast<WORD>(line.Decimal(9, 4));
        st.wLogoffIdleTime = static_cast<WORD>(line.Decimal(13, 4));
        st.wTimeoutOfPass = static_cast<WORD>(line.Decimal(17, 4));
        // Two decimal digits, at most 99, fit the byte.
        st.bDaysOfDegradeModeEffect = static_cast<BYTE>(line.Decimal(21, 2));
        st.dwMPUpperLimit_Amount = line.Decimal(23, 8);
        st.dwMPUpperLimit_Count = line.Decimal(31, 8);
        st.dwMPUpperLimit_SJTIssue = line.Decimal(39, 8);
        st.dwMPUnderLimit_Amount = line.Decimal(47, 8);
        st.dwMPUnderLimit_Count = line.Decimal(55, 8);
        st.dwMPUnderLimit_SJTIssue = line.Decimal(63, 8);
    }
    // An empty file returns the reader's result with the struct left as it was.
    return iRet;
}

// ---- 0201 ---------------------------------------------------------------------------------------

CStationTable0201::CStationTable0201() : m_stStationTable0201(), m_StationTable0201Count(0) {}
CStationTable0201::~CStationTable0201() {}
QV_PARAM_TABLE_INIT(CStationTable0201, ID_0201)

int CStationTable0201::LoadFile(FILE* fp) {
    CParamRecordReader reader(fp, ID_0201, T_0201);
    const int iRet = ReadRows(reader, m_stStationTable0201, m_StationTable0201Count,
                              [](const CParamLine& line, _ST_STATIONTABLE0201& row) {
                                  // BCD text: "0312" gives 0x0312, so stations compare by their
                                  // digits read as hex.
                                  row.wStationID = static_cast<WORD>(line.BcdText(5, 4));
                                  return true;
                              });
    // Ascending station order, duplicates kept side by side.
    std::sort(m_stStationTable0201, m_stStationTable0201 + m_StationTable0201Count,
              [](const _ST_STATIONTABLE0201& a, const _ST_STATIONTABLE0201& b) {
                  return a.wStationID < b.wStationID;
              });
    // A file with no station rows is illegal.
    return NotEmpty(iRet, m_StationTable0201Count);
}

// ---- 0203 ---------------------------------------------------------------------------------------

CSamTable0203::CSamTable0203() : m_stSAMTable0203(), m_SAMTable0203Count(0) {}
CSamTable0203::~CSamTable0203() {}
QV_PARAM_TABLE_INIT(CSamTable0203, ID_0203)

int CSamTable0203::LoadFile(FILE* fp) {
    CParamRecordReader reader(fp, ID_0203, T_0203);
    // Neither sorted nor checked for emptiness: a file without record lines returns its read
    // result with count 0.
    return ReadRows(reader, m_stSAMTable0203, m_SAMTable0203Count,
                    [](const CParamLine& line, _ST_SAMTABLE0203_& row) {
                        line.Characters(5, 16, row.SAMLogicalID);
                        // The raw character, not its digit value.
                        row.SAMType = line.Char(21);
                        line.Characters(22, 4, row.StationID);
                        line.Characters(26, 4, row.DeviceID);
                        line.Characters(30, 2, row.DeviceType);
                        return true;
                    });
}

// ---- 0204 ---------------------------------------------------------------------------------------

CCrosslineStationTable0204::CCrosslineStationTable0204()
    : m_stCrosslineStationTable0204(), m_CrosslineStationTable0204Count(0) {}
CCrosslineStationTable0204::~CCrosslineStationTable0204() {}
QV_PARAM_TABLE_INIT(CCrosslineStationTable0204, ID_0204)

int CCrosslineStationTable0204::LoadFile(FILE* fp) {
    CParamRecordReader reader(fp, ID_0204, T_0204);
    // No NotEmpty here, so a table where every line is rejected still loads with count 0.
    return ReadRows(reader, m_stCrosslineStationTable0204, m_CrosslineStationTable0204Count,
                    [](const CParamLine& line, _ST_CROSSLINESTATIONTABLE0204& row) {
                        row.wStationAID = static_cast<WORD>(line.LeadingDecimal(5, 4));
                        row.wStationBID = static_cast<WORD>(line.LeadingDecimal(9, 4));
                        // A field whose leading digits give 0, such as "0000", rejects the line;
                        // its slot is reused.
                        return row.wStationAID != 0 && row.wStationBID != 0;
                    });
}

int CCrosslineStationTable0204::CheckIfCrosslineStation(unsigned short wStationAID,
                                                        unsigned short wStationBID) {
    // Equal stations count as a transfer without any row.
    if (wStationAID == wStationBID) return 1;
    // Bounding also by CAPACITY keeps the loop inside the array whatever the count holds. Only (A,
    // B) is matched, not (B, A).
    for (DWORD i = 0; i < m_CrosslineStationTable0204Count && i < CAPACITY; ++i) {
        const _ST_CROSSLINESTATIONTABLE0204& row = m_stCrosslineStationTable0204[i];
        if (row.wStationAID == wStationAID && row.wStationBID == wStationBID) return 1;
    }
    return 0;
}

// ---- 0205 ---------------------------------------------------------------------------------------

CCompatibleStationTable0205::CCompatibleStationTable0205()
    : m_stCompatibleStationTable0205(), m_CompatibleStationTable0205Count(0) {}
CCompatibleStationTable0205::~CCompatibleStationTable0205() {}

// ---- 0301 ---------------------------------------------------------------------------------------

Cticketparam0301::Cticketparam0301() : m_stTicketParam0301(), m_TicketParam0301Count(0) {}
Cticketparam0301::~Cticketparam0301() {}
QV_PARAM_TABLE_INIT(Cticketparam0301, ID_0301)

int Cticketparam0301::LoadFile(FILE* fp) {
    CParamRecordReader reader(fp, ID_0301, T_0301);
    return ReadRows(reader, m_stTicketParam0301, m_TicketParam0301Count,
                    [](const CParamLine& line, _ST_TICKETPARAM0301& row) {
                        // Two BCD characters into one byte: "12" gives 0x12.
                        row.bTicketMainType = static_cast<BYTE>(line.BcdText(5, 2));
                        row.bTicketSubType = static_cast<BYTE>(line.BcdText(7, 2));
                        row.dwBalanceUpper = line.Decimal(9, 6);
                        // Single-digit flags hold 0 to 9.
                        row.bChargeFlag = static_cast<BYTE>(line.Decimal(15, 1));
                        row.lChargeUpperOnce = line.Decimal(16, 6);
                        row.bPayTypeWhileUpdate = static_cast<BYTE>(line.Decimal(22, 1));
                        row.bRefundFlag = static_cast<BYTE>(line.Decimal(23, 1));
                        row.dLimitedCountWhileRefund = static_cast<WORD>(line.Decimal(24, 3));
                        row.bLimitedCountPerDayFlag = static_cast<BYTE>(line.Decimal(27, 1));
                        row.wLimitedCountPerDay = static_cast<WORD>(line.Decimal(28, 2));
                        row.bEvaluateFlag = static_cast<BYTE>(line.Decimal(30, 1));
                        row.dEvaluateCount = line.Decimal(31, 6);
                        row.dValidity = line.Decimal(37, 4);
                        row.dDelay = line.Decimal(41, 4);
                        row.lDeposite = line.Decimal(45, 6);
                        row.dCostPrice = line.Decimal(51, 6);
                        row.bActiveBeforeUse = static_cast<BYTE>(line.Decimal(57, 1));
                        row.bCheckBlackListFlag = static_cast<BYTE>(line.Decimal(58, 1));
                        row.bCheckBalanceFlag = static_cast<BYTE>(line.Decimal(59, 1));
                        row.bCheckValidityFlag = static_cast<BYTE>(line.Decimal(60, 1));
                        row.bCheckEntryExitMismatchedFlag = static_cast<BYTE>(line.Decimal(61, 1));
                        row.bCheckOvertimeFlag = static_cast<BYTE>(line.Decimal(62, 1));
                        row.bCheckOverRideFlag = static_cast<BYTE>(line.Decimal(63, 1));
                        row.bLineLimit = static_cast<BYTE>(line.Decimal(64, 1));
                        row.bSameStationExtryExitFlag = static_cast<BYTE>(line.Decimal(65, 1));
                        row.bLimitResidenceTimeWithinTheStation = static_cast<BYTE>(line.Decimal(66, 1));
                        row.wResidenceTimeUpper = static_cast<WORD>(line.Decimal(67, 3));
                        // The three-digit decimal is cut to a byte, so only 0 to 255 keep their
                        // value; 300 would become 44 before the bits are split.
                        row.stStRchargeDevices = DevBitFieldFromByte(static_cast<BYTE>(line.Decimal(70, 3)));
                        row.stStUseableDevices = DevBitFieldFromByte(static_cast<BYTE>(line.Decimal(73, 3)));
                        row.bLocalEntryFlag = static_cast<BYTE>(line.Decimal(76, 1));
                        return true;
                    });
}

// A linear scan in file order; the first match wins, and a null output pointer still gets the
// index.
int Cticketparam0301::FindTicketParam(unsigned char TicketMainType, unsigned char TicketSubType,
                                      _ST_TICKETPARAM0301* pstTicketParam0301) {
    // The CAPACITY bound keeps the scan inside the array even with a larger count.
    for (DWORD i = 0; i < m_TicketParam0301Count && i < CAPACITY; ++i) {
        const _ST_TICKETPARAM0301& row = m_stTicketParam0301[i];
        if (row.bTicketMainType != TicketMainType || row.bTicketSubType != TicketSubType) continue;
        if (pstTicketParam0301 != nullptr) *pstTicketParam0301 = row;
        return static_cast<int>(i);
    }
    return -1;
}

// ---- 0302 ---------------------------------------------------------------------------------------

CGateParam0302::CGateParam0302() : g_stGateParam0302(), m_GateParam0302Count(0) {}
CGateParam0302::~CGateParam0302() {}

int CGateParam0302::Init(unsigned char* bCurrentStationID) {
    // The station pointer is captured as it is and read in LoadFile, which needs at least two
    // bytes behind it when it is not null.
    return LoadParamFile(ID_0302,
                         [this, bCurrentStationID](FILE* fp) { return LoadFile(fp, bCurrentStationID); });
}

int CGateParam0302::LoadFile(FILE* fp, const unsigned char* bCurrentStationID) {
    // The shortest line read at all, line end included.
    const size_t MIN_LINE_LEN = 11;
    // A null station falls back to NO_STATION, which matches no row.
    const unsigned char* pbStation = bCurrentStationID != nullptr ? bCurrentStationID : NO_STATION;
    // Reset here because this loader does not go through ReadRows.
    m_GateParam0302Count = 0;
    CParamLine line;
    while (line.Read(fp, PARAM_LINE_MAX)) {
        // Checked before the prefix tests, so even a short check line is illegal.
        if (line.Length() < MIN_LINE_LEN) return RW_EC_PARAMETER_FILE_ILLEGAL;
        // The check line ends the load at once with success; anything after it is not read.
        if (line.StartsWith("CRC:")) return RW_EC_OK;
        if (!line.StartsWith("0302:")) return RW_EC_PARAMETER_FILE_ILLEGAL;
        // The capacity check comes before the station test, so a full table fails even on a line
        // of another station.
        if (m_GateParam0302Count >= CAPACITY) return RW_EC_PARAMETER_FILE_ILLEGAL;
        // Digit nibbles of positions 5 to 8: "0312" gives 0x0312, high byte 0x03 matched against
        // the station's first byte, low byte 0x12 against its second.
        const WORD wStationID = line.DigitNibbles(5);
        // Lines of other stations, and every line when the station's second byte is 0, are passed
        // over without a row.
        if ((wStationID >> 8) != pbStation[0] || (wStationID & 0xFF) != pbStation[1] || pbStation[1] == 0)
            continue;
        // The row is taken from the array only after it has passed the station test.
        _ST_GATEPARAM0302& row = g_stGateParam0302[m_GateParam0302Count++];
        row.wStationID = wStationID;
        row.wTicketType = line.DigitNibbles(9);
        row.bDiscount = static_cast<BYTE>(line.Decimal(13, 1));
        row.bSound = static_cast<BYTE>(line.Decimal(14, 1));
    }
    // End of file without a check line: the result of ParamReadEnd is returned.
    return ParamReadEnd(fp);
}

// ---- 0303 ---------------------------------------------------------------------------------------

CRideParam0303::CRideParam0303() : m_stRideParam0303(), m_RideParam0303Count(0) {}
CRideParam0303::~CRideParam0303() {}
QV_PARAM_TABLE_INIT(CRideParam0303, ID_0303)

int CRideParam0303::LoadFile(FILE* fp) {
    // This reader gets its own line limit, PARAM_LINE_MAX_0303, instead of the default.
    CParamRecordReader reader(fp, ID_0303, T_0303, PARAM_LINE_MAX_0303);
    return ReadRows(reader, m_stRideParam0303, m_RideParam0303Count,
                    [](const CParamLine& line, _ST_RIDEPARAM0303& row) {
                        row.bTicketMainType = static_cast<BYTE>(line.BcdText(5, 2));
                        row.bTicketSubType = static_cast<BYTE>(line.BcdText(7, 2));
                        row.dwAmountPerCharge = line.Decimal(9, 6);
                        row.wCountPerCharge = static_cast<WORD>(line.Decimal(15, 4));
                        row.bNextMonthBeginChargeDay = static_cast<BYTE>(line.Decimal(19, 2));
                        row.bCurMonthEndChargeDay = static_cast<BYTE>(line.Decimal(21, 2));
                        row.bExitTimeoutPenaltyCount = static_cast<BYTE>(line.Decimal(23, 2));
                        row.wExitTimeoutPenaltyAmount = static_cast<WORD>(line.Decimal(25, 4));
                        row.bEntryTimeoutPenaltyCount = static_cast<BYTE>(line.Decimal(29, 2));
                        row.wEntryTimeoutPenaltyAmount = static_cast<WORD>(line.Decimal(31, 4));
                        // Characters copied as they stand, without a terminator.
                        line.Characters(35, 4, row.SuitID);
                        row.wCurrentStationLimitSecond = static_cast<WORD>(line.Decimal(39, 4));
                        line.Characters(43, 8, row.bReserved3);
                        return true;
                    });
}

// ---- 0501 ---------------------------------------------------------------------------------------

CDegradeModeTable0501::CDegradeModeTable0501() : g_stDegradeModeTable0501(), m_DegradeModeTable0501Count(0) {}
CDegradeModeTable0501::~CDegradeModeTable0501() {}
QV_PARAM_TABLE_INIT(CDegradeModeTable0501, ID_0501)

int CDegradeModeTable0501::LoadFile(FILE* fp) {
    CParamRecordReader reader(fp, ID_0501, T_0501);
    return ReadRows(reader, g_stDegradeModeTable0501, m_DegradeModeTable0501Count,
                    [](const CParamLine& line, _ST_DEGRADEMODETABLE0501& row) {
                        row.wStationID = static_cast<WORD>(line.BcdText(5, 4));
                        // Three decimal digits can reach 999, which the cast to BYTE cuts.
                        row.bDegradeModeID = static_cast<BYTE>(line.Decimal(9, 3));
                        // Fourteen characters each, unterminated, so the time fields are not C
                        // strings.
                        line.Characters(12, 14, row.szStartTime);
                        line.Characters(26, 14, row.szEndTime);
                        line.Characters(40, 6, row.szSetOperatorID);
                        line.Characters(46, 6, row.szCancelOperatorID);
                        return true;
                    });
}

// ---- 0601 to 0604 -------------------------------------------------------------------------------

CMTTBlackList0601::CMTTBlackList0601() : g_stMTTBlackList0601(), m_MTTBlackList0601Count(0) {}
CMTTBlackList0601::~CMTTBlackList0601() {}
QV_PARAM_TABLE_INIT(CMTTBlackList0601, ID_0601)
int CMTTBlackList0601::LoadFile(FILE* fp) {
    // Single ids, sorted; no rows gives 257.
    return LoadLogicalIds(fp, ID_0601, g_stMTTBlackList0601, m_MTTBlackList0601Count);
}

CMTTBlackListRange0602::CMTTBlackListRange0602()
    : g_stMTTBlackListRange0602(), m_MTTBlackListRange0602Count(0) {}
CMTTBlackListRange0602::~CMTTBlackListRange0602() {}
QV_PARAM_TABLE_INIT(CMTTBlackListRange0602, ID_0602)
int CMTTBlackListRange0602::LoadFile(FILE* fp) {
    // Ranges in file order; no rows gives 257.
    return LoadLogicalIdRanges(fp, ID_0602, g_stMTTBlackListRange0602, m_MTTBlackListRange0602Count);
}

COCTBlackList0603::COCTBlackList0603() : m_stOCTBlackList0603(), m_OCTBlackList0603Count(0) {}
COCTBlackList0603::~COCTBlackList0603() {}
QV_PARAM_TABLE_INIT(COCTBlackList0603, ID_0603)
int COCTBlackList0603::LoadFile(FILE* fp) {
    // Single ids, sorted; no rows gives 257.
    return LoadLogicalIds(fp, ID_0603, m_stOCTBlackList0603, m_OCTBlackList0603Count);
}

COCTBlackListRange0604::COCTBlackListRange0604()
    : m_stOCTBlackListRange0604(), m_OCTBlackListRange0604Count(0) {}
COCTBlackListRange0604::~COCTBlackListRange0604() {}
QV_PARAM_TABLE_INIT(COCTBlackListRange0604, ID_0604)
int COCTBlackListRange0604::LoadFile(FILE* fp) {
    // Ranges in file order; no rows gives 257.
    return LoadLogicalIdRanges(fp, ID_0604, m_stOCTBlackListRange0604, m_OCTBlackListRange0604Count);
}

// ---- 0801 ---------------------------------------------------------------------------------------

CPenaltyTable0801::CPenaltyTable0801() : m_stPenaltyTable0801(), m_PenaltyTable0801Count(0) {}
CPenaltyTable0801::~CPenaltyTable0801() {}

int CPenaltyTable0801::Init(unsigned char* bCurrentStationID) {
    // As in 0302, the station pointer is captured and read only inside LoadFile.
    return LoadParamFile(ID_0801,
                         [this, bCurrentStationID](FILE* fp) { return LoadFile(fp, bCurrentStationID); });
}

int CPenaltyTable0801::LoadFile(FILE* fp, const unsigned char* bCurrentStationID) {
    const unsigned char* pbStation = bCurrentStationID != nullptr ? bCurrentStationID : NO_STATION;
    // High byte first: station bytes {0x03, 0x12} give 0x0312, the same value BcdText gives for
    // "0312".
    const WORD wOwnStation = static_cast<WORD>(pbStation[0] << 8 | pbStation[1]);
    CParamRecordReader reader(fp, ID_0801, T_0801);
    // Not checked for emptiness: a file with no row of this station loads with count 0 and the
    // read result.
    return ReadRows(reader, m_stPenaltyTable0801, m_PenaltyTable0801Count,
                    [wOwnStation](const CParamLine& line, _ST_PENALTYTABLE0801& row) {
                        row.bPenaltyCode = static_cast<BYTE>(line.Decimal(5, 2));
                        row.wPenaltyAmount = static_cast<WORD>(line.Decimal(7, 4));
                        row.wStationID = static_cast<WORD>(line.BcdText(11, 4));
                        row.wTicketType = static_cast<WORD>(line.BcdText(15, 4));
                        // Rows of other stations are rejected, and their slots are overwritten by
                        // the next line.
                        return row.wStationID == wOwnStation;
                    });
}
