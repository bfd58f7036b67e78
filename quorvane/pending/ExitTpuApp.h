// Exit card-reader front end (stand-in until the card-reader front ends land): the reader
// application layer on the process-wide objects, as the side-shared stand-in CSideTpuApp gives it
// (side code 2). It starts no reader itself: the exit side has a reader only once a reader unit has
// been given to it with SetTpuUnitInstance.
#pragma once

#include "SideTpuApp.h"

class CExitTpuApp : public CSideTpuApp {
  public:
    // The two arguments are not used: the layer is built on the process-wide objects.
    CExitTpuApp(CLogOper* pLogOper, cStatusData* pStatusData);
    ~CExitTpuApp() override;
};

extern CExitTpuApp g_ExitTpuApp;
