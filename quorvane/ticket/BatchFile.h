// The batch files of usage-data records and the packing journal: pure codecs, no files touched.
//
// Batch file, standard form ("send/TRX0301.01.20240501.501"), integers little-endian:
//
//   offset size
//   +----+----+--------------------------------------------------------------------------------+
//   |  0 |  2 | station code, BCD, first two bytes (00 00 for a code of odd length)            |
//   |  2 |  7 | creation date and time, BCD YY YY MM DD hh mm ss                               |
//   |  9 |  7 | date and time of the last appended record, BCD                                 |
//   | 16 |  2 | serial number, uint16                                                          |
//   | 18 |  4 | record count, int32 (1 to 1000)                                                |
//   | 22 |  n | the records back to back, each as received, no length, no separator           |
//   |22+n|  4 | "CRC:"                                                                         |
//   |26+n|  8 | CRC-32 of bytes 0..22+n-1: its four bytes least significant first, two         |
//   |    |    | upper-case hexadecimal digits each (0xCBF43926 -> "2639F4CB")                   |
//   +----+----+--------------------------------------------------------------------------------+
//
// City form: each record as received followed by 0D 0A; no header, no trailer.
//
// Packing journal ("tran_data/pack/journal"): what one packing cycle puts into which batch, written
// whole before the first batch, so that a cycle cut short is finished with the same records under the
// same names. Integers little-endian:
//
//   "QVPJ" (4) | version 1 (1) | form 'S' or 'C' (1) | cycle time YYYYMMDDhhmmss (14)
//   | station code BCD (2) | batches (2)
//   per batch:  name length (2) | name (the batch's full path before the data root)
//               | serial (2) | records (4)
//     per record: temp file length (2) | temp file path | source int32 (4)
//                 | record length (2) | record bytes
//   CRC-32 of everything before it (4)
//
//   std::string bytes = BatchBuild(stHeader, records);          // header, records, trailer
//   ST_BATCH_HEADER st;
//   if (BatchCheck(p, n, &st) == BATCH_OK) ...                  // refuses short, miscounted, bad trailer
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

const size_t BATCH_HEADER_LEN = 22;
const size_t BATCH_TRAILER_LEN = 12;
const size_t BATCH_COUNT_OFFSET = 18;
const int BATCH_MAX_RECORDS = 1000;
// A record of a temp file holds 1 to 1024 bytes (the packer reads no more).
const size_t BATCH_RECORD_MAX = 1024;

struct ST_BATCH_HEADER {
    unsigned char aucStation[2];
    unsigned char aucCreated[7];
    unsigned char aucLastAppend[7];
    uint16_t usSerial;
    int32_t iCount;
};

enum EM_BATCH_CHECK {
    BATCH_OK = 0,
    BATCH_SHORT = -1,       // shorter than a header and a trailer
    BATCH_NO_TRAILER = -2,  // no "CRC:" and eight upper-case hexadecimal digits at the end
    BATCH_BAD_CRC = -3,     // the trailer does not match the content
    BATCH_BAD_COUNT = -4,   // the count disagrees with the record bytes (below 1, over 1000, or more
                            // records than bytes, or fewer than 1024 bytes a record allow)
};

// CRC-32 (IEEE 802.3) of a buffer. Seed 0: the standard start value all ones; another seed is the
// start value itself. A length of 0 (or below, or no buffer) gives 0.
unsigned long PubGetCrc32Validate(const unsigned char* pucBuf, int iInLen, long lcrc32);

// The header fields from the texts: station code (two digits a byte, the first two bytes; both 0 when
// it has an odd number of characters), date and time YYYYMMDDhhmmss (14 characters).
void BatchStationBcd(const char* pszStation, unsigned char aucOut[2]);
void BatchTimeBcd(const char* pszDateTime, unsigned char aucOut[7]);

void BatchEncodeHeader(const ST_BATCH_HEADER& stHeader, unsigned char aucOut[BATCH_HEADER_LEN]);
void BatchDecodeHeader(const unsigned char aucIn[BATCH_HEADER_LEN], ST_BATCH_HEADER* pstHeader);
// "CRC:" and the eight digits (12 characters, no terminator).
std::string BatchTrailer(uint32_t uiCrc);
// The CRC a trailer holds; false when the 12 bytes are not a trailer.
bool BatchTrailerCrc(const unsigned char aucTrailer[BATCH_TRAILER_LEN], uint32_t* puiCrc);
// Whether a record count agrees with the number of record bytes.
bool BatchCountFits(int32_t iCount, size_t nRecordBytes);

// A standard batch of the records: the header as given with the count of the records, then the
// records and the trailer. The records must number 1 to 1000 and hold 1 to 1024 bytes each.
std::string BatchBuild(const ST_BATCH_HEADER& stHeader, const std::vector<std::string>& records);
// A city-form batch: each record followed by CR LF.
std::string BatchBuildCity(const std::vector<std::string>& records);
// Checks a whole standard batch; BATCH_OK with its header, else why not.
int BatchCheck(const unsigned char* p, size_t n, ST_BATCH_HEADER* pstHeader);

// ---- packing journal ---------------------------------------------------------------------------
struct ST_PACK_RECORD {
    std::string strTmpFile;  // path before the data root
    int32_t iTxnSource;
    std::string strUd;
};
struct ST_PACK_BATCH {
    std::string strName;  // full path before the data root ("/data/Afc/Data/tran_data/send/TRX...")
    uint16_t usSerial;
    std::vector<ST_PACK_RECORD> records;
};
struct ST_PACK_JOURNAL {
    bool bCityForm;
    char szDateTime[15];  // the cycle's time, YYYYMMDDhhmmss
    unsigned char aucStation[2];
    std::vector<ST_PACK_BATCH> batches;
};

std::string PackJournalEncode(const ST_PACK_JOURNAL& stJournal);
// false (the journal unchanged in part) when the bytes are not a whole journal: short, wrong magic,
// version or form, lengths beyond the bytes, a record of 0 or over 1024 bytes, a wrong check sum, or
// bytes left over.
bool PackJournalDecode(const unsigned char* p, size_t n, ST_PACK_JOURNAL* pstJournal);
