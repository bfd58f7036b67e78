// Entry card-reader front end (stand-in until the card-reader front ends land): the reader
// application layer on the process-wide objects, as the side-shared stand-in CSideTpuApp gives it
// (side code 1). It starts no reader itself: the entry side has a reader only once a reader unit has
// been given to it with SetTpuUnitInstance.
#pragma once

#include "SideTpuApp.h"

class CEntryTpuApp : public CSideTpuApp {
  public:
    // The two arguments are not used: the layer is built on the process-wide objects.
    CEntryTpuApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CEntryTpuApp() override;
};

extern CEntryTpuApp g_EntryTpuApp;
