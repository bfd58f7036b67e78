/*
 * Init does nothing and returns 1; the global instance is g_TicketShare.
 */
#include "TicketShare.h"

CTicketShare g_TicketShare;

CTicketShare::~CTicketShare() = default;
int CTicketShare::Init() { return 1; }
