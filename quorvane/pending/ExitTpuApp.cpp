/*
 * Defines the exit reader layer as side "exit", code 2, on CSideTpuApp.
 */
#include "ExitTpuApp.h"

#include "ProcessGlobals.h"
#include "StatusData.h"

CExitTpuApp g_ExitTpuApp(&g_LogOper, &g_cStatusData);

CExitTpuApp::CExitTpuApp(CLogOper*, cStatusData*) : CSideTpuApp("exit", 2) {}

CExitTpuApp::~CExitTpuApp() = default;
