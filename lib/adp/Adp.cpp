#include "Adp.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kUnknown = UINT64_MAX;
// Lists up to this count are allocated whole; longer ones only as far as the remaining input could
// hold, or from a stream whose size cannot be known (a pipe) this many first, doubling as elements
// arrive.
constexpr uint32_t kFirstChunk = 64;

FILE* Stream(const ADP* adp) { return reinterpret_cast<FILE*>(adp->pBufCur); }

bool Decoding(const ADP* adp) { return adp->op == ADP_DECODE || adp->op == ADP_CHECK; }

// Counts n more wire bytes; fails when the count would pass 4 GiB.
bool Count(ADP* adp, uint64_t n) {
    uint64_t end = uint64_t(adp->iBufCurLen) + n;
    if (end > UINT32_MAX) return false;
    adp->iBufCurLen = uint32_t(end);
    return true;
}

// Bytes that can still be read, or kUnknown when the input cannot tell (a pipe, a memory stream).
uint64_t Remaining(const ADP* adp) {
    switch (adp->tp) {
        case ADP_TP_MEM: {
            uint64_t used = uint64_t(adp->pBufCur - adp->pBuf);
            return used >= adp->iBufMaxLen ? 0 : adp->iBufMaxLen - used;
        }
        case ADP_TP_STDIO: {
            FILE* f = Stream(adp);
            int fd = fileno(f);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kUnknown;
            off_t pos = ftello(f);
            if (pos < 0) return kUnknown;
            return st.st_size > pos ? uint64_t(st.st_size - pos) : 0;
        }
        case ADP_TP_SIZE:
            break;
    }
    return kUnknown;
}

// One trace line: bytes as upper-case hexadecimal, in groups of two.
void Trace(const void* bytes, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0 && i % 2 == 0) fputc(' ', stdout);
        printf("%02X", p[i]);
    }
    fputc('\n', stdout);
}

// Reads an integer of size bytes in the given order into a big-endian-first byte array.
int GetInt(ADP* adp, uint8_t* b, uint32_t size, ByteOrders order) {
    if (!adp_getbytes(adp, b, size)) return 0;
    if (adp->op == ADP_CHECK) Trace(b, size);
    if (order == BO_INTEL) ReverseByteOrder(b, int(size));
    return 1;
}

int PutInt(ADP* adp, uint8_t* b, uint32_t size, ByteOrders order) {
    if (order == BO_INTEL) ReverseByteOrder(b, int(size));
    return adp_putbytes(adp, b, size);
}

void ToBig(uint64_t v, uint8_t* b, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) b[i] = uint8_t(v >> (8 * (size - 1 - i)));
}

uint64_t FromBig(const uint8_t* b, uint32_t size) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v = (v << 8) | b[i];
    return v;
}

// The integer primitives share one walk: wire is the value widened to the wire size (bits above
// the member's width follow its sign for signed members); the decode keeps the low bytes.
int CodeInt(ADP* adp, uint64_t* wire, uint32_t size, ByteOrders order) {
    if (!Count(adp, size)) return 0;
    uint8_t b[4];
    switch (adp->op) {
        case ADP_ENCODE:
            if (adp->tp == ADP_TP_SIZE) return 1;
            ToBig(*wire, b, size);
            return PutInt(adp, b, size, order);
        case ADP_DECODE:
        case ADP_CHECK:
            if (!GetInt(adp, b, size, order)) return 0;
            *wire = FromBig(b, size);
            return 1;
        case ADP_FREE:
            return 1;
    }
    return 0;
}

int ZeroBytes(ADP* adp, uint64_t n) {
    static const uint8_t kZeros[256] = {};
    while (n > 0) {
        uint32_t chunk = n > sizeof kZeros ? uint32_t(sizeof kZeros) : uint32_t(n);
        if (!adp_putbytes(adp, kZeros, chunk)) return 0;
        n -= chunk;
    }
    return 1;
}

// Wire size of the smallest element: the element with every list empty and every counted text
// empty, as a zeroed element is.
uint32_t SmallestElement(uint32_t elsize, adp_codec codec) {
    void* zero = calloc(1, elsize == 0 ? 1 : elsize);
    if (zero == nullptr) return 1;
    ADP size;
    uint32_t n = codec(adp_nobytes_create(&size, ADP_ENCODE), zero) ? size.iBufCurLen : 1;
    free(zero);
    return n == 0 ? 1 : n;
}

// Asks whether to decode the next element; reads one answer line, its first character decides.
bool ConfirmElement(uint32_t index) {
    printf("Decode Array[%u] ? (y:execute q:quit) : ", index);
    fflush(stdout);
    int first = getchar();
    int c = first;
    while (c != '\n' && c != EOF) c = getchar();
    return first == 'y';
}

// Grows (or first allocates) list storage to n zeroed elements.
bool Reserve(void** elements, uint32_t have, uint32_t n, uint32_t elsize) {
    if (elsize != 0 && size_t(n) > SIZE_MAX / elsize) return false;
    void* p = realloc(*elements, size_t(n) * elsize);
    if (p == nullptr) return false;
    memset(static_cast<uint8_t*>(p) + size_t(have) * elsize, 0, size_t(n - have) * elsize);
    *elements = p;
    return true;
}

void ReleaseElements(void** elements, uint32_t n, uint32_t elsize, adp_codec codec) {
    ADP release;
    adp_nobytes_create(&release, ADP_FREE);
    uint8_t* base = static_cast<uint8_t*>(*elements);
    for (uint32_t i = 0; i < n; ++i) codec(&release, base + size_t(i) * elsize);
    free(*elements);
    *elements = nullptr;
}

}  // namespace

// ---- contexts ----------------------------------------------------------------------------------

ADP* adpmem_create(ADP* adp, void* buffer, uint32_t size, adp_op op) {
    adp->op = op;
    adp->tp = ADP_TP_MEM;
    adp->pBuf = adp->pBufCur = static_cast<uint8_t*>(buffer);
    adp->iBufMaxLen = size;
    adp->iBufCurLen = adp->iErrNo = 0;
    adp->pMsgType = adp->pSf = nullptr;
    return adp;
}

ADP* adpstdio_create(ADP* adp, FILE* stream, adp_op op) {
    adp->op = op;
    adp->tp = ADP_TP_STDIO;
    adp->pBuf = nullptr;
    adp->pBufCur = reinterpret_cast<uint8_t*>(stream);
    adp->iBufCurLen = adp->iBufMaxLen = adp->iErrNo = 0;
    adp->pMsgType = adp->pSf = nullptr;
    return adp;
}

ADP* adp_nobytes_create(ADP* adp, adp_op op) {
    adp->op = op;
    adp->tp = ADP_TP_SIZE;
    adp->pBuf = adp->pBufCur = nullptr;
    adp->iBufCurLen = adp->iBufMaxLen = adp->iErrNo = 0;
    adp->pMsgType = adp->pSf = nullptr;
    return adp;
}

uint32_t adp_sizeof(adp_codec codec, void* rec) {
    ADP adp;
    return codec(adp_nobytes_create(&adp, ADP_ENCODE), rec) ? adp.iBufCurLen : 0;
}

int adp_free(adp_codec codec, void* rec) {
    ADP adp;
    return codec(adp_nobytes_create(&adp, ADP_FREE), rec);
}

// ---- transport ---------------------------------------------------------------------------------

int adp_putbytes(ADP* adp, const void* bytes, uint32_t len) {
    if (len == 0) return 1;
    switch (adp->tp) {
        case ADP_TP_MEM: {
            uint64_t used = uint64_t(adp->pBufCur - adp->pBuf);
            if (adp->iBufCurLen > adp->iBufMaxLen || used + len > adp->iBufMaxLen) return 0;
            memcpy(adp->pBufCur, bytes, len);
            adp->pBufCur += len;
            return 1;
        }
        case ADP_TP_STDIO:
            return fwrite(bytes, len, 1, Stream(adp)) == 1;
        case ADP_TP_SIZE:
            return 1;
    }
    return 0;
}

int adp_getbytes(ADP* adp, void* bytes, uint32_t len) {
    if (len == 0) return 1;
    switch (adp->tp) {
        case ADP_TP_MEM: {
            uint64_t used = uint64_t(adp->pBufCur - adp->pBuf);
            if (adp->iBufCurLen > adp->iBufMaxLen || used + len > adp->iBufMaxLen) return 0;
            memcpy(bytes, adp->pBufCur, len);
            adp->pBufCur += len;
            return 1;
        }
        case ADP_TP_STDIO:
            return fread(bytes, len, 1, Stream(adp)) == 1;
        case ADP_TP_SIZE:
            return 1;
    }
    return 0;
}

// ---- integers ----------------------------------------------------------------------------------

int adp_uint8_t(ADP* adp, uint8_t* value, uint32_t size) {
    if (size != 1 && size != 4) return 0;
    uint64_t wire = *value;
    if (!CodeInt(adp, &wire, size, BO_MOTO)) return 0;
    if (Decoding(adp)) *value = uint8_t(wire);
    return 1;
}

int adp_uint16_t(ADP* adp, uint16_t* value, uint32_t size, ByteOrders order) {
    if (size != 2 && size != 4) return 0;
    uint64_t wire = *value;
    if (!CodeInt(adp, &wire, size, order)) return 0;
    if (Decoding(adp)) *value = uint16_t(wire);
    return 1;
}

int adp_int16_t(ADP* adp, int16_t* value, uint32_t size, ByteOrders order) {
    if (size != 2 && size != 4) return 0;
    uint64_t wire = uint64_t(int64_t(*value));
    if (!CodeInt(adp, &wire, size, order)) return 0;
    if (Decoding(adp)) *value = int16_t(uint16_t(wire));
    return 1;
}

int adp_uint32_t(ADP* adp, uint32_t* value, uint32_t size, ByteOrders order) {
    if (size != 4) return 0;
    uint64_t wire = *value;
    if (!CodeInt(adp, &wire, size, order)) return 0;
    if (Decoding(adp)) *value = uint32_t(wire);
    return 1;
}

int adp_int32_t(ADP* adp, int32_t* value, uint32_t size, ByteOrders order) {
    if (size != 4) return 0;
    uint64_t wire = uint32_t(*value);
    if (!CodeInt(adp, &wire, size, order)) return 0;
    if (Decoding(adp)) *value = int32_t(uint32_t(wire));
    return 1;
}

int adp_uint64_t(ADP* adp, uint64_t* value, uint32_t size, ByteOrders order) {
    if (size != 8) return 0;
    uint32_t high = uint32_t(*value >> 32);
    uint32_t low = uint32_t(*value);
    if (!adp_uint32_t(adp, &high, 4, order)) return 0;
    if (!adp_uint32_t(adp, &low, 4, order)) return 0;
    if (Decoding(adp)) *value = (uint64_t(high) << 32) | low;
    return 1;
}

// ---- BCD and blocks ----------------------------------------------------------------------------

int adp_bcd_t(ADP* adp, bcd_t* digits, uint32_t n) {
    if (n > ADP_MAX_TEXT) return 0;
    if (!Count(adp, n)) return 0;
    if (adp->op == ADP_FREE || (adp->op == ADP_ENCODE && adp->tp == ADP_TP_SIZE)) return 1;
    uint8_t local[32];
    uint8_t* bytes = n <= sizeof local ? local : static_cast<uint8_t*>(malloc(n));
    if (bytes == nullptr) return 0;
    int ok = 0;
    if (adp->op == ADP_ENCODE) {
        for (uint32_t i = 0; i < n; ++i) {
            unsigned hi = uint8_t(digits[2 * i]), lo = uint8_t(digits[2 * i + 1]);
            bytes[i] = uint8_t((hi * 16 + lo - 48) & 0xFF);
        }
        ok = adp_putbytes(adp, bytes, n);
    } else if (adp_getbytes(adp, bytes, n)) {
        if (adp->op == ADP_CHECK) Trace(bytes, n);
        for (uint32_t i = 0; i < n; ++i) {
            digits[2 * i] = bcd_t((bytes[i] >> 4) | 0x30);
            digits[2 * i + 1] = bcd_t((bytes[i] & 0x0F) | 0x30);
        }
        ok = 1;
    }
    if (bytes != local) free(bytes);
    return ok;
}

int adp_block_t(ADP* adp, block_t* bytes, uint32_t n) {
    if (!Count(adp, n)) return 0;
    switch (adp->op) {
        case ADP_ENCODE:
            return adp_putbytes(adp, bytes, n);
        case ADP_DECODE:
        case ADP_CHECK:
            if (!adp_getbytes(adp, bytes, n)) return 0;
            if (adp->op == ADP_CHECK) Trace(bytes, n);
            return 1;
        case ADP_FREE:
            return 1;
    }
    return 0;
}

// ---- texts -------------------------------------------------------------------------------------

int adp_string_t(ADP* adp, string_t** text, uint32_t max, int type, const char* wireCodePage,
                 const char* localCodePage) {
    if ((type != 0 && type != 1) || max > ADP_MAX_TEXT) return 0;
    string_t* s = *text;
    if (adp->op == ADP_FREE) {
        // Released whatever its length: a text set by hand may be longer than the field.
        free(s);
        *text = nullptr;
        return 1;
    }
    const bool convert = wireCodePage != nullptr && localCodePage != nullptr;
    uint64_t len = max;
    if (type == 1) {
        if (adp->op == ADP_ENCODE) {
            len = s == nullptr ? 0 : strnlen(s, size_t(max) + 1);
            if (len > max) return 0;  // longer than the field allows, with or without padding
        }
        uint32_t wireLen = uint32_t(len);
        if (adp->op == ADP_CHECK) printf("string len : ");
        if (!adp_uint32_t(adp, &wireLen, 4, BO_MOTO)) return 0;
        len = wireLen;
        if (len == 0) {
            if (Decoding(adp) && s != nullptr) s[0] = '\0';  // a stale text would survive otherwise
            return 1;
        }
    }
    const uint64_t pad = type == 1 ? (4 - len % 4) % 4 : 0;
    if (len + pad > max) return 0;
    if (type == 1 && Decoding(adp)) {
        // A counted text longer than the rest of the input fails before anything is allocated. (A
        // fixed text is bounded by its field; asking a stream for its size costs two system calls.)
        uint64_t remaining = Remaining(adp);
        if (remaining != kUnknown && len + pad > remaining) return 0;
    }
    if (!Count(adp, len + pad)) return 0;
    const uint32_t n = uint32_t(len), p = uint32_t(pad);

    switch (adp->op) {
        case ADP_FREE:
            return 1;

        case ADP_ENCODE: {
            if (adp->tp == ADP_TP_SIZE) return 1;
            // The source is read only up to its terminator: a fixed text may be stored shorter.
            size_t have = s == nullptr ? 0 : strnlen(s, n);
            int ok;
            if (convert) {
                char* in = static_cast<char*>(calloc(1, n));
                char* out = static_cast<char*>(calloc(1, n));
                ok = in != nullptr && out != nullptr;
                if (ok) {
                    if (have > 0) memcpy(in, s, have);
                    ok = Code_Convert(in, out, n, wireCodePage, localCodePage) && adp_putbytes(adp, out, n);
                }
                free(in);
                free(out);
            } else {
                ok = adp_putbytes(adp, s, uint32_t(have)) && ZeroBytes(adp, n - have);
            }
            return ok && ZeroBytes(adp, p);
        }

        case ADP_DECODE:
        case ADP_CHECK: {
            if (s == nullptr) {
                // max + 1 bytes whatever the length, so that a later decode into the same record
                // always fits.
                s = static_cast<string_t*>(calloc(1, size_t(max) + 1));
                if (s == nullptr) return 0;
                *text = s;
            }
            s[n] = '\0';
            uint8_t padding[4];
            int ok;
            if (convert) {
                char* raw = static_cast<char*>(malloc(n));
                ok = raw != nullptr && adp_getbytes(adp, raw, n);
                if (ok && adp->op == ADP_CHECK) Trace(raw, n);
                if (ok) ok = Code_Convert(raw, s, n, localCodePage, wireCodePage);
                free(raw);
            } else {
                ok = adp_getbytes(adp, s, n);
            }
            ok = ok && adp_getbytes(adp, padding, p);
            if (ok && adp->op == ADP_CHECK && !convert) {
                uint8_t* line = static_cast<uint8_t*>(malloc(size_t(n) + p));
                if (line != nullptr) {
                    memcpy(line, s, n);
                    memcpy(line + n, padding, p);
                    Trace(line, n + p);
                    free(line);
                }
            }
            return ok;
        }
    }
    return 0;
}

// ---- lists -------------------------------------------------------------------------------------

int adp_array(ADP* adp, void** elements, uint32_t count, uint32_t max, uint32_t elsize, adp_codec codec) {
    return adp_array_counted(adp, elements, count, max, elsize, codec, count, nullptr);
}

int adp_array_counted(ADP* adp, void** elements, uint32_t count, uint32_t max, uint32_t elsize,
                      adp_codec codec, uint32_t capacity, uint32_t* stored, uint32_t elementWire) {
    if (adp->op != ADP_FREE && count > max) return 0;
    uint8_t* base = static_cast<uint8_t*>(*elements);

    if (adp->op == ADP_FREE) {
        if (base == nullptr) return 1;
        int ok = 1;
        for (uint32_t i = 0; i < count; ++i) ok &= codec(adp, base + size_t(i) * elsize) ? 1 : 0;
        free(base);
        *elements = nullptr;
        if (stored) *stored = 0;
        return ok;
    }

    if (adp->op == ADP_ENCODE) {
        if (count == 0) return 1;
        if (base == nullptr) return 0;  // a count without elements to write
        for (uint32_t i = 0; i < count; ++i)
            if (!codec(adp, base + size_t(i) * elsize)) return 0;
        return 1;
    }

    // Decode into storage the record already holds: only for the same number of elements.
    if (base != nullptr) {
        if (count != capacity) {
            if (stored) *stored = capacity;
            return 0;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (adp->op == ADP_CHECK && !ConfirmElement(i)) return 0;
            if (!codec(adp, base + size_t(i) * elsize)) return 0;
        }
        return 1;
    }

    if (count == 0) return 1;
    // Never more elements than the remaining bytes could hold, plus the one the decode fails in; a
    // short list is allocated whole without asking (a stream's size costs two system calls).
    uint32_t have = count;
    if (count > kFirstChunk) {
        uint64_t remaining = Remaining(adp);
        if (remaining != kUnknown && elementWire == 0) elementWire = SmallestElement(elsize, codec);
        uint64_t limit = remaining == kUnknown ? kFirstChunk : remaining / elementWire + 1;
        if (limit < count) have = uint32_t(limit);
    }
    if (!Reserve(elements, 0, have, elsize)) {
        fputs("adp_array: out of memory\n", stderr);
        if (stored) *stored = 0;
        return 0;
    }
    int ok = 1;
    for (uint32_t i = 0; i < count && ok; ++i) {
        if (i == have) {
            uint32_t next = have > count / 2 ? count : have * 2;
            if (!Reserve(elements, have, next, elsize)) {
                fputs("adp_array: out of memory\n", stderr);
                ok = 0;
                break;
            }
            have = next;
        }
        if (adp->op == ADP_CHECK && !ConfirmElement(i))
            ok = 0;
        else if (!codec(adp, static_cast<uint8_t*>(*elements) + size_t(i) * elsize))
            ok = 0;
    }
    if (stored) {
        *stored = have;
    } else if (!ok && have != count) {
        // The caller's count does not describe a cut storage: release it rather than leave a
        // count that overruns it.
        ReleaseElements(elements, have, elsize, codec);
    }
    return ok;
}

// ---- helpers -----------------------------------------------------------------------------------

void* ReverseByteOrder(void* bytes, int n) {
    uint8_t* b = static_cast<uint8_t*>(bytes);
    if (n == 2 || n == 4) {
        for (int i = 0; i < n / 2; ++i) {
            uint8_t t = b[i];
            b[i] = b[n - 1 - i];
            b[n - 1 - i] = t;
        }
    }
    return bytes;
}

int Code_Convert(const char* in, char* out, size_t len, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = len;
    char* outPtr = out;
    size_t outLeft = len;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    size_t written = len - outLeft;
    if (written < len) out[written] = '\0';  // only where there is room: a full result keeps its last byte
    iconv_close(cd);
    return r == size_t(-1) ? 0 : 1;
}
