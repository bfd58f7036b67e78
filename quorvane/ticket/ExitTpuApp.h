// The exit side's card-reader front end (`g_ExitTpuApp`): a gate of sub-type 2 or 3 has it. It polls
// only while the gate's direction is exit or both directions. A card the reader found reaches the
// ticket business thread as MSG_EXITTPU_POLLCARD from module 17, and the reader stops polling until
// EnablePollCard arms it again. The logic is the common base's, driven by this side's description.
#pragma once

#include "CardReaderApp.h"

class cStatusData;

class CExitTpuApp : public CCardReaderApp {
public:
    // The two arguments are not used: the layer is built on the process-wide objects.
    CExitTpuApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CExitTpuApp() override;

    // True when the gate's direction is exit (1) or both directions (2).
    using CCardReaderApp::CheckValidChannelMode;

protected:
    char (&m_szLastExitCSN)[TPU_APP_CSN_SIZE];  // the base's last card serial number
};

extern CExitTpuApp g_ExitTpuApp;
