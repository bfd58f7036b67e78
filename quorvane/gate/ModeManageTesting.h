// Test part of the service-mode calculation: counting the calculations a test caused.
#pragma once

#include "InnerComm.h"
#include "InnerMsgCode.h"

// Mode calculations finished since the reader last read module 23's queue: each ends by posting the
// device status list to the ticket share threads. Other messages to module 23 are read and dropped.
inline int DrainModeCalculations(CInnerComm& stShareReader) {
    int n = 0;
    ST_INNER_COMM_MSG m;
    while (stShareReader.ReadMsgWaitFor(SLE_INNER_MODULE_ID_TICKETSHARE, &m, 0) > 0)
        n += m.iCmdCode == MSG_DM_SYN_DEVICE_STATUS_LIST;
    return n;
}
