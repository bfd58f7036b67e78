// Feeds arbitrary bytes to the SysRuntime.cfg line decoder and checks what it promises: an entry's
// name is 1 to 99 characters without '=' or a zero, its value at most 255 characters without a blank,
// tab, CR, LF or zero, and both are taken from the line as it stands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SpecParamAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* line = reinterpret_cast<const char*>(data);
    std::string name = "unchanged", value = "unchanged";
    const RUNTIME_LINE_RESULT r = ParseRuntimeCfgLine(line, size, name, value);
    if (r != RUNTIME_LINE_ENTRY) {
        if (name != "unchanged" || value != "unchanged") abort();
        return 0;
    }
    if (name.empty() || name.size() > RUNTIME_NAME_MAX || value.size() > SPEC_VALUE_MAX) abort();
    if (name.find('=') != std::string::npos || name.find('\0') != std::string::npos) abort();
    if (value.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) abort();
    if (size < name.size() + 1 + value.size()) abort();
    if (memcmp(line, name.data(), name.size()) != 0 || line[name.size()] != '=') abort();
    if (memcmp(line + name.size() + 1, value.data(), value.size()) != 0) abort();
    return 0;
}
