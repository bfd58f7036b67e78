// Feeds arbitrary bytes to the OperatringDay.ini line decoder and checks what it promises: a line of
// more than 1023 characters is refused whatever it holds; a time is 1 to 6 digits (blanks after it
// aside) worth 0 to 1440 minutes; a named time belongs to a line that begins with its name; the
// minutes are set exactly when a time was looked at.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StanderParamAnalysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* line = reinterpret_cast<const char*>(data);
    // The text and its body, worked out independently of the decoder.
    const std::string text(line, strnlen(line, size));
    std::string body = text;
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.pop_back();
    int minutes = 7777;
    const OPERDAY_LINE_RESULT r = ParseOperDayLine(line, size, &minutes);
    const size_t eq = body.find('=');
    switch (r) {
        case OPERDAY_LINE_TOO_LONG:
            if (body.size() <= 1023 || minutes != 7777) abort();
            return 0;
        case OPERDAY_LINE_NO_EQUALS:
            if (body.size() > 1023 || eq != std::string::npos || minutes != 7777) abort();
            return 0;
        default:
            break;
    }
    if (body.size() > 1023 || eq == std::string::npos) abort();
    std::string value = body.substr(eq + 1);
    value.erase(value.find_last_not_of(" \t") + 1);
    const bool digits = !value.empty() && value.size() <= 6 && value.find_first_not_of("0123456789") == std::string::npos;
    if (r == OPERDAY_LINE_BAD_TIME) {
        if (digits ? (minutes >= 0 && minutes <= OPERDAY_MINUTES_MAX) : minutes != -1) abort();
        return 0;
    }
    if (!digits || minutes < 0 || minutes > OPERDAY_MINUTES_MAX) abort();
    const long v = strtol(value.c_str(), nullptr, 10);
    if (minutes != static_cast<int>(v / 10000 * 60 + v / 100 % 100)) abort();
    const char* const names[] = {"StartTime", "EndTime", "SwitchTime"};
    int first = -1;  // the first name the line begins with
    for (int i = 0; i < 3 && first < 0; ++i)
        if (body.compare(0, strlen(names[i]), names[i]) == 0) first = i;
    if (first < 0 ? r != OPERDAY_LINE_OTHER : r != static_cast<OPERDAY_LINE_RESULT>(OPERDAY_LINE_START_TIME + first))
        abort();
    return 0;
}
