// The line-map file (parameter 0013) as the line-map export reads it: a pure decoder fed the file's
// bytes through a source, with nothing of files, logs or the database.
//
// The file (integers big-endian):
//
//   offset 0    45 bytes   packet header, skipped unread
//          45    7 bytes   ParaVer, 14 BCD digits
//          52    1 byte    number of maps (0 to 255)
//          53              the maps, one after the other; what follows the last map is not read
//
//   a map:  +0  1  LinePicID        the map number
//           +1  1  LinePicLanguage  2: the English picture
//           +2  4  PicContentLen    picture length (signed)
//           +6  PicContentLen bytes of picture, no padding
//           then 4  button count (unsigned)
//           then 20 bytes a button
//
//   a button (20 bytes):
//           +0  1  NodeType     1: a station button
//           +1  1  NodeID
//           +2  2  AttributeNO  the station code: line in the high byte, station in the low byte
//           +4  4  x            (signed)
//           +8  4  y            (signed)
//           +12 4  ButtonWidth  (signed)
//           +16 4  ButtonHeight (signed)
//
// Every length and count is checked against the bytes the file still holds before anything is
// allocated or read: a picture length below 0 or over the rest, a button count whose buttons do not
// fit, or a map count whose maps (10 bytes each at the least) do not fit, is refused at once.
//
//   CLineMapFileSource src(fp);
//   F0013_t st = {};
//   ST_LINEMAP_FAULT fault;
//   if (ReadLineMap(src, ullFileSize, &st, &fault) == LINEMAP_OK) {
//       ...                                    // st.MainCirculation_val[i].PicContent and buttons
//       ReleaseLineMap(&st);
//   }                                          // on a failure st holds nothing allocated
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "AdpRecords.h"

const size_t LINEMAP_HEADER_SKIP = 45;
const size_t LINEMAP_HEAD_SIZE = 8;      // ParaVer and the map count
const size_t LINEMAP_MAP_HEAD_SIZE = 6;  // LinePicID, LinePicLanguage, PicContentLen
const size_t LINEMAP_COUNT_SIZE = 4;     // the button count
const size_t LINEMAP_BUTTON_SIZE = 20;
const size_t LINEMAP_READ_PIECE = 10240;  // the picture is read in pieces of at most this many bytes
const uint8_t LINEMAP_LANGUAGE_EN = 2;
const uint8_t LINEMAP_NODE_STATION = 1;

enum EM_LINEMAP_RESULT {
    LINEMAP_OK = 0,
    LINEMAP_EMPTY,               // a file of 0 bytes
    LINEMAP_SHORT_HEAD,          // the file ends inside the header, ParaVer or the map count
    LINEMAP_BAD_MAP_COUNT,       // the maps cannot fit in the rest of the file
    LINEMAP_SHORT_MAP_HEAD,      // a map's first 6 bytes are not all there
    LINEMAP_BAD_PICTURE_LEN,     // PicContentLen below 0 or over the rest of the file
    LINEMAP_SHORT_PICTURE,       // the picture ends early
    LINEMAP_SHORT_BUTTON_COUNT,  // the button count is not all there
    LINEMAP_BAD_BUTTON_COUNT,    // the buttons cannot fit in the rest of the file
    LINEMAP_SHORT_BUTTONS,       // a button ends early
};

// Where a read failed: the map (counted from 0) and how many bytes of the failing piece came (of the
// 53 bytes before the first map; of a picture, the picture bytes read so far).
struct ST_LINEMAP_FAULT {
    EM_LINEMAP_RESULT emResult = LINEMAP_OK;
    uint32_t uiMap = 0;
    uint32_t uiGot = 0;
    int64_t llValue = 0;  // the refused map count, picture length or button count
};

// The bytes of the file, read in order.
class CLineMapSource {
  public:
    virtual ~CLineMapSource() = default;
    // Fills up to nWant bytes; how many came (fewer at the end of the bytes or on an error).
    virtual size_t Read(void* pBuf, size_t nWant) = 0;
};

// A source over bytes in memory.
class CLineMapMemorySource : public CLineMapSource {
  public:
    CLineMapMemorySource(const void* pData, size_t nSize);
    size_t Read(void* pBuf, size_t nWant) override;

  private:
    const unsigned char* m_pData;
    size_t m_nLeft;
};

// A source over an open stream, which stays the caller's.
class CLineMapFileSource : public CLineMapSource {
  public:
    explicit CLineMapFileSource(FILE* fp) : m_fp(fp) {}
    size_t Read(void* pBuf, size_t nWant) override;

  private:
    FILE* m_fp;
};

// Decodes the file of ullSize bytes into the cleared record: ParaVer as 14 lower-case hexadecimal
// digits, the maps, each picture in a buffer of its own (PicContentLen bytes and a terminating zero)
// and the buttons. On success the record owns its arrays until ReleaseLineMap; on a failure nothing
// stays allocated, the record is cleared and pFault (may be null) tells where.
EM_LINEMAP_RESULT ReadLineMap(CLineMapSource& src, uint64_t ullSize, F0013_t* pst, ST_LINEMAP_FAULT* pFault);

// Release a map's picture, a map's buttons, or everything the record holds; each resets the pointers
// it released and keeps the counts. Safe on what is already released.
void ReleaseLineMapPicture(MainCirculation_t* pMap);
void ReleaseLineMapButtons(MainCirculation_t* pMap);
void ReleaseLineMap(F0013_t* pst);
