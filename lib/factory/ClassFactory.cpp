/*
 * Writes a factory error line to a bound logger, with the source position, or else to standard
 * error without it.
 */
#include "ClassFactory.h"

namespace factory_internal {

void ReportError(CLogOper* pLog, const char* pszInterface, const std::string& strName, const char* pszWhat) {
    if (pLog != nullptr && pLog->IsBound()) {
        pLog->LogError(0, 0, "[%s][%d]%s: class [%s]: %s", __FILE__, __LINE__, pszInterface, strName.c_str(), pszWhat);
        return;
    }
    fprintf(stderr, "%s: class [%s]: %s\n", pszInterface, strName.c_str(), pszWhat);
}

}  // namespace factory_internal
