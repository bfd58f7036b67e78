/*
 * A reader unit that drives a gate reader service over a loopback socket through
 * CGsTpuGzAtomicFunction and a background poll thread. OpenTpu connects and starts the thread. The
 * thread reconnects when the link is marked down and reinitialises the reader once the
 * application's InitTpu has run; while PollCard has switched polling on, it runs one entry or exit
 * transaction per pass. Each answer is converted by the owned m_pTxnConvert under m_resultMutex,
 * handed out once by GetUdData, and announced through the callback. m_txnMutex with m_txnCv orders
 * the stop, the polling switch, the init flag and the under-way mark, while m_stateMutex guards
 * the status, reader info, init data and callback.
 */
#include "TpuUnitGzImpl.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform.h"

namespace {

const char* kClass = "CTpuUnitGzImpl";
const char* kLoopback = "127.0.0.1";
const int kServicePort = 9666;
// GeneralFailure returns this as a negative int; it is the failure return of OpenTpu, _InitTpu and
// the init failures.
const unsigned int kGeneralFailure = 0x80000000u;
const uint64_t kRetryPauseMs = 10000;    // after a failed reconnect or initialisation
const uint64_t kFaultPauseMs = 30000;    // after a reader fault
const uint64_t kNotInitPauseMs = 1000;   // while the application has not initialised the reader
// A transaction status equal to this means no card was in the field; such a pass changes neither
// the stored status nor the result.
const uint16_t kStatusNoCard = EM_GS_TPU_GZ_POLL_RETUEN_TYPE_NONE;

int GeneralFailure() { return static_cast<int>(kGeneralFailure); }

}  // namespace

QV_REGISTER_CLASS(CTpuUnitFactory, CTpuUnitGzImpl, "CTpuUnitGzImpl");

// Builds and owns a gate converter; the destructor deletes it.
CTpuUnitGzImpl::CTpuUnitGzImpl(CLogOper* pLogOper)
    : CTpuUnitVur(pLogOper), m_pTxnConvert(new CTpuGzTxnConvert(pst_m_Log)) {
    Construct();
}

// Takes ownership of pConvert (for example a CTpuSzTxnConvert), which then decides every
// conversion and is deleted with the unit; it must be non-null, because each conversion call goes
// through it.
CTpuUnitGzImpl::CTpuUnitGzImpl(CLogOper* pLogOper, CTpuGzTxnConvert* pConvert)
    : CTpuUnitVur(pLogOper), m_pTxnConvert(pConvert) {
    Construct();
}

// Shared by both constructors: creates the link object and the error info, and zeroes the reader
// info, init data and last status that GetTpuInfo and GetLastErrCode read.
void CTpuUnitGzImpl::Construct() {
    pstCsTpuUnit = new CGsTpuGzAtomicFunction("GsTpuChShAtomic");
    pstCsTpuUnit->SetLogger(pst_m_Log);
    m_pTpuErrorInfo = new CTpuErrorInfo(pst_m_Log);
    memset(&m_TpuInfo, 0, sizeof m_TpuInfo);
    memset(&m_stInitData, 0, sizeof m_stInitData);
    memset(&m_stRetInfo, 0, sizeof m_stRetInfo);
}

CTpuUnitGzImpl::~CTpuUnitGzImpl() {
    // Nobody is left to serve a card now: the exit's stop (StopThreads) let the transaction end before.
    Halt(false);
    // Deleted only after Halt has joined the poll thread, which uses the link object and the
    // converter until it ends.
    delete pstCsTpuUnit;
    delete m_pTpuErrorInfo;
    delete m_pTxnConvert;
}

// Sleeps in steps of at most 50 ms so a stop ends the pause within about 50 ms; 120 ms sleeps 50,
// 50, then 20. Returns false when the stop ended it early.
bool CTpuUnitGzImpl::Pause(uint64_t ms) {
    const uint64_t deadline = platform::MonotonicMs() + ms;
    for (;;) {
        if (m_bStop) return false;
        const uint64_t now = platform::MonotonicMs();
        if (now >= deadline) return true;
        platform::SleepMs(deadline - now < 50 ? deadline - now : 50);
    }
}

// The callback and its object are copied under m_stateMutex and called outside it, so the callback
// may call GetTpuInfo or SetPollCardCallBackFunc, which take that non-recursive mutex, without
// deadlocking. A null text marks a change of link or reader state.
void CTpuUnitGzImpl::Notify(char* text) {
    perfect fn;
    void* obj;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        fn = p;
        obj = m_pThisObject;
    }
    if (fn != nullptr) fn(obj, text);
}

// ---- link and thread ---------------------------------------------------------------------------

int CTpuUnitGzImpl::OpenTpu(char*, int, int, int, char) {
    // The address arguments are ignored; the port is taken from platform::Port with the setting
    // name and kServicePort.
    const bool bRet = pstCsTpuUnit->Connect(kLoopback, platform::Port("AFC_READER_PORT", kServicePort));
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] OpenTpu bRet=[%d]", kClass, __FUNCTION__, __LINE__, bRet ? 1 : 0);
    IsComOpenOK = bRet;
    const int iRet = bRet ? 0 : GeneralFailure();
    // The thread is started once even if the connect failed, since it reconnects by itself, though
    // the return still reports the connect. If creating the thread throws, the flag stays false so
    // a later OpenTpu tries again.
    if (!IsbeginThreadOK) {
        try {
            m_pollThread = std::thread(&CTpuUnitGzImpl::PollCommDataThread, this);
        } catch (const std::exception&) {
            pst_m_Log->LogError(0, 0, "%s.%s()-[%d] 创建poll数据线程失败!", kClass, __FUNCTION__, __LINE__);
            return GeneralFailure();
        }
        IsbeginThreadOK = true;
    }
    return iRet;
}

// The exit's stop: unlike the destructor, it waits for a transaction under way before the link is
// closed.
void CTpuUnitGzImpl::StopThreads() { Halt(true); }

void CTpuUnitGzImpl::Halt(bool bLetTxnEnd) {
    {
        std::lock_guard<std::mutex> lock(m_txnMutex);
        m_bStop = true;  // no transaction begins from here on
    }
    // The reader may have charged the card of a transaction under way: its answer is awaited, so that
    // the card reaches the front end, before the link goes.
    if (bLetTxnEnd && !WaitTransactionEnd(TransactionWaitMs()))
        pst_m_Log->LogError(0, 0, "%s.%s()[%d] transaction still under way after %llu ms: the link is closed",
                            kClass, __FUNCTION__, __LINE__, static_cast<unsigned long long>(TransactionWaitMs()));
    // A command the thread is waiting on ends as soon as its socket is closed.
    pstCsTpuUnit->Disconnect();
    // Joined only after the disconnect, so a thread blocked in a command returns; a thread in
    // Pause sees m_bStop within 50 ms.
    platform::JoinUnlessSelf(m_pollThread);
    // The link's receive thread, had the poll thread connected again meanwhile.
    pstCsTpuUnit->Disconnect();
}

uint64_t CTpuUnitGzImpl::TransactionWaitMs() {
    // The transaction's own answer wait, and a second for the result's conversion and the callback.
    return static_cast<uint64_t>(pstCsTpuUnit->AnswerWaitMs()) + 1000;
}

bool CTpuUnitGzImpl::WaitTransactionEnd(uint64_t ullMaxMs) {
    // The poll thread's own transaction (a stop run from the callback) is not waited for.
    if (std::this_thread::get_id() == m_pollThread.get_id()) return true;
    std::unique_lock<std::mutex> lock(m_txnMutex);
    // Returns false when the deadline passes with the mark still set; CUnderWay's destructor
    // notifies m_txnCv when a transaction ends.
    return platform::WaitForCondition(m_txnCv, lock, platform::MonotonicMs() + ullMaxMs,
                                      [this] { return !m_bTxnUnderWay; });
}

// Only closes the socket; the poll thread keeps running, and IsComOpenOK is left unchanged.
int CTpuUnitGzImpl::CloseTpu() {
    pstCsTpuUnit->Disconnect();
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] CloseTpu ", kClass, __FUNCTION__, __LINE__);
    return 0;
}

// Accepted and ignored, like SetTime below; both report success.
int CTpuUnitGzImpl::StopTpu(unsigned char*) {
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] StopTpu not to use ", kClass, __FUNCTION__, __LINE__);
    return 0;
}

int CTpuUnitGzImpl::SetTime(unsigned char*, unsigned char*) {
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] SetTime not to use ", kClass, __FUNCTION__, __LINE__);
    return 0;
}

// Only marks the reader uninitialised; the poll thread's next pass runs ReInitTpu with the stored
// init data.
int CTpuUnitGzImpl::ResetTpu(unsigned char*) {
    IsInitOK = false;
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] ResetTpu Will reinit TPU.", kClass, __FUNCTION__, __LINE__);
    return 0;
}

// Copied under m_stateMutex, the lock _InitTpu holds while writing the SAM list and the version
// fields.
int CTpuUnitGzImpl::GetTpuInfo(_TPUINFO_VUR* pTpuInfo) {
    if (pTpuInfo != nullptr) {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        *pTpuInfo = m_TpuInfo;
    }
    return 0;
}

// 1 only when the link is up and the reader is initialised.
int CTpuUnitGzImpl::GetStatus(unsigned char* pStatus) {
    if (pStatus != nullptr) *pStatus = (IsComOpenOK && IsInitOK) ? 1 : 0;
    return 0;
}

// Taken under m_txnMutex so it is ordered with RunTransaction's check: a transaction already
// marked under way still completes, but none begins after this returns.
int CTpuUnitGzImpl::AbortTpu(unsigned char*) {
    {
        std::lock_guard<std::mutex> lock(m_txnMutex);
        m_bPollCard_Sign = false;
    }
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] AbortTpu ", kClass, __FUNCTION__, __LINE__);
    return 0;
}

int CTpuUnitGzImpl::AbortTpu_ForAg(unsigned char*) {
    {
        std::lock_guard<std::mutex> lock(m_txnMutex);
        m_bPollCard_Sign = false;
    }
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] AbortTpu_ForAg ", kClass, __FUNCTION__, __LINE__);
    return 0;
}

// Only switches polling on; the arguments are ignored, and results reach the caller through the
// callback and GetUdData.
int CTpuUnitGzImpl::PollCard(unsigned char, unsigned char*, unsigned char*, EM_CARD_USED_WAY*, unsigned char*,
                             unsigned char*) {
    m_bPollCard_Sign = true;
    pst_m_Log->LogInfo(0, 0, "[%s][%s][%d]CTpuUnitGzImpl begin PollCard ", __FILE__, __FUNCTION__, __LINE__);
    return 0;
}

// Set under m_stateMutex, the lock Notify takes to copy them.
void CTpuUnitGzImpl::SetPollCardCallBackFunc(void* pThisOBject, perfect fn) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_pThisObject = pThisOBject;
    p = fn;
}

// ---- initialisation ----------------------------------------------------------------------------

int CTpuUnitGzImpl::InitTpu(_INITSTRUCT_VUR stInitData, unsigned char*) {
    // Runs on the caller's thread. The flag is set whatever the result, so a failed InitTpu is
    // retried by the poll thread through ReInitTpu, using the data _InitTpu stored before it
    // tried.
    const int iRet = _InitTpu(stInitData);
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] _InitTpu iRet = [%d], IsInitOK = [%s].", kClass, __FUNCTION__, __LINE__,
                       iRet, IsInitOK ? "true" : "false");
    {
        std::lock_guard<std::mutex> lock(m_txnMutex);
        m_bTpuAppInitFlag = true;
    }
    m_txnCv.notify_all();  // the poll thread waiting for it goes on at once
    return iRet;
}

int CTpuUnitGzImpl::ReInitTpu() {
    if (!m_bTpuAppInitFlag) {
        // Until the application has initialised the reader (which ends the wait at once), at most
        // kNotInitPauseMs; the stop ends it too.
        std::unique_lock<std::mutex> lock(m_txnMutex);
        platform::WaitForCondition(m_txnCv, lock, platform::MonotonicMs() + kNotInitPauseMs,
                                   [this] { return m_bTpuAppInitFlag || m_bStop; });
        // The poll thread then pauses, unless the InitTpu that ended the wait has already set
        // IsInitOK, which the thread checks right after this call.
        return -1;
    }
    INITSTRUCT_VUR stInit;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Copied under the lock so that _InitTpu, which rewrites m_stInitData, works on a stable
        // copy.
        stInit = m_stInitData;
    }
    const int iRet = _InitTpu(stInit);
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] _InitTpu iRet = [%d], IsInitOK = [%s].", kClass, __FUNCTION__, __LINE__,
                       iRet, IsInitOK ? "true" : "false");
    return iRet;
}

int CTpuUnitGzImpl::_InitTpu(_INITSTRUCT_VUR stInitData) {
    // Keeps InitTpu on the application thread and ReInitTpu on the poll thread from initialising
    // at the same time.
    std::lock_guard<std::mutex> init(m_initMutex);
    IsInitOK = false;
    uint8_t antenna;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stInitData = stInitData;
        m_AntennaMark = stInitData.AntennaConfig;
        antenna = m_AntennaMark;
    }
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] InitializeRW AntennaMark[%d] PollCardDelay [%d], m_stInitData.ReaderPlace=[%d].",
                       kClass, __FUNCTION__, __LINE__, antenna, static_cast<int>(m_ucPollCardDelay),
                       stInitData.ReaderPlace);

    // The reader gets station code bytes 0 and 1, device code bytes 3 and 4, a fixed device type,
    // the configured main antenna and no sub antenna.
    ST_GS_TPU_GZ_INIT_PARAM stParam;
    stParam.szStationCode[0] = stInitData.StationPLInfo[0];
    stParam.szStationCode[1] = stInitData.StationPLInfo[1];
    stParam.szDeviceCode[0] = stInitData.DeviceCode[3];
    stParam.szDeviceCode[1] = stInitData.DeviceCode[4];
    stParam.ucDeviceType = 4;
    stParam.ucMainAntennaType = antenna;
    stParam.ucSubAntennaType = 0;
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] InitializeRW szStationCode[%02X%02X] ", kClass, __FUNCTION__, __LINE__,
                       stParam.szStationCode[0], stParam.szStationCode[1]);
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] InitializeRW szDeviceCode[%02X%02X] ", kClass, __FUNCTION__, __LINE__,
                       stParam.szDeviceCode[0], stParam.szDeviceCode[1]);
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] stGsTpuGzInitParam.ucDeviceType[%02X] ", kClass, __FUNCTION__, __LINE__,
                       stParam.ucDeviceType);

    RETINFO stRet;
    memset(&stRet, 0, sizeof stRet);
    READSTATUS stReadStatus;
    memset(&stReadStatus, 0, sizeof stReadStatus);
    const bool bRet = pstCsTpuUnit->InitializeRW(antenna, stParam, &stRet, &stReadStatus);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stRetInfo = stRet;
    }
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] m_stRetInfo.wErrCode = %04X ", kClass, __FUNCTION__, __LINE__, stRet.wErrCode);
    if (!bRet) {
        pst_m_Log->LogError(0, 0, "%s.%s()[%d] InitializeRW bRet[%d] ", kClass, __FUNCTION__, __LINE__, 0);
        // As after a failed transaction: the link is taken as down, so the poll thread connects again
        // instead of initialising over a connection that is gone.
        IsComOpenOK = false;
        return GeneralFailure();
    }
    // A reader refusal leaves the link marked up and returns -1; m_stRetInfo already holds the
    // refusal status for GetLastErrCode.
    if (stRet.wErrCode != 0) return -1;

    IsInitOK = true;
    // The two station bytes are logged as one 16-bit ID; 0x12 and 0x34 log as 1234.
    pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] wStationID [%04x] ", kClass, __FUNCTION__, __LINE__,
                       (stParam.szStationCode[0] << 8) | stParam.szStationCode[1]);

    RETINFO stAisle;
    memset(&stAisle, 0, sizeof stAisle);
    pstCsTpuUnit->SetAisleType(antenna, EM_AG_APPLICATION_TYPE_ALL, &stAisle);
    // A failed aisle setting undoes IsInitOK and stores its status, so GetLastErrCode reports that
    // status.
    if (stAisle.wErrCode != 0) {
        IsInitOK = false;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_stRetInfo = stAisle;
        }
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] SetAisleType  fail.errorcode = %04x", __FILE__, __FUNCTION__, __LINE__,
                            stAisle.wErrCode);
        return GeneralFailure();
    }

    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        memset(&m_TpuInfo, 0, sizeof m_TpuInfo);
        // Four SAM slots, filled in the order of the read-status fields, each with its status and
        // its 16-byte ID.
        m_TpuInfo.ucSamCount = 4;
        const uint8_t status[4] = {stReadStatus.bMetroSAMStatus, stReadStatus.bOCTSAMStatus, stReadStatus.bNewSAMStatus,
                                   stReadStatus.bMobileStatus};
        const char* ids[4] = {stReadStatus.cMetroSAMID, stReadStatus.cOCTSAMID, stReadStatus.cNewSAMID,
                              stReadStatus.cMobileSAMID};
        for (int i = 0; i < 4; ++i) {
            m_TpuInfo.arSamInfoList[i].CHANNEL_NUM = status[i];
            memcpy(m_TpuInfo.arSamInfoList[i].SAM_ID, ids[i], 16);
        }
    }

    RETINFO stVer;
    memset(&stVer, 0, sizeof stVer);
    READERVERSION stVersion;
    memset(&stVersion, 0, sizeof stVersion);
    if (!pstCsTpuUnit->GetReaderVersion(antenna, &stVer, &stVersion)) {
        pst_m_Log->LogError(0, 0, "[%s][%s][%d]GetReaderVersion failed!", __FILE__, __FUNCTION__, __LINE__);
        IsComOpenOK = false;  // the link is taken as down (see InitializeRW)
        return GeneralFailure();
    }
    if (stVer.wErrCode != 0) {
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] GetReaderVersion failed!pstRetInfo.wErrCode = [HEX:%04X]", __FILE__,
                            __FUNCTION__, __LINE__, stVer.wErrCode);
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stRetInfo = stVer;
        return GeneralFailure();
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    memcpy(m_TpuInfo.HardwareVer, stVersion.verRfDev, sizeof stVersion.verRfDev);
    memcpy(m_TpuInfo.FirmwareVer, stVersion.verApi, sizeof stVersion.verApi);
    memcpy(m_TpuInfo.SoftWareVer, stVersion.verApiFile, sizeof stVersion.verApiFile);
    return 0;
}

// ---- poll thread -------------------------------------------------------------------------------

void CTpuUnitGzImpl::PollCommDataThread() {
    pst_m_Log->LogInfo(0, 0, "[%s][%s][%d]CTpuUnitGzImpl begin PollCommDataThread ", __FILE__, __FUNCTION__, __LINE__);
    // Allocated once at TXN_DATA_SIZE and reused by every transaction, which zeroes it first.
    std::vector<char> record(CGsTpuGzAtomicFunction::TXN_DATA_SIZE);
    while (!m_bStop) {
        // 1. The link.
        if (!IsComOpenOK) {
            // Without a link the reader counts as uninitialised, so every reconnect is followed by
            // ReInitTpu.
            IsInitOK = false;
            if (m_bStop) break;
            const bool bRet = pstCsTpuUnit->Connect();
            if (!bRet) {
                pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] reconnenct Tpu fail  bRet=[%d]", kClass, __FUNCTION__, __LINE__, 0);
                Pause(kRetryPauseMs);
                continue;
            }
            IsComOpenOK = true;
        }

        // 2. The reader.
        if (!IsInitOK) {
            const int iRet = ReInitTpu();
            pst_m_Log->LogInfo(0, 0, "%s.%s()[%d] ReInitTpu Tpu  bRet=[%d]", kClass, __FUNCTION__, __LINE__, iRet);
            if (!IsInitOK) {
                Pause(kRetryPauseMs);
                continue;
            }
            // Tells the front end, with a null text, that the reader is ready again.
            Notify(nullptr);
        }

        // 3, 4. Poll delay (a pace, not a time-out: a plain sleep); nothing more while polling is off.
        platform::SleepMs(m_ucPollCardDelay == 0 ? 10 : m_ucPollCardDelay);

        // 5 to 12. One transaction (none while polling is off, none once stopping).
        const TxnEnd emEnd = RunTransaction(record);
        if (emEnd == TxnEnd::STOP) break;
        // A reader fault waits 30 s; the next pass then reinitialises, since IsInitOK was cleared.
        if (emEnd == TxnEnd::FAULT) Pause(kFaultPauseMs);
    }
}

// Runs one gate transaction and stores its result; returns STOP once stopping, FAULT after a
// reader fault, and NEXT otherwise.
CTpuUnitGzImpl::TxnEnd CTpuUnitGzImpl::RunTransaction(std::vector<char>& record) {
    {
        // Decided with AbortTpu and the stop excluded: a transaction that begins here is seen by a
        // WaitTransactionEnd that comes after them.
        std::lock_guard<std::mutex> lock(m_txnMutex);
        if (m_bStop) return TxnEnd::STOP;
        if (!m_bPollCard_Sign) return TxnEnd::NEXT;
        m_bTxnUnderWay = true;
    }
    // Ended on every way out, once the front end has been told.
    struct CUnderWay {
        CTpuUnitGzImpl* pUnit;
        ~CUnderWay() {
            {
                std::lock_guard<std::mutex> lock(pUnit->m_txnMutex);
                pUnit->m_bTxnUnderWay = false;
            }
            pUnit->m_txnCv.notify_all();
        }
    } underWay{this};

    RETINFO stRet;
    memset(&stRet, 0, sizeof stRet);
    TRANRESULT_VUR stResult;
    memset(&stResult, 0, sizeof stResult);
    // Zeroed on each pass so bytes of an earlier, longer answer never trail a shorter one.
    memset(record.data(), 0, record.size());
    int iLen = 0;
    bool bForm = false;
    uint8_t antenna;
    bool bExit;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        antenna = m_AntennaMark;
        bExit = m_stInitData.ReaderPlace == EM_VUR_READER_PLACE_TYPE_EXIT;
    }
    // Exit readers send the exit command; every other reader place sends the entry command.
    const EM_GS_TPU_GZ_CMD_TYPE cmd = bExit ? EM_GS_TPU_GZ_CMD_TYPE_AG_EXIT : EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY;
    const bool bRet = pstCsTpuUnit->ExecGateTransaction(cmd, antenna, &stRet, record.data(), &iLen, &bForm);

    // 6. The link failed (or was closed because the unit is going).
    if (!bRet) {
        // The stop's Disconnect makes the command fail, so a failure while stopping is not treated
        // as a link fault and nothing is notified.
        if (m_bStop) return TxnEnd::STOP;
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] PollCard. [%s] Ag Call Fail!", __FILE__, __FUNCTION__, __LINE__,
                            bExit ? " Exit " : " Entry ");
        IsComOpenOK = false;
        pst_m_Log->LogError(0, 0, "[%s][%s][%d]TPU 通信失败 , 需要重新初始化. ", __FILE__, __FUNCTION__, __LINE__);
        IsInitOK = false;
        // With both flags cleared, the next pass goes through Connect and then ReInitTpu.
        Notify(nullptr);
        return TxnEnd::NEXT;
    }

    // 7. No card in the field.
    printf("Poll Card Thread : stRetInfo.wErrCode= [%04X]\n", stRet.wErrCode);
    fflush(stdout);
    // Returns before m_stRetInfo is written, so GetLastErrCode keeps the last status that
    // mattered.
    if (stRet.wErrCode == kStatusNoCard) return TxnEnd::NEXT;

    // 8. The status that matters.
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stRetInfo = stRet;
    }

    char szCardNo[9];
    // Decided by this answer alone: a ResetTpu or InitTpu on another thread may clear "reader
    // initialised" at any moment, and must not turn a stored result into a lost card.
    bool bReaderFault = false;
    {
        // Held across conversion and storage; GetUdData takes the same lock, so it never hands out
        // a result while it is being stored.
        std::lock_guard<std::mutex> lock(m_resultMutex);
        if (bForm) {
            // 9. A record came.
            FillVrGateTxnToTranResult(&stRet, record.data(), iLen, &stResult);
            SaveTxnResultAndUd(&stResult, static_cast<unsigned short>(iLen), record.data());
        } else if (IsGsTpuGzReaderFault(stRet.wErrCode)) {
            // 10. A reader fault: initialise again after a pause.
            pst_m_Log->LogError(0, 0, "[%s][%s][%d]TPU 故障码, 需要重新初始化 hex:[%04x]", __FILE__, __FUNCTION__,
                                __LINE__, stRet.wErrCode);
            bReaderFault = true;
        } else {
            // 11. Any other status becomes a result.
            pst_m_Log->LogError(0, 0, "[%s][%s][%d]交易其他故障码.hex:[%04x]", __FILE__, __FUNCTION__, __LINE__,
                                stRet.wErrCode);
            ConvertTpuRetInfo(&stRet, &stResult);
            // A status-only result passes no usage data (length 0, null pointer); only the
            // converted status is stored.
            SaveTxnResultAndUd(&stResult, 0, nullptr);
        }
    }
    // No result is stored for a fault, so the front end gets a null text rather than a card
    // number.
    if (bReaderFault) {
        IsInitOK = false;
        Notify(nullptr);
        return TxnEnd::FAULT;
    }

    // 12. The card number to the front end.
    memcpy(szCardNo, stResult.CardNo, 8);
    szCardNo[8] = '\0';
    Notify(szCardNo);
    return TxnEnd::NEXT;
}

// ---- results -----------------------------------------------------------------------------------

int CTpuUnitGzImpl::GetUdData(unsigned char*, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                              _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR*) {
    // ucUdCount has three states: 255 is a result without records, above 0 is a result with that
    // many records, and 0 is nothing new. Both handing-out branches reset it to 0, so each result
    // is handed out once and a second call returns -1000.
    std::lock_guard<std::mutex> lock(m_resultMutex);
    ST_UD_DATA_VUR& ud = m_pTxnConvert->m_UDData;
    TRANRESULT_VUR& result = m_pTxnConvert->m_TranResult;
    pst_m_Log->LogInfo(0, 0, "[%s][%d] Get UD m_UDData.ucUdCount=[%d],m_TranResult.TranResultCode=[%d].", __FILE__,
                       __LINE__, ud.ucUdCount, result.TranResultCode);
    // No AR data is produced, so its length is always 0.
    if (pARDataLen) *pARDataLen = 0;
    if (ud.ucUdCount == UD_COUNT_NO_UD) {
        if (pTranResult) *pTranResult = result;
        if (pUDDatalen) *pUDDatalen = 0;
        if (pUDData) pUDData->ucUdCount = 0;
        ud.ucUdCount = 0;
        return 0;
    }
    if (ud.ucUdCount > 0) {
        if (pUDData) *pUDData = ud;
        if (pTranResult) *pTranResult = result;
        // The size reported is the whole usage-data struct, not the bytes of its records.
        if (pUDDatalen) *pUDDatalen = sizeof(ST_UD_DATA_VUR);
        ud.ucUdCount = 0;
        return 0;
    }
    if (pUDDatalen) *pUDDatalen = 0;
    if (pUDData) pUDData->ucUdCount = 0;
    if (pTranResult) pTranResult->TranResultCode = TxnResultCode_UnknowError;
    return -1000;
}

int CTpuUnitGzImpl::GetLastErrCode(int* piTpuLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo) {
    int iErr;
    int iNotice;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        iErr = m_stRetInfo.wErrCode;
        iNotice = m_stRetInfo.bNoticeCode;
    }
    // A link or reader that is down overrides the stored status with its own code and notice 0, so
    // a status from before the failure is not reported.
    if (!IsComOpenOK) {
        iErr = TPU_GZ_ERR_LINK_DOWN;
        iNotice = 0;
    } else if (!IsInitOK) {
        iErr = TPU_GZ_ERR_NOT_INIT;
        iNotice = 0;
    }
    if (piTpuLastErrCode) *piTpuLastErrCode = iErr;
    if (piVurErrCode) *piVurErrCode = iNotice;
    // The text goes through GetErrorCodeInfo with TPU_ERROR_INFO_MIN_SIZE, so ucErrInfo must hold
    // at least that many bytes.
    if (ucErrInfo) GetErrorCodeInfo(iErr, iNotice, reinterpret_cast<char*>(ucErrInfo));
    return 0;
}

// ---- result conversion -------------------------------------------------------------------------

int CTpuUnitGzImpl::FillVrGateTxnToTranResult(RETINFO* pstRetInfo, char* pcTxnData, int iTxnDataLen,
                                              TRANRESULT_VUR* pTranResult) {
    // Every conversion forwards to m_pTxnConvert, so the converter given at construction decides
    // the answer layout and the code mapping.
    return m_pTxnConvert->FillVrGateTxnToTranResult(pstRetInfo, pcTxnData, iTxnDataLen, pTranResult);
}

// The buffer size is fixed at TPU_ERROR_INFO_MIN_SIZE; a caller's buffer must be at least that
// large.
int CTpuUnitGzImpl::GetErrorCodeInfo(int wErrCode, int bNoticeCode, char* pErrorInfo) {
    return m_pTxnConvert->GetErrorCodeInfo(wErrCode, bNoticeCode, pErrorInfo, TPU_ERROR_INFO_MIN_SIZE);
}

int CTpuUnitGzImpl::ConvertTpuRetInfo(RETINFO* pstRetInfo, TRANRESULT_VUR* pTranResult) {
    return m_pTxnConvert->ConvertTpuRetInfo(pstRetInfo, pTranResult);
}

int CTpuUnitGzImpl::ConvertVrCardInfo(TRANRESULT_VUR* pTranResult, unsigned char iProductMainType,
                                      unsigned char iProductSubType) {
    return m_pTxnConvert->ConvertVrCardInfo(pTranResult, iProductMainType, iProductSubType);
}

// Stores into the converter's m_TranResult and m_UDData, which GetUdData reads under
// m_resultMutex.
int CTpuUnitGzImpl::SaveTxnResultAndUd(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen, void* pUDData) {
    return m_pTxnConvert->SaveTxnResultAndUd(pTranResult, pUDDatalen, pUDData);
}
