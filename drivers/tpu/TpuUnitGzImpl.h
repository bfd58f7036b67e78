// The gate reader unit: a card reader driven through the reader service on the same board.
//
//   CTpuUnitGzImpl unit(&log);                     // "TpuUnit1" / "TpuUnit2" category
//   unit.SetPollCardCallBackFunc(frontEnd, &OnCard);
//   unit.OpenTpu(szPath, 0, 0, 0, 'N');            // connects (127.0.0.1, port 9666), starts the poll thread
//   unit.InitTpu(stInit, &ucStatus);               // initialisation, aisle type, versions
//   unit.PollCard(0, ...);                         // polling on: transactions one after the other
//   // OnCard(frontEnd, "51000000") on the poll thread: the front end calls AbortTpu, then
//   unit.GetUdData(...);                           // the result and usage data, handed out once
//
// The poll thread supervises the link and the reader: it reconnects every 10 s, initialises the reader
// again with the last init record (only once the application has initialised it), runs the entry
// (0x0134) or exit (0x0135, reader place 2) transaction while polling is on, converts each answer with
// a card, or any status other than "no card", into a result, and tells the front end through the
// callback (a card number, or null when the reader went down or came back). A reader fault (70, 256 to
// 263) makes it wait 30 s before it initialises again. A command that fails on the link, a transaction
// or one of the initialisation, counts as the link going down: the thread connects again.
//
// Result conversion (slots 57 to 61) is forwarded to the unit's converter: CTpuGzTxnConvert here,
// CTpuSzTxnConvert for the variant CTpuUnitSzImpl.
//
// The service port is 9666, or the environment variable AFC_READER_PORT. Every wait of the poll
// thread runs on the platform's monotonic clock and ends early when the unit is destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "GsTpuGzAtomicFunction.h"
#include "TpuErrorInfo.h"
#include "TpuGzTxnConvert.h"
#include "TpuUnitVur.h"

class CTpuUnitGzImpl : public CTpuUnitVur {
public:
    explicit CTpuUnitGzImpl(CLogOper* pLogOper);
    // Stops the poll thread and releases the link.
    ~CTpuUnitGzImpl() override;

    int OpenTpu(char* pszComPath, int iComBaudRate, int iComDataBits, int iComStopBits, char szEventBits) override;
    int CloseTpu() override;
    // Lets a transaction under way end, bounded by TransactionWaitMs (its card told to the front end:
    // the reader has charged it), then stops the poll thread and closes the link. Called on the poll
    // thread itself (from the callback) it neither waits for its own transaction nor joins.
    void StopThreads() override;
    bool WaitTransactionEnd(uint64_t ullMaxMs) override;
    // The link's answer wait of a command and a margin.
    uint64_t TransactionWaitMs() override;
    int StopTpu(unsigned char* pStatus) override;
    int ResetTpu(unsigned char* pStatus) override;
    int GetTpuInfo(_TPUINFO_VUR* pTpuInfo) override;
    int GetStatus(unsigned char* pStatus) override;
    int AbortTpu(unsigned char* pStatus) override;
    int AbortTpu_ForAg(unsigned char* pStatus) override;
    int SetTime(unsigned char* pTime, unsigned char* pStatus) override;
    int InitTpu(_INITSTRUCT_VUR stInitData, unsigned char* pStatus) override;
    int GetLastErrCode(int* piTpuLastErrCode, int* piVurErrCode, unsigned char* ucErrInfo) override;
    int PollCard(unsigned char AntennaMark, unsigned char* pCardType, unsigned char* pAntennaMarkFind,
                 EM_CARD_USED_WAY* pemCardUsedWay, unsigned char* pCardPhid, unsigned char* CSTPreread) override;
    int GetUdData(unsigned char* pSerAccnum, __TRANRESULT_VUR* pTranResult, unsigned short* pUDDatalen,
                  _ST_UD_DATA_VUR_* pUDData, unsigned short* pARDataLen, __ARDATA_VUR* pARData) override;
    void SetPollCardCallBackFunc(void* pThisOBject, perfect fn) override;

    // Result conversion (forwarded to the converter).
    virtual int FillVrGateTxnToTranResult(RETINFO* pstRetInfo, char* pcTxnData, int iTxnDataLen,
                                          TRANRESULT_VUR* pTranResult);
    virtual int GetErrorCodeInfo(int wErrCode, int bNoticeCode, char* pErrorInfo);
    virtual int ConvertTpuRetInfo(RETINFO* pstRetInfo, TRANRESULT_VUR* pTranResult);
    virtual int ConvertVrCardInfo(TRANRESULT_VUR* pTranResult, unsigned char iProductMainType,
                                  unsigned char iProductSubType);
    virtual int SaveTxnResultAndUd(TRANRESULT_VUR* pTranResult, unsigned short pUDDatalen, void* pUDData);

protected:
    // For the variant: the converter to use (owned by the unit).
    CTpuUnitGzImpl(CLogOper* pLogOper, CTpuGzTxnConvert* pConvert);

    // The initialisation with a record (see InitTpu); 0, -1 for a status code of the reader's
    // initialisation, 0x80000000 for a failed command or a refused aisle type or version query.
    int _InitTpu(_INITSTRUCT_VUR stInitData);
    // The poll thread's initialisation with the stored record; -1 (after 1 s) while the application
    // has not initialised the reader.
    int ReInitTpu();
    void PollCommDataThread();
    // One transaction of the poll thread (polling on); what the thread does next.
    enum class TxnEnd { NEXT, FAULT, STOP };
    TxnEnd RunTransaction(std::vector<char>& record);
    // Ends the poll thread: with bLetTxnEnd, a transaction under way ends first (bounded).
    void Halt(bool bLetTxnEnd);
    // Waits on the monotonic clock; false when the unit is being destroyed.
    bool Pause(uint64_t ms);
    void Notify(char* text);

    uint8_t m_AntennaMark = 0;
    uint32_t m_ucPollCardDelay = 1;
    INITSTRUCT_VUR m_stInitData;
    std::atomic<bool> m_bTpuAppInitFlag{false};
    perfect p = nullptr;
    void* m_pThisObject = nullptr;
    std::atomic<bool> m_bPollCard_Sign{false};
    CTpuErrorInfo* m_pTpuErrorInfo;
    CGsTpuGzAtomicFunction* pstCsTpuUnit;
    RETINFO m_stRetInfo;
    std::atomic<bool> IsComOpenOK{false};
    std::atomic<bool> IsInitOK{false};
    std::atomic<bool> IsbeginThreadOK{false};
    TPUINFO_VUR m_TpuInfo;
    CTpuGzTxnConvert* m_pTxnConvert;  // holds the stored result and usage data (m_TranResult, m_UDData)

private:
    void Construct();

    std::mutex m_stateMutex;     // the init record, the reader information, the last status, the callback
    std::mutex m_resultMutex;    // the stored result and usage data
    std::mutex m_initMutex;      // one initialisation at a time
    std::thread m_pollThread;
    std::atomic<bool> m_bStop{false};
    // A transaction under way: set with polling still on (so that no transaction begins after AbortTpu
    // has switched it off), cleared once the front end has been told its outcome. The cv also tells
    // the poll thread that the application has initialised the reader (m_bTpuAppInitFlag).
    std::mutex m_txnMutex;
    std::condition_variable m_txnCv;
    bool m_bTxnUnderWay = false;
};
