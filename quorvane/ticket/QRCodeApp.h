// The common base of the QR scanner front ends: one scanner driver per side, the repeat filter, the
// maintenance poll-test mode and the last code read. The two sides share all their logic here; each
// hands the base a constant description of what tells it apart (ST_QR_APP_SIDE).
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
#include <cstdint>
#include <mutex>

#include "AgSubType.h"
#include "InnerComm.h"

class CLogOper;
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
// The longest a stop waits for a code read just before it to be posted (a post takes no time).
const uint64_t QR_APP_DELIVERY_WAIT_MS = 1000;

// What tells one side's front end from the other's. Each side defines one constant description; the
// log formats are the side's own texts.
struct ST_QR_APP_SIDE {
    const char* pszClassName;      // the side's class, in log lines
    AG_SUB_TYPE emHaveUnit[2];     // the gate sub-types that have this side's scanner
    int iOwnModuleId;              // sender of the side's messages
    const char* pszPortName;       // port name in the serial-port store
    CLogOper* pDriverLog;          // the driver's logger
    int iCardFoundCmd;             // the card-found message to the ticket business thread
    short sStatusId;               // the status set to 0 at start-up
    const char* pszBindFailedLog;  // no argument
    const char* pszNoUnitLog;      // the sub-type
    const char* pszStartedLog;     // file, line
    const char* pszPollTestLog;    // file, line, code
    const char* pszSameCardLog;    // file, line
    const char* pszFoundCardLog;   // file, line, length
    const char* pszNoDeviceLog;    // file, line, sub-type
    // The side's card reader has a card-found waiting for its transaction (null: no reader to ask).
    bool (*pfnReaderWaits)();
};

class CQRCodeApp {
public:
    CQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData, PubSleDb* pSleDb, cStanderParamAnalysis* pStaderPara,
               cSpecParamAnalysis* pSpecPara, cErrorCode* pErrorCode, const ST_QR_APP_SIDE& side);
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
    // The side's code has been taken by its transaction: the scanner may be armed again.
    int DisableBusnessSign();
    // A code of this side waits for its transaction.
    bool CheckBusnessSignFlag();
    // Arms the scanner when an arming was held back while a card-found of the side waited (see
    // SwitchScanner) and nothing waits now; 1.
    int ResumeIfHeld();
    // The scanner reads: armed, and not held back or stopped by a code since.
    bool Reading();
    // The repeat filter: true when the code is to be processed.
    bool CheckNeedProc(const unsigned char* pszLastCardPhid, const unsigned char* pszCurrCardPhid,
                       int iLastTime) const;
    // The driver, null before Init made it (tests read its counters).
    CQRCodeVur* QRUnit() const { return m_pQRUnit; }
    // Once the scanner is disarmed: waits, at most until QR_APP_DELIVERY_WAIT_MS have passed since
    // ullFromMs (the monotonic time the stop began), until no code read just before is still on its way
    // to the business queue. True when none is, also without a driver.
    bool WaitDeliveryEnd(uint64_t ullFromMs);

protected:
    // The operations of a side, shown by each side as its own.

    // Start-up of the side: 0, or -1 when the queue cannot be bound or the gate has no scanner on
    // this side.
    int Init(AG_SUB_TYPE emPhisicalType, int iUnitType);
    // The same with the sub-type as read from the device-specific parameters.
    int Init(int iPhisicalType, int iUnitType) { return Init(static_cast<AG_SUB_TYPE>(iPhisicalType), iUnitType); }
    void DealCard(char* pszCode);
    bool CheckHaveUnit() const;
    void SetDelay(bool bDelay);
    void SetAbortFlag(bool bAbort);
    int EnableBusnessSign();

    // The callback handed to the driver with the front end; called on the driver's reading thread
    // with the front end and the NUL-terminated code.
    static void perfectFunc(void* pObject, char* pszCode);
    // Arms (EnablePollCard) or disarms (DisablePollCard) the side's scanner; returns 1. Without a
    // scanner on this side, arming only logs and disarming does nothing. An arming while a card-found
    // of this side waits for its transaction (this scanner's code, or a card of the side's reader) is
    // held back: the scanner stays stopped, and the waiting one's transaction arms it (EnablePollCard
    // after a pass, ResumeIfHeld otherwise).
    int SwitchScanner(bool bArm);
    // Deletes the driver, which stops and joins its reading thread. A side calls it first in its
    // destructor: the driver's thread calls back into the whole object.
    void ReleaseDriver();

    // Binds the endpoint to the ticket business queue with the side's own module id. 0 when bound
    // or when there is no key (the front end then goes on unbound), -1 when the bind fails.
    int BindBizQueue();
    // Creates the driver by class name with the side's logger, registers the callback, opens it on the
    // configured port text and starts it. false when no driver could be made.
    bool StartDriver();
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

    const ST_QR_APP_SIDE& m_Side;
    // The side's state. m_bDelay, m_bCommFlag, m_bWorkFlag, m_bPollCard, m_bNeedAbortFlag,
    // m_bAGInTranFlag and m_bColseFlag hold the side's flags; no flow of the gate reads them yet.
    bool m_bDelay;
    bool m_bCommFlag;
    AG_SUB_TYPE m_iPhisicalType;
    bool m_bWorkFlag;
    bool m_bPollCard;
    bool m_bNeedAbortFlag;
    std::mutex m_hMutex;
    std::mutex m_hCommMutex;
    CInnerComm m_InnerComm;
    int m_iLastTime;  // when the last code was accepted (seconds since 1970); the side's last time
    bool m_bAGInTranFlag;
    bool m_bColseFlag;
    bool m_bHeld;     // an arming held back while a card-found of the side waited; under m_hMutex
    bool m_bReading;  // the driver was started and not stopped since; under m_hMutex
};
