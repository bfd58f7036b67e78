// The process-wide objects, all defined here so that C++ builds them in this order before main and
// destroys them in the reverse order at exit (within one file the order of definition holds; across
// files it would be the link order). Each takes only the addresses of those above it. No thread may
// run while they are destroyed: every exit that runs the destructors stops the process's threads
// first (StopProcessThreads, StartUp.h).
#include "ProcessGlobals.h"

#include "BoxInfoProcess.h"
#include "ClockManager.h"
#include "CloudAGService.h"
#include "ComXml.h"
#include "DataProcess.h"
#include "DioApp.h"
#include "EntryQRCodeApp.h"
#include "EntryTpuApp.h"
#include "EnvParamAnalysis.h"
#include "ErrorCode.h"
#include "ExitQRCodeApp.h"
#include "ExitTpuApp.h"
#include "InnerComm.h"
#include "InnerStatus.h"
#include "IpcMsgFunc.h"
#include "ModeManage.h"
#include "Monitor.h"
#include "PcmApp.h"
#include "PubOperLog.h"
#include "SleBootBiz.h"
#include "SleCommBiz.h"
#include "SleLightSoundParamAnalysis.h"
#include "SleOperBiz.h"
#include "SleProcessCfg.h"
#include "SpecParamAnalysis.h"
#include "StanderParamAnalysis.h"
#include "StatusData.h"
#include "TicketBiz.h"
#include "TicketShare.h"
#include "TicketUi.h"

// Loggers and the database.
CLogOper g_LogOper;
CLogOper2 g_LogOperEn;
CLogOper2 g_LogQRCodeDev1;
CLogOper2 g_LogQRCodeDev2;
CLogOper g_LogTpuUnit1;
CLogOper g_LogTpuUnit2;
CLogOper g_CoreBiz;
CLogOper g_EntryBiz;
CLogOper g_ExitBiz;
CLogOper g_LogUpsStatus;
PubSleDb g_cPubSleDb;
// Handlers of the other processes, the passenger display, the internal-queue endpoints.
cSleBootBiz g_cSleBootBiz;
cSleCommBiz g_cSleCommBiz;
cSleOperBiz g_cSleOperBiz;
CTicketUi g_TicketUi;
CInnerComm g_InnerBizComm;
CInnerComm g_InnerShareComm;
// Ticket business and share, inner status, digital I/O, sequence and run store.
CTicketBiz g_TicketBiz;
CTicketShare g_TicketShare;
cInnerStatus g_cInnerStatus;
CDioApp g_DioApp;
CDataProcess g_DataProcess(&g_cPubSleDb);
// Parameter stores, fault codes, operation log, clock manager.
cSpecParamAnalysis g_SpecParam;
cErrorCode g_CErrorCode(&g_LogOper, &g_cPubSleDb);
cStanderParamAnalysis g_StanderPara;
cEnvParamAnalysis g_EnvParaAnalysis;
CSleLightSoundParamAnalysis g_LightSoundParam;
PubOperLog g_PubOperLog(&g_LogOper, &g_cPubSleDb);
cClockManager g_ClockManager(&g_LogOper, &g_PubOperLog, &g_StanderPara, &g_SpecParam, &g_CErrorCode);
// Door facade, mode manager, status table, front ends.
CPcmApp g_PcmApp;
CModeManage g_ModeManage;
cStatusData g_cStatusData(&g_LogOper, &g_cPubSleDb, &g_CErrorCode, &g_PubOperLog);
CEntryTpuApp g_EntryTpuApp(&g_LogOper, &g_cStatusData);
CEntryQRCodeApp g_EntryQRCodeApp(&g_LogOper, &g_cStatusData);
CExitQRCodeApp g_ExitQRCodeApp(&g_LogOper, &g_cStatusData);
CExitTpuApp g_ExitTpuApp(&g_LogOper, &g_cStatusData);
// Serial ports, process configuration, sender, box information, monitor, cloud gate service.
CComXml g_Com;
SleProcessCfg g_SleProcessCfg;
IpcMsgFunc g_IpcMsgFunc(g_LogOper, g_SleProcessCfg);
cBoxInfoProcess g_cBoxInfoProcess(&g_LogOper, &g_cPubSleDb, &g_CErrorCode);
Monitor g_cMonitor;
CCloudAGService g_cloudAgService(&g_LogOper, &g_SpecParam);

cParamEffective* pstParaEffective = nullptr;

ST_SLE_PUBLIC_STATUS g_SlePublicStatus;
ST_AG_ALL_STATUS g_stAgStatus = {};
char g_szOperatorId[9] = "000000";
unsigned char g_cRunMode = 0;
int g_iDeviceType = 1;

int g_iModuleVersion = 834;
bool g_IsTestProcess = false;
int g_DoorUnitType = 0;
bool g_IsAutoParamUpdate = true;
bool g_IsSyncDeviceStatus = true;
bool g_IsHeartbeat = true;
bool g_IsSyncFlowData = true;
