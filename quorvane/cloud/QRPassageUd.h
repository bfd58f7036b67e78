// The usage-data record a QR passage leaves: the card reader's entry record "53" (ENTRYGATE, 168 bytes)
// or exit record "54" (PURSETRADE, 212 bytes), filled with the passage's own values, so that the ticket
// process files it like a card's record. The metro order passage and the single-journey ticket check
// fill the same layouts and differ only in the inputs below.
//
//   ST_QR_PASSAGE_UD_FIELDS stFields;
//   memset(&stFields, 0, sizeof stFields);
//   stFields.pszId = caOrderNo;                                    // or the ticket id as "%u"
//   QRPassageCodeBcd(m_caDeviceCode, 10, stFields.abyDeviceCode);  // 5 bytes
//   GetLocalDateTimeHexStr((char*)stFields.abyDate);               // and abyLastDate
//   QRPassagePaymentCode(caOrderNo, stFields.acPaymentCode);       // or "0000"
//   QRPassageCodeBcd(m_caStationCode, 4, stFields.abyEntryStation);
//   stFields.iPrice = iTicketPrice;
//   FillQRPassageUd(pstUd, QRPassageIsEntryRecord(m_caStationCode, bEntry), stFields);
//
// Both records ("53" / "54" offsets):
//   0/0 "53"/"54" | 2/2 device code, 5 BCD bytes | 7/7 16 x "0" | 27/34 08 00
//   29/36 id text, 36 bytes blank-padded | 65/27 dtDate | 121/- dtLast | -/123 dtEntryDate | -/153 dtLastDate
//   73/73 price (little-endian; "54" again at 160) | 93/95 "3D411C4200" | 103/89 "12"
//   105/107 and -/137 16 x "0" | 128/172 "01" | 130/91 payment code | -/174 "0000" | 134/178 "0000"
//   142/186 "3" | 143/187 "1" | 146/190 19 72 01 01 00 00 00 | 153/197 "000" | -/105 entry station
//   -/130 "000000"; every other byte zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TpuVurRecords.h"

// The length of the id area (cLogicalID and cPhysicalID together).
const size_t QR_PASSAGE_UD_ID_LEN = 36;

// What varies from one QR passage record to another.
typedef struct _ST_QR_PASSAGE_UD_FIELDS_ {
    const char* pszId;         // order number or ticket id (null: none); its first 36 characters, then blanks
    uint8_t abyDeviceCode[5];  // own device code in BCD: bStationID, bDevGroupType, bDeviceID
    uint8_t abyDate[7];        // dtDate: the passage time, BCD date-time
    uint8_t abyLastDate[7];    // "53" dtLast; "54" dtEntryDate and dtLastDate
    char acPaymentCode[4];     // "53" cAreaCode, "54" cReceiptID
    uint8_t abyEntryStation[2];  // "54" bEntryStationID
    int32_t iPrice;              // "53" lBalance; "54" lTradeAmount and lFare
} ST_QR_PASSAGE_UD_FIELDS;

// Whether a passage leaves the entry record: only on the entry side of a station whose code does not
// begin with "68" (there every passage leaves the exit record).
bool QRPassageIsEntryRecord(const char* pszStationCode, bool bEntry);

// Packs the first nDigits characters of a code (nDigits even, at most 30) two a byte into pOut
// (nDigits / 2 bytes, zeroed first); a shorter code of even length fills the front, one of odd length
// leaves the bytes zero.
void QRPassageCodeBcd(const char* pszCode, size_t nDigits, uint8_t* pOut);

// The 4 characters after the first "payment=" of the order number (at most 256 characters are read),
// completed with "0" when fewer follow; "0000" when it has none or the text is null.
void QRPassagePaymentCode(const char* pszOrderNo, char acOut[4]);

// Places one record in the first entry of the usage-data block: the entry is zeroed, TranType 1, the
// record and its length; ucUdCount 1. The category and entries 1 to 5 are left as they are. Returns
// the record length (168 or 212), or 0 and nothing written for a null block.
uint16_t FillQRPassageUd(ST_UD_DATA_VUR* pstUd, bool bEntryRecord, const ST_QR_PASSAGE_UD_FIELDS& stFields);
