// A logger bound to one log4cpp category.
//
//   CLogOper log;
//   log.SetConfigureFile(platform::DataPath("/data/Afc/Config/SLELog.ini").c_str(), "quorvane",
//                        platform::DataPath("/data/Afc/Log/quorvane.log").c_str(), 10485760, 10, "DEBUG");
//   log.LogInfo(0, 0, "[%s][%d]start", __FILE__, __LINE__);   // "00000000@0000@[x.cpp][12]start"
//   log.LogWarn("E1", "S2", "text");                           // "E1@S2@text"
//   log.LogError("plain %d", 5);                               // "plain 5"
//
// The finished text is handed to the category as it stands: a '%' inside an argument stays a '%'.
// An unbound logger accepts every call and writes nothing. One logger may be used by any number of
// threads; binding happens before those threads start.
//
// Beware of the plain form with exactly two further text arguments: LogDebug("%s%s", a, b) picks the
// text-code form. Code in this project uses the numeric-code form (0, 0, ...) or the text-code form.
#pragma once

#include <cstdarg>

#if defined(__GNUC__)
#define QV_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define QV_PRINTF(fmt, first)
#endif

class CLogOper {
public:
    CLogOper();
    CLogOper(const CLogOper& other) = default;
    CLogOper& operator=(const CLogOper& other) = default;
    virtual ~CLogOper();

    // Binds the category the configuration file defines, or creates it with a rolling file.
    bool SetConfigureFile(const char* pszConfigFile, const char* pszCategory, const char* pszLogFile,
                          int iMaxFileSize, int iMaxBackup, const char* pszPriority);
    // Binds the category only when the configuration file defines it. 1 when bound, 0 otherwise.
    int InitLogInstance(const char* pszConfigFile, const char* pszCategory);

    bool IsBound() const { return m_hCategory != nullptr; }

#define QV_LOG_LEVEL_DECL(Name)                                                                       \
    void Name(const char* pszFormat, ...) QV_PRINTF(2, 3);                                             \
    void Name(const char* pszCode, const char* pszSubCode, const char* pszFormat, ...) QV_PRINTF(4, 5); \
    void Name(int iCode, int iSubCode, const char* pszFormat, ...) QV_PRINTF(4, 5);
    QV_LOG_LEVEL_DECL(LogDebug)
    QV_LOG_LEVEL_DECL(LogInfo)
    QV_LOG_LEVEL_DECL(LogWarn)
    QV_LOG_LEVEL_DECL(LogError)
    QV_LOG_LEVEL_DECL(LogFatal)
#undef QV_LOG_LEVEL_DECL

    // Levels in the library's order, for the shared writer below.
    enum Level { LEVEL_DEBUG, LEVEL_INFO, LEVEL_WARN, LEVEL_ERROR, LEVEL_FATAL };
    // Formats prefix + message and writes it at the level. Used by every form above.
    void Write(Level level, const char* pszPrefix, const char* pszFormat, va_list args) const;

    // The longest message (prefix and text) written; longer ones are cut to this length.
    static const int MAX_MESSAGE = 204799;

protected:
    void* m_hCategory;  // log4cpp::Category*, owned by the library's hierarchy
};

// A logger of the same kind with the plain forms only.
class CLogOper2 : public CLogOper {
public:
    void LogDebug(const char* pszFormat, ...) QV_PRINTF(2, 3);
    void LogInfo(const char* pszFormat, ...) QV_PRINTF(2, 3);
    void LogWarn(const char* pszFormat, ...) QV_PRINTF(2, 3);
    void LogError(const char* pszFormat, ...) QV_PRINTF(2, 3);
    void LogFatal(const char* pszFormat, ...) QV_PRINTF(2, 3);
};
