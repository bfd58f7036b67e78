// Framing, check sum and receive state machine of the reader service protocol, on the TCP link.
//
//   CGsTpuGzAtomicFunction link("GsTpuChShAtomic");    // the command operations sit one class up
//   link.Connect("127.0.0.1", 9666);
//
// Request frame, gate to reader service (18 + n bytes):
//
//   0      1      2      3       5      6      7         11       14      16       16+n
//   +------+------+------+-------+------+------+---------+--------+-------+--------+---------+
//   | 0xAA | 0x00 | seq  | cmd   | 0x00 | ctrl | YYYYMMDD| hhmmss |  n    | data   | CRC     |
//   |      |      |      | hi lo |      |      | BCD     | BCD    | lo hi | n bytes| lo hi   |
//   +------+------+------+-------+------+------+---------+--------+-------+--------+---------+
//                        \________________ body (13 + n bytes) _________________/
//
// Answer frame, reader service to gate (L + 9 bytes):
//
//   0      1          3         5       7          12            7+L
//   +------+----------+---------+-------+----------+-------------+---------+
//   | 0xBB | 2 bytes  | echo    |  L    | RETINFO  | records     | CRC     |
//   |      | (unused) | hi lo   | lo hi | 5 bytes  | L - 5 bytes | lo hi   |
//   +------+----------+---------+-------+----------+-------------+---------+
//                     \___________ answer handed out (L + 4) ___/
//
// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR) over every byte before
// it. The sequence number advances before each new request (1 first, 255 then 0); a resend repeats
// the stored frame unchanged. An answer is the first L + 9 bytes after a 0xBB; bytes before the 0xBB
// are dropped, bytes after the frame are dropped, and an answer that announces more than 4096 bytes
// is refused like one with a bad check sum (the request is sent again).
//
// Receive states: idle (nothing expected), wait-data-start (one byte at a time until 0xBB, time-out
// T2) and wait-data-end (up to 4096 bytes, time-out T1 per chunk). A time-out ends the command.
#pragma once

#include "GsTpuGzDef.h"
#include "TcpDeviceBase.h"

class CGsTpuGzProtocal : public CTcpDeviceBase {
public:
    // The longest answer frame accepted.
    static const int MAX_FRAME = 4096;
    // Time-outs of the answer: start (T2) and each further chunk (T1), ms.
    static const int ANSWER_TIMEOUT_MS = 5000;

    explicit CGsTpuGzProtocal(const char* szName);
    ~CGsTpuGzProtocal() override;

    int StateMachineEntry(const unsigned char* pszCmdText, int iCmdTextLength,
                          ST_DEVICE_STATEMACHINE* pstReturn) override;
    int EventStateMachine(const unsigned char* pszRcvData, int iTotalRcvDataLength, int iLastRcvDataLength,
                          int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) override;
    int TimeoutStateMachine(int iInStatus, ST_DEVICE_STATEMACHINE* pstReturn) override;
    // Frames a request body: 0xAA, 0x00, the next sequence number, the body, the check sum.
    int Package(const unsigned char* pszSrcCmd, int iSrcCmdLen, unsigned char* pszDestCmd, int* piDestLen) override;
    // The answer of a frame: a 2-byte input unchanged, otherwise the frame (its first L + 9 bytes)
    // without its first 3 and last 2 bytes.
    int UnPackage(const unsigned char* pszSrcCmd, int iSrcCmdLen, unsigned char* pszDestCmd,
                  int* piDestLen) override;
    int GetReceiveSizeForState(int iInStatus) override;
    int GetStateType(int iInStatus) override;

    // CRC-16/XMODEM of a byte range.
    static unsigned short Crc16(const unsigned char* p, int iLen);
    // The receive event of the bytes collected so far.
    static EM_GS_TPU_GZ_EVENT GetEvent(const unsigned char* pData, int iCount);

    int GetCurrentSeq() const { return m_iCurCmdSeq; }

protected:
    int m_iRetryCounter = 0;                       // time-out resends of the current command
    const unsigned char* m_szRcvCmdData = nullptr;  // the bytes collected so far (read-only)
    int m_iRcvCmdLen = 0;                          // their count
    int m_iCurCmdSeq = 0;                          // the sequence counter

private:
    void Resend();
};
