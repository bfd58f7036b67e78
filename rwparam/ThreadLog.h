// The log adapter of the reader parameter library: one message at a time, through one buffer.
//
//   g_ThreadLogTpu.Init(&log);                                   // before anything is loaded
//   g_ThreadLogTpu.PrintLog(1, "[%s][%d] loaded.", __FUNCTION__, __LINE__);
//   // log (info): "00000000@0000@[GzBizParameter] [Init][12] loaded."
//   // standard output: "[PrintLog][84] PrintLog End m_pLog = [0x...]."
//
// Levels: 1 info, 2 warn, 3 error, 4 fatal, any other debug. A message longer than the buffer is
// cut. Not for two threads at once (the library logs while it loads, on one thread).
#pragma once

#include "GzRWParam.h"
#include "LogOper.h"

class CThreadLog {
  public:
    CThreadLog();
    virtual ~CThreadLog();

    // Binds the adapter to a logger (nothing is logged before). TRUE.
    BOOL Init(CLogOper* pLogOper);
    void PrintLog(unsigned char LogLevel, const char* pszLog, ...) QV_PRINTF(3, 4);

    static const int LOG_BUFFER_SIZE = 15000;

    CLogOper* m_pLog;
    char m_LogBuffer[LOG_BUFFER_SIZE];
};

extern CThreadLog g_ThreadLogTpu;
