// The exit side's QR scanner front end (`g_ExitQRCodeApp`): a gate of sub-type 2 or 3 has it. A
// scanned code is posted to the ticket business thread as MSG_EXITTPU_POLLCARD with iParam0 201 and
// the code as payload, and the scanner stops until EnablePollCard re-arms it. The logic is the common
// base's, driven by this side's description.
#pragma once

#include "QRCodeApp.h"

class CExitQRCodeApp : public CQRCodeApp {
public:
    CExitQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CExitQRCodeApp() override;

    // Init: 0, or -1 when the queue cannot be bound or the gate has no exit scanner.
    using CQRCodeApp::Init, CQRCodeApp::perfectFunc, CQRCodeApp::DealCard, CQRCodeApp::CheckHaveUnit,
        CQRCodeApp::SetDelay, CQRCodeApp::SetAbortFlag, CQRCodeApp::EnableBusnessSign;
    int EnablePollCard() override;
    int DisablePollCard() override;

protected:
    int& m_iLastExitTime;   // the base's last time
    char* m_szLastExitCSN;  // the base's last code
};

extern CExitQRCodeApp g_ExitQRCodeApp;
