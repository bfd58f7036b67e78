// The socket side of the exchange: a TCP server that each peer process connects to, or a client that
// connects this process to a server.
//
//   VurShmInit(MODULE_CORE, Execute, g_arrSleModuleId, 8);
//   InitSocketProxy(MODULE_CORE, MODULE_CORE, nullptr, 8001);   // server: own id == other id
//   ...
//   espStopSocketProxy();                                          // tests: stop and join every thread
//
// Server: listens on the loopback address, where the gate's own processes connect, or on the IPv4 address
// the environment variable AFC_EXCHANGE_BIND gives (SO_REUSEADDR, backlog 5); a setting that is no IPv4
// address, or an address that is not on this machine, is reported and the loopback address taken. It
// restarts 10 s after a failure of its listening socket. Each failure of the server is reported on
// standard error and at error level in the log given to espSetSocketProxyLog. Each accepted connection
// gets a thread: its first frame must be the registration (net flag 0, command 0x21003, addressed to the
// own module, from a module id 1..255 other than the own), answered with a 96-byte frame; then the
// module's route points at the socket, request 32 is posted to the own module, and each later frame is
// queued: a request addressed to the own module in the request queue, an answer in the answer queue of its
// destination; requests for other modules and close markers are dropped with a trace line. A bad frame
// (ExchangeFrame.h) or a closed socket ends the connection: the route's socket becomes -1 and request 33
// is posted. A module that registers again while connected replaces its older connection, which is closed.
//
// Client (own id != other id): connects to the server, registers and then forwards frames the same
// way; it retries 5 s after a failure.
//
// The port given is the fixed port of the service; the environment variable AFC_EXCHANGE_PORT
// overrides it (platform::Port), and port 0 lets the system choose (espServerPort tells which).
#pragma once

#include <cstdint>

#include "VurShmMsg.h"

const int ESP_EXCHANGE_PORT = 8001;
const int ESP_LISTEN_BACKLOG = 5;
const int ESP_SERVER_RESTART_MS = 10000;
const int ESP_CLIENT_RETRY_MS = 5000;
const int ESP_FORWARD_PAUSE_MS = 10;    // pause after each frame a connection forwards
const int ESP_SEND_TIMEOUT_MS = 10000;  // a peer that stops reading fails a write after this

class CLogOper;

typedef struct {
    int iAppId;              // module id of the other side
    char* pIpAddress;        // IPv4 address of the server (client side only)
    unsigned short iPort;    // TCP port
} ST_ESP_SOCK_PARAM;

// Starts the server thread (iLocalAppId == iOtherAppId) or the client thread; 0 on success, -1 when
// the thread cannot start or the proxy already runs.
int InitSocketProxy(int iLocalAppId, int iOtherAppId, const char* pszServerAddress, unsigned short iPort);
// The log the server's failures go to at error level (the gate's log); null: standard error only.
void espSetSocketProxyLog(CLogOper* pLog);
// Stops the proxy: closes the listening socket and every connection (posting 33 for each registered
// peer) and joins all its threads. Tests call it; once the proxy has started it also runs at exit, so a
// process that leaves with exit() has no proxy thread left.
void espStopSocketProxy();
// The port the server listens on; 0 while it is not listening.
int espServerPort();

// Writes one frame under the socket write mutex; 0, -1 when the length could not be sent or the
// message cannot be framed (payload above 4000 bytes), -2 when the rest could not be sent.
int espWriteMsg(int iSocket, const VurShmMsgStruct* pMsg);
// Writes one frame without the mutex; partial sends are continued until the frame is out.
int espWriteMsgToSocket(int iSocket, const VurShmMsgStruct* pMsg, int iMsgLen);
// Writes one frame to the connected socket of a module; 0, or -1 when the module has no connected
// route, -2 when the write failed.
int espWriteMsgToRoute(int iAppId, const VurShmMsgStruct* pMsg);
// Reads one frame into a buffer of 4096 bytes (header and payload); the frame length, or 0 or less
// when the connection is to end: the length field itself when it is 0 or less, -1 when the connection
// closed or failed, -2 for a length above 4096, -3 for a length that disagrees with the header.
int espReadMsgFromSocket(int iSocket, char* pszBuffer);

// Counters of the socket side (since the proxy started).
typedef struct {
    uint64_t uiAccepted;          // connections accepted
    uint64_t uiRegistered;        // registrations answered
    uint64_t uiRefused;           // connections refused at registration
    uint64_t uiReplaced;          // older connections replaced by a new registration of their module
    uint64_t uiFramesIn;          // frames read after registration
    uint64_t uiFramesOut;         // frames written
    uint64_t uiBadFrames;         // connections ended by a bad frame
    uint64_t uiDropped;           // frames read but dropped (not for the own module, close marker)
    uint64_t uiWriteErrors;       // writes that failed
    uint64_t uiDisconnects;       // registered connections ended
    uint64_t uiReconnects;        // client: connection attempts after the first
    uint64_t uiServerFailures;    // server: failures of the listening socket (each followed by a restart)
} ST_ESP_COUNTERS;
ST_ESP_COUNTERS espGetCounters();
