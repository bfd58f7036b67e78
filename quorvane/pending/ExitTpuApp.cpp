#include "ExitTpuApp.h"

CExitTpuApp g_ExitTpuApp;

CExitTpuApp::~CExitTpuApp() = default;
// Without a reader unit the front end cannot start.
int CExitTpuApp::Init(int, int) { return static_cast<int>(0x80000000u); }
