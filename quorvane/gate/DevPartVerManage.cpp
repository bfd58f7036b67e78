/*
 * Keeps the version rows in the database. The constructor stores the log and database pointers.
 * UpdateDevPartVer builds one update statement per call, passes the version, date and time through
 * CSqlBoundValues, runs it and logs the statement and any failure. The card-reader call does
 * nothing.
 */
#include "DevPartVerManage.h"

#include <cstdio>
#include <string>

#include "LogOper.h"
#include "PubSleByteTrans.h"
#include "PubSleDb.h"
#include "SqlBoundValues.h"

CDevPartVerManage::CDevPartVerManage(CLogOper* pSleLog, PubSleDb* pSleDb)
    : m_SleLog(pSleLog), m_SleDb(pSleDb), m_iDeviceType(0) {}

CDevPartVerManage::~CDevPartVerManage() = default;

int CDevPartVerManage::UpdateDevPartVer(EM_DEV_PART_KEY emDevPartId, char* pszMainVer, char* pszSubVer) {
    if (pszMainVer == nullptr) {
        // The log pointer may be null, and every log call here checks it first.
        if (m_SleLog != nullptr) m_SleLog->LogDebug(0, 0, "[%s][%d]入参版本信息为空 ", __FILE__, __LINE__);
        return 0;
    }
    char szDate[9] = {0}, szTime[7] = {0};
    GetCurrentTimeStr(szDate, szTime);
    char szPartId[8];
    // The key goes straight into the statement as two hex digits; DEV_PART_KEY_CARD_READER_ONE,
    // 0xD1, gives 'D1'.
    snprintf(szPartId, sizeof szPartId, "%02X", static_cast<unsigned int>(emDevPartId) & 0xFFu);

    CSqlBoundValues values;
    // A null sub version is stored as empty text.
    std::string strSql = "update DEV_PART_VERSION set MainVer=" + values.Text(std::string(pszMainVer)) +
                         ", SubVer=" + values.Text(std::string(pszSubVer != nullptr ? pszSubVer : "")) +
                         ", Update_date=" + values.Text(szDate, sizeof szDate) +
                         ", Update_time=" + values.Text(szTime, sizeof szTime) + " where DevPartID='" +
                         szPartId + "';";
    if (m_SleLog != nullptr) {
        m_SleLog->LogError(0, 0, "[%s][%d]pszMainVer = %s  emDevType = %02X ", __FILE__, __LINE__, pszMainVer,
                           static_cast<unsigned int>(emDevPartId));
        m_SleLog->LogError(0, 0, "[%s][%d]执行SQL %s ", __FILE__, __LINE__, strSql.c_str());
    }
    char szErr[256] = {0};
    // A non-zero result from Run counts as failure, and szErr holds its message for the log.
    if (values.Run(m_SleDb, strSql.c_str(), szErr, sizeof szErr) != 0 && m_SleLog != nullptr)
        m_SleLog->LogError(0, 0, "[%s][%d]执行版本信息更新失败！ %s ", __FILE__, __LINE__, szErr);
    return 1;
}

int CDevPartVerManage::UpdateCardReaderParamVer(int, CTpuApp*) { return 1; }
