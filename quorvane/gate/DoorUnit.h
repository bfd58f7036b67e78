// The flap-door unit as the rest of the process sees it.
//
//   CDoorUnit* pDoor = ...;                   // the register driver, the output board, or a bare CDoorUnit
//   pDoor->OpenDoor(ENTRY);                   // one passage in the entry direction
//   ST_CHANNEL_STATUS stStatus;
//   pDoor->GetChannelStatus(&stStatus);
//
// A caller holds the door through a CDoorUnit pointer and never learns what stands behind it. The bare
// CDoorUnit stands for a gate without a door unit: every operation succeeds and does nothing, output
// arguments included; GetAistInUse gives false, GetOpenDoorDirection FREE and ExcuteCmd GLBPCM_RET_OK.
#pragma once

// Door work modes written by SetPcmWorkMode.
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

enum EM_OPENDOOR_DIRECTION : int { EXIT = 0, ENTRY = 1, FREE = 2 };

enum EM_DOOR_WORKMODE { GLBPCM_TYPE_KEEP_OPEN = 0, GLBPCM_TYPE_KEEP_CLOSE = 1 };

enum EM_BUZZER_TEST { GLB_BUZZER_TEST_BEGIN = 0, GLB_BUZZER_TEST_END = 1 };

enum EM_ALARM_LIGHT_COLOR : int { RED = 0, BLUE = 1, GREEN = 2, ALL = 3 };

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

// The result of one command exchange with the unit.
enum EM_PCM_RETURN_CODE {
    GLBPCM_RET_OK = 0,
    GLBPCM_UNDEFINE = 1,
    GLBPCM_READ_TIMEOUT = 2,
    GLBPCM_COMM_INVALID = 3,
    GLBPCM_SUM_FAILD = 4,
    GLBPCM_DATA_INVALID = 5,
    GLBPCM_DATA_NULL = 6,
    GLBPCM_DATA_ERROR = 7,
    GLBPCM_EXEC_FAILD = 8,
    GLBPCM_COM_HANDLE = 9,
    GLBPCM_SEND_FAILD = 10,
    GLBPCM_RECE_FAILD = 11,
    GLBPCM_DATA_LEN = 12,
    GLBPCM_DATA_MULTI = 13,
    GLBPCM_DATA_ATOM = 14,
    GLBPCM_CMD_INVALID = 15,
    GLBPCM_CHECK_DATA = 16,
    GLBPCM_CHECK_ACK_ERR = 17,
};

// The aisle: the alarm flag and the passages still authorised in each direction (0 to 15).
struct _ST_CHANNEL_STATUS_ {
    bool m_bAisleInUse;
    unsigned char m_iExitSemaphore;
    unsigned char m_iEntrySemaphore;
};
typedef _ST_CHANNEL_STATUS_ ST_CHANNEL_STATUS;

// The position sensors S1 to S24 as one-bit flags: S1 in bit 0, S24 in bit 23; bits 24-31 carry nothing.
struct _ST_SERSOR_STATUS_ {
    unsigned int uiBits;
};
typedef _ST_SERSOR_STATUS_ ST_SERSOR_STATUS;

// Image of the alarm register (register 4), filled flag by flag from the register value.
struct GLB_REGISTER_ALARM {
    bool ALARM_PO;    // bit 15
    bool ALARM_DS;    // bit 13
    bool ALARM_MF;    // bit 12
    bool ALARM_PSSF;  // bit 11
    bool ALARM_FF;    // bit 9
    bool ALARM_WWF;   // bit 5
    bool ALARM_INT;   // bit 2
    bool ALARM_TGF;   // bit 1
};

// Image of the general register (register 2), filled flag by flag from the register value.
struct _ST_GLB_REGISTER_GENERAL_ {
    bool GENERAL_EM;    // bit 0, emergency
    bool GENERAL_SWEM;  // bit 1
    bool GENERAL_MMOD;  // bit 3, maintenance mode
    bool GENERAL_TEST;  // bit 4
};
typedef _ST_GLB_REGISTER_GENERAL_ ST_GLB_REGISTER_GENERAL;

class CDoorUnit {
public:
    CDoorUnit();
    virtual ~CDoorUnit();
    CDoorUnit(const CDoorUnit&) = delete;
    CDoorUnit& operator=(const CDoorUnit&) = delete;

    // Opens the link, starts the unit's threads and brings the unit to its start state.
    virtual bool Init();
    virtual bool ClearAlarms();
    // True while the unit answers on its link.
    virtual bool GetCommStatus();
    virtual bool GetAistInUse();
    // The unit's emergency flag; its SWEM flag goes to *pbSwem. Link down: false, *pbSwem false.
    virtual bool GetEmergencyMode(bool* pbSwem);
    virtual bool BuzzerTest(EM_BUZZER_TEST emType);
    virtual bool SensorTest(bool emType);
    virtual bool FlapTest(bool emType);
    // The unit's three version bytes.
    virtual bool GetVersion(char* pszVersion);
    virtual bool SetPcmWorkMode(EM_PCM_WORKMODE emMode);
    // The direction the door is open for at present.
    virtual EM_OPENDOOR_DIRECTION GetOpenDoorDirection();
    virtual bool CloseDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag);
    // Authorises one passage in the given direction.
    virtual bool OpenDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag);
    // The normally-open or normally-closed setting.
    virtual bool SetDoorWorkMode(EM_DOOR_WORKMODE emMode);
    // Copies m_stChannelStatus.
    virtual bool GetChannelStatus(ST_CHANNEL_STATUS* pstStatus);
    // The 24 position sensors.
    virtual bool GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus);
    // 16 position sensors.
    virtual bool GetGlbSensorStatus(ST_SERSOR_STATUS* pstSensorStatus);
    // The raw reply of a register read and its length.
    virtual bool GetCdslRegStatus(unsigned char* pszRegStatus, int* iLength);
    virtual bool GetAlarmRegStatus(GLB_REGISTER_ALARM* pstRegStatus);
    virtual bool GetEmRegStatus(ST_GLB_REGISTER_GENERAL* pstEmStatus);
    virtual bool GetRegStatus(unsigned char* pszRegStatus, int* iLength);
    virtual bool CheckEntryDirAlarm();
    virtual bool CheckIsCdsl();
    virtual bool CheckIsNormalClose();
    // Sends the unit's parameter block.
    virtual bool InitDoorUnit();
    // Puts the auxiliary outputs to their start state.
    virtual bool DioInit();
    virtual bool FasSignalFeedBack(bool bEmergent);
    virtual bool HeatModuleSwitch(bool bSwitch);
    virtual bool GetDiStatus(int* piStatus);
    // One side's direction indicator from a light value.
    virtual bool OpenLamp(const char* pszValue, bool bEntry);
    virtual bool OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry);
    virtual bool CloseLamp(EM_ALARM_LIGHT_COLOR emColor);
    virtual bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight);
    virtual bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight);
    // One raw command exchange with the unit.
    virtual EM_PCM_RETURN_CODE ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf, int* iRxLen);
    // Replaces the link by one to the given path or address.
    virtual void SwitchComApi(char* caNewComPortAddress);
    // Copies the last full-register reply, at most uiSize bytes, and returns how many it copied; the
    // register driver copies under the lock its monitor replaces the reply under, so a reader never gets
    // parts of two replies.
    virtual unsigned int GetLastStatus(unsigned char* pszStatus, unsigned int uiSize);

    // Kept up to date by the register driver's monitor; the door server reads the last reply.
    ST_CHANNEL_STATUS m_stChannelStatus;
    unsigned char m_szLastStatus[128];  // the last full-register reply, byte for byte as received
    unsigned int m_szLastStatusLength;  // its length
};
