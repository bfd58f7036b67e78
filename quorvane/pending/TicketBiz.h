// Ticket business object (stand-in until the ticket business lands).
#pragma once

#include <atomic>
#include <mutex>

#include "InnerComm.h"
#include "TicketProcess.h"

class CTicketBiz {
public:
    CTicketBiz();
    virtual ~CTicketBiz();
    int Init();
    void SetIsTestProcess(bool bTest) { m_bIsTestProcess = bTest; }
    bool GetIsTestProcess() const { return m_bIsTestProcess; }
    // Clears the run data of the passage in progress (test mode left, maintenance left).
    void ResetSomeRunData();
    int ResetCount() const { return m_iResetCount; }

    CInnerComm m_InnerComm;
    CTicketProcess m_TicketProcess;

private:
    std::atomic<bool> m_bIsTestProcess;
    std::atomic<int> m_iResetCount;
};

extern CTicketBiz g_TicketBiz;
// A ticket was put into the recycling unit (cleared by the maintenance reject test).
extern bool g_bFoundTicket;
