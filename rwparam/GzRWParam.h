// Types, device kinds and result codes shared by the reader parameter library.
//
//   Cparameter::Init(EM_DEVICE_TYPE_AG, abStation)   // RW_EC_OK, or the first table's failure
//
// Every table of the library returns one of the RW_EC_* codes below.
#pragma once

#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The kinds of station equipment whose parameter sets differ.
typedef enum {
    EM_DEVICE_TYPE_TVM = 2,
    EM_DEVICE_TYPE_BOM = 3,
    EM_DEVICE_TYPE_AG = 4,
    EM_DEVICE_TYPE_TCM = 5,
    EM_DEVICE_TYPE_ES = 7,
} EM_DEVICE_TYPE;

// Results of the library (those of the reader's own error codes that it uses).
typedef enum {
    RW_EC_OK = 0,
    RW_EC_UNKNOW_TICKETTYPE = 32,
    RW_EC_INVALID_STATION_CODE = 33,
    RW_EC_PARAMETER_FILE_NOT_EXIST = 256,
    RW_EC_PARAMETER_FILE_ILLEGAL = 257,
} RW_ENUM_API_ERR_CODE;

// Ticket main types.
typedef enum {
    EM_TICKET_MAIN_TYPE_SJT = 1,
    EM_TICKET_MAIN_TYPE_SVT = 2,
    EM_TICKET_MAIN_TYPE_TCT = 3,
    EM_TICKET_MAIN_TYPE_CT = 5,
    EM_TICKET_MAIN_TYPE_EP = 7,
    EM_TICKET_MAIN_TYPE_OCT = 9,
} EM_TICKET_MAIN_TYPE;

// Sub types of the single-journey ticket.
typedef enum {
    EM_TICKET_SJT_SUB_TYPE_ORDINARY_ADULT = 0,
    EM_TICKET_SJT_SUB_TYPE_DISCOUNT_SJT = 1,
    EM_TICKET_SJT_SUB_TYPE_OLD_PEOPLE_FOR_FREE = 2,
} EM_TICKET_SJT_SUB_TYPE;

// One byte of device flags, least significant bit first.
typedef struct _ST_DEV_BIT_FIELD_INFO {
    BYTE Reserved0 : 1;
    BYTE TVM : 1;
    BYTE BOM : 1;
    BYTE AGM : 1;
    BYTE TCM : 1;
    BYTE PCA : 1;
    BYTE ES : 1;
    BYTE Reserved7 : 1;
} ST_DEV_BIT_FIELD_INFO;
static_assert(sizeof(ST_DEV_BIT_FIELD_INFO) == 1, "device flags are one byte");

// The flags of a byte, bit by bit (bit 0 is Reserved0).
ST_DEV_BIT_FIELD_INFO DevBitFieldFromByte(BYTE b);
// The byte of the flags.
BYTE DevBitFieldToByte(const ST_DEV_BIT_FIELD_INFO& st);
