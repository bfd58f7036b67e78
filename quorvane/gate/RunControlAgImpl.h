// The gate's run control: turns each operating command and run mode into its effects on the gate
// (status values, inner status codes for the mode calculation, door work modes, reader settings, one
// operation-log row with operator "000000", and for shutdown, restart and sleep the platform's shell
// commands); decides whether the device is inside its operating window, works out the business date and
// reloads the day's passage counts at run start.
//
//   CRunControlAgImpl rc(&g_LogOper);               // or through CRunControlFactory, "CRunControlAgImpl"
//   rc.DealRunControlCmd(RUN_START, SC_SHUT_DOWN);  // RUN_STATE 1 .. 0, date, counts, mode calculation
//   rc.DealRunMode(EVENT_ID_EMERGENCY, SC_SHUT_DOWN);
//   bool bOpen = rc.IsRuningTime(0, false);         // the business day 117..118 of the standard parameters
//
// Threads: commands come on the ticket business thread (source 0) and the exchange reader thread
// (maintenance commands, source 1), IsRuningTime on the main thread. A command's changes of statuses,
// inner statuses and door modes and the mode calculation after them run under the mode lock
// (CModeManage::Hold), which is let go before every wait (the time server at run start, the maintenance
// process's answer at run end, the steps of a shutdown); the business date has a mutex of its own.
// Shutdown, restart and software restart block their caller for their waits (1 s and 3 s, or 3 s and
// 2 s), run end for up to 60 s while the maintenance process answers. The waits run on the platform
// clock.
#pragma once

#include <mutex>

#include "RunControl.h"

// Counter ids of the table Ar (one row per id: id, value, updatetime = the business date of the value).
enum EM_AGRUN_COUNT_TYPE {
    ENTRYCNT = 0,
    EXITCNT = 1,
    EXITPURSESUM = 2,
    EXITCOUNT = 3,
    BREAK_SUM = 4,
    WITHDRAWSUM = 5,
    INVALIDCARDSUM = 6,
    BLOCK_SUM = 7,
};

// True when iValue lies in the closed interval between the smaller and the larger of iLow and iHigh.
bool between(int iLow, int iHigh, int iValue);

class CRunControlAgImpl : public CRunControlAg {
  public:
    explicit CRunControlAgImpl(CLogOper* pLogOper);
    ~CRunControlAgImpl() override;

    // Runs the command's operation, then the mode calculation for the commands that change the mode.
    void DealRunControlCmd(int iRunCmd, int iOperSource) override;
    // The mode's handler, the door work mode (emergency or its cancel), the readers stopped and given the
    // mode (exit first), the display's remembered pages reset. The caller runs the mode calculation.
    void DealRunMode(int iRunMode, int iOperSource) override;
    // szStation: 4 bytes. This station (all zero, or the first two bytes as 4 hexadecimal digits equal to
    // the first 4 characters of the station code): the mode is set locally and the ticket business
    // thread asked for a mode calculation. Another station: the notice goes to both readers.
    void DealRunModeNotify(int iRunMode, unsigned char* szStation, int iDelayTime, int iOperSource) override;
    // The business date (yesterday's before the switch point of 02:00, else today's) into
    // m_szBusinessDate. 0.
    int SwitchBizDate(int iDelayTime, bool b24Mode) override;
    // Inside the business day (start 117, end 118 + iRunDelayTime, minutes after midnight); always with
    // b24Mode. A day that crosses midnight excludes both of its bounds.
    bool IsRuningTime(int iRunDelayTime, bool b24Mode) override;

    int NormalMode(int iOperSource) override;
    int Hours24Mode(int iOperSource) override;
    int CloseService(int iOperSource) override;
    // Ticket business stopped (readers first), service paused, CloseThread, "reboot -f"; where the
    // process goes on after it, the stop ends (GoOnAfterCommand). 0.
    int Restart(int iOperSource) override;
    int RunStart(int iOperSource) override;
    int RunEnd(int iOperSource) override;
    int Sleep(int iOperSource) override;
    int WakeUp(int iOperSource) override;
    int ServiceStart(int iOperSource) override;
    int ServicePause(int iOperSource) override;
    int DownLevelOpen(int iOperSource) override;
    int DownLevelClose(int iOperSource) override;
    int RecoveryNormalMode(int iOperSource) override;
    int TrainFaultMode(int iOperSource) override;
    int FreeTimeMode(int iOperSource) override;
    int FreeDateMode(int iOperSource) override;
    int FreeFainMode(int iOperSource) override;
    int FreeEntryExit(int iOperSource) override;
    int FreeEntry(int iOperSource) override;
    int EmergencyMode(int iOperSource) override;
    int EntryStation(int iOperSource) override;
    int ExitStation(int iOperSource) override;
    int DubleAg(int iOperSource) override;

    using CRunControl::CloseOtherProc;
    using CRunControl::ShutDown;
    // Ticket business stopped (readers first), door unit to maintenance, CloseThread, database closed;
    // source SYS_DEVICE_RESTART: "reboot -f" and the process ends (status 0); any other: "halt -f -p",
    // and where the process goes on after it the database is opened again and the stop ends
    // (GoOnAfterCommand); 0.
    int ShutDown(int iOperSource);
    int GateOpenAlWays(int iOperSource);
    int GatecloseAlWays(int iOperSource);
    bool CloseOtherProc();  // true, nothing
    // Restart, shutdown and the software restart first stop the ticket business as the exit does
    // (CTicketBiz::StopThread: the readers and scanners stop and stay unarmed, then the transaction in
    // flight ends, the queued card-founds and the kept records are written), before their own steps,
    // whose database and device waits may take seconds. CloseThread is the last step before the
    // command: closes the digital I/O, then the entry and the exit reader front ends, then writes the
    // records of a card found since and the records kept since (CTicketBiz::SaveLeftAtStop). True.
    bool CloseThread();
    // Stops polling and aborts on each reader whose initialisation succeeded (entry first); false (logged)
    // when either of the first two pointers is missing. *pbEntry and *pbExit tell whether that side was
    // meant to poll before the stop; the third flag is not written.
    bool StopPollCard(bool* pbEntry, bool* pbExit, bool* pbOther);
    // Under the mode lock, polls again on each reader whose initialisation succeeded, whose flag says it
    // polled before the stop and whose side the gate's mode allows now. True.
    bool ResumePollCard(bool bEntry, bool bExit, bool bOther);
    // The business date switched on command and stored in the run table: 0, or -1.
    int SwitchRunDate(int iOperSource);
    // Reloads one day's count of table Ar into *piNum (creating the row, or resetting a count of another
    // day to 0 with the business date): 1 when a count was read, else 0.
    int CmpTodayEnterExitNum(int* piNum, char* pszBizDate, int iType);
    // The count of the id from table Ar (a value that is no number reads 0): 1, or 0 when none was read.
    int GetTodatEnterExitNum(int* piNum, int iEnterExitType);
    // Ticket business stopped, CloseThread, the database closed, then "reboot -f" and the process ends
    // (status 0).
    int ReStartAFCSoftWare(int iOperSource);

    // The business date "YYYYMMDD", empty until the first run start or date switch.
    void GetBusinessDate(char (&szDate)[9]);

  private:
    // One operation-log row: operator "000000", OPER_OK, OPER_LEVEL_NORMAL, the key text.
    void Operlog(int iOperCode, const char* pszKey);
    // The service-mode calculation.
    void ModeCalculation();
    // The command has returned and the process goes on (a build that records the command, or the
    // command failed): logged, and the stop ends (CTicketBiz::StartThread: the last stop in force to
    // end starts the business thread and the worker again and asks for a mode calculation).
    void GoOnAfterCommand(const char* pszCommand);

    std::mutex m_BusinessDateMutex;  // m_szBusinessDate: commands come on two threads
    char m_szBusinessDate[9];
};
