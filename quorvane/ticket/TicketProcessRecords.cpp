// The usage-data records of a transaction: one passenger-flow row (DATA_YPT_TRAN) per record of a
// passed transaction, and one temp file per record under "/data/Afc/Data/tran_data/", which the
// packer takes into the day's batch files.
//
// Temp file "TRX.<source %03d>.<device code>.<YYYYMMDDhhmmss>.<random %03d>.ud":
//
//   +--------------------------+------------------------------+
//   | source, int32 LE (4)     | usage-data record (6..1024)  |
//   +--------------------------+------------------------------+
//
// A temp file is written whole or not at all (platform::WriteNewFile: an in-progress file without
// "TRX" in its name, flushed, then renamed without replacing), so the packer never sees half a record
// and a name taken in the same second is never overwritten. A pass places its files the same way but
// flushes them only after the door command (platform::PlaceNewFile, then FlushPlacedUdRecords in the
// same handling): the reader has debited the card already, so an earlier flush would save nothing on a
// power loss, and the file under its name survives the end of the process. A record whose file cannot
// be created is kept in memory (at most UD_KEPT_RECORDS_MAX) and written before the next record and at
// each worker cycle, since the reader has already written the card.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IpcAgUiSendProc.h"
#include "ModeManage.h"
#include "Platform.h"
#include "ProcessGlobals.h"
#include "PubSleByteTrans.h"
#include "SpecParamAnalysis.h"
#include "SqlBoundValues.h"
#include "StatusData.h"
#include "TicketProcess.h"

namespace {

const char kTranDataDir[] = "/data/Afc/Data/tran_data";
const int kUdTmpHeadLen = 4;     // the source
const int kUdTmpMinLen = 10;     // a shorter file is never a record
const int kUdTmpMaxUdLen = 1024;  // the most usage data a temp file may hold
const int kSuffixCount = 1000;
// Random suffixes drawn for a name before the free ones are taken in order.
const int kSuffixDraws = 8;
const int kQrSource = 201;

void PutLe32(int32_t iValue, char* pOut) {
    const uint32_t u = static_cast<uint32_t>(iValue);
    pOut[0] = static_cast<char>(u & 0xFF);
    pOut[1] = static_cast<char>((u >> 8) & 0xFF);
    pOut[2] = static_cast<char>((u >> 16) & 0xFF);
    pOut[3] = static_cast<char>((u >> 24) & 0xFF);
}

int32_t GetLe32(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

std::string HexText(const std::string& strBytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string strText;
    strText.reserve(strBytes.size() * 2);
    for (unsigned char c : strBytes) {
        strText += kDigits[c >> 4];
        strText += kDigits[c & 15];
    }
    return strText;
}

// Local date and time YYYYMMDDhhmmss of the process clock.
void NowText(char (&szDateTime)[15], time_t* pNow) {
    const time_t now = platform::WallSeconds();
    ConvertSecToString(static_cast<int>(now), szDateTime);
    if (pNow) *pNow = now;
}

}  // namespace

int CTicketProcess::InitUdRecords() {
    const std::string strDir = platform::DataPath(kTranDataDir);
    const int iRemoved = platform::RemoveInProgressFiles(strDir);
    if (iRemoved < 0)
        g_LogOper.LogError(0, 0, "[%s][%d] Read Dir [%s] Error: [%s]", __FILE__, __LINE__, strDir.c_str(),
                           strerror(errno));
    else if (iRemoved > 0)
        g_LogOper.LogInfo(0, 0, "[%s][%d] %d unfinished tmp UD file(s) removed from [%s]", __FILE__, __LINE__,
                          iRemoved, strDir.c_str());
    return iRemoved;
}

int CTicketProcess::SaveUdToTmpFile(char* pUDContent, int iUDLength, int txnSource, __TRANRESULT_VUR* pstTranResult,
                                    bool Entry) {
    return SaveUdRecord(pUDContent, iUDLength, txnSource, pstTranResult, Entry, false);
}

int CTicketProcess::SaveUdRecord(char* pUDContent, int iUDLength, int txnSource, __TRANRESULT_VUR* pstTranResult,
                                 bool Entry, bool bFlushLater) {
    SaveUdToDB(pUDContent, iUDLength, txnSource, pstTranResult, Entry);
    if (iUDLength < 0 || (iUDLength > 0 && pUDContent == nullptr)) {
        g_LogOper.LogError(0, 0, "[%s][%d] UD record refused: length %d, content %s", __FILE__, __LINE__, iUDLength,
                           pUDContent ? "given" : "missing");
        return -1;
    }
    ST_KEPT_UD stRecord;
    stRecord.iTxnSource = txnSource;
    stRecord.strUd.assign(pUDContent ? pUDContent : "", static_cast<size_t>(iUDLength));
    NowText(stRecord.szDateTime, nullptr);

    std::lock_guard<std::mutex> lock(m_MutexKeptUd);
    FlushKeptUdRecordsLocked();
    std::string strName;
    const int iErr = WriteUdTmpFile(stRecord, &strName, bFlushLater);
    if (iErr == 0) {
        g_LogOper.LogInfo(0, 0, "[%s][%d] Save UD tmp file [%s] OK.", __FILE__, __LINE__, strName.c_str());
        return 0;
    }

    // The line names the function the transaction calls, whichever way the file was written.
    g_LogOper.LogFatal(0, 0, "[%s][%s][%d] file Open Error is = [%s], error: [%s]\n", __FILE__, "SaveUdToTmpFile",
                       __LINE__, strName.c_str(), strerror(iErr));
    if (!m_bUdFault) {
        // What is found now is restored once every kept record is written (FlushKeptUdRecords).
        m_bUdFault = true;
        m_bUdFaultDbFlag = g_cPubSleDb.GetDbStatus();
        m_sUdFaultDiskUse = g_cStatusData.GetStValue(SYSTEM_DB_DISK_USE);
    }
    g_cPubSleDb.SetDbStatus(false);
    g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, static_cast<short>(iErr));
    PostModeProcess();

    if (m_KeptUdDeque.size() < UD_KEPT_RECORDS_MAX) {
        m_KeptUdDeque.push_back(stRecord);
        g_LogOper.LogError(0, 0, "[%s][%d] UD record kept in memory until its tmp file can be written, %d kept.",
                           __FILE__, __LINE__, static_cast<int>(m_KeptUdDeque.size()));
    } else {
        g_LogOper.LogFatal(0, 0, "[%s][%d] UD record lost, %d records kept already: source %d, time %s, UD [%s]",
                           __FILE__, __LINE__, static_cast<int>(m_KeptUdDeque.size()), stRecord.iTxnSource,
                           stRecord.szDateTime, HexText(stRecord.strUd).c_str());
    }
    return -1;
}

int CTicketProcess::WriteUdTmpFile(const ST_KEPT_UD& stRecord, std::string* pstrName, bool bFlushLater) {
    const std::string strDir = platform::DataPath(kTranDataDir);
    if (access(strDir.c_str(), R_OK) != 0) platform::MakeDirs(strDir);  // its failure shows in the write

    char szDeviceCode[32] = {0};
    g_SpecParam.GetSpecParamValue(DEVICE_CODE, szDeviceCode, sizeof szDeviceCode);
    const std::string strBytes = KeptUdFileBytes(stRecord);

    // A name taken in the same second gets another suffix: a few random draws, then the free ones in
    // order, so that a record finds a name while any is free.
    int iSuffix = rand() % kSuffixCount;
    int iErr = EEXIST;
    for (int iTry = 0; iTry < kSuffixDraws + kSuffixCount && iErr == EEXIST; ++iTry) {
        if (iTry > 0) iSuffix = iTry < kSuffixDraws ? rand() % kSuffixCount : (iSuffix + 1) % kSuffixCount;
        char szName[128];
        snprintf(szName, sizeof szName, "/TRX.%03d.%s.%.14s.%03d.ud", stRecord.iTxnSource, szDeviceCode,
                 stRecord.szDateTime, iSuffix);
        *pstrName = strDir + szName;
        struct stat st;
        if (lstat(pstrName->c_str(), &st) == 0) continue;  // taken: no need to write it to learn that
        if (!bFlushLater) {
            iErr = platform::WriteNewFile(*pstrName, strBytes) == 0 ? 0 : errno;
            continue;
        }
        platform::PlacedFile placed;
        iErr = platform::PlaceNewFile(*pstrName, strBytes, &placed) == 0 ? 0 : errno;
        if (iErr == 0) m_PlacedUd.push_back(placed);
    }
    return iErr;
}

int CTicketProcess::FlushPlacedUdRecords() {
    std::lock_guard<std::mutex> lock(m_MutexKeptUd);
    int iFailed = 0;
    for (platform::PlacedFile& placed : m_PlacedUd) {
        if (platform::SyncPlacedFile(&placed) == 0) continue;
        ++iFailed;
        g_LogOper.LogFatal(0, 0, "[%s][%d] UD tmp file [%s] not flushed to the disk: [%s]", __FILE__, __LINE__,
                           placed.path.c_str(), strerror(errno));
    }
    m_PlacedUd.clear();
    return iFailed;
}

int CTicketProcess::FlushKeptUdRecords() {
    {
        // What the fault road captured is given back under the lock it was captured under: a record
        // failing meanwhile captures the state before the fault, never the one the road set itself.
        std::lock_guard<std::mutex> lock(m_MutexKeptUd);
        if (m_KeptUdDeque.empty() && !m_bUdFault) return 0;
        const int iLeft = FlushKeptUdRecordsLocked();
        if (iLeft > 0 || !m_bUdFault) return iLeft;
        m_bUdFault = false;
        if (m_bUdFaultDbFlag) g_cPubSleDb.SetDbStatus(true);
        g_cStatusData.SetStValue(SYSTEM_DB_DISK_USE, m_sUdFaultDiskUse);
        g_LogOper.LogInfo(0, 0,
                          "[%s][%d] Every kept UD record written: storage usable again, service mode recalculated.",
                          __FILE__, __LINE__);
    }
    g_ModeManage.ParseAndChangeMode();
    return 0;
}

int CTicketProcess::StopUdRecords() {
    FlushPlacedUdRecords();
    std::lock_guard<std::mutex> lock(m_MutexKeptUd);
    for (auto it = m_KeptUdDeque.begin(); it != m_KeptUdDeque.end();) {
        // One more attempt for each names its file and says why it cannot be written.
        std::string strName;
        const int iErr = WriteUdTmpFile(*it, &strName, false);
        if (iErr == 0) {
            const ST_KEPT_UD stWritten = std::move(*it);
            it = m_KeptUdDeque.erase(it);
            LogKeptUdWritten(stWritten, strName, "at stop");
            continue;
        }
        ST_KEPT_UD& stRecord = *it++;
        if (stRecord.bLoggedLost) continue;  // its bytes are in the log already
        stRecord.bLoggedLost = true;
        const std::string strBytes = KeptUdFileBytes(stRecord);
        g_LogOper.LogFatal(0, 0,
                           "[%s][%d] UD record lost at stop: tmp file [%s] not written, error: [%s], source %d, "
                           "time %s, %d bytes [%s]",
                           __FILE__, __LINE__, strName.c_str(), strerror(iErr), stRecord.iTxnSource,
                           stRecord.szDateTime, static_cast<int>(strBytes.size()), HexText(strBytes).c_str());
    }
    return static_cast<int>(m_KeptUdDeque.size());
}

int CTicketProcess::FlushKeptUdRecordsLocked() {
    while (!m_KeptUdDeque.empty()) {
        std::string strName;
        if (WriteUdTmpFile(m_KeptUdDeque.front(), &strName, false) != 0) break;
        const ST_KEPT_UD stRecord = std::move(m_KeptUdDeque.front());
        m_KeptUdDeque.pop_front();
        LogKeptUdWritten(stRecord, strName, "");
    }
    return static_cast<int>(m_KeptUdDeque.size());
}

void CTicketProcess::LogKeptUdWritten(const ST_KEPT_UD& stRecord, const std::string& strName, const char* pszWhen) {
    if (!stRecord.bLoggedLost) {
        g_LogOper.LogInfo(0, 0, "[%s][%d] Kept UD record saved to tmp file [%s]%s%s, %d still kept.", __FILE__,
                          __LINE__, strName.c_str(), *pszWhen ? " " : "", pszWhen,
                          static_cast<int>(m_KeptUdDeque.size()));
        return;
    }
    // A stop logged it as lost: whoever recovers records from the log must not key it in twice.
    const std::string strBytes = KeptUdFileBytes(stRecord);
    g_LogOper.LogFatal(0, 0,
                       "[%s][%d] UD record logged as lost at stop written after all: tmp file [%s], source %d, "
                       "time %s, %d bytes [%s]: not to be recovered from the log",
                       __FILE__, __LINE__, strName.c_str(), stRecord.iTxnSource, stRecord.szDateTime,
                       static_cast<int>(strBytes.size()), HexText(strBytes).c_str());
}

std::string CTicketProcess::KeptUdFileBytes(const ST_KEPT_UD& stRecord) {
    std::string strBytes(kUdTmpHeadLen, '\0');
    PutLe32(stRecord.iTxnSource, &strBytes[0]);
    return strBytes + stRecord.strUd;
}

size_t CTicketProcess::KeptUdRecordCount() {
    std::lock_guard<std::mutex> lock(m_MutexKeptUd);
    return m_KeptUdDeque.size();
}

int CTicketProcess::SaveUdToDB(char*, int iUDLength, int, __TRANRESULT_VUR* pstTranResult, bool bEntry) {
    if (pstTranResult == nullptr || pstTranResult->TranResultCode != 0) return 0;

    char szDateTime[15];
    time_t now = 0;
    NowText(szDateTime, &now);
    const std::string strDate(szDateTime, 8);
    const std::string strTime(szDateTime + 8, 6);
    const int iIssuer = static_cast<int>(pstTranResult->emVurProductIssuerId);
    const int iCategory =
        pstTranResult->CardPhysicaltype == kQrSource ? iIssuer : CIpcAgUiSendProc().Map_Local_Issuer_Id(iIssuer);

    // The card number comes from the reader or a QR check: every text goes as a bound value.
    CSqlBoundValues values;
    char szHead[512];
    snprintf(szHead, sizeof szHead,
             "INSERT INTO DATA_YPT_TRAN ( TEST_FLAG,BUSI_PUB_SN, UD_LENGTH, UD_SUB_TYPE, "
             "UD_TYPE,UDSN,UD_CATEGORY,CARD_SN,OPERATOR_ID,BUSI_TIME,BUSI_DATE,BUSI_TYPE_CN,BUSI_TYPE,TRANS_ID)"
             "VALUES (%d,%d,%d,%d,%d,%d,%d,",
             -1, static_cast<int>(pstTranResult->GroupAuthCount), iUDLength,
             static_cast<int>(pstTranResult->ProductyType), 0, 0, iCategory);
    const std::string strSql = std::string(szHead) + values.Text(pstTranResult->CardNo, sizeof pstTranResult->CardNo) +
                               ",''," + values.Text(strTime) + "," + values.Text(strDate) + "," +
                               values.Text(bEntry ? "进站" : "出站") + ",'" + (bEntry ? "1" : "2") + "','" +
                               std::to_string(static_cast<int>(now)) + "');";
    char szCardNo[sizeof pstTranResult->CardNo + 1] = {0};
    memcpy(szCardNo, pstTranResult->CardNo, sizeof pstTranResult->CardNo);
    g_LogOper.LogDebug(0, 0, "[%s][%d] %s CARD_SN[%s] BUSI_DATE[%s] BUSI_TIME[%s]", __FILE__, __LINE__,
                       strSql.c_str(), szCardNo, strDate.c_str(), strTime.c_str());

    char szErrorMsg[256] = {0};
    const int iRet = values.Run(&g_cPubSleDb, strSql.c_str(), szErrorMsg, sizeof szErrorMsg);
    if (iRet != 0) {
        g_LogOper.LogError(0, 0, "%s.%s()-[%d] Insert UD Failed, iRet = [%d], szErrorMsg[%s]", "CTicketProcess",
                           __FUNCTION__, __LINE__, iRet, szErrorMsg);
    }
    return iRet;
}

int CTicketProcess::ReadUdTmpFile(char* szFileName, char* pUDContent, int* pUDLength, int* pTxnSource) {
    if (szFileName == nullptr || pUDContent == nullptr || pUDLength == nullptr || pTxnSource == nullptr) return -1;
    const std::string strPath = platform::DataPath(szFileName);
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        g_LogOper.LogError(0, 0, "[%s][%d] Open tmp UD File [%s] Error: [%s]", __FILE__, __LINE__, strPath.c_str(),
                           strerror(errno));
        return -1;
    }
    // One byte more than a temp file may hold tells an over-long one.
    unsigned char aucFile[kUdTmpHeadLen + kUdTmpMaxUdLen + 1];
    size_t nRead = 0;
    while (nRead < sizeof aucFile) {
        const long n = platform::ReadFileSome(fd, aucFile + nRead, sizeof aucFile - nRead, strPath);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int iErr = errno;
            close(fd);
            g_LogOper.LogError(0, 0, "[%s][%d] Read tmp UD File [%s] Error: [%s]", __FILE__, __LINE__,
                               strPath.c_str(), strerror(iErr));
            return -1;
        }
        if (n == 0) break;
        nRead += static_cast<size_t>(n);
    }
    close(fd);
    if (nRead < static_cast<size_t>(kUdTmpMinLen)) {
        g_LogOper.LogError(0, 0, "[%s][%d] tmp UD File [%s] too short: %d bytes.", __FILE__, __LINE__, strPath.c_str(),
                           static_cast<int>(nRead));
        return -2;
    }
    if (nRead > static_cast<size_t>(kUdTmpHeadLen + kUdTmpMaxUdLen)) {
        g_LogOper.LogError(0, 0, "[%s][%d] tmp UD File [%s] too long: UD over %d bytes.", __FILE__, __LINE__,
                           strPath.c_str(), kUdTmpMaxUdLen);
        return -2;
    }
    *pTxnSource = GetLe32(aucFile);
    *pUDLength = static_cast<int>(nRead) - kUdTmpHeadLen;
    memcpy(pUDContent, aucFile + kUdTmpHeadLen, static_cast<size_t>(*pUDLength));
    return 0;
}
