// The gate's clock synchronisation: measures the offset to the time server, classifies it against
// the two thresholds, corrects the system and hardware clocks, and records the outcome in the
// status CLOCK_DIFFERENCE, the fault table and the operation log; tells the communication process
// (module 2) about the offset when switch 47 is on.
//
//   CSyncClockBase* p = CSyncClockFactory::Instance().CreateObject(&g_LogOper, "CSyncClockApp",
//       &g_LogOper, &g_PubOperLog, &g_StanderPara, &g_SpecParam, &g_EnvParaAnalysis, &g_CErrorCode,
//       &g_IpcMsgFunc, &g_cStatusData);
//   p->Init();                          // time server 17/18, thresholds 7/9
//   p->SyncTime(SYNC_TYPE_AUTO);        // kinds 0..4, each behind its environment switch 41..45
//   p->SetLocalTime("20240131235959");  // manual setting, switch 46
//
// One synchronisation runs at a time: calls from several threads wait for each other, so each
// call's kind and measurement stay its own.
#pragma once

#include <cstdint>
#include <mutex>

#include "PubOperLog.h"
#include "SyncClockBase.h"

// The last measurement.
typedef struct _CLK_MESSAGE {
    int32_t iSyncTime;  // local time of the measurement, seconds since 1970
    int32_t iDiff;      // server time minus local time, seconds
} CLK_MESSAGE;

class CSyncClockApp : public CSyncClockBase {
public:
    CSyncClockApp(CLogOper* pSleLog, PubOperLog* pOperlog, cStanderParamAnalysis* pStaderPara,
                  cSpecParamAnalysis* pSpecPara, cEnvParamAnalysis* pEnvParam, cErrorCode* pErrorCode,
                  IpcMsgFunc* pIpcMsgFunc, cStatusData* pStatusData);
    ~CSyncClockApp() override;

    // Reads the time server (device-specific 17, 18) and the thresholds (standard 7, 9); the result of
    // the last read (0 normally).
    int Init() override;
    // Kinds 0 to 4; -1 for any other. A kind whose switch is off does nothing and gives the switch
    // read's result (0 when it was read).
    int SyncTime(int iType) override;
    // 0 when the clock was set (or switch 46 is off); non-zero when the switch could not be read, the
    // text is not a valid local time of 14 digits, or the clock could not be set.
    int SetLocalTime(const char* pszLocalTime) override;
    // 0 with the offset; -1 when the time server gives none (also for no out argument).
    int GetClockDiff(int* piDiff) override;

    // Flag of an offset d against the normal threshold n and the alarm threshold a: 0 when |d| <= n,
    // 1 when n < |d| < a, 2 otherwise.
    static int CheckAlarmFlag(uint32_t uiNormal, uint32_t uiAlarm, int iDiff);

protected:
    int MeasureDiff(int* piDiff);
    int PowerOnSyncTime();
    int AutoSyncTime();
    int ForceSyncTime();
    // Moves the system clock by the offset and then writes the hardware clock. 0 or -1.
    int PubNtpSycnTimeWithBIOS(int iDiff);
    // The notice of the last measurement to module 2, when switch 47 is on. 0 when answered, else -1.
    int SendTimeDiffNotify();
    // Reads an environment switch; a failed read is logged and counts as off.
    int ReadSwitch(unsigned int uiId, unsigned int* puiValue);
    void SetClockStatus(short sValue);
    void RecordFault(const char* pszText);
    void WriteOperlog(bool bSuccess, EM_OPER_LEVEL emLevel, const char* pszText);

    char m_ServerIp[100];
    uint32_t m_ServerPort;
    uint32_t m_SyncClockNomalValue;
    uint32_t m_SyncClockAlarmValue;
    EM_OPER_CODE m_SyncClockType;
    CLK_MESSAGE m_ClkMessage;

private:
    std::mutex m_SyncMutex;  // one synchronisation, manual setting or measurement at a time
};
