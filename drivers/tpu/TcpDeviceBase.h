// The device link over a TCP client connection, with the synchronous command operation.
//
//   class CMyProtocol : public CTcpDeviceBase { ... };   // framing and state machine
//   CMyProtocol link(...);
//   link.SetLogger(&log);                                 // before Connect
//   link.Connect("127.0.0.1", 9666);                      // socket open, receive thread running
//   if (link.SyncSendCommand(body, len, 10000)) {         // framed, sent, answered
//       int n = 0;
//       unsigned char* answer = link.GetSyncMsgData(&n);
//   }
//
// One command at a time: SyncSendCommand holds the command mutex for the whole exchange. It frames
// the body (Package), runs the protocol's first step on the caller's thread (the protocol writes the
// frame) and waits until the receive thread ends the command, or until iTimeout + 10 x T2 ms have
// passed on the monotonic clock.
//
// A read or write failure, or a peer that closes the connection, closes the socket, ends a pending
// command with failure at once, and leaves the receive thread idle until the user connects again;
// Connect closes an open socket before it opens the new one.
#pragma once

#include "PubNetApi.h"
#include "Rs232DeviceBase.h"

class CTcpDeviceBase : public CRs232DeviceBase {
public:
    CTcpDeviceBase(const char* pcUnitName, int iLogType, int iBaud, int iDataBits, char cParity, int iStopBits,
                   int iDefaultRcvSize, int iMaxCommTextLength);
    ~CTcpDeviceBase() override;

    // Connect(pszComPath, m_tcpPort).
    bool Connect(const char* pszComPath) override;
    // Stores the serial settings (unused over TCP), then Connect(pszComPath).
    bool Connect(const char* pszComPath, int iBaud, int iDataBits, char cParity, int iStopBits) override;
    // Stops the receive thread and closes the socket.
    void Disconnect() override;

    // Connect(m_tcpAddress, m_tcpPort): the address and port of the last connection.
    virtual bool Connect();
    // Opens a socket to the address and port (closing an open one first) and starts the receive
    // thread unless it runs. True when the socket is open and the thread runs.
    virtual bool Connect(const char* pszComPath, int iPort);
    // The logger of the link's messages (also used for the frame log). Call before Connect.
    virtual void SetLogger(CLogOper* pLogOper);
    virtual int GetReceiveSizeForState(int iInStatus) = 0;
    virtual int GetStateType(int iInStatus) = 0;

    void SetTimeout(int T1, int T2);
    // The longest a SyncSendCommand with that time-out may take: the wait for a command still under
    // way (1 s at most), then iTimeout + 10 x T2.
    int CommandWaitMs(int iTimeout) const { return 1000 + iTimeout + 10 * m_T2; }
    // Sends a command body and waits for its answer. True when it was answered correctly; the answer
    // is then taken with GetSyncMsgData.
    bool SyncSendCommand(const unsigned char* pszCmd, int iCmdLength, int iTimeout);
    bool IsSocketOpen();

protected:
    int WritePort(const unsigned char* pszBuf, int iCount) override;
    int StreamHandle() override;
    int ReadStream(int iHandle, unsigned char* pBuf, int iSize) override;
    // The TCP form of applying a step: an answer is queued only when it is not empty, marks the link
    // good and is counted; a bad frame is counted at once; a command end keeps m_bCommSuccess.
    void OnAnswer(bool bSync, const unsigned char* pAnswer, int iLength) override;
    void OnBadFrame() override;
    void OnCommandEnd(EM_RS232_COMM_END_FLAG emFlag) override;
    CLogOper* LinkLog() override { return pst_m_Log; }

    // State operations for protocol classes; each fills the result of a step.
    void ToStatus(int iOutStatus, EM_RS232_TEXT_FLAG emTextFlag, ST_DEVICE_STATEMACHINE* pstReturn);
    void ToStatus(int iOutStatus, ST_DEVICE_STATEMACHINE* pstReturn);
    void ToIdleStatus(bool bCommOK, EM_RS232_TEXT_FLAG emTextFlag, ST_DEVICE_STATEMACHINE* pstReturn);
    void ToIdleStatus(bool bCommOK, ST_DEVICE_STATEMACHINE* pstReturn);
    void Continue(int iInStatus, int rcvLength, ST_DEVICE_STATEMACHINE* pstReturn);
    void Ignore(int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn);

    // Frames and sends a command and waits for its end until the deadline: 0 when it ended, -1 when
    // the deadline passed or it could not be sent.
    int SendCommand(const unsigned char* pszCmd, int iCmdLength, int iTimeout);

    CLogOper* pst_m_Log;
    std::atomic<bool> m_bCommSuccess{false};
    int m_T1 = 200;
    int m_T2 = 1000;
    CPubNetApi m_PubNetApi;
    int m_iSocketHandle = -1;  // guarded by m_streamMutex
    char m_tcpAddress[64];  // guarded by m_connectMutex
    int m_tcpPort = 9666;
    std::mutex m_connectMutex;

private:
    // Closes the socket (under m_streamMutex, already held) and fails a pending command.
    void CloseSocketLocked(const char* pszWhy);
};
