#include "ProcessGlobals.h"

#include "IpcMsgFunc.h"
#include "SleProcessCfg.h"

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
SleProcessCfg g_SleProcessCfg;
IpcMsgFunc g_IpcMsgFunc(g_LogOper, g_SleProcessCfg);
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
