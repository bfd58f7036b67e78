#include "EntryTpuApp.h"

CEntryTpuApp g_EntryTpuApp;

CEntryTpuApp::~CEntryTpuApp() = default;
// Without a reader unit the front end cannot start.
int CEntryTpuApp::Init(int, int) { return static_cast<int>(0x80000000u); }
