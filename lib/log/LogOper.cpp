/*
 * Binds an object to one log4cpp category and writes printf-style messages to it at five levels.
 * SetConfigureFile or InitLogInstance must succeed first; until then every logging method returns
 * without writing. Each log method forwards its arguments to Write, which formats them after an
 * optional "code@subcode@" prefix, cuts the result to MAX_MESSAGE characters and sends it to the
 * category at the requested level. A process-wide flag, set by an exit handler, silences every
 * instance once exit begins.
 */
#include "LogOper.h"

#include <fcntl.h>
#include <log4cpp/Category.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/PropertyConfigurator.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Layout for the fallback appender only: priority padded to five characters, a timestamp with
// milliseconds, then the message.
const char* const kPattern = "$%5p %d{%Y-%m-%d %H:%M:%S.%l}@%m%n";

// The category is kept as an untyped handle; this turns it back, and null stays null.
log4cpp::Category* Cat(void* h) { return static_cast<log4cpp::Category*>(h); }

// The library destroys its categories at exit. Objects destroyed after that (threads joined by
// global destructors) may still log: from the moment exit begins, logging writes nothing. The handler
// is registered once the library's hierarchy exists, so it runs before the hierarchy is destroyed.
std::atomic<bool> g_bExiting{false};
// Many objects bind, and so call this, but call_once registers a single exit handler.
void MarkExitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { atexit([] { g_bExiting = true; }); });
}

// Configures log4cpp from a property file; false (with the "Configure Problem " line) on failure.
bool ConfigureFromFile(const char* pszConfigFile) {
    try {
        // A null path is passed on as an empty string, never as null.
        log4cpp::PropertyConfigurator::configure(pszConfigFile ? pszConfigFile : "");
        return true;
    } catch (const log4cpp::ConfigureFailure& e) {
        // Only these two exception families are caught here; any other propagates to the caller.
        fprintf(stdout, "Configure Problem %s\n", e.what());
        fflush(stdout);
    } catch (const std::exception& e) {
        fprintf(stdout, "Configure Problem %s\n", e.what());
        fflush(stdout);
    }
    return false;
}

}  // namespace

// Leak checking (sanitizer builds, the process and the tests alike): log4cpp keeps the appenders and
// layouts it creates for the life of the process, and its property configurator loses those it made
// the time before whenever it configures again (the process does so on every binding, ten times at
// start-up). Those are the library's, not ours: a process leaving normally reports only its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:liblog4cpp.so\n"; }

CLogOper::CLogOper() : m_hCategory(nullptr) {}
CLogOper::~CLogOper() = default;

// Uses the category from the property file when the file loads and defines it; otherwise builds a
// rolling-file fallback for it. Both paths return true.
bool CLogOper::SetConfigureFile(const char* pszConfigFile, const char* pszCategory, const char* pszLogFile,
                                int iMaxFileSize, int iMaxBackup, const char* pszPriority) {
    // Cleared first so a rebinding object never keeps its previous category if the steps below do
    // not finish.
    m_hCategory = nullptr;
    log4cpp::Category::getRoot();  // the hierarchy exists from here on
    MarkExitOnce();
    const std::string category = pszCategory ? pszCategory : "";
    if (ConfigureFromFile(pszConfigFile)) {
        // exists returns null for a category the file did not define; that case falls through to
        // the fallback, as does a file that failed to load.
        if (log4cpp::Category* existing = log4cpp::Category::exists(category)) {
            m_hCategory = existing;
            return true;
        }
    }

    auto* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern(kPattern);
    // Appends to an existing file and creates new ones with mode 0644.
    auto* appender = new log4cpp::RollingFileAppender("RollingFileAppender", pszLogFile ? pszLogFile : "",
                                                      static_cast<size_t>(iMaxFileSize),
                                                      static_cast<unsigned int>(iMaxBackup), true, 0644);
    appender->setLayout(layout);
    log4cpp::Category& cat = log4cpp::Category::getInstance(category);
    m_hCategory = &cat;
    cat.addAppender(appender);
    // Without this, each message would also reach the appenders of the parent categories.
    cat.setAdditivity(false);
    try {
        // An unknown priority name throws; the category keeps its current priority and the binding
        // still counts as a success.
        cat.setPriority(log4cpp::Priority::getPriorityValue(pszPriority ? pszPriority : ""));
    } catch (const std::exception&) {
        fprintf(stdout, "Unknown Priority \" %s\"\n", pszPriority ? pszPriority : "");
        fflush(stdout);
    }
    return true;
}

// Returns 1 at once if already bound, without reloading the file. Unlike SetConfigureFile it has
// no fallback: 0 when the file fails or does not define the category.
int CLogOper::InitLogInstance(const char* pszConfigFile, const char* pszCategory) {
    if (m_hCategory) return 1;
    log4cpp::Category::getRoot();
    MarkExitOnce();
    if (!ConfigureFromFile(pszConfigFile)) return 0;
    if (log4cpp::Category* existing = log4cpp::Category::exists(pszCategory ? pszCategory : "")) {
        m_hCategory = existing;
        return 1;
    }
    return 0;
}

void CLogOper::Write(Level level, const char* pszPrefix, const char* pszFormat, va_list args) const {
    log4cpp::Category* cat = Cat(m_hCategory);
    // Unbound, null format or process exiting: the message is dropped silently.
    if (!cat || !pszFormat || g_bExiting) return;

    // Format on the heap (threads with small stacks log too); a short message needs one pass.
    std::string text(pszPrefix ? pszPrefix : "");
    const size_t prefixLen = text.size();
    char small[512];
    va_list copy;
    // A copy is consumed by the first pass, so args stays intact for the second pass below.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, pszFormat, copy);
    va_end(copy);
    // A formatting error drops the whole message.
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        text.append(small, static_cast<size_t>(n));
    } else {
        // Example: a 600-character message gives n = 600, which does not fit in 512, so the string
        // grows by 601 (room for the terminator), is formatted in place, then trimmed to prefixLen
        // + 600.
        text.resize(prefixLen + static_cast<size_t>(n) + 1);
        vsnprintf(&text[prefixLen], static_cast<size_t>(n) + 1, pszFormat, args);
        text.resize(prefixLen + static_cast<size_t>(n));
    }
    // The cap counts the prefix as well as the formatted text.
    if (text.size() > static_cast<size_t>(MAX_MESSAGE)) text.resize(MAX_MESSAGE);

    // A level value outside these five writes nothing.
    switch (level) {
        case LEVEL_DEBUG: cat->debug(text); break;
        case LEVEL_INFO: cat->info(text); break;
        case LEVEL_WARN: cat->warn(text); break;
        case LEVEL_ERROR: cat->error(text); break;
        case LEVEL_FATAL: cat->fatal(text); break;
    }
}

// Checks the binding before va_start, so an unbound object does no work at all.
#define QV_LOG_LEVEL_DEF(Cls, Name, Lvl)                                                                   \
    void Cls::Name(const char* pszFormat, ...) {                                                           \
        if (!m_hCategory) return;                                                                          \
        va_list args;                                                                                      \
        va_start(args, pszFormat);                                                                         \
        Write(Lvl, nullptr, pszFormat, args);                                                              \
        va_end(args);                                                                                      \
    }
// The string form prints null codes as "(null)"; the integer form zero-pads, e.g. 42 and 7 give
// "00000042@0007@".
#define QV_LOG_CODE_DEF(Name, Lvl)                                                                         \
    void CLogOper::Name(const char* pszCode, const char* pszSubCode, const char* pszFormat, ...) {         \
        if (!m_hCategory) return;                                                                          \
        std::string prefix = std::string(pszCode ? pszCode : "(null)") + "@" +                             \
                             (pszSubCode ? pszSubCode : "(null)") + "@";                                   \
        va_list args;                                                                                      \
        va_start(args, pszFormat);                                                                         \
        Write(Lvl, prefix.c_str(), pszFormat, args);                                                       \
        va_end(args);                                                                                      \
    }                                                                                                      \
    void CLogOper::Name(int iCode, int iSubCode, const char* pszFormat, ...) {                             \
        if (!m_hCategory) return;                                                                          \
        char prefix[32];                                                                                   \
        snprintf(prefix, sizeof prefix, "%08d@%04d@", iCode, iSubCode);                                    \
        va_list args;                                                                                      \
        va_start(args, pszFormat);                                                                         \
        Write(Lvl, prefix, pszFormat, args);                                                               \
        va_end(args);                                                                                      \
    }

// CLogOper gets both the plain and the code-prefixed forms; CLogOper2 gets only the plain forms.
QV_LOG_LEVEL_DEF(CLogOper, LogDebug, LEVEL_DEBUG)
QV_LOG_LEVEL_DEF(CLogOper, LogInfo, LEVEL_INFO)
QV_LOG_LEVEL_DEF(CLogOper, LogWarn, LEVEL_WARN)
QV_LOG_LEVEL_DEF(CLogOper, LogError, LEVEL_ERROR)
QV_LOG_LEVEL_DEF(CLogOper, LogFatal, LEVEL_FATAL)
QV_LOG_CODE_DEF(LogDebug, LEVEL_DEBUG)
QV_LOG_CODE_DEF(LogInfo, LEVEL_INFO)
QV_LOG_CODE_DEF(LogWarn, LEVEL_WARN)
QV_LOG_CODE_DEF(LogError, LEVEL_ERROR)
QV_LOG_CODE_DEF(LogFatal, LEVEL_FATAL)
QV_LOG_LEVEL_DEF(CLogOper2, LogDebug, LEVEL_DEBUG)
QV_LOG_LEVEL_DEF(CLogOper2, LogInfo, LEVEL_INFO)
QV_LOG_LEVEL_DEF(CLogOper2, LogWarn, LEVEL_WARN)
QV_LOG_LEVEL_DEF(CLogOper2, LogError, LEVEL_ERROR)
QV_LOG_LEVEL_DEF(CLogOper2, LogFatal, LEVEL_FATAL)
