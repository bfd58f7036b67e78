/*
 * Builds the 168-byte entry record "53" or the 212-byte exit record "54" of a QR passage and
 * places it in the first entry of a usage-data block. FillQRPassageUd takes the flag
 * QRPassageIsEntryRecord gives. EntryRecord or ExitRecord then zeroes a record, fills the fields
 * both layouts share through FillCommon, and adds its own texts and inputs. PlaceRecord copies the
 * result into the block. Callers first pack codes with QRPassageCodeBcd and take the payment code
 * with QRPassagePaymentCode.
 */
#include "QRPassageUd.h"

#include <algorithm>
#include <cstring>

#include "GsTpuGzRecords.h"
#include "PubSleByteTrans.h"

namespace {

const uint8_t kUdTranType = 1;
const size_t kOrderNoMax = 256;  // the callers' order number buffer
const char kPaymentKey[] = "payment=";
const size_t kPaymentKeyLen = sizeof kPaymentKey - 1;
const size_t kBcdDigitsMax = 30;  // what StringToBcd packs in one go

// PlaceRecord copies a whole record into trandata, so each layout must fit in UD_MAX_LEN bytes.
static_assert(sizeof(ENTRYGATE) <= UD_MAX_LEN && sizeof(PURSETRADE) <= UD_MAX_LEN, "records fit an entry");

// Fills a text field with one character.
template <size_t N>
void FillChars(char (&field)[N], char c) {
    memset(field, c, N);
}
// Copies a text of exactly the field's width (no terminator stored).
template <size_t N>
void PutText(char (&field)[N], const char (&text)[N + 1]) {
    // The text's type counts its terminator, so a literal that is one character too long or too
    // short for the field does not compile.
    memcpy(field, text, N);
}
template <size_t N>
void PutBytes(uint8_t (&field)[N], const uint8_t* p) {
    memcpy(field, p, N);
}
void PutLe32(uint8_t (&field)[4], int32_t iValue) {
    const uint32_t v = static_cast<uint32_t>(iValue);
    // The least significant byte goes first. 400 (0x190) gives 90 01 00 00, and -2 gives FE FF FF
    // FF.
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fields both records carry under the same names.
template <class TRecord>
void FillCommon(TRecord& r, const char (&tradeType)[3], const ST_QR_PASSAGE_UD_FIELDS& st) {
    static const uint8_t kTicketType[2] = {0x08, 0x00};
    static const uint8_t kActive[7] = {0x19, 0x72, 0x01, 0x01, 0x00, 0x00, 0x00};
    PutText(r.cTradeType, tradeType);
    r.bStationID[0] = st.abyDeviceCode[0];
    r.bStationID[1] = st.abyDeviceCode[1];
    r.bDevGroupType = st.abyDeviceCode[2];
    r.bDeviceID[0] = st.abyDeviceCode[3];
    r.bDeviceID[1] = st.abyDeviceCode[4];
    FillChars(r.cSAMID, '0');
    PutBytes(r.bTicketType, kTicketType);
    // The id area spans the logical and the physical id.
    char acId[QR_PASSAGE_UD_ID_LEN];
    memset(acId, ' ', sizeof acId);
    // strnlen keeps the copy inside the area. A 40-character id gives its first 36 characters, a
    // 3-character id is followed by 33 blanks, and a null id leaves all 36 bytes blank.
    if (st.pszId != nullptr) memcpy(acId, st.pszId, strnlen(st.pszId, sizeof acId));
    static_assert(sizeof r.cLogicalID + sizeof r.cPhysicalID == QR_PASSAGE_UD_ID_LEN, "id area");
    memcpy(r.cLogicalID, acId, sizeof r.cLogicalID);
    memcpy(r.cPhysicalID, acId + sizeof r.cLogicalID, sizeof r.cPhysicalID);
    PutBytes(r.dtDate, st.abyDate);
    PutText(r.cTRSort, "01");
    PutText(r.cAreaTKType, "0000");
    r.cCpuTK = '3';
    r.cExpiredTK = '1';
    PutBytes(r.dtActive, kActive);
    PutText(r.cLimitMode, "000");
}

ENTRYGATE EntryRecord(const ST_QR_PASSAGE_UD_FIELDS& st) {
    ENTRYGATE r;
    // Zeroing first leaves every byte that no step below sets at zero.
    memset(&r, 0, sizeof r);
    FillCommon(r, "53", st);
    PutLe32(r.lBalance, st.iPrice);
    PutText(r.cTac, "3D411C4200");
    PutText(r.cPayType, "12");
    FillChars(r.cLastSam, '0');
    PutBytes(r.dtLast, st.abyLastDate);
    memcpy(r.cAreaCode, st.acPaymentCode, sizeof r.cAreaCode);
    return r;
}

PURSETRADE ExitRecord(const ST_QR_PASSAGE_UD_FIELDS& st) {
    PURSETRADE r;
    memset(&r, 0, sizeof r);
    FillCommon(r, "54", st);
    PutLe32(r.lTradeAmount, st.iPrice);
    PutText(r.cPaymentType, "12");
    memcpy(r.cReceiptID, st.acPaymentCode, sizeof r.cReceiptID);
    PutText(r.cMACorTAC, "3D411C4200");
    PutBytes(r.bEntryStationID, st.abyEntryStation);
    FillChars(r.cEntrySAMID, '0');
    PutBytes(r.dtEntryDate, st.abyLastDate);
    PutText(r.cOperatorID, "000000");
    FillChars(r.cLastSAMID, '0');
    PutBytes(r.dtLastDate, st.abyLastDate);
    PutLe32(r.lFare, st.iPrice);
    PutText(r.cAreaCode, "0000");
    return r;
}

// Puts the record's bytes into the first entry of the block.
template <class TRecord>
uint16_t PlaceRecord(ST_UD_DATA_VUR* pstUd, const TRecord& r) {
    ST_SINGLE_UD_DATA_VUR& stEntry = pstUd->arSingleUdDataProjList[0];
    // The entry is zeroed before the copy, so the bytes of trandata after the record are zero and
    // nothing is left from an earlier record.
    memset(&stEntry, 0, sizeof stEntry);
    stEntry.TranType = kUdTranType;
    memcpy(stEntry.trandata, &r, sizeof r);
    stEntry.tranlen = static_cast<uint16_t>(sizeof r);
    // Only this entry and the count change; the category and the other entries keep their bytes.
    pstUd->ucUdCount = 1;
    return stEntry.tranlen;
}

}  // namespace

bool QRPassageIsEntryRecord(const char* pszStationCode, bool bEntry) {
    // Only the first two characters count. "6812" gives false on either side, "0681" and "" keep
    // the entry flag, and a null code counts as not 68.
    const bool b68 = pszStationCode != nullptr && strncmp(pszStationCode, "68", 2) == 0;
    return bEntry && !b68;
}

void QRPassageCodeBcd(const char* pszCode, size_t nDigits, uint8_t* pOut) {
    if (pOut == nullptr) return;
    // The count is cut to at most 30 and then down to an even number: 10 stays 10, 7 becomes 6,
    // and 40 becomes 30.
    nDigits = std::min(nDigits, kBcdDigitsMax) / 2 * 2;
    memset(pOut, 0, nDigits / 2);
    if (pszCode == nullptr) return;
    unsigned char aucText[kBcdDigitsMax + 1] = {0};
    // The zeroed text buffer gets at most nDigits characters, so a longer code is cut; only
    // nDigits / 2 bytes are copied out to pOut.
    memcpy(aucText, pszCode, strnlen(pszCode, nDigits));
    unsigned char aucBcd[kBcdDigitsMax / 2] = {0};
    StringToBcd(aucText, aucBcd);
    memcpy(pOut, aucBcd, nDigits / 2);
}

void QRPassagePaymentCode(const char* pszOrderNo, char acOut[4]) {
    memcpy(acOut, "0000", 4);
    if (pszOrderNo == nullptr) return;
    const size_t nLen = strnlen(pszOrderNo, kOrderNoMax);
    const char* pEnd = pszOrderNo + nLen;
    const char* pKey = std::search(pszOrderNo, pEnd, kPaymentKey, kPaymentKey + kPaymentKeyLen);
    if (pKey == pEnd) return;
    const char* pCode = pKey + kPaymentKeyLen;
    // At most 4 characters are copied, and fewer leave the preset zeros. "X&payment=W" gives
    // "W000", and "payment=ABpayment=CD" gives "ABpa" because the first key wins.
    memcpy(acOut, pCode, std::min(static_cast<size_t>(pEnd - pCode), static_cast<size_t>(4)));
}

uint16_t FillQRPassageUd(ST_UD_DATA_VUR* pstUd, bool bEntryRecord, const ST_QR_PASSAGE_UD_FIELDS& stFields) {
    if (pstUd == nullptr) return 0;
    return bEntryRecord ? PlaceRecord(pstUd, EntryRecord(stFields))
                        : PlaceRecord(pstUd, ExitRecord(stFields));
}
