/*
 * Defines the two start-up globals and their methods. An Init call stores the log, database and
 * configuration pointers. A later Create call reads the class name configured for one interface
 * and asks that interface's factory for an object, storing the result in a global. Init must run
 * first, because Create reads the stored pointers. Create returns 0 whether or not anything was
 * made, and leaves the global untouched when no class is configured.
 */
#include "DevStartup.h"

#include "ParamAnalysis.h"
#include "SleDataSaveProcessor.h"
#include "SleProcessCfg.h"

CDevStartup cDevStartup;
CSleCoreBiz cSleCoreBiz;

namespace {
// The class configured for an interface, or an empty text.
void ConfiguredClass(SleProcessCfg* pCfg, const char* pszInterface, char (&szClass)[128]) {
    // Cleared before the lookup, so a null configuration reads as "not configured" to the callers,
    // which test szClass[0].
    szClass[0] = '\0';
    if (pCfg) pCfg->getInterface(pszInterface, szClass);
}
}  // namespace

// Fills only the global cDevStartup; cSleCoreBiz has to be initialised through its own
// InitSleCoreBiz.
int InitDevAtStartup(CLogOper* pLogOper, PubSleDb* pSleDb, SleProcessCfg* pstSleProcessCfg) {
    return cDevStartup.InitDevStartup(pLogOper, pSleDb, pstSleProcessCfg);
}

CDevStartup::~CDevStartup() = default;

int CDevStartup::InitDevStartup(CLogOper* pLogOper, PubSleDb* pSleDb, SleProcessCfg* pstSleProcessCfg) {
    pst_m_Log = pLogOper;
    pst_m_Db = pSleDb;
    pst_m_SleProcessCfg = pstSleProcessCfg;
    return 0;
}

// An unknown class name leaves the global empty (the factory logs it); callers check for it.
int CDevStartup::CreateInstanceParamAnalysis() {
    char szClass[128];
    ConfiguredClass(pst_m_SleProcessCfg, "CParamAnalysis", szClass);
    if (szClass[0])
        pstParamAnalysis = CParamAnalysisFactory::Instance().CreateObject(pst_m_Log, szClass, pst_m_Log, pst_m_Db);
    return 0;
}

CSleCoreBiz::~CSleCoreBiz() = default;

int CSleCoreBiz::InitSleCoreBiz(CLogOper* pLogOper, PubSleDb* pSleDb, SleProcessCfg* pstSleProcessCfg) {
    pst_m_Log = pLogOper;
    pst_m_Db = pSleDb;
    pst_m_SleProcessCfg = pstSleProcessCfg;
    return 0;
}

// Same pattern as CreateInstanceParamAnalysis, with the data save processor's key and factory. It
// also returns 0 in every case.
int CSleCoreBiz::CreateInstanceSleDataSaveProcessor() {
    char szClass[128];
    ConfiguredClass(pst_m_SleProcessCfg, "CSleDataSaveProcessor", szClass);
    if (szClass[0])
        pstSleDataSaveProcessor =
            CSleDataSaveProcessorFactory::Instance().CreateObject(pst_m_Log, szClass, pst_m_Log, pst_m_Db);
    return 0;
}
