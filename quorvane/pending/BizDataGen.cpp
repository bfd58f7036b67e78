/*
 * Defines the global generator pointer and the base destructor, and registers CBizDataGenVev with
 * the factory under its own name.
 */
#include "BizDataGen.h"

CBizDataGen* pstBizDataGen = nullptr;

CBizDataGen::~CBizDataGen() = default;
CBizDataGenVev::CBizDataGenVev(CLogOper* pLog, PubSleDb* pDb, cSpecParamAnalysis* pSpec)
    : m_pLogOper(pLog), m_pSleDb(pDb), m_pSpecParam(pSpec) {}

QV_REGISTER_CLASS(CBizDataGenFactory, CBizDataGenVev, "CBizDataGenVev");
