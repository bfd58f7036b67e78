/*
 * Defines the entry reader layer as side "entry", code 1, on CSideTpuApp.
 */
#include "EntryTpuApp.h"

#include "ProcessGlobals.h"
#include "StatusData.h"

CEntryTpuApp g_EntryTpuApp(&g_LogOper, &g_cStatusData);

CEntryTpuApp::CEntryTpuApp(CLogOper*, cStatusData*) : CSideTpuApp("entry", 1) {}

CEntryTpuApp::~CEntryTpuApp() = default;
