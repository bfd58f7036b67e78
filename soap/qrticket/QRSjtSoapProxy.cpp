/*
 * Wraps the QR ticket binding's proxy for callers that use fixed-size plain records. Each
 * operation releases the answer the proxy still holds, builds a message request from the record
 * (the shared base through the SoapWrapper helpers, its own fields as new strings), calls the
 * proxy and frees what the request allocated. The answer is copied into the result record only
 * after a successful call, so a failure returns before the record is touched.
 */
#include "QRSjtSoapProxy.h"

#include <cstring>
#include <string>

#include "SoapExchange.h"
#include "SoapProxyCommon.h"
#include "SoapWrapperCommon.h"

namespace {

// A new text of a record's fixed field, up to its first NUL or its end.
template <size_t N>
std::string* NewFieldText(const char (&szField)[N]) {
    // Bounding by N lets a field filled to its last byte with no terminator go out whole: a
    // 32-byte id of '7's gives a 32-character text.
    return new std::string(szField, strnlen(szField, N));
}

// An answer text into a record's field: at most N - 1 bytes, the rest of the field zeroed (so the
// field is always terminated); no text leaves the field as it was.
template <size_t N>
void CopyAnswerText(const std::string* pstr, char (&szField)[N]) {
    if (!pstr) return;
    // Bounding by N - 1 keeps room for a terminator: a 40-character text into a 32-byte field
    // copies 31 bytes. A NUL inside the text also ends the copy.
    const size_t n = strnlen(pstr->c_str(), N - 1);
    memcpy(szField, pstr->c_str(), n);
    // Zeroing all the rest terminates the field even when it held no NUL before.
    memset(szField + n, 0, N - n);
}

}  // namespace

CQRSjtSoapProxy::CQRSjtSoapProxy(const char* szServerURL, int iConnectTimeOut, int iSendTimeOut,
                                 int iRecvTimeOut, bool /*bOpenSSL*/) {
    m_pSoapProxy = new QRTicketAGServiceServiceSoapBindingProxy();
    m_pSoapProxy->soap_endpoint = szServerURL;
    SoapClientSetup(m_pSoapProxy, iConnectTimeOut, iSendTimeOut, iRecvTimeOut);
}

CQRSjtSoapProxy::~CQRSjtSoapProxy() {}

void CQRSjtSoapProxy::GenerateCommonReq(QRSjtNs::ns1__request* pRq, const StCloudAGBaseReq* pstReq) {
    SoapWrapperGenerateCommonReq(*pstReq, pstReq->pstCloudAGExpandAttr, pRq);
}

void CQRSjtSoapProxy::ExtractCommonRes(const QRSjtNs::ns1__response* pRs, StCloudAGBaseRes* pstRes) {
    SoapWrapperExtractCommonRes(*pRs, pstRes, pstRes->pstCloudAGExpandAttr);
}

void CQRSjtSoapProxy::FreeCommReq(QRSjtNs::ns1__request* pRq) { SoapWrapperFreeCommReq(pRq); }

int CQRSjtSoapProxy::getQRTicketData(StGetQRTicketDataRq stReq, StGetQRTicketDataRs* pstRes) {
    // Releasing first invalidates the base texts of the previous result, which point into that
    // answer.
    SoapProxyReleaseAnswer(m_pSoapProxy);
    QRSjtNs::ns1__getQRTicketDataRq rq;
    GenerateCommonReq(&rq, &stReq);
    rq.id = NewFieldText(stReq.id);
    QRSjtNs::ns1__getQRTicketDataRs rs;
    m_pSoapProxy->getQRTicketData(&rq, rs);
    // The request's allocations are freed before the result is checked, so they are released on
    // both paths.
    FreeCommReq(&rq);
    delete rq.id;
    if (const int iRet = SoapWrapperFailed(m_pSoapProxy)) return iRet;
    ExtractCommonRes(&rs, pstRes);
    CopyAnswerText(rs.sjtLogicalNum, pstRes->sjtLogicalNum);
    CopyAnswerText(rs.sjtPhysicalNum, pstRes->sjtPhysicalNum);
    CopyAnswerText(rs.sjtIssueDate, pstRes->sjtIssueDate);
    CopyAnswerText(rs.sjtSaleNumber, pstRes->sjtSaleNumber);
    CopyAnswerText(rs.sjtStatus, pstRes->sjtStatus);
    CopyAnswerText(rs.sjtIssueAuthInfo, pstRes->sjtIssueAuthInfo);
    CopyAnswerText(rs.reverse, pstRes->reverse);
    return SOAP_OK;
}

int CQRSjtSoapProxy::qrStatusUpdateNotice(StQrStatusUpdateNoticeRq stReq, StQrStatusUpdateNoticeRs* pstRes) {
    SoapProxyReleaseAnswer(m_pSoapProxy);
    QRSjtNs::ns1__qrStatusUpdateNoticeRq rq;
    GenerateCommonReq(&rq, &stReq);
    rq.id = NewFieldText(stReq.id);
    rq.handleDateTimes = NewFieldText(stReq.handleDateTimes);
    rq.sjtStatus = NewFieldText(stReq.sjtStatus);
    rq.trxType = NewFieldText(stReq.trxType);
    rq.trxAmount = stReq.trxAmount;
    QRSjtNs::ns1__qrStatusUpdateNoticeRs rs;
    m_pSoapProxy->qrStatusUpdateNotice(&rq, rs);
    FreeCommReq(&rq);
    delete rq.id;
    delete rq.handleDateTimes;
    delete rq.sjtStatus;
    delete rq.trxType;
    if (const int iRet = SoapWrapperFailed(m_pSoapProxy)) return iRet;
    ExtractCommonRes(&rs, pstRes);
    return SOAP_OK;
}
