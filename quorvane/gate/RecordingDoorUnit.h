// A door unit for tests: every operation of the door-unit interface records itself with its arguments
// and answers what the test told it, so a test sees exactly what reached the door unit, and in what
// order. Tests only.
//
//   CRecordingDoorUnit unit;
//   unit.SetResult("FlapTest(1)", false);          // the unit refuses this call
//   unit.SetChannelStatus(false, 0, 2);            // aisle free, exit count 0, entry count 2
//   CDoorUnitInstall install(&unit);               // g_PcmApp has this unit for the scope
//   ... run the code under test ...
//   EXPECT_EQ(unit.Calls(), (std::vector<std::string>{"SetPcmWorkMode(5)", "FlapTest(0)"}));
//
// Calls are recorded as "Name(arguments)" with enumerations as numbers and flags as 0 or 1
// ("SetPcmWorkMode(6)", "OpenDoor(1)", "OpenColorLamp(0,1)", "OpenLamp(1)" with the side only), and as the
// bare name for operations whose arguments are outputs ("GetVersion", "GetChannelStatus"). Every call
// answers true unless told otherwise by its recorded text; GetAistInUse answers false,
// GetOpenDoorDirection FREE. Without being told, the link is up, the channel status, sensor word,
// emergency flags and version are zero, and ExcuteCmd answers GLBPCM_RET_OK with no reply bytes.
// Calls may come from any thread.
//
// A test can stop one thread inside the unit while another runs:
//   unit.HoldAt("GetEmergencyMode");               // the next such call stops its thread there
//   std::thread a([] { g_ModeManage.ParseAndChangeMode(); });
//   ASSERT_TRUE(unit.WaitHeld(5000));              // a is inside the unit, its call recorded
//   ... run the other thread ...
//   unit.ReleaseHeld();                            // a answers and goes on
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DoorUnit.h"
#include "PcmApp.h"

class CRecordingDoorUnit : public CDoorUnit {
  public:
    // The calls that reached the unit so far, in order.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // What the call with this recorded text answers from now on.
    void SetResult(const std::string& strCall, bool bResult) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results[strCall] = bResult;
    }
    // The link state GetCommStatus reports.
    void SetCommStatus(bool bUp) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bCommUp = bUp;
    }
    // What GetChannelStatus copies out.
    void SetChannelStatus(bool bAisleInUse, unsigned char ucExit, unsigned char ucEntry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stChannelStatus.m_bAisleInUse = bAisleInUse;
        m_stChannelStatus.m_iExitSemaphore = ucExit;
        m_stChannelStatus.m_iEntrySemaphore = ucEntry;
    }
    // The sensor word GetSensorStatus writes.
    void SetSensorBits(unsigned int uiBits) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uiSensorBits = uiBits;
    }
    // The bytes GetVersion writes (the unit's three, or whatever the test needs).
    void SetVersion(const std::string& strBytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strVersion = strBytes;
    }
    // The emergency flag GetEmergencyMode answers and the SWEM flag it writes.
    void SetEmergency(bool bEmergency, bool bSwem) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEmergency = bEmergency;
        m_bSwem = bSwem;
    }
    // The next call recorded as strCall stops its thread inside the unit (recorded, not yet answered)
    // until ReleaseHeld; later calls of the same text pass.
    void HoldAt(const std::string& strCall) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strHoldAt = strCall;
        m_bHeld = false;
        m_bReleased = false;
    }
    // True once a thread stopped at the call HoldAt named; false when none came within the time.
    bool WaitHeld(int iRealMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_Held.wait_for(lock, std::chrono::milliseconds(iRealMs), [this] { return m_bHeld; });
    }
    // The stopped thread (or the one still to come) goes on.
    void ReleaseHeld() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strHoldAt.clear();
        m_bReleased = true;
        m_Held.notify_all();
    }
    // What ExcuteCmd answers and the reply it copies out on GLBPCM_RET_OK.
    void SetCmdReply(EM_PCM_RETURN_CODE emResult, const std::string& strReply) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_emCmdResult = emResult;
        m_strCmdReply = strReply;
    }

    bool Init() override { return Record("Init"); }
    bool ClearAlarms() override { return Record("ClearAlarms"); }
    bool GetCommStatus() override {
        const bool bRet = Record("GetCommStatus");
        std::lock_guard<std::mutex> lock(m_mutex);
        return bRet && m_bCommUp;
    }
    bool GetAistInUse() override { return Record("GetAistInUse", false); }
    bool GetEmergencyMode(bool* pbSwem) override {
        const bool bRet = Record("GetEmergencyMode");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (pbSwem != nullptr) *pbSwem = m_bSwem;
        return bRet && m_bEmergency;
    }
    bool BuzzerTest(EM_BUZZER_TEST emType) override { return RecordWith("BuzzerTest", Num(emType)); }
    bool SensorTest(bool emType) override { return RecordWith("SensorTest", Num(emType)); }
    bool FlapTest(bool emType) override { return RecordWith("FlapTest", Num(emType)); }
    bool GetVersion(char* pszVersion) override {
        const bool bRet = Record("GetVersion");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bRet && pszVersion != nullptr) memcpy(pszVersion, m_strVersion.data(), m_strVersion.size());
        return bRet;
    }
    bool SetPcmWorkMode(EM_PCM_WORKMODE emMode) override { return RecordWith("SetPcmWorkMode", Num(emMode)); }
    EM_OPENDOOR_DIRECTION GetOpenDoorDirection() override {
        Record("GetOpenDoorDirection");
        return FREE;
    }
    bool CloseDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) override {
        return RecordWith("CloseDoor", Num(emOpenDoorFlag));
    }
    bool OpenDoor(EM_OPENDOOR_DIRECTION emOpenDoorFlag) override {
        return RecordWith("OpenDoor", Num(emOpenDoorFlag));
    }
    bool SetDoorWorkMode(EM_DOOR_WORKMODE emMode) override {
        return RecordWith("SetDoorWorkMode", Num(emMode));
    }
    bool GetChannelStatus(ST_CHANNEL_STATUS* pstStatus) override {
        const bool bRet = Record("GetChannelStatus");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bRet && pstStatus != nullptr) *pstStatus = m_stChannelStatus;
        return bRet;
    }
    bool GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) override {
        const bool bRet = Record("GetSensorStatus");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bRet && pstSensorStatus != nullptr) pstSensorStatus->uiBits = m_uiSensorBits;
        return bRet;
    }
    bool GetGlbSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) override {
        const bool bRet = Record("GetGlbSensorStatus");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bRet && pstSensorStatus != nullptr) pstSensorStatus->uiBits = m_uiSensorBits & 0xFFFFu;
        return bRet;
    }
    bool GetCdslRegStatus(unsigned char*, int*) override { return Record("GetCdslRegStatus"); }
    bool GetAlarmRegStatus(GLB_REGISTER_ALARM*) override { return Record("GetAlarmRegStatus"); }
    bool GetEmRegStatus(ST_GLB_REGISTER_GENERAL*) override { return Record("GetEmRegStatus"); }
    bool GetRegStatus(unsigned char*, int*) override { return Record("GetRegStatus"); }
    bool CheckEntryDirAlarm() override { return Record("CheckEntryDirAlarm"); }
    bool CheckIsCdsl() override { return Record("CheckIsCdsl"); }
    bool CheckIsNormalClose() override { return Record("CheckIsNormalClose"); }
    bool InitDoorUnit() override { return Record("InitDoorUnit"); }
    bool DioInit() override { return Record("DioInit"); }
    bool FasSignalFeedBack(bool bEmergent) override {
        return RecordWith("FasSignalFeedBack", Num(bEmergent));
    }
    bool HeatModuleSwitch(bool bSwitch) override { return RecordWith("HeatModuleSwitch", Num(bSwitch)); }
    bool GetDiStatus(int*) override { return Record("GetDiStatus"); }
    // The light value is read as the door unit reads it: its first two bytes, little-endian.
    bool OpenLamp(const char* pszValue, bool bEntry) override {
        if (pszValue != nullptr) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lampValues.push_back(static_cast<unsigned char>(pszValue[0]) |
                                   static_cast<unsigned char>(pszValue[1]) << 8);
        }
        return RecordWith("OpenLamp", Num(bEntry));
    }
    // The light values OpenLamp was given so far, in order.
    std::vector<unsigned int> LampValues() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lampValues;
    }
    bool OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry) override {
        return RecordWith("OpenColorLamp", Num(emColor) + "," + Num(bEntry));
    }
    bool CloseLamp(EM_ALARM_LIGHT_COLOR emColor) override { return RecordWith("CloseLamp", Num(emColor)); }
    bool OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) override {
        return RecordWith("OpenCeilingWizard", Num(emLight));
    }
    bool ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) override {
        return RecordWith("ControlDirIndication", Num(emLight));
    }
    EM_PCM_RETURN_CODE ExcuteCmd(unsigned char*, int, unsigned char* pszRxBuf, int* iRxLen) override {
        Record("ExcuteCmd");
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_emCmdResult == GLBPCM_RET_OK && pszRxBuf != nullptr && iRxLen != nullptr) {
            memcpy(pszRxBuf, m_strCmdReply.data(), m_strCmdReply.size());
            *iRxLen = static_cast<int>(m_strCmdReply.size());
        }
        return m_emCmdResult;
    }
    void SwitchComApi(char* caNewComPortAddress) override {
        RecordWith("SwitchComApi", caNewComPortAddress != nullptr ? caNewComPortAddress : "");
    }

  private:
    static std::string Num(int iValue) { return std::to_string(iValue); }
    // Records the call; what it was told to answer, bDefault when not told.
    bool RecordWith(const std::string& strName, const std::string& strArgs) {
        return Answer(strName + "(" + strArgs + ")", true);
    }
    bool Record(const std::string& strName, bool bDefault = true) { return Answer(strName, bDefault); }
    bool Answer(const std::string& strCall, bool bDefault) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_calls.push_back(strCall);
        if (!m_strHoldAt.empty() && strCall == m_strHoldAt) {
            m_strHoldAt.clear();
            m_bHeld = true;
            m_Held.notify_all();
            m_Held.wait(lock, [this] { return m_bReleased; });
        }
        const auto it = m_results.find(strCall);
        return it == m_results.end() ? bDefault : it->second;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_Held;
    std::string m_strHoldAt;  // the call that stops its thread; empty: none
    bool m_bHeld = false;     // a thread stopped there
    bool m_bReleased = false;
    std::vector<std::string> m_calls;
    std::vector<unsigned int> m_lampValues;
    std::map<std::string, bool> m_results;
    bool m_bCommUp = true;
    unsigned int m_uiSensorBits = 0;
    std::string m_strVersion;
    bool m_bEmergency = false;
    bool m_bSwem = false;
    EM_PCM_RETURN_CODE m_emCmdResult = GLBPCM_RET_OK;
    std::string m_strCmdReply;
};

// Gives the door facade the unit for the scope and gives the facade its own unit back at the end, so
// that no process-wide facade keeps a unit that is gone.
class CDoorUnitInstall {
  public:
    explicit CDoorUnitInstall(CDoorUnit* pUnit, CPcmApp& app = g_PcmApp) : m_app(app), m_pOld(app.m_pGlbPcm) {
        m_app.m_pGlbPcm = pUnit;
    }
    ~CDoorUnitInstall() { m_app.m_pGlbPcm = m_pOld; }
    CDoorUnitInstall(const CDoorUnitInstall&) = delete;
    CDoorUnitInstall& operator=(const CDoorUnitInstall&) = delete;

  private:
    CPcmApp& m_app;
    CDoorUnit* m_pOld;
};
