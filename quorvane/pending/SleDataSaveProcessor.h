// Usage-data save processor interface (stand-in until the business-data subsystem lands).
#pragma once

#include "ClassFactory.h"

class CLogOper;
class PubSleDb;

// Has only a virtual destructor, so implementations can be deleted through this interface.
class CSleDataSaveProcessor {
public:
    virtual ~CSleDataSaveProcessor();
};

using CSleDataSaveProcessorFactory = CClassFactory<CSleDataSaveProcessor, CLogOper*, PubSleDb*>;

// Keeps the constructor's log and database pointers; nothing shown uses them.
class CSleDataSaveProcessorVev : public CSleDataSaveProcessor {
public:
    CSleDataSaveProcessorVev(CLogOper* pLog, PubSleDb* pDb);

protected:
    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
};

// Starts null.
extern CSleDataSaveProcessor* pstSleDataSaveProcessor;
