/*
 * Records calls to the door unit facade as text in one list guarded by one mutex, so a caller's
 * requests can be read back with Calls. The test settings share that mutex and steer the few
 * methods that report anything. These are the refused calls, the sensor bits and the version
 * bytes. SetPcmWorkMode, FlapTest and GetVersion check the refused set through Taken, and
 * GetSensorStatus copies the stored bits. Every other method returns a fixed answer without any
 * device.
 */
#include "PcmApp.h"

#include "LogOper.h"

CPcmApp g_PcmApp;

// Sensor reads succeed by default and report bits 0 until SetSensorBits changes them.
CPcmApp::CPcmApp() : m_pLogOper(nullptr), m_uiSensorBits(0), m_bSensorReadable(true) {}
CPcmApp::~CPcmApp() = default;

void CPcmApp::Record(const std::string& strCall) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.push_back(strCall);
}

std::vector<std::string> CPcmApp::Calls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

void CPcmApp::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.clear();
}

void CPcmApp::SetRefused(const std::string& strCall, bool bRefused) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (bRefused)
        m_Refused.insert(strCall);
    else
        m_Refused.erase(strCall);
}

void CPcmApp::SetVersionBytes(const std::string& strBytes) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_strVersion = strBytes;
}

// Records first and locks only afterwards: Record takes the same non-recursive mutex, so holding
// it across that call would deadlock. A call counts as refused only when its exact recorded text,
// e.g. "FlapTest(1)", is in the set.
bool CPcmApp::Taken(const std::string& strCall) {
    Record(strCall);
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Refused.count(strCall) == 0;
}

void CPcmApp::SetSensorBits(unsigned int uiBits, bool bReadable) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_uiSensorBits = uiBits;
    m_bSensorReadable = bReadable;
}

int CPcmApp::Init(int iDoorUnitType) {
    Record("Init(" + std::to_string(iDoorUnitType) + ")");
    return 0;
}
bool CPcmApp::OpenDoor(EM_OPENDOOR_DIRECTION emDirection) {
    Record("OpenDoor(" + std::to_string(emDirection) + ")");
    return true;
}
// These three, along with DioInit, GetDiStatus, OpenLamp and FasSignalFeedBack, return fixed
// answers without recording anything.
bool CPcmApp::CheckEntryEnd() { return true; }
bool CPcmApp::CheckExitEnd() { return true; }
bool CPcmApp::CheckEntryDirAlarm() { return false; }
bool CPcmApp::ClearAlarms() {
    if (m_pLogOper) m_pLogOper->LogDebug(0, 0, "[%s] [%d] ClearAlarms", __FILE__, __LINE__);
    Record("ClearAlarms");
    return true;
}
// The unit's result: 1 when it took the command, 0 when not.
int CPcmApp::SetPcmWorkMode(EM_PCM_WORKMODE emMode, bool) {
    // Mode 6 records "SetPcmWorkMode(6)"; if that text was marked refused, the result is 0. The
    // second argument is ignored.
    return Taken("SetPcmWorkMode(" + std::to_string(emMode) + ")") ? 1 : 0;
}
bool CPcmApp::FlapTest(bool bOn) { return Taken(std::string("FlapTest(") + (bOn ? "1" : "0") + ")"); }
bool CPcmApp::SetNormalClose(bool bNormallyClosed, bool) {
    Record(std::string("SetNormalClose(") + (bNormallyClosed ? "1" : "0") + ")");
    return true;
}
bool CPcmApp::SetCDSL(bool bOn) {
    Record(std::string("SetCDSL(") + (bOn ? "1" : "0") + ")");
    return true;
}
bool CPcmApp::GetSensorStatus(_ST_SERSOR_STATUS_* pStatus) {
    Record("GetSensorStatus");
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The call is recorded even when the read fails because the sensor is marked unreadable or the
    // pointer is null.
    if (!m_bSensorReadable || !pStatus) return false;
    pStatus->uiBits = m_uiSensorBits;
    return true;
}
bool CPcmApp::GetVersion(char* pszVersion) {
    if (!Taken("GetVersion")) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Copies exactly m_strVersion.size() bytes, so the caller's buffer must hold that many. A null
    // buffer still yields true.
    if (pszVersion) m_strVersion.copy(pszVersion, m_strVersion.size());
    return true;
}
int CPcmApp::InitDoorUnit() {
    Record("InitDoorUnit");
    return 0;
}
bool CPcmApp::DioInit() { return true; }
void CPcmApp::GetDiStatus(int* piStatus) {
    if (piStatus) *piStatus = 0;
}
bool CPcmApp::OpenLamp(const char*, bool) { return true; }
bool CPcmApp::CloseLamp(EM_ALARM_LIGHT_COLOR emColor) {
    Record("CloseLamp(" + std::to_string(emColor) + ")");
    return true;
}
bool CPcmApp::OpenColorLamp(EM_ALARM_LIGHT_COLOR emColor, bool bEntry) {
    Record("OpenColorLamp(" + std::to_string(emColor) + "," + (bEntry ? "1" : "0") + ")");
    return true;
}
bool CPcmApp::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE emLight) {
    Record("ControlDirIndication(" + std::to_string(emLight) + ")");
    return true;
}
bool CPcmApp::OpenCeilingWizard(EM_OPENCEILING_WIZARD emLight) {
    Record("OpenCeilingWizard(" + std::to_string(emLight) + ")");
    return true;
}
bool CPcmApp::FasSignalFeedBack(bool) { return true; }
