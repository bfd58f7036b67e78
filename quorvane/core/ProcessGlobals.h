// Process-wide state shared by the handlers, the start-up and the ticket business.
#pragma once

#include <atomic>

#include "LogOper.h"
#include "PubSleDb.h"
#include "StatusData.h"  // CONNECT_STATE_CODE

struct ST_SLE_PUBLIC_STATUS {
    std::atomic<int> ConnectState{CONNECT_STATE_COMM_INTERRUPT};       // station-computer link
    std::atomic<int> UIAppConnectState{CONNECT_STATE_COMM_INTERRUPT};  // user-interface application
    std::atomic<bool> b24Run{false};                                   // 24-hour operation (run control)
};

struct ST_MODULE_STATUS {
    bool bSleSystemInitDone;
    bool bBillInitDone;
    bool bIssueInitDone;
    bool bCoinInitDone;
    bool bOperInitDone;
    bool bTicketInitDone;
    bool bCommInitDone;
};

struct ST_AG_ALL_STATUS {
    int iTodayEnterNum;
    int iTodayExitNum;
    ST_MODULE_STATUS stModule;
};

extern ST_SLE_PUBLIC_STATUS g_SlePublicStatus;
extern ST_AG_ALL_STATUS g_stAgStatus;
extern char g_szOperatorId[9];
extern unsigned char g_cRunMode;
extern int g_iDeviceType;

// Process switches, set once at start-up.
extern int g_iModuleVersion;
extern bool g_IsTestProcess;
extern int g_DoorUnitType;
extern bool g_IsAutoParamUpdate;
extern bool g_IsSyncDeviceStatus;
extern bool g_IsHeartbeat;
extern bool g_IsSyncFlowData;

// Process-wide loggers and the process database.
extern CLogOper g_LogOper;  // category "quorvane"
extern CLogOper2 g_LogOperEn;
extern CLogOper2 g_LogQRCodeDev1;  // "QRCodeEntry"
extern CLogOper2 g_LogQRCodeDev2;  // "QRCodeExit"
extern CLogOper g_LogTpuUnit1;     // "TpuUnit1"
extern CLogOper g_LogTpuUnit2;     // "TpuUnit2"
extern CLogOper g_CoreBiz;
extern CLogOper g_EntryBiz;
extern CLogOper g_ExitBiz;
extern CLogOper g_LogUpsStatus;
extern PubSleDb g_cPubSleDb;
class SleProcessCfg;
extern SleProcessCfg g_SleProcessCfg;

// Parameter take-effect. The gate asks no factory for it (its parameter download ends with a
// restart), so it stays null.
class cParamEffective;
extern cParamEffective* pstParaEffective;
