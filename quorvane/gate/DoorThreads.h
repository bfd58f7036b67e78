// What the door drivers' threads share: the open-door loop that takes the openings posted to the
// door unit's endpoint, and the stop that ends and joins a driver's two threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "DoorUnit.h"
#include "InnerComm.h"

// Reads the door queue a second at a time while bRunning() holds, opening the door once for each
// entry or exit opening posted (other messages are read and dropped). A queue that cannot be read
// is retried after pause(100), so that the loop never spins.
void RunOpenDoorLoop(CInnerComm& stDoorQueue, const std::function<bool()>& bRunning,
                     const std::function<void(uint64_t)>& pause,
                     const std::function<void(EM_OPENDOOR_DIRECTION)>& openDoor);

// Sets bStop, wakes the open-door thread (it may be waiting on its queue) with an empty message,
// joins both threads and clears bStop again: the driver then takes commands without its threads.
// Run on one of the two threads, it joins the other only and leaves bStop set.
void StopDoorThreads(std::atomic<bool>& bStop, CInnerComm& stDoorQueue, std::thread& thOpenDoor,
                     std::thread& thMonitor);
