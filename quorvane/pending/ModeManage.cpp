#include "ModeManage.h"

#include "StatusData.h"

CModeManage g_ModeManage;
std::atomic<int> CModeManage::s_iParseCount{0};

CModeManage::CModeManage() = default;
CModeManage::~CModeManage() = default;

void CModeManage::ParseAndChangeMode() { ++s_iParseCount; }

bool CModeManage::CheckAllowEntry() const {
    int service = g_cStatusData.GetStValue(SERVICE_STATE);
    int dir = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION);
    return (service == 0 || service == 1) && (dir == 0 || dir == 2);
}

bool CModeManage::CheckAllowExit() const {
    int service = g_cStatusData.GetStValue(SERVICE_STATE);
    int dir = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION);
    return (service == 0 || service == 1) && (dir == 1 || dir == 2);
}

int CModeManage::SetTicketProcess(CHANNELE_MODE_STATE_CODE, EM_FREE_MODE) { return 1; }
void CModeManage::SetByServiceMode(SERVICE_STATE_CODE, CHANNELE_MODE_STATE_CODE, EM_FREE_MODE) {}
int CModeManage::SetOnBreakAlarm(CHANNELE_MODE_STATE_CODE, bool) { return 1; }
int CModeManage::SetOnMainTainClose() { return 1; }

int CModeManage::ParseCount() { return s_iParseCount; }
void CModeManage::ResetParseCount() { s_iParseCount = 0; }
