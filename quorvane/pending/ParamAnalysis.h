// Fare-collection parameter analysis (stand-in until the configuration subsystem lands).
#pragma once

#include "ClassFactory.h"

class CLogOper;
class PubSleDb;

enum PROCESS_ID { PROCESS_ID_QUORVANE = 34 };

class CParamAnalysis {
public:
    virtual ~CParamAnalysis();
    virtual int ParseParam(PROCESS_ID emProcessId) = 0;
    virtual int ParseParam_ProductConfigToXmlFile(char* pszPath) = 0;
};

using CParamAnalysisFactory = CClassFactory<CParamAnalysis, CLogOper*, PubSleDb*>;

// The implementation registered as "CParamAnalysisVev": loads nothing yet and writes an empty product file.
class CParamAnalysisVev : public CParamAnalysis {
public:
    CParamAnalysisVev(CLogOper* pLog, PubSleDb* pDb);
    int ParseParam(PROCESS_ID emProcessId) override;
    int ParseParam_ProductConfigToXmlFile(char* pszPath) override;

protected:
    CLogOper* m_pLogOper;
    PubSleDb* m_pSleDb;
};

extern CParamAnalysis* pstParamAnalysis;
