// Entry card-reader front end (stand-in until the reader front ends land): no reader unit.
#pragma once

class CEntryTpuApp {
public:
    virtual ~CEntryTpuApp();
    int Init(int iPhysicalType, int iFlag);
    bool CheckHaveUnit() const { return false; }
};

extern CEntryTpuApp g_EntryTpuApp;
