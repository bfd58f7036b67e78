// The QR scanner interface, with a working null base: every operation does nothing and returns 0.
//
//   CQRCodeVur* pScanner = CQRCodeVurFactory::Instance().CreateObject(&log, "CQRCodeUsbPosImpl", &scannerLog);
//   pScanner->CallBackPolling(this, &OnCode);          // OnCode(this, "code text") on the reading thread
//   pScanner->OpenQRCode(szPath, 9600, 8, 1, 'N');     // starts the reading thread
//   pScanner->StartWork();                             // codes are handed on from now on
//
// Implementations, registered by class name: "CQRCodeVur" (this null scanner), "CQRCodeUsbPosImpl"
// (USB scanner in keyboard or point-of-sale mode), "CQRCodeUsbImpl" (input event device).
#pragma once

#include <cstdint>

#include "ClassFactory.h"

class CLogOper;

class CQRCodeVur {
public:
    explicit CQRCodeVur(CLogOper* pLog = nullptr);
    virtual ~CQRCodeVur();
    CQRCodeVur(const CQRCodeVur&) = delete;
    CQRCodeVur& operator=(const CQRCodeVur&) = delete;

    // Only the path is used; the serial settings are part of the common signature.
    virtual int OpenQRCode(char* pszEventPath, int iComBaudRate, int iComDataBits, int iComStopBits,
                           char szEventBits);
    virtual int CloseQRCode();
    virtual int StartWork();
    virtual int StopWork();
    virtual int Polling();
    virtual void CallBackPolling(void* pCallbackObject, void (*callbackfunc)(void*, char*));
    // Stops the reading thread and waits for it: no code comes after it returns (the process's exit;
    // the driver stays for its owner to release). Nothing in the null scanner.
    virtual void StopThread();
    // After StopWork: waits, up to ullMaxMs on the platform's monotonic clock, until no code is being
    // handed to the callback (a code read just before the stop has reached its owner). True when none
    // is; the null scanner hands nothing over.
    virtual bool WaitDeliveryEnd(uint64_t ullMaxMs);

    void SetAllwaysDisableBeep(bool bDisable) { m_allwaysDisableBeep = bDisable; }

protected:
    CLogOper* pst_m_Log;
    bool m_allwaysDisableBeep;
};

// The scanner factory: a creator takes the logger the driver is to use.
typedef CClassFactory<CQRCodeVur, CLogOper*> CQRCodeVurFactory;
