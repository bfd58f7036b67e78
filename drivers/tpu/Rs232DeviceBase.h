// A device link: commands to a device and answers back over a byte stream, one command at a time,
// with a receive thread that recognises answers through a protocol's state machine.
//
//   class CMyProtocol : public CRs232DeviceBase {      // supplies framing and the state machine
//       ...
//       ~CMyProtocol() override { StopStateMachineThread(); }
//   };
//   CMyProtocol link(...);
//   link.Connect("/dev/ttyS1", 115200, 8, 'N', 1);    // opens, sets up the port, starts the thread
//   int len = 0;
//   unsigned char* answer = link.GetAsyncMsgData(&len);
//   link.Disconnect();
//
// The link knows nothing of frames. A protocol class derived from it frames commands (Package),
// unpacks answers (UnPackage) and runs the receive state machine (StateMachineEntry,
// EventStateMachine, TimeoutStateMachine); each step returns an ST_DEVICE_STATEMACHINE that the link
// applies: the next state, the size of the next read, the time-out of the state, whether the bytes
// collected so far are an answer, and whether the pending command ends.
//
// Threads: the user's thread (connect, commands) and one receive thread per link. Every state-machine
// step runs under one lock (the state-machine lock), whether it runs on the receive thread or, for the
// first step of a command, on the user's thread; so a fast answer always meets the waiting state. The
// most derived class stops the receive thread in its own destructor (StopStateMachineThread), before
// any part of the object goes away under the running thread.
//
// Time-outs run on the platform's monotonic clock (platform::MonotonicMs), never on the wall clock,
// which this process sets.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LogOper.h"

// Kind of text a state-machine step delivers.
typedef enum {
    EM_NO_PACKAGE = 0,
    EM_SYNC_ACK_PACKAGE = 1,   // an answer to a synchronous command
    EM_ASYNC_ACK_PACKAGE = 2,  // an answer to an asynchronous command or an unsolicited frame
    EM_CHECKSUM_ERR = 3,       // a frame with a bad check sum
} EM_RS232_TEXT_FLAG;

// How a step ends the pending command.
typedef enum {
    EM_NO_END = 0,
    EM_ASYNC_CALL_END = 1,
    EM_SYNC_CALL_END = 2,
    EM_ASYNC_CALL_FAIL = 3,
    EM_SYNC_CALL_FAIL = 4,
} EM_RS232_COMM_END_FLAG;

// Kind of command pending.
typedef enum {
    EM_NONE_CMD_STATE = 0,
    EM_SYNC_CMD_STATE = 1,
    EM_ASYNC_CMD_STATE = 2,
} EM_RS232_CMD_STATE;

// What entering a protocol state does to the receive buffer and the timer.
typedef enum {
    EM_RS232_STATE_TYPE_IDLE = 0,
    EM_RS232_STATE_TYPE_SHAKEHAND = 1,
    EM_RS232_STATE_TYPE_WAITINGEXE = 2,
    EM_RS232_STATE_TYPE_CONTINUE = 3,
} EM_RS232_STATE_TYPE;

// The result of one state-machine step, filled by the protocol and applied by the link.
typedef struct _ST_DEVICE_STATEMACHINE {
    int iOutStatus;                        // protocol state after the step (0 is idle)
    int iRcvSize;                          // how many bytes the next read asks for
    EM_RS232_COMM_END_FLAG emCommEndFlag;  // whether and how the pending command ends
    bool bResetRcvBuffer;                  // discard the bytes collected so far
    bool bResetTimer;                      // restart the state timer
    int iTimeoutMs;                        // the state time-out, taken when the timer restarts
    EM_RS232_TEXT_FLAG emTextFlag;         // what the collected bytes are
} ST_DEVICE_STATEMACHINE;

// A byte buffer with its length; an entry of an answer list owns its buffer.
typedef struct _ST_RS232_COMM_DATA {
    std::unique_ptr<unsigned char[]> pcData;
    int iDataLength = 0;
} ST_RS232_COMM_DATA;

typedef struct _ST_RS232_COMM_PARAM {
    int iBaud;
    int iDataBits;
    char cParity;  // 'N', 'O' or 'E'
    int iStopBits;
    int iRcvSize;            // size of the next read
    int iMaxCommTextLength;  // the longest text, bytes
} ST_RS232_COMM_PARAM;

// Repeat suppression of the frame log: the last logged request and answer texts.
typedef struct _ST_RS232_COMM_LOG {
    std::string pszSendText;
    std::string pszRcvText;
    int iRepeatTimes = 0;  // repeats not logged since the last logged text
} ST_RS232_COMM_LOG;

// Statistics of a link; logged on disconnect and reconnect.
typedef struct _ST_LINK_COUNTERS {
    unsigned long ulFramesSent;      // commands written (resends included)
    unsigned long ulFramesReceived;  // correct answers
    unsigned long ulChecksumErrors;  // frames refused by the protocol
    unsigned long ulTimeouts;        // answers that did not come in time
    unsigned long ulReconnects;      // successful connections after the first
    unsigned long ulQueueDrops;      // asynchronous answers dropped from a full list
} ST_LINK_COUNTERS;

// An unnamed counting semaphore whose timed wait runs on the platform's monotonic clock.
class CLinkSemaphore {
public:
    void Post();
    // Takes one post without waiting; false when there is none.
    bool TryWait();
    // Waits for a post until the monotonic deadline (ms); false when the deadline passed.
    bool WaitUntil(uint64_t deadlineMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_iCount = 0;
};

class CRs232DeviceBase {
public:
    // The unit name is not kept. A maximum text length of 0 or less, or above 1 MiB, sizes the
    // buffers as for 1 MiB (the setting keeps the value given).
    CRs232DeviceBase(const char* pcUnitName, int iLogType, int iBaud, int iDataBits, char cParity,
                     int iStopBits, int iDefaultRcvSize, int iMaxCommTextLength);
    virtual ~CRs232DeviceBase();
    CRs232DeviceBase(const CRs232DeviceBase&) = delete;
    CRs232DeviceBase& operator=(const CRs232DeviceBase&) = delete;

    // Serial form: opens the port, sets it up, starts the receive thread (once). A port already
    // open is closed first. True on success.
    virtual bool Connect(const char* pszComPath);
    virtual bool Connect(const char* pszComPath, int iBaud, int iDataBits, char cParity, int iStopBits);
    // Stops the receive thread, closes the stream, empties both answer lists.
    virtual void Disconnect();

    // Protocol operations.
    virtual int StateMachineEntry(const unsigned char* pszCmdText, int iCmdTextLength,
                                  ST_DEVICE_STATEMACHINE* pstReturn) = 0;
    virtual int EventStateMachine(const unsigned char* pszRcvData, int iTotalRcvDataLength,
                                  int iLastRcvDataLength, int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) = 0;
    virtual int TimeoutStateMachine(int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) = 0;
    // *piDestLen holds the capacity of pszDestCmd on entry and the length written on return (0 when
    // the result does not fit or an argument is null).
    virtual int Package(const unsigned char* pszSrcCmd, int iSrcCmdLen, unsigned char* pszDestCmd,
                        int* piDestLen) = 0;
    virtual int UnPackage(const unsigned char* pszSrcCmd, int iSrcCmdLen, unsigned char* pszDestCmd,
                          int* piDestLen) = 0;

    // Serial port set-up (termios): 7 or 8 data bits, parity 'N', 'O' or 'E', 2400 to 115200 baud,
    // 1 or 2 stop bits, raw, reads return at once. 0, or -1 with the port unchanged.
    int SetPort(int iBaud, int iDataBits, char cParity, int iStopBits);

    // Removes the oldest synchronous answer and copies it into the link's hand-out buffer, which is
    // returned (valid until the next call). Empty list: null and length 0. An answer not shorter than
    // the maximum text length is dropped and gives length 0.
    unsigned char* GetSyncMsgData(int* piDataLength);
    // The same for the asynchronous answers.
    unsigned char* GetAsyncMsgData(int* piDataLength);
    // The framed command last sent (used for resends) and its length.
    const unsigned char* GetLastCommandData(int* piDataLength);
    EM_RS232_CMD_STATE GetCurrentCmdState() const { return m_emCmdState.load(); }
    bool IsCommOK() const { return m_bCommOK.load(); }
    ST_LINK_COUNTERS GetCounters() const;
    // True when more than iTimeOut ms have passed since the state timer was last restarted.
    bool JudgeTimeOut(int iTimeOut) const;

protected:
    // Writes bytes to the stream: iCount when written, 0 with no stream or iCount < 1, -1 on failure.
    virtual int WritePort(const unsigned char* pszBuf, int iCount);
    // The descriptor the receive thread waits on, -1 while none is open.
    virtual int StreamHandle();
    // Reads what is there: the count (> 0), 0 for nothing, -1 when the stream was lost.
    virtual int ReadStream(int iHandle, unsigned char* pBuf, int iSize);
    // Applies the result of a state-machine step. Runs under the state-machine lock. The forms differ
    // only in the three steps below (the serial form's are given here).
    virtual void StatusMachineHandling(const ST_DEVICE_STATEMACHINE* pstResult);
    // An unpacked answer: the serial form queues it whatever its length and counts a bad frame seen
    // before it (m_bNakFlag).
    virtual void OnAnswer(bool bSync, const unsigned char* pAnswer, int iLength);
    // A frame with a bad check sum: the serial form only notes it for the next correct answer.
    virtual void OnBadFrame();
    // A step that ends the pending command (an END or a FAIL of either kind): the serial form keeps
    // no success flag and ends the wait.
    virtual void OnCommandEnd(EM_RS232_COMM_END_FLAG emFlag);
    // The logger of the link's messages.
    virtual CLogOper* LinkLog() { return &m_cLog; }

    // Starts the receive thread unless it runs. False when it cannot be created.
    bool StartStateMachineThread();
    // Stops and joins the receive thread. Called by the most derived class's destructor.
    void StopStateMachineThread();

    void ClearList(std::list<ST_RS232_COMM_DATA>* pList);
    // Queues an answer (copied) on a list; the asynchronous list keeps at most 200 answers and drops
    // the 100 oldest beyond that.
    void QueueAnswer(bool bSync, const unsigned char* pData, int iLength);
    // Ends the pending command as the flag says (posts the response semaphore).
    void EndPendingCommand(EM_RS232_COMM_END_FLAG emFlag);

    // Frame log with repeat suppression: kind 'S' for a sent command, 'R' for a received answer.
    void LogCommData(char cFlag, const unsigned char* pFrame, int iFrameLen, const unsigned char* pText,
                     int iTextLen);

    static std::string HexText(const unsigned char* p, int iLen, int iMaxBytes = -1);

    CLinkSemaphore m_AsynSem;
    std::list<ST_RS232_COMM_DATA> m_listAsyncMsgData;
    ST_RS232_COMM_DATA m_AsyncMsgDataBuf;
    std::list<ST_RS232_COMM_DATA> m_listSyncMsgData;
    ST_RS232_COMM_DATA m_SyncMsgDataBuf;
    std::mutex m_dataMutex;  // guards both lists
    ST_RS232_COMM_DATA m_stCurrentCmdData;
    ST_RS232_COMM_DATA m_stCurrentRcvData;
    CLinkSemaphore m_CmdResponseSem;
    std::atomic<int> m_iStatus{0};
    std::atomic<int> m_iTimeOut{500};
    std::atomic<EM_RS232_CMD_STATE> m_emCmdState{EM_NONE_CMD_STATE};
    std::atomic<int> m_iSyncCallTimeout{0};
    ST_RS232_COMM_PARAM m_stCommParam;
    int m_iComHandle = -1;
    std::atomic<bool> m_bCommOK{false};
    std::mutex m_ComMutex;  // one command at a time
    std::thread m_pthread_t;
    std::mutex m_threadMutex;  // starting and stopping the receive thread (the thread itself never takes it)
    std::atomic<bool> m_bThreadRunning{false};
    std::atomic<uint64_t> m_stBeginTime{0};  // monotonic ms
    int m_iLogType;
    std::atomic<unsigned long> m_iTotalCommCounter{0};
    std::atomic<unsigned long> m_iTotalNakCounter{0};
    bool m_bNakFlag = false;
    CLogOper m_cLog;
    ST_RS232_COMM_LOG m_stLastLog;

    std::mutex m_stateMutex;   // the state-machine lock: every step and the receive buffer
    std::mutex m_streamMutex;  // the stream descriptor and every write to it (taken after m_stateMutex)
    int m_iBufferSize;        // the hand-out buffers; the frame and receive buffers hold twice this
    std::atomic<unsigned long> m_ulFramesSent{0};
    std::atomic<unsigned long> m_ulTimeouts{0};
    std::atomic<unsigned long> m_ulReconnects{0};
    std::atomic<unsigned long> m_ulQueueDrops{0};
    bool m_bEverConnected = false;

private:
    void StateMachineThread();
    void CloseSerial();
    unsigned char* TakeAnswer(std::list<ST_RS232_COMM_DATA>* pList, ST_RS232_COMM_DATA* pBuf,
                              int* piDataLength, const char* pszListName);
};
