// The register-protocol door driver: the flap-door unit on a serial line, or the door unit of another
// gate through its door server over UDP. The frames themselves are GlbPcmFrame.h's.
//
//   CGlbPcm door;
//   door.Init();                       // the "Door" path of ComXml.xml: "/dev..." serial, else a UDP address
//   door.SetPcmWorkMode(GLBPCM_MODE_ENTRY_CONTROL_EXIT_CONTROL);
//   door.OpenDoor(ENTRY);              // one passage authorised in the entry direction
//   unsigned char ab[GLB_REPLY_MAX];
//   int iLen = sizeof ab;              // the room of the reply buffer
//   EM_PCM_RETURN_CODE emRet = door.ExcuteCmd(abFrame, iFrameLen, ab, &iLen);
//
// Every exchange is one frame written and one reply read, under the exchange mutex: a poll, a mode write
// and an opening never interleave on the wire, and a link switch waits for the exchange in progress.
// Deadlines run on the platform's monotonic clock in whole seconds (the process sets the wall clock):
// the frame must be out by the start second + 3 (serial) or + 0 (UDP), the reply complete by the read
// start + 3 (serial) or + 1 (UDP). Readiness waits of at most 1 s are made of real-time slices of at
// most 100 ms, so a driven clock shortens them; a read step ends as soon as the bytes gathered form a
// complete reply. Results: GLBPCM_RET_OK, GLBPCM_READ_TIMEOUT, GLBPCM_COMM_INVALID (nothing written, or
// the readiness wait failed), GLBPCM_DATA_ERROR (complete with wrong check nibbles), GLBPCM_SEND_FAILD,
// GLBPCM_DATA_LEN (a reply beyond 1000 bytes or beyond the caller's room), GLBPCM_DATA_NULL (no
// frame or no reply buffer given).
//
// Init starts two threads. The open-door thread reads the door queue ("QuorvaneGlbPcm", module 19) and
// makes one opening per MSG_ENTRY_OPENDOOR or MSG_EXIT_OPENDOOR. The monitor polls every 100 ms
// (serial) or 300 ms (UDP), a second more in maintenance, not at all while a reader downloads; on a
// reported change it reads registers 0 to 12 and decodes a reply that differs from the last one into
// the register images, the channel status, the status table and its notices to modules 22 and 23. The
// images, the channel status, the entry-direction alarm and the last reply change under m_hMutex, and
// readers copy them under it. Stop ends and joins both threads (tests).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "DoorUnit.h"
#include "GlbPcmFrame.h"
#include "InnerComm.h"
#include "LogOper.h"
#include "ProtocolApi.h"
#include "RunModeParse.h"

class CGlbPcm : public CDoorUnit {
  public:
    CGlbPcm();
    ~CGlbPcm() override;

    // Opens the link of the "Door" path, binds the queue endpoints, polls and, while the unit answers,
    // brings it to its start state (alarms cleared, normally closed by the channel mode, emergency and
    // maintenance cancelled, parameters, out of service). true.
    bool Init() override;
    bool ClearAlarms() override;
    bool GetCommStatus() override;
    bool GetAistInUse() override;
    bool GetEmergencyMode(bool* pbSwem) override;
    bool BuzzerTest(EM_BUZZER_TEST emType) override;
    bool SensorTest(bool emType) override;
    bool FlapTest(bool emType) override;
    // Three version bytes from the identification reply; false (logged) when it is short.
    bool GetVersion(char* pszVersion) override;
    bool SetPcmWorkMode(EM_PCM_WORKMODE emMode) override;
    EM_OPENDOOR_DIRECTION GetOpenDoorDirection() override;
    bool CloseDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) override;
    // Writes 0x13 into the side's direction-mode register. false with nothing sent while GATE_STATE is
    // 1 (fault); false when the write fails (direction kept). Neither is retried; each leaves an error
    // line with the side and the cause.
    bool OpenDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) override;
    // Both settings write the channel-mode setting of GetSettingBuf.
    bool SetDoorWorkMode(EM_DOOR_WORKMODE emMode) override;
    bool GetChannelStatus(ST_CHANNEL_STATUS* pstStatus) override;
    bool GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) override;
    bool GetGlbSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) override;
    // The raw reply of a register read; *iLength holds the room of pszRegStatus on entry (when above 0).
    bool GetCdslRegStatus(unsigned char* pszRegStatus, int* iLength) override;
    bool GetAlarmRegStatus(GLB_REGISTER_ALARM* pstRegStatus) override;
    bool GetEmRegStatus(ST_GLB_REGISTER_GENERAL* pstEmStatus) override;
    bool GetRegStatus(unsigned char* pszRegStatus, int* iLength) override;
    bool CheckEntryDirAlarm() override;
    bool CheckIsCdsl() override;
    bool CheckIsNormalClose() override;
    bool InitDoorUnit() override;
    bool DioInit() override;
    bool FasSignalFeedBack(bool bEmergent) override;
    bool HeatModuleSwitch(bool bSwitch) override;
    bool GetDiStatus(int* piStatus) override;
    bool OpenLamp(const char* pszValue, bool bEntry) override;
    bool OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry) override;
    bool CloseLamp(EM_ALARM_LIGHT_COLOR emColor) override;
    bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) override;
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) override;
    // One exchange under the exchange mutex; *iRxLen holds the room of pszRxBuf on entry (when above 0,
    // otherwise 1000 bytes are assumed) and the reply's length after success.
    EM_PCM_RETURN_CODE ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf,
                                 int* iRxLen) override;
    void SwitchComApi(char* caNewComPortAddress) override;

    // The exchange itself, without the mutex.
    EM_PCM_RETURN_CODE _ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf, int* iRxLen);
    // The frame of a source (GlbPackage) into pszPackage of iPackageSize bytes; *piPackageLength 0 when
    // it does not fit.
    void Package(const unsigned char* pszSrcCmd, int iCmdLength, unsigned char* pszPackage, int iPackageSize,
                 int* piPackageLength);
    void GetCheckSum(const unsigned char* pszData, int iLen, unsigned char* pucChecksumHigh,
                     unsigned char* pucChecksumLow);
    // The check nibbles of a reply longer than two bytes (logged when they do not match).
    bool CheckSum(const unsigned char* pszData, int iLen);
    bool CheckIntegrity(const unsigned char* szData, int iLen);
    // One register (iRegID 0 to 19 accepted here; only registers with a value are written).
    bool SetRegister(int iRegID, DWORD iValue);
    // The registers of piRegs with their values from szRegValue, indexed by register number.
    bool SetRegisters(int* piRegs, int iRegsNum, DWORD* szRegValue);
    bool InitInnerComm();
    bool InitParams();
    // The channel-mode setting frame (9 bytes; pszSettingBuf holds at least that) by STATE_CHANNELE_MODE: 0
    // normally closed, 1 normally open, each closing the passenger check; false and nothing copied for
    // another value.
    bool GetSettingBuf(char* pszSettingBuf);
    void SetOpenDoorDirection(EM_OPENDOOR_DIRECTION emOpenDoorDir);
    // One poll (1 try on a serial link, 3 on UDP); the two answer bytes go to pszRxBuf unless the answer
    // is 0xE0 (nothing to report). Drives the link state.
    bool SendPolling(unsigned char* pszRxBuf);
    // true when a poll succeeded and reports register changes.
    bool CheckRegIsChange();
    // Reads registers 0 to 12; the reply and its length. *iLength holds the room on entry (at most 128
    // is taken: a longer reply is refused).
    bool GetAllRegister(unsigned char* pszRegStatus, int* iLength);
    // Decodes one register reply into the images, the channel status, the status table and the door's
    // notices to modules 22 and 23.
    void ParseRegState(const unsigned char* pszReg, int iLen);
    unsigned int GetLastStatus(unsigned char* pszStatus, unsigned int uiSize) override;

    // Thread bodies; arg is the driver. The open-door thread turns each MSG_ENTRY_OPENDOOR and
    // MSG_EXIT_OPENDOOR of the door queue into one opening; the monitor polls the unit and decodes every
    // new register reply.
    static void* ProcessOpenDoorThread(void* arg);
    static void* MonitorPcmStatusThread(void* arg);
    // Ends both threads and waits for them (tests; the process lets them run). An exchange in progress
    // gives up at once; afterwards the driver takes commands again, without its threads.
    void Stop();
    // The process ends (SIGTERM): from now on no door unit sends a command or a resend, a reply wait
    // ends within its slice and the door threads leave. Lock-free: called from the signal handler.
    static void CutExchanges();

    // Register images and copies (see the register map in GlbPcmFrame.h).
    GLB_REGISTER_AUXI m_stRegStatus;              // kept, read by nothing
    REGISTER_AUXO_REGISTER_STRUCT mAuxoRegister;  // the driver's copy of the auxiliary outputs
    int m_iCommFd;                                // what the link's OpenPort returned, -1 before
    int m_iExitSemId;                             // 0, not used
    int m_iEntrySemId;                            // 0, not used
    std::atomic<bool> m_bWorkFlag;                // the driver's threads run while it holds
    bool m_bCommNormal;                           // link state, under m_hCommNormalMutex
    bool m_bEntryDirAlarm;                        // under m_hMutex
    CLogOper m_LogOper;                           // category "Glb": the start-up line only
    bool m_bAlseInUse;                            // false; nothing sets it
    GLB_REGISTER_DIR_MODE m_stRegDir_A;           // mode 3 at construction; read by nothing
    GLB_REGISTER_DIR_MODE m_stRegDir_B;
    std::mutex m_hAlseInUseMutex;
    EventId_t m_emLastCurrRunMode;            // the run mode at the last change of the emergency flag
    std::unique_ptr<CProtocolApi> mp_ComApi;  // the link, under m_hExecuteCmdMutex
    std::atomic<bool> m_IsNetComm;            // true for a UDP link
    int m_iSeqNumber;                         // 1, not used
    CInnerComm m_BizInnerComm;                // to module 22, as module 19
    CInnerComm m_OpenDoorInnerComm;           // the door queue, read by the open-door thread
    std::mutex m_hExecuteCmdMutex;            // one exchange (or link switch) at a time
    EM_OPENDOOR_DIRECTION m_emOpenDoorDir;    // under m_hOpenDoorDirMutex
    std::mutex m_hMutex;                      // the channel status, the images, the last reply
    std::mutex m_hOpenDoorDirMutex;
    ST_GLB_REGISTER_GENERAL m_stGlbRegGen;
    GLB_REGISTER_AIST m_stGlbRegAist;
    GLB_REGISTER_ALARM m_stRegisterAlarm;
    GLB_REGISTER_ALARM m_stLastRegisterAlarm;  // not used
    GLB_REGISTER_SETTING1 m_stRegisterSetting1;
    std::mutex m_hCommNormalMutex;
    char m_caPortName[64];  // the link's path or address, under m_hExecuteCmdMutex

    std::thread m_thOpenDoor;
    std::thread m_thMonitor;
    std::atomic<bool> m_bStop;  // set by Stop: the threads end, exchanges give up
    static std::atomic<bool> s_bExchangesCut;  // set by CutExchanges: Stop for every door unit
    // Stop or CutExchanges was called.
    bool Stopping() const;

  private:
    // The images as they stood before the reply being decoded.
    struct ST_PREVIOUS_IMAGES {
        ST_GLB_REGISTER_GENERAL stGen;
        GLB_REGISTER_AIST stAist;
        GLB_REGISTER_ALARM stAlarm;
    };
    void OnGeneralRegister(DWORD uiValue, const ST_PREVIOUS_IMAGES& stPrev);
    void OnSettingRegister(DWORD uiValue);
    void OnAlarmRegister(DWORD uiValue, const ST_PREVIOUS_IMAGES& stPrev);
    void OnAuxoRegister(DWORD uiValue);
    void OnAisleRegister(DWORD uiValue, const ST_PREVIOUS_IMAGES& stPrev);
    // A notice to the ticket business thread through the door endpoint.
    void NotifyBiz(int iCmdCode, int iParam0 = 0);
    void MonitorPass();
    // Sleeps ms in slices, ending early once Stop was called; false then.
    bool Pause(uint64_t uiMs);

    // One exchange under the exchange mutex; fnDone (when given) runs after a good exchange, before the
    // mutex is let go.
    EM_PCM_RETURN_CODE ExchangeLocked(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf,
                                      int* piRxLen, const std::function<void()>& fnDone);
    // Packs the source and runs one exchange; *piRxLen is the room of pszRxBuf on entry.
    EM_PCM_RETURN_CODE SendSource(const CGlbSource& stSource, unsigned char* pszRxBuf, int* piRxLen,
                                  const std::function<void()>& fnDone = nullptr);
    // As SendSource, the reply thrown away.
    EM_PCM_RETURN_CODE SendSource(const CGlbSource& stSource, const std::function<void()>& fnDone = nullptr);
    // The work-mode source of a mode (modes 0 and 1 through GetSettingBuf); false for none.
    bool BuildWorkModeSource(EM_PCM_WORKMODE emMode, CGlbSource* pSource);
    // Changes the copy of the auxiliary outputs and writes it whole, as one step under the exchange mutex
    // (callers on several threads would otherwise lose each other's bits).
    void WriteAuxo(DWORD uiSet, DWORD uiClear);
    // The sensor flags of iBytes bytes of the sensor reply (S1 upwards); the others are kept.
    bool ReadSensors(ST_SERSOR_STATUS* pstSensorStatus, int iBytes);
    // A register read with a fixed source; the reply and its length.
    bool ReadRegisterReply(const CGlbSource& stSource, unsigned char* pszRxBuf, int* piRxLen);
    // Reads one register; false (logged) when the exchange fails or the reply does not carry its value.
    bool ReadOneRegister(int iReg, DWORD* puiValue);
    // Replaces the link by one to the path (under m_hExecuteCmdMutex).
    void OpenLink(const char* pszPath);
    // Waits up to uiWaitMs (monotonic clock) for the link descriptor to be readable: 1, 0 when the time
    // passed, -1 on an error.
    int WaitReadable(uint64_t uiWaitMs);
    static void LogExchangeFailure(EM_PCM_RETURN_CODE emRet);
};
