/*
 * Maps the digital I/O calls onto g_PcmApp: door opens, input bits, indicators and the lamp test.
 */
#include "DioApp.h"

CDioApp g_DioApp;

CDioApp::~CDioApp() = default;
bool CDioApp::Init(int) {
    // The argument is ignored, and the result is kept for CheckOk.
    m_bInitOk = g_PcmApp.DioInit();
    return m_bInitOk;
}
void CDioApp::Close() {}

int CDioApp::OpenDoor(EM_OPENDOOR_DIRECTION emDirection) {
    if (emDirection != ENTRY && emDirection != EXIT) return 0;
    g_PcmApp.OpenDoor(emDirection);
    return 1;
}

int CDioApp::GetStatus(unsigned char* pszStatus) {
    if (pszStatus == nullptr) return 0;
    int iWord = 0;
    g_PcmApp.GetDiStatus(&iWord);
    // An input word of 0x05 gives 1,0,1,0,0,0,0,0, and bits above bit 7 are dropped.
    for (int i = 0; i < 8; ++i) pszStatus[i] = static_cast<unsigned char>((iWord >> i) & 1);
    return 1;
}

bool CDioApp::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) { return g_PcmApp.ControlDirIndication(emLight); }
bool CDioApp::OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) { return g_PcmApp.OpenCeilingWizard(emLight); }
bool CDioApp::FasSignalFeedBack(bool bEmergent) { return g_PcmApp.FasSignalFeedBack(bEmergent); }

int CDioApp::TestLamp(int iValue) {
    g_PcmApp.CloseLamp(RED);
    g_PcmApp.CloseLamp(BLUE);
    g_PcmApp.CloseLamp(GREEN);
    const struct {
        int iBit;
        EM_ALARM_LIGHT_COLOR emColor;
    } kColors[] = {{0x04, RED}, {0x02, GREEN}, {0x01, BLUE}};
    for (const auto& c : kColors) {
        if ((iValue & c.iBit) == 0) continue;
        // With both 0x10 and 0x20 set, each selected colour is opened twice, once for each flag
        // value; with neither set, the lamps stay closed.
        if (iValue & 0x10) g_PcmApp.OpenColorLamp(c.emColor, true);
        if (iValue & 0x20) g_PcmApp.OpenColorLamp(c.emColor, false);
    }
    return 1;
}
