/*
 * Gives CParamAnalysis its default answers. Each operation the base class implements logs a debug
 * notice naming itself and returns a fixed result, 0, or true for the two ticket-type tests,
 * without touching the maps or the database.
 */
#include "ParamAnalysis.h"

#include "LogOper.h"

// Stays null until start-up assigns it; this file never sets or deletes it.
CParamAnalysis* pstParamAnalysis = nullptr;

// The process id starts as PROCESS_ID_UNKNOWN; the log and database pointers are only stored.
CParamAnalysis::CParamAnalysis(CLogOper* m_SleLog, PubSleDb* m_SleDb)
    : m_em_ProcessId(PROCESS_ID_UNKNOWN), m_Log(m_SleLog), m_Db(m_SleDb) {}

CParamAnalysis::~CParamAnalysis() = default;

CLogOper& CParamAnalysis::Log() {
    // A function-local logger, built on first use, stands in when no log was given, so callers
    // never test for null.
    static CLogOper s_unbound;
    return m_Log != nullptr ? *m_Log : s_unbound;
}

void CParamAnalysis::BaseAnswerNotice(const char* pszFunction, int iResult) {
    // __LINE__ is this line, not the caller's; the function name is what tells which operation
    // answered.
    Log().LogDebug(0, 0, "%s.%s()-[%d] not implemented by this class, answers [%d]", "CParamAnalysis",
                   pszFunction, __LINE__, iResult);
}

int CParamAnalysis::ParseParam_SynAfcParamToStandardDb(unsigned int) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::ParseParam(PROCESS_ID) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::GetStationNameCN(int, char*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::GetStationNameEN(int, char*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::GetProductNameCN(int, char*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::GetProductNameEN(int, char*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::GetStanderParamValue(unsigned int, char*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::GetStanderParamValue(unsigned int, unsigned int*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::PrintLogofStationName() {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

int CParamAnalysis::PrintLogofProductName() {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}

bool CParamAnalysis::IsSupportPrePayCardBuySJTTicket(int) {
    BaseAnswerNotice(__FUNCTION__, 1);
    return true;
}

bool CParamAnalysis::IsSupportRechargingTvm(unsigned int) {
    BaseAnswerNotice(__FUNCTION__, 1);
    return true;
}

int CParamAnalysis::ParseAfcParam(char*, void*) {
    BaseAnswerNotice(__FUNCTION__, 0);
    return 0;
}
