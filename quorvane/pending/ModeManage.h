// Mode manager (stand-in until the mode subsystem lands): counts the mode calculations asked for.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "RunModeParse.h"
#include "StatusData.h"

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
