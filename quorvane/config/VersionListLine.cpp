/*
 * Decodes one line of the version list and checks each field before it can reach a path.
 * CFieldReader cuts the comma-ended fields in order. ParseVersionListLine first takes the type,
 * version and name, reporting a missing field before any content is checked, then takes the
 * optional target folder and archive flag. IsAcceptedTargetDir resolves "." and ".." over a stack
 * of names before requiring "/data/Afc/" plus at least one more folder.
 */
#include "VersionListLine.h"

#include <vector>

const char* const VERSION_DEFAULT_TARGET_DIR = "/data/Afc/Config/";

namespace {

// Explicit ASCII ranges keep the test independent of the C locale, unlike isalnum.
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsNameChar(char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-'; }

// An empty string returns true, so length limits must be enforced by the callers.
bool AllAlnum(const std::string& s) {
    for (char c : s)
        if (!IsAlnum(c)) return false;
    return true;
}

// Walks the comma-ended fields of a line.
class CFieldReader {
  public:
    CFieldReader(const char* p, size_t n) : m_p(p), m_n(n) {}
    // The next field; false when it is missing (no comma after it, or shorter than two characters).
    // Once no comma is left, every further field is missing.
    bool Next(std::string& strField) {
        strField.clear();
        size_t comma = m_pos;
        while (comma < m_n && m_p[comma] != ',') ++comma;
        if (comma >= m_n) {
            // Moving to the end makes every later call fail at once.
            m_pos = m_n;
            return false;
        }
        strField.assign(m_p + m_pos, comma - m_pos);
        m_pos = comma + 1;
        return strField.size() >= 2;
    }

  private:
    const char* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

// "20240501.01" passes (8 and 2 characters). "20240501.001" fails on the number part. "a.b.c"
// splits at the first dot, leaving "b.c", whose dot is not alphanumeric.
bool IsAcceptedVersion(const std::string& strVersion) {
    const size_t dot = strVersion.find('.');
    if (dot == std::string::npos) return AllAlnum(strVersion);  // refused by the caller when it matters
    const std::string strDate = strVersion.substr(0, dot);
    const std::string strNo = strVersion.substr(dot + 1);
    return strDate.size() <= VERSION_DATE_MAX && strNo.size() <= VERSION_NO_MAX && AllAlnum(strDate) &&
           AllAlnum(strNo);
}

}  // namespace

bool IsPlainFileName(const std::string& strName) {
    if (strName.empty() || strName.size() > VERSION_PATH_MAX || strName == "." || strName == "..")
        return false;
    for (char c : strName)
        if (!IsNameChar(c)) return false;
    return true;
}

// "/data/Afc/x/../Config/" resolves to data, Afc, Config and is accepted. "/data/Afc/" gives only
// two names and is refused. "/../x" is refused at the "..".
bool IsAcceptedTargetDir(const std::string& strDir) {
    if (strDir.empty() || strDir.size() > VERSION_PATH_MAX || strDir[0] != '/') return false;
    std::vector<std::string> parts;
    size_t pos = 1;
    // Using <= lets the last name after the final slash be read. A trailing slash yields an empty
    // part, which is skipped.
    while (pos <= strDir.size()) {
        size_t slash = strDir.find('/', pos);
        if (slash == std::string::npos) slash = strDir.size();
        const std::string part = strDir.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return false;  // above the root
            parts.pop_back();
            continue;
        }
        if (!IsPlainFileName(part)) return false;
        parts.push_back(part);
    }
    return parts.size() >= 3 && parts[0] == "data" && parts[1] == "Afc";
}

VERSION_LINE_RESULT ParseVersionListLine(const char* pLine, size_t nLen, ST_VERSION_LINE& stLine) {
    // Resetting the output keeps fields from an earlier line out of this result.
    stLine = ST_VERSION_LINE();
    if (pLine == nullptr) nLen = 0;
    // The comment test comes before the length check, so a long '#' line is still a comment.
    if (nLen > 0 && pLine[0] == '#') return VERSION_LINE_COMMENT;
    if (nLen > 0 && pLine[nLen - 1] == '\n') --nLen;
    if (nLen > 0 && pLine[nLen - 1] == '\r') --nLen;
    if (nLen > VERSION_LINE_MAX) return VERSION_LINE_TOO_LONG;

    CFieldReader fields(pLine, nLen);
    if (!fields.Next(stLine.strType)) return VERSION_LINE_NO_TYPE;
    if (!fields.Next(stLine.strVersion)) return VERSION_LINE_NO_VERSION;
    if (!fields.Next(stLine.strName)) return VERSION_LINE_NO_NAME;
    if (stLine.strType.size() > VERSION_TYPE_MAX || !AllAlnum(stLine.strType)) return VERSION_LINE_BAD_TYPE;
    if (!IsAcceptedVersion(stLine.strVersion)) return VERSION_LINE_BAD_VERSION;
    if (!IsPlainFileName(stLine.strName)) return VERSION_LINE_BAD_NAME;

    // A listed folder shorter than two characters, such as "/", counts as missing and is replaced
    // by the default.
    if (fields.Next(stLine.strTargetDir)) {
        stLine.eTarget =
            IsAcceptedTargetDir(stLine.strTargetDir) ? VERSION_TARGET_FOUND : VERSION_TARGET_REFUSED;
    } else {
        stLine.eTarget = VERSION_TARGET_MISSING;
        stLine.strTargetDir = VERSION_DEFAULT_TARGET_DIR;
    }
    std::string strZip;
    // The flag needs its own trailing comma: a final "true" with no comma leaves bZipFound and
    // bZipped false.
    stLine.bZipFound = fields.Next(strZip);
    stLine.bZipped = stLine.bZipFound && strZip == "true";
    return VERSION_LINE_ENTRY;
}
