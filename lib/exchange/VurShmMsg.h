// The inter-process message: a 96-byte header and the payload behind it.
//
//   VurShmMsgStruct* pMsg = nullptr;
//   CreateShmMsg(MODULE_CORE, MODULE_APPUI, MSG_APPUI_MODE_SETTING, 0, 7, 5, &pMsg);  // Exchange.h
//   memcpy(pMsg->stProcMsg.pszParamData, "{a:b}", 5);
//   unsigned char wire[VUR_SHM_MSG_WIRE_SIZE];
//   VurShmEncodeHeader(pMsg, wire);            // the 96 bytes a frame or a queue slot carries
//   VurShmFree(&pMsg);
//
// In memory a message is one block: the struct below followed by its payload, with
// stProcMsg.pszParamData pointing just behind the struct (null without payload). On the wire and in a
// queue slot the header is the fixed 32-bit layout drawn here, every integer little-endian, followed
// by the payload:
//
//    0 iAppId        4 iDestAppId     8 iSeqId        12 iNetFlag      16 iTimeOut
//   20 bNeedAck (1 byte, 3 fill bytes)                24 iDataLen
//   28 szReserved[32]
//   60 iCmd         64 iAppendArgLen 68 iParam0       72 iParam1       76 iParam2
//   80 iParam3      84 iParam4       88 iParam5       92 payload reference (4 bytes, no meaning)
//   96 payload (iAppendArgLen bytes when above 0)
//
// The struct itself is never copied onto a wire: on this 64-bit machine its pointer is 8 bytes wide,
// so it is encoded and decoded field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IpcMsg.h"

// The command part of a message.
typedef struct VurProcMsgStruct {
    int iCmd;           // command id (IPCMSG); an answer repeats its request's command id
    int iAppendArgLen;  // payload length in bytes; 0 or less: no payload
    int iParam0;        // first parameter; in an answer the answer code (EM_IPCMSG_ACK_CODE)
    int iParam1;
    int iParam2;
    int iParam3;
    int iParam4;
    int iParam5;
    char* pszParamData;  // the payload behind the header of the same block; null without payload
} VUR_PROC_MSG_ST;

// The message header.
typedef struct VurShmMsgStruct {
    int iAppId;      // source module id
    int iDestAppId;  // destination module id
    int iSeqId;      // given by the sender of a request; an answer carries its request's
    int iNetFlag;    // VUR_NET_FLAG_ENQ or VUR_NET_FLAG_ACK
    int iTimeOut;    // monotonic seconds when built, renewed when a request enters the local queue
    bool bNeedAck;   // the sender waits for an answer
    int iDataLen;    // 96 plus the payload length
    unsigned char szReserved[32];
    VurProcMsgStruct stProcMsg;
} VUR_SHM_MSG_ST;

enum VUR_NET_FLAG : int { VUR_NET_FLAG_ENQ = 0, VUR_NET_FLAG_ACK = 1 };

// ---- wire layout ----------------------------------------------------------------------------------
enum VUR_WIRE_OFFSET : int {
    VUR_WIRE_APP_ID = 0,
    VUR_WIRE_DEST_APP_ID = 4,
    VUR_WIRE_SEQ_ID = 8,
    VUR_WIRE_NET_FLAG = 12,
    VUR_WIRE_TIME_OUT = 16,
    VUR_WIRE_NEED_ACK = 20,
    VUR_WIRE_DATA_LEN = 24,
    VUR_WIRE_RESERVED = 28,
    VUR_WIRE_PROC_MSG = 60,
    VUR_WIRE_CMD = 60,
    VUR_WIRE_APPEND_ARG_LEN = 64,
    VUR_WIRE_PARAM0 = 68,  // iParam1..iParam5 follow, 4 bytes each
    VUR_WIRE_PARAM_DATA = 92,
};

const int VUR_SHM_MSG_WIRE_SIZE = 96;   // the header as it crosses a socket or sits in a queue slot
const int VUR_PROC_MSG_WIRE_SIZE = 36;  // its command part
const int VUR_SHM_RESERVED_SIZE = 32;

static_assert(sizeof(int) == 4, "the wire layout needs 32-bit int");
static_assert(sizeof(static_cast<VurShmMsgStruct*>(nullptr)->szReserved) == VUR_SHM_RESERVED_SIZE,
              "reserved area");
static_assert(VUR_WIRE_RESERVED + VUR_SHM_RESERVED_SIZE == VUR_WIRE_PROC_MSG, "reserved area ends at the command");
static_assert(VUR_WIRE_PARAM0 + 6 * 4 == VUR_WIRE_PARAM_DATA, "six parameters");
static_assert(VUR_WIRE_PROC_MSG + VUR_PROC_MSG_WIRE_SIZE == VUR_SHM_MSG_WIRE_SIZE, "command part ends the header");
static_assert(VUR_WIRE_PARAM_DATA + 4 == VUR_SHM_MSG_WIRE_SIZE, "32-bit payload reference ends the header");
// On a 32-bit build the memory struct is the wire layout itself.
static_assert(sizeof(void*) != 4 || sizeof(VurShmMsgStruct) == VUR_SHM_MSG_WIRE_SIZE, "32-bit memory layout");
static_assert(sizeof(void*) != 4 || offsetof(VurShmMsgStruct, stProcMsg) == VUR_WIRE_PROC_MSG,
              "32-bit memory layout");

// Writes the 96-byte wire header of a message (payload reference and fill bytes zero).
void VurShmEncodeHeader(const VurShmMsgStruct* pMsg, unsigned char* pWire);
// Reads a 96-byte wire header into a message struct; pszParamData becomes null.
void VurShmDecodeHeader(const unsigned char* pWire, VurShmMsgStruct* pMsg);

// Little-endian helpers of the wire.
inline void VurPutLe32(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}
inline int32_t VurGetLe32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
