#include "DioApp.h"

#include "PcmApp.h"

CDioApp g_DioApp;

CDioApp::~CDioApp() = default;
bool CDioApp::Init(int) {
    m_bInitOk = g_PcmApp.DioInit();
    return m_bInitOk;
}
void CDioApp::Close() {}
