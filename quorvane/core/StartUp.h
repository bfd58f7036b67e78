// Start-up of the ticket process, its main loop and its orderly exit.
//
//   InstallProcessExit();               // SIGTERM and platform::ExitProcess end the process in order
//   int iRet = QuorvaneStartUp();       // -1: start-up failed, the process ends
//   CMainLoop loop;
//   loop.Run();                         // every 100 ms: timers, and once a minute the operating window,
//                                       // until an exit is asked for
//   StopProcessThreads();               // then main returns ProcessExitStatus()
#pragma once

#include <ctime>

class CSyncClockBase;


void SetupGlobleVars();
void InitLoger();
int InitDataBase(char* pszPath);
bool LokiInterfaceInit();
bool ModuleStartUp();
bool SystemWorkBegin();

// Steps of the start-up in order; 0 when the process may enter its main loop, -1 when it must end
// (also when an exit was asked for meanwhile: it is looked for between the steps, and SIGTERM cuts
// every wait for another process's answer).
int QuorvaneStartUp();

// The main loop: one pass ticks the ticket-process timers and, when more than 59 s of wall-clock time
// have passed since the last check (at once on the first pass), asks run control whether the operating
// window is open and posts run start or run end to the ticket business thread when the answer changes.
class CMainLoop {
public:
    void Pass();
    // Passes every 100 ms until an exit is asked for (SIGTERM, or platform::ExitProcess on another
    // thread than the main one).
    void Run();

private:
    time_t m_tLastCheck = 0;
    int m_iLastRunState = -1;
};

extern CSyncClockBase* pstCSyncClockBase;

// ---- orderly exit ------------------------------------------------------------------------------
// Every exit that runs the destructors of the process-wide objects first stops the threads that use
// them: the main loop leaves, then StopProcessThreads runs on the main thread, then exit() destroys
// the objects in the reverse order of their construction (ProcessGlobals.cpp).
//
// Installed once by main, before start-up: SIGTERM sets a flag (the main loop, or start-up between its steps,
// leaves; the status is 143) and cuts every wait for an answer of another process (VurShmCutAnswerWaits);
// platform::ExitProcess(status) called on another thread asks the main loop to leave with that status and
// returns to its caller, which goes back to its own loop until it is stopped; called on the main thread it
// stops the threads and exits at once. StopProcessThreads is also run at exit for an exit() that did not come
// through here.
void InstallProcessExit();
// Asks the main loop to leave with the status (the first request wins). Any thread.
void RequestProcessExit(int iStatus);
bool ProcessExitRequested();
// The status of the first request (143 for SIGTERM), 0 when none came.
int ProcessExitStatus();
// Tests only: forgets an exit asked by the test, so that the next test in the process starts without it.
void ForgetProcessExitRequest();
// Stops and joins every thread the process started, in this order: the exchange (its reader thread,
// the TCP server and connection threads), then the readers and scanners stop and what they had under
// way reaches the business queue (CModeManage::StopReading, WaitReadingEnded), the scanners' reading threads, the readers' polling and
// link threads, the door threads, the ticket share threads, the QR ticket threads, and last the
// ticket business thread and its worker (whose stop path writes out what the ticket process still
// keeps in memory). Safe to call again; nothing for a part that was never started.
void StopProcessThreads();
