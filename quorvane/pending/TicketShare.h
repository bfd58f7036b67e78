// Ticket share threads (stand-in until the ticket share lands).
#pragma once

class CTicketShare {
public:
    virtual ~CTicketShare();
    int Init();
};

extern CTicketShare g_TicketShare;
