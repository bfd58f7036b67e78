// Door unit facade (stand-in until the door subsystem lands). Every call is recorded so that the
// callers' behaviour can be observed; there is no door unit behind it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

class CLogOper;

enum EM_PCM_WORKMODE {
    GLBPCM_TYPE_CDVL = 0,
    GLBPCM_TYPE_CDVL_CANCEL = 1,
    GLBPCM_MODE_EMERGENCY = 2,
    GLBPCM_MODE_MAINTENANCE = 3,
    GLBPCM_MODE_EMERGENCY_CANCEL = 4,
    GLBPCM_MODE_MAINTENANCE_CANCEL = 5,
    GLBPCM_MODE_OUT_OF_SERVICE = 6,
    GLBPCM_MODE_ENTRY_LOCKED_EXIT_FREE = 7,
    GLBPCM_MODE_ENTRY_FREE_EXIT_LOCKED = 8,
    GLBPCM_MODE_ENTRY_LOCK_EXIT_CONTROL = 9,
    GLBPCM_MODE_ENTRY_CONTROL_EXIT_LOCK = 10,
    GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL = 11,
    GLBPCM_MODE_ENTRY_CONTROL_EXIT_FREE = 12,
    GLBPCM_MODE_ENTRY_FREE_EXIT_CONTROL = 13,
    GLBPCM_MODE_ENTRY_FREE_EXIT_FREE = 14,
};
enum EM_OPENDOOR_DIRECTION { EXIT = 0, ENTRY = 1, FREE = 2 };
enum EM_ALARM_LIGHT_COLOR { RED = 0, BLUE = 1, GREEN = 2, ALL = 3 };
enum EM_OPENCEILING_WIZARD {
    RED_LIGHT_EXIT = 0,
    GREEN_LIGHT_EXIT = 1,
    RED_LIGHT_ENTRY = 2,
    GREEN_LIGHT_ENTRY = 3,
    EXIT_GREEN_ENTRY_RED = 4,
    EXIT_RED_ENTRY_GREEN = 5,
    BI_RED = 6,
    BI_GREEN = 7,
};
enum EM_INDICATOR_LIGHT_TYPE {
    ENTRY_INDIRCATOR_RED = 0,
    ENTRY_INDIRCATOR_GREEN = 1,
    EXIT_INDIRCATOR_RED = 2,
    EXIT_INDIRCATOR_GREEN = 3,
    ENTRY_GREEN_EXIT_RED = 4,
    ENTRY_RED_EXIT_GREEN = 5,
    BIDIRECTIONAL_INDIRCATOR_GREEN = 6,
    BIDIRECTIONAL_INDIRCATOR_RED = 7,
};
enum EM_PCM_RETURN_CODE { GLBPCM_RET_OK = 0, GLBPCM_CMD_INVALID = 15 };

struct _ST_SERSOR_STATUS_ {
    unsigned int uiBits;  // S1 in the lowest bit .. S24
};
typedef _ST_SERSOR_STATUS_ ST_SERSOR_STATUS;

struct _ST_CHANNEL_STATUS_ {
    bool m_bAisleInUse;
    int m_iExitSemaphore;
    int m_iEntrySemaphore;
};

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
