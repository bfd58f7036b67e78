// The field codec engine of the fare-collection records: packed big-endian fields, one codec
// function per record type that encodes, decodes, sizes or releases the record according to the
// context it is given.
//
//   Vev3105File_t rec = {};                       // lists and texts start null
//   FILE* f = fopen(path, "rb");
//   ADP adp;
//   adpstdio_create(&adp, f, ADP_DECODE);
//   if (!adp_Vev3105File_t(&adp, &rec)) printf("%08X\n", adp.iErrNo);   // e.g. 00008110
//   fclose(f);
//   adp_free(adp_Vev3105File_t, &rec);            // releases what the decode allocated
//
//   uint32_t n = adp_sizeof(adp_Vev3105File_t, &rec);   // wire size, 38
//   std::vector<uint8_t> buf(n);
//   adpmem_create(&adp, buf.data(), n, ADP_ENCODE);
//   adp_Vev3105File_t(&adp, &rec);
//
// Wire forms (no alignment, no separators; the only padding is that of counted texts):
//
//   uint8            1 byte (or 4 bytes big-endian, the decode keeping the last byte)
//   uint16, int16    2 bytes big-endian (or 4, widened)
//   uint32, int32    4 bytes big-endian
//   uint64           high 4 bytes, then low 4 bytes, each big-endian
//   bcd n            n bytes of packed BCD  <->  2n digit characters in memory, no terminator
//   blk n            n raw bytes
//   str n            exactly n bytes        <->  pointer to a zero-terminated copy (n + 1 bytes)
//   lstr n           +--------+-----------+---------------+
//                    | L (4)  | L bytes   | 0..3 zero pad | L + pad <= n
//                    +--------+-----------+---------------+
//   list             count elements back to back; the count is a field of the record coded
//                    earlier, the elements are records of their own
//
// Error numbers: each record type has a type number (one to three hexadecimal digits) and each
// field a number; a field's error number is the type number's hexadecimal digits followed by the
// field number's decimal digits (field 17 of type 7F is 0x7F17). The first failing field stores its
// number in iErrNo; the innermost failing field wins because nothing overwrites a stored number.
//
// Safety rules kept by every primitive, whatever the bytes say:
// - A length or count read from the input is checked against the bytes that remain before anything
//   is allocated or copied; a list count larger than the rest of the input allocates only as many
//   elements as could be present (plus one, where the decode then fails; a list of up to 64
//   elements is allocated whole) and the record's count member is set to the number of elements
//   its storage holds. From a stream whose size cannot be known (a pipe) a list's storage grows as
//   its elements arrive.
// - A text pointer that is not null before a decode is storage of max + 1 bytes (what the decode
//   allocates itself); a list pointer that is not null is storage of as many elements as its count
//   member held when the record's decode began, and is reused only for the same count. Storage the
//   caller put in a record is never freed or reallocated by a decode.
// - A record may be decoded into whatever it holds (fresh, decoded, released, or left by a failed
//   decode): a body of another type is emptied before it is decoded, and a failed decode leaves
//   every count at the storage its list holds (AdpRecord.h).
// - A counted text of length 0 empties a text the record already holds.
// - An encode reads a fixed text only up to its terminator and pads it with zero bytes; a list
//   count without elements to write fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef char bcd_t;
typedef uint8_t block_t;
typedef char string_t;

enum adp_op { ADP_ENCODE = 0, ADP_DECODE = 1, ADP_FREE = 2, ADP_CHECK = 3 };
enum adp_tp { ADP_TP_MEM = 0, ADP_TP_STDIO = 1, ADP_TP_SIZE = 2 };
enum ByteOrders { BO_MOTO = 0, BO_INTEL = 1 };

// The codec context: one per operation on one record (nested elements included).
struct ADP {
    adp_op op;
    adp_tp tp;
    uint8_t* pBuf;        // start of the memory buffer
    uint8_t* pBufCur;     // current position in the memory buffer; the FILE* for ADP_TP_STDIO
    uint32_t iBufCurLen;  // bytes coded so far
    uint32_t iBufMaxLen;  // capacity of the memory buffer
    uint32_t iErrNo;      // error number of the first field that failed, 0 while none failed
    void* pMsgType;       // discriminant of a union body, set by the codec of its container
    void* pSf;            // null after creation
};

// A codec as the engine calls it: the record behind a plain pointer.
typedef int (*adp_codec)(ADP* adp, void* rec);

// Longest fixed or counted text a primitive accepts (its max); a larger max is an unsupported size.
constexpr uint32_t ADP_MAX_TEXT = 65535;

// ---- contexts ----------------------------------------------------------------------------------
ADP* adpmem_create(ADP* adp, void* buffer, uint32_t size, adp_op op);
ADP* adpstdio_create(ADP* adp, FILE* stream, adp_op op);

// ---- whole records -----------------------------------------------------------------------------
// Wire size of the record (an encode over no bytes), or 0 when the codec fails.
uint32_t adp_sizeof(adp_codec codec, void* rec);
// Releases every list and text a decode allocated in the record and sets their pointers to null.
int adp_free(adp_codec codec, void* rec);

// A fresh context for a whole-record operation without bytes (ADP_TP_SIZE).
ADP* adp_nobytes_create(ADP* adp, adp_op op);

template <typename T>
uint32_t adp_sizeof(int (*codec)(ADP*, T*), T* rec) {
    ADP adp;
    return codec(adp_nobytes_create(&adp, ADP_ENCODE), rec) ? adp.iBufCurLen : 0;
}
template <typename T>
int adp_free(int (*codec)(ADP*, T*), T* rec) {
    ADP adp;
    return codec(adp_nobytes_create(&adp, ADP_FREE), rec);
}

// ---- field primitives (1 success, 0 failure) ---------------------------------------------------
int adp_uint8_t(ADP* adp, uint8_t* value, uint32_t size);
int adp_uint16_t(ADP* adp, uint16_t* value, uint32_t size, ByteOrders order);
int adp_int16_t(ADP* adp, int16_t* value, uint32_t size, ByteOrders order);
int adp_uint32_t(ADP* adp, uint32_t* value, uint32_t size, ByteOrders order);
int adp_int32_t(ADP* adp, int32_t* value, uint32_t size, ByteOrders order);
int adp_uint64_t(ADP* adp, uint64_t* value, uint32_t size, ByteOrders order);
int adp_bcd_t(ADP* adp, bcd_t* digits, uint32_t n);
int adp_block_t(ADP* adp, block_t* bytes, uint32_t n);
// type 0: str max; type 1: lstr max. With both code pages given, the text is converted between the
// local code page (memory) and the wire code page, keeping its length.
int adp_string_t(ADP* adp, string_t** text, uint32_t max, int type, const char* wireCodePage,
                 const char* localCodePage);
// The elements of a list whose count the record codes itself. A list pointer that is not null is
// taken as storage of count elements.
int adp_array(ADP* adp, void** elements, uint32_t count, uint32_t max, uint32_t elsize, adp_codec codec);
// The same for a record walker that knows its count member: capacity is the number of elements a
// non-null pointer holds; *stored receives the number of elements the storage holds afterwards
// (the count, or fewer when the count could not have fitted the remaining input). elementWire is
// the wire size of the smallest element (0: the codec measures a zeroed element).
int adp_array_counted(ADP* adp, void** elements, uint32_t count, uint32_t max, uint32_t elsize,
                      adp_codec codec, uint32_t capacity, uint32_t* stored, uint32_t elementWire = 0);

// ---- transport ---------------------------------------------------------------------------------
int adp_putbytes(ADP* adp, const void* bytes, uint32_t len);
int adp_getbytes(ADP* adp, void* bytes, uint32_t len);

// ---- helpers -----------------------------------------------------------------------------------
// Reverses 2 or 4 bytes in place (any other n leaves them); returns bytes.
void* ReverseByteOrder(void* bytes, int n);
// Converts len bytes of in from the code page "from" into at most len bytes of out in the code page
// "to" (callers pass "UTF8" and "GBK" or "gb2312"). The output is zero-terminated only when it is
// shorter than len. 1 on success; 0 when the conversion cannot be opened or fails (out then holds
// what was converted before the failure).
int Code_Convert(const char* in, char* out, size_t len, const char* to, const char* from);
