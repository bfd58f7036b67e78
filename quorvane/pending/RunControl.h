// Run control interface and the gate's implementation (stand-in until the run-control subsystem lands):
// the operating window from standard parameters 117 and 118.
#pragma once

#include "ClassFactory.h"
#include "RunModeParse.h"

class CLogOper;

// Codes that arrive as iCmd in DealRunControlCmd; the shown implementation only logs them in hex,
// e.g. RUN_START as 0x103.
enum RUN_CONTROL_CMD {
    SHUT_DOWN = 0x101,
    RESTART = 0x102,
    RUN_START = 0x103,
    RUN_END = 0x104,
    UNWAKE_MODE = 0x105,
    WAKE_ON_LAN = 0x106,
    START_SERVICE = 0x107,
    PAUSE_SERVICE = 0x108,
    ENTRY_WAY = 0x201,
    EXIT_WAY = 0x202,
    DOUBLE_WAY = 0x203,
    GATE_ALWAYS_ON = 0x204,
    GATE_NORMALLY_CLOSE = 0x205,
    RESTART_AFC_SOFT = 0x601,
};

class CRunControl {
public:
    virtual ~CRunControl();
    // Returns 1 when the current local time is within the operating window, else 0; b24Hours
    // forces 1.
    virtual int IsRuningTime(int iDelayMinutes, bool b24Hours) = 0;
    virtual int DealRunControlCmd(int iCmd, int iSource) = 0;
    virtual int DealRunMode(int iRunMode, int iFlag) = 0;
    virtual int DealRunModeNotify(int iStation, unsigned char* pData, int iLen, int iFlag) = 0;
};

// Only IsRuningTime computes anything; the other three methods return 0.
class CRunControlAgImpl : public CRunControl {
public:
    explicit CRunControlAgImpl(CLogOper* pLog);
    int IsRuningTime(int iDelayMinutes, bool b24Hours) override;
    int DealRunControlCmd(int iCmd, int iSource) override;
    int DealRunMode(int iRunMode, int iFlag) override;
    int DealRunModeNotify(int iStation, unsigned char* pData, int iLen, int iFlag) override;

private:
    // May be null, in which case commands are not logged.
    CLogOper* m_pLogOper;
};

using CRunControlFactory = CClassFactory<CRunControl, CLogOper*>;

// Starts null.
extern CRunControl* pRunControl;
