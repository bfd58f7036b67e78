// Ticket business object (stand-in until the ticket business lands).
#pragma once

#include <atomic>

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

private:
    std::atomic<bool> m_bIsTestProcess;
    std::atomic<int> m_iResetCount;
};

extern CTicketBiz g_TicketBiz;
