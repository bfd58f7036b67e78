// The entry side's card-reader front end (`g_EntryTpuApp`): a gate of sub-type 1 or 3 has it. A card
// the reader found reaches the ticket business thread as MSG_ENTRYTPU_POLLCARD from module 16, and the
// reader stops polling until EnablePollCard arms it again. The logic is the common base's, driven by
// this side's description.
#pragma once

#include "CardReaderApp.h"

class cStatusData;

class CEntryTpuApp : public CCardReaderApp {
public:
    // The two arguments are not used: the layer is built on the process-wide objects.
    CEntryTpuApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CEntryTpuApp() override;

protected:
    char (&m_szLastEntryCSN)[TPU_APP_CSN_SIZE];  // the base's last card serial number
};

extern CEntryTpuApp g_EntryTpuApp;
