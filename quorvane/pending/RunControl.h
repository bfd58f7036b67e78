// Run control interface and the gate's implementation (stand-in until the run-control subsystem lands):
// the operating window from standard parameters 117 and 118.
#pragma once

class CLogOper;

enum RUN_CONTROL_CMD {
    RUN_CONTROL_SHUTDOWN = 0x101,
    RUN_CONTROL_RESTART = 0x102,
    RUN_CONTROL_RUN_START = 0x103,
    RUN_CONTROL_RUN_END = 0x104,
    RUN_CONTROL_SLEEP = 0x105,
    RUN_CONTROL_WAKE_UP = 0x106,
    RUN_CONTROL_SERVICE_START = 0x107,
    RUN_CONTROL_SERVICE_PAUSE = 0x108,
};

class CRunControl {
public:
    virtual ~CRunControl();
    virtual int IsRuningTime(int iDelayMinutes, bool b24Hours) = 0;
    virtual int DealRunControlCmd(int iCmd, int iSource) = 0;
    virtual int DealRunMode(int iRunMode, int iFlag) = 0;
    virtual int DealRunModeNotify(int iStation, unsigned char* pData, int iLen, int iFlag) = 0;
};

class CRunControlAgImpl : public CRunControl {
public:
    explicit CRunControlAgImpl(CLogOper* pLog);
    int IsRuningTime(int iDelayMinutes, bool b24Hours) override;
    int DealRunControlCmd(int iCmd, int iSource) override;
    int DealRunMode(int iRunMode, int iFlag) override;
    int DealRunModeNotify(int iStation, unsigned char* pData, int iLen, int iFlag) override;

private:
    CLogOper* m_pLogOper;
};

extern CRunControl* pRunControl;
