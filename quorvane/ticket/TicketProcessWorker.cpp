// The ticket process worker thread.
#include "TicketProcess.h"

// The worker thread is not built yet: nothing is started.
int CTicketProcess::DealThreadInit() { return 1; }
