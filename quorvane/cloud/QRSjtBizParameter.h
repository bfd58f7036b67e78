// The business rules of the single-journey QR ticket check: the fare between two stations, transfer
// stations, the time limits of a journey, the lowest fare to enter and the business day.
//
//   GzBizParameter* pBiz = new GzBizParameter(&g_LogOper);   // kept for the life of the process
//   pBiz->Init();                                           // codes, business-day start, parameter set
//   int iFare = 0, iOffed = 0;
//   pBiz->CalculateFare(abOrigin, abOwn, 257, tEntry, tNow, &iFare, &iOffed);   // 0, 32 or 33
//   pBiz->IsDateExpired(tHandled, tNow, 257);               // on different business days
//
// The rules that do not depend on the reader parameter files live here with their defaults; an
// implementation adds the fare and the transfer stations. Stations are two BCD bytes (0312 is
// 03 12); times are Unix times, read on the local calendar.
#pragma once

#include <ctime>

class CLogOper;

class IQRSjtBizParameter {
  public:
    explicit IQRSjtBizParameter(CLogOper* pLogOper);

    // Reads the station, line, device and city codes (device-specific parameters 2, 3, 1, 202) and
    // the start of the business day (standard parameter 117, minutes, kept in seconds). Always -1:
    // an implementation's Init runs it and goes on.
    virtual int Init();
    // 0 and the fare, or the fare calculation's failure; *iFareValueOffed is 0.
    virtual int CalculateFare(unsigned char* pOrigin, unsigned char* pDest, unsigned int iProductType,
                              time_t iEntryTime, time_t iExitTime, int* iFareValue, int* iFareValueOffed) = 0;
    // True for the same station, or a transfer between the two in that order.
    virtual bool IsTransferStation(unsigned char* pStation1, unsigned char* pStation2) = 0;
    virtual bool IsDeductToZero(unsigned int iProductType);
    virtual bool IsAutoCreateEntryData();
    virtual bool IsMustEntryAtSaledStation(unsigned int iProductType);
    virtual int GetMaxJourneyTimeInSeconds();
    virtual int GetMaxUpdateTimeInSeconds();
    virtual int GetMaxTimeStampInSeconds();
    virtual int GetMinEntryFare();
    // True when the two times fall on different business days: a time of day before the business-day
    // start belongs to the day before. The product type is not used.
    virtual bool IsDateExpired(time_t iCheckedTime, time_t iTimeNow, unsigned int iProductType);
    virtual int GetBusinessDayStartInSeconds();

    CLogOper* m_pLogOper;
    char m_caCityCode[64];
    char m_caStationCode[64];
    char m_caDeviceCode[64];
    char m_caLineCode[64];
    int m_iBusinessDayStartInSeconds;
    bool m_bIsDeductToZero;
    bool m_bIsAutoCreateEntryData;
    bool m_bIsMustEntryAtSaledStation;
    int m_iMaxJourneyTimeInSeconds;
    int m_iMaxUpdateTimeInSeconds;
    int m_iMaxTimeStampInSeconds;
    int m_iMinEntryFare;

  protected:
    // Never deleted through the interface: an object lives as long as the process.
    ~IQRSjtBizParameter() = default;
};
