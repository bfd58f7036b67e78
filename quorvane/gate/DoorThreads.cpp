#include "DoorThreads.h"

#include <cstring>

#include "IpcMsg.h"
#include "LogOper.h"
#include "Platform.h"
#include "ProcessGlobals.h"

void RunOpenDoorLoop(CInnerComm& stDoorQueue, const std::function<bool()>& bRunning,
                     const std::function<void(uint64_t)>& pause,
                     const std::function<void(EM_OPENDOOR_DIRECTION)>& openDoor) {
    while (bRunning()) {
        ST_INNER_COMM_MSG stMsg;
        memset(&stMsg, 0, sizeof stMsg);
        // Waits a while at a time, so that the stop flag is looked at.
        const int iLen = stDoorQueue.ReadMsgWaitFor(SLE_INNER_MODULE_ID_GLBPCM_UNIT, &stMsg, 1000);
        if (iLen == 0 || !bRunning()) continue;
        g_LogOper.LogDebug(0, 0, "[%s] [%d] pGlbPcm Read A Msg: stMsg.iCmdCode = %04X.", __FILE__, __LINE__,
                           iLen < 1 ? 0 : stMsg.iCmdCode);
        if (iLen < 1) {
            pause(100);  // an endpoint that cannot be read must not spin
            continue;
        }
        switch (stMsg.iCmdCode) {
            case MSG_ENTRY_OPENDOOR:
                openDoor(ENTRY);
                break;
            case MSG_EXIT_OPENDOOR:
                openDoor(EXIT);
                break;
            default:
                break;
        }
    }
}

void StopDoorThreads(std::atomic<bool>& bStop, CInnerComm& stDoorQueue, std::thread& thOpenDoor,
                     std::thread& thMonitor) {
    bStop = true;
    if (thOpenDoor.joinable() && stDoorQueue.IsBound())
        stDoorQueue.SendCoalesced(SLE_INNER_MODULE_ID_GLBPCM_UNIT, 0);  // kept: a full queue still wakes it
    // Run on one of the two (an exit() there), the stop joins the other only and the flag stays set:
    // the calling thread leaves its loop should it ever return to it.
    const std::thread::id self = std::this_thread::get_id();
    const bool bSelf = thOpenDoor.get_id() == self || thMonitor.get_id() == self;
    platform::JoinUnlessSelf(thOpenDoor);
    platform::JoinUnlessSelf(thMonitor);
    if (!bSelf) bStop = false;
}
