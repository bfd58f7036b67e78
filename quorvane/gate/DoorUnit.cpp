/*
 * The bare CDoorUnit that every door driver derives from. The constructor zeroes the channel
 * status and the last-reply buffer. Each virtual operation then reports success, or a fixed
 * answer, without reading or writing anything. GetLastStatus is the only method that reads member
 * state, so on a bare unit it always copies nothing.
 */
#include "DoorUnit.h"

#include <cstring>

// A gate without a door unit: every operation succeeds and touches nothing, output arguments included.

CDoorUnit::CDoorUnit() : m_stChannelStatus(), m_szLastStatusLength(0) {
    // With m_szLastStatusLength also 0, GetLastStatus returns 0 until a derived driver stores a
    // reply.
    memset(m_szLastStatus, 0, sizeof m_szLastStatus);
}

CDoorUnit::~CDoorUnit() {}

bool CDoorUnit::Init() { return true; }
bool CDoorUnit::ClearAlarms() { return true; }
bool CDoorUnit::GetCommStatus() { return true; }
// False is the one boolean answer here that is not success; the test checks it apart from the
// other operations.
bool CDoorUnit::GetAistInUse() { return false; }
bool CDoorUnit::GetEmergencyMode(bool*) { return true; }
bool CDoorUnit::BuzzerTest(EM_BUZZER_TEST) { return true; }
bool CDoorUnit::SensorTest(bool) { return true; }
bool CDoorUnit::FlapTest(bool) { return true; }
bool CDoorUnit::GetVersion(char*) { return true; }
bool CDoorUnit::SetPcmWorkMode(EM_PCM_WORKMODE) { return true; }
// FREE is reported because no direction is ever opened.
EM_OPENDOOR_DIRECTION CDoorUnit::GetOpenDoorDirection() { return FREE; }
bool CDoorUnit::CloseDoor(EM_OPENDOOR_DIRECTION) { return true; }
bool CDoorUnit::OpenDoor(EM_OPENDOOR_DIRECTION) { return true; }
bool CDoorUnit::SetDoorWorkMode(EM_DOOR_WORKMODE) { return true; }
bool CDoorUnit::GetChannelStatus(ST_CHANNEL_STATUS*) { return true; }
bool CDoorUnit::GetSensorStatus(ST_SERSOR_STATUS*) { return true; }
bool CDoorUnit::GetGlbSensorStatus(ST_SERSOR_STATUS*) { return true; }
bool CDoorUnit::GetCdslRegStatus(unsigned char*, int*) { return true; }
bool CDoorUnit::GetAlarmRegStatus(GLB_REGISTER_ALARM*) { return true; }
bool CDoorUnit::GetEmRegStatus(ST_GLB_REGISTER_GENERAL*) { return true; }
bool CDoorUnit::GetRegStatus(unsigned char*, int*) { return true; }
bool CDoorUnit::CheckEntryDirAlarm() { return true; }
bool CDoorUnit::CheckIsCdsl() { return true; }
bool CDoorUnit::CheckIsNormalClose() { return true; }
bool CDoorUnit::InitDoorUnit() { return true; }
bool CDoorUnit::DioInit() { return true; }
bool CDoorUnit::FasSignalFeedBack(bool) { return true; }
bool CDoorUnit::HeatModuleSwitch(bool) { return true; }
bool CDoorUnit::GetDiStatus(int*) { return true; }
bool CDoorUnit::OpenLamp(const char*, bool) { return true; }
bool CDoorUnit::OpenColorLamp(EM_ALARM_LIGHT_COLOR, bool) { return true; }
bool CDoorUnit::CloseLamp(EM_ALARM_LIGHT_COLOR) { return true; }
bool CDoorUnit::OpenCeilingWizard(EM_OPENCEILING_WIZARD) { return true; }
bool CDoorUnit::ControlDirIndication(EM_INDICATOR_LIGHT_TYPE) { return true; }
// The buffers are ignored: *iRxLen keeps whatever the caller put there, and null pointers are
// never dereferenced.
EM_PCM_RETURN_CODE CDoorUnit::ExcuteCmd(unsigned char*, int, unsigned char*, int*) { return GLBPCM_RET_OK; }
void CDoorUnit::SwitchComApi(char*) {}

unsigned int CDoorUnit::GetLastStatus(unsigned char* pszStatus, unsigned int uiSize) {
    // Clamps the stored length to the 128-byte buffer first, so a length set too high never reads
    // past m_szLastStatus. Example: a length of 200 with uiSize 16 becomes 128, then 16 at the
    // next check.
    unsigned int uiLen = m_szLastStatusLength < sizeof m_szLastStatus ? m_szLastStatusLength : sizeof m_szLastStatus;
    // A null destination returns 0 before any copy is made.
    if (pszStatus == nullptr) return 0;
    if (uiLen > uiSize) uiLen = uiSize;
    memcpy(pszStatus, m_szLastStatus, uiLen);
    return uiLen;
}
