// Run control: the operating commands that reach the gate (run start and end, shutdown, restart, sleep
// and wake-up, service start and pause, passage direction, gate always open or closed, degraded
// operation), the station's run modes, and whether the device is inside its operating window.
//
//   pRunControl = CRunControlFactory::Instance().CreateObject(&g_LogOper, "CRunControlAgImpl", &g_LogOper);
//   pRunControl->DealRunControlCmd(RUN_START, SC_SHUT_DOWN);     // from the ticket business thread
//   pRunControl->DealRunMode(EVENT_ID_EMERGENCY, SC_SHUT_DOWN);
//   bool bOpen = pRunControl->IsRuningTime(0, false);            // the main loop, every 60 s
//
// CRunControl is the equipment family's base and CRunControlAg adds the gate's run modes and
// commands; both only log (each handler one line at info level) and return fixed results. The gate's
// working implementation is CRunControlAgImpl (RunControlAgImpl.h). Each class registers its creator
// under its own name in CRunControlFactory; start-up creates the one the process configuration names
// for the interface "CRunControl". The defaults keep no state and take no lock.
#pragma once

#include "ClassFactory.h"
#include "RunModeParse.h"  // EventId_t: the run modes, the iRunMode argument

class CLogOper;

// Operating commands of the equipment family (the gate handles a part of them).
enum RUN_CONTROL_CMD {
    SHUT_DOWN = 0x101,
    RESTART = 0x102,
    RUN_START = 0x103,
    RUN_END = 0x104,
    UNWAKE_MODE = 0x105,  // sleep
    WAKE_ON_LAN = 0x106,
    START_SERVICE = 0x107,
    PAUSE_SERVICE = 0x108,
    ENTRY_WAY = 0x201,
    EXIT_WAY = 0x202,
    DOUBLE_WAY = 0x203,
    GATE_ALWAYS_ON = 0x204,
    GATE_NORMALLY_CLOSE = 0x205,
    DEGRADE_RUN_OPEN = 0x301,
    DEGRADE_RUN_CLOSE = 0x302,
    NO_CHANGE_MODE = 0x303,
    NO_RECEIVE_BILL_MODE = 0x304,
    NO_SELL_TICKET_MODE = 0x305,
    NO_PRINT_MODE = 0x306,
    N0_BILL_CHANGE_MODE = 0x307,
    NO_COIN_CHANGE_MODE = 0x308,
    RESUME_NORMAL_MODE = 0x309,
    CLEAR_MONEY = 0x30A,
    NO_RECEIVE_COIN_MODE = 0x30B,
    CASH_BOX_PASSWORD_TEST = 0x30C,
    ONLY_RECEIVE_BILL_MODE = 0x310,
    ONLY_RECEIVE_COIN_MODE = 0x311,
    ONLY_TICKET_ONLY_COINCHANGE = 0x312,
    TICKET_BILLCHANGE_MODE = 0x313,
    TICKET_NOCHANGE_MODE = 0x314,
    ONLY_BILLCHANGE_MODE = 0x315,
    ONLY_COINCHANGE_MODE = 0x316,
    BANK_CARD_RECHARGE_MODE = 0x317,
    ACC_CARD_SLE_ONLY_MODE = 0x318,
    SELL_TICKET_MODE = 0x401,
    COMPENSATION_MODE = 0x402,
    SELL_AND_COMPENSATION_MODE = 0x403,
    FORCE_LOG_OUT = 0x404,
    SWITCH_BIZ_DATE = 0x501,
    RESTART_AFC_SOFT = 0x601,
};

// Where a command came from (the iOperSource argument).
enum SYSTEM_RESTART_CMD {
    SC_SHUT_DOWN = 0,    // relayed by the ticket business thread: station computer, boot process, main loop
    OPER_SHUT_DOWN = 1,  // the maintenance process
    AFC_PROC_RESTART = 2,
    SYS_DEVICE_RESTART = 3,
};

class CRunControl {
  public:
    explicit CRunControl(CLogOper* pLogOper);
    virtual ~CRunControl();
    CRunControl(const CRunControl&) = delete;
    CRunControl& operator=(const CRunControl&) = delete;

    // 0 NormalMode, 1 CloseService, 513 Hours24Mode; other modes nothing.
    virtual void DealRunMode(int iRunMode, int iOperSource);
    // Nothing.
    virtual void DealRunModeNotify(int iRunMode, unsigned char* szStation, int iDelayTime, int iOperSource);
    // Logs the command (warning level) and runs its handler with source 0; an unknown code is logged.
    virtual void DealRunControlCmd(int iRunCmd, int iOperSource);
    virtual bool CloseOtherProc(int);  // true
    virtual int ShutDown();
    virtual int SwitchBizDate(int iDelayTime, bool b24Mode);     // 0
    virtual bool IsRuningTime(int iRunDelayTime, bool b24Mode);  // true: always in the window
    virtual int NormalMode(int iOperSource);
    virtual int Hours24Mode(int iOperSource);
    virtual int CloseService(int iOperSource);
    virtual int Restart(int iOperSource);
    virtual int RunStart(int iOperSource);  // 0, nothing
    virtual int RunEnd(int iOperSource);    // 0, nothing
    virtual int Sleep(int iOperSource);
    virtual int WakeUp(int iOperSource);
    virtual int ServiceStart(int iOperSource);
    virtual int ServicePause(int iOperSource);
    virtual int DownLevelOpen(int iOperSource);
    virtual int DownLevelClose(int iOperSource);
    virtual int RecoveryNormalMode(int iOperSource);

  protected:
    CLogOper* m_pLogOper;  // not owned
};

class CRunControlAg : public CRunControl {
  public:
    explicit CRunControlAg(CLogOper* pLogOper);
    ~CRunControlAg() override;

    // 2 EmergencyMode, 4 TrainFaultMode, 8 FreeEntry, 16 FreeTimeMode, 32 FreeDateMode, 64 FreeFainMode,
    // 256 FreeEntryExit; every other mode as CRunControl.
    void DealRunMode(int iRunMode, int iOperSource) override;
    void DealRunModeNotify(int iRunMode, unsigned char* szStation, int iDelayTime, int iOperSource) override;
    // 0x201 to 0x205 to the direction and gate handlers with the caller's source; the rest as CRunControl.
    void DealRunControlCmd(int iRunCmd, int iOperSource) override;

    virtual int TrainFaultMode(int iOperSource);
    virtual int FreeTimeMode(int iOperSource);
    virtual int FreeDateMode(int iOperSource);
    virtual int FreeFainMode(int iOperSource);
    virtual int FreeEntryExit(int iOperSource);
    virtual int FreeEntry(int iOperSource);
    virtual int EmergencyMode(int iOperSource);
    // These five do nothing and return 0.
    virtual int EntryStation(int iOperSource);
    virtual int ExitStation(int iOperSource);
    virtual int DubleAg(int iOperSource);
    virtual int GateOpenAllWays(int iOperSource);
    virtual int GatecloseAllWays(int iOperSource);
};

using CRunControlFactory = CClassFactory<CRunControl, CLogOper*>;

// The run-control object start-up created (null when none is configured).
extern CRunControl* pRunControl;
