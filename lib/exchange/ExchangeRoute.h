// The route table of the exchange: which socket reaches which module.
//
//   ST_ESP_EXCHANGE_ROUTE* pRoute = espFindRoute(MODULE_APPUI);
//   if (pRoute && pRoute->iPortId >= 0 && pRoute->iRouteType == ESP_ROUTE_TYPE_SOCKET) ... connected
//
// 100 entries, all zero at start, guarded by g_espRouteMutex. An entry, once given to a module id,
// keeps that id for the life of the exchange; only its socket changes (-1 while the module is not
// connected). Looking up a module id of 1..255 that has no entry gives it the first free one, so
// every destination ever addressed takes an entry; ids outside 1..255 never connect and take none.
#pragma once

#include <cstdint>
#include <mutex>

const int ESP_ROUTE_MAX = 100;
const int ESP_ROUTE_TYPE_SOCKET = 1;
const int ESP_MODULE_ID_MIN = 1;    // module ids a peer may register with
const int ESP_MODULE_ID_MAX = 255;

typedef struct {
    int iPortId;     // socket of the module's connection; -1 when none
    int iAppId;      // module id; 0 marks a free entry
    int iRouteType;  // ESP_ROUTE_TYPE_SOCKET for a socket route
    uint64_t uiConnId;  // serial of the connection that owns iPortId (0: none)
} ST_ESP_EXCHANGE_ROUTE;

extern ST_ESP_EXCHANGE_ROUTE g_espRouteMap[ESP_ROUTE_MAX];
extern std::mutex g_espRouteMutex;
extern int g_LocalAppId;  // own module id

// Clears the 100 entries and stores the own module id; 0.
int espInitRouteMap(int iLocalAppId);
// The entry of a module; a module without one gets the first free entry (socket -1). Null when all
// 100 entries are taken or the id is outside 1..255. The pointer stays valid; read its fields under
// g_espRouteMutex or through espGetRoute.
ST_ESP_EXCHANGE_ROUTE* espFindRoute(int iAppId);
// Copies the entry of a module (taking one as espFindRoute does); false when there is none.
bool espGetRoute(int iAppId, ST_ESP_EXCHANGE_ROUTE* pOut);
// Points the module's entry at a socket and posts request 32 from the module to the own module;
// 0, or -1 when the table is full or the id is outside 1..255. A connection the entry pointed at
// before is shut down (its own thread then closes it).
int espRegisterRoute(int iAppId, int iRouteType, int iSocket);
int espRegisterRoute(int iAppId, int iRouteType, int iSocket, uint64_t uiConnId);
// Ends the module's route: its connection is shut down, the socket becomes -1 and request 33 from the
// module is posted to the own module; 0.
int espRemoveRoute(int iAppId);
// As espRemoveRoute, but only while the entry still belongs to the given connection (a newer
// connection of the same module is left alone and nothing is posted). True when the route was ended.
bool espRemoveRouteOf(int iAppId, uint64_t uiConnId);
