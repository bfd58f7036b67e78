// Entry card-reader front end (stand-in until the reader front ends land): no reader unit.
#pragma once

#include "TpuApp.h"

class CEntryTpuApp : public CTpuApp {
public:
    virtual ~CEntryTpuApp();
    int Init(int iPhysicalType, int iFlag);
    bool CheckHaveUnit() const { return false; }
};

extern CEntryTpuApp g_EntryTpuApp;
