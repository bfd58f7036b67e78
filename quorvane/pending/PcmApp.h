// Door unit facade (stand-in until the door subsystem lands). Every call is recorded so that the
// callers' behaviour can be observed; there is no door unit behind it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DoorUnit.h"

class CLogOper;

class CPcmApp {
public:
    CPcmApp();
    virtual ~CPcmApp();
    void SetLog(CLogOper* pLog) { m_pLogOper = pLog; }
    int Init(int iDoorUnitType);
    bool OpenDoor(EM_OPENDOOR_DIRECTION emDirection);
    bool CheckEntryEnd();
    bool CheckExitEnd();
    bool CheckEntryDirAlarm();
    bool ClearAlarms();
    int SetPcmWorkMode(EM_PCM_WORKMODE emMode, bool bFlag);
    bool FlapTest(bool bOn);
    bool SetNormalClose(bool bNormallyClosed, bool bFlag);
    bool SetCDSL(bool bOn);
    bool GetSensorStatus(_ST_SERSOR_STATUS_* pStatus);
    bool GetVersion(char* pszVersion);
    int InitDoorUnit();
    bool DioInit();
    void GetDiStatus(int* piStatus);
    bool OpenLamp(const char* pszValue, bool bEntry);
    bool CloseLamp(EM_ALARM_LIGHT_COLOR emColor);
    bool OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry);
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight);
    bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight);
    bool FasSignalFeedBack(bool bOn);

    // Recorded calls, e.g. "SetPcmWorkMode(5)", "FlapTest(0)", "ClearAlarms".
    std::vector<std::string> Calls();
    void ClearCalls();
    // Values the stand-in reports.
    void SetSensorBits(unsigned int uiBits, bool bReadable);
    // A call whose recorded text is given (e.g. "SetPcmWorkMode(6)", "FlapTest(1)", "GetVersion") is
    // refused by the door unit: it returns 0 / false. Every other call is taken.
    void SetRefused(const std::string& strCall, bool bRefused);
    // The version bytes GetVersion writes.
    void SetVersionBytes(const std::string& strBytes);

private:
    void Record(const std::string& strCall);
    CLogOper* m_pLogOper;
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    bool Taken(const std::string& strCall);
    unsigned int m_uiSensorBits;
    bool m_bSensorReadable;
    std::set<std::string> m_Refused;
    std::string m_strVersion;
};

extern CPcmApp g_PcmApp;
