/*
 * Decodes a line-map file from a byte source into an F0013_t record. ReadLineMap clears the record
 * and wraps the source in a CCountedReader, so every read lowers the count of bytes the file still
 * holds. It then calls ReadAll, which decodes the 53-byte head and each map's first 6 bytes and
 * hands the rest of each map to ReadMapRest for the picture and buttons. Each length or count is
 * tested against that remaining count before anything is allocated. On any failure ReadLineMap
 * frees what was allocated and clears the record again.
 */
#include "LineMapReader.h"

#include <cstdlib>
#include <cstring>

// These checks pin the wire layout that the offsets below rely on, so changing a size constant in
// the header stops the build here instead of silently shifting the decode.
static_assert(LINEMAP_HEADER_SKIP + LINEMAP_HEAD_SIZE == 53, "the first map begins at byte 53");
static_assert(sizeof(F0013_t::ParaVer) == 14, "ParaVer holds 14 digits");
static_assert(LINEMAP_BUTTON_SIZE == 1 + 1 + 2 + 4 * 4, "a button is 20 bytes on the wire");

namespace {

// The least a map takes: its first 6 bytes and the button count.
const uint64_t kMapLeast = LINEMAP_MAP_HEAD_SIZE + LINEMAP_COUNT_SIZE;

// Big-endian: the first byte is the most significant, so bytes 01 02 give 0x0102.
uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// Reinterprets the four bytes as signed, so FF FF FF FF gives -1 and 80 00 00 00 gives the least
// int32 value.
int32_t GetI32(const unsigned char* p) { return static_cast<int32_t>(GetU32(p)); }

// Counts what the source gave against the file size, so that lengths can be checked against the rest.
class CCountedReader {
  public:
    CCountedReader(CLineMapSource& src, uint64_t ullSize) : m_src(src), m_ullLeft(ullSize) {}
    size_t Read(void* pBuf, size_t nWant) {
        const size_t n = m_src.Read(pBuf, nWant);
        // Lowers the remaining count by what came, clamped at 0, so a source that gives more than
        // the stated size cannot wrap Left() around.
        m_ullLeft -= n <= m_ullLeft ? n : m_ullLeft;
        return n;
    }
    uint64_t Left() const { return m_ullLeft; }

  private:
    CLineMapSource& m_src;
    uint64_t m_ullLeft;
};

// Fills one button from its 20 wire bytes at offsets +0, +1, +2, +4, +8, +12 and +16; p must hold
// all 20.
void DecodeButton(const unsigned char* p, SecondCirculation_t* pButton) {
    pButton->NodeType = p[0];
    pButton->NodeID = p[1];
    pButton->AttributeNO = GetU16(p + 2);
    pButton->x = GetI32(p + 4);
    pButton->y = GetI32(p + 8);
    pButton->ButtonWidth = GetI32(p + 12);
    pButton->ButtonHeight = GetI32(p + 16);
}

// One map after its first 6 bytes: the picture, the button count and the buttons.
EM_LINEMAP_RESULT ReadMapRest(CCountedReader& in, MainCirculation_t* pMap, ST_LINEMAP_FAULT& fault) {
    // Set before the test so a refused length is reported; the button count overwrites it later.
    fault.llValue = pMap->PicContentLen;
    // The length is compared with the bytes left after the map's first 6, so 30 with 25 left is
    // refused and no picture buffer can be larger than the file.
    if (pMap->PicContentLen < 0 || static_cast<uint64_t>(pMap->PicContentLen) > in.Left())
        return LINEMAP_BAD_PICTURE_LEN;
    const size_t nPicture = static_cast<size_t>(pMap->PicContentLen);
    if (nPicture > 0) {
        // One extra zeroed byte terminates the picture; a length of 0 skips this and leaves
        // PicContent null.
        pMap->PicContent = static_cast<string_t*>(calloc(1, nPicture + 1));
        // An allocation failure is reported with the same result as a refused length.
        if (pMap->PicContent == nullptr) return LINEMAP_BAD_PICTURE_LEN;
        size_t nRead = 0;
        // Reads in pieces of at most LINEMAP_READ_PIECE bytes, so 25000 bytes take 10240, 10240
        // and 4520. A short piece just continues the loop; only a read of 0 bytes ends it.
        while (nRead < nPicture) {
            const size_t nPiece =
                nPicture - nRead < LINEMAP_READ_PIECE ? nPicture - nRead : LINEMAP_READ_PIECE;
            const size_t n = in.Read(pMap->PicContent + nRead, nPiece);
            if (n == 0) {
                // uiGot is how many picture bytes arrived before the source gave nothing more.
                fault.uiGot = static_cast<uint32_t>(nRead);
                return LINEMAP_SHORT_PICTURE;
            }
            nRead += n;
        }
    }
    unsigned char aucCount[LINEMAP_COUNT_SIZE];
    const size_t nCount = in.Read(aucCount, sizeof aucCount);
    if (nCount < sizeof aucCount) {
        fault.uiGot = static_cast<uint32_t>(nCount);
        return LINEMAP_SHORT_BUTTON_COUNT;
    }
    pMap->SecondCirculation_len = GetU32(aucCount);
    fault.llValue = pMap->SecondCirculation_len;
    // The product is taken in 64 bits, so even 0xFFFFFFFF buttons (85899345900 bytes) cannot
    // overflow. For example, 2 buttons need 40 bytes and are refused with 39 left.
    if (static_cast<uint64_t>(pMap->SecondCirculation_len) * LINEMAP_BUTTON_SIZE > in.Left())
        return LINEMAP_BAD_BUTTON_COUNT;
    // With no buttons the array stays null.
    if (pMap->SecondCirculation_len == 0) return LINEMAP_OK;
    pMap->SecondCirculation_val =
        static_cast<SecondCirculation_t*>(calloc(pMap->SecondCirculation_len, sizeof(SecondCirculation_t)));
    if (pMap->SecondCirculation_val == nullptr) return LINEMAP_BAD_BUTTON_COUNT;
    for (uint32_t i = 0; i < pMap->SecondCirculation_len; ++i) {
        unsigned char aucButton[LINEMAP_BUTTON_SIZE];
        const size_t n = in.Read(aucButton, sizeof aucButton);
        if (n < sizeof aucButton) {
            fault.uiGot = static_cast<uint32_t>(n);
            return LINEMAP_SHORT_BUTTONS;
        }
        DecodeButton(aucButton, &pMap->SecondCirculation_val[i]);
    }
    return LINEMAP_OK;
}

EM_LINEMAP_RESULT ReadAll(CCountedReader& in, F0013_t* pst, ST_LINEMAP_FAULT& fault) {
    unsigned char aucSkip[LINEMAP_HEADER_SKIP];
    unsigned char aucHead[LINEMAP_HEAD_SIZE];
    // If the 45 header bytes do not all arrive, the 8-byte head is not read and n stays 0, so
    // uiGot is just the header bytes that came.
    const size_t nSkipped = in.Read(aucSkip, sizeof aucSkip);
    size_t n = nSkipped == sizeof aucSkip ? in.Read(aucHead, sizeof aucHead) : 0;
    if (n < sizeof aucHead) {
        fault.uiGot = static_cast<uint32_t>(nSkipped + n);
        return LINEMAP_SHORT_HEAD;
    }
    // The 7 bytes before the count give two lower-case hex digits each, high nibble first, filling
    // all 14 characters of ParaVer with no terminating zero; a byte 0x3A gives "3a".
    for (size_t i = 0; i < sizeof pst->ParaVer / 2; ++i) {
        static const char kDigits[] = "0123456789abcdef";
        pst->ParaVer[2 * i] = kDigits[aucHead[i] >> 4];
        pst->ParaVer[2 * i + 1] = kDigits[aucHead[i] & 0x0F];
    }
    pst->MainCirculation_len = aucHead[7];
    fault.llValue = pst->MainCirculation_len;
    // Each map takes at least 10 bytes, so 2 maps with 19 bytes left after the head are refused at
    // once. A count of 0 returns success with no array.
    if (pst->MainCirculation_len * kMapLeast > in.Left()) return LINEMAP_BAD_MAP_COUNT;
    if (pst->MainCirculation_len == 0) return LINEMAP_OK;
    pst->MainCirculation_val =
        static_cast<MainCirculation_t*>(calloc(pst->MainCirculation_len, sizeof(MainCirculation_t)));
    if (pst->MainCirculation_val == nullptr) return LINEMAP_BAD_MAP_COUNT;
    for (uint32_t i = 0; i < pst->MainCirculation_len; ++i) {
        // Set before each map so a failure anywhere inside it tells which map, counted from 0.
        fault.uiMap = i;
        MainCirculation_t* pMap = &pst->MainCirculation_val[i];
        unsigned char aucMap[LINEMAP_MAP_HEAD_SIZE];
        n = in.Read(aucMap, sizeof aucMap);
        if (n < sizeof aucMap) {
            fault.uiGot = static_cast<uint32_t>(n);
            return LINEMAP_SHORT_MAP_HEAD;
        }
        pMap->LinePicID = aucMap[0];
        pMap->LinePicLanguage = aucMap[1];
        pMap->PicContentLen = GetI32(aucMap + 2);
        const EM_LINEMAP_RESULT em = ReadMapRest(in, pMap, fault);
        if (em != LINEMAP_OK) return em;
    }
    return LINEMAP_OK;
}

}  // namespace

CLineMapMemorySource::CLineMapMemorySource(const void* pData, size_t nSize)
    : m_pData(static_cast<const unsigned char*>(pData)), m_nLeft(nSize) {}

size_t CLineMapMemorySource::Read(void* pBuf, size_t nWant) {
    // Gives what is left when that is less than asked, and 0 once the bytes are used up.
    const size_t n = nWant < m_nLeft ? nWant : m_nLeft;
    if (n > 0) memcpy(pBuf, m_pData, n);
    m_pData += n;
    m_nLeft -= n;
    return n;
}

// fread gives fewer bytes at the end of the stream or on an error, and moves the stream's position
// with each read.
size_t CLineMapFileSource::Read(void* pBuf, size_t nWant) { return fread(pBuf, 1, nWant, m_fp); }

EM_LINEMAP_RESULT ReadLineMap(CLineMapSource& src, uint64_t ullSize, F0013_t* pst, ST_LINEMAP_FAULT* pFault) {
    ST_LINEMAP_FAULT fault;
    // The record is cleared first, so the release on failure frees only what this call allocated.
    memset(pst, 0, sizeof *pst);
    // A size of 0 reads nothing from the source and reports LINEMAP_EMPTY.
    if (ullSize == 0) {
        fault.emResult = LINEMAP_EMPTY;
    } else {
        CCountedReader in(src, ullSize);
        fault.emResult = ReadAll(in, pst, fault);
    }
    if (fault.emResult != LINEMAP_OK) {
        // ReleaseLineMap keeps the counts, so the second clearing is what zeroes them.
        ReleaseLineMap(pst);
        memset(pst, 0, sizeof *pst);
    }
    if (pFault != nullptr) *pFault = fault;
    return fault.emResult;
}

void ReleaseLineMapPicture(MainCirculation_t* pMap) {
    free(pMap->PicContent);
    pMap->PicContent = nullptr;
}

void ReleaseLineMapButtons(MainCirculation_t* pMap) {
    free(pMap->SecondCirculation_val);
    pMap->SecondCirculation_val = nullptr;
}

void ReleaseLineMap(F0013_t* pst) {
    // The per-map loop runs only while the array exists. A second call, after a first one has
    // nulled it, frees nothing and leaves the counts.
    if (pst->MainCirculation_val != nullptr) {
        for (uint32_t i = 0; i < pst->MainCirculation_len; ++i) {
            ReleaseLineMapPicture(&pst->MainCirculation_val[i]);
            ReleaseLineMapButtons(&pst->MainCirculation_val[i]);
        }
    }
    free(pst->MainCirculation_val);
    pst->MainCirculation_val = nullptr;
}
