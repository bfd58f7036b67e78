// The batch file and packing journal codecs; the layouts are drawn in BatchFile.h.
#include "BatchFile.h"

#include <cstring>

#include "PubCrc.h"

namespace {

// The four-character trailer tag; sizeof also counts its terminator, so the static_assert
// subtracts 1 to get 4.
const char kTrailerTag[] = "CRC:";
const char kHexDigits[] = "0123456789ABCDEF";
const char kJournalMagic[] = "QVPJ";
const unsigned char kJournalVersion = 1;

// Writes the low iBytes bytes, least significant first; for example, 0x1234 with 2 bytes gives 34
// 12.
void PutLe(uint32_t uiValue, int iBytes, unsigned char* pOut) {
    for (int i = 0; i < iBytes; ++i) pOut[i] = static_cast<unsigned char>((uiValue >> (8 * i)) & 0xFF);
}

uint32_t GetLe(const unsigned char* p, int iBytes) {
    uint32_t u = 0;
    for (int i = 0; i < iBytes; ++i) u |= uint32_t(p[i]) << (8 * i);
    return u;
}

void AppendLe(std::string* pOut, uint32_t uiValue, int iBytes) {
    unsigned char auc[4];
    PutLe(uiValue, iBytes, auc);
    pOut->append(reinterpret_cast<const char*>(auc), static_cast<size_t>(iBytes));
}

// Two decimal digits a byte; a character that is not a digit counts as 0.
unsigned char DigitPair(char cHigh, char cLow) {
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    // The high digit goes in the upper nibble, so '4' and '7' give 0x47.
    return static_cast<unsigned char>(digit(cHigh) << 4 | digit(cLow));
}

// Accepts only '0' to '9' and 'A' to 'F'. Lower-case letters give -1, so a trailer written in
// lower case is refused.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the journal field by field; every read checks what is left.
class CJournalReader {
  public:
    CJournalReader(const unsigned char* p, size_t n) : m_p(p), m_n(n) {}
    bool Le(int iBytes, uint32_t* pu) {
        // Compares against the bytes left instead of adding to m_at, so a large iBytes cannot wrap
        // past the end.
        if (m_n - m_at < static_cast<size_t>(iBytes)) return false;
        *pu = GetLe(m_p + m_at, iBytes);
        m_at += static_cast<size_t>(iBytes);
        return true;
    }
    bool Bytes(size_t nLen, std::string* pOut) {
        // The same remaining-bytes test, so a length read from the data cannot run past the
        // buffer.
        if (m_n - m_at < nLen) return false;
        pOut->assign(reinterpret_cast<const char*>(m_p + m_at), nLen);
        m_at += nLen;
        return true;
    }
    bool Text16(std::string* pOut) {
        uint32_t uLen = 0;
        return Le(2, &uLen) && Bytes(uLen, pOut);
    }
    size_t At() const { return m_at; }

  private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_at = 0;
};

}  // namespace

static_assert(BATCH_HEADER_LEN == 2 + 7 + 7 + 2 + 4, "header layout");
static_assert(BATCH_TRAILER_LEN == sizeof kTrailerTag - 1 + 8, "trailer layout");
static_assert(BATCH_COUNT_OFFSET == 2 + 7 + 7 + 2, "count offset");

unsigned long PubGetCrc32Validate(const unsigned char* pucBuf, int iInLen, long lcrc32) {
    if (pucBuf == nullptr || iInLen <= 0) return 0;
    // Crc32 continues from a finished value: the start value s is the complement of that value.
    const uint32_t uiStart = lcrc32 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(lcrc32);
    // With seed 0 the start is 0xFFFFFFFF and Crc32 receives its complement, 0, giving the plain
    // CRC-32; any other seed is taken as the start value itself.
    return Crc32(pucBuf, static_cast<size_t>(iInLen), ~uiStart);
}

void BatchStationBcd(const char* pszStation, unsigned char aucOut[2]) {
    aucOut[0] = aucOut[1] = 0;
    if (pszStation == nullptr) return;
    const size_t nLen = strlen(pszStation);
    // An odd length leaves both bytes 0. For example, "0301" gives 03 01, "12" gives 12 00, and a
    // longer code keeps only its first four digits.
    if (nLen % 2 != 0) return;
    for (size_t i = 0; i < 2 && 2 * i + 1 < nLen; ++i)
        aucOut[i] = DigitPair(pszStation[2 * i], pszStation[2 * i + 1]);
}

void BatchTimeBcd(const char* pszDateTime, unsigned char aucOut[7]) {
    // Reads 14 characters with no null or length check, so pszDateTime must hold at least 14; for
    // example, "20240501..." gives 20 24 05 01 first.
    for (int i = 0; i < 7; ++i) aucOut[i] = DigitPair(pszDateTime[2 * i], pszDateTime[2 * i + 1]);
}

void BatchEncodeHeader(const ST_BATCH_HEADER& stHeader, unsigned char aucOut[BATCH_HEADER_LEN]) {
    memcpy(aucOut, stHeader.aucStation, 2);
    memcpy(aucOut + 2, stHeader.aucCreated, 7);
    memcpy(aucOut + 9, stHeader.aucLastAppend, 7);
    PutLe(stHeader.usSerial, 2, aucOut + 16);
    PutLe(static_cast<uint32_t>(stHeader.iCount), 4, aucOut + BATCH_COUNT_OFFSET);
}

void BatchDecodeHeader(const unsigned char aucIn[BATCH_HEADER_LEN], ST_BATCH_HEADER* pstHeader) {
    memcpy(pstHeader->aucStation, aucIn, 2);
    memcpy(pstHeader->aucCreated, aucIn + 2, 7);
    memcpy(pstHeader->aucLastAppend, aucIn + 9, 7);
    pstHeader->usSerial = static_cast<uint16_t>(GetLe(aucIn + 16, 2));
    pstHeader->iCount = static_cast<int32_t>(GetLe(aucIn + BATCH_COUNT_OFFSET, 4));
}

std::string BatchTrailer(uint32_t uiCrc) {
    std::string s(kTrailerTag);
    for (int i = 0; i < 4; ++i) {
        // Bytes go least significant first, so 0x12345678 becomes "CRC:78563412".
        const unsigned b = (uiCrc >> (8 * i)) & 0xFF;
        s += kHexDigits[b >> 4];
        s += kHexDigits[b & 15];
    }
    return s;
}

bool BatchTrailerCrc(const unsigned char aucTrailer[BATCH_TRAILER_LEN], uint32_t* puiCrc) {
    // The tag must match exactly before the eight digits are decoded; the first digit pair is the
    // least significant byte.
    if (memcmp(aucTrailer, kTrailerTag, 4) != 0) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        const int iHigh = HexValue(aucTrailer[4 + 2 * i]);
        const int iLow = HexValue(aucTrailer[5 + 2 * i]);
        if (iHigh < 0 || iLow < 0) return false;
        u |= uint32_t(iHigh << 4 | iLow) << (8 * i);
    }
    *puiCrc = u;
    return true;
}

bool BatchCountFits(int32_t iCount, size_t nRecordBytes) {
    // Each record holds 1 to BATCH_RECORD_MAX bytes, so iCount records need between iCount and
    // iCount*1024 bytes; 3 records fit 3 to 3072 bytes. The range test on iCount runs first, so
    // the multiplication never sees a negative count.
    return iCount >= 1 && iCount <= BATCH_MAX_RECORDS && nRecordBytes >= static_cast<size_t>(iCount) &&
           nRecordBytes <= static_cast<size_t>(iCount) * BATCH_RECORD_MAX;
}

std::string BatchBuild(const ST_BATCH_HEADER& stHeader, const std::vector<std::string>& records) {
    ST_BATCH_HEADER st = stHeader;
    // The count comes from the records, whatever the given header holds.
    st.iCount = static_cast<int32_t>(records.size());
    unsigned char aucHeader[BATCH_HEADER_LEN];
    BatchEncodeHeader(st, aucHeader);
    std::string s(reinterpret_cast<const char*>(aucHeader), sizeof aucHeader);
    for (const std::string& r : records) s += r;
    // The CRC covers the header and records, which are the same bytes BatchCheck recomputes it
    // over.
    s += BatchTrailer(Crc32(s.data(), s.size()));
    return s;
}

std::string BatchBuildCity(const std::vector<std::string>& records) {
    std::string s;
    for (const std::string& r : records) {
        s += r;
        // City form has no header, count or CRC, and an empty list gives an empty string.
        s += "\r\n";
    }
    return s;
}

int BatchCheck(const unsigned char* p, size_t n, ST_BATCH_HEADER* pstHeader) {
    // Checks run cheapest first: length, then trailer form, then the CRC over everything but the
    // trailer, then the count against the bytes between header and trailer. The header is written
    // out only when every check passes.
    if (p == nullptr || n < BATCH_HEADER_LEN + BATCH_TRAILER_LEN) return BATCH_SHORT;
    uint32_t uiCrc = 0;
    if (!BatchTrailerCrc(p + n - BATCH_TRAILER_LEN, &uiCrc)) return BATCH_NO_TRAILER;
    if (Crc32(p, n - BATCH_TRAILER_LEN) != uiCrc) return BATCH_BAD_CRC;
    ST_BATCH_HEADER st;
    BatchDecodeHeader(p, &st);
    if (!BatchCountFits(st.iCount, n - BATCH_HEADER_LEN - BATCH_TRAILER_LEN)) return BATCH_BAD_COUNT;
    if (pstHeader) *pstHeader = st;
    return BATCH_OK;
}

std::string PackJournalEncode(const ST_PACK_JOURNAL& stJournal) {
    std::string s(kJournalMagic);
    s += static_cast<char>(kJournalVersion);
    s += stJournal.bCityForm ? 'C' : 'S';
    s.append(stJournal.szDateTime, 14);
    s.append(reinterpret_cast<const char*>(stJournal.aucStation), 2);
    // Batch count, name length and record length take 2 bytes each and the record count takes 4,
    // matching what PackJournalDecode reads.
    AppendLe(&s, static_cast<uint32_t>(stJournal.batches.size()), 2);
    for (const ST_PACK_BATCH& b : stJournal.batches) {
        AppendLe(&s, static_cast<uint32_t>(b.strName.size()), 2);
        s += b.strName;
        AppendLe(&s, b.usSerial, 2);
        AppendLe(&s, static_cast<uint32_t>(b.records.size()), 4);
        for (const ST_PACK_RECORD& r : b.records) {
            AppendLe(&s, static_cast<uint32_t>(r.strTmpFile.size()), 2);
            s += r.strTmpFile;
            AppendLe(&s, static_cast<uint32_t>(r.iTxnSource), 4);
            AppendLe(&s, static_cast<uint32_t>(r.strUd.size()), 2);
            s += r.strUd;
        }
    }
    AppendLe(&s, Crc32(s.data(), s.size()), 4);
    return s;
}

bool PackJournalDecode(const unsigned char* p, size_t n, ST_PACK_JOURNAL* pstJournal) {
    // The fixed head is magic 4, version 1, form 1, time 14, station 2 and batch count 2, which
    // makes 24 bytes; with the 4-byte CRC a journal is at least 28 bytes.
    const size_t nHead = 4 + 1 + 1 + 14 + 2 + 2;
    if (p == nullptr || n < nHead + 4) return false;
    if (memcmp(p, kJournalMagic, 4) != 0 || p[4] != kJournalVersion || (p[5] != 'C' && p[5] != 'S'))
        return false;
    // The CRC in the last four bytes is checked before any field is trusted.
    if (Crc32(p, n - 4) != GetLe(p + n - 4, 4)) return false;
    for (size_t i = 6; i < 20; ++i)
        if (p[i] < '0' || p[i] > '9') return false;

    ST_PACK_JOURNAL st;
    st.bCityForm = p[5] == 'C';
    memcpy(st.szDateTime, p + 6, 14);
    st.szDateTime[14] = '\0';
    memcpy(st.aucStation, p + 20, 2);
    // The reader sees everything except the CRC, so no field can run into it.
    CJournalReader in(p, n - 4);
    std::string strSkip;
    uint32_t uBatches = 0;
    if (!in.Bytes(22, &strSkip) || !in.Le(2, &uBatches)) return false;
    for (uint32_t b = 0; b < uBatches; ++b) {
        ST_PACK_BATCH batch;
        uint32_t uSerial = 0, uRecords = 0;
        if (!in.Text16(&batch.strName) || !in.Le(2, &uSerial) || !in.Le(4, &uRecords)) return false;
        batch.usSerial = static_cast<uint16_t>(uSerial);
        // Each record takes at least 9 bytes: no count can promise more than the bytes left.
        if (uRecords > (n - in.At()) / 9) return false;
        batch.records.reserve(uRecords);
        for (uint32_t r = 0; r < uRecords; ++r) {
            ST_PACK_RECORD rec;
            uint32_t uSource = 0, uLen = 0;
            if (!in.Text16(&rec.strTmpFile) || !in.Le(4, &uSource) || !in.Le(2, &uLen)) return false;
            // A record of 0 bytes or over 1024 is refused, since the batch format allows neither.
            if (uLen == 0 || uLen > BATCH_RECORD_MAX || !in.Bytes(uLen, &rec.strUd)) return false;
            rec.iTxnSource = static_cast<int32_t>(uSource);
            batch.records.push_back(std::move(rec));
        }
        st.batches.push_back(std::move(batch));
    }
    // Any bytes left between the last record and the CRC make the journal invalid.
    if (in.At() != n - 4) return false;
    *pstJournal = std::move(st);
    return true;
}
