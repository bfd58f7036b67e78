// The one rule by which the gate judges the result code of a web service's answer, for every caller
// (device monitoring, the QR result upload and status query, the metro order check):
//
//   SoapRespCodeResult("0000") == 0      SoapRespCodeResult("00") == 0      accepted
//   SoapRespCodeResult("0001") == 1      SoapRespCodeResult("12x") == 12    refused with its value
//   SoapRespCodeResult("E01") == -2      SoapRespCodeResult("") == -2       refused, no usable code
//
// Accepted is "0000" or a code made of digits only whose value is 0. A code that begins with a digit
// is refused with the value of its leading digits (held to the int range); a code that does not begin
// with a digit (empty, a letter, a blank or a sign first), or one whose leading digits make 0 but that
// goes on with other characters ("0E1"), is refused with -2, the result of an answer without a code:
// a refusal never reads as an acceptance.
#pragma once

#include <climits>

inline bool SoapRespCodeAccepted(const char* pszRespCode) {
    if (pszRespCode == nullptr || *pszRespCode == '\0') return false;
    for (const char* p = pszRespCode; *p != '\0'; ++p)
        if (*p != '0') return false;
    return true;
}

inline int SoapRespCodeResult(const char* pszRespCode) {
    const int kNoUsableCode = -2;
    if (pszRespCode == nullptr || *pszRespCode < '0' || *pszRespCode > '9') return kNoUsableCode;
    if (SoapRespCodeAccepted(pszRespCode)) return 0;
    long long llValue = 0;
    for (const char* p = pszRespCode; *p >= '0' && *p <= '9'; ++p) {
        llValue = llValue * 10 + (*p - '0');
        if (llValue > INT_MAX) llValue = INT_MAX;
    }
    return llValue == 0 ? kNoUsableCode : static_cast<int>(llValue);
}
