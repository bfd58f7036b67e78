/*
 * Keeps QR single-journey ticket results. Passages pushed by the gate are saved as result files
 * and queued for upload, and successful ones go into a map keyed by ticket id that callers poll.
 * Init reads the codes and the service address, makes the upload proxy, clears unfinished files
 * and requeues result files from an earlier run, then starts one sender thread and the query
 * threads. The sender uploads queued items one at a time, sends failures to the back of the queue,
 * and on acceptance marks the passage accepted and moves its file to the sent folder. Query
 * threads take status requests newest first and offer each answer to AddToLocalMap, which weighs
 * it against the gate's own passage. m_hMutex guards the send queue, m_hReqMutex the request list,
 * m_hMapMutex the map and own entries, and m_ResultFileMutex keeps saving and queueing apart from
 * folder listing.
 */
#include "QRSJTResultProcess.h"
#include "GateCodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LogOper.h"
#include "Platform.h"
#include "PubSleByteTrans.h"
#include "QRSjtSoapProxy.h"
#include "SoapRespCode.h"
#include "SoapWrapperCommon.h"
#include "SpecParamAnalysis.h"

namespace {

const char* const kTranDataDir = "/data/Afc/Data/tran_data/";
const char* const kSendedDir = "/data/Afc/Data/tran_data/sended/";
const char* const kFilePrefix = "QRSjt.";
const int kOutOfTimeSeconds = 300;
const size_t kMapSoftLimit = 1024;

// Keeps a null name printable in the logs.
const char* Shown(const char* psz) { return psz ? psz : "(null)"; }

// A pointer as the logs show it: its low 32 bits.
unsigned int Low32(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

template <size_t N>
void SetText(char (&szField)[N], const char* psz) {
    // snprintf cuts a longer text to N - 1 characters and always ends the field with a terminator.
    snprintf(szField, N, "%s", psz);
}

}  // namespace

// Every format starts with [%s][%s][%d], filled by file, function and line, and the caller's
// arguments follow. Nothing is logged when the log pointer is null, and ##__VA_ARGS__ drops the
// comma when no arguments follow.
#define QR_LOG_TO(pLog, level, fmt, ...)                                                     \
    do {                                                                                     \
        if (pLog) (pLog)->level(0, 0, fmt, __FILE__, __FUNCTION__, __LINE__, ##__VA_ARGS__); \
    } while (0)
#define QR_LOG(level, fmt, ...) QR_LOG_TO(m_pLogOper, level, fmt, ##__VA_ARGS__)

// Station bytes 03 12, id 42 and time text T give /data/Afc/Data/tran_data/QRSjt.0312.42.T.dat.
// The id is printed through %d as an int, and callers pass the name through platform::DataPath.
void GenResultFileName(const ST_QRCodeSjtTxnData* pItem, char* pszName, size_t nSize) {
    if (!pItem || !pszName || nSize == 0) return;
    char szTime[16] = {0};
    ConvertSecToString(pItem->stTxnData.HANDLE_DATE, szTime);
    snprintf(pszName, nSize, "%sQRSjt.%02X%02X.%d.%s.dat", kTranDataDir, pItem->stTxnData.HANDLE_STATION_CODE[0],
             pItem->stTxnData.HANDLE_STATION_CODE[1], static_cast<int>(pItem->stTxnData.QR_SJT_ID), szTime);
}

// Timeouts start at 1, 2 and 2. Init may replace the connect timeout from the parameters, and each
// proxy gets five times each value.
CQRSJTResultProcess::CQRSJTResultProcess(CLogOper* pLogOper, cSpecParamAnalysis* pSpecPara)
    : m_pLogOper(pLogOper),
      m_SpecPara(pSpecPara),
      m_pSoapProxy(nullptr),
      m_bHttpsFlag(false),
      m_iConnectTimeout(1),
      m_iRecvTimeout(2),
      m_iSendTimeout(2),
      m_bStop(false),
      m_bStarted(false),
      m_hSender(),
      m_hQuery() {
    memset(m_caWebSericeUrl, 0, sizeof m_caWebSericeUrl);
    memset(m_caCityCode, 0, sizeof m_caCityCode);
    memset(m_caStationCode, 0, sizeof m_caStationCode);
    memset(m_caDeviceCode, 0, sizeof m_caDeviceCode);
    memset(m_caLineCode, 0, sizeof m_caLineCode);
    // Made here rather than in Init, so that no call before Init meets an unmade mutex.
    pthread_mutex_init(&m_hMutex, nullptr);
    pthread_mutex_init(&m_hMapMutex, nullptr);
    pthread_mutex_init(&m_hReqMutex, nullptr);
}

CQRSJTResultProcess::~CQRSJTResultProcess() {
    // Threads are joined before anything they use is freed.
    StopThreads();
    if (m_pSoapProxy) {
        // The wrapper's inner proxy is deleted first and then the wrapper, as
        // ServerStatusReqProcess does with its own proxy.
        delete m_pSoapProxy->m_pSoapProxy;
        delete m_pSoapProxy;
        m_pSoapProxy = nullptr;
    }
    // The map and both lists own their items, so each item is freed here once the threads have
    // stopped.
    for (auto& kv : m_LocalResultMap) RemoveItem(kv.second);
    m_LocalResultMap.clear();
    for (ST_QRCodeSjtTxnData* p : m_SendServerList) RemoveItem(p);
    m_SendServerList.clear();
    for (ST_QRCodeSjtData* p : m_ServerStatusReqList) RemoveItem(p);
    m_ServerStatusReqList.clear();
}

void CQRSJTResultProcess::Init() {
    // A second Init on a running store only logs, so threads and the proxy are made once per
    // start.
    if (m_bStarted) {
        QR_LOG(LogError, "[%s][%s][%d] QR result store is started already!");
        return;
    }
    if (m_SpecPara) {
        ReadGateCodes(*m_SpecPara, m_caStationCode, m_caLineCode, m_caDeviceCode, m_caCityCode);
        m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_WEBSERVICE_SERVER, m_caWebSericeUrl,
                                      sizeof m_caWebSericeUrl);
        unsigned int uiValue = 0;
        // The connect timeout changes only when the parameter reads back with 0; otherwise it
        // stays 1.
        if (m_SpecPara->GetSpecParamValue(EM_SPEC_PARAM_KEY_CONNECT_MSG_TIMEOUT, &uiValue) == 0)
            m_iConnectTimeout = uiValue;
    }
    QR_LOG(LogInfo, "[%s][%s][%d] station code is [%s]!", m_caStationCode);
    QR_LOG(LogInfo, "[%s][%s][%d] line code is [%s]!", m_caLineCode);
    QR_LOG(LogInfo, "[%s][%s][%d] device code is [%s]!", m_caDeviceCode);
    QR_LOG(LogInfo, "[%s][%s][%d] city code is [%s]!", m_caCityCode);
    QR_LOG(LogInfo, "[%s][%s][%d] webservice URL is [%s]!", m_caWebSericeUrl);
    QR_LOG(LogInfo, "[%s][%s][%d] webservice connect time out is [%u]!", m_iConnectTimeout);

    m_pSoapProxy = new CQRSjtSoapProxy(m_caWebSericeUrl, static_cast<int>(5 * m_iConnectTimeout),
                                       static_cast<int>(5 * m_iSendTimeout), static_cast<int>(5 * m_iRecvTimeout),
                                       false);

    // The folder of sent files, and no half-written result file of an earlier run.
    const std::string strDir = platform::DataPath(kTranDataDir);
    // If the sent folder cannot be made, the error is logged and the start goes on.
    if (platform::MakeDirs(platform::DataPath(kSendedDir)) != 0)
        QR_LOG(LogError, "[%s][%s][%d] Make Dir [%s] Error, errno [%d][%s].", kSendedDir, errno, strerror(errno));
    const int iRemoved = platform::RemoveInProgressFiles(strDir);
    if (iRemoved < 0) {
        // Those not listed stay until a later start; they are never taken for results.
        const int iErr = errno;
        QR_LOG(LogError, "[%s][%s][%d] Read Dir [%s] Error, errno [%d][%s]: unfinished files may stay.",
               kTranDataDir, iErr, strerror(iErr));
    } else if (iRemoved > 0) {
        QR_LOG(LogWarn, "[%s][%s][%d] [%d] unfinished files removed from [%s].", iRemoved, kTranDataDir);
    }

    // Files left by an earlier run are queued before the sender thread starts.
    LoadLocalResultFromFiles(strDir.c_str());

    // m_bStop is cleared before the threads are made; otherwise they would leave their loops at
    // once after an earlier StopThreads.
    m_bStop = false;
    m_bStarted = true;
    pthread_create(&m_hSender, nullptr, ServerResultProcess, this);
    for (pthread_t& h : m_hQuery) pthread_create(&h, nullptr, ServerStatusReqProcess, this);
}

void CQRSJTResultProcess::StopThreads() {
    if (!m_bStarted) return;
    // Threads check m_bStop on each turn, so joining waits for the turn in progress.
    m_bStop = true;
    platform::JoinUnlessSelf(m_hSender);
    for (pthread_t& h : m_hQuery) platform::JoinUnlessSelf(h);
    // Cleared so that Init can start again and a second StopThreads does nothing.
    m_bStarted = false;
}

// ---- copies ----------------------------------------------------------------------------------------

void* CQRSJTResultProcess::CopyItem(const void* pSrc, size_t nSize) {
    // A null source gives null. The caller owns the malloc'd copy and frees it with RemoveItem.
    if (!pSrc) return nullptr;
    void* p = malloc(nSize);
    if (p) memcpy(p, pSrc, nSize);
    return p;
}

void CQRSJTResultProcess::RemoveItem(void* pItem) { free(pItem); }

// ---- passages --------------------------------------------------------------------------------------

void CQRSJTResultProcess::PushNewResult(int iKey, const ST_QRCodeSjtTxnData* pItem, bool bSendToServer) {
    QR_LOG(LogInfo, "[%s][%s][%d] key = [%d], pItem=[%X] bSendToServer [%d]!", iKey, Low32(pItem),
           static_cast<int>(bSendToServer));
    if (!pItem) return;
    if (bSendToServer) {
        // Saving and queueing under m_ResultFileMutex keep a folder listing from seeing the new
        // file before its copy is queued, which would queue it twice.
        std::lock_guard<std::mutex> lock(m_ResultFileMutex);
        SaveResultFile(pItem);
        PushToServerList(pItem);
    }
    // Only a successful result enters the map. One that is also bound for the service is marked as
    // the gate's own upload.
    if (pItem->emTxnResultCode == EM_SQ_SJT_RESULT_CODE_OK)
        AddToLocalMap(iKey, &pItem->stTxnData, bSendToServer ? ORIGIN_OWN_UPLOAD : ORIGIN_LOCAL);
}

void CQRSJTResultProcess::PushToServerList(const ST_QRCodeSjtTxnData* pItem) {
    if (!pItem) return;
    QR_LOG(LogInfo, "[%s][%s][%d] pItem=[%X] pItem)->emTxnResultCode = [%d] !", Low32(pItem),
           static_cast<int>(pItem->emTxnResultCode));
    // The queue holds a copy, so the caller's item may go once this returns.
    ST_QRCodeSjtTxnData* pCopy = CopyItem(pItem);
    if (!pCopy) return;
    pthread_mutex_lock(&m_hMutex);
    m_SendServerList.push_back(pCopy);
    pthread_mutex_unlock(&m_hMutex);
}

void CQRSJTResultProcess::PushNewStatusReq(int iKey, const ST_QRCodeSjtData* pItem) {
    if (!pItem) return;
    (void)iKey;
    ST_QRCodeSjtData* pCopy = CopyItem(pItem);
    if (!pCopy) return;
    pthread_mutex_lock(&m_hReqMutex);
    // Requests are pushed at the front, so the query threads take the newest request first.
    m_ServerStatusReqList.push_front(pCopy);
    pthread_mutex_unlock(&m_hReqMutex);
}

// ---- local states ----------------------------------------------------------------------------------

bool CQRSJTResultProcess::IsLocalItemOutOfTime(const ST_QRCodeSjtData* pItem) const {
    if (!pItem) return true;
    // An item is out of time more than 300 seconds past TIMESTAMP: at now 1000, TIMESTAMP 699 is
    // out and 700 is not. A null item counts as out of time.
    return static_cast<int64_t>(platform::WallSeconds()) - pItem->TIMESTAMP > kOutOfTimeSeconds;
}

bool CQRSJTResultProcess::IsNewItem(const ST_QRCodeSjtData* pNew, const ST_QRCodeSjtData* pOld) const {
    if (!pNew) return false;
    if (!pOld) return true;
    // An equal HANDLE_DATE counts as new, so a result from the same second replaces the stored
    // one.
    return pNew->HANDLE_DATE >= pOld->HANDLE_DATE;
}

// Its only caller here holds m_hMapMutex.
void CQRSJTResultProcess::ClearOwnEntry(int iKey) { m_OwnEntries.erase(iKey); }

void CQRSJTResultProcess::AddToLocalMap(int iKey, const ST_QRCodeSjtData* pItem, EM_ORIGIN emOrigin) {
    if (!pItem || IsLocalItemOutOfTime(pItem)) return;
    pthread_mutex_lock(&m_hMapMutex);
    // Out-of-time entries are swept only above 1024 items, and their own entries go with them. The
    // map can grow past that limit while all its entries are recent.
    if (m_LocalResultMap.size() > kMapSoftLimit) {
        for (auto it = m_LocalResultMap.begin(); it != m_LocalResultMap.end();) {
            if (IsLocalItemOutOfTime(it->second)) {
                RemoveItem(it->second);
                ClearOwnEntry(it->first);
                it = m_LocalResultMap.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto it = m_LocalResultMap.find(iKey);
    // An item replaces the stored one when its key is new or it is at least as new.
    bool bReplace = it == m_LocalResultMap.end() || IsNewItem(pItem, it->second);
    if (bReplace && it != m_LocalResultMap.end() && emOrigin == ORIGIN_SERVER) {
        // The gate's own passage stands against the service until the service has taken its upload
        // and the query began after that second: an earlier answer does not know of the passage yet.
        auto own = m_OwnEntries.find(iKey);
        // With the upload accepted at 1000, an answer from a query begun at 1000 is kept out and
        // one begun at 1001 goes in. Before acceptance every server answer is kept out.
        if (own != m_OwnEntries.end() &&
            (own->second.iAcceptedAt < 0 || pItem->HANDLE_DATE <= own->second.iAcceptedAt))
            bReplace = false;
    }
    if (bReplace) {
        // A failed copy leaves the old item and its own entry as they were.
        ST_QRCodeSjtData* pCopy = CopyItem(pItem);
        if (pCopy) {
            if (it != m_LocalResultMap.end()) {
                RemoveItem(it->second);
                it->second = pCopy;
            } else {
                m_LocalResultMap[iKey] = pCopy;
            }
            // An own upload starts a record of its handle date, not yet accepted (-1). Any other
            // origin ends the stand against the service.
            if (emOrigin == ORIGIN_OWN_UPLOAD)
                m_OwnEntries[iKey] = ST_OWN_ENTRY{pItem->HANDLE_DATE, -1};
            else
                ClearOwnEntry(iKey);
        }
    }
    pthread_mutex_unlock(&m_hMapMutex);
}

void CQRSJTResultProcess::MarkUploadAccepted(const ST_QRCodeSjtTxnData* pItem) {
    // Only the own entry of this passage, matched by handle date, takes the time, and only once.
    const int iKey = static_cast<int>(pItem->stTxnData.QR_SJT_ID);
    const int64_t iNow = static_cast<int64_t>(platform::WallSeconds());
    pthread_mutex_lock(&m_hMapMutex);
    auto own = m_OwnEntries.find(iKey);
    if (own != m_OwnEntries.end() && own->second.iHandleDate == pItem->stTxnData.HANDLE_DATE &&
        own->second.iAcceptedAt < 0)
        own->second.iAcceptedAt = iNow;
    pthread_mutex_unlock(&m_hMapMutex);
}

ST_QRCodeSjtData* CQRSJTResultProcess::GetLocalResult(int iKey) {
    // There is no lock here; its caller here holds m_hMapMutex.
    auto it = m_LocalResultMap.find(iKey);
    return it == m_LocalResultMap.end() ? nullptr : it->second;
}

ST_QRCodeSjtData* CQRSJTResultProcess::CheckLocalResult(int iKey, const ST_QRCodeSjtData* pItem) {
    if (!pItem) return nullptr;
    pthread_mutex_lock(&m_hMapMutex);
    // The copy is taken under the lock, so it stays valid after the map replaces or frees its
    // item.
    ST_QRCodeSjtData* pCopy = CopyItem(GetLocalResult(iKey));
    pthread_mutex_unlock(&m_hMapMutex);
    // Only the same ticket with a strictly later HANDLE_DATE than the caller's item counts;
    // otherwise the copy is freed and null is returned. The caller frees a returned copy.
    if (pCopy && pCopy->QR_SJT_ID == pItem->QR_SJT_ID && pCopy->HANDLE_DATE > pItem->HANDLE_DATE) return pCopy;
    RemoveItem(pCopy);
    return nullptr;
}

ST_QRCodeSjtData* CQRSJTResultProcess::CheckLocalResultWait(int iKey, const ST_QRCodeSjtData* pItem, int ms) {
    const timespec tsStart = platform::MonotonicNow();
    int i = 0;
    int64_t iElapsed = 0;
    for (;; ++i) {
        const timespec tsNow = platform::MonotonicNow();
        iElapsed = (static_cast<int64_t>(tsNow.tv_sec) - tsStart.tv_sec) * 1000 +
                   (static_cast<int64_t>(tsNow.tv_nsec) - tsStart.tv_nsec) / 1000000;
        // Polls about once a millisecond until ms milliseconds have passed, and i also caps the
        // turns at ms + 1. With ms 0 the loop ends before any check, and null comes back.
        if (iElapsed >= ms || i > ms) break;
        ST_QRCodeSjtData* pCopy = CheckLocalResult(iKey, pItem);
        if (pCopy) return pCopy;
        platform::SleepMs(1);
    }
    QR_LOG(LogError, "[%s][%s][%d] Time out, i = [%d], sp = [%d], ms = [%d].", i, static_cast<int>(iElapsed), ms);
    return nullptr;
}

// ---- result files ----------------------------------------------------------------------------------

void CQRSJTResultProcess::SaveResultFile(const ST_QRCodeSjtTxnData* pItem) {
    if (!pItem) return;
    char szName[512] = {0};
    GenResultFileName(pItem, szName, sizeof szName);
    uint8_t abyFile[QRSJT_TXN_DATA_FILE_SIZE];
    const size_t n = EncodeQRSjtTxnData(*pItem, abyFile, sizeof abyFile);
    const std::string strPath = platform::DataPath(szName);
    const std::string strBytes(reinterpret_cast<const char*>(abyFile), n);
    // Written under another name, flushed, then renamed: a crash never leaves a short result file.
    int iRet = platform::WriteNewFile(strPath, strBytes);
    // An existing file of the same name (same station, ticket and second) is replaced rather than
    // kept.
    if (iRet != 0 && errno == EEXIST) iRet = platform::ReplaceFile(strPath, strBytes);
    if (iRet != 0) {
        QR_LOG(LogError, "[%s][%s][%d] Open File [%s] Failed. errno=[%d][%s]", szName, errno, strerror(errno));
        return;
    }
    QR_LOG(LogInfo, "[%s][%s][%d] File [%s] Saved.", szName);
}

int CQRSJTResultProcess::LoadResultFile(const char* pszPath, ST_QRCodeSjtTxnData* pItem) {
    if (!pItem || !pszPath) return -1;
    FILE* fp = fopen(pszPath, "rb");
    if (!fp) {
        const int iErr = errno;
        QR_LOG(LogError, "[%s][%s][%d] Open File [%s] Failed. errno=[%d][%s]", pszPath, iErr, strerror(iErr));
        return iErr;
    }
    uint8_t abyFile[QRSJT_TXN_DATA_FILE_SIZE];
    const size_t n = fread(abyFile, 1, sizeof abyFile, fp);
    fclose(fp);
    // A file shorter than QRSJT_TXN_DATA_FILE_SIZE bytes, or one the decoder refuses, gives -2. A
    // failed open gives its errno, and a null argument gives -1.
    if (n != sizeof abyFile || !DecodeQRSjtTxnData(abyFile, n, pItem)) {
        QR_LOG(LogError, "[%s][%s][%d] Read File [%s] Size Error, expect[%d], actual[%d].", pszPath,
               static_cast<int>(sizeof abyFile), static_cast<int>(n));
        return -2;
    }
    QR_LOG(LogInfo, "[%s][%s][%d] File [%s] Loaded.", pszPath);
    return 0;
}

void CQRSJTResultProcess::RemoveResultFile(const ST_QRCodeSjtTxnData* pItem) {
    if (!pItem) return;
    char szName[512] = {0};
    GenResultFileName(pItem, szName, sizeof szName);
    // The command as the shell would take it, without the empty command after it: the seam runs no
    // command with shell control characters.
    char szCmd[2048] = {0};
    snprintf(szCmd, sizeof szCmd, "mv -f %s %s", platform::DataPath(szName).c_str(),
             platform::DataPath(kSendedDir).c_str());
    // A failed move is only logged. The file stays in the result folder, where the next start
    // queues it again.
    const int iRet = platform::System(szCmd);
    QR_LOG(LogInfo, "[%s][%s][%d] Execute System [%s], iRet = %d.", szCmd, iRet);
}

int CQRSJTResultProcess::LoadLocalResultFromFiles(const char* pszDir) {
    // Holding m_ResultFileMutex keeps PushNewResult's save and queue from falling between the
    // listing and the queued check below.
    std::lock_guard<std::mutex> lock(m_ResultFileMutex);
    std::vector<platform::FolderEntry> entries;
    const int iListed = platform::ListFolder(pszDir, &entries);
    // errno is taken right after the listing, before later calls can change it.
    const int iErr = errno;
    // The names already queued (a listing again after one that was not whole).
    std::vector<std::string> queued;
    pthread_mutex_lock(&m_hMutex);
    for (const ST_QRCodeSjtTxnData* pQueued : m_SendServerList) {
        char szName[512] = {0};
        GenResultFileName(pQueued, szName, sizeof szName);
        const char* pszBase = strrchr(szName, '/');
        // Base names are kept so they can be matched against the listed names.
        queued.push_back(pszBase ? pszBase + 1 : szName);
    }
    pthread_mutex_unlock(&m_hMutex);
    int iCount = 0;
    for (const platform::FolderEntry& stEntry : entries) {
        const char* pszName = stEntry.name.c_str();
        // Only names that begin with "QRSjt." are results.
        if (strncmp(pszName, kFilePrefix, strlen(kFilePrefix)) != 0) continue;
        // A file whose copy is already queued is skipped, so listing again queues no result twice.
        if (std::find(queued.begin(), queued.end(), stEntry.name) != queued.end()) continue;
        char szPath[1024] = {0};
        snprintf(szPath, sizeof szPath, "%s/%s", pszDir, pszName);
        ST_QRCodeSjtTxnData stItem;
        memset(&stItem, 0, sizeof stItem);
        const int iRet = LoadResultFile(szPath, &stItem);
        if (iRet == 0) {
            PushToServerList(&stItem);
            ++iCount;
        } else {
            QR_LOG(LogError, "[%s][%s][%d] Load File [%s] Error, iRet = %d.", szPath, iRet);
        }
    }
    // A folder that cannot be listed whole may hold results not yet uploaded: listed again later.
    m_bResultsUntold = iListed != 0;
    if (iListed != 0) {
        QR_LOG(LogError, "[%s][%s][%d] Open Dir Error(%s), errno [%d][%s].", Shown(pszDir), iErr,
               strerror(iErr));
        // A listing failure returns negative errno; otherwise the number of files queued is
        // returned.
        return -iErr;
    }
    return iCount;
}

// ---- the service -----------------------------------------------------------------------------------

int CQRSJTResultProcess::CheckSoapCallResult(const char* pCallName, int iSoapRet, const char* pszRespCode,
                                             const char* pszRespCodeMemo) {
    // Returns -1 for a failed call, -2 for no response code, and otherwise the response code's
    // result, which callers take as success only when it is 0.
    if (iSoapRet != 0) {
        QR_LOG(LogError, "[%s][%s][%d] Soap Call [%s] Error [%d]!", Shown(pCallName), iSoapRet);
        return -1;
    }
    if (!pszRespCode) {
        QR_LOG(LogError, "[%s][%s][%d] Soap Call [%s] Error, pszRespCode is NULL!", Shown(pCallName));
        return -2;
    }
    QR_LOG(LogDebug, "[%s][%s][%d] Soap Call [%s] Result, szRespCode [%s], szRespCodeMemo[%s]!", Shown(pCallName),
           pszRespCode, Shown(pszRespCodeMemo));
    return SoapRespCodeResult(pszRespCode);
}

void CQRSJTResultProcess::FillReqBase(StCloudAGBaseReq* pReq) {
    if (!pReq) return;
    // The date string is the only allocation, and FreeReqResBase deletes it. The city and device
    // codes point at members and the channel at a literal, so none of them is freed.
    char* pszDate = new char[15]();
    GetLocalTimeString(pszDate);
    pReq->szReqSysDate = pszDate;
    pReq->szCityCode = m_caCityCode;
    pReq->szDeviceId = m_caDeviceCode;
    pReq->szChannelType = const_cast<char*>("00");
    pReq->iExpandAttrCount = 0;
    pReq->pstCloudAGExpandAttr = nullptr;
}

void CQRSJTResultProcess::FreeReqResBase(StCloudAGBaseReq* pReq, StCloudAGBaseRes* pRes) {
    if (pReq && pReq->szReqSysDate) {
        delete[] pReq->szReqSysDate;
        pReq->szReqSysDate = nullptr;
    }
    if (pRes && pRes->pstCloudAGExpandAttr) {
        // Each request runs FillReqBase, then the call, then this, in that order.
        delete[] pRes->pstCloudAGExpandAttr;
        pRes->pstCloudAGExpandAttr = nullptr;
    }
}

bool CQRSJTResultProcess::SendToServer(const ST_QRCodeSjtTxnData* pItem) {
    if (!pItem || !m_pSoapProxy) return false;
    StQrStatusUpdateNoticeRq stReq;
    StQrStatusUpdateNoticeRs stRes;
    memset(&stReq, 0, sizeof stReq);
    memset(&stRes, 0, sizeof stRes);
    FillReqBase(&stReq);
    stReq.szOperationCode = const_cast<char*>("S5-001");
    // The same unsigned decimal as the status query sends (only the result file's name is signed).
    snprintf(stReq.id, sizeof stReq.id, "%u", pItem->stTxnData.QR_SJT_ID);
    // The status is written as two decimal digits: 3 gives "03".
    snprintf(stReq.sjtStatus, sizeof stReq.sjtStatus, "%02d", static_cast<int>(pItem->stTxnData.SQ_SJT_STATUS));
    char szTime[16] = {0};
    ConvertSecToString(pItem->stTxnData.HANDLE_DATE, szTime);
    SetText(stReq.handleDateTimes, szTime);
    SetText(stReq.trxType, pItem->bEntry ? "01" : "02");
    // The amount is the card data's balance less the transaction's: 500 and 300 give 200.
    stReq.trxAmount = static_cast<int>(pItem->stCardData.SQ_SJT_BALANCE) - static_cast<int>(pItem->stTxnData.SQ_SJT_BALANCE);
    const int iSoapRet = m_pSoapProxy->qrStatusUpdateNotice(stReq, &stRes);
    const int iRet = CheckSoapCallResult("qrStatusUpdateNotice", iSoapRet, stRes.szRespCode, stRes.szRespCodeMemo);
    FreeReqResBase(&stReq, &stRes);
    // True only for a call whose response code checks as 0.
    return iRet == 0;
}

bool CQRSJTResultProcess::GetServerQRTicketStatus(CQRSjtSoapProxy* pProxy, ST_QRCodeSjtData* pItem) {
    if (!pProxy || !pItem) return false;
    StGetQRTicketDataRq stReq;
    StGetQRTicketDataRs stRes;
    memset(&stReq, 0, sizeof stReq);
    memset(&stRes, 0, sizeof stRes);
    FillReqBase(&stReq);
    stReq.szOperationCode = const_cast<char*>("S5-002");
    snprintf(stReq.id, sizeof stReq.id, "%u", pItem->QR_SJT_ID);
    // The answer counts as handled when the query began.
    pItem->TIMESTAMP = static_cast<int32_t>(platform::WallSeconds());
    // HANDLE_DATE, set to the query's start, is what AddToLocalMap compares with the acceptance
    // time of an own upload.
    pItem->HANDLE_DATE = pItem->TIMESTAMP;
    const int iSoapRet = pProxy->getQRTicketData(stReq, &stRes);
    const int iRet = CheckSoapCallResult("getQRTicketData", iSoapRet, stRes.szRespCode, stRes.szRespCodeMemo);
    // The status is taken from the answer only on success; otherwise the item keeps its old
    // status.
    if (iRet == 0) pItem->SQ_SJT_STATUS = static_cast<EM_SQ_SJT_STATUS>(SoapWrapperDecimalOf(stRes.sjtStatus));
    FreeReqResBase(&stReq, &stRes);
    return iRet == 0;
}

// ---- threads ---------------------------------------------------------------------------------------

void* CQRSJTResultProcess::ServerResultProcess(void* pArg) {
    CQRSJTResultProcess* pThis = static_cast<CQRSJTResultProcess*>(pArg);
    CLogOper* pLog = pThis->m_pLogOper;
    QR_LOG_TO(pLog, LogInfo, "[%s][%s][%d] ServerResultProcess thread startup !");
    uint64_t uiNextListingMs = 0;
    while (!pThis->m_bStop) {
        // The result folder not listed whole at start: listed again, once a second at most.
        if (pThis->m_bResultsUntold && platform::MonotonicMs() >= uiNextListingMs) {
            // uiNextListingMs starts at 0, so the first listing again runs at once.
            uiNextListingMs = platform::MonotonicMs() + 1000;
            pThis->LoadLocalResultFromFiles(platform::DataPath(kTranDataDir).c_str());
        }
        pthread_mutex_lock(&pThis->m_hMutex);
        if (pThis->m_SendServerList.empty()) {
            pthread_mutex_unlock(&pThis->m_hMutex);
            platform::SleepMs(50);
            continue;
        }
        // The item is popped under the lock and sent outside it, so pushes wait only for a list
        // operation.
        ST_QRCodeSjtTxnData* pItem = pThis->m_SendServerList.front();
        pThis->m_SendServerList.pop_front();
        pthread_mutex_unlock(&pThis->m_hMutex);

        if (pThis->SendToServer(pItem)) {
            // The item is marked accepted before its file moves, and the copy is freed last
            // because both steps read it.
            pThis->MarkUploadAccepted(pItem);
            pThis->RemoveResultFile(pItem);
            RemoveItem(pItem);
        } else {
            pthread_mutex_lock(&pThis->m_hMutex);
            // A failed upload goes to the back and the thread pauses 500 ms, so other results get
            // their turn before a retry.
            pThis->m_SendServerList.push_back(pItem);
            pthread_mutex_unlock(&pThis->m_hMutex);
            platform::SleepMs(500);
        }
        platform::SleepMs(1);
    }
    return nullptr;
}

void* CQRSJTResultProcess::ServerStatusReqProcess(void* pArg) {
    CQRSJTResultProcess* pThis = static_cast<CQRSJTResultProcess*>(pArg);
    CLogOper* pLog = pThis->m_pLogOper;
    // Each query thread makes its own proxy from the settings Init read, apart from the sender's
    // proxy.
    CQRSjtSoapProxy* pProxy = new CQRSjtSoapProxy(
        pThis->m_caWebSericeUrl, static_cast<int>(5 * pThis->m_iConnectTimeout),
        static_cast<int>(5 * pThis->m_iSendTimeout), static_cast<int>(5 * pThis->m_iRecvTimeout), false);
    QR_LOG_TO(pLog, LogInfo, "[%s][%s][%d] ServerStatusReqProcess thread startup !");
    while (!pThis->m_bStop) {
        pthread_mutex_lock(&pThis->m_hReqMutex);
        if (pThis->m_ServerStatusReqList.empty()) {
            pthread_mutex_unlock(&pThis->m_hReqMutex);
            platform::SleepMs(1);
            continue;
        }
        ST_QRCodeSjtData* pItem = pThis->m_ServerStatusReqList.front();
        pThis->m_ServerStatusReqList.pop_front();
        pthread_mutex_unlock(&pThis->m_hReqMutex);
        QR_LOG_TO(pLog, LogInfo, "[%s][%s][%d] \t((ST_QRCodeSjtData *)pItem)->QR_SJT_ID = [%u]!", pItem->QR_SJT_ID);
        // Only a successful query reaches the map, keyed by the ticket id as an int. The request
        // copy is freed either way.
        if (pThis->GetServerQRTicketStatus(pProxy, pItem))
            pThis->AddToLocalMap(static_cast<int>(pItem->QR_SJT_ID), pItem, ORIGIN_SERVER);
        RemoveItem(pItem);
        platform::SleepMs(10);
    }
    // Only a test stops the thread: its client goes with it.
    delete pProxy->m_pSoapProxy;
    delete pProxy;
    return nullptr;
}
