// The fare-collection parameter analysis: the interface through which start-up loads the binary
// parameter files of the fare-collection system (stations, products, running parameters) for the
// process it runs in, and the factory that creates its implementation by class name.
//
//   // start-up (CDevStartup::CreateInstanceParamAnalysis): the class name is configured under
//   // "/SleEnv/Class" of SleProcessCfg.xml for the interface "CParamAnalysis"
//   pstParamAnalysis = CParamAnalysisFactory::Instance().CreateObject(&log, "CParamAnalysisVev", &log, &db);
//   pstParamAnalysis->ParseParam(PROCESS_ID_QUORVANE);     // the loading plan of the process; always 0
//
//   Vev3105File_t stGate = {};                              // the caller clears the record
//   if (pstParamAnalysis->ParseAfcParam((char*)"0306", &stGate) == 0) use(stGate.MaxCardTimes);
//
// Results: 0, 0x80020301 (a parameter file not registered, not found or not decodable) or 0x80000000.
// The operations the base class does not leave abstract answer with a logged notice and a fixed result
// (0, or true for the two ticket-type tests); implementations override them.
#pragma once

#include <map>

#include "ClassFactory.h"

class CLogOper;
class PubSleDb;

// The cooperating processes of the equipment family; each loads its own set of parameters.
enum PROCESS_ID {
    PROCESS_ID_BOOT = 17,
    PROCESS_ID_COMM = 18,
    PROCESS_ID_OPER = 19,
    PROCESS_ID_BOMTICKET = 33,
    PROCESS_ID_QUORVANE = 34,
    PROCESS_ID_TVMCORE = 35,
    PROCESS_ID_TVMTICKET = 49,
    PROCESS_ID_TVMBILL = 50,
    PROCESS_ID_TVMCOIN = 51,
    PROCESS_ID_TVMISSUE = 52,
    PROCESS_ID_EQM = 53,
    PROCESS_ID_UNKNOWN = 255,
};

// Failure results of the parameter analysis.
const int PARAM_ANALYSIS_FILE_FAILED = static_cast<int>(0x80020301u);  // not registered, found or decodable
const int PARAM_ANALYSIS_FAILED = static_cast<int>(0x80000000u);

// A row of the product table, keyed by ticket type.
struct ProductInfoVur_t {
    unsigned int ProductType;  // the ticket type
    char ProductNameCN[100];   // the ticket name as the parameter file gives it (GBK), zero-terminated
    char ProductNameEN[100];   // always empty
};

// A row of the station table, keyed by station code.
struct StationInfoVur_t {
    unsigned int StationId;  // line byte * 256 + station byte
    unsigned int LineId;
    char StationNameCN[100];  // UTF-8, zero-terminated
    char StationNameEN[100];
};

class CParamAnalysis {
  public:
    CParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb);
    virtual ~CParamAnalysis();
    CParamAnalysis(const CParamAnalysis&) = delete;
    CParamAnalysis& operator=(const CParamAnalysis&) = delete;

    // In slot order.
    virtual int ParseParam_Privilege() = 0;
    virtual int ParseParam_LineStationToMemory() = 0;
    virtual int ParseParam_LineStationToXmlFile(char* pszDestFileName) = 0;
    virtual int ParseParam_ProductConfigToMemory() = 0;
    virtual int ParseParam_ProductConfigToXmlFile(char* pszDestFileName) = 0;
    virtual int ParseParam_RechargeConfigToXmlFile(char* pszDestFileName) = 0;
    virtual int ParseParam_SynAfcParamToStandardDb(unsigned int paramId);
    virtual int ParseParam(PROCESS_ID emProcessId);
    virtual int GetStationNameCN(int iStationKey, char* pszStationName);
    virtual int GetStationNameEN(int iStationKey, char* pszStationName);
    virtual int GetProductNameCN(int iProductKey, char* pszStationName);
    virtual int GetProductNameEN(int iProductKey, char* pszStationName);
    virtual int GetStanderParamValue(unsigned int uiParamId, char* szValue);
    virtual int GetStanderParamValue(unsigned int uiParamId, unsigned int* uiValue);
    virtual int PrintLogofStationName();
    virtual int PrintLogofProductName();
    virtual bool IsSupportPrePayCardBuySJTTicket(int iProductType);
    virtual bool IsSupportRechargingTvm(unsigned int uiProductType);
    virtual int ParseAfcParam(char* pszParamId, void* pstFile);

  protected:
    // The object's log, or a logger that writes nothing when the object was given none.
    CLogOper& Log();
    // Logs that the base class answered the operation.
    void BaseAnswerNotice(const char* pszFunction, int iResult);

    std::map<int, ProductInfoVur_t> mapProductInfoVur;
    std::map<int, StationInfoVur_t> mapStationInfoVur;
    PROCESS_ID m_em_ProcessId;  // set by ParseParam before anything is loaded
    CLogOper* m_Log;            // not owned
    PubSleDb* m_Db;             // not owned
};

using CParamAnalysisFactory = CClassFactory<CParamAnalysis, CLogOper*, PubSleDb*>;

// The process's parameter analysis: null until start-up creates it; never destroyed.
extern CParamAnalysis* pstParamAnalysis;
