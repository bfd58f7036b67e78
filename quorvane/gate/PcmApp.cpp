#include "PcmApp.h"

#include <cstring>
#include <new>

#include "DOControlDoor.h"
#include "GlbPcm.h"
#include "IpcMsg.h"
#include "LogOper.h"
#include "ProcessGlobals.h"
#include "SleOperBiz.h"
#include "StatusData.h"

CPcmApp g_PcmApp;

CPcmApp::CPcmApp()
    : m_iAppExitSemaphore(0),
      m_iAppEntrySemaphore(0),
      m_stRegStatus(),
      m_pGlbPcm(nullptr),
      m_bCdsl(true),
      m_bNormalClose(true),
      m_iMaxSemaphore(0),
      m_CurrentOpenDoorDirection(FREE) {}

CPcmApp::~CPcmApp() { delete m_pGlbPcm; }

namespace {

CDoorUnit* MakeUnit(int iUnitType) {
    switch (iUnitType) {
        case 1:
            return new (std::nothrow) CDOControlDoor();
        case 2:
            return new (std::nothrow) CDoorUnit();
        default:
            return new (std::nothrow) CGlbPcm();
    }
}

}  // namespace

int CPcmApp::Init(int iUnitType) {
    CDoorUnit* pUnit = MakeUnit(iUnitType);
    g_LogOper.LogDebug(0, 0, "[%s] [%d] GetInstance iUnitType=[%d]", __FILE__, __LINE__, iUnitType);
    if (pUnit == nullptr) return -1;
    delete m_pGlbPcm;
    m_pGlbPcm = pUnit;

    m_iMaxSemaphore = 8;
    g_cStatusData.SetStValue(PASSENGER_CHECK, PASSENGER_CHECK_STATE_START);
    m_pGlbPcm->Init();
    CheckOk();
    return 0;
}

bool CPcmApp::CheckOk() {
    if (m_pGlbPcm == nullptr) return false;
    if (!m_pGlbPcm->GetCommStatus()) {
        g_LogOper.LogDebug(0, 0, "[%s] [%d] 通信不正常，设备返回故障", __FILE__, __LINE__);
        g_cStatusData.SetStValue(GATE_STATE, GATE_STATE_FAULT);
        return false;
    }
    return g_cStatusData.GetStValue(SENSOR_STATE) == SENSOR_STATE_NORMAL &&
           g_cStatusData.GetStValue(GATE_STATE) == GATE_STATE_NORMAL;
}

bool CPcmApp::CheckInEmergent(bool* pbSwem) {
    if (m_pGlbPcm == nullptr) return false;
    return m_pGlbPcm->GetEmergencyMode(pbSwem);
}

int CPcmApp::ExcuteCmd(unsigned char* pszTxBuf, int iTxLen, unsigned char* pszRxBuf, int* iRxLen) {
    if (m_pGlbPcm == nullptr) return GLBPCM_CMD_INVALID;
    return m_pGlbPcm->ExcuteCmd(pszTxBuf, iTxLen, pszRxBuf, iRxLen);
}

ST_CHANNEL_STATUS CPcmApp::ReadChannel(bool* pbRead) {
    ST_CHANNEL_STATUS stStatus;
    memset(&stStatus, 0, sizeof stStatus);
    *pbRead = m_pGlbPcm->GetChannelStatus(&stStatus);
    m_iAppExitSemaphore = stStatus.m_iExitSemaphore;
    m_iAppEntrySemaphore = stStatus.m_iEntrySemaphore;
    return stStatus;
}

bool CPcmApp::CheckInuse() {
    if (m_pGlbPcm == nullptr) return false;
    bool bRead = false;
    const ST_CHANNEL_STATUS stStatus = ReadChannel(&bRead);
    if (!bRead) {
        g_LogOper.LogDebug(0, 0, "获取通道状态失败 [%s] [%d]", __FILE__, __LINE__);
        return true;
    }
    if (stStatus.m_bAisleInUse) {
        g_LogOper.LogDebug(0, 0, "通道处于警报状态 [%s] [%d]", __FILE__, __LINE__);
        return true;
    }
    return false;
}

int CPcmApp::OpenDoor(EM_OPENDOOR_DIRECTION emType) {
    if (m_pGlbPcm == nullptr) return 0;
    if (emType == EXIT || emType == ENTRY) {
        m_pGlbPcm->OpenDoor(emType);
        m_CurrentOpenDoorDirection = emType;
    }
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 打开扇门,EM_OPENDOOR_DIRECTION=[%d]", __FILE__, __LINE__,
                       static_cast<int>(emType));
    return 0;
}

bool CPcmApp::CheckEntryEnd() {
    if (m_pGlbPcm == nullptr) return false;
    bool bRead = false;
    if (ReadChannel(&bRead).m_iEntrySemaphore != 0) {
        g_LogOper.LogDebug(0, 0, "CheckEntryEnd 返回 false [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogDebug(0, 0, "CheckEntryEnd 返回 true [%s] [%d]", __FILE__, __LINE__);
    m_CurrentOpenDoorDirection = FREE;
    return true;
}

bool CPcmApp::CheckExitEnd() {
    if (m_pGlbPcm == nullptr) return false;
    bool bRead = false;
    if (ReadChannel(&bRead).m_iExitSemaphore != 0) {
        g_LogOper.LogDebug(0, 0, "CheckExitEnd 返回 false [%s] [%d]", __FILE__, __LINE__);
        return false;
    }
    g_LogOper.LogDebug(0, 0, "CheckExitEnd 返回 true [%s] [%d]", __FILE__, __LINE__);
    m_CurrentOpenDoorDirection = FREE;
    return true;
}

int CPcmApp::GetPcmDirection(EM_OPENDOOR_DIRECTION* p) {
    if (m_pGlbPcm == nullptr || p == nullptr) return 0;
    *p = m_CurrentOpenDoorDirection;
    return 1;
}

int CPcmApp::SetPcmWorkMode(EM_PCM_WORKMODE emWorkMode, bool) {
    if (m_pGlbPcm == nullptr) return 0;
    const int iMode = static_cast<int>(emWorkMode);
    // A door a paired gate still serves is not taken out of service by this gate.
    if (emWorkMode == GLBPCM_MODE_OUT_OF_SERVICE && PcmVirtualUnit.m_bNormalCount >= 1) return 1;
    if (emWorkMode == GLBPCM_TYPE_CDVL_CANCEL || iMode < GLBPCM_TYPE_CDVL ||
        iMode > GLBPCM_MODE_ENTRY_FREE_EXIT_FREE)
        g_LogOper.LogWarn(0, 0, "[%s] [%d] 未知命令", __FILE__, __LINE__);
    return m_pGlbPcm->SetPcmWorkMode(emWorkMode) ? 1 : 0;
}

bool CPcmApp::SetNormalClose(bool bNormalClose, bool) {
    m_bNormalClose = bNormalClose;
    if (m_pGlbPcm == nullptr) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] SetNormalClose bNormalClose=%d", __FILE__, __LINE__,
                       bNormalClose ? 1 : 0);
    return m_pGlbPcm->SetDoorWorkMode(bNormalClose ? GLBPCM_TYPE_KEEP_CLOSE : GLBPCM_TYPE_KEEP_OPEN);
}

bool CPcmApp::SetCDSL(bool bCdsl) {
    if (m_pGlbPcm == nullptr) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] SetCDSL bCdsl=%d", __FILE__, __LINE__, bCdsl ? 1 : 0);
    return m_pGlbPcm->SetPcmWorkMode(bCdsl ? GLBPCM_TYPE_CDVL : GLBPCM_TYPE_CDVL_CANCEL);
}

bool CPcmApp::ClearAlarms() {
    if (m_pGlbPcm == nullptr) return false;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ClearAlarms", __FILE__, __LINE__);
    return m_pGlbPcm->ClearAlarms();
}

bool CPcmApp::FlapTest(bool emType) {
    if (m_pGlbPcm == nullptr) return false;
    return m_pGlbPcm->FlapTest(emType);
}

bool CPcmApp::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) {
    if (m_pGlbPcm == nullptr) return false;
    if (g_cStatusData.GetStValue(MAINTENANCE_MODE) == MAINTENANCE_MODE_ENTRY &&
        g_cSleOperBiz.GetCurrentFunctionCode() == MSG_APPUI_DOOR_DIRECTION_TEST)
        return m_pGlbPcm->ControlDirIndication(emLight);

    const bool bEntry = PcmVirtualUnit.m_bEntryFlag > 0;
    const bool bExit = PcmVirtualUnit.m_bExitFlag > 0;
    EM_INDICATOR_LIGHT_TYPE emShown = BIDIRECTIONAL_INDIRCATOR_RED;
    if (bEntry && bExit)
        emShown = BIDIRECTIONAL_INDIRCATOR_GREEN;
    else if (bExit)
        emShown = ENTRY_RED_EXIT_GREEN;
    else if (bEntry)
        emShown = ENTRY_GREEN_EXIT_RED;
    g_LogOper.LogDebug(0, 0, "[%s] [%d] ControlDirIndication emLight %d count %d", __FILE__, __LINE__,
                       static_cast<int>(emShown), static_cast<int>(PcmVirtualUnit.m_mapSocketSlave.size()));
    return m_pGlbPcm->ControlDirIndication(emShown);
}

bool CPcmApp::GetSensorStatus(ST_SERSOR_STATUS* pstSensorStatus) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->GetSensorStatus(pstSensorStatus);
}
bool CPcmApp::GetVersion(char* pszVersion) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->GetVersion(pszVersion);
}
bool CPcmApp::CheckEntryDirAlarm() { return m_pGlbPcm != nullptr && m_pGlbPcm->CheckEntryDirAlarm(); }
bool CPcmApp::InitDoorUnit() { return m_pGlbPcm != nullptr && m_pGlbPcm->InitDoorUnit(); }
bool CPcmApp::DioInit() { return m_pGlbPcm != nullptr && m_pGlbPcm->DioInit(); }
bool CPcmApp::FasSignalFeedBack(bool bEmergent) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->FasSignalFeedBack(bEmergent);
}
bool CPcmApp::GetDiStatus(int* piStatus) { return m_pGlbPcm != nullptr && m_pGlbPcm->GetDiStatus(piStatus); }
bool CPcmApp::OpenLamp(const char* pszValue, bool bEntry) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->OpenLamp(pszValue, bEntry);
}
bool CPcmApp::OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->OpenColorLamp(emColor, bEntry);
}
bool CPcmApp::CloseLamp(EM_ALARM_LIGHT_COLOR emColor) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->CloseLamp(emColor);
}
bool CPcmApp::OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) {
    return m_pGlbPcm != nullptr && m_pGlbPcm->OpenCeilingWizard(emLight);
}
