// The entry side's QR scanner front end (`g_EntryQRCodeApp`): a gate of sub-type 1 or 3 has it. A
// scanned code is posted to the ticket business thread as MSG_ENTRYTPU_POLLCARD with iParam0 201 and
// the code as payload, and the scanner stops until EnablePollCard re-arms it. The logic is the common
// base's, driven by this side's description.
#pragma once

#include "QRCodeApp.h"

class CEntryQRCodeApp : public CQRCodeApp {
public:
    CEntryQRCodeApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CEntryQRCodeApp() override;

    // Init: 0, or -1 when the queue cannot be bound or the gate has no entry scanner.
    using CQRCodeApp::Init, CQRCodeApp::perfectFunc, CQRCodeApp::DealCard, CQRCodeApp::CheckHaveUnit,
        CQRCodeApp::SetDelay, CQRCodeApp::SetAbortFlag, CQRCodeApp::EnableBusnessSign;
    int EnablePollCard() override;
    int DisablePollCard() override;

protected:
    int& m_iLastEntryTime;   // the base's last time
    char* m_szLastEntryCSN;  // the base's last code
};

extern CEntryQRCodeApp g_EntryQRCodeApp;
