// Entry card-reader front end (stand-in until the card-reader front ends land): the reader
// application layer on the process-wide objects. It starts no reader itself: the entry side has a
// reader only once a reader unit has been given to it with SetTpuUnitInstance.
#pragma once

#include "TpuApp.h"

class CEntryTpuApp : public CTpuApp {
public:
    // The two arguments are not used: the layer is built on the process-wide objects.
    CEntryTpuApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CEntryTpuApp() override;

    // 0 when a reader unit was given, else 0x80000000; nothing is started.
    int Init(int iPhisicalType, int iUnitType);
    bool CheckHaveUnit() const;
    // Without a unit: false. With one: the unit is asked to poll (either antenna); true when it agreed.
    bool EnablePollCard() override;
    // Without a unit: true. With one: a ticket share thread is asked to stop this side's reader
    // (MSG_DISABLE_POLL_CARD, side 1, to module 23); true.
    bool DisablePollCard() override;
};

extern CEntryTpuApp g_EntryTpuApp;
