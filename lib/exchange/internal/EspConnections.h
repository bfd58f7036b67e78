// Connections the socket proxy holds open, shared by the route table and the socket threads.
//
// Each accepted or connected socket gets a serial (never reused) and is listed until the thread that
// owns it closes it; the list and every close are guarded by g_espSocketMutex, and a write checks the
// list under the same mutex, so a frame never goes to a socket number the system has handed out anew.
#pragma once

#include <cstdint>
#include <mutex>

extern std::mutex g_espSocketMutex;

// Shuts the connection down (its owning thread's read then fails and it closes the socket); nothing
// when the connection is no longer open.
void espShutdownConnection(uint64_t uiConnId);
// Serial of the open connection on a socket; 0 when none.
uint64_t espConnIdOfSocket(int iSocket);
// Counts one replaced connection.
void espCountReplaced();
