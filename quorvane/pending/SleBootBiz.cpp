/*
 * Logs the request's command in hex when a request and a log are present, then frees the request
 * in every case and returns 0.
 */
#include "SleBootBiz.h"

#include "Exchange.h"
#include "LogOper.h"

cSleBootBiz g_cSleBootBiz;

cSleBootBiz::cSleBootBiz() : m_pLogOper(nullptr) {}
cSleBootBiz::~cSleBootBiz() = default;

int cSleBootBiz::ExecuteCMD(VurShmMsgStruct* pMsg) {
    if (pMsg && m_pLogOper)
        m_pLogOper->LogDebug(0, 0, "[%s][%d]request 0x%X not handled yet", __FILE__, __LINE__, pMsg->stProcMsg.iCmd);
    VurShmFree(&pMsg);
    return 0;
}
