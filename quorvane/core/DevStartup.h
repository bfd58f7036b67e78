// The two start-up objects that create the parameter analysis and the data save processor by class
// name from the process configuration.
//
//   InitDevAtStartup(&g_LogOper, &g_cPubSleDb, &g_SleProcessCfg);
//   cDevStartup.CreateInstanceParamAnalysis();          // fills pstParamAnalysis when configured
//   cSleCoreBiz.InitSleCoreBiz(&g_CoreBiz, &g_cPubSleDb, &g_SleProcessCfg);
//   cSleCoreBiz.CreateInstanceSleDataSaveProcessor();   // fills pstSleDataSaveProcessor when configured
#pragma once

class CLogOper;
class PubSleDb;
class SleProcessCfg;

class CDevStartup {
public:
    virtual ~CDevStartup();
    int InitDevStartup(CLogOper* pLogOper, PubSleDb* pSleDb, SleProcessCfg* pstSleProcessCfg);
    int CreateInstanceParamAnalysis();

    CLogOper* pst_m_Log = nullptr;
    PubSleDb* pst_m_Db = nullptr;
    SleProcessCfg* pst_m_SleProcessCfg = nullptr;
};

class CSleCoreBiz {
public:
    virtual ~CSleCoreBiz();
    int InitSleCoreBiz(CLogOper* pLogOper, PubSleDb* pSleDb, SleProcessCfg* pstSleProcessCfg);
    int CreateInstanceSleDataSaveProcessor();

    CLogOper* pst_m_Log = nullptr;
    PubSleDb* pst_m_Db = nullptr;
    SleProcessCfg* pst_m_SleProcessCfg = nullptr;
};

int InitDevAtStartup(CLogOper* pLogOper, PubSleDb* pSleDb, SleProcessCfg* pstSleProcessCfg);

extern CDevStartup cDevStartup;
extern CSleCoreBiz cSleCoreBiz;
