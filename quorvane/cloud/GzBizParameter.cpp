/*
 * Puts the QR fare rules on top of the global reader parameter set g_gzParameter. Init must run
 * first. After the base class fills the gate codes, Init turns the station code text into two
 * card-code bytes and loads the parameter set for a gate of that station. It then sets the journey
 * and update limits from ticket type 01 00 and the lowest entry fare at the current wall time.
 * CalculateFare and IsTransferStation read the same loaded set, and CalculateFare may overwrite
 * the journey limit that Init left.
 */
#include "GzBizParameter.h"

#include <cstring>

#include "LogOper.h"
#include "Parameter.h"
#include "Platform.h"
#include "QRSjtCrypto.h"
#include "ThreadLog.h"
#include "XDigital.h"
#include "XTime.h"

namespace {

// A residence limit above this becomes the journey and update limit.
const int MIN_RESIDENCE_LIMIT_SECONDS = 3600;
// Used when ticket type 01 00 sets no limit on time in the station; being above the hour, it then
// becomes both the journey and the update limit.
const int NO_RESIDENCE_LIMIT_SECONDS = 86400;

}  // namespace

GzBizParameter::GzBizParameter(CLogOper* pLogOper) : IQRSjtBizParameter(pLogOper) {
    // Binds the global thread log to the same logger, so the PrintLog lines of Init go where this
    // object's own lines go.
    g_ThreadLogTpu.Init(pLogOper);
}

int GzBizParameter::Init() {
    // Fills the four code texts and the business day start; the station code read here is what the
    // card code below is built from.
    IQRSjtBizParameter::Init();

    unsigned char bStationID[2] = {0, 0};
    // The text 0312 gives the bytes 03 12, which select the gate's station when the parameter set
    // is loaded.
    ConvertStationCodeToCardCode(m_caStationCode, bStationID);
    const int iRet = g_gzParameter.Init(EM_DEVICE_TYPE_AG, bStationID);
    if (m_pLogOper != nullptr)
        m_pLogOper->LogInfo(0, 0, "[%s][%s][%d] g_gzParameter.Init(EM_DEVICE_TYPE_AG,bStationID) = %d.",
                            "GzBizParameter", "Init", 95, iRet);
    // A failing parameter file ends Init here with the reader's code, so the limits and the lowest
    // fare keep their earlier values.
    if (iRet != RW_EC_OK) return iRet;

    _ST_TICKETPARAM0301 stTicket = {};
    // Only this ticket type's row sets the limits; without it Init gives -1.
    if (g_gzParameter.m_Cticketparam0301.FindTicketParam(
            EM_TICKET_MAIN_TYPE_SJT, EM_TICKET_SJT_SUB_TYPE_ORDINARY_ADULT, &stTicket) < 0) {
        g_ThreadLogTpu.PrintLog(4, "CToken.Init():call m_Cticketparam0301.FindTicketParam(01,00)  Failed!\n");
        return -1;
    }
    g_ThreadLogTpu.PrintLog(1, "CToken.Init():call m_Cticketparam0301.FindTicketParam(01,00) OK!\n");

    // Minutes in the station become seconds: flag on with 120 minutes gives 7200, and flag off
    // gives a full day.
    const int iResidenceLimit = stTicket.bLimitResidenceTimeWithinTheStation != 0
                                    ? static_cast<int>(stTicket.wResidenceTimeUpper) * 60
                                    : NO_RESIDENCE_LIMIT_SECONDS;
    if (m_pLogOper != nullptr)
        m_pLogOper->LogInfo(0, 0,
                            "[%s][%s][%d] bLimitResidenceTimeWithinTheStation=%d, wResidenceTimeUpper= %d.",
                            "GzBizParameter", "Init", 120, stTicket.bLimitResidenceTimeWithinTheStation,
                            stTicket.wResidenceTimeUpper);
    // Only a limit above one hour replaces the defaults, and it replaces both of them: 30 or 60
    // minutes leave them, and 61 minutes gives 3660 for each.
    if (iResidenceLimit > MIN_RESIDENCE_LIMIT_SECONDS) {
        m_iMaxJourneyTimeInSeconds = iResidenceLimit;
        m_iMaxUpdateTimeInSeconds = iResidenceLimit;
    }

    unsigned char abNow[7];
    // The lowest fare depends on the day's fare table, so it is taken at the current wall time as
    // BCD.
    TimeT_to_BCD(static_cast<unsigned long>(platform::WallSeconds()), abNow);
    CFareParam0400& fare = g_gzParameter.m_CFareParam0400;
    // With no zone from the own station to itself at this time, the lowest entry fare keeps its
    // earlier value and Init returns 1.
    if (!fare.CalculateMinTokenPrice(bStationID, abNow)) return 1;
    if (m_pLogOper != nullptr)
        m_pLogOper->LogInfo(0, 0, "[%s][%s][%d] m_CFareParam0400.m_MinTokenPrice = %d.", "GzBizParameter",
                            "Init", 148, fare.m_MinTokenPrice);
    m_iMinEntryFare = fare.GetMinTokenPrice();
    return 0;
}

// Both outputs are zeroed first, so any failing return leaves them at 0. The fare is always priced
// as ticket type 01 00, whatever product type is passed, and the off-peak output stays 0.
int GzBizParameter::CalculateFare(unsigned char* pOrigin, unsigned char* pDest, unsigned int /*iProductType*/,
                                  time_t iEntryTime, time_t iExitTime, int* iFareValue,
                                  int* iFareValueOffed) {
    *iFareValue = 0;
    *iFareValueOffed = 0;
    unsigned char abEntry[7];
    unsigned char abExit[7];
    TimeT_to_BCD(static_cast<unsigned long>(iEntryTime), abEntry);
    TimeT_to_BCD(static_cast<unsigned long>(iExitTime), abExit);
    unsigned char abCardType[2] = {EM_TICKET_MAIN_TYPE_SJT, EM_TICKET_SJT_SUB_TYPE_ORDINARY_ADULT};
    unsigned long dwFare = 0;
    unsigned short wMaxTravelTime = 0;
    unsigned short wOvertimeCharge = 0;
    const int wErrCode = g_gzParameter.m_CFareParam0400.CalcTicketPrice(
        abCardType, pOrigin, pDest, abEntry, abExit, &dwFare, &wMaxTravelTime, &wOvertimeCharge, 0);
    if (m_pLogOper != nullptr)
        m_pLogOper->LogDebug(0, 0, "[%s][%s][%d] FareValue = %d, wErrCode= %d.", "GzBizParameter",
                             "CalculateFare", 188, static_cast<int>(dwFare), wErrCode);
    // The fare file's error code is passed back unchanged, and no limit is touched on failure.
    if (wErrCode != RW_EC_OK) return wErrCode;

    *iFareValue = static_cast<int>(dwFare);
    // The zone's limit holds from now on, also for later journeys whose zone carries none.
    if (wMaxTravelTime != 0) m_iMaxJourneyTimeInSeconds = wMaxTravelTime * 60;
    if (m_pLogOper != nullptr)
        m_pLogOper->LogDebug(
            0, 0,
            "[%s][%s][%d] FareValue = %d, wMaxTravelTime= %d minutes, m_iMaxJourneyTimeInSeconds = "
            "%d seconds.",
            "GzBizParameter", "CalculateFare", 200, *iFareValue, wMaxTravelTime, m_iMaxJourneyTimeInSeconds);
    return 0;
}

// Each station's two BCD bytes become a decimal number, 03 12 giving 312, before the crossline
// table is asked. Only its answer 1 counts, and the order of the two stations matters.
bool GzBizParameter::IsTransferStation(unsigned char* pStation1, unsigned char* pStation2) {
    const unsigned short wStation1 =
        static_cast<unsigned short>(BCD_to_Decimal(pStation1[0]) * 100 + BCD_to_Decimal(pStation1[1]));
    const unsigned short wStation2 =
        static_cast<unsigned short>(BCD_to_Decimal(pStation2[0]) * 100 + BCD_to_Decimal(pStation2[1]));
    return g_gzParameter.m_CCrosslineStationTable0204.CheckIfCrosslineStation(wStation1, wStation2) == 1;
}

int GzBizParameter::ConvertStationCodeToCardCode(char* pStrCode, unsigned char* pCardCode) {
    // Four digits make the two station bytes.
    char szCode[5] = {};
    // At most four characters are copied into the zeroed buffer, so a longer code is cut and a
    // null code decodes nothing.
    if (pStrCode != nullptr) strncpy(szCode, pStrCode, sizeof(szCode) - 1);
    int iLen = 0;
    return Base16Decode(szCode, pCardCode, &iLen);
}

int GzBizParameter::Base16Decode(char* pBase16Str, unsigned char* pOutData, int* pOutLen) {
    // Allows one output byte per digit pair, with a lone last digit rounding up: six digits give
    // 3, three give 2, and a null text gives 0.
    const size_t nOut = pBase16Str != nullptr ? (strlen(pBase16Str) + 1) / 2 : 0;
    int32_t iCount = 0;
    ::Base16Decode(pBase16Str, pOutData, &iCount, nOut);
    if (pOutLen != nullptr) *pOutLen = iCount;
    return iCount;
}
