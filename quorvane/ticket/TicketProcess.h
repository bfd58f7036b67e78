// The transaction object of the ticket business thread: one passenger transaction from card or code to
// door command and records, the five transaction timers, the open-door endpoint, the passage, alarm
// and clock handlers, and the record files with their worker thread. Each role has its own source
// file (TicketProcessTimer.cpp, TicketProcessPassage.cpp, ...).
//
//   g_TicketBiz.m_TicketProcess.InitTimer();
//   g_TicketBiz.m_TicketProcess.ResetTimer(0);                          // 3 s from now
//   g_TicketBiz.m_TicketProcess.OnTimer(g_TicketBiz.m_InnerComm);      // main thread, every 100 ms
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "InnerComm.h"
#include "Platform.h"
#include "Timer.h"
#include "TpuVurRecords.h"

// The last passed transaction as shown on the display.
typedef struct _ST_SAVE_LAST_BUSINESS_UI {
    int32_t iChangeType;  // 0 none, 1 entry, 2 exit
    char CardType;        // the product category, low byte
    uint16_t ProductType;
    int32_t iBeforAmount;
    int32_t iAfterAmount;
    bool bPostion;  // true: entry side
    char szExpiredDate[9];
} ST_SAVE_LAST_BUSINESS_UI;

typedef struct _ST_SOUND_INFO {
    uint16_t usSoundTimes;
    uint16_t usSound;
} ST_SOUND_INFO;

typedef struct _ST_LIGHT_INFO {
    uint16_t usLightTimes;
    uint16_t usLightVal;
    bool bEntry;
} ST_LIGHT_INFO;

// One transaction for the worker thread.
typedef struct _ST_DEAL_DATE_INFO {
    uint8_t pSerAccnum;
    TRANRESULT_VUR stTranResult;
    ST_UD_DATA_VUR stUD;
    uint16_t stUDlen;
    ARDATA_VUR stAR;
    uint16_t stARlen;
    int emBusiType;  // BUSINESS_TYPE
    char CardNo[20];
    int32_t iYktSeq;
    int32_t iAccSeq;
} ST_DEAL_DATE_INFO;

// One failed transaction.
typedef struct _ST_ERROR_TRANS {
    int32_t iResult;
    uint32_t uiLastErr;
    char UdDate[9];  // YYYYMMDD
    char UdTime[7];  // hhmmss
} ST_ERROR_TRANS;

// A run-table update for the worker thread; nothing in the gate queues one.
typedef struct _ST_UPDATE_AGRUN_INFO {
} ST_UPDATE_AGRUN_INFO;

// The last reader or QR error of a transaction.
typedef struct _ST_TPU_ERROR_INFO_ {
    int32_t iLastError;
    int32_t iVurLastError;
    char szErrorInfo[256];
} ST_TPU_ERROR_INFO;

enum EM_ALARMS_TYPE { ALARMS_BLACK_LIST = 0, ALARMS_INVALID_CARD = 1, ALARMS_BREAK_INTO = 2, ALARMS_NORMAL_PROC = 3 };

// The transaction timers, by index.
enum EM_TICKET_TIMER {
    TIMER_RETURN_MAINPAGE = 0,     // 3 s
    TIMER_TICKETBOX_CHANGE = 1,    // 1 s
    TIMER_RETURN_TICKET_UI = 2,    // 100 s
    TIMER_CHECK_LOGIN_STATUS = 3,  // 120 s
    TIMER_WD_TICKET_REJECT = 4,    // 3 s
    TICKET_TIMER_COUNT = 5
};

class CTicketProcess {
public:
    CTicketProcess();
    virtual ~CTicketProcess();
    CTicketProcess(const CTicketProcess&) = delete;
    CTicketProcess& operator=(const CTicketProcess&) = delete;

    // Passenger transaction.
    bool OnEntryTpuPollCard(ST_INNER_COMM_MSG stMsg);
    bool OnExitTpuPollCard(ST_INNER_COMM_MSG stMsg);
    bool OnPollCardNotifyProc(ST_INNER_COMM_MSG stMsg);
    int ExecuteQRCodeTransaction(bool bEntry, int iCardType, int iQRCodeLength, char* pszQRCode,
                                 __TRANRESULT_VUR* pstTranResult, _ST_TPU_ERROR_INFO_* pstErrorInfo,
                                 _ST_UD_DATA_VUR_* stUd);
    int TransResProc(__TRANRESULT_VUR* pstTranResult, bool bPostion, _ST_TPU_ERROR_INFO_ stLastError,
                     _CARDINFO_VUR* pstCardInfo);
    void ShowUiAndUpdateDeviceRun(__TRANRESULT_VUR* stTranResult, bool bPostion);
    // Redraws the last passed transaction (card pages draw nothing on the gate: in effect it logs).
    void ShowLastbusinessUi();
    int PushErrorTrans(int iResult, unsigned uiLastErr, const char* UdDate, const char* UdTime);
    bool AppLedAndSound(EM_ALARMS_TYPE emType, bool bEntry);
    int OnWdPollCard(ST_INNER_COMM_MSG stMsg);

    // Timers: all inactive after InitTimer (3, 1, 100, 120, 3 s). ResetTimer re-arms one from now,
    // StopTimer stops it; 1, or 0 for an index outside 0 to 4.
    void InitTimer();
    int ResetTimer(int iTimerIndex);
    int StopTimer(int iTimerIndex);
    // Main thread, every 100 ms: tests each timer under m_MutexTimer and posts the expiries through
    // the endpoint after releasing it.
    void OnTimer(CInnerComm InnerComm);
    // Binds the open-door endpoint (module 19); 1, or 0.
    int InitOpenDoorComm();

    // Passage, alarm and clock handling.
    int OnPcmPassengerEntry(ST_INNER_COMM_MSG stMsg);
    int OnPcmPassengerExit(ST_INNER_COMM_MSG stMsg);
    int OnPcmDoorDirChanged(ST_INNER_COMM_MSG stMsg);
    int OnPcmPassNoTicket(ST_INNER_COMM_MSG stMsg);
    int OnPcmBreakAlarm(ST_INNER_COMM_MSG stMsg);
    bool OnPcmBreakCancel(ST_INNER_COMM_MSG stMsg);
    bool OnTimerReturnMainPage(ST_INNER_COMM_MSG stMsg);
    int OnSyncClock(ST_INNER_COMM_MSG stMsg);

    // Record files and the worker thread. SaveUdToTmpFile: the passenger-flow row, then the temp file
    // (0, or -1 after the fault road with the record kept in memory). ReadUdTmpFile: 0, -1 unreadable,
    // -2 shorter than 10 bytes or over 1024 bytes of usage data; its content buffer holds 1024 bytes.
    int SaveUdToTmpFile(char* pUDContent, int iUDLength, int txnSource, __TRANRESULT_VUR* pstTranResult, bool Entry);
    int SaveUdToDB(char* pUDContent, int iUDLength, int txnSource, __TRANRESULT_VUR* pstTranResult, bool bEntry);
    int ReadUdTmpFile(char* szFileName, char* pUDContent, int* pUDLength, int* pTxnSource);
    int PackTmpUdFiles(char* pDirName, char* pFileString);
    int SaveUdToFile(char* pUDContent, int iUDLength, int iTxnSource, int iFileSn);
    int SaveUdToFileSZ5180(char* pUDContent, int iUDLength, int iTxnSource, int iFileSn);
    // GetFileSnByDate's answer when send/ or sended/ cannot be listed whole (the serial cannot be told).
    static constexpr int SERIAL_UNTOLD = -2;
    int GetFileSnByDate(char* pSnFileString, char* pFilePrefix, int iMinNum, int iMaxNum);
    int CheckMaxFileNumber(char* pDirName, char* pFilePrefix, int iMinNum, int iMaxNum);
    int FtpDirFiles(char* pDirName, char* pFileString);
    int FtpUdFile(char* caFileName);
    int DealThreadInit();
    static void* DealThread(void* arg);

    ST_SAVE_LAST_BUSINESS_UI m_stSaveLastBusinessUi;
    int32_t m_iUdsn;
    uint32_t m_iTransId;
    std::mutex m_MutexTimer;
    CTimer m_arrTimer[TICKET_TIMER_COUNT];
    CInnerComm m_OpenDoorInnerComm;
    int32_t m_iReclaimOkCount;
    int32_t test20110512;
    std::deque<ST_SOUND_INFO> m_SoundDeque;
    std::deque<ST_LIGHT_INFO> m_LightDeque;
    std::deque<ST_DEAL_DATE_INFO> m_DealDeque;
    std::deque<ST_ERROR_TRANS> m_ErrorTransDeque;
    std::deque<ST_UPDATE_AGRUN_INFO> m_UpdateAgRun;
    std::atomic<bool> m_bWorkFlag;  // the worker thread runs while it is set
    bool m_bLightFlag;
    bool m_bSoundFlag;
    int32_t m_LastEnterPageId;
    int32_t m_LastExitPageId;
    ST_TPU_ERROR_INFO m_stLastError;

private:
    // The mode step of the handlers: SetTicketProcess (true) in service state 0 or 1, otherwise
    // SetByServiceMode (false).
    bool ModeStep(bool bLogTicketProcess);
    // Posts MSG_MODE_PROCESS to module 22.
    void PostModeProcess();

    // ---- usage-data temp files: records kept while their file cannot be created ----
public:
    // How many records are kept in memory at most; a record beyond is lost with a fatal line.
    static const size_t UD_KEPT_RECORDS_MAX = 1000;
    // Start-up, before the business thread runs: removes the in-progress temp files a write cut short
    // left in "/data/Afc/Data/tran_data/" (that write never returned). The number removed, or -1.
    int InitUdRecords();
    // Writes the kept records, oldest first, until one fails (the worker thread, every cycle; the
    // maintenance "clear error"; and SaveUdToTmpFile before each record). Once none is kept any more,
    // what the fault road cleared is restored (the database-usable flag when it was set then, and
    // SYSTEM_DB_DISK_USE) and the service mode is worked out again. The number still kept.
    int FlushKeptUdRecords();
    size_t KeptUdRecordCount();
    // Every orderly stop (run control's restart and shutdown, the software restart, the exit of the
    // process), once no transaction runs any more: flushes the placed temp files, tries every kept
    // record, and logs each one still unwritable whole at fatal level (its file name and its bytes in
    // hex), once, since the end of the process loses it. The records stay kept for the worker and for
    // every later stop, should the process go on; one written after its lost line gets a fatal line
    // that says so, with the same bytes. The number still kept.
    int StopUdRecords();
    // The business thread's stop, for a card-found (MSG_ENTRYTPU_POLLCARD, MSG_EXITTPU_POLLCARD) it
    // left queued: the reader has debited the card, so its result is fetched from the side's reader
    // and its records written (a refused one with its refusing code), without a door command and
    // without arming the side. A result that cannot be fetched is logged whole at fatal level; a
    // record that cannot be written is kept (and logged whole by StopUdRecords). A QR code found was
    // never checked, so nothing was charged: it is only logged. Either way the card-found ends as its
    // transaction would end it (the side's business sign cleared, the reader's or the scanner's), so
    // that the side reads again once the business goes on.
    void SaveCardFoundAtStop(const ST_INNER_COMM_MSG& stMsg);

private:
    struct ST_KEPT_UD {
        int iTxnSource;
        std::string strUd;
        char szDateTime[15];  // YYYYMMDDhhmmss of the transaction
        bool bLoggedLost = false;  // logged whole as lost by a stop
    };
    // The bytes of its temp file: the source, then the usage data.
    static std::string KeptUdFileBytes(const ST_KEPT_UD& stRecord);
    // The line of a kept record written (pszWhen: "" or "at stop"); under m_MutexKeptUd.
    void LogKeptUdWritten(const ST_KEPT_UD& stRecord, const std::string& strName, const char* pszWhen);
    // Writes one temp file under a free name; 0, or the errno of the failure (with the name tried).
    // bFlushLater: the file is placed (platform::PlaceNewFile) and kept in m_PlacedUd for the flush.
    int WriteUdTmpFile(const ST_KEPT_UD& stRecord, std::string* pstrName, bool bFlushLater);
    int FlushKeptUdRecordsLocked();
    // SaveUdToTmpFile, with the flush of the file left to FlushPlacedUdRecords when bFlushLater.
    int SaveUdRecord(char* pUDContent, int iUDLength, int txnSource, __TRANRESULT_VUR* pstTranResult,
                     bool bEntry, bool bFlushLater);
    // Flushes the placed temp files and their folder to the disk; how many could not be flushed.
    int FlushPlacedUdRecords();
    std::mutex m_MutexKeptUd;  // the kept records, the placed files, the fault state, every temp file write
    std::deque<ST_KEPT_UD> m_KeptUdDeque;
    // The fault road has cleared the storage state and not restored it yet; what it found then.
    bool m_bUdFault = false;
    bool m_bUdFaultDbFlag = false;  // the database-usable flag was set (a database that never opened stays flagged)
    short m_sUdFaultDiskUse = 0;    // SYSTEM_DB_DISK_USE before the fault
    std::deque<platform::PlacedFile> m_PlacedUd;  // written by SaveUdRecord, not yet flushed

    // ---- batch files (TicketProcessBatch.cpp) ----
public:
    // Start-up, before the worker thread runs: finishes a packing cycle the process ended in the
    // middle of (PackTmpUdFiles does the same before each cycle). The number of temp files packed, or
    // -1 when the cycle stays unfinished (logged).
    int InitUdPacking();

    // ---- passenger transaction: the record queues under their own locks ----
public:
    // The business thread appends, the worker thread takes: each queue only under its own mutex.
    void PushDealRecord(const ST_DEAL_DATE_INFO& stDeal);
    // Moves every queued record out, oldest first.
    std::deque<ST_DEAL_DATE_INFO> TakeDealRecords();
    std::deque<ST_ERROR_TRANS> TakeErrorTransRecords();
    std::mutex m_MutexDealDeque;        // m_DealDeque
    std::mutex m_MutexErrorTransDeque;  // m_ErrorTransDeque

private:
    // Writes the usage-data records of a result to temp files (and flow rows for a pass). With
    // bFlushLater each file is whole under its name on return but not yet on the disk: the caller
    // opens the door and then calls FlushPlacedUdRecords.
    void SaveUdRecords(_ST_UD_DATA_VUR_* pstUd, __TRANRESULT_VUR* pstTranResult, bool bEntry,
                       bool bFlushLater);

    // ---- worker thread: stop path, record-queue locks, upload hook ----
public:
    // Stops the worker thread after its current cycle and joins it (tests, the exit of the process and
    // the destruction of the object); nothing when it is not running. DealThreadInit starts it again.
    void DealThreadStop();
    // Worker cycles completed since construction (tests wait on it).
    uint64_t DealCycleCount() const { return m_uiDealCycles.load(); }
    std::mutex m_MutexUpdateAgRun;
    // Tests: called by FtpUdFile with the local path once a file is uploaded, before it is moved.
    void (*m_pfnAfterUpload)(const char* pszFile) = nullptr;

private:
    // One pass of the worker over its duties (DealThread runs it every 5 ms).
    struct ST_DEAL_DUTY {
        uint64_t uiPeriodMs;
        uint64_t uiLastMs;
        bool bRun;  // false: due at once
    };
    static bool DutyDue(ST_DEAL_DUTY& stDuty, uint64_t uiNowMs);
    void DealCycle(ST_DEAL_DUTY* pstDuties);
    void PopRecordQueues();
    std::atomic<bool> m_bDealStop{false};
    std::atomic<uint64_t> m_uiDealCycles{0};
    pthread_t m_DealThread{};
    bool m_bDealThreadStarted = false;
    // Declared last, so destroyed first: the worker stops before the members it uses go.
    struct CDealThreadJoiner {
        CTicketProcess* m_pOwner;
        ~CDealThreadJoiner() { m_pOwner->DealThreadStop(); }
    } m_DealThreadJoiner{this};
};
