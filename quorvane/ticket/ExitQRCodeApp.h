// The exit side's QR scanner front end (`g_ExitQRCodeApp`): a gate of sub-type 2 or 3 has it. A
// scanned code is posted to the ticket business thread as MSG_EXITTPU_POLLCARD with iParam0 201 and
// the code as payload, and the scanner stops until EnablePollCard re-arms it.
#pragma once

#include <mutex>

#include "AgSubType.h"
#include "InnerComm.h"
#include "QRCodeApp.h"

class CExitQRCodeApp : public CQRCodeApp {
public:
    CExitQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CExitQRCodeApp() override;

    // Start-up of this side: 0, or -1 when the queue cannot be bound or the gate has no exit scanner.
    int Init(AG_SUB_TYPE emPhisicalType, int iUnitType);
    // The same with the sub-type as read from the device-specific parameters.
    int Init(int iPhisicalType, int iUnitType) { return Init(static_cast<AG_SUB_TYPE>(iPhisicalType), iUnitType); }
    static void perfectFunc(void* pObject, char* pszCode);
    void DealCard(char* pszCode);
    bool CheckHaveUnit() const;
    int EnablePollCard() override;
    int DisablePollCard() override;
    void SetDelay(bool bDelay);
    void SetAbortFlag(bool bAbort);
    int EnableBusnessSign();

protected:
    // Flags of the side; m_bDelay, m_bCommFlag, m_bWorkFlag, m_bPollCard, m_bNeedAbortFlag,
    // m_bAGInTranFlag and m_bColseFlag hold the side's state; no flow of the gate reads them yet.
    bool m_bDelay;
    bool m_bCommFlag;
    AG_SUB_TYPE m_iPhisicalType;
    bool m_bWorkFlag;
    bool m_bPollCard;
    bool m_bNeedAbortFlag;
    std::mutex m_hMutex;
    std::mutex m_hCommMutex;
    CInnerComm m_InnerComm;
    int m_iLastExitTime;
    bool m_bAGInTranFlag;
    char* m_szLastExitCSN;
    bool m_bColseFlag;
};

extern CExitQRCodeApp g_ExitQRCodeApp;
