// Exit card-reader front end (stand-in until the reader front ends land): no reader unit.
#pragma once

#include "TpuApp.h"

class CExitTpuApp : public CTpuApp {
public:
    virtual ~CExitTpuApp();
    int Init(int iPhysicalType, int iFlag);
    bool CheckHaveUnit() const { return false; }
};

extern CExitTpuApp g_ExitTpuApp;
