/*
 * Formats each message into the one member buffer and hands it to the bound logger at the level
 * that LogLevel picks. It then always writes a fixed trace line with the logger pointer to
 * standard output, whether or not a logger is bound.
 */
#include "ThreadLog.h"

#include <cstdarg>
#include <cstdio>

CThreadLog g_ThreadLogTpu;

CThreadLog::CThreadLog() : m_pLog(nullptr) { m_LogBuffer[0] = '\0'; }

CThreadLog::~CThreadLog() {}

BOOL CThreadLog::Init(CLogOper* pLogOper) {
    m_pLog = pLogOper;
    return TRUE;
}

void CThreadLog::PrintLog(unsigned char LogLevel, const char* pszLog, ...) {
    va_list args;
    va_start(args, pszLog);
    // vsnprintf cuts the text at LOG_BUFFER_SIZE - 1 characters and always ends it with a NUL.
    vsnprintf(m_LogBuffer, sizeof(m_LogBuffer), pszLog, args);
    va_end(args);
    if (m_pLog != nullptr) {
        switch (LogLevel) {
            case 1:
                // The formatted text goes in as a %s argument, so a % it contains is not read as a
                // format a second time.
                m_pLog->LogInfo(0, 0, "[GzBizParameter] %s", m_LogBuffer);
                break;
            case 2:
                m_pLog->LogWarn(0, 0, "[GzBizParameter] %s", m_LogBuffer);
                break;
            case 3:
                m_pLog->LogError(0, 0, "[GzBizParameter] %s", m_LogBuffer);
                break;
            case 4:
                m_pLog->LogFatal(0, 0, "[GzBizParameter] %s", m_LogBuffer);
                break;
            default:
                m_pLog->LogDebug(0, 0, "[GzBizParameter] %s", m_LogBuffer);
                break;
        }
    }
    printf("[%s][%d] PrintLog End m_pLog = [%p].\n", "PrintLog", 84, static_cast<void*>(m_pLog));
}
