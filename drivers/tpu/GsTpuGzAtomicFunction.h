// The commands of the reader service that the gate sends, one operation each.
//
//   CGsTpuGzAtomicFunction link("GsTpuChShAtomic");
//   link.SetLogger(&log);
//   link.Connect("127.0.0.1", platform::Port("AFC_READER_PORT", 9666));
//   RETINFO ret; READSTATUS status;
//   if (link.InitializeRW(antenna, initParam, &ret, &status) && ret.wErrCode == 0) { ... }
//   char record[CGsTpuGzAtomicFunction::TXN_DATA_SIZE]; int len = 0; bool form = false;
//   link.ExecGateTransaction(EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY, antenna, &ret, record, &len, &form);
//
// Each command builds its body, sends it as one synchronous call of the link (command time-out
// 10000 ms) and decodes the answer. Sending and taking the answer are one step under the object's call
// lock, so threads that share a link (the poll thread, an initialisation) never take each other's
// answers. A command returns true when an answer with the right echo came
// and its records fit; the caller judges RETINFO.wErrCode. On false nothing of the caller's is
// written.
//
// The answer decoders are static and take the answer as the link hands it out (the frame without its
// first three bytes and its check sum):
//
//   0        2       4          9                      11
//   +--------+-------+----------+----------------------+------------------------------+
//   | echo   |  L    | RETINFO  | init/version: 2 bytes| READSTATUS 117 / VERSION 45  |
//   | hi lo  | lo hi |          | transaction: len1    | record (len1) or len2 + lock |
//   +--------+-------+----------+----------------------+------------------------------+
//
// Every length is checked against the bytes present and the caller's buffer before anything is
// copied: an answer that announces more than it carries is refused.
#pragma once

#include <mutex>
#include <vector>

#include "GsTpuGzProtocal.h"

class CGsTpuGzAtomicFunction : public CGsTpuGzProtocal {
public:
    // Size of the caller's transaction record buffer.
    static const int TXN_DATA_SIZE = 4096;
    // Command time-out handed to the link.
    static const int COMMAND_TIMEOUT_MS = 10000;
    // The longest a command of this link may wait for its answer before it fails.
    int AnswerWaitMs() const { return CommandWaitMs(COMMAND_TIMEOUT_MS); }

    explicit CGsTpuGzAtomicFunction(const char* szName);
    // Stops the receive thread before any part of the object goes (a class derived from this one
    // does the same in its own destructor).
    ~CGsTpuGzAtomicFunction() override;

    bool InitializeRW(BYTE cBeeAndAntennaMark, ST_GS_TPU_GZ_INIT_PARAM stGsTpuGzInitParam, RETINFO* pstRetInfo,
                      READSTATUS* pstReadStatus);
    bool GetReaderVersion(BYTE cBeeAndAntennaMark, RETINFO* pstRetInfo, READERVERSION* pstReaderVersion);
    bool SetAisleType(BYTE cBeeAndAntennaMark, EM_AG_APPLICATION_TYPE emGsTpuGzAgAisleType, RETINFO* pstRetInfo);
    // Entry (0x0134) or exit (0x0135) transaction. pcTxnData holds TXN_DATA_SIZE bytes. With a record
    // the record goes to pcTxnData, its length to *piTxnDataLen and *pbForm is true; with status only
    // *pbForm is false and the length 0.
    bool ExecGateTransaction(EM_GS_TPU_GZ_CMD_TYPE emTxnType, BYTE cBeeAndAntennaMark, RETINFO* pstRetInfo,
                             char* pcTxnData, int* piTxnDataLen, bool* pbForm);

    // The request body: command (high byte first), 0x00, control byte, date and time, data length
    // (low byte first), data. Its length (13 + n) goes to *piSendBufLen; pszSendBuf holds 10240 bytes.
    int SetPack(unsigned short usCmd, unsigned char cBeeAndAntennaMark, char* pszInputBuf, short iInputBuflen,
                unsigned char* pszSendBuf, int* piSendBufLen);
    // The local date and time as 7 BCD bytes: century and year, month, day, hour, minute, second.
    void GetLocalDateTimeHexStr(char* pszDateTimeHexStr);

    // Answer decoders (see above). False when the answer is refused; then nothing is written.
    static bool DecodeInitAnswer(const unsigned char* pAnswer, int iLength, RETINFO* pstRetInfo,
                                 READSTATUS* pstReadStatus);
    static bool DecodeVersionAnswer(const unsigned char* pAnswer, int iLength, RETINFO* pstRetInfo,
                                    READERVERSION* pstReaderVersion);
    static bool DecodeStatusAnswer(const unsigned char* pAnswer, int iLength, unsigned char ucCmdLow,
                                   RETINFO* pstRetInfo);
    // iBufferSize is the capacity of pcTxnData.
    static bool DecodeTxnAnswer(const unsigned char* pAnswer, int iLength, unsigned char ucCmdLow,
                                RETINFO* pstRetInfo, char* pcTxnData, int iBufferSize, int* piTxnDataLen,
                                bool* pbForm);

private:
    // Sends a command with its data and copies its answer (false on failure). Holds the call lock.
    bool Command(unsigned short usCmd, unsigned char cBeeAndAntennaMark, char* pszData, short iDataLen,
                 std::vector<unsigned char>* pAnswer);

    std::mutex m_CallMutex;
};
