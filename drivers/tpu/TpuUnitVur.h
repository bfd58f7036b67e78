// The card-reader unit interface: one object per reader, made by class name.
//
//   CTpuUnitVur* pUnit = CTpuUnitFactory::Instance().CreateObject(&log, "CTpuUnitGzImpl", &unitLog);
//   pUnit->SetPollCardCallBackFunc(this, &OnCard);     // called on the unit's own thread
//   pUnit->OpenTpu(szPath, 115200, 8, 1, 'N');
//   pUnit->InitTpu(stInit, &ucStatus);
//   pUnit->PollCard(...);                              // the unit runs transactions until AbortTpu
//   pUnit->GetUdData(...);                             // the result of the card the callback named
//
// The 57 operations cover every kind of station equipment of the family; CTpuUnitVur itself is a
// complete null implementation whose operations do nothing and succeed. Registered names:
// "CTpuUnitVur", "CTpuUnitGzImpl" (the gate reader unit), "CTpuUnitSzImpl" (its variant). A program
// that creates units by name links qv_tpu whole (quorvane_link_whole), so that the registrations stay.
#pragma once

#include <mutex>

#include "ClassFactory.h"
#include "LogOper.h"
#include "TpuVurRecords.h"

// The driver callback: the opaque object and a text (a card number, or null when the reader went
// down or came back).
typedef void (*perfect)(void* pThisObject, char* text);

class CTpuUnitVur {
public:
    explicit CTpuUnitVur(CLogOper* m_SleLog);
    virtual ~CTpuUnitVur();
    CTpuUnitVur(const CTpuUnitVur&) = delete;
    CTpuUnitVur& operator=(const CTpuUnitVur&) = delete;

    virtual int OpenTpu(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits);
    virtual int CloseTpu();
    // Stops the unit's own threads and waits for them (the process's exit: no callback comes after it
    // returns). The unit stays for its owner to release; nothing in the base.
    virtual void StopThreads();
    // Waits, up to ullMaxMs on the platform's monotonic clock, until no card transaction the unit began
    // is under way: a transaction the reader may have charged a card in has told its front end (the
    // callback has returned). Called after polling was switched off (AbortTpu), so that none begins
    // meanwhile. True when none is under way; the base has none.
    virtual bool WaitTransactionEnd(uint64_t ullMaxMs);
    // The longest a transaction of the unit may wait for the reader's answer; 0 in the base.
    virtual uint64_t TransactionWaitMs();
    virtual int ExecFirmWareUpdate();
    virtual unsigned short ReaderStop();
    virtual int StopTpu(unsigned char* pStatus);
    virtual int GetTpuTime(unsigned char* pTime);
    virtual int ResetTpu(unsigned char* pStatus);
    virtual int GetTpuInfo(_TPUINFO_VUR* pTpuInfo);
    virtual int GetStatus(unsigned char* pStatus);
    virtual int AbortTpu(unsigned char* pStatus);
    virtual int AbortTpu_ForAg(unsigned char* pStatus);
    virtual int SetTime(unsigned char* pTime, unsigned char* pStatus);
    virtual int CalculateMac(unsigned char* pKeyVer, unsigned char* pData, unsigned char* pMAC);
    virtual int InitTpu(_INITSTRUCT_VUR stInitData, unsigned char* pStatus);
    virtual unsigned long GetRunTime();
    virtual int SelectCard(unsigned short usIndex);
    virtual int GetVersion(unsigned char* pVersion);
    virtual int ISamReadATR(unsigned char* pSAMATR, short* pLength);
    virtual int ISamAPDU(unsigned short usInDataLen, const unsigned char* pucDataIn, unsigned short* pusOutDataLen,
                         unsigned char* pucDataOut);
    virtual int GetLastErrCode(int* piTpuLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo);
    virtual int GetParamInfo(unsigned short* pusParamType, unsigned short* usParamNum, _PARAINFO_VUR_* pstParaminfo);
    virtual int GetParamInfo(unsigned short paramType, _PARAINFO_VUR_* pstParaminfo);
    virtual int ReadCardData(_READ_CARD_PARAM_VUR_* pCardReadParam, _CARDINFO_VUR* pCardInfo);
    virtual int ExecFirmWareDownLoad(char* pszFileName);
    virtual int SetBusinesstime(unsigned char ucControlCode, unsigned long dwTime, unsigned char* pStatus);
    virtual int SetBusinessmode(unsigned char ucControlCode, unsigned short* pModeCode, unsigned char* pStatus);
    virtual int PollCard(unsigned char AntennaMark, unsigned char* pCardType, unsigned char* pAntennaMarkFind,
                         EM_CARD_USED_WAY* pemCardUsedWay, unsigned char* pCardPhid, unsigned char* CSTPreread);
    virtual int ParaDownLoad(unsigned short usParaType, const unsigned char* szMainVersion,
                             const unsigned char* szSubVersion, char* pszFileName);
    virtual int CardSurrender(unsigned long* pSerialNo, unsigned char* pTranDateTime, _SURRENDERINFO_VUR stSurrender,
                              unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                              _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int ExitStation(unsigned char* pTranTime, unsigned long ulSerialNO, bool bRetrunUD,
                            _EXIT_PARAM_VUR_* pstExitParam, unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult,
                            unsigned short* pUDDatalen, _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen,
                            __ARDATA_VUR* pARData);
    virtual int EnterStation(unsigned char* pTranTime, unsigned long ulSerialNO, bool bRetrunUD,
                             _ENTRY_PARAM_VUR_* pstEntryParam, unsigned char* pSerAccnum,
                             __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen, _ST_UD_DATA_VUR_* pUDData,
                             unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int GetUdData(unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                          _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int GetUDSucceed();
    virtual int IssueCard(unsigned long* pSerialNo, unsigned char* pTranDateTime, _SALECARD_VUR stSaleInfo,
                          unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                          _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int CompensationPaid(unsigned long* pSerialNo, unsigned char* pTranDateTime,
                                 _COMPENSATIONPAID_VUR stCompensation, unsigned char* pSerAccnum,
                                 __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen, _ST_UD_DATA_VUR_* pUDData,
                                 unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int Fillvalue(unsigned long* pSerialNo, unsigned char* pTranDateTime, _REVALUEINFO_VUR stRevalue,
                          unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                          _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int TicketChanging(unsigned long* pSerialNo, unsigned char* pTranDateTime, _CHANGETICKET_VUR stChange,
                               unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                               _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int GetTicketPrice(_ST_QUERY_TICKET_PRICE_VUR_ stQuery, _ST_TICKET_PRICE_INFO_VUR_* pstPriceInfo);
    virtual int GetTicketPriceInfo(_ST_QUERY_TICKET_PRICE_VUR_ stQuery,
                                   _ST_VENDIBILITY_TICKET_PRICE_INFO_VUR_* pstPriceInfo);
    virtual int MapTpuErrorCodeToVurErrorCode(int iTpuErrorCode);
    virtual int SignIn(unsigned char* pTransDateTime, unsigned char* pStatus);
    virtual int SignOut(unsigned char* pTransDateTime, unsigned char* pStatus);
    virtual int ModeNotify(_MODE_Notify_VUR_ stModeNotify);
    virtual int SetYktServerIp(unsigned char* pszYktServerIp, int iYktServerPort);
    virtual int SetYptServerIp(unsigned char* pszYptServerIp, int iYptServerPort);
    virtual int SignInAcc(unsigned int snCenter, unsigned char* pTransDateTime, unsigned char* szDeviceID,
                          unsigned char ApplyFlag);
    virtual int LockCard(unsigned long* pSerialNo, unsigned char* pTranDateTime, _LOCK_CARD_VUR stLock,
                         unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                         _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int UnlockCard(unsigned long* pSerialNo, unsigned char* pTranDateTime, _UNLOCK_CARD_VUR stUnlock,
                           unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                           _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int CardExtension(unsigned long* pSerialNo, unsigned char* pTranDateTime,
                              _CARD_EXTENSATION_VUR stExtension, unsigned char* pSerAccnum,
                              __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen, _ST_UD_DATA_VUR_* pUDData,
                              unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int TopUpCounterBalanceAccounts(unsigned long* pSerialNo, unsigned char* pTranDateTime,
                                            _TOPUP_COUNTERBALANCEACCOUNTS_VUR stTopUp, unsigned char* pSerAccnum,
                                            __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                                            _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen,
                                            __ARDATA_VUR* pARData);
    virtual int DeductFromSVCardForSaleSJT(unsigned long* pSerialNo, unsigned char* pTranDateTime,
                                           _ST_REQ_DEDUCT_FROM_SV_FOR_SLAE_SJT_INFO_VUR_ stDeduct,
                                           unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult,
                                           unsigned short* pUDDatalen, _ST_UD_DATA_VUR_* pUDData,
                                           unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual int ReWriteCard(unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                            _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData);
    virtual void SetPollCardCallBackFunc(void* pThisOBject, perfect fn);
    virtual void Beep();
    virtual bool ConvertVurDeviceTypeToProj(unsigned char cVurDeviceType, unsigned char cVurDeviceSubType,
                                            unsigned char* pcProjDeviceType);

    // Keeps the 4 bytes of the device code. 0.
    int SetDeviceCode(unsigned char* pszDeviceCode);

protected:
    char m_szPath[256];
    int m_hComm;
    std::mutex m_hMutex;
    uint8_t ucVurDeviceType;
    char m_szDeviceCode[4];
    CLogOper* pst_m_Log;
};

// The factory of reader units; a creator takes the unit's logger.
using CTpuUnitFactory = CClassFactory<CTpuUnitVur, CLogOper*>;
