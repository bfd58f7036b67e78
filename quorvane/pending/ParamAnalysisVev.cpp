// Stand-ins for the operations of the parameter analysis that are not built yet: the station and
// product tables with their files, the operator-rights import, the line-map export and the
// synchronisations other equipment uses. Each logs that it is not built and answers what the
// operation answers when its parameter file is missing.
#include "ParamAnalysisVev.h"

#include <string>

#include "LogOper.h"

namespace {

const char* const kClass = "CParamAnalysisVev";

int NotBuilt(CLogOper& log, const char* pszFunction, const char* pszArgs, int iResult) {
    log.LogWarn(0, 0, "%s.%s()-[%d] (%s) not built yet, answers as without its parameter file [%08X]", kClass,
                pszFunction, __LINE__, pszArgs, static_cast<unsigned int>(iResult));
    return iResult;
}

std::string Arg(const char* psz) { return psz != nullptr ? psz : "NULL"; }

}  // namespace

int CParamAnalysisVev::ParseParam_LineStationToMemory() {
    return NotBuilt(Log(), __FUNCTION__, "", PARAM_ANALYSIS_FILE_FAILED);
}

int CParamAnalysisVev::ParseParam_LineStationToXmlFile(char* pszDestFileName) {
    return NotBuilt(Log(), __FUNCTION__, Arg(pszDestFileName).c_str(), PARAM_ANALYSIS_FILE_FAILED);
}

int CParamAnalysisVev::ParseParam_ProductConfigToMemory() {
    return NotBuilt(Log(), __FUNCTION__, "", PARAM_ANALYSIS_FAILED);
}

int CParamAnalysisVev::ParseParam_ProductConfigToXmlFile(char* pszDestFileName) {
    return NotBuilt(Log(), __FUNCTION__, Arg(pszDestFileName).c_str(), PARAM_ANALYSIS_FILE_FAILED);
}

int CParamAnalysisVev::ParseParam_RechargeConfigToXmlFile(char* pszDestFileName) {
    return NotBuilt(Log(), __FUNCTION__, Arg(pszDestFileName).c_str(), PARAM_ANALYSIS_FILE_FAILED);
}

int CParamAnalysisVev::GetStationNameCN(int iStationKey, char*) {
    return NotBuilt(Log(), __FUNCTION__, std::to_string(iStationKey).c_str(), PARAM_ANALYSIS_FAILED);
}

int CParamAnalysisVev::GetStationNameEN(int iStationKey, char*) {
    return NotBuilt(Log(), __FUNCTION__, std::to_string(iStationKey).c_str(), PARAM_ANALYSIS_FAILED);
}

int CParamAnalysisVev::GetProductNameCN(int iProductKey, char*) {
    return NotBuilt(Log(), __FUNCTION__, std::to_string(iProductKey).c_str(), PARAM_ANALYSIS_FAILED);
}

int CParamAnalysisVev::GetProductNameEN(int iProductKey, char*) {
    return NotBuilt(Log(), __FUNCTION__, std::to_string(iProductKey).c_str(), PARAM_ANALYSIS_FAILED);
}

int CParamAnalysisVev::PrintLogofStationName() {
    return NotBuilt(Log(), __FUNCTION__, "", PARAM_ANALYSIS_FILE_FAILED);
}

int CParamAnalysisVev::PrintLogofProductName() {
    return NotBuilt(Log(), __FUNCTION__, "", PARAM_ANALYSIS_FAILED);
}

bool CParamAnalysisVev::IsSupportPrePayCardBuySJTTicket(int iProductType) {
    return NotBuilt(Log(), __FUNCTION__, std::to_string(iProductType).c_str(), 0) != 0;
}

bool CParamAnalysisVev::IsSupportRechargingTvm(unsigned int uiProductType) {
    return NotBuilt(Log(), __FUNCTION__, std::to_string(uiProductType).c_str(), 0) != 0;
}

int CParamAnalysisVev::ParseParam_TvmUIVersionToXmlFile(char* pszDestPicPath, char* pszTvmUICfgFilePath) {
    const std::string strArgs = Arg(pszDestPicPath) + ", " + Arg(pszTvmUICfgFilePath);
    return NotBuilt(Log(), __FUNCTION__, strArgs.c_str(), PARAM_ANALYSIS_FILE_FAILED);
}

int CParamAnalysisVev::ParseParam_001A_PointCommuInfo() {
    return NotBuilt(Log(), __FUNCTION__, "", PARAM_ANALYSIS_FAILED);
}
