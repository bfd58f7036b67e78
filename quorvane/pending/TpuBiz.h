// Reader business object (stand-in until the reader start-up lands).
#pragma once

#include "ClassFactory.h"

class CLogOper;
class PubSleDb;
class SleProcessCfg;

class CTpuBiz {
public:
    CTpuBiz(CLogOper* pLog, PubSleDb* pDb);
    virtual ~CTpuBiz();

protected:
    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
};

class CTpuBizDcr : public CTpuBiz {
public:
    using CTpuBiz::CTpuBiz;
};

class CTpuBizDcrProj : public CTpuBizDcr {
public:
    using CTpuBizDcr::CTpuBizDcr;
};

using CTpuBizFactory = CClassFactory<CTpuBiz, CLogOper*, PubSleDb*>;

extern CTpuBiz* pstTpuBiz;

// Creates the reader business object named by the process configuration ("CTpuBiz"); 0, or 0x80000000
// when none is configured.
int CreateInstanceTpuBiz(CLogOper* pstLog, PubSleDb* pstSleDb, SleProcessCfg* pstSleProcessCfg);
