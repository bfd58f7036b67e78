// The exchange's callback for requests addressed to the ticket process: dispatch by source module.
//
//   VurShmInit(1, Execute, g_arrSleModuleId, 8);
//
// Execute owns the request from the moment it is called: the handlers of the boot, communication and
// maintenance processes free it themselves; for the user-interface application and unknown sources it
// is freed here. Always returns 1.
#pragma once

#include <string>

#include "VurShmMsg.h"

int Execute(VurShmMsgStruct* pEnqVurShmMsg);

// The log text of a request nobody handles: its command, six parameters and payload length.
std::string ReceivedMessageText(const VurShmMsgStruct* pMsg);

// The door-test latch (tests read it).
extern bool EnterDoorTestFlag;
