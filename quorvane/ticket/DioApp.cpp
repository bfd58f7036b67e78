/*
 * Drives the gate's digital I/O by forwarding each request to the door facade g_PcmApp, adding
 * only argument checks, logging and a fixed start-up state. Init must run first: it alone sets the
 * working flag, and CheckOk reads that flag together with the shared inner-status test flag.
 */
#include "DioApp.h"

#include "InnerStatus.h"
#include "ProcessGlobals.h"


CDioApp::CDioApp() : m_bWorkNormal(false) {}

CDioApp::~CDioApp() = default;

bool CDioApp::Init(int) {
    g_LogOper.LogDebug(0, 0, "[%s] [%d] 初始化", __FILE__, __LINE__);
    // A failed board init commands nothing further, so the lamps and indicators stay as they were.
    if (!g_PcmApp.DioInit()) {
        m_bWorkNormal = false;
        CheckOk();
        return false;
    }
    m_bWorkNormal = true;
    // After a good init, the fire-alarm feedback is cleared first and then the ceiling lights and
    // direction indicators are set red, before the final check.
    FasSignalFeedBack(false);
    g_PcmApp.OpenCeilingWizard(BI_RED);
    g_PcmApp.ControlDirIndication(BIDIRECTIONAL_INDIRCATOR_RED);
    CheckOk();
    return true;
}

// The test flag is read again on every call, so a digital-input test started elsewhere makes this
// false without touching this object.
bool CDioApp::CheckOk() { return m_bWorkNormal && g_cInnerStatus.GetInnerValue(DI_TEST_STATE) == 0; }

int CDioApp::GetStatus(unsigned char* pszStatus) {
    if (pszStatus == nullptr) {
        g_LogOper.LogError(0, 0, "参数错误 [%s] [%d]", __FILE__, __LINE__);
        return 0;
    }
    int iWord = 0;
    g_PcmApp.GetDiStatus(&iWord);
    // Bit i becomes byte i: for the word 0x105 the bytes are 1,0,1,0,0,0,0,0 and bit 8 is dropped.
    // The buffer must hold at least 8 bytes.
    for (int i = 0; i < 8; ++i) pszStatus[i] = static_cast<unsigned char>((iWord >> i) & 1);
    return 1;
}

bool CDioApp::OpenLamp(const char* pszValue, bool bEntry) { return g_PcmApp.OpenLamp(pszValue, bEntry); }

int CDioApp::CloseLamp(EM_ALARM_LIGHT_COLOR emColor) {
    switch (emColor) {
        case ALL:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] CDioApp::CloseLamp ALL", __FILE__, __LINE__);
            g_PcmApp.CloseLamp(RED);
            g_PcmApp.CloseLamp(BLUE);
            g_PcmApp.CloseLamp(GREEN);
            break;
        case RED:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] CDioApp::CloseLamp RED", __FILE__, __LINE__);
            g_PcmApp.CloseLamp(RED);
            break;
        case BLUE:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] CDioApp::CloseLamp BLUE", __FILE__, __LINE__);
            g_PcmApp.CloseLamp(BLUE);
            break;
        case GREEN:
            g_LogOper.LogDebug(0, 0, "[%s] [%d] CDioApp::CloseLamp GREEN", __FILE__, __LINE__);
            g_PcmApp.CloseLamp(GREEN);
            break;
        default:
            g_LogOper.LogError(0, 0, "[%s] [%d] CDioApp::CloseLamp 参数错误", __FILE__, __LINE__);
            break;
    }
    return 1;
}

int CDioApp::OpenDoor(EM_OPENDOOR_DIRECTION emDirection) {
    // FREE or any other value is refused before the facade is reached.
    if (emDirection != ENTRY && emDirection != EXIT) return 0;
    g_PcmApp.OpenDoor(emDirection);
    return 1;
}

bool CDioApp::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) { return g_PcmApp.ControlDirIndication(emLight); }

bool CDioApp::OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) { return g_PcmApp.OpenCeilingWizard(emLight); }

bool CDioApp::FasSignalFeedBack(bool bEmergent) { return g_PcmApp.FasSignalFeedBack(bEmergent); }

int CDioApp::TestLamp(int iValue) {
    g_PcmApp.CloseLamp(RED);
    g_PcmApp.CloseLamp(BLUE);
    g_PcmApp.CloseLamp(GREEN);
    // Closing all three first leaves only the masked colours lit. A colour bit also needs a side
    // bit: 0x34 opens red on entry (0x10) and then on exit (0x20), while 0x07 lights nothing.
    const struct {
        int iBit;
        EM_ALARM_LIGHT_COLOR emColor;
    } kColors[] = {{0x04, RED}, {0x02, GREEN}, {0x01, BLUE}};
    for (const auto& c : kColors) {
        if ((iValue & c.iBit) == 0) continue;
        if (iValue & 0x10) g_PcmApp.OpenColorLamp(c.emColor, true);
        if (iValue & 0x20) g_PcmApp.OpenColorLamp(c.emColor, false);
    }
    return 1;
}

bool CDioApp::ParseDiStatus(bool* pbMaintainChanged) {
    if (pbMaintainChanged != nullptr) *pbMaintainChanged = false;
    return false;
}

int CDioApp::Close() {
    g_LogOper.LogDebug(0, 0, "[%s] [%d] CDioApp::Close()", __FILE__, __LINE__);
    return 1;
}

int CDioApp::EnableWorkFlag() { return 1; }

int CDioApp::GetInstance(int) { return 1; }
