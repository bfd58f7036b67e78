// Feeds arbitrary bytes to the version-list line decoder and checks what it promises for an entry:
// a type of 2 to 4 letters or digits, a plain file name, a version whose parts are short letters or
// digits (or letters and digits without a full stop), a target folder that is accepted, the default or marked
// refused, and "archive" only when the flag field was there; every field taken from the line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "VersionListLine.h"

namespace {

bool AllAlnum(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* line = reinterpret_cast<const char*>(data);
    ST_VERSION_LINE st;
    const VERSION_LINE_RESULT r = ParseVersionListLine(line, size, st);
    if (r != VERSION_LINE_ENTRY) return 0;
    const std::string text(line, size);
    if (size > VERSION_LINE_MAX + 2) abort();
    if (st.strType.size() < 2 || st.strType.size() > VERSION_TYPE_MAX || !AllAlnum(st.strType)) abort();
    if (!IsPlainFileName(st.strName)) abort();
    const size_t dot = st.strVersion.find('.');
    if (st.strVersion.size() < 2) abort();
    if (dot == std::string::npos && !AllAlnum(st.strVersion)) abort();
    if (dot != std::string::npos) {
        const std::string date = st.strVersion.substr(0, dot), no = st.strVersion.substr(dot + 1);
        if (date.size() > VERSION_DATE_MAX || no.size() > VERSION_NO_MAX || !AllAlnum(date) || !AllAlnum(no))
            abort();
    }
    const std::string head = st.strType + "," + st.strVersion + "," + st.strName + ",";
    if (text.compare(0, head.size(), head) != 0) abort();
    switch (st.eTarget) {
        case VERSION_TARGET_FOUND:
            if (!IsAcceptedTargetDir(st.strTargetDir)) abort();
            if (text.compare(head.size(), st.strTargetDir.size() + 1, st.strTargetDir + ",") != 0) abort();
            break;
        case VERSION_TARGET_MISSING:
            if (st.strTargetDir != VERSION_DEFAULT_TARGET_DIR) abort();
            break;
        case VERSION_TARGET_REFUSED:
            if (IsAcceptedTargetDir(st.strTargetDir)) abort();
            break;
    }
    if (st.bZipped && (!st.bZipFound || text.find("true,") == std::string::npos)) abort();
    return 0;
}
