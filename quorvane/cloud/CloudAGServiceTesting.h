// Test helpers of the cloud gate service object.
//
//   CCloudAGService svc(&log, &spec);
//   svc.InitService();
//   ...
//   cloudtest::ReleaseClients(&svc);   // a test's object ends its clients; the process's never do
#pragma once

#include "CloudAGBizProc.h"
#include "CloudAGService.h"
#include "DeviceBizProc.h"
#include "TVIPBizProcDoDarov.h"

namespace cloudtest {

// Deletes the service clients InitService made, with the proxies the wrappers leave to the end of the
// process, and clears the pointers.
inline void ReleaseClients(CCloudAGService* pSvc) {
    if (pSvc->m_cagBizProc) delete pSvc->m_cagBizProc->m_pCloudAgBizProxy;
    if (pSvc->m_bgCagBizProc) delete pSvc->m_bgCagBizProc->m_pCloudAgBizProxy;
    if (pSvc->m_bgDMBizProc) delete pSvc->m_bgDMBizProc->m_pDeviceBizProxy;
    delete pSvc->m_cagBizProc;
    delete pSvc->m_bgCagBizProc;
    delete pSvc->m_doDarovProc;
    delete pSvc->m_bgDoDarovProc;
    delete pSvc->m_bgDMBizProc;
    pSvc->m_cagBizProc = pSvc->m_bgCagBizProc = nullptr;
    pSvc->m_doDarovProc = pSvc->m_bgDoDarovProc = nullptr;
    pSvc->m_bgDMBizProc = nullptr;
}

}  // namespace cloudtest
