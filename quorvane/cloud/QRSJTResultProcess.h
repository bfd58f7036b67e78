// The QR result store: the passages of single-journey QR tickets waiting for upload to the QR ticket
// service (one result file each under "/data/Afc/Data/tran_data/"), the status queries waiting for the
// service, and the newest known state of each ticket.
//
//   CQRSJTResultProcess store(&g_LogOper, &g_SpecParam);
//   store.Init();                                    // reads its codes, queues unsent files, 4 threads
//   store.PushNewStatusReq(iKey, &stCode);           // ask the service for the ticket's state
//   ST_QRCodeSjtData* p = store.CheckLocalResultWait(iKey, &stCode, 300);   // newer state or null
//   store.RemoveItem(p);
//   store.PushNewResult(iKey, &stTxn, true);         // file it, upload it, remember the new state
//
// Each container holds copies of its own, each under its own mutex; no lock is held while another is
// taken, nor during a service call, a file operation or a sleep. The sender thread and the three
// query threads run for the life of the process (StopThreads ends them, for tests).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

#include "QRSjtRecords.h"

class CLogOper;
class cSpecParamAnalysis;
class CQRSjtSoapProxy;
struct StCloudAGBaseReq;
struct StCloudAGBaseRes;

// The result file of a passage: "/data/Afc/Data/tran_data/QRSjt.SSSS.<id>.<14 digits>.dat" from its
// new state (own station as four upper-case hexadecimal digits, ticket id, passage time), as the
// device path (not mapped under the data root). pszName holds at least nSize bytes.
void GenResultFileName(const ST_QRCodeSjtTxnData* pItem, char* pszName, size_t nSize);

class CQRSJTResultProcess {
  public:
    CQRSJTResultProcess(CLogOper* pLogOper, cSpecParamAnalysis* pSpecPara);
    virtual ~CQRSJTResultProcess();

    void Init();
    void PushNewResult(int iKey, const ST_QRCodeSjtTxnData* pItem, bool bSendToServer);
    void PushNewStatusReq(int iKey, const ST_QRCodeSjtData* pItem);
    // A new copy of the ticket's local state once one is newer than the code's, or null after ms.
    ST_QRCodeSjtData* CheckLocalResultWait(int iKey, const ST_QRCodeSjtData* pItem, int ms);

    // Tests: ends and joins the four threads and releases their clients (the process never calls it).
    void StopThreads();

    // ---- inner operations ----
    void PushToServerList(const ST_QRCodeSjtTxnData* pItem);
    // Where an offered state comes from: a passage not uploaded, the gate's own passage queued for
    // upload, or the service's answer (its HANDLE_DATE the start of its query).
    enum EM_ORIGIN { ORIGIN_LOCAL, ORIGIN_OWN_UPLOAD, ORIGIN_SERVER };
    void AddToLocalMap(int iKey, const ST_QRCodeSjtData* pItem, EM_ORIGIN emOrigin = ORIGIN_LOCAL);
    bool IsLocalItemOutOfTime(const ST_QRCodeSjtData* pItem) const;
    bool IsNewItem(const ST_QRCodeSjtData* pNew, const ST_QRCodeSjtData* pOld) const;
    ST_QRCodeSjtData* GetLocalResult(int iKey);  // under m_hMapMutex
    ST_QRCodeSjtData* CheckLocalResult(int iKey, const ST_QRCodeSjtData* pItem);
    static void* ServerResultProcess(void* pArg);
    static void* ServerStatusReqProcess(void* pArg);
    bool SendToServer(const ST_QRCodeSjtTxnData* pItem);
    bool GetServerQRTicketStatus(CQRSjtSoapProxy* pProxy, ST_QRCodeSjtData* pItem);
    void SaveResultFile(const ST_QRCodeSjtTxnData* pItem);
    int LoadResultFile(const char* pszPath, ST_QRCodeSjtTxnData* pItem);
    void RemoveResultFile(const ST_QRCodeSjtTxnData* pItem);
    // Queues the result files of the folder that are not queued yet: how many, or -errno when the folder
    // cannot be listed whole (logged; the ones it gave are queued, and the sender lists it again).
    int LoadLocalResultFromFiles(const char* pszDir);
    int CheckSoapCallResult(const char* pCallName, int iSoapRet, const char* pszRespCode,
                            const char* pszRespCodeMemo);
    void FillReqBase(StCloudAGBaseReq* pReq);
    void FreeReqResBase(StCloudAGBaseReq* pReq, StCloudAGBaseRes* pRes);
    static void* CopyItem(const void* pSrc, size_t nSize);
    template <class T>
    static T* CopyItem(const T* pSrc) {
        return static_cast<T*>(CopyItem(static_cast<const void*>(pSrc), sizeof(T)));
    }
    static void RemoveItem(void* pItem);

    pthread_mutex_t m_hMutex;
    pthread_mutex_t m_hMapMutex;
    pthread_mutex_t m_hReqMutex;
    std::map<int, ST_QRCodeSjtData*> m_LocalResultMap;
    std::list<ST_QRCodeSjtTxnData*> m_SendServerList;
    std::list<ST_QRCodeSjtData*> m_ServerStatusReqList;
    CLogOper* m_pLogOper;
    cSpecParamAnalysis* m_SpecPara;
    CQRSjtSoapProxy* m_pSoapProxy;
    char m_caWebSericeUrl[2048];
    bool m_bHttpsFlag;
    char m_caCityCode[64];
    char m_caStationCode[64];
    char m_caDeviceCode[64];
    char m_caLineCode[64];
    uint32_t m_iConnectTimeout;
    uint32_t m_iRecvTimeout;
    uint32_t m_iSendTimeout;

    // Map entries that hold the gate's own passage (under m_hMapMutex): the passage time and the
    // second in which the service accepted its upload (-1 while not yet). The service's answer does
    // not replace such an entry until a query begun after that second.
    struct ST_OWN_ENTRY {
        int32_t iHandleDate;
        int64_t iAcceptedAt;
    };
    std::map<int, ST_OWN_ENTRY> m_OwnEntries;

    // The four threads (StopThreads).
    static const int kQueryThreads = 3;
    std::atomic<bool> m_bStop;
    std::atomic<bool> m_bResultsUntold{false};  // the result folder was not listed whole: list again
    std::mutex m_ResultFileMutex;               // a new result's file and its queueing, against a listing
    bool m_bStarted;
    pthread_t m_hSender;
    pthread_t m_hQuery[kQueryThreads];

  private:
    void MarkUploadAccepted(const ST_QRCodeSjtTxnData* pItem);
    void ClearOwnEntry(int iKey);  // under m_hMapMutex
};
