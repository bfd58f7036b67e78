// Mode manager (stand-in until the mode subsystem lands): counts the mode calculations asked for.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

enum CHANNELE_MODE_STATE_CODE { CHANNELE_ENTRY = 0, CHANNELE_EXIT = 1, CHANNELE_BOTH = 2, CHANNELE_UNDEFINED = 3 };
enum EM_FREE_MODE { ENTRY_FREE = 0, EXIT_FREE = 1, BI_FREE = 2, NO_FREE_MODE = 3 };
enum SERVICE_STATE_CODE {
    SERVICE_NORMAL = 0,
    SERVICE_WARNING = 1,
    SERVICE_PAUSE = 2,
    SERVICE_FAULT_CLOSE = 3,
    SERVICE_MAINTENANCE_CLOSE = 4,
    SERVICE_AWAIT = 5,
    SERVICE_HALT = 6,
    SERVICE_URGENCY = 7,
    SERVICE_STATE_DEVICE_NORMAL = 0,
    SERVICE_STATE_DEVICE_WARNING = 1,
    SERVICE_STATE_DEVICE_PAUSE = 2,
    SERVICE_STATE_DEVICE_FAULT_CLOSE = 3,
    SERVICE_STATE_DEVICE_MAINTAIN_CLOSE = 4,
    SERVICE_STATE_DEVICE_AWAITE_MODE = 5,
    SERVICE_STATE_DEVICE_HALT = 6,
    SERVICE_STATE_DEVICE_URGENCY = 7,
};

class CModeManage {
public:
    CModeManage();
    virtual ~CModeManage();
    void ParseAndChangeMode();
    bool CheckAllowEntry() const;
    bool CheckAllowExit() const;
    int SetTicketProcess(CHANNELE_MODE_STATE_CODE emDirection, EM_FREE_MODE emFreeMode);
    void SetByServiceMode(SERVICE_STATE_CODE emService, CHANNELE_MODE_STATE_CODE emDirection, EM_FREE_MODE emFree);
    int SetOnBreakAlarm(CHANNELE_MODE_STATE_CODE emDirection, bool bEntryAlarm);
    int SetOnMainTainClose();

    // Number of mode calculations run on any object (observed by tests).
    static int ParseCount();
    static void ResetParseCount();
    // SetByServiceMode calls on any object, as "SetByServiceMode(service,direction,free)".
    static std::vector<std::string> ServiceModeCalls();
    static void ClearServiceModeCalls();

private:
    static std::atomic<int> s_iParseCount;
    static std::mutex s_Mutex;
    static std::vector<std::string> s_ServiceModeCalls;
};

extern CModeManage g_ModeManage;
