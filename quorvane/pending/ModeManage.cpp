/*
 * Answers entry and exit checks from the status data and records mode calls in statics shared by
 * every instance. The other setters return 1 without acting.
 */
#include "ModeManage.h"

#include "StatusData.h"

CModeManage g_ModeManage;
std::atomic<int> CModeManage::s_iParseCount{0};
std::mutex CModeManage::s_Mutex;
std::vector<std::string> CModeManage::s_ServiceModeCalls;

CModeManage::CModeManage() = default;
CModeManage::~CModeManage() = default;

// Only counts the call; no mode is computed or changed.
void CModeManage::ParseAndChangeMode() { ++s_iParseCount; }

bool CModeManage::CheckAllowEntry() const {
    int service = g_cStatusData.GetStValue(SERVICE_STATE);
    int dir = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION);
    // Entry needs service 0 or 1 and direction 0 or 2, while exit needs direction 1 or 2. So
    // direction 2 allows both, and service 1 with direction 0 allows entry only.
    return (service == 0 || service == 1) && (dir == 0 || dir == 2);
}

bool CModeManage::CheckAllowExit() const {
    int service = g_cStatusData.GetStValue(SERVICE_STATE);
    int dir = g_cStatusData.GetStValue(STATE_CHANNELE_DIRECTION);
    return (service == 0 || service == 1) && (dir == 1 || dir == 2);
}

int CModeManage::SetTicketProcess(CHANNELE_MODE_STATE_CODE, EM_FREE_MODE) { return 1; }
void CModeManage::SetByServiceMode(SERVICE_STATE_CODE emService, CHANNELE_MODE_STATE_CODE emDirection,
                                   EM_FREE_MODE emFree) {
    std::lock_guard<std::mutex> lock(s_Mutex);
    // The enums print as their numbers, for example "SetByServiceMode(2,0,1)".
    s_ServiceModeCalls.push_back("SetByServiceMode(" + std::to_string(emService) + "," + std::to_string(emDirection) +
                                 "," + std::to_string(emFree) + ")");
}
int CModeManage::SetOnBreakAlarm(CHANNELE_MODE_STATE_CODE, bool) { return 1; }
int CModeManage::SetOnMainTainClose() { return 1; }

int CModeManage::ParseCount() { return s_iParseCount; }
void CModeManage::ResetParseCount() { s_iParseCount = 0; }

std::vector<std::string> CModeManage::ServiceModeCalls() {
    std::lock_guard<std::mutex> lock(s_Mutex);
    return s_ServiceModeCalls;
}

void CModeManage::ClearServiceModeCalls() {
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_ServiceModeCalls.clear();
}
