/*
 * Defines the ticket-box table and a holder whose constructor stores its three pointers and zeroes
 * every table entry.
 */
#include "BoxInfoProcess.h"

#include <cstring>

#include "ErrorCode.h"
#include "ProcessGlobals.h"

ST_TIC_BOX_INFO g_stTicBoxInfo[TIC_BOX_COUNT];


cBoxInfoProcess::cBoxInfoProcess(CLogOper* pSleLog, PubSleDb* pSleDb, cErrorCode* pErrorCode)
    : m_SleLog(pSleLog), m_SleDb(pSleDb), m_ErrorCode(pErrorCode) {
    memset(g_stTicBoxInfo, 0, sizeof g_stTicBoxInfo);
}

cBoxInfoProcess::~cBoxInfoProcess() = default;
