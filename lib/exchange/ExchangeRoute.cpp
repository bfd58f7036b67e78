/*
 * Keeps the table that maps module ids to a socket and connection serial, under g_espRouteMutex,
 * and posts peer connected or disconnected notices to the own module. Lookups through FindLocked
 * hand out a free entry to an unknown module. Removals use ScanLocked, so they never take an
 * entry. Connection shutdowns and notices run after the mutex is released.
 */
#include "ExchangeRoute.h"

#include <cstdio>
#include <cstring>

#include "Exchange.h"
#include "internal/EspConnections.h"

ST_ESP_EXCHANGE_ROUTE g_espRouteMap[ESP_ROUTE_MAX];
std::mutex g_espRouteMutex;
// -1 until espInitRouteMap stores the own module id.
int g_LocalAppId = -1;

namespace {

bool ValidModule(int iAppId) { return iAppId >= ESP_MODULE_ID_MIN && iAppId <= ESP_MODULE_ID_MAX; }

// The entry of a module without taking a free one; null when it has none. Route mutex held.
ST_ESP_EXCHANGE_ROUTE* ScanLocked(int iAppId) {
    if (!ValidModule(iAppId)) return nullptr;
    for (ST_ESP_EXCHANGE_ROUTE& r : g_espRouteMap) {
        if (r.iAppId == iAppId) return &r;
    }
    return nullptr;
}

// The entry of a module, taking the first free one when it has none. Route mutex held.
ST_ESP_EXCHANGE_ROUTE* FindLocked(int iAppId) {
    if (!ValidModule(iAppId)) return nullptr;
    ST_ESP_EXCHANGE_ROUTE* pFree = nullptr;
    for (ST_ESP_EXCHANGE_ROUTE& r : g_espRouteMap) {
        if (r.iAppId == iAppId) return &r;
        // Nothing here sets iAppId back to 0, so entries become free again only through
        // espInitRouteMap.
        if (r.iAppId == 0 && pFree == nullptr) pFree = &r;
    }
    if (pFree != nullptr) {
        pFree->iAppId = iAppId;
        // A newly taken entry starts out with no socket and no connection.
        pFree->iPortId = -1;
        pFree->uiConnId = 0;
    }
    return pFree;
}

// Request 32 or 33 from the peer to the own module.
void PostPeerNotice(int iPeer, int iCmd) {
    VurShmMsgStruct* pMsg = nullptr;
    // The notice is sent with the peer as its source so that the own module sees it as coming from
    // that peer; if the message cannot be created, no notice is sent.
    if (!CreateShmMsg(iPeer, g_LocalAppId, iCmd, VUR_NET_FLAG_ENQ, 0, 0, &pMsg)) return;
    pMsg->bNeedAck = false;
    if (!VurShmWriteEnqToMsgQ(pMsg)) printf("Exchange: notice [%d] of module [%d] not queued.\n", iCmd, iPeer);
    // Freed whether or not queuing succeeded.
    VurShmFree(&pMsg);
}

}  // namespace

int espInitRouteMap(int iLocalAppId) {
    std::lock_guard<std::mutex> lock(g_espRouteMutex);
    memset(g_espRouteMap, 0, sizeof g_espRouteMap);
    g_LocalAppId = iLocalAppId;
    return 0;
}

ST_ESP_EXCHANGE_ROUTE* espFindRoute(int iAppId) {
    std::lock_guard<std::mutex> lock(g_espRouteMutex);
    return FindLocked(iAppId);
}

bool espGetRoute(int iAppId, ST_ESP_EXCHANGE_ROUTE* pOut) {
    std::lock_guard<std::mutex> lock(g_espRouteMutex);
    const ST_ESP_EXCHANGE_ROUTE* p = FindLocked(iAppId);
    if (p == nullptr) return false;
    // pOut is optional; the copy is taken while the lock is held.
    if (pOut) *pOut = *p;
    return true;
}

int espRegisterRoute(int iAppId, int iRouteType, int iSocket) {
    return espRegisterRoute(iAppId, iRouteType, iSocket, espConnIdOfSocket(iSocket));
}

int espRegisterRoute(int iAppId, int iRouteType, int iSocket, uint64_t uiConnId) {
    uint64_t uiOlder = 0;
    {
        std::lock_guard<std::mutex> lock(g_espRouteMutex);
        ST_ESP_EXCHANGE_ROUTE* p = FindLocked(iAppId);
        if (p == nullptr) {
            printf("Exchange: no route entry for module [%d].\n", iAppId);
            return -1;
        }
        // An older connection is chosen only when the entry holds a socket with a different
        // nonzero serial, so re-registering the same connection shuts nothing down.
        if (p->iPortId >= 0 && p->uiConnId != 0 && p->uiConnId != uiConnId) uiOlder = p->uiConnId;
        p->iAppId = iAppId;
        p->iPortId = iSocket;
        p->iRouteType = iRouteType;
        p->uiConnId = uiConnId;
    }
    // The shutdown and count run after the lock is released, so the route mutex is not held across
    // them.
    if (uiOlder != 0) {
        // The module registered again: its older connection gives way to the new one.
        printf("Exchange: module [%d] registered again; its older connection is closed.\n", iAppId);
        espShutdownConnection(uiOlder);
        espCountReplaced();
    }
    // Posted on every successful registration, including a repeat one.
    PostPeerNotice(iAppId, ESP_CMD_PEER_CONNECTED);
    return 0;
}

int espRemoveRoute(int iAppId) {
    uint64_t uiConn = 0;
    {
        std::lock_guard<std::mutex> lock(g_espRouteMutex);
        ST_ESP_EXCHANGE_ROUTE* p = ScanLocked(iAppId);
        // An unknown or out-of-range module gets 0 and no notice.
        if (p == nullptr) return 0;
        // Only a socket route with a socket has its connection shut down; the disconnect notice is
        // still posted when the entry was already disconnected.
        if (p->iRouteType == ESP_ROUTE_TYPE_SOCKET && p->iPortId >= 0) uiConn = p->uiConnId;
        p->iPortId = -1;
        p->uiConnId = 0;
    }
    if (uiConn != 0) espShutdownConnection(uiConn);
    PostPeerNotice(iAppId, ESP_CMD_PEER_DISCONNECTED);
    return 0;
}

bool espRemoveRouteOf(int iAppId, uint64_t uiConnId) {
    {
        std::lock_guard<std::mutex> lock(g_espRouteMutex);
        ST_ESP_EXCHANGE_ROUTE* p = ScanLocked(iAppId);
        // Serial 0 never matches, so an already disconnected entry is not ended again and posts
        // nothing.
        if (p == nullptr || uiConnId == 0 || p->uiConnId != uiConnId) return false;
        p->iPortId = -1;
        p->uiConnId = 0;
    }
    PostPeerNotice(iAppId, ESP_CMD_PEER_DISCONNECTED);
    return true;
}
