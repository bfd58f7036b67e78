/*
 * Converts a message header between its in-memory struct and the fixed 96-byte little-endian wire
 * layout, field by field at the offsets of VurShmMsg.h. Encoding clears the buffer first, and
 * decoding clears the struct first. Only the header is handled, so after decoding the caller reads
 * the payload and points pszParamData at it.
 */
#include "VurShmMsg.h"

#include <cstring>

void VurShmEncodeHeader(const VurShmMsgStruct* pMsg, unsigned char* pWire) {
    // The clear is needed because the three fill bytes after bNeedAck and the 4-byte payload
    // reference at offset 92 are never written below.
    memset(pWire, 0, VUR_SHM_MSG_WIRE_SIZE);
    VurPutLe32(pWire + VUR_WIRE_APP_ID, pMsg->iAppId);
    VurPutLe32(pWire + VUR_WIRE_DEST_APP_ID, pMsg->iDestAppId);
    VurPutLe32(pWire + VUR_WIRE_SEQ_ID, pMsg->iSeqId);
    VurPutLe32(pWire + VUR_WIRE_NET_FLAG, pMsg->iNetFlag);
    VurPutLe32(pWire + VUR_WIRE_TIME_OUT, pMsg->iTimeOut);
    pWire[VUR_WIRE_NEED_ACK] = pMsg->bNeedAck ? 1 : 0;
    VurPutLe32(pWire + VUR_WIRE_DATA_LEN, pMsg->iDataLen);
    memcpy(pWire + VUR_WIRE_RESERVED, pMsg->szReserved, VUR_SHM_RESERVED_SIZE);
    const VurProcMsgStruct& p = pMsg->stProcMsg;
    VurPutLe32(pWire + VUR_WIRE_CMD, p.iCmd);
    VurPutLe32(pWire + VUR_WIRE_APPEND_ARG_LEN, p.iAppendArgLen);
    // The copy into an array lets one loop place the six parameters 4 bytes apart, for example i =
    // 5 lands at 68 + 20 = 88.
    const int aiParam[6] = {p.iParam0, p.iParam1, p.iParam2, p.iParam3, p.iParam4, p.iParam5};
    for (int i = 0; i < 6; ++i) VurPutLe32(pWire + VUR_WIRE_PARAM0 + 4 * i, aiParam[i]);
    // The payload reference stays zero: it has no meaning outside this process.
}

void VurShmDecodeHeader(const unsigned char* pWire, VurShmMsgStruct* pMsg) {
    memset(pMsg, 0, sizeof *pMsg);
    pMsg->iAppId = VurGetLe32(pWire + VUR_WIRE_APP_ID);
    pMsg->iDestAppId = VurGetLe32(pWire + VUR_WIRE_DEST_APP_ID);
    pMsg->iSeqId = VurGetLe32(pWire + VUR_WIRE_SEQ_ID);
    pMsg->iNetFlag = VurGetLe32(pWire + VUR_WIRE_NET_FLAG);
    pMsg->iTimeOut = VurGetLe32(pWire + VUR_WIRE_TIME_OUT);
    pMsg->bNeedAck = pWire[VUR_WIRE_NEED_ACK] != 0;
    pMsg->iDataLen = VurGetLe32(pWire + VUR_WIRE_DATA_LEN);
    memcpy(pMsg->szReserved, pWire + VUR_WIRE_RESERVED, VUR_SHM_RESERVED_SIZE);
    VurProcMsgStruct& p = pMsg->stProcMsg;
    p.iCmd = VurGetLe32(pWire + VUR_WIRE_CMD);
    p.iAppendArgLen = VurGetLe32(pWire + VUR_WIRE_APPEND_ARG_LEN);
    int* apParam[6] = {&p.iParam0, &p.iParam1, &p.iParam2, &p.iParam3, &p.iParam4, &p.iParam5};
    for (int i = 0; i < 6; ++i) *apParam[i] = VurGetLe32(pWire + VUR_WIRE_PARAM0 + 4 * i);
    // The 4 bytes at offset 92 are never read, because a pointer from another process means
    // nothing here.
    p.pszParamData = nullptr;
}
