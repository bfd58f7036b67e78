/*
 * Converts the reader service's 5-byte status to and from RETINFO, tells reader-fault status codes
 * apart, and copies transaction records out of answer bytes. The status is packed byte by byte
 * because RETINFO in memory need not match the 5 wire bytes. Each FromBytes function checks its
 * pointers and length first and leaves the destination untouched when it returns false.
 */
#include "GsTpuGzRecords.h"

#include <cstring>

bool RetInfoFromBytes(const void* pData, size_t nLen, RETINFO* pstRetInfo) {
    // Only the first 5 bytes are read; a longer buffer is accepted and the rest ignored.
    if (pData == nullptr || pstRetInfo == nullptr || nLen < RETINFO_WIRE_SIZE) return false;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    pstRetInfo->wErrCode = GsTpuGzLe16(p);
    pstRetInfo->bNoticeCode = p[2];
    pstRetInfo->bRfu[0] = p[3];
    pstRetInfo->bRfu[1] = p[4];
    return true;
}

// The caller must supply at least 5 writable bytes; wErrCode 0x0107 is written as 07 01.
void RetInfoToBytes(const RETINFO& stRetInfo, uint8_t* pOut5) {
    pOut5[0] = static_cast<uint8_t>(stRetInfo.wErrCode & 0xFF);
    pOut5[1] = static_cast<uint8_t>(stRetInfo.wErrCode >> 8);
    pOut5[2] = stRetInfo.bNoticeCode;
    pOut5[3] = stRetInfo.bRfu[0];
    pOut5[4] = stRetInfo.bRfu[1];
}

// For example, 70 and 256 to 263 give true, while 71 and 264 give false.
bool IsGsTpuGzReaderFault(int wErrCode) {
    return wErrCode == EM_GS_TPU_GZ_ERROR_TYPE_UNEXIST_CMD ||
           (wErrCode >= EM_GS_TPU_GZ_ERROR_TYPE_PARAM_FILE_UNEXIST &&
            wErrCode <= EM_GS_TPU_GZ_ERROR_TYPE_DATA_ILLEGAL);
}

namespace {

// The records are byte arrays only (their sizes are pinned to the sums of their fields in the header),
// so the bytes are the record.
template <typename T>
bool RecordFromBytes(const void* pData, size_t nLen, T* pRecord) {
    // Only the first sizeof(T) bytes are copied, so trailing answer bytes are ignored.
    if (pData == nullptr || pRecord == nullptr || nLen < sizeof(T)) return false;
    memcpy(pRecord, pData, sizeof(T));
    return true;
}

}  // namespace

bool EntryGateFromBytes(const void* pData, size_t nLen, ENTRYGATE* pRecord) {
    return RecordFromBytes(pData, nLen, pRecord);
}
bool PurseTradeFromBytes(const void* pData, size_t nLen, PURSETRADE* pRecord) {
    return RecordFromBytes(pData, nLen, pRecord);
}
bool TicketLockFromBytes(const void* pData, size_t nLen, TICKETLOCK* pRecord) {
    return RecordFromBytes(pData, nLen, pRecord);
}
bool PbocEntryGateFromBytes(const void* pData, size_t nLen, PBOCENTRYGATE* pRecord) {
    return RecordFromBytes(pData, nLen, pRecord);
}
bool PbocExitGateFromBytes(const void* pData, size_t nLen, PBOCEXITGATE* pRecord) {
    return RecordFromBytes(pData, nLen, pRecord);
}
bool PbocTicketLockFromBytes(const void* pData, size_t nLen, PBOCTICKETLOCK* pRecord) {
    return RecordFromBytes(pData, nLen, pRecord);
}
