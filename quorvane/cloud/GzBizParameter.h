// The QR business rules over the reader parameter set g_gzParameter: the fare from the fare file,
// transfer stations from table 0204, the journey limits from the ticket type 01 00 of table 0301 and
// the lowest fare from the own station to itself.
//
//   GzBizParameter biz(&g_LogOper);     // binds g_ThreadLogTpu to the logger
//   biz.Init();   // 0; 256 or 257 (a parameter file), -1 (no ticket type 01 00), 1 (no lowest fare)
//
// Init loads the parameter set once; nothing reloads it. CalculateFare keeps the maximum travel
// time of the last zone that carries one as the journey limit.
#pragma once

#include "QRSjtBizParameter.h"

class GzBizParameter final : public IQRSjtBizParameter {
  public:
    explicit GzBizParameter(CLogOper* pLogOper);
    ~GzBizParameter() = default;

    int Init() override;
    int CalculateFare(unsigned char* pOrigin, unsigned char* pDest, unsigned int iProductType,
                      time_t iEntryTime, time_t iExitTime, int* iFareValue, int* iFareValueOffed) override;
    bool IsTransferStation(unsigned char* pStation1, unsigned char* pStation2) override;

    // The first four characters of the station code text as two bytes of hexadecimal digits (0312
    // gives 03 12): the number of whole bytes. pCardCode takes two bytes.
    static int ConvertStationCodeToCardCode(char* pStrCode, unsigned char* pCardCode);
    // Hexadecimal digit pairs (either case) to bytes up to the first other character: the byte count,
    // also in *pOutLen. pOutData takes (strlen(pBase16Str) + 1) / 2 bytes.
    static int Base16Decode(char* pBase16Str, unsigned char* pOutData, int* pOutLen);
};
