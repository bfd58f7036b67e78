/*
 * Implements the parameter analysis interface and registers it by name with its factory.
 * ParseParam does nothing and returns 0, and the product export writes a fixed XML declaration and
 * an empty ProductInfo element.
 */
#include "ParamAnalysis.h"

#include <fstream>

CParamAnalysis* pstParamAnalysis = nullptr;

CParamAnalysis::~CParamAnalysis() = default;

CParamAnalysisVev::CParamAnalysisVev(CLogOper* pLog, PubSleDb* pDb) : m_pLogOper(pLog), m_pSleDb(pDb) {}

int CParamAnalysisVev::ParseParam(PROCESS_ID) { return 0; }

int CParamAnalysisVev::ParseParam_ProductConfigToXmlFile(char* pszPath) {
    if (!pszPath) return -1;
    std::ofstream out(pszPath, std::ios::trunc);
    if (!out) return -1;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProductInfo/>\n";
    return 0;
}

QV_REGISTER_CLASS(CParamAnalysisFactory, CParamAnalysisVev, "CParamAnalysisVev");
