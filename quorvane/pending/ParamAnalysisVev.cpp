// Stand-in for the operation of the parameter analysis that is not built yet: the line-map export. It
// logs that it is not built and answers what the operation answers when its parameter file is missing.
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

int CParamAnalysisVev::ParseParam_TvmUIVersionToXmlFile(char* pszDestPicPath, char* pszTvmUICfgFilePath) {
    const std::string strArgs = Arg(pszDestPicPath) + ", " + Arg(pszTvmUICfgFilePath);
    return NotBuilt(Log(), __FUNCTION__, strArgs.c_str(), PARAM_ANALYSIS_FILE_FAILED);
}
