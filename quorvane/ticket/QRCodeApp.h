// The common base of the QR scanner front ends: one scanner driver per side, the repeat filter, the
// maintenance poll-test mode and the last code read.
//
//   g_EntryQRCodeApp.Init(AG_SUB_STANDARD_ENTRY_AND_EXIT, 0);   // creates, opens and starts the driver
//   // ... a scanned code reaches module 22 as MSG_ENTRYTPU_POLLCARD with iParam0 201
//   g_EntryQRCodeApp.EnablePollCard();                           // re-arm after the transaction
//
//   g_EntryQRCodeApp.SetPollTestFlag(true);                      // maintenance QR test
//   g_EntryQRCodeApp.EnablePollCard();
//   while (g_EntryQRCodeApp.GetPollTestFlag()) ...;
//   char szCode[256] = {0};
//   g_EntryQRCodeApp.GetLastUsedCSN(szCode);
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

class CLogOper;
class CInnerComm;
class CQRCodeVur;
class PubSleDb;
class cErrorCode;
class cSpecParamAnalysis;
class cStanderParamAnalysis;
class cStatusData;

// The size of the last-code buffer.
const int QR_APP_CODE_BUFFER = 2560;
// What GetLastUsedCSN(char*) copies at most, terminator included: the maintenance QR test's buffer.
const int QR_APP_LAST_CSN_COPY = 256;
// The sign of a QR code in the card-found message (`CardPhyType_QRCode`).
const int QR_APP_CARD_PHY_TYPE = 201;
// A repeat of the accepted code is dropped while the current second is at most its second plus this.
const int QR_APP_REPEAT_SECONDS = 2;

class CQRCodeApp {
public:
    CQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData, PubSleDb* pSleDb, cStanderParamAnalysis* pStaderPara,
               cSpecParamAnalysis* pSpecPara, cErrorCode* pErrorCode);
    // Deletes the driver, which stops and joins its reading thread.
    virtual ~CQRCodeApp();
    CQRCodeApp(const CQRCodeApp&) = delete;
    CQRCodeApp& operator=(const CQRCodeApp&) = delete;

    virtual int QRInit();
    virtual int OpenQR(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits);
    virtual int Abort();
    virtual int QRStop();
    virtual int CloseQR();
    virtual int GetInstance(int iUnitType);
    virtual void SetPollTestFlag(bool bFlag);
    virtual bool GetPollTestFlag();
    // Copies the last code with its terminator; at most QR_APP_LAST_CSN_COPY bytes (the code is cut to
    // fit). Nothing for a null buffer.
    virtual void GetLastUsedCSN(char* szCsn);
    virtual int EnablePollCard() = 0;
    virtual int DisablePollCard() = 0;

    // The same into a buffer of the given size (cut to fit, always terminated).
    void GetLastUsedCSN(char* szCsn, size_t uiSize);
    // The repeat filter: true when the code is to be processed.
    bool CheckNeedProc(const unsigned char* pszLastCardPhid, const unsigned char* pszCurrCardPhid,
                       int iLastTime) const;
    // The driver, null before Init made it (tests read its counters).
    CQRCodeVur* QRUnit() const { return m_pQRUnit; }

protected:
    // Binds the endpoint to the ticket business queue with the side's own module id. 0 when bound
    // or when there is no key (the front end then goes on unbound), -1 when the bind fails.
    int BindBizQueue(CInnerComm& comm, int iOwnModuleId);
    // Creates the driver by class name with the side's logger, registers the callback, opens it on the
    // configured port text and starts it. false when no driver could be made.
    bool StartDriver(CLogOper* pDriverLog, void (*pCallback)(void*, char*), const char* pszPortName,
                     const char* pszClassName);
    // Stores the code (with its terminator, cut to the buffer) as the last code.
    void StoreLastCode(const char* pszCode);
    // Copies the characters of the code up to its terminator into the zeroed work buffer
    // (QR_APP_CODE_BUFFER bytes, cut to fit); returns their number.
    static int CopyCode(const char* pszCode, unsigned char* pWork);

    bool m_bInitSuccess;
    bool m_bNeedtoSwapCardAgain;
    char m_szPath[256];
    std::atomic<bool> m_bPollTestFlag;
    char m_szlastUsedCSN[QR_APP_CODE_BUFFER];
    mutable std::mutex m_LastCodeMutex;  // m_szlastUsedCSN: written by the driver thread, read by others
    CQRCodeVur* m_pQRUnit;
    CLogOper* m_pLogOper;
    cStatusData* m_pStatusData;
    cStanderParamAnalysis* m_StaderPara;
    cSpecParamAnalysis* m_SpecPara;
    cErrorCode* m_ErrorCode;
    PubSleDb* m_SleDb;
};
