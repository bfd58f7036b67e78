// Records and codes of the reader service protocol (see GsTpuGzProtocal.h for the frames).
//
//   RETINFO stRetInfo;                 // status at the head of every answer (GsTpuGzRecords.h)
//   READSTATUS stReadStatus;           // reader and secure access module state after initialisation
//   READERVERSION stVersion;           // version texts, no terminators
//   ST_GS_TPU_GZ_INIT_PARAM stInit;    // the 7 data bytes of the initialisation request
//
// These are memory records. On the wire every field is read and written one by one with explicit
// byte order (little-endian numbers); the packed layouts below only pin the record sizes.
#pragma once

#include <cstdint>

#include "GsTpuGzRecords.h"  // RETINFO and the transaction records

typedef unsigned char BYTE;

#pragma pack(push, 1)

// Reader state after initialisation (117 bytes): the ready status, then one block of 29 bytes per
// secure access module (metro, OCT, new, mobile): status, id, three balances.
typedef struct _READSTATUS {
    uint8_t bReaderReadyStatus;
    uint8_t bMetroSAMStatus;
    char cMetroSAMID[16];
    int32_t lMetroSAMSVTBalance;
    int32_t lMetroSAMTripCountBalance;
    int32_t lMetroSAMSJTBalance;
    uint8_t bOCTSAMStatus;
    char cOCTSAMID[16];
    int32_t lOCTSAMSVTBalance;
    int32_t lOCTSAMTripCountBalance;
    int32_t lOCTSAMSJTBalance;
    uint8_t bNewSAMStatus;
    char cNewSAMID[16];
    int32_t lNewSAMSVTBalance;
    int32_t lNewSAMTripCountBalance;
    int32_t lNewSAMSJTBalance;
    uint8_t bMobileStatus;
    char cMobileSAMID[16];
    int32_t lMobileSAMSVTBalance;
    int32_t lMobileSAMTripCountBalance;
    int32_t lMobileSAMSJTBalance;
} READSTATUS;

// Reader versions (45 bytes, texts without terminator).
typedef struct _READERVERSION {
    char verApi[7];
    char verApiFile[10];
    char verRfDev[4];
    char verRfFile[10];
    char verSamDev[4];
    char verSamFile[10];
} READERVERSION;

// Data of the initialisation request (7 bytes).
typedef struct _ST_GS_TPU_GZ_INIT_PARAM {
    uint8_t szStationCode[2];
    uint8_t ucDeviceType;  // the gate sends 4
    uint8_t szDeviceCode[2];
    uint8_t ucMainAntennaType;
    uint8_t ucSubAntennaType;
} ST_GS_TPU_GZ_INIT_PARAM;

#pragma pack(pop)

static_assert(sizeof(READSTATUS) == 117, "READSTATUS is 117 bytes");
static_assert(sizeof(READERVERSION) == 45, "READERVERSION is 45 bytes");
static_assert(sizeof(ST_GS_TPU_GZ_INIT_PARAM) == 7, "ST_GS_TPU_GZ_INIT_PARAM is 7 bytes");

// Aisle type of the gate.
typedef enum {
    EM_AG_APPLICATION_TYPE_NORMAL = 1,
    EM_AG_APPLICATION_TYPE_SPECIAL = 2,
    EM_AG_APPLICATION_TYPE_ALL = 3,
} EM_AG_APPLICATION_TYPE;

// Command codes of the reader service. The gate sends INIT_RW, GET_VERSION, SET_SPECIAL_WAY,
// AG_ENTRY and AG_EXIT; the others belong to other equipment.
typedef enum {
    EM_GS_TPU_GZ_CMD_TYPE_INIT_RW = 0x0100,
    EM_GS_TPU_GZ_CMD_TYPE_GET_VERSION = 0x0101,
    EM_GS_TPU_GZ_CMD_TYPE_GET_SAM_INFO = 0x0102,
    EM_GS_TPU_GZ_CMD_TYPE_SET_DEGARDE_MODE = 0x0103,
    EM_GS_TPU_GZ_CMD_TYPE_GET_SINGLE_REG = 0x0104,
    EM_GS_TPU_GZ_CMD_TYPE_GET_ALL_REG = 0x0105,
    EM_GS_TPU_GZ_CMD_TYPE_GET_FRAE = 0x0106,
    EM_GS_TPU_GZ_CMD_TYPE_CHECK_ANTENNA = 0x0107,
    EM_GS_TPU_GZ_CMD_TYPE_GET_COMMON_DATA = 0x0108,
    EM_GS_TPU_GZ_CMD_TYPE_GET_PARAM_VER_INFO = 0x0109,
    EM_GS_TPU_GZ_CMD_TYPE_SET_SPECIAL_WAY = 0x0133,
    EM_GS_TPU_GZ_CMD_TYPE_AG_ENTRY = 0x0134,
    EM_GS_TPU_GZ_CMD_TYPE_AG_EXIT = 0x0135,
    EM_GS_TPU_GZ_CMD_TYPE_TVM_SALE_SJT = 0x013D,
    EM_GS_TPU_GZ_CMD_TYPE_TVM_SALE_SJT_CLEAR = 0x013E,
    EM_GS_TPU_GZ_CMD_TYPE_TVM_TICKET_ANALYZE = 0x013F,
    EM_GS_TPU_GZ_CMD_TYPE_TVM_PURSE_DECREASE = 0x0140,
    EM_GS_TPU_GZ_CMD_TYPE_TVM_SVT_INCREASE = 0x0141,
    EM_GS_TPU_GZ_CMD_TYPE_TVM_TCT_INCREASE = 0x0142,
    EM_GS_TPU_GZ_CMD_TYPE_TCM_GET_TICKET_INFO = 0x0183,
    EM_GS_TPU_GZ_CMD_TYPE_PARAM_LOAD_NOTIFY = 0x0200,
    EM_GS_TPU_GZ_CMD_TYPE_PARAM_FORM_TRANSFER = 0x0201,
    EM_HD_TPU_GZ_CMD_TYPE_PARAM_LOAD_END_NOTIFY = 0x0202,
    EM_GS_TPU_GZ_CMD_TYPE_TELE_RESET_READER_API = 0x0300,
    EM_GS_TPU_GZ_CMD_TYPE_TELE_RESET_READER_SYSTEM = 0x0301,
} EM_GS_TPU_GZ_CMD_TYPE;

// Receive states of the protocol.
typedef enum {
    EM_GS_TPU_GZ_STATE_IDLE = 0,
    EM_GS_TPU_GZ_STATE_WAIT_DATA_START = 1,
    EM_GS_TPU_GZ_STATE_WAIT_DATA_END = 2,
} EM_GS_TPU_GZ_STATE;

// Receive events, worked out from the bytes collected so far.
typedef enum {
    EM_GS_TPU_GZ_EVENT_STX = 0,   // one byte collected and it is 0xBB
    EM_GS_TPU_GZ_EVENT_ETX = 1,   // the whole frame (L + 9 bytes) is there
    EM_GS_TPU_GZ_EVENT_DATA = 2,  // anything else
} EM_GS_TPU_GZ_EVENT;
