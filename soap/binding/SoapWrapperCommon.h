// The bodies shared by the plain-record wrappers of the SOAP services: a record's common request
// fields into a message's request base and back out of it, the common response fields into a
// result record, and the fault report after a failed exchange.
//
// A request base message (S2WS__request, AgBiz__request, ...) has the string members deviceId,
// cityCode, channelType, operationCode, reqSysDate and the item list expandAttribute; a response
// base message has respCode, respCodeMemo and expandAttribute. A plain request record has szDeviceId,
// szCityCode, szChannelType, szOperationCode, szReqSysDate and iExpandAttrCount; a result record
// szRespCode, szRespCodeMemo and iExpandAttrCount. Each record names its own pair array; the caller
// passes it.
#pragma once

#include <climits>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "stdsoap2.h"

// A new text of a record's text; null stays null (the element is left out).
inline std::string* SoapWrapperNewTextIfSet(const char* psz) { return psz ? new std::string(psz) : nullptr; }

// A new text that is always sent (null goes out as an empty element).
inline std::string* SoapWrapperNewText(const char* psz) { return new std::string(psz ? psz : ""); }

// The text of an answer field for a result record (it stays with the answer's context).
inline char* SoapWrapperTextOf(const std::string* pstr) { return const_cast<char*>(pstr->c_str()); }

// An answer text into a record member, when the answer has it.
inline void SoapWrapperSetText(const std::string* pstr, char** ppsz) {
    if (pstr) *ppsz = SoapWrapperTextOf(pstr);
}

// A blank of a text: space, tab, line end, vertical tab, form feed or carriage return.
inline bool SoapWrapperIsBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// The decimal value of a text: blanks, an optional sign, then the leading digits (0 when there are
// none), held to the int range.
inline int SoapWrapperDecimalOf(const char* psz) {
    if (!psz) return 0;
    while (SoapWrapperIsBlank(*psz)) ++psz;
    const bool bNegative = *psz == '-';
    if (*psz == '-' || *psz == '+') ++psz;
    const long long llLimit = static_cast<long long>(INT_MAX) + 1;
    long long llValue = 0;
    for (; *psz >= '0' && *psz <= '9'; ++psz) {
        llValue = llValue * 10 + (*psz - '0');
        if (llValue > llLimit) llValue = llLimit;
    }
    if (bNegative) return static_cast<int>(-llValue);  // -llLimit is INT_MIN
    return static_cast<int>(llValue > INT_MAX ? INT_MAX : llValue);
}

// An answer number text into a record member, when the answer has it.
inline void SoapWrapperSetNumber(const std::string* pstr, int* pi) {
    if (pstr) *pi = SoapWrapperDecimalOf(pstr->c_str());
}

// The items of a list a wrapper made: each item deleted, the list emptied.
template <class T>
void SoapWrapperDeleteItems(std::vector<T*>* pv) {
    for (T* p : *pv) delete p;
    pv->clear();
}

// The common request fields of a record into a message's request base, each a new text: deviceId,
// cityCode, channelType (the record's, or "02" when it has none), operationCode, reqSysDate, then a
// new item per pair of pstAttr (none when the count is 0 or below or there is no array).
template <class TReq, class TAttr, class TRq>
void SoapWrapperGenerateCommonReq(const TReq& stReq, const TAttr* pstAttr, TRq* pRq) {
    using TItem = typename std::remove_pointer<typename decltype(pRq->expandAttribute)::value_type>::type;
    pRq->deviceId = SoapWrapperNewTextIfSet(stReq.szDeviceId);
    pRq->cityCode = SoapWrapperNewTextIfSet(stReq.szCityCode);
    pRq->channelType = new std::string(stReq.szChannelType ? stReq.szChannelType : "02");
    pRq->operationCode = SoapWrapperNewTextIfSet(stReq.szOperationCode);
    pRq->reqSysDate = SoapWrapperNewTextIfSet(stReq.szReqSysDate);
    for (int i = 0; i < stReq.iExpandAttrCount && pstAttr; ++i) {
        TItem* pAttr = new TItem();
        pAttr->key = SoapWrapperNewTextIfSet(pstAttr[i].szKey);
        pAttr->value = SoapWrapperNewTextIfSet(pstAttr[i].szValue);
        pRq->expandAttribute.push_back(pAttr);
    }
}

// Releases what SoapWrapperGenerateCommonReq made and empties the attribute list.
template <class TRq>
void SoapWrapperFreeCommReq(TRq* pRq) {
    delete pRq->deviceId;
    delete pRq->cityCode;
    delete pRq->channelType;
    delete pRq->operationCode;
    delete pRq->reqSysDate;
    pRq->deviceId = pRq->cityCode = pRq->channelType = pRq->operationCode = pRq->reqSysDate = nullptr;
    for (auto* pAttr : pRq->expandAttribute) {
        delete pAttr->key;
        delete pAttr->value;
    }
    SoapWrapperDeleteItems(&pRq->expandAttribute);
}

// The common response fields of a message into a result record: the code and the memo when present
// (the memo empty when the code is "0000"), the count of attribute items and a new array of that many
// pairs (also when there are none) pointing at the answer's texts; rpstAttr is the record's array.
template <class TRs, class TRes, class TAttr>
void SoapWrapperExtractCommonRes(const TRs& rs, TRes* pstRes, TAttr*& rpstAttr) {
    if (rs.respCode) pstRes->szRespCode = SoapWrapperTextOf(rs.respCode);
    if (rs.respCodeMemo) {
        if (rs.respCode && *rs.respCode == "0000")
            pstRes->szRespCodeMemo = const_cast<char*>("");
        else
            pstRes->szRespCodeMemo = SoapWrapperTextOf(rs.respCodeMemo);
    }
    const int iCount = static_cast<int>(rs.expandAttribute.size());
    pstRes->iExpandAttrCount = iCount;
    rpstAttr = new TAttr[iCount > 0 ? iCount : 0];
    for (int i = 0; i < iCount; ++i) {
        const auto* pAttr = rs.expandAttribute[i];
        rpstAttr[i].szKey = pAttr && pAttr->key ? SoapWrapperTextOf(pAttr->key) : nullptr;
        rpstAttr[i].szValue = pAttr && pAttr->value ? SoapWrapperTextOf(pAttr->value) : nullptr;
    }
}

// After a proxy's exchange: 0 when it succeeded, otherwise the runtime's fault report on standard
// error and the error code.
template <class TProxy>
int SoapWrapperFailed(TProxy* pProxy) {
    if (!pProxy->error) return SOAP_OK;
    pProxy->soap_stream_fault(std::cerr);
    return pProxy->error;
}

// The text of an order number without the white space around it (blanks, tabs, line ends).
inline std::string SoapWrapperOrderText(const char* psz, size_t nLen) {
    size_t nFrom = 0;
    while (nFrom < nLen && SoapWrapperIsBlank(psz[nFrom])) ++nFrom;
    while (nLen > nFrom && SoapWrapperIsBlank(psz[nLen - 1])) --nLen;
    return std::string(psz + nFrom, nLen - nFrom);
}

// After a sound exchange of an operation about one order: an answer that names another order than the
// one asked about is no answer to this request (one sent unasked, or meant for an earlier request,
// read on the kept connection as this one's). The exchange fails: the connection is closed, so that
// nothing more of that conversation is read as a later answer, and the report goes to standard error.
// An answer whose order number is absent, empty or all blank names no order and is taken; white space
// around either number is no part of it (letter case is). 0, or the error code.
template <class TProxy>
int SoapWrapperAnswerForAnotherOrder(TProxy* pProxy, const std::string* pstrAnswered, const char* pszAsked) {
    const std::string strAsked = pszAsked ? pszAsked : "";
    if (!pstrAnswered) return SOAP_OK;
    const std::string strAnswered = SoapWrapperOrderText(pstrAnswered->data(), pstrAnswered->size());
    if (strAnswered.empty() || strAnswered == SoapWrapperOrderText(strAsked.data(), strAsked.size())) return SOAP_OK;
    soap_force_closesock(pProxy);
    const std::string strDetail = "asked for order [" + strAsked + "], answered for order [" + *pstrAnswered + "]";
    soap_set_receiver_error(pProxy, "the answer is for another order", soap_strdup(pProxy, strDetail.c_str()),
                            SOAP_SVR_FAULT);
    return SoapWrapperFailed(pProxy);
}
