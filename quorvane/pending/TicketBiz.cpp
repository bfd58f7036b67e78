/*
 * Init sets up the ticket process's timer, then its open-door communication; ResetSomeRunData only
 * counts calls for ResetCount.
 */
#include "TicketBiz.h"

CTicketBiz g_TicketBiz;
bool g_bFoundTicket = false;

CTicketBiz::CTicketBiz() : m_bIsTestProcess(false), m_iResetCount(0) {}
CTicketBiz::~CTicketBiz() = default;
int CTicketBiz::Init() {
    m_TicketProcess.InitTimer();
    m_TicketProcess.InitOpenDoorComm();
    return 0;
}
void CTicketBiz::ResetSomeRunData() { ++m_iResetCount; }
