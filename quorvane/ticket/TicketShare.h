// The ticket share threads: a small pool of threads that takes the slow work off the ticket business
// thread. Everything that may block (cloud uploads, parameter download, reader polling commands,
// passage notices to the display) is posted to internal module 23 and handled here, each message by
// exactly one thread (the cloud uploads handed on to the upload thread, see below).
//
//   g_TicketShare.Init();     // start-up: binds module 23, starts 1 to 5 threads; 1, or 0
//   g_InnerShareComm.SendMsg(SLE_INNER_MODULE_ID_TICKETSHARE, MSG_DM_SYN_FLOW_LIST, 0, 0, 0, 0, 0, 0, 0,
//                            nullptr);   // a thread uploads the passenger flow of the finished minutes
//   g_TicketShare.Stop();     // tests: every thread ends after its current message and is joined
//
// The number of threads is environment parameter 34 when it is 1 to 5; otherwise 5 on a gate with both
// directions (sub-types 3 and 6) and 3 on any other.
//
// The device-status list and the passenger-flow upload wait for the device monitor service, each call
// up to its receive time-out: they run on an upload thread of the pool's own, never on a share thread,
// so that a service that does not answer holds none of the threads that carry reader, door and display
// work. A request while the same one waits is that one (the list is built when it is sent, so the latest
// state goes); once the process stops (SIGTERM) no upload starts and the call under way is cut.
//
// The handlers share one database connection of their own (synchronous writes on, full sync off),
// opened by Init once the data root is known. The wrapper runs one statement at a time; a flow upload
// runs alone (the upload thread runs them one at a time; a direct call that finds one running is dropped), so the rows of one minute are
// counted and flagged once; each group sent is flagged by its minute, issuer, product and direction, so
// groups the 60-record limit left out stay for the next request. The parameter downloader is made once, by
// whichever thread first takes a parameter-update request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "InnerComm.h"
#include "PubSleDb.h"
#include "TicketProcess.h"

class CParamDownloadGz;

// Payloads of the sound and light requests: ST_SOUND_INFO (4 bytes) and ST_LIGHT_INFO (6 bytes) of the
// transaction object, little-endian.
static_assert(sizeof(ST_SOUND_INFO) == 4, "sound request is 4 bytes");
static_assert(sizeof(ST_LIGHT_INFO) == 6, "light request is 6 bytes");

// A short payload is zero-filled, a longer one cut to the record.
ST_SOUND_INFO DecodeSoundInfo(const unsigned char* pData, unsigned int uiLen);
ST_LIGHT_INFO DecodeLightInfo(const unsigned char* pData, unsigned int uiLen);

// A dotted version text to a number: at most 20 characters; each part between dots multiplies the
// number so far by 100 and adds its decimal value ("1.2.3" 10203, "2.10.5" 21005, "7" 7, "" and null
// 0). A part counts its leading digits only ("3.1b.2" 30102). Saturates at INT64_MAX.
int64_t version_to_number(const char* pszVersion);

// The device-status list and passenger-flow records handed to the cloud gate service.
const int SHARE_STATUS_PAIRS_MAX = 25;
const int SHARE_STATUS_TEXT_SIZE = 128;  // 127 characters and the terminator
const int SHARE_STATUS_PAIRS = 13;       // the pairs this gate reports
const int SHARE_FLOW_RECORDS_MAX = 60;
const int SHARE_FLOW_FIELDS = 5;
const int SHARE_FLOW_TEXT_SIZE = 30;  // 29 characters and the terminator

class CTicketShareProcess {
public:
    CTicketShareProcess();
    virtual ~CTicketShareProcess();
    CTicketShareProcess(const CTicketShareProcess&) = delete;
    CTicketShareProcess& operator=(const CTicketShareProcess&) = delete;

    // Opens the own connection to "/data/Afc/Data/sledb.db" (once; later calls keep it). 0, or the
    // wrapper's code after the fatal line.
    int OpenDb();
    void CloseDb();

    void PlaySound(ST_INNER_COMM_MSG stMsg);
    void OpenLight(ST_INNER_COMM_MSG stMsg);
    void DisableOtherSwipeCard(ST_INNER_COMM_MSG stMsg);
    void DisableTpuPollCard(ST_INNER_COMM_MSG stMsg);
    void EnableTpuPollCard(ST_INNER_COMM_MSG stMsg);
    void OnSynDeviceStatusList(ST_INNER_COMM_MSG stMsg);
    void OnParamUpdate(ST_INNER_COMM_MSG stMsg);
    void OnSyncFlowList(ST_INNER_COMM_MSG stMsg);
    void OnPcmChannelStateNotify(ST_INNER_COMM_MSG stMsg);
    void WDPause();
    void OnWdTicketInputDetect();

    // The parameter downloader, null until the first parameter-update request.
    CParamDownloadGz* ParamDownload() const { return m_paramDownload.get(); }

private:
    // Marks the groups sent as counted, each named by its minute, category, sub-type and direction,
    // only in rows up to the highest rowid read with them (rows committed later were not counted).
    void FlagFlowGroups(const char* pszCutDate, const char* pszCutTime, long long llMaxRowid, char** ppszResult,
                        int iRow, int iCol);
    // The highest rowid of the passenger-flow table (-1 when it is empty); 0, or the database code.
    int ReadMaxFlowRowid(long long* pllMaxRowid, char* pszErrMsg, size_t nErrMsgSize);

    std::unique_ptr<CParamDownloadGz> m_paramDownload;
    std::once_flag m_ParamDownloadOnce;
    PubSleDb m_pubSleDb;
    std::mutex m_DbMutex;  // opening and closing the connection
    bool m_bDbOpen;
    std::mutex m_FlowMutex;  // held by the one flow upload in progress
};

class CTicketShare {
public:
    CTicketShare();
    virtual ~CTicketShare();
    CTicketShare(const CTicketShare&) = delete;
    CTicketShare& operator=(const CTicketShare&) = delete;

    // Binds module 23, opens the handlers' connection and starts the share threads: 1, or 0 when the
    // endpoint cannot be had or a thread cannot be started (threads already started keep running).
    int Init();
    // The share thread's body; pArg is the CTicketShare.
    static void* TicketShareReadMsgThread(void* pArg);
    // Ends every share thread after its current message and joins it, then the upload thread after the
    // uploads asked for (none once the process stops); the endpoint stays bound.
    void Stop();
    // Asks the upload thread for a device-status list (MSG_DM_SYN_DEVICE_STATUS_LIST) or a passenger-flow
    // upload (MSG_DM_SYN_FLOW_LIST); other codes nothing. Returns at once.
    void RequestUpload(int iCmdCode);

    // The number of share threads Init chooses from parameter 34 and the gate's sub-type.
    static int ShareThreadCount(unsigned int uiParam34, unsigned int uiSubType);
    // Share threads running now.
    int RunningThreads() const { return m_iRunning; }

    CInnerComm m_InnerComm;
    std::atomic<bool> m_bWorkFlag;
    bool m_bRejectFlag;
    CTicketShareProcess m_TicketShareProcess;

private:
    void Dispatch(const ST_INNER_COMM_MSG& stMsg);
    void StartUploadThread();
    void StopUploadThread();
    void UploadLoop();

    std::thread m_UploadThread;
    std::mutex m_UploadMutex;
    std::condition_variable m_cvUpload;
    bool m_bStatusPending = false;  // under m_UploadMutex
    bool m_bFlowPending = false;
    bool m_bUploadStop = false;

    std::vector<std::thread> m_vecThreads;
    std::atomic<int> m_iRunning;
    std::mutex m_StopMutex;
    std::condition_variable m_cvStopped;
};

extern CTicketShare g_TicketShare;
