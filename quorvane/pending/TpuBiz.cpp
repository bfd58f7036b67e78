/*
 * Creates the reader business object by class name. The process configuration's "CTpuBiz" entry
 * names one of the three classes registered with CTpuBizFactory, and the created object, or null,
 * goes to pstTpuBiz. An empty name logs an error and returns 0x80000000.
 */
#include "TpuBiz.h"

#include "LogOper.h"
#include "SleProcessCfg.h"

CTpuBiz* pstTpuBiz = nullptr;

CTpuBiz::CTpuBiz(CLogOper* pLog, PubSleDb* pDb) : m_pLogOper(pLog), m_pSleDb(pDb) {}
CTpuBiz::~CTpuBiz() = default;

QV_REGISTER_CLASS(CTpuBizFactory, CTpuBiz, "CTpuBiz");
QV_REGISTER_CLASS(CTpuBizFactory, CTpuBizDcr, "CTpuBizDcr");
QV_REGISTER_CLASS(CTpuBizFactory, CTpuBizDcrProj, "CTpuBizDcrProj");

int CreateInstanceTpuBiz(CLogOper* pstLog, PubSleDb* pstSleDb, SleProcessCfg* pstSleProcessCfg) {
    // Zeroed so that a null configuration leaves the name empty.
    char szClass[128] = {0};
    if (pstSleProcessCfg) pstSleProcessCfg->getInterface("CTpuBiz", szClass);
    if (szClass[0] == '\0') {
        if (pstLog) pstLog->LogError(0, 0, "%s.%s()-[%d] CreateObject Failed", "CTpuBiz", __FUNCTION__, __LINE__);
        return static_cast<int>(0x80000000u);
    }
    pstTpuBiz = CTpuBizFactory::Instance().CreateObject(pstLog, szClass, pstLog, pstSleDb);
    return pstTpuBiz ? 0 : static_cast<int>(0x80000000u);
}
