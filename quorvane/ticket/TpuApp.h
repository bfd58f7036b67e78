// The reader application layer: the object through which the ticket process talks to one card-reader
// unit. The card-reader front ends derive from it.
//
//   class CEntryTpuApp : public CTpuApp { ... EnablePollCard / DisablePollCard ... };
//   app.SetTpuUnitInstance(pUnit);       // the unit the reader start-up created
//   app.OpenTpu(szPath, 115200, 8, 1, 'N');
//   app.ResetTpu();                      // device code to the unit, then a reset
//   INITSTRUCT_VUR stInit = {};  stInit.ReaderPlace = 2;
//   app.TpuInit(stInit);                 // the record filled from the configuration stores
//   app.GetUDDATA(...);                  // the result of the card the reader found
//
// What it adds to the unit: the initialisation record built from the configuration stores, the
// current date and time stamped into the requests that need them, a few fixed values, logging of every
// call and result naming the reader by its link path, and the initialised and poll-test flags. The
// operations of other kinds of station equipment are forwarded unchanged apart from the time stamp.
// The parameter and software synchronisation operations read the installed versions from the
// database and push what the reader lacks.
//
// Without a unit (the reader start-up failed before creating one) every operation that would reach
// the unit fails with 0x80000000 (false for the operations that answer true or false) and logs it.
// The time stamps are the local date and time as 7 BCD bytes YY YY MM DD hh mm ss.
#pragma once

#include <atomic>
#include <string>

#include "LogOper.h"
#include "TpuUnitVur.h"

class cStatusData;
class PubSleDb;
class cStanderParamAnalysis;
class cSpecParamAnalysis;
class cEnvParamAnalysis;
class cErrorCode;

// Control codes of the reader's business mode.
const unsigned char TPU_MODE_CONTROL_CODE_SET = 1;
const unsigned char TPU_MODE_CONTROL_CODE_RELIEVE = 2;
// Payment method forced on a top-up.
const unsigned char PAY_METHOD_CASH = 1;
// Validity check requested when reading a card.
const unsigned char VALID_CHECK_MARK_YES = 1;

class CTpuApp {
public:
    CTpuApp(CLogOper* pLogOper, cStatusData* pStatusData, PubSleDb* pSleDb, cStanderParamAnalysis* pStaderPara,
            cSpecParamAnalysis* pSpecPara, cEnvParamAnalysis* pEnvPara, cErrorCode* pErrorCode);
    virtual ~CTpuApp();
    CTpuApp(const CTpuApp&) = delete;
    CTpuApp& operator=(const CTpuApp&) = delete;

    virtual int TpuInit(INITSTRUCT_VUR stInit);
    virtual int ExecFirmWareDownLoad();
    virtual int ResetTpu();
    virtual int IssueCard(unsigned long* pSerialNo, _SALECARD_VUR stSaleInfo, unsigned char* pSerAccnum,
                          __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                          unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int CompensationPaid(unsigned long* pSerialNo, _COMPENSATIONPAID_VUR stCompensation,
                                 unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                                 unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen,
                                 __ARDATA_VUR* pARDATA);
    virtual int Fillvalue(unsigned long* pSerialNo, _REVALUEINFO_VUR stRevalue, unsigned char* pSerAccnum,
                          __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                          unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int ChangeTicket(unsigned long* pSerialNo, _CHANGETICKET_VUR stChange, unsigned char* pSerAccnum,
                             __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                             unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int SetBusinessTime(unsigned char ucControlCode, unsigned long dwTime, unsigned char* pstatus);
    virtual int OpenTpu(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits);
    virtual int Abort();
    virtual int AbortForAg();
    virtual int TpuStop();
    virtual int GetTpuStatus(unsigned char* pStatus);
    virtual int PollCard(unsigned char ucAntennaMark, unsigned char* pCardType, unsigned char* pAntennaMarkFind,
                         EM_CARD_USED_WAY* pemCardUsedWay, unsigned char* pCardPhid, unsigned char* CSTPreread);
    virtual bool Hours24Setup(bool bSet);
    // dwValue in minutes.
    virtual bool DelayTimeSetup(unsigned int dwValue);
    virtual bool SetBusinessMode(bool bSet, unsigned short usEmValue);
    // pTime: 7 BCD bytes.
    virtual bool SetTpuTime(unsigned char* pTime);
    virtual int GetTpuTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_ stTicketInfo, _ST_TICKET_PRICE_INFO_VUR_* pstPriceInfo);
    virtual int GetTpuTicketPriceInfo(_ST_QUERY_TICKET_PRICE_VUR_ stTicketInfo,
                                      _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_* pstPriceInfo);
    virtual int EnterStation(unsigned char* pTranTime, unsigned long ulSerialNO, bool bRetrunUD,
                             unsigned long ulYktSamSn, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                             unsigned short* UDDATAlen, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* ARDATALen,
                             __ARDATA_VUR* pARDATA);
    virtual int ExitStation(unsigned char* pTranTime, unsigned long ulSerialNO, bool bRetrunUD,
                            unsigned long ulYktSamSn, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                            unsigned short* UDDATAlen, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* ARDATALen,
                            __ARDATA_VUR* pARDATA);
    virtual int GetUDDATA(unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len,
                          _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int GetParamInfo(unsigned short* usParamNum, _PARAINFO_VUR_* Paraminfo);
    virtual int GetTpuInfo(TPUINFO_VUR* pstTPUINFO);
    virtual int GetTpuErrorCode(int* piLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo);
    virtual int DownloadParamFile(unsigned short usParaType);
    virtual int DownloadParamFile();
    // 0 on success, 1 on failure (also for a null pointer).
    virtual int GetTpuTime(unsigned char* pszTpuTime);
    virtual int ReadCardInfo(_READ_CARD_PARAM_VUR_* pstReadCardParam, _CARDINFO_VUR* pstCardInfo);
    virtual int CalculateMac(unsigned char* pKeyVer, unsigned char* pData, unsigned char* pMAC);
    virtual int CloseTpu();
    virtual int TpuRefundTicket(unsigned long* pSerialNo, unsigned char* pTranTime, _SURRENDERINFO_VUR stSurrender,
                                unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                                unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen,
                                __ARDATA_VUR* pARDATA);
    // Not used by this equipment: they log a result of 0 and return 0.
    virtual int Unblock(unsigned long* pSerialNo, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                        unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen,
                        __ARDATA_VUR* pARDATA);
    virtual int ReverseTicket(unsigned long* pSerialNo, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                              unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen,
                              __ARDATA_VUR* pARDATA);
    virtual int CancelAutoTopUp(unsigned long* pSerialNo, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                                unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen,
                                __ARDATA_VUR* pARDATA);
    virtual int ReplaceUsedCard(unsigned long* pSerialNo, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                                unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA, unsigned short* pARDATALen,
                                __ARDATA_VUR* pARDATA);
    virtual int GetInstance(int iUnitType);
    virtual int UnlockCard(unsigned long* pSerialNo, _UNLOCK_CARD_VUR stUnlock, unsigned char* pSerAccnum,
                           __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                           unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int LockCard(unsigned long* pSerialNo, _LOCK_CARD_VUR stLock, unsigned char* pSerAccnum,
                         __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                         unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int Extensation(unsigned long* pSerialNo, _CARD_EXTENSATION_VUR stExtension, unsigned char* pSerAccnum,
                            __TRANRESULT_VUR* pTRANRESULT, unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                            unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual int TopUpCounterBalanceAccounts(unsigned long* pSerialNo, _TOPUP_COUNTERBALANCEACCOUNTS_VUR stTopUp,
                                            unsigned char* pSerAccnum, __TRANRESULT_VUR* pTRANRESULT,
                                            unsigned short* pUDDATA_len, _ST_UD_DATA_VUR_* pUDDATA,
                                            unsigned short* pARDATALen, __ARDATA_VUR* pARDATA);
    virtual bool EnablePollCard() = 0;
    virtual bool DisablePollCard() = 0;
    virtual void SetPollTestFlag(bool bFlag);
    virtual bool GetPollTestFlag();
    // Nothing in the base; the front ends give their last card number.
    virtual void GetLastUsedCSN(char* pszCsn);

    // Stores the unit (created by the reader start-up, not owned). 1.
    int SetTpuUnitInstance(CTpuUnitVur* pTpuUnit);
    // Stops the unit's polling and link threads (the process's exit): no callback comes after it.
    void StopUnitThreads();
    // Once polling is off: waits, at most until the unit's answer wait has passed since ullFromMs (the
    // monotonic time the stop began), until no transaction of the unit is under way (its card, which
    // the reader may have charged, told to the front end). True when none is, also without a unit.
    bool WaitTransactionEnd(uint64_t ullFromMs);
    int YktSignIn();
    int YktSignOut();
    int SignInAcc();
    // The record's Time becomes the current BCD time.
    int ModeNotify(_MODE_Notify_VUR_ stModeNotify);
    int SynTpuParamByCompareVersion();
    int SynTpuSoftwareByCompareVersion();
    void SetInitSucess(bool bInit);
    bool CheckInitSucess();
    void Beep();

protected:
    // The unit, or null after logging that there is none.
    CTpuUnitVur* Unit(const char* pszOperation);
    // The device code text (device-specific parameter 1, at most 8 characters); empty when missing.
    std::string DeviceCodeText();
    // The current local time as 14 digits YYYYMMDDhhmmss in a zero-filled 20-byte buffer.
    void TimeText(unsigned char* pszText20);
    // The installed file of a parameter row: path "/" name; false (logged) when it does not fit.
    bool FileName(const char* pszPath, const char* pszName, char* pszOut255);

    // Written by the reader unit's poll thread (through the front end's callback) and read by the
    // business, share and handler threads.
    std::atomic<bool> m_bPollTestFlag;
    std::atomic<bool> m_bInitSuccess;
    char m_szPath[256];
    CTpuUnitVur* m_pTpuUnit;
    CLogOper* m_pLogOper;
    cStatusData* m_pStatusData;
    cStanderParamAnalysis* m_StaderPara;
    cSpecParamAnalysis* m_SpecPara;
    cEnvParamAnalysis* m_EnvPara;
    cErrorCode* m_ErrorCode;
    PubSleDb* m_SleDb;
};
