// Start-up of the ticket process and its main loop.
//
//   int iRet = QuorvaneStartUp();       // -1: start-up failed, the process ends
//   CMainLoop loop;
//   for (;;) loop.Pass();               // every 100 ms: timers, and once a minute the operating window
#pragma once

#include <ctime>

class CSyncClockBase;


void SetupGlobleVars();
void InitLoger();
int InitDataBase(char* pszPath);
bool LokiInterfaceInit();
bool ModuleStartUp();
bool SystemWorkBegin();

// Steps of the start-up in order; 0 when the process may enter its main loop, -1 when it must end.
int QuorvaneStartUp();

// The main loop: one pass ticks the ticket-process timers and, when more than 59 s of wall-clock time
// have passed since the last check (at once on the first pass), asks run control whether the operating
// window is open and posts run start or run end to the ticket business thread when the answer changes.
class CMainLoop {
public:
    void Pass();
    void Run();  // returns once SIGTERM came

private:
    time_t m_tLastCheck = 0;
    int m_iLastRunState = -1;
};

extern CSyncClockBase* pstCSyncClockBase;
