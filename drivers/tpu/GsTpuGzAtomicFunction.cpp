/*
 * Turns reader commands into request bodies, exchanges them synchronously and decodes the answers
 * into RETINFO and record structures. Each command method builds its data and calls Command, which
 * frames the data with SetPack, sends it under m_CallMutex and copies the answer, then hands that
 * copy to a decoder. Every decoder first checks the head with CheckHead: the echo of the command's
 * low byte at offset 1, the length L at offsets 2 and 3, and RETINFO at 4. Records start at offset
 * 11 and must fit in the L + 4 bytes the answer announces. A decoder that refuses an answer writes
 * nothing into its outputs.
 */
#include "GsTpuGzAtomicFunction.h"

#include <cstring>
#include <ctime>

#include "Platform.h"

namespace {

// Request bodies are built on the stack at this size: 13 header bytes plus at most 10227 data
// bytes.
const int kBodyBufferSize = 10240;
const int kAnswerStatusEnd = 9;   // echo, L and RETINFO
const int kRecordsFrom = 11;      // init and version records; second length of a transaction
const int kRecordLengthMin = 10;  // L from which an answer carries records

int Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Shifts in uint32_t, so a byte of 0x80 or more moved into bit 24 cannot overflow a signed int;
// only the final cast makes the value signed, as balances are.
int32_t Le32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Packs the last two decimal digits of v into one byte, tens in the high nibble: year 2024 gives
// Bcd(20) = 0x20 and Bcd(24) = 0x24, and v = 7 gives 0x07.
unsigned char Bcd(int v) { return static_cast<unsigned char>(((v / 10) % 10) << 4 | (v % 10)); }

// Checks the head of an answer: present, long enough for its status, the echo of the command, and
// no more announced than carried. Gives L.
bool CheckHead(const unsigned char* pAnswer, int iLength, unsigned char ucCmdLow, int* piL) {
    // The answer must reach offset 8, where RETINFO ends, before anything is read.
    if (pAnswer == nullptr || iLength < kAnswerStatusEnd) return false;
    if (pAnswer[1] != ucCmdLow) return false;
    const int L = Le16(pAnswer + 2);
    // L counts the bytes after the four-byte head, so L = 20 needs at least 24 bytes; bytes past L
    // + 4 are ignored.
    if (L + 4 > iLength) return false;
    *piL = L;
    return true;
}

// RETINFO stands at answer offset 4; CheckHead made sure its 5 bytes are there.
void DecodeRetInfo(const unsigned char* pAnswer, RETINFO* pstRetInfo) {
    RetInfoFromBytes(pAnswer + 4, RETINFO_WIRE_SIZE, pstRetInfo);
}

// One secure access module block of READSTATUS: status, 16-byte id, three balances.
void DecodeSamBlock(const unsigned char* p, uint8_t* pStatus, char* pId, int32_t* pSvt, int32_t* pTrip,
                    int32_t* pSjt) {
    *pStatus = p[0];
    // The 16 id bytes are copied raw, with no terminator added.
    memcpy(pId, p + 1, 16);
    *pSvt = Le32(p + 17);
    *pTrip = Le32(p + 21);
    *pSjt = Le32(p + 25);
}

// Four 29-byte blocks (status, 16 id bytes, three 4-byte balances) follow the reader-ready byte,
// at offsets 1, 30, 59 and 88.
void DecodeReadStatus(const unsigned char* p, READSTATUS* s) {
    s->bReaderReadyStatus = p[0];
    int32_t v[3];
    DecodeSamBlock(p + 1, &s->bMetroSAMStatus, s->cMetroSAMID, &v[0], &v[1], &v[2]);
    s->lMetroSAMSVTBalance = v[0];
    s->lMetroSAMTripCountBalance = v[1];
    s->lMetroSAMSJTBalance = v[2];
    DecodeSamBlock(p + 30, &s->bOCTSAMStatus, s->cOCTSAMID, &v[0], &v[1], &v[2]);
    s->lOCTSAMSVTBalance = v[0];
    s->lOCTSAMTripCountBalance = v[1];
    s->lOCTSAMSJTBalance = v[2];
    DecodeSamBlock(p + 59, &s->bNewSAMStatus, s->cNewSAMID, &v[0], &v[1], &v[2]);
    s->lNewSAMSVTBalance = v[0];
    s->lNewSAMTripCountBalance = v[1];
    s->lNewSAMSJTBalance = v[2];
    DecodeSamBlock(p + 88, &s->bMobileStatus, s->cMobileSAMID, &v[0], &v[1], &v[2]);
    s->lMobileSAMSVTBalance = v[0];
    s->lMobileSAMTripCountBalance = v[1];
    s->lMobileSAMSJTBalance = v[2];
}

// Six fixed-width text fields, 45 bytes in all, copied without terminators; the version log prints
// each with a precision equal to its width for that reason.
void DecodeVersion(const unsigned char* p, READERVERSION* v) {
    memcpy(v->verApi, p, 7);
    memcpy(v->verApiFile, p + 7, 10);
    memcpy(v->verRfDev, p + 17, 4);
    memcpy(v->verRfFile, p + 21, 10);
    memcpy(v->verSamDev, p + 31, 4);
    memcpy(v->verSamFile, p + 35, 10);
}

}  // namespace

CGsTpuGzAtomicFunction::CGsTpuGzAtomicFunction(const char* szName) : CGsTpuGzProtocal(szName) {}

// Runs before the base destructor, so the state machine thread stops while this object's members
// still exist.
CGsTpuGzAtomicFunction::~CGsTpuGzAtomicFunction() { StopStateMachineThread(); }

// ---- request bodies ----------------------------------------------------------------------------

void CGsTpuGzAtomicFunction::GetLocalDateTimeHexStr(char* pszDateTimeHexStr) {
    // Fills 7 bytes (century, year, month, day, hour, minute, second, each BCD) and adds no
    // terminator; a time of 14:05:30 gives 0x14 0x05 0x30 in the last three.
    if (pszDateTimeHexStr == nullptr) return;
    const time_t now = platform::WallSeconds();
    struct tm t {};
    // localtime_r writes into t rather than into a shared static buffer.
    localtime_r(&now, &t);
    const int year = t.tm_year + 1900;
    pszDateTimeHexStr[0] = static_cast<char>(Bcd(year / 100));
    pszDateTimeHexStr[1] = static_cast<char>(Bcd(year % 100));
    // tm_mon counts from 0, hence the +1.
    pszDateTimeHexStr[2] = static_cast<char>(Bcd(t.tm_mon + 1));
    pszDateTimeHexStr[3] = static_cast<char>(Bcd(t.tm_mday));
    pszDateTimeHexStr[4] = static_cast<char>(Bcd(t.tm_hour));
    pszDateTimeHexStr[5] = static_cast<char>(Bcd(t.tm_min));
    pszDateTimeHexStr[6] = static_cast<char>(Bcd(t.tm_sec));
}

int CGsTpuGzAtomicFunction::SetPack(unsigned short usCmd, unsigned char cBeeAndAntennaMark, char* pszInputBuf,
                                    short iInputBuflen, unsigned char* pszSendBuf, int* piSendBufLen) {
    // The output length is zeroed first, so a refused call leaves no stale length behind.
    if (piSendBufLen) *piSendBufLen = 0;
    // Refuses a negative length, a length without data, or a body larger than kBodyBufferSize.
    if (pszSendBuf == nullptr || piSendBufLen == nullptr || iInputBuflen < 0 ||
        (iInputBuflen > 0 && pszInputBuf == nullptr) || 13 + iInputBuflen > kBodyBufferSize)
        return -1;
    // Command high byte then low byte, a zero, the beep and antenna mark, seven date-time bytes at
    // 4 to 10, the data length little-endian at 11 and 12, then the data; 7 data bytes give 07 00
    // and a 20-byte body.
    pszSendBuf[0] = static_cast<unsigned char>(usCmd >> 8);
    pszSendBuf[1] = static_cast<unsigned char>(usCmd & 0xFF);
    pszSendBuf[2] = 0x00;
    pszSendBuf[3] = cBeeAndAntennaMark;
    GetLocalDateTimeHexStr(reinterpret_cast<char*>(pszSendBuf + 4));
    pszSendBuf[11] = static_cast<unsigned char>(iInputBuflen & 0xFF);
    pszSendBuf[12] = static_cast<unsigned char>((iInputBuflen >> 8) & 0xFF);
    if (iInputBuflen > 0) memcpy(pszSendBuf + 13, pszInputBuf, static_cast<size_t>(iInputBuflen));
    *piSendBufLen = 13 + iInputBuflen;
    return 0;
}

bool CGsTpuGzAtomicFunction::Command(unsigned short usCmd, unsigned char cBeeAndAntennaMark, char* pszData,
                                     short iDataLen, std::vector<unsigned char>* pAnswer) {
    pAnswer->clear();
    unsigned char body[kBodyBufferSize];
    int bodyLen = 0;
    // The body is built before the lock is taken; a refused body returns false with an empty
    // answer.
    if (SetPack(usCmd, cBeeAndAntennaMark, pszData, iDataLen, body, &bodyLen) != 0) return false;
    // m_CallMutex keeps the send and the fetch of the answer together, so the bytes from
    // GetSyncMsgData are copied before another Command can send.
    std::lock_guard<std::mutex> call(m_CallMutex);
    if (!SyncSendCommand(body, bodyLen, COMMAND_TIMEOUT_MS)) {
        pst_m_Log->LogError(0, 0, "[%s][%d]command %04X: SyncSendCommand return false", __FILE__, __LINE__, usCmd);
        return false;
    }
    int len = 0;
    const unsigned char* answer = GetSyncMsgData(&len);
    // true may come with an empty answer; each caller refuses that itself.
    if (answer != nullptr && len > 0) pAnswer->assign(answer, answer + len);
    return true;
}

// ---- answer decoders ---------------------------------------------------------------------------

bool CGsTpuGzAtomicFunction::DecodeStatusAnswer(const unsigned char* pAnswer, int iLength, unsigned char ucCmdLow,
                                                RETINFO* pstRetInfo) {
    int L = 0;
    if (pstRetInfo == nullptr || !CheckHead(pAnswer, iLength, ucCmdLow, &L)) return false;
    DecodeRetInfo(pAnswer, pstRetInfo);
    return true;
}

bool CGsTpuGzAtomicFunction::DecodeInitAnswer(const unsigned char* pAnswer, int iLength, RETINFO* pstRetInfo,
                                              READSTATUS* pstReadStatus) {
    int L = 0;
    if (pstRetInfo == nullptr || pstReadStatus == nullptr ||
        !CheckHead(pAnswer, iLength, EM_GS_TPU_GZ_CMD_TYPE_INIT_RW & 0xFF, &L))
        return false;
    // L below 10 is a status-only answer: RETINFO is decoded and READSTATUS zeroed so no earlier
    // contents remain. From 10 on, the whole READSTATUS must fit between offset 11 and L + 4, else
    // nothing is written.
    const bool hasRecord = L >= kRecordLengthMin;
    if (hasRecord && kRecordsFrom + static_cast<int>(sizeof(READSTATUS)) > L + 4) return false;
    DecodeRetInfo(pAnswer, pstRetInfo);
    if (hasRecord)
        DecodeReadStatus(pAnswer + kRecordsFrom, pstReadStatus);
    else
        memset(pstReadStatus, 0, sizeof *pstReadStatus);
    return true;
}

bool CGsTpuGzAtomicFunction::DecodeVersionAnswer(const unsigned char* pAnswer, int iLength, RETINFO* pstRetInfo,
                                                 READERVERSION* pstReaderVersion) {
    int L = 0;
    if (pstRetInfo == nullptr || pstReaderVersion == nullptr ||
        !CheckHead(pAnswer, iLength, EM_GS_TPU_GZ_CMD_TYPE_GET_VERSION & 0xFF, &L))
        return false;
    // The same rule as the init answer, with READERVERSION as the record.
    const bool hasRecord = L >= kRecordLengthMin;
    if (hasRecord && kRecordsFrom + static_cast<int>(sizeof(READERVERSION)) > L + 4) return false;
    DecodeRetInfo(pAnswer, pstRetInfo);
    if (hasRecord)
        DecodeVersion(pAnswer + kRecordsFrom, pstReaderVersion);
    else
        memset(pstReaderVersion, 0, sizeof *pstReaderVersion);
    return true;
}

bool CGsTpuGzAtomicFunction::DecodeTxnAnswer(const unsigned char* pAnswer, int iLength, unsigned char ucCmdLow,
                                             RETINFO* pstRetInfo, char* pcTxnData, int iBufferSize,
                                             int* piTxnDataLen, bool* pbForm) {
    int L = 0;
    if (pstRetInfo == nullptr || pcTxnData == nullptr || piTxnDataLen == nullptr || pbForm == nullptr ||
        !CheckHead(pAnswer, iLength, ucCmdLow, &L))
        return false;
    const int carried = L + 4;  // bytes of the answer that belong to it
    if (L < kRecordLengthMin) {
        DecodeRetInfo(pAnswer, pstRetInfo);
        *pbForm = false;
        *piTxnDataLen = 0;
        return true;
    }
    // The first record length sits at offset 9; when it is non-zero the data follows at offset 11
    // and must fit both the caller's buffer and the answer.
    const int first = Le16(pAnswer + 9);
    if (first > 0) {
        if (first > iBufferSize || kRecordsFrom + first > carried) return false;
        DecodeRetInfo(pAnswer, pstRetInfo);
        memcpy(pcTxnData, pAnswer + kRecordsFrom, static_cast<size_t>(first));
        *piTxnDataLen = first;
        *pbForm = true;
        return true;
    }
    // A zero first length means a second length at offset 11 with its data from 13: second = 30
    // needs 43 bytes within L + 4, so L must be at least 39.
    if (kRecordsFrom + 2 > carried) return false;
    const int second = Le16(pAnswer + kRecordsFrom);
    if (second > 0 && (second > iBufferSize || kRecordsFrom + 2 + second > carried)) return false;
    DecodeRetInfo(pAnswer, pstRetInfo);
    if (second > 0) {
        memcpy(pcTxnData, pAnswer + kRecordsFrom + 2, static_cast<size_t>(second));
        *piTxnDataLen = second;
        *pbForm = true;
    }
    return true;
}

// ---- commands ----------------------------------------------------------------------------------

bool CGsTpuGzAtomicFunction::InitializeRW(BYTE cBeeAndAntennaMark, ST_GS_TPU_GZ_INIT_PARAM stGsTpuGzInitParam,
                                          RETINFO* pstRetInfo, READSTATUS* pstReadStatus) {
    // Seven bytes: two of station code, the device type, two of device code, then the main and sub
    // antenna types.
    char data[sizeof(ST_GS_TPU_GZ_INIT_PARAM)];
    data[0] = static_cast<char>(stGsTpuGzInitParam.szStationCode[0]);
    data[1] = static_cast<char>(stGsTpuGzInitParam.szStationCode[1]);
    data[2] = static_cast<char>(stGsTpuGzInitParam.ucDeviceType);
    data[3] = static_cast<char>(stGsTpuGzInitParam.szDeviceCode[0]);
    data[4] = static_cast<char>(stGsTpuGzInitParam.szDeviceCode[1]);
    data[5] = static_cast<char>(stGsTpuGzInitParam.ucMainAntennaType);
    data[6] = static_cast<char>(stGsTpuGzInitParam.ucSubAntennaType);
    std::vector<unsigned char> a;
    // Command can succeed with an empty answer; that fails here, before any decoder reads.
    if (!Command(EM_GS_TPU_GZ_CMD_TYPE_INIT_RW, cBeeAndAntennaMark, data, sizeof data, &a) || a.empty()) return false;
    const unsigned char* answer = a.data();
    const int len = static_cast<int>(a.size());
    if (!DecodeInitAnswer(answer, len, pstRetInfo, pstReadStatus)) {
        // Byte 1, the echo, tells a mismatched answer from a short one; -1 when the answer has no
        // such byte.
        pst_m_Log->LogError(0, 0, "[%s][%d]InitializeRW answer refused: len=%d byte1=%d", __FILE__, __LINE__, len,
                            len > 1 ? answer[1] : -1);
        return false;
    }
    return true;
}

bool CGsTpuGzAtomicFunction::GetReaderVersion(BYTE cBeeAndAntennaMark, RETINFO* pstRetInfo,
                                              READERVERSION* pstReaderVersion) {
    std::vector<unsigned char> a;
    if (!Command(EM_GS_TPU_GZ_CMD_TYPE_GET_VERSION, cBeeAndAntennaMark, nullptr, 0, &a) || a.empty()) return false;
    const unsigned char* answer = a.data();
    const int len = static_cast<int>(a.size());
    if (!DecodeVersionAnswer(answer, len, pstRetInfo, pstReaderVersion)) {
        pst_m_Log->LogError(0, 0, "[%s][%d]GetReaderVersion answer refused: len=%d byte1=%d", __FILE__, __LINE__, len,
                            len > 1 ? answer[1] : -1);
        return false;
    }
    pst_m_Log->LogDebug(0, 0, "[%s][%d]ReaderVersion: %.7s %.10s %.4s %.10s %.4s %.10s", __FILE__, __LINE__,
                        pstReaderVersion->verApi, pstReaderVersion->verApiFile, pstReaderVersion->verRfDev,
                        pstReaderVersion->verRfFile, pstReaderVersion->verSamDev, pstReaderVersion->verSamFile);
    return true;
}

bool CGsTpuGzAtomicFunction::SetAisleType(BYTE cBeeAndAntennaMark, EM_AG_APPLICATION_TYPE emGsTpuGzAgAisleType,
                                          RETINFO* pstRetInfo) {
    // The body is the aisle type's value in one byte.
    char data[1] = {static_cast<char>(emGsTpuGzAgAisleType)};
    std::vector<unsigned char> a;
    if (!Command(EM_GS_TPU_GZ_CMD_TYPE_SET_SPECIAL_WAY, cBeeAndAntennaMark, data, sizeof data, &a) || a.empty())
        return false;
    const unsigned char* answer = a.data();
    const int len = static_cast<int>(a.size());
    if (!DecodeStatusAnswer(answer, len, EM_GS_TPU_GZ_CMD_TYPE_SET_SPECIAL_WAY & 0xFF, pstRetInfo)) {
        pst_m_Log->LogError(0, 0, "[%s][%d]SetAisleType answer refused: len=%d byte1=%d", __FILE__, __LINE__, len,
                            len > 1 ? answer[1] : -1);
        return false;
    }
    // L is read only after the decoder has confirmed the answer holds its head.
    pst_m_Log->LogInfo(0, 0, "[%s][%d]SetAisleType answer len=%d, L=%d", __FILE__, __LINE__, len, Le16(answer + 2));
    return true;
}

bool CGsTpuGzAtomicFunction::ExecGateTransaction(EM_GS_TPU_GZ_CMD_TYPE emTxnType, BYTE cBeeAndAntennaMark,
                                                 RETINFO* pstRetInfo, char* pcTxnData, int* piTxnDataLen,
                                                 bool* pbForm) {
    // Only entry and exit transactions are sent.
    if (emTxnType != EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY && emTxnType != EM_GS_TPU_GZ_CMD_TYPE_AG_EXIT) {
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] TxnType error [%d].", __FILE__, __FUNCTION__, __LINE__,
                            static_cast<int>(emTxnType));
        return false;
    }
    std::vector<unsigned char> a;
    if (!Command(static_cast<unsigned short>(emTxnType), cBeeAndAntennaMark, nullptr, 0, &a)) {
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] SyncSendCommand return false.", __FILE__, __FUNCTION__, __LINE__);
        return false;
    }
    const unsigned char* answer = a.empty() ? nullptr : a.data();
    const int len = static_cast<int>(a.size());
    const unsigned char cmdLow = static_cast<unsigned char>(emTxnType & 0xFF);
    // The echo is checked here too, so a mismatch gets its own log line before DecodeTxnAnswer
    // runs.
    if (answer == nullptr || len <= 0 || len < 2 || answer[1] != cmdLow) {
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] answer error: len=%d, byte1=%d.", __FILE__, __FUNCTION__, __LINE__,
                            len, (answer != nullptr && len > 1) ? answer[1] : -1);
        return false;
    }
    if (len > 13)
        pst_m_Log->LogDebug(0, 0, "[%s][%d]answer len=%d, L=%d, data=%s", __FILE__, __LINE__, len,
                            len >= 4 ? Le16(answer + 2) : -1, HexText(answer, len, 1365).c_str());
    // These logs read offsets 9 to 12 only when the answer reaches them; whether the records fit
    // within L + 4 is left to DecodeTxnAnswer.
    if (len >= 11 && len >= 4 && Le16(answer + 2) >= kRecordLengthMin) {
        const int first = Le16(answer + 9);
        pst_m_Log->LogInfo(0, 0, "[%s][%d]Firts DataLen=%d (0: blacklist data)", __FILE__, __LINE__, first);
        if (first == 0 && len >= 13)
            pst_m_Log->LogInfo(0, 0, "[%s][%d]Second DataLen=%d", __FILE__, __LINE__, Le16(answer + 11));
    }
    // pcTxnData must hold TXN_DATA_SIZE bytes, the bound passed to the decoder; false here means a
    // record length ran past that buffer or the answer.
    if (!DecodeTxnAnswer(answer, len, cmdLow, pstRetInfo, pcTxnData, TXN_DATA_SIZE, piTxnDataLen, pbForm)) {
        pst_m_Log->LogError(0, 0, "[%s][%s][%d] answer refused: its record lengths exceed the answer (len=%d).",
                            __FILE__, __FUNCTION__, __LINE__, len);
        return false;
    }
    return true;
}
